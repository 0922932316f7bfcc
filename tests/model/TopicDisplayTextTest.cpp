/*
 * Checks the text that a topic node hands out for display: a simplified title and simplified notes
 * at the outline size, notes enlarged for a presenter, the test for theme colours and the textual
 * description. The fixture builds a document whose first map has a central topic and one child.
 * The tests put rich-text XML into the child's topic and read the resulting attributed strings
 * back. Two sizes come from the user defaults shared by the whole process, so the fixture takes
 * them out again after a test.
 */
#include "RecordsTestSupport.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAttributedString.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLTextStorage.h"
#include "styles/VLDTheme.h"
#include "support/TestSupport.h"

#include <QFont>

#include <gtest/gtest.h>

namespace {

namespace A = VLTextAttribute;

const QString OutlineTextSize = QStringLiteral("OutlineTextSize");
const QString PresenterMultiplier = QStringLiteral("PresenterNotesSizeMultiplier");

// Gives the point sizes in text order and skips stretches without a font. Neighbouring text with
// an equal font counts once: the two source runs in the first test give a single 20.0.
QList<double> runFontSizes(const VLAttributedString &text)
{
    QList<double> sizes;
    text.enumerateAttribute(A::Font, text.fullRange(), [&sizes](const QVariant &value, const VLRange &, bool &) {
        if (value.isValid())
            sizes.append(value.value<QFont>().pointSizeF());
    });
    return sizes;
}

struct TopicDisplayText : recordstest::ResourceFixture
{
    std::shared_ptr<VLDDocument> root;
    std::shared_ptr<VLDMap> map;
    VLDTopicNode::NodePtr central;
    VLDTopicNode::NodePtr child;
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();

    void SetUp() override
    {
        // The base set-up has to come first, as the lines below build on the inherited document.
        ResourceFixture::SetUp();
        root = VLDDocument::initWithDocument(document.get());
        map = root->maps().first();
        // A theme without styles: the titles show only what their runs say.
        map->setTheme(VLDTheme::initWithDocument(document.get()));
        central = map->rootTopicNode();
        central->topic()->setPlainTextTitle(QStringLiteral("Root"));
        child = central->createChildOfType(0, QStringLiteral("Child"));
        // 20 lies inside the accepted range of 6 to 40, so it is the size the tests expect unless
        // they set another.
        defaults.setFloatForKey(20.0f, OutlineTextSize);
        vltest::processEvents();
    }
    void TearDown() override
    {
        // The defaults object outlives the test, so a size left behind would change the results of
        // later tests.
        defaults.removeObjectForKey(OutlineTextSize);
        defaults.removeObjectForKey(PresenterMultiplier);
        ResourceFixture::TearDown();
    }
};

TEST_F(TopicDisplayText, SimplifiedTitleIsCachedUntilDropped)
{
    // The first run asks for 40 points and red. The simplified title keeps neither: both runs come
    // out at 20 points, and the line break becomes the separator U+2028 inside one string.
    child->topic()->setRichTextElement(recordstest::parse(
        QStringLiteral("<rich-text><text-run font-size=\"40.00\" font-color=\"#FFFF0000\">Big</text-run>"
                       "<text-run>small<br/>line</text-run></rich-text>")));
    // Setting the title leaves the cache empty; the first request for the simplified text fills
    // it.
    EXPECT_FALSE(child->hasCachedSimplifiedAttributedString());
    const VLAttributedString first = child->simplifiedAttributedString();
    EXPECT_EQ(first.string(), QStringLiteral("Bigsmall\u2028line"));
    EXPECT_EQ(runFontSizes(first), (QList<double>{20.0}));
    EXPECT_FALSE(first.attributesAtIndex(0).contains(A::ForegroundColor));
    EXPECT_TRUE(child->hasCachedSimplifiedAttributedString());

    // The cache answers even when the size default changes meanwhile.
    defaults.setFloatForKey(30.0f, OutlineTextSize);
    // A string built anew would carry 30 points, so equality with the 20-point one proves that the
    // cache answered.
    EXPECT_EQ(child->simplifiedAttributedString(), first);

    // A title change drops it.
    child->topic()->setPlainTextTitle(QStringLiteral("New"));
    EXPECT_FALSE(child->hasCachedSimplifiedAttributedString());
    const VLAttributedString renamed = child->simplifiedAttributedString();
    EXPECT_EQ(renamed.string(), QStringLiteral("New"));
    // The size set before the rename takes effect now, because this string is the first one built
    // since.
    EXPECT_EQ(runFontSizes(renamed), (QList<double>{30.0}));

    // So does the map-wide notice, but only for its own map.
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("InvalidateAllOutlineStrippedText"),
                                                               root.get());
    // The notice was sent with the document as its object, not the map, so the cached text stays.
    EXPECT_TRUE(child->hasCachedSimplifiedAttributedString());
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("InvalidateAllOutlineStrippedText"),
                                                               map.get());
    EXPECT_FALSE(child->hasCachedSimplifiedAttributedString());

    // A node without topic text gives the empty text.
    auto boundary = central->createChildOfType(4);
    ASSERT_TRUE(boundary);
    EXPECT_TRUE(boundary->simplifiedAttributedString().isEmpty());
}

// Both limits are inclusive. A size outside them is not moved to the nearest limit: 5 and 41 give
// the system size, while 6 and 40 are used as they are.
TEST_F(TopicDisplayText, OutlineSizeOutsideSixToFortyGivesTheSystemSize)
{
    const double system = VLDTopicNode::systemFontSize();
    const struct
    {
        QVariant setting;
        double expected;
    } cases[] = {{QVariant(), system}, {5.0, system}, {41.0, system}, {6.0, 6.0}, {40.0, 40.0}, {12.5, 12.5}};
    for (const auto &c : cases) {
        // The first case stores an invalid QVariant and expects the same fallback as a size out of
        // range.
        defaults.setObjectForKey(c.setting, OutlineTextSize);
        EXPECT_DOUBLE_EQ(VLDTopicNode::outlineTextPointSize(), c.expected) << c.setting.toString().toStdString();
    }
}

TEST_F(TopicDisplayText, SimplifiedNotesDropColoursKeysAndScaleImages)
{
    // The image is 40 by 20 pixels and is stored as a resource, so that the notes' XML can refer
    // to it by its id.
    const auto wide =
        manager->findOrCreateImageResourceFromInfo({{QStringLiteral("imageData"), vltest::pngData(40, 20, Qt::blue)}});
    ASSERT_TRUE(wide);
    child->topic()->setNotesRichTextElement(recordstest::parse(
        QStringLiteral(
            "<rich-text><text-run font-size=\"33.00\" font-color=\"C4V0AFF\" background-color=\"#FF00FF00\" "
            "shadow-color=\"#FF000000\" shadow-radius=\"2.00\" shadow-x-offset=\"1.00\" "
            "shadow-y-offset=\"1.00\" bold=\"True\">Note</text-run>"
            "<text-run><media-element resource-ref=\"%1\" width=\"40\" height=\"20\"/></text-run></rich-text>")
            .arg(wide->vlObjectId())));
    const VLAttributedString notes = child->simplifiedNotesAttributedString();
    EXPECT_EQ(notes.string(), QStringLiteral("Note") + VLAttachmentCharacter);
    const QVariantMap text = notes.attributesAtIndex(0);
    // The outline size replaces the run's 33 points but the rest of the font stays, so bold
    // survives.
    EXPECT_DOUBLE_EQ(text.value(A::Font).value<QFont>().pointSizeF(), 20.0);
    EXPECT_TRUE(text.value(A::Font).value<QFont>().bold());
    for (const QString &name : {A::ForegroundColor, A::BackgroundColor, A::Shadow}) {
        EXPECT_FALSE(text.contains(name)) << name.toStdString();
        // The run's font colour is a theme reference and not a literal colour, so the themed form
        // of the key has to be gone as well as the plain one.
        EXPECT_FALSE(text.contains(A::themedKey(name))) << name.toStdString();
    }
    for (const QString &name : text.keys())
        EXPECT_FALSE(name.startsWith(VLTextStorage::AttributePrefix)) << name.toStdString();
    // Shorter side: the larger of size - 2 and 14.
    const QVariantMap image = notes.attributesAtIndex(4);
    EXPECT_FALSE(image.contains(VLTextStorage::AttributePrefix + QStringLiteral("resource-ref")));
    const VLTextAttachment attachment = image.value(A::Attachment).value<VLTextAttachment>();
    // At size 20 the shorter side becomes max(20 - 2, 14) = 18. The height of 20 shrinks to 18,
    // and the width follows in proportion from 40 to 36.
    EXPECT_EQ(attachment.image.size(), QSize(36, 18));
    EXPECT_FALSE(attachment.fileContents.isEmpty());
    defaults.setFloatForKey(10.0f, OutlineTextSize);
    // At size 10 the lower bound wins: max(8, 14) = 14, which gives 28 by 14. The new size shows
    // at once, unlike in the cached title.
    EXPECT_EQ(child->simplifiedNotesAttributedString()
                  .attributesAtIndex(4)
                  .value(A::Attachment)
                  .value<VLTextAttachment>()
                  .image.size(),
              QSize(28, 14));
}

TEST_F(TopicDisplayText, PresenterNotesAreEnlarged)
{
    child->topic()->setNotesRichTextElement(
        recordstest::parse(QStringLiteral("<rich-text><text-run font-size=\"10.00\">a</text-run><text-run "
                                          "font-size=\"12.00\">b</text-run></rich-text>")));
    // With no multiplier set the factor is 3, so 10 and 12 become 30 and 36 and the runs keep
    // their relation.
    EXPECT_EQ(runFontSizes(child->notesResizedForPresenterDisplay()), (QList<double>{30.0, 36.0}));
    defaults.setFloatForKey(1.5f, PresenterMultiplier);
    // A stored multiplier replaces the factor: 10 × 1.5 = 15 and 12 × 1.5 = 18.
    EXPECT_EQ(runFontSizes(child->notesResizedForPresenterDisplay()), (QList<double>{15.0, 18.0}));
    // Without notes: the empty text.
    EXPECT_TRUE(central->notesResizedForPresenterDisplay().isEmpty());
}

TEST_F(TopicDisplayText, ThemeColoredText)
{
    // One run with "Automatic" or a theme reference is enough for true, wherever it stands.
    // Literal colours and runs without a colour do not count.
    const struct
    {
        const char *runs;
        bool expected;
    } cases[] = {
        {"<text-run>plain</text-run>", false},
        {"<text-run font-color=\"Automatic\">a</text-run>", true},
        {"<text-run font-color=\"C2V1AFF\">a</text-run>", true},
        {"<text-run font-color=\"#FF112233\">a</text-run><text-run>b</text-run>", false},
        {"<text-run font-color=\"#FF112233\">a</text-run><text-run font-color=\"C0V0AFF\">b</text-run>", true},
    };
    for (const auto &c : cases) {
        child->topic()->setRichTextElement(
            recordstest::parse(QStringLiteral("<rich-text>%1</rich-text>").arg(QLatin1String(c.runs))));
        EXPECT_EQ(child->hasThemeColoredText(), c.expected) << c.runs;
    }
    // The run has a theme colour but no characters, so there is no text that could show it.
    child->topic()->setRichTextElement(
        recordstest::parse(QStringLiteral("<rich-text><text-run font-color=\"Automatic\"/></rich-text>")));
    EXPECT_FALSE(child->hasThemeColoredText()); // no text
}

TEST_F(TopicDisplayText, Description)
{
    auto grandChild = child->createChildOfType(0, QStringLiteral("Leaf"));
    const QString text = child->description();
    // Just the end of the description is compared, so what stands before the child count is left
    // open. The path runs from the root down to the node, with the id behind each title.
    EXPECT_TRUE(text.endsWith(QStringLiteral(" (1 children)\nTopic Title: Child\nHierarchy: Root (%1) >> Child (%2)\n")
                                  .arg(central->vlObjectId(), child->vlObjectId())))
        << text.toStdString();
    EXPECT_EQ(grandChild->parentHierarchyDescription(),
              QStringLiteral("Root (%1) >> Child (%2) >> Leaf (%3)")
                  .arg(central->vlObjectId(), child->vlObjectId(), grandChild->vlObjectId()));
}

} // namespace
