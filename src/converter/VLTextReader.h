#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Reads plain text: one topic per non-empty line, its depth from the leading tabs or from the
// file's own run of spaces. A single line at the top level is the central topic; several become
// main topics under a central topic named after the file. Text that is not UTF-8 is read as
// Latin-1, with a warning.
// Any thread; no state.
class VLTextReader
{
public:
    // False with a failure (status 2 for an unreadable, malformed or too
    // large file) and nothing to use in `document`.
    static bool read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure);
};
