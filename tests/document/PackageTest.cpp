/*
 * These tests write documents as zip packages and read them back through VLPersistentDocument,
 * using VLFileIO to look at the written packages from outside. Documents are either built in
 * memory or read from test data, and the checks cover entry names and order, bytes, errors and the
 * folders left behind. Two stores matter throughout: the cache, where a file's bytes are found by
 * content hash, and each document's own scratch folder. The cache path comes from static calls, so
 * emptying the cache or deleting from it is not confined to one document.
 */
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "DocumentTestFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct Package : DocumentTestFixture
{
    // Uses initWithType because the tests need a model with a selected map at once. A document
    // from the plain constructor has no vellumarDocument() until it has read a package.
    static std::shared_ptr<VLPersistentDocument> newDocument()
    {
        return VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    }
};

} // namespace

// The same document is written twice, so the second package also shows that a first write leaves
// resources and scratch folder usable. The names carry brackets, a space and non-ASCII letters
// because they must come back unchanged.
TEST_F(Package, EntriesAreWrittenInTheirOrderAndReadBack)
{
    auto document = newDocument();
    VLResourceManager *store = document->resourceManager();
    const QByteArray image = vltest::pngData(6, 4, Qt::red);
    auto picture = store->resourceWithData(image, QStringLiteral("a[1].png"), VLResourceManager::ImageResourceKind);
    ASSERT_TRUE(picture);
    // The url is relative to the package's Resources folder: Images/a[1].png is expected below as
    // the entry Resources/Images/a[1].png.
    picture->setUrl(QStringLiteral("Images/a[1].png"));
    const auto central = document->vellumarDocument()->selectedMap()->rootTopicNode();
    central->topic()->setImageLeft(picture);
    auto file = store->resourceWithData("notes", QStringLiteral("\u00fc \u00df.txt"),
                                        VLResourceManager::AttachmentResourceKind);
    ASSERT_TRUE(file);
    file->setUrl(QStringLiteral("Attachments/\u00fc \u00df.txt"));
    auto attachment = VLDAttachment::initWithDocument(document.get());
    attachment->setResource(file);
    central->topic()->addAttachment(attachment);
    // The thumbnail is no resource. It is placed straight into the scratch folder, and the save
    // must pick it up from there.
    QDir().mkpath(QDir(document->unzippedFolder()).filePath(QStringLiteral("thumbnails")));
    QFile thumbnail(QDir(document->unzippedFolder()).filePath(QStringLiteral("thumbnails/0_map.png")));
    ASSERT_TRUE(thumbnail.open(QIODevice::WriteOnly));
    thumbnail.write(vltest::pngData(6, 4, Qt::blue));
    thumbnail.close();

    const QString first = path(QStringLiteral("first.vl5"));
    const QString second = path(QStringLiteral("second.vl5"));
    VLError error;
    ASSERT_TRUE(document->writeToURL(first, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error))
        << qPrintable(error.description());
    ASSERT_TRUE(document->writeToURL(second, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
    // List comparison is ordered, so a correct set of entries in another sequence fails, as does
    // an extra or repeated entry.
    const QStringList expected = {
        QStringLiteral("content.xml"),
        QStringLiteral("manifest.xml"),
        QStringLiteral("style-sheet.xml"),
        QStringLiteral("meta.xml"),
        QStringLiteral("mac-metadata.plist"),
        QStringLiteral("Resources/Images/a[1].png"),
        QStringLiteral("Resources/Attachments/\u00fc \u00df.txt"),
        QStringLiteral("thumbnails/0_map.png"),
    };
    EXPECT_EQ(VLFileIO::entryNames(first), expected);
    EXPECT_EQ(VLFileIO::entryNames(second), expected);
    // mid(0, 4) takes the four .xml parts and stops before the property list, which is not held to
    // this exact declaration.
    for (const QString &name : expected.mid(0, 4)) {
        const QByteArray data = VLFileIO::dataForEntry(second, name, 1 << 20, &error);
        EXPECT_TRUE(data.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"))
            << qPrintable(name) << data.left(60).constData();
    }
    EXPECT_EQ(VLFileIO::dataForEntry(second, QStringLiteral("Resources/Images/a[1].png"), 1 << 20, &error), image);
    // A second zip reader checks the package where python3 is installed; elsewhere the step is
    // skipped without failing. testzip() returns None when the checksums of all entries match, and
    // a failed assert makes the exit code nonzero.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!python.isEmpty()) {
        QProcess read;
        read.start(python,
                   {QStringLiteral("-c"),
                    QStringLiteral("import sys, zipfile; assert zipfile.ZipFile(sys.argv[1]).testzip() is None"),
                    second});
        ASSERT_TRUE(read.waitForFinished());
        EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().constData();
    }

    // Read back: stored files go to the cache, placeholders stay behind.
    QDir(VLResourceManager::validatedGlobalResourcesFolder()).removeRecursively();
    // With the cache emptied just before, the picture bytes found there later can only have come
    // out of the package.
    auto reopened = std::make_shared<VLPersistentDocument>();
    ASSERT_TRUE(reopened->readFromURL(second, QStringLiteral("vl5"), &error)) << qPrintable(error.description());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(reopened->unzippedFolder()).constData(), &info), 0);
    // The mask drops the file type bits: a folder's 040700 becomes 0700, which gives access to the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    auto readPicture = reopened->resourceManager()->findResourceById(picture->vlObjectId());
    ASSERT_TRUE(readPicture);
    EXPECT_EQ(readPicture->url(), QStringLiteral("Images/a[1].png"));
    // The hash comes from the first document's resource, so this also shows that reading files the
    // bytes under the same hash as creating them did.
    QFile cached(VLResourceManager::cachePathForHash(picture->contentHash()));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), image);
    EXPECT_EQ(QFileInfo(reopened->resourceManager()->pathInResourceFolder(readPicture->url())).size(), 0);
    auto readFile = reopened->resourceManager()->findAttachmentById(file->vlObjectId());
    ASSERT_TRUE(readFile);
    EXPECT_EQ(readFile->url(), QStringLiteral("Attachments/\u00fc \u00df.txt"));
    const auto readCentral = reopened->vellumarDocument()->selectedMap()->rootTopicNode();
    // The topic must refer to the very resource the manager hands out, not to a second object with
    // equal content.
    EXPECT_EQ(readCentral->topic()->imageLeft(), readPicture);

    // Saved again from what was read: the same entries and bytes.
    const QString third = path(QStringLiteral("third.vl5"));
    // The scratch folder holds no picture bytes at this point, so the save has to fetch them from
    // the cache; copying from the folder would give an empty entry.
    ASSERT_TRUE(
        reopened->writeToURL(third, QStringLiteral("vl5"), VLPersistentDocument::AutosaveInPlaceOperation, &error))
        << qPrintable(error.description());
    EXPECT_EQ(VLFileIO::entryNames(third), expected);
    EXPECT_EQ(VLFileIO::dataForEntry(third, QStringLiteral("Resources/Images/a[1].png"), 1 << 20, &error), image);

    // The scratch folder goes with the document object.
    const QString scratch = reopened->unzippedFolder();
    // The path was copied first because the object cannot be asked for it afterwards.
    reopened.reset();
    EXPECT_FALSE(QFileInfo::exists(scratch));
}

TEST_F(Package, AMissingStoredFileFailsTheSaveNamingIt)
{
    auto document = newDocument();
    auto picture = document->resourceManager()->resourceWithData(
        vltest::pngData(6, 4, Qt::green), QStringLiteral("g.png"), VLResourceManager::ImageResourceKind);
    ASSERT_TRUE(picture);
    document->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->setImageLeft(picture);
    // Only the bytes disappear. The resource keeps its hash and url, so the save can still name
    // what it failed to find.
    QFile::remove(VLResourceManager::cachePathForHash(picture->contentHash()));
    const QString target = path(QStringLiteral("out.vl5"));
    VLError error;
    EXPECT_FALSE(document->writeToURL(target, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("VLFileSaving"));
    EXPECT_TRUE(error.localizedDescription().contains(picture->url())) << qPrintable(error.localizedDescription());
    // A failed first save must not leave a partial package at the target.
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(Package, APackageOfContentAloneGetsEmptyEntries)
{
    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    ASSERT_TRUE(document->readFromURL(vltest::dataPath(QStringLiteral("hostile-packages/good-minimal.vl5")),
                                      QStringLiteral("vl5"), &error))
        << qPrintable(error.description());
    // The parts the package lacks are filled in with empty defaults rather than left without a
    // root element.
    EXPECT_EQ(document->manifestXML()->rootElement()->XMLString(), QStringLiteral("<manifest><resources/></manifest>"));
    QStringList children;
    // A new document object starts with a bare style-sheet element, so the themes child has to be
    // supplied during the read.
    for (const auto &child : document->styleSheetXML()->rootElement()->elementsForName(u"themes"))
        children.append(child->name());
    EXPECT_EQ(children.size(), 1);
    EXPECT_EQ(document->metadataXML()->rootElement()->name(), QStringLiteral("meta"));
    EXPECT_TRUE(document->macMetaData().isEmpty());
    EXPECT_FALSE(document->isLoadingDocument());
}

// The package is refused as a whole: the scratch folder stays empty instead of keeping the entries
// that came before the bad one. The loading flag must be cleared on this path too, since a
// document marked as loading refuses to save.
TEST_F(Package, AHostilePackageOpensNothing)
{
    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    EXPECT_FALSE(document->readFromURL(vltest::dataPath(QStringLiteral("hostile-packages/hostile-zip-slip.vl5")),
                                       QStringLiteral("vl5"), &error));
    EXPECT_EQ(error.domain(), VLFileIO::PosixErrorDomain);
    EXPECT_TRUE(QDir(document->unzippedFolder()).isEmpty());
    EXPECT_FALSE(document->isLoadingDocument());
}
