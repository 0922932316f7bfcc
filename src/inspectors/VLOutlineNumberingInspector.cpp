/*
 * Edits a list of numbering formats, one row per level, and a depth setting for the selected
 * topics. The table works on copies: updateTable() fills m_allFormatItems from the last inspected
 * record, and pushFormatArrayToSelectedTopics() writes new copies of the whole list to the
 * inspected records. Cell edits change an item in place and reach the topics through the observer
 * of the format-changed notification, while adding, removing and replacing rows go through
 * formatItemsChanged(). Both paths obey m_reloading, which holds back writes while the table is
 * refilled or a push is under way.
 */
#include "inspectors/VLOutlineNumberingInspector.h"

#include "document/VLPersistentDocument.h"
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLOutlineNumberingTransformers.h"
#include "inspectors/VLSubsetArrayController.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "styles/VLOutlineNumberFormatItem.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kNumberingSampleRole = Qt::UserRole + 1;
const QString kNumberingDepthKey = QStringLiteral("outlineNumberDepth_unique_gen");
// Indexed by table column, so the order must match the column numbers used in data(), setData()
// and createEditor().
const QStringList kNumberingColumns{QStringLiteral("numberFormat"), QStringLiteral("separator"),
                                    QStringLiteral("prefix"), QStringLiteral("suffix")};

// Null for an empty pointer as well as for an object of another class, so callers need only one
// test.
VLDTopicMapView *numberingRecord(const std::shared_ptr<VLObject> &object)
{
    return qobject_cast<VLDTopicMapView *>(object.get());
}

// Items are held by shared pointer and changed in place by setData(). Without a copy, a cell edit
// would also alter whoever else holds the item.
std::shared_ptr<VLOutlineNumberFormatItem> numberingCopy(const VLOutlineNumberFormatItem &item)
{
    return VLOutlineNumberFormatItem::itemWithFormat(item.numberFormat(), item.separator(), item.prefix(),
                                                     item.suffix());
}

} // namespace

// The rows of the format table: the tab's items, the pop-up columns as the
// transformers' indexes (edit role) and their closed titles (display role).
class VLOutlineNumberingInspector::FormatModel : public QAbstractTableModel
{
public:
    explicit FormatModel(VLOutlineNumberingInspector *tab) : QAbstractTableModel(tab), m_tab(tab) {}

    int rowCount(const QModelIndex &parent) const override
    {
        // The table is flat: a valid parent is a cell, and cells have no rows below them.
        return parent.isValid() ? 0 : m_tab->countOfAllFormatItems();
    }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 4; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *titles[] = {"Style", "Separator", "Prefix", "Suffix"};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return VLLocalizedString(titles[section]);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Without this flag the table's edit triggers would open no editor for the prefix and
        // suffix cells.
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_tab->countOfAllFormatItems())
            return {};
        const VLOutlineNumberFormatItem &item = *m_tab->allFormatItems().at(index.row());
        const int column = index.column();
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        // Both roles start from the transformer's index. For an index of 2 in the style column,
        // the edit role gives 2, which setEditorData() looks up in the pop-up, and the display
        // role gives "B".
        if (column == 0 || column == 1) {
            const QVariant transformed = column == 0
                                             ? VLOutlineNumberFormatTransformer().transformedValue(item.numberFormat())
                                             : VLOutlineSeparatorValueTransformer().transformedValue(item.separator());
            return role == Qt::EditRole ? transformed
                                        : QVariant(popUpTitle(kNumberingColumns.at(column), transformed.toInt()));
        }
        return column == 2 ? item.prefix() : item.suffix();
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole || index.row() >= m_tab->countOfAllFormatItems())
            return false;
        // Changes the tab's own item and writes nothing to the topics; that is left to the
        // notification observer set up in loadInterface(). For the first two columns the value is
        // a transformer index, for the others it is the text itself.
        VLOutlineNumberFormatItem &item = *m_tab->allFormatItems().at(index.row());
        switch (index.column()) {
        case 0: {
            // An index the transformer cannot turn back leaves the item as it was, and the false
            // return skips dataChanged.
            const QVariant format = VLOutlineNumberFormatTransformer().reverseTransformedValue(value);
            if (!format.isValid())
                return false;
            item.setNumberFormat(format.toString());
            break;
        }
        case 1: {
            const QVariant separator = VLOutlineSeparatorValueTransformer().reverseTransformedValue(value);
            if (!separator.isValid())
                return false;
            item.setSeparator(separator.toString());
            break;
        }
        case 2:
            item.setPrefix(value.toString());
            break;
        default:
            item.setSuffix(value.toString());
            break;
        }
        emit dataChanged(index, index);
        return true;
    }

    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;

private:
    VLOutlineNumberingInspector *m_tab;
};

namespace {

// The items of an open pop-up show their sample text.
class VLOutlineSampleItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call fills the text from the display role, so the sample has to be set after
        // it. The combo box still uses the display text for its closed face.
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = index.data(kNumberingSampleRole).toString();
    }
};

} // namespace

// The pop-ups of the style and separator columns, always shown in their
// cells (as pop-up cells are).
class VLOutlineNumberingInspector::FormatDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Prefix and suffix are free text and get the ordinary editor, opened on demand instead of
        // staying open.
        if (index.column() > 1)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *popUp = new QComboBox(parent);
        popUp->setObjectName(kNumberingColumns.at(index.column()) + QStringLiteral("PopUp"));
        // Closed, a pop-up shows its item's title; open, its items show samples.
        popUp->setItemDelegate(new VLOutlineSampleItemDelegate(popUp));
        const QString column = kNumberingColumns.at(index.column());
        if (index.column() == 0) {
            static const char *samples[] = {"1, 2, 3", "A, B, C", "a, b, c", "I, II, III", "i, ii, iii"};
            for (int i = 0; i < 5; ++i) {
                // The data counts from 1, as popUpTitle() and the transformers' indexes do, while
                // pop-up positions count from 0. Position 1 thus carries 2, shows "B" when closed
                // and "A, B, C" in the list.
                popUp->addItem(popUpTitle(column, i + 1), i + 1);
                popUp->setItemData(i, QString::fromLatin1(samples[i]), kNumberingSampleRole);
            }
        } else {
            const QStringList &separators = VLOutlineSeparatorValueTransformer::separators();
            for (int i = 0; i < separators.size(); ++i) {
                popUp->addItem(popUpTitle(column, i + 1), i + 1);
                // An empty separator would give a blank line in the list, so a word stands in for
                // it. Only the sample changes; the item's data is still its index.
                popUp->setItemData(i, separators.at(i).isEmpty() ? VLLocalizedString("None") : separators.at(i),
                                   kNumberingSampleRole);
            }
        }
        // Every choice reaches the topics at once.
        auto *self = const_cast<FormatDelegate *>(this);
        // activated fires for the user's choice but not for setCurrentIndex(), so loading a value
        // in setEditorData() does not commit it back. The cast is needed because createEditor() is
        // const and the commitData signal is not.
        connect(popUp, &QComboBox::activated, self, [self, popUp] { emit self->commitData(popUp); });
        return popUp;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *popUp = qobject_cast<QComboBox *>(editor); popUp && index.column() <= 1) {
            // findData() gives -1 for an index no item carries, which leaves the pop-up without a
            // selection.
            popUp->setCurrentIndex(popUp->findData(index.data(Qt::EditRole).toInt()));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *popUp = qobject_cast<QComboBox *>(editor); popUp && index.column() <= 1) {
            // Passes on the item's data, the index counted from 1, and not the pop-up's position;
            // setData() hands it to the reverse transformer.
            model->setData(index, popUp->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

VLOutlineNumberingInspector::VLOutlineNumberingInspector(const QVariantMap &description) : VLInspector(description)
{
    VLOutlineNumberingTransformers::registerTransformers();
}

VLOutlineNumberingInspector::~VLOutlineNumberingInspector()
{
    // The observer's closure holds this tab's pointer, so it must not outlive the tab.
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

// Takes the index counted from 1: 3 in the style column gives "b". An index out of range, such as
// the 0 an invalid variant converts to, falls back to "2" for styles and "." for separators; an
// unknown column gives an empty string.
QString VLOutlineNumberingInspector::popUpTitle(const QString &column, int index)
{
    if (column == QLatin1String("numberFormat")) {
        static const char *titles[] = {"2", "B", "b", "I", "i"};
        return index >= 1 && index <= 5 ? QString::fromLatin1(titles[index - 1]) : QStringLiteral("2");
    }
    if (column == QLatin1String("separator")) {
        const QStringList &separators = VLOutlineSeparatorValueTransformer::separators();
        return index >= 1 && index <= separators.size() ? separators.at(index - 1) : QStringLiteral(".");
    }
    return {};
}

QAbstractTableModel *VLOutlineNumberingInspector::formatTableModel() const
{
    return m_model;
}

// Builds the controls first and calls refresh() last, because the refresh inserts rows and enables
// widgets. The rowsInserted connection has to exist by then, or the first rows would appear
// without their pop-ups.
QWidget *VLOutlineNumberingInspector::loadInterface()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    m_model = new FormatModel(this);
    m_formatTable = new QTableView(view);
    m_formatTable->setObjectName(QStringLiteral("formatTable"));
    m_formatTable->setModel(m_model);
    m_formatTable->setItemDelegate(new FormatDelegate(m_formatTable));
    m_formatTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_formatTable->verticalHeader()->setVisible(true);
    m_formatTable->horizontalHeader()->setStretchLastSection(true);
    m_formatTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                   | QAbstractItemView::EditKeyPressed);
    m_formatTable->installEventFilter(this);
    // Each new row needs its two pop-ups opened by hand, since persistent editors belong to single
    // cells. Replacing a row in place needs none of this, as its editors stay.
    connect(m_model, &QAbstractItemModel::rowsInserted, m_formatTable,
            [this](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    m_formatTable->openPersistentEditor(m_model->index(row, 0));
                    m_formatTable->openPersistentEditor(m_model->index(row, 1));
                }
            });
    layout->addWidget(m_formatTable);

    auto *rowButtons = new QHBoxLayout;
    m_addFormatButton = new QPushButton(QStringLiteral("+"), view);
    m_addFormatButton->setObjectName(QStringLiteral("addFormatButton"));
    m_addFormatButton->setToolTip(VLLocalizedString("Add a level"));
    connect(m_addFormatButton, &QPushButton::clicked, this, [this] {
        insertObjectInAllFormatItemsAtIndex(VLOutlineNumberFormatItem::init(), countOfAllFormatItems());
    });
    m_removeFormatButton = new QPushButton(QStringLiteral("-"), view);
    m_removeFormatButton->setObjectName(QStringLiteral("removeFormatButton"));
    m_removeFormatButton->setToolTip(VLLocalizedString("Remove the selected levels"));
    connect(m_removeFormatButton, &QPushButton::clicked, this, [this] { tableViewDeleteKeyPressed(); });
    rowButtons->addWidget(m_addFormatButton);
    rowButtons->addWidget(m_removeFormatButton);
    rowButtons->addStretch();
    layout->addLayout(rowButtons);

    auto *depthRow = new QHBoxLayout;
    depthRow->addWidget(new QLabel(VLLocalizedString("Levels:"), view));
    m_settingsRadioButtons = new VLButtonMatrix(view);
    m_settingsRadioButtons->setObjectName(QStringLiteral("settingsRadioButtons"));
    // The numbers serve as tags of the radio buttons and so as the values the binding exchanges
    // with the topics; -1 is the tag of "All".
    const int depths[] = {1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 6; ++i) {
        const QString title = depths[i] < 0 ? VLLocalizedString("All") : QString::number(depths[i]);
        m_settingsRadioButtons->addCell(new QRadioButton(title), depths[i], 0, i);
    }
    m_settingsRadioButtons->bindSelectedTag(boundInspectedObjectsController(), filteredKeyPath(kNumberingDepthKey));
    depthRow->addWidget(m_settingsRadioButtons);
    depthRow->addStretch();
    layout->addLayout(depthRow);

    VLNotificationCenter::defaultCenter().addObserver(
        this, VLOutlineNumberFormatChangedNotification, nullptr, [this](const VLNotification &notification) {
            // A push or a refill can itself raise this notification; answering it would start a
            // further push from inside the first.
            if (m_reloading)
                return;
            // The test is by identity, not equality: the copies held by the topics are other
            // objects, so a change to one of those does not set off a push from here.
            const bool ours = std::any_of(m_allFormatItems.begin(), m_allFormatItems.end(),
                                          [&](const auto &item) { return item.get() == notification.object(); });
            if (ours)
                pushFormatArrayToSelectedTopics();
        });
    refresh();
    return view;
}

bool VLOutlineNumberingInspector::eventFilter(QObject *watched, QEvent *event)
{
    // Handles the key before the table sees it, and returns true so that it goes no further.
    if (watched == m_formatTable && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            tableViewDeleteKeyPressed();
            return true;
        }
    }
    return VLInspector::eventFilter(watched, event);
}

// Null takes an object out of this tab's editing. That happens for anything but a topic node, for
// boundaries and shapes, and for records in a theme editor document; otherwise the base class's
// choice stands.
std::shared_ptr<VLObject> VLOutlineNumberingInspector::editedObjectFor(VLObject *inspected) const
{
    const auto *node = qobject_cast<VLDTopicNode *>(inspected);
    if (!node || node->isBoundary() || node->isShape())
        return nullptr;
    auto record = VLInspector::editedObjectFor(inspected);
    const VLDTopicMapView *view = numberingRecord(record);
    const VLPersistentDocument *document = view ? view->persistentDocument() : nullptr;
    if (document && document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        return nullptr;
    return record;
}

void VLOutlineNumberingInspector::refresh()
{
    updateSettingsRadioButtons();
    updateTable();
}

void VLOutlineNumberingInspector::insertObjectInAllFormatItemsAtIndex(
    const std::shared_ptr<VLOutlineNumberFormatItem> &item, int index)
{
    // An index past the end appends: with three rows, 9 becomes 3. The model must be told the same
    // clamped index that the list uses.
    index = std::clamp(index, 0, countOfAllFormatItems());
    if (m_model)
        m_model->beginInsertRows({}, index, index);
    m_allFormatItems.insert(index, item);
    // The list has to change between the begin and end calls, as the views ask for the new row
    // count once the insertion ends. This call also emits rowsInserted, which opens the row's
    // pop-ups.
    if (m_model)
        m_model->endInsertRows();
    formatItemsChanged();
}

void VLOutlineNumberingInspector::removeObjectFromAllFormatItemsAtIndex(int index)
{
    if (index < 0 || index >= countOfAllFormatItems())
        return;
    // The model may not exist yet, since it is made in loadInterface(); the list can be changed
    // without it.
    if (m_model)
        m_model->beginRemoveRows({}, index, index);
    m_allFormatItems.removeAt(index);
    if (m_model)
        m_model->endRemoveRows();
    formatItemsChanged();
}

void VLOutlineNumberingInspector::replaceObjectInAllFormatItemsAtIndex(
    int index, const std::shared_ptr<VLOutlineNumberFormatItem> &item)
{
    if (index < 0 || index >= countOfAllFormatItems() || !item)
        return;
    m_allFormatItems[index] = item;
    if (m_model)
        emit m_model->dataChanged(m_model->index(index, 0), m_model->index(index, 3));
    formatItemsChanged();
}

void VLOutlineNumberingInspector::formatItemsChanged()
{
    // Callers that change several rows set m_reloading first, so the steps in between are not
    // written to the topics.
    if (!m_reloading)
        pushFormatArrayToSelectedTopics();
}

void VLOutlineNumberingInspector::pushFormatArrayToSelectedTopics()
{
    // Set for the whole loop so that notifications raised by the records' setters do not lead back
    // here through the observer.
    m_reloading = true;
    for (const auto &object : boundInspectedObjectsController()->content()) {
        VLDTopicMapView *record = numberingRecord(object);
        if (!record)
            continue;
        // Each topic gets items of its own.
        FormatList formats;
        for (const auto &row : std::as_const(m_allFormatItems))
            formats << numberingCopy(*row);
        record->setOutlineFormatArray(formats);
    }
    m_reloading = false;
}

void VLOutlineNumberingInspector::updateTable()
{
    // With several topics selected, the table shows the formats of the last one, whereas a push
    // replaces the list of each inspected record. Without a record the list stays empty and the
    // table is cleared.
    const QList<std::shared_ptr<VLObject>> &content = boundInspectedObjectsController()->content();
    const VLDTopicMapView *record = content.isEmpty() ? nullptr : numberingRecord(content.last());
    FormatList formats;
    if (record) {
        // Empty entries are dropped here because the comparison and the copying below both
        // dereference the items.
        for (const auto &item : record->outlineFormatArray()) {
            if (item)
                formats << item;
        }
    }
    // The panels inspect again whenever the front window or its selection
    // may have changed; rows that already show the formats stay, so that a
    // pop-up open in the table is not taken away from under the pointer.
    const bool same = formats.size() == m_allFormatItems.size()
                      && std::equal(formats.begin(), formats.end(), m_allFormatItems.begin(),
                                    [](const auto &a, const auto &b) { return a->isEqual(b.get()); });
    if (same)
        return;
    // Refilling uses the same insert and remove methods as the user's edits. Without the flag,
    // clearing a table of three rows would write a list of two to the topics at the first removal.
    m_reloading = true;
    while (!m_allFormatItems.isEmpty())
        removeObjectFromAllFormatItemsAtIndex(0);
    // The rows are copies, so a cell edit changes the table's item and reaches the record only by
    // a push.
    for (const auto &item : std::as_const(formats))
        insertObjectInAllFormatItemsAtIndex(numberingCopy(*item), countOfAllFormatItems());
    m_reloading = false;
}

void VLOutlineNumberingInspector::updateSettingsRadioButtons()
{
    // loadInterface() creates the radio buttons after the table and the two row buttons, so this
    // one test covers all four pointers.
    if (!m_settingsRadioButtons)
        return;
    const bool any = !boundInspectedObjectsController()->content().isEmpty();
    m_settingsRadioButtons->setEnabled(any);
    m_settingsRadioButtons->reread();
    m_formatTable->setEnabled(any);
    m_addFormatButton->setEnabled(any);
    m_removeFormatButton->setEnabled(any);
}

// Serves both the minus button and the Delete and Backspace keys. With no row selected it returns
// before any write.
void VLOutlineNumberingInspector::tableViewDeleteKeyPressed()
{
    if (!m_formatTable)
        return;
    QList<int> rows;
    for (const QModelIndex &index : m_formatTable->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    // Highest row first, so that each removal leaves the remaining indexes valid. For rows 1 and
    // 3, removing 1 first would move the other to 2, and the call for 3 would hit the wrong row or
    // none.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // The rows go together; the shorter list is written once.
    m_reloading = true;
    for (int row : std::as_const(rows))
        removeObjectFromAllFormatItemsAtIndex(row);
    m_reloading = false;
    // The removals ran with the flag set and wrote nothing, so the push has to be made here, after
    // it is cleared.
    pushFormatArrayToSelectedTopics();
}

// Writes through the same controller and key path that the radio buttons are bound to, with -1
// standing for all levels as in their tags.
void VLOutlineNumberingInspector::settingChanged(int depth)
{
    boundInspectedObjectsController()->setValueForKeyPath(depth, filteredKeyPath(kNumberingDepthKey));
}
