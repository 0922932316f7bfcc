/*
 * Calls the text, data, process, menu and layer helpers with literal inputs and compares each
 * answer with a written-out result. Character cases are built from code points or UTF-8 literals,
 * because they reach into surrogates, separators and control characters. The formatted-text cases
 * use a small two-paragraph document and look at character formats as well as plain text, since
 * text alone would not show that bold was lost. The tests share helper functions but no state, so
 * they can run in any order.
 */
#include "FoundationTestSupport.h"
#include "foundation/VLCharacterSet.h"
#include "foundation/VLData.h"
#include "foundation/VLFormattedText.h"
#include "foundation/VLLayerTree.h"
#include "foundation/VLMenu.h"
#include "foundation/VLProcess.h"
#include "foundation/VLString.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using foundationtest::s;

namespace {

// Values from D800 to DFFF go in as single UTF-16 units, the others through QString::fromUcs4, so
// 0x1F600 becomes the two units D83D DE00. A high surrogate listed right before a low one would
// join it into a real pair.
QString fromUcs4(std::initializer_list<char32_t> points)
{
    QString text;
    for (char32_t c : points) {
        if (c >= 0xD800 && c <= 0xDFFF)
            text.append(QChar(char16_t(c))); // a lone surrogate on purpose
        else
            text.append(QString::fromUcs4(&c, 1));
    }
    return text;
}

} // namespace

TEST(StringHelpers, CleanedStringKeepsExactlyTheXmlCharSet)
{
    // These are the edges of the ranges XML 1.0 allows: tab, line feed, carriage return, 0x20 to
    // 0xD7FF, 0xE000 to 0xFFFD, and 0x10000 to 0x10FFFF.
    const QString kept = fromUcs4({U'a', 0x09, 0x0A, 0x0D, 0x20, 0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10FFFF, 0x1F600});
    EXPECT_EQ(VLString::cleanedString(kept), kept);
    // The c keeps D800 and DFFF from pairing up. DFFF then stands right before 0x10FFFF, which is
    // DBFF DFFF, so the lone low half must go while the pair after it stays.
    const QString dirty =
        fromUcs4({0x00, U'a', 0x08, 0x0B, 0x0C, U'b', 0x1F, 0xFFFE, 0xFFFF, 0xD800, U'c', 0xDFFF, 0x10FFFF});
    EXPECT_EQ(VLString::cleanedString(dirty), fromUcs4({U'a', U'b', U'c', 0x10FFFF}));
    // A low surrogate before a high one is two lone halves, not a pair.
    EXPECT_EQ(VLString::cleanedString(fromUcs4({0xDC00, 0xD83D})), s(""));
    // Null and empty strings compare equal in Qt, so isNull is needed to see that null stays null.
    EXPECT_TRUE(VLString::cleanedString(QString()).isNull());
}

TEST(StringHelpers, SafeEquality)
{
    EXPECT_TRUE(VLString::safeIsEqualToString(s("a"), s("a")));
    EXPECT_FALSE(VLString::safeIsEqualToString(s("a"), QString()));
    // Null equals nothing here, not even null, although QString's own comparison would call the
    // two equal.
    EXPECT_FALSE(VLString::safeIsEqualToString(QString(), QString()));
    EXPECT_FALSE(VLString::safeIsEqualToString(s(""), QString()));
    EXPECT_TRUE(VLString::safeIsEqualToString(s("1"), QVariant(s("1"))));
    // The variant has to hold a string: the integer 1 is not converted to "1" first.
    EXPECT_FALSE(VLString::safeIsEqualToString(s("1"), QVariant(1)));
    EXPECT_FALSE(VLString::safeIsEqualToString(s("1"), QVariant()));
}

TEST(StringHelpers, Soundex)
{
    // In Ashcraft the h separates s and c, so both count and the code is 2, 2, 6. In Tymczak the
    // neighbours c and z count once, and k counts again after the vowel: 5, 2, 2. In pf the f
    // counts although p is in the same group. Short codes are filled up with zeros.
    const struct
    {
        const char *word;
        const char *code;
    } cases[] = {
        {"Robert", "r163"},      {"Rupert", "r163"}, {"Ashcraft", "a226"}, {"Lee", "l000"},
        {"pf", "p100"},          {"Smith", "s530"},  {"Smyth", "s530"},    {"Helvetica Neue", "h413"},
        {" \n Tymczak", "t522"}, {"", ""},           {" \t\n", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLString::soundexString(s(c.word)), s(c.code)) << c.word;
    EXPECT_TRUE(VLString::soundsLikeString(s("Smith"), s("Smyth")));
    EXPECT_FALSE(VLString::soundsLikeString(s("Smith"), s("Jones")));
    EXPECT_EQ(VLString::soundexValueForCharacter(u'z'), 2);
    EXPECT_EQ(VLString::soundexValueForCharacter(u'h'), 0);
    EXPECT_EQ(VLString::soundexValueForCharacter(u'B'), 0); // groups are lower case
}

TEST(StringHelpers, RemovalCapitalisationAndLines)
{
    const VLCharacterSet vowels = VLCharacterSet::characterSetWithCharactersInString(s("aeiou"));
    EXPECT_EQ(VLString::stringByRemovingCharactersInSet(s("education"), vowels), s("dctn"));
    EXPECT_EQ(
        VLString::stringByRemovingCharactersInSet(s("EducAtion"), vowels, VLString::SearchOption::CaseInsensitive),
        s("dctn"));
    // Anchored takes away the leading run and stops at x, so the last a stays.
    EXPECT_EQ(VLString::stringByRemovingCharactersInSet(s("aaxa"), vowels, VLString::SearchOption::Anchored), s("xa"));
    EXPECT_EQ(VLString::stringByRemovingCharactersInSet(
                  s("a\u2028b \U0001F600"),
                  VLCharacterSet::whitespaceAndNewlineCharacterSet().united(VLCharacterSet::newlineCharacterSet())),
              s("ab\U0001F600"));

    // Sharp s becomes the two letters SS, so the result can be longer than the input.
    const struct
    {
        const char *in;
        const char *out;
    } caps[] = {{"a", "A"}, {"apple", "Apple"}, {"", ""}, {"\u00dfx", "SSx"}, {"\u00df", "SS"}};
    for (const auto &c : caps)
        EXPECT_EQ(VLString::stringWithFirstLetterCapitalized(s(c.in)), s(c.out)) << c.in;

    // A line end closes a line and does not open another, so "a\n" is 1 and "\n\n" is 2. CR LF
    // counts as one end, which makes "a\r\nb\rc" 3.
    const struct
    {
        const char *text;
        int lines;
    } lines[] = {
        {"a\nb", 2}, {"a\n", 1}, {"", 0}, {"\n", 1}, {"\n\n", 2}, {"a\r\nb\rc", 3}, {"a\u2028b\u2029c\u0085d", 4}};
    for (const auto &c : lines)
        EXPECT_EQ(VLString::lineCount(s(c.text)), c.lines) << c.text;
}

TEST(StringHelpers, CharacterSets)
{
    const VLCharacterSet pasted = VLCharacterSet::pastedTextIllegalCharacterSet();
    for (char32_t c : {char32_t(0x00), char32_t(0x07), char32_t(0x200B), char32_t(0x0378)})
        EXPECT_TRUE(pasted.contains(c)) << uint(c);
    for (char32_t c : {U'\t', U'\n', U'\r', U'a', char32_t(0x00E9)})
        EXPECT_FALSE(pasted.contains(c)) << uint(c);
    EXPECT_TRUE(VLCharacterSet::newlineCharacterSet().contains(0x2029));
    EXPECT_FALSE(VLCharacterSet::whitespaceCharacterSet().contains(U'\n'));
}

TEST(DataHelpers, Sha1AndHex)
{
    EXPECT_EQ(VLData::sha1SignatureString(QByteArray()), s("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_EQ(VLData::sha1SignatureString(QByteArray("abc")), s("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // The length is passed because the first byte is zero and would end a C string at once. Each
    // byte gives two digits, so 0x0f is "0f".
    EXPECT_EQ(VLData::stringWithHexBytes(QByteArray("\x00\x0f\xab\xff", 4)), s("000fabff"));
    EXPECT_EQ(VLData::stringWithHexBytes(QByteArray()), s(""));
}

TEST(PlatformHelpers, CommandLineMenusAndLayers)
{
    QProcess zip;
    zip.setProgram(s("/usr/bin/zip"));
    zip.setArguments({s("-r"), s("out.zip"), s("my folder")});
    // Program and arguments are joined by single spaces without quotes, so "my folder" can no
    // longer be told from two arguments.
    EXPECT_EQ(VLProcess::fullCommandLine(zip), s("/usr/bin/zip -r out.zip my folder"));

    QMenu menu;
    QAction *a = menu.addAction(s("A"));
    QMenu *sub = new QMenu(&menu);
    QAction *a1 = sub->addAction(s("A1"));
    QAction *a2 = sub->addAction(s("A2"));
    a->setMenu(sub);
    QAction *b = menu.addAction(s("B"));
    // A menu's own actions come before those of its submenus, so B precedes A1.
    EXPECT_EQ(VLMenu::allMenuItems(&menu), (QList<QAction *>{a, b, a1, a2}));

    struct Layer
    {
        QList<Layer *> children;
        QList<Layer *> sublayers() const { return children; }
    };
    Layer x, y, z, x1, y1, x11;
    x.children = {&x1};
    x1.children = {&x11};
    y.children = {&y1};
    Layer root;
    root.children = {&x, &y, &z};
    // All direct sublayers come first, then the descendants of each in turn. x11 therefore
    // precedes y1, where a breadth-first walk would put it last.
    EXPECT_EQ(VLLayerTree::selfAndRecursiveSublayers(&root), (QList<Layer *>{&root, &x, &y, &z, &x1, &x11, &y1}));
}

namespace {

// "ab" bold, a line feed, "cd" plain, a second paragraph "ef" indented.
std::shared_ptr<QTextDocument> sampleDocument(bool indentSecond)
{
    // Character positions in the result are 0 and 1 for "ab", 2 for the line separator, 3 and 4
    // for "cd", 5 for the paragraph break, and 6 and 7 for "ef".
    auto document = std::make_shared<QTextDocument>();
    QTextCursor cursor(document.get());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("ab"), bold);
    // The empty format is passed explicitly, as the cursor would otherwise go on in bold.
    cursor.insertText(QString(QChar::LineSeparator) + QStringLiteral("cd"), QTextCharFormat());
    QTextBlockFormat block;
    if (indentSecond) {
        block.setLeftMargin(20);
        block.setTextIndent(10);
    }
    cursor.insertBlock(block);
    cursor.insertText(QStringLiteral("ef"));
    return document;
}

// A cursor's charFormat describes the character before it, hence the step to position + 1. The
// cast is there because QTextCursor takes a non-const document; nothing is changed through it.
bool isBoldAt(const QTextDocument &document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat().fontWeight() == QFont::Bold;
}

} // namespace

TEST(FormattedTextHelpers, ReplacingKeepsFormattingAndDoesNotRescan)
{
    const auto document = sampleDocument(false);
    // The set covers both the line separator and the paragraph break, so the two paragraphs become
    // one.
    const auto spaced = VLFormattedText::attributedStringByReplacingCharactersInSet(
        *document, VLCharacterSet::newlineCharacterSet(), QStringLiteral(" "));
    EXPECT_EQ(spaced->toPlainText(), QStringLiteral("ab cd ef"));
    EXPECT_TRUE(isBoldAt(*spaced, 0));
    EXPECT_TRUE(isBoldAt(*spaced, 1));
    EXPECT_FALSE(isBoldAt(*spaced, 3));
    // A replacement holding characters of the set is not searched again.
    const auto doubled = VLFormattedText::attributedStringByReplacingCharactersInSet(
        *document, VLCharacterSet::characterSetWithCharactersInString(QStringLiteral("a")), QStringLiteral("aa"));
    EXPECT_EQ(doubled->toPlainText().left(3), QStringLiteral("aab"));
    EXPECT_TRUE(isBoldAt(*doubled, 1));
    // The source must be untouched. The raw text is compared because toPlainText would turn both
    // separators into line feeds.
    EXPECT_EQ(document->toRawText(), QStringLiteral("ab\u2028cd\u2029ef"));
}

TEST(FormattedTextHelpers, CleaningAndIndents)
{
    QTextDocument dirty;
    QTextCursor cursor(&dirty);
    cursor.insertText(QString::fromUcs4(U"a\u0001\tb\uFFFE\uD7FF\uFFFD\u000B\u200Bc"));
    EXPECT_EQ(VLFormattedText::cleanedAttributedString(dirty)->toPlainText(),
              QString::fromUcs4(U"a\tb\uD7FF\uFFFD\u200Bc"));
    // This call is stricter than the one above: the zero-width space goes as well.
    EXPECT_EQ(VLFormattedText::attributedStringByRemovingIllegalCharacters(dirty)->toPlainText(),
              QString::fromUcs4(U"a\tb\uFFFDc")); // U+D7FF is unassigned

    const auto plain = sampleDocument(false);
    // With no indent to remove, the same shared pointer comes back rather than a copy.
    EXPECT_EQ(VLFormattedText::attributedStringByRemovingIndents(plain), plain);
    const auto indented = sampleDocument(true);
    const auto flat = VLFormattedText::attributedStringByRemovingIndents(indented);
    ASSERT_NE(flat, indented);
    EXPECT_EQ(flat->lastBlock().blockFormat().leftMargin(), 0);
    EXPECT_EQ(flat->lastBlock().blockFormat().textIndent(), 0);
    // The indents were taken from a copy, so the document passed in keeps its margin of 20.
    EXPECT_EQ(indented->lastBlock().blockFormat().leftMargin(), 20);
    EXPECT_TRUE(isBoldAt(*flat, 0));
}
