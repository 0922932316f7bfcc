#include "model/VLPasteRollback.h"

#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "platform/VLXMLElement.h"

namespace {
const QString kTaskResourceContainer = QStringLiteral("project-resources");
}

VLPasteRollback::VLPasteRollback(VLDDocument *root, VLResourceManager *store)
    : m_root(root)
    , m_store(store)
{
    if (m_root) {
        for (const auto &topic : m_root->topics())
            m_topics.insert(topic.get());
        for (const auto &resource : m_root->taskResources())
            m_taskResources.insert(resource.get());
        m_hadTaskResourceContainer =
            m_root->element() && m_root->element()->firstElementForName(kTaskResourceContainer);
    }
    if (m_store) {
        for (const auto &resource : m_store->imageResources())
            m_resources.insert(resource.get());
        for (const auto &resource : m_store->attachmentResources())
            m_resources.insert(resource.get());
    }
}

void VLPasteRollback::restore() const
{
    if (m_root) {
        for (const auto &topic : QList(m_root->topics()))
            if (!m_topics.contains(topic.get()))
                m_root->removeTopic(topic);
        for (const auto &resource : QList(m_root->taskResources()))
            if (!m_taskResources.contains(resource.get()))
                m_root->removeTaskResource(resource);
        // The container made for the first pasted resource goes with it.
        const auto container =
            m_root->element() ? m_root->element()->firstElementForName(kTaskResourceContainer) : nullptr;
        if (!m_hadTaskResourceContainer && container && container->childElements().empty())
            container->detach();
    }
    if (m_store) {
        QList<std::shared_ptr<VLDResource>> added;
        for (const auto &resource : m_store->imageResources())
            if (!m_resources.contains(resource.get()))
                added.append(resource);
        for (const auto &resource : m_store->attachmentResources())
            if (!m_resources.contains(resource.get()))
                added.append(resource);
        for (const auto &resource : added)
            m_store->unregisterResource(resource);
    }
}
