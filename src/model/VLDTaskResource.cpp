/*
 * Keeps a task resource's fields in step with its element's attributes. Loading passes what it
 * reads through the same setters that edits use, so name and initials are announced then as well.
 * The identifier has no setter: it is made for a new record and replaced when the element brings
 * another.
 */
#include "model/VLDTaskResource.h"

#include "model/VLDDocument.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"


const QString VLDTaskResource::InfoChangedNotification = QStringLiteral("VLTaskResourceInfoChanged");

VLDTaskResource::VLDTaskResource(Passkey passkey) : VLDataObject(passkey) {}

std::shared_ptr<VLDTaskResource> VLDTaskResource::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDTaskResource>(document);
}

std::shared_ptr<VLDTaskResource> VLDTaskResource::initWithElement(const ElementPtr &element,
                                                                  VLPersistentDocument *document)
{
    return makeWithElement<VLDTaskResource>(element, document);
}

void VLDTaskResource::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(QStringLiteral("project-resource"));
    m_vlObjectId = generateUUID();
    writeAttribute(QStringLiteral("id"), m_vlObjectId);
}

void VLDTaskResource::populateFromElement()
{
    const QString identifier = attributeValue(QStringLiteral("id"));
    // Without an `id` the record keeps the identifier it has, and the write below puts that into
    // the element. With "A" held and "B" read, the pool is told that "A" was the former one.
    if (!identifier.isEmpty() && identifier != m_vlObjectId) {
        const QString former = m_vlObjectId;
        m_vlObjectId = identifier;
        if (VLDDocument *pool = document())
            pool->taskResourceIdentifierChanged(this, former);
    }
    writeAttribute(QStringLiteral("id"), m_vlObjectId);
    setName(attributeValue(QStringLiteral("name")));
    setInitials(attributeValue(QStringLiteral("initials")));
    setAbUniqueId(attributeValue(QStringLiteral("ab-unique-id")));
}

void VLDTaskResource::setName(const QString &name)
{
    setAttributeValue(&Self::setName, QStringLiteral("name"), m_name, name, QStringLiteral("name"),
                      VLAttributeForm::text);
    // Posted on each call, even when the name stays the same.
    VLNotificationCenter::defaultCenter().postNotificationName(InfoChangedNotification, this);
}

void VLDTaskResource::setInitials(const QString &initials)
{
    setAttributeValue(&Self::setInitials, QStringLiteral("initials"), m_initials, initials, QStringLiteral("initials"),
                      VLAttributeForm::text);
    VLNotificationCenter::defaultCenter().postNotificationName(InfoChangedNotification, this);
}

void VLDTaskResource::setAbUniqueId(const QString &identifier)
{
    setAttributeValue(&Self::setAbUniqueId, QStringLiteral("abUniqueId"), m_abUniqueId, identifier,
                      QStringLiteral("ab-unique-id"), VLAttributeForm::text);
}

VLDDocument *VLDTaskResource::document() const
{
    // The QPointer clears itself when the document is destroyed, so this then gives null. The cast
    // holds because setDocument, the one writer, takes a VLDDocument.
    return static_cast<VLDDocument *>(m_document.data());
}

void VLDTaskResource::setDocument(VLDDocument *document)
{
    if (m_document.data() == document)
        return;
    m_document = document;
}

namespace {

// Both unset, or both set and equal.
bool sameText(const QString &a, const QString &b)
{
    // Null and empty differ here: null against null is equal, null against "" is not, although
    // QString's == would call those two equal.
    return a.isNull() || b.isNull() ? a.isNull() && b.isNull() : a == b;
}

} // namespace

bool VLDTaskResource::isEqualToTaskResource(const VLDTaskResource *other, bool ignoringId) const
{
    if (!other)
        return false;
    if (other == this)
        return true;
    // The same identifier makes two records equal; otherwise (and whenever the
    // identifier is ignored) the contents decide.
    if (!ignoringId && !m_vlObjectId.isEmpty() && m_vlObjectId == other->m_vlObjectId)
        return true;
    return sameText(m_name, other->m_name) && sameText(m_abUniqueId, other->m_abUniqueId)
           && sameText(m_initials, other->m_initials);
}

void VLDTaskResource::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    // Clears this record's link alone; the pool's own list is not touched here.
    setDocument(nullptr);
    VLDataObject::prepareForDeletion();
}

bool VLDTaskResource::isEqual(const VLDataObject *other) const
{
    // Null or a record of another class casts to null and so compares unequal.
    return isEqualToTaskResource(qobject_cast<const VLDTaskResource *>(other), false);
}
