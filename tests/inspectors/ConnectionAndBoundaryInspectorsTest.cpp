// The topic connection and boundary tabs over the records of a map: which
// selected nodes each edits, which controls the boundary shapes enable, and
// the reverts.
#include "inspectors/VLBoundaryInspector.h"
#include "inspectors/VLInspectorPanels.h"
#include "inspectors/VLNumberField.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLTopicConnectionInspector.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopicMapView.h"
#include "styles/VLDShapeStyle.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Holds both tabs side by side over one map with a single topic. The inspector views are requested
// in SetUp, before any test reads a control.
class ConnectionAndBoundaryTabs : public modeltest::MapDocumentFixture
{
protected:
    VLTopicConnectionInspector connection{
        {{QStringLiteral("class"), QStringLiteral("VLTopicConnectionInspector")},
         {QStringLiteral("identifier"), QStringLiteral("com.vellumar.app.topicconnection")}}};
    VLBoundaryInspector boundaries{{{QStringLiteral("class"), QStringLiteral("VLBoundaryInspector")},
                                    {QStringLiteral("identifier"), QStringLiteral("com.vellumar.app.boundary")}}};
    VLDTopicNode::NodePtr topic;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        topic = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic"));
        connection.inspectorView();
        boundaries.inspectorView();
    }

    // Adds a new child to the topic on each call and puts the boundary on that child, so repeated
    // calls give independent boundaries that can be selected together.
    VLDTopicNode::NodePtr boundaryWithShape(int shape)
    {
        const auto child = topic->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Child"));
        const auto boundary = child->createChildOfType(VLDTopicNode::BoundaryType);
        boundary->view()->setBoundaryShapeType(shape);
        return boundary;
    }

    static QList<std::shared_ptr<VLObject>> inspected(std::initializer_list<VLDTopicNode::NodePtr> nodes)
    {
        QList<std::shared_ptr<VLObject>> objects;
        for (const auto &node : nodes)
            objects << node;
        return objects;
    }

    // Returns what the tab actually edits after filtering the selection, as raw pointers so that
    // tests can compare object identity.
    static QList<VLObject *> contentOf(const VLInspector &tab)
    {
        QList<VLObject *> objects;
        for (const auto &object : tab.boundInspectedObjectsController()->content())
            objects << object.get();
        return objects;
    }
};

} // namespace

TEST_F(ConnectionAndBoundaryTabs, ATopicAndABoundaryEachReachOnlyTheirOwnTab)
{
    const auto boundary = boundaryWithShape(1);
    const auto objects = inspected({topic, boundary});
    connection.inspectObjects(objects);
    boundaries.inspectObjects(objects);
    // Both tabs receive the same two nodes, and each keeps the view of just one: the topic's for
    // the connection tab, the boundary's for the boundary tab.
    EXPECT_EQ(contentOf(connection), QList<VLObject *>{topic->view().get()});
    EXPECT_EQ(contentOf(boundaries), QList<VLObject *>{boundary->view().get()});
    EXPECT_TRUE(connection.popupConnectionStylesButton()->isEnabled());

    // The map itself (nothing selected) gives neither tab anything to edit.
    connection.inspectObjects({map});
    boundaries.inspectObjects({map});
    EXPECT_FALSE(connection.popupConnectionStylesButton()->isEnabled());
    EXPECT_FALSE(connection.resetToDefaultButton()->isEnabled());
    for (QWidget *control : std::initializer_list<QWidget *>{
             boundaries.popupBoundaryStylesButton(), boundaries.resetToDefaultButton(), boundaries.marginSlider(),
             boundaries.marginTextField(), boundaries.cornerAmountSlider(), boundaries.cloudShapeTextField()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
}

TEST_F(ConnectionAndBoundaryTabs, TheBoundaryShapesEnableTheCornerAndCloudControls)
{
    struct Row
    {
        std::vector<int> shapes;
        bool corners;
        bool cloud;
    };
    // Each row lists the shapes selected together and whether the corner and cloud controls should
    // be enabled. One suitable shape in the selection is enough: with 5 and 7, the first brings
    // the corner controls and the second the cloud ones, while 4 and 1 bring neither.
    for (const Row &row : {Row{{1}, false, false}, Row{{2}, true, false}, Row{{6}, true, false}, Row{{7}, false, true},
                           Row{{5, 7}, true, true}, Row{{4, 1}, false, false}}) {
        QList<std::shared_ptr<VLObject>> objects;
        // Boundaries from earlier rows remain in the map, but only those of the current row are
        // inspected, so the rows don't affect one another.
        for (int shape : row.shapes)
            objects << boundaryWithShape(shape);
        boundaries.inspectObjects(objects);
        // Names the row's shapes in any failure below, since all rows share the same checks.
        SCOPED_TRACE(testing::PrintToString(row.shapes));
        // The margin does not depend on the shape, so its slider is enabled in every row.
        EXPECT_TRUE(boundaries.marginSlider()->isEnabled());
        EXPECT_EQ(boundaries.cornerAmountSlider()->isEnabled(), row.corners);
        EXPECT_EQ(boundaries.cornerAmountTextField()->isEnabled(), row.corners);
        EXPECT_EQ(boundaries.cloudShapeSlider()->isEnabled(), row.cloud);
        EXPECT_EQ(boundaries.cloudShapeTextField()->isEnabled(), row.cloud);
    }
}

TEST_F(ConnectionAndBoundaryTabs, AShapeChosenInThePopUpEnablesTheCornerControlsWhenTheModelSaysSo)
{
    const auto boundary = boundaryWithShape(1);
    boundaries.inspectObjects(inspected({boundary}));
    vltest::processEvents();
    ASSERT_FALSE(boundaries.cornerAmountSlider()->isEnabled());
    QComboBox *popUp = boundaries.popupBoundaryStylesButton();
    EXPECT_EQ(popUp->currentData().toInt(), 1);
    // Emits the signal a user's choice would send. The item is found by its data, the shape
    // number, because its position in the list need not be the same number.
    popUp->activated(popUp->findData(3));
    EXPECT_EQ(boundary->view()->boundaryShapeType(), 3);
    // The boundary's view model announces its new shape.
    VLNotificationCenter::defaultCenter().postNotificationName(VLUpdateBoundaryInspector, nullptr);
    EXPECT_TRUE(boundaries.cornerAmountSlider()->isEnabled());
    EXPECT_TRUE(boundaries.cornerAmountTextField()->isEnabled());
}

// The values set here are the records' own and hide those of the theme. The test relies on the
// theme's shape not being 7 and its connection type not being 5; otherwise the inequality checks
// after the revert would fail.
TEST_F(ConnectionAndBoundaryTabs, RevertsClearTheOwnValuesSoTheThemeShowsAgain)
{
    const auto boundary = boundaryWithShape(7);
    const std::shared_ptr<VLDTopicMapView> record = boundary->view();
    record->setBoundaryMargin(30);
    record->setBoundaryCornerAmount(12);
    record->setBoundaryCloudSeedIndex(4);
    topic->view()->setChildrenConnectionType(5);
    boundaries.inspectObjects(inspected({boundary}));
    connection.inspectObjects(inspected({topic}));
    vltest::processEvents();
    EXPECT_EQ(boundaries.marginTextField()->text(), "30");
    EXPECT_EQ(connection.popupConnectionStylesButton()->currentData().toInt(), 5);

    boundaries.resetToDefaultButton()->click();
    // Events are processed after each click so that the tabs catch up before the next step. The
    // two undo calls at the end count on the clicks being separate undo steps.
    vltest::processEvents();
    connection.resetToDefaultButton()->click();
    vltest::processEvents();
    const std::shared_ptr<VLDShapeStyle> shape = record->shapeStyle();
    // The shape style holds only the record's own values, which must be gone after the revert. The
    // getters on the record still answer, now with the inherited values, and those are what the
    // controls must show.
    EXPECT_FALSE(shape->boundaryMargin().isValid());
    EXPECT_FALSE(shape->boundaryCornerAmount().isValid());
    EXPECT_FALSE(shape->boundaryCloudSeedIndex().isValid());
    EXPECT_TRUE(shape->boundaryShapeType().isEmpty());
    EXPECT_NE(record->boundaryShapeType(), 7);
    // The field shows the margin as a whole number, so the inherited value is rounded the same way
    // before comparing.
    EXPECT_EQ(boundaries.marginTextField()->text(), QString::number(qRound(record->boundaryMargin())));
    EXPECT_EQ(boundaries.popupBoundaryStylesButton()->currentData().toInt(), record->boundaryShapeType());
    EXPECT_NE(topic->view()->childrenConnectionType(), 5);
    EXPECT_EQ(connection.popupConnectionStylesButton()->currentData().toInt(), topic->view()->childrenConnectionType());

    // Both reverts are one undo step each; undoing them brings the own values back.
    undo.undo();
    // Steps come back in reverse order: the first undo restores the connection type, and this one
    // restores the boundary's shape and margin together.
    undo.undo();
    vltest::processEvents();
    EXPECT_EQ(record->boundaryShapeType(), 7);
    EXPECT_EQ(record->boundaryMargin(), 30);
    EXPECT_EQ(topic->view()->childrenConnectionType(), 5);
}
