#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Writes an imported document as a native package: a new document is built
// through the model (undo off), each imported map one of its maps, and saved
// by the document's own package writer, so the result opens as a package of
// the current file version.  Main thread (the model's).
class VLImportedPackageWriter
{
public:
    // False with an OutputNotWritten failure when the package cannot be
    // written; the file at `outputPath` is then as it was.
    static bool write(const VLImportedDocument &imported, const QString &outputPath, VLConverterFailure &failure);
};
