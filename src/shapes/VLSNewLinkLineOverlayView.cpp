/*
 * Turns mouse input over the canvas into a link-line node. Press, move and release collect raw
 * points in m_newLineEditPath, and a release that ends a stroke passes them through
 * feedSmoothedEditPath() into the VLSLinkLineLayer created by the first press. A release on an
 * eligible topic then goes to endEditingOnTopicNode(), which builds the node from that layer.
 * Finishing and cancelling both go through close(), which reports to the completion handler and
 * schedules deletion. Call initializationComplete() after construction: it shows the overlay,
 * takes focus and installs the resize filter.
 */
#include "shapes/VLSNewLinkLineOverlayView.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLFlexibleLineHelper.h"
#include "shapes/VLSLinkLineLayer.h"

#include <QGraphicsView>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

VL_LOGGER(VLSNewLinkLineOverlayView)

VLSNewLinkLineOverlayView::VLSNewLinkLineOverlayView(QGraphicsView *view, VLSLinkLineLayerHost *owner)
    : QWidget(view ? view->viewport() : nullptr), m_view(view), m_owner(owner)
{
    setObjectName(QStringLiteral("VLSNewLinkLineOverlayView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Key events reach a widget only while it has focus, and Escape is handled here.
    setFocusPolicy(Qt::StrongFocus);
    if (view)
        setGeometry(view->viewport()->rect());
}

VLSNewLinkLineOverlayView::~VLSNewLinkLineOverlayView()
{
    VLLogDebug(QStringLiteral("Deallocating link line overlay"));
    // m_view is a QPointer, so a destroyed canvas reads as null. Removing the filter again after
    // close() does nothing.
    if (m_view)
        m_view->viewport()->removeEventFilter(this);
    // Needed when the overlay is destroyed without close(): the topic would otherwise stay
    // highlighted.
    highlightTopicNode(nullptr);
    if (m_newLinkLine)
        m_newLinkLine->prepareForRemoval();
    unsetCursor();
}

void VLSNewLinkLineOverlayView::initializationComplete()
{
    m_initialized = true;
    if (m_view) {
        // Follows the canvas's size; scrolling moves the scene under it.
        m_view->viewport()->installEventFilter(this);
        // The viewport may have been resized between construction and the filter's installation.
        setGeometry(m_view->viewport()->rect());
    }
    // Without tracking, Qt sends move events only while a button is held, and hovering would
    // highlight nothing.
    setMouseTracking(true);
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

bool VLSNewLinkLineOverlayView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view && watched == m_view->viewport() && event->type() == QEvent::Resize)
        setGeometry(m_view->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

QPointF VLSNewLinkLineOverlayView::mapPointOf(QPointF widgetPoint) const
{
    // The overlay covers the viewport exactly: its points are the viewport's.
    if (!m_view)
        return widgetPoint;
    // mapToScene() takes whole pixels, so the lost fraction is added back in map units. At scale
    // 2, x = 10.4 maps pixel 10 and adds 0.4 / 2 = 0.2. Both axes use m11, which presumes an equal
    // scale on both and no rotation.
    return m_view->mapToScene(widgetPoint.toPoint())
           + (widgetPoint - QPointF(widgetPoint.toPoint())) / m_view->transform().m11();
}

QPointF VLSNewLinkLineOverlayView::widgetPointOf(QPointF mapPoint) const
{
    // The viewport transform includes the scroll position, so the result is right for the canvas
    // as it stands now and must not be kept across a scroll.
    return m_view ? QPointF(m_view->viewportTransform().map(mapPoint)) : mapPoint;
}

std::shared_ptr<VLDTopicNode> VLSNewLinkLineOverlayView::eligibleTopicNodeAtPoint(QPointF mapPoint) const
{
    if (!m_owner)
        return nullptr;
    // The owner's order decides between overlapping topics. The raw pointer is turned into a
    // shared one through weak_from_this(), so a node that no shared_ptr owns gives null.
    for (VLDTopicNode *node : m_owner->linkLineTopicNodesUnderPoint(mapPoint)) {
        if (node && (node->isShape() || node->isCallout() || node->isFloatingTopic() || node->isDefaultTopicType()))
            return std::static_pointer_cast<VLDTopicNode>(node->weak_from_this().lock());
    }
    return nullptr;
}

void VLSNewLinkLineOverlayView::highlightTopicNode(const std::shared_ptr<VLDTopicNode> &node)
{
    // The weak pointer lets a highlighted topic be deleted meanwhile. Passing null only clears the
    // old highlight.
    const auto previous = m_highlightedTopicNode.lock();
    if (previous && previous != node)
        previous->setHighlighted(false);
    m_highlightedTopicNode = node;
    if (node)
        node->setHighlighted(true);
}

void VLSNewLinkLineOverlayView::updateCursor(bool overTopic)
{
    if (overTopic)
        setCursor(VLSLinkLineLayer::cursorNamed(m_newLinkLine ? QStringLiteral("FinishLinkLineCursor")
                                                              : QStringLiteral("addColorCursor")));
    else if (m_newLinkLine)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
}

// --- Events ------------------------------------------------------------------------------------

void VLSNewLinkLineOverlayView::mousePressEvent(QMouseEvent *event)
{
    // An ignored event goes on to the parent widget, here the viewport.
    if (m_closed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF p = mapPointOf(event->position());
    m_mouseLocation = p;
    // Setting the moved flag here lets a still click on a topic finish the line; only the first
    // press has to travel before its release can.
    if (m_newLinkLine) {
        // A further press of a line under way.
        m_movedFromStartPoint = true;
        m_newLineEditPath.append(p);
        m_tracking = true;
        update();
        return;
    }
    const auto start = eligibleTopicNodeAtPoint(p);
    if (!start) {
        close(nullptr);
        return;
    }
    m_newLinkLine = std::make_unique<VLSLinkLineLayer>();
    m_newLinkLine->setMapVisualController(m_owner);
    m_newLinkLine->setStartTopicNode(start);
    m_originalMouseDownPoint = p;
    m_movedFromStartPoint = false;
    // The rubber band starts where the layer puts the line's start, not where the mouse was
    // pressed.
    m_newLineStartPoint = m_newLinkLine->startPoint();
    m_newLineEditPath.clear();
    m_tracking = true;
    update();
}

void VLSNewLinkLineOverlayView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_closed)
        return;
    const QPointF p = mapPointOf(event->position());
    m_mouseLocation = p;
    if (m_tracking && (event->buttons() & Qt::LeftButton)) {
        // The 5 is in map units: at scale 2 the pointer must travel more than 10 pixels. Once set,
        // the flag stays set, so coming back to the start still counts as a move.
        if (!m_movedFromStartPoint && QLineF(p, m_originalMouseDownPoint).length() > 5)
            m_movedFromStartPoint = true;
        m_newLineEditPath.append(p);
        update();
        return;
    }
    // Hover: the topic under the pointer is the one a release would join.
    const auto topic = eligibleTopicNodeAtPoint(p);
    highlightTopicNode(topic);
    updateCursor(topic != nullptr);
    update();
}

void VLSNewLinkLineOverlayView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_closed || !m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    const QPointF p = mapPointOf(event->position());
    m_mouseLocation = p;
    // Tested again because a quick drag can end without a move event beyond the threshold.
    if (!m_movedFromStartPoint && QLineF(p, m_originalMouseDownPoint).length() > 5)
        m_movedFromStartPoint = true;
    const auto target = eligibleTopicNodeAtPoint(p);
    // The release point is not added to the path, since the line ends on the topic itself.
    if (target && m_movedFromStartPoint) {
        feedSmoothedEditPath();
        endEditingOnTopicNode(target);
        return;
    }
    // Clearing the path drops the small jitter of the click, which would otherwise become vertices
    // of the line.
    if (target) {
        // A click without moving: wait for the next press.
        m_newLineEditPath.clear();
        update();
        return;
    }
    m_newLineEditPath.append(p);
    feedSmoothedEditPath();
    update();
}

void VLSNewLinkLineOverlayView::feedSmoothedEditPath()
{
    // The layer exists here, because m_tracking, which a release requires, is set only after it
    // has been made.
    const QList<QPointF> smoothed = VLFlexibleLineHelper::smoothFreeDrawnLine(m_newLineEditPath);
    for (const QPointF &point : smoothed)
        m_newLinkLine->addNewPoint(point);
    m_newLineEditPath.clear();
    // The next stroke's band continues from the last smoothed vertex. With no smoothed points the
    // previous start stays.
    if (!smoothed.isEmpty())
        m_newLineStartPoint = smoothed.last();
}

void VLSNewLinkLineOverlayView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        VLLogDebug(QStringLiteral("User asked to undo add point"));
        return;
    }
    QWidget::keyPressEvent(event);
}

void VLSNewLinkLineOverlayView::wheelEvent(QWheelEvent *event)
{
    // Scrolling moves the canvas under the overlay.
    if (!m_view) {
        event->ignore();
        return;
    }
    // Touchpads may report pixels; a plain wheel reports eighths of a degree, so one notch of 120
    // scrolls by 120 / 8 = 15.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 8 : event->pixelDelta();
    m_view->horizontalScrollBar()->setValue(m_view->horizontalScrollBar()->value() - delta.x());
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->value() - delta.y());
    // The line is kept in map coordinates, so it has to be drawn again at its new place.
    update();
}

void VLSNewLinkLineOverlayView::cancelOperation()
{
    close(nullptr);
}

// --- Finishing ---------------------------------------------------------------------------------

std::shared_ptr<VLDTopicNode> VLSNewLinkLineOverlayView::endEditingOnTopicNode(
    const std::shared_ptr<VLDTopicNode> &target)
{
    if (!target || !m_newLinkLine || !m_newLinkLine->startTopicNode()) {
        close(nullptr);
        return nullptr;
    }
    const auto map = target->derivedMap();
    VLPersistentDocument *document = target->persistentDocument();
    if (!map) {
        close(nullptr);
        return nullptr;
    }
    // Without a document the node is still made, but without grouping. No return may come between
    // the begin and end calls, or the group would stay open.
    VLUndoManager *undo = document ? document->undoManager() : nullptr;
    // The new line is one step to undo.
    if (undo)
        undo->beginUndoGrouping();
    const auto node = VLDTopicNode::initWithDocument(document);
    node->setTopicNodeType(VLDTopicNode::LinkLineType);
    node->setLinkLineStartTopicNode(m_newLinkLine->startTopicNode());
    node->setLinkLineEndTopicNode(target);
    // The layer gets its end topic before it fills the node, and the control points are read only
    // after that, since they decide whether the line is automatic.
    m_newLinkLine->setEndTopicNode(target);
    m_newLinkLine->fillLinkLineData(node.get(), false);
    const auto &points = node->linkLineControlPoints();
    node->setIsAutomaticLinkLine(!points || points->isEmpty());
    map->addLinkLine(node);
    // Cleared first so that the new line ends up as the only selection.
    map->clearSelectedTopicNodes();
    if (const auto view = node->view()) {
        view->setIsSelected(true);
        view->setLineJoin(0);
        view->setLineEndTerminator(1);
    }
    if (undo)
        undo->endUndoGrouping();
    // Closed after the undo group has ended, so whatever the completion handler changes is not
    // part of that group.
    close(node);
    return node;
}

void VLSNewLinkLineOverlayView::close(const std::shared_ptr<VLDTopicNode> &created)
{
    if (m_closed)
        return;
    // Set before anything else, because hiding, moving focus or the handler may lead back into
    // this class; a second close() then returns at once.
    m_closed = true;
    m_tracking = false;
    highlightTopicNode(nullptr);
    unsetCursor();
    hide();
    if (m_view) {
        m_view->viewport()->removeEventFilter(this);
        m_view->setFocus(Qt::OtherFocusReason);
    }
    if (m_completion) {
        // Moved out before the call, so the handler can run only once, even if it reaches this
        // object again.
        const auto completion = std::move(m_completion);
        m_completion = nullptr;
        completion(created);
    }
    // Kept alive for the rest of the event that closed it.
    deleteLater();
}

// --- Drawing -----------------------------------------------------------------------------------

void VLSNewLinkLineOverlayView::paintEvent(QPaintEvent *)
{
    if (!m_newLinkLine)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 122, 255), 1));
    painter.setBrush(Qt::NoBrush);
    // Empty until the layer has segments; then only the rubber band is drawn. Each element is a
    // cubic curve with two control points and an end point, mapped at every paint so that the line
    // follows scrolling and zoom while the pen stays one pixel wide.
    const VLPathElementArray &segments = m_newLinkLine->currentLineSegments();
    if (!segments.isEmpty()) {
        QPainterPath line(widgetPointOf(m_newLinkLine->startPoint()));
        for (const auto &element : segments)
            line.cubicTo(widgetPointOf(element->point0()), widgetPointOf(element->point1()),
                         widgetPointOf(element->point2()));
        painter.drawPath(line);
    }
    // The rubber band: from the last vertex through the stroke to the mouse.
    QPainterPath band(widgetPointOf(m_newLineStartPoint));
    for (const QPointF &point : m_newLineEditPath)
        band.lineTo(widgetPointOf(point));
    band.lineTo(widgetPointOf(m_mouseLocation));
    painter.drawPath(band);
}
