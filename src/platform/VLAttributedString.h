#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QTextCharFormat;
class QTextDocument;

// A character range: start and length (in UTF-16 code units).
struct VLRange
{
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    bool contains(int index) const { return index >= location && index < end(); }
    bool operator==(const VLRange &other) const = default;
};

// Names of the text attributes the text system draws.  Every other key is
// carried along untouched (the rich-text storage keeps its own keys, which
// begin with "VLAttribute:", and the themed values under "<name>(Themed)").
namespace VLTextAttribute {
inline const QString Font = QStringLiteral("NSFont");                             // QFont
inline const QString ForegroundColor = QStringLiteral("NSColor");                 // QColor
inline const QString BackgroundColor = QStringLiteral("NSBackgroundColor");       // QColor
inline const QString StrokeColor = QStringLiteral("NSStrokeColor");               // QColor
inline const QString UnderlineColor = QStringLiteral("NSUnderlineColor");         // QColor
inline const QString StrikethroughColor = QStringLiteral("NSStrikethroughColor"); // QColor
inline const QString Shadow = QStringLiteral("NSShadow");                         // VLTextShadow
inline const QString Attachment = QStringLiteral("NSAttachment");                 // VLTextAttachment
inline const QString Link = QStringLiteral("NSLink");                             // QString or QUrl
inline const QString ToolTip = QStringLiteral("NSToolTip");                       // QString
inline const QString Cursor = QStringLiteral("NSCursor");                         // int (Qt::CursorShape)
inline const QString ParagraphStyle = QStringLiteral("NSParagraphStyle");         // VLParagraphStyle
inline const QString UnderlineStyle = QStringLiteral("NSUnderline");              // int
inline const QString StrikethroughStyle = QStringLiteral("NSStrikethrough");      // int
inline const QString StrokeWidth = QStringLiteral("NSStrokeWidth");               // double
inline const QString Kern = QStringLiteral("NSKern");                             // double
inline const QString Superscript = QStringLiteral("NSSuperscript");               // double
inline const QString BaselineOffset = QStringLiteral("NSBaselineOffset");         // double
inline const QString Obliqueness = QStringLiteral("NSObliqueness");               // double
inline const QString Expansion = QStringLiteral("NSExpansion");                   // double
inline const QString Ligature = QStringLiteral("NSLigature");                     // int
// The suffix of the key beside a platform attribute that holds the themed
// value it was resolved from.
inline const QString ThemedSuffix = QStringLiteral("(Themed)");
inline QString themedKey(const QString &name)
{
    return name + ThemedSuffix;
}
} // namespace VLTextAttribute

// The character that stands for an inline attachment.
inline constexpr QChar VLAttachmentCharacter = QChar(0xFFFC);
inline constexpr QChar VLLineSeparatorCharacter = QChar(0x2028);

// An inline image: the file it was made from and the image shown, at the
// size shown.
struct VLTextAttachment
{
    QByteArray fileContents;
    QString fileName;
    QImage image;

    QSizeF size() const { return image.size(); }
    bool operator==(const VLTextAttachment &other) const
    {
        return fileContents == other.fileContents && fileName == other.fileName && image == other.image;
    }
};

struct VLTextShadow
{
    QColor color;
    double blurRadius = 0.0;
    QPointF offset;
    bool operator==(const VLTextShadow &other) const = default;
};

struct VLTabStop
{
    enum Kind { Left, Right, Center, Decimal };
    double location = 0.0;
    Kind kind = Left;
    bool operator==(const VLTabStop &other) const = default;
};

// Paragraph formatting; codes as the rich-text format names them (alignment
// 0 left, 1 right, 2 centre, 3 justified, 4 natural; writing direction -1
// natural, 0 left to right, 1 right to left; line break mode 0 word wrap …).
struct VLParagraphStyle
{
    int alignment = 4;
    int baseWritingDirection = -1;
    int lineBreakMode = 0;
    double defaultTabInterval = 0.0;
    double firstLineHeadIndent = 0.0;
    double headIndent = 0.0;
    double tailIndent = 0.0;
    long headerLevel = 0;
    double hyphenationFactor = 0.0;
    double lineHeightMultiple = 0.0;
    double lineSpacing = 0.0;
    double maximumLineHeight = 0.0;
    double minimumLineHeight = 0.0;
    double paragraphSpacing = 0.0;
    double paragraphSpacingBefore = 0.0;
    double tighteningFactorForTruncation = 0.0;
    QList<VLTabStop> tabStops;
    bool operator==(const VLParagraphStyle &other) const = default;
};

Q_DECLARE_METATYPE(VLTextAttachment)
Q_DECLARE_METATYPE(VLTextShadow)
Q_DECLARE_METATYPE(VLParagraphStyle)

// Text with attributes: a string plus a list of runs covering it, each with
// one dictionary of attributes (attribute name → value).  A value class:
// copies are independent.  Neighbouring runs with equal attributes are kept
// merged, so the effective range of an attribute dictionary is always the
// longest one.  Ranges outside the text are cut to it.
class VLAttributedString
{
public:
    VLAttributedString() = default;
    explicit VLAttributedString(const QString &string, const QVariantMap &attributes = {});

    const QString &string() const { return m_string; }
    int length() const { return int(m_string.size()); }
    bool isEmpty() const { return m_string.isEmpty(); }

    // The attributes at the index and the range over which they hold; no
    // attributes and the empty range at the end for an index outside the
    // text.
    QVariantMap attributesAtIndex(int index, VLRange *effectiveRange = nullptr) const;
    // The same, with the range limited to `limit`.
    QVariantMap attributesAtIndex(int index, VLRange *effectiveRange, const VLRange &limit) const;
    // One attribute at the index (invalid when absent) and the range over
    // which it holds that value.
    QVariant attributeAtIndex(const QString &name, int index, VLRange *effectiveRange = nullptr) const;

    // Calls the block for each run inside the range (cut to it), in order;
    // the block may set `stop`.
    using RunBlock = std::function<void(const QVariantMap &attributes, const VLRange &range, bool &stop)>;
    void enumerateAttributes(const VLRange &range, const RunBlock &block) const;
    // Calls the block for each stretch of one value of the attribute
    // (invalid where absent).
    using AttributeBlock = std::function<void(const QVariant &value, const VLRange &range, bool &stop)>;
    void enumerateAttribute(const QString &name, const VLRange &range, const AttributeBlock &block) const;
    VLRange fullRange() const { return {0, length()}; }

    void setAttributes(const QVariantMap &attributes, const VLRange &range);
    void addAttribute(const QString &name, const QVariant &value, const VLRange &range);
    void addAttributes(const QVariantMap &attributes, const VLRange &range);
    void removeAttribute(const QString &name, const VLRange &range);

    // Replaces the characters; inserted plain text takes the attributes of
    // the character before the range (of the first replaced one when at 0).
    void replaceCharacters(const VLRange &range, const QString &string);
    void replaceCharacters(const VLRange &range, const VLAttributedString &string);
    void append(const VLAttributedString &string);
    void append(const QString &string, const QVariantMap &attributes);
    VLAttributedString attributedSubstring(const VLRange &range) const;

    bool operator==(const VLAttributedString &other) const;
    bool operator!=(const VLAttributedString &other) const { return !(*this == other); }

    // A document for layout, drawing and editing: fonts, colours, underline
    // and strikethrough, links and tooltips, superscript, paragraph
    // alignment, indents and spacing, line separators and inline images (as
    // image resources of the document).  Every run's whole attribute
    // dictionary rides along in its character format (and the paragraph end
    // character in the format of the block separator), so that
    // fromTextDocument gives back this very text.
    std::unique_ptr<QTextDocument> toTextDocument() const;
    // The text of a document: runs that came from toTextDocument keep their
    // dictionaries, with what was changed in the document since (font,
    // colours, underline, strikethrough, link, vertical alignment, paragraph
    // alignment) taken over; text the document made itself gets attributes
    // from its formats.  Paragraph ends read as newlines unless recorded.
    static VLAttributedString fromTextDocument(const QTextDocument &document);
    // The character-format properties that carry the dictionary and the
    // paragraph end character.
    static constexpr int AttributesFormatProperty = 0x100000 + 0x564C;
    static constexpr int SeparatorFormatProperty = 0x100000 + 0x564D;
    // The character format a run of these attributes takes in a document,
    // carrying the dictionary (images aside: they are objects of their own).
    static QTextCharFormat characterFormatForAttributes(const QVariantMap &attributes);

    QString debugDescription() const;

private:
    struct Run
    {
        int length = 0;
        QVariantMap attributes;
    };

    VLRange clamp(const VLRange &range) const;
    // Makes a run boundary at the index; answers the index of the run that
    // starts there (runs count when at the end).
    int splitAt(int index);
    void coalesce();
    template <typename F>
    void modifyRange(const VLRange &range, F modify);

    QString m_string;
    QList<Run> m_runs;
};

Q_DECLARE_METATYPE(VLAttributedString)
