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

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vellumar"));
    auto *label = new QLabel(QStringLiteral("Vellumar"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(1024, 720);
    window.show();
    VLLogInfo(QStringLiteral("Vellumar started"));

    // Used by the start-up test: show the window, then quit cleanly.
    if (app.arguments().contains(QStringLiteral("--quit-after-start")))
        QTimer::singleShot(0, &app, &QApplication::quit);

    return app.exec();
}
