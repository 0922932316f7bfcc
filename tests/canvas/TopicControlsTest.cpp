// The controls beside the focused topic: hover focus, their layers at each
// zoom, their clicks and tool tips, missing pictures, and the dashed lines
// that link shapes with their topics.  Driven with Qt mouse events on a real
// canvas view (offscreen).
#include "CanvasTestSupport.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLSToolTipRegistry.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLSTopicControlLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "canvas/interaction/VLSTopicControls.h"
#include "model/VLDTopicMapView.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TopicControls : canvastest::GridMapFixture
{
    std::shared_ptr<VLMemoryAppender> log = std::make_shared<VLMemoryAppender>();

    void SetUp() override
    {
        GridMapFixture::SetUp();
        VLLogger::addAppender(log);
    }
    void TearDown() override
    {
        VLSTopicControl::setImageLoader(nullptr);
        VLLogger::removeAppender(log);
        GridMapFixture::TearDown();
    }

    VLSTopicControls *controls() { return canvas()->mouseDispatch()->topicControls(); }
    VLVTopicNodeVisual *visual(const VLDTopicNode::NodePtr &node)
    {
        return canvas()->mapVisualController()->getTopicVisualForTopicNode(node.get());
    }
    QPoint at(QPointF mapPoint) { return canvas()->mapFromScene(mapPoint); }
    QPoint centreOf(const VLDTopicNode::NodePtr &node)
    {
        return at(visual(node)->latestLayoutData()->boundsInCanvasCoordinates.center());
    }
    // A hover move (no button) to a viewport point.
    void hover(QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, point, canvas()->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &move);
    }
    std::shared_ptr<VLSTopicControl> control(const VLDTopicNode::NodePtr &node, int id)
    {
        for (const auto &c : visual(node)->topicControls()) {
            if (c->controlId() == id)
                return c;
        }
        return nullptr;
    }
    // The viewport point of a control's centre (its frame is in layer units).
    QPoint controlCentre(const VLDTopicNode::NodePtr &node, int id)
    {
        const auto view = node->view();
        const QRectF frame = control(node, id)->frameWhenSelected(view && view->isSelected());
        return at(frame.center() / canvas()->viewScale());
    }
    void click(QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, modifiers, point);
    }
};

// Hover focus: a topic under the pointer shows its controls; the pointer
// keeps them on its way to them; far away they go.
TEST_F(TopicControls, HoverFocusesTheTopicAndShowsItsControls)
{
    canvas();
    hover(centreOf(a));
    EXPECT_EQ(canvas()->currentFocussedTopicNode(), a.get());
    // A has a child: a collapse control, with move and graft, on the right.
    ASSERT_TRUE(control(a, VLSTopicControl::Collapse));
    VLSTopicControlLayer *right = controls()->controlsLayer(VLSTopicControl::Right);
    EXPECT_EQ(right->opacity(), 1.0);
    EXPECT_EQ(right->scene(), canvas()->scene());
    EXPECT_EQ(controls()->controlsLayer(VLSTopicControl::Above)->opacity(), 0.0);
    const QRectF group = controls()->focussedTopicNodeControlsRect(VLSTopicControl::Right);
    EXPECT_EQ(group, visual(a)->getFrameForControlsAtSide(VLSTopicControl::Right));

    // Just beyond the right group (within 8) the focus stays, although B
    // might be nearer.
    hover(at(QPointF(group.right() + 6, group.center().y())));
    EXPECT_EQ(canvas()->currentFocussedTopicNode(), a.get());
    // Far from every topic the controls go.
    hover(at(QPointF(700, 500)));
    EXPECT_EQ(canvas()->currentFocussedTopicNode(), nullptr);
    EXPECT_EQ(right->opacity(), 0.0);
    // Within 25 of a topic (but not on it) it is focused.
    hover(at(QPointF(250 + 100 + 15, 220 + 15)));
    EXPECT_EQ(canvas()->currentFocussedTopicNode(), b.get());
}

// A selected topic within 10 takes the focus over a nearer unselected one
// within 25; an unselected topic's controls sit 3 units closer to it.
TEST_F(TopicControls, SelectedTopicNearByWinsTheFocus)
{
    canvas();
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(a1.get());
    // Between A (y 140 to 170) and A1 (x from 400, y 180 to 210): 5 below A,
    // 5 above A1.
    hover(at(QPointF(405, 175)));
    EXPECT_EQ(canvas()->currentFocussedTopicNode(), a1.get());

    const auto move = control(a, VLSTopicControl::Move);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->frameWhenSelected(false), move->frame().translated(-3, 0)); // right side: towards the topic
}

// Controls are 15 × 15 up to zoom 1 and 30 × 30 at zoom 2; the layers follow.
TEST_F(TopicControls, ControlSizeFollowsTheZoom)
{
    canvas();
    for (const double zoom : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        canvas()->zoomViewToAbsoluteScale(float(zoom), false);
        vltest::processEvents();
        canvas()->setCurrentFocussedTopicNode(nullptr);
        hover(centreOf(a));
        ASSERT_EQ(canvas()->currentFocussedTopicNode(), a.get());
        const double side = zoom <= 1 ? 15 : 30;
        for (const auto &c : visual(a)->topicControls())
            EXPECT_EQ(c->frame().size(), QSizeF(side, side));
        VLSTopicControlLayer *right = controls()->controlsLayer(VLSTopicControl::Right);
        // The layer stands in the scene (map units) at the group's rectangle.
        const QRectF group = controls()->focussedTopicNodeControlsRect(VLSTopicControl::Right);
        EXPECT_NEAR(right->frame().width() * zoom, group.width(), 1e-6);
        EXPECT_NEAR(right->frame().x() * zoom, group.x(), 1e-6);
    }
}

// Collapse and expand (the least of them: a release on the control), and the
// width padlock that unlocks a fixed width.
TEST_F(TopicControls, CollapseExpandAndUnlockControls)
{
    a->view()->setPreferredTextWidth(120);
    canvas();
    hover(centreOf(a));
    ASSERT_TRUE(control(a, VLSTopicControl::UnlockWidth));
    click(controlCentre(a, VLSTopicControl::UnlockWidth));
    vltest::processEvents(); // the layout pass rebuilds the controls
    EXPECT_FALSE(a->view()->preferredTextWidth().isValid());
    EXPECT_FALSE(control(a, VLSTopicControl::UnlockWidth));

    click(controlCentre(a, VLSTopicControl::Collapse));
    vltest::processEvents();
    EXPECT_FALSE(a->view()->isExpanded());
    ASSERT_TRUE(control(a, VLSTopicControl::Expand));
    // Released away from the control: nothing.
    QWidget *viewport = canvas()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, controlCentre(a, VLSTopicControl::Expand));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(700, 500)));
    EXPECT_FALSE(a->view()->isExpanded());
    click(controlCentre(a, VLSTopicControl::Expand));
    vltest::processEvents();
    EXPECT_TRUE(a->view()->isExpanded());
    // The move control takes the press: the selection stays as it was.
    map->clearSelectedTopicNodes();
    click(controlCentre(a, VLSTopicControl::Move));
    EXPECT_TRUE(map->selectedTopicNodes().isEmpty());
}

// Tool tips follow the controls; a refresh replaces them.
TEST_F(TopicControls, ToolTipsNameTheControls)
{
    canvas();
    hover(centreOf(a));
    const qint64 tag = controls()->toolTipTag(VLSTopicControl::Move);
    ASSERT_NE(tag, VLSTopicControls::NoToolTipTag);
    EXPECT_EQ(controls()->stringForToolTip(tag), QStringLiteral("Drag to move this topic"));
    const QRectF frame = control(a, VLSTopicControl::Move)->frameWhenSelected(a->view()->isSelected());
    EXPECT_EQ(canvas()->toolTipRegistry()->toolTipAtPoint(frame.center()), QStringLiteral("Drag to move this topic"));
    const int registered = canvas()->toolTipRegistry()->count();
    controls()->refreshDisplayOfTopicControls();
    EXPECT_EQ(canvas()->toolTipRegistry()->count(), registered);
    EXPECT_EQ(controls()->stringForToolTip(12345), QString());
    hover(at(QPointF(700, 500)));
    EXPECT_EQ(controls()->stringForToolTip(tag), QString());
}

// What the right-hand layer of A draws at zoom 1, with one picture missing:
// the missing one is logged and left out, the others are drawn.
TEST_F(TopicControls, MissingControlPictureIsLoggedAndSkipped)
{
    VLSTopicControl::setImageLoader([](const QString &name, const QString &type) {
        return name == QLatin1String("GraftThumb") ? QImage() : VLSTopicControl::defaultImageNamed(name, type);
    });
    canvas();
    hover(centreOf(a));
    ASSERT_EQ(canvas()->currentFocussedTopicNode(), a.get());
    EXPECT_TRUE(log->messages().contains(QStringLiteral(
        "No Image Found: Could not load image GraftThumb of type pdf from path :/controls/GraftThumb.pdf")));
    VLSTopicControlLayer *right = controls()->controlsLayer(VLSTopicControl::Right);
    const QRectF rect = right->layerRect();
    QImage picture(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    VLSTopicControlLayer::drawLayer(canvas(), right, &painter);
    painter.end();
    const QString reference = vltest::dataPath(QStringLiteral("canvas/topic-controls-right.png"));
    if (qEnvironmentVariableIsSet("VL_WRITE_REFERENCES"))
        picture.save(reference);
    const QImage expected(reference);
    ASSERT_FALSE(expected.isNull()) << reference.toStdString();
    EXPECT_LE(vltest::differingPixels(picture, expected.convertToFormat(picture.format())), 4);
    // The graft control's place stays blank.
    const QRectF graft = control(a, VLSTopicControl::Graft)->frame().translated(-rect.topLeft());
    EXPECT_EQ(picture.pixel(graft.center().toPoint()), qRgb(255, 255, 255));
}

// Dashed lines from a selected topic to its attached shapes: red for a shape
// that takes part in layout, green for one that is ignored.
TEST_F(TopicControls, AttachedShapesIndicatorColoursByLayoutParticipation)
{
    const auto s1 = b->createChildOfType(VLDTopicNode::ShapeType, QStringLiteral("S1"));
    const auto s2 = b->createChildOfType(VLDTopicNode::ShapeType, QStringLiteral("S2"));
    const auto s3 = b->createChildOfType(VLDTopicNode::ShapeType, QStringLiteral("S3"));
    s2->view()->setIgnoreShapeInLayout(true);
    canvas();
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(b.get());
    hover(centreOf(b));
    ASSERT_EQ(canvas()->currentFocussedTopicNode(), b.get());
    const auto lines = VLSTopicControlLayer::indicatorLines(canvas());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_FALSE(lines[0].ignoredInLayout);
    EXPECT_TRUE(lines[1].ignoredInLayout);
    EXPECT_FALSE(lines[2].ignoredInLayout);
    VLSTopicControlLayer *indicator = controls()->attachedShapesIndicator();
    EXPECT_EQ(indicator->opacity(), 1.0);

    // Drawn: the middle of each line has its colour.
    const QRectF rect = indicator->layerRect();
    QImage picture(rect.size().toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    VLSTopicControlLayer::drawLayer(canvas(), indicator, &painter);
    painter.end();
    int red = 0, green = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            red += c.alpha() > 60 && c.red() > 200 && c.green() < 60 ? 1 : 0;
            green += c.alpha() > 60 && c.green() > 200 && c.red() < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 0);
    EXPECT_GT(green, 0);

    // Unselected: no lines.
    map->clearSelectedTopicNodes();
    EXPECT_TRUE(VLSTopicControlLayer::indicatorLines(canvas()).isEmpty());
    EXPECT_EQ(indicator->opacity(), 0.0);
}

} // namespace
