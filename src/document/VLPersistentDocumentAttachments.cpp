#include "document/VLPersistentDocument.h"

#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "model/VLDataObject.h"
#include "platform/VLLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

VL_LOGGER(VLPersistentDocumentAttachments)

namespace {

const QString kResourceIdKey = QStringLiteral("resourceId");
const QString kLastSeenHashKey = QStringLiteral("lastSeenHash");
const QString kIgnoreKey = QStringLiteral("ignore");
const QString kExtractedPathKey = QStringLiteral("extractedPath");

// A stored name as a plain file name: its last component only.
QString safeFileName(const QString &name)
{
    QString last = name;
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.section(QLatin1Char('/'), -1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return QStringLiteral("Attached File");
    return last;
}

} // namespace

bool VLPersistentDocument::prepareForOpeningAttachmentWithSpecification(QVariantMap &specification)
{
    const QString resourceId = specification.value(kResourceIdKey).toString();
    const QString hash = specification.value(kLastSeenHashKey).toString();
    if (resourceId.isEmpty() || !VLDResource::isValidContentHash(hash)) {
        VLLogError(QStringLiteral("Attachment %1 has no usable content hash").arg(resourceId));
        return false;
    }
    for (QVariantMap &record : m_extractedAttachments) {
        if (record.value(kResourceIdKey).toString() != resourceId)
            continue;
        const QString path = record.value(kExtractedPathKey).toString();
        if (!QFileInfo(path).isFile())
            break; // gone: a fresh copy below
        record.insert(kIgnoreKey, false);
        record.insert(kLastSeenHashKey, hash);
        specification = record;
        return true;
    }
    const QString cached = VLResourceManager::cachePathForHash(hash);
    if (cached.isEmpty() || !QFileInfo(cached).isFile()) {
        VLLogError(QStringLiteral("The cached file of attachment %1 is missing").arg(resourceId));
        return false;
    }
    const QString root = scratchFoldersRoot();
    if (root.isEmpty())
        return false;
    const QString folder = QDir(root).filePath(VLDataObject::generateUUID());
    // The copy goes to a private folder of its own, under the name the
    // record asks for.
    const QString name = specification.value(kExtractedPathKey).toString();
    const QString destination = QDir(folder).filePath(safeFileName(name));
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !QFile::copy(cached, destination)
        || !QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner)) {
        VLLogError(QStringLiteral("Could not copy attachment %1 to %2").arg(cached, destination));
        QDir(folder).removeRecursively();
        return false;
    }
    specification.insert(kExtractedPathKey, destination);
    m_extractedAttachments.append(specification);
    return true;
}

void VLPersistentDocument::removeExtractedAttachments()
{
    for (const QVariantMap &record : std::as_const(m_extractedAttachments)) {
        const QString path = record.value(kExtractedPathKey).toString();
        if (!path.isEmpty())
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }
    m_extractedAttachments.clear();
}
