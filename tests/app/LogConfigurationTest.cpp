/*
 * Checks how log and report file names are parsed, how a folder is pruned to the newest files of
 * each kind, how a full log is split into pieces, and which thresholds the console and file
 * appenders get. The tests that write files do so in the fixture's temporary folder, and those
 * that call configure() pass a fixed date and process identifier, so the expected names can be
 * spelled out. The appenders and the root level belong to the whole process, so the fixture saves
 * them before the test body runs and puts them back in TearDown().
 */
#include "app/VLLogConfiguration.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

namespace {

// Creates an empty file, emptying one that already exists; the parent folder must be there. A
// failed ASSERT leaves only this helper, so the calling test is marked as failed but runs on.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Directories are left out and not entered, so counts made from this list ignore a subfolder and
// its contents.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Restores the shared loggers after a test configured them.
struct LogConfigurationTest : ::testing::Test
{
    // Deleted together with the fixture, which happens after TearDown() has taken the test's
    // appenders off the logger.
    QTemporaryDir scratch;
    // Holding shared pointers keeps the earlier appenders alive while a test removes them from the
    // logger.
    std::vector<std::shared_ptr<VLLogAppender>> savedAppenders = VLLogger::appenders();
    VLLogLevel savedRoot = VLLogger::rootLogger().effectiveLevel();

    void TearDown() override
    {
        // Clear first: the saved appenders would otherwise be added beside the ones the test
        // installed.
        VLLogger::removeAllAppenders();
        for (const auto &appender : savedAppenders)
            VLLogger::addAppender(appender);
        VLLogger::rootLogger().setLevel(savedRoot);
    }

    // Leaves both level names and the maximum file size unset, so a test that changes none of them
    // sees the defaults.
    VLLogConfiguration::Options options(const QString &supportFolder)
    {
        VLLogConfiguration::Options o;
        o.supportFolder = supportFolder;
        // The part after the last dot, Vellumar5, becomes a folder below the support folder.
        o.bundleIdentifier = QStringLiteral("com.vellumar.Vellumar5");
        o.startDate = QDateTime(QDate(2026, 3, 4), QTime(23, 59));
        o.processIdentifier = 4242;
        return o;
    }
};

} // namespace

TEST_F(LogConfigurationTest, NamesParseFromTheEndSoVersionPiecesDoNotMatter)
{
    auto crash = VLLogConfiguration::parseCandidateName(QStringLiteral("VLCrash_5_0_1__123_2014_05_03_567.VLReport"));
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->date, QDate(2014, 5, 3));
    EXPECT_EQ(crash->processIdentifier, QStringLiteral("567"));
    EXPECT_FALSE(VLLogConfiguration::parseCandidateName(QStringLiteral("VLLog.log")));
    // Only a year and a month follow the prefix, so there is no complete date and no process
    // identifier.
    EXPECT_FALSE(VLLogConfiguration::parseCandidateName(QStringLiteral("VLLog_2014_05.log")));
    EXPECT_EQ(VLLogConfiguration::logFileName(QDate(2026, 3, 4), 77), QStringLiteral("VLLog_2026_03_04_77.log"));
    EXPECT_EQ(VLLogConfiguration::errorReporterFolder(QStringLiteral("/d"), QStringLiteral("com.vellumar.Vellumar5")),
              QStringLiteral("/d/Vellumar5/Vellumar Error Reporter"));
    // An empty support folder gives an empty result, not a path relative to the current folder.
    EXPECT_TRUE(VLLogConfiguration::errorReporterFolder(QString(), QStringLiteral("a.b")).isEmpty());
}

TEST_F(LogConfigurationTest, PruningKeepsTheTenNewestOfEachKindAndLeavesEverythingElse)
{
    const QString folder = scratch.path();
    // Twelve reports on twelve days; the first two are the oldest.
    for (int day = 1; day <= 12; ++day)
        touch(QDir(folder).filePath(
            QStringLiteral("VLCrash_5_0_1__123_2014_05_%1_100.VLReport").arg(day, 2, 10, QLatin1Char('0'))));
    // Has a report's suffix but no date, so it is neither deleted nor counted among the ten.
    touch(QDir(folder).filePath(QStringLiteral("latest.VLReport")));
    // Eleven logs of one day: the lowest process identifier (as a number) goes.
    for (int pid : {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 100})
        touch(QDir(folder).filePath(QStringLiteral("VLLog_2014_05_03_%1.log").arg(pid)));
    // Never candidates, or not parseable.
    touch(QDir(folder).filePath(QStringLiteral("Other_2000_01_01_1.log")));
    touch(QDir(folder).filePath(QStringLiteral("VLLog.log")));
    touch(QDir(folder).filePath(QStringLiteral("notes.txt")));
    // The subfolder has to exist before touch() can put a file in it. That file carries a date
    // from 2000, and its survival shows that pruning stays at the top level.
    QDir(folder).mkdir(QStringLiteral("sub"));
    touch(QDir(folder).filePath(QStringLiteral("sub/VLCrash_x_2000_01_01_1.VLReport")));

    VLLogConfiguration::pruneFolder(folder);

    const QStringList left = filesIn(folder);
    EXPECT_FALSE(left.contains(QStringLiteral("VLCrash_5_0_1__123_2014_05_01_100.VLReport")));
    EXPECT_FALSE(left.contains(QStringLiteral("VLCrash_5_0_1__123_2014_05_02_100.VLReport")));
    EXPECT_TRUE(left.contains(QStringLiteral("VLCrash_5_0_1__123_2014_05_03_100.VLReport")));
    EXPECT_TRUE(left.contains(QStringLiteral("latest.VLReport")));
    // Compared as text, 10 would sort before 9 and the wrong log would go.
    EXPECT_FALSE(left.contains(QStringLiteral("VLLog_2014_05_03_9.log")));
    EXPECT_TRUE(left.contains(QStringLiteral("VLLog_2014_05_03_10.log")));
    EXPECT_TRUE(left.contains(QStringLiteral("VLLog_2014_05_03_100.log")));
    for (const char *kept : {"Other_2000_01_01_1.log", "VLLog.log", "notes.txt"})
        EXPECT_TRUE(left.contains(QLatin1String(kept))) << kept;
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("sub/VLCrash_x_2000_01_01_1.VLReport"))));
    // Ten reports, latest.VLReport, ten logs and the three other files make 24.
    EXPECT_EQ(left.size(), 10 + 1 + 10 + 3);

    // Exactly ten of each: nothing more goes.
    VLLogConfiguration::pruneFolder(folder);
    EXPECT_EQ(filesIn(folder).size(), 10 + 1 + 10 + 3);
}

// Pruning deletes the oldest first, so a name that parsed wrongly (as an
// old date) would be the first to go: only names this program writes count.
TEST_F(LogConfigurationTest, PruningNeverDeletesANameThatIsNotOneOfOurLogsOrReports)
{
    // The flag is used twice: a name that is ours must parse and must be pruned, any other must do
    // neither.
    struct Case
    {
        const char *name;
        bool ours;
    };
    // In the accepted VLDefect name the version runs into the year: 12014 is read as 2014, since
    // the file is later pruned as older than 2020. The .2 in the second row is a generation
    // number. The rejected rows include impossible dates, unpadded or short date parts, unknown
    // prefixes and extra text around the identifier.
    const Case cases[] = {
        {"VLLog_2014_05_03_567.log", true},
        {"VLLog_2014_05_03_567.2.log", true},
        {"VLCrash_5_0_1__123_2014_05_03_567.VLReport", true},
        {"VLDefect_5_0_12014_05_03_567.VLReport", true},
        {"VLBroken_2014_05_03_567.VLReport", true},
        {"VLLog_notes_about_this.log", false},
        {"VLLog_my_old_notes_here_1.log", false},
        {"VLLog_2014_05_03_567 copy.log", false},
        {"VLLog_2014_05_03_.log", false},
        {"VLLog_2014_13_03_567.log", false},
        {"VLLog_2014_02_30_567.log", false},
        {"VLLog_14_05_03_567.log", false},
        {"VLLog_2014_5_3_567.log", false},
        {"VLLog_2014_05_03_567.old.log", false},
        {"VLLog_2014_05_03_567.log.log", false},
        {"VLLogX_2014_05_03_567.log", false},
        {"VLLog_x_2014_05_03_567.log", false},
        {"VLCrash_notes_a_b_c.VLReport", false},
        {"Crash_5_0_1__123_2014_05_03_567.VLReport", false},
        {"VL_2014_05_03_567.VLReport", false},
        {"VLCrash_2014_05_03_567.backup.VLReport", false},
        {"VLCrash_2014_05_03_5x.VLReport", false},
    };
    const QString folder = scratch.path();
    for (const Case &c : cases) {
        EXPECT_EQ(VLLogConfiguration::parseCandidateName(QLatin1String(c.name)).has_value(), c.ours) << c.name;
        // The ones that are ours are all older than the ten below.
        touch(QDir(folder).filePath(QLatin1String(c.name)));
    }
    // Ten logs and ten reports from 2020 fill both quotas, so every 2014 file that parses is
    // surplus. The newer reports are all VLCrash files, yet the VLDefect and VLBroken ones must go
    // too: the report prefixes share one quota.
    for (int day = 1; day <= 10; ++day) {
        const QString date = QStringLiteral("2020_01_%1").arg(day, 2, 10, QLatin1Char('0'));
        touch(QDir(folder).filePath(QStringLiteral("VLLog_%1_9.log").arg(date)));
        touch(QDir(folder).filePath(QStringLiteral("VLCrash_5_0_%1_9.VLReport").arg(date)));
    }

    VLLogConfiguration::pruneFolder(folder);

    const QStringList left = filesIn(folder);
    for (const Case &c : cases)
        EXPECT_EQ(left.contains(QLatin1String(c.name)), !c.ours) << c.name;
    // The 20 new files plus 22 cases, less the five that are ours, leave 37.
    EXPECT_EQ(left.size(), 20 + int(std::size(cases)) - 5);
}

TEST_F(LogConfigurationTest, AFullLogIsMovedAsideAndOnlyTheTenNewestPiecesStay)
{
    VLLogConfiguration::Options o = options(scratch.path());
    // Each message is 160 characters and takes about 210 bytes with the layout, so a piece holds
    // some nine lines and 400 lines fill far more than ten pieces.
    o.maximumLogFileSize = 2000;
    const VLLogConfiguration::Result result = VLLogConfiguration::configure(o);
    ASSERT_TRUE(result.file);
    // configure() makes this folder, so the older log can only be placed in it afterwards.
    const QString folder = QFileInfo(result.logFilePath).absolutePath();
    // An older run's log, which the newer pieces of this run push out.
    touch(QDir(folder).filePath(QStringLiteral("VLLog_2026_03_01_77.log")));

    const VLLogger &logger = VLLogger::loggerNamed(QStringLiteral("LogConfigurationTest"));
    const QString text(150, QLatin1Char('x'));
    for (int i = 0; i < 400; ++i)
        logger.log(VLLogLevel::Warn, QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + text, __FILE__,
                   __LINE__, "test");

    QStringList logs = QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    // The live file counts as one of the kept files.
    EXPECT_EQ(logs.size(), VLLogConfiguration::KeptFileCount) << logs.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("VLLog_2026_03_01_77.log")));
    EXPECT_TRUE(logs.contains(QStringLiteral("VLLog_2026_03_04_4242.log")));
    qint64 total = 0;
    for (const QString &name : logs) {
        const qint64 size = QFileInfo(QDir(folder).filePath(name)).size();
        // No piece may pass the limit, so a line that would not fit has to start a new file.
        EXPECT_LE(size, 2000) << name.toStdString();
        total += size;
    }
    // A moved piece lacks less than one line of 2000 bytes, so nine of them pass 1700 each on
    // average. The live file may be nearly empty and is not relied on.
    EXPECT_GT(total, 9 * 1700);

    // The live file holds the newest lines, the highest generation the ones
    // just before them: nothing in between was lost.
    auto read = [&](const QString &name) {
        QFile file(QDir(folder).filePath(name));
        // EXPECT, because ASSERT returns without a value and cannot be used in a lambda that
        // returns a string.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    };
    const QString live = read(QStringLiteral("VLLog_2026_03_04_4242.log"));
    EXPECT_TRUE(live.contains(QStringLiteral("line 0399 "))) << live.toStdString();
    // The live name has no generation number, so it must not take part in the sort below.
    logs.removeAll(QStringLiteral("VLLog_2026_03_04_4242.log"));
    // Sorted by number, since by name a generation 10 would come before 9. The arrow needs every
    // name left in the list to parse.
    std::sort(logs.begin(), logs.end(), [](const QString &a, const QString &b) {
        return VLLogConfiguration::parseCandidateName(a)->generation
               < VLLogConfiguration::parseCandidateName(b)->generation;
    });
    const QString previous = read(logs.last());
    const int firstLiveLine = live.mid(live.indexOf(QStringLiteral("line ")) + 5, 4).toInt();
    EXPECT_TRUE(previous.contains(QStringLiteral("line %1 ").arg(firstLiveLine - 1, 4, 10, QLatin1Char('0'))));
}

TEST_F(LogConfigurationTest, FileGetsWarningsConsoleOnlyErrorsInTheLineLayout)
{
    const VLLogConfiguration::Result result = VLLogConfiguration::configure(options(scratch.path()));
    ASSERT_TRUE(result.file);
    EXPECT_EQ(result.console->threshold(), VLLogLevel::Error);
    EXPECT_EQ(result.file->threshold(), VLLogLevel::Warn);
    EXPECT_EQ(QFileInfo(result.logFilePath).fileName(), QStringLiteral("VLLog_2026_03_04_4242.log"));
    EXPECT_EQ(QFileInfo(result.logFilePath).absolutePath(),
              QDir(scratch.path()).filePath(QStringLiteral("Vellumar5/Vellumar Error Reporter")));
    // Debug text is never built when nothing would write it.
    EXPECT_FALSE(VLLogger::rootLogger().isDebugEnabled());

    const VLLogger &logger = VLLogger::loggerNamed(QStringLiteral("LogConfigurationTest"));
    // A full path goes in, but the layout prints only the file name, as the pattern below expects.
    logger.log(VLLogLevel::Warn, QStringLiteral("careful"), "/some/folder/VLThing.cpp", 896, "doSomething");
    logger.log(VLLogLevel::Info, QStringLiteral("chatter"), "/some/folder/VLThing.cpp", 10, "doSomething");
    // The appender is still in use here, so the line must have reached the file by the time log()
    // returned.
    QFile file(result.logFilePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The multiline option lets the anchors match at each line, so other lines in the log do no
    // harm. The milliseconds vary from run to run and are matched as any number.
    static const QRegularExpression line(
        QStringLiteral("^WARN - \\d+ms \\(VLThing\\.cpp:896\\) doSomething - careful$"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("chatter")));
}

TEST_F(LogConfigurationTest, LevelsFromTheDefaultsAndFallbacks)
{
    struct Case
    {
        // A null name leaves the option unset, which is a different case from a name that is not a
        // level.
        const char *console;
        const char *file;
        bool usableFolder;
        VLLogLevel consoleThreshold;
        VLLogLevel fileThreshold;
    };
    // Unknown names fall back to Error for the console and Warn for the file. In the fourth row
    // there is no file, so the console gets Warn, the more severe of Debug and the file's default
    // Warn; in the last row it is Error against Warn, and Error stays.
    const Case cases[] = {
        {"debug", nullptr, true, VLLogLevel::Debug, VLLogLevel::Warn},
        {"no-such-level", "also-wrong", true, VLLogLevel::Error, VLLogLevel::Warn},
        {"info", "fatal", true, VLLogLevel::Info, VLLogLevel::Fatal},
        // Without a log file the console takes the more severe threshold.
        {"debug", nullptr, false, VLLogLevel::Warn, VLLogLevel::Off},
        {nullptr, nullptr, false, VLLogLevel::Error, VLLogLevel::Off},
    };
    // A plain file where the folder should be: the folder cannot be made.
    const QString blocked = QDir(scratch.path()).filePath(QStringLiteral("blocked"));
    touch(blocked);
    for (const Case &c : cases) {
        VLLogConfiguration::Options o = options(c.usableFolder ? scratch.path() : blocked);
        if (c.console)
            o.consoleLevelName = QString::fromLatin1(c.console);
        if (c.file)
            o.loggingLevelName = QString::fromLatin1(c.file);
        // Drops the previous case's appenders, so the count at the end of the loop covers this
        // case alone.
        VLLogger::removeAllAppenders();
        const VLLogConfiguration::Result result = VLLogConfiguration::configure(o);
        EXPECT_EQ(result.console->threshold(), c.consoleThreshold) << c.console;
        // A missing file appender is read as Off, which lets the table describe both outcomes in
        // one column.
        EXPECT_EQ(result.file ? result.file->threshold() : VLLogLevel::Off, c.fileThreshold) << c.console;
        EXPECT_EQ(VLLogger::appenders().size(), result.file ? 2u : 1u);
    }
}
