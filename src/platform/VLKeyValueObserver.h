#pragma once

#include <QString>

class VLObject;
struct VLKeyValueChange;

// The receiving end of VLObject's change notices.  Application classes do not
// implement this: they subscribe through the observation centre, whose
// observations are the only implementers besides VLObject's own forwarding of
// dotted key paths.
class VLKeyValueObserver
{
public:
    virtual ~VLKeyValueObserver() = default;

    // Called synchronously on the thread that changes the value, with the key
    // path as registered and the context given at registration.
    virtual void observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                        void *context) = 0;

    // Called after the registration for `keyPath` on `object` has ended: by a
    // removal (also a removal of a registration that did not exist) or because
    // `object` is being destroyed.  `object` may be half destroyed: use it as an
    // address only.
    virtual void observationRemoved(VLObject *object, const QString &keyPath)
    {
        Q_UNUSED(object);
        Q_UNUSED(keyPath);
    }

    // A finished observer acts on no change again: an object may let go of
    // its registrations without their removal (dropFinishedObservers).
    virtual bool isFinished() const { return false; }

    virtual QString description() const
    {
        return QString::asprintf("<VLKeyValueObserver %p>", static_cast<const void *>(this));
    }
};
