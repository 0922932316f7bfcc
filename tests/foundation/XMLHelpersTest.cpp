/*
 * Pins down the VLXML helpers that find, create, replace and read elements by name or path, and
 * those that flatten rich text and screenplay markup into plain strings. The lookup and
 * replacement tests parse a small literal document, call the helpers and compare the serialized
 * tree, so a stray element is caught as well as a wrong return value. Tests on the LogCapture
 * aliases can also compare the logged warnings. Within a test, later steps work on the tree and
 * log that earlier ones left, so their order matters.
 */
#include "FoundationTestSupport.h"
#include "foundation/VLXML.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using foundationtest::parse;
using foundationtest::s;

namespace {

QString markup(const std::shared_ptr<VLXMLElement> &element)
{
    return element->XMLString();
}

using vltest::LogCapture;

} // namespace

using ElementLookup = LogCapture;

TEST_F(ElementLookup, FirstOfDuplicatesWarnsAndCreationAppends)
{
    const auto style = parse("<style><font a='1'/><x/><font a='2'/></style>");
    const auto font = VLXML::elementForName(style, s("font"));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->attributeForName(u"a"), s("1"));
    EXPECT_EQ(log->messages(), QStringList{s("Warning: element style has multiple children with name font, the "
                                             "first will be used")});

    // Cleared so that the check for an empty log below covers only the lookups that follow, not
    // the duplicate warning just verified.
    log->clear();
    EXPECT_FALSE(VLXML::elementForName(style, s("fill")));
    const auto fill = VLXML::elementForName(style, s("fill"), true);
    EXPECT_EQ(markup(style), s("<style><font a=\"1\"/><x/><font a=\"2\"/><fill/></style>"));
    // Compares the pointers, so an equal but newly made element would fail here.
    EXPECT_EQ(VLXML::elementForName(style, s("fill"), true), fill); // found, not made again
    EXPECT_TRUE(log->messages().isEmpty());
    EXPECT_FALSE(VLXML::elementForName(nullptr, s("fill"), true));
    // A nameless element could not be written back.
    EXPECT_FALSE(VLXML::elementForName(style, s(""), true));
    // The last argument is the path. An empty one names no element, so the text has nowhere to go
    // and the tree stays as it was.
    VLXML::setString(style, s("x"), s(""));
    EXPECT_EQ(markup(style), s("<style><font a=\"1\"/><x/><font a=\"2\"/><fill/></style>"));
}

TEST_F(ElementLookup, Paths)
{
    const auto empty = parse("<root/>");
    EXPECT_FALSE(VLXML::elementForPath(empty, s("a/b")));
    EXPECT_EQ(markup(empty), s("<root/>"));
    // With the create flag each missing step is made in turn, here a under root and then b under
    // a, and the last one is returned.
    const auto b = VLXML::elementForPath(empty, s("a/b"), true);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name(), s("b"));
    EXPECT_EQ(markup(empty), s("<root><a><b/></a></root>"));
    EXPECT_EQ(VLXML::elementForPath(empty, s("a/b")), b);
    // Components are taken as they stand; an empty one names nothing.
    EXPECT_FALSE(VLXML::elementForPath(empty, s(" a/b")));
    // Creation does not help a malformed path: it is refused without leaving a half-built branch,
    // which the markup check below confirms.
    EXPECT_FALSE(VLXML::elementForPath(empty, s("a//b"), true));
    EXPECT_FALSE(VLXML::elementForPath(empty, s(""), true));
    EXPECT_EQ(markup(empty), s("<root><a><b/></a></root>"));

    const auto sheet = parse("<sheet><themes><theme id='t1'/><theme id='t2'/></themes></sheet>");
    EXPECT_EQ(VLXML::elementForPath(sheet, s("themes/theme"))->attributeForName(u"id"), s("t1"));
    // The log has not been cleared in this test, so a count of one also shows that the earlier
    // failed lookups on the other tree logged nothing.
    EXPECT_EQ(log->messages().size(), 1); // the duplicate theme

    const auto node = VLXML::nodeForXPath(sheet, s("themes/theme[@id='t2']"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->asElement()->attributeForName(u"id"), s("t2"));
    EXPECT_FALSE(VLXML::nodeForXPath(sheet, s("nothing")));
    // A malformed XPath expression gives null, the same as one that matches nothing.
    EXPECT_FALSE(VLXML::nodeForXPath(sheet, s("((")));
}

TEST_F(ElementLookup, ChildReplacement)
{
    const auto e = parse("<e><a>1</a><b/><a>2</a></e>");
    // With false, every existing child of the same name is removed before the new one is appended.
    // Both a elements go, and the new one lands after b rather than in the place of the first.
    VLXML::addChild(e, VLXMLElement::initWithName(s("a"), s("3")), false);
    EXPECT_EQ(markup(e), s("<e><b/><a>3</a></e>"));

    VLXML::setElement(e, VLXMLElement::initWithName(s("link")), s("links"));
    // The path names a wrapper, which is replaced whole: link disappears with the old links
    // element, and other is put into a fresh one.
    VLXML::setElement(e, VLXMLElement::initWithName(s("other")), s("links"));
    EXPECT_EQ(markup(e), s("<e><b/><a>3</a><links><other/></links></e>"));
    // A null element removes the wrapper and puts nothing in its place.
    VLXML::setElement(e, nullptr, s("links"));
    EXPECT_EQ(markup(e), s("<e><b/><a>3</a></e>"));

    // Of two wrappers only the first goes; the new element joins the second.
    const auto twice = parse("<e><w><x/></w><w><y/></w></e>");
    VLXML::setElement(twice, VLXMLElement::initWithName(s("z")), s("w"));
    EXPECT_EQ(markup(twice), s("<e><w><y/><z/></w></e>"));

    VLXML::setString(e, s("hello"), s("title"));
    VLXML::setString(e, s("again"), s("title"));
    EXPECT_EQ(VLXML::stringForPath(e, s("title")), s("again"));
    // A null string removes the element. The second call finds no title and must leave the tree
    // alone, without creating an empty one.
    VLXML::setString(e, QString(), s("title"));
    VLXML::setString(e, QString(), s("title"));
    EXPECT_EQ(markup(e), s("<e><b/><a>3</a></e>"));
}

TEST(ElementValues, TypedSettersAndGetters)
{
    const auto e = VLXMLElement::initWithName(s("e"));
    VLXML::setInt(e, -42, s("i"));
    // Floats are written with six decimals. 0.5 is exact in binary, so the value read back can be
    // compared for equality below.
    VLXML::setFloat(e, 0.5f, s("f"));
    VLXML::setBool(e, true, s("b"));
    VLXML::setBool(e, false, s("c"));
    EXPECT_EQ(markup(e), s("<e><i>-42</i><f>0.500000</f><b>True</b><c>False</c></e>"));
    EXPECT_EQ(VLXML::intForPath(e, s("i")), -42);
    EXPECT_EQ(VLXML::floatForPath(e, s("f")), 0.5f);
    EXPECT_TRUE(VLXML::boolForPath(e, s("b")));
    EXPECT_FALSE(VLXML::boolForPath(e, s("c")));
    // A missing path reads as the zero value of its type, and for strings as a null string, so
    // callers can't tell a missing number from a stored 0.
    EXPECT_EQ(VLXML::intForPath(e, s("missing")), 0);
    EXPECT_EQ(VLXML::floatForPath(e, s("missing")), 0.0f);
    EXPECT_FALSE(VLXML::boolForPath(e, s("missing")));
    EXPECT_TRUE(VLXML::stringForPath(e, s("missing")).isNull());
    // Empty text does not survive as an empty string: reading it back gives null, as for a missing
    // path.
    VLXML::setString(e, s(""), s("empty"));
    EXPECT_TRUE(VLXML::stringForPath(e, s("empty")).isNull());

    // Letter case is ignored and leading space is skipped, as " 1" shows. A number other than 1 is
    // not taken as true: "2" gives false.
    const struct
    {
        const char *text;
        bool value;
    } bools[] = {{"yes", true}, {"True", true}, {"1", true},      {"2", false},
                 {"no", false}, {"", false},    {"FALSE", false}, {" 1", true}};
    for (const auto &c : bools)
        EXPECT_EQ(VLXML::boolValue(VLXMLElement::initWithName(s("v"), s(c.text))), c.value) << c.text;

    // Reading stops at the first character that can't belong to the number, so "12abc" gives 12
    // and "abc" gives 0. Values beyond 32 bits are clamped to the nearest limit instead of
    // wrapping. The lower limit is written as a subtraction because 2147483648 on its own does not
    // fit an int.
    const struct
    {
        const char *text;
        int value;
    } ints[] = {{"12abc", 12}, {"abc", 0}, {"-7", -7}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto &c : ints)
        EXPECT_EQ(VLXML::intValue(VLXMLElement::initWithName(s("v"), s(c.text))), c.value) << c.text;
    // The exponent counts as part of the number: 2.5e1 is read as 25 and the trailing x is
    // dropped.
    EXPECT_EQ(VLXML::floatValue(VLXMLElement::initWithName(s("v"), s("2.5e1x"))), 25.0f);
    EXPECT_EQ(VLXML::floatValue(VLXMLElement::initWithName(s("v"), s("x2"))), 0.0f);
}

using PlainText = LogCapture;

// Follows one rich text through each kind of child. Inside a run, br becomes U+2028, p a newline
// and media-element a space. The hyperlink contributes only its text-run, z. Unknown content
// inside a run is dropped and logged: the comment has no tag name, hence the gap in its message,
// and b loses its text, so the last run reads "a", newline, "b cd". The paragraph and note
// elements outside runs are skipped without a message.
TEST_F(PlainText, RichTextRunsHyperlinksAndBreaks)
{
    const auto rich = parse("<rich-text xml:space='preserve'>"
                            "<text-run>x<br/>y</text-run>"
                            "<hyperlink url='http://a'><text-run>z</text-run><note>skip</note></hyperlink>"
                            "<paragraph>skipped silently</paragraph>"
                            "<text-run>a<p/>b<media-element resource-ref='r'/>c<!--c--><b>bold</b>d</text-run>"
                            "</rich-text>");
    EXPECT_EQ(VLXML::extractStringFromRichTextElement(rich), s("x\u2028yza\nb cd"));
    EXPECT_EQ(log->messages(),
              (QStringList{s("Unrecognized tag:  withValue: c"), s("Unrecognized tag: b withValue: bold")}));
    EXPECT_EQ(VLXML::extractStringFromRichTextElement(parse("<rich-text/>")), s(""));
    // QString compares null and empty as equal, so the check above can't tell them apart. An empty
    // rich text gives an empty string, while a null element gives a null one.
    EXPECT_FALSE(VLXML::extractStringFromRichTextElement(parse("<rich-text/>")).isNull());
    EXPECT_TRUE(VLXML::extractStringFromRichTextElement(nullptr).isNull());
}

TEST(ScreenplayText, ParagraphsAndForcedUpperCase)
{
    // The defaults are kept in a temporary folder, so the test neither reads nor changes the
    // user's own settings.
    QTemporaryDir dir;
    VLUserDefaults defaults(dir.filePath(s("defaults.plist")));
    defaults.registerDefaults(
        {{SWForceUppercasePreferenceKey,
          QVariantMap{
              {s("Scene Heading"), true}, {s("Character"), true}, {s("Dialogue"), false}, {s("General"), true}}}});
    const auto script =
        parse("<screenwriter>"
              "<screenwriter-element><type>scene</type><string>int. house</string></screenwriter-element>"
              "<screenwriter-element><type>character-name</type><string>Ann</string></screenwriter-element>"
              "<screenwriter-element><type>dialogue</type><string>Hi.</string></screenwriter-element>"
              "<screenwriter-element><type>general</type><string>note</string></screenwriter-element>"
              "<screenwriter-element><string>untyped</string></screenwriter-element>"
              "<screenwriter-element><type>action</type></screenwriter-element>"
              "</screenwriter>");
    // Each paragraph ends with U+2029, the last included, and the action element without a string
    // still yields an empty paragraph, hence the two at the end. The "General" entry has no effect
    // on note, because the key looked up for that type is "general".
    EXPECT_EQ(VLXML::extractStringFromScreenwriterScriptElement(script, defaults),
              s("INT. HOUSE\u2029ANN\u2029Hi.\u2029note\u2029untyped\u2029\u2029"));

    // Read afresh each time; a "general" entry applies to general paragraphs.
    defaults.setObjectForKey(QVariantMap{{s("general"), 1}, {s("Dialogue"), s("YES")}}, SWForceUppercasePreferenceKey);
    // The stored map replaces the registered one as a whole, so scene headings and characters lose
    // their upper case. The number 1 and the string "YES" both count as true, and an element
    // without a type follows the "general" entry.
    EXPECT_EQ(VLXML::extractStringFromScreenwriterScriptElement(script, defaults),
              s("int. house\u2029Ann\u2029HI.\u2029NOTE\u2029UNTYPED\u2029\u2029"));

    // A script without any screenwriter-element gives a null string, as a null element does.
    EXPECT_TRUE(VLXML::extractStringFromScreenwriterScriptElement(parse("<screenwriter><x/></screenwriter>"), defaults)
                    .isNull());
    EXPECT_TRUE(VLXML::extractStringFromScreenwriterScriptElement(nullptr, defaults).isNull());
    EXPECT_EQ(VLXML::screenwriterSectionKeyForType(s("transition")), s("Transition"));
    // Type names are matched with their case, so "Scene" is not recognised as "scene" and falls
    // back to the general key.
    EXPECT_EQ(VLXML::screenwriterSectionKeyForType(s("Scene")), s("general"));
}
