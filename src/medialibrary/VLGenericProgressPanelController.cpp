/*
 * Wraps a QProgressDialog whose label is one rich-text block built from three stored strings. The
 * text setters store their string and rebuild the label, while range and value go straight to the
 * bar. Cancel and reject signals both end in one handler, which is used up by the first of them.
 * The dialog is made in the constructor but stays hidden until showWindow, and close merely hides
 * it, so the same panel can be shown again.
 */
#include "medialibrary/VLGenericProgressPanelController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QWidget>

namespace {
constexpr int MeasuredSteps = 1000;
}

VLGenericProgressPanelController::VLGenericProgressPanelController()
{
    m_dialog = new QProgressDialog;
    m_dialog->setObjectName(QStringLiteral("VLGenericProgressPanel"));
    m_dialog->setWindowModality(Qt::ApplicationModal);
    // Shown only when asked to, never by the dialog's own timer.
    m_dialog->setAutoClose(false);
    // With auto reset on, reaching the maximum would reset the dialog, so a fraction of 1 would
    // empty the bar instead of leaving it full.
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumWidth(420);
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("VLGenericProgressPanelLabel"));
    m_label->setTextFormat(Qt::RichText);
    m_label->setWordWrap(true);
    // The dialog takes ownership of the label, so m_label is valid as long as the dialog lives and
    // is not deleted separately.
    m_dialog->setLabel(m_label);
    m_dialog->setRange(0, MeasuredSteps);
    connect(m_dialog, &QProgressDialog::canceled, this, &VLGenericProgressPanelController::dismissed);
    connect(m_dialog, &QDialog::rejected, this, &VLGenericProgressPanelController::dismissed);
    // A new QProgressDialog starts a timer that would show it after its minimum duration; the
    // reset stops that timer.
    m_dialog->reset();
}

VLGenericProgressPanelController::~VLGenericProgressPanelController()
{
    // Dropped first, so that a signal raised while the dialog goes away finds nothing to call.
    m_cancellationHandler = nullptr;
    delete m_dialog.data();
}

void VLGenericProgressPanelController::setPanelTitle(const QString &title)
{
    m_dialog->setWindowTitle(title);
}

void VLGenericProgressPanelController::setHeadline(const QString &headline)
{
    m_headline = headline;
    updateLabel();
}

void VLGenericProgressPanelController::setSubHead(const QString &subHead)
{
    m_subHead = subHead;
    updateLabel();
}

void VLGenericProgressPanelController::setIsIndeterminate(bool indeterminate)
{
    // A range of nothing is Qt's busy bar.
    m_dialog->setRange(0, indeterminate ? 0 : MeasuredSteps);
}

void VLGenericProgressPanelController::setProgressText(const QString &text)
{
    m_progressText = text;
    updateLabel();
}

void VLGenericProgressPanelController::setCancelHidden(bool hidden)
{
    // Passing null deletes the present button; setting a text afterwards makes a new one, so
    // hiding can be undone.
    m_cancelHidden = hidden;
    if (hidden)
        m_dialog->setCancelButton(nullptr);
    else
        m_dialog->setCancelButtonText(QApplication::translate("VLGenericProgressPanel", "Cancel"));
}

void VLGenericProgressPanelController::setProgress(double fraction)
{
    // A busy bar has maximum 0 and ignores fractions. Otherwise 0.25 becomes 250 and 1.5 is
    // clamped to 1000. Setting a value on a modal dialog may process events, so the cancellation
    // handler can run inside this call.
    if (m_dialog->maximum() > 0)
        m_dialog->setValue(int(qBound(0.0, fraction, 1.0) * MeasuredSteps));
}

void VLGenericProgressPanelController::showWindow()
{
    // The size must be settled before the frame is centred, or the panel would sit off centre.
    m_dialog->adjustSize();
    // Centred on the screen of the window the user works in.
    const QWidget *active = QApplication::activeWindow();
    QScreen *screen = active ? active->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame = m_dialog->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_dialog->move(frame.topLeft());
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void VLGenericProgressPanelController::close()
{
    if (!m_dialog)
        return;
    // A close that is not the user's is no cancel.
    const QSignalBlocker blocker(m_dialog);
    m_dialog->hide();
}

void VLGenericProgressPanelController::setCancellationHandler(std::function<void()> handler)
{
    m_cancellationHandler = std::move(handler);
}

QWidget *VLGenericProgressPanelController::window() const
{
    return m_dialog;
}

QString VLGenericProgressPanelController::labelText() const
{
    return m_label->text();
}

void VLGenericProgressPanelController::updateLabel()
{
    QStringList parts;
    if (!m_headline.isEmpty())
        parts << QStringLiteral("<b>%1</b>").arg(m_headline.toHtmlEscaped());
    if (!m_subHead.isEmpty())
        parts << m_subHead.toHtmlEscaped();
    if (!m_progressText.isEmpty())
        parts << QStringLiteral("<small>%1</small>").arg(m_progressText.toHtmlEscaped());
    m_label->setText(parts.join(QStringLiteral("<br>")));
}

// The handler runs from a local, so it may install a new one while it runs. The member is cleared
// explicitly because a moved-from std::function has no specified content.
void VLGenericProgressPanelController::dismissed()
{
    if (!m_dialog || !m_cancellationHandler)
        return;
    // Once: Escape both rejects and cancels.
    const std::function<void()> handler = std::move(m_cancellationHandler);
    m_cancellationHandler = nullptr;
    handler();
}
