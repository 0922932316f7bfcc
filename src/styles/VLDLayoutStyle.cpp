/*
 * Holds the four optional layout values of a topic and keeps each one together with its attribute
 * on the record's XML element. A setter first checks or converts the value, then hands it to
 * setAttributeValue with the field, the key and the attribute name, and at last invalidates the
 * thumbnails of the map. Loading takes the same path through the setters, while setting up an
 * empty record writes the fields directly. Comparison and defaults are looked up by the same keys
 * as the setters use.
 */
#include "styles/VLDLayoutStyle.h"

#include "platform/VLException.h"
#include "platform/VLXMLElement.h"
#include "styles/VLStyleRecordValues.h"

namespace {

const QString LayoutElementName = QStringLiteral("children-layout-style");

const QString LayoutModeKey = QStringLiteral("layoutMode");
const QString LayoutAngleKey = QStringLiteral("layoutAngle");
const QString ChildrenOffsetKey = QStringLiteral("childrenOffset");
const QString RepelDistanceKey = QStringLiteral("repelDistance");

// The saved names differ from the keys, as layoutAngle is saved as "angle". Renaming one changes
// what populateFromElement looks for, so values in existing documents would no longer be found.
const QString LayoutModeAttribute = QStringLiteral("layout-mode");
const QString AngleAttribute = QStringLiteral("angle");
const QString ChildrenOffsetAttribute = QStringLiteral("children-offset");
const QString RepelDistanceAttribute = QStringLiteral("repel-distance");


} // namespace

VLDLayoutStyle::VLDLayoutStyle(Passkey passkey) : VLDStyleSubRecord(passkey) {}

VLDLayoutStyle::~VLDLayoutStyle() = default;

std::shared_ptr<VLDLayoutStyle> VLDLayoutStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDLayoutStyle>(document);
}

std::shared_ptr<VLDLayoutStyle> VLDLayoutStyle::initWithElement(const ElementPtr &element,
                                                                VLPersistentDocument *document)
{
    return makeWithElement<VLDLayoutStyle>(element, document);
}

// The base class goes first because element() is used right after it without a null test. The
// fields are cleared directly, so no setter runs and no thumbnails are invalidated here.
void VLDLayoutStyle::setUpWithDocument(VLPersistentDocument *document)
{
    VLDStyleSubRecord::setUpWithDocument(document);
    element()->setName(LayoutElementName);
    m_layoutMode = QString();
    m_layoutAngle = m_childrenOffset = m_repelDistance = QVariant();
}

std::shared_ptr<VLDStyleSubRecord> VLDLayoutStyle::makeEmptyRecord() const
{
    return initWithDocument(nullptr);
}

void VLDLayoutStyle::populateFromElement()
{
    // Must stay a named local: it lives to the end of the method and so spans all four setter
    // calls.
    const StoredFormReading reading(*this);
    const ElementPtr own = element();
    setChildrenOffset(numberAttribute(own, ChildrenOffsetAttribute));
    setLayoutAngle(numberAttribute(own, AngleAttribute));
    setLayoutMode(own ? own->attributeForName(LayoutModeAttribute) : QString());
    setRepelDistance(numberAttribute(own, RepelDistanceAttribute));
}

void VLDLayoutStyle::setLayoutMode(const QString &layoutMode)
{
    // Null and "" both become null, so an unset mode has one form in the field.
    const QString mode = layoutMode.isEmpty() ? QString() : layoutMode;
    // keepsStoredWord is asked last, for a word that is neither empty nor one of the two valid
    // ones. The match is case-sensitive, so "radial" gets that far.
    if (!mode.isNull() && mode != QLatin1String("Radial") && mode != QLatin1String("Linear")
        && !keepsStoredWord(mode, LayoutModeKey)) {
        VLException::raise(QStringLiteral("LayoutMode"),
                           QStringLiteral("Layout Mode '%1' is not valid. Valid values are Radial, Linear.").arg(mode));
    }
    setAttributeValue(&VLDLayoutStyle::setLayoutMode, LayoutModeKey, m_layoutMode, mode, LayoutModeAttribute,
                      VLAttributeForm::text);
    invalidateThumbnailsOfMap();
}

// Shared body of the three number setters. The caller passes its own public setter and its field
// by reference; the value is converted by VLStyleRecordValues::number before setAttributeValue is
// entered.
void VLDLayoutStyle::setNumber(void (VLDLayoutStyle::*setter)(const QVariant &), const QString &key, QVariant &field,
                               const QVariant &value, const QString &attributeName)
{
    setAttributeValue(setter, key, field, VLStyleRecordValues::number(value, key), attributeName,
                      VLAttributeForm::cgFloatNumber);
    invalidateThumbnailsOfMap();
}

void VLDLayoutStyle::setLayoutAngle(const QVariant &layoutAngle)
{
    setNumber(&VLDLayoutStyle::setLayoutAngle, LayoutAngleKey, m_layoutAngle, layoutAngle, AngleAttribute);
}

void VLDLayoutStyle::setChildrenOffset(const QVariant &childrenOffset)
{
    setNumber(&VLDLayoutStyle::setChildrenOffset, ChildrenOffsetKey, m_childrenOffset, childrenOffset,
              ChildrenOffsetAttribute);
}

void VLDLayoutStyle::setRepelDistance(const QVariant &repelDistance)
{
    setNumber(&VLDLayoutStyle::setRepelDistance, RepelDistanceKey, m_repelDistance, repelDistance,
              RepelDistanceAttribute);
}

// A null pointer or a record of another class fails the cast and counts as unequal. The mode is
// wrapped by textVariant because fieldDiffers compares variants.
bool VLDLayoutStyle::isEqualToLayoutStyle(const VLDataObject *other) const
{
    const auto *that = dynamic_cast<const VLDLayoutStyle *>(other);
    if (!that)
        return false;
    if (that == this)
        return true;
    return !fieldDiffers(LayoutModeKey, textVariant(m_layoutMode), textVariant(that->m_layoutMode))
           && !fieldDiffers(ChildrenOffsetKey, m_childrenOffset, that->m_childrenOffset)
           && !fieldDiffers(RepelDistanceKey, m_repelDistance, that->m_repelDistance)
           && !fieldDiffers(LayoutAngleKey, m_layoutAngle, that->m_layoutAngle);
}

QVariant VLDLayoutStyle::defaultValueForKey(const QString &key)
{
    if (key == LayoutModeKey)
        return QVariant(QStringLiteral(""));
    if (key == LayoutAngleKey)
        return QVariant(0.0);
    if (key == ChildrenOffsetKey)
        return QVariant(20.0);
    if (key == RepelDistanceKey)
        return QVariant(10.0);
    // No return follows, so raiseUnknownKey must not come back to the caller.
    raiseUnknownKey(key);
}
