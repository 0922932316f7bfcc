#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class VLDResource;
class VLError;
class VLPersistentDocument;
class VLXMLDocument;
class VLXMLElement;
class QUrl;

// The domain of the store's own errors (code 104: a downloaded file could
// not be saved).
extern const QString VLResourceManagerErrorDomainKey; // "VLResourceManagerErrorDomain"

// The resource store of one document: the image and attachment records
// (VLDResource) of manifest.xml, registered by identifier and de-duplicated
// by content hash, and the files behind them.  A file's data lives in the
// per-user resource cache under its content hash (a fallback PNG under the
// hash followed by "-fallback"); the document's resource folder (the
// "Resources" folder of its unpacked package) holds the files the package
// carries.
//
// Every path is built from checked names only: a content hash of exactly 40
// lower-case hexadecimal digits and relative urls without "..", backslash or
// NUL (VLDResource::isPackagePath).  A manifest record that breaks this is
// logged and ignored when the manifest is read.
//
// Main thread only (or the thread of an off-screen document).
class VLResourceManager : public QObject
{
    Q_OBJECT

public:
    enum ResourceKind {
        ImageResourceKind,
        AttachmentResourceKind,
    };

    // User-defaults key of a folder to use as the per-user resource cache.
    static const QString GlobalResourcesPathKey; // "GlobalResourcesPath"

    // The store of the document, made on first request and owned by the
    // document object; null for no document.
    static VLResourceManager *resourceManagerForDocument(VLPersistentDocument *document);

    ~VLResourceManager() override;

    VLPersistentDocument *document() const;

    // --- The manifest -------------------------------------------------------------------

    // manifest.xml: root `manifest` with the container `resources` that holds
    // the element of every registered resource.
    const std::shared_ptr<VLXMLDocument> &manifestXML() const { return m_manifestXML; }

    // Reads the `resource` records of a saved manifest in document order and
    // registers each with its file below `packageResourcesFolder` (may be
    // empty: no files), see registerResource above.  A record is an
    // attachment when a topic's attachment refers to it or its url lies under
    // "Attachments/".  Records without url or hash, with an unsafe hash or
    // url, or whose identifier is already known are logged and left out;
    // so is a duplicate image, whose references now name the kept one.
    // Registers nothing for undo.  An exception while reading ends it with
    // an error "VLFileLoading", code 2, and false.
    bool loadManifest(const std::shared_ptr<VLXMLDocument> &manifest, const QString &packageResourcesFolder,
                      VLError *error = nullptr);

    // What keepUnlistedResources found for the references of the content
    // that no registered resource answers.
    struct Recovery
    {
        // Referenced files found in the package, kept under their references.
        int found = 0;
        // Files of the package that no reference could be matched to, kept
        // in the document as they are.
        int kept = 0;
        // References to files the package does not hold.
        int missing = 0;
        // What the user is told, a sentence for each count above 0.
        QStringList sentences() const;
    };
    // After a damaged or missing manifest: every `resource-ref` of the
    // content XML that names no registered resource is looked for in the
    // package, so that the model does not drop it.  A record the manifest
    // still holds in part (its url without a usable hash) is registered
    // with the hash of its file; otherwise an unclaimed file below
    // `packageResourcesFolder` is taken when it is the only one of the
    // reference's kind (attachments under "Attachments/").  Unclaimed files
    // that cannot be matched are registered too and kept through clean-ups.
    Recovery keepUnlistedResources(const QString &packageResourcesFolder);

    // Copies the cached data of every resource whose url is a package path
    // to `resourcesFolder`/url (and its fallback to `resourcesFolder`/fallback
    // url); a resource without url is logged and skipped.  False when a file
    // could not be written.
    bool copyResourceFilesToFolder(const QString &resourcesFolder) const;

    // --- Finding ------------------------------------------------------------------------

    std::shared_ptr<VLDResource> findResourceById(const QString &resourceId) const;
    // The first attachment resource with that identifier.
    std::shared_ptr<VLDResource> findAttachmentById(const QString &resourceId) const;
    std::shared_ptr<VLDResource> findImageResourceByHash(const QString &contentHash) const;
    std::shared_ptr<VLDResource> findAttachmentResourceByHash(const QString &contentHash) const;
    const QList<std::shared_ptr<VLDResource>> &imageResources() const { return m_images; }
    const QList<std::shared_ptr<VLDResource>> &attachmentResources() const { return m_attachments; }

    // --- Registering --------------------------------------------------------------------

    // Enters the resource (undoably) and puts its element into the manifest.
    // Refused, with a warning, for a null resource, one with an unsafe hash
    // or url, one whose identifier is known, or an image whose hash is known
    // (attachments are not folded).
    bool registerResource(const std::shared_ptr<VLDResource> &resource, ResourceKind kind);
    // Takes it out again (undoably) and detaches its element.
    void unregisterResource(const std::shared_ptr<VLDResource> &resource);

    // The document's counterpart of a resource, perhaps of another document:
    // the one with the same identifier, else the same content hash, else
    // findOrCreateImageResourceFromInfo of its dictionary form.  Null for
    // null.  Usage counts are not changed.
    std::shared_ptr<VLDResource> registeredResourceFromResource(const std::shared_ptr<VLDResource> &resource);
    // An image resource from an image info dictionary (keys below): the
    // store's image with the same content hash, else a new one registered.
    // The hash comes from the first of "contentHash", "imageData" (written to
    // a working file), a local file named by "fullyQualifiedURL" (hashed in
    // place), a web address in "fullyQualifiedURL" (downloaded to a working
    // file), or "image" (encoded as PNG to a working file).  A local file is
    // copied into "Images" under its own name when that is plain ASCII and
    // safe, else under the hash; a working file keeps its generated name.  A
    // type other platforms may not draw gets a PNG fallback beside it.  Bytes
    // that are no readable image (empty, truncated, unknown) are refused.
    // Null, after error lines, on any failure; the store is then unchanged.
    std::shared_ptr<VLDResource> findOrCreateImageResourceFromInfo(const QVariantMap &info);
    // An attachment resource for a resource dictionary: the one registered
    // under its "id", else the attachment with its content hash, else a new
    // one made from the cached file of its hash; null (warned) when that file
    // does not exist.
    std::shared_ptr<VLDResource> createAttachmentResourceFromInfo(const QVariantMap &info);
    // A new attachment resource for a local file (copied) or a web address
    // (downloaded), stored in "Attachments" under the file's name when that is
    // plain ASCII and safe, else "VLFile" and its extension, numbered when
    // taken.  Attachments are never folded together.  Null with the error on
    // failure; a download that cannot be written gives
    // "VLResourceManagerErrorDomain" 104.
    std::shared_ptr<VLDResource> createAttachmentResourceForURL(const QUrl &url, VLError *error = nullptr);

    // Image info keys.
    static const QString ImageKey;             // "image" (QImage or QPixmap)
    static const QString ImageDataKey;         // "imageData"
    static const QString FullyQualifiedURLKey; // "fullyQualifiedURL"
    static const QString FallbackImageDataKey; // "fallbackImageData"

    // Whether files with this extension are images (their type inherits
    // image/*); PDF is not.
    static bool isImage(const QString &extension);
    // The image types every platform draws, which need no PNG fallback:
    // "png", "gif", "jpg", "jpeg", "bmp".
    static QStringList crossPlatformFileTypes();

    // A registered resource holding the data (the existing one of that kind
    // with the same hash, else a new one: data written to the cache, url
    // "Images/" or "Attachments/" followed by the hash and the extension of
    // the original name, its empty file made in the resource folder).
    std::shared_ptr<VLDResource> resourceWithData(const QByteArray &data, const QString &originalFilename,
                                                  ResourceKind kind);

    // Replaces a live-linked image's data: the old placeholders go, the
    // resource takes the new hash, url "Images/<hash>.tif" (type 1) or
    // ".pdf", and the fallback "Images/<hash>-fallback.png" (cached under
    // "<hash>-fallback") when a PNG can be drawn.  The old cache files stay:
    // other documents may use them.  False, the resource as it was, when
    // the cache cannot take the bytes (alert shown) or there is no cache
    // folder (after the folder's own alert).
    bool updateResource(const std::shared_ptr<VLDResource> &resource, const QByteArray &data, int type);

    // At save: unregisters (undoably) every resource nothing uses.  The
    // first resource in use whose manifest element has lost its `url` is
    // handed to tryToReportBrokenResource on the main thread, queued.
    void cleanupResources();
    // The same as unregisterResource.
    void deregisterResource(const std::shared_ptr<VLDResource> &resource) { unregisterResource(resource); }
    // Logs the broken resource and asks the user whether to write a defect
    // report ("latest.VLReport" in the error-reporter folder).
    static void tryToReportBrokenResource(const std::shared_ptr<VLDResource> &resource);

    // --- Registering stored files ----------------------------------------------------------

    // Enters a resource whose file lies at `fromOriginalLocation` (inside the
    // resource folder) and moves the file into the resource cache under its
    // content hash, leaving an empty file of the same name behind.  The
    // fallback image stays where it is: the document's own (see
    // fallbackFileFor).  The
    // content hash is taken from the file's bytes: a record whose hash does
    // not match its file is kept under the file's own hash (logged).  When
    // the cache already holds the hash, the file is left untouched.
    //
    // An image whose hash is already registered is not entered: every
    // `resource-ref` naming it in the content XML is pointed at the kept
    // resource instead, and the answer is false.  Attachments are not
    // de-duplicated.  A missing file is logged; the record stays registered
    // (a later save reports it).  False, after an alert, when the file cannot
    // be moved or its placeholder made.
    //
    // Throws "ErroneousPath" when a location is the resource folder itself,
    // "NoURL" / "NoHash" for a record without url or content hash.
    bool registerResource(const std::shared_ptr<VLDResource> &resource, const QString &fromOriginalLocation,
                          const QString &withFallbackPath, bool isAttachment);

    // The identifiers that the topics' attachments of a content XML refer to.
    static QSet<QString> attachmentIdentifiersInContent(const std::shared_ptr<VLXMLDocument> &documentXML);

    // The file the package takes for a resource's url (or, with `fallback`,
    // its fallback url): the cache file of its hash (or "-fallback") when
    // present; else the file at the url in the resource folder when it is
    // not an empty placeholder and (main file) its bytes have that hash.
    // Empty when neither holds the data.
    QString packageSourceFor(const QString &contentHash, const QString &url, bool fallback) const;

    // The file a resource's fallback image is read from: the one in the
    // resource folder at `fallbackUrl` when it holds data, else the cache's
    // fallback of the hash; empty when neither exists.
    QString fallbackFileFor(const QString &contentHash, const QString &fallbackUrl) const;

    // --- Users of replaced data -----------------------------------------------------------

    // What refreshes the document's users of a resource whose data was
    // replaced (map textures, edge images, fill textures, pictures in texts);
    // the model root installs it.
    using ResourceDataReplacedHandler = std::function<void(VLDResource &resource, const QSizeF &oldSize)>;
    void setResourceDataReplacedHandler(ResourceDataReplacedHandler handler);
    void resourceDataReplaced(VLDResource &resource, const QSizeF &oldSize);

    // The resources open for editing in their source applications.
    void setResourceBeingEditedInRoundtrip(const VLDResource *resource, bool editing);
    bool isResourceBeingEditedInRoundtrip(const VLDResource *resource) const;

    // --- Folders -------------------------------------------------------------------------

    // The document's "Resources" folder; empty until the document sets it.
    QString resourceFolder() const { return m_resourceFolder; }
    void setResourceFolder(const QString &folder) { m_resourceFolder = folder; }
    // The path inside the resource folder for a package path; empty when
    // there is no folder or the url is no package path.
    QString pathInResourceFolder(const QString &url) const;

    // The per-user resource cache, made (0700) when missing: ".resources"
    // inside the folder the user default GlobalResourcesPath names, else
    // inside the per-user cache folder.  Empty, after an alert (once per
    // process and problem), when it cannot be made or written.
    static QString validatedGlobalResourcesFolder();
    // Removes the resource cache with everything in it (at the end of the
    // run of the last running instance).
    static void removeGlobalResourcesFolder();
    // The per-user repository of numbered packages (".vlFiles" inside the
    // user default FileRepositoryPath, else inside the application data
    // folder), made when missing; empty, after an alert, when unusable.
    static QString validatedFileRepositoryFolder();
    // The repository path of the next free "%d.vl5": one above the highest
    // number among the folder's ".vl5" names (1 for none).  Not created.
    static QString nextAvailableFileRepositoryFileName();
    static const QString FileRepositoryPathKey; // "FileRepositoryPath"

    // SHA-1 of a file's bytes as 40 lower-case hexadecimal digits, read in
    // pieces; empty when it cannot be read.
    static QString sha1OfFileAtPath(const QString &path);

    // The cache file of a content hash (and of its fallback); empty for an
    // invalid hash or without a cache folder.
    static QString cachePathForHash(const QString &contentHash);
    static QString fallbackCachePathForHash(const QString &contentHash);

private:
    explicit VLResourceManager(VLPersistentDocument *document);

    static bool writePrivateFile(const QString &path, const QByteArray &data);
    // Asks the document for its scratch folder when the store has no
    // resource folder yet; false when there is none.
    bool ensureResourceFolder();
    // The critical "File could not be created" alert, logged too.
    static void alertFileCouldNotBeCreated(const QString &path);
    // A free url "<folder>/<name>" for a new file: the name itself, else the
    // part before its first dot followed by "-1", "-2", ... and the
    // extension.  Taken means a file exists there or a registered resource
    // uses the url.
    QString freeUrl(const QString &folder, const QString &name, const QString &extension) const;
    // Drops a resource that was made but could not be registered, and the
    // files made for it.
    void discardNewResource(const std::shared_ptr<VLDResource> &resource, const QStringList &madeFiles);
    std::shared_ptr<VLDResource> imageResourceFromKnownContent(const QVariantMap &info, const QString &hash);
    // Registers a resource just made (`hashedHere`: its hash was computed
    // from `source` by the store itself, so it is not read again); on
    // failure the resource and `madeFiles` are dropped and the answer is null.
    std::shared_ptr<VLDResource> registerNewResource(const std::shared_ptr<VLDResource> &resource,
                                                     const QString &source, const QString &fallback, bool isAttachment,
                                                     bool hashedHere, const QStringList &madeFiles);

    QList<std::shared_ptr<VLDResource>> &listOfKind(ResourceKind kind)
    {
        return kind == AttachmentResourceKind ? m_attachments : m_images;
    }
    std::shared_ptr<VLDResource> findInListByHash(const QList<std::shared_ptr<VLDResource>> &list,
                                                  const QString &contentHash) const;
    void insertRegistered(const std::shared_ptr<VLDResource> &resource, ResourceKind kind);
    void removeRegistered(const std::shared_ptr<VLDResource> &resource);
    void importPackageFile(const VLDResource &resource, const QString &packageResourcesFolder) const;
    void makeEmptyPackageFile(const QString &url) const;
    bool moveIntoCache(const QString &source, const QString &cachePath) const;
    QString repairedLocation(const QString &location, VLDResource &resource, bool fallback) const;
    void redirectReferences(const QString &fromId, const QString &toId) const;
    std::shared_ptr<VLDResource> newResourceFromCache(const QString &contentHash, const QString &url,
                                                      const QString &originalFilename, ResourceKind kind);

    std::shared_ptr<VLXMLDocument> m_manifestXML;
    QList<std::shared_ptr<VLDResource>> m_images;
    // The file a resource is being registered from whose bytes the store
    // hashed itself just before, so that registration does not read it again.
    QString m_hashedSource;
    // The registered images by content hash, so that adding one more does
    // not scan them all.
    QHash<QString, std::shared_ptr<VLDResource>> m_imageByHash;
    QList<std::shared_ptr<VLDResource>> m_attachments;
    QHash<QString, std::shared_ptr<VLDResource>> m_byId;
    // The registered attachments, so that a look-up by identifier tells the
    // kind without scanning the list.
    QSet<const VLDResource *> m_attachmentSet;
    QSet<const VLDResource *> m_roundtripEdited;
    ResourceDataReplacedHandler m_dataReplacedHandler;
    QString m_resourceFolder;
    // Records of the last manifest read that were left out for want of a
    // usable content hash, for keepUnlistedResources.
    QList<std::shared_ptr<VLXMLElement>> m_setAside;
    // Files found in a damaged package that nothing refers to: kept, not
    // cleaned up, since the references to them may be what was lost.
    QSet<const VLDResource *> m_keptUnplaced;
};
