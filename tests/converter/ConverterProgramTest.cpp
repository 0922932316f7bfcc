// The converter program as the application runs it: a child process given
// the operation and the Base64 of the job file's path, answering with its
// exit status, one message for the user on standard output and details on
// standard error, and leaving either a complete output file or none.

#include "ImportDescription.h"
#include "document/DocumentTestFixture.h"
#include "support/TestSupport.h"

#include "converter/VLConverterJob.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct ConverterRun
{
    // Stays at -1 when the program does not start, does not finish in time or crashes. The tests
    // expect 0 to 4, so such a run matches none of them.
    int status = -1;
    QString output;
    QString details;
};

// Shared by the tests below: importJob and upgradeJob fill in a job, runJob stores it and starts
// the program, and fileVersionOf looks into the package that comes out.
struct ConverterProgram : DocumentTestFixture
{
    // The program is built beside the test binary.
    static QString programPath()
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vellumar-convert"));
    }

    // Blocks until the child has ended and then collects both streams, so the files it wrote can
    // be examined as soon as this returns.
    ConverterRun runArguments(const QStringList &arguments)
    {
        QProcess process;
        // Its settings and caches stay in the test's folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // One folder serves for all three. The rest of the environment is inherited, so the child
        // still finds its libraries and whatever else the test run has set.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QLatin1String(name), path(QStringLiteral("home")));
        process.setProcessEnvironment(environment);
        process.start(programPath(), arguments);
        // Gives the child an end of file on standard input, so a read from it cannot hang until
        // the timeout.
        process.closeWriteChannel();
        // The limit is two minutes. A program that could not be started also ends up here, and the
        // caller gets the default run with status -1 and empty texts.
        if (!process.waitForFinished(120000))
            return {};
        ConverterRun run;
        // An exit code means something only after a normal exit. A crash is turned into -1 so that
        // a leftover code cannot pass for an answer.
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = QString::fromUtf8(process.readAllStandardOutput());
        run.details = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Writes the job and runs it; the job file is named with a space and
    // letters beyond ASCII so that the Base64 argument carries UTF-8.
    ConverterRun runJob(const VLConverterJob &job, const QString &operation)
    {
        // Every run within one test uses this same path, so a later job replaces the earlier one.
        const QString jobPath = path(QStringLiteral("j\u00f6b fil\u00e9"));
        // An ASSERT would not compile here, because it returns without a value and this function
        // has a result. If the write fails, the run goes on and the test is still marked as
        // failed.
        EXPECT_TRUE(writeBytes(jobPath, job.XMLData()));
        // The operation word is passed separately from job.operation, and nothing here checks that
        // the two agree. Callers have to pair them.
        return runArguments({operation, VLConverterJob::encodedPath(jobPath)});
    }

    // Builds a conversion into the native format. The other kinds of job start from this one and
    // change single fields: upgradeJob the operation, the export tests the exporter and the
    // selected maps.
    VLConverterJob importJob(const QString &input, const QString &importer, const QString &output)
    {
        VLConverterJob job;
        job.operation = VLConverterJob::Convert;
        job.inputFile = input;
        job.outputFile = output;
        job.importer = importer;
        job.exporter = VLConverterJob::NativeFormatName;
        job.applicationName = QStringLiteral("vellumar");
        job.applicationVersion = QStringLiteral("5.0");
        job.platformName = QStringLiteral("Mac");
        job.platformVersion = QStringLiteral("Linux");
        return job;
    }

    VLConverterJob upgradeJob(const QString &input, const QString &output)
    {
        // The importer stays empty because an upgrade job that names one is refused as not valid,
        // as the first test checks.
        VLConverterJob job = importJob(input, QString(), output);
        job.operation = VLConverterJob::Upgrade;
        return job;
    }

    static bool writeBytes(const QString &filePath, const QByteArray &bytes)
    {
        QFile file(filePath);
        // Truncating matters where a path is used twice, since a shorter text would otherwise keep
        // the tail of the longer one. A short write counts as failure, and the file is closed on
        // return, before a child opens it.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // Searches the raw text of meta.xml instead of parsing it. The result is empty when the entry
    // or the attribute is missing, so a comparison with a version number then fails.
    static QString fileVersionOf(const QString &package)
    {
        VLError error;
        const QByteArray meta = VLFileIO::dataForEntry(package, QStringLiteral("meta.xml"), 1 << 20, &error);
        // The longer name keeps the search from stopping at the version="1.0" of the XML
        // declaration.
        const int start = meta.indexOf("file-version=\"");
        if (start < 0)
            return QString();
        // 14 is the length of file-version=" with its quote. In <?xml version="1.0"?><meta
        // file-version="5"/> the match starts at 27, the value at 41 and the closing quote is at
        // 42, which leaves the one character 5.
        const int begin = start + 14;
        return QString::fromUtf8(meta.mid(begin, meta.indexOf('"', begin) - begin));
    }
};

// --- The contract ------------------------------------------------------------------------------

TEST_F(ConverterProgram, ArgumentsAndJobsItCannotUseAreRefusedWithStatusOne)
{
    const QString usage = QStringLiteral("The converter was started with arguments it does not understand.\n");
    const QString missingJob = path(QStringLiteral("no-such-job"));
    const QString notXML = path(QStringLiteral("not-xml"));
    ASSERT_TRUE(writeBytes(notXML, "this is no job"));
    const QString wrongRoot = path(QStringLiteral("wrong-root"));
    // Well-formed XML that names both files, so unlike the plain words above it cannot be turned
    // away as a syntax error.
    ASSERT_TRUE(writeBytes(wrongRoot, "<job><input-file>/a</input-file><output-file>/b</output-file></job>"));
    const QString noImporter = path(QStringLiteral("no-importer"));
    VLConverterJob job = importJob(path(QStringLiteral("in.txt")), QStringLiteral("Text"), path(QStringLiteral("out")));
    // The element is cut out of the finished XML as text. This works only while XMLData writes it
    // exactly so; otherwise nothing is removed and the case no longer covers a missing importer.
    ASSERT_TRUE(writeBytes(
        noImporter, QString::fromUtf8(job.XMLData()).remove(QStringLiteral("<importer>Text</importer>")).toUtf8()));
    const QString upgradeWithImporter = path(QStringLiteral("upgrade-with-importer"));
    // The unchanged conversion job, importer included. Started with "upgrade", it has to be
    // refused.
    ASSERT_TRUE(writeBytes(upgradeWithImporter, job.XMLData()));

    // The first four rows fail on the command line itself and get the usage message. The others
    // carry a path that can be decoded, so their message names the job file. The "export" row
    // points to a file that exists, which leaves the unknown operation as the reason for the usage
    // message.
    const struct
    {
        QStringList arguments;
        QString output;
    } cases[] = {
        {{}, usage},
        {{QStringLiteral("convert")}, usage},
        {{QStringLiteral("export"), VLConverterJob::encodedPath(noImporter)}, usage},
        {{QStringLiteral("convert"), QStringLiteral("not base64!")}, usage},
        {{QStringLiteral("convert"), VLConverterJob::encodedPath(missingJob)},
         QStringLiteral("The conversion job %1 could not be read.\n").arg(missingJob)},
        {{QStringLiteral("convert"), VLConverterJob::encodedPath(notXML)},
         QStringLiteral("The conversion job %1 is not valid.\n").arg(notXML)},
        {{QStringLiteral("convert"), VLConverterJob::encodedPath(wrongRoot)},
         QStringLiteral("The conversion job %1 is not valid.\n").arg(wrongRoot)},
        {{QStringLiteral("convert"), VLConverterJob::encodedPath(noImporter)},
         QStringLiteral("The conversion job %1 is not valid.\n").arg(noImporter)},
        {{QStringLiteral("upgrade"), VLConverterJob::encodedPath(upgradeWithImporter)},
         QStringLiteral("The conversion job %1 is not valid.\n").arg(upgradeWithImporter)},
    };
    for (const auto &c : cases) {
        // Calls runArguments directly, because runJob would write a job file and pass a proper
        // path for it.
        const ConverterRun run = runArguments(c.arguments);
        EXPECT_EQ(run.status, 1) << qPrintable(c.arguments.join(QLatin1Char(' ')));
        // The whole output is compared, line break included, so an additional line for the user
        // would fail as well.
        EXPECT_EQ(run.output, c.output);
        EXPECT_FALSE(run.details.isEmpty()) << "the detail goes to standard error";
        // A sanitizer's report also goes to standard error and would satisfy the check above.
        // AddressSanitizer exits with 1 by default, so the status would not give it away either.
        EXPECT_FALSE(run.details.contains(QStringLiteral("Sanitizer"))) << qPrintable(run.details);
    }
}

TEST_F(ConverterProgram, FailedConversionsAnswerTheirStatusAndMessageAndWriteNothing)
{
    // Most rows share this path and nothing clears it between runs. A file left by one row would
    // make the following rows fail too.
    const QString output = path(QStringLiteral("out.vl5import"));
    const QString missing = path(QStringLiteral("missing.mm"));
    const QString malformed = vltest::dataPath(QStringLiteral("import/hostile-malformed.mm"));
    const QString slip = vltest::dataPath(QStringLiteral("import/hostile-zip-slip.xmind"));
    const QString sample = vltest::dataPath(QStringLiteral("import/sample.mm"));
    const QString folder = path(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = path(QStringLiteral("a link"));
    // The link's target does not exist. A program that opened the link for writing would create
    // elsewhere.vl5, which is looked for after the loop.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere.vl5")), link));

    // Status 2 stands for an input that cannot be used, 3 for a format that is unknown or
    // unsupported, 4 for an output that cannot be written. The rows from Vellumar5 also fix the
    // order of the checks: sample.mm is no package, yet exporting it to FreeMind answers 3, while
    // the supported Text export gets as far as the input and answers 2.
    const struct
    {
        QString input;
        QString importer;
        QString exporter;
        QString output;
        int status;
        QString message;
    } cases[] = {
        {missing, QStringLiteral("FreeMind"), QString(), output, 2,
         QStringLiteral("The file %1 could not be read.").arg(missing)},
        {malformed, QStringLiteral("FreeMind"), QString(), output, 2,
         QStringLiteral("The file %1 is not a valid FreeMind file.").arg(malformed)},
        {slip, QStringLiteral("XMind"), QString(), output, 2,
         QStringLiteral("The file %1 is not a valid XMind file.").arg(slip)},
        {sample, QStringLiteral("Bogus"), QString(), output, 3,
         QStringLiteral("The file format \"Bogus\" is not known to this version of Vellumar.")},
        {sample, QStringLiteral("IMindMap"), QString(), output, 3,
         QStringLiteral("Importing iMindMap files is not supported by this version of Vellumar.")},
        {sample, QStringLiteral("OmniOutliner3"), QString(), output, 3,
         QStringLiteral("Importing OmniOutliner 3 files is not supported by this version of Vellumar.")},
        {sample, QStringLiteral("Vellumar5"), QStringLiteral("FreeMind"), output, 3,
         QStringLiteral("Exporting to FreeMind is not supported by this version of Vellumar.")},
        {sample, QStringLiteral("Vellumar5"), QStringLiteral("Text"), output, 2,
         QStringLiteral("The file %1 is not a valid Vellumar file.").arg(sample)},
        {sample, QStringLiteral("FreeMind"), QString(), folder, 4,
         QStringLiteral("The converted file could not be written to %1.").arg(folder)},
        {sample, QStringLiteral("FreeMind"), QString(), link, 4,
         QStringLiteral("The converted file could not be written to %1.").arg(link)},
        {sample, QStringLiteral("FreeMind"), QString(), path(QStringLiteral("no-folder/out.vl5import")), 4,
         QStringLiteral("The converted file could not be written to %1.")
             .arg(path(QStringLiteral("no-folder/out.vl5import")))},
    };
    for (const auto &c : cases) {
        VLConverterJob job = importJob(c.input, c.importer, c.output);
        // An empty exporter in the table leaves the native format that importJob has set.
        if (!c.exporter.isEmpty())
            job.exporter = c.exporter;
        const ConverterRun run = runJob(job, QStringLiteral("convert"));
        EXPECT_EQ(run.status, c.status) << qPrintable(c.message);
        EXPECT_EQ(run.output, c.message + QLatin1Char('\n'));
        EXPECT_FALSE(run.details.contains(QStringLiteral("Sanitizer"))) << qPrintable(run.details);
        // Looks at the shared path and not at c.output, because the output of the folder row
        // exists from the start.
        EXPECT_FALSE(QFileInfo::exists(output)) << qPrintable(c.message);
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("elsewhere.vl5")))) << "nothing is written through a link";
    // Looks for names containing "vlsave" directly in the test's folder. Hidden files are listed
    // too, since a name with a leading dot would otherwise be missed.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("vlsave")), QStringList())
        << "no temporary file is left behind";
}

// --- Imports -----------------------------------------------------------------------------------

struct ImportCase
{
    // The name of a file below import/ in the test data. The importer is the name written into the
    // job, and maps holds one description for each map, in the order mapsOfPackage returns them.
    const char *file;
    const char *importer;
    QStringList maps;
};

// Adds the parameter to the program fixture, so the TEST_P body runs once for each ImportCase and
// reads it through GetParam.
class ConverterImport : public ConverterProgram, public ::testing::WithParamInterface<ImportCase>
{};

TEST_P(ConverterImport, WritesAPackageOfTheCurrentVersionHoldingTheMaps)
{
    const QString output = path(QStringLiteral("imported.vl5import"));
    const ConverterRun run =
        runJob(importJob(vltest::dataPath(QStringLiteral("import/") + QLatin1String(GetParam().file)),
                         QLatin1String(GetParam().importer), output),
               QStringLiteral("convert"));
    // Stops here on failure, because the checks below read the package that only a successful run
    // leaves.
    ASSERT_EQ(run.status, 0) << qPrintable(run.output) << qPrintable(run.details);
    EXPECT_EQ(run.output, QString());
    EXPECT_EQ(fileVersionOf(output), QStringLiteral("6"));
    EXPECT_EQ(importtest::mapsOfPackage(output), GetParam().maps);
}

// A description gives the map's name before the colon, then the central topic with its children in
// parentheses and its properties in braces. ": Holiday(Travel(Train, Hotel), Budget)" is a map
// without a name whose central topic Holiday has the children Travel and Budget, with Train and
// Hotel below Travel.
INSTANTIATE_TEST_SUITE_P(
    ConverterProgram, ConverterImport,
    ::testing::Values(
        ImportCase{"tabs.txt", "Text", {QStringLiteral(": Holiday(Travel(Train, Hotel), Budget)")}},
        ImportCase{"outline.opml",
                   "Opml",
                   {QStringLiteral("Reading list: Books{note=Paper only}(Novels(Long & short), "
                                   "Essays{link=https://example.org/essays})")}},
        ImportCase{"sample.mm",
                   "FreeMind",
                   {QStringLiteral(": Project{note=Kick-off in May/Two teams}(Design{folded,text=#ff0000}(Sketches), "
                                   "Build fast{link=https://example.org/build,left,fill=#00ff00})"
                                   " | lines Build fast->Sketches")}},
        ImportCase{"trip-json.xmind",
                   "XMind",
                   {QStringLiteral("Sheet one: Trip{note=Pack light}(Route{folded}(North), "
                                   "Tickets{link=https://example.org/tickets}) ~ Loose idea | lines North->Tickets"),
                    QStringLiteral("Sheet two: Second")}}));

TEST_F(ConverterProgram, TextThatIsNotUTF8IsImportedWithAWarningOnStandardError)
{
    const QString input = vltest::dataPath(QStringLiteral("import/latin1.txt"));
    const QString output = path(QStringLiteral("latin1.vl5import"));
    const ConverterRun run = runJob(importJob(input, QStringLiteral("Text"), output), QStringLiteral("convert"));
    ASSERT_EQ(run.status, 0) << qPrintable(run.details);
    EXPECT_EQ(run.output, QString());
    // The warning goes to standard error only. Status 0 and an empty standard output show that the
    // import still counts as a plain success.
    EXPECT_TRUE(run.details.contains(QStringLiteral("%1 is not UTF-8 text: read as Latin-1").arg(input)))
        << qPrintable(run.details);
    // The accented letters show that the fallback was used: in Latin-1 each is a single byte that
    // cannot stand alone in UTF-8, so decoding as UTF-8 would have damaged them.
    EXPECT_EQ(importtest::mapsOfPackage(output), QStringList{QStringLiteral(": Caf\u00e9(Cr\u00e8me)")});
}

// --- Exports -----------------------------------------------------------------------------------

TEST_F(ConverterProgram, ExportsWriteTheSelectedMapInEachFormatAndLeaveThePackageAsItWas)
{
    // A package of two maps; the second is exported.
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    VLDDocument *root = document->vellumarDocument();
    // A new document already has one map. Its title differs from everything in the second map, so
    // exporting the wrong map shows in the text compared below.
    root->maps().first()->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Not this one"));
    const auto second = root->createMap();
    second->setName(QStringLiteral("Plans"));
    const auto central = second->rootTopicNode();
    central->topic()->setPlainTextTitle(QStringLiteral("Move house"));
    const auto boxes = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Boxes"));
    boxes->topic()->setPlainTextTopicNotes(QStringLiteral("Forty of them"));
    boxes->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Tape"));
    const auto van = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Van"));
    VLDTopicNode::createLinkLineFromTopicNode(boxes, van);
    // Read while the document is still open. The job selects the map by this id and not by its
    // name.
    const QString mapId = second->vlObjectId();
    const QString package = path(QStringLiteral("plans.vl5"));
    VLError error;
    ASSERT_TRUE(document->writeToURL(package, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
    document->close();
    QFile packageFile(package);
    ASSERT_TRUE(packageFile.open(QIODevice::ReadOnly));
    // Kept for the comparison at the end, after all the exports have read the package.
    const QByteArray packageBytes = packageFile.readAll();
    packageFile.close();

    // An export is a conversion whose importer is the native format. It reuses importJob and
    // changes only the exporter and the selection.
    auto exportJob = [&](const QString &format, const QString &output, const QString &selected) {
        VLConverterJob job = importJob(package, VLConverterJob::NativeFormatName, output);
        job.exporter = format;
        job.selectedMaps = {selected};
        return job;
    };
    for (const char *format : {"Text", "Opml", "Word", "PowerPoint", "Project", "MindManager"}) {
        const QString output = path(QStringLiteral("exported-") + QLatin1String(format));
        const ConverterRun run = runJob(exportJob(QLatin1String(format), output, mapId), QStringLiteral("convert"));
        EXPECT_EQ(run.status, 0) << format << qPrintable(run.output) << qPrintable(run.details);
        EXPECT_EQ(run.output, QString());
        // The size of a missing file is 0 as well, so this covers both no output and an empty one.
        EXPECT_GT(QFileInfo(output).size(), 0) << format;
    }
    QFile exportedText(path(QStringLiteral("exported-Text")));
    ASSERT_TRUE(exportedText.open(QIODevice::ReadOnly));
    // One tab for each level below the central topic: none for Move house, one for Boxes and Van,
    // two for Tape. The note, the link line and the map's name do not appear in this format.
    EXPECT_EQ(exportedText.readAll(), QByteArray("Move house\n\tBoxes\n\t\tTape\n\tVan\n"));

    // The MindManager and Project files import again with the same topics.
    const struct
    {
        // The format serves as exporter above and as importer here, and the loop reads the files
        // the first loop wrote. The expected maps differ only in the name: Project brings back
        // "Plans", MindManager leaves it empty.
        const char *format;
        QString map;
    } imports[] = {
        {"MindManager", QStringLiteral(": Move house(Boxes{note=Forty of them}(Tape), Van) | lines Boxes->Van")},
        {"Project", QStringLiteral("Plans: Move house(Boxes{note=Forty of them}(Tape), Van) | lines Boxes->Van")},
    };
    for (const auto &imported : imports) {
        const QString output = path(QStringLiteral("again-") + QLatin1String(imported.format));
        const ConverterRun run = runJob(importJob(path(QStringLiteral("exported-") + QLatin1String(imported.format)),
                                                  QLatin1String(imported.format), output),
                                        QStringLiteral("convert"));
        ASSERT_EQ(run.status, 0) << qPrintable(run.output) << qPrintable(run.details);
        EXPECT_EQ(importtest::mapsOfPackage(output), QStringList{imported.map});
    }

    const QString unknownOutput = path(QStringLiteral("exported-unknown"));
    // The package and the format are the ones that worked above, so only the map id can cause the
    // failure.
    const ConverterRun unknown = runJob(exportJob(QStringLiteral("Text"), unknownOutput, QStringLiteral("no-such-map")),
                                        QStringLiteral("convert"));
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.output, QStringLiteral("The map no-such-map is not in the file %1.\n").arg(package));
    EXPECT_FALSE(QFileInfo::exists(unknownOutput));

    ASSERT_TRUE(packageFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(packageFile.readAll(), packageBytes) << "an export never changes its input";
}

// --- Upgrades ----------------------------------------------------------------------------------

// A package of two maps with a picture and an attached file, saved by this
// version; `meta` then replaces its meta.xml (empty: none at all).
struct ConverterUpgrade : ConverterProgram
{
    // Saves the document under an intermediate name and then repacks it under the requested one.
    // The map descriptions are taken from the intermediate package, so they do not depend on how
    // the changed meta.xml is read.
    QString makePackage(const QString &name, const QByteArray &meta, QStringList *mapsSaved)
    {
        auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        VLDDocument *root = document->vellumarDocument();
        const auto central = root->maps().first()->rootTopicNode();
        central->topic()->setPlainTextTitle(QStringLiteral("Old plans"));
        central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Keep me"))
            ->topic()
            ->setPlainTextTopicNotes(QStringLiteral("and my note"));
        // This picture and the file attached below become the two entries under Resources/ that
        // the upgrade test counts and compares.
        auto picture = document->resourceManager()->resourceWithData(
            vltest::pngData(6, 4, Qt::red), QStringLiteral("p.png"), VLResourceManager::ImageResourceKind);
        picture->setUrl(QStringLiteral("Images/p.png"));
        central->topic()->setImageLeft(picture);
        attachIncompressibleFile(document.get(), central->topic().get(), 3);
        const auto second = root->createMap();
        second->setName(QStringLiteral("Second map"));
        second->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Elsewhere"));
        // A separate name, because repacking reads this package and writes another one at the
        // final path.
        const QString saved = path(name + QStringLiteral(".saved"));
        VLError error;
        EXPECT_TRUE(document->writeToURL(saved, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
        document->close();
        *mapsSaved = importtest::mapsOfPackage(saved);

        return repackWithMeta(saved, name, meta);
    }

    // The package taken apart and packed again as `name` with the other
    // meta.xml (empty: none).
    QString repackWithMeta(const QString &source, const QString &name, const QByteArray &meta)
    {
        VLError error;
        const QString unpacked = path(name + QStringLiteral(".unpacked"));
        EXPECT_TRUE(VLFileIO::decompressFile(source, unpacked, &error));
        QList<QPair<QString, QString>> entries;
        // Entries keep the order they have in the source. The replacement happens only when the
        // source lists a meta.xml; none is added to a package without one.
        for (const QString &entry : VLFileIO::entryNames(source)) {
            if (entry == QLatin1String("meta.xml")) {
                // The unpacked file stays on disk, but leaving it out of the list keeps it out of
                // the new package.
                if (meta.isEmpty())
                    continue;
                EXPECT_TRUE(writeBytes(QDir(unpacked).filePath(entry), meta));
            }
            entries.append({entry, QDir(unpacked).filePath(entry)});
        }
        const QString package = path(name);
        EXPECT_TRUE(VLFileIO::compressEntries(entries, package, false, &error));
        return package;
    }
};

TEST_F(ConverterUpgrade, OlderPackagesAreWrittenAgainAsTheCurrentVersionWithEverythingKept)
{
    // Two kinds of older package: one that states version 5 and one with no meta.xml at all. Both
    // have to be upgraded.
    for (const QByteArray &meta : {QByteArray("<?xml version=\"1.0\"?><meta file-version=\"5\"/>"), QByteArray()}) {
        QStringList mapsSaved;
        const QString input = makePackage(QStringLiteral("old.vl5"), meta, &mapsSaved);
        const QString output = path(QStringLiteral("upgraded"));
        // Both passes write to the same path. Without this, the second could pass on the output of
        // the first.
        QFile::remove(output);
        const ConverterRun run = runJob(upgradeJob(input, output), QStringLiteral("upgrade"));
        ASSERT_EQ(run.status, 0) << qPrintable(run.output) << qPrintable(run.details);
        EXPECT_EQ(run.output, QString());
        EXPECT_EQ(fileVersionOf(output), QStringLiteral("6"));
        EXPECT_EQ(importtest::mapsOfPackage(output), mapsSaved);
        // Guards the comparison above, which would also hold for two empty lists.
        ASSERT_EQ(mapsSaved.size(), 2);
        // The stored files come along, byte for byte.
        QStringList stored = VLFileIO::entryNames(input).filter(QStringLiteral("Resources/"));
        // Without the expected count, a package that had lost its resources would skip the loop
        // below and pass.
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(VLFileIO::entryNames(output).filter(QStringLiteral("Resources/")), stored);
        VLError error;
        for (const QString &entry : stored)
            EXPECT_EQ(VLFileIO::dataForEntry(output, entry, 1 << 22, &error),
                      VLFileIO::dataForEntry(input, entry, 1 << 22, &error))
                << qPrintable(entry);
    }
}

TEST_F(ConverterUpgrade, ACurrentPackageNeedsNoUpgradeAndWhatCannotBeReadFailsWithStatusTwo)
{
    const QString output = path(QStringLiteral("upgraded"));
    const QString current = vltest::dataPath(QStringLiteral("documents/holiday.vl5"));
    ConverterRun run = runJob(upgradeJob(current, output), QStringLiteral("upgrade"));
    EXPECT_EQ(run.status, 0);
    // Status 0 alone does not mean that an output file was written. Here the message on standard
    // output tells the two outcomes apart.
    EXPECT_EQ(run.output, QStringLiteral("No Upgrade Required\n"));
    EXPECT_FALSE(QFileInfo::exists(output));

    const QString text = path(QStringLiteral("notes.vl5"));
    ASSERT_TRUE(writeBytes(text, "not a package at all"));
    const QString slip = vltest::dataPath(QStringLiteral("hostile-packages/hostile-zip-slip.vl5"));
    // An older package that reads only through repairs is not upgraded: the
    // application would put the repaired copy in place of the file.
    const QString damaged =
        repackWithMeta(vltest::dataPath(QStringLiteral("hostile-packages/damaged-content.vl5")),
                       QStringLiteral("damaged.vl5"), "<?xml version=\"1.0\"?><meta file-version=\"5\"/>");
    // Three different defects get the same status and message: bytes that are no package, a
    // hostile archive, and content that needs repairs.
    for (const QString &input : {text, slip, damaged}) {
        run = runJob(upgradeJob(input, output), QStringLiteral("upgrade"));
        EXPECT_EQ(run.status, 2) << qPrintable(input);
        EXPECT_EQ(
            run.output,
            QStringLiteral("The file %1 was saved in an earlier format that this version of Vellumar cannot read.\n")
                .arg(input));
        EXPECT_FALSE(QFileInfo::exists(output));
    }
    // The name leads one level above the test's folder, where an entry with a climbing path would
    // land if unpacking followed it.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("../escaped"))));
}

} // namespace
