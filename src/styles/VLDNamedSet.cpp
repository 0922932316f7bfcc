/*
 * Gives a named set its identity and settles as much of a comparison as identity alone can.
 * setUpIdentity serves a new element and readIdentity a loaded one; both finish with the element's
 * `id` attribute equal to m_vlObjectId.
 */
#include "styles/VLDNamedSet.h"

namespace {

const QString IdAttribute = QStringLiteral("id");
const QString namedSetNameAttribute = QStringLiteral("name");
const QString NameKey = QStringLiteral("name");

} // namespace

VLDNamedSet::VLDNamedSet(Passkey passkey) : VLDataObject(passkey) {}

void VLDNamedSet::setName(const QString &name)
{
    setAttributeValue(&VLDNamedSet::setName, NameKey, m_name, name, namedSetNameAttribute, VLAttributeForm::text);
}

void VLDNamedSet::setUpIdentity()
{
    m_vlObjectId = generateUUID();
    writeAttribute(IdAttribute, m_vlObjectId);
    m_name = QString();
}

void VLDNamedSet::readIdentity()
{
    const QString id = attributeValue(IdAttribute);
    if (!id.isNull())
        m_vlObjectId = id;
    writeAttribute(IdAttribute, m_vlObjectId);

    setName(attributeValue(namedSetNameAttribute));
}

std::optional<bool> VLDNamedSet::compareIdentity(const VLDNamedSet *other, bool ignoringId) const
{
    if (!other)
        return false;
    if (!ignoringId && m_vlObjectId == other->m_vlObjectId)
        return true;
    // Null does not match null here, so two unnamed sets are unequal whatever they contain, unless
    // the identifier check above has already matched.
    if (m_name.isNull() || other->m_name.isNull() || m_name != other->m_name)
        return false;
    return std::nullopt;
}

QString VLDNamedSet::nameForDescription() const
{
    return m_name.isNull() ? QStringLiteral("(null)") : m_name;
}
