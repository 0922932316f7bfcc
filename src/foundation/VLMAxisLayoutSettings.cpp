#include "foundation/VLMAxisLayoutSettings.h"

#include <cmath>

VLMAxisLayoutSettings::VLMAxisLayoutSettings(double a)
{
    double b = a;
    if (a > 315 || a <= 45) {
        m_orientation = 0;
        m_childrenOrigin = QPointF(1, 0.5);
        m_anchorPoint = QPointF(0, 0.5);
        m_growsLeftToRight = true;
        m_isHorizontal = false;
    } else if (a > 45 && a < 135) {
        m_orientation = 3;
        m_childrenOrigin = QPointF(0.5, 1);
        m_anchorPoint = QPointF(0.5, 0);
        m_growsLeftToRight = false;
        m_isHorizontal = true;
        b = a + 180;
    } else if (a >= 135 && a < 225) {
        m_orientation = 1;
        m_childrenOrigin = QPointF(0, 0.5);
        m_anchorPoint = QPointF(1, 0.5);
        m_growsLeftToRight = false;
        m_isHorizontal = false;
        b = a <= 180 ? a + 180 : a - 180;
    } else {
        // 225 to 315, and NaN.
        m_orientation = 2;
        m_childrenOrigin = QPointF(0.5, 0);
        m_anchorPoint = QPointF(0.5, 1);
        m_growsLeftToRight = true;
        m_isHorizontal = true;
    }
    m_axisOrientation = b == 0 ? b : std::fabs(b - 360);
}

std::shared_ptr<VLMAxisLayoutSettings> VLMAxisLayoutSettings::initWithAngle(double angle)
{
    return std::make_shared<VLMAxisLayoutSettings>(angle);
}
