// The toolbar's drag view: a new topic "Topic" dragged onto a map.

#include "window/VLToolbarDragTopicView.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLArchiver.h"
#include "platform/VLLocalizedString.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"

#include <QDrag>
#include <QEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

// The size is fixed to the frame, so a layout cannot stretch the view.
VLToolbarDragTopicView::VLToolbarDragTopicView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setFixedSize(frame.size());
    // Presses count over the whole rectangle, even where a mask would cut it away.
    setAttribute(Qt::WA_MouseNoMask);
    setCursor(Qt::OpenHandCursor);
}

VLToolbarDragTopicView::~VLToolbarDragTopicView() = default;

void VLToolbarDragTopicView::setImage(const QPixmap &image)
{
    m_image = image;
    update();
}

VLMainWindowController *VLToolbarDragTopicView::windowController() const
{
    return m_windowController.data();
}

// Holds until viewWillMoveToWindow next finds a controller for the window the view is in, which
// then replaces this one.
void VLToolbarDragTopicView::setWindowController(VLMainWindowController *controller)
{
    m_windowController = controller;
}

QSize VLToolbarDragTopicView::sizeHint() const
{
    return size();
}

void VLToolbarDragTopicView::paintEvent(QPaintEvent *)
{
    // The height is the divisor below, so an empty image must stop here.
    if (m_image.isNull() || m_image.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // Scaled to the view's height, aspect kept, centred both ways.
    const double factor = double(height()) / m_image.height();
    // A 60 x 64 image in a 48 x 32 view gives factor 0.5 and a drawn size of 30 x 32, placed at x
    // = 9, y = 0. An image wider than the view gets a negative x and loses the same amount on both
    // sides.
    const QSizeF drawn(m_image.width() * factor, m_image.height() * factor);
    const QRectF target(QPointF((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0), drawn);
    painter.drawPixmap(target, m_image, QRectF(m_image.rect()));
}

// ParentChange reaches only the widget that is itself reparented. Show also covers the case where
// a parent of the view was put into another window.
bool VLToolbarDragTopicView::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        viewWillMoveToWindow();
    return QWidget::event(event);
}

void VLToolbarDragTopicView::viewWillMoveToWindow()
{
    // A view in the palette keeps the window it came from.
    if (VLMainWindowController *controller = VLMainWindowController::windowControllerForWindow(window()))
        m_windowController = controller;
}

// The drag begins with the press itself, without waiting for the mouse to move. The press is
// accepted even when there is no map and no drag starts.
void VLToolbarDragTopicView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    startDragOfNewTopic(event->position().toPoint());
}

// Writes a temporary topic into mime data, puts a graft overlay on the canvas and runs the drag to
// its end. The checks that return false all come before the mime data and overlay are created, so
// they leave nothing to clean up.
bool VLToolbarDragTopicView::startDragOfNewTopic(const QPoint &point)
{
    Q_UNUSED(point);
    viewWillMoveToWindow();
    VLMainWindowController *controller = m_windowController;
    VLCanvasViewController *canvasController = controller ? controller->selectedMapViewController() : nullptr;
    if (!canvasController)
        return false;
    canvasController->finishEditingVisual();
    VLSCanvasView *canvas = canvasController->mapView();
    VLDMap *map = canvasController->map();
    if (!map)
        return false;

    // A topic of no document, only to be written out.
    QVariantMap trees;
    {
        const std::shared_ptr<VLDTopicNode> node = VLDTopicNode::initWithDocument(nullptr);
        node->createTopic();
        if (node->topic())
            node->topic()->setPlainTextTitle(VLLocalizedString("Topic"));
        trees = map->dictionaryRepresentationOfTopicsInArray({node.get()});
        // The dictionary has been taken by now; after this block `trees` is all that remains of
        // the topic.
        node->prepareForDeletion();
    }
    if (trees.isEmpty())
        return false;

    auto *data = new QMimeData;
    data->setData(VLGraftOverlayView::TopicTreeType, VLArchiver::archivedDataWithRootObject(trees));

    // The graft overlay follows the drag over the canvas, as for the
    // canvas's own drags.
    QPointer<VLGraftOverlayView> overlay;
    if (canvas && canvas->mapVisualController()) {
        // The guarded pointer turns null if the overlay is destroyed during the drag, and the
        // removal at the end is then skipped.
        overlay = new VLGraftOverlayView(canvas);
        canvas->addOverlay(overlay);
    }
    // A drop on the outline inserts a copy, whatever a canvas drag left.
    if (VLOutlineViewController *outline = controller->outlineViewController())
        outline->setDraggedTopicNodesForMove({});

    auto *drag = new QDrag(this);
    // The drag owns the mime data from here on.
    drag->setMimeData(data);
    // Without an image the view's own rendering is used, and the pointer holds either picture by
    // its centre.
    const QPixmap image = m_image.isNull() ? grab() : m_image;
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    const Qt::DropActions actions = draggingSourceOperationMask();
    if (canvas)
        canvas->executeDrag(drag, actions, Qt::CopyAction);
    else
        drag->exec(actions, Qt::CopyAction);
    // Wherever the drag ended, the overlay goes.
    if (overlay && canvas)
        canvas->removeOverlay(overlay);
    // True means that a drag was run, not that it was dropped anywhere; the resulting action is
    // not looked at.
    return true;
}
