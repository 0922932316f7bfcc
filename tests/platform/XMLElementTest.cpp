/*
 * Checks how elements of an XML tree behave when they are looked up, edited, detached, moved,
 * copied, compared and written. Each test builds a tree from markup or from new elements, acts on
 * it through shared handles, and compares the markup, values or handles that come back. Weak
 * pointers show when a tree or document is really gone, so the scopes and reset calls around them
 * are part of what is tested. Later tests set the checks that answer without building strings or
 * handles against the plain accessors, which serve as the reference. The tests share no state,
 * only the small helpers at the top.
 */
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A failed parse is reported with the parser's own message but does not stop the test: the fatal
// assertions of GoogleTest cannot be used in a function that returns a value. The caller then
// holds null, so a test that wants to end there has to assert on the result itself.
std::shared_ptr<VLXMLDocument> parsedDocument(const QString &xml, VLXMLNodeOptions options = VLXMLNodeOptionsNone)
{
    VLError error;
    auto doc = VLXMLDocument::initWithXMLString(xml, options, &error);
    EXPECT_TRUE(doc) << qPrintable(error.localizedDescription());
    return doc;
}

// The counterpart of parsedDocument for a lone element, with the same rule: a failure is recorded
// and null is returned. The caller gets no document variable, so the returned handle is what the
// test holds on to.
std::shared_ptr<VLXMLElement> parsedElement(const QString &xml)
{
    VLError error;
    auto e = VLXMLElement::initWithXMLString(xml, &error);
    EXPECT_TRUE(e) << qPrintable(error.localizedDescription());
    return e;
}

// Gives the children in order as one string, so that a whole edit can be checked with a single
// comparison. Elements appear by name and other nodes as # and their text: an element a followed
// by the text x gives "a,#x".
QString childSummary(const std::shared_ptr<VLXMLElement> &e)
{
    QStringList names;
    for (const auto &child : e->children())
        names << (child->isElement() ? child->name() : QStringLiteral("#") + child->stringValue());
    return names.join(u',');
}

// Turns an expected exception into a value that can be compared. Only VLException is caught;
// another type passes through and fails the test in GoogleTest.
template <typename F>
QString xmlExceptionName(F &&f)
{
    try {
        f();
    } catch (const VLException &e) {
        return e.name();
    }
    // Reached when nothing was thrown. The null string equals none of the exception names, so an
    // edit that wrongly succeeds shows up as a mismatch.
    return QString();
}

} // namespace

// Handles are compared as pointers here: different ways to reach a node must give the same object,
// before the element leaves the tree and after it returns.
TEST(XMLElement, DetachedElementComesBackAsTheSameObjectWithItsChildren)
{
    auto doc = parsedDocument(QStringLiteral("<root><a id=\"1\"><b>x</b><c/></a><d/></root>"));
    auto root = doc->rootElement();
    auto a = root->firstElementForName(u"a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, root->childAtIndex(0));
    EXPECT_EQ(a, root->children().front());
    auto b = a->firstElementForName(u"b");
    EXPECT_EQ(b->parent(), a);

    // What an undo action does: the removal keeps the element alive in a
    // closure that puts it back.
    std::weak_ptr<VLXMLElement> weakA = a;
    // Declared before the detach and filled after it, in the order an undoable edit would follow.
    std::function<void()> undo;
    a->detach();
    // Both handles are captured by value, so the closure owns the element and the root it goes
    // back to. Index 0 is where the element stood. It has to be detached by then, because
    // inserting a child that still has a parent throws.
    undo = [root, a] { root->insertChild(a, 0); };
    // Gives up the test's own handle to the element, leaving the closure's copy and the handle to
    // its child b.
    a.reset();
    EXPECT_FALSE(weakA.expired());
    EXPECT_FALSE(weakA.lock()->hasParent());
    EXPECT_EQ(root->XMLString(), QStringLiteral("<root><d/></root>"));
    EXPECT_EQ(b->parent(), weakA.lock()); // the detached subtree is whole

    // The closure runs before it is cleared: once the element is back under the root the tree
    // holds it, and the closure's references are no longer needed.
    undo();
    undo = nullptr;
    auto back = root->firstElementForName(u"a");
    EXPECT_EQ(back, weakA.lock());
    EXPECT_EQ(back->firstElementForName(u"b"), b);
    EXPECT_EQ(back->rootDocument(), doc);
    // The same markup as at the start, so the element came back at its old place with its
    // attribute and children.
    EXPECT_EQ(root->XMLString(), QStringLiteral("<root><a id=\"1\"><b>x</b><c/></a><d/></root>"));
}

TEST(XMLElement, DetachedSubtreeLivesAsLongAsAnyHandleIntoIt)
{
    auto doc = parsedDocument(QStringLiteral("<root><a><b><c>deep</c></b></a></root>"));
    // Found from the document, so no handle to the elements above it is left behind.
    auto c = doc->nodesForXPath(QStringLiteral("//c")).front()->asElement();
    std::weak_ptr<VLXMLElement> weakA;
    {
        // Lives only in this block. After it, the weak pointer and the handle to the grandchild
        // are what remains of the detached part.
        auto a = doc->rootElement()->firstElementForName(u"a");
        weakA = a;
        a->detach();
    }
    // Only the grandchild is held, and it keeps the detached subtree.
    ASSERT_FALSE(weakA.expired());
    // Walks up from c through b to a. That a can be reached at all shows the ancestors live on,
    // not just the node that is held.
    EXPECT_EQ(c->parent()->parent(), weakA.lock());
    EXPECT_EQ(weakA.lock()->stringValue(), QStringLiteral("deep"));
    // The last handle into the detached subtree. With it the whole subtree goes, parents included.
    c.reset();
    EXPECT_TRUE(weakA.expired());
    // A document writes an XML declaration and a final line break, which the markup of an element
    // does not have.
    EXPECT_EQ(doc->XMLString(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root/>\n"));
}

// Contrasts two handles taken from one document whose own variable goes out of scope: one to an
// element still in the tree, one to an element detached from it.
TEST(XMLElement, ElementOutlivingItsDocumentStaysUsable)
{
    std::weak_ptr<VLXMLDocument> weakDoc;
    std::shared_ptr<VLXMLElement> kept;
    std::shared_ptr<VLXMLElement> detached;
    {
        auto doc = parsedDocument(QStringLiteral("<root><kept>k</kept><gone><x/></gone></root>"));
        weakDoc = doc;
        kept = doc->rootElement()->firstElementForName(u"kept");
        detached = doc->rootElement()->firstElementForName(u"gone");
        detached->detach();
    }
    // An element still in the tree keeps its document alive, although no handle to the document
    // itself is left. The check is fatal because the lines below rely on that document.
    ASSERT_FALSE(weakDoc.expired());
    EXPECT_EQ(kept->rootDocument(), weakDoc.lock());
    // An absolute path needs the whole tree above the element, so a match shows that the root is
    // still there too.
    EXPECT_EQ(kept->nodesForXPath(QStringLiteral("/root/kept")).size(), 1u);
    kept->setStringValue(QStringLiteral("changed"));
    EXPECT_EQ(kept->XMLString(), QStringLiteral("<kept>changed</kept>"));
    // Detaching ended the element's tie to the document: it reports none, yet it can still be
    // written with its own child.
    EXPECT_EQ(detached->rootDocument(), nullptr);
    EXPECT_EQ(detached->XMLString(), QStringLiteral("<gone><x/></gone>"));
    kept.reset();
    detached.reset();
    // Checked only after both handles are dropped. A document still alive here would mean that
    // something inside the tree holds on to it.
    EXPECT_TRUE(weakDoc.expired());
}

// Order is part of the contract because attributes are written in it. Both the list and the markup
// are compared, so a reordering in either is noticed.
TEST(XMLElement, AttributesKeepTheirOrder)
{
    auto e = parsedElement(QStringLiteral("<e z=\"1\" a=\"2\" m=\"3\" empty=\"\"/>"));
    const VLXMLAttributeList expected{{"z", "1"}, {"a", "2"}, {"m", "3"}, {"empty", ""}};
    EXPECT_EQ(e->attributes(), expected);

    // A new value for an existing name keeps the attribute's place, while a new name goes to the
    // end. From z, a, m, empty, setting a, adding b and removing z leaves a, m, empty, b. Removing
    // a name that is not there does nothing.
    e->setAttribute(QStringLiteral("a"), QStringLiteral("20"));
    e->setAttribute(QStringLiteral("b"), QStringLiteral("4"));
    e->removeAttributeForName(u"z");
    e->removeAttributeForName(u"missing");
    EXPECT_EQ(e->XMLString(), QStringLiteral("<e a=\"20\" m=\"3\" empty=\"\" b=\"4\"/>"));
    // An absent attribute gives a null string and one with no text an empty string that is not
    // null. QString compares the two as equal, so the difference has to be asked for with isNull.
    EXPECT_TRUE(e->attributeForName(u"missing").isNull());
    EXPECT_FALSE(e->attributeForName(u"empty").isNull());
    EXPECT_TRUE(e->attributeForName(u"empty").isEmpty());

    // Replaces the whole set: nothing of the four earlier attributes is left, and the new ones are
    // written in the order of the list.
    e->setAttributes({{"y", "1"}, {"x", "2"}});
    EXPECT_EQ(e->XMLString(), QStringLiteral("<e y=\"1\" x=\"2\"/>"));
    EXPECT_EQ(e->attributeCount(), 2);

    // Values survive writing and reading, whatever they hold.
    const QString tricky = QStringLiteral("a&b<c>\"d\"\n\te &amp; \u00e9");
    // A parser turns a raw tab or line break in an attribute value into a space, so these survive
    // only if they are written as character references. The text &amp; must have its own ampersand
    // escaped, or it would be read back as a plain &.
    e->setAttribute(QStringLiteral("v"), tricky);
    EXPECT_EQ(parsedElement(e->XMLString())->attributeForName(u"v"), tricky);
}

TEST(XMLElement, SettingAnAttributeLastMovesItAfterTheOthers)
{
    // Four attributes, one of them prefixed, so that an attribute can be moved from the front and
    // from the middle.
    auto e = parsedElement(QStringLiteral("<e a=\"1\" xml:space=\"preserve\" b=\"2\" c=\"3\"/>"));
    // As removing and adding again would: first, middle, last, and new.
    e->setAttributeLast(QStringLiteral("a"), QStringLiteral("1"));
    // The value is the same as before, yet the attribute still moves: the position changes whether
    // or not the value does.
    EXPECT_EQ(e->XMLString(), QStringLiteral("<e xml:space=\"preserve\" b=\"2\" c=\"3\" a=\"1\"/>"));
    e->setAttributeLast(QStringLiteral("xml:space"), QStringLiteral("default"));
    EXPECT_EQ(e->XMLString(), QStringLiteral("<e b=\"2\" c=\"3\" a=\"1\" xml:space=\"default\"/>"));
    // Already the last one, so only its value changes and its place stays. The name d is new and
    // simply goes after it.
    e->setAttributeLast(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    e->setAttributeLast(QStringLiteral("d"), QStringLiteral("4"));
    EXPECT_EQ(e->XMLString(), QStringLiteral("<e b=\"2\" c=\"3\" a=\"1\" xml:space=\"preserve\" d=\"4\"/>"));
    EXPECT_EQ(e->attributeForName(u"xml:space"), QStringLiteral("preserve"));
    // With a single attribute there is nothing to move past, and the value must still be replaced.
    auto single = parsedElement(QStringLiteral("<e only=\"x\"/>"));
    single->setAttributeLast(QStringLiteral("only"), QStringLiteral("y"));
    EXPECT_EQ(single->XMLString(), QStringLiteral("<e only=\"y\"/>"));
    // The moved attribute is still found, changed and removed like any other.
    e->removeAttributeForName(u"a");
    e->setAttribute(QStringLiteral("b"), QStringLiteral("20"));
    EXPECT_EQ(e->attributes(), (VLXMLAttributeList{{"b", "20"}, {"c", "3"}, {"xml:space", "preserve"}, {"d", "4"}}));
}

// The name keeps its prefix both when it is parsed and when it is set on an element that belongs
// to no document yet.
TEST(XMLElement, XMLSpaceIsAnAttributeByItsQualifiedName)
{
    auto parsed = parsedElement(QStringLiteral("<t xml:space=\"preserve\"/>"));
    EXPECT_EQ(parsed->attributeForName(u"xml:space"), QStringLiteral("preserve"));
    EXPECT_EQ(parsed->attributes().front().name, QStringLiteral("xml:space"));

    auto made = VLXMLElement::initWithName(QStringLiteral("text-run"));
    made->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    auto doc = parsedDocument(QStringLiteral("<rich-text/>"));
    // The attribute was set before the element had a document. Adding it must leave the name
    // readable and must write no namespace declaration, since the xml prefix is bound by the XML
    // standard itself.
    doc->rootElement()->addChild(made);
    EXPECT_EQ(doc->rootElement()->XMLString(),
              QStringLiteral("<rich-text><text-run xml:space=\"preserve\"/></rich-text>"));
    EXPECT_EQ(made->attributeForName(u"xml:space"), QStringLiteral("preserve"));
}

TEST(XMLElement, StringValueIsAllTextBelowAndSettingItReplacesTheChildren)
{
    auto r = parsedElement(QStringLiteral("<r>a<b>b<c>c</c></b><!--not text-->d</r>"));
    // Text is gathered in document order through the levels: a, then b and c from inside the
    // child, then d. The comment between them adds nothing.
    EXPECT_EQ(r->stringValue(), QStringLiteral("abcd"));
    auto b = r->firstElementForName(u"b");

    // The three text and element children and the comment give way to one text node. The text is
    // taken literally, so its angle brackets are written as entities and make no element.
    r->setStringValue(QStringLiteral("new <text>"));
    EXPECT_EQ(r->childCount(), 1);
    EXPECT_EQ(r->XMLString(), QStringLiteral("<r>new &lt;text&gt;</r>"));
    // The replaced child is detached, not emptied: the handle still reaches its own text and its
    // child c.
    EXPECT_FALSE(b->hasParent());
    EXPECT_EQ(b->stringValue(), QStringLiteral("bc"));

    auto text = r->firstChild();
    EXPECT_EQ(text->kind(), VLXMLNode::TextKind);
    // Changing the text through its own node shows in the element at once, because the handle is
    // to the node in the tree and not to a copy.
    text->setStringValue(QStringLiteral("via node"));
    EXPECT_EQ(r->stringValue(), QStringLiteral("via node"));

    // A null string leaves the element with no child at all rather than with an empty text node,
    // and the old text node is detached.
    r->setStringValue(QString());
    EXPECT_EQ(r->childCount(), 0);
    EXPECT_EQ(r->stringValue(), QStringLiteral(""));
    EXPECT_FALSE(text->hasParent());
}

// Follows one child list through the editing calls. The indexes in each call depend on the list
// the previous ones left.
TEST(XMLElement, ChildEditing)
{
    auto e = VLXMLElement::initWithName(QStringLiteral("e"));
    auto make = [](const char *name) { return VLXMLElement::initWithName(QString::fromLatin1(name)); };
    auto c = make("c");
    e->addChild(c);
    e->insertChild(make("a"), 0);
    // Inserted from index 1 in the order given, which turns a,c into a,b1,b2,c.
    e->insertChildren(std::vector<std::shared_ptr<VLXMLElement>>{make("b1"), make("b2")}, 1);
    EXPECT_EQ(childSummary(e), QStringLiteral("a,b1,b2,c"));
    // Replacing index 1 gives a,b,b2,c, so index 2 is then b2, and removing it leaves a,b,c.
    e->replaceChildAtIndex(1, make("b"));
    e->removeChildAtIndex(2);
    EXPECT_EQ(childSummary(e), QStringLiteral("a,b,c"));
    EXPECT_EQ(c->index(), 2);
    e->insertChildBefore(make("bc"), c);
    // With no child to insert before, the new one goes to the end.
    e->insertChildBefore(make("z"), nullptr);
    EXPECT_EQ(childSummary(e), QStringLiteral("a,b,bc,c,z"));
    // The higher index goes first. Removing bc at 2 first would move z from 4 to 3, and the second
    // index would then miss it.
    e->removeChildAtIndex(4);
    e->removeChildAtIndex(2);

    // Current children may be part of the new list.
    auto d = make("d");
    // The list decides both content and order: c and a are kept and moved, d is new, and b, which
    // is not named, drops out.
    e->setChildren(std::vector<std::shared_ptr<VLXMLElement>>{c, d, e->childAtIndex(0)->asElement()});
    EXPECT_EQ(childSummary(e), QStringLiteral("c,d,a"));
    EXPECT_EQ(e->elementsForName(u"d").front(), d);

    // Adjacent text nodes stay separate nodes with their own handles.
    auto t1 = VLXMLNode::textWithStringValue(QStringLiteral("x"));
    auto t2 = VLXMLNode::textWithStringValue(QStringLiteral("y"));
    // Gives a list of plain nodes where the call above gave elements; the three elements are
    // replaced by the two texts.
    e->setChildren(std::vector<std::shared_ptr<VLXMLNode>>{t1, t2});
    EXPECT_EQ(e->childCount(), 2);
    // Changes the first text only. The result zy shows that the second node was neither merged
    // into it nor overwritten.
    t1->setStringValue(QStringLiteral("z"));
    EXPECT_EQ(e->stringValue(), QStringLiteral("zy"));
}

// The root has two children, a and c, which sets the limits the range cases step over. A wrong
// index gives the range exception, while a child that has a parent, appears twice or would make a
// cycle gives the inconsistency one.
TEST(XMLElement, InvalidChildEditsThrowAndChangeNothing)
{
    auto doc = parsedDocument(QStringLiteral("<root><a><b/></a><c/></root>"));
    auto root = doc->rootElement();
    auto a = root->firstElementForName(u"a");
    auto b = a->firstElementForName(u"b");
    auto loose = VLXMLElement::initWithName(QStringLiteral("loose"));

    const QString inconsistency = QStringLiteral("NSInternalInconsistencyException");
    const QString range = QStringLiteral("NSRangeException");
    EXPECT_EQ(xmlExceptionName([&] { root->addChild(b); }), inconsistency);
    EXPECT_EQ(xmlExceptionName([&] { b->addChild(root); }), inconsistency);
    // With two children, 2 is the position after the last one, so 3 is the first index that lies
    // outside.
    EXPECT_EQ(xmlExceptionName([&] { root->insertChild(loose, 3); }), range);
    EXPECT_EQ(xmlExceptionName([&] { root->insertChildBefore(loose, b); }), range) << "b is no child of root";
    // The reference child is a valid one here, so the refusal comes from b still having a parent.
    EXPECT_EQ(xmlExceptionName([&] { root->insertChildBefore(b, a); }), inconsistency);
    EXPECT_EQ(xmlExceptionName([&] { root->removeChildAtIndex(2); }), range);
    EXPECT_EQ(xmlExceptionName([&] { root->replaceChildAtIndex(-1, loose); }), range);
    // The element is free and the index valid; what is wrong is only that the same element is
    // listed twice.
    EXPECT_EQ(xmlExceptionName([&] {
                  root->insertChildren(std::vector<std::shared_ptr<VLXMLElement>>{loose, loose}, 0);
              }),
              inconsistency);
    // A long list is checked another way than a short one.
    std::vector<std::shared_ptr<VLXMLNode>> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(VLXMLElement::initWithName(QStringLiteral("n")));
    // Makes the list 21 entries long with one repeat, the element at index 3 again at index 20.
    many.push_back(many[3]);
    EXPECT_EQ(xmlExceptionName([&] { root->insertChildren(many, 0); }), inconsistency);
    EXPECT_EQ(xmlExceptionName([&] { root->insertChild(b, 0); }), inconsistency) << "b has a parent";
    EXPECT_EQ(xmlExceptionName([&] { root->insertChild(loose, -1); }), range);
    // Detaches the top element first, so that having a parent is no longer a reason to refuse it.
    // What is left is that b lies inside a.
    a->detach();
    EXPECT_EQ(xmlExceptionName([&] { b->addChild(a); }), inconsistency); // a cycle
    // Reading past the end gives null, unlike the edits, which throw for a bad index.
    EXPECT_EQ(root->childAtIndex(5), nullptr);
    // Only the detach above has changed the tree. Had a refused call inserted part of its list
    // before throwing, the extra elements would stand here.
    EXPECT_EQ(root->XMLString(), QStringLiteral("<root><c/></root>"));
    EXPECT_FALSE(loose->hasParent());
}

TEST(XMLElement, XPathUsesTheElementAsContext)
{
    auto doc = parsedDocument(QStringLiteral(
        "<doc><maps><map id=\"1\"><font name=\"a\"/><font name=\"b\"/></map><map id=\"2\"/></maps></doc>"));
    // Takes the first map, the one with id 1 and two fonts, as the element the paths start from.
    auto map = doc->rootElement()->firstElementForName(u"maps")->firstElementForName(u"map");

    // A relative path sees the children of the context element. The match is the same object the
    // child list gives.
    auto fonts = map->nodesForXPath(QStringLiteral("font[@name='b']"));
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts.front(), map->childAtIndex(1));
    EXPECT_EQ(map->nodesForXPath(QStringLiteral("..")).front()->name(), QStringLiteral("maps"));
    // An absolute path starts at the top of the document whatever the context element is, so it
    // finds both maps.
    EXPECT_EQ(map->nodesForXPath(QStringLiteral("/doc/maps/map")).size(), 2u);
    // Results that are not nodes come back as plain values: an attribute as its string and a count
    // as a double, the number type of XPath.
    EXPECT_EQ(map->objectsForXPath(QStringLiteral("@id")), QVariantList{QStringLiteral("1")});
    EXPECT_EQ(map->objectsForXPath(QStringLiteral("count(font)")), QVariantList{2.0});

    VLError error;
    // Finding nothing is not an error: the list is empty and the error stays null. Only a path
    // that cannot be parsed sets it, so callers have to look at the error to tell the two apart.
    EXPECT_TRUE(map->nodesForXPath(QStringLiteral("./missing"), &error).empty());
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(map->nodesForXPath(QStringLiteral("font[@name="), &error).empty());
    EXPECT_EQ(error.domain(), VLXMLNode::ErrorDomain);
    EXPECT_FALSE(error.localizedDescription().isEmpty());

    // Detached, "/" is the top of the element's own tree.
    map->detach();
    EXPECT_EQ(map->nodesForXPath(QStringLiteral("/map/font")).size(), 2u);
    EXPECT_EQ(map->nodesForXPath(QStringLiteral("//map")).size(), 1u);
    // The document finds just the map with id 2 and the detached tree just the map with id 1, so
    // neither search crosses into the other tree.
    EXPECT_EQ(doc->nodesForXPath(QStringLiteral("//map")).size(), 1u);
    EXPECT_FALSE(map->hasParent());
}

TEST(XMLElement, DeepCopyIsEqualAndIndependent)
{
    // The markup holds an attribute, a text, a comment and an empty element, so that a kind of
    // content missing from the copy would make it unequal.
    auto original = parsedElement(QStringLiteral("<a x=\"1\"><b>t<!--c--></b><c/></a>"));
    auto copy = original->copy();
    EXPECT_NE(copy, original);
    EXPECT_TRUE(copy->isEqual(original));
    EXPECT_FALSE(copy->hasParent());
    // The children are new objects too. Sharing them would let the edit below reach the original.
    EXPECT_NE(copy->firstChild(), original->firstChild());
    copy->firstElementForName(u"b")->setStringValue(QStringLiteral("changed"));
    EXPECT_FALSE(copy->isEqual(original));
    EXPECT_EQ(original->XMLString(), QStringLiteral("<a x=\"1\"><b>t<!--c--></b><c/></a>"));

    // Split text counts as the text it makes.
    auto split = VLXMLElement::initWithName(QStringLiteral("e"));
    split->addChild(VLXMLNode::textWithStringValue(QStringLiteral("a")));
    // An empty text node between the two must not count: a, nothing and b make ab, equal to the
    // single parsed text.
    split->addChild(VLXMLNode::textWithStringValue(QStringLiteral("")));
    split->addChild(VLXMLNode::textWithStringValue(QStringLiteral("b")));
    EXPECT_TRUE(split->isEqual(parsedElement(QStringLiteral("<e>ab</e>"))));
    EXPECT_TRUE(split->copy()->isEqual(split));
}

// Leaving named child elements out writes what a copy without them writes,
// pretty or not, and leaves the element itself whole; only direct children
// go, and an element left with no child is written empty.
TEST(XMLElement, MarkupLeavingOutChildElementsIsThatOfACopyWithoutThem)
{
    // Three shapes of the same element: one whose direct skip itself holds another node and skip,
    // one with nothing but a skip, and one inside a kept element that preserves white space.
    const auto doc = parsedDocument(QStringLiteral(
        "<top><node id=\"1\" kind=\"a\"><view x=\"2\"/><skip><node><skip/></node></skip><t>one</t></node>"
        "<node><skip/></node><kept xml:space=\"preserve\"><node> <skip/><b/> </node></kept></top>"));
    const auto top = doc->rootElement();
    // Finds direct children of the top only, so the node nested inside skip is not taken and the
    // third one is added by hand.
    std::vector<std::shared_ptr<VLXMLElement>> nodes = top->elementsForName(u"node");
    nodes.push_back(top->firstElementForName(u"kept")->firstElementForName(u"node"));
    ASSERT_EQ(nodes.size(), 3u);
    for (const auto &node : nodes) {
        const QString whole = node->XMLString();
        // The expected markup comes from a copy with its direct skip children detached, so the
        // node under test is only read.
        auto copy = node->copy();
        for (const auto &skipped : copy->elementsForName(u"skip"))
            skipped->detach();
        for (VLXMLNodeOptions options : {VLXMLNodeOptionsNone, VLXMLNodePrettyPrint}) {
            const QByteArray left = node->XMLDataLeavingOutChildElements(u"skip", options);
            // The last node gets a literal result: its copy has no parent, so the xml:space of the
            // kept element does not reach the copy and pretty printing could treat the two
            // differently.
            if (node == nodes.back()) {
                // Inside xml:space="preserve" its white space stays as it is.
                EXPECT_EQ(left, QByteArray("<node> <b/> </node>"));
            } else {
                EXPECT_EQ(left, copy->XMLData(options));
            }
        }
        // Leaving children out is a matter of writing only, so the element's full markup is the
        // same after each round.
        EXPECT_EQ(node->XMLString(), whole);
    }
    EXPECT_EQ(nodes.at(1)->XMLDataLeavingOutChildElements(u"skip"), QByteArray("<node/>"));
    EXPECT_TRUE(nodes.front()->XMLDataLeavingOutChildElements(u"skip").contains("<t>one</t>"));
}

// Attribute order does not matter but child order does, and comments count. An attribute with an
// empty value is not the same as a missing one.
TEST(XMLElement, EqualityComparesNamesAttributesAndChildren)
{
    struct Case
    {
        const char *left;
        const char *right;
        bool equal;
    };
    const Case cases[] = {
        {"<a x=\"1\" y=\"2\"/>", "<a y=\"2\" x=\"1\"/>", true},
        {"<a x=\"1\"/>", "<a x=\"2\"/>", false},
        {"<a x=\"1\"/>", "<a x=\"1\" y=\"\"/>", false},
        {"<a/>", "<b/>", false},
        {"<a><b/><c/></a>", "<a><c/><b/></a>", false},
        {"<a>t</a>", "<a>u</a>", false},
        {"<a><b>t</b></a>", "<a><b>t</b></a>", true},
        {"<a><!--c--></a>", "<a/>", false},
        {"<a>t<b/></a>", "<a><b/>t</a>", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parsedElement(QString::fromUtf8(c.left))->isEqual(parsedElement(QString::fromUtf8(c.right))), c.equal)
            << c.left << " vs " << c.right;
    }
}

TEST(XMLElement, MovingBetweenDocumentsOutlivesTheSource)
{
    auto target = parsedDocument(QStringLiteral("<b/>"));
    // Watches the source document, which has to be gone once the moved elements live in the
    // target.
    std::weak_ptr<VLXMLDocument> weakSource;
    std::shared_ptr<VLXMLElement> run;
    std::shared_ptr<VLXMLElement> namespaced;
    {
        // The prefix f is declared on the source's root, not on the element that is moved away.
        // Its declaration therefore has to come along, or the written target could not be parsed
        // again.
        auto source = parsedDocument(QStringLiteral(
            "<a xmlns:f=\"urn:f\"><t xml:space=\"preserve\"><p/> <p/></t><f:x f:y=\"1\"><f:z/></f:x></a>"));
        weakSource = source;
        run = source->rootElement()->firstElementForName(u"t");
        namespaced = source->rootElement()->firstElementForName(u"f:x");
        run->detach();
        namespaced->detach();
    }
    target->rootElement()->addChild(run);
    target->rootElement()->addChild(namespaced);
    // Both elements now belong to the target, and nothing taken from the source may keep it alive.
    EXPECT_TRUE(weakSource.expired());
    EXPECT_EQ(run->rootDocument(), target);

    const QString written = target->XMLString();
    // The space between the two p elements is content under xml:space and must come through the
    // move and the writing.
    EXPECT_TRUE(written.contains(QStringLiteral("<t xml:space=\"preserve\"><p/> <p/></t>"))) << qPrintable(written);
    auto reread = parsedDocument(written);
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->rootElement()->isEqual(target->rootElement()));
    EXPECT_EQ(namespaced->attributeForName(u"f:y"), QStringLiteral("1"));
    // Selecting by local name avoids having to bind the prefix for the query. The single match is
    // the child f:z, so the subtree below the moved element came along.
    EXPECT_EQ(reread->nodesForXPath(QStringLiteral("/b/*[local-name()='x']/*")).size(), 1u);
}

// Parsed documents keep element and attribute names in a dictionary of their
// own, and short texts inside their nodes; new elements do neither.  Nodes
// moved either way, edited and freed in any order must keep their names and
// texts (the sanitizer build catches a name freed by the wrong owner).
TEST(XMLElement, NamesAndShortTextsSurviveMovesBetweenParsedAndNewTrees)
{
    const QString markup =
        QStringLiteral("<map><node id=\"E6E8A34A-2007-47DF-81B1-3C62D997CA9D\" mode=\"Fit\" at=\"0.00000,0.00000\">"
                       "<sides><left layout-mode=\"Fit\"/><right w=\"1\"/></sides>ab</node></map>");
    std::shared_ptr<VLXMLElement> holder = VLXMLElement::initWithName(QStringLiteral("holder"));
    std::shared_ptr<VLXMLElement> node;
    {
        auto parsed = parsedDocument(markup);
        ASSERT_TRUE(parsed);
        node = parsed->rootElement()->firstElementForName(u"node");
        // Taken out before it is added elsewhere, since an element with a parent is refused.
        node->detach();
        // A parsed node goes under a new element, a new one into the parsed tree.
        holder->addChild(node);
        auto made = VLXMLElement::initWithName(QStringLiteral("made"));
        made->setAttribute(QStringLiteral("k"), QStringLiteral("v"));
        made->addChild(VLXMLElement::initWithName(QStringLiteral("inner"), QStringLiteral("text")));
        parsed->rootElement()->addChild(made);
        // The parsed node has left already, so the map holds just the new element, written out of
        // a tree that mixes both kinds.
        EXPECT_EQ(parsed->rootElement()->XMLString(),
                  QStringLiteral("<map><made k=\"v\"><inner>text</inner></made></map>"));
        made->detach();
        holder->addChild(made);
    }
    // The parsed document is gone; what came from it is the holder's now.
    node->setAttribute(QStringLiteral("mode"), QStringLiteral("Fill"));
    // Edits an element two levels inside the parsed node, after the document variable it came from
    // is gone.
    node->firstElementForName(u"sides")->firstElementForName(u"left")->setStringValue(QStringLiteral("x"));
    EXPECT_EQ(holder->XMLString(),
              QStringLiteral("<holder><node id=\"E6E8A34A-2007-47DF-81B1-3C62D997CA9D\" mode=\"Fill\" "
                             "at=\"0.00000,0.00000\"><sides><left layout-mode=\"Fit\">x</left><right w=\"1\"/>"
                             "</sides>ab</node><made k=\"v\"><inner>text</inner></made></holder>"));

    // And back into a parsed tree and into a new document, each dropped in turn.
    auto second = parsedDocument(QStringLiteral("<other a=\"b\"/>"));
    auto sides = node->firstElementForName(u"sides");
    sides->detach();
    second->rootElement()->addChild(sides);
    auto fresh = VLXMLDocument::document();
    // A second move for the same node, now from the new holder to be the root of a document made
    // without parsing.
    node->detach();
    fresh->setRootElement(node);
    // Taken while the node stands in its third tree, so the copy has to bring names that came from
    // the first document.
    auto copy = fresh->rootElement()->copy();
    fresh.reset();
    holder.reset();
    EXPECT_EQ(
        second->rootElement()->XMLString(),
        QStringLiteral("<other a=\"b\"><sides><left layout-mode=\"Fit\">x</left><right w=\"1\"/></sides></other>"));
    second.reset();
    // Read only after the variables fresh, holder and second have been reset: the node and its
    // copy must not lean on storage those released.
    EXPECT_EQ(node->attributeForName(u"at"), QStringLiteral("0.00000,0.00000"));
    EXPECT_EQ(copy->XMLString(), node->XMLString());
}

TEST(XMLElement, LookupsByNameMatchWholeQualifiedNames)
{
    // Long enough, as its text says, to pass the short-name buffer. The markup uses it for an
    // element and for its attribute, so both lookups are tried with it.
    const QString longName = QStringLiteral("a-name-longer-than-the-buffer-a-lookup-keeps-for-short-names-0123456789");
    auto doc = parsedDocument(QStringLiteral("<root xmlns:p=\"urn:p\"><p:item a=\"1\" p:a=\"2\"/><item/><itemx/>"
                                             "<caf\u00e9 \u00e9t\u00e9=\"3\"/><%1 %1=\"4\"/></root>")
                                  .arg(longName));
    const auto root = doc->rootElement();
    struct Case
    {
        QString name;
        int count;
    };
    // The root holds a prefixed item, a plain one and an itemx. A name that is only the start of
    // another, lacks its prefix or carries an unknown one must not match.
    const Case cases[] = {
        {QStringLiteral("item"), 1},
        {QStringLiteral("p:item"), 1},
        {QStringLiteral("p:itemx"), 0},
        {QStringLiteral("ite"), 0},
        {QStringLiteral("q:item"), 0},
        {QStringLiteral(":item"), 0},
        {QStringLiteral("caf\u00e9"), 1},
        {QStringLiteral("cafe"), 0},
        {longName, 1},
        {longName.chopped(1), 0},
        {QStringLiteral("item") + QChar(0) + QStringLiteral("x"), 0},
    };
    // Three lookups have to agree on the same name: the list of matches, the first match, and the
    // test that the name is there.
    for (const Case &c : cases) {
        EXPECT_EQ(int(root->elementsForName(c.name).size()), c.count) << qPrintable(c.name);
        EXPECT_EQ(root->firstElementForName(c.name) != nullptr, c.count > 0) << qPrintable(c.name);
        EXPECT_EQ(root->hasElementsForAllNames({c.name}), c.count > 0) << qPrintable(c.name);
    }
    const auto prefixed = root->firstElementForName(u"p:item");
    EXPECT_EQ(prefixed->attributeForName(u"a"), QStringLiteral("1"));
    EXPECT_EQ(prefixed->attributeForName(u"p:a"), QStringLiteral("2"));
    // The element does have a plain a. A prefix that is not known must not be dropped to fall back
    // on it.
    EXPECT_TRUE(prefixed->attributeForName(u"q:a").isNull());
    EXPECT_EQ(root->firstElementForName(QStringLiteral("caf\u00e9"))->attributeForName(QStringLiteral("\u00e9t\u00e9")),
              QStringLiteral("3"));
    EXPECT_EQ(root->firstElementForName(longName)->attributeForName(longName), QStringLiteral("4"));

    // All of several names, in any order; one missing is enough to say no.
    EXPECT_TRUE(root->hasElementsForAllNames({}));
    EXPECT_TRUE(
        root->hasElementsForAllNames({QStringLiteral("itemx"), QStringLiteral("p:item"), QStringLiteral("item")}));
    EXPECT_FALSE(root->hasElementsForAllNames({QStringLiteral("item"), QStringLiteral("other")}));
    EXPECT_FALSE(VLXMLElement::initWithName(QStringLiteral("e"))->hasElementsForAllNames({QStringLiteral("item")}));
}

// The children of an element, taken only when every child node is an
// element of that name (as a list of elements beside a count of the
// children would tell).
TEST(XMLElement, ChildrenAreAllElementsForName)
{
    struct Case
    {
        const char *markup;
        int count; // -1: not all of them
    };
    // An element with no children answers no, not yes with an empty list. A default namespace adds
    // no prefix, so the last case still matches by plain name.
    const Case cases[] = {
        {"<t/>", -1},
        {"<t><n/></t>", 1},
        {"<t><n a=\"1\"/><n><x/></n><n/></t>", 3},
        {"<t><n/><m/><n/></t>", -1},
        {"<t><n/>text</t>", -1},
        {"<t><n/><!--c--></t>", -1},
        {"<t xmlns:p=\"urn:p\"><n/><p:n/></t>", -1},
        {"<t xmlns=\"urn:d\"><n/><n/></t>", 2},
    };
    for (const Case &c : cases) {
        const auto doc = parsedDocument(QString::fromUtf8(c.markup));
        const auto root = doc->rootElement();
        // Starts with an unrelated entry, so a success that added to the list instead of replacing
        // it would differ from elementsForName.
        std::vector<std::shared_ptr<VLXMLElement>> found{root};
        const bool all = root->childrenAreAllElementsForName(u"n", found);
        EXPECT_EQ(all, c.count >= 0) << c.markup;
        // After a refusal the list is not looked at, so its content is left open in that case.
        if (all) {
            EXPECT_EQ(found, root->elementsForName(u"n")) << c.markup;
            EXPECT_EQ(int(found.size()), c.count) << c.markup;
        }
    }
}

// A child of one name holding a child of another, looked for in any of the
// children; prefixed names, deeper descendants and other kinds of node do not
// count.
TEST(XMLElement, HasGrandchildElementWithPlainNames)
{
    struct Case
    {
        const char *markup;
        bool found;
    };
    // In the fifth case the first two runs hold no m and the one in other does not count, so the
    // search has to go on to the third run. The last case has m as the text of a comment and as
    // the target of a processing instruction, neither of which is an element.
    const Case cases[] = {
        {"<t/>", false},
        {"<t><run/></t>", false},
        {"<t><run>text</run></t>", false},
        {"<t><run>a<m/>b</run></t>", true},
        {"<t><run>a</run><run/><other><m/></other><run>b<m/></run></t>", true},
        {"<t><run><x><m/></x></run></t>", false},
        {"<t xmlns:p=\"urn:p\"><p:run><m/></p:run><run><p:m/></run></t>", false},
        {"<t xmlns=\"urn:d\"><run><m/></run></t>", true},
        {"<t><run><!--m--><?m?></run></t>", false},
    };
    for (const Case &c : cases) {
        const auto doc = parsedDocument(QString::fromUtf8(c.markup));
        EXPECT_EQ(doc->rootElement()->hasGrandchildElementWithPlainNames("run", "m"), c.found) << c.markup;
    }
}

TEST(XMLElement, HasAttributesComparesNamesAndValuesInOrder)
{
    // The namespace declaration is not among the attributes: the list that matches below has three
    // entries although four are written in the tag.
    const auto e = parsedElement(QStringLiteral("<e xmlns:p=\"urn:p\" b=\"1\" p:a=\"x &amp; y\" c=\"\"/>"));
    const VLXMLAttributeList all = e->attributes();
    EXPECT_TRUE(e->hasAttributes(all));
    // Values are compared as read, with the entity resolved to &, and a null string stands for the
    // empty value of c.
    EXPECT_TRUE(e->hasAttributes({{QStringLiteral("b"), QStringLiteral("1")},
                                  {QStringLiteral("p:a"), QStringLiteral("x & y")},
                                  {QStringLiteral("c"), QString()}}));
    // Each list differs in one way: empty, cut short, in another order, a trailing space in a
    // value, a missing prefix, or one entry too many.
    const QList<VLXMLAttributeList> differing{
        {},
        {{QStringLiteral("b"), QStringLiteral("1")}},
        {{QStringLiteral("p:a"), QStringLiteral("x & y")},
         {QStringLiteral("b"), QStringLiteral("1")},
         {QStringLiteral("c"), QString()}},
        {{QStringLiteral("b"), QStringLiteral("1")},
         {QStringLiteral("p:a"), QStringLiteral("x & y ")},
         {QStringLiteral("c"), QString()}},
        {{QStringLiteral("b"), QStringLiteral("1")},
         {QStringLiteral("a"), QStringLiteral("x & y")},
         {QStringLiteral("c"), QString()}},
        {{QStringLiteral("b"), QStringLiteral("1")},
         {QStringLiteral("p:a"), QStringLiteral("x & y")},
         {QStringLiteral("c"), QString()},
         {QStringLiteral("d"), QString()}},
    };
    for (const VLXMLAttributeList &list : differing)
        EXPECT_FALSE(e->hasAttributes(list)) << list.size();
    EXPECT_TRUE(VLXMLElement::initWithName(QStringLiteral("n"))->hasAttributes({}));
}

// The checks made without building strings answer as the string forms would.
TEST(XMLElement, ChecksWithoutStringsAgreeWithTheStrings)
{
    // Holds characters that are allowed but easy to refuse by mistake: a tab, an accented letter
    // and one outside the 16-bit range.
    const auto clean = parsedElement(QStringLiteral(
        "<rich-text xml:space=\"preserve\" a=\"\u00e9\"><text-run b=\"\">x\ty\U0001F600<p/></text-run></rich-text>"));
    EXPECT_TRUE(clean->holdsOnlyXMLCharacters());
    EXPECT_TRUE(clean->hasPlainName("rich-text"));
    EXPECT_FALSE(clean->hasPlainName("text-run"));
    EXPECT_TRUE(clean->hasAttributeValue(u"xml:space", "preserve"));
    EXPECT_FALSE(clean->hasAttributeValue(u"xml:space", "default"));
    // A missing attribute does not match the empty value, while the one that is there and empty
    // does, as the next line shows.
    EXPECT_FALSE(clean->hasAttributeValue(u"missing", ""));
    EXPECT_TRUE(clean->firstElementForName(u"text-run")->hasAttributeValue(u"b", ""));

    // A character XML cannot hold, deep in a text or in an attribute value.
    auto run = clean->firstElementForName(u"text-run");
    run->firstElementForName(u"p")->setStringValue(QStringLiteral("a\u0001"));
    EXPECT_FALSE(clean->holdsOnlyXMLCharacters());
    // Clears the text again, so that the attribute value below is the only thing left that can
    // make the check fail.
    run->firstElementForName(u"p")->setStringValue(QString());
    EXPECT_TRUE(clean->holdsOnlyXMLCharacters());
    run->setAttribute(QStringLiteral("b"), QStringLiteral("\u001F"));
    EXPECT_FALSE(clean->holdsOnlyXMLCharacters());

    // A prefixed name is not a plain one.
    const auto prefixed = parsedElement(QStringLiteral("<x:t xmlns:x=\"urn:x\"/>"));
    EXPECT_FALSE(prefixed->hasPlainName("t"));

    // Texts longer than a few characters are checked several at a time: a
    // character XML cannot hold is found wherever it stands among them.
    run->setAttribute(QStringLiteral("b"), QString());
    ASSERT_TRUE(clean->holdsOnlyXMLCharacters());
    const QString plain = QStringLiteral("0123456789abcdefghij");
    // Tries all twenty positions, because a check that reads several bytes at once can miss a
    // character at the start, the end or the edge of a step.
    for (qsizetype at = 0; at < plain.size(); ++at) {
        for (const QChar bad : {QChar(0x01), QChar(0x1F), QChar(0xFFFE)}) {
            // The bad character takes the place of the one at that position, so the length stays
            // twenty: at 2 the text is 01, the bad character, then 3 to j. U+FFFE takes three
            // bytes in UTF-8, so it tests more than a comparison of single bytes.
            const QString text = plain.left(at) + bad + plain.mid(at + 1);
            run->setStringValue(text);
            EXPECT_FALSE(clean->holdsOnlyXMLCharacters()) << at << ' ' << int(bad.unicode());
        }
        // Tab, line feed and carriage return are the control characters XML 1.0 allows. They are
        // inserted rather than swapped in, which also shifts where the rest of the text falls.
        run->setStringValue(plain.left(at) + QStringLiteral("\t\n\r") + plain.mid(at));
        EXPECT_TRUE(clean->holdsOnlyXMLCharacters()) << at;
    }
}

// The first child's checks made together, without its handle, answer what
// the element's own checks answer of it.
TEST(XMLElement, FirstChildCleanCheckAgreesWithTheChildsOwnChecks)
{
    // The first three pass the check and differ in the media element: none, directly in a
    // text-run, and deeper in another child. The others each fail on something else, such as a
    // wrong or missing attribute, a prefix, another name, a text in first place or no child.
    const char *const cases[] = {
        "<t><rich-text xml:space=\"preserve\"><text-run>x</text-run></rich-text><notes/></t>",
        "<t><rich-text xml:space=\"preserve\"><text-run><media-element/></text-run></rich-text></t>",
        "<t><rich-text xml:space=\"preserve\"><text-run/><x><media-element/></x></rich-text></t>",
        "<t><rich-text xml:space=\"default\"><text-run>x</text-run></rich-text></t>",
        "<t><rich-text><text-run>x</text-run></rich-text></t>",
        "<t xmlns:p=\"urn:p\"><p:rich-text xml:space=\"preserve\"/></t>",
        "<t><text-run xml:space=\"preserve\"/></t>",
        "<t>text<rich-text xml:space=\"preserve\"/></t>",
        "<t/>",
    };
    for (const char *markup : cases) {
        const auto doc = parsedDocument(QString::fromUtf8(markup));
        const auto own = doc->rootElement();
        // Null when there is no child to take. The expected value below starts by testing it, and
        // the combined check has to answer no on its own.
        const auto child = own->childCount() > 0 ? own->childAtIndex(0)->asElement() : nullptr;
        const bool expected = child && child->hasPlainName("rich-text")
                              && child->hasAttributeValue(u"xml:space", "preserve") && child->holdsOnlyXMLCharacters();
        bool holdsMedia = false;
        EXPECT_EQ(own->firstChildIsCleanElement("rich-text", u"xml:space", "preserve", "text-run", "media-element",
                                                &holdsMedia),
                  expected)
            << markup;
        // The media answer is compared only when the check succeeds; after a refusal its value is
        // left open.
        if (expected)
            EXPECT_EQ(holdsMedia, child->hasGrandchildElementWithPlainNames("text-run", "media-element")) << markup;
    }

    // A character XML cannot hold, in a text or in an attribute value.
    const auto doc =
        parsedDocument(QStringLiteral("<t><rich-text xml:space=\"preserve\"><text-run>x</text-run></rich-text></t>"));
    const auto own = doc->rootElement();
    const auto run = own->firstElementForName(u"rich-text")->firstElementForName(u"text-run");
    // Starts as true, so the false expected below can only come from the call having written it.
    bool holdsMedia = true;
    ASSERT_TRUE(
        own->firstChildIsCleanElement("rich-text", u"xml:space", "preserve", "text-run", "media-element", &holdsMedia));
    EXPECT_FALSE(holdsMedia);
    run->setStringValue(QStringLiteral("a\u0001"));
    EXPECT_FALSE(
        own->firstChildIsCleanElement("rich-text", u"xml:space", "preserve", "text-run", "media-element", &holdsMedia));
    // Empties the text before the attribute is spoiled, so the second refusal is due to the
    // attribute alone.
    run->setStringValue(QString());
    run->setAttribute(QStringLiteral("b"), QStringLiteral("\u001F"));
    EXPECT_FALSE(
        own->firstChildIsCleanElement("rich-text", u"xml:space", "preserve", "text-run", "media-element", &holdsMedia));
}

// Attributes taken from a list of names in its order, each text where it
// stands; any other name, a prefix or an order against the list's refuses
// them all.
TEST(XMLElement, AttributeTextsAmongFollowTheListsOrder)
{
    struct Case
    {
        const char *markup;
        bool taken;
        std::vector<int> found;
        std::vector<const char *> texts;
    };
    // The list asked for is a, b, c, and found holds positions in it. Attributes a and c therefore
    // give 0 and 2, with b skipped, and their texts stand at 0 and 1 of the result.
    const Case cases[] = {
        {"<e/>", true, {}, {}},
        {"<e b=\"2\"/>", true, {1}, {"2"}},
        {"<e a=\"\" c=\"x y\"/>", true, {0, 2}, {"", "x y"}},
        {"<e a=\"1\" b=\"2\" c=\"3\"/>", true, {0, 1, 2}, {"1", "2", "3"}},
        {"<e b=\"2\" a=\"1\"/>", false, {}, {}},
        {"<e a=\"1\" d=\"4\"/>", false, {}, {}},
        {"<e xmlns:p=\"urn:p\" p:a=\"1\"/>", false, {}, {}},
        // An internal entity is read as its text.
        {"<!DOCTYPE e [<!ENTITY x \"X\">]><e a=\"1&x;\"/>", true, {0}, {"1X"}},
    };
    for (const Case &c : cases) {
        const auto doc = parsedDocument(QString::fromUtf8(c.markup));
        ASSERT_TRUE(doc) << c.markup;
        // Starts with values no result can have, so a slot or count that was not filled is
        // noticed. There is room for three because no more than the three names can be found.
        int found[3] = {-1, -1, -1};
        QByteArrayView texts[3];
        int count = -1;
        ASSERT_EQ(doc->rootElement()->attributeTextsAmong({"a", "b", "c"}, found, texts, &count), c.taken) << c.markup;
        // A refusal is checked by the return value alone; what the outputs hold then is not part
        // of the contract.
        if (!c.taken)
            continue;
        ASSERT_EQ(count, int(c.found.size())) << c.markup;
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(found[k], c.found[k]) << c.markup;
            EXPECT_EQ(texts[k], QByteArrayView(c.texts[k])) << c.markup;
        }
    }
}

// An attribute's text read where it stands, alone or with the others in
// order, is what attributeForName gives; qualified names match as there.
TEST(XMLElement, AttributeTextsInPlaceAgreeWithTheStrings)
{
    auto doc =
        parsedDocument(QStringLiteral("<root xmlns:p=\"urn:p\"><e id=\"A-1\" type=\"caf\u00e9\" ref=\"\" p:a=\"2\" "
                                      "pa=\"3\"/></root>"));
    const auto e = doc->rootElement()->firstElementForName(u"e");
    // The names that are there are mixed with near misses, such as a bare prefix, a missing
    // prefix, an unknown one and p:ab, which only begins like p:a. Each lookup must give null
    // exactly where attributeForName does.
    for (const QString &name :
         {QStringLiteral("id"), QStringLiteral("type"), QStringLiteral("ref"), QStringLiteral("p:a"),
          QStringLiteral("pa"), QStringLiteral("a"), QStringLiteral("p:"), QStringLiteral(":a"), QStringLiteral("p:ab"),
          QStringLiteral("p"), QStringLiteral("q:a"), QStringLiteral("p:a:")}) {
        const QString value = e->attributeForName(name);
        // A view owns no bytes, so it is read at once, while the element is held and unchanged.
        const QByteArrayView text = e->attributeTextInPlace(name);
        EXPECT_EQ(text.isNull(), value.isNull()) << qPrintable(name);
        EXPECT_EQ(QString::fromUtf8(text), value) << qPrintable(name);
        EXPECT_EQ(e->hasAttributeForName(name), !value.isNull()) << qPrintable(name);
    }
    EXPECT_EQ(e->attributeForName(u"p:a"), QStringLiteral("2"));
    EXPECT_EQ(e->attributeForName(u"type"), QStringLiteral("caf\u00e9"));
    EXPECT_TRUE(e->attributeForName(u"a").isNull());

    QByteArrayView texts[3];
    EXPECT_FALSE(e->attributeTextsInOrder({"id", "type", "ref"}, texts)); // more follow
    // Kept in a variable because the views filled below do not own their text.
    const auto plain = parsedElement(QStringLiteral("<e id=\"A-1\" type=\"caf\u00e9\" ref=\"\"/>"));
    ASSERT_TRUE(plain->attributeTextsInOrder({"id", "type", "ref"}, texts));
    EXPECT_EQ(texts[0], QByteArrayView("A-1"));
    EXPECT_EQ(QString::fromUtf8(texts[1]), QStringLiteral("caf\u00e9"));
    // An attribute that is there but empty gives an empty view that is not null, which keeps it
    // apart from a missing one.
    EXPECT_TRUE(texts[2].isEmpty());
    EXPECT_FALSE(texts[2].isNull());
    // The names have to cover the attributes exactly and in their order: a swapped pair is
    // refused, and so is a list that leaves out the last one.
    EXPECT_FALSE(plain->attributeTextsInOrder({"id", "ref", "type"}, texts));
    EXPECT_FALSE(plain->attributeTextsInOrder({"id", "type"}, texts));
}

// Naming an element as it is named already changes nothing, prefix and
// namespace included; another name still renames it.
TEST(XMLElement, RenamingToTheSameNameKeepsTheNamespace)
{
    // Two children with the same local name, one in the default namespace and one with a prefix,
    // so a rename that loses either shows in the markup.
    auto doc = parsedDocument(QStringLiteral("<r xmlns=\"urn:d\" xmlns:x=\"urn:x\"><t/><x:t/></r>"));
    const auto children = doc->rootElement()->childElements();
    const QString before = doc->rootElement()->XMLString();
    children[0]->setName(QStringLiteral("t"));
    children[1]->setName(QStringLiteral("x:t"));
    EXPECT_EQ(doc->rootElement()->XMLString(), before);
    // Leaving out the prefix makes this a different name, so the element is renamed to a plain t.
    children[1]->setName(QStringLiteral("t"));
    EXPECT_EQ(children[1]->name(), QStringLiteral("t"));
    children[0]->setName(QStringLiteral("u"));
    // The declaration of x stays on the root although no element uses the prefix any more.
    EXPECT_EQ(doc->rootElement()->XMLString(), QStringLiteral("<r xmlns=\"urn:d\" xmlns:x=\"urn:x\"><u/><t/></r>"));
}
