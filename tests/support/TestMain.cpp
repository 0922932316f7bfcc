#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Each test program keeps its temporary files (documents' scratch
    // folders among them) in a folder of its own, so test programs running
    // side by side never see each other's files, and nothing is left behind.
    QTemporaryDir temporary;
    if (!temporary.isValid())
        return 2;
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    // Settings and caches too: test mode keeps them under the home folder,
    // which programs running side by side would otherwise share, so one
    // program's window and panel settings would leak into another's tests.
    qputenv("HOME", QFile::encodeName(temporary.path()));
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, QFile::encodeName(temporary.path() + QLatin1Char('/') + QLatin1String(variable)));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings written by tests stay out of the user's own.
    QCoreApplication::setOrganizationName(QStringLiteral("VellumarTests"));
    QCoreApplication::setApplicationName(QStringLiteral("VellumarTests"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
