#pragma once

#include "model/VLDataObject.h"

#include <QImage>
#include <QSizeF>
#include <QVariantMap>

class VLDMap;
class VLResourceManager;

// A file the document stores: an image (edge image, picture in rich text,
// adornment, fill texture) or an attached file.  Known by identifier and by
// the SHA-1 of its content (40 lower-case hexadecimal digits), which names
// the file's data in the per-user resource cache.  Saved as a `resource`
// element of manifest.xml; the resource store (VLResourceManager) registers
// and de-duplicates the records.
//
// Names that end up in file paths are checked before any path is built from
// them: the content hash must be exactly 40 lower-case hexadecimal digits,
// and a url or fallback url must be relative, without "..", backslash or NUL.
// A url with a URL scheme names no file of the package and is never a path.
//
// Setters of the saved fields register no undo; they are announced under
// their keys.  The usage count is not saved: the model objects that use the
// resource count themselves in and out.
class VLDResource : public VLDataObject
{
    Q_OBJECT
    Q_PROPERTY(QString vlObjectId READ vlObjectId)
    Q_PROPERTY(QString contentHash READ contentHash WRITE setContentHash)
    Q_PROPERTY(QString url READ url WRITE setUrl)
    Q_PROPERTY(QString fallbackUrl READ fallbackUrl WRITE setFallbackUrl)
    Q_PROPERTY(QString originalFilename READ originalFilename WRITE setOriginalFilename)
    Q_PROPERTY(qint64 usageCount READ usageCount)

public:
    // Dictionary keys besides the base's.
    static const QString ContentHashKey;      // "contentHash"
    static const QString FallbackUrlKey;      // "fallbackUrl"
    static const QString OriginalFilenameKey; // "originalFilename"
    static const QString UrlKey;              // "url"
    static const QString IdKey;               // "id"
    static const QString RoundtripDataKey;    // "roundtripData"

    explicit VLDResource(Passkey key);

    // A new record: element `resource` with a new `id`.
    static std::shared_ptr<VLDResource> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDResource> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    void populateFromElement() override;

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }

    QString contentHash() const { return m_contentHash; }
    void setContentHash(const QString &contentHash);
    // Relative to the document's resource folder; saved percent-escaped.
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QString fallbackUrl() const { return m_fallbackUrl; }
    void setFallbackUrl(const QString &fallbackUrl);
    QString originalFilename() const { return m_originalFilename; }
    void setOriginalFilename(const QString &originalFilename);

    // Live-link data: kept as given, saved as Base64 of an XML property list
    // in the child `roundtrip`, never interpreted.  The key is made on first
    // request when none is set.
    QString roundtripItemKey();
    void setRoundtripItemKey(const QString &key);
    QVariantMap roundtripData() const { return m_roundtripData; }
    bool hasRoundtripData() const { return m_hasRoundtripData; }
    // A null (invalid) QVariant clears the data.
    void setRoundtripData(const QVariant &data);

    qint64 usageCount() const { return m_usageCount; }
    void incrementUsageCount() { ++m_usageCount; }
    void decrementUsageCount() { --m_usageCount; }

    // The image, loaded from the resource cache on first request (falling
    // back on the stored PNG copy for kinds this platform cannot draw, and
    // making that copy for vector images that have none); null when nothing
    // can be read.
    QImage image();
    // Replaces the cached image with a change notice; nothing when equal.
    void setImage(const QImage &image);
    // The image's size, zero without an image.
    QSizeF actualSize();

    // Replaces the image's data (a live-linked image edited elsewhere): the
    // store gives the record a new hash, url and fallback, and the document's
    // users of the resource are refreshed.  `type`: 1 TIFF, else PDF.
    // False, the record as it was, when the store could not take the data.
    bool updateToNewImageFromData(const QByteArray &data, int type);

    bool isEqualToResource(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToResource(other); }
    // YES while the document's live-link editing holds this resource.
    bool isBeingEditedInRoundtrip() const;

    // "%@: %@ %@ (%@) Usage: %ld"
    QString description() const override;

    QVariantMap dictionaryRepresentation() override;
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;

    // --- Rich-text helpers -------------------------------------------------------

    // The `resource-ref` of every `media-element` of every direct `text-run`
    // child, in order, duplicates kept.
    static QStringList extractResourceIDsFromRichTextElement(const ElementPtr &richText);
    // Removes `width` and `height` of the media elements of that resource
    // whose size equals `size` (compared in single precision).
    static void clearSizeForResourceID(const QString &resourceId, const ElementPtr &richText, const QSizeF &size);

    // The resources a map uses: "images" (each once, in visiting order: the
    // background texture; then per topic node its topic's adornments, the
    // view record's fill texture, the four edge images and the pictures of
    // title and notes) and "attachments" (every topic's, duplicates kept).
    // A picture whose resource is unknown is logged and skipped.
    struct MapResources
    {
        QList<std::shared_ptr<VLDResource>> images;
        QList<std::shared_ptr<VLDResource>> attachments;
    };
    static MapResources resourcesUsedInMap(const VLDMap *map);

    // --- Names that become paths ---------------------------------------------------

    // Exactly 40 lower-case hexadecimal digits.
    static bool isValidContentHash(const QString &hash);
    // A stored original file name as the name of a file made from it: its
    // last component ("/" and "\\" both part components), "Attached File"
    // when that is empty, "." or "..".
    static QString safeFileName(const QString &name);
    // Starts with a URL scheme ("http:", "file:").
    static bool hasURLScheme(const QString &url);
    // Empty, or relative without "..", backslash or NUL.  A url with a scheme
    // passes (it is never used as a path).
    static bool isSafeUrl(const QString &url);
    // A url that can be a path inside the resource folder: not empty, no
    // scheme, and safe.
    static bool isPackagePath(const QString &url);
    // Whether the record's hash, url and fallback url are all acceptable.
    bool hasSafeNames() const;

    // The document's own counterpart of a resource (see
    // VLResourceManager::registeredResourceFromResource); null for null, the
    // resource itself when the document has no store.
    static std::shared_ptr<VLDResource> registeredCounterpart(VLPersistentDocument *document,
                                                              const std::shared_ptr<VLDResource> &resource);

    // SHA-1 of the data as 40 lower-case hexadecimal digits.
    static QString sha1Hash(const QByteArray &data);

private:
    void setUpWithDocument(VLPersistentDocument *document) override;
    // Sets the text attribute and announces the key; no undo.
    void setUnrecordedAttribute(const QString &key, QString &field, const QString &value, const QString &attribute,
                                const QString &savedText);
    VLResourceManager *resourceManager() const;
    QImage loadImage();
    bool makeFallback(const QByteArray &data, const QImage &image);

    QString m_vlObjectId;
    QString m_contentHash;
    QString m_url;
    QString m_fallbackUrl;
    QString m_originalFilename;
    QString m_roundtripItemKey;
    QVariantMap m_roundtripData;
    bool m_hasRoundtripData = false;
    qint64 m_usageCount = 0;
    QImage m_image;
};
