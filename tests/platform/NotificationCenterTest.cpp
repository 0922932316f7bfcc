/*
 * Checks how notifications travel from a post to their handlers, at once through the center or
 * later through the queue. Registrations are matched by name and sender, with an empty name or a
 * null sender matching anything, and they end by token, by explicit removal or with their
 * observer. The queue holds notifications until the event loop runs, merges those that match, and
 * then posts them to its center. Several tests destroy objects or change registrations in the
 * middle of this, and others do so across threads.
 */
#include "platform/VLNotificationCenter.h"
#include "platform/VLNotificationQueue.h"
#include "platform/VLObject.h"
#include "platform/VLObjectThreadHandover.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

const QString kChanged = QStringLiteral("TestChanged");
const QString kOther = QStringLiteral("TestOther");

class Listener : public QObject
{
public:
    QStringList heard;
    // Needs a notification with a sender, since the sender's name is read without a null check.
    void changed(const VLNotification &n) { heard << n.name() + QLatin1Char('@') + n.objectIdentity()->objectName(); }
};

} // namespace

TEST(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder)
{
    VLNotificationCenter center;
    QObject map1, map2;
    map1.setObjectName(QStringLiteral("map1"));
    map2.setObjectName(QStringLiteral("map2"));
    QStringList calls;
    QObject observer;
    // The three registrations go from narrow to wide: one name and one sender, one name and any
    // sender, then any name and any sender. One post from map1 reaches all of them, in this order.
    center.addObserver(&observer, kChanged, &map1,
                       [&](const VLNotification &) { calls << QStringLiteral("map1 only"); });
    center.addObserver(&observer, kChanged, nullptr, [&](const VLNotification &n) {
        calls << QStringLiteral("any sender ") + n.userInfoValue(QStringLiteral("k")).toString();
    });
    center.addObserverForName(QString(), nullptr,
                              [&](const VLNotification &n) { calls << QStringLiteral("all ") + n.name(); });

    center.postNotificationName(kChanged, &map1, {{QStringLiteral("k"), 7}});
    EXPECT_EQ(calls, (QStringList{QStringLiteral("map1 only"), QStringLiteral("any sender 7"),
                                  QStringLiteral("all TestChanged")}));
    calls.clear();
    center.postNotificationName(kChanged, &map2);
    center.postNotificationName(kOther, nullptr);
    // The first text ends in a space because this post carries no user info, so the value for "k"
    // converts to an empty string. The second post has another name and no sender, so only the
    // widest registration hears it.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("any sender "), QStringLiteral("all TestChanged"),
                                  QStringLiteral("all TestOther")}));

    // A member function as handler.
    Listener listener;
    center.addObserver(&listener, &Listener::changed, kChanged, &map2);
    center.postNotificationName(kChanged, &map2);
    center.postNotificationName(kChanged, &map1);
    // One entry from two posts: the one from map1 does not match the sender given at registration.
    EXPECT_EQ(listener.heard, QStringList{QStringLiteral("TestChanged@map2")});
}

// hasObservers answers as a post would be delivered: by name or any name,
// by sender or any sender, and no longer once the registration is gone.
TEST(NotificationCenterTest, HasObserversMatchesDelivery)
{
    VLNotificationCenter center;
    QObject map1, map2, observer;
    EXPECT_FALSE(center.hasObservers(kChanged, &map1));
    const VLObserverToken bySender = center.addObserver(&observer, kChanged, &map1, [](const VLNotification &) {});
    EXPECT_TRUE(center.hasObservers(kChanged, &map1));
    EXPECT_FALSE(center.hasObservers(kChanged, &map2));
    // A null sender in the question means a post without a sender, which a registration for map1
    // does not hear.
    EXPECT_FALSE(center.hasObservers(kChanged, nullptr));
    EXPECT_FALSE(center.hasObservers(kOther, &map1));
    const VLObserverToken anySender = center.addObserverForName(kOther, nullptr, [](const VLNotification &) {});
    EXPECT_TRUE(center.hasObservers(kOther, &map2));
    // A registration for any sender also covers a post that has none.
    EXPECT_TRUE(center.hasObservers(kOther, nullptr));
    center.removeObserver(bySender);
    center.removeObserver(anySender);
    EXPECT_FALSE(center.hasObservers(kChanged, &map1));
    EXPECT_FALSE(center.hasObservers(kOther, nullptr));
    int heard = 0;
    const VLObserverToken anyName =
        center.addObserverForName(QString(), nullptr, [&heard](const VLNotification &) { ++heard; });
    EXPECT_TRUE(center.hasObservers(kChanged, nullptr));
    center.postNotificationName(kChanged, &map1);
    EXPECT_EQ(heard, 1);
    // Once the every-name registrations are gone (by token, or with their
    // observer), a name nobody registered for reaches nobody again, while
    // a name still registered is delivered as before.
    center.removeObserver(anyName);
    EXPECT_FALSE(center.hasObservers(kChanged, nullptr));
    {
        // Declared in its own block so that leaving the block destroys it, which has to end its
        // registration for every name.
        QObject passing;
        center.addObserver(&passing, QString(), nullptr, [&heard](const VLNotification &) { ++heard; });
        EXPECT_TRUE(center.hasObservers(QStringLiteral("NeverRegistered"), nullptr));
    }
    EXPECT_FALSE(center.hasObservers(QStringLiteral("NeverRegistered"), nullptr));
    int named = 0;
    // Limited to one name and one sender, so of the two posts below only the kOther one counts.
    center.addObserverForName(kOther, &map2, [&named](const VLNotification &) { ++named; });
    center.postNotification(VLNotification(kOther, &map2));
    center.postNotification(VLNotification(kChanged, &map2));
    EXPECT_EQ(named, 1);
    // Still the single delivery from before the removals, so neither of the removed handlers ran
    // again.
    EXPECT_EQ(heard, 1);
}

// Names are told apart whole, however short, and whether or not they share
// their length, their ends and their middles; a name made at run time is the
// same name as the literal.
TEST(NotificationCenterTest, NamesAreMatchedWhole)
{
    VLNotificationCenter center;
    // The unregistered names below are near misses of these. "abXde" differs from "abcde" only in
    // the middle, the TopicB name has the same length and ending as its TopicA twin, and the last
    // one lacks just the final letter.
    const QStringList registered{QStringLiteral("a"), QStringLiteral("abc"), QStringLiteral("abcde"),
                                 QStringLiteral("VLTopicA-EditContentNotification")};
    const QStringList unregistered{QStringLiteral("b"),
                                   QStringLiteral("ab"),
                                   QStringLiteral("abcd"),
                                   QStringLiteral("abXde"),
                                   QStringLiteral("VLTopicB-EditContentNotification"),
                                   QStringLiteral("VLTopicA-EditContentNotificatio")};
    QStringList heard;
    // Each handler records the name it registered for beside the one it received, so a delivery to
    // the wrong handler shows up as an unequal pair.
    for (const QString &name : registered)
        center.addObserverForName(
            name, nullptr, [&heard, name](const VLNotification &n) { heard << name + QLatin1Char('=') + n.name(); });
    for (const QString &name : registered) {
        // Copies the characters into a new buffer, so a match cannot rest on both strings sharing
        // the literal's data.
        const QString made = QString(name.constData(), name.size());
        EXPECT_TRUE(center.hasObservers(made, nullptr)) << qPrintable(name);
        center.postNotificationName(made);
    }
    for (const QString &name : unregistered) {
        EXPECT_FALSE(center.hasObservers(name, nullptr)) << qPrintable(name);
        center.postNotificationName(name);
    }
    QStringList expected;
    for (const QString &name : registered)
        expected << name + QLatin1Char('=') + name;
    EXPECT_EQ(heard, expected);
}

TEST(NotificationCenterTest, RemovalByTokenObserverAndNameSender)
{
    VLNotificationCenter center;
    QObject s1, s2, observer;
    int byToken = 0, n1 = 0, n2 = 0, other = 0;
    const VLObserverToken token =
        center.addObserverForName(kChanged, nullptr, [&](const VLNotification &) { ++byToken; });
    center.addObserver(&observer, kChanged, &s1, [&](const VLNotification &) { ++n1; });
    center.addObserver(&observer, kChanged, &s2, [&](const VLNotification &) { ++n2; });
    center.addObserver(&observer, kOther, nullptr, [&](const VLNotification &) { ++other; });

    center.removeObserver(token);
    // Takes away only the registration for this exact name and sender. The same observer still
    // hears kChanged from s2 and kOther from anyone, hence n2 and other at 1 below.
    center.removeObserver(&observer, kChanged, &s1);
    center.postNotificationName(kChanged, &s1);
    center.postNotificationName(kChanged, &s2);
    center.postNotificationName(kOther);
    EXPECT_EQ(byToken, 0);
    EXPECT_EQ(n1, 0);
    EXPECT_EQ(n2, 1);
    EXPECT_EQ(other, 1);

    center.removeObserver(&observer, QString(), nullptr); // every name, every sender
    EXPECT_FALSE(center.isRegistered(&observer));
    center.addObserver(&observer, kOther, nullptr, [&](const VLNotification &) { ++other; });
    center.removeObserver(&observer);
    center.postNotificationName(kOther);
    // Stays at 1 because the registration added after the first removal was taken away again
    // before this post.
    EXPECT_EQ(other, 1);
    EXPECT_EQ(center.registrationCount(), 0);
}

TEST(NotificationCenterTest, ADestroyedObserverIsNeverCalled)
{
    VLNotificationCenter center;
    int calls = 0;
    auto *observer = new Listener;
    center.addObserver(observer, kChanged, nullptr, [&](const VLNotification &) { ++calls; });
    center.addObserver(observer, &Listener::changed, kOther);
    // Ends both kinds of registration, the lambda tied to the observer and the member function.
    delete observer;
    EXPECT_EQ(center.registrationCount(), 0);
    center.postNotificationName(kChanged);
    center.postNotificationName(kOther, nullptr);
    EXPECT_EQ(calls, 0);

    // Destroyed by a handler of the same post, before its own turn.
    auto *victim = new QObject;
    // Registered before the victim's own handler, so it runs first in the same post. The center
    // therefore has to check that a registration still stands just before calling it, not only
    // when the post begins. Post only once, as a second run would delete the victim again.
    center.addObserverForName(kChanged, nullptr, [&](const VLNotification &) { delete victim; });
    center.addObserver(victim, kChanged, nullptr, [&](const VLNotification &) { ++calls; });
    center.postNotificationName(kChanged);
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenterTest, HandlersMayChangeRegistrationsWhilePosting)
{
    VLNotificationCenter center;
    QObject first, second;
    QStringList calls;
    center.addObserver(&first, kChanged, nullptr, [&](const VLNotification &) {
        calls << QStringLiteral("first");
        center.removeObserver(&second);
        // Every run of this handler adds another "late" registration.
        center.addObserver(&first, kChanged, nullptr, [&](const VLNotification &) { calls << QStringLiteral("late"); });
    });
    center.addObserver(&second, kChanged, nullptr, [&](const VLNotification &) { calls << QStringLiteral("second"); });
    center.postNotificationName(kChanged);
    EXPECT_EQ(calls, QStringList{QStringLiteral("first")}); // removed one skipped, new one waits for the next post
    calls.clear();
    center.postNotificationName(kChanged);
    // Only one "late", although the first handler has by now added two: the second was added
    // during this post and has to wait as the earlier one did.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("late")}));
}

TEST(NotificationCenterTest, RegistrationFromManyThreadsWhilePosting)
{
    VLNotificationCenter center;
    // Handlers run on the posting thread while the test's threads change registrations, so the
    // counters they share are atomic.
    std::atomic<int> heard{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // A new observer in each round, so 4 threads with 2000 rounds make 8000
                // registrations that end by destruction, and as many again that end by token.
                QObject observer;
                const VLObserverToken token =
                    center.addObserverForName(kChanged, nullptr, [&](const VLNotification &) { ++heard; });
                center.addObserver(&observer, kChanged, nullptr, [&](const VLNotification &) { ++heard; });
                center.removeObserver(token);
            } // observer destroyed: its registration goes with it
        });
    }
    std::thread poster([&] {
        while (!stop)
            center.postNotificationName(kChanged);
    });
    // The registering threads are joined before the poster is told to stop, so posting goes on
    // through all their changes.
    for (auto &t : threads)
        t.join();
    stop = true;
    poster.join();
    // The number of handlers called depends on timing and is not checked. What must hold is that
    // no registration is left behind.
    EXPECT_EQ(center.registrationCount(), 0);
}

// Objects a worker makes under a handover scope hear its posts, not those of
// other threads, until the scope ends and they are handed over.
TEST(NotificationCenterTest, AGraphBuiltOnAnotherThreadHearsOnlyItsOwnThreadUntilHandedOver)
{
    // The default center is shared by the whole process. The registration made here goes away with
    // the worker's object.
    auto &center = VLNotificationCenter::defaultCenter();
    std::atomic<int> heard{0};
    // These four make the two threads take strict turns: register, post from main, post from the
    // worker and hand over, post from main again. Without them the counts below would depend on
    // timing.
    std::promise<void> registered, mainPosted, handedOver, mainPostedAgain;
    std::thread worker([&] {
        // Declared outside the inner block so that the object outlives the handover scope and can
        // hear the last post.
        std::unique_ptr<VLObject> object;
        {
            // Has to exist before the object is made and registered, since it covers what is
            // created while it is open.
            VLObjectThreadHandover scope;
            object = std::make_unique<VLObject>();
            center.addObserver(object.get(), kChanged, nullptr, [&](const VLNotification &) { ++heard; });
            registered.set_value();
            mainPosted.get_future().wait();
            center.postNotificationName(kChanged);
        }
        handedOver.set_value();
        mainPostedAgain.get_future().wait();
    });
    registered.get_future().wait();
    center.postNotificationName(kChanged);
    // The registration already exists, so a zero here means the post from this thread was held
    // off, not that it came too early.
    EXPECT_EQ(heard, 0);
    mainPosted.set_value();
    handedOver.get_future().wait();
    // The one delivery is the worker's own post.
    EXPECT_EQ(heard, 1);
    center.postNotificationName(kChanged);
    EXPECT_EQ(heard, 2);
    // Released only after the last post, because the worker destroys the object as soon as it goes
    // on.
    mainPostedAgain.set_value();
    // The worker uses the promises and the counter by reference, so it must end before they go out
    // of scope.
    worker.join();
}

// --- the queue

namespace {

// Gives each queue test its own center and queue, with one observer that writes down every
// notification the center delivers.
struct QueueFixture : ::testing::Test
{
    VLNotificationCenter center;
    // Declared after the center it points to, so it is built later and destroyed earlier.
    VLNotificationQueue queue{&center};
    QObject observer;
    QObject s1, s2;
    QStringList heard;

    void SetUp() override
    {
        s1.setObjectName(QStringLiteral("s1"));
        s2.setObjectName(QStringLiteral("s2"));
        // An entry is the name, "@", the sender's name or "-" for none, then the number n.
        // "TestChanged@s12" is therefore sender s1 with n 2, not a sender called s12.
        center.addObserver(&observer, QString(), nullptr, [this](const VLNotification &n) {
            heard << n.name() + QLatin1Char('@') + (n.object() ? n.object()->objectName() : QStringLiteral("-"))
                         + n.userInfoValue(QStringLiteral("n")).toString();
        });
    }

    VLNotification note(const QString &name, QObject *sender, int n)
    {
        return VLNotification(name, sender, {{QStringLiteral("n"), n}});
    }
};

} // namespace

TEST_F(QueueFixture, PostsWhenIdleAndCoalesces)
{
    using C = VLNotificationCoalescing;
    struct Case
    {
        const char *label;
        VLNotificationCoalescingMask mask;
        QStringList expected;
    };
    // Of notifications that match under the mask, the first one queued is kept. With OnName alone,
    // number 1 absorbs 2 and 3, and 4 stays because its name differs. With OnSender alone, 1
    // absorbs 2 and 4, which also come from s1, and 3 stays.
    const Case cases[] = {
        {"name and sender", C::OnName | C::OnSender, {"TestChanged@s11", "TestChanged@s23", "TestOther@s14"}},
        {"name", C::OnName, {"TestChanged@s11", "TestOther@s14"}},
        {"sender", C::OnSender, {"TestChanged@s11", "TestChanged@s23"}},
        {"none", C::None, {"TestChanged@s11", "TestChanged@s12", "TestChanged@s23", "TestOther@s14"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        heard.clear();
        queue.enqueueNotification(note(kChanged, &s1, 1), VLPostingStyle::WhenIdle, c.mask);
        queue.enqueueNotification(note(kChanged, &s1, 2), VLPostingStyle::WhenIdle, c.mask);
        queue.enqueueNotification(note(kChanged, &s2, 3), VLPostingStyle::WhenIdle, c.mask);
        queue.enqueueNotification(note(kOther, &s1, 4), VLPostingStyle::WhenIdle, c.mask);
        EXPECT_TRUE(heard.isEmpty()); // nothing before the loop runs
        vltest::processEvents();
        EXPECT_EQ(heard, c.expected);
        // The absorbed ones must not linger in the queue, or they would turn up in the next row.
        EXPECT_EQ(queue.pendingCount(), 0);
    }

    // The two-argument form coalesces on name and sender.
    heard.clear();
    queue.enqueueNotification(note(kChanged, &s1, 1), VLPostingStyle::WhenIdle);
    queue.enqueueNotification(note(kChanged, &s1, 2), VLPostingStyle::WhenIdle);
    vltest::processEvents();
    EXPECT_EQ(heard, QStringList{QStringLiteral("TestChanged@s11")});
}

TEST_F(QueueFixture, PostingStylesAndDequeue)
{
    using C = VLNotificationCoalescing;
    queue.enqueueNotification(note(kOther, &s1, 1), VLPostingStyle::WhenIdle, C::None);
    queue.enqueueNotification(note(kChanged, &s1, 2), VLPostingStyle::ASAP, C::None);
    queue.enqueueNotification(note(kChanged, &s2, 3), VLPostingStyle::WhenIdle, C::None);
    // Now: drops the queued match and posts at once.
    queue.enqueueNotification(note(kChanged, &s2, 4), VLPostingStyle::Now, C::OnName | C::OnSender);
    EXPECT_EQ(heard, QStringList{QStringLiteral("TestChanged@s24")});
    // Matched by name only, so the null sender and the zero in this sample play no part and the
    // kOther notification from s1 is dropped.
    queue.dequeueNotificationsMatching(note(kOther, nullptr, 0), C::OnName);
    vltest::processEvents();
    // Number 3 was replaced by the immediate 4 and number 1 was dequeued, which leaves only the
    // ASAP one for the event loop.
    EXPECT_EQ(heard, (QStringList{QStringLiteral("TestChanged@s24"), QStringLiteral("TestChanged@s12")}));
}

TEST_F(QueueFixture, ANotificationWhoseSenderIsGoneIsDropped)
{
    auto *sender = new QObject;
    queue.enqueueNotification(note(kChanged, sender, 1), VLPostingStyle::WhenIdle);
    delete sender;
    // Has no sender from the start, which is not the same as a sender that has gone, so it is
    // delivered. It shares its name with the dead notification and coalesces on name, yet it must
    // not be absorbed by it.
    queue.enqueueNotification(note(kChanged, nullptr, 2), VLPostingStyle::WhenIdle, VLNotificationCoalescing::OnName);
    vltest::processEvents();
    EXPECT_EQ(heard, QStringList{QStringLiteral("TestChanged@-2")});
}

// A notice waits past the objects it names: those destroyed meanwhile are
// left out of their lists and keys, the others arrive as given (same type),
// and the queue does not keep them alive.
TEST_F(QueueFixture, ObjectsNamedByAWaitingNoticeThatAreGoneAreLeftOut)
{
    auto kept = std::make_shared<VLObject>();
    auto released = std::make_shared<VLObject>();
    auto *plainGone = new QObject;
    QObject plainKept;
    // Watches the object without owning it, so it can tell whether the queue does.
    std::weak_ptr<VLObject> watch = released;
    const QVariantMap info{
        {QStringLiteral("list"),
         QVariantList{VLObject::variantFromObject(kept.get()), VLObject::variantFromObject(released.get()),
                      QVariant::fromValue(plainGone), QVariant::fromValue(&plainKept), 7}},
        {QStringLiteral("one"), VLObject::variantFromObject(released.get())},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("kept"), VLObject::variantFromObject(kept.get())}}},
        {QStringLiteral("text"), QStringLiteral("t")}};
    VLNotification delivered;
    // Keeps a copy, so that the checks can run after the post is over.
    center.addObserverForName(kChanged, nullptr, [&](const VLNotification &n) { delivered = n; });
    queue.enqueueNotification(VLNotification(kChanged, &s1, info), VLPostingStyle::WhenIdle);
    released.reset();
    EXPECT_TRUE(watch.expired()) << "a waiting notice holds nothing alive";
    delete plainGone;
    vltest::processEvents();

    ASSERT_EQ(delivered.name(), kChanged);
    EXPECT_EQ(delivered.object(), &s1);
    const QVariantList list = delivered.userInfoValue(QStringLiteral("list")).toList();
    // The dead entries are taken out rather than left as nulls, so those that remain move up.
    ASSERT_EQ(list.size(), 3);
    // The stored type must survive the wait as VLObject *, not widen to QObject *, or a receiver
    // that asks for the type would no longer recognize it.
    EXPECT_EQ(list.at(0).metaType(), QMetaType::fromType<VLObject *>());
    EXPECT_EQ(VLObject::objectFromVariant(list.at(0)), kept.get());
    EXPECT_EQ(list.at(1).value<QObject *>(), &plainKept);
    EXPECT_EQ(list.at(2).toInt(), 7);
    // A key whose only value is a destroyed object goes away altogether.
    EXPECT_FALSE(delivered.userInfo().contains(QStringLiteral("one")));
    // Maps inside the user info are kept too, and the living object in them arrives as the same
    // pointer.
    EXPECT_EQ(VLObject::objectFromVariant(delivered.userInfoValue(QStringLiteral("nested")).toMap().value("kept")),
              kept.get());
    EXPECT_EQ(delivered.userInfoValue(QStringLiteral("text")).toString(), QStringLiteral("t"));
}

TEST_F(QueueFixture, HandlersMayQueueMoreForALaterTurn)
{
    int rounds = 0;
    center.addObserverForName(kOther, nullptr, [&](const VLNotification &) {
        // Queues the next round from inside the handler until three have run. If such a
        // notification joined the turn already in progress, all three would run in one go.
        if (++rounds < 3)
            queue.enqueueNotification(VLNotification(kOther), VLPostingStyle::WhenIdle);
    });
    queue.enqueueNotification(VLNotification(kOther), VLPostingStyle::WhenIdle);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rounds, 1); // one turn posts only what was queued before it
    // Rounds two and three are each queued by the round before, so the loop is given further
    // turns.
    vltest::processEvents();
    vltest::processEvents();
    EXPECT_EQ(rounds, 3);
}

TEST(NotificationQueueDefaultTest, DefaultQueueIsPerThreadAndPostsToTheDefaultCenter)
{
    VLNotificationQueue *mainQueue = &VLNotificationQueue::defaultQueue();
    EXPECT_EQ(mainQueue, &VLNotificationQueue::defaultQueue());
    VLNotificationQueue *other = nullptr;
    // The thread is joined at once, so its queue may be gone afterwards. Only the address is
    // compared, and the pointer is not followed.
    std::thread([&] { other = &VLNotificationQueue::defaultQueue(); }).join();
    EXPECT_NE(mainQueue, other);

    // Being local, it takes its registration out of the shared default center when the test ends.
    QObject observer;
    int calls = 0;
    VLNotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("DefaultQueueTest"), nullptr,
                                                      [&](const VLNotification &) { ++calls; });
    mainQueue->enqueueNotification(VLNotification(QStringLiteral("DefaultQueueTest")), VLPostingStyle::WhenIdle);
    vltest::processEvents();
    // The queue was never told which center to use, so this call shows that it posts to the
    // default one.
    EXPECT_EQ(calls, 1);
}
