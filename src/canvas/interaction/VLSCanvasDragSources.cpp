// Drags that start on the canvas: the selected topic trees (from a topic's
// graft control), a side image of a topic and an adornment icon.  Each puts
// its data on a QDrag and opens the overlay that is its drop target on this
// canvas; what the drop does belongs to that destination.

#include "canvas/VLSCanvasView.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "canvas/interaction/VLSImageDropOverlayView.h"
#include "model/VLDAdornment.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLArchiver.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"

#include <QBuffer>
#include <QDrag>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>

// Each begin method checks that there is something to drag, hands a QMimeData and a pixmap to a
// QDrag and waits in executeDrag until the drag ends; what follows that call is clean-up. The tree
// and image drags put an overlay on the canvas before the drag runs and watch it through a
// QPointer, since it may be deleted meanwhile. The adornment drag opens no overlay: its icon and
// source topic are kept in members that the drop code reads and that are reset afterwards.
VL_LOGGER(VLSCanvasDragSources)

namespace {

// The data type of an adornment drag: the type alone marks it.
const QString kMediaAdornmentType = QStringLiteral("VLMediaAdornment");
const QString kDragTiffType = QStringLiteral("image/tiff");
constexpr int kLabelLines = 8;
constexpr int kLabelLineLength = 30;
const QChar kEllipsis(0x2026);

VLSCanvasView::DragExecutor &dragExecutor()
{
    // One executor serves all canvases. It is empty until setDragExecutor fills it, and while it
    // is empty executeDrag falls back to QDrag's own exec.
    static VLSCanvasView::DragExecutor executor;
    return executor;
}

QFont dragLabelFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(9);
    return font;
}

} // namespace

void VLSCanvasView::setDragExecutor(DragExecutor executor)
{
    dragExecutor() = std::move(executor);
}

Qt::DropAction VLSCanvasView::executeDrag(QDrag *drag, Qt::DropActions actions, Qt::DropAction defaultAction)
{
    if (const DragExecutor &executor = dragExecutor())
        return executor(drag, actions, defaultAction);
    return drag->exec(actions, defaultAction);
}

Qt::DropActions VLSCanvasView::draggingSourceOperationMaskForLocal(bool local)
{
    // The link action is in the local mask because answerDrag reports a delete as Qt::LinkAction,
    // and a drag can only be answered with an action its source offers.
    return local ? (Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) : Qt::DropActions(Qt::CopyAction);
}

VLDTopicNode *VLSCanvasView::dragSource() const
{
    // m_dragSource is weak, so this is null once the node is gone, and the pointer returned does
    // not keep the node alive.
    return m_dragSource.lock().get();
}

VLGraftOverlayView *VLSCanvasView::graftOverlay() const
{
    for (VLSCanvasOverlay *overlay : overlays()) {
        if (auto *graft = qobject_cast<VLGraftOverlayView *>(overlay))
            return graft;
    }
    return nullptr;
}

// --- The label of dragged topic trees ------------------------------------------------------------------

void VLSCanvasView::appendTopicStringFromDict(const QVariantMap &node, QString &text, int indentLevel)
{
    // Runs depth first: a line for the topic, then its children one space further in. The limit is
    // tested before anything is added. With eight line breaks in the text the count is 9, so an
    // ellipsis goes on the ninth line, and each later call finds it at the end and returns. A
    // shortened title has a line break after its ellipsis and so is not mistaken for this mark.
    if (text.count(QLatin1Char('\n')) + 1 >= kLabelLines + 1) {
        if (!text.endsWith(kEllipsis))
            text += kEllipsis;
        return;
    }
    const int type = node.value(VLDTopicNode::TopicNodeTypeKey).toInt();
    if (type == VLDTopicNode::BoundaryType || type == VLDTopicNode::LinkLineType)
        return;
    const QVariantList children = node.value(VLDTopicNode::ChildrenKey).toList();
    QString title = node.value(VLDTopicNode::TopicKey).toMap().value(QStringLiteral("title")).toString();
    // An untitled leaf is left out, while an untitled parent gets a placeholder so that its
    // children still have a line to stand under.
    if (title.isEmpty() && children.isEmpty())
        return;
    // A title must stay on one line because the limit above counts line breaks. The pair of return
    // and line feed goes first so that it becomes one space, not two.
    title.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    title.replace(QLatin1Char('\r'), QLatin1Char(' '));
    title.replace(QChar(0x2028), QLatin1Char(' '));
    title.replace(QChar(0x2029), QLatin1Char(' '));
    const QString indent(indentLevel, QLatin1Char(' '));
    QString line;
    if (!title.isEmpty()) {
        line = indent + title;
    } else {
        QString placeholder;
        if (type == VLDTopicNode::TopicType)
            placeholder = VLLocalizedString("No Text On This Topic");
        else if (type == VLDTopicNode::CalloutType)
            placeholder = VLLocalizedString("No Text On This Callout");
        else if (type == VLDTopicNode::FloatingTopicType)
            placeholder = VLLocalizedString("No Text On This Floating Topic");
        line = indent + placeholder;
    }
    // The indent counts too: two spaces and a title of 40 letters make 42, cut to 30 characters
    // plus the ellipsis, so 28 letters of the title remain.
    if (line.size() > kLabelLineLength)
        line = line.left(kLabelLineLength) + kEllipsis;
    text += line + QLatin1Char('\n');
    for (const QVariant &child : children)
        appendTopicStringFromDict(child.toMap(), text, indentLevel + 1);
}

QString VLSCanvasView::dragLabelForTopicTrees(const QVariantMap &trees)
{
    QString text;
    for (const QVariant &entry : trees.value(QStringLiteral("topLevelTopics")).toList()) {
        // A copy, so the tidying does not touch the trees that go into the drag's data.
        QVariantMap tree = entry.toMap();
        // What a paste of the tree would give.
        if (tree.contains(VLDTopicNode::HasSubSelectionKey))
            VLDTopicNode::tidyMutableDictionaryForPaste(tree);
        appendTopicStringFromDict(tree, text, 0);
    }
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QPixmap VLSCanvasView::dragImageForLabel(const QString &label)
{
    const QFont font = dragLabelFont();
    const QFontMetricsF metrics(font);
    // Measured with the font and flags that draw the text below, then rounded up. A label of 100.2
    // by 40 gives w 101 and h 40, a pixmap of 109 by 48 and a box from 0.5 to 107.5, where the
    // one-pixel pen covers whole pixels.
    const QSizeF size = metrics.boundingRect(QRectF(0, 0, 4000, 4000), Qt::AlignLeft | Qt::AlignTop, label).size();
    const double w = std::ceil(size.width());
    const double h = std::ceil(size.height());
    QPixmap pixmap(QSize(int(w + 8), int(h + 8)));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(0.5, 0.5, w + 6, h + 6), 4, 4);
    painter.fillPath(box, QColor(255, 255, 255, qRound(0.8 * 255)));
    painter.setPen(QPen(QColor(0, 0, 0, qRound(0.8 * 255)), 1));
    painter.drawPath(box);
    painter.setFont(font);
    painter.drawText(QRectF(3, 3, w, h), Qt::AlignLeft | Qt::AlignTop, label);
    return pixmap;
}

// --- Topic trees -------------------------------------------------------------------------------------------

void VLSCanvasView::beginGraftOperationWithEvent(const VLSMouseEvent &event)
{
    if (m_mapViewController)
        m_mapViewController->finishEditingVisual();
    VLDMap *map = m_map.get();
    VLDTopicNode *focused = currentFocussedTopicNode();
    if (!map || !focused || !mapVisualController())
        return;
    // The drag carries the whole selection. If the focused topic is not part of it, that topic
    // alone becomes the selection, so that what is dragged is also what is selected.
    if (!map->isTopicNodeSelected(focused)) {
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(focused);
    }
    const QList<VLDTopicNode *> selected = map->selectedTopicNodes();
    const QVariantMap trees = map->dictionaryRepresentationOfTopicsInArray(selected);
    if (trees.isEmpty())
        return;

    auto *overlay = new VLGraftOverlayView(this);
    addOverlay(overlay);
    // The overlay may be deleted while executeDrag runs; the pointer is null then and the removal
    // below is skipped.
    QPointer<VLGraftOverlayView> held(overlay);

    const QPixmap image = dragImageForLabel(dragLabelForTopicTrees(trees));
    auto *data = new QMimeData;
    data->setData(VLGraftOverlayView::TopicTreeType, VLArchiver::archivedDataWithRootObject(trees));
    emit draggedTopicNodesForMoveChanged(selected);

    auto *drag = new QDrag(overlay);
    drag->setMimeData(data);
    drag->setPixmap(image);
    // The label stands above and to the right of the pointer.
    drag->setHotSpot(QPoint(0, image.height()));
    Q_UNUSED(event);
    executeDrag(drag, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (held)
        removeOverlay(held);
}

// --- A side image ------------------------------------------------------------------------------------------

void VLSCanvasView::beginDragOfInternalImageContent(int content, VLVTopicNodeVisual *visual,
                                                    const VLSMouseEvent &dragEvent)
{
    Q_UNUSED(dragEvent);
    if (content < VLVTopicNodeVisual::LeftImageContent || content > VLVTopicNodeVisual::BottomImageContent || !visual)
        return;
    static constexpr int quadrants[] = {VLSImageDropOverlayView::LeftQuadrant, VLSImageDropOverlayView::RightQuadrant,
                                        VLSImageDropOverlayView::TopQuadrant, VLSImageDropOverlayView::BottomQuadrant};
    // The content value indexes the table, so the image contents must stay consecutive and in the
    // table's order.
    const int quadrant = quadrants[content - VLVTopicNodeVisual::LeftImageContent];
    VLDTopicNode *node = visual->topicNode();
    const std::shared_ptr<VLDResource> image = VLVTopicNodeVisual::imageInQuadrant(node, quadrant);
    if (!node || !image)
        return;
    const QSizeF actual = image->actualSize();
    if (actual.width() == 0 || actual.height() == 0) {
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Critical;
        alert.messageText = VLLocalizedString("Unable to load image");
        alert.informativeText = VLLocalizedString(
            "Vellumar was unable to load this image, almost certainly because of a damaged Vellumar file. The "
            "placeholder for this image will now be removed.");
        alert.buttonTitles = {VLLocalizedString("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        node->setImageFromDictionary(QVariantMap(), quadrant);
        visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
        return;
    }

    // The empty dictionary matters: dragBelongsToOverlay recognizes by it the chooser of a drag
    // that started here, and sends that drag's events to the overlay.
    auto *chooser = new VLSImageDropOverlayView(this, visual, QVariantMap(), quadrant);
    addOverlay(chooser);
    QPointer<VLSImageDropOverlayView> held(chooser);

    QMimeData *data = VLSImageDropOverlayView::mimeDataForTopicImage(visual, quadrant);
    if (!data) {
        chooser->close();
        return;
    }
    const QImage picture = image->image();
    QByteArray tiff;
    {
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.isNull())
            picture.save(&buffer, "TIFF");
    }
    if (!tiff.isEmpty())
        data->setData(kDragTiffType, tiff);

    // The picture at its actual size, faint, no larger than 64 on a side.
    QSizeF size = actual;
    // An image of 200 by 100 is scaled by 0.32 to 64 by 32. One of 1000 by 5 becomes 64 by 0.32,
    // which rounds to 0 and is raised to 1, because a pixmap with a zero side is null and cannot
    // be painted on.
    if (const double larger = std::max(size.width(), size.height()); larger > 64)
        size *= 64.0 / larger;
    QPixmap pixmap(QSize(std::max(1, qRound(size.width())), std::max(1, qRound(size.height()))));
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(0.3);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixmap.size())), picture);
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    VLSImageDropOverlayView::prepareTopicImageDrag(drag);
    executeDrag(drag, draggingSourceOperationMaskForLocal(true), Qt::MoveAction);
    if (held)
        held->draggingEnded();
}

// --- An adornment ------------------------------------------------------------------------------------------

void VLSCanvasView::beginAdornmentDragWithEvent(VLVTopicNodeVisual *visual, const VLSMouseEvent &pressEvent,
                                                const VLSMouseEvent &dragEvent)
{
    Q_UNUSED(dragEvent);
    VLDTopicNode *node = visual ? visual->topicNode() : nullptr;
    if (!node)
        return;
    // The press position counts, not the drag's: when the pointer has moved far enough to start a
    // drag it may already have left the icon.
    const std::shared_ptr<VLDAdornment> adornment =
        visual->adornmentUnderPoint(m_mouseDispatch->layerPointForEvent(pressEvent));
    if (!adornment)
        return;
    // Both members are weak. The local adornment pointer keeps the icon alive while the drag runs,
    // even if the drop takes it out of its topic.
    m_internalDraggingAdornment = adornment;
    m_dragSource = std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());

    auto *data = new QMimeData;
    data->setData(kMediaAdornmentType, QByteArray());
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    if (const auto &resource = adornment->resource()) {
        const QImage picture = resource->image();
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(0.5);
        painter.drawImage(QRectF(0, 0, 24, 24), picture);
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(12, 12));
    // Only while this drag lasts may a drop move or delete the adornment.
    m_adornmentDragLive = true;
    executeDrag(drag, draggingSourceOperationMaskForLocal(true), Qt::MoveAction);
    // Reached after a cancelled drag as well, so no state of this drag is left for the next one.
    m_adornmentDragLive = false;
    m_internalDraggingAdornment.reset();
    m_dragSource.reset();
    m_dropCursor = DropCursor::Arrow;
}
