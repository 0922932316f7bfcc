#include "AppTestSupport.h"
#include "app/VLApplication.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLScriptedAlertPresenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

QStringList g_documentsOpenedAtLaunch;

// The application object is made once for all tests, in a home of its own:
// its defaults, logs, caches and lock files go to a scratch folder.
int main(int argc, char **argv)
{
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
