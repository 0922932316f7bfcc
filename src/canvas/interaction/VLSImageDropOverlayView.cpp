/*
 * Lets the user choose where on a topic an image goes, as a side image, the background texture or
 * a new attached shape. The canvas methods open the chooser for an image from outside and put the
 * chosen image into the model. The chooser itself highlights the button under the pointer, answers
 * clicks, and serves as drop destination for a topic image dragged from one place to another. Its
 * rectangles are in scene coordinates times the view scale, here called chooser points, so they
 * must be made again when the scale changes. Pointer moves, pulse marks and drags all lead to
 * `calculateHighlightedQuadrantAt`, whose result the painting, the click and the drop then read.
 * Once `m_closed` is set, nothing is painted and events pass through to the canvas.
 */
#include "canvas/interaction/VLSImageDropOverlayView.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLPulseAnimation.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "foundation/VLCGPath.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QDrag>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsSceneDragDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QToolTip>

VL_LOGGER(VLSImageDropOverlayView)

namespace {

// Rectangles hold their left and top edges, not their right and bottom ones.
bool chooserRectContains(const QRectF &rect, const QPointF &point)
{
    // An empty rectangle holds no point, so the cleared rectangles of a chooser without a layout
    // can never be hit.
    return rect.width() > 0 && rect.height() > 0 && point.x() >= rect.left() && point.x() < rect.right()
           && point.y() >= rect.top() && point.y() < rect.bottom();
}

// The outline: a square of `rect` with corners of radius 10 and a tab 16
// wide and 28 high on its upper left, for the attached-image-shape button.
QPainterPath chooserOutline(const QRectF &rect)
{
    // The path runs clockwise from the middle of the top edge, so that each corner, the first
    // included, has a straight piece before its arc. The fourth arc is the inner corner where the
    // square's left edge meets the foot of the tab; the last two round the tab's outer corners.
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    QPainterPath path;
    path.moveTo(x + w / 2, y);
    VLAddArcToPoint(path, {x + w, y}, {x + w, y + h / 2}, 10);
    VLAddArcToPoint(path, {x + w, y + h}, {x + w / 2, y + h}, 10);
    VLAddArcToPoint(path, {x, y + h}, {x, y + h - 15}, 10);
    VLAddArcToPoint(path, {x, y + 28}, {x - 15, y + 28}, 10);
    VLAddArcToPoint(path, {x - 16, y + 28}, {x - 16, y + 14}, 10);
    VLAddArcToPoint(path, {x - 16, y}, {x, y}, 10);
    path.closeSubpath();
    return path;
}

// A soft shadow under `path`: the platform's shadows are blurred; rings of
// falling strength stand in for the blur.
void chooserShadow(QPainter *painter, const QPainterPath &path, double alpha)
{
    // The widest ring reaches 8 beyond the path and everything is moved down by 4, so the shadow
    // ends 8 at the sides and 12 below. `chooserArea` and `tooltipArea` leave more than that, and
    // a wider ring needs wider margins there. With an alpha of 0.45 the body gets int(57.4) = 57
    // and each ring int(20.7) = 20; the rings overlap, which darkens the shadow towards the edge.
    painter->save();
    painter->translate(0, 4);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, int(alpha * 255 * 0.5)));
    painter->drawPath(path);
    for (const double width : {16.0, 10.0, 5.0}) {
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setJoinStyle(Qt::RoundJoin);
        painter->setBrush(QColor(0, 0, 0, int(alpha * 255 * 0.18)));
        painter->drawPath(stroker.createStroke(path));
    }
    painter->restore();
}

// The quadrant code is the index into the table, so the order of the texts must follow the codes.
// A code outside 0 to 6 gives the empty text at index 5. The texts are looked up once, at the
// first call, and the returned reference stays valid because they are static.
const QString &chooserTooltipText(int quadrant, bool boundary)
{
    static const QString texts[] = {
        VLLocalizedString("Top Image"),
        VLLocalizedString("Bottom Image"),
        VLLocalizedString("Left Image"),
        VLLocalizedString("Right Image"),
        VLLocalizedString("Background Texture Image"),
        QString(),
        VLLocalizedString("Add as Attached Image Shape"),
    };
    static const QString boundaryText = VLLocalizedString("Boundary Background Texture Image");
    if (boundary)
        return boundaryText;
    return texts[quadrant >= 0 && quadrant <= 6 ? quadrant : 5];
}

// False for a missing visual or node too, so callers then go on as for an ordinary topic and have
// to check the visual themselves.
bool chooserIsBoundary(VLVTopicNodeVisual *visual)
{
    return visual && visual->topicNode() && visual->topicNode()->isBoundary();
}

// Null when there is no visual or view model, or when the topic's shape model is of another class.
// The pointer does not own the model, so it should not be kept.
VLMTopicShapeModelBase *chooserShapeModel(VLVTopicNodeVisual *visual)
{
    VLMTopicNodeViewModel *viewModel = visual ? visual->topicNodeViewModel() : nullptr;
    return viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr;
}

// The four side images a topic shows.
int chooserSideImageCount(const VLDTopicNode *node)
{
    // Codes 0 to 3 are the sides; the texture is left out.
    int count = 0;
    for (int quadrant = 0; quadrant < 4; ++quadrant)
        count += VLVTopicNodeVisual::imageInQuadrant(node, quadrant) ? 1 : 0;
    return count;
}

// A shape that no longer shows anything: no fill, text, side image or
// texture.
bool chooserShowsNothing(const VLDTopicNode *node)
{
    // A node without a view counts as showing something, so a shape is not deleted merely because
    // its view is missing. Whether an outline is drawn plays no part.
    const auto view = node ? node->view() : nullptr;
    const auto topic = node ? node->topic() : nullptr;
    return view && !view->drawsFill() && (!topic || !topic->hasTopicText()) && chooserSideImageCount(node) == 0
           && !view->textureImage();
}

// The content a topic visual selects after an image came to `quadrant`.
int chooserContentForQuadrant(int quadrant)
{
    // The texture and an attached shape are no content of the topic's own that could be selected,
    // so they give `NoContent`.
    switch (quadrant) {
    case VLSImageDropOverlayView::TopQuadrant:
        return VLVTopicNodeVisual::TopImageContent;
    case VLSImageDropOverlayView::BottomQuadrant:
        return VLVTopicNodeVisual::BottomImageContent;
    case VLSImageDropOverlayView::LeftQuadrant:
        return VLVTopicNodeVisual::LeftImageContent;
    case VLSImageDropOverlayView::RightQuadrant:
        return VLVTopicNodeVisual::RightImageContent;
    default:
        return VLVTopicNodeVisual::NoContent;
    }
}

// The texture is kept in the node's view, the side images are found through the visual class.
// `completeImageDropOnVisual` asks this after setting an image, to learn whether the model took
// it.
bool chooserHasImageInQuadrant(const VLDTopicNode *node, int quadrant)
{
    if (quadrant == VLSImageDropOverlayView::TextureQuadrant) {
        const auto view = node ? node->view() : nullptr;
        return view && view->textureImage();
    }
    return VLVTopicNodeVisual::imageInQuadrant(node, quadrant) != nullptr;
}

// A new borderless, fill-less rectangle shape for an image, under `node`
// (under its parent when `node` is a shape itself); none when the model
// refuses it.
std::shared_ptr<VLDTopicNode> chooserNewAttachedShape(VLDTopicNode *node)
{
    if (!node)
        return nullptr;
    // Shapes are attached beside an existing shape, not inside it: for a shape with a parent, that
    // parent gets the new child.
    std::shared_ptr<VLDTopicNode> parent = node->isShape() && node->parent()
                                               ? node->parent()
                                               : std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());
    const auto shape = parent->createChildOfType(VLDTopicNode::ShapeType, QString());
    // A shape without a view is handed back unstyled, so callers must check both the shape and its
    // view.
    if (!shape || !shape->view())
        return shape;
    shape->view()->setShapeType(1);
    shape->view()->setDrawsStroke(false);
    shape->view()->setDrawsFill(false);
    return shape;
}

} // namespace

// --- The canvas's side -------------------------------------------------------------------------

VLSImageDropOverlayView *VLSCanvasView::prepareExternalDropInVisual(VLVTopicNodeVisual *visual,
                                                                    const QVariantMap &imageDictionary)
{
    // None is returned both when there is nothing to drop on and when a boundary took the image at
    // once, so an empty result does not mean failure.
    VLDTopicNode *node = visual ? visual->topicNode() : nullptr;
    if (!node || !m_map)
        return nullptr;
    // Editing has to end before the chooser is added, since ending it closes every overlay and
    // would take the new one along.
    if (m_mapViewController)
        m_mapViewController->finishEditingVisual();
    m_map->clearSelectedTopicNodes();
    // A boundary can only take a texture, so there is nothing to choose and the image goes in
    // directly.
    if (node->isBoundary()) {
        node->setImageFromDictionary(imageDictionary, VLSImageDropOverlayView::TextureQuadrant);
        m_map->addTopicNodeToSelection(node);
        visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
        return nullptr;
    }
    // One chooser at a time.
    removeOverlayWindowsActivatingWindow(false);
    // `NoQuadrant` as the origin says that the image comes from no place on a topic: no button is
    // then drawn as the source and every button can be chosen.
    auto *overlay = new VLSImageDropOverlayView(this, visual, imageDictionary, VLSImageDropOverlayView::NoQuadrant);
    addOverlay(overlay);
    // The chooser reads Escape from the key events of the canvas, which therefore needs the
    // keyboard focus.
    setFocus(Qt::OtherFocusReason);
    return overlay;
}

// The first chooser among the overlays, or none. `prepareExternalDropInVisual` removes the other
// overlays before it adds one.
VLSImageDropOverlayView *VLSCanvasView::imageDropOverlay() const
{
    for (VLSCanvasOverlay *overlay : overlays()) {
        if (auto *chooser = qobject_cast<VLSImageDropOverlayView *>(overlay))
            return chooser;
    }
    return nullptr;
}

void VLSCanvasView::completeImageDropOnVisual(VLVTopicNodeVisual *visual, int quadrant,
                                              const QVariantMap &imageDictionary)
{
    // For callers without an event at hand: Alt, as the keyboard stands now, asks for the natural
    // size.
    completeImageDropOnVisual(visual, quadrant, imageDictionary,
                              QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
}

void VLSCanvasView::completeImageDropOnVisual(VLVTopicNodeVisual *visual, int quadrant,
                                              const QVariantMap &imageDictionary, bool naturalSize)
{
    VLDTopicNode *node = visual ? visual->topicNode() : nullptr;
    // Code 5 is within the range but stands for no place in the text table; `NoQuadrant` is
    // refused by name whatever its number.
    if (!node || quadrant < 0 || quadrant > 6 || quadrant == VLSImageDropOverlayView::NoQuadrant)
        return;
    // An attached shape carries its image in its own top place. The topic's images and the
    // visual's selected content stay as they are.
    if (quadrant == VLSImageDropOverlayView::AttachedShapeQuadrant) {
        if (m_mapViewController)
            m_mapViewController->finishEditingVisual();
        const auto shape = chooserNewAttachedShape(node);
        if (!shape)
            return;
        // Set before the image, so the shape already has its place in the stacking order when the
        // image arrives.
        if (shape->view())
            shape->view()->setZIndex(100);
        shape->setImageFromDictionary(imageDictionary, VLSImageDropOverlayView::TopQuadrant);
        if (!chooserHasImageInQuadrant(shape.get(), VLSImageDropOverlayView::TopQuadrant)) {
            // The model has told the user; an invisible empty shape would
            // only be left behind.
            if (const auto parent = shape->parent())
                parent->deleteChild(shape);
            return;
        }
        // The new shape has no visual until the map has been laid out, so the layout is forced
        // here rather than waited for. Without a visual controller the shape model passed on is
        // null.
        VLVTopicNodeVisual *shapeVisual = nullptr;
        if (naturalSize && m_mapVisualController) {
            m_mapVisualController->layoutSynchronouslyForcingImmediateProcessing();
            shapeVisual = m_mapVisualController->getTopicVisualForTopicNode(shape.get());
        }
        if (naturalSize) {
            VLVTopicNodeVisual::makeImageNaturalSizeForNode(shape.get(), chooserShapeModel(shapeVisual),
                                                            VLSImageDropOverlayView::TopQuadrant);
        }
        // Clearing first leaves the new shape as the only selected node.
        if (const auto map = shape->derivedMap())
            map->clearSelectedTopicNodes();
        if (shape->view())
            shape->view()->setIsSelected(true);
        return;
    }
    node->setImageFromDictionary(imageDictionary, quadrant);
    // A picture no resource could be made of has been reported by the model.
    if (!chooserHasImageInQuadrant(node, quadrant))
        return;
    const auto view = node->view();
    if (view)
        view->setIsSelected(true);
    visual->setSelectedContent(chooserContentForQuadrant(quadrant));
    // A side image starts without padding, and the padding is reset before the natural size is
    // worked out. A texture has neither step.
    if (quadrant != VLSImageDropOverlayView::TextureQuadrant) {
        if (view)
            VLVTopicNodeVisual::setImagePaddingInQuadrant(*view, quadrant, 0.0);
        if (naturalSize)
            visual->makeImageNaturalSize(quadrant);
    }
    // With one side image and no text, the image is all the content the topic shows. The selection
    // then goes to the topic as a whole instead of the image chosen just above.
    const auto topic = node->topic();
    if (chooserSideImageCount(node) == 1 && topic && !topic->hasTopicText())
        visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
}

// --- The chooser -------------------------------------------------------------------------------

VLSImageDropOverlayView::VLSImageDropOverlayView(VLSCanvasView *canvas, VLVTopicNodeVisual *visual,
                                                 const QVariantMap &imageDictionary, int originalQuadrant)
    : VLSCanvasOverlay(canvas),
      m_visual(visual),
      m_originalVisual(visual),
      m_imageDictionary(imageDictionary),
      m_originalQuadrant(originalQuadrant),
      m_tooltipFont(QToolTip::font())
{
    // With `ItemHasNoContents` set, Qt would not call `paint` at all.
    setFlag(QGraphicsItem::ItemHasNoContents, false);
    setAcceptDrops(true);
    calculateRectangles();
    m_pulse = new VLPulseAnimation(0.8, QEasingCurve(QEasingCurve::Linear), this, this);
    // The lambdas are connected with `this` as context, so the connections end with the chooser.
    connect(m_pulse, &VLPulseAnimation::progressMarkReached, this, [this] { pulseMarkReached(); });
    // Each run goes the other way: the highlight fades in and out for as
    // long as the chooser lives.
    connect(m_pulse, &VLPulseAnimation::animationDidEnd, this, [this] {
        if (!m_closed)
            m_pulse->startAnimation();
    });
    m_pulse->startAnimation();
}

VLSImageDropOverlayView::~VLSImageDropOverlayView() = default;

// The view scale, or 1 when there is no canvas or the scale is not positive. Callers divide by it,
// so it must never be zero.
double VLSImageDropOverlayView::scaleFactor() const
{
    VLSCanvasView *canvas = mapView();
    return canvas && canvas->viewScale() > 0 ? canvas->viewScale() : 1.0;
}

// Everything is cleared first, so a missing visual or layout leaves a chooser that paints no
// outline and cannot be hit, instead of one at the former topic's place. `dragOption` calls this
// each time it changes `m_visual`.
void VLSImageDropOverlayView::calculateRectangles()
{
    const double s = scaleFactor();
    m_rectanglesScale = s;
    m_center = QPointF();
    m_backgroundRect = m_centerRect = m_leftRect = m_rightRect = m_topRect = m_bottomRect = m_shapeImageRect = QRectF();
    m_backgroundPath.reset();
    VLMTopicNodeViewModel *viewModel = m_visual ? m_visual->topicNodeViewModel() : nullptr;
    const auto layout = m_visual ? m_visual->latestLayoutData() : std::nullopt;
    VLMTopicShapeGeometry *shape = viewModel ? viewModel->topicShapeModel().get() : nullptr;
    if (shape && layout) {
        const QPointF location = layout->absoluteLocation;
        if (chooserIsBoundary(m_visual)) {
            // The whole boundary is the target here, so no buttons and no outline are made. The
            // unset `m_backgroundPath` is what `mouseDown` and `dragOption` go by. A visual
            // rectangle at (10, 20) of 100 by 50 becomes (20, 40) of 200 by 100 at scale 2.
            const QRectF visual = shape->visualRect().translated(location);
            m_backgroundRect = QRectF(visual.topLeft() * s, visual.size() * s);
        } else {
            const QRectF main = shape->mainContentRect().translated(location);
            // Only the centre depends on the scale; the sizes below are fixed. With the centre at
            // (200, 100) and scale 2, the square runs from 168 to 232 across, which is 84 to 116
            // in the scene and 64 pixels on screen.
            const QPointF c = QRectF(main.topLeft() * s, main.size() * s).center();
            m_center = c;
            m_backgroundRect = QRectF(c + QPointF(-32, -32), QSizeF(64, 64));
            m_centerRect = QRectF(c + QPointF(-18, -18), QSizeF(36, 36));
            m_leftRect = QRectF(c + QPointF(-25, -7), QSizeF(14, 14));
            m_rightRect = QRectF(c + QPointF(11, -7), QSizeF(14, 14));
            m_topRect = QRectF(c + QPointF(-7, -25), QSizeF(14, 14));
            m_bottomRect = QRectF(c + QPointF(-7, 11), QSizeF(14, 14));
            // The button runs from 41 to 27 left of the centre, across the square's left edge at
            // 32, so it lies partly in the outline's tab and partly in the square.
            m_shapeImageRect = QRectF(c + QPointF(-41, -25), QSizeF(14, 14));
            m_backgroundPath = chooserOutline(m_backgroundRect);
        }
    }
    // The chooser covers the whole canvas, as the drop destination of a
    // topic image dragged anywhere over it.
    QRectF bounds = mapView() ? mapView()->sceneRect() : QRectF();
    // A topic near the edge of the scene can have its chooser or tooltip reach beyond the scene
    // rectangle, so both are joined to the bounds.
    bounds = bounds.united(chooserArea()).united(tooltipArea());
    if (bounds != m_bounds) {
        // Qt must be told before the value behind `boundingRect` changes, or its item index keeps
        // the old bounds.
        prepareGeometryChange();
        m_bounds = bounds;
    }
    update();
}

// The exact comparison is fine, because `m_rectanglesScale` is a copy of an earlier `scaleFactor`
// result and not a computed value.
void VLSImageDropOverlayView::ensureRectanglesForScale()
{
    if (m_rectanglesScale != scaleFactor())
        calculateRectangles();
}

QRectF VLSImageDropOverlayView::boundingRect() const
{
    return m_bounds;
}

// In scene coordinates, for `update` and the bounds. The outline is 80 wide with its tab; with 12
// added on each side that is 104, or 52 scene units at scale 2.
QRectF VLSImageDropOverlayView::chooserArea() const
{
    const double s = m_rectanglesScale > 0 ? m_rectanglesScale : 1.0;
    const QRectF area = m_backgroundPath ? m_backgroundPath->boundingRect() : m_backgroundRect;
    if (area.isEmpty())
        return QRectF();
    // Room for the shadow.
    const QRectF grown = area.adjusted(-12, -12, 12, 16);
    return QRectF(grown.topLeft() / s, grown.size() / s);
}

// Empty while no tooltip is shown, so joining it to another area changes nothing.
QRectF VLSImageDropOverlayView::tooltipArea() const
{
    if (m_tooltipRect.isEmpty())
        return QRectF();
    const double s = m_rectanglesScale > 0 ? m_rectanglesScale : 1.0;
    const QRectF grown = m_tooltipRect.adjusted(-10, -14, 10, 14);
    return QRectF(grown.topLeft() / s, grown.size() / s);
}

void VLSImageDropOverlayView::calculateHighlightedQuadrant()
{
    VLSCanvasView *canvas = mapView();
    if (!canvas)
        return;
    // Until a pointer event or a drag has given a position, the system cursor is asked. The
    // position is kept in viewport coordinates and converted anew at each call.
    const QPointF viewportPoint =
        m_lastPointer ? *m_lastPointer : QPointF(canvas->viewport()->mapFromGlobal(QCursor::pos()));
    calculateHighlightedQuadrantAt(canvas->mapToScene(viewportPoint.toPoint()) * scaleFactor());
}

void VLSImageDropOverlayView::calculateHighlightedQuadrantAt(const QPointF &chooserPoint)
{
    // The given point is already in chooser points, so rectangles left from another scale would be
    // compared in the wrong measure.
    ensureRectanglesForScale();
    // The pointer's place from now on, for the pulse's own updates.
    if (VLSCanvasView *canvas = mapView())
        m_lastPointer = QPointF(canvas->mapFromScene(chooserPoint / scaleFactor()));
    // The old tooltip's area must be marked for repainting before its rectangle is cleared, since
    // `tooltipArea` is empty afterwards.
    update(tooltipArea());
    m_tooltipString.clear();
    m_tooltipRect = QRectF();
    int quadrant = NoQuadrant;
    const bool boundary = chooserIsBoundary(m_visual);
    if (boundary) {
        // The whole boundary is one place, so the pointer's position is not looked at.
        quadrant = TextureQuadrant;
    } else {
        // The order matters: the side buttons reach into the centre button and have to be tested
        // before it. A point 15 left of the centre lies in the left button (25 to 11) and in the
        // centre one (18 to either side), and must give the left.
        const std::pair<const QRectF *, int> areas[] = {
            {&m_leftRect, LeftQuadrant},      {&m_rightRect, RightQuadrant},
            {&m_topRect, TopQuadrant},        {&m_bottomRect, BottomQuadrant},
            {&m_centerRect, TextureQuadrant}, {&m_shapeImageRect, AttachedShapeQuadrant},
        };
        for (const auto &[rect, code] : areas) {
            if (chooserRectContains(*rect, chooserPoint)) {
                quadrant = code;
                break;
            }
        }
    }
    if (quadrant != NoQuadrant && m_visual) {
        m_tooltipString = chooserTooltipText(quadrant, boundary);
        const QFontMetricsF metrics(m_tooltipFont);
        // The platform's line height multiple of 2: twice the line, the text
        // at its foot.
        const QSizeF size(std::ceil(metrics.horizontalAdvance(m_tooltipString)), std::ceil(metrics.height() * 2));
        // Centred below the chooser with a gap of 5; under a boundary, below its whole visual
        // rectangle.
        m_tooltipRect =
            QRectF(QPointF(m_backgroundRect.center().x() - size.width() / 2, m_backgroundRect.bottom() + 5), size);
        update(tooltipArea());
    }
    setHighlightedQuadrant(quadrant);
}

// An unchanged quadrant returns early, so moving the pointer within one button does not start its
// pulse over.
void VLSImageDropOverlayView::setHighlightedQuadrant(int quadrant)
{
    if (quadrant == m_highlightedQuadrant)
        return;
    m_highlightedQuadrant = quadrant;
    // A new highlight starts a fresh pulse (whose first mark is reached at
    // once: it is this highlight's).
    if (m_pulse && !m_closed) {
        // Starting the pulse reaches a mark at once, which would call
        // `calculateHighlightedQuadrant` again from within this change. While the flag is up,
        // `pulseMarkReached` ignores it.
        m_restartingPulse = true;
        m_pulse->stopAnimation();
        m_pulse->startAnimation();
        m_restartingPulse = false;
    }
    update(chooserArea());
}

// Looks up the quadrant again at each mark, since the canvas can move under a resting pointer, and
// repaints so that the highlight follows the pulse value.
void VLSImageDropOverlayView::pulseMarkReached()
{
    if (m_restartingPulse)
        return;
    calculateHighlightedQuadrant();
    update(chooserArea().united(tooltipArea()));
}

// --- Drawing -----------------------------------------------------------------------------------

bool VLSImageDropOverlayView::isSourcePlace(int quadrant) const
{
    // Both the quadrant and the visual must match: a drag may have moved the chooser to another
    // topic, where the same side is a proper destination. `m_originalVisual` stays with the topic
    // the image came from.
    return quadrant == m_originalQuadrant && m_visual && m_visual == m_originalVisual;
}

// The source place is filled black and gets no highlight, as the image is already there. The
// highlighted button also draws the tooltip, which therefore appears only together with a
// highlight.
void VLSImageDropOverlayView::drawButton(QPainter *painter, const QRectF &rect, double radius, int quadrant,
                                         bool sourcePlace) const
{
    QPainterPath button;
    button.addRoundedRect(rect, radius, radius);
    painter->fillPath(button, sourcePlace ? Qt::black : Qt::white);
    if (!sourcePlace && m_highlightedQuadrant == quadrant) {
        painter->fillPath(button, QColor::fromRgbF(1, 0, 0, m_pulse ? m_pulse->pulseValue() : 1.0f));
        drawTooltip(painter);
    }
    painter->strokePath(button, QPen(QColor::fromRgbF(0.25, 0.25, 0.25, 1.0), 1.0));
}

void VLSImageDropOverlayView::drawTooltip(QPainter *painter) const
{
    if (m_tooltipString.isEmpty() || m_tooltipRect.isEmpty())
        return;
    QPainterPath area;
    area.addRect(m_tooltipRect);
    chooserShadow(painter, area, 0.3);
    painter->fillRect(m_tooltipRect, QColor::fromRgbF(1.0, 1.0, 0.72, 0.95));
    painter->setFont(m_tooltipFont);
    painter->setPen(Qt::black);
    const QFontMetricsF metrics(m_tooltipFont);
    // The text is placed by its baseline, one descent above the bottom, so it fills the lower half
    // of the double-height box.
    painter->drawText(QPointF(m_tooltipRect.left(), m_tooltipRect.bottom() - metrics.descent()), m_tooltipString);
}

void VLSImageDropOverlayView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // The rectangles are made again at each change of the zoom, so the
    // chooser keeps its size on screen.
    if (!m_visual || m_closed || m_rectanglesScale <= 0)
        return;
    // The scale the rectangles were made with, not the current one, undoes their scaling exactly.
    // A button edge at 168 made at scale 2 is painted at 84 in the scene.
    const double s = m_rectanglesScale;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->scale(1 / s, 1 / s);
    // A boundary has no buttons; the tooltip alone tells what a drop would do.
    if (chooserIsBoundary(m_visual)) {
        drawTooltip(painter);
        painter->restore();
        return;
    }
    if (m_backgroundPath) {
        chooserShadow(painter, *m_backgroundPath, 0.45);
        painter->fillPath(*m_backgroundPath, QColor::fromRgbF(0.3, 0.3, 0.3, 0.5));
    }
    drawButton(painter, m_centerRect, 8, TextureQuadrant, false);
    drawButton(painter, m_leftRect, 2, LeftQuadrant, isSourcePlace(LeftQuadrant));
    drawButton(painter, m_rightRect, 2, RightQuadrant, isSourcePlace(RightQuadrant));
    drawButton(painter, m_topRect, 2, TopQuadrant, isSourcePlace(TopQuadrant));
    drawButton(painter, m_bottomRect, 2, BottomQuadrant, isSourcePlace(BottomQuadrant));
    // Never the source place: no topic image comes from an attached shape's
    // button.
    drawButton(painter, m_shapeImageRect, 2, AttachedShapeQuadrant, false);
    painter->restore();
}

// --- Clicks and keys ---------------------------------------------------------------------------

void VLSImageDropOverlayView::mouseDown(const QPointF &mapPoint, Qt::KeyboardModifiers modifiers)
{
    const QPointF point = mapPoint * scaleFactor();
    // The click is judged by its own position, not by the highlight of the last move.
    calculateHighlightedQuadrantAt(point);
    if (m_backgroundPath && m_backgroundPath->contains(point)) {
        const int quadrant = m_highlightedQuadrant;
        if (quadrant == NoQuadrant)
            return; // the empty part of the chooser: it stays
        // A side place is refused only if it is where the image came from. For an image from
        // outside the origin is `NoQuadrant`, so each button passes.
        const bool place =
            quadrant == TextureQuadrant || quadrant == AttachedShapeQuadrant || quadrant != m_originalQuadrant;
        if (place && mapView() && m_visual) {
            // The chooser goes whatever the model makes of the image.
            // Completing may end editing, which closes every overlay: the
            // image is taken along first.
            QPointer<VLSImageDropOverlayView> self(this);
            const QVariantMap image = m_imageDictionary;
            mapView()->completeImageDropOnVisual(m_visual, quadrant, image, modifiers.testFlag(Qt::AltModifier));
            // The chooser may have been destroyed by the call, in which case no member can be
            // touched any more, `close` included.
            if (!self)
                return;
        }
    }
    // Reached after an image was placed, after a click on the source place, and after a click
    // outside the outline, which cancels.
    close();
}

void VLSImageDropOverlayView::cancelOperation()
{
    close();
}

void VLSImageDropOverlayView::close()
{
    if (m_closed)
        return;
    // Set before the pulse is stopped, so that an end signal does not start it again, and before
    // the canvas is called, so that a nested `close` returns at once.
    m_closed = true;
    if (m_pulse)
        m_pulse->stopAnimation();
    if (VLSCanvasView *canvas = mapView()) {
        canvas->viewport()->unsetCursor();
        // The chooser stays alive until the event being handled is over.
        canvas->removeOverlayWindowsActivatingWindow(true);
    }
}

void VLSImageDropOverlayView::initializationComplete()
{
    VLSCanvasOverlay::initializationComplete();
    // The topic's layout is known only through the canvas, so the rectangles are made again
    // whenever the watched canvas reports a change.
    watchCanvas([this] { calculateRectangles(); });
    calculateRectangles();
}

void VLSImageDropOverlayView::stopObserving()
{
    stopWatchingCanvas();
    // With `m_closed` set here, a later `close` returns early and does not ask the canvas to
    // remove overlays again.
    m_closed = true;
    if (m_pulse)
        m_pulse->stopAnimation();
}

bool VLSImageDropOverlayView::eventFilter(QObject *watched, QEvent *event)
{
    VLSCanvasView *canvas = mapView();
    if (!canvas || m_closed)
        return false;
    // While the chooser is open it has the canvas's clicks and keys: the
    // canvas goes on only once it is closed.
    if (watched == canvas->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_lastPointer = mouse->position();
            // Other buttons do nothing here, but their presses are still kept from the canvas.
            if (mouse->button() == Qt::LeftButton)
                mouseDown(canvas->mapToScene(mouse->position().toPoint()), mouse->modifiers());
            return true;
        }
        case QEvent::MouseMove: {
            m_lastPointer = static_cast<QMouseEvent *>(event)->position();
            calculateHighlightedQuadrant();
            return true;
        }
        // The press was kept from the canvas, so its release must be too.
        case QEvent::MouseButtonRelease:
            return true;
        // Wheel, paint and drag events, among others, go on to the viewport as usual.
        default:
            return false;
        }
    }
    if (watched == canvas) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                // Accepting the override makes Qt deliver Escape as an ordinary key press instead
                // of using it for a shortcut. That key press then comes through here again and
                // cancels.
                if (event->type() == QEvent::ShortcutOverride)
                    event->accept();
                else
                    cancelOperation();
                return true;
            }
            // Other key presses are swallowed, while their shortcut overrides go on to the canvas.
            return event->type() == QEvent::KeyPress;
        }
        if (event->type() == QEvent::KeyRelease)
            return true;
    }
    return false;
}

// --- A topic image dragged over the chooser ----------------------------------------------------

QMimeData *VLSImageDropOverlayView::mimeDataForTopicImage(VLVTopicNodeVisual *visual, int quadrant)
{
    // None when the visual has no serialized image in that quadrant. Otherwise the caller owns the
    // returned data.
    const QByteArray serialized = visual ? visual->serializedTopicImageInQuadrant(quadrant) : QByteArray();
    if (serialized.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    // The plain image is added for destinations that do not know the topic image format. The
    // chooser's own drop reads only the serialized form.
    if (const auto resource = VLVTopicNodeVisual::imageInQuadrant(visual->topicNode(), quadrant)) {
        const QImage image = resource->image();
        if (!image.isNull())
            data->setImageData(image);
    }
    data->setData(VLSerializedTopicImagePboardType, serialized);
    return data;
}

QPixmap VLSImageDropOverlayView::disappearingItemCursor()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::white);
    // A puff of smoke.
    for (const QRectF &ball : {QRectF(6, 12, 12, 12), QRectF(13, 6, 13, 13), QRectF(15, 14, 12, 12)})
        painter.drawEllipse(ball);
    // The second pass fills each ball again, smaller by 1 on every side and without a pen. This
    // covers the outlines inside the others and leaves one outline around the whole.
    painter.setPen(Qt::NoPen);
    for (const QRectF &ball : {QRectF(7, 13, 10, 10), QRectF(14, 7, 11, 11), QRectF(16, 15, 10, 10)})
        painter.drawEllipse(ball);
    return pixmap;
}

// `answerDrag` answers `LinkAction` where a drop would delete the image, so the cursor set for
// that action shows the user just that.
void VLSImageDropOverlayView::prepareTopicImageDrag(QDrag *drag)
{
    if (drag)
        drag->setDragCursor(disappearingItemCursor(), Qt::LinkAction);
}

// Works out what a drop at this point would do, and sets `m_visual`, the rectangles, the highlight
// and the cursor on the way. `performDragOperation` relies on these, so this is not a mere query.
VLSImageDropOverlayView::DragOperation VLSImageDropOverlayView::dragOption(const QPointF &mapPoint,
                                                                           Qt::KeyboardModifiers modifiers)
{
    VLSCanvasView *canvas = mapView();
    ensureRectanglesForScale();
    const double s = scaleFactor();
    const QPointF point = mapPoint * s;
    // A boundary has no outline path, so over one the search runs again at every move, which lets
    // the drag leave it for another topic.
    if (!m_backgroundPath || !m_backgroundPath->contains(point)) {
        // Another topic's chooser, if the pointer is over one that can take
        // the image.
        VLVTopicNodeVisual *found = nullptr;
        VLVMapVisualController *visuals = canvas ? canvas->mapVisualController() : nullptr;
        if (visuals) {
            for (VLDTopicNode *node : visuals->topicNodesUnderPoint(point)) {
                if (node && (node->canHaveContentImage() || node->isBoundary() || node->isShape())) {
                    found = visuals->getTopicVisualForTopicNode(node);
                    break;
                }
            }
        }
        // The chooser moves to the topic found, or to none. In that case the rectangles come out
        // empty and a drop means taking the image away.
        m_visual = found;
        calculateRectangles();
        if (!found) {
            m_dragCursor = DragCursor::DisappearingItem;
            setHighlightedQuadrant(NoQuadrant);
            return DragOperation::Delete;
        }
    }
    if (!chooserIsBoundary(m_visual)) {
        // The pointer is on the topic just found but not yet on its chooser. `Every` keeps the
        // drag alive, and a drop here changes nothing.
        if (!m_backgroundPath || !m_backgroundPath->contains(point)) {
            m_dragCursor = DragCursor::Arrow;
            return DragOperation::Every;
        }
        calculateHighlightedQuadrantAt(point);
        // Dropping on the source place or between the buttons does nothing.
        if (isSourcePlace(m_highlightedQuadrant) || m_highlightedQuadrant == NoQuadrant) {
            m_dragCursor = DragCursor::Arrow;
            return DragOperation::None;
        }
    } else {
        calculateHighlightedQuadrantAt(point);
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        m_dragCursor = DragCursor::DragCopy;
        return DragOperation::Copy;
    }
    m_dragCursor = DragCursor::Arrow;
    return DragOperation::Move;
}

// Carries out what `dragOption` finds at the drop point. The result tells whether the drop is
// accepted: dropping where nothing happens counts as handled, while an unreadable image or a
// refused shape gives false.
bool VLSImageDropOverlayView::performDragOperation(const QMimeData *data, const QPointF &mapPoint,
                                                   Qt::KeyboardModifiers modifiers)
{
    // The image travels in these bytes, so it can still be put into the target after a move has
    // emptied the source.
    const QByteArray serialized = data ? data->data(VLSerializedTopicImagePboardType) : QByteArray();
    const DragOperation operation = dragOption(mapPoint, modifiers);
    VLDTopicNode *source = m_originalVisual ? m_originalVisual->topicNode() : nullptr;
    // An empty dictionary is how the image is taken away. Both lambdas hold `source` by reference,
    // so once `deleteEmptiedSource` has set it to null, the checks below skip the source.
    const auto removeFromSource = [&] {
        if (!source)
            return;
        source->setImageFromDictionary(QVariantMap(), m_originalQuadrant);
        m_originalVisual->setSelectedContent(VLVTopicNodeVisual::NoContent);
    };
    const auto deleteEmptiedSource = [&] {
        const auto parent = source->parent();
        if (parent)
            parent->deleteChild(std::static_pointer_cast<VLDTopicNode>(source->shared_from_this()));
        // The pointers are dropped together, since neither the deleted node nor its visual may be
        // used after this.
        m_originalVisual = nullptr;
        source = nullptr;
    };

    if (operation == DragOperation::Delete) {
        removeFromSource();
        // Only shapes go with their last content; an ordinary topic stays, even when empty.
        if (source && source->isShape() && chooserShowsNothing(source))
            deleteEmptiedSource();
        return true;
    }
    if (operation != DragOperation::Move && operation != DragOperation::Copy) {
        VLLogDebug(QStringLiteral("Not doing anything"));
        return true;
    }
    VLDTopicNode *target = m_visual ? m_visual->topicNode() : nullptr;
    if (!target)
        return true;
    // Unset means that the target's opacity is left as it is.
    std::optional<QVariant> carriedOpacity;
    if (operation == DragOperation::Move) {
        VLLogInfo(QStringLiteral("Moving image from %1 quadrant %2 to %3 quadrant %4")
                      .arg(source ? source->vlObjectId() : QString())
                      .arg(m_originalQuadrant)
                      .arg(target->vlObjectId())
                      .arg(m_highlightedQuadrant));
        // Read before the image is removed and the source perhaps deleted, after which it could no
        // longer be asked for.
        const QVariant sourceOpacity =
            source && source->view() ? VLVTopicNodeVisual::imageOpacityInQuadrant(*source->view(), m_originalQuadrant)
                                     : QVariant();
        removeFromSource();
        if (source && source->view())
            VLVTopicNodeVisual::setImagePaddingInQuadrant(*source->view(), m_originalQuadrant, 0.0);
        // When a shape's image moves to another place on the same shape, the shape is empty only
        // for the moment, so it must not be deleted.
        if (source && source != target && source->isShape() && chooserShowsNothing(source)) {
            // An image from one of the four sides takes its opacity along; from elsewhere it
            // becomes fully opaque.
            carriedOpacity = m_originalQuadrant >= 0 && m_originalQuadrant <= 3 ? sourceOpacity : QVariant(1.0);
            deleteEmptiedSource();
            // The former quadrant went with the source, and a code above 3 also keeps the
            // side-image step below from running.
            m_originalQuadrant = AttachedShapeQuadrant;
        }
    }
    VLLogInfo(QStringLiteral("Copying image from %1 quadrant %2 to %3 quadrant %4")
                  .arg(source ? source->vlObjectId() : QString())
                  .arg(m_originalQuadrant)
                  .arg(target->vlObjectId())
                  .arg(m_highlightedQuadrant));
    if (m_originalQuadrant >= 0 && m_originalQuadrant <= 3 && source && source->view())
        carriedOpacity = VLVTopicNodeVisual::imageOpacityInQuadrant(*source->view(), m_originalQuadrant);

    const auto map = target->derivedMap();
    if (m_highlightedQuadrant == AttachedShapeQuadrant) {
        // The bytes are read before the shape is made, so an unreadable image leaves no empty
        // shape behind.
        const std::optional<QVariantMap> dictionary = VLVTopicNodeVisual::readSerializedTopicImage(serialized);
        if (!dictionary) {
            VLLogWarn(QStringLiteral("The dragged topic image cannot be read"));
            return false;
        }
        const auto shape = chooserNewAttachedShape(target);
        if (!shape)
            return false;
        shape->setImageFromDictionary(*dictionary, TopQuadrant);
        if (map)
            map->clearSelectedTopicNodes();
        if (shape->view())
            shape->view()->setIsSelected(true);
        return true;
    }
    if (target->isBoundary())
        m_highlightedQuadrant = TextureQuadrant;
    if (!m_visual->setSerializedTopicImage(serialized, m_highlightedQuadrant))
        return false;
    if (map)
        map->clearSelectedTopicNodes();
    if (target->view())
        target->view()->setIsSelected(true);
    // Only side images have an opacity to carry over and a content to select; a texture selects
    // the topic itself.
    if (m_highlightedQuadrant >= 0 && m_highlightedQuadrant <= 3) {
        if (target->view() && carriedOpacity)
            VLVTopicNodeVisual::setImageOpacityInQuadrant(*target->view(), m_highlightedQuadrant, *carriedOpacity);
        m_visual->setSelectedContent(chooserContentForQuadrant(m_highlightedQuadrant));
    } else {
        m_visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
    }
    const auto topic = target->topic();
    if (chooserSideImageCount(target) == 1 && topic && !topic->hasTopicText())
        m_visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
    return true;
}

void VLSImageDropOverlayView::draggingEnded()
{
    // Done here as well as in `close`, which returns early when the chooser is already closed and
    // would leave the drag's cursor in place.
    if (VLSCanvasView *canvas = mapView())
        canvas->viewport()->unsetCursor();
    close();
}

// Answers both entering and moving, so the proposed action always fits the pointer's present place
// and modifiers. Other data is ignored.
void VLSImageDropOverlayView::answerDrag(QGraphicsSceneDragDropEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(VLSerializedTopicImagePboardType)) {
        event->ignore();
        return;
    }
    switch (dragOption(event->scenePos(), event->modifiers())) {
    case DragOperation::None:
        event->setDropAction(Qt::IgnoreAction);
        break;
    case DragOperation::Copy:
        event->setDropAction(Qt::CopyAction);
        break;
    case DragOperation::Move:
        event->setDropAction(Qt::MoveAction);
        break;
    case DragOperation::Delete:
        event->setDropAction(Qt::LinkAction);
        break;
    // `Every` has no single Qt action, so the drag source's own proposal is kept.
    case DragOperation::Every:
        event->setDropAction(event->proposedAction());
        break;
    }
    // Accepted for each answer, `None` included, so that the chooser stays the drag's destination
    // and can answer the next move differently.
    event->accept();
    update();
}

void VLSImageDropOverlayView::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    answerDrag(event);
}

void VLSImageDropOverlayView::dragMoveEvent(QGraphicsSceneDragDropEvent *event)
{
    answerDrag(event);
}

void VLSImageDropOverlayView::dragLeaveEvent(QGraphicsSceneDragDropEvent *event)
{
    // The chooser stays open, because the drag may come back; `draggingEnded` is what closes it.
    event->accept();
}

void VLSImageDropOverlayView::dropEvent(QGraphicsSceneDragDropEvent *event)
{
    // Returns before `draggingEnded`, so a drop of other data leaves the chooser open.
    if (!event->mimeData() || !event->mimeData()->hasFormat(VLSerializedTopicImagePboardType)) {
        event->ignore();
        return;
    }
    const bool done = performDragOperation(event->mimeData(), event->scenePos(), event->modifiers());
    event->setAccepted(done);
    // The drag is over once dropped.
    draggingEnded();
}
