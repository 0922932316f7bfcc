#include "platform/VLNotificationCenter.h"
#include "platform/VLNotificationRelay.h"
#include "platform/VLObject.h"
#include "platform/VLObjectThreadHandover.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kRelayed = QStringLiteral("RelayTestChanged");
const QString kRelayedOther = QStringLiteral("RelayTestOther");

QStringList relayHeard;

class RelayListener : public QObject
{
public:
    explicit RelayListener(const QString &name) { setObjectName(name); }
    void changed(const VLNotification &n)
    {
        relayHeard << objectName() + QLatin1Char('<') + (n.object() ? n.object()->objectName() : QString());
        if (onHeard)
            onHeard();
    }
    std::function<void()> onHeard;
};

void relayPost(const QString &name, QObject *sender)
{
    VLNotificationCenter::defaultCenter().postNotificationName(name, sender);
}

} // namespace

TEST(NotificationRelayTest, HandsEachPostToItsSendersObserversInRegistrationOrder)
{
    relayHeard.clear();
    QObject topic1, topic2;
    topic1.setObjectName(QStringLiteral("t1"));
    topic2.setObjectName(QStringLiteral("t2"));
    RelayListener a(QStringLiteral("a")), any(QStringLiteral("any")), b(QStringLiteral("b"));
    VLNotificationRelay::addObserver<&RelayListener::changed>(&a, kRelayed, &topic1);
    VLNotificationRelay::addObserver<&RelayListener::changed>(&any, kRelayed);
    VLNotificationRelay::addObserver<&RelayListener::changed>(&b, kRelayed, &topic1);
    VLNotificationRelay::addObserver<&RelayListener::changed>(&b, kRelayedOther, &topic2);

    relayPost(kRelayed, &topic1);
    relayPost(kRelayed, &topic2);
    relayPost(kRelayedOther, &topic1); // nobody asked for that sender
    relayPost(kRelayedOther, &topic2);
    EXPECT_EQ(relayHeard, (QStringList{QStringLiteral("a<t1"), QStringLiteral("any<t1"), QStringLiteral("b<t1"),
                                       QStringLiteral("any<t2"), QStringLiteral("b<t2")}));

    // One name and sender of an observer goes; its others stay.
    relayHeard.clear();
    VLNotificationRelay::removeObserver(&b, kRelayed, &topic1);
    relayPost(kRelayed, &topic1);
    relayPost(kRelayedOther, &topic2);
    EXPECT_EQ(relayHeard, (QStringList{QStringLiteral("a<t1"), QStringLiteral("any<t1"), QStringLiteral("b<t2")}));

    for (const QObject *observer :
         {static_cast<QObject *>(&a), static_cast<QObject *>(&any), static_cast<QObject *>(&b)})
        VLNotificationRelay::removeObserver(observer);
    EXPECT_FALSE(VLNotificationRelay::isRegistered(&a));
    EXPECT_EQ(VLNotificationRelay::registrationCount(), 0);
    // The centre's own registration for the name went with the last entry.
    EXPECT_FALSE(VLNotificationCenter::defaultCenter().hasObservers(kRelayed, &topic1));
    relayHeard.clear();
    relayPost(kRelayed, &topic1);
    EXPECT_TRUE(relayHeard.isEmpty());
}

TEST(NotificationRelayTest, AnObserverRemovedByAnEarlierHandlerIsNotCalledAndManyLeaveInAnyOrder)
{
    relayHeard.clear();
    QObject map;
    map.setObjectName(QStringLiteral("map"));
    // Many observers of one sender, as every topic of a map shares the map.
    std::vector<std::unique_ptr<RelayListener>> listeners;
    for (int i = 0; i < 40; ++i) {
        listeners.push_back(std::make_unique<RelayListener>(QString::number(i)));
        VLNotificationRelay::addObserver<&RelayListener::changed>(listeners.back().get(), kRelayed, &map);
    }
    // The first removes the second and a later one, and adds one: the added
    // one hears the next post only.
    RelayListener late(QStringLiteral("late"));
    listeners[0]->onHeard = [&] {
        VLNotificationRelay::removeObserver(listeners[1].get());
        VLNotificationRelay::removeObserver(listeners[30].get());
        VLNotificationRelay::addObserver<&RelayListener::changed>(&late, kRelayed, &map);
        listeners[0]->onHeard = nullptr;
    };
    relayPost(kRelayed, &map);
    ASSERT_EQ(relayHeard.size(), 38);
    EXPECT_EQ(relayHeard.first(), QStringLiteral("0<map"));
    EXPECT_FALSE(relayHeard.contains(QStringLiteral("1<map")));
    EXPECT_FALSE(relayHeard.contains(QStringLiteral("30<map")));
    EXPECT_FALSE(relayHeard.contains(QStringLiteral("late<map")));

    // Every other one leaves (the bucket is compacted on the way), then the rest.
    for (size_t i = 2; i < listeners.size(); i += 2)
        VLNotificationRelay::removeObserver(listeners[i].get());
    relayHeard.clear();
    relayPost(kRelayed, &map);
    QStringList expected{QStringLiteral("0<map")};
    for (int i = 3; i < 40; i += 2)
        expected << QString::number(i) + QStringLiteral("<map");
    expected << QStringLiteral("late<map");
    EXPECT_EQ(relayHeard, expected);

    for (const auto &listener : listeners)
        VLNotificationRelay::removeObserver(listener.get());
    VLNotificationRelay::removeObserver(&late);
    EXPECT_EQ(VLNotificationRelay::registrationCount(), 0);
    relayHeard.clear();
    relayPost(kRelayed, &map);
    EXPECT_TRUE(relayHeard.isEmpty());
}

namespace {

class RelayGraphListener : public VLObject
{
public:
    explicit RelayGraphListener(const QString &name) { setObjectName(name); }
    void changed(const VLNotification &) { relayHeard << objectName(); }
};

} // namespace

// A graph built apart (a document read or an image made off the main thread)
// hears its own posts and nobody else's, as with the centre itself.
TEST(NotificationRelayTest, AGraphBuiltApartHearsOnlyItsOwnPosts)
{
    relayHeard.clear();
    RelayGraphListener outside(QStringLiteral("outside"));
    VLNotificationRelay::addObserver<&RelayGraphListener::changed>(&outside, kRelayed);
    {
        VLObjectThreadHandover scope;
        RelayGraphListener inside(QStringLiteral("inside"));
        VLNotificationRelay::addObserver<&RelayGraphListener::changed>(&inside, kRelayed);
        EXPECT_TRUE(VLNotificationRelay::isRegistered(&inside));
        relayPost(kRelayed, nullptr);
        EXPECT_EQ(relayHeard, QStringList{QStringLiteral("inside")});
        VLNotificationRelay::removeObserver(&inside);
        EXPECT_FALSE(VLNotificationRelay::isRegistered(&inside));
        relayHeard.clear();
        relayPost(kRelayed, nullptr);
        EXPECT_TRUE(relayHeard.isEmpty());
    }
    relayPost(kRelayed, nullptr);
    EXPECT_EQ(relayHeard, QStringList{QStringLiteral("outside")});
    VLNotificationRelay::removeObserver(&outside);
}

// The relays of a graph built apart are its own: senders are told apart as
// on the shared relay, two graphs on two threads hear only themselves, an
// observer still there when its scope has ended hears every post (a read
// document handed to the main thread), and once the graph's last observer
// has left, nothing of it stays with the centre.
TEST(NotificationRelayTest, AGraphBuiltApartHasRelaysOfItsOwnThatGoWithItsLastObserver)
{
    relayHeard.clear();
    VLNotificationCenter &centre = VLNotificationCenter::defaultCenter();
    const int centreBefore = centre.registrationCount();
    RelayGraphListener sender(QStringLiteral("sender"));
    RelayGraphListener outside(QStringLiteral("outside"));
    VLNotificationRelay::addObserver<&RelayGraphListener::changed>(&outside, kRelayed, &sender);

    std::unique_ptr<RelayGraphListener> kept;
    {
        VLObjectThreadHandover scope;
        RelayGraphListener mine(QStringLiteral("mine"));
        RelayGraphListener any(QStringLiteral("any"));
        RelayGraphListener other(QStringLiteral("other"));
        kept = std::make_unique<RelayGraphListener>(QStringLiteral("kept"));
        VLNotificationRelay::addObserver<&RelayGraphListener::changed>(&mine, kRelayed, &sender);
        VLNotificationRelay::addObserver<&RelayGraphListener::changed>(&any, kRelayed);
        VLNotificationRelay::addObserver<&RelayGraphListener::changed>(&other, kRelayedOther, &sender);
        VLNotificationRelay::addObserver<&RelayGraphListener::changed>(kept.get(), kRelayed, &sender);

        // Another graph, built at the same time on another thread.
        QStringList heardThere;
        std::thread([&] {
            VLObjectThreadHandover there;
            RelayGraphListener theirs(QStringLiteral("theirs"));
            VLNotificationRelay::addObserver<&RelayGraphListener::changed>(&theirs, kRelayed);
            const QStringList before = relayHeard;
            relayPost(kRelayed, &sender);
            heardThere = relayHeard.mid(before.size());
            relayHeard = before;
            VLNotificationRelay::removeObserver(&theirs);
        }).join();
        EXPECT_EQ(heardThere, QStringList{QStringLiteral("theirs")});

        relayPost(kRelayed, &sender);
        EXPECT_EQ(relayHeard, (QStringList{QStringLiteral("mine"), QStringLiteral("any"), QStringLiteral("kept")}));
        relayHeard.clear();
        relayPost(kRelayed, &outside);
        EXPECT_EQ(relayHeard, QStringList{QStringLiteral("any")});
        relayHeard.clear();
        VLNotificationRelay::removeObserver(&mine);
        VLNotificationRelay::removeObserver(&any);
        VLNotificationRelay::removeObserver(&other);
    }
    relayPost(kRelayed, &sender);
    EXPECT_EQ(relayHeard, (QStringList{QStringLiteral("outside"), QStringLiteral("kept")}));
    VLNotificationRelay::removeObserver(kept.get());
    VLNotificationRelay::removeObserver(&outside);
    EXPECT_EQ(VLNotificationRelay::registrationCount(), 0);
    EXPECT_EQ(centre.registrationCount(), centreBefore);
    relayHeard.clear();
    relayPost(kRelayed, &sender);
    EXPECT_TRUE(relayHeard.isEmpty());
}
