// The application object's side of error reporting: exceptions that leave
// an event handler, and the Help menu's report commands.

#include "app/VLApplication.h"

#include "app/VLAppController.h"
#include "app/VLErrorReporterController.h"
#include "app/VLInformationCollector.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"
#include "platform/VLUserDefaults.h"

#include <QDesktopServices>
#include <QFile>
#include <QSysInfo>
#include <QUrl>

VL_LOGGER(VLApplication)

namespace {

// Shows one critical alert with a single OK button. The button code from runModal is dropped,
// because there is nothing to choose.
void tellAboutReport(const QString &title, const QString &message)
{
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttonTitles = {VLLocalizedString("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

// The alert of a report that could not be written; false then.  The two
// texts differ between the error and the defect report.
bool tellUnlessWritten(const VLErrorReportWriter::Outcome &outcome, const QString &missingFolderText,
                       const QString &notWrittenText)
{
    // Each failure has its own alert, and all of them reach the false at the end. notWrittenText
    // needs a %1 for the file path, while missingFolderText is shown as it stands.
    switch (outcome.result) {
    case VLErrorReportWriter::Result::Written:
        return true;
    case VLErrorReportWriter::Result::NoSupportFolder:
        tellAboutReport(VLLocalizedString("Folder not found"), missingFolderText);
        break;
    case VLErrorReportWriter::Result::FolderNotCreated:
        tellAboutReport(VLLocalizedString("Folder could not be created"),
                        VLLocalizedString("Vellumar was unable to create the folder %1 .").arg(outcome.folder));
        break;
    case VLErrorReportWriter::Result::NotWritten:
        tellAboutReport(VLLocalizedString("Could not write file"), notWrittenText.arg(outcome.filePath));
        break;
    }
    return false;
}

// Blanks around the value are cut off, so a setting that holds only spaces reads as empty and the
// callers' checks treat it like no setting.
QString reportSetting(const QString &key)
{
    return VLUserDefaults::standardUserDefaults().objectForKey(key).toString().trimmed();
}

} // namespace

// The hook on the application object comes first. The shared reporter takes the file when the hook
// is not set, and also when there is no application object yet.
void VLApplication::reportError(const QString &path)
{
    VLApplication *application = sharedApplication();
    if (application && application->reportErrorFromFile)
        application->reportErrorFromFile(path);
    else
        VLErrorReporterController::sharedErrorReporter()->reportErrorFromFile(path);
}

// Qt does not support exceptions passing through its event loop, so each one thrown by a handler
// stops here. The event then counts as not handled, and the loop goes on.
bool VLApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // current_exception gives the exception only while the catch block is active, so it is
        // turned into a plain description first, which the lambda can carry to the main thread.
        const VLExceptionCapture::Description exception = VLExceptionCapture::describe(std::current_exception());
        // One arg call with three values fills the markers in a single pass, so a percent sign
        // inside the exception's own text is not taken for a marker.
        VLLogError(QStringLiteral("%1 Exception encountered: %2\n%3")
                       .arg(exception.className, exception.name + QStringLiteral(": ") + exception.reason,
                            exception.stackTrace));
        VLExceptionCapture::runOnMainThreadAndWait([this, exception] { reallyHandleRunException(exception); });
        return false;
    }
}

void VLApplication::reallyHandleRunException(const VLExceptionCapture::Description &exception)
{
    // One report at a time; while quitting, one per run.
    if (m_alreadyProcessingError)
        return;
    // Set before the first alert: if another handler throws while an alert is open, notify comes
    // back here, and that exception is logged but opens no second alert. Every way out except the
    // quitting one has to clear the flag again, or later exceptions would go unreported.
    m_alreadyProcessingError = true;
    // While quitting, the report is written without asking and the outcome is not looked at, so no
    // alert holds up the end. The flag stays set on purpose, which gives the limit of one per run.
    if (isTerminating()) {
        VLErrorReportWriter::writeLatestReport(
            VLAppController::reportForException(exception, QStringLiteral("Exception Report")));
        return;
    }
    VLAlert ask;
    ask.alertStyle = VLAlertStyle::Critical;
    ask.messageText = VLLocalizedString("Please report this error");
    ask.informativeText =
        QStringLiteral("%1\n\n%2 (%3)\n\n%4")
            .arg(VLLocalizedString("There was a problem while processing your request:"), exception.reason,
                 exception.name,
                 VLLocalizedString("It will help us to improve Vellumar if you send us details of what happened.\n\n"
                                   "Would you like to report this error?"));
    ask.buttonTitles = {VLLocalizedString("Yes"), VLLocalizedString("No")};
    // Any answer but the first button, Yes, counts as a refusal. No report file is written then,
    // and the user gets only the advice to restart.
    if (VLAlertPresenter::sharedPresenter()->runModal(ask) != VLAlertPresenter::FirstButtonReturn) {
        tellAboutReport(
            VLLocalizedString("Potential Instability Alert"),
            VLLocalizedString("OK, but it is possible that this error may have caused Vellumar to become unstable. We "
                              "recommend that you save your work and restart Vellumar."));
        m_alreadyProcessingError = false;
        return;
    }
    // The map is kept in a variable because it is needed twice: for the file and, if that fails,
    // for the log.
    const QVariantMap report = VLAppController::reportForException(exception, QStringLiteral("Exception Report"));
    const VLErrorReportWriter::Outcome outcome = VLErrorReportWriter::writeLatestReport(report);
    const bool written = tellUnlessWritten(
        outcome,
        VLLocalizedString("Sorry, but your application support folder seems to be missing. The error information will "
                          "be printed to the Console log."),
        VLLocalizedString("The error file could not be saved to %1. It will be printed to the Console log."));
    // These are the two outcomes whose alert promises the Console log, so the whole report goes
    // there as property list text. The text for a folder that could not be created makes no such
    // promise.
    if (outcome.result == VLErrorReportWriter::Result::NoSupportFolder)
        VLLogError(QStringLiteral("Application support folder is missing for writing error report %1")
                       .arg(QString::fromUtf8(VLPropertyList::data(report))));
    else if (outcome.result == VLErrorReportWriter::Result::NotWritten)
        VLLogError(QStringLiteral("Could not write file %1 for error report %2")
                       .arg(outcome.filePath, QString::fromUtf8(VLPropertyList::data(report))));
    if (written) {
        // The path is passed on only after the file was written, so the reporter is not handed the
        // name of a missing file.
        reportError(outcome.filePath);
        tellAboutReport(
            VLLocalizedString("Potential Instability Alert"),
            VLLocalizedString("Thanks for your help. It is possible that this error may have caused Vellumar "
                              "to become unstable. We recommend that you save your work and restart Vellumar."));
    }
    m_alreadyProcessingError = false;
}

void VLApplication::submitDefectReport(const QVariantMap &keys)
{
    QVariantMap report = VLInformationCollector::systemAndUserInformation();
    report.insert(QStringLiteral("EventType"), QStringLiteral("Defect Report"));
    // Inserting a map replaces values under equal keys. As this comes last, the caller's keys win
    // over the collected information and even over the EventType set above.
    report.insert(keys);
    const VLErrorReportWriter::Outcome outcome = VLErrorReportWriter::writeLatestReport(report);
    // On false the user has already seen the reason in an alert, so nothing is left to do here.
    if (tellUnlessWritten(outcome, VLLocalizedString("Sorry, but your application support folder seems to be missing."),
                          VLLocalizedString("The defect report file could not be saved to %1.")))
        reportError(outcome.filePath);
}

// Opens a prepared message in the user's mail program and sends nothing itself. Without an address
// in the settings the command does nothing.
void VLApplication::sendFeedback()
{
    const QString address = reportSetting(QStringLiteral("VLFeedbackMailAddress"));
    if (address.isEmpty())
        return;
    // This is the query part of a mailto address: the = and & signs separate the subject from the
    // body and must survive the escaping below.
    const QString text =
        QStringLiteral("Subject=Vellumar feedback&body=Product: %1 %2\nMac OS %3\nComments and suggestions:\n")
            .arg(QStringLiteral("Vellumar"), QCoreApplication::applicationVersion(), QSysInfo::prettyProductName());
    // Characters legal in an address stay as they are.
    const QByteArray escaped = QUrl::toPercentEncoding(text, "=&/:?@!$'()*+,;");
    // The escaped text holds sequences such as %20, which look like arg markers. Passing both
    // values in one call keeps them from being replaced.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:%1?%2").arg(address, QString::fromLatin1(escaped))));
}

void VLApplication::visitVellumar()
{
    // A setting that is missing, blank or not a valid URL opens nothing, and the user gets no
    // message.
    const QUrl site(reportSetting(QStringLiteral("VLVellumarWebsiteURL")));
    if (site.isValid() && !site.isEmpty())
        QDesktopServices::openUrl(site);
}
