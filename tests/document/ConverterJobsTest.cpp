// Upgrades and imports through the converter program: the job file and the
// way the program is run, every way a run can fail (each with its texts and
// without cost to the user's file), the upgrade's replacement of the file,
// the progress panel and its cancel, and the repacking of MindNode and
// OmniOutliner 3 packages.

#include "document/VLConverterTask.h"
#include "document/VLDocumentController.h"
#include "document/VLDocumentServices.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "platform/VLError.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "support/ConverterTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>

namespace {

// The recovery suggestion expected with every failure that is handed back as an error. A converter
// that cannot be launched is told through an alert instead, which carries a different informative
// text.
const QString UnreadableSuggestion =
    QStringLiteral("Please ensure that the file is readable, and of the expected file type.");

// Lists the root's children in document order with duplicates kept, so comparing with an expected
// list checks order and count at once. Data that does not parse, or has no root, gives an empty
// list, so a bad job file fails the comparison instead of crashing the test.
QStringList jobChildNames(const QByteArray &xml)
{
    QStringList names;
    const auto document = VLXMLDocument::initWithData(xml, VLXMLNodeOptionsNone, nullptr);
    if (document && document->rootElement())
        for (const auto &child : document->rootElement()->childElements())
            names << child->name();
    return names;
}

// Takes the first child of that name directly under the root. A missing child and an empty one
// both give an empty string, so a caller that must tell them apart has to look at jobChildNames as
// well.
QString jobChildText(const QByteArray &xml, const char *name)
{
    const auto document = VLXMLDocument::initWithData(xml, VLXMLNodeOptionsNone, nullptr);
    // The other branch needs an empty value of whatever type elementsForName returns. decltype
    // names that type without evaluating its operand, so a null document is not dereferenced
    // there.
    const auto found = document && document->rootElement()
                           ? document->rootElement()->elementsForName(QString::fromLatin1(name))
                           : decltype(document->rootElement()->elementsForName(QString())){};
    return found.empty() ? QString() : found.front()->stringValue();
}

// Compresses the data in one go into a gzip stream, the form contents.xml can have inside an
// OmniOutliner package. The expectations inside make the calling test fail if zlib turns the data
// down.
QByteArray gzipped(const QByteArray &data)
{
    // Zeroing the struct leaves the allocator callbacks null, which makes zlib use its own;
    // deflateInit2 reads them, so they may not be left undefined.
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer in place of its own
    // wrapper: with MAX_WBITS at 15 the argument is 31.
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the largest size the result can have, so a single deflate call is enough
    // and no loop for a full buffer is needed. It has to be asked after deflateInit2, since the
    // bound depends on the stream's settings.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 64, Qt::Uninitialized);
    // zlib declares its input pointer without const but does not write through it, so casting the
    // const away leaves the caller's data as it was.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // Z_STREAM_END says that all input was taken and the trailer written. Z_OK here would mean the
    // output space ran out and the stream is incomplete.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The buffer was allocated for the worst case, so it is cut to the bytes really written;
    // otherwise undefined bytes would follow the gzip trailer.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// The progress panel as the document controller drives it.
struct RecordingPanel : VLProgressPanelControlling
{
    // What a panel was told, kept apart from the panel so that a test can read it after the panel
    // is gone. The text "unset" lets a test tell a progress text that was set to empty from one
    // that was never set.
    struct Record
    {
        QString title, headline, subHead, progressText = QStringLiteral("unset");
        bool indeterminate = false, cancelHidden = false, shown = false, closed = false;
    };
    // Must be filled in before the panel is handed out, because the setters use it without a
    // check.
    std::shared_ptr<Record> record;
    int cancelAfter = -1; // milliseconds after showing; -1: never
    std::function<void()> handler;

    void setPanelTitle(const QString &title) override { record->title = title; }
    void setHeadline(const QString &headline) override { record->headline = headline; }
    void setSubHead(const QString &subHead) override { record->subHead = subHead; }
    void setIsIndeterminate(bool indeterminate) override { record->indeterminate = indeterminate; }
    void setProgressText(const QString &text) override { record->progressText = text; }
    void setCancelHidden(bool hidden) override { record->cancelHidden = hidden; }
    // Stands in for the user: after the given delay it calls the cancellation handler. The timer
    // fires only while an event loop runs on this thread, so the controller has to keep one
    // running during the conversion.
    void showWindow() override
    {
        record->shown = true;
        // The lambda holds its own reference to the record, so closed can be read even when the
        // panel no longer exists. That test has to come first: handler is reached through the
        // panel, which may be destroyed once it was closed.
        if (cancelAfter >= 0)
            QTimer::singleShot(cancelAfter, [this, alive = record] {
                if (!alive->closed && handler)
                    handler();
            });
    }
    void close() override { record->closed = true; }
    void setCancellationHandler(std::function<void()> h) override { handler = std::move(h); }
};

// The fixture for the tests that go through the document controller. It gives each of them
// temporary folders for work files, cache and repository, a presenter that records alerts instead
// of showing them, and the captured log. Members are destroyed in reverse order, so the controller
// goes before the folders it was pointed at.
struct ConverterJobs : vltest::LogCapture
{
    QTemporaryDir work;
    QTemporaryDir cacheBase;
    QTemporaryDir repositoryBase;
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    VLDocumentController controller;
    // Outside the temporary folders, so it may hold files that do not belong to the test. The
    // tests therefore compare its listing before and after a run instead of expecting it to be
    // empty.
    QString scratchRoot = VLPersistentDocument::scratchFoldersRoot();

    // Loggers, alert presenter and user defaults are shared by the whole process. Whatever is set
    // here needs its counterpart in TearDown, or it would reach into the tests that follow.
    void SetUp() override
    {
        LogCapture::SetUp();
        // At Debug level the finer messages of both loggers get through as well, so the tests can
        // look for them in the captured log.
        VLLogger::loggerNamed(QStringLiteral("VLDocumentController")).setLevel(VLLogLevel::Debug);
        VLLogger::loggerNamed(QStringLiteral("VLImportRepacking")).setLevel(VLLogLevel::Debug);
        VLAlertPresenter::setSharedPresenter(alerts);
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        // Points the resource folders at temporary ones, so no run touches the user's own and
        // repositoryFiles sees nothing but what this test put there.
        defaults.setObjectForKey(cacheBase.path(), VLResourceManager::GlobalResourcesPathKey);
        defaults.setObjectForKey(repositoryBase.path(), VLResourceManager::FileRepositoryPathKey);
    }
    // Takes back what SetUp changed, in this class first and in the base class last, the reverse
    // of the order in SetUp.
    void TearDown() override
    {
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
        defaults.removeObjectForKey(VLResourceManager::FileRepositoryPathKey);
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLLogger::loggerNamed(QStringLiteral("VLDocumentController")).clearLevel();
        VLLogger::loggerNamed(QStringLiteral("VLImportRepacking")).clearLevel();
        LogCapture::TearDown();
    }

    QString path(const QString &name) const { return QDir(work.path()).filePath(name); }
    // Creates the parent folders first, so the name may lead into a package folder such as
    // "Plan.mindnode/contents.xml". The file is closed when the function returns, so the data has
    // been flushed by the time the path is used.
    QString writeFile(const QString &name, const QByteArray &data) const
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return file;
    }
    // Copies the sample package with its file version set to 5, which makes the controller run the
    // converter's upgrade before opening it.
    QString olderPackage(const QString &name) const
    {
        return vltest::packageWithVersion(vltest::dataPath(QStringLiteral("documents/holiday.vl5")), "5", path(name));
    }
    // What the scratch root and the repository hold besides folders.
    QStringList scratchFiles() const { return QDir(scratchRoot).entryList(QDir::Files | QDir::Hidden); }
    // Listing a folder that does not exist gives an empty list, so this is also empty when the
    // repository folder was never created.
    QStringList repositoryFiles() const
    {
        return QDir(repositoryBase.filePath(QStringLiteral(".vlFiles"))).entryList(QDir::Files | QDir::Hidden);
    }
};

} // namespace

TEST(ConverterJob, NamesItsChildrenInTheContractsOrder)
{
    struct Case
    {
        VLConverterTask::Operation operation;
        QStringList children;
    };
    // These four come after the file and format elements in every kind of job; an export then adds
    // selected-maps behind them. That makes 6 children for an upgrade, 8 for an import and 9 for
    // an export.
    const QStringList common = {QStringLiteral("application-name"), QStringLiteral("application-version"),
                                QStringLiteral("platform-name"), QStringLiteral("platform-version")};
    const QStringList files = {QStringLiteral("input-file"), QStringLiteral("output-file")};
    const QStringList formats = {QStringLiteral("importer"), QStringLiteral("exporter")};
    for (const Case &c :
         {Case{VLConverterTask::Upgrade, files + common}, Case{VLConverterTask::Import, files + formats + common},
          Case{VLConverterTask::Export, files + formats + common + QStringList{"selected-maps"}}}) {
        // Every field is filled in below whatever the operation, so the comparison of children
        // also shows that an upgrade leaves out the formats and that only an export names the map.
        VLConverterTask::Job job = VLConverterTask::Job::forOperation(c.operation);
        // The angle brackets and the ampersand have to be escaped in the XML, and the ü has to
        // come out as the two UTF-8 bytes c3 bc. The space must survive as it is.
        job.inputFile = QStringLiteral("/in/Plan <1> & ü.mm");
        job.outputFile = QStringLiteral("/out/x.vl5import");
        job.importer = QStringLiteral("FreeMind");
        job.exporter = VLConverterTask::NativeFormatName;
        job.selectedMapId = QStringLiteral("M42");
        const QByteArray xml = job.XMLData();
        SCOPED_TRACE(xml.constData());
        EXPECT_EQ(jobChildNames(xml), c.children);
        // Pretty-printed UTF-8, one element a line.
        EXPECT_TRUE(xml.contains("\n    <input-file>/in/Plan &lt;1&gt; &amp; \xc3\xbc.mm</input-file>\n"));
        // Reading the name back through the parser shows that escaping loses nothing.
        EXPECT_EQ(jobChildText(xml, "input-file"), job.inputFile);
        EXPECT_EQ(jobChildText(xml, "platform-name"), QStringLiteral("Linux"));
        EXPECT_EQ(jobChildText(xml, "platform-version"), QSysInfo::prettyProductName());
        EXPECT_EQ(jobChildText(xml, "application-name"), QCoreApplication::applicationName());
        if (c.operation == VLConverterTask::Export) {
            const auto root = VLXMLDocument::initWithData(xml, VLXMLNodeOptionsNone, nullptr)->rootElement();
            const auto maps = root->elementsForName(u"selected-maps").front()->elementsForName(u"map");
            // An assertion rather than an expectation, so that front() below is not called on an
            // empty list.
            ASSERT_EQ(maps.size(), 1);
            EXPECT_EQ(maps.front()->attributeForName(u"id"), QStringLiteral("M42"));
        }
    }
}

TEST_F(ConverterJobs, TheConverterGetsItsJobByPathInBase64WithNothingOnInputAndAQuietEnvironment)
{
    // Without a runtime folder Qt in the child would warn (on standard
    // error, which is only logged) and fall back to a shared one.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The child inherits this process's environment, so the variable has to be gone before the
    // converter is started; otherwise an inherited value could hide that the run supplies its own.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString converted = vltest::dataPath(QStringLiteral("documents/holiday.vl5"));
    // The line on standard error comes from a run that otherwise succeeds, so it must not turn the
    // import into a failure.
    vltest::ScriptedConverter converter(
        QStringLiteral("echo \"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-x'\" >&2\n"
                       "cp '%1' \"$output\"")
            .arg(converted));
    controller.setConverterPath(converter.path());
    // Taken before the run; the same listing afterwards shows that the job file was removed again.
    const QStringList scratchBefore = scratchFiles();
    // A name beyond ASCII, with a space, survives the Base64 argument.
    const QString foreign = writeFile(QStringLiteral("Pläne 2027.opml"), "<opml/>");
    VLError error;
    const auto document = controller.makeDocumentWithContentsOfURL(foreign, QStringLiteral("Opml"), &error);
    // Put back before the first assertion, which could leave the test early. A null array means
    // the variable was not set at all, and then it stays unset instead of becoming an empty one.
    if (!runtime.isNull())
        qputenv("XDG_RUNTIME_DIR", runtime);
    ASSERT_TRUE(document) << qPrintable(error.description());
    EXPECT_TRUE(document->imported());

    const QStringList arguments = converter.recordedLines(QStringLiteral("arguments"));
    // The program gets two arguments, the operation and the job file's path. Asserting the count
    // keeps at(1) within the list.
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments.at(0), QStringLiteral("convert"));
    // The path is UTF-8 inside Base64, so decoding goes in the opposite order: the argument is
    // plain ASCII, and the bytes under it are read as UTF-8.
    const QString jobPath = QString::fromUtf8(QByteArray::fromBase64(arguments.at(1).toLatin1()));
    EXPECT_EQ(QFileInfo(jobPath).path(), scratchRoot);
    EXPECT_TRUE(QFileInfo(jobPath).suffix().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(jobPath)); // existed while it ran: the script copied it
    // Mode 600 lets only the owner read and write the job file, which names the user's files.
    EXPECT_EQ(converter.recordedBytes(QStringLiteral("job-mode")), "600\n");
    const QByteArray job = converter.recordedBytes(QStringLiteral("job.xml"));
    // Two file elements, two formats and the four common ones.
    EXPECT_EQ(jobChildNames(job).size(), 8);
    EXPECT_EQ(jobChildText(job, "input-file"), foreign);
    EXPECT_EQ(jobChildText(job, "importer"), QStringLiteral("Opml"));
    EXPECT_EQ(jobChildText(job, "exporter"), QStringLiteral("Vellumar5"));
    const QString output = jobChildText(job, "output-file");
    // The converted file lies in a subfolder of the scratch root. scratchFiles does not look into
    // folders, so its removal needs the check of its own below.
    EXPECT_EQ(QFileInfo(output).path(), QDir(scratchRoot).filePath(QStringLiteral("VellumarImports")));
    EXPECT_EQ(QFileInfo(output).suffix(), QStringLiteral("vl5import"));
    // Read into the document's own scratch folder, the converted file goes.
    EXPECT_FALSE(QFileInfo::exists(output));

    // An empty record means the converter met the end of its input at once, so a program that
    // reads from it cannot wait there for ever.
    EXPECT_TRUE(converter.recordedBytes(QStringLiteral("stdin")).isEmpty());
    const QStringList environment = converter.recordedLines(QStringLiteral("environment"));
    // Three recorded values: the offscreen platform, so Qt needs no display, then a folder below
    // the scratch root, and 700. The folder cannot come from the test's own environment, where the
    // variable was unset, and it must be gone once the run is over.
    ASSERT_EQ(environment.size(), 3);
    EXPECT_EQ(environment.at(0), QStringLiteral("offscreen"));
    EXPECT_TRUE(environment.at(1).startsWith(scratchRoot)) << qPrintable(environment.at(1));
    EXPECT_EQ(environment.at(2), QStringLiteral("700"));
    EXPECT_FALSE(QFileInfo::exists(environment.at(1)));
    EXPECT_EQ(scratchFiles(), scratchBefore);
    EXPECT_TRUE(logged(QStringLiteral("About to start importing")));
    EXPECT_TRUE(logged(QStringLiteral("Finished importing")));
    document->close();
}

// Runs eight kinds of failure, each for an upgrade and for an import, which makes sixteen runs.
// All share one fixture, so whatever a run leaves behind would show in the comparisons of that run
// or a later one.
TEST_F(ConverterJobs, EveryFailureGivesItsTextsOpensNothingAndLeavesTheFileAsItWas)
{
    struct Case
    {
        const char *name;
        QString body;    // empty: no converter at all
        int code;        // -1: the launch failure, shown at once
        QString message; // the converter's message in the error; a prefix when it ends in "…"
        // Zero stands for the 60000 milliseconds set in the loop.
        int timeout = 0;
    };
    // The expected code is the exit status when the script ends by itself and the signal number
    // when it was killed. An exit status of 0 without an output file becomes code 4. The "No
    // Upgrade Required" answer counts only with status 0, so with status 2 it is an ordinary
    // message. The hanging script uses exec, so the kill reaches sleep itself and not a shell
    // waiting for it.
    const QList<Case> cases = {
        {"missing", QString(), -1, QString()},
        {"message", QStringLiteral("echo 'The map is damaged.'\necho 'line 3: bad node' >&2\nexit 3"), 3,
         QStringLiteral("The map is damaged.")},
        {"silent", QStringLiteral("exit 5"), 5, QString()},
        {"upgrade answer with a failure", QStringLiteral("echo 'No Upgrade Required'\nexit 2"), 2,
         QStringLiteral("No Upgrade Required")},
        {"crash", QStringLiteral("kill -SEGV $$"), SIGSEGV, QStringLiteral("The converter stopped unexpectedly.")},
        {"hang", QStringLiteral("exec sleep 30"), SIGKILL, QStringLiteral("The converter did not finish in time."),
         300},
        // More than a pipe holds, on both: a converter is never left blocked
        // on a full pipe, and what is kept is bounded.
        {"garbage", QStringLiteral("head -c 3000000 /dev/urandom\nhead -c 3000000 /dev/urandom >&2\nexit 9"), 9,
         QStringLiteral("…")},
        {"no output", QStringLiteral("exit 0"), 4, QStringLiteral("The converter wrote no file at …")},
    };
    const QString older = olderPackage(QStringLiteral("older.vl5"));
    const QString foreign = writeFile(QStringLiteral("plan.mm"), "<map version=\"1.0.1\"><node TEXT=\"x\"/></map>");
    // One digest of the whole folder serves all the runs, because none of them may change anything
    // in it.
    const auto before = vltest::folderDigest(work.path());
    const QStringList scratchBefore = scratchFiles();
    for (const Case &c : cases) {
        for (const auto &[file, type] :
             QList<QPair<QString, QString>>{{older, QStringLiteral("vl5")}, {foreign, QStringLiteral("FreeMind")}}) {
            SCOPED_TRACE(std::string(c.name) + " " + type.toStdString());
            // Made in the "missing" case too, but its path is not used then; the controller gets a
            // path where nothing exists.
            vltest::ScriptedConverter converter(c.body);
            controller.setConverterPath(c.body.isEmpty() ? path(QStringLiteral("no-such-converter"))
                                                         : converter.path());
            controller.setConverterTimeout(c.timeout ? c.timeout : 60000);
            // Alerts and log gather over the whole test, while the checks below expect exactly one
            // entry for the current run.
            alerts->clear();
            log->clear();
            VLError error;
            QElapsedTimer clock;
            clock.start();
            EXPECT_FALSE(controller.makeDocumentWithContentsOfURL(file, type, &error));
            // Well below both the 30 seconds the script sleeps and the default timeout, so the
            // hanging case passes only if its own limit of 300 milliseconds ended it.
            EXPECT_LT(clock.elapsed(), 20000);
            // The wording is the same for both types: a failed upgrade is also told as a file that
            // could not be imported.
            const QString prefix =
                QStringLiteral("Could not import file %1 of type '%2'. Error message: ").arg(file, type);
            // The two ways of telling a failure exclude each other here: either one alert and a
            // null error, or an error and no alert. A caller that shows the errors it gets would
            // otherwise tell the user twice.
            if (c.code == -1) {
                // Shown at once, not handed back.
                EXPECT_TRUE(error.isNull());
                ASSERT_EQ(alerts->shownAlerts().size(), 1);
                EXPECT_TRUE(alerts->shownAlerts().first().messageText.startsWith(prefix));
                // The reason after the prefix is not fixed, but there has to be one.
                EXPECT_GT(alerts->shownAlerts().first().messageText.size(), prefix.size());
                EXPECT_EQ(alerts->shownAlerts().first().informativeText,
                          QStringLiteral("Internal processing error. Please report this to Vellumar suport."));
                // The log line carries the program and the operation. The space at the end
                // separates them from the job argument, whose value changes with every run.
                const QString commandLine = QStringLiteral("%1 %2 ").arg(path(QStringLiteral("no-such-converter")),
                                                                         type == "vl5" ? "upgrade" : "convert");
                EXPECT_EQ(log->messages().filter(QStringLiteral("Task failed: ") + commandLine).size(), 1);
            } else {
                EXPECT_TRUE(alerts->shownAlerts().isEmpty());
                EXPECT_EQ(error.domain(), QStringLiteral("File Error"));
                EXPECT_EQ(error.code(), c.code);
                EXPECT_TRUE(error.localizedDescription().startsWith(prefix))
                    << qPrintable(error.localizedDescription());
                const QString message = error.localizedDescription().mid(prefix.size());
                // The ellipsis marks a prefix. For the "garbage" case the prefix is empty, because
                // chopping one character from "…" leaves nothing, so any message passes and only
                // its length is checked below.
                if (c.message.endsWith(u'…'))
                    EXPECT_TRUE(message.startsWith(c.message.chopped(1))) << qPrintable(message);
                else
                    EXPECT_EQ(message, c.message);
                EXPECT_EQ(error.localizedRecoverySuggestion(), UnreadableSuggestion);
                // The script writes 3000000 bytes to standard output, so this holds only if the
                // part that goes into the error is limited.
                EXPECT_LT(error.localizedDescription().size(), 100000);
                // Standard error is for the log alone.
                EXPECT_FALSE(error.description().contains(QStringLiteral("bad node")));
                EXPECT_EQ(log->messages()
                              .filter(QStringLiteral("Unable to import file %1 of type %2: ").arg(file, type))
                              .size(),
                          1);
                // Only the "message" case exits with 3, and it is the one that writes this line to
                // standard error. The comparison therefore asks for the log entry there and for
                // its absence in the other cases.
                EXPECT_EQ(logged(QStringLiteral("Detailed error message: line 3: bad node")), c.code == 3);
            }
            EXPECT_EQ(vltest::folderDigest(work.path()), before);
            EXPECT_EQ(scratchFiles(), scratchBefore);
            EXPECT_TRUE(repositoryFiles().isEmpty()) << qPrintable(repositoryFiles().join(u' '));
        }
    }
}

TEST_F(ConverterJobs, AnUpgradeReplacesTheFileOnlyOnceTheUpgradedPackageOpens)
{
    const QString current = vltest::dataPath(QStringLiteral("documents/holiday.vl5"));
    // Cuts the version out of the package's meta.xml. The text searched for is 14 characters long,
    // so a match at 100 puts the value at 114; with the closing quote at 115 the length is 115 -
    // 100 - 14 = 1, which yields "6". Without the attribute the result is empty.
    auto fileVersion = [](const QString &file) {
        const QByteArray meta = VLFileIO::dataForEntry(file, QStringLiteral("meta.xml"), 1 << 20);
        const qsizetype at = meta.indexOf("file-version=\"");
        return at < 0 ? QByteArray() : meta.mid(at + 14, meta.indexOf('"', at + 14) - at - 14);
    };
    struct Case
    {
        const char *name;
        QString body;
        bool opens;
        QByteArray versionAfter; // empty: the file's bytes unchanged
        bool inBackground;
    };
    // Covers both ways of opening, since the controller has one call that returns the document and
    // another that hands it to a callback. The "not required" script ends with status 0 and writes
    // no file, which counts as success only because of its answer; without it the same end is a
    // failure.
    const QList<Case> cases = {
        {"upgraded", QStringLiteral("cp '%1' \"$output\"").arg(current), true, "6", false},
        {"upgraded in the background", QStringLiteral("cp '%1' \"$output\"").arg(current), true, "6", true},
        // A prefix match, and the repository file is not touched.
        {"not required", QStringLiteral("echo 'No Upgrade Required (version 5 is read as it is)'"), true, {}, false},
        // The upgrade is no package: the original comes back.
        {"unreadable upgrade", QStringLiteral("echo junk > \"$output\""), false, {}, false},
        {"unreadable upgrade in the background", QStringLiteral("echo junk > \"$output\""), false, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, because a successful upgrade overwrites the file and the
        // next case has to start from version 5 again.
        QTemporaryDir folder;
        const QString older =
            vltest::packageWithVersion(current, "5", QDir(folder.path()).filePath(QStringLiteral("older.vl5")));
        // folderDigest is keyed by path; this keeps the entry of the one file for comparing its
        // bytes later.
        const QByteArray original = vltest::folderDigest(folder.path()).value(older);
        vltest::ScriptedConverter converter(c.body);
        controller.setConverterPath(converter.path());
        VLError error;
        std::shared_ptr<VLPersistentDocument> document;
        if (c.inBackground) {
            // The callback writes into these locals by reference, and sets the flag last, when
            // document and error are already filled in.
            bool ended = false;
            controller.makeDocumentWithContentsOfURL(
                older, QStringLiteral("vl5"),
                [&](const std::shared_ptr<VLPersistentDocument> &opened, const VLError &failure) {
                    document = opened;
                    error = failure;
                    ended = true;
                });
            // Keeps the event loop running until the callback has come or a minute has passed.
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000));
        } else {
            document = controller.makeDocumentWithContentsOfURL(older, QStringLiteral("vl5"), &error);
        }
        EXPECT_EQ(bool(document), c.opens) << qPrintable(error.description());
        // An upgrade job has the two file elements and the four common ones, but no formats.
        EXPECT_EQ(jobChildNames(converter.recordedBytes(QStringLiteral("job.xml"))).size(), 6);
        // value(0) gives an empty string when nothing was recorded, so a converter that never ran
        // fails the comparison and does not abort the test.
        EXPECT_EQ(converter.recordedLines(QStringLiteral("arguments")).value(0), QStringLiteral("upgrade"));
        // The file alone, no copy or backup beside it.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("older.vl5")});
        // The bytes must be unchanged in two different situations: the upgrade was not needed, or
        // its result did not open and the original was put back.
        if (c.versionAfter.isEmpty())
            EXPECT_EQ(vltest::folderDigest(folder.path()).value(older), original);
        else
            EXPECT_EQ(fileVersion(older), c.versionAfter);
        EXPECT_TRUE(repositoryFiles().isEmpty()) << qPrintable(repositoryFiles().join(u' '));
        if (document) {
            // An upgraded document stays tied to the user's file, unlike an import, which has no
            // file of its own yet.
            EXPECT_EQ(document->fileURL(), older);
            document->close();
        } else {
            EXPECT_FALSE(error.isNull());
            EXPECT_TRUE(
                logged(QStringLiteral("The upgraded %1 did not open; the original is back in its place").arg(older)));
        }
    }
}

// Replaces the panel factory in the shared services and lets the recorded panels call the
// cancellation handler themselves. The first part cancels one upgrade and one import, the second
// lets an import finish.
TEST_F(ConverterJobs, ThePanelShowsWhileTheConverterRunsAndDismissingItCancels)
{
    // A copy of the process-wide services, put back at the end so that later tests get the usual
    // panel.
    const VLDocumentServices saved = VLDocumentServices::shared();
    std::vector<std::shared_ptr<RecordingPanel::Record>> panels;
    int cancelAfter = -1;
    VLDocumentServices services = saved;
    // The controller owns the panel it gets; the test keeps just the record. cancelAfter is
    // captured by reference, so changing the variable later affects the panels made from then on.
    services.makeProgressPanel = [&]() -> std::unique_ptr<VLProgressPanelControlling> {
        auto panel = std::make_unique<RecordingPanel>();
        panel->record = std::make_shared<RecordingPanel::Record>();
        panel->cancelAfter = cancelAfter;
        panels.push_back(panel->record);
        return panel;
    };
    VLDocumentServices::setShared(services);

    const QString older = olderPackage(QStringLiteral("older.vl5"));
    const QString foreign = writeFile(QStringLiteral("plan.opml"), "<opml/>");
    const auto before = vltest::folderDigest(work.path());
    struct Case
    {
        QString file, type, title, headline, subHead;
    };
    const QList<Case> cases = {
        {older, QStringLiteral("vl5"), QStringLiteral("Upgrading"),
         QStringLiteral("Please wait while Vellumar upgrades this file to the latest version"),
         QStringLiteral("Upgrading file older.vl5")},
        {foreign, QStringLiteral("Opml"), QStringLiteral("Importing"),
         QStringLiteral("Please wait while Vellumar completes the import"), QStringLiteral("Importing from plan.opml")},
    };
    // This converter would run for 30 seconds and write nothing, so a quick end can come only from
    // the cancel. exec makes sleep the process that gets stopped.
    vltest::ScriptedConverter converter(QStringLiteral("exec sleep 30"));
    controller.setConverterPath(converter.path());
    cancelAfter = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Emptied for each case, so that the size checked below counts the panels of this run
        // alone.
        panels.clear();
        VLError error;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(controller.makeDocumentWithContentsOfURL(c.file, c.type, &error));
        EXPECT_LT(clock.elapsed(), 20000);
        // A cancel is the user's: nothing to tell.
        EXPECT_TRUE(error.isNull());
        EXPECT_TRUE(alerts->shownAlerts().isEmpty());
        // With no document, no error and no alert, the log entry is what tells a cancelled run
        // from one that failed.
        EXPECT_TRUE(logged(QStringLiteral("The conversion of %1 was cancelled").arg(c.file)));
        ASSERT_EQ(panels.size(), 1u);
        const RecordingPanel::Record &panel = *panels.front();
        EXPECT_EQ(panel.title, c.title);
        EXPECT_EQ(panel.headline, c.headline);
        EXPECT_EQ(panel.subHead, c.subHead);
        EXPECT_TRUE(panel.indeterminate);
        // The record starts with "unset", so an empty text proves that the controller set it.
        EXPECT_TRUE(panel.progressText.isEmpty());
        // The cancel button is hidden, yet the controller still has to register a cancellation
        // handler: without one the timer would do nothing and the run would go on.
        EXPECT_TRUE(panel.cancelHidden);
        EXPECT_TRUE(panel.shown);
        EXPECT_TRUE(panel.closed);
        EXPECT_EQ(vltest::folderDigest(work.path()), before);
    }
    // And a run that ends closes it too.
    cancelAfter = -1;
    panels.clear();
    // Changes the script behind the same path, so the controller needs no new setting.
    converter.setBody(
        QStringLiteral("cp '%1' \"$output\"").arg(vltest::dataPath(QStringLiteral("documents/holiday.vl5"))));
    const auto imported = controller.makeDocumentWithContentsOfURL(foreign, QStringLiteral("Opml"));
    ASSERT_TRUE(imported);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_TRUE(panels.front()->closed);
    imported->close();
    VLDocumentServices::setShared(saved);
}

// Offers the controller packages in several forms and looks at what the converter gets as its
// input. The forms are a folder, a zip, and a zip whose contents.xml is gzipped once more; three
// damaged ones must fail before the converter is started.
TEST_F(ConverterJobs, MindNodeAndOmniOutlinerPackagesReachTheConverterAsOneZip)
{
    const QByteArray outline =
        "<?xml version=\"1.0\"?><outline><item><values><text>Plan</text></values></item></outline>";
    // Packages as folders, and the same zipped.
    const QString mindNodeFolder = path(QStringLiteral("Plan.mindnode"));
    writeFile(QStringLiteral("Plan.mindnode/contents.xml"), "<mindnode/>");
    writeFile(QStringLiteral("Plan.mindnode/QuickLook/Preview.jpg"), "jpeg");
    const QString mindNodeZip = path(QStringLiteral("Zipped.mindnode"));
    // The entry names are relative to the folder, so contents.xml ends up at the top of the zip
    // and not below a "Plan.mindnode" folder.
    ASSERT_TRUE(VLFileIO::compressFiles({QStringLiteral("contents.xml"), QStringLiteral("QuickLook/Preview.jpg")},
                                        mindNodeFolder, mindNodeZip));
    const QString plainOutliner = path(QStringLiteral("Plain.oo3"));
    writeFile(QStringLiteral("Plain.oo3/contents.xml"), outline);
    writeFile(QStringLiteral("Plain.oo3/notes/a.txt"), "a");
    const QString gzipStaging = path(QStringLiteral("staging"));
    // Compressed twice in the end: gzip around the XML, then the zip around that. The staging
    // folder only supplies the files for the zip.
    writeFile(QStringLiteral("staging/contents.xml"), gzipped(outline));
    writeFile(QStringLiteral("staging/notes/a.txt"), "a");
    const QString gzipOutliner = path(QStringLiteral("Gzipped.oo3"));
    ASSERT_TRUE(VLFileIO::compressFiles({QStringLiteral("contents.xml"), QStringLiteral("notes/a.txt")}, gzipStaging,
                                        gzipOutliner));
    const QString missingContents = path(QStringLiteral("Empty.oo3"));
    writeFile(QStringLiteral("Empty.oo3/notes/a.txt"), "a");
    const QString brokenGzip = path(QStringLiteral("Broken.oo3"));
    // 20 bytes keep the whole gzip header, which takes 10, and a little of the data. The file thus
    // still starts like gzip but breaks off in the middle, so the failure comes from
    // decompressing.
    writeFile(QStringLiteral("Broken.oo3/contents.xml"), gzipped(outline).left(20));
    const QString hostile = path(QStringLiteral("Hostile.mindnode"));
    // The sample is copied under a MindNode name so that it takes the way of an import. It has to
    // be turned down before the converter sees it.
    ASSERT_TRUE(QFile::copy(vltest::dataPath(QStringLiteral("hostile-packages/hostile-zip-slip.vl5")), hostile));

    struct Case
    {
        QString file, type;
        QStringList entries; // empty: it fails before the converter runs
        QString domain;
        int code = 0;
        QString description;
    };
    const QString contentsPath = QStringLiteral("contents.xml");
    // The entry names are given in sorted order. Sorting goes by character code, where capitals
    // come before small letters, so "QuickLook/Preview.jpg" stands before "contents.xml". Domain
    // and code matter only for the cases without entries.
    const QList<Case> cases = {
        {mindNodeFolder,
         QStringLiteral("MindNode"),
         {QStringLiteral("QuickLook/Preview.jpg"), contentsPath},
         {},
         0,
         {}},
        {mindNodeZip, QStringLiteral("MindNode"), {QStringLiteral("QuickLook/Preview.jpg"), contentsPath}, {}, 0, {}},
        {plainOutliner, QStringLiteral("OmniOutliner3"), {contentsPath, QStringLiteral("notes/a.txt")}, {}, 0, {}},
        {gzipOutliner, QStringLiteral("OmniOutliner3"), {contentsPath, QStringLiteral("notes/a.txt")}, {}, 0, {}},
        {missingContents,
         QStringLiteral("OmniOutliner3"),
         {},
         VLDocumentController::MachErrorDomain,
         42,
         QStringLiteral("Contents xml file is missing.")},
        {brokenGzip,
         QStringLiteral("OmniOutliner3"),
         {},
         QStringLiteral("File Error"),
         24,
         QStringLiteral("Could not decompress file …")},
        {hostile, QStringLiteral("MindNode"), {}, VLFileIO::PosixErrorDomain, 3, QString()},
    };
    // The script keeps a copy of its input and then fails on purpose, so no document is opened and
    // even a good package ends with code 3. The copy is needed because the repacked file is gone
    // after the run.
    vltest::ScriptedConverter converter(
        QStringLiteral("cp \"$input\" \"$dir/received\"\necho 'Importing these files is not supported.'\nexit 3"));
    controller.setConverterPath(converter.path());
    const auto before = vltest::folderDigest(work.path());
    // Includes folders, unlike scratchFiles, because unpacking and repacking may leave folders as
    // well as files.
    const QStringList scratchBefore = QDir(scratchRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // The same converter serves all cases, so the records of the previous run are removed
        // first; otherwise they could be taken for those of a run that never happened.
        QFile::remove(converter.recorded(QStringLiteral("arguments")));
        QFile::remove(converter.recorded(QStringLiteral("received")));
        VLError error;
        EXPECT_FALSE(controller.makeDocumentWithContentsOfURL(c.file, c.type, &error));
        EXPECT_EQ(converter.ran(), !c.entries.isEmpty());
        if (!c.entries.isEmpty()) {
            const QString received = converter.recorded(QStringLiteral("received"));
            // The order of the entries in the zip does not matter, so they are sorted before the
            // comparison.
            QStringList entries = VLFileIO::entryNames(received);
            entries.sort();
            EXPECT_EQ(entries, c.entries);
            // The converter reads plain XML, whichever form the package had.
            if (c.type == QLatin1String("OmniOutliner3"))
                EXPECT_EQ(VLFileIO::dataForEntry(received, contentsPath, 1 << 20), outline);
            // The script's own exit status, which shows that the repacking succeeded and the
            // converter was reached.
            EXPECT_EQ(error.code(), 3);
        } else {
            EXPECT_EQ(error.domain(), c.domain);
            EXPECT_EQ(error.code(), c.code);
            if (c.description.endsWith(u'…'))
                EXPECT_TRUE(error.localizedDescription().startsWith(c.description.chopped(1)));
            else if (!c.description.isEmpty())
                EXPECT_EQ(error.localizedDescription(), c.description);
        }
        EXPECT_EQ(vltest::folderDigest(work.path()), before);
        // Nothing of the repacking stays behind.
        EXPECT_EQ(QDir(scratchRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), scratchBefore);
    }
    // The log is not cleared between the cases, so these count over all seven: one message for the
    // package without contents.xml, one for the broken gzip data.
    EXPECT_EQ(log->messages().filter(QStringLiteral("File doesn't exist at path ")).size(), 1);
    EXPECT_EQ(log->messages().filter(QStringLiteral("Gunzip of file ")).size(), 1);
}

// The one fixture test that leaves the converter path alone and so runs the real program. It needs
// that program to be built into the same folder as the tests.
TEST_F(ConverterJobs, TheConverterBesideTheProgramImportsAndUpgrades)
{
    // No path set: the one built beside this program.
    EXPECT_EQ(controller.converterPath(),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vellumar-convert")));
    const QString foreign = writeFile(
        QStringLiteral("trip.mm"),
        "<map version=\"1.0.1\"><node TEXT=\"Trip\"><node TEXT=\"Packing\"/><node TEXT=\"Route\"/></node></map>");
    VLError error;
    const auto imported = controller.makeDocumentWithContentsOfURL(foreign, QStringLiteral("FreeMind"), &error);
    ASSERT_TRUE(imported) << qPrintable(error.description());
    EXPECT_TRUE(imported->imported());
    // An import is not tied to the foreign file, so it starts without a file of its own.
    EXPECT_TRUE(imported->fileURL().isEmpty());
    EXPECT_EQ(imported->fileType(), QStringLiteral("Vellumar 5 Mind Map Document"));
    imported->close();

    const QString older = olderPackage(QStringLiteral("older.vl5"));
    const auto upgraded = controller.makeDocumentWithContentsOfURL(older, QStringLiteral("vl5"), &error);
    ASSERT_TRUE(upgraded) << qPrintable(error.description());
    // Read from the user's path, which shows that the upgraded package took the place of the old
    // one.
    EXPECT_TRUE(VLFileIO::dataForEntry(older, QStringLiteral("meta.xml"), 1 << 20).contains("file-version=\"6\""));
    // Nothing but the two input files may be left, so neither a backup nor a temporary copy stays
    // beside them.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files),
              QStringList({QStringLiteral("older.vl5"), QStringLiteral("trip.mm")}));
    upgraded->close();
}

TEST_F(ConverterJobs, AnUpgradeThatCannotBeMovedIntoPlaceSaysSoAndKeepsTheOriginal)
{
    // The original cannot be set aside under a longer name: the name is
    // as long as names go.
    const QString older = path(QString(250, u'o') + QStringLiteral(".vl5"));
    ASSERT_TRUE(QFile::rename(olderPackage(QStringLiteral("older.vl5")), older));
    const QByteArray original = vltest::folderDigest(work.path()).value(older);
    // This converter succeeds, so the failure below comes from moving its result into place.
    vltest::ScriptedConverter converter(
        QStringLiteral("cp '%1' \"$output\"").arg(vltest::dataPath(QStringLiteral("documents/holiday.vl5"))));
    controller.setConverterPath(converter.path());
    VLError error;
    EXPECT_FALSE(controller.makeDocumentWithContentsOfURL(older, QStringLiteral("vl5"), &error));
    // The error is handed back with the system's own code and the alert is shown too, unlike the
    // launch failure, which leaves the error null.
    EXPECT_EQ(error.domain(), VLFileIO::PosixErrorDomain);
    EXPECT_EQ(error.code(), ENAMETOOLONG);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    const VLAlert alert = alerts->shownAlerts().first();
    EXPECT_EQ(alert.messageText, QStringLiteral("Could not move file"));
    // Only the beginning and the end of the text are compared; the source path between them is
    // chosen during the run.
    EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("Vellumar was unable to move the file: ")));
    EXPECT_TRUE(alert.informativeText.endsWith(QStringLiteral(" to %1.").arg(older)));
    // Same path, same bytes: the failed move has cost the user nothing.
    EXPECT_EQ(vltest::folderDigest(work.path()).value(older), original);
}
