#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QVariantMap>

class QPainter;
class QTextDocument;
class QTextLayout;

// The underline and strikethrough lines of attributed text.  The text
// system's own drawing knows only a single underline and a strikethrough in
// the text colour; thick and double lines, and a strikethrough in a colour
// of its own, are drawn here, after the text, for the canvas and the text
// editors alike.  Stateless; any thread that owns the painter.
namespace VLTextDecorations {

// The kind of line a style code draws (and the style pop-ups mark): double
// wins over single, single over thick.  Codes as the text system's: 1
// single, 2 thick, 9 double; 0 none.
enum Kind { None = 0, Single = 1, Thick = 2, Double = 9 };
Kind kindOfStyle(int style);

// Whether the text system draws the run's underline, or its strikethrough,
// itself (a single line; the strikethrough also in the text colour).
bool textSystemDrawsUnderline(const QVariantMap &attributes);
bool textSystemDrawsStrikethrough(const QVariantMap &attributes);
// Whether a line of the run is left to drawLines.
bool needsOwnLines(const QVariantMap &attributes);

// One run of a laid-out paragraph: its characters (positions in the
// layout), attributes, font and the colour its text is drawn in.
struct Span
{
    int start = 0;
    int length = 0;
    QVariantMap attributes;
    QFont font;
    QColor textColor;
};

// The lines the text system leaves out, for the spans of a layout drawn at
// `position`.
void drawLines(QPainter *painter, const QTextLayout &layout, const QPointF &position, const QList<Span> &spans);
// The same for every block of a laid-out document whose top left corner is
// at `origin`, reading each fragment's carried attributes.
void drawDocumentLines(QPainter *painter, const QTextDocument &document, const QPointF &origin);

} // namespace VLTextDecorations
