/*
 * Exercises how a topic keeps its title, notes, links and embedded pictures in step with its XML
 * element, with the undo stack, with notifications and with a resource's usage count. Topics are
 * made or loaded with undo registration switched off, so the stack holds the edits under test and
 * not the creation. An edit is then checked through the getters and the live element, and for
 * links and control characters also through the written XML. Where edits must be undone one at a
 * time, vltest::processEvents() runs between them to end one undo step before the next begins.
 */
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLKVONotification.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLHyperlink.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLNode.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>


namespace {

using ElementPtr = std::shared_ptr<VLXMLElement>;

ElementPtr contentElement(const QString &xml)
{
    return VLXMLElement::initWithXMLString(xml);
}

// Lists child elements in document order and keeps duplicates, so comparing the result checks both
// which children exist and where they stand.
QStringList contentChildNames(const ElementPtr &element)
{
    QStringList names;
    for (const ElementPtr &child : element->childElements())
        names.append(child->name());
    return names;
}

// Owns the document under test and undoes the global registrations made in the process-wide logger
// and notification centre, so that one test cannot be heard by the next.
struct TopicContent : ::testing::Test
{
    VLPersistentDocument document;
    // Bound from document during construction. Members are built in declaration order, so document
    // has to stay declared above this line.
    VLUndoManager &undo = *document.undoManager();
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    // Registrations made by count(). The notification centre outlives the fixture, so TearDown has
    // to hand these back.
    QList<VLObserverToken> tokens;

    void SetUp() override { VLLogger::addAppender(memory); }
    void TearDown() override
    {
        for (const VLObserverToken &token : tokens)
            VLNotificationCenter::defaultCenter().removeObserver(token);
        VLLogger::removeAppender(memory);
    }

    // The number of notifications of the name from the sender, counted from now.
    std::shared_ptr<int> count(const QString &name, const QObject *sender)
    {
        // The block holds its own shared reference to the counter, so the number stays valid after
        // this function returns, for as long as either the block or the test keeps it.
        auto counter = std::make_shared<int>(0);
        tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
            name, sender, [counter](const VLNotification &) { ++*counter; }));
        return counter;
    }

    // A new topic whose creation leaves no undo step, so the first undo() in a test reverses the
    // test's own edit. Disabling and enabling must stay paired, or later edits would not be
    // recorded.
    std::shared_ptr<VLDTopic> quietTopic()
    {
        undo.disableUndoRegistration();
        auto topic = VLDTopic::initWithDocument(&document);
        undo.enableUndoRegistration();
        return topic;
    }

    // The element written out and read again by a new topic.
    std::shared_ptr<VLDTopic> reloaded(const std::shared_ptr<VLDTopic> &topic)
    {
        // Going through text rather than copying the element in memory means that anything lost in
        // writing or parsing shows up. The new topic gets a separate element, so the original is
        // untouched.
        const auto copy = contentElement(topic->element()->XMLString());
        undo.disableUndoRegistration();
        auto loaded = VLDTopic::initWithElement(copy, &document);
        undo.enableUndoRegistration();
        return loaded;
    }
};

TEST_F(TopicContent, NewTopicHasIdentifierAndStartTitle)
{
    const auto topic = quietTopic();
    const ElementPtr element = topic->element();
    EXPECT_EQ(element->name(), QStringLiteral("topic"));
    // Anchored at both ends and upper case only: 32 hexadecimal digits and 4 hyphens, 36
    // characters in all.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(topic->vlObjectId())
                    .hasMatch());
    EXPECT_EQ(element->attributeForName(u"id"), topic->vlObjectId());
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("Start Here..."));
    // The exact list also rules out empty notes or links wrappers and a project-task child. The
    // last one does appear when a duration unit is remembered in the user defaults, as the next
    // test shows.
    ASSERT_EQ(contentChildNames(element), QStringList{QStringLiteral("rich-text")});
    EXPECT_EQ(topic->richTextElement(), element->childElements().front()) << "the live child is the title";
    EXPECT_EQ(topic->richTextElement()->attributeForName(u"xml:space"), QStringLiteral("preserve"));
    EXPECT_TRUE(topic->hasTopicText());
    EXPECT_FALSE(topic->hasTopicNote());
    // No links is an absent value, which is different from an empty list;
    // LinksEmptyAndNoneRoundTrip relies on the same distinction.
    EXPECT_FALSE(topic->links().has_value());
    EXPECT_FALSE(topic->isObserving());
}

TEST_F(TopicContent, NewTopicTakesTheLastDurationUnit)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // The remembered unit is picked up while a topic is being made, so it has to be stored before
    // quietTopic() runs.
    defaults.setObjectForKey(QStringLiteral("Hours"), QStringLiteral("LastUsedDurationUnits"));
    const auto withUnit = quietTopic();
    EXPECT_EQ(withUnit->taskDurationUnit(), QStringLiteral("Hours"));
    EXPECT_EQ(withUnit->valueForKey(QStringLiteral("taskDurationUnit")).toString(), QStringLiteral("Hours"))
        << "the parts' keys answer key-value coding on the topic";
    ASSERT_TRUE(withUnit->element()->firstElementForName(u"project-task") != nullptr);
    EXPECT_EQ(withUnit->element()->firstElementForName(u"project-task")->attributeForName(u"duration-unit"),
              QStringLiteral("Hours"));

    // A unit the preferences should never hold is ignored, not fatal.
    defaults.setObjectForKey(QStringLiteral("Fortnights"), QStringLiteral("LastUsedDurationUnits"));
    const auto withoutUnit = quietTopic();
    EXPECT_TRUE(withoutUnit->taskDurationUnit().isEmpty());
    // The defaults are shared by the whole process. Storing an invalid QVariant clears the unit,
    // so that topics made by later tests start without a project-task child.
    defaults.setObjectForKey(QVariant(), QStringLiteral("LastUsedDurationUnits"));
}

TEST_F(TopicContent, VisibleContentRule)
{
    struct Case
    {
        const char *xml;
        bool visible;
    };
    // A run counts when it stands directly under rich-text and has text of its own or a br, p or
    // media-element child. Text nested in b does not count, nor does a run inside a hyperlink. One
    // such run is enough: in the last case the first run is empty and the second one makes the
    // result true.
    const Case cases[] = {
        {"<rich-text><text-run>Hi</text-run></rich-text>", true},
        {"<rich-text><text-run></text-run></rich-text>", false},
        {"<rich-text><text-run><br/></text-run></rich-text>", true},
        {"<rich-text><text-run><p/></text-run></rich-text>", true},
        {"<rich-text><text-run><media-element resource-ref=\"X\"/></text-run></rich-text>", true},
        {"<rich-text><text-run><b>bold</b></text-run></rich-text>", false},
        {"<rich-text><hyperlink url=\"http://a\"><text-run>link</text-run></hyperlink></rich-text>", false},
        {"<rich-text><text-run></text-run><text-run>second</text-run></rich-text>", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLDTopic::hasTextForRichTextElement(contentElement(QString::fromUtf8(c.xml))), c.visible) << c.xml;
    EXPECT_FALSE(VLDTopic::hasTextForRichTextElement(nullptr));

    const auto topic = quietTopic();
    // An empty string still gives the topic a title with an empty run, whereas setting a null
    // element, as in the next test, removes the title altogether.
    topic->setPlainTextTitle(QString(""));
    EXPECT_FALSE(topic->hasTopicText()) << "an empty run is no text";
    EXPECT_EQ(topic->plainTextTitle(), QString(""));
}

TEST_F(TopicContent, TitleIsACopyKeptFirstAndUndoable)
{
    const auto topic = quietTopic();
    const ElementPtr given = contentElement(QStringLiteral("<rich-text><text-run>One</text-run></rich-text>"));
    topic->setRichTextElement(given);
    // Compares addresses, not contents. The test still holds the element through given, so the
    // topic may not adopt it, and given must stay without a parent.
    EXPECT_NE(topic->richTextElement(), given) << "the topic keeps its own copy";
    EXPECT_FALSE(given->hasParent());
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("One"));
    vltest::processEvents();

    // A null title removes the rich-text child, and the plain text then reads as a null string
    // rather than an empty one.
    topic->setRichTextElement(nullptr);
    EXPECT_TRUE(topic->element()->elementsForName(u"rich-text").empty());
    EXPECT_TRUE(topic->plainTextTitle().isNull());
    EXPECT_FALSE(topic->hasTopicText());
    vltest::processEvents();

    // Two edits were made, separated by processEvents(), so two undos walk back from no title to
    // "One" and then to "Start Here...". The restored title has to return as the first child, not
    // at the end.
    undo.undo();
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("One"));
    EXPECT_EQ(topic->element()->childElements().front(), topic->richTextElement());
    undo.undo();
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("Start Here..."));
    undo.redo();
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("One"));
}

// A title made for the call alone is kept itself (cleaned where it stands);
// one that anything else still holds, another topic's title included, is
// copied and left as it was.
TEST_F(TopicContent, AHandedOverTitleIsKeptItselfAndAHeldOneIsCopied)
{
    const auto withControl = [] {
        ElementPtr title = contentElement(QStringLiteral("<rich-text><text-run></text-run></rich-text>"));
        // The control character is added as a text node because XML 1.0 has no way to write
        // U+0001, so parsing could not produce it. The escape takes exactly four digits, which
        // makes this string three characters: a, U+0001 and b.
        title->firstElementForName(u"text-run")->addChild(VLXMLNode::textWithStringValue(QStringLiteral("a\u0001b")));
        return title;
    };
    const auto topic = quietTopic();
    ElementPtr fresh = withControl();
    // Taken before the move, since fresh is empty afterwards. The raw pointer is compared by
    // address and not dereferenced.
    const VLXMLElement *const freshAddress = fresh.get();
    topic->setRichTextElement(std::move(fresh));
    EXPECT_EQ(topic->richTextElement().get(), freshAddress);
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("ab"));
    EXPECT_EQ(topic->element()->childElements().front(), topic->richTextElement());

    ElementPtr held = withControl();
    // This second owner is what forces the copy: moving held into the call does not make the topic
    // the sole holder. The clean-up then happens in the copy, and the original keeps its three
    // characters.
    const ElementPtr stillHeld = held;
    topic->setRichTextElement(std::move(held));
    EXPECT_NE(topic->richTextElement(), stillHeld);
    EXPECT_FALSE(stillHeld->hasParent());
    EXPECT_EQ(stillHeld->firstElementForName(u"text-run")->stringValue(), QStringLiteral("a\u0001b"));
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("ab"));

    vltest::processEvents();
    const auto other = quietTopic();
    // The title passed here is still a child of the first topic's element. Adopting it would take
    // it away from there, so the first topic is checked to have kept its own title in front.
    other->setRichTextElement(topic->richTextElement());
    EXPECT_NE(other->richTextElement(), topic->richTextElement());
    EXPECT_EQ(topic->element()->childElements().front(), topic->richTextElement());
    EXPECT_EQ(other->plainTextTitle(), QStringLiteral("ab"));

    // The processEvents() call above ended the step holding the first topic's edits, so this undo
    // reaches just the other topic's title.
    undo.undo();
    EXPECT_EQ(other->plainTextTitle(), QStringLiteral("Start Here..."));
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("ab"));
}

TEST_F(TopicContent, LoadingPutsTheTitleFirstAndReadsNotesAndLinks)
{
    // The notes come before the title on purpose: loading has to move rich-text to the front. The
    // notes hold a nested rich-text as well, which must not be mistaken for the title.
    const ElementPtr saved =
        contentElement(QStringLiteral("<topic id=\"T1\"><notes><rich-text><text-run>Note</text-run></rich-text></notes>"
                                      "<rich-text><text-run>Title</text-run></rich-text>"
                                      "<links><link display-name=\"Site\" url=\"http://example.com/a%20b\"/></links>"
                                      "<project-task duration=\"3\"/></topic>"));
    undo.disableUndoRegistration();
    const auto topic = VLDTopic::initWithElement(saved, &document);
    undo.enableUndoRegistration();
    EXPECT_EQ(topic->vlObjectId(), QStringLiteral("T1"));
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("Title"));
    EXPECT_EQ(topic->plainTextTopicNotes(), QStringLiteral("Note"));
    EXPECT_EQ(contentChildNames(topic->element()).first(), QStringLiteral("rich-text"));
    ASSERT_TRUE(topic->links().has_value());
    ASSERT_EQ(topic->links()->size(), 1);
    // The address is kept unescaped in memory: a%20b in the attribute is read as "a b".
    EXPECT_EQ(topic->links()->first()->url(), QStringLiteral("http://example.com/a b"));
    EXPECT_EQ(topic->links()->first()->displayName(), QStringLiteral("Site"));
    EXPECT_FALSE(topic->element()->elementsForName(u"project-task").empty())
        << "parts read elsewhere stay in the element";

    EXPECT_TRUE(VLDTopic::initWithElement(nullptr, &document) == nullptr);
}

TEST_F(TopicContent, TopicWithoutIdentifierKeepsItsOwn)
{
    undo.disableUndoRegistration();
    // With no id attribute to read, the topic keeps the identifier it generated and writes it into
    // the loaded element, so that both agree. The length 36 is that of the generated form checked
    // in the first test.
    const auto topic = VLDTopic::initWithElement(contentElement(QStringLiteral("<topic/>")), &document);
    undo.enableUndoRegistration();
    EXPECT_EQ(topic->vlObjectId().size(), 36);
    EXPECT_EQ(topic->element()->attributeForName(u"id"), topic->vlObjectId());
    EXPECT_TRUE(topic->richTextElement() == nullptr) << "the default title went with the fresh element";
}

TEST_F(TopicContent, LinksEmptyAndNoneRoundTrip)
{
    auto topic = quietTopic();
    // An empty list is written as a links element without children, and no list as no element at
    // all. Writing both the same way would lose the difference on reload.
    topic->setLinks(QList<VLDTopic::LinkPtr>{});
    const ElementPtr links = topic->element()->firstElementForName(u"links");
    ASSERT_TRUE(links != nullptr);
    EXPECT_EQ(links->childCount(), 0);
    auto loaded = reloaded(topic);
    ASSERT_TRUE(loaded->links().has_value());
    EXPECT_TRUE(loaded->links()->isEmpty());

    topic->setLinks(std::nullopt);
    EXPECT_TRUE(topic->element()->firstElementForName(u"links") == nullptr);
    EXPECT_FALSE(reloaded(topic)->links().has_value());
}

TEST_F(TopicContent, LinksAreCopiedEscapedAndUndone)
{
    auto topic = quietTopic();
    vltest::processEvents();
    // The address has both a space and a bare percent sign. Written out they become %20 and %25,
    // so one decoding on reload gives back exactly this text.
    const auto link = std::make_shared<VLHyperlink>(QStringLiteral("Mine"), QStringLiteral("file:///tmp/my file%.txt"));
    topic->setLinks(QList<VLDTopic::LinkPtr>{link});
    // Changes the caller's object after the call; the topic must not notice, as its element was
    // already written from the earlier address.
    link->setUrl(QStringLiteral("changed"));
    EXPECT_EQ(topic->links()->first()->url(), QStringLiteral("file:///tmp/my file%.txt")) << "the list is a copy";
    const ElementPtr item = topic->element()->firstElementForName(u"links")->firstElementForName(u"link");
    EXPECT_EQ(item->attributeForName(u"url"), QStringLiteral("file:///tmp/my%20file%25.txt"));
    // An unset bookmark is left out rather than written as an empty attribute.
    EXPECT_FALSE(item->hasAttributeForName(u"bookmark"));
    const auto loaded = reloaded(topic);
    EXPECT_TRUE(loaded->links()->first()->isEqual(*topic->links()->first()));
    vltest::processEvents();

    // Setting the first list undoes to the absent value and not to an empty list, so the links
    // element has to disappear too.
    undo.undo();
    EXPECT_FALSE(topic->links().has_value());
    EXPECT_TRUE(topic->element()->firstElementForName(u"links") == nullptr);
}

TEST_F(TopicContent, HyperlinkXMLForm)
{
    const VLHyperlink empty;
    EXPECT_EQ(empty.freshXMLElementNamed(QStringLiteral("link"))->attributeCount(), 0);

    // Escapes that do not decode as UTF-8 give no URL, but keep the name.
    const auto broken = VLHyperlink::objectWithXMLElement(
        contentElement(QStringLiteral("<link display-name=\"n\" url=\"http://x/%FF%FE\"/>")));
    ASSERT_TRUE(broken != nullptr);
    EXPECT_TRUE(broken->url().isNull());
    EXPECT_EQ(broken->displayName(), QStringLiteral("n"));
    EXPECT_TRUE(VLHyperlink::objectWithXMLElement(nullptr) == nullptr);

    VLHyperlink a(QStringLiteral("n"), QStringLiteral("u"));
    VLHyperlink b(QStringLiteral("n"), QStringLiteral("u"), QStringLiteral("bm"));
    // The two differ in the bookmark alone, which is enough to make them unequal.
    EXPECT_FALSE(a.isEqual(b));
    EXPECT_TRUE(a.isEqual(*a.copy()));
    // The text already contains a literal %20. Its percent sign must be escaped as well, giving
    // %2520, or one decoding would turn it into a space and the round trip would fail.
    EXPECT_EQ(VLHyperlink::unescapedURLString(VLHyperlink::escapedURLString(QStringLiteral("ä ö%20/?q=1#f"))),
              QStringLiteral("ä ö%20/?q=1#f"));
}

TEST_F(TopicContent, TextsNeverHoldCharactersXMLCannotHold)
{
    auto topic = quietTopic();
    // Five characters go in: a, U+0001, b, U+001F and c. The two control characters are dropped
    // without a replacement, which leaves "abc".
    topic->setPlainTextTitle(QStringLiteral("a\u0001b\u001Fc"));
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("abc"));

    // A rich-text element built in memory with a control character in a text
    // and an attribute.
    ElementPtr notes = contentElement(QStringLiteral("<rich-text><text-run font=\"x\"></text-run></rich-text>"));
    const ElementPtr run = notes->firstElementForName(u"text-run");
    // U+FFFE is no control character, but XML 1.0 excludes it too, so "note" is what remains. The
    // element is built in memory because a parser would refuse such text.
    run->addChild(VLXMLNode::textWithStringValue(QStringLiteral("no\u0001te\uFFFE")));
    run->setAttribute(QStringLiteral("font"), QStringLiteral("f\u0002"));
    topic->setNotesRichTextElement(notes);
    EXPECT_EQ(topic->plainTextTopicNotes(), QStringLiteral("note"));
    EXPECT_EQ(topic->notesRichTextElement()->firstElementForName(u"text-run")->attributeForName(u"font"),
              QStringLiteral("f"));

    auto link =
        std::make_shared<VLHyperlink>(QStringLiteral("na\u0007me"), QStringLiteral("u"), QStringLiteral("b\u0008m"));
    topic->setLinks(QList<VLDTopic::LinkPtr>{link});

    // The saved text parses again.
    VLError error;
    // A forbidden character left anywhere in the element would make this parse fail. It therefore
    // also covers the link's attributes as written, beyond the display name compared below.
    const auto document = VLXMLDocument::initWithXMLString(topic->element()->XMLString(), {}, &error);
    ASSERT_TRUE(document != nullptr) << error.description().toStdString();
    EXPECT_EQ(topic->links()->first()->displayName(), QStringLiteral("name"));
}

TEST_F(TopicContent, NotesSetterWritesWrapperAndActionName)
{
    auto topic = quietTopic();
    topic->setPlainTextTopicNotes(QStringLiteral("first"));
    // The notes text is not a direct child of the topic: it sits in a notes wrapper as its single
    // child, and notesRichTextElement() returns that live child, not a copy.
    const ElementPtr notes = topic->element()->firstElementForName(u"notes");
    ASSERT_TRUE(notes != nullptr);
    ASSERT_EQ(notes->childElements().size(), 1u);
    EXPECT_EQ(notes->childElements().front(), topic->notesRichTextElement());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit Topic Notes"));
    EXPECT_TRUE(topic->hasTopicNote());

    // A null string removes the wrapper along with the text, so no empty notes element stays
    // behind.
    topic->setPlainTextTopicNotes(QString());
    EXPECT_TRUE(topic->element()->firstElementForName(u"notes") == nullptr);
    EXPECT_FALSE(topic->hasTopicNote());
}

TEST_F(TopicContent, ObservingPostsEditNotificationsOnceAndAfterEachChange)
{
    auto topic = quietTopic();
    const auto content = count(VLTopicDidEditContentNotification, topic.get());
    const auto note = count(VLTopicDidEditNoteNotification, topic.get());
    topic->setPlainTextTitle(QStringLiteral("not yet observing"));
    EXPECT_EQ(*content, 0);

    // Starting posts one notification of each kind by itself. The second call must do nothing, so
    // both counters stand at 1 and not at 2.
    topic->startObserving();
    topic->startObserving();
    EXPECT_EQ(*content, 1);
    EXPECT_EQ(*note, 1);

    // The kinds are kept apart: a title edit moves the content counter from 1 to 2 and leaves the
    // note counter at 1.
    topic->setPlainTextTitle(QStringLiteral("x"));
    EXPECT_EQ(*content, 2);
    EXPECT_EQ(*note, 1);
    topic->setPlainTextTopicNotes(QStringLiteral("y"));
    EXPECT_EQ(*note, 2);

    // The plain-text keys are announced with the title.
    QObject watcher;
    QStringList seen;
    // The block refers to the local list seen, so that list must exist for as long as titles
    // change. Comparing the whole list shows that one edit gives one announcement, carrying the
    // new text.
    topic->addObserver(&watcher, QStringLiteral("plainTextTitle"),
                       VLKVOBlock([&seen](const QString &, VLObject *, const VLKeyValueChange &change) {
                           seen.append(change.newValue.toString());
                       }),
                       VLKeyValueObservingOptionNew);
    const QDateTime before = topic->lastICalRelevantChangeDate();
    topic->setPlainTextTitle(QStringLiteral("z"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("z")});
    // Not strictly greater, because both times can fall within the same tick of the clock.
    EXPECT_GE(topic->lastICalRelevantChangeDate(), before);
    topic->stopObserving();
}

TEST_F(TopicContent, TitleReplacedDuringUndoIsToldLater)
{
    auto topic = quietTopic();
    const auto later = count(VLRichTextChangedDuringUndoNotification, topic.get());
    topic->setPlainTextTitle(QStringLiteral("edited"));
    vltest::processEvents();
    EXPECT_EQ(*later, 0) << "an ordinary edit posts nothing of the kind";

    // The undo itself runs at once, but its notification waits for the event loop: the counter is
    // still 0 right after undo() and reaches 1 once events are processed.
    undo.undo();
    EXPECT_EQ(*later, 0) << "not during the undo step";
    vltest::processEvents();
    EXPECT_EQ(*later, 1);
}

TEST_F(TopicContent, EmbeddedImagesAreCounted)
{
    VLResourceManager *store = VLResourceManager::resourceManagerForDocument(&document);
    ASSERT_TRUE(store != nullptr);
    undo.disableUndoRegistration();
    const auto image = VLDResource::initWithDocument(&document);
    image->setContentHash(QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    image->setUrl(QStringLiteral("Images/picture.png"));
    undo.enableUndoRegistration();
    ASSERT_TRUE(store->registerResource(image, VLResourceManager::ImageResourceKind));
    // Read after registering, so the checks below rest on differences and not on what registration
    // does to the count.
    const qint64 base = image->usageCount();

    auto topic = quietTopic();
    // One reference names the registered image and the other names nothing. The first raises the
    // count by one; the second is logged and must not stop the first from being counted.
    topic->setRichTextElement(
        contentElement(QStringLiteral("<rich-text><text-run>pic<media-element resource-ref=\"%1\"/>"
                                      "<media-element resource-ref=\"MISSING\"/></text-run></rich-text>")
                           .arg(image->vlObjectId())));
    topic->startObserving();
    EXPECT_EQ(image->usageCount(), base + 1) << "counted when the topic starts observing";
    EXPECT_TRUE(
        memory->containsMessage(QStringLiteral("Could not find resource MISSING in processed resources for the text")));
    vltest::processEvents();

    // Replacing the title gives back the picture it held, and undoing the replacement counts it
    // again: base + 1, base, base + 1.
    topic->setPlainTextTitle(QStringLiteral("no picture"));
    EXPECT_EQ(image->usageCount(), base);
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(image->usageCount(), base + 1);

    // A deleted topic gives its pictures back; undoing the deletion counts
    // them again.
    topic->prepareForDeletion();
    EXPECT_EQ(image->usageCount(), base);
    EXPECT_TRUE(topic->element() == nullptr);
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(image->usageCount(), base + 1);
    // Undo brings back the observing state as well as the element. Without it, the restored
    // topic's picture would not be counted.
    EXPECT_TRUE(topic->isObserving());
    EXPECT_EQ(topic->element()->childElements().front(), topic->richTextElement());
    topic->stopObserving();

    // A picture in a later run counts as well; a text without any (the
    // common case, looked at without listing its runs) counts nothing.
    auto later = quietTopic();
    later->setRichTextElement(
        contentElement(QStringLiteral("<rich-text><text-run>a</text-run><text-run>b"
                                      "<media-element resource-ref=\"%1\"/></text-run></rich-text>")
                           .arg(image->vlObjectId())));
    auto plain = quietTopic();
    plain->setRichTextElement(contentElement(QStringLiteral("<rich-text><text-run>a</text-run><text-run>b</text-run>"
                                                            "</rich-text>")));
    // Taken afresh before either topic observes. Of the two, later adds one for the picture in its
    // second run and plain adds nothing, hence before + 1.
    const qint64 before = image->usageCount();
    later->startObserving();
    plain->startObserving();
    EXPECT_EQ(image->usageCount(), before + 1);
    later->stopObserving();
    plain->stopObserving();
}

TEST_F(TopicContent, SecondDeletionDoesNothing)
{
    auto topic = quietTopic();
    topic->prepareForDeletion();
    vltest::processEvents();
    // The first deletion has been closed as a step by now, so an unchanged count proves that the
    // second call recorded nothing. One undo is then enough to bring the whole topic back.
    const int steps = undo.undoCount();
    topic->prepareForDeletion();
    vltest::processEvents();
    EXPECT_EQ(undo.undoCount(), steps);
    undo.undo();
    EXPECT_EQ(topic->plainTextTitle(), QStringLiteral("Start Here..."));
    EXPECT_FALSE(topic->isBeingRemoved());
}

} // namespace
