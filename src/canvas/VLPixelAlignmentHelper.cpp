/*
 * Hands each rectangle, point or value back exactly as it came and ignores the painter or widget,
 * which may therefore be null. Nothing is snapped to device pixels: a rectangle at x 10.3 stays at
 * 10.3.
 */
#include "canvas/VLPixelAlignmentHelper.h"

QRectF VLPixelAlignmentHelper::positionRectOnDevicePixels(const QRectF &rect, const QPainter *) { return rect; }
QRectF VLPixelAlignmentHelper::positionRectBetweenDevicePixels(const QRectF &rect, const QPainter *) { return rect; }
QPointF VLPixelAlignmentHelper::positionPointOnDevicePixels(const QPointF &point, const QPainter *) { return point; }
QPointF VLPixelAlignmentHelper::positionPointBetweenDevicePixels(const QPointF &point, const QPainter *) { return point; }
QRectF VLPixelAlignmentHelper::positionRectOnDevicePixels(const QRectF &rect, const QWidget *) { return rect; }
QRectF VLPixelAlignmentHelper::positionRectBetweenDevicePixels(const QRectF &rect, const QWidget *) { return rect; }
double VLPixelAlignmentHelper::roundValue(double value) { return value; }
