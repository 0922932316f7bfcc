#pragma once

#include <QPointF>
#include <atomic>
#include <cmath>

// The cancel flag of one layout pass.  The pass owner keeps the flag alive for
// as long as the pass runs and sets it from any thread; the layout code only
// reads it.  A null flag is never cancelled (synchronous passes, tests).
using VLMLayoutCancelFlag = std::atomic<bool>;

inline bool vlmIsLayoutCancelled(const VLMLayoutCancelFlag *flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

// The cancel flag of the work the calling thread does now, none by default.
// A map image job sets it for its whole run, so that a cancel also stops a
// layout pass run inline on that thread and the drawing of its layers.
inline thread_local const VLMLayoutCancelFlag *t_vlmAmbientCancelFlag = nullptr;

inline const VLMLayoutCancelFlag *vlmAmbientCancelFlag()
{
    return t_vlmAmbientCancelFlag;
}

inline bool vlmIsAmbientWorkCancelled()
{
    return vlmIsLayoutCancelled(t_vlmAmbientCancelFlag);
}

// Sets the calling thread's flag while it lives.
class VLMAmbientCancelScope
{
public:
    explicit VLMAmbientCancelScope(const VLMLayoutCancelFlag *flag) : m_outer(t_vlmAmbientCancelFlag)
    {
        t_vlmAmbientCancelFlag = flag;
    }
    ~VLMAmbientCancelScope() { t_vlmAmbientCancelFlag = m_outer; }
    VLMAmbientCancelScope(const VLMAmbientCancelScope &) = delete;
    VLMAmbientCancelScope &operator=(const VLMAmbientCancelScope &) = delete;

private:
    const VLMLayoutCancelFlag *m_outer;
};

// Layout numerics: coordinates are doubles, but lengths and offsets are judged
// in single precision and rounded to fixed places so that results do not depend
// on the last bits of a long chain of translations.
inline double vlmRoundToPlaces(double value, int places)
{
    const double scale = std::pow(10.0, places);
    return std::round(static_cast<double>(static_cast<float>(value)) * scale) / scale;
}

inline double vlmFloatLength(QPointF v)
{
    const float x = static_cast<float>(v.x());
    const float y = static_cast<float>(v.y());
    return static_cast<double>(std::sqrt(x * x + y * y));
}

// Upper bound on the rounds of any push loop of the layout.  Every push moves
// its polygon a positive distance one way, so a loop ends by itself; the cap
// keeps a pathological outline (NaN points, degenerate polygons) from spinning.
constexpr int VLMLayoutMaximumPushRounds = 10000;
