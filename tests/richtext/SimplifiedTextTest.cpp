/*
 * Checks that a plain outline copy of a topic's title and the title storage itself stay in step
 * without leaking formatting either way. The fixture fills `main` with 24-point red text, hooks
 * `outline` onto it, fills the copy and then ends its initializing state, after which edits to the
 * copy reach the topic. Some tests edit `outline` directly, while the later ones type, paste and
 * change fonts through a `VLSimplifiedTextView` placed on top of it. The outline size comes from a
 * shared user default, so tests that set it also remove it.
 */
#include "../model/MapDocumentFixture.h"

#include "model/VLDTopic.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLSimplifiedTextStorage.h"
#include "richtext/VLSimplifiedTextView.h"
#include "richtext/VLTextStorage.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

namespace {

namespace A = VLTextAttribute;

// The default is process-wide. `SetUp` and the bounds test write it, so each removes it again to
// keep the value from reaching later tests.
const QString kOutlineTextSize = QStringLiteral("OutlineTextSize");

// A topic's title storage with a simplified copy mirroring into it.
struct SimplifiedText : modeltest::MapDocumentFixture
{
    VLTextStorage main;
    VLSimplifiedTextStorage outline;

    // The order matters. `main` gets its title before it is connected, and `outline` is filled
    // while still initializing, so the append is not mirrored. If the flag were cleared first,
    // `main` would receive "big red" a second time.
    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        VLUserDefaults::standardUserDefaults().setFloatForKey(10.0f, kOutlineTextSize);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(24);
        VLAttributedString title(QStringLiteral("big red"), {{A::Font, font}, {A::ForegroundColor, QColor(Qt::red)}});
        main.beginEditing();
        main.replaceCharacters({0, 0}, title.string());
        main.setAttributes(title.attributesAtIndex(0), title.fullRange());
        main.endEditing();
        outline.setMainTextStorage(&main);
        outline.appendAttributedString(title);
        outline.setInitializing(false);
    }
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().removeObjectForKey(kOutlineTextSize);
        // `main` is a member and outlives this call, so it stops observing before the base fixture
        // takes down its own state.
        main.stopObserving();
        MapDocumentFixture::TearDown();
    }
    QFont fontAt(const VLAttributedString &text, int index) const
    {
        return text.attributesAtIndex(index).value(A::Font).value<QFont>();
    }
};

} // namespace

TEST(SimplifiedTextSize, OutlineTextSizeStaysWithinItsBounds)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const double system = VLDTopicNode::systemFontSize();
    // 6 and 40 are inclusive bounds: both are used as stored, while 4 and 50 fall back to the
    // system size instead of being clamped to the nearer bound. 12.5 has an exact float form, so
    // comparing it with `EXPECT_EQ` is sound.
    const std::pair<float, double> cases[] = {{4, system}, {50, system}, {6, 6}, {40, 40}, {12.5f, 12.5}};
    for (const auto &[stored, used] : cases) {
        defaults.setFloatForKey(stored, kOutlineTextSize);
        EXPECT_EQ(VLSimplifiedTextStorage::outlineTextSize(), used) << stored;
    }
    defaults.removeObjectForKey(kOutlineTextSize);
    // With nothing stored the result is the same system size as for a value out of range.
    EXPECT_EQ(VLSimplifiedTextStorage::outlineTextSize(), system);
}

TEST_F(SimplifiedText, TheCopyIsPlainAtTheOutlineSize)
{
    EXPECT_EQ(outline.string(), QStringLiteral("big red"));
    const QVariantMap attributes = outline.attributesAtIndex(0);
    EXPECT_FALSE(attributes.contains(A::ForegroundColor));
    // 10 is the default stored in `SetUp`, not the 24 points of the appended title.
    EXPECT_EQ(fontAt(outline.attributedString(), 0).pointSizeF(), 10.0);
    for (const QString &key : attributes.keys())
        EXPECT_FALSE(key.startsWith(VLTextStorage::AttributePrefix)) << key.toStdString();
    // Filling the copy touched nothing of the topic.
    EXPECT_EQ(main.attributesAtIndex(0).value(A::ForegroundColor).value<QColor>(), QColor(Qt::red));
}

TEST_F(SimplifiedText, BoldReachesTheTopicAtItsOwnSizeButColoursNever)
{
    QFont bold = fontAt(outline.attributedString(), 0);
    bold.setBold(true);
    QVariantMap attributes = outline.attributesAtIndex(0);
    attributes.insert(A::Font, bold);
    attributes.insert(A::ForegroundColor, QColor(Qt::green));
    attributes.insert(A::UnderlineStyle, 1);
    // The range covers "big". Index 1 below therefore lies inside the edit and index 5, in "red",
    // outside it. The font handed over has 10 points, yet the topic must take its bold trait and
    // keep 24.
    outline.setAttributes(attributes, {0, 3});
    EXPECT_TRUE(fontAt(main.attributedString(), 1).bold());
    EXPECT_EQ(fontAt(main.attributedString(), 1).pointSizeF(), 24.0);
    EXPECT_FALSE(fontAt(main.attributedString(), 5).bold());
    EXPECT_EQ(main.attributesAtIndex(1).value(A::ForegroundColor).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(main.attributesAtIndex(1).value(A::UnderlineStyle).toInt(), 1);
    EXPECT_EQ(fontAt(outline.attributedString(), 1).pointSizeF(), 10.0);
    EXPECT_FALSE(outline.attributesAtIndex(1).contains(A::ForegroundColor));

    // Taking the underline away again removes it from neither text.
    attributes.remove(A::UnderlineStyle);
    outline.setAttributes(attributes, {0, 3});
    EXPECT_EQ(main.attributesAtIndex(1).value(A::UnderlineStyle).toInt(), 1);
    EXPECT_EQ(outline.attributesAtIndex(1).value(A::UnderlineStyle).toInt(), 1);
}

TEST_F(SimplifiedText, CharacterEditsAreMirroredOnlyOnceInitialized)
{
    // "small" has five characters and replaces three, so the length changes by 5 - 3 = 2.
    outline.replaceCharacters({0, 3}, QStringLiteral("small"));
    EXPECT_EQ(main.string(), QStringLiteral("small red"));
    EXPECT_EQ(outline.lastEdit().changeInLength, 2);

    // Turning initializing back on cuts the mirroring, so the two texts now differ by the leading
    // "x".
    outline.setInitializing(true);
    outline.replaceCharacters({0, 0}, QStringLiteral("x"));
    EXPECT_EQ(outline.string(), QStringLiteral("xsmall red"));
    EXPECT_EQ(main.string(), QStringLiteral("small red"));

    // A null string is logged but still acts as an empty one: the "x" is deleted and the copy
    // reads "small red" again.
    outline.replaceCharacters({0, 1}, QString());
    EXPECT_TRUE(memory->messages().contains(QStringLiteral("Trying to replace characters with nil string!")));
    EXPECT_EQ(outline.string(), QStringLiteral("small red"));
}

TEST_F(SimplifiedText, InlineImagesTakeTheTextSizeOnTheirShorterSide)
{
    // `SetUp` stored 10, so a 100x50 image is expected at 20x10: the shorter side becomes 10 and
    // the longer follows in proportion.
    const double side = VLSimplifiedTextStorage::outlineTextSize();
    struct Case
    {
        QSize image;
        QSize shown;
    };
    for (const Case &c :
         {Case{{100, 50}, QSize(int(2 * side), int(side))}, Case{{50, 100}, QSize(int(side), int(2 * side))},
          Case{{30, 30}, QSize(int(side), int(side))}}) {
        VLTextAttachment attachment;
        attachment.image = QImage(c.image, QImage::Format_ARGB32);
        attachment.image.fill(Qt::blue);
        attachment.fileName = QStringLiteral("i.png");
        QVariantMap attributes{{A::Attachment, QVariant::fromValue(attachment)},
                               {VLTextStorage::AttributePrefix + QStringLiteral("resource-ref"), QStringLiteral("r1")},
                               {A::Shadow, QVariant::fromValue(VLTextShadow{})}};
        // Works on the dictionary in place. The attachment is swapped for a scaled one that keeps
        // its file name, while the prefixed key and the shadow are dropped, which leaves one key.
        VLSimplifiedTextStorage::updateAttributesDictionary(attributes);
        const auto scaled = attributes.value(A::Attachment).value<VLTextAttachment>();
        EXPECT_EQ(scaled.image.size(), c.shown);
        EXPECT_EQ(scaled.fileName, QStringLiteral("i.png"));
        EXPECT_EQ(attributes.keys(), QStringList{A::Attachment});
    }
}

TEST_F(SimplifiedText, TheFieldEditorMirrorsTypingAndCleansPastes)
{
    VLSimplifiedTextView view;
    view.setTextStorage(&outline);
    view.resize(200, 40);
    view.show();
    vltest::processEvents();
    QTextCursor cursor(view.document());
    cursor.movePosition(QTextCursor::End);
    view.setTextCursor(cursor);
    QTest::keyClicks(&view, QStringLiteral("s"));
    EXPECT_EQ(outline.string(), QStringLiteral("big reds"));
    EXPECT_EQ(main.string(), QStringLiteral("big reds"));
    // Index 7 is the typed "s". It was typed at 10 points in the copy but must carry the topic's
    // 24.
    EXPECT_EQ(fontAt(main.attributedString(), 7).pointSizeF(), 24.0);

    auto *data = new QMimeData;
    // The markup brings two kinds of unwanted content: paragraph indents and the control character
    // U+0001 between "x" and "y".
    data->setHtml(QStringLiteral("<p style=\"margin-left:20px; text-indent:10px\">x&#1;y</p>"));
    // The clipboard takes ownership of `data`, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    view.paste();
    vltest::processEvents();
    EXPECT_TRUE(main.string().endsWith(QStringLiteral("xy"))) << main.string().toStdString();
    EXPECT_FALSE(main.string().contains(QChar(0x01)));
    // The last character belongs to the paste, so its paragraph style shows whether the indents
    // were removed.
    const auto style =
        outline.attributesAtIndex(outline.length() - 1).value(A::ParagraphStyle).value<VLParagraphStyle>();
    EXPECT_EQ(style.headIndent, 0);
    EXPECT_EQ(style.firstLineHeadIndent, 0);

    // Font panel changes keep the outline size.
    view.selectAll();
    // The function asks for 30 points as well as italic. Only the trait may come through: the copy
    // stays at 10 and the topic at 24.
    view.changeFont([](const QFont &font) {
        QFont italic = font;
        italic.setItalic(true);
        italic.setPointSizeF(30);
        return italic;
    });
    EXPECT_TRUE(fontAt(outline.attributedString(), 0).italic());
    EXPECT_EQ(fontAt(outline.attributedString(), 0).pointSizeF(), 10.0);
    EXPECT_TRUE(fontAt(main.attributedString(), 0).italic());
    EXPECT_EQ(fontAt(main.attributedString(), 0).pointSizeF(), 24.0);
    // The view is a local and the storage a fixture member, so they are separated before the view
    // is destroyed.
    view.setTextStorage(nullptr);
}

TEST_F(SimplifiedText, TextTypedBesideAnImageIsText)
{
    VLTextAttachment attachment;
    attachment.image = QImage(30, 30, QImage::Format_ARGB32);
    attachment.image.fill(Qt::blue);
    const VLAttributedString image(QString(VLAttachmentCharacter), {{A::Attachment, QVariant::fromValue(attachment)}});
    // Initializing is already over, so this append is mirrored. The image character becomes index
    // 7 of `main`, on which the indexes below rely.
    outline.appendAttributedString(image);
    ASSERT_EQ(main.string(), QStringLiteral("big red") + VLAttachmentCharacter);

    VLSimplifiedTextView view;
    view.setTextStorage(&outline);
    view.resize(200, 40);
    view.show();
    vltest::processEvents();
    // The caret comes from the words onto the image, then types.
    QTextCursor cursor(view.document());
    // Starting within the words and then moving to the end makes the caret pass from text
    // attributes to those of the image, the state in which typing could pick up the attachment.
    cursor.setPosition(3);
    view.setTextCursor(cursor);
    cursor.movePosition(QTextCursor::End);
    view.setTextCursor(cursor);
    QTest::keyClicks(&view, QStringLiteral("x"));

    ASSERT_EQ(main.string(), QStringLiteral("big red") + VLAttachmentCharacter + QStringLiteral("x"));
    // Index 8 is the typed "x", right after the image at 7.
    const QVariantMap typed = main.attributedString().attributesAtIndex(8);
    EXPECT_FALSE(typed.contains(A::Attachment)) << "typed text is never an image";
    EXPECT_TRUE(main.attributedString().attributesAtIndex(7).contains(A::Attachment));
    view.setTextStorage(nullptr);
}
