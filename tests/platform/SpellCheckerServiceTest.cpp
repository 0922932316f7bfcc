// The spell checker over the tests' small dictionary: the answers it keeps
// per word never outlive their dictionary, and never hide a word the user
// ignored.
#include "platform/VLSpellCheckerService.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SpellCheckerService, KeptAnswersFollowTheDictionaryAndTheIgnoredWords)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(vltest::dataPath("spelling/en_US.aff"), folder.filePath("en_US.aff")));
    ASSERT_TRUE(QFile::copy(vltest::dataPath("spelling/en_US.dic"), folder.filePath("en_US.dic")));
    // A second language that knows "wrld".
    ASSERT_TRUE(QFile::copy(vltest::dataPath("spelling/en_US.aff"), folder.filePath("xx_XX.aff")));
    QFile words(folder.filePath("xx_XX.dic"));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    words.write("2\nwrld\nHelo\n");
    words.close();

    VLSpellCheckerService checker;
    checker.setDictionarySearchPaths({folder.path()});
    ASSERT_TRUE(checker.setLanguage("en_US"));
    EXPECT_EQ(checker.checkSpellingOfString("Hello wrld", 0, 7), (VLRange{6, 4}));
    EXPECT_EQ(checker.checkSpellingOfString("Hello wrld", 0, 7), (VLRange{6, 4})) << "asked again";

    // Ignored under one tag only, though the answer was kept.
    checker.ignoreWord("wrld", 7);
    EXPECT_EQ(checker.checkSpellingOfString("Hello wrld", 0, 7).location, -1);
    EXPECT_EQ(checker.checkSpellingOfString("Hello wrld", 0, 8), (VLRange{6, 4}));

    // Another dictionary answers afresh.
    ASSERT_TRUE(checker.setLanguage("xx_XX"));
    EXPECT_TRUE(checker.isWordCorrect("wrld", 8));
    EXPECT_FALSE(checker.isWordCorrect("Hello", 8));
    ASSERT_TRUE(checker.setLanguage("en_US"));
    EXPECT_TRUE(checker.isWordCorrect("Hello", 8));
    EXPECT_FALSE(checker.isWordCorrect("wrld", 8));
}
