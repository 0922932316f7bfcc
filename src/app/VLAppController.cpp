#include "app/VLAppController.h"

#include "app/VLApplication.h"
#include "app/VLCrashLog.h"
#include "app/VLInformationCollector.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLStackTrace.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QVariant>

VL_LOGGER(VLAppController)

namespace {

// The sanitizers catch crashes themselves and say more than a crash log.
constexpr bool runsUnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

QString variantDescription(const QVariantMap &report)
{
    QStringList lines;
    for (auto it = report.cbegin(); it != report.cend(); ++it)
        lines << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
    return QStringLiteral("{\n%1\n}").arg(lines.join(QLatin1Char('\n')));
}

void logWriteFailure(const VLErrorReportWriter::Outcome &outcome, const QVariantMap &report)
{
    switch (outcome.result) {
    case VLErrorReportWriter::Result::Written:
        return;
    case VLErrorReportWriter::Result::NoSupportFolder:
        VLLogError(QStringLiteral("No application support folder found for storing error report %1")
                       .arg(variantDescription(report)));
        return;
    case VLErrorReportWriter::Result::FolderNotCreated:
        VLLogError(QStringLiteral("Unable to create folder at %1 to store error report %2")
                       .arg(outcome.folder, variantDescription(report)));
        return;
    case VLErrorReportWriter::Result::NotWritten:
        VLLogError(QStringLiteral("Could not create file %1 to store error report %2")
                       .arg(outcome.filePath, variantDescription(report)));
        return;
    }
}

const QString kCriticalOpening = QStringLiteral("There was a critical error while processing your request:");
const QString kAskToReport = QStringLiteral(
    "It is very likely that Vellumar will crash as a result of this error.\n\nIt will help us to improve Vellumar if "
    "you send us details of what happened.\n\nWould you like to report this error?");
const QString kReportFailed = QStringLiteral(
    "It is very likely that Vellumar will crash as a result of this error.\n\nEven if Vellumar doesn't crash "
    "immediately, you should save your work and restart Vellumar.\n\nWe tried to create an error report, but that "
    "failed too, so we have logged the information to the Console log.");

bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

VLAppController &VLAppController::shared()
{
    static VLAppController controller;
    return controller;
}

QVariantMap VLAppController::reportForException(const VLExceptionCapture::Description &exception,
                                                const QString &eventType)
{
    QVariantMap report = VLInformationCollector::systemAndUserInformation();
    report.insert(QStringLiteral("Exception Name"), exception.name);
    report.insert(QStringLiteral("Exception Reason"), exception.reason);
    report.insert(QStringLiteral("Backtrace"), exception.stackTrace);
    report.insert(QStringLiteral("EventType"), eventType);
    return report;
}

bool VLAppController::crashOnUncaughtException() const
{
    VLApplication *application = VLApplication::sharedApplication();
    const QVariant setting = application ? application->property("crashOnAssertionOrUnhandledException") : QVariant();
    return setting.isValid() ? setting.toBool() : true;
}

bool VLAppController::exceptionHandlerShouldLogException(const VLExceptionCapture::Description &exception, int mask)
{
    VLLogError(
        QStringLiteral("%1 Exception encountered: %2\n%3")
            .arg(exception.className, exception.name + QStringLiteral(": ") + exception.reason, exception.stackTrace));
    VLLogDebug(QStringLiteral("Exception handler called with mask: %1").arg(mask));
    if ((mask & VLExceptionCapture::UncaughtExceptionMask) && crashOnUncaughtException()) {
        handleCrashReport(QStringLiteral("Uncaught exception %1: %2").arg(exception.name, exception.reason));
        return true;
    }
    if (!(mask & ExceptionHandlingMask))
        return false;
    if (m_handlingException) {
        VLLogError(QStringLiteral("Exception handler delegate called recursively!"));
        return false;
    }
    m_handlingException = true;
    if (VLApplication *application = VLApplication::sharedApplication())
        application->setAlreadyProcessingError(true);
    reallyHandleException(exception);
    return m_handlingException;
}

void VLAppController::reallyHandleException(const VLExceptionCapture::Description &exception)
{
    const QVariantMap report = reportForException(exception, QStringLiteral("Crash Report"));
    const VLErrorReportWriter::Outcome outcome = VLErrorReportWriter::writeLatestReport(report);
    logWriteFailure(outcome, report);
    // While quitting the report is only written; the busy flags stay set so
    // that this run writes no second one.
    if (VLApplication::isTerminating())
        return;
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = VLLocalizedString("Critical Error");
    const bool written = outcome.result == VLErrorReportWriter::Result::Written;
    alert.informativeText = QStringLiteral("%1\n\n%2 (%3)\n\n%4")
                                .arg(VLLocalizedString(kCriticalOpening), exception.reason, exception.name,
                                     VLLocalizedString(written ? kAskToReport : kReportFailed));
    alert.buttonTitles =
        written ? QStringList{VLLocalizedString("Yes"), VLLocalizedString("No")} : QStringList{VLLocalizedString("OK")};
    const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
    if (written) {
        if (answer == VLAlertPresenter::FirstButtonReturn)
            VLApplication::reportError(outcome.filePath);
        else
            QFile::remove(outcome.filePath);
    }
    if (VLApplication *application = VLApplication::sharedApplication())
        application->setAlreadyProcessingError(false);
    m_handlingException = false;
}

void VLAppController::handleCrashReport(const QString &reportText, bool mayAsk)
{
    VLLogFatal(QStringLiteral("Crashing with report %1").arg(reportText));
    QVariantMap report = VLInformationCollector::systemAndUserInformation();
    report.insert(QStringLiteral("Exception Name"), QStringLiteral("Crash With Report"));
    report.insert(QStringLiteral("Exception Reason"), reportText);
    report.insert(QStringLiteral("Backtrace"),
                  QStringLiteral("Stack trace \n%1").arg(VLStackTrace::currentStackTrace(1)));
    report.insert(QStringLiteral("EventType"), QStringLiteral("Crash Report"));
    const VLErrorReportWriter::Outcome outcome = VLErrorReportWriter::writeLatestReport(report);
    logWriteFailure(outcome, report);
    if (!mayAsk || !isMainThread())
        return;
    const bool written = outcome.result == VLErrorReportWriter::Result::Written;
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = VLLocalizedString("Critical Error");
    alert.informativeText = QStringLiteral("%1\n\n%2 \n\n%3")
                                .arg(VLLocalizedString(kCriticalOpening), reportText,
                                     VLLocalizedString(written ? kAskToReport : kReportFailed));
    alert.buttonTitles =
        written ? QStringList{VLLocalizedString("Yes"), VLLocalizedString("No")} : QStringList{VLLocalizedString("OK")};
    const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
    if (!written)
        return;
    if (answer == VLAlertPresenter::FirstButtonReturn)
        VLApplication::reportError(outcome.filePath);
    else
        QFile::remove(outcome.filePath);
}

void VLAppController::install(bool forceSignalHandlers)
{
    VLExceptionCapture::setUncaughtExceptionHandler([](const VLExceptionCapture::Description &exception, int mask) {
        VLAppController::shared().exceptionHandlerShouldLogException(exception, mask);
    });
    VLCrashLog::installEndingHandlers([](VLCrashLog::Ending ending, const QString &text) {
        // A fatal message on the main thread of a running program may still
        // ask; a terminate never does.
        const bool mayAsk = ending == VLCrashLog::Ending::FatalMessage && isMainThread()
                            && VLApplication::sharedApplication() && !VLApplication::isTerminating();
        VLAppController::shared().handleCrashReport(text, mayAsk);
    });
    if (forceSignalHandlers || !runsUnderSanitizer())
        VLCrashLog::installSignalHandlers(VLCrashLog::crashFolder());
}
