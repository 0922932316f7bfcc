/*
 * Turns the fill values of a topic style or a map into a brush, and paints that brush into a path.
 * Style and map records are first copied into one plain set of values, from which
 * fillBrushWithValues makes either a solid themed colour or sorted gradient stops with an angle or
 * offset. Painting and comparison then branch on whether stops exist, so a brush should hold a
 * solid colour or stops, not both. Solid brushes requested by themed colour come from a small
 * shared store guarded by a lock, so one brush can have several holders.
 */
#include "layout/VLMFillBrush.h"

#include "foundation/VLColor.h"
#include "foundation/VLGeometryFunctions.h"
#include "model/VLDMap.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLException.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDTopicNodeStyle.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace {

// Stands in wherever a colour is absent, so a missing colour becomes a fully transparent solid or
// stop.
VLThemedColor fillBrushClearColor()
{
    return VLThemedColor::themedColorForColor(VLCalibratedColor(0, 0, 0, 0));
}

QColor fillBrushResolve(const VLThemedColor &color, const VLDColorSet *colorSet)
{
    return VLColor::rgbaColor(color.colorWithColorSet(colorSet));
}

// A stop's colour: a themed colour resolved in the set, a plain colour as it is.
QColor fillBrushStopColor(const QVariant &value, const VLDColorSet *colorSet)
{
    // The exact type is tested as well because canConvert also accepts values that merely convert
    // to a themed colour.
    if (value.canConvert<VLThemedColor>() && value.metaType() == QMetaType::fromType<VLThemedColor>())
        return fillBrushResolve(value.value<VLThemedColor>(), colorSet);
    if (value.metaType() == QMetaType::fromType<QColor>())
        return VLColor::rgbaColor(value.value<QColor>());
    // An invalid colour tells the caller there was none; fillBrushWithValues replaces it with
    // transparent black.
    return {};
}

// The remainder is taken in single precision and keeps the sign of the angle: 380 gives 20, while
// -90 stays -90. The result only feeds sine and cosine, for which a negative angle is as good as
// its positive equivalent.
double fillBrushAngleRemainder(double angle)
{
    return double(std::fmod(float(angle), 360.0f));
}

// Unpacks the three forms a colour can arrive in. An empty optional passes through as empty and
// any other type gives nullopt, so callers supply the fallback with value_or.
std::optional<VLThemedColor> fillBrushThemedFromVariant(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<VLThemedColor>())
        return value.value<VLThemedColor>();
    if (value.metaType() == QMetaType::fromType<std::optional<VLThemedColor>>())
        return value.value<std::optional<VLThemedColor>>();
    if (value.metaType() == QMetaType::fromType<QColor>())
        return VLThemedColor::themedColorForColor(value.value<QColor>());
    return std::nullopt;
}

QList<QPair<double, QVariant>> fillBrushStops(const VLColorStopList &stops)
{
    QList<QPair<double, QVariant>> result;
    for (const auto &stop : stops) {
        // Null entries are dropped, but a stop without a colour is kept with an invalid variant:
        // it still holds its position and is drawn transparent.
        if (!stop)
            continue;
        const auto color = stop->color();
        result.append({double(stop->proportion()), color ? QVariant::fromValue(*color) : QVariant()});
    }
    return result;
}

} // namespace

QString VLMFillLayer::description() const
{
    return QStringLiteral("%1: %2, opacity: %3, coverage: %4")
        .arg(VLObject::pointerString(this), VLColor::hexString(m_color))
        .arg(m_opacity, 0, 'f', 6)
        .arg(m_coverage, 0, 'f', 6);
}

std::shared_ptr<VLMFillBrush> VLMFillBrush::solidFillWithRed(double red, double green, double blue, double alpha)
{
    auto brush = std::make_shared<VLMFillBrush>();
    brush->m_themedSolidFillColor = VLThemedColor::themedColorForColor(VLCalibratedColor(red, green, blue, alpha));
    brush->m_averageColor = QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
    return brush;
}

// Sets the colour set, the themed colour and the average together so they agree. It does not clear
// gradient stops, so it belongs on a fresh brush: with stops present, hasGradient would send
// painting down the gradient path.
void VLMFillBrush::setSolid(const VLThemedColor &color, const std::shared_ptr<VLDColorSet> &colorSet)
{
    m_colorSet = colorSet;
    m_themedSolidFillColor = color;
    m_averageColor = fillBrushResolve(color, colorSet.get());
}

// Looks for a matching brush among the last eight made and builds one only on a miss. The result
// may be shared with other holders, so changing it through a setter would change their fill too.
std::shared_ptr<VLMFillBrush> VLMFillBrush::fillBrushWithThemedFillColor(const VLThemedColor &color,
                                                                         const std::shared_ptr<VLDColorSet> &colorSet)
{
    // A map's topics mostly share a few such brushes (every plain topic the
    // clear colour, every branch of a rainbow its own): the latest ones
    // made serve again while they still resolve to the same colour.  Brushes
    // are not changed once made.
    struct Recent
    {
        // Guards both the array and the index below.
        std::mutex lock;
        std::array<std::shared_ptr<VLMFillBrush>, 8> brushes;
        // The slot the next new brush overwrites.
        size_t next = 0;
    };
    // The stored brushes hold their colour sets by shared pointer, so up to eight sets can outlive
    // their other owners.
    static Recent *const recent = new Recent; // never destroyed
    const QColor resolved = fillBrushResolve(color, colorSet.get());
    {
        std::lock_guard guard(recent->lock);
        for (const auto &made : recent->brushes) {
            // The set and the themed colour alone are not enough: if a set's colours change in
            // place, an old brush still matches on both. Its average colour was resolved when it
            // was made, so comparing that with the fresh result exposes the change.
            if (made && made->m_colorSet == colorSet && made->m_themedSolidFillColor == color
                && made->m_averageColor == resolved)
                return made;
        }
    }
    // Built outside the lock. Two threads that miss at the same moment each store a brush of their
    // own, which costs one extra slot.
    auto brush = std::make_shared<VLMFillBrush>();
    brush->setSolid(color, colorSet);
    std::lock_guard guard(recent->lock);
    recent->brushes[recent->next] = brush;
    // The index runs 0 to 7 and wraps, so the ninth brush replaces the first. Whoever still holds
    // the replaced brush keeps it alive.
    recent->next = (recent->next + 1) % recent->brushes.size();
    return brush;
}

std::shared_ptr<VLMFillBrush> VLMFillBrush::brushWithColorsetColor(int themeIndex, int variation,
                                                                   const std::shared_ptr<VLDColorSet> &colorSet)
{
    // The argument order flips here: this method takes the index first, themedColorWithVariation
    // takes the variation first.
    return fillBrushWithThemedFillColor(VLThemedColor::themedColorWithVariation(variation, themeIndex), colorSet);
}

// Copies only the values the fill mode needs and leaves the rest at their defaults. A null view
// counts as a style that draws no fill.
std::shared_ptr<VLMFillBrush> VLMFillBrush::fillBrushWithTopicMapView(const VLDTopicNodeStyle *view,
                                                                      const std::shared_ptr<VLDColorSet> &colorSet)
{
    FillValues values;
    if (view) {
        values.drawsFill = view->drawsFill();
        values.fillMode = view->fillMode();
        // Without a fill, fillBrushWithValues returns before it looks at any colour, so reading
        // them would be wasted work.
        if (values.drawsFill) {
            values.solidFillColor = view->solidFillColor();
            if (values.fillMode == 1) {
                values.startGradientFillColor = view->startGradientFillColor();
                values.endGradientFillColor = view->endGradientFillColor();
                values.basicGradientAngle = view->basicGradientAngle();
            } else if (values.fillMode == 2) {
                values.advancedGradientColors = fillBrushStops(view->advancedGradientColors());
                values.advancedGradientMode = view->advancedGradientMode();
                values.advancedGradientAngle = view->advancedGradientAngle();
                values.advancedGradientRadialXOffset = view->advancedGradientRadialXOffset();
                values.advancedGradientRadialYOffset = view->advancedGradientRadialYOffset();
            }
        }
    } else {
        values.drawsFill = false;
    }
    return fillBrushWithValues(values, colorSet);
}

// Unlike the topic version, this reads the values of every mode at once, since the map hands out
// its colours as variants that must be unpacked first. A null map gives a transparent brush.
std::shared_ptr<VLMFillBrush> VLMFillBrush::fillBrushWithMap(const VLDMap *map,
                                                             const std::shared_ptr<VLDColorSet> &colorSet)
{
    FillValues values;
    if (map) {
        values.drawsFill = map->drawsFill();
        values.fillMode = map->fillMode();
        values.solidFillColor = fillBrushThemedFromVariant(map->solidFillColor());
        values.startGradientFillColor = fillBrushThemedFromVariant(map->startGradientFillColor());
        values.endGradientFillColor = fillBrushThemedFromVariant(map->endGradientFillColor());
        values.basicGradientAngle = map->basicGradientAngle();
        // The list may come plain or inside an optional. Any other type, or an empty optional,
        // leaves no stops, which in mode 2 ends as a transparent solid.
        const QVariant stops = map->advancedGradientColors();
        if (stops.metaType() == QMetaType::fromType<VLColorStopList>())
            values.advancedGradientColors = fillBrushStops(stops.value<VLColorStopList>());
        else if (stops.metaType() == QMetaType::fromType<std::optional<VLColorStopList>>()) {
            const auto list = stops.value<std::optional<VLColorStopList>>();
            if (list)
                values.advancedGradientColors = fillBrushStops(*list);
        }
        values.advancedGradientMode = map->advancedGradientMode();
        values.advancedGradientAngle = map->advancedGradientAngle();
        values.advancedGradientRadialXOffset = map->advancedGradientRadialXOffset();
        values.advancedGradientRadialYOffset = map->advancedGradientRadialYOffset();
    } else {
        values.drawsFill = false;
    }
    return fillBrushWithValues(values, colorSet);
}

// Mode 0 makes a solid, mode 1 a two-colour linear gradient and mode 2 a gradient of many stops.
// Each case also works out the average colour, because nothing computes it later.
std::shared_ptr<VLMFillBrush> VLMFillBrush::fillBrushWithValues(const FillValues &values,
                                                                const std::shared_ptr<VLDColorSet> &colorSet)
{
    auto brush = std::make_shared<VLMFillBrush>();
    VLMFillBrush &b = *brush;
    b.m_colorSet = colorSet;
    const VLDColorSet *set = colorSet.get();
    // No fill is still a solid brush, just a transparent one, so it compares equal to other
    // transparent solids with the same themed colour.
    if (!values.drawsFill) {
        b.m_themedSolidFillColor = fillBrushClearColor();
        b.m_averageColor = QColor(0, 0, 0, 0);
        return brush;
    }
    switch (values.fillMode) {
    case 0:
        // A style without a colour fills with nothing.
        b.setSolid(values.solidFillColor.value_or(fillBrushClearColor()), colorSet);
        break;
    case 1: {
        b.m_startColor = values.startGradientFillColor.value_or(fillBrushClearColor());
        b.m_endColor = values.endGradientFillColor.value_or(fillBrushClearColor());
        const QColor start = fillBrushResolve(*b.m_startColor, set);
        const QColor end = fillBrushResolve(*b.m_endColor, set);
        // The positions are fixed at 0 and 1 here, so the two colour texts are enough for
        // comparison.
        b.m_gradientSettings = {VLColor::hexString(start), VLColor::hexString(end)};
        b.m_gradientStops = {{0.0, start}, {1.0, end}};
        b.m_gradientMode = 0;
        // Turns the style's angle into the one lineFromCenterAtAngle expects. A style angle of 0
        // becomes 180, which points toward -y, so the start colour sits at the top edge when y
        // grows downward; 90 stays 90 and starts at the right edge.
        b.m_linearGradientAngle = fillBrushAngleRemainder(180.0 - values.basicGradientAngle);
        b.m_averageColor = QColor::fromRgbF((start.redF() + end.redF()) / 2, (start.greenF() + end.greenF()) / 2,
                                            (start.blueF() + end.blueF()) / 2, (start.alphaF() + end.alphaF()) / 2);
        break;
    }
    case 2: {
        QList<QPair<double, QVariant>> stops = values.advancedGradientColors;
        // QGradient wants ascending positions, and the weights below rely on neighbours being in
        // order. The stable sort keeps stops at equal positions in the order given, so the
        // settings compare predictably.
        std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // A gradient needs two stops: one stop fills with its colour alone,
        // none with nothing.
        if (stops.size() < 2) {
            if (stops.isEmpty()) {
                b.setSolid(fillBrushClearColor(), colorSet);
            } else {
                const auto themed = fillBrushThemedFromVariant(stops.first().second);
                b.setSolid(themed.value_or(fillBrushClearColor()), colorSet);
            }
            break;
        }
        QList<QColor> colors;
        for (const auto &stop : stops) {
            const QColor color = fillBrushStopColor(stop.second, set);
            // A stop without a usable colour becomes transparent black rather than being dropped,
            // which keeps colors and stops index for index.
            colors.append(color.isValid() ? color : QColor(0, 0, 0, 0));
            b.m_gradientSettings.append(VLColor::hexString(colors.last()));
            // The settings keep the raw position, while the drawn stop below is clamped to the 0
            // to 1 range QGradient accepts.
            b.m_gradientSettings.append(stop.first);
            b.m_gradientStops.append({std::clamp(stop.first, 0.0, 1.0), colors.last()});
        }
        double red = 0, green = 0, blue = 0, alpha = 0;
        const qsizetype n = stops.size();
        for (qsizetype i = 0; i < n; ++i) {
            // Each stop weighs as much as the stretch nearest to it: halfway to each neighbour,
            // with the first reaching back to 0 and the last on to 1. Stops at 0.2, 0.5 and 1.0
            // weigh 0.35, 0.4 and 0.25; the weights always add up to 1.
            double weight;
            if (i == 0)
                weight = (stops[1].first - stops[0].first) / 2 + stops[0].first;
            else if (i == n - 1)
                weight = (stops[i].first - stops[i - 1].first) / 2 + (1 - stops[i].first);
            else
                weight = (stops[i + 1].first - stops[i - 1].first) / 2;
            red += weight * colors[i].redF();
            green += weight * colors[i].greenF();
            blue += weight * colors[i].blueF();
            alpha += weight * colors[i].alphaF();
        }
        // Raw positions outside 0 to 1 can make a weight negative or larger than one, so the sums
        // are clamped before they become a colour.
        b.m_averageColor = QColor::fromRgbF(float(std::clamp(red, 0.0, 1.0)), float(std::clamp(green, 0.0, 1.0)),
                                            float(std::clamp(blue, 0.0, 1.0)), float(std::clamp(alpha, 0.0, 1.0)));
        b.m_gradientMode = values.advancedGradientMode;
        // Only the value belonging to the mode is stored; the other stays at zero.
        if (b.m_gradientMode == 1)
            b.m_radialGradientOffset =
                QPointF(values.advancedGradientRadialXOffset, values.advancedGradientRadialYOffset);
        else
            b.m_linearGradientAngle = fillBrushAngleRemainder(180.0 - values.advancedGradientAngle);
        break;
    }
    // An unknown mode leaves a brush with neither colour nor stops, which paints nothing and has a
    // transparent average.
    default:
        break;
    }
    return brush;
}

// Resolves on each call, so it follows later changes in the colour set, whereas the average colour
// stays as it was when the brush was made.
QColor VLMFillBrush::solidColor() const
{
    return m_themedSolidFillColor ? fillBrushResolve(*m_themedSolidFillColor, m_colorSet.get()) : QColor();
}

// Compares the themed colours and what they resolve to, then the gradient settings and geometry.
// The colour sets themselves are not compared, so brushes from different sets can be equal.
bool VLMFillBrush::isEqualToFillBrush(const VLMFillBrush *other) const
{
    if (!other)
        return false;
    if (other == this)
        return true;
    if (m_themedSolidFillColor.has_value() != other->m_themedSolidFillColor.has_value())
        return false;
    if (m_themedSolidFillColor) {
        if (!m_themedSolidFillColor->isEqualToThemedColor(*other->m_themedSolidFillColor))
            return false;
        // The same themed colour can resolve differently in two colour sets, so the resulting
        // colours must match too.
        if (VLColor::hexString(solidColor()) != VLColor::hexString(other->solidColor()))
            return false;
    }
    if (hasGradient() != other->hasGradient())
        return false;
    if (hasGradient()) {
        if (m_gradientSettings != other->m_gradientSettings || m_gradientMode != other->m_gradientMode)
            return false;
        if (m_gradientMode == 1)
            return m_radialGradientOffset == other->m_radialGradientOffset;
        if (m_gradientMode == 0)
            return m_linearGradientAngle == other->m_linearGradientAngle;
        // Gradients of any other mode are equal only to themselves, through the pointer test
        // above.
        return false;
    }
    return true;
}

// Sends a ray from the centre to a point outside the rectangle and returns where it crosses an
// edge. For a rectangle at the origin, 100 by 40, and angle 90, the far point is about (108.9, 20)
// and the result is (100, 20).
QPointF VLMFillBrush::lineFromCenterAtAngle(double angle, const QRectF &rectangle)
{
    const QPointF center = rectangle.center();
    // Half the diagonal plus 5, so the far point lies outside the rectangle at any angle.
    const double r = VLGeometryMath::singleLength(center.x() - rectangle.x(), center.y() - rectangle.y()) + 5.0;
    const float radians = float(angle * M_PI / 180.0);
    const QPointF far(center.x() + r * double(std::sin(radians)), center.y() + r * double(std::cos(radians)));
    const double minX = rectangle.left(), maxX = rectangle.right();
    const double minY = rectangle.top(), maxY = rectangle.bottom();
    struct Edge
    {
        QPointF a, b;
        // True when the far point is on or past the outer side of this edge, which rules out the
        // edge behind the centre.
        bool beyond;
    };
    const Edge edges[4] = {
        {{minX, minY}, {maxX, minY}, far.y() <= minY},
        {{maxX, minY}, {maxX, maxY}, far.x() >= maxX},
        {{minX, maxY}, {maxX, maxY}, far.y() >= maxY},
        {{minX, minY}, {minX, maxY}, far.x() <= minX},
    };
    for (const Edge &edge : edges) {
        QPointF crossing;
        if (!lineIntersectsLine(&crossing, center, far, edge.a, edge.b) || !edge.beyond)
            continue;
        // An edge is a box without thickness, so a crossing off by a rounding error would miss it;
        // the margin of 0.001 absorbs that. Near a corner two edges can qualify and the first in
        // the list wins.
        const QRectF box = QRectF(edge.a, edge.b).normalized().adjusted(-0.001, -0.001, 0.001, 0.001);
        if (crossing.x() >= box.left() && crossing.x() <= box.right() && crossing.y() >= box.top()
            && crossing.y() <= box.bottom())
            return crossing;
    }
    VLException::raise(QStringLiteral("Error calculating line intersecting angle."),
                       QString::asprintf("Rectangle: %f %f %f %f, Angle: %f", rectangle.x(), rectangle.y(),
                                         rectangle.width(), rectangle.height(), angle));
}

void VLMFillBrush::drawGradient(QPainter &painter, const QRectF &bounds, QPointF origin) const
{
    // `bounds` is where the gradient goes in the painter's coordinates;
    // `origin` is subtracted from the geometry (an image drawn later at it).
    const QRectF local = bounds.translated(-origin);
    if (m_gradientMode == 1) {
        const QPointF center = local.center();
        // Half the diagonal, so the last stop falls on the corners of the bounds.
        const double radius = VLGeometryMath::singleLength(local.width(), local.height()) / 2.0;
        QRadialGradient gradient(center, radius);
        gradient.setStops(m_gradientStops);
        painter.fillRect(local, gradient);
    } else if (m_gradientMode == 0) {
        // Both ends are found in the painter's coordinates and then shifted by origin, so the
        // gradient looks the same drawn directly or through an image. The end lies 180 degrees
        // round from the start, on the opposite side.
        const QPointF start = lineFromCenterAtAngle(m_linearGradientAngle, bounds) - origin;
        const QPointF end =
            lineFromCenterAtAngle(double(std::fmod(float(m_linearGradientAngle) + 180.0f, 360.0f)), bounds) - origin;
        QLinearGradient gradient(start, end);
        gradient.setStops(m_gradientStops);
        // On a slanted line the corners lie beyond the two ends; padding gives them the nearest
        // end colour.
        gradient.setSpread(QGradient::PadSpread);
        painter.fillRect(local, gradient);
    }
}

// Each way out restores the painter, because the clip and opacity set here must not reach later
// drawing.
void VLMFillBrush::applyToBezierPath(QPainter &painter, const QPainterPath &path, int drawingMode) const
{
    painter.save();
    if (!hasGradient()) {
        if (m_themedSolidFillColor)
            painter.fillPath(path, solidColor());
        painter.restore();
        return;
    }
    // drawGradient fills the whole bounding rectangle, so the clip is what gives the fill its
    // shape. Intersecting keeps any clip the caller had already set.
    painter.setClipPath(path, Qt::IntersectClip);
    const QRectF bounds = path.boundingRect();
    // An empty rectangle has to stop here, as lineFromCenterAtAngle raises an error when it finds
    // no edge to cross.
    if (bounds.width() == 0 || bounds.height() == 0 || !std::isfinite(bounds.x()) || !std::isfinite(bounds.y())
        || (m_gradientMode != 0 && m_gradientMode != 1)) {
        painter.restore();
        return;
    }
    bool translucent = false;
    // Only these output modes look for translucent stops; in the others the gradient is drawn
    // directly.
    if (drawingMode == VLDrawingModeMapImage || drawingMode == VLDrawingModeMapPrint
        || drawingMode == VLDrawingModeSlidePrint) {
        for (const QGradientStop &stop : m_gradientStops)
            translucent = translucent || stop.second.alphaF() < 1.0;
    }
    if (!translucent) {
        drawGradient(painter, bounds, QPointF());
    } else {
        // Some output devices composite translucent gradients poorly: the
        // gradient goes through an image of its own, at the output's scale.
        const QTransform world = painter.worldTransform();
        // The square root of the determinant is the average scale of the two axes: doubling both
        // gives 4, hence 2. The absolute value handles mirrored transforms, and the image never
        // goes below scale 1.
        const double scale = std::max(1.0, std::sqrt(std::abs(world.determinant())));
        // Bounds narrower than half a pixel would round to zero and give a null image, hence the
        // minimum of one pixel.
        QImage image((bounds.size() * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // Lets the image be painted in the same units as the bounds and drawn back at their size,
        // whatever its pixel count.
        image.setDevicePixelRatio(scale);
        // A new QImage has undefined pixels, so it must be cleared before a translucent gradient
        // is blended onto it.
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is drawn from.
            QPainter imagePainter(&image);
            drawGradient(imagePainter, bounds, bounds.topLeft());
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        painter.drawImage(bounds.topLeft(), image);
    }
    painter.restore();
}

void VLMFillBrush::applyToBezierPath(QPainter &painter, const QPainterPath &path, QPointF center, int drawingMode) const
{
    if (m_themedSolidFillColor || !hasGradient() || m_gradientMode == 0) {
        applyToBezierPath(painter, path, drawingMode);
        return;
    }
    const QRectF bounds = path.boundingRect();
    // The radius reaches the bounds' origin, not the farthest corner. With bounds of 100 by 40 at
    // the origin and a centre of (10, 10) it is about 14.1, and the path beyond that circle stays
    // unpainted.
    const double radius = VLGeometryMath::singleLength(center.x() - bounds.x(), center.y() - bounds.y());
    painter.save();
    painter.setClipPath(path, Qt::IntersectClip);
    // A centre exactly on the bounds' origin gives radius 0, and then nothing is painted.
    if (radius > 0 && std::isfinite(radius)) {
        // Nothing beyond the last stop: the circle bounds the gradient.
        QPainterPath circle;
        circle.addEllipse(center, radius, radius);
        QRadialGradient gradient(center, radius);
        gradient.setStops(m_gradientStops);
        painter.fillPath(circle, gradient);
    }
    painter.restore();
}
