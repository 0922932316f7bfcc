/*
 * Keeps up to ten base colours in matching forms: the list m_baseColors, the `base-colors` child
 * of the XML element, and a table of six variations per colour derived from the list. Once the set
 * is set up, the list changes in insertObject, removeObjectFromBaseColorsAtIndex and
 * removeAllBaseColors; each announces the change, registers its undo, updates list and element,
 * rebuilds the table, drops the cached content key and announces the end. Loading runs through the
 * same methods. Lookups and the search for a contrasting colour read the table.
 */
#include "styles/VLDColorSet.h"

#include "styles/VLThemedColor.h"

#include "foundation/VLXML.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <cmath>

VL_LOGGER(VLDColorSet)

namespace {

const QString ColorSetElementName = QStringLiteral("color-set");
const QString BaseColorsElementName = QStringLiteral("base-colors");
const QString ColorElementName = QStringLiteral("color");
const QString BaseColorsKey = QStringLiteral("baseColors");

constexpr int BaseColorCount = 10;
constexpr int VariationCount = 6;

const VLCalibratedColor Red(1.0, 0.0, 0.0, 1.0);

} // namespace

VLDColorSet::VLDColorSet(Passkey passkey) : VLDNamedSet(passkey) {}

std::shared_ptr<VLDColorSet> VLDColorSet::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDColorSet>(document);
}

std::shared_ptr<VLDColorSet> VLDColorSet::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDColorSet>(element, document);
}

// Clears the fields directly, with no undo step or change notice of its own. With m_tableBuilt
// false the next themedColorArray call builds the table, which stays empty until ten colours are
// in.
void VLDColorSet::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(ColorSetElementName);
    setUpIdentity();
    m_baseColors.clear();
    m_themedColorArray.clear();
    m_tableBuilt = false;
    m_contentKeyValid = false;
}

QStringList VLDColorSet::standardColorTexts()
{
    return {QStringLiteral("#FF000000"), QStringLiteral("#FFFFFFFF"), QStringLiteral("#FF404668"),
            QStringLiteral("#FFd5d9f2"), QStringLiteral("#FF3192d8"), QStringLiteral("#FF6a80cc"),
            QStringLiteral("#FF3fb8c1"), QStringLiteral("#FFe69940"), QStringLiteral("#FFdb5077"),
            QStringLiteral("#FFf6ec96")};
}

// ---- loading ---------------------------------------------------------------

void VLDColorSet::populateFromElement()
{
    const ElementPtr own = element();
    // Collected apart from m_baseColors because removeAllBaseColors below detaches the very
    // container being read. The colours then go back in through addBaseColor, which writes fresh
    // `color` elements with upper-case texts.
    QList<VLCalibratedColor> colors;
    if (const ElementPtr container = VLXML::elementForName(own, BaseColorsElementName)) {
        for (const ElementPtr &child : container->elementsForName(ColorElementName)) {
            VLCalibratedColor color;
            if (VLCalibratedColor::fromHexARGB(child->stringValue(), &color))
                colors.append(color);
            else
                VLLogError(QStringLiteral("Object could not be created from XML element: %1").arg(child->XMLString()));
        }
    }

    bool usedStandardSet = false;
    // Any count but ten is logged, yet only a shorter list is replaced. Nine readable colours out
    // of ten give the whole standard set, while with twelve the first ten stay and insertObject
    // refuses the other two.
    if (colors.size() != BaseColorCount) {
        VLLogError(QStringLiteral("Read %1 colors from the following element (instead of 10): %2")
                       .arg(colors.size())
                       .arg(own ? own->XMLString() : QString()));
    }
    if (colors.size() < BaseColorCount) {
        VLLogError(QStringLiteral("Replacing erroneously read base colors with the standard set"));
        colors.clear();
        for (const QString &text : standardColorTexts()) {
            VLCalibratedColor color;
            VLCalibratedColor::fromHexARGB(text, &color);
            colors.append(color);
        }
        usedStandardSet = true;
    }

    removeAllBaseColors();
    for (const VLCalibratedColor &color : std::as_const(colors))
        addBaseColor(color);

    readIdentity();
    // Tested after readIdentity, so a set that brings its own name keeps it even when its colours
    // were replaced.
    if (usedStandardSet && name().isNull())
        setName(QStringLiteral("Business Blue"));
}

// ---- base colours ------------------------------------------------------------

void VLDColorSet::addBaseColor(const VLCalibratedColor &color)
{
    insertObject(color, int(m_baseColors.size()));
}

// An invalid QColor is dropped here, since fromColor would turn it into opaque black.
void VLDColorSet::addBaseColor(const QColor &color)
{
    if (color.isValid())
        addBaseColor(VLCalibratedColor::fromColor(color));
}

void VLDColorSet::insertObject(const VLCalibratedColor &color, int index)
{
    // A set holds ten colours at most; an eleventh, wherever it would go,
    // would leave the table empty and every reference pointing one role off.
    if (index >= BaseColorCount || m_baseColors.size() >= BaseColorCount) {
        VLLogWarn(QStringLiteral("Trying to add more than 10 colors to the color set!"));
        return;
    }
    // Within the limit of ten, a position past the end means the end and a negative one the front:
    // with three colours, index 7 becomes 3. The clamped value is what the undo step and the
    // notices carry.
    index = std::clamp(index, 0, int(m_baseColors.size()));
    const QList<int> indexes = singleIndexList(index);
    willChange(VLKeyValueChangeKind::Insertion, indexes, BaseColorsKey);
    // Undone by position: removing "the first equal colour" would take an
    // earlier duplicate and shift the roles of the colours behind it.
    registerUndo<VLDColorSet>(QString(), [index](VLDColorSet &self) { self.removeObjectFromBaseColorsAtIndex(index); });
    m_baseColors.insert(index, color);
    const ElementPtr container = VLXML::elementForName(element(), BaseColorsElementName, true);
    if (container) {
        auto colorElement = VLXMLElement::initWithName(ColorElementName, color.hexString());
        const auto existing = container->elementsForName(ColorElementName);
        // The position counts `color` elements only, so it is turned into the child index of the
        // element now at that place; other children of the container would otherwise shift it.
        if (index < int(existing.size()))
            container->insertChild(colorElement, existing.at(size_t(index))->index());
        else
            container->addChild(colorElement);
    }
    regenerateThemedColors();
    invalidateContentKey();
    didChange(VLKeyValueChangeKind::Insertion, indexes, BaseColorsKey);
}

void VLDColorSet::insertObject(const QColor &color, int index)
{
    if (color.isValid())
        insertObject(VLCalibratedColor::fromColor(color), index);
}

void VLDColorSet::removeBaseColor(const VLCalibratedColor &color)
{
    // Equality is exact on all four doubles. A colour read from a text is found again through its
    // QColor, as fromColor rebuilds the same quotient, but a stored 0.5 is not: QColor holds
    // 32768/65535, about 0.5000076.
    const int index = int(m_baseColors.indexOf(color));
    if (index >= 0)
        removeObjectFromBaseColorsAtIndex(index);
}

void VLDColorSet::removeObjectFromBaseColorsAtIndex(int index)
{
    if (index < 0 || index >= m_baseColors.size())
        return;
    // Copied before the removal, since the undo step needs both the colour and its place.
    const VLCalibratedColor color = m_baseColors.at(index);
    const QList<int> indexes = singleIndexList(index);
    willChange(VLKeyValueChangeKind::Removal, indexes, BaseColorsKey);
    registerUndo<VLDColorSet>(QString(), [color, index](VLDColorSet &self) { self.insertObject(color, index); });
    m_baseColors.removeAt(index);
    if (const ElementPtr container = VLXML::elementForName(element(), BaseColorsElementName)) {
        const auto existing = container->elementsForName(ColorElementName);
        if (index < int(existing.size()))
            existing.at(size_t(index))->detach();
    }
    regenerateThemedColors();
    invalidateContentKey();
    didChange(VLKeyValueChangeKind::Removal, indexes, BaseColorsKey);
}

void VLDColorSet::removeBaseColor(const QColor &color)
{
    if (color.isValid())
        removeBaseColor(VLCalibratedColor::fromColor(color));
}

void VLDColorSet::removeAllBaseColors()
{
    QList<int> indexes;
    for (int i = 0; i < m_baseColors.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, BaseColorsKey);
    // Undo steps run last registered first. Registering from back to front therefore lets
    // addBaseColor restore the colours front to back with their roles: for A, B, C the steps are
    // stored C, B, A and run A, B, C.
    for (auto it = m_baseColors.crbegin(); it != m_baseColors.crend(); ++it)
        registerUndo<VLDColorSet>(QString(), [color = *it](VLDColorSet &self) { self.addBaseColor(color); });
    m_baseColors.clear();
    // Repeated until none is found, so that no duplicate container is left for a later read.
    while (const ElementPtr container = VLXML::elementForName(element(), BaseColorsElementName))
        container->detach();
    regenerateThemedColors();
    invalidateContentKey();
    didChange(VLKeyValueChangeKind::Removal, indexes, BaseColorsKey);
}

QList<QColor> VLDColorSet::baseColors() const
{
    QList<QColor> colors;
    colors.reserve(m_baseColors.size());
    for (const VLCalibratedColor &color : m_baseColors)
        colors.append(color.toColor());
    return colors;
}

QVariantList VLDColorSet::baseColorsVariant() const
{
    QVariantList list;
    for (const VLCalibratedColor &color : m_baseColors)
        list.append(QVariant::fromValue(color.toColor()));
    return list;
}

// ---- the variation table -----------------------------------------------------

void VLDColorSet::regenerateThemedColors() const
{
    m_themedColorArray.clear();
    // Set before the size check, so that an incomplete set also counts as built and
    // themedColorArray does not start over at each call.
    m_tableBuilt = true;
    if (m_baseColors.size() != BaseColorCount)
        return;
    m_themedColorArray.reserve(BaseColorCount);
    for (int i = 0; i < BaseColorCount; ++i) {
        QList<VLCalibratedColor> row;
        row.reserve(VariationCount);
        for (int v = 0; v < VariationCount; ++v) {
            const auto color = VLThemedColor::calculatedColorForBaseColor(m_baseColors.at(i), v);
            if (!color)
                VLLogWarn(QStringLiteral("Color set %1, %2 is nil.").arg(name()).arg(i));
            // Opaque black stands in for a missing variation and keeps six entries in each row,
            // which calibratedColorAtIndex reads by position.
            row.append(color ? *color : VLCalibratedColor(0.0, 0.0, 0.0, 1.0));
        }
        m_themedColorArray.append(row);
    }
}

// The result refers to the member itself, which the next change of a base colour clears and
// refills.
const QList<QList<VLCalibratedColor>> &VLDColorSet::themedColorArray() const
{
    if (!m_tableBuilt)
        regenerateThemedColors();
    return m_themedColorArray;
}

VLCalibratedColor VLDColorSet::calibratedColorAtIndex(int index, int variation, double alpha) const
{
    // Both indexes are checked before the table, so a bad one raises even on a set without ten
    // colours.
    if (index < 0 || index >= BaseColorCount)
        VLException::raise(QStringLiteral("Invalid VLThemeColorSet Index"),
                           QStringLiteral("Colour set index %1 is outside 0...9").arg(index));
    if (variation < 0 || variation >= VariationCount)
        VLException::raise(QStringLiteral("Invalid VLThemeColorSet Variation Index"),
                           QStringLiteral("Colour set variation %1 is outside 0...5").arg(variation));
    const auto &table = themedColorArray();
    if (table.size() != BaseColorCount) {
        VLLogError(QStringLiteral("Not enough colors in color set!"));
        return Red;
    }
    VLCalibratedColor color = table.at(index).at(variation);
    // setAlpha does not clamp, so it is done here. The entry was copied, and the table keeps its
    // own alpha.
    color.setAlpha(std::clamp(alpha, 0.0, 1.0));
    return color;
}

QColor VLDColorSet::colorAtIndex(int index, int variation, double alpha) const
{
    return calibratedColorAtIndex(index, variation, alpha).toColor();
}

// ---- Automatic -------------------------------------------------------------------

std::optional<VLCalibratedColor> VLDColorSet::mostContrastingCalibratedColorForPercievedBrightness(
    double brightness) const
{
    if (themedColorArray().size() != BaseColorCount) {
        // Every candidate would be the same red; say so once.
        VLLogError(QStringLiteral("Not enough colors in color set!"));
        return Red;
    }
    double best = 0.0;
    std::optional<VLCalibratedColor> result;
    for (int index = 0; index < 4; ++index) {
        for (int variation = 0; variation < VariationCount; ++variation) {
            const VLCalibratedColor candidate = calibratedColorAtIndex(index, variation, 1.0);
            const double difference = std::fabs(brightness - candidate.perceivedBrightness());
            // Strictly greater, so the first of equals wins: at brightness 0.5 a candidate at 0
            // seen first is kept over a later one at 1. It also leaves the result empty when no
            // candidate differs or the brightness is NaN.
            if (difference > best) {
                best = difference;
                result = candidate;
            }
        }
    }
    return result;
}

std::optional<VLCalibratedColor> VLDColorSet::mostContrastingCalibratedColorForColor(
    const VLCalibratedColor &background) const
{
    return mostContrastingCalibratedColorForPercievedBrightness(background.perceivedBrightness());
}

QColor VLDColorSet::mostContrastingColorForColor(const QColor &backgroundColor) const
{
    // An invalid background counts as white; handed on unchanged, fromColor would read it as
    // black.
    const QColor background = backgroundColor.isValid() ? backgroundColor : QColor(Qt::white);
    const auto color = mostContrastingCalibratedColorForColor(VLCalibratedColor::fromColor(background));
    return color ? color->toColor() : QColor();
}

QColor VLDColorSet::mostContrastingNSColorForPercievedBrightness(double brightness) const
{
    const auto color = mostContrastingCalibratedColorForPercievedBrightness(brightness);
    return color ? color->toColor() : QColor();
}

QColor VLDColorSet::mostContrastingColorForPercievedBrightness(double brightness) const
{
    return mostContrastingNSColorForPercievedBrightness(brightness);
}

// ---- preview, content key, comparison ----------------------------------------------

QImage VLDColorSet::colorSetImage() const
{
    QImage image(152, 17, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QColor shadow = QGuiApplication::palette().color(QPalette::Dark);
    for (int i = 0; i < m_baseColors.size(); ++i) {
        // Ten squares fill the width: the last starts at 2 + 15·9 = 137 and ends at 150, two
        // points from the edge.
        const QRectF square(2 + 15 * i, 2, 13, 13);
        painter.fillRect(square, m_baseColors.at(i).toColor());
        // Stroked inside the edge: a one-point pen on a rectangle inset by half.
        painter.setPen(QPen(shadow, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    return image;
}

QString VLDColorSet::colorSetHash() const
{
    // A full set gives ten texts of nine characters, 90 in all, in role order, so the same colours
    // in another order give another key.
    if (!m_contentKeyValid) {
        QString key;
        for (const VLCalibratedColor &color : m_baseColors)
            key += color.hexString();
        m_contentKey = key;
        m_contentKeyValid = true;
    }
    return m_contentKey;
}

bool VLDColorSet::isEqualToColorSet(const VLDColorSet *other, bool ignoringId) const
{
    // compareIdentity has to settle a null other, which isEqual passes for an object of another
    // class, because the lines below dereference it.
    if (const std::optional<bool> decided = compareIdentity(other, ignoringId))
        return *decided;
    if (m_baseColors.size() != other->m_baseColors.size())
        return false;
    // Texts are compared rather than doubles: 0.5 and 0.499 both truncate to 127 and count as
    // equal, while removeBaseColor would tell them apart.
    for (int i = 0; i < m_baseColors.size(); ++i) {
        if (m_baseColors.at(i).hexString() != other->m_baseColors.at(i).hexString())
            return false;
    }
    return true;
}

bool VLDColorSet::isEqual(const VLDataObject *other) const
{
    return isEqualToColorSet(qobject_cast<const VLDColorSet *>(other));
}

QString VLDColorSet::description() const
{
    QString text = QStringLiteral("%1 %2 %3:\nName: %4\nBase colors: ")
                       .arg(className(), vlObjectId(), pointerString(), nameForDescription());
    for (const VLCalibratedColor &color : m_baseColors)
        text += color.hexString() + u' ';
    return text;
}
