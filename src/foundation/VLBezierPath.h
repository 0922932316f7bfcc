#pragma once

#include "foundation/VLCGPath.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <limits>
#include <optional>
#include <vector>

class QFont;
class QPainter;
class QPainterPath;
class QPen;
class QTransform;

// A drawable bezier path: an element list (moves, lines, cubic curves and
// closes, numbered as in VLCGPath) plus the stroke settings that travel with it
// (line width, dash, cap, join, miter limit, flatness, winding rule).
// Quadratic curves never occur; paths made from a VLCGPath get them as the
// equal cubics.  Drawing converts to QPainterPath and QPen.
//
// A plain value: copies are independent, and an operation that "gives the
// receiver" gives an equal copy.
//
// Besides the path itself the class carries the measuring, trimming, editing,
// terminator and dash helpers that link lines, connectors, the inspectors'
// terminator pop-ups and the theme previews share.  Lengths, distances, angles
// and curve parameters are single precision, points double.
class VLBezierPath
{
public:
    enum LineCapStyle : int { ButtLineCapStyle = 0, RoundLineCapStyle = 1, SquareLineCapStyle = 2 };
    enum LineJoinStyle : int { MiterLineJoinStyle = 0, RoundLineJoinStyle = 1, BevelLineJoinStyle = 2 };
    enum WindingRule : int { NonZeroWindingRule = 0, EvenOddWindingRule = 1 };
    // What point(...) answers when no array point is hit.
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();

    VLBezierPath();

    static VLBezierPath bezierPath() { return VLBezierPath(); }
    static VLBezierPath bezierPathWithRect(const QRectF &rect);
    static VLBezierPath bezierPathWithOvalInRect(const QRectF &rect);
    // Moves, lines and cubics; a subpath that ends exactly on its start point
    // gets a close, since QPainterPath keeps none of its own.
    static VLBezierPath bezierPathWithPainterPath(const QPainterPath &path);
    // Elements of a Core Graphics stand-in path: a quadratic curve becomes the
    // cubic with controls C + 2/3 (Q − C) and P + 2/3 (Q − P).
    static VLBezierPath bezierPathWithCGPath(const VLCGPath &path);

    // --- Elements -------------------------------------------------------------

    // A drawing call without a current point is dropped; a drawing call right
    // after a close first moves to the closed subpath's start.
    void moveToPoint(QPointF point);
    void lineToPoint(QPointF point);
    void curveToPoint(QPointF endPoint, QPointF controlPoint1, QPointF controlPoint2);
    void closePath();
    void relativeMoveToPoint(QPointF offset);
    void relativeLineToPoint(QPointF offset);
    void removeAllPoints();
    void appendBezierPath(const VLBezierPath &path);
    void appendBezierPathWithRect(const QRectF &rect);
    void appendBezierPathWithOvalInRect(const QRectF &rect);
    // An arc about `center` from `startAngle` to `endAngle` (degrees, measured
    // from the positive x axis towards the positive y axis), counter-clockwise
    // in that sense unless `clockwise`; a line to the arc's start on a path
    // that has a current point, a move there on one that has none.
    void appendBezierPathWithArcWithCenter(QPointF center, double radius, double startAngle, double endAngle,
                                           bool clockwise = false);

    bool isEmpty() const { return m_elements.empty(); }
    int elementCount() const { return static_cast<int>(m_elements.size()); }
    const std::vector<VLCGPath::Element> &elements() const { return m_elements; }
    // The element's type; its points (for a curve: control 1, control 2, end)
    // into `points` when given.  An index out of range throws VLException
    // "NSRangeException".
    int elementAtIndex(int index, QPointF *points = nullptr) const;
    void setAssociatedPoints(const QPointF *points, int index);
    // The end of the last element (a closed subpath's start after a close);
    // the zero point for an empty path.
    QPointF currentPoint() const;
    bool hasCurrentPoint() const { return !m_elements.empty(); }

    // Tight bounds of the drawn curves (moves included); the null rectangle
    // for an empty path.
    QRectF bounds() const;
    // Bounds of every point, control points included.
    QRectF controlPointBounds() const;

    void transformUsingAffineTransform(const QTransform &transform);
    // Each subpath reversed, subpaths in reverse order, so that the reversed
    // path starts where the receiver ends.  Settings are kept.
    VLBezierPath bezierPathByReversingPath() const;
    // Curves replaced by lines within this path's flatness.  Settings kept.
    VLBezierPath bezierPathByFlatteningPath() const;

    // --- Stroke settings --------------------------------------------------------

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    LineCapStyle lineCapStyle() const { return m_lineCapStyle; }
    void setLineCapStyle(LineCapStyle style) { m_lineCapStyle = style; }
    LineJoinStyle lineJoinStyle() const { return m_lineJoinStyle; }
    void setLineJoinStyle(LineJoinStyle style) { m_lineJoinStyle = style; }
    double miterLimit() const { return m_miterLimit; }
    void setMiterLimit(double limit) { m_miterLimit = limit; }
    WindingRule windingRule() const { return m_windingRule; }
    void setWindingRule(WindingRule rule) { m_windingRule = rule; }
    // The largest distance a flattened curve may stray from the true one; a new
    // path starts with the class default (0.6 unless changed).
    double flatness() const { return m_flatness; }
    void setFlatness(double flatness) { m_flatness = flatness; }
    static double defaultFlatness();
    static void setDefaultFlatness(double flatness);
    // Dash lengths in path units, alternately drawn and skipped; empty: solid.
    void setLineDash(const QList<double> &pattern, double phase);
    QList<double> lineDash() const { return m_dashPattern; }
    double lineDashPhase() const { return m_dashPhase; }

    // --- Drawing ----------------------------------------------------------------

    QPainterPath painterPath() const;
    // The stroke settings as a pen; the colour and brush come from `basePen`.
    QPen pen(const QPen &basePen) const;
    // Strokes with the painter's current pen colour and this path's settings.
    void stroke(QPainter &painter) const;
    // Fills with the painter's current brush by the path's winding rule.
    void fill(QPainter &painter) const;
    // Intersects the painter's clip with the filled path.
    void addClip(QPainter &painter) const;

    // Same elements (exactly) and same settings.
    bool operator==(const VLBezierPath &other) const;
    bool operator!=(const VLBezierPath &other) const { return !(*this == other); }
    QString description() const;

    // =============================================================================
    // Measuring and trimming by arc length
    // =============================================================================

    // Arc length with maximum error 0.1.
    float length() const;
    float lengthWithMaximumError(float maxError) const;
    // The first element's point when it is a move, else the zero point.
    QPointF firstPoint() const;
    // Radians from the first element's point to the second element's first
    // point; 0 for fewer than two elements.
    float slopeStartingPath() const;
    // Without the first `length` (maximum error 0.1 in the short form).  A
    // length of at least the whole path gives a single move to the first point.
    VLBezierPath bezierPathByTrimmingFromLength(float length) const;
    VLBezierPath bezierPathByTrimmingFromLength(float length, float maxError) const;
    // The first `length`.
    VLBezierPath bezierPathByTrimmingToLength(float length) const;
    VLBezierPath bezierPathByTrimmingToLength(float length, float maxError) const;
    // `start` cut from the start and `end` from the end.
    VLBezierPath bezierPathByTrimmingStart(float start, float end) const;
    // The first elementCount − n elements, settings included.
    VLBezierPath bezierPathByRemovingTrailingElements(int n) const;

    // =============================================================================
    // Editing points by part code (see VLBezierSegment.h)
    // =============================================================================

    int elementTypeForPartcode(int partcode) const;
    QPointF controlPointForPartcode(int partcode) const;
    void setControlPoint(QPointF point, int partcode);
    int partcodeHitByPoint(QPointF point, float tolerance) const;
    // The part code of the first point whose tolerance square holds `point`,
    // looking at elements after `startingFromElement`; −1 when none.
    int partcodeHitByPoint(QPointF point, float tolerance, int startingFromElement) const;
    // Index of the first of `count` points whose square of side `tolerance`,
    // centred on it, holds `point`; NotFound when none.
    static qint64 point(QPointF point, const QPointF *array, qint64 count, float tolerance);
    // Moves one point; neighbouring controls follow (see the source).
    void moveControlPointPartcode(int partcode, QPointF toPoint, bool colinear, bool coradial, bool constrainAngle);
    // A copy without the addressed on-curve point; unchanged for a control
    // point or an invalid code.
    VLBezierPath deleteControlPointForPartcode(int partcode) const;
    // Inserting needs an element hit, which curves never give: always none.
    std::optional<VLBezierPath> insertControlPointAtPoint(QPointF point, float tolerance, int type) const;
    // No element is ever reported hit: −1.
    int elementHitByPoint(QPointF point, float tolerance, float *tValue) const;
    int elementHitByPoint(QPointF point, float tolerance, float *tValue, QPointF *nearestPoint) const;

    QRectF boundingBoxForElement(int element) const;
    // First drawing element whose bounds, grown by `tolerance`, hold the point;
    // −1 when none.
    int elementBoundsContainsPoint(QPointF point, float tolerance) const;
    int subpathStartingElementForElement(int element) const;
    int subpathEndingElementForElement(int element) const;
    bool subpathContainingElementIsClosed(int element) const;
    // End point of an element; a close ends at its subpath's start.
    QPointF _endPointForSegment(int element) const;
    // Where the element starts.  Throws VLException
    // "NSInternalInconsistencyException" ("Segment %d has no currentpoint")
    // for element 0 when it is no move, and when the element before is a close.
    QPointF currentpointForSegment(int element) const;

    // Fraction of the length at which a point on the path lies; 0.5 for a path
    // that does not start with a move, −1 for a point that hits no segment.
    float getPositionForPoint(QPointF point) const;
    // Index of the hit straight segment nearest the point, its position along
    // it into `position`; 0 for an empty path or one not starting with a move,
    // −1 when nothing is hit.
    int _segmentHitByPoint(QPointF point, float *position, float padding) const;
    bool _straightLineHit(QPointF startPoint, QPointF endPoint, QPointF point, float *position, float padding) const;
    bool _straightLineHit(QPointF startPoint, QPointF endPoint, QPointF point, float *position, float padding,
                          float *fitError) const;
    // Curves are never hit.
    bool _curvedLineHit(QPointF point, QPointF startPoint, QPointF endPoint, QPointF controlPoint1,
                        QPointF controlPoint2, float *position, float padding) const;
    bool _curvedLineHit(QPointF point, QPointF startPoint, QPointF endPoint, QPointF controlPoint1,
                        QPointF controlPoint2, float *position, float padding, float *fitError) const;
    // Fixed answers: the zero point, 0.
    QPointF getPointForPosition(float position, float offset) const;
    float getNormalForPosition(float position) const;

    // A polyline through the elements' first points, thinned (Douglas-Peucker
    // with the square root of `tolerance` as the squared-distance limit); none
    // for fewer than two elements.
    std::optional<VLBezierPath> bezierPathBySimplifyingWithTolerance(float tolerance) const;
    // Appends the points kept strictly between startingAt and endingAt, in order.
    static void simplifyPath(const std::vector<QPointF> &points, float tolerance, QList<QPointF> &intoArray,
                             int startingAt, int endingAt);
    // An outline at distance `offset` beside the flattened path, its loops cut
    // where offset lines cross.  The flag has no effect.
    VLBezierPath bezierPathOffsetVerticallyBy(float offset, bool lineToFirstPoint) const;

    static QPointF vecMin(QPointF a, QPointF b);
    static float dotProd(QPointF a, QPointF b);
    static float normSquared(QPointF a);
    static float distSquared(QPointF a, QPointF b);
    // The point `radius` from the centre on the side opposite `point`.
    static QPointF colinearPointForPoint(QPointF point, QPointF centrePoint, float radius);
    // `point` mirrored through the centre.
    static QPointF colinearPointForPoint(QPointF point, QPointF centrePoint);

    // =============================================================================
    // Line terminators, dashes and other drawing helpers
    // =============================================================================

    // The decoration (terminator 0 to 30) for the receiver's start or end,
    // lengths scaled by lineWidth × scale; the result's line width is the
    // unscaled `lineWidth`.  `usedLength` (how much of the line the caller cuts
    // away) and `requiresFill` are written when given.  Terminator 0 gives the
    // receiver and writes nothing; an unknown number is logged and does the same.
    VLBezierPath bezierPathForTerminator(int terminator, bool atStart, float lineWidth, float scale, float *usedLength,
                                         bool *requiresFill) const;

    // Shape builders: the receiver is the line seen from its reference end E
    // (its first point); x runs from E into the line, y to its left.
    VLBezierPath lineArrowPathWithLength(float length, float width, bool isClosed) const;
    VLBezierPath doubleArrowPathWithLength(float length, float width, float lineWidth, bool isClosed) const;
    VLBezierPath circleTerminatorPathWithRadius(float radius, float distanceFromStartOfLine) const;
    VLBezierPath boxTerminatorPathWithSize(float size) const;
    VLBezierPath diamondTerminatorPathWithLength(float length, float width) const;
    VLBezierPath tridentTerminatorPathWithLength(float length, float width) const;
    VLBezierPath halfLineArrowPathWithLength(float length, float width, bool isAbove) const;
    VLBezierPath tBarTerminatorPathWithOffset(float offset, float width) const;
    VLBezierPath angledLineArrowPathWithLength(float length, float width) const;
    VLBezierPath reversedAngledLineArrowPathWithLength(float length, float width) const;
    VLBezierPath reversedAngledLineArrowPathAndBarWithLength(float length, float width) const;
    VLBezierPath lightningRodPathWithLength(float length, float width) const;
    VLBezierPath semicircleTerminatorPathWithRadius(float radius) const;
    VLBezierPath xTerminatorPathWithHeight(float height, float offset) const;

    // Dash letter 'b' to 'y' as multiples of `width`, phase 0; 'a' and any
    // other letter leave the dash as it is.
    void applyPatternForLetter(char letter, float width);
    // The pattern of a letter in multiples of the line width; empty for a
    // letter without one.
    static QList<double> dashPatternForLetter(char letter);

    // Strokes only the inner half of the outline (twice the width, clipped to
    // the path), also clipped to `rect` when it has a positive size.
    void strokeInside(QPainter &painter) const;
    void strokeInsideWithinRect(QPainter &painter, const QRectF &rect) const;

    // The other path's elements, without a move that is its first element.
    void appendBezierPathRemovingInitialMoveToPoint(const VLBezierPath &path);
    // An arrow head following the curve of the first `length`, opened by
    // `angle` degrees to either side.
    VLBezierPath curvedArrowBezierPathAtStartOfLength(double length, double angle) const;
    VLBezierPath bezierPathByFlatteningWithFlatness(double flatness) const;
    VLCGPath cgPath() const;

    // The glyph outlines of `string` in `font`, each moved to where a one-line
    // layout puts that glyph: the line's top at y 0, the baseline at the
    // font's ascent, y growing downwards.  Starts with a move to the origin.
    static VLBezierPath bezierPathForString(const QString &string, const QFont &font);

private:
    void append(int type, QPointF p0, QPointF p1 = QPointF(), QPointF p2 = QPointF());
    void applyTerminatorSettings(float lineWidth);
    VLBezierPath reversedAngledArrowAtDistance(float distance, float length, float width) const;
    void moveControlPoint(int partcode, QPointF toPoint, bool colinear, bool coradial, bool constrainAngle, int depth);
    int lastDrawingElementOfSubpath(int element) const;

    std::vector<VLCGPath::Element> m_elements;
    QPointF m_subpathStart;
    double m_lineWidth = 1.0;
    LineCapStyle m_lineCapStyle = ButtLineCapStyle;
    LineJoinStyle m_lineJoinStyle = MiterLineJoinStyle;
    double m_miterLimit = 10.0;
    double m_flatness;
    WindingRule m_windingRule = NonZeroWindingRule;
    QList<double> m_dashPattern;
    double m_dashPhase = 0;
};
