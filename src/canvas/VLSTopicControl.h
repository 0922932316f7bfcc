#pragma once

#include "platform/VLObject.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>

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
    // The picture's resource name and type ("Collapse", "pdf").
    QString imageName() const { return m_imageName; }
    QString imageType() const { return m_imageType; }
    // Takes the picture from the cache that all controls share (keyed by the
    // name alone), loading it on a miss.  A picture that cannot be made is
    // logged; the control then has none and nothing is cached, so the next
    // control that needs it tries again.
    void loadImageNamed(const QString &name, const QString &type);
    // The picture, held by the shared cache; null when it could not be made.
    QImage image() const { return m_image; }

    // Where pictures come from: the name and type give an image or a null
    // one.  The default draws the canvas's own glyphs ("MoveThumb",
    // "GraftThumb", "Padlock", "Collapse", "Expand") and otherwise looks for
    // a resource ":/controls/<name>.<type>" or ":/controls/<name>.png".
    // Tests replace it; replacing it empties the cache.
    using ImageLoader = std::function<QImage(const QString &name, const QString &type)>;
    static void setImageLoader(ImageLoader loader);
    static QImage defaultImageNamed(const QString &name, const QString &type);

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
    QImage m_image;
};
