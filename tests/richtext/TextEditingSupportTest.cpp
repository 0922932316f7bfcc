/*
 * Pins down how text from outside is turned into attributed text the program can store. Mime data
 * goes through `attributedStringFromMimeData`, which chooses between markup, plain text and an
 * image, and the remaining helpers change an attributed string in place: they drop characters XML
 * cannot hold, style links and clear paragraph indents. The paste tests put real files on disk and
 * refer to them from the markup, so that any fetching would show up in the result.
 */
#include "platform/VLAttributedString.h"
#include "richtext/VLTextEditingSupport.h"
#include "styles/VLThemedColor.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

namespace A = VLTextAttribute;
namespace S = VLTextEditingSupport;

// A null `plain` leaves the mime data without a text alternative, whereas an empty string would
// still set one. No typing attributes are passed, so what the result carries comes from the markup
// or the converter.
VLAttributedString pasteOf(const QString &html, const QString &plain = QString())
{
    QMimeData data;
    data.setHtml(html);
    if (!plain.isNull())
        data.setText(plain);
    return S::attributedStringFromMimeData(data, {});
}

} // namespace

TEST(TextEditingSupport, CharactersXMLCannotHoldAreRemovedOneByOne)
{
    struct Case
    {
        QString text;
        QString kept;
    };
    const QChar high(0xD83D), low(0xDE00); // U+1F600 as a pair
    // Tab, line feed and carriage return stay, while U+0001, U+000B and U+001F go. U+FFFE and
    // U+FFFF go but their neighbour U+FFFD stays. A surrogate pair is kept whole, a lone half is
    // dropped, and a pair in the wrong order counts as two lone halves and leaves nothing.
    const Case cases[] = {
        {QStringLiteral("a\tb\nc\rd"), QStringLiteral("a\tb\nc\rd")},
        {QStringLiteral("a") + QChar(0x01) + QChar(0x0B) + QStringLiteral("b") + QChar(0x1F), QStringLiteral("ab")},
        {QString(QChar(0xFFFE)) + QChar(0xFFFF) + QStringLiteral("x") + QChar(0xFFFD),
         QStringLiteral("x") + QChar(0xFFFD)},
        {QStringLiteral("a") + high + low + QStringLiteral("b"),
         QStringLiteral("a") + high + low + QStringLiteral("b")},
        {QStringLiteral("a") + high + QStringLiteral("b") + low, QStringLiteral("ab")},
        {QString(low) + high, QString()},
    };
    for (const Case &c : cases) {
        VLAttributedString text(c.text, {{A::UnderlineStyle, 1}});
        S::removeCharactersXMLCannotHold(text);
        EXPECT_EQ(text.string(), c.kept) << c.text.toStdString();
        EXPECT_EQ(S::stringWithoutCharactersXMLCannotHold(c.text), c.kept);
        // The surviving characters must keep their attributes. The check is skipped for empty
        // text, where the last index would be -1.
        if (!text.isEmpty()) {
            EXPECT_EQ(text.attributesAtIndex(text.length() - 1).value(A::UnderlineStyle), 1);
        }
    }
}

TEST(TextEditingSupport, LinksFromElsewhereBecomeAutomaticBlueUnderlinedAndAllGetTooltipAndHand)
{
    const QColor red(Qt::red);
    VLAttributedString text(QStringLiteral("see here"), {{A::ForegroundColor, red}});
    // The link covers "here", so index 5 is inside it and index 1 outside. It is set as a string
    // with a raw space, which must come back as a URL with the space encoded, while the tooltip
    // shows the readable form.
    text.addAttribute(A::Link, QStringLiteral("http://a.org/a b"), {4, 4});

    VLAttributedString internal = text;
    // With `true` the link gets its URL, tooltip and cursor, but its red colour stays and no
    // underline is added.
    S::styleLinks(internal, internal.fullRange(), true);
    QVariantMap link = internal.attributesAtIndex(5);
    EXPECT_EQ(link.value(A::Link).toUrl(), QUrl(QStringLiteral("http://a.org/a%20b")));
    EXPECT_EQ(link.value(A::ToolTip).toString(), QStringLiteral("http://a.org/a b (Command+Click to open)"));
    EXPECT_EQ(link.value(A::Cursor).toInt(), int(Qt::PointingHandCursor));
    EXPECT_EQ(link.value(A::ForegroundColor).value<QColor>(), red);
    EXPECT_FALSE(link.contains(A::UnderlineStyle));

    VLAttributedString foreign = text;
    // With `false` the same text also turns blue and underlined. The themed colour beside the
    // plain one is marked automatic, so both keys have to be set together.
    S::styleLinks(foreign, foreign.fullRange(), false);
    link = foreign.attributesAtIndex(5);
    EXPECT_EQ(link.value(A::ForegroundColor).value<QColor>(), QColor(Qt::blue));
    EXPECT_TRUE(link.value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>().isAutomatic());
    EXPECT_EQ(link.value(A::UnderlineStyle).toInt(), 1);
    // Text outside links is left alone.
    EXPECT_EQ(foreign.attributesAtIndex(1), text.attributesAtIndex(1));
}

TEST(TextEditingSupport, IndentsGoOnlyFromIndentedParagraphs)
{
    VLParagraphStyle indented;
    indented.headIndent = 20;
    indented.firstLineHeadIndent = 10;
    indented.tailIndent = -5; // from the right margin: not an indent above 0
    indented.alignment = 2;
    VLParagraphStyle flush;
    flush.tailIndent = -30;
    VLAttributedString text(QStringLiteral("one\n"), {{A::ParagraphStyle, QVariant::fromValue(indented)}});
    text.append(QStringLiteral("two"), {{A::ParagraphStyle, QVariant::fromValue(flush)}});
    // The first paragraph has indents above 0, so its three indents are cleared, including the
    // tail of -5, while the alignment stays. The second has nothing but a negative tail and must
    // come out equal to `flush`.
    S::removeParagraphIndents(text);
    const auto first = text.attributesAtIndex(0).value(A::ParagraphStyle).value<VLParagraphStyle>();
    EXPECT_EQ(first.headIndent, 0);
    EXPECT_EQ(first.firstLineHeadIndent, 0);
    EXPECT_EQ(first.tailIndent, 0);
    EXPECT_EQ(first.alignment, 2);
    EXPECT_EQ(text.attributesAtIndex(5).value(A::ParagraphStyle).value<VLParagraphStyle>(), flush);
}

TEST(TextEditingSupport, MarkupIsReadWithoutFetchingAnything)
{
    QTemporaryDir dir;
    // The picture really exists and can be read, so an attachment character in the result would
    // prove that the reference was followed.
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString secret = dir.filePath(QStringLiteral("secret.css"));
    QFile css(secret);
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    // The odd size and the words "font-size" serve as traces: 40 points would reveal a loaded
    // style sheet, and the words an expanded entity.
    css.write("p { font-size: 40pt; color: #00ff00 }");
    css.close();

    // Images by reference (file, relative, network) are neither read nor kept.
    VLAttributedString text = pasteOf(QStringLiteral("<p>a<img src=\"%1\">b<img src=\"p.png\">c"
                                                     "<img src=\"http://127.0.0.1:9/x.png\">d</p>")
                                          .arg(QUrl::fromLocalFile(picture).toString()));
    EXPECT_EQ(text.string(), QStringLiteral("abcd"));

    // Style sheets from elsewhere are not loaded.
    text =
        pasteOf(QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body><p>x</p></body></html>")
                    .arg(QUrl::fromLocalFile(secret).toString()));
    EXPECT_EQ(text.string(), QStringLiteral("x"));
    EXPECT_NE(text.attributesAtIndex(0).value(A::Font).value<QFont>().pointSizeF(), 40.0);

    // Entities: the built-in ones only; a declared external one stays text.
    text = pasteOf(QStringLiteral("<!DOCTYPE p [<!ENTITY x SYSTEM \"%1\">]><p>&lt;&amp;&x;</p>").arg(secret));
    // `&lt;` and `&amp;` are decoded, whereas the file named by the declared entity must not
    // appear in the text.
    EXPECT_TRUE(text.string().contains(QStringLiteral("<&")));
    EXPECT_FALSE(text.string().contains(QStringLiteral("font-size")));

    // Tables and lists arrive as plain paragraphs.
    text = pasteOf(QStringLiteral("<table><tr><td>1</td><td>2</td></tr></table><ul><li>i</li></ul>"));
    // `simplified()` folds line breaks and runs of spaces into single spaces, so the check fixes
    // the order of the contents but not the separators between them.
    EXPECT_EQ(text.string().simplified(), QStringLiteral("1 2 i"));
}

TEST(TextEditingSupport, OversizedMarkupPastesItsPlainText)
{
    // The letters alone reach the maximum, so the tags around them push the markup over it.
    const QString big = QStringLiteral("<p><b>") + QString(int(S::MaximumPastedMarkupSize), QLatin1Char('x'))
                        + QStringLiteral("</b></p>");
    const VLAttributedString text = pasteOf(big, QStringLiteral("plain"));
    EXPECT_EQ(text.string(), QStringLiteral("plain"));

    // Without a text alternative the oversized markup yields nothing at all, rather than a
    // shortened or stripped version.
    QMimeData only;
    only.setHtml(big);
    EXPECT_TRUE(S::attributedStringFromMimeData(only, {}).isEmpty());
}

TEST(TextEditingSupport, PlainTextTakesTheTypingAttributesAndImagesBecomeAttachments)
{
    QMimeData plain;
    plain.setText(QStringLiteral("a\r\nb"));
    // The link is among the typing attributes to show that it is left out: pasted text takes the
    // underline but does not extend a link.
    const QVariantMap typing{{A::UnderlineStyle, 1}, {A::Link, QStringLiteral("http://x/")}};
    const VLAttributedString text = S::attributedStringFromMimeData(plain, typing);
    EXPECT_EQ(text.string(), QStringLiteral("a\nb"));
    // The carriage return and line feed became one character, so "b" is at index 2.
    EXPECT_EQ(text.attributesAtIndex(2), (QVariantMap{{A::UnderlineStyle, 1}}));

    QMimeData picture;
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    picture.setImageData(image);
    EXPECT_TRUE(S::offersOnlyImage(picture));
    const VLAttributedString attached = S::attributedStringFromMimeData(picture, typing);
    ASSERT_EQ(attached.string(), QString(VLAttachmentCharacter));
    const auto attachment = attached.attributesAtIndex(0).value(A::Attachment).value<VLTextAttachment>();
    EXPECT_EQ(attachment.image.size(), QSize(4, 2));
    // Mime image data has no file behind it, so the attachment must have been given encoded
    // contents of its own.
    EXPECT_FALSE(attachment.fileContents.isEmpty());
    // Text next to the image is enough to make the offer no longer an image alone.
    picture.setText(QStringLiteral("t"));
    EXPECT_FALSE(S::offersOnlyImage(picture));
}
