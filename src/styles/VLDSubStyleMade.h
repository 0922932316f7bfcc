#pragma once

#include <QString>

// The key a view record announces (will and did change, without values) when
// it has just made one of its sub-style records on demand.  Observers that
// watch only the sub-records a view already holds, and so never make one for
// the sake of watching it, register for this key to begin watching a record
// once it exists.
extern const QString VLDSubStyleMadeKey; // "subStyleMade"
