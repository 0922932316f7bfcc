#include "window/VLOutlineViewController.h"

#include "window/VLMainWindowController.h"

#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLSimplifiedTextStorage.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLSimplifiedTextView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {
// Rows of the outline: ordinary topics, callouts and floating topics.
bool outlineShowsNode(const VLDTopicNode *node)
{
    return node && (node->isDefaultTopicType() || node->isCallout() || node->isFloatingTopic());
}
const int NodeRole = Qt::UserRole + 1;
const int FilledRole = Qt::UserRole + 2;

// Edits cells with the field editor the window supplies.  That editor is
// shared by every cell edit of the window: when an edit ends it is hidden
// and handed back, never deleted.  Each edit gets a fresh simplified copy of
// the title; the edited text becomes the title when the edit is committed.
class VLOutlineCellDelegate : public QStyledItemDelegate
{
public:
    VLOutlineCellDelegate(QAbstractItemView *view, std::shared_ptr<std::function<QWidget *(QWidget *)>> provider)
        : QStyledItemDelegate(view), m_view(view), m_provider(std::move(provider))
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        auto *editor = *m_provider ? qobject_cast<VLSimplifiedTextView *>((*m_provider)(m_view)) : nullptr;
        if (!editor)
            return QStyledItemDelegate::createEditor(parent, option, index);
        m_fieldEditor = editor;
        editor->setParent(parent);
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return editor;
    }

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        if (editor && editor == m_fieldEditor) {
            m_fieldEditor->setTextStorage(nullptr);
            m_storage.reset();
            editor->hide();
            editor->setParent(nullptr);
            return;
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *field = qobject_cast<VLSimplifiedTextView *>(editor);
        if (!field || field != m_fieldEditor) {
            QStyledItemDelegate::setEditorData(editor, index);
            return;
        }
        auto storage = std::make_unique<VLSimplifiedTextStorage>();
        storage->setInitializing(true);
        auto *node = qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(index.data(NodeRole)));
        if (node && node->topic())
            storage->appendAttributedString(node->simplifiedAttributedString());
        else
            storage->replaceCharacters({0, 0}, index.data(Qt::DisplayRole).toString());
        storage->setInitializing(false);
        field->setTextStorage(storage.get());
        m_storage = std::move(storage);
        field->selectAll();
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *field = qobject_cast<VLSimplifiedTextView *>(editor);
        if (!field || field != m_fieldEditor || !m_storage) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        model->setData(index, m_storage->string(), Qt::EditRole);
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        editor->setGeometry(option.rect);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Return ends the edit in a cell as in a text field; Shift-Return
        // breaks the line.
        if (object == m_fieldEditor && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && !(key->modifiers() & Qt::ShiftModifier)) {
                emit commitData(m_fieldEditor);
                emit closeEditor(m_fieldEditor, QAbstractItemDelegate::NoHint);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    QAbstractItemView *m_view;
    std::shared_ptr<std::function<QWidget *(QWidget *)>> m_provider;
    mutable QPointer<VLSimplifiedTextView> m_fieldEditor;
    mutable std::unique_ptr<VLSimplifiedTextStorage> m_storage;
};
} // namespace

VLOutlineViewController::VLOutlineViewController()
{
    VLNotificationCenter::defaultCenter().addObserver(this, &VLOutlineViewController::childrenChanged,
                                                      VLTopicNodeDidModifyChildrenNotification);
    VLNotificationCenter::defaultCenter().addObserver(this, &VLOutlineViewController::titleChanged,
                                                      VLTopicDidEditContentNotification);
}

VLOutlineViewController::~VLOutlineViewController()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
    if (m_view && !m_view->parent())
        delete m_view.data();
}

std::shared_ptr<VLOutlineViewController> VLOutlineViewController::initWithNibName(const QString &)
{
    return std::make_shared<VLOutlineViewController>();
}

QWidget *VLOutlineViewController::view()
{
    if (!m_view) {
        auto *container = new QWidget();
        container->setObjectName(QStringLiteral("VLOutlineView"));
        auto *layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        m_outlineView = new QTreeWidget(container);
        m_outlineView->setObjectName(QStringLiteral("VLMainOutlineView"));
        m_outlineView->setHeaderHidden(true);
        m_outlineView->setColumnCount(1);
        m_outlineView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        m_outlineView->setItemDelegate(new VLOutlineCellDelegate(m_outlineView, m_fieldEditorProvider));
        layout->addWidget(m_outlineView);
        QObject::connect(m_outlineView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
            addChildRows(item, nodeForItem(item));
        });
        QObject::connect(m_outlineView, &QTreeWidget::itemChanged, this,
                         [this](QTreeWidgetItem *item, int column) { titleEdited(item, column); });
        m_view = container;
        reloadData();
    }
    return m_view;
}

QTreeWidget *VLOutlineViewController::outlineView()
{
    view();
    return m_outlineView.data();
}

void VLOutlineViewController::setRepresentedObject(const std::shared_ptr<VLDTopicNode> &root)
{
    if (root == m_representedObject)
        return;
    m_representedObject = root;
    reloadData();
}

void VLOutlineViewController::setFieldEditorProvider(std::function<QWidget *(QWidget *client)> provider)
{
    *m_fieldEditorProvider = std::move(provider);
}

VLDTopicNode *VLOutlineViewController::nodeForItem(QTreeWidgetItem *item) const
{
    if (!item)
        return nullptr;
    return qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(item->data(0, NodeRole)));
}

QTreeWidgetItem *VLOutlineViewController::itemForNode(VLDTopicNode *node)
{
    if (!m_outlineView || !node || !m_representedObject || m_outlineView->topLevelItemCount() == 0)
        return nullptr;
    QList<VLDTopicNode *> path;
    for (VLDTopicNode *each = node; each; each = each->parent().get())
        path.prepend(each);
    if (path.first() != m_representedObject.get())
        return nullptr;
    QTreeWidgetItem *item = m_outlineView->topLevelItem(0);
    for (int level = 1; level < path.size() && item; ++level) {
        addChildRows(item, nodeForItem(item));
        item->setExpanded(true);
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i) {
            if (nodeForItem(item->child(i)) == path.at(level))
                next = item->child(i);
        }
        item = next;
    }
    return item;
}

void VLOutlineViewController::fillItem(QTreeWidgetItem *item, VLDTopicNode *node)
{
    m_rowsByNode.insert(node, item);
    item->setData(0, NodeRole, VLObject::variantFromObject(node));
    item->setText(0, node->topic() ? node->topic()->plainTextTitle() : QString());
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    bool hasRows = false;
    for (const auto &child : node->children())
        hasRows = hasRows || outlineShowsNode(child.get());
    item->setChildIndicatorPolicy(hasRows ? QTreeWidgetItem::ShowIndicator
                                          : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void VLOutlineViewController::addChildRows(QTreeWidgetItem *item, VLDTopicNode *node)
{
    if (!item || !node || item->data(0, FilledRole).toBool())
        return;
    const bool wasFilling = m_filling;
    m_filling = true;
    item->setData(0, FilledRole, true);
    for (const auto &child : node->children()) {
        if (!outlineShowsNode(child.get()))
            continue;
        auto *row = new QTreeWidgetItem(item);
        fillItem(row, child.get());
    }
    m_filling = wasFilling;
}

void VLOutlineViewController::reloadData()
{
    m_reloadQueued = false;
    if (!m_outlineView)
        return;
    m_filling = true;
    // Keep what was open open.
    QSet<const VLDTopicNode *> expanded;
    for (QTreeWidgetItemIterator it(m_outlineView); *it; ++it) {
        if ((*it)->isExpanded())
            expanded.insert(nodeForItem(*it));
    }
    m_outlineView->clear();
    m_rowsByNode.clear();
    if (VLDTopicNode *root = m_representedObject.get()) {
        auto *top = new QTreeWidgetItem(m_outlineView);
        fillItem(top, root);
        addChildRows(top, root);
        top->setExpanded(true);
        QList<QTreeWidgetItem *> pending{top};
        while (!pending.isEmpty()) {
            QTreeWidgetItem *item = pending.takeFirst();
            for (int i = 0; i < item->childCount(); ++i) {
                QTreeWidgetItem *child = item->child(i);
                if (expanded.contains(nodeForItem(child))) {
                    addChildRows(child, nodeForItem(child));
                    child->setExpanded(true);
                    pending << child;
                }
            }
        }
    }
    m_filling = false;
}

void VLOutlineViewController::childrenChanged(const VLNotification &)
{
    // Changes come in bursts (a paste, an undo): reload once afterwards.
    if (m_reloadQueued || !m_outlineView || !m_representedObject)
        return;
    m_reloadQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_reloadQueued)
            reloadData();
    });
}

void VLOutlineViewController::titleChanged(const VLNotification &notification)
{
    const auto *topic = qobject_cast<const VLDTopic *>(notification.object());
    if (!topic || !m_outlineView || m_rowsByNode.isEmpty())
        return;
    const bool wasFilling = m_filling;
    m_filling = true;
    for (const auto &node : topic->topicNodes()) {
        if (QTreeWidgetItem *row = m_rowsByNode.value(node.get()))
            row->setText(0, topic->plainTextTitle());
    }
    m_filling = wasFilling;
}

void VLOutlineViewController::titleEdited(QTreeWidgetItem *item, int column)
{
    if (m_filling || column != 0)
        return;
    VLDTopicNode *node = nodeForItem(item);
    if (!node || !node->topic())
        return;
    const QString title = item->text(0);
    if (title == node->topic()->plainTextTitle())
        return;
    node->topic()->setPlainTextTitle(title);
    if (VLUndoManager *manager = node->undoManager())
        manager->setActionName(VLLocalizedString("Edit Topic Title"));
}

bool VLOutlineViewController::validateUserInterfaceItem(const QString &selector, QAction *item) const
{
    VLMainWindowController *window = mainWindowController();
    return window && window->validateUserInterfaceItem(selector, item);
}
