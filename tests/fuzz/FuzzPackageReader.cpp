/*
 * Feeds arbitrary bytes to the package reader by two routes: the archive check in memory, then a
 * full open from a file in the scratch folder. It aborts if a refused package leaves no error, if
 * an exception escapes, or if unpacking wrote a file outside its place. Whether the document
 * opened is recorded for the driver.
 */
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "platform/VLError.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vlFuzzSetUp("fuzz_package_reader");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir work(vlFuzzSetUp("fuzz_package_reader"));
    vlFuzzSetLastInputOpened(false);
    bool opened = false;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The verdict is ignored: the bytes go on to the full open even when this check refuses them.
    VLFileIO::checkArchiveData(bytes, VLFileIO::limits());

    const QString path = work.filePath(QStringLiteral("input.vl5"));
    {
        // The inner scope closes the file, so its contents are flushed before the reader opens it
        // by path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    try {
        auto document = std::make_unique<VLPersistentDocument>();
        VLError error;
        opened = document->readFromURL(path, QStringLiteral("vl5"), &error);
        if (!opened && error.isNull()) {
            std::fprintf(stderr, "A failed read left no error\n");
            std::abort();
        }
    } catch (const std::exception &exception) {
        std::fprintf(stderr, "Exception escaped the package reader: %s\n", exception.what());
        std::abort();
    }
    vlFuzzSetLastInputOpened(opened);
    // Nothing may have been written beside the scratch folders.
    if (QFile::exists(work.filePath(QStringLiteral("escaped.txt")))
        || QFile::exists(QStringLiteral("/tmp/vellumar-absolute.txt")))
        std::abort();
    return 0;
}
