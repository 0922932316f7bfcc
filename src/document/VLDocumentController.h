#pragma once

#include "document/VLConverterTask.h"
#include "platform/VLNotificationCenter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class VLError;
class VLPersistentDocument;
class VLProgressPanelControlling;
struct QMetaObject;

// The application's one document controller: every file becomes a document
// through it.  Before a native package is read it looks at the package's
// `file-version` in meta.xml: the current version opens, a newer one opens
// after a warning, an older one (or a package without meta.xml) is upgraded
// first; foreign formats are imported.  Upgrading and importing run the
// converter program (VLConverterTask) while the progress panel shows; the
// user's file is never lost: an upgrade keeps the original aside until the
// upgraded package has opened and puts it back when it does not.
class VLDocumentController
{
public:
    // The first controller made is the shared one; the application makes one.
    VLDocumentController();
    ~VLDocumentController();
    VLDocumentController(const VLDocumentController &) = delete;
    VLDocumentController &operator=(const VLDocumentController &) = delete;
    static VLDocumentController *sharedDocumentController();

    static constexpr int CurrentFileVersion = 6;
    static const QString NativeTypeName;              // "vl5"
    static const QString ImportedTypeName;            // "vl5import"
    static const QString MachErrorDomain;             // "NSMachErrorDomain"
    static const QString LastSuccessfulOpenFolderKey; // "LastSuccessfulOpenFolder"
    static const QString LastSuccessfulSaveFolderKey; // "LastSuccessfulSaveFolder"
    // The twelve foreign formats, imported through the converter.
    static const QStringList &foreignTypeNames();
    // The type name of a file by its extension: "vl5", "vltheme", a foreign
    // format's name, or empty.
    static QString typeForContentsOfURL(const QString &path);

    // The class of documents of a type: the document class for the native
    // types and "ThemeEditor", none for foreign formats (never opened as such).
    const QMetaObject *documentClassForType(const QString &typeName) const;
    // New, Open and Open Recent ("newDocument:", "openDocument:",
    // "openRecentDocument:") are disabled while the current document's window
    // shows a presentation full screen outside Edit Mode.
    bool validateUserInterfaceItem(const QString &action) const;
    // The open panel's start folder: the last folder opened from, else saved
    // to, else the Documents folder, else home.
    QString openPanelStartFolder() const;

    // The opening decision: the version check, the newer-version warning, the
    // upgrade, the import, or the plain reading.  Null on failure with the
    // error set (when one is given) unless the failure was shown already.
    std::shared_ptr<VLPersistentDocument> makeDocumentWithContentsOfURL(const QString &path, const QString &typeName,
                                                                        VLError *error = nullptr);
    // Told once a reading off the calling thread has ended: the document, or
    // null and why (a null error when the failure was shown already).
    using OpeningHandler =
        std::function<void(const std::shared_ptr<VLPersistentDocument> &document, const VLError &error)>;
    // The same opening with the reading on a reading thread of its own.  The
    // version check, its warning and any conversion run here first; then the
    // package is read on the reading thread, which touches only the new
    // document object, its scratch folder and its resource store.  The
    // document and every object of its model are then given to this thread,
    // and `completion` is called here from the event loop (never before this
    // call has returned).  A reading that fails tears its document down here.
    // Call on a thread with an event loop (the main thread).
    void makeDocumentWithContentsOfURL(const QString &path, const QString &typeName, OpeningHandler completion);
    // Readings still running on their threads; waitForReadings() lets them
    // end and calls their handlers.  The controller waits for them when it goes.
    int readingsInFlight() const { return int(m_readings.size()); }
    void waitForReadings();

    // A document for `path` read from a separate contents file (an autosaved
    // copy); it is untitled when `path` is empty.
    std::shared_ptr<VLPersistentDocument> makeDocumentForURL(const QString &path, const QString &contentsPath,
                                                             const QString &typeName, VLError *error = nullptr);
    // Makes, adds and shows the document of a file (its type from its name).
    std::shared_ptr<VLPersistentDocument> openDocumentWithContentsOfURL(const QString &path, VLError *error = nullptr);

    // The open documents; the current one is the last added or made current.
    // A document that closes leaves the list once its tear-down is over.
    void addDocument(const std::shared_ptr<VLPersistentDocument> &document);
    void removeDocument(VLPersistentDocument *document);
    const QList<std::shared_ptr<VLPersistentDocument>> &documents() const { return m_documents; }
    VLPersistentDocument *currentDocument() const;
    void setCurrentDocument(VLPersistentDocument *document);

    // The converter program: the path set here, else `vellumar-convert`
    // beside the application (or in ../libexec/vellumar below its prefix).
    QString converterPath() const;
    void setConverterPath(const QString &path) { m_converterPath = path; }
    // Milliseconds a conversion may run before it is stopped; 0: no limit.
    int converterTimeout() const { return m_converterTimeout; }
    void setConverterTimeout(int milliseconds) { m_converterTimeout = qMax(0, milliseconds); }
    // The converter's answer to an upgrade that is not needed.
    static const QString NoUpgradeRequiredMessage; // "No Upgrade Required"

    // Seconds between autosaves of edited documents; 0: no autosaving.
    double autosavingDelay() const { return m_autosavingDelay; }
    void setAutosavingDelay(double seconds) { m_autosavingDelay = seconds > 0 ? seconds : 0; }

private:
    std::shared_ptr<VLPersistentDocument> plainOpening(const QString &path, const QString &typeName, VLError *error);
    // The package to read for a native file after the version check: the
    // file itself, or its upgraded copy; empty when nothing opens.
    // `keptOriginal`: where an upgrade put the original aside, to be
    // settled once the reading has ended (settleUpgrade).
    QString packageToRead(const QString &path, const QString &typeName, VLError *error, QString *keptOriginal);
    // The document of a successful reading, as it is handed out.
    static void finishOpening(VLPersistentDocument *document, const QString &typeName);
    struct Reading;
    void readingEnded(const std::shared_ptr<Reading> &reading);
    std::shared_ptr<VLPersistentDocument> import(const QString &path, const QString &typeName, VLError *error);
    // Replaces an older package by its upgrade: the path to read (the file
    // itself, also when no upgrade was needed), or empty when nothing opens.
    QString upgrade(const QString &path, const QString &typeName, VLError *error, QString *keptOriginal);
    // After the reading of an upgraded package: the kept original goes when
    // it opened and comes back when it did not.
    static void settleUpgrade(const QString &path, const QString &keptOriginal, bool opened);
    VLConverterTask::Outcome runConverter(const VLConverterTask::Job &job, VLProgressPanelControlling *panel) const;

    QList<std::shared_ptr<VLPersistentDocument>> m_documents;
    // Readings on their threads, oldest first.
    QList<std::shared_ptr<Reading>> m_readings;
    // Owns the deferred removals of closed documents, so none outlives the controller.
    QObject m_context;
    VLObserverToken m_willCloseObserver;
    VLPersistentDocument *m_currentDocument = nullptr;
    QString m_converterPath;
    // Long enough for any map, short of a converter that hangs.
    int m_converterTimeout = 30 * 60 * 1000;
    double m_autosavingDelay = 0;
};
