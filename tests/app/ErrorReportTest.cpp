/*
 * Tests the path of an error report from its cause to its upload. Exceptions, crashes of a child
 * process and defect reports end up as latest.VLReport in the report folder; the application hands
 * that file to the error reporter, which shows it, files it under a name of its own or sends it to
 * a local TLS server. The application object, alert presenter, user defaults and report folder are
 * shared, so state is cleared or put back around the checks. Answers to alerts have to be queued
 * before the action that asks.
 */
#include "WindowTestSupport.h"
#include "app/VLAppController.h"
#include "app/VLApplication.h"
#include "app/VLCrashLog.h"
#include "app/VLErrorReporterController.h"
#include "app/VLInformationCollector.h"
#include "app/VLLogConfiguration.h"
#include "document/VLDocumentServices.h"
#include "platform/VLException.h"
#include "platform/VLExceptionCapture.h"
#include "platform/VLPropertyList.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "window/VLMainWindowController.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

VLApplication &reportingApp()
{
    return *VLApplication::sharedApplication();
}

// Expects the shared presenter to be the scripted one. Alerts shown earlier are cleared, so call
// this before the action whose alerts are to be checked; the titles then start from an empty list.
std::shared_ptr<VLScriptedAlertPresenter> reportAlerts()
{
    auto presenter = std::dynamic_pointer_cast<VLScriptedAlertPresenter>(VLAlertPresenter::sharedPresenter());
    presenter->clear();
    return presenter;
}

QStringList alertTitles(const QList<VLAlert> &shown)
{
    QStringList result;
    for (const VLAlert &alert : shown)
        result << alert.messageText;
    return result;
}

// A file that cannot be opened and one that does not parse both give an empty map, so a caller
// sees missing keys instead of an error.
QVariantMap readReportFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return VLPropertyList::read(file).value_or(QVariantMap());
}

QString reportFolder()
{
    return VLLogConfiguration::errorReporterFolder();
}

QString latestReport()
{
    return QDir(reportFolder()).filePath("latest.VLReport");
}

// Removes the reports earlier tests left.
void clearReportFolder()
{
    // The second pattern needs four hyphens, as in names made from a UUID. Subfolders and what
    // they hold stay.
    QDir folder(reportFolder());
    for (const QString &name : folder.entryList({"*.VLReport", "*-*-*-*-*"}, QDir::Files))
        folder.remove(name);
}

// Throws from event(), so whatever is sent to it raises an exception inside Qt's event delivery,
// where the application has to catch it.
struct Throwing : QObject
{
    bool event(QEvent *) override { throw VLException("TestFailure", "an event handler failed"); }
};

// Reports handed to the error reporter, instead of its window.
struct HandedOver
{
    QStringList paths;
    HandedOver()
    {
        // The callback points into this object, so the destructor must take it out again and the
        // object must stay where it was built.
        reportingApp().reportErrorFromFile = [this](const QString &path) { paths << path; };
    }
    ~HandedOver() { reportingApp().reportErrorFromFile = nullptr; }
};

} // namespace

TEST(ErrorReports, LatestReportIsWrittenWholeOrTheFailureIsNamed)
{
    QTemporaryDir scratch;
    const QVariantMap facts = VLInformationCollector::systemAndUserInformation();
    for (const char *key : {"Vellumar Edition Base", "Vellumar Edition", "Vellumar Version", "pid", "MacOS Version",
                            "Date", "DateStarted"})
        EXPECT_TRUE(facts.contains(key)) << key;
    EXPECT_EQ(facts.value("Vellumar Edition").toString(), facts.value("Vellumar Edition Base").toString() + " (VL)");
    EXPECT_EQ(facts.value("Vellumar Version").toString(), "5.0.0 (5000)");
    EXPECT_TRUE(facts.value("MacOS Version").toString().contains(QRegularExpression("^(\\d+\\.\\d+\\.\\d+)?$")));
    EXPECT_FALSE(facts.contains("User Email"));
    EXPECT_NE(facts.value("User Name").toString(), "Root User");

    const QString folder = scratch.filePath("reports/deeper");
    auto written = VLErrorReportWriter::writeLatestReport(facts, folder);
    EXPECT_EQ(written.result, VLErrorReportWriter::Result::Written);
    EXPECT_EQ(readReportFile(written.filePath).value("pid"), facts.value("pid"));

    // Two obstacles for the cases below: "plain" is a file, so no folder can be made beneath it,
    // and a directory already has the name latest.VLReport, so no file can be written there.
    QFile(scratch.filePath("plain")).open(QIODevice::WriteOnly);
    QDir(scratch.path()).mkpath("blocked/latest.VLReport");
    const struct
    {
        QString folder;
        VLErrorReportWriter::Result result;
    } cases[] = {{QString(), VLErrorReportWriter::Result::NoSupportFolder},
                 {scratch.filePath("plain/sub"), VLErrorReportWriter::Result::FolderNotCreated},
                 {scratch.filePath("blocked"), VLErrorReportWriter::Result::NotWritten}};
    for (const auto &c : cases)
        EXPECT_EQ(VLErrorReportWriter::writeLatestReport(facts, c.folder).result, c.result) << c.folder.toStdString();
}

// Sends an event to a throwing object and checks the whole reaction: the alerts, the hand-over to
// the reporter and the file left behind. The cases differ in the queued answer and in whether the
// application is quitting.
TEST(ErrorReports, ExceptionLeavingAnEventHandlerIsReportedOnce)
{
    clearReportFolder();
    Throwing target;
    QEvent event(QEvent::User);
    struct Case
    {
        const char *answer;
        bool terminating;
        QStringList alerts;
        bool handedOver;
        // "Yes" leaves the file because HandedOver just notes its path; after "No" it has to be
        // gone.
        bool fileLeft;
    } cases[] = {
        {"Yes", false, {"Please report this error", "Potential Instability Alert"}, true, true},
        {"No", false, {"Please report this error", "Potential Instability Alert"}, false, false},
        // While quitting: written without a word, and the next launch offers it.
        {"Yes", true, {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.terminating ? " quitting" : ""));
        QFile::remove(latestReport());
        HandedOver handed;
        auto presenter = reportAlerts();
        presenter->enqueueAnswerWithTitle(c.answer);
        VLApplication::setTerminating(c.terminating);
        // The exception does not pass through sendEvent(); the event simply counts as not handled.
        EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
        // A second exception of a quitting run is only logged.
        if (c.terminating) {
            // The first exception left the already-processing flag set, so the second writes no
            // file. Clearing the flag and throwing a third time writes one again, which the checks
            // shared by the three cases then read.
            QFile::remove(latestReport());
            QCoreApplication::sendEvent(&target, &event);
            EXPECT_FALSE(QFile::exists(latestReport()));
            QFile::remove(latestReport());
            reportingApp().setAlreadyProcessingError(false);
            QCoreApplication::sendEvent(&target, &event);
        }
        VLApplication::setTerminating(false);
        // Without this reset a flag still set would make the next case's exception be ignored.
        reportingApp().setAlreadyProcessingError(false);
        EXPECT_EQ(alertTitles(presenter->shownAlerts()), c.alerts);
        if (!c.alerts.isEmpty())
            EXPECT_TRUE(presenter->shownAlerts().first().informativeText.startsWith(
                "There was a problem while processing your request:\n\nan event handler failed (TestFailure)"));
        EXPECT_EQ(handed.paths, c.handedOver ? QStringList{latestReport()} : QStringList());
        EXPECT_EQ(QFile::exists(latestReport()), c.fileLeft);
        if (c.fileLeft) {
            const QVariantMap report = readReportFile(latestReport());
            EXPECT_EQ(report.value("EventType").toString(), "Exception Report");
            EXPECT_EQ(report.value("Exception Name").toString(), "TestFailure");
            EXPECT_EQ(report.value("Exception Reason").toString(), "an event handler failed");
            EXPECT_FALSE(report.value("Backtrace").toString().isEmpty());
        }
    }
    // One at a time: a second exception while the first is reported is ignored.
    auto presenter = reportAlerts();
    reportingApp().setAlreadyProcessingError(true);
    QCoreApplication::sendEvent(&target, &event);
    EXPECT_TRUE(presenter->shownAlerts().isEmpty());
    reportingApp().setAlreadyProcessingError(false);
    QFile::remove(latestReport());
}

// A worker thread raises an exception inside runGuarded(), and the question has to be answered on
// the main thread, which handles events meanwhile. The cases vary the crash setting and the
// answer.
TEST(ErrorReports, ExceptionEscapingAThreadIsHandedToTheMainThread)
{
    struct Case
    {
        bool crashSetting;
        const char *answer;
        QString name;
        bool fileLeft;
    } cases[] = {
        // The default: the crash path, under its own name.
        {true, "Yes", "Crash With Report", true},
        {false, "Yes", "TestFailure", true},
        {false, "No", "TestFailure", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.crashSetting ? " crash" : " no crash"));
        QFile::remove(latestReport());
        reportingApp().setProperty("crashOnAssertionOrUnhandledException", c.crashSetting);
        HandedOver handed;
        auto presenter = reportAlerts();
        presenter->enqueueAnswerWithTitle(c.answer);
        std::atomic<bool> done = false;
        std::thread worker([&done] {
            VLExceptionCapture::runGuarded([] { VLException::raise("TestFailure", "a worker failed"); });
            done = true;
        });
        // The worker waits until the main thread has answered.
        QElapsedTimer clock;
        clock.start();
        // The worker's request is answered from this event loop; merely joining here would leave
        // both threads waiting for each other. The loop gives up after 20 seconds.
        while (!done && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.join();
        ASSERT_EQ(alertTitles(presenter->shownAlerts()), QStringList{"Critical Error"});
        const VLAlert asked = presenter->shownAlerts().first();
        EXPECT_EQ(asked.buttonTitles, QStringList({"Yes", "No"}));
        EXPECT_TRUE(asked.informativeText.startsWith("There was a critical error while processing your request:"));
        EXPECT_EQ(QFile::exists(latestReport()), c.fileLeft);
        EXPECT_EQ(handed.paths.size(), c.fileLeft ? 1 : 0);
        if (c.fileLeft) {
            const QVariantMap report = readReportFile(latestReport());
            EXPECT_EQ(report.value("Exception Name").toString(), c.name);
            // The type is that of a crash even when the report keeps the name TestFailure.
            EXPECT_EQ(report.value("EventType").toString(), "Crash Report");
            if (c.crashSetting)
                EXPECT_TRUE(report.value("Backtrace").toString().startsWith("Stack trace \n"));
        }
        // Both flags must be down again; a processing flag left set would make the application
        // ignore the next exception.
        EXPECT_FALSE(VLAppController::shared().handlingException());
        EXPECT_FALSE(reportingApp().alreadyProcessingError());
    }
    // The setting belongs to the shared application, so it goes back to its default of true.
    reportingApp().setProperty("crashOnAssertionOrUnhandledException", true);
    QFile::remove(latestReport());
}

// Two reports without an exception go through the same hand-over: the user's defect report and the
// resource store's. The last part checks which actions are enabled with and without their
// settings.
TEST(ErrorReports, DefectReportCarriesNoExceptionAndFeedbackNeedsItsSetting)
{
    QFile::remove(latestReport());
    HandedOver handed;
    reportingApp().submitDefectReport();
    ASSERT_EQ(handed.paths, QStringList{latestReport()});
    const QVariantMap report = readReportFile(latestReport());
    EXPECT_EQ(report.value("EventType").toString(), "Defect Report");
    for (const char *key : {"Exception Name", "Exception Reason", "Backtrace"})
        EXPECT_FALSE(report.contains(key)) << key;
    QFile::remove(latestReport());

    // The resource store's report goes the same way, with its own keys.
    VLDocumentServices::shared().submitReport({{"EventType", "Broken Resource Report"}, {"Backtrace", "N/A\nres"}});
    EXPECT_EQ(handed.paths.size(), 2);
    const QVariantMap broken = readReportFile(latestReport());
    EXPECT_EQ(broken.value("EventType").toString(), "Broken Resource Report");
    // Not among the submitted keys, so the system facts must have been merged in.
    EXPECT_TRUE(broken.contains("Vellumar Version"));
    EXPECT_TRUE(VLErrorReporterController::reportFileName(broken).startsWith("VLBroken_"));
    QFile::remove(latestReport());

    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.removeObjectForKey("VLFeedbackMailAddress");
    defaults.removeObjectForKey("VLVellumarWebsiteURL");
    // Both actions depend on a stored address and are off while it is missing; the defect report
    // below needs none.
    EXPECT_FALSE(reportingApp().validateUserInterfaceItem("sendFeedback:", nullptr));
    EXPECT_FALSE(reportingApp().validateUserInterfaceItem("visitVellumar:", nullptr));
    EXPECT_TRUE(reportingApp().validateUserInterfaceItem("submitDefectReport:", nullptr));
    defaults.setObjectForKey("feedback@example.com", "VLFeedbackMailAddress");
    EXPECT_TRUE(reportingApp().validateUserInterfaceItem("sendFeedback:", nullptr));
    defaults.removeObjectForKey("VLFeedbackMailAddress");
}

// --- Crashes -------------------------------------------------------------------------------

TEST(ErrorReports, CrashOfAChildIsWrittenDownAndBecomesTheNextReport)
{
    // Each case runs this executable again as a child that dies in the given way. A signal leaves
    // a crash log, which is converted afterwards; an uncaught exception or a fatal message writes
    // the report directly.
    struct Case
    {
        const char *how;
        const char *signal; // empty: no crash log, the report itself is written
        // Compared as a prefix for the directly written reports, but as the whole reason for the
        // converted logs.
        const char *reasonStart;
    } cases[] = {
        {"segv", "11 (SIGSEGV)", "The program ended with signal 11 (SIGSEGV)."},
        {"abort", "6 (SIGABRT)", "The program ended with signal 6 (SIGABRT)."},
        {"fpe", "8 (SIGFPE)", "The program ended with signal 8 (SIGFPE)."},
        {"terminate", "", "Uncaught exception ChildFailure: thrown where nobody catches it"},
        {"qfatal", "", "a fatal message of the test child"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VL_TEST_CRASH_CHILD", c.how);
        // With its data and configuration folders moved into the temporary home, the child does
        // not mix its files with those of this process or of an earlier case.
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        // The sanitizers leave the signals to the program's own handlers.
        environment.insert("ASAN_OPTIONS",
                           "handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigbus=0:handle_sigill=0:"
                           "allow_user_segv_handler=1:detect_leaks=0");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForStarted());
        // Read while the child runs, as QProcess reports no process id once it has ended.
        const qint64 childPid = child.processId();
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();

        const QString crashes = home.filePath("data/Vellumar5/CrashReporter");
        const QString reports =
            VLLogConfiguration::errorReporterFolder(home.filePath("data"), VLApplication::BundleIdentifier);
        const QString log = VLCrashLog::newestLogPath(crashes, "Vellumar");
        if (QByteArray(c.signal).isEmpty()) {
            EXPECT_TRUE(log.isEmpty()) << "a crash log beside the report";
            const QVariantMap report = readReportFile(QDir(reports).filePath("latest.VLReport"));
            EXPECT_EQ(report.value("Exception Name").toString(), "Crash With Report");
            EXPECT_EQ(report.value("EventType").toString(), "Crash Report");
            EXPECT_TRUE(report.value("Exception Reason").toString().startsWith(c.reasonStart))
                << report.value("Exception Reason").toString().toStdString();
            continue;
        }
        ASSERT_FALSE(log.isEmpty());
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(file.readAll());
        EXPECT_TRUE(text.contains("**********")) << text.toStdString();
        const auto entry = VLCrashLog::parse(text);
        ASSERT_TRUE(entry.has_value()) << text.toStdString();
        EXPECT_EQ(entry->signalText, c.signal);
        EXPECT_EQ(entry->processIdentifier, childPid);
        EXPECT_LT(qAbs(entry->date.secsTo(QDateTime::currentDateTimeUtc())), 120);
        EXPECT_FALSE(entry->frames.isEmpty());

        // The next launch turns it into the report it offers, once.
        QFile::remove(latestReport());
        // The child's log is converted into this process's own report folder. The second call
        // returns false because that log has been dealt with already.
        ASSERT_TRUE(VLCrashLog::convertNewCrashLog(crashes, reportFolder()));
        EXPECT_FALSE(VLCrashLog::convertNewCrashLog(crashes, reportFolder()));
        const QVariantMap report = readReportFile(latestReport());
        EXPECT_EQ(report.value("Exception Name").toString(), "Crash With Report");
        EXPECT_EQ(report.value("Exception Reason").toString(), c.reasonStart);
        EXPECT_TRUE(report.value("Backtrace").toString().startsWith("Stack trace \n"));
        EXPECT_EQ(report.value("EventType").toString(), "Crash Report");
        EXPECT_EQ(report.value("pid").toLongLong(), childPid);
        QFile::remove(latestReport());
    }
}

// Goes through the status codes: -2 for an argument that cannot be used, -1 for no match, 0 for
// success and -5 when the array is too small for the matches.
TEST(ErrorReports, ProcessLookupAnswersThePartsStatusCodes)
{
    qint32 pids[4];
    // A negative start value, so the zero checked below must have been written by the lookup and
    // was not there before.
    int count = -7;
    EXPECT_EQ(GetAllPIDsForProcessName(nullptr, pids, 4, &count), -2);
    EXPECT_EQ(GetAllPIDsForProcessName("x", pids, 0, &count), -2);
    EXPECT_EQ(GetAllPIDsForProcessName("x", pids, 4, nullptr), -2);
    EXPECT_EQ(GetAllPIDsForProcessName("vl-nobody-here", pids, 4, &count), -1);
    EXPECT_EQ(count, 0);

    // Two copies of one program under a name of its own.
    QTemporaryDir folder;
    const QString probe = folder.filePath("vlpidprobe");
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), probe));
    QFile::setPermissions(probe, QFile::ReadOwner | QFile::ExeOwner);
    QProcess first, second;
    first.start(probe, {"30"});
    ASSERT_TRUE(first.waitForStarted());
    EXPECT_EQ(GetPIDForProcessName("vlpidprobe"), first.processId());
    second.start(probe, {"30"});
    ASSERT_TRUE(second.waitForStarted());
    // With two matches there is no single id to return, so the answer is -1, although one match
    // gave the id above.
    EXPECT_EQ(GetPIDForProcessName("vlpidprobe"), -1);
    EXPECT_EQ(GetAllPIDsForProcessName("vlpidprobe", pids, 4, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(GetAllPIDsForProcessName("vlpidprobe", pids, 1, &count), -5);
    first.kill();
    second.kill();
    first.waitForFinished();
    second.waitForFinished();
}

// --- The error reporter ----------------------------------------------------------------------

namespace {

// A report server on 127.0.0.1 over TLS with the test authority's
// certificate; answers every upload with `answer` and keeps what it got.
class ReportServer : public QObject
{
public:
    QByteArray answer = "OK";
    QByteArray lastBody;
    QByteArray lastHeaders;

    ReportServer()
    {
        const QString tls = QStringLiteral(VL_SOURCE_TESTS_DATA "/tls/");
        QFile certificate(tls + "localhost.pem");
        QFile key(tls + "localhost.key");
        certificate.open(QIODevice::ReadOnly);
        key.open(QIODevice::ReadOnly);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(&certificate));
        configuration.setPrivateKey(QSslKey(&key, QSsl::Rsa));
        m_server.setSslConfiguration(configuration);
        // Several connections may be waiting for one signal, so the queue is emptied.
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port; url() asks the server which one it got.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    // The reporter must be given this authority, or it would reject the server's certificate and
    // no upload would arrive.
    static QList<QSslCertificate> authority()
    {
        return QSslCertificate::fromPath(QStringLiteral(VL_SOURCE_TESTS_DATA "/tls/test-authority.pem"));
    }
    QString url() const
    {
        return QStringLiteral("https://127.0.0.1:%1/utils/VL5Report.php").arg(m_server.serverPort());
    }

private:
    // Collects one request until its headers and full body are there, records it and answers. The
    // buffer belongs to the connection and lives as long as the handler that captured it, since
    // the data may come in several pieces.
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            // The headers end at the first empty line. Before it has arrived the handler returns
            // and waits for more data.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray headers = buffer->left(end);
            qsizetype length = 0;
            // Splitting at the line feed leaves the carriage return, which trimmed() removes. The
            // header name with its colon has 15 characters, so "Content-Length: 512" gives 512;
            // without that header the length stays 0.
            for (const QByteArray &line : headers.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // The body begins 4 bytes after the header end: with the end at 200 and a length of
            // 512, 716 bytes are needed.
            if (buffer->size() < end + 4 + length)
                return;
            lastHeaders = headers;
            lastBody = buffer->mid(end + 4, length);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
            socket->disconnectFromHost();
        });
    }

    QSslServer m_server;
};

// Works on the shared reporter, whose hooks and settings outlast a test. SetUp points its inputs
// at an empty crash folder and an empty console, and TearDown takes the hooks out again; handIn()
// supplies a report and filedReports() shows what became of it.
struct ReporterFixture : ::testing::Test
{
    QTemporaryDir crashes;
    VLErrorReporterController *reporter = VLErrorReporterController::sharedErrorReporter();

    void SetUp() override
    {
        clearReportFolder();
        VLErrorReporterController::setCrashLogFolders({crashes.path()});
        VLErrorReporterController::setConsoleQuery([](const QString &, const QDateTime &) { return QString(); });
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        for (const char *key : {"VLErrorReportURL", "username", "email"})
            defaults.removeObjectForKey(key);
    }
    void TearDown() override
    {
        reporter->hide();
        reporter->beforeGatheringStep = nullptr;
        VLErrorReporterController::setCrashLogFolders({});
        VLErrorReporterController::setConsoleQuery(nullptr);
        VLUserDefaults::standardUserDefaults().removeObjectForKey("VLErrorReportURL");
    }

    // A report as a writer leaves it.
    QString handIn(QVariantMap report)
    {
        QDir().mkpath(reportFolder());
        VLErrorReportWriter::writeLatestReport(report, reportFolder());
        return latestReport();
    }
    static QVariantMap defectReport()
    {
        // The system facts are real, but version, date, process id and base edition are fixed, so
        // the expected file names and log lookups do not depend on the machine.
        QVariantMap report = VLInformationCollector::systemAndUserInformation();
        report.insert("EventType", "Defect Report");
        report.insert("Vellumar Version", "5.0.1 (123)");
        report.insert("Date", QDateTime(QDate(2014, 5, 3), QTime(10, 0)));
        report.insert("pid", 567);
        report.insert("Vellumar Edition Base", "vellumar");
        return report;
    }
    // Sorted names of the reports in the folder: those ending in VLReport and those made of 36
    // hexadecimal digits and hyphens. Logs and subfolders are left out, so a test can compare the
    // whole list.
    QStringList filedReports() const
    {
        return QDir(reportFolder())
            .entryList(QDir::Files, QDir::Name)
            .filter(QRegularExpression("VLReport$|^[0-9a-f-]{36}$"));
    }
};

} // namespace

// Takes a report from the file to the window and cancels it. Gathering adds the console and
// program logs to the shown data, while the file that cancelling leaves must equal the report as
// it was handed in. A file without a usable report is refused at the end.
TEST_F(ReporterFixture, TakingAReportFillsItInAndCancelFilesItAsHandedIn)
{
    QVariantMap report = defectReport();
    // With the base edition gone, the console query is expected to carry the full edition,
    // "vellumar (VL)".
    report.remove("Vellumar Edition Base");
    report.insert("Vellumar Edition", "vellumar (VL)");
    VLUserDefaults::standardUserDefaults().setObjectForKey("Remembered Name", "username");
    // The program's own log of process 567, rotated into a subfolder.
    QDir(reportFolder()).mkpath("older");
    // The name ends in the process id 567. The lookup takes just a folder and that id, so the
    // subfolder must be searched too.
    QFile own(QDir(reportFolder()).filePath("older/VLLog_2014_05_03_567.log"));
    own.open(QIODevice::WriteOnly);
    own.write("the log of 567\n");
    own.close();
    QStringList asked;
    VLErrorReporterController::setConsoleQuery([&asked](const QString &application, const QDateTime &since) {
        // The report is dated 10:00 and the query has to start at 9:00, one hour earlier.
        asked << application
                     + (since == QDateTime(QDate(2014, 5, 3), QTime(9, 0)) ? " an hour before" : " another time");
        // Longer than the limit, so the size check below shows that the log is cut.
        return QString(200000, QLatin1Char('x'));
    });
    // Taken before the reporter adds anything, for the byte comparison after cancelling.
    const QByteArray handedIn = VLPropertyList::data(report, VLPropertyList::Formatting::Indented);
    reporter->reportErrorFromFile(handIn(report));

    EXPECT_TRUE(reporter->isVisible());
    // The report has moved to a temporary name, which frees latest.VLReport for a newer one.
    EXPECT_FALSE(QFile::exists(latestReport()));
    EXPECT_TRUE(QFile::exists(QDir(reportFolder()).filePath(reporter->temporaryFileName())));
    EXPECT_EQ(asked, QStringList{"vellumar (VL) an hour before"});
    EXPECT_EQ(reporter->consoleLog().size(), VLErrorReporterController::MaximumConsoleLogLength);
    EXPECT_EQ(reporter->backtrace(), "N/A");
    EXPECT_EQ(reporter->crashLog(), "N/A");
    EXPECT_EQ(reporter->vellumarLog(), "the log of 567\n");
    EXPECT_EQ(reporter->userName(), "Remembered Name");
    EXPECT_EQ(reporter->dataDict().value("Current Architecture").toString(),
              VLErrorReporterController::currentArchitecture());
    // The name is made from the event type, version, date and process id: in "5.0.1 (123)" the
    // dots, the space and the opening bracket turn into underscores.
    EXPECT_EQ(reporter->getNewFileName(), "VLDefect_5_0_1__123_2014_05_03_567.VLReport");

    reporter->cancelButton()->click();
    EXPECT_FALSE(reporter->isVisible());
    EXPECT_EQ(filedReports(), QStringList{"VLDefect_5_0_1__123_2014_05_03_567.VLReport"});
    QFile filed(QDir(reportFolder()).filePath("VLDefect_5_0_1__123_2014_05_03_567.VLReport"));
    filed.open(QIODevice::ReadOnly);
    EXPECT_EQ(filed.readAll(), handedIn);

    // Without a log of that process, and an unreadable report.
    EXPECT_EQ(VLErrorReporterController::gatherVellumarLogAtPath(reportFolder(), 99),
              QStringLiteral("Vellumar Log not found at %1 with process identifier: 99").arg(reportFolder()));
    auto presenter = reportAlerts();
    QFile junk(latestReport());
    junk.open(QIODevice::WriteOnly);
    // A well-formed property list, but with an array at the top where a report needs a dictionary.
    junk.write("<plist version=\"1.0\"><array/></plist>");
    junk.close();
    reporter->reportErrorFromFile(latestReport());
    EXPECT_FALSE(reporter->isVisible());
    ASSERT_EQ(alertTitles(presenter->shownAlerts()), QStringList{"Error"});
    EXPECT_EQ(presenter->shownAlerts().first().informativeText,
              QStringLiteral("Vellumar was unable to read the file: %1 .").arg(latestReport()));
    EXPECT_TRUE(QFile::exists(latestReport()));
    VLUserDefaults::standardUserDefaults().removeObjectForKey("username");
}

// Writes three entries into one crash file and expects the last, with an architecture line put in
// after the process line. Later parts check that the crash log is remembered and that gathering
// can be stopped.
TEST_F(ReporterFixture, CrashLogIsTheLastOfItsFileWithTheArchitectureAndIsKept)
{
    QFile log(QDir(crashes.path()).filePath("Vellumar_2014-05-03-100000_567.crash"));
    log.open(QIODevice::WriteOnly);
    // Gives processes 561, 562 and 563 at 10:01, 10:02 and 10:03, so the chosen entry can be told
    // by its id.
    for (int i = 1; i <= 3; ++i)
        log.write("\n**********\n\nProcess:         vellumar [56" + QByteArray::number(i)
                  + "]\nDate/Time:       2014-05-03 10:0" + QByteArray::number(i)
                  + ":00 +0000\nSignal:          11 (SIGSEGV)\n\nBacktrace:\nframe " + QByteArray::number(i) + "\n");
    log.close();
    QVariantMap report = defectReport();
    report.insert("EventType", "Crash Report");
    reporter->reportErrorFromFile(handIn(report));
    const QString expected =
        QStringLiteral("Process:         vellumar [563]\nArchitecture:   %1\nDate/Time:       2014-05-03 "
                       "10:03:00 +0000\nSignal:          11 (SIGSEGV)\n\nBacktrace:\nframe 3\n")
            .arg(VLErrorReporterController::currentArchitecture());
    EXPECT_EQ(reporter->crashLog(), expected);
    EXPECT_EQ(reporter->getNewFileName(), "VLCrash_5_0_1__123_2014_05_03_567.VLReport");
    reporter->cancel();
    // Kept for the rest of the process, even when the file goes.
    log.remove();
    reporter->reportErrorFromFile(handIn(report));
    EXPECT_EQ(reporter->crashLog(), expected);
    reporter->cancel();

    // Cancelling the gathering skips what is left and shows no window.
    reporter->beforeGatheringStep = [this](int step) {
        // Clicks the button of the progress panel while gathering is under way; findChild() takes
        // the first button it meets.
        if (step == 1)
            reporter->loadingProgressPanel()->findChild<QPushButton *>()->click();
    };
    reporter->reportErrorFromFile(handIn(defectReport()));
    EXPECT_FALSE(reporter->isVisible());
    EXPECT_FALSE(reporter->dataDict().contains("Vellumar Log"));
    EXPECT_FALSE(QFile::exists(latestReport()));
}

// Sends a like report against three answers. The two that are not a bare OK count as failures,
// keep the window open and leave the report in the folder; success files it under its own name and
// closes the window.
TEST_F(ReporterFixture, SendUploadsTheExactBodyAndOnlyOKIsAccepted)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    ReportServer server;
    reporter->setAdditionalCaCertificates(ReportServer::authority());
    VLUserDefaults::standardUserDefaults().setObjectForKey(server.url(), "VLErrorReportURL");
    const QString name = "VLDefect_5_0_1__123_2014_05_03_567.VLReport";
    struct Case
    {
        // The first answer has just a line feed too many and is refused, so the comparison is
        // exact.
        QByteArray answer;
        // A report written while the window is open must survive: the failed one is then filed
        // under its own name instead of going back to latest.VLReport.
        bool newerReportMeanwhile;
        QStringList alerts;
        QStringList files; // beside the reports the earlier cases filed
    } cases[] = {
        {"OK\n", false, {"Error Sending Data"}, {"latest.VLReport"}},
        {"Nope", true, {"Error Sending Data"}, {name, "latest.VLReport"}},
        {"OK", false, {"Success"}, {name}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        clearReportFolder();
        server.answer = c.answer;
        reporter->reportErrorFromFile(handIn(defectReport()));
        ASSERT_TRUE(reporter->isVisible());
        EXPECT_FALSE(reporter->addressNote()->isVisible());
        if (c.newerReportMeanwhile)
            handIn(QVariantMap{{"EventType", "Defect Report"}, {"newer", true}});
        auto presenter = reportAlerts();
        reporter->setWhatHappened("I pressed a button.");
        reporter->setEmail("someone@example.com");
        // The click returns after the upload and its alert, so the results can be checked straight
        // away.
        reporter->sendButton()->click();
        EXPECT_EQ(alertTitles(presenter->shownAlerts()), c.alerts);
        QVariantMap sent = reporter->dataDict();
        EXPECT_EQ(sent.value("Error Report Identifier").toString(), name);
        // The body is built again from the reporter's data and must match the received bytes.
        EXPECT_EQ(server.lastBody, VLErrorReporterController::uploadBody(sent));
        EXPECT_TRUE(server.lastHeaders.contains("multipart/form-data; boundary=0xKhTmLbOuNdArY"));
        EXPECT_TRUE(server.lastHeaders.startsWith("POST /utils/VL5Report.php "));
        EXPECT_EQ(filedReports(), c.files);
        EXPECT_EQ(reporter->isVisible(), c.answer != "OK");
        if (c.newerReportMeanwhile)
            EXPECT_TRUE(readReportFile(latestReport()).value("newer").toBool());
        if (c.answer == "OK") {
            const QVariantMap filed = readReportFile(QDir(reportFolder()).filePath(name));
            EXPECT_EQ(filed.value("What Happened").toString(), "I pressed a button.");
            EXPECT_EQ(VLUserDefaults::standardUserDefaults().objectForKey("email").toString(), "someone@example.com");
        }
        reporter->hide();
    }
    // The superuser's address stops Send before anything is sent.
    clearReportFolder();
    server.lastBody.clear();
    reporter->reportErrorFromFile(handIn(defectReport()));
    auto presenter = reportAlerts();
    reporter->setEmail("root@localhost");
    reporter->sendButton()->click();
    EXPECT_EQ(alertTitles(presenter->shownAlerts()), QStringList{"Please enter a valid email address"});
    EXPECT_TRUE(server.lastBody.isEmpty());
    EXPECT_TRUE(reporter->isVisible());
    reporter->setEmail(QString());
    reporter->cancel();
    VLUserDefaults::standardUserDefaults().removeObjectForKey("email");
}

// SetUp has removed the address, so Send files the report in the local folder and says where it
// is. The end checks how a stored address becomes the upload URL.
TEST_F(ReporterFixture, WithoutAnAddressTheReportIsKeptHere)
{
    reporter->reportErrorFromFile(handIn(defectReport()));
    EXPECT_TRUE(reporter->addressNote()->isVisible());
    EXPECT_EQ(reporter->addressNote()->text(),
              "No address for sending error reports is set: the report is kept on this computer.");
    auto presenter = reportAlerts();
    reporter->sendButton()->click();
    ASSERT_EQ(alertTitles(presenter->shownAlerts()), QStringList{"Report Kept"});
    EXPECT_TRUE(presenter->shownAlerts().first().informativeText.contains(reportFolder()));
    EXPECT_EQ(filedReports(), QStringList{"VLDefect_5_0_1__123_2014_05_03_567.VLReport"});
    EXPECT_FALSE(reporter->isVisible());
    // Not an https address: nowhere to send either.
    VLUserDefaults::standardUserDefaults().setObjectForKey("http://example.com/report", "VLErrorReportURL");
    EXPECT_TRUE(VLErrorReporterController::reportURL().isEmpty());
    VLUserDefaults::standardUserDefaults().setObjectForKey("https://example.com", "VLErrorReportURL");
    // The stored value is just the host; reportURL() adds the script's path.
    EXPECT_EQ(VLErrorReporterController::reportURL().toString(), "https://example.com/utils/VL5Report.php");
}

// Help ▸ Report a Problem… in the document window: a defect report in the
// reporter window.
TEST_F(ReporterFixture, ReportAProblemFromTheHelpMenuShowsADefectReport)
{
    auto document = vltest::newDocumentAsKeyWindow();
    ASSERT_TRUE(document);
    auto *window = dynamic_cast<VLMainWindowController *>(document->mainWindowController());
    ASSERT_TRUE(window);
    QAction *item = vltest::menuItem(window->window(), {QStringLiteral("Help"), QStringLiteral("Report a Problem...")});
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isEnabled());
    // No HandedOver is in place, so the menu action goes all the way to the real reporter window.
    item->trigger();
    vltest::settleWindow();
    ASSERT_TRUE(reporter->isVisible());
    EXPECT_EQ(reporter->dataDict().value("EventType").toString(), "Defect Report");
    EXPECT_EQ(reporter->backtrace(), "N/A");
    reporter->cancelButton()->click();
    // The count is checked and not the name, which holds the real version, date and process id
    // here.
    EXPECT_EQ(filedReports().size(), 1);
    vltest::closeAllDocuments();
}

// A report left by an earlier run: offered at launch, shown, and sent.
TEST_F(ReporterFixture, LeftoverReportIsOfferedShownAndSentEndToEnd)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    ReportServer server;
    reporter->setAdditionalCaCertificates(ReportServer::authority());
    VLUserDefaults::standardUserDefaults().setObjectForKey(server.url(), "VLErrorReportURL");
    handIn(defectReport());
    auto presenter = reportAlerts();
    presenter->enqueueAnswerWithTitle("Yes");
    // Asks about the report found in the folder and, on the queued "Yes", passes it to the
    // reporter.
    reportingApp().checkForLeftoverReport(reportFolder());
    EXPECT_EQ(alertTitles(presenter->shownAlerts()), QStringList{"Error Report Found"});
    ASSERT_TRUE(reporter->isVisible());
    QTest::mouseClick(reporter->sendButton(), Qt::LeftButton);
    // The presenter was not cleared in between, so the list holds the launch question followed by
    // the result of sending.
    EXPECT_EQ(alertTitles(presenter->shownAlerts()), QStringList({"Error Report Found", "Success"}));
    EXPECT_EQ(server.lastBody, VLErrorReporterController::uploadBody(reporter->dataDict()));
    EXPECT_FALSE(reporter->isVisible());
}
