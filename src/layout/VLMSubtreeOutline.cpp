#include "layout/VLMSubtreeOutline.h"

#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutCancellation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kSubtreeOutlinePi = 3.14159265358979323846;

struct SubtreeOutlineFrame
{
    QPointF x; // growth axis
    QPointF y; // stacking axis

    QPointF toAxis(QPointF p) const { return {p.x() * x.x() + p.y() * x.y(), p.x() * y.x() + p.y() * y.y()}; }
    QPointF fromAxis(double u, double v) const { return x * u + y * v; }
};

VLMNodeProtocol::PolygonList subtreeOutlineProfile(const std::vector<const VLMSubtreeOutline::Part *> &parts,
                                                   const SubtreeOutlineFrame &frame, bool ignoredForBaseline)
{
    // Points in the axis frame, one run per polygon.  The working lists are
    // kept per thread: a pass outlines every subtree it lays out.
    thread_local std::vector<QPointF> points;
    thread_local std::vector<size_t> starts;
    thread_local std::vector<double> lo;
    thread_local std::vector<double> hi;
    points.clear();
    starts.clear();
    double minU = std::numeric_limits<double>::infinity();
    double maxU = -minU;
    for (const VLMSubtreeOutline::Part *part : parts) {
        starts.push_back(points.size());
        // A moved copy's points are made first, then turned.
        if (!part->isMoved()) {
            for (const QPointF &p : part->polygon->elementArray()) {
                const QPointF a = frame.toAxis(p);
                minU = std::min(minU, a.x());
                maxU = std::max(maxU, a.x());
                points.push_back(a);
            }
        } else if (part->shiftCount == 1) {
            const QPointF shift = part->shifts[0];
            for (const QPointF &p : part->polygon->elementArray()) {
                const QPointF a = frame.toAxis(QPointF(p.x() + shift.x(), p.y() + shift.y()));
                minU = std::min(minU, a.x());
                maxU = std::max(maxU, a.x());
                points.push_back(a);
            }
        } else {
            for (const QPointF &p : part->polygon->elementArray()) {
                const QPointF a = frame.toAxis(part->movedPoint(p));
                minU = std::min(minU, a.x());
                maxU = std::max(maxU, a.x());
                points.push_back(a);
            }
        }
    }
    starts.push_back(points.size());
    if (points.empty() || !std::isfinite(minU) || !std::isfinite(maxU)) {
        VLMNodeProtocol::PolygonList made;
        made.reserve(static_cast<qsizetype>(parts.size()));
        for (const VLMSubtreeOutline::Part *part : parts)
            made.append(part->made());
        return made;
    }

    const double extent = maxU - minU;
    const double width = std::max(VLMSubtreeOutline::minimumSlabWidth, extent / VLMSubtreeOutline::maximumSlabs);
    const int slabs = std::clamp(static_cast<int>(std::ceil(extent / width)), 1, VLMSubtreeOutline::maximumSlabs);
    const double inf = std::numeric_limits<double>::infinity();
    lo.assign(static_cast<size_t>(slabs), inf);
    hi.assign(static_cast<size_t>(slabs), -inf);
    // u − minU is never negative, so the whole part of the quotient is its
    // floor; the slab of each point is worked out once (the slab of an
    // edge's lower end is the lower of its ends' slabs: the slab grows with u).
    const auto slabOf = [&](double u) { return std::clamp(static_cast<int>((u - minU) / width), 0, slabs - 1); };
    thread_local std::vector<int> slabOfPoint;
    slabOfPoint.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        slabOfPoint[i] = slabOf(points[i].x());
    const auto note = [&](int slab, double v) {
        lo[static_cast<size_t>(slab)] = std::min(lo[static_cast<size_t>(slab)], v);
        hi[static_cast<size_t>(slab)] = std::max(hi[static_cast<size_t>(slab)], v);
    };
    // Within a slab the outline's extremes lie on its edges clipped to the
    // slab: their ends are vertices or crossings of the slab's sides.  Each
    // vertex is noted once, where its first edge reaches it: noting a value
    // again changes neither end of a slab.
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const size_t begin = starts[k];
        const size_t count = starts[k + 1] - begin;
        for (size_t e = 0; e < count; ++e) {
            const size_t pi = begin + e;
            const size_t qi = begin + (e + 1 == count ? 0 : e + 1);
            const QPointF p = points[pi];
            const QPointF q = points[qi];
            const int ps = slabOfPoint[pi];
            const int qs = slabOfPoint[qi];
            const int first = std::min(ps, qs);
            const int last = std::max(ps, qs);
            if (e == 0)
                note(ps, p.y());
            if (e + 1 < count)
                note(qs, q.y());
            if (first == last)
                continue;
            if (q.y() == p.y() && std::isfinite(p.y())) {
                // An edge along the axis: every crossing is its height, the
                // same sum as below with a change of height of +0, noted
                // once in each slab from the first to the last.
                const double v = p.y() + 0.0;
                for (int s = first; s <= last; ++s)
                    note(s, v);
                continue;
            }
            const double du = q.x() - p.x();
            for (int s = first; s < last; ++s) {
                // The crossing of the side between slab s and s + 1 belongs to both.
                const double u = minU + (s + 1) * width;
                const double t = (u - p.x()) / du;
                const double v = p.y() + (q.y() - p.y()) * std::clamp(t, 0.0, 1.0);
                note(s, v);
                note(s + 1, v);
            }
        }
    }

    VLMNodeProtocol::PolygonList profile;
    profile.reserve(slabs);
    int s = 0;
    while (s < slabs) {
        if (!(lo[static_cast<size_t>(s)] <= hi[static_cast<size_t>(s)])) {
            ++s;
            continue;
        }
        // Neighbouring slabs with the same span make one rectangle.
        int e = s;
        while (e + 1 < slabs && lo[static_cast<size_t>(e + 1)] == lo[static_cast<size_t>(s)]
               && hi[static_cast<size_t>(e + 1)] == hi[static_cast<size_t>(s)])
            ++e;
        const double u0 = minU + s * width;
        const double u1 = e == slabs - 1 ? maxU : minU + (e + 1) * width;
        const double v0 = lo[static_cast<size_t>(s)];
        const double v1 = hi[static_cast<size_t>(s)];
        auto rect = VLPolygon::polygonWithPoints(
            {frame.fromAxis(u0, v0), frame.fromAxis(u1, v0), frame.fromAxis(u1, v1), frame.fromAxis(u0, v1)});
        rect->setIgnoredForBaselineOffset(ignoredForBaseline);
        profile.append(std::move(rect));
        s = e + 1;
    }
    return profile;
}

} // namespace

VLMNodeProtocol::PolygonPtr VLMSubtreeOutline::Part::made() const
{
    VLMNodeProtocol::PolygonPtr moved = polygon;
    for (int k = 0; k < shiftCount; ++k) {
        // Each copy takes its bounds from its own points, as a copy does.
        moved = moved->copy();
        moved->translateAllPointsByX(shifts[static_cast<size_t>(k)].x(), shifts[static_cast<size_t>(k)].y());
    }
    return moved;
}

void VLMSubtreeOutline::Part::movedPoints(std::vector<QPointF> &points) const
{
    const std::vector<QPointF> &own = polygon->elementArray();
    points.resize(own.size());
    for (size_t i = 0; i < own.size(); ++i)
        points[i] = movedPoint(own[i]);
}

VLMSubtreeOutline::PolygonList VLMSubtreeOutline::compacted(const PolygonList &polygons, double orientationDegrees,
                                                            qsizetype keepBelow)
{
    if (polygons.size() <= keepBelow)
        return polygons;
    PartList parts;
    parts.reserve(polygons.size());
    for (const auto &polygon : polygons) {
        if (polygon) {
            Part part;
            part.polygon = polygon;
            part.ignoredForBaselineOffset = polygon->ignoredForBaselineOffset();
            parts.push_back(std::move(part));
        }
    }
    return compactedParts(parts, orientationDegrees, keepBelow);
}

VLMSubtreeOutline::PolygonList VLMSubtreeOutline::compactedParts(const PartList &parts, double orientationDegrees,
                                                                 qsizetype keepBelow)
{
    thread_local std::vector<const Part *> normal;
    thread_local std::vector<const Part *> ignored;
    normal.clear();
    ignored.clear();
    for (const Part &part : parts) {
        if (!part.polygon || part.polygon->numberOfPoints() == 0)
            continue;
        (part.ignoredForBaselineOffset ? ignored : normal).push_back(&part);
    }
    // The rotation the axis layout uses, rounded the same way so that right
    // angles give exact axes.
    const double theta = orientationDegrees * kSubtreeOutlinePi / 180.0;
    const double c = vlmRoundToPlaces(std::cos(theta), 9);
    const double sn = vlmRoundToPlaces(std::sin(theta), 9);
    const SubtreeOutlineFrame frame{QPointF(c, -sn), QPointF(sn, c)};
    PolygonList result;
    for (const std::vector<const Part *> *group : {&normal, &ignored}) {
        if (static_cast<qsizetype>(group->size()) <= keepBelow) {
            for (const Part *part : *group)
                result.append(part->made());
        } else {
            result.append(subtreeOutlineProfile(*group, frame, group == &ignored));
        }
    }
    return result;
}
