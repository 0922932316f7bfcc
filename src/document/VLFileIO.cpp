/*
 * Unpacks, checks and writes zip archives through libzip. Extraction passes the complete entry
 * list through checkEntries first and only then inflates entries to disk, to memory or to a
 * consumer, counting the bytes against the declared sizes and the limits. Writing packs into a
 * temporary file beside the target; PendingFile flushes it and renames it over the target once
 * libzip has closed the archive. A save holds a shared lock on the target's folder, while the
 * sweep for abandoned temporaries needs that lock exclusively, so the sweep has to run before the
 * save takes its own.
 */
#include "document/VLFileIO.h"

#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#ifdef VL_LIBZIP_HEADER
#include VL_LIBZIP_HEADER // libzip's, not minizip's header of the same name
#else
#include <zip.h>
#endif

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

VL_LOGGER(VLFileIO)

const QString VLFileIO::PosixErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
// The user defaults that replace the built-in bounds; limits() uses them only when they are
// positive.
const QString VLFileIO::MaximumArchiveEntriesKey = QStringLiteral("MaximumArchiveEntries");
const QString VLFileIO::MaximumUnpackedArchiveSizeKey = QStringLiteral("MaximumUnpackedArchiveSize");

namespace {

// Statuses in the unzip and zip tools' vocabulary, the codes of the POSIX-domain errors.
enum Status {
    DamagedArchive = 2,
    RefusedArchive = 3,
    OutOfMemory = 4,
    NotAZip = 9,
    NoSuchEntry = 11,
    ArchiveNotWritten = 14,
    ListedFileUnreadable = 18,
    // Unpacking also reports a failed write, file creation or folder creation with this status,
    // whatever the system's error was; the reason text carries the actual message.
    DiskFull = 50,
    UnsupportedCompression = 81,
    EncryptedEntry = 82,
};

const QString FileErrorDomain = QStringLiteral("File Error");
const QString RecoverySuggestion = QStringLiteral("Internal processing error. Please report this to Vellumar suport.");
const QString DecompressFailed = QStringLiteral("Error decompressing file - see console log for details.");

// Discarding closes the archive without writing it, so an early return while packing drops the
// pending changes instead of putting them on disk. A successful zip_close frees the handle itself,
// and the pointer must then be released, not reset.
struct ZipCloser
{
    void operator()(zip_t *archive) const
    {
        if (archive)
            zip_discard(archive);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser
{
    void operator()(zip_file_t *file) const
    {
        if (file)
            zip_fclose(file);
    }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Owns one file descriptor, with -1 for none. Moving leaves -1 behind and copying is deleted, so a
// descriptor has one owner and is closed once.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd &operator=(Fd &&other) noexcept
    {
        // Without this test a self-assignment would close the very descriptor it is about to keep.
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Maps libzip's codes to the statuses above. A wrong password, for example, gives 82 and a
// multi-disk archive 3; a code without a case of its own, such as a checksum mismatch, counts as
// damage and gives 2.
int statusForZipError(int zipError)
{
    switch (zipError) {
    case ZIP_ER_MEMORY:
        return OutOfMemory;
    case ZIP_ER_COMPNOTSUPP:
        return UnsupportedCompression;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return EncryptedEntry;
    case ZIP_ER_NOZIP:
        // The unzip tool's answer for a file without a zip directory.
        return NotAZip;
    case ZIP_ER_INCONS:
    case ZIP_ER_MULTIDISK:
        return RefusedArchive;
    default:
        return DamagedArchive;
    }
}

QString zipErrorText(zip_error_t *error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text is copied before the error is finished, because libzip may keep the string inside
    // the error object.
    const QString text = zipErrorText(&error);
    zip_error_fini(&error);
    return text;
}

// Callers may pass no error object; the failure is then told by their return value alone.
void setError(VLError *error, int code, const QString &description, const QString &reason, const QString &path)
{
    if (!error)
        return;
    QVariantMap info;
    info.insert(VLError::LocalizedFailureReasonKey, reason);
    info.insert(VLError::FilePathKey, path);
    *error = VLError(VLFileIO::PosixErrorDomain, code, description, info);
}

// "File Error" 24: the archive could not be opened or created at all.
// Shown to the user at once, and handed back as well so that no caller can
// take the failure for success.
void presentFileError(VLError *error, const QString &description, const QString &path, const QString &reason)
{
    QVariantMap info;
    info.insert(VLError::FilePathKey, path);
    info.insert(VLError::LocalizedFailureReasonKey, reason);
    info.insert(VLError::LocalizedRecoverySuggestionKey, RecoverySuggestion);
    const VLError fileError(FileErrorDomain, 24, description, info);
    // runModal shows the alert before this function returns, so callers must not present the same
    // error again.
    VLAlert alert = VLAlert::alertWithError(fileError);
    alert.alertStyle = VLAlertStyle::Critical;
    VLAlertPresenter::sharedPresenter()->runModal(alert);
    if (error)
        *error = fileError;
}

// Why a file could not be written, for the causes the user can act on:
// the error the caller is handed, not presented here.  False for any other
// cause.
bool setWriteCauseError(VLError *error, int systemError, const QString &target)
{
    const QString folder = QFileInfo(target).absolutePath();
    QString cause;
    QString suggestion = QStringLiteral("Save the document in another folder with Save As.");
    int status = 14; // the archive cannot be written
    // Picks the sentence and the advice by the system's error number. EROFS keeps status 14 and
    // the advice to use another folder; ENOSPC, EDQUOT and EFBIG change both, giving 50 and the
    // advice to make room.
    switch (systemError) {
    case EACCES:
    case EPERM:
        cause = QStringLiteral("You do not have permission to save in the folder %1.").arg(folder);
        break;
    case EROFS:
        cause = QStringLiteral("The folder %1 is on a read-only disk.").arg(folder);
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        cause = QStringLiteral("There is not enough space on the disk to save %1.").arg(target);
        suggestion = QStringLiteral("Make room on the disk, or save the document on another disk with Save As.");
        status = 50;
        break;
    case ENAMETOOLONG:
        cause = QStringLiteral("The name %1 is too long for the disk.").arg(target);
        suggestion = QStringLiteral("Save the document under a shorter name with Save As.");
        break;
    default:
        return false;
    }
    // From here the failure is logged and, where an error object was given, described in it. True
    // tells the caller to return at once without its own logging or presenting.
    VLLogError(QStringLiteral("Error compressing file: %1").arg(target));
    VLLogError(cause);
    if (error) {
        QVariantMap info;
        info.insert(VLError::FilePathKey, target);
        info.insert(VLError::LocalizedFailureReasonKey, QString::fromLocal8Bit(std::strerror(systemError)));
        info.insert(VLError::LocalizedRecoverySuggestionKey, suggestion);
        *error = VLError(VLFileIO::PosixErrorDomain, status, cause, info);
    }
    return true;
}

// An entry that passed the checks. `index` addresses it in libzip, and `components` is the name
// split at its slashes, so that folders can be opened one at a time: "images/a.png" gives "images"
// and "a.png".
struct Entry
{
    zip_uint64_t index = 0;
    QString name; // without a trailing slash
    QStringList components;
    bool isDirectory = false;
    qint64 size = 0;
};

// Status 0 means nothing was refused, so an empty Refusal is the success result of the functions
// below.
struct Refusal
{
    int status = 0;
    QString reason;
};

// Checks the entry list of an open archive against the bounds; fills
// `entries` when it is accepted.
Refusal checkEntries(zip_t *archive, const VLFileIO::Limits &limits, QList<Entry> &entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return {DamagedArchive, QStringLiteral("The archive's entry list cannot be read.")};
    // Checked before the loop, so the work and the memory spent on the list are bounded too.
    if (count > limits.maxEntries)
        return {RefusedArchive, QStringLiteral("The archive holds %1 entries, more than the %2 allowed.")
                                    .arg(count)
                                    .arg(limits.maxEntries)};
    QSet<QString> names;
    QSet<QString> fileNames;
    qint64 total = 0;
    entries.reserve(int(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The name and both sizes must be known, as the checks below calculate with them; an entry
        // lacking one counts as damage.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)
            || !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
            return {DamagedArchive, QStringLiteral("Entry %1 of the archive cannot be read.").arg(i)};
        const QByteArray rawName(stat.name);
        QString name = QString::fromUtf8(rawName);
        const QString shown = name.left(200);
        if (name.isEmpty())
            return {RefusedArchive, QStringLiteral("The archive holds an entry without a name.")};
        // Covers "/etc/x" and drive paths such as "C:/x". The second test looks only at the second
        // character, so a relative name like "a:b" is refused as well.
        if (name.startsWith(QLatin1Char('/')) || (name.size() > 1 && name.at(1) == QLatin1Char(':')))
            return {RefusedArchive, QStringLiteral("The archive holds an entry with an absolute path: %1").arg(shown)};
        if (name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
            return {RefusedArchive,
                    QStringLiteral("The archive holds an entry with a backslash in its name: %1").arg(shown)};
        Entry entry;
        entry.index = zip_uint64_t(i);
        entry.isDirectory = name.endsWith(QLatin1Char('/'));
        if (entry.isDirectory)
            name.chop(1);
        // The closing slash of a folder is gone by now, so "a/b/" gives "a" and "b". An empty
        // component therefore means a doubled slash inside the name, as in "a//b", and is refused
        // like "." and "..".
        entry.components = name.split(QLatin1Char('/'));
        for (const QString &component : entry.components) {
            if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
                return {RefusedArchive,
                        QStringLiteral("The archive holds an entry whose path leaves its folder: %1").arg(shown)};
            // Refused before anything is written, with the cause named,
            // rather than failing half-way through the unpacking.
            if (QFile::encodeName(component).size() > NAME_MAX)
                return {RefusedArchive,
                        QStringLiteral("The archive holds an entry whose name is too long for this system: %1…")
                            .arg(shown.left(80))};
        }
        // Measured in the raw bytes of the archive, not in characters. Where PATH_MAX is 4096, a
        // name of more than 2048 bytes is refused.
        if (rawName.size() > PATH_MAX / 2)
            return {RefusedArchive,
                    QStringLiteral("The archive holds an entry whose path is too long for this system: %1…")
                        .arg(shown.left(80))};
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, entry.index, 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX) {
            // Archives made on Unix keep the file mode in the upper 16 bits: 0120777 there is a
            // symbolic link and is refused. Type 0 means none was recorded, and the closing slash
            // alone decides. A folder type makes the entry a folder even without that slash.
            const mode_t type = (attributes >> 16) & S_IFMT;
            if (type == S_IFLNK)
                return {RefusedArchive, QStringLiteral("The archive holds a symbolic link: %1").arg(shown)};
            if (type == S_IFDIR)
                entry.isDirectory = true;
            else if (type != 0 && type != S_IFREG)
                return {RefusedArchive, QStringLiteral("The archive holds a special file: %1").arg(shown)};
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return {EncryptedEntry, QStringLiteral("The archive holds an encrypted entry: %1").arg(shown)};
        entry.name = name;
        // Compared after the slash was cut off, so a file "a" and a folder "a/" collide here too.
        // Without this the later entry would overwrite the earlier one.
        if (names.contains(name))
            return {RefusedArchive, QStringLiteral("The archive holds two entries named %1").arg(shown)};
        names.insert(name);
        if (!entry.isDirectory)
            fileNames.insert(name);
        // Compared while still unsigned: a huge declared size converted first could turn negative
        // and slip under the bound. It also keeps the sum below from growing by more than the
        // bound in one step.
        if (stat.size > zip_uint64_t(limits.maxTotalSize))
            return {RefusedArchive, QStringLiteral("The entry %1 inflates beyond the bound of %2 bytes.")
                                        .arg(shown)
                                        .arg(limits.maxTotalSize)};
        entry.size = qint64(stat.size);
        total += entry.size;
        if (total > limits.maxTotalSize)
            return {RefusedArchive,
                    QStringLiteral("The archive inflates beyond the bound of %1 bytes.").arg(limits.maxTotalSize)};
        // Small entries are exempt up to the floor, since short repetitive data can shrink a great
        // deal. Above it the declared size is held to maxRatio times the stored size, so an entry
        // with a stored size of 0 is refused.
        if (entry.size > limits.ratioFloor && entry.size > qint64(stat.comp_size) * limits.maxRatio)
            return {RefusedArchive, QStringLiteral("The entry %1 inflates more than %2 times its stored size.")
                                        .arg(shown)
                                        .arg(limits.maxRatio)};
        entries.append(entry);
    }
    // A file may not stand where another entry needs a folder.
    for (const Entry &entry : entries) {
        // Done after the loop because entries come in no fixed order, and the clashing file may be
        // listed last. For "a/b/c" the prefixes "a" and "a/b" are looked up; the full name is not,
        // as the loop stops one component short.
        QString prefix;
        for (int c = 0; c + 1 < entry.components.size(); ++c) {
            prefix += (c ? QStringLiteral("/") : QString()) + entry.components.at(c);
            if (fileNames.contains(prefix))
                return {RefusedArchive,
                        QStringLiteral("The archive holds %1 both as a file and as a folder.").arg(prefix.left(200))};
        }
    }
    return {};
}

// Reads an entry in pieces, never more than its declared size.
template <typename Sink>
Refusal readEntry(zip_t *archive, const Entry &entry, qint64 &total, const VLFileIO::Limits &limits, Sink &&sink)
{
    ZipFilePtr file(zip_fopen_index(archive, entry.index, 0));
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(archive));
        return {statusForZipError(code),
                QStringLiteral("%1: %2").arg(entry.name, zipErrorText(zip_get_error(archive)))};
    }
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 read = 0;
    // Reads on until libzip reports the end rather than stopping at the declared size. Only that
    // way do surplus bytes show, and libzip compares the checksum when the data ends.
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            zip_error_t *error = zip_file_get_error(file.get());
            return {statusForZipError(zip_error_code_zip(error)),
                    QStringLiteral("%1: %2").arg(entry.name, zipErrorText(error))};
        }
        if (n == 0)
            break;
        read += n;
        total += n;
        // Tested before the piece reaches the sink, so bytes past the declared size or the total
        // bound are not written anywhere. `total` belongs to the caller and runs on from entry to
        // entry.
        if (read > entry.size || total > limits.maxTotalSize)
            return {RefusedArchive, QStringLiteral("The entry %1 inflates beyond its declared size.").arg(entry.name)};
        // A sink that returns false is expected to have left the cause in errno.
        if (!sink(buffer.constData(), qint64(n)))
            return {DiskFull, QStringLiteral("%1: %2").arg(entry.name, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    if (read != entry.size)
        return {DamagedArchive, QStringLiteral("The entry %1 is shorter than its declared size.").arg(entry.name)};
    return {};
}

// Opens an entry for reading, refused when it would take the archive past
// its bound on the total inflated size.
Refusal openEntryWithin(zip_t *archive, const Entry &entry, qint64 total, const VLFileIO::Limits &limits,
                        ZipFilePtr &file)
{
    file.reset(zip_fopen_index(archive, entry.index, 0));
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(archive));
        return {statusForZipError(code),
                QStringLiteral("%1: %2").arg(entry.name, zipErrorText(zip_get_error(archive)))};
    }
    // Compares the declared size with what is left of the bound: with a bound of 100 and 70
    // already inflated, an entry of 40 is refused. The callers then only need to hold the entry to
    // its declared size.
    if (total + entry.size > limits.maxTotalSize)
        return {RefusedArchive,
                QStringLiteral("The archive inflates beyond the bound of %1 bytes.").arg(limits.maxTotalSize)};
    return {};
}

// Inflates an entry straight into `data`, sized to the entry's declared size
// (bounded by the same checks as unpacking), so that a large entry takes one
// buffer and no copies.  The same refusals as readEntry.
Refusal readEntryInto(zip_t *archive, const Entry &entry, qint64 &total, const VLFileIO::Limits &limits,
                      QByteArray &data)
{
    ZipFilePtr file;
    if (Refusal refused = openEntryWithin(archive, entry, total, limits, file); refused.status != 0)
        return refused;
    // The bytes are uninitialised until read, so each failure further down clears the array; a
    // caller does not get to see a partly filled one.
    data = QByteArray(entry.size, Qt::Uninitialized);
    qint64 read = 0;
    for (;;) {
        // One byte more than declared is asked for at the end, to catch an
        // entry that inflates beyond its size.
        char spare = 0;
        // For an entry of 10 bytes, the first 10 go into `data` and the next read asks for 1 byte
        // into `spare`. A result of 0 is the proper end; a result of 1 means the entry is longer
        // than declared. This also lets the read reach the end of the data without a larger
        // buffer.
        char *to = read < entry.size ? data.data() + read : &spare;
        const zip_uint64_t room = read < entry.size ? zip_uint64_t(entry.size - read) : 1;
        const zip_int64_t n = zip_fread(file.get(), to, room);
        if (n < 0) {
            zip_error_t *error = zip_file_get_error(file.get());
            data.clear();
            return {statusForZipError(zip_error_code_zip(error)),
                    QStringLiteral("%1: %2").arg(entry.name, zipErrorText(error))};
        }
        if (n == 0)
            break;
        if (read >= entry.size) {
            data.clear();
            return {RefusedArchive, QStringLiteral("The entry %1 inflates beyond its declared size.").arg(entry.name)};
        }
        read += n;
        total += n;
    }
    if (read != entry.size) {
        data.clear();
        return {DamagedArchive, QStringLiteral("The entry %1 is shorter than its declared size.").arg(entry.name)};
    }
    return {};
}

// Entries above this size are inflated on a thread of their own while the
// consumer reads what is ready.
constexpr qint64 PipelinedEntrySize = 512 * 1024;

// Inflates one entry in pieces, never more than its declared size (the
// bounds of readEntry).  `next` gives a buffer to fill when there is none;
// `take` is handed each filled one (it may move it away, and a new one is
// asked for) and returns false once no more are wanted: the rest is then
// still inflated and checked, into the same buffer.
class EntryInflater
{
public:
    // Keeps references to the entry and the running total and does not own the file, so all three
    // must outlive the inflater. The read position carries over, so one inflater serves one pass
    // through its entry.
    EntryInflater(zip_file_t *file, const Entry &entry, qint64 &total) : m_file(file), m_entry(entry), m_total(total) {}

    template <typename Next, typename Take>
    Refusal run(Next &&next, Take &&take)
    {
        bool wanted = true;
        QByteArray buffer;
        for (;;) {
            // The buffer is null in the first round and after `take` has moved it away, as moving
            // a QByteArray out leaves a null one. A buffer that was only read from stays and is
            // filled again.
            if (buffer.isNull())
                buffer = next();
            const zip_int64_t n = zip_fread(m_file, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                zip_error_t *error = zip_file_get_error(m_file);
                return {statusForZipError(zip_error_code_zip(error)),
                        QStringLiteral("%1: %2").arg(m_entry.name, zipErrorText(error))};
            }
            if (n == 0) {
                // The end counts as success only when exactly the declared number of bytes came
                // out.
                if (m_read != m_entry.size)
                    return {DamagedArchive,
                            QStringLiteral("The entry %1 is shorter than its declared size.").arg(m_entry.name)};
                return {};
            }
            m_read += n;
            m_total += n;
            // Stops before the surplus piece is handed on. The total needs no test here, because
            // openEntryWithin has already found room for the full declared size.
            if (m_read > m_entry.size)
                return {RefusedArchive,
                        QStringLiteral("The entry %1 inflates beyond its declared size.").arg(m_entry.name)};
            // Once the answer is false, `take` is not called again, yet the loop goes on so that
            // the length and the checksum of the rest are still verified.
            if (wanted)
                wanted = take(buffer, qint64(n));
        }
    }

private:
    zip_file_t *m_file;
    const Entry &m_entry;
    qint64 &m_total;
    qint64 m_read = 0;
};

// Pieces of an entry passed from the thread inflating it to its reader.
struct InflatedPieces
{
    // Bounds how far inflating runs ahead. With 4 pieces queued, one being filled and one being
    // read, at most 6 buffers of 1 MiB are in use, whatever the size of the entry.
    static constexpr int Depth = 4;
    static constexpr qint64 PieceSize = 1024 * 1024;

    // Guards the fields below while both threads run. One condition variable serves both
    // directions: the reader waits on it for a piece or the end, the inflating thread for a free
    // place or the reader's withdrawal.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<QByteArray, qint64>> ready;
    // Buffers the reader has finished with, handed back to be filled again instead of allocating
    // new ones.
    std::vector<QByteArray> spare;
    bool ended = false;     // the inflating thread is done
    bool abandoned = false; // the reader wants no more
    // Set together with `ended`, so its value counts only once that is true.
    Refusal refusal;
};

// Hands an entry to `consumer` as a reader of its inflated bytes, with the
// bounds of readEntry; what the consumer leaves unread is read and checked
// afterwards, so an archive damaged or lying past where a reader stopped is
// refused all the same.  A large entry inflates on a thread of its own,
// a few pieces ahead of the reader.
Refusal streamEntry(zip_t *archive, const Entry &entry, qint64 &total, const VLFileIO::Limits &limits,
                    const std::function<void(const VLFileIO::EntryReader &)> &consumer)
{
    ZipFilePtr file;
    if (Refusal refused = openEntryWithin(archive, entry, total, limits, file); refused.status != 0)
        return refused;
    EntryInflater inflater(file.get(), entry, total);

    // A small entry (or one that finds no thread to inflate it) is inflated
    // whole first, then read from memory.
    const auto inflatedWhole = [&]() -> Refusal {
        // Here the consumer is called only after the full entry has passed its checks. On the
        // threaded path below it receives bytes before the end has been checked, so whatever it
        // builds must be treated as provisional until the unpacking has succeeded.
        QByteArray whole;
        whole.reserve(entry.size);
        const Refusal refusal = inflater.run([]() { return QByteArray(256 * 1024, Qt::Uninitialized); },
                                             [&whole](QByteArray &buffer, qint64 n) {
                                                 whole.append(buffer.constData(), n);
                                                 return true;
                                             });
        if (refusal.status)
            return refusal;
        qint64 served = 0;
        consumer([&whole, &served](char *to, qint64 size) -> qint64 {
            // Gives 0 once everything was served, and also for a negative size: with 300 bytes
            // left, a request for 1000 gets 300 and the next one 0.
            const qint64 count = qMax(qint64(0), qMin(size, qint64(whole.size()) - served));
            memcpy(to, whole.constData() + served, size_t(count));
            served += count;
            return count;
        });
        return {};
    };
    if (entry.size <= PipelinedEntrySize)
        return inflatedWhole();

    InflatedPieces pieces;
    std::thread inflating;
    try {
        // Until it is joined, this thread alone uses the open entry and the running total; the
        // consumer's thread touches only `pieces`.
        inflating = std::thread([&pieces, &inflater]() {
            Refusal refusal;
            try {
                refusal = inflater.run(
                    [&pieces]() {
                        std::lock_guard lock(pieces.mutex);
                        if (!pieces.spare.empty()) {
                            QByteArray buffer = std::move(pieces.spare.back());
                            pieces.spare.pop_back();
                            return buffer;
                        }
                        return QByteArray(InflatedPieces::PieceSize, Qt::Uninitialized);
                    },
                    [&pieces](QByteArray &buffer, qint64 n) {
                        std::unique_lock lock(pieces.mutex);
                        // Holds inflating back while the queue is full. `abandoned` belongs in the
                        // condition, or a reader that stops early would leave this wait without an
                        // end.
                        pieces.changed.wait(lock, [&pieces] {
                            return pieces.abandoned || pieces.ready.size() < size_t(InflatedPieces::Depth);
                        });
                        if (pieces.abandoned)
                            return false;
                        // Moving the buffer out leaves it null, which makes the inflater ask for
                        // the next one.
                        pieces.ready.emplace_back(std::move(buffer), n);
                        pieces.changed.notify_all();
                        return true;
                    });
            } catch (const std::bad_alloc &) {
                // An exception that left a thread's function would end the process, so running out
                // of memory is turned into a refusal for the other thread to return.
                refusal = {OutOfMemory, QStringLiteral("Out of memory")};
            }
            std::lock_guard lock(pieces.mutex);
            // Reached after success, refusal and lack of memory alike. Without `ended` and the
            // signal, a reader waiting for the next piece would not wake.
            pieces.refusal = refusal;
            pieces.ended = true;
            pieces.changed.notify_all();
        });
    } catch (const std::system_error &) {
        // The thread did not start, so the inflater has read nothing yet and can still run from
        // the beginning.
        return inflatedWhole();
    }

    QByteArray current;
    qint64 currentSize = 0;
    qint64 served = 0;
    const VLFileIO::EntryReader reader = [&](char *to, qint64 size) -> qint64 {
        if (size <= 0)
            return 0;
        // True when the current piece is used up, and on the first call, when both are 0. The
        // finished buffer goes back to `spare` before the wait.
        if (served == currentSize) {
            std::unique_lock lock(pieces.mutex);
            if (!current.isNull())
                pieces.spare.push_back(std::move(current));
            current = QByteArray();
            currentSize = 0;
            served = 0;
            pieces.changed.wait(lock, [&pieces] { return !pieces.ready.empty() || pieces.ended; });
            // Pieces still queued are served before a failure is reported. Only an empty queue
            // gives the end: -1 after a refusal, 0 after a complete entry.
            if (pieces.ready.empty())
                return pieces.refusal.status ? -1 : 0;
            current = std::move(pieces.ready.front().first);
            currentSize = pieces.ready.front().second;
            pieces.ready.pop_front();
            pieces.changed.notify_all();
        }
        // A request is not filled across two pieces: with 300 bytes left in this one, asking for
        // 1000 gives 300. Consumers must go on until they get 0 or -1.
        const qint64 count = qMin(size, currentSize - served);
        memcpy(to, current.constData() + served, size_t(count));
        served += count;
        return count;
    };
    // However the consumer ends (an exception included), the inflating
    // thread reads the rest unwanted and is waited for.
    struct Finish
    {
        InflatedPieces &pieces;
        std::thread &inflating;
        ~Finish()
        {
            {
                // The flag and the signal come before the join, and the lock is released first. An
                // inflating thread waiting at a full queue would otherwise not move on, and the
                // join would not return.
                std::lock_guard lock(pieces.mutex);
                pieces.abandoned = true;
                pieces.ready.clear();
                pieces.changed.notify_all();
            }
            inflating.join();
        }
    };
    {
        // The inner block makes `finish` go out of scope, and so join the thread, before the
        // refusal is read without the lock below. The reader refers to locals of this function, so
        // the consumer must not keep it.
        Finish finish{pieces, inflating};
        consumer(reader);
    }
    return pieces.refusal;
}

// Opens (making it when asked) the folder of the components below `root`,
// never following a symbolic link.
Fd openFolderChain(int root, const QStringList &components, int count)
{
    // Works on a duplicate, so the caller's root stays open while each step closes the folder
    // before it. A count of 0 simply gives the root again.
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (int i = 0; i < count && current.get() >= 0; ++i) {
        const QByteArray name = QFile::encodeName(components.at(i));
        // An existing name is accepted here whatever it is; the opening that follows fails unless
        // it is a real folder.
        if (::mkdirat(current.get(), name.constData(), 0700) != 0 && errno != EEXIST)
            return Fd();
        // Each folder is opened relative to the one already held rather than by a full path, so a
        // link put in place of a parent meanwhile cannot redirect the unpacking.
        current = Fd(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

ZipPtr openArchive(const QString &archivePath, int &zipError)
{
    zipError = ZIP_ER_OK;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &zipError);
    return ZipPtr(archive);
}

bool opensAtAll(int zipError)
{
    // Tells a file that is missing or cannot be read from one that was read but is no usable zip.
    // Only the first kind is shown to the user by openArchiveForReading.
    return zipError != ZIP_ER_NOENT && zipError != ZIP_ER_OPEN && zipError != ZIP_ER_READ;
}

// A new file that takes the place of `target` only when it is complete:
// written under a temporary name in the same folder (so the rename cannot
// cross file systems), flushed with fsync, renamed over the target, and the
// folder flushed so the rename itself survives a crash.  Removed again when
// it is not committed.
struct PendingFile
{
    // Used in the order reserve(), write the file at `path`, commit(). Both steps leave the
    // system's error number in `error` when they return false.
    explicit PendingFile(const QString &target) : target(target) {}
    ~PendingFile()
    {
        if (!path.isEmpty() && !committed)
            ::unlink(QFile::encodeName(path).constData());
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool reserve()
    {
        const QFileInfo info(target);
        // Named after the target, so that the next save or opening of that
        // file finds what a killed save left (removeStaleSaveTemporaries);
        // the folder's shared lock tells a running save from a dead one.
        folderLock = Fd(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Shared, so several saves can run in one folder at once. The result is not tested: the
        // lock only holds off the sweep for leftovers, and a save goes on without it.
        if (folderLock.get() >= 0)
            ::flock(folderLock.get(), LOCK_SH);
        QByteArray pattern = QFile::encodeName(
            QDir(info.absolutePath()).filePath(VLFileIO::saveTemporaryPrefix(target) + QStringLiteral("XXXXXX")));
        // Creates the file under an unused name, replacing the six X's in `pattern`. The
        // descriptor is closed again because libzip opens the file by its name.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            error = errno;
            return false;
        }
        ::close(fd);
        path = QFile::decodeName(pattern);
        return true;
    }

    bool commit()
    {
        const QByteArray native = QFile::encodeName(path);
        // An existing file keeps its permissions; a new one gets the usual
        // ones for a user's document.
        struct stat existing;
        mode_t mode;
        if (::stat(QFile::encodeName(target).constData(), &existing) == 0) {
            // The permissions go onto the temporary before the rename; otherwise the target would
            // take over the private mode mkstemp gives.
            mode = existing.st_mode & 07777;
        } else {
            // The mask can be read only by setting it, so it is put back at once. With the common
            // mask 022 a new document gets 0666 & ~022 = 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // The contents are flushed before the rename. The other way round, a crash could leave the
        // target's name on a file whose data had not reached the disk.
        if (fd < 0 || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
            error = errno;
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
        if (::rename(native.constData(), QFile::encodeName(target).constData()) != 0) {
            error = errno;
            return false;
        }
        // Set as soon as the rename has worked: the temporary name is gone and the destructor has
        // nothing to remove. A failed flush of the folder after this does not turn the save into a
        // failure.
        committed = true;
        const int folder =
            ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return true;
    }

    QString target;
    QString path;
    int error = 0;
    bool committed = false;
    // Held shared while the save runs: no sweep of the folder meanwhile.
    Fd folderLock;
};

// File name extensions of data that does not shrink: stored as they are.
bool isCompressedKind(const QString &name)
{
    static const QSet<QString> kinds = {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("zip"),  QStringLiteral("gz"),   QStringLiteral("mp3"),  QStringLiteral("mp4"),
        QStringLiteral("m4a"),  QStringLiteral("mov"),  QStringLiteral("webp"), QStringLiteral("vl5"),
        QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx"), QStringLiteral("7z"),
    };
    // Only the last extension counts, in lower case: "photo.PNG" and "a.tar.gz" match, "README"
    // does not.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && kinds.contains(name.mid(dot + 1).toLower());
}

// Opens an archive for reading.  An archive that cannot be opened at all is
// the user's "File Error", logged and presented here (`*unopenable` set); any
// other failure leaves a null archive and `zipError` for the caller's own error.
ZipPtr openArchiveForReading(const QString &archivePath, int &zipError, VLError *error, bool *unopenable)
{
    // Callers must test `*unopenable` before the archive. When it is set, the error is filled in
    // and shown, and reporting it again would tell the user twice.
    ZipPtr archive = openArchive(archivePath, zipError);
    *unopenable = !archive && !opensAtAll(zipError);
    if (*unopenable) {
        const QString reason = QStringLiteral("%1: %2").arg(archivePath, zipErrorText(zipError));
        VLLogError(QStringLiteral("Task failed: %1").arg(reason));
        presentFileError(error, QStringLiteral("Could not decompress file %1.").arg(archivePath), archivePath, reason);
    }
    return archive;
}

} // namespace

QString VLFileIO::saveTemporaryPrefix(const QString &target)
{
    // For "map.vl5" this gives ".map.vl5.vlsave-". reserve() and the sweep both build on it, so
    // they have to keep using this one function; the leading dot makes the temporaries hidden.
    return QStringLiteral(".%1.vlsave-").arg(QFileInfo(target).fileName());
}

int VLFileIO::removeStaleSaveTemporaries(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = saveTemporaryPrefix(target);
    QDir folder(info.absolutePath());
    // Listed before the lock is asked for, so a folder without leftovers costs no locking. Hidden
    // files must be asked for, as the prefix starts with a dot.
    const QStringList names = folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    if (names.isEmpty())
        return 0;
    // A save of ours in this folder holds it shared until it has ended; the
    // sweep waits for none and leaves everything while one runs.
    const Fd lock(::open(QFile::encodeName(folder.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Such locks belong to an opened descriptor, not to the process, so a save on another thread
    // of this program holds the sweep off just like one in another process.
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return 0;
    int removed = 0;
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        struct stat fileInfo;
        // Only plain files of this user; a link of that name is left alone.
        if (::lstat(QFile::encodeName(path).constData(), &fileInfo) != 0 || !S_ISREG(fileInfo.st_mode)
            || fileInfo.st_uid != ::getuid())
            continue;
        if (::unlink(QFile::encodeName(path).constData()) == 0) {
            VLLogWarn(QStringLiteral("Removed %1, left by a save that did not finish").arg(path));
            ++removed;
        }
    }
    ::flock(lock.get(), LOCK_UN);
    return removed;
}

VLFileIO::Limits VLFileIO::limits()
{
    Limits limits;
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // A setting that is missing, 0 or negative leaves the built-in bound in force, so the bounds
    // cannot be switched off this way.
    if (const qint64 entries = defaults.integerForKey(MaximumArchiveEntriesKey); entries > 0)
        limits.maxEntries = entries;
    if (const qint64 size = defaults.integerForKey(MaximumUnpackedArchiveSizeKey); size > 0)
        limits.maxTotalSize = size;
    return limits;
}

// Succeeds only when this call made the folder: one that exists already gives false. Callers that
// accept an existing folder have to test for it themselves, as unpack() does.
bool VLFileIO::createPrivateFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const QString parent = QFileInfo(absolute).path();
    if (!QFileInfo::exists(parent)) {
        // Parents are made one by one, private as well.
        QStringList missing;
        QString walk = parent;
        // Climbs to the first folder that exists, collecting the outermost first. For "/tmp/a/b/c"
        // with only "/tmp" present, `missing` becomes "/tmp/a", "/tmp/a/b". The last condition
        // stops at the root, which is its own parent.
        while (!walk.isEmpty() && !QFileInfo::exists(walk) && walk != QFileInfo(walk).path()) {
            missing.prepend(walk);
            walk = QFileInfo(walk).path();
        }
        for (const QString &folder : missing)
            if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
                return false;
    }
    // An existing name is no success here, unlike for the parents above, so the folder starts out
    // new and with access for this user alone.
    if (::mkdir(QFile::encodeName(absolute).constData(), 0700) != 0)
        return false;
    // Looks at the name again without following links: what stands there now must be a real folder
    // owned by this user.
    struct stat info;
    return ::lstat(QFile::encodeName(absolute).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::getuid();
}

bool VLFileIO::decompressFile(const QString &archivePath, const QString &toPath, VLError *error)
{
    return decompressFile(archivePath, toPath, limits(), error);
}

bool VLFileIO::decompressFile(const QString &archivePath, const QString &toPath, const Limits &limits, VLError *error)
{
    return decompressFile(archivePath, toPath, limits, error, nullptr);
}

// The keys already in `kept` choose the entries: each of those is written to disk as usual and its
// bytes are also left in the hash. Other names are not added.
bool VLFileIO::decompressFile(const QString &archivePath, const QString &toPath, const Limits &limits, VLError *error,
                              QHash<QString, QByteArray> *kept)
{
    return unpack(archivePath, toPath, limits, Unpacking{}, kept, error);
}

// With `unpacking`, the entries it names go to its consumer or its memory instead of to disk.
bool VLFileIO::decompressFile(const QString &archivePath, const QString &toPath, const Limits &limits,
                              const Unpacking &unpacking, VLError *error)
{
    return unpack(archivePath, toPath, limits, unpacking, nullptr, error);
}

// The common path of the decompressFile overloads. The archive is judged by its list before the
// destination is touched, but damage inside an entry shows only while inflating. Files written up
// to then stay in `toPath`, so after a failure the caller has to discard that folder.
bool VLFileIO::unpack(const QString &archivePath, const QString &toPath, const Limits &limits,
                      const Unpacking &unpacking, QHash<QString, QByteArray> *kept, VLError *error)
{
    VLLogDebug(QStringLiteral("decompressing %1 to %2").arg(archivePath, toPath));
    int zipError = ZIP_ER_OK;
    bool unopenable = false;
    ZipPtr archive = openArchiveForReading(archivePath, zipError, error, &unopenable);
    if (unopenable)
        return false;
    auto fail = [&](const Refusal &refusal) {
        VLLogError(
            QStringLiteral("Unzip from %1 to %2 failed with the following error messages:").arg(archivePath, toPath));
        VLLogError(refusal.reason);
        setError(error, refusal.status, DecompressFailed, refusal.reason, archivePath);
        return false;
    };
    if (!archive)
        return fail({statusForZipError(zipError), zipErrorText(zipError)});
    QList<Entry> entries;
    if (const Refusal refusal = checkEntries(archive.get(), limits, entries); refusal.status)
        return fail(refusal);

    if (!QFileInfo(toPath).isDir()) {
        VLLogInfo(QStringLiteral("%1 doesn't exist, creating").arg(toPath));
        // createPrivateFolder also gives false when the folder has come into being since the test
        // above, hence the second look.
        if (!createPrivateFolder(toPath) && !QFileInfo(toPath).isDir()) {
            VLLogError(QStringLiteral("Could not create folder at path %1 - unable to decompress file.").arg(toPath));
            return false;
        }
    }
    // The destination itself may be reached through a link; below it openFolderChain and
    // O_NOFOLLOW refuse links.
    const Fd root(::open(QFile::encodeName(toPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        VLLogError(QStringLiteral("Could not create folder at path %1 - unable to decompress file.").arg(toPath));
        return false;
    }
    qint64 total = 0;
    for (const Entry &entry : entries) {
        // How many components are folders: "a/b.txt" needs 1, its last being the file, while the
        // folder entry "a/b/" needs 2.
        const int folders = entry.isDirectory ? int(entry.components.size()) : int(entry.components.size()) - 1;
        const Fd folder = openFolderChain(root.get(), entry.components, folders);
        if (folder.get() < 0)
            return fail({DiskFull, QStringLiteral("Could not make the folder of %1: %2")
                                       .arg(entry.name, QString::fromLocal8Bit(std::strerror(errno)))});
        if (entry.isDirectory)
            continue;
        // Names are compared in full, path included. The folders of a streamed or in-memory entry
        // have been made by this point, but no file is written for it.
        if (unpacking.consumer && entry.name == unpacking.streamedEntry) {
            if (const Refusal refusal = streamEntry(archive.get(), entry, total, limits, unpacking.consumer);
                refusal.status)
                return fail(refusal);
            continue;
        }
        // Only keys the caller put in beforehand are filled, so a key whose entry the archive
        // lacks keeps its old value.
        if (unpacking.inMemory && unpacking.inMemory->contains(entry.name)) {
            QByteArray &data = (*unpacking.inMemory)[entry.name];
            if (const Refusal refusal = readEntryInto(archive.get(), entry, total, limits, data); refusal.status)
                return fail(refusal);
            continue;
        }
        const QByteArray leaf = QFile::encodeName(entry.components.last());
        // Created for this user alone. O_NOFOLLOW makes the opening fail when a link already
        // stands under that name, where the data would otherwise land in the link's target.
        const Fd file(
            ::openat(folder.get(), leaf.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            return fail({DiskFull, QStringLiteral("Could not write %1: %2")
                                       .arg(entry.name, QString::fromLocal8Bit(std::strerror(errno)))});
        // A write may take only part of the data or be interrupted by a signal; the loop carries
        // on with the rest and gives up only on a real error, leaving it in errno for the message.
        const auto writeOut = [&](const char *data, qint64 size) {
            while (size > 0) {
                const ssize_t written = ::write(file.get(), data, size_t(size));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return false;
                data += written;
                size -= written;
            }
            return true;
        };
        // Read and checked as a whole first, then written from the same buffer, so the file and
        // the kept bytes agree and the entry is inflated once.
        if (kept && kept->contains(entry.name)) {
            QByteArray &data = (*kept)[entry.name];
            if (const Refusal refusal = readEntryInto(archive.get(), entry, total, limits, data); refusal.status)
                return fail(refusal);
            if (!writeOut(data.constData(), data.size()))
                return fail(
                    {DiskFull, QStringLiteral("%1: %2").arg(entry.name, QString::fromLocal8Bit(std::strerror(errno)))});
            continue;
        }
        const Refusal refusal = readEntry(archive.get(), entry, total, limits, writeOut);
        if (refusal.status)
            return fail(refusal);
    }
    return true;
}

// Reads one entry without unpacking the others, though the complete list must pass the checks
// first. An empty result can be an empty entry or a failure; the error tells them apart.
QByteArray VLFileIO::dataForEntry(const QString &archivePath, const QString &entryName, qint64 maxSize, VLError *error)
{
    int zipError = ZIP_ER_OK;
    bool unopenable = false;
    ZipPtr archive = openArchiveForReading(archivePath, zipError, error, &unopenable);
    if (unopenable)
        return QByteArray();
    auto fail = [&](const Refusal &refusal) {
        VLLogError(QStringLiteral("Could not read %1 from %2: %3").arg(entryName, archivePath, refusal.reason));
        setError(error, refusal.status, DecompressFailed, refusal.reason, archivePath);
        return QByteArray();
    };
    if (!archive)
        return fail({statusForZipError(zipError), zipErrorText(zipError)});
    Limits bounds = limits();
    QList<Entry> entries;
    if (const Refusal refusal = checkEntries(archive.get(), bounds, entries); refusal.status)
        return fail(refusal);
    for (const Entry &entry : entries) {
        if (entry.isDirectory || entry.name != entryName)
            continue;
        // The declared size is tested before that much memory is reserved, and readEntry then
        // holds the data to it, so the result cannot exceed maxSize.
        if (entry.size > maxSize)
            return fail(
                {RefusedArchive, QStringLiteral("The entry %1 is larger than %2 bytes.").arg(entryName).arg(maxSize)});
        QByteArray data;
        data.reserve(entry.size);
        qint64 total = 0;
        const Refusal refusal = readEntry(archive.get(), entry, total, bounds, [&](const char *bytes, qint64 size) {
            data.append(bytes, size);
            return true;
        });
        if (refusal.status)
            return fail(refusal);
        return data;
    }
    // Set without a line in the log, unlike the other failures here: an archive may simply not
    // have the entry.
    setError(error, NoSuchEntry, DecompressFailed, QStringLiteral("The archive has no entry %1.").arg(entryName),
             archivePath);
    return QByteArray();
}

// Gives the names as stored, without the checks of checkEntries: folders keep their closing slash,
// and a name may be absolute or occur twice. Use it for looking, not for making paths. An archive
// that does not open gives an empty list without an error.
QStringList VLFileIO::entryNames(const QString &archivePath)
{
    QStringList names;
    int zipError = ZIP_ER_OK;
    ZipPtr archive = openArchive(archivePath, zipError);
    if (!archive)
        return names;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char *name = zip_get_name(archive.get(), zip_uint64_t(i), 0))
            names.append(QString::fromUtf8(name));
    return names;
}

// Runs the checks of an unpacking on an archive held in memory, inflating each file entry but
// writing nothing.
bool VLFileIO::checkArchiveData(const QByteArray &data, const Limits &limits, VLError *error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The 0 leaves the bytes with the caller: libzip reads them in place and does not free them,
    // so `data` has to stay unchanged until the archive is discarded at the end.
    zip_source_t *source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &zipError);
    if (!source) {
        setError(error, OutOfMemory, DecompressFailed, zipErrorText(&zipError), QString());
        zip_error_fini(&zipError);
        return false;
    }
    ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY, &zipError));
    if (!archive) {
        // The archive takes over the source only when the opening succeeds; after a failure it has
        // to be freed here.
        zip_source_free(source);
        setError(error, statusForZipError(zip_error_code_zip(&zipError)), DecompressFailed, zipErrorText(&zipError),
                 QString());
        zip_error_fini(&zipError);
        return false;
    }
    zip_error_fini(&zipError);
    QList<Entry> entries;
    if (const Refusal refusal = checkEntries(archive.get(), limits, entries); refusal.status) {
        setError(error, refusal.status, DecompressFailed, refusal.reason, QString());
        return false;
    }
    qint64 total = 0;
    for (const Entry &entry : entries) {
        if (entry.isDirectory)
            continue;
        // The sink drops the bytes. Reading them is the point, since a wrong length or checksum
        // shows only when the entry is inflated.
        const Refusal refusal =
            readEntry(archive.get(), entry, total, limits, [](const char *, qint64) { return true; });
        if (refusal.status) {
            setError(error, refusal.status, DecompressFailed, refusal.reason, QString());
            return false;
        }
    }
    return true;
}

bool VLFileIO::compressFiles(const QStringList &files, const QString &fromBasePath, const QString &toFileName,
                             VLError *error)
{
    return compress(files, fromBasePath, toFileName, false, error);
}

// Packs on the calling thread exactly as compressFiles does; the only difference is that the list
// of packed names is written to the debug log.
bool VLFileIO::synchonouslyCompressFiles(const QStringList &files, const QString &fromBasePath,
                                         const QString &toFileName, VLError *error)
{
    return compress(files, fromBasePath, toFileName, true, error);
}

bool VLFileIO::compress(const QStringList &files, const QString &fromBasePath, const QString &toFileName,
                        bool logOutput, VLError *error)
{
    // Names relative to the base folder, checked before anything is made.
    const QString prefix = fromBasePath.endsWith(QLatin1Char('/')) ? fromBasePath : fromBasePath + QLatin1Char('/');
    QList<QPair<QString, QString>> entries;
    for (const QString &file : files) {
        QString name = file;
        // Only the leading base folder goes: the same text may recur inside.
        if (name.startsWith(prefix))
            name = name.mid(prefix.size());
        // A path outside the base keeps its leading slash and fails here. The slash at the end of
        // `prefix` matters: with the base "/tmp/map", "/tmp/map/a.png" becomes "a.png", while
        // "/tmp/mapping/a.png" is not cut and is refused. ".." counts only as a full component, so
        // "a..b" passes.
        if (name.isEmpty() || name.startsWith(QLatin1Char('/'))
            || name.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
            const QString reason = QStringLiteral("%1 does not lie inside %2").arg(file, fromBasePath);
            VLLogError(QStringLiteral("Error compressing file: %1").arg(toFileName));
            VLLogError(reason);
            setError(error, ListedFileUnreadable, QStringLiteral("Could not save file"), reason, toFileName);
            return false;
        }
        entries.append({name, QDir(fromBasePath).filePath(name)});
    }
    return compressEntries(entries, toFileName, logOutput, error);
}

// Each pair is the name inside the archive and the file to take it from. Once the temporary
// exists, a return before commit() discards the archive first and then removes that file, since
// `archive` is declared after `pending`.
bool VLFileIO::compressEntries(const QList<QPair<QString, QString>> &entries, const QString &toFileName, bool logOutput,
                               VLError *error)
{
    auto fail = [&](int status, const QString &reason) {
        VLLogError(QStringLiteral("Error compressing file: %1").arg(toFileName));
        VLLogError(reason);
        setError(error, status, QStringLiteral("Could not save file"), reason, toFileName);
        return false;
    };
    struct Item
    {
        QString name;
        QString path;
        bool isDirectory;
    };
    QList<Item> items;
    QSet<QString> seen;
    // Every source is tested before anything is created, so a missing file fails without touching
    // the target's folder. Of two pairs with one name, the first is packed.
    for (const auto &[name, path] : entries) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isReadable())
            return fail(ListedFileUnreadable, QStringLiteral("Could not read %1").arg(path));
        if (seen.contains(name)) {
            VLLogWarn(QStringLiteral("%1 is listed twice; packed once").arg(name));
            continue;
        }
        seen.insert(name);
        items.append({name, path, info.isDir()});
    }

    // The archive is made under a temporary name beside the target, flushed
    // to disk and only then renamed over it: a failure, a full disk, a crash
    // or a kill at any moment leaves the earlier file as it was.
    QString target = toFileName;
    if (const QFileInfo targetInfo(toFileName); targetInfo.isSymLink())
        target = targetInfo.symLinkTarget(); // replace the file the link names, keep the link
    // Has to come before reserve(): the shared lock taken there would make the sweep's request for
    // an exclusive one fail, even within this call.
    removeStaleSaveTemporaries(target);
    PendingFile pending(target);
    if (!pending.reserve()) {
        if (setWriteCauseError(error, pending.error, toFileName))
            return false;
        const QString reason =
            QStringLiteral("%1: %2").arg(toFileName, QString::fromLocal8Bit(std::strerror(pending.error)));
        VLLogError(QStringLiteral("Task failed: %1").arg(reason));
        presentFileError(error, QStringLiteral("%1: %2").arg(QStringLiteral("Could not save file"), toFileName),
                         toFileName, reason);
        return false;
    }
    int zipError = ZIP_ER_OK;
    // The reserved file exists already and is empty; ZIP_TRUNCATE makes libzip start afresh
    // instead of reading it as an archive.
    ZipPtr archive(zip_open(QFile::encodeName(pending.path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zipError));
    if (!archive) {
        const QString reason = QStringLiteral("%1: %2").arg(toFileName, zipErrorText(zipError));
        VLLogError(QStringLiteral("Task failed: %1").arg(reason));
        presentFileError(error, QStringLiteral("%1: %2").arg(QStringLiteral("Could not save file"), toFileName),
                         toFileName, reason);
        return false;
    }
    QStringList output;
    for (const Item &item : items) {
        const QByteArray name = item.name.toUtf8();
        zip_int64_t index = -1;
        if (item.isDirectory) {
            // Adds the folder's own entry only. What lies inside is not walked and must be listed
            // by the caller.
            index = zip_dir_add(archive.get(), name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t *source = zip_source_file(archive.get(), QFile::encodeName(item.path).constData(), 0, -1);
            if (source) {
                index = zip_file_add(archive.get(), name.constData(), source, ZIP_FL_ENC_UTF_8);
                // The archive owns the source only after a successful add, so a failed one is
                // freed here. The success case must not free it, as libzip still reads from it in
                // zip_close.
                if (index < 0)
                    zip_source_free(source);
            }
        }
        if (index < 0)
            return fail(statusForZipError(zip_error_code_zip(zip_get_error(archive.get()))) == OutOfMemory
                            ? OutOfMemory
                            : ListedFileUnreadable,
                        QStringLiteral("%1: %2").arg(item.path, zipErrorText(zip_get_error(archive.get()))));
        // Compressing such data again would cost time and save next to nothing.
        if (!item.isDirectory && isCompressedKind(item.name))
            zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_STORE, 0);
        if (logOutput)
            output.append(QStringLiteral("  adding: %1").arg(item.name));
    }
    // The real work happens here: libzip reads the source files, compresses them and writes the
    // archive only on closing. Unreadable sources and full disks therefore show up now, and the
    // sources must stay in place until then.
    if (zip_close(archive.get()) != 0) {
        zip_error_t *zipErr = zip_get_error(archive.get());
        const int code = zip_error_code_zip(zipErr);
        const int system = zip_error_code_system(zipErr);
        // Limited to the codes for writing. After ZIP_ER_READ or ZIP_ER_OPEN the system error
        // belongs to a source file, and an EACCES from there would wrongly be told as missing
        // permission for the target's folder.
        if ((code == ZIP_ER_WRITE || code == ZIP_ER_CLOSE || code == ZIP_ER_TMPOPEN || code == ZIP_ER_RENAME)
            && setWriteCauseError(error, system, toFileName))
            return false;
        if ((code == ZIP_ER_TMPOPEN || code == ZIP_ER_RENAME) && system != ENOSPC) {
            // The archive cannot be made where it is asked for.
            const QString reason = QStringLiteral("%1: %2").arg(toFileName, zipErrorText(zipErr));
            VLLogError(QStringLiteral("Task failed: %1").arg(reason));
            presentFileError(error, QStringLiteral("%1: %2").arg(QStringLiteral("Could not save file"), toFileName),
                             toFileName, reason);
            return false;
        }
        // Sorts what is left: a source that failed to open or read gives 18, while a write that
        // failed with EIO matches neither case and gives 14.
        const int status = (system == ENOSPC || system == EFBIG || system == EDQUOT) ? DiskFull
                           : (code == ZIP_ER_READ || code == ZIP_ER_OPEN)            ? ListedFileUnreadable
                                                                                     : ArchiveNotWritten;
        return fail(status, zipErrorText(zipErr));
    }
    archive.release(); // closed and freed by zip_close
    // The target changes only here, after the archive is complete. When this fails, the destructor
    // of `pending` removes the temporary and the earlier file is still in place.
    if (!pending.commit()) {
        if (setWriteCauseError(error, pending.error, toFileName))
            return false;
        return fail(pending.error == ENOSPC || pending.error == EDQUOT ? DiskFull : ArchiveNotWritten,
                    QStringLiteral("%1: %2").arg(toFileName, QString::fromLocal8Bit(std::strerror(pending.error))));
    }
    if (logOutput)
        VLLogDebug(
            QStringLiteral("The following is the output of the zip command: \n%1").arg(output.join(QLatin1Char('\n'))));
    return true;
}
