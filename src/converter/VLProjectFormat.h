#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QString>

// Microsoft Project's XML: `Project` with `Tasks/Task` in outline order, each
// task's place in the tree given by its `OutlineLevel` (the central topic is
// the task of level 0; without one, the project's `Title` or `Name` names a
// central topic of its own), `Name`, `Notes`, `HyperlinkAddress`, `Start`,
// `Finish` (the due date), `Duration` with its `DurationFormat`,
// `PercentComplete` and `Priority`; `Resources` and `Assignments` give each
// task's resources by name, and a task's `PredecessorLink` a link line from
// the predecessor.  Project counts 8 hours a day, 40 a week and 20 days a
// month; its priorities run from 0 to 1000, the map's from 9 to 1.
class VLProjectReader
{
public:
    // Any thread.  False with a BadInput failure for a file that cannot be
    // read, malformed XML or a tree beyond the import's bounds.
    static bool read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure);
};

// Writes the document's first map as one task per topic in the form the
// reader reads (floating topics, folds and colours are not carried).
class VLProjectWriter
{
public:
    static bool write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure);
};
