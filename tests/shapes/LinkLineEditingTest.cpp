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
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPainter>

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
    auto loop = VLDTopicNode::createLinkLineFromTopicNode(a, a);
    ASSERT_TRUE(loop);
    VLSLinkLineLayer loopLayer;
    loopLayer.setMapVisualController(&host);
    loopLayer.setStartTopicNode(a);
    loopLayer.setEndTopicNode(a);
    loopLayer.setLinkLineNode(loop);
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
    EXPECT_EQ(vltest::differenceFromReference(image, QStringLiteral("shapes/link-line-handles.png"), 8, 500), "");
    // The selected vertex's square is dark blue in the middle.
    const QPointF centre = (vertex(0) - source.topLeft()) * 2;
    EXPECT_EQ(image.pixelColor(centre.toPoint()), QColor(0, 0, 139));
}

} // namespace
