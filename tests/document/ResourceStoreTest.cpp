#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ResourceStore : ::testing::Test
{
    QTemporaryDir cacheBase;
    QTemporaryDir package;
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    std::shared_ptr<VLPersistentDocument> document;
    VLResourceManager *store = nullptr;

    void SetUp() override
    {
        VLAlertPresenter::setSharedPresenter(alerts);
        VLUserDefaults::standardUserDefaults().setObjectForKey(cacheBase.path(),
                                                               VLResourceManager::GlobalResourcesPathKey);
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        store = document->resourceManager();
        store->setResourceFolder(package.path());
    }
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::FileRepositoryPathKey);
        VLAlertPresenter::setSharedPresenter(nullptr);
    }

    QString write(const QString &url, const QByteArray &data)
    {
        const QString path = QDir(package.path()).filePath(url);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    bool load(const QString &resources)
    {
        VLError error;
        const auto manifest = VLXMLDocument::initWithXMLString(
            QStringLiteral("<manifest><resources>%1</resources></manifest>").arg(resources), VLXMLNodeOptionsNone,
            &error);
        EXPECT_TRUE(manifest);
        return store->loadManifest(manifest, package.path(), &error);
    }

    // An element in the content XML that refers to a resource.
    std::shared_ptr<VLXMLElement> reference(const QString &resourceId)
    {
        auto element = VLXMLElement::initWithName(QStringLiteral("probe"));
        element->setAttribute(QStringLiteral("resource-ref"), resourceId);
        document->documentXML()->rootElement()->addChild(element);
        return element;
    }
};

QString resourceXML(const QString &id, const QString &hash, const QString &url, const QString &fallback = QString())
{
    return QStringLiteral("<resource id=\"%1\" sha1-hash=\"%2\" url=\"%3\" fallback-url=\"%4\"/>")
        .arg(id, hash, url, fallback);
}

} // namespace

TEST_F(ResourceStore, FilesMoveIntoTheCacheAndDuplicatesAreFolded)
{
    const QByteArray bytes = "the same picture";
    const QString hash = VLDResource::sha1Hash(bytes);
    const QString first = write(QStringLiteral("Images/first.png"), bytes);
    write(QStringLiteral("Images/second.png"), bytes);
    write(QStringLiteral("Images/first-fallback.png"), "fallback");
    const auto probe = reference(QStringLiteral("second\"id"));
    const auto other = reference(QStringLiteral("first"));
    ASSERT_TRUE(load(resourceXML(QStringLiteral("first"), hash, QStringLiteral("Images/first.png"),
                                 QStringLiteral("Images/first-fallback.png"))
                     + resourceXML(QStringLiteral("second&quot;id"), hash, QStringLiteral("Images/second.png"))));

    // The first is kept; what named the second now names the first.
    ASSERT_EQ(store->imageResources().size(), 1);
    EXPECT_EQ(store->imageResources().first()->vlObjectId(), QStringLiteral("first"));
    EXPECT_EQ(probe->attributeForName(u"resource-ref"), QStringLiteral("first"));
    EXPECT_EQ(other->attributeForName(u"resource-ref"), QStringLiteral("first"));
    EXPECT_EQ(store->manifestXML()->rootElement()->firstElementForName(u"resources")->childCount(), 1);
    // Bytes in the cache under the hash, empty placeholders behind.
    QFile cached(VLResourceManager::cachePathForHash(hash));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), bytes);
    EXPECT_EQ(QFileInfo(first).size(), 0);
    // The fallback stays the document's own, where its url says.
    EXPECT_FALSE(QFileInfo::exists(VLResourceManager::fallbackCachePathForHash(hash)));
    EXPECT_EQ(store->fallbackFileFor(hash, QStringLiteral("Images/first-fallback.png")),
              store->pathInResourceFolder(QStringLiteral("Images/first-fallback.png")));
    EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(ResourceStore, TheHashComesFromTheBytes)
{
    const QByteArray bytes = "what the file really holds";
    const QString real = VLDResource::sha1Hash(bytes);
    write(QStringLiteral("Images/liar.png"), bytes);
    write(QStringLiteral("Attachments/a.txt"), "same");
    write(QStringLiteral("Attachments/b.txt"), "same");
    const QString same = VLDResource::sha1Hash("same");
    // A url written with the folder's own name in front still finds its file.
    write(QStringLiteral("Images/prefixed.png"), "prefixed");
    ASSERT_TRUE(
        load(resourceXML(QStringLiteral("liar"), QString(40, QLatin1Char('a')), QStringLiteral("Images/liar.png"))
             + resourceXML(QStringLiteral("a"), same, QStringLiteral("Attachments/a.txt"))
             + resourceXML(QStringLiteral("b"), same, QStringLiteral("Attachments/b.txt"))
             + resourceXML(QStringLiteral("p"), VLDResource::sha1Hash("prefixed"),
                           QStringLiteral("Resources/Images/prefixed.png"))));
    const auto liar = store->findResourceById(QStringLiteral("liar"));
    ASSERT_TRUE(liar);
    EXPECT_EQ(liar->contentHash(), real);
    EXPECT_FALSE(QFileInfo::exists(VLResourceManager::cachePathForHash(QString(40, QLatin1Char('a')))));
    // Attachments are not folded.
    EXPECT_EQ(store->attachmentResources().size(), 2);
    const auto prefixed = store->findResourceById(QStringLiteral("p"));
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(prefixed->url(), QStringLiteral("Images/prefixed.png"));

    // A file whose hash the cache already holds is left as it is.
    const QString again = write(QStringLiteral("Images/again.png"), bytes);
    auto copy = VLDResource::initWithDocument(document.get());
    copy->setContentHash(real);
    copy->setUrl(QStringLiteral("Images/again.png"));
    EXPECT_TRUE(store->registerResource(copy, again, QString(), true));
    EXPECT_EQ(QFileInfo(again).size(), bytes.size());

    // Programming errors register nothing.
    auto bare = VLDResource::initWithDocument(document.get());
    EXPECT_THROW(store->registerResource(bare, again, QString(), false), VLException);
    bare->setUrl(QStringLiteral("Images/x.png"));
    EXPECT_THROW(store->registerResource(bare, again, QString(), false), VLException);
    bare->setContentHash(real);
    EXPECT_THROW(store->registerResource(bare, package.path(), QString(), false), VLException);
    EXPECT_FALSE(store->findResourceById(bare->vlObjectId()));
}

TEST_F(ResourceStore, CleanupDropsUnusedResourcesUndoablyAndReportsOneBrokenOne)
{
    auto used = store->resourceWithData("used", QStringLiteral("u.txt"), VLResourceManager::AttachmentResourceKind);
    auto brokenA =
        store->resourceWithData("broken a", QStringLiteral("a.png"), VLResourceManager::AttachmentResourceKind);
    auto brokenB =
        store->resourceWithData("broken b", QStringLiteral("b.png"), VLResourceManager::AttachmentResourceKind);
    auto unused = store->resourceWithData("unused", QStringLiteral("n.txt"), VLResourceManager::AttachmentResourceKind);
    for (const auto &resource : {used, brokenA, brokenB})
        resource->incrementUsageCount();
    brokenA->element()->removeAttributeForName(u"url");
    brokenB->element()->removeAttributeForName(u"url");
    document->undoManager()->removeAllActions();

    alerts->enqueueAnswerWithTitle(QStringLiteral("Ignore"));
    store->cleanupResources();
    EXPECT_FALSE(store->findResourceById(unused->vlObjectId()));
    EXPECT_TRUE(store->findResourceById(used->vlObjectId()));
    vltest::processEvents();
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Invalid Resource - Send Defect Report?"));

    document->undoManager()->undo();
    EXPECT_EQ(store->findResourceById(unused->vlObjectId()), unused);
    EXPECT_EQ(store->findAttachmentResourceByHash(unused->contentHash()), unused);
}

TEST_F(ResourceStore, CacheAndRepositoryFolders)
{
    const QString cache = VLResourceManager::validatedGlobalResourcesFolder();
    EXPECT_EQ(cache, QDir(cacheBase.path()).filePath(QStringLiteral(".resources")));
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_EQ(QFile::permissions(cache) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // A plain file where the folder should be: no cache, one alert.
    QTemporaryDir blocked;
    QFile plain(QDir(blocked.path()).filePath(QStringLiteral(".resources")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    VLUserDefaults::standardUserDefaults().setObjectForKey(blocked.path(), VLResourceManager::GlobalResourcesPathKey);
    EXPECT_TRUE(VLResourceManager::validatedGlobalResourcesFolder().isEmpty());
    ASSERT_FALSE(alerts->shownAlerts().isEmpty());
    EXPECT_EQ(alerts->shownAlerts().last().messageText, QStringLiteral("Folder could not be created"));

    QTemporaryDir repository;
    VLUserDefaults::standardUserDefaults().setObjectForKey(repository.path(), VLResourceManager::FileRepositoryPathKey);
    const QDir files(QDir(repository.path()).filePath(QStringLiteral(".vlFiles")));
    EXPECT_EQ(VLResourceManager::nextAvailableFileRepositoryFileName(), files.filePath(QStringLiteral("1.vl5")));
    for (const char *name : {"1.vl5", "7.vl5", "12.txt", "notes.vl5"}) {
        QFile file(files.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(VLResourceManager::nextAvailableFileRepositoryFileName(), files.filePath(QStringLiteral("8.vl5")));
}

TEST(ResourceStoreContent, AttachmentIdentifiersComeFromTheTopTopicsAndLeaveTheContentAsItWas)
{
    struct Case
    {
        const char *xml;
        QStringList expected;
    };
    const Case cases[] = {
        {"<document><topics><topic><attachments><attachment resource-ref=\"A\"/><attachment/>"
         "<attachment resource-ref=\"B\"/></attachments></topic><topic/><topic><attachments>"
         "<attachment resource-ref=\"C\"/></attachments></topic></topics></document>",
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        // Attachments elsewhere are not a top topic's.
        {"<document><attachments><attachment resource-ref=\"X\"/></attachments><topics><topic><children>"
         "<topic><attachments><attachment resource-ref=\"Y\"/></attachments></topic></children></topic>"
         "</topics></document>",
         {}},
        {"<map><topics><topic><attachments><attachment resource-ref=\"Z\"/></attachments></topic></topics></map>", {}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.xml);
        VLError error;
        const auto content =
            VLXMLDocument::initWithXMLString(QString::fromUtf8(each.xml), VLXMLNodeOptionsNone, &error);
        ASSERT_TRUE(content);
        const QByteArray before = content->XMLData();
        const QSet<QString> found = VLResourceManager::attachmentIdentifiersInContent(content);
        EXPECT_EQ(found, QSet<QString>(each.expected.cbegin(), each.expected.cend()));
        EXPECT_EQ(content->XMLData(), before);
    }
    EXPECT_TRUE(VLResourceManager::attachmentIdentifiersInContent(nullptr).isEmpty());
}
