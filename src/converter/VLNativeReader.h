#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Reads a native package into the converter's neutral form, for exports:
// every map of the package (with its identifier, so that a job can choose
// one), each topic's title, notes, first hyperlink, fold, side, colours and
// task information, the floating topics and the link lines.  The package is
// opened by the document's own reader and never written.  Main thread (the
// model's).
class VLNativeReader
{
public:
    static bool read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure);
};
