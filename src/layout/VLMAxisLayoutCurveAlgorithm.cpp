/*
 * Bends a group of children around their parent: an arc is derived from the parent's size and
 * spacing, and each child's offset along the growth axis follows from its angle on that arc.
 * Asking for an offset refreshes the arc first, which is skipped while the settings text stays the
 * same.
 */
#include "layout/VLMAxisLayoutCurveAlgorithm.h"

#include "layout/VLMLayoutData.h"

#include <cmath>

namespace {

// The growth axis is vertical for orientations strictly between 45 and 135.
bool curveAxisIsVertical(double orientation)
{
    return orientation > 45 && orientation < 135;
}

} // namespace

QString VLMAxisLayoutCurveAlgorithm::settingsString() const
{
    const QSizeF size = m_parent->viewSize();
    qsizetype first = 0;
    qsizetype second = 0;
    for (const VLMLayoutData *child : m_parent->defaultTypeChildren())
        (child->isInSecondLayoutGroup() ? second : first)++;
    return QString::asprintf("Size = %.3fx%.3f,OrientationAngle= %.3f, Spacing=%.3f, MaxChildrenOnOneSide=%lu",
                             size.width(), size.height(), m_parent->axisLayoutSettings().axisOrientation(),
                             m_parent->viewChildrenOffset(), static_cast<unsigned long>(std::max(first, second)));
}

void VLMAxisLayoutCurveAlgorithm::recalculateCurve()
{
    const QString settings = settingsString();
    if (settings == m_previousSettings)
        return;
    const QSizeF size = m_parent->viewSize();
    double w = size.width();
    double h = size.height();
    if (curveAxisIsVertical(m_parent->axisLayoutSettings().axisOrientation()))
        std::swap(w, h);
    const double t = m_parent->childrenOffset();
    const double a = w * 0.5 + t;
    const double R = std::max(h * 0.5 + t, a);
    const double k = a != 0 ? R / a : 1;
    // The circle is centred at c on the growth axis and passes through a on that axis and R across
    // it. With w = 100, h = 300, t = 50: a = 100, R = 200, c = -150, r = 250, and the start angle
    // is acos(0.6), about 53 degrees.
    const double c = (a / 2) * (1 - k * k);
    const double r = a - c;
    const float gx = static_cast<float>(w * 0.5 - c);
    const float gy = static_cast<float>(h * 0.5);
    const double g = static_cast<double>(std::sqrt(gx * gx + gy * gy));
    // The box corner lies g from the arc's centre; a corner outside the arc pushes the children
    // out by the excess, at most t.
    m_xDiff = 0;
    if (t > r - g)
        m_xDiff = std::max(0.0, std::min(t, g - r));
    m_startAngle = r != 0 ? static_cast<double>(std::acos(static_cast<float>(-c / r))) : 0;
    m_previousSettings = settings;
}

double VLMAxisLayoutCurveAlgorithm::getXOffsetForNode(VLMNodeProtocol *node)
{
    recalculateCurve();
    auto *record = dynamic_cast<VLMLayoutData *>(node);
    const bool second = record && record->isInSecondLayoutGroup();
    qsizetype index = 0;
    qsizetype count = 0;
    for (const VLMLayoutData *child : m_parent->defaultTypeChildren()) {
        if (child->isInSecondLayoutGroup() != second)
            continue;
        if (child == record)
            index = count;
        ++count;
    }
    // At least five slots are assumed, so small groups stay near the middle: with a start angle of
    // 90 degrees, three children sit at 36, 0 and -36 degrees.
    const double step = 2 * m_startAngle / static_cast<double>(std::max<qsizetype>(count, 5));
    const double phi =
        static_cast<double>(static_cast<float>(count - 1) * 0.5f) * step - static_cast<double>(index) * step;
    double w = m_parent->viewSize().width();
    if (curveAxisIsVertical(m_parent->axisLayoutSettings().axisOrientation()))
        w = m_parent->viewSize().height();
    const double t = m_parent->childrenOffset();
    return t * 0.5 + static_cast<double>(std::cos(static_cast<float>(phi))) * (w * 0.5 + t * 0.5) + m_xDiff;
}
