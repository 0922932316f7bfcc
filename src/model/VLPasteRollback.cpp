/*
 * Copies the root's topic and task resource lists and the store's image and attachment lists on
 * construction; restore() then removes whatever the current lists hold beyond those copies.
 * Members are told apart by address, not by content. Only additions are undone: a member that has
 * left a list since is not put back. Either pointer may be null, and its half is then skipped in
 * both steps.
 */
#include "model/VLPasteRollback.h"

#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "platform/VLXMLElement.h"

#include <QSet>

namespace {
const QString kTaskResourceContainer = QStringLiteral("project-resources");
}

VLPasteRollback::VLPasteRollback(VLDDocument *root, VLResourceManager *store) : m_root(root), m_store(store)
{
    if (m_root) {
        m_topics = m_root->topics();
        m_taskResources = m_root->taskResources();
        m_hadTaskResourceContainer =
            m_root->element() && m_root->element()->firstElementForName(kTaskResourceContainer);
    }
    if (m_store) {
        m_images = m_store->imageResources();
        m_attachments = m_store->attachmentResources();
    }
}

void VLPasteRollback::restore() const
{
    // The snapshot's shared pointers keep the old members alive, so no new object can take the
    // address of one and pass for it.
    const auto identities = [](const auto &members) {
        QSet<const void *> set;
        set.reserve(members.size());
        for (const auto &member : members)
            set.insert(member.get());
        return set;
    };
    if (m_root) {
        const QSet<const void *> topics = identities(m_topics);
        // Walks a copy of the list, so that removals from the pool cannot disturb the loop.
        for (const auto &topic : QList(m_root->topics()))
            if (!topics.contains(topic.get()))
                m_root->removeTopic(topic);
        const QSet<const void *> taskResources = identities(m_taskResources);
        for (const auto &resource : QList(m_root->taskResources()))
            if (!taskResources.contains(resource.get()))
                m_root->removeTaskResource(resource);
        // The container made for the first pasted resource goes with it.
        const auto container =
            m_root->element() ? m_root->element()->firstElementForName(kTaskResourceContainer) : nullptr;
        // A container that was there before the snapshot stays even when empty, as does one that
        // still has children.
        if (!m_hadTaskResourceContainer && container && container->childElements().empty())
            container->detach();
    }
    if (m_store) {
        QSet<const void *> resources = identities(m_images);
        resources.unite(identities(m_attachments));
        // Gathered first and unregistered after both walks, so the store's lists do not change
        // under the loops.
        QList<std::shared_ptr<VLDResource>> added;
        for (const auto &resource : m_store->imageResources())
            if (!resources.contains(resource.get()))
                added.append(resource);
        for (const auto &resource : m_store->attachmentResources())
            if (!resources.contains(resource.get()))
                added.append(resource);
        for (const auto &resource : added)
            m_store->unregisterResource(resource);
    }
}
