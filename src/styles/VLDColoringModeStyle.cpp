/*
 * Stores a colouring mode for children together with the values the modes draw on: a colour list,
 * three rainbow numbers, an alternating switch and a custom flag. Each setter normalises its
 * input, hands the member and its XML form to an inherited helper and then invalidates the map's
 * thumbnails. Loading calls these same setters. Unset values stay unset, with defaultValueForKey
 * giving what applies instead, and the comparison looks only at the mode and the values that mode
 * uses.
 */
#include "styles/VLDColoringModeStyle.h"

#include "foundation/VLColor.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLXML.h"
#include "platform/VLException.h"
#include "platform/VLXMLElement.h"
#include "styles/VLStyleRecordValues.h"
#include "styles/VLThemedColor.h"

#include <QColor>

namespace {

const QString ColoringModeElementName = QStringLiteral("children-coloring-mode-style");
const QString ColorArrayElementName = QStringLiteral("color-array");
const QString ColoringColorElementName = QStringLiteral("color");

// Property keys, used for storing, defaults and the comparison. A new property needs its key in
// startObserving and defaultValueForKey as well; the latter raises for a key it does not list.
const QString ModeKey = QStringLiteral("childrenColoringMode");
const QString ColorsetArrayKey = QStringLiteral("childrenColorsetArray");
const QString RainbowAngleKey = QStringLiteral("childrenRainbowAngle");
const QString RainbowSaturationKey = QStringLiteral("childrenRainbowSaturation");
const QString RainbowBrightnessKey = QStringLiteral("childrenRainbowBrightness");
const QString RainbowAlternatingKey = QStringLiteral("childrenRainbowAlternating");
const QString IsCustomKey = QStringLiteral("isCustomColoringModeSet");

const QString ModeAttribute = QStringLiteral("coloring-mode");
const QString RainbowAngleAttribute = QStringLiteral("rainbow-angle");
const QString RainbowSaturationAttribute = QStringLiteral("rainbow-saturation");
const QString RainbowBrightnessAttribute = QStringLiteral("rainbow-brightness");
const QString RainbowAlternatingAttribute = QStringLiteral("rainbow-alternating");
const QString IsCustomAttribute = QStringLiteral("is-custom-coloring-mode-set");

const QString FixedMode = QStringLiteral("Fixed");
const QString RainbowMode = QStringLiteral("Rainbow");
const QString ColorArrayMode = QStringLiteral("ColorArray");

bool isThemedColor(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<VLThemedColor>();
}

// The saved text of one list entry: a themed colour's attribute text or a
// concrete colour's colour text; null for anything else.
QString colorEntryText(const QVariant &entry)
{
    if (isThemedColor(entry))
        return entry.value<VLThemedColor>().attributeRepresentation();
    if (entry.typeId() == QMetaType::QColor)
        return VLColor::hexString(entry.value<QColor>());
    return QString();
}

// A themed colour never equals a concrete one, even where both would draw alike. Concrete colours
// are compared by their saved text, so a difference that the text does not show does not count.
bool colorEntriesEqual(const QVariant &a, const QVariant &b)
{
    if (isThemedColor(a) || isThemedColor(b))
        return isThemedColor(a) && isThemedColor(b)
               && a.value<VLThemedColor>().isEqualToThemedColor(b.value<VLThemedColor>());
    if (a.typeId() != b.typeId())
        return false;
    return colorEntryText(a) == colorEntryText(b);
}

} // namespace

VLDColoringModeStyle::VLDColoringModeStyle(Passkey passkey) : VLDStyleSubRecord(passkey) {}

VLDColoringModeStyle::~VLDColoringModeStyle() = default;

std::shared_ptr<VLDColoringModeStyle> VLDColoringModeStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDColoringModeStyle>(document);
}

std::shared_ptr<VLDColoringModeStyle> VLDColoringModeStyle::initWithElement(const ElementPtr &element,
                                                                            VLPersistentDocument *document)
{
    return makeWithElement<VLDColoringModeStyle>(element, document);
}

void VLDColoringModeStyle::setUpWithDocument(VLPersistentDocument *document)
{
    VLDStyleSubRecord::setUpWithDocument(document);
    element()->setName(ColoringModeElementName);
    // Assigned directly and not through the setters, so the record starts out unset without their
    // attribute writing or thumbnail invalidation.
    m_childrenColoringMode = QString();
    m_childrenColorsetArray.reset();
    for (QVariant *field : {&m_childrenRainbowAngle, &m_childrenRainbowSaturation, &m_childrenRainbowBrightness,
                            &m_childrenRainbowAlternating, &m_isCustomColoringModeSet})
        *field = QVariant();
}

std::shared_ptr<VLDStyleSubRecord> VLDColoringModeStyle::makeEmptyRecord() const
{
    return initWithDocument(nullptr);
}

void VLDColoringModeStyle::populateFromElement()
{
    // Named so that it lives until the function returns and every setter below runs while it is in
    // force. A temporary would end with its own statement.
    const StoredFormReading reading(*this);
    const ElementPtr own = element();
    setChildrenColoringMode(own ? own->attributeForName(ModeAttribute) : QString());

    // An absent `color-array` leaves this unset, while one without readable colours gives an empty
    // list; the two are kept apart in the member and when written. The list is complete before the
    // setter replaces the element it came from.
    std::optional<QVariantList> colors;
    if (const ElementPtr array = own ? VLXML::elementForName(own, ColorArrayElementName) : nullptr) {
        colors = QVariantList();
        for (const auto &child : array->elementsForName(ColoringColorElementName)) {
            if (const auto color = VLThemedColor::objectWithXMLElement(child))
                colors->append(QVariant::fromValue(*color));
        }
    }
    setChildrenColorsetArray(colors);

    setChildrenRainbowAlternating(booleanAttribute(own, RainbowAlternatingAttribute));
    setChildrenRainbowAngle(numberAttribute(own, RainbowAngleAttribute));
    setChildrenRainbowBrightness(numberAttribute(own, RainbowBrightnessAttribute));
    setChildrenRainbowSaturation(numberAttribute(own, RainbowSaturationAttribute));
    setIsCustomColoringModeSet(booleanAttribute(own, IsCustomAttribute));
}

// --- Values ---------------------------------------------------------------------------

void VLDColoringModeStyle::setChildrenColoringMode(const QString &childrenColoringMode)
{
    QString mode = childrenColoringMode;
    // An empty word, "Inherit" and "Interpolated" all become null, meaning no mode is set;
    // isEqualToColoringModeStyle and defaultValueForKey then go by Fixed.
    if (mode.isEmpty() || mode == QLatin1String("Inherit") || mode == QLatin1String("Interpolated"))
        mode = QString();
    // Raises before anything is stored, so a refused word leaves the record as it was. The match
    // is case-sensitive: "rainbow" passes only if keepsStoredWord accepts it.
    if (!mode.isNull() && mode != FixedMode && mode != RainbowMode && mode != ColorArrayMode
        && !keepsStoredWord(mode, ModeKey)) {
        VLException::raise(QStringLiteral("InvalidChildrenColoringMode"),
                           QStringLiteral("Children coloring mode '%1' is not a valid value. Acceptable values are "
                                          "Fixed, Rainbow, ColorArray")
                               .arg(mode));
    }
    setAttributeValue(&VLDColoringModeStyle::setChildrenColoringMode, ModeKey, m_childrenColoringMode, mode,
                      ModeAttribute, VLAttributeForm::text);
    invalidateThumbnailsOfMap();
}

void VLDColoringModeStyle::setChildrenColorsetArray(const std::optional<QVariantList> &childrenColorsetArray)
{
    // Entries that are no colour at all are left out before anything changes.
    std::optional<QVariantList> colors;
    if (childrenColorsetArray) {
        colors = QVariantList();
        for (const QVariant &entry : *childrenColorsetArray) {
            // A list of a themed colour, a number and a QColor keeps the first and the last. If
            // nothing is left, the result is an empty list and not an absent one.
            if (!colorEntryText(entry).isNull())
                colors->append(entry);
        }
    }
    setValue(&VLDColoringModeStyle::setChildrenColorsetArray, ColorsetArrayKey, m_childrenColorsetArray, colors,
             [this](const std::optional<QVariantList> &stored) {
                 // Stays null when there is no list, which tells writeChildElement of the absence.
                 // An empty list still gives a `color-array` without children, and
                 // populateFromElement reads that back as empty.
                 ElementPtr array;
                 if (stored) {
                     array = VLXMLElement::initWithName(ColorArrayElementName);
                     for (const QVariant &entry : *stored)
                         array->addChild(VLXMLElement::initWithName(ColoringColorElementName, colorEntryText(entry)));
                 }
                 writeChildElement(ColorArrayElementName, array);
             });
    invalidateThumbnailsOfMap();
}

// An invalid QVariant stands for no list, and setChildrenColorsetArrayValue turns it back, so a
// round trip keeps absent and empty apart.
QVariant VLDColoringModeStyle::childrenColorsetArrayValue() const
{
    return m_childrenColorsetArray ? QVariant(*m_childrenColorsetArray) : QVariant();
}

void VLDColoringModeStyle::setChildrenColorsetArrayValue(const QVariant &value)
{
    // A non-null value that cannot be converted to a list, such as a number, becomes an empty list
    // through toList.
    setChildrenColorsetArray(value.isNull() ? std::nullopt : std::optional<QVariantList>(value.toList()));
}

// Common path of the five QVariant values. The caller passes itself, the already normalised value
// and the function that turns it into attribute text. The thumbnails are invalidated after the
// store, even when the value stays the same.
void VLDColoringModeStyle::setAttributeField(void (VLDColoringModeStyle::*setter)(const QVariant &), const QString &key,
                                             QVariant &field, const QVariant &value, const QString &attributeName,
                                             QString (*form)(const QVariant &))
{
    setAttributeValue(setter, key, field, value, attributeName, form);
    invalidateThumbnailsOfMap();
}

// The value is normalised under its key while the arguments are evaluated, so before the field is
// touched. The attribute written here is the one numberAttribute reads when loading.
void VLDColoringModeStyle::setChildrenRainbowAngle(const QVariant &angle)
{
    setAttributeField(&VLDColoringModeStyle::setChildrenRainbowAngle, RainbowAngleKey, m_childrenRainbowAngle,
                      VLStyleRecordValues::number(angle, RainbowAngleKey), RainbowAngleAttribute,
                      VLAttributeForm::cgFloatNumber);
}

void VLDColoringModeStyle::setChildrenRainbowSaturation(const QVariant &saturation)
{
    setAttributeField(&VLDColoringModeStyle::setChildrenRainbowSaturation, RainbowSaturationKey,
                      m_childrenRainbowSaturation, VLStyleRecordValues::number(saturation, RainbowSaturationKey),
                      RainbowSaturationAttribute, VLAttributeForm::cgFloatNumber);
}

void VLDColoringModeStyle::setChildrenRainbowBrightness(const QVariant &brightness)
{
    setAttributeField(&VLDColoringModeStyle::setChildrenRainbowBrightness, RainbowBrightnessKey,
                      m_childrenRainbowBrightness, VLStyleRecordValues::number(brightness, RainbowBrightnessKey),
                      RainbowBrightnessAttribute, VLAttributeForm::cgFloatNumber);
}

void VLDColoringModeStyle::setChildrenRainbowAlternating(const QVariant &alternating)
{
    setAttributeField(&VLDColoringModeStyle::setChildrenRainbowAlternating, RainbowAlternatingKey,
                      m_childrenRainbowAlternating, VLStyleRecordValues::boolean(alternating, RainbowAlternatingKey),
                      RainbowAlternatingAttribute, VLAttributeForm::booleanNumber);
}

// Saved and observed like the others but left out of isEqualToColoringModeStyle, so two records
// that differ only in this flag are equal.
void VLDColoringModeStyle::setIsCustomColoringModeSet(const QVariant &isCustomColoringModeSet)
{
    setAttributeField(&VLDColoringModeStyle::setIsCustomColoringModeSet, IsCustomKey, m_isCustomColoringModeSet,
                      VLStyleRecordValues::boolean(isCustomColoringModeSet, IsCustomKey), IsCustomAttribute,
                      VLAttributeForm::booleanNumber);
}

// --- Comparison ------------------------------------------------------------------------------

bool VLDColoringModeStyle::isEqualToColoringModeStyle(const VLDataObject *other) const
{
    // Also yields null for a null other, which therefore counts as unequal.
    const auto *that = dynamic_cast<const VLDColoringModeStyle *>(other);
    if (!that)
        return false;
    if (that == this)
        return true;
    // QVariant(QString()) is a valid variant that holds a string, so an unset mode is turned into
    // an invalid one, the form in which the QVariant fields are unset.
    const auto word = [](const QString &text) { return text.isNull() ? QVariant() : QVariant(text); };
    if (fieldDiffers(ModeKey, word(m_childrenColoringMode), word(that->m_childrenColoringMode)))
        return false;
    // Looking at one record's mode is enough, since a differing one has already returned.
    const QString mode = m_childrenColoringMode.isNull() ? FixedMode : m_childrenColoringMode;
    if (mode == ColorArrayMode) {
        // An absent list counts as an empty one; the default colours of defaultValueForKey are not
        // put in.
        const QVariantList mine = m_childrenColorsetArray.value_or(QVariantList());
        const QVariantList theirs = that->m_childrenColorsetArray.value_or(QVariantList());
        if (mine.size() != theirs.size())
            return false;
        for (qsizetype i = 0; i < mine.size(); ++i) {
            if (!colorEntriesEqual(mine.at(i), theirs.at(i)))
                return false;
        }
    }
    // Rainbow values count only in Rainbow mode: two Fixed records with angles 0 and 90 are equal.
    // In Rainbow mode, in turn, the colour lists are not looked at.
    if (mode != RainbowMode)
        return true;
    return !fieldDiffers(RainbowAngleKey, m_childrenRainbowAngle, that->m_childrenRainbowAngle)
           && !fieldDiffers(RainbowSaturationKey, m_childrenRainbowSaturation, that->m_childrenRainbowSaturation)
           && !fieldDiffers(RainbowBrightnessKey, m_childrenRainbowBrightness, that->m_childrenRainbowBrightness)
           && !fieldDiffers(RainbowAlternatingKey, m_childrenRainbowAlternating, that->m_childrenRainbowAlternating);
}

void VLDColoringModeStyle::startObserving()
{
    // A second call returns before the keys would be registered again.
    if (isObserving())
        return;
    VLDStyleSubRecord::startObserving();
    observeKeysForOwner({ModeKey, ColorsetArrayKey, RainbowAngleKey, RainbowSaturationKey, RainbowBrightnessKey,
                         RainbowAlternatingKey, IsCustomKey});
}

// Gives what applies to an unset property without storing it, so asking for a default changes
// neither a field nor the element.
QVariant VLDColoringModeStyle::defaultValueForKey(const QString &key)
{
    if (key == ModeKey)
        return QVariant(FixedMode);
    if (key == ColorsetArrayKey)
        return QVariantList{QVariant::fromValue(VLThemedColor::accentColor(0, 0)),
                            QVariant::fromValue(VLThemedColor::accentColor(0, 1))};
    if (key == RainbowAngleKey)
        return QVariant(0.0f);
    if (key == RainbowSaturationKey || key == RainbowBrightnessKey)
        return QVariant(1.0f);
    if (key == RainbowAlternatingKey || key == IsCustomKey)
        return QVariant(false);
    raiseUnknownKey(key);
}
