/*
 * Answers the strip's size, with a stored zero size meaning that it has to be computed.
 * Invalidating stores that zero before raising the event, so a listener asking for the size
 * triggers the computation.
 */
#include "shapes/VLVPluginIndicatorsPanelModel.h"

#include "shapes/VLVPluginPartModel.h"

VLVPluginIndicatorsPanelModel::VLVPluginIndicatorsPanelModel() = default;
VLVPluginIndicatorsPanelModel::~VLVPluginIndicatorsPanelModel() = default;

QSizeF VLVPluginIndicatorsPanelModel::size() const
{
    if (VLVPartsPlaceholder::size() == QSizeF(0, 0))
        const_cast<VLVPluginIndicatorsPanelModel *>(this)->storeSize(calculateSize());
    return VLVPartsPlaceholder::size();
}

void VLVPluginIndicatorsPanelModel::invalidateSize()
{
    storeSize(QSizeF(0, 0));
    raiseWindowsStyleEventWithName(VLPartSizeChangedEvent);
}
