/*
 * Ties a named attachment to an attachment resource of its document. Loading and pasting both set
 * the display name first and the resource second, going through the public setters. A paste
 * resolves the reference within the same document and otherwise creates the resource from the
 * copied dictionary.
 */
#include "model/VLDAttachment.h"

#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"


const QString VLDAttachment::DisplayNameChangedNotification = QStringLiteral("AttachmentDisplayNameChanged");

VLDAttachment::VLDAttachment(Passkey key) : VLDResourceHolder(key) {}

std::shared_ptr<VLDAttachment> VLDAttachment::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDAttachment>(document);
}

std::shared_ptr<VLDAttachment> VLDAttachment::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDAttachment>(element, document);
}

void VLDAttachment::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(QStringLiteral("attachment"));
    m_vlObjectId = generateUUID();
}

void VLDAttachment::setDisplayName(const QString &displayName)
{
    setAttributeValue(&Self::setDisplayName, QStringLiteral("displayName"), m_displayName, displayName,
                      QStringLiteral("display-name"), VLAttributeForm::text);
    // Posted on each call, also when the name stays the same and while an attachment is being
    // loaded or pasted.
    VLNotificationCenter::defaultCenter().postNotificationName(DisplayNameChangedNotification, this);
}

void VLDAttachment::populateFromElement()
{
    setDisplayName(attributeValue(QStringLiteral("display-name")));
    VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(persistentDocument());
    const QString reference = attributeValue(QStringLiteral("resource-ref"));
    // A missing manager or an empty reference clears the resource without a search.
    setResource(manager && !reference.isEmpty() ? manager->findAttachmentById(reference) : nullptr);
}

QVariantMap VLDAttachment::dictionaryRepresentation()
{
    QVariantMap dictionary = VLDataObject::dictionaryRepresentation();
    if (resource())
        dictionary.insert(ResourceKey, resource()->dictionaryRepresentation());
    return dictionary;
}

bool VLDAttachment::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                           VLPersistentDocument *document, ElementPtr withElement)
{
    setPersistentDocument(document);
    const ElementPtr copied = withElement ? withElement : extractElementFromDictionary(dictionary);
    if (!copied)
        return false;
    setDisplayName(copied->attributeForName(u"display-name"));
    QVariantMap resourceInfo = dictionary.value(ResourceKey).toMap();
    // Without its identifier the copied description cannot claim to be the original resource. A
    // description that held nothing else becomes empty, and then no resource is created below.
    resourceInfo.remove(VLDResource::IdKey);
    VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(document);
    // The display name is already taken over at this point, so the paste counts as done even
    // without a resource.
    if (!manager)
        return true;
    std::shared_ptr<VLDResource> resource;
    if (inSameDocument) {
        const QString reference = copied->attributeForName(u"resource-ref");
        if (!reference.isEmpty())
            resource = manager->findAttachmentById(reference);
    }
    if (!resource && !resourceInfo.isEmpty())
        resource = manager->createAttachmentResourceFromInfo(resourceInfo);
    setResource(resource);
    return true;
}
