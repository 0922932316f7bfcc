#pragma once

#include "platform/VLAttributedString.h"

#include <QList>
#include <QString>

// How the find commands and the find panel match a string in a topic's
// text.  One rule set for both: the case option is the only one, so a
// precomposed accented letter and its decomposed form match each other
// while accents and character widths stay significant.  Pure functions;
// any thread.
struct VLFindOptions
{
    bool ignoreCase = true;
    // 0 anywhere, 1 the match starts a word (the character before it is no
    // letter), 2 the match is a whole word; any other value accepts nothing.
    int wordSetting = 0;

    // `findIgnoreCase` (absent: YES) and `findPortionOfString` (absent: 0).
    static VLFindOptions fromUserDefaults();
};

class VLFindMatcher
{
public:
    // The accepted occurrences of the needle in the haystack, in order,
    // never overlapping: the next search starts right after an occurrence,
    // accepted or not.  Ranges index the haystack as given.
    static QList<VLRange> matchRanges(const QString &needle, const QString &haystack, const VLFindOptions &options);
};
