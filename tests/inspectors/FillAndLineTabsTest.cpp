// The fill and line tabs over the records of a map (no window: the wells show
// the records' own values), the gradient editor's stops, and the pictures of
// the editor and the line pop-ups.
#include "foundation/VLKVONotification.h"
#include "inspectors/InspectorTabFixture.h"
#include "inspectors/VLFillInspector.h"
#include "inspectors/VLGradientView.h"
#include "inspectors/VLLineInspector.h"
#include "inspectors/VLLinePopups.h"
#include "inspectors/VLSelectionMarker.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLThemedColorView.h"
#include "inspectors/VLThemedColorwell.h"
#include "model/VLDTopicMapView.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLException.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLineStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMimeData>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Makes a themed colour from plain RGB parts. The factory's result is dereferenced and copied at
// once, so the helper counts on it holding a colour and must not be given a QColor that the
// factory might turn down.
VLThemedColor fixed(int r, int g, int b)
{
    return *VLThemedColor::themedColorForColor(QColor(r, g, b));
}

// The colour actions take a QVariant and look at the type inside it, so the value must go in as
// VLThemedColor itself; a QString naming a colour is refused in a test below.
QVariant colorArgument(const VLThemedColor &color)
{
    return QVariant::fromValue(color);
}

// Each call makes a new holder. That matters in the gradient editor, which tells stops apart by
// object and not by position and colour.
std::shared_ptr<VLProportionAndColorHolder> stopAt(float position, const VLThemedColor &color)
{
    return std::make_shared<VLProportionAndColorHolder>(position, color);
}

// Keeps the order of the list and does not sort, so a test can see whether a stop was appended,
// moved or mirrored in place.
QList<float> positionsOf(const VLColorStopList &stops)
{
    QList<float> positions;
    for (const auto &stop : stops)
        positions << stop->proportion();
    return positions;
}

// Two sibling topics under the central one serve as the selection. Tests set values on their views
// directly, inspect them, and then act through the tab.
class FillTab : public inspectortest::InspectorTabFixture<VLFillInspector>
{
protected:
    FillTab() : InspectorTabFixture("VLFillInspector", "com.vellumar.app.fill") {}
    VLDTopicNode::NodePtr a, b;

    void SetUp() override
    {
        InspectorTabFixture::SetUp();
        // The result is dropped because the call is made for its effect: the tab's controls have
        // to exist before a test asks for a well, pop-up or checkbox.
        tab.inspectorView();
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        // Making the topics may leave actions on the undo stack. Clearing it means that an undo in
        // a test takes back the test's own work.
        undo.removeAllActions();
    }
};

TEST_F(FillTab, NothingInspectedShowsTheSolidPageBlackWellsAndDisabledCheckboxes)
{
    inspect({});
    EXPECT_EQ(tab.fillModeTabView()->currentIndex(), 0);
    EXPECT_EQ(tab.fillModePopup()->currentData().toInt(), 0);
    // With no object to read a colour from, the three wells fall back to black instead of keeping
    // an earlier colour.
    for (VLThemedColorwell *well : {tab.solidFillColorWell(), tab.startGradientColorWell(), tab.endGradientColorWell()})
        EXPECT_EQ(well->color(), QColor(Qt::black));
    EXPECT_FALSE(tab.glossyCheckbox()->isEnabled());
    EXPECT_FALSE(tab.childrenInheritCheckbox()->isEnabled());
}

// The last topic decides the page and the wells; the colour actions reach
// every selected topic as one undo step.
TEST_F(FillTab, TheWellsShowTheLastTopicAndAColourReachesEverySelectedTopicInOneUndoStep)
{
    // Only b gets the gradient mode and these two colours, so the page and wells checked below can
    // have taken them from b alone, the last of the two inspected topics.
    b->view()->setFillMode(1);
    b->view()->setStartGradientFillColor(fixed(200, 10, 10));
    b->view()->setEndGradientFillColor(fixed(10, 10, 200));
    undo.removeAllActions();
    inspect({a, b});
    EXPECT_EQ(tab.fillModeTabView()->currentIndex(), 1);
    EXPECT_TRUE(tab.startGradientColorWell()->themedColor() == fixed(200, 10, 10));
    EXPECT_TRUE(tab.endGradientColorWell()->themedColor() == fixed(10, 10, 200));
    EXPECT_TRUE(tab.glossyCheckbox()->isEnabled());

    const VLThemedColor chosen = VLThemedColor::themedColorWithVariation(2, 4);
    // The earlier colour of a is read and not assumed, because the test never set it; after the
    // undo the topic must give the same answer again.
    const auto beforeA = a->view()->endGradientFillColor();
    tab.updateEndGradientColor(colorArgument(chosen));
    EXPECT_TRUE(a->view()->endGradientFillColor() == chosen);
    EXPECT_TRUE(b->view()->endGradientFillColor() == chosen);
    // The event loop runs once between the write and the undo. The single undo() must then give
    // both topics back their own, different colours.
    vltest::processEvents();
    undo.undo();
    EXPECT_TRUE(a->view()->endGradientFillColor() == beforeA);
    EXPECT_TRUE(b->view()->endGradientFillColor() == fixed(10, 10, 200));

    // The mode goes to both topics and the tab turns to the page with the same number, without
    // being inspected again.
    tab.changeFillMode(2);
    EXPECT_EQ(a->view()->fillMode(), 2);
    EXPECT_EQ(b->view()->fillMode(), 2);
    EXPECT_EQ(tab.fillModeTabView()->currentIndex(), 2);
}

TEST_F(FillTab, AColourActionFromAnythingButAThemedColourOrAGridRaisesItsOwnException)
{
    inspect({a});
    // Pairs each action with the exception name it must raise. The actions share one signature, so
    // a member pointer can call them in a loop.
    const struct
    {
        void (VLFillInspector::*action)(const QVariant &);
        const char *name;
    } cases[] = {{&VLFillInspector::updateSolidFillColor, "Invalid new color in fill color setting"},
                 {&VLFillInspector::updateStartGradientColor, "Invalid new color in start gradient color setting"},
                 {&VLFillInspector::updateEndGradientColor, "Invalid new color in end gradient color setting"}};
    for (const auto &c : cases) {
        try {
            (tab.*c.action)(QVariant(QStringLiteral("red")));
            // Reached when the action raised nothing. The failure is recorded under the expected
            // name and the loop goes on to the next action.
            ADD_FAILURE() << c.name;
        } catch (const VLException &exception) {
            EXPECT_EQ(exception.name(), QString::fromLatin1(c.name));
            // The reason names the type that was found in the variant, here QString, and not the
            // text it held.
            EXPECT_TRUE(exception.reason().contains(QLatin1String("QString")));
        }
    }
    // A refused value must leave no trace. The topic may have no fill record at all, which is why
    // the pointer is tested before its colour is read.
    EXPECT_FALSE(a->view()->fillStyle() && a->view()->fillStyle()->solidFillColor());
}

TEST_F(FillTab, SwapsAndTurnsOfTheGradients)
{
    a->view()->setStartGradientFillColor(fixed(200, 0, 0));
    a->view()->setEndGradientFillColor(fixed(0, 0, 200));
    const VLThemedColor c0 = fixed(1, 2, 3), c1 = fixed(4, 5, 6), c2 = fixed(7, 8, 9);
    // The middle stop is off centre on purpose of the check: mirrored, 0.3 becomes 0.7, while a
    // stop at 0.5 would look the same before and after the swap.
    a->view()->setAdvancedGradientColors({stopAt(0, c0), stopAt(0.3f, c1), stopAt(1, c2)});
    inspect({a});
    tab.swapBasicGradientColors();
    EXPECT_TRUE(a->view()->startGradientFillColor() == fixed(0, 0, 200));
    // The wells are read straight after the swap with no event pass between, so the action itself
    // has to refresh them.
    EXPECT_TRUE(tab.startGradientColorWell()->themedColor() == fixed(0, 0, 200));
    EXPECT_TRUE(tab.endGradientColorWell()->themedColor() == fixed(200, 0, 0));

    tab.makeBasicGradientHorizontal();
    // Horizontal is stored as an angle of 270 and vertical as 0.
    EXPECT_EQ(a->view()->basicGradientAngle(), 270);
    tab.makeBasicGradientVertical();
    EXPECT_EQ(a->view()->basicGradientAngle(), 0);

    tab.swapAdvancedGradientColors();
    const VLColorStopList swapped = a->view()->advancedGradientColors();
    ASSERT_EQ(swapped.size(), 3);
    // Swapping replaces each position p by 1 - p and leaves the list order alone: 0, 0.3, 1
    // becomes 1, 0.7, 0. The list therefore runs from high to low, and c1 is still at index 1.
    EXPECT_EQ(positionsOf(swapped), (QList<float>{1.0f, 0.7f, 0.0f}));
    EXPECT_TRUE(swapped.at(1)->color() == c1);
}

TEST_F(FillTab, RevertClearsTheFillKeepsTextureScaleAndOpacityAndReactivatesTheWellOfTheMode)
{
    const auto view = a->view();
    view->setFillMode(1);
    view->setSolidFillColor(fixed(9, 9, 9));
    view->setStartGradientFillColor(fixed(200, 0, 0));
    view->setDrawsGlassyEffect(true);
    view->setChildrenInheritFillValues(true);
    // Scale and opacity are the two texture values that a revert has to leave as they were, so
    // both get numbers that can be recognised afterwards.
    view->setTextureImageScale(0.5);
    view->setTextureImageOpacity(0.25);
    inspect({a});
    tab.startGradientColorWell()->activate(true);
    ASSERT_TRUE(tab.startGradientColorWell()->isActive());

    tab.revertToDefaultFill();
    // The record is read directly because the view hides the difference: view->fillMode() still
    // answers with a number below, while the record's own fillMode() is empty.
    const auto fill = view->fillStyle();
    EXPECT_TRUE(fill->fillMode().isEmpty());
    EXPECT_FALSE(fill->solidFillColor());
    EXPECT_FALSE(fill->startGradientFillColor());
    EXPECT_TRUE(fill->drawsGlassyEffect().isNull());
    EXPECT_TRUE(fill->childrenInheritValues().isNull());
    EXPECT_EQ(fill->textureImageScale().toDouble(), 0.5);
    EXPECT_EQ(fill->textureImageOpacity().toDouble(), 0.25);
    // The theme's mode here is the solid one: no gradient well stays active.
    const int mode = view->fillMode();
    EXPECT_EQ(tab.fillModeTabView()->currentIndex(), mode);
    // The start well was active before the revert. It may be active afterwards only if the mode
    // that now applies is 1, the two-colour gradient whose page holds it.
    EXPECT_EQ(tab.startGradientColorWell()->isActive(), mode == 1);
    // Active wells are kept in one list for the whole program, so they are cleared here; otherwise
    // this part would leak into the next one and into later tests.
    VLColorWell::deactivateAllColorWells();

    // In the multi-stop mode no well is made active again.
    view->setFillMode(2);
    // The mode was set on the view behind the tab's back, so the topic is inspected again before
    // the second revert.
    inspect({a});
    tab.solidFillColorWell()->activate(true);
    tab.revertToDefaultFill();
    if (view->fillMode() == 2)
        EXPECT_TRUE(VLColorWell::activeColorWells().isEmpty());
    VLColorWell::deactivateAllColorWells();
}

// Children that drew the fill their parent passed on repaint after a
// revert; the others hear nothing.
TEST_F(FillTab, RevertRepaintsTheSameTypeChildrenOnlyWhenTheFillIsPassedOn)
{
    // Each round builds its own parent and child, so nothing from the round without inheritance
    // can notify in the round with it.
    for (const bool passesOn : {false, true}) {
        const auto parent = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("P"));
        const auto child = parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C"));
        parent->view()->setSolidFillColor(fixed(30, 60, 90));
        parent->view()->setChildrenInheritFillValues(passesOn);
        // The shared pointer keeps the child's record alive until the observation is removed from
        // it at the end of the round.
        const auto childFill = child->view()->fillStyle();
        ASSERT_TRUE(childFill);
        int notices = 0;
        QObject listener;
        // The child's own values never change here. A notice for drawsFill on its record is how it
        // is told to repaint when the fill it shows comes from the parent.
        childFill->addObserver(&listener, QStringLiteral("drawsFill"),
                               VLKVOBlock([&notices](const QString &, VLObject *, const VLKeyValueChange &change) {
                                   // A prior notice is the half sent before a change; it is
                                   // counted as zero so that one change cannot count twice.
                                   notices += change.isPrior ? 0 : 1;
                               }),
                               0);
        inspect({parent});
        tab.revertToDefaultFill();
        // The test asks whether any notice came, not how many, so the revert is free to send more
        // than one.
        EXPECT_EQ(notices > 0, passesOn) << passesOn;
        // The revert clears the pass-on flag too. The children to repaint therefore have to be
        // found from the value the flag had before it was cleared.
        EXPECT_FALSE(parent->view()->childrenInheritFillValues());
        // The block refers to the local counter, and the listener dies with this round, so the
        // observation must be gone before either of them is.
        VLKVONotification::removeObservations(childFill.get(), &listener, QStringLiteral("drawsFill"), nullptr);
    }
}

// With no topic selected the window inspects the map: the tab edits its
// background, and the checkboxes that only topics have are off.
TEST_F(FillTab, OnlyTheMapInspectedEditsTheBackgroundRecord)
{
    // The map itself is handed to the tab in place of topics. The event pass lets the bound
    // controls take over its values before they are read.
    tab.inspectObjects({map});
    vltest::processEvents();
    EXPECT_FALSE(tab.glossyCheckbox()->isEnabled());
    EXPECT_FALSE(tab.childrenInheritCheckbox()->isEnabled());
    EXPECT_EQ(tab.fillModeTabView()->currentIndex(), map->fillMode());
    // The bound controls read and write the background too.
    auto *drawsFill = tab.inspectorView()->findChild<QCheckBox *>(QStringLiteral("drawsFillCheckbox"));
    ASSERT_TRUE(drawsFill);
    EXPECT_EQ(drawsFill->isChecked(), map->drawsFill());
    // The box agreed with the map just above, so after the click the two are compared with each
    // other; this works whichever state the map started in.
    QTest::mouseClick(drawsFill, Qt::LeftButton);
    vltest::processEvents();
    EXPECT_EQ(map->drawsFill(), drawsFill->isChecked());

    const VLThemedColor chosen = fixed(250, 240, 200);
    tab.updateSolidFillColor(colorArgument(chosen));
    // The map returns its colour as a QVariant, unlike the topic views, so the themed colour has
    // to be taken out of it first.
    EXPECT_TRUE(map->solidFillColor().value<VLThemedColor>() == chosen);
    // The colour write must have left the map with a background record. The checks after the
    // revert read through this pointer, hence the assertion.
    ASSERT_TRUE(map->backgroundStyle());
    tab.changeFillMode(1);
    EXPECT_EQ(map->fillMode(), 1);
    EXPECT_EQ(tab.fillModeTabView()->currentIndex(), 1);

    tab.revertToDefaultFill();
    // The revert empties the values inside the background record but does not take the record
    // itself away.
    EXPECT_FALSE(map->backgroundStyle()->solidFillColor());
    EXPECT_TRUE(map->backgroundStyle()->fillMode().isEmpty());
}

// --- The gradient editor ---------------------------------------------------------------------------------

class GradientEditor : public FillTab
{
protected:
    VLGradientView *editor() { return tab.gradientView(); }
    const VLThemedColor red = fixed(255, 0, 0), blue = fixed(0, 0, 255), green = fixed(0, 160, 0);

    void SetUp() override
    {
        FillTab::SetUp();
        // New holders are made on each pass, so the two topics have equal gradients but do not
        // share stop objects.
        for (const auto &node : {a, b})
            node->view()->setAdvancedGradientColors({stopAt(0, red), stopAt(1, blue)});
        inspect({a, b});
        // A width of 221 leaves a bar of 200 points, which gives the tests round numbers: 50
        // points along the bar are 0.25 of the gradient.
        editor()->setFixedSize(221, VLGradientView::kHeight);
        ASSERT_EQ(editor()->proportionsAndColors().size(), 2);
    }
};

TEST_F(GradientEditor, PositionsAndMarkerFramesFollowTheBar)
{
    // The bar is 21 points narrower than the view, 221 - 21 = 200. The tests below convert between
    // points and positions with this width.
    const double w = editor()->barWidth();
    ASSERT_EQ(w, 200);
    const struct
    {
        // A position is (x - 10) / 200, held within 0 and 1. So 60 gives 50 / 200 = 0.25, while 0
        // and 400 lie beyond the ends and give 0 and 1.
        double x, position;
    } cases[] = {{10, 0}, {10 + w, 1}, {0, 0}, {400, 1}, {60, 0.25}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(editor()->positionForX(c.x), c.position) << c.x;
    // c = round(W p + 10) + 0.5; the frame is 20 × 28 from c - 10.
    EXPECT_EQ(editor()->markerFrameForPosition(0.5), QRectF(100.5, VLGradientView::kHeight - 36.5, 20, 28));
    EXPECT_EQ(editor()->barRect(), QRectF(10.5, VLGradientView::kHeight - 47.5, 200, 21));
}

TEST_F(GradientEditor, AClickAddsAStopOfTheGradientsColourAtTheEndOfTheList)
{
    // The click at x 110 is (110 - 10) / 200 = 0.5. Although that lies between the two stops, the
    // new one is appended, so last() finds it and the list is not sorted by position.
    QTest::mouseClick(editor(), Qt::LeftButton, {}, QPoint(110, 15));
    const VLColorStopList stops = editor()->proportionsAndColors();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_FLOAT_EQ(stops.last()->proportion(), 0.5f);
    const QColor middle = stops.last()->color()->colorWithColorSet(nullptr);
    // Halfway between red 255 and blue 255 each part is about 127.5. The margin of 2 leaves room
    // for rounding in the blend.
    EXPECT_NEAR(middle.red(), 128, 2);
    EXPECT_NEAR(middle.blue(), 128, 2);
    // Written to every edited record.
    EXPECT_EQ(a->view()->advancedGradientColors().size(), 3);
    EXPECT_EQ(b->view()->advancedGradientColors().size(), 3);
    EXPECT_EQ(editor()->colorWells().size(), 3);
}

TEST_F(GradientEditor, AMarkerMovesAlongTheBarAndTearsOffOnlyWithThreeStops)
{
    VLGradientColorWell *first = editor()->colorWells().first();
    // Moving starts from the place the marker has at this call; the offsets given to
    // tryToMoveColor() are measured from there and not from the previous move.
    editor()->startMoving(first);
    // 50 points to the right, 10 down: two stops never tear off.
    EXPECT_TRUE(editor()->tryToMoveColor(first, QPointF(-50, 10)));
    EXPECT_FLOAT_EQ(editor()->proportionsAndColors().first()->proportion(), 0.25f);
    EXPECT_FALSE(editor()->draggingColorWell());

    // A third stop lifts the limit, since a gradient must keep two stops when one is torn off.
    editor()->addStopAt(0.5);
    // The well is fetched again because adding a stop may replace the markers, and the old pointer
    // must not be used after that.
    first = editor()->colorWells().first();
    editor()->startMoving(first);
    // The limit for tearing off lies between 5.5 and 6 points away from the bar. A true result
    // means the marker merely moved; false means it is now being carried, and draggingColorWell()
    // names it.
    EXPECT_TRUE(editor()->tryToMoveColor(first, QPointF(0, 5.5)));
    EXPECT_FALSE(editor()->tryToMoveColor(first, QPointF(0, 6)));
    EXPECT_EQ(editor()->draggingColorWell(), first);

    // The carried stop is gone when the pointer leaves the editor, and back
    // with its colour when the pointer returns.
    QMimeData stopDrag;
    // The data is empty and the type alone marks this as a stop being carried. The colour seen
    // after the return must come from what the editor remembers.
    stopDrag.setData(VLGradientStopPboardType, QByteArray());
    editor()->draggingExited(QPointF(-20, 100));
    EXPECT_EQ(editor()->proportionsAndColors().size(), 2);
    // Leaving the editor takes the stop out of the record as well, so the topic shows two stops
    // while the drag is still going on.
    EXPECT_EQ(a->view()->advancedGradientColors().size(), 2);
    editor()->draggingEntered(QPointF(160, 20), &stopDrag);
    ASSERT_EQ(editor()->proportionsAndColors().size(), 3);
    // The red stop was first before it was torn off and is last after it returns, because it is
    // put back by appending.
    EXPECT_TRUE(editor()->proportionsAndColors().last()->color() == red);
    // Concluding ends the carrying state; until then the editor still regards the well as being
    // dragged.
    editor()->concludeDragOperation();
    EXPECT_FALSE(editor()->draggingColorWell());
}

TEST_F(GradientEditor, AColourDraggedOverTheBarAddsAStopThatFollowsThePointerUntilItLeaves)
{
    // A drop that carries no colour is refused, even over the bar.
    QMimeData text;
    text.setText(QStringLiteral("green"));
    editor()->draggingEntered(QPointF(60, 20), &text);
    EXPECT_EQ(editor()->proportionsAndColors().size(), 2);
    EXPECT_FALSE(editor()->colorWells().first()->performDragOperation(&text));

    // The caller owns the data returned here. No QDrag takes it over in this test, so the
    // unique_ptr deletes it.
    std::unique_ptr<QMimeData> data(VLThemedColorView::mimeDataForColor(green));
    // Below the bar, over no marker: nothing yet.
    editor()->draggingEntered(QPointF(60, 50), data.get());
    EXPECT_EQ(editor()->proportionsAndColors().size(), 2);
    // The stop may be added during an update too, not just on entry, since a pointer can enter
    // below the bar and move onto it later.
    editor()->draggingUpdated(QPointF(60, 20), data.get());
    ASSERT_EQ(editor()->proportionsAndColors().size(), 3);
    // The same stop moves along, so the count stays at three: x 160 gives (160 - 10) / 200 = 0.75.
    editor()->draggingUpdated(QPointF(160, 20), data.get());
    EXPECT_FLOAT_EQ(editor()->proportionsAndColors().last()->proportion(), 0.75f);
    EXPECT_TRUE(editor()->proportionsAndColors().last()->color() == green);
    // The added stop is provisional. Leaving without a drop removes it and brings back the two
    // stops of the fixture.
    editor()->draggingExited(QPointF(160, -30));
    EXPECT_EQ(editor()->proportionsAndColors().size(), 2);

    // Straight onto a marker, the colour recolours that stop only.
    EXPECT_TRUE(editor()->colorWells().last()->performDragOperation(data.get()));
    const VLColorStopList stops = a->view()->advancedGradientColors();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_TRUE(stops.first()->color() == red);
    EXPECT_TRUE(stops.last()->color() == green);
    EXPECT_FLOAT_EQ(stops.last()->proportion(), 1.0f);
}

TEST_F(GradientEditor, TheBoundValueRebuildsTheMarkersOnlyForOtherStopObjects)
{
    const QList<VLGradientColorWell *> wells = editor()->colorWells();
    // The same holder objects come back, so the list of wells must hold the same pointers.
    // Rebuilding here would replace the markers although the stops are the ones already shown.
    editor()->takeBoundValue(QVariant::fromValue(editor()->proportionsAndColors()));
    EXPECT_EQ(editor()->colorWells(), wells);
    // A marker is not a list of stops. The editor ignores it and goes on showing the wells it has.
    editor()->takeBoundValue(VLSelectionMarkers::multipleValuesMarker());
    EXPECT_EQ(editor()->colorWells(), wells);
    // These stops equal the shown ones in position and colour but are new holders, and that alone
    // is enough to rebuild the wells.
    editor()->takeBoundValue(QVariant::fromValue(VLColorStopList{stopAt(0, red), stopAt(1, blue)}));
    EXPECT_NE(editor()->colorWells(), wells);
    EXPECT_EQ(editor()->colorWells().size(), 2);

    // A change made elsewhere (undo) reaches the editor through the binding.
    a->view()->setAdvancedGradientColors({stopAt(0, red), stopAt(0.5f, green), stopAt(1, blue)});
    // The second topic gets the very list the first one holds, so the records agree when the event
    // pass delivers the change to the editor.
    b->view()->setAdvancedGradientColors(a->view()->advancedGradientColors());
    vltest::processEvents();
    EXPECT_EQ(positionsOf(editor()->proportionsAndColors()), (QList<float>{0, 0.5f, 1}));
}

TEST_F(GradientEditor, ThreeStopsPicture)
{
    editor()->setProportionsAndColors({stopAt(0, red), stopAt(0.35f, green), stopAt(1, blue)});
    vltest::processEvents();
    // The comparison returns an empty string when the picture matches its reference; any other
    // text shows up in the failure message.
    EXPECT_EQ(vltest::differenceFromReference(editor()->grab().toImage(),
                                              QStringLiteral("inspectors/gradient-editor.png"), 16, 200),
              "");
}

// --- The line tab ----------------------------------------------------------------------------------------

class LineTab : public inspectortest::InspectorTabFixture<VLLineInspector>
{
protected:
    LineTab() : InspectorTabFixture("VLLineInspector", "com.vellumar.app.line") {}
    VLDTopicNode::NodePtr topic, other, line;

    void SetUp() override
    {
        InspectorTabFixture::SetUp();
        tab.inspectorView();
        topic = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        other = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        // The link line is a node with a view of its own, inspected like a topic. Unlike the
        // topics it can have terminators and can keep the automatic colour.
        line = VLDTopicNode::createLinkLineFromTopicNode(topic, other);
        undo.removeAllActions();
    }
};

TEST_F(LineTab, ThePicturePopUpsHoldTheirCodes)
{
    // Reads the item data in list order, so comparing the result checks the codes, their order and
    // their number in one go.
    const auto tags = [](QComboBox *popUp) {
        QList<int> all;
        for (int i = 0; i < popUp->count(); ++i)
            all << popUp->itemData(i).toInt();
        return all;
    };
    QList<int> letters, kinds;
    // The codes are the ASCII letters a (97) to y (121), which makes 25 items. The index is the
    // distance from a, so index 2 holds 99, the letter c.
    for (int c = 97; c <= 121; ++c)
        letters << c;
    for (int t = 0; t <= 30; ++t)
        kinds << t;
    EXPECT_EQ(tags(tab.lineDashPopup()), letters);
    EXPECT_EQ(tags(tab.lineStartTerminatorPopup()), kinds);
    EXPECT_EQ(tags(tab.lineEndTerminatorPopup()), kinds);
    // Both terminator pop-ups carry the same 31 codes; this flag is what tells the start from the
    // end.
    EXPECT_TRUE(tab.lineStartTerminatorPopup()->terminatorAtStart());
    EXPECT_FALSE(tab.lineEndTerminatorPopup()->terminatorAtStart());

    // The dash and width chosen reach both topics.
    inspect({topic, other});
    tab.lineDashPopup()->setCurrentIndex(2);
    // QComboBox sends activated() for a choice by the user and not for setCurrentIndex(), so the
    // signal is emitted by hand to stand in for the user.
    emit tab.lineDashPopup()->activated(2);
    EXPECT_EQ(topic->view()->lineDash(), 'c');
    EXPECT_EQ(other->view()->lineDash(), 'c');
}

TEST_F(LineTab, AutomaticIsKeptOnlyByLinkLines)
{
    // The topic gets a colour of its own first. Its absence after the automatic choice then proves
    // that the colour was cleared.
    topic->view()->setStrokeColor(fixed(10, 20, 30));
    inspect({topic});
    EXPECT_FALSE(tab.canSetAutomaticColorForSelection());
    EXPECT_FALSE(tab.lineStartTerminatorPopup()->isEnabled());
    // One link line in a mixed selection is enough to allow the automatic colour, even though the
    // topic beside it cannot keep it.
    inspect({topic, line});
    EXPECT_TRUE(tab.canSetAutomaticColorForSelection());
    tab.updateStrokeColor(colorArgument(VLThemedColor::automaticColor()));
    // One write ends differently by kind of node: the topic's record loses its colour, while the
    // link line stores the automatic one.
    EXPECT_FALSE(topic->view()->lineStyle()->strokeColor());
    ASSERT_TRUE(line->view()->strokeColor());
    EXPECT_TRUE(line->view()->strokeColor()->isAutomatic());

    try {
        tab.updateStrokeColor(QVariant(3));
        ADD_FAILURE();
    } catch (const VLException &exception) {
        EXPECT_EQ(exception.name(), "Invalid new color in stroke color setting");
        // The type name in the reason is that of the variant's content, so QVariant(3) is reported
        // as int.
        EXPECT_EQ(exception.reason(), "The line inspector can not set the new color to an object of type int");
    }
}

TEST_F(LineTab, FlipSwapsTheEndsOfLinkLinesOnly)
{
    for (const auto &node : {topic, line}) {
        // The two ends differ in both kind and scale, 3 at scale 2 against 0 at scale 1, so a swap
        // that forgot one of the four values would show.
        node->view()->setLineStartTerminator(3);
        node->view()->setLineStartTerminatorScale(2);
        node->view()->setLineEndTerminator(0);
        node->view()->setLineEndTerminatorScale(1);
    }
    inspect({topic, line});
    tab.flipTerminators();
    EXPECT_EQ(line->view()->lineStartTerminator(), 0);
    EXPECT_EQ(line->view()->lineStartTerminatorScale(), 1);
    EXPECT_EQ(line->view()->lineEndTerminator(), 3);
    EXPECT_EQ(line->view()->lineEndTerminatorScale(), 2);
    // The topic was selected along with the line and given the same values, yet it must keep them.
    EXPECT_EQ(topic->view()->lineStartTerminator(), 3);
    EXPECT_EQ(topic->view()->lineEndTerminator(), 0);
}

TEST_F(LineTab, RevertClearsTheTenValuesAndTheChildrenInheritFlag)
{
    const auto view = topic->view();
    view->setDrawsStroke(false);
    view->setLineCap(1);
    view->setLineDash('e');
    view->setLineJoin(2);
    view->setStrokeColor(fixed(1, 2, 3));
    view->setStrokeWidth(4);
    view->setChildrenInheritStrokeValues(true);
    inspect({topic});
    tab.revertToDefaultLine();
    // The style record is read and not the view, since the question is whether the values are
    // stored at all.
    const auto record = view->lineStyle();
    for (const char *key :
         {"drawsStroke", "lineCap", "lineDash", "lineJoin", "strokeColor", "strokeWidth", "childrenInheritValues"}) {
        const QVariant value = record->valueForKey(QString::fromLatin1(key));
        // A cleared value may read as null or as an empty string, depending on how the property is
        // stored; both count as cleared.
        EXPECT_TRUE(value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty())) << key;
    }
    vltest::processEvents();
    // A single undo has to bring back the whole revert, so both the dash and the width must return
    // together.
    undo.undo();
    EXPECT_EQ(view->lineDash(), 'e');
    EXPECT_EQ(view->strokeWidth(), 4);
}

// The face draws the chosen terminator only while the pop-up is enabled.
TEST_F(LineTab, APopUpFaceShowsTheChosenItemUnlessDisabled)
{
    // Only link lines have terminators: the pop-ups are enabled for them.
    inspect({line});
    VLLineTerminatorPopupButton *popUp = tab.lineEndTerminatorPopup();
    ASSERT_TRUE(popUp->isEnabled());
    // The item is looked up by its code and not by its index, so the test does not depend on the
    // order of the list.
    popUp->setCurrentIndex(popUp->findData(7));
    const auto darkPixels = [popUp] {
        const QImage face = popUp->grab().toImage();
        int dark = 0;
        for (int y = 0; y < face.height(); ++y) {
            // A pixel counts as dark below a grey of 60. The 30 columns at the right are left out
            // so that the arrow of the pop-up is not counted as part of the line.
            for (int x = 0; x < face.width() - 30; ++x)
                dark += qGray(face.pixel(x, y)) < 60 ? 1 : 0;
        }
        return dark;
    };
    EXPECT_GT(darkPixels(), 40);
    popUp->setEnabled(false);
    EXPECT_EQ(darkPixels(), 0);
}

TEST_F(LineTab, AnItemViewSelectsItsItemAndACopyIgnoresClicks)
{
    VLLineDashPopupButton *popUp = tab.lineDashPopup();
    VLLineDashPopupMenuView item(QRect(0, 0, 110, 22));
    item.setRequiredIdentifier('f');
    // The item index goes with the letter: a is 0, so f is 5. The view passes this index to its
    // button when it is clicked.
    item.setMyMenuItem(5);
    item.setMyPopupButton(popUp);
    QTest::mouseClick(&item, Qt::LeftButton);
    EXPECT_EQ(popUp->currentIndex(), 5);
    // copy() hands over a new object that the caller must delete. It takes the identifier along
    // but not the button, so a click on it has nothing to select in.
    std::unique_ptr<VLLineDashPopupMenuView> copied(item.copy());
    EXPECT_EQ(copied->requiredIdentifier(), 'f');
    EXPECT_FALSE(copied->myPopupButton());
    // The pop-up is put back to 0 first; if the copy still acted on the click, the index would
    // jump to 5 and give it away.
    popUp->setCurrentIndex(0);
    QTest::mouseClick(copied.get(), Qt::LeftButton);
    EXPECT_EQ(popUp->currentIndex(), 0);
}

// --- Pictures --------------------------------------------------------------------------------------------

// The items of a pop-up's list, one under the other, as the list draws them.
template <typename Draw>
QImage menuSheet(int count, QSize item, Draw draw)
{
    QImage sheet(item.width(), item.height() * count, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before anything is painted; the
    // comparison would otherwise depend on chance.
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        // Saving and restoring around each item keeps the shifts from adding up and keeps pens or
        // brushes set by one item out of the next. With items 20 high, item 3 starts at 60.
        painter.save();
        painter.translate(0, i * item.height());
        draw(painter, QSizeF(item), i);
        painter.restore();
    }
    return sheet;
}

TEST(LinePopUpPictures, TheDashMenuWithTheThirdItemChosenAndTheFifthHighlighted)
{
    const QImage sheet = menuSheet(25, QSize(110, 20), [](QPainter &painter, QSizeF size, int i) {
        // Index 4, the letter e, is drawn highlighted and index 2, the letter c, as the chosen
        // item; the other 23 show the plain state.
        VLLineDashPopupMenuView::drawItem(painter, size, char('a' + i), i == 4, true, i == 2);
    });
    EXPECT_EQ(vltest::differenceFromReference(sheet, QStringLiteral("inspectors/line-dash-menu.png"), 16, 200), "");
}

TEST(LinePopUpPictures, TheTerminatorMenusDrawAtTheirEnds)
{
    for (const bool atStart : {true, false}) {
        // The 31 rows use the codes 0 to 30 of the pop-ups, with code 1 drawn as the chosen one
        // and no row highlighted.
        const QImage sheet = menuSheet(31, QSize(110, 20), [atStart](QPainter &painter, QSizeF size, int i) {
            VLLineTerminatorPopupMenuView::drawItem(painter, size, i, atStart, false, true, i == 1);
        });
        const QString name = atStart ? QStringLiteral("inspectors/line-start-terminator-menu.png")
                                     : QStringLiteral("inspectors/line-end-terminator-menu.png");
        EXPECT_EQ(vltest::differenceFromReference(sheet, name, 16, 200), "") << atStart;
    }
}

TEST(LinePopUpPictures, TheCapAndJoinPictures)
{
    // The picture size depends on the style, so code that lays out these pictures must ask for it
    // and not assume one size.
    EXPECT_EQ(VLLinePictures::capPicture(0).size(), QSize(20, 7));
    EXPECT_EQ(VLLinePictures::capPicture(2).size(), QSize(25, 8));
    EXPECT_EQ(VLLinePictures::joinPicture(1).size(), QSize(20, 12));
    // Three caps over three joins, each at four times its size on grey.
    QImage sheet(3 * 100, 2 * 48, QImage::Format_RGB32);
    sheet.fill(QColor(160, 160, 160));
    QPainter painter(&sheet);
    for (int style = 0; style < 3; ++style) {
        const QImage cap = VLLinePictures::capPicture(style), join = VLLinePictures::joinPicture(style);
        painter.drawImage(QRectF(style * 100 + 2, 2, cap.width() * 4, cap.height() * 4), cap);
        // Drawing into a larger rectangle scales the picture. A join 12 high becomes 48, which
        // fills the lower half of the 96 high sheet.
        painter.drawImage(QRectF(style * 100 + 2, 48, join.width() * 4, join.height() * 4), join);
    }
    // Painting is finished before the sheet is read, so the comparison does not look at an image
    // with an active painter.
    painter.end();
    EXPECT_EQ(vltest::differenceFromReference(sheet, QStringLiteral("inspectors/line-cap-join.png"), 16, 200), "");
}

} // namespace
