// Rubber-band selection on a real canvas view (offscreen), driven with Qt
// mouse and key events: the rectangle and its overlay, the modifiers (also
// changed during the drag), the boundaries the gesture starts in, and the
// overlay's drawing.
#include "InteractionTestSupport.h"

#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "canvas/interaction/VLSRubberBandSelection.h"
#include "model/VLDTopicMapView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

struct RubberBand : canvastest::InteractionFixture
{
    QPoint at(QPointF mapPoint) { return canvas()->mapFromScene(mapPoint); }
    QRectF boundsOf(const NodePtr &node) { return visualOf(node)->latestLayoutData()->boundsInCanvasCoordinates; }
    QList<VLDTopicNode *> selection() { return map->selectedTopicNodes(); }
    QWidget *viewport() { return canvas()->viewport(); }

    // From left of every topic at A's height down to B's middle: the band
    // touches A and B (A's children stand further right).
    QPointF bandStart() { return QPointF(20, boundsOf(a).center().y()); }
    QPointF bandEnd() { return QPointF(boundsOf(b).center().x(), boundsOf(b).center().y()); }

    void press(QPointF from, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, at(from));
    }
    // A drag event as the platform sends it: the button and the modifiers held.
    void dragTo(QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint point = at(to);
        QMouseEvent drag(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         modifiers);
        QApplication::sendEvent(viewport(), &drag);
    }
    static QSet<VLDTopicNode *> asSet(const QList<VLDTopicNode *> &nodes) { return {nodes.cbegin(), nodes.cend()}; }
    void release(QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseRelease(viewport(), Qt::LeftButton, modifiers, at(to));
    }
};

// A drag over the empty canvas selects what the band touches while the
// overlay shows the band; afterwards nothing of the gesture is left.
TEST_F(RubberBand, DragOverEmptyCanvasSelectsTheTouchedTopics)
{
    canvas();
    selectAlone(a1);
    visualOf(a1)->setSelectedContent(VLVTopicNodeVisual::TextContent);
    press(bandStart());
    EXPECT_TRUE(canvas()->rubberBandIsActive());
    EXPECT_EQ(visualOf(a1)->selectedContent(), VLVTopicNodeVisual::NoContent);
    ASSERT_TRUE(canvas()->rubberBandView());
    EXPECT_TRUE(canvas()->overlays().contains(canvas()->rubberBandView()));

    dragTo(QPointF(bandEnd().x(), bandStart().y() + 4));
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{a.get()});
    dragTo(bandEnd());
    EXPECT_EQ(asSet(selection()), asSet({a.get(), b.get()}));
    const double s = canvas()->mapVisualController()->scaleFactor();
    const QRectF band = canvas()->rubberBandRect();
    EXPECT_NEAR(band.left() / s, bandStart().x(), 1.5);
    EXPECT_NEAR(band.bottom() / s, bandEnd().y(), 1.5);
    EXPECT_NEAR(canvas()->rubberBandView()->frame().width(), band.width() / s, 1e-6);

    release(bandEnd());
    EXPECT_EQ(asSet(selection()), asSet({a.get(), b.get()}));
    EXPECT_FALSE(canvas()->rubberBandIsActive());
    EXPECT_TRUE(canvas()->rubberBandRect().isNull());
    EXPECT_FALSE(canvas()->rubberBandView());
    EXPECT_TRUE(canvas()->overlays().isEmpty());
    EXPECT_FALSE(canvas()->mouseDispatch()->isTracking());
}

// The modifiers of the press and of every drag, and those changed by a key
// during the drag, decide how the band combines with the earlier selection
// (A1 and A selected; the band touches A and B).
TEST_F(RubberBand, ModifiersCombineWithTheEarlierSelection)
{
    struct Case
    {
        const char *what;
        Qt::KeyboardModifiers pressed;
        Qt::Key keyDuringDrag; // pressed after the drag, held to the release
        QList<NodePtr RubberBand::*> expected;
    };
    const Case cases[] = {
        {"none: the band alone", Qt::NoModifier, Qt::Key_unknown, {&RubberBand::a, &RubberBand::b}},
        {"Alt alone changes nothing", Qt::AltModifier, Qt::Key_unknown, {&RubberBand::a, &RubberBand::b}},
        {"Shift extends", Qt::ShiftModifier, Qt::Key_unknown, {&RubberBand::a1, &RubberBand::a, &RubberBand::b}},
        {"Ctrl extends", Qt::ControlModifier, Qt::Key_unknown, {&RubberBand::a1, &RubberBand::a, &RubberBand::b}},
        {"Shift with Alt inverts",
         Qt::ShiftModifier | Qt::AltModifier,
         Qt::Key_unknown,
         {&RubberBand::a1, &RubberBand::b}},
        {"Shift pressed during the drag extends",
         Qt::NoModifier,
         Qt::Key_Shift,
         {&RubberBand::a1, &RubberBand::a, &RubberBand::b}},
        {"Alt pressed during a Ctrl drag inverts", Qt::ControlModifier, Qt::Key_Alt, {&RubberBand::a1, &RubberBand::b}},
    };
    canvas();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        map->replaceTopicNodeSelectionWithTopicNodes({a1.get(), a.get()});
        press(bandStart(), c.pressed);
        dragTo(bandEnd(), c.pressed);
        Qt::KeyboardModifiers held = c.pressed;
        if (c.keyDuringDrag != Qt::Key_unknown) {
            QTest::keyPress(canvas(), c.keyDuringDrag, held);
            held |= c.keyDuringDrag == Qt::Key_Shift ? Qt::ShiftModifier : Qt::AltModifier;
        }
        QList<VLDTopicNode *> expected;
        for (const auto member : c.expected)
            expected.append((this->*member).get());
        // A key alone changes the selection at once.
        EXPECT_EQ(asSet(selection()), asSet(expected));
        release(bandEnd(), held);
        EXPECT_EQ(asSet(selection()), asSet(expected));
        if (c.keyDuringDrag != Qt::Key_unknown)
            QTest::keyRelease(canvas(), c.keyDuringDrag, Qt::NoModifier);
    }
}

// Releasing a modifier during the drag takes its effect back at once.
TEST_F(RubberBand, ReleasingShiftDuringTheDragDropsTheEarlierSelection)
{
    canvas();
    selectAlone(a1);
    press(bandStart(), Qt::ShiftModifier);
    dragTo(bandEnd(), Qt::ShiftModifier);
    EXPECT_TRUE(selection().contains(a1.get()));
    QTest::keyRelease(canvas(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(asSet(selection()), asSet({a.get(), b.get()}));
    release(bandEnd());
    EXPECT_EQ(asSet(selection()), asSet({a.get(), b.get()}));
}

// The combination rules themselves, as a table.
TEST(RubberBandSelectionRules, ExtendInvertAndReplace)
{
    VLDTopicNode *x = reinterpret_cast<VLDTopicNode *>(0x10);
    VLDTopicNode *y = reinterpret_cast<VLDTopicNode *>(0x20);
    VLDTopicNode *z = reinterpret_cast<VLDTopicNode *>(0x30);
    // Non-owning holders: the rules compare pointers only.
    const auto hold = [](VLDTopicNode *node) {
        return std::shared_ptr<VLDTopicNode>(std::shared_ptr<VLDTopicNode>(), node);
    };
    const QList<std::shared_ptr<VLDTopicNode>> before{hold(x), hold(y)};
    struct Case
    {
        Qt::KeyboardModifiers modifiers;
        QList<VLDTopicNode *> expected;
    };
    const Case cases[] = {
        {Qt::NoModifier, {y, z}},
        {Qt::AltModifier, {y, z}},
        {Qt::ShiftModifier, {x, y, z}},
        {Qt::ControlModifier, {x, y, z}},
        {Qt::ShiftModifier | Qt::AltModifier, {x, z}},
        {Qt::ControlModifier | Qt::AltModifier, {x, z}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLSCanvasView::rubberBandSelection({y, z}, before, c.modifiers), c.expected) << int(c.modifiers);
}

// Dragging below the visible area scrolls the canvas every 0.1 s while
// the band keeps growing.
TEST_F(RubberBand, AutoscrollsWhileThePointerIsOutside)
{
    for (int i = 0; i < 30; ++i)
        central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("T%1").arg(i));
    canvas();
    QScrollBar *vertical = canvas()->verticalScrollBar();
    ASSERT_GT(vertical->maximum(), vertical->value());
    press(bandStart());
    const int before = vertical->value();
    {
        const QPoint below(200, viewport()->height() + 40);
        QMouseEvent drag(QEvent::MouseMove, below, viewport()->mapToGlobal(below), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport(), &drag);
    }
    const double heightBefore = canvas()->rubberBandRect().height();
    QTest::qWait(450);
    EXPECT_GT(vertical->value(), before);
    EXPECT_GT(canvas()->rubberBandRect().height(), heightBefore);
    release(QPointF(200, 0));
    EXPECT_FALSE(canvas()->mouseDispatch()->periodicEventsRunning());
}

// The overlay's picture: the shadow colour at alpha 0.2 inside, a
// half-black one-pixel line on whole pixels around it.
TEST_F(RubberBand, OverlayDrawsATranslucentBandWithAnOutline)
{
    canvas();
    VLSRubberBandSelectionOverlayView overlay(canvas());
    overlay.setFrame(QRectF(0, 0, 40, 30));
    QImage picture(44, 34, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        QStyleOptionGraphicsItem option;
        overlay.paint(&painter, &option, nullptr);
    }
    EXPECT_TRUE(
        vltest::differenceFromReference(picture, QStringLiteral("canvas/rubber-band-overlay.png"), 8, 1000).empty());
    // Outline at x = 1 (the bounds inset by one), fill inside it.
    const QColor shadow = canvas()->palette().color(QPalette::Shadow);
    const QColor fill = picture.pixelColor(20, 15);
    EXPECT_NEAR(fill.red(), 255 * 0.8 + shadow.red() * 0.2, 2);
    EXPECT_LT(picture.pixelColor(1, 15).red(), fill.red() - 40);
    EXPECT_EQ(picture.pixelColor(0, 15), QColor(Qt::white));
}

} // namespace
