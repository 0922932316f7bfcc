/*
 * Sizes and places the image on one side of a topic. sideKeys() turns the image part into the key
 * names that value lookups and observers use. Observers on the node attach to its current view and
 * topic and move along when either is replaced; changes there arrive in observeValueForKeyPath(),
 * which recomputes what depends on them and raises the render event. calculateSize() gives the
 * outer size with padding, and calculateActualImageInfo() fits the image into the frame. Create
 * models with initWithTopicNode(), since the constructor does not start observing.
 */
#include "shapes/VLVImageModel.h"

#include "foundation/VLKVONotification.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "shapes/VLVPartsArrays.h"

namespace {

// Initial reports the present view or topic as soon as the observer is added, which attaches the
// inner observers. Prior adds a call before each change, in which the old object is let go.
constexpr quint64 kImageModelInitialPrior = VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior;


} // namespace

VLVImageModel::VLVImageModel(VLDTopicNode *topicNode, int imagePart, QSizeF contentSize)
    : m_imagePart(imagePart), m_topicNode(topicNode), m_contentSize(contentSize)
{
}

VLVImageModel::~VLVImageModel()
{
    // The notification centre must not call a destroyed model.
    stopObserving();
}

std::shared_ptr<VLVImageModel> VLVImageModel::initWithTopicNode(VLDTopicNode *topicNode, int imagePart,
                                                                QSizeF contentSize)
{
    auto model = std::make_shared<VLVImageModel>(topicNode, imagePart, contentSize);
    model->startObserving();
    return model;
}

// Gives the key names for this side, or null when the part is not an image part. The tables are
// static, so the pointer stays valid. Left and right images store a width, top and bottom ones a
// height.
const VLVImageModel::SideKeys *VLVImageModel::sideKeys() const
{
    static const SideKeys left{QStringLiteral("imageLeft"), QStringLiteral("imageLeftWidth"),
                               QStringLiteral("imageLeftLayoutMode"), QStringLiteral("imageLeftOpacity"),
                               QStringLiteral("paddingLeft")};
    static const SideKeys top{QStringLiteral("imageTop"), QStringLiteral("imageTopHeight"),
                              QStringLiteral("imageTopLayoutMode"), QStringLiteral("imageTopOpacity"),
                              QStringLiteral("paddingTop")};
    static const SideKeys right{QStringLiteral("imageRight"), QStringLiteral("imageRightWidth"),
                                QStringLiteral("imageRightLayoutMode"), QStringLiteral("imageRightOpacity"),
                                QStringLiteral("paddingRight")};
    static const SideKeys bottom{QStringLiteral("imageBottom"), QStringLiteral("imageBottomHeight"),
                                 QStringLiteral("imageBottomLayoutMode"), QStringLiteral("imageBottomOpacity"),
                                 QStringLiteral("paddingBottom")};
    switch (m_imagePart) {
    case VLVPartType::ImageLeft:
        return &left;
    case VLVPartType::ImageTop:
        return &top;
    case VLVPartType::ImageRight:
        return &right;
    case VLVPartType::ImageBottom:
        return &bottom;
    default:
        return nullptr;
    }
}

// Must run before a getter dereferences sideKeys(), which is null for any other part.
void VLVImageModel::checkImagePart() const
{
    if (!sideKeys())
        VLException::raise(QStringLiteral("InvalidImagePart"),
                           QStringLiteral("The image part specified (%1) was not an image part.").arg(m_imagePart));
}

QVariant VLVImageModel::viewValue(const QString &key) const
{
    // Without a node or view the result is an invalid QVariant, which converts to 0; callers that
    // need another default test for it.
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    return view ? view->valueForKey(key) : QVariant();
}

// --- Observation ----------------------------------------------------------------------

void VLVImageModel::startObserving()
{
    // The flag prevents a second registration, which would make each change arrive twice.
    if (m_observing || !m_topicNode || !sideKeys())
        return;
    m_observing = true;
    m_topicNode->addObserver(this, QStringLiteral("view"), &VLVImageModel::viewChangedForKeyPath, {},
                             kImageModelInitialPrior);
    m_topicNode->addObserver(this, QStringLiteral("topic"), &VLVImageModel::topicChangedForKeyPath, {},
                             kImageModelInitialPrior);
}

void VLVImageModel::stopObserving()
{
    if (!m_observing)
        return;
    m_observing = false;
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    m_observedView.reset();
    m_observedTopic.reset();
}

void VLVImageModel::startObservingView()
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    const SideKeys *keys = sideKeys();
    if (!view || !keys)
        return;
    // stopObservingView() must go through the same four keys. The image itself is watched on the
    // topic, not on the view.
    for (const QString &key : {keys->dimension, keys->layoutMode, keys->opacity, keys->padding})
        view->addObserver(this, key, &VLVImageModel::observeValueForKeyPath);
    // Remembers the view that was actually registered with, since the node may hold another one by
    // the time observing stops.
    m_observedView = view;
}

void VLVImageModel::stopObservingView()
{
    // Locked before the reset, because the reference is needed for the removal below. A view that
    // is already gone needs none.
    const auto view = m_observedView.lock();
    const SideKeys *keys = sideKeys();
    m_observedView.reset();
    if (!view || !keys)
        return;
    for (const QString &key : {keys->dimension, keys->layoutMode, keys->opacity, keys->padding})
        view->removeObserver(this, key, &VLVImageModel::observeValueForKeyPath);
}

void VLVImageModel::startObservingTopic()
{
    const auto topic = m_topicNode ? m_topicNode->topic() : nullptr;
    const SideKeys *keys = sideKeys();
    if (!topic || !keys)
        return;
    topic->addObserver(this, keys->image, &VLVImageModel::observeValueForKeyPath);
    m_observedTopic = topic;
}

void VLVImageModel::stopObservingTopic()
{
    const auto topic = m_observedTopic.lock();
    const SideKeys *keys = sideKeys();
    m_observedTopic.reset();
    if (topic && keys)
        topic->removeObserver(this, keys->image, &VLVImageModel::observeValueForKeyPath);
}

void VLVImageModel::viewChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change, const QVariant &)
{
    // Before the change the old view is released; after it, the node already returns the new one,
    // which startObservingView() picks up.
    if (change.isPrior)
        stopObservingView();
    else
        startObservingView();
}

void VLVImageModel::topicChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                           const QVariant &)
{
    if (change.isPrior)
        stopObservingTopic();
    else
        startObservingTopic();
}

void VLVImageModel::observeValueForKeyPath(const QString &keyPath, VLObject *, const VLKeyValueChange &,
                                           const QVariant &)
{
    const SideKeys *keys = sideKeys();
    if (!keys)
        return;
    // A new image, dimension or padding changes the outer size, while a new layout mode only
    // refits the image in the present frame. Opacity needs no calculation, just the render event
    // below.
    if (keyPath == keys->image)
        updateImage();
    else if (keyPath == keys->dimension || keyPath == keys->padding)
        calculateSize();
    else if (keyPath == keys->layoutMode)
        calculateActualImageInfo();
    raiseWindowsStyleEventWithName(VLPartRenderInvalidEvent);
}

// --- Values of the side -------------------------------------------------------------------

std::shared_ptr<VLDResource> VLVImageModel::getImageResource() const
{
    checkImagePart();
    const auto topic = m_topicNode ? m_topicNode->topic() : nullptr;
    if (!topic)
        return nullptr;
    switch (m_imagePart) {
    case VLVPartType::ImageLeft:
        return topic->imageLeft();
    case VLVPartType::ImageTop:
        return topic->imageTop();
    case VLVPartType::ImageRight:
        return topic->imageRight();
    // Only the bottom part can get here, as checkImagePart() has turned down everything that is
    // not an image part.
    default:
        return topic->imageBottom();
    }
}

int VLVImageModel::imageStretchMode() const
{
    checkImagePart();
    // An unset mode reads as 0, which shows the whole image; calculateActualImageInfo() handles
    // the values.
    return viewValue(sideKeys()->layoutMode).toInt();
}

float VLVImageModel::imageOpacity() const
{
    checkImagePart();
    const QVariant opacity = viewValue(sideKeys()->opacity);
    // An unset opacity means fully opaque. Converting the empty value directly would give 0 and
    // make the image invisible.
    return opacity.isValid() && !opacity.isNull() ? opacity.toFloat() : 1.0f;
}

float VLVImageModel::getPadding() const
{
    const SideKeys *keys = sideKeys();
    return keys ? viewValue(keys->padding).toFloat() : 0.0f;
}

// --- Sizes ----------------------------------------------------------------------------------

void VLVImageModel::setContentSize(QSizeF contentSize)
{
    m_contentSize = contentSize;
    // Recomputed before the event, so that listeners find the new size.
    calculateSize();
    raiseWindowsStyleEventWithName(VLPartRenderInvalidEvent);
}

void VLVImageModel::updateImage()
{
    // Without a resource the last size is kept.
    if (getImageResource())
        calculateSize();
}

namespace {

// The image's own size, empty without a resource or image.
QSizeF imageModelNaturalSize(const std::shared_ptr<VLDResource> &resource)
{
    if (!resource)
        return QSizeF();
    return QSizeF(resource->image().size());
}

} // namespace

// Scales the natural size down to fit a 64 by 64 box and never enlarges it. A 200 by 100 image
// gives 64; a 100 by 200 one is limited by its height and gives 100 * 64 / 200 = 32; a 40 by 20
// one stays 40.
double VLVImageModel::getDefaultWidth() const
{
    const QSizeF size = imageModelNaturalSize(getImageResource());
    if (size.isEmpty())
        return 64;
    if (size.width() > size.height())
        return qMin(size.width(), 64.0);
    const double height = qMin(size.height(), 64.0);
    return qMin(size.width() * height / size.height(), 64.0);
}

// Counterpart of getDefaultWidth(): a 200 by 100 image gives 100 * 64 / 200 = 32. Change both
// together, or the default size loses the image's proportions.
double VLVImageModel::getDefaultHeight() const
{
    const QSizeF size = imageModelNaturalSize(getImageResource());
    if (size.isEmpty())
        return 64;
    if (size.width() > size.height()) {
        const double width = qMin(size.width(), 64.0);
        return qMin(size.height() * width / size.width(), 64.0);
    }
    return qMin(size.height(), 64.0);
}

double VLVImageModel::getMinWidth() const
{
    const QSizeF size = imageModelNaturalSize(getImageResource());
    // An image smaller than 32 has its own width as the minimum, so a 20 wide image is not forced
    // up to 32.
    return size.isEmpty() ? 32 : qMin(size.width(), 32.0);
}

double VLVImageModel::getMinHeight() const
{
    const QSizeF size = imageModelNaturalSize(getImageResource());
    return size.isEmpty() ? 32 : qMin(size.height(), 32.0);
}

void VLVImageModel::calculateSize()
{
    const SideKeys *keys = sideKeys();
    if (!keys)
        return;
    const double padding = getPadding();
    const QVariant dimension = viewValue(keys->dimension);
    const bool hasDimension = dimension.isValid() && !dimension.isNull();
    // A default QSizeF is -1 by -1 and so does not count as no content; the tests for > 0 below
    // then supply the default measure.
    const bool noContent = m_contentSize == QSizeF(0, 0);
    const bool sideways = m_imagePart == VLVPartType::ImageLeft || m_imagePart == VLVPartType::ImageRight;
    QSizeF size;
    if (sideways) {
        // A stored 0 counts as unset only while there is no content. With content it is used as it
        // is, leaving just the padding as width.
        if (noContent && (!hasDimension || dimension.toInt() == 0)) {
            size = QSizeF(padding + getDefaultWidth(), getDefaultHeight());
        } else {
            // The image runs along the content's full height and padding widens it. With content
            // 200 by 80, a stored width of 50 and padding 8, the size is 58 by 80.
            const double height = m_contentSize.height() > 0 ? m_contentSize.height() : getDefaultHeight();
            const double width = padding + (hasDimension ? dimension.toDouble() : getDefaultWidth());
            size = QSizeF(width, height);
        }
    } else {
        if (noContent && (!hasDimension || dimension.toInt() == 0)) {
            size = QSizeF(getDefaultWidth(), padding + getDefaultHeight());
        } else {
            // The same with the axes swapped: content 200 by 80, a stored height of 50 and padding
            // 8 give 200 by 58.
            const double width = m_contentSize.width() > 0 ? m_contentSize.width() : getDefaultWidth();
            const double height = padding + (hasDimension ? dimension.toDouble() : getDefaultHeight());
            size = QSizeF(width, height);
        }
    }
    setSize(size);
}

void VLVImageModel::calculateActualImageInfo()
{
    if (!sideKeys())
        return;
    const QRectF frame = this->frame();
    const double padding = getPadding();
    // Padding is taken off the outer edge, the one away from the content. For a left image with
    // frame 0, 0, 58, 80 and padding 8, the clip starts at x = 8 and is 50 wide.
    switch (m_imagePart) {
    case VLVPartType::ImageLeft:
        m_imageClipRect = QRectF(frame.x() + padding, frame.y(), frame.width() - padding, frame.height());
        break;
    case VLVPartType::ImageRight:
        m_imageClipRect = QRectF(frame.x(), frame.y(), frame.width() - padding, frame.height());
        break;
    case VLVPartType::ImageTop:
        m_imageClipRect = QRectF(frame.x(), frame.y() + padding, frame.width(), frame.height() - padding);
        break;
    default:
        m_imageClipRect = QRectF(frame.x(), frame.y(), frame.width(), frame.height() - padding);
        break;
    }
    const auto resource = getImageResource();
    const QSizeF actual = resource ? resource->actualSize() : QSizeF();
    // Starts from the previous drawing size, which is kept for a stretch mode not listed below.
    QSizeF drawing = m_imageDrawingRect.size();
    // Without proportions to keep (no image, or an empty clip) the image fills
    // the clip rectangle instead of dividing by zero.
    if (actual.width() <= 0 || actual.height() <= 0 || m_imageClipRect.height() <= 0) {
        drawing = m_imageClipRect.size();
    } else {
        const double r = actual.width() / actual.height();
        const double c = m_imageClipRect.width() / m_imageClipRect.height();
        // Mode 0 fits the whole image inside the clip, mode 1 covers the clip and may overhang it,
        // mode 2 ignores proportions. With a 100 by 50 clip (c = 2) and a square image (r = 1),
        // they give 50 by 50, 100 by 100 and 100 by 50.
        switch (imageStretchMode()) {
        case 0:
            if (c > r)
                drawing = QSizeF(r * m_imageClipRect.height(), m_imageClipRect.height());
            else
                drawing = QSizeF(m_imageClipRect.width(), m_imageClipRect.width() / r);
            break;
        case 1:
            if (r > c)
                drawing = QSizeF(r * m_imageClipRect.height(), m_imageClipRect.height());
            else
                drawing = QSizeF(m_imageClipRect.width(), m_imageClipRect.width() / r);
            break;
        case 2:
            drawing = m_imageClipRect.size();
            break;
        default:
            break;
        }
    }
    m_imageDrawingRect = QRectF(QPointF(), drawing);
    // Centring splits the spare room of mode 0, or the overhang of mode 1, equally between both
    // sides.
    m_imageDrawingRect.moveCenter(m_imageClipRect.center());
}

bool VLVImageModel::canChangeWidthByDelta(double delta) const
{
    // The minimum applies to the image without its padding. With width 58, padding 8 and a minimum
    // of 32, a delta of -18 is still allowed and -19 is not.
    return size().width() + delta - getPadding() >= getMinWidth();
}

bool VLVImageModel::canChangeHeightByDelta(double delta) const
{
    return size().height() + delta - getPadding() >= getMinHeight();
}

void VLVImageModel::correctWidth(double width)
{
    // The given width includes the padding. The rectangles are refitted before the event, so a
    // redraw finds them up to date.
    storeSize(QSizeF(width, size().height()));
    calculateActualImageInfo();
    raiseWindowsStyleEventWithName(VLPartRenderInvalidEvent);
}

void VLVImageModel::correctHeight(double height)
{
    // As in correctWidth(), the value is the outer measure, and the other dimension stays as it
    // was.
    storeSize(QSizeF(size().width(), height));
    calculateActualImageInfo();
    raiseWindowsStyleEventWithName(VLPartRenderInvalidEvent);
}
