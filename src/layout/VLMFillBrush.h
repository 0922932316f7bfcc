#pragma once

#include "styles/VLThemedColor.h"

#include <QColor>
#include <QGradient>
#include <QPointF>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

class QPainter;
class QPainterPath;
class QRectF;
class VLDColorSet;
class VLDMap;
class VLDTopicNodeStyle;

// One entry of a stack of fills behind a topic's text: a colour covering a
// share of the area at an opacity.  Lists of layers run top layer first.
class VLMFillLayer
{
public:
    VLMFillLayer(const QColor &color, double coverage, double opacity)
        : m_color(color), m_opacity(opacity), m_coverage(coverage)
    {
    }
    static std::shared_ptr<VLMFillLayer> initWithColor(const QColor &color, double coverage, double opacity)
    {
        return std::make_shared<VLMFillLayer>(color, coverage, opacity);
    }

    QColor color() const { return m_color; }
    double opacity() const { return m_opacity; }
    double coverage() const { return m_coverage; }
    // "<address>: <colour>, opacity: <o>, coverage: <c>"
    QString description() const;

private:
    QColor m_color;
    double m_opacity = 1.0;
    double m_coverage = 1.0;
};

// The resolved fill of a topic or of the map background: a solid colour, a
// two-colour gradient or a multi-stop gradient (linear or radial), with the
// themed colours resolved against one colour set.  It paints itself into a
// path and carries one average colour standing for the whole fill (what text
// on it contrasts with).
//
// A brush is a value once made; two brushes compare by what they would draw
// (isEqualToFillBrush), so the topic colouring can tell whether a topic needs
// repainting.
class VLMFillBrush
{
public:
    // The canvas's drawing modes.
    enum DrawingMode {
        VLDrawingModeCanvas = 0,
        VLDrawingModeMapImage = 1,
        VLDrawingModeMapPrint = 2,
        VLDrawingModeSlideThumbnail = 4,
        VLDrawingModeSlidePrint = 5,
        VLDrawingModeSlideExport = 6,
    };

    VLMFillBrush() = default;

    // A fixed calibrated colour; no colour set.
    static std::shared_ptr<VLMFillBrush> solidFillWithRed(double red, double green, double blue, double alpha);
    static std::shared_ptr<VLMFillBrush> fillBrushWithThemedFillColor(const VLThemedColor &color,
                                                                      const std::shared_ptr<VLDColorSet> &colorSet);
    // The colour-set reference (base colour index, variation).
    static std::shared_ptr<VLMFillBrush> brushWithColorsetColor(int themeIndex, int variation,
                                                                const std::shared_ptr<VLDColorSet> &colorSet);
    // The fill of a topic's view record (any style record answers the same).
    static std::shared_ptr<VLMFillBrush> fillBrushWithTopicMapView(const VLDTopicNodeStyle *view,
                                                                   const std::shared_ptr<VLDColorSet> &colorSet);
    // The fill of the map's background.
    static std::shared_ptr<VLMFillBrush> fillBrushWithMap(const VLDMap *map,
                                                          const std::shared_ptr<VLDColorSet> &colorSet);

    // The values a fill style is made of, whoever answers them.  A stop's
    // colour is a themed colour, a plain QColor or none.
    struct FillValues
    {
        bool drawsFill = true;
        int fillMode = 0;
        std::optional<VLThemedColor> solidFillColor;
        std::optional<VLThemedColor> startGradientFillColor;
        std::optional<VLThemedColor> endGradientFillColor;
        double basicGradientAngle = 0;
        QList<QPair<double, QVariant>> advancedGradientColors;
        int advancedGradientMode = 0;
        double advancedGradientAngle = 0;
        double advancedGradientRadialXOffset = 0;
        double advancedGradientRadialYOffset = 0;
    };
    static std::shared_ptr<VLMFillBrush> fillBrushWithValues(const FillValues &values,
                                                             const std::shared_ptr<VLDColorSet> &colorSet);

    bool isEqualToFillBrush(const VLMFillBrush *other) const;
    bool operator==(const VLMFillBrush &other) const { return isEqualToFillBrush(&other); }

    int gradientMode() const { return m_gradientMode; }
    double linearGradientAngle() const { return m_linearGradientAngle; }
    QPointF radialGradientOffset() const { return m_radialGradientOffset; }
    QColor averageNSColor() const { return m_averageColor; }
    // The gradient's description for equality: hex texts of the colours, each
    // followed (multi-stop gradients) by its proportion.
    const QVariantList &gradientSettings() const { return m_gradientSettings; }
    const std::shared_ptr<VLDColorSet> &colorSet() const { return m_colorSet; }
    const std::optional<VLThemedColor> &themedSolidFillColor() const { return m_themedSolidFillColor; }
    void setThemedSolidFillColor(const std::optional<VLThemedColor> &color) { m_themedSolidFillColor = color; }
    const std::optional<VLThemedColor> &themedSimpleGradientStartColor() const { return m_startColor; }
    void setThemedSimpleGradientStartColor(const std::optional<VLThemedColor> &color) { m_startColor = color; }
    const std::optional<VLThemedColor> &themedSimpleGradientEndColor() const { return m_endColor; }
    void setThemedSimpleGradientEndColor(const std::optional<VLThemedColor> &color) { m_endColor = color; }
    // The gradient's stops (position, colour); empty for a solid fill.
    bool hasGradient() const { return !m_gradientStops.isEmpty(); }
    const QGradientStops &gradientStops() const { return m_gradientStops; }
    // The solid colour resolved in the brush's colour set (invalid for a
    // gradient).
    QColor solidColor() const;

    // Where the line from the rectangle's centre at `angle` degrees (0 toward
    // +y, 90 toward +x) leaves the rectangle.  Raises "Error calculating line
    // intersecting angle." when it finds no edge (an empty or infinite
    // rectangle).
    static QPointF lineFromCenterAtAngle(double angle, const QRectF &rectangle);

    // Paints the path: a solid colour fills it, a gradient is clipped to it.
    // The painter's state is restored afterwards.
    void applyToBezierPath(QPainter &painter, const QPainterPath &path, int drawingMode) const;
    // A radial gradient drawn outward from `center` to the distance between
    // the centre and the path bounds' origin; any other brush as above.
    void applyToBezierPath(QPainter &painter, const QPainterPath &path, QPointF center, int drawingMode) const;

private:
    void setSolid(const VLThemedColor &color, const std::shared_ptr<VLDColorSet> &colorSet);
    void drawGradient(QPainter &painter, const QRectF &bounds, QPointF origin) const;

    int m_gradientMode = 0;
    double m_linearGradientAngle = 0;
    QPointF m_radialGradientOffset;
    QColor m_averageColor = QColor(0, 0, 0, 0);
    QVariantList m_gradientSettings;
    std::shared_ptr<VLDColorSet> m_colorSet;
    std::optional<VLThemedColor> m_themedSolidFillColor;
    std::optional<VLThemedColor> m_startColor;
    std::optional<VLThemedColor> m_endColor;
    QGradientStops m_gradientStops;
};
