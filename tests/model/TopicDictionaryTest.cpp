/*
 * Checks copying a topic into a dictionary and filling another topic from it, within one document
 * and between two. dictionaryRepresentation() makes the form, and paste() fills a fresh topic of
 * the receiving document, passing on whether the form came from that same document. Within one
 * document, task resources and images stay the same objects; in another they are matched by
 * content or created. The fixture changes shared user defaults before it opens the documents,
 * because topics and resources depend on them. Some tests alter the form before pasting it, to
 * show how entries that disagree or are damaged are dealt with.
 */
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAdornment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TopicPtr = std::shared_ptr<VLDTopic>;

VLDataObject::ElementPtr dictionaryElement(const QString &xml)
{
    auto element = VLXMLElement::initWithXMLString(xml);
    // EXPECT rather than ASSERT, because ASSERT works only in functions returning void. Bad XML is
    // thus reported with its text, and the caller still gets the null element.
    EXPECT_TRUE(element) << qPrintable(xml);
    return element;
}

struct TopicDictionary : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    // Declared before the documents, so it is destroyed after them: the directory is removed once
    // they are gone.
    QTemporaryDir cache;
    std::shared_ptr<VLPersistentDocument> source;
    std::shared_ptr<VLPersistentDocument> target;
    QVariant savedUnit;

    void SetUp() override
    {
        VLLogger::addAppender(memory);
        // Setting a duration unit remembers it for new topics: keep the
        // user's, and start without one.
        savedUnit = VLUserDefaults::standardUserDefaults().objectForKey(QStringLiteral("LastUsedDurationUnits"));
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("LastUsedDurationUnits"));
        // Has to be set before the documents are made below, so that the test's files go to the
        // temporary directory from the start.
        VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), QStringLiteral("GlobalResourcesPath"));
        source = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        target = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    }
    void TearDown() override
    {
        // If no unit was stored before, savedUnit is an invalid QVariant, the same value SetUp
        // uses to clear the key.
        VLUserDefaults::standardUserDefaults().setObjectForKey(savedUnit, QStringLiteral("LastUsedDurationUnits"));
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("GlobalResourcesPath"));
        VLLogger::removeAppender(memory);
    }

    // Adds the topic to the document's pool. Undo registration stays on here, unlike in the
    // content tests, since no test in this group undoes anything.
    static TopicPtr pooledTopic(VLPersistentDocument *document)
    {
        const auto topic = VLDTopic::initWithDocument(document);
        document->vellumarDocument()->addTopic(topic);
        return topic;
    }

    // A fresh topic of `document` filled from the copied topic.
    static TopicPtr paste(const QVariantMap &form, VLPersistentDocument *document)
    {
        // The receiving topic already has an identifier and a default title of its own, so what
        // the form leaves out keeps its fresh value.
        const auto topic = pooledTopic(document);
        topic->populateFromDictionary(form, VLDataObject::dictionaryIsFromDocument(form, document), document);
        return topic;
    }

    // Initials follow from the name, "Ann" giving "A", so calling this with one name in two
    // documents makes two separate but equal resources.
    std::shared_ptr<VLDTaskResource> taskResource(VLPersistentDocument *document, const QString &name)
    {
        const auto resource = document->vellumarDocument()->createTaskResource();
        resource->setName(name);
        resource->setInitials(name.left(1));
        return resource;
    }

    // Looks for a part of a message in the log of the whole test. The log is not cleared between
    // pastes, so the text should be one that no earlier paste has logged.
    bool logged(const QString &text) const
    {
        for (const QString &message : memory->messages())
            if (message.contains(text))
                return true;
        return false;
    }
};

} // namespace

TEST_F(TopicDictionary, CopyCarriesTextsAndMarksTheirWhiteSpace)
{
    const auto topic = pooledTopic(source.get());
    // The given element has no xml:space attribute and has two spaces in its text. The mark must
    // be on the live title and in the copied text, so that the white space survives being read
    // again.
    topic->setRichTextElement(
        dictionaryElement(QStringLiteral("<rich-text><text-run>Two  spaces</text-run></rich-text>")));
    topic->setPlainTextTopicNotes(QStringLiteral("A note"));
    topic->setICalEventId(QStringLiteral("EVENT"));
    topic->setICalTaskCalendarId(QStringLiteral("CAL"));

    const QVariantMap form = topic->dictionaryRepresentation();
    EXPECT_EQ(topic->richTextElement()->attributeForName(u"xml:space"), QStringLiteral("preserve"))
        << "the source's own title is marked";
    EXPECT_EQ(form.value(VLDTopic::OldObjectIdKey).toString(), topic->vlObjectId());
    EXPECT_EQ(form.value(VLDTopic::TitleKey).toString(), QStringLiteral("Two  spaces"));
    EXPECT_TRUE(form.value(VLDTopic::RichTextKey).toString().contains(QStringLiteral("xml:space")));
    EXPECT_TRUE(form.contains(VLDTopic::NotesRichTextKey));
    // The picture lookup is left out when the texts hold no pictures, whereas the assignments key
    // is present even with nothing assigned.
    EXPECT_FALSE(form.contains(VLDTopic::ResourceLookupDictionaryKey));
    EXPECT_TRUE(form.value(VLDTopic::AdornmentsKey).toList().isEmpty());
    EXPECT_TRUE(form.contains(VLDTopic::TaskResourceAssignmentsKey));

    int programmatic = 0;
    const auto token = VLNotificationCenter::defaultCenter().addObserverForName(
        VLRichTextChangedProgrammaticallyNotification, nullptr, [&](const VLNotification &) { ++programmatic; });
    const TopicPtr copy = paste(form, target.get());
    EXPECT_EQ(copy->plainTextTitle(), QStringLiteral("Two  spaces"));
    EXPECT_EQ(copy->plainTextTopicNotes(), QStringLiteral("A note"));
    EXPECT_EQ(copy->iCalEventId(), QStringLiteral("EVENT"));
    EXPECT_EQ(copy->iCalTaskCalendarId(), QStringLiteral("CAL"));
    // The source's identifier is remembered apart, while the copy and its element's id attribute
    // both keep the new one. Taking over the copied id would give two topics the same identifier.
    EXPECT_EQ(copy->oldObjectId(), topic->vlObjectId());
    EXPECT_NE(copy->vlObjectId(), topic->vlObjectId());
    EXPECT_EQ(copy->element()->attributeForName(u"id"), copy->vlObjectId());

    // Without title and notes the notice still comes, and the new topic's
    // own title stays.
    const auto bare = pooledTopic(source.get());
    bare->setRichTextElement(nullptr);
    const TopicPtr bareCopy = paste(bare->dictionaryRepresentation(), target.get());
    EXPECT_EQ(bareCopy->plainTextTitle(), QStringLiteral("Start Here..."));
    // One notice for each of the two pastes, the one without texts included.
    EXPECT_EQ(programmatic, 2);
    VLNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(TopicDictionary, TaskResourcesAreReusedWhenEqualElseAddedOnce)
{
    const auto ann = taskResource(source.get(), QStringLiteral("Ann"));
    const auto bob = taskResource(source.get(), QStringLiteral("Bob"));
    const auto topic = pooledTopic(source.get());
    topic->addTaskResourceAssignment(ann);
    topic->addTaskResourceAssignment(bob);
    topic->setTaskDuration(2.5);
    topic->setTaskDurationUnit(QStringLiteral("Hours"));
    const QVariantMap form = topic->dictionaryRepresentation();

    // Same document: the very resources, nothing added.
    const TopicPtr same = paste(form, source.get());
    // Compares shared pointers, so it demands the same objects in the same order and not merely
    // equal ones.
    EXPECT_EQ(same->taskResourceAssignments(), (QList<std::shared_ptr<VLDTaskResource>>{ann, bob}));
    EXPECT_EQ(source->vellumarDocument()->taskResources().size(), 2);

    // Another document holding an equal Ann: Ann reused, one Bob added.
    const auto targetAnn = taskResource(target.get(), QStringLiteral("Ann"));
    VLDDocument *root = target->vellumarDocument();
    const TopicPtr first = paste(form, target.get());
    ASSERT_EQ(first->taskResourceAssignments().size(), 2);
    EXPECT_EQ(first->taskResourceAssignments().first(), targetAnn);
    // The target's own Ann plus one added Bob. If Ann were not recognised as equal, there would be
    // three.
    ASSERT_EQ(root->taskResources().size(), 2);
    const auto targetBob = root->taskResources().last();
    EXPECT_EQ(targetBob->name(), QStringLiteral("Bob"));
    EXPECT_NE(targetBob->vlObjectId(), bob->vlObjectId());
    EXPECT_EQ(first->taskDuration().toDouble(), 2.5);
    EXPECT_EQ(first->taskDurationUnit(), QStringLiteral("Hours"));

    // A second paste finds the Bob the first one added.
    const TopicPtr second = paste(form, target.get());
    EXPECT_EQ(second->taskResourceAssignments().last(), targetBob);
    EXPECT_EQ(root->taskResources().size(), 2);
}

TEST_F(TopicDictionary, ImagesAreFoundOrRebuiltInTheTarget)
{
    VLResourceManager *store = VLResourceManager::resourceManagerForDocument(source.get());
    // The two pictures differ in size, so their data and content hashes differ and each can be
    // looked up on its own.
    const auto picture = store->resourceWithData(vltest::pngData(4, 4, Qt::blue), QStringLiteral("p.png"),
                                                 VLResourceManager::ImageResourceKind);
    const auto edge = store->resourceWithData(vltest::pngData(5, 5, Qt::blue), QStringLiteral("e.png"),
                                              VLResourceManager::ImageResourceKind);
    ASSERT_TRUE(picture && edge);
    const auto topic = pooledTopic(source.get());
    // QString::arg() replaces every occurrence of %1, so one call fills both references with the
    // same identifier.
    topic->setRichTextElement(dictionaryElement(
        QStringLiteral("<rich-text><text-run><media-element resource-ref=\"%1\"/></text-run>"
                       "<hyperlink><text-run><media-element resource-ref=\"%1\"/></text-run></hyperlink></rich-text>")
            .arg(picture->vlObjectId())));
    topic->setImageLeft(edge);
    const QVariantMap form = topic->dictionaryRepresentation();
    // The lookup lists pictures from the text: one key, although the text refers to the picture
    // twice. The left image is not in it and travels under its own key.
    EXPECT_EQ(form.value(VLDTopic::ResourceLookupDictionaryKey).toMap().keys(), QStringList{picture->vlObjectId()});
    EXPECT_TRUE(form.contains(QStringLiteral("imageLeft")));

    // Same document: the same resources.
    const TopicPtr same = paste(form, source.get());
    EXPECT_EQ(same->imageLeft(), edge);

    // Another document: made there from the cached data, the title's
    // picture pointed at it; the one inside the hyperlink group is left.
    const TopicPtr other = paste(form, target.get());
    VLResourceManager *targetStore = VLResourceManager::resourceManagerForDocument(target.get());
    ASSERT_TRUE(other->imageLeft());
    EXPECT_EQ(other->imageLeft()->contentHash(), edge->contentHash());
    EXPECT_EQ(other->imageLeft(), targetStore->findImageResourceByHash(edge->contentHash()));
    const auto targetPicture = targetStore->findImageResourceByHash(picture->contentHash());
    ASSERT_TRUE(targetPicture);
    // Finds direct children only, so it gives one run and not two: the run inside the hyperlink
    // belongs to the group and is read separately below.
    const auto runs = other->richTextElement()->elementsForName(u"text-run");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front()->firstElementForName(u"media-element")->attributeForName(u"resource-ref"),
              targetPicture->vlObjectId());
    const auto grouped = other->richTextElement()->firstElementForName(u"hyperlink");
    EXPECT_EQ(grouped->firstElementForName(u"text-run")
                  ->firstElementForName(u"media-element")
                  ->attributeForName(u"resource-ref"),
              picture->vlObjectId());
}

TEST_F(TopicDictionary, DisagreeingAdornmentCountsAreNeverReadPastEitherEnd)
{
    VLResourceManager *store = VLResourceManager::resourceManagerForDocument(source.get());
    const auto topic = pooledTopic(source.get());
    // Counting from 1 gives pictures of 1 by 1 and 2 by 2 pixels, so the two adornments have
    // different resources.
    for (int i = 1; i <= 2; ++i) {
        const auto adornment = VLDAdornment::initWithDocument(source.get());
        adornment->setResource(
            store->resourceWithData(vltest::pngData(i, i, Qt::blue), QString(), VLResourceManager::ImageResourceKind));
        topic->addAdornment(adornment);
    }
    QVariantMap form = topic->dictionaryRepresentation();
    QVariantList adornments = form.value(VLDTopic::AdornmentsKey).toList();
    ASSERT_EQ(adornments.size(), 2);

    // One entry for two elements, then three entries for two elements.
    form.insert(VLDTopic::AdornmentsKey, adornments.mid(0, 1));
    EXPECT_EQ(paste(form, target.get())->adornments().size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("Error in paste dictionary for adornments")));
    // mid() returned a new list, so this one still has both entries and grows to three here.
    adornments.append(adornments.first());
    form.insert(VLDTopic::AdornmentsKey, adornments);
    EXPECT_EQ(paste(form, target.get())->adornments().size(), 2);
}

TEST_F(TopicDictionary, DamagedOrForeignTextsGiveNothing)
{
    const auto topic = pooledTopic(source.get());
    QVariantMap form = topic->dictionaryRepresentation();
    // Well-formed, but with the wrong root. A rejected title leaves the copy with none, unlike a
    // missing key, which leaves the default title in place.
    form.insert(VLDTopic::RichTextKey, QStringLiteral("<html><body>not a title</body></html>"));
    form.insert(VLDTopic::NotesRichTextKey,
                QStringLiteral("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rich-text><text-run>&x;"
                               "</text-run></rich-text>"));
    const TopicPtr copy = paste(form, target.get());
    EXPECT_FALSE(copy->richTextElement());
    EXPECT_TRUE(logged(QStringLiteral("not <rich-text>")));
    // Asks just that the file's contents do not appear, so it holds whether the notes are dropped
    // or come out empty.
    EXPECT_FALSE(copy->plainTextTopicNotes().contains(QStringLiteral("root:"))) << "no external entity is read";

    // A bad duration unit or check state is dropped, not fatal.
    form.insert(VLDataObject::ElementKey,
                QStringLiteral("<topic checked-state=\"Maybe\"><project-task duration-unit=\"Fortnights\" "
                               "duration=\"3\"/></topic>"));
    form.remove(VLDTopic::NotesRichTextKey);
    const TopicPtr tolerant = paste(form, target.get());
    EXPECT_EQ(tolerant->taskDuration().toDouble(), 3.0);
    EXPECT_TRUE(tolerant->taskDurationUnit().isNull());
    EXPECT_TRUE(tolerant->checkedState().isNull());
    EXPECT_TRUE(logged(QStringLiteral("Ignoring pasted duration unit")));
}
