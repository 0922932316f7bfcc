// The toolbar's customisation palette.

#include "window/VLToolbarCustomizationPalette.h"

#include "platform/VLCommandRouter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLPanelResponder.h"
#include "window/VLToolbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Rows in both lists carry their item's identifier under this role, and the handlers read it back
// from there. The visible text is a palette label and may change with the language, so it cannot
// serve as a key.
constexpr int kPaletteIdentifierRole = Qt::UserRole + 1;

// Separators and flexible spaces may stand in the toolbar several times, while other items stand
// there once at most; addAllowedItem decides by this.
bool paletteItemRepeats(const QString &identifier)
{
    return identifier == VLToolbarDelegate::SeparatorItemIdentifier
           || identifier == VLToolbarDelegate::FlexibleSpaceItemIdentifier;
}

// Copies icon, label, tool tip and identifier and keeps no pointer to the item, so a row stays
// valid after its item is deleted. The list the row is added to owns it.
QListWidgetItem *paletteRowForItem(VLToolbarItem &item)
{
    auto *row = new QListWidgetItem(item.image(), item.paletteLabel());
    row->setData(kPaletteIdentifierRole, item.itemIdentifier());
    row->setToolTip(item.toolTip());
    return row;
}

} // namespace

VLToolbarCustomizationPalette::VLToolbarCustomizationPalette(VLToolbar *toolbar)
    : QDialog(toolbar ? toolbar->window() : nullptr, Qt::Tool), m_toolbar(toolbar)
{
    setObjectName(QStringLiteral("VLToolbarCustomizationPalette"));
    setWindowTitle(VLLocalizedString("Customize Toolbar"));
    // Closing only hides the dialog, so the same one can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A panel: while it is in front, the toolbar's items still follow the
    // window behind it.
    setProperty(VLCommandRouter::servesMainWindowProperty, true);
    VLPanelResponder::noteServedWindow();

    auto *layout = new QVBoxLayout(this);
    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(VLLocalizedString("Items in the toolbar:")), 0, 0);
    lists->addWidget(new QLabel(VLLocalizedString("Drag or add your favorite items into the toolbar:")), 0, 2);

    m_current = new QListWidget;
    m_current->setObjectName(QStringLiteral("CurrentToolbarItems"));
    m_current->setDragDropMode(QAbstractItemView::InternalMove);
    m_current->setIconSize(QSize(24, 24));
    lists->addWidget(m_current, 1, 0);

    auto *middle = new QVBoxLayout;
    auto *add = new QPushButton(VLLocalizedString("< Add"));
    add->setObjectName(QStringLiteral("AddItem"));
    auto *remove = new QPushButton(VLLocalizedString("Remove"));
    remove->setObjectName(QStringLiteral("RemoveItem"));
    auto *up = new QPushButton(VLLocalizedString("Move Up"));
    up->setObjectName(QStringLiteral("MoveItemUp"));
    auto *down = new QPushButton(VLLocalizedString("Move Down"));
    down->setObjectName(QStringLiteral("MoveItemDown"));
    middle->addStretch();
    for (QPushButton *button : {add, remove, up, down})
        middle->addWidget(button);
    middle->addStretch();
    lists->addLayout(middle, 1, 1);

    m_allowed = new QListWidget;
    m_allowed->setObjectName(QStringLiteral("AllowedToolbarItems"));
    m_allowed->setIconSize(QSize(24, 24));
    lists->addWidget(m_allowed, 1, 2);
    layout->addLayout(lists);

    auto *options = new QHBoxLayout;
    options->addWidget(new QLabel(VLLocalizedString("Show")));
    m_display = new QComboBox;
    m_display->setObjectName(QStringLiteral("DisplayMode"));
    // The mode number travels as item data because it differs from the row: "Icon & Text" is row 0
    // but mode 1. Both the handler and reloadCurrentItems go by the data.
    m_display->addItem(VLLocalizedString("Icon & Text"), int(VLToolbar::DisplayModeIconAndLabel));
    m_display->addItem(VLLocalizedString("Icon Only"), int(VLToolbar::DisplayModeIconOnly));
    m_display->addItem(VLLocalizedString("Text Only"), int(VLToolbar::DisplayModeLabelOnly));
    options->addWidget(m_display);
    m_small = new QCheckBox(VLLocalizedString("Use Small Size"));
    m_small->setObjectName(QStringLiteral("UseSmallSize"));
    options->addWidget(m_small);
    options->addStretch();
    auto *restore = new QPushButton(VLLocalizedString("Restore Default Set"));
    restore->setObjectName(QStringLiteral("RestoreDefaultSet"));
    options->addWidget(restore);
    auto *done = new QPushButton(VLLocalizedString("Done"));
    done->setObjectName(QStringLiteral("Done"));
    done->setDefault(true);
    options->addWidget(done);
    layout->addLayout(options);

    fillAllowedItems();
    reloadCurrentItems();
    resize(720, 460);

    connect(add, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem *row = m_allowed->currentItem())
            addAllowedItem(row->data(kPaletteIdentifierRole).toString());
    });
    connect(m_allowed, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *row) { addAllowedItem(row->data(kPaletteIdentifierRole).toString()); });
    connect(remove, &QPushButton::clicked, this, &VLToolbarCustomizationPalette::removeSelectedItem);
    connect(up, &QPushButton::clicked, this, [this] { moveSelectedItem(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveSelectedItem(1); });
    connect(restore, &QPushButton::clicked, this, &VLToolbarCustomizationPalette::restoreDefaultSet);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    // `activated` comes only from a choice of the user, so the setCurrentIndex call in
    // reloadCurrentItems does not lead back here.
    connect(m_display, &QComboBox::activated, this,
            [this](int index) { setDisplayMode(m_display->itemData(index).toInt()); });
    connect(m_small, &QCheckBox::toggled, this, &VLToolbarCustomizationPalette::setUseSmallSize);
    // Rows dragged into a new order in the list reorder the toolbar.
    connect(m_current->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        if (!m_toolbar)
            return;
        QStringList order;
        for (int i = 0; i < m_current->count(); ++i)
            order << m_current->item(i)->data(kPaletteIdentifierRole).toString();
        // With rows A, B, C and C dragged to the top, the order C, A, B differs from the toolbar's
        // and is handed over. An equal order is dropped, because setItemIdentifiers would replace
        // every item for nothing.
        if (order != m_toolbar->itemIdentifiers())
            m_toolbar->setItemIdentifiers(order);
    });
    // Adding and removing change only the toolbar and count on this signal to bring the list up to
    // date.
    if (m_toolbar)
        connect(m_toolbar, &VLToolbar::itemsChanged, this, &VLToolbarCustomizationPalette::reloadCurrentItems);
}

VLToolbarCustomizationPalette::~VLToolbarCustomizationPalette() = default;

VLToolbar *VLToolbarCustomizationPalette::toolbar() const
{
    return m_toolbar.data();
}

// Each allowed identifier is built as a temporary item, copied into a row and deleted at the end
// of its turn. Without a toolbar or delegate the list stays empty.
void VLToolbarCustomizationPalette::fillAllowedItems()
{
    m_allowed->clear();
    if (!m_toolbar || !m_toolbar->delegate())
        return;
    VLToolbarDelegate *delegate = m_toolbar->delegate();
    for (const QString &identifier : delegate->toolbarAllowedItemIdentifiers(m_toolbar)) {
        // Palette items are built as toolbar items are.
        std::unique_ptr<VLToolbarItem> item(delegate->toolbarItemForItemIdentifier(m_toolbar, identifier, false));
        // The delegate returns null for an identifier outside its catalogue; such an entry gets no
        // row.
        if (item)
            m_allowed->addItem(paletteRowForItem(*item));
    }
}

// Rebuilds the rows in the order of the toolbar's items, so that row n is toolbar index n.
// Removing, moving and inserting all pass row numbers on as toolbar indexes and depend on this.
void VLToolbarCustomizationPalette::reloadCurrentItems()
{
    // Read before clear(), which drops the current row.
    const int row = m_current->currentRow();
    m_current->clear();
    if (!m_toolbar)
        return;
    for (VLToolbarItem *item : m_toolbar->items())
        m_current->addItem(paletteRowForItem(*item));
    // The same row number is selected again, not the same item. If row 4 of five was removed, four
    // rows are left, 4 < 4 fails and no selection is restored.
    if (row >= 0 && row < m_current->count())
        m_current->setCurrentRow(row);
    const int display = m_toolbar->displayMode();
    // A mode without an entry, such as DisplayModeDefault (0), leaves the combo box as it was.
    for (int i = 0; i < m_display->count(); ++i) {
        if (m_display->itemData(i).toInt() == display)
            m_display->setCurrentIndex(i);
    }
    // Unlike `activated`, `toggled` also fires for changes made by code. Unblocked, setChecked
    // could call setUseSmallSize, which sets the size mode and reloads once more.
    const QSignalBlocker blocker(m_small);
    m_small->setChecked(m_toolbar->isSmall());
}

// Returns false, with the toolbar unchanged, when the toolbar or delegate is gone, the identifier
// is not allowed, or a non-repeating item is already there.
bool VLToolbarCustomizationPalette::addAllowedItem(const QString &identifier)
{
    if (!m_toolbar || !m_toolbar->delegate()
        || !m_toolbar->delegate()->toolbarAllowedItemIdentifiers(m_toolbar).contains(identifier))
        return false;
    if (!paletteItemRepeats(identifier) && m_toolbar->itemWithIdentifier(identifier))
        return false;
    // Taken before the insertion, which can rebuild the list. With row 2 selected the item goes to
    // index 3; with none selected, -1 is out of range and means the end.
    const int row = m_current->currentRow();
    const bool added = m_toolbar->insertItemWithItemIdentifier(identifier, row >= 0 ? row + 1 : -1);
    // Selecting the new row makes the next addition land after it, so several additions in a row
    // keep their order.
    if (added)
        m_current->setCurrentRow(row >= 0 ? row + 1 : m_current->count() - 1);
    return added;
}

void VLToolbarCustomizationPalette::removeSelectedItem()
{
    const int row = m_current->currentRow();
    if (m_toolbar && row >= 0)
        m_toolbar->removeItemAtIndex(row);
}

// A step of -1 moves up and 1 moves down. At row 0 a step of -1 gives -1, which is out of range,
// so nothing happens; the last row is guarded the same way.
void VLToolbarCustomizationPalette::moveSelectedItem(int step)
{
    const int row = m_current->currentRow();
    if (!m_toolbar || row < 0)
        return;
    const int to = row + step;
    if (to < 0 || to >= m_toolbar->items().size())
        return;
    m_toolbar->moveItem(row, to);
    // A reload keeps the old row number, so the selection is moved here to follow the item.
    m_current->setCurrentRow(to);
}

// Only the set of items goes back to the default; display mode and size mode are not touched here.
void VLToolbarCustomizationPalette::restoreDefaultSet()
{
    if (m_toolbar && m_toolbar->delegate())
        m_toolbar->setItemIdentifiers(m_toolbar->delegate()->toolbarDefaultItemIdentifiers(m_toolbar));
}

void VLToolbarCustomizationPalette::setDisplayMode(int mode)
{
    if (m_toolbar)
        m_toolbar->setDisplayMode(mode);
    // Shows the mode the toolbar holds now, which need not be the one asked for.
    reloadCurrentItems();
}

void VLToolbarCustomizationPalette::setUseSmallSize(bool small)
{
    if (m_toolbar)
        m_toolbar->setSizeMode(small ? VLToolbar::SizeModeSmall : VLToolbar::SizeModeRegular);
    // The size mode can change the items themselves, so their rows are built anew along with the
    // check box.
    reloadCurrentItems();
}
