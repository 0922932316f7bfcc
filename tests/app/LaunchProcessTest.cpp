// The application run as a user starts it: the real `vellumar` process,
// offscreen, in a home folder of the test's own.

#include "document/VLAutosavedContents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A home shared by the processes of one test.
class ProcessHome
{
public:
    ProcessHome()
    {
        for (const char *variable :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString path = m_folder.filePath(QLatin1String(variable));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            m_environment.insert(QLatin1String(variable), path);
        }
        m_environment.insert(QStringLiteral("HOME"), m_folder.path());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    QString path(const QString &relative) const { return m_folder.filePath(relative); }
    // The shared resource cache of this home.
    QString resourceCache() const { return path(QStringLiteral("XDG_CACHE_HOME/Vellumar/Vellumar/.resources")); }
    QString instancesFolder() const { return path(QStringLiteral("XDG_RUNTIME_DIR/Vellumar5 instances")); }
    QString autosaveFolder() const
    {
        return path(QStringLiteral("XDG_DATA_HOME/Vellumar/Vellumar/Autosave Information"));
    }

    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(m_environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VL_VELLUMAR_BINARY), arguments);
    }

    // Starts the application, lets it come up and quit, and answers what it printed.
    QString runToQuit(const QStringList &files) const
    {
        QProcess process;
        start(process, QStringList{QStringLiteral("--quit-after-start")} + files);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return QStringLiteral("(did not quit)");
        }
        return QString::fromLocal8Bit(process.readAll());
    }

private:
    QTemporaryDir m_folder;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

QString copyIntoHome(const ProcessHome &home, const char *fixture, const QString &name)
{
    const QString path = home.path(name);
    QFile::copy(QStringLiteral(VL_SOURCE_TESTS_DATA "/") + QLatin1String(fixture), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

} // namespace

// When every file named at launch fails to open, the user still gets a
// window after the alert: the untitled document.
TEST(LaunchProcess, AWindowIsLeftWhenEveryNamedFileFails)
{
    ProcessHome home;
    const QString output =
        home.runToQuit({QStringLiteral(VL_SOURCE_TESTS_DATA "/hostile-packages/hostile-not-a-zip.vl5")});
    EXPECT_TRUE(output.contains(QStringLiteral("started with 1 document window(s): Untitled"))) << qPrintable(output);
}

// A second instance that quits while the first one runs leaves the shared
// resource cache alone; the last one to quit removes it.
TEST(LaunchProcess, OnlyTheLastInstanceRemovesTheSharedResourceCache)
{
    ProcessHome home;
    const QString cached = QDir(home.resourceCache()).filePath(QStringLiteral("0123456789abcdef"));
    ASSERT_TRUE(QDir().mkpath(home.resourceCache()));
    {
        QFile file(cached);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("in use");
    }

    QProcess first;
    home.start(first, {});
    ASSERT_TRUE(first.waitForStarted());
    const QString lock = QDir(home.instancesFolder()).filePath(QString::number(first.processId()) + ".lock");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(lock); }, 60000));

    const QString output = home.runToQuit({});
    EXPECT_TRUE(output.contains(QStringLiteral("started with 1 document window(s)"))) << qPrintable(output);
    EXPECT_TRUE(QFile::exists(cached));

    first.kill();
    first.waitForFinished();
    home.runToQuit({});
    EXPECT_FALSE(QFile::exists(cached));
}

// What a crashed instance autosaved comes back at the next launch, under
// its file's name, and the file is written only when the user saves (here
// the start-up test's default answer to the quit question).
TEST(LaunchProcess, AutosaveLeftByACrashIsOfferedAtTheNextLaunch)
{
    ProcessHome home;
    const QString path = copyIntoHome(home, "documents/holiday.vl5", QStringLiteral("holiday.vl5"));
    const QByteArray before = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    // The leftover as an ended instance leaves it: a record and its package.
    const QByteArray ownDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path(QStringLiteral("XDG_DATA_HOME"))));
    QString leftover;
    {
        VLAutosavedContents crashed;
        leftover = crashed.prepare(path, QStringLiteral("holiday"));
        qputenv("XDG_DATA_HOME", ownDataHome);
        ASSERT_TRUE(leftover.startsWith(home.autosaveFolder())) << qPrintable(leftover);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/generated-300.vl5"), leftover));
    }
    const QString output = home.runToQuit({});
    EXPECT_TRUE(output.contains(QStringLiteral("started with 1 document window(s): holiday"))) << qPrintable(output);
    EXPECT_FALSE(QFile::exists(leftover));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll(), before);
}
