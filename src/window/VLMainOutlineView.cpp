#include "window/VLMainOutlineView.h"

#include "window/VLHeightResizableTextFieldCell.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"

#include "canvas/VLCanvasViewController.h"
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
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTimer>

VL_LOGGER(VLMainOutlineView)

const QString VLMainOutlineView::ProcessEditedTopicNodesNotification =
    QStringLiteral("OutlineViewProcessEditedTopicNodes");
const QString VLMainOutlineView::ShownColumnsDefaultsKey = QStringLiteral("VLOutlineViewShownColumns");

namespace {

// Expansion is restored this many levels deep at most.
constexpr int kExpansionRecursionLimit = 50;
const char *const kSelectorProperty = "vlOutlineSelector";

int levelOf(const QModelIndex &index)
{
    int level = 0;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ++level;
    return level;
}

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
    setUniformRowHeights(false);
    setIndentation(14);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setAllColumnsShowFocus(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(16);

    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, &VLMainOutlineView::processEditedTopicNodes, ProcessEditedTopicNodesNotification, this);
    center.addObserver(this, &VLMainOutlineView::topicNodeEdited, VLTopicDidEditContentNotification);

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
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

void VLMainOutlineView::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model);
    if (model) {
        header()->setSectionResizeMode(VLOutlineViewController::OutlineColumnIndex, QHeaderView::Stretch);
        for (int column = 1; column < model->columnCount(); ++column) {
            header()->setSectionResizeMode(column, QHeaderView::Fixed);
            header()->resizeSection(column, 20);
        }
        readShownColumns();
    }
    buildMenus();
}

// --- Reloading and expansion ---------------------------------------------------------------------------

void VLMainOutlineView::reloadData(const std::function<void()> &reset)
{
    {
        const QScopedValueRollback reloading(m_reloading, true);
        reset();
    }
    if (m_configurationMenu) {
        for (QAction *item : m_configurationMenu->actions()) {
            if (item->isCheckable())
                item->setChecked(isColumnShown(item->data().toInt()));
        }
    }
    resetExpandedStateForItem(QModelIndex(), 0);
}

void VLMainOutlineView::resetExpandedStateForItem(const QModelIndex &item, int recursionLevel)
{
    if (recursionLevel > kExpansionRecursionLimit || !model() || !m_controller)
        return;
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
    if (node->view()->expandedInOutlineView()) {
        expand(row);
        resetExpandedStateForItem(row, recursionLevel + 1);
    } else if (isExpanded(row)) {
        collapse(row);
    }
}

void VLMainOutlineView::noteHeightOfAllRowsChanged()
{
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
    const auto edited = std::exchange(m_editedTopicNodes, {});
    if (!m_controller)
        return;
    for (const auto &weak : edited) {
        const auto node = weak.lock();
        if (!node)
            continue;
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
    editor->setGeometry(visualRect(row));
}

QVariantMap VLMainOutlineView::shouldChangeTypingAttributes(const QVariantMap &oldAttributes,
                                                            const QVariantMap &newAttributes)
{
    if (!newAttributes.contains(VLTextAttribute::Attachment))
        return newAttributes;
    QVariantMap attributes = newAttributes;
    for (auto it = oldAttributes.cbegin(); it != oldAttributes.cend(); ++it)
        attributes.insert(it.key(), it.value());
    return attributes;
}

QWidget *VLMainOutlineView::beginEditingSelectedRow()
{
    if (!selectionModel())
        return nullptr;
    // The most recently selected row.
    QModelIndex row = selectionModel()->currentIndex();
    if (!row.isValid() || !selectionModel()->isRowSelected(row.row(), row.parent())) {
        const QModelIndexList rows = selectionModel()->selectedRows(VLOutlineViewController::OutlineColumnIndex);
        row = rows.isEmpty() ? QModelIndex() : rows.last();
    }
    if (!row.isValid())
        return nullptr;
    row = row.siblingAtColumn(VLOutlineViewController::OutlineColumnIndex);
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
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void VLMainOutlineView::inputMethodEvent(QInputMethodEvent *event)
{
    if (event->preeditString().isEmpty() && event->commitString().isEmpty()) {
        QTreeView::inputMethodEvent(event);
        return;
    }
    if (QWidget *editor = beginEditingSelectedRow()) {
        QCoreApplication::sendEvent(editor, event);
        editor->update();
    }
    event->accept();
}

QVariant VLMainOutlineView::inputMethodQuery(Qt::InputMethodQuery query) const
{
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
    window->createSiblingNode(nullptr);
    setFocus(Qt::OtherFocusReason);
}

void VLMainOutlineView::delete_()
{
    VLMainWindowController *window = m_controller ? m_controller->mainWindowController() : nullptr;
    if (!window)
        return;
    window->delete_(nullptr);
    m_controller->synchronizeSelectionFromMap();
}

void VLMainOutlineView::cancelOperation()
{
    VLMainWindowController *window = m_controller ? m_controller->mainWindowController() : nullptr;
    VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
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
    if (!saved.isValid())
        return;
    const QStringList shown = saved.toStringList();
    if (!m_controller)
        return;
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
        setColumnHidden(column, !listed && m_controller->shouldAllowTogglingColumn(column));
    }
}

QRegion VLMainOutlineView::visualRegionForSelection(const QItemSelection &) const
{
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

void VLMainOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTreeView::drawRow(painter, option, index);
    if (!m_horizontalGrid && !m_verticalGrid)
        return;
    painter->save();
    painter->setPen(QPen(palette().color(QPalette::Mid), 0));
    const QRect row = option.rect;
    if (m_horizontalGrid)
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    if (m_verticalGrid) {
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
