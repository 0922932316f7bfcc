/*
 * Links an adornment to an image resource of its document. A loaded adornment looks the resource
 * up by its `resource-ref` attribute. A pasted one tries that reference first when it stays in the
 * same document, and otherwise has the resource manager find or create a resource from the copied
 * dictionary.
 */
#include "model/VLDAdornment.h"

#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"

VL_LOGGER(VLDAdornment)

VLDAdornment::VLDAdornment(Passkey key) : VLDResourceHolder(key) {}

std::shared_ptr<VLDAdornment> VLDAdornment::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDAdornment>(document);
}

std::shared_ptr<VLDAdornment> VLDAdornment::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDAdornment>(element, document);
}

void VLDAdornment::setUpWithDocument(VLPersistentDocument *document)
{
    // The base runs first, because the next line already needs the element.
    VLDataObject::setUpWithDocument(document);
    element()->setName(QStringLiteral("adornment"));
}

void VLDAdornment::populateFromElement()
{
    const QString reference = attributeValue(QStringLiteral("resource-ref"));
    VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(persistentDocument());
    std::shared_ptr<VLDResource> resource = manager ? manager->findResourceById(reference) : nullptr;
    if (!resource)
        VLLogError(QStringLiteral("Could not find resource %1").arg(reference));
    setResource(resource);
}

QVariantMap VLDAdornment::dictionaryRepresentation()
{
    QVariantMap dictionary = VLDataObject::dictionaryRepresentation();
    if (resource())
        dictionary.insert(ResourceKey, resource()->dictionaryRepresentation());
    else
        VLLogError(QStringLiteral("No resource found for adornment %1").arg(description()));
    return dictionary;
}

bool VLDAdornment::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                          VLPersistentDocument *document, ElementPtr withElement)
{
    setPersistentDocument(document);
    const ElementPtr copied = withElement ? withElement : extractElementFromDictionary(dictionary);
    VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(document);
    // Without a manager the present resource is left alone; the result still tells whether the
    // copy came with an element.
    if (!manager)
        return copied != nullptr;
    std::shared_ptr<VLDResource> resource;
    if (inSameDocument && copied) {
        const QString reference = copied->attributeForName(u"resource-ref");
        if (!reference.isEmpty())
            resource = manager->findResourceById(reference);
    }
    // The copied description serves when the copy crosses documents or when the reference is
    // unknown here.
    const QVariantMap resourceInfo = dictionary.value(ResourceKey).toMap();
    if (!resource && !resourceInfo.isEmpty())
        resource = manager->findOrCreateImageResourceFromInfo(resourceInfo);
    // Called even with nothing found, which clears a former resource.
    setResource(resource);
    return copied != nullptr;
}
