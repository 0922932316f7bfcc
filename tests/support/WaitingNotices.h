#pragma once

#include "platform/VLNotificationQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>

#include <functional>

namespace vltest {

// Runs the event loop until a notice waits in the default notification queue,
// then calls `act` from the event loop before the notice is posted (idle
// notices come after every pending event), at the latest just before the
// queue's own delivery event: where a user's key press falls between a
// layout pass's commit and its announcement.  The act is never run inside
// the delivery of another event, where no user's key can land.
// False when nothing was queued within `timeoutMs`.
inline bool actWhileANoticeWaits(const std::function<void()> &act, int timeoutMs = 10000)
{
    struct Filter : QObject
    {
        std::function<void()> act;
        bool done = false;
        bool armed = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The queue is about to deliver: this is the last moment, and
            // the queue's own event is dispatched from the event loop.
            if (!done && VLNotificationQueue::isDeliveryEvent(event)
                && VLNotificationQueue::defaultQueue().pendingCount() > 0) {
                done = true;
                act();
                return false;
            }
            if (!done && !armed && VLNotificationQueue::defaultQueue().pendingCount() > 0) {
                armed = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        armed = false;
                        if (!done && VLNotificationQueue::defaultQueue().pendingCount() > 0) {
                            done = true;
                            act();
                        }
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }
    } filter;
    filter.act = act;
    QCoreApplication::instance()->installEventFilter(&filter);
    const QDeadlineTimer deadline(timeoutMs);
    while (!filter.done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::instance()->removeEventFilter(&filter);
    return filter.done;
}

// Runs the event loop until the default notification queue is empty and
// `settled` answers true (or `timeoutMs` passed).
inline void runUntilNoNoticeWaits(const std::function<bool()> &settled = {}, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while ((VLNotificationQueue::defaultQueue().pendingCount() > 0 || (settled && !settled()))
           && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace vltest
