#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Reads FreeMind (.mm): the `node` tree with TEXT (or the node's rich content as plain text),
// the NOTE rich content as notes, LINK, FOLDED, POSITION="left" on the second side, COLOR and
// BACKGROUND_COLOR, and `arrowlink` as link lines.
// Any thread; no state.
class VLFreeMindReader
{
public:
    // False with a failure (status 2 for an unreadable, malformed or too
    // large file) and nothing to use in `document`.
    static bool read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure);
};
