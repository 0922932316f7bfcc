/*
 * Holds text as one string plus a list of attribute runs, and converts it to and from a
 * QTextDocument. Run lengths follow the string from its start, so a position is found by adding
 * them up. Edits split runs at the edges of a range, change the runs between, then merge equal
 * neighbours again, which equality depends on. On the way into a document, each format carries the
 * full attribute dictionary as a property. On the way back, that dictionary is rendered to a
 * format again and compared with the actual one, so that changes made in the document are taken
 * over.
 */
#include "platform/VLAttributedString.h"
#include "platform/VLTextDecorations.h"

#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <optional>

VLAttributedString::VLAttributedString(const QString &string, const QVariantMap &attributes) : m_string(string)
{
    // An empty string gets no run, so its attributes are dropped and the run lengths still add up
    // to the string's size.
    if (!string.isEmpty())
        m_runs.append({int(string.size()), attributes});
}

// Fits a range into the string; a negative length counts as zero. With length 10, {8, 5} gives {8,
// 2}, {-2, 5} gives {0, 3} and {12, 3} gives {10, 0}, so callers can index with the result
// unchecked.
VLRange VLAttributedString::clamp(const VLRange &range) const
{
    const int start = std::clamp(range.location, 0, length());
    const int end = std::clamp(range.location + std::max(0, range.length), start, length());
    return {start, end - start};
}

// Walks the runs from the front, so the cost grows with the number of runs before the index. An
// index outside the string answers an empty map and an empty range at the end.
QVariantMap VLAttributedString::attributesAtIndex(int index, VLRange *effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = {length(), 0};
        return {};
    }
    int start = 0;
    for (const Run &run : m_runs) {
        // Earlier runs have already been passed, so the first run that ends beyond the index
        // contains it.
        if (index < start + run.length) {
            if (effectiveRange)
                *effectiveRange = {start, run.length};
            return run.attributes;
        }
        start += run.length;
    }
    return {};
}

// The limit cuts only the reported range, not the lookup: an index outside the limit still returns
// its attributes. With a run {2, 6} and a limit {4, 10}, the range is {4, 4}; where the two do not
// meet it is {index, 0}.
QVariantMap VLAttributedString::attributesAtIndex(int index, VLRange *effectiveRange, const VLRange &limit) const
{
    VLRange range;
    QVariantMap attributes = attributesAtIndex(index, &range);
    if (effectiveRange) {
        const VLRange cut = clamp(limit);
        const int start = std::max(range.location, cut.location);
        const int end = std::min(range.end(), cut.end());
        *effectiveRange = end > start ? VLRange{start, end - start} : VLRange{index, 0};
    }
    return attributes;
}

// Reports the longest stretch over which this one attribute keeps its value, across runs that
// differ in others. If "ab" has a font and a link and "cd" the same font only, the font at 3
// covers {0, 4} and the link at 3, which is absent, covers {2, 2}.
QVariant VLAttributedString::attributeAtIndex(const QString &name, int index, VLRange *effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = {length(), 0};
        return {};
    }
    VLRange range;
    const QVariant value = attributesAtIndex(index, &range).value(name);
    if (effectiveRange) {
        int start = range.location;
        while (start > 0) {
            VLRange before;
            if (attributesAtIndex(start - 1, &before).value(name) != value)
                break;
            // Moves by a whole run at a time; the run found lies before the old start, so the loop
            // must end.
            start = before.location;
        }
        int end = range.end();
        while (end < length()) {
            VLRange after;
            if (attributesAtIndex(end, &after).value(name) != value)
                break;
            end = after.end();
        }
        *effectiveRange = {start, end - start};
    }
    return value;
}

// Hands over each run cut to the range, in order, until the block sets stop. The block must not
// edit this string, as the loop is walking its runs and passes their attributes by reference.
void VLAttributedString::enumerateAttributes(const VLRange &range, const RunBlock &block) const
{
    const VLRange cut = clamp(range);
    int start = 0;
    bool stop = false;
    for (const Run &run : m_runs) {
        const int end = start + run.length;
        const int from = std::max(start, cut.location);
        const int to = std::min(end, cut.end());
        // Skips runs before the range, and keeps an empty range from calling the block at all.
        if (to > from) {
            block(run.attributes, {from, to - from}, stop);
            if (stop)
                return;
        }
        start = end;
        if (start >= cut.end())
            break;
    }
}

// Unlike enumerateAttributes, neighbouring runs with the same value for this name arrive as one
// range, and stretches without the attribute arrive with an invalid value.
void VLAttributedString::enumerateAttribute(const QString &name, const VLRange &range,
                                            const AttributeBlock &block) const
{
    const VLRange cut = clamp(range);
    int index = cut.location;
    bool stop = false;
    while (index < cut.end() && !stop) {
        VLRange found;
        const QVariant value = attributeAtIndex(name, index, &found);
        const int end = std::min(found.end(), cut.end());
        // Starts at index, not at the found location, because attributeAtIndex also looks back
        // before the requested range.
        block(value, {index, end - index}, stop);
        index = end;
    }
}

// Makes a run begin at the index and returns its position in the list. With runs of 3 and 4,
// splitting at 5 gives 3, 2, 2 and returns 2. An index at the end splits nothing and returns the
// run count. The two halves have equal attributes, so callers must coalesce afterwards.
int VLAttributedString::splitAt(int index)
{
    int start = 0;
    for (int i = 0; i < m_runs.size(); ++i) {
        if (index == start)
            return i;
        const int end = start + m_runs[i].length;
        if (index < end) {
            Run tail{end - index, m_runs[i].attributes};
            m_runs[i].length = index - start;
            m_runs.insert(i + 1, tail);
            return i + 1;
        }
        start = end;
    }
    return int(m_runs.size());
}

// Restores the form the other methods expect: no empty runs and no equal neighbours.
void VLAttributedString::coalesce()
{
    QList<Run> merged;
    for (const Run &run : std::as_const(m_runs)) {
        if (run.length <= 0)
            continue;
        if (!merged.isEmpty() && merged.last().attributes == run.attributes)
            merged.last().length += run.length;
        else
            merged.append(run);
    }
    m_runs = merged;
}

template <typename F>
void VLAttributedString::modifyRange(const VLRange &range, F modify)
{
    const VLRange cut = clamp(range);
    // Returning before the splits leaves the run list untouched when there is nothing to change.
    if (cut.length == 0)
        return;
    // The start must be split first: the second split lies behind it and inserts only after it, so
    // first stays valid. In the other order, splitting the start would shift last by one.
    const int first = splitAt(cut.location);
    const int last = splitAt(cut.end());
    for (int i = first; i < last; ++i)
        modify(m_runs[i].attributes);
    coalesce();
}

void VLAttributedString::setAttributes(const QVariantMap &attributes, const VLRange &range)
{
    modifyRange(range, [&attributes](QVariantMap &run) { run = attributes; });
}

void VLAttributedString::addAttribute(const QString &name, const QVariant &value, const VLRange &range)
{
    modifyRange(range, [&](QVariantMap &run) { run.insert(name, value); });
}

void VLAttributedString::addAttributes(const QVariantMap &attributes, const VLRange &range)
{
    // Values under names already present are overwritten, and other names in the run stay.
    modifyRange(range, [&attributes](QVariantMap &run) { run.insert(attributes); });
}

void VLAttributedString::removeAttribute(const QString &name, const VLRange &range)
{
    modifyRange(range, [&name](QVariantMap &run) { run.remove(name); });
}

// Plain text takes on the attributes of the character before the range, or at the start those of
// the string's first character, even if that one is being replaced. They are read before the edit;
// an empty string supplies none.
void VLAttributedString::replaceCharacters(const VLRange &range, const QString &string)
{
    const VLRange cut = clamp(range);
    QVariantMap attributes;
    if (cut.location > 0)
        attributes = attributesAtIndex(cut.location - 1);
    else if (length() > 0)
        attributes = attributesAtIndex(0);
    replaceCharacters(cut, VLAttributedString(string, attributes));
}

void VLAttributedString::replaceCharacters(const VLRange &range, const VLAttributedString &string)
{
    const VLRange cut = clamp(range);
    // For an empty range both splits return the same position, so nothing is removed and the call
    // is a pure insertion.
    const int first = splitAt(cut.location);
    const int last = splitAt(cut.end());
    m_runs.remove(first, last - first);
    for (int i = 0; i < string.m_runs.size(); ++i)
        m_runs.insert(first + i, string.m_runs[i]);
    m_string.replace(cut.location, cut.length, string.m_string);
    coalesce();
}

void VLAttributedString::append(const VLAttributedString &string)
{
    // At the end nothing is split and only the junction can merge: a text
    // built line by line stays linear in its length.
    if (!m_runs.isEmpty() && m_runs.last().length <= 0) {
        // The general path ends in coalesce, which drops the empty last run that the quick path
        // below could otherwise merge with or leave in the middle.
        replaceCharacters(VLRange{length(), 0}, string);
        return;
    }
    for (const Run &run : string.m_runs) {
        if (run.length <= 0)
            continue;
        if (!m_runs.isEmpty() && m_runs.last().attributes == run.attributes)
            m_runs.last().length += run.length;
        else
            m_runs.append(run);
    }
    m_string += string.m_string;
}

void VLAttributedString::append(const QString &string, const QVariantMap &attributes)
{
    append(VLAttributedString(string, attributes));
}

// Rebuilds the part through append, so its runs are cut to the range and start again from 0; a
// range beyond the string is clamped by enumerateAttributes.
VLAttributedString VLAttributedString::attributedSubstring(const VLRange &range) const
{
    VLAttributedString result;
    enumerateAttributes(range, [this, &result](const QVariantMap &attributes, const VLRange &run, bool &) {
        result.append(m_string.mid(run.location, run.length), attributes);
    });
    return result;
}

// Comparing run by run works because edits leave the runs merged: "ab" appended in two pieces with
// equal attributes equals "ab" made in one.
bool VLAttributedString::operator==(const VLAttributedString &other) const
{
    if (m_string != other.m_string || m_runs.size() != other.m_runs.size())
        return false;
    for (int i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].length != other.m_runs[i].length || m_runs[i].attributes != other.m_runs[i].attributes)
            return false;
    }
    return true;
}

// Lists each run as its quoted text and its attribute names, without their values. Both texts go
// into one arg call, so a "%2" inside the string is not taken for a placeholder.
QString VLAttributedString::debugDescription() const
{
    QStringList parts;
    int start = 0;
    for (const Run &run : m_runs) {
        parts.append(
            QStringLiteral("\"%1\"{%2}")
                .arg(m_string.mid(start, run.length), QStringList(run.attributes.keys()).join(QLatin1Char(','))));
        start += run.length;
    }
    return parts.join(QLatin1Char(' '));
}

namespace {

// Used in both directions: it builds the formats of a new document, and attributesForFormat calls
// it again for the format to compare with. It must therefore give the same result for the same
// dictionary, or reading back would see changes nobody made. Absent attributes leave their
// properties unset.
QTextCharFormat charFormatForAttributes(const QVariantMap &attributes)
{
    QTextCharFormat format;
    const QVariant font = attributes.value(VLTextAttribute::Font);
    if (font.canConvert<QFont>())
        format.setFont(font.value<QFont>(), QTextCharFormat::FontPropertiesAll);
    const QVariant foreground = attributes.value(VLTextAttribute::ForegroundColor);
    if (foreground.canConvert<QColor>() && foreground.value<QColor>().isValid())
        format.setForeground(foreground.value<QColor>());
    const QVariant background = attributes.value(VLTextAttribute::BackgroundColor);
    if (background.canConvert<QColor>() && background.value<QColor>().isValid())
        format.setBackground(background.value<QColor>());
    // Thick and double lines, and a strikethrough of its own colour, are
    // drawn by VLTextDecorations over the text.
    if (VLTextDecorations::textSystemDrawsUnderline(attributes)) {
        // A line drawn by VLTextDecorations is missing here and equally missing from the format
        // compared on reading, so it is not mistaken for one the user removed.
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        const QVariant color = attributes.value(VLTextAttribute::UnderlineColor);
        if (color.canConvert<QColor>() && color.value<QColor>().isValid())
            format.setUnderlineColor(color.value<QColor>());
    }
    if (VLTextDecorations::textSystemDrawsStrikethrough(attributes))
        format.setFontStrikeOut(true);
    const QVariant link = attributes.value(VLTextAttribute::Link);
    if (link.isValid()) {
        format.setAnchor(true);
        format.setAnchorHref(link.typeId() == QMetaType::QUrl ? link.toUrl().toString() : link.toString());
    }
    const QString toolTip = attributes.value(VLTextAttribute::ToolTip).toString();
    if (!toolTip.isEmpty())
        format.setToolTip(toolTip);
    // Only the sign reaches the format. The exact number survives in the carried dictionary: 2.0
    // shows as superscript and reads back as 2.0 unless the alignment was changed.
    const double superscript = attributes.value(VLTextAttribute::Superscript).toDouble();
    if (superscript > 0)
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (superscript < 0)
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    const double kern = attributes.value(VLTextAttribute::Kern).toDouble();
    if (kern != 0.0) {
        // Without this type Qt would take the number as a percentage of the normal spacing instead
        // of a distance to add.
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(kern);
    }
    return format;
}

QTextBlockFormat blockFormatForAttributes(const QVariantMap &attributes)
{
    QTextBlockFormat format;
    const QVariant value = attributes.value(VLTextAttribute::ParagraphStyle);
    if (!value.canConvert<VLParagraphStyle>()) {
        format.setProperty(VLAttributedString::AttributesFormatProperty, 0);
        return format;
    }
    const VLParagraphStyle style = value.value<VLParagraphStyle>();
    switch (style.alignment) {
    case 0:
        // AlignAbsolute keeps the side fixed in right-to-left paragraphs. It also tells alignment
        // 0 from the default case when read back, since AlignLeading is the same value as a bare
        // AlignLeft.
        format.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        break;
    case 1:
        format.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        break;
    case 2:
        format.setAlignment(Qt::AlignHCenter);
        break;
    case 3:
        format.setAlignment(Qt::AlignJustify);
        break;
    default:
        format.setAlignment(Qt::AlignLeading);
        break;
    }
    // Other values set no direction and leave the choice to Qt.
    if (style.baseWritingDirection == 0)
        format.setLayoutDirection(Qt::LeftToRight);
    else if (style.baseWritingDirection == 1)
        format.setLayoutDirection(Qt::RightToLeft);
    format.setLeftMargin(style.headIndent);
    // Qt measures the first line from the left margin, while the style measures both indents from
    // the same edge. A headIndent of 20 with a first line at 5 gives margin 20 and text indent
    // -15, a hanging indent.
    format.setTextIndent(style.firstLineHeadIndent - style.headIndent);
    // A negative tail indent is a distance from the right edge, so -30 becomes a right margin of
    // 30; zero or more sets no margin.
    if (style.tailIndent < 0)
        format.setRightMargin(-style.tailIndent);
    format.setTopMargin(style.paragraphSpacingBefore);
    format.setBottomMargin(style.paragraphSpacing);
    // The multiple wins over the spacing if both are set. Proportional height is a percentage, so
    // 1.5 becomes 150.
    if (style.lineHeightMultiple > 0)
        format.setLineHeight(style.lineHeightMultiple * 100.0, QTextBlockFormat::ProportionalHeight);
    else if (style.lineSpacing > 0)
        format.setLineHeight(style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    if (style.headerLevel > 0)
        format.setHeadingLevel(int(style.headerLevel));
    QList<QTextOption::Tab> tabs;
    for (const VLTabStop &stop : style.tabStops) {
        QTextOption::TabType type = QTextOption::LeftTab;
        if (stop.kind == VLTabStop::Right)
            type = QTextOption::RightTab;
        else if (stop.kind == VLTabStop::Center)
            type = QTextOption::CenterTab;
        else if (stop.kind == VLTabStop::Decimal)
            type = QTextOption::DelimiterTab;
        // The delimiter matters only to decimal tabs, which align on it.
        tabs.append(QTextOption::Tab(stop.location, type, QLatin1Char('.')));
    }
    if (!tabs.isEmpty())
        format.setTabPositions(tabs);
    // Records the alignment as the block starts out, so that fromTextDocument can compare it with
    // the block's later one. It has to follow the switch above, which sets it.
    format.setProperty(VLAttributedString::AttributesFormatProperty,
                       int(format.alignment() & Qt::AlignHorizontal_Mask));
    return format;
}

} // namespace

// Adds the whole dictionary to the visible format, so attributes that a QTextCharFormat cannot
// express travel through the document with their text.
QTextCharFormat VLAttributedString::characterFormatForAttributes(const QVariantMap &attributes)
{
    QTextCharFormat format = charFormatForAttributes(attributes);
    format.setProperty(AttributesFormatProperty, attributes);
    return format;
}

namespace {

// Such characters must not reach insertText, which would start blocks on its own, without the
// paragraph format and the recorded separator, and would fold "\r\n" into one break. Handled
// singly, "a\r\nb" makes three blocks and keeps both characters.
bool isBlockSeparator(QChar c)
{
    // Everything a text cursor turns into a new block.
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2029) || c == QChar(0xFDD0)
           || c == QChar(0xFDD1);
}

// The attributes of a fragment: the dictionary it carries with the changes
// made in the document since taken over, or ones read from its format.
QVariantMap attributesForFormat(const QTextCharFormat &actual, std::optional<Qt::Alignment> newAlignment,
                                const QTextDocument &document)
{
    namespace A = VLTextAttribute;
    const QVariant carried = actual.property(VLAttributedString::AttributesFormatProperty);
    QVariantMap attributes = carried.typeId() == QMetaType::QVariantMap ? carried.toMap() : QVariantMap();
    // The format the dictionary would give, as a baseline: only properties that differ from it
    // were changed in the document, and the rest of the dictionary is kept as it was.
    const QTextCharFormat expected = charFormatForAttributes(attributes);

    // Text without a carried dictionary always gets its font recorded, even where it equals the
    // default one.
    if (!carried.isValid() || actual.font() != expected.font())
        attributes.insert(A::Font, actual.font());
    const auto takeColor = [&](const QBrush &now, const QBrush &before, const QString &name) {
        if (carried.isValid() && now == before)
            return;
        // The themedKey entry goes whenever a colour is taken over or cleared, so that none stays
        // beside a colour it was not stored with.
        attributes.remove(A::themedKey(name));
        if (now.style() == Qt::NoBrush)
            attributes.remove(name);
        else
            attributes.insert(name, now.color());
    };
    takeColor(actual.foreground(), expected.foreground(), A::ForegroundColor);
    takeColor(actual.background(), expected.background(), A::BackgroundColor);
    // A change is only seen as on or off. Switching an underline off stores 0 instead of removing
    // the name.
    if (actual.underlineStyle() != expected.underlineStyle())
        attributes.insert(A::UnderlineStyle, actual.underlineStyle() == QTextCharFormat::NoUnderline ? 0 : 1);
    if (actual.fontStrikeOut() != expected.fontStrikeOut())
        attributes.insert(A::StrikethroughStyle, actual.fontStrikeOut() ? 1 : 0);
    // An unchanged link keeps its stored type, string or URL; a changed one is stored as a QUrl.
    if (actual.anchorHref() != expected.anchorHref()) {
        if (actual.anchorHref().isEmpty())
            attributes.remove(A::Link);
        else
            attributes.insert(A::Link, QUrl(actual.anchorHref()));
    }
    if (actual.verticalAlignment() != expected.verticalAlignment()) {
        if (actual.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            attributes.insert(A::Superscript, 1.0);
        else if (actual.verticalAlignment() == QTextCharFormat::AlignSubScript)
            attributes.insert(A::Superscript, -1.0);
        else
            attributes.remove(A::Superscript);
    }
    if (newAlignment) {
        const Qt::Alignment alignment = *newAlignment;
        // Without a stored paragraph style this starts from a default one, and only its alignment
        // is then set.
        VLParagraphStyle style = attributes.value(A::ParagraphStyle).value<VLParagraphStyle>();
        if (alignment & Qt::AlignHCenter)
            style.alignment = 2;
        else if (alignment & Qt::AlignJustify)
            style.alignment = 3;
        else if (alignment == (Qt::AlignRight | Qt::AlignAbsolute))
            style.alignment = 1;
        else if (alignment == (Qt::AlignLeft | Qt::AlignAbsolute))
            style.alignment = 0;
        else
            style.alignment = 4;
        attributes.insert(A::ParagraphStyle, QVariant::fromValue(style));
    }
    if (actual.isImageFormat() && !attributes.contains(A::Attachment)) {
        const QTextImageFormat image = actual.toImageFormat();
        VLTextAttachment attachment;
        // An image the document has no resource for gives a null image; the scaling below is
        // skipped for it, and the attachment is stored all the same.
        attachment.image = document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
        // Takes over the size shown in the document, not the resource's own: 10.6 by 20.2 gives 11
        // by 20 pixels.
        if (image.width() > 0 && image.height() > 0 && !attachment.image.isNull())
            attachment.image = attachment.image.scaled(qRound(image.width()), qRound(image.height()));
        attributes = {{A::Attachment, QVariant::fromValue(attachment)}};
    }
    return attributes;
}

} // namespace

// Builds a new document that the caller owns. Runs are inserted in order, broken up at block
// separators and attachments, each of which becomes a block or an image of its own.
std::unique_ptr<QTextDocument> VLAttributedString::toTextDocument() const
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    // Filling the document is not an edit its undo stack should hold.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document.get());
    bool blockFormatted = false;
    int imageCount = 0;
    enumerateAttributes(fullRange(), [&](const QVariantMap &attributes, const VLRange &range, bool &) {
        const QTextCharFormat format = VLAttributedString::characterFormatForAttributes(attributes);
        // A new document already has its first block, which no insertBlock call formats, so the
        // first run has to do it here.
        if (!blockFormatted) {
            cursor.setBlockFormat(blockFormatForAttributes(attributes));
            blockFormatted = true;
        }
        const QString text = m_string.mid(range.location, range.length);
        QString pending;
        // Gathers ordinary characters into one insertion. It must run before every separator or
        // image, or the text would land behind them.
        const auto flush = [&] {
            if (!pending.isEmpty())
                cursor.insertText(pending, format);
            pending.clear();
        };
        for (const QChar c : text) {
            if (isBlockSeparator(c)) {
                flush();
                QTextCharFormat separator = format;
                // The new block's character format remembers which character made the break, such
                // as 13 for a carriage return, so that fromTextDocument can restore it.
                separator.setProperty(SeparatorFormatProperty, int(c.unicode()));
                cursor.insertBlock(blockFormatForAttributes(attributes), separator);
                // The block begins with the separator's own paragraph style; clearing the flag
                // lets the next run replace it. If nothing follows, the empty last block keeps the
                // separator's style.
                blockFormatted = false;
            } else if (c == VLAttachmentCharacter && attributes.contains(VLTextAttribute::Attachment)) {
                flush();
                const VLTextAttachment attachment =
                    attributes.value(VLTextAttribute::Attachment).value<VLTextAttachment>();
                // The count runs over the whole string, because a repeated name would replace the
                // earlier image's resource.
                const QString name = QStringLiteral("vlattachment://%1").arg(++imageCount);
                document->addResource(QTextDocument::ImageResource, QUrl(name), attachment.image);
                QTextImageFormat image;
                // Merging brings the carried dictionary along, so reading back finds the original
                // attachment there and does not rebuild it from the resource.
                image.merge(format);
                image.setName(name);
                image.setWidth(attachment.image.width());
                image.setHeight(attachment.image.height());
                cursor.insertImage(image);
            } else {
                // An attachment character without an attachment attribute ends up here too, as
                // ordinary text.
                pending.append(c);
            }
        }
        // The format belongs to this run, so nothing pending may wait for the next one.
        flush();
    });
    // Undo starts with an empty history, and edits from here on are recorded.
    document->setUndoRedoEnabled(true);
    return document;
}

// Joins the blocks' fragments in order and puts a separator between blocks, none after the last: a
// one-block document gets no trailing newline, and an empty one gives an empty string.
VLAttributedString VLAttributedString::fromTextDocument(const QTextDocument &document)
{
    VLAttributedString result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The paragraph alignment counts as changed when the block's differs
        // from the one written into it.
        const QTextBlockFormat blockFormat = block.blockFormat();
        const QVariant written = blockFormat.property(AttributesFormatProperty);
        const Qt::Alignment alignment = blockFormat.alignment() & Qt::AlignHorizontal_Mask;
        std::optional<Qt::Alignment> newAlignment;
        // A block without the record did not come from blockFormatForAttributes, so its alignment
        // is always taken over.
        if (!written.isValid() || alignment != Qt::Alignment(written.toInt()))
            newAlignment = alignment;
        // Markup from elsewhere indents its paragraphs with margins: they
        // become the paragraph style's indents.
        const double margin = qMax(0.0, blockFormat.leftMargin());
        // The reverse of the text indent set on writing: margin 20 with indent -15 puts the first
        // line at 5. An indent reaching left of the edge is held at 0.
        const double firstLine = qMax(0.0, margin + blockFormat.textIndent());
        // Only blocks without the record qualify; the others carry their indents in the paragraph
        // style of their dictionaries.
        const bool indented = !written.isValid() && (margin > 0 || firstLine > 0);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QVariantMap attributes = attributesForFormat(fragment.charFormat(), newAlignment, document);
            if (indented) {
                VLParagraphStyle style = attributes.value(VLTextAttribute::ParagraphStyle).value<VLParagraphStyle>();
                style.headIndent = margin;
                style.firstLineHeadIndent = firstLine;
                attributes.insert(VLTextAttribute::ParagraphStyle, QVariant::fromValue(style));
            }
            result.append(fragment.text(), attributes);
        }
        const QTextBlock next = block.next();
        if (!next.isValid())
            break;
        // A block's character format is that of the separator that ends the
        // block before it.
        const QTextCharFormat separator = next.charFormat();
        const QVariant character = separator.property(SeparatorFormatProperty);
        // Breaks without a recorded character become a newline. The separator takes the alignment
        // of the block it ends, although its format is stored on the next one.
        result.append(QString(character.isValid() ? QChar(char16_t(character.toInt())) : QChar(u'\n')),
                      attributesForFormat(separator, newAlignment, document));
    }
    return result;
}
