/*
 * Checks key-value observation from subscription to removal: a topic gets a watcher through
 * addObserver, its name is changed, and the test compares what the watcher recorded, what the
 * centre still lists and what was logged. Registrations are looked up by observed object and by
 * observer, since the end of either side has to clear both views. Tests in one run share the
 * centre from defaultCenter(), so they query it by the addresses of their own objects instead of
 * expecting it to be empty. The observer classes carry Q_OBJECT inside a .cpp, which is why the
 * generated .moc is included at the end.
 */
#include "foundation/VLKVONotification.h"
#include "platform/VLLogger.h"
#include "support/LogCapture.h"
#include "support/NamedObject.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

// Handlers live in a named namespace: their names are looked up among the
// exported symbols for log lines.
namespace kvocentertest {

using Topic = vltest::NamedObject;

// One recorded notice. Key path, change and user info are copies, because the handler gets them by
// reference and the test reads them later; the object is a bare pointer, compared by address, that
// keeps nothing alive.
struct Call
{
    QString keyPath;
    VLObject *object;
    VLKeyValueChange change;
    QVariant userInfo;
};

// Observer with two handlers of the same signature, so a test can tell removal by handler from
// removal by observer and key path alone. It records without a lock.
class Watcher : public VLObject
{
    Q_OBJECT

public:
    void nameChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo)
    {
        // Stored before onCall runs, so a callback that removes the subscription still leaves this
        // notice counted.
        calls.push_back({keyPath, object, change, userInfo});
        if (onCall)
            onCall();
    }
    void otherChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &) { ++other; }

    std::vector<Call> calls;
    int other = 0;
    // Hook run inside the notice. It is empty unless a test sets it, and calling an empty
    // std::function throws, hence the check in the handler.
    std::function<void()> onCall;
};

// An observer that is no VLObject, as a window or view may be.
class PlainWatcher : public QObject
{
    Q_OBJECT

public:
    void nameChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &) { ++calls; }
    int calls = 0;
};

// An observer whose own tear-down changes what it observes.
class DyingWatcher : public VLObject
{
    Q_OBJECT

public:
    // When the last shared_ptr lets go, the use count is already zero here but the members still
    // exist, so the notice caused by setName could still find a working object to call.
    ~DyingWatcher() override
    {
        dying = true;
        if (topic)
            topic->setName(QStringLiteral("changed while the observer goes"));
    }
    void nameChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &)
    {
        ++(dying ? *callsWhileDying : calls);
    }

    Topic *topic = nullptr;
    bool dying = false;
    int calls = 0;
    // Points to a counter outside the object, because the test reads it after the observer is
    // gone; a notice during tear-down would write through it.
    int *callsWhileDying = nullptr;
};

// The name is set before anyone observes, so this first change causes no notice and a test's
// counts start at zero.
std::shared_ptr<Topic> makeTopic(const QString &name)
{
    auto topic = std::make_shared<Topic>();
    topic->setName(name);
    return topic;
}

struct ObservationCenter : vltest::LogCapture
{
    VLKVONotificationCenter *center = VLKVONotificationCenter::defaultCenter();
};

TEST_F(ObservationCenter, HandlerGetsKeyPathObjectChangeAndUserInfo)
{
    auto topic = makeTopic(QStringLiteral("old"));
    auto watcher = std::make_shared<Watcher>();
    // Options 3 asks for both the old and the new value, which the checks on the change depend on.
    // Removal does not need the returned observation.
    const auto observation = topic->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath,
                                                QStringLiteral("U"), 3);
    ASSERT_TRUE(observation);
    topic->setName(QStringLiteral("new"));
    ASSERT_EQ(watcher->calls.size(), 1u);
    const Call &call = watcher->calls[0];
    EXPECT_EQ(call.keyPath, QStringLiteral("name"));
    EXPECT_EQ(call.object, topic.get());
    EXPECT_EQ(call.change.oldValue.toString(), QStringLiteral("old"));
    EXPECT_EQ(call.change.newValue.toString(), QStringLiteral("new"));
    EXPECT_EQ(call.userInfo.toString(), QStringLiteral("U"));

    // Diagnostics name the parties and the handler.
    const QStringList lines = topic->allVLKVOObservations();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("Observer: kvocentertest::Watcher %1: Observing: vltest::NamedObject %2 name "
                                       "Selector: nameChangedForKeyPath")
                            .arg(watcher->pointerString(), topic->pointerString()));
    EXPECT_TRUE(observation->description().startsWith(
        QStringLiteral("<VLKVObservation %1 ivars:\n   keyPath: name\n   observer: kvocentertest::Watcher %2\n"
                       "   selector: nameChangedForKeyPath\n")
            .arg(VLObject::pointerString(observation.get()), watcher->pointerString())))
        << qPrintable(observation->description());
    EXPECT_TRUE(center->description().contains(topic->pointerString()));

    topic->removeObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    EXPECT_TRUE(log->messages().isEmpty()) << qPrintable(log->messages().join('\n'));
}

// Equal registrations are kept side by side, not merged, while removal matches on observer, key
// path and handler and so takes both at once.
TEST_F(ObservationCenter, SameHandlerTwiceGivesTwoCallsAndOneRemovalEndsBoth)
{
    auto topic = makeTopic(QStringLiteral("a"));
    auto watcher = std::make_shared<Watcher>();
    topic->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    topic->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    topic->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::otherChangedForKeyPath);
    topic->setName(QStringLiteral("b"));
    EXPECT_EQ(watcher->calls.size(), 2u);
    EXPECT_EQ(watcher->other, 1);

    topic->removeObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    // After the removal the doubled handler stays at 2 and the other goes from 1 to 2, so the
    // match did not reach beyond its own handler.
    topic->setName(QStringLiteral("c"));
    EXPECT_EQ(watcher->calls.size(), 2u);
    EXPECT_EQ(watcher->other, 2);
    EXPECT_EQ(center->allObservationsForObject(topic.get()).size(), 1);

    topic->removeObserver(watcher.get(), QStringLiteral("name"), &Watcher::otherChangedForKeyPath);
    EXPECT_TRUE(center->allObservationsForObject(topic.get()).isEmpty());
    EXPECT_TRUE(center->allObservationsForObserver(watcher.get()).isEmpty());
    EXPECT_FALSE(center->description().contains(topic->pointerString()));
    EXPECT_FALSE(topic->hasObservers());

    // Removing what is no longer there through the subscription call is quiet.
    topic->removeObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    EXPECT_TRUE(log->messages().isEmpty()) << qPrintable(log->messages().join('\n'));
}

// Covers the removal form that takes the observation itself in the observer's place. A mismatch is
// logged and does not throw.
TEST_F(ObservationCenter, RemovingANeverAddedObservationLogsAndGoesOn)
{
    auto topic = makeTopic(QStringLiteral("a"));
    auto other = makeTopic(QStringLiteral("b"));
    auto watcher = std::make_shared<Watcher>();
    const auto observation = other->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);

    // Registered on `other`, removed from `topic`.
    EXPECT_NO_THROW(topic->removeObserver(observation.get(), QStringLiteral("name")));
    const QStringList messages = log->messages();
    ASSERT_EQ(messages.size(), 2) << qPrintable(messages.join('\n'));
    EXPECT_EQ(messages[0], QStringLiteral("Error removing observer ") + observation->description()
                               + QStringLiteral(" for key path name"));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Stack trace \n")));
    // lines() carries the level in front, whereas messages() starts with the text, so the level is
    // checked here.
    for (const QString &line : log->lines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("ERROR"))) << qPrintable(line);
    // The subscription on `other` is untouched.
    EXPECT_EQ(center->allObservationsForObserver(watcher.get()).size(), 1);
    other->setName(QStringLiteral("c"));
    EXPECT_EQ(watcher->calls.size(), 1u);

    // A removal through the platform call keeps the registry in step, and a
    // second one is only logged.
    other->removeObserver(observation.get(), QStringLiteral("name"));
    EXPECT_TRUE(center->allObservationsForObject(other.get()).isEmpty());
    // The first failed removal logged a text of the same form; without clearing, it could satisfy
    // the check below on its own.
    log->clear();
    EXPECT_NO_THROW(other->removeObserver(observation.get(), QStringLiteral("name")));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Error removing observer ") + observation->description()
                                     + QStringLiteral(" for key path name")));
}

TEST_F(ObservationCenter, RemoveObserverEndsItsObservationsEverywhere)
{
    std::shared_ptr<Topic> topics[3] = {makeTopic(QStringLiteral("1")), makeTopic(QStringLiteral("2")),
                                        makeTopic(QStringLiteral("3"))};
    auto watcher = std::make_shared<Watcher>();
    auto bystander = std::make_shared<Watcher>();
    for (const auto &topic : topics)
        topic->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    // Shares topics[0] with the watcher, so the one entry left there shows that removal picks by
    // observer and does not clear the whole object.
    topics[0]->addObserver(bystander.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);

    center->removeObserver(watcher.get());
    for (const auto &topic : topics)
        topic->setName(QStringLiteral("x"));
    EXPECT_TRUE(watcher->calls.empty());
    EXPECT_EQ(bystander->calls.size(), 1u);
    EXPECT_EQ(center->allObservationsForObject(topics[0].get()).size(), 1);
    EXPECT_TRUE(center->allObservationsForObject(topics[1].get()).isEmpty());
    EXPECT_TRUE(center->allObservationsForObject(topics[2].get()).isEmpty());
    EXPECT_TRUE(center->allObservationsForObserver(watcher.get()).isEmpty());
    center->removeObserver(bystander.get());
}

TEST_F(ObservationCenter, DestroyedObserverIsNeverCalledAndIsDropped)
{
    auto topic = makeTopic(QStringLiteral("a"));

    // Held by shared_ptr: gone for delivery as soon as its last owner lets go.
    auto watcher = std::make_shared<Watcher>();
    topic->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    // Saved before the reset, since the log message names the observer by an address that cannot
    // be asked for afterwards.
    const QString address = watcher->pointerString();
    watcher.reset();

    // A plain QObject observer.
    auto *plain = new PlainWatcher;
    topic->addObserver(plain, QStringLiteral("name"), &PlainWatcher::nameChangedForKeyPath);
    // No shared_ptr owns this one, so its end cannot show as an expired owner count and the
    // registry has to learn of it another way.
    delete plain;

    EXPECT_TRUE(center->allObservationsForObject(topic.get()).isEmpty());
    EXPECT_FALSE(topic->hasObservers());
    const QStringList messages = log->messages();
    ASSERT_EQ(messages.size(), 2) << qPrintable(messages.join('\n'));
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Observer kvocentertest::Watcher %1 was destroyed while still "
                                                      "observing; dropping its observations: name of %2")
                                           .arg(address, topic->pointerString())))
        << qPrintable(messages[0]);
    EXPECT_TRUE(messages[1].contains(QStringLiteral("kvocentertest::PlainWatcher"))) << qPrintable(messages[1]);
    for (const QString &line : log->lines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("WARN"))) << qPrintable(line);
    topic->setName(QStringLiteral("b")); // would touch freed memory if either were called

    // A change made by the observer's own tear-down, before the registry has
    // heard of it, is not delivered either.
    int callsWhileDying = 0;
    auto dying = std::make_shared<DyingWatcher>();
    dying->topic = topic.get();
    dying->callsWhileDying = &callsWhileDying;
    topic->addObserver(dying.get(), QStringLiteral("name"), &DyingWatcher::nameChangedForKeyPath);
    // A control change while the observer is alive: the one call proves that the subscription
    // works, so the zero below is not due to a missing registration.
    topic->setName(QStringLiteral("c"));
    EXPECT_EQ(dying->calls, 1);
    dying.reset();
    // Confirms that the tear-down change really took place; otherwise a count of zero would prove
    // nothing.
    EXPECT_EQ(topic->name(), QStringLiteral("changed while the observer goes"));
    EXPECT_EQ(callsWhileDying, 0);
    EXPECT_TRUE(center->allObservationsForObject(topic.get()).isEmpty());
}

TEST_F(ObservationCenter, ObservedObjectDestroyedLeavesNoEntry)
{
    auto watcher = std::make_shared<Watcher>();
    auto topic = makeTopic(QStringLiteral("a"));
    topic->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    // Kept as a lookup key and not dereferenced here. A later object may be given the same
    // address, so a leftover entry would be taken for one of its own.
    const VLObject *address = topic.get();
    topic.reset();
    EXPECT_TRUE(center->allObservationsForObject(address).isEmpty());
    EXPECT_TRUE(center->allObservationsForObserver(watcher.get()).isEmpty());
    center->removeObserver(watcher.get()); // nothing left to touch
}

TEST_F(ObservationCenter, InitialAndPriorNoticesReachTheHandler)
{
    // Options 13, as a topic watches its own text: one notice at once, then one
    // before and one after each change.
    auto topic = makeTopic(QStringLiteral("a"));
    auto watcher = std::make_shared<Watcher>();
    topic->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath, QStringLiteral("U"),
                       VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior
                           | VLKeyValueObservingOptionNew);
    ASSERT_EQ(watcher->calls.size(), 1u);
    EXPECT_EQ(watcher->calls[0].change.newValue.toString(), QStringLiteral("a"));
    EXPECT_FALSE(watcher->calls[0].change.isPrior);
    EXPECT_EQ(watcher->calls[0].userInfo.toString(), QStringLiteral("U"));

    topic->setName(QStringLiteral("b"));
    ASSERT_EQ(watcher->calls.size(), 3u);
    EXPECT_TRUE(watcher->calls[1].change.isPrior);
    // Sent before the new name is in place, so it carries no new value although that option was
    // set.
    EXPECT_FALSE(watcher->calls[1].change.newValue.isValid());
    EXPECT_FALSE(watcher->calls[2].change.isPrior);
    EXPECT_EQ(watcher->calls[2].change.newValue.toString(), QStringLiteral("b"));
    EXPECT_FALSE(watcher->calls[2].change.oldValue.isValid()); // not asked for
    center->removeObserver(watcher.get());
}

TEST_F(ObservationCenter, EventCallsTheSubscribedHandlerOnce)
{
    auto topic = makeTopic(QStringLiteral("a"));
    auto watcher = std::make_shared<Watcher>();
    // An event name takes the place of a key path, so events share the subscription and removal
    // calls used for properties.
    topic->addObserver(watcher.get(), QStringLiteral("SizeChanged"), &Watcher::nameChangedForKeyPath);
    topic->raiseWindowsStyleEventWithName(QStringLiteral("LayoutInvalid")); // not subscribed
    EXPECT_TRUE(watcher->calls.empty());
    topic->raiseWindowsStyleEventWithName(QStringLiteral("SizeChanged"));
    ASSERT_EQ(watcher->calls.size(), 1u);
    EXPECT_EQ(watcher->calls[0].keyPath, QStringLiteral("SizeChanged"));
    EXPECT_EQ(watcher->calls[0].object, topic.get());
    // An event has no old or new value, so the change is empty; the user info is invalid because
    // none was given at subscription.
    EXPECT_FALSE(watcher->calls[0].change.newValue.isValid());
    EXPECT_FALSE(watcher->calls[0].userInfo.isValid());
    topic->removeObserver(watcher.get(), QStringLiteral("SizeChanged"), &Watcher::nameChangedForKeyPath);
    EXPECT_TRUE(log->messages().isEmpty()) << qPrintable(log->messages().join('\n'));
}

TEST_F(ObservationCenter, HandlerMayRemoveItsOwnSubscription)
{
    auto topic = makeTopic(QStringLiteral("a"));
    auto watcher = std::make_shared<Watcher>();
    auto other = std::make_shared<Watcher>();
    watcher->onCall = [&] {
        // Removes the entry while its own notice is being delivered. The delivery must cope with
        // the altered registry and still reach the next observer.
        topic->removeObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    };
    topic->addObserver(watcher.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    topic->addObserver(other.get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    topic->setName(QStringLiteral("b"));
    topic->setName(QStringLiteral("c"));
    EXPECT_EQ(watcher->calls.size(), 1u);
    EXPECT_EQ(other->calls.size(), 2u);
    center->removeObserver(other.get());
}

TEST_F(ObservationCenter, BlockFormGetsKeyPathObjectAndChange)
{
    auto topic = makeTopic(QStringLiteral("a"));
    auto watcher = std::make_shared<Watcher>();
    QStringList seen;
    // The block form takes no user info; the options follow the block. The block writes to a local
    // list by reference, so the subscription has to end before that list goes out of scope.
    topic->addObserver(
        watcher.get(), QStringLiteral("name"),
        [&](const QString &keyPath, VLObject *object, const VLKeyValueChange &change) {
            seen << keyPath + QLatin1Char(' ') + object->pointerString() + QLatin1Char(' ')
                        + change.newValue.toString();
        },
        VLKeyValueObservingOptionNew);
    topic->setName(QStringLiteral("b"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("name ") + topic->pointerString() + QStringLiteral(" b")});
    const QStringList lines = topic->allVLKVOObservations();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Selector: (null) <VLKVOBlock: "))) << qPrintable(lines[0]);
    // A block has no member function to name in the handler form of removal, so it is ended by
    // observer.
    center->removeObserver(watcher.get());
    EXPECT_FALSE(topic->hasObservers());
}

TEST_F(ObservationCenter, RegistrationFromSeveralThreadsIsConsistent)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 50;
    auto topic = makeTopic(QStringLiteral("a"));
    std::vector<std::shared_ptr<Watcher>> watchers;
    for (int i = 0; i < kThreads; ++i)
        watchers.push_back(std::make_shared<Watcher>());

    // Runs work(t) on all threads at once: the latch holds each thread until the last has arrived,
    // which makes overlapping calls likely. Joining before the return keeps the latch alive for
    // its users and lets the checks between runs work on a settled state.
    auto runAll = [&](auto work) {
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop goes on changing it while threads start; the
            // references stay valid until the joins.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                work(t);
            });
        }
        for (auto &thread : threads)
            thread.join();
    };

    // Each thread subscribes its own watcher to the same topic, so they compete for the shared
    // registry: 8 threads with 50 registrations each must leave 400 entries.
    runAll([&](int t) {
        for (int i = 0; i < kEach; ++i)
            topic->addObserver(watchers[t].get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    });
    EXPECT_EQ(center->allObservationsForObject(topic.get()).size(), kThreads * kEach);
    // Changed from the main thread alone, because Watcher records without a lock; each watcher
    // then holds 50 calls.
    topic->setName(QStringLiteral("b"));
    for (const auto &watcher : watchers)
        EXPECT_EQ(watcher->calls.size(), size_t(kEach));

    // One call per thread is enough, as a removal ends all 50 equal registrations of that watcher.
    runAll([&](int t) {
        topic->removeObserver(watchers[t].get(), QStringLiteral("name"), &Watcher::nameChangedForKeyPath);
    });
    EXPECT_TRUE(center->allObservationsForObject(topic.get()).isEmpty());
    EXPECT_FALSE(topic->hasObservers());
    for (const auto &watcher : watchers)
        EXPECT_TRUE(center->allObservationsForObserver(watcher.get()).isEmpty());
}

// Uses TEST and not the fixture, because ObservationCenter calls defaultCenter() while it is
// constructed and would make the centre before the threads compete for it.
TEST(VLKVONotificationCenterDeathTest, FirstCallsFromTwoThreadsGetOneCentre)
{
    // In a fresh process, where no centre has been made yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary afresh for this statement instead of merely
    // forking, so a centre made by an earlier test does not exist there. The child reports through
    // its exit code: 0 when every thread got the same non-null pointer, 1 otherwise.
    EXPECT_EXIT(
        {
            constexpr int kThreads = 8;
            std::latch start(kThreads);
            VLKVONotificationCenter *seen[kThreads] = {};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    start.arrive_and_wait();
                    seen[t] = VLKVONotificationCenter::defaultCenter();
                });
            }
            for (auto &thread : threads)
                thread.join();
            bool same = seen[0] != nullptr;
            for (VLKVONotificationCenter *center : seen)
                same = same && center == seen[0] && center == VLKVONotificationCenter::defaultCenter();
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace kvocentertest

#include "VLKVONotificationCenterTest.moc"
