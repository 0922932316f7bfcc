// What the canvas of an opened map shows once it has settled: maps opened in
// the application's window, laid out on the layout thread, their first
// animations played to the end, and the pixels of the view checked.  Set
// VL_WRITE_REFERENCE_IMAGES to write the reference pictures again.
#include "WindowTestSupport.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "model/VLDTopicNode.h"
#include "shapes/VLVPartsArrays.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool isSketchGrey(const QColor &c)
{
    const QColor grey = VLSTopicVisualLayer::sketchTextColor();
    return std::abs(c.red() - grey.red()) < 24 && std::abs(c.green() - grey.green()) < 24 &&
           std::abs(c.blue() - grey.blue()) < 24;
}

// Neither the white map nor the title bars' grey: a topic's fill or outline.
bool isShapeInk(const QColor &c)
{
    const bool white = c.red() + c.green() + c.blue() > 3 * 235;
    return !white && !isSketchGrey(c);
}

void expectLikeReference(const QImage &picture, const QString &name)
{
    vltest::expectLikeReference(picture, QStringLiteral("canvas/") + name);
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
    const QRectF map = canvas->mapVisualController()->boundsOfVisibleTopics().adjusted(-20, -20, 20, 20);
    QImage picture(map.size().toSize(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    canvas->scene()->render(&painter, QRectF(picture.rect()), map);
    painter.end();
    expectLikeReference(picture, QStringLiteral("notes-and-tasks-faded-in.png"));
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
        expectLikeReference(items, QStringLiteral("map-300-at-a-quarter.png"));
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
        expectLikeReference(overview, QStringLiteral("map-300-at-a-quarter-overview.png"));
    }
    vltest::closeAllDocuments();
}
