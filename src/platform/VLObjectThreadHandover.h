#pragma once

#include <QSet>

#include <atomic>
#include <memory>

class QObject;
class QThread;
class VLObject;

// Collects every VLObject made on the calling thread while the scope lives
// (one destroyed meanwhile drops out again), so that a graph of objects built
// on a worker thread, such as a document read off the main thread, can be
// given to the thread that uses it afterwards in one go.  Scopes nest: an
// inner one collects alone and gives what it holds to the outer one when it
// ends.
class VLObjectThreadHandover
{
public:
    VLObjectThreadHandover();
    ~VLObjectThreadHandover();
    VLObjectThreadHandover(const VLObjectThreadHandover &) = delete;
    VLObjectThreadHandover &operator=(const VLObjectThreadHandover &) = delete;

    // Moves the collected objects that are still alive to `thread` (their
    // QObject children go with them) and forgets them.  Call on the thread
    // that made them.
    void moveObjectsToThread(QThread *thread);
    qsizetype count() const { return m_objects.size(); }

    // Whether a scope collects on the calling thread, and whether the
    // object was made under it.  While one does, the default notification
    // centre tells only the objects made under it: a graph being built off
    // its thread is not yet anyone else's business.
    static bool isCollecting();
    static bool collected(const QObject *object);
    // Set while the outermost scope of the calling thread lives (shared by
    // the scopes nested in it); none when the thread collects nothing.  The
    // default notification centre keeps it with the registrations of the
    // objects made under the scope, and posts from elsewhere pass them by
    // while it is set: another thread's notifications must not run into a
    // graph that its own thread is still building and using.
    static std::shared_ptr<const std::atomic<bool>> isolationToken();

private:
    friend class VLObject;
    static void objectMade(VLObject *object);
    static void objectGone(VLObject *object);

    QSet<const QObject *> m_objects;
    VLObjectThreadHandover *m_outer = nullptr;
    std::shared_ptr<std::atomic<bool>> m_open;
};
