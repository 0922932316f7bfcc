/*
 * Prepares the process for a fuzz target once and holds the result of its last input. Setup picks
 * the platform and test mode before the application object and the default settings are first
 * used, so that order must stay.
 */
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "document/VLFileIO.h"
#include "document/VLResourceManager.h"
#include "platform/VLUserDefaults.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

bool lastInputOpened = false;

} // namespace

bool vlFuzzLastInputOpened()
{
    return lastInputOpened;
}

void vlFuzzSetLastInputOpened(bool opened)
{
    lastInputOpened = opened;
}

QString vlFuzzSetUp(const char *programName)
{
    static std::unique_ptr<QTemporaryDir> work;
    // Later calls stop here, so the application and settings are set up only once.
    if (work)
        return work->path();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("VellumarFuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("VellumarFuzz"));
    QStandardPaths::setTestModeEnabled(true);
    if (!QCoreApplication::instance()) {
        // Static because QApplication keeps references to both for as long as it lives, and it is
        // never deleted here.
        static int argc = 1;
        static char *argv[] = {const_cast<char *>(programName), nullptr};
        new QApplication(argc, argv);
    }
    work = std::make_unique<QTemporaryDir>();
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(work->filePath(QStringLiteral("cache")), VLResourceManager::GlobalResourcesPathKey);
    // Small bounds keep every run quick; the checks are the same.
    defaults.setIntegerForKey(1000, VLFileIO::MaximumArchiveEntriesKey);
    defaults.setIntegerForKey(64 * 1024 * 1024, VLFileIO::MaximumUnpackedArchiveSizeKey);
    return work->path();
}
