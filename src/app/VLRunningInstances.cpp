/*
 * Tells how many instances run for one user through flock locks, which the kernel drops when their
 * holder ends, even in a crash. Joining locks the instance's own file and keeps the descriptor
 * open until leaving; counting tries each file's lock without waiting and takes a refusal as a
 * running holder. Both happen while a blocking lock on one more file, the guard, is held, so they
 * take turns across processes.
 */
#include "app/VLRunningInstances.h"

#include "platform/VLLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

VL_LOGGER(VLRunningInstances)

namespace {

// An flock lock lasts as long as some copy of its descriptor is open, so O_CLOEXEC keeps a program
// started from here from holding it on. O_NOFOLLOW makes the open fail on a symbolic link.
int openLockFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    return ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

VLRunningInstances::VLRunningInstances(QString folder, QString instanceName)
    : m_folder(std::move(folder)),
      m_instanceName(instanceName.isEmpty() ? QString::number(QCoreApplication::applicationPid())
                                            : std::move(instanceName))
{
}

VLRunningInstances::~VLRunningInstances()
{
    leave();
}

QString VLRunningInstances::standardFolder()
{
    // The per-user runtime folder when the session has one (asking Qt
    // without it only warns and falls back to /tmp), else the cache folder.
    QString base = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                       ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                       : QString();
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(base).filePath(QStringLiteral("Vellumar5 instances"));
}

int VLRunningInstances::lockGuard()
{
    if (!QDir().mkpath(m_folder))
        return -1;
    const int fd = openLockFile(QDir(m_folder).filePath(QStringLiteral("guard")));
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    return fd;
}

void VLRunningInstances::unlockGuard(int fd)
{
    if (fd < 0)
        return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

bool VLRunningInstances::join()
{
    if (m_fd >= 0)
        return true;
    const int guard = lockGuard();
    if (guard < 0) {
        VLLogWarn(QStringLiteral("Could not make the instance folder %1").arg(m_folder));
        return false;
    }
    m_path = QDir(m_folder).filePath(m_instanceName + QStringLiteral(".lock"));
    const int fd = openLockFile(m_path);
    // LOCK_NB fails at once when another process holds this name, instead of waiting with the
    // guard held.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
    } else {
        if (fd >= 0)
            ::close(fd);
        VLLogWarn(QStringLiteral("Could not register this instance in %1").arg(m_folder));
    }
    unlockGuard(guard);
    return m_fd >= 0;
}

void VLRunningInstances::leave()
{
    if (m_fd < 0)
        return;
    QFile::remove(m_path);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

int VLRunningInstances::countLocked()
{
    int count = 0;
    // The guard has no .lock suffix, so it is not counted as an instance.
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString path = QDir(m_folder).filePath(name);
        // The own file needs no attempt: its lock is known to be held through m_fd.
        if (path == m_path && m_fd >= 0) {
            ++count;
            continue;
        }
        const int fd = openLockFile(path);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: an instance that ended without leaving.
            QFile::remove(path);
            ::flock(fd, LOCK_UN);
        } else {
            ++count;
        }
        ::close(fd);
    }
    return count;
}
