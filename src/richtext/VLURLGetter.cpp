/*
 * Asks the user for a link's target in a modal dialog and turns the answer into a QUrl. runWithURL
 * resets the state, fills the field and blocks in exec(); meanwhile the button slots leave their
 * outcome in m_actionTaken, m_actualUrl and the field, which runWithURL reads once the dialog
 * closes. The topic picker is a second dialog run inside the first, and its tree reads the live
 * document through TopicsModel. That document is found from m_topicNode, so the node must be set
 * before the outline can show anything.
 */
#include "richtext/VLURLGetter.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Puts a space for each line break character, including the Unicode line and paragraph separators,
// as the field and the outline rows show one line. The length stays the same: a "\r\n" pair
// becomes two spaces.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QChar(0x2028), QLatin1Char(' '));
    text.replace(QChar(0x2029), QLatin1Char(' '));
    return text;
}

QString topicFieldText(const QString &title)
{
    // Both values go in with a single arg() call, so a title that itself contains "%1" or "%2" is
    // left as it is.
    return QStringLiteral("%1: %2").arg(VLLocalizedString("Topic"), title);
}

// Having no parent is not enough to count as a root: the node's map must also name it as its root
// topic.
bool isMapRoot(const VLDTopicNode *node)
{
    if (!node || node->parent())
        return false;
    const auto map = const_cast<VLDTopicNode *>(node)->derivedMap();
    return map && map->rootTopicNode().get() == node;
}

} // namespace

// The topics outline over the chooser's data source: an item is a node.
class VLURLGetter::TopicsModel : public QAbstractItemModel
{
public:
    // The getter is both data source and QObject parent, so the model lives as long as the getter
    // does.
    explicit TopicsModel(VLURLGetter *getter) : QAbstractItemModel(getter), m_getter(getter) {}

    // The model keeps no copy of the tree, and its indexes hold plain node pointers. The reset
    // makes the view drop the old indexes and ask for everything again.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    VLDTopicNode *nodeAt(const QModelIndex &index) const
    {
        // An invalid index gives null, which the getter's outline methods take as the invisible
        // top level above the map roots.
        return index.isValid() ? static_cast<VLDTopicNode *>(index.internalPointer()) : nullptr;
    }

    QModelIndex indexOfNode(VLDTopicNode *node) const
    {
        if (!node)
            return {};
        // A node does not know its row, so the row is found by searching the children of its
        // parent, or the top level for a map root. The search goes through childOfItem, which
        // keeps the rows equal to those index() hands out. A node the outline does not list gives
        // an invalid index.
        VLDTopicNode *parent = isMapRoot(node) ? nullptr : node->parent().get();
        for (int row = 0; row < m_getter->numberOfChildrenOfItem(parent); ++row) {
            if (m_getter->childOfItem(row, parent) == node)
                return createIndex(row, 0, node);
        }
        return {};
    }

    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        VLDTopicNode *child = column == 0 ? m_getter->childOfItem(row, nodeAt(parent)) : nullptr;
        return child ? createIndex(row, 0, child) : QModelIndex();
    }

    QModelIndex parent(const QModelIndex &index) const override
    {
        VLDTopicNode *node = nodeAt(index);
        if (!node || isMapRoot(node))
            return {};
        // Qt needs the parent's own row here, counted among the grandparent's children, or the
        // same node would have two unequal indexes.
        return indexOfNode(node->parent().get());
    }

    int rowCount(const QModelIndex &parent) const override
    {
        // By Qt's convention only the first column has children.
        return parent.column() > 0 ? 0 : m_getter->numberOfChildrenOfItem(nodeAt(parent));
    }

    int columnCount(const QModelIndex &) const override { return 1; }

    bool hasChildren(const QModelIndex &parent) const override
    {
        return !parent.isValid() ? rowCount(parent) > 0 : m_getter->isItemExpandable(nodeAt(parent));
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return m_getter->objectValueForItem(nodeAt(index));
    }

private:
    VLURLGetter *m_getter;
};

VLURLGetter::VLURLGetter(QObject *parent) : QObject(parent)
{
    // The chooser's panel.
    m_panel = new QDialog;
    m_panel->setWindowTitle(VLLocalizedString("Hyperlink"));
    m_urlTextField = new QLineEdit(m_panel);
    auto *fileButton = new QPushButton(VLLocalizedString("Choose File..."), m_panel);
    auto *topicButton = new QPushButton(VLLocalizedString("Choose Topic..."), m_panel);
    m_cancelButton = new QPushButton(VLLocalizedString("Cancel"), m_panel);
    m_okButton = new QPushButton(VLLocalizedString("OK"), m_panel);
    // As the default button, OK is also pressed by Return in the field.
    m_okButton->setDefault(true);
    auto *layout = new QVBoxLayout(m_panel);
    layout->addWidget(m_urlTextField);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(fileButton);
    buttons->addWidget(topicButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);
    connect(m_okButton, &QPushButton::clicked, this, &VLURLGetter::OK);
    connect(m_cancelButton, &QPushButton::clicked, this, &VLURLGetter::cancel);
    connect(fileButton, &QPushButton::clicked, this, &VLURLGetter::selectFile);
    connect(topicButton, &QPushButton::clicked, this, &VLURLGetter::selectTopic);
    // Escape and closing the window count as Cancel.
    connect(m_panel, &QDialog::rejected, this, [this] { m_panel->hide(); });

    // The topic picker.
    m_topicSelectorPanel = new QDialog(m_panel);
    m_topicSelectorPanel->setWindowTitle(VLLocalizedString("Choose Topic"));
    m_topicsOutlineView = new QTreeView(m_topicSelectorPanel);
    m_topicsOutlineView->header()->hide();
    m_topicsModel = new TopicsModel(this);
    m_topicsOutlineView->setModel(m_topicsModel);
    m_topicsOutlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double-click chooses the topic, so it must not start editing the row.
    m_topicsOutlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *pickerCancel = new QPushButton(VLLocalizedString("Cancel"), m_topicSelectorPanel);
    auto *pickerOK = new QPushButton(VLLocalizedString("OK"), m_topicSelectorPanel);
    pickerOK->setDefault(true);
    auto *pickerLayout = new QVBoxLayout(m_topicSelectorPanel);
    pickerLayout->addWidget(m_topicsOutlineView);
    auto *pickerButtons = new QHBoxLayout;
    pickerButtons->addStretch();
    pickerButtons->addWidget(pickerCancel);
    pickerButtons->addWidget(pickerOK);
    pickerLayout->addLayout(pickerButtons);
    connect(pickerCancel, &QPushButton::clicked, this, &VLURLGetter::cancelTopicSelection);
    connect(pickerOK, &QPushButton::clicked, this, &VLURLGetter::confirmTopicSelection);
    connect(m_topicsOutlineView, &QTreeView::doubleClicked, this, &VLURLGetter::outlineViewDoubleClicked);
}

VLURLGetter::~VLURLGetter()
{
    // The chooser has no parent widget, so it is deleted here. The picker and its tree view are
    // its children and go with it, before the model, which is a child of this object and is
    // destroyed later.
    delete m_panel;
}

QString VLURLGetter::topicLinkForIdentifier(const QString &identifier)
{
    return QStringLiteral("vellumar://topic/%1").arg(identifier);
}

VLDDocument *VLURLGetter::document() const
{
    // Null if the node has gone or has no document; callers then find no topic and the outline
    // stays empty.
    const auto node = m_topicNode.lock();
    VLPersistentDocument *persistent = node ? node->persistentDocument() : nullptr;
    return persistent ? persistent->vellumarDocument() : nullptr;
}

void VLURLGetter::lockFieldWithTopicTitle(const QString &title)
{
    // The field's text is for show from here on. It is no URL, so the real link must be in
    // m_actualUrl, which the callers set themselves.
    m_urlTextField->setText(topicFieldText(oneLine(title)));
    m_urlTextField->setReadOnly(true);
    m_urlTextField->setEnabled(false);
}

void VLURLGetter::unlockField()
{
    m_urlTextField->setReadOnly(false);
    m_urlTextField->setEnabled(true);
}

QUrl VLURLGetter::runWithURL(const std::optional<QString> &urlText, VLDTopicNode *node)
{
    // Only OK sets this to 1, so every other way of closing the dialog counts as Cancel.
    m_actionTaken = 0;
    // The node must already be owned by a shared_ptr for shared_from_this to work. It is kept
    // weakly, so the chooser does not hold on to a deleted topic.
    m_topicNode =
        node ? std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()) : std::weak_ptr<VLDTopicNode>();
    unlockField();
    const QString given = urlText ? *urlText : QStringLiteral("http://");
    // Percent codes are decoded for reading only: "a%20b" is shown as "a b", while the given text
    // itself stays unchanged.
    m_urlTextField->setText(QUrl::fromPercentEncoding(given.toUtf8()));

    const QUrl givenURL = given.isEmpty() ? QUrl() : QUrl(given, QUrl::TolerantMode);
    if (givenURL.scheme() == QStringLiteral("vellumar")) {
        VLDDocument *model = document();
        const QString identifier = givenURL.path().section(QLatin1Char('/'), -1);
        // If the identifier is not found in this document, the field stays open for editing and
        // shows the link as text.
        if (VLDTopic *topic = model && !identifier.isEmpty() ? model->findTopicById(identifier) : nullptr) {
            lockFieldWithTopicTitle(topic->plainTextTitle());
            m_actualUrl = given;
        }
    }

    m_panel->exec();
    m_panel->hide();

    if (m_actionTaken == 1) {
        // A topic link is looked at first because the locked field then holds "Topic: <title>",
        // which would otherwise be read as a file name.
        if (!m_actualUrl.isEmpty()) {
            const QUrl result(m_actualUrl, QUrl::TolerantMode);
            m_actualUrl.clear();
            return result;
        }
        const QString text = m_urlTextField->text();
        m_topicNode.reset();
        if (text.trimmed().isEmpty())
            return {};
        const QUrl typed(text, QUrl::TolerantMode);
        // Tolerant parsing also accepts a bare path as a relative URL, so having a scheme is what
        // decides. "/tmp/a.txt" has none and becomes a file URL.
        if (!typed.scheme().isEmpty() && typed.isValid())
            return typed;
        return QUrl::fromLocalFile(text);
    }
    m_topicNode.reset();
    m_actualUrl.clear();
    // givenURL was made from the text before it was decoded for display, so Cancel returns the
    // link unaltered, whatever was typed.
    return given.isEmpty() ? QUrl() : givenURL;
}

void VLURLGetter::OK()
{
    // done() ends the exec() in runWithURL, which then takes the 1 as OK. cancel() leaves the
    // value at 0.
    m_actionTaken = 1;
    m_panel->done(QDialog::Accepted);
}

void VLURLGetter::cancel()
{
    m_panel->done(QDialog::Rejected);
}

void VLURLGetter::selectFile()
{
    QFileDialog dialog(m_panel, VLLocalizedString("Choose File"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontResolveSymlinks, false);
    // Closing the file dialog without a choice leaves the field as it was, locked or not.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_urlTextField->setText(dialog.selectedFiles().first());
    unlockField();
}

void VLURLGetter::selectTopic()
{
    // The document may have changed since the picker was last open. Expanding has to come after
    // the reload, as a reset collapses the tree.
    m_topicsModel->reload();
    m_topicsOutlineView->expandAll();
    // Opens the picker with the topic linked so far selected, provided it still exists and is
    // listed in the outline.
    if (m_actualUrl.startsWith(QStringLiteral("vellumar:"))) {
        const QString identifier = QUrl(m_actualUrl, QUrl::TolerantMode).path().section(QLatin1Char('/'), -1);
        VLDDocument *model = document();
        VLDTopic *topic = model && !identifier.isEmpty() ? model->findTopicById(identifier) : nullptr;
        if (const auto node = topic ? topic->topicNode() : nullptr) {
            const QModelIndex index = m_topicsModel->indexOfNode(node.get());
            if (index.isValid())
                m_topicsOutlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
    }
    // The result is not needed: a choice has already been stored by takeTopicAtIndex, and Cancel
    // stores nothing.
    m_topicSelectorPanel->exec();
    m_topicSelectorPanel->hide();
}

void VLURLGetter::takeTopicAtIndex(const QModelIndex &index)
{
    VLDTopicNode *node = m_topicsModel->nodeAt(index);
    const auto topic = node ? node->topic() : nullptr;
    // An invalid index or a node without a topic keeps the previous link and field.
    if (!topic)
        return;
    m_actualUrl = topicLinkForIdentifier(topic->vlObjectId());
    lockFieldWithTopicTitle(m_topicsModel->data(index, Qt::DisplayRole).toString());
}

void VLURLGetter::outlineViewDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid() || index.row() < 0)
        return;
    takeTopicAtIndex(index);
    m_topicSelectorPanel->done(QDialog::Accepted);
}

void VLURLGetter::confirmTopicSelection()
{
    // OK with nothing selected just closes the picker.
    const QModelIndexList selected = m_topicsOutlineView->selectionModel()->selectedIndexes();
    if (!selected.isEmpty())
        takeTopicAtIndex(selected.first());
    m_topicSelectorPanel->done(QDialog::Accepted);
}

void VLURLGetter::cancelTopicSelection()
{
    m_topicSelectorPanel->done(QDialog::Rejected);
}

// ---- The topics outline's data ------------------------------------------------------------------

QList<VLDTopicNode *> VLURLGetter::childrenOfItem(VLDTopicNode *item) const
{
    QList<VLDTopicNode *> children;
    // Null asks for the top level: one root for each map that has one, or an empty list without a
    // document.
    if (!item) {
        if (VLDDocument *model = document()) {
            for (const auto &map : model->maps()) {
                if (map->rootTopicNode())
                    children.append(map->rootTopicNode().get());
            }
        }
        return children;
    }
    // The order of the types fixes the row numbers. A map root with two topics, one callout and
    // one floating topic has them in rows 0 and 1, 2, and 3.
    QList<int> types{VLDTopicNode::TopicType, VLDTopicNode::CalloutType};
    if (isMapRoot(item))
        types.append(VLDTopicNode::FloatingTopicType);
    for (const int type : types) {
        for (const auto &child : item->orderedChildrenOfType(type))
            children.append(child.get());
    }
    return children;
}

int VLURLGetter::numberOfChildrenOfItem(VLDTopicNode *item) const
{
    // The list is built anew on each call, so counts and children follow the document as it is
    // now, at the cost of walking the children again.
    return int(childrenOfItem(item).size());
}

VLDTopicNode *VLURLGetter::childOfItem(int index, VLDTopicNode *item) const
{
    const QList<VLDTopicNode *> children = childrenOfItem(item);
    // A row out of range gives null, which the model turns into an invalid index.
    return index >= 0 && index < children.size() ? children.at(index) : nullptr;
}

bool VLURLGetter::isItemExpandable(VLDTopicNode *item) const
{
    return numberOfChildrenOfItem(item) > 0;
}

QString VLURLGetter::objectValueForItem(VLDTopicNode *item) const
{
    const auto topic = item ? item->topic() : nullptr;
    return topic ? oneLine(topic->plainTextTitle()) : QString();
}
