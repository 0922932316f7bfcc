/*
 * Loads a saved error report, adds logs found on this computer, lets the user complete it in a
 * dialog, and then uploads it or keeps it on disk. reportErrorFromFile() renames the file within
 * its folder, and gather() runs three steps before showing the dialog. m_dataDict is the report
 * itself: refreshViews() copies it into the widgets and takeViews() copies edits back before
 * sending. m_waitingPath names the report's file on disk, while folder() is derived from
 * m_currentFileName, which must therefore be set first.
 */
#include "app/VLErrorReporterController.h"

#include "app/VLCrashLog.h"
#include "app/VLInformationCollector.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"
#include "platform/VLUserDefaults.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

VL_LOGGER(VLErrorReporterController)

const QByteArray VLErrorReporterController::Boundary = QByteArrayLiteral("0xKhTmLbOuNdArY");

namespace {

const QString kUserName = QStringLiteral("User Name");
const QString kUserEmail = QStringLiteral("User Email");
const QString kBacktrace = QStringLiteral("Backtrace");
const QString kCrashLog = QStringLiteral("Crash Log");
const QString kConsoleLog = QStringLiteral("Console Log");
const QString kVellumarLog = QStringLiteral("Vellumar Log");
const QString kWhatHappened = QStringLiteral("What Happened");
// Keys the details table leaves out because the dialog shows them in a field or tab of their own.
// The list must stay below the constants it uses, since globals in one source file are initialized
// from top to bottom.
const QStringList kExcludedKeys = {kUserName, kUserEmail, kBacktrace, kCrashLog, kConsoleLog, kWhatHappened};
// The name under which a report that could not be sent is left in the report folder.
const QString kLatestReport = QStringLiteral("latest.VLReport");
const QString kNotFound = QStringLiteral("Could not locate crash report.");
constexpr int kUploadTimeoutMs = 30000;

// When set, this replaces the call to journalctl in gatherConsoleLog().
VLErrorReporterController::ConsoleQuery g_consoleQuery;
QStringList g_crashLogFolders;
bool g_crashLogFoldersSet = false;

// The system journal's messages since `since`, as "<date>[<level>]: <text>"
// lines, for senders whose name contains `application`.
std::optional<QString> journalQuery(const QString &application, const QDateTime &since)
{
    QProcess journal;
    journal.start(QStringLiteral("journalctl"),
                  {QStringLiteral("--no-pager"), QStringLiteral("--quiet"), QStringLiteral("--output=json"),
                   QStringLiteral("--output-fields=__REALTIME_TIMESTAMP,PRIORITY,MESSAGE,SYSLOG_IDENTIFIER,_COMM"),
                   QStringLiteral("--since=@%1").arg(since.toSecsSinceEpoch())});
    // This fails where journalctl cannot be run, and the caller then treats the console log as
    // unavailable.
    if (!journal.waitForStarted(5000))
        return std::nullopt;
    // A process that had to be killed does not count as a normal exit, so a time-out ends in the
    // nullopt below and partial output is dropped. The second wait lets the process end, so that
    // its exit status is known.
    if (!journal.waitForFinished(15000)) {
        journal.kill();
        journal.waitForFinished(1000);
    }
    if (journal.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    QString text;
    // With JSON output each line is one entry. The empty piece after the last line feed parses to
    // an empty object, which the checks below leave out.
    for (const QByteArray &line : journal.readAllStandardOutput().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // The identifier is what the sender calls itself; entries without one are matched by the
        // command name instead.
        QString sender = entry.value(QStringLiteral("SYSLOG_IDENTIFIER")).toString();
        if (sender.isEmpty())
            sender = entry.value(QStringLiteral("_COMM")).toString();
        if (!sender.contains(application, Qt::CaseInsensitive))
            continue;
        const QJsonValue time = entry.value(QStringLiteral("__REALTIME_TIMESTAMP"));
        const QJsonValue level = entry.value(QStringLiteral("PRIORITY"));
        const QJsonValue message = entry.value(QStringLiteral("MESSAGE"));
        // Messages the journal keeps as bytes (not text) are left out.
        if (!time.isString() || !level.isString() || !message.isString())
            continue;
        // The journal counts microseconds since 1970, as text, and Qt wants milliseconds:
        // "5000000" becomes 5000, five seconds past the start. The date is in UTC, which is why a
        // fixed +0000 can be written after it.
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(time.toString().toLongLong() / 1000, Qt::UTC);
        text +=
            QStringLiteral("%1[%2]: %3\n")
                .arg(date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")), level.toString(), message.toString());
        // Stops reading once the text is longer than the limit; the last line may overshoot it,
        // and gatherConsoleLog() cuts the text to length.
        if (text.size() > VLErrorReporterController::MaximumConsoleLogLength)
            break;
    }
    return text;
}

QPlainTextEdit *logView(bool readOnly)
{
    auto *view = new QPlainTextEdit;
    view->setReadOnly(readOnly);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    view->setFont(font);
    return view;
}

// Compares without regard to case or surrounding spaces, and also matches root at this computer's
// own host name.
bool isSuperuserAddress(const QString &address)
{
    const QString lower = address.trimmed().toLower();
    return lower == QLatin1String("root@localhost") || lower == QLatin1String("root@localhost.localdomain")
           || lower == QStringLiteral("root@%1").arg(QHostInfo::localHostName().toLower());
}

// QSaveFile writes to a temporary file and puts it in place only on commit(), so a failed write
// leaves a file already at that path as it was.
bool writeReport(const QString &path, const QVariantMap &report)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && VLPropertyList::write(file, report, VLPropertyList::Formatting::Indented)
           && file.commit();
}

} // namespace

// The QPointer becomes null if the dialog is destroyed, and the next call then makes a new one
// instead of returning a dangling pointer. The dialog has no parent.
VLErrorReporterController *VLErrorReporterController::sharedErrorReporter()
{
    static QPointer<VLErrorReporterController> shared;
    if (!shared)
        shared = new VLErrorReporterController;
    return shared;
}

VLErrorReporterController::VLErrorReporterController(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(VLLocalizedString("Vellumar Error Reporter"));
    // Closing must not delete the dialog, because the same instance is shown again for the next
    // report.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(VLLocalizedString(
        "Please tell us what you were doing when the problem happened. The details below are sent with the report."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // refreshViews() shows this note only while no usable address is set.
    m_addressNote = new QLabel(
        VLLocalizedString("No address for sending error reports is set: the report is kept on this computer."));
    m_addressNote->setWordWrap(true);
    layout->addWidget(m_addressNote);

    auto *form = new QFormLayout;
    m_nameField = new QLineEdit;
    m_emailField = new QLineEdit;
    form->addRow(VLLocalizedString("Name:"), m_nameField);
    form->addRow(VLLocalizedString("Email:"), m_emailField);
    layout->addLayout(form);
    layout->addWidget(new QLabel(VLLocalizedString("What happened:")));
    m_whatHappenedView = new QTextEdit;
    // Keeps pasted text plain, which matches takeViews(), where only the plain text is read back.
    m_whatHappenedView->setAcceptRichText(false);
    m_whatHappenedView->setMinimumHeight(80);
    layout->addWidget(m_whatHappenedView);

    auto *tabs = new QTabWidget;
    m_backtraceView = logView(true);
    m_crashLogView = logView(true);
    m_vellumarLogView = logView(true);
    // The only log view that can be edited, so that the user can remove lines before sending;
    // takeViews() reads its text back.
    m_consoleLogView = logView(false);
    m_detailsTable = new QTableWidget(0, 2);
    m_detailsTable->setHorizontalHeaderLabels({VLLocalizedString("Key"), VLLocalizedString("Value")});
    m_detailsTable->horizontalHeader()->setStretchLastSection(true);
    m_detailsTable->verticalHeader()->hide();
    m_detailsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabs->addTab(m_detailsTable, VLLocalizedString("Details"));
    tabs->addTab(m_backtraceView, VLLocalizedString("Backtrace"));
    tabs->addTab(m_crashLogView, VLLocalizedString("Crash Log"));
    tabs->addTab(m_vellumarLogView, VLLocalizedString("Vellumar Log"));
    tabs->addTab(m_consoleLogView, VLLocalizedString("Console Log"));
    layout->addWidget(tabs, 1);

    m_sendMindMapCheckbox = new QCheckBox(VLLocalizedString("Afterwards, write an e-mail to attach documents"));
    layout->addWidget(m_sendMindMapCheckbox);
    auto *buttons = new QDialogButtonBox;
    m_sendButton = buttons->addButton(VLLocalizedString("Send"), QDialogButtonBox::AcceptRole);
    m_cancelButton = buttons->addButton(VLLocalizedString("Cancel"), QDialogButtonBox::RejectRole);
    m_sendButton->setDefault(true);
    layout->addWidget(buttons);
    connect(m_sendButton, &QPushButton::clicked, this, &VLErrorReporterController::sendReport);
    connect(m_cancelButton, &QPushButton::clicked, this, &VLErrorReporterController::cancel);
    resize(640, 620);

    // A range from 0 to 0 makes this a busy indicator, as the length of the gathering steps is not
    // known.
    m_loadingProgressPanel = new QProgressDialog(VLLocalizedString("Gathering information for the report..."),
                                                 VLLocalizedString("Cancel"), 0, 0, this);
    m_loadingProgressPanel->setWindowModality(Qt::ApplicationModal);
    m_loadingProgressPanel->setMinimumDuration(0);
    m_loadingProgressPanel->setAutoReset(false);
    m_loadingProgressPanel->setAutoClose(false);
    // QProgressDialog starts its own timer on construction and would pop up by itself. The reset
    // stops that timer, and the panel stays away until gather() shows it.
    m_loadingProgressPanel->reset();
    m_loadingProgressPanel->hide();
    connect(m_loadingProgressPanel, &QProgressDialog::canceled, this, &VLErrorReporterController::cancelCollectingData);
}

// --- Properties ------------------------------------------------------------------------

QString VLErrorReporterController::userName() const
{
    return m_dataDict.value(kUserName).toString();
}
// Like the other setters, this updates both the report and its widget. Typing in the widget
// changes only the widget, and the report follows when takeViews() runs.
void VLErrorReporterController::setUserName(const QString &name)
{
    m_dataDict.insert(kUserName, name);
    m_nameField->setText(name);
}
QString VLErrorReporterController::email() const
{
    return m_dataDict.value(kUserEmail).toString();
}
void VLErrorReporterController::setEmail(const QString &email)
{
    m_dataDict.insert(kUserEmail, email);
    m_emailField->setText(email);
}
QString VLErrorReporterController::backtrace() const
{
    return m_dataDict.value(kBacktrace).toString();
}
QString VLErrorReporterController::crashLog() const
{
    return m_dataDict.value(kCrashLog).toString();
}
QString VLErrorReporterController::vellumarLog() const
{
    return m_dataDict.value(kVellumarLog).toString();
}
QString VLErrorReporterController::consoleLog() const
{
    return m_dataDict.value(kConsoleLog).toString();
}
void VLErrorReporterController::setConsoleLog(const QString &text)
{
    m_dataDict.insert(kConsoleLog, text);
    m_consoleLogView->setPlainText(text);
}
QString VLErrorReporterController::whatHappened() const
{
    return m_dataDict.value(kWhatHappened).toString();
}
void VLErrorReporterController::setWhatHappened(const QString &text)
{
    m_dataDict.insert(kWhatHappened, text);
    m_whatHappenedView->setPlainText(text);
}

// Runs twice for each report: before gathering, so that the widgets show the loaded values, and
// again when the logs have been added.
void VLErrorReporterController::refreshViews()
{
    m_nameField->setText(userName());
    m_emailField->setText(email());
    m_whatHappenedView->setPlainText(whatHappened());
    m_backtraceView->setPlainText(backtrace());
    m_crashLogView->setPlainText(crashLog());
    m_vellumarLogView->setPlainText(vellumarLog());
    m_consoleLogView->setPlainText(consoleLog());
    // Emptying the table first keeps a second call from listing the rows twice. QVariantMap is
    // sorted, so the rows come in key order.
    m_detailsTable->setRowCount(0);
    for (auto it = m_dataDict.cbegin(); it != m_dataDict.cend(); ++it) {
        if (kExcludedKeys.contains(it.key()))
            continue;
        const int row = m_detailsTable->rowCount();
        m_detailsTable->insertRow(row);
        m_detailsTable->setItem(row, 0, new QTableWidgetItem(it.key()));
        const QString value = it.value().userType() == QMetaType::QDateTime
                                  ? it.value().toDateTime().toString(Qt::ISODate)
                                  : it.value().toString();
        m_detailsTable->setItem(row, 1, new QTableWidgetItem(value));
    }
    const bool hasAddress = !reportURL().isEmpty();
    m_addressNote->setVisible(!hasAddress);
    // The e-mail option needs both an address for reports and a mailbox to write to.
    m_sendMindMapCheckbox->setEnabled(hasAddress
                                      && !VLUserDefaults::standardUserDefaults()
                                              .objectForKey(QStringLiteral("VLErrorReportMailAddress"))
                                              .toString()
                                              .isEmpty());
}

// What the user typed goes back into the report (plain text only).
void VLErrorReporterController::takeViews()
{
    m_dataDict.insert(kUserName, m_nameField->text());
    m_dataDict.insert(kUserEmail, m_emailField->text());
    m_dataDict.insert(kWhatHappened, m_whatHappenedView->toPlainText());
    // A report that had no console log and got no text stays without the key, instead of gaining
    // an empty entry.
    if (m_dataDict.contains(kConsoleLog) || !m_consoleLogView->toPlainText().isEmpty())
        m_dataDict.insert(kConsoleLog, m_consoleLogView->toPlainText());
}

// --- Processes -------------------------------------------------------------------------

qint32 GetAllPIDsForProcessName(const char *name, qint32 *pids, int capacity, int *count, int *error)
{
    if (!name || !pids || capacity <= 0 || !count)
        return -2;
    // Unused places stay 0, which is never the number of a listed process because the loop accepts
    // only positive ones.
    std::fill(pids, pids + capacity, 0);
    *count = 0;
    if (error)
        *error = 0;
    QDir table(QStringLiteral("/proc"));
    if (!table.exists()) {
        if (error)
            *error = ENOENT;
        return -3;
    }
    // The kernel keeps the first 15 characters of a command name.
    const QByteArray wanted = QByteArray(name).left(15);
    // Process folders are named by their number; names such as "self" do not convert and are
    // skipped.
    for (const QString &entry : table.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint32 pid = entry.toInt(&number);
        if (!number || pid <= 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (!comm.open(QIODevice::ReadOnly))
            continue;                            // gone meanwhile
        if (comm.readAll().chopped(1) != wanted) // without its line feed
            continue;
        if (*count >= capacity)
            return -5;
        pids[(*count)++] = pid;
    }
    return *count > 0 ? 0 : -1;
}

// Offers room for a single match, so a second process of the same name gives -5 above and -1 here:
// an ambiguous name counts as not found.
qint32 GetPIDForProcessName(const char *name)
{
    qint32 pid = 0;
    int count = 0;
    const qint32 status = GetAllPIDsForProcessName(name, &pid, 1, &count);
    return status == 0 && count == 1 ? pid : -1;
}

// --- Taking a report --------------------------------------------------------------------

QString VLErrorReporterController::folder() const
{
    return QFileInfo(m_currentFileName).absolutePath();
}

void VLErrorReporterController::tell(const QString &title, const QString &message, VLAlertStyle style)
{
    VLAlert alert;
    alert.alertStyle = style;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttonTitles = {VLLocalizedString("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

// Reads the report, completes it, moves its file out of the way and starts gathering. m_dataDict
// is replaced only after the move succeeded, so a report that cannot be read or moved leaves the
// previous contents in place.
void VLErrorReporterController::reportErrorFromFile(const QString &path)
{
    m_currentFileName = path;
    QFile file(path);
    std::optional<QVariantMap> report;
    if (file.open(QIODevice::ReadOnly))
        report = VLPropertyList::read(file);
    file.close();
    if (!report) {
        const QString message = VLLocalizedString("Vellumar was unable to read the file: %1 .").arg(path);
        VLLogError(message);
        tell(VLLocalizedString("Error"), message);
        return;
    }
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    for (const auto &[key, defaultKey] :
         {std::pair{kUserName, QStringLiteral("username")}, std::pair{kUserEmail, QStringLiteral("email")}}) {
        // A name or address remembered from an earlier report replaces the one in the file; when
        // nothing is stored, the file's value stays.
        const QVariant remembered = defaults.objectForKey(defaultKey);
        if (remembered.isValid())
            report->insert(key, remembered.toString());
    }
    report->insert(QStringLiteral("Current Architecture"), currentArchitecture());
    // gather() looks for logs by the base edition, so a report that has only the plain edition
    // lends it that value.
    if (!report->contains(QStringLiteral("Vellumar Edition Base"))
        && report->contains(QStringLiteral("Vellumar Edition")))
        report->insert(QStringLiteral("Vellumar Edition Base"), report->value(QStringLiteral("Vellumar Edition")));
    if (!report->contains(kBacktrace))
        report->insert(kBacktrace, QStringLiteral("N/A"));

    // A fresh unique name frees the original path for another report. Staying in the same folder
    // keeps the rename from having to copy between file systems.
    m_temporaryFileName = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString waiting = QDir(folder()).filePath(m_temporaryFileName);
    if (!QFile::rename(path, waiting)) {
        const QString message = VLLocalizedString("Vellumar was unable to move the file: %1 to %2.").arg(path, waiting);
        VLLogError(message);
        tell(VLLocalizedString("Error"), message);
        return;
    }
    m_waitingPath = waiting;
    m_dataDict = *report;
    refreshViews();
    gather();
}

// Runs the steps one after another on the calling thread. Cancelling takes effect only between
// them, when events are processed; a step that has begun runs to its end. A cancelled run never
// shows the dialog.
void VLErrorReporterController::gather()
{
    m_gatheringCancelled = false;
    m_loadingProgressPanel->reset();
    m_loadingProgressPanel->show();
    const QString application = m_dataDict.value(QStringLiteral("Vellumar Edition Base")).toString();
    const qint32 pid = qint32(m_dataDict.value(QStringLiteral("pid")).toLongLong());
    const std::function<void()> steps[] = {
        [&] {
            // The event date sets where the search in the journal begins. When nothing is found
            // the key is removed, so a console log that came with the report does not linger.
            const QString console =
                gatherConsoleLog(application, pid, m_dataDict.value(QStringLiteral("Date")).toDateTime());
            if (console.isEmpty())
                m_dataDict.remove(kConsoleLog);
            else
                m_dataDict.insert(kConsoleLog, console);
        },
        [&] {
            // Only crashes have a crash log to look for; another kind of event gets "N/A" and the
            // search is skipped.
            if (m_dataDict.value(QStringLiteral("EventType")).toString() != QLatin1String("Crash Report")) {
                m_dataDict.insert(kCrashLog, QStringLiteral("N/A"));
                return;
            }
            const QString log = gatherCrashLog(application);
            // A null string means that the log could not be read. A log that was not found comes
            // back as a sentence and is stored like a real one.
            if (log.isNull())
                m_dataDict.remove(kCrashLog);
            else
                m_dataDict.insert(kCrashLog, log);
        },
        [&] { m_dataDict.insert(kVellumarLog, gatherVellumarLogAtPath(folder(), pid)); },
    };
    int step = 0;
    for (const auto &work : steps) {
        // One turn of the panel before each step: it can be cancelled.
        if (beforeGatheringStep)
            beforeGatheringStep(step);
        // The cancel button is handled in here, which sets the flag tested on the next line.
        QCoreApplication::processEvents();
        if (m_gatheringCancelled)
            break;
        work();
        ++step;
    }
    m_loadingProgressPanel->reset();
    m_loadingProgressPanel->hide();
    // cancelCollectingData() has already filed the report and hidden the dialog by now, so nothing
    // is left to do.
    if (m_gatheringCancelled)
        return;
    refreshViews();
    show();
    raise();
    activateWindow();
    // A report offered while launching comes before the first document
    // window: it is brought forward again once that window is up.
    QTimer::singleShot(0, this, [this] {
        // This runs after control has returned to the event loop. The user may have sent or
        // cancelled the report by then, and a hidden dialog is left alone.
        if (isVisible()) {
            raise();
            activateWindow();
        }
    });
}

// Runs inside gather()'s event processing, so it only sets the flag and files the report; gather()
// sees the flag and stops before its next step.
void VLErrorReporterController::cancelCollectingData()
{
    m_gatheringCancelled = true;
    m_loadingProgressPanel->hide();
    // The report stays filed as it came, under its own name.
    fileWaitingReport(getNewFileName());
    hide();
}

// --- Gathering ---------------------------------------------------------------------------

QString VLErrorReporterController::currentArchitecture()
{
    return QSysInfo::currentCpuArchitecture();
}

// Searches the folder and its subfolders and returns the first readable log of that process. When
// there is none it returns a sentence saying so, which then stands in the report in place of the
// log.
QString VLErrorReporterController::gatherVellumarLogAtPath(const QString &folder, qint32 processIdentifier)
{
    QDirIterator entries(folder, QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo file(entries.next());
        if (file.suffix() != QLatin1String("log") || !file.fileName().startsWith(QLatin1String("VLLog")))
            continue;
        // "VLLog_<yyyy_MM_dd>_<pid>.log" (".<n>.log" when rotated): the pid
        // is after the last "_" of the name up to its first ".".
        const QString stem = file.fileName().section(QLatin1Char('.'), 0, 0);
        bool number = false;
        const qint64 pid = stem.section(QLatin1Char('_'), -1).toLongLong(&number);
        if (!number || pid != processIdentifier)
            continue;
        QFile log(file.filePath());
        if (log.open(QIODevice::ReadOnly))
            return QString::fromUtf8(log.readAll());
    }
    return VLLocalizedString("Vellumar Log not found at %1 with process identifier: %2")
        .arg(folder)
        .arg(processIdentifier);
}

void VLErrorReporterController::setConsoleQuery(ConsoleQuery query)
{
    g_consoleQuery = std::move(query);
}

// Asks for messages from an hour before the event, or from an hour ago when the report has no
// valid date. The process number is not used: senders are matched by name. A failed query gives a
// null string, and gather() then drops the key.
QString VLErrorReporterController::gatherConsoleLog(const QString &application, qint32, const QDateTime &eventDate)
{
    const QDateTime since = (eventDate.isValid() ? eventDate : QDateTime::currentDateTime()).addSecs(-3600);
    const std::optional<QString> text =
        g_consoleQuery ? g_consoleQuery(application, since) : journalQuery(application, since);
    if (!text) {
        VLLogWarn(QStringLiteral("New console log gathering didn't work - trying old versions"));
        return QString();
    }
    return text->left(MaximumConsoleLogLength);
}

// An empty list switches back to the default crash folder.
void VLErrorReporterController::setCrashLogFolders(const QStringList &folders)
{
    g_crashLogFolders = folders;
    g_crashLogFoldersSet = !folders.isEmpty();
}

// Folders are tried in their given order and the first one with a matching log wins, even if a
// later folder holds a newer log.
QString VLErrorReporterController::pathToCrashLogForApplication(const QString &application)
{
    const QStringList folders = g_crashLogFoldersSet ? g_crashLogFolders : QStringList{VLCrashLog::crashFolder()};
    for (const QString &folder : folders) {
        const QString path = VLCrashLog::newestLogPath(folder, application);
        if (!path.isEmpty())
            return path;
    }
    VLLogWarn(QStringLiteral("Could not find crashlog for %1").arg(application));
    return QString();
}

// Returns the part of the crash log after its last row of ten asterisks, or the whole text when
// there is no such row. No log at all gives the "could not locate" sentence, while a file that
// cannot be opened gives a null string; gatherCrashLog() depends on that difference.
QString VLErrorReporterController::rawCrashLog(const QString &application)
{
    if (!m_cachedCrashLog.isEmpty())
        return m_cachedCrashLog;
    const QString path = pathToCrashLogForApplication(application);
    if (path.isEmpty())
        return VLLocalizedString(kNotFound);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        VLLogWarn(QStringLiteral("Could not load crashlog: %1").arg(path));
        return QString();
    }
    const QString text = QString::fromLocal8Bit(file.readAll());
    const int last = text.lastIndexOf(QStringLiteral("**********"));
    if (last < 0)
        return text;
    // The marker is ten characters long, so the kept text starts right behind it.
    m_cachedCrashLog = text.mid(last + 10);
    return m_cachedCrashLog;
}

QString VLErrorReporterController::gatherCrashLog(const QString &application)
{
    // Our crash logs are complete when the crashed process ends: there is no
    // crash reporter of the system to wait for.
    QString log = rawCrashLog(application);
    if (log.isNull())
        return log;
    const int date = log.indexOf(QStringLiteral("Date/Time:"));
    // Puts the architecture on a line of its own directly above "Date/Time:". A text without that
    // line, such as the "could not locate" sentence, passes through without it.
    if (date >= 0)
        log = QStringLiteral("%1Architecture:   %2\n%3").arg(log.left(date), currentArchitecture(), log.mid(date));
    return log.trimmed() + QLatin1Char('\n');
}

// Builds the name from the first word of the event type, the version, the date and the process
// number. "Crash Report", version "5.1 (20)" and process 77 give "VLCrash_5_1__20_", then the date
// as yyyy_MM_dd, then "_77.VLReport". No separator stands between version and date; here the
// replaced closing bracket provides it.
QString VLErrorReporterController::reportFileName(const QVariantMap &report)
{
    const QString kind = report.value(QStringLiteral("EventType")).toString().section(QLatin1Char(' '), 0, 0);
    QString version = report.value(QStringLiteral("Vellumar Version")).toString();
    for (const QChar c : {QLatin1Char('.'), QLatin1Char(' '), QLatin1Char('('), QLatin1Char(')')})
        version.replace(c, QLatin1Char('_'));
    return QStringLiteral("VL%1_%2%3_%4.VLReport")
        .arg(kind, version, report.value(QStringLiteral("Date")).toDateTime().toString(QStringLiteral("yyyy_MM_dd")))
        .arg(report.value(QStringLiteral("pid")).toLongLong());
}

// --- Send and cancel ----------------------------------------------------------------------

QUrl VLErrorReporterController::reportURL()
{
    QUrl url(VLUserDefaults::standardUserDefaults().objectForKey(QStringLiteral("VLErrorReportURL")).toString());
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QUrl();
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url.setPath(QStringLiteral("/utils/VL5Report.php"));
    return url;
}

// Builds a form with the single field file_report, holding the property list as Base64. Base64 has
// no hyphen, so the delimiter, which starts with two, cannot turn up inside the data.
QByteArray VLErrorReporterController::uploadBody(const QVariantMap &report)
{
    QByteArray body;
    body += "--" + Boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file_report\"\r\n\r\n";
    body += VLPropertyList::data(report).toBase64();
    // This line break belongs to the field's data; the one at the start of the next line belongs
    // to the closing delimiter.
    body += "\r\n";
    body += "\r\n--" + Boundary + "--\r\n";
    return body;
}

// Posts the report and waits for the answer in a local event loop. It returns true only when the
// transfer worked and the answer is exactly "OK"; any other text, even with a line feed added,
// counts as a failure.
bool VLErrorReporterController::sendReportToServer()
{
    const QUrl url = reportURL();
    if (url.isEmpty())
        return false;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + Boundary);
    // A transfer that stalls for this long is aborted and the reply finishes with an error, which
    // also ends the wait below.
    request.setTransferTimeout(kUploadTimeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // These authorities are added to the system's default ones and do not replace them.
    if (!m_extraAuthorities.isEmpty())
        tls.addCaCertificates(m_extraAuthorities);
    request.setSslConfiguration(tls);
    QNetworkAccessManager network;
    QNetworkReply *reply = network.post(request, uploadBody(m_dataDict));
    QEventLoop wait;
    // Connected before the wait starts. The loop leaves out user input, so Send cannot be pressed
    // again during the upload.
    connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    // The interface waits for the answer (at most the time-out).
    if (!reply->isFinished())
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    const QByteArray answer = reply->readAll();
    const bool transportFailed = reply->error() != QNetworkReply::NoError;
    if (transportFailed) {
        VLLogWarn(QStringLiteral("Error received from NSURLConnection: %1").arg(reply->errorString()));
        VLLogWarn(QStringLiteral("NSHTTPURLResponse: %1")
                      .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    }
    reply->deleteLater();
    return !transportFailed && QString::fromUtf8(answer) == QLatin1String("OK");
}

// Moves the waiting report to `name` in the folder (replacing an older one of that name).
void VLErrorReporterController::fileWaitingReport(const QString &name)
{
    const QString target = QDir(folder()).filePath(name);
    // Does nothing when no report is waiting, when it already has that name, or when its file has
    // gone. The second case matters because the next step would otherwise delete the report
    // itself.
    if (m_waitingPath.isEmpty() || m_waitingPath == target || !QFileInfo::exists(m_waitingPath))
        return;
    // QFile::rename() does not overwrite, so an older file of that name has to go first.
    QFile::remove(target);
    if (QFile::rename(m_waitingPath, target))
        m_waitingPath = target;
    else
        VLLogError(QStringLiteral("Vellumar was unable to move the file: %1 to %2.").arg(m_waitingPath, target));
}

// Saves the typed values, names the report, and then either keeps it here or uploads it. The early
// returns for a refused e-mail address, a lacking folder or a failed write leave the dialog open,
// and the waiting file stays where it is.
void VLErrorReporterController::sendReport()
{
    takeViews();
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString name = m_nameField->text();
    // An emptied field also forgets the remembered value, so it is not filled in again for the
    // next report. The e-mail address below is treated the same way.
    if (name.isEmpty())
        defaults.removeObjectForKey(QStringLiteral("username"));
    else
        defaults.setObjectForKey(name, QStringLiteral("username"));
    const QString address = m_emailField->text();
    if (!address.isEmpty()) {
        // The name has already been remembered at this point, but the report is neither filed nor
        // sent until the address is changed or cleared.
        if (isSuperuserAddress(address)) {
            tell(VLLocalizedString("Please enter a valid email address"),
                 VLLocalizedString("If you would like us to be able to contact you regarding this error report, "
                                   "please enter a valid email address."));
            return;
        }
        defaults.setObjectForKey(address, QStringLiteral("email"));
    } else {
        defaults.removeObjectForKey(QStringLiteral("email"));
    }
    defaults.synchronize();
    const QString reportName = getNewFileName();
    // Set before the report is written or uploaded, so both copies carry the identifier and it
    // matches the file name.
    m_dataDict.insert(QStringLiteral("Error Report Identifier"), reportName);
    const QString reportFolder = folder();
    if (!QFileInfo(reportFolder).isDir()) {
        tell(VLLocalizedString("Folder not found"),
             VLLocalizedString("Vellumar was unable to find the folder %1 .").arg(reportFolder));
        return;
    }
    const QString filed = QDir(reportFolder).filePath(reportName);
    if (reportURL().isEmpty()) {
        // Nowhere to send it: kept here, as it would be after sending.
        if (!writeReport(filed, m_dataDict)) {
            tell(VLLocalizedString("Could not write file"),
                 VLLocalizedString("The error file could not be saved to %1. It will be printed to the Console log.")
                     .arg(filed));
            return;
        }
        // The waiting file is removed only after the completed report has been written, so one
        // copy is on disk throughout. When both paths are the same, that file is the new report
        // and must stay.
        if (m_waitingPath != filed)
            QFile::remove(m_waitingPath);
        m_waitingPath.clear();
        tell(VLLocalizedString("Report Kept"),
             VLLocalizedString("The report is kept on this computer, in %1").arg(filed), VLAlertStyle::Informational);
        hide();
        return;
    }
    if (sendReportToServer()) {
        // The upload has already succeeded, so a failed write here is only logged and the user
        // still hears of the success.
        if (!writeReport(filed, m_dataDict))
            VLLogError(QStringLiteral("Could not write the sent report to %1").arg(filed));
        else if (m_waitingPath != filed)
            QFile::remove(m_waitingPath);
        m_waitingPath.clear();
        const QString mailbox = defaults.objectForKey(QStringLiteral("VLErrorReportMailAddress")).toString();
        // The mailbox is tested again because a disabled checkbox keeps its tick.
        if (m_sendMindMapCheckbox->isChecked() && !mailbox.isEmpty()) {
            const QString text = QStringLiteral("Subject=Vellumar Report %1 - extra information&body=Please attach any "
                                                "relevant documents.\n")
                                     .arg(reportName);
            // Leaving "=" and "&" unencoded keeps the subject and body apart as fields of the mail
            // link, while spaces and the line feed are encoded: "extra information" becomes
            // "extra%20information".
            QDesktopServices::openUrl(QUrl(
                QStringLiteral("mailto:%1?%2").arg(mailbox, QString::fromUtf8(QUrl::toPercentEncoding(text, "=&")))));
        } else {
            tell(VLLocalizedString("Success"),
                 VLLocalizedString("Thank you for reporting this issue. It has successfully been sent to Vellumar."),
                 VLAlertStyle::Informational);
        }
        hide();
        return;
    }
    tell(VLLocalizedString("Error Sending Data"), VLLocalizedString("Could not send the data to the Vellumar server."));
    // Offered again at the next launch, unless a newer report waits there.
    const QString latest = QDir(reportFolder).filePath(kLatestReport);
    if (!QFileInfo::exists(latest)) {
        if (QFile::rename(m_waitingPath, latest))
            m_waitingPath = latest;
    } else {
        // The newer report keeps the name that is offered again, and this one is filed under its
        // own name. In both cases the dialog stays open after a failed upload.
        fileWaitingReport(reportName);
    }
}

// Files the report as it was read from disk: what the user typed and the gathered logs are not
// written to it. The dialog closes even when the folder is gone.
void VLErrorReporterController::cancel()
{
    const QString reportFolder = folder();
    if (QFileInfo(reportFolder).isDir())
        fileWaitingReport(getNewFileName());
    else
        tell(VLLocalizedString("Folder not found"),
             VLLocalizedString("Vellumar was unable to find the folder %1 .").arg(reportFolder));
    m_waitingPath.clear();
    hide();
}

// Escape and the window's close button both reach this method in a QDialog, so they file the
// report just as the Cancel button does.
void VLErrorReporterController::reject()
{
    cancel();
}
