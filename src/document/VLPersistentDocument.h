#pragma once

#include "platform/VLObject.h"
#include "platform/VLRoundtripFramework.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class VLAutosavedContents;
class VLCalendarSynchronizing;
class VLDDocument;
class VLDResource;
class VLDTheme;
class VLDTopicNode;
class VLDocumentWindowControlling;
class VLError;
class VLResourceManager;
class VLThumbnailManaging;
class VLUndoManager;
class VLXMLDocument;

// The document object of one open document (or of one off-screen document):
// the XML trees that are its saved form, its undo manager and its model root,
// its resource store and scratch folder, and (once shown) the controllers of
// its window.  Every data object reaches the document through its document
// link.
class VLPersistentDocument : public VLObject, public VLRoundtripClient
{
    Q_OBJECT

public:
    enum DocumentType {
        InteractiveDocumentType = 1,     // an ordinary document in a window
        ThemeGeneratorDocumentType = 2,  // off screen: generates the built-in theme
        ImageGenerationDocumentType = 3, // off screen: renders map images
        ThemeEditorDocumentType = 4,     // the theme editor (no task data)
    };

    // Makes the XML documents (style sheet with its empty root `style-sheet`),
    // the empty property-list dictionary, the undo manager (100 levels,
    // coalescing repeated tasks) and the document's random token.
    explicit VLPersistentDocument(int documentType = InteractiveDocumentType);
    // Tears the document down when closing has not done so.
    ~VLPersistentDocument() override;

    // Type names the document tells apart.
    static const QString MainDocumentTypeName;            // "Vellumar 5 Mind Map Document"
    static const QString ThemeFileTypeName;               // "vltheme"
    static const QString ThemeEditorTypeName;             // "ThemeEditor"
    static const QString WillCloseNotification;           // "VLDocumentWillClose"
    static const QString DeselectSlidesNotification;      // "DeselectSlidesForDocument"
    static const QString FinishEditingVisualNotification; // "VLFinishEditingVisualNotification"

    // Off-screen documents without undo: one a map is copied into to render
    // its images (type 3), and the one the built-in theme is generated in
    // (type 2).  Each has a model root with one map and no window.
    static std::shared_ptr<VLPersistentDocument> initForImageGeneration();
    static std::shared_ptr<VLPersistentDocument> initForThemeGeneration();

    // A new document: the XML documents and property list, the model root
    // (a new document with one map), its metadata element as the root of
    // meta.xml, the spell-checker tag, the user's theme for new maps on the
    // selected map; no undo actions, unchanged.  `typeName` is the document
    // type ("vl5"); "ThemeEditor" makes a theme editor (type 4), "vltheme" a
    // document without undo.
    static std::shared_ptr<VLPersistentDocument> initWithType(const QString &typeName, VLError *error = nullptr,
                                                              int documentType = InteractiveDocumentType);

    // The part of opening that follows the parsing of the package: takes the
    // parsed content.xml, style-sheet.xml and meta.xml (none: an empty `meta`)
    // and the property list, and loads the model from them with undo
    // registration off.  An exception while loading gives false and the
    // error "VLFileLoading" code 2 with the exception's reason.
    bool readFromXMLDocuments(const std::shared_ptr<VLXMLDocument> &contentXML,
                              const std::shared_ptr<VLXMLDocument> &styleSheetXML,
                              const std::shared_ptr<VLXMLDocument> &metadataXML, const QVariantMap &macMetaData,
                              VLError *error = nullptr);

    // --- The package (.vl5) ------------------------------------------------------

    // The platform's save operations; 3 and above are autosaves.
    enum SaveOperationType {
        SaveOperation = 0,
        SaveAsOperation = 1,
        SaveToOperation = 2,
        AutosaveElsewhereOperation = 3,
        AutosaveInPlaceOperation = 4,
    };
    static const QString WillSaveNotification; // "VLDocumentWillSaveNotification"

    // Autosaves never write the document's own file: they go to its
    // autosaved contents beside (operation 3), so that the file stays as the
    // user last saved it, and "Don't Save" keeps it so.
    static bool autosavesInPlace() { return false; }
    // Every save may run on a saving thread (the saveToURL with a handler).
    bool canAsynchronouslyWriteToURL(const QString &path, const QString &typeName, int saveOperation) const
    {
        Q_UNUSED(path);
        Q_UNUSED(typeName);
        Q_UNUSED(saveOperation);
        return true;
    }

    // Unpacks the package (type "vltheme": a theme file, read into `theme`)
    // and reads content.xml (parsed as it inflates), style-sheet.xml,
    // manifest.xml, meta.xml and mac-metadata.plist (missing ones but
    // content.xml become empty) straight from it; only the stored files and
    // thumbnails are written to the scratch folder.  Registers the stored
    // files with the resource store and loads the model.  Errors of the zip
    // container and the XML parser are handed on; "VLFileLoading" 1 when
    // content.xml gives no document.
    bool readFromURL(const QString &path, const QString &typeName, VLError *error = nullptr);
    // Writes the package: drops unused resources, writes the XML entries
    // (declared version "1.0", encoding "utf-8") and the property list into
    // the scratch folder, and packs them, the stored files (read straight
    // from the resource cache) and the thumbnails in the package's order.
    // "VLFileSaving" 2 for a resource without hash, 3 naming the resources
    // whose files are missing.  The file at `path` is replaced only by a
    // complete package: any failure leaves it as it was.  What is never
    // written as a package fails with "VLFileSaving" 1 and writes nothing: a
    // theme file, a theme editor (saved through the theme saver) and a
    // document still loading.
    bool writeToURL(const QString &path, const QString &typeName, int saveOperation, VLError *error = nullptr);
    // A save as the user asks for it: writes, and on success takes the path
    // and type as the document's file (save, save as, autosave in place) and
    // marks the document unchanged (not for "save to" and autosaves
    // elsewhere).  Runs on the calling thread, after any save in flight.
    bool saveToURL(const QString &path, const QString &typeName, int saveOperation, VLError *error = nullptr);

    // Told on the main thread when a save on the saving thread has ended:
    // whether the file was written and, if not, why (the old file is then
    // as it was).
    using SaveCompletionHandler = std::function<void(bool success, const VLError &error)>;
    // The same save on a saving thread of its own.  The call returns once
    // the saving thread has copied the XML documents: until then this
    // thread waits, so nobody can change the model under the copy (the
    // observers of "VLDocumentWillSaveNotification" and the clean-ups run on
    // the saving thread meanwhile and must not wait for this one).  The
    // entries are then written and packed from the copies while the user
    // goes on working; edits made from here on are not in the file and
    // leave the document changed.  A save asked for while another is running
    // waits for it, and then starts in turn; a save asked for once the
    // document has begun closing is refused.  Call on the main thread.
    void saveToURL(const QString &path, const QString &typeName, int saveOperation,
                   SaveCompletionHandler completionHandler);
    // Whether a save is running on the saving thread or waiting for one.
    bool isSaving() const;
    // Waits until the running save and the saves waiting behind it have
    // ended; each one's handler is called on the way.  Closing waits this
    // way, so quitting never cuts a save short.
    void waitForSaves();
    // Reads the file again into this object: in-place editing ends, the maps
    // and undo actions go, and a new scratch folder takes the old one's place.
    bool revertToContentsOfURL(const QString &path, const QString &typeName, VLError *error = nullptr);
    // NO while loading and for a theme editor; otherwise whether anything
    // changed since the last save or autosave.
    bool hasUnautosavedChanges() const;
    // The package autosaves write to, in the user's data folder, made ready
    // on first request (empty when it cannot be).  It is removed when the
    // document is saved, reverted or closed, and offered back at the next
    // launch when the application ended without closing the document.
    QString autosavedContentsFileURL();
    // The autosaved contents as they stand (empty before the first autosave).
    QString currentAutosavedContentsFileURL() const;
    // A document reopened from what an ended instance autosaved: it takes
    // the leftover over as its own autosaved contents and shows as changed,
    // since its file does not hold what it shows.
    void adoptAutosavedContents(VLAutosavedContents &leftover);
    // For a document about to close without the user having been asked
    // (the application ends without its quit question): its changes are
    // autosaved now and kept, to be offered back at the next launch, rather
    // than removed with the document.  False when changes could not be kept.
    bool keepAutosavedContentsForNextLaunch();
    bool isDocumentEdited() const;
    // The package's entries in order, each with the file it is read from
    // (the XML entries and the property list are in the scratch folder once
    // a save has written them there).
    bool packageEntries(QList<QPair<QString, QString>> &entries, VLError *error = nullptr);

    // The scratch folder `<per-user temporary folder>/Vellumar/<UUID>`, made
    // fresh and private (0700) on first request; removed with the document
    // object.  Empty when it cannot be made.
    QString unzippedFolder();
    // The per-user temporary folder's "Vellumar" folder, checked to be a
    // private folder of this user (else "Vellumar-<uid>" beside it).
    static QString scratchFoldersRoot();
    // manifest.xml: the resource store's.
    std::shared_ptr<VLXMLDocument> manifestXML();
    bool isAboutToBeSaved() const { return m_isAboutToBeSaved; }

    // Removes from the topic pool every topic that no node shows (at save).
    void cleanupTopics();
    // The tear-down, once per object (later calls return at once): undo
    // actions removed and registration off, the spell-checker tag closed,
    // "VLDocumentWillClose" posted, the selection cleared, the inspectors
    // updated, the window and its controllers prepared for closing, the model
    // torn down, the scratch folder deleted and everything released.
    void prepareForClosing();
    // While set (the application quitting), the tear-down leaves the model
    // and the hidden window to the process's end instead of taking them
    // apart object by object, which costs seconds on a large map; what it
    // does to files and what it announces stay the same.
    static void setProcessEndsAfterClosing(bool ends);
    // What tear-downs left for the process's end, taken apart now.
    static void tearDownWhatWasLeftForProcessEnd();
    // Closing the document: the tear-down.
    void close();
    // Asks whether the document may close and answers through `shouldClose`
    // (perhaps later, from a sheet).  A theme editor with changes asks to save
    // the theme; other documents first synchronise the calendar when the
    // model asks for it.
    void canCloseDocument(const std::function<void(bool shouldClose)> &shouldClose);

    // --- Attachments opened in other programs (VLPersistentDocumentAttachments.cpp)
    // The records of the private copies handed to other programs: each a map
    // with "resourceId", "lastSeenHash", "ignore", "copyFile" and
    // "extractedPath".
    const QList<QVariantMap> &extractedAttachments() const { return m_extractedAttachments; }
    // Readies a private copy of an attachment's cached file for another
    // program.  An earlier copy of the same resource is reused (its record
    // asked about again, with the new "lastSeenHash"); else the cached file
    // is copied to `<private temporary folder>/<UUID>/<name>` (folder 0700,
    // file 0600) and the record kept.  "extractedPath" is set either way.
    // False, logged, when the hash is malformed, the cached file is missing
    // or the copy cannot be made.
    bool prepareForOpeningAttachmentWithSpecification(QVariantMap &specification);
    // The private copies deleted and their records dropped (on closing).
    void removeExtractedAttachments();
    // Whether the record's copy is there and its SHA-1 differs from its
    // "lastSeenHash"; never for a record whose hash is not 40 lower-case
    // hexadecimal digits.
    static bool fileExistsAndHasChanged(const QVariantMap &record);
    // The records whose copies changed and that are not set to be left
    // alone ("ignore" false).
    QList<QVariantMap> currentEditedAttachments() const;
    // Takes a changed copy back into its attachment: the copy's bytes are
    // written to a new cache file and checked, and only then does the
    // resource take the new hash (the old cache file stays: other documents
    // and undo may still use it).  On failure the attachment keeps its
    // content, the user is told, and false is answered.
    bool copyIntoWrapperIfChanged(const QString &resourceId);
    // The user's answers, one map per edited copy: "resourceId", "copyFile"
    // (take it back) and "remember" (answer so from now on: the record is
    // marked "ignore" and keeps "copyFile").  A copy not taken back is not
    // offered again until it changes again.  Then every remembered record
    // whose copy is to be taken back and has changed is taken back.
    void updateAttachedFilesFromSettings(const QList<QVariantMap> &settings);

    // --- Live links (VLPersistentDocumentRoundtrip.cpp) --------------------------
    // A document made for another program's request to edit a map it
    // embedded: a new document whose first map and resources come from the
    // request on the link's pasteboard; saving it sends the map back.  Null,
    // with the reason, when the request cannot be read.
    static std::shared_ptr<VLPersistentDocument> initWithRoundtrip(const std::shared_ptr<VLRoundtripLink> &link,
                                                                   VLError *error = nullptr);
    VLRoundtripLink *roundtripLink() const { return m_roundtripLink.get(); }
    // The links of images being edited in the programs that made them.
    const QList<std::shared_ptr<VLRoundtripLink>> &roundtripLinksBeingEdited() const
    {
        return m_roundtripLinksBeingEdited;
    }
    // A live-link document with changes not yet sent back.
    bool hasEditedRoundtripData() const;
    // saveDocument: of a live-link document: the selected map's picture and
    // live-link data put on the link's pasteboard and sent; the document is
    // then unchanged.  False for other documents.
    bool sendRoundtripEdit();
    // Closes and lets go of the document's own link, if any.
    void closeLinkIfNeeded();
    // Opens the image in the program that made it, trying twice half a
    // second apart; tells the user when that program cannot be reached.
    void editRoundtripData(VLDResource *resource);
    // Removes the image's live link after the user agrees; beeps while the
    // image is being edited.
    void removeRoundtripData(VLDResource *resource);
    void roundtripLinkDidSendEdit(VLRoundtripLink &link) override;
    void roundtripLinkDidClose(VLRoundtripLink &link) override;

    // --- The window and its controllers ----------------------------------------

    // Makes the window controller (not for a theme file), the calendar
    // synchroniser and, for an ordinary document, the thumbnail manager, and
    // follows the selection; then clears the change count.
    void makeWindowControllers();
    // Lets go of the window controller and the controllers made with it.
    void removeWindowController();
    VLDocumentWindowControlling *mainWindowController() const { return m_mainWindowController.get(); }
    VLCalendarSynchronizing *iCalSynchronizer() const { return m_iCalSynchronizer.get(); }
    void setICalSynchronizer(std::shared_ptr<VLCalendarSynchronizing> synchronizer);
    VLThumbnailManaging *thumbnailManager() const { return m_thumbnailManager.get(); }
    void setThumbnailManager(std::shared_ptr<VLThumbnailManaging> manager);
    // The selected topic nodes of the selected map.
    QList<VLDTopicNode *> selectedObjects() const;
    // The name the window shows: "Theme Editor", "Roundtrip from …" for a
    // live-link document, the file's name, the name given to an unsaved
    // duplicate, or "Untitled".
    QString displayName() const;
    void setDuplicateName(const QString &name) { m_duplicateName = name; }
    // Before an error is shown: ends in-place editing and logs.  A null error
    // is not shown: it is logged and null comes back.
    VLError willPresentError(const VLError &error) const;

    int documentType() const { return m_documentType; }
    // Whether undo is registered at all: not in off-screen and theme-file
    // documents, nor once the document has begun closing.
    bool hasUndoManager() const { return m_hasUndoManager; }
    bool undoInitialized() const { return m_undoInitialized; }
    // The file the document was read from or last saved to, and its type.
    const QString &fileURL() const { return m_fileURL; }
    void setFileURL(const QString &path) { m_fileURL = path; }
    const QString &fileType() const { return m_fileType; }
    void setFileType(const QString &type) { m_fileType = type; }
    // What a reading had to repair, one sentence for the user per damaged
    // part (empty for an intact package), and the file it was read from.  A
    // document read through repairs is untitled and stays edited until it is
    // saved, so nothing is written over the damaged file unless the user
    // picks it in Save As.
    const QStringList &repairReport() const { return m_repairReport; }
    const QString &repairedFromPath() const { return m_repairedFromPath; }
    // Set by the document controller on a document made by an import.
    bool imported() const { return m_imported; }
    void setImported(bool imported) { m_imported = imported; }
    bool isUnsavedDuplicate() const { return m_isUnsavedDuplicate; }
    void setIsUnsavedDuplicate(bool duplicate) { m_isUnsavedDuplicate = duplicate; }
    void setIsAboutToBeSaved(bool saving) { m_isAboutToBeSaved = saving; }
    // In a theme editor: the theme being edited.
    const QString &originalThemeId() const { return m_originalThemeId; }
    void setOriginalThemeId(const QString &id) { m_originalThemeId = id; }
    const QString &originalThemeName() const { return m_originalThemeName; }
    void setOriginalThemeName(const QString &name) { m_originalThemeName = name; }
    // The theme of a document read from a theme file.
    VLDTheme *theme() const { return m_theme.get(); }
    // YES for the off-screen document that generates the built-in theme.
    bool themeGenerator() const { return m_documentType == ThemeGeneratorDocumentType; }

    // The model root; none until the root sets itself.  The document owns it.
    VLDDocument *vellumarDocument() const { return m_vellumarDocument.get(); }
    void setVellumarDocument(const std::shared_ptr<VLDDocument> &vellumarDocument);

    VLUndoManager *undoManager() const { return m_undoManager.get(); }
    // The document's resource store, made on first request.
    VLResourceManager *resourceManager();

    // YES once the document has begun closing.
    bool userIsClosingDocument() const { return m_userIsClosingDocument; }
    void setUserIsClosingDocument(bool closing) { m_userIsClosingDocument = closing; }
    // YES while the document is read from its package.
    bool isLoadingDocument() const { return m_isLoadingDocument; }
    void setIsLoadingDocument(bool loading);
    // The time the current load began (invalid while not loading): what is
    // read in one load was changed at one moment, so it is taken once.
    const QDateTime &loadingDate() const { return m_loadingDate; }

    // content.xml (root: the model root's element `document`), style-sheet.xml
    // (root `style-sheet`) and meta.xml (root: the metadata record's `meta`).
    const std::shared_ptr<VLXMLDocument> &documentXML() const { return m_documentXML; }
    const std::shared_ptr<VLXMLDocument> &styleSheetXML() const { return m_styleSheetXML; }
    const std::shared_ptr<VLXMLDocument> &metadataXML() const { return m_metadataXML; }

    // mac-metadata.plist: "printInfoData", "printInfoSettings", "spellCheckTag".
    QVariantMap &macMetaData() { return m_macMetaData; }
    const QVariantMap &macMetaData() const { return m_macMetaData; }

    // A random text made when the document object is made, unique to this
    // open document: the dictionary forms of its objects carry it as
    // "docAddress", so a paste can tell whether it came from the same
    // document.  Unlike an address it is never reused by a later document.
    const QString &documentToken() const { return m_documentToken; }

private:
    struct SaveJob;
    struct PackageWrite;
    static std::shared_ptr<VLPersistentDocument> initOffscreen(int documentType);
    // The save up to the copies (the model's part), then the copies written
    // and packed; `job` is the save on a saving thread, or null.
    bool performSave(const QString &path, const QString &typeName, int saveOperation, SaveJob *job, VLError *error);
    bool resourceEntries(QList<QPair<QString, QString>> &entries, VLError *error);
    static bool writePackage(const PackageWrite &write, VLError *error);
    void unblockUserInteraction(SaveJob *job);
    void startSave(const std::shared_ptr<SaveJob> &job);
    void finishSave(std::shared_ptr<SaveJob> job, bool startNext); // by value: it clears m_runningSave
    // After a successful save: the file, its type and the change counts as
    // they were when the model was copied.
    void didSave(const QString &path, const QString &typeName, int saveOperation, quint64 changeCountAtCopy);
    void clearChangeCount();
    void observeSelection();
    void releaseControllers();
    bool readThemeFile(const QString &folder, VLError *error);

    const int m_documentType;
    bool m_hasUndoManager = true;
    bool m_undoInitialized = false;
    bool m_imported = false;
    bool m_isUnsavedDuplicate = false;
    QString m_duplicateName;
    std::shared_ptr<VLRoundtripLink> m_roundtripLink;
    QList<std::shared_ptr<VLRoundtripLink>> m_roundtripLinksBeingEdited;
    // Closing a live-link document: whether the user was asked already.
    bool canCloseRoundtripDocument(const std::function<void(bool shouldClose)> &shouldClose);
    void closeRoundtripLinks();
    quint64 m_autosavedChangeCount = 0;
    quint64 m_savedChangeCount = 0;
    std::unique_ptr<VLAutosavedContents> m_autosavedContents;
    // The save on the saving thread, and those waiting for it (main thread).
    std::shared_ptr<SaveJob> m_runningSave;
    QList<std::shared_ptr<SaveJob>> m_waitingSaves;
    QString m_fileURL;
    QString m_fileType;
    QStringList m_repairReport;
    QString m_repairedFromPath;
    bool m_unsavedRepair = false;
    QString m_originalThemeId;
    QString m_originalThemeName;
    std::shared_ptr<VLDTheme> m_theme;
    std::shared_ptr<VLDocumentWindowControlling> m_mainWindowController;
    std::shared_ptr<VLCalendarSynchronizing> m_iCalSynchronizer;
    std::shared_ptr<VLThumbnailManaging> m_thumbnailManager;
    // The map whose selection is followed.
    QPointer<QObject> m_observedMap;
    std::shared_ptr<VLDDocument> m_vellumarDocument;
    std::unique_ptr<VLUndoManager> m_undoManager;
    bool m_userIsClosingDocument = false;
    bool m_isLoadingDocument = false;
    QDateTime m_loadingDate;
    std::shared_ptr<VLXMLDocument> m_documentXML;
    std::shared_ptr<VLXMLDocument> m_styleSheetXML;
    std::shared_ptr<VLXMLDocument> m_metadataXML;
    QVariantMap m_macMetaData;
    QString m_documentToken;
    QString m_unzippedFolder;
    QList<QVariantMap> m_extractedAttachments;
    bool m_isAboutToBeSaved = false;
};
