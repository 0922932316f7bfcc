// vellumar-convert: the converter the application runs for upgrades and
// imports (see VLConverterJob for the arguments).  It needs no display.

#include "converter/VLConverter.h"
#include "document/VLResourceManager.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The application's own settings (archive bounds, say) apply here too;
    // the converter only reads them.
    QGuiApplication::setApplicationName(QStringLiteral("Vellumar"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vellumar"));
    // Standard error is the application's log of a failure: errors only.
    VLLogger::rootLogger().setLevel(VLLogLevel::Error);
    // The files a converted package stores pass through a cache of the
    // converter's own, removed when it ends, unless the user chose one.
    QTemporaryDir cache;
    if (cache.isValid())
        VLUserDefaults::standardUserDefaults().registerDefaults(
            {{VLResourceManager::GlobalResourcesPathKey, cache.path()}});

    const VLConverter::Result result = VLConverter::run(app.arguments().mid(1));
    if (!result.output.isEmpty())
        std::fputs((result.output + QLatin1Char('\n')).toUtf8().constData(), stdout);
    for (const QString &detail : result.details)
        std::fputs((detail + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return int(result.status);
}
