#pragma once

#include "foundation/VLVThickness.h"
#include "platform/VLObject.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The event a part raises when its size changed.
extern const QString VLPartSizeChangedEvent; // "SizeChanged"
// The event a part raises when it must be drawn again.
extern const QString VLPartRenderInvalidEvent; // "OnRenderInvalid"

// One rectangular piece of a topic's content (its text, an image, an icon, a
// panel), in the coordinates of its topic: the arrangement of the shape model
// writes its location and reads its size.  A plain placeholder stands for the
// fixed-size parts (icons, separator, adornment strip, task panel, expander);
// the parts with behaviour of their own derive from it.
class VLVPartsPlaceholder : public VLObject
{
    Q_OBJECT

public:
    // The tool-tip tag of a part that has no tool tip registered.
    static constexpr qint64 NoToolTipTag = -325928340;

    explicit VLVPartsPlaceholder(QSizeF size = QSizeF());
    ~VLVPartsPlaceholder() override;
    static std::shared_ptr<VLVPartsPlaceholder> initWithCGSize(QSizeF size);

    // Stores a different size and raises "SizeChanged"; an equal size changes
    // nothing.
    virtual void setSize(QSizeF size);
    virtual QSizeF size() const { return m_size; }

    QPointF location() const { return m_location; }
    void setLocation(QPointF location) { m_location = location; }
    QRectF frame() const { return QRectF(location(), size()); }

    const VLVThickness &margin() const { return m_margin; }
    void setMargin(const VLVThickness &margin) { m_margin = margin; }
    // The frame inset by the margin.
    QRectF boundsWithMarginApplied() const;

    QString tooltipString() const { return m_tooltipString; }
    void setTooltipString(const QString &tooltip) { m_tooltipString = tooltip; }
    qint64 tooltipTag() const { return m_tooltipTag; }
    void setTooltipTag(qint64 tag) { m_tooltipTag = tag; }
    // The canvas asks the owner of a tool-tip rectangle for its text.
    QString stringForToolTip() const { return m_tooltipString; }

    // Parts that observe something stop here; a plain part has nothing to stop.
    virtual void stopObserving() {}

protected:
    // Stores the size without any event.
    void storeSize(QSizeF size) { m_size = size; }

private:
    QSizeF m_size;
    QPointF m_location;
    VLVThickness m_margin;
    QString m_tooltipString;
    qint64 m_tooltipTag = NoToolTipTag;
};
