#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class VLMTopicNodeViewModel;

// What a topic keeps of an element a plugin (or the topic itself) shows inside
// it: an indicator, a panel element, an action item.
class VLVGenericVisualProtocol
{
public:
    virtual ~VLVGenericVisualProtocol() = default;
    virtual void setTopicNodeViewModel(VLMTopicNodeViewModel *viewModel) = 0;
    virtual VLMTopicNodeViewModel *topicNodeViewModel() const = 0;
    virtual void notifyLayoutInvalid() {}
    virtual void notifyPositionChanged() {}
    virtual void setNeedsDisplay() {}
    virtual void setNeedsDisplayInRect(const QRectF &rect) { Q_UNUSED(rect); }
    virtual QRectF frame() const { return QRectF(); }
    virtual bool hitTestWithPoint(QPointF point) const
    {
        Q_UNUSED(point);
        return false;
    }
    virtual bool hitTestWithRect(const QRectF &rect) const
    {
        Q_UNUSED(rect);
        return false;
    }
};

// A visual element whose size its holder sets.
class VLVSizableVisualProtocol : public VLVGenericVisualProtocol
{
public:
    virtual void setSize(QSizeF size) = 0;
};
