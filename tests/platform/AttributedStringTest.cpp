/*
 * Checks text whose characters carry attribute maps, kept as runs: neighbouring characters with
 * equal attributes form one stretch. Ranges are a start and a length, so {5, 6} covers characters
 * 5 to 10. All tests but the last start from helloWorld(), query or edit it and compare strings,
 * attributes and ranges. The last one converts a text to a QTextDocument and looks for the same
 * formatting in its blocks and fragments.
 */
#include "platform/VLAttributedString.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace {

namespace A = VLTextAttribute;

const QString Bold = QStringLiteral("bold");
const QString Color = QStringLiteral("color");

// "Hello world": "Hello" bold, " world" plain.
VLAttributedString helloWorld()
{
    VLAttributedString text(QStringLiteral("Hello"), {{Bold, true}});
    text.append(QStringLiteral(" world"), {});
    return text;
}

// The callback's bool is left alone, so the enumeration runs to the end of the text. The ranges
// come in text order, which the tests rely on when they index the list.
QList<std::pair<VLRange, QVariantMap>> runs(const VLAttributedString &text)
{
    QList<std::pair<VLRange, QVariantMap>> list;
    text.enumerateAttributes(text.fullRange(), [&list](const QVariantMap &attributes, const VLRange &range, bool &) {
        list.append({range, attributes});
    });
    return list;
}

TEST(AttributedString, AttributesAndEffectiveRanges)
{
    const VLAttributedString text = helloWorld();
    EXPECT_EQ(text.string(), QStringLiteral("Hello world"));
    VLRange range;
    EXPECT_TRUE(text.attributesAtIndex(4, &range).value(Bold).toBool());
    EXPECT_EQ(range, (VLRange{0, 5}));
    EXPECT_TRUE(text.attributesAtIndex(5, &range).isEmpty());
    EXPECT_EQ(range, (VLRange{5, 6}));
    // Limited to a range.
    text.attributesAtIndex(7, &range, VLRange{6, 2});
    // Character 7 lies in the run {5, 6}, which covers the whole limit, so the limit itself comes
    // back.
    EXPECT_EQ(range, (VLRange{6, 2}));
    // Outside the text: nothing, empty range at the end.
    EXPECT_TRUE(text.attributesAtIndex(11, &range).isEmpty());
    EXPECT_EQ(range, (VLRange{11, 0}));
    EXPECT_TRUE(text.attributesAtIndex(-1, &range).isEmpty());
    EXPECT_TRUE(VLAttributedString().attributesAtIndex(0, &range).isEmpty());
    EXPECT_EQ(range, (VLRange{0, 0}));
}

TEST(AttributedString, EditingSplitsAndMergesRuns)
{
    VLAttributedString text = helloWorld();
    // A colour across the boundary splits both runs.
    text.addAttribute(Color, QColor(Qt::red), VLRange{3, 4});
    auto list = runs(text);
    // Red on characters 3 to 6 gives "Hel" bold, "lo" bold and red, " w" red, "orld" plain.
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].first, (VLRange{0, 3}));
    EXPECT_EQ(list[1].first, (VLRange{3, 2}));
    EXPECT_EQ(list[2].first, (VLRange{5, 2}));
    EXPECT_EQ(list[3].first, (VLRange{7, 4}));
    // The attribute's own range spans the split runs.
    VLRange range;
    EXPECT_EQ(text.attributeAtIndex(Color, 4, &range).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(range, (VLRange{3, 4}));
    // Removing it again merges back to the two runs.
    text.removeAttribute(Color, text.fullRange());
    EXPECT_EQ(text, helloWorld());
    // Setting equal attributes everywhere leaves one run.
    text.setAttributes({{Bold, true}}, VLRange{5, 100});
    // {5, 100} is cut to the six characters left, and " world" then matches "Hello" and joins its
    // run.
    EXPECT_EQ(runs(text).size(), 1);
    // addAttributes keeps what is there.
    text.addAttributes({{Color, QColor(Qt::blue)}}, VLRange{0, 2});
    EXPECT_TRUE(text.attributesAtIndex(0).value(Bold).toBool());
    EXPECT_EQ(text.attributesAtIndex(0).value(Color).value<QColor>(), QColor(Qt::blue));
}

TEST(AttributedString, ReplacingCharacters)
{
    VLAttributedString text = helloWorld();
    // Plain text takes the attributes of the character before.
    text.replaceCharacters(VLRange{5, 0}, QStringLiteral("!!"));
    EXPECT_EQ(text.string(), QStringLiteral("Hello!! world"));
    // The insertion point is the boundary itself: the "o" before it is bold, the space after it is
    // not.
    EXPECT_TRUE(text.attributesAtIndex(6).value(Bold).toBool());
    // Replacing across runs with attributed text.
    text.replaceCharacters(VLRange{3, 6}, VLAttributedString(QStringLiteral("X"), {{Color, 1}}));
    // Characters 3 to 8 of "Hello!! world" are "lo!! w"; "Hel" and "orld" stay around the X.
    EXPECT_EQ(text.string(), QStringLiteral("HelXorld"));
    // Attributed text brings its own attributes, so the X is not bold like the character before
    // it.
    EXPECT_EQ(text.attributesAtIndex(3), (QVariantMap{{Color, 1}}));
    EXPECT_TRUE(text.attributesAtIndex(2).value(Bold).toBool());
    EXPECT_TRUE(text.attributesAtIndex(4).isEmpty());
    // Out-of-range ranges are cut to the text.
    text.replaceCharacters(VLRange{6, 50}, QString());
    EXPECT_EQ(text.string(), QStringLiteral("HelXor"));
    const VLAttributedString sub = text.attributedSubstring(VLRange{2, 3});
    EXPECT_EQ(sub.string(), QStringLiteral("lXo"));
    // One run per character: "l" is bold, "X" has the colour, "o" has nothing.
    EXPECT_EQ(runs(sub).size(), 3);
}

TEST(AttributedString, CopiesAreIndependent)
{
    VLAttributedString text = helloWorld();
    const VLAttributedString copy = text;
    text.addAttribute(Color, 2, text.fullRange());
    text.append(QStringLiteral("."), {});
    EXPECT_EQ(copy, helloWorld());
    EXPECT_NE(text, copy);
}

TEST(AttributedString, EnumerationStopsWhenAsked)
{
    const VLAttributedString text = helloWorld();
    int calls = 0;
    text.enumerateAttributes(text.fullRange(), [&calls](const QVariantMap &, const VLRange &, bool &stop) {
        ++calls;
        stop = true;
    });
    EXPECT_EQ(calls, 1);
    QList<VLRange> ranges;
    text.enumerateAttribute(Bold, VLRange{2, 6},
                            [&ranges](const QVariant &, const VLRange &range, bool &) { ranges.append(range); });
    // The asked range covers characters 2 to 7. The part without Bold is reported as well, as {5,
    // 3}.
    EXPECT_EQ(ranges, (QList<VLRange>{{2, 3}, {5, 3}}));
}

TEST(AttributedString, TextDocumentCarriesFormattingParagraphsAndImages)
{
    QFont font(QStringLiteral("Sans"));
    font.setPointSizeF(17);
    font.setBold(true);
    VLParagraphStyle centred;
    // Alignment 2 means centred, as the check for Qt::AlignHCenter shows.
    centred.alignment = 2;
    VLAttributedString text(
        QStringLiteral("Title\n"),
        {{A::Font, font}, {A::ForegroundColor, QColor(Qt::red)}, {A::ParagraphStyle, QVariant::fromValue(centred)}});
    text.append(QStringLiteral("line") + VLLineSeparatorCharacter + QStringLiteral("next"),
                {{A::Link, QStringLiteral("https://example.org")}, {A::UnderlineStyle, 1}});
    VLTextAttachment attachment;
    attachment.image = QImage(20, 10, QImage::Format_ARGB32);
    attachment.image.fill(Qt::green);
    text.append(QString(VLAttachmentCharacter), {{A::Attachment, QVariant::fromValue(attachment)}});

    const auto document = text.toTextDocument();
    // Only the newline starts a new block; the line separator breaks the line within the second
    // one.
    ASSERT_EQ(document->blockCount(), 2);
    const QTextBlock first = document->firstBlock();
    EXPECT_EQ(first.text(), QStringLiteral("Title"));
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    const QTextCharFormat titleFormat = first.begin().fragment().charFormat();
    EXPECT_TRUE(titleFormat.font().bold());
    EXPECT_DOUBLE_EQ(titleFormat.font().pointSizeF(), 17.0);
    EXPECT_EQ(titleFormat.foreground().color(), QColor(Qt::red));

    const QTextBlock second = first.next();
    // Compares the start only, because the image's character follows in the same block.
    EXPECT_TRUE(second.text().startsWith(QStringLiteral("line") + VLLineSeparatorCharacter + QStringLiteral("next")));
    const QTextCharFormat linkFormat = second.begin().fragment().charFormat();
    EXPECT_TRUE(linkFormat.isAnchor());
    EXPECT_EQ(linkFormat.anchorHref(), QStringLiteral("https://example.org"));
    EXPECT_EQ(linkFormat.underlineStyle(), QTextCharFormat::SingleUnderline);
    bool foundImage = false;
    // The image has a format of its own and so sits in a separate fragment; its place is not
    // assumed.
    for (auto it = second.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.isImageFormat()) {
            foundImage = true;
            const QTextImageFormat image = format.toImageFormat();
            EXPECT_DOUBLE_EQ(image.width(), 20.0);
            // The format holds just a name, so the picture must be registered under it as a
            // resource or nothing could be drawn.
            EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(image.name())).isNull());
        }
    }
    EXPECT_TRUE(foundImage);
}

} // namespace
