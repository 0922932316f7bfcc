/*
 * Gathers the changed attachment copies of the open documents, shows them in a modal panel with
 * two checkboxes per row, and hands the answers back to each document. offerEditedAttachments()
 * starts the flow and runModal() builds the panel. The rows in m_editedFiles are the shared state:
 * the checkboxes write to them and ok() reads them. The m_running flag lets only the first of ok()
 * and stopModal() act in a run.
 */
#include "app/VLEAFController.h"

#include "document/VLPersistentDocument.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

VL_LOGGER(VLEAFController)

namespace {

// A function-local static is built on first use, so a runner can be installed at any time without
// depending on the order in which globals are initialized.
VLEAFController::PanelRunner &panelRunner()
{
    static VLEAFController::PanelRunner runner;
    return runner;
}

} // namespace

// The row holds its document weakly, so a document that has gone gives an empty name instead of
// being kept alive by the panel.
QString VLEAFile::docName() const
{
    const auto document = doc.lock();
    return document ? document->displayName() : QString();
}

QString VLEAFile::fileDisplayName() const
{
    return QFileInfo(filename).fileName();
}

QString VLEAFile::description() const
{
    return QStringLiteral("%1 %2 %3 %4").arg(int(copyBack)).arg(int(remember)).arg(docName(), filename);
}

void VLEAFController::setPanelRunner(PanelRunner runner)
{
    panelRunner() = std::move(runner);
}

VLEAFController::VLEAFController() = default;

VLEAFController::~VLEAFController()
{
    delete m_panel;
}

QList<VLEAFile> VLEAFController::editedFilesOfDocuments(const QList<std::shared_ptr<VLPersistentDocument>> &documents)
{
    QList<VLEAFile> files;
    for (const auto &document : documents) {
        if (!document)
            continue;
        for (const QVariantMap &record : document->currentEditedAttachments()) {
            VLEAFile file;
            file.doc = document;
            file.resourceId = record.value(QStringLiteral("resourceId")).toString();
            file.filename = record.value(QStringLiteral("extractedPath")).toString();
            files.append(file);
        }
    }
    return files;
}

void VLEAFController::runModal()
{
    // A finished panel is kept until the next run or the destructor; m_panel is a QPointer, so it
    // becomes null if the dialog is destroyed elsewhere.
    delete m_panel;
    m_panel = new QDialog;
    m_panel->setObjectName(QStringLiteral("editedAttachmentsPanel"));
    m_panel->setWindowTitle(VLLocalizedString("Edited Attachments"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->addWidget(
        new QLabel(VLLocalizedString("These attached files were changed in other applications:"), m_panel));
    auto *grid = new QGridLayout;
    for (int k = 0; k < m_editedFiles.size(); ++k) {
        VLEAFile &file = m_editedFiles[k];
        grid->addWidget(new QLabel(file.docName(), m_panel), k, 0);
        grid->addWidget(new QLabel(file.fileDisplayName(), m_panel), k, 1);
        auto *copyBack = new QCheckBox(VLLocalizedString("Copy back"), m_panel);
        copyBack->setChecked(file.copyBack);
        auto *remember = new QCheckBox(VLLocalizedString("Remember"), m_panel);
        remember->setChecked(file.remember);
        // The row is captured by index, not by reference, because the list can be replaced while
        // the panel is up. The bounds check covers a replacement that is shorter.
        connect(copyBack, &QCheckBox::toggled, this, [this, k](bool on) {
            if (k < m_editedFiles.size())
                m_editedFiles[k].copyBack = on;
        });
        connect(remember, &QCheckBox::toggled, this, [this, k](bool on) {
            if (k < m_editedFiles.size())
                m_editedFiles[k].remember = on;
        });
        grid->addWidget(copyBack, k, 2);
        grid->addWidget(remember, k, 3);
    }
    layout->addLayout(grid);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok, m_panel);
    connect(box, &QDialogButtonBox::accepted, this, &VLEAFController::ok);
    layout->addWidget(box);
    m_running = true;
    if (panelRunner())
        panelRunner()(*this);
    else
        m_panel->exec();
}

void VLEAFController::stopModal()
{
    if (!m_running)
        return;
    m_running = false;
    if (m_panel)
        m_panel->done(QDialog::Rejected);
}

void VLEAFController::ok()
{
    if (!m_running)
        return;
    // Cleared before done(), so a stopModal() arriving while the dialog closes does nothing.
    m_running = false;
    if (m_panel)
        m_panel->done(QDialog::Accepted);
    // Works on a copy, so a change of m_editedFiles during the calls into the documents cannot
    // disturb the loop.
    const QList<VLEAFile> files = m_editedFiles;
    for (const VLEAFile &file : files) {
        VLLogDebug(file.description());
        if (const auto document = file.doc.lock()) {
            document->updateAttachedFilesFromSettings({{{QStringLiteral("resourceId"), file.resourceId},
                                                        {QStringLiteral("copyFile"), file.copyBack},
                                                        {QStringLiteral("remember"), file.remember}}});
        }
    }
}

void VLEAFController::offerEditedAttachments(const QList<std::shared_ptr<VLPersistentDocument>> &documents)
{
    if (m_running)
        return;
    // Remembered answers apply first, without asking.
    for (const auto &document : documents) {
        if (document)
            document->updateAttachedFilesFromSettings({});
    }
    // Collected after the pass above, so the rows show what the documents still report once
    // remembered answers were applied.
    m_editedFiles = editedFilesOfDocuments(documents);
    if (!m_editedFiles.isEmpty())
        runModal();
}
