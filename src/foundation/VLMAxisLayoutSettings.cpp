/*
 * Turns a layout angle into one of four cases, each fixing the side, the growth direction and the
 * attachment points of the children, plus a mirrored axis angle. Callers get either a record of
 * their own from initWithAngle or a shared constant one from a locked table in sharedWithAngle.
 */
#include "foundation/VLMAxisLayoutSettings.h"

#include <QHash>

#include <cmath>
#include <cstring>
#include <mutex>

VLMAxisLayoutSettings::VLMAxisLayoutSettings(double a)
{
    double b = a;
    // The limits 45 and 315 belong to the horizontal-angle case and the vertical case
    // respectively: 45 gives orientation 0, 315 gives 2, and 135 gives 1.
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
    // 30 gives 330; 90 becomes 270 above and gives 90; 200 becomes 20 and gives 340. Zero is kept
    // apart because it would otherwise come out as 360.
    m_axisOrientation = b == 0 ? b : std::fabs(b - 360);
}

std::shared_ptr<VLMAxisLayoutSettings> VLMAxisLayoutSettings::initWithAngle(double angle)
{
    return std::make_shared<VLMAxisLayoutSettings>(angle);
}

std::shared_ptr<const VLMAxisLayoutSettings> VLMAxisLayoutSettings::sharedWithAngle(double angle, bool centredChildren)
{
    const auto make = [&] {
        auto settings = std::make_shared<VLMAxisLayoutSettings>(angle);
        if (centredChildren)
            settings->setChildrenOrigin(QPointF(0.5, 0.5));
        return std::shared_ptr<const VLMAxisLayoutSettings>(std::move(settings));
    };
    // Keyed by the angle's bits, so that -0 and NaN keep their own records.
    quint64 bits = 0;
    // Compared as a double, NaN would never match its own entry and each call would add another.
    std::memcpy(&bits, &angle, sizeof bits);
    const std::pair<quint64, bool> key(bits, centredChildren);
    static std::mutex mutex;
    static QHash<std::pair<quint64, bool>, std::shared_ptr<const VLMAxisLayoutSettings>> shared;
    // A map holds a handful of angles; past this many the records are made
    // one by one again rather than kept for good.
    constexpr qsizetype maxShared = 1024;
    // Held through lookup, creation and insertion, so two threads asking for a new angle cannot
    // each make a record.
    const std::lock_guard lock(mutex);
    const auto found = shared.constFind(key);
    if (found != shared.constEnd())
        return found.value();
    auto settings = make();
    if (shared.size() < maxShared)
        shared.insert(key, settings);
    return settings;
}
