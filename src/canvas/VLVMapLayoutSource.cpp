/*
 * Decides who builds a map's layout source: an installed maker when there is one, else the layout
 * engine's map view model.
 */
#include "canvas/VLVMapLayoutSource.h"

#include "canvas/VLVMapViewModelLayoutSource.h"

namespace {
VLVMapLayoutSource::Maker &layoutSourceMaker()
{
    // Built at the first call, so a maker can be installed during static initialisation.
    static VLVMapLayoutSource::Maker maker;
    return maker;
}
} // namespace

VLVMapLayoutSource::~VLVMapLayoutSource() = default;

void VLVMapLayoutSource::setMaker(Maker maker)
{
    layoutSourceMaker() = std::move(maker);
}

bool VLVMapLayoutSource::hasMaker()
{
    return bool(layoutSourceMaker());
}

std::unique_ptr<VLVMapLayoutSource> VLVMapLayoutSource::make(const std::shared_ptr<VLDMap> &map, bool immediate)
{
    // An installed maker's answer is final, null included; nothing falls back to the default.
    if (layoutSourceMaker())
        return layoutSourceMaker()(map, immediate);
    return VLVMapViewModelLayoutSource::make(map, immediate);
}

std::unique_ptr<VLVMapLayoutSource> VLVMapLayoutSource::makeInSlices(const std::shared_ptr<VLDMap> &map, bool immediate)
{
    if (layoutSourceMaker())
        return layoutSourceMaker()(map, immediate);
    return VLVMapViewModelLayoutSource::makeInSlices(map, immediate);
}
