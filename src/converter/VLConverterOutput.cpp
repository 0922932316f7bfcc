/*
 * Writes a converter's result either as plain bytes or as a zip archive, and cleans text meant for
 * XML. Both write methods begin with checkOutputPath and stop at the first failing step. Failures
 * from Qt and from VLError end in the same notWritten overload, so the user sees one sentence and
 * only the detail differs.
 */
#include "converter/VLConverterOutput.h"

#include "document/VLFileIO.h"
#include "platform/VLError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

bool VLConverterOutput::checkOutputPath(const QString &path, VLConverterFailure &failure)
{
    const QFileInfo info(path);
    // The link test has to come first because isDir, exists and isFile follow links: a link to a
    // regular file would pass all the others, and a dangling one would look like a free path.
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
    // The reason is appended in brackets when there is one, as in "Writing failed (disk full)".
    if (const QString reason = error.localizedFailureReason(); !reason.isEmpty())
        detail += QStringLiteral(" (") + reason + QLatin1Char(')');
    return notWritten(path, detail, failure);
}

bool VLConverterOutput::notWritten(const QString &path, const QString &detail, VLConverterFailure &failure)
{
    return failure.set(VLConverterStatus::OutputNotWritten,
                       QStringLiteral("The converted file could not be written to %1.").arg(path), detail);
}

bool VLConverterOutput::writeFile(const QString &path, const QByteArray &bytes, VLConverterFailure &failure)
{
    if (!checkOutputPath(path, failure))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return notWritten(path, file.errorString(), failure);
    // A short write returns before commit, and the QSaveFile then discards its temporary file on
    // destruction, leaving any earlier file at the path untouched.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return notWritten(path, file.errorString(), failure);
    return true;
}

bool VLConverterOutput::writeArchive(const QString &path, const QList<QPair<QString, QByteArray>> &parts,
                                     VLConverterFailure &failure)
{
    if (!checkOutputPath(path, failure))
        return false;
    // The parts are staged in a private folder and packed from there; the
    // archive itself is written beside its place and renamed.
    QTemporaryDir staging;
    // The folder and its files are deleted when this object goes out of scope, so it must live
    // until compressEntries has returned.
    if (!staging.isValid())
        return notWritten(path, staging.errorString(), failure);
    QList<QPair<QString, QString>> entries;
    for (const auto &[name, bytes] : parts) {
        const QString file = staging.filePath(name);
        // A part's name may contain folders: for "word/document.xml" the folder "word" must exist
        // before the file can be opened. A folder that could not be made shows up as a failed open
        // just below.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return notWritten(path, out.errorString(), failure);
        entries.append({name, file});
    }
    VLError error;
    if (!VLFileIO::compressEntries(entries, path, false, &error))
        return notWritten(path, error, failure);
    return true;
}

QString VLConverterOutput::xmlText(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // Pairs must be recognised before the general surrogate test, which would drop both
        // halves. U+1F600 is stored as D83D DE00: both units are copied and the index moves past
        // the second. A D83D followed by a letter is dropped and the letter is kept.
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(text.at(++i));
        } else if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)) {
            continue;
        } else {
            clean.append(c);
        }
    }
    return clean;
}
