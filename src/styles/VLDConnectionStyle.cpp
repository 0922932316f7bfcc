/*
 * Keeps one optional word, the connector kind, in step with an attribute of the record's element.
 * Loading and editing both pass through setConnectionType, which checks the word, stores it and
 * then refreshes thumbnails. A null text means unset throughout, and comparison and defaults build
 * on that.
 */
#include "styles/VLDConnectionStyle.h"

#include "platform/VLException.h"
#include "platform/VLXMLElement.h"


namespace {

const QString ConnectionTypeKey = QStringLiteral("connectionType");
const QString ConnectionTypeAttribute = QStringLiteral("connection-type");

} // namespace

VLDConnectionStyle::VLDConnectionStyle(Passkey passkey) : VLDStyleSubRecord(passkey) {}

VLDConnectionStyle::~VLDConnectionStyle() = default;

std::shared_ptr<VLDConnectionStyle> VLDConnectionStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDConnectionStyle>(document);
}

std::shared_ptr<VLDConnectionStyle> VLDConnectionStyle::initWithElement(const ElementPtr &element,
                                                                        VLPersistentDocument *document)
{
    return makeWithElement<VLDConnectionStyle>(element, document);
}

void VLDConnectionStyle::setUpWithDocument(VLPersistentDocument *document)
{
    VLDStyleSubRecord::setUpWithDocument(document);
    // Base setup has to come first, because the element renamed here is expected to exist by then.
    element()->setName(QStringLiteral("children-connection-style"));
}

std::shared_ptr<VLDStyleSubRecord> VLDConnectionStyle::makeEmptyRecord() const
{
    return initWithDocument(nullptr);
}

const QStringList &VLDConnectionStyle::validConnectionTypes()
{
    static const QStringList types{QStringLiteral("Straight"), QStringLiteral("Curve"), QStringLiteral("Elbow"),
                                   QStringLiteral("RoundedElbow"), QStringLiteral("ShearedElbow")};
    return types;
}

void VLDConnectionStyle::setConnectionType(const QString &connectionType)
{
    // Gives "unset" a single form. An empty but non-null text would otherwise fail the word check
    // below and raise.
    const QString value = connectionType.isEmpty() ? QString() : connectionType;
    // The check precedes any store, so a raise leaves field and attribute as they were. A word
    // outside the list passes only if keepsStoredWord accepts it.
    if (!value.isNull() && !validConnectionTypes().contains(value) && !keepsStoredWord(value, ConnectionTypeKey)) {
        VLException::raise(QStringLiteral("ConnectionType"),
                           QStringLiteral("Connection type '%1' is not valid. Valid values are %2")
                               .arg(value, validConnectionTypes().join(QStringLiteral(", "))));
    }
    setAttributeValue(&Self::setConnectionType, ConnectionTypeKey, m_connectionType, value, ConnectionTypeAttribute,
                      VLAttributeForm::text);
    invalidateThumbnailsOfMap();
}

QVariant VLDConnectionStyle::defaultValueForKey(const QString &key)
{
    if (key == ConnectionTypeKey)
        return QStringLiteral("Curve");
    // Must not return, as no return value follows.
    raiseUnknownKey(key);
}

bool VLDConnectionStyle::isEqualToConnectionStyle(const VLDataObject *other) const
{
    const auto *style = qobject_cast<const VLDConnectionStyle *>(other);
    if (!style)
        return false;
    if (style == this)
        return true;
    // A null text is turned into an empty QVariant by hand, since in Qt 6 a QVariant holding a
    // null QString does not count as null. Unset here against "Curve" there is equal; "Curve" here
    // against unset there is not.
    return !fieldDiffers(ConnectionTypeKey, m_connectionType.isNull() ? QVariant() : QVariant(m_connectionType),
                         style->m_connectionType.isNull() ? QVariant() : QVariant(style->m_connectionType));
}

void VLDConnectionStyle::populateFromElement()
{
    // Needs a name so that it lives until the setter has finished; an unnamed temporary would be
    // gone before the next line.
    const StoredFormReading reading(*this);
    setConnectionType(textAttribute(element(), ConnectionTypeAttribute));
}
