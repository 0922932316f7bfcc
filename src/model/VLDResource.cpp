/*
 * A resource ties an XML element to an image file found by its content hash: the element keeps the
 * hash, urls, original file name and roundtrip data, while the bytes are read from a cache path
 * derived from the hash. The setters change field and attribute together between change
 * announcements. Pixels are decoded on the first image() call and kept until loading or replaced
 * data drops them. For vector formats that read also writes a PNG fallback, which later serves
 * when the main file cannot be decoded. The last part collects resource references from rich text
 * and whole maps.
 */
#include "model/VLDResource.h"

#include "document/VLResourceManager.h"
#include "foundation/VLData.h"
#include "foundation/VLNumber.h"
#include "model/VLDAdornment.h"
#include "model/VLDAttachment.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicAdornments.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDFillStyle.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

VL_LOGGER(VLDResource)

namespace {

const QString RoundtripName = QStringLiteral("roundtrip");
const QString RoundtripItemKeyName = QStringLiteral("roundtrip-item-key");

// The url without the extension of its last component.
QString withoutExtension(const QString &url)
{
    // Both positions are -1 when the character is missing, so a plain name without a dot comes
    // back unchanged. The comparison keeps dots in folder names out of it: "images/a.svg" gives
    // "images/a", but "v1.2/a" has its last dot before the last slash and stays whole.
    const int slash = int(url.lastIndexOf(QLatin1Char('/')));
    const int dot = int(url.lastIndexOf(QLatin1Char('.')));
    return dot > slash ? url.left(dot) : url;
}

bool isBitmapFormat(const QByteArray &format)
{
    // The list holds the formats that do not count as bitmaps. Anything else does, including an
    // empty format from a reader that recognised nothing, so no fallback is made for unknown data.
    static const QList<QByteArray> vector = {"svg", "svgz", "pdf", "eps", "epsf", "epsi", "ps", "pict", "pct"};
    return !vector.contains(format.toLower());
}

// Result of one file read. `data` can be filled while `image` is null: the file was readable but
// no decoder accepted it.
struct ReadImage
{
    QImage image;
    QByteArray format;
    QByteArray data;
};

// An empty path or a file that cannot be opened gives a result with a null image, so callers need
// test only `image`. The whole file is loaded first and decoded from memory, which leaves its
// bytes available beside the pixels.
ReadImage readImageFile(const QString &path)
{
    ReadImage result;
    if (path.isEmpty())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    result.data = file.readAll();
    QBuffer buffer(&result.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    result.format = reader.format();
    result.image = reader.read();
    return result;
}

} // namespace

// Keys of the dictionary form. They differ from the names of the saved attributes: the hash is
// "contentHash" here but "sha1-hash" in the element.
const QString VLDResource::ContentHashKey = QStringLiteral("contentHash");
const QString VLDResource::FallbackUrlKey = QStringLiteral("fallbackUrl");
const QString VLDResource::OriginalFilenameKey = QStringLiteral("originalFilename");
const QString VLDResource::UrlKey = QStringLiteral("url");
const QString VLDResource::IdKey = QStringLiteral("id");
const QString VLDResource::RoundtripDataKey = QStringLiteral("roundtripData");

VLDResource::VLDResource(Passkey key) : VLDataObject(key) {}

std::shared_ptr<VLDResource> VLDResource::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDResource>(document);
}

std::shared_ptr<VLDResource> VLDResource::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDResource>(element, document);
}

// The base class goes first because the element is renamed and given its identifier straight
// after. Field and `id` attribute start out equal.
void VLDResource::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(QStringLiteral("resource"));
    m_vlObjectId = generateUUID();
    writeAttribute(QStringLiteral("id"), m_vlObjectId);
}

// --- Names that become paths --------------------------------------------------------

bool VLDResource::isValidContentHash(const QString &hash)
{
    if (hash.size() != 40)
        return false;
    for (QChar c : hash)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// Reduces a name to its last path component, with backslashes treated as separators on every
// platform: "C:\docs\a.pdf" gives "a.pdf". Names with nothing usable left, such as "docs/" or
// "..", become "Attached File", so the result is not empty and names no folder step.
QString VLDResource::safeFileName(const QString &name)
{
    QString last = name;
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.section(QLatin1Char('/'), -1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return QStringLiteral("Attached File");
    return last;
}

bool VLDResource::hasURLScheme(const QString &url)
{
    // A scheme must come before any slash, since the slash is not among the permitted characters:
    // "http:" matches, "images/a:b" does not. The expression is static so that it is built only
    // once.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(url).hasMatch();
}

// Tells whether a url is acceptable as a saved reference. Relative paths and urls with a scheme
// pass, absolute and home-relative paths do not.
bool VLDResource::isSafeUrl(const QString &url)
{
    // An absent url is legitimate: a resource without a fallback has an empty one. Callers that
    // need an actual path use isPackagePath(), which refuses empty text.
    if (url.isEmpty())
        return true;
    // Tested before the scheme, so these characters are refused in urls with a scheme too. The
    // test for two dots is plain text search and also refuses a name like "a..b.png".
    if (url.contains(QStringLiteral("..")) || url.contains(QLatin1Char('\\')) || url.contains(QChar(0)))
        return false;
    if (hasURLScheme(url))
        return true;
    return !url.startsWith(QLatin1Char('/')) && !url.startsWith(QLatin1Char('~'));
}

// Narrower than isSafeUrl(): the url must also be non-empty and without a scheme, which leaves
// paths relative to the package. makeFallback() needs this before it asks for a location in the
// resource folder.
bool VLDResource::isPackagePath(const QString &url)
{
    return !url.isEmpty() && !hasURLScheme(url) && isSafeUrl(url);
}

// The hash must be present and well formed, whereas either url may be empty.
bool VLDResource::hasSafeNames() const
{
    return isValidContentHash(m_contentHash) && isSafeUrl(m_url) && isSafeUrl(m_fallbackUrl);
}

QString VLDResource::sha1Hash(const QByteArray &data)
{
    return VLData::sha1SignatureString(data);
}

// Without a resource manager for the document the resource passed in is its own counterpart, so a
// null result there means that null was passed.
std::shared_ptr<VLDResource> VLDResource::registeredCounterpart(VLPersistentDocument *document,
                                                                const std::shared_ptr<VLDResource> &resource)
{
    if (!resource)
        return nullptr;
    VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(document);
    return manager ? manager->registeredResourceFromResource(resource) : resource;
}

// --- Loading and setters --------------------------------------------------------------

void VLDResource::populateFromElement()
{
    // A null identifier means the attribute is missing. The identifier the object already holds is
    // then written out, so that field and element agree afterwards.
    const QString id = attributeValue(QStringLiteral("id"));
    if (!id.isNull())
        m_vlObjectId = id;
    else
        writeAttribute(QStringLiteral("id"), m_vlObjectId);

    // The setters write back to the same element while it is read. Urls are unescaped on the way
    // in and escaped again by their setters, so the fields hold plain text and the attributes the
    // escaped form.
    setContentHash(attributeValue(QStringLiteral("sha1-hash")));
    setFallbackUrl(VLHyperlink::unescapedURLString(attributeValue(QStringLiteral("fallback-url"))));
    setUrl(VLHyperlink::unescapedURLString(attributeValue(QStringLiteral("url"))));
    setOriginalFilename(attributeValue(QStringLiteral("original-filename")));
    // The hash may have changed, so pixels from before the load are dropped and image() decodes
    // afresh.
    m_image = QImage();

    const ElementPtr roundtrip = childElement(RoundtripName);
    if (!roundtrip)
        return;
    m_roundtripItemKey = roundtrip->attributeForName(RoundtripItemKeyName);
    const QString text = roundtrip->stringValue();
    QString error;
    // Base64 is the form setRoundtripData() writes; text that does not yield a property list that
    // way is tried as a plain one. Only the second attempt reports its error, because failing the
    // first is expected for plain text.
    std::optional<QVariantMap> data = VLPropertyList::fromData(QByteArray::fromBase64(text.toLatin1()), nullptr);
    if (!data)
        data = VLPropertyList::fromData(text.toUtf8(), &error);
    // Empty text is not an error: roundtripItemKey() creates a roundtrip element that carries a
    // key and no data.
    if (!data && !text.isEmpty())
        VLLogError(QStringLiteral("Could not deserialize roundtrip information %1").arg(error));
    // The element keeps its text when it cannot be read; only the field is set.
    willChangeValueForKey(QStringLiteral("roundtripData"));
    m_hasRoundtripData = data.has_value();
    m_roundtripData = data.value_or(QVariantMap());
    didChangeValueForKey(QStringLiteral("roundtripData"));
}

// Shared path of the four attribute setters. `value` goes to the field and `savedText` to the
// element; they differ only for urls, which are saved escaped. Both writes lie between the two
// announcements, so an observer told of the change finds field and attribute already updated.
void VLDResource::setUnrecordedAttribute(const QString &key, QString &field, const QString &value,
                                         const QString &attribute, const QString &savedText)
{
    willChangeValueForKey(key);
    field = value;
    writeAttribute(attribute, savedText);
    didChangeValueForKey(key);
}

void VLDResource::setContentHash(const QString &contentHash)
{
    setUnrecordedAttribute(QStringLiteral("contentHash"), m_contentHash, contentHash, QStringLiteral("sha1-hash"),
                           contentHash);
}

// Expects an unescaped url, since escaping happens here. A "%20" hints that the caller passed an
// escaped one, so the call stack is logged to find it; the value is stored all the same.
void VLDResource::setUrl(const QString &url)
{
    if (url.contains(QStringLiteral("%20"))) {
        VLLogWarn(QStringLiteral("What? %1").arg(url));
        logStackTraceToLogAtLevel(int(VLLogLevel::Warn));
    }
    setUnrecordedAttribute(QStringLiteral("url"), m_url, url, QStringLiteral("url"),
                           VLHyperlink::escapedURLString(url));
}

void VLDResource::setFallbackUrl(const QString &fallbackUrl)
{
    setUnrecordedAttribute(QStringLiteral("fallbackUrl"), m_fallbackUrl, fallbackUrl, QStringLiteral("fallback-url"),
                           VLHyperlink::escapedURLString(fallbackUrl));
}

void VLDResource::setOriginalFilename(const QString &originalFilename)
{
    setUnrecordedAttribute(QStringLiteral("originalFilename"), m_originalFilename, originalFilename,
                           QStringLiteral("original-filename"), originalFilename);
}

// Reading can modify the document: the first call without a key makes a random one and stores it
// in the element. Later calls return that same key until it is cleared.
QString VLDResource::roundtripItemKey()
{
    if (m_roundtripItemKey.isEmpty())
        setRoundtripItemKey(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return m_roundtripItemKey;
}

void VLDResource::setRoundtripItemKey(const QString &key)
{
    willChangeValueForKey(QStringLiteral("roundtripItemKey"));
    m_roundtripItemKey = key;
    // A null key removes the attribute, but looks the element up without creating it, so clearing
    // leaves no empty roundtrip element behind.
    if (!key.isNull()) {
        writeAttribute(childElement(RoundtripName, true), RoundtripItemKeyName, key);
    } else if (const ElementPtr roundtrip = childElement(RoundtripName)) {
        roundtrip->removeAttributeForName(RoundtripItemKeyName);
    }
    didChangeValueForKey(QStringLiteral("roundtripItemKey"));
}

// An invalid or null value clears the data but keeps the roundtrip element, because the item key
// lives on it as an attribute. An empty map is different: it counts as data, and
// m_hasRoundtripData stays true for the dictionary form.
void VLDResource::setRoundtripData(const QVariant &data)
{
    willChangeValueForKey(QStringLiteral("roundtripData"));
    if (!data.isValid() || data.isNull()) {
        m_hasRoundtripData = false;
        m_roundtripData.clear();
        if (const ElementPtr roundtrip = childElement(RoundtripName))
            roundtrip->setStringValue(QString());
    } else {
        m_hasRoundtripData = true;
        m_roundtripData = data.toMap();
        const QByteArray plist = VLPropertyList::data(m_roundtripData);
        if (plist.isEmpty())
            VLLogError(QStringLiteral("Could not serialize roundtrip information %1").arg(description()));
        else
            childElement(RoundtripName, true)->setStringValue(QString::fromLatin1(plist.toBase64()));
    }
    didChangeValueForKey(QStringLiteral("roundtripData"));
}

// --- The image ----------------------------------------------------------------------------

VLResourceManager *VLDResource::resourceManager() const
{
    return VLResourceManager::resourceManagerForDocument(persistentDocument());
}

// Equal cache keys mean the same shared pixel data, so setting the same image again announces
// nothing. Contents are not compared: an identical picture decoded separately counts as a change.
void VLDResource::setImage(const QImage &image)
{
    if (image.cacheKey() == m_image.cacheKey() && image.isNull() == m_image.isNull())
        return;
    willChangeValueForKey(QStringLiteral("image"));
    m_image = image;
    didChangeValueForKey(QStringLiteral("image"));
}

// Size in points rather than pixels: 200 by 100 pixels at a device pixel ratio of 2 give 100 by
// 50. This may load the image; a failed load gives 0 by 0.
QSizeF VLDResource::actualSize()
{
    const QImage loaded = image();
    if (loaded.isNull())
        return QSizeF(0, 0);
    return QSizeF(loaded.size()) / loaded.devicePixelRatio();
}

QImage VLDResource::image()
{
    // Every image here is a plain pixel image; nothing turns into a snapshot
    // that would have to be read again.
    if (m_image.isNull())
        m_image = loadImage();
    return m_image;
}

// Tries the cached file for the hash, then the fallback. The result is null when neither can be
// decoded; it is returned rather than stored, which is left to image().
QImage VLDResource::loadImage()
{
    if (!isValidContentHash(m_contentHash)) {
        VLLogError(QStringLiteral("Completely failed to load the image: %1").arg(m_contentHash));
        return QImage();
    }
    const ReadImage read = readImageFile(VLResourceManager::cachePathForHash(m_contentHash));
    if (!read.image.isNull()) {
        if (read.image.width() == 0 || read.image.height() == 0)
            VLLogDebug(QStringLiteral("Woah, something has gone wrong - the image is of zero size!"));
        // Done only while the source can still be decoded and no fallback is recorded.
        // makeFallback() records the url on success, so later loads skip this. Its result is
        // ignored because the image itself is already in hand.
        if (m_fallbackUrl.isEmpty() && !isBitmapFormat(read.format))
            makeFallback(read.data, read.image);
        return read.image;
    }
    if (m_fallbackUrl.isEmpty()) {
        VLLogError(QStringLiteral("Completely failed to load the image: %1").arg(m_contentHash));
        return QImage();
    }
    // The manager can use the recorded fallback url as well as the hash. Without one, only the
    // cache path derived from the hash is left.
    VLResourceManager *manager = resourceManager();
    const QString fallbackPath = manager ? manager->fallbackFileFor(m_contentHash, m_fallbackUrl)
                                         : VLResourceManager::fallbackCachePathForHash(m_contentHash);
    VLLogDebug(QStringLiteral("Trying to load the fallback image from %1").arg(fallbackPath));
    const ReadImage fallback = readImageFile(fallbackPath);
    if (!fallback.image.isNull() && (fallback.image.width() == 0 || fallback.image.height() == 0))
        VLLogDebug(QStringLiteral("Woah, something has gone wrong - the fallback image is of zero size!"));
    return fallback.image;
}

// Renders the image as PNG, makes sure a file exists in the resource folder, writes the pixels to
// the fallback cache and finally records the url. Each failure shows a modal alert and returns
// false with the fallback url unchanged.
bool VLDResource::makeFallback(const QByteArray &data, const QImage &image)
{
    Q_UNUSED(data);
    QByteArray png;
    {
        // The inner block ends the buffer's life before `png` is read. Failed encoding shows up
        // below as an empty array.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage bitmap = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        bitmap.save(&buffer, "PNG");
    }
    VLResourceManager *manager = resourceManager();
    const QString emptyFilePath = manager && isPackagePath(m_url)
                                      ? manager->pathInResourceFolder(withoutExtension(m_url) + QStringLiteral(".png"))
                                      : QString();
    const QString cachePath = VLResourceManager::fallbackCachePathForHash(m_contentHash);

    const auto fail = [](const QString &path) {
        VLAlert alert;
        alert.messageText = QStringLiteral("File could not be created");
        alert.informativeText = QStringLiteral("Vellumar was unable to create the file %1 .").arg(path);
        alert.buttonTitles = {QStringLiteral("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        VLLogError(QStringLiteral("Fallback image creation: Vellumar was unable to create the file %1").arg(path));
        return false;
    };
    // Empty when there is no manager or when the url is not a package path, for example one with a
    // scheme. No location can be named then, so the alert shows the url itself.
    if (emptyFilePath.isEmpty())
        return fail(m_url);
    QDir().mkpath(QFileInfo(emptyFilePath).absolutePath());
    QFile empty(emptyFilePath);
    // Opening for writing would truncate, so a file that already exists is left untouched; only a
    // missing one is created, with no content.
    if (!empty.exists() && !empty.open(QIODevice::WriteOnly))
        return fail(emptyFilePath);
    empty.close();
    if (png.isEmpty() || cachePath.isEmpty())
        return fail(cachePath.isEmpty() ? m_contentHash + QStringLiteral("-fallback") : cachePath);
    QSaveFile cache(cachePath);
    const bool opened = cache.open(QIODevice::WriteOnly);
    if (opened)
        cache.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // like its 0700 folder
    // QSaveFile writes to a temporary file and puts it in place on commit(). After a short write
    // or a failed commit an earlier cache file therefore survives, and no half-written PNG appears
    // under the final name.
    if (!opened || cache.write(png) != png.size() || !cache.commit())
        return fail(cachePath);
    // Comes last because a non-empty fallback url keeps loadImage() from making the fallback
    // again. For "images/a.svg" it becomes "images/a-fallback.png".
    setFallbackUrl(withoutExtension(m_url) + QStringLiteral("-fallback.png"));
    return true;
}

bool VLDResource::updateToNewImageFromData(const QByteArray &data, int type)
{
    // Taken before the update, and from the pixels already held: calling image() would load a file
    // just to measure it. 0 by 0 tells the manager that no image was loaded.
    const QSizeF oldSize = m_image.isNull() ? QSizeF(0, 0) : QSizeF(m_image.size()) / m_image.devicePixelRatio();
    VLResourceManager *manager = resourceManager();
    if (!manager)
        return false;
    if (!manager->updateResource(std::static_pointer_cast<VLDResource>(shared_from_this()), data, type))
        return false;
    // Dropped before the manager is told, so that anyone asking for the image during that call
    // gets the new data decoded instead of the old pixels.
    m_image = QImage();
    manager->resourceDataReplaced(*this, oldSize);
    return true;
}

// --- Identity -------------------------------------------------------------------------

bool VLDResource::isEqualToResource(const VLDataObject *other) const
{
    const auto *resource = qobject_cast<const VLDResource *>(other);
    return resource && resource->m_vlObjectId == m_vlObjectId;
}

bool VLDResource::isBeingEditedInRoundtrip() const
{
    const VLResourceManager *manager = resourceManager();
    return manager && manager->isResourceBeingEditedInRoundtrip(this);
}

QString VLDResource::description() const
{
    return QStringLiteral("%1: %2 %3 (%4) Usage: %5")
        .arg(VLDataObject::description(), m_contentHash, m_url, m_fallbackUrl)
        .arg(m_usageCount);
}

// --- Dictionary form ------------------------------------------------------------------

QVariantMap VLDResource::dictionaryRepresentation()
{
    QVariantMap dictionary = VLDataObject::dictionaryRepresentation();
    // Null values are left out and empty ones kept, so a reader can tell an unset value from an
    // empty one.
    const auto put = [&dictionary](const QString &key, const QString &value) {
        if (!value.isNull())
            dictionary.insert(key, value);
    };
    put(ContentHashKey, m_contentHash);
    put(FallbackUrlKey, m_fallbackUrl);
    put(OriginalFilenameKey, m_originalFilename);
    put(UrlKey, m_url);
    put(IdKey, m_vlObjectId);
    if (m_hasRoundtripData)
        dictionary.insert(RoundtripDataKey, m_roundtripData);
    return dictionary;
}

bool VLDResource::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                         VLPersistentDocument *document, ElementPtr withElement)
{
    const bool populated = VLDataObject::populateFromDictionary(dictionary, inSameDocument, document, withElement);
    // Steps in when the base class left the url or the hash unset. The setters also update the
    // element, and keys missing from the dictionary arrive as null. The identifier is not touched
    // here.
    if (m_url.isNull() || m_contentHash.isNull()) {
        VLLogWarn(QStringLiteral("Resouce would have been malformed: %1").arg(description()));
        setContentHash(dictionary.value(ContentHashKey).toString());
        setFallbackUrl(dictionary.value(FallbackUrlKey).toString());
        setOriginalFilename(dictionary.value(OriginalFilenameKey).toString());
        setUrl(dictionary.value(UrlKey).toString());
        setRoundtripData(dictionary.value(RoundtripDataKey));
        VLLogWarn(QStringLiteral("Corrected resource: %1").arg(description()));
    }
    return populated;
}

// --- Rich-text helpers ------------------------------------------------------------------

namespace {

template <class F>
void forEachMediaElement(const VLDataObject::ElementPtr &richText, F &&visit)
{
    if (!richText)
        return;
    for (const auto &run : richText->elementsForName(u"text-run")) {
        // Most runs hold text alone: found out without listing anything.
        bool more = false;
        const auto first = run->firstElementForName(u"media-element", &more);
        if (!first)
            continue;
        if (!more) {
            visit(first);
            continue;
        }
        for (const auto &media : run->elementsForName(u"media-element"))
            visit(media);
    }
}

} // namespace

// Identifiers come in document order and repeat when an image is used more than once. Media
// elements without a reference are skipped, and null rich text gives an empty list.
QStringList VLDResource::extractResourceIDsFromRichTextElement(const ElementPtr &richText)
{
    QStringList ids;
    forEachMediaElement(richText, [&ids](const ElementPtr &media) {
        const QString id = media->attributeForName(u"resource-ref");
        if (!id.isNull())
            ids.append(id);
    });
    return ids;
}

// Removes the explicit size from references to the resource only where both sides equal `size`.
// Elements with another size, or with just one of the two attributes, keep what they have.
void VLDResource::clearSizeForResourceID(const QString &resourceId, const ElementPtr &richText, const QSizeF &size)
{
    forEachMediaElement(richText, [&](const ElementPtr &media) {
        if (media->attributeForName(u"resource-ref") != resourceId || !media->hasAttributeForName(u"width")
            || !media->hasAttributeForName(u"height"))
            return;
        const float width = VLNumber::floatValue(media->attributeForName(u"width"));
        const float height = VLNumber::floatValue(media->attributeForName(u"height"));
        // Compared as float because the attributes are parsed to float: 33.3 read as float and
        // widened to double would not equal the double 33.3.
        if (width == float(size.width()) && height == float(size.height())) {
            media->removeAttributeForName(u"width");
            media->removeAttributeForName(u"height");
        }
    });
}

// --- Resources of a map ------------------------------------------------------------------

namespace {

// Obtains the owning pointer from the object itself, so it shares the existing reference count.
// Null and objects of other classes give null.
std::shared_ptr<VLDResource> sharedResource(VLObject *object)
{
    auto *resource = qobject_cast<VLDResource *>(object);
    return resource ? std::static_pointer_cast<VLDResource>(resource->shared_from_this()) : nullptr;
}

// The fill texture of a view record, read by key path so that records
// without fill styles simply have none.
std::shared_ptr<VLDResource> fillTexture(VLObject *view)
{
    if (!view || view->metaObject()->indexOfProperty("fillStyle") < 0)
        return nullptr;
    VLObject *fill = VLObject::objectFromVariant(view->valueForKey(QStringLiteral("fillStyle")));
    if (!fill || fill->metaObject()->indexOfProperty("textureImage") < 0)
        return nullptr;
    return sharedResource(VLObject::objectFromVariant(fill->valueForKey(QStringLiteral("textureImage"))));
}

} // namespace

// Gathers from the map background and then, node by node, adornments, fill texture, side images,
// images in title and notes text, and attachments. Images are listed once, in the order first met;
// attachments are not filtered, so a resource attached to two topics appears twice.
VLDResource::MapResources VLDResource::resourcesUsedInMap(const VLDMap *map)
{
    MapResources result;
    if (!map)
        return result;
    const auto addImage = [&result](const std::shared_ptr<VLDResource> &resource) {
        if (resource && !result.images.contains(resource))
            result.images.append(resource);
    };
    VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(map->persistentDocument());
    if (const auto &background = map->backgroundStyle())
        addImage(background->textureImage());
    for (VLDTopicNode *node : map->allTopicNodes()) {
        const std::shared_ptr<VLDTopic> topic = node ? node->topic() : nullptr;
        // The cast gives null for a missing topic and for topics without adornments. Such topics
        // still contribute the images in their text.
        const auto *parts = dynamic_cast<const VLDTopicAdornments *>(topic.get());
        if (parts)
            for (const auto &adornment : parts->adornments())
                addImage(adornment->resource());
        // Placed before the topic check, so a node without a topic still contributes its fill
        // texture.
        addImage(fillTexture(node ? node->view().get() : nullptr));
        if (!topic)
            continue;
        if (parts) {
            addImage(parts->imageLeft());
            addImage(parts->imageRight());
            addImage(parts->imageTop());
            addImage(parts->imageBottom());
        }
        QStringList identifiers = extractResourceIDsFromRichTextElement(topic->richTextElement());
        identifiers += extractResourceIDsFromRichTextElement(topic->notesRichTextElement());
        for (const QString &identifier : identifiers) {
            // An identifier that resolves to nothing is logged and then ignored by addImage(), so
            // one dangling reference does not stop the collection. Without a manager this applies
            // to every identifier.
            const std::shared_ptr<VLDResource> resource = manager ? manager->findResourceById(identifier) : nullptr;
            if (!resource)
                VLLogError(QStringLiteral("Could not find resource by id %1").arg(identifier));
            addImage(resource);
        }
        if (parts)
            for (const auto &attachment : parts->attachments())
                if (attachment->resource())
                    result.attachments.append(attachment->resource());
    }
    return result;
}
