#pragma once

#include <QString>

// Which instances of the application are running for this user, told by
// lock files: each instance holds an exclusive lock on "<pid>.lock" in a
// shared folder for as long as it runs, and a guard lock makes joining,
// counting and the last instance's clean-up one step each, so that an
// instance starting while the last one quits never finds its cache removed
// under it.  A crashed instance's file is unlocked and counts for nothing.
class VLRunningInstances
{
public:
    // `instanceName` names this instance's file (empty: the process identifier).
    explicit VLRunningInstances(QString folder, QString instanceName = QString());
    ~VLRunningInstances();
    VLRunningInstances(const VLRunningInstances &) = delete;
    VLRunningInstances &operator=(const VLRunningInstances &) = delete;

    // The folder of the current user's lock files.
    static QString standardFolder();

    // Registers this instance; false when the folder or its file cannot be
    // made (the instance then counts as unknown and never cleans up).
    bool join();
    bool hasJoined() const { return m_fd >= 0; }
    // Leaves; the file is removed.
    void leave();

    // Under the guard lock: counts the running instances (this one included
    // when joined) and, when the count is exactly 1 and this instance has
    // joined, runs `lastInstanceWork`.  Stale files of ended instances are
    // removed on the way.  Answers the count.
    template <typename Work>
    int countRunningInstances(Work &&lastInstanceWork)
    {
        const int guard = lockGuard();
        const int count = countLocked();
        if (count == 1 && hasJoined())
            lastInstanceWork();
        unlockGuard(guard);
        return count;
    }
    int countRunningInstances()
    {
        return countRunningInstances([] {});
    }

    const QString &folder() const { return m_folder; }

private:
    int lockGuard();
    void unlockGuard(int fd);
    int countLocked();

    QString m_folder;
    QString m_instanceName;
    QString m_path;
    int m_fd = -1;
};
