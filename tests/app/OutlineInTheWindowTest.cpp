// The sidebar outline of a document window, worked as a user works it: keys
// and clicks go to the window, which hands them to the outline view, with
// the application's event filters installed and the layout on its
// background thread.
#include "WindowTestSupport.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLSimplifiedTextView.h"
#include "richtext/VLTextEditingSupport.h"
#include "richtext/VLTextStorage.h"
#include "window/VLHeightResizableTextFieldCell.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QInputMethodEvent>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

struct OutlineSlideShow : VLPresentationControlling
{
    bool running = false;
    bool isRunningPresentation() const override { return running; }
    int presentationMode() const override { return 0; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override { running = false; }
};

struct OutlineInTheWindow : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLOutlineViewController *controller = nullptr;
    VLMainOutlineView *outline = nullptr;
    VLDMap *map = nullptr;
    VLSCanvasView *canvas = nullptr;

    void TearDown() override
    {
        VLMainWindowController::setPresentationControllerMaker({});
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLMainOutlineView::ShownColumnsDefaultsKey);
        app.commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }

    void takeWindow()
    {
        ASSERT_TRUE(document);
        window = vltest::windowControllerOf(document.get());
        ASSERT_TRUE(window && window->window());
        window->window()->resize(1200, 800);
        window->window()->show();
        window->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        app.commandRouter().setKeyWindowOverride(window->window());
        controller = window->outlineViewController();
        outline = controller->outlineView();
        map = document->vellumarDocument()->selectedMap();
        canvas = window->selectedMapViewController()->mapView();
        ASSERT_TRUE(outline && map && canvas);
    }

    void openNew()
    {
        document = vltest::newDocumentAsKeyWindow();
        takeWindow();
    }

    void openFile(const QString &name)
    {
        vltest::closeAllDocuments();
        document =
            app.documentArchitecture().openDocumentAtPath(QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/") + name);
        takeWindow();
    }

    NodePtr root() const { return map->rootTopicNode(); }

    // Lets the queued children notices, the layout and the idle-time work
    // land.
    static void settle()
    {
        vltest::settleWindow();
        QTest::qWait(20);
        vltest::settleWindow();
    }

    bool waitForVisual(VLDTopicNode *node)
    {
        return QTest::qWaitFor([&] { return canvas->mapVisualController()->getTopicVisualForTopicNode(node); }, 5000);
    }

    QStringList rowTitles(const QModelIndex &parent = {}) const
    {
        QStringList titles;
        QAbstractItemModel *model = outline->model();
        for (int row = 0; row < model->rowCount(parent); ++row)
            titles << model->index(row, 0, parent).data().toString();
        return titles;
    }

    QModelIndex rowOf(VLDTopicNode *node) const { return controller->indexForNode(node); }

    // A key as the platform hands it to the window: to the focus widget,
    // past the window's shortcuts.
    void key(Qt::Key code, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
    {
        QWindow *top = window->window()->windowHandle();
        QTest::sendKeyEvent(QTest::KeyAction::Press, top, code, text, modifiers);
        QTest::sendKeyEvent(QTest::KeyAction::Release, top, code, text, modifiers);
    }

    void focusOutline()
    {
        outline->setFocus(Qt::OtherFocusReason);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), outline);
    }
};

} // namespace

// The rows: the central topic, then the floating topics; below a node its
// topics, then its callouts; shapes and boundaries never.  A node opens only
// with such children, and the icon columns name each row's kind.
TEST_F(OutlineInTheWindow, RowsShowTopicsThenCalloutsAndTheFloatingTopicsAtTheTop)
{
    openNew();
    const NodePtr parent = root()->createChildOfType(VLDTopicNode::TopicType, "Parent");
    const NodePtr lonely = root()->createChildOfType(VLDTopicNode::TopicType, "Lonely");
    parent->createChildOfType(VLDTopicNode::CalloutType, "Callout 1");
    parent->createChildOfType(VLDTopicNode::TopicType, "Topic 1");
    parent->createChildOfType(VLDTopicNode::CalloutType, "Callout 2");
    parent->createChildOfType(VLDTopicNode::TopicType, "Topic 2");
    parent->createChildOfType(VLDTopicNode::BoundaryType);
    lonely->createChildOfType(VLDTopicNode::ShapeType);
    root()->createChildOfType(VLDTopicNode::FloatingTopicType, "Float A");
    root()->createChildOfType(VLDTopicNode::FloatingTopicType, "Float B");
    settle();

    EXPECT_EQ(rowTitles(), QStringList({root()->topic()->plainTextTitle(), "Float A", "Float B"}));
    const QModelIndex top = outline->model()->index(0, 0);
    EXPECT_EQ(rowTitles(top), QStringList({"Parent", "Lonely"}));
    const QModelIndex parentRow = rowOf(parent.get());
    ASSERT_TRUE(parentRow.isValid());
    EXPECT_EQ(rowTitles(parentRow), QStringList({"Topic 1", "Topic 2", "Callout 1", "Callout 2"}));
    EXPECT_TRUE(outline->model()->hasChildren(parentRow));
    EXPECT_FALSE(outline->model()->hasChildren(rowOf(lonely.get()))) << "a shape is no row";

    struct Case
    {
        QModelIndex row;
        const char *typeTip;
    };
    const QModelIndex floating = outline->model()->index(1, 0);
    const QModelIndex callout = outline->model()->index(2, 0, parentRow);
    for (const Case &c : {Case{parentRow, "Topic"}, Case{floating, "Floating Topic"}, Case{callout, "Callout"}}) {
        EXPECT_EQ(c.row.siblingAtColumn(1).data(Qt::ToolTipRole).toString(), c.typeTip);
        EXPECT_FALSE(c.row.siblingAtColumn(1).data(Qt::DecorationRole).value<QIcon>().isNull());
    }
    EXPECT_EQ(parentRow.siblingAtColumn(2).data(Qt::ToolTipRole).toString(), "No notes on this topic");
    EXPECT_FALSE(parentRow.data(Qt::ToolTipRole).isValid());
}

// The map's selection opens collapsed rows to reach its topics; selecting
// rows selects the same topics on the canvas; Down moves both; the
// outline's expansion stays on the nodes through a reload.
TEST_F(OutlineInTheWindow, SelectionFollowsTheMapAndTheMapFollowsTheOutline)
{
    openNew();
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, "A");
    const NodePtr b = root()->createChildOfType(VLDTopicNode::TopicType, "B");
    const NodePtr deep = a->createChildOfType(VLDTopicNode::TopicType, "Deep");
    const NodePtr shape = b->createChildOfType(VLDTopicNode::ShapeType);
    settle();
    ASSERT_TRUE(waitForVisual(deep.get()));
    // Collapsed, as if just read from a file.
    for (const NodePtr &node : {root(), a})
        node->view()->setExpandedInOutlineView(false);
    controller->reloadData();
    ASSERT_FALSE(outline->isExpanded(outline->model()->index(0, 0)));

    map->replaceTopicNodeSelectionWithTopicNodes({deep.get(), shape.get()});
    settle();
    EXPECT_TRUE(root()->view()->expandedInOutlineView());
    EXPECT_TRUE(a->view()->expandedInOutlineView());
    EXPECT_EQ(controller->selectedTopicNodes(), QList<VLDTopicNode *>{deep.get()}) << "a shape has no row";

    // A row clicked in the outline becomes the map's selection.
    focusOutline();
    const QRect bRow = outline->visualRect(rowOf(b.get()));
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, bRow.center());
    settle();
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{b.get()});

    // Up moves the outline's selection, and the canvas's with it.
    key(Qt::Key_Up);
    settle();
    EXPECT_EQ(controller->selectedTopicNodes(), QList<VLDTopicNode *>{deep.get()});
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{deep.get()});

    // A reload brings back each row's expansion from its node.
    controller->reloadData();
    EXPECT_TRUE(outline->isExpanded(rowOf(a.get())));
    EXPECT_TRUE(deep->view()->expandedInOutlineView()) << "a leaf is recorded open";
}

// Changes of the tree reach the outline once the event loop is idle: a
// node's rows again when its children change, everything when the central
// topic's do.
TEST_F(OutlineInTheWindow, ChildrenChangesReloadTheChangedNodes)
{
    openNew();
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, "A");
    a->createChildOfType(VLDTopicNode::TopicType, "A1");
    settle();
    const QModelIndex aRow = rowOf(a.get());
    ASSERT_TRUE(aRow.isValid());
    outline->expand(aRow);
    ASSERT_EQ(rowTitles(aRow), QStringList({"A1"}));

    a->createChildOfType(VLDTopicNode::TopicType, "A2");
    a->createChildOfType(VLDTopicNode::CalloutType, "Said");
    settle();
    EXPECT_EQ(rowTitles(rowOf(a.get())), QStringList({"A1", "A2", "Said"}));
    EXPECT_TRUE(outline->isExpanded(rowOf(a.get())));

    root()->createChildOfType(VLDTopicNode::TopicType, "B");
    root()->createChildOfType(VLDTopicNode::FloatingTopicType, "Free");
    settle();
    EXPECT_EQ(rowTitles(outline->model()->index(0, 0)), QStringList({"A", "B"}));
    EXPECT_EQ(rowTitles().last(), "Free");
    EXPECT_EQ(rowTitles(rowOf(a.get())), QStringList({"A1", "A2", "Said"}));
}

// Typing on a selected row edits its title in place: every keystroke
// reaches the canvas and the model, Shift-Return breaks the line, Return
// ends the edit, and one Undo brings the old title back.
TEST_F(OutlineInTheWindow, TypingOnARowEditsTheTitleKeystrokeByKeystrokeWithOneUndo)
{
    openFile(QStringLiteral("holiday.vl5"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return vltest::settled(canvas, int(root()->selfAndAllSubtopics().size())); }, 10000));
    VLDTopicNode *first = root()->children().at(0).get();
    VLDTopicNode *second = root()->children().at(1).get();
    const QString oldTitle = first->topic()->plainTextTitle();

    map->replaceTopicNodeSelectionWithTopicNodes({first});
    settle();
    focusOutline();
    key(Qt::Key_Down);
    settle();
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{second});
    key(Qt::Key_Up);
    settle();
    ASSERT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{first});

    auto warnings = std::make_shared<VLMemoryAppender>();
    warnings->setThreshold(VLLogLevel::Warn);
    VLLogger::addAppender(warnings);
    VLUndoManager *undo = document->undoManager();
    const int stepsBefore = undo->undoCount();
    VLTextStorage *canvasTitle = window->selectedMapViewController()->visualForTopicNode(first)->textStorage();
    // The first key replaces the whole title; a mistyped key is taken back.
    QString typed;
    for (const QChar c : QStringLiteral("Plam\bn")) {
        if (c == u'\b') {
            typed.chop(1);
            key(Qt::Key_Backspace);
        } else {
            typed += c;
            key(Qt::Key(QKeySequence(QString(c).toUpper())[0].key()), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier,
                QString(c));
        }
        settle();
        EXPECT_EQ(first->topic()->plainTextTitle(), typed);
        EXPECT_EQ(canvasTitle->string(), typed);
    }
    VLSimplifiedTextView *editor = window->outlineFieldEditorView();
    ASSERT_TRUE(editor && editor->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    key(Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    key(Qt::Key_B, {}, QStringLiteral("b"));
    settle();
    EXPECT_EQ(first->topic()->plainTextTitle(), QStringLiteral("Plan\u2028b"));
    EXPECT_TRUE(editor->isVisible());
    key(Qt::Key_Return, {}, QStringLiteral("\r"));
    settle();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(first->topic()->plainTextTitle(), QStringLiteral("Plan\u2028b"));
    EXPECT_EQ(rowOf(first).data().toString(), QStringLiteral("Plan\u2028b"));
    EXPECT_EQ(undo->undoCount(), stepsBefore + 1);
    EXPECT_EQ(undo->undoActionName(), "Edit Topic Title");

    ASSERT_TRUE(app.commandRouter().sendAction("undoChanges:"));
    settle();
    EXPECT_EQ(first->topic()->plainTextTitle(), oldTitle);
    VLLogger::removeAppender(warnings);
    EXPECT_EQ(warnings->messages(), QStringList());

    // The window may close while a title is still open in the outline: its
    // field editor goes with it.
    map->replaceTopicNodeSelectionWithTopicNodes({second});
    settle();
    focusOutline();
    key(Qt::Key_Z, {}, QStringLiteral("z"));
    settle();
    ASSERT_TRUE(outline->editedIndex().isValid());
    vltest::closeAllDocuments();
    settle();
    document.reset();
}

// With no row selected typing does nothing; an input method's composition
// starts editing like typed text.
TEST_F(OutlineInTheWindow, TypingWithoutARowDoesNothingAndComposingStartsEditing)
{
    openNew();
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, "Alpha");
    settle();
    map->clearSelectedTopicNodes();
    settle();
    focusOutline();
    const QString rootTitle = root()->topic()->plainTextTitle();
    key(Qt::Key_X, {}, QStringLiteral("x"));
    settle();
    EXPECT_FALSE(outline->editedIndex().isValid());
    EXPECT_EQ(a->topic()->plainTextTitle(), "Alpha");
    EXPECT_EQ(root()->topic()->plainTextTitle(), rootTitle);

    map->replaceTopicNodeSelectionWithTopicNodes({a.get()});
    settle();
    focusOutline();
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(outline, &composing);
    settle();
    EXPECT_EQ(outline->editedIndex(), rowOf(a.get()));
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("か"));
    QCoreApplication::sendEvent(QApplication::focusWidget(), &committed);
    settle();
    EXPECT_EQ(a->topic()->plainTextTitle(), QStringLiteral("か"));
}

// A topic the canvas does not show (inside a branch collapsed on the
// canvas) still takes its title from the outline, as one undo step.
TEST_F(OutlineInTheWindow, ATitleEditedForATopicHiddenOnTheCanvasReachesTheModel)
{
    openNew();
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, "A");
    const NodePtr hidden = a->createChildOfType(VLDTopicNode::TopicType, "Hidden");
    settle();
    a->view()->setIsExpanded(false);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window->selectedMapViewController()->visualForTopicNode(hidden.get()); }, 5000));
    map->replaceTopicNodeSelectionWithTopicNodes({hidden.get()});
    settle();
    focusOutline();
    VLUndoManager *undo = document->undoManager();
    const int stepsBefore = undo->undoCount();
    for (const char c : {'S', 'e', 'e', 'n'})
        key(Qt::Key(QChar(c).toUpper().unicode()), QChar(c).isUpper() ? Qt::ShiftModifier : Qt::NoModifier,
            QString(QChar(c)));
    key(Qt::Key_Return, {}, QStringLiteral("\r"));
    settle();
    EXPECT_EQ(hidden->topic()->plainTextTitle(), "Seen");
    EXPECT_EQ(undo->undoCount(), stepsBefore + 1);
    EXPECT_EQ(undo->undoActionName(), "Edit Topic Title");
}

// Words typed just after an image in a title look like the words before
// the image, and are words: the image offers only itself to the caret.
TEST_F(OutlineInTheWindow, TextTypedAfterAnImageInATitleLooksLikeTheTextBefore)
{
    openNew();
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, "A");
    ASSERT_TRUE(waitForVisual(a.get()));
    VLTextStorage *title = window->selectedMapViewController()->visualForTopicNode(a.get())->textStorage();
    QFont bold = title->attributesAtIndex(0).value(VLTextAttribute::Font).value<QFont>();
    bold.setBold(true);
    VLTextAttachment image;
    image.image = QImage(24, 24, QImage::Format_ARGB32);
    image.image.fill(Qt::blue);
    title->beginEditing();
    title->replaceCharacters({0, title->length()}, QStringLiteral("Word") + VLAttachmentCharacter);
    title->setAttributes({{VLTextAttribute::Font, bold}}, {0, 4});
    title->setAttributes({{VLTextAttribute::Attachment, QVariant::fromValue(image)}}, {4, 1});
    title->endEditing();
    settle();
    ASSERT_EQ(a->topic()->plainTextTitle().left(4), QStringLiteral("Word"));

    map->replaceTopicNodeSelectionWithTopicNodes({a.get()});
    settle();
    focusOutline();
    outline->edit(rowOf(a.get()));
    settle();
    VLSimplifiedTextView *editor = window->outlineFieldEditorView();
    ASSERT_TRUE(editor && editor->isVisible());
    key(Qt::Key_Home);
    key(Qt::Key_End);
    key(Qt::Key_X, {}, QStringLiteral("x"));
    key(Qt::Key_Return, {}, QStringLiteral("\r"));
    settle();

    ASSERT_EQ(title->string(), QStringLiteral("Word") + VLAttachmentCharacter + QStringLiteral("x"));
    const QVariantMap typed = title->attributesAtIndex(5);
    EXPECT_FALSE(typed.contains(VLTextAttribute::Attachment));
    EXPECT_TRUE(typed.value(VLTextAttribute::Font).value<QFont>().bold());
    EXPECT_TRUE(title->attributesAtIndex(4).contains(VLTextAttribute::Attachment));
}

// Return makes a sibling and keeps the keyboard in the outline; Delete and
// Forward Delete run the window's delete; Escape ends a running
// presentation and otherwise does nothing.
TEST_F(OutlineInTheWindow, ReturnDeleteAndEscapeRunTheWindowsCommands)
{
    OutlineSlideShow *slideShow = nullptr;
    VLMainWindowController::setPresentationControllerMaker([&](VLDDocument *) {
        auto made = std::make_unique<OutlineSlideShow>();
        slideShow = made.get();
        return made;
    });
    openNew();
    ASSERT_TRUE(slideShow);
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, "A");
    settle();
    map->replaceTopicNodeSelectionWithTopicNodes({a.get()});
    settle();
    focusOutline();

    key(Qt::Key_Return, {}, QStringLiteral("\r"));
    settle();
    ASSERT_EQ(root()->children().size(), 2);
    EXPECT_EQ(QApplication::focusWidget(), outline);
    EXPECT_EQ(controller->selectedTopicNodes(), QList<VLDTopicNode *>{root()->children().at(1).get()});

    for (const Qt::Key deleting : {Qt::Key_Delete, Qt::Key_Backspace}) {
        const int before = int(root()->children().size());
        key(deleting);
        settle();
        EXPECT_EQ(int(root()->children().size()), before - 1) << deleting;
        EXPECT_EQ(QApplication::focusWidget(), outline);
        map->replaceTopicNodeSelectionWithTopicNodes(
            {root()->children().isEmpty() ? root().get() : root()->children().last().get()});
        settle();
    }

    int ended = 0;
    const auto token = VLNotificationCenter::defaultCenter().addObserverForName(
        VLEndPresentation, nullptr, [&](const VLNotification &) { ++ended; });
    key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(ended, 0);
    slideShow->running = true;
    key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(ended, 1);
    VLNotificationCenter::defaultCenter().removeObserver(token);
}

// The context menu leaves the selection alone and holds the topic-moving
// commands; "Configure Columns" hides and shows the icon columns (never
// the titles), a column shown again comes last, and the choice is kept.
TEST_F(OutlineInTheWindow, TheContextMenuAndConfigureColumns)
{
    openNew();
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, "A");
    const NodePtr b = root()->createChildOfType(VLDTopicNode::TopicType, "B");
    settle();
    map->replaceTopicNodeSelectionWithTopicNodes({a.get()});
    settle();
    QWindow *top = window->window()->windowHandle();
    const QPoint onB = outline->viewport()->mapTo(window->window(), outline->visualRect(rowOf(b.get())).center());
    QTest::mouseClick(top, Qt::RightButton, {}, onB);
    settle();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, outline->visualRect(rowOf(b.get())).center(),
                                outline->viewport()->mapToGlobal(outline->visualRect(rowOf(b.get())).center()));
    QCoreApplication::sendEvent(outline->viewport(), &menuEvent);
    settle();
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{a.get()});
    QMenu *menu = outline->mainContextMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    EXPECT_EQ(menu->title(), "Outline View");
    QStringList titles;
    for (QAction *item : menu->actions())
        titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(titles, QStringList({"Indent", "Outdent", "-", "Move Right", "Move Left", "Move Up", "Move Down", "-",
                                   "Group", "Ungroup", "-", "Configure Columns"}));
    // Moving down goes through the window's command.
    QAction *moveDown = menu->actions().at(6);
    EXPECT_TRUE(moveDown->isEnabled());
    menu->hide();
    moveDown->trigger();
    settle();
    EXPECT_EQ(root()->children().at(1), a);

    QMenu *columns = outline->configurationMenu();
    QStringList columnTitles;
    for (QAction *item : columns->actions())
        columnTitles << item->text();
    EXPECT_EQ(columnTitles, QStringList({"Topic Type", "Notes Indicator"}));
    QAction *typeItem = outline->itemForTableColumn(VLOutlineViewController::TopicTypeColumnIndex);
    ASSERT_TRUE(typeItem && typeItem->isChecked());
    typeItem->trigger();
    EXPECT_TRUE(outline->isColumnHidden(VLOutlineViewController::TopicTypeColumnIndex));
    EXPECT_FALSE(typeItem->isChecked());
    typeItem->trigger();
    EXPECT_FALSE(outline->isColumnHidden(VLOutlineViewController::TopicTypeColumnIndex));
    EXPECT_EQ(outline->header()->visualIndex(VLOutlineViewController::TopicTypeColumnIndex), 2);
    EXPECT_EQ(
        VLUserDefaults::standardUserDefaults().objectForKey(VLMainOutlineView::ShownColumnsDefaultsKey).toStringList(),
        QStringList({"Outline", "HasNotes", "TopicType"}));

    // A stray toggle is logged and changes nothing.
    auto log = std::make_shared<VLMemoryAppender>();
    VLLogger::addAppender(log);
    outline->toggleColumn(outline);
    outline->toggleTableColumn(7);
    VLLogger::removeAppender(log);
    EXPECT_TRUE(log->messages().join("\n").contains("Item is not a menu item"));
    EXPECT_TRUE(log->messages().join("\n").contains("No column passed in"));
}

// Row heights: one line at least 16 points, a wrapping title as tall as
// its lines at the column's width less the indentation; a title that grows
// while it is typed gets a taller row once the event loop is idle; a
// column resize measures every row again.
TEST_F(OutlineInTheWindow, RowsAreAsTallAsTheirWrappedTitles)
{
    openNew();
    const NodePtr shortOne = root()->createChildOfType(VLDTopicNode::TopicType, "Short");
    const NodePtr empty = root()->createChildOfType(VLDTopicNode::TopicType, "");
    const NodePtr growing = root()->createChildOfType(VLDTopicNode::TopicType, "Grows");
    settle();
    outline->expand(outline->model()->index(0, 0));
    settle();
    const int oneLine = outline->visualRect(rowOf(shortOne.get())).height();
    EXPECT_GE(oneLine, 16);
    EXPECT_EQ(empty->cachedRowHeight(), 16.0);
    EXPECT_EQ(outline->visualRect(rowOf(empty.get())).height(), 16);

    growing->topic()->setPlainTextTitle(QStringLiteral("A title long enough to wrap onto more lines than one in the "
                                                       "sidebar of the window, and then some more words"));
    settle();
    const int tall = outline->visualRect(rowOf(growing.get())).height();
    EXPECT_GT(tall, oneLine * 2);
    EXPECT_DOUBLE_EQ(growing->cachedRowHeight(), tall);

    // Wider, fewer lines.
    outline->resize(outline->width() * 3, outline->height());
    settle();
    EXPECT_LT(outline->visualRect(rowOf(growing.get())).height(), tall);
}

// A burst of many edited titles (a style change over a large selection) is
// laid out once: each row still takes its new height.
TEST_F(OutlineInTheWindow, ManyTitlesEditedAtOnceTakeTheirNewHeights)
{
    openNew();
    QList<NodePtr> nodes;
    for (int i = 0; i < 100; ++i)
        nodes << root()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i));
    settle();
    outline->expand(outline->model()->index(0, 0));
    settle();
    const int oneLine = outline->visualRect(rowOf(nodes.first().get())).height();
    for (const NodePtr &node : nodes)
        node->topic()->setPlainTextTitle(QStringLiteral("A title long enough to wrap onto more lines than one in "
                                                        "the sidebar of the window, and then some more words"));
    settle();
    for (const int i : {0, 1, 5}) {
        SCOPED_TRACE(i);
        const int height = outline->visualRect(rowOf(nodes.at(i).get())).height();
        EXPECT_GT(height, oneLine * 2);
        EXPECT_DOUBLE_EQ(nodes.at(i)->cachedRowHeight(), height);
    }
    // The rows below stand under the taller ones.
    EXPECT_GE(outline->visualRect(rowOf(nodes.at(1).get())).top(),
              outline->visualRect(rowOf(nodes.at(0).get())).bottom());
}

// The outline's appearance comes from the user defaults, again whenever
// the preferences say so, and every row is measured again.
TEST_F(OutlineInTheWindow, AppearanceFollowsTheOutlineDefaults)
{
    openNew();
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, "A");
    settle();
    outline->expand(outline->model()->index(0, 0));
    settle();
    (void)outline->visualRect(rowOf(a.get()));
    ASSERT_GT(a->cachedRowHeight(), 0);
    const int smallRow = outline->visualRect(rowOf(a.get())).height();
    auto &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setBoolForKey(false, QStringLiteral("OutlineAlternatingBackground"));
    defaults.setFloatForKey(30, QStringLiteral("OutlineTextSize"));
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("VLOutlineViewUIUpdate"));
    settle();
    EXPECT_FALSE(outline->alternatingRowColors());
    EXPECT_GT(outline->visualRect(rowOf(a.get())).height(), smallRow);
    for (const char *key : {"OutlineAlternatingBackground", "OutlineTextSize"})
        defaults.removeObjectForKey(QString::fromLatin1(key));
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("VLOutlineViewUIUpdate"));
    settle();
    EXPECT_TRUE(outline->alternatingRowColors());
    EXPECT_EQ(outline->visualRect(rowOf(a.get())).height(), smallRow);
}

// A selected row draws its title in the selected-text colour only while
// the outline has the keyboard, in the text colour otherwise; an empty
// title draws nothing.
TEST_F(OutlineInTheWindow, ASelectedTitleTakesTheSelectedTextColourOnlyWithTheKeyboard)
{
    openNew();
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, "Wide title of many letters");
    const NodePtr empty = root()->createChildOfType(VLDTopicNode::TopicType, "");
    settle();
    map->replaceTopicNodeSelectionWithTopicNodes({a.get()});
    settle();
    const QPalette palette = outline->palette();
    const QColor selectedText = palette.color(QPalette::Active, QPalette::HighlightedText);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const auto near = [](const QColor &want) {
        return [want](const QColor &c) {
            return std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40
                   && std::abs(c.blue() - want.blue()) < 40;
        };
    };
    const auto titlePicture = [&](VLDTopicNode *node) {
        return outline->viewport()->grab(outline->visualRect(rowOf(node))).toImage();
    };
    struct Case
    {
        bool outlineHasKeyboard;
        QColor ink;
        QColor notInk;
    };
    for (const Case &c : {Case{true, selectedText, text}, Case{false, text, selectedText}}) {
        if (c.outlineHasKeyboard)
            focusOutline();
        else
            canvas->setFocus(Qt::OtherFocusReason);
        settle();
        const QImage picture = titlePicture(a.get());
        EXPECT_GT(vltest::shareOf(picture, picture.rect(), near(c.ink)), 0.02) << c.outlineHasKeyboard;
        EXPECT_LT(vltest::shareOf(picture, picture.rect(), near(c.notInk)), 0.002) << c.outlineHasKeyboard;
    }
    // Unselected and empty: one colour from edge to edge.
    const QImage blank = titlePicture(empty.get());
    ASSERT_FALSE(blank.isNull());
    EXPECT_EQ(vltest::shareOf(blank, blank.rect(), near(blank.pixelColor(0, 0))), 1.0);
}

// Every row shows its node's expansion after a reload, however many
// siblings come before it.
TEST_F(OutlineInTheWindow, ExpansionIsRestoredBelowTheFiftySecondSibling)
{
    openNew();
    QList<NodePtr> branches;
    for (int i = 0; i < 60; ++i) {
        branches << root()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B%1").arg(i));
        branches.last()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Leaf %1").arg(i));
    }
    settle();
    for (int i = 0; i < branches.size(); ++i)
        branches.at(i)->view()->setExpandedInOutlineView(i % 2 == 0);
    root()->view()->setExpandedInOutlineView(true);
    controller->reloadData();
    for (int i = 0; i < branches.size(); ++i)
        EXPECT_EQ(outline->isExpanded(rowOf(branches.at(i).get())), i % 2 == 0) << i;
}
