/*
 * Holds four margins and insets rectangles by them.
 */
#include "foundation/VLVThickness.h"

VLVThickness::VLVThickness(double left, double top, double right, double bottom)
    : m_left(left), m_top(top), m_right(right), m_bottom(bottom)
{
}

std::shared_ptr<VLVThickness> VLVThickness::initWithLeft(double left, double top, double right, double bottom)
{
    return std::make_shared<VLVThickness>(left, top, right, bottom);
}

QRectF VLVThickness::applyToRect(const QRectF &rect) const
{
    // Margins (1, 2, 3, 4) turn (0, 0, 10, 10) into (1, 2, 6, 4). Oversized margins give a
    // negative size.
    return QRectF(rect.x() + m_left, rect.y() + m_top, rect.width() - m_left - m_right,
                  rect.height() - m_top - m_bottom);
}
