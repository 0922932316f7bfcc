/*
 * Draws a cloud as chains of curved bumps whose depths come from a seeded random generator. For a
 * topic, the content rectangle is grown to an extent, four point lists run clockwise around it,
 * and one generator passes through all four, so the order of the quarters and the number of draws
 * decide the look. A list is measured, sampled at even spacing and turned into pairs of cubic
 * curves. For drawable content, layout connections and anchors use the extent instead of the
 * curves, so they do not depend on the seed.
 */
#include "shapes/VLMTopicShapeCloud.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLMersenneTwister.h"
#include "foundation/VLPolygon.h"
#include "platform/VLLogger.h"
#include "shapes/VLMCloudElement.h"
#include "styles/VLDShapeStyle.h"

#include <QPainterPath>

#include <cmath>

VL_LOGGER(VLMTopicShapeCloud)

namespace {

const QString kCloudStartPosition = QStringLiteral("StartPosition");
const QString kCloudEndPosition = QStringLiteral("EndPosition");

// The unit vector from a to b in single precision; zero for equal points.
QPointF cloudUnitVector(QPointF a, QPointF b)
{
    const float dx = float(b.x() - a.x());
    const float dy = float(b.y() - a.y());
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0))
        return QPointF();
    return QPointF(double(dx / length), double(dy / length));
}

// A point pushed off the line along the normal (−u.y, u.x) by a random amount.
QPointF cloudOuterPoint(QPointF inner, QPointF unit, VLMersenneTwister &generator, double spread)
{
    const std::int64_t r = generator.genrand_vlint();
    // For a remainder of 0 to 49 the factor runs from 0.5 down to 0.5 - 49 * spread, which is
    // -11.75 at a spread of 0.25. On a clockwise outline the normal points inward, so negative
    // factors bulge outward.
    const double f = 0.5 - spread * double(r % 50);
    return inner + f * QPointF(-unit.y(), unit.x());
}

// The path must already stand at a's inner point. The two curves meet halfway between the outer
// points with the same direction, so the crest is smooth, while neighbouring bumps reverse
// direction at their shared inner point and form a sharp dip.
void addCloudBumpCurves(QPainterPath &path, const VLMCloudElement &a, const VLMCloudElement &b)
{
    const QPointF ao = a.outer();
    const QPointF bo = b.outer();
    const QPointF middle = (ao + bo) / 2;
    path.cubicTo((a.inner() + ao) / 2, ao + 0.25 * (bo - ao), middle);
    path.cubicTo(ao + 0.75 * (bo - ao), (b.inner() + bo) / 2, b.inner());
}

} // namespace

std::int64_t VLMTopicShapeCloud::cloudSeed() const
{
    return VLDShapeStyle::topicCloudSeedForIndex(shapeStyleValue(QStringLiteral("cloudSeedIndex")).toLongLong());
}

QRectF VLMTopicShapeCloud::cloudExtentOfRect(const QRectF &rect)
{
    // A 100 by 50 rectangle at the origin grows to 140 by 70, starting at (-20, -10).
    const double dx = double(0.2f) * rect.width();
    const double dy = double(0.2f) * rect.height();
    return rect.adjusted(-dx, -dy, dx, dy);
}

void VLMTopicShapeCloud::addCloudAroundRect(const QRectF &rect, QPainterPath &path) const
{
    addCloudAroundRect(rect, path, cloudSeed());
}

void VLMTopicShapeCloud::addCloudAroundRect(const QRectF &r, QPainterPath &path, std::int64_t seed)
{
    VLMersenneTwister generator{std::uint32_t(seed)};
    // This discarded draw is part of the sequence: without it each bump would take the draw now
    // used by the one before it, and the same seed would give another cloud.
    generator.genrand_vlint();
    const QRectF e = cloudExtentOfRect(r);
    const double across = double(0.3f) * e.width();
    const double down = double(0.15f) * e.height();
    const auto quarter = [](std::initializer_list<QPointF> points) {
        VLPathElementArray elements;
        for (const QPointF &point : points)
            elements.append(VLPathElement::pathPointOfType(1, point));
        return elements;
    };
    const QPointF top(e.center().x(), e.top());
    const QPointF right(e.right(), e.center().y());
    const QPointF bottom(e.center().x(), e.bottom());
    const QPointF left(e.left(), e.center().y());
    // For content of 100 by 50 at the origin, across is 42 and down is 10.5, so the first quarter
    // visits (50, -10), (78, -10), (100, 0), (120, 0.5) and (120, 25). Each quarter starts where
    // the one before it ends.
    const VLPathElementArray quarters[4] = {
        quarter({top, QPointF(e.right() - across, e.top()), r.topRight(), QPointF(e.right(), e.top() + down), right}),
        quarter({right, QPointF(e.right(), e.bottom() - down), r.bottomRight(), QPointF(e.right() - across, e.bottom()),
                 bottom}),
        quarter({bottom, QPointF(e.left() + across, e.bottom()), r.bottomLeft(), QPointF(e.left(), e.bottom() - down),
                 left}),
        quarter({left, QPointF(e.left(), e.top() + down), r.topLeft(), QPointF(e.left() + across, e.top()), top}),
    };
    path.moveTo(top);
    for (const VLPathElementArray &elements : quarters)
        addCloudBumpsFromElements(elements, path, generator, BumpMode::TopicQuarter);
    path.closeSubpath();
}

void VLMTopicShapeCloud::addCloudBumpsFromElements(const VLPathElementArray &elements, QPainterPath &path,
                                                   VLMersenneTwister &generator, BumpMode mode)
{
    const qsizetype count = elements.size();
    const bool loop = mode == BumpMode::BoundaryLoop;
    if (count < 2)
        return;
    const qsizetype last = count - 1;
    const auto pointAt = [&elements](qsizetype i) { return elements.at(i)->point0(); };
    const auto nextOf = [&](qsizetype i) { return i == last ? pointAt(0) : pointAt(i + 1); };

    // Positions along the polyline, measured as closed.
    double total = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF a = pointAt(i);
        const QPointF b = nextOf(i);
        const float dx = float(b.x() - a.x());
        const float dy = float(b.y() - a.y());
        const float length = std::sqrt(dx * dx + dy * dy);
        const float start = float(total);
        total += double(length);
        elements.at(i)->setStatusInfo(QVariantMap{{kCloudStartPosition, start}, {kCloudEndPosition, float(total)}});
    }
    // The quarter of that 100 by 50 content measures 96.7 plus a closing chord of 78.3, about
    // 174.9 in all; 174.9 / 47.5 gives 3 pairs, so 6 bumps 29.2 apart. The quarter's quotient
    // levels off near 10, so long quarters get wider bumps rather than ever more of them.
    const float quotient = loop ? float(total / 90.0) : float(total / (double(0.1f) * total + 30.0));
    const double pairs = std::floor(double(quotient));
    if (!(pairs >= 1)) {
        // Too short for one bump: drawn straight.
        VLLogWarn(QStringLiteral("A cloud line of length %1 is too short for bumps and is drawn straight").arg(total));
        if (loop)
            path.moveTo(pointAt(0));
        for (qsizetype i = 1; i < count; ++i)
            path.lineTo(pointAt(i));
        if (loop)
            path.closeSubpath();
        return;
    }
    const qsizetype wanted = qsizetype(2 * pairs);
    const double spacing = total / (2 * pairs);
    const double spread = loop ? 0.45 : 0.25;

    std::vector<VLMCloudElement> bumps;
    bumps.reserve(size_t(wanted));
    VLMCloudElement first;
    first.setInner(pointAt(0));
    first.setOuter(cloudOuterPoint(pointAt(0), cloudUnitVector(pointAt(0), pointAt(1)), generator, spread));
    bumps.push_back(first);
    // Positions only grow, so the search resumes at the previous bump's element and does not
    // rewind.
    qsizetype index = 0;
    for (qsizetype k = 1; qsizetype(bumps.size()) < wanted; ++k) {
        const double position = double(k) * spacing;
        bool found = false;
        bool stop = false;
        while (!found && !stop) {
            // A loop may place bumps on its closing edge, the last element; an open quarter stops
            // before it. In the 174.9 example, positions 29.2, 58.3 and 87.5 fit, but 116.6 passes
            // the open end at 96.7, which leaves 4 bumps.
            if (index > last || (!loop && index == last)) {
                stop = true;
                break;
            }
            const QVariantMap info = elements.at(index)->statusInfo().toMap();
            if (!info.contains(kCloudStartPosition) || !info.contains(kCloudEndPosition)) {
                VLLogError(QStringLiteral("ERROR: No position information defined for element!"));
                ++index;
                continue;
            }
            if (double(info.value(kCloudEndPosition).toFloat()) >= position)
                found = true;
            else
                ++index;
        }
        if (stop) {
            // Placement runs out on the closing chord of an open quarter: the
            // last bump ends on the quarter's end point.
            if (!loop)
                bumps.back().setInner(pointAt(last));
            break;
        }
        const QVariantMap info = elements.at(index)->statusInfo().toMap();
        const double start = info.value(kCloudStartPosition).toFloat();
        const double end = info.value(kCloudEndPosition).toFloat();
        const QPointF e = pointAt(index);
        const QPointF g = nextOf(index);
        // Position 29.2 falls on the edge from 28 to 52.2, so t is about 0.05. An edge without
        // length gives 0 instead of a division by zero.
        const double t = end > start ? (position - start) / (end - start) : 0.0;
        VLMCloudElement bump;
        bump.setInner(e + (g - e) * t);
        bump.setOuter(cloudOuterPoint(bump.inner(), cloudUnitVector(e, g), generator, spread));
        bumps.push_back(bump);
    }

    if (bumps.size() < 2)
        return;
    if (loop) {
        path.moveTo(bumps.front().inner());
        for (size_t i = 0; i < bumps.size(); ++i)
            addCloudBumpCurves(path, bumps[i], bumps[(i + 1) % bumps.size()]);
        path.closeSubpath();
        return;
    }
    for (size_t i = 0; i + 1 < bumps.size(); ++i)
        addCloudBumpCurves(path, bumps[i], bumps[i + 1]);
}

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeCloud::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    QPainterPath path;
    addCloudAroundRect(r, path);
    setTopicBezierPath(path);
    const QRectF bounds = path.boundingRect();
    setShapeRect(bounds);
    const auto flattened = VLPolygon::polygonWithFlattenedBezierPath(VLFlattenedBezierPath(path, 5, 5));
    // The returned polygon is the convex hull, so the dips between bumps count as inside. Without
    // a usable hull the bounds take its place.
    auto hull = VLGeometry::convexHullOfPoints(flattened.get());
    if (!hull || hull->numberOfPoints() < 3)
        hull = VLPolygon::polygonWithRect(bounds);
    return {hull};
}

QPointF VLMTopicShapeCloud::connectionPointForLayoutAtLocation(int connectionId)
{
    if (!isDrawableRect(mainContentRect()))
        return rectMidpointForConnection(shapeRect(), connectionId);
    // The extent follows from the content rectangle alone, whereas shapeRect also varies with the
    // random bump depths.
    return rectMidpointForConnection(cloudExtentOfRect(mainContentRect()), connectionId);
}

QPointF VLMTopicShapeCloud::anchorPointVector()
{
    if (!isDrawableRect(mainContentRect()))
        return QPointF();
    const int anchor = anchorPointIndex(anchorPoint());
    const QSizeF e = cloudExtentOfRect(mainContentRect()).size();
    // Factors for left, top, right, bottom and centre, measured from the extent's top left corner:
    // index 2 of a 140 by 70 extent gives (140, 35).
    static const QPointF units[5] = {QPointF(0, 0.5), QPointF(0.5, 0), QPointF(1, 0.5), QPointF(0.5, 1),
                                     QPointF(0.5, 0.5)};
    if (anchor < 0)
        return QPointF();
    return QPointF(e.width() * units[anchor].x(), e.height() * units[anchor].y());
}
