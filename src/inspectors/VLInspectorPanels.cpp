/*
 * Shows the inspector groups as floating tool windows and feeds their tabs with the inspected
 * objects. install() makes one panel and one menu entry per registered group, restores the saved
 * layout and hooks into the registry. A change of inspection or focus queues one update, which
 * gathers the objects, raises a generation number and delivers to the current tab of each visible
 * panel. Other tabs compare that number when shown and catch up then. The registry decides which
 * groups are visible; followRegistry() brings windows and menu marks in line with it.
 */
#include "inspectors/VLInspectorPanels.h"

#include "document/VLPersistentDocument.h"
#include "inspectors/VLBoundaryInspector.h"
#include "inspectors/VLFillInspector.h"
#include "inspectors/VLInspector.h"
#include "inspectors/VLInspectorImages.h"
#include "inspectors/VLInspectorRegistry.h"
#include "inspectors/VLLayoutInspector.h"
#include "inspectors/VLLineInspector.h"
#include "inspectors/VLOutlineNumberingInspector.h"
#include "inspectors/VLShapeInspector.h"
#include "inspectors/VLTextInspector.h"
#include "inspectors/VLTopicConnectionInspector.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLObject.h"
#include "platform/VLUserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Both keys are written together by saveLayout() and read back once, in install().
const QString kVisibleGroupsKey = QStringLiteral("VLInspectorVisibleGroups");
const QString kCurrentTabsKey = QStringLiteral("VLInspectorCurrentTabs");

int inspectorOrderOf(const QVariantMap &description)
{
    // A description without an "order" counts as 0. The callers sort stably, so equal orders keep
    // the sequence they were registered or listed in.
    return description.value(QStringLiteral("order")).toInt();
}

// "com.vellumar.app.geometry" is the "Geometry" group.
QString inspectorGroupTitle(const QString &identifier)
{
    // A name without a dot is its own last section. A name ending in a dot has an empty one, and
    // the whole identifier then serves as the title.
    const QString last = identifier.section(QLatin1Char('.'), -1);
    return last.isEmpty() ? identifier : last.left(1).toUpper() + last.mid(1);
}

QKeySequence inspectorShortcutOf(const QVariantMap &description)
{
    // A key "1" with the flags "command" gives "Ctrl+1", which Qt maps to the Command key on
    // macOS. Without a key the entry gets no shortcut.
    const QVariantMap shortcut = description.value(QStringLiteral("shortcut")).toMap();
    const QString key = shortcut.value(QStringLiteral("key")).toString();
    if (key.isEmpty())
        return {};
    const QString flags = shortcut.value(QStringLiteral("flags")).toString();
    return QKeySequence((flags == QLatin1String("command") ? QStringLiteral("Ctrl+") : QString()) + key.toUpper());
}

} // namespace

// --- A group's panel -------------------------------------------------------------------------

VLInspectorGroupPanel::VLInspectorGroupPanel(const QString &identifier, const QVariantMap &description)
    : QWidget(nullptr, Qt::Tool), m_identifier(identifier)
{
    setObjectName(identifier);
    setWindowTitle(VLLocalizedString(inspectorGroupTitle(identifier)));
    // Showing a panel leaves the document window active, so the user can go on working there.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QVariantList tabs = description.value(QStringLiteral("tabs")).toList();
    std::stable_sort(tabs.begin(), tabs.end(), [](const QVariant &a, const QVariant &b) {
        return inspectorOrderOf(a.toMap()) < inspectorOrderOf(b.toMap());
    });
    for (const QVariant &tab : std::as_const(tabs)) {
        // A description that makes no tab is skipped, so m_tabs can be shorter than the "tabs"
        // list. From here on one index means the same tab in m_tabs, the tab bar and the stack,
        // and the three must stay in step.
        if (std::unique_ptr<VLInspector> made = VLInspector::makeInspector(tab.toMap()))
            m_tabs.push_back(std::move(made));
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("inspectorTabStrip"));
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    m_tabBar->setIconSize(QSize(36, 24));
    for (const auto &tab : m_tabs) {
        const QVariantMap &tabDescription = tab->description();
        const int index = m_tabBar->addTab(
            VLInspectorImages::imageNamed(tabDescription.value(QStringLiteral("tabImage")).toString()), QString());
        m_tabBar->setTabToolTip(index, VLLocalizedString(tabDescription.value(QStringLiteral("image")).toString()));
        m_tabBar->setTabData(index, tab->identifier());
    }
    layout->addWidget(m_tabBar);
    m_stack = new QStackedWidget(this);
    // Empty placeholders hold each tab's place in the stack, so that a tab's widgets are built
    // only when showTab() first needs them.
    for (size_t i = 0; i < m_tabs.size(); ++i)
        m_stack->addWidget(new QWidget(m_stack));
    layout->addWidget(m_stack, 1);
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) { showTab(index); });
    // The tab bar made its first tab current while tabs were being added, before the connection
    // above existed, so the first page has to be shown by hand.
    if (!m_tabs.empty())
        showTab(0);
}

VLInspectorGroupPanel::~VLInspectorGroupPanel()
{
    // The tabs' content views are the stack's; they go with the tabs.
    m_tabs.clear();
}

VLInspector *VLInspectorGroupPanel::tabAt(int index) const
{
    // Accepts -1, the current index of an empty tab bar, so that currentTab() gives null for a
    // group without tabs.
    return index >= 0 && index < tabCount() ? m_tabs[size_t(index)].get() : nullptr;
}

VLInspector *VLInspectorGroupPanel::tabWithIdentifier(const QString &identifier) const
{
    for (const auto &tab : m_tabs) {
        if (tab->identifier() == identifier)
            return tab.get();
    }
    return nullptr;
}

VLInspector *VLInspectorGroupPanel::currentTab() const
{
    return tabAt(m_tabBar->currentIndex());
}

// Goes through the tab bar, whose currentChanged signal runs showTab(). An identifier that no tab
// has leaves the current tab as it is, which install() relies on for groups with no saved tab.
void VLInspectorGroupPanel::setCurrentTab(const QString &identifier)
{
    for (int i = 0; i < tabCount(); ++i) {
        if (tabAt(i)->identifier() == identifier)
            m_tabBar->setCurrentIndex(i);
    }
}

void VLInspectorGroupPanel::showTab(int index)
{
    VLInspector *tab = tabAt(index);
    if (!tab)
        return;
    QWidget *placeholder = m_stack->widget(index);
    // True only the first time a tab is shown, since insertWidget() makes the stack the content's
    // parent. A tab that gives no view keeps its placeholder.
    if (QWidget *content = tab->inspectorView(); content && content->parentWidget() != m_stack) {
        // Inserting at the index pushes the placeholder one place up, and removing it brings later
        // pages back to their own index. removeWidget() does not delete the widget, hence the
        // delete.
        m_stack->insertWidget(index, content);
        m_stack->removeWidget(placeholder);
        delete placeholder;
    }
    m_stack->setCurrentIndex(index);
    // Comes after the view is built, so a listener that delivers objects finds the tab's controls
    // in place.
    emit currentTabChanged(tab);
}

// --- The panels ------------------------------------------------------------------------------

VLInspectorPanels &VLInspectorPanels::shared()
{
    // Not the application's child: top-level widgets must not go after the
    // application object; the panels go when the application quits.
    static VLInspectorPanels *panels = new VLInspectorPanels;
    return *panels;
}

VLInspectorPanels::VLInspectorPanels()
{
    // The classes have to be known before install() makes the panels, because a panel makes its
    // tabs in its constructor.
    registerStandardInspectorClasses();
}

void VLInspectorPanels::registerStandardInspectorClasses()
{
    // The name has to equal the "class" value of the tab descriptions; the tab is left out of its
    // panel otherwise.
    VLInspector::registerInspectorClass(QStringLiteral("VLTopicConnectionInspector"), [](const QVariantMap &d) {
        return std::make_unique<VLTopicConnectionInspector>(d);
    });
    VLInspector::registerInspectorClass(QStringLiteral("VLBoundaryInspector"),
                                        [](const QVariantMap &d) { return std::make_unique<VLBoundaryInspector>(d); });
    VLInspector::registerInspectorClass(QStringLiteral("VLShapeInspector"),
                                        [](const QVariantMap &d) { return std::make_unique<VLShapeInspector>(d); });
    VLInspector::registerInspectorClass(QStringLiteral("VLLayoutInspector"),
                                        [](const QVariantMap &d) { return std::make_unique<VLLayoutInspector>(d); });
    VLInspector::registerInspectorClass(QStringLiteral("VLOutlineNumberingInspector"), [](const QVariantMap &d) {
        return std::make_unique<VLOutlineNumberingInspector>(d);
    });
    VLInspector::registerInspectorClass(QStringLiteral("VLFillInspector"),
                                        [](const QVariantMap &d) { return std::make_unique<VLFillInspector>(d); });
    VLInspector::registerInspectorClass(QStringLiteral("VLLineInspector"),
                                        [](const QVariantMap &d) { return std::make_unique<VLLineInspector>(d); });
    VLInspector::registerInspectorClass(QStringLiteral("VLTextInspector"),
                                        [](const QVariantMap &d) { return std::make_unique<VLTextInspector>(d); });
}

void VLInspectorPanels::install()
{
    if (m_installed)
        return;
    // Set before the rest because saveLayout() does nothing until it is true, and followRegistry()
    // saves during this call.
    m_installed = true;
    VLInspectorRegistry &registry = VLInspectorRegistry::sharedRegistry();
    QStringList groups = registry.groupIdentifiers();
    std::stable_sort(groups.begin(), groups.end(), [&registry](const QString &a, const QString &b) {
        return inspectorOrderOf(registry.groupDescription(a)) < inspectorOrderOf(registry.groupDescription(b));
    });

    // Read before anything below can save, as saveLayout() replaces the whole dictionary.
    const QVariantMap currentTabs = VLUserDefaults::standardUserDefaults().dictionaryForKey(kCurrentTabsKey);
    QAction *placeholder = registry.dynamicMenuPlaceholder();
    QList<QAction *> entries;
    for (const QString &identifier : std::as_const(groups)) {
        const QVariantMap description = registry.groupDescription(identifier);
        auto *panel = new VLInspectorGroupPanel(identifier, description);
        m_panels << panel;
        // The panel is already in the list, so its index is the size less one, and placePanel()
        // looks only at the panels before it.
        placePanel(panel, int(m_panels.size()) - 1);
        // The panels have no parent widget to delete them, so they are deleted here while the
        // application object is still alive.
        connect(qApp, &QCoreApplication::aboutToQuit, panel,
                [guard = QPointer<QWidget>(panel)] { delete guard.data(); });
        // Restored before the connection below is made. A save triggered at this point would write
        // current tabs for only the panels made so far.
        panel->setCurrentTab(currentTabs.value(identifier).toString());
        connect(panel, &VLInspectorGroupPanel::currentTabChanged, this, [this](VLInspector *tab) {
            tabShown(tab);
            saveLayout();
        });

        auto *entry =
            new QAction(VLLocalizedString(inspectorGroupTitle(identifier) + QStringLiteral(" Inspector")), this);
        entry->setObjectName(identifier);
        entry->setCheckable(true);
        entry->setShortcut(inspectorShortcutOf(description));
        entry->setEnabled(panel->tabCount() > 0);
        // Uses triggered, which setChecked() does not emit, so followRegistry() can update the
        // mark without toggling the group again.
        connect(entry, &QAction::triggered, this, [this, identifier] { toggleGroup(identifier); });
        m_menuEntries.insert(identifier, entry);
        entries << entry;
    }
    // The keys work while a panel is the active window too.
    for (const auto &panel : std::as_const(m_panels))
        panel->addActions(entries);
    if (placeholder) {
        // The entries go in front of the placeholder in each menu that holds it; the placeholder
        // is only hidden.
        for (QObject *owner : placeholder->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(owner))
                menu->insertActions(placeholder, entries);
        }
        placeholder->setVisible(false);
    }

    registry.setVisibilityHandler([this] { followRegistry(); });
    // A gatherer that itself reports a change of inspection would otherwise queue a new update
    // from within every update.
    registry.setInspectionHandler([this] {
        if (!m_gathering)
            setNeedsUpdate();
    });
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // A stored empty list means that the user had every group closed, and is restored as such.
    // Only when nothing was ever stored does the registry's own visibility stand.
    if (defaults.objectForKey(kVisibleGroupsKey).isValid())
        registry.setVisibleGroups(defaults.stringArrayForKey(kVisibleGroupsKey));
    else
        followRegistry();

    // A closing document's objects are let go by every tab, shown or not.
    VLNotificationCenter::defaultCenter().addObserver(this, VLPersistentDocument::WillCloseNotification, nullptr,
                                                      [this](const VLNotification &) { forgetInspectedObjects(); });
    // The front document window may change without a change of selection.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        // Focus moving into one of the panels is no change of document, so nothing is gathered
        // again for it.
        for (const auto &panel : std::as_const(m_panels)) {
            if (panel && panel->windowHandle() == window)
                return;
        }
        setNeedsUpdate();
    });
    setNeedsUpdate();
}

void VLInspectorPanels::placePanel(VLInspectorGroupPanel *panel, int index)
{
    panel->adjustSize();
    // The minimum size keeps a panel with little content usable, and its height is what the next
    // panel is placed by.
    panel->resize(qMax(panel->width(), 280), qMax(panel->height(), 200));
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Down the right edge of the screen, one under the other (groups without
    // tabs are never shown and take no room).
    int top = area.top() + 30;
    for (int i = 0; i < index && i < m_panels.size(); ++i) {
        if (const VLInspectorGroupPanel *above = m_panels.at(i); above && above != panel && above->tabCount() > 0)
            top += above->frameGeometry().height() + 10;
    }
    // On an area of 1280 by 800 from the origin, a panel 280 wide goes to x = 1279 - 280 - 10 =
    // 989. The first one sits at y = 30, and one below a panel with a frame height of 200 at y =
    // 30 + 200 + 10 = 240.
    panel->move(area.right() - panel->width() - 10, top);
}

void VLInspectorPanels::followRegistry()
{
    const VLInspectorRegistry &registry = VLInspectorRegistry::sharedRegistry();
    for (const auto &panel : std::as_const(m_panels)) {
        if (!panel)
            continue;
        const bool visible = registry.isGroupVisible(panel->identifier()) && panel->tabCount() > 0;
        // Done even when the panel needs no change, because a checkable entry flips its own mark
        // when triggered.
        if (QAction *entry = m_menuEntries.value(panel->identifier()))
            entry->setChecked(visible);
        if (visible == panel->isVisible())
            continue;
        panel->setVisible(visible);
        // While hidden the panel was passed over by updates, so its current tab may hold an older
        // list.
        if (visible)
            tabShown(panel->currentTab());
    }
    saveLayout();
}

void VLInspectorPanels::saveLayout() const
{
    if (!m_installed)
        return;
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(VLInspectorRegistry::sharedRegistry().visibleGroups(), kVisibleGroupsKey);
    // Built anew from the panels, so groups that have no current tab drop out of the stored
    // dictionary.
    QVariantMap currentTabs;
    for (const auto &panel : std::as_const(m_panels)) {
        if (panel && panel->currentTab())
            currentTabs.insert(panel->identifier(), panel->currentTab()->identifier());
    }
    defaults.setObjectForKey(currentTabs, kCurrentTabsKey);
}

void VLInspectorPanels::toggleGroup(const QString &identifier)
{
    VLInspectorRegistry &registry = VLInspectorRegistry::sharedRegistry();
    const VLInspectorGroupPanel *panel = panelForGroup(identifier);
    // The new state is the opposite of what is on screen, not of what the registry holds. The
    // window itself is shown or hidden by followRegistry(), the registry's visibility handler.
    registry.setGroupVisible(identifier, !(panel && panel->isVisible()));
}

VLInspectorGroupPanel *VLInspectorPanels::panelForGroup(const QString &identifier) const
{
    for (const auto &panel : m_panels) {
        if (panel && panel->identifier() == identifier)
            return panel;
    }
    return nullptr;
}

QAction *VLInspectorPanels::menuEntryForGroup(const QString &identifier) const
{
    return m_menuEntries.value(identifier);
}

// Many requests within one pass of the event loop end in a single update, run when control returns
// to the loop.
void VLInspectorPanels::setNeedsUpdate()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call of updateInspectorsNow() in the meantime has already cleared the flag, and
        // the timer then has nothing left to do.
        if (m_pending)
            updateInspectorsNow();
    });
}

void VLInspectorPanels::updateInspectorsNow()
{
    // Cleared first, so that a request made while tabs are being delivered to queues a further
    // update instead of being lost.
    m_pending = false;
    QList<std::shared_ptr<VLObject>> objects;
    if (m_gatherer) {
        m_gathering = true;
        m_gatherer(objects);
        m_gathering = false;
    }
    m_inspected = objects;
    // Makes all earlier deliveries out of date. If it rises from 5 to 6, the visible tabs are
    // recorded with 6 below, while a hidden one stays at 5 and is served by tabShown() when it
    // appears. Without a gatherer the tabs receive an empty list.
    ++m_generation;
    for (const auto &panel : std::as_const(m_panels)) {
        if (panel && panel->isVisible())
            deliver(panel->currentTab());
    }
}

void VLInspectorPanels::forgetInspectedObjects()
{
    // Runs at once instead of being queued, since the document is about to close and shared
    // pointers kept here or in a tab would hold its objects alive.
    m_inspected.clear();
    ++m_generation;
    for (const auto &panel : std::as_const(m_panels)) {
        for (int i = 0; panel && i < panel->tabCount(); ++i) {
            VLInspector *tab = panel->tabAt(i);
            // A tab that was never delivered to holds no objects and is left alone.
            if (m_delivered.contains(tab)) {
                m_delivered.insert(tab, m_generation);
                tab->inspectObjects({});
            }
        }
    }
    // Gathers again later, for whatever can still be inspected once the document has gone.
    setNeedsUpdate();
}

void VLInspectorPanels::tabShown(VLInspector *tab)
{
    // Skips a tab that already has the current list, so switching back and forth does not reload
    // its controls.
    if (tab && m_delivered.value(tab) != m_generation)
        deliver(tab);
}

void VLInspectorPanels::deliver(VLInspector *tab)
{
    if (!tab)
        return;
    // The list is handed over even when the tab accepts none of the objects, so that it lets go of
    // the earlier ones.
    QList<std::shared_ptr<VLObject>> accepted;
    accepted.reserve(m_inspected.size());
    for (const auto &object : std::as_const(m_inspected)) {
        if (tab->inspectedObjectsPredicate(object.get()))
            accepted << object;
    }
    // Recorded before the call, so that a tabShown() reached from within inspectObjects() finds
    // the tab up to date and does not deliver again.
    m_delivered.insert(tab, m_generation);
    tab->inspectObjects(accepted);
}
