// Editing a selected link line: its handles, the vertex and handle drags, the
// insertion of a vertex by a click, deletion, smoothing, the automatic route
// and the context menu, against a host of fixed topic frames.  Every edit
// goes through the node's undoable setters; a gesture undoes as one step.

#include "model/MapDocumentFixture.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLLLControlPoint.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLFlexibleLineHelper.h"
#include "shapes/VLSLinkLineHandles.h"
#include "shapes/VLSLinkLineLayer.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDLineStyle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <functional>

namespace {

class EditingHost : public VLSLinkLineLayerHost
{
public:
    QHash<const VLDTopicNode *, QRectF> frames;
    bool presenting = false;
    std::optional<QRectF> linkLineFrameForTopicNode(const VLDTopicNode *node) const override
    {
        const auto found = frames.constFind(node);
        return found == frames.constEnd() ? std::nullopt : std::optional<QRectF>(*found);
    }
    bool linkLinePresentationRunning() const override { return presenting; }
    QList<VLDTopicNode *> linkLineTopicNodesUnderPoint(QPointF) override { return {}; }
};

double distanceToPath(const QPainterPath &path, QPointF point)
{
    double best = 1e9;
    for (const QPolygonF &polygon : path.toSubpathPolygons()) {
        for (int i = 0; i + 1 < polygon.size(); ++i) {
            const QLineF segment(polygon[i], polygon[i + 1]);
            const QPointF d = segment.p2() - segment.p1();
            const double l2 = QPointF::dotProduct(d, d);
            const double t = l2 > 0 ? std::clamp(QPointF::dotProduct(point - segment.p1(), d) / l2, 0.0, 1.0) : 0;
            best = std::min(best, QLineF(segment.p1() + d * t, point).length());
        }
    }
    return best;
}

// The layer alone drawn over white at twice its size, a margin around it.
QImage pictureOfLayer(VLSLinkLineLayer &layer)
{
    QGraphicsScene scene;
    scene.addItem(&layer);
    const QRectF source = layer.frame().adjusted(-10, -10, 10, 10);
    QImage image((source.size() * 2).toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), image.size()), source);
    }
    scene.removeItem(&layer);
    return image;
}

struct LinkLineEditing : modeltest::MapDocumentFixture
{
    EditingHost host;
    VLDTopicNode::NodePtr a, b, line;
    VLSLinkLineLayer layer;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        host.frames.insert(central.get(), QRectF(-400, 150, 100, 40));
        host.frames.insert(a.get(), QRectF(300, 0, 100, 40));
        host.frames.insert(b.get(), QRectF(0, 300, 100, 40));
        line = VLDTopicNode::createLinkLineFromTopicNode(a, b);
        ASSERT_TRUE(line);
        layer.setMapVisualController(&host);
        layer.setStartTopicNode(a);
        layer.setEndTopicNode(b);
        layer.setLinkLineNode(line);
    }
    void TearDown() override
    {
        layer.prepareForRemoval();
        MapDocumentFixture::TearDown();
    }
    // One vertex half way, lifted off the straight line; shown and selected.
    void manualLine()
    {
        auto point = std::make_shared<VLLLControlPoint>();
        point->setLocation(QPointF(0.5, 0.25));
        point->setStartHandlePoint(QPointF(0.4, 0.25));
        point->setEndHandlePoint(QPointF(0.6, 0.25));
        point->setIsAutomatic(false);
        line->setLinkLineControlPoints(VLDTopicNode::ControlPoints{point});
        line->setIsAutomaticLinkLine(false);
        show();
    }
    void automaticLine()
    {
        line->setIsAutomaticLinkLine(true);
        show();
    }
    void show()
    {
        layer.updateLinkLine();
        layer.immediatelyCommitChanges();
        line->view()->setIsSelected(true);
        layer.updateSelectionStatus();
        vltest::processEvents();
        undo.removeAllActions();
    }
    // A line from A to itself, bound to its own layer.
    VLDTopicNode::NodePtr loopShownBy(VLSLinkLineLayer &loopLayer)
    {
        auto loop = VLDTopicNode::createLinkLineFromTopicNode(a, a);
        if (!loop)
            return nullptr;
        loopLayer.setMapVisualController(&host);
        loopLayer.setStartTopicNode(a);
        loopLayer.setEndTopicNode(a);
        loopLayer.setLinkLineNode(loop);
        return loop;
    }
    QPointF vertex(int k) const { return layer.currentLineSegments().at(k)->point2(); }
    // A map point of the shown line at a fraction of its length.
    QPointF onLine(double fraction) const { return layer.linkLinePath().painterPath().pointAtPercent(fraction); }
    // A gesture: press, drags, release; then the event loop closes the
    // undo group as after a real event.
    void gesture(QPointF from, const QList<QPointF> &drags)
    {
        ASSERT_TRUE(layer.mouseDown(from, false, QPoint(), nullptr));
        for (const QPointF &p : drags)
            layer.mouseDragged(p);
        layer.mouseUp(drags.isEmpty() ? from : drags.last());
        vltest::processEvents();
    }
    QStringList menuTitles(QPointF at)
    {
        std::unique_ptr<QMenu> menu(layer.contextMenuForPoint(at, nullptr));
        QStringList titles;
        if (!menu)
            return titles;
        for (QAction *action : menu->actions())
            titles << action->text();
        return titles;
    }
    void trigger(QPointF at, const QString &title)
    {
        std::unique_ptr<QMenu> menu(layer.contextMenuForPoint(at, nullptr));
        ASSERT_TRUE(menu);
        for (QAction *action : menu->actions()) {
            if (action->text() == title) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no item " << title.toStdString();
    }
};

TEST_F(LinkLineEditing, HandlesFollowTheSelectionColourAndPresentationLock)
{
    manualLine();
    ASSERT_EQ(layer.vertexHandles().size(), 1);
    VLSVertexControllerLayer *handle = layer.vertexHandles().first();
    EXPECT_EQ(handle->bounds().size(), QSizeF(11, 11));
    EXPECT_DOUBLE_EQ(handle->borderWidth(), 0.6);
    EXPECT_EQ(handle->frame().center() + layer.frame().topLeft(), vertex(0));
    EXPECT_EQ(handle->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(handle->borderColor(), QColor(0, 0, 139));
    EXPECT_TRUE(layer.hitTestHandlesWithPoint(vertex(0) + QPointF(4, -4)));
    EXPECT_FALSE(layer.hitTestOnLineWithPoint(vertex(0)));

    layer.selectVertex(0);
    EXPECT_EQ(handle->backgroundColor(), QColor(0, 0, 139));
    ASSERT_TRUE(layer.controlStick());
    EXPECT_TRUE(layer.controlStick()->fillHandles());

    // A slide show or walkthrough: no handles, no edits.
    host.presenting = true;
    layer.updateSelectionStatus();
    EXPECT_TRUE(layer.vertexHandles().isEmpty());
    EXPECT_FALSE(layer.mouseDown(onLine(0.3), false, QPoint(), nullptr));
    EXPECT_FALSE(layer.hitTestHandlesWithPoint(vertex(0)));
    EXPECT_EQ(layer.currentLineSegments().size(), 2);
    host.presenting = false;

    // Deselected: the handles go.
    layer.updateSelectionStatus();
    EXPECT_EQ(layer.vertexHandles().size(), 1);
    line->view()->setIsSelected(false);
    layer.updateSelectionStatus();
    EXPECT_TRUE(layer.vertexHandles().isEmpty());
    EXPECT_FALSE(layer.controlStick());

    // An automatic line's vertex is grey.
    automaticLine();
    ASSERT_EQ(layer.vertexHandles().size(), 1);
    EXPECT_EQ(layer.vertexHandles().first()->backgroundColor(), QColor(128, 128, 128));
}

// Dragging a manual vertex carries its handles along; the model stores the
// new route and one undo puts everything back.
TEST_F(LinkLineEditing, VertexDragMovesTheVertexWithItsHandlesAsOneUndoStep)
{
    manualLine();
    const QPointF v = vertex(0);
    const QPointF in = layer.currentLineSegments()[0]->point1();
    const QPointF out = layer.currentLineSegments()[1]->point0();
    const auto storedBefore = line->linkLineControlPoints()->first()->location();
    gesture(v, {v + QPointF(10, 5), v + QPointF(30, 10)});
    EXPECT_EQ(vertex(0), v + QPointF(30, 10));
    EXPECT_EQ(layer.currentLineSegments()[0]->point1(), in + QPointF(30, 10));
    EXPECT_EQ(layer.currentLineSegments()[1]->point0(), out + QPointF(30, 10));
    EXPECT_EQ(layer.vertexHandles().first()->frame().center() + layer.frame().topLeft(), vertex(0));
    ASSERT_TRUE(line->linkLineControlPoints());
    EXPECT_NE(line->linkLineControlPoints()->first()->location(), storedBefore);
    EXPECT_FALSE(line->linkLineControlPoints()->first()->isAutomatic());

    undo.undo();
    EXPECT_EQ(line->linkLineControlPoints()->first()->location(), storedBefore);
    // The layer follows the restored data by itself.
    EXPECT_NEAR(QLineF(vertex(0), v).length(), 0, 1e-6);
    EXPECT_FALSE(undo.canUndo());
}

// A handle dragged on an automatic line makes the line manual: the dragged
// vertex is set by hand, its other handle mirrored at its own length.
TEST_F(LinkLineEditing, HandleDragMirrorsTheOtherHandleAndMakesTheLineManual)
{
    automaticLine();
    ASSERT_EQ(layer.vertexHandles().size(), 1);
    layer.selectVertex(0);
    VLSBezierControlStickLayer *stick = layer.controlStick();
    ASSERT_TRUE(stick);
    EXPECT_FALSE(stick->fillHandles());
    // Hollow squares: the colour of the map's set that stands out most
    // against the line's automatic colour (black here).
    const auto colorSet = map->derivedColorSet();
    ASSERT_TRUE(colorSet);
    const QColor hollow = colorSet->mostContrastingColorForPercievedBrightness(0);
    EXPECT_EQ(stick->oneEndHandle()->backgroundColor(), hollow);
    EXPECT_EQ(stick->oneEndHandle()->borderColor(), QColor(Qt::black));
    EXPECT_NE(hollow, QColor(Qt::black));
    const QPointF v = vertex(0);
    const QPointF a0 = stick->pointA();
    const double otherLength = QLineF(v, stick->pointB()).length();
    const QPointF grab = a0;
    const QPointF to = v + QPointF(0, -40);
    gesture(grab, {to});
    EXPECT_EQ(line->isAutomaticLinkLine().toBool(), false);
    ASSERT_TRUE(line->linkLineControlPoints());
    EXPECT_FALSE(line->linkLineControlPoints()->first()->isAutomatic());
    EXPECT_FALSE(layer.automaticControlPointFlags().first());
    ASSERT_TRUE(layer.controlStick());
    EXPECT_TRUE(layer.controlStick()->fillHandles());
    for (VLLayer *square : {layer.controlStick()->oneEndHandle(), layer.controlStick()->otherEndHandle()})
        EXPECT_EQ(square->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(layer.controlStick()->pointA(), to);
    // B: straight through the vertex, opposite A, at its former length.
    const QPointF b = layer.controlStick()->pointB();
    EXPECT_NEAR(QLineF(v, b).length(), otherLength, 1e-3);
    EXPECT_NEAR(b.x(), v.x(), 1e-3);
    EXPECT_GT(b.y(), v.y());
    EXPECT_EQ(vertex(0), v);
}

// A click on the line between vertices puts a smooth vertex on the line and
// drags it in the same gesture; undo removes it in one step.
TEST_F(LinkLineEditing, ClickOnTheLineInsertsASmoothVertexThatFollowsTheDrag)
{
    manualLine();
    const QPointF click = onLine(0.25);
    ASSERT_TRUE(layer.hitTestOnLineWithPoint(click));
    ASSERT_TRUE(layer.mouseDown(click, false, QPoint(), nullptr));
    ASSERT_EQ(layer.currentLineSegments().size(), 3);
    EXPECT_EQ(layer.selectedVertexIndex(), 0);
    EXPECT_LE(QLineF(vertex(0), click).length(), 1.5);
    EXPECT_TRUE(layer.automaticControlPointFlags().first());
    EXPECT_EQ(layer.vertexHandles().size(), 2);
    layer.mouseDragged(click + QPointF(-15, 0));
    layer.mouseUp(click + QPointF(-15, 0));
    vltest::processEvents();
    EXPECT_EQ(vertex(0), click + QPointF(-15, 0));
    ASSERT_EQ(line->linkLineControlPoints()->size(), 2);

    undo.undo();
    EXPECT_EQ(line->linkLineControlPoints()->size(), 1);
    EXPECT_EQ(layer.currentLineSegments().size(), 2);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(LinkLineEditing, HoverShowsTheInsertionMarkOnTheLineOnly)
{
    manualLine();
    const QPointF near = onLine(0.3) + QPointF(1, 1);
    layer.mouseMoved(near);
    ASSERT_TRUE(layer.ghostPoint());
    const QPointF mark = layer.ghostPoint()->frame().center() + layer.frame().topLeft();
    EXPECT_LT(distanceToPath(layer.linkLinePath().painterPath(), mark), 0.5);
    EXPECT_TRUE(layer.pushedCursor());
    layer.mouseMoved(onLine(0.3) + QPointF(60, 60));
    EXPECT_FALSE(layer.ghostPoint());
    // Over a handle: the pointing hand, no mark.
    layer.mouseMoved(vertex(0));
    EXPECT_FALSE(layer.ghostPoint());
    ASSERT_TRUE(layer.pushedCursor());
    EXPECT_EQ(layer.pushedCursor()->shape(), Qt::PointingHandCursor);
}

TEST_F(LinkLineEditing, ContextMenuOffersWhatFitsThePointer)
{
    manualLine();
    const QStringList onVertex{QStringLiteral("Delete Point"), QString(), QStringLiteral("Smooth Selected Point"),
                               QStringLiteral("Smooth All Points"), QStringLiteral("Automatic Link Line")};
    EXPECT_EQ(menuTitles(vertex(0)), onVertex);
    EXPECT_EQ(layer.selectedVertexIndex(), 0);
    const QStringList onLine_{QStringLiteral("Delete Link Line"), QString(), QStringLiteral("Smooth All Points"),
                              QStringLiteral("Automatic Link Line")};
    EXPECT_EQ(menuTitles(onLine(0.2)), onLine_);
    EXPECT_FALSE(layer.hasSelectedPoint());
    // An unselected line is selected first.
    line->view()->setIsSelected(false);
    layer.updateSelectionStatus();
    EXPECT_EQ(menuTitles(vertex(0)).first(), QStringLiteral("Delete Point"));
    EXPECT_TRUE(line->view()->isSelected());
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{line.get()});
}

TEST_F(LinkLineEditing, DeletingTheOnlyVertexLeavesAStraightLineButALoopKeepsIt)
{
    manualLine();
    trigger(vertex(0), QStringLiteral("Delete Point"));
    EXPECT_EQ(layer.currentLineSegments().size(), 1);
    ASSERT_TRUE(line->linkLineControlPoints());
    EXPECT_TRUE(line->linkLineControlPoints()->isEmpty());
    EXPECT_FALSE(line->isAutomaticLinkLine().toBool());
    EXPECT_TRUE(layer.vertexHandles().isEmpty());
    // Straight: the handles lie on the line from start to end.
    const auto &only = layer.currentLineSegments().first();
    const QLineF straight(layer.startPoint(), layer.endPoint());
    for (const QPointF p : {only->point0(), only->point1()}) {
        const QLineF toP(layer.startPoint(), p);
        EXPECT_NEAR(std::sin(qDegreesToRadians(straight.angleTo(toP))) * toP.length(), 0, 1e-3);
    }

    // A loop (a topic linked to itself) keeps its single vertex.
    VLSLinkLineLayer loopLayer;
    const auto loop = loopShownBy(loopLayer);
    ASSERT_TRUE(loop);
    loop->setIsAutomaticLinkLine(true);
    loopLayer.updateLinkLine();
    loopLayer.immediatelyCommitChanges();
    loop->view()->setIsSelected(true);
    loopLayer.updateSelectionStatus();
    ASSERT_EQ(loopLayer.vertexHandles().size(), 1);
    loopLayer.selectVertex(0);
    loopLayer.deletePoint();
    EXPECT_EQ(loopLayer.currentLineSegments().size(), 2);
    loopLayer.prepareForRemoval();
}

TEST_F(LinkLineEditing, SmoothingAndTheAutomaticRoute)
{
    manualLine();
    layer.selectVertex(0);
    ASSERT_TRUE(layer.controlStick()->fillHandles());
    trigger(vertex(0), QStringLiteral("Smooth Selected Point"));
    EXPECT_TRUE(layer.automaticControlPointFlags().first());
    EXPECT_FALSE(layer.controlStick()->fillHandles());
    EXPECT_TRUE(line->linkLineControlPoints()->first()->isAutomatic());

    trigger(onLine(0.2), QStringLiteral("Automatic Link Line"));
    EXPECT_TRUE(line->isAutomaticLinkLine().toBool());
    EXPECT_FALSE(line->linkLineControlPoints());
    // Re-routed: the automatic vertex, not the stored one.
    ASSERT_EQ(layer.currentLineSegments().size(), 2);
    EXPECT_EQ(layer.vertexHandles().first()->backgroundColor(), QColor(128, 128, 128));
}

// The handles as drawn: a square on the vertex (the selected one filled dark
// blue) and the control stick with its two squares, over the line.
TEST_F(LinkLineEditing, HandlesRenderLikeTheirReference)
{
    manualLine();
    layer.setOpacity(1);
    layer.selectVertex(0);
    const QImage image = pictureOfLayer(layer);
    const QRectF source = layer.frame().adjusted(-10, -10, 10, 10);
    EXPECT_EQ(vltest::differenceFromReference(image, QStringLiteral("shapes/link-line-handles.png"), 8, 500), "");
    // The selected vertex's square is dark blue in the middle.
    const QPointF centre = (vertex(0) - source.topLeft()) * 2;
    EXPECT_EQ(image.pixelColor(centre.toPoint()), QColor(0, 0, 139));
}

// Handles follow the map's selection however it changes (the outline, the
// keyboard, a rubber band, undo), without the canvas telling the line.
TEST_F(LinkLineEditing, HandlesFollowTheMapsSelectionHoweverItChanges)
{
    manualLine();
    map->clearSelectedTopicNodes();
    ASSERT_TRUE(layer.vertexHandles().isEmpty());
    VLDTopicNode *const lineNode = line.get();
    const struct
    {
        const char *change;
        std::function<void()> act;
        int handles;
    } steps[] = {
        {"the line alone", [&] { map->replaceTopicNodeSelectionWithTopicNodes({lineNode}); }, 1},
        {"a topic added beside it", [&] { map->addTopicNodeToSelection(a.get()); }, 1},
        {"the line taken out", [&] { map->removeTopicNodeFromSelection(lineNode); }, 0},
        {"the line with two topics",
         [&] {
             map->addTopicNodesToSelection({lineNode, b.get()});
         },
         1},
        {"all cleared", [&] { map->clearSelectedTopicNodes(); }, 0},
    };
    for (const auto &step : steps) {
        step.act();
        EXPECT_EQ(layer.vertexHandles().size(), step.handles) << step.change;
    }
}

// A new line-style record on the view (a theme, a paste, undo) is watched
// from the moment it is set: its terminators show at once, the old
// record's no longer count.
TEST_F(LinkLineEditing, ANewLineStyleRecordIsWatchedFromTheMomentItIsSet)
{
    line->view()->setLineEndTerminator(1);
    manualLine();
    ASSERT_FALSE(layer.currentEndTerminatorPath().isEmpty());
    const auto old = line->view()->lineStyle();
    auto fresh = VLDLineStyle::initWithDocument(&document);
    fresh->setLineStartTerminator(1);
    line->view()->setLineStyle(fresh);
    EXPECT_TRUE(layer.currentEndTerminatorPath().isEmpty());
    EXPECT_FALSE(layer.currentStartTerminatorPath().isEmpty());
    // The old record no longer moves the line; the new one does.
    old->setLineStartTerminator(0);
    EXPECT_FALSE(layer.currentStartTerminatorPath().isEmpty());
    fresh->setLineEndTerminator(1);
    EXPECT_FALSE(layer.currentEndTerminatorPath().isEmpty());
    fresh->setLineStartTerminator(0);
    EXPECT_TRUE(layer.currentStartTerminatorPath().isEmpty());
}

// A line taken out of the map lets go of its canvas through the node's own
// notice: later changes of the node no longer reach it.
TEST_F(LinkLineEditing, ARemovedLineStopsFollowingItsNode)
{
    manualLine();
    const QPainterPath shown = layer.currentPath().painterPath();
    map->removeLinkLine(line);
    EXPECT_EQ(layer.mapVisualController(), nullptr);
    EXPECT_TRUE(layer.vertexHandles().isEmpty());
    line->setIsAutomaticLinkLine(true);
    EXPECT_EQ(layer.currentPath().painterPath(), shown);

    // The same when the topic at one end is deleted and takes the line along.
    undo.undo();
    VLSLinkLineLayer again;
    again.setMapVisualController(&host);
    again.setStartTopicNode(a);
    again.setEndTopicNode(b);
    again.setLinkLineNode(line);
    again.updateLinkLine();
    again.immediatelyCommitChanges();
    ASSERT_TRUE(map->linkLines().contains(line));
    central->deleteChild(b);
    EXPECT_FALSE(map->linkLines().contains(line));
    EXPECT_EQ(again.mapVisualController(), nullptr);
}

// The halo of a selected line is the palette's highlight colour, green for a
// highlighted node, red while presenting; soft, and only when the line's
// stroke is drawn (the line itself always is).
TEST_F(LinkLineEditing, HaloShowsSelectionHighlightAndPresentation)
{
    manualLine();
    layer.setOpacity(1);
    const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    const struct
    {
        const char *name;
        bool selected, highlighted, presenting, drawsStroke;
        QColor halo; // invalid: none
    } cases[] = {
        {"link-line-selected", true, false, false, true, highlight},
        {"link-line-highlighted", false, true, false, true, QColor(Qt::green)},
        {"link-line-presenting", true, false, true, true, QColor(Qt::red)},
        {"link-line-selected-without-stroke", true, false, false, false, QColor()},
    };
    // Across the line, three quarters along (away from the vertex's handles).
    const QPainterPath path = layer.linkLinePath().painterPath();
    const QPointF on = path.pointAtPercent(0.75);
    const double angle = qDegreesToRadians(path.angleAtPercent(0.75));
    const QPointF across(std::sin(angle), std::cos(angle));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host.presenting = c.presenting;
        line->setHighlighted(c.highlighted);
        line->view()->setDrawsStroke(c.drawsStroke);
        if (c.selected)
            map->replaceTopicNodeSelectionWithTopicNodes({line.get()});
        else
            map->clearSelectedTopicNodes();
        layer.updateSelectionStatus();
        const QImage image = pictureOfLayer(layer);
        EXPECT_EQ(vltest::differenceFromReference(image, QStringLiteral("shapes/%1.png").arg(c.name), 8, 500), "");
        const QPointF origin = layer.frame().topLeft() - QPointF(10, 10);
        // The line's own colour on it; beside it (2.5 units past its edge)
        // the halo's hue, or white.
        EXPECT_LT(image.pixelColor(((on - origin) * 2).toPoint()).lightness(), 60);
        const QColor beside = image.pixelColor(((on + across * 3 - origin) * 2).toPoint());
        if (!c.halo.isValid()) {
            EXPECT_EQ(beside, QColor(Qt::white));
        } else {
            EXPECT_NE(beside, QColor(Qt::white));
            EXPECT_NEAR(beside.hsvHue(), c.halo.hsvHue(), 12);
            // Soft: fainter further out, gone past 7 units.
            const QColor further = image.pixelColor(((on + across * 5 - origin) * 2).toPoint());
            EXPECT_GT(further.lightness(), beside.lightness());
            EXPECT_EQ(image.pixelColor(((on + across * 8 - origin) * 2).toPoint()), QColor(Qt::white));
        }
    }
}

// Lines whose stored form is easy to get wrong: a loop, and a manual line
// without vertices.
TEST_F(LinkLineEditing, LoopEndsAndAManualLineWithoutVerticesAreStoredSoundly)
{
    // A loop's ends lie 4 apart, so its stored frame stays defined: a vertex
    // stored and read back lands where it was.
    VLSLinkLineLayer loopLayer;
    const auto loop = loopShownBy(loopLayer);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loopLayer.endPoint() - loopLayer.startPoint(), QPointF(4, 0));
    loop->setIsAutomaticLinkLine(true);
    loopLayer.updateLinkLine();
    ASSERT_EQ(loopLayer.currentLineSegments().size(), 2);
    const QPointF routed = loopLayer.currentLineSegments().first()->point2();
    loopLayer.transformIntoNonAutomaticLine();
    ASSERT_TRUE(loop->linkLineControlPoints());
    loopLayer.updateLinkLine();
    EXPECT_LT(QLineF(loopLayer.currentLineSegments().first()->point2(), routed).length(), 1e-6);
    loopLayer.prepareForRemoval();

    // A manual line without vertices: one straight piece, stored as an empty
    // list (not as none, which would read as automatic data).
    line->setIsAutomaticLinkLine(false);
    line->setLinkLineControlPoints(std::nullopt);
    show();
    ASSERT_EQ(layer.currentLineSegments().size(), 1);
    layer.rebuildData();
    ASSERT_TRUE(line->linkLineControlPoints());
    EXPECT_TRUE(line->linkLineControlPoints()->isEmpty());
}

// A morph between lines of different counts shows the old line up to half
// way and the new one after; the handles, hidden meanwhile, come back at
// its end.
TEST_F(LinkLineEditing, AMorphOfDifferentCountsSwitchesAtHalfWayAndEndsWithHandles)
{
    manualLine();
    const VLPathElementArray before = VLPathElement::arrayByExtractingElementsFromPath(layer.currentPath());
    layer.deselectVertex();
    layer.insertNewPointInLineAtPoint(onLine(0.8));
    layer.updateFrame();
    const VLPathElementArray after = VLPathElement::arrayByExtractingElementsFromPath(layer.nextPath());
    ASSERT_NE(before.size(), after.size());
    layer.hideSublayersImmediately();
    layer.updateSelectionStatus();
    layer.setStartPath(before);
    layer.setEndPath(after);
    const struct
    {
        double p;
        qsizetype elements;
        double handleOpacity;
    } steps[] = {{0.2, before.size(), 0}, {0.49, before.size(), 0}, {0.5, after.size(), 0}, {1.0, after.size(), 1}};
    for (const auto &step : steps) {
        layer.setAnimationProportion(step.p);
        EXPECT_EQ(VLPathElement::arrayByExtractingElementsFromPath(layer.currentPath()).size(), step.elements)
            << step.p;
        ASSERT_FALSE(layer.vertexHandles().isEmpty());
        for (VLSVertexControllerLayer *handle : layer.vertexHandles())
            EXPECT_EQ(handle->opacity(), step.handleOpacity) << step.p;
    }
}

// After undo or redo the same vertex stays selected while its index exists.
TEST_F(LinkLineEditing, UndoAndRedoKeepTheSelectedVertexWhileItsIndexExists)
{
    const struct
    {
        const char *gesture;
        bool insert; // a click on the line adds vertex 1; else vertex 0 is dragged
        int afterUndo, afterRedo;
    } cases[] = {{"vertex dragged", false, 0, 0}, {"vertex inserted", true, -1, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gesture);
        manualLine();
        if (c.insert) {
            gesture(onLine(0.8), {onLine(0.8) + QPointF(0, 10)});
            ASSERT_EQ(layer.selectedVertexIndex(), 1);
        } else {
            gesture(vertex(0), {vertex(0) + QPointF(5, 20)});
            ASSERT_EQ(layer.selectedVertexIndex(), 0);
        }
        undo.undo();
        EXPECT_EQ(layer.selectedVertexIndex(), c.afterUndo);
        EXPECT_EQ(layer.controlStick() != nullptr, c.afterUndo >= 0);
        undo.redo();
        EXPECT_EQ(layer.selectedVertexIndex(), c.afterRedo);
        layer.deselectVertex();
    }
}

} // namespace
