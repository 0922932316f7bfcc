/*
 * Checks that a document holding style words or seed indexes outside the known tables still opens,
 * reads as defaults and saves unchanged. Valid words are first set through the setters, then
 * swapped for foreign ones in the XML text, since the setters would refuse them. The altered text
 * is loaded into a second document while an appender collects the log. The typed reads, the number
 * of reports, the saved XML and an undo are then checked on that second document.
 */
#include "support/TestSupport.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDConnectionStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTopicNodeStyle.h"

#include <gtest/gtest.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// Records a parse failure with the parser's message but still returns the null result, because
// EXPECT does not end the test.
std::shared_ptr<VLXMLDocument> storedParse(const QString &text)
{
    VLError error;
    auto parsed = VLXMLDocument::initWithXMLString(text, VLXMLNodeOptionsNone, &error);
    EXPECT_TRUE(parsed) << qPrintable(error.description());
    return parsed;
}

// Each stored word a file may hold that its table lacks, and the word the
// test file held there before.
struct StoredWordCase
{
    // An exact piece of the saved XML, with quotes, so that the swap hits the attribute and its
    // value together.
    const char *held;
    const char *damaged;
};

// The replacements run in this order over the same text, and no damaged word equals a held one, so
// one swap cannot feed another. The space before mode keeps that case from matching attributes
// whose names merely end in mode.
const StoredWordCase kStoredWordCases[] = {
    {"fill-mode=\"Solid\"", "fill-mode=\"Plaid\""},
    {" mode=\"Radial\"", " mode=\"Conic\""},
    {"cap=\"Round\"", "cap=\"Pointed\""},
    {"join=\"Bevel\"", "join=\"Notched\""},
    {"connection-type=\"Elbow\"", "connection-type=\"Zigzag\""},
    {"type=\"Oval\"", "type=\"Hexagon\""},
    {"type=\"Outline\"", "type=\"Star\""},
    {"cloud-seed-index=\"3\"", "cloud-seed-index=\"42\""},
    {"cloud-seed-index=\"4\"", "cloud-seed-index=\"-7\""},
    {"coloring-mode=\"Rainbow\"", "coloring-mode=\"Plasma\""},
    {"layout-mode=\"Linear\"", "layout-mode=\"Spiral\""},
    {"fill-mode=\"SimpleGradient\"", "fill-mode=\"Checkered\""},
};

// Sets the held words of the first eleven cases on one topic. The twelfth belongs to the map and
// is set in the test. The seeds 3 and 4 differ so that the topic and the boundary index can be
// swapped separately.
void giveWords(const NodePtr &node)
{
    const auto view = node->view();
    view->fillStyle()->setFillMode(QStringLiteral("Solid"));
    view->fillStyle()->setAdvancedGradientMode(QStringLiteral("Radial"));
    view->lineStyle()->setLineCap(QStringLiteral("Round"));
    view->lineStyle()->setLineJoin(QStringLiteral("Bevel"));
    view->childrenConnectionStyle()->setConnectionType(QStringLiteral("Elbow"));
    view->shapeStyle()->setShapeType(QStringLiteral("Oval"));
    view->shapeStyle()->setBoundaryShapeType(QStringLiteral("Outline"));
    view->shapeStyle()->setCloudSeedIndex(3);
    view->shapeStyle()->setBoundaryCloudSeedIndex(4);
    view->childrenColoringModeStyle()->setChildrenColoringMode(QStringLiteral("Rainbow"));
    view->childrenLayoutStyle()->setLayoutMode(QStringLiteral("Linear"));
}

// Turns a default word into the code a typed accessor returns, so the expectations follow the
// class defaults instead of repeating their numbers.
int typedDefault(int (*toCode)(const QString &), const QVariant &word)
{
    return toCode(word.toString());
}

} // namespace

// A file that holds words or indexes the tables lack opens; each is reported
// once per document, reads as the class default and saves as it was.
TEST(StoredWords, OutsideTheTablesTheyAreKeptReportedOnceAndReadAsDefaults)
{
    auto made = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    ASSERT_TRUE(made);
    const auto map = made->vellumarDocument()->maps().first();
    const NodePtr central = map->rootTopicNode();
    const NodePtr a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("a"));
    const NodePtr b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("b"));
    giveWords(a);
    giveWords(b);
    // Gives the map the SimpleGradient fill that the last case looks for.
    map->setFillMode(1);
    vltest::processEvents();

    QString content = made->documentXML()->XMLString();
    for (const StoredWordCase &c : kStoredWordCases) {
        const QString held = QString::fromLatin1(c.held);
        // A held word missing from the text would turn its swap into a no-op and leave the later
        // checks without meaning, so the test stops here.
        ASSERT_TRUE(content.contains(held)) << c.held;
        content.replace(held, QString::fromLatin1(c.damaged));
    }
    const QString styleSheet = made->styleSheetXML()->XMLString();

    // Added after the first document was built and before the second is read, so the messages
    // collected are those of reopening and using the altered text.
    auto memory = std::make_shared<VLMemoryAppender>();
    VLLogger::addAppender(memory);
    VLPersistentDocument reopened;
    VLError error;
    const bool loaded =
        reopened.readFromXMLDocuments(storedParse(content), storedParse(styleSheet), nullptr, {}, &error);
    ASSERT_TRUE(loaded) << qPrintable(error.localizedDescription());
    const auto reopenedMap = reopened.vellumarDocument()->maps().first();
    const auto children = reopenedMap->rootTopicNode()->children();
    ASSERT_EQ(children.size(), 2);

    using S = VLDTopicNodeStyle;
    for (const NodePtr &node : children) {
        const auto view = node->view();
        EXPECT_EQ(view->fillMode(), typedDefault(&S::fillModeFromString, VLDFillStyle::defaultValueForKey("fillMode")));
        EXPECT_EQ(view->advancedGradientMode(), typedDefault(&S::advancedGradientModeFromString,
                                                             VLDFillStyle::defaultValueForKey("advancedGradientMode")));
        EXPECT_EQ(view->lineCap(), typedDefault(&S::lineCapFromString, VLDLineStyle::defaultValueForKey("lineCap")));
        EXPECT_EQ(view->lineJoin(), typedDefault(&S::lineJoinFromString, VLDLineStyle::defaultValueForKey("lineJoin")));
        EXPECT_EQ(view->childrenConnectionType(),
                  typedDefault(&S::childrenConnectionTypeFromString,
                               VLDConnectionStyle::defaultValueForKey("connectionType")));
        EXPECT_EQ(view->shapeType(),
                  typedDefault(&S::shapeTypeFromString, VLDShapeStyle::defaultValueForKey("shapeType")));
        EXPECT_EQ(view->boundaryShapeType(), typedDefault(&S::boundaryShapeTypeFromString,
                                                          VLDShapeStyle::defaultValueForKey("boundaryShapeType")));
        // The indexes 42 and -7 both read as 0. They are not moved to the nearest valid index,
        // which would give the last one for 42.
        EXPECT_EQ(view->cloudSeedIndex(), 0);
        EXPECT_EQ(view->boundaryCloudSeedIndex(), 0);
        EXPECT_EQ(view->cloudSeed(), VLDTopicNodeStyle::topicCloudSeedForIndex(0));
        EXPECT_EQ(view->childrenColoringMode(), 0);
        EXPECT_EQ(view->layoutMode(), 0);
    }
    EXPECT_EQ(reopenedMap->fillMode(), 0);

    // Both topics hold the first eleven damaged words, yet each must be reported once. The count
    // is taken after the typed reads above, so reading a value must not report it again.
    for (const char *word : {"'Plaid'", "'Conic'", "'Pointed'", "'Notched'", "'Zigzag'", "'Hexagon'", "'Star'",
                             "index 42", "index -7", "'Plasma'", "'Spiral'", "'Checkered'"}) {
        int reports = 0;
        for (const QString &line : memory->messages())
            reports += line.contains(QString::fromLatin1(word)) ? 1 : 0;
        EXPECT_EQ(reports, 1) << word;
    }

    // The words stay in the file as they were.
    const auto keepsEveryWord = [&] {
        const QString saved = reopened.documentXML()->XMLString();
        for (const StoredWordCase &c : kStoredWordCases) {
            const QString damaged = QString::fromLatin1(c.damaged);
            // Compares counts and not mere presence: a word held by two topics and lost from one
            // of them would still be found in the text.
            EXPECT_EQ(saved.count(damaged), content.count(damaged)) << c.damaged;
        }
    };
    keepsEveryWord();

    // A change away from a kept word is undone back to it.
    const auto view = children.first()->view();
    VLUndoManager *undo = reopened.undoManager();
    // The explicit group makes the change one undo step, so a single undo has to bring the former
    // word back.
    undo->beginUndoGrouping();
    view->setFillMode(1);
    undo->endUndoGrouping();
    EXPECT_EQ(view->fillStyle()->fillMode(), QStringLiteral("SimpleGradient"));
    undo->undo();
    // Plaid would be refused by the setter, as Tartan is below, so undo has to restore it without
    // that check.
    EXPECT_EQ(view->fillStyle()->fillMode(), QStringLiteral("Plaid"));
    keepsEveryWord();
    // A word given by code still raises.
    EXPECT_THROW(view->fillStyle()->setFillMode(QStringLiteral("Tartan")), VLException);
    // Detaches the appender so that messages logged by later tests do not reach it.
    VLLogger::removeAppender(memory);
}
