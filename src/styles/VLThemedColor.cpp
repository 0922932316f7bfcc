/*
 * Represents a colour as automatic, as a fixed base colour, or as a reference made of theme index,
 * variation and alpha, and resolves it against a colour set. Where several are present, automatic
 * wins over the base colour and the base colour over the reference, both in the text form and in
 * resolving. The attribute text carries the value through XML, pasteboard and data streams and
 * also decides equality. The arithmetic for lighter and darker variations is separate and needs
 * only a base colour. The provider of the current colour set is shared by all instances and
 * guarded by a mutex.
 */
#include "styles/VLThemedColor.h"

#include "styles/VLDColorSet.h"

#include "foundation/VLColor.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QDataStream>
#include <QMimeData>
#include <QPainter>

#include <mutex>

VL_LOGGER(VLThemedColor)

const QString VLThemedColorPboardType = QStringLiteral("VLThemedColor");

namespace {

// Single-precision constants of the variation table, widened to double.
constexpr double f002 = double(0.02f);
// double(0.15f) is about 0.150000006, not 0.15. Writing plain double literals instead would shift
// the band limits and the computed colours slightly.
constexpr double f015 = double(0.15f);
constexpr double f098 = double(0.98f);
constexpr double f085 = double(0.85f);
constexpr double f065 = double(0.65f);
constexpr double f035 = double(0.35f);
constexpr double f095 = double(0.95f);
constexpr double f005 = double(0.05f);
constexpr double f09 = double(0.9f);
constexpr double f01 = double(0.1f);
constexpr double f08 = double(0.8f);
constexpr double f06 = double(0.6f);
constexpr double f04 = double(0.4f);
// The saturation factors 1 − 0.9 and 1 − 0.6, taken in single precision.
constexpr double d01 = double(1.0f - 0.9f);
// This is about 0.39999998 while f04 is about 0.40000001, so the two cannot stand in for each
// other.
constexpr double d04 = double(1.0f - 0.6f);

constexpr double AlphaScale = 255.99998474121094;

std::mutex &providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Touch the returned function only while holding providerMutex(), as the setter and
// currentColorSet() do.
std::function<std::shared_ptr<VLDColorSet>()> &provider()
{
    static std::function<std::shared_ptr<VLDColorSet>()> function;
    return function;
}

// Reads a single character, which is enough for indices 0 to 9. A position past the end or a
// character that is no digit counts as 0.
int digitAt(const QString &text, qsizetype position)
{
    if (position >= text.size())
        return 0;
    const char16_t c = text.at(position).unicode();
    return (c >= u'0' && c <= u'9') ? int(c - u'0') : 0;
}

// How bright the base colour is perceived to be; this picks the factors for its variations.
enum class Band { VeryDark, Dark, Middle, Light, VeryLight };

} // namespace

// ---- construction ---------------------------------------------------------

VLThemedColor::VLThemedColor() = default;

VLThemedColor VLThemedColor::automaticColor()
{
    VLThemedColor color;
    color.m_isAutomatic = true;
    // The automatic flag is tested before the base colour, so this black reaches neither the text
    // nor the resolved colour. It does show through baseColor().
    color.m_baseColor = VLCalibratedColor(0.0, 0.0, 0.0, 1.0);
    return color;
}

std::optional<VLThemedColor> VLThemedColor::themedColorForColor(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    return themedColorForColor(VLCalibratedColor::fromColor(color));
}

VLThemedColor VLThemedColor::themedColorForColor(const VLCalibratedColor &color)
{
    VLThemedColor themed;
    themed.m_baseColor = color;
    return themed;
}

// Nothing is checked here. The role functions below check their arguments first, and out-of-range
// values given directly are clamped when the colour is resolved.
VLThemedColor VLThemedColor::themedColorWithVariation(int variation, int themeIndex, double alpha)
{
    VLThemedColor color;
    color.m_variation = variation;
    color.m_themeIndex = themeIndex;
    color.m_alpha = alpha;
    return color;
}

namespace {

void checkRole(int index, int maxIndex, int variation)
{
    if (index < 0 || index > maxIndex || variation < 0 || variation > 5) {
        VLException::raise(QStringLiteral("NSInternalInconsistencyException"),
                           maxIndex == 1
                               ? QStringLiteral("Invalid VLThemedColor index. Valid indices are 0 or 1")
                               : QStringLiteral("Invalid VLThemedColor index. Valid indices are from 0 to 5"));
    }
}

} // namespace

// Text colours take positions 0 and 2 of the colour set, backgrounds 1 and 3, and accents 4 to 9.
// Together the three role functions cover the ten positions without overlap.
VLThemedColor VLThemedColor::textColor(int index, int variation)
{
    checkRole(index, 1, variation);
    return themedColorWithVariation(variation, 2 * index);
}

VLThemedColor VLThemedColor::backgroundColor(int index, int variation)
{
    checkRole(index, 1, variation);
    return themedColorWithVariation(variation, 2 * index + 1);
}

VLThemedColor VLThemedColor::accentColor(int index, int variation)
{
    checkRole(index, 5, variation);
    return themedColorWithVariation(variation, index + 4);
}

// ---- fields ---------------------------------------------------------------

QColor VLThemedColor::baseColor() const
{
    return m_baseColor ? m_baseColor->toColor() : QColor();
}

// An invalid colour removes the base, after which a value that is not automatic is a reference
// again.
void VLThemedColor::setBaseColor(const QColor &color)
{
    if (color.isValid())
        m_baseColor = VLCalibratedColor::fromColor(color);
    else
        m_baseColor.reset();
}

// ---- attribute text -------------------------------------------------------

QString VLThemedColor::attributeRepresentation() const
{
    if (m_isAutomatic)
        return QStringLiteral("Automatic");
    if (m_baseColor)
        return m_baseColor->hexString();
    // The scale lies just below 256 and the result is cut off, so a byte survives reading and
    // writing: 80 hex is read as 128/255, scales to about 128.5 and is written as 80 again. Alpha
    // 1 is capped at 255, and zero or less gives 0. Index 4 with variation 2 and alpha 1 is
    // written "C4V2AFF".
    double scaled = m_alpha * AlphaScale;
    int alphaByte = 0;
    if (scaled >= 255.0)
        alphaByte = 255;
    else if (scaled > 0.0)
        alphaByte = int(scaled);
    return QString::asprintf("C%dV%dA%02X", m_themeIndex.value_or(0), m_variation.value_or(0), alphaByte);
}

std::optional<VLThemedColor> VLThemedColor::themedColorFromAttributeRepresentation(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text.at(0) == u'#') {
        // Unreadable hex text still yields a value: it has no base colour and so acts as a
        // reference, where an empty text yields no colour at all.
        VLThemedColor color;
        VLCalibratedColor fixed;
        if (VLCalibratedColor::fromHexARGB(text, &fixed))
            color.m_baseColor = fixed;
        else
            VLLogWarn(QStringLiteral("Unreadable colour text \"%1\"; read as C0V0AFF").arg(text));
        return color;
    }
    if (text == QStringLiteral("Automatic"))
        return automaticColor();

    // A reference: the index at position 1, the variation at position 3.
    if (text.size() < 4) {
        VLLogWarn(QStringLiteral("Themed colour text \"%1\" is too short; no colour").arg(text));
        return std::nullopt;
    }
    // "C7V2A80" gives index 7, variation 2 and alpha 128/255, about 0.502.
    VLThemedColor color;
    color.m_themeIndex = digitAt(text, 1);
    int variation = digitAt(text, 3);
    if (variation > 5) {
        VLLogWarn(QStringLiteral("Themed colour text \"%1\" names variation %2; variation 5 is used")
                      .arg(text)
                      .arg(variation));
        // A digit can be as high as 9, but the variation tables end at 5.
        variation = 5;
    }
    color.m_variation = variation;
    // Alpha is read only from a text of exactly seven characters; with another length it keeps the
    // value of a new colour.
    if (text.size() == 7) {
        const int high = VLColor::hexDigit(text.at(5));
        const int low = VLColor::hexDigit(text.at(6));
        if (high >= 0 && low >= 0)
            color.m_alpha = double(high * 16 + low) / 255.0;
        else
            VLLogWarn(QStringLiteral("Themed colour text \"%1\" has no readable alpha; opaque").arg(text));
    }
    return color;
}

std::optional<VLThemedColor> VLThemedColor::objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return std::nullopt;
    return themedColorFromAttributeRepresentation(element->stringValue());
}

std::shared_ptr<VLXMLElement> VLThemedColor::freshXMLElementNamed(const QString &name) const
{
    return VLXMLElement::initWithName(name, attributeRepresentation());
}

// Comparing texts ignores fields that the winning form does not use. Alphas that fall on the same
// byte also count as equal: 0.5 and 0.499 both give 7F.
bool VLThemedColor::isEqualToThemedColor(const VLThemedColor &other) const
{
    return attributeRepresentation() == other.attributeRepresentation();
}

// ---- variations -----------------------------------------------------------

std::optional<VLCalibratedColor> VLThemedColor::calculatedColorForBaseColor(
    const std::optional<VLCalibratedColor> &base, int variation)
{
    if (!base) {
        VLLogError(QStringLiteral("Can not calculate the color from a nil base color."));
        return std::nullopt;
    }
    double H = 0.0, S = 0.0, B = 0.0;
    base->getHSB(&H, &S, &B);
    const double A = base->alpha();
    // Variation 0 has to leave before the tables, which are indexed with variation - 1.
    if (variation == 0)
        return VLCalibratedColor::fromHSB(H, S, B, A);
    if (variation < 0 || variation > 5) {
        VLLogError(QStringLiteral("Error calculating theme color"));
        // An impossible variation shows as opaque red instead of as no colour.
        return VLCalibratedColor(1.0, 0.0, 0.0, 1.0);
    }

    const double P = base->perceivedBrightness();
    // The band comes from perceived brightness, while the factors below act on the B of HSB. The
    // outer limits are tested before the inner ones, or nothing would reach the very dark and very
    // light bands. A value exactly on a limit falls to the band nearer the middle: f015 itself is
    // Middle.
    Band band = Band::Middle;
    if (P < f002)
        band = Band::VeryDark;
    else if (P < f015)
        band = Band::Dark;
    else if (P > f098)
        band = Band::VeryLight;
    else if (P > f085)
        band = Band::Light;

    // Saturation for darkened variations: 0.3 becomes 0.39 and 0.5 becomes 0.6. Near-greys below
    // 0.1 are left alone so that they do not pick up a tint, and strong colours from f085 up are
    // left alone too. The largest raised value stays below 0.94, so no clamp to 1 is needed.
    double boosted = S;
    if (S < 0.1)
        boosted = S;
    else if (S < 0.4)
        boosted = 1.3 * S;
    else if (S < 0.6)
        boosted = 1.2 * S;
    else if (S < f085)
        boosted = 1.1 * S;
    boosted = double(float(boosted));

    double s = S, b = B;
    switch (band) {
    // B is not added back here, unlike in the dark band. For black, variation 1 gives brightness
    // 0.5 and variation 5 about 0.05, so higher variations are darker.
    case Band::VeryDark: {
        static const double sf[] = {0.5, f065, 0.75, f085, f095};
        static const double bf[] = {0.5, f035, 0.25, f015, f005};
        s = sf[variation - 1] * S;
        b = bf[variation - 1] * (1.0 - B);
        break;
    }
    // Each variation moves the brightness part of the way to 1. With B = 0.1, variation 1 gives
    // about 0.91 and variation 5 about 0.19.
    case Band::Dark: {
        static const double sf[] = {d01, 0.25, 0.5, 0.75, f09};
        static const double bf[] = {f09, 0.75, 0.5, 0.25, f01};
        s = sf[variation - 1] * S;
        b = B + bf[variation - 1] * (1.0 - B);
        break;
    }
    case Band::Middle:
        // Variations 1 to 3 lighten and 4 and 5 darken; the lightening tables hold just three
        // entries. With B = 0.6 the results are about 0.92, 0.84 and 0.76, then 0.45 and 0.3.
        if (variation <= 3) {
            static const double sf[] = {d04, f06, f08};
            static const double bf[] = {f08, f06, f04};
            s = sf[variation - 1] * S;
            b = B + bf[variation - 1] * (1.0 - B);
        } else {
            s = boosted;
            b = (variation == 4 ? 0.75 : 0.5) * B;
        }
        break;
    // A light colour is only darkened: with B = 1, variation 1 gives about 0.9 and variation 5
    // about 0.1.
    case Band::Light: {
        static const double bf[] = {f09, 0.75, 0.5, 0.25, f01};
        s = boosted;
        b = bf[variation - 1] * B;
        break;
    }
    // The steps are gentler than in the light band: white goes from about 0.95 down to 0.5.
    // Saturation is kept as it is, not boosted.
    case Band::VeryLight: {
        static const double bf[] = {f095, f085, 0.75, f065, 0.5};
        s = S;
        b = bf[variation - 1] * B;
        break;
    }
    }
    return VLCalibratedColor::fromHSB(H, s, b, A);
}

QColor VLThemedColor::calculatedColorForBaseColor(const QColor &base, int variation)
{
    if (!base.isValid()) {
        VLLogError(QStringLiteral("Can not calculate the color from a nil base color."));
        return {};
    }
    const auto color = calculatedColorForBaseColor(VLCalibratedColor::fromColor(base), variation);
    return color ? color->toColor() : QColor();
}

// ---- resolution -----------------------------------------------------------

std::optional<VLCalibratedColor> VLThemedColor::calibratedColorWithColorSet(const VLDColorSet *colorSet,
                                                                            const QColor &backgroundColor) const
{
    // Automatic needs the colour set to choose from, so without one there is no colour, despite
    // the black held as base. An invalid background is taken as white.
    if (m_isAutomatic) {
        if (!colorSet)
            return std::nullopt;
        const QColor background = backgroundColor.isValid() ? backgroundColor : QColor(Qt::white);
        return colorSet->mostContrastingCalibratedColorForColor(VLCalibratedColor::fromColor(background));
    }
    // A fixed colour resolves without a colour set, so this comes before the test for a null set.
    if (m_baseColor)
        return m_baseColor;
    if (!colorSet)
        return std::nullopt;

    int index = m_themeIndex.value_or(0);
    int variation = m_variation.value_or(0);
    if (index < 0 || index > 9 || variation < 0 || variation > 5) {
        VLLogWarn(QStringLiteral("Themed colour %1 lies outside the colour set; the nearest entry is used")
                      .arg(attributeRepresentation()));
        // Index 12 with variation 7 resolves as entry 9, variation 5. Only the local values are
        // clamped, so the text form keeps the original numbers.
        index = std::clamp(index, 0, 9);
        variation = std::clamp(variation, 0, 5);
    }
    return colorSet->calibratedColorAtIndex(index, variation, m_alpha);
}

QColor VLThemedColor::colorWithColorSet(const VLDColorSet *colorSet, const QColor &backgroundColor) const
{
    const auto color = calibratedColorWithColorSet(colorSet, backgroundColor);
    return color ? color->toColor() : QColor();
}

QColor VLThemedColor::colorWithColorSet(const VLDColorSet *colorSet) const
{
    return colorWithColorSet(colorSet, QColor(Qt::white));
}

void VLThemedColor::setCurrentColorSetProvider(std::function<std::shared_ptr<VLDColorSet>()> function)
{
    std::lock_guard lock(providerMutex());
    provider() = std::move(function);
}

std::shared_ptr<VLDColorSet> VLThemedColor::currentColorSet()
{
    std::function<std::shared_ptr<VLDColorSet>()> function;
    {
        // The function is copied under the lock and called after its release. A provider that
        // itself calls back into these functions would otherwise block on the mutex, which is not
        // recursive.
        std::lock_guard lock(providerMutex());
        function = provider();
    }
    return function ? function() : nullptr;
}

void VLThemedColor::set(QPainter &painter) const
{
    // The shared pointer keeps the set alive while its raw pointer is in use below.
    const std::shared_ptr<VLDColorSet> colorSet = currentColorSet();
    const QColor color = colorWithColorSet(colorSet.get());
    if (!color.isValid())
        return;
    // Starting from the painter's own pen keeps its width and style. When nothing resolves, the
    // return above leaves both pen and brush as they were.
    QPen pen = painter.pen();
    pen.setColor(color);
    painter.setPen(pen);
    painter.setBrush(color);
}

// ---- pasteboard -----------------------------------------------------------

QByteArray VLThemedColor::pasteboardData() const
{
    auto root = VLXMLElement::initWithName(VLThemedColorPboardType, attributeRepresentation());
    auto document = VLXMLDocument::initWithRootElement(root);
    document->setVersion(QStringLiteral("1.0"));
    document->setCharacterEncoding(QStringLiteral("utf-8"));
    return document->XMLData(VLXMLNodePrettyPrint);
}

void VLThemedColor::writeToMimeData(QMimeData *mimeData, const QColor &resolvedColor) const
{
    if (!mimeData)
        return;
    // Two forms are offered: the themed type keeps a reference to the theme, and the plain colour
    // serves readers that do not know that type. The plain one is left out when the caller passes
    // no valid colour.
    mimeData->setData(VLThemedColorPboardType, pasteboardData());
    if (resolvedColor.isValid())
        mimeData->setColorData(resolvedColor);
}

std::optional<VLThemedColor> VLThemedColor::themedColorFromPasteboard(const QMimeData *mimeData)
{
    if (!mimeData)
        return std::nullopt;
    // The themed form is preferred because a plain colour would lose the theme reference. If it is
    // present but unreadable, the result is no colour, and the plain colour is not tried.
    if (mimeData->hasFormat(VLThemedColorPboardType)) {
        VLError error;
        const auto document =
            VLXMLDocument::initWithData(mimeData->data(VLThemedColorPboardType), VLXMLNodeOptionsNone, &error);
        if (!document || !document->rootElement()) {
            VLLogWarn(QStringLiteral("Unreadable themed colour on the pasteboard"));
            return std::nullopt;
        }
        return objectWithXMLElement(document->rootElement());
    }
    if (mimeData->hasColor())
        return themedColorForColor(mimeData->colorData().value<QColor>());
    return std::nullopt;
}

// ---- registry and archiving ----------------------------------------------

void VLThemedColor::registerValueClass()
{
    static std::once_flag once;
    std::call_once(once, [] { VLXMLValueClasses::registerValueClass<VLThemedColor>(QStringLiteral("VLThemedColor")); });
}

QDataStream &operator<<(QDataStream &stream, const VLThemedColor &color)
{
    return stream << color.attributeRepresentation();
}

QDataStream &operator>>(QDataStream &stream, VLThemedColor &color)
{
    QString text;
    stream >> text;
    // Resetting first means that a text yielding no colour leaves a default value, not what the
    // variable held before.
    color = VLThemedColor();
    if (const auto read = VLThemedColor::themedColorFromAttributeRepresentation(text))
        color = *read;
    return stream;
}
