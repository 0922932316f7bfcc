#include "document/VLResourceManager.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDResource.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>

VL_LOGGER(VLResourceManager)

namespace {

const QString ResourcesName = QStringLiteral("resources");

bool writeFileAtomically(const QString &path, const QByteArray &data)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

QByteArray readFile(const QString &path, bool *ok = nullptr)
{
    QFile file(path);
    const bool opened = !path.isEmpty() && file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? file.readAll() : QByteArray();
}

// A short extension of letters and digits taken from a file name, or empty.
QString safeExtension(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix.isEmpty() || suffix.size() > 10)
        return QString();
    for (QChar c : suffix)
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return QString();
    return suffix;
}

// The path of a package path inside the folder; empty when the url is no
// package path or the result would lie outside the folder.
QString pathInside(const QString &folder, const QString &url)
{
    if (folder.isEmpty() || !VLDResource::isPackagePath(url))
        return QString();
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(QDir(root).filePath(url));
    return path.startsWith(root + QLatin1Char('/')) ? path : QString();
}

void showFileAlert(const QString &path)
{
    VLAlert alert;
    alert.messageText = QStringLiteral("File could not be created");
    alert.informativeText = QStringLiteral("Vellumar was unable to create the file %1 .").arg(path);
    alert.buttonTitles = {QStringLiteral("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

} // namespace

const QString VLResourceManager::GlobalResourcesPathKey = QStringLiteral("GlobalResourcesPath");

VLResourceManager::VLResourceManager(VLPersistentDocument *document)
    : QObject(document)
    , m_manifestXML(VLXMLDocument::initWithRootElement(VLXMLElement::initWithName(QStringLiteral("manifest"))))
{
    m_manifestXML->rootElement()->addChild(VLXMLElement::initWithName(ResourcesName));
}

VLResourceManager::~VLResourceManager() = default;

VLResourceManager *VLResourceManager::resourceManagerForDocument(VLPersistentDocument *document)
{
    if (!document)
        return nullptr;
    if (auto *existing = document->findChild<VLResourceManager *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new VLResourceManager(document);
}

VLPersistentDocument *VLResourceManager::document() const
{
    return static_cast<VLPersistentDocument *>(parent());
}

// --- The manifest -----------------------------------------------------------------------

bool VLResourceManager::loadManifest(const std::shared_ptr<VLXMLDocument> &manifest,
                                     const QString &packageResourcesFolder, VLError *error)
{
    const auto root = manifest ? manifest->rootElement() : nullptr;
    const auto container = root ? root->firstElementForName(ResourcesName) : nullptr;
    if (!container)
        return true;
    VLUndoManager *undo = document() ? document()->undoManager() : nullptr;
    if (undo)
        undo->disableUndoRegistration();
    bool ok = true;
    try {
        for (const auto &element : container->elementsForName(u"resource")) {
            element->detach();
            const auto resource = VLDResource::initWithElement(element, document());
            if (!resource->hasSafeNames()) {
                VLLogWarn(QStringLiteral("Ignoring the resource %1: its content hash or url cannot name a file")
                              .arg(element->XMLString()));
                continue;
            }
            const ResourceKind kind = resource->url().startsWith(QStringLiteral("Attachments/"))
                ? AttachmentResourceKind
                : ImageResourceKind;
            if (!registerResource(resource, kind))
                continue;
            importPackageFile(*resource, packageResourcesFolder);
        }
    } catch (const VLException &exception) {
        ok = false;
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 2, exception.reason());
        VLLogError(QStringLiteral("Could not read the manifest: %1").arg(exception.reason()));
    }
    if (undo)
        undo->enableUndoRegistration();
    return ok;
}

void VLResourceManager::importPackageFile(const VLDResource &resource, const QString &packageResourcesFolder) const
{
    if (packageResourcesFolder.isEmpty())
        return;
    if (VLDResource::isPackagePath(resource.url())) {
        const QString cachePath = cachePathForHash(resource.contentHash());
        if (!cachePath.isEmpty() && !QFile::exists(cachePath)) {
            bool read = false;
            const QByteArray data = readFile(pathInside(packageResourcesFolder, resource.url()), &read);
            if (!read)
                VLLogWarn(QStringLiteral("The package has no file %1").arg(resource.url()));
            else if (VLDResource::sha1Hash(data) != resource.contentHash())
                VLLogWarn(QStringLiteral("The file %1 does not have the content hash %2; it is not cached")
                              .arg(resource.url(), resource.contentHash()));
            else if (!writeFileAtomically(cachePath, data))
                VLLogError(QStringLiteral("Could not write %1").arg(cachePath));
        }
    }
    if (VLDResource::isPackagePath(resource.fallbackUrl())) {
        const QString cachePath = fallbackCachePathForHash(resource.contentHash());
        if (!cachePath.isEmpty() && !QFile::exists(cachePath)) {
            bool read = false;
            const QByteArray data = readFile(pathInside(packageResourcesFolder, resource.fallbackUrl()), &read);
            if (read && !writeFileAtomically(cachePath, data))
                VLLogError(QStringLiteral("Could not write %1").arg(cachePath));
        }
    }
}

bool VLResourceManager::copyResourceFilesToFolder(const QString &resourcesFolder) const
{
    bool ok = true;
    for (const auto *list : {&m_images, &m_attachments}) {
        for (const auto &resource : *list) {
            if (resource->url().isEmpty()) {
                VLLogWarn(QStringLiteral("Resource without url: %1").arg(resource->description()));
                continue;
            }
            if (!VLDResource::isPackagePath(resource->url()))
                continue;
            const QString cachePath = cachePathForHash(resource->contentHash());
            if (cachePath.isEmpty() || !QFile::exists(cachePath))
                continue;
            ok = writeFileAtomically(pathInside(resourcesFolder, resource->url()), readFile(cachePath)) && ok;
            if (VLDResource::isPackagePath(resource->fallbackUrl())) {
                const QString fallbackPath = fallbackCachePathForHash(resource->contentHash());
                if (QFile::exists(fallbackPath))
                    ok = writeFileAtomically(pathInside(resourcesFolder, resource->fallbackUrl()), readFile(fallbackPath))
                        && ok;
            }
        }
    }
    return ok;
}

// --- Finding --------------------------------------------------------------------------------

std::shared_ptr<VLDResource> VLResourceManager::findResourceById(const QString &resourceId) const
{
    return resourceId.isEmpty() ? nullptr : m_byId.value(resourceId);
}

std::shared_ptr<VLDResource> VLResourceManager::findAttachmentById(const QString &resourceId) const
{
    // Identifiers are unique among all registered resources.
    const auto resource = resourceId.isEmpty() ? nullptr : m_byId.value(resourceId);
    return resource && m_attachmentSet.contains(resource.get()) ? resource : nullptr;
}

std::shared_ptr<VLDResource> VLResourceManager::findInListByHash(const QList<std::shared_ptr<VLDResource>> &list,
                                                                 const QString &contentHash) const
{
    if (contentHash.isEmpty())
        return nullptr;
    for (const auto &resource : list)
        if (resource->contentHash() == contentHash)
            return resource;
    return nullptr;
}

std::shared_ptr<VLDResource> VLResourceManager::findImageResourceByHash(const QString &contentHash) const
{
    return findInListByHash(m_images, contentHash);
}

std::shared_ptr<VLDResource> VLResourceManager::findAttachmentResourceByHash(const QString &contentHash) const
{
    return findInListByHash(m_attachments, contentHash);
}

// --- Registering ----------------------------------------------------------------------------

void VLResourceManager::insertRegistered(const std::shared_ptr<VLDResource> &resource, ResourceKind kind)
{
    listOfKind(kind).append(resource);
    m_byId.insert(resource->vlObjectId(), resource);
    if (kind == AttachmentResourceKind)
        m_attachmentSet.insert(resource.get());
    resource->setPersistentDocument(document());
    if (const auto element = resource->element()) {
        if (element->hasParent())
            element->detach();
        m_manifestXML->rootElement()->firstElementForName(ResourcesName)->addChild(element);
    }
}

void VLResourceManager::removeRegistered(const std::shared_ptr<VLDResource> &resource)
{
    m_images.removeAll(resource);
    m_attachments.removeAll(resource);
    m_attachmentSet.remove(resource.get());
    if (m_byId.value(resource->vlObjectId()) == resource)
        m_byId.remove(resource->vlObjectId());
    if (const auto element = resource->element())
        element->detach();
}

bool VLResourceManager::registerResource(const std::shared_ptr<VLDResource> &resource, ResourceKind kind)
{
    if (!resource)
        return false;
    if (!resource->hasSafeNames()) {
        VLLogWarn(QStringLiteral("Refusing the resource %1: its content hash or url cannot name a file")
                      .arg(resource->description()));
        return false;
    }
    if (m_byId.contains(resource->vlObjectId())) {
        VLLogWarn(QStringLiteral("A resource with the id %1 is already registered").arg(resource->vlObjectId()));
        return false;
    }
    if (findInListByHash(listOfKind(kind), resource->contentHash())) {
        VLLogWarn(QStringLiteral("A resource with the hash %1 is already registered").arg(resource->contentHash()));
        return false;
    }
    insertRegistered(resource, kind);
    if (VLUndoManager *undo = document() ? document()->undoManager() : nullptr)
        undo->registerUndo(this, [this, resource] { unregisterResource(resource); });
    return true;
}

void VLResourceManager::unregisterResource(const std::shared_ptr<VLDResource> &resource)
{
    if (!resource)
        return;
    const ResourceKind kind = m_attachments.contains(resource) ? AttachmentResourceKind : ImageResourceKind;
    if (!m_images.contains(resource) && !m_attachments.contains(resource))
        return;
    removeRegistered(resource);
    if (VLUndoManager *undo = document() ? document()->undoManager() : nullptr)
        undo->registerUndo(this, [this, resource, kind] { registerResource(resource, kind); });
}

std::shared_ptr<VLDResource>
VLResourceManager::registeredResourceFromResource(const std::shared_ptr<VLDResource> &resource)
{
    if (!resource)
        return nullptr;
    if (auto own = findResourceById(resource->vlObjectId()))
        return own;
    if (auto same = findImageResourceByHash(resource->contentHash()))
        return same;
    if (auto same = findAttachmentResourceByHash(resource->contentHash()))
        return same;
    return findOrCreateImageResourceFromInfo(resource->dictionaryRepresentation());
}

void VLResourceManager::makeEmptyPackageFile(const QString &url) const
{
    const QString path = pathInResourceFolder(url);
    if (path.isEmpty() || QFile::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        VLLogWarn(QStringLiteral("Could not create %1").arg(path));
}

std::shared_ptr<VLDResource> VLResourceManager::newResourceFromCache(const QString &contentHash, const QString &url,
                                                                     const QString &originalFilename,
                                                                     ResourceKind kind)
{
    auto resource = VLDResource::initWithDocument(document());
    resource->setContentHash(contentHash);
    resource->setUrl(url);
    if (!originalFilename.isNull())
        resource->setOriginalFilename(originalFilename);
    if (!registerResource(resource, kind))
        return nullptr;
    makeEmptyPackageFile(url);
    return resource;
}

std::shared_ptr<VLDResource> VLResourceManager::resourceWithData(const QByteArray &data,
                                                                 const QString &originalFilename, ResourceKind kind)
{
    const QString hash = VLDResource::sha1Hash(data);
    if (auto existing = findInListByHash(listOfKind(kind), hash))
        return existing;
    const QString cachePath = cachePathForHash(hash);
    if (cachePath.isEmpty())
        return nullptr;
    if (!QFile::exists(cachePath) && !writeFileAtomically(cachePath, data)) {
        showFileAlert(cachePath);
        VLLogError(QStringLiteral("Could not write %1").arg(cachePath));
        return nullptr;
    }
    QString extension = safeExtension(originalFilename);
    if (kind == ImageResourceKind && extension.isEmpty()) {
        QByteArray copy = data;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        extension = QString::fromLatin1(QImageReader(&buffer).format()).toLower();
    }
    const QString folder = kind == AttachmentResourceKind ? QStringLiteral("Attachments/") : QStringLiteral("Images/");
    const QString url = folder + hash + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    return newResourceFromCache(hash, url, originalFilename, kind);
}

std::shared_ptr<VLDResource> VLResourceManager::findOrCreateImageResourceFromInfo(const QVariantMap &info)
{
    const QString hash = info.value(VLDResource::ContentHashKey).toString();
    if (auto existing = findImageResourceByHash(hash))
        return existing;
    const QString originalFilename = info.value(VLDResource::OriginalFilenameKey).toString();

    QByteArray data;
    const QVariant image = info.value(QStringLiteral("image"));
    if (image.canConvert<QImage>() && !image.value<QImage>().isNull()) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.value<QImage>().save(&buffer, "PNG");
    } else if (info.value(QStringLiteral("data")).typeId() == QMetaType::QByteArray) {
        data = info.value(QStringLiteral("data")).toByteArray();
    } else if (VLDResource::isValidContentHash(hash)) {
        data = readFile(cachePathForHash(hash));
    }
    if (data.isEmpty()) {
        VLLogError(QStringLiteral("No image can be had for the resource %1").arg(hash));
        return nullptr;
    }
    const QString dataHash = VLDResource::sha1Hash(data);
    // A PNG copy handed over with data this platform may not draw.
    const QVariant fallbackData = info.value(QStringLiteral("fallback-data"));
    if (fallbackData.typeId() == QMetaType::QByteArray && !fallbackData.toByteArray().isEmpty()) {
        const QString fallbackPath = fallbackCachePathForHash(dataHash);
        if (!fallbackPath.isEmpty() && !QFile::exists(fallbackPath))
            writeFileAtomically(fallbackPath, fallbackData.toByteArray());
    }
    QImage decoded = QImage::fromData(data);
    if (decoded.isNull())
        decoded = QImage::fromData(readFile(fallbackCachePathForHash(dataHash)));
    if (decoded.isNull() || decoded.width() == 0 || decoded.height() == 0) {
        VLLogError(QStringLiteral("The image of the resource %1 is empty or cannot be read").arg(hash));
        return nullptr;
    }
    auto resource = resourceWithData(data, originalFilename, ImageResourceKind);
    // Keep a fallback copy that came with the resource.
    QString fallbackUrl = info.value(VLDResource::FallbackUrlKey).toString();
    if (!VLDResource::isPackagePath(fallbackUrl))
        fallbackUrl = QStringLiteral("Images/%1-fallback.png").arg(dataHash);
    if (resource && resource->fallbackUrl().isEmpty() && QFile::exists(fallbackCachePathForHash(dataHash))) {
        resource->setFallbackUrl(fallbackUrl);
        makeEmptyPackageFile(fallbackUrl);
    }
    return resource;
}

std::shared_ptr<VLDResource> VLResourceManager::createAttachmentResourceFromInfo(const QVariantMap &info)
{
    if (auto registered = findResourceById(info.value(VLDResource::IdKey).toString()))
        return registered;
    const QString hash = info.value(VLDResource::ContentHashKey).toString();
    if (auto existing = findAttachmentResourceByHash(hash))
        return existing;
    const QString cachePath = cachePathForHash(hash);
    if (cachePath.isEmpty() || !QFile::exists(cachePath)) {
        VLLogWarn(QStringLiteral("The attachment file %1 is not in the resource cache").arg(hash));
        return nullptr;
    }
    const QString originalFilename = info.value(VLDResource::OriginalFilenameKey).toString();
    QString url = info.value(VLDResource::UrlKey).toString();
    if (!VLDResource::isPackagePath(url) || !url.startsWith(QStringLiteral("Attachments/"))) {
        const QString extension = safeExtension(originalFilename);
        url = QStringLiteral("Attachments/") + hash + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    }
    return newResourceFromCache(hash, url, originalFilename, AttachmentResourceKind);
}

bool VLResourceManager::updateResource(const std::shared_ptr<VLDResource> &resource, const QByteArray &data, int type)
{
    if (!resource)
        return false;
    const bool registered = m_images.contains(resource) || m_attachments.contains(resource);
    const ResourceKind kind = m_attachments.contains(resource) ? AttachmentResourceKind : ImageResourceKind;
    if (registered)
        removeRegistered(resource);
    const QString hash = VLDResource::sha1Hash(data);
    resource->setContentHash(hash);
    const QString extension = type == 1 ? QStringLiteral("tif") : QStringLiteral("pdf");
    resource->setUrl(QStringLiteral("Images/%1.%2").arg(hash, extension));
    resource->setFallbackUrl(QString());
    insertRegistered(resource, kind);
    makeEmptyPackageFile(resource->url());
    const QString cachePath = cachePathForHash(hash);
    if (!QFile::exists(cachePath) && !writeFileAtomically(cachePath, data)) {
        showFileAlert(cachePath);
        removeRegistered(resource);
        return false;
    }
    // Neither TIFF nor PDF is readable everywhere: keep a PNG copy beside it.
    const QImage image = QImage::fromData(data);
    if (image.isNull()) {
        VLLogWarn(QStringLiteral("No fallback image can be drawn for %1").arg(resource->url()));
        return true;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (writeFileAtomically(fallbackCachePathForHash(hash), png)) {
        resource->setFallbackUrl(QStringLiteral("Images/%1-fallback.png").arg(hash));
        makeEmptyPackageFile(resource->fallbackUrl());
    }
    return true;
}

void VLResourceManager::cleanupResources()
{
    QList<std::shared_ptr<VLDResource>> unused;
    for (const auto *list : {&m_images, &m_attachments})
        for (const auto &resource : *list)
            if (resource->usageCount() == 0)
                unused.append(resource);
    for (const auto &resource : unused)
        unregisterResource(resource);
}

// --- Users of replaced data -----------------------------------------------------------

void VLResourceManager::setResourceDataReplacedHandler(ResourceDataReplacedHandler handler)
{
    m_dataReplacedHandler = std::move(handler);
}

void VLResourceManager::resourceDataReplaced(VLDResource &resource, const QSizeF &oldSize)
{
    if (m_dataReplacedHandler)
        m_dataReplacedHandler(resource, oldSize);
}

void VLResourceManager::setResourceBeingEditedInRoundtrip(const VLDResource *resource, bool editing)
{
    if (editing)
        m_roundtripEdited.insert(resource);
    else
        m_roundtripEdited.remove(resource);
}

bool VLResourceManager::isResourceBeingEditedInRoundtrip(const VLDResource *resource) const
{
    return m_roundtripEdited.contains(resource);
}

// --- Folders --------------------------------------------------------------------------

QString VLResourceManager::pathInResourceFolder(const QString &url) const
{
    return pathInside(m_resourceFolder, url);
}

QString VLResourceManager::validatedGlobalResourcesFolder()
{
    QString folder = VLUserDefaults::standardUserDefaults().stringForKey(GlobalResourcesPathKey);
    if (folder.isEmpty()) {
        const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (support.isEmpty())
            return QString();
        folder = QDir(support).filePath(QStringLiteral(".resources"));
    }
    const QFileInfo info(folder);
    if ((!info.exists() && !QDir().mkpath(folder)) || !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable()) {
        static bool alerted = false;
        if (!alerted) {
            alerted = true;
            showFileAlert(folder);
        }
        VLLogError(QStringLiteral("The resource cache folder %1 cannot be made or written").arg(folder));
        return QString();
    }
    return folder;
}

QString VLResourceManager::cachePathForHash(const QString &contentHash)
{
    if (!VLDResource::isValidContentHash(contentHash))
        return QString();
    const QString folder = validatedGlobalResourcesFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(contentHash);
}

QString VLResourceManager::fallbackCachePathForHash(const QString &contentHash)
{
    const QString path = cachePathForHash(contentHash);
    return path.isEmpty() ? QString() : path + QStringLiteral("-fallback");
}
