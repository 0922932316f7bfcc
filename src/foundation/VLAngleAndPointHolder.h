#pragma once

#include <QPointF>

// A base point with an angle (radians, single precision): the line through the
// base point whose slope is tan(angle + π/2).  The vertical offsetting of bezier
// paths intersects neighbouring ones.
class VLAngleAndPointHolder
{
public:
    QPointF basePoint() const { return m_basePoint; }
    void setBasePoint(QPointF point) { m_basePoint = point; }
    QPointF drawPoint() const { return m_drawPoint; }
    void setDrawPoint(QPointF point) { m_drawPoint = point; }
    float angle() const { return m_angle; }
    void setAngle(float angle) { m_angle = angle; }

    // Where this holder's line meets the other's, in single precision.  An
    // angle whose tangent is zero stands for a vertical line, met exactly at its
    // x; lines of equal slope never meet: (NaN, NaN).
    QPointF intersectionPointWith(const VLAngleAndPointHolder &other) const;

private:
    QPointF m_basePoint;
    QPointF m_drawPoint;
    float m_angle = 0;
};
