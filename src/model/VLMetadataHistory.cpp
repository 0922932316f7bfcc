/*
 * Reads, writes and compares one history entry, keeping an unset field distinct from an empty one
 * throughout. A null string or invalid date means unset: reading leaves a field that way when its
 * attribute or element is missing, writing then omits it, and comparison treats unset as equal
 * only to unset. The entry has no lock of its own.
 */
#include "model/VLMetadataHistory.h"

#include "foundation/VLDate.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLXMLElement.h"

#include <mutex>

namespace {

// Both unset, or both set and equal.
bool sameHistoryText(const QString &a, const QString &b)
{
    // Nullness is tested first because QString's == treats a null and an empty string as equal.
    // Here null against "" gives false, and null against null gives true.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

// Compares instants, not notation: 12:00 at +02:00 equals 10:00 UTC. Two invalid dates are equal,
// and an invalid one never equals a valid one.
bool sameDate(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && !b.isValid();
    return a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
}

// Without the attribute the field is left untouched, so in a fresh entry it stays null and
// writeIfSet later skips it.
void setIfPresent(const VLXMLElement &element, QStringView name, QString &field)
{
    if (element.hasAttributeForName(name))
        field = element.attributeForName(name);
}

void writeIfSet(VLXMLElement &element, const QString &name, const QString &value)
{
    if (!value.isNull())
        element.setAttribute(name, value);
}

} // namespace

std::shared_ptr<VLMetadataHistory> VLMetadataHistory::objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return nullptr;
    auto entry = std::make_shared<VLMetadataHistory>();
    if (element->hasAttributeForName(u"timestamp"))
        entry->m_timestamp = VLDate::vlDateFromString(element->attributeForName(u"timestamp"));
    if (const auto message = element->firstElementForName(u"message"))
        entry->m_message = message->stringValue();
    // A missing element leaves its whole group of fields unset; the entry is still returned.
    if (const auto application = element->firstElementForName(u"application")) {
        setIfPresent(*application, u"name", entry->m_applicationName);
        setIfPresent(*application, u"version", entry->m_applicationVersionString);
        setIfPresent(*application, u"product-version-id", entry->m_applicationProductVersionID);
    }
    if (const auto platform = element->firstElementForName(u"platform")) {
        setIfPresent(*platform, u"name", entry->m_platformName);
        setIfPresent(*platform, u"version", entry->m_platformVersionString);
    }
    return entry;
}

std::shared_ptr<VLXMLElement> VLMetadataHistory::freshXMLElementNamed(const QString &name) const
{
    auto element = VLXMLElement::initWithName(name);
    if (m_timestamp.isValid())
        element->setAttribute(QStringLiteral("timestamp"), VLDate::vlStringValue(m_timestamp));
    if (!m_message.isNull())
        element->addChild(VLXMLElement::initWithName(QStringLiteral("message"), m_message));
    // Added even when it ends up with no attributes. Reading such an element back leaves the three
    // fields unset, so the entry still compares as before.
    auto application = VLXMLElement::initWithName(QStringLiteral("application"));
    writeIfSet(*application, QStringLiteral("name"), m_applicationName);
    writeIfSet(*application, QStringLiteral("version"), m_applicationVersionString);
    writeIfSet(*application, QStringLiteral("product-version-id"), m_applicationProductVersionID);
    element->addChild(application);
    auto platform = VLXMLElement::initWithName(QStringLiteral("platform"));
    writeIfSet(*platform, QStringLiteral("name"), m_platformName);
    writeIfSet(*platform, QStringLiteral("version"), m_platformVersionString);
    element->addChild(platform);
    return element;
}

// A new field has to be added here as well as to the reader and the writer, or entries differing
// only in it would count as equal.
bool VLMetadataHistory::isEqual(const VLMetadataHistory &other) const
{
    return sameDate(m_timestamp, other.m_timestamp) && sameHistoryText(m_message, other.m_message)
           && sameHistoryText(m_applicationName, other.m_applicationName)
           && sameHistoryText(m_applicationVersionString, other.m_applicationVersionString)
           && sameHistoryText(m_platformName, other.m_platformName)
           && sameHistoryText(m_platformVersionString, other.m_platformVersionString)
           && sameHistoryText(m_applicationProductVersionID, other.m_applicationProductVersionID);
}

void VLMetadataHistory::registerValueClass()
{
    static std::once_flag once;
    std::call_once(
        once, [] { VLXMLValueClasses::registerSharedClass<VLMetadataHistory>(QStringLiteral("VLMetadataHistory")); });
}
