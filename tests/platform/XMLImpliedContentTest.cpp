#include "platform/VLError.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"

#include "platform/VLException.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

using ElementPtr = std::shared_ptr<VLXMLElement>;

// <record>: an empty <a/>, a <b mode="Fit"/>, and <c> with two sides that
// may each be left out, and a whole <d> with fixed content.
const VLXMLImpliedForm &recordForm()
{
    using Form = VLXMLImpliedForm;
    static const Form sides({{"left", {{"mode", "Fit"}}, nullptr}, {"right", {{"mode", "Fit"}}, nullptr}}, true);
    static const Form whole({{"g", {{"h", "0"}}, nullptr}, {"g", {{"h", "0"}, {"name", "Left"}}, nullptr}}, false);
    static const Form record({{"a", {}, nullptr},
                              {"b", {{"mode", "Fit"}, {"size", "1"}}, nullptr},
                              {"c", {}, &sides},
                              {"d", {{"angle", "0"}}, &whole}},
                             true);
    return record;
}

const QString kFull =
    QStringLiteral("<record id=\"7\"><a/><b mode=\"Fit\" size=\"1\"/><c><left mode=\"Fit\"/><right mode=\"Fit\"/></c>"
                   "<d angle=\"0\"><g h=\"0\"/><g h=\"0\" name=\"Left\"/></d></record>");

ElementPtr leanRecord(const QString &xml)
{
    const ElementPtr record = VLXMLElement::initWithXMLString(xml);
    EXPECT_TRUE(VLXMLImpliedContent::adopt(record, recordForm()));
    VLXMLImpliedContent::leaveOutDefaults(record);
    return record;
}

TEST(XMLImpliedContent, LeftOutChildrenAreWrittenInTheirPlace)
{
    // What the tree holds, as the code that knows the forms reads it.
    const VLXMLImpliedContent::LeanAccess lean;
    struct Case
    {
        const char *what;
        QString xml;
        int heldChildren;
    };
    const Case cases[] = {
        {"all defaults", kFull, 0},
        {"one side differs",
         QStringLiteral("<record><a/><b mode=\"Fit\" size=\"1\"/><c><left mode=\"Fill\"/><right mode=\"Fit\"/></c>"
                        "<d angle=\"0\"><g h=\"0\"/><g h=\"0\" name=\"Left\"/></d></record>"),
         1},
        {"attributes in another order are kept", QStringLiteral("<record><a/><b size=\"1\" mode=\"Fit\"/></record>"),
         1},
        {"a whole child that differs anywhere is kept",
         QStringLiteral("<record><d angle=\"0\"><g h=\"0\"/><g h=\"2\" name=\"Left\"/></d></record>"), 1},
        {"missing children stay missing", QStringLiteral("<record><c><right mode=\"Fit\"/></c></record>"), 1},
    };
    for (const Case &c : cases) {
        const ElementPtr record = leanRecord(c.xml);
        EXPECT_EQ(record->childCount(), c.heldChildren) << c.what;
        EXPECT_EQ(record->XMLString(), c.xml) << c.what;
        // Pretty printing indents the children left out like the others.
        const ElementPtr full = VLXMLElement::initWithXMLString(c.xml);
        EXPECT_EQ(record->XMLString(VLXMLNodePrettyPrint), full->XMLString(VLXMLNodePrettyPrint)) << c.what;
        EXPECT_TRUE(record->isEqual(full)) << c.what;
        EXPECT_TRUE(full->isEqual(record)) << c.what;
        // A copy carries what it leaves out.
        EXPECT_EQ(record->copy()->XMLString(), c.xml) << c.what;
    }
    // Left out or held, a difference is one.
    const ElementPtr leanFull = leanRecord(kFull);
    EXPECT_FALSE(leanFull->isEqual(VLXMLElement::initWithXMLString(QStringLiteral("<record id=\"7\"/>"))));
}

TEST(XMLImpliedContent, WritersOfDocumentsAndParentsPutThemBack)
{
    // What the tree holds, as the code that knows the forms reads it.
    const VLXMLImpliedContent::LeanAccess lean;
    VLError error;
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<top><x/>") + kFull
                         + QStringLiteral("<y/></top>\n");
    const auto document = VLXMLDocument::initWithXMLString(text, VLXMLNodeOptionsNone, &error);
    ASSERT_TRUE(document);
    const ElementPtr record = document->rootElement()->firstElementForName(u"record");
    ASSERT_TRUE(VLXMLImpliedContent::adopt(record, recordForm()));
    VLXMLImpliedContent::leaveOutDefaults(record);
    EXPECT_EQ(record->childCount(), 0);
    EXPECT_EQ(QString::fromUtf8(document->XMLData()), text);
    EXPECT_EQ(document->rootElement()->XMLString(), text.mid(text.indexOf(u'\n') + 1).chopped(1));
    // Leaving out one child of the record's parent leaves the record whole.
    EXPECT_EQ(QString::fromUtf8(document->rootElement()->XMLDataLeavingOutChildElements(u"x")),
              QStringLiteral("<top>") + kFull + QStringLiteral("<y/></top>"));
    // And a child left out inside the record can be left out of the writing.
    EXPECT_EQ(QString::fromUtf8(record->XMLDataLeavingOutChildElements(u"c")),
              QString(kFull).remove(QStringLiteral("<c><left mode=\"Fit\"/><right mode=\"Fit\"/></c>")));
}

TEST(XMLImpliedContent, MovingToAnotherDocumentKeepsWhatIsLeftOut)
{
    // What the tree holds, as the code that knows the forms reads it.
    const VLXMLImpliedContent::LeanAccess lean;
    // libxml2 clears its node fields on the way; the forms must survive.
    VLError error;
    const auto document = VLXMLDocument::initWithXMLString(QStringLiteral("<top/>"), VLXMLNodeOptionsNone, &error);
    ASSERT_TRUE(document);
    const auto other = VLXMLDocument::initWithXMLString(QStringLiteral("<other>") + kFull + QStringLiteral("</other>"),
                                                        VLXMLNodeOptionsNone, &error);
    ASSERT_TRUE(other);
    const ElementPtr record = other->rootElement()->firstElementForName(u"record");
    ASSERT_TRUE(VLXMLImpliedContent::adopt(record, recordForm()));
    VLXMLImpliedContent::leaveOutDefaults(record);
    record->detach();
    document->rootElement()->addChild(record);
    EXPECT_EQ(record->rootDocument(), document);
    EXPECT_EQ(record->childCount(), 0);
    EXPECT_EQ(document->rootElement()->XMLString(), QStringLiteral("<top>") + kFull + QStringLiteral("</top>"));
    // And a copy from a scratch element's document into this one.
    const ElementPtr scratch = leanRecord(kFull);
    document->rootElement()->addChild(scratch->copy());
    EXPECT_EQ(document->rootElement()->XMLString(), QStringLiteral("<top>") + kFull + kFull + QStringLiteral("</top>"));
}

TEST(XMLImpliedContent, ChildrenComeBackInPlaceWhenWritten)
{
    // What the tree holds, as the code that knows the forms reads it.
    const VLXMLImpliedContent::LeanAccess lean;
    const ElementPtr record = leanRecord(kFull);
    // A side asked for to be written comes back as implied, with its parent,
    // in their places; the rest stays left out.
    const ElementPtr c = VLXMLImpliedContent::childForName(record, QStringLiteral("c"), true);
    const ElementPtr right = VLXMLImpliedContent::childForName(c, QStringLiteral("right"), true);
    EXPECT_EQ(right->attributeForName(u"mode"), QStringLiteral("Fit"));
    right->setAttribute(QStringLiteral("mode"), QStringLiteral("Fill"));
    QString expected = kFull;
    expected.replace(QStringLiteral("<right mode=\"Fit\"/>"), QStringLiteral("<right mode=\"Fill\"/>"));
    EXPECT_EQ(record->XMLString(), expected);
    EXPECT_EQ(record->childCount(), 1);
    EXPECT_EQ(c->childCount(), 1);
    // Made again from its defaults, it is left out again.
    right->setAttribute(QStringLiteral("mode"), QStringLiteral("Fit"));
    VLXMLImpliedContent::leaveOutDefaults(record);
    EXPECT_EQ(record->XMLString(), kFull);

    // A child that was missing (not left out) comes as a new, empty one, in
    // the form's place.
    const ElementPtr sparse = leanRecord(QStringLiteral("<record><a/><d angle=\"1\"/></record>"));
    EXPECT_FALSE(VLXMLImpliedContent::isLeftOut(sparse, QStringLiteral("b")));
    EXPECT_TRUE(VLXMLImpliedContent::isLeftOut(sparse, QStringLiteral("a")));
    VLXMLImpliedContent::childForName(sparse, QStringLiteral("b"), true);
    EXPECT_EQ(sparse->XMLString(), QStringLiteral("<record><a/><b/><d angle=\"1\"/></record>"));
    EXPECT_FALSE(VLXMLImpliedContent::impliedChild(sparse, QStringLiteral("c")));
    VLXMLImpliedContent::setLeftOut(sparse, QStringLiteral("c"), true);
    EXPECT_EQ(VLXMLImpliedContent::impliedChild(sparse, QStringLiteral("c"))->XMLString(),
              QStringLiteral("<c><left mode=\"Fit\"/><right mode=\"Fit\"/></c>"));
    VLXMLImpliedContent::setLeftOut(sparse, QStringLiteral("a"), false);
    EXPECT_EQ(sparse->XMLString(),
              QStringLiteral("<record><b/><c><left mode=\"Fit\"/><right mode=\"Fit\"/></c><d angle=\"1\"/></record>"));
    EXPECT_EQ(VLXMLImpliedContent::impliedXMLData(recordForm(), QStringLiteral("d")),
              QByteArray("<d angle=\"0\"><g h=\"0\"/><g h=\"0\" name=\"Left\"/></d>"));
}

TEST(XMLImpliedContent, OnlyTheWritersShapeIsAdoptedAndHeldNodesStay)
{
    // What the tree holds, as the code that knows the forms reads it.
    const VLXMLImpliedContent::LeanAccess lean;
    for (const char *xml : {"<record><b/><a/></record>", "<record><a/><a/></record>", "<record><e/></record>",
                            "<record>text</record>", "<record><a/><!--note--></record>"}) {
        const ElementPtr record = VLXMLElement::initWithXMLString(QString::fromLatin1(xml));
        EXPECT_FALSE(VLXMLImpliedContent::adopt(record, recordForm())) << xml;
        VLXMLImpliedContent::leaveOutDefaults(record);
        EXPECT_EQ(record->XMLString(), QString::fromLatin1(xml)) << xml;
        EXPECT_FALSE(VLXMLImpliedContent::formOf(record)) << xml;
    }
    // A node something refers to is never taken out from under it.
    const ElementPtr record = VLXMLElement::initWithXMLString(kFull);
    ASSERT_TRUE(VLXMLImpliedContent::adopt(record, recordForm()));
    const ElementPtr a = record->firstElementForName(u"a");
    VLXMLImpliedContent::leaveOutDefaults(record);
    EXPECT_EQ(a->parent(), record);
    EXPECT_EQ(record->childCount(), 1);
    EXPECT_EQ(record->XMLString(), kFull);
}


// Any other reader of an element's children gets them whole: what the
// element left out is put into the tree first, and what is written stays.
TEST(XMLImpliedContent, EveryOtherReaderSeesTheWholeElement)
{
    struct Case
    {
        const char *what;
        std::function<QString(const ElementPtr &)> read;
        QString expected;
    };
    const auto names = [](const std::vector<ElementPtr> &elements) {
        QStringList list;
        for (const auto &element : elements)
            list.append(element->name());
        return list.join(u' ');
    };
    const Case cases[] = {
        {"count", [](const ElementPtr &r) { return QString::number(r->childCount()); }, QStringLiteral("4")},
        {"child elements", [&](const ElementPtr &r) { return names(r->childElements()); }, QStringLiteral("a b c d")},
        {"children", [](const ElementPtr &r) { return QString::number(r->children().size()); }, QStringLiteral("4")},
        {"child at an index", [](const ElementPtr &r) { return r->childAtIndex(2)->name(); }, QStringLiteral("c")},
        {"first and last", [](const ElementPtr &r) { return r->firstChild()->name() + r->lastChild()->name(); },
         QStringLiteral("ad")},
        {"look-up below", [](const ElementPtr &r) { return r->firstElementForName(u"c")->childElements()[1]->name(); },
         QStringLiteral("right")},
        {"elements for a name", [&](const ElementPtr &r) { return names(r->elementsForName(u"b")); },
         QStringLiteral("b")},
        {"all names",
         [](const ElementPtr &r) {
             return QString::number(r->hasElementsForAllNames({QStringLiteral("a"), QStringLiteral("d")}));
         },
         QStringLiteral("1")},
        {"grandchildren",
         [](const ElementPtr &r) { return QString::number(r->hasGrandchildElementWithPlainNames("c", "left")); },
         QStringLiteral("1")},
        {"path",
         [](const ElementPtr &r) { return QString::number(r->nodesForXPath(QStringLiteral("c/*|d/g")).size()); },
         QStringLiteral("4")},
        {"path from the top",
         [](const ElementPtr &r) {
             return QString::number(r->objectsForXPath(QStringLiteral("count(//g)")).value(0).toDouble());
         },
         QStringLiteral("2")},
        {"appending",
         [&](const ElementPtr &r) {
             r->addChild(VLXMLElement::initWithName(QStringLiteral("e")));
             return names(r->childElements());
         },
         QStringLiteral("a b c d e")},
    };
    for (const Case &c : cases) {
        const ElementPtr record = leanRecord(kFull);
        {
            const VLXMLImpliedContent::LeanAccess lean;
            ASSERT_EQ(record->childCount(), 0) << c.what;
        }
        EXPECT_EQ(c.read(record), c.expected) << c.what;
        EXPECT_FALSE(VLXMLImpliedContent::formOf(record)) << c.what;
        if (c.expected.contains(u'e'))
            continue;
        EXPECT_EQ(record->XMLString(), kFull) << c.what;
        EXPECT_TRUE(record->isEqual(VLXMLElement::initWithXMLString(kFull))) << c.what;
    }
    // A sibling of a child it holds sees the children left out beside it.
    const ElementPtr record = leanRecord(QStringLiteral("<record><a/><b mode=\"Fill\"/></record>"));
    ElementPtr b;
    {
        const VLXMLImpliedContent::LeanAccess lean;
        b = record->firstElementForName(u"b");
    }
    EXPECT_EQ(b->nextSibling(), nullptr);
    const ElementPtr whole = leanRecord(QStringLiteral("<record><a/><b mode=\"Fill\"/><c><left mode=\"Fit\"/>"
                                                       "<right mode=\"Fit\"/></c></record>"));
    {
        const VLXMLImpliedContent::LeanAccess lean;
        b = whole->firstElementForName(u"b");
    }
    ASSERT_TRUE(b->nextSibling());
    EXPECT_EQ(b->nextSibling()->name(), QStringLiteral("c"));
    EXPECT_EQ(b->index(), 1);
}

TEST(XMLImpliedContent, AFormTooLargeFailsLoudly)
{
    std::vector<VLXMLImpliedForm::Child> children;
    for (int i = 0; i < 65; ++i)
        children.push_back({QByteArray("c") + QByteArray::number(i), {}, nullptr});
    EXPECT_THROW(VLXMLImpliedForm(children, true), VLException);
    children.pop_back();
    const VLXMLImpliedForm largest(children, true);
    EXPECT_EQ(largest.everyChild(), ~quint64(0));
}

} // namespace
