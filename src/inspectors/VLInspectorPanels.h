#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QStackedWidget;
class QTabBar;
class VLInspector;
class VLObject;

// One group of inspector tabs in a floating tool window: a strip of the
// tabs' images in their order above the current tab's content.  Only tabs
// whose class is registered (VLInspector::registerInspectorClass) are made.
class VLInspectorGroupPanel : public QWidget
{
    Q_OBJECT

public:
    VLInspectorGroupPanel(const QString &identifier, const QVariantMap &description);
    ~VLInspectorGroupPanel() override;

    const QString &identifier() const { return m_identifier; }
    int tabCount() const { return int(m_tabs.size()); }
    VLInspector *tabAt(int index) const;
    VLInspector *tabWithIdentifier(const QString &identifier) const;
    VLInspector *currentTab() const;
    QTabBar *tabBar() const { return m_tabBar; }
    // Shows the tab (its content is built on first showing).
    void setCurrentTab(const QString &identifier);

signals:
    void currentTabChanged(VLInspector *tab);

private:
    void showTab(int index);

    QString m_identifier;
    std::vector<std::unique_ptr<VLInspector>> m_tabs;
    QTabBar *m_tabBar = nullptr;
    QStackedWidget *m_stack = nullptr;
};

// The inspector panels: one floating group panel per registered group that
// has tabs, the Window-menu entries that show and hide them (in the place of
// the registry's placeholder, with the groups' Command-digit keys), and the
// hand-over of what the front document window inspects to the shown tabs.
//
// After the selection or the front window changes, the inspected objects
// are gathered once per pass of the event loop (the gatherer asks the front
// window's controller, addInspectedObjects) and handed to the current tab
// of every open group; a tab that was hidden meanwhile gets them when it is
// shown.  Open groups and current tabs are kept in the user defaults
// ("VLInspectorVisibleGroups", "VLInspectorCurrentTabs").
//
// One for the application; main thread only.
class VLInspectorPanels : public QObject
{
    Q_OBJECT

public:
    static VLInspectorPanels &shared();

    using Gatherer = std::function<void(QList<std::shared_ptr<VLObject>> &objects)>;
    void setInspectedObjectsGatherer(Gatherer gatherer) { m_gatherer = std::move(gatherer); }

    // Makes the panels and the menu entries from the registry, and opens the
    // groups the user had open (the registry's layout on a first run).
    void install();
    bool isInstalled() const { return m_installed; }

    // Gathers and hands over on the next pass of the event loop (once).
    void setNeedsUpdate();
    // At once.
    void updateInspectorsNow();
    // Every tab lets go of what it edits (a document closes).
    void forgetInspectedObjects();
    // The objects handed over last.
    const QList<std::shared_ptr<VLObject>> &inspectedObjects() const { return m_inspected; }

    VLInspectorGroupPanel *panelForGroup(const QString &identifier) const;
    QAction *menuEntryForGroup(const QString &identifier) const;
    // Shows a hidden group, hides a shown one (its menu entry and key).
    void toggleGroup(const QString &identifier);

    static void registerStandardInspectorClasses();

private:
    VLInspectorPanels();
    void followRegistry();
    void deliver(VLInspector *tab);
    void tabShown(VLInspector *tab);
    void placePanel(VLInspectorGroupPanel *panel, int index);
    void saveLayout() const;

    bool m_installed = false;
    bool m_pending = false;
    bool m_gathering = false;
    quint64 m_generation = 0;
    Gatherer m_gatherer;
    QList<std::shared_ptr<VLObject>> m_inspected;
    QHash<const VLInspector *, quint64> m_delivered;
    QList<QPointer<VLInspectorGroupPanel>> m_panels;
    QHash<QString, QPointer<QAction>> m_menuEntries;
};
