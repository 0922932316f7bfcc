#pragma once

#include <QString>

// The process-wide find string: what the user last searched for, shared by
// every window and the find panel.  The platform this program came from
// kept it on a pasteboard of its own; here it lives only as long as the
// process.
class VLFindPasteboard
{
public:
    static QString findString();
    static void setFindString(const QString &string);
    // Whether there is a string of non-zero length to find.
    static bool hasFindString() { return !findString().isEmpty(); }
};
