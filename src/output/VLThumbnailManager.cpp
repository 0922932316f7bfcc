/*
 * Keeps each map's PDF picture and thumbnail file in step with the document. Changes to nodes only
 * record the map's id; the drawing happens when synchronouslyUpdateImageForMap is called, which
 * then clears the id. Both methods that touch files get their place from thumbnailsFolder, and an
 * empty answer there means the disk is left alone. File names carry the map's index, so they are
 * renamed when the order of the maps changes.
 */
#include "output/VLThumbnailManager.h"

#include "canvas/VLSCanvasHost.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "output/VLOffscreenMapCanvas.h"
#include "platform/VLLogger.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>

VL_LOGGER(VLThumbnailManager)

VLThumbnailManager::VLThumbnailManager(VLDDocument *document) : m_document(document) {}

std::shared_ptr<VLThumbnailManager> VLThumbnailManager::initWithDocument(VLDDocument *document)
{
    return std::make_shared<VLThumbnailManager>(document);
}

// Empty when the document is gone or being closed, or has no scratch folder yet; callers must test
// for that before using the path.
QString VLThumbnailManager::thumbnailsFolder() const
{
    VLPersistentDocument *document = m_document ? m_document->persistentDocument() : nullptr;
    if (!document || document->userIsClosingDocument())
        return QString();
    const QString scratch = document->unzippedFolder();
    return scratch.isEmpty() ? QString() : QDir(scratch).filePath(QStringLiteral("thumbnails"));
}

void VLThumbnailManager::validateAndRenameMapFiles()
{
    const QString folder = thumbnailsFolder();
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    QHash<QString, qsizetype> indexOfMap;
    const auto &maps = m_document->maps();
    for (qsizetype i = 0; i < maps.size(); ++i)
        indexOfMap.insert(maps.at(i)->vlObjectId(), i);
    // The digits end at the first underscore, so an id may hold underscores itself: "3_a_b.png"
    // gives the id "a_b".
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)_(.+)\\.png$"));
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        const auto match = pattern.match(name);
        const QString mapId = match.hasMatch() ? match.captured(2) : QString();
        const auto found = indexOfMap.constFind(mapId);
        if (found == indexOfMap.constEnd()) {
            VLLogWarn(QStringLiteral("No map owns the thumbnail %1").arg(name));
            // A file without an owner is only logged and stays on disk.
            continue;
        }
        const QString wanted = QStringLiteral("%1_%2.png").arg(*found).arg(mapId);
        if (wanted != name) {
            // QDir::rename fails when the target exists, so the target goes first. Both names hold
            // the same id, so only a file of this same map can be removed: "2_A.png" becomes
            // "0_A.png" once map A is first.
            dir.remove(wanted);
            if (!dir.rename(name, wanted))
                VLLogError(QStringLiteral("Could not rename thumbnail %1 to %2").arg(name, wanted));
        }
    }
}

void VLThumbnailManager::invalidateTopicNode(VLDTopicNode *node)
{
    if (!m_document || !node)
        return;
    // The id is stored rather than the pointer, so an entry does no harm when its map is deleted.
    // A node outside any map is ignored.
    if (const auto map = node->derivedMap())
        m_invalidatedMaps.insert(map->vlObjectId());
}

void VLThumbnailManager::synchronouslyUpdateImageForMap(VLDMap *map)
{
    if (!m_document || !map || map->document() != m_document)
        return;
    const QString mapId = map->vlObjectId();
    if (!m_invalidatedMaps.contains(mapId) && !map->pdfRepresentation().isEmpty())
        return;
    const auto &maps = m_document->maps();
    // The position found here also becomes the index in the file name, the same index
    // validateAndRenameMapFiles expects.
    const auto found = std::find_if(maps.begin(), maps.end(), [map](const auto &each) { return each.get() == map; });
    if (found == maps.end())
        return;
    // One drawing gives the picture and the thumbnail.
    const VLOffscreenMapCanvas canvas(*found, VLDrawingModeMapImage, true);
    // The picture is stored before the folder is checked, so a document without a scratch folder
    // still gets its PDF.
    map->setPdfRepresentation(canvas.pdfData());
    m_invalidatedMaps.remove(mapId);

    const QString folder = thumbnailsFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    QSize pixels = canvas.size().toSize();
    // The longer side becomes 256 pixels, also for smaller drawings: 1024 by 512 gives 256 by 128.
    // A drawing of 1000 by 1 would get height 0, so each side is kept at 1 or more.
    pixels.scale(ThumbnailSize, ThumbnailSize, Qt::KeepAspectRatio);
    const QImage image = canvas.image(pixels.expandedTo(QSize(1, 1)));
    const QString path = QDir(folder).filePath(QStringLiteral("%1_%2.png").arg(found - maps.begin()).arg(mapId));
    if (image.isNull() || !image.save(path))
        VLLogError(QStringLiteral("Could not write the thumbnail of map %1 to %2").arg(mapId, path));
}
