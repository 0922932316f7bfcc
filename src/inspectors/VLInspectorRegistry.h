#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class QAction;

// The shared registry of the inspector groups: each group is registered
// under its identifier with its description (a dictionary with `bundle`,
// `class`, `identifier`, `order`, `shortcut`, `visible` and `tabs`), and
// tabs can be added to a registered group later.  The registry keeps what
// the inspector panels (VLInspectorPanels) are built from, which groups are
// open, and hears that the inspection set changed; the panels follow it
// through the two handlers.  Main thread only.
class VLInspectorRegistry
{
public:
    static VLInspectorRegistry &sharedRegistry();

    void registerGroup(const QString &identifier, const QVariantMap &description);
    // Appends a tab description to a registered group's `tabs`; false when
    // no group has that identifier.
    bool registerTab(const QString &groupIdentifier, const QVariantMap &tabDescription);
    QVariantMap groupDescription(const QString &identifier) const;
    // Identifiers in the order of registration.
    QStringList groupIdentifiers() const;

    // The Window-menu item the groups' entries take the place of.
    void setDynamicMenuPlaceholder(QAction *item) { m_placeholder = item; }
    QAction *dynamicMenuPlaceholder() const { return m_placeholder; }

    bool workspacesEnabled() const { return m_workspacesEnabled; }
    void setWorkspacesEnabled(bool enabled) { m_workspacesEnabled = enabled; }
    // Every group back to its default place and visibility.
    void restoreDefaultLayout();
    bool anyGroupVisible() const;
    void setGroupVisible(const QString &identifier, bool visible);
    bool isGroupVisible(const QString &identifier) const { return m_visibleGroups.contains(identifier); }
    // The open groups, in the order they were opened.
    QStringList visibleGroups() const { return m_visibleGroups; }
    void setVisibleGroups(const QStringList &identifiers);
    // Shows the groups when none is visible, else hides them all.
    void showOrHideInspectors();

    // What the front window inspects has changed (the selection, the front
    // window): the panels hand the tabs the new set.
    void inspectionChanged();

    // Called after every change of the open groups, and for inspectionChanged.
    void setVisibilityHandler(std::function<void()> handler) { m_visibilityHandler = std::move(handler); }
    void setInspectionHandler(std::function<void()> handler) { m_inspectionHandler = std::move(handler); }

    // Forgets everything but the handlers (tests).
    void reset();

private:
    QList<QPair<QString, QVariantMap>> m_groups;
    QStringList m_visibleGroups;
    QPointer<QAction> m_placeholder;
    bool m_workspacesEnabled = false;
    std::function<void()> m_visibilityHandler;
    std::function<void()> m_inspectionHandler;

    void visibilityChanged();
};
