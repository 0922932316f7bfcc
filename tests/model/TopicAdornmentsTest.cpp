/*
 * Checks the pictures, attachments and screenplay text a topic carries, and how they are tied to
 * the document's shared resources. Each change has to show in three places: the topic's own list
 * or value, the XML below its element, and the usage count of the resource involved. The tests
 * therefore change something, compare these, undo and compare again. Loading from a copied element
 * must rebuild the same records and count their uses a second time, because two topics then hold
 * the same resources.
 */
#include "RecordsTestSupport.h"
#include "RecordsTestTopic.h"

#include "document/VLResourceManager.h"
#include "model/VLDAdornment.h"
#include "model/VLDAttachment.h"
#include "model/VLDResource.h"
#include "platform/VLUndoManager.h"

using recordstest::ElementPtr;
using recordstest::EventLog;
using recordstest::parse;
using recordstest::ResourceFixture;
using recordstest::TestTopic;

namespace {

// Gives each test an empty topic and three image resources that no topic uses yet.
struct TopicAdornmentsTest : ResourceFixture
{
    std::shared_ptr<TestTopic> topic;
    QList<std::shared_ptr<VLDResource>> images;

    void SetUp() override
    {
        // Must come first, since the lines below already use the document and the manager from the
        // base fixture.
        ResourceFixture::SetUp();
        topic = TestTopic::initWithDocument(document.get());
        // The three images share a file name but differ in content ("image 0" to "image 2"). The
        // edge image test finds a resource by its content hash, so the contents must stay
        // distinct.
        for (int i = 0; i < 3; ++i)
            images.append(manager->resourceWithData(QByteArray("image ") + QByteArray::number(i),
                                                    QStringLiteral("i.png"), VLResourceManager::ImageResourceKind));
        document->undoManager()->removeAllActions();
    }

    // Makes a new record on each call, even for the same image. The index must be 0 to 2, as only
    // three images exist.
    std::shared_ptr<VLDAdornment> adornment(int image)
    {
        auto record = VLDAdornment::initWithDocument(document.get());
        record->setResource(images[image]);
        return record;
    }

    // The resource identifiers of the `adornment` elements, in order.
    QStringList adornmentRefs() const
    {
        QStringList refs;
        // Without a container the result is an empty list, the same as for an empty container.
        // Tests that care about the difference look for the container themselves.
        if (const auto container = topic->element()->firstElementForName(u"adornments"))
            for (const auto &element : container->elementsForName(u"adornment"))
                refs.append(element->attributeForName(u"resource-ref"));
        return refs;
    }
    QStringList ids(std::initializer_list<int> indexes) const
    {
        QStringList result;
        for (int i : indexes)
            result.append(images[i]->vlObjectId());
        return result;
    }
};

} // namespace

TEST_F(TopicAdornmentsTest, RemovingAndUndoingKeepsOrderAndUsage)
{
    auto first = adornment(0), second = adornment(1);
    topic->addAdornment(first);
    topic->addAdornment(second);
    EXPECT_EQ(adornmentRefs(), ids({0, 1}));
    EXPECT_TRUE(first->isObserving());
    document->undoManager()->removeAllActions();

    // Taking out the first of two shows whether undo restores the position: appending would give
    // 1, 0. The count of image 0 falls to 0 and returns to 1, although the record keeps its
    // resource throughout.
    topic->removeAdornment(first);
    EXPECT_EQ(adornmentRefs(), ids({1}));
    EXPECT_EQ(images[0]->usageCount(), 0);
    document->undoManager()->undo();
    EXPECT_EQ(topic->adornments(), (QList<std::shared_ptr<VLDAdornment>>{first, second}));
    EXPECT_EQ(adornmentRefs(), ids({0, 1}));
    EXPECT_EQ(images[0]->usageCount(), 1);
    // The same record object returns to the list, so its removal mark has to be cleared again.
    EXPECT_FALSE(first->isBeingRemoved());

    document->undoManager()->removeAllActions();
    // Unlike removing one record, this takes the container element away too, and undo has to build
    // it again with both entries.
    topic->removeAllAdornments();
    EXPECT_FALSE(topic->element()->firstElementForName(u"adornments"));
    EXPECT_EQ(images[1]->usageCount(), 0);
    document->undoManager()->undo();
    EXPECT_EQ(topic->adornments(), (QList<std::shared_ptr<VLDAdornment>>{first, second}));
    EXPECT_EQ(adornmentRefs(), ids({0, 1}));
    EXPECT_EQ(images[1]->usageCount(), 1);
}

TEST_F(TopicAdornmentsTest, MovingAdornments)
{
    for (int i = 0; i < 3; ++i)
        topic->addAdornment(adornment(i));
    document->undoManager()->removeAllActions();
    // The target index applies after the record is taken out: 0, 1, 2 without the first is 1, 2,
    // and inserting at 2 gives 1, 2, 0.
    topic->moveAdornmentFromIndex(0, 2);
    EXPECT_EQ(adornmentRefs(), ids({1, 2, 0}));
    EXPECT_EQ(topic->adornments()[2]->resource(), images[0]);
    document->undoManager()->undo();
    EXPECT_EQ(adornmentRefs(), ids({0, 1, 2}));

    // Past the end appends, and undoing puts it back.
    document->undoManager()->removeAllActions();
    // Taking out index 1 leaves 0, 2, and target 9 lies past the end, so image 1 goes last. Undo
    // must use the real positions, not the 9.
    topic->moveAdornmentFromIndex(1, 9);
    EXPECT_EQ(adornmentRefs(), ids({0, 2, 1}));
    document->undoManager()->undo();
    EXPECT_EQ(adornmentRefs(), ids({0, 1, 2}));
    // Moving a record onto itself, or from an index that does not exist, leaves the order as it
    // is.
    topic->moveAdornmentFromIndex(1, 1);
    topic->moveAdornmentFromIndex(7, 0);
    EXPECT_EQ(adornmentRefs(), ids({0, 1, 2}));
}

TEST_F(TopicAdornmentsTest, AttachmentsList)
{
    auto file = manager->resourceWithData("file", QStringLiteral("f.txt"), VLResourceManager::AttachmentResourceKind);
    auto attachment = VLDAttachment::initWithDocument(document.get());
    attachment->setResource(file);
    const int thumbnails = topic->thumbnailInvalidations;
    topic->addAttachment(attachment);
    // Attachments do not affect the thumbnail, so adding one must leave the counter unchanged.
    EXPECT_EQ(topic->thumbnailInvalidations, thumbnails);
    topic->removeAttachment(attachment);
    // Removing the last attachment singly leaves an empty container, while removeAllAttachments
    // also deletes the container.
    const auto container = topic->element()->firstElementForName(u"attachments");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->childCount(), 0);
    EXPECT_EQ(file->usageCount(), 0);
    topic->removeAllAttachments();
    EXPECT_FALSE(topic->element()->firstElementForName(u"attachments"));
}

TEST_F(TopicAdornmentsTest, EdgeImagesUseTheDocumentsOwnResources)
{
    // A resource of another document with the same content: the own one is stored.
    VLPersistentDocument other;
    // The foreign resource is given a pointer to the other document. Locals are destroyed in
    // reverse order, so that document, declared first, outlives it.
    auto foreign = VLDResource::initWithDocument(&other);
    // The equal hash is what links the foreign resource to images[2]; its URL is different and
    // does not matter for the match.
    foreign->setContentHash(images[2]->contentHash());
    foreign->setUrl(QStringLiteral("Images/foreign.png"));
    EventLog events;
    events.watchKey(topic.get(), QStringLiteral("imageLeft"));
    topic->setImageLeft(foreign);
    EXPECT_EQ(topic->imageLeft(), images[2]);
    EXPECT_EQ(images[2]->usageCount(), 1);
    EXPECT_EQ(topic->element()->firstElementForName(u"left-image")->attributeForName(u"resource-ref"),
              images[2]->vlObjectId());
    EXPECT_EQ(events.events, QStringList{QStringLiteral("imageLeft")});
    EXPECT_TRUE(topic->hasImages());

    document->undoManager()->removeAllActions();
    // Setting the image already in place is no change, so nothing may be recorded for undo.
    topic->setImageLeft(images[2]);
    EXPECT_FALSE(document->undoManager()->canUndo());

    topic->setImageTop(images[0]);
    // Clearing an edge image keeps its element but strips the attributes. Loading such an element
    // must give no image, which the copy below confirms.
    topic->setImageTop(nullptr);
    topic->setImageLeft(nullptr);
    EXPECT_FALSE(topic->hasImages());
    const auto top = topic->element()->firstElementForName(u"top-image");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->attributeCount(), 0);
    auto loaded = TestTopic::initWithElement(topic->element()->copy(), document.get());
    EXPECT_FALSE(loaded->imageTop());
    EXPECT_FALSE(loaded->hasImages());
}

TEST_F(TopicAdornmentsTest, LoadingRebuildsRecordsAndCounts)
{
    topic->addAdornment(adornment(0));
    topic->addAdornment(adornment(1));
    auto attachment = VLDAttachment::initWithDocument(document.get());
    attachment->setDisplayName(QStringLiteral("A"));
    topic->addAttachment(attachment);
    topic->setImageBottom(images[2]);
    const ElementPtr saved = topic->element()->copy();
    // Added to the copy only. A reference to an unknown image loads as no image and does not stop
    // the load, unlike an unknown task resource.
    saved->addChild(parse(QStringLiteral("<left-image resource-ref=\"unknown\"/>")));

    auto loaded = TestTopic::initWithElement(saved, document.get());
    ASSERT_EQ(loaded->adornments().size(), 2);
    EXPECT_EQ(loaded->adornments()[1]->resource(), images[1]);
    // The adornment's element sits in the container of the loaded topic, so later changes to the
    // record reach that topic's XML.
    EXPECT_EQ(loaded->adornments()[0]->element()->parent()->parent(), loaded->element());
    // Both topics are alive and use image 0, so it counts 2. Deleting the loaded one brings it to
    // 1, and undo returns it to 2.
    EXPECT_EQ(images[0]->usageCount(), 2);
    ASSERT_EQ(loaded->attachments().size(), 1);
    EXPECT_EQ(loaded->attachments()[0]->displayName(), QStringLiteral("A"));
    EXPECT_EQ(loaded->imageBottom(), images[2]);
    EXPECT_FALSE(loaded->imageLeft());

    // Deleting the topic gives every use back; undo takes them again.
    document->undoManager()->removeAllActions();
    loaded->prepareForDeletion();
    EXPECT_EQ(images[0]->usageCount(), 1);
    EXPECT_EQ(images[2]->usageCount(), 1);
    document->undoManager()->undo();
    EXPECT_EQ(images[0]->usageCount(), 2);
    EXPECT_EQ(loaded->adornments().size(), 2);
    EXPECT_EQ(loaded->imageBottom(), images[2]);
}

TEST_F(TopicAdornmentsTest, ScreenplayFragment)
{
    const auto fragment = parse(QStringLiteral("<screenwriter><screenwriter-element><type>action</type>"
                                               "<string>He runs.</string></screenwriter-element></screenwriter>"));
    EXPECT_FALSE(topic->hasScreenwriterScript());
    topic->setScreenwriterElement(fragment);
    EXPECT_EQ(topic->screenwriterElement(), fragment);
    EXPECT_TRUE(topic->plainTextScreenwriterScript().startsWith(QStringLiteral("He runs.")));

    // Equal content: no notice, no undo.
    document->undoManager()->removeAllActions();
    EventLog events;
    events.watchKey(topic.get(), QStringLiteral("screenwriterElement"));
    // The copy is a separate element with equal content, so the setter has to compare content to
    // see that nothing changes.
    topic->setScreenwriterElement(fragment->copy());
    EXPECT_TRUE(events.events.isEmpty());
    EXPECT_FALSE(document->undoManager()->canUndo());

    topic->setScreenwriterElement(nullptr);
    EXPECT_FALSE(topic->hasScreenwriterScript());
    document->undoManager()->undo();
    EXPECT_EQ(topic->screenwriterElement(), fragment);

    // An unset value reads as true. Storing false writes the word False, and an invalid QVariant
    // removes the attribute, which brings back true.
    EXPECT_TRUE(topic->printScreenWriterText().toBool());
    topic->setPrintScreenWriterText(false);
    EXPECT_EQ(topic->element()->attributeForName(u"print-screenwriter-text"), QStringLiteral("False"));
    document->undoManager()->removeAllActions();
    topic->setPrintScreenWriterText(false);
    EXPECT_FALSE(document->undoManager()->canUndo());
    topic->setPrintScreenWriterText(QVariant());
    EXPECT_FALSE(topic->element()->hasAttributeForName(u"print-screenwriter-text"));
    EXPECT_TRUE(topic->printScreenWriterText().toBool());
}
