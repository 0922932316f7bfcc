/*
 * Creates one controller together with its window on the first request and hands out the same pair
 * until it is deleted explicitly. The window stays hidden until showReportsWindow() is called.
 */
#include "tasks/VLTaskReportController.h"

#include "platform/VLLocalizedString.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Returned by reference so that the callers can both read and fill it. As a guarded pointer it
// clears itself when the controller is deleted, so a later request makes a new controller instead
// of returning a dangling pointer.
QPointer<VLTaskReportController> &sharedTaskReportController()
{
    static QPointer<VLTaskReportController> shared;
    return shared;
}

} // namespace

VLTaskReportController *VLTaskReportController::sharedTaskReports()
{
    if (!sharedTaskReportController())
        sharedTaskReportController() = new VLTaskReportController(QStringLiteral("TaskReports"));
    return sharedTaskReportController();
}

void VLTaskReportController::deleteSharedTaskReports()
{
    delete sharedTaskReportController().data();
}

VLTaskReportController::VLTaskReportController(const QString &windowNibName)
{
    setObjectName(windowNibName);
    // The window has no parent widget to delete it, so the destructor has to.
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(windowNibName);
    window->setWindowTitle(VLLocalizedString("Task Reports"));
    auto *layout = new QVBoxLayout(window);
    auto *reports = new QTreeWidget(window);
    reports->setObjectName(QStringLiteral("TaskReportsTable"));
    reports->setHeaderLabels({VLLocalizedString("Task"), VLLocalizedString("Mind Map"), VLLocalizedString("Due")});
    reports->header()->setStretchLastSection(true);
    layout->addWidget(reports);
    window->resize(560, 360);
    m_window = window;
}

VLTaskReportController::~VLTaskReportController()
{
    delete m_window.data();
}

void VLTaskReportController::showReportsWindow()
{
    if (!m_window)
        return;
    m_window->show();
    // raise() changes only the stacking order; activateWindow() asks for the keyboard focus.
    m_window->raise();
    m_window->activateWindow();
}
