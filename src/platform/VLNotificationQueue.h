#pragma once

#include <QEvent>

#include "platform/VLNotification.h"

#include <QFlags>
#include <memory>

class VLNotificationCenter;

// When a queued notification is posted.
enum class VLPostingStyle {
    WhenIdle = 1, // once the event loop has handled what is pending
    ASAP = 2,     // at the end of the current pass of the event loop
    Now = 3,      // at once, after coalescing with what is queued
};

// Which queued notifications a new one matches.  Both bits: same name and
// same sender.
enum class VLNotificationCoalescing {
    None = 0,
    OnName = 1,
    OnSender = 2,
};
Q_DECLARE_FLAGS(VLNotificationCoalescingMask, VLNotificationCoalescing)
Q_DECLARE_OPERATORS_FOR_FLAGS(VLNotificationCoalescingMask)

// Holds notifications and posts them later to a notification centre on the
// Qt event loop of the thread that made the queue.  A new notification that
// matches one already waiting (by the coalescing mask) is dropped, so a burst
// of the same announcement in one pass arrives once.  A waiting notification
// whose sender is destroyed is dropped as well.
//
// A waiting notification keeps no object it names alive and never hands out
// one that is gone: object pointers in its user info (alone, or in lists and
// maps) are held as guarded references while it waits.  At delivery an
// object that is gone is left out of its list (a key naming it alone is
// left out), and those still there are held until every handler returned.
class VLNotificationQueue
{
public:
    explicit VLNotificationQueue(VLNotificationCenter *center = nullptr); // null: the default centre
    ~VLNotificationQueue();
    VLNotificationQueue(const VLNotificationQueue &) = delete;
    VLNotificationQueue &operator=(const VLNotificationQueue &) = delete;

    // One per thread, posting to the default centre.
    static VLNotificationQueue &defaultQueue();

    // Coalesces on name and sender.
    void enqueueNotification(const VLNotification &notification, VLPostingStyle postingStyle);
    void enqueueNotification(const VLNotification &notification, VLPostingStyle postingStyle,
                             VLNotificationCoalescingMask coalesceMask);

    // Drops every waiting notification that matches by the mask (None: none).
    void dequeueNotificationsMatching(const VLNotification &notification, VLNotificationCoalescingMask coalesceMask);

    // Waiting notifications, ASAP ones first.
    int pendingCount() const;
    // Whether an event is one a queue posts to itself to deliver its
    // waiting notices.
    static bool isDeliveryEvent(const QEvent *event);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
