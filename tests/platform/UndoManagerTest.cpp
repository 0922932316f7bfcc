#include "platform/VLException.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A model object whose setter follows the model pattern: register the
// inverse, then store.  Every run of the setter is logged.
struct Value
{
    QString name;
    int value = 0;
    QStringList *log = nullptr;
};

void setValue(VLUndoManager &um, const std::shared_ptr<Value> &v, int newValue)
{
    const int old = v->value;
    um.registerUndoWithTarget(v, QStringLiteral("setValue"),
                              [&um, old](const std::shared_ptr<Value> &t) { setValue(um, t, old); });
    v->value = newValue;
    if (v->log)
        v->log->append(QStringLiteral("%1=%2").arg(v->name).arg(newValue));
}

struct UndoFixture : ::testing::Test
{
    VLUndoManager um;
    QStringList log;
    std::shared_ptr<Value> a = std::make_shared<Value>(Value{QStringLiteral("a"), 0, &log});
    std::shared_ptr<Value> b = std::make_shared<Value>(Value{QStringLiteral("b"), 0, &log});

    void SetUp() override { vltest::processEvents(); }

    // One explicit top-level step.
    template <class F>
    void step(F f)
    {
        um.beginUndoGrouping();
        f();
        um.endUndoGrouping();
        if (um.groupingLevel() == 1) // the event group around it
            um.endUndoGrouping();
    }
};

} // namespace

TEST_F(UndoFixture, UndoRunsAGroupInReverseAndRedoRestores)
{
    setValue(um, a, 1);
    setValue(um, a, 2);
    setValue(um, b, 7);
    log.clear();
    um.undo(); // closes the open event group first
    // Forward order would leave a at 1.
    EXPECT_EQ(log, (QStringList{QStringLiteral("b=0"), QStringLiteral("a=1"), QStringLiteral("a=0")}));
    EXPECT_EQ(a->value, 0);
    EXPECT_FALSE(um.canUndo());
    ASSERT_TRUE(um.canRedo());

    log.clear();
    um.redo();
    EXPECT_EQ(log, (QStringList{QStringLiteral("a=1"), QStringLiteral("a=2"), QStringLiteral("b=7")}));
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(b->value, 7);
    EXPECT_TRUE(um.canUndo());
    EXPECT_FALSE(um.canRedo());

    um.undo();
    EXPECT_EQ(a->value, 0);
    EXPECT_EQ(b->value, 0);
}

TEST_F(UndoFixture, RegistrationsWhileUndoingFormTheRedoStepAndANewChangeClearsRedo)
{
    step([&] { setValue(um, a, 1); });
    step([&] { setValue(um, a, 2); });
    EXPECT_EQ(um.undoCount(), 2);

    bool sawUndoing = false;
    um.registerUndo(this, [&] { sawUndoing = um.isUndoing(); });
    um.undo();
    EXPECT_TRUE(sawUndoing);
    EXPECT_FALSE(um.isUndoing());

    um.undo();
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(um.undoCount(), 1);
    EXPECT_EQ(um.redoCount(), 1); // the closure above registered nothing: no redo step

    um.redo();
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(um.undoCount(), 2); // redo registrations go back on the undo stack
    um.undo();
    ASSERT_TRUE(um.canRedo());

    // A change outside undo and redo makes the redo steps meaningless.
    setValue(um, b, 5);
    EXPECT_FALSE(um.canRedo());
}

TEST_F(UndoFixture, DisabledRegistrationRecordsNothingAndNests)
{
    um.disableUndoRegistration();
    um.disableUndoRegistration();
    setValue(um, a, 1);
    um.enableUndoRegistration();
    EXPECT_FALSE(um.isUndoRegistrationEnabled());
    setValue(um, a, 2);
    EXPECT_EQ(um.groupingLevel(), 0); // not even a group was opened
    um.enableUndoRegistration();
    EXPECT_TRUE(um.isUndoRegistrationEnabled());
    vltest::processEvents();
    EXPECT_FALSE(um.canUndo());

    setValue(um, a, 3);
    um.undo();
    EXPECT_EQ(a->value, 2);

    EXPECT_THROW(um.enableUndoRegistration(), VLException);
}

TEST_F(UndoFixture, OneGroupPerEventLoopPass)
{
    setValue(um, a, 1);
    EXPECT_EQ(um.groupingLevel(), 1);
    um.beginUndoGrouping(); // folds into the pass's group
    setValue(um, b, 1);
    um.endUndoGrouping();
    setValue(um, a, 2);
    EXPECT_EQ(um.undoCount(), 0);
    EXPECT_TRUE(um.canUndo());

    vltest::processEvents();
    EXPECT_EQ(um.groupingLevel(), 0);
    EXPECT_EQ(um.undoCount(), 1);

    setValue(um, b, 2);
    vltest::processEvents();
    EXPECT_EQ(um.undoCount(), 2);

    um.undo();
    EXPECT_EQ(b->value, 1);
    EXPECT_EQ(a->value, 2);
    um.undo();
    EXPECT_EQ(a->value, 0);
    EXPECT_EQ(b->value, 0);
}

TEST_F(UndoFixture, AGroupLeftOpenAcrossTheIdleMomentClosesWhenItEnds)
{
    um.beginUndoGrouping();
    setValue(um, a, 1);
    vltest::processEvents();
    EXPECT_EQ(um.groupingLevel(), 2);
    um.endUndoGrouping();
    vltest::processEvents();
    EXPECT_EQ(um.groupingLevel(), 0);
    EXPECT_EQ(um.undoCount(), 1);
}

TEST_F(UndoFixture, ExplicitGroupsWithoutEventGrouping)
{
    um.setGroupsByEvent(false);
    EXPECT_THROW(setValue(um, a, 1), VLException);
    EXPECT_THROW(um.endUndoGrouping(), VLException);

    um.beginUndoGrouping();
    um.beginUndoGrouping();
    setValue(um, a, 1);
    EXPECT_THROW(um.undo(), VLException); // two levels open
    um.endUndoGrouping();
    setValue(um, b, 1);
    um.endUndoGrouping();
    EXPECT_EQ(um.undoCount(), 1);

    um.beginUndoGrouping(); // empty groups are dropped
    um.endUndoGrouping();
    EXPECT_EQ(um.undoCount(), 1);

    um.undo();
    EXPECT_EQ(a->value, 0);
    EXPECT_EQ(b->value, 0);
}

TEST_F(UndoFixture, LevelLimitDropsTheOldestSteps)
{
    um.setLevelsOfUndo(3);
    for (int i = 1; i <= 5; ++i)
        step([&] { setValue(um, a, i); });
    EXPECT_EQ(um.undoCount(), 3);
    while (um.canUndo())
        um.undo();
    EXPECT_EQ(a->value, 2); // steps 1 and 2 are gone

    um.setLevelsOfUndo(1); // lowering the limit trims the redo side too
    EXPECT_EQ(um.redoCount(), 1);
    um.redo();
    EXPECT_EQ(a->value, 3);
}

TEST_F(UndoFixture, RemoveAllActionsWithTarget)
{
    step([&] { setValue(um, a, 1); });
    step([&] {
        setValue(um, a, 2);
        setValue(um, b, 2);
    });
    um.removeAllActionsWithTarget(a);
    EXPECT_EQ(um.undoCount(), 1); // the step with only a's action is gone
    um.undo();
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(b->value, 0);
    EXPECT_FALSE(um.canUndo());

    // The identity form: any base pointer of the object names the same target.
    struct Base1
    {
        virtual ~Base1() = default;
        int x = 0;
    };
    struct Base2
    {
        virtual ~Base2() = default;
        int y = 0;
    };
    struct Both : Base1, Base2
    {};
    Both both;
    int runs = 0;
    um.registerUndo(static_cast<Base2 *>(&both), [&] { ++runs; });
    um.removeAllActionsWithTarget(static_cast<Base1 *>(&both));
    vltest::processEvents();
    EXPECT_FALSE(um.canUndo());
    EXPECT_EQ(runs, 0);
}

TEST_F(UndoFixture, RemovingATargetsActionsWhileUndoingStopsThem)
{
    int bRuns = 0;
    step([&] {
        um.registerUndo(b.get(), [&] { ++bRuns; });
        um.registerUndo(a.get(), [&] { um.removeAllActionsWithTarget(b.get()); });
    });
    um.undo();
    EXPECT_EQ(bRuns, 0);
}

TEST_F(UndoFixture, CoalescingKeepsTheFirstInverseOfARepeatedTask)
{
    struct Case
    {
        bool coalesces;
        int expectedActions;
    };
    for (const Case &c : {Case{true, 2}, Case{false, 4}}) {
        SCOPED_TRACE(c.coalesces);
        um.removeAllActions();
        a->value = 0;
        b->value = 0;
        um.setCoalescesTasks(c.coalesces);
        int actions = 0;
        um.beginUndoGrouping();
        setValue(um, a, 1);
        setValue(um, a, 2);
        setValue(um, a, 3); // same target and key as the last: dropped when coalescing
        setValue(um, b, 1); // another target: kept
        um.endUndoGrouping();
        um.endUndoGrouping();
        log.clear();
        um.undo();
        actions = int(log.size());
        EXPECT_EQ(actions, c.expectedActions);
        EXPECT_EQ(a->value, 0);
        EXPECT_EQ(b->value, 0);
    }

    // Only the last registration counts: an interleaved task breaks the run.
    um.removeAllActions();
    um.setCoalescesTasks(true);
    step([&] {
        setValue(um, a, 1);
        setValue(um, b, 1);
        setValue(um, a, 2);
    });
    log.clear();
    um.undo();
    EXPECT_EQ(log.size(), 3);
    EXPECT_EQ(a->value, 0);
}

// Typing key by key: each key is its own pass of the event loop.
TEST_F(UndoFixture, ARunOfTypingUndoesAsOneStepUntilSomethingElseIsRecorded)
{
    um.setCoalescesTasks(true);
    const quint64 run = um.beginCoalescingRun(a.get(), QStringLiteral("setValue"));
    const auto type = [&](int value) {
        setValue(um, a, value);
        vltest::processEvents();
    };
    const quint64 before = um.changeCount();
    type(1);
    type(2);
    type(3);
    EXPECT_EQ(um.undoCount(), 1);
    // The document still sees every edit (its edited mark, autosave).
    EXPECT_EQ(um.changeCount(), before + 3);
    um.undo();
    EXPECT_EQ(a->value, 0);
    um.redo();
    EXPECT_EQ(a->value, 3);

    // The redo above, a step of another target and an undo each end the
    // step the run typed into; the next key starts a new one.
    type(4);
    setValue(um, b, 1);
    vltest::processEvents();
    type(5);
    type(6);
    EXPECT_EQ(um.undoCount(), 4);
    um.undo();
    EXPECT_EQ(a->value, 4);
    type(7);
    type(8);
    um.undo();
    EXPECT_EQ(a->value, 4);
    EXPECT_EQ(b->value, 1);

    // Another key of the same target is not part of the run.
    um.registerUndoWithTarget(a, QStringLiteral("rename"), [](Value &) {});
    vltest::processEvents();
    const int steps = um.undoCount();
    type(9);
    um.registerUndoWithTarget(a, QStringLiteral("rename"), [](Value &) {});
    vltest::processEvents();
    EXPECT_EQ(um.undoCount(), steps + 2);

    // Once the run ends, every key is a step again.
    um.endCoalescingRun(run);
    type(10);
    type(11);
    EXPECT_EQ(um.undoCount(), steps + 4);
}

TEST_F(UndoFixture, ActionsKeepTheirTargetAlive)
{
    std::weak_ptr<Value> watch;
    {
        auto temp = std::make_shared<Value>(Value{QStringLiteral("t"), 0, &log});
        watch = temp;
        step([&] { setValue(um, temp, 4); });
    }
    ASSERT_FALSE(watch.expired());
    um.undo();
    EXPECT_EQ(log.last(), QStringLiteral("t=0"));
    um.removeAllActions();
    EXPECT_TRUE(watch.expired());
}

TEST_F(UndoFixture, AnExceptionDuringUndoDoesNotLeaveTheManagerUndoing)
{
    step([&] {
        setValue(um, a, 1);
        um.registerUndo(this, [] { VLException::raise(QStringLiteral("Boom"), QStringLiteral("failed")); });
        setValue(um, b, 1);
    });
    EXPECT_THROW(um.undo(), VLException);
    EXPECT_FALSE(um.isUndoing());
    EXPECT_EQ(b->value, 0);    // ran before the failure
    EXPECT_EQ(a->value, 1);    // the rest of the step is dropped
    EXPECT_TRUE(um.canRedo()); // what was undone can be redone

    setValue(um, a, 5); // registration works again
    um.undo();
    EXPECT_EQ(a->value, 1);
}

TEST_F(UndoFixture, ActionNamesAndMenuTitles)
{
    EXPECT_EQ(um.undoMenuItemTitle(), QStringLiteral("Undo"));
    EXPECT_EQ(um.redoMenuItemTitle(), QStringLiteral("Redo"));

    setValue(um, a, 1);
    um.setActionName(QStringLiteral("Create Subtopic"));
    EXPECT_EQ(um.undoActionName(), QStringLiteral("Create Subtopic")); // open group counts
    vltest::processEvents();
    setValue(um, b, 1);
    um.setActionName(QStringLiteral("Graft Topics"));
    vltest::processEvents();
    um.setActionName(QStringLiteral("Stray")); // no open group: names nothing

    EXPECT_EQ(um.undoMenuItemTitle(), QStringLiteral("Undo Graft Topics"));
    um.undo();
    EXPECT_EQ(um.undoMenuItemTitle(), QStringLiteral("Undo Create Subtopic"));
    EXPECT_EQ(um.redoMenuItemTitle(), QStringLiteral("Redo Graft Topics"));
    um.redo();
    EXPECT_EQ(um.undoActionName(), QStringLiteral("Graft Topics"));

    // A setter that names its step, run by an undo or a redo, keeps the name
    // of the step being reversed.
    step([&] {
        const int old = a->value;
        um.registerUndoWithTarget(a, QStringLiteral("setValue"), [this, old](const std::shared_ptr<Value> &t) {
            setValue(um, t, old);
            um.setActionName(QStringLiteral("Edit Value"));
        });
        a->value = 7;
        um.setActionName(QStringLiteral("Delete"));
    });
    um.undo();
    EXPECT_EQ(um.redoMenuItemTitle(), QStringLiteral("Redo Delete"));
    um.redo();
    EXPECT_EQ(um.undoMenuItemTitle(), QStringLiteral("Undo Delete"));
}

TEST_F(UndoFixture, AnnouncesItsChanges)
{
    QStringList seen;
    QObject observer;
    for (const QString &name :
         {VLUndoManager::DidOpenUndoGroupNotification, VLUndoManager::DidCloseUndoGroupNotification,
          VLUndoManager::WillUndoChangeNotification, VLUndoManager::DidUndoChangeNotification,
          VLUndoManager::WillRedoChangeNotification, VLUndoManager::DidRedoChangeNotification}) {
        VLNotificationCenter::defaultCenter().addObserver(&observer, name, &um, [&](const VLNotification &n) {
            QString entry = n.name().mid(QStringLiteral("VLUndoManager").size());
            if (n.userInfoValue(VLUndoManager::GroupIsDiscardedKey).toBool())
                entry += QStringLiteral("(discarded)");
            if (n.name() == VLUndoManager::DidUndoChangeNotification)
                entry += um.isUndoing() ? QStringLiteral("(undoing)") : QString();
            seen << entry;
        });
    }
    const quint64 changes = um.changeCount();
    setValue(um, a, 1);
    vltest::processEvents();
    um.beginUndoGrouping();
    um.endUndoGrouping();
    um.endUndoGrouping();
    um.undo();
    um.redo();
    EXPECT_EQ(seen, (QStringList{
                        QStringLiteral("DidOpenUndoGroupNotification"), QStringLiteral("DidCloseUndoGroupNotification"),
                        QStringLiteral("DidOpenUndoGroupNotification"), QStringLiteral("DidOpenUndoGroupNotification"),
                        QStringLiteral("DidCloseUndoGroupNotification"),
                        QStringLiteral("DidCloseUndoGroupNotification(discarded)"),
                        QStringLiteral("WillUndoChangeNotification"), QStringLiteral("DidUndoChangeNotification"),
                        QStringLiteral("WillRedoChangeNotification"), QStringLiteral("DidRedoChangeNotification")}));
    EXPECT_EQ(um.changeCount(), changes + 3);
}
