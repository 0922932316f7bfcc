/*
 * Checks that a forwarder passes on an object's changes just as a direct subscription does, and
 * that nothing arrives once an observer, forwarder or target has gone. Listeners append each call
 * to one log shared by the fixture, so content and order can be compared across observers. A test
 * registers through a forwarder made for a listener, changes the topic's name or raises an event,
 * and reads the log. Ending a forwarder differs from removing a key: its registrations then stay
 * on the target, silent, until they are dropped or the target goes.
 */
#include "foundation/VLKVOKeyForwarder.h"
#include "foundation/VLKVONotification.h"
#include "support/LogCapture.h"
#include "support/NamedObject.h"

#include <gtest/gtest.h>

namespace keyforwardertest {

using Topic = vltest::NamedObject;

// One call as a listener received it. The values are copied, so an entry can be read after the
// change is over. The object is a bare pointer that the tests compare and do not follow.
struct Heard
{
    QString who;
    QString keyPath;
    VLObject *object = nullptr;
    bool prior = false;
    QVariant oldValue;
    QVariant newValue;
    QVariant userInfo;
};

// Every observer of a test writes what it hears, in order, to one log.
class Listener : public VLObject
{
    Q_OBJECT

public:
    // The log is not owned and must outlive the listener; here it is a member of the fixture,
    // while the listeners are locals of the tests.
    Listener(QString name, std::vector<Heard> *log) : m_name(std::move(name)), m_log(log) {}

    // Serves direct subscriptions and forwarded ones alike, so differences in the log come from
    // the way of registering. The call is logged before onHeard runs, so a hook that ends or
    // releases something finds this call already recorded.
    void changedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                           const QVariant &userInfo)
    {
        m_log->push_back({m_name, keyPath, object, change.isPrior, change.oldValue, change.newValue, userInfo});
        if (onHeard)
            onHeard();
    }

    // When set, it runs in the middle of a notification, before observers further down the line
    // are called.
    std::function<void()> onHeard;

private:
    QString m_name;
    std::vector<Heard> *m_log;
};

using Handler = VLKVOForwardedMethod<Listener>;

// The handler is static because its address is put into a VLKVOForwardedKeys below, and so it
// outlives the registrations that use it. It carries no user info.
const Handler &plainHandler()
{
    static const Handler handler(&Listener::changedForKeyPath);
    return handler;
}

const Handler &numberedHandler()
{
    // The 7 arrives as user info with each call, which tells this handler from the plain one.
    static const Handler handler(&Listener::changedForKeyPath, 7);
    return handler;
}

// GoogleTest makes a new fixture for each test, so each starts with an empty log and a topic
// nobody observes.
class KeyForwarderTest : public vltest::LogCapture
{
protected:
    std::shared_ptr<Listener> listener(const QString &name) { return std::make_shared<Listener>(name, &heard); }

    // The observer named `reference` and the other one heard the same calls
    // about the topic, in the same order.
    void expectHeardAlike(const QString &reference) const
    {
        std::vector<Heard> byReference, byOther;
        // Everything not heard by the reference counts as the other side, so this works with
        // exactly two listeners in the log.
        for (const Heard &each : heard)
            (each.who == reference ? byReference : byOther).push_back(each);
        // Two empty lists would compare equal, so at least one call is required. A failed ASSERT
        // leaves this function but not the test that called it.
        ASSERT_FALSE(byOther.empty());
        ASSERT_EQ(byReference.size(), byOther.size());
        for (size_t i = 0; i < byOther.size(); ++i) {
            EXPECT_EQ(byOther[i].keyPath, byReference[i].keyPath);
            // The object is held against the fixture's topic, so the test has to use that topic as
            // its target.
            EXPECT_EQ(byOther[i].object, topic.get());
            EXPECT_EQ(byOther[i].prior, byReference[i].prior);
            EXPECT_EQ(byOther[i].oldValue, byReference[i].oldValue);
            EXPECT_EQ(byOther[i].newValue, byReference[i].newValue);
            EXPECT_EQ(byOther[i].userInfo, byReference[i].userInfo);
        }
    }

    // Declared before the topic and so destroyed after it: the log still exists while the topic
    // goes.
    std::vector<Heard> heard;
    std::shared_ptr<Topic> topic = std::make_shared<Topic>();
};

// What a forwarded registration hears is what a subscription with the same
// options hears, call for call.
TEST_F(KeyForwarderTest, HearsWhatASubscriptionWithTheSameOptionsHears)
{
    struct Case
    {
        const char *what;
        quint64 options;
    };
    const Case cases[] = {
        {"no options", 0},
        {"prior", VLKeyValueObservingOptionPrior},
        {"old and new", VLKeyValueObservingOptionOld | VLKeyValueObservingOptionNew},
        {"initial", VLKeyValueObservingOptionInitial},
        {"initial with new", VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionNew},
        {"everything", VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior | VLKeyValueObservingOptionOld
                           | VLKeyValueObservingOptionNew},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        // Set before anyone registers, so nobody hears it, and each round reports the same old
        // value whatever the last round left behind.
        topic->setName(QStringLiteral("first"));
        const auto subscribed = listener(QStringLiteral("subscribed"));
        const auto forwarded = listener(QStringLiteral("forwarded"));
        // The user info and options are the same as in the forwarded registration below, which
        // makes the two logs comparable field by field.
        topic->addObserver(subscribed.get(), QStringLiteral("name"), &Listener::changedForKeyPath, 7, c.options);
        const auto keys = VLKVOKeyForwarder::forObserver(forwarded.get());
        keys->addObserver(topic.get(), QStringLiteral("name"), numberedHandler(), c.options);
        topic->setName(QStringLiteral("second"));

        expectHeardAlike(QStringLiteral("subscribed"));
        for (const Heard &each : heard)
            EXPECT_EQ(each.userInfo, QVariant(7));

        topic->removeObserver(subscribed.get(), QStringLiteral("name"), &Listener::changedForKeyPath);
        keys->removeObserver(topic.get(), QStringLiteral("name"));
        // Both registrations must be gone before the next round, which uses the same topic with
        // new listeners.
        EXPECT_FALSE(topic->hasObservers());
        heard.clear();
        // A further change proves that the removed registrations are silent as well as uncounted.
        topic->setName(QStringLiteral("third"));
        EXPECT_TRUE(heard.empty());
    }
}

// Keys registered together hear, key for key, what each registered alone
// hears (the key itself as the path, the key's own handler, the initial
// calls in the keys' order), from a single registration on the target.
TEST_F(KeyForwarderTest, KeysRegisteredTogetherHearWhatEachRegisteredAloneHears)
{
    // The two keys have different handlers, one with user info 7 and one with none, so calls sent
    // to the wrong handler would show up in the comparison of userInfo.
    const VLKVOForwardedKeys together(
        {{QStringLiteral("name"), &numberedHandler()}, {QStringLiteral("Event"), &plainHandler()}});
    const quint64 optionSets[] = {0, VLKeyValueObservingOptionPrior,
                                  VLKeyValueObservingOptionOld | VLKeyValueObservingOptionNew,
                                  VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionNew,
                                  VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior
                                      | VLKeyValueObservingOptionOld | VLKeyValueObservingOptionNew};
    for (const quint64 options : optionSets) {
        SCOPED_TRACE(options);
        heard.clear();
        topic->setName(QStringLiteral("first"));
        const auto alone = listener(QStringLiteral("alone"));
        const auto grouped = listener(QStringLiteral("grouped"));
        const auto aloneKeys = VLKVOKeyForwarder::forObserver(alone.get());
        const auto groupedKeys = VLKVOKeyForwarder::forObserver(grouped.get());
        aloneKeys->addObserver(topic.get(), QStringLiteral("name"), numberedHandler(), options);
        aloneKeys->addObserver(topic.get(), QStringLiteral("Event"), plainHandler(), options);
        // Taken after the two single registrations and before the group, so the growth below is
        // the group's alone: one entry for two keys.
        const qsizetype before = topic->observationInfo().size();
        groupedKeys->addObserver(topic.get(), together, options);
        EXPECT_EQ(topic->observationInfo().size(), before + 1);
        topic->setName(QStringLiteral("second"));
        topic->raiseWindowsStyleEventWithName(QStringLiteral("Event"));
        // Neither listener watches this event. Were the single registration of the group to let it
        // through, the grouped listener would have one call too many.
        topic->raiseWindowsStyleEventWithName(QStringLiteral("Unwatched"));

        expectHeardAlike(QStringLiteral("alone"));

        // The same group object takes the whole registration away in one call, which brings the
        // count back to where it was.
        groupedKeys->removeObserver(topic.get(), together);
        EXPECT_EQ(topic->observationInfo().size(), before);
        aloneKeys->removeObserver(topic.get(), QStringLiteral("name"));
        aloneKeys->removeObserver(topic.get(), QStringLiteral("Event"));
        EXPECT_FALSE(topic->hasObservers());
        // The log is emptied so that whatever is in it after the next two lines came from a
        // registration that should be gone.
        heard.clear();
        topic->setName(QStringLiteral("third"));
        topic->raiseWindowsStyleEventWithName(QStringLiteral("Event"));
        EXPECT_TRUE(heard.empty());
    }
}

// A path of several keys is never a dotted path: such a registration is
// refused with a warning.
TEST_F(KeyForwarderTest, SeveralKeysWithADottedPathAreRefused)
{
    const auto a = listener(QStringLiteral("a"));
    // The bar separates two keys, and the second is a dotted path. The registration is refused as
    // a whole, so the valid key "name" is not observed either.
    topic->addObserver(a.get(), QStringLiteral("name|owner.name"), &Listener::changedForKeyPath);
    EXPECT_FALSE(topic->hasObservers());
    EXPECT_TRUE(
        logged(topic->description()
               + QStringLiteral(": ignored a registration of several keys with a dotted path (name|owner.name)")));
}

// Observers of one key hear a change in the order they registered, however
// they registered; removing one registration leaves every other one.
TEST_F(KeyForwarderTest, EveryObserverHearsInRegistrationOrderAndRemovalEndsOnlyItsOwn)
{
    const auto a = listener(QStringLiteral("a"));
    const auto b = listener(QStringLiteral("b"));
    const auto c = listener(QStringLiteral("c"));
    const auto aKeys = VLKVOKeyForwarder::forObserver(a.get());
    const auto cKeys = VLKVOKeyForwarder::forObserver(c.get());
    aKeys->addObserver(topic.get(), QStringLiteral("name"), plainHandler());
    // A direct subscription placed between two forwarded ones, so the order check covers both ways
    // of registering.
    topic->addObserver(b.get(), QStringLiteral("name"), &Listener::changedForKeyPath);
    cKeys->addObserver(topic.get(), QStringLiteral("name"), plainHandler());
    // A second key of the same forwarder on the same object.
    aKeys->addObserver(topic.get(), QStringLiteral("Event"), numberedHandler());

    topic->setName(QStringLiteral("x"));
    topic->raiseWindowsStyleEventWithName(QStringLiteral("Event"));
    // Three observers hear the name and one hears the event, which makes four calls. The ASSERT
    // guards the indexes used below.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].who, QStringLiteral("a"));
    EXPECT_EQ(heard[1].who, QStringLiteral("b"));
    EXPECT_EQ(heard[2].who, QStringLiteral("c"));
    EXPECT_EQ(heard[3].who, QStringLiteral("a"));
    EXPECT_EQ(heard[3].keyPath, QStringLiteral("Event"));
    EXPECT_EQ(heard[3].userInfo, QVariant(7));

    heard.clear();
    // Ends the registration of one key; the same forwarder's key "Event" stays. The next round
    // therefore has three calls: b and c for the name, then a for the event.
    aKeys->removeObserver(topic.get(), QStringLiteral("name"));
    topic->setName(QStringLiteral("y"));
    topic->raiseWindowsStyleEventWithName(QStringLiteral("Event"));
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].who, QStringLiteral("b"));
    EXPECT_EQ(heard[1].who, QStringLiteral("c"));
    EXPECT_EQ(heard[2].who, QStringLiteral("a"));
}

// Nothing reaches an observer that stopped or went, through a registration
// still standing or one a change under way is about to call.
TEST_F(KeyForwarderTest, NothingReachesAnEndedForwarderOrAGoneObserver)
{
    struct Case
    {
        // The listener is passed as a reference to its shared pointer, so that a case can release
        // it while the change is going on.
        const char *what;
        // Run by the first observer while the change is announced.
        std::function<void(std::shared_ptr<Listener> &, VLKVOKeyForwarder &)> silence;
    };
    const Case cases[] = {
        {"forwarder ended", [](std::shared_ptr<Listener> &, VLKVOKeyForwarder &keys) { keys.end(); }},
        {"observer released", [](std::shared_ptr<Listener> &second, VLKVOKeyForwarder &) { second.reset(); }},
        {"registration removed",
         [this](std::shared_ptr<Listener> &, VLKVOKeyForwarder &keys) {
             // The topic is looked up when the lambda runs, not when the table is built, and by
             // then it is the target of the current round.
             keys.removeObserver(topic.get(), QStringLiteral("name"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        // Each round has its own target, because the registrations of the round before may still
        // stand on the old one.
        auto topicHere = std::make_shared<Topic>();
        const auto first = listener(QStringLiteral("first"));
        auto second = listener(QStringLiteral("second"));
        const auto keys = VLKVOKeyForwarder::forObserver(second.get());
        topic = topicHere;
        // Runs inside the first listener's call, when the second is next in line for the same
        // change. This checks that a registration is looked at again right before its call.
        first->onHeard = [&] { c.silence(second, *keys); };
        const auto firstKeys = VLKVOKeyForwarder::forObserver(first.get());
        // The order matters: the first listener must be registered first, or the second would have
        // heard the change before being silenced.
        firstKeys->addObserver(topicHere.get(), QStringLiteral("name"), plainHandler());
        keys->addObserver(topicHere.get(), QStringLiteral("name"), plainHandler());
        topicHere->setName(QStringLiteral("changed"));
        // One call means the second listener was skipped in a change that had already begun.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].who, QStringLiteral("first"));
    }
}

// A target that goes first takes its registrations with it: the owner's
// later clean-up finds nothing to remove and logs nothing.
TEST_F(KeyForwarderTest, ATargetGoingFirstLeavesNothingBehind)
{
    const auto watcher = listener(QStringLiteral("w"));
    const auto keys = VLKVOKeyForwarder::forObserver(watcher.get());
    // Watches the target without owning it; it expires below only if the registration does not
    // keep the target alive.
    std::weak_ptr<Topic> gone = topic;
    keys->addObserver(topic.get(), QStringLiteral("name"), plainHandler());
    topic.reset();
    EXPECT_TRUE(gone.expired());
    // A standing registration holds a reference to the forwarder. With the target gone, the local
    // variable is the last owner.
    EXPECT_EQ(keys.use_count(), 1);
    // A plain QObject observer is guarded too.
    auto plainTopic = std::make_shared<Topic>();
    // A bare pointer, so that the observer can be deleted while its registration still stands.
    auto *plain = new QObject;
    const auto plainKeys = VLKVOKeyForwarder::forObserver(plain);
    plainKeys->addObserver(plainTopic.get(), QStringLiteral("name"), plainHandler());
    delete plain;
    // The change must find out that the observer is gone and must not call it.
    plainTopic->setName(QStringLiteral("after"));
    // Removing a key still works through the forwarder after its observer has been deleted.
    plainKeys->removeObserver(plainTopic.get(), QStringLiteral("name"));
    EXPECT_FALSE(plainTopic->hasObservers());
    // Looks for this one kind of message; other log output would not fail the test.
    for (const QString &message : log->messages())
        EXPECT_FALSE(message.startsWith(QStringLiteral("Error removing observer"))) << message.toStdString();
}

// Owners that stop observing while their targets are let go with them leave
// their registrations standing; the target drops those of ended forwarders
// at once, silently, and keeps every other one.
TEST_F(KeyForwarderTest, ATargetDropsTheRegistrationsOfEndedForwardersOnly)
{
    EXPECT_TRUE(VLKVOKeyForwarder::keysNeedRemoving());
    {
        const VLKVOKeyForwarder::TargetsGoing outer;
        {
            // The scopes nest: when the inner one ends, the outer one still holds, so keys still
            // need no removing. The answer turns true again after the last scope has closed.
            const VLKVOKeyForwarder::TargetsGoing inner;
            EXPECT_FALSE(VLKVOKeyForwarder::keysNeedRemoving());
        }
        EXPECT_FALSE(VLKVOKeyForwarder::keysNeedRemoving());
    }
    EXPECT_TRUE(VLKVOKeyForwarder::keysNeedRemoving());

    const auto ended = listener(QStringLiteral("ended"));
    const auto live = listener(QStringLiteral("live"));
    const auto plain = listener(QStringLiteral("plain"));
    const auto endedKeys = VLKVOKeyForwarder::forObserver(ended.get());
    const auto liveKeys = VLKVOKeyForwarder::forObserver(live.get());
    endedKeys->addObserver(topic.get(), QStringLiteral("name"), plainHandler());
    liveKeys->addObserver(topic.get(), QStringLiteral("name"), plainHandler());
    // Gives the ended forwarder a second registration behind the live one, so dropping has to go
    // through the whole list and not stop at the first match.
    endedKeys->addObserver(topic.get(), QStringLiteral("Event"), plainHandler());
    topic->addObserver(plain.get(), QStringLiteral("name"), &Listener::changedForKeyPath);
    // Ending alone leaves both registrations on the target; the next line is what takes them off.
    endedKeys->end();
    topic->dropFinishedObservers();
    // Back to the local owner, so both registrations of the ended forwarder are gone. The live
    // forwarder is still referenced by its own.
    EXPECT_EQ(endedKeys.use_count(), 1);
    EXPECT_GT(liveKeys.use_count(), 1);

    topic->setName(QStringLiteral("after"));
    topic->raiseWindowsStyleEventWithName(QStringLiteral("Event"));
    // The name reaches the live and the plain listener in their old order, and the event reaches
    // nobody. That makes two calls.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].who, QStringLiteral("live"));
    EXPECT_EQ(heard[1].who, QStringLiteral("plain"));
    liveKeys->removeObserver(topic.get(), QStringLiteral("name"));
    topic->removeObserver(plain.get(), QStringLiteral("name"), &Listener::changedForKeyPath);
    EXPECT_FALSE(topic->hasObservers());
    // Dropping and the later removals must not log anything at all; if they do, the messages are
    // printed with the failure.
    EXPECT_TRUE(log->messages().isEmpty()) << log->messages().join(QLatin1Char('\n')).toStdString();
}

// The registrations an ended forwarder leaves standing observe nothing: the
// target counts as observed only while another registration stands, before
// any of them is dropped.
TEST_F(KeyForwarderTest, RegistrationsOfEndedForwardersDoNotCountAsObservers)
{
    const auto ended = listener(QStringLiteral("ended"));
    const auto live = listener(QStringLiteral("live"));
    const auto endedKeys = VLKVOKeyForwarder::forObserver(ended.get());
    const auto liveKeys = VLKVOKeyForwarder::forObserver(live.get());
    endedKeys->addObserver(topic.get(), QStringLiteral("name"), plainHandler());
    endedKeys->addObserver(topic.get(), QStringLiteral("Event"), plainHandler());
    EXPECT_TRUE(topic->hasObservers());
    {
        // Lasts to the end of this block, so the forwarder ends while its targets count as going.
        const VLKVOKeyForwarder::TargetsGoing modelGoes;
        endedKeys->end();
    }
    // Both registrations still stand here, but they belong to an ended forwarder and so do not
    // count.
    EXPECT_FALSE(topic->hasObservers());
    liveKeys->addObserver(topic.get(), QStringLiteral("name"), plainHandler());
    EXPECT_TRUE(topic->hasObservers());
    // Ended outside a TargetsGoing scope this time, and the registration stops counting just the
    // same.
    liveKeys->end();
    EXPECT_FALSE(topic->hasObservers());
    // Still standing until dropped or until the target goes.
    EXPECT_EQ(topic->observationInfo().size(), 3);
    // Shows that the three standing registrations are also silent, not merely left out of the
    // count.
    topic->setName(QStringLiteral("after"));
    EXPECT_TRUE(heard.empty());
}

} // namespace keyforwardertest

#include "VLKVOKeyForwarderTest.moc"
