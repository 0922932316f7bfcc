#pragma once

#include "platform/VLObject.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <memory>

class VLDDocument;
class VLError;
class VLResourceManager;
class VLUndoManager;
class VLXMLDocument;

// The document object of one open document (or of one off-screen document):
// the XML trees that are its saved form, its undo manager and its model root.
// Every data object reaches the document through its document link.
//
// Only what the model needs is here so far; reading and writing the package
// come with the document files.
class VLPersistentDocument : public VLObject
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
    ~VLPersistentDocument() override;

    // A new document: the XML documents and property list, the model root
    // (a new document with one map), its metadata element as the root of
    // meta.xml, the spell-checker tag, the user's theme for new maps on the
    // selected map; no undo actions, unchanged.  `typeName` is the document
    // type ("vl5").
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

    // Unpacks the package into the scratch folder and reads content.xml,
    // style-sheet.xml, manifest.xml, meta.xml and mac-metadata.plist from
    // it (missing ones but content.xml become empty), registers the stored
    // files with the resource store and loads the model.  Errors of the zip
    // container and the XML parser are handed on; "VLFileLoading" 1 when
    // content.xml gives no document.
    bool readFromURL(const QString &path, const QString &typeName, VLError *error = nullptr);
    // Writes the package: drops unused resources, writes the XML entries
    // (declared version "1.0", encoding "utf-8") and the property list into
    // the scratch folder, and packs them, the stored files (read straight
    // from the resource cache) and the thumbnails in the package's order.
    // "VLFileSaving" 2 for a resource without hash, 3 naming the resources
    // whose files are missing; nothing is written to `path` then.
    bool writeToURL(const QString &path, const QString &typeName, int saveOperation, VLError *error = nullptr);
    // The package's entries in order, each with the file it is read from.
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
    // Removes all undo actions, switches registration off, closes the
    // spell-checker tag when one was handed out, and tears the model down.
    void prepareForClosing();

    int documentType() const { return m_documentType; }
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
    const int m_documentType;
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
    bool m_isAboutToBeSaved = false;
};
