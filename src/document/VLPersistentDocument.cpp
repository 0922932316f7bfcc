/*
 * Runs the life of a document object: making a new or off-screen one, loading its model from
 * parsed XML, attaching window controllers, following the selection, judging what is unsaved, and
 * taking it all apart. The factories build the model root, hang its elements into the XML trees,
 * then wipe undo actions and the change count so that setup does not count as an edit. Edited
 * state comes from comparing the undo manager's change count with the counts remembered at the
 * last save and autosave. Closing goes through prepareForClosing, which waits for saves first and
 * then releases things in a fixed order. Window, calendar and inspector work is reached through
 * the shared VLDocumentServices callbacks.
 */
#include "document/VLPersistentDocument.h"

#include "document/VLAutosavedContents.h"
#include "document/VLDocumentServices.h"
#include "document/VLResourceManager.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLHyperlink.h"
#include "model/VLLLControlPoint.h"
#include "model/VLMetadataHistory.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLKeyValueChange.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "styles/VLCornerStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLOutlineNumberFormatItem.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDMetadata.h"
#include "model/VLDTopic.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLSpellChecker.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

VL_LOGGER(VLPersistentDocumentLifecycle)

const QString VLPersistentDocument::MainDocumentTypeName = QStringLiteral("Vellumar 5 Mind Map Document");
const QString VLPersistentDocument::ThemeFileTypeName = QStringLiteral("vltheme");
const QString VLPersistentDocument::ThemeEditorTypeName = QStringLiteral("ThemeEditor");
const QString VLPersistentDocument::WillCloseNotification = QStringLiteral("VLDocumentWillClose");
const QString VLPersistentDocument::DeselectSlidesNotification = QStringLiteral("DeselectSlidesForDocument");
const QString VLPersistentDocument::FinishEditingVisualNotification =
    QStringLiteral("VLFinishEditingVisualNotification");

namespace {
VLDocumentServices &sharedServices()
{
    // Built on first use, so it does not depend on the order in which static objects of different
    // source files are constructed. The callbacks in it may be unset, which is why the code here
    // tests each one before calling it.
    static VLDocumentServices services;
    return services;
}
} // namespace

const VLDocumentServices &VLDocumentServices::shared()
{
    return sharedServices();
}

void VLDocumentServices::setShared(VLDocumentServices services)
{
    // The whole set is replaced. References handed out earlier by shared() stay valid and see the
    // new callbacks.
    sharedServices() = std::move(services);
}

namespace {

// 128 random bits from the system's generator as 32 hexadecimal digits.
QString makeDocumentToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    // Each word is padded to eight digits, so 0x1a2b gives 00001a2b. Without the padding, small
    // words would shorten the token, and different word sequences could run together into the same
    // text.
    for (quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return token;
}

} // namespace

// The value classes a saved document may name in its lists.  Each is entered
// once; entering them all before any document is read means a list is never
// dropped only because no object of its class had been made yet.
static void registerDocumentValueClasses()
{
    VLChildrenLayoutState::registerValueClass();
    VLHyperlink::registerValueClass();
    VLLLControlPoint::registerValueClass();
    VLMetadataHistory::registerValueClass();
    VLProportionAndColorHolder::registerValueClass();
    VLCornerStyle::registerValueClass();
    VLOutlineNumberFormatItem::registerValueClass();
    VLThemedColor::registerValueClass();
    VLThemedFont::registerValueClass();
}

VLPersistentDocument::VLPersistentDocument(int documentType)
    : m_documentType(documentType),
      m_undoManager(std::make_unique<VLUndoManager>()),
      m_documentXML(VLXMLDocument::document()),
      m_styleSheetXML(VLXMLDocument::document()),
      m_metadataXML(VLXMLDocument::document()),
      m_documentToken(makeDocumentToken())
{
    // Done in the constructor because loading is a member function: by the time any document can
    // be read, the classes are registered.
    registerDocumentValueClasses();
    VLLogWarn(QStringLiteral("Initializing %1 normal").arg(QString::asprintf("%p", static_cast<void *>(this))));
    m_undoManager->setLevelsOfUndo(100);
    m_undoManager->setCoalescesTasks(true);
    m_styleSheetXML->setRootElement(VLXMLElement::initWithName(QStringLiteral("style-sheet")));
    // The flag and the registration are switched together: the flag is what hasUndoManager()
    // reports, the registration is what the undo manager itself obeys.
    if (documentType == ThemeGeneratorDocumentType || documentType == ImageGenerationDocumentType) {
        // Off-screen documents keep no undo.
        m_hasUndoManager = false;
        m_undoManager->disableUndoRegistration();
    }
}

VLPersistentDocument::~VLPersistentDocument()
{
    // Does nothing if the document was already closed. The undo manager has to outlive this call,
    // because closing still empties it and switches its registration off.
    prepareForClosing();
    m_undoManager.reset();
}

void VLPersistentDocument::setVellumarDocument(const std::shared_ptr<VLDDocument> &vellumarDocument)
{
    m_vellumarDocument = vellumarDocument;
}

// --- Creating, loading and closing the model -----------------------------------------

std::shared_ptr<VLPersistentDocument> VLPersistentDocument::initWithType(const QString &typeName, VLError *error,
                                                                         int documentType)
{
    // Nothing here reports a failure, so the caller's error is left untouched.
    Q_UNUSED(error);
    // The type name wins over the documentType argument. It must be settled before construction,
    // since the document's type is a const member and the constructor chooses the undo setup by
    // it.
    if (typeName == ThemeEditorTypeName)
        documentType = ThemeEditorDocumentType;
    auto document = std::make_shared<VLPersistentDocument>(documentType);
    VLLogWarn(QStringLiteral("Initializing %1 with type %2")
                  .arg(QString::asprintf("%p", static_cast<void *>(document.get())), typeName));
    if (typeName == ThemeFileTypeName) {
        document->m_hasUndoManager = false;
        document->m_undoManager->disableUndoRegistration();
    } else {
        // Repeated tasks coalesce only in documents read from a file.
        document->m_undoManager->setCoalescesTasks(false);
    }
    document->m_undoInitialized = true;
    document->m_fileType = typeName;
    // Called for its effect: the resource store exists before the model root is built.
    document->resourceManager();
    const auto root = VLDDocument::initWithDocument(document.get());
    // The model's own elements become the roots of the content and metadata trees, so what is
    // saved later is what the model holds.
    document->m_documentXML->setRootElement(root->element());
    if (root->vlMetadata())
        document->m_metadataXML->setRootElement(root->vlMetadata()->element());
    // The result is dropped on purpose; asking for the tag now is what gives the new document one,
    // and closing hands it back.
    root->spellCheckTag();
    root->tryToSelectDefaultThemeForMap(root->selectedMap());
    // Comes after the default theme is applied. Otherwise the user's first undo could take back
    // part of the setup, and an untouched new document would show as edited.
    document->m_undoManager->removeAllActions();
    document->clearChangeCount();
    return document;
}

std::shared_ptr<VLPersistentDocument> VLPersistentDocument::initOffscreen(int documentType)
{
    // Undo is already off, as the constructor does that for both off-screen types. Unlike
    // initWithType, this path takes no spell-check tag and applies no default theme.
    auto document = std::make_shared<VLPersistentDocument>(documentType);
    VLLogWarn(QStringLiteral("Initializing %1 for %2")
                  .arg(QString::asprintf("%p", static_cast<void *>(document.get())),
                       documentType == ImageGenerationDocumentType ? QStringLiteral("image generation")
                                                                   : QStringLiteral("theme generation")));
    document->m_undoInitialized = true;
    document->m_fileType = MainDocumentTypeName;
    document->resourceManager();
    const auto root = VLDDocument::initWithDocument(document.get());
    document->m_documentXML->setRootElement(root->element());
    if (root->vlMetadata())
        document->m_metadataXML->setRootElement(root->vlMetadata()->element());
    document->m_undoManager->removeAllActions();
    document->clearChangeCount();
    return document;
}

std::shared_ptr<VLPersistentDocument> VLPersistentDocument::initForImageGeneration()
{
    return initOffscreen(ImageGenerationDocumentType);
}

std::shared_ptr<VLPersistentDocument> VLPersistentDocument::initForThemeGeneration()
{
    return initOffscreen(ThemeGeneratorDocumentType);
}

bool VLPersistentDocument::readFromXMLDocuments(const std::shared_ptr<VLXMLDocument> &contentXML,
                                                const std::shared_ptr<VLXMLDocument> &styleSheetXML,
                                                const std::shared_ptr<VLXMLDocument> &metadataXML,
                                                const QVariantMap &macMetaData, VLError *error)
{
    // Checked before any member changes, so a call refused here leaves the document as it was.
    // Only the content tree is required; a missing style sheet or metadata tree is replaced by an
    // empty one below.
    if (!contentXML || !contentXML->rootElement()) {
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 1, QStringLiteral("The document holds no content."));
        return false;
    }
    m_documentXML = contentXML;
    if (styleSheetXML && styleSheetXML->rootElement())
        m_styleSheetXML = styleSheetXML;
    else
        m_styleSheetXML->setRootElement(VLXMLElement::initWithName(QStringLiteral("style-sheet")));
    if (metadataXML && metadataXML->rootElement()) {
        m_metadataXML = metadataXML;
    } else {
        m_metadataXML = VLXMLDocument::document();
        m_metadataXML->setRootElement(VLXMLElement::initWithName(QStringLiteral("meta")));
    }
    m_macMetaData = macMetaData;

    // From here until the flag is cleared the document counts as loading, which also keeps
    // hasUnautosavedChanges() false. Undo registration is off for the same stretch, so building
    // the model leaves nothing to undo.
    setIsLoadingDocument(true);
    m_undoManager->disableUndoRegistration();
    bool loaded = true;
    // Both handlers only record the failure and fall through, because the loading flag and undo
    // registration must be restored whether or not the load succeeded. A failed load does not roll
    // back the trees taken above or what the model has read so far.
    try {
        // The returned root is not needed: it installs itself through setVellumarDocument, so the
        // member is set when the next line uses it. A root that already exists is loaded into
        // again.
        if (!m_vellumarDocument)
            VLDDocument::initWithDocument(this);
        m_vellumarDocument->loadFromElement(m_documentXML->rootElement(), this);
        // The metadata tree now points at the model's record instead of the parsed element, so
        // later changes to the record reach the saved metadata.
        if (m_vellumarDocument->vlMetadata())
            m_metadataXML->setRootElement(m_vellumarDocument->vlMetadata()->element());
    } catch (const VLException &exception) {
        loaded = false;
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 2, exception.reason());
    } catch (const std::exception &exception) {
        loaded = false;
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 2, QString::fromLocal8Bit(exception.what()));
    }
    setIsLoadingDocument(false);
    // Runs after the loading flag is cleared but before undo registration returns, so the clean-up
    // is treated as ordinary work on the model and still cannot be undone.
    if (loaded && m_vellumarDocument)
        m_vellumarDocument->cleanupThemes();
    m_undoManager->enableUndoRegistration();
    m_undoManager->removeAllActions();
    return loaded;
}

void VLPersistentDocument::setIsLoadingDocument(bool loading)
{
    m_isLoadingDocument = loading;
    m_loadingDate = loading ? QDateTime::currentDateTime() : QDateTime();
}

void VLPersistentDocument::cleanupTopics()
{
    if (!m_vellumarDocument)
        return;
    // A copy of the list is walked, because removeTopic changes the pool while the loop is
    // running.
    const auto topics = m_vellumarDocument->topics();
    for (const auto &topic : topics)
        if (topic->countOfTopicNodes() == 0)
            m_vellumarDocument->removeTopic(topic);
}

namespace {

bool &processEndsAfterClosing()
{
    static bool ends = false;
    return ends;
}

// Never freed: what it holds goes with the process.
std::vector<std::function<void()>> &leftForProcessEnd()
{
    static auto *left = new std::vector<std::function<void()>>;
    return *left;
}

} // namespace

void VLPersistentDocument::setProcessEndsAfterClosing(bool ends)
{
    processEndsAfterClosing() = ends;
}

void VLPersistentDocument::tearDownWhatWasLeftForProcessEnd()
{
    // The list is emptied before anything runs. A tear-down that closes another document adds to
    // the fresh list without disturbing this loop, and a second call does not repeat work already
    // done.
    const auto left = std::exchange(leftForProcessEnd(), {});
    for (const auto &tearDown : left)
        tearDown();
}

// The order matters throughout: saves end first, observers are told while the model still exists,
// observations go before the objects they watch, and files are removed after the model has let go
// of them.
void VLPersistentDocument::prepareForClosing()
{
    if (m_userIsClosingDocument)
        return;
    // A save still writing (or waiting to) ends first: closing, or quitting,
    // never cuts the user's file short.  Its handler may have closed us.
    waitForSaves();
    if (m_userIsClosingDocument)
        return;
    // Set before the work starts, so that a handler or observer which closes the document again
    // during the tear-down returns at once.
    m_userIsClosingDocument = true;
    closeRoundtripLinks();
    // Whatever the user answered, the file now says what the document is:
    // the autosaved contents are not offered back.
    if (m_autosavedContents)
        m_autosavedContents->discard();
    // Undo actions can keep model objects alive, so they are dropped before the model.
    // Registration goes off too, so that the tear-down itself records no new ones.
    if (m_undoManager) {
        m_undoManager->removeAllActions();
        m_undoManager->disableUndoRegistration();
    }
    const VLDocumentServices &services = VLDocumentServices::shared();
    if (m_vellumarDocument) {
        if (m_vellumarDocument->hasSpellCheckTag())
            VLSpellChecker::closeSpellDocumentWithTag(m_vellumarDocument->spellCheckTag());
        // Posted while the model, its maps and the selection are still in place, so observers can
        // still read them.
        VLNotificationCenter::defaultCenter().postNotificationName(WillCloseNotification, this);
        for (const auto &map : m_vellumarDocument->maps())
            map->clearSelectedTopicNodes();
        const bool terminating = services.applicationIsTerminating && services.applicationIsTerminating();
        if (!terminating && (m_documentType == InteractiveDocumentType || m_documentType == ThemeEditorDocumentType)
            && services.immediatelyUpdateInspectors)
            services.immediatelyUpdateInspectors();
        const bool processEnds = processEndsAfterClosing();
        if (m_mainWindowController) {
            if (processEnds)
                m_mainWindowController->prepareForProcessEnd();
            else
                m_mainWindowController->prepareForDocumentClosing();
            if (auto *presentation = m_mainWindowController->presentationController())
                presentation->prepareForDocumentClosing();
        }
        // The selection callbacks capture this object and read the model, so they are removed
        // before either is taken apart.
        VLKVONotificationCenter::defaultCenter()->removeObserver(this);
        m_observedMap = nullptr;
        m_iCalSynchronizer.reset();
        if (m_thumbnailManager) {
            m_thumbnailManager->prepareForRemoval();
            m_thumbnailManager.reset();
        }
        VLNotificationCenter::defaultCenter().postNotificationName(DeselectSlidesNotification,
                                                                   m_vellumarDocument.get());
        // Moving the two pointers into the closure leaves the members null, so the rest of this
        // method and later calls see no model or window. The closure keeps the same order as the
        // branch below: model first, then the controller's removal.
        if (processEnds) {
            // Held where the process's end finds it; nothing of it is freed
            // before then unless asked.
            leftForProcessEnd().push_back(
                [model = std::move(m_vellumarDocument), controller = std::move(m_mainWindowController)] {
                    if (controller)
                        controller->prepareForDocumentClosing();
                    model->prepareForDeletion();
                    if (controller)
                        controller->prepareForRemoval();
                });
        } else {
            m_vellumarDocument->prepareForDeletion();
            if (m_mainWindowController)
                m_mainWindowController->prepareForRemoval();
            // Undo actions keep model objects alive; they went above, so the
            // model goes now and no object outlives what it reaches.
            m_vellumarDocument.reset();
        }
    }
    // Stands outside the model block because a document read from a theme file holds a theme of
    // its own, which has to go whether or not there is a model root.
    if (m_theme) {
        m_theme->prepareForDeletion();
        m_theme.reset();
    }
    m_hasUndoManager = false;
    // The test is essential: QDir takes an empty path to mean the current directory, so without it
    // a document that never made a scratch folder would delete the program's working directory.
    if (!m_unzippedFolder.isEmpty())
        QDir(m_unzippedFolder).removeRecursively();
    removeExtractedAttachments();
    // These repeat the resets above for a document without a model root, where that whole block
    // was skipped.
    m_mainWindowController.reset();
    m_iCalSynchronizer.reset();
    m_thumbnailManager.reset();
}

void VLPersistentDocument::close()
{
    prepareForClosing();
}

// The answer is given exactly once on each path shown here: by the theme sheet, by the live-link
// question when it takes the matter over, or directly at the end. The document itself is not
// closed here.
void VLPersistentDocument::canCloseDocument(const std::function<void(bool)> &shouldClose)
{
    VLLogDebug(
        QStringLiteral("Closing document %1").arg(m_vellumarDocument ? m_vellumarDocument->description() : QString()));
    if (m_documentType == ThemeEditorDocumentType) {
        if (!isDocumentEdited()) {
            shouldClose(true);
            return;
        }
        VLAlert alert;
        alert.messageText = QStringLiteral("Unsaved Changes");
        alert.informativeText = QStringLiteral("Do you want to save the changes to this theme?");
        alert.buttonTitles = {QStringLiteral("Yes"), QStringLiteral("Cancel"), QStringLiteral("No")};
        // The sheet may be answered after the document is gone, so the callback holds it weakly
        // and checks before showing the saver.
        std::weak_ptr<VLPersistentDocument> weak = std::static_pointer_cast<VLPersistentDocument>(shared_from_this());
        VLAlertPresenter::sharedPresenter()->beginSheetModal(
            alert, nullptr, [weak, shouldClose](int returnCode, const VLAlert &) {
                if (returnCode == VLAlertPresenter::FirstButtonReturn) {
                    // Yes answers false, because the document must stay open while the saver
                    // works. The saver is shown from the next pass of the event loop, after this
                    // callback has returned.
                    shouldClose(false);
                    // The theme saver closes the document once the theme is saved.
                    QTimer::singleShot(0, [weak] {
                        const auto document = weak.lock();
                        const auto &show = VLDocumentServices::shared().showThemeSaver;
                        if (document && show)
                            show(document.get(), true);
                    });
                } else {
                    // The second button is Cancel and keeps the document open; No, the third,
                    // closes it and drops the changes.
                    shouldClose(returnCode != VLAlertPresenter::SecondButtonReturn);
                }
            });
        return;
    }
    // True means that the live-link question has taken over answering shouldClose, so nothing more
    // may be done here.
    if (m_roundtripLink && canCloseRoundtripDocument(shouldClose))
        return;
    // Copies edited in other programs are offered back while they still can be.
    if (!currentEditedAttachments().isEmpty() && VLDocumentServices::shared().offerEditedAttachments)
        VLDocumentServices::shared().offerEditedAttachments(this);
    if (m_vellumarDocument && m_vellumarDocument->iCalAutoSync().toBool() && m_iCalSynchronizer) {
        // The change count tells whether the synchronisation altered the model. If it is 12 before
        // and 12 after, the timestamp stays as it was; if it has moved to 13, the time is
        // recorded.
        const quint64 before = m_undoManager->changeCount();
        m_iCalSynchronizer->synchronizeWithICal();
        if (m_undoManager->changeCount() != before)
            m_vellumarDocument->setICalLastSyncTimestamp(QDateTime::currentDateTime());
    }
    shouldClose(true);
}

// --- The window and its controllers --------------------------------------------------

void VLPersistentDocument::makeWindowControllers()
{
    const VLDocumentServices &services = VLDocumentServices::shared();
    // A document holding a theme was read from a theme file and gets no window, observers or
    // thumbnails.
    if (!m_theme) {
        if (services.makeMainWindowController && !m_mainWindowController) {
            m_mainWindowController = services.makeMainWindowController(this);
            if (m_mainWindowController)
                m_mainWindowController->showWindow();
        }
        observeSelection();
        if (m_vellumarDocument && services.makeICalSynchronizer)
            setICalSynchronizer(services.makeICalSynchronizer(m_vellumarDocument.get()));
        if (m_documentType == InteractiveDocumentType && m_vellumarDocument && services.makeThumbnailManager)
            setThumbnailManager(services.makeThumbnailManager(m_vellumarDocument.get()));
        if (m_thumbnailManager) {
            m_thumbnailManager->validateAndRenameMapFiles();
            m_thumbnailManager->regenerateAllSlides();
        }
    }
    // Making the controllers may touch the model; whatever that recorded is dropped, so a document
    // just shown starts unchanged.
    if (m_vellumarDocument) {
        m_undoManager->removeAllActions();
        clearChangeCount();
    }
    // Comes after the clearing, so changes the calendar brings in are not wiped along with the
    // setup.
    if (m_iCalSynchronizer)
        m_iCalSynchronizer->initializeFromICal();
}

void VLPersistentDocument::observeSelection()
{
    if (!m_vellumarDocument)
        return;
    // The callback is looked up at each call, so services replaced later take effect without
    // observing again.
    auto updateInspectors = [this] {
        const auto &update = VLDocumentServices::shared().updateInspectors;
        if (update && (m_documentType == InteractiveDocumentType || m_documentType == ThemeEditorDocumentType))
            update();
    };
    // Follows two levels: which map is selected, and which nodes are selected in that map. The
    // prior option gives a call before the change, to let go of the old map; the initial option
    // gives one at once, so the map selected now is followed from the start.
    m_vellumarDocument->addObserver(
        this, QStringLiteral("selectedMap"),
        [this, updateInspectors](const QString &, VLObject *, const VLKeyValueChange &change) {
            if (change.isPrior) {
                // The observed map is held by a QPointer, which turns null if the map was deleted
                // meanwhile; then there is nothing to remove.
                if (auto *map = qobject_cast<VLObject *>(m_observedMap.data()))
                    VLKVONotification::removeObservations(map, this, QStringLiteral("selectedTopicNodes"), nullptr);
                m_observedMap = nullptr;
                return;
            }
            VLDMap *map = m_vellumarDocument ? m_vellumarDocument->selectedMap() : nullptr;
            m_observedMap = map;
            if (map)
                map->addObserver(
                    this, QStringLiteral("selectedTopicNodes"),
                    [updateInspectors](const QString &, VLObject *, const VLKeyValueChange &) { updateInspectors(); },
                    VLKeyValueObservingOptionInitial);
            // Needed even though observing the map already updates once, because with no selected
            // map that path is not taken.
            updateInspectors();
        },
        VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior);
}

void VLPersistentDocument::removeWindowController()
{
    // Takes away only the window side; the model, the undo manager and the scratch folder stay,
    // unlike in prepareForClosing.
    if (!m_mainWindowController)
        return;
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    m_observedMap = nullptr;
    m_mainWindowController->prepareForRemoval();
    m_iCalSynchronizer.reset();
    if (m_thumbnailManager) {
        m_thumbnailManager->prepareForRemoval();
        m_thumbnailManager.reset();
    }
    if (auto *presentation = m_mainWindowController->presentationController())
        presentation->prepareForDocumentClosing();
    m_mainWindowController->prepareForDocumentClosing();
    m_mainWindowController.reset();
}

void VLPersistentDocument::setICalSynchronizer(std::shared_ptr<VLCalendarSynchronizing> synchronizer)
{
    m_iCalSynchronizer = std::move(synchronizer);
}

void VLPersistentDocument::setThumbnailManager(std::shared_ptr<VLThumbnailManaging> manager)
{
    m_thumbnailManager = std::move(manager);
}

QList<VLDTopicNode *> VLPersistentDocument::selectedObjects() const
{
    VLDMap *map = m_vellumarDocument ? m_vellumarDocument->selectedMap() : nullptr;
    return map ? map->selectedTopicNodes() : QList<VLDTopicNode *>();
}

QString VLPersistentDocument::displayName() const
{
    // The tests run from the most specific name to the least, and the first match wins. The file
    // name loses only its last suffix: Plan.v2.vl5 shows as Plan.v2. A repaired document has no
    // file of its own, so it is named after the damaged one, as in Plan (repaired).
    if (m_documentType == ThemeEditorDocumentType)
        return QStringLiteral("Theme Editor");
    if (m_roundtripLink)
        return QStringLiteral("Roundtrip from %1 (%2)")
            .arg(m_roundtripLink->sourceName(), m_roundtripLink->sourceApplicationName());
    if (!m_fileURL.isEmpty())
        return QFileInfo(m_fileURL).completeBaseName();
    if (m_isUnsavedDuplicate && !m_duplicateName.isEmpty())
        return m_duplicateName;
    if (!m_repairedFromPath.isEmpty())
        return QStringLiteral("%1 (repaired)").arg(QFileInfo(m_repairedFromPath).completeBaseName());
    return QStringLiteral("Untitled");
}

VLError VLPersistentDocument::willPresentError(const VLError &error) const
{
    if (error.isNull()) {
        VLLogError(QStringLiteral("Tried to present error with class %1").arg(QStringLiteral("null")));
        VLLogError(QStringLiteral("Supposed error object: %1").arg(error.description()));
        return VLError();
    }
    VLNotificationCenter::defaultCenter().postNotificationName(
        FinishEditingVisualNotification, m_vellumarDocument ? m_vellumarDocument->selectedMap() : nullptr);
    VLLogError(QStringLiteral("About to present an error at the document level!"));
    return error;
}

bool VLPersistentDocument::isDocumentEdited() const
{
    // A repaired document counts as edited even when the counts agree, since no file holds its
    // repaired form yet.
    return m_unsavedRepair || (m_undoManager && m_undoManager->changeCount() != m_savedChangeCount);
}

bool VLPersistentDocument::hasUnautosavedChanges() const
{
    if (m_isLoadingDocument || m_documentType == ThemeEditorDocumentType)
        return false;
    // Uses its own remembered count, apart from the saved one. With a save at 5, an autosave at 8
    // and the count at 8, the document is edited but has nothing new to autosave.
    return m_undoManager && m_undoManager->changeCount() != m_autosavedChangeCount;
}

QString VLPersistentDocument::autosavedContentsFileURL()
{
    if (!m_autosavedContents)
        m_autosavedContents = std::make_unique<VLAutosavedContents>();
    return m_autosavedContents->prepare(m_fileURL, displayName());
}

QString VLPersistentDocument::currentAutosavedContentsFileURL() const
{
    // Only reports the path; unlike autosavedContentsFileURL() it does not create anything.
    return m_autosavedContents ? m_autosavedContents->contentsPath() : QString();
}

void VLPersistentDocument::adoptAutosavedContents(VLAutosavedContents &leftover)
{
    if (!m_autosavedContents)
        m_autosavedContents = std::make_unique<VLAutosavedContents>();
    m_autosavedContents->adopt(leftover);
    // The change count only grows, so it never meets this again until a save.
    m_savedChangeCount = ~quint64(0);
    // The adopted contents already hold what the document shows, so the present count is taken as
    // autosaved: the document is edited, yet no autosave is due until the next change.
    m_autosavedChangeCount = m_undoManager ? m_undoManager->changeCount() : 0;
}

bool VLPersistentDocument::keepAutosavedContentsForNextLaunch()
{
    // True here means that there is nothing to keep, not that something was written.
    if (m_userIsClosingDocument || m_documentType != InteractiveDocumentType || m_fileType == ThemeFileTypeName
        || !isDocumentEdited())
        return true;
    // Waits before comparing counts, because a save in flight may be about to store the very
    // changes in question.
    waitForSaves();
    if (hasUnautosavedChanges()) {
        const QString path = autosavedContentsFileURL();
        VLError error;
        if (path.isEmpty() || !saveToURL(path, MainDocumentTypeName, AutosaveElsewhereOperation, &error)) {
            VLLogError(QStringLiteral("Could not keep the changes of %1: %2")
                           .arg(displayName(), error.localizedDescription()));
            return false;
        }
    }
    // Lets go of the contents so that the discard in prepareForClosing does not remove them. This
    // also happens when the last autosave was already up to date and nothing was written now.
    if (m_autosavedContents)
        m_autosavedContents->release();
    return true;
}

VLResourceManager *VLPersistentDocument::resourceManager()
{
    return VLResourceManager::resourceManagerForDocument(this);
}
