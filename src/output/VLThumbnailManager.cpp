#include "output/VLThumbnailManager.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"

#include <QDir>
#include <QRegularExpression>

VL_LOGGER(VLThumbnailManager)

VLThumbnailManager::VLThumbnailManager(VLDDocument *document)
    : m_document(document)
{
}

std::shared_ptr<VLThumbnailManager> VLThumbnailManager::initWithDocument(VLDDocument *document)
{
    return std::make_shared<VLThumbnailManager>(document);
}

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
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)_(.+)\\.png$"));
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        const auto match = pattern.match(name);
        const QString mapId = match.hasMatch() ? match.captured(2) : QString();
        const auto found = indexOfMap.constFind(mapId);
        if (found == indexOfMap.constEnd()) {
            VLLogWarn(QStringLiteral("No map owns the thumbnail %1").arg(name));
            continue;
        }
        const QString wanted = QStringLiteral("%1_%2.png").arg(*found).arg(mapId);
        if (wanted != name) {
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
    if (const auto map = node->derivedMap())
        m_invalidatedMaps.insert(map->vlObjectId());
}
