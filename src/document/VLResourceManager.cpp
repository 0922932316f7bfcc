/*
 * Keeps a document's images and attachments: their records in the manifest, their bytes in a cache
 * folder shared between documents where each main file is named by its SHA-1, and empty
 * placeholders in the document's resource folder. On opening, loadManifest moves listed package
 * files into the cache, and keepUnlistedResources must come after it because it uses up the
 * records set aside there. Registering and unregistering pass through insertRegistered and
 * removeRegistered, which keep the lists, the indexes and the manifest in step. Packing copies the
 * files back out of the cache.
 */
#include "document/VLResourceManager.h"

#include "document/VLDocumentServices.h"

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
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include "platform/VLPropertyList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

VL_LOGGER(VLResourceManager)

namespace {

const QString ResourcesName = QStringLiteral("resources");

// A file that cannot be opened and an empty file both give empty bytes; ok tells them apart.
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
    // "photo.JPG" gives "jpg" and "maps.tar.gz" gives "gz".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix.isEmpty() || suffix.size() > 10)
        return QString();
    // isLetterOrNumber accepts letters of any script, so the limit of 127 is what keeps the
    // extension plain ASCII.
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
    // Both paths are cleaned before they are compared, so ".." steps are resolved first: with the
    // root "/d/res", the url "a/../../x" becomes "/d/x" and is turned down. The slash added to the
    // root keeps a neighbour such as "/d/res2/x" from passing as a path inside.
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(QDir(root).filePath(url));
    return path.startsWith(root + QLatin1Char('/')) ? path : QString();
}

} // namespace

// Readable by the user alone, like the cache and scratch folders they go to.
bool VLResourceManager::writePrivateFile(const QString &path, const QByteArray &data)
{
    if (path.isEmpty())
        return false;
    // Missing parent folders are made first, because QSaveFile does not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The permissions are narrowed while the file is still empty, so the content is not readable
    // by others even during the write.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(data) == data.size() && file.commit();
}

void VLResourceManager::alertFileCouldNotBeCreated(const QString &path)
{
    VLLogError(QStringLiteral("Vellumar was unable to create the file %1").arg(path));
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = QStringLiteral("File could not be created");
    alert.informativeText = QStringLiteral("Vellumar was unable to create the file %1 .").arg(path);
    alert.buttonTitles = {QStringLiteral("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

const QString VLResourceManager::GlobalResourcesPathKey = QStringLiteral("GlobalResourcesPath");

VLResourceManager::VLResourceManager(VLPersistentDocument *document)
    : QObject(document),
      m_manifestXML(VLXMLDocument::initWithRootElement(VLXMLElement::initWithName(QStringLiteral("manifest"))))
{
    // insertRegistered looks this element up without testing for null, so it has to exist from the
    // start.
    m_manifestXML->rootElement()->addChild(VLXMLElement::initWithName(ResourcesName));
}

VLResourceManager::~VLResourceManager() = default;

// The store lives as a direct child of its document, so one lookup finds it again, each document
// has a single store, and it is deleted along with the document. The first call creates it.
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
    // The cast relies on the constructor having made the document the parent.
    return static_cast<VLPersistentDocument *>(parent());
}

// --- The manifest -----------------------------------------------------------------------

bool VLResourceManager::loadManifest(const std::shared_ptr<VLXMLDocument> &manifest,
                                     const QString &packageResourcesFolder, VLError *error)
{
    // Records set aside by an earlier load must not mix with those of this one.
    m_setAside.clear();
    const auto root = manifest ? manifest->rootElement() : nullptr;
    const auto container = root ? root->firstElementForName(ResourcesName) : nullptr;
    // A missing manifest or an empty one is no error: there is simply nothing to register.
    if (!container)
        return true;
    // The manifest does not say which resources are attachments. That is read from the map's
    // content, with the "Attachments/" folder as a second sign further down.
    const QSet<QString> attachmentIds =
        attachmentIdentifiersInContent(document() ? document()->documentXML() : nullptr);
    // Registering a resource normally records an undo step. Opening a document is no user action,
    // so recording is off during the loop.
    VLUndoManager *undo = document() ? document()->undoManager() : nullptr;
    if (undo)
        undo->disableUndoRegistration();
    bool ok = true;
    try {
        for (const auto &element : container->elementsForName(u"resource")) {
            // Taken out of the loaded manifest, because insertRegistered puts the element into
            // this store's own manifest.
            element->detach();
            const auto resource = VLDResource::initWithElement(element, document());
            VLLogDebug(QStringLiteral("Loaded resource from XML element: %1").arg(resource->description()));
            // A record that has an id and a package path but no usable hash is set aside.
            // keepUnlistedResources can still work the hash out from the file.
            if (!VLDResource::isValidContentHash(resource->contentHash()) && VLDResource::isPackagePath(resource->url())
                && !resource->vlObjectId().isEmpty())
                m_setAside.append(element);
            // Besides refusing unusable names, this keeps registerResource from throwing over an
            // empty url or hash, which would end the whole loop.
            if (resource->url().isEmpty() || resource->contentHash().isEmpty() || !resource->hasSafeNames()) {
                VLLogWarn(QStringLiteral("Ignoring the resource %1: its content hash or url cannot name a file")
                              .arg(element->XMLString()));
                continue;
            }
            // The first record with an id wins; later ones are skipped.
            if (m_byId.contains(resource->vlObjectId())) {
                VLLogWarn(
                    QStringLiteral("A resource with the id %1 is already registered").arg(resource->vlObjectId()));
                continue;
            }
            const bool isAttachment = attachmentIds.contains(resource->vlObjectId())
                                      || resource->url().startsWith(QStringLiteral("Attachments/"));
            const QString source = pathInside(packageResourcesFolder, resource->url());
            const QString fallback = resource->fallbackUrl().isEmpty()
                                         ? QString()
                                         : pathInside(packageResourcesFolder, resource->fallbackUrl());
            // A refusal includes an image whose bytes are already registered: its references now
            // point to the other resource, so this one is cut from the document.
            if (!registerResource(resource, source, fallback, isAttachment))
                resource->setPersistentDocument(nullptr);
        }
    } catch (const VLException &exception) {
        // An exception ends the loop, but the resources registered before it stay. It is not
        // passed on, so undo recording is switched back on below in this case too.
        ok = false;
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 2, exception.reason());
        VLLogError(QStringLiteral("Could not read the manifest: %1").arg(exception.reason()));
    }
    if (undo)
        undo->enableUndoRegistration();
    return ok;
}

QStringList VLResourceManager::Recovery::sentences() const
{
    QStringList sentences;
    // A count of 0 adds no sentence, 1 takes the singular text, and larger counts are filled into
    // the plural one.
    const auto add = [&sentences](int count, const char *one, const char *many) {
        if (count == 1)
            sentences.append(QString::fromUtf8(one));
        else if (count > 1)
            sentences.append(QString::fromUtf8(many).arg(count));
    };
    add(found, "1 picture or attachment it no longer listed was found in the package and kept.",
        "%1 pictures or attachments it no longer listed were found in the package and kept.");
    add(kept, "1 file of the package could not be matched to its place in the map; it is kept in the document.",
        "%1 files of the package could not be matched to their places in the map; they are kept in the document.");
    add(missing, "1 picture or attachment the map refers to is missing from the package and is lost.",
        "%1 pictures or attachments the map refers to are missing from the package and are lost.");
    return sentences;
}

// Recovers what the manifest did not account for, in three steps: records set aside by
// loadManifest, then a lone file matched to a lone reference, then leftover files kept without a
// place in the map. The result counts each outcome for the message to the user.
VLResourceManager::Recovery VLResourceManager::keepUnlistedResources(const QString &packageResourcesFolder)
{
    Recovery recovery;
    const auto content = document() ? document()->documentXML() : nullptr;
    // Taking the list empties the member, so a second call does not handle the same records again.
    const QList<std::shared_ptr<VLXMLElement>> setAside = std::exchange(m_setAside, {});
    if (!content || !content->rootElement())
        return recovery;
    const QSet<QString> attachmentIds = attachmentIdentifiersInContent(content);
    QStringList unanswered;
    QSet<QString> seen;
    // Collects the ids the map refers to that have no registered resource, each one once and in
    // the order found.
    for (const auto &node : content->nodesForXPath(QStringLiteral("//*[@resource-ref]"))) {
        const auto element = std::dynamic_pointer_cast<VLXMLElement>(node);
        const QString id = element ? element->attributeForName(u"resource-ref") : QString();
        if (id.isEmpty() || seen.contains(id) || m_byId.contains(id))
            continue;
        seen.insert(id);
        unanswered.append(id);
    }
    VLUndoManager *undo = document() ? document()->undoManager() : nullptr;
    if (undo)
        undo->disableUndoRegistration();
    QSet<QString> answered;
    const auto keep = [&](const std::shared_ptr<VLDResource> &resource, const QString &source,
                          const QString &fallback) {
        // The hash is taken from the file's bytes, whatever the record said, because registering
        // needs it and the cache names the file by it.
        resource->setContentHash(sha1OfFileAtPath(source));
        if (!resource->hasSafeNames())
            return false;
        const bool isAttachment = attachmentIds.contains(resource->vlObjectId())
                                  || resource->url().startsWith(QStringLiteral("Attachments/"));
        // An image whose bytes are registered already has its references
        // pointed at that one: kept all the same.
        return registerResource(resource, source, fallback, isAttachment)
               || (!isAttachment && findImageResourceByHash(resource->contentHash()));
    };
    const auto hasData = [](const QString &path) {
        // An empty file is a placeholder and holds nothing to recover. Symbolic links are tested
        // for separately because isFile() follows them.
        const QFileInfo info(path);
        return !path.isEmpty() && info.isFile() && !info.isSymLink() && info.size() > 0;
    };

    // Records the manifest still holds in part: the file tells the hash.
    for (const auto &element : setAside) {
        const QString id = element->attributeForName(u"id");
        // Only records the map still refers to are matched here. The file of another one is picked
        // up by the folder walk below and kept without a place.
        if (!seen.contains(id) || m_byId.contains(id))
            continue;
        const auto resource = VLDResource::initWithElement(element, document());
        const QString source = pathInside(packageResourcesFolder, resource->url());
        const QString fallback = pathInside(packageResourcesFolder, resource->fallbackUrl());
        if (hasData(source) && keep(resource, source, fallback)) {
            answered.insert(id);
            VLLogWarn(QStringLiteral("Kept the resource %1 the manifest lists without its hash").arg(id));
            ++recovery.found;
        }
    }

    // Files of the package that no registered resource claims (registered
    // ones were moved to the cache and left empty placeholders behind).
    QSet<QString> claimed;
    for (const auto *list : {&m_images, &m_attachments})
        for (const auto &resource : *list) {
            claimed.insert(pathInside(packageResourcesFolder, resource->url()));
            claimed.insert(pathInside(packageResourcesFolder, resource->fallbackUrl()));
        }
    QStringList images;
    QStringList attachments;
    const QDir root(packageResourcesFolder);
    QDirIterator walk(packageResourcesFolder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                      QDirIterator::Subdirectories);
    // The test for an empty name comes first, so nothing is walked when there is no package
    // folder.
    while (!packageResourcesFolder.isEmpty() && walk.hasNext()) {
        const QString path = walk.next();
        const QString url = root.relativeFilePath(path);
        // The claimed paths were cleaned by pathInside, so the walked path is cleaned as well
        // before the lookup.
        if (claimed.contains(QDir::cleanPath(path)) || !hasData(path) || !VLDResource::isPackagePath(url))
            continue;
        (url.startsWith(QStringLiteral("Attachments/")) ? attachments : images).append(url);
    }
    // A folder walk has no fixed order. Sorting makes the leftover files register in the same
    // order each time.
    images.sort();
    attachments.sort();
    QStringList imageRefs;
    QStringList attachmentRefs;
    // The ids still open after the first step are split by kind, so an image reference is not
    // given an attachment file.
    for (const QString &id : std::as_const(unanswered))
        if (!m_byId.contains(id))
            (attachmentIds.contains(id) ? attachmentRefs : imageRefs).append(id);
    const auto place = [&](QStringList &refs, QStringList &files) {
        // Only a lone file for a lone reference is sure to be its file.
        if (refs.size() != 1 || files.size() != 1)
            return;
        const auto element = VLXMLElement::initWithName(QStringLiteral("resource"));
        element->addAttribute(QStringLiteral("id"), refs.first());
        // The url attribute is written percent-encoded with its slashes kept, so "Images/a b.png"
        // becomes "Images/a%20b.png".
        element->addAttribute(QStringLiteral("url"), QString::fromUtf8(QUrl::toPercentEncoding(files.first(), "/")));
        element->addAttribute(QStringLiteral("original-filename"), QFileInfo(files.first()).fileName());
        const auto resource = VLDResource::initWithElement(element, document());
        if (keep(resource, root.filePath(files.first()), QString())) {
            answered.insert(refs.first());
            VLLogWarn(QStringLiteral("Kept %1 for the resource %2 the manifest no longer lists")
                          .arg(files.first(), refs.first()));
            ++recovery.found;
            // Both lists are emptied so that the placed file is not kept a second time by the loop
            // below.
            refs.clear();
            files.clear();
        }
    };
    place(imageRefs, images);
    place(attachmentRefs, attachments);
    for (const QStringList *files : {&images, &attachments})
        for (const QString &url : *files) {
            // The file gets a fresh resource with an id of its own, to which nothing in the map
            // refers.
            auto resource = VLDResource::initWithDocument(document());
            resource->setUrl(url);
            resource->setOriginalFilename(QFileInfo(url).fileName());
            if (keep(resource, root.filePath(url), QString())) {
                VLLogWarn(QStringLiteral("Kept %1, which nothing in the map refers to any more").arg(url));
                // cleanupResources removes unused resources and would take this one at once, so it
                // is noted as an exception. If its bytes were already registered under another
                // resource, this one is not in the store and needs no note.
                if (m_byId.value(resource->vlObjectId()) == resource)
                    m_keptUnplaced.insert(resource.get());
                ++recovery.kept;
            }
        }
    // An image folded into another one with the same bytes is not found under its own id, although
    // its references were answered. The answered set keeps it from being counted as missing.
    for (const QString &id : std::as_const(unanswered))
        if (!m_byId.contains(id) && !answered.contains(id)) {
            VLLogWarn(QStringLiteral("The package holds no file for the resource %1").arg(id));
            ++recovery.missing;
        }
    if (undo)
        undo->enableUndoRegistration();
    return recovery;
}

// Gives the ids that the map's attachments refer to. Callers use the set to tell attachments from
// images, and it is empty when there is no content.
QSet<QString> VLResourceManager::attachmentIdentifiersInContent(const std::shared_ptr<VLXMLDocument> &documentXML)
{
    QSet<QString> identifiers;
    if (!documentXML || !documentXML->rootElement())
        return identifiers;
    // Attachments hang only from the topics at the top of the map: four
    // levels walked by name, rather than a path query, which would make
    // every element the tree leaves out (each topic's view records) to look
    // through the whole map.
    const auto root = documentXML->rootElement();
    if (root->name() != QLatin1String("document"))
        return identifiers;
    for (const auto &topics : root->elementsForName(u"topics")) {
        for (const auto &topic : topics->elementsForName(u"topic")) {
            for (const auto &attachments : topic->elementsForName(u"attachments")) {
                for (const auto &attachment : attachments->elementsForName(u"attachment")) {
                    if (attachment->hasAttributeForName(u"resource-ref"))
                        identifiers.insert(attachment->attributeForName(u"resource-ref"));
                }
            }
        }
    }
    return identifiers;
}

void VLResourceManager::redirectReferences(const QString &fromId, const QString &toId) const
{
    const auto content = document() ? document()->documentXML() : nullptr;
    int redirected = 0;
    if (content && content->rootElement()) {
        // Only the attribute's presence goes into the query; its value is
        // compared here, so no identifier is ever read as query text.
        for (const auto &node : content->nodesForXPath(QStringLiteral("//*[@resource-ref]"))) {
            const auto element = std::dynamic_pointer_cast<VLXMLElement>(node);
            if (!element || element->attributeForName(u"resource-ref") != fromId)
                continue;
            // The old attribute is removed before the new one is added, so the element ends up
            // with a single reference.
            element->removeAttributeForName(u"resource-ref");
            element->addAttribute(QStringLiteral("resource-ref"), toId);
            ++redirected;
        }
    }
    if (redirected == 0)
        VLLogWarn(QStringLiteral("No valid references found"));
}

// Moves a package file to its name in the shared cache and leaves an empty file in its old place.
// False means that the file was not moved or that the placeholder could not be made.
bool VLResourceManager::moveIntoCache(const QString &source, const QString &cachePath) const
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(cachePath);
    struct stat info;
    // lstat looks at the entry itself, so a symbolic link in the package is refused and whatever
    // it points to is not taken into the cache.
    if (::lstat(from.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (::rename(from.constData(), to.constData()) != 0) {
        // EXDEV means that the two folders lie on different file systems, where rename cannot
        // work. For other errors a copy is not tried.
        if (errno != EXDEV)
            return false;
        // Another file system: copy under a temporary name, then rename.
        const QString temporary = cachePath + QStringLiteral(".part");
        // QFile::copy does not overwrite, so a partial file left by an interrupted run would block
        // the copy.
        QFile::remove(temporary);
        if (!QFile::copy(source, temporary)
            || ::rename(QFile::encodeName(temporary).constData(), to.constData()) != 0) {
            QFile::remove(temporary);
            return false;
        }
        // The source goes only after the complete copy has its final name, so a failure before
        // this point loses nothing.
        QFile::remove(source);
    }
    ::chmod(to.constData(), 0600);
    // The placeholder keeps the name taken in the resource folder.
    const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL makes the open fail if something has taken the name since the move, so that file is
    // not emptied.
    if (fd < 0) {
        alertFileCouldNotBeCreated(source);
        return false;
    }
    ::close(fd);
    return true;
}

// Looks for a file that is not where its record says, first with the path percent-encoded (main
// files only), then with the "Resources/" prefix taken off or put on: "Resources/Images/a.png" is
// looked for as "Images/a.png", and the other way round. When nothing is found the location comes
// back unchanged, so the caller still has to test that the file exists.
QString VLResourceManager::repairedLocation(const QString &location, VLDResource &resource, bool fallback) const
{
    if (!location.isEmpty() && QFileInfo::exists(location))
        return location;
    const QString url = fallback ? resource.fallbackUrl() : resource.url();
    if (!fallback && !location.isEmpty()) {
        const QString escaped = QString::fromUtf8(QUrl::toPercentEncoding(location, "/"));
        if (QFileInfo::exists(escaped) && QFileInfo(escaped).absolutePath().startsWith(m_resourceFolder)) {
            VLLogError(QStringLiteral("Had to fix percent escapes to %1").arg(escaped));
            return escaped;
        }
    }
    const QString prefix = QStringLiteral("Resources/");
    QString repaired;
    if (url.startsWith(prefix)) {
        repaired = pathInResourceFolder(url.mid(prefix.size()));
        if (!repaired.isEmpty() && QFileInfo::exists(repaired))
            VLLogError(QStringLiteral("Had to fix location from  %1 to remove Resources prefix").arg(location));
    } else {
        repaired = pathInResourceFolder(prefix + url);
        if (!repaired.isEmpty() && QFileInfo::exists(repaired))
            VLLogError(QStringLiteral("Had to fix location from  %1 to add Resources prefix").arg(location));
    }
    return !repaired.isEmpty() && QFileInfo::exists(repaired) ? repaired : location;
}

// Brings a resource and its file into the store: the hash is checked against the bytes, a double
// image is folded into the known one, the file moves into the cache, and the record is registered
// last. It throws for a resource without url or hash, for a path that is the resource folder
// itself, and when there is no cache path. It returns false when the resource is refused or its
// file cannot be moved.
bool VLResourceManager::registerResource(const std::shared_ptr<VLDResource> &resource,
                                         const QString &fromOriginalLocation, const QString &withFallbackPath,
                                         bool isAttachment)
{
    if (!resource)
        return false;
    // An empty location also cleans to an empty string and would equal an unset folder, so the
    // comparison is made only when there is a folder.
    const QString folder = QDir::cleanPath(m_resourceFolder);
    if (!folder.isEmpty()
        && (QDir::cleanPath(fromOriginalLocation) == folder
            || (!withFallbackPath.isEmpty() && QDir::cleanPath(withFallbackPath) == folder)))
        throw VLException(
            QStringLiteral("ErroneousPath"),
            QStringLiteral("Trying to copy resource %1 into resources folder").arg(resource->description()));
    if (resource->url().isEmpty())
        throw VLException(QStringLiteral("NoURL"),
                          QStringLiteral("No URL in resource %1").arg(resource->description()));
    if (resource->contentHash().isEmpty())
        throw VLException(QStringLiteral("NoHash"),
                          QStringLiteral("No Content Hash in resource %1").arg(resource->description()));
    const ResourceKind kind = isAttachment ? AttachmentResourceKind : ImageResourceKind;

    // The hash names a file in the shared cache: it is taken from the bytes.
    const QString source = repairedLocation(fromOriginalLocation, *resource, false);
    // A placeholder has no bytes, so an empty file counts as no file.
    const bool hasFile = !source.isEmpty() && QFileInfo(source).isFile() && QFileInfo(source).size() > 0;
    // The source is hashed only while the cache has no file under the claimed name. Once it has
    // one, that file serves this resource and the package file stays where it is.
    if (hasFile && source != m_hashedSource && !QFile::exists(cachePathForHash(resource->contentHash()))) {
        const QString actual = sha1OfFileAtPath(source);
        if (!actual.isEmpty() && actual != resource->contentHash()) {
            VLLogWarn(QStringLiteral("The file %1 does not have the content hash %2; it is kept under its own hash %3")
                          .arg(resource->url(), resource->contentHash(), actual));
            // If a record claims hash A but its bytes give B, the file is stored under B.
            // Otherwise the cache would offer wrong bytes to other documents that ask for A.
            resource->setContentHash(actual);
        }
    }

    if (kind == ImageResourceKind) {
        // This has to follow the correction above, so that doubles are found by their real hash.
        // The map's references move to the known image and the new resource is not registered.
        if (const auto known = findImageResourceByHash(resource->contentHash()); known && known != resource) {
            VLLogWarn(QStringLiteral("A resource with hash value %1 already exists! Fixing references...")
                          .arg(resource->contentHash()));
            redirectReferences(resource->vlObjectId(), known->vlObjectId());
            return false;
        }
    }

    const QString cachePath = cachePathForHash(resource->contentHash());
    // The path is empty for a hash of the wrong form as well as for a missing folder; both end in
    // this exception.
    if (cachePath.isEmpty())
        throw VLException(QStringLiteral("GlobalResourcesError"),
                          QStringLiteral("The global resources folder is missing."));
    auto couldNotMove = [&](const QString &from, const QString &to) {
        VLLogError(QStringLiteral("Could not move file from %1 to %2").arg(from, to));
        VLLogError(QStringLiteral("Error Message: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Critical;
        alert.messageText = QStringLiteral("Could not move file");
        alert.informativeText =
            QStringLiteral("Vellumar is unable to move the file %1 to %2.\n\n This is almost certainly because of a "
                           "file error. Vellumar will attempt to recover what it can of the file, but there may be "
                           "images or other resources missing.")
                .arg(from, to);
        alert.buttonTitles = {QStringLiteral("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
    };
    // The first document to bring a file fills the cache and later ones reuse it. When neither
    // cache nor package has the file there is only a warning, and the record is still registered
    // so that it is not lost from the manifest.
    if (!QFile::exists(cachePath)) {
        if (!hasFile) {
            VLLogWarn(QStringLiteral("The package has no file %1").arg(resource->url()));
        } else if (!moveIntoCache(source, cachePath)) {
            if (!QFile::exists(source) || QFileInfo(source).size() > 0)
                couldNotMove(source, cachePath);
            return false;
        }
    }
    // A fallback image stays in the document's resource folder, from which
    // it is drawn and packed.  Nothing in the package vouches for its bytes
    // (the hash is the main file's), so it never enters the shared cache,
    // where it would stand in for another document's fallback of the same
    // main file.
    QString fallbackSource;
    // A fallback path equal to the main file is no separate picture and is ignored.
    if (!withFallbackPath.isEmpty() && QDir::cleanPath(withFallbackPath) != QDir::cleanPath(source))
        fallbackSource = repairedLocation(withFallbackPath, *resource, true);
    if (!registerResource(resource, kind))
        return false;
    // Package urls are kept relative to the resource folder, so "Resources/Images/a.png" becomes
    // "Images/a.png". repairedLocation needed the old form, which is why this comes late.
    const QString prefix = QStringLiteral("Resources/");
    if (resource->url().startsWith(prefix))
        resource->setUrl(resource->url().mid(prefix.size()));
    if (resource->fallbackUrl().startsWith(prefix))
        resource->setFallbackUrl(resource->fallbackUrl().mid(prefix.size()));
    // A fallback found by repairing its location goes where its url says.
    const QString fallbackHome = pathInResourceFolder(resource->fallbackUrl());
    // The file is moved only when its proper place is free, so an existing fallback is not
    // overwritten.
    if (!fallbackSource.isEmpty() && !fallbackHome.isEmpty() && QFileInfo(fallbackSource).isFile()
        && QDir::cleanPath(fallbackSource) != fallbackHome && !QFileInfo::exists(fallbackHome)) {
        QDir().mkpath(QFileInfo(fallbackHome).absolutePath());
        QFile::rename(fallbackSource, fallbackHome);
    }
    return true;
}

QString VLResourceManager::fallbackFileFor(const QString &contentHash, const QString &fallbackUrl) const
{
    // The document's own fallback first; the cache holds only fallbacks
    // drawn here from main files.
    const QString local = pathInResourceFolder(fallbackUrl);
    // The size test passes over empty placeholders.
    if (!local.isEmpty() && QFileInfo(local).isFile() && QFileInfo(local).size() > 0)
        return local;
    const QString cachePath = fallbackCachePathForHash(contentHash);
    return !cachePath.isEmpty() && QFileInfo(cachePath).isFile() ? cachePath : QString();
}

// Finds the file to pack for a resource, or gives an empty path. For main files the cache comes
// first, because the resource folder normally holds only a placeholder.
QString VLResourceManager::packageSourceFor(const QString &contentHash, const QString &url, bool fallback) const
{
    if (fallback)
        return fallbackFileFor(contentHash, url);
    const QString cachePath = cachePathForHash(contentHash);
    if (!cachePath.isEmpty() && QFileInfo(cachePath).isFile())
        return cachePath;
    // The cache lost it (another instance removed the cache): the resource
    // folder may still hold the bytes.
    const QString local = pathInResourceFolder(url);
    if (local.isEmpty() || !QFileInfo(local).isFile() || QFileInfo(local).size() == 0)
        return QString();
    // A file in the folder has only its name to speak for it, so it is used only if its bytes give
    // the expected hash.
    if (!fallback && sha1OfFileAtPath(local) != contentHash)
        return QString();
    return local;
}

// Writes the registered files out under their package urls. A resource without a cached file is
// skipped and does not make the result false; only a failed write does.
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
            // The write stands before "&& ok", so one failure does not stop the later files from
            // being written, yet the result stays false.
            ok = writePrivateFile(pathInside(resourcesFolder, resource->url()), readFile(cachePath)) && ok;
            if (VLDResource::isPackagePath(resource->fallbackUrl())) {
                const QString fallbackPath = fallbackFileFor(resource->contentHash(), resource->fallbackUrl());
                if (!fallbackPath.isEmpty())
                    ok = writePrivateFile(pathInside(resourcesFolder, resource->fallbackUrl()), readFile(fallbackPath))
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
    // The id index covers both kinds, so membership in the attachment set decides whether the
    // match counts.
    return resource && m_attachmentSet.contains(resource.get()) ? resource : nullptr;
}

std::shared_ptr<VLDResource> VLResourceManager::findInListByHash(const QList<std::shared_ptr<VLDResource>> &list,
                                                                 const QString &contentHash) const
{
    // An empty hash matches nothing; otherwise two resources without a hash would pass for the
    // same file.
    if (contentHash.isEmpty())
        return nullptr;
    for (const auto &resource : list)
        if (resource->contentHash() == contentHash)
            return resource;
    return nullptr;
}

std::shared_ptr<VLDResource> VLResourceManager::findImageResourceByHash(const QString &contentHash) const
{
    // The index entry is believed only while its resource still carries that hash. If it has
    // changed, the image list is searched; with no entry at all the answer is null at once.
    const auto indexed = m_imageByHash.value(contentHash);
    if (indexed && indexed->contentHash() == contentHash)
        return indexed;
    // A hash changed behind the store's back is still found.
    return indexed ? findInListByHash(m_images, contentHash) : nullptr;
}

std::shared_ptr<VLDResource> VLResourceManager::findAttachmentResourceByHash(const QString &contentHash) const
{
    return findInListByHash(m_attachments, contentHash);
}

// --- Registering ----------------------------------------------------------------------------

void VLResourceManager::insertRegistered(const std::shared_ptr<VLDResource> &resource, ResourceKind kind)
{
    // Everything changed here is undone by removeRegistered, so a new index has to be kept in
    // both. The callers have already checked the id and the hash.
    listOfKind(kind).append(resource);
    m_byId.insert(resource->vlObjectId(), resource);
    if (kind == ImageResourceKind && !resource->contentHash().isEmpty()
        && !m_imageByHash.contains(resource->contentHash()))
        m_imageByHash.insert(resource->contentHash(), resource);
    if (kind == AttachmentResourceKind)
        m_attachmentSet.insert(resource.get());
    resource->setPersistentDocument(document());
    if (const auto element = resource->element()) {
        // An element can sit in one tree only, so it leaves its former parent before it joins this
        // manifest.
        if (element->hasParent())
            element->detach();
        m_manifestXML->rootElement()->firstElementForName(ResourcesName)->addChild(element);
    }
}

// Takes the resource out of the lists, the indexes and the manifest. The resource keeps its
// element, so an undo can insert the same record again.
void VLResourceManager::removeRegistered(const std::shared_ptr<VLDResource> &resource)
{
    if (m_images.removeAll(resource) > 0) {
        // Normally the entry is found by the hash. If the hash has changed since it was entered,
        // the entry is searched for by its resource, so that none is left pointing to a removed
        // image.
        if (m_imageByHash.value(resource->contentHash()) == resource)
            m_imageByHash.remove(resource->contentHash());
        else
            m_imageByHash.removeIf([&resource](const auto &entry) { return entry.value() == resource; });
    }
    m_attachments.removeAll(resource);
    m_attachmentSet.remove(resource.get());
    m_keptUnplaced.remove(resource.get());
    // The id entry goes only if it belongs to this very resource, not to another one with the same
    // id.
    if (m_byId.value(resource->vlObjectId()) == resource)
        m_byId.remove(resource->vlObjectId());
    if (const auto element = resource->element())
        element->detach();
}

// Adds a record without touching files. The checks come before insertRegistered, so a refused
// resource leaves the store unchanged.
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
    // One image per content hash; attachments are not folded.
    if (kind == ImageResourceKind && findImageResourceByHash(resource->contentHash())) {
        VLLogWarn(QStringLiteral("A resource with the hash %1 is already registered").arg(resource->contentHash()));
        return false;
    }
    insertRegistered(resource, kind);
    // The undo step holds the resource, so it stays alive after it is removed. Undoing calls
    // unregisterResource, which records the opposite step, and that is what makes redo work.
    if (VLUndoManager *undo = document() ? document()->undoManager() : nullptr)
        undo->registerUndo(this, [this, resource] { unregisterResource(resource); });
    return true;
}

void VLResourceManager::unregisterResource(const std::shared_ptr<VLDResource> &resource)
{
    if (!resource)
        return;
    // The kind is worked out before the removal, as membership in the lists is the only sign of it
    // and the undo step needs it. A resource in neither list would count as an image here, so the
    // next test sends it away.
    const ResourceKind kind = m_attachments.contains(resource) ? AttachmentResourceKind : ImageResourceKind;
    if (!m_images.contains(resource) && !m_attachments.contains(resource))
        return;
    removeRegistered(resource);
    if (VLUndoManager *undo = document() ? document()->undoManager() : nullptr)
        undo->registerUndo(this, [this, resource, kind] { registerResource(resource, kind); });
}

std::shared_ptr<VLDResource> VLResourceManager::registeredResourceFromResource(
    const std::shared_ptr<VLDResource> &resource)
{
    // Finds this document's counterpart of a resource that may belong to another document: by id,
    // then by image bytes, then by attachment bytes. Only when all three fail is a new one made
    // from its description.
    if (!resource)
        return nullptr;
    if (auto own = findResourceById(resource->vlObjectId()))
        return own;
    if (auto same = findImageResourceByHash(resource->contentHash()))
        return same;
    if (auto same = findAttachmentResourceByHash(resource->contentHash()))
        return same;
    QVariantMap info = resource->dictionaryRepresentation();
    // A fallback the other document keeps in its own folder comes along as
    // bytes.
    const VLResourceManager *source = resourceManagerForDocument(resource->persistentDocument());
    // There is something to bring along only if the resource belongs to a different document's
    // store; within the same store the path stays empty.
    const QString fallbackPath = source && source != this
                                     ? source->fallbackFileFor(resource->contentHash(), resource->fallbackUrl())
                                     : QString();
    if (!fallbackPath.isEmpty())
        info.insert(FallbackImageDataKey, readFile(fallbackPath));
    return findOrCreateImageResourceFromInfo(info);
}

// Reserves the name in the resource folder. Opening for writing is enough to create the empty
// file, and an existing file is left alone.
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

// Makes a resource for bytes that the caller has already put into the cache; the presence of the
// file is not checked here.
std::shared_ptr<VLDResource> VLResourceManager::newResourceFromCache(const QString &contentHash, const QString &url,
                                                                     const QString &originalFilename, ResourceKind kind)
{
    auto resource = VLDResource::initWithDocument(document());
    resource->setContentHash(contentHash);
    resource->setUrl(url);
    // A null name means that none was given. An empty but non-null name is still set.
    if (!originalFilename.isNull())
        resource->setOriginalFilename(originalFilename);
    if (!registerResource(resource, kind))
        return nullptr;
    // The placeholder comes after the registration, so a refused resource leaves no stray file.
    makeEmptyPackageFile(url);
    return resource;
}

// Stores new bytes and returns their resource, or null if the cache cannot take them. Bytes
// already held under the same kind give back the existing resource, so here equal attachments are
// shared as well.
std::shared_ptr<VLDResource> VLResourceManager::resourceWithData(const QByteArray &data,
                                                                 const QString &originalFilename, ResourceKind kind)
{
    const QString hash = VLDResource::sha1Hash(data);
    if (auto existing = findInListByHash(listOfKind(kind), hash))
        return existing;
    const QString cachePath = cachePathForHash(hash);
    if (cachePath.isEmpty())
        return nullptr;
    // A file under this name already stands for the same bytes, so it is not written again.
    if (!QFile::exists(cachePath) && !writePrivateFile(cachePath, data)) {
        alertFileCouldNotBeCreated(cachePath);
        VLLogError(QStringLiteral("Could not write %1").arg(cachePath));
        return nullptr;
    }
    QString extension = safeExtension(originalFilename);
    // An image without a usable extension gets one from its content: PNG bytes give "png".
    // Attachments are stored without an extension in that case.
    if (kind == ImageResourceKind && extension.isEmpty()) {
        QByteArray copy = data;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        extension = QString::fromLatin1(QImageReader(&buffer).format()).toLower();
    }
    const QString folder = kind == AttachmentResourceKind ? QStringLiteral("Attachments/") : QStringLiteral("Images/");
    // A PNG image becomes "Images/", its hash and ".png". The hash in the name keeps different
    // files apart.
    const QString url = folder + hash + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    return newResourceFromCache(hash, url, originalFilename, kind);
}

// Removes the resources nothing uses, and reports at most one used resource whose manifest record
// has no url.
void VLResourceManager::cleanupResources()
{
    // Unused resources are collected first because unregisterResource changes the lists being
    // walked.
    QList<std::shared_ptr<VLDResource>> unused;
    std::shared_ptr<VLDResource> broken;
    for (const auto *list : {&m_images, &m_attachments})
        for (const auto &resource : *list) {
            if (resource->usageCount() == 0) {
                // Files kept by keepUnlistedResources have no users by nature and must survive
                // this.
                if (!m_keptUnplaced.contains(resource.get()))
                    unused.append(resource);
                continue;
            }
            const auto element = resource->element();
            if (!broken && (!element || !element->hasAttributeForName(u"url")))
                broken = resource;
        }
    // The report opens a dialog, so it is queued and runs from the event loop after the cleanup
    // has finished. The captured pointer keeps the resource alive until then.
    if (broken)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [broken] { tryToReportBrokenResource(broken); }, Qt::QueuedConnection);
    for (const auto &resource : unused) {
        VLLogDebug(QStringLiteral("Deleting resource %1").arg(resource->vlObjectId()));
        // This goes through the undoable path, so a removed resource can come back with an undo.
        unregisterResource(resource);
    }
}

void VLResourceManager::tryToReportBrokenResource(const std::shared_ptr<VLDResource> &resource)
{
    if (!resource)
        return;
    VLLogError(QStringLiteral("Invalid resource: %1").arg(resource->description()));
    auto tell = [](const QString &title, const QString &message) {
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Critical;
        alert.messageText = title;
        alert.informativeText = message;
        alert.buttonTitles = {QStringLiteral("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
    };
    VLAlert ask;
    ask.alertStyle = VLAlertStyle::Critical;
    ask.messageText = QStringLiteral("Invalid Resource - Send Defect Report?");
    ask.informativeText = QStringLiteral(
        "There is a resource that is being saved, which is invalid. We have been trying to track down this problem, "
        "but are not sure at this stage what triggers it. Could you please submit a defect report about this, telling "
        "us anything you can about any images or attachments that you have just added or removed, or any actions you "
        "have undone which involve resources?");
    ask.buttonTitles = {QStringLiteral("Send defect report"), QStringLiteral("Ignore")};
    if (VLAlertPresenter::sharedPresenter()->runModal(ask) != VLAlertPresenter::FirstButtonReturn)
        return;
    const QVariantMap keys = {{QStringLiteral("EventType"), QStringLiteral("Broken Resource Report")},
                              {QStringLiteral("Backtrace"), QStringLiteral("N/A\n%1").arg(resource->description())}};
    // The application writes it where the error reporter looks and shows it.
    if (const auto &submit = VLDocumentServices::shared().submitReport) {
        submit(keys);
        return;
    }
    // With no submit handler set, the report is written to a file here. The name is fixed, so a
    // new report replaces the previous one.
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (support.isEmpty()) {
        tell(QStringLiteral("Folder not found"),
             QStringLiteral("Sorry, but your application support folder seems to be missing."));
        return;
    }
    const QString folder = QDir(support).filePath(QStringLiteral("Vellumar Error Reporter"));
    if (!QDir().mkpath(folder)) {
        tell(QStringLiteral("Folder could not be created"),
             QStringLiteral("Vellumar was unable to create the folder %1 .").arg(folder));
        return;
    }
    QVariantMap report = keys;
    report.insert(QStringLiteral("Date"), QDateTime::currentDateTimeUtc());
    report.insert(QStringLiteral("ApplicationVersion"), QCoreApplication::applicationVersion());
    if (!writePrivateFile(QDir(folder).filePath(QStringLiteral("latest.VLReport")), VLPropertyList::data(report)))
        tell(QStringLiteral("Could not write file"),
             QStringLiteral("The defect report file could not be saved to %1.").arg(folder));
}

// --- Users of replaced data -----------------------------------------------------------

void VLResourceManager::setResourceDataReplacedHandler(ResourceDataReplacedHandler handler)
{
    m_dataReplacedHandler = std::move(handler);
}

void VLResourceManager::resourceDataReplaced(VLDResource &resource, const QSizeF &oldSize)
{
    // There is one handler at a time, and without one the call does nothing.
    if (m_dataReplacedHandler)
        m_dataReplacedHandler(resource, oldSize);
}

void VLResourceManager::setResourceBeingEditedInRoundtrip(const VLDResource *resource, bool editing)
{
    // The pointers serve only as keys and are not followed or owned, so whoever marks a resource
    // must also unmark it.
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

namespace {

// Once per process and problem: the folder is asked for on every file access.
void alertOnce(const QString &title, const QString &message)
{
    static QMutex mutex;
    static QSet<QString> shown;
    {
        // The lock covers only the lookup and is released before the alert opens, so another
        // thread does not wait for the user to answer.
        QMutexLocker locker(&mutex);
        if (shown.contains(title + message))
            return;
        shown.insert(title + message);
    }
    VLAlert alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttonTitles = {QStringLiteral("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

// The cache and the repository: found, made private when missing, checked.
QString validatedFolder(const QString &operation, const QString &defaultsKey, QStandardPaths::StandardLocation location,
                        const QString &suffix, const QString &what, bool withReason)
{
    // A path in the user defaults replaces the standard location, and the suffix is added either
    // way: a setting of "/data" with the suffix ".resources" gives "/data/.resources".
    QString base = VLUserDefaults::standardUserDefaults().stringForKey(defaultsKey);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(location);
    if (base.isEmpty()) {
        alertOnce(
            QStringLiteral("Folder not found"),
            QStringLiteral("Sorry, but your application support folder seems to be missing. The error information "
                           "will be printed to the Console log."));
        qWarning("%s",
                 qPrintable(QStringLiteral("%1: Application support folder is missing for %2").arg(operation, what)));
        return QString();
    }
    const QString folder = QDir(base).filePath(suffix);
    if (!QFileInfo(folder).isDir()) {
        qWarning("%s", qPrintable(QStringLiteral("%1: Directory doesn't exist - creating...").arg(operation)));
        QDir().mkpath(base);
        // mkpath makes the parents, but the last folder is made with mode 0700 so that it is
        // private from its first moment. The second test accepts a folder that another process
        // created in between.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && !QFileInfo(folder).isDir()) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            alertOnce(QStringLiteral("Folder could not be created"),
                      QStringLiteral("Vellumar was unable to create the folder %1 .").arg(folder));
            qWarning(
                "%s",
                qPrintable(QStringLiteral("%1: Vellumar was unable to create the folder %2").arg(operation, folder)));
            if (withReason)
                qWarning("%s", qPrintable(QStringLiteral("Error: %1").arg(reason)));
            return QString();
        }
    }
    // A folder that exists may still be closed to writing. Callers then get the same empty path as
    // for a missing one.
    if (!QFileInfo(folder).isWritable()) {
        alertOnce(QStringLiteral("Folder is not writable"),
                  QStringLiteral("Vellumar is unable to write files to %1 .").arg(folder));
        qWarning("%s",
                 qPrintable(QStringLiteral("%1: Vellumar is unable to write files to %2").arg(operation, folder)));
        return QString();
    }
    return folder;
}

} // namespace

const QString VLResourceManager::FileRepositoryPathKey = QStringLiteral("FileRepositoryPath");

QString VLResourceManager::validatedGlobalResourcesFolder()
{
    return validatedFolder(QStringLiteral("validatedGlobalResourcesFolder"), GlobalResourcesPathKey,
                           QStandardPaths::CacheLocation, QStringLiteral(".resources"),
                           QStringLiteral("global resources cache"), true);
}

QString VLResourceManager::validatedFileRepositoryFolder()
{
    return validatedFolder(QStringLiteral("validatedFileRepositoryFolder"), FileRepositoryPathKey,
                           QStandardPaths::AppDataLocation, QStringLiteral(".vlFiles"), QStringLiteral("file cache"),
                           false);
}

// Deletes the cache for all documents that share it. packageSourceFor then falls back to matching
// bytes in the resource folder, and validatedFolder makes the folder again when it is next asked
// for.
void VLResourceManager::removeGlobalResourcesFolder()
{
    const QString folder = validatedGlobalResourcesFolder();
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

// Gives the name after the highest number in use: with "3.vl5", "12 map.vl5" and "x.vl5" present
// it is "13.vl5". The file is not created, so two calls in a row give the same name until one is
// written.
QString VLResourceManager::nextAvailableFileRepositoryFileName()
{
    const QString folder = validatedFileRepositoryFolder();
    if (folder.isEmpty())
        return QString();
    int highest = 0;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.suffix() != QLatin1String("vl5"))
            continue;
        // The leading digits of the name count; none count as 0.
        const QString name = entry.completeBaseName();
        int digits = 0;
        // isDigit also accepts digits of other scripts, so the code is limited to ASCII.
        while (digits < name.size() && name.at(digits).isDigit() && name.at(digits).unicode() < 128)
            ++digits;
        bool ok = false;
        // The conversion fails for a name without leading digits and for a number too large for
        // int; such entries leave the highest number as it is.
        const int number = name.left(digits).toInt(&ok);
        if (ok)
            highest = std::max(highest, number);
    }
    return QDir(folder).filePath(QStringLiteral("%1.vl5").arg(highest + 1));
}

// Gives the hash as 40 lowercase hex digits, or an empty string when the file cannot be opened or
// read. An empty file does have a hash, so an empty result always means a failure.
QString VLResourceManager::sha1OfFileAtPath(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1)
        return QString();
    // The file is read in pieces of 1048576 bytes, so a large attachment does not have to fit in
    // memory.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // After a read error no hash is given, since one over part of the file would name the
        // wrong content.
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.constData(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

// The hash becomes a file name, so its form is checked before it is joined to the folder. Callers
// must treat an empty path as having no cache.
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
    // The fallback lies beside the main file. A valid hash cannot end in this suffix, so the two
    // names do not collide.
    return path.isEmpty() ? QString() : path + QStringLiteral("-fallback");
}
