#pragma once

#include <QPointF>
#include <QRectF>

class QPainter;
class QTransform;
class QWidget;

// Moves rectangles and points of a drawing onto the device-pixel grid of the
// painter they are drawn with, so that thin strokes, badges, images and text
// origins stay sharp at every zoom and on high-density screens.
//
// Two rules: "on device pixels" puts the origin on pixel centres (for shapes
// stroked with a one-pixel line); "between device pixels" puts it on pixel
// boundaries (for fills, images and frames).  Widths and heights are rounded
// to whole device pixels in both.  Rounding is to the nearest whole number,
// halves away from zero, on the value taken to single precision.
//
// Stateless: every function may be called on any thread with its own painter.
// A null painter means "no device": the rule is applied to the values as they
// are.
class VLPixelAlignmentHelper
{
public:
    static QRectF positionRectOnDevicePixels(const QRectF &rect, const QPainter *context);
    static QRectF positionRectBetweenDevicePixels(const QRectF &rect, const QPainter *context);
    static QPointF positionPointOnDevicePixels(const QPointF &point, const QPainter *context);
    static QPointF positionPointBetweenDevicePixels(const QPointF &point, const QPainter *context);
    // The same through a transform to device pixels given by the caller
    // (a view's, for what is placed rather than drawn).
    static QPointF positionPointBetweenDevicePixels(const QPointF &point, const QTransform &toDevice);

    // The same for a rectangle in a widget's own coordinates, aligned to the
    // widget's backing-store pixels (its device pixel ratio).  A null widget
    // gives the null rectangle.
    static QRectF positionRectOnDevicePixels(const QRectF &rect, const QWidget *view);
    static QRectF positionRectBetweenDevicePixels(const QRectF &rect, const QWidget *view);

    // Halves away from zero, on the value taken to single precision.
    static double roundValue(double value);
};
