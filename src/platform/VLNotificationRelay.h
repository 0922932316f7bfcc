#pragma once

#include "platform/VLNotification.h"

class QObject;
class QString;

// Registrations with the default notification centre shared by the many
// objects of one kind that each want a name from one sender (a topic's view
// models, each hearing of its own topic): the centre holds one registration
// for the name, and the relay hands each post to the observers registered
// for its sender, then to those registered for any sender, in the order
// they registered.  An entry costs a few words where a registration of its
// own costs a few hundred bytes, and an observer leaves in constant time, so
// a map of many topics binds and closes without a registration per topic.
// A graph built under a thread's collecting scope (VLObjectThreadHandover:
// an image job's throw-away map) has relays of its own, kept apart from
// everyone else's as the centre keeps the graph, and gone with its last
// observer.
//
// As with the centre: a handler may add and remove registrations; one
// removed before its turn is not called.  An observer must remove itself
// before it goes (the view models do so when they stop observing).
class VLNotificationRelay
{
public:
    using Call = void (*)(QObject *observer, const VLNotification &notification);

    // `Method` of `observer` is called for every post of `name` by `sender`
    // (null: by any sender).
    template <auto Method, class T>
    static void addObserver(T *observer, const QString &name, const QObject *sender = nullptr)
    {
        add(static_cast<QObject *>(observer), name, sender, [](QObject *target, const VLNotification &notification) {
            (static_cast<T *>(target)->*Method)(notification);
        });
    }
    // Every registration of the observer.
    static void removeObserver(const QObject *observer);
    // The observer's registrations for that name and sender (null: every sender).
    static void removeObserver(const QObject *observer, const QString &name, const QObject *sender);
    static bool isRegistered(const QObject *observer);
    // Entries of every name (for tests).
    static int registrationCount();

private:
    static void add(QObject *observer, const QString &name, const QObject *sender, Call call);
};
