/*
 * Exercises the collection helpers in cases that share one fixture: deep copies, queries and
 * slices, guarded mutation, the XML forms of arrays, dictionaries and text styles, opaque archived
 * data and change notification. Two small value classes are registered under shared class names
 * before the first case runs, so that the readers can build them from elements. The XML cases
 * mostly write a collection, compare the text and read it back, while hand-written markup supplies
 * the malformed input. Refused input is judged by the returned value and often by the exact log
 * messages, so a case clears the captured log once earlier steps may have filled it.
 */
#include "FoundationTestSupport.h"
#include "foundation/VLArray.h"
#include "foundation/VLDictionary.h"
#include "foundation/VLNotifyingMutableDictionary.h"
#include "foundation/VLXMLProtocol.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"
#include "support/LogCapture.h"

#include <QColor>
#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using foundationtest::parse;
using foundationtest::s;

namespace {

// A value object of a later layer: a link that saves itself and can copy.
class TestLink : public VLXMLProtocol
{
public:
    // In the initializer the parameter hides the field, so the move takes from the parameter and
    // not from the member.
    explicit TestLink(QString url) : url(std::move(url)) {}
    QString url;

    // A null element, a missing url and an empty url all give null. The self-describing array case
    // relies on this: its bare VLHyperlink element has to fail and be logged.
    static std::shared_ptr<TestLink> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
    {
        const QString url = element ? element->attributeForName(u"url") : QString();
        return url.isEmpty() ? nullptr : std::make_shared<TestLink>(url);
    }
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const override
    {
        auto element = VLXMLElement::initWithName(name);
        element->setAttribute(s("url"), url);
        return element;
    }
    // This method is what TestFont lacks. DeepCopies expects a new object for a link and a dropped
    // item for a font.
    std::shared_ptr<TestLink> copy() const { return std::make_shared<TestLink>(url); }
};

// A font that saves itself but cannot copy.
class TestFont : public VLXMLProtocol
{
public:
    explicit TestFont(QString family) : family(std::move(family)) {}
    QString family;

    // Follows the same rule as TestLink, so the bare font elements in TextStyles count as
    // unreadable.
    static std::shared_ptr<TestFont> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
    {
        const QString family = element ? element->attributeForName(u"family") : QString();
        return family.isEmpty() ? nullptr : std::make_shared<TestFont>(family);
    }
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const override
    {
        auto element = VLXMLElement::initWithName(name);
        element->setAttribute(s("family"), family);
        return element;
    }
};

// The variant holds the shared pointer, not the link itself. Copying the variant therefore shares
// one link, and comparing pointers tells a shared object from a copied one.
QVariant link(const char *url)
{
    return QVariant::fromValue(std::make_shared<TestLink>(s(url)));
}

// A variant of another type yields a null pointer here and so an empty string. A wrong type then
// fails the comparison with the expected url instead of crashing the run.
QString urlOf(const QVariant &value)
{
    const auto object = value.value<std::shared_ptr<TestLink>>();
    return object ? object->url : QString();
}

struct Collections : vltest::LogCapture
{
    // gtest calls this once, before the first case of the suite. The names entered here are those
    // the cases later pass as class names or expect as element names. NSTask, NSBundle and
    // NSUnarchiver are not entered here, and the cases expect them to be refused.
    static void SetUpTestSuite()
    {
        VLXMLValueClasses::registerSharedClass<TestLink>(s("VLHyperlink"));
        VLXMLValueClasses::registerSharedClass<TestFont>(s("VLThemedFont"));
    }
};

} // namespace

TEST_F(Collections, DeepCopies)
{
    const QVariantList strings{s("x"), s("y")};
    const QVariantList array{s("a"), 7, QVariant(strings), QVariantMap{{s("k"), s("v")}}};
    QVariantList copy = VLArray::copyDeepMutable(array);
    ASSERT_EQ(copy.size(), 4);
    EXPECT_EQ(copy, array);
    EXPECT_EQ(copy[2].typeId(), QMetaType::QVariantList);
    // toList() returns the list by value, so the change has to be assigned back to reach the copy.
    // The copy's inner list then has three items, while the source must still have two.
    QVariantList inner = copy[2].toList();
    inner.append(s("z"));
    copy[2] = inner;
    EXPECT_EQ(array[2].toList().size(), 2);

    const QVariantMap nested{{s("rows"), QVariantList{QVariantMap{{s("a"), 1}}, QVariantMap{{s("b"), 2}}}}};
    const QVariantMap mapCopy = VLDictionary::copyDeepMutable(nested);
    EXPECT_EQ(mapCopy, nested);
    EXPECT_EQ(mapCopy[s("rows")].toList()[1].typeId(), QMetaType::QVariantMap);

    // Objects are the same in a mutable deep copy, copied by deepCopy, and
    // left out (with a log line) when they cannot copy.
    const QVariant original = link("http://a");
    const QVariant font = QVariant::fromValue(std::make_shared<TestFont>(s("Helvetica")));
    EXPECT_EQ(VLArray::copyDeepMutable({original})[0].value<std::shared_ptr<TestLink>>(),
              original.value<std::shared_ptr<TestLink>>());
    // Four items go in and three come out. The font is dropped, so the number 3 moves from index 3
    // to index 2.
    const QVariantList copies = VLArray::deepCopy({s("a"), original, font, 3});
    ASSERT_EQ(copies.size(), 3);
    EXPECT_EQ(urlOf(copies[1]), s("http://a"));
    EXPECT_NE(copies[1].value<std::shared_ptr<TestLink>>(), original.value<std::shared_ptr<TestLink>>());
    EXPECT_EQ(copies[2], QVariant(3));
    // One message in total also shows that the mutable deep copies above logged nothing.
    ASSERT_EQ(log->messages().size(), 1);
    // Only the two ends of the message are compared; what stands between the angle brackets is
    // left open.
    EXPECT_TRUE(log->messages()[0].startsWith(s("Object <"))) << log->messages()[0].toStdString();
    EXPECT_TRUE(log->messages()[0].endsWith(s("> doesn't implement copying")));
}

TEST_F(Collections, QueriesAndSlices)
{
    const QVariantList abc{s("a"), s("b"), s("c")};
    EXPECT_TRUE(VLArray::containsAny(abc, {s("x"), s("c")}));
    // An empty list of candidates gives opposite answers: none of them can be found, so
    // containsAny is false, yet none is missing, so containsAll is true.
    EXPECT_FALSE(VLArray::containsAny(abc, {}));
    EXPECT_TRUE(VLArray::containsAll(abc, {s("c"), s("a")}));
    EXPECT_FALSE(VLArray::containsAll(abc, {s("c"), s("x")}));
    EXPECT_TRUE(VLArray::containsAll(abc, {}));
    EXPECT_EQ(VLArray::safeObjectAtIndex(abc, 2), QVariant(s("c")));
    // Index 3 is one past the end of three items. The answer is an invalid variant, not an
    // assertion as with plain indexing.
    EXPECT_FALSE(VLArray::safeObjectAtIndex(abc, 3).isValid());
    EXPECT_FALSE(VLArray::firstObject({}).isValid());
    // Each equal item goes, not just the first: both "a" entries are removed and only "b" is left.
    EXPECT_EQ(VLArray::arrayByRemovingObjectsInArray({s("a"), s("b"), s("a")}, {s("a")}), QVariantList{s("b")});
    // An invalid variant returned by the callback drops the item, so the result can be shorter
    // than the input: 1, 2, 3 becomes 10, 30.
    EXPECT_EQ(VLArray::arrayByApplying(
                  {1, 2, 3}, [](const QVariant &v) { return v.toInt() == 2 ? QVariant() : QVariant(v.toInt() * 10); }),
              (QVariantList{10, 30}));

    // Each row picks take or skip, the count, the expected items and the expected warning, where a
    // null warning means that nothing may be logged. A count equal to the size, 3, is still
    // silent. Counts outside the range are logged and clamped: taking 5 or -1 gives the whole
    // array, and skipping 4 gives an empty one.
    const struct
    {
        bool take;
        qint64 n;
        QVariantList expected;
        const char *warning;
    } slices[] = {
        {true, 0, {}, nullptr},
        {true, 2, {s("a"), s("b")}, nullptr},
        {true, 3, abc, nullptr},
        {true, 5, abc, "Asking for 5 items from an array with 3 items in it."},
        {true, -1, abc, "Asking for -1 items from an array with 3 items in it."},
        {false, 0, abc, nullptr},
        {false, 1, {s("b"), s("c")}, nullptr},
        {false, 3, {}, nullptr},
        {false, 4, {}, "Asking to skip 4 items in an array with 3 items in it."},
    };
    for (const auto &c : slices) {
        // The comparison below is with the whole log, so messages from the previous row must be
        // gone.
        log->clear();
        EXPECT_EQ(c.take ? VLArray::take(abc, c.n) : VLArray::skip(abc, c.n), c.expected) << c.n;
        EXPECT_EQ(log->messages(), c.warning ? QStringList{s(c.warning)} : QStringList()) << c.n;
    }
}

TEST_F(Collections, MutableArrays)
{
    // The target index counts in the list after the item has been taken out. Moving 0 to 2 first
    // leaves "bc", then puts "a" at the end for "bca". A target past the end, such as 9, also
    // means the end, while a source past the end, such as 5, leaves the list as it was.
    const struct
    {
        int from, to;
        const char *result;
    } moves[] = {{0, 2, "bca"}, {2, 0, "cab"}, {1, 1, "abc"}, {0, 9, "bca"}, {5, 0, "abc"}};
    for (const auto &c : moves) {
        QVariantList list{s("a"), s("b"), s("c")};
        VLArray::moveObjectFromIndex(list, c.from, c.to);
        QString joined;
        for (const QVariant &v : list)
            joined += v.toString();
        EXPECT_EQ(joined, s(c.result)) << c.from << "->" << c.to;
    }

    QVariantList list;
    // Invalid objects are ignored when adding and inserting. So is index 5 while the list holds
    // one item, which is why "z" is missing from the result. Index 1 equals the size at that point
    // and is allowed, so "b" is appended, and "0" then goes to the front.
    VLArray::safeAddObject(list, QVariant());
    VLArray::safeAddObject(list, s("a"));
    VLArray::safeInsertObject(list, QVariant(), 0);
    VLArray::safeInsertObject(list, s("z"), 5);
    VLArray::safeInsertObject(list, s("b"), 1);
    VLArray::safeInsertObject(list, s("0"), 0);
    EXPECT_EQ(list, (QVariantList{s("0"), s("a"), s("b")}));

    QVariantMap map{{s("k"), 1}};
    VLDictionary::safeSetObject(map, 2, s("j"));
    // Setting an invalid value removes the key instead of storing an empty entry, so "k"
    // disappears and only "j" is left.
    VLDictionary::safeSetObject(map, QVariant(), s("k"));
    EXPECT_EQ(map, (QVariantMap{{s("j"), 2}}));
}

TEST_F(Collections, TypedArrayForm)
{
    const auto refs = VLArray::freshXMLElementNamed({s("ID-1"), s("ID-2")}, s("topic-nodes"), s("topic-node-ref"));
    EXPECT_EQ(refs->XMLString(), s("<topic-nodes><topic-node-ref>ID-1</topic-node-ref>"
                                   "<topic-node-ref>ID-2</topic-node-ref></topic-nodes>"));
    EXPECT_EQ(VLArray::objectWithXMLElement(refs, s("NSString"), s("topic-node-ref")),
              (QVariantList{s("ID-1"), s("ID-2")}));

    // An object writes itself under the item name with its own attributes, while a number becomes
    // the text of a plain item element.
    const auto links = VLArray::freshXMLElementNamed({link("http://a"), 1.5}, s("links"), s("link"));
    EXPECT_EQ(links->XMLString(), s("<links><link url=\"http://a\"/><link>1.5</link></links>"));

    // One bad item never loses the list.
    const auto colors = parse("<base-colors><color>#FF102030</color><color>#12</color>"
                              "<other>#FF000000</other><color>#80FFFFFF</color></base-colors>");
    // Of the four children two are read. "#12" is no colour and is logged; the element called
    // "other" does not match the item name and is passed over without a message. In the
    // eight-digit form the first pair is alpha, so "#80FFFFFF" has alpha 0x80.
    const auto read = VLArray::objectWithXMLElement(colors, s("NSColor"), s("color"));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2);
    EXPECT_EQ(read->at(0).value<QColor>(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(read->at(1).value<QColor>().alpha(), 0x80);
    EXPECT_EQ(log->messages(), QStringList{s("Object could not be created from XML element: color")});

    log->clear();
    // An unknown class fails the whole list with a single message, unlike one bad item. Callers
    // have to tell this missing result from the empty list that an element without children gives
    // below.
    EXPECT_FALSE(VLArray::objectWithXMLElement(colors, s("NSTask"), s("color")));
    EXPECT_EQ(log->messages(), QStringList{s("Array could not be created from class: NSTask")});
    EXPECT_EQ(VLArray::objectWithXMLElement(parse("<links/>"), s("VLHyperlink"), s("link")), QVariantList());
    EXPECT_FALSE(VLArray::objectWithXMLElement(nullptr, s("VLHyperlink"), s("link")));
}

TEST_F(Collections, SelfDescribingArrayReadsBackWhatItWrites)
{
    const QVariantList array{s("text"),
                             s(""),
                             QColor(0x10, 0x20, 0x30),
                             1.5,
                             link("http://a"),
                             QVariantList{s("x")},
                             QVariantMap{{s("k"), s("v")}}};
    // No class or item name is passed, so the element has to carry the type of each item. The
    // markup further down shows the form: an arrayItem holds either plain text or a child element
    // named after the class.
    const auto element = VLArray::freshXMLElementNamed(array, s("list"));
    const auto read = VLArray::objectWithXMLElement(element);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 7) << element->XMLString().toStdString();
    EXPECT_EQ(read->at(0), QVariant(s("text")));
    // The empty string must come back as an item. If it were dropped, the items after it would
    // move up by one index.
    EXPECT_EQ(read->at(1), QVariant(s("")));
    EXPECT_EQ(read->at(2).value<QColor>(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(read->at(3), QVariant(s("1.5"))); // numbers are written as their text
    EXPECT_EQ(urlOf(read->at(4)), s("http://a"));
    EXPECT_EQ(read->at(5), QVariant(QVariantList{s("x")}));
    EXPECT_EQ(read->at(6), QVariant(QVariantMap{{s("k"), s("v")}}));

    // Only entered classes are made from a file.
    const auto foreign = parse("<list><arrayItem><NSTask launchPath='/bin/sh'/></arrayItem>"
                               "<arrayItem><NSMutableArray><arrayItem>y</arrayItem></NSMutableArray></arrayItem>"
                               "<arrayItem><VLHyperlink/></arrayItem><arrayItem/></list>");
    // Two of the four items stay: the nested array and the empty arrayItem, which reads as an
    // empty string. NSTask is not a registered class, and the link is registered but has no url,
    // so both are logged and left out.
    EXPECT_EQ(VLArray::objectWithXMLElement(foreign), (QVariantList{QVariantList{s("y")}, s("")}));
    EXPECT_EQ(log->messages(), (QStringList{s("Object could not be created from XML element: NSTask"),
                                            s("Object could not be created from XML element: VLHyperlink")}));
}

TEST_F(Collections, KeyedDictionaryForms)
{
    const QVariantMap style{{s("fill"), link("http://f")}, {s("opacity"), 0.5}};
    // QVariantMap keeps its keys sorted, so "fill" comes before "opacity" and the whole text can
    // be compared.
    const auto dragged = VLDictionary::freshXMLElementNamed(style, s("dragged-style"), s("style"));
    EXPECT_EQ(dragged->XMLString(),
              s("<dragged-style><dictionary-item><key>fill</key><value><style url=\"http://f\"/></value>"
                "</dictionary-item><dictionary-item><key>opacity</key><value>0.5</value>"
                "</dictionary-item></dragged-style>"));
    // The class name matters only for a value that holds an element. The opacity has plain text,
    // so it comes back as the string "0.5" and not as a number.
    const auto read = VLDictionary::objectWithXMLElement(dragged, s("VLHyperlink"));
    ASSERT_TRUE(read);
    EXPECT_EQ(urlOf(read->value(s("fill"))), s("http://f"));
    EXPECT_EQ(read->value(s("opacity")), QVariant(s("0.5")));

    const QVariantMap mixed{{s("name"), s("n")},
                            {s("color"), QColor(Qt::red)},
                            {s("list"), QVariantList{s("a")}},
                            {s("link"), link("http://l")},
                            {s("sub"), QVariantMap{{s("deep"), s("d")}}},
                            {s("count"), 3}};
    // Without an item name the values describe their own types, as in the self-describing array.
    // The count still loses its number type and reads back as the text "3".
    const auto self = VLDictionary::freshXMLElementNamed(mixed, s("dict"));
    auto back = VLDictionary::objectWithXMLElement(self);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value(s("name")), QVariant(s("n")));
    EXPECT_EQ(back->value(s("color")).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(back->value(s("list")), QVariant(QVariantList{s("a")}));
    EXPECT_EQ(urlOf(back->value(s("link"))), s("http://l"));
    EXPECT_EQ(back->value(s("sub")), QVariant(QVariantMap{{s("deep"), s("d")}}));
    EXPECT_EQ(back->value(s("count")), QVariant(s("3")));

    // Bad entries are skipped; a later key wins.
    const auto odd = parse("<d><dictionary-item><key>a</key><value>1</value></dictionary-item>"
                           "<dictionary-item><key>a</key><value>2</value></dictionary-item>"
                           "<dictionary-item><key>novalue</key></dictionary-item>"
                           "<dictionary-item><value>nokey</value></dictionary-item>"
                           "<dictionary-item><key>bad</key><value><NSUnarchiver/></value></dictionary-item>"
                           "<dictionary-item><key>empty</key><value/></dictionary-item></d>");
    log->clear();
    // Six entries leave two keys. "a" occurs twice and ends as "2", and an empty value element
    // reads as an empty string. The entry without a value is dropped silently, while the one
    // without a key and the one with the unknown class each log a message.
    EXPECT_EQ(VLDictionary::objectWithXMLElement(odd), (QVariantMap{{s("a"), s("2")}, {s("empty"), s("")}}));
    EXPECT_EQ(log->messages(), (QStringList{s("Skipping a dictionary-item without a key"),
                                            s("Object could not be created from XML element: NSUnarchiver")}));
    EXPECT_FALSE(VLDictionary::objectWithXMLElement(nullptr));
}

TEST_F(Collections, KeysAsElements)
{
    const auto element = VLXMLElement::initWithName(s("settings"));
    // Here the keys become the names of child elements, added to an element the caller already
    // owns. A key therefore has to be usable as an XML element name.
    VLDictionary::writeToElementWithKeysAsElements(
        {{s("link"), link("http://k")}, {s("size"), 12}, {s("title"), s("T")}}, element);
    EXPECT_EQ(element->XMLString(), s("<settings><link url=\"http://k\"/><size>12</size><title>T</title></settings>"));
    const auto typed = VLDictionary::objectWithXMLKeyedElements(element, s("VLHyperlink"));
    ASSERT_TRUE(typed);
    // The link element has no child node, so its text is taken.
    EXPECT_EQ(typed->value(s("link")), QVariant(s("")));
    EXPECT_EQ(typed->value(s("size")), QVariant(s("12")));

    const auto nested = parse("<s><a><x url='u'/></a><b>text</b><c><y/></c></s>");
    log->clear();
    const auto made = VLDictionary::objectWithXMLKeyedElements(nested, s("NSDictionary"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->keys(), (QStringList{s("a"), s("b"), s("c")}));
    EXPECT_EQ(made->value(s("b")), QVariant(s("text")));
    EXPECT_EQ(VLDictionary::objectWithXMLKeyedElements(nested)->value(s("b")), QVariant(s("text")));
    // With a class that cannot be found, "a" and "c" are lost because their content is an element.
    // "b" holds only text, which needs no class, and is kept.
    const auto unknown = VLDictionary::objectWithXMLKeyedElements(nested, s("NSBundle"));
    EXPECT_EQ(unknown->keys(), QStringList{s("b")});
    // The log was cleared before the first read of this markup, so the count of two covers all
    // three reads.
    EXPECT_EQ(log->messages().size(), 2);
    EXPECT_FALSE(VLDictionary::objectWithXMLKeyedElements(nullptr));
}

TEST_F(Collections, XmlTextAndFiles)
{
    // The name contains an angle bracket, an ampersand and quotes, so the round trip holds only if
    // the writer escapes them and the reader restores them.
    const QVariantMap settings{{s("name"), s("Map <1> & \"2\"")}, {s("list"), QVariantList{s("a"), s("b")}}};
    const QString text = VLDictionary::xmlString(settings);
    EXPECT_TRUE(text.startsWith(s("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), Qt::CaseInsensitive))
        << text.toStdString();
    EXPECT_TRUE(text.contains(s("<element>\n"))) << text.toStdString(); // pretty-printed
    EXPECT_EQ(VLDictionary::dictionaryWithXMLString(text), settings);

    // The folder and its contents are deleted when this object goes out of scope, so the case
    // leaves no files behind.
    QTemporaryDir dir;
    const QString path = dir.filePath(s("settings.xml"));
    ASSERT_TRUE(VLDictionary::writeToXMLFile(settings, path));
    EXPECT_EQ(VLDictionary::dictionaryWithContentsOfXMLFile(path), settings);
    // The parent folders do not exist, and the writer reports failure instead of creating them.
    EXPECT_FALSE(VLDictionary::writeToXMLFile(settings, dir.filePath(s("missing/folder/x.xml"))));
    EXPECT_FALSE(VLDictionary::dictionaryWithContentsOfXMLFile(dir.filePath(s("none.xml"))));
    EXPECT_FALSE(VLDictionary::dictionaryWithXMLString(s("not xml at all")));
    // Markup the parser can repair still reads.
    EXPECT_EQ(VLDictionary::dictionaryWithXMLString(
                  s("<element><dictionary-item><key>k</key><value>v</value></dictionary-item>")),
              (QVariantMap{{s("k"), s("v")}}));
}

TEST_F(Collections, TextStyles)
{
    // Only keys that start with "VLAttribute:" are written, and the prefix is cut off:
    // "VLAttribute:bold" becomes the attribute "bold". The themed font becomes a child element
    // instead, and the plain "NSColor" key is left out.
    const QVariantMap style{
        {s("VLAttribute:bold"), s("True")},
        {s("VLAttribute:NSFont(Themed)"), QVariant::fromValue(std::make_shared<TestFont>(s("Helvetica")))},
        {s("NSColor"), s("ignored")},
        {s("VLAttribute:size"), 12}};
    const auto element = VLXMLElement::initWithName(s("text-style"));
    VLDictionary::writeTextStyleDictionaryToElement(style, element);
    EXPECT_EQ(element->XMLString(),
              s("<text-style bold=\"True\" size=\"12\"><font family=\"Helvetica\"/></text-style>"));

    const auto read = VLDictionary::textDictionaryFromBaseElement(element);
    ASSERT_TRUE(read);
    // Reading puts the prefix back. The keys are sorted by character code, so the capital N of the
    // font key comes before the small b of "bold".
    EXPECT_EQ(read->keys(),
              (QStringList{s("VLAttribute:NSFont(Themed)"), s("VLAttribute:bold"), s("VLAttribute:size")}));
    EXPECT_EQ(read->value(s("VLAttribute:NSFont(Themed)")).value<std::shared_ptr<TestFont>>()->family, s("Helvetica"));

    // The last readable font wins; nothing readable gives no style.
    const auto fonts = parse("<t><font family='A'/><font family='B'/><font/></t>");
    // "B" replaces "A", and the unreadable third font does not clear what was already found.
    EXPECT_EQ(VLDictionary::textDictionaryFromBaseElement(fonts)
                  ->value(s("VLAttribute:NSFont(Themed)"))
                  .value<std::shared_ptr<TestFont>>()
                  ->family,
              s("B"));
    log->clear();
    EXPECT_FALSE(VLDictionary::textDictionaryFromBaseElement(parse("<t><font/></t>")));
    EXPECT_EQ(log->messages(), QStringList{s("Object could not be created from XML element: font")});
    EXPECT_FALSE(VLDictionary::textDictionaryFromBaseElement(nullptr));
}

TEST_F(Collections, ArchivedDataStaysOpaque)
{
    // Empty data gives an invalid variant without a message; the log comparison at the end expects
    // just the one for the real bytes.
    EXPECT_FALSE(VLDictionary::safeUnarchiveObjectWithData(QByteArray()).isValid());
    static const char bytes[] = "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x06NSFont";
    // The bytes are declared as an array, not a pointer, so sizeof gives their length. Subtracting
    // 1 leaves out the terminating null of the literal.
    const QByteArray archived(bytes, sizeof bytes - 1);
    EXPECT_FALSE(VLDictionary::safeUnarchiveObjectWithData(archived).isValid());
    EXPECT_EQ(
        log->messages(),
        QStringList{s("Archived data of %1 bytes is kept as it is; its objects are not read").arg(archived.size())});
}

TEST_F(Collections, NotifyingDictionary)
{
    // Each entry includes the dictionary's count at the moment of the call, which shows whether
    // the delegate hears of a change before or after it is made.
    struct Recorder : VLNotifyingMutableDictionaryDelegate
    {
        QStringList calls;
        void setObject(const QVariant &object, const QString &key, VLNotifyingMutableDictionary *d) override
        {
            calls << s("set %1=%2 (%3)").arg(key, object.toString()).arg(d->count());
        }
        void removeObjectForKey(const QString &key, VLNotifyingMutableDictionary *d) override
        {
            calls << s("remove %1 (%2)").arg(key).arg(d->count());
        }
    };
    // The capacity is only a hint and adds no entries: the first call after it reports a count of
    // 1.
    const auto dictionary = VLNotifyingMutableDictionary::initWithCapacity(4);
    auto recorder = std::make_shared<Recorder>();
    dictionary->setDelegate(recorder);
    dictionary->setObject(1, s("a"));
    dictionary->setObject(2, s("b"));
    dictionary->removeObjectForKey(s("a"));
    // The counts show that the delegate is called after the change. Setting "a" already reports 1,
    // and removing it from two entries reports 1 as well.
    EXPECT_EQ(recorder->calls, (QStringList{s("set a=1 (1)"), s("set b=2 (2)"), s("remove a (1)")}));
    EXPECT_EQ(dictionary->objectForKey(s("b")), QVariant(2));
    EXPECT_EQ(dictionary->keyEnumerator(), QStringList{s("b")});
}
