#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Reads OPML: the `body`'s `outline` tree with its `text`, `_note` and `url`; the head's
// `title` names the map. A single outline at the top is the central topic; several become main
// topics under a central topic named after the map (or the file).
// Any thread; no state.
class VLOpmlReader
{
public:
    // False with a failure (status 2 for an unreadable, malformed or too
    // large file) and nothing to use in `document`.
    static bool read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure);
};
