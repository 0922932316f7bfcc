#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QAction;

// The shared registry of the inspector groups: each group is registered
// under its identifier with its description (a dictionary with `bundle`,
// `class`, `identifier`, `order`, `shortcut`, `visible` and `tabs`), and
// tabs can be added to a registered group later.  The inspector panels come
// with the inspectors themselves; the registry keeps what they are built from.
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
    // Shows the groups when none is visible, else hides them all.
    void showOrHideInspectors();

    // Forgets everything (tests).
    void reset();

private:
    QList<QPair<QString, QVariantMap>> m_groups;
    QStringList m_visibleGroups;
    QPointer<QAction> m_placeholder;
    bool m_workspacesEnabled = false;
};
