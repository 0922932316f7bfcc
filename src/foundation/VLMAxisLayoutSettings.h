#pragma once

#include <QPointF>
#include <memory>

// What a layout angle implies for an axis layout: on which side of the parent
// the children go, which way they grow and where they attach.  Everything but
// the children origin is fixed by the angle.
class VLMAxisLayoutSettings
{
public:
    // `angle` in degrees.  Angles outside 0 to 360 are taken as they are.
    explicit VLMAxisLayoutSettings(double angle);
    static std::shared_ptr<VLMAxisLayoutSettings> initWithAngle(double angle);
    // The one shared, unchanging settings of `angle` (children from the
    // parent's centre when `centredChildren`): every topic laid out at the
    // same angle holds the same record.  Safe from any thread.
    static std::shared_ptr<const VLMAxisLayoutSettings> sharedWithAngle(double angle, bool centredChildren);

    // Degrees.
    double axisOrientation() const { return m_axisOrientation; }
    bool isHorizontal() const { return m_isHorizontal; }
    bool growsLeftToRight() const { return m_growsLeftToRight; }
    // In unit coordinates of the parent.
    QPointF childrenOrigin() const { return m_childrenOrigin; }
    void setChildrenOrigin(QPointF origin) { m_childrenOrigin = origin; }
    // In unit coordinates of the child.
    QPointF anchorPoint() const { return m_anchorPoint; }
    // 0 to 3.
    int orientation() const { return m_orientation; }

private:
    double m_axisOrientation = 0;
    bool m_isHorizontal = false;
    bool m_growsLeftToRight = false;
    QPointF m_childrenOrigin;
    QPointF m_anchorPoint;
    int m_orientation = 0;
};
