/*
 * Watches one key path on many objects and merges a burst of changes into a single callback. The
 * objects are held weakly, so being observed does not keep them alive. A call to observe starts
 * with stop, which lifts the observations from the objects that still exist.
 */
#include "inspectors/VLEditedObjectsObserver.h"

#include "foundation/VLKVONotification.h"
#include "platform/VLObject.h"

#include <QTimer>

VLEditedObjectsObserver::VLEditedObjectsObserver(QString keyPath, std::function<void()> changed)
    : m_keyPath(std::move(keyPath)), m_changed(std::move(changed))
{
}

VLEditedObjectsObserver::~VLEditedObjectsObserver()
{
    stop();
}

void VLEditedObjectsObserver::observe(const QList<std::shared_ptr<VLObject>> &objects)
{
    stop();
    for (const auto &object : objects) {
        if (!object)
            continue;
        m_objects << object;
        object->addObserver(this, m_keyPath,
                            VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &change) {
                                // With three objects changed in one pass, the first sets m_pending
                                // and queues the timer, and the other two return here.
                                if (change.isPrior || m_pending)
                                    return;
                                m_pending = true;
                                QTimer::singleShot(0, this, [this] {
                                    // Cleared before the callback, so a change the callback itself
                                    // makes queues another report.
                                    m_pending = false;
                                    if (m_changed)
                                        m_changed();
                                });
                            }),
                            VLKeyValueObservingOptionNew);
    }
}

void VLEditedObjectsObserver::stop()
{
    for (const auto &weak : std::as_const(m_objects)) {
        if (const auto object = weak.lock())
            VLKVONotification::removeObservations(object.get(), this, m_keyPath, nullptr);
    }
    m_objects.clear();
}

QList<VLObject *> VLEditedObjectsObserver::objects() const
{
    QList<VLObject *> alive;
    for (const auto &weak : m_objects) {
        if (const auto object = weak.lock())
            alive << object.get();
    }
    return alive;
}
