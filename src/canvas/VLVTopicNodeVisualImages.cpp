// The side images' resize handles and the adornment icons of a topic visual:
// what lies under a point.

#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDAdornment.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVImageModel.h"
#include "shapes/VLVPartsArrays.h"

namespace {

VLMTopicShapeModelBase *imagesShapeModelOf(VLMTopicNodeViewModel *viewModel)
{
    return viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr;
}

// The image part a handle belongs to.
int imagesPartTypeForHandle(int handle)
{
    switch (handle) {
    case 1:
    case 2:
        return VLVPartType::ImageTop;
    case 3:
    case 4:
        return VLVPartType::ImageBottom;
    case 5:
    case 6:
        return VLVPartType::ImageLeft;
    case 7:
    case 8:
        return VLVPartType::ImageRight;
    default:
        return VLVPartType::None;
    }
}

// The band 4 thick around the handle's edge of `clip`.
QRectF imagesBandOfHandle(int handle, const QRectF &clip)
{
    switch (handle) {
    case 1:
    case 4:
        return QRectF(clip.left(), clip.top() - 2, clip.width(), 4);
    case 2:
    case 3:
        return QRectF(clip.left(), clip.bottom() - 2, clip.width(), 4);
    case 5:
    case 8:
        return QRectF(clip.left() - 2, clip.top(), 4, clip.height());
    case 6:
    case 7:
        return QRectF(clip.right() - 2, clip.top(), 4, clip.height());
    default:
        return QRectF();
    }
}

QRectF imagesClipRectOfHandle(VLMTopicShapeModelBase *shape, int handle)
{
    const int type = imagesPartTypeForHandle(handle);
    if (!shape || type == VLVPartType::None)
        return QRectF();
    const auto part = shape->partModelForPartType(type);
    const auto *image = dynamic_cast<const VLVImageModel *>(part.get());
    return image ? image->imageClipRect() : QRectF();
}

// A rectangle holds its left and top edges but not its right and bottom
// ones, so that neighbouring boxes never share a point; an empty one (a
// missing part) holds nothing.
bool imagesRectContains(const QRectF &rect, const QPointF &point)
{
    return rect.width() > 0 && rect.height() > 0 && point.x() >= rect.left() && point.x() < rect.right()
           && point.y() >= rect.top() && point.y() < rect.bottom();
}

} // namespace

QRectF VLVTopicNodeVisual::rectForHandle(int handle) const
{
    const int type = imagesPartTypeForHandle(handle);
    if (type == VLVPartType::None)
        return QRectF();
    const double s = m_controller ? m_controller->scaleFactor() : 1.0;
    const QRectF clip = imagesClipRectOfHandle(imagesShapeModelOf(m_viewModel), handle);
    if (clip.isNull())
        return QRectF();
    return imagesBandOfHandle(handle, QRectF(clip.topLeft() * s, clip.size() * s));
}

QRectF VLVTopicNodeVisual::cursorRectForHandle(int handle) const
{
    const QRectF rect = rectForHandle(handle);
    if (rect.isNull())
        return rect;
    const double s = m_controller ? m_controller->scaleFactor() : 1.0;
    const auto layout = latestLayoutData();
    return rect.translated((layout ? layout->absoluteLocation : QPointF()) * s);
}

int VLVTopicNodeVisual::enclosedImageResizeHandleAtPoint(const QPointF &topicPoint) const
{
    auto *shape = imagesShapeModelOf(m_viewModel);
    if (!shape)
        return NoImageHandle;
    QList<int> live;
    switch (m_selectedContent) {
    case TopImageContent:
        live = {1, 2};
        break;
    case BottomImageContent:
        live = {3, 4};
        break;
    case LeftImageContent:
        live = {5, 6};
        break;
    case RightImageContent:
        live = {7, 8};
        break;
    case TextContent: {
        // Only the borders between the text and the side images there are.
        const auto topic = m_topicNode ? m_topicNode->topic() : nullptr;
        if (!topic)
            break;
        if (topic->imageTop())
            live.append(2);
        if (topic->imageBottom())
            live.append(4);
        if (topic->imageLeft())
            live.append(6);
        if (topic->imageRight())
            live.append(8);
        break;
    }
    default:
        break;
    }
    for (const int handle : std::as_const(live)) {
        if (imagesRectContains(imagesBandOfHandle(handle, imagesClipRectOfHandle(shape, handle)), topicPoint))
            return handle;
    }
    return NoImageHandle;
}

std::shared_ptr<VLDAdornment> VLVTopicNodeVisual::adornmentUnderPoint(const QPointF &layerPoint) const
{
    auto *shape = imagesShapeModelOf(m_viewModel);
    const auto part = shape ? shape->partModelForPartType(VLVPartType::Adornments) : nullptr;
    const auto topic = m_topicNode ? m_topicNode->topic() : nullptr;
    if (!part || !topic || shape->getVisibleAdornmentsCount() == 0)
        return nullptr;
    const double s = m_controller ? m_controller->scaleFactor() : 1.0;
    const auto layout = latestLayoutData();
    const QPointF p = layerPoint - (layout ? layout->absoluteLocation : QPointF()) * s;
    const QPointF origin = part->location();
    const auto &adornments = topic->adornments();
    for (int i = 0; i < adornments.size(); ++i) {
        const QRectF box((origin.x() + 25.0 * i) * s, origin.y() * s, 24 * s, 24 * s);
        if (imagesRectContains(box, p))
            return adornments[i];
    }
    return nullptr;
}

int VLVTopicNodeVisual::adornmentInsertionIndexForPoint(const QPointF &layerPoint) const
{
    auto *shape = imagesShapeModelOf(m_viewModel);
    const auto part = shape ? shape->partModelForPartType(VLVPartType::Adornments) : nullptr;
    const auto topic = m_topicNode ? m_topicNode->topic() : nullptr;
    const int visible = shape ? shape->getVisibleAdornmentsCount() : 0;
    if (!part || !topic || visible == 0)
        return -1;
    const double s = m_controller ? m_controller->scaleFactor() : 1.0;
    const auto layout = latestLayoutData();
    const QPointF p = layerPoint - (layout ? layout->absoluteLocation : QPointF()) * s;
    const QPointF origin = part->location();
    for (int i = 0; i < topic->adornments().size(); ++i) {
        const QRectF box((origin.x() + 25.0 * i - 12) * s, origin.y() * s, 24 * s, 24 * s);
        if (imagesRectContains(box, p))
            return i;
    }
    return visible;
}
