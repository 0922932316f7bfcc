/*
 * Keeps one table of formats and answers every lookup from it. readerFor and writerFor both go
 * through formatWithSide, which finds the row by name, checks that the function for the wanted
 * side is set, and otherwise fills in the failure the caller passes on. The table is built once
 * and stays constant, so the row pointers handed out remain valid while the program runs.
 */
#include "converter/VLConverterFormats.h"

#include "converter/VLConverterJob.h"
#include "converter/VLFreeMindReader.h"
#include "converter/VLImportedPackageWriter.h"
#include "converter/VLMindManagerFormat.h"
#include "converter/VLNativeReader.h"
#include "converter/VLOfficeWriters.h"
#include "converter/VLOpmlReader.h"
#include "converter/VLOutlineWriters.h"
#include "converter/VLProjectFormat.h"
#include "converter/VLTextReader.h"
#include "converter/VLXMindReader.h"

const QList<VLConverterFormats::Format> &VLConverterFormats::formats()
{
    // Built on the first call and not at program start, because the first row copies
    // NativeFormatName, a static of another source file whose initialisation order against this
    // one is not fixed. A nullptr becomes an empty std::function, which is how a missing side is
    // recognised. Rows with neither side still matter: they let the refusal use the display name.
    static const QList<Format> formats{
        {VLConverterJob::NativeFormatName, QStringLiteral("Vellumar"), &VLNativeReader::read,
         &VLImportedPackageWriter::write},
        {QStringLiteral("Text"), QStringLiteral("Text"), &VLTextReader::read, &VLTextWriter::write},
        {QStringLiteral("Opml"), QStringLiteral("OPML"), &VLOpmlReader::read, &VLOpmlWriter::write},
        {QStringLiteral("FreeMind"), QStringLiteral("FreeMind"), &VLFreeMindReader::read, nullptr},
        {QStringLiteral("XMind"), QStringLiteral("XMind"), &VLXMindReader::read, nullptr},
        {QStringLiteral("MindManager"), QStringLiteral("MindManager"), &VLMindManagerReader::read,
         &VLMindManagerWriter::write},
        {QStringLiteral("Project"), QStringLiteral("Microsoft Project"), &VLProjectReader::read,
         &VLProjectWriter::write},
        {QStringLiteral("Word"), QStringLiteral("Word"), nullptr, &VLWordWriter::write},
        {QStringLiteral("PowerPoint"), QStringLiteral("PowerPoint"), nullptr, &VLPowerPointWriter::write},
        {QStringLiteral("Vellumar4"), QStringLiteral("Vellumar 4"), nullptr, nullptr},
        {QStringLiteral("IMindMap"), QStringLiteral("iMindMap"), nullptr, nullptr},
        {QStringLiteral("IMindMap5"), QStringLiteral("iMindMap 5"), nullptr, nullptr},
        {QStringLiteral("SimpleMind"), QStringLiteral("SimpleMind"), nullptr, nullptr},
        {QStringLiteral("MindNode"), QStringLiteral("MindNode"), nullptr, nullptr},
        {QStringLiteral("OmniOutliner3"), QStringLiteral("OmniOutliner 3"), nullptr, nullptr},
    };
    return formats;
}

const VLConverterFormats::Format *VLConverterFormats::formatNamed(const QString &typeName)
{
    for (const Format &format : formats()) {
        // The match is exact and case-sensitive: "XMind" finds its row, "xmind" finds none.
        if (format.typeName == typeName)
            return &format;
    }
    return nullptr;
}

const VLConverterFormats::Format *VLConverterFormats::formatWithSide(const QString &typeName, bool reading,
                                                                     VLConverterFailure &failure)
{
    const Format *format = formatNamed(typeName);
    QString message;
    // The null test must stay first, since the later branches read through the pointer. Reading
    // "Word" finds a row with no reader and says that importing Word files is not supported;
    // reading "Foo" finds no row and says the format is not known.
    if (!format)
        message = QStringLiteral("The file format \"%1\" is not known to this version of Vellumar.").arg(typeName);
    else if (reading && !format->reader)
        message =
            QStringLiteral("Importing %1 files is not supported by this version of Vellumar.").arg(format->displayName);
    else if (!reading && !format->writer)
        message =
            QStringLiteral("Exporting to %1 is not supported by this version of Vellumar.").arg(format->displayName);
    else
        return format;
    failure.set(VLConverterStatus::Unsupported, message, QStringLiteral("Format \"%1\"").arg(typeName));
    return nullptr;
}

bool VLConverterFormats::readerFor(const QString &typeName, Reader &reader, VLConverterFailure &failure)
{
    const Format *format = formatWithSide(typeName, true, failure);
    // On failure the caller's reader is left as it was, so it may be called only after a true
    // answer.
    if (format)
        reader = format->reader;
    return format != nullptr;
}

bool VLConverterFormats::writerFor(const QString &typeName, Writer &writer, VLConverterFailure &failure)
{
    const Format *format = formatWithSide(typeName, false, failure);
    if (format)
        writer = format->writer;
    return format != nullptr;
}
