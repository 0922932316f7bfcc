#include "platform/VLNotificationQueue.h"

#include "platform/VLNotificationCenter.h"
#include "platform/VLObject.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <deque>
#include <mutex>
#include <vector>

namespace {

const QEvent::Type kPostASAPEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kPostWhenIdleEvent = QEvent::Type(QEvent::registerEventType());

bool matches(const VLNotification &queued, const VLNotification &candidate, VLNotificationCoalescingMask mask)
{
    if (!mask)
        return false;
    if (mask.testFlag(VLNotificationCoalescing::OnName) && queued.name() != candidate.name())
        return false;
    if (mask.testFlag(VLNotificationCoalescing::OnSender) && queued.objectIdentity() != candidate.objectIdentity())
        return false;
    return true;
}

// An object named in the user info of a waiting notification.  The queue
// neither keeps it alive nor hands it out once it is gone: an object owned
// through std::shared_ptr (every VLObject the model and the view models
// make) is held weakly that way, which also sees it released on another
// thread; any other through QPointer.  The pointer is kept as given, of the
// type the poster gave, for delivery.
struct WaitingObject
{
    QMetaType type;
    const void *given = nullptr;
    std::weak_ptr<VLObject> shared;
    QPointer<QObject> plain;
};

// The user info value as it waits: every object pointer in it, alone or in
// lists and maps, becomes a WaitingObject.
QVariant waitingValue(const QVariant &value)
{
    const QMetaType type = value.metaType();
    if (type.flags() & QMetaType::PointerToQObject) {
        QObject *object = *static_cast<QObject *const *>(value.constData());
        if (!object)
            return value;
        WaitingObject waiting{type, *static_cast<const void *const *>(value.constData()), {}, {}};
        auto *vlObject = qobject_cast<VLObject *>(object);
        std::weak_ptr<VLObject> weak = vlObject ? vlObject->weak_from_this() : std::weak_ptr<VLObject>();
        if (!weak.expired())
            waiting.shared = std::move(weak);
        else
            waiting.plain = object;
        return QVariant::fromValue(std::move(waiting));
    }
    if (type.id() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &each : list)
            each = waitingValue(each);
        return list;
    }
    if (type.id() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (QVariant &each : map)
            each = waitingValue(each);
        return map;
    }
    return value;
}

// The value as it was given, with the objects that are gone left out of
// their lists and maps; false when the value itself names such an object.
// The objects found alive are held in `alive` for the delivery.
bool deliveredValue(QVariant &value, std::vector<std::shared_ptr<VLObject>> &alive)
{
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<WaitingObject>()) {
        const WaitingObject waiting = value.value<WaitingObject>();
        if (auto object = waiting.shared.lock())
            alive.push_back(std::move(object));
        else if (!waiting.plain)
            return false;
        value = QVariant(waiting.type, &waiting.given);
        return true;
    }
    if (type.id() == QMetaType::QVariantList) {
        const QVariantList waiting = value.toList();
        QVariantList list;
        list.reserve(waiting.size());
        for (QVariant each : waiting) {
            if (deliveredValue(each, alive))
                list.append(std::move(each));
        }
        value = list;
    } else if (type.id() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        map.removeIf([&alive](QVariantMap::iterator each) { return !deliveredValue(each.value(), alive); });
        value = map;
    }
    return true;
}

VLNotification waitingNotification(const VLNotification &notification)
{
    const QVariant userInfo = waitingValue(notification.userInfo());
    return VLNotification(notification.name(), notification.object(), userInfo.toMap());
}

// The notifications of one posting style: those waiting for their turn and
// those of a turn being delivered right now.
struct Lane
{
    std::deque<VLNotification> pending;
    std::deque<VLNotification> delivering;
    bool scheduled = false;

    template <class F>
    void forEachList(F f)
    {
        f(pending);
        f(delivering);
    }
};

// Receives the queue's own events on the thread that made the queue.
class QueueDriver : public QObject
{
public:
    explicit QueueDriver(std::function<void(QEvent::Type)> onEvent) : m_onEvent(std::move(onEvent)) {}

    bool event(QEvent *e) override
    {
        if (e->type() == kPostASAPEvent || e->type() == kPostWhenIdleEvent) {
            m_onEvent(e->type());
            return true;
        }
        return QObject::event(e);
    }

private:
    std::function<void(QEvent::Type)> m_onEvent;
};

} // namespace

struct VLNotificationQueue::Impl
{
    VLNotificationCenter *center = nullptr;
    mutable std::recursive_mutex mutex;
    Lane asap;
    Lane idle;
    std::unique_ptr<QueueDriver> driver;

    Lane &lane(VLPostingStyle style) { return style == VLPostingStyle::ASAP ? asap : idle; }

    void schedule(Lane &l, QEvent::Type type, int priority)
    {
        if (l.scheduled)
            return;
        l.scheduled = true;
        QCoreApplication::postEvent(driver.get(), new QEvent(type), priority);
    }

    bool isQueued(const VLNotification &n, VLNotificationCoalescingMask mask)
    {
        bool found = false;
        for (Lane *l : {&asap, &idle}) {
            l->forEachList([&](std::deque<VLNotification> &list) {
                for (const auto &queued : list) {
                    if (!queued.isOrphaned() && matches(queued, n, mask))
                        found = true;
                }
            });
        }
        return found;
    }

    void removeMatching(const VLNotification &n, VLNotificationCoalescingMask mask)
    {
        for (Lane *l : {&asap, &idle}) {
            l->forEachList([&](std::deque<VLNotification> &list) {
                std::erase_if(list, [&](const VLNotification &queued) {
                    return queued.isOrphaned() || matches(queued, n, mask);
                });
            });
        }
    }

    void deliver(Lane &l)
    {
        {
            std::lock_guard lock(mutex);
            l.scheduled = false;
            // Appended, not swapped: a nested event loop inside a handler can
            // start a second delivery while the first one is running.
            for (auto &n : l.pending)
                l.delivering.push_back(std::move(n));
            l.pending.clear();
        }
        for (;;) {
            VLNotification next;
            {
                std::lock_guard lock(mutex);
                if (l.delivering.empty())
                    return;
                next = std::move(l.delivering.front());
                l.delivering.pop_front();
            }
            if (next.isOrphaned())
                continue;
            std::vector<std::shared_ptr<VLObject>> alive;
            QVariant userInfo = next.userInfo();
            deliveredValue(userInfo, alive);
            center->postNotification(VLNotification(next.name(), next.object(), userInfo.toMap()));
        }
    }
};

VLNotificationQueue::VLNotificationQueue(VLNotificationCenter *center) : d(std::make_unique<Impl>())
{
    d->center = center ? center : &VLNotificationCenter::defaultCenter();
    Impl *impl = d.get();
    d->driver = std::make_unique<QueueDriver>(
        [impl](QEvent::Type type) { impl->deliver(type == kPostASAPEvent ? impl->asap : impl->idle); });
}

VLNotificationQueue::~VLNotificationQueue() = default;

VLNotificationQueue &VLNotificationQueue::defaultQueue()
{
    thread_local std::unique_ptr<VLNotificationQueue> queue;
    if (!queue)
        queue = std::make_unique<VLNotificationQueue>();
    return *queue;
}

bool VLNotificationQueue::isDeliveryEvent(const QEvent *event)
{
    return event && (event->type() == kPostASAPEvent || event->type() == kPostWhenIdleEvent);
}

void VLNotificationQueue::enqueueNotification(const VLNotification &notification, VLPostingStyle postingStyle)
{
    enqueueNotification(notification, postingStyle,
                        VLNotificationCoalescing::OnName | VLNotificationCoalescing::OnSender);
}

void VLNotificationQueue::enqueueNotification(const VLNotification &notification, VLPostingStyle postingStyle,
                                              VLNotificationCoalescingMask coalesceMask)
{
    if (postingStyle == VLPostingStyle::Now) {
        {
            std::lock_guard lock(d->mutex);
            d->removeMatching(notification, coalesceMask);
        }
        d->center->postNotification(notification);
        return;
    }
    std::lock_guard lock(d->mutex);
    if (d->isQueued(notification, coalesceMask))
        return;
    Lane &l = d->lane(postingStyle);
    l.pending.push_back(waitingNotification(notification));
    if (postingStyle == VLPostingStyle::ASAP)
        d->schedule(l, kPostASAPEvent, Qt::NormalEventPriority);
    else
        d->schedule(l, kPostWhenIdleEvent, Qt::LowEventPriority);
}

void VLNotificationQueue::dequeueNotificationsMatching(const VLNotification &notification,
                                                       VLNotificationCoalescingMask coalesceMask)
{
    if (!coalesceMask)
        return;
    std::lock_guard lock(d->mutex);
    d->removeMatching(notification, coalesceMask);
}

int VLNotificationQueue::pendingCount() const
{
    std::lock_guard lock(d->mutex);
    int count = 0;
    for (const Lane *l : {&d->asap, &d->idle})
        count += int(l->pending.size() + l->delivering.size());
    return count;
}
