/*
 * Checks that a topic's view model turns changes of its node, view, sub-styles and shape model
 * into queued layouts, repaints or events, and that it falls silent once removed. The fixture has
 * a centre with two children; a test changes a node or raises an event and then reads what the map
 * view model recorded and how often the counting shape model rendered. Those records add up, so a
 * test clears them or takes a baseline where earlier steps could show. The later tests drag topics
 * and check sibling order, undo and the look-up of parents.
 */
#include "ViewModelTestSupport.h"

#include "foundation/VLKVONotificationCenter.h"
#include "model/VLDTopic.h"
#include "platform/VLNotificationCenter.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDLayoutStyle.h"

using namespace layouttest;

namespace {

// child is the view model of first, and root that of central. Both are plain pointers that the
// fixture does not own, and tests go on reading child after prepareForRemoval, so that call must
// not destroy it.
struct TopicNodeViewModelTest : ViewModelFixture
{
    std::shared_ptr<VLDTopicNode> first;
    std::shared_ptr<VLDTopicNode> second;
    VLMTopicNodeViewModel *root = nullptr;
    VLMTopicNodeViewModel *child = nullptr;

    void SetUp() override
    {
        ViewModelFixture::SetUp();
        first = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("First"));
        second = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Second"));
        mapViewModel->build(central);
        root = viewModel(central);
        child = viewModel(first);
        place(root, QPointF(0, 0));
        place(child, QPointF(100, 0));
        // Building and placing may already have queued layouts; a test must find only those it
        // causes itself.
        mapViewModel->invalidated.clear();
    }
};

// What one style change makes the view model do: a layout invalidation (its
// own queueing and the "LayoutInvalid" event), a repaint through the shape
// model or "RenderInvalid", or a posted immediate relayout.
struct StyleReaction
{
    const char *name;
    std::function<void(VLDTopicMapView &)> change;
    bool layout;
    bool repaint;
    bool relayoutPosted;
};

TEST_F(TopicNodeViewModelTest, StyleChangesAreTurnedIntoLayoutsOrRepaints)
{
    const QList<StyleReaction> reactions{
        {"fill colour",
         [](VLDTopicMapView &v) { v.setSolidFillColor(VLThemedColor::themedColorForColor(QColor(Qt::red))); }, false,
         true, false},
        {"shadow colour",
         [](VLDTopicMapView &v) { v.setShadowColor(VLThemedColor::themedColorForColor(QColor(Qt::blue))); }, false,
         true, false},
        {"shadow radius", [](VLDTopicMapView &v) { v.setShadowRadius(7); }, true, false, true},
        {"stroke width", [](VLDTopicMapView &v) { v.setStrokeWidth(4); }, true, true, true},
        {"layout angle", [](VLDTopicMapView &v) { v.setLayoutAngle(45); }, true, false, false},
        {"text position", [](VLDTopicMapView &v) { v.setTextVerticalPosition(QStringLiteral("Top")); }, false, true,
         false},
        {"ignore shape", [](VLDTopicMapView &v) { v.setIgnoreShapeInLayout(true); }, true, false, false},
    };
    // Each round takes its own baselines, since renders go on counting across rows while the event
    // counters live for one round only.
    for (const StyleReaction &reaction : reactions) {
        SCOPED_TRACE(reaction.name);
        mapViewModel->invalidated.clear();
        const int rendersBefore = shape(child)->renders;
        RaisedEvents renderEvents(child, QStringLiteral("RenderInvalid"));
        RaisedEvents layoutEvents(child, QStringLiteral("LayoutInvalid"));
        int posted = 0;
        // The block holds a reference to posted, which ends with the round, so the observer has to
        // be removed at the bottom of the loop. The checks in between are EXPECTs: a failed ASSERT
        // would return with the observer still registered.
        tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
            VLViewModelLayoutChanged, map.get(), [&posted, this](const VLNotification &notification) {
                const QVariantList list = notification.userInfo().value(QStringLiteral("topicNodeViewModels")).toList();
                // A notification that names several view models, or another one, does not count.
                if (list.size() == 1 && VLObject::objectFromVariant(list.first()) == child)
                    ++posted;
            }));
        reaction.change(*first->view());
        EXPECT_EQ(mapViewModel->invalidated.contains(child), reaction.layout);
        EXPECT_EQ(layoutEvents.count > 0, reaction.layout);
        EXPECT_EQ(shape(child)->renders > rendersBefore || renderEvents.count > 0, reaction.repaint);
        EXPECT_EQ(posted > 0, reaction.relayoutPosted);
        VLNotificationCenter::defaultCenter().removeObserver(tokens.takeLast());
    }
}

TEST_F(TopicNodeViewModelTest, WatchingMakesNoSubStyleRecordsYetHearsEachOnceMade)
{
    // The view models watch what the views hold: a record still unmade stays so.
    const auto view = first->view();
    const QStringList watched{QStringLiteral("fillStyle"),
                              QStringLiteral("lineStyle"),
                              QStringLiteral("effectStyle"),
                              QStringLiteral("childrenLayoutStyle"),
                              QStringLiteral("childrenColoringModeStyle"),
                              QStringLiteral("childrenConnectionStyle")};
    for (const QString &key : watched)
        EXPECT_FALSE(view->existingSubStyleForKey(key)) << key.toStdString();

    // A change that makes a record reaches the view model, as do the ones after.
    VLMTopicNodeViewModel *watching = child;
    // The radius 7 makes the effectStyle record and 9 changes the record that then exists, so both
    // the making and a later change are heard.
    for (const double radius : {7.0, 9.0}) {
        mapViewModel->invalidated.clear();
        view->setShadowRadius(radius);
        EXPECT_TRUE(mapViewModel->invalidated.contains(watching)) << radius;
    }
    ASSERT_TRUE(view->existingSubStyleForKey(QStringLiteral("effectStyle")));
    const int rendersBefore = shape(watching)->renders;
    view->setSolidFillColor(VLThemedColor::themedColorForColor(QColor(Qt::red)));
    EXPECT_GT(shape(watching)->renders, rendersBefore);

    // Removed, it leaves no registration on a record made meanwhile.
    watching->prepareForRemoval();
    // Registrations are listed as strings that hold the observer's pointer string, so filtering by
    // it leaves this view model's own.
    const QString self = watching->pointerString();
    // Only the two records made above are asked: the result is dereferenced, and the other keys
    // may still have none.
    for (const QString &key : {QStringLiteral("effectStyle"), QStringLiteral("fillStyle")})
        EXPECT_TRUE(view->existingSubStyleForKey(key)->observationInfo().filter(self).isEmpty()) << key.toStdString();
}

TEST_F(TopicNodeViewModelTest, ASilentRelayoutRestoresTheAnimationIntent)
{
    // Intents are opaque to the layout: stand-ins tell them apart.
    int made = 0;
    // The maker is set for the whole class, not for this map view model, and it refers to the
    // local made; it is therefore taken out again below, before made ends.
    VLMMapViewModelDelegate::setAnimationIntentMaker([&made](int code, const QString &) {
        EXPECT_EQ(code, 6);
        ++made;
        // The pointer really leads to an int and must never be dereferenced as an intent. The
        // deleter casts it back so that delete matches the new int.
        return std::shared_ptr<VLAnimationIntent>(reinterpret_cast<VLAnimationIntent *>(new int(6)),
                                                  [](VLAnimationIntent *p) { delete reinterpret_cast<int *>(p); });
    });
    const auto before =
        std::shared_ptr<VLAnimationIntent>(reinterpret_cast<VLAnimationIntent *>(new int(1)),
                                           [](VLAnimationIntent *p) { delete reinterpret_cast<int *>(p); });
    // The intent has to be in place before the radius changes, since the relayout follows within
    // that setter.
    first->setAnimationIntent(before);
    first->view()->setShadowRadius(9);
    VLMMapViewModelDelegate::setAnimationIntentMaker(nullptr);
    EXPECT_EQ(made, 1);
    // One intent was made for the relayout, yet the node holds the earlier one again: the new one
    // stood in only while the relayout was asked for.
    EXPECT_EQ(first->animationIntent(), before);
}

TEST_F(TopicNodeViewModelTest, ShapeTypeChangesMakeANewShapeModelThatKeepsTheParts)
{
    RaisedEvents connectorEvents(child, QStringLiteral("ConnectorTypeChanged"));
    VLMTopicShapeGeometry *old = child->topicShapeModel().get();
    first->view()->setShapeType(4);
    ASSERT_NE(child->topicShapeModel().get(), old);
    EXPECT_EQ(shape(child)->shapeType, 4);
    EXPECT_EQ(shape(child)->tookPartsFrom, old);
    EXPECT_EQ(connectorEvents.count, 1);
    EXPECT_TRUE(mapViewModel->invalidated.contains(child));

    // The same type again makes no new model.
    VLMTopicShapeGeometry *oval = child->topicShapeModel().get();
    child->refreshShapeModel();
    EXPECT_EQ(child->topicShapeModel().get(), oval);
}

TEST_F(TopicNodeViewModelTest, AChildrenConnectionChangeReachesTheTopicChildren)
{
    RaisedEvents firstEvents(child, QStringLiteral("ConnectorTypeChanged"));
    RaisedEvents secondEvents(viewModel(second), QStringLiteral("ConnectorTypeChanged"));
    RaisedEvents rootEvents(root, QStringLiteral("ConnectorTypeChanged"));
    central->view()->setChildrenConnectionType(3);
    EXPECT_EQ(firstEvents.count, 1);
    EXPECT_EQ(secondEvents.count, 1);
    // The connector joins a child to its parent, so the change is news for each child and not for
    // the centre whose style was set.
    EXPECT_EQ(rootEvents.count, 0);
}

// The two show up in different ways: the highlight raises RenderInvalid on the view model, while
// the selection counts as a render of its shape model.
TEST_F(TopicNodeViewModelTest, HighlightAndSelectionRepaint)
{
    RaisedEvents renderEvents(child, QStringLiteral("RenderInvalid"));
    first->setHighlighted(true);
    EXPECT_EQ(renderEvents.count, 1);

    const int before = shape(child)->renders;
    const int secondBefore = shape(viewModel(second))->renders;
    map->addTopicNodeToSelection(first.get());
    EXPECT_GT(shape(child)->renders, before);
    // A topic whose selection did not change is not repainted.
    EXPECT_EQ(shape(viewModel(second))->renders, secondBefore);
}

// A change of the shape model reaches the view model while that model is
// its current one, also once the view model stopped watching its node.
TEST_F(TopicNodeViewModelTest, ItsCurrentShapeModelsChangesReachIt)
{
    // Clears the queue first, so the answer belongs to this one change and earlier ones cannot
    // leak into it.
    const auto heardAfterChangeOf = [this](VLMTopicShapeGeometry *shapeModel) {
        mapViewModel->invalidated.clear();
        shapeModel->raiseWindowsStyleEventWithName(VLShapeModelChangedEvent);
        return mapViewModel->invalidated.contains(child);
    };
    // Holding the shared pointer keeps the replaced model alive, so that an event can still be
    // raised on it.
    const auto old = child->topicShapeModel();
    EXPECT_TRUE(heardAfterChangeOf(old.get()));

    first->view()->setShapeType(4);
    const auto oval = child->topicShapeModel();
    ASSERT_NE(oval, old);
    EXPECT_FALSE(heardAfterChangeOf(old.get()));
    EXPECT_TRUE(heardAfterChangeOf(oval.get()));
    EXPECT_TRUE(old->observationInfo().isEmpty());

    // stopObserving does not touch the record on the shape model; that one stays until
    // prepareForRemoval.
    child->stopObserving();
    EXPECT_TRUE(heardAfterChangeOf(oval.get()));
    // Exactly one record: a second would make the view model react twice to one change.
    EXPECT_EQ(oval->observationInfo().size(), 1);
    child->prepareForRemoval();
    EXPECT_FALSE(heardAfterChangeOf(oval.get()));
}

// The view model hears its own shape model through a record on the shape
// model, not through the observation centre, for every shape model it has
// had and only while it has it.
TEST_F(TopicNodeViewModelTest, ItsShapeModelsChangesReachItAndNoOtherShapeModels)
{
    const QString self = child->pointerString();
    // Unlike the helper of the test above, this one does not clear the queue, so the test clears
    // it where an earlier change could still show. The first check relies on the clearing in
    // SetUp.
    const auto changeOf = [](VLMTopicShapeGeometry *shapeModel) {
        shapeModel->raiseWindowsStyleEventWithName(VLShapeModelChangedEvent);
    };
    const std::shared_ptr<VLMTopicShapeGeometry> old = child->topicShapeModel();
    changeOf(old.get());
    EXPECT_TRUE(mapViewModel->invalidated.contains(child));
    EXPECT_TRUE(VLKVONotificationCenter::defaultCenter()->allObservationsForObserver(child).isEmpty());
    EXPECT_EQ(old->observationInfo().filter(self).size(), 1);

    // A new shape model: the old one's changes reach nothing, the new one's do.
    first->view()->setShapeType(4);
    const std::shared_ptr<VLMTopicShapeGeometry> now = child->topicShapeModel();
    ASSERT_NE(now, old);
    EXPECT_TRUE(old->observationInfo().filter(self).isEmpty());
    mapViewModel->invalidated.clear();
    changeOf(old.get());
    EXPECT_FALSE(mapViewModel->invalidated.contains(child));
    changeOf(now.get());
    EXPECT_TRUE(mapViewModel->invalidated.contains(child));

    // Not observing the node, it still hears its shape model.
    child->stopObserving();
    mapViewModel->invalidated.clear();
    changeOf(now.get());
    EXPECT_TRUE(mapViewModel->invalidated.contains(child));

    // Removed, it hears nothing, and the shape model keeps no record of it.
    child->prepareForRemoval();
    EXPECT_TRUE(now->observationInfo().filter(self).isEmpty());
    mapViewModel->invalidated.clear();
    changeOf(now.get());
    EXPECT_TRUE(mapViewModel->invalidated.isEmpty());
}

TEST_F(TopicNodeViewModelTest, RemovalEndsEveryObservationOnce)
{
    // Shared pointers keep the layout data and the shape model alive past the removal, so their
    // counters can still be read.
    const auto data = std::static_pointer_cast<PlacedLayoutData>(child->latestLayoutData());
    const auto childShape = std::static_pointer_cast<CountingShapeModel>(child->topicShapeModel());
    child->prepareForRemoval();
    child->prepareForRemoval();
    EXPECT_FALSE(child->isObserving());
    EXPECT_EQ(data->removals, 1);
    EXPECT_EQ(childShape->stops, 1);
    EXPECT_TRUE(VLKVONotificationCenter::defaultCenter()->allObservationsForObserver(child).isEmpty());
    EXPECT_FALSE(VLNotificationCenter::defaultCenter().isRegistered(child));
    // No registration naming it stays on the node, its view or a sub-style.
    const QString self = child->pointerString();
    for (VLObject *observed :
         {static_cast<VLObject *>(first.get()), static_cast<VLObject *>(first->view().get()),
          static_cast<VLObject *>(first->view()->subStyleForKey(QStringLiteral("fillStyle")).get()),
          static_cast<VLObject *>(first->view()->subStyleForKey(QStringLiteral("shapeStyle")).get())})
        EXPECT_TRUE(observed->observationInfo().filter(self).isEmpty()) << observed->className().toStdString();
    EXPECT_FALSE(root->children().contains(mapViewModel->all.at(1)));

    // Later changes of the node reach nothing.
    mapViewModel->invalidated.clear();
    first->view()->setShadowRadius(12);
    VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification, first.get());
    EXPECT_FALSE(mapViewModel->invalidated.contains(child));
}

TEST_F(TopicNodeViewModelTest, ADeletedNodesViewModelIgnoresLateNotices)
{
    central->deleteChild(first);
    // Deleting the node is enough to end the watching; the test does not call prepareForRemoval.
    // The fixture's first still holds the node, so notices can be sent for it.
    EXPECT_FALSE(child->isObserving());
    mapViewModel->invalidated.clear();
    VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification, first.get());
    first->setHighlighted(true);
    EXPECT_TRUE(mapViewModel->invalidated.isEmpty());
    // Undo brings the node back; its old view model stays quiet until the
    // map view model makes a new one.
    undo.undo();
    VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification, first.get());
    EXPECT_FALSE(mapViewModel->invalidated.contains(child));
}

TEST_F(TopicNodeViewModelTest, InvalidateLayoutNotificationsQueueTheTopic)
{
    VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification, first.get());
    // Comparing the whole list shows that the topic is queued once and that nothing else is queued
    // with it.
    EXPECT_EQ(mapViewModel->invalidated, QList<VLMTopicNodeViewModel *>{child});
}

TEST_F(TopicNodeViewModelTest, ANullMoveDoesNothing)
{
    const QPointF location = first->view()->locationPoint();
    child->moveTopicBy(QPointF(0, 0));
    // Not zero, but far too small to matter; it must be dropped as well. The empty moved list
    // shows that such a move is not even reported.
    child->moveTopicBy(QPointF(1e-30, 0));
    EXPECT_EQ(first->view()->locationPoint(), location);
    EXPECT_TRUE(mapViewModel->moved.isEmpty());
}

TEST_F(TopicNodeViewModelTest, MovingATopicReordersItsSiblingsByPosition)
{
    const auto shapeNode = central->createChildOfType(VLDTopicNode::ShapeType, QStringLiteral("Shape"));
    const auto callout = central->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("Callout"));
    const auto floating = central->createChildOfType(VLDTopicNode::FloatingTopicType, QStringLiteral("Floating"));
    const auto third = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Third"));
    // SetUp built only the nodes that existed then, so the later ones need their own view models
    // before they can be moved.
    mapViewModel->build(shapeNode);
    mapViewModel->build(callout);
    mapViewModel->build(floating);
    mapViewModel->build(third);
    // Children to the right of the central topic stand one above the other.
    central->view()->setLayoutAngle(0);
    first->view()->setLocationPoint(QPointF(100, 0));
    second->view()->setLocationPoint(QPointF(100, 50));
    third->view()->setLocationPoint(QPointF(100, 100));

    // Set-up changes leave the undo stack and waiting events run before the drag, so that the undo
    // below takes back the drag alone.
    undo.removeAllActions();
    vltest::processEvents();
    // The third topic dragged above the first.
    viewModel(third)->moveTopicBy(QPointF(0, -120));
    vltest::processEvents();
    EXPECT_EQ(third->view()->locationPoint(), QPointF(100, -20));
    // The topics are sorted by y: third at 100 - 120 = -20, first at 0, second at 50. The callout
    // and the shape stand before them and the floating topic after them, though all three were
    // created between second and third.
    EXPECT_EQ(central->children(),
              (QList<std::shared_ptr<VLDTopicNode>>{callout, shapeNode, third, first, second, floating}));
    EXPECT_EQ(mapViewModel->moved, QList<VLMTopicNodeViewModel *>{viewModel(third)});
    EXPECT_EQ(first->outlineNumber().isEmpty(), third->outlineNumber().isEmpty());

    // Undo takes the move back.
    undo.undo();
    EXPECT_EQ(third->view()->locationPoint(), QPointF(100, 100));

    // Shapes do not reorder; callouts move their manual location.
    const auto before = central->children();
    viewModel(shapeNode)->moveTopicBy(QPointF(500, 500));
    EXPECT_EQ(central->children(), before);
    const QPointF calloutLocation = callout->view()->locationPoint();
    viewModel(callout)->moveTopicBy(QPointF(5, 6));
    EXPECT_EQ(callout->view()->manualLocationPoint(), calloutLocation + QPointF(5, 6));
}

// At angle 90 the children stand side by side, so x decides: 60 - 100 = -40 puts second left of
// first, which is at 0. Their y is the same and could not tell them apart.
TEST_F(TopicNodeViewModelTest, SideBySideChildrenSortAlongX)
{
    central->view()->setLayoutAngle(90);
    first->view()->setLocationPoint(QPointF(0, 100));
    second->view()->setLocationPoint(QPointF(60, 100));
    viewModel(second)->moveTopicBy(QPointF(-100, 0));
    EXPECT_EQ(central->children(), (QList<std::shared_ptr<VLDTopicNode>>{second, first}));
}

TEST_F(TopicNodeViewModelTest, ParentsAreFoundThroughTheMapViewModel)
{
    // An extra view model for this node, made outside build, so its parent has to be looked up
    // through the map view model it was given.
    auto loose = VLMTopicNodeViewModel::initWithMapViewModel(mapViewModel.get(), second, nullptr);
    EXPECT_EQ(loose->parentTopicNodeViewModel(), root);
    EXPECT_EQ(child->parentHeirarchy(), QList<VLMTopicNodeViewModel *>{root});
    EXPECT_EQ(root->defaultTypeSubNodes(), (QList<std::shared_ptr<VLDTopicNode>>{first, second}));
    loose->prepareForRemoval();
}

} // namespace
