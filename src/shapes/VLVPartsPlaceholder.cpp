/*
 * Holds the size and frame behaviour common to the parts. A different size is stored before the
 * event is raised, so a listener asking for the size gets the new one, and an equal size raises
 * nothing.
 */
#include "shapes/VLVPartsPlaceholder.h"

const QString VLPartSizeChangedEvent = QStringLiteral("SizeChanged");
const QString VLPartRenderInvalidEvent = QStringLiteral("OnRenderInvalid");

VLVPartsPlaceholder::VLVPartsPlaceholder(QSizeF size) : m_size(size) {}

VLVPartsPlaceholder::~VLVPartsPlaceholder() = default;

std::shared_ptr<VLVPartsPlaceholder> VLVPartsPlaceholder::initWithCGSize(QSizeF size)
{
    return std::make_shared<VLVPartsPlaceholder>(size);
}

void VLVPartsPlaceholder::setSize(QSizeF size)
{
    if (size == m_size)
        return;
    m_size = size;
    raiseWindowsStyleEventWithName(VLPartSizeChangedEvent);
}

QRectF VLVPartsPlaceholder::boundsWithMarginApplied() const
{
    return m_margin.applyToRect(frame());
}
