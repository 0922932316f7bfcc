/*
 * Wraps one shared visual element as a part. Asking for the size answers the stored one and also
 * sets a flag, so a caller can tell that it was requested.
 */
#include "shapes/VLVPluginPartModel.h"

#include "shapes/VLVGenericVisualProtocol.h"

VLVPluginPartModel::VLVPluginPartModel(std::shared_ptr<VLVGenericVisualProtocol> element)
    : m_element(std::move(element))
{
}

VLVPluginPartModel::~VLVPluginPartModel() = default;

std::shared_ptr<VLVPluginPartModel> VLVPluginPartModel::initWithUIElement(
    std::shared_ptr<VLVGenericVisualProtocol> element)
{
    return std::make_shared<VLVPluginPartModel>(std::move(element));
}

QSizeF VLVPluginPartModel::size() const
{
    m_isSizeCalculated = true;
    return VLVPartsPlaceholder::size();
}
