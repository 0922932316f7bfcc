/*
 * Blends fill layers into one average colour, picks the map colour that contrasts with it, and
 * holds two replaceable factories, one for connectors and one for animation intents. The automatic
 * colour is built on the average, so both follow the same blend. Each factory sits in a
 * function-local static shared by its setter and its lookup; until a maker is installed, the
 * lookup returns null.
 */
#include "layout/VLMMapViewModelDelegate.h"

#include "layout/VLMFillBrush.h"
#include "layout/VLMLayoutDataProtocol.h"
#include "layout/VLMTopicConnectorProtocol.h"
#include "model/VLDMap.h"
#include "styles/VLCalibratedColor.h"
#include "styles/VLDColorSet.h"

const QString VLViewModelLayoutChanged = QStringLiteral("VLViewModelLayoutChanged");
const QString VLUpdateBoundaryInspector = QStringLiteral("VLUpdateBoundaryInspector");

namespace {

// The static is constructed on first call, so a maker can be installed even during static
// initialisation of another source file.
VLMMapViewModelDelegate::AnimationIntentMaker &mapDelegateIntentMaker()
{
    static VLMMapViewModelDelegate::AnimationIntentMaker maker;
    return maker;
}

VLMTopicConnectorProtocol::Maker &connectorProtocolMaker()
{
    static VLMTopicConnectorProtocol::Maker maker;
    return maker;
}

} // namespace

VLMMapViewModelDelegate::~VLMMapViewModelDelegate() = default;
VLMLayoutDataProtocol::~VLMLayoutDataProtocol() = default;
VLMTopicConnectorProtocol::~VLMTopicConnectorProtocol() = default;

void VLMTopicConnectorProtocol::setConnectorMaker(Maker maker)
{
    // Replaces the maker for the whole process; an empty one makes later lookups return null
    // again.
    connectorProtocolMaker() = std::move(maker);
}

VLMTopicConnectorProtocol::ConnectorPtr VLMTopicConnectorProtocol::connectorForTopicNodeType(int topicNodeType)
{
    const Maker &maker = connectorProtocolMaker();
    return maker ? maker(topicNodeType) : nullptr;
}

QColor VLMMapViewModelDelegate::averageFillLayerColor(const QList<FillLayerPtr> &layers)
{
    if (layers.isEmpty())
        return QColor::fromRgbF(1, 1, 1, 1);
    // Blending starts from transparent black: one opaque white layer at coverage 1 and opacity 0.5
    // has share 0.5, giving grey 0.5 with alpha 0.5.
    double red = 0, green = 0, blue = 0, alpha = 0;
    // Reverse order, because the list is top first and each upper layer must cover the result
    // below it.
    for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
        const FillLayerPtr &layer = *it;
        if (!layer)
            continue;
        const QColor color = layer->color().toRgb();
        const double share = layer->coverage() * layer->opacity() * color.alphaF();
        if (share == 0)
            continue;
        red = red * (1 - share) + color.redF() * share;
        green = green * (1 - share) + color.greenF() * share;
        blue = blue * (1 - share) + color.blueF() * share;
        alpha = alpha * (1 - share) + color.alphaF() * share;
    }
    const auto unit = [](double value) { return float(std::clamp(value, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(red), unit(green), unit(blue), unit(alpha));
}

QColor VLMMapViewModelDelegate::automaticFillLayerColor(const VLDMap *map, const QList<FillLayerPtr> &layers)
{
    const auto colorSet = map ? map->derivedColorSet() : nullptr;
    if (!colorSet)
        return QColor(Qt::black);
    const QColor average = averageFillLayerColor(layers);
    const VLCalibratedColor calibrated(average.redF(), average.greenF(), average.blueF(), average.alphaF());
    const QColor contrasting = colorSet->mostContrastingNSColorForPercievedBrightness(calibrated.perceivedBrightness());
    // An invalid pick falls back to black, so callers get a valid colour.
    return contrasting.isValid() ? contrasting : QColor(Qt::black);
}

void VLMMapViewModelDelegate::setAnimationIntentMaker(AnimationIntentMaker maker)
{
    mapDelegateIntentMaker() = std::move(maker);
}

std::shared_ptr<VLAnimationIntent> VLMMapViewModelDelegate::intentWithIntent(int code, const QString &relatedTopicId)
{
    const AnimationIntentMaker &maker = mapDelegateIntentMaker();
    return maker ? maker(code, relatedTopicId) : nullptr;
}
