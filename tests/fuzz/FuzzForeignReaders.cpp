// The foreign readers' fuzz target: arbitrary bytes as a file of each
// foreign format (text, OPML, FreeMind, Project and, as a zip, XMind or
// MindManager).  Every reader runs over every input; the input counts as
// opened when a reader of the format it looks like accepts it (a zip is
// XMind or MindManager, markup with an `opml`, `Project` or `map` root
// OPML, Project or FreeMind, anything else text).

#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "converter/VLFreeMindReader.h"
#include "converter/VLMindManagerFormat.h"
#include "converter/VLOpmlReader.h"
#include "converter/VLProjectFormat.h"
#include "converter/VLTextReader.h"
#include "converter/VLXMindReader.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vlFuzzSetUp("fuzz_foreign_readers");
    return 0;
}

namespace {

using Reader = bool (*)(const QString &, VLImportedDocument &, VLConverterFailure &);

bool runReader(Reader reader, const QString &path)
{
    VLImportedDocument document;
    VLConverterFailure failure;
    const bool read = reader(path, document, failure);
    if (!read && (failure.status != VLConverterStatus::BadInput || failure.message.isEmpty())) {
        std::fprintf(stderr, "A failed read left no clear failure\n");
        std::abort();
    }
    if (read && (document.maps.empty() || failure.failed())) {
        std::fprintf(stderr, "A read gave no map or reported a failure\n");
        std::abort();
    }
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir work(vlFuzzSetUp("fuzz_foreign_readers"));
    vlFuzzSetLastInputOpened(false);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = work.filePath(QStringLiteral("input"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    const bool zip = bytes.startsWith("PK");
    const bool opml = !zip && bytes.contains("<opml");
    const bool project = !zip && !opml && bytes.contains("<Project");
    const bool freeMind = !zip && !opml && !project && bytes.contains("<map");
    const struct
    {
        Reader reader;
        bool looksLikeIt;
    } readers[] = {
        {&VLXMindReader::read, zip},         {&VLMindManagerReader::read, zip},
        {&VLOpmlReader::read, opml},         {&VLProjectReader::read, project},
        {&VLFreeMindReader::read, freeMind}, {&VLTextReader::read, !zip && !opml && !project && !freeMind},
    };
    try {
        bool opened = false;
        for (const auto &candidate : readers) {
            const bool read = runReader(candidate.reader, path);
            opened = opened || (candidate.looksLikeIt && read);
        }
        vlFuzzSetLastInputOpened(opened);
    } catch (const std::exception &exception) {
        std::fprintf(stderr, "Exception escaped a foreign reader: %s\n", exception.what());
        std::abort();
    }
    return 0;
}
