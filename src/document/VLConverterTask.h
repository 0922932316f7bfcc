#pragma once

#include <QByteArray>
#include <QString>

class VLProgressPanelControlling;

// One run of the converter program, `vellumar-convert`, under its job
// contract: a job file (an XML `converter` element whose text children name
// the input, the output, the formats and who asks) is written privately
// into the scratch root, the program is started with the operation and the
// Base64 of the job file's path as its arguments (never through a shell),
// with an empty standard input and both output pipes drained, and is
// awaited here while the event loop paints; the job file is removed on every
// path.  Standard output is the converter's message for the user, standard
// error details for the log.  Main thread.
class VLConverterTask
{
public:
    enum Operation { Upgrade, Import, Export };

    struct Job
    {
        Operation operation = Upgrade;
        QString inputFile;
        QString outputFile;
        // Import: the foreign type name and "Vellumar5"; export: the other
        // way round.  An upgrade names neither.
        QString importer;
        QString exporter;
        QString applicationName;
        QString applicationVersion;
        QString platformName;
        QString platformVersion;
        // Export: the object id of the one map to export.
        QString selectedMapId;

        // A job of the operation with the running application's and
        // platform's names and versions filled in.
        static Job forOperation(Operation operation);
        // The job file's text: pretty-printed UTF-8, the children in the
        // contract's order (an upgrade six, an import eight, an export nine).
        QByteArray XMLData() const;
    };

    // The native format's name in jobs.
    static const QString NativeFormatName; // "Vellumar5"
    // The argument that names a job file: its path's UTF-8, in Base64.
    static QString encodedPath(const QString &jobFilePath);

    enum class Ending {
        Exited,        // ran to its end: see exitCode
        NoJobFolder,   // the scratch root could not be made
        JobNotWritten, // the job file could not be written
        NotStarted,    // the program could not be started
        Crashed,       // ended by a signal
        TimedOut,      // stopped after the time allowed
        Cancelled,     // stopped by the user
    };
    struct Outcome
    {
        Ending ending = Ending::Exited;
        int exitCode = 0;
        QString standardOutput; // UTF-8, as printed
        QString standardError;
        // The program and its arguments joined by spaces, for messages.
        QString commandLine;
        // Why it could not be set up or started.
        QString reason;
        QString jobFilePath;
        bool succeeded() const { return ending == Ending::Exited && exitCode == 0; }
    };

    struct Settings
    {
        QString program;
        // Milliseconds the converter may run; 0: no limit.
        int timeout = 0;
    };

    // Runs the job.  `panel` (may be null) is the shown progress panel:
    // dismissing it cancels the run.  Without a panel user input is held
    // back while the converter runs.
    static Outcome run(const Job &job, const Settings &settings, VLProgressPanelControlling *panel);
};
