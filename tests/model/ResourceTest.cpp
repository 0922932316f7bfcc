#include "RecordsTestSupport.h"
#include "support/TestSupport.h"

#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

using recordstest::ElementPtr;
using recordstest::parse;
using recordstest::ResourceFixture;

namespace {

struct ResourceTest : ResourceFixture
{
    // Puts the data into the resource cache under its hash and gives the hash.
    QString cacheData(const QByteArray &data, const QString &suffix = QString())
    {
        const QString hash = VLDResource::sha1Hash(data);
        QFile file(QDir(VLResourceManager::validatedGlobalResourcesFolder()).filePath(hash + suffix));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return hash;
    }

    std::shared_ptr<VLDResource> resourceFor(const QString &hash, const QString &url,
                                             const QString &fallbackUrl = QString())
    {
        auto resource = VLDResource::initWithDocument(document.get());
        resource->setContentHash(hash);
        resource->setUrl(url);
        if (!fallbackUrl.isNull())
            resource->setFallbackUrl(fallbackUrl);
        return resource;
    }
};

} // namespace

TEST_F(ResourceTest, LoadingKeepsOrMakesTheIdentifierAndUnescapesUrls)
{
    auto resource =
        VLDResource::initWithElement(parse(QStringLiteral("<resource sha1-hash=\"%1\" url=\"Images/My%20Picture.png\" "
                                                          "original-filename=\"My Picture.png\"/>")
                                               .arg(QString(40, QLatin1Char('a')))),
                                     document.get());
    EXPECT_EQ(resource->vlObjectId().size(), 36);
    EXPECT_EQ(resource->element()->attributeForName(u"id"), resource->vlObjectId());
    EXPECT_EQ(resource->url(), QStringLiteral("Images/My Picture.png"));
    EXPECT_EQ(resource->element()->attributeForName(u"url"), QStringLiteral("Images/My%20Picture.png"));
    EXPECT_EQ(resource->originalFilename(), QStringLiteral("My Picture.png"));

    auto identified = VLDResource::initWithElement(parse(QStringLiteral("<resource id=\"R1\"/>")), document.get());
    EXPECT_EQ(identified->vlObjectId(), QStringLiteral("R1"));

    // Equal by identifier only; the text form names hash, urls and uses.
    auto other =
        VLDResource::initWithElement(parse(QStringLiteral("<resource id=\"R1\" sha1-hash=\"x\"/>")), document.get());
    EXPECT_TRUE(identified->isEqual(other.get()));
    EXPECT_FALSE(identified->isEqual(resource.get()));
    EXPECT_TRUE(other->description().endsWith(QStringLiteral(": x  () Usage: 0"))) << qPrintable(other->description());
}

TEST_F(ResourceTest, NamesThatBecomePathsAreChecked)
{
    const QString good = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    const struct
    {
        QString hash;
        bool valid;
    } hashes[] = {
        {good, true},
        {good.toUpper(), false},
        {good.left(39), false},
        {good + QLatin1Char('0'), false},
        {good.left(39) + QLatin1Char('g'), false},
        {QStringLiteral("../../../../etc/passwd/0123456789abcdef0"), false},
        {QString(), false},
    };
    for (const auto &c : hashes)
        EXPECT_EQ(VLDResource::isValidContentHash(c.hash), c.valid) << qPrintable(c.hash);

    const struct
    {
        QString url;
        bool safe;
        bool packagePath;
    } urls[] = {
        {QStringLiteral("Images/a.png"), true, true},
        {QStringLiteral("Images/My Picture.png"), true, true},
        {QString(), true, false},
        {QStringLiteral("http://example.com/a.png"), true, false},
        {QStringLiteral("/etc/passwd"), false, false},
        {QStringLiteral("~/x"), false, false},
        {QStringLiteral("../outside.png"), false, false},
        {QStringLiteral("Images/../../outside.png"), false, false},
        {QStringLiteral("http://example.com/../a"), false, false},
        {QStringLiteral("Images\\a.png"), false, false},
        {QStringLiteral("Images/a") + QChar(0) + QStringLiteral(".png"), false, false},
    };
    for (const auto &c : urls) {
        EXPECT_EQ(VLDResource::isSafeUrl(c.url), c.safe) << qPrintable(c.url);
        EXPECT_EQ(VLDResource::isPackagePath(c.url), c.packagePath) << qPrintable(c.url);
    }

    // Original file names become file names of their last component only.
    const struct
    {
        QString original;
        QString file;
    } names[] = {
        {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {QStringLiteral("My Report (final).pdf"), QStringLiteral("My Report (final).pdf")},
        {QStringLiteral("/home/someone/report.pdf"), QStringLiteral("report.pdf")},
        {QStringLiteral("../../.ssh/authorized_keys"), QStringLiteral("authorized_keys")},
        {QStringLiteral("..\\..\\Startup\\run.bat"), QStringLiteral("run.bat")},
        {QStringLiteral("folder/"), QStringLiteral("Attached File")},
        {QStringLiteral(".."), QStringLiteral("Attached File")},
        {QStringLiteral("a/."), QStringLiteral("Attached File")},
        {QString(), QStringLiteral("Attached File")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
    };
    for (const auto &c : names)
        EXPECT_EQ(VLDResource::safeFileName(c.original), c.file) << qPrintable(c.original);

    // Nothing builds a path from a bad name.
    EXPECT_TRUE(VLResourceManager::cachePathForHash(QStringLiteral("../x")).isEmpty());
    EXPECT_TRUE(manager->pathInResourceFolder(QStringLiteral("../x")).isEmpty());
    EXPECT_EQ(manager->pathInResourceFolder(QStringLiteral("Images/a.png")),
              QDir(resources.path()).filePath(QStringLiteral("Images/a.png")));
}

TEST_F(ResourceTest, ManifestLoadIgnoresUnsafeRecordsAndUncheckedFiles)
{
    const QByteArray image = vltest::pngData(4, 3);
    const QString hash = VLDResource::sha1Hash(image);
    QTemporaryDir package;
    QDir(package.path()).mkpath(QStringLiteral("Images"));
    QFile file(QDir(package.path()).filePath(QStringLiteral("Images/a.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    QFile wrong(QDir(package.path()).filePath(QStringLiteral("Images/wrong.png")));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    wrong.write("not the data the hash names");
    wrong.close();
    const QString wrongHash = QString(40, QLatin1Char('b'));

    QString xml =
        QStringLiteral("<manifest><resources>"
                       "<resource id=\"good\" sha1-hash=\"GOOD\" url=\"Images/a.png\"/>"
                       "<resource id=\"upper\" sha1-hash=\"UPPER\" url=\"Images/b.png\"/>"
                       "<resource id=\"escape\" sha1-hash=\"OTHER\" url=\"..%2F..%2Fescape.png\"/>"
                       "<resource id=\"absolute\" sha1-hash=\"OTHER\" url=\"/tmp/escape.png\"/>"
                       "<resource id=\"backslash\" sha1-hash=\"OTHER\" url=\"Images\\x.png\"/>"
                       "<resource id=\"nul\" sha1-hash=\"OTHER\" url=\"Images/x%00.png\"/>"
                       "<resource id=\"fallback\" sha1-hash=\"OTHER\" url=\"Images/c.pdf\" fallback-url=\"../c.png\"/>"
                       "<resource id=\"mismatch\" sha1-hash=\"WRONG\" url=\"Images/wrong.png\"/>"
                       "<resource id=\"good\" sha1-hash=\"OTHER\" url=\"Images/dup.png\"/>"
                       "<resource id=\"file\" sha1-hash=\"OTHER\" url=\"Attachments/notes.txt\"/>"
                       "</resources></manifest>");
    xml.replace(QStringLiteral("GOOD"), hash)
        .replace(QStringLiteral("UPPER"), hash.toUpper())
        .replace(QStringLiteral("OTHER"), QString(40, QLatin1Char('c')))
        .replace(QStringLiteral("WRONG"), wrongHash);
    VLError error;
    const auto manifest = VLXMLDocument::initWithXMLString(xml, VLXMLNodeOptionsNone, &error);
    ASSERT_TRUE(manifest) << qPrintable(error.description());
    ASSERT_TRUE(manager->loadManifest(manifest, package.path(), &error));
    EXPECT_TRUE(error.isNull());

    QStringList images;
    for (const auto &resource : manager->imageResources())
        images.append(resource->vlObjectId());
    EXPECT_EQ(images, (QStringList{QStringLiteral("good"), QStringLiteral("mismatch")}));
    ASSERT_EQ(manager->attachmentResources().size(), 1);
    EXPECT_EQ(manager->findAttachmentById(QStringLiteral("file")), manager->attachmentResources().first());
    EXPECT_FALSE(manager->findAttachmentById(QStringLiteral("good")));
    EXPECT_EQ(manager->findImageResourceByHash(hash)->vlObjectId(), QStringLiteral("good"));
    EXPECT_FALSE(manager->findResourceById(QStringLiteral("escape")));

    // The verified file moved into the cache; the one that does not match its
    // hash did not.
    EXPECT_TRUE(QFile::exists(QDir(VLResourceManager::validatedGlobalResourcesFolder()).filePath(hash)));
    EXPECT_FALSE(QFile::exists(QDir(VLResourceManager::validatedGlobalResourcesFolder()).filePath(wrongHash)));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("its content hash or url cannot name a file")));

    // Only accepted records stand in the store's own manifest.
    EXPECT_EQ(manager->manifestXML()->rootElement()->firstElementForName(u"resources")->childCount(), 3);
    // Loading registers nothing for undo.
    EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(ResourceTest, BitmapsLoadWithoutFallback)
{
    const QString hash = cacheData(vltest::pngData(5, 7));
    auto resource = resourceFor(hash, QStringLiteral("Images/photo.png"));
    EXPECT_EQ(resource->actualSize(), QSizeF(5, 7));
    EXPECT_TRUE(resource->fallbackUrl().isNull());
    EXPECT_FALSE(QFile::exists(
        QDir(VLResourceManager::validatedGlobalResourcesFolder()).filePath(hash + QStringLiteral("-fallback"))));
}

TEST_F(ResourceTest, VectorImagesGetAPngFallbackOnFirstRequest)
{
    if (!QImageReader::supportedImageFormats().contains("svg"))
        GTEST_SKIP() << "no SVG image reader";
    const QByteArray svg = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                                             "<rect width=\"20\" height=\"10\" fill=\"blue\"/></svg>");
    const QString hash = cacheData(svg);
    auto resource = resourceFor(hash, QStringLiteral("Images/Chart.svg"));
    EXPECT_FALSE(resource->image().isNull());
    EXPECT_EQ(resource->fallbackUrl(), QStringLiteral("Images/Chart-fallback.png"));
    EXPECT_TRUE(QFile::exists(QDir(resources.path()).filePath(QStringLiteral("Images/Chart.png"))));
    const QImage fallback(
        QDir(VLResourceManager::validatedGlobalResourcesFolder()).filePath(hash + QStringLiteral("-fallback")), "PNG");
    EXPECT_EQ(fallback.size(), QSize(20, 10));
}

TEST_F(ResourceTest, UndrawableKindsUseTheStoredFallback)
{
    // Data this platform cannot draw (a PDF, say), with its PNG copy cached.
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.4\n% not drawable here\n");
    const QString hash = cacheData(pdf);
    auto withoutFallback = resourceFor(hash, QStringLiteral("Images/Chart.pdf"));
    EXPECT_TRUE(withoutFallback->image().isNull());
    EXPECT_EQ(withoutFallback->actualSize(), QSizeF(0, 0));
    EXPECT_TRUE(logged(QStringLiteral("Completely failed to load the image: %1").arg(hash)));

    cacheData(vltest::pngData(8, 4), QString()); // another file; not the fallback
    QFile fallback(
        QDir(VLResourceManager::validatedGlobalResourcesFolder()).filePath(hash + QStringLiteral("-fallback")));
    ASSERT_TRUE(fallback.open(QIODevice::WriteOnly));
    fallback.write(vltest::pngData(8, 4));
    fallback.close();
    auto resource = resourceFor(hash, QStringLiteral("Images/Chart.pdf"), QStringLiteral("Images/Chart-fallback.png"));
    EXPECT_EQ(resource->actualSize(), QSizeF(8, 4));

    // A missing cache file with no fallback gives nothing; a bad hash never
    // reaches the file system.
    auto missing = resourceFor(QString(40, QLatin1Char('d')), QStringLiteral("Images/gone.png"));
    EXPECT_TRUE(missing->image().isNull());
    auto unsafe = resourceFor(QStringLiteral("../../etc/passwd"), QStringLiteral("Images/x.png"));
    EXPECT_TRUE(unsafe->image().isNull());
}

TEST_F(ResourceTest, LiveLinkDataIsKeptAsBase64)
{
    auto resource = VLDResource::initWithDocument(document.get());
    const QVariantMap data{{QStringLiteral("app"), QStringLiteral("Editor")},
                           {QStringLiteral("version"), 3},
                           {QStringLiteral("blob"), QByteArray("\x01\x02", 2)}};
    resource->setRoundtripItemKey(QStringLiteral("KEY"));
    resource->setRoundtripData(data);
    const auto roundtrip = resource->element()->firstElementForName(u"roundtrip");
    ASSERT_TRUE(roundtrip);
    EXPECT_EQ(roundtrip->attributeForName(u"roundtrip-item-key"), QStringLiteral("KEY"));
    EXPECT_FALSE(QByteArray::fromBase64(roundtrip->stringValue().toLatin1()).isEmpty());

    auto loaded = VLDResource::initWithElement(resource->element()->copy(), document.get());
    EXPECT_EQ(loaded->roundtripItemKey(), QStringLiteral("KEY"));
    EXPECT_EQ(loaded->roundtripData().value(QStringLiteral("app")).toString(), QStringLiteral("Editor"));
    EXPECT_EQ(loaded->roundtripData().value(QStringLiteral("version")).toLongLong(), 3);
    EXPECT_EQ(loaded->roundtripData().value(QStringLiteral("blob")).toByteArray(), QByteArray("\x01\x02", 2));

    // Clearing keeps the key and empties the text.
    loaded->setRoundtripData(QVariant());
    EXPECT_FALSE(loaded->hasRoundtripData());
    EXPECT_EQ(loaded->element()->firstElementForName(u"roundtrip")->attributeForName(u"roundtrip-item-key"),
              QStringLiteral("KEY"));
    EXPECT_TRUE(loaded->element()->firstElementForName(u"roundtrip")->stringValue().isEmpty());

    // Unreadable text: logged, no data, the element keeps the text.
    auto broken = VLDResource::initWithElement(parse(QStringLiteral("<resource><roundtrip>@@@</roundtrip></resource>")),
                                               document.get());
    EXPECT_FALSE(broken->hasRoundtripData());
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Could not deserialize roundtrip information")));
    EXPECT_EQ(broken->element()->firstElementForName(u"roundtrip")->stringValue(), QStringLiteral("@@@"));
    // A key is made on request when none is set.
    EXPECT_FALSE(broken->roundtripItemKey().isEmpty());
}

TEST_F(ResourceTest, RichTextHelpers)
{
    const auto richText = parse(QStringLiteral(
        "<rich-text><text-run><media-element resource-ref=\"A\" width=\"10\" height=\"20\"/>"
        "<media-element resource-ref=\"B\"/><media-element/></text-run>"
        "<hyperlink url=\"x\"><text-run><media-element resource-ref=\"C\"/></text-run></hyperlink>"
        "<text-run><media-element resource-ref=\"A\" width=\"30\" height=\"20\"/></text-run></rich-text>"));
    EXPECT_EQ(VLDResource::extractResourceIDsFromRichTextElement(richText),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_TRUE(VLDResource::extractResourceIDsFromRichTextElement(nullptr).isEmpty());

    VLDResource::clearSizeForResourceID(QStringLiteral("A"), richText, QSizeF(10, 20));
    const auto runs = richText->elementsForName(u"text-run");
    EXPECT_FALSE(runs[0]->firstElementForName(u"media-element")->hasAttributeForName(u"width"));
    EXPECT_EQ(runs[1]->firstElementForName(u"media-element")->attributeForName(u"width"), QStringLiteral("30"));
}

TEST_F(ResourceTest, DictionaryFormRepairsPastedRecords)
{
    auto source = resourceFor(QString(40, QLatin1Char('e')), QStringLiteral("Images/e.png"));
    source->setOriginalFilename(QStringLiteral("e.png"));
    QVariantMap dictionary = source->dictionaryRepresentation();
    EXPECT_EQ(dictionary.value(QStringLiteral("contentHash")).toString(), source->contentHash());
    EXPECT_EQ(dictionary.value(QStringLiteral("id")).toString(), source->vlObjectId());
    EXPECT_FALSE(dictionary.contains(QStringLiteral("fallbackUrl")));

    auto copy = VLDResource::initWithDocument(document.get());
    const QString ownId = copy->vlObjectId();
    ASSERT_TRUE(copy->populateFromDictionary(dictionary, false, document.get()));
    EXPECT_EQ(copy->vlObjectId(), ownId);
    EXPECT_EQ(copy->url(), QStringLiteral("Images/e.png"));

    // An element that lost its url is mended from the dictionary's keys.
    dictionary.insert(QStringLiteral("element"), QStringLiteral("<resource id=\"x\"/>"));
    auto repaired = VLDResource::initWithDocument(document.get());
    ASSERT_TRUE(repaired->populateFromDictionary(dictionary, false, document.get()));
    EXPECT_EQ(repaired->url(), QStringLiteral("Images/e.png"));
    EXPECT_EQ(repaired->contentHash(), source->contentHash());
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Resouce would have been malformed")));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Corrected resource")));
}

TEST_F(ResourceTest, StoreFindsCounterpartsAndDropsUnusedResources)
{
    const QByteArray image = vltest::pngData(3, 3);
    auto registered = manager->resourceWithData(image, QStringLiteral("dot.png"), VLResourceManager::ImageResourceKind);
    ASSERT_TRUE(registered);
    EXPECT_TRUE(registered->url().startsWith(QStringLiteral("Images/") + registered->contentHash()));
    EXPECT_TRUE(QFile::exists(manager->pathInResourceFolder(registered->url())));
    EXPECT_EQ(manager->resourceWithData(image, QString(), VLResourceManager::ImageResourceKind), registered);

    // A resource of another document: found by identifier, else by hash,
    // else made from its dictionary form (its data is in the shared cache).
    VLPersistentDocument other;
    auto foreign = VLDResource::initWithDocument(&other);
    foreign->setContentHash(registered->contentHash());
    foreign->setUrl(QStringLiteral("Images/other.png"));
    EXPECT_EQ(manager->registeredResourceFromResource(foreign), registered);
    EXPECT_EQ(manager->registeredResourceFromResource(nullptr), nullptr);
    const QByteArray second = vltest::pngData(2, 2, Qt::green);
    cacheData(second);
    foreign->setContentHash(VLDResource::sha1Hash(second));
    auto made = manager->registeredResourceFromResource(foreign);
    ASSERT_TRUE(made);
    EXPECT_NE(made, foreign);
    EXPECT_EQ(made->contentHash(), foreign->contentHash());
    EXPECT_EQ(manager->imageResources().size(), 2);

    // Cleanup drops what nothing uses, undoably.
    registered->incrementUsageCount();
    document->undoManager()->removeAllActions();
    manager->cleanupResources();
    EXPECT_EQ(manager->imageResources(), QList<std::shared_ptr<VLDResource>>{registered});
    document->undoManager()->undo();
    EXPECT_EQ(manager->imageResources().size(), 2);
    EXPECT_EQ(manager->findResourceById(made->vlObjectId()), made);

    // Files of the package: copied from the cache for package paths only.
    QTemporaryDir out;
    ASSERT_TRUE(manager->copyResourceFilesToFolder(out.path()));
    EXPECT_EQ(QFileInfo(QDir(out.path()).filePath(registered->url())).size(), image.size());
}

TEST_F(ResourceTest, AttachmentsComeFromTheCache)
{
    const QByteArray text = QByteArrayLiteral("meeting notes");
    const QString hash = cacheData(text);
    auto attachment = manager->createAttachmentResourceFromInfo(
        {{QStringLiteral("contentHash"), hash}, {QStringLiteral("originalFilename"), QStringLiteral("notes.TXT")}});
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->url(), QStringLiteral("Attachments/%1.txt").arg(hash));
    EXPECT_EQ(manager->findAttachmentById(attachment->vlObjectId()), attachment);
    EXPECT_EQ(manager->createAttachmentResourceFromInfo({{QStringLiteral("contentHash"), hash}}), attachment);
    EXPECT_EQ(
        manager->createAttachmentResourceFromInfo({{QStringLiteral("contentHash"), QString(40, QLatin1Char('f'))}}),
        nullptr);
    EXPECT_EQ(manager->createAttachmentResourceFromInfo({{QStringLiteral("contentHash"), QStringLiteral("../x")}}),
              nullptr);
}

TEST_F(ResourceTest, ReplacedDataRefreshesUsers)
{
    auto resource = manager->resourceWithData(vltest::pngData(6, 6), QString(), VLResourceManager::ImageResourceKind);
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->actualSize(), QSizeF(6, 6));
    QSizeF reportedOldSize;
    manager->setResourceDataReplacedHandler([&](VLDResource &replaced, const QSizeF &oldSize) {
        EXPECT_EQ(&replaced, resource.get());
        reportedOldSize = oldSize;
    });
    // Any data the image reader knows stands in for the edited image.
    const QByteArray tiff = vltest::pngData(9, 4, Qt::blue);
    resource->updateToNewImageFromData(tiff, 1);
    EXPECT_EQ(reportedOldSize, QSizeF(6, 6));
    EXPECT_EQ(resource->contentHash(), VLDResource::sha1Hash(tiff));
    EXPECT_EQ(resource->url(), QStringLiteral("Images/%1.tif").arg(resource->contentHash()));
    EXPECT_EQ(resource->fallbackUrl(), QStringLiteral("Images/%1-fallback.png").arg(resource->contentHash()));
    EXPECT_EQ(resource->actualSize(), QSizeF(9, 4));
    EXPECT_EQ(manager->findImageResourceByHash(resource->contentHash()), resource);
}

TEST_F(ResourceTest, PastedUndrawableImageKeepsItsFallback)
{
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.4\n% pasted\n");
    const QVariantMap info{{QStringLiteral("imageData"), pdf},
                           {QStringLiteral("fallbackImageData"), vltest::pngData(7, 2)},
                           {QStringLiteral("originalFilename"), QStringLiteral("Chart.pdf")},
                           {QStringLiteral("fallbackUrl"), QStringLiteral("../../evil.png")}};
    auto resource = manager->findOrCreateImageResourceFromInfo(info);
    ASSERT_TRUE(resource);
    // A working file keeps its generated name; the fallback takes its stem.
    ASSERT_TRUE(resource->url().startsWith(QStringLiteral("Images/"))
                && resource->url().endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(resource->fallbackUrl(), resource->url().chopped(4) + QStringLiteral(".png"));
    EXPECT_EQ(resource->contentHash(), VLDResource::sha1Hash(pdf));
    EXPECT_EQ(resource->actualSize(), QSizeF(7, 2));
    EXPECT_EQ(manager->findOrCreateImageResourceFromInfo({{QStringLiteral("contentHash"), resource->contentHash()}}),
              resource);

    // Without anything drawable there is no resource.
    EXPECT_FALSE(
        manager->findOrCreateImageResourceFromInfo({{QStringLiteral("imageData"), QByteArray("%PDF-1.4\nx")}}));
    EXPECT_FALSE(manager->findOrCreateImageResourceFromInfo({}));
}

TEST_F(ResourceTest, ResourcesUsedInAMap)
{
    auto root = VLDDocument::initWithDocument(document.get());
    ASSERT_FALSE(root->maps().isEmpty());
    const auto map = root->maps().first();
    ASSERT_TRUE(map->rootTopicNode() && map->rootTopicNode()->topic());
    const auto topic = map->rootTopicNode()->topic();
    auto picture =
        manager->resourceWithData(vltest::pngData(2, 2), QStringLiteral("p.png"), VLResourceManager::ImageResourceKind);
    const QString text = QStringLiteral("<rich-text><text-run><media-element resource-ref=\"%1\"/>"
                                        "<media-element resource-ref=\"missing\"/></text-run></rich-text>")
                             .arg(picture->vlObjectId());
    topic->setRichTextElement(parse(text));
    topic->setNotesRichTextElement(parse(text));
    const VLDResource::MapResources used = VLDResource::resourcesUsedInMap(map.get());
    EXPECT_EQ(used.images, QList<std::shared_ptr<VLDResource>>{picture});
    EXPECT_TRUE(used.attachments.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Could not find resource by id missing")));
}

// A document's topics count the pictures of their titles and notes once
// they are read, whichever way they are read.
TEST_F(ResourceTest, TopicsReadWithADocumentCountTheirPictures)
{
    const QString text = QStringLiteral("<rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">"
                                        "%1</text-run></rich-text>");
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "read directly" : "read through the setters");
        VLPersistentDocument reading;
        VLResourceManager *store = VLResourceManager::resourceManagerForDocument(&reading);
        store->setResourceFolder(resources.path());
        auto picture = store->resourceWithData(vltest::pngData(2, 2), QStringLiteral("p.png"),
                                               VLResourceManager::ImageResourceKind);
        ASSERT_TRUE(picture);
        const int before = picture->usageCount();
        const QString shown =
            text.arg(QStringLiteral("<media-element resource-ref=\"%1\"/>").arg(picture->vlObjectId()));
        const QString content =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><document><maps><map id=\"M1\">"
                           "<topic-node id=\"N1\" type=\"Topic\" topic-ref=\"T1\"><sub-topics>"
                           "<topic-node id=\"N2\" type=\"Topic\" topic-ref=\"T2\"/>"
                           "<topic-node id=\"N3\" type=\"Topic\" topic-ref=\"T3\"/></sub-topics></topic-node>"
                           "</map></maps><topics><topic id=\"T1\">%1</topic><topic id=\"T2\">%2<notes>%1</notes>"
                           "</topic><topic id=\"T3\">%2</topic></topics></document>")
                .arg(shown, text.arg(QStringLiteral("words")));
        VLDataObject::setReadsWrittenFormsDirectly(direct);
        VLError error;
        const bool loaded = reading.readFromXMLDocuments(
            VLXMLDocument::initWithData(content.toUtf8(), VLXMLNodeOptionsNone, nullptr),
            VLXMLDocument::initWithData(QByteArrayLiteral("<style-sheet/>"), VLXMLNodeOptionsNone, nullptr), nullptr,
            {}, &error);
        VLDataObject::setReadsWrittenFormsDirectly(true);
        ASSERT_TRUE(loaded) << qPrintable(error.description());
        // The title of T1 and the notes of T2.
        EXPECT_EQ(picture->usageCount(), before + 2);
        reading.close();
    }
}
