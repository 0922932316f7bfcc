#include "converter/VLConverterOutput.h"

#include "platform/VLError.h"

#include <QDir>
#include <QFileInfo>

bool VLConverterOutput::checkOutputPath(const QString &path, VLConverterFailure &failure)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return notWritten(path, QStringLiteral("The output path is a symbolic link"), failure);
    if (info.isDir())
        return notWritten(path, QStringLiteral("The output path is a folder"), failure);
    if (info.exists() && !info.isFile())
        return notWritten(path, QStringLiteral("The output path is not a regular file"), failure);
    if (!info.absoluteDir().exists())
        return notWritten(path, QStringLiteral("The output folder does not exist"), failure);
    return true;
}

bool VLConverterOutput::notWritten(const QString &path, const VLError &error, VLConverterFailure &failure)
{
    QString detail = error.localizedDescription();
    if (const QString reason = error.localizedFailureReason(); !reason.isEmpty())
        detail += QStringLiteral(" (") + reason + QLatin1Char(')');
    return notWritten(path, detail, failure);
}

bool VLConverterOutput::notWritten(const QString &path, const QString &detail, VLConverterFailure &failure)
{
    return failure.set(VLConverterStatus::OutputNotWritten,
                       QStringLiteral("The converted file could not be written to %1.").arg(path), detail);
}
