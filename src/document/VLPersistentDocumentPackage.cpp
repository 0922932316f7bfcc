// Reading and writing the document's package through its scratch folder.

#include "document/VLPersistentDocument.h"

#include "document/VLAutosavedContents.h"
#include "document/VLDocumentServices.h"
#include "document/VLFileIO.h"
#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDMetadata.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDataObject.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPropertyList.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDTheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

VL_LOGGER(VLPersistentDocument)

const QString VLPersistentDocument::WillSaveNotification = QStringLiteral("VLDocumentWillSaveNotification");

namespace {

const QString ContentName = QStringLiteral("content.xml");
const QString ManifestName = QStringLiteral("manifest.xml");
const QString StyleSheetName = QStringLiteral("style-sheet.xml");
const QString MetaName = QStringLiteral("meta.xml");
const QString MacMetaDataName = QStringLiteral("mac-metadata.plist");
const QString ResourcesFolderName = QStringLiteral("Resources");
const QString ThumbnailsFolderName = QStringLiteral("thumbnails");

// A folder only this user can enter: a real folder (not a link), owned by
// the user, made 0700 when missing.
bool isPrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 0077) != 0)
        return ::chmod(native.constData(), 0700) == 0;
    return true;
}

// Atomic (written beside and renamed), and readable by the user alone.  The
// scratch folder is a staging area, so nothing is flushed to disk here: the
// package made from it is.
bool writePrivateFile(const QString &path, const QByteArray &data, QString *message)
{
    const QString temporary = path + QStringLiteral(".saving");
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *message = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.flush()) {
        *message = file.errorString();
        file.close();
        QFile::remove(temporary);
        return false;
    }
    file.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        *message = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// Parsed with the parser's tidying first, then plainly; the plain attempt's
// error when neither gives a document.
std::shared_ptr<VLXMLDocument> parseEntryData(const QByteArray &data, VLError *error)
{
    // A missing entry (null data) yields no document and no parser error.
    if (data.isNull())
        return nullptr;
    VLError ignored;
    if (auto tidied = VLXMLDocument::initWithData(data, VLXMLDocumentTidyXML, &ignored);
        tidied && tidied->rootElement())
        return tidied;
    return VLXMLDocument::initWithData(data, VLXMLNodeOptionsNone, error);
}

std::shared_ptr<VLXMLDocument> parseEntry(const QString &path, VLError *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return parseEntryData(file.readAll(), error);
}

// The saved form of a document, declared as version "1.0" in "utf-8"
// whatever the document itself says.  Taking it is the copy a save works
// from: the model may change as soon as every entry's bytes are taken.
QByteArray dataForWriting(const std::shared_ptr<VLXMLDocument> &document, const QString &rootName)
{
    if (!document || !document->rootElement()) {
        auto empty = VLXMLDocument::initWithRootElement(VLXMLElement::initWithName(rootName));
        empty->setVersion(QStringLiteral("1.0"));
        empty->setCharacterEncoding(QStringLiteral("utf-8"));
        return empty->XMLData();
    }
    const QString version = document->version();
    const QString encoding = document->characterEncoding();
    document->setVersion(QStringLiteral("1.0"));
    document->setCharacterEncoding(QStringLiteral("utf-8"));
    QByteArray data = document->XMLData();
    document->setVersion(version);
    document->setCharacterEncoding(encoding);
    return data;
}

// The thumbnails the scratch folder holds, in name order.
void appendThumbnailEntries(const QString &folder, QList<QPair<QString, QString>> &entries)
{
    const QDir dir(folder);
    QStringList thumbnails = QDir(dir.filePath(ThumbnailsFolderName)).entryList(QDir::Files);
    thumbnails.sort();
    for (const QString &name : thumbnails)
        entries.append({ThumbnailsFolderName + QLatin1Char('/') + name,
                        dir.filePath(ThumbnailsFolderName + QLatin1Char('/') + name)});
}

} // namespace

QString VLPersistentDocument::scratchFoldersRoot()
{
    const QString temporary = QDir::tempPath();
    const QString shared = QDir(temporary).filePath(QStringLiteral("Vellumar"));
    if (isPrivateFolder(shared))
        return shared;
    // Someone else holds that name: a folder of our own beside it.
    const QString own = QDir(temporary).filePath(QStringLiteral("Vellumar-%1").arg(::getuid()));
    if (isPrivateFolder(own))
        return own;
    VLLogError(QStringLiteral("No private scratch folder can be made in %1").arg(temporary));
    return QString();
}

QString VLPersistentDocument::unzippedFolder()
{
    if (!m_unzippedFolder.isEmpty())
        return m_unzippedFolder;
    const QString root = scratchFoldersRoot();
    if (root.isEmpty())
        return QString();
    const QString folder = QDir(root).filePath(VLDataObject::generateUUID());
    if (!VLFileIO::createPrivateFolder(folder)) {
        VLLogError(QStringLiteral("Error creating temporary file path %1").arg(folder));
        return QString();
    }
    VLLogDebug(QStringLiteral("Created document folder at %1").arg(folder));
    m_unzippedFolder = folder;
    resourceManager()->setResourceFolder(QDir(folder).filePath(ResourcesFolderName));
    return m_unzippedFolder;
}

std::shared_ptr<VLXMLDocument> VLPersistentDocument::manifestXML()
{
    return resourceManager()->manifestXML();
}

bool VLPersistentDocument::readFromURL(const QString &path, const QString &typeName, VLError *error)
{
    m_isLoadingDocument = true;
    auto fail = [&](const VLError &failure) {
        m_isLoadingDocument = false;
        if (error && !failure.isNull())
            *error = failure;
        return false;
    };
    const bool themeFile = typeName == ThemeFileTypeName;
    if (themeFile) {
        m_hasUndoManager = false;
        m_undoManager->disableUndoRegistration();
    } else if (!m_undoInitialized) {
        m_undoManager->setLevelsOfUndo(100);
        m_undoManager->setCoalescesTasks(true);
        m_hasUndoManager = true;
    }
    m_undoInitialized = true;
    // What an earlier save of this file left when it was cut short.
    VLFileIO::removeStaleSaveTemporaries(path);
    const QString folder = unzippedFolder();
    if (folder.isEmpty())
        return fail(VLError(QStringLiteral("VLFileLoading"), 1,
                            QStringLiteral("No scratch folder could be made to open %1").arg(path)));
    VLError unpackError;
    // The package's own parts come straight from the unzip and are not
    // written to the folder (a save writes them anew): content.xml is parsed
    // as it inflates, the small parts are kept in memory.  Resources and
    // thumbnails are unpacked into the folder.
    QHash<QString, QByteArray> parts;
    VLFileIO::Unpacking unpacking;
    std::shared_ptr<VLXMLDocument> streamedContent;
    bool contentStreamed = false;
    if (!themeFile) {
        for (const QString &name : {StyleSheetName, ManifestName, MetaName, MacMetaDataName})
            parts.insert(name, QByteArray());
        unpacking.inMemory = &parts;
        unpacking.streamedEntry = ContentName;
        unpacking.consumer = [&](const VLFileIO::EntryReader &read) {
            contentStreamed = true;
            VLError ignored;
            streamedContent = VLXMLDocument::initWithReader(read, VLXMLDocumentTidyXML, &ignored);
        };
    }
    const bool unpacked = themeFile
                              ? VLFileIO::decompressFile(path, folder, VLFileIO::limits(), &unpackError)
                              : VLFileIO::decompressFile(path, folder, VLFileIO::limits(), unpacking, &unpackError);
    if (!unpacked || !unpackError.isNull())
        return fail(unpackError.isNull()
                        ? VLError(VLFileIO::PosixErrorDomain, 2,
                                  QStringLiteral("Error decompressing file - see console log for details."))
                        : unpackError);
    if (themeFile) {
        VLError themeError;
        if (!readThemeFile(folder, &themeError))
            return fail(themeError);
        m_fileURL = path;
        m_fileType = typeName;
        return true;
    }
    const QDir dir(folder);

    VLError parseError;
    std::shared_ptr<VLXMLDocument> content =
        streamedContent && streamedContent->rootElement() ? streamedContent : nullptr;
    if (contentStreamed && !content) {
        // What the tidying parse could not read is read again plainly for
        // the parser's error (the archive was accepted whole by now).
        const QByteArray data =
            VLFileIO::dataForEntry(path, ContentName, VLFileIO::limits().maxTotalSize, &unpackError);
        if (!unpackError.isNull())
            return fail(unpackError);
        content = VLXMLDocument::initWithData(data, VLXMLNodeOptionsNone, &parseError);
    }
    if (!content || !content->rootElement()) {
        if (!parseError.isNull()) {
            VLLogError(QStringLiteral("Couldn't read the document XML"));
            return fail(parseError);
        }
        return fail(VLError(QStringLiteral("VLFileLoading"), 1,
                            QStringLiteral("The file at path %1 does not appear to be valid XML")
                                .arg(QUrl::fromLocalFile(dir.filePath(ContentName)).toString())));
    }

    // What the tidying parse had to repair is told to the user, never
    // opened silently.
    QStringList repairs;
    if (const VLError &repaired = content->repairedError(); !repaired.isNull())
        repairs.append(QStringLiteral("%1 is damaged (%2). What could be read of the map is shown; whatever followed "
                                      "the damage may be missing.")
                           .arg(ContentName, repaired.localizedDescription()));
    auto styleSheet = parseEntryData(parts.value(StyleSheetName), nullptr);
    if (!parts.value(StyleSheetName).isNull()) {
        if (!styleSheet || !styleSheet->rootElement())
            repairs.append(QStringLiteral("%1 could not be read: the document's themes, colour sets and font sets "
                                          "are lost, and the built-in ones are used.")
                               .arg(StyleSheetName));
        else if (const VLError &repaired = styleSheet->repairedError(); !repaired.isNull())
            repairs.append(QStringLiteral("%1 is damaged (%2). Themes, colour sets or font sets after the damage may "
                                          "be missing.")
                               .arg(StyleSheetName, repaired.localizedDescription()));
    }
    if (!styleSheet || !styleSheet->rootElement()) {
        styleSheet = VLXMLDocument::initWithRootElement(VLXMLElement::initWithName(QStringLiteral("style-sheet")));
        styleSheet->setVersion(QStringLiteral("1.0"));
        styleSheet->setCharacterEncoding(QStringLiteral("utf-8"));
    }
    {
        const auto root = styleSheet->rootElement();
        int position = 0;
        for (const QString &name :
             {QStringLiteral("themes"), QStringLiteral("font-sets"), QStringLiteral("color-sets")}) {
            if (!root->firstElementForName(name))
                root->insertChild(VLXMLElement::initWithName(name), position);
            ++position;
        }
    }

    std::shared_ptr<VLXMLDocument> manifest;
    if (!parts.value(ManifestName).isNull()) {
        manifest = parseEntryData(parts.value(ManifestName), &parseError);
        if (!manifest || !manifest->rootElement())
            return fail(parseError);
    }
    // meta.xml only records where and when the document was made and saved:
    // one that cannot be read is replaced by a new record rather than
    // keeping the user from the content.
    std::shared_ptr<VLXMLDocument> meta;
    if (!parts.value(MetaName).isNull()) {
        VLError metaError;
        meta = parseEntryData(parts.value(MetaName), &metaError);
        if (!meta || !meta->rootElement()) {
            VLLogWarn(QStringLiteral("Ignoring unreadable %1: %2").arg(MetaName, metaError.localizedDescription()));
            meta = nullptr;
        }
    }
    QVariantMap macMetaData;
    if (const QByteArray plist = parts.value(MacMetaDataName); !plist.isNull()) {
        QString reason;
        if (const auto read = VLPropertyList::fromData(plist, &reason))
            macMetaData = *read;
        else
            VLLogWarn(QStringLiteral("Ignoring %1: %2").arg(MacMetaDataName, reason));
    }

    // The store reads the manifest before the model asks it for resources;
    // it finds the attachments' references in the content.
    m_documentXML = content;
    VLResourceManager *store = resourceManager();
    store->setResourceFolder(dir.filePath(ResourcesFolderName));
    VLError manifestError;
    if (manifest && !store->loadManifest(manifest, store->resourceFolder(), &manifestError))
        return fail(manifestError);
    // A damaged (or missing) manifest may no longer list files the map
    // refers to: they are looked for in the package before the model drops
    // its references to them.
    const bool manifestRepaired = manifest && !manifest->repairedError().isNull();
    if (manifestRepaired)
        repairs.append(
            QStringLiteral("%1 is damaged (%2).").arg(ManifestName, manifest->repairedError().localizedDescription()));
    if (manifestRepaired || !manifest || !repairs.isEmpty()) {
        const VLResourceManager::Recovery recovery = store->keepUnlistedResources(store->resourceFolder());
        if (recovery.found > 0 || recovery.kept > 0 || recovery.missing > 0) {
            if (!manifestRepaired && manifest)
                repairs.append(
                    QStringLiteral("%1 does not list every picture and attachment the map uses.").arg(ManifestName));
            else if (!manifest)
                repairs.append(QStringLiteral("The package has no %1.").arg(ManifestName));
            repairs += recovery.sentences();
        }
    }
    VLError modelError;
    if (!readFromXMLDocuments(content, styleSheet, meta, macMetaData, &modelError)) {
        // What the model could not make sense of is put down to the damage
        // found, which is what the user is told.
        if (!content->repairedError().isNull() && modelError.domain() == QLatin1String("VLFileLoading")) {
            modelError =
                VLError(modelError.domain(), modelError.code(),
                        QStringLiteral("The document is damaged and cannot be repaired: %1").arg(repairs.first()),
                        {{VLError::LocalizedFailureReasonKey, modelError.localizedDescription()},
                         {VLError::FilePathKey, path}});
            VLLogError(modelError.localizedDescription());
        }
        if (error)
            *error = modelError;
        return false;
    }
    m_repairReport = repairs;
    if (repairs.isEmpty()) {
        m_fileURL = path;
        m_repairedFromPath.clear();
        m_unsavedRepair = false;
    } else {
        VLLogWarn(QStringLiteral("%1 was damaged and has been repaired: %2").arg(path, repairs.join(QLatin1Char(' '))));
        m_fileURL.clear();
        m_repairedFromPath = path;
        m_unsavedRepair = true;
    }
    m_fileType = typeName;
    return true;
}

bool VLPersistentDocument::readThemeFile(const QString &folder, VLError *error)
{
    auto styleSheet = VLXMLDocument::initWithRootElement(VLXMLElement::initWithName(QStringLiteral("style-sheet")));
    const auto themes = VLXMLElement::initWithName(QStringLiteral("themes"));
    styleSheet->rootElement()->addChild(themes);
    VLError parseError;
    const auto themeXML = parseEntry(QDir(folder).filePath(QStringLiteral("theme.xml")), &parseError);
    if (!themeXML || !themeXML->rootElement()) {
        if (error)
            *error =
                !parseError.isNull()
                    ? parseError
                    : VLError(
                        QStringLiteral("VLFileLoading"), 1,
                        QStringLiteral("The file at path %1 does not appear to be valid XML")
                            .arg(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("theme.xml"))).toString()));
        return false;
    }
    const auto themeElement = themeXML->rootElement();
    themeElement->detach();
    themes->addChild(themeElement);
    m_styleSheetXML = styleSheet;

    VLResourceManager *store = resourceManager();
    store->setResourceFolder(QDir(folder).filePath(ResourcesFolderName));
    if (QFileInfo::exists(QDir(folder).filePath(ManifestName))) {
        const auto manifest = parseEntry(QDir(folder).filePath(ManifestName), &parseError);
        if (!manifest || !manifest->rootElement()) {
            if (error)
                *error = parseError;
            return false;
        }
        if (!store->loadManifest(manifest, store->resourceFolder(), error))
            return false;
    }
    try {
        m_theme = VLDTheme::initWithElement(themeElement, this);
    } catch (const VLException &exception) {
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 2, exception.reason());
        m_isLoadingDocument = false;
        return false;
    }
    m_isLoadingDocument = false;
    return true;
}

// --- Saving ---------------------------------------------------------------------------

// One save on a saving thread.  The main thread fills it and waits on
// `unblocked` until the saving thread has copied the model; the rest belongs
// to the saving thread until it has ended, and then to the main thread again.
struct VLPersistentDocument::SaveJob
{
    QString path;
    QString typeName;
    int saveOperation = SaveOperation;
    SaveCompletionHandler completionHandler;
    QThread *thread = nullptr;
    QSemaphore unblocked;
    bool isUnblocked = false;
    bool success = false;
    VLError error;
    // The undo manager's change count when the model was copied.
    quint64 changeCountAtCopy = 0;
    // What the clean-ups took out of the model: released on the main thread,
    // which the objects belong to.
    QList<std::shared_ptr<VLObject>> released;
    bool finished = false;
};

// What the saving thread writes once the user may go on: the copies, and
// where the other entries are read from.  Nothing here refers to the model.
struct VLPersistentDocument::PackageWrite
{
    QString path;
    QString folder;
    QList<QPair<QString, QByteArray>> copies;
    QVariantMap macMetaData;
    QList<QPair<QString, QString>> resourceEntries;
};

namespace {

VLError refusedSaveError()
{
    return VLError(QStringLiteral("VLFileSaving"), 1,
                   QStringLiteral("The document is being closed and can no longer be saved."));
}

} // namespace

bool VLPersistentDocument::saveToURL(const QString &path, const QString &typeName, int saveOperation, VLError *error)
{
    waitForSaves();
    if (!performSave(path, typeName, saveOperation, nullptr, error))
        return false;
    didSave(path, typeName, saveOperation, m_undoManager->changeCount());
    return true;
}

void VLPersistentDocument::saveToURL(const QString &path, const QString &typeName, int saveOperation,
                                     SaveCompletionHandler completionHandler)
{
    if (m_userIsClosingDocument) {
        VLLogError(QStringLiteral("Trying to save %1 while the document is closing").arg(path));
        if (completionHandler)
            completionHandler(false, refusedSaveError());
        return;
    }
    auto job = std::make_shared<SaveJob>();
    job->path = path;
    job->typeName = typeName;
    job->saveOperation = saveOperation;
    job->completionHandler = std::move(completionHandler);
    if (isSaving()) {
        // Saves write through the one scratch folder, so they take turns.
        VLLogDebug(QStringLiteral("Save to %1 waits for the save in progress").arg(path));
        m_waitingSaves.append(job);
        return;
    }
    startSave(job);
}

bool VLPersistentDocument::isSaving() const
{
    return m_runningSave || !m_waitingSaves.isEmpty();
}

void VLPersistentDocument::waitForSaves()
{
    // An observer of the will-save notification runs on the saving thread:
    // waiting there for the save would wait for itself.
    if (m_runningSave && QThread::currentThread() == m_runningSave->thread)
        return;
    while (isSaving()) {
        if (m_runningSave)
            finishSave(m_runningSave, false);
        else
            startSave(m_waitingSaves.takeFirst());
    }
}

void VLPersistentDocument::startSave(const std::shared_ptr<SaveJob> &job)
{
    m_runningSave = job;
    SaveJob *running = job.get();
    running->thread = QThread::create([this, running] {
        try {
            running->success =
                performSave(running->path, running->typeName, running->saveOperation, running, &running->error);
        } catch (const VLException &exception) {
            running->success = false;
            running->error = VLError(QStringLiteral("VLFileSaving"), 1, exception.reason());
        } catch (const std::exception &exception) {
            running->success = false;
            running->error = VLError(QStringLiteral("VLFileSaving"), 1, QString::fromLocal8Bit(exception.what()));
        }
        // A save that ends before its copies (nothing to write, or a failure)
        // lets the user go on as well.
        unblockUserInteraction(running);
    });
    running->thread->setObjectName(QStringLiteral("Saving"));
    std::weak_ptr<SaveJob> weak = job;
    connect(running->thread, &QThread::finished, this, [this, weak] {
        if (const auto ended = weak.lock())
            finishSave(ended, true);
    });
    running->thread->start();
    // The user may not change the model until the saving thread has copied it.
    running->unblocked.acquire();
}

void VLPersistentDocument::finishSave(std::shared_ptr<SaveJob> job, bool startNext)
{
    if (job->finished)
        return;
    job->finished = true;
    job->thread->wait();
    delete job->thread;
    job->thread = nullptr;
    if (m_runningSave == job)
        m_runningSave.reset();
    job->released.clear();
    if (job->success) {
        didSave(job->path, job->typeName, job->saveOperation, job->changeCountAtCopy);
        m_isUnsavedDuplicate = false;
    } else {
        VLLogError(QStringLiteral("Saving to %1 failed: %2").arg(job->path, job->error.localizedDescription()));
    }
    if (const SaveCompletionHandler handler = std::move(job->completionHandler))
        handler(job->success, job->error);
    if (startNext && !m_runningSave && !m_waitingSaves.isEmpty())
        startSave(m_waitingSaves.takeFirst());
}

void VLPersistentDocument::didSave(const QString &path, const QString &typeName, int saveOperation,
                                   quint64 changeCountAtCopy)
{
    if (saveOperation == SaveToOperation)
        return;
    // Changes made after the copy are not in the file: the counts are those
    // of the copy, so the document still shows them as unsaved.
    if (saveOperation == AutosaveElsewhereOperation) {
        m_autosavedChangeCount = changeCountAtCopy;
        return;
    }
    m_fileURL = path;
    m_fileType = typeName;
    m_autosavedChangeCount = changeCountAtCopy;
    if (saveOperation != AutosaveInPlaceOperation) {
        m_savedChangeCount = changeCountAtCopy;
        // The file holds what was autosaved beside it, or newer.
        if (m_autosavedContents)
            m_autosavedContents->discard();
        m_unsavedRepair = false;
    }
}

void VLPersistentDocument::clearChangeCount()
{
    m_undoManager->resetChangeCount();
    m_savedChangeCount = 0;
    m_autosavedChangeCount = 0;
}

bool VLPersistentDocument::revertToContentsOfURL(const QString &path, const QString &typeName, VLError *error)
{
    // A save in flight writes through the scratch folder that goes here.
    waitForSaves();
    // The file is read on trial before the model goes: a revert that cannot
    // read it leaves the document as it was, rather than emptied (and then
    // autosaved empty over the file).
    if (typeName != ThemeFileTypeName && m_vellumarDocument) {
        const QString root = scratchFoldersRoot();
        const QString trial = root.isEmpty() ? QString() : QDir(root).filePath(VLDataObject::generateUUID());
        VLError trialError;
        bool readable = !trial.isEmpty() && VLFileIO::createPrivateFolder(trial)
                        && VLFileIO::decompressFile(path, trial, &trialError) && trialError.isNull();
        if (readable) {
            const QString content = QDir(trial).filePath(ContentName);
            const auto parsed = parseEntry(content, &trialError);
            readable = parsed && parsed->rootElement();
            if (!readable && trialError.isNull())
                trialError = VLError(QStringLiteral("VLFileLoading"), 1,
                                     QStringLiteral("The file at path %1 does not appear to be valid XML")
                                         .arg(QUrl::fromLocalFile(content).toString()));
        }
        if (!trial.isEmpty())
            QDir(trial).removeRecursively();
        if (!readable) {
            VLLogError(QStringLiteral("Could not revert to %1: %2").arg(path, trialError.localizedDescription()));
            if (error)
                *error = !trialError.isNull()
                             ? trialError
                             : VLError(QStringLiteral("VLFileLoading"), 1,
                                       QStringLiteral("No scratch folder could be made to open %1").arg(path));
            return false;
        }
    }
    VLNotificationCenter::defaultCenter().postNotificationName(
        FinishEditingVisualNotification, m_vellumarDocument ? m_vellumarDocument->selectedMap() : nullptr);
    if (m_vellumarDocument) {
        m_undoManager->disableUndoRegistration();
        m_vellumarDocument->removeAllMaps();
        m_undoManager->enableUndoRegistration();
    }
    m_undoManager->removeAllActions();
    const QString previous = m_unzippedFolder;
    m_unzippedFolder.clear();
    if (unzippedFolder().isEmpty()) {
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 1,
                             QStringLiteral("No scratch folder could be made to open %1").arg(path));
        return false;
    }
    if (!previous.isEmpty())
        QDir(previous).removeRecursively();
    if (!readFromURL(path, typeName, error))
        return false;
    m_undoManager->removeAllActions();
    clearChangeCount();
    if (m_autosavedContents)
        m_autosavedContents->discard();
    return true;
}

bool VLPersistentDocument::packageEntries(QList<QPair<QString, QString>> &entries, VLError *error)
{
    const QString folder = unzippedFolder();
    const QDir dir(folder);
    for (const QString &name : {ContentName, ManifestName, StyleSheetName, MetaName, MacMetaDataName})
        entries.append({name, dir.filePath(name)});
    if (!resourceEntries(entries, error))
        return false;
    appendThumbnailEntries(folder, entries);
    return true;
}

bool VLPersistentDocument::resourceEntries(QList<QPair<QString, QString>> &entries, VLError *error)
{
    VLResourceManager *store = resourceManager();
    QStringList missing;
    const auto manifest = manifestXML();
    std::vector<std::shared_ptr<VLXMLNode>> resources;
    if (manifest && manifest->rootElement())
        resources = manifest->nodesForXPath(QStringLiteral("//resource"));
    for (const auto &node : resources) {
        const auto element = std::dynamic_pointer_cast<VLXMLElement>(node);
        if (!element)
            continue;
        const QString url = QUrl::fromPercentEncoding(element->attributeForName(u"url").toUtf8());
        if (url.isEmpty()) {
            VLLogWarn(QStringLiteral("Resource found with no url"));
            continue;
        }
        const QString hash = element->attributeForName(u"sha1-hash");
        if (hash.isEmpty()) {
            if (error)
                *error = VLError(QStringLiteral("VLFileSaving"), 2,
                                 QStringLiteral("File format error: no sha1-hash value found for resource."));
            return false;
        }
        auto take = [&](const QString &name, bool fallback) {
            if (!VLDResource::isPackagePath(name)) {
                VLLogWarn(
                    QStringLiteral("The resource path %1 cannot name a file of the package; not packed").arg(name));
                return;
            }
            const QString source = store->packageSourceFor(hash, name, fallback);
            if (source.isEmpty()) {
                VLLogError(QStringLiteral("Could not find file at %1 when saving file.")
                               .arg(fallback ? VLResourceManager::fallbackCachePathForHash(hash)
                                             : VLResourceManager::cachePathForHash(hash)));
                missing.append(name);
                return;
            }
            entries.append({ResourcesFolderName + QLatin1Char('/') + name, source});
        };
        if (!VLDResource::hasURLScheme(url))
            take(url, false);
        const QString fallbackUrl = element->attributeForName(u"fallback-url");
        if (fallbackUrl.isEmpty() || VLDResource::hasURLScheme(fallbackUrl))
            continue;
        if (fallbackUrl == url) {
            VLLogWarn(QStringLiteral("URL and fallback URL are the same: %1").arg(url));
            continue;
        }
        take(fallbackUrl, true);
    }
    if (!missing.isEmpty()) {
        if (error)
            *error = VLError(QStringLiteral("VLFileSaving"), 3,
                             QStringLiteral("The document cannot be saved: the files of these images or attachments "
                                            "are missing: %1")
                                 .arg(missing.join(QStringLiteral(", "))));
        return false;
    }
    return true;
}

bool VLPersistentDocument::writeToURL(const QString &path, const QString &typeName, int saveOperation, VLError *error)
{
    waitForSaves();
    if (!performSave(path, typeName, saveOperation, nullptr, error))
        return false;
    m_isUnsavedDuplicate = false;
    return true;
}

void VLPersistentDocument::unblockUserInteraction(SaveJob *job)
{
    if (!job || job->isUnblocked)
        return;
    job->changeCountAtCopy = m_undoManager->changeCount();
    job->isUnblocked = true;
    job->unblocked.release();
}

bool VLPersistentDocument::performSave(const QString &path, const QString &typeName, int saveOperation, SaveJob *job,
                                       VLError *error)
{
    // Once closing has begun the model is being taken apart: what would be
    // written is no longer the document.
    if (m_userIsClosingDocument) {
        VLLogError(QStringLiteral("Trying to save %1 while the document is closing").arg(path));
        if (error)
            *error = refusedSaveError();
        return false;
    }
    // What is never written as a package says so: a save that wrote
    // nothing must not look like one that did.
    auto refuse = [&](const QString &reason) {
        if (error)
            *error = VLError(QStringLiteral("VLFileSaving"), 1, reason, {{VLError::FilePathKey, path}});
        return false;
    };
    if (typeName == ThemeFileTypeName || m_theme) {
        VLLogError(QStringLiteral("Trying to save a theme!"));
        return refuse(QStringLiteral("A theme file is not saved as a document. Nothing was written to %1.").arg(path));
    }
    // A theme editor is saved through the theme saver sheet.
    if (typeName == ThemeEditorTypeName || m_documentType == ThemeEditorDocumentType) {
        VLLogError(QStringLiteral("Trying to save the theme editor as a document"));
        return refuse(
            QStringLiteral("The theme editor is saved with Save Theme. Nothing was written to %1.").arg(path));
    }
    if (m_isLoadingDocument) {
        VLLogError(QStringLiteral("Trying to save a document while it is still loading!"));
        return refuse(
            QStringLiteral("The document is still loading and cannot be saved yet. Nothing was written to %1.")
                .arg(path));
    }
    VLLogDebug(QStringLiteral("About to save %1 to url %2")
                   .arg(m_vellumarDocument ? m_vellumarDocument->description() : QString(), path));
    m_isAboutToBeSaved = true;
    VLNotificationCenter::defaultCenter().postNotificationName(WillSaveNotification, this);
    m_isAboutToBeSaved = false;

    // On a saving thread, what the clean-ups remove is let go on the main
    // thread once the save has ended.
    if (job) {
        VLResourceManager *store = resourceManager();
        for (const auto *list : {&store->imageResources(), &store->attachmentResources()})
            for (const auto &resource : *list)
                if (resource->usageCount() == 0)
                    job->released.append(resource);
        if (m_vellumarDocument)
            for (const auto &topic : m_vellumarDocument->topics())
                if (topic->countOfTopicNodes() == 0)
                    job->released.append(topic);
    }
    resourceManager()->cleanupResources();
    if (saveOperation >= AutosaveElsewhereOperation) {
        cleanupTopics();
    } else {
        const bool registering = m_undoManager->isUndoRegistrationEnabled();
        m_undoManager->disableUndoRegistration();
        cleanupTopics();
        const bool autoSync = m_vellumarDocument && m_vellumarDocument->iCalAutoSync().toBool();
        if (autoSync && m_iCalSynchronizer) {
            // Queued to the main thread: waiting for it there from a saving
            // thread would block both.
            std::weak_ptr<VLCalendarSynchronizing> synchronizer = m_iCalSynchronizer;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [synchronizer] {
                    if (const auto strong = synchronizer.lock())
                        strong->synchronizeWithICal();
                },
                Qt::QueuedConnection);
        }
        // The sync time records a synchronisation: none without a synchroniser.
        if (autoSync && m_iCalSynchronizer)
            m_vellumarDocument->setICalLastSyncTimestamp(QDateTime::currentDateTime());
        if (m_vellumarDocument && m_vellumarDocument->vlMetadata())
            m_vellumarDocument->vlMetadata()->prepareForSaving();
        if (registering)
            m_undoManager->enableUndoRegistration();
    }

    PackageWrite write;
    write.path = path;
    write.folder = unzippedFolder();
    if (write.folder.isEmpty()) {
        if (error)
            *error = VLError(QStringLiteral("VLFileSaving"), 1, QStringLiteral("No scratch folder could be made."));
        return false;
    }
    const auto manifest = manifestXML();
    write.copies = {
        {ContentName, dataForWriting(m_documentXML, QStringLiteral("document"))},
        {ManifestName, dataForWriting(manifest, QStringLiteral("manifest"))},
        {StyleSheetName, dataForWriting(m_styleSheetXML, QStringLiteral("style-sheet"))},
        {MetaName, dataForWriting(m_metadataXML, QStringLiteral("meta"))},
    };
    write.macMetaData = m_macMetaData;
    // Where each stored file is read from, as the manifest just copied says.
    if (!resourceEntries(write.resourceEntries, error))
        return false;

    unblockUserInteraction(job);
    VLLogDebug(QStringLiteral("User interaction unblocked"));
    // From here on only the copies, the scratch folder and the resource
    // cache are used: the model may change meanwhile.
    return writePackage(write, error);
}

bool VLPersistentDocument::writePackage(const PackageWrite &write, VLError *error)
{
    const QDir dir(write.folder);
    for (const auto &[name, copy] : write.copies)
        QFile::remove(dir.filePath(name));
    // Something may have cleared the temporary folder under the document.
    if (!dir.exists() && !VLFileIO::createPrivateFolder(write.folder)) {
        VLLogError(QStringLiteral("Error creating temporary file path %1").arg(write.folder));
        if (error)
            *error = VLError(QStringLiteral("VLFileSaving"), 1,
                             QStringLiteral("The folder %1 could not be made.").arg(write.folder),
                             {{VLError::FilePathKey, write.folder}});
        return false;
    }
    for (const auto &[name, copy] : write.copies) {
        QString message;
        if (!writePrivateFile(dir.filePath(name), copy, &message)) {
            VLLogError(QStringLiteral("Error saving file %1").arg(dir.filePath(name)));
            VLLogError(QStringLiteral("Error message: %1").arg(message));
            if (error)
                *error =
                    VLError(QStringLiteral("VLFileSaving"), 1, message, {{VLError::FilePathKey, dir.filePath(name)}});
            return false;
        }
    }
    QString message;
    if (!writePrivateFile(dir.filePath(MacMetaDataName), VLPropertyList::data(write.macMetaData), &message)) {
        if (error)
            *error = VLError(QStringLiteral("VLFileSaving"), 1, message,
                             {{VLError::FilePathKey, dir.filePath(MacMetaDataName)}});
        return false;
    }

    QList<QPair<QString, QString>> entries;
    for (const QString &name : {ContentName, ManifestName, StyleSheetName, MetaName, MacMetaDataName})
        entries.append({name, dir.filePath(name)});
    entries += write.resourceEntries;
    appendThumbnailEntries(write.folder, entries);
    if (!VLFileIO::compressEntries(entries, write.path, false, error)) {
        QStringList names;
        for (const auto &entry : entries)
            names.append(entry.first);
        VLLogError(QStringLiteral("Could not compress files %1 to destination path %2")
                       .arg(names.join(QStringLiteral(", ")), write.path));
        return false;
    }
    VLLogDebug(QStringLiteral("Save finished"));
    return true;
}
