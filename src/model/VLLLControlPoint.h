#pragma once

#include "foundation/VLXMLProtocol.h"

#include <QPointF>

#include <memory>
#include <mutex>

// One point of a link line's path: where the line passes and the bezier
// handles on either side of it.  A link line keeps the list of its points and
// replaces it as a whole through its undoable setter; a point registers no
// undo.  Compared by identity; not copied.
class VLLLControlPoint : public VLXMLProtocol
{
public:
    // All zeros, not automatic.
    VLLLControlPoint();
    VLLLControlPoint(const VLLLControlPoint &) = delete;
    VLLLControlPoint &operator=(const VLLLControlPoint &) = delete;

    // The line computes this point's handles itself.
    bool isAutomatic() const;
    void setIsAutomatic(bool isAutomatic);
    QPointF location() const;
    void setLocation(const QPointF &location);
    // Handle on the side of the preceding segment.
    QPointF startHandlePoint() const;
    void setStartHandlePoint(const QPointF &point);
    // Handle on the side of the following segment.
    QPointF endHandlePoint() const;
    void setEndHandlePoint(const QPointF &point);

    // Reads `is-automatic` (absent: automatic), `location` (absent or
    // unreadable: (0.5, 0)) and the handles (absent or unreadable: (0, 0)).
    // Null for a null element.
    static std::shared_ptr<VLLLControlPoint> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);
    // `is-automatic`, `location` and, for a point that is not automatic, the
    // two handles.
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const override;

    // Enters the class into the XML value-class registry (once).
    static void registerValueClass();

private:
    mutable std::mutex m_mutex;
    bool m_isAutomatic = false;
    QPointF m_location;
    QPointF m_startHandlePoint;
    QPointF m_endHandlePoint;
};
