// The side images and the adornment icons of a topic visual: what lies
// under a point, the image commands of the context menu, the form in which
// a side image travels in a drag, and the adornment insertion cursor.

#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDAdornment.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVImageModel.h"
#include "shapes/VLVPartsArrays.h"
#include "styles/VLDFillStyle.h"

#include <cmath>

VL_LOGGER(VLVTopicNodeVisual)

const QString VLSerializedTopicImagePboardType = QStringLiteral("VLSerializedTopicImagePboardType");

namespace {

// Null without a view model or for a shape of another class; the callers treat that as a topic
// without images.
VLMTopicShapeModelBase *imagesShapeModelOf(VLMTopicNodeViewModel *viewModel)
{
    return viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr;
}

// The image part a handle belongs to.
int imagesPartTypeForHandle(int handle)
{
    // Of each pair, the odd handle is the image's outer edge and the even one its edge towards the
    // text, as imagesBandOfHandle places them. The numbers in the two switches must stay in step.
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
    // For a clip of (0, 0, 100, 40), handle 2 gives (0, 38, 100, 4), half of it on either side of
    // the edge. An empty clip still gives a band 4 thick but of no length, which
    // imagesRectContains rejects.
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

// The visible part of the image in the topic's unscaled coordinates. It is a null rectangle for an
// unknown handle, a missing part or a part that is no image.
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

// The result is scaled but still relative to the topic; cursorRectForHandle adds the topic's
// location.
QRectF VLVTopicNodeVisual::rectForHandle(int handle) const
{
    const int type = imagesPartTypeForHandle(handle);
    if (type == VLVPartType::None)
        return QRectF();
    const double s = m_controller ? m_controller->scaleFactor() : 1.0;
    const QRectF clip = imagesClipRectOfHandle(imagesShapeModelOf(m_viewModel), handle);
    // This must be tested before the band is built: the band of a null clip has a thickness of 4
    // and is no longer null, so callers testing isNull would take it for a handle.
    if (clip.isNull())
        return QRectF();
    // The clip is scaled first and the band laid around it afterwards, so the band stays 4 thick
    // at every scale. At scale 2 a clip of (10, 10, 100, 40) becomes (20, 20, 200, 80), and handle
    // 2 gives (20, 98, 200, 4).
    return imagesBandOfHandle(handle, QRectF(clip.topLeft() * s, clip.size() * s));
}

QRectF VLVTopicNodeVisual::cursorRectForHandle(int handle) const
{
    const QRectF rect = rectForHandle(handle);
    if (rect.isNull())
        return rect;
    const double s = m_controller ? m_controller->scaleFactor() : 1.0;
    const auto layout = latestLayoutData();
    // The location is in map units and must be scaled like the rectangle. Without a layout it
    // counts as (0, 0).
    return rect.translated((layout ? layout->absoluteLocation : QPointF()) * s);
}

// Expects the point unscaled and relative to the topic, since the clip rectangles are used here
// without the scale factor. Which handles can be hit depends on the selected content: both edges
// of a selected image, or the inner edges around selected text.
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
    // Where bands overlap, the first handle in the list wins; with the text selected, top and
    // bottom come before left and right.
    for (const int handle : std::as_const(live)) {
        if (imagesRectContains(imagesBandOfHandle(handle, imagesClipRectOfHandle(shape, handle)), topicPoint))
            return handle;
    }
    return NoImageHandle;
}

// Takes a point in scaled map coordinates, like adornmentInsertionIndexForPoint, and subtracts the
// topic's scaled location before comparing it with the icon boxes.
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
        // Icons are 24 wide and start 25 apart, so a strip of 1 between two of them hits neither.
        // With the row at x = 10 and scale 2, icon 1 covers x from 70 up to but not including 118.
        const QRectF box((origin.x() + 25.0 * i) * s, origin.y() * s, 24 * s, 24 * s);
        if (imagesRectContains(box, p))
            return adornments[i];
    }
    return nullptr;
}

// The row's origin in the topic's unscaled coordinates. No value means that there is no adornment
// part, which a point of (0, 0) could not express.
std::optional<QPointF> VLVTopicNodeVisual::adornmentPartLocation() const
{
    auto *shape = imagesShapeModelOf(m_viewModel);
    const auto part = shape ? shape->partModelForPartType(VLVPartType::Adornments) : nullptr;
    if (!part)
        return std::nullopt;
    return part->location();
}

// Gives the place in the adornment list before which a dropped icon would go, or -1 when the topic
// shows no adornments.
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
        // The boxes lie half an icon to the left of the icons, so the left half of an icon means
        // before it and the right half before the next. With the row at x = 10 and scale 1, icon 0
        // covers 10 to 34: a point at x = 15 gives 0, one at x = 30 gives 1.
        const QRectF box((origin.x() + 25.0 * i - 12) * s, origin.y() * s, 24 * s, 24 * s);
        if (imagesRectContains(box, p))
            return i;
    }
    // A point in none of the boxes, such as one beyond the last icon, stands for the end of the
    // visible row.
    return visible;
}

// --- Image commands --------------------------------------------------------------------------------

namespace {

using ImagesView = VLDTopicMapView;
using ImagesGetter = QVariant (ImagesView::*)() const;
using ImagesSetter = void (ImagesView::*)(const QVariant &);

// The view record's fields of one side (quadrants 0 top, 1 bottom, 2 left,
// 3 right), and the part that shows its image.
struct ImagesSide
{
    // The image belongs to the topic, so these two are called on the topic object; the members
    // that follow are called on its view record. The getters return variants in which null means
    // that the field is not set.
    const std::shared_ptr<VLDResource> &(VLDTopicAdornments::*image)() const;
    void (VLDTopicAdornments::*setImage)(const std::shared_ptr<VLDResource> &);
    ImagesGetter size;
    ImagesSetter setSize;
    ImagesGetter layoutMode;
    ImagesSetter setLayoutMode;
    ImagesGetter opacity;
    ImagesSetter setOpacity;
    ImagesSetter setPadding;
    int partType;
    bool horizontal; // top and bottom: sized by height, beside the text's width
    // The name of the size in the serialized form. It differs between horizontal and vertical
    // sides, so a height is not taken for a width when an image moves from the top to the left.
    const char *sizeKey;
};

const ImagesSide *imagesSide(int quadrant)
{
    // The index is the quadrant number, so the order of the rows matters. Other numbers give null,
    // including the 4 that setSerializedTopicImage uses for the texture of the fill.
    static const ImagesSide sides[4] = {
        {&VLDTopicAdornments::imageTop, &VLDTopicAdornments::setImageTop, &ImagesView::imageTopHeight,
         &ImagesView::setImageTopHeight, &ImagesView::imageTopLayoutMode, &ImagesView::setImageTopLayoutMode,
         &ImagesView::imageTopOpacity, &ImagesView::setImageTopOpacity, &ImagesView::setPaddingTop,
         VLVPartType::ImageTop, true, "height"},
        {&VLDTopicAdornments::imageBottom, &VLDTopicAdornments::setImageBottom, &ImagesView::imageBottomHeight,
         &ImagesView::setImageBottomHeight, &ImagesView::imageBottomLayoutMode, &ImagesView::setImageBottomLayoutMode,
         &ImagesView::imageBottomOpacity, &ImagesView::setImageBottomOpacity, &ImagesView::setPaddingBottom,
         VLVPartType::ImageBottom, true, "height"},
        {&VLDTopicAdornments::imageLeft, &VLDTopicAdornments::setImageLeft, &ImagesView::imageLeftWidth,
         &ImagesView::setImageLeftWidth, &ImagesView::imageLeftLayoutMode, &ImagesView::setImageLeftLayoutMode,
         &ImagesView::imageLeftOpacity, &ImagesView::setImageLeftOpacity, &ImagesView::setPaddingLeft,
         VLVPartType::ImageLeft, false, "width"},
        {&VLDTopicAdornments::imageRight, &VLDTopicAdornments::setImageRight, &ImagesView::imageRightWidth,
         &ImagesView::setImageRightWidth, &ImagesView::imageRightLayoutMode, &ImagesView::setImageRightLayoutMode,
         &ImagesView::imageRightOpacity, &ImagesView::setImageRightOpacity, &ImagesView::setPaddingRight,
         VLVPartType::ImageRight, false, "width"},
    };
    return quadrant >= 0 && quadrant < 4 ? &sides[quadrant] : nullptr;
}

// A positive finite number of a property list (integer or real); none for
// anything else.
std::optional<double> imagesPositiveNumber(const QVariant &value)
{
    const auto type = value.typeId();
    if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int
        && type != QMetaType::ULongLong && type != QMetaType::UInt)
        return std::nullopt;
    const double number = value.toDouble();
    // NaN is not below or equal to zero, so the comparison alone would let it through.
    if (!std::isfinite(number) || number <= 0)
        return std::nullopt;
    return number;
}

// The key that carries the version of the serialized form; a reader takes
// only the version it knows.
const QString ImagesVersionKey = QStringLiteral("serializedTopicImageVersion");
constexpr int ImagesVersion = 1;
// The form holds no image bytes (they stay in the resource cache): far less
// than this is ever written.
constexpr qsizetype ImagesMaximumBytes = 1 << 20;
// Sizes beyond this are no side image's.
constexpr double ImagesMaximumSize = 100000;

} // namespace

// Null for an unknown quadrant, a null node or a node without a topic, so callers need only test
// the result.
std::shared_ptr<VLDResource> VLVTopicNodeVisual::imageInQuadrant(const VLDTopicNode *node, int quadrant)
{
    const ImagesSide *side = imagesSide(quadrant);
    const auto topic = node ? node->topic() : nullptr;
    return side && topic ? (topic.get()->*side->image)() : nullptr;
}

// A null variant results for an unknown quadrant as well as for an opacity that is not set.
QVariant VLVTopicNodeVisual::imageOpacityInQuadrant(const VLDTopicMapView &view, int quadrant)
{
    const ImagesSide *side = imagesSide(quadrant);
    return side ? (view.*side->opacity)() : QVariant();
}

void VLVTopicNodeVisual::setImageOpacityInQuadrant(VLDTopicMapView &view, int quadrant, const QVariant &opacity)
{
    if (const ImagesSide *side = imagesSide(quadrant))
        (view.*side->setOpacity)(opacity);
}

void VLVTopicNodeVisual::setImagePaddingInQuadrant(VLDTopicMapView &view, int quadrant, const QVariant &padding)
{
    if (const ImagesSide *side = imagesSide(quadrant))
        (view.*side->setPadding)(padding);
}

void VLVTopicNodeVisual::setImageLayoutModeFromContextMenu(int quadrant, int tag)
{
    const ImagesSide *side = imagesSide(quadrant);
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    // Accepts the same modes, 0 to 2, as readSerializedTopicImage, so that a mode set here can
    // also travel in a drag.
    if (!side || !view || tag < 0 || tag > 2)
        return;
    (view.get()->*side->setLayoutMode)(tag);
}

void VLVTopicNodeVisual::setImageOpacityFromContextMenu(int quadrant, double value)
{
    const ImagesSide *side = imagesSide(quadrant);
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    // NaN and infinity are dropped here and do not reach the view record.
    if (!side || !view || !std::isfinite(value))
        return;
    (view.get()->*side->setOpacity)(value);
}

void VLVTopicNodeVisual::resetImageFromContextMenu(int quadrant)
{
    const ImagesSide *side = imagesSide(quadrant);
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    if (!side || !view)
        return;
    // Null variants unset the four fields instead of writing default values. The image itself
    // belongs to the topic and stays.
    ImagesView *record = view.get();
    (record->*side->setOpacity)(QVariant());
    (record->*side->setSize)(QVariant());
    (record->*side->setLayoutMode)(QVariant());
    (record->*side->setPadding)(QVariant());
}

void VLVTopicNodeVisual::makeImageNaturalSize(int quadrant)
{
    makeImageNaturalSizeForNode(m_topicNode, imagesShapeModelOf(m_viewModel), quadrant);
}

// Needs only a node and optionally its shape, so it also works without a visual. The shape serves
// to measure the present text; the changes go to the view record alone.
void VLVTopicNodeVisual::makeImageNaturalSizeForNode(VLDTopicNode *node, VLMTopicShapeModelBase *shape, int quadrant)
{
    const ImagesSide *side = imagesSide(quadrant);
    const auto view = node ? node->view() : nullptr;
    const auto resource = VLVTopicNodeVisual::imageInQuadrant(node, quadrant);
    if (!side || !view || !resource)
        return;
    ImagesView *record = view.get();
    // Only one dimension is stored: the height for top and bottom, the width for left and right.
    // The other one is served by the preferred text size below.
    const QSizeF natural = resource->actualSize();
    (record->*side->setSize)(side->horizontal ? natural.height() : natural.width());
    (record->*side->setLayoutMode)(0);
    // The text beside the image at least as long as the image, so that the
    // image shows whole.
    const QSizeF text = shape ? shape->getTextSizeForImage(side->partType) : QSizeF();
    if (side->horizontal) {
        // An unset preference converts to 0 and counts as none. For a top image 300 wide, a
        // preference of 200 grows to 300 and one of 400 stays; with none, text already 350 wide is
        // left without a preference.
        const double preferred = record->preferredTextWidth().toDouble();
        if (preferred > 0)
            record->setPreferredTextWidth(std::max(preferred, natural.width()));
        else if (natural.width() > text.width())
            record->setPreferredTextWidth(natural.width());
    } else {
        // The same rule for left and right images, with heights: the text grows to the image's
        // height but does not shrink.
        const double preferred = record->preferredTextHeight().toDouble();
        if (preferred > 0)
            record->setPreferredTextHeight(std::max(preferred, natural.height()));
        else if (natural.height() > text.height())
            record->setPreferredTextHeight(natural.height());
    }
}

void VLVTopicNodeVisual::removeTextureImageFromContextMenu()
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    // Only the texture is cleared; the fill style object and its other settings remain.
    if (view && view->fillStyle())
        view->fillStyle()->setTextureImage(nullptr);
}

// --- The serialized side image ------------------------------------------------------------------

QByteArray VLVTopicNodeVisual::serializedTopicImageInQuadrant(int quadrant) const
{
    const ImagesSide *side = imagesSide(quadrant);
    const auto resource = VLVTopicNodeVisual::imageInQuadrant(m_topicNode, quadrant);
    if (!side || !resource)
        return QByteArray();
    QVariantMap dictionary = resource->dictionaryRepresentation();
    dictionary.insert(ImagesVersionKey, ImagesVersion);
    // The node needs no null check here, because imageInQuadrant found a resource through it.
    if (const auto view = m_topicNode->view()) {
        const QVariant mode = (view.get()->*side->layoutMode)();
        // Unset fields are left out of the form, so that the receiver can tell them from set ones
        // and choose its own values.
        if (!mode.isNull())
            dictionary.insert(QStringLiteral("layoutMode"), mode.toInt());
        const QVariant size = (view.get()->*side->size)();
        if (!size.isNull())
            dictionary.insert(QString::fromLatin1(side->sizeKey), size.toDouble());
    }
    return VLPropertyList::data(dictionary);
}

// Checks the data from the outside in (length, property list, version, field types, ranges) and
// stops at the first failure. On success the dictionary is returned without the version key; on
// failure the reason is stored if the caller passed a place for it.
std::optional<QVariantMap> VLVTopicNodeVisual::readSerializedTopicImage(const QByteArray &data, QString *reason)
{
    const auto fail = [reason](const QString &why) -> std::optional<QVariantMap> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (data.isEmpty())
        return fail(QStringLiteral("no data"));
    // Tested before parsing, so that oversized data costs no parsing work.
    if (data.size() > ImagesMaximumBytes)
        return fail(QStringLiteral("%1 bytes, more than a side image's form holds").arg(data.size()));
    QString error;
    std::optional<QVariantMap> dictionary = VLPropertyList::fromData(data, &error);
    if (!dictionary)
        return fail(error);
    const QVariant version = dictionary->value(ImagesVersionKey);
    // The type must match as well as the value: the text "1" or a real 1.0 is refused.
    if (version.typeId() != QMetaType::LongLong || version.toLongLong() != ImagesVersion)
        return fail(QStringLiteral("version %1 is not %2").arg(version.toString()).arg(ImagesVersion));
    for (const QString &key : {VLDResource::ContentHashKey, VLDResource::UrlKey, VLDResource::FallbackUrlKey,
                               VLDResource::OriginalFilenameKey, VLDResource::IdKey}) {
        const auto found = dictionary->constFind(key);
        // A missing key passes here; only a value that is present and no string fails. The content
        // hash alone gets a further check below.
        if (found != dictionary->constEnd() && found->typeId() != QMetaType::QString)
            return fail(QStringLiteral("\"%1\" is no text").arg(key));
    }
    if (!VLDResource::isValidContentHash(dictionary->value(VLDResource::ContentHashKey).toString()))
        return fail(QStringLiteral("no valid content hash"));
    if (dictionary->contains(QStringLiteral("layoutMode"))) {
        const QVariant mode = dictionary->value(QStringLiteral("layoutMode"));
        if (mode.typeId() != QMetaType::LongLong || mode.toLongLong() < 0 || mode.toLongLong() > 2)
            return fail(QStringLiteral("\"layoutMode\" is no layout mode"));
    }
    // Both sizes are checked whichever side the image came from, since the target side is not
    // known here. A missing size is accepted.
    for (const QString &key : {QStringLiteral("height"), QStringLiteral("width")}) {
        if (!dictionary->contains(key))
            continue;
        const std::optional<double> size = imagesPositiveNumber(dictionary->value(key));
        if (!size || *size > ImagesMaximumSize)
            return fail(QStringLiteral("\"%1\" is no size").arg(key));
    }
    dictionary->remove(ImagesVersionKey);
    return dictionary;
}

// Quadrants 0 to 3 place the image at a side, 4 makes it the texture of the topic's fill. The data
// is read and the resource obtained before the topic or its view is touched, so a failure there
// leaves both unchanged.
bool VLVTopicNodeVisual::setSerializedTopicImage(const QByteArray &data, int quadrant)
{
    if (!m_topicNode || quadrant < 0 || quadrant > 4)
        return false;
    QString reason;
    const std::optional<QVariantMap> dictionary = readSerializedTopicImage(data, &reason);
    if (!dictionary) {
        VLLogWarn(QStringLiteral("A dragged topic image cannot be placed: %1").arg(reason));
        return false;
    }
    VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(m_topicNode->persistentDocument());
    const auto resource = manager ? manager->findOrCreateImageResourceFromInfo(*dictionary) : nullptr;
    if (!resource) {
        // The store has said why; nothing is changed.
        VLLogWarn(QStringLiteral("A dragged topic image cannot be placed: the document has no image for it"));
        return false;
    }
    const auto view = m_topicNode->view();
    if (quadrant == 4) {
        if (view && view->fillStyle())
            view->fillStyle()->setTextureImage(resource);
        return true;
    }
    // Not null here: 4 was dealt with above and the other numbers outside 0 to 3 were refused at
    // the start.
    const ImagesSide *side = imagesSide(quadrant);
    if (const auto topic = m_topicNode->topic())
        (topic.get()->*side->setImage)(resource);
    if (!view)
        return true;
    ImagesView *record = view.get();
    // A form without a mode clears the field, so that the mode of an image formerly at this side
    // does not carry over to the new one.
    const QVariant mode = dictionary->value(QStringLiteral("layoutMode"));
    (record->*side->setLayoutMode)(mode.isNull() ? QVariant() : QVariant(mode.toInt()));
    // Finds a value only when the form came from a side measured the same way. An image dragged
    // from top to bottom keeps its height; from top to left there is no "width" and the natural
    // size is used.
    const QVariant size = dictionary->value(QString::fromLatin1(side->sizeKey));
    if (!size.isNull()) {
        (record->*side->setSize)(size.toDouble());
    } else {
        // The natural size is capped at 64, so that a large image does not swamp the topic: 200
        // becomes 64, while 40 stays 40.
        const QSizeF natural = resource->actualSize();
        (record->*side->setSize)(std::min(side->horizontal ? natural.height() : natural.width(), 64.0));
    }
    return true;
}
