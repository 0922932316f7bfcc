#include "FuzzPackageReader.h"

#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "platform/VLError.h"
#include "platform/VLUserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

bool lastOpened = false;
std::unique_ptr<QTemporaryDir> work;

void setUp()
{
    if (work)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("VellumarFuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("VellumarFuzz"));
    QStandardPaths::setTestModeEnabled(true);
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz_package_reader";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    work = std::make_unique<QTemporaryDir>();
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(work->filePath(QStringLiteral("cache")), VLResourceManager::GlobalResourcesPathKey);
    // Small bounds keep every run quick; the checks are the same.
    defaults.setIntegerForKey(1000, VLFileIO::MaximumArchiveEntriesKey);
    defaults.setIntegerForKey(64 * 1024 * 1024, VLFileIO::MaximumUnpackedArchiveSizeKey);
}

} // namespace

bool vlFuzzLastInputOpened()
{
    return lastOpened;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    lastOpened = false;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    VLFileIO::checkArchiveData(bytes, VLFileIO::limits());

    const QString path = work->filePath(QStringLiteral("input.vl5"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    try {
        auto document = std::make_unique<VLPersistentDocument>();
        VLError error;
        lastOpened = document->readFromURL(path, QStringLiteral("vl5"), &error);
        if (!lastOpened && error.isNull()) {
            std::fprintf(stderr, "A failed read left no error\n");
            std::abort();
        }
    } catch (const std::exception &exception) {
        std::fprintf(stderr, "Exception escaped the package reader: %s\n", exception.what());
        std::abort();
    }
    // Nothing may have been written beside the scratch folders.
    if (QFile::exists(work->filePath(QStringLiteral("escaped.txt"))) || QFile::exists(QStringLiteral("/tmp/vellumar-absolute.txt")))
        std::abort();
    return 0;
}
