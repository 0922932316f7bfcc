#pragma once

#include "platform/VLObject.h"

#include <QRectF>
#include <QString>

// One handle beside a topic: move, graft, unlock width or height, collapse,
// expand.  The topic's visual builds its controls, frames them (layer
// coordinates, as for a selected topic) and names their pictures and tool
// tips; the canvas shows the controls of the topic under the pointer.
class VLSTopicControl : public VLObject
{
    Q_OBJECT

public:
    enum ControlId : int { Move = 0, Graft = 1, UnlockWidth = 2, UnlockHeight = 3, Collapse = 4, Expand = 5 };
    enum Position : int { Left = 0, Right = 1, Above = 2, Below = 3 };

    static std::shared_ptr<VLSTopicControl> control() { return std::make_shared<VLSTopicControl>(); }

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame) { m_frame = frame; }
    int controlId() const { return m_controlId; }
    void setControlId(int controlId) { m_controlId = controlId; }
    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    QString tooltip() const { return m_tooltip; }
    void setTooltip(const QString &tooltip) { m_tooltip = tooltip; }
    // The picture's resource name and type ("Collapse", "pdf"); the canvas
    // loads and draws it.
    QString imageName() const { return m_imageName; }
    QString imageType() const { return m_imageType; }
    void loadImageNamed(const QString &name, const QString &type)
    {
        m_imageName = name;
        m_imageType = type;
    }

    // The frame, or for an unselected topic the frame moved 3 layer units
    // towards the topic.
    QRectF frameWhenSelected(bool selected) const;

private:
    QRectF m_frame;
    int m_controlId = 0;
    int m_position = 0;
    QString m_tooltip;
    QString m_imageName;
    QString m_imageType;
};
