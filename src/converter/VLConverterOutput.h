#pragma once

#include "converter/VLConverterFailure.h"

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
};
