#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class VLError;

// Packs files into zip archives and unpacks them, in process (libzip).  The
// one place where the program makes or unpacks archives: document packages,
// theme files, imported packages and media-library files.
//
// Every archive a user opens is outside input, so before anything is written
// the whole entry list is checked and the archive is refused when an entry
// has an absolute name, a ".." (or empty, or ".") component or a backslash,
// is a symbolic link or other special file, or is encrypted; when two entries
// have the same name (or one is a file inside another file); when there are
// more entries than `Limits::maxEntries`, or they inflate to more than
// `Limits::maxTotalSize` in all, or an entry inflates more than
// `Limits::maxRatio` times its stored size.  Inflated sizes are also counted
// while unpacking, so an archive that lies about its sizes is stopped too.
// Folders are made 0700 and files 0600, never through a symbolic link.
//
// Errors:
// - "File Error" 24 when the archive cannot be opened or created at all; it
//   is presented to the user at once and also returned.
// - the POSIX domain with a non-zero code, in the unzip and zip tools'
//   vocabulary, for every other failure: 2 damaged archive, 3 refused entry
//   list, 4 out of memory, 9 not a zip archive at all, 11 no such entry, 50 disk full or write error,
//   81 unsupported compression, 82 encrypted entry; packing: 18 a listed file
//   cannot be read, 14 the archive cannot be written.
//
// Operations share no state: several may run at once on different threads.
class VLFileIO
{
public:
    struct Limits
    {
        qint64 maxEntries = 100000;
        qint64 maxTotalSize = qint64(4) << 30;
        qint64 maxRatio = 1000;
        // Entries inflating to less than this are not held to the ratio.
        qint64 ratioFloor = 64 * 1024;
    };

    // The domain of the errors that carry a status: "NSPOSIXErrorDomain".
    static const QString PosixErrorDomain;

    // User-defaults keys that override the bounds.
    static const QString MaximumArchiveEntriesKey;      // "MaximumArchiveEntries"
    static const QString MaximumUnpackedArchiveSizeKey; // "MaximumUnpackedArchiveSize" (bytes)

    // The bounds in effect: the defaults above, overridden by the settings.
    static Limits limits();

    // Unpacks every entry of the archive below the destination folder (made
    // 0700 with its parents when missing).  False with an error when the
    // archive is refused or cannot be read; nothing is written for a refused
    // archive.
    static bool decompressFile(const QString &archivePath, const QString &toPath, VLError *error = nullptr);
    static bool decompressFile(const QString &archivePath, const QString &toPath, const Limits &limits, VLError *error);
    // The same, and hands back the bytes of the entries named by `kept`'s
    // keys as well, each inflated once into a buffer of its own size (a
    // name the archive lacks keeps a null value), so that the caller need
    // not read them back from the folder.
    static bool decompressFile(const QString &archivePath, const QString &toPath, const Limits &limits, VLError *error,
                               QHash<QString, QByteArray> *kept);

    // Reads the next piece of an entry into `buffer` (at most `size` bytes):
    // the count read, 0 at its end, -1 when the archive is refused or
    // damaged there (the unpacking then fails with that error).
    using EntryReader = std::function<qint64(char *buffer, qint64 size)>;
    // How an open takes a package apart without writing what it keeps.
    struct Unpacking
    {
        // Entries handed back in memory (a name the archive lacks keeps a
        // null value) and not written to the folder.
        QHash<QString, QByteArray> *inMemory = nullptr;
        // One entry read by `consumer` a piece at a time as it inflates, in
        // its place in the archive's order, and not written either; the
        // consumer is not called when the archive lacks it.  What the
        // consumer leaves unread is read and checked after it returns.
        QString streamedEntry;
        std::function<void(const EntryReader &read)> consumer;
    };
    // Unpacks the other entries below the folder, with the checks and
    // errors of decompressFile; an archive refused while the streamed entry
    // is read fails the same way, whatever the consumer made of it.
    static bool decompressFile(const QString &archivePath, const QString &toPath, const Limits &limits,
                               const Unpacking &unpacking, VLError *error);

    // Packs the listed files (absolute paths inside the base folder, or names
    // relative to it) under their names relative to the base folder, in
    // list order, into a new archive at `toFileName` (replaced only once the
    // new archive is complete).
    static bool compressFiles(const QStringList &files, const QString &fromBasePath, const QString &toFileName,
                              VLError *error = nullptr);
    // The same, and logs the list of what was packed at debug level.
    static bool synchonouslyCompressFiles(const QStringList &files, const QString &fromBasePath,
                                          const QString &toFileName, VLError *error = nullptr);

    // Packs entries given as (name in the archive, file to read) pairs, in
    // order; a name given twice is packed once.  The package writer takes
    // stored files straight from the resource cache this way.
    static bool compressEntries(const QList<QPair<QString, QString>> &entries, const QString &toFileName,
                                bool logOutput, VLError *error = nullptr);

    // A save writes its archive beside the target under a name that begins
    // with this (".<file name>.vlsave-") and renames it over the target
    // once it is complete.
    static QString saveTemporaryPrefix(const QString &target);
    // Removes what saves of `target` that never finished (a kill, a crash)
    // left beside it; nothing while a save of ours runs in that folder.
    // The count removed.  Called by every save and by the document's reading.
    static int removeStaleSaveTemporaries(const QString &target);

    // The bytes of one entry, read into memory after the same checks of the
    // entry list.  Null with a POSIX error 11 when there is no such entry,
    // or 3 when it inflates beyond `maxSize`.
    static QByteArray dataForEntry(const QString &archivePath, const QString &entryName, qint64 maxSize,
                                   VLError *error = nullptr);

    // The names of the archive's entries in archive order, unchecked (for
    // the log and for tests); empty when it cannot be read.
    static QStringList entryNames(const QString &archivePath);

    // Checks an archive held in memory the way unpacking does, and reads
    // every entry it accepts into memory (nothing is written to disk); the
    // fuzz target's entry point.  True when the archive was accepted and read.
    static bool checkArchiveData(const QByteArray &data, const Limits &limits, VLError *error = nullptr);

    // Makes a private folder (0700) that did not exist before, with its
    // parents; false when the path exists already or is reached through a
    // symbolic link below an existing parent.
    static bool createPrivateFolder(const QString &path);

private:
    static bool unpack(const QString &archivePath, const QString &toPath, const Limits &limits,
                       const Unpacking &unpacking, QHash<QString, QByteArray> *kept, VLError *error);
    static bool compress(const QStringList &files, const QString &fromBasePath, const QString &toFileName,
                         bool logOutput, VLError *error);
};
