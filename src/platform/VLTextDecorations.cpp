/*
 * Paints the underlines and strikethroughs that the text system does not draw itself: thick and
 * double ones, and single strikethroughs with their own colour. drawDocumentLines() collects such
 * spans block by block and hands them to drawLines(), which cuts them at line ends and places
 * bands by the font's metrics. The textSystemDraws functions decide who paints a line;
 * needsOwnLines() and drawLines() both rely on them, so that no line is drawn twice or left out.
 */
#include "platform/VLTextDecorations.h"

#include "platform/VLAttributedString.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace A = VLTextAttribute;

namespace VLTextDecorations {

Kind kindOfStyle(int style)
{
    // The double test needs both bits of 9 and must come first, since 9 also contains bit 1 and
    // would pass as Single. A style of 8 alone gives None, and 3 gives Single.
    if ((style & 9) == 9)
        return Double;
    if (style & 1)
        return Single;
    if (style & 2)
        return Thick;
    return None;
}

namespace {

QColor colorIn(const QVariantMap &attributes, const QString &name)
{
    const QVariant value = attributes.value(name);
    // A missing value or one of another type gives an invalid colour, which callers take as "none
    // set".
    return value.typeId() == QMetaType::QColor ? value.value<QColor>() : QColor();
}

bool hasOwnStrikethroughColor(const QVariantMap &attributes)
{
    return colorIn(attributes, A::StrikethroughColor).isValid();
}

// Draws `kind` as bands of the line width: one, one twice as thick, or two
// with a gap of one width between them, the first at `y`.
void drawBands(QPainter *painter, Kind kind, double x1, double x2, double y, double width, const QColor &color)
{
    if (kind == None || x2 <= x1)
        return;
    // Bands grow downwards from y. With y 10 and width 1, Single covers 9.5 to 10.5, Thick 9.5 to
    // 11.5, and Double adds a second band from 11.5 to 12.5.
    const double band = kind == Thick ? 2 * width : width;
    painter->fillRect(QRectF(x1, y - width / 2, x2 - x1, band), color);
    if (kind == Double)
        painter->fillRect(QRectF(x1, y - width / 2 + 2 * width, x2 - x1, width), color);
}

} // namespace

bool textSystemDrawsUnderline(const QVariantMap &attributes)
{
    return kindOfStyle(attributes.value(A::UnderlineStyle).toInt()) == Single;
}

bool textSystemDrawsStrikethrough(const QVariantMap &attributes)
{
    // A Qt character format has a colour for the underline but none for the strikethrough, so one
    // with its own colour must be painted here.
    return kindOfStyle(attributes.value(A::StrikethroughStyle).toInt()) == Single
           && !hasOwnStrikethroughColor(attributes);
}

bool needsOwnLines(const QVariantMap &attributes)
{
    const Kind underline = kindOfStyle(attributes.value(A::UnderlineStyle).toInt());
    const Kind strike = kindOfStyle(attributes.value(A::StrikethroughStyle).toInt());
    return (underline != None && underline != Single) || (strike != None && !textSystemDrawsStrikethrough(attributes));
}

void drawLines(QPainter *painter, const QTextLayout &layout, const QPointF &position, const QList<Span> &spans)
{
    for (const Span &span : spans) {
        const Kind underline = textSystemDrawsUnderline(span.attributes)
                                   ? None
                                   : kindOfStyle(span.attributes.value(A::UnderlineStyle).toInt());
        const Kind strike = textSystemDrawsStrikethrough(span.attributes)
                                ? None
                                : kindOfStyle(span.attributes.value(A::StrikethroughStyle).toInt());
        if (underline == None && strike == None)
            continue;
        const QFontMetricsF metrics(span.font);
        // At least one unit wide, so that small fonts still get a visible line.
        const double width = std::max(1.0, metrics.lineWidth());
        QColor underlineColor = colorIn(span.attributes, A::UnderlineColor);
        if (!underlineColor.isValid())
            underlineColor = span.textColor;
        QColor strikeColor = colorIn(span.attributes, A::StrikethroughColor);
        if (!strikeColor.isValid())
            strikeColor = span.textColor;
        const int end = span.start + span.length;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const int from = std::max(span.start, line.textStart());
            const int to = std::min(end, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const double x1 = position.x() + line.cursorToX(from);
            const double x2 = position.x() + line.cursorToX(to);
            const double baseline = position.y() + line.y() + line.height() - line.descent();
            // In right-to-left text the start lies to the right of the end, so the two x values
            // are put in order; drawBands() draws nothing when x2 is not the larger.
            drawBands(painter, underline, std::min(x1, x2), std::max(x1, x2), baseline + metrics.underlinePos(), width,
                      underlineColor);
            // A double strike starts one width higher so that its bands lie evenly about the
            // strike position: for position 20 and width 1 they cover 18.5 to 19.5 and 20.5 to
            // 21.5.
            const double strikeY = baseline - metrics.strikeOutPos() - (strike == Double ? width : 0.0);
            drawBands(painter, strike, std::min(x1, x2), std::max(x1, x2), strikeY, width, strikeColor);
        }
    }
}

void drawDocumentLines(QPainter *painter, const QTextDocument &document, const QPointF &origin)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        // A block without lines has not been laid out, so there are no positions to draw at.
        if (!layout || layout->lineCount() == 0)
            continue;
        QList<Span> spans;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QVariant carried = format.property(VLAttributedString::AttributesFormatProperty);
            if (carried.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap attributes = carried.toMap();
            if (!needsOwnLines(attributes))
                continue;
            // Fragment positions count from the document's start but the layout's from the
            // block's: a fragment at 104 in a block at 100 starts at 4. Text with no foreground
            // brush gets black lines.
            spans.append(
                {fragment.position() - block.position(), fragment.length(), attributes, format.font(),
                 format.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : format.foreground().color()});
        }
        if (!spans.isEmpty())
            drawLines(painter, *layout, origin + layout->position(), spans);
    }
}

} // namespace VLTextDecorations
