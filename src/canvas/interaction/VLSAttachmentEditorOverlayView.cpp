/*
 * Fills a topic's attachment bubble with one row per attachment plus a last row for adding, and
 * carries out what the rows ask for: add, delete, extract to a folder, open. The rows in m_editors
 * mirror the topic's attachment list, so a change to the list goes through rebuildEditorsArray and
 * then refreshContent, in that order. Files come from the resource cache, found by content hash,
 * and are copied out before anyone sees them. Panels and alerts run nested event loops, so state
 * read before one may have changed after it.
 */
#include "canvas/interaction/VLSAttachmentEditorOverlayView.h"

#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLAttachmentEditorController.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "model/VLDataObject.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLDesktopApplications.h"
#include "platform/VLError.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorkspace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QLineEdit>
#include <QWidget>

VL_LOGGER(VLSAttachmentEditorOverlayView)

namespace {

// Holds true once the user has ticked the suppression box; openAttachment then opens without
// asking.
const QString kDontShowWarningKey = QStringLiteral("DontShowAttachmentWarning");

// Blocks until the alert is dismissed. The answer is dropped, so this suits messages only;
// questions build their own VLAlert and read the result.
void showAlert(const QString &message, const QString &information, const QStringList &buttons = {QStringLiteral("OK")})
{
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = message;
    alert.informativeText = information;
    alert.buttonTitles = buttons;
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

// Empty when the attachment has no resource. A path that comes back is only computed from the hash
// and does not prove that the file exists, so both callers also test isFile.
QString cachedFileOf(const VLDAttachment &attachment)
{
    const VLDResource *resource = attachment.resource().get();
    return resource ? VLResourceManager::cachePathForHash(resource->contentHash()) : QString();
}

} // namespace

// The visual may be null or have no node; m_topic then stays unset and the bubble shows just the
// adding row. The rows must exist before refreshContent, which measures and stacks them. That
// virtual call runs this class's version, as the base part is already built.
VLSAttachmentEditorOverlayView::VLSAttachmentEditorOverlayView(VLSCanvasView *canvas, const QPointF &anchorPoint,
                                                               VLVTopicNodeVisual *visual,
                                                               const AttachmentPtr &selectedAttachment)
    : VLSActionItemView(canvas, anchorPoint), m_visual(visual), m_selectedAttachment(selectedAttachment)
{
    if (visual && visual->topicNode())
        m_topic = visual->topicNode()->topic();
    setAnchorImage(whiteIcon(VLSActionItemVisualLayer::glyphNamed(QStringLiteral("Attachment28"))));
    rebuildEditorsArray();
    refreshContent();
}

VLSAttachmentEditorOverlayView::~VLSAttachmentEditorOverlayView()
{
    // The rows' widgets leave the bubble before the rows that own them are destroyed; the other
    // order would leave the bubble holding widgets whose owners are gone.
    releaseStackedViews();
    m_editors.clear();
}

// Prefers the node the topic belongs to and falls back on the visual's node when the topic has
// none. Null when neither leads to a node, so callers must check.
VLPersistentDocument *VLSAttachmentEditorOverlayView::document() const
{
    VLDTopicNode *node = m_topic ? m_topic->topicNode().get() : nullptr;
    if (!node && m_visual)
        node = m_visual->topicNode();
    return node ? node->persistentDocument() : nullptr;
}

void VLSAttachmentEditorOverlayView::dropEditors()
{
    // Taken out of the bubble first, since the rows below go later and their views must not stay
    // stacked in the meantime.
    releaseStackedViews();
    // A row may be inside one of its own buttons' clicks: rows go once the
    // event being handled is over.
    for (auto &row : m_editors) {
        // Until its deferred deletion the row is still alive, and without an owner it cannot call
        // back into this overlay.
        row->setOwnerView(nullptr);
        row.release()->deleteLater();
    }
    // Only null pointers are left here, because release handed each row over to the event loop.
    m_editors.clear();
}

// Rows are made anew and never reused, so an edit in progress in a row is lost. A topic with two
// attachments gives three rows. Nothing is laid out here; the caller follows with refreshContent.
void VLSAttachmentEditorOverlayView::rebuildEditorsArray()
{
    dropEditors();
    if (m_topic) {
        for (const AttachmentPtr &attachment : m_topic->attachments()) {
            if (!attachment)
                continue;
            auto row = std::make_unique<VLAttachmentEditorController>();
            row->setOwnerView(this);
            row->setAttachment(attachment);
            m_editors.push_back(std::move(row));
        }
    }
    // The row without an attachment comes last, and is there even when the topic has none.
    auto add = std::make_unique<VLAttachmentEditorController>();
    add->setOwnerView(this);
    m_editors.push_back(std::move(add));
}

void VLSAttachmentEditorOverlayView::setSelectedAttachment(const AttachmentPtr &attachment)
{
    m_selectedAttachment = attachment;
    // The rows stay as they are and are only laid out again, since the attachment list has not
    // changed.
    refreshContent();
}

// Widest row by summed heights: rows of 200 by 24 and 260 by 30 give 260 by 54. Despite being
// const it refreshes each row's text fields first, because a view's width is only right once its
// text is in place.
QSizeF VLSAttachmentEditorOverlayView::contentSize() const
{
    double width = 0, height = 0;
    for (const auto &row : m_editors) {
        row->refreshTextFields();
        if (QWidget *view = row->currentView()) {
            width = std::max(width, double(view->width()));
            height += view->height();
        }
    }
    return {width, height};
}

// Each row offers its name field, which gets the keys if that row is the one being edited. Does
// nothing once the overlay is closed.
void VLSAttachmentEditorOverlayView::refreshContent()
{
    layOutEditorRows(m_editors, [](const VLAttachmentEditorController &row) { return row.displayNameField(); });
}

void VLSAttachmentEditorOverlayView::deleteAttachment(const AttachmentPtr &attachment)
{
    if (!m_topic || !attachment || isClosed())
        return;
    // Dropped before the removal, so the overlay does not keep a reference to an attachment the
    // topic no longer has.
    if (m_selectedAttachment == attachment)
        m_selectedAttachment = nullptr;
    m_topic->removeAttachment(attachment);
    if (!m_topic->attachments().isEmpty()) {
        rebuildEditorsArray();
        refreshContent();
    } else {
        // Deleting the last attachment closes the bubble instead of leaving the adding row alone
        // in it.
        dropEditors();
        closeOverlay();
    }
}

void VLSAttachmentEditorOverlayView::addAttachment()
{
    VLPersistentDocument *owner = document();
    if (!m_topic || !owner || isClosed())
        return;
    VLFilePanelRequest request;
    request.allowsMultipleSelection = false;
    const QStringList chosen = VLFilePanelPresenter::sharedPresenter()->runOpenPanel(request, mapView());
    // An empty list means the panel was cancelled, which changes nothing and shows no message.
    if (chosen.isEmpty())
        return;
    // The file is stored as a resource of the document first; the attachment is created only when
    // that has worked, so a failure leaves the topic untouched.
    VLError error;
    const auto resource =
        owner->resourceManager()->createAttachmentResourceForURL(QUrl::fromLocalFile(chosen.first()), &error);
    if (!resource) {
        // Nothing is attached that could not be stored.
        VLLogError(QStringLiteral("Could not attach file %1").arg(chosen.first()));
        showAlert(
            VLLocalizedString("Could Not Attach File"),
            VLLocalizedString("The file %@ could not be attached.").replace(QStringLiteral("%@"), chosen.first()));
        return;
    }
    const auto attachment = VLDAttachment::initWithDocument(owner);
    // Set before the attachment joins the topic, so the topic does not hold it without a resource.
    attachment->setResource(resource);
    m_topic->addAttachment(attachment);
    m_selectedAttachment = nullptr;
    rebuildEditorsArray();
    refreshContent();
}

// An empty string means the user cancelled; both callers then stop without a message.
QString VLSAttachmentEditorOverlayView::chooseFolder(const QString &title)
{
    VLFilePanelRequest request;
    request.title = title;
    request.allowsMultipleSelection = false;
    request.choosesDirectories = true;
    const QStringList chosen = VLFilePanelPresenter::sharedPresenter()->runOpenPanel(request, mapView());
    return chosen.isEmpty() ? QString() : chosen.first();
}

// True means the destination is free for the copy, either from the start or because the user
// agreed to replace what was there. False means skip this file; it is not treated as an error by
// the caller.
bool VLSAttachmentEditorOverlayView::shouldCopyItemToPath(const QString &destination)
{
    const QFileInfo existing(destination);
    // QFileInfo::exists follows links and is false for a link whose target is gone, so the link
    // itself is tested too; it would still occupy the name.
    if (!existing.exists() && !existing.isSymLink())
        return true;
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = QStringLiteral("Overwrite File?");
    alert.informativeText = QStringLiteral("There is already a file named %1.\n\nWould you like to overwrite this file "
                                           "with the one from your Mind Map?")
                                .arg(destination);
    alert.buttonTitles = {QStringLiteral("No"), QStringLiteral("Yes")};
    // Yes is the second button, so any other way of ending the alert keeps the existing file.
    if (VLAlertPresenter::sharedPresenter()->runModal(alert) != VLAlertPresenter::SecondButtonReturn)
        return false;
    // The trash comes first so the replaced file can be recovered; outright removal is tried only
    // when that fails.
    if (VLWorkspace::moveToTrash(destination) || QFile::remove(destination))
        return true;
    showAlert(QStringLiteral("Could Not Delete File"),
              QStringLiteral("The file %1 could not be deleted, and has therefore been skipped for this operation.")
                  .arg(destination));
    VLLogWarn(QStringLiteral("Could not remove file from %1").arg(destination));
    return false;
}

// False stands for a missing source or a failed copy, both already reported to the user. A skipped
// file gives true, with `copied` naming the file that was already there, so callers can still show
// it.
bool VLSAttachmentEditorOverlayView::copyAttachmentToFolder(const AttachmentPtr &attachment, const QString &folder,
                                                            QString *copied)
{
    const QString source = cachedFileOf(*attachment);
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        showAlert(QStringLiteral("File Not Found"),
                  QStringLiteral("The specified file could not be found in the resources for this document."));
        return false;
    }
    // Only the name's last component: a stored name never leaves the folder.
    VLAttachmentEditorController::shownName(*attachment);
    // The resource cannot be null here, as cachedFileOf would have returned an empty path and
    // ended the call above.
    const QString name = VLDResource::safeFileName(attachment->resource()->originalFilename());
    const QString destination = QDir(folder).filePath(name);
    *copied = destination;
    if (!shouldCopyItemToPath(destination))
        return true; // skipped: what is there stays, and counts as done
    QFile file(source);
    // QFile::copy refuses to overwrite, so it depends on shouldCopyItemToPath having cleared the
    // destination.
    if (file.copy(destination))
        return true;
    VLLogError(QStringLiteral("Could not copy file from %1 to %2").arg(source, destination));
    if (!file.errorString().isEmpty())
        VLLogError(QStringLiteral("Error Message: %1").arg(file.errorString()));
    // Passing both paths to one arg call fills the places in a single pass; chained calls would
    // also replace a %2 that happened to be part of the source path.
    showAlert(QStringLiteral("Could not copy file"),
              QStringLiteral("Vellumar could not copy file from %1 to %2.").arg(source, destination));
    return false;
}

bool VLSAttachmentEditorOverlayView::extractFileForAttachment(const AttachmentPtr &attachment)
{
    if (!attachment)
        return false;
    // Checked before the folder panel, so the user is not asked for a folder when there is nothing
    // to copy. The copy checks again, after the panel has run.
    const QString source = cachedFileOf(*attachment);
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        showAlert(QStringLiteral("File Not Found"),
                  QStringLiteral("The specified file could not be found in the resources for this document."));
        return false;
    }
    const QString folder = chooseFolder(QStringLiteral("Select a destination folder to copy the attached file to"));
    if (folder.isEmpty())
        return false;
    QString copied;
    if (!copyAttachmentToFolder(attachment, folder, &copied))
        return false;
    VLWorkspace::sharedWorkspace()->selectFile(copied);
    return true;
}

bool VLSAttachmentEditorOverlayView::extractAllAttachments()
{
    if (!m_topic || m_topic->attachments().isEmpty())
        return false;
    const QString folder = chooseFolder(QStringLiteral("Select a destination folder to copy the attached files to"));
    if (folder.isEmpty())
        return false;
    QStringList copiedPaths;
    // A copy of the list: alerts run event loops.
    const QList<AttachmentPtr> attachments = m_topic->attachments();
    for (const AttachmentPtr &attachment : attachments) {
        QString copied;
        if (!attachment)
            continue;
        // The first failure ends the whole run: with three attachments and a failure on the
        // second, the first copy stays in the folder, the third is not tried and nothing is
        // selected. Two attachments of the same name lead to the overwrite question for the
        // second.
        if (!copyAttachmentToFolder(attachment, folder, &copied))
            return false;
        copiedPaths.append(copied);
    }
    // Only the first file is shown in its folder. The list is empty if every entry was null, and
    // the result is still true.
    if (!copiedPaths.isEmpty())
        VLWorkspace::sharedWorkspace()->selectFile(copiedPaths.first());
    return true;
}

bool VLSAttachmentEditorOverlayView::textField(VLLinkTextField *, const QUrl &openURL)
{
    // A row's link carries the attachment's id as the last component of its path; a path ending in
    // /42 looks for id 42.
    const QString identifier = QFileInfo(openURL.path()).fileName();
    AttachmentPtr found;
    if (m_topic) {
        for (const AttachmentPtr &attachment : m_topic->attachments()) {
            if (attachment && attachment->vlObjectId() == identifier)
                found = attachment;
        }
    }
    // An unknown id is logged and answered with a beep, and the click still counts as handled.
    if (!found) {
        VLLogError(QStringLiteral("Could not find attachment with ID %1").arg(identifier));
        QApplication::beep();
        return true;
    }
    openAttachment(found, applicationForOpening(*found));
    return true;
}

// The preferred application for the file name wins, then the first one listed for the cached file.
// Empty means no particular application, which confirmedOpenAttachment turns into a plain
// openFile.
QString VLSAttachmentEditorOverlayView::applicationForOpening(const VLDAttachment &attachment)
{
    const VLDResource *resource = attachment.resource().get();
    if (!resource)
        return QString();
    const VLDesktopApplications applications;
    if (const auto preferred = applications.preferredApplicationForFileName(resource->originalFilename()))
        return preferred->path;
    const QString cached = VLResourceManager::cachePathForHash(resource->contentHash());
    const QList<VLDesktopApplication> listed =
        cached.isEmpty() ? QList<VLDesktopApplication>()
                         : applications.applicationsForFile(cached, resource->originalFilename());
    return listed.isEmpty() ? QString() : listed.first().path;
}

void VLSAttachmentEditorOverlayView::openAttachment(const AttachmentPtr &attachment, const QString &application)
{
    if (!attachment)
        return;
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(kDontShowWarningKey)) {
        const QString name = attachment->resource() ? attachment->resource()->originalFilename() : QString();
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Warning;
        alert.messageText = VLLocalizedString("Would you like to open: %@ ?").replace(QStringLiteral("%@"), name);
        alert.buttonTitles = {VLLocalizedString("OK"), VLLocalizedString("Cancel")};
        alert.showsSuppressionButton = true;
        alert.suppressionButtonTitle = VLLocalizedString("Don't ask again");
        // The alert runs an event loop in which the overlay may be deleted; the pointer then turns
        // null and the method returns without touching any member.
        const QPointer<VLSAttachmentEditorOverlayView> self = this;
        const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
        // Ticked, the box switches the question off whatever the answer.
        if (alert.suppressionButtonChecked)
            defaults.setBoolForKey(true, kDontShowWarningKey);
        if (answer != VLAlertPresenter::FirstButtonReturn || !self)
            return;
    }
    confirmedOpenAttachment(attachment, application);
}

bool VLSAttachmentEditorOverlayView::confirmedOpenAttachment(const AttachmentPtr &attachment,
                                                             const QString &application)
{
    const VLDResource *resource = attachment ? attachment->resource().get() : nullptr;
    // Both the id and the hash go into the record below, so an attachment lacking either is
    // refused before anything is copied.
    if (!resource || resource->vlObjectId().isEmpty() || resource->contentHash().isEmpty()) {
        showAlert(QStringLiteral("Malformed Attachment"),
                  QStringLiteral("This attachment is missing critical information. Please contact Vellumar Support "
                                 "about this issue"));
        return false;
    }
    VLPersistentDocument *owner = document();
    QVariantMap record;
    record.insert(QStringLiteral("resourceId"), resource->vlObjectId());
    record.insert(QStringLiteral("lastSeenHash"), resource->contentHash());
    record.insert(QStringLiteral("ignore"), false);
    record.insert(QStringLiteral("copyFile"), true);
    record.insert(QStringLiteral("extractedPath"),
                  QDir(QDir::tempPath())
                      .filePath(VLDataObject::generateUUID() + QLatin1Char('/') + resource->originalFilename()));
    // A missing document is reported the same way as a failed preparation. Nothing is opened until
    // the file is in its temporary location, so the application works on that copy and not on the
    // cached file.
    if (!owner || !owner->prepareForOpeningAttachmentWithSpecification(record)) {
        showAlert(QStringLiteral("Error Opening File"),
                  QStringLiteral("The attachment could not be copied into its temporary location for editing. Please "
                                 "see the console log for detailed information."));
        return false;
    }
    // Read from the record after the preparation, so whatever path it holds by then is the one
    // opened.
    const QString path = record.value(QStringLiteral("extractedPath")).toString();
    const std::shared_ptr<VLWorkspace> workspace = VLWorkspace::sharedWorkspace();
    const bool opened =
        application.isEmpty() ? workspace->openFile(path) : workspace->openFileWithApplication(path, application);
    if (!opened) {
        showAlert(QStringLiteral("Error Opening File"),
                  QStringLiteral("The attachment could not be opened for editing. Please open using a different "
                                 "application."));
        return false;
    }
    return true;
}

void VLSAttachmentEditorOverlayView::stopObserving()
{
    // The base class stops first; the selection is then released so that the overlay does not keep
    // the attachment alive while it waits to be deleted.
    VLSActionItemView::stopObserving();
    m_selectedAttachment = nullptr;
}
