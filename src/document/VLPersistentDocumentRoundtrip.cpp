// The document's live links: a document made for another program's request
// to edit a map, sending the edited map back, and images that came from
// other programs edited there and sent back here.

#include "document/VLPersistentDocument.h"

#include "document/VLDocumentController.h"
#include "document/VLDocumentServices.h"
#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLArchiver.h"
#include "platform/VLError.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

VL_LOGGER(VLPersistentDocument)

namespace {

// PDF and TIFF are the two picture types read from a returning edit. When a reply offers both,
// roundtripLinkDidSendEdit takes the PDF.
const QString RoundtripPdfType = QStringLiteral("application/pdf");
const QString RoundtripTiffType = QStringLiteral("image/tiff");

// Writes the bytes in one piece, or leaves nothing behind.
bool writeRoundtripFile(const QString &path, const QByteArray &data)
{
    // QSaveFile writes to a temporary file and renames it over the path in commit(). A failed open
    // or a short write stops the chain before commit(), so a file already at the path keeps its
    // old content.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

void tellUserAboutRoundtrip(const QString &message, const QString &information)
{
    VLAlert alert;
    alert.messageText = message;
    alert.informativeText = information;
    alert.buttonTitles = {VLLocalizedString("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

} // namespace

// --- The server's side: a document for another program's map ------------------------------------

std::shared_ptr<VLPersistentDocument> VLPersistentDocument::initWithRoundtrip(
    const std::shared_ptr<VLRoundtripLink> &link, VLError *error)
{
    // The early exits share this helper: it logs the reason, fills the caller's error if one was
    // passed, and returns the null document.
    auto fail = [error](const QString &reason) {
        VLLogError(QStringLiteral("Could not open the live-link request: %1").arg(reason));
        if (error)
            *error = VLError(QStringLiteral("VLFileLoading"), 1, reason);
        return std::shared_ptr<VLPersistentDocument>();
    };
    if (!link)
        return fail(QStringLiteral("No link"));
    // The request is outside input: the wrapper and the archive inside are
    // checked before anything is made of them.
    QString reason;
    const std::optional<QByteArray> archive = VLRoundtripPasteboard::applicationDataFromPropertyList(
        link->pasteboard().dataForType(VLRoundtripPasteboardType), nullptr, &reason);
    if (!archive)
        return fail(reason);
    const std::optional<QVariant> unarchived = VLArchiver::unarchiveObjectWithData(*archive, &reason);
    // An archive can be read without trouble and still hold something other than a map. The reader
    // then leaves no reason to pass on, so a fixed text is used.
    if (!unarchived || unarchived->typeId() != QMetaType::QVariantMap)
        return fail(unarchived ? QStringLiteral("The request holds no map") : reason);
    const QVariantMap dictionary = unarchived->toMap();

    // The error goes straight to initWithType, which is why a null document is returned here
    // without calling fail.
    auto document = initWithType(VLDocumentController::NativeTypeName, error);
    if (!document)
        return nullptr;
    // The document owns the link, while the link gets only a plain pointer back, so the two do not
    // keep each other alive. closeLinkIfNeeded clears that pointer again.
    document->m_roundtripLink = link;
    link->setRepresentedObject(document.get());
    VLResourceManager *store = document->resourceManager();
    // The scratch folder, made now, holds the resource folder.
    document->unzippedFolder();
    // Names of files that could not be stored are gathered here, so the user gets one alert at the
    // end instead of one for each file.
    QStringList unwritten;

    // Turns each entry into a resource, writes its bytes into the resource folder and hands the
    // paths to the store's registerResource, which moves the main file on into the shared cache.
    // An entry that fails is dropped and the loop goes on with the next.
    const auto takeResources = [&](const QVariant &entries, bool isAttachment) {
        for (const QVariant &entry : entries.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap values = entry.toMap();
            auto resource = VLDResource::initWithDocument(document.get());
            resource->populateFromDictionary(values, false, document.get());
            // A url that would leave the resource folder names no file.
            const QString path = store ? store->pathInResourceFolder(resource->url()) : QString();
            // Only images carry a fallback picture; for an attachment the path stays empty and no
            // fallback is written.
            const QString fallbackPath = !store || isAttachment || resource->fallbackUrl().isEmpty()
                                             ? QString()
                                             : store->pathInResourceFolder(resource->fallbackUrl());
            // Without a store the path is empty, so written starts out false and the entry is left
            // before the store is used further down. Each later step runs only while written is
            // still true.
            bool written = !path.isEmpty();
            // A url such as "Images/a.png" names a subfolder that a new document may not have yet.
            if (written && !QDir().mkpath(QFileInfo(path).absolutePath())) {
                VLLogError(QStringLiteral("Could not create a folder to store the images in at %1")
                               .arg(QFileInfo(path).absolutePath()));
                written = false;
            }
            if (written && !writeRoundtripFile(path, values.value(QStringLiteral("data")).toByteArray())) {
                VLLogError(QStringLiteral("Error saving resource data to %1").arg(path));
                written = false;
            }
            // A fallback that cannot be written is only logged. The resource still has its main
            // file, so it stays.
            if (written && !fallbackPath.isEmpty()
                && !writeRoundtripFile(fallbackPath, values.value(QStringLiteral("fallback-data")).toByteArray()))
                VLLogError(QStringLiteral("Error saving resource data to %1").arg(fallbackPath));
            // A record whose file is not there would only fail the next save:
            // it is left out and the user told which files are missing.
            if (!written) {
                if (path.isEmpty())
                    VLLogWarn(QStringLiteral("Live-link resource with a path outside the resources: %1")
                                  .arg(resource->url()));
                // The user knows the original file name better than the package url, so the url is
                // shown only when there is no such name.
                unwritten << (resource->originalFilename().isEmpty() ? resource->url() : resource->originalFilename());
                // The half-made resource is taken apart: it is cut from the document, and undo
                // steps that target it are dropped so that undo cannot reach a resource the store
                // never held.
                resource->prepareForDeletion();
                resource->setPersistentDocument(nullptr);
                if (VLUndoManager *undo = document->undoManager())
                    undo->removeAllActionsWithTarget(resource);
                continue;
            }
            bool registered = false;
            // The try stands inside the loop, so an exception over one resource costs that
            // resource alone and the remaining entries are still taken.
            try {
                registered = store->registerResource(resource, path, fallbackPath, isAttachment);
            } catch (const std::exception &e) {
                VLLogError(
                    QStringLiteral("Could not take the live-link resource %1: %2").arg(resource->url(), e.what()));
            }
            // A resource the store turned down, for instance because its id is already registered,
            // is taken apart in the same way.
            if (!registered) {
                resource->prepareForDeletion();
                resource->setPersistentDocument(nullptr);
                if (VLUndoManager *undo = document->undoManager())
                    undo->removeAllActionsWithTarget(resource);
            }
        }
    };
    // Both lists are registered before the map is populated below, so the resources are in the
    // store by the time the map is read.
    takeResources(dictionary.value(QStringLiteral("images")), false);
    takeResources(dictionary.value(QStringLiteral("attachments")), true);

    // The request's map takes the place of the new document's default one.
    VLDDocument *model = document->vellumarDocument();
    if (model && !model->maps().isEmpty()) {
        // The new map is created and selected before the blank one is removed, so the document is
        // not left without a map in between. If no map can be created the blank one stays. A map
        // read only in part is kept, with a warning in the log.
        const std::shared_ptr<VLDMap> blank = model->maps().first();
        const std::shared_ptr<VLDMap> map = model->createMap();
        if (map) {
            if (!map->populateFromDictionary(dictionary, false, document.get()))
                VLLogWarn(QStringLiteral("The live-link map was read only in part"));
            model->setSelectedMap(map.get());
            model->removeMap(blank);
        }
    }
    // Filling the document is not something the user did. With the undo steps and the change count
    // cleared it starts out unedited, and hasEditedRoundtripData stays false until a real change
    // is made.
    if (VLUndoManager *undo = document->undoManager())
        undo->removeAllActions();
    document->clearChangeCount();
    // The alert waits until the document is complete, and it lists the missing files joined by
    // commas.
    if (!unwritten.isEmpty())
        tellUserAboutRoundtrip(
            VLLocalizedString("Some files of the map could not be stored"),
            VLLocalizedString("The map was opened without them: %1").arg(unwritten.join(QStringLiteral(", "))));
    return document;
}

// True only for a document that holds a request's link and has changed since it was opened or last
// sent, as sending resets the change count.
bool VLPersistentDocument::hasEditedRoundtripData() const
{
    return m_roundtripLink && isDocumentEdited();
}

// Offers the selected map on the link's pasteboard in two forms, editable data and a PDF, and
// tells the framework to send them. The result is false only when the document has no link.
bool VLPersistentDocument::sendRoundtripEdit()
{
    if (!m_roundtripLink)
        return false;
    VLDDocument *model = vellumarDocument();
    // The thumbnail is brought up to date before anything is offered, so data built during the
    // sending does not carry an old picture.
    VLDMap *map = model ? model->selectedMap() : nullptr;
    if (map && m_thumbnailManager)
        m_thumbnailManager->synchronouslyUpdateImageForMap(map);
    VLRoundtripLinkPasteboard &pasteboard = m_roundtripLink->pasteboard();
    // The callback can outlive the window, so it holds the controller weakly: it does not keep the
    // window alive, and it answers with empty bytes once the window is gone.
    std::weak_ptr<VLDocumentWindowControlling> window = m_mainWindowController;
    pasteboard.declareTypes({VLRoundtripPasteboardType, RoundtripPdfType}, [window](const QString &type) {
        const auto controller = window.lock();
        return controller ? controller->pasteboardProvideDataForType(type) : QByteArray();
    });
    // The PDF is drawn and stored right here, while the editable form comes from the window
    // controller through the callback above.
    pasteboard.setData(map ? map->pdfRepresentation() : QByteArray(), RoundtripPdfType);
    VLRoundtripFramework::shared().sendEdit(*m_roundtripLink);
    // Sent changes no longer count as unsaved, so canCloseRoundtripDocument does not ask about
    // them again.
    clearChangeCount();
    return true;
}

void VLPersistentDocument::closeLinkIfNeeded()
{
    if (!m_roundtripLink)
        return;
    // Moving the pointer out empties the member before the framework is called, so a nested call
    // returns at the test above. The local pointer keeps the link alive until closeLink is done.
    const std::shared_ptr<VLRoundtripLink> link = std::move(m_roundtripLink);
    link->setRepresentedObject(nullptr);
    VLRoundtripFramework::shared().closeLink(*link);
}

// Ends both roles of the document: the link it was opened for, and the links of images being
// edited elsewhere.
void VLPersistentDocument::closeRoundtripLinks()
{
    closeLinkIfNeeded();
    // The list is emptied first and a local copy is walked. A roundtripLinkDidClose that arrives
    // during closeLink changes the member list and cannot disturb this loop.
    const QList<std::shared_ptr<VLRoundtripLink>> links = std::exchange(m_roundtripLinksBeingEdited, {});
    for (const auto &link : links) {
        // The mark on the resource has to go before the represented object is cleared, since that
        // object is the way to find the resource.
        if (auto *resource = qobject_cast<VLDResource *>(link->representedObject()))
            if (VLResourceManager *store = resourceManager())
                store->setResourceBeingEditedInRoundtrip(resource, false);
        link->setRepresentedObject(nullptr);
        VLRoundtripFramework::shared().closeLink(*link);
    }
}

// Returns false when there is nothing to ask; shouldClose is then not called and the caller goes
// on by itself. Returns true when the answer is given through shouldClose, at once or from the
// event loop. The document must still hold its link, because the question names the link's source
// application.
bool VLPersistentDocument::canCloseRoundtripDocument(const std::function<void(bool)> &shouldClose)
{
    if (!isDocumentEdited())
        return false;
    VLAlert alert;
    alert.messageText = VLLocalizedString("Unsaved Changes");
    alert.informativeText =
        VLLocalizedString("You have unsaved changes in this document.\n\nWould you like the changes "
                          "to be sent to %1 before you close the document?")
            .arg(m_roundtripLink->sourceApplicationName());
    // The order decides the codes tested below: Yes is the first button, Cancel the second, and No
    // falls through to the end, where the document closes without sending.
    alert.buttonTitles = {VLLocalizedString("Yes"), VLLocalizedString("Cancel"), VLLocalizedString("No")};
    const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
    if (answer == VLAlertPresenter::SecondButtonReturn) {
        shouldClose(false);
        return true;
    }
    if (answer == VLAlertPresenter::FirstButtonReturn) {
        sendRoundtripEdit();
        // The edit is on its way before the window goes.
        QTimer::singleShot(0, [shouldClose] { shouldClose(true); });
        return true;
    }
    shouldClose(true);
    return true;
}

// --- The client's side: images made by other programs ------------------------------------------

void VLPersistentDocument::editRoundtripData(VLDResource *resource)
{
    if (!resource || !resource->hasRoundtripData())
        return;
    const QVariantMap data = resource->roundtripData();
    VLRoundtripFramework &framework = VLRoundtripFramework::shared();
    std::shared_ptr<VLRoundtripLink> link =
        framework.startEditing(data, displayName(), this, resource->roundtripItemKey());
    // There is one more try after half a second, during which this thread sleeps. Only a second
    // failure is shown to the user.
    if (!link) {
        VLLogWarn(QStringLiteral("Roundtrip link not created - trying again"));
        QThread::msleep(500);
        link = framework.startEditing(data, displayName(), this, resource->roundtripItemKey());
    }
    if (!link) {
        // The program's name and address come from the data stored with the image, so the message
        // can name a program that is not installed here.
        const QString server = data.value(QString::fromLatin1(VLRoundtripPasteboard::ServerAppNameKey)).toString();
        const QString address = data.value(QStringLiteral("ApplicationURL")).toString();
        VLAlert alert;
        alert.messageText = VLLocalizedString("Unable to open Roundtrip");
        alert.informativeText =
            VLLocalizedString("Vellumar could not open your Roundtrip in %1. Please make sure %2 is installed and "
                              "running. If you don't have it installed, you should be able to get it from %3")
                .arg(server, server, address);
        alert.buttonTitles = {VLLocalizedString("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return;
    }
    // The represented object is how the send and close callbacks find the image again, and the
    // list keeps the link alive meanwhile. The mark set in the store is taken back in
    // roundtripLinkDidClose or closeRoundtripLinks.
    link->setRepresentedObject(resource);
    m_roundtripLinksBeingEdited.append(link);
    if (VLResourceManager *store = resourceManager())
        store->setResourceBeingEditedInRoundtrip(resource, true);
}

void VLPersistentDocument::removeRoundtripData(VLDResource *resource)
{
    if (!resource)
        return;
    // An image that is open in another program keeps its link; the beep is the only answer.
    // Otherwise an edit could come back for an image whose link had been removed.
    for (const auto &link : std::as_const(m_roundtripLinksBeingEdited)) {
        if (link->representedObject() == resource) {
            QApplication::beep();
            return;
        }
    }
    const QString source = VLRoundtripFramework::sourceApplicationName(resource->roundtripData());
    VLAlert alert;
    alert.messageText = VLLocalizedString("Confirm Roundtrip Removal");
    alert.informativeText = VLLocalizedString("Removing the roundtrip to %1 means you will no longer be able to edit "
                                              "this image in %2.\n\nAre you sure you want to remove this link?")
                                .arg(source, source);
    alert.buttonTitles = {VLLocalizedString("Yes"), VLLocalizedString("No")};
    if (VLAlertPresenter::sharedPresenter()->runModal(alert) != VLAlertPresenter::FirstButtonReturn)
        return;
    // Data and key go together, as editRoundtripData passes both to startEditing.
    resource->setRoundtripData(QVariant());
    resource->setRoundtripItemKey(QString());
}

// Takes an edited picture back into its resource. The reply must hold the link data and a
// non-empty PDF or TIFF, and both are examined before the resource is touched.
void VLPersistentDocument::roundtripLinkDidSendEdit(VLRoundtripLink &link)
{
    // A link that was closed has no represented object any more, so a late edit ends here.
    auto *resource = qobject_cast<VLDResource *>(link.representedObject());
    if (!resource)
        return;
    VLRoundtripLinkPasteboard &pasteboard = link.pasteboard();
    const bool hasPdf = pasteboard.hasType(RoundtripPdfType);
    if (!pasteboard.hasType(VLRoundtripPasteboardType) || (!hasPdf && !pasteboard.hasType(RoundtripTiffType))) {
        VLLogError(QStringLiteral("Roundtrip server application sent me back data I can't deal with for resource %1")
                       .arg(resource->description()));
        return;
    }
    QString reason;
    const std::optional<QVariantMap> roundtripData =
        VLRoundtripPasteboard::checkedPropertyList(pasteboard.dataForType(VLRoundtripPasteboardType), &reason);
    const QByteArray image = pasteboard.dataForType(hasPdf ? RoundtripPdfType : RoundtripTiffType);
    if (!roundtripData || image.isEmpty()) {
        VLLogError(
            QStringLiteral("Roundtrip server application sent me back data I can't deal with for resource %1: %2")
                .arg(resource->description(), roundtripData ? QStringLiteral("no image") : reason));
        return;
    }
    // The link's data follows only a picture the store took; one it could
    // not take leaves the image as it was (the store told the user).
    if (resource->updateToNewImageFromData(image, hasPdf ? 0 : 1))
        resource->setRoundtripData(*roundtripData);
    else
        VLLogError(QStringLiteral("Could not store the edit sent back for resource %1").arg(resource->description()));
}

void VLPersistentDocument::roundtripLinkDidClose(VLRoundtripLink &link)
{
    VLLogDebug(QStringLiteral("Roundtrip item closed"));
    // The framework holds the link for the call; this keeps it too until
    // the call is over.
    std::shared_ptr<VLRoundtripLink> kept;
    // The link is matched by address. The loop stops right after takeAt, so the shifted indexes do
    // not matter.
    for (qsizetype i = 0; i < m_roundtripLinksBeingEdited.size(); ++i) {
        if (m_roundtripLinksBeingEdited.at(i).get() == &link) {
            kept = m_roundtripLinksBeingEdited.takeAt(i);
            break;
        }
    }
    if (auto *resource = qobject_cast<VLDResource *>(link.representedObject()))
        if (VLResourceManager *store = resourceManager())
            store->setResourceBeingEditedInRoundtrip(resource, false);
    // With the object cleared, an edit arriving after the close finds no resource and is ignored.
    link.setRepresentedObject(nullptr);
}
