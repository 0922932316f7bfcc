#include "shapes/VLFlexibleLineHelper.h"

#include <QLineF>

#include <cmath>

namespace {

constexpr float kHandleShare = 0.3f;

double flexLength(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

QPointF flexUnit(QPointF v)
{
    const double length = flexLength(v);
    return length > 0 ? v / length : QPointF();
}

// Rule for an inner vertex: handles along the bisecting tangent.
void flexInnerHandles(QPointF a, QPointF v, QPointF b, QPointF *incoming, QPointF *outgoing)
{
    const double before = flexLength(v - a);
    const double after = flexLength(b - v);
    const QPointF g = VLFlexibleLineHelper::pointInExtendedLine(a, v, 30);
    const QPointF h = VLFlexibleLineHelper::pointInExtendedLine(b, v, 30);
    const QPointF t = flexUnit(g - h);
    if (before == 0 || after == 0 || (t.x() == 0 && t.y() == 0)) {
        *incoming = v - QPointF(kHandleShare * before, 0);
        *outgoing = v - QPointF(kHandleShare * after, 0);
        return;
    }
    *incoming = v - t * (kHandleShare * before);
    *outgoing = v + t * (kHandleShare * after);
}

QPointF flexEndHandle(QPointF end, QPointF toward, QPointF vertex)
{
    const double share = kHandleShare * flexLength(vertex - end);
    if (toward == end)
        return end - QPointF(share, 0);
    return end + flexUnit(toward - end) * share;
}

} // namespace

QTransform VLFlexibleLineHelper::createTransformToStorageCoordinates(QPointF start, QPointF end)
{
    return createTransformToDisplayCoordinates(start, end).inverted();
}

QTransform VLFlexibleLineHelper::createTransformToDisplayCoordinates(QPointF start, QPointF end)
{
    double length = flexLength(end - start);
    if (length == 0)
        length = 1; // the two ends coincide: keep the frame invertible
    double angle = std::atan(float((end.y() - start.y()) / (end.x() - start.x())));
    if (!std::isfinite(angle))
        angle = end.y() >= start.y() ? M_PI / 2 : -M_PI / 2;
    if (start.x() > end.x())
        angle += M_PI;
    QTransform t;
    t.translate(start.x(), start.y());
    t.rotateRadians(angle);
    t.scale(length, length);
    return t;
}

QPointF VLFlexibleLineHelper::pointInExtendedLine(QPointF from, QPointF to, double distance)
{
    return to + flexUnit(to - from) * distance;
}

void VLFlexibleLineHelper::recalculateControlPoint(const VLPathElementArray &line, int index, QPointF start)
{
    const int n = int(line.size());
    if (index < 0 || index >= n)
        return;
    if (n == 1) {
        line[0]->setPoint0(line[0]->point2());
        line[0]->setPoint1(line[0]->point2());
        return;
    }
    const QPointF previous = index == 0 ? start : line[index - 1]->point2();
    if (index >= n - 1) {
        line[index]->setPoint1(flexEndHandle(line[index]->point2(), line[index]->point0(), previous));
        return;
    }
    QPointF incoming, outgoing;
    flexInnerHandles(previous, line[index]->point2(), line[index + 1]->point2(), &incoming, &outgoing);
    line[index]->setPoint1(incoming);
    line[index + 1]->setPoint0(outgoing);
    if (index == 0)
        recalculateFirstPoint(line, start);
}

void VLFlexibleLineHelper::recalculateLine(const VLPathElementArray &line, QPointF start)
{
    for (int i = 0; i < line.size(); ++i)
        recalculateControlPoint(line, i, start);
}

void VLFlexibleLineHelper::recalculateLineAtIndex(const VLPathElementArray &line, int index, QPointF start)
{
    for (int i : {index, index - 2, index - 1, index, index + 1}) {
        if (i < 0)
            continue;
        if (i >= line.size())
            break;
        recalculateControlPoint(line, i, start);
    }
}

void VLFlexibleLineHelper::recalculateFirstPoint(const VLPathElementArray &line, QPointF start)
{
    if (line.isEmpty())
        return;
    line[0]->setPoint0(flexEndHandle(start, line[0]->point1(), line[0]->point2()));
}

void VLFlexibleLineHelper::recalculateLastPoint(const VLPathElementArray &line)
{
    const int n = int(line.size());
    if (n == 0)
        return;
    if (n == 1) {
        line[0]->setPoint1(line[0]->point2());
        return;
    }
    line[n - 1]->setPoint1(flexEndHandle(line[n - 1]->point2(), line[n - 1]->point0(), line[n - 2]->point2()));
}

std::shared_ptr<VLPathElement> VLFlexibleLineHelper::addPoint(QPointF point, QPointF start, int index,
                                                              VLPathElementArray &line)
{
    if (index < 0 || index > line.size())
        return nullptr;
    auto element = VLPathElement::pathPointOfType(3, point, point, point);
    line.insert(index, element);
    if (line.size() == 1)
        return element;
    if (index > 0) {
        recalculateControlPoint(line, index - 1, start);
        if (index == 1)
            recalculateFirstPoint(line, start);
    }
    recalculateControlPoint(line, index, start);
    return element;
}

QList<QPointF> VLFlexibleLineHelper::smoothFreeDrawnLine(const QList<QPointF> &points)
{
    const int n = int(points.size());
    if (n <= 1)
        return points;
    if (n == 2)
        return flexLength(points[1] - points[0]) > 100 ? points : QList<QPointF>{points[1]};

    // Distance pass: the farthest point within 100 of the anchor is kept.
    QList<QPointF> near{points[0]};
    QPointF anchor = points[0];
    int candidate = -1;
    double candidateDistance = 0;
    for (int j = 1; j < n;) {
        const double d = flexLength(points[j] - anchor);
        if (d <= 100) {
            if (d >= candidateDistance) {
                candidate = j;
                candidateDistance = d;
            }
            ++j;
        } else if (candidate >= 0) {
            near.append(points[candidate]);
            anchor = points[candidate];
            j = candidate + 1;
            candidate = -1;
            candidateDistance = 0;
        } else {
            near.append(points[j]);
            anchor = points[j];
            ++j;
        }
    }
    if (candidate != n - 1)
        near.append(points[n - 1]);

    // Angle pass: keep the points where the direction turns by more than 60°.
    QList<QPointF> result;
    const int m = int(near.size());
    if (m <= 2) {
        result = near;
        result.removeLast(); // the last point is appended below
    } else {
        result.append(near[0]);
        for (int i = 1; i <= m - 2; ++i) {
            const double h = flexLength(near[i + 1] - near[i]);
            if (h == 0)
                continue;
            const QPointF prediction = pointInExtendedLine(result.last(), near[i], h);
            if (flexLength(prediction - near[i + 1]) / h > 1)
                result.append(near[i]);
        }
    }
    result.append(points[n - 1]);
    return result;
}
