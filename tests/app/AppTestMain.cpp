#include "AppTestSupport.h"
#include "app/VLAppController.h"
#include "app/VLApplication.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLException.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLScriptedAlertPresenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

QStringList g_documentsOpenedAtLaunch;

namespace {

[[noreturn]] void throwFromDeepDown()
{
    throw VLException(QStringLiteral("ChildFailure"), QStringLiteral("thrown where nobody catches it"));
}

int crashAsTold(int argc, char **argv, const QByteArray &how)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vellumar"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.0"));
    VLAppController::shared().install(true);
    if (how == "segv") {
        volatile int *wild = reinterpret_cast<int *>(16);
        *wild = 1;
    } else if (how == "abort") {
        std::abort();
    } else if (how == "fpe") {
        std::raise(SIGFPE);
    } else if (how == "terminate") {
        [&]() noexcept { throwFromDeepDown(); }();
    } else if (how == "qfatal") {
        qFatal("a fatal message of the test child");
    }
    return 3;
}

} // namespace

// The application object is made once for all tests, in a home of its own:
// its defaults, logs, caches and lock files go to a scratch folder.
int main(int argc, char **argv)
{
    // A child the crash tests start: it crashes as told, with the crash
    // capture installed, in the home its parent gave it.
    if (!qEnvironmentVariableIsEmpty("VL_TEST_CRASH_CHILD"))
        return crashAsTold(argc, argv, qgetenv("VL_TEST_CRASH_CHILD"));
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(folder));
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    // Scratch folders of the documents the tests open stay in here too.
    const QString temporary = home.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("TMPDIR", QFile::encodeName(temporary));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VLApplication app(argc, argv);
    VLApplication::installProviders(false);
    VLAlertPresenter::setSharedPresenter(std::make_shared<VLScriptedAlertPresenter>());
    VLFilePanelPresenter::setSharedPresenter(std::make_shared<VLScriptedFilePanelPresenter>());
    // Launched once, without files and without modifier keys held.
    app.finishLaunching({});
    for (const auto &document : app.documentController().documents())
        g_documentsOpenedAtLaunch << document->displayName() + (document->fileURL().isEmpty() ? "" : " (file)");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
