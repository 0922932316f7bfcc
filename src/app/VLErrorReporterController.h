#pragma once

#include "platform/VLAlertPresenter.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class QTableWidget;
class QTextEdit;

// The processes whose command name (its first 16 characters) is `name`,
// read from /proc.  0: some found; -1: none; -2: bad arguments; -3: the
// process table could not be read (`*error` the system's error number); -4:
// out of memory; -5: more than `capacity`.
qint32 GetAllPIDsForProcessName(const char *name, qint32 *pids, int capacity, int *count, int *error = nullptr);
// The one process of that name; -1 when there is none or more than one.
qint32 GetPIDForProcessName(const char *name);

// The window through which an error report reaches the maker.  Handed
// `latest.VLReport`, it reads it, moves it aside under a unique name while
// it is shown, gathers the console messages, the crash log and the
// program's own log behind a cancellable progress panel, and shows it all.
// Send uploads it over HTTPS to the address of the setting
// `VLErrorReportURL` (or, without one, keeps it on this computer) and files
// it under its report name; Cancel only files it.  One window per process.
class VLErrorReporterController : public QDialog
{
    Q_OBJECT

public:
    static VLErrorReporterController *sharedErrorReporter();

    void reportErrorFromFile(const QString &path);

    // The window's actions.
    void sendReport();
    void cancel();
    void cancelCollectingData();

    // The report being shown and the views' properties, each backed by its key.
    const QVariantMap &dataDict() const { return m_dataDict; }
    QString userName() const;
    void setUserName(const QString &name);
    QString email() const;
    void setEmail(const QString &email);
    QString backtrace() const;
    QString crashLog() const;
    QString vellumarLog() const;
    QString consoleLog() const;
    void setConsoleLog(const QString &text);
    QString whatHappened() const;
    void setWhatHappened(const QString &text);
    QString currentFileName() const { return m_currentFileName; }
    QString temporaryFileName() const { return m_temporaryFileName; }

    static QString currentArchitecture();
    static QString gatherVellumarLogAtPath(const QString &folder, qint32 processIdentifier);
    // Messages of the system journal from an hour before the event whose
    // sender contains the application's name; at most 131,072 characters.
    static QString gatherConsoleLog(const QString &application, qint32 processIdentifier, const QDateTime &eventDate);
    static QString pathToCrashLogForApplication(const QString &application);
    QString rawCrashLog(const QString &application);
    QString gatherCrashLog(const QString &application);
    // "VL<kind>_<version>_<yyyy_MM_dd>_<pid>.VLReport"
    static QString reportFileName(const QVariantMap &report);
    QString getNewFileName() const { return reportFileName(m_dataDict); }
    bool sendReportToServer();
    // The exact body of the upload of a report.
    static QByteArray uploadBody(const QVariantMap &report);

    static constexpr int MaximumConsoleLogLength = 131072;
    static const QByteArray Boundary; // "0xKhTmLbOuNdArY"

    // The upload's address: the setting `VLErrorReportURL` when it is an
    // https address (a bare host gets "/utils/VL5Report.php"); else empty.
    static QUrl reportURL();

    // --- Seams for the tests ---------------------------------------------------------
    // The journal query (default: `journalctl`); none when it cannot be made.
    using ConsoleQuery = std::function<std::optional<QString>(const QString &application, const QDateTime &since)>;
    static void setConsoleQuery(ConsoleQuery query);
    // The folders searched for crash logs (default: the crash folder).
    static void setCrashLogFolders(const QStringList &folders);
    // Authorities trusted beside the system's for the upload.
    void setAdditionalCaCertificates(const QList<QSslCertificate> &certificates) { m_extraAuthorities = certificates; }
    QCheckBox *sendMindMapCheckbox() const { return m_sendMindMapCheckbox; }
    QPushButton *sendButton() const { return m_sendButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QProgressDialog *loadingProgressPanel() const { return m_loadingProgressPanel; }
    QLabel *addressNote() const { return m_addressNote; }
    // Called before each gathering step (tests cancel from here).
    std::function<void(int step)> beforeGatheringStep;

protected:
    void reject() override;

private:
    explicit VLErrorReporterController(QWidget *parent = nullptr);
    QString folder() const;
    void gather();
    void refreshViews();
    void takeViews();
    void fileWaitingReport(const QString &name);
    void tell(const QString &title, const QString &message, VLAlertStyle style = VLAlertStyle::Critical);

    QVariantMap m_dataDict;
    QString m_currentFileName;
    QString m_temporaryFileName;
    // Where the waiting report is now (its unique name, or back as
    // `latest.VLReport` after a failed upload).
    QString m_waitingPath;
    QString m_cachedCrashLog;
    QList<QSslCertificate> m_extraAuthorities;

    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_emailField = nullptr;
    QTextEdit *m_whatHappenedView = nullptr;
    QPlainTextEdit *m_backtraceView = nullptr;
    QPlainTextEdit *m_crashLogView = nullptr;
    QPlainTextEdit *m_vellumarLogView = nullptr;
    QPlainTextEdit *m_consoleLogView = nullptr;
    QTableWidget *m_detailsTable = nullptr;
    QCheckBox *m_sendMindMapCheckbox = nullptr;
    QLabel *m_addressNote = nullptr;
    QPushButton *m_sendButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QProgressDialog *m_loadingProgressPanel = nullptr;
    bool m_gatheringCancelled = false;
};
