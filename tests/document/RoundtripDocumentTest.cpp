// Live links: a map another program asked this one to edit, sent back on
// save and when closing; images made by other programs edited there and
// sent back.  A peer program of the test's own stands in for the framework.
#include "DocumentTestFixture.h"
#include "support/TestSupport.h"

#include "document/VLDocumentController.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicNode.h"
#include "platform/VLArchiver.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"
#include "platform/VLRoundtripFramework.h"
#include "platform/VLUndoManager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

namespace {

// What the loggers write while it lives.
struct LogCapture
{
    std::shared_ptr<VLMemoryAppender> appender = std::make_shared<VLMemoryAppender>();
    LogCapture() { VLLogger::addAppender(appender); }
    ~LogCapture() { VLLogger::removeAppender(appender); }
    bool contains(const QString &start) const
    {
        const QStringList messages = appender->messages();
        return std::any_of(messages.begin(), messages.end(), [&](const QString &m) { return m.startsWith(start); });
    }
};

const QString PdfType = QStringLiteral("application/pdf");
const QString TiffType = QStringLiteral("image/tiff");

// The other program: reachable or not, it keeps what it was sent.
struct PeerProgram : VLRoundtripFramework
{
    bool reachable = true;
    int startAttempts = 0;
    QList<std::shared_ptr<VLRoundtripLink>> links;
    QList<QStringList> sentTypes;
    QList<QByteArray> sentPdf;
    int closed = 0;

    std::shared_ptr<VLRoundtripLink> startEditing(const QVariantMap &data, const QString &sourceName,
                                                  VLRoundtripClient *, const QString &) override
    {
        ++startAttempts;
        if (!reachable)
            return nullptr;
        auto link = std::make_shared<VLRoundtripLink>(sourceName, sourceApplicationName(data));
        links << link;
        return link;
    }
    void sendEdit(VLRoundtripLink &link) override
    {
        sentTypes << link.pasteboard().types();
        sentPdf << link.pasteboard().dataForType(PdfType);
    }
    void closeLink(VLRoundtripLink &link) override
    {
        link.markClosed();
        ++closed;
    }
};

struct RoundtripDocument : DocumentTestFixture
{
    std::shared_ptr<PeerProgram> peer = std::make_shared<PeerProgram>();

    void SetUp() override
    {
        DocumentTestFixture::SetUp();
        VLRoundtripFramework::setShared(peer);
    }
    void TearDown() override
    {
        VLRoundtripFramework::setShared(nullptr);
        DocumentTestFixture::TearDown();
    }

    // A request as another program sends it: a map with one picture on its
    // central topic, `images` the picture entries (data included).
    static std::shared_ptr<VLRoundtripLink> requestLink(const QVariantMap &map, const QVariantList &images)
    {
        QVariantMap dictionary = map;
        dictionary.insert(QStringLiteral("images"), images);
        dictionary.insert(QStringLiteral("attachments"), QVariantList());
        auto link = std::make_shared<VLRoundtripLink>(QStringLiteral("Report.doc"), QStringLiteral("Writer"));
        link->pasteboard().setData(
            VLRoundtripPasteboard::propertyListWithApplicationData(VLArchiver::archivedDataWithRootObject(dictionary),
                                                                   VLRoundtripFramework::ServerName),
            VLRoundtripPasteboardType);
        return link;
    }

    // A map of a document of its own whose central topic shows `png`.
    struct SourceMap
    {
        std::shared_ptr<VLPersistentDocument> document;
        QVariantMap map;
        QVariantList images;
    };
    static SourceMap sourceMapWithPicture(const QByteArray &png)
    {
        SourceMap source;
        source.document = VLPersistentDocument::initWithType(VLDocumentController::NativeTypeName);
        VLDMap *map = source.document->vellumarDocument()->maps().first().get();
        auto resource = source.document->resourceManager()->resourceWithData(png, QStringLiteral("dot.png"),
                                                                             VLResourceManager::ImageResourceKind);
        map->rootTopicNode()->topic()->setImageLeft(resource);
        map->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Quarterly"));
        source.map = map->dictionaryRepresentation();
        QVariantMap entry = resource->dictionaryRepresentation();
        entry.insert(QStringLiteral("data"), png);
        source.images << entry;
        return source;
    }
};

VLDMap *firstMap(VLPersistentDocument &document)
{
    return document.vellumarDocument()->maps().first().get();
}

} // namespace

TEST_F(RoundtripDocument, ARequestOpensItsMapAndAPictureTheStoreKnowsEndsAsOneResource)
{
    const QByteArray png = vltest::pngData(8, 8, Qt::red);
    const SourceMap source = sourceMapWithPicture(png);
    // The store of this program holds the same picture already: the same
    // bytes under the cache's hash.
    const auto link = requestLink(source.map, {source.images.first(), source.images.first()});

    const auto document = VLPersistentDocument::initWithRoundtrip(link);
    ASSERT_TRUE(document);
    EXPECT_EQ(link->representedObject(), document.get());
    ASSERT_EQ(document->vellumarDocument()->maps().size(), 1);
    VLDMap *map = firstMap(*document);
    EXPECT_EQ(document->vellumarDocument()->selectedMap(), map);
    EXPECT_EQ(map->rootTopicNode()->topic()->plainTextTitle(), QStringLiteral("Quarterly"));
    ASSERT_EQ(document->resourceManager()->imageResources().size(), 1);
    const auto kept = document->resourceManager()->imageResources().first();
    EXPECT_EQ(kept->contentHash(), VLDResource::sha1Hash(png));
    EXPECT_EQ(map->rootTopicNode()->topic()->imageLeft(), kept);
    EXPECT_EQ(document->displayName(), QStringLiteral("Roundtrip from Report.doc (Writer)"));
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->undoManager()->canUndo());
    document->close();
}

TEST_F(RoundtripDocument, RequestsThatCannotBeReadOrThatNameFilesOutsideTheResourcesAreRefusedOrLeftOut)
{
    // Not a request at all.
    auto junk = std::make_shared<VLRoundtripLink>(QStringLiteral("x"), QStringLiteral("y"));
    junk->pasteboard().setData("not a property list", VLRoundtripPasteboardType);
    VLError error;
    EXPECT_FALSE(VLPersistentDocument::initWithRoundtrip(junk, &error));
    EXPECT_FALSE(error.isNull());
    // A wrapper of a later version.
    auto later = std::make_shared<VLRoundtripLink>(QStringLiteral("x"), QStringLiteral("y"));
    later->pasteboard().setData(
        VLPropertyList::data({{QStringLiteral("applicationData"), QByteArray("a")}, {QStringLiteral("version"), 7}}),
        VLRoundtripPasteboardType);
    EXPECT_FALSE(VLPersistentDocument::initWithRoundtrip(later));

    // A picture whose url climbs out of the resource folder is not written.
    SourceMap source = sourceMapWithPicture(vltest::pngData(8, 8, Qt::blue));
    QVariantMap hostile = source.images.first().toMap();
    hostile.insert(QStringLiteral("url"), QStringLiteral("Images/../../../escaped.png"));
    const auto document = VLPersistentDocument::initWithRoundtrip(requestLink(source.map, {hostile}));
    ASSERT_TRUE(document);
    const QString folder = document->resourceManager()->resourceFolder();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("../../escaped.png"))));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("../escaped.png"))));
    // Whatever the record ends as, it names a file inside the resources.
    for (const auto &resource : document->resourceManager()->imageResources()) {
        EXPECT_TRUE(VLDResource::isPackagePath(resource->url())) << resource->url().toStdString();
        EXPECT_FALSE(resource->url().contains(QStringLiteral(".."))) << resource->url().toStdString();
    }
    document->close();
}

TEST_F(RoundtripDocument, SavingSendsTheMapBackAndLeavesTheDocumentUnchanged)
{
    const SourceMap source = sourceMapWithPicture(vltest::pngData(8, 8, Qt::green));
    const auto document = VLPersistentDocument::initWithRoundtrip(requestLink(source.map, source.images));
    ASSERT_TRUE(document);
    firstMap(*document)->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Edited"));
    ASSERT_TRUE(document->hasEditedRoundtripData());

    EXPECT_TRUE(document->sendRoundtripEdit());
    ASSERT_EQ(peer->sentTypes.size(), 1);
    EXPECT_EQ(peer->sentTypes.first(), (QStringList{VLRoundtripPasteboardType, PdfType}));
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->hasEditedRoundtripData());

    // An ordinary document sends nothing.
    auto plain = VLPersistentDocument::initWithType(VLDocumentController::NativeTypeName);
    EXPECT_FALSE(plain->sendRoundtripEdit());
    EXPECT_FALSE(plain->hasEditedRoundtripData());
    EXPECT_EQ(peer->sentTypes.size(), 1);
    plain->close();

    // Closing closes the link.
    VLRoundtripLink *link = document->roundtripLink();
    document->close();
    EXPECT_EQ(document->roundtripLink(), nullptr);
    EXPECT_EQ(peer->closed, 1);
    Q_UNUSED(link);
}

struct UnsavedCase
{
    const char *button;
    bool closes;
    int sent;
};

class RoundtripClosing : public RoundtripDocument, public ::testing::WithParamInterface<UnsavedCase>
{};

TEST_P(RoundtripClosing, UnsavedChangesAskWhetherToSendThemFirst)
{
    const UnsavedCase &c = GetParam();
    const SourceMap source = sourceMapWithPicture(vltest::pngData(8, 8, Qt::cyan));
    const auto document = VLPersistentDocument::initWithRoundtrip(requestLink(source.map, source.images));
    ASSERT_TRUE(document);
    firstMap(*document)->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Changed"));
    alerts->enqueueAnswerWithTitle(QString::fromLatin1(c.button));
    std::optional<bool> answer;
    document->canCloseDocument([&answer](bool shouldClose) { answer = shouldClose; });
    // "Yes" closes once the edit is on its way, after the current event.
    QElapsedTimer waited;
    waited.start();
    while (!answer && waited.elapsed() < 2000)
        QCoreApplication::processEvents();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.closes);
    EXPECT_EQ(peer->sentTypes.size(), c.sent);
    ASSERT_EQ(alerts->shownAlerts().size(), 1) << alerts->shownAlerts().first().messageText.toStdString();
    const VLAlert shown = alerts->shownAlerts().first();
    EXPECT_EQ(shown.messageText, QStringLiteral("Unsaved Changes"));
    EXPECT_EQ(shown.informativeText,
              QStringLiteral("You have unsaved changes in this document.\n\nWould you like the changes to be sent to "
                             "Writer before you close the document?"));
    EXPECT_EQ(shown.buttonTitles, (QStringList{"Yes", "Cancel", "No"}));
    document->close();
}

INSTANTIATE_TEST_SUITE_P(RoundtripDocument, RoundtripClosing,
                         ::testing::Values(UnsavedCase{"Yes", true, 1}, UnsavedCase{"Cancel", false, 0},
                                           UnsavedCase{"No", true, 0}));

// --- Images made by other programs ------------------------------------------------------------------

struct LinkedImage : RoundtripDocument
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLDResource> image;

    void SetUp() override
    {
        RoundtripDocument::SetUp();
        document = VLPersistentDocument::initWithType(VLDocumentController::NativeTypeName);
        image = document->resourceManager()->resourceWithData(
            vltest::pngData(8, 8, Qt::yellow), QStringLiteral("chart.png"), VLResourceManager::ImageResourceKind);
        firstMap(*document)->rootTopicNode()->topic()->setImageLeft(image);
        image->setRoundtripData(
            QVariantMap{{QStringLiteral("serverAppName"), QStringLiteral("Sketcher")},
                        {QStringLiteral("ApplicationURL"), QStringLiteral("https://sketcher.example")}});
    }
    void TearDown() override
    {
        document->close();
        RoundtripDocument::TearDown();
    }
    // The edit the other program sends back, with these types.
    void sendBack(VLRoundtripLink &link, const QMap<QString, QByteArray> &types)
    {
        link.pasteboard().declareTypes({});
        for (auto it = types.begin(); it != types.end(); ++it)
            link.pasteboard().setData(it.value(), it.key());
        document->roundtripLinkDidSendEdit(link);
    }
};

TEST_F(LinkedImage, AProgramThatCannotBeReachedIsTriedTwiceHalfASecondApartThenTheUserIsTold)
{
    peer->reachable = false;
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    document->editRoundtripData(image.get());
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_EQ(peer->startAttempts, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Roundtrip link not created - trying again")));
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Unable to open Roundtrip"));
    EXPECT_EQ(
        alerts->shownAlerts().first().informativeText,
        QStringLiteral("Vellumar could not open your Roundtrip in Sketcher. Please make sure Sketcher is installed "
                       "and running. If you don't have it installed, you should be able to get it from "
                       "https://sketcher.example"));
    EXPECT_TRUE(document->roundtripLinksBeingEdited().isEmpty());

    // The provider of a desktop without the framework never opens a link.
    VLRoundtripFramework::setShared(nullptr);
    alerts->clear();
    document->editRoundtripData(image.get());
    EXPECT_EQ(alerts->shownAlerts().size(), 1);
}

TEST_F(LinkedImage, AnEditSentBackReplacesThePicturePdfBeforeTiffAndOddDataIsIgnored)
{
    document->editRoundtripData(image.get());
    ASSERT_EQ(document->roundtripLinksBeingEdited().size(), 1);
    VLRoundtripLink &link = *document->roundtripLinksBeingEdited().first();
    EXPECT_EQ(link.representedObject(), image.get());
    EXPECT_TRUE(image->isBeingEditedInRoundtrip());

    const QByteArray newData = VLRoundtripPasteboard::propertyListWithApplicationData("v2", QStringLiteral("Sketcher"));
    // No picture: logged, nothing changes.
    const QString before = image->contentHash();
    {
        LogCapture log;
        sendBack(link, {{VLRoundtripPasteboardType, newData}});
        EXPECT_TRUE(log.contains(QStringLiteral("Roundtrip server application sent me back data I can't deal with")));
        EXPECT_EQ(image->contentHash(), before);
    }
    // PDF and TIFF: the PDF is taken.
    QByteArray tiff;
    {
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        QImage(4, 4, QImage::Format_RGB32).save(&buffer, "TIFF");
    }
    const QByteArray pdf("%PDF-1.4\n%fake but distinct\n");
    sendBack(link, {{VLRoundtripPasteboardType, newData}, {PdfType, pdf}, {TiffType, tiff}});
    EXPECT_EQ(image->contentHash(), VLDResource::sha1Hash(pdf));
    EXPECT_TRUE(image->url().endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(image->roundtripData().value(QStringLiteral("applicationData")).toByteArray(), QByteArray("v2"));
    // TIFF alone.
    sendBack(link, {{VLRoundtripPasteboardType, newData}, {TiffType, tiff}});
    EXPECT_EQ(image->contentHash(), VLDResource::sha1Hash(tiff));
    EXPECT_TRUE(image->url().endsWith(QStringLiteral(".tif")));
}

TEST_F(LinkedImage, RemovingALinkBeepsWhileEditedAndOtherwiseAsksThenClearsIt)
{
    document->editRoundtripData(image.get());
    ASSERT_EQ(document->roundtripLinksBeingEdited().size(), 1);
    document->removeRoundtripData(image.get());
    EXPECT_TRUE(alerts->shownAlerts().isEmpty()); // only the beep
    EXPECT_TRUE(image->hasRoundtripData());

    // The other program closes the link.
    std::shared_ptr<VLRoundtripLink> link = document->roundtripLinksBeingEdited().first();
    document->roundtripLinkDidClose(*link);
    EXPECT_TRUE(document->roundtripLinksBeingEdited().isEmpty());
    EXPECT_EQ(link->representedObject(), nullptr);
    EXPECT_FALSE(image->isBeingEditedInRoundtrip());

    alerts->enqueueAnswerWithTitle(QStringLiteral("No"));
    document->removeRoundtripData(image.get());
    EXPECT_TRUE(image->hasRoundtripData());
    alerts->enqueueAnswerWithTitle(QStringLiteral("Yes"));
    document->removeRoundtripData(image.get());
    EXPECT_FALSE(image->hasRoundtripData());
    ASSERT_EQ(alerts->shownAlerts().size(), 2);
    EXPECT_EQ(alerts->shownAlerts().last().messageText, QStringLiteral("Confirm Roundtrip Removal"));
    EXPECT_EQ(
        alerts->shownAlerts().last().informativeText,
        QStringLiteral("Removing the roundtrip to Sketcher means you will no longer be able to edit this image in "
                       "Sketcher.\n\nAre you sure you want to remove this link?"));
}

TEST_F(LinkedImage, ClosingTheDocumentClosesTheLinksOfImagesBeingEdited)
{
    document->editRoundtripData(image.get());
    ASSERT_EQ(peer->links.size(), 1);
    document->close();
    EXPECT_TRUE(peer->links.first()->isClosed());
    EXPECT_EQ(peer->links.first()->representedObject(), nullptr);
    EXPECT_TRUE(document->roundtripLinksBeingEdited().isEmpty());
}

TEST_F(LinkedImage, AnEditTheStoreCannotTakeLeavesTheImageAndItsLinkAsTheyWereAndTellsTheUser)
{
    document->editRoundtripData(image.get());
    ASSERT_EQ(document->roundtripLinksBeingEdited().size(), 1);
    VLRoundtripLink &link = *document->roundtripLinksBeingEdited().first();
    const QString hash = image->contentHash();
    const QString url = image->url();
    const QVariantMap data = image->roundtripData();
    const QByteArray pdf("%PDF-1.4\n%an edit the cache cannot take\n");
    // The cache file cannot be made: its place is a link to nowhere.
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent-folder/x"),
                            VLResourceManager::cachePathForHash(VLDResource::sha1Hash(pdf))));
    sendBack(link, {{VLRoundtripPasteboardType,
                     VLRoundtripPasteboard::propertyListWithApplicationData("v3", QStringLiteral("Sketcher"))},
                    {PdfType, pdf}});
    EXPECT_EQ(image->contentHash(), hash);
    EXPECT_EQ(image->url(), url);
    EXPECT_EQ(image->roundtripData(), data);
    EXPECT_EQ(document->resourceManager()->findResourceById(image->vlObjectId()), image);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("File could not be created"));
}
