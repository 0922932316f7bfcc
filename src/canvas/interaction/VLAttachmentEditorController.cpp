/*
 * Drives one row of the attachment editor through three widgets that are built once and then
 * swapped by state. The overlay sets the attachment, and refreshTextFields copies its names into
 * the displaying and editing views. Which view is current is not stored: currentView derives it
 * from the overlay's selected attachment, so edit, save and cancel switch views by changing that
 * selection. Typing goes straight into the attachment, and the name remembered by edit is what
 * cancel puts back. Adding and deleting are handed to the overlay on the next pass of the event
 * loop.
 */
#include "canvas/interaction/VLAttachmentEditorController.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLSAttachmentEditorOverlayView.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDResource.h"
#include "platform/VLAttributedString.h"
#include "platform/VLDesktopApplications.h"
#include "platform/VLLinkTextField.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"

#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

VL_LOGGER(VLAttachmentEditorController)

namespace {

// The add view's width is shared by two buttons of 40 / 2 = 20 each, and these are 22 - 2 = 20
// high.
constexpr int kAttachmentAddViewWidth = 40;
constexpr int kAttachmentRowHeight = 22;
constexpr int kAttachmentEditingViewWidth = 360;
constexpr int kApplicationsSelectorWidth = 30;

} // namespace

VLAttachmentEditorController::VLAttachmentEditorController()
{
    // The views exist from here on, so the other methods use the fields and buttons without null
    // checks.
    buildViews();
}

VLAttachmentEditorController::~VLAttachmentEditorController()
{
    // The views have no parent at first but may be put into the overlay's bubble later. If a
    // parent has already deleted one, its QPointer is null and the delete does nothing. The
    // buttons and fields are children and go with their view.
    delete m_displayingView;
    delete m_editingView;
    delete m_addView;
}

// Runs once, from the constructor. The link row is placed by hand through placeLinkRow, the
// editing view uses layouts, and the add row has fixed geometry.
void VLAttachmentEditorController::buildViews()
{
    // The displaying view: the name as a link, then the applications
    // pull-down, Edit and Extract.
    m_displayingView = new QWidget;
    m_displayingView->setObjectName(QStringLiteral("attachmentDisplayingView"));
    m_attachmentDisplayField = VLSActionItemView::addLinkField(m_displayingView);
    m_validApplicationsSelector = new QToolButton(m_displayingView);
    m_validApplicationsSelector->setObjectName(QStringLiteral("validApplicationsSelector"));
    m_validApplicationsSelector->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_validApplicationsSelector->setAutoRaise(true);
    m_validApplicationsSelector->setCursor(Qt::ArrowCursor);
    m_validApplicationsSelector->setToolTip(VLLocalizedString("Open with"));
    m_validApplicationsSelector->resize(kApplicationsSelectorWidth, kAttachmentRowHeight);
    // The menu is a window of its own, not a child of the row: a child
    // would be put into the canvas's scene, outside the bubble, where a
    // click closes the editor.
    m_applicationsMenu = std::make_unique<QMenu>();
    m_applicationsMenu->setObjectName(QStringLiteral("validApplicationsMenu"));
    // The menu object lives as long as the controller and has its items replaced, so this one
    // connection serves whichever file is shown.
    connect(m_applicationsMenu.get(), &QMenu::triggered, this,
            &VLAttachmentEditorController::openWithSelectedApplication);
    connect(m_validApplicationsSelector, &QToolButton::clicked, this,
            &VLAttachmentEditorController::showApplicationsMenu);
    m_editButton = VLSActionItemView::addFlatButton(m_displayingView, VLLocalizedString("Edit"));
    m_extractButton = VLSActionItemView::addFlatButton(m_displayingView, VLLocalizedString("Extract…"));
    // All the controls have to exist by now, since rowControls hands their pointers over in the
    // order they follow the name.
    VLSActionItemView::placeLinkRow(m_displayingView, m_attachmentDisplayField, rowControls(),
                                    m_attachmentDisplayField->width());
    // QRect::right() is left + width - 1, hence the extra -1. A field from 0 with width 180 in a
    // view 300 wide has right() 179, which leaves 300 - 179 - 1 = 120.
    m_distanceFromRightEnd = m_displayingView->width() - m_attachmentDisplayField->geometry().right() - 1;
    connect(m_editButton, &QPushButton::clicked, this, &VLAttachmentEditorController::edit);
    connect(m_extractButton, &QPushButton::clicked, this, &VLAttachmentEditorController::extractFile);

    // The editing view: the original file name, the display name, and the
    // delete, cancel and save buttons.
    m_editingView = new QWidget;
    m_editingView->setObjectName(QStringLiteral("attachmentEditingView"));
    auto *grid = new QVBoxLayout(m_editingView);
    grid->setContentsMargins(0, 0, 0, 2);
    grid->setSpacing(3);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(VLLocalizedString("File:"), m_editingView));
    m_editingDisplayedFilename = new QLabel(m_editingView);
    // Stretch 1 gives the file name the spare width, so the "File:" label keeps its own size.
    fileRow->addWidget(m_editingDisplayedFilename, 1);
    grid->addLayout(fileRow);
    const VLSActionItemView::EditingRowControls controls = VLSActionItemView::addNameAndButtonRows(m_editingView, grid);
    m_displayNameField = controls.displayNameField;
    m_deleteButton = controls.deleteButton;
    m_cancelButton = controls.cancelButton;
    m_saveButton = controls.saveButton;
    // The width is fixed, but the height comes from the layout's hint, so this has to follow the
    // adding of the rows.
    m_editingView->resize(kAttachmentEditingViewWidth, m_editingView->sizeHint().height());
    // textEdited is sent for the user's typing and not for setText. refreshTextFields can
    // therefore write to the field without being called back through textDidChange.
    connect(m_displayNameField, &QLineEdit::textEdited, this, &VLAttachmentEditorController::textDidChange);
    connect(m_displayNameField, &QLineEdit::returnPressed, this, &VLAttachmentEditorController::save);
    connect(m_saveButton, &QPushButton::clicked, this, &VLAttachmentEditorController::save);
    connect(m_cancelButton, &QPushButton::clicked, this, &VLAttachmentEditorController::cancel);
    connect(m_deleteButton, &QPushButton::clicked, this, &VLAttachmentEditorController::delete_);

    // The add row: add a file, extract them all.
    m_addView = new QWidget;
    m_addView->setObjectName(QStringLiteral("attachmentAddView"));
    m_addButton = new QPushButton(QStringLiteral("+"), m_addView);
    m_addButton->setToolTip(VLLocalizedString("Attach a file"));
    m_addButton->setGeometry(0, 0, kAttachmentAddViewWidth / 2, kAttachmentRowHeight - 2);
    m_extractAllButton = new QPushButton(QStringLiteral("⇩"), m_addView);
    m_extractAllButton->setToolTip(VLLocalizedString("Extract all attached files"));
    // Starts at x = 20, where the add button ends, and fills the second half of the 40 wide view.
    m_extractAllButton->setGeometry(kAttachmentAddViewWidth / 2, 0, kAttachmentAddViewWidth / 2,
                                    kAttachmentRowHeight - 2);
    m_addView->resize(kAttachmentAddViewWidth, kAttachmentRowHeight);
    connect(m_addButton, &QPushButton::clicked, this, &VLAttachmentEditorController::addAttachment);
    connect(m_extractAllButton, &QPushButton::clicked, this, &VLAttachmentEditorController::extractAll);
}

QList<QWidget *> VLAttachmentEditorController::rowControls() const
{
    // This order is used both when the row is built and whenever the link text changes; keep the
    // two the same by changing it here.
    return {m_validApplicationsSelector, m_editButton, m_extractButton};
}

// Rebuilds the menu for the attachment's file. The preferred application is looked up by file
// name, while the full list also needs the cached file.
void VLAttachmentEditorController::fillApplicationsSelector()
{
    VLDResource *resource = m_attachment ? m_attachment->resource().get() : nullptr;
    const QString name = resource ? resource->originalFilename() : QString();
    const QString cached = resource ? VLResourceManager::cachePathForHash(resource->contentHash()) : QString();
    // The line break keeps name and path apart. Even without a resource the key is "\n", which
    // differs from the empty initial value, so the first call does fill the selector.
    const QString key = name + QLatin1Char('\n') + cached;
    if (key == m_applicationsFilledFor)
        return;
    m_applicationsFilledFor = key;
    QMenu *menu = m_applicationsMenu.get();
    menu->clear();
    // Takes away the previous file's face first; the arrow stays if no icon is found below.
    m_validApplicationsSelector->setIcon(QIcon());
    m_validApplicationsSelector->setArrowType(Qt::DownArrow);
    const VLDesktopApplications applications;
    const auto preferred = applications.preferredApplicationForFileName(name);
    if (preferred) {
        // The pull-down's face, then the preferred application's own item.
        const QIcon icon = preferred->icon();
        // Without an icon the button keeps the down arrow, as it would otherwise be blank.
        if (!icon.isNull()) {
            m_validApplicationsSelector->setArrowType(Qt::NoArrow);
            m_validApplicationsSelector->setIcon(icon);
        }
        QAction *item = menu->addAction(preferred->icon(), preferred->name);
        // openWithSelectedApplication reads this path back from the item, so each item added here
        // needs its data set.
        item->setData(preferred->path);
    } else {
        VLLogWarn(QStringLiteral("Could not find application that is preferred for opening file with extension %1")
                      .arg(QFileInfo(name).suffix()));
    }
    // With no cached path there is no file to examine, and the menu holds the preferred
    // application at most.
    const QList<VLDesktopApplication> listed =
        cached.isEmpty() ? QList<VLDesktopApplication>() : applications.applicationsForFile(cached, name);
    if (!listed.isEmpty()) {
        menu->addSeparator();
        for (const VLDesktopApplication &application : listed) {
            QAction *item = menu->addAction(application.icon(), application.name);
            item->setData(application.path);
        }
    }
    // With neither a preferred nor a listed application the button is disabled.
    m_validApplicationsSelector->setEnabled(!menu->actions().isEmpty());
}

void VLAttachmentEditorController::showApplicationsMenu()
{
    if (m_applicationsMenu->isEmpty())
        return;
    // Below the button, in screen coordinates through the canvas that shows
    // the row.
    QWidget *button = m_validApplicationsSelector;
    // Right for a row in an ordinary window. A row embedded in the canvas has its place worked out
    // through the scene instead.
    QPoint below = button->mapToGlobal(button->rect().bottomLeft());
    QWidget *top = button->window();
    VLSCanvasView *canvas = m_ownerView ? m_ownerView->mapView() : nullptr;
    // The proxy belongs to the embedded top-level widget and not to the button, so the button's
    // corner is first mapped to that widget.
    if (QGraphicsProxyWidget *proxy = top->graphicsProxyWidget(); proxy && canvas) {
        const QPointF scenePoint = proxy->mapToScene(QPointF(button->mapTo(top, button->rect().bottomLeft())));
        // From scene to viewport to screen: mapFromScene takes in the canvas's scrolling and zoom,
        // which the widget's own mapping knows nothing of.
        below = canvas->viewport()->mapToGlobal(canvas->mapFromScene(scenePoint));
    }
    // exec runs its own event loop until the menu closes, so a chosen item is handled before this
    // call returns.
    m_applicationsMenu->exec(below);
}

void VLAttachmentEditorController::openWithSelectedApplication(QAction *item)
{
    // The owner is a QPointer and reads as null once the overlay is deleted, so it is tested at
    // each use.
    if (m_ownerView && m_attachment && item)
        m_ownerView->openAttachment(m_attachment, item->data().toString());
}

void VLAttachmentEditorController::setOwnerView(VLSAttachmentEditorOverlayView *ownerView)
{
    if (m_ownerView == ownerView)
        return;
    m_ownerView = ownerView;
    m_attachmentDisplayField->setDelegate(ownerView);
}

void VLAttachmentEditorController::setAttachment(const AttachmentPtr &attachment)
{
    // Compares the pointer and not the content. After a change inside the same attachment,
    // refreshTextFields has to be called directly.
    if (m_attachment == attachment)
        return;
    m_attachment = attachment;
    // With a null attachment the old texts stay in the fields, but currentView then picks the add
    // view, where they are not seen.
    refreshTextFields();
}

QWidget *VLAttachmentEditorController::currentView() const
{
    if (!m_attachment)
        return m_addView;
    // The attachment is known to be set here. Without the test above, a null one would equal an
    // overlay's empty selection and show the editing view.
    if (m_ownerView && m_ownerView->selectedAttachment() == m_attachment)
        return m_editingView;
    return m_displayingView;
}

// Takes a changeable attachment because asking for the name can write to its resource.
QString VLAttachmentEditorController::shownName(VLDAttachment &attachment)
{
    if (!attachment.displayName().isEmpty())
        return attachment.displayName();
    VLDResource *resource = attachment.resource().get();
    if (!resource)
        return VLLocalizedString("Attached File");
    // The stored name is the plain literal, unlike the translated text returned when there is no
    // resource to store it in.
    if (resource->originalFilename().isEmpty())
        resource->setOriginalFilename(QStringLiteral("Attached File"));
    return resource->originalFilename();
}

void VLAttachmentEditorController::refreshTextFields()
{
    if (m_attachment) {
        // The identifier is needed for the link below. The pending flag folds several calls into
        // one timer, and the delayed call queues itself again while the identifier is still empty.
        if (m_attachment->vlObjectId().isEmpty()) {
            // Not set up yet: once the event loop has passed.
            if (!m_refreshPending) {
                m_refreshPending = true;
                QTimer::singleShot(0, this, [this] {
                    m_refreshPending = false;
                    refreshTextFields();
                });
            }
            return;
        }
        // Has to come before the original name is read, since shownName may fill in an empty one.
        const QString text = shownName(*m_attachment);
        const QString original = m_attachment->resource() ? m_attachment->resource()->originalFilename() : QString();
        m_attachmentDisplayField->setToolTip(original
                                             + QStringLiteral("\n%1").arg(VLLocalizedString("Click to open file")));
        VLSActionItemView::showLinkInRow(m_displayingView, m_attachmentDisplayField, rowControls(), text,
                                         QUrl::fromLocalFile(QStringLiteral("/") + m_attachment->vlObjectId()));
        m_editingDisplayedFilename->setText(original);
        // An empty display name falls back to the original, and the placeholder shows that
        // fallback while the user types.
        m_displayNameField->setPlaceholderText(original);
        // Only a changed text is put back, so that typing keeps its caret.
        if (m_displayNameField->text() != m_attachment->displayName())
            m_displayNameField->setText(m_attachment->displayName());
        fillApplicationsSelector();
    }
    m_addView->resize(kAttachmentAddViewWidth, m_addView->height());
}

void VLAttachmentEditorController::edit()
{
    if (!m_attachment || !m_ownerView)
        return;
    // Remembered before the selection changes, so that cancel has the name from before the first
    // keystroke.
    m_displayAtStartOfEdit = m_attachment->displayName();
    m_ownerView->setSelectedAttachment(m_attachment);
}

void VLAttachmentEditorController::textDidChange()
{
    if (!m_attachment)
        return;
    // If cleaning altered the typed text, the field now differs from the stored name and the
    // refresh below writes the cleaned text back.
    m_attachment->setDisplayName(VLSActionItemView::xmlCleanedText(m_displayNameField->text()));
    refreshTextFields();
}

void VLAttachmentEditorController::save()
{
    if (!m_attachment || !m_ownerView)
        return;
    // Ends the edit, so a later cancel has no old name to bring back.
    m_displayAtStartOfEdit.reset();
    const QString name = VLSActionItemView::xmlCleanedText(m_displayNameField->text());
    // The last keystroke has normally stored this name already. Comparing first avoids one more
    // undoable change with the same value.
    if (m_attachment->displayName() != name)
        m_attachment->setDisplayName(name);
    refreshTextFields();
    // Clearing the selection is what makes currentView return the displaying view again.
    m_ownerView->setSelectedAttachment(nullptr);
}

void VLAttachmentEditorController::cancel()
{
    if (!m_attachment || !m_ownerView)
        return;
    // The optional is empty if editing did not start through edit(); the name is then left alone.
    // An unchanged name is not written either, which avoids a needless undo step.
    if (m_displayAtStartOfEdit && *m_displayAtStartOfEdit != m_attachment->displayName())
        m_attachment->setDisplayName(*m_displayAtStartOfEdit);
    refreshTextFields();
    m_displayAtStartOfEdit.reset();
    m_ownerView->setSelectedAttachment(nullptr);
}

void VLAttachmentEditorController::delete_()
{
    m_displayAtStartOfEdit.reset();
    // After the button's click has returned: deleting rebuilds the rows.
    const QPointer<VLSAttachmentEditorOverlayView> owner = m_ownerView;
    const AttachmentPtr attachment = m_attachment;
    // The lambda holds the attachment by shared pointer and does not touch the controller, so it
    // still works if the row is gone by then. The overlay is tested again when it runs.
    QTimer::singleShot(0, owner.data(), [owner, attachment] {
        if (owner)
            owner->deleteAttachment(attachment);
    });
}

void VLAttachmentEditorController::extractFile()
{
    // Needs the attachment as well as the overlay, while extractAll below works for the whole
    // overlay and needs no attachment.
    if (m_ownerView && m_attachment)
        m_ownerView->extractFileForAttachment(m_attachment);
}

void VLAttachmentEditorController::extractAll()
{
    if (m_ownerView)
        m_ownerView->extractAllAttachments();
}

void VLAttachmentEditorController::addAttachment()
{
    // After the button's click has returned: adding rebuilds the rows.
    const QPointer<VLSAttachmentEditorOverlayView> owner = m_ownerView;
    // Uses the overlay as context and captures nothing of this row, so rebuilding the rows cannot
    // leave the call with a dead controller.
    QTimer::singleShot(0, owner.data(), [owner] {
        if (owner)
            owner->addAttachment();
    });
}
