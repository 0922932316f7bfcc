// The topic visual and its layer: frames, hit tests, closeness, reflection,
// bitmaps within their budget, tool tips, resize handles and topic controls.
#include "CanvasTestSupport.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSGenericPartVisualLayer.h"
#include "canvas/VLSToolTipRegistry.h"
#include "canvas/VLSTopicBitmapCache.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "foundation/VLKVONotification.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLException.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVPartsPlaceholder.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

#include <gtest/gtest.h>

using canvastest::GridLayoutSource;

namespace {

// Central with A (and A1) and B, laid out by the test grid from (100, 100):
// central (100, 100), A (250, 140), A1 (400, 180), B (250, 220); every topic
// a fixed 100 × 30 shape.
struct TopicVisualFixture : canvastest::GridMapFixture
{
    void SetUp() override
    {
        GridMapFixture::SetUp();
        for (const auto &node : {central, a, a1, b}) {
            node->view()->setDrawsStroke(false);
            node->view()->setDrawsShadow(false);
            node->view()->setDrawsReflection(false);
        }
        VLSTopicBitmapCache::shared().clear();
        VLSTopicBitmapCache::shared().useViewsBudget();
    }
    void TearDown() override
    {
        controller.reset();
        VLSTopicBitmapCache::shared().clear();
        VLSTopicBitmapCache::shared().useViewsBudget();
        GridMapFixture::TearDown();
    }

    // A bound canvas, laid out at once.
    VLSCanvasView *canvas(int drawingMode = VLDrawingModeMapImage)
    {
        if (!controller) {
            controller = canvastest::shownCanvasController(true, drawingMode);
            controller->setRepresentedObject(map);
            vltest::processEvents();
        }
        return controller->mapView();
    }
    VLVMapVisualController *visuals() { return canvas()->mapVisualController(); }
    VLVTopicNodeVisual *visual(const VLDTopicNode::NodePtr &node)
    {
        return visuals()->getTopicVisualForTopicNode(node.get());
    }
    VLSTopicVisualLayer *layer(const VLDTopicNode::NodePtr &node) { return visual(node)->topicShapeLayer(); }
};

TEST_F(TopicVisualFixture, FrameIsTheShapeWithMarginStrokeAndShadow)
{
    struct Case
    {
        bool stroke;
        double width;
        bool shadow;
        double radius, dx, dy;
        QRectF frame; // B's shape (250, 220, 100, 30) grown
    };
    const Case cases[] = {
        {false, 0, false, 0, 0, 0, QRectF(244, 214, 112, 42)},
        {true, 4, false, 0, 0, 0, QRectF(242, 212, 116, 46)},
        // Margin 6, then the union with that grown by 5 and moved by (2, 3).
        {false, 0, true, 5, 2, 3, QRectF(241, 212, 122, 52)},
    };
    canvas();
    for (const Case &c : cases) {
        b->view()->setDrawsStroke(c.stroke);
        b->view()->setStrokeWidth(c.width);
        b->view()->setDrawsShadow(c.shadow);
        b->view()->setShadowRadius(c.radius);
        b->view()->setShadowXOffset(c.dx);
        b->view()->setShadowYOffset(c.dy);
        EXPECT_EQ(layer(b)->calculateFrame(), c.frame) << c.stroke << c.shadow;
    }
    // A layer never placed jumps to its first frame; later only nextFrame moves.
    VLSTopicVisualLayer *topic = layer(b);
    EXPECT_EQ(topic->frame(), QRectF(244, 214, 112, 42));
    b->view()->setDrawsShadow(false);
    b->view()->setDrawsStroke(true);
    b->view()->setStrokeWidth(4);
    topic->updateFrameFromLayoutData();
    EXPECT_EQ(topic->nextFrame(), QRectF(242, 212, 116, 46));
    EXPECT_EQ(topic->frame(), QRectF(244, 214, 112, 42));
    // Zoomed, the frame's origin and size sit on whole device pixels.
    canvas()->setViewScale(1.5);
    const QRectF zoomed = topic->frame();
    for (const double v : {zoomed.x(), zoomed.y(), zoomed.width(), zoomed.height()})
        EXPECT_NEAR(v * 1.5, std::round(v * 1.5), 1e-9);
}

TEST_F(TopicVisualFixture, SelectedTopicIsHitThreeUnitsOutsideItsContent)
{
    canvas();
    map->clearSelectedTopicNodes();
    // B's content is (250, 220, 100, 30); its frame reaches 6 further.
    for (const double scale : {1.0, 2.0}) {
        canvas()->setViewScale(scale);
        const QPointF twoOut(250 * scale - 2, 230 * scale), fourOut(250 * scale - 4, 230 * scale);
        EXPECT_FALSE(visual(b)->hitTestWithPoint(twoOut)) << scale;
        map->addTopicNodeToSelection(b.get());
        EXPECT_TRUE(visual(b)->hitTestWithPoint(twoOut)) << scale;
        EXPECT_FALSE(visual(b)->hitTestWithPoint(fourOut)) << scale;
        EXPECT_TRUE(visual(b)->hitTestWithRect(QRectF(twoOut - QPointF(1, 1), QSizeF(1, 1)))) << scale;
        map->clearSelectedTopicNodes();
        EXPECT_FALSE(visual(b)->hitTestWithRect(QRectF(twoOut - QPointF(1, 1), QSizeF(1, 1)))) << scale;
        EXPECT_TRUE(visual(b)->hitTestWithPoint(QPointF(300, 235) * scale)) << scale;
    }
    EXPECT_EQ(visuals()->hitTest(QPointF(300, 235) * 2), b.get());
}

TEST_F(TopicVisualFixture, ClosenessGrowsWithDistanceUpToTheMaximum)
{
    canvas();
    VLSTopicVisualLayer *topic = layer(b);
    EXPECT_EQ(topic->closenessToPoint(QPointF(300, 235), 10), 0);
    EXPECT_EQ(topic->closenessToPoint(QPointF(250 - 4.5, 235), 10), 5);
    EXPECT_EQ(topic->closenessToPoint(QPointF(250 - 8.5, 235), 10), 9);
    EXPECT_EQ(topic->closenessToPoint(QPointF(250 - 12, 235), 10), -1);
    EXPECT_EQ(topic->closenessToPoint(QPointF(250 - 2, 235), 0), -1);
    // Layer points: at zoom 2 the same place is twice as far out.
    canvas()->setViewScale(2);
    EXPECT_EQ(topic->closenessToPoint(QPointF(250 - 4.5, 235) * 2, 10), 5);
    a->view()->setIsExpanded(false);
    EXPECT_EQ(layer(a1)->closenessToPoint(QPointF(450, 195) * 2, 10), -1);
}

TEST_F(TopicVisualFixture, ReflectionFollowsTheTopicLayer)
{
    canvas();
    VLSTopicVisualLayer *topic = layer(b);
    EXPECT_EQ(topic->reflection(), nullptr);
    b->view()->setDrawsReflection(true);
    b->view()->setReflectionHeight(0.5);
    b->view()->setReflectionOpacity(1);
    b->view()->setReflectionOffset(0);
    topic->notifyLayoutInvalid();
    auto *reflection = static_cast<VLSReflectionLayer *>(topic->reflection());
    ASSERT_NE(reflection, nullptr);
    // Directly below the topic layer, never hit, placed under the topic.
    const auto order = canvas()->holderLayer()->sublayers();
    ASSERT_GT(order.indexOf(topic), 0);
    EXPECT_EQ(order.at(order.indexOf(topic) - 1), reflection);
    EXPECT_EQ(reflection->frame(), QRectF(250, 250, 100, 30));
    EXPECT_FALSE(reflection->hitTestWithPoint(QPointF(300, 260)));
    EXPECT_EQ(visual(b)->reverseOrderedLayers(), (QList<VLLayer *>{topic, reflection}));
    // z position and opacity reach it.
    topic->setZPosition(3);
    topic->setOpacity(0.25);
    EXPECT_EQ(reflection->zPosition(), 3);
    EXPECT_DOUBLE_EQ(reflection->opacity(), 0.25);
    topic->setOpacity(1);

    // Its picture: the topic upside down, strongest next to it, fading out
    // by half its height.
    b->view()->setDrawsStroke(true);
    b->view()->setStrokeWidth(2);
    topic->notifyLayoutInvalid();
    const QImage picture = topic->reflectionImage(1);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(102, 32));
    EXPECT_GT(qAlpha(picture.pixel(50, 1)), 200);                  // the topic's bottom, next to it
    EXPECT_EQ(qAlpha(picture.pixel(50, picture.height() - 1)), 0); // faded out
    // A height of 0 draws nothing.
    b->view()->setReflectionHeight(0);
    EXPECT_TRUE(topic->reflectionImage(1).isNull());

    // Switched off, the reflection layer goes.
    b->view()->setDrawsReflection(false);
    topic->updateReflection();
    EXPECT_EQ(topic->reflection(), nullptr);
    EXPECT_EQ(visual(b)->reverseOrderedLayers(), QList<VLLayer *>{topic});
    EXPECT_FALSE(canvas()->holderLayer()->sublayers().contains(reflection));

    // A layer outside the tree cannot get one.
    b->view()->setDrawsReflection(true);
    VLSTopicVisualLayer loose;
    loose.setTopicNodeViewModel(visual(b)->topicNodeViewModel());
    loose.setTopicNodeVisual(visual(b));
    try {
        loose.updateReflection();
        ADD_FAILURE() << "no exception";
    } catch (const VLException &exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("LayerReflectionException"));
        EXPECT_EQ(exception.reason(), QStringLiteral("Trying to add a reflection to a layer that has no parent layer"));
    }
}

// Renders the canvas's viewport as the screen would show it.
QImage grabViewport(VLSCanvasView *view)
{
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->render(&painter, QRectF(image.rect()), view->viewport()->rect());
    return image;
}

TEST_F(TopicVisualFixture, OnScreenTopicsDrawOnceIntoBitmapsWithinTheBudget)
{
    b->view()->setDrawsStroke(true);
    b->view()->setStrokeWidth(1);
    VLSCanvasView *view = canvas(VLDrawingModeCanvas);
    view->scrollPointToCentre(QPointF(250, 180));
    auto &cache = VLSTopicBitmapCache::shared();
    // The cache also holds the connectors' tiles: the topics' bitmaps counted.
    const auto topicBitmaps = [&] {
        int count = 0;
        for (VLVTopicNodeVisual *shown : view->mapVisualController()->allVisuals())
            count += cache.contains(shown->topicShapeLayer()) ? 1 : 0;
        return count;
    };
    grabViewport(view);
    VLSTopicVisualLayer *topic = layer(b);
    EXPECT_EQ(topic->bitmapDrawCount(), 1);
    EXPECT_EQ(topicBitmaps(), 4);
    // Painting again copies the bitmap; a render change draws it again.
    grabViewport(view);
    EXPECT_EQ(topic->bitmapDrawCount(), 1);
    visual(b)->topicNodeViewModel()->raiseWindowsStyleEventWithName(QStringLiteral("RenderInvalid"));
    EXPECT_EQ(topicBitmaps(), 3);
    grabViewport(view);
    EXPECT_EQ(topic->bitmapDrawCount(), 2);

    // The budget: only the most recently painted bitmaps stay (a tile larger
    // than the budget is drawn for the paint only).
    ASSERT_TRUE(cache.contains(topic));
    const qint64 one = cache.find(topic)->image.sizeInBytes();
    cache.setBudgetBytes(one * 2);
    EXPECT_LE(cache.usedBytes(), one * 2);
    const QImage withinBudget = grabViewport(view);
    EXPECT_LE(cache.usedBytes(), one * 2);
    EXPECT_LE(topicBitmaps(), 2);
    cache.useViewsBudget();
    cache.clear();
    EXPECT_EQ(grabViewport(view), withinBudget);

    // At zoom 100 a topic would need 11,200 pixels a side: no bitmap is
    // made, and what is visible is drawn directly.
    cache.clear();
    const int drawn = topic->bitmapDrawCount();
    view->setScaleFactor(100, QPointF(300, 220));
    view->scrollPointToCentre(QPointF(300, 220)); // on B's outline
    const QImage zoomed = grabViewport(view);
    EXPECT_FALSE(cache.contains(topic));
    EXPECT_EQ(topic->bitmapDrawCount(), drawn);
    EXPECT_LE(cache.usedBytes(), cache.budgetBytes());
    EXPECT_LT(qGray(zoomed.pixel(zoomed.width() / 2, zoomed.height() / 2)), 100);
}

TEST_F(TopicVisualFixture, OffScreenCanvasesDrawVectorsWithoutBitmaps)
{
    b->view()->setDrawsStroke(true);
    b->view()->setStrokeWidth(1);
    VLSCanvasView *view = canvas(VLDrawingModeMapImage);
    QImage image(int(view->canvasFrame().width()), int(view->canvasFrame().height()), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->scene()->render(&painter, QRectF(image.rect()),
                          QRectF(view->canvasBoundsOrigin(), view->canvasFrame().size()));
    painter.end();
    EXPECT_EQ(VLSTopicBitmapCache::shared().count(), 0);
    EXPECT_EQ(layer(b)->bitmapDrawCount(), 0);
    // B is drawn by the topic renderer: filled, outlined along its top.
    const QPoint top = QPoint(300, 220) - view->canvasBoundsOrigin().toPoint();
    EXPECT_LT(std::min(qGray(image.pixel(top)), qGray(image.pixel(top - QPoint(0, 1)))), 200);
    EXPECT_NE(image.pixel(top + QPoint(0, 15)), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(top - QPoint(0, 10)), qRgb(255, 255, 255));
}

// An outside part's tips (the task panel's) reach the canvas, which shows
// them, and leave it with the part.
TEST_F(TopicVisualFixture, TaskPanelToolTipsAreShownByTheCanvas)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    b->topic()->setTaskEnd(QDateTime(QDate(2026, 3, 14), QTime(0, 0)));
    VLSCanvasView *view = canvas(VLDrawingModeCanvas);
    vltest::processEvents();
    auto *panel = dynamic_cast<VLSGenericPartVisualLayer *>(visual(b)->outsidePartsLayers().value(15));
    ASSERT_NE(panel, nullptr);
    panel->establishTooltips();
    ASSERT_FALSE(panel->toolTipRects().isEmpty());
    const QPointF inside = panel->toolTipRects().first().rect.center();
    const QString text = view->toolTipRegistry()->toolTipAtPoint(inside);
    EXPECT_TRUE(text.startsWith(QStringLiteral("End: "))) << text.toStdString();
    panel->removeTooltips();
    EXPECT_EQ(view->toolTipRegistry()->toolTipAtPoint(inside), QString());
}

TEST_F(TopicVisualFixture, PartToolTipsAreRegisteredOnceInMapCoordinates)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    VLSCanvasView *view = canvas(VLDrawingModeCanvas);
    auto *shape = dynamic_cast<VLMTopicShapeModelBase *>(visual(b)->topicNodeViewModel()->topicShapeModel().get());
    ASSERT_NE(shape, nullptr);
    const auto text = shape->partModelForPartType(1);
    ASSERT_TRUE(text);
    VLSToolTipRegistry *registry = view->toolTipRegistry();
    vltest::processEvents();
    const int before = registry->count();
    EXPECT_EQ(text->tooltipTag(), VLVPartsPlaceholder::NoToolTipTag);

    text->setTooltipString(QStringLiteral("B's title"));
    layer(b)->updateTooltips();
    layer(b)->updateTooltips();
    EXPECT_EQ(registry->count(), before); // queued until the event is over
    vltest::processEvents();
    EXPECT_EQ(registry->count(), before + 1);
    ASSERT_NE(text->tooltipTag(), VLVPartsPlaceholder::NoToolTipTag);
    const auto location = visual(b)->latestLayoutData()->absoluteLocation;
    EXPECT_EQ(registry->rectForTag(text->tooltipTag()), text->boundsWithMarginApplied().translated(location));
    const QPointF inside = registry->rectForTag(text->tooltipTag()).center();
    EXPECT_EQ(registry->toolTipAtPoint(inside), QStringLiteral("B's title"));

    // The canvas shows it for a help event over the rectangle.
    view->setViewScale(1);
    view->scrollPointToCentre(inside);
    QHelpEvent help(QEvent::ToolTip, view->mapFromScene(inside),
                    view->viewport()->mapToGlobal(view->mapFromScene(inside)));
    QCoreApplication::sendEvent(view->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("B's title"));
    QToolTip::hideText();

    // No text: no tool tip, the tag goes back to none.
    text->setTooltipString(QString());
    layer(b)->updateTooltips();
    vltest::processEvents();
    EXPECT_EQ(registry->count(), before);
    EXPECT_EQ(text->tooltipTag(), VLVPartsPlaceholder::NoToolTipTag);

    // Removal takes the visual's tool tips with it.
    text->setTooltipString(QStringLiteral("again"));
    layer(b)->updateTooltips();
    vltest::processEvents();
    EXPECT_EQ(registry->count(), before + 1);
    visuals()->removeVisualForTopicNode(b.get());
    EXPECT_EQ(registry->count(), before);
    EXPECT_EQ(text->tooltipTag(), VLVPartsPlaceholder::NoToolTipTag);
}

TEST_F(TopicVisualFixture, LayersAndObservationsAreMadeOnce)
{
    canvas(VLDrawingModeCanvas);
    VLVTopicNodeVisual *topic = visual(b);
    VLSTopicVisualLayer *first = topic->topicShapeLayer();
    topic->createLayers();
    EXPECT_EQ(topic->topicShapeLayer(), first);
    EXPECT_TRUE(topic->isObserving());
    const int observations = topic->topicNodeViewModel()->observationInfo().size();
    const int nodeObservations = topic->topicNode()->observationInfo().size();
    EXPECT_GT(observations, 0);
    topic->startObserving();
    EXPECT_EQ(topic->topicNodeViewModel()->observationInfo().size(), observations);
    EXPECT_EQ(topic->topicNode()->observationInfo().size(), nodeObservations);
    // Stopping ends the visual's registrations, starting again makes them anew.
    topic->stopObserving();
    EXPECT_LT(topic->topicNodeViewModel()->observationInfo().size(), observations);
    topic->startObserving();
    EXPECT_EQ(topic->topicNodeViewModel()->observationInfo().size(), observations);
    // Once the new topic's fade-in has played, it is shown and its intent spent.
    if (canvas()->animationRegistry()->isRunning())
        canvas()->setAnimationProportion(1.0);
    EXPECT_DOUBLE_EQ(first->opacity(), 1);
    EXPECT_EQ(first->frame(), first->nextFrame());
    EXPECT_FALSE(central->animationIntent());
    EXPECT_EQ(topic->minimumTextSizeOnTopic(), 1000);

    // A deallocation notice for another node object with the same identifier
    // leaves the observations alone.
    VLNotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("TopicNodeBeingDeallocated"), nullptr,
        {{QStringLiteral("pointerString"), QStringLiteral("0x1")}, {QStringLiteral("vlObjectId"), b->vlObjectId()}});
    EXPECT_TRUE(topic->isObserving());

    // A zIndex change re-orders; a removal from the model prepares the visual.
    topic->prepareForRemoval();
    EXPECT_FALSE(topic->isObserving());
    EXPECT_FALSE(canvas()->holderLayer()->containsSublayer(first));
    EXPECT_TRUE(topic->reverseOrderedLayers().isEmpty());
    EXPECT_FALSE(topic->hitTestWithPoint(QPointF(300, 235)));
}

TEST_F(TopicVisualFixture, ResizeHandlesSitOnTheScaledContentRectangle)
{
    canvas();
    canvas()->setViewScale(2);
    VLVTopicNodeVisual *topic = visual(b);
    // Content (250, 220, 100, 30) → layer (500, 440, 200, 60); handles 6 × 6
    // centred on its edges and corners.
    const struct
    {
        int handle;
        QPointF origin;
    } cases[] = {{1, {597, 437}}, {2, {597, 497}}, {4, {497, 467}},  {8, {697, 467}}, {5, {497, 437}},
                 {9, {697, 437}}, {6, {497, 497}}, {10, {697, 497}}, {3, {497, 437}}, {7, {497, 437}}};
    for (const auto &c : cases) {
        EXPECT_EQ(topic->boundingRectForResizeHandle(c.handle, true), QRectF(c.origin, QSizeF(6, 6))) << c.handle;
        if (c.handle != 3 && c.handle != 7)
            EXPECT_EQ(topic->resizeHandleUnderPoint(c.origin + QPointF(3, 3)), c.handle);
    }
    EXPECT_EQ(topic->boundingRectForResizeHandle(10, false), QRectF(197, 57, 6, 6));
    EXPECT_EQ(topic->resizeHandleUnderPoint(QPointF(600, 470)), 0);
}

TEST_F(TopicVisualFixture, TopicControlsStandBesideTheTopicByKindAndZoom)
{
    canvas();
    const auto ids = [](VLVTopicNodeVisual *visual) {
        QList<int> result;
        for (const auto &control : visual->topicControls())
            result.append(control->controlId());
        return result;
    };
    // The central topic: collapse only (expanded, children on the right).
    visual(central)->refreshTopicControls();
    EXPECT_EQ(ids(visual(central)), QList<int>{4});
    EXPECT_EQ(visual(central)->topicControls().first()->imageName(), QStringLiteral("Collapse"));
    // A: collapse, then graft and move stacked on the right, graft first.
    visual(a)->refreshTopicControls();
    const auto &controls = visual(a)->topicControls();
    ASSERT_EQ(ids(visual(a)), (QList<int>{4, 1, 0}));
    EXPECT_EQ(controls.at(1)->frame().translated(0, 15), controls.at(2)->frame());
    EXPECT_EQ(controls.at(1)->frame().size(), QSizeF(15, 15));
    // A1 has no children: no collapse control.
    visual(a1)->refreshTopicControls();
    EXPECT_EQ(ids(visual(a1)), (QList<int>{1, 0}));
    // Collapsed: expand.
    a->view()->setIsExpanded(false);
    visual(a)->refreshTopicControls();
    EXPECT_EQ(ids(visual(a)).first(), 5);
    EXPECT_EQ(visual(a)->topicControls().first()->imageName(), QStringLiteral("Expand"));

    // The side's frame: the union grown by 1, moved in for an unselected topic.
    map->clearSelectedTopicNodes();
    const QRectF unselected = visual(a1)->getFrameForControlsAtSide(VLSTopicControl::Right);
    map->addTopicNodeToSelection(a1.get());
    const QRectF selected = visual(a1)->getFrameForControlsAtSide(VLSTopicControl::Right);
    EXPECT_EQ(selected.size(), QSizeF(17, 32));
    EXPECT_EQ(unselected, selected.translated(-3, 0));
    EXPECT_EQ(visual(a1)->getFrameForControlsAtSide(VLSTopicControl::Left), QRectF());

    // At zoom 2 the controls are 30 × 30 and follow the topic.
    canvas()->setViewScale(2);
    visual(a1)->refreshTopicControls();
    EXPECT_EQ(visual(a1)->topicControls().first()->frame().size(), QSizeF(30, 30));
    EXPECT_GT(visual(a1)->topicControls().first()->frame().x(), 2 * 400);
}

TEST(ToolTipRegistry, LatestRectWinsAndGoneOwnersAreDropped)
{
    VLSToolTipRegistry registry;
    auto owner = std::make_unique<QObject>();
    const qint64 first =
        registry.addToolTipRect(QRectF(0, 0, 10, 10), owner.get(), [] { return QStringLiteral("one"); });
    const qint64 second = registry.addToolTipRect(QRectF(5, 5, 10, 10), nullptr, [] { return QStringLiteral("two"); });
    EXPECT_NE(first, VLSToolTipRegistry::NoTag);
    EXPECT_GT(second, first);
    EXPECT_EQ(registry.toolTipAtPoint(QPointF(2, 2)), QStringLiteral("one"));
    EXPECT_EQ(registry.toolTipAtPoint(QPointF(7, 7)), QStringLiteral("two"));
    registry.removeToolTip(second);
    EXPECT_EQ(registry.toolTipAtPoint(QPointF(7, 7)), QStringLiteral("one"));
    owner.reset();
    EXPECT_EQ(registry.toolTipAtPoint(QPointF(7, 7)), QString());
    EXPECT_EQ(registry.count(), 0);
}

} // namespace
