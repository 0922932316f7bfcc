/*
 * Covers the small records of a document: attachments, adornments, task resources and hyperlinks.
 * They are checked in their XML form, through undo and, for attachments, through the dictionary
 * used for pasting. Attachments and adornments refer to resources held by the document's resource
 * manager, and each user adds to a resource's usage count. Much of the checking is about keeping
 * that count and the references right when a record is set, torn down, restored or pasted
 * elsewhere.
 */
#include "RecordsTestSupport.h"

#include "document/VLResourceManager.h"
#include "model/VLDAdornment.h"
#include "model/VLDAttachment.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLHyperlink.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"

#include <QDir>
#include <QFile>

using recordstest::ElementPtr;
using recordstest::EventLog;
using recordstest::parse;
using recordstest::ResourceFixture;

namespace {

struct RecordsTest : ResourceFixture
{
    std::shared_ptr<VLDResource> fileResource(const QByteArray &data)
    {
        auto resource =
            manager->resourceWithData(data, QStringLiteral("file.txt"), VLResourceManager::AttachmentResourceKind);
        EXPECT_TRUE(resource);
        return resource;
    }
};

} // namespace

TEST_F(RecordsTest, AttachmentIsSavedWithoutIdentifier)
{
    auto resource = fileResource("data");
    auto attachment = VLDAttachment::initWithDocument(document.get());
    attachment->setDisplayName(QStringLiteral("Minutes"));
    attachment->setResource(resource);
    const ElementPtr element = attachment->element();
    EXPECT_EQ(element->name(), QStringLiteral("attachment"));
    EXPECT_FALSE(element->hasAttributeForName(u"id"));
    EXPECT_EQ(element->attributeForName(u"display-name"), QStringLiteral("Minutes"));
    EXPECT_EQ(element->attributeForName(u"resource-ref"), resource->vlObjectId());

    // Each load gets its own copy of the element. Since no identifier is saved, both attachments
    // make one for themselves, and the two differ.
    auto first = VLDAttachment::initWithElement(element->copy(), document.get());
    auto second = VLDAttachment::initWithElement(element->copy(), document.get());
    EXPECT_NE(first->vlObjectId(), second->vlObjectId());
    EXPECT_EQ(first->resource(), resource);
    EXPECT_EQ(first->displayName(), QStringLiteral("Minutes"));

    // An unknown resource loads as none, silently.
    log->clear();
    auto orphan =
        VLDAttachment::initWithElement(parse(QStringLiteral("<attachment resource-ref=\"nope\"/>")), document.get());
    // The reference is dropped without a message. An adornment with an unknown resource behaves
    // differently and logs it.
    EXPECT_FALSE(orphan->resource());
    EXPECT_TRUE(log->messages().isEmpty());
}

TEST_F(RecordsTest, RenamingAnAttachmentIsAnnouncedAndUndoable)
{
    auto attachment = VLDAttachment::initWithDocument(document.get());
    attachment->setDisplayName(QStringLiteral("Old"));
    // Forgets the edits of the setup, so that the undo below can take back only the renaming.
    document->undoManager()->removeAllActions();
    EventLog events;
    events.watchKey(attachment.get(), QStringLiteral("displayName"));
    events.watchNotification(QStringLiteral("AttachmentDisplayNameChanged"));

    attachment->setDisplayName(QStringLiteral("New"));
    // The key's observers hear of the change before the notification goes out; the exclamation
    // mark sets notifications apart in the event list.
    EXPECT_EQ(events.events,
              (QStringList{QStringLiteral("displayName"), QStringLiteral("!AttachmentDisplayNameChanged")}));
    document->undoManager()->undo();
    EXPECT_EQ(attachment->displayName(), QStringLiteral("Old"));
    EXPECT_EQ(attachment->element()->attributeForName(u"display-name"), QStringLiteral("Old"));
    // Undo announces the old name like any other change, so the count is two: one for the renaming
    // and one for its undo.
    EXPECT_EQ(events.events.count(QStringLiteral("!AttachmentDisplayNameChanged")), 2);
}

TEST_F(RecordsTest, ResourcesAreCountedByTheirUsers)
{
    // The bytes are no picture, yet a resource is made: neither its creation nor the counting
    // needs a readable image.
    auto image = manager->resourceWithData(QByteArray("not really an image"), QStringLiteral("a.png"),
                                           VLResourceManager::ImageResourceKind);
    ASSERT_TRUE(image);
    auto adornment = VLDAdornment::initWithDocument(document.get());
    adornment->setResource(image);
    EXPECT_EQ(image->usageCount(), 1);
    EXPECT_EQ(adornment->element()->attributeForName(u"resource-ref"), image->vlObjectId());

    // The same resource again: nothing, not even an undo action.
    document->undoManager()->removeAllActions();
    // The setter has to notice the equal value. Counting it again would leave a use that the
    // single teardown below could not give back.
    adornment->setResource(image);
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_EQ(image->usageCount(), 1);

    // Teardown gives the use back; undo takes it again.
    adornment->prepareForDeletion();
    // The teardown also lets go of the element, so the adornment must not be saved from it until
    // undo has brought it back.
    EXPECT_EQ(image->usageCount(), 0);
    EXPECT_FALSE(adornment->element());
    // One undo restores everything the teardown took: the use, the resource, the element and the
    // removal flag.
    document->undoManager()->undo();
    EXPECT_EQ(image->usageCount(), 1);
    EXPECT_EQ(adornment->resource(), image);
    ASSERT_TRUE(adornment->element());
    EXPECT_FALSE(adornment->isBeingRemoved());
}

TEST_F(RecordsTest, AdornmentWithUnknownResourceIsLoggedAndKept)
{
    auto adornment =
        VLDAdornment::initWithElement(parse(QStringLiteral("<adornment resource-ref=\"gone\"/>")), document.get());
    ASSERT_TRUE(adornment);
    EXPECT_FALSE(adornment->resource());
    EXPECT_TRUE(logged(QStringLiteral("Could not find resource gone")));
    // The dictionary simply lacks the resource key, and a second message is logged, separate from
    // the one at loading.
    const QVariantMap dictionary = adornment->dictionaryRepresentation();
    EXPECT_FALSE(dictionary.contains(QStringLiteral("resource")));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("No resource found for adornment")));
}

TEST_F(RecordsTest, PastedRecordsFindTheirResources)
{
    auto resource = fileResource("attached bytes");
    auto attachment = VLDAttachment::initWithDocument(document.get());
    attachment->setDisplayName(QStringLiteral("Budget"));
    attachment->setResource(resource);
    const QVariantMap dictionary = attachment->dictionaryRepresentation();
    ASSERT_TRUE(dictionary.contains(QStringLiteral("resource")));

    // Same document: by reference.
    auto same = VLDAttachment::initWithDocument(document.get());
    // The flag says that the dictionary comes from the same document, so the resource is shared
    // and its count goes from 1 to 2.
    ASSERT_TRUE(same->populateFromDictionary(dictionary, true, document.get()));
    EXPECT_EQ(same->resource(), resource);
    EXPECT_EQ(same->displayName(), QStringLiteral("Budget"));
    EXPECT_EQ(same->element()->name(), QStringLiteral("attachment"));
    EXPECT_EQ(resource->usageCount(), 2);

    // Another document: a resource of its own, made from the shared cache.
    VLPersistentDocument other;
    VLResourceManager::resourceManagerForDocument(&other)->setResourceFolder(resources.path());
    auto pasted = VLDAttachment::initWithDocument(&other);
    ASSERT_TRUE(pasted->populateFromDictionary(dictionary, false, &other));
    ASSERT_TRUE(pasted->resource());
    EXPECT_NE(pasted->resource(), resource);
    // A different object with the same content: the hash is what ties it to the original.
    EXPECT_EQ(pasted->resource()->contentHash(), resource->contentHash());
    // The new resource is registered with the other document's manager and can be found there
    // under its own identifier.
    EXPECT_EQ(
        VLResourceManager::resourceManagerForDocument(&other)->findAttachmentById(pasted->resource()->vlObjectId()),
        pasted->resource());

    // Its file gone from the cache: the attachment keeps its name, no resource.
    QFile::remove(VLResourceManager::cachePathForHash(resource->contentHash()));
    VLPersistentDocument third;
    auto lost = VLDAttachment::initWithDocument(&third);
    // Populating still succeeds without the cached file; only the resource is missing.
    ASSERT_TRUE(lost->populateFromDictionary(dictionary, false, &third));
    EXPECT_FALSE(lost->resource());
    EXPECT_EQ(lost->displayName(), QStringLiteral("Budget"));
}

TEST_F(RecordsTest, TaskResourceEquality)
{
    // Builds task resources that differ in one field at a time, so each comparison below tests a
    // single field.
    const auto make = [this](const QString &name, const QString &initials, const QString &abId) {
        auto resource = VLDTaskResource::initWithDocument(document.get());
        resource->setName(name);
        resource->setInitials(initials);
        resource->setAbUniqueId(abId);
        return resource;
    };
    auto a = make(QStringLiteral("Ann"), QStringLiteral("AB"), QString());
    auto b = make(QStringLiteral("Ann"), QStringLiteral("AB"), QString());
    auto noInitials = make(QStringLiteral("Ann"), QString(), QString());
    auto withAb = make(QStringLiteral("Ann"), QStringLiteral("AB"), QStringLiteral("ab:1"));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(noInitials.get()));
    EXPECT_FALSE(a->isEqual(withAb.get()));

    // Shares the identifier of Ann's resource but is named Bob. With false the two count as equal
    // despite the names; with true they do not.
    auto loaded = VLDTaskResource::initWithElement(
        parse(QStringLiteral("<project-resource id=\"%1\" name=\"Bob\"/>").arg(a->vlObjectId())), document.get());
    EXPECT_TRUE(loaded->isEqualToTaskResource(a.get(), false));
    EXPECT_FALSE(loaded->isEqualToTaskResource(a.get(), true));

    auto noId = VLDTaskResource::initWithElement(
        parse(QStringLiteral("<project-resource name=\"Cy\" initials=\"C\"/>")), document.get());
    // An element without an identifier gets a new one of 36 characters, which is also written back
    // so that it will be saved.
    EXPECT_EQ(noId->vlObjectId().size(), 36);
    EXPECT_EQ(noId->element()->attributeForName(u"id"), noId->vlObjectId());
}

TEST_F(RecordsTest, HyperlinkElementForm)
{
    VLHyperlink::registerValueClass();
    VLHyperlink link(QStringLiteral("Docs"), QStringLiteral("http://example.com/a b/ü"));
    const auto element = link.freshXMLElementNamed(QStringLiteral("link"));
    // The space becomes %20, and ü becomes the two bytes of its UTF-8 form, %C3%BC. Reading the
    // element gives the unescaped address again.
    EXPECT_EQ(element->attributeForName(u"url"), QStringLiteral("http://example.com/a%20b/%C3%BC"));
    const auto back = VLHyperlink::objectWithXMLElement(element);
    EXPECT_EQ(back->url(), link.url());
    EXPECT_TRUE(back->isEqual(link));
    // An empty link writes no attributes at all, not even empty ones.
    EXPECT_EQ(VLHyperlink().freshXMLElementNamed(QStringLiteral("link"))->attributeCount(), 0);
    // The bytes FF and FE are not valid UTF-8, so the address cannot be decoded. The link is still
    // made, with a null address.
    const auto broken = VLHyperlink::objectWithXMLElement(parse(QStringLiteral("<link url=\"%FF%FE\"/>")));
    EXPECT_TRUE(broken->url().isNull());
}
