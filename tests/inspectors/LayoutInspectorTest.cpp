// The layout tab over the records of a map: enabling, the angle control's
// quadrants, clicks and drags, the revert, the location reset and the
// arrangement of subtopics; pictures of the angle control.
#include "document/VLPersistentDocument.h"
#include "inspectors/InspectorTabFixture.h"
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLLayoutAngleControl.h"
#include "inspectors/VLLayoutInspector.h"
#include "inspectors/VLNumberField.h"
#include "inspectors/VLSubsetArrayController.h"
#include "model/VLDTopicMapView.h"
#include "styles/VLDLayoutStyle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Starts each test with two sibling topics, first and second, under the central topic, so that
// edits to a multiple selection can be checked on both.
class LayoutTab : public inspectortest::InspectorTabFixture<VLLayoutInspector>
{
protected:
    LayoutTab() : InspectorTabFixture("VLLayoutInspector", "com.vellumar.app.layout") {}

    VLDTopicNode::NodePtr first, second;

    void SetUp() override
    {
        // Has to run before the rest, which uses central to create the two topics.
        MapDocumentFixture::SetUp();
        tab.inspectorView()->resize(320, 240);
        first = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("First"));
        second = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Second"));
    }

    // The controls whose enabled state the tests check. A control missing from this list goes
    // unnoticed by both enabling tests.
    QList<QWidget *> controls() const
    {
        return {tab.layoutAngleControl(),       tab.defaultLayoutButton(),    tab.layoutModeMatrix(),
                tab.resetTopicLocationButton(), tab.arrangeSubTopicsButton(), tab.repelDistanceSlider(),
                tab.childrenOffsetSlider(),     tab.repelDistanceTextField(), tab.childrenOffsetTextField()};
    }

    // Turns an angle and a share of the radius into a pixel of the control. Widget y grows
    // downwards, so angles run clockwise: 0 is right of the centre and 90 below it. The radius
    // leaves 10 pixels at either side; with a width of 100 it is 40, so a share of 0.8 lands 32
    // pixels from the centre. A share above 1 lies outside the circle.
    QPoint pointAt(float degrees, double share) const
    {
        const VLLayoutAngleControl *control = tab.layoutAngleControl();
        const QPointF c = QRectF(control->rect()).center();
        const double radius = (control->width() - 20) / 2.0 * share;
        const double t = degrees * M_PI / 180.0;
        return (c + QPointF(radius * std::cos(t), radius * std::sin(t))).toPoint();
    }
};

} // namespace

// Resetting a location needs at least one topic besides the central one, so central alone disables
// that button, while central together with first enables it.
TEST_F(LayoutTab, OneCentralTopicDisablesOnlyResetLocationAndNothingSelectedDisablesAll)
{
    struct Row
    {
        const char *what;
        QList<VLDTopicNode::NodePtr> nodes;
        bool resetLocation;
        bool others;
    };
    for (const Row &row : {Row{"central", {central}, false, true}, Row{"topic", {first}, true, true},
                           Row{"central and topic", {central, first}, true, true}, Row{"nothing", {}, false, false}}) {
        SCOPED_TRACE(row.what);
        QList<std::shared_ptr<VLObject>> objects;
        for (const auto &node : row.nodes)
            objects << node;
        // The "nothing" row hands over the map itself, so the tab inspects an object that is no
        // topic rather than an empty list.
        tab.inspectObjects(objects.isEmpty() ? QList<std::shared_ptr<VLObject>>{map} : objects);
        for (QWidget *control : controls()) {
            EXPECT_EQ(control->isEnabled(), control == tab.resetTopicLocationButton() ? row.resetLocation : row.others)
                << control->objectName().toStdString();
        }
    }
}

TEST_F(LayoutTab, AThemeEditorDisablesEveryControl)
{
    VLPersistentDocument editor(VLPersistentDocument::ThemeEditorDocumentType);
    const auto editorRoot = VLDDocument::initWithDocument(&editor);
    const auto topic = editorRoot->maps().first()->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType);
    tab.inspectObjects({topic});
    // Shows that the topic did reach the tab. Without this check, the disabled controls could
    // simply mean that nothing was selected.
    EXPECT_EQ(tab.boundInspectedObjectsController()->content().size(), 1);
    for (QWidget *control : controls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
}

// The rows sit on the diagonals, each of which belongs to the quadrant that ends there going
// clockwise: 45 is still Right and 45.5 is Bottom, 315 is still Top and 315.5 is Right again.
TEST_F(LayoutTab, AnglesMarkOneQuadrantEach)
{
    using Q = VLLayoutAngleControl::Quadrant;
    const std::pair<float, Q> rows[] = {{0, Q::Right},      {45, Q::Right}, {45.5f, Q::Bottom}, {135, Q::Bottom},
                                        {180, Q::Left},     {225, Q::Left}, {270, Q::Top},      {315, Q::Top},
                                        {315.5f, Q::Right}, {359, Q::Right}};
    for (const auto &[angle, quadrant] : rows)
        EXPECT_EQ(VLLayoutAngleControl::quadrantForAngle(angle), quadrant) << angle;
}

TEST_F(LayoutTab, AClickInAQuadrantStoresItsDirectionOnEveryTopic)
{
    inspect({first, second});
    VLLayoutAngleControl *control = tab.layoutAngleControl();
    // A click stores the direction of its quadrant, not the angle of the pointer: 200 falls in the
    // left quadrant and is stored as 180. Every row stores a different angle from the row before,
    // so a click that wrote nothing would be noticed.
    const std::pair<float, float> rows[] = {{270, 270}, {180, 180}, {90, 90}, {0, 0}, {200, 180}};
    for (const auto &[towards, stored] : rows) {
        QTest::mouseClick(control, Qt::LeftButton, {}, pointAt(towards, 0.8));
        vltest::processEvents();
        EXPECT_FLOAT_EQ(float(first->view()->calculatedLayoutAngle()), stored) << towards;
        EXPECT_FLOAT_EQ(float(second->view()->calculatedLayoutAngle()), stored) << towards;
        EXPECT_FLOAT_EQ(control->layoutAngle(), stored);
    }
}

TEST_F(LayoutTab, AClickOnNoQuadrantWritesNothing)
{
    first->view()->setLayoutAngle(90);
    inspect({first});
    // Drops the step recorded by setLayoutAngle above, so canUndo afterwards tells only whether
    // the clicks wrote something.
    undo.removeAllActions();
    VLLayoutAngleControl *control = tab.layoutAngleControl();
    // The exact centre belongs to no direction, and the corner at (2, 2) lies outside the circle.
    for (const QPoint &at : {QRectF(control->rect()).center().toPoint(), QPoint(2, 2)}) {
        QTest::mouseClick(control, Qt::LeftButton, {}, at);
        vltest::processEvents();
    }
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FLOAT_EQ(control->layoutAngle(), 90);
}

// Shift rounds to the nearest multiple of 15: 50 / 15 is about 3.3, so 3 steps give 45, and 97 /
// 15 is about 6.5 but below it, so 6 steps give 90. The last row releases at 1.6 times the radius,
// showing that a drag may end outside the circle.
TEST_F(LayoutTab, ADragStoresTheReleasePointsAngleOnceShiftSnappingTo15Degrees)
{
    struct Row
    {
        float releaseAt;
        Qt::KeyboardModifiers modifiers;
        float stored;
        double share;
    };
    VLLayoutAngleControl *control = tab.layoutAngleControl();
    for (const Row &row : {Row{40, {}, 40, 0.8}, Row{50, Qt::ShiftModifier, 45, 0.8},
                           Row{97, Qt::ShiftModifier, 90, 0.8}, Row{123, {}, 123, 1.6}}) {
        SCOPED_TRACE(row.releaseAt);
        inspect({first, second});
        undo.removeAllActions();
        // The press at 300 and the first move to 10 are far from every release angle, so a result
        // taken from either of them would fail.
        QTest::mousePress(control, Qt::LeftButton, {}, pointAt(300, 0.8));
        QTest::mouseMove(control, pointAt(10, 0.8));
        QTest::mouseMove(control, pointAt(row.releaseAt, row.share));
        // Nothing reaches the topics while the drag goes on.
        EXPECT_NE(float(first->view()->calculatedLayoutAngle()), control->layoutAngle());
        // The modifiers come with the release alone, so snapping is decided at that moment and not
        // during the moves.
        QTest::mouseRelease(control, Qt::LeftButton, row.modifiers, pointAt(row.releaseAt, row.share));
        vltest::processEvents();
        // The tolerance is needed because pointAt rounds to whole pixels, which shifts the angle
        // slightly.
        EXPECT_NEAR(first->view()->calculatedLayoutAngle(), row.stored, 0.6);
        EXPECT_NEAR(second->view()->calculatedLayoutAngle(), row.stored, 0.6);
        // One undo has to leave nothing more to undo: the drag is a single step covering both
        // topics, not one per topic or mouse move.
        undo.undo();
        EXPECT_FALSE(undo.canUndo());
        // Puts both topics at 0, an angle no row drags to, so the check during the next drag has a
        // stored value that differs from the control's.
        first->view()->setLayoutAngle(0);
        second->view()->setLayoutAngle(0);
    }
}

// With several topics selected, the control shows the angle of the last one in the selection, here
// 180 from second rather than 90 from first.
TEST_F(LayoutTab, TheControlShowsTheLastTopicsAngleAndFollowsChanges)
{
    first->view()->setLayoutAngle(90);
    second->view()->setLayoutAngle(180);
    inspect({first, second});
    EXPECT_FLOAT_EQ(tab.layoutAngleControl()->layoutAngle(), 180);
    // Changed elsewhere, and undone.
    second->view()->setLayoutAngle(270);
    vltest::processEvents();
    EXPECT_FLOAT_EQ(tab.layoutAngleControl()->layoutAngle(), 270);
    // Takes back only the change to 270, so the control has to return to 180.
    undo.undo();
    vltest::processEvents();
    EXPECT_FLOAT_EQ(tab.layoutAngleControl()->layoutAngle(), 180);
    // No topic at all: the control keeps its angle.
    tab.inspectObjects({map});
    vltest::processEvents();
    EXPECT_FLOAT_EQ(tab.layoutAngleControl()->layoutAngle(), 180);
}

TEST_F(LayoutTab, TheModeMatrixSlidersAndFieldsEditEveryTopic)
{
    inspect({first, second});
    tab.layoutModeMatrix()->cellWithTag(1)->click();
    tab.repelDistanceSlider()->setValue(33);
    VLNumberField *offset = tab.childrenOffsetTextField();
    offset->setFocus();
    // Selects the old text so that the typed digits replace it instead of being added to it.
    offset->selectAll();
    QTest::keyClicks(offset, QStringLiteral("250"));
    // Return commits the typed text. 250 is above the field's limit and arrives in both topics as
    // 200.
    QTest::keyClick(offset, Qt::Key_Return);
    vltest::processEvents();
    for (const auto &node : {first, second}) {
        EXPECT_EQ(node->view()->layoutMode(), 1);
        EXPECT_EQ(node->view()->repelDistance(), 33);
        // Clamped by the field's formatter.
        EXPECT_EQ(node->view()->childrenOffset(), 200);
    }
    EXPECT_EQ(tab.layoutModeMatrix()->selectedTag(), 1);
}

// Revert removes the topic's own values instead of writing defaults over them.
TEST_F(LayoutTab, RevertClearsTheFourLayoutValues)
{
    const std::shared_ptr<VLDTopicMapView> record = first->view();
    record->setLayoutAngle(90);
    record->setLayoutMode(1);
    record->setRepelDistance(40);
    record->setChildrenOffset(70);
    inspect({first});
    tab.defaultLayoutButton()->click();
    vltest::processEvents();
    // Reads the topic's own style directly, because the controls go on showing values even when
    // the topic holds none.
    const auto own = record->childrenLayoutStyle();
    EXPECT_FALSE(own->layoutAngle().isValid());
    EXPECT_TRUE(own->layoutMode().isEmpty());
    EXPECT_FALSE(own->repelDistance().isValid());
    EXPECT_FALSE(own->childrenOffset().isValid());
    // With the topic's own 40 and mode 1 gone, the controls fall back to 10 and mode 0.
    EXPECT_EQ(tab.repelDistanceTextField()->text(), "10");
    EXPECT_EQ(tab.layoutModeMatrix()->selectedTag(), 0);
}

TEST_F(LayoutTab, ResetLocationClearsOffsetsAndAsksForALayoutPerTopic)
{
    for (const auto &node : {first, second}) {
        node->view()->setHasBeenMoved(true);
        node->view()->setXOffset(12.0);
        node->view()->setYOffset(-7.0);
    }
    // Collects the object of each layout request, so the test can tell that both topics asked and
    // not just one.
    QList<QObject *> invalidated;
    tokens << VLNotificationCenter::defaultCenter().addObserverForName(
        InvalidateLayoutNotification, nullptr,
        [&](const VLNotification &notification) { invalidated << notification.object(); });
    inspect({first, second});
    tab.resetTopicLocationButton()->click();
    // The event loop does not run between the click and these checks, so the button has to write
    // its changes at once.
    for (const auto &node : {first, second}) {
        // The flag has to be removed altogether; a stored false would still be a valid value and
        // fail here.
        EXPECT_FALSE(node->view()->hasBeenMoved().isValid());
        EXPECT_EQ(node->view()->xOffset().toDouble(), 0.0);
        EXPECT_EQ(node->view()->yOffset().toDouble(), 0.0);
    }
    EXPECT_TRUE(invalidated.contains(first.get()));
    EXPECT_TRUE(invalidated.contains(second.get()));
}

// Only first is selected, yet child and grandchild both have to change, so the command must reach
// deeper than the direct children.
TEST_F(LayoutTab, ArrangeSubtopicsReturnsMovedDescendantsToTheirAutomaticPlace)
{
    const auto child = first->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Child"));
    const auto grandchild = child->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Grandchild"));
    for (const auto &node : {child, grandchild}) {
        node->view()->setHasBeenMoved(true);
        node->view()->setXOffset(30.0);
    }
    inspect({first});
    tab.arrangeSubTopicsButton()->click();
    for (const auto &node : {child, grandchild}) {
        // Unlike the check in the location reset test, toBool accepts a stored false as well as a
        // missing value.
        EXPECT_FALSE(node->view()->hasBeenMoved().toBool());
        EXPECT_EQ(node->view()->xOffset().toDouble(), 0.0);
    }
}

// --- Pictures ----------------------------------------------------------------------------------

TEST(LayoutAngleControlPictures, AtZeroAt135AndDisabled)
{
    QWidget holder;
    // Declared after its parent, so it is destroyed first and leaves the parent's list of
    // children. In the other order the parent would try to delete an object on the stack.
    VLLayoutAngleControl control(&holder);
    control.setFixedSize(100, 100);
    QImage sheet(300, 100, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    // Draws the control in its current state into one 100 pixel wide slot of the sheet, so the
    // order of the calls below fixes what each slot shows.
    const auto paintAt = [&](int slot) {
        QImage picture(100, 100, QImage::Format_RGB32);
        picture.fill(Qt::white);
        control.render(&picture);
        QPainter painter(&sheet);
        painter.drawImage(slot * 100, 0, picture);
    };
    paintAt(0);
    control.setAngle(135.0f);
    paintAt(1);
    // The angle stays at 135, so the third slot differs from the second only by the disabled
    // state.
    control.setEnabled(false);
    paintAt(2);
    EXPECT_EQ(vltest::differenceFromReference(sheet, QStringLiteral("inspectors/layout-angle-control.png"), 16, 400),
              "");
}
