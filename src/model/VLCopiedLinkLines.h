#pragma once

#include <QVariantList>

// The copied link lines (dictionaries of the topic-tree form) that name
// both their ends.  Each other one is reported ("Link line end topic id is
// missing for link line %@" or the same for the start, then "Continuing,
// ignoring broken link line.") and left out.  Pastes and drops of topic
// trees share it.
QVariantList VLCopiedLinkLinesWithBothEnds(const QVariantList &lines);
