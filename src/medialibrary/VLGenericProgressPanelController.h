#pragma once

#include "document/VLDocumentServices.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

// The shared progress panel: a title, a bold headline, a sub-head and a
// line of progress text above a bar that measures or just spins, and a
// Cancel button that can be hidden.  While shown it is application modal:
// the user waits, the windows behind it keep painting.  Escape or its close
// button dismisses it like Cancel.  The caller owns the controller and lets
// it go after closing it.
class VLGenericProgressPanelController : public QObject, public VLProgressPanelControlling
{
    Q_OBJECT

public:
    VLGenericProgressPanelController();
    ~VLGenericProgressPanelController() override;

    void setPanelTitle(const QString &title) override;
    void setHeadline(const QString &headline) override;
    void setSubHead(const QString &subHead) override;
    void setIsIndeterminate(bool indeterminate) override;
    void setProgressText(const QString &text) override;
    void setCancelHidden(bool hidden) override;
    // Between 0 and 1, for a measuring bar.
    void setProgress(double fraction);
    void showWindow() override;
    void close() override;
    void setCancellationHandler(std::function<void()> handler) override;

    // The panel's window.
    QWidget *window() const;
    QProgressDialog *progressDialog() const { return m_dialog; }
    QString labelText() const;

private:
    void updateLabel();
    void dismissed();

    QPointer<QProgressDialog> m_dialog;
    QLabel *m_label = nullptr;
    QString m_headline;
    QString m_subHead;
    QString m_progressText;
    bool m_cancelHidden = false;
    std::function<void()> m_cancellationHandler;
};
