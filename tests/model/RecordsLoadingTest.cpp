/*
 * Checks that a document with a wrong word in a topic's task is refused with a precise error. Each
 * case takes the XML of a new document, changes its first topic and reads the result into a second
 * document. The style sheet and metadata travel through the fixture's fields, so the content has
 * to be built before it is opened.
 */
#include "RecordsTestSupport.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDMetadata.h"
#include "platform/VLError.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

using recordstest::DocumentFixture;

namespace {

// A parse failure is reported as a test failure with the parser's own description; the caller then
// gets the null document.
std::shared_ptr<VLXMLDocument> parseDocument(const QString &text)
{
    VLError error;
    auto document = VLXMLDocument::initWithXMLString(text, VLXMLNodeOptionsNone, &error);
    EXPECT_TRUE(document) << qPrintable(error.description());
    return document;
}

struct RecordsLoadingTest : DocumentFixture
{
    // The content of a new document whose first topic gets `change`.
    QString contentWithFirstTopic(const std::function<void(const std::shared_ptr<VLXMLElement> &)> &change)
    {
        auto made = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        EXPECT_TRUE(made);
        // Parsing the text again gives a separate tree, so the change does not touch the document
        // it came from.
        const auto content = parseDocument(made->documentXML()->XMLString());
        const auto topics = content->rootElement()->firstElementForName(u"topics");
        EXPECT_TRUE(topics && !topics->elementsForName(u"topic").empty());
        change(topics->elementsForName(u"topic").front());
        // Kept for open(), which needs all three parts of the same document.
        styleSheet = made->styleSheetXML()->XMLString();
        meta = made->metadataXML()->XMLString();
        return content->XMLString();
    }

    VLError open(const QString &content)
    {
        VLPersistentDocument reopened;
        VLError error;
        const bool loaded = reopened.readFromXMLDocuments(parseDocument(content), parseDocument(styleSheet),
                                                          parseDocument(meta), {}, &error);
        // Result and error must agree both ways: a failure without an error breaks the test just
        // as a success with one does.
        EXPECT_EQ(loaded, error.isNull());
        return error;
    }

    QString styleSheet;
    QString meta;
};

} // namespace

// Strict words in a saved topic end the load with an error, never a crash.
TEST_F(RecordsLoadingTest, StrictWordsEndTheLoadWithAFileLoadingError)
{
    // The name labels a failed case, the change spoils the topic, and the reason is compared word
    // for word.
    const struct
    {
        const char *name;
        std::function<void(const std::shared_ptr<VLXMLElement> &)> change;
        QString reason;
    } cases[] = {
        {"unit",
         [](const std::shared_ptr<VLXMLElement> &topic) {
             auto task = VLXMLElement::initWithName(QStringLiteral("project-task"));
             task->setAttribute(QStringLiteral("duration-unit"), QStringLiteral("Fortnights"));
             topic->addChild(task);
         },
         QStringLiteral("Invalid task duration units 'Fortnights'. Valid values are: Days, Minutes, Hours, Weeks, "
                        "Months, Years.")},
        {"resource",
         [](const std::shared_ptr<VLXMLElement> &topic) {
             auto task = VLXMLElement::initWithName(QStringLiteral("project-task"));
             auto assigned = VLXMLElement::initWithName(QStringLiteral("assigned-resources"));
             // No resource with the identifier X is added, so the reference cannot be resolved.
             assigned->addChild(
                 VLXMLElement::initWithName(QStringLiteral("project-resource-ref"), QStringLiteral("X")));
             task->addChild(assigned);
             topic->addChild(task);
         },
         QStringLiteral("Could not find a resource with an id of X in the file")},
    };
    for (const auto &c : cases) {
        // The argument is evaluated first, so the style sheet and metadata are filled in before
        // open() reads them.
        const VLError error = open(contentWithFirstTopic(c.change));
        EXPECT_EQ(error.domain(), QStringLiteral("VLFileLoading")) << c.name;
        EXPECT_EQ(error.code(), 2) << c.name;
        EXPECT_EQ(error.localizedDescription(), c.reason) << c.name;
    }

    // The untouched document opens.
    EXPECT_TRUE(open(contentWithFirstTopic([](const std::shared_ptr<VLXMLElement> &) {})).isNull());
}
