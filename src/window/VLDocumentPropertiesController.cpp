/*
 * Shows a document's tags and description in a dialog and writes edits back as named undo steps.
 * The dialog is built on the first call of window(), while document and editable state may be set
 * before or after, since both are kept and applied again when the fields exist. Each field commits
 * when its editing ends, and done() commits both once more before closing. The controller deletes
 * itself when the dialog ends, so a caller must not count on it afterwards.
 */
#include "window/VLDocumentPropertiesController.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLUndoManager.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Takes the untranslated name and translates it here. A document without a persistent document or
// undo manager is simply left without a name for the step.
void nameUndoStep(VLDDocument *document, const QString &name)
{
    VLPersistentDocument *persistent = document ? document->persistentDocument() : nullptr;
    if (VLUndoManager *undo = persistent ? persistent->undoManager() : nullptr)
        undo->setActionName(VLLocalizedString(name));
}

} // namespace

VLDocumentPropertiesController::VLDocumentPropertiesController(const QString &windowNibName, QObject *parent)
    : QObject(parent), m_windowNibName(windowNibName)
{
    // No field exists yet, so this only records the flag; buildWindow() applies it to the fields.
    setEditable(true);
}

VLDocumentPropertiesController::~VLDocumentPropertiesController()
{
    // Deferred deletion lets a handler of the dialog that is still running finish first.
    if (m_window)
        m_window->deleteLater();
}

QDialog *VLDocumentPropertiesController::window()
{
    if (!m_window)
        buildWindow();
    return m_window;
}

void VLDocumentPropertiesController::buildWindow()
{
    auto *dialog = new QDialog();
    dialog->setObjectName(m_windowNibName);
    dialog->setWindowTitle(VLLocalizedString("Document Properties"));
    auto *layout = new QVBoxLayout(dialog);
    auto *form = new QFormLayout();
    m_tagsField = new QLineEdit(dialog);
    m_tagsField->setObjectName(QStringLiteral("tagsField"));
    m_tagsField->setPlaceholderText(VLLocalizedString("presentation, personal effeciveness, goal setting"));
    m_tagsField->setMinimumWidth(320);
    m_descriptionField = new QLineEdit(dialog);
    m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
    form->addRow(VLLocalizedString("Tags:"), m_tagsField);
    form->addRow(VLLocalizedString("Description:"), m_descriptionField);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("helpButton"));
    QPushButton *doneButton = buttons->addButton(VLLocalizedString("Done"), QDialogButtonBox::AcceptRole);
    doneButton->setObjectName(QStringLiteral("doneButton"));
    // As the default button, Done also answers Return pressed in one of the fields.
    doneButton->setDefault(true);
    layout->addWidget(buttons);
    // Bound fields: a field writes the model when its editing ends.
    connect(m_tagsField, &QLineEdit::editingFinished, this, &VLDocumentPropertiesController::commitTags);
    connect(m_descriptionField, &QLineEdit::editingFinished, this, &VLDocumentPropertiesController::commitDescription);
    connect(help, &QPushButton::clicked, this, &VLDocumentPropertiesController::showHelp);
    connect(doneButton, &QPushButton::clicked, this, &VLDocumentPropertiesController::done);
    // Escape and the close button end the sheet the same way.
    connect(dialog, &QDialog::rejected, this, [this] { deleteLater(); });
    m_window = dialog;
    // Both calls repeat what may have been set before the dialog existed, and they need the two
    // fields created above.
    setEditable(m_editable);
    showValues();
}

void VLDocumentPropertiesController::setVlDocument(VLDDocument *document)
{
    m_vlDocument = document;
    showValues();
}

void VLDocumentPropertiesController::setEditable(bool editable)
{
    m_editable = editable;
    if (m_tagsField)
        m_tagsField->setReadOnly(!editable);
    if (m_descriptionField)
        m_descriptionField->setReadOnly(!editable);
}

void VLDocumentPropertiesController::showValues()
{
    // buildWindow() creates both fields together, so testing one is enough. Setting the text from
    // code does not emit editingFinished, so filling the fields commits nothing.
    if (!m_tagsField || !m_vlDocument)
        return;
    m_tagsField->setText(tagsText(m_vlDocument->documentTags()));
    m_descriptionField->setText(m_vlDocument->documentDescription());
}

QString VLDocumentPropertiesController::tagsText(const QStringList &tags)
{
    return tags.join(QStringLiteral(", "));
}

// Splits at commas, trims each part, and drops empty parts and repeats while keeping the order:
// "work, , home,work" gives "work" and "home". The comparison is case-sensitive, so "Work" and
// "work" are two tags.
QStringList VLDocumentPropertiesController::tagsFromText(const QString &text)
{
    QStringList tags;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString tag = part.trimmed();
        if (!tag.isEmpty() && !tags.contains(tag))
            tags << tag;
    }
    return tags;
}

void VLDocumentPropertiesController::commitTags()
{
    if (!m_vlDocument || !m_editable || !m_tagsField)
        return;
    const QStringList tags = tagsFromText(m_tagsField->text());
    // Editing also ends when nothing was changed, and done() commits again. Comparing first avoids
    // a needless write and undo step; because parsed lists are compared, extra spaces alone are no
    // change, but a new order is.
    if (tags == m_vlDocument->documentTags())
        return;
    m_vlDocument->setDocumentTags(tags);
    nameUndoStep(m_vlDocument, QStringLiteral("Change Tags"));
}

void VLDocumentPropertiesController::commitDescription()
{
    // A read-only field can still take the focus and report the end of editing, so the editable
    // flag is tested here too.
    if (!m_vlDocument || !m_editable || !m_descriptionField)
        return;
    const QString description = m_descriptionField->text();
    if (description == m_vlDocument->documentDescription())
        return;
    m_vlDocument->setDocumentDescription(description);
    nameUndoStep(m_vlDocument, QStringLiteral("Change Description"));
}

void VLDocumentPropertiesController::done()
{
    // The sheet takes the focus itself, which ends the editing of the field
    // being typed in and so commits it.
    if (m_window) {
        if (QWidget *focus = m_window->focusWidget())
            focus->clearFocus();
        m_window->setFocus(Qt::OtherFocusReason);
        // A field that never had the focus has nothing uncommitted; one that
        // had it committed on losing it.  Both are read once more in case the
        // focus was elsewhere (a test setting the text directly).
        commitTags();
        commitDescription();
        // Fetched before the dialog closes, and guarded in case the owner is destroyed meanwhile.
        QPointer<QWidget> owner = m_window->parentWidget();
        m_window->done(QDialog::Accepted);
        m_window->close();
        // The document window takes the keyboard back, so its commands are
        // offered again at once.
        if (owner)
            owner->activateWindow();
    }
    // Deferred, because this runs inside the Done button's signal, and the controller's destructor
    // also disposes of the dialog holding that button.
    deleteLater();
}

void VLDocumentPropertiesController::showHelp()
{
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Informational;
    alert.messageText = VLLocalizedString("What are Tags?");
    alert.informativeText = VLLocalizedString(
        "A tag is a keyword or term assigned to your document, used to help describe the document so that it can be "
        "found again easily. Please use only one or two words for each tag, and use singular terms. Assign tags to "
        "your document by listing them with commas between them like this: presentation, personal effeciveness, goal "
        "setting");
    // With a single button there is nothing to choose, so the alert's result is not used.
    alert.buttonTitles = {VLLocalizedString("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}
