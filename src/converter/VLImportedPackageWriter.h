#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Writes an imported document as a native package that opens as a package
// of the current file version, saved by the document's own package writer.
// Main thread (the model's).
class VLImportedPackageWriter
{
public:
    // A new document is made by the model (undo off) with one map per
    // imported map and each map's central topic; the topics below it, the
    // link lines and the topic records are written straight into the
    // document's XML in the form the model saves for topics it makes (taken
    // from topics the model makes in a scratch document), since making
    // every topic through the model costs several times the save.  False
    // with an OutputNotWritten failure when the package cannot be written;
    // the file at `outputPath` is then as it was.
    static bool write(const VLImportedDocument &imported, const QString &outputPath, VLConverterFailure &failure);
    // The same package with every topic made through the model: the form
    // write() follows, kept as its reference.
    static bool writeThroughModel(const VLImportedDocument &imported, const QString &outputPath,
                                  VLConverterFailure &failure);
};
