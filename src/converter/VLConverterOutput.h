#pragma once

#include "converter/VLConverterFailure.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class VLError;

// The rules every writer of the converter follows for its output file:
// it is never a folder or a symbolic link (a link could lead the write
// anywhere), its folder exists, and it is written beside itself and renamed
// into place, so a failure never leaves a partial file.
class VLConverterOutput
{
public:
    // False with an OutputNotWritten failure when the path may not be written.
    static bool checkOutputPath(const QString &path, VLConverterFailure &failure);
    // The failure of a write that did not happen; answers false.
    static bool notWritten(const QString &path, const VLError &error, VLConverterFailure &failure);
    static bool notWritten(const QString &path, const QString &detail, VLConverterFailure &failure);

    // Writes the bytes to the path (after checkOutputPath), beside it first
    // and renamed into place.
    static bool writeFile(const QString &path, const QByteArray &bytes, VLConverterFailure &failure);
    // Writes a zip archive of the parts, (name in the archive, bytes), in
    // order, the same way.
    static bool writeArchive(const QString &path, const QList<QPair<QString, QByteArray>> &parts,
                             VLConverterFailure &failure);

    // The text without the characters XML 1.0 forbids (controls other than
    // tab, line feed and carriage return, unpaired surrogates, U+FFFE and
    // U+FFFF), so that what an export writes is always well formed.
    static QString xmlText(const QString &text);
};
