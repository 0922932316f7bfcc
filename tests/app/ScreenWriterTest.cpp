// The screenplay editor's window over the scripts of a map's topics: reading
// and writing a topic's script paragraph by paragraph, and the find panel's
// script matches shown and replaced through it.
#include "WindowTestSupport.h"

#include "app/VLFindAndReplaceController.h"
#include "app/VLFindResultsModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLFindPasteboard.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "screenwriter/SWScreenWriterController.h"
#include "screenwriter/SWScreenWriterView.h"
#include "window/VLFindIndicator.h"
#include "window/VLFindResult.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeView>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Builds a script in the stored form from type and text pairs, one element per pair in the order
// given. The strings go into the XML as they are, so they must hold no characters that XML
// reserves, such as an ampersand or a less-than sign. The two-argument arg() fills both places in
// one pass, so a percent sign followed by a digit in a text is not taken for a place of its own.
std::shared_ptr<VLXMLElement> script(const QList<std::pair<QString, QString>> &paragraphs)
{
    QString xml = QStringLiteral("<screenwriter>");
    for (const auto &[type, text] : paragraphs)
        xml += QStringLiteral("<screenwriter-element><type>%1</type><string>%2</string></screenwriter-element>")
                   .arg(type, text);
    return VLXMLElement::initWithXMLString(xml + QStringLiteral("</screenwriter>"));
}

// The saved paragraphs of a topic's script, as type and text.
QList<std::pair<QString, QString>> paragraphsOf(const NodePtr &node)
{
    // A topic without a script gives an empty list. Each saved paragraph must hold both a type and
    // a string element, as both are read without a check.
    QList<std::pair<QString, QString>> out;
    if (const auto element = node->topic()->screenwriterElement())
        for (const auto &paragraph : element->elementsForName(u"screenwriter-element"))
            out.append({paragraph->firstElementForName(u"type")->stringValue(),
                        paragraph->firstElementForName(u"string")->stringValue()});
    return out;
}

// The screenplay controller and its view are shared by the whole process and outlive a test, so
// SetUp and TearDown put back whatever a test may have changed on them, on the user defaults and
// on the find string.
struct ScreenWriterInTheWindow : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLDMap *map = nullptr;
    SWScreenWriterController *writer = SWScreenWriterController::sharedScreenWriterController();
    // Initialised from writer, which therefore has to be declared before it.
    SWScreenWriterView *view = writer->screenWriterView();

    void SetUp() override
    {
        // Turns on searching in scripts for the find panel; TearDown removes the key again so that
        // it does not reach other tests.
        VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("findInScreenwriterScript"));
        document = vltest::newDocumentAsKeyWindow();
        ASSERT_TRUE(document);
        window = vltest::windowControllerOf(document.get());
        window->window()->show();
        map = document->vellumarDocument()->selectedMap();
        // The panel test switches the shared view to all topics. The other tests count on one
        // topic's text starting at position 0.
        view->setShowsAllTopics(false);
    }

    // The windows are put away and the key window override is dropped while the document is still
    // open, so that the override does not outlast the window it names.
    void TearDown() override
    {
        writer->hideScreenWriterWindow();
        VLFindAndReplaceController::sharedFindAndReplaceController()->findPanel()->close();
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("findInScreenwriterScript"));
        app.commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
        VLFindPasteboard::setFindString(QString());
    }

    // Adds a topic under the root, after those already there, and gives it the script through the
    // model, not through the view.
    NodePtr topic(const QString &title, const QList<std::pair<QString, QString>> &paragraphs)
    {
        NodePtr node = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, title);
        node->topic()->setScreenwriterElement(script(paragraphs));
        // Each step its own undo group, as between a user's events.
        vltest::settleWindow();
        return node;
    }

    // The section of each paragraph in the first text view, read from the block format's own
    // property. Empty blocks are skipped because the text ends in a separator: "INT. HALL"
    // followed by a line break makes two blocks, the second without text.
    QStringList sectionsInView() const
    {
        QStringList sections;
        for (QTextBlock block = view->firstTextView()->document()->begin(); block.isValid(); block = block.next())
            if (!block.text().isEmpty())
                sections << block.blockFormat().property(SWScreenWriterView::SectionIdentifierProperty).toString();
        return sections;
    }
};

TEST_F(ScreenWriterInTheWindow, ATopicsScriptIsEditedParagraphByParagraphAndWrittenBackWithUndo)
{
    // The last type is one the editor does not know. It is shown as General and later saved as
    // "general", so the unknown type does not survive a round trip.
    const NodePtr scene = topic("Opening", {{"scene", "int. house - night"},
                                            {"character-name", "ANNA (V.O.)"},
                                            {"dialogue", "Hello."},
                                            {"bogus", "A note"}});
    writer->showScreenWriterWindowAtTopic(scene.get());
    EXPECT_TRUE(writer->isScreenWriterWindowVisible());
    EXPECT_EQ(view->currentTopic(), scene);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{scene.get()});
    EXPECT_EQ(writer->window()->windowTitle(), "Opening");
    // The last paragraph has its separator too, which leaves an empty block at the end of the
    // document.
    EXPECT_EQ(view->firstTextView()->toPlainText(), "int. house - night\nANNA (V.O.)\nHello.\nA note\n");
    EXPECT_EQ(sectionsInView(), (QStringList{"Scene Heading", "Character", "Dialogue", "General"}));
    // The script's characters with a separator after each paragraph, as the
    // find panel searches them.
    EXPECT_EQ(
        view->rangeForTopic(scene.get()),
        (VLRange{0, int(VLFindResult::plainTextOfComponent(scene.get(), VLFindResult::ScreenplayComponent).size())}));

    // Typing a new paragraph after the dialogue continues its section.
    QTextEdit *text = view->firstTextView();
    // Blocks count from 0: the heading is 0, the character 1, and "Hello." is 2.
    QTextCursor cursor(text->document()->findBlockByNumber(2));
    // A cursor made from a block stands at its start. Return pressed there would push "Hello."
    // down instead of opening a paragraph after it.
    cursor.movePosition(QTextCursor::EndOfBlock);
    // The cursor is a copy, so moving it does nothing to the editor until it is set back.
    text->setTextCursor(cursor);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "Bye.");
    EXPECT_EQ(view->sectionAtLocation(text->textCursor().position()), "Dialogue");
    // Writes the view's paragraphs to the topic. Settling afterwards ends this undo group, which
    // keeps the write apart from the removal below.
    view->writeXMLToTopic(scene.get());
    vltest::settleWindow();
    EXPECT_EQ(paragraphsOf(scene), (QList<std::pair<QString, QString>>{{"scene", "int. house - night"},
                                                                       {"character-name", "ANNA (V.O.)"},
                                                                       {"dialogue", "Hello."},
                                                                       {"dialogue", "Bye."},
                                                                       {"general", "A note"}}));

    // A stretch of nothing but empty paragraphs removes the script.
    const VLRange stretch = view->rangeForTopic(scene.get());
    // The five paragraphs take 50 characters with their separators (19, 12, 7, 5 and 7), so the
    // selection runs from 0 to 49 and leaves the last separator standing.
    QTextCursor all(text->document());
    all.setPosition(stretch.end() - 1, QTextCursor::KeepAnchor);
    all.removeSelectedText();
    // A second empty paragraph, so that the stretch holds several and not just one.
    all.insertBlock();
    view->writeXMLToTopic(scene.get());
    // The element itself is gone; an empty script element would not do.
    EXPECT_FALSE(scene->topic()->screenwriterElement());
    vltest::settleWindow();
    // One undo takes back the removal alone: five paragraphs return, the typed "Bye." among them,
    // not the four from the start.
    document->undoManager()->undo();
    EXPECT_EQ(paragraphsOf(scene).size(), 5);
}

// A script match found by the panel is shown in the screenplay window, also
// when the window shows every topic; a stale match is neither shown nor
// replaced; Replace writes the script back.
TEST_F(ScreenWriterInTheWindow, ThePanelsScriptMatchesAreShownAndReplacedInTheScreenplay)
{
    // "cat" occurs once in each script, which makes two matches in the order the topics were
    // created.
    const NodePtr first = topic("First", {{"action", "A cat sleeps."}});
    const NodePtr second = topic("Second", {{"scene", "EXT. GARDEN"}, {"action", "The cat wakes."}});
    // With all topics shown, the text of Second starts behind that of First, so a position in its
    // script differs from a position in the view.
    view->setShowsAllTopics(true);
    writer->showScreenWriterWindowAtTopic(second.get());
    vltest::settleWindow();

    VLFindAndReplaceController *panel = VLFindAndReplaceController::sharedFindAndReplaceController();
    app.commandRouter().sendAction(QStringLiteral("searchAndReplace:"));
    // Selecting first makes the typed word replace whatever the field holds.
    panel->findTextField()->selectAll();
    QTest::keyClicks(panel->findTextField(), "cat");
    QTest::mouseClick(panel->buttonForAction(QStringLiteral("find:")), Qt::LeftButton);
    vltest::settleWindow();
    ASSERT_EQ(panel->matchingResults().size(), 2);
    // Kept beyond the replacement below, where it serves as the stale match.
    const VLFindResult::Ptr inSecond = panel->matchingResults().at(1);
    ASSERT_EQ(inSecond->topicNode(), second);
    // The range counts within the topic's script: "EXT. GARDEN" is 11 characters, its separator
    // makes 12, and "The " brings the start to 16.
    ASSERT_EQ(inSecond->foundRange(), (VLRange{16, 3}));

    EXPECT_TRUE(writer->showFindResult(*inSecond));
    const int stretch = view->rangeForTopic(second.get()).location;
    EXPECT_GT(stretch, 0);
    const QTextCursor selection = view->firstTextView()->textCursor();
    // The view's position is the start of the topic's stretch plus the offset of the match in its
    // script.
    EXPECT_EQ(selection.selectionStart(), stretch + 16);
    EXPECT_EQ(selection.selectedText(), "cat");
    EXPECT_TRUE(VLFindIndicator::indicatorOf(view->firstTextView()));

    // Replacing through the panel changes the script, with one undo step.
    QTest::keyClicks(panel->replaceTextField(), "dog");
    QTest::mouseClick(panel->buttonForAction(QStringLiteral("replace:")), Qt::LeftButton);
    vltest::settleWindow();
    // One click on Replace handled both matches, one in each topic.
    EXPECT_EQ(panel->statusField()->text(), "2 replacements completed.");
    EXPECT_EQ(paragraphsOf(second).last().second, "The dog wakes.");
    // The results are stale now: neither shown nor replaced again.
    EXPECT_FALSE(writer->showFindResult(*inSecond));
    // The stale range now covers "dog" instead of "cat". The call has to report failure and leave
    // the text as it is.
    EXPECT_FALSE(writer->replaceFindResult(*inSecond, "bird"));
    EXPECT_EQ(paragraphsOf(second).last().second, "The dog wakes.");
    // Both topics are checked after a single undo, since the two replacements must share one undo
    // group.
    document->undoManager()->undo();
    EXPECT_EQ(paragraphsOf(second).last().second, "The cat wakes.");
    EXPECT_EQ(paragraphsOf(first).first().second, "A cat sleeps.");
}

// A reload of the shown map reads the scripts again; other maps are ignored,
// and a closing document empties the view.
TEST_F(ScreenWriterInTheWindow, AReloadReadsTheShownMapAgainAndAClosingDocumentEmptiesTheView)
{
    const NodePtr scene = topic("Scene", {{"scene", "INT. HALL"}});
    writer->showScreenWriterWindowAtTopic(scene.get());
    // Changes the script in the model while the view goes on showing the old text, so the view's
    // text tells whether a reload took place.
    scene->topic()->setScreenwriterElement(script({{"scene", "INT. KITCHEN"}}));
    auto &center = VLNotificationCenter::defaultCenter();
    // Posted without the shown map as its object, so the view must keep the old script.
    center.postNotificationName(SWReloadRequiredNotification, nullptr);
    EXPECT_EQ(view->firstTextView()->toPlainText(), "INT. HALL\n");
    center.postNotificationName(SWReloadRequiredNotification, map);
    EXPECT_EQ(view->firstTextView()->toPlainText(), "INT. KITCHEN\n");

    // TearDown closes the documents once more, which then finds none open.
    vltest::closeAllDocuments();
    // The test's own pointer still keeps the node alive, so a null topic here means that the view
    // let go of it.
    EXPECT_FALSE(view->currentTopic());
    EXPECT_TRUE(view->firstTextView()->toPlainText().isEmpty());
    EXPECT_EQ(writer->window()->windowTitle(), "(No Topic Selected)");
}

} // namespace
