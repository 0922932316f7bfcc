/*
 * Works on attributed text for the text editors: it takes out characters XML cannot hold, flattens
 * indents, dresses links and turns pasted data into text to insert. The functions keep no state
 * between calls beyond a fixed character table. Those that change a text first collect the ranges
 * concerned and edit afterwards, so a text is not altered while it is being enumerated.
 */
#include "richtext/VLTextEditingSupport.h"

#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"
#include "styles/VLThemedColor.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QTextDocument>
#include <QUrl>

#include <bitset>

VL_LOGGER(VLTextEditingSupport)

const QString VellumarInternalCopy = QStringLiteral("VellumarInternalCopy");
const QString VLMindMapPboardType = QStringLiteral("VLMindMapPboardType");
const QString VLTopicNodeTreePboardType = QStringLiteral("VLTopicNodeTreePboardType");
const QString VLEndPresentation = QStringLiteral("VLEndPresentation");
const QString VLNoteFlagsChanged = QStringLiteral("VLNoteFlagsChanged");
const QString VLTextSizeNeedsRecalculationNotification = QStringLiteral("TextSizeNeedsRecalculation");
const QString NSTextViewDidChangeSelectionNotification = QStringLiteral("NSTextViewDidChangeSelectionNotification");

namespace {

namespace A = VLTextAttribute;

const QString kQtRichTextMime = QStringLiteral("application/x-qrichtext");
const QString kHtmlMime = QStringLiteral("text/html");

// The characters of the basic plane XML can hold, made on first use.
const std::bitset<0x10000> &xmlCharactersOfBasicPlane()
{
    // A local static is made once even if several threads ask for it first. Unset stay U+0000 to
    // U+0008, U+000B, U+000C, U+000E to U+001F, the surrogates, U+FFFE and U+FFFF.
    static const std::bitset<0x10000> allowed = [] {
        std::bitset<0x10000> set;
        set.set(0x09);
        set.set(0x0A);
        set.set(0x0D);
        for (char32_t c = 0x20; c <= 0xD7FF; ++c)
            set.set(c);
        for (char32_t c = 0xE000; c <= 0xFFFD; ++c)
            set.set(c);
        return set;
    }();
    return allowed;
}

// Where the characters XML cannot hold are: (position, UTF-16 length),
// last first.
QList<VLRange> forbiddenXMLRanges(const QString &text)
{
    QList<VLRange> ranges;
    const auto &allowed = xmlCharactersOfBasicPlane();
    // Going backwards gives the ranges last first, so a caller can cut them in the order of the
    // list without moving those still to come. In a text with forbidden characters at 1 and 3 the
    // list is 3, then 1.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()) {
            --i; // a whole pair: U+10000–U+10FFFF, allowed
            continue;
        }
        if (c.isSurrogate() || !allowed.test(c.unicode()))
            ranges.append({int(i), 1});
    }
    return ranges;
}

// A document that never fetches what markup refers to: no files, no
// network, no style sheets from elsewhere.
class VLOfflineTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

QUrl urlFromLinkValue(const QVariant &value)
{
    // A stored URL is taken as it is. Other values are read as text, where tolerant parsing adds
    // missing percent escapes; an empty text gives an empty URL.
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl();
    const QString text = value.toString();
    return text.isEmpty() ? QUrl() : QUrl(text, QUrl::TolerantMode);
}

} // namespace

namespace VLTextEditingSupport {

bool isXMLCharacter(char32_t c)
{
    // The table ends at U+FFFF and test throws beyond it, so larger values are only compared with
    // the upper bound: 0x1F600 is accepted, 0x110000 is not.
    if (c < 0x10000)
        return xmlCharactersOfBasicPlane().test(c) && !QChar::isSurrogate(c);
    return c <= 0x10FFFF;
}

int removeCharactersXMLCannotHold(VLAttributedString &text)
{
    const QList<VLRange> ranges = forbiddenXMLRanges(text.string());
    // One at a time, from the end, so that each range stays where it was found.
    for (const VLRange &range : ranges)
        text.replaceCharacters(range, QString());
    return int(ranges.size());
}

QString stringWithoutCharactersXMLCannotHold(const QString &text)
{
    QString result = text;
    for (const VLRange &range : forbiddenXMLRanges(text))
        result.remove(range.location, range.length);
    return result;
}

void removeParagraphIndents(VLAttributedString &text)
{
    // One indent above 0 is enough to clear all three: a head indent of 20 with a tail indent of
    // -5 gives 0 for both. A tail indent of -5 with the others at 0 is left alone.
    QList<std::pair<VLRange, VLParagraphStyle>> indented;
    text.enumerateAttribute(A::ParagraphStyle, text.fullRange(),
                            [&](const QVariant &value, const VLRange &range, bool &) {
                                if (!value.canConvert<VLParagraphStyle>())
                                    return;
                                VLParagraphStyle style = value.value<VLParagraphStyle>();
                                if (style.tailIndent > 0 || style.headIndent > 0 || style.firstLineHeadIndent > 0) {
                                    style.tailIndent = style.headIndent = style.firstLineHeadIndent = 0;
                                    indented.append({range, style});
                                }
                            });
    for (const auto &[range, style] : indented)
        text.addAttribute(A::ParagraphStyle, QVariant::fromValue(style), range);
}

QString linkToolTip(const QUrl &url)
{
    // The placeholder is filled in after the lookup, so a translation may put the address anywhere
    // in its sentence. An address holding "a%20b" is shown with "a b".
    return VLLocalizedString("%@ (Command+Click to open)")
        .replace(QStringLiteral("%@"), QUrl::fromPercentEncoding(url.toEncoded()));
}

void styleLinks(VLAttributedString &text, const VLRange &range, bool internal)
{
    QList<std::pair<VLRange, QUrl>> links;
    text.enumerateAttribute(A::Link, range, [&](const QVariant &value, const VLRange &run, bool &) {
        if (!value.isValid())
            return;
        // Runs whose value forms no URL are left as they are, without tooltip or cursor.
        const QUrl url = urlFromLinkValue(value);
        if (url.isValid() && !url.isEmpty())
            links.append({run, url});
    });
    for (const auto &[run, url] : links) {
        QVariantMap attributes{
            {A::Link, url}, {A::ToolTip, linkToolTip(url)}, {A::Cursor, int(Qt::PointingHandCursor)}};
        if (!internal) {
            // The themed colour says Automatic while the drawn colour is blue.
            // VLTextStorage::setThemedColor gives links the same pair when Automatic is chosen.
            attributes.insert(A::themedKey(A::ForegroundColor), QVariant::fromValue(VLThemedColor::automaticColor()));
            attributes.insert(A::ForegroundColor, QColor(Qt::blue));
            attributes.insert(A::UnderlineStyle, 1);
        }
        text.addAttributes(attributes, run);
    }
}

bool offersOnlyImage(const QMimeData &data)
{
    return data.hasImage() && !data.hasText() && !data.hasHtml() && !data.hasFormat(kQtRichTextMime);
}

bool canReadMimeData(const QMimeData &data)
{
    return data.hasText() || data.hasHtml() || data.hasFormat(kQtRichTextMime) || data.hasImage();
}

VLAttributedString attributedStringFromMimeData(const QMimeData &data, const QVariantMap &typingAttributes)
{
    QString markup;
    // Qt's own rich-text format is preferred where both kinds of markup are offered.
    const QString markupType = data.hasFormat(kQtRichTextMime) ? kQtRichTextMime
                               : data.hasHtml()                ? kHtmlMime
                                                               : QString();
    if (!markupType.isEmpty()) {
        const QByteArray raw = data.data(markupType);
        // The bytes are measured before they are decoded. Markup of exactly 4194304 bytes is still
        // read; one byte more leaves the markup empty, and control goes on to the plain text, then
        // to the image.
        if (raw.size() > MaximumPastedMarkupSize) {
            VLLogWarn(QStringLiteral("Pasted markup of %1 bytes exceeds %2 bytes: pasting its plain text")
                          .arg(raw.size())
                          .arg(MaximumPastedMarkupSize));
        } else if (markupType == kQtRichTextMime) {
            // Qt's text widgets put the same tag in front of this format; it makes the HTML reader
            // take the markup as Qt's own rich text.
            markup = QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />") + QString::fromUtf8(raw);
        } else {
            markup = data.html();
        }
    }
    if (!markup.isEmpty()) {
        VLOfflineTextDocument document;
        // Text for which the markup names no font comes out in the font being typed with.
        const QVariant font = typingAttributes.value(A::Font);
        if (font.typeId() == QMetaType::QFont)
            document.setDefaultFont(font.value<QFont>());
        document.setHtml(markup);
        VLAttributedString text = VLAttributedString::fromTextDocument(document);
        // Images the markup only referred to are not fetched: they go.
        QList<VLRange> unloaded;
        text.enumerateAttribute(A::Attachment, text.fullRange(),
                                [&](const QVariant &value, const VLRange &run, bool &) {
                                    // Prepending lists the runs last first, so that cutting one
                                    // does not move the others.
                                    if (value.isValid() && value.value<VLTextAttachment>().image.isNull())
                                        unloaded.prepend(run);
                                });
        for (const VLRange &run : unloaded)
            text.replaceCharacters(run, QString());
        // Markup that leaves no text gives way to the plain text if there is some; otherwise the
        // empty result stands.
        if (!text.isEmpty() || !data.hasText())
            return text;
    }
    if (data.hasText()) {
        QString plain = data.text();
        // Left as they are, the two characters would count as two paragraph ends.
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QVariantMap attributes = typingAttributes;
        // Typing next to an image or inside a link carries these attributes; pasted text must not
        // become part of either.
        attributes.remove(A::Attachment);
        attributes.remove(A::Link);
        return VLAttributedString(plain, attributes);
    }
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (image.isNull())
            return {};
        VLTextAttachment attachment;
        attachment.image = image;
        attachment.fileName = QStringLiteral("image.png");
        // The buffer writes straight into the attachment's bytes, so the image travels both as a
        // picture and as PNG data.
        QBuffer buffer(&attachment.fileContents);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // One attachment character stands for the image in the text and carries it as an
        // attribute.
        return VLAttributedString(QString(VLAttachmentCharacter), {{A::Attachment, QVariant::fromValue(attachment)}});
    }
    return {};
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
           || key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

TextConfiguration readTextConfiguration()
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    TextConfiguration configuration;
    configuration.continuousSpellChecking = defaults.boolForKey(QStringLiteral("TextCheckSpellingWhileTyping"));
    configuration.grammarChecking = defaults.boolForKey(QStringLiteral("TextCheckGrammerWithSpelling"));
    configuration.automaticSpellingCorrection = defaults.boolForKey(QStringLiteral("TextAutomaticallyCorrectSpelling"));
    configuration.smartInsertDelete = defaults.boolForKey(QStringLiteral("TextSmartCopyPaste"));
    configuration.automaticQuoteSubstitution = defaults.boolForKey(QStringLiteral("TextAutomaticQuoteSubstitution"));
    configuration.automaticDashSubstitution = defaults.boolForKey(QStringLiteral("TextAutomaticDashSubstitution"));
    configuration.automaticLinkDetection = defaults.boolForKey(QStringLiteral("TextAutomaticLinkDetection"));
    configuration.automaticDataDetection = defaults.boolForKey(QStringLiteral("TextAutomaticDataDetection"));
    configuration.automaticTextReplacement = defaults.boolForKey(QStringLiteral("TextAutomaticTextReplacement"));
    return configuration;
}

} // namespace VLTextEditingSupport
