/*
 * Shows the topic tree as an outline and keeps it in step with the model, the canvas and the saved
 * settings. Expansion and drops go through the outline controller, commands through the main
 * window controller it leads to, and titles are edited by the delegate. Expansion is kept in each
 * node's view object and put back after a reload. Edited topics collect in one set, which is
 * handled when the event loop is idle. A drag settles its operation on entry; later moves and the
 * drop share that operation and the drawn mark. Menus and saved columns need a model, so setModel
 * brings them in.
 */
#include "window/VLMainOutlineView.h"

#include "window/VLHeightResizableTextFieldCell.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "document/VLDocumentServices.h"
#include "model/VLDDocument.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAttributedString.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLNotificationQueue.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLSimplifiedTextView.h"
#include "richtext/VLTextEditingSupport.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTimer>

VL_LOGGER(VLMainOutlineView)

const QString VLMainOutlineView::ProcessEditedTopicNodesNotification =
    QStringLiteral("OutlineViewProcessEditedTopicNodes");
// One setting serves every outline. It is read when a model is set and rewritten when a column is
// shown or hidden, so an outline that is already open keeps its columns until setModel runs again.
const QString VLMainOutlineView::ShownColumnsDefaultsKey = QStringLiteral("VLOutlineViewShownColumns");

namespace {

// Expansion is restored this many levels deep at most.
constexpr int kExpansionRecursionLimit = 50;
// The dynamic property that ties a menu action to its command: buildMenus writes it and
// contextMenuEvent reads it back to validate the action. Separators and the submenu lack it and
// read as an empty string.
const char *const kSelectorProperty = "vlOutlineSelector";

// Counts the ancestors of a row: a top-level row gives 0, its grandchild 2. The root, an invalid
// index, gives 0 as well.
int levelOf(const QModelIndex &index)
{
    int level = 0;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ++level;
    return level;
}

// Shift is let through, since it belongs to typing capitals, while Control, Alt and Meta mark a
// command. Only the first character is tested, so keys whose text is empty or a control character,
// such as Tab, do not count as typing.
bool isTypedText(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

VLMainOutlineView::VLMainOutlineView(VLOutlineViewController *controller, QWidget *parent)
    : QTreeView(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("VLMainOutlineView"));
    setHeaderHidden(true);
    // Titles wrap to several lines, so each row needs its own height; uniform heights would give
    // every row the height of the first.
    setUniformRowHeights(false);
    setIndentation(14);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Ordinary key presses are no trigger here, because keyPressEvent starts such edits itself and
    // hands the key to the editor.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setAllColumnsShowFocus(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(16);
    // Topic trees are dragged out of the outline and dropped into it.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The outline draws its own mark where a drop would land.
    setDropIndicatorShown(false);

    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    // The first observer is tied to this view, the object topicNodeEdited posts with, so that one
    // outline does not process another's batch. The second names no object, so topicNodeEdited has
    // to sort out the topics that have no row here.
    center.addObserver(this, &VLMainOutlineView::processEditedTopicNodes, ProcessEditedTopicNodesNotification, this);
    center.addObserver(this, &VLMainOutlineView::topicNodeEdited, VLTopicDidEditContentNotification);

    // This also runs when resetExpandedStateForRow calls expand, and the two flags then keep it
    // from starting a second walk over the same rows. The level passed on counts from the root:
    // opening a top-level row, level 0, restores its children at level 1, just as a walk from the
    // root would.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (!m_controller)
            return;
        m_controller->shouldExpandItem(m_controller->nodeForIndex(index), true);
        // A row opened by the user shows its children as the model says.
        if (!m_reloading && !m_restoringExpansion)
            resetExpandedStateForItem(index, levelOf(index) + 1);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!m_controller)
            return;
        m_controller->shouldExpandItem(m_controller->nodeForIndex(index), false);
    });
}

VLMainOutlineView::~VLMainOutlineView()
{
    // The observers are removed so that the center does not call a view that is gone.
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

void VLMainOutlineView::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model);
    if (model) {
        // Sections exist only once the base class has taken the model, so their modes are set
        // after it. The title column stretches over the width that the fixed 20-pixel columns
        // leave.
        header()->setSectionResizeMode(VLOutlineViewController::OutlineColumnIndex, QHeaderView::Stretch);
        for (int column = 1; column < model->columnCount(); ++column) {
            header()->setSectionResizeMode(column, QHeaderView::Fixed);
            header()->resizeSection(column, 20);
        }
        readShownColumns();
    }
    // Built after the saved columns are read, because the check marks are taken from the columns'
    // visibility at that moment. With a null model this only deletes the old menus.
    buildMenus();
}

// --- Reloading and expansion ---------------------------------------------------------------------------

void VLMainOutlineView::reloadData(const std::function<void()> &reset)
{
    {
        // The flag is raised only while reset runs; the restoring further down is covered by
        // m_restoringExpansion.
        const QScopedValueRollback reloading(m_reloading, true);
        reset();
    }
    if (m_configurationMenu) {
        for (QAction *item : m_configurationMenu->actions()) {
            if (item->isCheckable())
                item->setChecked(isColumnShown(item->data().toInt()));
        }
    }
    // A model reset makes the tree view forget which rows were open, so they are opened again from
    // the nodes' own records, starting at the root.
    resetExpandedStateForItem(QModelIndex(), 0);
}

// Restores the rows below an item. resetExpandedStateForRow treats each row and calls back here,
// one level deeper, for those that are open. Levels 0 to 50 are handled and 51 ends the walk. An
// item that cannot be expanded is recorded as open instead.
void VLMainOutlineView::resetExpandedStateForItem(const QModelIndex &item, int recursionLevel)
{
    if (recursionLevel > kExpansionRecursionLimit || !model() || !m_controller)
        return;
    // On every way out the flag goes back to its former value rather than to false, so the inner
    // calls of the recursion leave it raised for the outer ones.
    const QScopedValueRollback restoring(m_restoringExpansion, true);
    VLDTopicNode *node = m_controller->nodeForIndex(item);
    if (item.isValid() && !m_controller->isItemExpandable(node)) {
        if (node && node->view())
            node->view()->setExpandedInOutlineView(true);
        return;
    }
    const int count = model()->rowCount(item);
    for (int row = 0; row < count; ++row)
        resetExpandedStateForRow(model()->index(row, 0, item), recursionLevel);
}

void VLMainOutlineView::resetExpandedStateForRow(const QModelIndex &row, int recursionLevel)
{
    if (!m_controller)
        return;
    VLDTopicNode *node = m_controller->nodeForIndex(row);
    if (!node || !node->view() || recursionLevel > kExpansionRecursionLimit)
        return;
    const QScopedValueRollback restoring(m_restoringExpansion, true);
    if (!m_controller->isItemExpandable(node)) {
        // A leaf is recorded as open, so that it shows open once it has
        // children.
        node->view()->setExpandedInOutlineView(true);
        return;
    }
    // Rows under a closed one are not visited here; the handler of the expanded signal restores
    // them once the user opens it.
    if (node->view()->expandedInOutlineView()) {
        expand(row);
        resetExpandedStateForItem(row, recursionLevel + 1);
    } else if (isExpanded(row)) {
        collapse(row);
    }
}

void VLMainOutlineView::noteHeightOfAllRowsChanged()
{
    // The layout is only scheduled, so several calls before the event loop runs end in one layout.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// --- Edited titles ------------------------------------------------------------------------------------------

void VLMainOutlineView::topicNodeEdited(const VLNotification &notification)
{
    const auto *topic = qobject_cast<const VLDTopic *>(notification.object());
    if (!topic || !m_controller)
        return;
    bool added = false;
    // A topic can have several nodes, and those without a row in this outline are passed over.
    // Because entries are keyed by node, ten keystrokes in one title leave a single entry. The
    // value is held weakly, so a node may be deleted before the batch is handled.
    for (const auto &node : topic->topicNodes()) {
        if (m_controller->indexForNode(node.get()).isValid()) {
            m_editedTopicNodes.insert(node.get(), node);
            added = true;
        }
    }
    // A burst of edits is measured once, when the event loop is idle.
    if (added)
        VLNotificationQueue::defaultQueue().enqueueNotification(
            VLNotification(ProcessEditedTopicNodesNotification, this), VLPostingStyle::WhenIdle);
}

void VLMainOutlineView::processEditedTopicNodes(const VLNotification &)
{
    // The set is taken out in one step, so titles edited while this runs start a new batch, and it
    // is emptied even when there is no controller.
    const auto edited = std::exchange(m_editedTopicNodes, {});
    if (!m_controller)
        return;
    // Many rows at once (a style change over a large selection): their
    // heights are dropped and the view lays its rows out once, measuring
    // only those it shows, instead of measuring each row twice as told.
    if (edited.size() > ManyEditedRows) {
        for (const auto &weak : edited) {
            if (const auto node = weak.lock())
                node->setCachedRowHeight(0);
        }
        noteHeightOfAllRowsChanged();
        return;
    }
    // Up to and including ManyEditedRows nodes are reported one by one. A node deleted since it
    // was noted fails to lock, and one that has lost its row is not reported.
    for (const auto &weak : edited) {
        const auto node = weak.lock();
        if (!node)
            continue;
        // Dropped before the row is reported, so that measuring it again cannot return the old
        // height.
        node->setCachedRowHeight(0);
        const QModelIndex row = m_controller->indexForNode(node.get());
        if (row.isValid())
            m_controller->noteRowChanged(row);
    }
}

// --- Editing -------------------------------------------------------------------------------------------------

VLHeightResizableTextFieldCell *VLMainOutlineView::titleCell() const
{
    return qobject_cast<VLHeightResizableTextFieldCell *>(itemDelegate());
}

QModelIndex VLMainOutlineView::editedIndex() const
{
    VLHeightResizableTextFieldCell *cell = titleCell();
    return cell ? cell->editedIndex() : QModelIndex();
}

void VLMainOutlineView::textDidChange()
{
    const QModelIndex row = editedIndex();
    if (!row.isValid() || !m_controller)
        return;
    m_controller->noteRowChanged(row);
    VLSimplifiedTextView *editor = titleCell() ? titleCell()->fieldEditor() : nullptr;
    if (!editor) {
        VLLogDebug(QStringLiteral("What the???"));
        return;
    }
    // The rectangle is read after the row was reported as changed, so that the editor follows the
    // height of the text typed so far.
    editor->setGeometry(visualRect(row));
}

QVariantMap VLMainOutlineView::shouldChangeTypingAttributes(const QVariantMap &oldAttributes,
                                                            const QVariantMap &newAttributes)
{
    if (!newAttributes.contains(VLTextAttribute::Attachment))
        return newAttributes;
    // With an attachment among the new attributes, the old ones win wherever both name a key, and
    // keys found only in the new ones stay. Old {font: A} and new {font: B, attachment: X} give
    // {font: A, attachment: X}.
    QVariantMap attributes = newAttributes;
    for (auto it = oldAttributes.cbegin(); it != oldAttributes.cend(); ++it)
        attributes.insert(it.key(), it.value());
    return attributes;
}

// Returns the editor of the selected row, or null when no row is selected or the edit does not
// start. The key and input method handlers pass the event that started the edit on to it.
QWidget *VLMainOutlineView::beginEditingSelectedRow()
{
    if (!selectionModel())
        return nullptr;
    // The most recently selected row.
    QModelIndex row = selectionModel()->currentIndex();
    // The current row can be unselected, for example after a Control-click has taken it out of the
    // selection; the last of the selected rows is used then.
    if (!row.isValid() || !selectionModel()->isRowSelected(row.row(), row.parent())) {
        const QModelIndexList rows = selectionModel()->selectedRows(VLOutlineViewController::OutlineColumnIndex);
        row = rows.isEmpty() ? QModelIndex() : rows.last();
    }
    if (!row.isValid())
        return nullptr;
    row = row.siblingAtColumn(VLOutlineViewController::OutlineColumnIndex);
    // An edit already running in this row is reused rather than begun again, and indexWidget then
    // finds its open editor.
    if (editedIndex() != row && !edit(row, QAbstractItemView::AllEditTriggers, nullptr))
        return nullptr;
    return indexWidget(row);
}

// --- Keys and text ----------------------------------------------------------------------------------------------

bool VLMainOutlineView::event(QEvent *event)
{
    // The keys the outline answers itself are not menu shortcuts here.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys on the keypad carry KeypadModifier, which would make the keypad's Enter look like a
        // modified key.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (modifiers == Qt::NoModifier) {
                // Accepting the override makes Qt deliver the key to keyPressEvent as an ordinary
                // press instead of triggering a shortcut. With Shift or another modifier the keys
                // listed above are not claimed, so shortcuts that use them still work.
                event->accept();
                return true;
            }
            break;
        default:
            if (isTypedText(key)) {
                event->accept();
                return true;
            }
        }
    }
    return QTreeView::event(event);
}

void VLMainOutlineView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            insertNewline();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            delete_();
            return;
        case Qt::Key_Escape:
            cancelOperation();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            QTreeView::keyPressEvent(event);
            // Once the outline has settled its selection, the map follows.
            QPointer<VLOutlineViewController> controller(m_controller);
            QTimer::singleShot(0, m_controller, [controller] {
                if (controller)
                    controller->synchronizeSelectionFromOutlineView();
            });
            return;
        }
        default:
            break;
        }
    }
    if (isTypedText(event)) {
        // Typing on a row replaces its title.
        if (QWidget *editor = beginEditingSelectedRow())
            QCoreApplication::sendEvent(editor, event);
        // Accepted even when no editor opened. The base class is not called, because it would take
        // typed characters as a search for a matching row.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void VLMainOutlineView::inputMethodEvent(QInputMethodEvent *event)
{
    // An event with neither composed nor committed text must not open an editor.
    if (event->preeditString().isEmpty() && event->commitString().isEmpty()) {
        QTreeView::inputMethodEvent(event);
        return;
    }
    // The event that opens the editor also has to reach it, or the first piece of composed text
    // would be lost.
    if (QWidget *editor = beginEditingSelectedRow()) {
        QCoreApplication::sendEvent(editor, event);
        editor->update();
    }
    event->accept();
}

QVariant VLMainOutlineView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // During an edit the input method gets its answers from the title's editor, so it is told
    // about that text and cursor and not about the tree view.
    VLSimplifiedTextView *editor = titleCell() ? titleCell()->fieldEditor() : nullptr;
    if (editor && editedIndex().isValid())
        return editor->inputMethodQuery(query);
    return QTreeView::inputMethodQuery(query);
}

void VLMainOutlineView::insertNewline()
{
    VLMainWindowController *window = m_controller ? m_controller->mainWindowController() : nullptr;
    if (!window)
        return;
    // The window's command makes the new topic; focus is then claimed for the outline, so that
    // further keys arrive here.
    window->createSiblingNode(nullptr);
    setFocus(Qt::OtherFocusReason);
}

void VLMainOutlineView::delete_()
{
    VLMainWindowController *window = m_controller ? m_controller->mainWindowController() : nullptr;
    if (!window)
        return;
    window->delete_(nullptr);
    // The selection is taken from the map here, the reverse of what follows an arrow key, because
    // the window's command has just changed the topics and the outline has to adopt the result.
    m_controller->synchronizeSelectionFromMap();
}

void VLMainOutlineView::cancelOperation()
{
    VLMainWindowController *window = m_controller ? m_controller->mainWindowController() : nullptr;
    VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
    // Escape acts only on a running presentation; at other times the key is used up without
    // effect.
    if (presentation && presentation->isRunningPresentation())
        VLNotificationCenter::defaultCenter().postNotificationName(VLEndPresentation, window->vellumarDocument());
}

// --- Mouse, focus, menus ------------------------------------------------------------------------------------------

void VLMainOutlineView::mousePressEvent(QMouseEvent *event)
{
    // A right click opens the menu and leaves the selection as it is.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void VLMainOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_mainMenu || !m_controller)
        return;
    VLMainWindowController *window = m_controller->mainWindowController();
    // Enabled states are worked out afresh each time the menu opens. A command is enabled when the
    // window both responds to its selector and validates it, and without a window every command is
    // disabled. Entries without a selector are left as they are.
    for (QAction *item : m_mainMenu->actions()) {
        const QString selector = item->property(kSelectorProperty).toString();
        if (!selector.isEmpty())
            item->setEnabled(window && window->respondsToSelector(selector)
                             && window->validateUserInterfaceItem(selector, item));
    }
    m_mainMenu->popup(event->globalPos());
    event->accept();
}

void VLMainOutlineView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    // Typing goes here now: the canvas ends its own title editing.
    VLMainWindowController *window = m_controller ? m_controller->mainWindowController() : nullptr;
    if (VLCanvasViewController *canvas = window ? window->selectedMapViewController() : nullptr)
        canvas->finishEditingVisualSettingFirstResponder(false);
}

void VLMainOutlineView::buildMenus()
{
    // The columns menu is a child of the main menu and is deleted with it, so its pointer only
    // needs clearing.
    delete m_mainMenu;
    m_mainMenu = nullptr;
    m_configurationMenu = nullptr;
    if (!model() || !m_controller)
        return;
    m_mainMenu = new QMenu(VLLocalizedString("Outline View"), this);
    m_configurationMenu = new QMenu(VLLocalizedString("Configure Columns"), m_mainMenu);
    for (int column = 0; column < model()->columnCount(); ++column) {
        if (!m_controller->shouldAllowTogglingColumn(column))
            continue;
        QString title = m_controller->menuStringForColumn(column);
        if (title.isEmpty())
            title = model()->headerData(column, Qt::Horizontal).toString();
        QAction *item = m_configurationMenu->addAction(title);
        item->setCheckable(true);
        item->setChecked(isColumnShown(column));
        item->setData(column);
        connect(item, &QAction::triggered, this, [this, item] { toggleColumn(item); });
    }
    struct Entry
    {
        const char *title;
        const char *selector;
    };
    // A null title stands for a separator, and the last one sets the columns submenu apart from
    // the commands. The selectors are the names by which the window validates and performs each
    // command.
    const QList<Entry> entries{{"Indent", "indent:"},
                               {"Outdent", "outdent:"},
                               {nullptr, nullptr},
                               {"Move Right", "moveTopicRight:"},
                               {"Move Left", "moveTopicLeft:"},
                               {"Move Up", "moveTopicUp:"},
                               {"Move Down", "moveTopicDown:"},
                               {nullptr, nullptr},
                               {"Group", "group:"},
                               {"Ungroup", "ungroup:"},
                               {nullptr, nullptr}};
    for (const Entry &entry : entries) {
        if (!entry.title) {
            m_mainMenu->addSeparator();
            continue;
        }
        QAction *item = m_mainMenu->addAction(VLLocalizedString(entry.title));
        const QString selector = QString::fromLatin1(entry.selector);
        item->setProperty(kSelectorProperty, selector);
        connect(item, &QAction::triggered, this, [this, item, selector] {
            // The window is looked up when the item is chosen, not when the menu is built, so a
            // change of window in between does no harm.
            if (VLMainWindowController *window = m_controller ? m_controller->mainWindowController() : nullptr)
                window->performSelector(selector, item);
        });
    }
    m_mainMenu->addMenu(m_configurationMenu);
}

// --- Columns ------------------------------------------------------------------------------------------------------

QAction *VLMainOutlineView::itemForTableColumn(int column) const
{
    if (!m_configurationMenu)
        return nullptr;
    const QList<QAction *> items = m_configurationMenu->actions();
    for (auto each = items.rbegin(); each != items.rend(); ++each) {
        // The column number travels in the action's data. An action without data would read as 0
        // and pass for column 0, which the checkable test prevents.
        if ((*each)->isCheckable() && (*each)->data().toInt() == column)
            return *each;
    }
    return nullptr;
}

void VLMainOutlineView::toggleColumn(QObject *sender)
{
    auto *item = qobject_cast<QAction *>(sender);
    if (!item) {
        VLLogError(QStringLiteral("Item is not a menu item"));
        return;
    }
    toggleTableColumn(item->data().toInt());
}

void VLMainOutlineView::toggleTableColumn(int column)
{
    if (!model() || column < 0 || column >= model()->columnCount()) {
        VLLogError(QStringLiteral("No column passed in"));
        return;
    }
    if (!itemForTableColumn(column))
        VLLogError(QStringLiteral("No item for table column"));
    // The column's visibility decides, not the check mark, which Qt has already flipped when a
    // chosen item leads here. The method called then sets the mark to match.
    if (isColumnShown(column))
        deactivateTableColumn(column);
    else
        activateTableColumn(column);
}

void VLMainOutlineView::activateTableColumn(int column)
{
    if (isColumnShown(column))
        return;
    setColumnHidden(column, false);
    // A column shown again comes last.
    header()->moveSection(header()->visualIndex(column), header()->count() - 1);
    if (QAction *item = itemForTableColumn(column))
        item->setChecked(true);
    // Saved last, since the list is read off the header's order and visibility, both of which have
    // just changed.
    writeShownColumns();
}

void VLMainOutlineView::deactivateTableColumn(int column)
{
    if (!isColumnShown(column))
        return;
    setColumnHidden(column, true);
    if (QAction *item = itemForTableColumn(column))
        item->setChecked(false);
    writeShownColumns();
}

void VLMainOutlineView::writeShownColumns() const
{
    // Identifiers are collected from left to right, so one list records both which columns are
    // shown and their order. A hidden column's place is not kept, which agrees with its coming
    // last when it is shown again.
    QStringList shown;
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int column = header()->logicalIndex(visual);
        if (isColumnShown(column))
            shown.append(VLOutlineViewController::identifierOfColumn(column));
    }
    VLUserDefaults::standardUserDefaults().setObjectForKey(shown, ShownColumnsDefaultsKey);
}

void VLMainOutlineView::readShownColumns()
{
    const QVariant saved = VLUserDefaults::standardUserDefaults().objectForKey(ShownColumnsDefaultsKey);
    // With nothing saved the columns stay as they are; a saved empty list, in contrast, hides
    // every column that may be toggled.
    if (!saved.isValid())
        return;
    const QStringList shown = saved.toStringList();
    if (!m_controller)
        return;
    // Listed columns move to the front in saved order. With columns 0, 1, 2, 3 and a list naming 2
    // and then 0, the first move gives 2, 0, 1, 3 and the second changes nothing. An identifier
    // that matches no column takes up no place, as place grows only with a move.
    int place = 0;
    for (const QString &identifier : shown) {
        for (int column = 0; column < model()->columnCount(); ++column) {
            if (VLOutlineViewController::identifierOfColumn(column) == identifier) {
                header()->moveSection(header()->visualIndex(column), place++);
                break;
            }
        }
    }
    for (int column = 0; column < model()->columnCount(); ++column) {
        const bool listed = shown.contains(VLOutlineViewController::identifierOfColumn(column));
        // A column that may not be toggled stays visible even if the list lacks it, since no menu
        // item could bring it back.
        setColumnHidden(column, !listed && m_controller->shouldAllowTogglingColumn(column));
    }
}

QRegion VLMainOutlineView::visualRegionForSelection(const QItemSelection &) const
{
    // The whole viewport is named whatever the selection is, so a change of selection repaints all
    // the visible rows.
    return QRegion(viewport()->rect());
}

// --- Grid ----------------------------------------------------------------------------------------------------------

void VLMainOutlineView::setGridLines(bool horizontal, bool vertical)
{
    if (m_horizontalGrid == horizontal && m_verticalGrid == vertical)
        return;
    m_horizontalGrid = horizontal;
    m_verticalGrid = vertical;
    viewport()->update();
}

void VLMainOutlineView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    // A rectangle is null only when its width and height are both 0. The flat one that marks a
    // place between two rows therefore passes this test and is drawn as a line, while one with a
    // height becomes a frame around its row.
    if (m_dropIndicator.isNull())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2.0);
    painter.setPen(pen);
    if (m_dropIndicator.height() <= 0) {
        painter.drawLine(m_dropIndicator.topLeft() + QPoint(2, 0), m_dropIndicator.topRight() - QPoint(2, 0));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(m_dropIndicator).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void VLMainOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTreeView::drawRow(painter, option, index);
    if (!m_horizontalGrid && !m_verticalGrid)
        return;
    painter->save();
    // A pen of width 0 is cosmetic: one pixel wide at any scale.
    painter->setPen(QPen(palette().color(QPalette::Mid), 0));
    const QRect row = option.rect;
    if (m_horizontalGrid)
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    if (m_verticalGrid) {
        // The last column in visual order gets no line. A column at x 40 that is 20 wide has its
        // line at 59, its own last pixel.
        for (int visual = 0; visual + 1 < header()->count(); ++visual) {
            const int column = header()->logicalIndex(visual);
            if (isColumnHidden(column))
                continue;
            const int x = columnViewportPosition(column) + columnWidth(column) - 1;
            painter->drawLine(x, row.top(), x, row.bottom());
        }
    }
    painter->restore();
}

// --- Drag and drop ------------------------------------------------------------------------------------

void VLMainOutlineView::startDrag(Qt::DropActions)
{
    if (!m_controller)
        return;
    QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.isEmpty() && currentIndex().isValid())
        rows.append(currentIndex().siblingAtColumn(0));
    QMimeData *data = model() ? model()->mimeData(rows) : nullptr;
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // The label of the canvas's own topic drags.
    VLMainWindowController *window = VLMainWindowController::windowControllerForWindow(this->window());
    VLCanvasViewController *canvas = window ? window->selectedMapViewController() : nullptr;
    VLSCanvasView *view = canvas ? canvas->mapView() : nullptr;
    QStringList titles;
    for (const QModelIndex &row : std::as_const(rows))
        titles << row.data(Qt::DisplayRole).toString();
    const QPixmap image = VLSCanvasView::dragImageForLabel(titles.join(QLatin1Char('\n')));
    drag->setPixmap(image);
    // The pointer holds the image by its bottom left corner, so the label stands above and to the
    // right of it.
    drag->setHotSpot(QPoint(0, image.height()));
    // Running the drag spins the event loop, and the view may be destroyed before it returns,
    // which the guarded pointer reveals. Unlike the base class's startDrag, this one removes no
    // rows itself after a move; it tells the controller that the drag has ended.
    const QPointer<VLMainOutlineView> self(this);
    if (view)
        view->executeDrag(drag, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    else
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (self && self->m_controller)
        self->m_controller->draggingEnded();
}

// Splits the row under the pointer into three zones. Near the top edge the target is the place
// before the row and near the bottom edge the place after it, both under the row's parent; in
// between it is the row itself, with -1 as the place. A point on no row gives the default target.
VLMainOutlineView::DropTarget VLMainOutlineView::dropTargetAt(const QPoint &viewportPoint) const
{
    DropTarget target;
    const QModelIndex hit = indexAt(viewportPoint);
    if (!m_controller || !hit.isValid())
        return target;
    const QModelIndex row = hit.siblingAtColumn(0);
    QRect rect = visualRect(row);
    rect.setLeft(0);
    rect.setRight(viewport()->width());
    // A row 22 pixels high has a margin of 22 / 5.5 = 4, so offsets 0 to 3 mean before it, 18 to
    // 21 after it and 4 to 17 onto it. The clamp keeps the edges of low rows at least 2 pixels
    // deep and those of tall rows at most 12.
    const int margin = std::clamp(qRound(rect.height() / 5.5), 2, 12);
    const QModelIndex parent = row.parent();
    if (viewportPoint.y() - rect.top() < margin) {
        target.item = parent.isValid() ? m_controller->nodeForIndex(parent) : nullptr;
        target.row = row.row();
        target.indicator = rect;
        // A height of 0 makes paintEvent draw a line instead of a frame.
        target.indicator.setHeight(0);
    } else if (rect.bottom() - viewportPoint.y() < margin) {
        target.item = parent.isValid() ? m_controller->nodeForIndex(parent) : nullptr;
        target.row = row.row() + 1;
        target.indicator = QRect(rect.bottomLeft(), QSize(rect.width(), 0));
    } else {
        target.item = m_controller->nodeForIndex(row);
        target.row = -1;
        target.indicator = rect;
    }
    return target;
}

// Works out what a drop at the event's position would do. The target is filled in before the
// controller validates the drop, so callers may rely on it only when the action returned is not
// IgnoreAction; without topic tree data it is not touched at all.
Qt::DropAction VLMainOutlineView::dropActionFor(const QDropEvent *event, DropTarget *target)
{
    const QMimeData *data = event->mimeData();
    if (!m_controller || !data || !data->hasFormat(VLGraftOverlayView::TopicTreeType))
        return Qt::IgnoreAction;
    const DropTarget at = dropTargetAt(event->position().toPoint());
    if (target)
        *target = at;
    if (!m_controller->validateDrop(data, at.item, at.row))
        return Qt::IgnoreAction;
    // What the drag offers is settled when it enters; Alt restricts it to a
    // copy for as long as it is held.
    if (!m_dragOperation)
        m_dragOperation = m_controller->dropOperation(data, event->source(), event->possibleActions(), {});
    // Alt turns a move into a copy only if the source offers copying, and otherwise the place is
    // refused. The stored operation stays a move, so letting go of Alt brings the move back.
    if (*m_dragOperation == Qt::MoveAction && event->modifiers().testFlag(Qt::AltModifier))
        return event->possibleActions().testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
    return *m_dragOperation;
}

void VLMainOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // What an earlier drag left behind is cleared, so that its operation is not applied to this
    // one.
    m_dragOperation.reset();
    m_dropIndicator = QRect();
    const QMimeData *data = event->mimeData();
    if (!m_controller || !data || !data->hasFormat(VLGraftOverlayView::TopicTreeType)) {
        event->ignore();
        return;
    }
    m_dragOperation = m_controller->dropOperation(data, event->source(), event->possibleActions(), {});
    if (*m_dragOperation == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The base class's dragEnterEvent, which would set this state, is not called. The tree view
    // opens rows under a resting drag only while the state is set.
    setState(DraggingState);
    const bool copying = event->modifiers().testFlag(Qt::AltModifier) && *m_dragOperation == Qt::MoveAction;
    event->setDropAction(copying ? Qt::CopyAction : *m_dragOperation);
    event->accept();
}

void VLMainOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    // The tree view scrolls near the edges and opens rows the drag rests on.
    QTreeView::dragMoveEvent(event);
    // The base class settles the event by its own rules, so the outline's verdict has to come
    // after it. A refused place shows no mark, and the viewport is repainted only when the mark
    // changes.
    DropTarget target;
    const Qt::DropAction action = dropActionFor(event, &target);
    const QRect indicator = action == Qt::IgnoreAction ? QRect() : target.indicator;
    if (indicator != m_dropIndicator) {
        m_dropIndicator = indicator;
        viewport()->update();
    }
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void VLMainOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QTreeView::dragLeaveEvent(event);
    // Forgotten here, so that a drag that comes back is judged anew.
    m_dragOperation.reset();
    m_dropIndicator = QRect();
    viewport()->update();
}

void VLMainOutlineView::dropEvent(QDropEvent *event)
{
    DropTarget target;
    // Worked out before the shared drag state is cleared, since dropActionFor reads the stored
    // operation.
    const Qt::DropAction action = dropActionFor(event, &target);
    m_dragOperation.reset();
    m_dropIndicator = QRect();
    // The base class's dropEvent is not called, so the scrolling and the dragging state it would
    // end are ended here.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (!m_controller)
        return;
    if (event->mimeData() && !event->mimeData()->hasFormat(VLGraftOverlayView::TopicTreeType)) {
        // Nothing to take: the rows are shown again as they are.
        m_controller->acceptDrop(event->mimeData(), nullptr, -1, Qt::IgnoreAction, event->modifiers());
        event->ignore();
        return;
    }
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // A drop onto a row keeps -1. A place between rows is a row of the view, which the controller
    // turns into the child index that acceptDrop takes.
    const int index = target.row < 0 ? -1 : m_controller->childIndexForRow(target.item, target.row);
    // The event is accepted only once the controller has taken the drop, so a failed drop is not
    // reported to the source as a move.
    if (m_controller->acceptDrop(event->mimeData(), target.item, index, action, event->modifiers())) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}
