/*
 * Turns the converter's two arguments into a checked job, and a job back into XML through the
 * application's own VLConverterTask. Reading goes in stages, each relying on the one before:
 * operation, decoded path, file contents, XML tree, then the fields. What the operation requires
 * is tested last, once all elements have been seen. Each refusal goes through badJob, so it ends
 * with the BadJob status.
 */
#include "converter/VLConverterJob.h"

#include "document/VLConverterTask.h"
#include "platform/VLError.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

// Jobs must carry exactly this text as importer or exporter to reach the native row of the formats
// table.
const QString VLConverterJob::NativeFormatName = QStringLiteral("Vellumar5");

namespace {

// A job file is a few lines; anything far larger is not one.
constexpr qint64 MaximumJobSize = 1 << 20;

bool badJob(VLConverterFailure &failure, const QString &message, const QString &detail = QString())
{
    return failure.set(VLConverterStatus::BadJob, message, detail);
}

} // namespace

// Fields are filled in as reading proceeds, so a false answer can leave the job partly set. The
// selected maps are appended without clearing the list first; pass a fresh job.
bool VLConverterJob::fromArguments(const QStringList &arguments, VLConverterJob &job, VLConverterFailure &failure)
{
    const QString usage = QStringLiteral("The converter was started with arguments it does not understand.");
    if (arguments.size() != 2)
        return badJob(failure, usage,
                      QStringLiteral("Usage: vellumar-convert upgrade|convert <Base64 of the job file's path>"));
    if (arguments.at(0) == QLatin1String("upgrade"))
        job.operation = Upgrade;
    else if (arguments.at(0) == QLatin1String("convert"))
        job.operation = Convert;
    else
        return badJob(failure, usage, QStringLiteral("Unknown operation \"%1\"").arg(arguments.at(0)));

    // Without the abort option Qt skips characters outside the alphabet and decodes the rest, so a
    // damaged argument would quietly yield some other path.
    const auto decoded =
        QByteArray::fromBase64Encoding(arguments.at(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString path;
    if (decoded)
        path = utf8(*decoded);
    // The decoder does its work when its result is assigned to the path, so hasError is meaningful
    // only after that. The NUL test is needed because Base64 can carry any byte, while no file
    // path can contain that one.
    if (!decoded || utf8.hasError() || path.isEmpty() || path.contains(QChar(0)))
        return badJob(failure, usage, QStringLiteral("The job argument is not the Base64 of a path"));
    job.jobFilePath = path;

    const QString unreadable = QStringLiteral("The conversion job %1 could not be read.").arg(path);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return badJob(failure, unreadable, file.errorString());
    // Tested before readAll so that an oversized file is never loaded. The limit is 1,048,576
    // bytes, and a file of exactly that size still passes.
    if (file.size() > MaximumJobSize)
        return badJob(failure, unreadable, QStringLiteral("The job file is too large"));
    VLError error;
    const auto document = VLXMLDocument::initWithData(file.readAll(), VLXMLNodeOptionsNone, &error);
    const QString invalid = QStringLiteral("The conversion job %1 is not valid.").arg(path);
    if (!document || !document->rootElement())
        return badJob(failure, invalid, error.localizedDescription());
    const auto root = document->rootElement();
    if (root->name() != QLatin1String("converter"))
        return badJob(failure, invalid, QStringLiteral("The root element is not \"converter\""));

    // These record that the element is present, even if empty. An upgrade job with an empty
    // importer element is therefore refused, whereas a conversion is judged by the trimmed text.
    bool hasImporter = false;
    bool hasExporter = false;
    // Elements may come in any order. If a text element is repeated the last one wins, while
    // repeated selected-maps elements add to the same list.
    for (const auto &child : root->childElements()) {
        const QString name = child->name();
        // Paths are taken as they stand (one may end in a space); names trimmed.
        const QString text = child->stringValue();
        const QString value = text.trimmed();
        if (name == QLatin1String("input-file")) {
            job.inputFile = text;
        } else if (name == QLatin1String("output-file")) {
            job.outputFile = text;
        } else if (name == QLatin1String("importer")) {
            job.importer = value;
            hasImporter = true;
        } else if (name == QLatin1String("exporter")) {
            job.exporter = value;
            hasExporter = true;
        } else if (name == QLatin1String("application-name")) {
            job.applicationName = value;
        } else if (name == QLatin1String("application-version")) {
            job.applicationVersion = value;
        } else if (name == QLatin1String("platform-name")) {
            job.platformName = value;
        } else if (name == QLatin1String("platform-version")) {
            job.platformVersion = value;
        } else if (name == QLatin1String("selected-maps")) {
            // An element without map children leaves the list empty, which means every map is
            // converted, not none.
            for (const auto &map : child->elementsForName(u"map"))
                job.selectedMaps.append(map->attributeForName(u"id"));
        }
        // Elements a later application adds are left for a later converter.
    }
    if (job.inputFile.isEmpty() || job.outputFile.isEmpty())
        return badJob(failure, invalid, QStringLiteral("The job names no input-file or no output-file"));
    if (job.operation == Upgrade && (hasImporter || hasExporter))
        return badJob(failure, invalid, QStringLiteral("An upgrade job names an importer or an exporter"));
    if (job.operation == Convert && (job.importer.isEmpty() || job.exporter.isEmpty()))
        return badJob(failure, invalid, QStringLiteral("A conversion job names no importer or no exporter"));
    return true;
}

QString VLConverterJob::encodedPath(const QString &jobFilePath)
{
    return VLConverterTask::encodedPath(jobFilePath);
}

QByteArray VLConverterJob::XMLData() const
{
    // The application's own writer of jobs: one form on both sides.
    VLConverterTask::Job job;
    // Two operations here become three there: Upgrade stays Upgrade, Convert without selected maps
    // is written as an Import, and Convert with at least one is written as an Export.
    job.operation = operation == Upgrade     ? VLConverterTask::Upgrade
                    : selectedMaps.isEmpty() ? VLConverterTask::Import
                                             : VLConverterTask::Export;
    job.inputFile = inputFile;
    job.outputFile = outputFile;
    job.importer = importer;
    job.exporter = exporter;
    job.applicationName = applicationName;
    job.applicationVersion = applicationVersion;
    job.platformName = platformName;
    job.platformVersion = platformVersion;
    // Using value(0) instead of at(0) gives an empty identifier when nothing is selected, where
    // at(0) would be out of range.
    job.selectedMapId = selectedMaps.value(0);
    return job.XMLData();
}
