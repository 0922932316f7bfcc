#pragma once

#include "foundation/VLKVONotificationCenter.h"
#include "foundation/VLKVObservation.h"
#include "platform/VLObject.h"

#include <type_traits>

// The subscription calls behind VLObject's addObserver / removeObserver /
// allVLKVOObservations members: include this header where they are used.
// Every subscription is one VLKVObservation, registered with the target and
// with the default centre.
struct VLKVONotification
{
    template <class O, class H>
    static std::shared_ptr<VLKVObservation> addObserver(VLObject *target, O *observer, const QString &keyPath,
                                                        VLKVOHandlerMethod<H> handler, const QVariant &userInfo,
                                                        quint64 options)
    {
        static_assert(std::is_base_of_v<QObject, O>, "observers are QObjects");
        static_assert(std::is_base_of_v<H, O>, "the handler is a member function of the observer");
        return subscribe(VLKVObservation::initWithTarget<H>(target, observer, keyPath, handler, userInfo, options));
    }

    template <class O>
    static std::shared_ptr<VLKVObservation> addObserver(VLObject *target, O *observer, const QString &keyPath,
                                                        VLKVOBlock block, quint64 options)
    {
        static_assert(std::is_base_of_v<QObject, O>, "observers are QObjects");
        return subscribe(VLKVObservation::initWithTarget(target, observer, keyPath, std::move(block), options));
    }

    template <class O, class H>
    static void removeObserver(VLObject *target, O *observer, const QString &keyPath, VLKVOHandlerMethod<H> handler)
    {
        static_assert(std::is_base_of_v<QObject, O>, "observers are QObjects");
        const VLKVOMethodHandler<H> selector(handler);
        removeObservations(target, observer, keyPath, &selector);
    }

    // "Observer: %@ %p: Observing: %@ %p %@ Selector: %@", then the block's
    // description for the block form; one line per subscription.
    static QStringList allVLKVOObservations(const VLObject *target);

    // Registers a made subscription with the centre and the target.
    static std::shared_ptr<VLKVObservation> subscribe(const std::shared_ptr<VLKVObservation> &observation);
    // Ends the target's subscriptions by the observer for the key path with the
    // handler (none: the block form).
    static void removeObservations(VLObject *target, const QObject *observer, const QString &keyPath,
                                   const VLKVOHandler *selector);
};
