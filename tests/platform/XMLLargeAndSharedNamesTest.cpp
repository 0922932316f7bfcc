// Large markup (streamed to the parser) and markup read with another
// document's names (as a paste reads a copied branch for its target).
#include "platform/VLError.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <gtest/gtest.h>

namespace {

// Markup of `items` items, each a few dozen bytes, ending with `tail`.
QByteArray manyItems(int items, const QByteArray &head, const QByteArray &tail)
{
    QByteArray xml = head + "<root>\n";
    for (int i = 0; i < items; ++i)
        xml += "  <item n=\"" + QByteArray::number(i) + "\">text of item " + QByteArray::number(i) + "</item>\n";
    return xml + tail;
}

TEST(XMLLargeMarkup, ReadsAsSmallMarkupDoes)
{
    // Declared encoding, an internal entity and the last byte all count,
    // whatever the size.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                            "<!DOCTYPE root [<!ENTITY co \"ACME\">]>\n";
    const QByteArray tail = "<last>caf\xe9 &co;</last></root>";
    for (const int items : {3, 20000}) {
        const QByteArray xml = manyItems(items, head, tail);
        VLError error;
        const auto document = VLXMLDocument::initWithData(xml, VLXMLNodeOptionsNone, &error);
        ASSERT_TRUE(document) << items << qPrintable(error.description());
        const auto root = document->rootElement();
        EXPECT_EQ(root->elementsForName(u"item").size(), size_t(items));
        EXPECT_EQ(root->elementsForName(u"item").back()->attributeForName(u"n"), QString::number(items - 1));
        EXPECT_EQ(root->firstElementForName(u"last")->stringValue(), QStringLiteral("caf\u00e9 ACME"));
    }
    EXPECT_GT(manyItems(20000, head, tail).size(), 512 * 1024) << "the large case must be large";
}

TEST(XMLLargeMarkup, ErrorsNearTheEndGiveTheirLine)
{
    const QByteArray xml = manyItems(20000, {}, "<broken></root>");
    const int lastLine = int(xml.count('\n')) + 1;
    VLError error;
    EXPECT_FALSE(VLXMLDocument::initWithData(xml, VLXMLNodeOptionsNone, &error));
    EXPECT_EQ(error.userInfo().value(VLError::LineNumberKey).toInt(), lastLine);
    // Tidy reading repairs it, and keeps every item.
    const auto repaired = VLXMLDocument::initWithData(xml, VLXMLDocumentTidyXML, &error);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->rootElement()->elementsForName(u"item").size(), size_t(20000));
}

TEST(XMLSharedNames, ElementsReadWithATargetsNamesMoveIntoItIntact)
{
    VLError error;
    const QByteArray branch = "<branch kind=\"copied\"><leaf n=\"1\">one</leaf><leaf n=\"2\"/><x:q xmlns:x=\"urn:q\"/>"
                              "</branch>";
    // A new document (no name dictionary of its own yet) and a read one.
    const auto fresh = VLXMLDocument::initWithRootElement(VLXMLElement::initWithName(QStringLiteral("root")));
    const auto read = VLXMLDocument::initWithData("<root><old/></root>", VLXMLNodeOptionsNone, &error);
    ASSERT_TRUE(read);
    for (const auto &target : {fresh, read}) {
        std::shared_ptr<VLXMLElement> moved;
        for (const int size : {1, 2000}) {
            QByteArray xml = "<wrapper>";
            for (int i = 0; i < size; ++i)
                xml += branch;
            xml += "</wrapper>";
            auto parsed = VLXMLDocument::initWithData(xml, VLXMLNodeOptionsNone, &error, target.get());
            ASSERT_TRUE(parsed) << qPrintable(error.description());
            moved = parsed->rootElement()->childElements().back();
            moved->detach();
            parsed.reset();
            target->rootElement()->addChild(moved);
        }
        // New elements and names join too, and the tree writes and reads back.
        moved->addChild(VLXMLElement::initWithName(QStringLiteral("added"), QStringLiteral("new")));
        moved->setAttribute(QStringLiteral("kind"), QStringLiteral("changed"));
        const QByteArray written = target->XMLData();
        EXPECT_TRUE(written.contains("<branch kind=\"changed\"><leaf n=\"1\">one</leaf><leaf n=\"2\"/>"
                                     "<x:q xmlns:x=\"urn:q\"/><added>new</added></branch>"))
            << written.constData();
        const auto reread = VLXMLDocument::initWithData(written, VLXMLNodeOptionsNone, &error);
        ASSERT_TRUE(reread);
        EXPECT_TRUE(reread->rootElement()->isEqual(*target->rootElement()));
        // Taken out again, copied elsewhere and freed: each name is freed
        // once, by whoever owns it (the sanitizers watch this).
        moved->detach();
        const auto elsewhere = VLXMLDocument::initWithRootElement(moved->copy());
        EXPECT_EQ(elsewhere->rootElement()->attributeForName(u"kind"), QStringLiteral("changed"));
        target->rootElement()->removeChildAtIndex(0);
        moved.reset();
        EXPECT_FALSE(target->XMLData().isEmpty());
    }
}

} // namespace
