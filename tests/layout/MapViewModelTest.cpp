/*
 * Changes a small map and checks how its view model follows: which topic view models exist, which
 * topics wait in the queue, what each pass commits and which notifications go out. Most tests make
 * the map view model, run the first pass by hand and only then make the change, so that the pass
 * log and the recorders show the effect of that change. Recorders are set up before the step they
 * watch. The last two tests deal with the side on which a radial topic places a new child, first
 * through the balancer alone and then together with undo and redo.
 */
#include "layout/LayoutPassSupport.h"

#include "document/VLPersistentDocument.h"
#include "layout/VLMRadialLayoutBalancer.h"
#include "model/VLDMap.h"
#include "platform/VLException.h"

#include <QThread>

#include <functional>

using namespace layouttest;

namespace {

// With the central topic this makes five topics, which is where the counts of 5 in the tests come
// from. A has one ordinary child and one callout because the two behave differently when A
// collapses and when they are moved.
struct MapViewModelTest : MapViewModelFixture
{
    VLDTopicNode::NodePtr a, a1, a2, b;

    void SetUp() override
    {
        MapViewModelFixture::SetUp();
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        a1 = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
        a2 = a->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("A2"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
    }

    static bool runDeletionAnimation(const VLNotification &n)
    {
        return n.userInfoValue(QStringLiteral("runDeletionAnimation")).toBool();
    }
    // The cast gives null for an object of another class, so a wrong sender shows up as a failed
    // comparison.
    static VLDTopicNode *topicNodeOf(const VLNotification &n)
    {
        return qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(n.userInfoValue(QStringLiteral("topicNode"))));
    }
};

TEST_F(MapViewModelTest, BuildsAViewModelPerTopicNodeButNoneForLinkLines)
{
    // The line exists before the view model is built, so the building has to come across it and
    // pass it over.
    const auto line = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    makeMapViewModel();
    EXPECT_EQ(mapViewModel->topicNodeViewDictionary().size(), 5);
    EXPECT_FALSE(viewModelOf(line));
    ASSERT_TRUE(mapViewModel->root());
    EXPECT_EQ(mapViewModel->root()->topicNode(), central.get());
    EXPECT_EQ(viewModelOf(a1)->parentTopicNodeViewModel(), viewModelOf(a));
    EXPECT_EQ(viewModelOf(a)->children().size(), 2);
    EXPECT_EQ(mapViewModel->topicNodeViewModelForTopicNode(nullptr), nullptr);
    // Every topic waits for the first pass; the link line waits for its announcement.
    EXPECT_EQ(mapViewModel->changedTopicNodes().size(), 5);
    EXPECT_TRUE(mapViewModel->changedLinkLines().contains(line.get()));
    EXPECT_FALSE(mapViewModel->isSuspendingLayout());
    EXPECT_EQ(passLog.laidOutCount(), 0) << "the owner runs the first pass";
}

TEST_F(MapViewModelTest, FollowsTopicsAddedAndDeleted)
{
    // With false the passes run synchronously: when a call that starts a pass returns, its commit
    // is already in the log.
    makeMapViewModel(false);
    layOutNow();
    NotificationRecorder removed(VLTopicRemovedNotification, tokens);

    // Without the suspension the new topic would be laid out at once and never be seen in the
    // queue. cancelLayout then ends the suspension without a pass, so the test runs one itself.
    mapViewModel->suspendLayout();
    const auto c = a1->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C"));
    ASSERT_TRUE(viewModelOf(c));
    EXPECT_EQ(viewModelOf(c)->parentTopicNodeViewModel(), viewModelOf(a1));
    EXPECT_TRUE(queuedIds().contains(c->vlObjectId()));
    mapViewModel->cancelLayout();
    layOutNow();

    // The log only grows, so the old size is also the index of the first commit made after the
    // deletion.
    const qsizetype commitsBefore = passLog.committed.size();
    a->deleteChild(a1);
    EXPECT_FALSE(viewModelOf(a1));
    EXPECT_FALSE(viewModelOf(c));
    // C goes together with its parent A1, which makes two notifications, and the topic that was
    // deleted itself comes first.
    ASSERT_EQ(removed.received.size(), 2);
    EXPECT_EQ(topicNodeOf(removed.received.at(0)), a1.get());
    EXPECT_TRUE(runDeletionAnimation(removed.received.at(0)));
    EXPECT_EQ(viewModelOf(a)->children().size(), 1);
    // The parent was laid out again at once (synchronous execution).
    ASSERT_GT(passLog.committed.size(), commitsBefore);
    EXPECT_TRUE(passLog.committed.at(commitsBefore).contains(a->vlObjectId()));
    EXPECT_TRUE(queuedIds().isEmpty());
}

TEST_F(MapViewModelTest, CollapseRemovesTheHiddenViewModelsAndExpansionBuildsThemAgain)
{
    // The line ends at A1, so hiding A1 has to take the line off the display too.
    const auto line = VLDTopicNode::createLinkLineFromTopicNode(a1, b);
    makeMapViewModel(false);
    layOutNow();
    NotificationRecorder removed(VLTopicRemovedNotification, tokens);
    NotificationRecorder linesRemoved(VLLinkLineRemovedNotification, tokens);

    a->view()->setIsExpanded(false);
    EXPECT_FALSE(viewModelOf(a1));
    EXPECT_TRUE(viewModelOf(a2)) << "a callout stays visible below a collapsed topic";
    ASSERT_EQ(removed.received.size(), 1);
    // A collapse removes view models just as a deletion does, but must not ask for the deletion
    // animation.
    EXPECT_FALSE(runDeletionAnimation(removed.received.first()));
    ASSERT_EQ(linesRemoved.received.size(), 1);
    EXPECT_EQ(linesRemoved.received.first().userInfoValue(QStringLiteral("linkLines")).toList().size(), 1);
    EXPECT_FALSE(mapViewModel->isSuspendingLayout());

    a->view()->setIsExpanded(true);
    ASSERT_TRUE(viewModelOf(a1));
    EXPECT_EQ(viewModelOf(a1)->parentTopicNodeViewModel(), viewModelOf(a));
    // Only A1 was missing, so a count of 5 also shows that the callout did not get a second view
    // model.
    EXPECT_EQ(mapViewModel->topicNodeViewDictionary().size(), 5);
    EXPECT_TRUE(passLog.committed.last().contains(a1->vlObjectId()));
    // The variable is never read; it only holds a reference to the line while the test runs.
    Q_UNUSED(line);
}

TEST_F(MapViewModelTest, QueueingFollowsSuspensionAndSaving)
{
    makeMapViewModel(false);
    layOutNow();
    const int passes = passLog.laidOutCount();

    mapViewModel->suspendLayout();
    // The same topic is queued once through its node and once through its view model; both ways
    // must lead to one entry.
    mapViewModel->invalidateLayoutForTopicNode(a.get());
    mapViewModel->invalidateLayoutForTopicNodeViewModel(viewModelOf(a));
    EXPECT_EQ(queuedIds(), QStringList{a->vlObjectId()}) << "queued once";
    EXPECT_EQ(passLog.laidOutCount(), passes);
    mapViewModel->cancelLayout();
    EXPECT_EQ(passLog.laidOutCount(), passes) << "cancelLayout starts nothing";

    // Nothing is invalidated between these two calls, yet resuming runs exactly one pass and
    // leaves the queue empty.
    mapViewModel->suspendLayout();
    mapViewModel->resumeLayout();
    EXPECT_EQ(passLog.laidOutCount(), passes + 1);
    EXPECT_TRUE(queuedIds().isEmpty());

    document.setIsAboutToBeSaved(true);
    mapViewModel->invalidateLayoutForTopicNode(b.get());
    document.setIsAboutToBeSaved(false);
    // The invalidation made during the save is dropped, not put off: after the flag is cleared the
    // queue is still empty and no pass has run.
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_EQ(passLog.laidOutCount(), passes + 1);
}

TEST_F(MapViewModelTest, PassesCommitWithoutUndoButAUserMoveRegistersIt)
{
    makeMapViewModel(false);
    layOutNow();
    // The log notes whether undo registration was on during each commit. An ordinary pass has it
    // off, so that undo steps hold the user's changes and not the layout's.
    ASSERT_FALSE(passLog.commitUndoEnabled.isEmpty());
    EXPECT_FALSE(passLog.commitUndoEnabled.last());
    EXPECT_TRUE(undo.isUndoRegistrationEnabled()) << "switched on again after the commit";

    mapViewModel->topicNodeViewModelMoved(viewModelOf(a1));
    EXPECT_TRUE(passLog.commitUndoEnabled.last());
    // Only the moved topic is in this commit, and its new place can be undone.
    EXPECT_EQ(passLog.committed.last(), QStringList{a1->vlObjectId()});

    // A callout's move only invalidates its parent.
    const int commits = int(passLog.committed.size());
    mapViewModel->topicNodeViewModelMoved(viewModelOf(a2));
    EXPECT_EQ(passLog.committed.size(), commits + 1);
    // The commit names A and not the callout, and it is an ordinary pass again, with undo
    // registration off.
    EXPECT_EQ(passLog.committed.last(), QStringList{a->vlObjectId()});
    EXPECT_FALSE(passLog.commitUndoEnabled.last());
}

TEST_F(MapViewModelTest, AnnouncementsArePostedAtOnceOrWhenIdleAndNeverCoalesced)
{
    const auto line = VLDTopicNode::createLinkLineFromTopicNode(a1, b);
    // Both recorders start before the map view model exists, so the announcements of the first
    // pass are caught as well.
    NotificationRecorder layoutChanged(VLViewModelLayoutChanged, tokens);
    NotificationRecorder linksChanged(VLLinkLineChangedNotification, tokens);

    makeMapViewModel(false, /*immediate*/ true);
    layOutNow();
    ASSERT_EQ(layoutChanged.received.size(), 1);
    EXPECT_EQ(layoutChanged.received.first().object(), map.get());
    EXPECT_EQ(layoutChanged.received.first().userInfoValue(QStringLiteral("topicNodeViewModels")).toList().size(), 5);
    ASSERT_EQ(linksChanged.received.size(), 1);
    EXPECT_EQ(linksChanged.received.first().userInfoValue(QStringLiteral("linkLineNodes")).toList().size(), 1);
    EXPECT_TRUE(mapViewModel->changedLinkLines().isEmpty());

    mapViewModel->setImmediateLayout(false);
    mapViewModel->invalidateLayoutForTopicNode(central.get());
    // Each call runs a pass of its own, and each pass queues its own announcement. Together with
    // the one from the first pass that makes three once the events are processed, where merging
    // would give two.
    mapViewModel->invalidateLayoutForTopicNode(central.get());
    EXPECT_EQ(layoutChanged.received.size(), 1) << "queued until idle";
    vltest::processEvents();
    ASSERT_EQ(layoutChanged.received.size(), 3);
    ASSERT_EQ(linksChanged.received.size(), 3);
    // No link line ends at the central topic: announced all the same, empty.
    EXPECT_TRUE(linksChanged.received.last().userInfoValue(QStringLiteral("linkLineNodes")).toList().isEmpty());
}

TEST_F(MapViewModelTest, LinkLineChangesAreAnnouncedAndAReplacementIsRefused)
{
    makeMapViewModel(false);
    layOutNow();
    NotificationRecorder linksChanged(VLLinkLineChangedNotification, tokens);
    NotificationRecorder linksRemoved(VLLinkLineRemovedNotification, tokens);

    const auto line = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    // Adding a line is announced as a change and taking it out as a removal, each once.
    ASSERT_EQ(linksChanged.received.size(), 1);
    EXPECT_EQ(linksChanged.received.first().userInfoValue(QStringLiteral("linkLineNodes")).toList().size(), 1);
    map->removeLinkLine(line);
    ASSERT_EQ(linksRemoved.received.size(), 1);

    const auto other = VLDTopicNode::createLinkLineFromTopicNode(b, a);
    // The change is put together by hand with both an old and a new value and given straight to
    // the observer method, because adding or removing a line does not produce such a change.
    VLKeyValueChange replacement;
    replacement.oldValue = QVariantList{VLObject::variantFromObject(line.get())};
    replacement.newValue = QVariantList{VLObject::variantFromObject(other.get())};
    try {
        mapViewModel->linkLinesChangedForKeyPath(QStringLiteral("linkLines"), map.get(), replacement, {});
        // Reached only when the call returns without throwing.
        FAIL() << "a replacement is refused";
    } catch (const VLException &exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("Unknown change in link lines"));
        EXPECT_TRUE(exception.reason().startsWith(QStringLiteral("Old: ")));
    }
}

TEST_F(MapViewModelTest, AnnouncingALinkLineThatWasTakenOutOfTheMapIsSafe)
{
    // Here the pass runs in the background and announcements wait for the event loop, so the test
    // has to process events to see either.
    makeMapViewModel(true, /*immediate*/ false);
    layOutNow();
    vltest::processEvents();
    NotificationRecorder linksChanged(VLLinkLineChangedNotification, tokens);
    // A line made while a pass runs waits on the list for the pass's result;
    // taken out again meanwhile, the map view model holds the last
    // reference to it when the result announces the list.
    mapViewModel->invalidateLayoutForTopicNode(a1.get());
    {
        const auto line = VLDTopicNode::createLinkLineFromTopicNode(a, b);
        ASSERT_TRUE(mapViewModel->changedLinkLines().contains(line.get()));
        map->removeLinkLine(line);
        // The undo action for the removal can hold the line too. Clearing the stack, and leaving
        // the block that owns the local pointer, gives up both references.
        undo.removeAllActions();
    }
    // The result arrives through the event loop, so sleeping alone would not do. The loop stops as
    // soon as the list is empty and gives up after 50 rounds of at least 10 ms, about half a
    // second.
    for (int i = 0; i < 50 && !mapViewModel->changedLinkLines().isEmpty(); ++i) {
        QThread::msleep(10);
        vltest::processEvents();
    }
    EXPECT_TRUE(mapViewModel->changedLinkLines().isEmpty());
    EXPECT_FALSE(linksChanged.received.isEmpty());
}

// The sizes of both groups before the new child comes, whether it is appended or inserted at index
// 0, and whether it should land in the second group.
struct RadialBalancerCase
{
    int firstGroupBefore;
    int secondGroupBefore;
    bool addedLast;
    bool expectSecond;
};

TEST_F(MapViewModelTest, ARadialTopicOpensItsSecondGroupForASixthChildAddedLast)
{
    const RadialBalancerCase cases[] = {
        {5, 0, true, true},   // sixth child, second group empty
        {4, 0, true, false},  // only the fifth
        {5, 1, true, false},  // second group already open
        {5, 0, false, false}, // not added last
    };
    for (const RadialBalancerCase &test : cases) {
        // Each case gets a parent of its own, so the children of one case do not count in the
        // next.
        const auto parent = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Radial"));
        // Set while the parent has no children, since switching the mode can send existing
        // children to the other side.
        parent->view()->setLayoutMode(1);
        for (int i = 0; i < test.firstGroupBefore; ++i)
            parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("First"));
        for (int i = 0; i < test.secondGroupBefore; ++i)
            parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Second"))
                ->view()
                ->setIsInSecondLayoutGroup(true);
        const auto added = test.addedLast
                               ? parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New"))
                               : parent->createChildOfType(VLDTopicNode::TopicType, 0, QStringLiteral("New"));
        // No map view model is made in this test; the balancer is called by hand once the child is
        // in its place.
        VLMRadialLayoutBalancer balancer(central);
        balancer.topicAdded(added.get());
        EXPECT_EQ(added->view()->isInSecondLayoutGroup(), test.expectSecond)
            << test.firstGroupBefore << " + " << test.secondGroupBefore << (test.addedLast ? " last" : " first");
    }
}

// Undo and redo put a topic back with the group it had: a topic that comes
// back as the last of seven children of the radial central topic is not
// sent to the other side, while the user's own move there still is, and
// that choice undoes with the move.
TEST_F(MapViewModelTest, UndoAndRedoOfAMoveKeepTheGroupTheTopicHad)
{
    central->view()->setLayoutMode(1);
    b->view()->setIsInSecondLayoutGroup(false); // the switch sent it to the other side
    // A, B and these four make six children and G below is the seventh. They are created before
    // the map view model, and G starts without a group.
    for (const char *title : {"C", "D", "E", "F"})
        central->createChildOfType(VLDTopicNode::TopicType, QString::fromLatin1(title));
    const auto last = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("G"));
    makeMapViewModel(false);
    layOutNow();
    // With the steps of the preparation gone, canUndo() can show further down that the move was a
    // single step.
    undo.removeAllActions();
    const auto groupOf = [](const VLDTopicNode::NodePtr &node) { return node->view()->layoutGroup(); };
    // Work left to the event loop is done before the next action or expectation.
    const auto step = [](const std::function<void()> &action) {
        action();
        vltest::processEvents();
    };

    // The seventh child leaves the central topic and comes back by undo.
    step([&] { central->moveChild(last, a, 0); });
    step([&] { undo.undo(); });
    ASSERT_EQ(last->parent(), central);
    EXPECT_EQ(groupOf(last), QString()) << "undo gave the topic a group it did not have";
    // A second round through redo and undo must not add a group either.
    step([&] { undo.redo(); });
    step([&] { undo.undo(); });
    EXPECT_EQ(groupOf(last), QString());
    EXPECT_FALSE(undo.canUndo());

    // The user's move of a seventh child to the end opens the other side, in
    // the move's own undo step.
    step([&] { central->moveChild(last, a, 0); });
    // G has just left, so the central topic has six children again and A1 arrives at index 6 as
    // the seventh.
    step([&] { a->moveChild(a1, central, central->countOfChildren()); });
    EXPECT_EQ(groupOf(a1), QStringLiteral("Left"));
    step([&] { undo.undo(); });
    ASSERT_EQ(a1->parent(), a);
    // One undo takes back both the move and the group chosen for it.
    EXPECT_EQ(groupOf(a1), QString());
    step([&] { undo.redo(); });
    ASSERT_EQ(a1->parent(), central);
    EXPECT_EQ(groupOf(a1), QStringLiteral("Left"));
    // The first undo takes back A1's move and the second G's, so both are where they started.
    step([&] { undo.undo(); });
    step([&] { undo.undo(); });
    EXPECT_EQ(groupOf(last), QString());
    EXPECT_EQ(groupOf(a1), QString());
}

} // namespace
