#pragma once

#include "foundation/VLCGPath.h"
#include "layout/VLMTopicConnectorProtocol.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>

class QTransform;
class VLMTopicNodeViewModel;

// The line drawn between a parent topic and one of its children, shaped by
// the parent's children connection type: 0 (none) and 1 straight, 2 an
// S-shaped curve (under a radial parent a tapered, filled thick curve), 3 an
// elbow polyline, 4 the elbow with rounded corners, 5 the elbow with
// bevelled corners; any other code straight.  The same model yields the
// collision polygons the layout keeps other topics off.
//
// Geometry is in canvas coordinates with y growing downward.  Parent
// orientations: 0 children to the right, 1 to the left, 2 upward, 3 downward.
// Child orientations (connection point ids on the child): 0 top, 1 right,
// 2 bottom, 3 left, 4 centre.  Fixed lengths are map units times the scale
// factor s (the view scale when drawing, 1 for polygons).
class VLMTopicConnectorModel : public VLMTopicConnectorProtocol
{
public:
    using Points = QList<QPointF>;

    VLMTopicConnectorModel();
    ~VLMTopicConnectorModel() override;

    // Installs the maker through which the layout makes connectors.
    static void installConnectorMaker();

    void setParentController(VLMTopicNodeViewModel *parent) override;
    void setChildController(VLMTopicNodeViewModel *child) override;
    VLMTopicNodeViewModel *parentController() const override { return m_parentController; }
    VLMTopicNodeViewModel *childController() const override { return m_childController; }
    double lastAngle() const override { return m_lastAngle; }
    void setLastAngle(double angle) override { m_lastAngle = angle; }
    int lastChildParentConnectionPoint() const override { return m_lastChildParentConnectionPoint; }
    void setLastChildParentConnectionPoint(int connectionId) override
    {
        m_lastChildParentConnectionPoint = connectionId;
    }
    int lastParentOrientation() const override { return m_lastParentOrientation; }
    void setLastParentOrientation(int orientation) override { m_lastParentOrientation = orientation; }
    double lastLineWidth() const { return 0.0; }

    void invalidatePolygons() override { m_polygons.clear(); }
    QList<PolygonPtr> connectorPolygonsStartingAt(QPointF start, QPointF end, int startConnectionLocation) override;
    virtual void regeneratePolygonsStartingAt(QPointF start, QPointF end, int startConnectionLocation);

    // The connector's path between the two connection points (in the
    // caller's space), local to the frame written to `frame`: the path's
    // bounds grown by half the child's stroke width, made integral, grown by
    // 1 and aligned to device pixels of `deviceTransform` (user space without
    // one).  None, with the frame untouched, when either view model is none.
    static std::optional<VLCGPath> generatePathAtParentLocation(
        QPointF parentLocation, QPointF childLocation, double angle, int parentOrientation, int childOrientation,
        VLMTopicNodeViewModel *parentController, VLMTopicNodeViewModel *childController, QRectF *frame,
        double scaleFactor, const QTransform *deviceTransform = nullptr);
    // The style a connector is drawn with, as its layer has asked it: the
    // parent's connection type, layout mode and children offset, and the
    // child's stroke width (0 without a child view) for the frame.
    struct PathStyle
    {
        int connectionType = 1;
        int layoutMode = 0;
        double childrenOffset = 0.0;
        double strokeWidth = 0.0;
    };
    // The same path for a style already asked, so that its values are not
    // asked again; the parent's layout angle is asked only for the elbows
    // that bend along it.  None, with the frame untouched, without a parent.
    static std::optional<VLCGPath> generatePathAtParentLocation(QPointF parentLocation, QPointF childLocation,
                                                                int parentOrientation, int childOrientation,
                                                                const PathStyle &style,
                                                                VLMTopicNodeViewModel *parentController, QRectF *frame,
                                                                double scaleFactor,
                                                                const QTransform *deviceTransform = nullptr);

    // The points of an elbow from P to C: four, or six when the child lies
    // behind the bend and the line takes a detour.
    static Points getSlantedElbowPointsWithParentController(VLMTopicNodeViewModel *parentController,
                                                            QPointF parentPoint, QPointF childPoint,
                                                            int parentOrientation, int childOrientation,
                                                            double scaleFactor);
    // The same with the parent's values given.
    static Points slantedElbowPoints(double childrenOffset, double calculatedLayoutAngle, QPointF parentPoint,
                                     QPointF childPoint, int parentOrientation, int childOrientation,
                                     double scaleFactor);

    static void appendElbowConnectorToPath(VLCGPath &path, const Points &points);
    static void appendElbowConnectorToPath(VLCGPath &path, VLMTopicNodeViewModel *parentController, QPointF parentPoint,
                                           QPointF childPoint, int parentOrientation, int childOrientation,
                                           double scaleFactor);
    // A straight piece and a circular arc in the corner at `corner`, of the
    // radius the legs allow, at most 10·s; a line to `target` when a leg is
    // shorter than 1.
    static void appendAppropriateCurveOnPath(VLCGPath &path, QPointF start, QPointF corner, QPointF target,
                                             double scaleFactor);
    static void appendRoundedElbowConnectorToPath(VLCGPath &path, const Points &points, double scaleFactor);
    static void appendChamferedElbowConnectorToPath(VLCGPath &path, const Points &points, double scaleFactor);
    // Appends the closed tapered outline (20·s wide at the parent, pointed at
    // the child) and answers polygons covering it.
    static QList<PolygonPtr> appendThickCurveConnectorToPath(VLCGPath &path, double childrenOffset, QPointF parentPoint,
                                                             QPointF childPoint, int childOrientation,
                                                             double scaleFactor);
    static void appendCurveConnectorToPath(VLCGPath &path, double childrenOffset, QPointF parentPoint,
                                           QPointF childPoint, int parentOrientation, double scaleFactor);

    // The connector of a connection type (0–5) without view models.
    static VLCGPath connectorPath(int connectionType, bool radialParent, double childrenOffset,
                                  double calculatedLayoutAngle, QPointF parentPoint, QPointF childPoint,
                                  int parentOrientation, int childOrientation, double scaleFactor);
    // The collision polygons of such a connector, at scale 1.
    static QList<PolygonPtr> connectorPolygons(int connectionType, bool radialParent, double childrenOffset,
                                               double calculatedLayoutAngle, QPointF start, QPointF end,
                                               int parentOrientation, int childOrientation);
    // The same polygons appended to `polygons`.
    static void appendConnectorPolygons(QList<PolygonPtr> &polygons, int connectionType, bool radialParent,
                                        double childrenOffset, double calculatedLayoutAngle, QPointF start, QPointF end,
                                        int parentOrientation, int childOrientation);
    // The frame of a path for a stroke width, and the pixel alignment of it.
    static QRectF frameForPath(const VLCGPath &path, double strokeWidth, const QTransform *deviceTransform);
    static QRectF positionRectBetweenDevicePixels(const QRectF &rect, const QTransform *deviceTransform);

protected:
    QList<PolygonPtr> m_polygons;

private:
    VLMTopicNodeViewModel *m_parentController = nullptr;
    VLMTopicNodeViewModel *m_childController = nullptr;
    double m_lastAngle = 0;
    int m_lastChildParentConnectionPoint = 0;
    int m_lastParentOrientation = 0;
};
