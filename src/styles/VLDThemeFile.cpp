// Theme files: a zip archive of theme.xml, manifest.xml and Resources/.
//
// A theme file is outside input.  The archive goes through the zip
// container's checks (no absolute, "..", special or symbolic-link entries,
// bounded sizes) and is unpacked into a private scratch folder that is
// removed afterwards.  The manifest's file names are single names inside
// Resources; manifest entries are matched to the theme's references in code;
// only a UUID-shaped identifier ever names a file; a file is checked as a
// whole before anything of it enters the document.

#include "styles/VLDTheme.h"

#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

// Turns a theme's element tree into a .vltheme archive and back, following the resource-ref
// attributes in the tree to the images they point at. Saving writes theme.xml into a scratch
// folder, lists the images where they lie in the resource cache, adds a manifest when there are
// references, and compresses that list into the user's themes folder. Loading runs the other way:
// unpack, parse, check the referenced images, register them with the document's resource manager,
// rewrite the references to the identifiers it gives back, then swap the new root into the tree.
// That order matters, since the theme's own element stays untouched until the swap.
VL_LOGGER(VLDThemeFile)

namespace {

using ElementPtr = std::shared_ptr<VLXMLElement>;

const QString ThemeXMLName = QStringLiteral("theme.xml");
const QString ThemeManifestName = QStringLiteral("manifest.xml");
const QString ThemeResourcesFolderName = QStringLiteral("Resources");
const QString ResourceRefName = QStringLiteral("resource-ref");
const QString FallbackSuffix = QStringLiteral("-fallback.png");

// theme.xml and manifest.xml are small; anything larger is not a theme.
constexpr qint64 MaximumThemeXMLSize = 64 * 1024 * 1024;

// The message is logged whatever happens, but the slot is written only when the error is not null.
// A caller that passes VLError() therefore leaves the slot as it was, and its own caller sees a
// false result without a description.
void logFailure(const QString &message, const VLError &error, VLError *errorSlot)
{
    VLLogError(message);
    if (!error.isNull()) {
        if (errorSlot) {
            VLLogError(QStringLiteral("Error: %1").arg(error.localizedDescription()));
            *errorSlot = error;
        }
    }
}

// Every element at or below `root` that carries a resource reference, in
// document order.
void collectResourceReferences(const ElementPtr &root, std::vector<ElementPtr> &found)
{
    // A null root adds nothing. The pointers collected are the tree's own elements, not copies, so
    // setting an attribute through one of them changes the tree under root; the loader relies on
    // this to rewrite its references.
    if (!root)
        return;
    if (root->hasAttributeForName(ResourceRefName))
        found.push_back(root);
    for (const ElementPtr &child : root->childElements())
        collectResourceReferences(child, found);
}

// QSaveFile writes to a temporary file and puts it in place on commit(), so a failure at any of
// the three steps leaves no partial file under the path. Comparing the result of write() with the
// size catches both an error (-1) and a short write.
bool writeThemeFileAtomically(const QString &path, const QByteArray &data, VLError *error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    if (error)
        *error = VLError(VLFileIO::PosixErrorDomain, 50, file.errorString());
    return false;
}

// A manifest file name: one plain name inside Resources (percent escapes
// resolved); empty when it is anything else.
QString resourceFileName(const QString &attribute)
{
    if (attribute.isEmpty())
        return QString();
    // Decoding comes before the checks so that an escaped separator is seen for what it is:
    // "..%2Ftheme.xml" becomes "../theme.xml" and is refused for its slash. The decoded name is
    // also what the caller opens, so the text checked and the text used are the same.
    const QString name = QUrl::fromPercentEncoding(attribute.toUtf8());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    return name;
}

// The bytes of a regular file inside the folder, or null (also when it is
// larger than `maxSize`).
QByteArray readResourceFile(const QDir &folder, const QString &name, qint64 maxSize = -1)
{
    // isFile() follows a link to its target, hence the separate test for links. canonicalPath() is
    // the resolved folder the file sits in; comparing it with the resolved folder asked for keeps
    // out a name that leads elsewhere.
    const QFileInfo info(folder.filePath(name));
    if (!info.isFile() || info.isSymLink() || info.canonicalPath() != folder.canonicalPath())
        return QByteArray();
    // A negative limit means no limit, and a file of exactly maxSize bytes still passes. An
    // existing file with no bytes also gives an empty array, so callers that test isEmpty() treat
    // missing, refused and empty files alike.
    if (maxSize >= 0 && info.size() > maxSize)
        return QByteArray();
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A manifest entry for the log: its attributes as they stand.
QString describeResourceEntry(const ElementPtr &entry)
{
    // An entry with id "a" and url "b" reads {id = a; url = b}; a null entry reads {}. The
    // two-argument form of arg() fills both places in one pass, so a "%2" inside an attribute's
    // name is not replaced in its turn.
    QStringList parts;
    if (entry)
        for (const VLXMLAttribute &attribute : entry->attributes())
            parts.append(QStringLiteral("%1 = %2").arg(attribute.name, attribute.value));
    return QStringLiteral("{%1}").arg(parts.join(QStringLiteral("; ")));
}

// A non-null result has a root element, so the callers use rootElement() without testing it again.
// The path serves the log messages alone; the bytes have already been read.
std::shared_ptr<VLXMLDocument> parseThemeXML(const QByteArray &data, const QString &path)
{
    VLError error;
    // Strictly: a damaged file is refused rather than repaired into a
    // different theme.
    const auto document = VLXMLDocument::initWithData(data, VLXMLNodeOptionsNone, &error);
    if (!document || !document->rootElement()) {
        VLLogError(QStringLiteral("Unable to read XML from %1").arg(path));
        if (!error.isNull())
            VLLogError(QStringLiteral("Error: %1").arg(error.localizedDescription()));
        return nullptr;
    }
    return document;
}

} // namespace

// --- Folders -------------------------------------------------------------------------------------

QString VLDTheme::builtInThemesFolder()
{
    // With the program in /opt/app/bin this gives /opt/app/share/vellumar/Themes, as cleanPath()
    // folds the ".." away. Whether the folder exists is not checked.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vellumar/Themes"));
}

QString VLDTheme::userThemesFolder()
{
    // Empty when the system names no writable data location. saveAsCustomThemeWithError tests for
    // that before it builds a path, because a relative file name would otherwise land in the
    // working directory.
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return support.isEmpty() ? QString() : QDir(support).filePath(QStringLiteral("Themes"));
}

bool VLDTheme::isUUIDShaped(const QString &identifier)
{
    // Looks at the grouping of hexadecimal digits, 8-4-4-4-12, in either letter case; version and
    // variant digits are not examined, and a form in braces is refused. The pattern is static, so
    // it is built once.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return shape.match(identifier).hasMatch();
}

// --- Writing -------------------------------------------------------------------------------------

bool VLDTheme::saveAsCustomThemeWithError(VLError *error, VLPersistentDocument *document)
{
    // The identifier names the file: nothing but a UUID may do that.
    if (!isUUIDShaped(m_vlObjectId)) {
        VLLogError(QStringLiteral("The theme identifier %1 cannot name a theme file").arg(m_vlObjectId));
        if (error)
            *error = VLError(QStringLiteral("VLFileSaving"), 1,
                             QStringLiteral("The theme cannot be saved because its identifier is not valid."));
        return false;
    }
    const ElementPtr own = element();
    if (!own)
        return false;

    // QTemporaryDir replaces the XXXXXX and deletes the folder when scratch goes out of scope, on
    // each return path below. It has to stay alive until compressEntries has run, because
    // theme.xml and the manifest are read from it.
    QTemporaryDir scratch(QDir(QDir::tempPath()).filePath(generateUUID() + QStringLiteral("-XXXXXX")));
    if (!scratch.isValid()) {
        logFailure(QStringLiteral("Could not create folder %1").arg(scratch.path()), VLError(), error);
        return false;
    }
    const QDir folder(scratch.path());

    // Pairs of the name inside the archive and the file on disk that supplies it. Nothing is
    // copied into the scratch folder for an image: its pair points into the resource cache.
    QList<QPair<QString, QString>> entries;
    VLError writeError;
    const QByteArray themeData = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")
                                 + own->XMLString(VLXMLNodePrettyPrint).toUtf8();
    if (!writeThemeFileAtomically(folder.filePath(ThemeXMLName), themeData, &writeError)) {
        logFailure(QStringLiteral("Could not save file %1").arg(folder.filePath(ThemeXMLName)), writeError, error);
        return false;
    }
    entries.append({ThemeXMLName, folder.filePath(ThemeXMLName)});

    std::vector<ElementPtr> references;
    collectResourceReferences(own->copy(), references);
    // A theme without references gets no manifest, and populateFromFileAtPath looks for one only
    // when it finds references, so the two sides must keep the same condition.
    if (!references.empty()) {
        VLResourceManager *store = VLResourceManager::resourceManagerForDocument(document);
        const auto resources = VLXMLElement::initWithName(QStringLiteral("resources"));
        const auto manifestRoot = VLXMLElement::initWithName(QStringLiteral("manifest"));
        manifestRoot->addChild(resources);
        QSet<QString> written;
        for (const ElementPtr &reference : references) {
            const QString identifier = reference->attributeForName(ResourceRefName);
            // One reference that cannot be resolved, or a document without a resource manager,
            // gives up the whole save, since the loader would refuse an archive that lacks an
            // entry for it.
            const auto resource = store ? store->findResourceById(identifier) : nullptr;
            if (!resource) {
                VLLogError(QStringLiteral("The theme has a resource with id %1, but it isn't in the resource manager")
                               .arg(identifier));
                return false;
            }
            // Several references to one image share one manifest entry and one archived file. The
            // loader looks entries up by identifier, so one is enough for all of them.
            if (written.contains(identifier))
                continue;
            written.insert(identifier);
            const QString hash = resource->contentHash();
            const auto entry = VLXMLElement::initWithName(QStringLiteral("resource"));
            entry->setAttribute(QStringLiteral("id"), identifier);
            entry->setAttribute(QStringLiteral("sha1-hash"), hash);
            // The url is the file's name inside Resources, without the folder, as resourceFileName
            // accepts no slash. For the hash "ab12" the url is "ab12", the fallback-url
            // "ab12-fallback.png" and the archive name "Resources/ab12".
            entry->setAttribute(QStringLiteral("url"), hash);
            if (!resource->originalFilename().isEmpty())
                entry->setAttribute(QStringLiteral("original-filename"), resource->originalFilename());
            // The stored files come straight from the resource cache.
            const QString source = VLResourceManager::cachePathForHash(hash);
            const QString target = ThemeResourcesFolderName + QLatin1Char('/') + hash;
            if (source.isEmpty() || !QFileInfo(source).isFile()) {
                logFailure(QStringLiteral("Could not copy file from %1 to %2").arg(source, target), VLError(), error);
                return false;
            }
            entries.append({target, source});
            // The fallback is optional for a resource, but once the resource names one its file
            // must exist. Otherwise the manifest would promise a file that the archive does not
            // hold.
            if (!resource->fallbackUrl().isEmpty()) {
                entry->setAttribute(QStringLiteral("fallback-url"), hash + FallbackSuffix);
                // The document's own fallback (see VLResourceManager::fallbackFileFor).
                const VLResourceManager *manager =
                    VLResourceManager::resourceManagerForDocument(resource->persistentDocument());
                const QString fallbackSource = manager ? manager->fallbackFileFor(hash, resource->fallbackUrl())
                                                       : VLResourceManager::fallbackCachePathForHash(hash);
                const QString fallbackTarget = ThemeResourcesFolderName + QLatin1Char('/') + hash + FallbackSuffix;
                if (fallbackSource.isEmpty() || !QFileInfo(fallbackSource).isFile()) {
                    logFailure(QStringLiteral("Could not copy file from %1 to %2").arg(fallbackSource, fallbackTarget),
                               VLError(), error);
                    return false;
                }
                entries.append({fallbackTarget, fallbackSource});
            }
            resources->addChild(entry);
        }
        const auto manifest = VLXMLDocument::initWithRootElement(manifestRoot);
        manifest->setVersion(QStringLiteral("1.0"));
        manifest->setCharacterEncoding(QStringLiteral("utf-8"));
        const QString manifestPath = folder.filePath(ThemeManifestName);
        if (!writeThemeFileAtomically(manifestPath, manifest->XMLData(VLXMLNodePrettyPrint), &writeError)) {
            logFailure(QStringLiteral("Could not save manifest %1 to %2").arg(manifest->XMLString(), manifestPath),
                       writeError, error);
            return false;
        }
        // Listed after the loop, when the manifest is complete and has been written to the scratch
        // folder.
        entries.append({ThemeManifestName, manifestPath});
    }

    const QString themes = userThemesFolder();
    if (themes.isEmpty()) {
        VLLogError(QStringLiteral("No application support folder found for storing theme"));
        return false;
    }
    // The parent of the Themes folder is made in a step of its own, so that the log tells which of
    // the two could not be created. A folder that already exists is left alone.
    const QString application = QFileInfo(themes).path();
    if (!QFileInfo(application).isDir() && !QDir().mkpath(application)) {
        logFailure(QStringLiteral("Unable to create folder at %1 to store Vellumar information").arg(application),
                   VLError(VLFileIO::PosixErrorDomain, 50, QStringLiteral("The folder could not be made.")), error);
        return false;
    }
    if (!QFileInfo(themes).isDir() && !QDir().mkpath(themes)) {
        logFailure(QStringLiteral("Unable to create folder at %1 to store custom themes").arg(themes),
                   VLError(VLFileIO::PosixErrorDomain, 50, QStringLiteral("The folder could not be made.")), error);
        return false;
    }
    // The archive replaces an older file of the same name only once it is
    // complete, so a failed save keeps the theme saved before.
    const QString target = QDir(themes).filePath(QStringLiteral("%1.vltheme").arg(m_vlObjectId));
    VLError zipError;
    if (!VLFileIO::compressEntries(entries, target, false, &zipError)) {
        QStringList names;
        for (const auto &entry : std::as_const(entries))
            names.append(entry.first);
        logFailure(QStringLiteral("Unable to compress files %1 to %2").arg(names.join(QStringLiteral(", ")), target),
                   zipError, error);
        return false;
    }
    return true;
}

// --- Reading -------------------------------------------------------------------------------------

QString VLDTheme::readThemeIdFromThemeAtPath(const QString &path)
{
    // Only theme.xml is needed: it is read straight into memory after the
    // archive's checks.
    VLError error;
    const QByteArray data = VLFileIO::dataForEntry(path, ThemeXMLName, MaximumThemeXMLSize, &error);
    if (!error.isNull()) {
        VLLogError(QStringLiteral("Could not decompress the file %1 to %2").arg(path, ThemeXMLName));
        VLLogError(QStringLiteral("Error: %1").arg(error.localizedDescription()));
        return QString();
    }
    if (data.isEmpty()) {
        VLLogError(QStringLiteral("Undable to read theme file from %1").arg(path));
        return QString();
    }
    const auto document = parseThemeXML(data, path);
    if (!document)
        return QString();
    const ElementPtr root = document->rootElement();
    const QString identifier = root->attributeForName(u"id");
    // A null string means that there is no id. An empty one is handed on, and the shape is not
    // tested here, so a caller that wants to build a file name from the result has to ask
    // isUUIDShaped first.
    if (identifier.isNull()) {
        VLLogError(QStringLiteral("Theme tag %1 doesn't have an id").arg(root->name()));
        return QString();
    }
    return identifier;
}

bool VLDTheme::populateFromFileAtPath(const QString &path)
{
    QTemporaryDir scratch(QDir(QDir::tempPath()).filePath(generateUUID() + QStringLiteral("-XXXXXX")));
    if (!scratch.isValid()) {
        VLLogError(QStringLiteral("Could not create folder %1").arg(scratch.path()));
        return false;
    }
    const QString unpacked = QDir(scratch.path()).filePath(QStringLiteral("theme"));
    VLError unpackError;
    if (!VLFileIO::decompressFile(path, unpacked, &unpackError)) {
        VLLogError(QStringLiteral("Could not decompress the file %1 to %2").arg(path, unpacked));
        if (!unpackError.isNull())
            VLLogError(QStringLiteral("Error: %1").arg(unpackError.localizedDescription()));
        return false;
    }
    VLLogDebug(QStringLiteral("Decompressed the file to %1").arg(unpacked));
    const QDir folder(unpacked);
    const QString themePath = folder.filePath(ThemeXMLName);
    // theme.xml goes through the same reader as the images, so a link or an oversized file under
    // that name counts as unreadable.
    const QByteArray themeData = readResourceFile(folder, ThemeXMLName, MaximumThemeXMLSize);
    if (themeData.isEmpty()) {
        VLLogError(QStringLiteral("Undable to read theme file from %1").arg(themePath));
        return false;
    }
    const auto themeXML = parseThemeXML(themeData, themePath);
    if (!themeXML)
        return false;
    // The copy stands apart from the parsed document, so it can be edited and then placed in the
    // theme's own tree.
    const ElementPtr root = themeXML->rootElement()->copy();

    std::vector<ElementPtr> references;
    collectResourceReferences(root, references);
    if (!references.empty()) {
        const QString manifestPath = folder.filePath(ThemeManifestName);
        const QByteArray manifestData = readResourceFile(folder, ThemeManifestName, MaximumThemeXMLSize);
        if (manifestData.isEmpty()) {
            VLLogError(QStringLiteral("Undable to read theme file from %1").arg(manifestPath));
            return false;
        }
        const auto manifest = parseThemeXML(manifestData, manifestPath);
        if (!manifest)
            return false;
        // The manifest's entries by identifier, the first of each.
        QHash<QString, ElementPtr> entries;
        // A manifest without a resources element leaves the table empty, and the first reference
        // below then fails the load.
        if (const ElementPtr resources = manifest->rootElement()->firstElementForName(u"resources"))
            for (const ElementPtr &entry : resources->elementsForName(u"resource"))
                if (const QString identifier = entry->attributeForName(u"id"); !entries.contains(identifier))
                    entries.insert(identifier, entry);

        // Everything is checked before anything enters the document.
        QHash<QString, QVariantMap> images;
        // Keeps the identifiers in the order in which the theme first uses them. A QHash has no
        // dependable order, and the images are to be registered in the same sequence on each load.
        QStringList order;
        const QDir resourcesFolder(folder.filePath(ThemeResourcesFolderName));
        for (const ElementPtr &reference : references) {
            const QString identifier = reference->attributeForName(ResourceRefName);
            VLLogDebug(QStringLiteral("Trying to find resource %1").arg(identifier));
            if (images.contains(identifier))
                continue;
            const ElementPtr entry = entries.value(identifier);
            if (!entry) {
                VLLogError(QStringLiteral("Could not find a resource element with the ID %1").arg(identifier));
                return false;
            }
            QVariantMap info;
            // A url that is missing or not a plain name gives no data, which the drawable test
            // below turns into a refusal.
            const QString name = resourceFileName(entry->attributeForName(u"url"));
            const QByteArray data = name.isEmpty() ? QByteArray() : readResourceFile(resourcesFolder, name);
            // The store hashes what the file holds, never what it claims.
            if (!data.isEmpty())
                info.insert(VLResourceManager::ImageDataKey, data);
            const QString fallbackName = resourceFileName(entry->attributeForName(u"fallback-url"));
            const QByteArray fallback =
                fallbackName.isEmpty() ? QByteArray() : readResourceFile(resourcesFolder, fallbackName);
            if (!fallback.isEmpty())
                info.insert(VLResourceManager::FallbackImageDataKey, fallback);
            if (entry->hasAttributeForName(u"original-filename"))
                info.insert(VLDResource::OriginalFilenameKey, entry->attributeForName(u"original-filename"));
            // The main file must have bytes, and either it or the fallback must decode as an
            // image. A format that QImage cannot read thus passes with a good fallback beside it,
            // while a good fallback without the main file does not.
            const bool drawable =
                !data.isEmpty() && (!QImage::fromData(data).isNull() || !QImage::fromData(fallback).isNull());
            if (!drawable) {
                VLLogError(QStringLiteral("Could not find or create resource %1 from info %2")
                               .arg(identifier, describeResourceEntry(entry)));
                return false;
            }
            images.insert(identifier, info);
            order.append(identifier);
        }

        VLResourceManager *store = VLResourceManager::resourceManagerForDocument(persistentDocument());
        QHash<QString, QString> replacements;
        for (const QString &identifier : std::as_const(order)) {
            // Without a resource manager the first identifier fails here. The references still
            // carry their old identifiers at this point, and the theme still has its old element.
            const auto resource = store ? store->findOrCreateImageResourceFromInfo(images.value(identifier)) : nullptr;
            if (!resource) {
                VLLogError(QStringLiteral("Could not find or create resource %1 from info %2")
                               .arg(identifier, describeResourceEntry(entries.value(identifier))));
                return false;
            }
            replacements.insert(identifier, resource->vlObjectId());
        }
        // Each reference is rewritten once, so that a new identifier that
        // happens to equal another old one is not taken for it.
        for (const ElementPtr &reference : references)
            reference->setAttribute(ResourceRefName, replacements.value(reference->attributeForName(ResourceRefName)));
    }

    // The root takes this name whatever the file called it; the name found in the file is not
    // checked.
    root->setName(QStringLiteral("theme"));
    // Kept for the way back if the new element cannot be read; null when the theme has no element
    // yet.
    const ElementPtr previous = element();
    // Puts `to` at the place `from` holds under its parent, then makes it the theme's element. If
    // the old root is child 3, the new one becomes child 3, and swapping back finds index 3 again.
    // An element without a parent is exchanged in the theme alone.
    const auto place = [this](const ElementPtr &from, const ElementPtr &to) {
        if (from && from->hasParent())
            if (const auto parent = from->parent())
                parent->replaceChildAtIndex(from->index(), to);
        setElement(to);
    };
    place(previous, root);
    try {
        populateFromElement();
    } catch (const VLException &exception) {
        VLLogError(QStringLiteral("Unable to read XML from %1").arg(themePath));
        VLLogError(QStringLiteral("Error: %1").arg(exception.reason()));
        // The failed read may have set some of the theme's members already, so putting the old
        // element back is not enough: it is read again to make the members agree with it.
        if (previous) {
            place(root, previous);
            populateFromElement();
        }
        return false;
    }
    return true;
}
