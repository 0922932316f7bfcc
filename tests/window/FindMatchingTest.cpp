// The matching rules the find panel and the window's Find Next share.

#include "window/VLFindMatcher.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase
{
    // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char *name;
    QString needle;
    QString haystack;
    bool ignoreCase;
    // 0 accepts a match anywhere, 1 at the start of a word, 2 only a whole word; for 3 the table
    // expects no match.
    int wordSetting;
    // Location and length in the haystack as passed in, not in a normalised copy of it.
    QList<VLRange> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the object's bytes.
void PrintTo(const MatchCase &c, std::ostream *os)
{
    *os << c.name;
}

class FindMatching : public ::testing::TestWithParam<MatchCase>
{};

TEST_P(FindMatching, FindsTheAcceptedOccurrencesInHaystackIndexes)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(VLFindMatcher::matchRanges(c.needle, c.haystack, {c.ignoreCase, c.wordSetting}), c.expected);
}

const QString CatText = QStringLiteral("Cat concat catalogue");
// "é" precomposed and as "e" plus the combining acute accent.
const QString Precomposed = QStringLiteral("caf\u00E9 au lait");
// The accent is a unit of its own here: the word is 5 long and "lait" starts at 9, against 4 and 8
// in the precomposed text.
const QString Decomposed = QStringLiteral("cafe\u0301 au lait");

// In "Cat concat catalogue" the needle stands at 0, 7 and 11; 7 is inside a word, and 11 starts
// one without filling it. In "aaaa" the second "aa" follows a letter, so setting 1 refuses it.
INSTANTIATE_TEST_SUITE_P(
    VLFindMatcher, FindMatching,
    ::testing::Values(MatchCase{"anywhere", "cat", CatText, true, 0, {{0, 3}, {7, 3}, {11, 3}}},
                      MatchCase{"wordStart", "cat", CatText, true, 1, {{0, 3}, {11, 3}}},
                      MatchCase{"wholeWord", "cat", CatText, true, 2, {{0, 3}}},
                      MatchCase{"unknownWordSetting", "cat", CatText, true, 3, {}},
                      MatchCase{"noOverlaps", "aa", "aaaa", true, 0, {{0, 2}, {2, 2}}},
                      MatchCase{"rejectedStillAdvances", "aa", "aaaa", true, 1, {{0, 2}}},
                      MatchCase{"caseKept", "cat", "Cat", false, 0, {}},
                      MatchCase{"caseKeptFindsSameCase", "Cat", "a Cat", false, 0, {{2, 3}}},
                      MatchCase{"digitBeforeStartsAWord", "cat", "1cat", true, 1, {{1, 3}}},
                      MatchCase{"punctuationBeforeStartsAWord", "cat", "(cat", true, 1, {{1, 3}}},
                      MatchCase{"decomposedNeedleFindsPrecomposed", "cafe\u0301", Precomposed, true, 0, {{0, 4}}},
                      MatchCase{"precomposedNeedleFindsDecomposed", "caf\u00E9", Decomposed, true, 0, {{0, 5}}},
                      MatchCase{"rangeAfterADecomposedLetterMapsBack", "lait", Decomposed, true, 0, {{9, 4}}},
                      MatchCase{"accentsStaySignificant", "cafe", Precomposed, true, 0, {}},
                      MatchCase{"baseLetterNeverMatchesInsideItsMarks", "cafe", Decomposed, true, 0, {}},
                      MatchCase{"accentedCaseIgnored", "\u00C9T\u00C9", "\u00E9t\u00E9", true, 0, {{0, 3}}},
                      MatchCase{"widthsStaySignificant", "A", "\uFF21", true, 0, {}},
                      MatchCase{"emptyNeedle", "", "abc", true, 0, {}},
                      MatchCase{"emptyHaystack", "a", "", true, 0, {}}),
    [](const ::testing::TestParamInfo<MatchCase> &info) { return std::string(info.param.name); });

} // namespace
