#include "app/VLApplication.h"
#include "platform/VLProcessTuning.h"
#include "styles/VLDTheme.h"
#include "styles/VLFontCatalog.h"

#include <QStringList>

int main(int argc, char **argv)
{
    // Before anything is allocated: may start the process again, once.
    VLProcessTuning::useHugePagesForHeap(argv);
    VLApplication app(argc, argv);
    // The installed fonts are read while the window comes up: the first map
    // opened needs them for its default theme.
    VLFontCatalog::loadSharedInBackground();
    // So is the default theme, which every map made or opened starts from.
    VLDTheme::prepareDefaultThemeInBackground();

    // vellumar [--quit-after-start] FILE...: each file opens in its own window.
    QStringList files;
    bool quitAfterStart = false;
    for (const QString &argument : app.arguments().mid(1)) {
        if (argument == QLatin1String("--quit-after-start"))
            quitAfterStart = true;
        else if (!argument.startsWith(QLatin1String("--")))
            files.append(argument);
    }
    // The start-up test answers every question with its default button
    // instead of waiting for someone to click.
    VLApplication::installProviders(!quitAfterStart);
    app.setQuitAfterLaunch(quitAfterStart);
    app.setProcessEndsOnQuit(true);
    app.finishLaunching(files);
    return app.exec();
}
