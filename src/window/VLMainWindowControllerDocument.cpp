// The window's commands that act on the document as a whole: the document
// properties sheet and the live links of images.

#include "window/VLMainWindowController.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDResource.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationCenter.h"
#include "window/VLDocumentPropertiesController.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>

// Opens the document properties sheet and hands the live-link commands on to the document. A link
// command gets its image resource from the data of the triggering action, through
// roundtripResource(), so whoever builds the action has to store the resource there. The commands
// do nothing without a document. A separate query tells whether the typing focus lies in the
// outline.
void VLMainWindowController::editDocumentProperties(QAction *)
{
    if (!m_document || m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        return;
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification,
                                                               nullptr);
    // The previous controller goes through deleteLater(), so it lives until control returns to the
    // event loop and calls still running on it can finish.
    if (m_tempDPController)
        m_tempDPController->deleteLater();
    m_tempDPController = new VLDocumentPropertiesController(QStringLiteral("DocumentProperties"));
    m_tempDPController->setVlDocument(vellumarDocument());
    beginSheet(m_tempDPController->window());
}

VLDResource *VLMainWindowController::roundtripResource(QAction *sender) const
{
    return sender ? qobject_cast<VLDResource *>(VLObject::objectFromVariant(sender->data())) : nullptr;
}

void VLMainWindowController::editRoundtripData(QAction *sender)
{
    if (m_document)
        m_document->editRoundtripData(roundtripResource(sender));
}

void VLMainWindowController::removeRoundtripData(QAction *sender)
{
    if (m_document)
        m_document->removeRoundtripData(roundtripResource(sender));
}

bool VLMainWindowController::outlineHasFocus() const
{
    QWidget *focus = QApplication::focusWidget();
    QAbstractItemView *outline = m_outlineViewController ? m_outlineViewController->outlineView() : nullptr;
    // True for the outline itself and for a widget inside it, such as an open row editor.
    return focus && outline && (focus == outline || outline->isAncestorOf(focus));
}
