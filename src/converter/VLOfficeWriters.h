#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Exports of a map as Office Open XML packages, written as zips: each holds
// `[Content_Types].xml`, the package's relationships and the parts below,
// and writes the document's first map.  Floating topics follow the central
// topic's children, as further topics of the first level.
//
// Word (.docx): `word/document.xml` and `word/styles.xml`; the central topic
// is the title, topics are headings 1 to 9 by level and deeper ones indented
// list paragraphs, a topic's notes are body text under it, and a hyperlink
// makes its heading a link.
class VLWordWriter
{
public:
    static bool write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure);
};

// PowerPoint (.pptx): a title slide from the central topic, then one slide
// per first-level topic whose bullets are its subtopics (five levels, deeper
// ones on the fifth); the notes of a slide's topics are on its notes page.
class VLPowerPointWriter
{
public:
    static bool write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure);
};
