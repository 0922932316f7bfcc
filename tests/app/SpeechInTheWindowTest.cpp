// The window's speech commands from the Edit menu, with the recording
// speech engine: what the focus holds decides what is read, and the topic
// being read is highlighted on the canvas.

#include "app/WindowTestSupport.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLSimplifiedTextView.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "support/FakeSpeechEngine.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"
#include "window/VLSpeechSynthesizer.h"

#include <QTextCursor>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// A new document's window, shown and active, with the map
//   Trip
//     Alpha (notes, a boundary)   Beta   Gamma (notes)
//     Extra, collapsed: the subtopic Hidden and the callout Remark
struct SpeechInTheWindow : ::testing::Test
{
    // The fixture's node pointers share ownership with the map, so a test can go on using them
    // whatever it does to the selection or the outline.
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLDMap *map = nullptr;
    NodePtr root, alpha, boundary, beta, gamma, extra, hidden, remark;
    // What the fake engine was asked to say, in order. A text stays the current one until the test
    // finishes it, which lets a test look at the window in the middle of a reading.
    std::shared_ptr<vltest::SpeechRecord> speech;

    void SetUp() override
    {
        // Installed before the window exists, so that no real speech engine is used by anything
        // the test starts.
        speech = vltest::installFakeSpeechEngine();
        document = vltest::newDocumentAsKeyWindow();
        ASSERT_TRUE(document);
        window = vltest::windowControllerOf(document.get());
        window->window()->resize(1200, 800);
        window->window()->activateWindow();
        // Widgets in an inactive window do not get the keyboard focus, and the focus decides what
        // Start Speaking reads.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        canvas = window->selectedMapViewController()->mapView();
        map = document->vellumarDocument()->selectedMap();
        root = map->rootTopicNode();
        root->topic()->setPlainTextTitle(QStringLiteral("Trip"));
        alpha = child(root, VLDTopicNode::TopicType, "Alpha", "Alpha notes");
        boundary = child(alpha, VLDTopicNode::BoundaryType, "");
        beta = child(root, VLDTopicNode::TopicType, "Beta");
        gamma = child(root, VLDTopicNode::TopicType, "Gamma", "Gamma notes");
        extra = child(root, VLDTopicNode::TopicType, "Extra");
        hidden = child(extra, VLDTopicNode::TopicType, "Hidden");
        remark = child(extra, VLDTopicNode::CalloutType, "Remark");
        // Collapsing Extra hides its subtopic but not its callout; the tests on the reading order
        // rely on this difference.
        extra->view()->setIsExpanded(false);
        // Remark is the last node made, so its visual shows that the layout has taken in the whole
        // map.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return canvas->mapVisualController()->getTopicVisualForTopicNode(remark.get()); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::layoutAtRest(canvas); }, 10000));
        QTest::qWait(600); // the new topics' animations play to their end
    }

    // Speaking is stopped first, while the topics and the fake engine are still there. The empty
    // maker then takes the fake out for later tests.
    void TearDown() override
    {
        VLSpeechSynthesizer::sharedSpeechSynthesizer().stopSpeakingAnything();
        VLSpeechSynthesizer::setEngineMaker({});
        app.commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }

    // Makes a node of the given type under the parent. Without notes the node's notes are left
    // unset, so "Speak Mind Map and Notes" has just the title to read for it.
    static NodePtr child(const NodePtr &parent, int type, const char *title, const char *notes = nullptr)
    {
        NodePtr node = parent->createChildOfType(type, QString::fromUtf8(title));
        if (notes)
            node->topic()->setPlainTextTopicNotes(QString::fromUtf8(notes));
        return node;
    }

    // Triggers an item of Edit > Speech and lets the window settle. The item must be enabled, as
    // triggering a disabled action does nothing. A failed assertion leaves this helper but not the
    // calling test.
    void choose(const QString &item)
    {
        QAction *action = vltest::menuItem(window->window(), {"Edit", "Speech", item});
        ASSERT_TRUE(action);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        vltest::settleWindow();
    }

    // The titles of the highlighted nodes in the map's order, taken from the model and not from
    // the picture. A node without a topic adds an empty string, so it still shows up in a
    // comparison.
    QStringList highlighted() const
    {
        QStringList titles;
        for (const NodePtr &node : root->allDescendantTopicNodesIncludingSelf())
            if (node->highlighted())
                titles.append(node->topic() ? node->topic()->plainTextTitle() : QString());
        return titles;
    }

    // The share of the glow's green around the topic on the canvas.
    double greenAround(VLDTopicNode *node)
    {
        // Paints now rather than at the next turn of the event loop, so the picture has the
        // current highlight.
        canvas->viewport()->repaint();
        const QImage shown = canvas->viewport()->grab().toImage();
        VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(node);
        // The glow lies around the topic, so the area reaches 8 pixels beyond its bounds on each
        // side.
        const QRect around =
            vltest::onView(canvas, visual->latestLayoutData()->boundsInCanvasCoordinates).adjusted(-8, -8, 8, 8);
        // Green must be high and both other channels low: (60, 230, 60) counts, while white (255,
        // 255, 255) fails on red and blue.
        return vltest::shareOf(shown, around,
                               [](const QColor &c) { return c.green() > 200 && c.red() < 150 && c.blue() < 150; });
    }
};

} // namespace

// Three topics selected by clicking, in the order Gamma, Alpha, Beta, are
// read in the map's order; each is highlighted (the canvas draws its glow)
// while it is read, and Stop Speaking clears the highlight.
TEST_F(SpeechInTheWindow, StartSpeakingReadsTheSelectedTopicsInMapOrderAndStopSpeakingClearsTheHighlight)
{
    QMainWindow *main = window->window();
    // The clicks go to places on the screen, so all three topics must be in view first.
    canvas->scrollTopicNodesToVisible({gamma.get(), alpha.get(), beta.get()});
    vltest::settleWindow();
    QList<VLDTopicNode *> order;
    for (VLDTopicNode *node : {gamma.get(), alpha.get(), beta.get()}) {
        // The first click selects its topic alone; the later ones add to the selection with Shift
        // held.
        vltest::clickTopic(main, canvas, node, order.isEmpty() ? Qt::NoModifier : Qt::ShiftModifier);
        order.append(node);
        // The selection keeps the order of the clicks, Gamma first. That is what makes the reading
        // order below a real check of sorting by the map.
        ASSERT_TRUE(QTest::qWaitFor([&] { return map->selectedTopicNodes() == order; }, 3000));
    }
    ASSERT_EQ(main->focusWidget(), canvas);
    // No green before the reading starts, so any found later comes from the glow.
    EXPECT_EQ(greenAround(alpha.get()), 0.0);

    choose("Start Speaking");
    EXPECT_EQ(speech->spoken, QStringList{"Alpha"});
    EXPECT_EQ(highlighted(), QStringList{"Alpha"});
    EXPECT_GT(greenAround(alpha.get()), 0.01);

    // Ends Alpha, on which the synthesizer goes on to Beta. Gamma is still waiting when the
    // reading is stopped.
    speech->finishCurrent();
    vltest::settleWindow();
    EXPECT_EQ(speech->spoken, QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(highlighted(), QStringList{"Beta"});
    EXPECT_EQ(greenAround(alpha.get()), 0.0);

    choose("Stop Speaking");
    EXPECT_TRUE(highlighted().isEmpty());
    EXPECT_TRUE(VLSpeechSynthesizer::sharedSpeechSynthesizer().queuedTopics().isEmpty());
    // Finishing whatever the engine still holds must not bring Gamma up after the stop.
    speech->finishAll();
    EXPECT_EQ(speech->spoken, QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(greenAround(beta.get()), 0.0);
}

// Start Speaking reads the text of the editor that has the keyboard, or the
// selected topics of the canvas or outline; a boundary is never read.
TEST_F(SpeechInTheWindow, StartSpeakingReadsWhatTheFocusHolds)
{
    // One place for the focus: prepare sets up selection and focus, and spoken lists the texts
    // expected from Start Speaking, in order.
    struct Case
    {
        const char *name;
        std::function<void()> prepare;
        QStringList spoken;
    };
    // Sets the selection in the model, in the order given, and puts the keyboard on the canvas.
    const auto focusCanvasWith = [this](QList<VLDTopicNode *> nodes) {
        map->replaceTopicNodeSelectionWithTopicNodes(nodes);
        canvas->setFocus(Qt::OtherFocusReason);
    };
    // Opens the title editor on the canvas and gives it the keyboard, with the whole title
    // selected or just a caret at 0. The overlay's editor is fetched after settling. A failed
    // assertion ends this lambda and not the test.
    const auto editTitle = [this](VLDTopicNode *node, bool selectAll) {
        VLCanvasViewController *controller = window->selectedMapViewController();
        ASSERT_TRUE(canvas->beginEditingVisual(controller->visualForTopicNode(node)));
        vltest::settleWindow();
        VLTextVisualEditorView *editor = canvas->textEditorOverlay()->editingView();
        ASSERT_TRUE(editor);
        editor->setFocus(Qt::OtherFocusReason);
        if (selectAll)
            editor->selectAll();
        else
            editor->setSelectedRange({0, 0});
    };
    const QList<Case> cases{
        {"a boundary and a topic on the canvas",
         [&] {
             // The boundary comes first in the selection and is passed over without stopping the
             // reading.
             focusCanvasWith({boundary.get(), beta.get()});
         },
         {"Beta"}},
        {"a title edited without a selection",
         [&] {
             // Two topics are selected, yet nothing is read: an editor with the keyboard and no
             // selected text does not fall back on the topics.
             focusCanvasWith({alpha.get(), beta.get()});
             editTitle(alpha.get(), false);
         },
         {}},
        {"a title edited with its text selected",
         [&] {
             focusCanvasWith({alpha.get()});
             editTitle(alpha.get(), true);
         },
         {"Alpha"}},
        {"the notes editor",
         [&] {
             focusCanvasWith({gamma.get()});
             vltest::settleWindow();
             window->showAndMakeNotesFirstResponder();
             // "Gamma " takes 6 characters, so the range of 5 from there is the word "notes" and
             // the reading leaves out the rest.
             window->notesView()->setSelectedRange({6, 5});
         },
         {"notes"}},
        {"the outline",
         [&] {
             // Given out of order, and read in the map's order. Remark belongs to the collapsed
             // Extra and is read all the same, as callouts stay visible.
             map->replaceTopicNodeSelectionWithTopicNodes({gamma.get(), remark.get(), alpha.get()});
             window->outlineViewController()->outlineView()->setFocus(Qt::OtherFocusReason);
         },
         {"Alpha", "Gamma", "Remark"}},
        {"the outline's title editor",
         [&] {
             // Typing into the outline edits Beta's title, so this case has to come after the one
             // that expects "Beta".
             map->replaceTopicNodeSelectionWithTopicNodes({beta.get()});
             vltest::settleWindow();
             window->outlineViewController()->outlineView()->setFocus(Qt::OtherFocusReason);
             QWindow *top = window->window()->windowHandle();
             // Sent to the top-level window, so the key finds its way to the focused outline as a
             // user's would. It opens the title editor with "z" in place of the old title.
             QTest::sendKeyEvent(QTest::KeyAction::Click, top, Qt::Key_Z, QStringLiteral("z"), {});
             vltest::settleWindow();
             VLSimplifiedTextView *editor = window->outlineFieldEditorView();
             ASSERT_TRUE(editor && editor->hasFocus());
             editor->selectAll();
         },
         {"z"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        speech->spoken.clear();
        c.prepare();
        vltest::settleWindow();
        choose("Start Speaking");
        // Runs the queue to its end, so that the next case starts with nothing being read.
        speech->finishAll();
        EXPECT_EQ(speech->spoken, c.spoken);
        // Closes a title editor left open on the canvas and takes the keyboard back, or the next
        // case would start from the focus of this one.
        window->selectedMapViewController()->finishEditingVisual();
        canvas->setFocus(Qt::OtherFocusReason);
        vltest::settleWindow();
    }
}

// The map is read root first in its order, hidden topics left out: a
// collapsed topic's callout is read, its subtopic is not.
TEST_F(SpeechInTheWindow, SpeakMindMapReadsTheVisibleTopicsWithOrWithoutTheirNotes)
{
    // Makes sure the map is as the expected lists assume before anything is read.
    ASSERT_TRUE(hidden->isHidden());
    ASSERT_FALSE(remark->isHidden());
    // Each topic is scrolled into view when its turn comes.
    canvas->centerOn(canvas->sceneRect().bottomRight());
    vltest::settleWindow();
    // Titles of topics that were not wholly inside the viewport while highlighted; it must stay
    // empty.
    QStringList outOfView;
    choose("Speak Mind Map");
    speech->finishAll([&] {
        for (const NodePtr &node : root->allDescendantTopicNodesIncludingSelf()) {
            if (!node->highlighted())
                continue;
            // The bounds are in scene coordinates and are mapped to the viewport, where the whole
            // rectangle has to fit, not just a part of it.
            const QRectF bounds = canvas->mapVisualController()->boundsForTopicNode(node.get());
            if (!canvas->viewport()->rect().contains(canvas->mapFromScene(bounds).boundingRect()))
                outOfView.append(node->topic()->plainTextTitle());
        }
    });
    EXPECT_EQ(speech->spoken, QStringList({"Trip", "Alpha", "Beta", "Gamma", "Extra", "Remark"}));
    EXPECT_TRUE(outOfView.isEmpty()) << outOfView.join(',').toStdString();

    // The record goes on growing from one command to the next, so it is emptied before the second.
    speech->spoken.clear();
    QStringList selected;
    choose("Speak Mind Map and Notes");
    speech->finishAll([&] {
        // A question mark stands for no selected topic or several, which shows up in the
        // comparison below and keeps first() from being called on an empty list.
        selected.append(map->selectedTopicNodes().size() == 1
                            ? map->selectedTopicNodes().first()->topic()->plainTextTitle()
                            : QStringLiteral("?"));
    });
    EXPECT_EQ(speech->spoken,
              QStringList({"Trip", "Alpha", "Alpha notes", "Beta", "Gamma", "Gamma notes", "Extra", "Remark"}));
    // One entry for each of the eight texts: Alpha and Gamma appear twice because the topic stays
    // selected while its notes are read.
    EXPECT_EQ(selected, QStringList({"Trip", "Alpha", "Alpha", "Beta", "Gamma", "Gamma", "Extra", "Remark"}));
    EXPECT_TRUE(highlighted().isEmpty());
}
