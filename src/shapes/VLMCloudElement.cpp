/*
 * Writes the two points of a bump as text, each coordinate with six decimals.
 */
#include "shapes/VLMCloudElement.h"

QString VLMCloudElement::description() const
{
    return QStringLiteral("Inner point %1 %2 Outer point %3 %4")
        .arg(m_inner.x(), 0, 'f', 6)
        .arg(m_inner.y(), 0, 'f', 6)
        .arg(m_outer.x(), 0, 'f', 6)
        .arg(m_outer.y(), 0, 'f', 6);
}
