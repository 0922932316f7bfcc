// The canvas as the destination of drags: which type a drag is taken as,
// which topic is under the pointer, what the drag is answered, and what the
// drop does to the model.  Topic trees go to a graft overlay; images for a
// topic go to the image chooser; everything else is done here through the
// model's own setters, each with its undo.

#include "canvas/VLSCanvasView.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "canvas/interaction/VLSCanvasKeyboard.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "canvas/interaction/VLSImageDropOverlayView.h"
#include "document/VLDragPayloads.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLString.h"
#include "model/VLDAdornment.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLVCard.h"
#include "styles/VLThemedColor.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>

// Qt's drag events are turned into a DragInfo, evaluated by dragOperationForInfo and answered
// through answerDrag, unless dragBelongsToOverlay sends them on to the scene. The evaluation is
// more than a query: it stores the drag's type, the topic under the pointer and the insertion
// index in members, and the drop handlers work from these. performDragOperation therefore relies
// on an evaluation at the drop point and clears the target only after the handler has returned.
// The insertion cursor is found through the same target, so it has to be hidden before the target
// changes.
VL_LOGGER(VLSCanvasDropDestination)

const QString VLSCanvasView::ResourcesDragType = QStringLiteral("VLResourcesPBoard");
const QString VLSCanvasView::PeopleDragType = QStringLiteral("ABPeopleUIDsPboardType");
const QString VLSCanvasView::GroupsDragType = QStringLiteral("ABGroupsUIDsPboardType");
const QString VLSCanvasView::MediaImageDragType = QStringLiteral("VLMediaImage");
const QString VLSCanvasView::MediaBackgroundDragType = QStringLiteral("VLMediaBackground");
const QString VLSCanvasView::MediaAdornmentArrayDragType = QStringLiteral("VLMediaAdornmentArray");
const QString VLSCanvasView::MediaAdornmentDragType = QStringLiteral("VLMediaAdornment");
const QString VLSCanvasView::ColorDragType = QStringLiteral("application/x-color");
// This name and the next are for the program's own use and are not formats a drag carries: both
// stand for the one text/uri-list, which dropTypeForMimeData assigns to one of them.
const QString VLSCanvasView::FileNamesDragType = QStringLiteral("text/uri-list;files");
const QString VLSCanvasView::URLDragType = QStringLiteral("text/uri-list;url");
const QString VLSCanvasView::URLNameDragType = QStringLiteral("text/x-moz-url");

namespace {

const QString kUriListType = QStringLiteral("text/uri-list");
const QString kQtImageType = QStringLiteral("application/x-qt-image");
const QString kRichTextType = QStringLiteral("text/rtf");
const QString kPlainTextType = QStringLiteral("text/plain");
const QString kDroppedMediaImage = QStringLiteral("VLDroppedMediaImage");
const QString kTaskResourceAssigned = QStringLiteral("VLTaskResourceAssigned");
// The icons of adornments are this wide, one point apart.
constexpr double kAdornmentSize = 24.0;
// Larger vCard files are not read.
constexpr qint64 kMaximumVCardFile = VLVCard::MaximumSize;

bool isAlone(Qt::KeyboardModifiers modifiers, Qt::KeyboardModifier key)
{
    // The keypad flag is masked out, so Ctrl with a keypad key still counts as Ctrl alone, while
    // Ctrl with Shift does not.
    return (modifiers & ~Qt::KeypadModifier) == key;
}

// Command stands for Ctrl here.
bool commandAlone(Qt::KeyboardModifiers modifiers)
{
    return isAlone(modifiers, Qt::ControlModifier);
}

bool optionAlone(Qt::KeyboardModifiers modifiers)
{
    return isAlone(modifiers, Qt::AltModifier);
}

// The drop's files: the local files of its uri list, in order.
QStringList droppedPaths(const QMimeData *data)
{
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        // Web addresses in a mixed list are passed over, so the result can be empty although the
        // list is not.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

// The first address of the uri list that is no local file.
QUrl droppedURL(const QMimeData *data)
{
    for (const QUrl &url : data->urls()) {
        if (url.isValid() && !url.isLocalFile() && !url.scheme().isEmpty())
            return url;
    }
    return {};
}

bool isImagePath(const QString &path)
{
    // Judged by the suffix alone, without opening the file, so that it can be asked on each move
    // of a drag. The file is read only at the drop.
    return VLResourceManager::isImage(QFileInfo(path).suffix().toLower());
}

bool isPDFPath(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

QImage imageOfType(const QMimeData *data, const QString &type)
{
    // Qt's own image type holds a decoded picture and no bytes, so it is read through imageData().
    // For other types the size is checked before decoding; too many bytes give a null image, which
    // the callers report as a failed drop.
    if (type == kQtImageType)
        return qvariant_cast<QImage>(data->imageData());
    const QByteArray bytes = data->data(type);
    if (bytes.size() > VLDragPayloads::MaximumPayloadSize)
        return {};
    return QImage::fromData(bytes);
}

// The name that goes with a dragged address: the second line of the
// browsers' "text/x-moz-url" (UTF-16, else UTF-8).
QString droppedURLName(const QMimeData *data)
{
    if (!data->hasFormat(VLSCanvasView::URLNameDragType))
        return {};
    const QByteArray bytes = data->data(VLSCanvasView::URLNameDragType);
    QString text;
    // UTF-16 is told by an even length and a zero among the first two bytes: a text starting with
    // "ht" begins 68 00 in UTF-16 but 68 74 in UTF-8. The address is the first line, so data of a
    // single line gives an empty name.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0 && (bytes.at(1) == 0 || bytes.at(0) == 0))
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    else
        text = QString::fromUtf8(bytes);
    const QStringList lines = text.split(QLatin1Char('\n'));
    return lines.size() > 1 ? lines.at(1).trimmed() : QString();
}

// The list of links is copied, extended and set again as a whole, so that the change goes through
// the topic's setter. A topic may have no list at all, which counts as an empty one here. A null
// node, or one without a topic, is left alone.
void appendHyperlink(VLDTopicNode *node, const QString &url, const QString &displayName)
{
    const auto topic = node ? node->topic() : nullptr;
    if (!topic)
        return;
    QList<VLDTopic::LinkPtr> links = topic->links().value_or(QList<VLDTopic::LinkPtr>());
    links.append(std::make_shared<VLHyperlink>(VLString::cleanedString(displayName), VLString::cleanedString(url)));
    topic->setLinks(links);
}

// The fading picture of an item that went up in a puff, at a map point.
class VLSPoofItem : public VLSCanvasOverlay
{
public:
    VLSPoofItem(VLSCanvasView *canvas, const QPointF &mapPoint) : VLSCanvasOverlay(canvas)
    {
        // With ItemHasNoContents set Qt would not call paint. Ignoring transformations keeps the
        // picture the same size at any zoom, although its position is in map coordinates.
        setFlag(QGraphicsItem::ItemHasNoContents, false);
        setFlag(QGraphicsItem::ItemIgnoresTransformations);
        setPos(mapPoint);
        m_picture = VLSImageDropOverlayView::disappearingItemCursor();
        auto *fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(300);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            // The value runs from 1 to 0 in 300 ms. At 0.4 the picture has opacity 0.4 and scale
            // 1.3; it ends invisible at 1.5 times its size.
            setOpacity(value.toDouble());
            setScale(1.0 + 0.5 * (1.0 - value.toDouble()));
        });
        connect(fade, &QVariantAnimation::finished, this, [this] {
            if (VLSCanvasView *view = mapView())
                view->removeOverlay(this);
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    QRectF boundingRect() const override
    {
        // Centred on the item's origin, so that the picture grows evenly around the map point.
        return QRectF(-m_picture.width() / 2.0, -m_picture.height() / 2.0, m_picture.width(), m_picture.height());
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->drawPixmap(boundingRect().topLeft(), m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

// --- Types ---------------------------------------------------------------------------------------

QStringList VLSCanvasView::vCardDragTypes()
{
    return {QStringLiteral("text/vcard"), QStringLiteral("text/x-vcard"), QStringLiteral("public.vcard")};
}

// Qt's decoded image comes first, then the formats its image plugins read, without repeats. The
// list is built once, on first use. Its order matters, because the evaluation takes the first
// entry that the drag carries.
QStringList VLSCanvasView::imageDragTypes()
{
    static const QStringList types = [] {
        QStringList list{kQtImageType};
        for (const QByteArray &type : QImageReader::supportedMimeTypes()) {
            const QString name = QString::fromLatin1(type);
            if (!list.contains(name))
                list.append(name);
        }
        return list;
    }();
    return types;
}

// The order is the order of preference, as dropTypeForMimeData returns the first match. Images
// stand before files and addresses, so a picture dragged together with its link is taken as the
// picture. Plain text stands last because it often comes along with something more specific.
QStringList VLSCanvasView::supportedDragTypes()
{
    QStringList types{VLGraftOverlayView::TopicTreeType, ResourcesDragType, PeopleDragType, GroupsDragType};
    types += vCardDragTypes();
    types += {MediaImageDragType,     MediaBackgroundDragType, MediaAdornmentArrayDragType,
              MediaAdornmentDragType, ColorDragType,           VLThemedColorPboardType};
    types += imageDragTypes();
    types += {FileNamesDragType, URLDragType, kRichTextType, kPlainTextType};
    return types;
}

QString VLSCanvasView::dropTypeForMimeData(const QMimeData *data)
{
    if (!data)
        return {};
    // A uri list is the file-names type when it is empty or starts with a
    // local file, else the URL type.
    QString uriListType;
    if (data->hasFormat(kUriListType)) {
        const QList<QUrl> urls = data->urls();
        // The first entry decides for the whole list: a local file followed by a web address
        // counts as files, and the reverse as an address.
        uriListType = urls.isEmpty() || urls.first().isLocalFile() ? FileNamesDragType : URLDragType;
    }
    for (const QString &type : supportedDragTypes()) {
        // hasFormat would not find these two names in the data, so they are compared with the
        // class worked out above. The continue goes on with the search when the list is of the
        // other class.
        if (type == FileNamesDragType || type == URLDragType) {
            if (type == uriListType)
                return type;
            continue;
        }
        if (type == kQtImageType ? data->hasImage() : data->hasFormat(type))
            return type;
    }
    return {};
}

// --- Qt's drag events ----------------------------------------------------------------------------

namespace {

// The evaluation and the drop handlers take this struct instead of the Qt event, so one set of
// functions serves the enter, the moves and the drop. The data pointer is borrowed and is valid
// only while the event is handled.
VLSCanvasView::DragInfo dragInfoOf(const QDropEvent *event)
{
    VLSCanvasView::DragInfo info;
    info.data = event->mimeData();
    info.viewportPoint = event->position();
    info.modifiers = event->modifiers();
    info.sourceActions = event->possibleActions();
    info.source = event->source();
    return info;
}

void answerDrag(QDropEvent *event, VLSCanvasView::DropOperation operation)
{
    switch (operation) {
    case VLSCanvasView::DropOperation::None:
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    case VLSCanvasView::DropOperation::Copy:
        event->setDropAction(Qt::CopyAction);
        break;
    case VLSCanvasView::DropOperation::Move:
        event->setDropAction(Qt::MoveAction);
        break;
    case VLSCanvasView::DropOperation::Delete:
        // Our own sources take the link action for a delete.
        event->setDropAction(Qt::LinkAction);
        break;
    }
    // Plain accept() is needed here: acceptProposedAction() would put the proposed action back
    // over the one just set.
    event->accept();
}

} // namespace

// Decides whether the scene or the canvas handles an event. A drag that was handed on stays with
// the overlay until it leaves or drops. Otherwise topic trees go to a graft overlay that is
// already open, as it is when the drag began on this canvas.
bool VLSCanvasView::dragBelongsToOverlay(const QMimeData *data) const
{
    if (!data)
        return false;
    if (m_graftHandedOn || (graftOverlay() && data->hasFormat(VLGraftOverlayView::TopicTreeType)))
        return true;
    // The chooser of an image dragged out of one of this canvas's topics is
    // that drag's destination.
    const VLSImageDropOverlayView *chooser = imageDropOverlay();
    return chooser && chooser->imageDictionary().isEmpty() && data->hasFormat(VLSerializedTopicImagePboardType);
}

// The flag is lowered first, since one left over from an earlier drag would make
// dragBelongsToOverlay claim this one. draggingEntered may raise it again, which is why it is
// tested a second time below; the operation it returned does not count in that case.
void VLSCanvasView::dragEnterEvent(QDragEnterEvent *event)
{
    m_graftHandedOn = false;
    if (dragBelongsToOverlay(event->mimeData())) {
        QGraphicsView::dragEnterEvent(event);
        return;
    }
    const DropOperation operation = draggingEntered(dragInfoOf(event));
    m_cursorBlinkTimer->start();
    if (m_graftHandedOn) {
        QGraphicsView::dragEnterEvent(event);
        // The overlay answers from the first move on.
        event->accept();
        return;
    }
    answerDrag(event, operation);
    // Qt sends the moves and the drop only to a widget that took the enter:
    // a drag of a type the canvas knows is followed, so that the answer can
    // change with the place and the keys.
    if (operation == DropOperation::None && !keyboard()->isPresentationLocked()
        && !dropTypeForMimeData(event->mimeData()).isEmpty())
        event->accept();
}

void VLSCanvasView::dragMoveEvent(QDragMoveEvent *event)
{
    if (dragBelongsToOverlay(event->mimeData())) {
        QGraphicsView::dragMoveEvent(event);
        return;
    }
    answerDrag(event, draggingUpdated(dragInfoOf(event)));
}

void VLSCanvasView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // The overlays hear of the leave while they are still in the scene, and only then is a graft
    // overlay opened for a drag from elsewhere removed. The overlay of this canvas's own tree drag
    // stays, because the flag is not set for it and the drag may come back.
    if (m_graftHandedOn || graftOverlay() || imageDropOverlay())
        QGraphicsView::dragLeaveEvent(event);
    if (m_graftHandedOn) {
        m_graftHandedOn = false;
        if (VLGraftOverlayView *overlay = graftOverlay())
            removeOverlay(overlay);
    }
    draggingExited();
    m_cursorBlinkTimer->stop();
}

void VLSCanvasView::dropEvent(QDropEvent *event)
{
    if (dragBelongsToOverlay(event->mimeData())) {
        // Kept aside because the flag must be down for the next drag, while the removal below
        // still has to know whether the overlay was opened for a drag from elsewhere.
        const bool handedOn = m_graftHandedOn;
        m_graftHandedOn = false;
        QGraphicsView::dropEvent(event);
        // A graft overlay of a drag from elsewhere goes once its drop is
        // done (a concluded one is going already).
        if (handedOn) {
            if (VLGraftOverlayView *overlay = graftOverlay(); overlay && !overlay->hasGoneAway())
                removeOverlay(overlay);
        }
        return;
    }
    const DragInfo info = dragInfoOf(event);
    // The drag evaluated where it is dropped: its answer is the drop's action.
    const DropOperation operation = dragOperationForInfo(info);
    // The operation is worked out before this call, which clears the target. A handler may succeed
    // although the evaluation said None, and then a copy is reported; when it fails, the source is
    // told that nothing was taken.
    if (performDragOperation(info))
        answerDrag(event, operation == DropOperation::None ? DropOperation::Copy : operation);
    else
        answerDrag(event, DropOperation::None);
    m_cursorBlinkTimer->stop();
}

// --- Evaluation ----------------------------------------------------------------------------------

QPointF VLSCanvasView::dragLayerPoint(const DragInfo &info) const
{
    // Layer points are map points times the zoom: at a scale of 2 the map point (100, 50) becomes
    // (200, 100). The insertion index is asked for in layer points, while the search for topics
    // divides by the scale again.
    return mapToScene(info.viewportPoint.toPoint()) * viewScale();
}

// Settles once, as the drag comes in, whether it began in this window; the answers for images and
// for the empty canvas depend on that later. Topic trees get None because the overlay answers for
// them: dragEnterEvent sees the flag raised and passes over this value.
VLSCanvasView::DropOperation VLSCanvasView::draggingEntered(const DragInfo &info)
{
    if (keyboard()->isPresentationLocked())
        return DropOperation::None;
    if (info.data && info.data->hasFormat(VLGraftOverlayView::TopicTreeType)) {
        beginGraftOperationWithInfo(info);
        return DropOperation::None;
    }
    // From this window: its source, or the window of its source.
    bool internal = m_adornmentDragLive;
    // The source of a QDrag may be any QObject, so its parents are climbed to the first widget,
    // whose window decides. A drag from another program has no source: the loop does not run and
    // the drag counts as external, unless this canvas has an adornment drag running.
    for (const QObject *object = info.source; object && !internal; object = object->parent()) {
        if (const auto *widget = qobject_cast<const QWidget *>(object)) {
            internal = widget->window() == window();
            break;
        }
    }
    m_isDropInternal = internal;
    return dragOperationForInfo(info);
}

void VLSCanvasView::beginGraftOperationWithInfo(const DragInfo &info)
{
    Q_UNUSED(info);
    if (m_mapViewController)
        m_mapViewController->finishEditingVisual();
    // Without a map controller the flag stays down and the drag is refused. An overlay already in
    // the scene is used again, so that two never take the same drag.
    if (!mapVisualController())
        return;
    // Qt cannot start a drag anew from the overlay: the overlay goes into the
    // scene and the canvas hands it the rest of this drag's events.
    if (!graftOverlay())
        addOverlay(new VLGraftOverlayView(this));
    m_graftHandedOn = true;
}

void VLSCanvasView::clearDropTarget()
{
    m_dropTarget.reset();
}

// Hides the line at the old index before the new one is stored; blinkCursor draws it at the new
// place on its next turn. Without a visual the index is -1, which means no place and stops the
// blinking. An unchanged index returns early, so that small moves do not disturb the blink.
void VLSCanvasView::updateInsertionIndex(VLVTopicNodeVisual *visual, const QPointF &layerPoint)
{
    const int index = visual ? visual->adornmentInsertionIndexForPoint(layerPoint) : -1;
    if (index == m_adornmentInsertionIndex)
        return;
    changeAdornmentInsertionCursorState(false, m_adornmentInsertionIndex);
    m_adornmentInsertionIndex = index;
}

// Answers for one pointer position and leaves the type, target and insertion index behind for the
// drop. The keys are read anew on each call, so pressing Ctrl, Alt or Shift changes the answer
// during the drag. The model itself is not changed here.
VLSCanvasView::DropOperation VLSCanvasView::dragOperationForInfo(const DragInfo &info)
{
    if (keyboard()->isPresentationLocked() || !info.data)
        return DropOperation::None;
    m_dropType = dropTypeForMimeData(info.data);
    if (m_dropType == MediaAdornmentArrayDragType)
        m_externalDraggingAdornments = true;

    const QPointF layerPoint = dragLayerPoint(info);
    VLDTopicNode *target = nullptr;
    if (mapVisualController() && m_mouseDispatch) {
        // Link lines take part, above the topics, as for a press.
        const QList<VLDTopicNode *> nodes = m_mouseDispatch->nodesUnderMapPoint(layerPoint / viewScale());
        target = nodes.isEmpty() ? nullptr : nodes.first();
    }
    if (!target || target != dropTarget()) {
        // Must come before m_dropTarget changes, because the visual to update is found through
        // dropTarget(). The other way round the line would stay on the topic just left.
        changeAdornmentInsertionCursorState(false, m_adornmentInsertionIndex);
        m_adornmentInsertionIndex = -1;
        if (target)
            m_dropTarget = std::static_pointer_cast<VLDTopicNode>(target->shared_from_this());
        else
            m_dropTarget.reset();
    }
    if (!target)
        return dropOnEmptyCanvas(info);

    VLVTopicNodeVisual *visual = mapVisualController()->getTopicVisualForTopicNode(target);
    const Qt::KeyboardModifiers modifiers = info.modifiers;
    // An alias of the member and not a copy: once m_dropType is cleared further down, type is
    // empty as well and must not be read.
    const QString &type = m_dropType;
    // A background dropped on a topic is treated like an image. It becomes the map's background
    // only on the empty canvas.
    if (type == MediaImageDragType || type == MediaBackgroundDragType)
        return target->isLinkLine() ? DropOperation::None : DropOperation::Copy;
    if (type == MediaAdornmentArrayDragType) {
        updateInsertionIndex(visual, layerPoint);
        return target->canAddAdornment() ? DropOperation::Copy : DropOperation::None;
    }
    if (type == MediaAdornmentDragType) {
        // Only the canvas that started an adornment drag knows the adornment.
        const auto dragged = m_internalDraggingAdornment.lock();
        const auto source = m_dragSource.lock();
        if (!m_adornmentDragLive || !dragged || !source)
            return DropOperation::None;
        updateInsertionIndex(visual, layerPoint);
        // Alt asks for a copy, but the request counts only if the source offers that action.
        const bool copyOffered = info.sourceActions.testFlag(Qt::CopyAction) && modifiers.testFlag(Qt::AltModifier);
        if (target == source.get()) {
            if (copyOffered) {
                m_dropCursor = DropCursor::DragCopy;
                return DropOperation::Copy;
            }
            m_dropCursor = DropCursor::Arrow;
            const auto topic = target->topic();
            // Within its own topic the icon can be moved when the insertion index differs from its
            // present one: for an icon at 1, index 0 gives Move and index 1 gives None.
            const int current = topic ? int(topic->adornments().indexOf(dragged)) : -1;
            return m_adornmentInsertionIndex != current ? DropOperation::Move : DropOperation::None;
        }
        // Another topic that takes no adornments answers with a delete: letting go there removes
        // the icon from the topic it came from.
        if (!target->canAddAdornment()) {
            m_dropCursor = DropCursor::DisappearingItem;
            return DropOperation::Delete;
        }
        m_dropCursor = copyOffered ? DropCursor::DragCopy : DropCursor::Arrow;
        return copyOffered ? DropOperation::Copy : DropOperation::Move;
    }
    if (type == PeopleDragType || type == GroupsDragType) {
        // No address book here: its records are never found.
        return DropOperation::None;
    }
    if (type == ResourcesDragType || vCardDragTypes().contains(type))
        return target->canAddTaskData() ? DropOperation::Copy : DropOperation::None;
    if (type == FileNamesDragType) {
        const QStringList paths = droppedPaths(info.data);
        if (paths.isEmpty())
            return DropOperation::None;
        // The first file decides for the whole drop. An image file becomes a topic image unless
        // Ctrl alone is held, a PDF only if Ctrl alone is held; other files are attached or
        // linked. dropFiles repeats these conditions, so a change here must be made there too.
        const QString &first = paths.first();
        if (isImagePath(first) && !commandAlone(modifiers))
            return DropOperation::Copy;
        if (isPDFPath(first) && commandAlone(modifiers))
            return DropOperation::Copy;
        return target->canAddAttachedFile() || target->canAddHyperlink() ? DropOperation::Copy : DropOperation::None;
    }
    if (type == URLDragType) {
        const QUrl url = droppedURL(info.data);
        if (!url.isValid())
            return DropOperation::None;
        if (isImagePath(url.path()))
            return DropOperation::Copy;
        return target->canAddHyperlink() ? DropOperation::Copy : DropOperation::None;
    }
    if (type == ColorDragType || type == VLThemedColorPboardType)
        return DropOperation::Copy;

    // Anything else is taken as the first image it carries.
    m_dropType.clear();
    // What is left is an image, text or a type the canvas does not know. Text gets this far only
    // if the drag has no image, since images come earlier in supportedDragTypes, so the search
    // then finds nothing and the answer is None.
    for (const QString &imageType : imageDragTypes()) {
        if (imageType == kQtImageType ? info.data->hasImage() : info.data->hasFormat(imageType)) {
            m_dropType = imageType;
            break;
        }
    }
    if (m_dropType.isEmpty() || target->isLinkLine())
        return DropOperation::None;
    if (!m_isDropInternal)
        return DropOperation::Copy;
    // Inside the window an image is moved unless copying is the single action offered: Copy alone
    // gives Copy, Copy together with Move gives Move.
    return info.sourceActions == Qt::CopyAction ? DropOperation::Copy : DropOperation::Move;
}

// A drop on the bare map replaces the map's background picture, so plain images and files need
// Shift held, and only the background type goes without it. Dragging something within the window
// and letting go between topics therefore leaves the background as it is.
VLSCanvasView::DropOperation VLSCanvasView::dropOnEmptyCanvas(const DragInfo &info)
{
    if (m_isDropInternal) {
        // Of the drags from this window only an adornment dragged out of its
        // topic ends here: it goes.
        if (m_dropType == MediaAdornmentDragType && m_adornmentDragLive && m_internalDraggingAdornment.lock()) {
            m_dropCursor = DropCursor::DisappearingItem;
            return DropOperation::Delete;
        }
        return DropOperation::None;
    }
    const bool shift = info.modifiers.testFlag(Qt::ShiftModifier);
    if (m_dropType == MediaBackgroundDragType)
        return DropOperation::Copy;
    if (m_dropType == MediaImageDragType)
        return shift ? DropOperation::Copy : DropOperation::None;
    if (m_dropType == FileNamesDragType) {
        const QStringList paths = droppedPaths(info.data);
        if (paths.isEmpty() || !shift)
            return DropOperation::None;
        return isImagePath(paths.first()) || isPDFPath(paths.first()) ? DropOperation::Copy : DropOperation::None;
    }
    if (!shift)
        return DropOperation::None;
    for (const QString &imageType : imageDragTypes()) {
        if (imageType == kQtImageType ? info.data->hasImage() : info.data->hasFormat(imageType)) {
            // The evaluation narrows the type to the image format it found, and
            // performDragOperation reads the data in that format.
            m_dropType = imageType;
            return DropOperation::Copy;
        }
    }
    return DropOperation::None;
}

void VLSCanvasView::draggingExited()
{
    // The order counts: the line is hidden through the target, so the target is forgotten last.
    changeAdornmentInsertionCursorState(false, m_adornmentInsertionIndex);
    m_adornmentInsertionIndex = -1;
    clearDropTarget();
}

// --- The drop ------------------------------------------------------------------------------------

void VLSCanvasView::bringCanvasForward()
{
    // After a drag from another program that program's window may still be in front, so the
    // canvas's window is raised and takes the keyboard as well.
    if (QWidget *top = window()) {
        top->raise();
        top->activateWindow();
    }
    setFocus(Qt::OtherFocusReason);
}

// Returns whether the drop was taken. With a topic in m_dropTarget the handler for m_dropType
// runs; without one the drop goes to the bare map after a further evaluation. The target is
// cleared on every way out, so that no later call acts on this drop's topic.
bool VLSCanvasView::performDragOperation(const DragInfo &info)
{
    if (keyboard()->isPresentationLocked() || !info.data || !m_map) {
        clearDropTarget();
        return false;
    }
    const std::shared_ptr<VLDTopicNode> target = m_dropTarget.lock();
    if (!target) {
        const DropOperation operation = dragOperationForInfo(info);
        const std::shared_ptr<VLDTopicNode> now = m_dropTarget.lock();
        // The evaluation found a topic, and now keeps it alive, so the second call can lock the
        // target and does not reach this branch again. The recursion is one level deep.
        if (now) {
            // The drop lands on a topic after all (no move was seen there).
            return performDragOperation(info);
        }
        if (operation == DropOperation::None) {
            clearDropTarget();
            return false;
        }
        if (operation == DropOperation::Delete) {
            const auto dragged = m_internalDraggingAdornment.lock();
            const auto source = m_dragSource.lock();
            // Both pointers are weak and may have run out during the drag; the icon is taken from
            // its topic only if both objects are still there.
            if (dragged && source && source->topic())
                source->topic()->removeAdornment(dragged);
            showPoofAtMapPoint(mapToScene(info.viewportPoint.toPoint()));
            clearDropTarget();
            return true;
        }
        bringCanvasForward();
        bool done = true;
        if (m_dropType == MediaImageDragType || m_dropType == MediaBackgroundDragType) {
            const auto item = VLDragPayloads::readMediaItem(info.data->data(m_dropType));
            VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(m_map->persistentDocument());
            if (item && manager) {
                VLNotificationCenter::defaultCenter().postNotificationName(
                    kDroppedMediaImage, nullptr, {{QStringLiteral("imageId"), item->imageId}});
                // The dictionary carries the decoded picture, and the file name only if there is
                // one. The name comes from the drag's data, so it is cleaned before it reaches the
                // document.
                QVariantMap dictionary{{VLResourceManager::ImageKey, item->image}};
                if (!item->originalFilename.isEmpty())
                    dictionary.insert(QStringLiteral("originalFilename"),
                                      VLString::cleanedString(item->originalFilename));
                if (const auto resource = manager->findOrCreateImageResourceFromInfo(dictionary))
                    m_map->setTextureImage(resource);
            } else {
                done = false;
            }
        } else if (m_dropType == FileNamesDragType) {
            // Shift needs no further test: a file drop without it was answered None above and has
            // already returned.
            const QStringList paths = droppedPaths(info.data);
            const QImage image = paths.isEmpty() ? QImage() : QImage(paths.first());
            if (image.isNull()) {
                VLLogWarn(QStringLiteral("The dropped file holds no image this program reads"));
                done = false;
            } else {
                m_map->setTextureNSImage(image);
            }
        } else if (imageDragTypes().contains(m_dropType)) {
            const QImage image = imageOfType(info.data, m_dropType);
            if (image.isNull())
                done = false;
            else
                m_map->setTextureNSImage(image);
        }
        clearDropTarget();
        return done;
    }

    VLVMapVisualController *controller = mapVisualController();
    // This is null when the controller has no visual for the topic, so each handler tests it
    // before use.
    VLVTopicNodeVisual *visual = controller ? controller->getTopicVisualForTopicNode(target.get()) : nullptr;
    bool done = true;
    if (m_dropType == FileNamesDragType)
        done = dropFiles(info, target.get(), visual);
    else if (m_dropType == MediaAdornmentArrayDragType)
        done = dropAdornmentArray(info, target.get(), visual);
    else if (m_dropType == MediaAdornmentDragType)
        done = dropAdornment(info, target.get(), visual);
    else
        done = dropOnTopic(info, target.get(), visual);
    // Comes last because the handlers still need m_dropTarget: assignResource finds its topic
    // there, and dropAdornment evaluates the drag again.
    clearDropTarget();
    return done;
}

bool VLSCanvasView::dropOnTopic(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual)
{
    const QMimeData *data = info.data;
    // Refers to the member, so for images it is the format the evaluation settled on and not the
    // first type the drag offered.
    const QString &type = m_dropType;
    if (type == ResourcesDragType) {
        const std::optional<QStringList> identifiers = VLDragPayloads::readResourceIds(data->data(type));
        VLDDocument *document = m_map->document();
        if (!identifiers || !document || !target->canAddTaskData())
            return false;
        // The drag carries only identifiers, so resources are looked up here and not created.
        // Those the document does not know are skipped, and the drop counts as taken even if none
        // is found.
        for (const QString &identifier : *identifiers) {
            std::shared_ptr<VLDTaskResource> found;
            for (const auto &resource : document->taskResources()) {
                if (resource->vlObjectId() == identifier) {
                    found = resource;
                    break;
                }
            }
            if (!found) {
                VLLogDebug(QStringLiteral("Could not find task resource with ID %1").arg(identifier));
                continue;
            }
            VLLogDebug(QStringLiteral("Already exists - assigning..."));
            assignResource(found);
        }
        return true;
    }
    if (type == PeopleDragType || type == GroupsDragType) {
        VLLogDebug(QStringLiteral("No address book: the dragged records are not found"));
        return false;
    }
    if (vCardDragTypes().contains(type)) {
        // Asked before the cards are read, because addAndAssignResourceFromPerson creates the
        // resource in the document first and looks for the topic to assign it to afterwards.
        if (!target->canAddTaskData())
            return false;
        const QList<VLVCard::Person> people = VLVCard::readPeople(data->data(type));
        for (const VLVCard::Person &person : people)
            addAndAssignResourceFromPerson(person.uniqueId, person.firstName, person.lastName, true);
        return !people.isEmpty();
    }
    if (type == MediaImageDragType || type == MediaBackgroundDragType) {
        const auto item = VLDragPayloads::readMediaItem(data->data(type));
        if (!item || target->isLinkLine() || !visual)
            return false;
        VLNotificationCenter::defaultCenter().postNotificationName(kDroppedMediaImage, nullptr,
                                                                   {{QStringLiteral("imageId"), item->imageId}});
        bringCanvasForward();
        QVariantMap dictionary{{VLResourceManager::ImageKey, item->image}};
        if (!item->originalFilename.isEmpty())
            dictionary.insert(QStringLiteral("originalFilename"), VLString::cleanedString(item->originalFilename));
        prepareExternalDropInVisual(visual, dictionary);
        return true;
    }
    if (type == URLDragType)
        return dropURL(info, target, visual);
    if (type == ColorDragType || type == VLThemedColorPboardType) {
        std::optional<VLThemedColor> color;
        if (type == ColorDragType)
            color = VLThemedColor::themedColorForColor(qvariant_cast<QColor>(data->colorData()));
        else
            color = VLThemedColor::themedColorFromPasteboard(data);
        const auto view = target->view();
        if (!color || !view) {
            VLLogWarn(QStringLiteral("The dropped colour cannot be read"));
            return false;
        }
        // The colour becomes the fill, or the stroke when Alt alone is held. A target that cannot
        // be filled gets the stroke in either case. Drawing is switched on along with it, so that
        // the colour shows on a topic that had no fill or no stroke before.
        if (view->canDrawFill() && !optionAlone(info.modifiers)) {
            view->setDrawsFill(true);
            view->setFillMode(0);
            view->setSolidFillColor(color);
        } else {
            view->setDrawsStroke(true);
            view->setStrokeColor(color);
        }
        return true;
    }
    if (imageDragTypes().contains(type)) {
        if (!visual || target->isLinkLine())
            return false;
        bringCanvasForward();
        // A topic image from another window travels as its serialized
        // dictionary, which keeps the image's own resource data.
        if (data->hasFormat(VLSerializedTopicImagePboardType)) {
            QString reason;
            const std::optional<QVariantMap> dictionary =
                VLVTopicNodeVisual::readSerializedTopicImage(data->data(VLSerializedTopicImagePboardType), &reason);
            if (dictionary) {
                prepareExternalDropInVisual(visual, *dictionary);
                return true;
            }
            // Not the end of the drop: the same drag also carries the picture in an ordinary image
            // format, which is tried next.
            VLLogWarn(QStringLiteral("A dropped topic image cannot be read: %1").arg(reason));
        }
        const QImage image = imageOfType(data, type);
        if (image.isNull()) {
            VLLogWarn(QStringLiteral("The dropped image cannot be read"));
            return false;
        }
        prepareExternalDropInVisual(visual, {{VLResourceManager::ImageKey, image}});
        return true;
    }
    return false;
}

// Tries the kinds in turn: vCard files, then the first file as a topic image, as a folder to link,
// or as a file the user is asked about. One vCard among the files is enough to leave all the
// others aside, even if that card could not be read or the topic takes no task data.
bool VLSCanvasView::dropFiles(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual)
{
    const QStringList paths = droppedPaths(info.data);
    // vCard files first: each person is added and assigned.
    bool sawCards = false;
    for (const QString &path : paths) {
        const QString extension = QFileInfo(path).suffix().toLower();
        if (extension != u"vcf" && extension != u"vcrd" && extension != u"vcard")
            continue;
        sawCards = true;
        QFile file(path);
        // The size is tested before the file is opened, so a huge file with the suffix of a card
        // is not loaded into memory.
        if (file.size() > kMaximumVCardFile || !file.open(QIODevice::ReadOnly)) {
            VLLogDebug(QStringLiteral("The vCard file %1 is not read").arg(path));
            continue;
        }
        if (!target->canAddTaskData())
            continue;
        for (const VLVCard::Person &person : VLVCard::readPeople(file.readAll()))
            addAndAssignResourceFromPerson(person.uniqueId, person.firstName, person.lastName, true);
    }
    if (sawCards || paths.isEmpty())
        return true;

    const QString &path = paths.first();
    const Qt::KeyboardModifiers modifiers = info.modifiers;
    const QUrl fileURL = QUrl::fromLocalFile(path);
    if ((isImagePath(path) && !commandAlone(modifiers)) || (isPDFPath(path) && commandAlone(modifiers))) {
        if (!visual)
            return false;
        QVariantMap dictionary{{VLResourceManager::FullyQualifiedURLKey, fileURL.toString()}};
        const QImage image(path);
        // The file's address goes along in either case, the decoded picture only if Qt can read
        // the file. For a PDF the dictionary may therefore hold the address alone.
        if (!image.isNull())
            dictionary.insert(VLResourceManager::ImageKey, image);
        bringCanvasForward();
        prepareExternalDropInVisual(visual, dictionary);
        return true;
    }
    const QFileInfo file(path);
    // Asked before the alert below, so a folder is linked without the choice between attaching and
    // linking.
    if (file.exists() && file.isDir()) {
        appendHyperlink(target, path, QString());
        return true;
    }
    if (!target->canAddAttachedFile() && !target->canAddHyperlink())
        return false;

    VLAlert alert;
    alert.messageText = VLLocalizedString("Attach or Link to file");
    alert.informativeText = VLLocalizedString("Would you like to attach this file as part of the Vellumar document, or "
                                              "create a link to the document?");
    // The order of the titles fixes the answers: the first button attaches and the third links.
    // Cancel is the second and matches neither branch, so nothing changes, but the drop still
    // counts as taken.
    alert.buttonTitles = {VLLocalizedString("Attach File"), VLLocalizedString("Cancel"),
                          VLLocalizedString("Hyperlink to File")};
    const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
    if (answer == VLAlertPresenter::ThirdButtonReturn) {
        appendHyperlink(target, path, file.fileName());
    } else if (answer == VLAlertPresenter::FirstButtonReturn) {
        VLPersistentDocument *document = target->persistentDocument();
        VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(document);
        const auto topic = target->topic();
        VLError error;
        const auto resource = manager ? manager->createAttachmentResourceForURL(fileURL, &error) : nullptr;
        if (!resource || !topic) {
            // No attachment without its file.
            VLAlert failure;
            // The manager's own explanation is shown if it gave one, else a general sentence. The
            // user has been told by then, so the drop is reported as handled and not as refused.
            failure.alertStyle = VLAlertStyle::Warning;
            failure.messageText = VLLocalizedString("The file could not be attached");
            failure.informativeText = error.localizedDescription().isEmpty()
                                          ? VLLocalizedString("Vellumar could not copy the file into the document.")
                                          : error.localizedDescription();
            failure.buttonTitles = {VLLocalizedString("OK")};
            VLAlertPresenter::sharedPresenter()->runModal(failure);
            return true;
        }
        const auto attachment = VLDAttachment::initWithDocument(document);
        // The resource is set before the attachment joins the topic, so that the topic does not
        // get an attachment without a file.
        attachment->setResource(resource);
        topic->addAttachment(attachment);
    }
    return true;
}

bool VLSCanvasView::dropURL(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual)
{
    const QUrl url = droppedURL(info.data);
    if (!url.isValid())
        return true;
    // The same order as in the evaluation: an address whose path has an image suffix becomes a
    // topic image, and another address a hyperlink. An image needs the visual, a hyperlink only
    // the topic.
    if (isImagePath(url.path())) {
        if (!visual)
            return false;
        // The resource store fetches it (web addresses only, within its limits).
        bringCanvasForward();
        prepareExternalDropInVisual(visual,
                                    {{VLResourceManager::FullyQualifiedURLKey, url.toString(QUrl::FullyEncoded)}});
        return true;
    }
    if (!target->canAddHyperlink())
        return false;
    QString encoded = url.toString(QUrl::FullyEncoded);
    if (url.scheme() == u"message") {
        // A mail message's address: "message://" and its message id (kept as
        // text: the id is no host a URL could hold).
        QString rest = encoded.mid(int(qstrlen("message:")));
        // For message:%3Cid%3E the rest is %3Cid%3E. With the slashes put in front and the escapes
        // decoded below, the link reads message, a colon, two slashes and the id in angle
        // brackets. An address that already has the slashes gets no second pair.
        if (!rest.startsWith(QLatin1String("//")))
            rest.prepend(QLatin1String("//"));
        encoded = QStringLiteral("message:") + rest;
    }
    const QString address = QUrl::fromPercentEncoding(encoded.toUtf8());
    appendHyperlink(target, address, droppedURLName(info.data));
    return true;
}

// All adornments are made first and inserted afterwards as one run, so an item without a usable
// image leaves no gap. With index 2 and three adornments made, they go to places 2, 3 and 4 in the
// order of the drag.
bool VLSCanvasView::dropAdornmentArray(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual)
{
    const auto topic = target->topic();
    VLPersistentDocument *document = target->persistentDocument();
    VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(document);
    const auto items = VLDragPayloads::readMediaItems(info.data->data(MediaAdornmentArrayDragType));
    const auto finish = [this] {
        changeAdornmentInsertionCursorState(false, m_adornmentInsertionIndex);
        m_adornmentInsertionIndex = -1;
    };
    if (!items || !topic || !manager || !target->canAddAdornment()) {
        finish();
        return false;
    }
    int index = visual ? visual->adornmentInsertionIndexForPoint(dragLayerPoint(info)) : -1;
    // An index of -1, or one past the end, means append: with three icons present both -1 and 5
    // become 3.
    if (index < 0 || index > topic->adornments().size())
        index = int(topic->adornments().size());
    QList<std::shared_ptr<VLDAdornment>> made;
    for (const VLDragPayloads::MediaItem &item : *items) {
        VLNotificationCenter::defaultCenter().postNotificationName(kDroppedMediaImage, nullptr,
                                                                   {{QStringLiteral("imageId"), item.imageId}});
        QVariantMap dictionary{{VLResourceManager::ImageKey, item.image}};
        if (!item.originalFilename.isEmpty())
            dictionary.insert(QStringLiteral("originalFilename"), VLString::cleanedString(item.originalFilename));
        const auto resource = manager->findOrCreateImageResourceFromInfo(dictionary);
        if (!resource) {
            VLLogWarn(QStringLiteral("A dropped adornment has no image: skipped"));
            continue;
        }
        auto adornment = VLDAdornment::initWithDocument(document);
        adornment->setResource(resource);
        made.append(adornment);
    }
    bringCanvasForward();
    for (int i = 0; i < made.size(); ++i)
        topic->insertObject(made[i], index + i);
    finish();
    return !made.isEmpty();
}

// Reorders, copies, moves or removes an icon dragged from this canvas. The drag is evaluated
// again, so the place and the keys at the moment of the drop decide. The locked pointers hold the
// icon and its source node while the icon is taken out of its topic.
bool VLSCanvasView::dropAdornment(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual)
{
    m_dropCursor = DropCursor::Arrow;
    const auto finish = [this] {
        changeAdornmentInsertionCursorState(false, m_adornmentInsertionIndex);
        m_adornmentInsertionIndex = -1;
    };
    const auto dragged = m_internalDraggingAdornment.lock();
    const auto source = m_dragSource.lock();
    const auto topic = target->topic();
    const auto sourceTopic = source ? source->topic() : nullptr;
    if (!m_adornmentDragLive || !dragged || !sourceTopic) {
        VLLogDebug(QStringLiteral("An adornment dragged from elsewhere is refused"));
        finish();
        return false;
    }
    int index = visual ? visual->adornmentInsertionIndexForPoint(dragLayerPoint(info)) : -1;
    const DropOperation operation = dragOperationForInfo(info);
    // A delete takes the icon out of its source and counts as a success. A target without a topic
    // has nowhere to put an icon, so any other operation is refused there and the icon stays where
    // it was.
    if (operation == DropOperation::Delete || !topic) {
        // Onto something that takes no adornments (a link line, a shape).
        if (operation == DropOperation::Delete)
            sourceTopic->removeAdornment(dragged);
        finish();
        return operation == DropOperation::Delete;
    }
    if (index < 0 || index > topic->adornments().size())
        index = int(topic->adornments().size());
    if (target == source.get()) {
        if (operation == DropOperation::Copy) {
            auto copy = VLDAdornment::initWithDocument(target->persistentDocument());
            copy->setResource(dragged->resource());
            topic->insertObject(copy, index);
        } else if (operation == DropOperation::Move) {
            const int current = int(topic->adornments().indexOf(dragged));
            // The new place is counted with the icon taken out. In A, B, C, dragging A between B
            // and C has current 0 and index 2; without A the gap before C is at 1, so the result
            // is B, A, C. Dragging C to the front has current 2 and index 0 and needs no
            // correction.
            topic->moveAdornmentFromIndex(current, current < index ? index - 1 : index);
        }
    } else if (operation == DropOperation::Copy || operation == DropOperation::Move) {
        // The other topic gets a new adornment that belongs to its own document and uses the same
        // resource. The dragged one is not passed over: it is removed from the source for a move
        // and stays there for a copy.
        auto moved = VLDAdornment::initWithDocument(target->persistentDocument());
        moved->setResource(dragged->resource());
        if (operation != DropOperation::Copy)
            sourceTopic->removeAdornment(dragged);
        topic->insertObject(moved, std::min(index, int(topic->adornments().size())));
    }
    finish();
    return operation != DropOperation::None;
}

// --- Task resources ------------------------------------------------------------------------------

void VLSCanvasView::assignResource(const std::shared_ptr<VLDTaskResource> &resource)
{
    // The topic comes from m_dropTarget and not from a parameter, so this has an effect only while
    // a drop on a topic is carried out. A resource that is already assigned is not added twice,
    // and no notification goes out for it.
    const auto target = m_dropTarget.lock();
    const auto topic = target ? target->topic() : nullptr;
    if (!resource || !topic)
        return;
    if (topic->taskResourceAssignments().contains(resource))
        return;
    topic->addTaskResourceAssignment(resource);
    VLNotificationCenter::defaultCenter().postNotificationName(kTaskResourceAssigned, topic.get());
}

// Finds or makes a task resource for a person and assigns it to the drop's topic. With isFromVCard
// the identifier is neither looked up nor stored, so each card dropped asks the document for a new
// resource, even if the same card was dropped before.
void VLSCanvasView::addAndAssignResourceFromPerson(const QString &uniqueId, const QString &firstName,
                                                   const QString &lastName, bool isFromVCard)
{
    VLDDocument *document = m_map ? m_map->document() : nullptr;
    if (!document)
        return;
    if (!isFromVCard && !uniqueId.isEmpty()) {
        for (const auto &resource : document->taskResources()) {
            if (resource->abUniqueId() == uniqueId) {
                VLLogDebug(QStringLiteral("Already exists - assigning..."));
                assignResource(resource);
                return;
            }
        }
    }
    VLLogDebug(QStringLiteral("Could not find task resource with UUID %1 - trying to create one").arg(uniqueId));
    const QString first = VLString::cleanedString(firstName).trimmed();
    const QString last = VLString::cleanedString(lastName).trimmed();
    // Tested after cleaning and trimming, so a name made of spaces counts as none. One of the two
    // names is enough.
    if (first.isEmpty() && last.isEmpty()) {
        VLLogWarn(QStringLiteral("Person with UUID %1 has no name!").arg(uniqueId));
        return;
    }
    QString name = first;
    // Ann and Lee give the name "Ann Lee" and the initials "AL". A last name "lee" alone gives
    // "lee" and "L", with no space in front.
    if (!first.isEmpty() && !last.isEmpty())
        name += QLatin1Char(' ');
    name += last;
    QString initials;
    if (!first.isEmpty())
        initials += first.left(1).toUpper();
    if (!last.isEmpty())
        initials += last.left(1).toUpper();
    const auto resource = document->createTaskResource();
    if (!resource)
        return;
    if (!isFromVCard)
        resource->setAbUniqueId(VLString::cleanedString(uniqueId));
    resource->setName(name);
    resource->setInitials(initials);
    assignResource(resource);
}

// --- The insertion cursor ------------------------------------------------------------------------

QRectF VLSCanvasView::adornmentInsertionCursorRect(VLDTopicNode *node, int index) const
{
    VLVMapVisualController *controller = mapVisualController();
    VLVTopicNodeVisual *visual = controller && node ? controller->getTopicVisualForTopicNode(node) : nullptr;
    const std::optional<QPointF> location = visual ? visual->adornmentPartLocation() : std::nullopt;
    // Without a place for adornments the rectangle is null, and
    // changeAdornmentInsertionCursorState then draws nothing.
    if (!location)
        return {};
    const double s = controller->scaleFactor();
    // The line stands in the one-point gap before the icon at index. With s 2, a location of (10,
    // 5) and index 2, x is 20 + 96 + 2 = 118, y is 10 and the height 48. Index 0 gives 18, one
    // scaled point left of the first icon. The width stays 1 at any zoom.
    return QRectF(location->x() * s + index * kAdornmentSize * s + (index - 1) * s, location->y() * s, 1.0,
                  kAdornmentSize * s);
}

void VLSCanvasView::changeAdornmentInsertionCursorState(bool showing, int index)
{
    VLDTopicNode *node = dropTarget();
    VLVMapVisualController *controller = mapVisualController();
    VLVTopicNodeVisual *visual = controller && node ? controller->getTopicVisualForTopicNode(node) : nullptr;
    // Recorded before it is known whether anything can be drawn, so that blinkCursor keeps
    // alternating from one call to the next.
    m_cursorShowing = showing;
    if (!visual)
        return;
    const QRectF rect = adornmentInsertionCursorRect(node, index);
    if (showing && rect.isNull())
        return;
    // Hiding is asked for on many paths, often when no line is shown; returning here spares the
    // visual a needless update.
    if (!showing && !visual->adornmentCursorShowing())
        return;
    visual->updateAdornmentInsertionCursorDisplay(showing, rect);
}

void VLSCanvasView::blinkCursor()
{
    // An adornment drag of this canvas needs both the live flag and an icon that still exists;
    // adornments from elsewhere are marked by the evaluation when it meets their type.
    const bool dragging = (m_adornmentDragLive && m_internalDraggingAdornment.lock()) || m_externalDraggingAdornments;
    if (!dragging || !dropTarget() || m_adornmentInsertionIndex < 0)
        return;
    // Each change of place or topic has left m_cursorShowing false, so the next call shows the
    // line at its new place instead of waiting out a dark phase.
    changeAdornmentInsertionCursorState(!m_cursorShowing, m_adornmentInsertionIndex);
}

// --- The puff ------------------------------------------------------------------------------------

void VLSCanvasView::showPoofAtMapPoint(const QPointF &mapPoint)
{
    // No pointer is kept: the item takes itself off the canvas when its fade ends.
    addOverlay(new VLSPoofItem(this, mapPoint));
}
