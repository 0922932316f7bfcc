/*
 * Snaps rectangles and points to whole or half device pixels and hands them back in the caller's
 * coordinates. Each public positioning function picks a rule and a transform to device pixels,
 * taken from a painter, a widget's pixel ratio or the caller. The shared helpers then map the
 * shape to the device, round it there and map it back through the inverse.
 */
#include "layers/VLPixelAlignmentHelper.h"

#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <cmath>

namespace {

enum class PixelRule { OnPixels, BetweenPixels };

// With OnPixels, 3.0 and 3.2 both give 3.5, since 3.5 and 3.7 round to 4 before the half is taken
// off; with BetweenPixels, 3.2 gives 3.
double alignedOrigin(double value, PixelRule rule)
{
    if (rule == PixelRule::OnPixels)
        return VLPixelAlignmentHelper::roundValue(value + 0.5) - 0.5;
    return VLPixelAlignmentHelper::roundValue(value);
}

QRectF alignedRect(const QRectF &rect, PixelRule rule)
{
    // The size is rounded apart from the origin, so the far edge may miss its own nearest
    // boundary, and a width under 0.5 becomes 0.
    return QRectF(alignedOrigin(rect.x(), rule), alignedOrigin(rect.y(), rule),
                  VLPixelAlignmentHelper::roundValue(rect.width()), VLPixelAlignmentHelper::roundValue(rect.height()));
}

QRectF alignRectThrough(const QRectF &rect, const QTransform &toDevice, PixelRule rule)
{
    if (toDevice.isIdentity())
        return alignedRect(rect, rule);
    bool invertible = false;
    const QTransform fromDevice = toDevice.inverted(&invertible);
    // A transform that flattens the plane, such as a zero scale, has no way back, so the input is
    // returned unaligned.
    if (!invertible)
        return rect;
    // At scale 2 between pixels, x = 1.3 maps to 2.6, rounds to 3 and returns as 1.5. Under
    // rotation mapRect yields bounding boxes, so the result can grow.
    return fromDevice.mapRect(alignedRect(toDevice.mapRect(rect), rule));
}

QPointF alignPointThrough(const QPointF &point, const QTransform &toDevice, PixelRule rule)
{
    const auto align = [rule](const QPointF &p) {
        return QPointF(alignedOrigin(p.x(), rule), alignedOrigin(p.y(), rule));
    };
    if (toDevice.isIdentity())
        return align(point);
    bool invertible = false;
    const QTransform fromDevice = toDevice.inverted(&invertible);
    if (!invertible)
        return point;
    return fromDevice.map(align(toDevice.map(point)));
}

QTransform deviceTransformOf(const QPainter *context)
{
    // The identity returned for a null or inactive painter leads the callers to round the values
    // directly.
    return context && context->isActive() ? context->deviceTransform() : QTransform();
}

QTransform backingTransformOf(const QWidget *view)
{
    // The view is dereferenced unchecked, so callers must rule out null first.
    const double ratio = view->devicePixelRatioF();
    return QTransform::fromScale(ratio, ratio);
}

} // namespace

// Narrowing to float comes first: 2.49999999 becomes 2.5 and rounds to 3, and above 16777216 not
// every whole number survives.
double VLPixelAlignmentHelper::roundValue(double value)
{
    // std::round takes halves away from zero.
    return double(std::round(float(value)));
}

QRectF VLPixelAlignmentHelper::positionRectOnDevicePixels(const QRectF &rect, const QPainter *context)
{
    return alignRectThrough(rect, deviceTransformOf(context), PixelRule::OnPixels);
}

QRectF VLPixelAlignmentHelper::positionRectBetweenDevicePixels(const QRectF &rect, const QPainter *context)
{
    return alignRectThrough(rect, deviceTransformOf(context), PixelRule::BetweenPixels);
}

QPointF VLPixelAlignmentHelper::positionPointOnDevicePixels(const QPointF &point, const QPainter *context)
{
    return alignPointThrough(point, deviceTransformOf(context), PixelRule::OnPixels);
}

QPointF VLPixelAlignmentHelper::positionPointBetweenDevicePixels(const QPointF &point, const QPainter *context)
{
    return alignPointThrough(point, deviceTransformOf(context), PixelRule::BetweenPixels);
}

QPointF VLPixelAlignmentHelper::positionPointBetweenDevicePixels(const QPointF &point, const QTransform &toDevice)
{
    return alignPointThrough(point, toDevice, PixelRule::BetweenPixels);
}

QRectF VLPixelAlignmentHelper::positionRectOnDevicePixels(const QRectF &rect, const QWidget *view)
{
    if (!view)
        return QRectF();
    return alignRectThrough(rect, backingTransformOf(view), PixelRule::OnPixels);
}

QRectF VLPixelAlignmentHelper::positionRectBetweenDevicePixels(const QRectF &rect, const QWidget *view)
{
    if (!view)
        return QRectF();
    return alignRectThrough(rect, backingTransformOf(view), PixelRule::BetweenPixels);
}
