// The document window's one rule set for its commands, read where the user
// meets it: the items of the main menu as they stand once their menu has
// opened.  Commands that no menu carries yet are asked with an item of a menu
// of their own.  The canvas and the outline, which have no rules of their
// own, must answer alike every time.
#include "WindowTestSupport.h"

#include "app/VLMainMenu.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFindPasteboard.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLTextEditingSupport.h"
#include "window/VLOutlineViewController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTextEdit>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// A presentation controller whose answers the test sets.
struct FakePresenter : VLPresentationControlling
{
    // The defaults describe an idle presenter standing on a single slide: it is not running, and
    // first and last slide are both true. A test sets just the answers its state needs, and they
    // stay set for the states after it.
    bool running = false;
    int mode = 2;
    bool selectorShown = false;
    bool nextSlide = false;
    bool previousSlide = false;
    bool introSlide = false;
    bool firstSlide = true;
    bool lastSlide = true;
    bool nextMap = false;
    bool previousMap = false;
    bool selectedSlide = false;
    int notesShown = 0;

    bool isRunningPresentation() const override { return running; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return false; }
    // Closing the document ends the pretended show, so isRunningPresentation answers false from
    // then on.
    void prepareForDocumentClosing() override { running = false; }
    bool isShowingSlideSelector() const override { return selectorShown; }
    bool canShowNextSlide() const override { return nextSlide; }
    bool canShowPreviousSlide() const override { return previousSlide; }
    bool canShowIntroSlide() const override { return introSlide; }
    bool isShowingFirstSlide() const override { return firstSlide; }
    bool isShowingLastSlide() const override { return lastSlide; }
    bool canShowNextWalkthroughMap() const override { return nextMap; }
    bool canShowPreviousWalkthroughMap() const override { return previousMap; }
    bool hasSelectedSlide() const override { return selectedSlide; }
    void showTopicNotes() override { ++notesShown; }
};

// What one item showed after validation, copied by value because the item may belong to the
// scratch menu in ask, which dies when ask returns.
struct Answer
{
    bool enabled = false;
    QString title;
    bool checked = false;
    QKeySequence key;
    QString toolTip;
};

// One request: a command (with its item's tag, and whether the item is the
// Option alternate) and what the rule set must answer.  An empty title or
// key is not checked.
struct Rule
{
    const char *selector;
    // Rows are filled by position, so a row that gives a tag without a title writes nullptr in
    // between, as in {"expandChildrenLevels:", false, nullptr, 4}.
    bool enabled;
    const char *title = nullptr;
    int tag = 0;
    bool alternate = false;
};

// A test calls openWindow first, picks topics with select, and then reads rules through
// expectRules or ask. The window is not opened in a SetUp because each test chooses between the
// real presentation controller and the fake one. Clipboard, find string and key window are shared
// by the whole process, so TearDown puts them back.
struct CommandValidation : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    // Borrowed: the maker hands ownership away with the unique_ptr it returns. It stays null when
    // the window was opened with the real controller.
    FakePresenter *presenter = nullptr;
    NodePtr root, a, a1, b, c;

    // A new document as the key window: the central topic with A (A1), B
    // and C.  With `fakePresenter` its presentation controller is a fake.
    void openWindow(bool fakePresenter)
    {
        vltest::closeAllDocuments();
        // Written before the document is made, so that the window starts from the same setting
        // whatever an earlier test or run left behind.
        VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("VLShowSlidesPanel"));
        presenter = nullptr;
        if (fakePresenter) {
            // The maker is a static hook, so it has to be in place before newDocument builds the
            // window. The raw pointer is taken before the unique_ptr is given away, as that is the
            // test's one way to reach the fake later.
            VLMainWindowController::setPresentationControllerMaker([this](VLDDocument *) {
                auto made = std::make_unique<FakePresenter>();
                presenter = made.get();
                return made;
            });
        }
        document = app.documentArchitecture().newDocument();
        // Taken out again at once: the lambda holds this fixture's address, and a window made
        // later must not call it.
        VLMainWindowController::setPresentationControllerMaker({});
        // A missing document or a controller of another type both end up as a null window, which
        // the assertion below reports.
        window = document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
        ASSERT_TRUE(window && window->window());
        // The router is told which window is key, since the undo test sends a command without
        // naming a window and the test should not depend on what the desktop has focused.
        app.commandRouter().setKeyWindowOverride(window->window());
        root = map().rootTopicNode();
        // The order of creation is the order of the siblings, and the rules lean on it: A is first
        // and cannot move up, B is in the middle and can move both ways. A1 is the one grandchild,
        // which makes it the topic that can be outdented.
        a = root->createChildOfType(VLDTopicNode::TopicType, "A");
        a1 = a->createChildOfType(VLDTopicNode::TopicType, "A1");
        b = root->createChildOfType(VLDTopicNode::TopicType, "B");
        c = root->createChildOfType(VLDTopicNode::TopicType, "C");
        vltest::settleWindow();
    }
    void TearDown() override
    {
        VLMainWindowController::setPresentationControllerMaker({});
        // Reset for the tests that follow: one of them expects the find commands to be off until
        // it sets a string itself.
        VLFindPasteboard::setFindString(QString());
        QGuiApplication::clipboard()->clear();
        // The override is dropped before the documents close, so that the router does not keep
        // pointing at a window that is going away.
        app.commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }

    // Looks the map up again at each call and dereferences the document without a check, so it may
    // be used only after openWindow has succeeded.
    VLDMap &map() { return *document->vellumarDocument()->selectedMap(); }
    // Replaces the selection instead of adding to it. An empty list therefore leaves nothing
    // selected, which is how the last state of the command table is made.
    void select(const QList<NodePtr> &nodes)
    {
        map().clearSelectedTopicNodes();
        for (const NodePtr &node : nodes)
            map().addTopicNodeToSelection(node.get());
    }

    // What the rule set answers for the command, read from its main-menu
    // item after its menu opened when the window takes the command, else
    // (and for alternates) from an item of a menu of the test's own.
    Answer ask(const char *name, int tag = 0, bool alternate = false)
    {
        const QString selector = QString::fromLatin1(name);
        QAction *item = nullptr;
        // Several items can carry one command, so tag and alternate flag must both agree:
        // expandChildrenLevels: with tag 4 is a different question from the same command with tag
        // 1. An item without the alternate property reads as false and so counts as a plain one.
        // If more than one item fits, the last is taken.
        for (QAction *each : app.mainMenu().itemsWithSelector(selector)) {
            if (VLCommandRouter::tagOfAction(each) == tag && each->property("alternate").toBool() == alternate)
                item = each;
        }
        // Declared out here and not in the branch that fills it, because it owns the item made
        // there, and that item is still handed to the canvas and the outline further down.
        QMenu scratch;
        QMenu *menu = nullptr;
        // An Option alternate stays hidden in Qt's menus, and a hidden
        // action reads as disabled: the rule set is asked with an item of
        // the test's own for it.
        if (item && !alternate && window->respondsToSelector(selector)) {
            // An action can be attached to widgets other than menus, so just the QMenu among its
            // holders is picked. If there is none, menu stays null and the scratch item is used
            // instead.
            for (QObject *holder : item->associatedObjects()) {
                if (auto *found = qobject_cast<QMenu *>(holder))
                    menu = found;
            }
        }
        if (menu) {
            // Opening the menu is what brings its items up to date, so the test does not call the
            // rule set itself on this path. The menu is hidden again before the item is read, and
            // what validation wrote on the item stays.
            menu->popup(QPoint(10, 10));
            vltest::settleWindow();
            menu->hide();
        } else {
            // The item starts with the selector as its text, so a title that validation fails to
            // set shows up in the comparison. Tag and alternate flag go on before the rule set is
            // asked, because it is handed the item and its answer can depend on both. The returned
            // bool is applied by hand here, as no menu does it.
            item = scratch.addAction(selector);
            VLCommandRouter::setTagOfAction(item, tag);
            item->setProperty("alternate", alternate);
            item->setEnabled(window->validateUserInterfaceItem(selector, item));
        }
        // The snapshot is taken before the canvas and the outline are asked, since they receive
        // the same item and may write on it.
        const Answer answer{item->isEnabled(), item->text(), item->isChecked(), item->shortcut(), item->toolTip()};
        // The canvas and the outline pass the request on.
        VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
        // Expectations and not assertions, so one disagreement is reported under the command's
        // name and the remaining rows still run.
        EXPECT_EQ(canvas->validateUserInterfaceItem(selector, item), answer.enabled) << name;
        EXPECT_EQ(window->outlineViewController()->validateUserInterfaceItem(selector, item), answer.enabled) << name;
        return answer;
    }
    // Checks each row against a fresh answer. The tag is part of the message because one state may
    // list the same command several times with different tags, and the state's name tells which
    // step of a long test failed.
    void expectRules(const char *state, const QList<Rule> &rules)
    {
        for (const Rule &rule : rules) {
            const Answer answer = ask(rule.selector, rule.tag, rule.alternate);
            EXPECT_EQ(answer.enabled, rule.enabled) << state << ": " << rule.selector << " tag " << rule.tag;
            if (rule.title)
                EXPECT_EQ(answer.title, QString::fromUtf8(rule.title)) << state << ": " << rule.selector;
        }
    }
};

// Puts one new set of data on the clipboard, with the formats that fill writes into it. The
// clipboard takes ownership of the object, so it is not deleted here. The earlier contents are
// replaced as a whole: after the rich text state nothing of the plain text one is left.
void putOnClipboard(const std::function<void(QMimeData &)> &fill)
{
    auto *data = new QMimeData;
    fill(*data);
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace

// The command table over the states of the selection and the clipboard.
TEST_F(CommandValidation, TheCommandTableFollowsTheSelectionAndTheClipboard)
{
    openWindow(false);
    // A link line is a topic node too, so it can go through select like B or C. It gives the table
    // a selection that is not empty and yet holds no topic.
    const NodePtr line = VLDTopicNode::createLinkLineFromTopicNode(b, c);
    ASSERT_TRUE(line);
    vltest::settleWindow();
    // The state with only a link line has no preparation of its own and expects paste: to be off,
    // so it relies on this clearing.
    QGuiApplication::clipboard()->clear();

    // One row of the table. An empty prepare means that the state changes nothing but the
    // selection.
    struct State
    {
        const char *name;
        QList<NodePtr> selection;
        std::function<void()> prepare;
        QList<Rule> rules;
    };
    // The states share one window and run in this order, and what a preparation does lasts until
    // another undoes it. A is collapsed in one state, so the next one, about A1, expands it again.
    // The rich text from B's last state is still on the clipboard when A and C are selected, and
    // paste: is off there all the same. Moving a state or putting one in between can change the
    // answers of those behind it.
    const QList<State> states{
        {"the central topic alone",
         {root},
         {},
         {{"delete:", false},
          {"deleteTopicNode:", false},
          {"cut:", false},
          {"outdent:", false},
          {"moveTopicLeft:", false},
          {"moveTopicRight:", false},
          {"createSiblingNode:", false},
          {"createSiblingBefore:", false},
          {"copy:", true},
          {"group:", true},
          {"ungroup:", false},
          {"createChildNode:", true}}},
        {"the central topic with A",
         {root, a},
         {},
         {{"delete:", true},
          {"deleteTopicNode:", false},
          {"cut:", false},
          {"ungroup:", true},
          {"createChildNode:", false}}},
        {"only a link line",
         {line},
         {},
         {{"copy:", false},
          {"group:", false},
          {"cut:", false},
          {"selectDescendants:", false},
          {"revertToDefaultLayout:", false},
          {"expandChildrenLevels:", false, nullptr, 4},
          {"paste:", false},
          {"delete:", true},
          {"editSelectedTopic:", false},
          {"zoomToFitSelection:", true}}},
        {"only a link line, a copied map on the clipboard",
         {line},
         [] { putOnClipboard([](QMimeData &data) { data.setData(VLMindMapPboardType, "map"); }); },
         {{"paste:", true}, {"pastePlainTextAsSubtopics:", false}}},
        {"B alone, an empty clipboard",
         {b},
         [] { QGuiApplication::clipboard()->clear(); },
         {{"paste:", true},
          {"pastePlainTextAsContents:", false},
          {"pasteRichTextAsCallouts:", false},
          {"expandChildrenLevels:", true, nullptr, 4},
          {"expandChildrenLevels:", false, nullptr, 1},
          {"expandChildrenLevels:", false, nullptr, 0},
          {"expandChildrenLevels:", false, nullptr, 9},
          {"selectChildren:", false},
          {"selectSiblings:", true},
          {"moveTopicUp:", true},
          {"indent:", true},
          {"moveTopicDown:", true},
          {"outdent:", false},
          {"moveTopicLeft:", false},
          {"editTopicNotes:", true},
          {"addHyperlink:", true},
          {"createSiblingNode:", true},
          {"createMindMapFromTopic:", true},
          {"changeTopicShape:", true},
          {"editSelectedTopic:", true}}},
        {"B alone, plain text on the clipboard",
         {b},
         [] { putOnClipboard([](QMimeData &data) { data.setText("one\n\ttwo"); }); },
         {{"pastePlainTextAsSubtopics:", true},
          {"pastePlainTextAsCallouts:", true},
          {"pasteRichTextAsContents:", false}}},
        {"B alone, rich text on the clipboard",
         {b},
         [] { putOnClipboard([](QMimeData &data) { data.setHtml("<b>one</b>"); }); },
         {{"pasteRichTextAsSubtopics:", true}}},
        {"A, the first child, expanded",
         {a},
         [this] { a->view()->setIsExpanded(true); },
         {{"moveTopicUp:", false},
          {"indent:", false},
          {"moveTopicRight:", false},
          {"moveTopicDown:", true},
          {"selectChildren:", true},
          {"expandChildrenLevels:", true, nullptr, 0},
          {"expandChildrenLevels:", true, nullptr, 3},
          {"arrangeSubTopics:", true}}},
        {"A collapsed",
         {a},
         [this] { a->view()->setIsExpanded(false); },
         {{"selectChildren:", false}, {"expandChildrenLevels:", false, nullptr, 0}, {"selectDescendants:", true}}},
        {"A1, a grandchild and only child",
         {a1},
         [this] { a->view()->setIsExpanded(true); },
         {{"outdent:", true},
          {"moveTopicLeft:", true},
          {"moveTopicUp:", false},
          {"moveTopicDown:", false},
          {"selectSiblings:", false}}},
        {"A and C",
         {a, c},
         {},
         {{"createChildNode:", false},
          {"createMindMapFromTopic:", false},
          {"editTopicNotes:", false},
          {"group:", true},
          {"moveTopicUp:", false},
          {"moveTopicDown:", false},
          {"setZoomAmountFromPlacardMenu:", true, nullptr, -2},
          {"paste:", false}}},
        {"nothing selected",
         {},
         [] { QGuiApplication::clipboard()->clear(); },
         {{"delete:", false},
          {"copy:", false},
          {"zoomToFitSelection:", false},
          {"setZoomAmountFromPlacardMenu:", false, nullptr, -2},
          {"setZoomAmountFromPlacardMenu:", true, nullptr, 3},
          {"createFloatingTopic:", true},
          {"editSelectedTopic:", false},
          {"changeTopicShape:", false},
          {"selectAll:", true},
          {"zoomIn:", true},
          {"editRoundtripData:", true},
          {"removeRoundtripData:", true}}},
    };
    for (const State &state : states) {
        // Calling an empty std::function throws, hence the test.
        if (state.prepare)
            state.prepare();
        // Selecting comes after the preparation, so that the rules are asked with exactly the
        // listed selection even if expanding or collapsing a topic has touched it.
        select(state.selection);
        expectRules(state.name, state.rules);
    }
}

// Undo and Redo take the undo manager's titles; find needs a find string.
TEST_F(CommandValidation, UndoTitlesAndFindFollowTheirSources)
{
    openWindow(false);
    select({b});
    // Building the topics in openWindow may have left actions to undo. They are dropped so that
    // both titles start without an action's name.
    document->undoManager()->removeAllActions();
    expectRules("nothing to undo", {{"undoChanges:", false, "Undo"}, {"redoChanges:", false, "Redo"}});
    // The command goes through the router as a menu choice would, and acts on B because B is
    // selected. The name of the action it registers then appears behind Undo, while Redo stays
    // plain since nothing has been undone.
    ASSERT_TRUE(app.commandRouter().sendAction("createChildNode:"));
    vltest::settleWindow();
    expectRules("a subtopic made", {{"undoChanges:", true, "Undo Create Subtopic"}, {"redoChanges:", false, "Redo"}});

    expectRules("no find string", {{"findNext:", false}, {"findPrevious:", false}});
    // The find string lives outside the window, so setting it is enough: the next ask validates
    // again and finds it.
    VLFindPasteboard::setFindString("Trip");
    expectRules("a find string", {{"findNext:", true}, {"findPrevious:", true}});
}

// Entering the selection into the find panel needs selected text in the
// title editor open on the canvas.
TEST_F(CommandValidation, FindPanelEntryNeedsSelectedTextInTheOpenEditor)
{
    openWindow(false);
    select({b});
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    // The keys below are meant for the canvas, so it gets the focus in an active window first.
    canvas->setFocus();
    window->window()->activateWindow();
    vltest::settleWindow();
    // B is selected but no editor is open, so a selected topic alone must not enable the command.
    EXPECT_FALSE(ask("enterTextIntoFindPanel:").enabled);
    // Typing on the canvas with B selected opens the title editor, which the topic's visual then
    // hands out as its editing view.
    QTest::keyClicks(canvas, "Bells");
    vltest::settleWindow();
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(b.get());
    // A missing visual and an editing view of another type both give null, so one assertion covers
    // the two.
    auto *editor = visual ? qobject_cast<QTextEdit *>(visual->editingView()) : nullptr;
    ASSERT_TRUE(editor);
    // The focus returns to the canvas while the editor stays open. From here on the two questions
    // differ in the text selection and in nothing else.
    canvas->setFocus();
    QTextCursor cursor = editor->textCursor();
    // textCursor returns a copy, so clearing its selection has no effect on the editor until the
    // cursor is set back.
    cursor.clearSelection();
    editor->setTextCursor(cursor);
    EXPECT_FALSE(ask("enterTextIntoFindPanel:").enabled);
    // The typed text is now selected, which is the one change that turns the answer from false to
    // true.
    editor->selectAll();
    EXPECT_TRUE(ask("enterTextIntoFindPanel:").enabled);
}

// The presentation rules before the command table, read through the fake
// presentation controller.
TEST_F(CommandValidation, PresentationRulesComeBeforeTheCommandTable)
{
    openWindow(true);
    // Stops the test if the window did not ask the maker for its controller, because the steps
    // below write through this pointer.
    ASSERT_TRUE(presenter);
    VLDDocument &model = *document->vellumarDocument();
    // The stored number is compared with an item's tag further down: with 2 stored, the item with
    // tag 2 is checked and the one with tag 1 is not.
    VLUserDefaults::standardUserDefaults().setIntegerForKey(2, QStringLiteral("PresenterWindowedViewSize"));
    select({b});

    // Not running, no slides; then only a hidden slide.
    expectRules("no slides", {{"presenterStartPresentation:", false, "Start Presentation"},
                              {"presenterStartPresentation:", false, "Start Presentation in Window", 0, true},
                              {"presenterPrintSlides:", false},
                              {"presenterNextSlide:", false},
                              {"presenterSetPresentationMode:", false, nullptr, 1},
                              {"presenterStartWalkthrough:", true, "Start Walkthrough"},
                              {"presenterStartPresentationFromSelectedSlide:", false},
                              {"presenterCreateSlideFromSelection:", true, "Create Slide From Selection"},
                              {"presenterCreateSlideFromSelection:", true,
                               "Create Slide From Selection, with Leaf Selected Topics Collapsed", 0, true}});
    // Key and tool tip are read in the idle state, to be compared with the same item during a
    // show, where the key is there and this tool tip is gone.
    const Answer start = ask("presenterStartPresentation:");
    EXPECT_TRUE(start.key.isEmpty());
    EXPECT_TRUE(start.toolTip.startsWith("Start running a full screen presentation."));
    // A hidden slide counts for printing but not for starting: after it is added,
    // presenterPrintSlides: turns on while presenterStartPresentation: stays off.
    const auto hidden = VLDPresentationSlide::initWithDocument(document.get());
    hidden->setIsHidden(true);
    model.addPresentationSlide(hidden);
    // The fake answers from this field and knows nothing of the model, so adding the slide above
    // does not select it.
    presenter->selectedSlide = true;
    expectRules("a hidden slide", {{"presenterStartPresentation:", false},
                                   {"presenterPrintSlides:", true},
                                   {"presenterStartPresentationFromSelectedSlide:", true}});
    const Answer checked = ask("presenterChooseWindowedViewSize:", 2);
    EXPECT_TRUE(checked.enabled && checked.checked);
    EXPECT_FALSE(ask("presenterChooseWindowedViewSize:", 1).checked);

    // A slide show: only the selection commands keep their rules.
    presenter->running = true;
    // Mode 0 is the slide show in these states, 1 the walkthrough and 2 editing. The mode matters
    // to the rules only together with running, which stays true until the end of the test.
    presenter->mode = 0;
    presenter->nextSlide = true;
    // First and last are asked in the negative: not being on the first slide enables
    // presenterFirstSlide:, while lastSlide is still true from the defaults and keeps
    // presenterLastSlide: off. Next and previous follow their own fields, here true and false.
    presenter->firstSlide = false;
    select({a});
    // An expanded A has a child to select, so selectChildren: shows that the selection rules still
    // work while copy: and createChildNode: are blocked by the show.
    a->view()->setIsExpanded(true);
    expectRules("a slide show", {{"createChildNode:", false},
                                 {"copy:", false},
                                 {"selectChildren:", true},
                                 {"presenterStartPresentation:", true, "End Presentation"},
                                 {"presenterNextSlide:", true, "Next Presentation Slide"},
                                 {"presenterPreviousSlide:", false, "Previous Presentation Slide"},
                                 {"presenterFirstSlide:", true, "First Presentation Slide"},
                                 {"presenterLastSlide:", false, "Last Presentation Slide"},
                                 {"presenterShowSlideSelector:", true, "Show Slide Selector"},
                                 {"presenterIntroSlide:", false},
                                 {"presenterPrintSlides:", false},
                                 {"presenterCreateSlideFromSelection:", false},
                                 // No visible slide: the slide-show mode cannot be chosen.
                                 {"presenterSetPresentationMode:", false, nullptr, 0},
                                 {"presenterSetPresentationMode:", true, nullptr, 1}});
    // The start command has turned into the one that ends the show, so the same item now carries
    // another title and a key.
    const Answer end = ask("presenterStartPresentation:");
    EXPECT_EQ(end.key, QKeySequence(Qt::ControlModifier | Qt::Key_Period));
    // Without a tool tip of its own a QAction reports its text instead, so either result means
    // that the starting tip has been taken away.
    EXPECT_TRUE(end.toolTip.isEmpty() || end.toolTip == end.title);
    // The check mark follows the running mode and not the enabled state: tag 0 is checked here
    // although the rule above has just found it disabled.
    EXPECT_TRUE(ask("presenterSetPresentationMode:", 0).checked);
    EXPECT_FALSE(ask("presenterSetPresentationMode:", 1).checked);
    // B has no children, so the selection rule for selectChildren: gives false where it gave true
    // for A.
    select({b});
    // nextSlide is still true, so it is the open selector alone that now switches
    // presenterNextSlide: off. The selector's own item stays on and changes to its hiding title.
    presenter->selectorShown = true;
    expectRules("a slide show with its selector", {{"selectChildren:", false},
                                                   {"presenterNextSlide:", false},
                                                   {"presenterShowSlideSelector:", true, "Hide Slide Selector"}});

    presenter->mode = 1;
    // In a walkthrough the first and last commands step between maps, so they follow previousMap
    // and nextMap: the first is true now, the second still false. The selector left open above no
    // longer holds back the next command, since nextSlide is true and presenterNextSlide: is
    // expected on.
    presenter->previousMap = true;
    expectRules("a walkthrough", {{"presenterNextSlide:", true, "Next Walkthrough Topic"},
                                  {"presenterFirstSlide:", true, "Previous Map"},
                                  {"presenterLastSlide:", false, "Next Map"},
                                  {"presenterShowSlideSelector:", false},
                                  {"createSiblingNode:", false}});

    // The presentation is still running and nextSlide is still true, yet stepping is off and the
    // editing commands are back. This shows that the mode decides before the fake's other answers
    // are looked at.
    presenter->mode = 2;
    expectRules("editing a presentation", {{"createChildNode:", true},
                                           {"copy:", true},
                                           {"presenterCreateSlideFromSelection:", true},
                                           {"presenterNextSlide:", false},
                                           {"presenterFirstSlide:", false}});

    // Ended: the start item gets its title back, without a key.
    presenter->running = false;
    // Validation writes on the live menu item, so the title and key of the show would stay there
    // unless it also writes the idle ones back.
    const Answer again = ask("presenterStartPresentation:");
    EXPECT_EQ(again.title, "Start Presentation");
    EXPECT_TRUE(again.key.isEmpty());
}

// While a menu is open, Alt shows the Option alternates in place of their
// items, titled by validation.
TEST_F(CommandValidation, AltShowsTheAlternatesOfAnOpenMenu)
{
    // The fake is idle by default, which settles the title that validation gives the alternate.
    openWindow(true);
    QMenu *view = app.mainMenu().menuTitled("View");
    ASSERT_TRUE(view);
    QAction *start = nullptr;
    QAction *alternate = nullptr;
    // An alternate stands directly behind the item it replaces, so neighbours are compared in
    // pairs. Stopping at i + 1 < size keeps the second index in range and finds no pair in a menu
    // of one item or none.
    const QList<QAction *> items = view->actions();
    for (int i = 0; i + 1 < items.size(); ++i) {
        if (VLCommandRouter::selectorOfAction(items.at(i)) == "presenterStartPresentation:"
            && items.at(i + 1)->property("alternate").toBool()) {
            start = items.at(i);
            alternate = items.at(i + 1);
        }
    }
    ASSERT_TRUE(start && alternate);
    // The menu has to be open before the key is pressed, as opening gives the items their titles
    // and the swap belongs to an open menu.
    view->popup(QPoint(10, 10));
    vltest::settleWindow();
    EXPECT_TRUE(start->isVisible());
    EXPECT_FALSE(alternate->isVisible());
    // The key goes straight to the menu and is pressed without being released, so Alt counts as
    // held for the next three checks. The swap is expected at once, with no events run in between.
    QTest::keyPress(view, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_FALSE(start->isVisible());
    EXPECT_TRUE(alternate->isVisible());
    EXPECT_EQ(alternate->text(), "Start Presentation in Window");
    QTest::keyRelease(view, Qt::Key_Alt);
    EXPECT_TRUE(start->isVisible());
    EXPECT_FALSE(alternate->isVisible());
    view->hide();
    vltest::settleWindow();
    // Closing the menu must leave the plain item showing, or the command would be missing the next
    // time the menu opens.
    EXPECT_TRUE(start->isVisible());
}
