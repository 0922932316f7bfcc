/*
 * Turns a package picked for import, either a folder or an archive, into a fresh zip archive
 * inside the private scratch root. Both repacking methods first copy or unpack the package there,
 * so the source path is only read, and then zip the regular files found in that copy; the
 * OmniOutliner path also inflates a gzipped contents.xml in between. Paths made on the way are
 * appended to the caller's `scratch` list, even when a later step fails. The caller therefore
 * passes that list to removeScratch once it has finished with the returned archive, or after a
 * failure. An empty returned path means failure, with the reason in `error`.
 */
#include "document/VLImportRepacking.h"

#include "document/VLDocumentController.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDataObject.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <zlib.h>

VL_LOGGER(VLImportRepacking)

namespace {

const QString GunzipRecoverySuggestion =
    QStringLiteral("Internal processing error. Please report this to Vellumar suport.");

VLError fileSystemError(const QString &message, int code = EIO)
{
    return VLError(VLFileIO::PosixErrorDomain, code, message);
}

// Hands the failure over when the caller asked for one. The result is always false, so a bool
// function can report and leave in one return statement.
bool failRepacking(VLError *error, const VLError &failure)
{
    if (error)
        *error = failure;
    return false;
}

// A new private folder in the scratch root, noted for removal; empty when
// none can be made.
QString newScratchFolder(QStringList &scratch, VLError *error)
{
    const QString root = VLPersistentDocument::scratchFoldersRoot();
    const QString folder = root.isEmpty() ? QString() : QDir(root).filePath(VLDataObject::generateUUID());
    if (folder.isEmpty() || !VLFileIO::createPrivateFolder(folder)) {
        failRepacking(error, fileSystemError(QStringLiteral("Could not create the folder %1.").arg(folder), EACCES));
        return QString();
    }
    // Noted only once the folder exists, so a failed attempt adds nothing to the list.
    scratch.append(folder);
    return folder;
}

// Copies a package folder: its folders and regular files, never what a
// symbolic link points at.
bool copyFolder(const QString &from, const QString &to, VLError *error)
{
    // createPrivateFolder refuses a path that already exists, so `to` must not have been made
    // beforehand. A copy that fails later leaves its partial tree for the scratch clean-up.
    if (!VLFileIO::createPrivateFolder(to))
        return failRepacking(error, fileSystemError(QStringLiteral("Could not create the folder %1.").arg(to), EACCES));
    const QDir source(from);
    QDirIterator it(from, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Moves the path from one root to the other: with `from` /a/pkg and `to` /s/x,
        // /a/pkg/img/1.png becomes /s/x/img/1.png.
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            // False also means that the folder was there already, which is fine here; it is an
            // error only when no folder stands at the target afterwards.
            if (!VLFileIO::createPrivateFolder(target) && !QFileInfo(target).isDir())
                return failRepacking(error,
                                     fileSystemError(QStringLiteral("Could not create the folder %1.").arg(target)));
        } else if (info.isFile()) {
            if (!QFile::copy(path, target))
                return failRepacking(error,
                                     fileSystemError(QStringLiteral("Could not copy %1 to %2.").arg(path, target)));
            // QFile::copy carries the source's permissions over. This narrows them to 0600, as for
            // unpacked files, and also makes the copy of a read-only file writable.
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    return true;
}

// The package as a folder at `to`: copied when it is one, else unpacked.
bool takePackage(const QString &path, const QString &to, VLError *error)
{
    if (QFileInfo(path).isDir())
        return copyFolder(path, to, error);
    VLError unpackError;
    if (VLFileIO::decompressFile(path, to, &unpackError))
        return true;
    // The unpacker's own error is passed on when it set one; otherwise a general one is made, so a
    // failure never arrives as a null error.
    return failRepacking(error, unpackError.isNull() ? fileSystemError(QStringLiteral("Could not unpack %1.").arg(path))
                                                     : unpackError);
}

// Every regular file below the folder, at any depth, in a stable order.
QStringList regularFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (it.fileInfo().isFile() && !it.fileInfo().isSymLink())
            files.append(file);
    }
    // Directory iteration promises no order, and the archive takes its entries in list order, so
    // sorting gives the same entry order for the same set of paths.
    std::sort(files.begin(), files.end());
    for (const QString &file : std::as_const(files))
        VLLogDebug(QStringLiteral("File: %1").arg(file));
    return files;
}

} // namespace

// Zips the package again under a new generated name ending in .mindnode. The scratch root is
// checked here instead of through newScratchFolder because that would create the folder, and
// copying a package folder needs a path that does not exist yet.
QString VLImportRepacking::repackMindNode(const QString &path, QStringList &scratch, VLError *error)
{
    const QString root = VLPersistentDocument::scratchFoldersRoot();
    if (root.isEmpty()) {
        failRepacking(error,
                      fileSystemError(QStringLiteral("No private folder can be made in %1.").arg(QDir::tempPath())));
        return QString();
    }
    // The copy or the unpacked archive is the scratch folder itself.
    const QString folder = QDir(root).filePath(VLDataObject::generateUUID());
    // Noted before anything is written, so that a half-finished copy or unpacking is removed too;
    // removeScratch copes with a path that was never made.
    scratch.append(folder);
    if (!takePackage(path, folder, error))
        return QString();
    const QString repacked = QDir(root).filePath(VLDataObject::generateUUID() + QStringLiteral(".mindnode"));
    VLError zipError;
    if (!VLFileIO::synchonouslyCompressFiles(regularFiles(folder), folder, repacked, &zipError)) {
        failRepacking(error, zipError);
        return QString();
    }
    scratch.append(repacked);
    return repacked;
}

// Keeps the package's own file name for the new archive. The package lies in one scratch folder
// and the archive goes into a second one, since both bear that name and would collide in a single
// folder.
QString VLImportRepacking::repackOmniOutliner3(const QString &path, QStringList &scratch, VLError *error)
{
    const QString unpacked = newScratchFolder(scratch, error);
    if (unpacked.isEmpty())
        return QString();
    const QString name = QFileInfo(path).fileName();
    const QString package = QDir(unpacked).filePath(name);
    if (!takePackage(path, package, error))
        return QString();
    const QString contents = QDir(package).filePath(QStringLiteral("contents.xml"));
    // isFile follows symbolic links, so a link is ruled out separately: the file is read and may
    // be rewritten in place below.
    if (!QFileInfo(contents).isFile() || QFileInfo(contents).isSymLink()) {
        VLLogError(QStringLiteral("File doesn't exist at path %1").arg(contents));
        failRepacking(
            error, VLError(VLDocumentController::MachErrorDomain, 42, QStringLiteral("Contents xml file is missing.")));
        return QString();
    }
    // Plain XML is used as it is.
    if (isGzipFile(contents)) {
        // Needs a starting value, because gunzipInPlace can return false without setting the
        // status when its output cannot be opened.
        int status = Z_OK;
        QString message;
        bool written = true;
        if (!gunzipInPlace(contents, status, message, written)) {
            // Tested before the status, which describes the decompression and need not tell of a
            // failed write.
            if (!written) {
                VLLogError(QStringLiteral("Could not write decompressed file to %1").arg(contents));
                failRepacking(error, VLError(VLDocumentController::MachErrorDomain, 42,
                                             QStringLiteral("Decompressed contents xml could not be written.")));
                return QString();
            }
            VLLogError(QStringLiteral("Gunzip of file %1 failed with exit code %2").arg(contents).arg(status));
            if (!message.isEmpty())
                VLLogError(QStringLiteral("Detailed error message: %1").arg(message));
            QVariantMap info{{VLError::FilePathKey, path},
                             {VLError::LocalizedRecoverySuggestionKey, GunzipRecoverySuggestion}};
            if (!message.isEmpty())
                info.insert(VLError::LocalizedFailureReasonKey, message);
            failRepacking(error, VLError(QStringLiteral("File Error"), 24,
                                         QStringLiteral("Could not decompress file %1.").arg(contents), info));
            return QString();
        }
    }
    const QString zipped = newScratchFolder(scratch, error);
    if (zipped.isEmpty())
        return QString();
    const QString repacked = QDir(zipped).filePath(name);
    VLError zipError;
    if (!VLFileIO::synchonouslyCompressFiles(regularFiles(package), package, repacked, &zipError)) {
        failRepacking(error, zipError);
        return QString();
    }
    // The archive needs no entry of its own in `scratch`, as it goes away with the folder that
    // holds it.
    return repacked;
}

// Looks only at the two leading gzip magic bytes. A file that is shorter or cannot be opened
// counts as not compressed.
bool VLImportRepacking::isGzipFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == QByteArray("\x1f\x8b", 2);
}

// Replaces a gzip file by its inflated contents, streaming through fixed buffers. On false,
// `written` tells the two kinds of failure apart: false means the output could not be opened,
// written or committed, true means that reading or inflating failed, with `status` and perhaps
// `message` giving details.
bool VLImportRepacking::gunzipInPlace(const QString &path, int &status, QString &message, bool &written)
{
    written = true;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        status = Z_ERRNO;
        message = input.errorString();
        return false;
    }
    // The archive limits bound what one compressed file may become.
    const VLFileIO::Limits limits = VLFileIO::limits();
    // With the default limits, a 10-byte file may grow to the floor of 65,536 bytes rather than
    // 10,000; a 1 MiB file to 1,048,576,000 bytes; and a 5 MiB file, at 1000 times its size, is
    // held to the 4 GiB total.
    const qint64 bound =
        std::min(limits.maxTotalSize, std::max(limits.ratioFloor, limits.maxRatio * std::max<qint64>(input.size(), 1)));
    // QSaveFile writes to a temporary file and replaces the target only on commit. That lets the
    // same path be read meanwhile, and leaves the compressed file untouched on failure.
    QSaveFile output(path);
    if (!output.open(QIODevice::WriteOnly)) {
        written = false;
        return false;
    }
    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept only the gzip format and check its trailer.
    if ((status = inflateInit2(&stream, 16 + MAX_WBITS)) != Z_OK) {
        message = QStringLiteral("zlib could not be set up");
        return false;
    }
    QByteArray in(64 * 1024, Qt::Uninitialized);
    QByteArray out(256 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    bool memberEnded = false;
    for (;;) {
        if (stream.avail_in == 0) {
            const qint64 count = input.read(in.data(), in.size());
            if (count < 0) {
                status = Z_ERRNO;
                message = input.errorString();
                break;
            }
            // At the end of the input, the status of the last inflate call decides: Z_STREAM_END
            // is a complete file, Z_OK one cut short.
            if (count == 0)
                break;
            stream.next_in = reinterpret_cast<Bytef *>(in.data());
            stream.avail_in = uInt(count);
        }
        // A gzip file may hold several members in a row. The reset happens only when input remains
        // after a member's end, and keeps the unread input; `total` runs on, so the bound covers
        // all members together.
        if (memberEnded) {
            // Another member follows.
            inflateReset(&stream);
            memberEnded = false;
        }
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        memberEnded = status == Z_STREAM_END;
        const qint64 produced = out.size() - stream.avail_out;
        total += produced;
        // Checked before the write, so a piece that crosses the bound never reaches the output.
        if (total > bound) {
            status = Z_BUF_ERROR;
            message = QStringLiteral("the decompressed file is larger than %1 bytes").arg(bound);
            break;
        }
        if (produced > 0 && output.write(out.constData(), produced) != produced) {
            written = false;
            break;
        }
    }
    // Z_OK means the data stopped inside a member, so it is turned into an error.
    if (status == Z_OK) {
        status = Z_BUF_ERROR;
        message = QStringLiteral("unexpected end of file");
    }
    if (message.isEmpty() && stream.msg)
        message = QString::fromLatin1(stream.msg);
    inflateEnd(&stream);
    if (!written || status != Z_STREAM_END) {
        output.cancelWriting();
        // A write can fail on the very piece that ends the stream; the status must not then read
        // as success.
        if (status == Z_STREAM_END)
            status = Z_ERRNO;
        return false;
    }
    if (!output.commit()) {
        written = false;
        return false;
    }
    return true;
}

// Takes whole folders as well as single files. A symbolic link to a folder is removed as a link,
// so what it points at stays; paths that no longer exist are passed over.
void VLImportRepacking::removeScratch(const QStringList &scratch)
{
    for (const QString &path : scratch) {
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}
