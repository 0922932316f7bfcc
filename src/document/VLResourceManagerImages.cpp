// How the resource store makes image and attachment resources from images
// in memory, file bytes, local files, web addresses and known content, and
// how a live-linked image takes new bytes.

#include "document/VLResourceManager.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceDownload.h"
#include "model/VLDResource.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
#include <QUrl>

#include <poppler-qt6.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

VL_LOGGER(VLResourceManager)

const QString VLResourceManagerErrorDomainKey = QStringLiteral("VLResourceManagerErrorDomain");

const QString VLResourceManager::ImageKey = QStringLiteral("image");
const QString VLResourceManager::ImageDataKey = QStringLiteral("imageData");
const QString VLResourceManager::FullyQualifiedURLKey = QStringLiteral("fullyQualifiedURL");
const QString VLResourceManager::FallbackImageDataKey = QStringLiteral("fallbackImageData");

namespace VLResourceCreation {

const QString ImagesFolder = QStringLiteral("Images");
const QString AttachmentsFolder = QStringLiteral("Attachments");

// What a run of bytes holds, found from its content, never from a name.
struct Sniffed
{
    QImage image;
    // The type extension the store names the bytes by; empty when they are
    // no image at all.
    QString extension;
};

// The first page of a PDF at its own size (a point a pixel), scaled down
// when that would be larger than the image reader would allocate; null
// when the bytes hold no drawable page.
QImage firstPdfPage(const QByteArray &pdf)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->isLocked() || document->numPages() < 1)
        return {};
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    if (!(points.width() > 0 && points.height() > 0))
        return {};
    const double limitPixels = double(QImageReader::allocationLimit()) * 1024 * 1024 / 4;
    const double scale = std::min(1.0, std::sqrt(limitPixels / (points.width() * points.height())));
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return page->renderToImage(72.0 * scale, 72.0 * scale);
}

// Bitmaps are named by their own format where other platforms draw it
// ("jpg" stays "jpg"); vector kinds by their kind; any other bitmap the
// reader knows by its format name, so that it gets a PNG fallback.
Sniffed sniffImage(QIODevice &device)
{
    Sniffed sniffed;
    const QByteArray head = device.peek(16);
    if (head.startsWith("%PDF-")) {
        sniffed.extension = QStringLiteral("pdf");
        sniffed.image = firstPdfPage(device.readAll());
        return sniffed;
    }
    if (head.startsWith("%!PS") || head.startsWith("\xC5\xD0\xD3\xC6")) {
        sniffed.extension = QStringLiteral("eps");
        return sniffed;
    }
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    const QString format = QString::fromLatin1(reader.format()).toLower();
    QImage image;
    if (!format.isEmpty() && reader.read(&image) && image.width() > 0 && image.height() > 0) {
        sniffed.image = image;
        sniffed.extension = format == QLatin1String("jpeg")   ? QStringLiteral("jpg")
                            : format == QLatin1String("svgz") ? QStringLiteral("svg")
                                                              : format;
    }
    return sniffed;
}

Sniffed sniffData(const QByteArray &data)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return sniffImage(buffer);
}

Sniffed sniffFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return sniffImage(file);
}

QByteArray pngData(const QImage &image)
{
    QByteArray png;
    if (image.isNull())
        return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        png.clear();
    return png;
}

QImage imageInInfo(const QVariantMap &info)
{
    const QVariant value = info.value(VLResourceManager::ImageKey);
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    if (value.typeId() == QMetaType::QPixmap)
        return value.value<QPixmap>().toImage();
    return QImage();
}

QByteArray bytesInInfo(const QVariantMap &info, const QString &key, bool *present = nullptr)
{
    const QVariant value = info.value(key);
    const bool isData = value.typeId() == QMetaType::QByteArray;
    if (present)
        *present = isData;
    return isData ? value.toByteArray() : QByteArray();
}

// The address in the info, parsed tolerantly (the text may hold blanks and
// letters beyond ASCII that a strict parser wants escaped); a plain
// absolute path is a local file.
QUrl urlInInfo(const QVariantMap &info)
{
    const QVariant value = info.value(VLResourceManager::FullyQualifiedURLKey);
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl();
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return QUrl();
    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);
    return QUrl(text, QUrl::TolerantMode);
}

bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}

// A name from outside (an address, a dropped file's name) that may become a
// file name as it is: plain ASCII, no separator, no control character, and
// nothing the store's path checks refuse ("..", a leading "~").
bool isUsableFileName(const QString &name)
{
    if (name.isEmpty() || !isAscii(name) || name.contains(QStringLiteral("..")) || name.startsWith(QLatin1Char('~'))
        || name == QLatin1String("."))
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    return true;
}

// The extension of a file name when it can become part of a name: letters
// and digits only, at most ten.
QString usableExtension(const QString &fileName)
{
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    const QString suffix = dot > 0 ? fileName.mid(dot + 1) : QString();
    if (suffix.isEmpty() || suffix.size() > 10)
        return QString();
    for (QChar c : suffix)
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return QString();
    return suffix;
}

// A name as a record keeps it: control characters cannot be saved in XML.
QString printableName(const QString &name)
{
    QString printable;
    for (QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            printable.append(c);
    return printable;
}

// The part of a name before its first dot.
QString stem(const QString &name)
{
    const int dot = int(name.indexOf(QLatin1Char('.')));
    return dot < 0 ? name : name.left(dot);
}

bool isCrossPlatform(const QString &extension)
{
    return VLResourceManager::crossPlatformFileTypes().contains(extension.toLower());
}

// A new file only this user can read, never written through a link or over
// another file.
bool writeNewPrivateFile(const QString &path, const QByteArray &data)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = ::close(fd) == 0 && written == data.size();
    if (!ok)
        QFile::remove(path);
    return ok;
}

// A working file in the private temporary folder, named by a new identifier
// and the type extension.  Empty when it cannot be written.
QString writeWorkingFile(const QByteArray &data, const QString &extension)
{
    const QString root = VLPersistentDocument::scratchFoldersRoot();
    if (root.isEmpty())
        return QString();
    const QString path = QDir(root).filePath(QStringLiteral("%1.%2").arg(VLDataObject::generateUUID(), extension));
    return writeNewPrivateFile(path, data) ? path : QString();
}

// The info as a log line: byte values and images by their size only.
QString describeInfo(const QVariantMap &info)
{
    QStringList parts;
    for (auto it = info.constBegin(); it != info.constEnd(); ++it) {
        QString value;
        if (it.value().typeId() == QMetaType::QByteArray)
            value = QStringLiteral("<%1 bytes>").arg(it.value().toByteArray().size());
        else if (it.value().typeId() == QMetaType::QImage || it.value().typeId() == QMetaType::QPixmap)
            value = QStringLiteral("<image>");
        else
            value = printableName(it.value().toString()).left(300);
        parts.append(QStringLiteral("%1 = %2").arg(it.key(), value));
    }
    return QStringLiteral("{%1}").arg(parts.join(QStringLiteral("; ")));
}

void logDownloadFailure(const QString &what, const QUrl &url, const VLResourceDownload::Result &result)
{
    VLLogError(QStringLiteral("Could not download %1 from %2").arg(what, url.toString()));
    VLLogError(QStringLiteral("Error received from NSURLConnection: %1").arg(result.errorString));
    VLLogError(QStringLiteral("NSHTTPURLResponse: %1").arg(result.statusCode));
}

// Copies a file into a new private file and hashes the bytes on the way,
// so that a large attachment is read once.  Each chunk read is hashed on a
// second thread while it is written out and the next one is read: the hash
// and the copy take the same bytes, and the hash costs no time of its own.
// Empty on failure, with the reason; the partial target is removed.
QString copyFileHashing(const QString &source, const QString &target, QString *reason)
{
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
        *reason = in.errorString().isEmpty() ? QStringLiteral("No such file") : in.errorString();
        return QString();
    }
    const int fd =
        ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) == 1;
    // Two buffers: one is hashed while the other is filled.  A chunk's hash
    // is finished before its buffer is filled again, and the chunks are
    // hashed in the order they were read.
    QByteArray buffers[2] = {QByteArray(2 << 20, Qt::Uninitialized), QByteArray(2 << 20, Qt::Uninitialized)};
    std::future<bool> hashing;
    const auto hashed = [&hashing] { return !hashing.valid() || hashing.get(); };
    for (int current = 0; ok; current ^= 1) {
        QByteArray &buffer = buffers[current];
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n <= 0) {
            ok = n == 0;
            if (!ok)
                *reason = in.errorString();
            break;
        }
        if (!hashed()) {
            ok = false;
            *reason = QStringLiteral("Could not compute the SHA-1 hash");
            break;
        }
        hashing = std::async(std::launch::async, [digest = context.get(), bytes = buffer.constData(), n] {
            return EVP_DigestUpdate(digest, bytes, size_t(n)) == 1;
        });
        for (qint64 written = 0; ok && written < n;) {
            const ssize_t w = ::write(fd, buffer.constData() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            if (!ok)
                *reason = QString::fromLocal8Bit(std::strerror(errno));
            written += w;
        }
    }
    ok = hashed() && ok;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ::close(fd) == 0 && ok && EVP_DigestFinal_ex(context.get(), digest, &length) == 1;
    if (!ok) {
        QFile::remove(target);
        return QString();
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

bool makeFolder(const QString &path)
{
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

} // namespace VLResourceCreation

using namespace VLResourceCreation;

QStringList VLResourceManager::crossPlatformFileTypes()
{
    return {QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
            QStringLiteral("bmp")};
}

bool VLResourceManager::isImage(const QString &extension)
{
    if (extension.isEmpty())
        return false;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    if (type.name().startsWith(QLatin1String("image/")))
        return true;
    for (const QString &ancestor : type.allAncestors())
        if (ancestor.startsWith(QLatin1String("image/")))
            return true;
    return false;
}

QString VLResourceManager::freeUrl(const QString &folder, const QString &name, const QString &extension) const
{
    const auto taken = [this, &folder](const QString &candidate) {
        const QString url = folder + QLatin1Char('/') + candidate;
        if (QFileInfo::exists(pathInResourceFolder(url)))
            return true;
        for (const auto *list : {&m_images, &m_attachments})
            for (const auto &resource : *list)
                if (resource->url() == url || resource->fallbackUrl() == url)
                    return true;
        return false;
    };
    if (!taken(name))
        return folder + QLatin1Char('/') + name;
    const QString base = stem(name);
    for (int number = 1;; ++number) {
        const QString candidate = extension.isEmpty() ? QStringLiteral("%1-%2").arg(base).arg(number)
                                                      : QStringLiteral("%1-%2.%3").arg(base).arg(number).arg(extension);
        if (!taken(candidate))
            return folder + QLatin1Char('/') + candidate;
    }
}

bool VLResourceManager::ensureResourceFolder()
{
    // A new document makes its scratch folder on first request.
    if (m_resourceFolder.isEmpty() && document())
        document()->unzippedFolder();
    return !m_resourceFolder.isEmpty();
}

void VLResourceManager::discardNewResource(const std::shared_ptr<VLDResource> &resource, const QStringList &madeFiles)
{
    if (resource) {
        if (const auto element = resource->element(); element && element->hasParent())
            element->detach();
        resource->setPersistentDocument(nullptr);
    }
    for (const QString &path : madeFiles)
        if (!path.isEmpty())
            QFile::remove(path);
}

std::shared_ptr<VLDResource> VLResourceManager::registerNewResource(const std::shared_ptr<VLDResource> &resource,
                                                                    const QString &source, const QString &fallback,
                                                                    bool isAttachment, bool hashedHere,
                                                                    const QStringList &madeFiles)
{
    if (hashedHere)
        m_hashedSource = source;
    bool registered = false;
    try {
        registered = registerResource(resource, source, fallback, isAttachment);
    } catch (const VLException &exception) {
        // A cache folder gone missing: what the user added is not taken, and
        // nothing is thrown through the event loop.
        VLLogError(QStringLiteral("%1: %2").arg(exception.name(), exception.reason()));
    }
    m_hashedSource.clear();
    if (registered)
        return resource;
    discardNewResource(resource, madeFiles);
    return nullptr;
}

// --- Images -------------------------------------------------------------------------------

std::shared_ptr<VLDResource> VLResourceManager::findOrCreateImageResourceFromInfo(const QVariantMap &info)
{
    // 1. The image in hand.
    QImage image = imageInInfo(info);
    if (!image.isNull() && (image.width() == 0 || image.height() == 0)) {
        VLLogError(QStringLiteral("Found zero size image with data: %1").arg(describeInfo(info)));
        image = QImage();
    }
    bool hasImageData = false;
    const QByteArray imageData = bytesInInfo(info, ImageDataKey, &hasImageData);
    bool hasFallbackData = false;
    const QByteArray fallbackImageData = bytesInInfo(info, FallbackImageDataKey, &hasFallbackData);
    const QString infoHash = info.value(VLDResource::ContentHashKey).toString();
    const QUrl url = urlInInfo(info);
    const QString localPath = url.isLocalFile() ? url.toLocalFile() : QString();
    const bool namesLocalFile = !localPath.isEmpty() && QFileInfo(localPath).isFile();

    // A picture the caller drew for bytes this platform cannot draw.
    const auto imageFromFallbackData = [&] {
        const QImage drawn = hasFallbackData ? QImage::fromData(fallbackImageData) : QImage();
        return drawn.width() > 0 && drawn.height() > 0 ? drawn : QImage();
    };
    // A picture, or a vector kind that needs a fallback drawn elsewhere.
    const auto isAcceptable = [](const Sniffed &sniffed) {
        return !sniffed.extension.isEmpty() && (!sniffed.image.isNull() || !isCrossPlatform(sniffed.extension));
    };
    const auto refuseUnreadable = [&] {
        VLLogError(QStringLiteral("Found zero size image with data: %1").arg(describeInfo(info)));
        return nullptr;
    };

    // 2. The content hash, and the working file when the bytes are not in a
    // file of their own yet.
    QString hash;
    QString workingFile;
    QString typeExtension;
    // Whether the image in hand was read from the bytes themselves, so that
    // a fallback drawn from it may serve every document that holds them.
    bool imageFromBytes = false;
    if (!infoHash.isEmpty()) {
        hash = infoHash;
    } else if (hasImageData) {
        const Sniffed sniffed = sniffData(imageData);
        if (!isAcceptable(sniffed))
            return refuseUnreadable();
        imageFromBytes = !sniffed.image.isNull();
        if (imageFromBytes)
            image = sniffed.image;
        else if (image.isNull())
            image = imageFromFallbackData();
        typeExtension = sniffed.extension;
        workingFile = writeWorkingFile(imageData, typeExtension);
        if (workingFile.isEmpty())
            VLLogError(
                QStringLiteral("Could not save image data to %1").arg(VLPersistentDocument::scratchFoldersRoot()));
        else
            hash = VLDResource::sha1Hash(imageData);
    } else if (namesLocalFile) {
        hash = sha1OfFileAtPath(localPath);
    } else if (!url.isEmpty()) {
        const VLResourceDownload::Result download = VLResourceDownload::fetch(url);
        if (!download.ok()) {
            logDownloadFailure(QStringLiteral("image"), url, download);
            return nullptr;
        }
        // The address names the type no more than a file's name does.
        const Sniffed sniffed = sniffData(download.data);
        if (!isAcceptable(sniffed))
            return refuseUnreadable();
        imageFromBytes = !sniffed.image.isNull();
        if (imageFromBytes)
            image = sniffed.image;
        typeExtension = sniffed.extension;
        workingFile = writeWorkingFile(download.data, typeExtension);
        if (workingFile.isEmpty())
            VLLogError(QStringLiteral("Could not save downloaded image to %1").arg(url.toString()));
        else
            hash = VLDResource::sha1Hash(download.data);
    } else if (!image.isNull()) {
        QByteArray bytes = pngData(image);
        typeExtension = QStringLiteral("png");
        workingFile = bytes.isEmpty() ? QString() : writeWorkingFile(bytes, typeExtension);
        if (workingFile.isEmpty())
            VLLogError(QStringLiteral("Could not save image data to %1. Image data length is %2")
                           .arg(VLPersistentDocument::scratchFoldersRoot())
                           .arg(bytes.size()));
        else
            hash = VLDResource::sha1Hash(bytes);
    }

    // 3. No hash, no resource.
    if (hash.isEmpty()) {
        VLLogError(QStringLiteral("No way of determining the content hash for the file."));
        VLLogError(describeInfo(info));
        return nullptr;
    }

    // 4. The same picture again.  A working file made for it is no longer
    // needed.
    if (auto existing = findImageResourceByHash(hash)) {
        if (!workingFile.isEmpty())
            QFile::remove(workingFile);
        return existing;
    }

    // 5. The images folder.
    ensureResourceFolder();
    const QString imagesPath = pathInResourceFolder(ImagesFolder);
    if (imagesPath.isEmpty() || !makeFolder(imagesPath)) {
        VLLogError(QStringLiteral("Could not create folder at path %1").arg(imagesPath));
        if (!workingFile.isEmpty())
            QFile::remove(workingFile);
        return nullptr;
    }

    const bool fromLocalFile = namesLocalFile && !hasImageData;
    if (!fromLocalFile && workingFile.isEmpty())
        return imageResourceFromKnownContent(info, hash);

    // 6. A new resource from a local file or a working file.
    QStringList madeFiles;
    QString resourceUrl;
    QString originalFilename;
    if (fromLocalFile) {
        // A local file: copied under its own name where that is safe.
        const QString fileName = QFileInfo(localPath).fileName();
        typeExtension = usableExtension(fileName);
        if (image.isNull()) {
            // Bytes that are no picture at all are refused; a vector kind
            // this platform cannot draw may come with its fallback.
            const Sniffed sniffed = sniffFile(localPath);
            if (sniffed.extension.isEmpty())
                return refuseUnreadable();
            imageFromBytes = !sniffed.image.isNull();
            image = imageFromBytes ? sniffed.image : imageFromFallbackData();
            if (typeExtension.isEmpty())
                typeExtension = sniffed.extension;
        }
        if (typeExtension.isEmpty())
            typeExtension = QStringLiteral("png");
        const QString name = isUsableFileName(fileName) ? fileName : hash + QLatin1Char('.') + typeExtension;
        resourceUrl = freeUrl(ImagesFolder, name, typeExtension);
        const QString target = pathInResourceFolder(resourceUrl);
        QFile::remove(target + QStringLiteral(".part"));
        if (!QFile::copy(localPath, target + QStringLiteral(".part"))
            || !QFile::rename(target + QStringLiteral(".part"), target)) {
            VLLogError(QStringLiteral("Could not copy file from %1 to %2").arg(localPath, target));
            VLLogError(QStringLiteral("Error Message: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            QFile::remove(target + QStringLiteral(".part"));
            return nullptr;
        }
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        madeFiles << target;
        originalFilename = printableName(fileName);
    } else {
        // A working file: moved in under its own (generated) name.
        const QString name = QFileInfo(workingFile).fileName();
        resourceUrl = ImagesFolder + QLatin1Char('/') + name;
        const QString target = pathInResourceFolder(resourceUrl);
        if (!QFile::rename(workingFile, target)) {
            VLLogError(QStringLiteral("Could not move file from %1 to %2").arg(workingFile, target));
            VLLogError(QStringLiteral("Error Message: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            QFile::remove(workingFile);
            return nullptr;
        }
        madeFiles << target;
        const QString given = info.value(VLDResource::OriginalFilenameKey).toString();
        if (!given.isEmpty())
            originalFilename = printableName(given);
        else if (!info.value(FullyQualifiedURLKey).toString().isEmpty())
            originalFilename = printableName(url.fileName());
    }

    QString fallbackUrl;
    QByteArray cacheableFallback;
    if (!isCrossPlatform(typeExtension)) {
        const QString copiedName = resourceUrl.mid(ImagesFolder.size() + 1);
        fallbackUrl = freeUrl(ImagesFolder, stem(copiedName) + QStringLiteral(".png"), QStringLiteral("png"));
        const bool drawnHere = !(fromLocalFile && hasFallbackData);
        const QByteArray fallbackBytes = drawnHere ? pngData(image) : fallbackImageData;
        if (fallbackBytes.isEmpty()) {
            VLLogError(QStringLiteral("Could not create fallback image"));
            discardNewResource(nullptr, madeFiles);
            return nullptr;
        }
        const QString fallbackPath = pathInResourceFolder(fallbackUrl);
        if (!writeNewPrivateFile(fallbackPath, fallbackBytes)) {
            VLLogError(QStringLiteral("Could not write fallback image to path %1").arg(fallbackPath));
            discardNewResource(nullptr, madeFiles);
            return nullptr;
        }
        madeFiles << fallbackPath;
        if (imageFromBytes && drawnHere)
            cacheableFallback = fallbackBytes;
    }

    auto resource = VLDResource::initWithDocument(document());
    if (info.value(VLDResource::RoundtripDataKey).isValid())
        resource->setRoundtripData(info.value(VLDResource::RoundtripDataKey));
    resource->setContentHash(hash);
    if (!fallbackUrl.isEmpty())
        resource->setFallbackUrl(fallbackUrl);
    if (!originalFilename.isEmpty())
        resource->setOriginalFilename(originalFilename);
    resource->setUrl(resourceUrl);
    if (!image.isNull())
        resource->setImage(image);
    VLLogDebug(QStringLiteral("Created a new resource %1").arg(resource->description()));

    // 7. Registered, or nothing.
    if (!registerNewResource(resource, pathInResourceFolder(resourceUrl),
                             fallbackUrl.isEmpty() ? QString() : pathInResourceFolder(fallbackUrl), false,
                             infoHash.isEmpty(), madeFiles))
        return nullptr;
    // A fallback drawn here from the bytes serves other documents that take
    // them over (pasted pictures) from the cache.
    const QString fallbackCachePath = fallbackCachePathForHash(hash);
    if (!cacheableFallback.isEmpty() && !fallbackCachePath.isEmpty() && !QFileInfo::exists(fallbackCachePath))
        writePrivateFile(fallbackCachePath, cacheableFallback);
    return resource;
}

std::shared_ptr<VLDResource> VLResourceManager::imageResourceFromKnownContent(const QVariantMap &info,
                                                                              const QString &hash)
{
    if (validatedGlobalResourcesFolder().isEmpty()) {
        VLLogError(QStringLiteral("Could not find global resources path"));
        return nullptr;
    }
    const QString cachePath = cachePathForHash(hash);
    if (cachePath.isEmpty() || !QFileInfo(cachePath).isFile()) {
        VLLogError(QStringLiteral("Could not find resource info to fill request for %1").arg(describeInfo(info)));
        return nullptr;
    }
    // The place named in the info, unless this document uses it for other
    // bytes already: two resources on one path would write one file.
    QString url = info.value(VLDResource::UrlKey).toString();
    QString name = url.startsWith(ImagesFolder + QLatin1Char('/')) ? url.mid(ImagesFolder.size() + 1) : QString();
    if (!isUsableFileName(name)) {
        const QString extension = sniffFile(cachePath).extension;
        name = extension.isEmpty() ? hash : hash + QLatin1Char('.') + extension;
    }
    url = freeUrl(ImagesFolder, name, usableExtension(name));
    QStringList madeFiles;
    const QString placeholder = pathInResourceFolder(url);
    if (!makeFolder(QFileInfo(placeholder).absolutePath())) {
        VLLogError(QStringLiteral("Could not create folder at path: %1").arg(QFileInfo(placeholder).absolutePath()));
        return nullptr;
    }
    if (!writeNewPrivateFile(placeholder, QByteArray())) {
        VLLogError(QStringLiteral("Could not create file at path: %1").arg(placeholder));
        return nullptr;
    }
    madeFiles << placeholder;

    QString fallbackUrl;
    const QString givenFallbackUrl = info.value(VLDResource::FallbackUrlKey).toString();
    if (!givenFallbackUrl.isEmpty()) {
        // The cache's fallback of these bytes, or the one the other
        // document holds, handed over as bytes.
        bool hasFallbackData = false;
        const QByteArray fallbackData = bytesInInfo(info, FallbackImageDataKey, &hasFallbackData);
        const QString cachedFallback = fallbackCachePathForHash(hash);
        if (!QFileInfo(cachedFallback).isFile() && (!hasFallbackData || fallbackData.isEmpty())) {
            VLLogError(
                QStringLiteral("Could not find resource info to fill fallback request for %1").arg(describeInfo(info)));
            discardNewResource(nullptr, madeFiles);
            return nullptr;
        }
        fallbackUrl = freeUrl(ImagesFolder, stem(url.mid(ImagesFolder.size() + 1)) + QStringLiteral(".png"),
                              QStringLiteral("png"));
        const QString fallbackPath = pathInResourceFolder(fallbackUrl);
        const bool written = QFileInfo(cachedFallback).isFile() ? writeNewPrivateFile(fallbackPath, QByteArray())
                                                                : writeNewPrivateFile(fallbackPath, fallbackData);
        if (!written) {
            VLLogError(QStringLiteral("Could not create fallback file at path: %1").arg(fallbackPath));
            discardNewResource(nullptr, madeFiles);
            return nullptr;
        }
        madeFiles << fallbackPath;
    }

    auto resource = VLDResource::initWithDocument(document());
    QVariantMap filled = info;
    // A new identifier: the record is this document's own.
    filled.remove(VLDResource::IdKey);
    filled.remove(ImageKey);
    filled.remove(FallbackImageDataKey);
    filled.insert(VLDResource::UrlKey, url);
    filled.insert(VLDResource::FallbackUrlKey, fallbackUrl);
    filled.insert(VLDResource::ContentHashKey, hash);
    resource->populateFromDictionary(filled, false, document());
    // Names from the other document are outside input too.
    resource->setUrl(url);
    resource->setFallbackUrl(fallbackUrl);
    resource->setContentHash(hash);
    resource->setOriginalFilename(printableName(info.value(VLDResource::OriginalFilenameKey).toString()));
    VLLogDebug(QStringLiteral("Created a new resource %1").arg(resource->description()));
    return registerNewResource(resource, placeholder,
                               fallbackUrl.isEmpty() ? QString() : pathInResourceFolder(fallbackUrl), false, false,
                               madeFiles);
}

// --- Attachments --------------------------------------------------------------------------

std::shared_ptr<VLDResource> VLResourceManager::createAttachmentResourceFromInfo(const QVariantMap &info)
{
    if (auto registered = findResourceById(info.value(VLDResource::IdKey).toString()))
        return registered;
    const QString hash = info.value(VLDResource::ContentHashKey).toString();
    if (auto existing = findAttachmentResourceByHash(hash))
        return existing;
    const QString cachePath = cachePathForHash(hash);
    if (cachePath.isEmpty() || !QFileInfo(cachePath).isFile()) {
        VLLogWarn(QStringLiteral("The resource file didn't exist for info: %1").arg(describeInfo(info)));
        return nullptr;
    }
    const QString originalFilename = printableName(info.value(VLDResource::OriginalFilenameKey).toString());
    const QString url = info.value(VLDResource::UrlKey).toString();
    QString name =
        url.startsWith(AttachmentsFolder + QLatin1Char('/')) ? url.mid(AttachmentsFolder.size() + 1) : QString();
    if (!isUsableFileName(name)) {
        const QString extension = usableExtension(originalFilename).toLower();
        name = extension.isEmpty() ? hash : hash + QLatin1Char('.') + extension;
    }
    auto resource = newResourceFromCache(hash, freeUrl(AttachmentsFolder, name, usableExtension(name)),
                                         originalFilename, AttachmentResourceKind);
    if (resource && info.value(VLDResource::RoundtripDataKey).isValid())
        resource->setRoundtripData(info.value(VLDResource::RoundtripDataKey));
    if (resource)
        VLLogDebug(QStringLiteral("Created a new resource %1").arg(resource->description()));
    return resource;
}

std::shared_ptr<VLDResource> VLResourceManager::createAttachmentResourceForURL(const QUrl &url, VLError *error)
{
    // 1. The attachments folder.
    ensureResourceFolder();
    const QString folder = pathInResourceFolder(AttachmentsFolder);
    if (folder.isEmpty() || !makeFolder(folder)) {
        VLLogError(QStringLiteral("Error creating file path %1").arg(folder));
        if (error) {
            *error = VLError(QStringLiteral("NSCocoaErrorDomain"), 512,
                             QStringLiteral("The folder %1 could not be created.").arg(folder));
            VLLogError(QStringLiteral("Error message: %1").arg(error->localizedDescription()));
        }
        return nullptr;
    }

    // 2. The name: the address's own when it is plain and safe, else
    // "VLFile" and the extension.
    const QString lastComponent =
        url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.fileName(QUrl::FullyEncoded);
    const QString extension = usableExtension(url.isLocalFile() ? lastComponent : url.fileName());
    const QString name = isUsableFileName(lastComponent)
                             ? lastComponent
                             : (extension.isEmpty() ? QStringLiteral("VLFile") : QStringLiteral("VLFile.") + extension);
    const QString resourceUrl = freeUrl(AttachmentsFolder, name, extension);
    const QString target = pathInResourceFolder(resourceUrl);

    // 3, 4. The bytes, and the hash of what arrived.
    QString hash;
    if (url.isLocalFile()) {
        const QString source = url.toLocalFile();
        QString reason;
        hash = copyFileHashing(source, target, &reason);
        if (hash.isEmpty()) {
            VLLogError(QStringLiteral("Could not copy file from %1 to %2").arg(source, target));
            if (error) {
                *error = VLError(QStringLiteral("NSCocoaErrorDomain"), 4,
                                 QStringLiteral("The file %1 could not be copied: %2").arg(source, reason));
                VLLogError(QStringLiteral("Error Message: %1").arg(error->localizedDescription()));
            }
            return nullptr;
        }
    } else {
        const VLResourceDownload::Result download = VLResourceDownload::fetch(url);
        if (!download.ok()) {
            logDownloadFailure(QStringLiteral("file"), url, download);
            if (error)
                *error = VLError(QStringLiteral("NSURLErrorDomain"), download.errorCode, download.errorString);
            return nullptr;
        }
        if (!writeNewPrivateFile(target, download.data)) {
            VLLogError(QStringLiteral("Could not save downloaded file to %1").arg(target));
            if (error)
                *error =
                    VLError(VLResourceManagerErrorDomainKey, 104, QStringLiteral("Unable to save downloaded file."));
            return nullptr;
        }
        hash = VLDResource::sha1Hash(download.data);
    }
    if (hash.isEmpty()) {
        VLLogError(QStringLiteral("No way of determining the content hash for the file. %1").arg(target));
        QFile::remove(target);
        return nullptr;
    }
    // An empty file leaves no bytes to move: the cache gets its empty file
    // here, and the copy stays as the placeholder.
    if (QFileInfo(target).size() == 0) {
        const QString cachePath = cachePathForHash(hash);
        if (!cachePath.isEmpty() && !QFileInfo::exists(cachePath))
            writePrivateFile(cachePath, QByteArray());
    }

    // 5. The record.
    auto resource = VLDResource::initWithDocument(document());
    resource->setContentHash(hash);
    resource->setOriginalFilename(
        printableName(url.isLocalFile() ? lastComponent : QUrl::fromPercentEncoding(lastComponent.toUtf8())));
    resource->setUrl(resourceUrl);
    VLLogDebug(QStringLiteral("Created a new resource %1").arg(resource->description()));

    // 6. Registered as an attachment: never folded with another.  The
    // bytes were hashed on their way in.
    return registerNewResource(resource, target, QString(), true, true, {target});
}

// --- Live-link update -----------------------------------------------------------------------

bool VLResourceManager::updateResource(const std::shared_ptr<VLDResource> &resource, const QByteArray &data, int type)
{
    if (!resource)
        return false;
    // 1. The private temporary folder the live link works in.
    const QString temporary = VLPersistentDocument::scratchFoldersRoot();
    if (temporary.isEmpty()) {
        VLLogError(QStringLiteral("Could not create folder at path %1").arg(QDir::tempPath()));
        return false;
    }
    // A store without its cache folder cannot take the bytes: the folder's
    // own alert has told the user, and the resource keeps its old bytes.
    if (validatedGlobalResourcesFolder().isEmpty())
        return false;

    // 2. The new hash, and the bytes into the cache before anything of the
    // record changes: a cache that cannot take them leaves the resource as
    // it was (the user is told).
    const QString hash = VLDResource::sha1Hash(data);
    const QString cachePath = cachePathForHash(hash);
    if (!QFileInfo::exists(cachePath) && !writePrivateFile(cachePath, data)) {
        alertFileCouldNotBeCreated(cachePath);
        return false;
    }
    const bool registered = m_images.contains(resource) || m_attachments.contains(resource);
    const ResourceKind kind = m_attachments.contains(resource) ? AttachmentResourceKind : ImageResourceKind;
    if (registered)
        removeRegistered(resource);
    resource->setContentHash(hash);

    // 3. The old placeholder goes; the new one is named by the hash.
    if (const QString old = pathInResourceFolder(resource->url()); !old.isEmpty())
        QFile::remove(old);
    resource->setUrl(
        QStringLiteral("Images/%1.%2").arg(hash, type == 1 ? QStringLiteral("tif") : QStringLiteral("pdf")));
    // 4. The images folder.
    ensureResourceFolder();
    const QString imagesPath = pathInResourceFolder(ImagesFolder);
    if (!makeFolder(imagesPath))
        VLLogError(QStringLiteral("Could not create folder at %1").arg(imagesPath));
    const QString placeholder = pathInResourceFolder(resource->url());
    if (!QFileInfo::exists(placeholder) && !writeNewPrivateFile(placeholder, QByteArray()))
        VLLogError(QStringLiteral("Could not create file at path: %1").arg(placeholder));
    insertRegistered(resource, kind);

    // 7, 8. Neither TIFF nor PDF is drawn everywhere: a PNG copy beside it.
    if (const QString old = pathInResourceFolder(resource->fallbackUrl()); !old.isEmpty())
        QFile::remove(old);
    resource->setFallbackUrl(QString());
    const QByteArray png = pngData(sniffData(data).image);
    if (png.isEmpty()) {
        VLLogError(QStringLiteral("Could not create fallback image"));
        return true;
    }
    const QString fallbackUrl = QStringLiteral("Images/%1-fallback.png").arg(hash);
    const QString fallbackPlaceholder = pathInResourceFolder(fallbackUrl);
    if (!QFileInfo::exists(fallbackPlaceholder) && !writeNewPrivateFile(fallbackPlaceholder, QByteArray()))
        VLLogError(QStringLiteral("Could not create file at path: %1").arg(fallbackPlaceholder));
    const QString fallbackCachePath = fallbackCachePathForHash(hash);
    if (!writePrivateFile(fallbackCachePath, png)) {
        VLLogError(QStringLiteral("Could not write fallback image to path %1").arg(fallbackCachePath));
        return true;
    }
    resource->setFallbackUrl(fallbackUrl);
    return true;
}
