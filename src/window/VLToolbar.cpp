// The document window's toolbar: its items, its saved configuration and
// its delegate's catalogue.

#include "window/VLToolbar.h"

#include "inspectors/VLInspectorRegistry.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"
#include "window/VLToolbarCustomizationPalette.h"
#include "window/VLToolbarDragTopicView.h"

#include <QAction>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

// Builds the document window's toolbar from named items and keeps its layout in the user defaults.
// The toolbar asks its delegate for an item by identifier, the delegate fills one from the
// catalogue, and placing it makes the widget shown. A change by the user is saved and then copied
// to other toolbars of the same identifier; m_restoring is raised during bulk changes so that they
// are not saved step by step. A timer has the delegate enable or disable commands, through the
// shared router if there is one and otherwise through the target. Autosaving has to be on before
// setDelegate() for a saved layout to be read.
VL_LOGGER(VLToolbar)

namespace {

// Every toolbar, so that a change the user makes in one reaches the other
// windows' toolbars of the same identifier.
QList<QPointer<VLToolbar>> &allToolbars()
{
    static QList<QPointer<VLToolbar>> toolbars;
    return toolbars;
}

// One router serves all delegates. It is held weakly, so once it is destroyed the delegates go
// back to asking their own targets.
QPointer<VLCommandRouter> &toolbarCommandRouter()
{
    static QPointer<VLCommandRouter> router;
    return router;
}

// A label under a view item, as under the buttons.
class ToolbarViewHolder : public QWidget
{
public:
    // Adding the view to the layout makes it a child of this holder, so it is destroyed together
    // with the holder.
    ToolbarViewHolder(QWidget *view, const QString &label)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(1);
        layout->addWidget(view, 0, Qt::AlignHCenter);
        m_label = new QLabel(label, this);
        m_label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(m_label, 0, Qt::AlignHCenter);
    }
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label = nullptr;
};

} // namespace

// --- VLToolbarItem ----------------------------------------------------------------------------------

VLToolbarItem::VLToolbarItem(const QString &identifier, QObject *parent) : QObject(parent), m_identifier(identifier)
{
    setObjectName(identifier);
}

VLToolbarItem::~VLToolbarItem()
{
    // The toolbar action owns the widget shown for the item, and that
    // widget the view; an item never placed still owns them itself.
    if (m_toolbarAction)
        delete m_toolbarAction.data();
    else
        delete m_widget.data();
    // When the widget was the view, or held it, the view is gone by now and the pointer reads
    // null. Only a view that never got into a widget is deleted here.
    delete m_view.data();
}

void VLToolbarItem::setLabel(const QString &label)
{
    // A button with a default action takes its text from that action, so the button is written to
    // directly only when there is none. setImageName() follows the same rule for the icon.
    m_label = label;
    if (m_action)
        m_action->setText(label);
    if (m_button && !m_action)
        m_button->setText(label);
}

void VLToolbarItem::setToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    // An action with no tool tip of its own shows the label instead; a view is given the text as
    // it is, even when empty.
    if (m_action)
        m_action->setToolTip(toolTip.isEmpty() ? m_label : toolTip);
    if (m_view)
        m_view->setToolTip(toolTip);
}

void VLToolbarItem::setImageName(const QString &name)
{
    m_imageName = name;
    if (m_action)
        m_action->setIcon(image());
    if (m_button && !m_action)
        m_button->setIcon(image());
}

QIcon VLToolbarItem::image() const
{
    if (m_imageName.isEmpty())
        return QIcon();
    // The name is a file in the program's resources, without its extension: "Print" gives
    // ":/toolbar/Print.png".
    return QIcon(QStringLiteral(":/toolbar/%1.png").arg(m_imageName));
}

void VLToolbarItem::setMinSize(const QSize &size)
{
    m_minSize = size;
    applySize();
}

void VLToolbarItem::setMaxSize(const QSize &size)
{
    m_maxSize = size;
    applySize();
}

// Copies the item's label, tool tip and image onto the action, replacing what it had. Call this
// before widget(): a button is tied to the action only when it is made, and one that already
// exists is not tied to it here.
void VLToolbarItem::setAction(QAction *action, const QString &selector)
{
    m_action = action;
    m_selector = selector;
    if (!action)
        return;
    action->setText(m_label);
    action->setToolTip(m_toolTip.isEmpty() ? m_label : m_toolTip);
    action->setIcon(image());
}

// The view has to be set before widget() is first called, since the widget is built once, around
// whatever view there is at that time.
void VLToolbarItem::setView(QWidget *view)
{
    m_view = view;
    if (view && !m_toolTip.isEmpty())
        view->setToolTip(m_toolTip);
}

bool VLToolbarItem::isSeparator() const
{
    return m_identifier == VLToolbarDelegate::SeparatorItemIdentifier;
}

bool VLToolbarItem::isFlexibleSpace() const
{
    return m_identifier == VLToolbarDelegate::FlexibleSpaceItemIdentifier;
}

// Makes the widget on the first call and returns the same one afterwards. A tool button given as
// the view is used directly, another view is put in a holder with a label below it, and an item
// without a view gets a button of its own. A separator has no widget and yields null.
QWidget *VLToolbarItem::widget()
{
    if (m_widget || isSeparator())
        return m_widget;
    if (isFlexibleSpace()) {
        m_widget = new QWidget;
        // Growing sideways to take the free width is what pushes the items after it to the far end
        // of the toolbar.
        m_widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else if (auto *button = qobject_cast<QToolButton *>(m_view.data())) {
        m_button = button;
        m_widget = button;
        // With an action set, the text and icon are not copied onto the button here.
        if (!m_action) {
            button->setText(m_label);
            button->setIcon(image());
        }
    } else if (m_view) {
        m_widget = new ToolbarViewHolder(m_view, m_label);
    } else {
        m_button = new QToolButton;
        m_button->setAutoRaise(true);
        if (m_action)
            m_button->setDefaultAction(m_action);
        m_widget = m_button;
    }
    m_widget->setObjectName(m_identifier);
    // The mode and size may have been set before there was a widget, as placeItem() does, so the
    // remembered values are applied now.
    applyDisplay(m_displayMode, m_defaultSize);
    return m_widget;
}

// Makes the action that stands for the item in the QToolBar, once. Adding, moving and removing all
// go through this same object, so it must stay the same for the item's lifetime.
QAction *VLToolbarItem::toolbarAction()
{
    if (m_toolbarAction)
        return m_toolbarAction;
    if (isSeparator()) {
        m_toolbarAction = new QAction(this);
        m_toolbarAction->setSeparator(true);
    } else {
        auto *holder = new QWidgetAction(this);
        // The QWidgetAction takes ownership of the widget, which is why the destructor deletes the
        // action and not the widget when there is an action.
        holder->setDefaultWidget(widget());
        m_toolbarAction = holder;
    }
    m_toolbarAction->setObjectName(m_identifier);
    return m_toolbarAction;
}

// Remembers the mode and size even when no widget exists yet, so that widget() can apply them
// later. A button changes its style, while a held view hides its label or itself.
void VLToolbarItem::applyDisplay(int displayMode, const QSize &defaultSize)
{
    m_displayMode = displayMode;
    m_defaultSize = defaultSize;
    if (m_button) {
        switch (displayMode) {
        case VLToolbar::DisplayModeIconOnly:
            m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            break;
        case VLToolbar::DisplayModeLabelOnly:
            m_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            break;
        default:
            m_button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            break;
        }
    }
    // ToolbarViewHolder has no Q_OBJECT macro, so qobject_cast cannot be used on it.
    if (auto *holder = dynamic_cast<ToolbarViewHolder *>(m_widget.data())) {
        holder->label()->setVisible(displayMode != VLToolbar::DisplayModeIconOnly);
        if (m_view)
            m_view->setVisible(displayMode != VLToolbar::DisplayModeLabelOnly);
    }
    applySize();
}

// Sets the icon size of a button; other widgets are left alone. The item's maximum size wins over
// the toolbar's default. For the insert pull-down at 54 by 32, the width exceeds the height, so
// the icon becomes 32 by 32 and the minimum width stays 54. An item without a maximum, such as
// Print, gets 24 by 24 in a small toolbar.
void VLToolbarItem::applySize()
{
    if (!m_button)
        return;
    // The image fills the item's size; a view item (the insert pull-down)
    // is given its size's height for the image.
    QSize size = m_maxSize.isValid() ? m_maxSize : m_defaultSize;
    if (m_view == m_button && size.width() > size.height())
        size = QSize(size.height(), size.height());
    m_button->setIconSize(size);
    if (m_view == m_button && m_minSize.isValid())
        m_button->setMinimumWidth(m_minSize.width());
}

// --- VLToolbar ---------------------------------------------------------------------------------------

const QString VLToolbar::ItemIdentifiersKey = QStringLiteral("TB Item Identifiers");
// These keys are stored in the user defaults. If one is renamed, values saved under the old name
// are no longer found.
const QString VLToolbar::DisplayModeKey = QStringLiteral("TB Display Mode");
const QString VLToolbar::SizeModeKey = QStringLiteral("TB Size Mode");

VLToolbar::VLToolbar(const QString &identifier, QWidget *parent) : QToolBar(parent), m_identifier(identifier)
{
    setObjectName(identifier);
    setMovable(false);
    setFloatable(false);
    // The window's commands come and go with the selection: the items are
    // checked while the toolbar is shown.
    m_validationTimer = new QTimer(this);
    // Four checks a second, skipped while the toolbar is hidden.
    m_validationTimer->setInterval(250);
    connect(m_validationTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            validateVisibleItems();
    });
    m_validationTimer->start();
    // From here on saveConfiguration() in another toolbar can find this one. It passes over a
    // toolbar without a delegate, so nothing is copied in before setDelegate().
    allToolbars().append(this);
}

VLToolbar::~VLToolbar()
{
    // The toolbar's own entry is not yet null at this point and has to be removed by value. The
    // second call clears out entries whose toolbars have already gone.
    allToolbars().removeAll(QPointer<VLToolbar>(this));
    allToolbars().removeAll(QPointer<VLToolbar>());
    if (m_palette)
        delete m_palette.data();
    // The items are also children of the toolbar. Deleting them here takes them out of its
    // children, so QObject's destructor does not meet them again, and their actions go while the
    // toolbar is still whole.
    qDeleteAll(m_items);
    m_items.clear();
}

VLToolbarDelegate *VLToolbar::delegate() const
{
    return m_delegate.data();
}

// Fills the toolbar at once, from the saved configuration if it names at least one item and
// otherwise from the delegate's defaults. A saved dictionary without items counts as none, so its
// display and size modes are not used either. Passing null only detaches the delegate and leaves
// the items in place.
void VLToolbar::setDelegate(VLToolbarDelegate *delegate)
{
    m_delegate = delegate;
    if (!delegate)
        return;
    const QVariantMap saved = m_autosavesConfiguration
                                  ? VLUserDefaults::standardUserDefaults().dictionaryForKey(m_identifier)
                                  : QVariantMap();
    if (!saved.value(ItemIdentifiersKey).toList().isEmpty()) {
        setConfigurationFromDictionary(saved);
    } else {
        // Filling with the defaults is not a change by the user: with the flag raised, nothing is
        // saved and itemsChanged() is not emitted.
        m_restoring = true;
        setItemIdentifiers(delegate->toolbarDefaultItemIdentifiers(this));
        m_restoring = false;
    }
}

// A value outside the known modes counts as the default, and the default is stored as icon and
// label. The range test relies on DisplayModeDefault being the lowest value and
// DisplayModeLabelOnly the highest.
void VLToolbar::setDisplayMode(int mode)
{
    if (mode < DisplayModeDefault || mode > DisplayModeLabelOnly)
        mode = DisplayModeDefault;
    m_displayMode = mode == DisplayModeDefault ? int(DisplayModeIconAndLabel) : mode;
    applyDisplayToItems();
    if (!m_restoring)
        saveConfiguration();
}

// The default is stored as regular. All items first get the new default size; then the delegate
// gives those with sizes and images of their own the matching ones. Saving comes last.
void VLToolbar::setSizeMode(int mode)
{
    m_sizeMode = mode == SizeModeSmall ? int(SizeModeSmall) : (mode == SizeModeDefault ? int(SizeModeRegular) : mode);
    applyDisplayToItems();
    if (m_delegate)
        m_delegate->toolbarSizeModeChanged(this);
    if (!m_restoring)
        saveConfiguration();
}

QSize VLToolbar::defaultItemSize() const
{
    return isSmall() ? QSize(24, 24) : QSize(32, 32);
}

void VLToolbar::applyDisplayToItems()
{
    setIconSize(defaultItemSize());
    for (VLToolbarItem *item : std::as_const(m_items))
        item->applyDisplay(m_displayMode, defaultItemSize());
}

QStringList VLToolbar::itemIdentifiers() const
{
    QStringList identifiers;
    for (const VLToolbarItem *item : m_items)
        identifiers << item->itemIdentifier();
    return identifiers;
}

// Returns the first match. Separators share one identifier and may occur several times, so only
// the first of them can be reached this way.
VLToolbarItem *VLToolbar::itemWithIdentifier(const QString &identifier) const
{
    for (VLToolbarItem *item : m_items) {
        if (item->itemIdentifier() == identifier)
            return item;
    }
    return nullptr;
}

// Adds an item to both the widget's actions and m_items, which must stay in the same order because
// positions in one are used to find the action in the other. An index below zero or past the end
// appends. With three items, index 1 puts the new one before the second; index 3 or -1 puts it
// last.
void VLToolbar::placeItem(VLToolbarItem *item, int index)
{
    index = (index < 0 || index > m_items.size()) ? int(m_items.size()) : index;
    QAction *before = index < m_items.size() ? m_items.at(index)->toolbarAction() : nullptr;
    // The toolbar owns the item from here on.
    item->setParent(this);
    // Comes before toolbarAction(), which may build the widget, so that the widget starts out in
    // the toolbar's mode and size.
    item->applyDisplay(m_displayMode, defaultItemSize());
    // A null action to insert before means the end of the toolbar.
    insertAction(before, item->toolbarAction());
    m_items.insert(index, item);
}

// Returns false and changes nothing when there is no delegate or it does not know the identifier,
// so an outdated name in a saved configuration costs only that one item.
bool VLToolbar::insertItemWithItemIdentifier(const QString &identifier, int index)
{
    VLToolbarItem *item = m_delegate ? m_delegate->toolbarItemForItemIdentifier(this, identifier, true) : nullptr;
    if (!item) {
        VLLogWarn(QStringLiteral("The toolbar has no item \"%1\"; it is left out").arg(identifier));
        return false;
    }
    placeItem(item, index);
    // Checked at once, so that the new command does not wait for the next timer tick to show its
    // proper state.
    if (m_delegate)
        m_delegate->validateItem(item);
    if (!m_restoring) {
        saveConfiguration();
        emit itemsChanged();
    }
    return true;
}

void VLToolbar::removeItemAtIndex(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    VLToolbarItem *item = m_items.takeAt(index);
    // The action leaves the toolbar first; deleting the item then destroys the action and its
    // widget.
    removeAction(item->toolbarAction());
    delete item;
    if (!m_restoring) {
        saveConfiguration();
        emit itemsChanged();
    }
}

// Moves the existing item without making it anew. The target index counts after the item has been
// taken out, so it is the item's final position: in A, B, C, D, moving 0 to 2 leaves B, C, D, puts
// A before D and gives B, C, A, D. A target outside the range is brought to the nearest end.
void VLToolbar::moveItem(int from, int to)
{
    if (from < 0 || from >= m_items.size() || from == to)
        return;
    VLToolbarItem *item = m_items.takeAt(from);
    removeAction(item->toolbarAction());
    to = std::clamp(to, 0, int(m_items.size()));
    QAction *before = to < m_items.size() ? m_items.at(to)->toolbarAction() : nullptr;
    insertAction(before, item->toolbarAction());
    m_items.insert(to, item);
    if (!m_restoring) {
        saveConfiguration();
        emit itemsChanged();
    }
}

// Replaces all items by new ones, in the given order. With the flag raised the single removals and
// insertions neither save nor signal; one save and one signal follow at the end.
void VLToolbar::setItemIdentifiers(const QStringList &identifiers)
{
    const bool wasRestoring = m_restoring;
    m_restoring = true;
    while (!m_items.isEmpty())
        removeItemAtIndex(int(m_items.size()) - 1);
    for (const QString &identifier : identifiers)
        insertItemWithItemIdentifier(identifier, -1);
    // Put back to its earlier value and not simply lowered: when a saved configuration is being
    // read, the caller still has the size mode to set without saving.
    m_restoring = wasRestoring;
    if (!m_restoring) {
        saveConfiguration();
        emit itemsChanged();
    }
}

QVariantMap VLToolbar::configurationDictionary() const
{
    QVariantMap configuration;
    // The names are stored as a list of variants, the form in which
    // setConfigurationFromDictionary() reads them back one by one.
    configuration.insert(ItemIdentifiersKey, QVariant(itemIdentifiers()).toList());
    configuration.insert(DisplayModeKey, m_displayMode);
    configuration.insert(SizeModeKey, m_sizeMode);
    return configuration;
}

// Applies a saved or copied configuration without saving it again. One that names no items is
// ignored as a whole, and a missing mode leaves the present one. itemsChanged() is emitted once,
// at the end.
void VLToolbar::setConfigurationFromDictionary(const QVariantMap &configuration)
{
    const QVariantList identifiers = configuration.value(ItemIdentifiersKey).toList();
    if (identifiers.isEmpty())
        return;
    QStringList names;
    for (const QVariant &identifier : identifiers) {
        if (identifier.typeId() == QMetaType::QString)
            names << identifier.toString();
        else
            VLLogWarn(QStringLiteral("The saved toolbar names an item that is not text; it is left out"));
    }
    m_restoring = true;
    // The display mode is set first, so that the items are placed in it. The size mode comes after
    // the items because the delegate then goes through those in the toolbar to adapt them.
    if (configuration.contains(DisplayModeKey))
        setDisplayMode(configuration.value(DisplayModeKey).toInt());
    setItemIdentifiers(names);
    if (configuration.contains(SizeModeKey))
        setSizeMode(configuration.value(SizeModeKey).toInt());
    m_restoring = false;
    emit itemsChanged();
}

// Writes the layout under the toolbar's identifier and then hands it to the other autosaving
// toolbars of that identifier. They take it with m_restoring raised and so do not save in turn,
// which would send the change back and forth between windows. Those that already match are passed
// over and keep their items.
void VLToolbar::saveConfiguration() const
{
    // Nothing is written before the delegate has filled the toolbar.
    if (!m_autosavesConfiguration || m_identifier.isEmpty() || !m_delegate)
        return;
    const QVariantMap configuration = configurationDictionary();
    VLUserDefaults::standardUserDefaults().setObjectForKey(configuration, m_identifier);
    for (const QPointer<VLToolbar> &other : std::as_const(allToolbars())) {
        if (other && other != this && other->m_identifier == m_identifier && other->m_delegate
            && other->m_autosavesConfiguration && other->configurationDictionary() != configuration)
            other->setConfigurationFromDictionary(configuration);
    }
}

void VLToolbar::runCustomizationPalette()
{
    if (!m_allowsUserCustomization)
        return;
    // Made on the first request and used again for later ones.
    if (!m_palette)
        m_palette = new VLToolbarCustomizationPalette(this);
    m_palette->show();
    m_palette->raise();
    m_palette->activateWindow();
}

VLToolbarCustomizationPalette *VLToolbar::customizationPalette() const
{
    return m_palette.data();
}

// Checks each item in the toolbar, whether or not there is room to show it at the moment.
void VLToolbar::validateVisibleItems()
{
    if (!m_delegate)
        return;
    for (VLToolbarItem *item : std::as_const(m_items))
        m_delegate->validateItem(item);
}

// --- VLToolbarDelegate ---------------------------------------------------------------------------------

const QString VLToolbarDelegate::SeparatorItemIdentifier = QStringLiteral("NSToolbarSeparatorItem");
// These identifiers are catalogue keys and are also written to saved configurations. A changed
// text would no longer match, and the item would be left out of toolbars saved earlier.
const QString VLToolbarDelegate::FlexibleSpaceItemIdentifier = QStringLiteral("NSToolbarFlexibleSpaceItem");
const QString VLToolbarDelegate::PrintItemIdentifier = QStringLiteral("NSToolbarPrintItem");
const QString VLToolbarDelegate::ShowColorsItemIdentifier = QStringLiteral("NSToolbarShowColorsItem");
const QString VLToolbarDelegate::ShowFontsItemIdentifier = QStringLiteral("NSToolbarShowFontsItem");
const QString VLToolbarDelegate::CustomizeToolbarItemIdentifier = QStringLiteral("NSToolbarCustomizeToolbarItem");

namespace {

// One row of the catalogue.  Sizes are square unless given otherwise; an
// invalid size leaves the toolbar's default.
struct CatalogueEntry
{
    // Looked up through toolbarText(), so this is the English text and the translation key at
    // once.
    const char *label;
    // Null in the rows of the separator and the flexible space, which show no image.
    const char *smallImage;
    const char *regularImage;
    QSize smallSize;
    QSize regularSize;
    const char *toolTip;
    // Null where the item runs no command through the router or target: it is a view, a space or
    // separator, or has an action connected directly.
    const char *selector;
};

const QSize kToolbarSmall(24, 24);
const QSize kToolbarRegular(32, 32);
// A default-constructed QSize is invalid. For such a row no minimum or maximum is set on the item,
// and applySize() falls back to the toolbar's default.
const QSize kToolbarDefaultSize;

const QHash<QString, CatalogueEntry> &toolbarCatalogue()
{
    // Built on the first call and not at load, since its keys copy the identifier constants, which
    // have to be initialised before it.
    static const QHash<QString, CatalogueEntry> entries{
        {QStringLiteral("InsertPopup"),
         {"Insert", "InsertGeneric24", "InsertGeneric", QSize(54, 24), QSize(54, 32),
          "Insert topics, callouts, floating topics and shapes into your Mind Map.", nullptr}},
        {QStringLiteral("DragTopic"),
         {"Drag Topic", "DragTopic32", "DragTopic32", QSize(54, 24), QSize(54, 32),
          "Drag this topic on to your Mind Map to add it.", nullptr}},
        {QStringLiteral("ChooseTheme"),
         {"Theme", "ChooseTheme24", "ChooseTheme", kToolbarSmall, kToolbarRegular,
          "Choose a theme to set the overall look of your Mind Map.", "chooseTheme:"}},
        {QStringLiteral("ChooseColorSet"),
         {"Color Set (toolbar)", "ChooseColorSet24", "ChooseColorSet", kToolbarSmall, kToolbarRegular,
          "Choose a color set to change the look of your Mind Map.", "chooseColorSet:"}},
        {QStringLiteral("ChooseFontSet"),
         {"Font Set (toolbar)", "ChooseFontSet24", "ChooseFontSet", kToolbarSmall, kToolbarRegular,
          "Choose a font set to change the look of your Mind Map.", "chooseFontSet:"}},
        {QStringLiteral("Hyperlink"),
         {"Hyperlink", "Hyperlink32", "Hyperlink32", kToolbarSmall, kToolbarRegular,
          "Add hyperlinks to files and web pages.", "addHyperlink:"}},
        {QStringLiteral("Attachment"),
         {"Attach", "Attachment32", "Attachment32", kToolbarSmall, kToolbarRegular,
          "Attach files to be embedded in the Vellumar file.", "addAttachedFile:"}},
        {QStringLiteral("Inspectors"),
         {"Inspectors", "Info", "Info", kToolbarDefaultSize, kToolbarDefaultSize, "Show or Hide the Inspectors.",
          nullptr}},
        {QStringLiteral("Notes"),
         {"Notes", "TEditNote24", "TEditNote32", kToolbarSmall, kToolbarRegular, "Show or Hide the Topic Notes.",
          "toggleShowNotes:"}},
        {QStringLiteral("PresentationSlides"),
         {"Slides", "tPresentationSlides24", "tPresentationSlides32", kToolbarSmall, kToolbarRegular,
          "Show or Hide the Presentation Slides.", "toggleShowPresentationSlides:"}},
        {QStringLiteral("Screenwriter"),
         {"Screenwriter", "script24", "script32", kToolbarSmall, kToolbarRegular,
          "Show or Hide the Screenwriter Window.", "showScreenwriterWindow:"}},
        {QStringLiteral("AddLinkLine"),
         {"Link Line", "InsertLinkLine", "InsertLinkLine", kToolbarDefaultSize, kToolbarDefaultSize, nullptr,
          "createLinkLine:"}},
        {QStringLiteral("AddBoundary"),
         {"Boundary", "tBoundary24", "tBoundary32", kToolbarSmall, kToolbarRegular, nullptr, "createBoundary:"}},
        {QStringLiteral("MediaLibrary"),
         {"Media", "TMediaLibrary24", "TMediaLibrary32", kToolbarSmall, kToolbarRegular, "Show the media library.",
          "showMediaLibrary:"}},
        {QStringLiteral("OutlineView"),
         {"Outline", "OutlineView24", "OutlineView32", kToolbarSmall, kToolbarRegular, "Show or Hide the Outline View.",
          "toggleShowOutlineView:"}},
        {QStringLiteral("iCal"),
         {"Calendar/Reminders Sync (toolbar)", "iCalSharing", "iCalSharing", kToolbarSmall, kToolbarRegular,
          "Synchronize with Calendar/Reminders.", "syncWithICal:"}},
        {QStringLiteral("TaskReports"),
         {"Task Reports (toolbar)", "TaskReports32", "TaskReports32", kToolbarSmall, kToolbarRegular, "Task Reports",
          "showTaskReports:"}},
        // The standard items, drawn and named by this program.
        {VLToolbarDelegate::PrintItemIdentifier,
         {"Print", "Print", "Print", kToolbarDefaultSize, kToolbarDefaultSize, "Print", "printDocument:"}},
        {VLToolbarDelegate::ShowColorsItemIdentifier,
         {"Colors", "Colors", "Colors", kToolbarDefaultSize, kToolbarDefaultSize, "Show Colors",
          "orderFrontColorPanel:"}},
        {VLToolbarDelegate::ShowFontsItemIdentifier,
         {"Fonts", "Fonts", "Fonts", kToolbarDefaultSize, kToolbarDefaultSize, "Show Fonts", "orderFrontFontPanel:"}},
        {VLToolbarDelegate::CustomizeToolbarItemIdentifier,
         {"Customize", "Customize", "Customize", kToolbarDefaultSize, kToolbarDefaultSize, "Customize Toolbar...",
          nullptr}},
        {VLToolbarDelegate::SeparatorItemIdentifier,
         {"Separator", nullptr, nullptr, kToolbarDefaultSize, kToolbarDefaultSize, nullptr, nullptr}},
        {VLToolbarDelegate::FlexibleSpaceItemIdentifier,
         {"Flexible Space", nullptr, nullptr, kToolbarDefaultSize, kToolbarDefaultSize, nullptr, nullptr}},
    };
    return entries;
}

// The items whose size and image follow the size mode after they are made.
bool adaptsToSizeMode(const QString &identifier)
{
    // The insert pull-down and the topic to drag also follow the size mode, but
    // toolbarSizeModeChanged() has separate branches for them.
    static const QStringList identifiers{
        QStringLiteral("ChooseTheme"), QStringLiteral("ChooseColorSet"),     QStringLiteral("ChooseFontSet"),
        QStringLiteral("Notes"),       QStringLiteral("PresentationSlides"), QStringLiteral("Screenwriter"),
        QStringLiteral("OutlineView"), QStringLiteral("MediaLibrary"),       QStringLiteral("AddBoundary")};
    return identifiers.contains(identifier);
}

// The localised text of a key.  Some keys carry the qualifier
// " (toolbar)" to tell them from menu texts; without a translation the
// English text is the key without it.
QString toolbarText(const char *english)
{
    // A row without a tool tip gives an empty text here, and its action then shows the label: the
    // link line's tip reads "Link Line".
    if (!english)
        return QString();
    const QString key = QString::fromUtf8(english);
    QString text = VLLocalizedString(english);
    static const QString qualifier = QStringLiteral(" (toolbar)");
    // Untranslated, "Color Set (toolbar)" comes back equal to its key and loses the qualifier,
    // leaving "Color Set". A translation that differs from the key is kept whole.
    if (text == key && text.endsWith(qualifier))
        text.chop(qualifier.size());
    return text;
}

} // namespace

VLToolbarDelegate::VLToolbarDelegate(QObject *parent) : QObject(parent) {}

VLToolbarDelegate::~VLToolbarDelegate()
{
    // QToolButton does not take ownership of its menu, so the one menu shared by the pull-downs is
    // deleted here.
    delete m_insertMenu.data();
}

// Takes over the pull-down's menu and deletes the one held before. Passing a pull-down with the
// menu already held changes nothing about the menu, and passing null keeps it for pull-downs made
// later.
void VLToolbarDelegate::setInsertPopup(QToolButton *popup)
{
    m_insertPopup = popup;
    if (popup && popup->menu() != m_insertMenu) {
        delete m_insertMenu.data();
        m_insertMenu = popup->menu();
        if (m_insertMenu) {
            // Its items are enabled by the window's rules when it opens.
            QPointer<QMenu> menu = m_insertMenu;
            connect(m_insertMenu, &QMenu::aboutToShow, this, [this, menu] {
                if (menu)
                    validateMenu(menu);
            });
        }
    }
}

// Leaves the work to the router if there is one. Otherwise each action's object name is read as
// its selector, and the action is enabled only if the target both responds to it and approves it.
// Actions without a name keep their state, and submenus are not entered.
void VLToolbarDelegate::validateMenu(QMenu *menu) const
{
    if (!menu)
        return;
    if (VLCommandRouter *router = commandRouter()) {
        router->validateMenuBeforeShowing(menu);
        return;
    }
    for (QAction *action : menu->actions()) {
        const QString selector = action->objectName();
        if (selector.isEmpty() || action->isSeparator())
            continue;
        action->setEnabled(m_target && m_target->respondsToSelector(selector)
                           && m_target->validateUserInterfaceItem(selector, action));
    }
}

void VLToolbarDelegate::setCommandRouter(VLCommandRouter *router)
{
    // Static, so the call changes the router for every delegate in the program. Actions made
    // earlier keep the connections they were made with.
    toolbarCommandRouter() = router;
}

VLCommandRouter *VLToolbarDelegate::commandRouter()
{
    return toolbarCommandRouter().data();
}

QStringList VLToolbarDelegate::toolbarAllowedItemIdentifiers(const VLToolbar *) const
{
    // Each identifier here has a row in the catalogue; one without a row could be offered but no
    // item would be made for it.
    return {QStringLiteral("InsertPopup"),    QStringLiteral("DragTopic"),     QStringLiteral("AddLinkLine"),
            QStringLiteral("AddBoundary"),    SeparatorItemIdentifier,         QStringLiteral("ChooseTheme"),
            QStringLiteral("ChooseColorSet"), QStringLiteral("ChooseFontSet"), QStringLiteral("Hyperlink"),
            QStringLiteral("Attachment"),     FlexibleSpaceItemIdentifier,     PrintItemIdentifier,
            QStringLiteral("MediaLibrary"),   ShowColorsItemIdentifier,        ShowFontsItemIdentifier,
            CustomizeToolbarItemIdentifier,   QStringLiteral("Notes"),         QStringLiteral("PresentationSlides"),
            QStringLiteral("Screenwriter"),   QStringLiteral("OutlineView"),   QStringLiteral("iCal"),
            QStringLiteral("TaskReports"),    QStringLiteral("Inspectors")};
}

QStringList VLToolbarDelegate::toolbarDefaultItemIdentifiers(const VLToolbar *) const
{
    // Separators may repeat. The flexible space pushes everything from Print onwards to the far
    // end. The link line, boundary and screenwriter items are allowed but not part of the default.
    return {QStringLiteral("InsertPopup"),    QStringLiteral("DragTopic"),
            SeparatorItemIdentifier,          QStringLiteral("ChooseTheme"),
            QStringLiteral("ChooseColorSet"), QStringLiteral("ChooseFontSet"),
            SeparatorItemIdentifier,          QStringLiteral("Hyperlink"),
            QStringLiteral("Attachment"),     SeparatorItemIdentifier,
            FlexibleSpaceItemIdentifier,      PrintItemIdentifier,
            SeparatorItemIdentifier,          QStringLiteral("MediaLibrary"),
            ShowColorsItemIdentifier,         ShowFontsItemIdentifier,
            SeparatorItemIdentifier,          CustomizeToolbarItemIdentifier,
            SeparatorItemIdentifier,          QStringLiteral("Notes"),
            QStringLiteral("OutlineView"),    QStringLiteral("PresentationSlides"),
            SeparatorItemIdentifier,          QStringLiteral("iCal"),
            QStringLiteral("TaskReports"),    QStringLiteral("Inspectors")};
}

// Makes an action for a selector, owned by the given parent. Without a router the action calls the
// delegate's target itself, looked up when it is triggered, so a target set later is used.
QAction *VLToolbarDelegate::makeCommandAction(const QString &selector, const QString &title, QObject *parent)
{
    QAction *action = nullptr;
    if (VLCommandRouter *router = commandRouter()) {
        action = router->makeAction(selector, title);
        action->setParent(parent);
    } else {
        action = new QAction(title, parent);
        // The selector is kept as the object name, where validateMenu() also expects it.
        action->setObjectName(selector);
        // The action belongs to an item and may outlive the delegate, so the delegate is held
        // weakly.
        QPointer<VLToolbarDelegate> self(this);
        connect(action, &QAction::triggered, action, [self, selector, action] {
            if (self && self->m_target && self->m_target->respondsToSelector(selector))
                self->m_target->performSelector(selector, action);
        });
    }
    return action;
}

// Makes a new item from its catalogue row, or returns null for an unknown identifier. The item has
// no parent until placeItem() gives it one, so a caller that does not place it has to delete it.
// Without a toolbar the regular size and image are used.
VLToolbarItem *VLToolbarDelegate::toolbarItemForItemIdentifier(VLToolbar *toolbar, const QString &identifier,
                                                               bool willBeInsertedIntoToolbar)
{
    Q_UNUSED(willBeInsertedIntoToolbar);
    const auto found = toolbarCatalogue().constFind(identifier);
    if (found == toolbarCatalogue().constEnd())
        return nullptr;
    const CatalogueEntry &entry = *found;
    const bool small = toolbar && toolbar->isSmall();
    auto *item = new VLToolbarItem(identifier);
    item->setLabel(toolbarText(entry.label));
    item->setPaletteLabel(toolbarText(entry.label));
    item->setToolTip(toolbarText(entry.toolTip));
    const QSize size = small ? entry.smallSize : entry.regularSize;
    if (size.isValid()) {
        item->setMinSize(size);
        item->setMaxSize(size);
    }

    if (identifier == QLatin1String("InsertPopup")) {
        // The pull-down shows the image of its title item; a toolbar keeps
        // its own pull-down, the window's is used once.
        QToolButton *popup = m_insertPopup;
        // Having a parent means that the window's pull-down has already been put somewhere. A
        // further one opens the same menu, so its entries exist only once.
        if (!popup || popup->parentWidget()) {
            popup = new QToolButton;
            popup->setMenu(m_insertMenu);
        }
        popup->setPopupMode(QToolButton::InstantPopup);
        popup->setAutoRaise(true);
        item->setImageName(QString::fromLatin1(small ? entry.smallImage : entry.regularImage));
        item->setView(popup);
        item->setAutovalidates(true);
        return item;
    }
    if (identifier == QLatin1String("DragTopic")) {
        const int side = small ? 24 : 32;
        auto *view = new VLToolbarDragTopicView(QRect(0, 0, side, side));
        view->setImage(QPixmap(QStringLiteral(":/toolbar/%1.png").arg(QString::fromLatin1(entry.regularImage))));
        item->setImageName(QString::fromLatin1(entry.regularImage)); // shown in the palette
        item->setView(view);
        item->setAutovalidates(true);
        return item;
    }
    // Neither needs an image or a command; widget() and toolbarAction() tell them by their
    // identifiers.
    if (identifier == SeparatorItemIdentifier || identifier == FlexibleSpaceItemIdentifier)
        return item;

    item->setImageName(QString::fromLatin1(small ? entry.smallImage : entry.regularImage));
    QAction *action = nullptr;
    if (identifier == QLatin1String("Inspectors")) {
        action = new QAction(item->label(), item);
        connect(action, &QAction::triggered, action,
                [] { VLInspectorRegistry::sharedRegistry().showOrHideInspectors(); });
        // The empty selector makes validateItem() pass over the item, so it stays enabled. The
        // customize item is treated alike.
        item->setAction(action, QString());
    } else if (identifier == CustomizeToolbarItemIdentifier) {
        action = new QAction(item->label(), item);
        // Held weakly because the item may have been made without a toolbar, or the toolbar may be
        // gone; the action then does nothing.
        QPointer<VLToolbar> owner(toolbar);
        connect(action, &QAction::triggered, action, [owner] {
            if (owner)
                owner->runCustomizationPalette();
        });
        item->setAction(action, QString());
    } else {
        const QString selector = QString::fromLatin1(entry.selector);
        action = makeCommandAction(selector, item->label(), item);
        item->setAction(action, selector);
    }
    return item;
}

// Gives the items already in the toolbar the sizes and images of its new size mode. The setters
// bring their buttons up to date at once, so nothing is made anew.
void VLToolbarDelegate::toolbarSizeModeChanged(VLToolbar *toolbar)
{
    if (!toolbar)
        return;
    const bool small = toolbar->isSmall();
    for (VLToolbarItem *item : toolbar->items()) {
        const QString identifier = item->itemIdentifier();
        const auto found = toolbarCatalogue().constFind(identifier);
        if (found == toolbarCatalogue().constEnd())
            continue;
        const CatalogueEntry &entry = *found;
        if (identifier == QLatin1String("InsertPopup")) {
            // The row's own sizes are used because the pull-down is wider than high: 54 by 24 when
            // small, 54 by 32 when regular.
            item->setMinSize(small ? entry.smallSize : entry.regularSize);
            item->setMaxSize(small ? entry.smallSize : entry.regularSize);
            item->setImageName(QString::fromLatin1(small ? entry.smallImage : entry.regularImage));
        } else if (adaptsToSizeMode(identifier)) {
            const QSize size = small ? kToolbarSmall : kToolbarRegular;
            item->setMinSize(size);
            item->setMaxSize(size);
            // In a small toolbar the notes item, for example, changes from "TEditNote32" to
            // "TEditNote24".
            item->setImageName(QString::fromLatin1(small ? entry.smallImage : entry.regularImage));
        } else if (identifier == QLatin1String("DragTopic")) {
            item->setMinSize(small ? entry.smallSize : entry.regularSize);
            item->setMaxSize(small ? entry.smallSize : entry.regularSize);
            if (auto *view = qobject_cast<VLToolbarDragTopicView *>(item->view())) {
                // The item's sizes act only on buttons, so the view is given its square directly,
                // with the same side as when it was made.
                const int side = small ? 24 : 32;
                view->setFixedSize(side, side);
                view->update();
            }
        }
        // The rest keep the size they were made with.
    }
}

// Enables or disables an item's command by the same rules as validateMenu(). Items without an
// action or a selector are left as they are. Without a router or a target the command is disabled.
void VLToolbarDelegate::validateItem(VLToolbarItem *item) const
{
    QAction *action = item ? item->action() : nullptr;
    if (!action || item->selector().isEmpty())
        return;
    if (VLCommandRouter *router = commandRouter()) {
        router->validateAction(action);
        return;
    }
    const QString selector = item->selector();
    action->setEnabled(m_target && m_target->respondsToSelector(selector)
                       && m_target->validateUserInterfaceItem(selector, action));
}
