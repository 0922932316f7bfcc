#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString Declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

// A local TCP port that records whether anyone connected.
class ListeningSocket
{
public:
    ListeningSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(m_fd, 8) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~ListeningSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    bool wasConnected() const
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 200) > 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

std::shared_ptr<VLXMLDocument> parse(const QString &xml, VLXMLNodeOptions options = VLXMLNodeOptionsNone)
{
    VLError error;
    auto doc = VLXMLDocument::initWithXMLString(xml, options, &error);
    EXPECT_TRUE(doc) << qPrintable(error.localizedDescription());
    return doc;
}

} // namespace

TEST(XMLDocument, PrettyPrintingNeverAddsWhiteSpaceThatWouldBeText)
{
    struct Case
    {
        const char *input;
        const char *pretty;
    };
    const Case cases[] = {
        {"<text-run xml:space=\"preserve\"><p/><p/></text-run>",
         "<text-run xml:space=\"preserve\"><p/><p/></text-run>"},
        {"<topic><title><rich-text "
         "xml:space=\"preserve\"><text-run><p/><br/></text-run></rich-text></title><x/></topic>",
         "<topic>\n    <title>\n        <rich-text xml:space=\"preserve\"><text-run><p/><br/></text-run></rich-text>\n"
         "    </title>\n    <x/>\n</topic>"},
        {"<a>text<b/>more</a>", "<a>text<b/>more</a>"},
        {"<a><b><c/></b><d>x</d></a>", "<a>\n    <b>\n        <c/>\n    </b>\n    <d>x</d>\n</a>"},
        {"<a xml:space=\"preserve\"><b xml:space=\"default\"><c/></b></a>",
         "<a xml:space=\"preserve\"><b xml:space=\"default\">\n        <c/>\n    </b></a>"},
        {"<a><!--note--><b/></a>", "<a>\n    <!--note-->\n    <b/>\n</a>"},
    };
    for (const Case &c : cases) {
        auto doc = parse(QString::fromUtf8(c.input));
        ASSERT_TRUE(doc);
        const QString pretty = QString::fromUtf8(c.pretty);
        EXPECT_EQ(doc->XMLString(VLXMLNodePrettyPrint), Declaration + pretty + u'\n') << c.input;
        EXPECT_EQ(doc->rootElement()->XMLString(VLXMLNodePrettyPrint), pretty) << c.input;
        // Reading the pretty form back gives the same tree.
        EXPECT_TRUE(parse(pretty)->rootElement()->isEqual(doc->rootElement())) << c.input;
    }

    // An element written on its own honours the xml:space it inherits.
    auto doc = parse(QStringLiteral("<rich-text xml:space=\"preserve\"><text-run><p/><p/></text-run></rich-text>"));
    EXPECT_EQ(doc->rootElement()->firstElementForName(u"text-run")->XMLString(VLXMLNodePrettyPrint),
              QStringLiteral("<text-run><p/><p/></text-run>"));
}

TEST(XMLDocument, OutputKeepsTextCommentsAndDeclaresUTF8)
{
    auto doc = parse(QStringLiteral("<!--top--><a><!-- c -->t &amp; &lt;u&gt;&#13;<b x=\"&quot;\"/></a>"));
    EXPECT_EQ(doc->XMLString(),
              Declaration + QStringLiteral("<!--top-->\n<a><!-- c -->t &amp; &lt;u&gt;&#13;<b x=\"&quot;\"/></a>\n"));
    doc->setCharacterEncoding(QStringLiteral("utf-8"));
    EXPECT_TRUE(doc->XMLString().startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")));

    // Read from Latin-1, written as UTF-8 and declared so.
    VLError error;
    auto latin = VLXMLDocument::initWithData(
        QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>"), VLXMLNodeOptionsNone, &error);
    ASSERT_TRUE(latin) << qPrintable(error.localizedDescription());
    EXPECT_EQ(latin->XMLData(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>caf\xc3\xa9</a>\n"));

    // Characters XML cannot hold are left out, so the output reads back.
    auto e = VLXMLElement::initWithName(QStringLiteral("e"), QStringLiteral("a\u0001b\uFFFEc"));
    e->addChild(VLXMLNode::commentWithStringValue(QStringLiteral("x--y-")));
    auto reread = VLXMLDocument::initWithXMLString(e->XMLString(), VLXMLNodeOptionsNone, &error);
    ASSERT_TRUE(reread) << qPrintable(e->XMLString());
    EXPECT_EQ(reread->rootElement()->stringValue(), QStringLiteral("abc"));
}

TEST(XMLDocument, LargeOutputReadsBackTheSameAtEverySize)
{
    // Attribute and text values with every escaped character and with
    // characters whose UTF-8 lead bytes are also those of characters XML
    // cannot hold (U+D55C, U+FF21, U+FFFD), in documents from tiny to
    // larger than any first guess of the output's size.
    const QString value = QStringLiteral("a<b>&\"c\"\n\t\r \uD55C\uFF21\uFFFD z");
    for (const int count : {0, 1, 40, 5000}) {
        auto doc = parse(QStringLiteral("<root/>"));
        const auto root = doc->rootElement();
        for (int i = 0; i < count; ++i) {
            auto item = VLXMLElement::initWithName(QStringLiteral("item"), value + QString::number(i));
            item->setAttribute(QStringLiteral("v"), value);
            root->addChild(item);
        }
        const QByteArray first = doc->XMLData();
        EXPECT_EQ(doc->XMLData(), first) << "a second write, sized by the first, gives the same bytes";
        VLError error;
        auto reread = VLXMLDocument::initWithData(first, VLXMLNodeOptionsNone, &error);
        ASSERT_TRUE(reread) << qPrintable(error.localizedDescription());
        EXPECT_TRUE(reread->rootElement()->isEqual(*root)) << count;
        EXPECT_EQ(reread->XMLData(), first);
        if (count > 0) {
            const auto last = reread->rootElement()->lastChild()->asElement();
            EXPECT_EQ(last->attributeForName(u"v"), value);
            EXPECT_EQ(last->stringValue(), value + QString::number(count - 1));
        }
        // Appended after what the buffer already holds.
        QByteArray out("prefix");
        root->appendXMLData(out);
        EXPECT_EQ(out, QByteArray("prefix") + root->XMLData());
    }
}

TEST(XMLDocument, MalformedInputGivesAnErrorWithMessageAndLine)
{
    struct Case
    {
        const char *input;
        VLXMLNodeOptions options;
        int line;
    };
    const Case cases[] = {
        {"<a>\n<b>\n</a>", VLXMLNodeOptionsNone, 3},
        {"", VLXMLNodeOptionsNone, 1},
        {"<a>\n<b x=1/></a>", VLXMLNodeOptionsNone, 2},
        {"<a>&undefined;</a>", VLXMLNodeOptionsNone, 1},
        {"<a/>\n<b/>", VLXMLNodeOptionsNone, 2},
        {"not xml at all", VLXMLDocumentTidyXML, 1},
        {"\n\n", VLXMLDocumentTidyXML, 3},
    };
    for (const Case &c : cases) {
        VLError error;
        auto doc = VLXMLDocument::initWithData(QByteArray(c.input), c.options, &error);
        EXPECT_FALSE(doc) << c.input;
        EXPECT_EQ(error.domain(), VLXMLNode::ErrorDomain) << c.input;
        EXPECT_NE(error.code(), 0) << c.input;
        EXPECT_EQ(error.userInfo().value(VLError::LineNumberKey).toInt(), c.line) << c.input;
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("Line %1: ").arg(c.line)))
            << qPrintable(error.localizedDescription());
    }

    // Tidy repairs what it can.
    VLError error;
    EXPECT_FALSE(VLXMLDocument::initWithXMLString(QStringLiteral("<a><b>text</a>"), VLXMLNodeOptionsNone, &error));
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("mismatch")))
        << qPrintable(error.localizedDescription());
    auto repaired = parse(QStringLiteral("<a><b>text</a>"), VLXMLDocumentTidyXML);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->rootElement()->firstElementForName(u"b")->stringValue(), QStringLiteral("text"));
}

TEST(XMLDocument, FormattingWhiteSpaceIsDroppedUnlessPreserved)
{
    const QString xml = QStringLiteral("<a>\n  <b> </b>\n  <c xml:space=\"preserve\">\n  <d/>\n</c>\n</a>");
    for (VLXMLNodeOptions options : {VLXMLNodeOptionsNone, VLXMLDocumentTidyXML}) {
        auto a = parse(xml, options)->rootElement();
        EXPECT_EQ(a->childCount(), 2);
        EXPECT_EQ(a->firstElementForName(u"b")->stringValue(), QStringLiteral(" "));
        EXPECT_EQ(a->firstElementForName(u"c")->childCount(), 3);
    }
    EXPECT_EQ(parse(xml, VLXMLNodePreserveWhitespace)->rootElement()->childCount(), 5);
}

TEST(XMLDocument, NothingExternalIsFetchedOrExpanded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString &name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return QUrl::fromLocalFile(f.fileName()).toString();
    };
    const QString secret = write(QStringLiteral("secret.txt"), "SECRET");
    const QString dtd = write(QStringLiteral("ext.dtd"), "<!ENTITY e \"FROMDTD\">");
    ListeningSocket server;
    ASSERT_NE(server.port(), 0);
    const QString http = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());

    const QStringList inputs{
        QStringLiteral("<!DOCTYPE a [<!ENTITY x SYSTEM \"%1\">]><a>&x;</a>").arg(secret),
        QStringLiteral("<!DOCTYPE a SYSTEM \"%1\"><a>&e;</a>").arg(dtd),
        QStringLiteral("<!DOCTYPE a [<!ENTITY % p SYSTEM \"%1\"> %p;]><a>&e;</a>").arg(dtd),
        QStringLiteral("<!DOCTYPE a [<!ENTITY x SYSTEM \"%1secret\">]><a>&x;</a>").arg(http),
        QStringLiteral("<!DOCTYPE a SYSTEM \"%1ext.dtd\"><a>&e;</a>").arg(http),
        QStringLiteral("<?xml-stylesheet href=\"%1s.xsl\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"%1e\">]><a b=\"&x;\"/>")
            .arg(http),
    };
    for (const QString &input : inputs) {
        for (VLXMLNodeOptions options : {VLXMLNodeOptionsNone, VLXMLDocumentTidyXML}) {
            VLError error;
            auto doc = VLXMLDocument::initWithXMLString(input, options, &error);
            if (!doc)
                continue; // refusing is fine too
            const QString everything = doc->XMLString() + doc->rootElement()->stringValue()
                                       + doc->objectsForXPath(QStringLiteral("string(/)")).value(0).toString();
            EXPECT_FALSE(everything.contains(QStringLiteral("SECRET"))) << qPrintable(input);
            EXPECT_FALSE(everything.contains(QStringLiteral("FROMDTD"))) << qPrintable(input);
        }
    }
    EXPECT_FALSE(server.wasConnected());
}

// Internal entities are replaced by their text, in content and in
// attribute values, nested ones too, so that what is read writes back as
// XML any parser reads without the declarations.
TEST(XMLDocument, InternalEntitiesAreReplacedByTheirText)
{
    const QString input =
        QStringLiteral("<!DOCTYPE d [<!ENTITY co \"ACME\"><!ENTITY full \"&co; Ltd\"><!ENTITY b \"<b>&co;</b>\">]>"
                       "<d note=\"by &full;\"><text-run>Made by &co;</text-run><p>&b;&#33;</p></d>");
    for (VLXMLNodeOptions options : {VLXMLNodeOptionsNone, VLXMLDocumentTidyXML}) {
        VLError error;
        const auto doc = VLXMLDocument::initWithXMLString(input, options, &error);
        ASSERT_TRUE(doc) << qPrintable(error.description());
        const auto root = doc->rootElement();
        EXPECT_EQ(root->firstElementForName(u"text-run")->stringValue(), QStringLiteral("Made by ACME"));
        EXPECT_EQ(root->attributeForName(u"note"), QStringLiteral("by ACME Ltd"));
        const auto p = root->firstElementForName(u"p");
        ASSERT_TRUE(p->firstElementForName(u"b"));
        EXPECT_EQ(p->stringValue(), QStringLiteral("ACME!"));
        // The element alone, without the declarations, reads back the same.
        const QString alone = root->XMLString();
        EXPECT_FALSE(alone.contains(u'&')) << qPrintable(alone);
        const auto again = VLXMLDocument::initWithXMLString(alone, VLXMLNodeOptionsNone, &error);
        ASSERT_TRUE(again) << qPrintable(error.description());
        EXPECT_TRUE(again->rootElement()->isEqual(*root));
    }
    // Bombs fail with an error rather than expanding.
    QString laughs = QStringLiteral("<!DOCTYPE a [<!ENTITY l0 \"lol\">");
    for (int i = 1; i <= 10; ++i)
        laughs +=
            QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">").arg(i).arg(i - 1);
    laughs += QStringLiteral("]><a b=\"&l10;\">&l10;</a>");
    VLError error;
    EXPECT_FALSE(VLXMLDocument::initWithXMLString(laughs, VLXMLNodeOptionsNone, &error));
    EXPECT_EQ(error.domain(), VLXMLNode::ErrorDomain);
}

TEST(XMLDocument, EntityExpansionBombsDoNotExplode)
{
    QString laughs = QStringLiteral("<!DOCTYPE a [<!ENTITY l0 \"lol\">");
    for (int i = 1; i <= 10; ++i)
        laughs +=
            QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">").arg(i).arg(i - 1);
    laughs += QStringLiteral("]><a>&l10;</a>");
    // One big entity used many times.
    QString quadratic = QStringLiteral("<!DOCTYPE a [<!ENTITY big \"%1\">]><a>").arg(QString(20000, u'x'));
    for (int i = 0; i < 20000; ++i)
        quadratic += QStringLiteral("&big;");
    quadratic += QStringLiteral("</a>");

    for (const QString &input : {laughs, quadratic}) {
        for (VLXMLNodeOptions options : {VLXMLNodeOptionsNone, VLXMLDocumentTidyXML}) {
            QElapsedTimer timer;
            timer.start();
            VLError error;
            auto doc = VLXMLDocument::initWithXMLString(input, options, &error);
            if (doc) {
                EXPECT_LT(doc->XMLData().size(), 1 << 20);
                EXPECT_LT(doc->rootElement()->stringValue().size(), 1 << 20);
            }
            EXPECT_LT(timer.elapsed(), 10000);
        }
    }
}

// A reader handing the markup out in small pieces, as an archive does.
VLXMLDocument::Reader piecesOf(const QByteArray &data, qint64 failAt = -1)
{
    return [data, failAt, at = qint64(0)](char *buffer, qint64 size) mutable -> qint64 {
        if (failAt >= 0 && at >= failAt)
            return -1;
        const qint64 count = qMin(qMin(size, qint64(1000)), qint64(data.size()) - at);
        memcpy(buffer, data.constData() + at, size_t(count));
        at += count;
        return count;
    };
}

// Deep documents read up to the limit (libxml2 alone stops at 256 levels)
// and are refused with a clear error beyond it, in either mode, from memory
// or from a reader, however deep they go.
TEST(XMLDocument, ElementsNestUpToTheDepthLimit)
{
    const auto nested = [](int depth) {
        QByteArray xml;
        for (int i = 0; i < depth; ++i)
            xml += "<e a=\"1\"><!-- c -->";
        for (int i = 0; i < depth; ++i)
            xml += "</e>";
        return xml;
    };
    for (const bool fromReader : {false, true}) {
        const auto parse = [fromReader](const QByteArray &xml, VLXMLNodeOptions options, VLError *error) {
            return fromReader ? VLXMLDocument::initWithReader(piecesOf(xml), options, error)
                              : VLXMLDocument::initWithData(xml, options, error);
        };
        for (VLXMLNodeOptions options : {VLXMLNodeOptionsNone, VLXMLDocumentTidyXML}) {
            SCOPED_TRACE(fromReader ? "reader" : "data");
            VLError error;
            const auto deepest = parse(nested(VLXMLDocument::MaximumElementDepth), options, &error);
            ASSERT_TRUE(deepest) << qPrintable(error.description());
            // What was read is written and read again.
            EXPECT_TRUE(parse(deepest->XMLData(VLXMLNodePrettyPrint), options, &error))
                << qPrintable(error.description());

            for (const int depth : {VLXMLDocument::MaximumElementDepth + 1, VLXMLDocument::MaximumElementDepth + 2,
                                    3 * VLXMLDocument::MaximumElementDepth}) {
                error = VLError();
                const auto tooDeep = parse(nested(depth), options, &error);
                EXPECT_FALSE(tooDeep) << depth;
                EXPECT_EQ(error.domain(), VLXMLNode::ErrorDomain);
                EXPECT_TRUE(error.description().contains(QStringLiteral("depth"))) << qPrintable(error.description());
            }
        }
    }
}

// A reader gives the document data would, and a reader that fails part-way
// gives no document, even to the tidying parse that keeps what it can.
TEST(XMLDocument, ReadersGiveTheDocumentOrNothing)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><document>";
    for (int i = 0; i < 2000; ++i)
        xml += "<topic id=\"" + QByteArray::number(i) + "\"><title>T\xc3\xa9 &amp; " + QByteArray::number(i)
               + "</title></topic>";
    xml += "</document>";
    for (VLXMLNodeOptions options : {VLXMLNodeOptionsNone, VLXMLDocumentTidyXML}) {
        VLError error;
        const auto fromData = VLXMLDocument::initWithData(xml, options, &error);
        const auto fromReader = VLXMLDocument::initWithReader(piecesOf(xml), options, &error);
        ASSERT_TRUE(fromData && fromReader) << qPrintable(error.description());
        EXPECT_EQ(fromReader->XMLData(), fromData->XMLData());

        error = VLError();
        EXPECT_FALSE(VLXMLDocument::initWithReader(piecesOf(xml, xml.size() / 2), options, &error));
        EXPECT_FALSE(error.isNull());
        // Malformed markup read from a reader fails as it does from memory.
        EXPECT_FALSE(VLXMLDocument::initWithReader(piecesOf("<document><a></document>"), VLXMLNodeOptionsNone, &error));
        EXPECT_EQ(error.domain(), VLXMLNode::ErrorDomain);
    }
}

TEST(XMLDocument, RootElementFilesAndErrors)
{
    auto doc = VLXMLDocument::document();
    EXPECT_EQ(doc->rootElement(), nullptr);
    EXPECT_EQ(doc->version(), QStringLiteral("1.0"));
    auto first = VLXMLElement::initWithName(QStringLiteral("manifest"));
    doc->setRootElement(first);
    EXPECT_EQ(first->rootDocument(), doc);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_TRUE(first->hasParent());

    auto second = VLXMLElement::initWithName(QStringLiteral("document"), QStringLiteral("body"));
    doc->setRootElement(second);
    EXPECT_FALSE(first->hasParent());
    EXPECT_EQ(first->rootDocument(), nullptr);
    EXPECT_EQ(doc->rootElement(), second);
    EXPECT_THROW(VLXMLDocument::initWithRootElement(second), VLException);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("content.xml"));
    VLError error;
    ASSERT_TRUE(doc->writeToFile(path, VLXMLNodePrettyPrint, &error)) << qPrintable(error.localizedDescription());
    auto reread = VLXMLDocument::initWithContentsOfFile(path, VLXMLNodeOptionsNone, &error);
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->rootElement()->isEqual(second));

    EXPECT_FALSE(
        VLXMLDocument::initWithContentsOfFile(dir.filePath(QStringLiteral("none.xml")), VLXMLNodeOptionsNone, &error));
    EXPECT_EQ(error.code(), 260);
    EXPECT_EQ(error.userInfo().value(VLError::FilePathKey).toString(), dir.filePath(QStringLiteral("none.xml")));
}

TEST(XMLDocument, DocumentsOnSeveralThreadsAtOnce)
{
    std::atomic<int> failures{0};
    auto work = [&failures](int seed) {
        for (int round = 0; round < 40; ++round) {
            QString xml = QStringLiteral("<root>");
            for (int i = 0; i < 50; ++i)
                xml += QStringLiteral("<item n=\"%1\" xml:space=\"preserve\"><p/> %2</item>").arg(i).arg(seed);
            xml += QStringLiteral("</root>");
            auto doc = VLXMLDocument::initWithXMLString(xml, VLXMLNodeOptionsNone, nullptr);
            if (!doc) {
                ++failures;
                continue;
            }
            auto root = doc->rootElement();
            auto extra = VLXMLElement::initWithName(QStringLiteral("extra"), QString::number(seed));
            extra->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            root->addChild(extra);
            root->addChild(root->firstElementForName(u"item")->copy());
            auto reread =
                VLXMLDocument::initWithXMLString(doc->XMLString(VLXMLNodePrettyPrint), VLXMLDocumentTidyXML, nullptr);
            if (!reread || !reread->rootElement()->isEqual(root)
                || reread->nodesForXPath(QStringLiteral("/root/item")).size() != 51)
                ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work, t);
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}
