/*
 * Keeps a record's reference to a resource in step with that resource's usage count and the saved
 * `resource-ref`. Deletion goes through the same setter, so the use is given back there too.
 */
#include "model/VLDResourceHolder.h"

#include "model/VLDResource.h"


const QString VLDResourceHolder::ResourceKey = QStringLiteral("resource");

VLDResourceHolder::VLDResourceHolder(Passkey key) : VLDataObject(key) {}

void VLDResourceHolder::setResource(const std::shared_ptr<VLDResource> &resource)
{
    if (resource == m_resource)
        return;
    const std::shared_ptr<VLDResource> counterpart = VLDResource::registeredCounterpart(persistentDocument(), resource);
    willChangeValueForKey(QStringLiteral("resource"));
    // The undo step holds the former resource by shared pointer, so it stays alive; undoing runs
    // this setter again and moves both counts back.
    registerUndo<Self>(QString(), [old = m_resource](Self &self) { self.setResource(old); });
    if (m_resource)
        m_resource->decrementUsageCount();
    m_resource = counterpart;
    if (m_resource)
        m_resource->incrementUsageCount();
    writeAttribute(QStringLiteral("resource-ref"), VLAttributeForm::reference(m_resource.get()));
    didChangeValueForKey(QStringLiteral("resource"));
}

void VLDResourceHolder::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    setResource(nullptr);
    VLDataObject::prepareForDeletion();
}
