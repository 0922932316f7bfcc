/*
 * Builds the options sheet when asked and lets it delete itself on closing. The guarded pointer to
 * the sheet turns null when that happens, so a later request builds a new one.
 */
#include "tasks/VLICalSyncOptionsController.h"

#include "model/VLDDocument.h"
#include "platform/VLLocalizedString.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

VLICalSyncOptionsController::VLICalSyncOptionsController(const QString &windowNibName, VLDDocument *document,
                                                         QObject *parent)
    : QObject(parent), m_windowNibName(windowNibName), m_document(document)
{
    setObjectName(windowNibName);
}

VLICalSyncOptionsController::~VLICalSyncOptionsController()
{
    // A sheet still open goes with its controller. If it has deleted itself already, the pointer
    // is null and the delete does nothing.
    delete m_window.data();
}

VLDDocument *VLICalSyncOptionsController::document() const
{
    return m_document.data();
}

void VLICalSyncOptionsController::doYourThing()
{
    // A second request while the sheet still exists is dropped, so two sheets never stand side by
    // side.
    if (m_window)
        return;
    QWidget *main = QApplication::activeWindow();
    auto *sheet = new QDialog(main, main ? Qt::Sheet : Qt::Dialog);
    sheet->setObjectName(m_windowNibName);
    sheet->setWindowTitle(VLLocalizedString("Calendar/Reminders Sync"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLabel(VLLocalizedString("Synchronize with Calendar/Reminders.")));
    auto *calendars = new QListWidget(sheet);
    calendars->setObjectName(QStringLiteral("Calendars"));
    calendars->addItems(m_calendars);
    layout->addWidget(calendars);
    if (m_calendars.isEmpty())
        layout->addWidget(new QLabel(VLLocalizedString("No calendars that can be edited were found.")));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, sheet);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    m_window = sheet;
    // open() blocks input to the parent window alone; with no parent, show() gives a plain
    // non-modal dialog. Both return at once.
    if (main)
        sheet->open();
    else
        sheet->show();
}
