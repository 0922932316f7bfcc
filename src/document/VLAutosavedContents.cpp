/*
 * Keeps a document's autosaves in a private folder as a pair of files with one base name: a
 * package and a small property list describing it. An flock on the record, held through an open
 * descriptor, marks the pair as in use. Preparing creates a locked record, claiming takes over the
 * unlocked ones, and adopting moves a claim into another object. Discarding deletes both files,
 * while releasing or destroying the object only drops the lock. A descriptor of 0 or more
 * therefore means that the object owns a pair.
 */
#include "document/VLAutosavedContents.h"

#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

VL_LOGGER(VLAutosavedContents)

namespace {

const QString RecordSuffix = QStringLiteral(".plist");
const QString ContentsSuffix = QStringLiteral(".vl5");
// These keys are stored on disk and read back by later launches, so renaming one loses that value
// from records already written.
const QString OriginalPathKey = QStringLiteral("OriginalPath");
const QString DisplayNameKey = QStringLiteral("DisplayName");
const QString DateKey = QStringLiteral("AutosaveDate");

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Takes the descriptor by reference and sets it to -1, so a second call does nothing and cannot
// close a number the system has since given to another file.
void unlockAndClose(int &fd)
{
    if (fd < 0)
        return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}

bool writeAll(int fd, const QByteArray &data)
{
    // A write may take only part of the data. If 100 of 300 bytes go out, the next turn starts at
    // offset 100 with 200 left; a signal just repeats the turn.
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return data;
        data.append(buffer, n);
        // A record is a few hundred bytes: anything far larger is not ours.
        if (data.size() > 1 << 20)
            return QByteArray();
    }
}

} // namespace

VLAutosavedContents::~VLAutosavedContents()
{
    release();
}

QString VLAutosavedContents::folder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        return QString();
    const QString path = QDir(data).filePath(QStringLiteral("Autosave Information"));
    QDir().mkpath(data);
    // An existing folder is fine at this point; the checks below decide whether it can be used. If
    // the parent could not be made, this call fails too and reports it.
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST) {
        VLLogError(QStringLiteral("Could not make the autosave folder %1").arg(path));
        return QString();
    }
    struct stat info;
    // lstat does not follow links, so a symbolic link in the folder's place is refused even if it
    // leads to a folder of this user.
    if (::lstat(native(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        VLLogError(QStringLiteral("The autosave folder %1 is not a folder of this user").arg(path));
        return QString();
    }
    // Mode 0755, for example, leaves 0055 under this mask, so access for group and others is taken
    // away.
    if ((info.st_mode & 0077) != 0)
        ::chmod(native(path).constData(), 0700);
    return path;
}

QString VLAutosavedContents::prepare(const QString &originalPath, const QString &displayName)
{
    // Already prepared or adopted: the same package is kept and the arguments are ignored.
    if (m_lock >= 0)
        return m_contentsPath;
    const QString dir = folder();
    if (dir.isEmpty())
        return QString();
    const QString base = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Written and locked under a name no launch looks at, then renamed: a
    // record is never seen unlocked while its document is open.
    const QString writing = base + QStringLiteral(".writing");
    // O_EXCL insists on a new file, and O_CLOEXEC keeps the descriptor out of programs this
    // process starts, which could otherwise hold the lock after the document is closed.
    const int fd = ::open(native(writing).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        VLLogError(QStringLiteral("Could not make the autosave record %1").arg(writing));
        return QString();
    }
    ::flock(fd, LOCK_EX);
    const QVariantMap record{
        {OriginalPathKey, originalPath}, {DisplayNameKey, displayName}, {DateKey, QDateTime::currentDateTimeUtc()}};
    // The lock belongs to the open file, not to its name, so it survives the rename.
    if (!writeAll(fd, VLPropertyList::data(record))
        || ::rename(native(writing).constData(), native(base + RecordSuffix).constData()) != 0) {
        VLLogError(QStringLiteral("Could not write the autosave record %1").arg(base + RecordSuffix));
        QFile::remove(writing);
        int closing = fd;
        unlockAndClose(closing);
        return QString();
    }
    // The members are set only after everything has worked, so a failed call leaves the object
    // unprepared and the next one tries again under a new name.
    m_lock = fd;
    m_recordPath = base + RecordSuffix;
    m_contentsPath = base + ContentsSuffix;
    return m_contentsPath;
}

QList<VLAutosavedContents::Leftover> VLAutosavedContents::claimLeftovers()
{
    QList<Leftover> leftovers;
    const QString dir = folder();
    if (dir.isEmpty())
        return leftovers;
    const QStringList names = QDir(dir).entryList({QStringLiteral("*") + RecordSuffix}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString recordPath = QDir(dir).filePath(name);
        // An flock conflicts between separate opens even within one process, so the attempt below
        // also fails for records held by this instance's own documents.
        int fd = ::open(native(recordPath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Locked: a document of a running instance autosaves there.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // Swaps the suffix: "abc.plist" leads to "abc.vl5".
        const QString contentsPath = recordPath.chopped(RecordSuffix.size()) + ContentsSuffix;
        if (!QFileInfo(contentsPath).isFile()) {
            // Ended before its first autosave was written: nothing to offer.
            QFile::remove(recordPath);
            unlockAndClose(fd);
            continue;
        }
        QString reason;
        const auto record = VLPropertyList::fromData(readAll(fd), &reason);
        // An unreadable record is still offered, because the package holds the user's work. Its
        // names stay empty and its date comes from the package file.
        if (!record)
            VLLogWarn(QStringLiteral("Unreadable autosave record %1: %2").arg(recordPath, reason));
        Leftover leftover;
        leftover.originalPath = record ? record->value(OriginalPathKey).toString() : QString();
        leftover.displayName = record ? record->value(DisplayNameKey).toString() : QString();
        leftover.date = record ? record->value(DateKey).toDateTime() : QDateTime();
        if (!leftover.date.isValid())
            leftover.date = QFileInfo(contentsPath).lastModified();
        leftover.contents = std::make_shared<VLAutosavedContents>();
        // From here the descriptor belongs to `contents`, whose destructor unlocks it. Copies of
        // the leftover share that one owner.
        leftover.contents->m_lock = fd;
        leftover.contents->m_recordPath = recordPath;
        leftover.contents->m_contentsPath = contentsPath;
        leftovers.append(leftover);
    }
    std::stable_sort(leftovers.begin(), leftovers.end(),
                     [](const Leftover &a, const Leftover &b) { return a.date < b.date; });
    return leftovers;
}

void VLAutosavedContents::adopt(VLAutosavedContents &claimed)
{
    if (&claimed == this)
        return;
    // This document's own pair is deleted before the claimed one takes its place. Without the
    // check above, adopting itself would delete the very files to be kept.
    discard();
    m_contentsPath = std::move(claimed.m_contentsPath);
    m_recordPath = std::move(claimed.m_recordPath);
    m_lock = claimed.m_lock;
    // The claimed object must forget the descriptor, or its destructor would unlock the record
    // this document now relies on.
    claimed.m_lock = -1;
    claimed.m_contentsPath.clear();
    claimed.m_recordPath.clear();
}

void VLAutosavedContents::discard()
{
    if (m_lock < 0)
        return;
    // The package first: a record left alone is removed at the next launch.
    QFile::remove(m_contentsPath);
    QFile::remove(m_recordPath);
    // Unlocked last, so no other instance can claim the pair while it is being removed.
    unlockAndClose(m_lock);
    m_contentsPath.clear();
    m_recordPath.clear();
}

void VLAutosavedContents::release()
{
    unlockAndClose(m_lock);
    m_contentsPath.clear();
    m_recordPath.clear();
}
