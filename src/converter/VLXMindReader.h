#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Reads XMind: the zip's `content.json` (the newer form) or else its `content.xml`: each sheet
// a map, its root topic the central topic with its attached children, detached children as
// floating topics, notes, `href`, the folded branches and the relationships as link lines. The
// zip is opened with the checks of VLFileIO, so no entry can escape or inflate beyond the
// bounds.
// Any thread; no state.
class VLXMindReader
{
public:
    // False with a failure (status 2 for an unreadable, malformed or too
    // large file) and nothing to use in `document`.
    static bool read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure);
};
