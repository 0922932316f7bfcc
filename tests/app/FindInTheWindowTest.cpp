// Find and replace, worked as a user works it: the find panel's fields,
// buttons and results list, and the document window's Find Next and Find
// Previous keys, with the application's event filters installed and the
// layout on its background thread.
#include "WindowTestSupport.h"

#include "app/VLFindAndReplaceController.h"
#include "app/VLFindResultsModel.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLException.h"
#include "platform/VLFindPasteboard.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextVisualEditorView.h"
#include "window/VLFindIndicator.h"
#include "window/VLFindResult.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <functional>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

struct FindInTheWindow : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLDMap *map = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLFindAndReplaceController *panel = VLFindAndReplaceController::sharedFindAndReplaceController();

    void SetUp() override
    {
        for (const char *key : {"findInWhat", "findInTopicText", "findInNotes", "findInScreenwriterScript",
                                "findIgnoreCase", "findPortionOfString"})
            VLUserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(key));
        alerts()->clear();
        document = vltest::newDocumentAsKeyWindow();
        ASSERT_TRUE(document);
        window = vltest::windowControllerOf(document.get());
        window->window()->resize(1200, 800);
        window->window()->show();
        window->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        map = document->vellumarDocument()->selectedMap();
        canvas = window->selectedMapViewController()->mapView();
        ASSERT_TRUE(map && canvas);
    }

    void TearDown() override
    {
        if (panel->findPanel()->isVisible())
            panel->findPanel()->close();
        app.commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
        VLFindPasteboard::setFindString(QString());
    }

    static VLScriptedAlertPresenter *alerts()
    {
        return dynamic_cast<VLScriptedAlertPresenter *>(VLAlertPresenter::sharedPresenter().get());
    }

    NodePtr root() const { return map->rootTopicNode(); }

    NodePtr topic(const NodePtr &parent, const QString &title, const QString &notes = QString())
    {
        NodePtr node = parent->createChildOfType(VLDTopicNode::TopicType, title);
        if (!notes.isEmpty())
            node->topic()->setPlainTextTopicNotes(notes);
        return node;
    }

    // The layout lands and every topic has its visual.
    void settle() { vltest::settleCanvas(canvas, root()); }

    // Types the string into the panel's find field and clicks Find.
    void findInPanel(const QString &needle)
    {
        app.commandRouter().sendAction(QStringLiteral("searchAndReplace:"));
        QWidget *shown = panel->findPanel();
        ASSERT_TRUE(shown->isVisible());
        panel->findTextField()->selectAll();
        QTest::keyClicks(panel->findTextField(), needle);
        QTest::mouseClick(panel->buttonForAction(QStringLiteral("find:")), Qt::LeftButton);
        vltest::settleWindow();
    }

    // A click on the row as the user gives it.
    void clickRow(const QModelIndex &index)
    {
        QTreeView *view = panel->resultsOutlineView();
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        vltest::settleWindow();
    }

    // The topic whose title is edited on the canvas and the editor's selection.
    std::pair<VLDTopicNode *, VLRange> titleEditing() const
    {
        VLSTextEditorOverlay *overlay = canvas->textEditorOverlay();
        if (!overlay || !overlay->editingView() || !overlay->visual())
            return {nullptr, {}};
        return {overlay->visual()->topicNode(), overlay->editingView()->selectedRange()};
    }

    void key(Qt::Key code, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(window->window()->windowHandle(), code, modifiers);
        vltest::settleWindow();
    }
};

// The panel finds in the selected map, lists the results by document and
// map, and a click on a result opens the topic's title editor with the
// match selected and marked.
TEST_F(FindInTheWindow, ClickingAResultOpensTheTitleEditorWithTheMatchSelected)
{
    const NodePtr concat = topic(root(), "Cat concat");
    const NodePtr dog = topic(root(), "dog", "the cat\nsleeps");
    settle();

    findInPanel("cat");
    EXPECT_EQ(panel->statusField()->text(), "3 matches");
    ASSERT_EQ(panel->matchingResults().size(), 3);
    EXPECT_EQ(panel->lastSearchTerm(), "cat");
    VLFindResultsModel *model = panel->resultsModel();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex documentRow = model->index(0, 0);
    ASSERT_EQ(model->rowCount(documentRow), 1);
    const QModelIndex mapRow = model->index(0, 0, documentRow);
    EXPECT_EQ(mapRow.data().toString(), map->effectiveMapName());
    ASSERT_EQ(model->rowCount(mapRow), 3);
    EXPECT_TRUE(panel->resultsOutlineView()->isExpanded(mapRow));
    // The notes match shows its newline as a space, with the notes icon.
    const QModelIndex notesRow = model->index(2, VLFindResultsModel::TextColumn, mapRow);
    EXPECT_EQ(notesRow.data().toString(), "the cat sleeps");
    EXPECT_EQ(model->objectValueForColumn("TopicTypeIcon", notesRow), "Note16");
    EXPECT_EQ(model->resultAt(notesRow)->haystackString(), "the cat\nsleeps");

    clickRow(model->index(1, VLFindResultsModel::TextColumn, mapRow));
    EXPECT_EQ(panel->statusField()->text(), "Selected 1 out of 3 matches");
    const auto [edited, selection] = titleEditing();
    EXPECT_EQ(edited, concat.get());
    EXPECT_EQ(selection, (VLRange{7, 3}));
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{concat.get()});
    EXPECT_TRUE(VLFindIndicator::indicatorOf(canvas->textEditorOverlay()->editingView()));

    // The notes result shows in the notes pane.
    clickRow(notesRow);
    EXPECT_EQ(window->notesView()->topicNode(), dog);
    EXPECT_EQ(window->notesView()->selectedRange(), (VLRange{4, 3}));
    EXPECT_TRUE(window->notesView()->hasFocus());

    // The document row selects all its topics without an editor.
    clickRow(documentRow);
    EXPECT_EQ(panel->statusField()->text(), "Selected 3 out of 3 matches");
    EXPECT_EQ(map->selectedTopicNodes().size(), 2);
}

// Replace asks first (the filled text is never read as a format), replaces
// later matches first, goes through the model with its undo, skips a
// result whose text changed and says how many it replaced.
TEST_F(FindInTheWindow, ReplaceAsksThenReplacesEveryValidMatchAndCountsThem)
{
    const NodePtr twice = topic(root(), "cat and cat");
    settle();
    findInPanel("cat");
    ASSERT_EQ(panel->matchingResults().size(), 2);
    QTest::keyClicks(panel->replaceTextField(), "%@ dog");
    QTest::mouseClick(panel->buttonForAction(QStringLiteral("replace:")), Qt::LeftButton);
    vltest::settleWindow();
    ASSERT_EQ(alerts()->shownAlerts().size(), 1);
    EXPECT_EQ(alerts()->shownAlerts().first().informativeText,
              "Do you really want to replace 2 occurrences (out of 2) of \"cat\" with \"%@ dog\"?");
    EXPECT_EQ(panel->statusField()->text(), "2 replacements completed.");
    EXPECT_EQ(twice->topic()->plainTextTitle(), "%@ dog and %@ dog");
    document->undoManager()->undo();
    vltest::settleWindow();
    EXPECT_EQ(twice->topic()->plainTextTitle(), "cat and cat");

    // A title edited since the search keeps its text; the other is replaced.
    const NodePtr other = topic(root(), "one cat");
    settle();
    panel->replaceTextField()->clear();
    QTest::keyClicks(panel->replaceTextField(), "dog");
    findInPanel("cat");
    ASSERT_EQ(panel->matchingResults().size(), 3);
    twice->topic()->setPlainTextTitle("cow and cat");
    alerts()->enqueueAnswerWithTitle("Cancel");
    QTest::mouseClick(panel->buttonForAction(QStringLiteral("replace:")), Qt::LeftButton);
    EXPECT_EQ(other->topic()->plainTextTitle(), "one cat") << "Cancel replaces nothing";
    QTest::mouseClick(panel->buttonForAction(QStringLiteral("replace:")), Qt::LeftButton);
    vltest::settleWindow();
    EXPECT_EQ(panel->statusField()->text(), "2 of 3 requested replacements completed.");
    EXPECT_EQ(twice->topic()->plainTextTitle(), "cow and dog");
    EXPECT_EQ(other->topic()->plainTextTitle(), "one dog");

    // A title open in its editor is replaced in the editor, which writes it back.
    findInPanel("dog");
    ASSERT_EQ(panel->matchingResults().size(), 2);
    clickRow(panel->resultsModel()->indexOfResult(panel->matchingResults().last().get()));
    ASSERT_EQ(titleEditing().first, other.get());
    panel->replaceTextField()->setText("cat");
    QTest::mouseClick(panel->buttonForAction(QStringLiteral("replace:")), Qt::LeftButton);
    vltest::settleWindow();
    EXPECT_EQ(panel->statusField()->text(), "1 replacements completed.") << "only the selected row";
    EXPECT_EQ(canvas->textEditorOverlay()->editingView()->toPlainText(), "one cat");
    EXPECT_EQ(other->topic()->plainTextTitle(), "one cat");
    EXPECT_EQ(twice->topic()->plainTextTitle(), "cow and dog");
}

// Stored results never reach a removed topic or a closed document: they
// are skipped, and closing any document window empties the list.
TEST_F(FindInTheWindow, ResultsOfRemovedTopicsAndClosedDocumentsAreNeverUsed)
{
    const NodePtr gone = topic(root(), "cat one");
    topic(root(), "cat two");
    settle();
    findInPanel("cat");
    ASSERT_EQ(panel->matchingResults().size(), 2);
    const VLFindResult::Ptr first = panel->matchingResults().first();
    EXPECT_TRUE(first->topicNodeExists());
    root()->removeChild(gone);
    vltest::settleWindow();
    EXPECT_FALSE(first->topicNodeExists());
    clickRow(panel->resultsModel()->indexOfResult(first.get()));
    EXPECT_FALSE(titleEditing().first) << "a removed topic is not shown";

    const VLFindResult::Ptr second = panel->matchingResults().last();
    vltest::closeAllDocuments();
    EXPECT_TRUE(panel->matchingResults().isEmpty());
    EXPECT_EQ(panel->statusField()->text(), "");
    EXPECT_FALSE(second->topicNodeExists());
    EXPECT_EQ(panel->resultsModel()->rowCount(), 0);
}

// An empty find string finds nothing; closing the panel empties it.
TEST_F(FindInTheWindow, EmptyFindGivesNoMatchesAndClosingThePanelEmptiesIt)
{
    topic(root(), "cat");
    settle();
    findInPanel("");
    EXPECT_EQ(panel->statusField()->text(), "0 matches");
    EXPECT_TRUE(panel->lastSearchTerm().isEmpty());
    EXPECT_FALSE(window->findInDirection(true)) << "an empty find string only beeps";

    findInPanel("cat");
    ASSERT_EQ(panel->matchingResults().size(), 1);
    QTest::keyClicks(panel->replaceTextField(), "dog");
    panel->findPanel()->close();
    EXPECT_TRUE(panel->findTextField()->text().isEmpty());
    EXPECT_TRUE(panel->replaceTextField()->text().isEmpty());
    EXPECT_TRUE(panel->matchingResults().isEmpty());
    EXPECT_TRUE(panel->lastSearchTerm().isEmpty());
}

// Ctrl+G walks from the selected topic to the next match, through titles
// and notes in pre-order, and wraps round the map; Ctrl+Shift+G walks back.
TEST_F(FindInTheWindow, FindNextKeysWalkTheMapAndWrap)
{
    const NodePtr a = topic(root(), "a cat");
    const NodePtr b = topic(root(), "no match", "notes cat");
    const NodePtr c = topic(root(), "cat cat");
    settle();
    VLFindPasteboard::setFindString("cat");
    canvas->selectExclusively(root().get());
    canvas->setFocus();
    vltest::settleWindow();

    struct Step
    {
        Qt::KeyboardModifiers modifiers;
        VLDTopicNode *node;
        int component;
        VLRange range;
    };
    const Step steps[] = {
        {Qt::ControlModifier, a.get(), 0, {2, 3}},
        {Qt::ControlModifier, b.get(), 1, {6, 3}},
        {Qt::ControlModifier, c.get(), 0, {0, 3}},
        {Qt::ControlModifier, c.get(), 0, {4, 3}},
        {Qt::ControlModifier, a.get(), 0, {2, 3}}, // round the map
        {Qt::ControlModifier | Qt::ShiftModifier, c.get(), 0, {4, 3}},
        {Qt::ControlModifier | Qt::ShiftModifier, c.get(), 0, {0, 3}},
        {Qt::ControlModifier | Qt::ShiftModifier, b.get(), 1, {6, 3}},
        // From the start of the notes back to the title's last match: none
        // in B's title, so on to A.
        {Qt::ControlModifier | Qt::ShiftModifier, a.get(), 0, {2, 3}},
    };
    int index = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(index++);
        key(Qt::Key_G, step.modifiers);
        if (step.component == 0) {
            const auto [edited, selection] = titleEditing();
            EXPECT_EQ(edited, step.node);
            EXPECT_EQ(selection, step.range);
        } else {
            EXPECT_FALSE(titleEditing().first);
            EXPECT_EQ(window->notesView()->topicNode().get(), step.node);
            EXPECT_EQ(window->notesView()->selectedRange(), step.range);
        }
        EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{step.node});
    }

    // The panel's Next button searches for its own field's string.
    findInPanel("notes");
    QTest::mouseClick(panel->buttonForAction(QStringLiteral("findNext:")), Qt::LeftButton);
    vltest::settleWindow();
    EXPECT_EQ(VLFindPasteboard::findString(), "notes");
    EXPECT_EQ(window->notesView()->topicNode(), b);
    EXPECT_EQ(window->notesView()->selectedRange(), (VLRange{0, 5}));
}

// Where the user is decides where the walk begins: the outline's row, the
// caret in the title editor or in the notes; a match that starts at the
// selection's end is next, one that ends at its start is previous.
TEST_F(FindInTheWindow, TheWalkBeginsWhereTheUserIs)
{
    const NodePtr a = topic(root(), "cat a", "cat in notes");
    const NodePtr b = topic(root(), "b cat");
    settle();
    VLFindPasteboard::setFindString("cat");
    auto editTitle = [&](VLDTopicNode *node, VLRange selection) {
        canvas->selectExclusively(node);
        canvas->setFocus();
        canvas->beginEditingVisual(window->selectedMapViewController()->visualForTopicNode(node));
        canvas->textEditorOverlay()->editingView()->setSelectedRange(selection);
    };
    struct Case
    {
        const char *where;
        std::function<void()> place;
        Qt::KeyboardModifiers modifiers;
        VLDTopicNode *node;
        int component;
        VLRange range;
    };
    const Case cases[] = {
        {"outline row",
         [&] {
             window->outlineViewController()->selectTopicNodes({a.get()});
             window->outlineViewController()->outlineView()->setFocus(Qt::OtherFocusReason);
         },
         Qt::ControlModifier,
         b.get(),
         0,
         {2, 3}},
        {"title caret after the title's matches",
         [&] {
             editTitle(a.get(), {5, 0});
         },
         Qt::ControlModifier,
         a.get(),
         1,
         {0, 3}},
        {"notes caret at the start",
         [&] {
             canvas->selectExclusively(a.get());
             window->showAndMakeNotesFirstResponder();
             window->notesView()->setSelectedRange({0, 0});
         },
         Qt::ControlModifier | Qt::ShiftModifier,
         a.get(),
         0,
         {0, 3}},
        {"match at the selection's end",
         [&] {
             editTitle(b.get(), {0, 2});
         },
         Qt::ControlModifier,
         b.get(),
         0,
         {2, 3}},
        {"match ending at the caret",
         [&] {
             editTitle(b.get(), {5, 0});
         },
         Qt::ControlModifier | Qt::ShiftModifier,
         b.get(),
         0,
         {2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        c.place();
        vltest::settleWindow();
        key(Qt::Key_G, c.modifiers);
        if (c.component == 0) {
            EXPECT_EQ(titleEditing().first, c.node);
            EXPECT_EQ(titleEditing().second, c.range);
        } else {
            EXPECT_EQ(window->notesView()->topicNode().get(), c.node);
            EXPECT_EQ(window->notesView()->selectedRange(), c.range);
        }
        canvas->removeOverlayWindows();
    }
}

// The panel takes the shared find string when it becomes active and gives
// its field back when it goes to the background.
TEST_F(FindInTheWindow, ThePanelExchangesTheFindStringWithTheWindows)
{
    VLFindPasteboard::setFindString("horse");
    app.commandRouter().sendAction(QStringLiteral("searchAndReplace:"));
    QWidget *shown = panel->findPanel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
    EXPECT_EQ(panel->findTextField()->text(), "horse");
    EXPECT_EQ(panel->findTextField()->selectedText(), "horse");
    QTest::keyClicks(panel->findTextField(), "cow");
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    EXPECT_EQ(VLFindPasteboard::findString(), "cow");
}

// A match inside a collapsed branch opens the branch; a map without the
// string only beeps and keeps the selection.
TEST_F(FindInTheWindow, FindNextOpensACollapsedBranchAndBeepsWithoutAMatch)
{
    const NodePtr parent = topic(root(), "parent");
    const NodePtr hidden = topic(parent, "the cat");
    settle();
    parent->view()->setIsExpanded(false);
    vltest::settleWindow();
    QTest::qWait(50);
    ASSERT_TRUE(hidden->isHidden());
    VLFindPasteboard::setFindString("cat");
    canvas->selectExclusively(root().get());
    canvas->setFocus();
    key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_FALSE(hidden->isHidden());
    EXPECT_EQ(titleEditing().first, hidden.get());
    EXPECT_EQ(titleEditing().second, (VLRange{4, 3}));

    VLFindPasteboard::setFindString("zebra");
    canvas->selectExclusively(parent.get());
    canvas->setFocus();
    EXPECT_FALSE(window->findInDirection(true));
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{parent.get()});
}

// Use Selection for Find hands the editor's selected text to the panel.
TEST_F(FindInTheWindow, UseSelectionForFindFillsTheFindString)
{
    const NodePtr a = topic(root(), "wild horses");
    settle();
    canvas->selectExclusively(a.get());
    canvas->beginEditingVisual(window->selectedMapViewController()->visualForTopicNode(a.get()));
    VLTextVisualEditorView *editor = canvas->textEditorOverlay()->editingView();
    ASSERT_TRUE(editor);
    editor->setSelectedRange({5, 6});
    panel->findPanel();
    key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(VLFindPasteboard::findString(), "horses");
    EXPECT_EQ(panel->findTextField()->text(), "horses");
}

// The results list's text keeps the match in sight when shortened.
TEST(FindResultText, ShortensBeforeTheMatchKeepingItVisible)
{
    const auto measure = [](const QString &part) { return double(part.size()); };
    struct Case
    {
        QString text;
        VLRange match;
        double width;
        QString shown;
        VLRange shownMatch;
    };
    const Case cases[] = {
        {"short cat", {6, 3}, 100, "short cat", {6, 3}},
        // 50 wide leaves 10 after the margin: the match takes 3 and the text
        // after it 1, so the run before it may take 6, of which the last 4
        // characters stay after the ellipsis.
        {"a long way before the cat.", {22, 3}, 50, QString(QChar(0x2026)) + "the cat.", {5, 3}},
        // No room beside the match: only an ellipsis before it.
        {"before cat after", {7, 3}, 42, QString(QChar(0x2026)) + "cat after", {1, 3}},
        {"cat at the start and a long tail", {0, 3}, 42, "cat at the start and a long tail", {0, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        VLRange shownMatch;
        EXPECT_EQ(VLFindResultTextDelegate::shortenedText(c.text, c.match, c.width, measure, &shownMatch), c.shown);
        EXPECT_EQ(shownMatch, c.shownMatch);
        EXPECT_EQ(c.shown.mid(shownMatch.location, shownMatch.length), c.text.mid(c.match.location, c.match.length));
    }
}

TEST(FindResultText, AnUnknownColumnIsAProgrammingError)
{
    VLFindResultsModel model;
    try {
        model.objectValueForColumn("Bogus", {});
        FAIL() << "no exception";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), "UnknownColumn");
    }
}

} // namespace
