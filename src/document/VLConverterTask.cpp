/*
 * Runs the converter as a child process and waits for it. The job is written as XML to a file only
 * this user can read, and the child receives the file's path in encoded form as an argument. A
 * nested event loop then waits until the process finishes, times out or is cancelled through the
 * panel. The outcome gathers how it ended, its exit code and the first part of each output stream.
 * The job file, and any runtime folder made for the child, are removed afterwards.
 */
#include "document/VLConverterTask.h"

#include "document/VLDocumentServices.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDataObject.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

VL_LOGGER(VLConverterTask)

const QString VLConverterTask::NativeFormatName = QStringLiteral("Vellumar5");

namespace {

// What is kept of each output pipe: a converter's message is a line or
// two; anything far longer is read and dropped, not kept.
constexpr qsizetype MaximumKeptOutput = 64 * 1024;

void keepOutput(QByteArray &kept, const QByteArray &more)
{
    // With 65,000 bytes kept and 1,000 arriving, only 536 are added to reach the limit of 65,536.
    // Callers have already read the data from the process, so dropping the rest does not leave it
    // piling up there.
    if (kept.size() < MaximumKeptOutput)
        kept.append(more.left(MaximumKeptOutput - kept.size()));
}

// A folder of this user's alone, as Qt wants XDG_RUNTIME_DIR to be.
bool isPrivateRuntimeFolder(const QString &path)
{
    // lstat makes a symbolic link fail the folder test, and a single permission bit for group or
    // others is enough to refuse: mode 0750 leaves 0050.
    struct stat info;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

// The converter runs without a display, whatever this process has; a
// missing or unusable runtime folder is given one of its own, so that Qt in
// the child neither warns about it nor uses a shared one.
QProcessEnvironment converterEnvironment(const QString &runtimeFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Empty means that the child keeps whatever value it inherits.
    if (!runtimeFolder.isEmpty())
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return environment;
}

} // namespace

VLConverterTask::Job VLConverterTask::Job::forOperation(Operation operation)
{
    // Only the fields that describe this application and system are set; the paths, the formats
    // and the selected map are left to the caller.
    Job job;
    job.operation = operation;
    job.applicationName = QCoreApplication::applicationName();
    job.applicationVersion = QCoreApplication::applicationVersion();
    // The converter is ours and runs on this system.
    job.platformName = QStringLiteral("Linux");
    job.platformVersion = QSysInfo::prettyProductName();
    return job;
}

QByteArray VLConverterTask::Job::XMLData() const
{
    auto root = VLXMLElement::initWithName(QStringLiteral("converter"));
    const auto add = [&root](const char *name, const QString &value) {
        root->addChild(VLXMLElement::initWithName(QString::fromLatin1(name), value));
    };
    add("input-file", inputFile);
    add("output-file", outputFile);
    // An upgrade carries no importer or exporter, and only an export names a map further down.
    if (operation != Upgrade) {
        add("importer", importer);
        add("exporter", exporter);
    }
    add("application-name", applicationName);
    add("application-version", applicationVersion);
    add("platform-name", platformName);
    add("platform-version", platformVersion);
    if (operation == Export) {
        auto maps = VLXMLElement::initWithName(QStringLiteral("selected-maps"));
        auto map = VLXMLElement::initWithName(QStringLiteral("map"));
        map->setAttribute(QStringLiteral("id"), selectedMapId);
        maps->addChild(map);
        root->addChild(maps);
    }
    return VLXMLDocument::initWithRootElement(root)->XMLData(VLXMLNodePrettyPrint);
}

QString VLConverterTask::encodedPath(const QString &jobFilePath)
{
    // Base64 keeps the argument plain ASCII whatever characters the path holds: "/tmp/a" becomes
    // "L3RtcC9h". The receiving side has to decode it and read the result as UTF-8.
    return QString::fromLatin1(jobFilePath.toUtf8().toBase64());
}

// Blocks the caller until the child has ended, though events are still handled meanwhile, so other
// code of this thread can run before it returns. When the child exits by itself, `ending` keeps
// its initial value and the exit code tells the result.
VLConverterTask::Outcome VLConverterTask::run(const Job &job, const Settings &settings,
                                              VLProgressPanelControlling *panel)
{
    Outcome outcome;
    const QString root = VLPersistentDocument::scratchFoldersRoot();
    if (root.isEmpty()) {
        outcome.ending = Ending::NoJobFolder;
        outcome.reason = QStringLiteral("No private folder can be made in %1").arg(QDir::tempPath());
        return outcome;
    }
    outcome.jobFilePath = QDir(root).filePath(VLDataObject::generateUUID());
    {
        QFile file(outcome.jobFilePath);
        const QByteArray data = job.XMLData();
        // NewOnly refuses a file that already exists, and the permissions apply from its creation,
        // so the job is at no moment readable by others.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(data) != data.size() || !file.flush()) {
            outcome.ending = Ending::JobNotWritten;
            outcome.reason = file.errorString();
            file.close();
            QFile::remove(outcome.jobFilePath);
            return outcome;
        }
    }

    QString runtimeFolder;
    if (!isPrivateRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"))) {
        runtimeFolder = QDir(root).filePath(VLDataObject::generateUUID());
        // If the folder cannot be made, the name is cleared: the child then inherits the variable,
        // and the cleanup at the end has nothing to remove.
        if (!VLFileIO::createPrivateFolder(runtimeFolder))
            runtimeFolder.clear();
    }

    QProcess process;
    process.setProgram(settings.program);
    // Import and export share one verb; the job file tells them apart.
    const QStringList arguments = {job.operation == Upgrade ? QStringLiteral("upgrade") : QStringLiteral("convert"),
                                   encodedPath(outcome.jobFilePath)};
    process.setArguments(arguments);
    outcome.commandLine = QStringList(QStringList{settings.program} + arguments).join(QLatin1Char(' '));
    process.setProcessEnvironment(converterEnvironment(runtimeFolder));
    process.setWorkingDirectory(root);
    // A child that reads its input gets end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray output;
    QByteArray errors;
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { keepOutput(output, process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [&] { keepOutput(errors, process.readAllStandardError()); });

    std::optional<Ending> stopped;
    process.start();
    // Waits without a limit for the start, as the timeout below covers only the running process. A
    // failed start skips the loop but still reaches the cleanup.
    if (!process.waitForStarted(-1)) {
        outcome.ending = Ending::NotStarted;
        outcome.reason = process.errorString();
    } else {
        QEventLoop loop;
        // The child may have ended before this connection exists, and its signal would then be
        // missed. That is why the state is tested before entering the loop, which nothing else
        // might ever quit.
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        const auto stop = [&](Ending why) {
            // The first reason wins: a cancel that follows a timeout while the kill is still
            // taking effect does not replace it.
            if (!stopped)
                stopped = why;
            process.kill();
        };
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] { stop(Ending::TimedOut); });
        // A timeout of zero or less means no limit; otherwise it is in milliseconds.
        if (settings.timeout > 0)
            timer.start(settings.timeout);
        if (panel)
            panel->setCancellationHandler([&] { stop(Ending::Cancelled); });
        // With a panel its modality holds back the other windows' input and
        // the panel itself can be dismissed; without one nothing is let in.
        if (process.state() != QProcess::NotRunning)
            loop.exec(panel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        // The handler refers to locals of this call, so it has to be removed before they go out of
        // scope.
        if (panel)
            panel->setCancellationHandler({});
        timer.stop();
        if (process.state() != QProcess::NotRunning) {
            // The loop was ended from outside (the application quitting).
            stop(Ending::Cancelled);
            // Waits for the kill to take effect, so that the exit status is final and the job file
            // is no longer in use when it is removed.
            process.waitForFinished(-1);
        }
        // Picks up what arrived after the last ready signal.
        keepOutput(output, process.readAllStandardOutput());
        keepOutput(errors, process.readAllStandardError());
        outcome.exitCode = process.exitCode();
        // Asked before the exit status, because a killed process also counts as crashed and a
        // timeout or cancel would be reported as a crash.
        if (stopped)
            outcome.ending = *stopped;
        else if (process.exitStatus() == QProcess::CrashExit)
            outcome.ending = Ending::Crashed;
    }
    // Decoded only once complete, since a chunk from the pipe may end in the middle of a UTF-8
    // character.
    outcome.standardOutput = QString::fromUtf8(output);
    outcome.standardError = QString::fromUtf8(errors);
    QFile::remove(outcome.jobFilePath);
    if (!runtimeFolder.isEmpty())
        QDir(runtimeFolder).removeRecursively();
    return outcome;
}
