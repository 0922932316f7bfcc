/*
 * Drives the layout executor through the map view model and checks when passes run, on which
 * thread, and what becomes of results that are overtaken, outdated or failed. The passes are
 * RecordingSnapshots, which place nothing but write the ids they were given, their thread and
 * their outcome to passLog. A test queues topics with invalidateLayoutForTopicNode, spins the
 * event loop with waitUntil until the log shows the expected state, then checks the log and the
 * executor. To catch a pass in mid-run, holdPasses must be set before the topic is invalidated;
 * release() or a cancel lets the pass go on.
 */
#include "layout/LayoutPassSupport.h"

#include "platform/VLUserDefaults.h"

#include <QTest>

using namespace layouttest;

namespace {

struct LayoutExecutorTest : MapViewModelFixture
{
    VLDTopicNode::NodePtr a, b, c;

    void SetUp() override
    {
        MapViewModelFixture::SetUp();
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        c = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C"));
        makeMapViewModel();
        // Uses up the changes queued by making the topics, so that a test's queue holds just what
        // it invalidates itself. The pass runs inline, so no layout thread exists yet when a test
        // begins.
        layOutNow();
        // No pass runs at this point.
        passLog.laidOut.clear();
        passLog.ranOnMainThread.clear();
        passLog.ranOnThread.clear();
        passLog.committed.clear();
    }

    // Asked for anew each time, as a remade view model has its own executor; null once
    // prepareForRemoval has run.
    VLMLayoutExecutor *executor() const { return mapViewModel->layoutExecutor(); }
};

TEST_F(LayoutExecutorTest, TriggersWithinTenMillisecondsMakeOnePassOnAWorkerThread)
{
    mapViewModel->invalidateLayoutForTopicNode(a.get());
    mapViewModel->invalidateLayoutForTopicNode(b.get());
    mapViewModel->invalidateLayoutForTopicNode(a.get());
    mapViewModel->invalidateLayoutForTopicNode(c.get());
    // Topic a is queued twice but keeps its first place: a, b, a, c becomes a, b, c.
    EXPECT_EQ(queuedIds(), (QStringList{a->vlObjectId(), b->vlObjectId(), c->vlObjectId()}));
    EXPECT_EQ(passLog.laidOutCount(), 0) << "nothing runs before the delay";

    ASSERT_TRUE(waitUntil([&] { return passLog.committed.size() == 1; }));
    // Leaves time for an unwanted second pass to show up, since the wait above ends at the first
    // commit.
    QTest::qWait(30);
    const QList<QStringList> laidOut = passLog.laidOutCopy();
    ASSERT_EQ(laidOut.size(), 1);
    EXPECT_EQ(laidOut.first(), (QStringList{a->vlObjectId(), b->vlObjectId(), c->vlObjectId()}));
    EXPECT_FALSE(passLog.ranOnMainThreadCopy().first());
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_TRUE(executor()->isCurrentLayoutDataCommitted());
}

TEST_F(LayoutExecutorTest, BackgroundPassesShareOneLayoutThreadThatEndsWithTheMapViewModel)
{
    EXPECT_FALSE(executor()->hasLayoutThread()) << "started with the first background pass";
    mapViewModel->invalidateLayoutForTopicNode(a.get());
    // Waiting for the worker to end as well keeps the second pass from overtaking the first.
    ASSERT_TRUE(waitUntil([&] { return passLog.committed.size() == 1 && executor()->runningWorkerCount() == 0; }));
    mapViewModel->invalidateLayoutForTopicNode(b.get());
    ASSERT_TRUE(waitUntil([&] { return passLog.committed.size() == 2 && executor()->runningWorkerCount() == 0; }));
    EXPECT_TRUE(executor()->hasLayoutThread());
    const QList<QThread *> threads = passLog.ranOnThreadCopy();
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(threads.at(0), threads.at(1));
    EXPECT_NE(threads.at(0), QThread::currentThread());

    // A pass still running when the map view model goes is cancelled, and
    // the thread is stopped and joined with it.
    passLog.holdPasses = true;
    mapViewModel->invalidateLayoutForTopicNode(c.get());
    // The pass must be inside layOut before the removal; if it had not started, there would be
    // nothing to count as cancelled.
    ASSERT_TRUE(waitUntil([&] { return passLog.waiting() == 1; }));
    mapViewModel->setSuppressLayoutTrigger(true);
    mapViewModel->prepareForRemoval();
    // Read with no wait in between: the pass must have left layOut by the time prepareForRemoval
    // returns.
    EXPECT_EQ(passLog.cancelledCount(), 1);
    EXPECT_EQ(passLog.waiting(), 0);
    vltest::processEvents();
    EXPECT_EQ(passLog.committed.size(), 2);
}

// A map at least as large as the early-start size (lowered here) gets its
// layout thread as its map view model is made, and the background passes
// run on that thread.  A map view model
// that goes while its thread is still getting ready leaves nothing behind
// (the sanitizers check the memory).
TEST_F(LayoutExecutorTest, ALargeMapStartsItsLayoutThreadBeforeItsFirstPass)
{
    struct EarlyStart
    {
        // Initialised before the constructor body runs, so it holds the old size. The size is
        // static, shared by all executors, and the destructor puts it back even when an ASSERT
        // leaves the test early.
        int saved = VLMLayoutExecutor::earlyStartTopicCount();
        EarlyStart() { VLMLayoutExecutor::setEarlyStartTopicCount(4); }
        ~EarlyStart() { VLMLayoutExecutor::setEarlyStartTopicCount(saved); }
    } earlyStart;
    const auto remake = [this] {
        mapViewModel->setSuppressLayoutTrigger(true);
        mapViewModel->prepareForRemoval();
        makeMapViewModel();
    };
    remake();
    EXPECT_TRUE(executor()->hasLayoutThread());
    remake();
    ASSERT_TRUE(executor()->hasLayoutThread());
    passLog.ranOnThread.clear();
    passLog.committed.clear();
    mapViewModel->invalidateLayoutForTopicNode(a.get());
    ASSERT_TRUE(waitUntil([&] { return !passLog.committed.isEmpty() && executor()->runningWorkerCount() == 0; }));
    const QList<QThread *> threads = passLog.ranOnThreadCopy();
    ASSERT_FALSE(threads.isEmpty());
    for (QThread *thread : threads)
        EXPECT_NE(thread, QThread::currentThread());

    // A smaller map starts its thread with its first background pass.
    VLMLayoutExecutor::setEarlyStartTopicCount(5);
    // The map has four topics, the central one and A to C: enough for a size of 4, one short of 5.
    remake();
    EXPECT_FALSE(executor()->hasLayoutThread());
}

TEST_F(LayoutExecutorTest, ANewerPassCancelsTheRunningOneAndTakesOverItsTopics)
{
    passLog.holdPasses = true;
    mapViewModel->invalidateLayoutForTopicNode(a.get());
    ASSERT_TRUE(waitUntil([&] { return passLog.waiting() == 1; }));
    EXPECT_FALSE(executor()->isCurrentLayoutDataCommitted());

    mapViewModel->invalidateLayoutForTopicNode(b.get());
    ASSERT_TRUE(waitUntil([&] { return passLog.laidOutCount() == 2; }));
    // Released only after the second pass has started. While holdPasses is set, the first pass can
    // leave layOut only by being cancelled; an earlier release could let it end normally.
    passLog.release();
    ASSERT_TRUE(waitUntil([&] { return passLog.committed.size() == 1 && executor()->runningWorkerCount() == 0; }));
    QTest::qWait(30);

    EXPECT_EQ(passLog.cancelledCount(), 1);
    // The new change comes first, then the topic taken over from the cancelled pass.
    EXPECT_EQ(passLog.laidOutCopy().at(1), (QStringList{b->vlObjectId(), a->vlObjectId()}));
    ASSERT_EQ(passLog.committed.size(), 1) << "the overtaken pass is never committed";
    EXPECT_EQ(passLog.committed.first(), (QStringList{b->vlObjectId(), a->vlObjectId()}));
}

TEST_F(LayoutExecutorTest, AResultIsDroppedWhenTheViewModelsChangedEvenIfTheirCountDidNot)
{
    passLog.holdPasses = true;
    mapViewModel->invalidateLayoutForTopicNode(a.get());
    ASSERT_TRUE(waitUntil([&] { return passLog.waiting() == 1; }));

    // One topic comes and another goes while the pass runs: as many view
    // models as before, but not the same ones.
    mapViewModel->suspendLayout();
    // Both edits are made under suspendLayout, so that they start no pass of their own, which
    // would cancel the held one. cancelLayout ends the suspension without a pass, and the changes
    // stay queued for executeLayout below.
    const auto d = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("D"));
    central->deleteChild(c);
    mapViewModel->cancelLayout();
    ASSERT_TRUE(viewModelOf(d));
    ASSERT_FALSE(viewModelOf(c));
    passLog.release();
    ASSERT_TRUE(waitUntil([&] { return executor()->runningWorkerCount() == 0; }));
    QTest::qWait(30);
    EXPECT_TRUE(passLog.committed.isEmpty());
    EXPECT_FALSE(executor()->isCurrentLayoutDataCommitted());

    // The next pass lays out the dropped pass's topics with the new changes.
    mapViewModel->executeLayout();
    ASSERT_TRUE(waitUntil([&] { return passLog.committed.size() == 1; }));
    const QStringList last = passLog.laidOutCopy().last();
    EXPECT_TRUE(last.contains(a->vlObjectId()));
    EXPECT_TRUE(last.contains(d->vlObjectId()));
}

TEST_F(LayoutExecutorTest, WithBackgroundExecutionDisabledEveryPassEndsBeforeExecuteLayoutReturns)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("DisableBackgroundLayoutExecution");
    const QVariant saved = defaults.objectForKey(key);
    defaults.setBoolForKey(true, key);
    mapViewModel->setSuppressLayoutTrigger(true);
    mapViewModel->prepareForRemoval();
    // Made directly, as makeMapViewModel would set background execution itself and hide the
    // default. The default is put back right afterwards, so the executor has to read it while it
    // is being made.
    mapViewModel = VLMMapViewModel::initWithMap(map, true);
    defaults.setObjectForKey(saved, key);
    ASSERT_FALSE(executor()->isExecutedInBackground());

    passLog.committed.clear();
    passLog.ranOnMainThread.clear();
    mapViewModel->invalidateLayoutForTopicNode(b.get());
    ASSERT_EQ(passLog.committed.size(), 1);
    EXPECT_TRUE(passLog.committed.first().contains(b->vlObjectId()));
    EXPECT_TRUE(passLog.ranOnMainThreadCopy().first());
    EXPECT_TRUE(executor()->isCurrentLayoutDataCommitted());
}

TEST_F(LayoutExecutorTest, AnExceptionInAPassIsLoggedAndThePassDropped)
{
    passLog.throwInPass = true;
    mapViewModel->invalidateLayoutForTopicNode(a.get());
    ASSERT_TRUE(
        waitUntil([&] { return memory->messages().contains(QStringLiteral("Layout pass failed: broken outline")); }));
    // Unlike an overtaken or outdated pass, a failed one leaves nothing waiting to be committed.
    ASSERT_TRUE(waitUntil([&] { return executor()->isCurrentLayoutDataCommitted(); }));
    EXPECT_TRUE(passLog.committed.isEmpty());

    // Inline passes are guarded the same way.
    executor()->setIsExecutedInBackground(false);
    mapViewModel->invalidateLayoutForTopicNode(b.get());
    EXPECT_EQ(memory->messages().count(QStringLiteral("Layout pass failed: broken outline")), 2);

    passLog.throwInPass = false;
    mapViewModel->invalidateLayoutForTopicNode(c.get());
    EXPECT_EQ(passLog.committed.size(), 1);
}

TEST_F(LayoutExecutorTest, APassOfHiddenTopicsOnlyCommitsAndAnnouncesNothing)
{
    const auto hidden = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Hidden"));
    a->view()->setIsExpanded(false);
    layOutNow();
    passLog.committed.clear();
    NotificationRecorder layoutChanged(VLViewModelLayoutChanged, tokens);
    executor()->setIsExecutedInBackground(false);

    // With a collapsed, collectVisibleIds does not reach the hidden topic, so layOut finds none of
    // its changed ids visible and returns NothingToPlace.
    mapViewModel->invalidateLayoutForTopicNode(hidden.get());
    EXPECT_TRUE(passLog.committed.isEmpty());
    EXPECT_TRUE(layoutChanged.received.isEmpty());
    EXPECT_TRUE(executor()->isCurrentLayoutDataCommitted());
}

TEST_F(LayoutExecutorTest, NoResultReachesAMapViewModelPreparedForRemovalWhileItsPassRan)
{
    passLog.holdPasses = true;
    mapViewModel->invalidateLayoutForTopicNode(a.get());
    ASSERT_TRUE(waitUntil([&] { return passLog.waiting() == 1; }));
    mapViewModel->setSuppressLayoutTrigger(true);
    mapViewModel->prepareForRemoval();
    // The second call checks that removal may be repeated; TearDown makes a third.
    mapViewModel->prepareForRemoval();
    EXPECT_TRUE(mapViewModel->topicNodeViewDictionary().isEmpty());
    EXPECT_EQ(mapViewModel->layoutExecutor(), nullptr);
    vltest::processEvents();
    EXPECT_TRUE(passLog.committed.isEmpty());
    EXPECT_EQ(passLog.cancelledCount(), 1);
}

} // namespace
