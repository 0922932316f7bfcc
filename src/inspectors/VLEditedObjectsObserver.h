#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class VLObject;

// One key path observed on each of the objects a tab edits, for a change
// no filtered key announces (the shape tab's shape type, the layout tab's
// own angle).  A change, however many objects it reaches, is reported once,
// on the next pass of the event loop, when it has reached all of them.
// Observing a new list ends the observations of the old one.
//
// Owned by its tab; main thread only.
class VLEditedObjectsObserver : public QObject
{
public:
    VLEditedObjectsObserver(QString keyPath, std::function<void()> changed);
    ~VLEditedObjectsObserver() override;

    void observe(const QList<std::shared_ptr<VLObject>> &objects);
    void stop();
    // The objects observed now (those still alive).
    QList<VLObject *> objects() const;

private:
    QString m_keyPath;
    std::function<void()> m_changed;
    QList<std::weak_ptr<VLObject>> m_objects;
    bool m_pending = false;
};
