#include "canvas/VLSTopicControl.h"

QRectF VLSTopicControl::frameWhenSelected(bool selected) const
{
    if (selected)
        return m_frame;
    switch (m_position) {
    case Left:
        return m_frame.translated(3, 0);
    case Right:
        return m_frame.translated(-3, 0);
    case Above:
        return m_frame.translated(0, 3);
    case Below:
        return m_frame.translated(0, -3);
    default:
        return m_frame;
    }
}
