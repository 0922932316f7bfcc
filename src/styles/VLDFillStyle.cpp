/*
 * Holds how the inside of a topic, or the background of a map, is painted: a solid colour, a
 * simple or an advanced gradient, and a texture image with a glassy effect on top of these. A
 * value lives twice, in a field and in the record's XML element, and the setters keep the two in
 * step before they announce the change for a redraw. Loading from an element or a copied
 * dictionary goes through the same setters, first for the plain values and then for the texture,
 * which must be resolved to a resource of the document. A value may be unset, and
 * defaultValueForKey tells what then applies. Comparison looks at the values that matter for the
 * fill mode in use.
 */
#include "styles/VLDFillStyle.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLCancellation.h"
#include "foundation/VLNumber.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDTheme.h"
#include "styles/VLStyleRecordValues.h"

#include <QDebug>
#include <QImage>
#include <QPainter>

#include <cmath>

VL_LOGGER(VLDFillStyle)

const QString VLInvalidateMapNotification = QStringLiteral("InvalidateMap");
// Posted by setTextureImage with the fill record itself as the sender, and just for interactive
// and theme editor documents that are not being closed.
const QString VLTextureImageChangedNotification = QStringLiteral("TextureImageChanged");


namespace {

// These keys name the values towards setValue, the observers, defaultValueForKey and
// valueForStyleKey. A new value needs its key handled in all of these places, and in
// isEqualToFillStyle as well.
const QString DrawsFillKey = QStringLiteral("drawsFill");
const QString FillModeKey = QStringLiteral("fillMode");
const QString SolidFillColorKey = QStringLiteral("solidFillColor");
const QString StartGradientFillColorKey = QStringLiteral("startGradientFillColor");
const QString EndGradientFillColorKey = QStringLiteral("endGradientFillColor");
const QString BasicGradientAngleKey = QStringLiteral("basicGradientAngle");
const QString AdvancedGradientColorsKey = QStringLiteral("advancedGradientColors");
const QString AdvancedGradientModeKey = QStringLiteral("advancedGradientMode");
const QString AdvancedGradientAngleKey = QStringLiteral("advancedGradientAngle");
const QString AdvancedGradientRadialXOffsetKey = QStringLiteral("advancedGradientRadialXOffset");
const QString AdvancedGradientRadialYOffsetKey = QStringLiteral("advancedGradientRadialYOffset");
const QString DrawsGlassyEffectKey = QStringLiteral("drawsGlassyEffect");
const QString TextureImageKey = QStringLiteral("textureImage");
const QString TextureImageScaleKey = QStringLiteral("textureImageScale");
const QString TextureImageOpacityKey = QStringLiteral("textureImageOpacity");
const QString FillChildrenInheritValuesKey = QStringLiteral("childrenInheritValues");

// Names used in the saved XML. Changing one makes elements that were written earlier read as if
// the value were unset. Some names serve two children: `angle` occurs in both `simple-gradient`
// and `advanced-gradient`, so the child decides which value is meant.
const QString FillModeAttribute = QStringLiteral("fill-mode");
const QString DrawsFillAttribute = QStringLiteral("draws-fill");
const QString DrawsGlassyEffectAttribute = QStringLiteral("draws-glassy-effect");
const QString FillChildrenInheritValuesAttribute = QStringLiteral("children-inherit-values");
const QString SolidColorName = QStringLiteral("solid-color");
const QString SimpleGradientName = QStringLiteral("simple-gradient");
const QString AdvancedGradientName = QStringLiteral("advanced-gradient");
const QString ColorsName = QStringLiteral("colors");
const QString ColorStopName = QStringLiteral("color-stop");
const QString TextureImageName = QStringLiteral("texture-image");
const QString FillColorAttribute = QStringLiteral("color");
const QString FillAngleAttribute = QStringLiteral("angle");
const QString StartColorAttribute = QStringLiteral("start-color");
const QString EndColorAttribute = QStringLiteral("end-color");
const QString GradientModeAttribute = QStringLiteral("mode");
const QString RadialXOffsetAttribute = QStringLiteral("radial-x-offset");
const QString RadialYOffsetAttribute = QStringLiteral("radial-y-offset");
const QString FillOpacityAttribute = QStringLiteral("opacity");
const QString ScaleAttribute = QStringLiteral("scale");
const QString ResourceRefAttribute = QStringLiteral("resource-ref");

// Accepts a null element, so a caller can pass the result of firstElementForName directly; a
// missing child then reads as no colour.
std::optional<VLThemedColor> colorAttribute(const VLDataObject::ElementPtr &element, const QString &name)
{
    return element ? VLThemedColor::themedColorFromAttributeRepresentation(element->attributeForName(name))
                   : std::nullopt;
}

// Keeps "no list" apart from "empty list": without a `colors` element the result is nullopt, while
// a `colors` element without usable stops gives a list of size 0. A stop that cannot be read is
// left out, so three `color-stop` children with one unreadable give two stops, in document order.
std::optional<VLColorStopList> stopsFromElement(const VLDataObject::ElementPtr &colors)
{
    if (!colors)
        return std::nullopt;
    VLColorStopList stops;
    for (const auto &child : colors->elementsForName(ColorStopName)) {
        if (auto stop = VLProportionAndColorHolder::objectWithXMLElement(child))
            stops.append(stop);
    }
    return stops;
}

// Compares the stops pairwise and in order, so the same stops in another order are not equal.
bool stopListsEqual(const std::optional<VLColorStopList> &mine, const std::optional<VLColorStopList> &theirs)
{
    // An unset list counts as size 0 and therefore equals an empty one. When both counts are 0 the
    // loop does not run, so neither optional is dereferenced while it is unset.
    const qsizetype count = mine ? mine->size() : 0;
    if (count != (theirs ? theirs->size() : 0))
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        const auto &a = mine->at(i);
        const auto &b = theirs->at(i);
        // A null stop on either side makes the lists differ, even when both sides are null at that
        // position.
        if (!a || !b || !a->isEqualToPCH(b.get()))
            return false;
    }
    return true;
}

} // namespace

VLDFillStyle::VLDFillStyle(Passkey passkey) : VLDStyleSubRecord(passkey) {}

VLDFillStyle::~VLDFillStyle() = default;

std::shared_ptr<VLDFillStyle> VLDFillStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDFillStyle>(document);
}

std::shared_ptr<VLDFillStyle> VLDFillStyle::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDFillStyle>(element, document);
}

void VLDFillStyle::setUpWithDocument(VLPersistentDocument *document)
{
    VLDStyleSubRecord::setUpWithDocument(document);
    // The name is set after the base set-up has run, so `fill-style` is the name that the new
    // element ends up with.
    element()->setName(QStringLiteral("fill-style"));
}

std::shared_ptr<VLDStyleSubRecord> VLDFillStyle::makeEmptyRecord() const
{
    // The empty record belongs to no document, which is why announceChange and setTextureImage
    // test the document pointer before they use it.
    return initWithDocument(nullptr);
}

const QStringList &VLDFillStyle::validFillModes()
{
    // The words are stored as they stand in the XML and compared with case. A further mode also
    // needs its own branch in isEqualToFillStyle, or two records in that mode would compare equal
    // whatever their colours.
    static const QStringList modes{QStringLiteral("Solid"), QStringLiteral("SimpleGradient"),
                                   QStringLiteral("AdvancedGradient")};
    return modes;
}

const QStringList &VLDFillStyle::validAdvancedGradientModes()
{
    static const QStringList modes{QStringLiteral("Linear"), QStringLiteral("Radial")};
    return modes;
}

// --- Announcing ----------------------------------------------------------------------

void VLDFillStyle::announceChange(bool childrenInheritValuesChanged)
{
    // A change is announced along one of two routes. A record linked to a map is that map's
    // background and asks for the map to be redrawn; a record without a map invalidates thumbnails
    // instead. The map route ends in a return, so a background does not touch thumbnails.
    VLPersistentDocument *document = persistentDocument();
    const bool normalDocument = document && document->documentType() == VLPersistentDocument::InteractiveDocumentType;
    if (VLDMap *backgroundMap = map()) {
        // Backgrounds in documents that are not interactive, or in no document at all, change
        // silently.
        if (!normalDocument)
            return;
        // The sender is the map's document, so listeners can subscribe per document; the map
        // concerned travels in the user info under `map`.
        QObject *root = backgroundMap->document();
        VLNotificationCenter::defaultCenter().postNotificationName(
            VLInvalidateMapNotification, root, {{QStringLiteral("map"), VLObject::variantFromObject(backgroundMap)}});
        return;
    }
    // The flag is also true when the inheritance setting itself has just changed. Switching it
    // from true to false leaves `inherits` false, and without the argument that switch would look
    // like a change that concerns this record alone.
    const bool inherits = !m_childrenInheritValues.isNull() && m_childrenInheritValues.toBool();
    invalidateThumbnails(childrenInheritValuesChanged || inherits);
}

// --- Setters -------------------------------------------------------------------------

void VLDFillStyle::setChildNumber(void (VLDFillStyle::*setter)(const QVariant &), const QString &key, QVariant &field,
                                  const QVariant &value, const QString &childName, const QString &attribute,
                                  QString (*form)(const QVariant &))
{
    // A text that is no number is refused before anything changes, so the
    // record never holds what its element does not say.
    const QVariant number = VLStyleRecordValues::number(value, key);
    // The child is requested even when the value is being cleared, so clearing a number leaves the
    // child element in place. This method does not announce the change; its callers do that
    // afterwards, unlike with setChildColor.
    const ElementPtr child = childElementForChange(childName);
    // The writer captures `child`, `attribute` and `form` by reference, so it must run before this
    // method returns and must not be kept. It writes the stored value and not the argument, so the
    // attribute follows the field.
    setValue(setter, key, field, number,
             [&](const QVariant &stored) { writeAttribute(child, attribute, form(stored)); });
}

void VLDFillStyle::setChildColor(void (VLDFillStyle::*setter)(const std::optional<VLThemedColor> &), const QString &key,
                                 std::optional<VLThemedColor> &field, const std::optional<VLThemedColor> &value,
                                 const QString &childName, const QString &attribute)
{
    // Both ends of the simple gradient share one child element, so setting the start colour and
    // then the end colour fills two attributes of the same `simple-gradient`.
    const ElementPtr child = childElementForChange(childName);
    setValue(setter, key, field, value, [&](const std::optional<VLThemedColor> &stored) {
        writeAttribute(child, attribute, stored ? stored->attributeRepresentation() : QString());
    });
    // Announced here for both gradient colours, so setStartGradientFillColor and
    // setEndGradientFillColor must not announce again.
    announceChange(false);
}

void VLDFillStyle::setDrawsFill(const QVariant &drawsFill)
{
    // The value is turned into a flag before it reaches the field, so that valueForStyleKey and
    // isEqualToFillStyle work on one form.
    setAttributeValue(&Self::setDrawsFill, DrawsFillKey, m_drawsFill,
                      VLStyleRecordValues::boolean(drawsFill, DrawsFillKey), DrawsFillAttribute,
                      VLAttributeForm::booleanNumber);
    announceChange(false);
}

void VLDFillStyle::setFillMode(const QString &fillMode)
{
    // An empty text means "unset". Other words must be in validFillModes or be accepted by
    // keepsStoredWord; the check comes before the field and the element are touched. For example,
    // "" clears the mode and "Solid" is stored, while "solid" depends on keepsStoredWord and
    // otherwise raises.
    const QString value = emptyAsNull(fillMode);
    if (!value.isNull() && !validFillModes().contains(value) && !keepsStoredWord(value, FillModeKey))
        VLException::raise(
            QStringLiteral("InvalidFillMode"),
            QStringLiteral("The fill mode '%1' is not valid. Valid values are Solid, SimpleGradient, AdvancedGradient")
                .arg(value));
    setAttributeValue(&Self::setFillMode, FillModeKey, m_fillMode, value, FillModeAttribute, VLAttributeForm::text);
    announceChange(false);
}

void VLDFillStyle::setSolidFillColor(const std::optional<VLThemedColor> &color)
{
    setValue(&Self::setSolidFillColor, SolidFillColorKey, m_solidFillColor, color,
             [this](const std::optional<VLThemedColor> &stored) {
                 // No colour is written as no `solid-color` child at all, unlike the gradient
                 // children, which stay and lose the attribute. The child is therefore requested
                 // inside the writer, and just when there is a colour to put into it.
                 if (!stored) {
                     writeChildElement(SolidColorName, nullptr);
                     return;
                 }
                 writeAttribute(childElement(SolidColorName, true), FillColorAttribute,
                                stored->attributeRepresentation());
             });
    announceChange(false);
}

void VLDFillStyle::setStartGradientFillColor(const std::optional<VLThemedColor> &color)
{
    setChildColor(&Self::setStartGradientFillColor, StartGradientFillColorKey, m_startGradientFillColor, color,
                  SimpleGradientName, StartColorAttribute);
}

void VLDFillStyle::setEndGradientFillColor(const std::optional<VLThemedColor> &color)
{
    setChildColor(&Self::setEndGradientFillColor, EndGradientFillColorKey, m_endGradientFillColor, color,
                  SimpleGradientName, EndColorAttribute);
}

void VLDFillStyle::setBasicGradientAngle(const QVariant &angle)
{
    setChildNumber(&Self::setBasicGradientAngle, BasicGradientAngleKey, m_basicGradientAngle, angle, SimpleGradientName,
                   FillAngleAttribute, VLAttributeForm::cgFloatNumber);
    announceChange(false);
}

void VLDFillStyle::setAdvancedGradientColors(const std::optional<VLColorStopList> &colors)
{
    // The gradient child is fetched before setValue because the writer below captures it by
    // reference.
    const ElementPtr gradient = childElementForChange(AdvancedGradientName);
    setValue(&Self::setAdvancedGradientColors, AdvancedGradientColorsKey, m_advancedGradientColors, colors,
             [&gradient](const std::optional<VLColorStopList> &stored) {
                 // An unset list leaves `list` null, so no `colors` element is written. An empty
                 // list writes an empty `colors`, which stopsFromElement reads back as an empty
                 // list, so the difference survives saving and loading.
                 ElementPtr list;
                 if (stored) {
                     list = VLXMLElement::initWithName(ColorsName);
                     // The whole list is rebuilt from fresh elements on each change instead of
                     // patching the old ones. Null stops are skipped in the XML, though they stay
                     // in the field.
                     for (const auto &stop : *stored) {
                         if (stop)
                             list->addChild(stop->freshXMLElementNamed(ColorStopName));
                     }
                 }
                 writeChildElement(gradient, ColorsName, list);
             });
    announceChange(false);
}

void VLDFillStyle::setAdvancedGradientMode(const QString &mode)
{
    // The mode is checked before childElementForChange is called, so a refused word does not leave
    // an empty `advanced-gradient` behind.
    const QString value = emptyAsNull(mode);
    if (!value.isNull() && !validAdvancedGradientModes().contains(value)
        && !keepsStoredWord(value, AdvancedGradientModeKey))
        VLException::raise(QStringLiteral("InvalidFillAdvancedGradientMode"),
                           QStringLiteral("Advanced gradient mode '%1' is not a valid value. Acceptable values are "
                                          "'Linear' and 'Radial'")
                               .arg(value));
    const ElementPtr gradient = childElementForChange(AdvancedGradientName);
    setValue(&Self::setAdvancedGradientMode, AdvancedGradientModeKey, m_advancedGradientMode, value,
             [&gradient](const QString &stored) { writeAttribute(gradient, GradientModeAttribute, stored); });
    announceChange(false);
}

void VLDFillStyle::setAdvancedGradientAngle(const QVariant &angle)
{
    setChildNumber(&Self::setAdvancedGradientAngle, AdvancedGradientAngleKey, m_advancedGradientAngle, angle,
                   AdvancedGradientName, FillAngleAttribute, VLAttributeForm::cgFloatNumber);
    announceChange(false);
}

void VLDFillStyle::setAdvancedGradientRadialXOffset(const QVariant &offset)
{
    // The two radial offsets matter to isEqualToFillStyle when the gradient mode is not Linear;
    // with Linear the angle is compared instead. They are stored whatever the mode is, so changing
    // the mode back and forth loses nothing.
    setChildNumber(&Self::setAdvancedGradientRadialXOffset, AdvancedGradientRadialXOffsetKey,
                   m_advancedGradientRadialXOffset, offset, AdvancedGradientName, RadialXOffsetAttribute,
                   VLAttributeForm::cgFloatNumber);
    announceChange(false);
}

void VLDFillStyle::setAdvancedGradientRadialYOffset(const QVariant &offset)
{
    setChildNumber(&Self::setAdvancedGradientRadialYOffset, AdvancedGradientRadialYOffsetKey,
                   m_advancedGradientRadialYOffset, offset, AdvancedGradientName, RadialYOffsetAttribute,
                   VLAttributeForm::cgFloatNumber);
    announceChange(false);
}

void VLDFillStyle::setDrawsGlassyEffect(const QVariant &drawsGlassyEffect)
{
    setAttributeValue(&Self::setDrawsGlassyEffect, DrawsGlassyEffectKey, m_drawsGlassyEffect,
                      VLStyleRecordValues::boolean(drawsGlassyEffect, DrawsGlassyEffectKey), DrawsGlassyEffectAttribute,
                      VLAttributeForm::booleanNumber);
    announceChange(false);
}

void VLDFillStyle::setTextureImage(const std::shared_ptr<VLDResource> &textureImage)
{
    // The record holds the resource that the document's manager has registered, which need not be
    // the object passed in. Without a resource manager `registered` stays null, and the record
    // ends up without a texture.
    VLPersistentDocument *document = persistentDocument();
    VLResourceManager *resources = VLResourceManager::resourceManagerForDocument(document);
    const std::shared_ptr<VLDResource> registered =
        (textureImage && resources) ? resources->registeredResourceFromResource(textureImage) : nullptr;

    // This setter spells out its steps instead of using setValue, because the usage counts of the
    // old and the new resource must change along with the field.
    const ElementPtr texture = childElementForChange(TextureImageName);
    willChangeValueForKey(TextureImageKey);
    // The undo step owns a reference to the old resource and so keeps it alive. It goes back
    // through this setter, which puts the usage counts, the element and the notifications right
    // again.
    registerUndo<Self>(QString(), [old = m_textureImage](Self &self) { self.setTextureImage(old); });
    // The old texture gives up its use before the new one takes its own. Setting the texture
    // already held lowers its count by one and raises it again, so the total stays correct.
    if (m_textureImage)
        m_textureImage->decrementUsageCount();
    m_textureImage = registered;
    if (m_textureImage)
        m_textureImage->incrementUsageCount();
    // The element carries just the resource's id. The image must be found again through the
    // resource manager when the record is loaded.
    writeAttribute(texture, ResourceRefAttribute, m_textureImage ? m_textureImage->vlObjectId() : QString());
    didChangeValueForKey(TextureImageKey);
    valueDidChange(TextureImageKey);
    // The cached colour goes before the notification below is posted, so a listener that asks for
    // the average gets one computed from the new image.
    dropTextureCache();

    if (document && !document->userIsClosingDocument()
        && (document->documentType() == VLPersistentDocument::InteractiveDocumentType
            || document->documentType() == VLPersistentDocument::ThemeEditorDocumentType))
        VLNotificationCenter::defaultCenter().postNotificationName(VLTextureImageChangedNotification, this);
    announceChange(false);
}

void VLDFillStyle::setTextureImageScale(const QVariant &scale)
{
    setChildNumber(&Self::setTextureImageScale, TextureImageScaleKey, m_textureImageScale, scale, TextureImageName,
                   ScaleAttribute, VLAttributeForm::cgFloatNumber);
    announceChange(false);
}

void VLDFillStyle::setTextureImageOpacity(const QVariant &opacity)
{
    setChildNumber(&Self::setTextureImageOpacity, TextureImageOpacityKey, m_textureImageOpacity, opacity,
                   TextureImageName, FillOpacityAttribute, VLAttributeForm::cgFloatNumber);
    dropTextureCache();
    announceChange(false);
}

void VLDFillStyle::setChildrenInheritValues(const QVariant &childrenInheritValues)
{
    setAttributeValue(&Self::setChildrenInheritValues, FillChildrenInheritValuesKey, m_childrenInheritValues,
                      VLStyleRecordValues::boolean(childrenInheritValues, FillChildrenInheritValuesKey),
                      FillChildrenInheritValuesAttribute, VLAttributeForm::booleanNumber);
    // Passing true matters when the setting is switched off or cleared, since the field no longer
    // shows by then that children used to inherit.
    announceChange(true);
}

void VLDFillStyle::clearAllValues()
{
    // Values are unset, not replaced by their defaults. Going through the setters keeps the XML in
    // step, gives back the texture's usage count and announces each change separately.
    setDrawsFill(QVariant());
    setFillMode(QString());
    setSolidFillColor(std::nullopt);
    setStartGradientFillColor(std::nullopt);
    setEndGradientFillColor(std::nullopt);
    setBasicGradientAngle(QVariant());
    setAdvancedGradientColors(std::nullopt);
    setAdvancedGradientMode(QString());
    setAdvancedGradientAngle(QVariant());
    setAdvancedGradientRadialXOffset(QVariant());
    setAdvancedGradientRadialYOffset(QVariant());
    setDrawsGlassyEffect(QVariant());
    setTextureImage(nullptr);
    setTextureImageScale(QVariant());
    setTextureImageOpacity(QVariant());
    setChildrenInheritValues(QVariant());
}

// --- Key-value forms ------------------------------------------------------------------

QVariant VLDFillStyle::solidFillColorValue() const
{
    return colorVariant(m_solidFillColor);
}

void VLDFillStyle::setSolidFillColorValue(const QVariant &value)
{
    // When readColorValue refuses the value, the setter is not called and the old colour stays.
    // The two gradient colours below follow the same rule.
    std::optional<VLThemedColor> color;
    if (readColorValue(value, color))
        setSolidFillColor(color);
}

QVariant VLDFillStyle::startGradientFillColorValue() const
{
    return colorVariant(m_startGradientFillColor);
}

void VLDFillStyle::setStartGradientFillColorValue(const QVariant &value)
{
    std::optional<VLThemedColor> color;
    if (readColorValue(value, color))
        setStartGradientFillColor(color);
}

QVariant VLDFillStyle::endGradientFillColorValue() const
{
    return colorVariant(m_endGradientFillColor);
}

void VLDFillStyle::setEndGradientFillColorValue(const QVariant &value)
{
    std::optional<VLThemedColor> color;
    if (readColorValue(value, color))
        setEndGradientFillColor(color);
}

QVariant VLDFillStyle::advancedGradientColorsValue() const
{
    // An unset list becomes a null QVariant, whereas an empty list becomes a valid QVariant that
    // holds zero stops.
    return m_advancedGradientColors ? QVariant::fromValue(*m_advancedGradientColors) : QVariant();
}

void VLDFillStyle::setAdvancedGradientColorsValue(const QVariant &value)
{
    // A value of another type, a null QVariant included, clears the list; the colour setters above
    // leave their value alone when they cannot read what they get.
    if (value.metaType() == QMetaType::fromType<VLColorStopList>())
        setAdvancedGradientColors(value.value<VLColorStopList>());
    else
        setAdvancedGradientColors(std::nullopt);
}

void VLDFillStyle::setTextureImagePointer(VLDResource *resource)
{
    // The resource must already be owned by a shared_ptr, since shared_from_this joins that
    // ownership. A null pointer clears the texture.
    setTextureImage(resource ? std::static_pointer_cast<VLDResource>(resource->shared_from_this()) : nullptr);
}

// --- Links ------------------------------------------------------------------------------

VLDMap *VLDFillStyle::map() const
{
    // The cast is unchecked and relies on setMap being the place where the link is set, as it
    // accepts nothing but a VLDMap.
    return static_cast<VLDMap *>(m_map.data());
}

void VLDFillStyle::setMap(VLDMap *map)
{
    // Linking a map switches announceChange from thumbnails to map redraws for later changes.
    // Setting the link does not announce anything by itself.
    registerUndo<Self>(QString(), [old = m_map](Self &self) { self.setMap(static_cast<VLDMap *>(old.data())); });
    m_map = map;
}

void VLDFillStyle::setTheme(const std::shared_ptr<VLDTheme> &theme)
{
    // The undo step holds the old theme weakly and so does not keep it alive. If the theme is gone
    // when the step is undone, lock() gives null and the record is left without a theme.
    registerUndo<Self>(QString(), [old = std::weak_ptr<VLDTheme>(m_theme)](Self &self) { self.setTheme(old.lock()); });
    m_theme = theme;
}

void VLDFillStyle::clearOwnerLinks()
{
    // The map link goes first, so that the announcement made by setTextureImage(nullptr) no longer
    // finds a map and does not ask for the old map to be redrawn.
    setMap(nullptr);
    // Only a held texture is given back: clearing an absent one would add an
    // empty `texture-image` to an element that is about to leave the tree.
    if (m_textureImage)
        setTextureImage(nullptr);
    setTheme(nullptr);
    VLDStyleSubRecord::clearOwnerLinks();
}

// --- Texture analysis ----------------------------------------------------------------------

void VLDFillStyle::dropTextureCache()
{
    // Just the colour marks the cache as valid. The coverage is computed together with it and is
    // refreshed when averageTextureNSColor next works out an average.
    m_averageTextureColor.reset();
}

QColor VLDFillStyle::averageTextureNSColor()
{
    // The first call after a change does the work; later calls return the stored colour until
    // dropTextureCache resets it.
    if (m_averageTextureColor)
        return *m_averageTextureColor;
    // No texture gives an invalid QColor, which callers can tell from the transparent white
    // returned for a texture without any counted pixel. This answer is not cached.
    if (!m_textureImage)
        return QColor();

    const QImage image = m_textureImage->image();
    // Sizes are taken in device-independent units, so an image of 200 by 100 pixels with a device
    // pixel ratio of 2 is analysed as 100 by 50.
    const QSizeF size = image.isNull() ? QSizeF() : image.deviceIndependentSize();
    const double width = size.width();
    const double height = size.height();
    // Fractions are rounded down: a width of 100.5 gives 100 columns, while the image is still
    // drawn 100.5 wide and its last half column is cut off. A size below 1 gives 0 and skips the
    // analysis.
    const int pixelsWide = width > 0 ? int(std::floor(width)) : 0;
    const int pixelsHigh = height > 0 ? int(std::floor(height)) : 0;

    qint64 counted = 0;
    double red = 0, green = 0, blue = 0, alpha = 0;
    if (pixelsWide > 0 && pixelsHigh > 0) {
        // Our own bitmap and painter: nothing of any other drawing state is
        // touched, so this is safe off the main thread too.
        QImage bitmap(pixelsWide, pixelsHigh, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so without this fill the parts the texture leaves
        // transparent would carry random pixels into the average.
        bitmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read, so that drawing is
            // finished and the bitmap is no longer being painted on.
            QPainter painter(&bitmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setOpacity(1.0);
            painter.drawImage(QRectF(0, 0, width, height), image);
        }
        for (int x = 0; x < pixelsWide; ++x) {
            for (int y = 0; y < pixelsHigh; ++y) {
                // The bitmap's format stores a pixel in 32 bits, so a scan line can be read as an
                // array of QRgb. constScanLine avoids the detach that the non-const call may
                // cause.
                const QRgb pixel = reinterpret_cast<const QRgb *>(bitmap.constScanLine(y))[x];
                // Pixels that are at most about half opaque are ignored: alpha 128 is skipped and
                // 129 counts. Faint edges and shadows thus change neither the average nor the
                // coverage.
                if (qAlpha(pixel) < 129)
                    continue;
                ++counted;
                red += double(float(qRed(pixel)) / 255.0f);
                green += double(float(qGreen(pixel)) / 255.0f);
                blue += double(float(qBlue(pixel)) / 255.0f);
                alpha += double(float(qAlpha(pixel)) / 255.0f);
            }
        }
    }

    // A texture without area covers nothing (there is no fraction to take).
    const qint64 area = qint64(width * height);
    // The coverage is the share of the area taken up by counted pixels. A texture of 10 by 10 with
    // 25 such pixels gives 25 / 100 = 0.25.
    m_textureImageCoverage = area > 0 ? double(counted) / double(area) : 0.0;
    // The sums are divided by the number of counted pixels, not by the area, so transparent parts
    // do not thin out the colour. With none counted, transparent white is returned and the
    // division by zero is avoided.
    const QColor average = counted > 0 ? QColor::fromRgbF(float(red / counted), float(green / counted),
                                                          float(blue / counted), float(alpha / counted))
                                       : QColor::fromRgbF(1, 1, 1, 0);
    // The transparent white is cached too, so a texture without usable pixels is not drawn again
    // on the next call.
    m_averageTextureColor = average;
    return average;
}

// --- Defaults and comparison -----------------------------------------------------------

QVariant VLDFillStyle::defaultValueForKey(const QString &key)
{
    // Gives the value that applies when a key is set nowhere. Numbers are returned in single
    // precision, colours as themed colours and not as fixed ones.
    if (key == DrawsFillKey)
        return true;
    if (key == FillModeKey)
        return QStringLiteral("Solid");
    if (key == DrawsGlassyEffectKey)
        return false;
    if (key == SolidFillColorKey)
        return QVariant::fromValue(VLThemedColor::backgroundColor(0, 0));
    if (key == StartGradientFillColorKey)
        return QVariant::fromValue(VLThemedColor::accentColor(0, 1));
    if (key == EndGradientFillColorKey)
        return QVariant::fromValue(VLThemedColor::accentColor(0, 0));
    if (key == BasicGradientAngleKey || key == AdvancedGradientAngleKey || key == AdvancedGradientRadialXOffsetKey
        || key == AdvancedGradientRadialYOffsetKey)
        return 0.0f;
    // The default stops run from the same two accent colours as the default simple gradient, at
    // 0.0 and 1.0, so both kinds of gradient start out with the same pair.
    if (key == AdvancedGradientColorsKey) {
        VLColorStopList stops;
        stops.append(std::make_shared<VLProportionAndColorHolder>(0.0f, VLThemedColor::accentColor(0, 1)));
        stops.append(std::make_shared<VLProportionAndColorHolder>(1.0f, VLThemedColor::accentColor(0, 0)));
        return QVariant::fromValue(stops);
    }
    if (key == AdvancedGradientModeKey)
        return QStringLiteral("Linear");
    // Null is a genuine answer here: the key is known and the default is no texture. Without this
    // branch the key would end in the exception below.
    if (key == TextureImageKey)
        return QVariant();
    if (key == TextureImageScaleKey)
        return 0.5f;
    if (key == TextureImageOpacityKey)
        return 1.0f;
    if (key == FillChildrenInheritValuesKey)
        return false;
    // No return follows, so raiseUnknownKey has to leave by an exception.
    raiseUnknownKey(key);
}

QVariant VLDFillStyle::valueForStyleKey(const QString &key) const
{
    // Returns what this record itself holds, with null for an unset value and without falling back
    // to defaults.
    if (key == DrawsFillKey)
        return m_drawsFill;
    if (key == FillModeKey)
        return textVariant(m_fillMode);
    if (key == SolidFillColorKey)
        return colorVariant(m_solidFillColor);
    if (key == StartGradientFillColorKey)
        return colorVariant(m_startGradientFillColor);
    if (key == EndGradientFillColorKey)
        return colorVariant(m_endGradientFillColor);
    if (key == BasicGradientAngleKey)
        return m_basicGradientAngle;
    if (key == AdvancedGradientColorsKey)
        return advancedGradientColorsValue();
    if (key == AdvancedGradientModeKey)
        return textVariant(m_advancedGradientMode);
    if (key == AdvancedGradientAngleKey)
        return m_advancedGradientAngle;
    if (key == AdvancedGradientRadialXOffsetKey)
        return m_advancedGradientRadialXOffset;
    if (key == AdvancedGradientRadialYOffsetKey)
        return m_advancedGradientRadialYOffset;
    if (key == DrawsGlassyEffectKey)
        return m_drawsGlassyEffect;
    if (key == TextureImageScaleKey)
        return m_textureImageScale;
    if (key == TextureImageOpacityKey)
        return m_textureImageOpacity;
    if (key == FillChildrenInheritValuesKey)
        return m_childrenInheritValues;
    // Unlike defaultValueForKey, an unknown key is answered quietly with null. The texture image
    // ends up here as well, which is why isEqualToFillStyle compares it separately.
    return QVariant();
}

bool VLDFillStyle::isEqualToFillStyle(const VLDataObject *other) const
{
    // A null pointer or a record of another class fails the cast and counts as different.
    const auto *that = qobject_cast<const VLDFillStyle *>(other);
    if (!that)
        return false;
    if (that == this)
        return true;
    const auto differs = [this, that](const QString &key) {
        return fieldDiffers(key, valueForStyleKey(key), that->valueForStyleKey(key));
    };
    // The flag and the mode are compared first. Once they agree, this record's own flag and mode
    // can choose the values to compare for both sides.
    if (differs(DrawsFillKey) || differs(FillModeKey))
        return false;

    // An unset flag counts as filling and an unset mode as Solid, the same answers that
    // defaultValueForKey gives. These fallbacks must be changed together.
    const bool fills = m_drawsFill.isNull() ? true : m_drawsFill.toBool();
    // When nothing is filled the mode becomes empty and matches no branch below. Two records with
    // drawsFill false thus stay equal even if one has a red and the other a blue solid colour.
    const QString mode = fills ? (m_fillMode.isNull() ? QStringLiteral("Solid") : m_fillMode) : QString();
    if (mode == QLatin1String("Solid")) {
        if (differs(SolidFillColorKey))
            return false;
    } else if (mode == QLatin1String("SimpleGradient")) {
        if (differs(StartGradientFillColorKey) || differs(EndGradientFillColorKey) || differs(BasicGradientAngleKey))
            return false;
    } else if (mode == QLatin1String("AdvancedGradient")) {
        // Stops are compared one by one through stopListsEqual, so an unset list and an empty one
        // count as equal.
        if (!stopListsEqual(m_advancedGradientColors, that->m_advancedGradientColors))
            return false;
        if (differs(AdvancedGradientModeKey))
            return false;
        const QString gradientMode =
            m_advancedGradientMode.isNull() ? QStringLiteral("Linear") : m_advancedGradientMode;
        // A linear gradient has an angle and no centre, so a differing radial offset is ignored;
        // for another mode the offsets count and the angle is ignored.
        if (gradientMode == QLatin1String("Linear")) {
            if (differs(AdvancedGradientAngleKey))
                return false;
        } else if (differs(AdvancedGradientRadialXOffsetKey) || differs(AdvancedGradientRadialYOffsetKey)) {
            return false;
        }
    }

    if (fills) {
        // One record with a texture and one without differ at once. After this test both have one
        // or neither has, so the pointer of the other record can be used below.
        if (bool(m_textureImage) != bool(that->m_textureImage))
            return false;
        if (m_textureImage) {
            // Textures are compared by resource id and not by their pixels.
            if (m_textureImage->vlObjectId() != that->m_textureImage->vlObjectId())
                return false;
            if (differs(TextureImageScaleKey) || differs(TextureImageOpacityKey))
                return false;
        }
        if (differs(DrawsGlassyEffectKey))
            return false;
    }
    // Compared even when the record does not fill, because this setting concerns the children and
    // not the drawing of this record.
    return !differs(FillChildrenInheritValuesKey);
}

// --- Dictionary form ------------------------------------------------------------------------

QVariantMap VLDFillStyle::dictionaryRepresentation()
{
    QVariantMap dictionary = VLDStyleSubRecord::dictionaryRepresentation();
    // The element holds just the id of the texture, which another document may be unable to
    // resolve. The resource's own dictionary is added so that populateFromDictionary can recreate
    // the image there. An empty base dictionary is left empty.
    if (!dictionary.isEmpty() && m_textureImage)
        dictionary.insert(TextureImageKey, m_textureImage->dictionaryRepresentation());
    return dictionary;
}

bool VLDFillStyle::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                          VLPersistentDocument *document, ElementPtr withElement)
{
    // The document must be set before any setter runs, since setTextureImage finds the resource
    // manager through it.
    setPersistentDocument(document);
    // An element handed in by the caller wins; the dictionary is searched for one just when there
    // is none.
    const ElementPtr source = withElement ? withElement : extractElementFromDictionary(dictionary);
    if (!source) {
        // Cancelled work (a map image job) stopped reading the copy.
        if (!vlIsAmbientWorkCancelled())
            VLLogWarn(QStringLiteral("No element to populate %1 from").arg(description()));
        return false;
    }
    // The plain values come first; the texture is resolved afterwards because it needs the
    // dictionary or the resource manager.
    readValuesFromElement(source);

    const ElementPtr texture = source->firstElementForName(TextureImageName);
    const QString reference = texture ? texture->attributeForName(ResourceRefAttribute) : QString();
    // No reference means no texture. It is cleared explicitly, since the record may still hold one
    // from before, and this counts as success.
    if (reference.isEmpty()) {
        setTextureImage(nullptr);
        return true;
    }
    VLResourceManager *resources = VLResourceManager::resourceManagerForDocument(document);
    std::shared_ptr<VLDResource> resource;
    // An id is trusted just within the same document, as in another one it may be unknown or
    // belong to a different image.
    if (inSameDocument && resources)
        resource = resources->findResourceById(reference);
    // Used after a paste from another document, or when the id is not found in this one: the image
    // is looked up or created from the information stored with the copy.
    if (!resource && resources)
        resource = resources->findOrCreateImageResourceFromInfo(dictionary.value(TextureImageKey).toMap());
    // A texture that cannot be restored is logged and dropped, but the method still returns true
    // because the other values have been read.
    if (!resource) {
        QString information;
        if (dictionary.contains(TextureImageKey)) {
            QDebug(&information).noquote() << dictionary.value(TextureImageKey).toMap();
        } else {
            information = QStringLiteral("(null)");
        }
        VLLogWarn(QStringLiteral("Could not create texture image from the following information: %1").arg(information));
    }
    setTextureImage(resource);
    return true;
}

// --- Loading and observing -------------------------------------------------------------------

void VLDFillStyle::readValuesFromElement(const ElementPtr &source)
{
    // The guard needs a name so that it lasts until the end of the method; an unnamed temporary
    // would be destroyed at once, before the first setter runs.
    const StoredFormReading reading(*this);
    // The source may be the record's own element, which the setters rewrite. This works because a
    // value is read completely before its setter is called, and a setter changes no value that is
    // still to be read.
    if (const ElementPtr advanced = source->firstElementForName(AdvancedGradientName)) {
        setAdvancedGradientAngle(numberAttribute(advanced, FillAngleAttribute));
        setAdvancedGradientColors(stopsFromElement(advanced->firstElementForName(ColorsName)));
        setAdvancedGradientMode(textAttribute(advanced, GradientModeAttribute));
        setAdvancedGradientRadialXOffset(numberAttribute(advanced, RadialXOffsetAttribute));
        setAdvancedGradientRadialYOffset(numberAttribute(advanced, RadialYOffsetAttribute));
    } else {
        // A missing child unsets its values explicitly, so that a record which is filled a second
        // time keeps nothing from the first.
        setAdvancedGradientAngle(QVariant());
        setAdvancedGradientColors(std::nullopt);
        setAdvancedGradientMode(QString());
        setAdvancedGradientRadialXOffset(QVariant());
        setAdvancedGradientRadialYOffset(QVariant());
    }

    if (const ElementPtr simple = source->firstElementForName(SimpleGradientName)) {
        setBasicGradientAngle(numberAttribute(simple, FillAngleAttribute));
        setEndGradientFillColor(colorAttribute(simple, EndColorAttribute));
        setStartGradientFillColor(colorAttribute(simple, StartColorAttribute));
    } else {
        setBasicGradientAngle(QVariant());
        setEndGradientFillColor(std::nullopt);
        setStartGradientFillColor(std::nullopt);
    }

    setChildrenInheritValues(booleanAttribute(source, FillChildrenInheritValuesAttribute));
    setDrawsFill(booleanAttribute(source, DrawsFillAttribute));
    setDrawsGlassyEffect(booleanAttribute(source, DrawsGlassyEffectAttribute));
    setFillMode(textAttribute(source, FillModeAttribute));

    setSolidFillColor(colorAttribute(source->firstElementForName(SolidColorName), FillColorAttribute));

    // The child may be missing, and null is then passed on to numberAttribute. The resource
    // reference is left to the callers, as they resolve it in different ways.
    const ElementPtr texture = source->firstElementForName(TextureImageName);
    setTextureImageOpacity(numberAttribute(texture, FillOpacityAttribute));
    setTextureImageScale(numberAttribute(texture, ScaleAttribute));
}

void VLDFillStyle::populateFromElement()
{
    const ElementPtr own = element();
    // The reference is read before the setters rewrite the element.
    const ElementPtr texture = own->firstElementForName(TextureImageName);
    const QString reference = texture ? texture->attributeForName(ResourceRefAttribute) : QString();
    // Runs before the texture is set, so the opacity and scale are in place when setTextureImage
    // announces the change.
    readValuesFromElement(own);

    std::shared_ptr<VLDResource> resource;
    // Here an id is the sole source for the image. One that the document does not know is logged,
    // and the call below then clears the reference in the element too, so it is not saved again.
    if (!reference.isEmpty()) {
        VLResourceManager *resources = VLResourceManager::resourceManagerForDocument(persistentDocument());
        resource = resources ? resources->findResourceById(reference) : nullptr;
        if (!resource)
            VLLogWarn(QStringLiteral("The texture image %1 of %2 is not a resource of the document; it is dropped")
                          .arg(reference, description()));
    }
    setTextureImage(resource);
}

void VLDFillStyle::startObserving()
{
    // A second call would observe the same keys twice, and the owner would then hear of each
    // change twice.
    if (isObserving())
        return;
    VLDStyleSubRecord::startObserving();
    observeKeysForOwner({DrawsFillKey, FillModeKey, SolidFillColorKey, StartGradientFillColorKey,
                         EndGradientFillColorKey, BasicGradientAngleKey, AdvancedGradientColorsKey,
                         AdvancedGradientModeKey, AdvancedGradientAngleKey, AdvancedGradientRadialXOffsetKey,
                         AdvancedGradientRadialYOffsetKey, TextureImageKey, TextureImageScaleKey,
                         TextureImageOpacityKey});
}

QVariant VLDFillStyle::backgroundValueForKeyPath(const VLDFillStyle *background, const QString &keyPath,
                                                 const char *ownerClass)
{
    // The key paths a background can be asked for. Others are refused even if the record has such
    // a value, for example `backgroundStyle.solidFillColor`.
    static const QStringList backgroundKeyPaths{
        QStringLiteral("backgroundStyle.drawsFill"), QStringLiteral("backgroundStyle.fillMode"),
        QStringLiteral("backgroundStyle.advancedGradientMode"), QStringLiteral("backgroundStyle.textureImage")};
    // The path is checked before the background, so a wrong one raises even when there is no
    // background to ask. `ownerClass` serves just to name the caller in the message.
    if (!backgroundKeyPaths.contains(keyPath))
        VLException::raise(QStringLiteral("UnknownKeyException"),
                           QStringLiteral("%1 getStylePropertyForKeyPath doesn't know how to interpret key: %2")
                               .arg(QString::fromLatin1(ownerClass), keyPath));
    if (!background)
        return QVariant();
    // Cuts the prefix up to and including the dot: in `backgroundStyle.fillMode` the dot is at
    // index 15, so mid(16) leaves `fillMode`, the record's own key.
    return background->valueForKey(keyPath.mid(keyPath.indexOf(QLatin1Char('.')) + 1));
}
