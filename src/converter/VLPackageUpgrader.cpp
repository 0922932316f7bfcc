/*
 * Rewrites a package in the current file version, with the cheap checks first: the input must be a
 * file, its version is taken from meta.xml alone, and the output path is checked. Only then is the
 * whole document loaded, stamped with the current version and saved to the output path. The
 * document is closed on each path that follows the loading.
 */
#include "converter/VLPackageUpgrader.h"

#include "converter/VLConverterOutput.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLNumber.h"
#include "model/VLDDocument.h"
#include "model/VLDMetadata.h"
#include "platform/VLError.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QFileInfo>

const QString VLPackageUpgrader::NotRequiredMessage = QStringLiteral("No Upgrade Required");

namespace {

// meta.xml is small; anything far larger is not one.
constexpr qint64 MaximumMetaSize = 16 << 20;

// The file version meta.xml names; 0 when the package has no meta.xml or
// it names none.  False (with the detail) when the package is no archive
// the checks accept.
bool fileVersionOf(const QString &path, qint64 &version, QString &detail)
{
    version = 0;
    VLError error;
    const QByteArray meta = VLFileIO::dataForEntry(path, QStringLiteral("meta.xml"), MaximumMetaSize, &error);
    if (!error.isNull()) {
        // This one error still counts as success, with the version left at 0; any other is handed
        // back in `detail` and ends the upgrade.
        if (error.domain() == VLFileIO::PosixErrorDomain && error.code() == 11)
            return true;
        detail = error.localizedDescription();
        return false;
    }
    const auto document = VLXMLDocument::initWithData(meta, VLXMLNodeOptionsNone, &error);
    // Data that does not parse, or a root without the attribute, is no failure here: the version
    // stays 0 and loading the package decides whether it can be read.
    if (document && document->rootElement() && document->rootElement()->hasAttributeForName(u"file-version"))
        version = VLNumber::longLongValue(document->rootElement()->attributeForName(u"file-version"));
    return true;
}

} // namespace

VLPackageUpgrader::Outcome VLPackageUpgrader::upgrade(const QString &inputPath, const QString &outputPath,
                                                      VLConverterFailure &failure)
{
    const QString unreadable =
        QStringLiteral("The file %1 was saved in an earlier format that this version of Vellumar cannot read.")
            .arg(inputPath);
    if (!QFileInfo(inputPath).isFile()) {
        failure.set(VLConverterStatus::BadInput, QStringLiteral("The file %1 could not be read.").arg(inputPath),
                    QStringLiteral("No such file"));
        return Failed;
    }
    qint64 version = 0;
    QString detail;
    if (!fileVersionOf(inputPath, version, detail)) {
        failure.set(VLConverterStatus::BadInput, unreadable, detail);
        return Failed;
    }
    // Tested before the output path, so a package that needs nothing gets NotRequired whatever the
    // output path is.
    if (version >= VLDMetadata::CurrentFileVersion)
        return NotRequired;
    if (!VLConverterOutput::checkOutputPath(outputPath, failure))
        return Failed;

    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    bool read = false;
    // An exception leaves `read` false and becomes an ordinary error, so it ends in the same
    // BadInput failure below and the document is still closed.
    try {
        read = document->readFromURL(inputPath, QStringLiteral("vl5"), &error);
    } catch (const std::exception &exception) {
        error = VLError(QStringLiteral("VLFileLoading"), 2, QString::fromLocal8Bit(exception.what()));
    }
    // A package the reading had to repair lost part of itself: rewriting
    // it as the current version would hide that loss.
    if (read && !document->repairReport().isEmpty()) {
        read = false;
        error = VLError(QStringLiteral("VLFileLoading"), 2, document->repairReport().join(QLatin1Char(' ')));
    }
    if (!read || !document->vellumarDocument()) {
        document->close();
        failure.set(VLConverterStatus::BadInput, unreadable, error.localizedDescription());
        return Failed;
    }
    // Registration is switched off before the version is set, so that the stamp is not recorded as
    // an undoable edit. The stamp has to come before writeToURL to be part of what is saved.
    document->undoManager()->disableUndoRegistration();
    if (const auto &metadata = document->vellumarDocument()->vlMetadata())
        metadata->setFileVersion(VLDMetadata::CurrentFileVersion);
    const bool written =
        document->writeToURL(outputPath, QStringLiteral("vl5"), VLPersistentDocument::SaveToOperation, &error);
    // Closed before the result is looked at, so that a failed write closes the document too.
    document->close();
    if (!written) {
        VLConverterOutput::notWritten(outputPath, error, failure);
        return Failed;
    }
    return Upgraded;
}
