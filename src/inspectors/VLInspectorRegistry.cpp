/*
 * Keeps the inspector groups as a list in registration order, and beside it the list of the
 * identifiers now open. Changes to the open list run the visibility handler once they are
 * complete, so a handler that reads the registry sees the new state. Registering groups or tabs
 * calls no handler.
 */
#include "inspectors/VLInspectorRegistry.h"

#include <QAction>

VLInspectorRegistry &VLInspectorRegistry::sharedRegistry()
{
    static VLInspectorRegistry registry;
    return registry;
}

void VLInspectorRegistry::registerGroup(const QString &identifier, const QVariantMap &description)
{
    // A second registration replaces the whole description, including tabs added by registerTab,
    // but the group keeps its place in the order.
    for (auto &group : m_groups) {
        if (group.first == identifier) {
            group.second = description;
            return;
        }
    }
    m_groups.append({identifier, description});
}

bool VLInspectorRegistry::registerTab(const QString &groupIdentifier, const QVariantMap &tabDescription)
{
    for (auto &group : m_groups) {
        if (group.first != groupIdentifier)
            continue;
        // toList() gives a copy, so the lengthened list has to be inserted back into the
        // description.
        QVariantList tabs = group.second.value(QStringLiteral("tabs")).toList();
        tabs.append(tabDescription);
        group.second.insert(QStringLiteral("tabs"), tabs);
        return true;
    }
    return false;
}

QVariantMap VLInspectorRegistry::groupDescription(const QString &identifier) const
{
    for (const auto &group : m_groups) {
        if (group.first == identifier)
            return group.second;
    }
    return {};
}

QStringList VLInspectorRegistry::groupIdentifiers() const
{
    QStringList identifiers;
    for (const auto &group : m_groups)
        identifiers << group.first;
    return identifiers;
}

void VLInspectorRegistry::restoreDefaultLayout()
{
    m_visibleGroups.clear();
    for (const auto &group : m_groups) {
        // Only the text "YES" opens a group; a boolean true reads as "true" and leaves it closed.
        if (group.second.value(QStringLiteral("visible")).toString() == QLatin1String("YES"))
            m_visibleGroups << group.first;
    }
    visibilityChanged();
}

bool VLInspectorRegistry::anyGroupVisible() const
{
    return !m_visibleGroups.isEmpty();
}

void VLInspectorRegistry::setGroupVisible(const QString &identifier, bool visible)
{
    // Returning early keeps the handler from running when nothing changes.
    if (isGroupVisible(identifier) == visible)
        return;
    m_visibleGroups.removeAll(identifier);
    if (visible)
        m_visibleGroups << identifier;
    visibilityChanged();
}

void VLInspectorRegistry::setVisibleGroups(const QStringList &identifiers)
{
    m_visibleGroups.clear();
    for (const QString &identifier : identifiers) {
        // Drops repeats and identifiers whose description is empty, as it is for an unregistered
        // group: {a, a, x} with only a registered gives {a}.
        if (!groupDescription(identifier).isEmpty() && !m_visibleGroups.contains(identifier))
            m_visibleGroups << identifier;
    }
    visibilityChanged();
}

void VLInspectorRegistry::visibilityChanged()
{
    if (m_visibilityHandler)
        m_visibilityHandler();
}

void VLInspectorRegistry::inspectionChanged()
{
    if (m_inspectionHandler)
        m_inspectionHandler();
}

void VLInspectorRegistry::showOrHideInspectors()
{
    if (anyGroupVisible()) {
        m_visibleGroups.clear();
        visibilityChanged();
    } else {
        restoreDefaultLayout();
    }
}

void VLInspectorRegistry::reset()
{
    // The handlers stay set and are not called here.
    m_groups.clear();
    m_visibleGroups.clear();
    m_placeholder = nullptr;
    m_workspacesEnabled = false;
}
