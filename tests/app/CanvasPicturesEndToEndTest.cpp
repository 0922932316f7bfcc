// What the canvas of an opened map shows once it has settled: maps opened in
// the application's window, laid out on the layout thread, their first
// animations played to the end, and the pixels of the view checked.  Set
// VL_WRITE_REFERENCE_IMAGES to write the reference pictures again.
#include "WindowTestSupport.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "shapes/VLVPartsArrays.h"

#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool isSketchGrey(const QColor &c)
{
    const QColor grey = VLSTopicVisualLayer::sketchTextColor();
    return std::abs(c.red() - grey.red()) < 24 && std::abs(c.green() - grey.green()) < 24
           && std::abs(c.blue() - grey.blue()) < 24;
}

// Neither the white map nor the title bars' grey: a topic's fill or outline.
bool isShapeInk(const QColor &c)
{
    const bool white = c.red() + c.green() + c.blue() > 3 * 235;
    return !white && !isSketchGrey(c);
}

// Every topic wholly in view and drawn as a sketch at `lod` shows its grey
// title bars and, where it has a fill or an outline, that.
void expectEveryTopicInViewSketched(VLSCanvasView *canvas, const QImage &frame, bool overview)
{
    int checked = 0;
    for (VLVTopicNodeVisual *visual : canvas->mapVisualController()->allVisuals()) {
        VLSTopicVisualLayer *layer = visual->topicShapeLayer();
        if (!overview && !layer->drawsSketchAt(canvas->viewScale()))
            continue;
        const QPointF origin = layer->frame().topLeft();
        const QRectF shape = layer->sketchShapeRect().translated(origin);
        const QRect whole = canvas->mapFromScene(shape).boundingRect();
        QRect bars;
        for (const QRectF &line : layer->sketchTextLines())
            bars |= canvas->mapFromScene(line.translated(origin)).boundingRect();
        if (!canvas->viewport()->rect().contains(whole | bars))
            continue;
        SCOPED_TRACE(visual->topicNode()->description().toStdString());
        ++checked;
        EXPECT_GT(vltest::shareOf(frame, bars.adjusted(-1, -1, 1, 1), isSketchGrey), 0.2);
        if (layer->strokeColor().alpha() > 0 || (!layer->isLineShape() && layer->fillColor().alpha() > 0))
            EXPECT_GT(vltest::shareOf(frame, whole.adjusted(-1, -1, 1, 1), isShapeInk), 0.0);
    }
    EXPECT_GT(checked, 20);
}

} // namespace

// A freshly opened map fades its topics in; the notes badges and task panels
// come with them and stay.
TEST(CanvasPicturesEndToEnd, BadgesAndTaskPanelsShowOnceAFreshlyOpenedMapHasFadedIn)
{
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("notes-and-tasks.vl5"), 5);
    ASSERT_TRUE(opened.canvas);
    VLSCanvasView *canvas = opened.canvas;
    ASSERT_TRUE(vltest::settled(canvas, 5));

    const QImage frame = canvas->viewport()->grab().toImage();
    int notes = 0, tasks = 0;
    for (VLVTopicNodeVisual *visual : canvas->mapVisualController()->allVisuals()) {
        for (auto [type, part] : visual->outsidePartsLayers().asKeyValueRange()) {
            SCOPED_TRACE(visual->topicNode()->description().toStdString() + " part " + std::to_string(type));
            EXPECT_EQ(part->opacity(), 1.0);
            EXPECT_TRUE(part->isVisible());
            // The panel shows with its yellow; the notes badge with its icon.
            const QRect panel = vltest::onView(canvas, part->sceneBoundingRect());
            EXPECT_GT(vltest::shareOf(frame, panel, vltest::isPanelYellow), 0.15);
            if (type == VLVPartType::ActionItems)
                EXPECT_GT(vltest::shareOf(frame, panel, [](const QColor &c) { return c.lightness() < 160; }), 0.05);
            notes += type == VLVPartType::ActionItems ? 1 : 0;
            tasks += type == VLVPartType::TaskInformation ? 1 : 0;
        }
    }
    EXPECT_EQ(notes, 2);
    EXPECT_EQ(tasks, 2);

    // The map as drawn for the user, against its reference.
    vltest::expectLikeReference(vltest::mapPicture(canvas), QStringLiteral("canvas/notes-and-tasks-faded-in.png"));
    vltest::closeAllDocuments();
}

// At the smallest zoom every topic of a 300-topic map shows as its shape or
// underline with grey bars for its title, from the topic items and from the
// whole-map overview that takes over when many topics are in view.
TEST(CanvasPicturesEndToEnd, EveryTopicOfA300TopicMapShowsAtAQuarter)
{
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("generated-300.vl5"), 300);
    ASSERT_TRUE(opened.canvas);
    VLSCanvasView *canvas = opened.canvas;
    // The canvas of the references, 726 x 689, whatever the window's
    // toolbar and panes take.
    QMainWindow *top = opened.window->window();
    top->resize(top->width() + 726 - canvas->viewport()->width(), top->height() + 689 - canvas->viewport()->height());
    vltest::settleWindow();
    ASSERT_EQ(canvas->viewport()->size(), QSize(726, 689));
    canvas->zoomViewToAbsoluteScale(0.25);
    (void)QTest::qWaitFor([&] { return vltest::settled(canvas, 300) && canvas->viewScale() == 0.25; }, 30000);
    ASSERT_DOUBLE_EQ(canvas->viewScale(), 0.25);
    canvas->scrollPointToCentre(canvas->mapVisualController()->boundsOfVisibleTopics().center());
    QCoreApplication::processEvents();

    ASSERT_FALSE(canvas->isShowingOverview());
    const QImage items = canvas->viewport()->grab().toImage();
    {
        SCOPED_TRACE("topic items");
        expectEveryTopicInViewSketched(canvas, items, false);
        vltest::expectLikeReference(items, QStringLiteral("canvas/map-300-at-a-quarter.png"));
    }

    const int threshold = VLSCanvasView::overviewThreshold();
    VLSCanvasView::setOverviewThreshold(50);
    canvas->invalidateOverview();
    ASSERT_TRUE(canvas->isShowingOverview());
    const QImage overview = canvas->viewport()->grab().toImage();
    VLSCanvasView::setOverviewThreshold(threshold);
    canvas->invalidateOverview();
    {
        SCOPED_TRACE("overview");
        expectEveryTopicInViewSketched(canvas, overview, true);
        vltest::expectLikeReference(overview, QStringLiteral("canvas/map-300-at-a-quarter-overview.png"));
    }
    vltest::closeAllDocuments();
}

namespace {

// Whether the rectangle's corner (map units) falls on a device pixel of the
// canvas's scale, as the frames of a topic's layers are set.
bool onDevicePixels(const QPointF &corner, double scale)
{
    const double x = corner.x() * scale, y = corner.y() * scale;
    return std::abs(x - std::round(x)) < 1e-3 && std::abs(y - std::round(y)) < 1e-3;
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column)
            differing += x.pixel(column, row) != y.pixel(column, row) ? 1 : 0;
    }
    return differing;
}

} // namespace

// Zoomed with the wheel, then scrolled with it to the far end of the map: the
// part that comes into view is drawn at the new scale, exactly as if every
// topic had been set again at that scale when the zoom happened.
TEST(CanvasPicturesEndToEnd, AFarPartScrolledToAfterAZoomIsDrawnAtTheNewScale)
{
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("generated-300.vl5"), 300);
    ASSERT_TRUE(opened.canvas);
    VLSCanvasView *canvas = opened.canvas;
    VLVMapVisualController *visuals = canvas->mapVisualController();
    // The topic farthest from the central one.
    const QPointF centre = visuals->boundsOfTopicNodes({visuals->rootTopic()}).center();
    VLVTopicNodeVisual *far = nullptr;
    double farthest = -1;
    for (VLVTopicNodeVisual *visual : visuals->allVisuals()) {
        const QPointF d = visual->topicShapeLayer()->frame().center() - centre;
        if (QPointF::dotProduct(d, d) > farthest) {
            farthest = QPointF::dotProduct(d, d);
            far = visual;
        }
    }
    ASSERT_TRUE(far);

    // Three notches in about the middle of the view (Ctrl), one out (Alt).
    for (int notch = 0; notch < 3; ++notch)
        vltest::wheelOnCanvas(canvas, {0, 120}, {}, Qt::ControlModifier);
    vltest::wheelOnCanvas(canvas, {0, 120}, {}, Qt::AltModifier);
    vltest::settleWindow();
    const double scale = canvas->viewScale();
    ASSERT_NEAR(scale, 1.1 * 1.1 * 1.1 * 0.9, 1e-3);
    ASSERT_FALSE(canvas->visibleRect().intersects(far->topicShapeLayer()->frame()));
    // The zoom set only what was in view; the rest waits to be seen.
    EXPECT_FALSE(visuals->allVisualsAtScale());

    // Plain wheel turns scroll, across and down, until the far topic is in view.
    const auto farInView = [&] { return canvas->visibleRect().contains(far->topicShapeLayer()->sceneBoundingRect()); };
    for (int turn = 0; turn < 400 && !farInView(); ++turn) {
        const QRectF visible = canvas->visibleRect();
        const QPointF d = far->topicShapeLayer()->sceneBoundingRect().center() - visible.center();
        const bool across = std::abs(d.x()) > visible.width() / 4;
        const int notch = (across ? d.x() : d.y()) > 0 ? -120 : 120;
        vltest::wheelOnCanvas(canvas, across ? QPoint(notch, 0) : QPoint(0, notch), {}, Qt::NoModifier);
    }
    vltest::settleWindow();
    ASSERT_TRUE(farInView());
    ASSERT_EQ(canvas->viewScale(), scale);

    // Every topic in view has its frames at the new scale.
    int inView = 0;
    for (VLVTopicNodeVisual *visual : visuals->allVisuals()) {
        VLSTopicVisualLayer *layer = visual->topicShapeLayer();
        if (!canvas->visibleRect().intersects(layer->sceneBoundingRect()))
            continue;
        ++inView;
        SCOPED_TRACE(visual->topicNode()->description().toStdString());
        EXPECT_TRUE(onDevicePixels(layer->frame().topLeft(), scale));
        EXPECT_TRUE(onDevicePixels(layer->frame().bottomRight(), scale));
    }
    EXPECT_GT(inView, 5);

    // The same picture as with every topic set again at this scale.
    const QImage shown = canvas->viewport()->grab().toImage();
    for (VLVTopicNodeVisual *visual : visuals->allVisuals())
        visual->updateFrames();
    vltest::settleWindow();
    const QImage everyTopicSetAgain = canvas->viewport()->grab().toImage();
    EXPECT_EQ(differingPixels(shown, everyTopicSetAgain), 0);
    vltest::closeAllDocuments();
}

namespace {

// The visual, among those whose placement waits, farthest from the central
// topic where the layout puts them.
VLVTopicNodeVisual *farthestWaitingVisual(VLVMapVisualController *visuals)
{
    const QPointF centre = visuals->boundsForTopicNode(visuals->rootTopic()).center();
    VLVTopicNodeVisual *far = nullptr;
    double farthest = -1;
    for (VLVTopicNodeVisual *visual : visuals->allVisuals()) {
        if (!visuals->waitsForPlacement(visual))
            continue;
        const QPointF d = visuals->boundsForTopicNode(visual->topicNode()).center() - centre;
        if (QPointF::dotProduct(d, d) > farthest) {
            farthest = QPointF::dotProduct(d, d);
            far = visual;
        }
    }
    return far;
}

// Where the layout put the visual's topic and where its shape layer stands
// agree.
bool placed(VLVMapVisualController *visuals, VLVTopicNodeVisual *visual)
{
    return !visuals->waitsForPlacement(visual)
           && visual->topicShapeLayer()->frame().contains(visuals->boundsForTopicNode(visual->topicNode()).center());
}

} // namespace

// A new title typed over the central topic moves every topic of the map, more
// than are animated: the view shows at once what it shows with every topic
// placed, while the topics far out of view keep their layers until they are
// scrolled to, or their visual is asked for.
TEST(CanvasPicturesEndToEnd, ARetitledCentralTopicPlacesFarTopicsOnceTheyAreShown)
{
    const int most = VLVMapVisualController::maximumAnimatedTopics();
    VLVMapVisualController::setMaximumAnimatedTopics(50);
    const auto restore = qScopeGuard([most] { VLVMapVisualController::setMaximumAnimatedTopics(most); });
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("generated-300.vl5"), 300);
    ASSERT_TRUE(opened.canvas);
    VLSCanvasView *canvas = opened.canvas;
    VLVMapVisualController *visuals = canvas->mapVisualController();
    QMainWindow *mainWindow = opened.window->window();
    VLCommandRouter &router = VLApplication::sharedApplication()->commandRouter();
    router.setKeyWindowOverride(mainWindow);
    const auto unroute = qScopeGuard([&router] { router.setKeyWindowOverride(nullptr); });
    mainWindow->activateWindow();
    QWindow *top = mainWindow->windowHandle();
    ASSERT_TRUE(top);
    // The canvas as it was sized when this was written (726 x 689),
    // whatever the window's toolbar and panes take.
    mainWindow->resize(mainWindow->width() + 726 - canvas->viewport()->width(),
                       mainWindow->height() + 689 - canvas->viewport()->height());
    (void)QTest::qWaitFor([&] { return vltest::settled(canvas, 300); }, 10000);
    vltest::settleWindow();
    VLDTopicNode *central = visuals->rootTopic();
    // Clicked while not selected, it is selected alone (a click on a selected
    // topic would edit its title there): the first key typed opens its
    // title editor over the whole title.
    const auto map = central->derivedMap();
    ASSERT_TRUE(map);
    map->clearSelectedTopicNodes();
    vltest::settleWindow();
    vltest::clickTopic(mainWindow, canvas, central, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->selectedTopicNodes() == QList<VLDTopicNode *>{central}; }, 3000));

    // Return ends the edit; the result the new size brings moves every topic.
    const auto retitle = [&](const QString &title) {
        vltest::typeOnWindow(top, title);
        QTest::keyClick(top, Qt::Key_Return);
        const auto laidOut = [&] {
            return central->topic()->plainTextTitle() == title && vltest::settled(canvas, 300)
                   && visuals->hasDeferredPlacements();
        };
        // On a busy machine the layout can be seen at rest between two of
        // the passes the edit asks for: it must stay at rest a moment.
        if (!QTest::qWaitFor(laidOut, 10000))
            return false;
        QTest::qWait(300);
        return QTest::qWaitFor(laidOut, 10000);
    };
    const auto everyTopicPlaced = [&] {
        visuals->placeAllDeferredVisuals();
        vltest::settleWindow();
        EXPECT_FALSE(visuals->hasDeferredPlacements());
        return canvas->viewport()->grab().toImage();
    };

    // What is in view is the same as with every topic placed.
    ASSERT_TRUE(retitle(QStringLiteral("Hi")));
    const QImage shown = canvas->viewport()->grab().toImage();
    EXPECT_EQ(differingPixels(shown, everyTopicPlaced()), 0);

    // Scrolled to with the wheel, the farthest topic is placed, and the view
    // is again what every topic placed shows.
    ASSERT_TRUE(retitle(QStringLiteral("A much longer central title")));
    VLVTopicNodeVisual *far = farthestWaitingVisual(visuals);
    ASSERT_TRUE(far);
    VLDTopicNode *farNode = far->topicNode();
    const auto farInView = [&] { return canvas->visibleRect().contains(visuals->boundsForTopicNode(farNode)); };
    for (int turn = 0; turn < 400 && !farInView(); ++turn) {
        const QRectF visible = canvas->visibleRect();
        const QPointF d = visuals->boundsForTopicNode(farNode).center() - visible.center();
        const bool across = std::abs(d.x()) > visible.width() / 4;
        const int notch = (across ? d.x() : d.y()) > 0 ? -120 : 120;
        vltest::wheelOnCanvas(canvas, across ? QPoint(notch, 0) : QPoint(0, notch), {}, Qt::NoModifier);
    }
    vltest::settleWindow();
    ASSERT_TRUE(farInView());
    EXPECT_TRUE(placed(visuals, far));
    // Another far one, asked for by its node, comes placed.
    canvas->scrollPointToCentre(visuals->boundsForTopicNode(central).center());
    vltest::settleWindow();
    VLVTopicNodeVisual *asked = farthestWaitingVisual(visuals);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(placed(visuals, visuals->getTopicVisualForTopicNode(asked->topicNode())));
    canvas->scrollPointToCentre(visuals->boundsForTopicNode(farNode).center());
    vltest::settleWindow();
    const QImage scrolled = canvas->viewport()->grab().toImage();
    EXPECT_EQ(differingPixels(scrolled, everyTopicPlaced()), 0);
    vltest::closeAllDocuments();
}
