/*
 * Hands attachments out as private scratch copies that other programs can edit, and takes the
 * edits back into the document. Preparing a copy adds a record to m_extractedAttachments, and the
 * other methods work from that list. An edit is found by comparing the copy's present SHA-1 with
 * the hash last seen for it. Accepted content goes into the resource cache under its new hash, and
 * the resource is then pointed at that hash.
 */
#include "document/VLPersistentDocument.h"

#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "model/VLDataObject.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

VL_LOGGER(VLPersistentDocumentAttachments)

namespace {

const QString kResourceIdKey = QStringLiteral("resourceId");
const QString kLastSeenHashKey = QStringLiteral("lastSeenHash");
const QString kIgnoreKey = QStringLiteral("ignore");
// Going in, this holds the file name wanted for the copy; after a successful preparation it holds
// the path of the copy itself.
const QString kExtractedPathKey = QStringLiteral("extractedPath");

} // namespace

// Reuses the copy already recorded for this resource if its file still exists, otherwise makes a
// new one from the cache. On success the specification is updated to match the stored record, so
// the caller finds the path to open in it.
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
        // Opening the attachment again cancels a remembered answer, so later edits are offered
        // once more. The file on disk is not rewritten, and edits already in it stay.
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
    const QString destination = QDir(folder).filePath(VLDResource::safeFileName(name));
    // Each step runs only if the one before succeeded, so the folder is closed to other users
    // before the content arrives. QFile::copy carries over the source's permissions, so they are
    // set afterwards to let the owner edit the copy.
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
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
        // Every copy has a folder to itself, so the whole parent folder can go. The check for an
        // empty path matters: QDir treats an empty path as the current directory.
        if (!path.isEmpty())
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }
    m_extractedAttachments.clear();
}

bool VLPersistentDocument::fileExistsAndHasChanged(const QVariantMap &record)
{
    const QString path = record.value(kExtractedPathKey).toString();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // A record whose hash is not one would always look changed: it is
    // never offered, so nothing unknown is taken back.
    const QString lastSeen = record.value(kLastSeenHashKey).toString();
    if (!VLDResource::isValidContentHash(lastSeen)) {
        VLLogWarn(QStringLiteral("Edited copy %1 has no usable content hash; it is left alone").arg(path));
        return false;
    }
    const QString hash = VLResourceManager::sha1OfFileAtPath(path);
    // A copy that cannot be hashed counts as unchanged, so a failed read never replaces the
    // attachment's content.
    return VLDResource::isValidContentHash(hash) && hash != lastSeen;
}

// Lists the edits the user still has to decide on. Records with a remembered answer are left out
// and handled in updateAttachedFilesFromSettings.
QList<QVariantMap> VLPersistentDocument::currentEditedAttachments() const
{
    QList<QVariantMap> edited;
    for (const QVariantMap &record : m_extractedAttachments) {
        if (!record.value(kIgnoreKey).toBool() && fileExistsAndHasChanged(record))
            edited.append(record);
    }
    return edited;
}

bool VLPersistentDocument::copyIntoWrapperIfChanged(const QString &resourceId)
{
    // The search runs to the end, so the last match wins. If an earlier copy vanished and a fresh
    // one was appended under the same id, the newer record is used.
    QVariantMap *record = nullptr;
    for (QVariantMap &candidate : m_extractedAttachments) {
        if (candidate.value(kResourceIdKey).toString() == resourceId)
            record = &candidate;
    }
    if (!record || !fileExistsAndHasChanged(*record))
        return false;
    const QString copy = record->value(kExtractedPathKey).toString();
    const auto resource = resourceManager() ? resourceManager()->findAttachmentById(resourceId) : nullptr;
    const QString hash = VLResourceManager::sha1OfFileAtPath(copy);
    const QString cachePath = VLResourceManager::cachePathForHash(hash);
    bool written = resource && !cachePath.isEmpty();
    // Cache files are named by content, so one already present under this hash is not written
    // again.
    if (written && !QFileInfo(cachePath).isFile()) {
        // Written beside the cache file and moved into place once whole.
        const QString partial = cachePath + QStringLiteral(".partial");
        // QFile::copy refuses to overwrite, so a leftover partial file would make the copy fail.
        QFile::remove(partial);
        written = QFile::copy(copy, partial) && QFile::setPermissions(partial, QFile::ReadOwner | QFile::WriteOwner)
                  && VLResourceManager::sha1OfFileAtPath(partial) == hash && QFile::rename(partial, cachePath);
        if (!written)
            QFile::remove(partial);
    }
    // Also checks a cache file that was already there. On failure the last seen hash stays as it
    // was, so the edit still counts as changed.
    if (!written || VLResourceManager::sha1OfFileAtPath(cachePath) != hash) {
        VLLogError(QStringLiteral("Could not take back the edited attachment %1 from %2").arg(resourceId, copy));
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Critical;
        alert.messageText = QStringLiteral("Could Not Update Attachment");
        alert.informativeText = QStringLiteral("The edited file %1 could not be copied back into the document; the "
                                               "attachment keeps its previous content.")
                                    .arg(copy);
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return false;
    }
    resource->setContentHash(hash);
    record->insert(kLastSeenHashKey, hash);
    return true;
}

void VLPersistentDocument::updateAttachedFilesFromSettings(const QList<QVariantMap> &settings)
{
    for (const QVariantMap &setting : settings) {
        const QString resourceId = setting.value(kResourceIdKey).toString();
        const bool copyBack = setting.value(QStringLiteral("copyFile")).toBool();
        for (QVariantMap &record : m_extractedAttachments) {
            if (record.value(kResourceIdKey).toString() != resourceId)
                continue;
            if (setting.value(QStringLiteral("remember")).toBool()) {
                record.insert(kIgnoreKey, true);
                record.insert(QStringLiteral("copyFile"), copyBack);
            }
            // Declining makes the present content the new baseline. With H1 last seen and H2 in
            // the file, H2 is stored, and the copy counts as changed again only when its content
            // differs from H2. When accepting, H1 must stay, or copyIntoWrapperIfChanged would see
            // no change.
            if (!copyBack) {
                const QString hash = VLResourceManager::sha1OfFileAtPath(record.value(kExtractedPathKey).toString());
                if (!hash.isEmpty())
                    record.insert(kLastSeenHashKey, hash);
            }
        }
        if (copyBack)
            copyIntoWrapperIfChanged(resourceId);
    }
    // Remembered answers to take copies back apply without asking.
    QStringList silent;
    for (const QVariantMap &record : std::as_const(m_extractedAttachments)) {
        if (record.value(kIgnoreKey).toBool() && record.value(QStringLiteral("copyFile")).toBool()
            && fileExistsAndHasChanged(record))
            silent.append(record.value(kResourceIdKey).toString());
    }
    for (const QString &resourceId : std::as_const(silent))
        copyIntoWrapperIfChanged(resourceId);
}
