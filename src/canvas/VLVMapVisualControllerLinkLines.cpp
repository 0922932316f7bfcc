// How link lines appear, change and leave on the canvas: the map visual
// controller turns a link-line node's animation intent into registrations of
// its layer (frame, opacity and the morph of the line and its terminators).

#include "canvas/VLVMapVisualController.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapViewModelLayoutSource.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLPolygon.h"
#include "layers/VLPixelAlignmentHelper.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "shapes/VLSLinkLineLayer.h"

#include <QPointer>

namespace {

// The registry steps a link line's morph through its own proportion setter.
void installLinkLineProportionKey()
{
    // A function-local static runs its initializer on the first call only, so the key is installed
    // once however many lines are played. Both functions answer false for a layer that is not a
    // link line and leave it untouched.
    static const bool installed = [] {
        VLAnimationRegistrationItem::installLayerKey(
            QStringLiteral("animationProportion"),
            [](VLLayer *layer, QVariant &value) {
                auto *line = dynamic_cast<VLSLinkLineLayer *>(layer);
                if (!line)
                    return false;
                value = line->animationProportion();
                return true;
            },
            [](VLLayer *layer, const QVariant &value) {
                auto *line = dynamic_cast<VLSLinkLineLayer *>(layer);
                if (!line)
                    return false;
                line->setAnimationProportion(value.toDouble());
                return true;
            });
        return true;
    }();
    (void)installed;
}

// Every point of the path's elements at the layer's origin.
VLPathElementArray zeroedElements(const VLCGPath &path)
{
    // The elements are replaced by copies before their points are zeroed, so the extracted ones
    // stay as they were. Count and order match those of the path, which lets a morph pair each
    // zeroed element with its real one.
    VLPathElementArray elements = VLPathElement::arrayByExtractingElementsFromPath(path);
    for (auto &element : elements) {
        element = element->copy();
        element->setPoint0(QPointF());
        element->setPoint1(QPointF());
        element->setPoint2(QPointF());
    }
    return elements;
}

using LinkItem = VLAnimationRegistrationItem::Ptr;

// Display defaults to never, which suits frame and opacity; the morph asks for a display at every
// step. A non-empty owner makes the registration share in keeping the layer, as the removal needs.
LinkItem linkLineRegistration(VLSLinkLineLayer *layer, const QString &key, const VLAnimationValue &from,
                              const VLAnimationValue &to, int display = VLAnimationRegistrationItem::DisplayNever,
                              std::shared_ptr<void> owner = {})
{
    return VLAnimationRegistrationItem::make(layer, key, from, to, display, std::move(owner));
}

} // namespace

// The result carries a plain pointer to the shape held by the view model, so it is meant to be
// used at once and not stored. A node without a visual, a view model, a layout or a shape gives
// nothing.
std::optional<VLVMapVisualController::LaidOutShape> VLVMapVisualController::laidOutShapeOfTopicNode(
    const VLDTopicNode *node) const
{
    VLVTopicNodeVisual *visual = getTopicVisualForTopicNode(node);
    VLMTopicNodeViewModel *viewModel = visual ? visual->topicNodeViewModel() : nullptr;
    if (!viewModel || !m_viewModel)
        return std::nullopt;
    const auto layout = m_viewModel->latestLayout(viewModel);
    const auto &shape = viewModel->topicShapeModel();
    if (!layout || !shape)
        return std::nullopt;
    return LaidOutShape{shape.get(), layout->absoluteLocation};
}

std::optional<QPointF> VLVMapVisualController::linkLineCenterOfTopicNode(const VLDTopicNode *node) const
{
    const auto laidOut = laidOutShapeOfTopicNode(node);
    if (!laidOut)
        return std::nullopt;
    // The shape's centre is relative to the topic, so the layout's location moves it onto the map:
    // centre (50, 20) in a topic at (200, 100) gives (250, 120).
    return laidOut->shape->center() + laidOut->location;
}

std::optional<QPainterPath> VLVMapVisualController::linkLineOutlineOfTopicNode(const VLDTopicNode *node) const
{
    const auto laidOut = laidOutShapeOfTopicNode(node);
    if (!laidOut)
        return std::nullopt;
    const auto polygons = laidOut->shape->hitTestPolygons();
    // Without a usable first polygon the base class supplies the outline. Further polygons of the
    // shape are not looked at.
    if (polygons.isEmpty() || !polygons.first())
        return VLSLinkLineLayerHost::linkLineOutlineOfTopicNode(node);
    QPolygonF outline;
    for (const QPointF &point : polygons.first()->elementArray())
        outline.append(point + laidOut->location);
    // Fewer than three points enclose no area, so the base class answers here too.
    if (outline.size() < 3)
        return VLSLinkLineLayerHost::linkLineOutlineOfTopicNode(node);
    QPainterPath path;
    // With the winding fill, areas where the outline overlaps itself in the same direction count
    // as inside; the default odd-even fill would leave holes there.
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(outline);
    // addPolygon leaves the subpath open, so the last point is joined to the first here.
    path.closeSubpath();
    return path;
}

QColor VLVMapVisualController::linkLineAutomaticColor() const
{
    // The cast yields null for another kind of layout source or for no view model at all, and
    // black is then the answer.
    auto *source = dynamic_cast<VLVMapViewModelLayoutSource *>(m_viewModel.get());
    VLMMapViewModel *mapViewModel = source ? source->mapViewModel() : nullptr;
    return mapViewModel ? mapViewModel->getAutomaticColorInContrastToMapBackground() : QColor(Qt::black);
}

bool VLVMapVisualController::linkLinePresentationRunning() const
{
    // A slide show or a walkthrough; editing mode (2) leaves lines editable.
    VLPersistentDocument *document = m_map ? m_map->persistentDocument() : nullptr;
    // Each step of the chain may be missing (map, document, window, presentation); a missing one
    // counts as no presentation running.
    VLDocumentWindowControlling *window = document ? document->mainWindowController() : nullptr;
    VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
    return presentation && presentation->isRunningPresentation() && presentation->presentationMode() != 2;
}

QList<VLDTopicNode *> VLVMapVisualController::linkLineTopicNodesUnderPoint(QPointF point)
{
    // The lookup works in scaled coordinates while link lines work in map units: (100, 40) at a
    // scale of 2 is looked up as (200, 80).
    return topicNodesUnderPoint(point * scaleFactor());
}

QPointF VLVMapVisualController::linkLinePointBetweenDevicePixels(QPointF mapPoint) const
{
    VLSCanvasView *view = m_mapView ? m_mapView->canvasView() : nullptr;
    if (!view)
        return mapPoint;
    const double ratio = view->viewport()->devicePixelRatioF();
    // Qt applies the left matrix first: the viewport transform leads to logical pixels, then the
    // ratio to device pixels. With a ratio of 2, logical 10.25 becomes device 20.5. Without the
    // ratio the alignment would be to logical pixels only.
    return VLPixelAlignmentHelper::positionPointBetweenDevicePixels(
        mapPoint, view->viewportTransform() * QTransform::fromScale(ratio, ratio));
}

void VLVMapVisualController::playLinkLineCreation(VLDTopicNode *node, VLSLinkLineLayer *layer)
{
    if (!node || !layer)
        return;
    installLinkLineProportionKey();
    const auto intent = VLAnimationIntent::effectiveIntentOf(node);
    if (m_mapView && intent && intent->intent() == VLAnimationIntent::VLAnimationIntentGrow) {
        // Grow out of the related topic: the line and its terminators unfold
        // from the layer's origin while the frame opens from the grow point.
        const QPointF grow = relatedConnectionPoint(*intent, node, false);
        // The layer takes its final size; the frame's animation stretches it
        // open from the grow point.
        layer->setFrame(layer->nextFrame());
        // The end paths and the zeroed start paths both come from the layer's next paths, so their
        // elements correspond one to one. Proportion 0 has the points at the origin, proportion 1
        // the finished line.
        layer->setEndCGPath(layer->nextPath());
        layer->setStartTerminatorEndCGPath(layer->nextStartTerminatorPath());
        layer->setEndTerminatorEndCGPath(layer->nextEndTerminatorPath());
        layer->setStartPath(zeroedElements(layer->nextPath()));
        layer->setStartStartTerminatorPath(zeroedElements(layer->nextStartTerminatorPath()));
        layer->setStartEndTerminatorPath(zeroedElements(layer->nextEndTerminatorPath()));
        m_mapView->addAnimationRegistration(linkLineRegistration(layer, QStringLiteral("frame"),
                                                                 VLAnimationValue::rect(QRectF(grow, QSizeF(0, 0))),
                                                                 VLAnimationValue::rect(layer->nextFrame())));
        m_mapView->addAnimationRegistration(linkLineRegistration(
            layer, QStringLiteral("opacity"), VLAnimationValue::number(0), VLAnimationValue::number(1)));
        // Frame and opacity need no new drawing, but the morph changes the path itself, so it is
        // displayed at every step.
        const LinkItem morph =
            linkLineRegistration(layer, QStringLiteral("animationProportion"), VLAnimationValue::number(0),
                                 VLAnimationValue::number(1), VLAnimationRegistrationItem::DisplayEveryStep);
        // The node may be gone when the callback runs, so it is held weakly; the callback then
        // does nothing.
        const std::weak_ptr<VLDTopicNode> weakNode =
            std::static_pointer_cast<VLDTopicNode>(node->weak_from_this().lock());
        morph->addCallback(QStringLiteral("clearAnimationIntent"), [weakNode] {
            if (const auto strong = weakNode.lock())
                strong->clearAnimationIntent();
        });
        m_mapView->addAnimationRegistration(morph);
    } else {
        // Shown at once where it belongs, then faded in.
        layer->setFrame(layer->nextFrame());
        layer->immediatelyCommitChanges();
        // No morph is registered in this branch, so the current paths are set by hand; they are
        // also what a later change or collapse starts from.
        layer->setCurrentPath(layer->nextPath());
        layer->setCurrentStartTerminatorPath(layer->nextStartTerminatorPath());
        layer->setCurrentEndTerminatorPath(layer->nextEndTerminatorPath());
        // With no view there is nothing to play the fade, so the line is made opaque directly.
        if (!m_mapView) {
            layer->setOpacity(1);
            return;
        }
        // The fade starts from the present opacity: a line already at 0.4 goes from 0.4 to 1
        // instead of dropping back to 0.
        m_mapView->addAnimationRegistration(linkLineRegistration(
            layer, QStringLiteral("opacity"), VLAnimationValue::number(layer->opacity()), VLAnimationValue::number(1)));
    }
    // Called after the registrations of either branch have been added, so that frame, opacity and
    // morph take part in the same run.
    m_mapView->runRegisteredAnimations();
}

void VLVMapVisualController::playLinkLineChange(VLSLinkLineLayer *layer)
{
    if (!layer)
        return;
    installLinkLineProportionKey();
    layer->hideSublayersImmediately();
    // Comes before the next frame and paths are read below.
    layer->updateLinkLine();
    if (!m_mapView) {
        layer->immediatelyCommitChanges();
        return;
    }
    // A change that arrives while the line is still fading in carries the fade on, for example
    // from 0.3 to 1.
    if (layer->opacity() < 1)
        m_mapView->addAnimationRegistration(linkLineRegistration(
            layer, QStringLiteral("opacity"), VLAnimationValue::number(layer->opacity()), VLAnimationValue::number(1)));
    // The layer takes the next size at once and moves: the morph's paths
    // are drawn from the moving origin, so each point moves in a straight
    // line from where it is shown to where it goes.
    const QRectF current = VLAnimationRegistrationItem::animatedFrame(layer);
    // The shown frame has been read above, before the transform is reset and the frame replaced,
    // so neither step can influence it.
    if (!layer->transform().isIdentity())
        layer->resetTransform();
    // Shown at (10, 10) with size 100 x 50 and heading for (40, 20) with 120 x 60, the layer
    // becomes (10, 10, 120 x 60). The frame animation then changes the origin alone.
    layer->setFrame(QRectF(current.topLeft(), layer->nextFrame().size()));
    m_mapView->addAnimationRegistration(linkLineRegistration(layer, QStringLiteral("frame"),
                                                             VLAnimationValue::rect(layer->frame()),
                                                             VLAnimationValue::rect(layer->nextFrame())));
    // A line never shown yet morphs from where it is heading.
    layer->setStartCGPath(layer->currentPath().isEmpty() ? layer->nextPath() : layer->currentPath());
    layer->setEndCGPath(layer->nextPath());
    layer->setStartTerminatorStartCGPath(layer->currentStartTerminatorPath());
    layer->setStartTerminatorEndCGPath(layer->nextStartTerminatorPath());
    layer->setEndTerminatorStartCGPath(layer->currentEndTerminatorPath());
    layer->setEndTerminatorEndCGPath(layer->nextEndTerminatorPath());
    // Proportion 0 stands for the start paths set above and 1 for the end paths, so both sets must
    // be in place before the run begins.
    m_mapView->addAnimationRegistration(linkLineRegistration(layer, QStringLiteral("animationProportion"),
                                                             VLAnimationValue::number(0), VLAnimationValue::number(1),
                                                             VLAnimationRegistrationItem::DisplayEveryStep));
    m_mapView->runRegisteredAnimations();
}

// Takes over the layer: it is deleted here or when the last registration lets it go, so the caller
// must not use it afterwards.
void VLVMapVisualController::playLinkLineRemoval(VLDTopicNode *node, VLSLinkLineLayer *layer)
{
    if (!layer)
        return;
    installLinkLineProportionKey();
    layer->prepareForRemoval();
    // Without a view no registration can hold the layer, so it leaves the tree and is deleted at
    // once.
    if (!m_mapView) {
        layer->removeFromSuperlayer();
        delete layer;
        return;
    }
    // The registrations keep the layer until the last of them is let go;
    // then it leaves the tree and is deleted.
    VLSCanvasHost *host = m_mapView;
    // The host is a plain pointer that cannot tell when its object is destroyed; the QPointer
    // becomes null then, and the callbacks below test it before using the host.
    const QPointer<QObject> alive = host->hostObject();
    // The deleter goes through the host while that lives, and otherwise unlinks the layer
    // directly. In both cases the layer is out of the tree before it is deleted.
    const std::shared_ptr<void> owner(layer, [host, alive](void *pointer) {
        auto *gone = static_cast<VLSLinkLineLayer *>(pointer);
        if (alive)
            host->removeLayerFromTree(gone);
        else
            gone->removeFromSuperlayer();
        delete gone;
    });
    const auto intent = node ? node->animationIntent() : nullptr;
    LinkItem last;
    // The collapse mirrors the growth: the shown paths fold to the origin while the frame shrinks
    // to a point. Any other intent, or none, gives a plain fade.
    if (intent && intent->intent() == VLAnimationIntent::VLAnimationIntentCollapse) {
        const QPointF collapse = relatedConnectionPoint(*intent, node, true);
        layer->setStartCGPath(layer->currentPath());
        layer->setStartTerminatorStartCGPath(layer->currentStartTerminatorPath());
        layer->setEndTerminatorStartCGPath(layer->currentEndTerminatorPath());
        layer->setEndPath(zeroedElements(layer->nextPath()));
        layer->setEndStartTerminatorPath(zeroedElements(layer->nextStartTerminatorPath()));
        layer->setEndEndTerminatorPath(zeroedElements(layer->nextEndTerminatorPath()));
        m_mapView->addAnimationRegistration(linkLineRegistration(
            layer, QStringLiteral("frame"), VLAnimationValue::rect(VLAnimationRegistrationItem::animatedFrame(layer)),
            VLAnimationValue::rect(QRectF(collapse, QSizeF(0, 0))), VLAnimationRegistrationItem::DisplayNever, owner));
        m_mapView->addAnimationRegistration(
            linkLineRegistration(layer, QStringLiteral("opacity"), VLAnimationValue::number(layer->opacity()),
                                 VLAnimationValue::number(0), VLAnimationRegistrationItem::DisplayNever, owner));
        // Kept in a variable rather than added at once, because the callbacks have to be attached
        // before it is handed over.
        last = linkLineRegistration(layer, QStringLiteral("animationProportion"), VLAnimationValue::number(0),
                                    VLAnimationValue::number(1), VLAnimationRegistrationItem::DisplayEveryStep, owner);
        const std::weak_ptr<VLDTopicNode> weakNode =
            node ? std::static_pointer_cast<VLDTopicNode>(node->weak_from_this().lock()) : nullptr;
        last->addCallback(QStringLiteral("clearAnimationIntent"), [weakNode] {
            if (const auto strong = weakNode.lock())
                strong->clearAnimationIntent();
        });
    } else {
        last = linkLineRegistration(layer, QStringLiteral("opacity"), VLAnimationValue::number(layer->opacity()),
                                    VLAnimationValue::number(0), VLAnimationRegistrationItem::DisplayNever, owner);
    }
    // The callback may outlive the layer: a registration can let go of the
    // owner before its callbacks run, and the owner's deleter has then taken
    // the layer out of the tree already.
    const std::weak_ptr<void> weakOwner = owner;
    // Capturing the owner itself would keep the layer for as long as the callback exists; the weak
    // reference lets the layer go with the registrations.
    last->addCallback(QStringLiteral("removeFromSuperlayer"), [host, alive, weakOwner] {
        const std::shared_ptr<void> owned = weakOwner.lock();
        if (alive && owned)
            host->removeLayerFromTree(static_cast<VLSLinkLineLayer *>(owned.get()));
    });
    // On a plain fade this is the only registration, so after a refusal the local references are
    // the last ones and the layer is deleted on return.
    if (!m_mapView->addAnimationRegistration(last)) {
        m_mapView->runRegisteredAnimations();
        return; // refused: the owner lets the layer go with the last registration
    }
    m_mapView->keepLayerWhileAnimating(layer);
    m_mapView->runRegisteredAnimations();
}
