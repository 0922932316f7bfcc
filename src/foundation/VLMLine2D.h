#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <memory>

// A directed segment from a start point to an end point.  Held by shared_ptr:
// the perpendicular is made once and then answered as the same object, and the
// polygon-crossing routines hand back "no edge" as a null line.
class VLMLine2D
{
    struct PrivateTag
    {};

public:
    VLMLine2D(PrivateTag, QPointF startPoint, QPointF endPoint);

    static std::shared_ptr<VLMLine2D> initWithStartPoint(QPointF startPoint, QPointF endPoint);
    static std::shared_ptr<VLMLine2D> lineWithStartPoint(QPointF startPoint, QPointF endPoint);

    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }
    // endPoint − startPoint, fixed at creation.
    QPointF vector() const { return m_vector; }

    // Single-precision length of the vector.
    double length() const;
    // From the start point to the start point plus the vector turned a quarter
    // turn counter-clockwise; made on first request, then the same object.
    std::shared_ptr<VLMLine2D> perpendicular() const;
    // (start point, end point)
    QList<QPointF> points() const;
    // 1 when this line is longer, −1 when shorter, 0 when equal: sorting by it
    // puts the shortest line first.
    int compareLengths(const VLMLine2D &other) const;

    QString description() const;

private:
    QPointF m_startPoint;
    QPointF m_endPoint;
    QPointF m_vector;
    mutable std::shared_ptr<VLMLine2D> m_perpendicular;
};
