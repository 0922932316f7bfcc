#pragma once

#include <QPointF>
#include <cmath>

#include "foundation/VLCancellation.h"

// The cancel flag of one layout pass.  The pass owner keeps the flag alive for
// as long as the pass runs and sets it from any thread; the layout code only
// reads it.  A null flag is never cancelled (synchronous passes, tests).
using VLMLayoutCancelFlag = VLCancelFlag;

inline bool vlmIsLayoutCancelled(const VLMLayoutCancelFlag *flag)
{
    return vlIsCancelled(flag);
}

// The cancel flag of the work the calling thread does now (a map image job
// sets it for its whole run, so that a cancel also stops a layout pass run
// inline on that thread and the drawing of its layers).
inline const VLMLayoutCancelFlag *vlmAmbientCancelFlag()
{
    return vlAmbientCancelFlag();
}

inline bool vlmIsAmbientWorkCancelled()
{
    return vlIsAmbientWorkCancelled();
}

using VLMAmbientCancelScope = VLAmbientCancelScope;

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
