/*
 * Holds the shadow and reflection settings of a topic as nine optional values, stored as
 * attributes of two child elements, one for each effect. The public setters convert their input
 * and meet in setChildAttribute, which stores the value, writes the attribute and refreshes the
 * topic's thumbnail; loading takes the same path. A null value means unset, and defaultValueForKey
 * supplies what then applies. The two draw flags decide whether the other values of their effect
 * count in comparisons and show up in the description.
 */
#include "styles/VLDEffectStyle.h"

#include "foundation/VLKVONotification.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLStyleRecordValues.h"

#include <QColor>

namespace {

const QString EffectElementName = QStringLiteral("effect-style");
const QString ShadowElementName = QStringLiteral("shadow");
const QString ReflectionElementName = QStringLiteral("reflection");

// These keys name the values in change reports, defaults, comparisons and the owner's key paths,
// so they must match the property names exactly.
const QString DrawsShadowKey = QStringLiteral("drawsShadow");
const QString ShadowColorKey = QStringLiteral("shadowColor");
const QString ShadowRadiusKey = QStringLiteral("shadowRadius");
const QString ShadowXOffsetKey = QStringLiteral("shadowXOffset");
const QString ShadowYOffsetKey = QStringLiteral("shadowYOffset");
const QString DrawsReflectionKey = QStringLiteral("drawsReflection");
const QString ReflectionHeightKey = QStringLiteral("reflectionHeight");
const QString ReflectionOffsetKey = QStringLiteral("reflectionOffset");
const QString ReflectionOpacityKey = QStringLiteral("reflectionOpacity");

// The short names carry no effect prefix because the child element already tells them apart:
// "radius" is only written under "shadow", "height" only under "reflection".
const QString DrawsShadowAttribute = QStringLiteral("draws-shadow");
const QString ColorAttribute = QStringLiteral("color");
const QString RadiusAttribute = QStringLiteral("radius");
const QString XOffsetAttribute = QStringLiteral("x-offset");
const QString YOffsetAttribute = QStringLiteral("y-offset");
const QString DrawsReflectionAttribute = QStringLiteral("draws-reflection");
const QString HeightAttribute = QStringLiteral("height");
const QString OffsetAttribute = QStringLiteral("offset");
const QString OpacityAttribute = QStringLiteral("opacity");

// A plain function, because setChildAttribute takes its formatter as a function pointer.
QString colorForm(const QVariant &value)
{
    return VLStyleRecordValues::themedColorText(value);
}

// The flag in effect: the record's own, else the class default.
bool effectiveFlag(const QVariant &own, const QString &key)
{
    // Only null falls back to the default. An own false stays false, even if the default were ever
    // changed to true.
    return (own.isNull() ? VLDEffectStyle::defaultValueForKey(key) : own).toBool();
}

} // namespace

VLDEffectStyle::VLDEffectStyle(Passkey passkey) : VLDStyleSubRecord(passkey) {}

VLDEffectStyle::~VLDEffectStyle() = default;

std::shared_ptr<VLDEffectStyle> VLDEffectStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDEffectStyle>(document);
}

std::shared_ptr<VLDEffectStyle> VLDEffectStyle::initWithElement(const ElementPtr &element,
                                                                VLPersistentDocument *document)
{
    return makeWithElement<VLDEffectStyle>(element, document);
}

void VLDEffectStyle::setUpWithDocument(VLPersistentDocument *document)
{
    VLDStyleSubRecord::setUpWithDocument(document);
    element()->setName(EffectElementName);
    // Clears the fields directly instead of through the setters, so that a fresh record writes no
    // attributes and refreshes no thumbnail.
    for (QVariant *field : {&m_drawsShadow, &m_shadowColor, &m_shadowRadius, &m_shadowXOffset, &m_shadowYOffset,
                            &m_drawsReflection, &m_reflectionHeight, &m_reflectionOffset, &m_reflectionOpacity})
        *field = QVariant();
}

std::shared_ptr<VLDStyleSubRecord> VLDEffectStyle::makeEmptyRecord() const
{
    return initWithDocument(nullptr);
}

void VLDEffectStyle::populateFromElement()
{
    const ElementPtr own = element();
    // Either child may be absent. The null pointer is then passed on to the attribute readers
    // below.
    const ElementPtr reflection = own ? VLXML::elementForName(own, ReflectionElementName) : nullptr;
    const ElementPtr shadow = own ? VLXML::elementForName(own, ShadowElementName) : nullptr;

    setDrawsReflection(booleanAttribute(reflection, DrawsReflectionAttribute));
    setReflectionHeight(numberAttribute(reflection, HeightAttribute));
    setReflectionOffset(numberAttribute(reflection, OffsetAttribute));
    setReflectionOpacity(numberAttribute(reflection, OpacityAttribute));

    setDrawsShadow(booleanAttribute(shadow, DrawsShadowAttribute));
    // The colour is read through the element pointer itself, so a missing shadow child has to be
    // caught here; the result is then an unset colour.
    setShadowColorValue(shadow ? VLStyleRecordValues::themedColorFromText(shadow->attributeForName(ColorAttribute))
                               : QVariant());
    setShadowRadius(numberAttribute(shadow, RadiusAttribute));
    setShadowXOffset(numberAttribute(shadow, XOffsetAttribute));
    setShadowYOffset(numberAttribute(shadow, YOffsetAttribute));
}

// --- Values --------------------------------------------------------------------------

void VLDEffectStyle::setChildAttribute(void (VLDEffectStyle::*setter)(const QVariant &), const QString &key,
                                       QVariant &field, const QVariant &value, const QString &childName,
                                       const QString &attributeName, QString (*form)(const QVariant &))
{
    // The child is fetched before the value is stored, so that the writer below has its target
    // ready. This also happens when the new value is null.
    const ElementPtr child = childElementForChange(childName);
    setValue(setter, key, field, value,
             [&](const QVariant &stored) { writeAttribute(child, attributeName, form(stored)); });
    // Effects concern one topic only, so just its thumbnail is refreshed, and only after the value
    // has been stored.
    invalidateThumbnailOfTopic();
}

void VLDEffectStyle::setDrawsShadow(const QVariant &drawsShadow)
{
    // The conversion is an argument and therefore runs before the body of setChildAttribute: the
    // child element is not touched until the input has been converted. The other setters follow
    // the same pattern.
    setChildAttribute(&VLDEffectStyle::setDrawsShadow, DrawsShadowKey, m_drawsShadow,
                      VLStyleRecordValues::boolean(drawsShadow, DrawsShadowKey), ShadowElementName,
                      DrawsShadowAttribute, VLAttributeForm::booleanNumber);
}

std::optional<VLThemedColor> VLDEffectStyle::shadowColor() const
{
    return VLStyleRecordValues::optionalThemedColor(m_shadowColor);
}

void VLDEffectStyle::setShadowColor(const std::optional<VLThemedColor> &shadowColor)
{
    // The typed setter only wraps its colour, so that both colour setters share one path to field
    // and attribute.
    setShadowColorValue(VLStyleRecordValues::themedColorVariant(shadowColor));
}

void VLDEffectStyle::setShadowColorValue(const QVariant &shadowColor)
{
    // Names setShadowColorValue and not setShadowColor, since the member pointer must take a
    // QVariant.
    setChildAttribute(&VLDEffectStyle::setShadowColorValue, ShadowColorKey, m_shadowColor,
                      VLStyleRecordValues::themedColor(shadowColor, ShadowColorKey), ShadowElementName, ColorAttribute,
                      colorForm);
}

void VLDEffectStyle::setShadowRadius(const QVariant &shadowRadius)
{
    setChildAttribute(&VLDEffectStyle::setShadowRadius, ShadowRadiusKey, m_shadowRadius,
                      VLStyleRecordValues::number(shadowRadius, ShadowRadiusKey), ShadowElementName, RadiusAttribute,
                      VLAttributeForm::cgFloatNumber);
}

void VLDEffectStyle::setShadowXOffset(const QVariant &shadowXOffset)
{
    setChildAttribute(&VLDEffectStyle::setShadowXOffset, ShadowXOffsetKey, m_shadowXOffset,
                      VLStyleRecordValues::number(shadowXOffset, ShadowXOffsetKey), ShadowElementName, XOffsetAttribute,
                      VLAttributeForm::cgFloatNumber);
}

void VLDEffectStyle::setShadowYOffset(const QVariant &shadowYOffset)
{
    setChildAttribute(&VLDEffectStyle::setShadowYOffset, ShadowYOffsetKey, m_shadowYOffset,
                      VLStyleRecordValues::number(shadowYOffset, ShadowYOffsetKey), ShadowElementName, YOffsetAttribute,
                      VLAttributeForm::cgFloatNumber);
}

void VLDEffectStyle::setDrawsReflection(const QVariant &drawsReflection)
{
    setChildAttribute(&VLDEffectStyle::setDrawsReflection, DrawsReflectionKey, m_drawsReflection,
                      VLStyleRecordValues::boolean(drawsReflection, DrawsReflectionKey), ReflectionElementName,
                      DrawsReflectionAttribute, VLAttributeForm::booleanNumber);
}

void VLDEffectStyle::setReflectionHeight(const QVariant &reflectionHeight)
{
    setChildAttribute(&VLDEffectStyle::setReflectionHeight, ReflectionHeightKey, m_reflectionHeight,
                      VLStyleRecordValues::number(reflectionHeight, ReflectionHeightKey), ReflectionElementName,
                      HeightAttribute, VLAttributeForm::cgFloatNumber);
}

void VLDEffectStyle::setReflectionOffset(const QVariant &reflectionOffset)
{
    setChildAttribute(&VLDEffectStyle::setReflectionOffset, ReflectionOffsetKey, m_reflectionOffset,
                      VLStyleRecordValues::number(reflectionOffset, ReflectionOffsetKey), ReflectionElementName,
                      OffsetAttribute, VLAttributeForm::cgFloatNumber);
}

void VLDEffectStyle::setReflectionOpacity(const QVariant &reflectionOpacity)
{
    setChildAttribute(&VLDEffectStyle::setReflectionOpacity, ReflectionOpacityKey, m_reflectionOpacity,
                      VLStyleRecordValues::number(reflectionOpacity, ReflectionOpacityKey), ReflectionElementName,
                      OpacityAttribute, VLAttributeForm::cgFloatNumber);
}

// --- Comparison ---------------------------------------------------------------------------

bool VLDEffectStyle::isEqualToEffectStyle(const VLDataObject *other) const
{
    // Gives null for a null pointer as well as for another record type, so both compare as
    // unequal.
    const auto *that = dynamic_cast<const VLDEffectStyle *>(other);
    if (!that)
        return false;
    if (that == this)
        return true;
    if (fieldDiffers(DrawsShadowKey, m_drawsShadow, that->m_drawsShadow))
        return false;
    // Shadow details count only while the shadow is drawn. With both flags false, radii of 4 and 9
    // do not make the records differ. The flag of this record is enough here, as the flags have
    // just been compared.
    if (effectiveFlag(m_drawsShadow, DrawsShadowKey)) {
        if (fieldDiffers(ShadowRadiusKey, m_shadowRadius, that->m_shadowRadius)
            || fieldDiffers(ShadowColorKey, m_shadowColor, that->m_shadowColor)
            || fieldDiffers(ShadowXOffsetKey, m_shadowXOffset, that->m_shadowXOffset)
            || fieldDiffers(ShadowYOffsetKey, m_shadowYOffset, that->m_shadowYOffset))
            return false;
    }
    if (fieldDiffers(DrawsReflectionKey, m_drawsReflection, that->m_drawsReflection))
        return false;
    // An early true is right at this point because the shadow part has already passed. The shadow
    // block above cannot return true in the same way, since the reflection is still to be compared
    // there.
    if (!effectiveFlag(m_drawsReflection, DrawsReflectionKey))
        return true;
    return !fieldDiffers(ReflectionHeightKey, m_reflectionHeight, that->m_reflectionHeight)
           && !fieldDiffers(ReflectionOffsetKey, m_reflectionOffset, that->m_reflectionOffset)
           && !fieldDiffers(ReflectionOpacityKey, m_reflectionOpacity, that->m_reflectionOpacity);
}

QString VLDEffectStyle::description() const
{
    const auto text = [](const QVariant &value) {
        if (value.isNull())
            return QStringLiteral("(null)");
        // Colours are tried first; whatever is not a colour is formatted as a number.
        if (const auto color = VLStyleRecordValues::optionalThemedColor(value))
            return color->attributeRepresentation();
        return VLNumber::cgFloatStringValue(value);
    };
    QString result = pointerString() + QLatin1Char('\n');
    // An unset flag reads as false, so this line appears only when the record itself switches the
    // reflection on. Its values are the raw own ones: an unset height shows as "(null)".
    if (m_drawsReflection.toBool()) {
        result += QStringLiteral("Draws Reflection of height %1 with offset %2 and opacity %3\n")
                      .arg(text(m_reflectionHeight), text(m_reflectionOffset), text(m_reflectionOpacity));
    }
    // The values the owning style record resolves for the effect keys: its
    // own value, else the class default.
    const std::shared_ptr<VLDataObject> owner = topicNodeStyleObject();
    // Null when there is no owner or when the owner is of another type. The lookup below then
    // falls back to the record's own value.
    const auto *ownerStyle = qobject_cast<const VLDTopicNodeStyle *>(owner.get());
    const auto resolved = [&](const QString &key) {
        QVariant value = ownerStyle ? ownerStyle->ownStylePropertyForKeyPath(QStringLiteral("effectStyle.") + key)
                                    : valueForKey(key);
        // Last step of the lookup, so a known key always ends with a value. With no height set
        // anywhere, the float default 0.8 is widened to double and printed by the "%f" below as
        // 0.800000.
        return value.isNull() ? defaultValueForKey(key) : value;
    };
    const auto decimal = [&](const QString &key) { return QString::asprintf("%f", resolved(key).toDouble()); };
    // Needs an owner, and tests the resolved flag instead of the own one. A record that switches
    // the reflection on can therefore be described twice, first with raw and then with resolved
    // values.
    if (owner && resolved(DrawsReflectionKey).toBool()) {
        result += QStringLiteral("Topic Node Style says: Draws reflection of height %1 with offset %2 and opacity %3\n")
                      .arg(decimal(ReflectionHeightKey), decimal(ReflectionOffsetKey), decimal(ReflectionOpacityKey));
    }
    // Same pair of tests as for the reflection: own flag first, then the flag resolved through the
    // owner.
    if (m_drawsShadow.toBool()) {
        result += QStringLiteral("Draws Shadow of color %1 with radius %2 and offset %3,%4\n")
                      .arg(text(m_shadowColor), text(m_shadowRadius), text(m_shadowXOffset), text(m_shadowYOffset));
    }
    if (owner && resolved(DrawsShadowKey).toBool()) {
        result += QStringLiteral("Draws Shadow of color %1 with radius %2 and offset %3,%4\n")
                      .arg(text(resolved(ShadowColorKey)), decimal(ShadowRadiusKey), decimal(ShadowXOffsetKey),
                           decimal(ShadowYOffsetKey));
    }
    return result;
}

void VLDEffectStyle::startObserving()
{
    // A second call must stop here, or the nine keys would be registered again.
    if (isObserving())
        return;
    VLDStyleSubRecord::startObserving();
    // Every value has to be listed; a key left out would change without the owner being told.
    observeKeysForOwner({DrawsShadowKey, ShadowColorKey, ShadowRadiusKey, ShadowXOffsetKey, ShadowYOffsetKey,
                         DrawsReflectionKey, ReflectionHeightKey, ReflectionOffsetKey, ReflectionOpacityKey});
}

QVariant VLDEffectStyle::defaultValueForKey(const QString &key)
{
    // Both effects are off by default, so the remaining defaults matter only once a flag is
    // switched on.
    if (key == DrawsShadowKey || key == DrawsReflectionKey)
        return QVariant(false);
    if (key == ShadowColorKey) {
        // Black at 30 percent opacity. Being a local static, it is built on the first request and
        // shared by later ones.
        static const auto black = VLThemedColor::themedColorForColor(QColor::fromRgbF(0, 0, 0, 0.3));
        return VLStyleRecordValues::themedColorVariant(black);
    }
    // Radius and both offsets share one default, so a shadow that is merely switched on is moved
    // by 4 along both axes. The literals are floats, so 0.8f read as a double is not exactly 0.8.
    if (key == ShadowRadiusKey || key == ShadowXOffsetKey || key == ShadowYOffsetKey)
        return QVariant(4.0f);
    if (key == ReflectionHeightKey)
        return QVariant(0.8f);
    if (key == ReflectionOffsetKey)
        return QVariant(0.0f);
    if (key == ReflectionOpacityKey)
        return QVariant(0.7f);
    // Must not return, as the function has no value to give for an unknown key.
    raiseUnknownKey(key);
}
