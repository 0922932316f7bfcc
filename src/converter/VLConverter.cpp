#include "converter/VLConverter.h"

#include "converter/VLConverterFormats.h"
#include "converter/VLConverterJob.h"
#include "converter/VLPackageUpgrader.h"

#include <algorithm>
#include <exception>

namespace {

VLConverter::Result failed(const VLConverterFailure &failure, QStringList details = {})
{
    if (!failure.detail.isEmpty())
        details.append(failure.detail);
    return {failure.status, failure.message, details};
}

// Keeps the maps the job selects, in the order it names them; false with
// a BadInput failure for a map the input does not hold.
bool keepSelectedMaps(const VLConverterJob &job, VLImportedDocument &document, VLConverterFailure &failure)
{
    if (job.selectedMaps.isEmpty())
        return true;
    std::vector<VLImportedMap> selected;
    for (const QString &identifier : job.selectedMaps) {
        const auto found = std::find_if(document.maps.begin(), document.maps.end(),
                                        [&](const VLImportedMap &map) { return map.identifier == identifier; });
        if (found == document.maps.end())
            return failure.set(VLConverterStatus::BadInput,
                               QStringLiteral("The map %1 is not in the file %2.").arg(identifier, job.inputFile),
                               QStringLiteral("No map has the identifier \"%1\"").arg(identifier));
        selected.push_back(std::move(*found));
        document.maps.erase(found);
    }
    document.maps = std::move(selected);
    return true;
}

VLConverter::Result convert(const VLConverterJob &job)
{
    VLConverterFailure failure;
    // The writer is asked first: an export to a format this version cannot
    // write is named as such, whatever the reading side.
    VLConverterFormats::Writer writer;
    VLConverterFormats::Reader reader;
    if (!VLConverterFormats::writerFor(job.exporter, writer, failure)
        || !VLConverterFormats::readerFor(job.importer, reader, failure))
        return failed(failure);
    VLImportedDocument document;
    if (!reader(job.inputFile, document, failure) || !keepSelectedMaps(job, document, failure))
        return failed(failure, document.warnings);
    if (!writer(document, job.outputFile, failure))
        return failed(failure, document.warnings);
    return {VLConverterStatus::Success, QString(), document.warnings};
}

} // namespace

VLConverter::Result VLConverter::run(const QStringList &arguments)
{
    VLConverterFailure failure;
    VLConverterJob job;
    if (!VLConverterJob::fromArguments(arguments, job, failure))
        return failed(failure);
    try {
        if (job.operation == VLConverterJob::Convert)
            return convert(job);
        switch (VLPackageUpgrader::upgrade(job.inputFile, job.outputFile, failure)) {
        case VLPackageUpgrader::NotRequired:
            return {VLConverterStatus::Success, VLPackageUpgrader::NotRequiredMessage, {}};
        case VLPackageUpgrader::Upgraded:
            return {};
        case VLPackageUpgrader::Failed:
            break;
        }
        return failed(failure);
    } catch (const std::exception &exception) {
        // The model raises on data it cannot hold; the input is to blame.
        failure.set(VLConverterStatus::BadInput,
                    QStringLiteral("The file %1 could not be converted.").arg(job.inputFile),
                    QString::fromLocal8Bit(exception.what()));
        return failed(failure);
    }
}
