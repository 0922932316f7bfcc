#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// MindManager's .mmap: a zip whose `Document.xml` holds the map
// (`ap:Map` / `ap:OneTopic` / `ap:Topic`, subtopics under `ap:SubTopics`,
// floating topics under the central topic's `ap:FloatingTopics`), each
// topic's plain-text title (`ap:Text/@PlainText`), notes
// (`ap:NotesGroup/ap:NotesXhtmlData`), hyperlink (`ap:Hyperlink/@Url`),
// fold (`ap:TopicViewGroup/ap:Collapsed`), task (`ap:Task`: priority,
// percentage, start, deadline, resources), and `ap:Relationships` between
// topics named by their `OId` as link lines.  Elements are matched by
// their local names, whatever prefix the file binds.
class VLMindManagerReader
{
public:
    // Any thread.  False with a BadInput failure for a file that cannot be
    // read, a zip that fails the archive checks, malformed XML or a tree
    // beyond the import's bounds.
    static bool read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure);
};

// Writes the document's first map in the form the reader reads.
class VLMindManagerWriter
{
public:
    static bool write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure);
};
