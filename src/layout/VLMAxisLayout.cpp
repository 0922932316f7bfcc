#include "layout/VLMAxisLayout.h"

#include "foundation/VLGeometry.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutData.h"
#include "platform/VLLogger.h"

#include <algorithm>
#include <cmath>
#include <vector>

VL_LOGGER(VLMAxisLayout)

namespace {

constexpr double kAxisLayoutPi = 3.14159265358979323846;

// QRectF::intersects is false for rectangles of zero width or height; a line
// polygon still collides.
bool axisLayoutBoundsMeet(const QRectF &a, const QRectF &b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// Polygons sorted along one axis by the low end of their bounds, so that
// the ones whose bounds may meet a rectangle are found by a binary search
// instead of a scan: an outline of a big subtree has thousands of polygons.
// Polygons much longer than the usual one along that axis are kept apart and
// always tested.
class AxisLayoutSweepIndex
{
public:
    // With `places`, each polygon stands at its points moved by its place;
    // with `bounds`, those are its bounds there, as placedBounds makes them.
    AxisLayoutSweepIndex(const VLMNodeProtocol::PolygonList &polygons, bool alongY,
                         const QList<QPointF> *places = nullptr, const std::vector<QRectF> *bounds = nullptr)
        : m_alongY(alongY), m_entries(borrowedEntries()), m_long(borrowedEntries())
    {
        m_entries.reserve(static_cast<size_t>(polygons.size()));
        thread_local std::vector<double> spans;
        spans.clear();
        spans.reserve(static_cast<size_t>(polygons.size()));
        for (qsizetype i = 0; i < polygons.size(); ++i) {
            const auto &polygon = polygons[i];
            if (!polygon || polygon->numberOfPoints() == 0)
                continue;
            const QPointF place = places ? places->at(i) : QPointF();
            const QRectF b = bounds ? (*bounds)[static_cast<size_t>(i)] : placedBounds(polygon.get(), place);
            Entry entry{low(b), high(b), b, polygon.get(), place, i};
            spans.push_back(entry.high - entry.low);
            m_entries.push_back(entry);
        }
        if (!spans.empty()) {
            auto middle = spans.begin() + static_cast<std::ptrdiff_t>(spans.size() / 2);
            std::nth_element(spans.begin(), middle, spans.end());
            const double limit = std::max(*middle * 8, 1.0);
            // The long ones go apart, both parts keeping their order.
            size_t kept = 0;
            for (size_t k = 0; k < m_entries.size(); ++k) {
                const Entry &e = m_entries[k];
                if (e.high - e.low <= limit) {
                    if (kept != k)
                        m_entries[kept] = e;
                    ++kept;
                } else {
                    m_long.push_back(e);
                }
            }
            m_entries.resize(kept);
        }
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) { return a.low < b.low; });
        for (const Entry &e : m_entries)
            m_maxSpan = std::max(m_maxSpan, e.high - e.low);
    }

    ~AxisLayoutSweepIndex()
    {
        returnEntries(std::move(m_long));
        returnEntries(std::move(m_entries));
    }
    AxisLayoutSweepIndex(const AxisLayoutSweepIndex &) = delete;
    AxisLayoutSweepIndex &operator=(const AxisLayoutSweepIndex &) = delete;

    bool isEmpty() const { return m_entries.empty() && m_long.empty(); }

    // The bounds a translated copy would have: made from the points, then
    // moved (the polygon's own at no offset).
    static QRectF placedBounds(const VLPolygon *polygon, QPointF place)
    {
        return place.x() == 0 && place.y() == 0 ? polygon->bounds()
                                                : VLGeometry::rectForPoints(polygon).translated(place.x(), place.y());
    }

    // Calls `visit` with every polygon whose bounds meet `rect` (with its
    // place, its index in the list given and its bounds at its place), until
    // it answers true; answers whether one did.
    template <class Visit>
    bool visitMeeting(const QRectF &rect, Visit &&visit) const
    {
        const double lo = low(rect);
        const double hi = high(rect);
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), lo - m_maxSpan,
                                   [](const Entry &e, double value) { return e.low < value; });
        for (; it != m_entries.end() && it->low < hi; ++it) {
            if (it->high > lo && axisLayoutBoundsMeet(rect, it->bounds)
                && visit(it->polygon, it->place, it->index, it->bounds))
                return true;
        }
        for (const Entry &e : m_long) {
            if (axisLayoutBoundsMeet(rect, e.bounds) && visit(e.polygon, e.place, e.index, e.bounds))
                return true;
        }
        return false;
    }

private:
    struct Entry
    {
        double low;
        double high;
        QRectF bounds;
        VLPolygon *polygon;
        QPointF place;
        qsizetype index;
    };
    // The entry lists of indexes gone before, kept per thread: a pass makes
    // an index for every topic it pushes.
    struct EntryPool
    {
        std::vector<std::vector<Entry>> lists;
    };
    static EntryPool &entryPool()
    {
        thread_local EntryPool pool;
        return pool;
    }
    static std::vector<Entry> borrowedEntries()
    {
        EntryPool &pool = entryPool();
        if (pool.lists.empty())
            return {};
        std::vector<Entry> entries = std::move(pool.lists.back());
        pool.lists.pop_back();
        entries.clear();
        return entries;
    }
    static void returnEntries(std::vector<Entry> &&entries)
    {
        EntryPool &pool = entryPool();
        if (pool.lists.size() < 8 && entries.capacity() > 0)
            pool.lists.push_back(std::move(entries));
    }

    double low(const QRectF &r) const { return m_alongY ? r.top() : r.left(); }
    double high(const QRectF &r) const { return m_alongY ? r.bottom() : r.right(); }

    bool m_alongY;
    std::vector<Entry> m_entries;
    std::vector<Entry> m_long;
    double m_maxSpan = 0;
};

} // namespace

VLMAxisLayout::VLMAxisLayout(const VLMLayoutCancelFlag *cancel) : m_cancel(cancel) {}
VLMAxisLayout::~VLMAxisLayout() = default;
VLMAxisLayout::VLMAxisLayout(VLMAxisLayout &&) noexcept = default;
VLMAxisLayout &VLMAxisLayout::operator=(VLMAxisLayout &&) noexcept = default;

void VLMAxisLayout::setOrientationAngle(double angle)
{
    if (angle == m_orientationAngle && !(angle == 0 && m_rotatedX != QPointF(1, 0)))
        return;
    m_orientationAngle = angle;
    const double theta = angle * kAxisLayoutPi / 180.0;
    const double c = vlmRoundToPlaces(std::cos(theta), 9);
    const double s = vlmRoundToPlaces(std::sin(theta), 9);
    m_rotatedX = QPointF(c, -s);
    m_rotatedY = QPointF(s, c);
}

QPointF VLMAxisLayout::normalizedLocation(QPointF p) const
{
    return {p.x() * m_rotatedX.x() + p.y() * m_rotatedX.y(), p.x() * m_rotatedY.x() + p.y() * m_rotatedY.y()};
}

QPointF VLMAxisLayout::normalizedLocationForNode(const VLMNodeProtocol *node) const
{
    return normalizedLocation(node->location());
}

QPointF VLMAxisLayout::deNormalizedLocationForPoint(QPointF point) const
{
    return m_rotatedX * point.x() + m_rotatedY * point.y();
}

double VLMAxisLayout::getHeightForNodes(const NodeList &nodes) const
{
    if (nodes.isEmpty())
        return 0;
    return normalizedY(nodes.last()) - normalizedY(nodes.first());
}

namespace {

// A polygon of one thread for the points of a part of a content, moved
// where its copy would stand, so that what reads only points can read them
// without the copy being made.
VLPolygon *axisLayoutMovedPoints(const VLMSubtreeOutline::Part &part)
{
    thread_local std::shared_ptr<VLPolygon> scratch = VLPolygon::polygon();
    thread_local std::vector<QPointF> points;
    part.movedPoints(points);
    scratch->setPoints(points);
    return scratch.get();
}

// The polygons of moving outlines that no one kept once their group was
// arranged, kept per thread to be made again for the next groups: a pass
// inflates the outline of every topic it places, and most of them are held
// by their arrangement alone.
std::vector<std::shared_ptr<VLPolygon>> &axisLayoutSparePolygons()
{
    thread_local std::vector<std::shared_ptr<VLPolygon>> spares;
    return spares;
}

constexpr size_t kAxisLayoutSparePolygonLimit = 8192;

// What VLGeometry::inflatePolygon makes of `source`, made in a spare polygon
// when there is one; null where it answers null.
std::shared_ptr<VLPolygon> axisLayoutInflatedOnce(const VLPolygon *source, double amount)
{
    thread_local std::vector<QPointF> points;
    if (!VLGeometry::inflatePolygonPoints(source, amount, false, points))
        return nullptr;
    auto &spares = axisLayoutSparePolygons();
    if (spares.empty())
        return VLPolygon::polygonWithPoints(points);
    std::shared_ptr<VLPolygon> polygon = std::move(spares.back());
    spares.pop_back();
    polygon->becomeNewPolygonWithPoints(points);
    return polygon;
}

// polygonInflatedBy, with its cache only for a polygon someone else holds
// too (`shared`): the one-off copies are made in spare polygons.
std::shared_ptr<VLPolygon> axisLayoutInflated(const std::shared_ptr<VLPolygon> &polygon, double amount, bool shared)
{
    if (shared || amount == 0)
        return polygon->polygonInflatedBy(amount, shared);
    if (auto kept = polygon->cachedPolygonInflatedBy(amount))
        return kept;
    auto inflated = axisLayoutInflatedOnce(polygon.get(), amount);
    return inflated ? inflated : polygon;
}

// Gives the polygons of `outlines` that only the list holds to the spares.
void axisLayoutGiveBackOutlines(QList<VLMAxisLayout::PolygonList> &outlines)
{
    auto &spares = axisLayoutSparePolygons();
    for (VLMAxisLayout::PolygonList &outline : outlines) {
        for (auto &polygon : outline) {
            if (spares.size() >= kAxisLayoutSparePolygonLimit)
                return;
            if (polygon && polygon.use_count() == 1)
                spares.push_back(std::move(polygon));
        }
    }
}

// What an arrangement works in (edge caches, lists of placed outlines), lent
// by the ones of this thread and given back with its storage when the
// arrangement ends, emptied by `Empty` where given: a pass arranges every
// group.
template <typename T, void (*Empty)(T &) = nullptr>
class AxisLayoutLent
{
public:
    AxisLayoutLent()
    {
        auto &lenders = pool();
        if (!lenders.empty()) {
            m_value = std::move(lenders.back());
            lenders.pop_back();
        }
    }
    ~AxisLayoutLent()
    {
        if constexpr (Empty != nullptr)
            Empty(m_value);
        auto &lenders = pool();
        if (lenders.size() < 8)
            lenders.push_back(std::move(m_value));
    }
    AxisLayoutLent(const AxisLayoutLent &) = delete;
    AxisLayoutLent &operator=(const AxisLayoutLent &) = delete;

    T &get() { return m_value; }

private:
    static std::vector<T> &pool()
    {
        thread_local std::vector<T> values;
        return values;
    }

    T m_value;
};

// The lists of an arrangement's placed outlines (polygons, places, owners
// and bounds).
struct AxisLayoutPlacedLists
{
    VLMAxisLayout::Content placed;
    QList<VLMNodeProtocol *> owners;
    std::vector<QRectF> bounds;
};

// Emptied as they are given back, so that the polygons are held by their
// outlines alone again when those are given back.
void axisLayoutEmptyPlacedLists(AxisLayoutPlacedLists &lists)
{
    lists.placed.polygons.clear();
    lists.placed.places.clear();
    lists.placed.moveDirections.clear();
    lists.owners.clear();
    lists.bounds.clear();
}

using AxisLayoutLentEdgeCache = AxisLayoutLent<VLMPolygonEdgeCache>;
using AxisLayoutLentPlacedLists = AxisLayoutLent<AxisLayoutPlacedLists, axisLayoutEmptyPlacedLists>;

// Gives the outlines back when the arrangement that made them ends.
class AxisLayoutOutlinesGivenBack
{
public:
    explicit AxisLayoutOutlinesGivenBack(QList<VLMAxisLayout::PolygonList> &outlines) : m_outlines(outlines) {}
    ~AxisLayoutOutlinesGivenBack() { axisLayoutGiveBackOutlines(m_outlines); }
    AxisLayoutOutlinesGivenBack(const AxisLayoutOutlinesGivenBack &) = delete;
    AxisLayoutOutlinesGivenBack &operator=(const AxisLayoutOutlinesGivenBack &) = delete;

private:
    QList<VLMAxisLayout::PolygonList> &m_outlines;
};

// A node's content checked for layout: a record gives its polygons made and
// the parts it has not made yet (null when it has none); any other node only
// its polygons.
void axisLayoutValidContentOf(VLMNodeProtocol *node, const VLMNodeProtocol::PolygonList *&content,
                              const VLMSubtreeOutline::PartList *&parts)
{
    parts = nullptr;
    if (VLMLayoutData *record = node->layoutRecord())
        record->contentWithPartsWithLayoutValidityTest(true, content, parts);
    else
        content = &node->contentPolygonsWithLayoutValidityTest(true);
}

} // namespace

VLMAxisLayout::PolygonList VLMAxisLayout::movingOutline(VLMNodeProtocol *node)
{
    PolygonList result;
    const double amount = m_repelDistance * 0.5;
    const PolygonList *content = nullptr;
    const VLMSubtreeOutline::PartList *parts = nullptr;
    axisLayoutValidContentOf(node, content, parts);
    result.reserve(content->size() + (parts ? parts->size() : 0));
    for (const auto &polygon : *content) {
        // A polygon held by the node's content alone was made for this pass
        // (a subtree's outline) and goes with it: its inflated copy is not
        // kept.  The topic's own outline lives on and keeps it.
        if (polygon)
            result.append(axisLayoutInflated(polygon, amount, polygon.use_count() > 1));
    }
    if (!parts)
        return result;
    for (const VLMSubtreeOutline::Part &part : *parts) {
        if (!part.isMoved()) {
            result.append(axisLayoutInflated(part.polygon, amount, part.polygon.use_count() > 1));
            continue;
        }
        // The moved copy, held by the content alone, would keep nothing.
        std::shared_ptr<VLPolygon> inflated;
        if (amount != 0)
            inflated = axisLayoutInflatedOnce(axisLayoutMovedPoints(part), amount);
        result.append(inflated ? std::move(inflated) : part.made());
    }
    return result;
}

QList<VLMAxisLayout::PolygonList> VLMAxisLayout::movingOutlines(const NodeList &nodes)
{
    QList<PolygonList> outlines;
    outlines.reserve(nodes.size());
    for (VLMNodeProtocol *node : nodes)
        outlines.append(movingOutline(node));
    return outlines;
}

// --- Baseline ------------------------------------------------------------------------------------

double VLMAxisLayout::baselineOffsetForNode(VLMNodeProtocol *node)
{
    double lo = 0;
    double hi = 0;
    const auto take = [&](const VLPolygon *polygon) {
        double mn = 0, mx = 0;
        VLGeometry::projectPolygon(polygon, m_rotatedX, &mn, &mx);
        if (std::isnan(mn) || std::isnan(mx))
            return;
        lo = std::min(lo, mn);
        hi = std::max(hi, mx);
    };
    const PolygonList *content = nullptr;
    const VLMSubtreeOutline::PartList *parts = nullptr;
    axisLayoutValidContentOf(node, content, parts);
    for (const auto &polygon : *content) {
        if (cancelled())
            return 0;
        if (!polygon || polygon->ignoredForBaselineOffset() || polygon->numberOfPoints() == 0)
            continue;
        take(polygon.get());
    }
    if (parts) {
        for (const VLMSubtreeOutline::Part &part : *parts) {
            if (cancelled())
                return 0;
            // A moved copy bears no baseline mark.
            if (part.isMoved())
                take(axisLayoutMovedPoints(part));
            else if (!part.polygon->ignoredForBaselineOffset())
                take(part.polygon.get());
        }
    }
    const double v = m_growsLeftToRight ? lo : hi;
    if ((m_growsLeftToRight && v < 0) || (!m_growsLeftToRight && v > 0))
        return -v;
    return 0;
}

double VLMAxisLayout::baselineOffsetYCorrectionWithBaselineCorrection(double b) const
{
    const double a = m_orientationAngle;
    if (a == 0 || a == 180 || a == 90 || a == 270)
        return 0;
    const double phi = (m_isHorizontal ? a - 90 : a) * kAxisLayoutPi / 180.0;
    const double u = vlmRoundToPlaces(m_isHorizontal ? m_rotatedX.x() * b : m_rotatedX.y() * b, 9);
    return u / static_cast<double>(std::cos(static_cast<float>(phi)));
}

double VLMAxisLayout::logicalYLocationForNode(VLMNodeProtocol *node) const
{
    double y = normalizedY(node);
    if (!node->hasBeenMoved() && node->baselineOffset() != 0)
        y += baselineOffsetYCorrectionWithBaselineCorrection(node->baselineOffset());
    return y;
}

void VLMAxisLayout::setXLocationForNodes(const NodeList &nodes)
{
    for (VLMNodeProtocol *node : nodes) {
        if (cancelled())
            return;
        double x = m_growsLeftToRight ? node->xOffset() : -node->xOffset();
        const double y = normalizedY(node);
        const double b = node->applyBaselineOffset() ? baselineOffsetForNode(node) : 0;
        node->setBaselineOffset(b);
        if (!node->hasBeenMoved()) {
            x += b;
            if (m_curveAlgorithm) {
                const double curve = m_curveAlgorithm->getXOffsetForNode(node);
                x += m_growsLeftToRight ? curve : -curve;
            }
        }
        node->setLocation(deNormalizedLocationForPoint({x, y}));
    }
}

// --- Starting places -----------------------------------------------------------------------------

double VLMAxisLayout::minimumYLocationForWeakLayout(VLMNodeProtocol *reference, VLMNodeProtocol *moving,
                                                    bool movingDown)
{
    if (movingDown)
        return std::max(normalizedY(reference)
                            + baselineOffsetYCorrectionWithBaselineCorrection(reference->baselineOffset()),
                        normalizedY(moving));
    return std::min(normalizedY(moving),
                    normalizedY(reference) - baselineOffsetYCorrectionWithBaselineCorrection(moving->baselineOffset()));
}

QPointF VLMAxisLayout::initialLocationForFirstNode(VLMNodeProtocol *node, double startY)
{
    double y = startY;
    if (!node->hasBeenMoved() && node->baselineOffset() != 0)
        y -= baselineOffsetYCorrectionWithBaselineCorrection(node->baselineOffset());
    return deNormalizedLocationForPoint({normalizedX(node), y});
}

QPointF VLMAxisLayout::initialLocationForNode(VLMNodeProtocol *node, VLMNodeProtocol *previous, bool movingDown,
                                              bool weakLayout)
{
    if (!previous)
        return node->location();
    double y;
    if (weakLayout) {
        y = minimumYLocationForWeakLayout(previous, node, movingDown);
    } else {
        y = normalizedY(previous);
        if (!previous->hasBeenMoved() && previous->baselineOffset() != 0)
            y += baselineOffsetYCorrectionWithBaselineCorrection(previous->baselineOffset());
        if (!node->hasBeenMoved() && node->baselineOffset() != 0)
            y -= baselineOffsetYCorrectionWithBaselineCorrection(node->baselineOffset());
        y += node->yOffset();
    }
    if (node->yOffset() == 0 && !node->hasBeenMoved() && !previous->hasBeenMoved()) {
        const double py = normalizedY(previous);
        const double d = movingDown ? y - py : py - y;
        if (m_minimumYDistanceBetweenNodes > d)
            y += movingDown ? m_minimumYDistanceBetweenNodes - d : -(m_minimumYDistanceBetweenNodes - d);
    }
    if (y == normalizedY(node))
        return node->location();
    return deNormalizedLocationForPoint({normalizedX(node), y});
}

// --- Pushing ------------------------------------------------------------------------------------

VLMAxisLayout::DirectionList VLMAxisLayout::staticContentMoveDirections() const
{
    if (!m_isHorizontal)
        return {VLMMoveDirection({1, 0}, m_growsLeftToRight)};
    if (m_growsLeftToRight) {
        if (m_orientationAngle > 90)
            return {VLMMoveDirection({0, 1}, false)};
        return {VLMMoveDirection({1, 0}, true)};
    }
    if (m_orientationAngle < 90)
        return {VLMMoveDirection({0, 1}, true)};
    return {VLMMoveDirection({1, 0}, true)};
}

namespace {

// Whether any moving polygon, placed at `offset`, overlaps a polygon of the
// index.
bool axisLayoutAnyOverlap(const AxisLayoutSweepIndex &index, const VLMAxisLayout::PolygonList &moving, QPointF offset,
                          const VLMLayoutCancelFlag *cancel)
{
    for (const auto &w : moving) {
        if (vlmIsLayoutCancelled(cancel))
            return false;
        if (!w || w->numberOfPoints() == 0)
            continue;
        const bool overlap =
            index.visitMeeting(w->bounds().translated(offset), [&](VLPolygon *s, QPointF, qsizetype, const QRectF &) {
                return VLMDistanceCalcuationHelper::doPolygonsOverlap(w.get(), offset, s);
            });
        if (overlap)
            return true;
    }
    return false;
}

// Sweep indexes and edge caches of one content, made once for all the
// pushes against it.
struct AxisLayoutIndexedContent
{
    const VLMAxisLayout::Content &content;
    const AxisLayoutSweepIndex &index;
    VLMPolygonEdgeCache &edges;
};

// What a push found: the polygons that pushed, in order, and for each the
// index of a reference polygon among them (-1 for a static one).
struct AxisLayoutPushTrail
{
    QList<VLPolygon *> *history = nullptr;
    QList<qsizetype> *referenceHistory = nullptr;
    qsizetype lastReferenceIndex = -1;
};

void axisLayoutWarnAboutEmptyPolygons(const VLMAxisLayout::PolygonList &polygons, bool moving)
{
    for (const auto &p : polygons) {
        if (p && p->numberOfPoints() == 0) {
            if (moving)
                VLLogWarn(QStringLiteral("Moving polygon %1 doesn't have any polygon points.").arg(p->description()));
            else
                VLLogWarn(QStringLiteral("Content polygon %1 doesn't have any polygon points.").arg(p->description()));
        }
    }
}

bool axisLayoutHasEmptyPolygon(const VLMAxisLayout::PolygonList &polygons)
{
    return std::any_of(polygons.cbegin(), polygons.cend(), [](const auto &p) { return p && p->numberOfPoints() == 0; });
}

// The push of one polygon pair, as the sweep visits them.
struct AxisLayoutCandidate
{
    qsizetype movingIndex;
    VLPolygon *polygon;
    QPointF place;
    qsizetype entryIndex;
    double bound;
};

// The longest push of one round against a content with a single direction:
// among the pairs whose bounds meet, the longest push, the first pair in the
// sweep's order among equals (the pairs that need none or less than 0.001
// are passed over).
//
// The pairs are worked out longest possible push first, and a pair whose
// push cannot reach the longest found so far is not worked out at all: when
// the push runs along x or y and one polygon of the pair has an edge across
// it, the collision test measures the travel on that edge's normal, and the
// push it answers is at most the travel that parts the pair's bounds (up to
// its rounding to five places).  So it is when both polygons are clearly
// convex and none of their edges runs along the push: the test then
// measures the travel on every edge normal of both, and polygons whose
// bounds are parted are parted on one of those normals.  Pairs without
// such a bound are always worked out.
void axisLayoutLongestPush(const VLMAxisLayout::PolygonList &moving, const std::vector<QRectF> &movingBounds,
                           VLMPolygonEdgeCache &movingEdges, const AxisLayoutIndexedContent &indexed, QPointF current,
                           QPointF &best, double &bestLength, VLPolygon *&bestPolygon, qsizetype &bestIndex)
{
    const VLMMoveDirection &direction = indexed.content.moveDirections.first();
    const QPointF travel = direction.moveRight() ? direction.axis() : -direction.axis();
    const bool alongY = travel.x() == 0 && (travel.y() == 1 || travel.y() == -1);
    const bool alongX = travel.y() == 0 && (travel.x() == 1 || travel.x() == -1);
    const double inf = std::numeric_limits<double>::infinity();
    thread_local std::vector<AxisLayoutCandidate> candidates;
    candidates.clear();
    bool anyBound = false;
    bool anyNaN = false;
    for (qsizetype i = 0; i < moving.size(); ++i) {
        const auto &w = moving[i];
        if (!w || w->numberOfPoints() == 0)
            continue;
        const QRectF at = movingBounds[static_cast<size_t>(i)].translated(current);
        // What the moving polygon answers holds for every pair it is in.
        const bool axial = alongX || alongY;
        const bool movingHasEdge = axial && movingEdges.hasEdgeAcross(i, w.get(), alongY);
        int movingConvex = -1;
        indexed.index.visitMeeting(at, [&](VLPolygon *p, QPointF place, qsizetype entryIndex, const QRectF &pb) {
            double bound = inf;
            if (axial) {
                if (movingHasEdge || indexed.edges.hasEdgeAcross(entryIndex, p, alongY)
                    || ((movingConvex < 0 ? (movingConvex = movingEdges.isClearlyConvexAcross(i, w.get(), alongY))
                                          : movingConvex)
                        && indexed.edges.isClearlyConvexAcross(entryIndex, p, alongY))) {
                    if (alongY)
                        bound = travel.y() > 0 ? pb.bottom() - at.top() : at.bottom() - pb.top();
                    else
                        bound = travel.x() > 0 ? pb.right() - at.left() : at.right() - pb.left();
                    anyBound = true;
                    anyNaN = anyNaN || std::isnan(bound);
                }
            }
            candidates.push_back({i, p, place, entryIndex, bound});
            return false;
        });
    }
    if (candidates.empty())
        return;
    // Longest bound first, the sweep's order among equals: a total order.
    // The walk below mostly stops after the first one or two, so the first
    // few are found by a look over the bounds, and a heap is made of the
    // rest only when the walk goes on.  A bound that is not a number has no
    // place in that order: the whole list is sorted then, as before.
    thread_local std::vector<size_t> order;
    thread_local std::vector<double> left;
    const auto after = [](size_t a, size_t b) {
        const double ba = candidates[a].bound;
        const double bb = candidates[b].bound;
        return ba < bb || (ba == bb && a > b);
    };
    constexpr size_t kLookedFor = 4;
    bool sorted = !anyBound;
    bool heaped = false;
    if (anyBound && anyNaN) {
        sorted = true;
        order.resize(candidates.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(), [](size_t a, size_t b) {
            const double ba = candidates[a].bound;
            const double bb = candidates[b].bound;
            return ba > bb || (ba == bb && a < b);
        });
    } else if (anyBound) {
        // The bounds of the pairs not taken yet (there is no NaN among
        // them); a taken one's is NaN.
        left.resize(candidates.size());
        for (size_t k = 0; k < left.size(); ++k)
            left[k] = candidates[k].bound;
    }
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    const double taken = std::numeric_limits<double>::quiet_NaN();
    size_t bestSeq = 0;
    auto heapEnd = order.end();
    for (size_t walked = 0; walked < candidates.size(); ++walked) {
        size_t k;
        if (sorted) {
            k = anyBound ? order[walked] : walked;
        } else if (walked < kLookedFor) {
            // The first of the longest among those left.
            k = kNone;
            double longest = 0;
            for (size_t j = 0; j < left.size(); ++j) {
                const double b = left[j];
                if (std::isnan(b))
                    continue;
                if (k == kNone || b > longest) {
                    longest = b;
                    k = j;
                }
            }
            left[k] = taken;
        } else {
            if (!heaped) {
                order.clear();
                for (size_t j = 0; j < left.size(); ++j) {
                    if (!std::isnan(left[j]))
                        order.push_back(j);
                }
                std::make_heap(order.begin(), order.end(), after);
                heapEnd = order.end();
                heaped = true;
            }
            std::pop_heap(order.begin(), heapEnd, after);
            --heapEnd;
            k = *heapEnd;
        }
        const AxisLayoutCandidate &c = candidates[k];
        // Well clear of rounding: the bound and the push are both lengths
        // along the same axis, the push in single precision.
        if (bestPolygon && c.bound * (1 + 1e-5) + 1e-3 < bestLength)
            break;
        // A pair whose bounds barely meet (touching, but for rounding) needs
        // a push of less than 0.001, which is passed over.
        if (c.bound < 0.0009)
            break;
        const QPointF v = VLMDistanceCalcuationHelper::vectorToMoveForCachedPolygons(
            moving[c.movingIndex].get(), movingEdges, c.movingIndex, current, c.polygon, c.place, indexed.edges,
            c.entryIndex, direction);
        const double vLength = vlmFloatLength(v);
        if (std::abs(v.x()) <= 0.001 && std::abs(v.y()) <= 0.001)
            continue;
        if (!bestPolygon || vLength > bestLength || (vLength == bestLength && k < bestSeq)) {
            best = v;
            bestLength = vLength;
            bestPolygon = c.polygon;
            bestIndex = c.entryIndex;
            bestSeq = k;
        }
    }
}

// The push of offsetForMovingContent against indexed contents; `movingEdges`
// has a slot for every moving polygon.
QPointF axisLayoutPushOut(const VLMAxisLayout::PolygonList &moving, VLMPolygonEdgeCache &movingEdges,
                          const AxisLayoutIndexedContent &reference, const AxisLayoutIndexedContent &staticContent,
                          QPointF offset, const VLMLayoutCancelFlag *cancel, AxisLayoutPushTrail &trail)
{
    // The moving polygons' bounds, read in every round.
    thread_local std::vector<QRectF> movingBounds;
    movingBounds.resize(static_cast<size_t>(moving.size()));
    for (qsizetype i = 0; i < moving.size(); ++i) {
        const auto &w = moving[i];
        movingBounds[static_cast<size_t>(i)] = w && w->numberOfPoints() != 0 ? w->bounds() : QRectF();
    }
    QPointF r = offset;
    QPointF t;
    for (int round = 0; round < VLMLayoutMaximumPushRounds; ++round) {
        if (vlmIsLayoutCancelled(cancel))
            return r + t - offset;
        const QPointF current = r + t;
        bool pushed = false;
        for (const AxisLayoutIndexedContent *indexed : {&reference, &staticContent}) {
            const VLMAxisLayout::Content *content = &indexed->content;
            const AxisLayoutSweepIndex &index = indexed->index;
            if (index.isEmpty())
                continue;
            // With a single direction, every pair that overlaps now blocks an
            // interval of travel that starts here, so the longest of their
            // pushes is where pushing them one at a time would end as well;
            // taking it at once saves a round per pair.
            const bool longestPush = content->moveDirections.size() == 1;
            QPointF best;
            double bestLength = 0;
            VLPolygon *bestPolygon = nullptr;
            qsizetype bestIndex = -1;
            if (longestPush) {
                axisLayoutLongestPush(moving, movingBounds, movingEdges, *indexed, current, best, bestLength,
                                      bestPolygon, bestIndex);
            } else {
                for (qsizetype i = 0; i < moving.size(); ++i) {
                    const auto &w = moving[i];
                    if (!w || w->numberOfPoints() == 0)
                        continue;
                    const bool stop = index.visitMeeting(
                        movingBounds[static_cast<size_t>(i)].translated(current),
                        [&](VLPolygon *p, QPointF place, qsizetype entryIndex, const QRectF &) {
                            QPointF v;
                            double vLength = 0;
                            bool first = true;
                            for (const VLMMoveDirection &direction : content->moveDirections) {
                                const QPointF u = VLMDistanceCalcuationHelper::vectorToMoveForCachedPolygons(
                                    w.get(), movingEdges, i, current, p, place, indexed->edges, entryIndex, direction);
                                const double uLength = vlmFloatLength(u);
                                if (first || uLength < vLength) {
                                    v = u;
                                    vLength = uLength;
                                    first = false;
                                }
                            }
                            if (std::abs(v.x()) <= 0.001 && std::abs(v.y()) <= 0.001)
                                return false;
                            if (!bestPolygon || vLength > bestLength) {
                                best = v;
                                bestLength = vLength;
                                bestPolygon = p;
                                bestIndex = entryIndex;
                            }
                            return true;
                        });
                    if (stop)
                        break;
                }
            }
            if (bestPolygon) {
                if (indexed == &reference) {
                    r += best;
                    t = QPointF();
                    trail.lastReferenceIndex = bestIndex;
                } else {
                    t += best;
                }
                if (trail.history)
                    trail.history->append(bestPolygon);
                if (trail.referenceHistory)
                    trail.referenceHistory->append(indexed == &reference ? bestIndex : -1);
                pushed = true;
                break;
            }
        }
        if (!pushed)
            break;
    }
    return r + t - offset;
}

} // namespace

bool VLMAxisLayout::doAnyMovingPolygons(const PolygonList &moving, const PolygonList &staticContent, QPointF offset)
{
    if (staticContent.isEmpty())
        return false;
    const AxisLayoutSweepIndex index(staticContent, std::abs(m_rotatedY.y()) >= std::abs(m_rotatedY.x()));
    return axisLayoutAnyOverlap(index, moving, offset, m_cancel);
}

QPointF VLMAxisLayout::offsetForMovingContent(const PolygonList &moving, const Content &reference,
                                              const Content &staticContent, QList<VLPolygon *> &history, QPointF offset,
                                              QList<qsizetype> *referenceHistory)
{
    axisLayoutWarnAboutEmptyPolygons(moving, true);
    axisLayoutWarnAboutEmptyPolygons(reference.polygons, false);
    axisLayoutWarnAboutEmptyPolygons(staticContent.polygons, false);
    const bool alongY = std::abs(m_rotatedY.y()) >= std::abs(m_rotatedY.x());
    const auto placesOf = [](const Content &content) {
        return content.places.size() == content.polygons.size() ? &content.places : nullptr;
    };
    const AxisLayoutSweepIndex referenceIndex(reference.moveDirections.isEmpty() ? PolygonList() : reference.polygons,
                                              alongY, placesOf(reference));
    const AxisLayoutSweepIndex staticIndex(staticContent.moveDirections.isEmpty() ? PolygonList()
                                                                                  : staticContent.polygons,
                                           alongY, placesOf(staticContent));
    VLMPolygonEdgeCache movingEdges;
    movingEdges.reset(moving.size());
    VLMPolygonEdgeCache referenceEdges;
    referenceEdges.reset(reference.polygons.size());
    VLMPolygonEdgeCache staticEdges;
    staticEdges.reset(staticContent.polygons.size());
    QList<VLPolygon *> collected;
    QList<qsizetype> collectedIndexes;
    AxisLayoutPushTrail trail{&collected, &collectedIndexes};
    const QPointF push = axisLayoutPushOut(moving, movingEdges, {reference, referenceIndex, referenceEdges},
                                           {staticContent, staticIndex, staticEdges}, offset, m_cancel, trail);
    if (cancelled())
        return push;
    history = collected;
    if (referenceHistory)
        *referenceHistory = collectedIndexes;
    return push;
}

// --- Arranging ----------------------------------------------------------------------------------

void VLMAxisLayout::arrangeNodes(const NodeList &nodes, const NodeList &referenceNodes,
                                 const PolygonList &staticContent, bool stackNodes, bool recordYOffsets,
                                 int arrangeDirection)
{
    QList<PolygonList> outlines = movingOutlines(nodes);
    const AxisLayoutOutlinesGivenBack givenBack(outlines);
    arrangeNodesWithOutlines(nodes, outlines, referenceNodes, staticContent, stackNodes, recordYOffsets,
                             arrangeDirection);
}

void VLMAxisLayout::arrangeNodesWithOutlines(const NodeList &nodes, const QList<PolygonList> &outlines,
                                             const NodeList &referenceNodes, const PolygonList &staticContent,
                                             bool stackNodes, bool recordYOffsets, int arrangeDirection)
{
    const bool down = arrangeDirection == 0;
    QList<PolygonList> referenceOutlines;
    const AxisLayoutOutlinesGivenBack givenBack(referenceOutlines);
    referenceOutlines.reserve(referenceNodes.size());
    qsizetype total = 0;
    for (VLMNodeProtocol *reference : referenceNodes) {
        referenceOutlines.append(movingOutline(reference));
        total += referenceOutlines.last().size();
    }
    for (const PolygonList &outline : outlines)
        total += outline.size();
    // The outlines placed so far stand at their nodes' places without being
    // copied there; `owners` names the node of each.  (Declared after the
    // outlines' giving back, so that they are emptied first.)
    AxisLayoutLentPlacedLists lentLists;
    Content &placed = lentLists.get().placed;
    placed.moveDirections.append(VLMMoveDirection(m_rotatedY, down));
    placed.polygons.reserve(total);
    placed.places.reserve(total);
    QList<VLMNodeProtocol *> &owners = lentLists.get().owners;
    owners.reserve(total);
    // The bounds of the placed outlines, each made once, when an index of
    // the placed outlines first needs it: the index is made again for every
    // node pushed, and an arrangement that pushes none needs none.
    std::vector<QRectF> &placedBounds = lentLists.get().bounds;
    placedBounds.reserve(static_cast<size_t>(total));
    const auto makePlacedBounds = [&] {
        for (size_t k = placedBounds.size(); k < static_cast<size_t>(placed.polygons.size()); ++k) {
            const auto &polygon = placed.polygons[static_cast<qsizetype>(k)];
            const bool empty = !polygon || polygon->numberOfPoints() == 0;
            placedBounds.push_back(
                empty ? QRectF()
                      : AxisLayoutSweepIndex::placedBounds(polygon.get(), placed.places[static_cast<qsizetype>(k)]));
        }
    };
    bool placedHasEmpty = false;
    const auto place = [&](VLMNodeProtocol *node, const PolygonList &outline) {
        const qsizetype count = outline.size();
        if (count == 0)
            return;
        placed.polygons.append(outline);
        placed.places.insert(placed.places.size(), count, node->location());
        owners.insert(owners.size(), count, node);
        if (!placedHasEmpty)
            placedHasEmpty = axisLayoutHasEmptyPolygon(outline);
    };
    for (qsizetype i = 0; i < referenceNodes.size(); ++i)
        place(referenceNodes[i], referenceOutlines[i]);

    const bool alongY = std::abs(m_rotatedY.y()) >= std::abs(m_rotatedY.x());
    const Content fixed{staticContent, staticContentMoveDirections(), {}};
    const bool fixedHasEmpty = axisLayoutHasEmptyPolygon(staticContent);
    // The static content is the same for every node: one index and one edge
    // cache serve them all, as one edge cache serves the placed outlines
    // (their places do not change once placed).
    const AxisLayoutSweepIndex fixedIndex(fixed.moveDirections.isEmpty() ? PolygonList() : staticContent, alongY);
    AxisLayoutLentEdgeCache lentFixedEdges;
    VLMPolygonEdgeCache &fixedEdges = lentFixedEdges.get();
    fixedEdges.reset(staticContent.size());
    AxisLayoutLentEdgeCache lentPlacedEdges;
    VLMPolygonEdgeCache &placedEdges = lentPlacedEdges.get();
    placedEdges.reset(total);
    AxisLayoutLentEdgeCache lentMovingEdges;
    VLMPolygonEdgeCache &movingEdges = lentMovingEdges.get();

    VLMYOffsetRecorder recorder;
    recorder.startRecordingForAxisLayout(this, recordYOffsets ? nodes : NodeList(), down);
    bool stacking = stackNodes;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (cancelled())
            return;
        VLMNodeProtocol *node = nodes[i];
        const PolygonList &outline = outlines.at(i);
        if (!stacking && !staticContent.isEmpty()
            && axisLayoutAnyOverlap(fixedIndex, outline, node->location(), m_cancel))
            stacking = true;
        if (stacking) {
            // The pusher is set once, when known (none unless a placed
            // outline pushes): nothing reads it meanwhile.
            VLMNodeProtocol *pusher = nullptr;
            node->setLocation(initialLocationForNode(node, i > 0 ? nodes[i - 1] : nullptr, down, recordYOffsets));
            axisLayoutWarnAboutEmptyPolygons(outline, true);
            if (placedHasEmpty)
                axisLayoutWarnAboutEmptyPolygons(placed.polygons, false);
            if (fixedHasEmpty)
                axisLayoutWarnAboutEmptyPolygons(staticContent, false);
            makePlacedBounds();
            const AxisLayoutSweepIndex placedIndex(placed.polygons, alongY, &placed.places, &placedBounds);
            movingEdges.reset(outline.size());
            AxisLayoutPushTrail trail;
            const QPointF o = axisLayoutPushOut(outline, movingEdges, {placed, placedIndex, placedEdges},
                                                {fixed, fixedIndex, fixedEdges}, node->location(), m_cancel, trail);
            if (cancelled()) {
                node->setPushedByNode(nullptr);
                return;
            }
            if (vlmFloatLength(o) > 0) {
                node->setLocation(node->location() + o);
                if (trail.lastReferenceIndex >= 0)
                    pusher = owners.at(trail.lastReferenceIndex);
            }
            node->setPushedByNode(pusher);
        }
        const qsizetype firstSlot = placed.polygons.size();
        place(node, outline);
        // What the push learnt of the outline's edges holds where it is placed.
        if (stacking) {
            for (qsizetype k = 0; k < outline.size(); ++k)
                placedEdges.takeAnswersAcross(firstSlot + k, movingEdges, k);
        }
    }
    recorder.endRecordingAndPopulateValues();
}

double VLMAxisLayout::arrangeAndCenterNodes(const NodeList &nodes, const PolygonList &staticContent,
                                            double previousHeight)
{
    if (nodes.isEmpty())
        return 0;
    const double y0 = logicalYLocationForNode(nodes.first());
    QList<PolygonList> outlines = movingOutlines(nodes);
    const AxisLayoutOutlinesGivenBack givenBack(outlines);
    arrangeNodesWithOutlines(nodes, outlines, {}, staticContent, true, false, 0);
    double h = getHeightForNodes(nodes);
    if (h != previousHeight && m_center && !cancelled()) {
        nodes.first()->setLocation(initialLocationForFirstNode(nodes.first(), y0 + (previousHeight - h) * 0.5));
        arrangeNodesWithOutlines(nodes, outlines, {}, staticContent, true, false, 0);
        h = getHeightForNodes(nodes);
    }
    return h;
}

double VLMAxisLayout::layoutNodes(const NodeList &nodes, const PolygonList &staticContent,
                                  double previousChildrenHeight)
{
    if (nodes.isEmpty())
        return 0;
    PolygonList inflated;
    inflated.reserve(staticContent.size());
    for (const auto &polygon : staticContent) {
        if (polygon)
            inflated.append(polygon->polygonInflatedBy(m_repelDistance * 0.5, false));
    }
    setXLocationForNodes(nodes);
    for (VLMNodeProtocol *node : nodes) {
        if (node->hasBeenMoved())
            return arrangeAndCenterNodes(nodes, inflated, previousChildrenHeight);
    }
    if (nodes.size() == 1)
        nodes.first()->setLocation(initialLocationForFirstNode(nodes.first(), 0));
    const double y0 = logicalYLocationForNode(nodes.first());
    const bool centreGroup = m_center && nodes.size() > 1;
    QList<PolygonList> outlines = movingOutlines(nodes);
    const AxisLayoutOutlinesGivenBack givenBack(outlines);
    arrangeNodesWithOutlines(nodes, outlines, {}, centreGroup ? PolygonList() : inflated, true, false, 0);
    if (cancelled())
        return previousChildrenHeight;
    if (centreGroup) {
        const double m = (logicalYLocationForNode(nodes.first()) + logicalYLocationForNode(nodes.last())) * 0.5;
        if (m < -1 || m > 1) {
            const QPointF shift = m_rotatedY * (y0 - m);
            for (VLMNodeProtocol *node : nodes)
                node->setLocation(node->location() + shift);
        }
        // Also when no shift was needed: the stacked group has not yet been
        // checked against the parent's outline.
        arrangeNodesWithOutlines(nodes, outlines, {}, inflated, false, false, 0);
    }
    return getHeightForNodes(nodes);
}

void VLMAxisLayout::ensureYLocationForMovedNode(VLMNodeProtocol *moved, VLMNodeProtocol *adjusting, bool moveDown)
{
    const double limit = minimumYLocationForWeakLayout(moved, adjusting, moveDown);
    const double y = normalizedY(adjusting);
    if ((moveDown && y < limit) || (!moveDown && y > limit))
        adjusting->setLocation(deNormalizedLocationForPoint({normalizedX(adjusting), limit}));
}

void VLMAxisLayout::reversePushedByInformation(const NodeList &nodes)
{
    QList<std::pair<VLMNodeProtocol *, VLMNodeProtocol *>> pushes;
    for (VLMNodeProtocol *node : nodes) {
        if (VLMNodeProtocol *pusher = node->pushedByNode())
            pushes.append(std::make_pair(node, pusher));
    }
    for (VLMNodeProtocol *node : nodes)
        node->setPushedByNode(nullptr);
    for (const auto &[node, pusher] : pushes)
        pusher->setPushedByNode(node);
}

double VLMAxisLayout::postMoveLayout(const NodeList &nodes, VLMNodeProtocol *moved, const PolygonList &staticContent,
                                     double previousChildrenHeight)
{
    const qsizetype i = moved ? nodes.indexOf(moved) : -1;
    if (moved) {
        moved->setHasBeenMoved(true);
        moved->setPushedByNode(nullptr);
    }
    if (!moved || i < 0 || nodes.isEmpty()) {
        QStringList ids;
        for (VLMNodeProtocol *node : nodes)
            ids << node->topicNodeObjectID();
        VLLogError(QStringLiteral("The Moved node %1 was not found in the nodes array %2")
                       .arg(moved ? moved->topicNodeObjectID() : QStringLiteral("(null)"), ids.join(QLatin1Char(','))));
        return 0;
    }
    PolygonList inflated;
    for (const auto &polygon : staticContent) {
        if (polygon)
            inflated.append(polygon->polygonInflatedBy(m_repelDistance * 0.5, true));
    }
    const NodeList before = nodes.mid(0, i);
    const NodeList after = nodes.mid(i + 1);
    NodeList placed{moved};

    arrangeNodes({moved}, {}, staticContent, false, false, 0);
    moved->setPushedByNode(nullptr);
    if (cancelled())
        return previousChildrenHeight;

    NodeList others = nodes;
    others.removeAt(i);
    setXLocationForNodes(others);

    if (!before.isEmpty()) {
        if (m_curveAlgorithm)
            arrangeNodes(before, {}, {}, true, false, 0);
        ensureYLocationForMovedNode(moved, before.last(), false);
        NodeList reversed(before.rbegin(), before.rend());
        arrangeNodes(reversed, placed, inflated, true, true, 1);
        NodeList chain = before;
        chain.append(moved);
        reversePushedByInformation(chain);
        placed.append(before);
        if (cancelled())
            return previousChildrenHeight;
    }
    if (!after.isEmpty()) {
        if (m_curveAlgorithm)
            arrangeNodes(after, {}, {}, true, false, 0);
        ensureYLocationForMovedNode(moved, after.first(), true);
        arrangeNodes(after, placed, inflated, true, true, 0);
        if (cancelled())
            return previousChildrenHeight;
    }

    VLMNodeProtocol *next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
    const auto rememberNext = [&] {
        if (next && !next->pushedByNode())
            next->setYOffset(normalizedY(next) - normalizedY(moved));
    };
    if (moved->pushedByNode()) {
        rememberNext();
    } else if (i > 0) {
        moved->setYOffset(normalizedY(moved) - normalizedY(nodes[i - 1]));
        rememberNext();
    } else if (next) {
        next->setYOffset(normalizedY(next) - normalizedY(moved));
    }
    const double x = normalizedX(moved);
    moved->setXOffset(m_growsLeftToRight ? x : -x);
    return getHeightForNodes(nodes);
}

// --- Y-offset recorder ----------------------------------------------------------------------

void VLMYOffsetRecorder::startRecordingForAxisLayout(const VLMAxisLayout *layout, const VLMAxisLayout::NodeList &nodes,
                                                     bool moveDown)
{
    m_layout = layout;
    m_moveDown = moveDown;
    m_nodes = nodes;
    for (VLMNodeProtocol *node : nodes) {
        m_previousLocations.insert(node->topicNodeObjectID(), node->location());
        if (VLMNodeProtocol *pusher = node->pushedByNode()) {
            m_previousPushedBy.insert(node->topicNodeObjectID(), pusher);
            if (!m_previousLocations.contains(pusher->topicNodeObjectID()))
                m_previousLocations.insert(pusher->topicNodeObjectID(), pusher->location());
        }
    }
}

void VLMYOffsetRecorder::endRecordingAndPopulateValues()
{
    if (m_nodes.isEmpty() || !m_layout)
        return;
    for (VLMNodeProtocol *node : std::as_const(m_nodes)) {
        if (node->pushedByNode() || node->hasBeenMoved())
            continue;
        VLMNodeProtocol *pusher = m_previousPushedBy.value(node->topicNodeObjectID());
        if (!pusher || pusher->hasBeenMoved())
            continue;
        if (node->location() == m_previousLocations.value(node->topicNodeObjectID())
            && pusher->location() == m_previousLocations.value(pusher->topicNodeObjectID()))
            node->setPushedByNode(pusher);
    }
    const qsizetype count = m_nodes.size();
    const double gap = m_layout->minimumYDistanceBetweenNodes();
    for (qsizetype i = 0; i < count; ++i) {
        VLMNodeProtocol *node = m_nodes[i];
        if (node->pushedByNode()) {
            node->setYOffset(0);
            continue;
        }
        const double y = m_layout->normalizedLocationForNode(node).y();
        if (m_moveDown && i > 0)
            node->setYOffset(y - m_layout->normalizedLocationForNode(m_nodes[i - 1]).y());
        else if (!m_moveDown && i < count - 1)
            node->setYOffset(y - m_layout->normalizedLocationForNode(m_nodes[i + 1]).y());
        if (!node->hasBeenMoved() && gap != 0 && node->yOffset() == gap)
            node->setYOffset(0);
    }
}
