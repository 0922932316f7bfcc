#include "app/VLApplication.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "platform/VLLogger.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

VL_LOGGER(VellumarMain)

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumar"));
    QApplication::setOrganizationName(QStringLiteral("Vellumar"));
    QApplication::setOrganizationDomain(QStringLiteral("vellumar.com"));

    auto console = std::make_shared<VLConsoleAppender>();
    console->setThreshold(VLLogLevel::Error);
    VLLogger::addAppender(console);

    // The one document controller, made before any document opens.
    VLDocumentController documentController;
    VLApplication::installDocumentServices();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { VLApplication::setTerminating(true); });

    // vellumar FILE...: each file opens in its own window.
    QStringList files;
    for (const QString &argument : app.arguments().mid(1))
        if (!argument.startsWith(QLatin1String("--")))
            files.append(argument);
    const int opened = VLApplication::openFiles(documentController, files);

    QMainWindow window;
    if (opened == 0) {
        window.setWindowTitle(QStringLiteral("Vellumar"));
        auto *label = new QLabel(QStringLiteral("Vellumar"), &window);
        label->setAlignment(Qt::AlignCenter);
        window.setCentralWidget(label);
        window.resize(1024, 720);
        window.show();
    }
    VLLogInfo(QStringLiteral("Vellumar started"));

    // Used by the start-up test: show the window, then quit cleanly.
    if (app.arguments().contains(QStringLiteral("--quit-after-start")))
        QTimer::singleShot(0, &app, &QApplication::quit);

    const int status = app.exec();
    // Documents still open are torn down while the application still exists.
    for (const auto &document : documentController.documents())
        document->close();
    return status;
}
