// Editing titles and notes in the document window as a user does: keys go
// to the canvas and then to the focused editor, with the application's
// event filters installed and the layout on its background thread.

#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The window of the holiday map, shown and active, the map laid out.
struct TitleEditingEndToEnd : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    VLDocumentArchitecture &architecture = app.documentArchitecture();
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLCanvasViewController *canvasController = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLDMap *map = nullptr;
    std::shared_ptr<VLDTopicNode> root;

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Waits until `done` holds, letting the event loop run (layout passes
    // land from their thread, animations step).
    template <class F>
    static bool settleUntil(F done, int milliseconds = 3000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > milliseconds)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    void SetUp() override
    {
        architecture.closeAllDocuments();
        settle();
        document = architecture.openDocumentAtPath(QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/holiday.vl5"));
        ASSERT_TRUE(document);
        window = dynamic_cast<VLMainWindowController *>(document->mainWindowController());
        ASSERT_TRUE(window && window->window());
        window->window()->resize(1200, 800);
        window->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        app.commandRouter().setKeyWindowOverride(window->window());
        canvasController = window->selectedMapViewController();
        ASSERT_TRUE(canvasController);
        canvas = canvasController->mapView();
        ASSERT_TRUE(canvas && canvas->isVisible());
        map = document->vellumarDocument()->selectedMap();
        root = map->rootTopicNode();
        ASSERT_GE(root->children().size(), 2);
        QTest::qWait(600); // the topics' first animations play to their end
    }

    void TearDown() override
    {
        app.commandRouter().setKeyWindowOverride(nullptr);
        architecture.closeAllDocuments();
        settle();
    }

    void selectAlone(VLDTopicNode *node)
    {
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(node);
        settle();
    }

    // The first key typed onto the selected topic opens its title editor,
    // which then has the keyboard.
    VLTextVisualEditorView *startTypingOnCanvas(const QString &firstKey)
    {
        canvas->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(canvas, firstKey);
        settle();
        VLSTextEditorOverlay *overlay = canvas->textEditorOverlay();
        return overlay ? overlay->editingView() : nullptr;
    }

    QString rowText(VLDTopicNode *node)
    {
        const QModelIndex row = window->outlineViewController()->indexForNode(node, true);
        return row.isValid() ? row.data().toString() : QStringLiteral("<no row>");
    }
};

} // namespace

// A title typed key by key: the outline follows each committed key, Tab
// ends editing and goes on to the next topic without leaving a tab in the
// title, one Undo brings the old title back, and the log stays quiet.
TEST_F(TitleEditingEndToEnd, ATitleTypedKeyByKeyIsOneUndoStepAndTheOutlineFollowsIt)
{
    VLDTopicNode *node = root->children().at(0).get();
    const QString oldTitle = node->topic()->plainTextTitle();
    ASSERT_FALSE(oldTitle.isEmpty());
    ASSERT_EQ(rowText(node), oldTitle);
    selectAlone(node);
    VLUndoManager *undo = document->undoManager();
    const int stepsBefore = undo->undoCount();

    auto warnings = std::make_shared<VLMemoryAppender>();
    warnings->setThreshold(VLLogLevel::Warn);
    VLLogger::addAppender(warnings);

    VLTextVisualEditorView *editor = startTypingOnCanvas(QStringLiteral("B"));
    ASSERT_TRUE(editor);
    // The canvas keeps the keyboard and hands the keys on to the editor.
    ASSERT_EQ(QApplication::focusWidget(), canvas) << QApplication::focusWidget()->metaObject()->className();
    for (const QChar key : QStringLiteral("each day")) {
        QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
        settle(); // each key a pass of its own, as typed
    }
    // Each key is in the topic, and the outline shows it, while editing goes on.
    ASSERT_TRUE(settleUntil([&] { return node->topic()->plainTextTitle() == "Beach day"; }));
    EXPECT_EQ(rowText(node), "Beach day");
    EXPECT_EQ(canvasController->editingVisual() != nullptr, true);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(settleUntil([&] { return canvasController->editingVisual() == nullptr; }));
    EXPECT_EQ(node->topic()->plainTextTitle(), "Beach day");
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>({node->findNextTextCapableTopicNode().get()}));
    EXPECT_EQ(undo->undoCount(), stepsBefore + 1);
    EXPECT_EQ(undo->undoActionName(), "Edit Topic Title");

    ASSERT_TRUE(app.commandRouter().sendAction("undoChanges:"));
    settle();
    EXPECT_EQ(node->topic()->plainTextTitle(), oldTitle);
    EXPECT_EQ(rowText(node), oldTitle);
    ASSERT_TRUE(app.commandRouter().sendAction("redoChanges:"));
    settle();
    EXPECT_EQ(node->topic()->plainTextTitle(), "Beach day");

    QTest::qWait(300); // layout passes and animations of the edit land
    VLLogger::removeAppender(warnings);
    EXPECT_EQ(warnings->messages(), QStringList());
}

// Keys the title editor takes for itself are not the menus' shortcuts
// while it is open: Ctrl+A typed on the canvas selects the title's text,
// not every topic, and editing goes on.
TEST_F(TitleEditingEndToEnd, TheEditorsOwnKeysAreNotTheMenusShortcuts)
{
    VLDTopicNode *node = root->children().at(0).get();
    selectAlone(node);
    VLTextVisualEditorView *editor = startTypingOnCanvas(QStringLiteral("S"));
    ASSERT_TRUE(editor);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("un"));
    settle();
    ASSERT_EQ(node->topic()->plainTextTitle(), "Sun");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    settle();
    ASSERT_EQ(canvas->textEditorOverlay() ? canvas->textEditorOverlay()->editingView() : nullptr, editor);
    EXPECT_EQ(editor->textCursor().selectedText(), "Sun");
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>({node}));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Moon"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(node->topic()->plainTextTitle(), "Moon");
}

// Undo while the editor is still open takes back what was typed so far and
// keeps the editor; what is typed next is a step of its own.
TEST_F(TitleEditingEndToEnd, UndoWhileEditingTakesBackTheTypingSoFar)
{
    VLDTopicNode *node = root->children().at(1).get();
    const QString oldTitle = node->topic()->plainTextTitle();
    selectAlone(node);
    VLTextVisualEditorView *editor = startTypingOnCanvas(QStringLiteral("X"));
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("yz"));
    settle();
    ASSERT_EQ(node->topic()->plainTextTitle(), "Xyz");
    ASSERT_TRUE(app.commandRouter().sendAction("undoChanges:"));
    settle();
    EXPECT_EQ(node->topic()->plainTextTitle(), oldTitle);
    ASSERT_EQ(canvas->textEditorOverlay() ? canvas->textEditorOverlay()->editingView() : nullptr, editor);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral("!"));
    settle();
    EXPECT_EQ(node->topic()->plainTextTitle(), oldTitle + "!");
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    ASSERT_TRUE(app.commandRouter().sendAction("undoChanges:"));
    settle();
    EXPECT_EQ(node->topic()->plainTextTitle(), oldTitle);
}

// The document closed while a title is being typed: the window leaves the
// screen with the editor still open, and the map, its canvas and the editor
// all go without a warning or an error.
TEST_F(TitleEditingEndToEnd, ClosingWhileATitleIsTypedTakesEverythingAway)
{
    VLDTopicNode *node = root->children().at(1).get();
    selectAlone(node);
    VLTextVisualEditorView *editor = startTypingOnCanvas(QStringLiteral("X"));
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("yz"));
    settle();
    const QPointer<QMainWindow> closed(window->window());
    const QPointer<VLSCanvasView> closedCanvas(canvas);
    const std::weak_ptr<VLObject> model = document->vellumarDocument()->weak_from_this();
    auto log = std::make_shared<VLMemoryAppender>();
    log->setThreshold(VLLogLevel::Warn);
    VLLogger::addAppender(log);
    app.commandRouter().setKeyWindowOverride(nullptr);
    architecture.closeAllDocuments();
    document.reset();
    root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    VLLogger::removeAppender(log);
    EXPECT_TRUE(closed.isNull() || !closed->isVisible());
    EXPECT_TRUE(closedCanvas.isNull() || !closedCanvas->mapVisualController());
    EXPECT_TRUE(model.expired());
    EXPECT_TRUE(log->messages().isEmpty()) << log->messages().join(QLatin1Char('\n')).toStdString();
}

// Shift-Tab goes back to the topic before; Ctrl-Tab is no key of the title.
// Neither leaves a tab in the title.
TEST_F(TitleEditingEndToEnd, ShiftTabGoesBackAndNoTabReachesTheTitle)
{
    VLDTopicNode *node = root->children().at(1).get();
    selectAlone(node);
    VLTextVisualEditorView *editor = startTypingOnCanvas(QStringLiteral("Q"));
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    settle();
    EXPECT_EQ(node->topic()->plainTextTitle(), "Q");
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(settleUntil([&] { return canvasController->editingVisual() == nullptr; }));
    EXPECT_EQ(node->topic()->plainTextTitle(), "Q");
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>({node->findPreviousTextCapableTopicNode().get()}));
}

// Topics copied in the program and pasted while a title editor has the
// keyboard go into the map below the edited topic, not into its title.
TEST_F(TitleEditingEndToEnd, PastingCopiedTopicsInATitleEditorPastesTheTopics)
{
    VLDTopicNode *source = root->children().at(0).get();
    VLDTopicNode *target = root->children().at(1).get();
    const QString sourceTitle = source->topic()->plainTextTitle();
    const int children = int(target->children().size());
    // Copied while selected, so that its copy is selected after the paste.
    selectAlone(source);
    ASSERT_TRUE(VLMainWindowController::copyTopicsToClipboard({source}));
    selectAlone(target);
    VLTextVisualEditorView *editor = startTypingOnCanvas(QStringLiteral("Z"));
    ASSERT_TRUE(editor);
    ASSERT_EQ(target->topic()->plainTextTitle(), "Z");
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(settleUntil([&] { return int(target->children().size()) == children + 1; }));
    EXPECT_EQ(target->topic()->plainTextTitle(), "Z");
    EXPECT_EQ(target->children().last()->topic()->plainTextTitle(), sourceTitle);
    EXPECT_EQ(canvasController->editingVisual(), nullptr);
    EXPECT_EQ(document->undoManager()->undoActionName(), "Paste");
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>({target->children().last().get()}));
}

// Following a link to a topic hidden in a folded branch unfolds it, lays the
// map out and scrolls the canvas to the topic.
TEST_F(TitleEditingEndToEnd, FollowingATopicLinkLaysOutAndScrollsToTheTarget)
{
    VLDTopicNode *from = root->children().at(0).get();
    VLDTopicNode *branch = nullptr;
    for (const auto &child : root->children()) {
        if (child.get() != from && !child->children().isEmpty())
            branch = child.get();
    }
    ASSERT_TRUE(branch);
    VLDTopicNode *target = branch->children().first().get();
    branch->view()->setIsExpanded(false);
    ASSERT_TRUE(settleUntil([&] { return target->isHidden(); }));
    // No waiting for the folding to end: unfolding while its animations run
    // once read the folded branch's deleted expander.
    // The canvas looks somewhere else.
    canvas->centerOn(canvas->sceneRect().topLeft());
    settle();

    selectAlone(from);
    VLNotesEditorView *notes = window->notesView();
    ASSERT_TRUE(notes && notes->textStorage());
    const QString link = QStringLiteral("vellumar://topic/") + target->topic()->vlObjectId();
    notes->textStorage()->replaceCharacters({0, 0}, QStringLiteral("see there"));
    notes->textStorage()->addAttribute(VLTextAttribute::Link, QUrl(link), {0, 9});
    settle();
    ASSERT_EQ(notes->linkAtIndex(2), QUrl(link));
    notes->openHyperlinkInTextAtLocation(2);
    settle();

    EXPECT_FALSE(target->isHidden());
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>({target}));
    const QRectF bounds = canvas->mapVisualController()->boundsForTopicNode(target);
    ASSERT_FALSE(bounds.isEmpty());
    const QRect shown = canvas->mapFromScene(bounds).boundingRect();
    EXPECT_TRUE(canvas->viewport()->rect().contains(shown)) << shown.x() << "," << shown.y();
}

// The spell-check pass finds nothing in a title and goes on in the same
// topic's notes, in the window's notes pane; finding nothing there either,
// it selects the next topic and hands on to the canvas.
TEST_F(TitleEditingEndToEnd, TheSpellingPassGoesFromTheTitleToTheNotesAndOnToTheNextTopic)
{
    VLDTopicNode *node = root->children().at(0).get();
    node->topic()->setPlainTextTitle(QStringLiteral("Beach"));
    selectAlone(node);
    VLNotesEditorView *notes = window->notesView();
    ASSERT_TRUE(notes && notes->textStorage());
    notes->textStorage()->replaceCharacters({0, notes->textStorage()->length()}, QStringLiteral("a wrng word"));
    settle();

    int canvasChecks = 0;
    const VLTextEditorWindowHooks installed = VLNotesEditorView::windowHooks();
    VLTextEditorWindowHooks counting = installed;
    counting.canvasCheckSpelling = [&canvasChecks] { ++canvasChecks; };
    VLNotesEditorView::setWindowHooks(counting);

    ASSERT_TRUE(canvas->beginEditingVisual(canvasController->visualForTopicNode(node)));
    settle();
    VLTextVisualEditorView *title = canvas->textEditorOverlay()->editingView();
    ASSERT_TRUE(title);
    title->setSelectedRange({0, 0});
    title->checkSpelling();
    settle();
    EXPECT_EQ(canvasController->editingVisual(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), notes);
    EXPECT_EQ(notes->spellingPanelReport().text, "wrng");
    EXPECT_EQ(notes->selectedRange(), (VLRange{2, 4}));

    notes->ignoreSpelling(QStringLiteral("wrng"));
    notes->checkSpelling();
    settle();
    VLNotesEditorView::setWindowHooks(installed);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>({node->findNextTextCapableTopicNode().get()}));
    EXPECT_EQ(canvasChecks, 1);
}
