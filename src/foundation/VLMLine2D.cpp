/*
 * Builds immutable segments and derives length, perpendicular and ordering from the vector
 * computed at construction. Because the points never change, the cached perpendicular cannot go
 * stale.
 */
#include "foundation/VLMLine2D.h"

#include "foundation/VLGeometryFunctions.h"

VLMLine2D::VLMLine2D(PrivateTag, QPointF startPoint, QPointF endPoint)
    : m_startPoint(startPoint),
      m_endPoint(endPoint),
      m_vector(endPoint.x() - startPoint.x(), endPoint.y() - startPoint.y())
{
}

std::shared_ptr<VLMLine2D> VLMLine2D::initWithStartPoint(QPointF startPoint, QPointF endPoint)
{
    // The constructor has to be public for make_shared; its private tag type steers callers to the
    // factories.
    return std::make_shared<VLMLine2D>(PrivateTag{}, startPoint, endPoint);
}

std::shared_ptr<VLMLine2D> VLMLine2D::lineWithStartPoint(QPointF startPoint, QPointF endPoint)
{
    return initWithStartPoint(startPoint, endPoint);
}

double VLMLine2D::length() const
{
    return VLGeometryMath::singleLength(m_vector);
}

std::shared_ptr<VLMLine2D> VLMLine2D::perpendicular() const
{
    if (!m_perpendicular) {
        // From (1, 1) to (4, 5) the vector is (3, 4), so the perpendicular ends at (-3, 4). It
        // keeps the length and holds no pointer back to this line, so no ownership cycle arises.
        const QPointF end(m_startPoint.x() - m_vector.y(), m_startPoint.y() + m_vector.x());
        m_perpendicular = initWithStartPoint(m_startPoint, end);
    }
    return m_perpendicular;
}

QList<QPointF> VLMLine2D::points() const
{
    return {m_startPoint, m_endPoint};
}

int VLMLine2D::compareLengths(const VLMLine2D &other) const
{
    const double mine = length();
    const double theirs = other.length();
    if (mine > theirs)
        return 1;
    if (mine < theirs)
        return -1;
    return 0;
}

QString VLMLine2D::description() const
{
    return QString::asprintf("Start point %f, %f\nEnd point %f, %f", m_startPoint.x(), m_startPoint.y(), m_endPoint.x(),
                             m_endPoint.y());
}
