#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

#include "foundation/VLCGPath.h"

class QPainterPath;
class QTransform;
class VLBezierPath;
class VLPathElement;

// An ordered list of path elements.  Copies of the list share the elements, so
// an element changed through one list is changed in every list that holds it.
using VLPathElementArray = QList<std::shared_ptr<VLPathElement>>;

// One element of a path, measured and edited outside any path object: link
// lines, connectors, callouts and boundary clouds are drawn as paths but
// measured as element lists.  The type uses the numbering of VLCGPath (0 move,
// 1 line, 2 quadratic curve, 3 cubic curve, 4 close).  Move and line: point0 is
// the point.  Quadratic: point0 control, point1 end.  Cubic: point0 and point1
// controls, point2 end.  Points a type does not use are zero.
class VLPathElement
{
    struct PrivateTag
    {};

public:
    VLPathElement(PrivateTag, int type, QPointF point0, QPointF point1, QPointF point2);

    static std::shared_ptr<VLPathElement> initWithPointOfType(int type, QPointF point0, QPointF point1 = QPointF(),
                                                              QPointF point2 = QPointF());
    static std::shared_ptr<VLPathElement> pathPointOfType(int type, QPointF point0 = QPointF(),
                                                          QPointF point1 = QPointF(), QPointF point2 = QPointF());

    // One element per path element; empty for a null or empty path.
    static VLPathElementArray arrayByExtractingElementsFromPath(const VLCGPath &path);
    static VLPathElementArray arrayByExtractingElementsFromPath(const VLCGPath *path);
    // The same from any element list in VLCGPath's form (a bezier path's own
    // elements, for instance).
    static VLPathElementArray arrayByExtractingElements(const std::vector<VLCGPath::Element> &elements);
    // Moves, lines and cubic curves (types 0, 1, 3).  QPainterPath keeps no
    // close element: the line a close adds comes back as a line.
    static VLPathElementArray arrayByExtractingElementsFromBezierPath(const QPainterPath &path);
    // Moves, lines, cubic curves and closes (types 0, 1, 3, 4); empty for an
    // empty path.
    static VLPathElementArray arrayByExtractingElementsFromBezierPath(const VLBezierPath &path);

    // Appends this element with the matching path call, through `transform`
    // when one is given.
    void applyToPath(VLCGPath &path, const QTransform *transform = nullptr) const;
    // A quadratic curve goes in as the cubic with both controls at point0.  On
    // an empty path a drawing element first moves to its own end point.
    void applyToBezierPath(QPainterPath &path, const QTransform *transform = nullptr) const;
    void applyToBezierPath(VLBezierPath &path, const QTransform *transform = nullptr) const;

    int elementType() const { return m_elementType; }
    void setElementType(int type) { m_elementType = type; }
    QPointF point0() const { return m_point0; }
    void setPoint0(QPointF point) { m_point0 = point; }
    QPointF point1() const { return m_point1; }
    void setPoint1(QPointF point) { m_point1 = point; }
    QPointF point2() const { return m_point2; }
    void setPoint2(QPointF point) { m_point2 = point; }
    // Free for the element's users; an invalid QVariant means none.
    const QVariant &statusInfo() const { return m_statusInfo; }
    void setStatusInfo(const QVariant &info) { m_statusInfo = info; }
    // Length along the path from its start to where this element starts.
    double offsetToStartOfThisSegment() const { return m_offsetToStartOfThisSegment; }
    void setOffsetToStartOfThisSegment(double offset) { m_offsetToStartOfThisSegment = offset; }

    // Same type, points, offset and status info.
    std::shared_ptr<VLPathElement> copy() const;

    // Exact comparison of type, points, status info and offset.
    bool isEqualToCGPathElement(const VLPathElement *other) const;
    // The same for any value; one that holds no path element is logged and
    // unequal.
    bool isEqual(const QVariant &other) const;
    bool operator==(const VLPathElement &other) const { return isEqualToCGPathElement(&other); }
    // Constant: equal elements may differ in nothing a hash could see cheaply.
    size_t hash() const { return 0; }

    QString description() const;

private:
    int m_elementType = VLCGPath::MoveToPoint;
    QPointF m_point0;
    QPointF m_point1;
    QPointF m_point2;
    QVariant m_statusInfo;
    double m_offsetToStartOfThisSegment = 0;
};

// A path-walking callback (use with VLCGPath::apply): appends the element to the
// path held under "path" (a VLCGPath *) with every point moved back by the
// point held under "offset".
void VLMovePathCallback(const QVariantMap &info, const VLCGPath::Element &element);
