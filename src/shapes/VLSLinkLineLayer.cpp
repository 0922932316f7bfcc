#include "shapes/VLSLinkLineLayer.h"

#include "foundation/VLBezierPath.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLLLControlPoint.h"
#include "platform/VLLogger.h"
#include "shapes/VLFlexibleLineHelper.h"
#include "shapes/VLLineTerminators.h"
#include "shapes/VLSLinkLineHandles.h"
#include "styles/VLDColorSet.h"
#include "styles/VLThemedColor.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <algorithm>
#include <cmath>

// --- Host defaults ----------------------------------------------------------------------------

std::optional<QPointF> VLSLinkLineLayerHost::linkLineCenterOfTopicNode(const VLDTopicNode *node) const
{
    const auto frame = linkLineFrameForTopicNode(node);
    return frame ? std::optional<QPointF>(frame->center()) : std::nullopt;
}

std::optional<QPainterPath> VLSLinkLineLayerHost::linkLineOutlineOfTopicNode(const VLDTopicNode *node) const
{
    const auto frame = linkLineFrameForTopicNode(node);
    if (!frame)
        return std::nullopt;
    QPainterPath path;
    path.addRect(*frame);
    return path;
}

VL_LOGGER(VLSLinkLineLayer)

namespace {

// One cubic piece of the line with its own start.
struct LinkCubic
{
    QPointF p0, c1, c2, p3;

    QPointF at(double t) const
    {
        const double u = 1 - t;
        return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
    }
    // The two halves at t (de Casteljau).
    std::pair<LinkCubic, LinkCubic> split(double t) const
    {
        const QPointF a = p0 + (c1 - p0) * t, b = c1 + (c2 - c1) * t, c = c2 + (p3 - c2) * t;
        const QPointF d = a + (b - a) * t, e = b + (c - b) * t;
        const QPointF f = d + (e - d) * t;
        return {LinkCubic{p0, a, d, f}, LinkCubic{f, e, c, p3}};
    }
    double roughLength() const
    {
        return QLineF(p0, c1).length() + QLineF(c1, c2).length() + QLineF(c2, p3).length();
    }
};

QList<LinkCubic> linkCubicsOf(QPointF start, const VLPathElementArray &segments)
{
    QList<LinkCubic> cubics;
    QPointF from = start;
    for (const auto &element : segments) {
        cubics.append(LinkCubic{from, element->point0(), element->point1(), element->point2()});
        from = element->point2();
    }
    return cubics;
}

VLCGPath linkPathOfCubics(const QList<LinkCubic> &cubics)
{
    VLCGPath path;
    if (cubics.isEmpty())
        return path;
    path.moveTo(cubics.first().p0);
    for (const LinkCubic &c : cubics)
        path.curveTo(c.c1, c.c2, c.p3);
    return path;
}

// Where the line first leaves `outline` walking one map unit at a time from
// the start (or from the end): the cubic's index and parameter.
bool linkClipPoint(const QList<LinkCubic> &cubics, const QPainterPath &outline, bool fromStart, int *index,
                   double *parameter)
{
    const int n = int(cubics.size());
    for (int k = 0; k < n; ++k) {
        const int i = fromStart ? k : n - 1 - k;
        const LinkCubic &c = cubics[i];
        const int steps = std::max(2, int(std::ceil(c.roughLength())));
        for (int s = 0; s <= steps; ++s) {
            double t = fromStart ? double(s) / steps : 1 - double(s) / steps;
            if (!outline.contains(c.at(t))) {
                // Narrowed down to the outline itself between this sample
                // and the one before, which lay inside.
                if (s > 0) {
                    double inside = fromStart ? double(s - 1) / steps : 1 - double(s - 1) / steps;
                    for (int k = 0; k < 12; ++k) {
                        const double middle = (inside + t) / 2;
                        if (outline.contains(c.at(middle)))
                            inside = middle;
                        else
                            t = middle;
                    }
                }
                *index = i;
                *parameter = t;
                return true;
            }
        }
    }
    return false;
}

// The part of the line from (i0, t0) to (i1, t1).
QList<LinkCubic> linkSubLine(const QList<LinkCubic> &cubics, int i0, double t0, int i1, double t1)
{
    QList<LinkCubic> result;
    if (i0 > i1 || (i0 == i1 && t0 >= t1))
        return result;
    for (int i = i0; i <= i1; ++i) {
        LinkCubic c = cubics[i];
        double from = i == i0 ? t0 : 0;
        double to = i == i1 ? t1 : 1;
        if (to < 1)
            c = c.split(to).first;
        if (from > 0 && to > 0)
            c = c.split(from / to).second;
        result.append(c);
    }
    return result;
}

// The line cut back by `fromStart` map units at its start and `fromEnd` at its
// end (measured along the curve).
QList<LinkCubic> linkTrimmed(const QList<LinkCubic> &cubics, double fromStart, double fromEnd)
{
    if (cubics.isEmpty())
        return cubics;
    const QPainterPath path = linkPathOfCubics(cubics).painterPath();
    const double length = path.length();
    if (length <= fromStart + fromEnd)
        return cubics;
    // Parameter of a length along the list: walk each cubic's own length.
    auto locate = [&cubics](double target, int *index, double *t) {
        double walked = 0;
        for (int i = 0; i < cubics.size(); ++i) {
            QPainterPath piece(cubics[i].p0);
            piece.cubicTo(cubics[i].c1, cubics[i].c2, cubics[i].p3);
            const double l = piece.length();
            if (walked + l >= target || i == cubics.size() - 1) {
                *index = i;
                *t = l > 0 ? std::clamp(piece.percentAtLength(target - walked), 0.0, 1.0) : 0;
                return;
            }
            walked += l;
        }
    };
    int i0 = 0, i1 = int(cubics.size()) - 1;
    double t0 = 0, t1 = 1;
    if (fromStart > 0)
        locate(fromStart, &i0, &t0);
    if (fromEnd > 0)
        locate(length - fromEnd, &i1, &t1);
    const QList<LinkCubic> result = linkSubLine(cubics, i0, t0, i1, t1);
    return result.isEmpty() ? cubics : result;
}

// Direction of travel along the line at `length` from its start.
QPointF linkTangentAtLength(const QPainterPath &path, double length)
{
    const double total = path.length();
    if (total <= 0)
        return QPointF();
    const double t = path.percentAtLength(std::clamp(length, 0.0, total));
    const double degrees = path.angleAtPercent(t);
    const double radians = qDegreesToRadians(degrees);
    return QPointF(std::cos(radians), -std::sin(radians));
}

// A terminator outline placed at `point`, turned along `tangent`; the
// connection and supporting points are placed with it.
VLCGPath linkPlaceTerminator(const VLPathElementArray &terminator, double thickness, QPointF point, QPointF tangent,
                             bool isStart, QPointF *connection, QPointF *supporting, double height)
{
    double angle = std::atan2(float(tangent.y()), float(tangent.x())) + M_PI / 2;
    if (isStart)
        angle += M_PI;
    QTransform m;
    m.translate(point.x(), point.y());
    m.rotateRadians(angle);
    m.translate(0, thickness);
    *supporting = m.map(QPointF(connection->x(), connection->y() + height / 3));
    *connection = m.map(*connection);
    VLCGPath path;
    for (const auto &element : terminator)
        element->applyToPath(path, &m);
    return path;
}

QRectF linkTightBounds(const VLCGPath &path)
{
    return path.isEmpty() ? QRectF() : path.painterPath().boundingRect();
}

VLCGPath linkTranslated(const VLCGPath &path, QPointF offset)
{
    if (path.isEmpty())
        return path;
    const QTransform t = QTransform::fromTranslate(offset.x(), offset.y());
    VLCGPath result;
    result.addPath(path, &t);
    return result;
}

bool linkNodeHasParent(const VLDTopicNode *node)
{
    return node && node->parent();
}

// The nearest node that holds both (node 1 or one of its ancestors).
const VLDTopicNode *linkCommonAncestor(const VLDTopicNode *first, const VLDTopicNode *second)
{
    for (const VLDTopicNode *a = first; a; a = a->parent().get()) {
        for (const VLDTopicNode *b = second; b; b = b->parent().get()) {
            if (a == b)
                return a;
        }
        if (!a->parent())
            return a;
    }
    return first;
}

} // namespace

VLSLinkLineLayer::VLSLinkLineLayer()
{
    setFillColor(QColor());
    setLineCap(Qt::RoundCap);
    setLineJoin(Qt::RoundJoin);
    setStrokeColor(QColor(Qt::black));
    setLineWidth(1);
    setOpacity(0);
}

VLSLinkLineLayer::~VLSLinkLineLayer()
{
    watchNode(false);
    endEditGroup();
}

QPointF VLSLinkLineLayer::startPoint() const
{
    const NodePtr start = startTopicNode();
    const auto center = m_host && start ? m_host->linkLineCenterOfTopicNode(start.get()) : std::nullopt;
    QPointF point = center.value_or(QPointF());
    if (start && start == endTopicNode())
        point.rx() -= 2;
    return point;
}

QPointF VLSLinkLineLayer::endPoint() const
{
    const NodePtr end = endTopicNode();
    const auto center = m_host && end ? m_host->linkLineCenterOfTopicNode(end.get()) : std::nullopt;
    QPointF point = center.value_or(QPointF());
    if (end && end == startTopicNode())
        point.rx() += 2;
    return point;
}

bool VLSLinkLineLayer::isAutomaticLine() const
{
    const NodePtr node = linkLineNode();
    return node && node->isAutomaticLinkLine().toBool();
}

bool VLSLinkLineLayer::isSelected() const
{
    const NodePtr node = linkLineNode();
    return node && node->view() && node->view()->isSelected();
}

double VLSLinkLineLayer::strokeWidthOfLine() const
{
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    return view ? view->strokeWidth() : 1.0;
}

// --- Building ----------------------------------------------------------------------------------

void VLSLinkLineLayer::updateLinkLine()
{
    if (m_isInBuildData)
        return;
    const NodePtr start = startTopicNode();
    const NodePtr end = endTopicNode();
    const bool shown = m_host && start && end && m_host->linkLineFrameForTopicNode(start.get())
                       && m_host->linkLineFrameForTopicNode(end.get());
    if (!shown) {
        VLLogDebug(QStringLiteral("Start and end visuals need to be defined."));
        return;
    }
    createLineFromData();
    updateFrame();
}

void VLSLinkLineLayer::clearLine()
{
    m_lineSegments.clear();
    m_isAutomaticControlPoint.clear();
}

void VLSLinkLineLayer::createLineFromData()
{
    const NodePtr node = linkLineNode();
    if (!node)
        return;
    clearLine();
    const QPointF start = startPoint();
    const QPointF end = endPoint();
    const QTransform t = VLFlexibleLineHelper::createTransformToDisplayCoordinates(start, end);
    m_lineSegments.append(VLPathElement::pathPointOfType(3));
    const auto &points = node->linkLineControlPoints();
    if (!isAutomaticLine() && points) {
        for (const auto &point : *points) {
            if (!point)
                continue;
            const auto &last = m_lineSegments.last();
            last->setPoint1(t.map(point->startHandlePoint()));
            last->setPoint2(t.map(point->location()));
            m_lineSegments.append(VLPathElement::pathPointOfType(3, t.map(point->endHandlePoint())));
            m_isAutomaticControlPoint.append(point->isAutomatic());
        }
    }
    m_lineSegments.last()->setPoint2(end);
    if (m_lineSegments.size() == 1) {
        m_lineSegments.first()->setPoint0(end);
        m_lineSegments.first()->setPoint1(end);
    } else {
        VLFlexibleLineHelper::recalculateFirstPoint(m_lineSegments, start);
    }
    for (int i = 0; i < m_isAutomaticControlPoint.size(); ++i) {
        if (m_isAutomaticControlPoint[i])
            VLFlexibleLineHelper::recalculateControlPoint(m_lineSegments, i, start);
    }
    VLFlexibleLineHelper::recalculateLastPoint(m_lineSegments);
    setNeedsDisplay();
}

void VLSLinkLineLayer::createRenderGeometry()
{
    m_linkLinePath = VLCGPath();
    m_startTerminatorPath = VLCGPath();
    m_endTerminatorPath = VLCGPath();
    m_hasGeometry = true;
    const NodePtr node = linkLineNode();
    const NodePtr startNode = startTopicNode();
    const NodePtr endNode = endTopicNode();
    const QPointF start = startPoint();
    const QPointF end = endPoint();

    // An automatic line is routed afresh: one vertex beside the straight
    // line, on the side away from the two topics' common ancestor.
    VLPathElementArray segments = m_lineSegments;
    if (node && m_host && isAutomaticLine() && startNode && endNode) {
        segments.clear();
        if ((startNode->isShape() || endNode->isShape()) && startNode != endNode) {
            segments.append(VLPathElement::pathPointOfType(3, end, end, end));
        } else {
            const VLDTopicNode *ancestor = linkCommonAncestor(startNode.get(), endNode.get());
            const QPointF c = m_host->linkLineCenterOfTopicNode(ancestor).value_or(QPointF());
            const QTransform storage = VLFlexibleLineHelper::createTransformToStorageCoordinates(start, end);
            auto side = [&storage](QPointF p) { return storage.map(p).y(); };
            const double cSide = side(c);
            const double theta = qRadiansToDegrees(
                std::atan2(float(std::abs(start.y() - end.y())), float(std::abs(start.x() - end.x()))));
            const QRectF r1 = m_host->linkLineFrameForTopicNode(startNode.get()).value_or(QRectF());
            const QRectF r2 = m_host->linkLineFrameForTopicNode(endNode.get()).value_or(QRectF());
            const bool orphan = !linkNodeHasParent(startNode.get()) || !linkNodeHasParent(endNode.get());
            QPointF vertex;
            if (theta > 45) {
                const double y = (start.y() + end.y()) / 2;
                const double d = std::max(75.0, std::max(r1.width(), r2.width()) / 2 + 50);
                const double left = std::min(start.x(), end.x()) - d;
                const double right = std::max(start.x(), end.x()) + d;
                double x;
                if (endNode.get() == ancestor)
                    x = end.x() > start.x() ? left : right;
                else if (startNode.get() == ancestor)
                    x = start.x() > end.x() ? left : right;
                else if (cSide > 0 || orphan)
                    x = side(QPointF(left, y)) > 0 ? right : left;
                else
                    x = side(QPointF(left, y)) > 0 ? left : right;
                vertex = QPointF(x, y);
            } else {
                const double x = (start.x() + end.x()) / 2;
                const double d = std::max(75.0, std::max(r1.height(), r2.height()) / 2 + 50);
                const double top = std::min(start.y(), end.y()) - d;
                const double bottom = std::max(start.y(), end.y()) + d;
                double y;
                if (endNode.get() == ancestor)
                    y = end.y() < start.y() ? bottom : top;
                else if (startNode.get() == ancestor)
                    y = start.y() < end.y() ? bottom : top;
                else if (cSide > 0 || orphan)
                    y = side(QPointF(x, top)) > 0 ? bottom : top;
                else
                    y = side(QPointF(x, top)) > 0 ? top : bottom;
                vertex = QPointF(x, y);
            }
            segments.append(VLPathElement::pathPointOfType(3, QPointF(), QPointF(), vertex));
            segments.append(VLPathElement::pathPointOfType(3, QPointF(), QPointF(), end));
            VLFlexibleLineHelper::recalculateLine(segments, start);
        }
        m_lineSegments = segments;
        m_isAutomaticControlPoint = QList<bool>(segments.size() - 1, true);
    }
    const QList<LinkCubic> cubics = linkCubicsOf(start, segments);
    const VLCGPath line = linkPathOfCubics(cubics);

    // Cut where the line leaves the two topics' outlines.
    const auto startOutline = m_host && startNode ? m_host->linkLineOutlineOfTopicNode(startNode.get()) : std::nullopt;
    const auto endOutline = m_host && endNode ? m_host->linkLineOutlineOfTopicNode(endNode.get()) : std::nullopt;
    int i0 = 0, i1 = 0;
    double t0 = 0, t1 = 1;
    const bool clipped = node && startOutline && endOutline && !cubics.isEmpty()
                         && linkClipPoint(cubics, *startOutline, true, &i0, &t0)
                         && linkClipPoint(cubics, *endOutline, false, &i1, &t1);
    QList<LinkCubic> sim = clipped ? linkSubLine(cubics, i0, t0, i1, t1) : QList<LinkCubic>();
    if (sim.isEmpty()) {
        // No crossing: the unclipped line from centre to centre, bare.
        m_linkLinePath = line;
        return;
    }

    // Terminators at the two clip points, turned along the line.
    const auto view = node->view();
    const double thickness = strokeWidthOfLine();
    const QPainterPath simPath = linkPathOfCubics(sim).painterPath();
    const double length = simPath.length();
    const QPointF hs = sim.first().p0;
    const QPointF he = sim.last().p3;
    double cutStart = 0, cutEnd = 0;
    QPointF startConnection, startSupport, endConnection, endSupport;
    bool hasStartTerminator = false, hasEndTerminator = false;
    if (view) {
        QPointF connection;
        QRectF bounds;
        bool fill = false;
        const VLPathElementArray startShape = VLLineTerminators::createTerminatorOfType(
            view->lineStartTerminator(), view->lineStartTerminatorScale(), thickness, &connection, &bounds, &fill);
        m_startTerminatorRequiresFill = fill;
        if (!startShape.isEmpty() && bounds.height() < length) {
            const QPointF tangent = linkTangentAtLength(simPath, bounds.height());
            const double height = bounds.adjusted(-thickness / 2, -thickness / 2, thickness / 2, thickness / 2).height();
            cutStart = connection.y() + thickness;
            startConnection = connection;
            m_startTerminatorPath = linkPlaceTerminator(startShape, thickness, hs, tangent, true, &startConnection,
                                                        &startSupport, height);
            hasStartTerminator = true;
        }
        fill = false;
        const VLPathElementArray endShape = VLLineTerminators::createTerminatorOfType(
            view->lineEndTerminator(), view->lineEndTerminatorScale(), thickness, &connection, &bounds, &fill);
        m_endTerminatorRequiresFill = fill;
        if (!endShape.isEmpty() && bounds.height() < length) {
            const QPointF tangent = linkTangentAtLength(simPath, length - bounds.height());
            const double height = bounds.adjusted(-thickness / 2, -thickness / 2, thickness / 2, thickness / 2).height();
            cutEnd = connection.y() + thickness;
            endConnection = connection;
            m_endTerminatorPath = linkPlaceTerminator(endShape, thickness, he, tangent, false, &endConnection,
                                                      &endSupport, height);
            hasEndTerminator = true;
        }
    }
    // The line stops at the terminators' connection points and leaves the
    // start terminator along its axis.
    QList<LinkCubic> line2 = linkTrimmed(sim, cutStart, cutEnd);
    if (hasStartTerminator) {
        line2.first().p0 = startConnection;
        line2.first().c1 = startSupport;
    }
    if (hasEndTerminator)
        line2.last().p3 = endConnection;
    m_linkLinePath = linkPathOfCubics(line2);
}

void VLSLinkLineLayer::updateFrame()
{
    createRenderGeometry();
    QRectF box = linkTightBounds(m_linkLinePath);
    for (const VLCGPath *terminator : {&m_startTerminatorPath, &m_endTerminatorPath}) {
        if (!terminator->isEmpty())
            box = box.united(linkTightBounds(*terminator));
    }
    const double margin = float(strokeWidthOfLine()) + 6.0f;
    const QRectF grown = box.adjusted(-margin, -margin, margin, margin);
    const QPointF origin(std::floor(grown.left()), std::floor(grown.top()));
    const QPointF far(std::ceil(grown.right()), std::ceil(grown.bottom()));
    m_nextFrame = QRectF(origin, far);
    // The paths are placed exactly: their origin is the frame's.
    m_frameOffset = -origin;
    nextPathForWriting() = linkTranslated(m_linkLinePath, m_frameOffset);
    m_nextStartTerminatorPath = linkTranslated(m_startTerminatorPath, m_frameOffset);
    m_nextEndTerminatorPath = linkTranslated(m_endTerminatorPath, m_frameOffset);
}

void VLSLinkLineLayer::immediatelyCommitChanges()
{
    setCurrentPath(nextPath());
    m_currentStartTerminatorPath = m_nextStartTerminatorPath;
    m_currentEndTerminatorPath = m_nextEndTerminatorPath;
    if (m_hasGeometry)
        setFrame(m_nextFrame);
    m_controlsWereHidden = false;
    syncEditingHandles();
    setNeedsDisplay();
}

void VLSLinkLineLayer::setCurrentPath(const VLCGPath &path)
{
    m_currentPath = path;
    setPath(path.painterPath());
    setNeedsDisplay();
}

void VLSLinkLineLayer::invalidateAutomaticColor()
{
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    const auto themed = view ? view->strokeColor() : std::nullopt;
    if (!themed || themed->isAutomatic())
        setNeedsDisplay();
}

void VLSLinkLineLayer::prepareForRemoval()
{
    // The nodes are only watched (weakly): a line fading out keeps its look.
    cancelTracking();
    removeGhostPoint();
    clearVertexControlPointVisuals();
    watchNode(false);
    m_host = nullptr;
}

// --- Morphing ----------------------------------------------------------------------------------

void VLSLinkLineLayer::setStartTerminatorStartCGPath(const VLCGPath &path)
{
    m_startStartTerminatorPath = VLPathElement::arrayByExtractingElementsFromPath(path);
}

void VLSLinkLineLayer::setStartTerminatorEndCGPath(const VLCGPath &path)
{
    m_endStartTerminatorPath = VLPathElement::arrayByExtractingElementsFromPath(path);
}

void VLSLinkLineLayer::setEndTerminatorStartCGPath(const VLCGPath &path)
{
    m_startEndTerminatorPath = VLPathElement::arrayByExtractingElementsFromPath(path);
}

void VLSLinkLineLayer::setEndTerminatorEndCGPath(const VLCGPath &path)
{
    m_endEndTerminatorPath = VLPathElement::arrayByExtractingElementsFromPath(path);
}

void VLSLinkLineLayer::setAnimationProportion(double proportion)
{
    VLCAShapeLayer::setAnimationProportion(proportion);
    if (startPath().isEmpty() || endPath().isEmpty())
        return;
    VLCGPath line;
    if (startPath().size() == endPath().size())
        applyProportion(proportion, line, startPath(), endPath());
    else
        applyProportion(proportion < 0.5 ? 0 : 1, line, startPath(), endPath());
    m_currentPath = line;
    setPath(line.painterPath());
    auto terminatorAt = [proportion](const VLPathElementArray &from, const VLPathElementArray &to) {
        VLCGPath path;
        if (!from.isEmpty() && from.size() == to.size())
            applyProportion(proportion, path, from, to);
        else if (proportion >= 1 && !to.isEmpty())
            applyProportion(1, path, to, to); // a terminator that is new shows at the end
        return path;
    };
    m_currentStartTerminatorPath = terminatorAt(m_startStartTerminatorPath, m_endStartTerminatorPath);
    m_currentEndTerminatorPath = terminatorAt(m_startEndTerminatorPath, m_endEndTerminatorPath);
    if (proportion >= 1) {
        m_controlsWereHidden = false;
        syncEditingHandles();
    }
    setNeedsDisplay();
}

// --- Drawn points (the new-link overlay) --------------------------------------------------------

void VLSLinkLineLayer::addNewPoint(QPointF point)
{
    if (!m_lineSegments.isEmpty()) {
        const QPointF last = m_lineSegments.last()->point2();
        if (QLineF(last, point).length() < 20.0f) {
            m_lineSegments.last()->setPoint2(point);
            VLFlexibleLineHelper::recalculateLineAtIndex(m_lineSegments, int(m_lineSegments.size()) - 1, startPoint());
            setNeedsDisplay();
            return;
        }
    }
    addPointToLinkLine(point);
    setNeedsDisplay();
}

void VLSLinkLineLayer::addPointToLinkLine(QPointF point)
{
    const QPointF last = m_lineSegments.isEmpty() ? startPoint() : m_lineSegments.last()->point2();
    if (point == last)
        return;
    const int index = int(m_lineSegments.size());
    if (!VLFlexibleLineHelper::addPoint(point, startPoint(), index, m_lineSegments))
        return;
    m_isAutomaticControlPoint.insert(std::min<qsizetype>(index, m_isAutomaticControlPoint.size()), true);
    rebuildData();
}

void VLSLinkLineLayer::rebuildData()
{
    const NodePtr node = linkLineNode();
    if (!node)
        return;
    m_isInBuildData = true;
    fillLinkLineData(node.get(), isAutomaticLine());
    m_isInBuildData = false;
}

void VLSLinkLineLayer::fillLinkLineData(VLDTopicNode *node, bool isAutomaticLine)
{
    if (!node)
        return;
    const QTransform storage = VLFlexibleLineHelper::createTransformToStorageCoordinates(startPoint(), endPoint());
    node->setLinkLineControlPoints(std::nullopt);
    if (isAutomaticLine)
        return;
    VLDTopicNode::ControlPoints points;
    if (m_lineSegments.isEmpty()) {
        VLLogWarn(QStringLiteral("No line segments!"));
        node->setLinkLineControlPoints(points);
        return;
    }
    for (int k = 0; k + 1 < m_lineSegments.size(); ++k) {
        auto point = std::make_shared<VLLLControlPoint>();
        const bool automatic = m_isAutomaticControlPoint.isEmpty()
                               || (k < m_isAutomaticControlPoint.size() && m_isAutomaticControlPoint[k]);
        point->setIsAutomatic(automatic);
        point->setLocation(storage.map(m_lineSegments[k]->point2()));
        if (!automatic) {
            point->setStartHandlePoint(storage.map(m_lineSegments[k]->point1()));
            point->setEndHandlePoint(storage.map(m_lineSegments[k + 1]->point0()));
        }
        points.append(point);
    }
    node->setLinkLineControlPoints(points);
}

// --- Hit tests ---------------------------------------------------------------------------------

bool VLSLinkLineLayer::hitTestWithPoint(QPointF point) const
{
    // The handles of a selected line belong to it.
    if (m_controlStick && m_controlStick->handleUnderPoint(point))
        return true;
    if (!m_vertexHandles.isEmpty() && isSelected()) {
        for (const VLSVertexControllerLayer *handle : m_vertexHandles) {
            if (handle->hitTest(point))
                return true;
        }
    }
    if (m_currentPath.isEmpty())
        return false;
    const double width = std::max(0.5, strokeWidthOfLine());
    QPainterPathStroker stroker;
    stroker.setWidth(width + 6); // a few units of slack around a thin line
    const QPainterPath line = m_currentPath.painterPath();
    if (!line.controlPointRect().adjusted(-width - 3, -width - 3, width + 3, width + 3).contains(point))
        return m_currentEndTerminatorPath.painterPath().contains(point)
               || m_currentStartTerminatorPath.painterPath().contains(point);
    return stroker.createStroke(line).contains(point) || m_currentEndTerminatorPath.painterPath().contains(point)
           || m_currentStartTerminatorPath.painterPath().contains(point);
}

bool VLSLinkLineLayer::hitTestWithRect(const QRectF &rect) const
{
    if (m_currentPath.isEmpty())
        return false;
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(0.5, strokeWidthOfLine()));
    return stroker.createStroke(m_currentPath.painterPath()).intersects(rect);
}

// --- Drawing -----------------------------------------------------------------------------------

QColor VLSLinkLineLayer::getStrokeColor() const
{
    const NodePtr node = linkLineNode();
    if (!node)
        return QColor(0, 0, 255);
    const auto view = node->view();
    const auto themed = view ? view->strokeColor() : std::nullopt;
    if (!themed || themed->isAutomatic())
        return m_host ? m_host->linkLineAutomaticColor() : QColor(Qt::black);
    const auto map = node->derivedMap();
    const auto colorSet = map ? map->derivedColorSet() : nullptr;
    const QColor color = themed->colorWithColorSet(colorSet.get());
    return color.isValid() ? color : QColor(Qt::black);
}

void VLSLinkLineLayer::drawInContext(QPainter *painter)
{
    if (m_currentPath.isEmpty())
        return;
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    const QColor color = getStrokeColor();
    const double width = view ? std::max(0.5, view->strokeWidth()) : 1.0;
    static const Qt::PenCapStyle caps[] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
    static const Qt::PenJoinStyle joins[] = {Qt::MiterJoin, Qt::RoundJoin, Qt::BevelJoin};
    const Qt::PenCapStyle cap = view ? caps[std::clamp(view->lineCap(), 0, 2)] : Qt::RoundCap;
    const Qt::PenJoinStyle join = view ? joins[std::clamp(view->lineJoin(), 0, 2)] : Qt::RoundJoin;
    QVector<qreal> dashes;
    if (view) {
        for (double each : VLBezierPath::dashPatternForLetter(char(view->lineDash())))
            dashes.append(each);
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The line is no more opaque than the fainter of its two topics.
    double alpha = 1;
    for (const NodePtr &end : {startTopicNode(), endTopicNode()}) {
        if (end && end->view())
            alpha = std::min(alpha, end->view()->topicOpacity());
    }
    if (alpha < 1)
        painter->setOpacity(painter->opacity() * std::max(alpha, 0.0));
    const QPainterPath line = m_currentPath.painterPath();
    const QPainterPath startTerminator = m_currentStartTerminatorPath.painterPath();
    const QPainterPath endTerminator = m_currentEndTerminatorPath.painterPath();

    // A halo around a selected or highlighted line.
    const bool highlighted = node && node->highlighted();
    if ((isSelected() || highlighted) && view && view->drawsStroke()) {
        const QColor halo = highlighted ? QColor(Qt::green)
                            : (m_host && m_host->linkLinePresentationRunning()) ? QColor(Qt::red)
                                                                                 : QColor(56, 117, 215);
        for (double blur : {6.0, 4.0}) {
            QColor soft = halo;
            soft.setAlphaF(0.35);
            QPen pen(soft, width + blur, Qt::SolidLine, Qt::RoundCap, join);
            painter->strokePath(line, pen);
            pen.setCapStyle(cap);
            if (!startTerminator.isEmpty())
                painter->strokePath(startTerminator, pen);
            if (!endTerminator.isEmpty())
                painter->strokePath(endTerminator, pen);
        }
    }

    QPen pen(color, width, Qt::SolidLine, cap, join);
    if (!dashes.isEmpty())
        pen.setDashPattern(dashes);
    painter->strokePath(line, pen);
    pen.setStyle(Qt::SolidLine);
    const std::pair<const QPainterPath *, bool> terminators[] = {{&startTerminator, m_startTerminatorRequiresFill},
                                                                 {&endTerminator, m_endTerminatorRequiresFill}};
    for (const auto &[terminator, fill] : terminators) {
        if (terminator->isEmpty())
            continue;
        if (fill)
            painter->fillPath(*terminator, color);
        painter->strokePath(*terminator, pen);
    }
    painter->restore();
}
