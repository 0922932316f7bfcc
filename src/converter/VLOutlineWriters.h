#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Exports of a map as an outline: each writes the document's first map
// (an export job chooses one) and leaves out what the format cannot hold
// (floating topics, link lines, colours).
//
// Text: the titles one per line, a tab per level, the central topic first,
// UTF-8 with line feeds; a title's own line breaks and tabs become spaces,
// so that the text import reads the same tree back.
class VLTextWriter
{
public:
    static bool write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure);
};

// OPML 2.0: the map's name as the head's title, one `outline` per topic with
// `text`, `_note` and, for a hyperlink, `url`.
class VLOpmlWriter
{
public:
    static bool write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure);
};
