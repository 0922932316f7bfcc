/*
 * Works out which resize cursor belongs to which place on the canvas, from the handles of the
 * selected topics, and keeps the result as a list of rectangles in map coordinates. Notifications
 * about layout, view scale and presentation switches mark the list stale and queue one rebuild; a
 * query that comes sooner rebuilds it at once. A change that none of these notifications reports
 * has to be passed on through invalidateCursorRectsForView, or queries keep answering from the old
 * list.
 */
#include "canvas/interaction/VLSCanvasCursorRects.h"

#include "foundation/VLNamedCursor.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLNamedCursor.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"

#include <QTimer>

VL_LOGGER(VLSCanvasCursorRects)

VLSCanvasCursorRects::VLSCanvasCursorRects(VLSCanvasMouseDispatch *dispatch) : QObject(nullptr), m_dispatch(dispatch)
{
    auto &center = VLNotificationCenter::defaultCenter();
    // Every canvas's layout announcements name its map; ours are picked out
    // by the map.
    center.addObserver(this, &VLSCanvasCursorRects::layoutChanged, VLViewModelLayoutChanged, nullptr);
    // The rectangles are sized in layer units before the division by the scale, so zooming calls
    // for a rebuild even when no topic moves.
    center.addObserver(this, VLViewScaleChangedNotification, dispatch->canvas(),
                       [this](const VLNotification &) { invalidateCursorRectsForView(); });
    // Posted when a presentation switches between presenting and editing.
    center.addObserver(this, RefreshTopicControlsNotification, nullptr,
                       [this](const VLNotification &) { invalidateCursorRectsForView(); });
}

VLSCanvasCursorRects::~VLSCanvasCursorRects()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

void VLSCanvasCursorRects::layoutChanged(const VLNotification &notification)
{
    // The null test keeps an announcement without an object from matching a canvas that has no
    // map.
    if (notification.object() && notification.object() == m_dispatch->canvas()->map())
        invalidateCursorRectsForView();
}

// Collects a burst of changes into one rebuild: ten calls in a row queue a single timer, which
// runs once control is back in the event loop. The timer is bound to this object and does not fire
// after its destruction.
void VLSCanvasCursorRects::invalidateCursorRectsForView()
{
    m_valid = false;
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        // A query may have rebuilt the list in the meantime; then there is nothing left to do.
        if (!m_valid)
            resetCursorRects();
    });
}

QCursor VLSCanvasCursorRects::angleCursorNamed(const QString &name)
{
    // The hot spot is at (8, 8). The last argument is the system cursor with the same slant.
    return vlNamedCursor(name, QPoint(8, 8),
                         name == QLatin1String("Angle135ResizeCursor") ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
}

void VLSCanvasCursorRects::addRect(const QRectF &layerRect, double scale, CursorKind kind, const QCursor &cursor)
{
    // An empty rectangle has no area to point at and is left out.
    if (layerRect.isEmpty())
        return;
    // From layer to map coordinates: at scale 2, a 16 by 16 handle at (200, 100) is stored as 8 by
    // 8 at (100, 50).
    m_rects.append({QRectF(layerRect.topLeft() / scale, layerRect.size() / scale), kind, cursor});
}

void VLSCanvasCursorRects::resetCursorRects()
{
    m_rects.clear();
    // Set before the early return, so that an empty list counts as a result and is not worked out
    // again at each query.
    m_valid = true;
    VLSCanvasView *canvas = m_dispatch->canvas();
    VLVMapVisualController *controller = canvas->mapVisualController();
    VLDMap *map = canvas->map();
    // A running slide show or walkthrough offers no resizing.
    if (!controller || !map || m_dispatch->isPresenting())
        return;
    const double s = controller->scaleFactor();
    const QCursor upDown(Qt::SizeVerCursor);
    const QCursor leftRight(Qt::SizeHorCursor);
    // Made anew at each rebuild (the images are the application's).
    const QCursor angle135 = angleCursorNamed(QStringLiteral("Angle135ResizeCursor"));
    const QCursor angle45 = angleCursorNamed(QStringLiteral("Angle45ResizeCursor"));
    using V = VLVTopicNodeVisual;
    for (VLDTopicNode *node : map->selectedTopicNodes()) {
        if (!node || node->isBoundary() || node->isLinkLine() || node->isHidden())
            continue;
        VLVTopicNodeVisual *visual = controller->getTopicVisualForTopicNode(node);
        if (!visual)
            continue;
        const int content = visual->selectedContent();
        const auto handle = [&](int code, CursorKind kind, const QCursor &cursor) {
            addRect(visual->boundingRectForResizeHandle(code, true), s, kind, cursor);
        };
        const auto image = [&](int code, CursorKind kind, const QCursor &cursor) {
            addRect(visual->cursorRectForHandle(code), s, kind, cursor);
        };
        // The eight outer handles belong to the topic as a whole or its text; a selected image
        // gets just its own two edges below.
        if (content == V::NoContent || content == V::TextContent) {
            handle(V::TopHandle, UpDown, upDown);
            handle(V::BottomHandle, UpDown, upDown);
            handle(V::LeftHandle, LeftRight, leftRight);
            handle(V::RightHandle, LeftRight, leftRight);
            handle(V::TopLeftHandle, Angle135, angle135);
            handle(V::BottomRightHandle, Angle135, angle135);
            handle(V::TopRightHandle, Angle45, angle45);
            handle(V::BottomLeftHandle, Angle45, angle45);
        }
        // The image edges are numbered in pairs: 1 and 2 top, 3 and 4 bottom, 5 and 6 left, 7 and
        // 8 right.
        switch (content) {
        case V::TopImageContent:
            image(1, UpDown, upDown);
            image(2, UpDown, upDown);
            break;
        case V::BottomImageContent:
            image(3, UpDown, upDown);
            image(4, UpDown, upDown);
            break;
        case V::LeftImageContent:
            image(5, LeftRight, leftRight);
            image(6, LeftRight, leftRight);
            break;
        case V::RightImageContent:
            image(7, LeftRight, leftRight);
            image(8, LeftRight, leftRight);
            break;
        case V::TextContent:
            // Selected text also offers the inner edge of each image.
            if (const auto topic = node->topic()) {
                if (topic->imageTop())
                    image(2, UpDown, upDown);
                if (topic->imageBottom())
                    image(4, UpDown, upDown);
                if (topic->imageLeft())
                    image(6, LeftRight, leftRight);
                if (topic->imageRight())
                    image(8, LeftRight, leftRight);
            }
            break;
        default:
            break;
        }
    }
}

// The reference is to the member list, so its contents change with the next rebuild.
const QList<VLSCanvasCursorRects::CursorRect> &VLSCanvasCursorRects::cursorRects()
{
    if (!m_valid)
        resetCursorRects();
    return m_rects;
}

std::optional<QCursor> VLSCanvasCursorRects::cursorAtPoint(const QPointF &mapPoint)
{
    const QList<CursorRect> &rects = cursorRects();
    // Searched from the end, so where rectangles overlap the one added last wins: a corner over
    // the edges next to it, and an image edge over the topic's outer handles.
    for (auto it = rects.crbegin(); it != rects.crend(); ++it) {
        if (it->rect.contains(mapPoint))
            return it->cursor;
    }
    return std::nullopt;
}
