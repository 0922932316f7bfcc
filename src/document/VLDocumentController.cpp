/*
 * Opens mind-map documents from disk and keeps the list of open ones. A native package first has
 * the version in its meta.xml checked and is upgraded by the external converter if it is older; a
 * foreign file is converted into a scratch package, which is then opened like a native one.
 * Reading runs either at once on the calling thread or on a reading thread whose result comes back
 * through the event loop. On both routes an upgrade's original is set aside first, and only the
 * outcome of the reading decides whether it is deleted or put back. Alerts, progress panels and
 * the final steps on a document stay on the calling thread.
 */
#include "document/VLDocumentController.h"

#include "document/VLDocumentServices.h"
#include "document/VLFileIO.h"
#include "document/VLImportRepacking.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDataObject.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLObjectThreadHandover.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

VL_LOGGER(VLDocumentController)

const QString VLDocumentController::NativeTypeName = QStringLiteral("vl5");
// The type under which import opens its converted package; finishOpening turns such a document
// into an untitled native one.
const QString VLDocumentController::ImportedTypeName = QStringLiteral("vl5import");
// Domain of the errors packageToRead makes when meta.xml cannot be read; their code is the status
// that messageForStatus words.
const QString VLDocumentController::MachErrorDomain = QStringLiteral("NSMachErrorDomain");
const QString VLDocumentController::LastSuccessfulOpenFolderKey = QStringLiteral("LastSuccessfulOpenFolder");
const QString VLDocumentController::LastSuccessfulSaveFolderKey = QStringLiteral("LastSuccessfulSaveFolder");
// Compared with the start of the converter's standard output in upgrade, so it has to match the
// converter's wording exactly. On a mismatch, upgrade would go on to demand an output file.
const QString VLDocumentController::NoUpgradeRequiredMessage = QStringLiteral("No Upgrade Required");

namespace {

// The first controller constructed, not owned here. Later ones leave it alone, and only the
// destructor of that same controller clears it.
VLDocumentController *sharedController = nullptr;

// meta.xml is small; anything far larger is not one.
constexpr qint64 MaximumMetaSize = 16 << 20;

// Goes with a converter that could not be started; failures that concern the user's file carry
// UnreadableSuggestion instead.
const QString ConverterRecoverySuggestion =
    QStringLiteral("Internal processing error. Please report this to Vellumar suport.");
const QString ConverterErrorDomain = QStringLiteral("File Error");

// Decides which types pass through the version check in packageToRead. The imported type is among
// them, so a freshly converted package is checked like any other; a theme file is not and is read
// directly.
bool isNativeType(const QString &typeName)
{
    return typeName == VLDocumentController::NativeTypeName || typeName == VLDocumentController::ImportedTypeName
           || typeName == VLPersistentDocument::MainDocumentTypeName;
}

// The unzip tool's exit status for a failure to read meta.xml, as the
// archive reader reports it.
int unzipStatusFor(const VLError &error)
{
    // Only the archive reader's own domain carries unzip statuses; a code from another domain
    // would be mistaken for one, so it becomes -1, which messageForStatus words as unknown.
    if (error.domain() != VLFileIO::PosixErrorDomain)
        return -1;
    // Each code comes out as it went in. The one that matters most to the caller is 11, which
    // packageToRead takes as a package without meta.xml and answers with an upgrade rather than an
    // error.
    switch (error.code()) {
    case 2:
    case 3:
        return error.code(); // damaged or refused archive: "zipfile format"
    case 4:
        return 4;
    case 11:
        return 11;
    case 50:
        return 50;
    case 81:
        return 81;
    case 82:
        return 82;
    default:
        return error.code();
    }
}

// The text still holds %1 for the file and %2 for the status, which the caller fills in that
// order. Status 11 has no wording here because packageToRead has dealt with it before asking.
QString messageForStatus(int status)
{
    switch (status) {
    case 2:
    case 3:
        return QStringLiteral(
            "Error when trying to read file %1: error in the zipfile format was detected. Error code: %2.");
    case 4:
    case 5:
    case 6:
    case 7:
        return QStringLiteral("Error when trying to read file %1: unable to allocate memory. Error code: %2.");
    // packageToRead sets this status itself when the path is not a regular file, so a folder gets
    // this message as well.
    case 9:
        return QStringLiteral("Error when trying to read file %1: could not find file. Error code: %2.");
    case 10:
        return QStringLiteral("Error when trying to read file %1: invalid options specified. Error code: %2.");
    case 50:
        return QStringLiteral("Error when trying to read file %1: disk full. Error code: %2.");
    case 80:
        return QStringLiteral("Error when trying to read file %1: unzip operation aborted by user. Error code: %2.");
    case 81:
        return QStringLiteral(
            "Error when trying to read file %1: unsupported compression method in file. Error code: %2.");
    case 82:
        return QStringLiteral("Error when trying to read file %1: bad decryption password. Error code: %2.");
    default:
        return QStringLiteral("Error when trying to read file %1: unknown error. Error code: %2.");
    }
}

// A text's integer reading: leading blanks, an optional sign and the digits
// that follow, the rest ignored ("6.5" reads 6, "abc" 0); a value beyond an
// int's range is held at its end, so a huge version still counts as newer.
int integerValue(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    // Only one sign is taken: in "+-5" the digit loop stops at the second sign and the result is
    // 0.
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    qint64 value = 0;
    // Holding the value at 2147483648 after each digit keeps the next multiplication far inside 64
    // bits, however long the text is. For "99999999999" the tenth digit brings it to that bound,
    // the eleventh makes 21474836489 and is cut back again, and the last line returns 2147483647.
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        if (value > qint64(INT_MAX) + 1)
            value = qint64(INT_MAX) + 1;
    }
    // The bound above is one more than INT_MAX, so that "-2147483648" still reaches INT_MIN;
    // without that extra one it would come out as -2147483647.
    if (negative)
        return int(qMax(-value, qint64(INT_MIN)));
    return int(qMin(value, qint64(INT_MAX)));
}

// False for an unset default and for a folder that has since been removed, so openPanelStartFolder
// moves on to its next choice.
bool isExistingFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

// One reading on a reading thread.  The thread fills in the document and the
// error and hands the document's objects to `home`; the rest is the home
// thread's.
struct VLDocumentController::Reading
{
    // The package that is read, as packageToRead returned it. It stays empty for types that are
    // opened without a reading thread.
    QString path;
    QString typeName;
    // The original of an upgraded package, until the reading has ended.
    QString keptOriginal;
    // Called once, by readingEnded; it may be empty.
    OpeningHandler completion;
    // The thread that asked for the document and receives the objects made while reading.
    QThread *home = nullptr;
    // Null when the result was there without a thread, and again once the thread has been waited
    // for; the handler of its finished signal relies on this to do nothing the second time.
    QThread *thread = nullptr;
    // With a reading thread, this and the two results below are written there and may be looked at
    // only after it has been waited for. The document is set for a failed reading too, so that it
    // can be closed on the home thread.
    std::shared_ptr<VLPersistentDocument> document;
    bool success = false;
    VLError error;
    bool ended = false;
};

VLDocumentController::VLDocumentController()
{
    if (!sharedController)
        sharedController = this;
    // Closing is what takes a document off the list. The delayed call only compares the pointer
    // and does not follow it, so the document may be gone by then; m_context as the timer's
    // receiver drops the call if the controller goes first.
    m_willCloseObserver = VLNotificationCenter::defaultCenter().addObserverForName(
        VLPersistentDocument::WillCloseNotification, nullptr, [this](const VLNotification &notification) {
            auto *document = qobject_cast<VLPersistentDocument *>(notification.object());
            if (!document)
                return;
            // Not now: the document is still tearing itself down, and the
            // list may hold its last owner.
            QTimer::singleShot(0, &m_context, [this, document] { removeDocument(document); });
        });
}

// Ends the readings without calling their handlers. All threads are joined first, as deleting a
// running QThread aborts the program and the results may be read only afterwards.
VLDocumentController::~VLDocumentController()
{
    // No reading outlives the controller it reports to.
    for (const auto &reading : std::as_const(m_readings))
        if (reading->thread) {
            reading->thread->wait();
            delete reading->thread;
            reading->thread = nullptr;
        }
    for (const auto &reading : std::as_const(m_readings)) {
        // An upgrade must not be left half settled: a reading that succeeded counts as opened even
        // though its handler never hears of it, and a failed one gets its original back.
        settleUpgrade(reading->path, reading->keptOriginal, reading->success);
        if (reading->document && !reading->success)
            reading->document->close();
    }
    m_readings.clear();
    VLNotificationCenter::defaultCenter().removeObserver(m_willCloseObserver);
    if (sharedController == this)
        sharedController = nullptr;
}

VLDocumentController *VLDocumentController::sharedDocumentController()
{
    return sharedController;
}

// These names steer the opening and also go into the job file as the importer. A type that
// typeForContentsOfURL returns but that is absent here would be read directly, without a
// conversion.
const QStringList &VLDocumentController::foreignTypeNames()
{
    static const QStringList names = {
        QStringLiteral("FreeMind"),   QStringLiteral("MindManager"), QStringLiteral("Vellumar4"),
        QStringLiteral("Opml"),       QStringLiteral("Project"),     QStringLiteral("Text"),
        QStringLiteral("IMindMap"),   QStringLiteral("IMindMap5"),   QStringLiteral("XMind"),
        QStringLiteral("SimpleMind"), QStringLiteral("MindNode"),    QStringLiteral("OmniOutliner3"),
    };
    return names;
}

QString VLDocumentController::typeForContentsOfURL(const QString &path)
{
    static const QList<QPair<QString, QString>> extensions = {
        {QStringLiteral("vl5"), NativeTypeName},
        {QStringLiteral("vl5import"), ImportedTypeName},
        {QStringLiteral("vltheme"), VLPersistentDocument::ThemeFileTypeName},
        {QStringLiteral("txt"), QStringLiteral("Text")},
        {QStringLiteral("opml"), QStringLiteral("Opml")},
        {QStringLiteral("xml"), QStringLiteral("Project")},
        {QStringLiteral("mmap"), QStringLiteral("MindManager")},
        {QStringLiteral("vlind"), QStringLiteral("Vellumar4")},
        {QStringLiteral("xmind"), QStringLiteral("XMind")},
        {QStringLiteral("imm"), QStringLiteral("IMindMap")},
        {QStringLiteral("imx"), QStringLiteral("IMindMap5")},
        {QStringLiteral("mm"), QStringLiteral("FreeMind")},
        {QStringLiteral("smm-doc"), QStringLiteral("SimpleMind")},
        {QStringLiteral("mindnode"), QStringLiteral("MindNode")},
        {QStringLiteral("oo3"), QStringLiteral("OmniOutliner3")},
    };
    // Only what follows the last dot counts, in any case: "Plan.OPML" gives Opml and
    // "notes.old.mm" gives FreeMind. A hyphen does not split, so "smm-doc" can stand in the table
    // as one suffix.
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const auto &[extension, type] : extensions)
        if (suffix == extension)
            return type;
    // Empty means unknown; openDocumentWithContentsOfURL then takes the file for a native one.
    return QString();
}

// Null for the foreign types, even though they can be opened: their document comes into being only
// as an imported package.
const QMetaObject *VLDocumentController::documentClassForType(const QString &typeName) const
{
    if (typeName == VLPersistentDocument::ThemeEditorTypeName || isNativeType(typeName)
        || typeName == VLPersistentDocument::ThemeFileTypeName)
        return &VLPersistentDocument::staticMetaObject;
    return nullptr;
}

// Holds back the new and open commands while a full-screen presentation runs in the current
// document, unless its mode is 2; other actions are valid at any time.
bool VLDocumentController::validateUserInterfaceItem(const QString &action) const
{
    if (action != QLatin1String("newDocument:") && action != QLatin1String("openDocument:")
        && action != QLatin1String("openRecentDocument:"))
        return true;
    // Each link of this chain may be null. With no document, window or presentation controller
    // nothing can be presenting, so the command stays enabled.
    const VLPersistentDocument *document = currentDocument();
    const VLDocumentWindowControlling *window = document ? document->mainWindowController() : nullptr;
    const VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
    return !(presentation && presentation->isRunningPresentation() && presentation->presentationMode() != 2
             && presentation->presentInFullScreen());
}

// Tries the folder of the last successful opening, then that of the last save, then the first
// documents folder, and ends at the home folder, so the panel gets a start folder in any case.
QString VLDocumentController::openPanelStartFolder() const
{
    const VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    for (const QString &key : {LastSuccessfulOpenFolderKey, LastSuccessfulSaveFolderKey})
        if (const QString folder = defaults.stringForKey(key); isExistingFolder(folder))
            return folder;
    if (const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
        !documents.isEmpty())
        return documents.first();
    return QDir::homePath();
}

// The opening on the calling thread. A foreign type goes to import, which calls back here with the
// imported type; as that type counts as native, the second call does not convert again. Types that
// are neither native nor foreign, such as theme files, skip the version check.
std::shared_ptr<VLPersistentDocument> VLDocumentController::makeDocumentWithContentsOfURL(const QString &path,
                                                                                          const QString &typeName,
                                                                                          VLError *error)
{
    if (!isNativeType(typeName)) {
        if (foreignTypeNames().contains(typeName))
            return import(path, typeName, error);
        return plainOpening(path, typeName, error);
    }
    QString keptOriginal;
    const QString readPath = packageToRead(path, typeName, error, &keptOriginal);
    // A null document need not come with a filled error: where the user has already been shown the
    // failure, `error` is left as it was.
    if (readPath.isEmpty())
        return nullptr;
    auto document = plainOpening(readPath, typeName, error);
    // Has to follow the reading, because its success is what allows the original to be deleted.
    // Without an upgrade keptOriginal is empty and nothing happens.
    settleUpgrade(readPath, keptOriginal, document != nullptr);
    return document;
}

// Returns the path to read, or an empty string if the opening must stop. An upgrade replaces the
// file in its place, so the path stays the same; a filled `keptOriginal` is what tells the caller
// that there is something to settle.
QString VLDocumentController::packageToRead(const QString &path, const QString &typeName, VLError *error,
                                            QString *keptOriginal)
{
    // The version check reads meta.xml alone, with the same checks of the
    // entry list as unpacking, so a hostile package is refused here already.
    int status = 0;
    QByteArray meta;
    QString cause;
    if (!QFileInfo(path).isFile()) {
        status = 9;
    } else {
        VLError readError;
        meta = VLFileIO::dataForEntry(path, QStringLiteral("meta.xml"), MaximumMetaSize, &readError);
        if (!readError.isNull()) {
            if (readError.domain() != VLFileIO::PosixErrorDomain)
                return QString(); // the archive could not be opened at all: shown to the user already
            status = unzipStatusFor(readError);
            cause = readError.localizedFailureReason();
        }
    }
    // A package without meta.xml states no version at all and is handed to the converter, which
    // may still answer that no upgrade is needed.
    if (status == 11) {
        VLLogDebug(QStringLiteral("No meta.xml found in file %1").arg(path));
        return upgrade(path, typeName, error, keptOriginal);
    }
    if (status != 0) {
        const QString message = messageForStatus(status).arg(path).arg(status);
        VLLogError(message);
        // What the archive reader found is shown beneath the message.
        QVariantMap info{{VLError::FilePathKey, path}};
        if (!cause.isEmpty())
            info.insert(VLError::LocalizedFailureReasonKey, cause);
        if (error)
            *error = VLError(MachErrorDomain, status, message, info);
        return QString();
    }

    // From here on, a version that cannot be found out does not stop the opening: if meta.xml is
    // empty, not UTF-8, malformed or without the attribute, the package is read as it stands, and
    // the reading itself decides whether it is usable.
    if (meta.isEmpty()) {
        VLLogDebug(QStringLiteral("Could not read meta.xml from file %1").arg(path));
        return path;
    }
    // The decoder is kept as an object because it can be asked about errors afterwards;
    // QString::fromUtf8 would replace invalid bytes without telling.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(meta);
    if (decoder.hasError() || text.isEmpty()) {
        VLLogDebug(QStringLiteral("Could not read meta.xml string from file %1").arg(path));
        return path;
    }
    VLError parseError;
    auto document = VLXMLDocument::initWithXMLString(text, VLXMLDocumentTidyXML, &parseError);
    if (!document || !document->rootElement()) {
        VLLogWarn(QStringLiteral("Malformed XML in meta.xml of file %1").arg(path));
        return path;
    }
    const auto root = document->rootElement();
    if (!root->hasAttributeForName(u"file-version")) {
        VLLogWarn(QStringLiteral("No file version found in file %1").arg(path));
        return path;
    }
    // Only the leading whole number is compared: "6.5" counts as 6, and a text without digits as
    // 0.
    const int fileVersion = integerValue(root->attributeForName(u"file-version"));
    // A newer file is only warned about and then read. The alert is modal, so the reading does not
    // start before it is dismissed.
    if (fileVersion > CurrentFileVersion) {
        VLAlert alert;
        alert.messageText = QStringLiteral("This document has been created in a newer version of Vellumar");
        alert.informativeText = QStringLiteral(
            "You might experience some errors opening this file because it has been created in a newer version of "
            "Vellumar. It is strongly recommended that you update your copy of Vellumar to the latest version.");
        alert.buttonTitles = {QStringLiteral("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return path;
    }
    if (fileVersion == CurrentFileVersion)
        return path;
    return upgrade(path, typeName, error, keptOriginal);
}

// Reads into a new document on the calling thread, with no version check or upgrade. A document
// whose reading failed is closed before it is let go, and `error` is written only in that case.
std::shared_ptr<VLPersistentDocument> VLDocumentController::plainOpening(const QString &path, const QString &typeName,
                                                                         VLError *error)
{
    auto document = std::make_shared<VLPersistentDocument>();
    VLError readError;
    if (!document->readFromURL(path, typeName, &readError)) {
        if (error)
            *error = readError;
        document->close();
        return nullptr;
    }
    finishOpening(document.get(), typeName);
    return document;
}

// The last step after a successful reading, common to both routes. It may show a modal alert, so
// it belongs on the thread that runs the event loop and not on a reading thread.
void VLDocumentController::finishOpening(VLPersistentDocument *document, const QString &typeName)
{
    if (typeName == ImportedTypeName) {
        // An import opens untitled as a native document.
        document->setFileType(VLPersistentDocument::MainDocumentTypeName);
        // The document must not keep pointing at the converted package, since import deletes that
        // file as soon as the document has been read.
        document->setFileURL(QString());
    }
    if (!document->repairReport().isEmpty()) {
        // The reading repaired damaged parts: the user hears of it before
        // the repaired document can be mistaken for the file.
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Warning;
        alert.messageText = QStringLiteral("The document \u201c%1\u201d was damaged and has been repaired")
                                .arg(QFileInfo(document->repairedFromPath()).fileName());
        alert.informativeText =
            document->repairReport().join(QLatin1Char('\n'))
            + QStringLiteral("\n\nThe repaired document opens as a new, untitled document: use Save As to keep it. "
                             "The damaged file is left as it was.");
        alert.buttonTitles = {QStringLiteral("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
    }
}

// The opening that reports to a handler. The handler is not called before this method has
// returned, not even if the result is known at once: those cases are queued to the event loop, so
// a caller meets one order of events only.
void VLDocumentController::makeDocumentWithContentsOfURL(const QString &path, const QString &typeName,
                                                         OpeningHandler completion)
{
    auto reading = std::make_shared<Reading>();
    reading->typeName = typeName;
    reading->completion = std::move(completion);
    reading->home = QThread::currentThread();
    VLError error;
    if (!isNativeType(typeName) || typeName == VLPersistentDocument::ThemeFileTypeName) {
        // Imports (and the rest) go through the converter here; only the
        // handler waits for the event loop.
        reading->document = makeDocumentWithContentsOfURL(path, typeName, &error);
        reading->success = reading->document != nullptr;
        reading->error = error;
        reading->ended = true;
        // Being in m_readings marks a result as not yet delivered. readingEnded takes it out, and
        // waitForReadings can deliver it earlier than the queued call.
        m_readings.append(reading);
        QMetaObject::invokeMethod(
            &m_context, [this, reading] { readingEnded(reading); }, Qt::QueuedConnection);
        return;
    }
    // Done before a thread is started, because the check can show alerts and an upgrade runs the
    // converter and its panel, which belong to the main thread.
    reading->path = packageToRead(path, typeName, &error, &reading->keptOriginal);
    if (reading->path.isEmpty()) {
        reading->error = error;
        reading->ended = true;
        m_readings.append(reading);
        QMetaObject::invokeMethod(
            &m_context, [this, reading] { readingEnded(reading); }, Qt::QueuedConnection);
        return;
    }
    // The function holds its own share of the reading, so path, type and results stay alive until
    // the thread is done with them.
    reading->thread = QThread::create([reading] {
        // Everything made here belongs to the document; it is collected and
        // given to the home thread as a whole at the end.
        VLObjectThreadHandover handover;
        auto document = std::make_shared<VLPersistentDocument>();
        VLError readError;
        bool success = false;
        // An exception that left the thread's function would end the program. Both kinds caught
        // here become a VLError, so they reach the handler as an ordinary failed reading.
        try {
            success = document->readFromURL(reading->path, reading->typeName, &readError);
        } catch (const VLException &exception) {
            readError = VLError(QStringLiteral("VLFileLoading"), 2, exception.reason());
        } catch (const std::exception &exception) {
            readError = VLError(QStringLiteral("VLFileLoading"), 2, QString::fromLocal8Bit(exception.what()));
        }
        // A QObject can only be pushed to another thread from the one it lives in, so the undo
        // manager and the collected objects have to be moved here, before the thread ends. This is
        // done for failed readings too, as their documents are closed on the home thread.
        if (document->undoManager())
            document->undoManager()->moveToThread(reading->home);
        handover.moveObjectsToThread(reading->home);
        reading->document = std::move(document);
        reading->success = success;
        reading->error = readError;
    });
    // Listed and connected before the start: a very short reading could otherwise finish with no
    // one listening, or end up in readingEnded without being found in the list.
    m_readings.append(reading);
    // With m_context as the receiver the handler runs in that object's thread, not in the one that
    // has just finished reading.
    QObject::connect(reading->thread, &QThread::finished, &m_context, [this, reading] {
        if (!reading->thread)
            return; // waited for already
        // The finished signal is sent shortly before the thread has really ended; waiting closes
        // that gap before the QThread is deleted.
        reading->thread->wait();
        reading->thread->deleteLater();
        reading->thread = nullptr;
        reading->ended = true;
        readingEnded(reading);
    });
    reading->thread->start();
}

// The one place where a result is delivered. Taking the reading off the list comes first, so a
// second call for it, whether queued or from waitForReadings, returns without calling the handler
// again.
void VLDocumentController::readingEnded(const std::shared_ptr<Reading> &reading)
{
    if (!m_readings.removeOne(reading))
        return; // handled already (waitForReadings)
    std::shared_ptr<VLPersistentDocument> document = reading->success ? reading->document : nullptr;
    if (!reading->success && reading->document) {
        // Torn down here, where its notifications are expected.
        reading->document->close();
    }
    // From here the local pointer is the document's owner on behalf of the reading, so the
    // document does not live on merely because a connection still holds the reading.
    reading->document.reset();
    // Settled before any alert or handler runs, so that the file on disk is already in its final
    // state when they look at it.
    settleUpgrade(reading->path, reading->keptOriginal, document != nullptr);
    reading->keptOriginal.clear();
    if (document)
        finishOpening(document.get(), reading->typeName);
    // On failure the document is null, and the error may be null too if the user has already been
    // told. A document that the handler does not keep is released afterwards, as it has not been
    // added to m_documents here.
    if (reading->completion)
        reading->completion(document, reading->error);
}

// Blocks until no reading is outstanding and delivers each result from within this call. A handler
// may start another reading, so the list is looked at afresh each time round instead of being
// walked once.
void VLDocumentController::waitForReadings()
{
    while (!m_readings.isEmpty()) {
        const std::shared_ptr<Reading> reading = m_readings.first();
        if (reading->thread) {
            reading->thread->wait();
            reading->thread->deleteLater();
            // Makes the finished handler, which may still be queued for this thread, return at
            // once.
            reading->thread = nullptr;
        }
        reading->ended = true;
        readingEnded(reading);
    }
}

// A path that was set is returned unchecked. Otherwise, for an application in /usr/bin, the first
// executable file of /usr/bin/vellumar-convert and /usr/libexec/vellumar/vellumar-convert is
// taken.
QString VLDocumentController::converterPath() const
{
    if (!m_converterPath.isEmpty())
        return m_converterPath;
    // Installed and built alike, the converter lies beside the application;
    // a packaging may keep it among the prefix's helper programs instead.
    const QDir folder(QCoreApplication::applicationDirPath());
    const QString beside = folder.filePath(QStringLiteral("vellumar-convert"));
    for (const QString &candidate : {beside, folder.filePath(QStringLiteral("../libexec/vellumar/vellumar-convert"))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    // Missing: its launch failure names where it was looked for.
    return beside;
}

// Upgrade and import both start the converter here, so the path and the time limit in force apply
// to both alike.
VLConverterTask::Outcome VLDocumentController::runConverter(const VLConverterTask::Job &job,
                                                            VLProgressPanelControlling *panel) const
{
    return VLConverterTask::run(job, {converterPath(), m_converterTimeout}, panel);
}

namespace {

// The shared progress panel while an upgrade or an import runs: a busy bar
// without Cancel, shown at once and closed on every way out.
class ShownProgressPanel
{
public:
    // The factory may be unset or return nothing; get() is then null, and the conversion runs
    // without a panel.
    ShownProgressPanel(const QString &title, const QString &headline, const QString &subHead)
    {
        if (const auto &make = VLDocumentServices::shared().makeProgressPanel)
            m_panel = make();
        if (!m_panel)
            return;
        m_panel->setPanelTitle(title);
        m_panel->setHeadline(headline);
        m_panel->setSubHead(subHead);
        m_panel->setIsIndeterminate(true);
        m_panel->setProgressText(QString());
        m_panel->setCancelHidden(true);
        m_panel->showWindow();
    }
    ~ShownProgressPanel() { close(); }
    ShownProgressPanel(const ShownProgressPanel &) = delete;
    ShownProgressPanel &operator=(const ShownProgressPanel &) = delete;

    VLProgressPanelControlling *get() const { return m_panel.get(); }
    // May be called early, to clear the way for an alert or for the opening that follows. The
    // pointer is dropped here, so the destructor's call then does nothing.
    void close()
    {
        if (m_panel)
            m_panel->close();
        m_panel.reset();
    }

private:
    std::unique_ptr<VLProgressPanelControlling> m_panel;
};

// Callers of the conversion may pass a null `error`; this keeps the check in one place.
void setConversionError(VLError *error, const VLError &value)
{
    if (error)
        *error = value;
}

// `path` is the user's file, named in the text, while `filePath` is the file the failure is about,
// which may be the converter's output. An empty failure reason is left out rather than shown as a
// blank line.
VLError importError(int code, const QString &path, const QString &typeName, const QString &message,
                    const QString &filePath, const QString &failureReason, const QString &suggestion)
{
    QVariantMap info{{VLError::FilePathKey, filePath}, {VLError::LocalizedRecoverySuggestionKey, suggestion}};
    if (!failureReason.isEmpty())
        info.insert(VLError::LocalizedFailureReasonKey, failureReason);
    // The three texts are put in by one call, so a "%1" or "%2" that happens to occur in a file
    // name is not taken for a placeholder.
    return VLError(
        ConverterErrorDomain, code,
        QStringLiteral("Could not import file %1 of type '%2'. Error message: %3").arg(path, typeName, message), info);
}

const QString UnreadableSuggestion =
    QStringLiteral("Please ensure that the file is readable, and of the expected file type.");

// Whether an upgrade's or an import's conversion ran to a successful end;
// if not, the failure is shown (a launch failure), handed back in `error`
// or, for a cancel, only logged.  The user's file is named in every text.
bool conversionSucceeded(const VLConverterTask::Outcome &outcome, const QString &path, const QString &typeName,
                         ShownProgressPanel &panel, VLError *error)
{
    using Ending = VLConverterTask::Ending;
    // What the converter printed for the user is preferred; a crash or a timeout puts in its own
    // words only if nothing was printed.
    QString message = outcome.standardOutput.trimmed();
    // Endings that return inside the switch are dealt with there. Those that break, namely a
    // non-zero exit status, a crash and a timeout, share the logging and the import error below
    // it.
    switch (outcome.ending) {
    case Ending::NoJobFolder:
        VLLogError(QStringLiteral("Error creating configuration folder %1")
                       .arg(QDir(QDir::tempPath()).filePath(QStringLiteral("Vellumar"))));
        VLLogError(QStringLiteral("Error message: %1").arg(outcome.reason));
        setConversionError(error, VLError(VLFileIO::PosixErrorDomain, EACCES, outcome.reason));
        return false;
    case Ending::JobNotWritten:
        VLLogError(QStringLiteral("Unable to save configuration file to %1").arg(outcome.jobFilePath));
        return false;
    // The user learns of this from the alert, so `error` is left untouched and the caller gets
    // just the failure.
    case Ending::NotStarted: {
        VLLogError(QStringLiteral("Task failed: %1").arg(outcome.commandLine));
        VLAlert alert = VLAlert::alertWithError(
            importError(24, path, typeName, outcome.reason, path, outcome.commandLine, ConverterRecoverySuggestion));
        alert.alertStyle = VLAlertStyle::Critical;
        // The alert is not to wait behind the panel.
        panel.close();
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return false;
    }
    case Ending::Cancelled:
        VLLogInfo(QStringLiteral("The conversion of %1 was cancelled").arg(path));
        return false;
    case Ending::Exited:
        if (outcome.exitCode == 0)
            return true;
        break;
    case Ending::Crashed:
        if (message.isEmpty())
            message = QStringLiteral("The converter stopped unexpectedly.");
        break;
    case Ending::TimedOut:
        if (message.isEmpty())
            message = QStringLiteral("The converter did not finish in time.");
        break;
    }
    VLLogWarn(QStringLiteral("Unable to import file %1 of type %2: %3, exit status %4")
                  .arg(path, typeName, message)
                  .arg(outcome.exitCode));
    if (!outcome.standardError.trimmed().isEmpty())
        VLLogWarn(QStringLiteral("Detailed error message: %1").arg(outcome.standardError.trimmed()));
    setConversionError(error,
                       importError(outcome.exitCode, path, typeName, message, path, message, UnreadableSuggestion));
    return false;
}

// A converter that reported success must have written its output.
bool outputWritten(const QString &output, const QString &path, const QString &typeName, VLError *error)
{
    // Checks only that a regular file is there; whether it is a usable package shows when it is
    // opened.
    if (QFileInfo(output).isFile())
        return true;
    const QString message = QStringLiteral("The converter wrote no file at %1.").arg(output);
    VLLogWarn(
        QStringLiteral("Unable to import file %1 of type %2: %3, exit status %4").arg(path, typeName, message).arg(0));
    // The converter's own status for an output it could not write.
    setConversionError(error, importError(4, path, typeName, message, output, message, UnreadableSuggestion));
    return false;
}

// Must be called straight after the failed rename, since the reason is taken from errno.
VLError renameError(const QString &from, const QString &to)
{
    // Saved first, because building the texts below may itself change errno.
    const int code = errno;
    return VLError(
        VLFileIO::PosixErrorDomain, code,
        QStringLiteral("%1 could not be moved to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(code))),
        {{VLError::FilePathKey, to}});
}

// rename(2): replaces the target in one step.
bool moveReplacing(const QString &from, const QString &to)
{
    // A rename works only within one file system, which is why upgrade first copies the new
    // package into the folder of the user's file.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A copy whose bytes are checked against the source's.
bool copyChecked(const QString &from, const QString &to, VLError *error)
{
    // QFile::copy does not overwrite, so `to` must be a new name. Unlike the conversion helpers,
    // this one needs a non-null `error`.
    QFile source(from);
    if (!source.copy(to)) {
        *error = VLError(VLFileIO::PosixErrorDomain, EIO, source.errorString(), {{VLError::FilePathKey, to}});
        return false;
    }
    // Both files are read again for the comparison, so a copy that was cut short is noticed before
    // the original is moved.
    if (VLResourceManager::sha1OfFileAtPath(from) != VLResourceManager::sha1OfFileAtPath(to)) {
        *error = VLError(VLFileIO::PosixErrorDomain, EIO,
                         QStringLiteral("The copy of %1 at %2 differs from it.").arg(from, to),
                         {{VLError::FilePathKey, to}});
        return false;
    }
    return true;
}

} // namespace

// Converts into a new file of the repository, copies the result beside the user's file and swaps
// the two by renaming. The user's file stays untouched until the checked copy lies next to it.
// Returns `path` both after an upgrade and when none was needed, and an empty string on failure.
QString VLDocumentController::upgrade(const QString &path, const QString &typeName, VLError *error,
                                      QString *keptOriginal)
{
    const QFileInfo file(path);
    ShownProgressPanel panel(QStringLiteral("Upgrading"),
                             QStringLiteral("Please wait while Vellumar upgrades this file to the latest version"),
                             QStringLiteral("Upgrading file %1").arg(file.fileName()));
    const QString output = VLResourceManager::nextAvailableFileRepositoryFileName();
    if (output.isEmpty())
        return QString(); // the repository's alert said why
    VLConverterTask::Job job = VLConverterTask::Job::forOperation(VLConverterTask::Upgrade);
    job.inputFile = path;
    job.outputFile = output;
    const VLConverterTask::Outcome outcome = runConverter(job, panel.get());
    if (!conversionSucceeded(outcome, path, typeName, panel, error)) {
        // Half a package is of no use; the name was a new one.
        QFile::remove(output);
        return QString();
    }
    // Asked before the output is looked for, since without an upgrade no output is required.
    // `keptOriginal` stays empty, so settleUpgrade will leave the file alone.
    if (outcome.standardOutput.startsWith(NoUpgradeRequiredMessage))
        return path;
    if (!outputWritten(output, path, typeName, error))
        return QString();

    // The upgrade is copied beside the file, so that the replacement below
    // is a rename within one folder.
    const QString folder = file.absolutePath();
    const QString copy = QDir(folder).filePath(VLDataObject::generateUUID());
    VLError copyError;
    if (!copyChecked(output, copy, &copyError)) {
        VLLogError(QStringLiteral("Error copying from %1 to %2: error %3")
                       .arg(output, copy, copyError.localizedDescription()));
        QFile::remove(copy);
        setConversionError(error, copyError);
        return QString();
    }
    // The checked copy has taken over, so a leftover here is only logged and does not stop the
    // upgrade.
    if (!QFile::remove(output))
        VLLogError(QStringLiteral("Could not remove temp file from %1").arg(output));

    // The original stays aside until the upgrade has opened.
    const QString kept =
        QDir(folder).filePath(QStringLiteral("%1.original-%2").arg(file.fileName(), VLDataObject::generateUUID()));
    VLError moveError;
    // For "Plan.vl5" the first rename makes "Plan.vl5.original-" plus a UUID, and the second puts
    // the upgraded copy at "Plan.vl5". If the first fails, the file has not been moved; if the
    // second fails, the original goes back to its name.
    bool moved = moveReplacing(path, kept);
    if (!moved) {
        moveError = renameError(path, kept);
    } else if (!moveReplacing(copy, path)) {
        // The error is taken before the original is moved back, as that rename could overwrite
        // errno.
        moveError = renameError(copy, path);
        moveReplacing(kept, path);
        moved = false;
    }
    if (!moved) {
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Critical;
        alert.messageText = QStringLiteral("Could not move file");
        alert.informativeText = QStringLiteral("Vellumar was unable to move the file: %1 to %2.").arg(output, path);
        alert.buttonTitles = {QStringLiteral("OK")};
        panel.close();
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        setConversionError(error, moveError);
        return QString();
    }
    // With this name the caller takes on the duty to call settleUpgrade once the outcome of the
    // reading is known; until then both the upgraded file and the original lie in the folder.
    if (keptOriginal)
        *keptOriginal = kept;
    return path;
}

// Ends what upgrade began, and does nothing if no original was set aside. `opened` tells whether
// the upgraded package could be read: if so the original is deleted, otherwise it is renamed over
// the upgraded file.
void VLDocumentController::settleUpgrade(const QString &path, const QString &keptOriginal, bool opened)
{
    if (keptOriginal.isEmpty())
        return;
    if (opened) {
        if (!QFile::remove(keptOriginal))
            VLLogError(QStringLiteral("Could not remove the original of the upgraded file at %1").arg(keptOriginal));
        return;
    }
    // The upgraded package did not open: the file is as it was.
    if (moveReplacing(keptOriginal, path))
        VLLogWarn(QStringLiteral("The upgraded %1 did not open; the original is back in its place").arg(path));
    else
        VLLogError(
            QStringLiteral("The original of %1 could not be put back; it is kept at %2").arg(path, keptOriginal));
}

// Repacks the two formats that need it, has the converter write a native package into the scratch
// root and opens that package. Messages about the conversion name the user's file, even when the
// converter was given a repacked one.
std::shared_ptr<VLPersistentDocument> VLDocumentController::import(const QString &path, const QString &typeName,
                                                                   VLError *error)
{
    ShownProgressPanel panel(QStringLiteral("Importing"),
                             QStringLiteral("Please wait while Vellumar completes the import"),
                             QStringLiteral("Importing from %1").arg(QFileInfo(path).fileName()));
    // What the import makes in the scratch root goes when it is over.
    QStringList scratch;
    // The list is captured by reference, so names added further down are removed as well, on each
    // return from here on.
    const auto cleanUp = qScopeGuard([&scratch] { VLImportRepacking::removeScratch(scratch); });
    QString input = path;
    if (typeName == QLatin1String("MindNode"))
        input = VLImportRepacking::repackMindNode(path, scratch, error);
    else if (typeName == QLatin1String("OmniOutliner3"))
        input = VLImportRepacking::repackOmniOutliner3(path, scratch, error);
    // An empty path means that the repacking failed; what it had entered in the list by then is
    // still removed.
    if (input.isEmpty())
        return nullptr;

    const QString root = VLPersistentDocument::scratchFoldersRoot();
    const QString imports = QDir(root).filePath(QStringLiteral("VellumarImports"));
    // The folder is shared by all imports and only made if it is not there yet; the package inside
    // gets a UUID for a name, so imports do not overwrite each other.
    if (root.isEmpty() || (!QFileInfo(imports).isDir() && !VLFileIO::createPrivateFolder(imports))) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        VLLogError(QStringLiteral("Error creating imports folder %1").arg(imports));
        VLLogError(QStringLiteral("Error message: %1").arg(reason));
        setConversionError(error,
                           VLError(VLFileIO::PosixErrorDomain, EACCES, reason, {{VLError::FilePathKey, imports}}));
        return nullptr;
    }
    VLConverterTask::Job job = VLConverterTask::Job::forOperation(VLConverterTask::Import);
    job.inputFile = input;
    job.outputFile = QDir(imports).filePath(VLDataObject::generateUUID() + QStringLiteral(".vl5import"));
    job.importer = typeName;
    job.exporter = VLConverterTask::NativeFormatName;
    // The converted package is read into the document's own scratch folder.
    scratch.append(job.outputFile);
    VLLogDebug(QStringLiteral("About to start importing"));
    const VLConverterTask::Outcome outcome = runConverter(job, panel.get());
    VLLogDebug(QStringLiteral("Finished importing"));
    // An exit status of 0 alone is not enough: the package must also exist before it is opened.
    if (!conversionSucceeded(outcome, path, typeName, panel, error)
        || !outputWritten(job.outputFile, path, typeName, error))
        return nullptr;
    // The opening can show alerts of its own, about a newer version or a repair, which should not
    // lie behind the panel.
    panel.close();
    // Goes through the version check and finishOpening like a native file. The reading is over
    // when this returns, so the package can be removed with the rest of the scratch files.
    auto document = makeDocumentWithContentsOfURL(job.outputFile, ImportedTypeName, error);
    if (document)
        document->setImported(true);
    return document;
}

// Reads the contents from one place and files the document under another. The path is set after
// the reading, so that it replaces whatever the opening left there; there is no version check or
// upgrade on this way.
std::shared_ptr<VLPersistentDocument> VLDocumentController::makeDocumentForURL(const QString &path,
                                                                               const QString &contentsPath,
                                                                               const QString &typeName, VLError *error)
{
    auto document = plainOpening(contentsPath, typeName, error);
    // A repaired reading stays untitled: nothing is saved over `path` unasked.
    if (document && document->repairReport().isEmpty())
        document->setFileURL(path);
    return document;
}

std::shared_ptr<VLPersistentDocument> VLDocumentController::openDocumentWithContentsOfURL(const QString &path,
                                                                                          VLError *error)
{
    QString typeName = typeForContentsOfURL(path);
    // An unknown or missing extension is no refusal: the file is tried as a native package, and
    // the version check reports it if it is none.
    if (typeName.isEmpty())
        typeName = NativeTypeName;
    auto document = makeDocumentWithContentsOfURL(path, typeName, error);
    if (!document)
        return nullptr;
    // Listing the document gives it its lasting owner and makes it the current one before its
    // windows are created.
    addDocument(document);
    document->makeWindowControllers();
    return document;
}

void VLDocumentController::addDocument(const std::shared_ptr<VLPersistentDocument> &document)
{
    // Null is ignored. A document already listed is not added twice, and it does not become the
    // current one again either.
    if (!document || m_documents.contains(document))
        return;
    m_documents.append(document);
    m_currentDocument = document.get();
}

// Only compares `document` and does not follow it, as the call comes after the document has closed
// and taking it off the list may destroy it.
void VLDocumentController::removeDocument(VLPersistentDocument *document)
{
    for (qsizetype i = 0; i < m_documents.size(); ++i)
        if (m_documents.at(i).get() == document) {
            m_documents.removeAt(i);
            break;
        }
    // Done even if the document was not in the list, since setCurrentDocument does not require
    // that. The most recently added of the remaining documents takes its place.
    if (m_currentDocument == document)
        m_currentDocument = m_documents.isEmpty() ? nullptr : m_documents.last().get();
}

VLPersistentDocument *VLDocumentController::currentDocument() const
{
    return m_currentDocument;
}

// Does not take ownership and does not check the list; null is allowed and means that there is no
// current document.
void VLDocumentController::setCurrentDocument(VLPersistentDocument *document)
{
    m_currentDocument = document;
}
