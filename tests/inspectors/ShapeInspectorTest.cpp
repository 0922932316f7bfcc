// The shape tab over the records of a map: what it edits, which controls
// the shape types enable, the custom corners, the revert, and the outlines
// its cells draw.
#include "inspectors/InspectorTabFixture.h"
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLNumberField.h"
#include "inspectors/VLShapeInspector.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLTopicShapeCells.h"
#include "model/VLDTopicMapView.h"
#include "styles/VLCornerStyle.h"
#include "styles/VLDShapeStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Gives topics a shape and corner styles directly on their views, hands them to the tab, and then
// works its cells, sliders and pop-up as a user would. After pending events have run, a test reads
// either the stored values or the state of the controls. Corner lists are turned into strings by
// cornerNames so that a whole list can be compared at once. The picture tests at the end use no
// tab: they paint the outlines into one sheet and compare it with a reference image.
class ShapeTab : public inspectortest::InspectorTabFixture<VLShapeInspector>
{
protected:
    ShapeTab() : InspectorTabFixture("VLShapeInspector", "com.vellumar.app.shape") {}

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        // The view is asked for before a test touches the controls. Its return value is not needed
        // here.
        tab.inspectorView();
    }

    // The shape is set through the view like any other edit, so tests that look at undo empty the
    // stack after calling this.
    VLDTopicNode::NodePtr topicWithShape(int shape)
    {
        const auto node = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic"));
        node->view()->setShapeType(shape);
        return node;
    }

    // An amount that is not set reads as -1, which keeps it apart from a stored 0. A square corner
    // of amount 5 reads "Square 5".
    static QStringList cornerNames(const VLDTopicNode::NodePtr &node)
    {
        QStringList names;
        for (const auto &corner : node->view()->cornerStyles())
            names << QStringLiteral("%1 %2").arg(corner->name()).arg(corner->amount().value_or(-1));
        return names;
    }

    // The order of the names is the order of the corners, 0 to 3, and all of them get the same
    // amount.
    static VLCornerStyleList corners(std::initializer_list<const char *> names, double amount)
    {
        VLCornerStyleList list;
        for (const char *name : names)
            list << VLCornerStyle::cornerStyleWithName(QString::fromLatin1(name), amount);
        return list;
    }

    // The corner is clicked first, because the pop-up changes the corner that is selected. Setting
    // the index from code does not make a QComboBox emit activated, so the signal is emitted by
    // hand. findData looks for the tag, so the position of an entry in the list does not matter.
    void chooseCornerStyle(int corner, int styleTag)
    {
        tab.customCornerCell(corner)->click();
        QComboBox *popUp = tab.customCornerStylePopupButton();
        popUp->setCurrentIndex(popUp->findData(styleTag));
        emit popUp->activated(popUp->currentIndex());
        vltest::processEvents();
    }
};

// Finds the group box by its object name. The result would be null if that name changed, and the
// callers use it without a check.
QWidget *customBox(VLShapeInspector &tab)
{
    return tab.inspectorView()->findChild<QGroupBox *>(QStringLiteral("customCornerBox"));
}

} // namespace

TEST_F(ShapeTab, EditsTopicsButNoBoundariesAndOffersEveryShapeButCustom)
{
    const auto topic = topicWithShape(4);
    const auto boundary = topic->createChildOfType(VLDTopicNode::BoundaryType);
    inspect({topic, boundary});
    // Two nodes go in and one comes out: the boundary is dropped, and the topic alone decides what
    // the controls show.
    EXPECT_EQ(tab.boundInspectedObjectsController()->content().size(), 1);
    EXPECT_EQ(tab.observingStyles(), QList<VLDTopicMapView *>{topic->view().get()});
    EXPECT_TRUE(tab.shapeTypeMatrix()->isEnabled());
    // Code 12 is the custom shape. It has a cell, but one that cannot be clicked, while codes 1 to
    // 11 can be chosen.
    for (int type = 1; type <= 12; ++type)
        EXPECT_EQ(tab.shapeTypeCell(type)->isEnabled(), type != 12) << type;
    EXPECT_EQ(tab.shapeTypeMatrix()->selectedTag(), 4);

    // Nothing selected: the map itself reaches the tab.
    tab.inspectObjects({map});
    vltest::processEvents();
    for (QWidget *control : std::initializer_list<QWidget *>{tab.shapeTypeMatrix(), tab.childrenInheritCheckbox(),
                                                             tab.defaultShapeButton()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(tab.shapeTypeMatrix()->selectedTag());
}

// Corner amount belongs to shapes 8 and 9, custom corners to 12 and the cloud slider to 5. The
// last row mixes 8 and 5: each enables a control when inspected alone, but together they enable
// none.
TEST_F(ShapeTab, TheShapeTypeEnablesTheCornerAmountCustomCornersAndCloudControls)
{
    struct Row
    {
        // More than one code means that several topics are inspected together.
        std::vector<int> shapes;
        bool amount, custom, cloud;
    };
    for (const Row &row :
         {Row{{1}, false, false, false}, Row{{8}, true, false, false}, Row{{9}, true, false, false},
          Row{{12}, false, true, false}, Row{{5}, false, false, true}, Row{{8, 5}, false, false, false}}) {
        SCOPED_TRACE(testing::PrintToString(row.shapes));
        QList<std::shared_ptr<VLObject>> objects;
        for (int shape : row.shapes)
            objects << topicWithShape(shape);
        tab.inspectObjects(objects);
        vltest::processEvents();
        EXPECT_EQ(tab.cornerAmountSlider()->isEnabled(), row.amount);
        EXPECT_EQ(customBox(tab)->isEnabled(), row.custom);
        EXPECT_EQ(tab.cloudShapeSlider()->isEnabled(), row.cloud);
    }
}

TEST_F(ShapeTab, ACellClickedGivesEveryTopicItsShapeInOneUndoStep)
{
    const auto a = topicWithShape(1), b = topicWithShape(9), c = topicWithShape(8);
    // Drops the steps recorded while the topics were built, so that the undo below meets the click
    // alone.
    undo.removeAllActions();
    inspect({a, b, c});
    // Different shapes: no cell is selected.
    EXPECT_FALSE(tab.shapeTypeMatrix()->selectedTag());
    tab.shapeTypeCell(4)->click();
    vltest::processEvents();
    for (const auto &node : {a, b, c})
        EXPECT_EQ(node->view()->shapeType(), 4);
    EXPECT_EQ(tab.shapeTypeMatrix()->selectedTag(), 4);
    // One call brings back three different shapes, 1, 9 and 8, so the click must have stored all
    // its changes as a single step.
    undo.undo();
    vltest::processEvents();
    EXPECT_EQ(a->view()->shapeType(), 1);
    EXPECT_EQ(b->view()->shapeType(), 9);
    EXPECT_EQ(c->view()->shapeType(), 8);
    EXPECT_FALSE(tab.shapeTypeMatrix()->selectedTag());
}

// Inspecting is enough to write here; no control is touched. The incomplete list of two rounded
// corners of amount 9 is thrown away and not filled up to four.
TEST_F(ShapeTab, ACustomTopicWithoutFourCornersGetsFourSquareCornersAtOnce)
{
    for (const VLCornerStyleList &stored : {VLCornerStyleList(), corners({"Rounded", "Rounded"}, 9)}) {
        const auto topic = topicWithShape(12);
        topic->view()->setCornerStyles(stored);
        inspect({topic});
        EXPECT_EQ(cornerNames(topic), QStringList(4, QStringLiteral("Square 5")));
        EXPECT_EQ(tab.customCornerStylePopupButton()->currentData().toInt(), 0);
        EXPECT_FALSE(tab.customCornerStyleAmountSlider()->isEnabled());
    }
}

// The last topic supplies AngledLeft, Square, Rounded and AngledRight at 12. Corner 1 then turns
// from Square to Chamfered and keeps its 12, and the first topic's corners of amount 20 are lost.
TEST_F(ShapeTab, ACornerStyleChosenForTwoTopicsGivesBothTheLastTopicsCornersWithThatOneReplaced)
{
    const auto first = topicWithShape(12), last = topicWithShape(12);
    first->view()->setCornerStyles(corners({"Rounded", "Rounded", "Rounded", "Rounded"}, 20));
    last->view()->setCornerStyles(corners({"AngledLeft", "Square", "Rounded", "AngledRight"}, 12));
    inspect({first, last});
    chooseCornerStyle(1, 2);
    const QStringList expected{"AngledLeft 12", "Chamfered 12", "Rounded 12", "AngledRight 12"};
    EXPECT_EQ(cornerNames(first), expected);
    EXPECT_EQ(cornerNames(last), expected);
    EXPECT_EQ(tab.customCornerCell(1)->shownCornerStyle(), "Chamfered");
    EXPECT_TRUE(tab.customCornerStyleAmountSlider()->isEnabled());
}

// The topic has no corners at first. The inspection gives it four, which is what makes corner 2
// exist when it is read below. Among the five styles just tags 1 and 2, Rounded and Chamfered,
// enable the amount controls.
TEST_F(ShapeTab, TheCornerStyleDecidesWhetherItsAmountCanBeEdited)
{
    const auto topic = topicWithShape(12);
    inspect({topic});
    for (int tag : {0, 1, 2, 3, 4}) {
        chooseCornerStyle(2, tag);
        EXPECT_EQ(topic->view()->cornerStyles().at(2)->name(), VLShapeInspector::styleNameForTag(tag));
        EXPECT_EQ(tab.customCornerStyleAmountSlider()->isEnabled(), tag == 1 || tag == 2) << tag;
        EXPECT_EQ(tab.customCornerStyleAmountTextField()->isEnabled(), tag == 1 || tag == 2) << tag;
    }
}

TEST_F(ShapeTab, TheAmountFieldStoresAtLeastFiveAndTheSliderStoresItsValue)
{
    const auto topic = topicWithShape(12);
    inspect({topic});
    // A fresh corner is Square, whose amount cannot be edited, so Rounded is chosen before
    // anything is typed.
    chooseCornerStyle(0, 1);
    VLNumberField *field = tab.customCornerStyleAmountTextField();
    field->setFocus();
    // Selecting the old text makes the typed digits replace it instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("2"));
    QTest::keyClick(field, Qt::Key_Return);
    vltest::processEvents();
    EXPECT_EQ(topic->view()->cornerStyles().at(0)->amount(), 5.0);
    EXPECT_EQ(field->text(), "5");

    // The lower limit belongs to the field. A typed 2 is stored as 5, but the slider may store 3.
    tab.customCornerStyleAmountSlider()->setValue(3);
    vltest::processEvents();
    EXPECT_EQ(topic->view()->cornerStyles().at(0)->amount(), 3.0);
    EXPECT_EQ(topic->view()->cornerStyles().at(0)->name(), "Rounded");
    EXPECT_EQ(field->text(), "3");

    // Text that is no number is not written; leaving the field shows the
    // stored amount again.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("abc"));
    // Leaving the field is simulated by sending the event straight to it, so no other widget has
    // to take the focus.
    QFocusEvent leaving(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &leaving);
    vltest::processEvents();
    EXPECT_EQ(topic->view()->cornerStyles().at(0)->amount(), 3.0);
    EXPECT_EQ(field->text(), "3");
}

// Shows the other side of filling in corners: a custom topic without corners is left alone when a
// topic of another shape is inspected with it. The style choice writes nothing either, so there is
// nothing to undo.
TEST_F(ShapeTab, TopicsOfDifferentShapesReadAsMultipleValuesAndNothingIsWritten)
{
    const auto custom = topicWithShape(12), oval = topicWithShape(4);
    undo.removeAllActions();
    inspect({custom, oval});
    chooseCornerStyle(0, 2);
    EXPECT_TRUE(custom->view()->cornerStyles().isEmpty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(tab.customCornerCell(0)->shownCornerStyle(), "");
}

TEST_F(ShapeTab, TheCornerControlsFollowShapeChangesMadeElsewhereUntilTheApplicationQuits)
{
    const auto topic = topicWithShape(1);
    inspect({topic});
    EXPECT_EQ(tab.customCornerCell(3)->shownCornerStyle(), "");
    // Both changes go to the view and not through the tab, so the corner cell can only learn of
    // them by observing the record.
    topic->view()->setShapeType(12);
    // Just the last corner differs, which proves that cell 3 shows its own corner and not the
    // first one.
    topic->view()->setCornerStyles(corners({"Square", "Square", "Square", "Rounded"}, 7));
    vltest::processEvents();
    EXPECT_EQ(tab.customCornerCell(3)->shownCornerStyle(), "Rounded");
    EXPECT_TRUE(customBox(tab)->isEnabled());

    tab.appTerminating();
    EXPECT_TRUE(tab.observingStyles().isEmpty());
    // A late inspection while quitting changes nothing.
    const auto other = topicWithShape(4);
    inspect({other});
    // The tab still holds the earlier topic, so the inspection after appTerminating was ignored
    // and did not clear the content.
    EXPECT_EQ(tab.boundInspectedObjectsController()->content().size(), 1);
    EXPECT_EQ(tab.boundInspectedObjectsController()->content().first().get(), topic->view().get());
}

// Names and tags are inverse to each other for 0 to 4, and the cell's own conversion uses the same
// numbers. The three must stay in step, since the outlines and the pop-up depend on them.
TEST_F(ShapeTab, CornerStyleNamesAndTagsFallBackToSquare)
{
    struct Row
    {
        int tag;
        const char *name;
    };
    for (const Row &row :
         {Row{0, "Square"}, Row{1, "Rounded"}, Row{2, "Chamfered"}, Row{3, "AngledLeft"}, Row{4, "AngledRight"}}) {
        EXPECT_EQ(VLShapeInspector::styleNameForTag(row.tag), row.name);
        EXPECT_EQ(VLShapeInspector::tagForStyleName(QString::fromLatin1(row.name)), row.tag);
        EXPECT_EQ(VLTopicShapeSelectorButtonCell::topicCornerFromString(QString::fromLatin1(row.name)), row.tag);
    }
    // An unknown tag or name is not an error for the caller. It yields Square, or tag 0, and
    // leaves a message with the offending value in the log.
    EXPECT_EQ(VLShapeInspector::styleNameForTag(7), "Square");
    EXPECT_TRUE(memory->messages().contains("Unknown tag in styleNameForTag: 7"));
    EXPECT_EQ(VLShapeInspector::tagForStyleName(QStringLiteral("Wavy")), 0);
    EXPECT_TRUE(memory->messages().contains("Unknown style name in tagForStyleName: Wavy"));
    EXPECT_EQ(VLTopicShapeSelectorButtonCell::topicCornerFromString(QStringLiteral("Wavy")), 0);
}

TEST_F(ShapeTab, RevertClearsTheShapeAndTheChildrenInheritValue)
{
    const auto parent = topicWithShape(4);
    // The parent gives the topic something to inherit after the revert. Without it the test could
    // not tell a cleared shape from one reset to a default.
    parent->view()->setChildrenInheritShapeValues(true);
    const auto topic = parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic"));
    const auto child = topic->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Child"));
    const std::shared_ptr<VLDTopicMapView> record = topic->view();
    record->setShapeType(12);
    record->setCornerStyles(corners({"Rounded", "Rounded", "Rounded", "Rounded"}, 9));
    record->setShapeCornerAmount(11);
    record->setCloudSeedIndex(3);
    record->setChildrenInheritShapeValues(true);
    // The child has no shape of its own and takes 12 from the topic, which shows that inheritance
    // was at work before the revert.
    EXPECT_EQ(child->view()->shapeType(), 12);
    inspect({topic});
    tab.defaultShapeButton()->click();
    vltest::processEvents();
    const auto shape = record->shapeStyle();
    // These checks read the topic's own style and not the resolved value from the view. The
    // entries must be gone, since any value left there would hide the inherited one.
    EXPECT_TRUE(shape->shapeType().isEmpty());
    EXPECT_FALSE(shape->cornerStyles().has_value());
    EXPECT_FALSE(shape->shapeCornerAmount().isValid());
    EXPECT_FALSE(shape->cloudSeedIndex().isValid());
    EXPECT_FALSE(shape->childrenInheritValues().isValid());
    // The parent passes its oval on to the topic, and the topic to its child.
    EXPECT_EQ(record->shapeType(), 4);
    EXPECT_EQ(child->view()->shapeType(), 4);
    EXPECT_EQ(tab.shapeTypeMatrix()->selectedTag(), 4);
}

// --- Pictures ----------------------------------------------------------------------------------

namespace {

// Calls draw for each cell with the cell's rectangle in the coordinates of the whole sheet. The
// grey frame is moved in by half a pixel so that its one-pixel line fills whole pixels, and the
// pen is set back to black before each call, so the callback need not choose one.
QImage shapeCellSheet(const std::function<void(QPainter &, int row, int column, const QRectF &cell)> &draw, int rows,
                      int columns, QSize cell)
{
    QImage image(columns * cell.width(), rows * cell.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QRectF frame(QPointF(column * cell.width(), row * cell.height()), QSizeF(cell));
            painter.setPen(QPen(QColor(220, 220, 220), 1));
            painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
            painter.setPen(QPen(Qt::black, 1));
            draw(painter, row, column, frame);
        }
    }
    return image;
}

} // namespace

TEST(ShapeCellPictures, TheTwelveShapeIconsInThreeRowsOfFour)
{
    const QImage sheet = shapeCellSheet(
        [](QPainter &painter, int row, int column, const QRectF &cell) {
            // Turns the place on the sheet into a shape code. Row 0, column 0 gives 1, and row 2,
            // column 3 gives 2 * 4 + 3 + 1 = 12.
            painter.drawPath(VLTopicShapeIcons::shapeOutline(row * 4 + column + 1, cell));
        },
        3, 4, QSize(64, 48));
    // Code 3 has a place on the sheet although its outline is empty, so that cell shows nothing
    // but its grey frame.
    EXPECT_EQ(vltest::differenceFromReference(sheet, QStringLiteral("inspectors/shape-icons.png"), 16, 400), "");
    // Flexiline and codes outside the table draw nothing.
    for (int type : {3, 0, 13})
        EXPECT_TRUE(VLTopicShapeIcons::shapeOutline(type, QRectF(0, 0, 64, 48)).isEmpty()) << type;
}

TEST(ShapeCellPictures, TheFourCornersOfEachCornerStyle)
{
    const QImage sheet = shapeCellSheet(
        [](QPainter &painter, int row, int column, const QRectF &cell) {
            // Rows are the style tags 0 to 4 and columns the corners 0 to 3, so tags that changed
            // places would alter the picture.
            painter.drawPath(VLTopicShapeIcons::cornerOutline(column, VLShapeInspector::styleNameForTag(row), cell));
        },
        5, 4, QSize(40, 40));
    EXPECT_EQ(vltest::differenceFromReference(sheet, QStringLiteral("inspectors/corner-icons.png"), 16, 400), "");
    EXPECT_TRUE(VLTopicShapeIcons::cornerOutline(5, QStringLiteral("Rounded"), QRectF(0, 0, 40, 40)).isEmpty());
}

// The plain rectangle loses 9 on each side, giving 9, 9, 30, 22, and then moves by -0.5 across and
// 0.5 down. With the origin 0.3, 0.6 the inset rectangle runs from 9.3 to 39.3 and from 9.6 to
// 31.6. Rounding outwards makes that 9 to 40 and 9 to 32, hence the size 31 by 23.
TEST(ShapeCellPictures, TheIconRectangleIsInsetMadeIntegralAndMovedHalfAPixel)
{
    EXPECT_EQ(VLTopicShapeIcons::iconRect(QRectF(0.3, 0.6, 48, 40)), QRectF(8.5, 9.5, 31, 23));
    EXPECT_EQ(VLTopicShapeIcons::iconRect(QRectF(0, 0, 48, 40)), QRectF(8.5, 9.5, 30, 22));
}
