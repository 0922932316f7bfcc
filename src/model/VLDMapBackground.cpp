// The background level of a map and the colour set, font set and notes text
// style every renderer of the map uses.
#include "model/VLDMap.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLThemedColor.h"

#include <QImage>
#include <QStringList>

namespace {

// The position of a word is the fill mode code callers pass and get back, so 1 stands for
// "SimpleGradient". Reordering the list would change what existing codes mean, since the style
// record holds the word and not the number.
const QStringList &fillModeWords()
{
    static const QStringList words{QStringLiteral("Solid"), QStringLiteral("SimpleGradient"),
                                   QStringLiteral("AdvancedGradient")};
    return words;
}

const QStringList &gradientModeWords()
{
    static const QStringList words{QStringLiteral("Linear"), QStringLiteral("Radial")};
    return words;
}

// Decides whether a value counts as unset, in which case the next level supplies it. False and 0
// are real values here, so a map can switch off a fill its theme draws or set an angle of 0.
bool none(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().isEmpty();
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return value.value<QObject *>() == nullptr;
    return false;
}

// The code of the word in effect for a background key.  The fill record
// takes no other word from code; one a file holds is kept there, reported
// once per document and read as the class default.
int backgroundWordCode(const VLDMap &map, const QString &key, const QStringList &words)
{
    // The lookup goes through the map's own style, the theme and the class default, so an unknown
    // word in the theme reaches the fallback below as well.
    const QString word = map.backgroundValueForKey(key).toString();
    const int index = int(words.indexOf(word));
    if (index >= 0)
        return index;
    // The word is part of the report key, so a second unknown word under the same background key
    // is reported separately.
    if (VLDStyleSubRecord::reportOncePerDocument(map.persistentDocument(), key + QLatin1Char('=') + word)) {
        VLLogAt(
            VLLogger::loggerNamed(QStringLiteral("VLDMap")), VLLogLevel::Warn,
            QStringLiteral("The stored background value '%1' of %2 is not known; the default is used").arg(word, key));
    }
    // If the default is not in the list either, indexOf gives -1 and the clamp turns it into 0, a
    // code both word lists have.
    return std::max(0, int(words.indexOf(VLDFillStyle::defaultValueForKey(key).toString())));
}

} // namespace

// An entry of the map's own style hides the theme only when none() accepts it as set; otherwise
// the search goes on to the theme and then to the class default.
QVariant VLDMap::backgroundValueForKey(const QString &key) const
{
    if (m_backgroundStyle) {
        const QVariant own = m_backgroundStyle->valueForKey(key);
        if (!none(own))
            return own;
    }
    return inheritedBackgroundValueForKey(key);
}

// Gives what the map shows without a style of its own. setBackgroundValue compares new values with
// this result, so it must not consult m_backgroundStyle.
QVariant VLDMap::inheritedBackgroundValueForKey(const QString &key) const
{
    if (const auto themed = m_theme ? m_theme->backgroundStyle() : nullptr) {
        const QVariant value = themed->valueForKey(key);
        if (!none(value))
            return value;
    }
    return VLDFillStyle::defaultValueForKey(key);
}

// Makes the map's own style on the first write that needs it. The getters here test
// m_backgroundStyle instead of calling this, so reading a background does not give the map a
// style.
VLDMap::FillStylePtr VLDMap::generatedBackgroundStyle()
{
    if (!m_backgroundStyle)
        setBackgroundStyle(VLDFillStyle::initWithDocument(persistentDocument()));
    return m_backgroundStyle;
}

// Stores only what differs from the inherited value, so the map goes on following its theme. With
// an own angle of 45 and a theme angle of 90, setting 90 clears the 45, and the getter then reads
// 90 from the theme.
void VLDMap::setBackgroundValue(const QVariant &value, const QString &key)
{
    const QVariant inherited = inheritedBackgroundValueForKey(key);
    // An unset value skips the comparison and is written as it is below, which clears the own
    // entry.
    if (!none(value) && VLDTopicNodeStyle::styleProperty(value, inherited)) {
        if (m_backgroundStyle && !none(m_backgroundStyle->valueForKey(key)))
            m_backgroundStyle->setValueForKey(QVariant(), key);
        return;
    }
    generatedBackgroundStyle()->setValueForKey(value, key);
}

bool VLDMap::drawsFill() const
{
    return backgroundValueForKey(QStringLiteral("drawsFill")).toBool();
}

void VLDMap::setDrawsFill(bool drawsFill)
{
    setBackgroundValue(drawsFill, QStringLiteral("drawsFill"));
}

bool VLDMap::drawsGlassyEffect() const
{
    return backgroundValueForKey(QStringLiteral("drawsGlassyEffect")).toBool();
}

void VLDMap::setDrawsGlassyEffect(bool drawsGlassyEffect)
{
    setBackgroundValue(drawsGlassyEffect, QStringLiteral("drawsGlassyEffect"));
}

int VLDMap::fillMode() const
{
    return backgroundWordCode(*this, QStringLiteral("fillMode"), fillModeWords());
}

void VLDMap::setFillMode(int fillMode)
{
    // Codes 0 to 2 pass. The check has to come before at(), which needs an index inside the list.
    if (fillMode < 0 || fillMode >= fillModeWords().size())
        VLException::raise(QStringLiteral("Unknown map fill mode"),
                           QStringLiteral("Can not set fill mode to '%1' - unknown mode.").arg(fillMode));
    setBackgroundValue(fillModeWords().at(fillMode), QStringLiteral("fillMode"));
}

QVariant VLDMap::solidFillColor() const
{
    return backgroundValueForKey(QStringLiteral("solidFillColor"));
}

// An invalid or null colour removes the map's own one, and the getter falls back to the theme's
// colour.
void VLDMap::setSolidFillColor(const QVariant &color)
{
    setBackgroundValue(color, QStringLiteral("solidFillColor"));
}

QVariant VLDMap::startGradientFillColor() const
{
    return backgroundValueForKey(QStringLiteral("startGradientFillColor"));
}

void VLDMap::setStartGradientFillColor(const QVariant &color)
{
    setBackgroundValue(color, QStringLiteral("startGradientFillColor"));
}

QVariant VLDMap::endGradientFillColor() const
{
    return backgroundValueForKey(QStringLiteral("endGradientFillColor"));
}

void VLDMap::setEndGradientFillColor(const QVariant &color)
{
    setBackgroundValue(color, QStringLiteral("endGradientFillColor"));
}

double VLDMap::basicGradientAngle() const
{
    return backgroundValueForKey(QStringLiteral("basicGradientAngle")).toDouble();
}

void VLDMap::setBasicGradientAngle(double angle)
{
    setBackgroundValue(angle, QStringLiteral("basicGradientAngle"));
}

QVariant VLDMap::advancedGradientColors() const
{
    return backgroundValueForKey(QStringLiteral("advancedGradientColors"));
}

void VLDMap::setAdvancedGradientColors(const QVariant &colors)
{
    setBackgroundValue(colors, QStringLiteral("advancedGradientColors"));
}

int VLDMap::advancedGradientMode() const
{
    return backgroundWordCode(*this, QStringLiteral("advancedGradientMode"), gradientModeWords());
}

void VLDMap::setAdvancedGradientMode(int mode)
{
    if (mode < 0 || mode >= gradientModeWords().size())
        VLException::raise(QStringLiteral("Unknown map gradient fill mode"),
                           QStringLiteral("Can not set gradient mode to '%1' - unknown mode.").arg(mode));
    setBackgroundValue(gradientModeWords().at(mode), QStringLiteral("advancedGradientMode"));
}

double VLDMap::advancedGradientAngle() const
{
    return backgroundValueForKey(QStringLiteral("advancedGradientAngle")).toDouble();
}

void VLDMap::setAdvancedGradientAngle(double angle)
{
    setBackgroundValue(angle, QStringLiteral("advancedGradientAngle"));
}

double VLDMap::advancedGradientRadialXOffset() const
{
    return backgroundValueForKey(QStringLiteral("advancedGradientRadialXOffset")).toDouble();
}

void VLDMap::setAdvancedGradientRadialXOffset(double offset)
{
    setBackgroundValue(offset, QStringLiteral("advancedGradientRadialXOffset"));
}

double VLDMap::advancedGradientRadialYOffset() const
{
    return backgroundValueForKey(QStringLiteral("advancedGradientRadialYOffset")).toDouble();
}

void VLDMap::setAdvancedGradientRadialYOffset(double offset)
{
    setBackgroundValue(offset, QStringLiteral("advancedGradientRadialYOffset"));
}

// Textures follow the same order as the other values but have no class default, so the result is
// null when neither the map nor its theme has one.
std::shared_ptr<VLDResource> VLDMap::textureImage() const
{
    if (m_backgroundStyle && m_backgroundStyle->textureImage())
        return m_backgroundStyle->textureImage();
    const auto themed = m_theme ? m_theme->backgroundStyle() : nullptr;
    return themed ? themed->textureImage() : nullptr;
}

void VLDMap::setTextureImage(const std::shared_ptr<VLDResource> &resource)
{
    // Clearing removes only the map's own texture; one from the theme shows through again. No
    // style is made just to hold nothing.
    if (!resource) {
        if (m_backgroundStyle)
            m_backgroundStyle->setTextureImage(nullptr);
        return;
    }
    VLPersistentDocument *document = persistentDocument();
    VLResourceManager *resources = VLResourceManager::resourceManagerForDocument(document);
    // The resource may belong to another document, so its description is used to find or make the
    // matching one in this map's document. Without a resource manager the given object is used
    // directly.
    const std::shared_ptr<VLDResource> own =
        resources ? resources->findOrCreateImageResourceFromInfo(resource->dictionaryRepresentation()) : resource;
    const auto themed = m_theme && m_theme->backgroundStyle() ? m_theme->backgroundStyle()->textureImage() : nullptr;
    // A texture equal to the theme's is not stored, and an own one that is already there is
    // dropped in the next branch. If either side is null the condition holds and the texture is
    // set on the own style.
    if (!(own && themed && own->isEqualToResource(themed.get())))
        generatedBackgroundStyle()->setTextureImage(own);
    else if (m_backgroundStyle && m_backgroundStyle->textureImage())
        m_backgroundStyle->setTextureImage(nullptr);
    // Observers are not told while the user is closing the document. A map without a document
    // still posts.
    if (!document || !document->userIsClosingDocument())
        VLNotificationCenter::defaultCenter().postNotificationName(VLTextureImageChangedNotification, this);
}

QImage VLDMap::textureNSImage() const
{
    const std::shared_ptr<VLDResource> resource = textureImage();
    return resource ? resource->image() : QImage();
}

void VLDMap::setTextureNSImage(const QImage &image)
{
    if (image.isNull()) {
        if (m_backgroundStyle)
            m_backgroundStyle->setTextureImage(nullptr);
        return;
    }
    VLPersistentDocument *document = persistentDocument();
    VLResourceManager *resources = document ? document->resourceManager() : nullptr;
    // Only a document's resource manager can turn the image into a resource, so without one the
    // current texture stays as it is.
    if (!resources) {
        VLLogAt(VLLogger::loggerNamed(QStringLiteral("VLDMap")), VLLogLevel::Warn,
                QStringLiteral("A background texture needs a map of a document; the image is not used"));
        return;
    }
    // Going through setTextureImage applies the comparison with the theme and the notification to
    // images too.
    setTextureImage(
        resources->findOrCreateImageResourceFromInfo({{QStringLiteral("image"), QVariant::fromValue(image)}}));
}

double VLDMap::textureImageScale() const
{
    return backgroundValueForKey(QStringLiteral("textureImageScale")).toDouble();
}

void VLDMap::setTextureImageScale(double scale)
{
    setBackgroundValue(scale, QStringLiteral("textureImageScale"));
}

double VLDMap::textureImageOpacity() const
{
    return backgroundValueForKey(QStringLiteral("textureImageOpacity")).toDouble();
}

void VLDMap::setTextureImageOpacity(double opacity)
{
    setBackgroundValue(opacity, QStringLiteral("textureImageOpacity"));
}

void VLDMap::swapBasicGradientColors()
{
    // Both colours are read before either is written; reading the end colour's partner after the
    // first write would give the same colour twice. These are the colours in effect, so swapping
    // inherited ones gives the map its own entries.
    const QVariant start = startGradientFillColor();
    const QVariant end = endGradientFillColor();
    setStartGradientFillColor(end);
    setEndGradientFillColor(start);
}

void VLDMap::makeBasicGradientVertical()
{
    setBasicGradientAngle(0);
}

void VLDMap::makeBasicGradientHorizontal()
{
    setBasicGradientAngle(270);
}

// Mirrors each stop about the middle of the gradient: a stop at 0.25 moves to 0.75 and keeps its
// place in the list.
void VLDMap::swapAdvancedGradientColors()
{
    const QVariant current = advancedGradientColors();
    // Anything but a stop list, such as an unset value, leaves the gradient alone.
    if (current.metaType() != QMetaType::fromType<VLColorStopList>())
        return;
    VLColorStopList swapped;
    for (const auto &stop : current.value<VLColorStopList>()) {
        if (!stop)
            continue;
        // The list may come from the theme, and its stops are shared pointers, so changing them in
        // place would alter the theme as well.
        const auto copy = stop->copy();
        copy->setProportion(1.0f - stop->proportion());
        swapped.append(copy);
    }
    setAdvancedGradientColors(QVariant::fromValue(swapped));
}

VLDMap::ColorSetPtr VLDMap::derivedColorSet() const
{
    if (m_colorSet)
        return m_colorSet;
    return m_theme ? m_theme->derivedColorSet() : nullptr;
}

VLDMap::FontSetPtr VLDMap::derivedFontSet() const
{
    // A font set without entries counts as absent and must not hide the theme's.
    if (m_fontSet && !m_fontSet->fontDict().isEmpty())
        return m_fontSet;
    return m_theme ? m_theme->derivedFontSet() : nullptr;
}

// An empty dictionary of the map means it has no notes style of its own. The result is nullopt,
// not an empty map, when there is no theme to ask.
std::optional<QVariantMap> VLDMap::derivedNotesTextStyleDictionary() const
{
    if (!m_notesTextStyleDictionary.isEmpty())
        return m_notesTextStyleDictionary;
    return m_theme ? m_theme->notesTextStyleDictionary() : std::nullopt;
}
