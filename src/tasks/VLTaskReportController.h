#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The task reports window, one for the application ("TaskReports").  So far
// it is the window alone; the reports themselves are not built yet.
class VLTaskReportController : public QObject
{
    Q_OBJECT

public:
    // Made on first use; the application deletes it (with its window) while
    // widgets can still be handled.
    static VLTaskReportController *sharedTaskReports();
    static void deleteSharedTaskReports();
    ~VLTaskReportController() override;

    QWidget *window() const { return m_window; }
    // Makes the window key and brings it to the front.
    void showReportsWindow();

private:
    explicit VLTaskReportController(const QString &windowNibName);

    QPointer<QWidget> m_window;
};
