// Link lines in the application's window: a saved map with link lines opens
// and draws them cut at the topics' outlines with their terminators, and a
// topic dragged with the mouse takes its lines along.  Set
// VL_WRITE_REFERENCE_IMAGES to write the reference picture again.
#include "WindowTestSupport.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLLLControlPoint.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLError.h"
#include "shapes/VLLineTerminators.h"
#include "shapes/VLSLinkLineHandles.h"
#include "shapes/VLSLinkLineLayer.h"
#include "shapes/VLSNewLinkLineOverlayView.h"

#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

VLDTopicNode::NodePtr topicTitled(VLDMap *map, const QString &title)
{
    for (const auto &node : map->rootTopicNode()->selfAndAllSubtopics()) {
        if (node->topic() && node->topic()->plainTextTitle().startsWith(title))
            return node;
    }
    return nullptr;
}

// The small map of notes and tasks with two link lines, saved at `path`: from
// "Kitchen" (upper right) to "Late" (upper left) over a vertex above the
// central topic, with a line arrow at its start and a double bar at its end,
// both at scale 2; and an automatic line from "Kitchen" to its sibling "Rain".
void writeLinkLineDocument(const QString &path)
{
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("notes-and-tasks.vl5"), 5);
    ASSERT_TRUE(opened.canvas);
    VLDMap *map = opened.document->vellumarDocument()->selectedMap();
    const auto kitchen = topicTitled(map, QStringLiteral("Kitchen"));
    const auto late = topicTitled(map, QStringLiteral("Late"));
    const auto rain = topicTitled(map, QStringLiteral("Rain"));
    ASSERT_TRUE(kitchen && late && rain);
    const auto arc = VLDTopicNode::createLinkLineFromTopicNode(kitchen, late);
    auto vertex = std::make_shared<VLLLControlPoint>();
    vertex->setIsAutomatic(true);
    vertex->setLocation(QPointF(0.5, 0.3));
    arc->setIsAutomaticLinkLine(false);
    arc->setLinkLineControlPoints(VLDTopicNode::ControlPoints{vertex});
    arc->view()->setLineStartTerminator(12);
    arc->view()->setLineStartTerminatorScale(2);
    arc->view()->setLineEndTerminator(24);
    arc->view()->setLineEndTerminatorScale(2);
    const auto sibling = VLDTopicNode::createLinkLineFromTopicNode(kitchen, rain);
    sibling->setIsAutomaticLinkLine(true);
    VLError error;
    const bool saved =
        opened.document->saveToURL(path, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error);
    vltest::closeAllDocuments();
    ASSERT_TRUE(saved) << error.localizedDescription().toStdString();
}

struct LinkLinesShown
{
    vltest::OpenedMap opened;
    VLDMap *map = nullptr;
    VLSLinkLineLayer *arc = nullptr;     // Kitchen to Late
    VLSLinkLineLayer *sibling = nullptr; // Kitchen to Rain, automatic
};

// The saved map opened again, its lines shown and their animations over.
void openLinkLineDocument(const QString &path, LinkLinesShown *shown)
{
    shown->opened = vltest::openMapInWindowAtPath(path, 5);
    VLSCanvasView *canvas = shown->opened.canvas;
    ASSERT_TRUE(canvas);
    VLVMapVisualController *visuals = canvas->mapVisualController();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return visuals->linkLineCount() == 2 && !canvas->animationRegistry()->isRunning(); }, 10000));
    shown->map = shown->opened.document->vellumarDocument()->selectedMap();
    for (const auto &line : shown->map->linkLines()) {
        VLSLinkLineLayer *layer = visuals->getLinkLineVisualForTopicNode(line.get());
        ASSERT_TRUE(layer);
        (line->isAutomaticLinkLine().toBool() ? shown->sibling : shown->arc) = layer;
    }
    ASSERT_TRUE(shown->arc && shown->sibling);
}

// How far a point lies from an outline's edge.
double distanceToOutline(const QPainterPath &outline, QPointF p)
{
    const QPolygonF polygon = outline.toFillPolygon();
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i + 1 < polygon.size(); ++i) {
        const QPointF a = polygon[i], b = polygon[i + 1];
        const QPointF ab = b - a;
        const double length = QPointF::dotProduct(ab, ab);
        const double t = length > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length, 0.0, 1.0) : 0;
        best = std::min(best, QLineF(p, a + ab * t).length());
    }
    return best;
}

// Each end of the shown line lies outside its topic, as far from the outline
// as its terminator reaches (its connection point plus the line's width).
void expectClippedAtBothEnds(VLSLinkLineLayer *layer, VLVMapVisualController *visuals, VLDTopicNode *line)
{
    const QPainterPath drawn = layer->currentPath().painterPath().translated(layer->frame().topLeft());
    const QPainterPath built = layer->linkLinePath().painterPath();
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NEAR(QLineF(drawn.pointAtPercent(0), built.pointAtPercent(0)).length(), 0, 1e-6);
    EXPECT_NEAR(QLineF(drawn.pointAtPercent(1), built.pointAtPercent(1)).length(), 0, 1e-6);
    const double t = line->view()->strokeWidth();
    const struct
    {
        VLDTopicNode *topic;
        QPointF end;
        int type;
        double scale;
    } ends[] = {
        {line->linkLineStartTopicNode().get(), drawn.pointAtPercent(0), line->view()->lineStartTerminator(),
         line->view()->lineStartTerminatorScale()},
        {line->linkLineEndTopicNode().get(), drawn.pointAtPercent(1), line->view()->lineEndTerminator(),
         line->view()->lineEndTerminatorScale()},
    };
    for (const auto &end : ends) {
        QPointF connection;
        QRectF bounds;
        bool fill = false;
        VLLineTerminators::createTerminatorOfType(end.type, end.scale, t, &connection, &bounds, &fill);
        const double reach = end.type ? connection.y() + t : 0;
        const auto outline = visuals->linkLineOutlineOfTopicNode(end.topic);
        ASSERT_TRUE(outline);
        EXPECT_FALSE(outline->contains(end.end));
        EXPECT_LE(distanceToOutline(*outline, end.end), reach + 1.5);
        EXPECT_GE(distanceToOutline(*outline, end.end), reach * 0.5);
    }
}

// The saved map opened again in its window, closed after the test.
struct LinkLinesInTheWindow : ::testing::Test
{
    QTemporaryDir folder;
    LinkLinesShown shown;
    VLSCanvasView *canvas = nullptr;
    VLVMapVisualController *visuals = nullptr;

    void SetUp() override
    {
        const QString path = folder.filePath(QStringLiteral("link-lines.vl5"));
        ASSERT_NO_FATAL_FAILURE(writeLinkLineDocument(path));
        ASSERT_NO_FATAL_FAILURE(openLinkLineDocument(path, &shown));
        canvas = shown.opened.canvas;
        visuals = canvas->mapVisualController();
    }
    void TearDown() override { vltest::closeAllDocuments(); }
};

} // namespace

// The saved lines come back: the stems of the line arrow and of the double
// bar as long as their outlines say at scale 2, the automatic line bent away
// from the parent, and the whole as drawn for the user like its reference.
TEST_F(LinkLinesInTheWindow, ASavedMapShowsItsLinesCutAtTheTopicsWithTheirTerminators)
{
    const VLPathElementArray arrow = VLPathElement::arrayByExtractingElementsFromPath(shown.arc->startTerminatorPath());
    ASSERT_EQ(arrow.size(), 5);
    EXPECT_NEAR(QLineF(arrow[3]->point0(), arrow[4]->point0()).length(), 20, 1e-6);
    const VLPathElementArray bars = VLPathElement::arrayByExtractingElementsFromPath(shown.arc->endTerminatorPath());
    ASSERT_EQ(bars.size(), 6);
    EXPECT_NEAR(QLineF(bars[2]->point0(), bars[3]->point0()).length(), 28, 1e-6);
    EXPECT_NEAR(QLineF(bars[0]->point0(), bars[1]->point0()).length(), 20, 1e-6);
    for (const auto &line : shown.map->linkLines())
        expectClippedAtBothEnds(visuals->getLinkLineVisualForTopicNode(line.get()), visuals, line.get());

    const QPointF s = shown.sibling->startPoint(), e = shown.sibling->endPoint();
    ASSERT_EQ(shown.sibling->currentLineSegments().size(), 2);
    const QPointF vertex = shown.sibling->currentLineSegments().first()->point2();
    EXPECT_GE(vertex.x(), std::max(s.x(), e.x()) + 75);

    QRectF area = visuals->boundsOfVisibleTopics();
    for (VLSLinkLineLayer *layer : {shown.arc, shown.sibling})
        area |= layer->frame();
    area = area.adjusted(-20, -20, 20, 20);
    QImage picture(area.size().toSize(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    canvas->scene()->render(&painter, QRectF(picture.rect()), area);
    painter.end();
    vltest::expectLikeReference(picture, QStringLiteral("canvas/link-lines-opened.png"));
}

// "Rain" dragged down by its move control, with the mouse through the
// window: the automatic line to it is routed again through the new midpoint
// and still ends at the two topics' outlines.
TEST_F(LinkLinesInTheWindow, ATopicDraggedWithTheMouseTakesItsLinkLineAlong)
{
    QMainWindow *mainWindow = shown.opened.window->window();
    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(mainWindow);
    mainWindow->activateWindow();

    const auto rain = topicTitled(shown.map, QStringLiteral("Rain"));
    ASSERT_TRUE(rain);
    const QPointF before = shown.sibling->endPoint();
    const QPointF vertexBefore = shown.sibling->currentLineSegments().first()->point2();
    vltest::dragMoveControl(mainWindow, canvas, rain.get(), QPoint(0, 120));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->animationRegistry()->isRunning(); }, 5000));

    const QPointF s = shown.sibling->startPoint(), e = shown.sibling->endPoint();
    EXPECT_NEAR(e.y() - before.y(), 120 / canvas->viewScale(), 2.0);
    ASSERT_EQ(shown.sibling->currentLineSegments().size(), 2);
    const QPointF vertex = shown.sibling->currentLineSegments().first()->point2();
    EXPECT_NEAR(vertex.y(), (s.y() + e.y()) / 2, 1e-6);
    EXPECT_GT(vertex.y(), vertexBefore.y() + 30);
    EXPECT_GE(vertex.x(), std::max(s.x(), e.x()) + 75);
    for (const auto &line : shown.map->linkLines())
        expectClippedAtBothEnds(visuals->getLinkLineVisualForTopicNode(line.get()), visuals, line.get());
    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
}

namespace {

// A press, a drag through `path` and a release, sent to the top-level window
// as the platform delivers them (points in the canvas's viewport).
void dragThroughWindow(QMainWindow *mainWindow, VLSCanvasView *canvas, const QList<QPoint> &path)
{
    QWindow *top = mainWindow->windowHandle();
    const auto inWindow = [&](QPoint point) { return canvas->viewport()->mapTo(mainWindow, point); };
    QTest::mouseMove(top, inWindow(path.first()));
    QTest::mousePress(top, Qt::LeftButton, {}, inWindow(path.first()));
    for (qsizetype i = 1; i < path.size(); ++i)
        QTest::mouseMove(top, inWindow(path[i]));
    QTest::mouseRelease(top, Qt::LeftButton, {}, inWindow(path.last()));
    vltest::settleWindow();
}

QPoint viewPointOfTopic(VLSCanvasView *canvas, VLDTopicNode *node)
{
    const auto frame = canvas->mapVisualController()->linkLineFrameForTopicNode(node);
    return frame ? canvas->mapFromScene(frame->center()) : QPoint(-1, -1);
}

QList<QPointF> storedLocations(const VLDTopicNode *line)
{
    QList<QPointF> locations;
    if (const auto &points = line->linkLineControlPoints()) {
        for (const auto &point : *points)
            locations << point->location();
    }
    return locations;
}

} // namespace

// Drawn as a user draws it: Insert ▸ Link Line, a press on one topic, a bent
// drag and a release on another give one new line, selected, with a miter
// join and a filled arrow.  A new end terminator on its view record (what
// the inspector does) shows at once; a vertex dragged with the mouse undoes
// in one step; at zoom 2 the handles keep their sizes on whole device pixels.
TEST(LinkLinesDrawnInTheWindow, InsertLinkLineDragAVertexAndUndo)
{
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("notes-and-tasks.vl5"), 5);
    ASSERT_TRUE(opened.canvas);
    VLSCanvasView *canvas = opened.canvas;
    QMainWindow *mainWindow = opened.window->window();
    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(mainWindow);
    mainWindow->activateWindow();
    const auto restore = qScopeGuard([] {
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    });
    VLDMap *map = opened.document->vellumarDocument()->selectedMap();
    const auto kitchen = topicTitled(map, QStringLiteral("Kitchen"));
    const auto late = topicTitled(map, QStringLiteral("Late"));
    ASSERT_TRUE(kitchen && late);
    vltest::clickTopic(mainWindow, canvas, kitchen.get(), {});
    vltest::settleWindow();

    QAction *insert = vltest::menuItem(mainWindow, {QStringLiteral("Insert"), QStringLiteral("Link Line")});
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->isEnabled());
    insert->trigger();
    vltest::settleWindow();
    ASSERT_TRUE(opened.window->newLinkLineOverlay());
    const QPoint from = viewPointOfTopic(canvas, kitchen.get());
    const QPoint to = viewPointOfTopic(canvas, late.get());
    ASSERT_TRUE(canvas->viewport()->rect().contains(from) && canvas->viewport()->rect().contains(to));
    // A stroke that bows well away from the straight line between the two.
    QList<QPoint> stroke;
    const QPoint bow(0, -90);
    for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0;
        stroke << from + (to - from) * t + bow * (4 * t * (1 - t));
    }
    dragThroughWindow(mainWindow, canvas, stroke);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return map->linkLines().size() == 1 && !canvas->animationRegistry()->isRunning(); }, 5000));
    EXPECT_FALSE(opened.window->newLinkLineOverlay() && !opened.window->newLinkLineOverlay()->isClosed());
    const auto line = map->linkLines().first();
    EXPECT_EQ(line->linkLineStartTopicNode(), kitchen);
    EXPECT_EQ(line->linkLineEndTopicNode(), late);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{line.get()});
    EXPECT_EQ(line->view()->lineJoin(), 0);
    EXPECT_EQ(line->view()->lineEndTerminator(), 1);
    EXPECT_FALSE(line->isAutomaticLinkLine().toBool());
    VLSLinkLineLayer *layer = canvas->mapVisualController()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->endTerminatorRequiresFill());
    EXPECT_FALSE(layer->currentEndTerminatorPath().isEmpty());
    ASSERT_GE(layer->vertexHandles().size(), 1);
    ASSERT_EQ(layer->vertexHandles().size(), storedLocations(line.get()).size());

    // The inspector's change of the end terminator shows without a pass of
    // the event loop: a double bar, stroked only.
    const QPainterPath arrow = layer->currentEndTerminatorPath().painterPath();
    line->view()->setLineEndTerminator(24);
    EXPECT_FALSE(layer->endTerminatorRequiresFill());
    EXPECT_NE(layer->currentEndTerminatorPath().painterPath(), arrow);
    EXPECT_EQ(layer->currentEndTerminatorPath().painterPath(), layer->nextEndTerminatorPath().painterPath());
    vltest::settleWindow();

    // The middle vertex dragged with the mouse; Edit ▸ Undo puts it back.
    const int k = int(layer->vertexHandles().size()) / 2;
    const QPointF vertex = layer->currentLineSegments().at(k)->point2();
    const QList<QPointF> before = storedLocations(line.get());
    const QPoint grab = canvas->mapFromScene(vertex);
    dragThroughWindow(mainWindow, canvas, {grab, grab + QPoint(10, 15), grab + QPoint(25, 40)});
    const QPointF moved = layer->currentLineSegments().at(k)->point2();
    EXPECT_NEAR(moved.x() - vertex.x(), 25 / canvas->viewScale(), 1.0);
    EXPECT_NEAR(moved.y() - vertex.y(), 40 / canvas->viewScale(), 1.0);
    EXPECT_NE(storedLocations(line.get()), before);
    EXPECT_EQ(layer->selectedVertexIndex(), k);
    QAction *undo = vltest::menuItem(mainWindow, {QStringLiteral("Edit"), QStringLiteral("Undo")});
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->trigger();
    vltest::settleWindow();
    const QList<QPointF> restored = storedLocations(line.get());
    ASSERT_EQ(restored.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        EXPECT_LT(QLineF(restored[i], before[i]).length(), 1e-9) << i;
    EXPECT_LT(QLineF(layer->currentLineSegments().at(k)->point2(), vertex).length(), 1e-6);
    EXPECT_EQ(line->view()->lineEndTerminator(), 24); // only the drag was undone
    // The window's Undo starts from an empty selection: the handles go.
    EXPECT_TRUE(map->selectedTopicNodes().isEmpty());
    EXPECT_TRUE(layer->vertexHandles().isEmpty());

    // Selected again (as from the outline), then a click on the vertex.
    map->addTopicNodeToSelection(line.get());
    ASSERT_EQ(layer->vertexHandles().size(), before.size());
    dragThroughWindow(mainWindow, canvas, {canvas->mapFromScene(layer->currentLineSegments().at(k)->point2())});
    ASSERT_EQ(layer->selectedVertexIndex(), k);
    EXPECT_EQ(storedLocations(line.get()), restored);

    // Handles in device pixels: at zoom 2 the vertex squares are 22 wide with
    // a border of 1.2, the stick's squares 12 with a border of 2; at any zoom
    // the stick's squares lie on whole device pixels.
    for (const double zoom : {2.0, 1.37, 0.8}) {
        SCOPED_TRACE(zoom);
        canvas->zoomViewToAbsoluteScale(float(zoom), false);
        vltest::settleWindow();
        const QTransform toDevice = canvas->viewportTransform();
        VLSBezierControlStickLayer *stick = layer->controlStick();
        ASSERT_TRUE(stick);
        for (VLLayer *square : {stick->oneEndHandle(), stick->otherEndHandle()}) {
            const QRectF device = toDevice.mapRect(square->sceneBoundingRect());
            for (const double edge : {device.left(), device.top(), device.right(), device.bottom()})
                EXPECT_NEAR(edge, std::round(edge), 1e-6);
            if (zoom == 2.0) {
                EXPECT_NEAR(device.width(), 12, 1e-6);
                EXPECT_NEAR(square->borderWidth() * zoom, 2, 1e-9);
            }
        }
        if (zoom == 2.0) {
            const QRectF handle = toDevice.mapRect(layer->vertexHandles().at(k)->sceneBoundingRect());
            EXPECT_NEAR(handle.width(), 22, 1e-6);
            EXPECT_NEAR(layer->vertexHandles().at(k)->borderWidth() * zoom, 1.2, 1e-9);
        }
    }
}
