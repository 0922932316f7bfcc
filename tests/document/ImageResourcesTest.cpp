/*
 * Checks how a document's resource store turns image data, local files, downloads and hashes into
 * image resources and attachments, and how it refuses what it cannot use. Helpers build pictures
 * and PDFs in memory; the fixture supplies a package folder, a cache folder and a folder of source
 * files, and results are read back from these, the manifest and the log. The cache location and
 * the download limits are process-wide user defaults, so they are set before the store is used and
 * removed afterwards. Content is expected in the cache under its SHA-1 hash, while the package
 * carries the names.
 */
#include "document/VLPersistentDocument.h"
#include "document/VLResourceDownload.h"
#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "support/FixtureHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the fill is what makes the picture, and a hash
    // of it, repeatable.
    image.fill(color);
    return image;
}

// A well-formed PNG whose header declares 60000 × 60000 pixels: more than
// the image reader will allocate.
QByteArray hugePng()
{
    // Starts from a valid 4 × 4 PNG and patches its header in place, so the signature, the chunk
    // layout and the pixel data stay intact and just the declared size is extreme.
    QByteArray png = vltest::pngData(4, 4);
    // PNG stores integers with the high byte first: 60000 is 0xEA60, so put(16, 60000) writes 00
    // 00 EA 60 at offsets 16 to 19.
    const auto put = [&png](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[offset + i] = char(value >> (24 - 8 * i));
    };
    // The 8-byte signature, the 4-byte chunk length and the 4-byte type IHDR come first, which
    // puts the width at 16 and the height at 20.
    put(16, 60000);
    put(20, 60000);
    // The checksum covers the type and the 13 data bytes, 17 bytes from offset 12, and lies right
    // after them at 29. It has to be computed after both sizes are written; with a stale checksum
    // the file could be rejected as damaged, and the size would not be what is tested.
    put(29, quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17)));
    return png;
}

const QByteArray SvgBytes = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                            "<rect width='20' height='10' fill='blue'/></svg>";
// A PDF without a page: nothing to draw.
const QByteArray PdfBytes = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";

// A one-page PDF of 20 × 10 points filled red, with a correct cross-reference table.
QByteArray pagedPdf()
{
    // Objects are numbered from 1 in list order, and the references between them (2 0 R, 3 0 R, 4
    // 0 R) rely on that order. /Length is the byte count of the drawing line in the stream, 23,
    // and has to change with it.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 10] /Contents 4 0 R /Resources << >> >>",
        "<< /Length 23 >>\nstream\n1 0 0 rg 0 0 20 10 re f\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The position is noted before the object is appended; the first one is 9, the length of
        // the header line.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype table = pdf.size();
    // Four objects give the section header "0 5", because entry 0, the head of the free list,
    // counts too.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // A cross-reference entry is exactly 20 bytes: ten digits, then ten more up to and including
    // the line feed. Offset 9 becomes 0000000009. The blank before the line feed is part of that
    // length.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref names the byte where the table begins, which is why the position was saved before
    // the table was appended.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

// Gives an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison with the expected bytes rather than as an error of its own.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folders are separate so that a test can tell where a file ended up. QTemporaryDir deletes
// them when the fixture object is destroyed, which is after TearDown().
struct ImageResources : vltest::LogCapture
{
    QTemporaryDir cacheBase;
    QTemporaryDir package;
    QTemporaryDir outside;
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    std::shared_ptr<VLPersistentDocument> document;
    // Obtained from document and useful just together with it: a test that replaces document has
    // to fetch this pointer again.
    VLResourceManager *store = nullptr;

    // The cache path and the timeout are set before the document is created, so the store meets
    // them from its first use. The short timeout keeps the download that never ends from holding
    // up the run.
    void SetUp() override
    {
        vltest::LogCapture::SetUp();
        VLAlertPresenter::setSharedPresenter(alerts);
        VLUserDefaults::standardUserDefaults().setObjectForKey(cacheBase.path(),
                                                               VLResourceManager::GlobalResourcesPathKey);
        VLUserDefaults::standardUserDefaults().setObjectForKey(1.0, VLResourceDownload::TimeoutKey);
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        store = document->resourceManager();
        store->setResourceFolder(package.path());
    }
    // The defaults and the presenter are shared by the whole process, so values left behind would
    // reach later tests. MaximumSizeKey is removed here although SetUp() does not set it, since
    // FailedDownloadsGiveNoResource does. The base class is torn down last, in the reverse of
    // SetUp().
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceDownload::TimeoutKey);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceDownload::MaximumSizeKey);
        VLAlertPresenter::setSharedPresenter(nullptr);
        vltest::LogCapture::TearDown();
    }

    // Creates missing parent folders, so relative may be a path such as a/Photo.JPG, and
    // overwrites an existing file. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value. The file is closed on return, so callers can read it at once.
    QString outsideFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = QDir(outside.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // QDir::System makes the listing include links that lead nowhere, which QDir::Files alone
    // would omit. Sorting by name lets two listings be compared directly, and a folder that does
    // not exist gives an empty list.
    QStringList filesIn(const QString &folder) const
    {
        return QDir(QDir(store->resourceFolder()).filePath(folder)).entryList(QDir::Files | QDir::System, QDir::Name);
    }
    QString inPackage(const QString &url) const { return QDir(store->resourceFolder()).filePath(url); }
    // Compares just the beginning, because some messages go on with text that varies between runs,
    // such as a server address or a temporary path.
    bool loggedStartingWith(const QString &prefix) const
    {
        for (const QString &message : log->messages())
            if (message.startsWith(prefix))
                return true;
        return false;
    }
    // Counts entries in the manifest rather than in the store's list, so comparing the two shows
    // whether a refused request left something behind in one of them. The chain of calls needs the
    // resources element to exist.
    int manifestResources() const
    {
        return int(store->manifestXML()
                       ->rootElement()
                       ->firstElementForName(u"resources")
                       ->elementsForName(u"resource")
                       .size());
    }
};

// --- Sources × kinds ------------------------------------------------------------------------

enum class Source { Memory, File, Web };

// A row holds the input and its expected outcome. typeExtension decides the branch: a null pointer
// means the bytes must be refused, and then refusal has to be set, because the log is searched for
// it.
struct KindCase
{
    const char *kind;
    QByteArray bytes;
    // May differ from typeExtension: a local jpeg.jpeg keeps its extension, while the same bytes
    // from memory or the web are named with jpg.
    const char *fileExtension; // of the file and the address
    QByteArray contentType;
    // The type extension of a working file; empty when refused.
    const char *typeExtension;
    bool fallback;
    // What a refusal logs first.
    const char *refusal;
    // The size and middle colour of a fallback drawn here, when it is checked.
    QSize fallbackSize = {};
    // Compared just when fallbackSize is valid. A default QSize is -1 × -1, which switches both
    // checks off, as in the svg row.
    QColor fallbackColor = {};
};

// The rows from unknown to huge fail for different reasons: the first is text, the second has no
// bytes, the truncated PNG keeps its signature and header (33 bytes) but just 7 bytes of what
// follows, and the last declares too many pixels. Their png extension and image/png type must not
// get them accepted.
std::vector<KindCase> kindCases()
{
    return {
        {"png", vltest::pngData(8, 6), "png", "image/png", "png", false, nullptr},
        {"jpeg", encoded(filled(9, 5, Qt::green), "JPEG"), "jpeg", "image/jpeg", "jpg", false, nullptr},
        {"svg", SvgBytes, "svg", "image/svg+xml", "svg", true, nullptr},
        // PDF: the first page, a point a pixel; TIFF through the image reader.
        {"pdf", pagedPdf(), "pdf", "application/pdf", "pdf", true, nullptr, QSize(20, 10), Qt::red},
        {"tiff", encoded(filled(7, 3, Qt::blue), "TIFF"), "tiff", "image/tiff", "tiff", true, nullptr, QSize(7, 3),
         Qt::blue},
        {"pageless-pdf", PdfBytes, "pdf", "application/pdf", nullptr, false, "Could not create fallback image"},
        {"unknown", "plain words, no picture", "png", "image/png", nullptr, false, "Found zero size image with data: "},
        {"empty", QByteArray(), "png", "image/png", nullptr, false, "Found zero size image with data: "},
        {"truncated", vltest::pngData(8, 6).left(40), "png", "image/png", nullptr, false,
         "Found zero size image with data: "},
        {"huge", hugePng(), "png", "image/png", nullptr, false, "Found zero size image with data: "},
    };
}

TEST_F(ImageResources, EachSourceAndKindGivesItsResourceOrNone)
{
    vltest::FixtureHttpServer server;
    for (const Source source : {Source::Memory, Source::File, Source::Web}) {
        // A document and a cache of its own for each source, since the
        // sources hold the same bytes.
        QTemporaryDir sourceCache;
        QTemporaryDir sourcePackage;
        // With one cache for the three sources, the second would find content and fallbacks
        // already stored by the first, and the checks on the cache would pass without it having
        // written anything.
        VLUserDefaults::standardUserDefaults().setObjectForKey(sourceCache.path(),
                                                               VLResourceManager::GlobalResourcesPathKey);
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        store = document->resourceManager();
        store->setResourceFolder(sourcePackage.path());
        for (const KindCase &kind : kindCases()) {
            const char *sourceName = source == Source::Memory ? "memory" : source == Source::File ? "file" : "web";
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(sourceName, kind.kind).toStdString());
            // The kind serves as the stem, which keeps names distinct where extensions repeat, as
            // in pdf.pdf and pageless-pdf.pdf. A clash would bring in the numbered names that
            // other tests cover.
            const QString fileName = QStringLiteral("%1.%2").arg(kind.kind, kind.fileExtension);
            QVariantMap info;
            if (source == Source::Memory) {
                info.insert(VLResourceManager::ImageDataKey, kind.bytes);
            } else if (source == Source::File) {
                info.insert(VLResourceManager::FullyQualifiedURLKey,
                            QUrl::fromLocalFile(outsideFile(fileName, kind.bytes)).toString());
            } else {
                server.serve(QLatin1Char('/') + fileName, {200, kind.contentType, kind.bytes});
                info.insert(VLResourceManager::FullyQualifiedURLKey, server.url(QLatin1Char('/') + fileName));
            }
            // Several rows expect the same refusal text, so a message left from an earlier row
            // would satisfy the search for this one.
            log->clear();
            // Earlier rows have already left files and resources in this store, so the checks
            // below measure the change and not the totals.
            const QStringList imagesBefore = filesIn(QStringLiteral("Images"));
            const int resourcesBefore = int(store->imageResources().size());
            const auto resource = store->findOrCreateImageResourceFromInfo(info);

            if (!kind.typeExtension) {
                EXPECT_FALSE(resource);
                EXPECT_TRUE(loggedStartingWith(QString::fromLatin1(kind.refusal)))
                    << log->messages().join('\n').toStdString();
                // Nothing stays behind.
                EXPECT_EQ(store->imageResources().size(), resourcesBefore);
                // The manifest is compared with the count from the store's list, so this also
                // shows that the rows accepted earlier were entered in both.
                EXPECT_EQ(manifestResources(), resourcesBefore);
                EXPECT_EQ(filesIn(QStringLiteral("Images")), imagesBefore);
                continue;
            }
            ASSERT_TRUE(resource);
            const QString hash = VLDResource::sha1Hash(kind.bytes);
            EXPECT_EQ(resource->contentHash(), hash);
            EXPECT_EQ(store->findImageResourceByHash(hash), resource);
            // The bytes went to the cache; an empty placeholder keeps the name.
            EXPECT_EQ(readAll(VLResourceManager::cachePathForHash(hash)), kind.bytes);
            EXPECT_TRUE(QFileInfo(inPackage(resource->url())).isFile());
            EXPECT_EQ(QFileInfo(inPackage(resource->url())).size(), 0);
            if (source == Source::File) {
                // A local file keeps its name.
                EXPECT_EQ(resource->url(), QStringLiteral("Images/") + fileName);
                EXPECT_EQ(resource->originalFilename(), fileName);
            } else {
                // Bytes and downloads are named by a new identifier and what
                // their content is, never by the address.
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^Images/[0-9A-F-]{36}\\.%1$").arg(kind.typeExtension))
                                .match(resource->url())
                                .hasMatch())
                    << resource->url().toStdString();
            }
            if (kind.fallback) {
                // Cuts at the first dot, which works because neither the kinds nor the identifiers
                // contain one: Images/svg.svg gives Images/svg, and so Images/svg.png.
                const QString stem = resource->url().section(QLatin1Char('.'), 0, 0);
                EXPECT_EQ(resource->fallbackUrl(), stem + QStringLiteral(".png"));
                // Unlike the picture itself, the fallback is a real file in the package and not an
                // empty placeholder, so it can be decoded from there.
                const QImage fallback(inPackage(resource->fallbackUrl()), "PNG");
                EXPECT_FALSE(fallback.isNull());
                if (kind.fallbackSize.isValid()) {
                    EXPECT_EQ(fallback.size(), kind.fallbackSize);
                    // The centre of a 20 × 10 picture is pixel (9, 4), away from edges that
                    // smoothing could tint. QColor::rgb() leaves the alpha out of the comparison.
                    EXPECT_EQ(fallback.pixelColor(fallback.rect().center()).rgb(), kind.fallbackColor.rgb());
                }
                // Drawn from the bytes themselves: the cache keeps it for
                // other documents.
                EXPECT_TRUE(QFileInfo(VLResourceManager::fallbackCachePathForHash(hash)).isFile());
            } else {
                EXPECT_TRUE(resource->fallbackUrl().isEmpty());
            }
            EXPECT_FALSE(resource->image().isNull());

            // The same picture again: the same resource, no new file.
            const QStringList imagesAfter = filesIn(QStringLiteral("Images"));
            // The match has to be made by content. Were it missed, data from memory or the web
            // would get a new identifier as its name, and the listing below would grow.
            EXPECT_EQ(store->findOrCreateImageResourceFromInfo(info), resource);
            EXPECT_EQ(filesIn(QStringLiteral("Images")), imagesAfter);
            EXPECT_EQ(store->imageResources().size(), resourcesBefore + 1);
        }
    }
}

// --- Names of local files -------------------------------------------------------------------

TEST_F(ImageResources, LocalFilesAreNamedAfterThemselvesWhenThatIsSafe)
{
    const QImage picture = filled(6, 4, Qt::blue);
    const QByteArray tiffStandIn = "II*\0 not decoded here, the image in hand is drawn";
    struct Case
    {
        const char *what;
        QString path; // relative to the outside folder
        QByteArray bytes;
        // Passes picture along with the address, so the store has pixels to draw the fallback from
        // even where it cannot decode the file.
        bool withImageInHand;
        QString url;      // "%h" is the content hash
        QString fallback; // "%h" is the content hash
    };
    const QByteArray photo = encoded(filled(5, 5, Qt::red), "JPEG");
    const QByteArray otherPhoto = encoded(filled(7, 3, Qt::yellow), "JPEG");
    // The order counts: both Photo.JPG files want the same name, and the one from b becomes
    // Photo-1.JPG because the one from a was stored first. A name with a non-ASCII letter, a
    // control character or two dots in a row is replaced by the content hash, with the extension
    // kept.
    const std::vector<Case> cases = {
        {"non-ASCII tiff", QStringLiteral("Gr\u00f6\u00dfe.tiff"), tiffStandIn, true, QStringLiteral("Images/%h.tiff"),
         QStringLiteral("Images/%h.png")},
        {"JPG keeps its name", QStringLiteral("a/Photo.JPG"), photo, false, QStringLiteral("Images/Photo.JPG"),
         QString()},
        {"same name, other bytes", QStringLiteral("b/Photo.JPG"), otherPhoto, false,
         QStringLiteral("Images/Photo-1.JPG"), QString()},
        {"no extension", QStringLiteral("scan"), vltest::pngData(3, 3), false, QStringLiteral("Images/scan"),
         QString()},
        {"control character", QStringLiteral("bad\nname.png"), vltest::pngData(2, 5), false,
         QStringLiteral("Images/%h.png"), QString()},
        {"two dots", QStringLiteral("up..png"), vltest::pngData(5, 2), false, QStringLiteral("Images/%h.png"),
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap info{
            {VLResourceManager::FullyQualifiedURLKey, QUrl::fromLocalFile(outsideFile(c.path, c.bytes)).toString()}};
        if (c.withImageInHand)
            info.insert(VLResourceManager::ImageKey, picture);
        const auto resource = store->findOrCreateImageResourceFromInfo(info);
        ASSERT_TRUE(resource);
        const QString hash = VLDResource::sha1Hash(c.bytes);
        // The hash is that of the file's bytes even when an image is passed as well.
        EXPECT_EQ(resource->contentHash(), hash);
        // replace() changes a string in place and c is const, hence the copies. A null fallback
        // stays empty, which is what a row without one expects.
        EXPECT_EQ(resource->url(), QString(c.url).replace(QStringLiteral("%h"), hash));
        EXPECT_EQ(resource->fallbackUrl(), QString(c.fallback).replace(QStringLiteral("%h"), hash));
        // The file outside stays where it was, untouched.
        EXPECT_EQ(readAll(QDir(outside.path()).filePath(c.path)), c.bytes);
    }
    // The fallback of the tiff is the image in hand.
    const auto tiff = store->findImageResourceByHash(VLDResource::sha1Hash(tiffStandIn));
    ASSERT_TRUE(tiff);
    EXPECT_EQ(QImage(inPackage(tiff->fallbackUrl())).size(), picture.size());
    // The same file once more: the same resource and nothing copied.
    const QStringList images = filesIn(QStringLiteral("Images"));
    // Two Photo names are taken by now, yet the request is answered by content, so no Photo-2.JPG
    // appears.
    EXPECT_EQ(store->findOrCreateImageResourceFromInfo(
                  {{VLResourceManager::FullyQualifiedURLKey,
                    QUrl::fromLocalFile(QDir(outside.path()).filePath(QStringLiteral("a/Photo.JPG"))).toString()}}),
              store->findImageResourceByHash(VLDResource::sha1Hash(photo)));
    EXPECT_EQ(filesIn(QStringLiteral("Images")), images);
}

// A local file nothing here can draw (a PDF without a page) is taken with the fallback the
// caller drew; without one it is refused.
TEST_F(ImageResources, UndrawableLocalFileNeedsAGivenFallback)
{
    const QString path = outsideFile(QStringLiteral("Chart.pdf"), PdfBytes);
    const QVariantMap bare{{VLResourceManager::FullyQualifiedURLKey, QUrl::fromLocalFile(path).toString()}};
    // Comes first, while the store is empty: had this refusal left a Chart.pdf behind, the second
    // request could not be given the plain name Images/Chart.pdf.
    EXPECT_FALSE(store->findOrCreateImageResourceFromInfo(bare));
    EXPECT_TRUE(logged(QStringLiteral("Could not create fallback image")));
    EXPECT_TRUE(filesIn(QStringLiteral("Images")).isEmpty());

    QVariantMap withFallback = bare;
    withFallback.insert(VLResourceManager::FallbackImageDataKey, vltest::pngData(7, 2));
    const auto resource = store->findOrCreateImageResourceFromInfo(withFallback);
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->url(), QStringLiteral("Images/Chart.pdf"));
    EXPECT_EQ(resource->fallbackUrl(), QStringLiteral("Images/Chart.png"));
    // The given fallback is stored byte for byte, not decoded and encoded again.
    EXPECT_EQ(readAll(inPackage(resource->fallbackUrl())), vltest::pngData(7, 2));
    // The PDF has no page to measure, so the size is that of the fallback.
    EXPECT_EQ(resource->actualSize(), QSizeF(7, 2));
}

// --- Other infos ----------------------------------------------------------------------------

TEST_F(ImageResources, InfosThatNameNoPictureAreRefused)
{
    // Forty characters, the length of a SHA-1 in hexadecimal: the value is well formed, and what
    // it lacks is a file in the cache.
    const QString uncached(40, QLatin1Char('a'));
    struct Case
    {
        const char *what;
        QVariantMap info;
        const char *logged;
    };
    // The messages form three groups: no content to hash, a hash with nothing behind it, and an
    // address that could not be fetched. A null QImage counts as no content. A hash containing ../
    // has to be answered like an unknown one.
    const std::vector<Case> cases = {
        {"nothing", {}, "No way of determining the content hash for the file."},
        {"zero-size image",
         {{VLResourceManager::ImageKey, QImage()}},
         "No way of determining the content hash for the file."},
        {"uncached hash",
         {{VLDResource::ContentHashKey, uncached}},
         "Could not find resource info to fill request for "},
        {"hash that names no file",
         {{VLDResource::ContentHashKey, QStringLiteral("../../x")}},
         "Could not find resource info to fill request for "},
        {"missing local file",
         {{VLResourceManager::FullyQualifiedURLKey, QStringLiteral("file:///nowhere/x.png")}},
         "Could not download image from file:///nowhere/x.png"},
        {"ftp",
         {{VLResourceManager::FullyQualifiedURLKey, QStringLiteral("ftp://127.0.0.1/x.png")}},
         "Could not download image from ftp://127.0.0.1/x.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        EXPECT_FALSE(store->findOrCreateImageResourceFromInfo(c.info));
        EXPECT_TRUE(loggedStartingWith(QString::fromLatin1(c.logged))) << log->messages().join('\n').toStdString();
    }
    EXPECT_TRUE(store->imageResources().isEmpty());
    EXPECT_EQ(manifestResources(), 0);
}

// An image in memory has no file bytes to hash, so it is encoded as PNG and the hash is taken from
// that. The test follows the hash into the cache and decodes the file there to get the pixels
// back.
TEST_F(ImageResources, ImageInMemoryIsStoredAsPng)
{
    const QImage picture = filled(10, 3, Qt::magenta);
    const auto resource = store->findOrCreateImageResourceFromInfo(
        {{VLResourceManager::ImageKey, picture}, {VLDResource::OriginalFilenameKey, QStringLiteral("Clip\x01.png")}});
    ASSERT_TRUE(resource);
    EXPECT_TRUE(resource->url().endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(resource->fallbackUrl().isEmpty());
    // The control character is dropped from the recorded name and the rest is kept.
    EXPECT_EQ(resource->originalFilename(), QStringLiteral("Clip.png"));
    const QImage stored =
        QImage::fromData(readAll(VLResourceManager::cachePathForHash(resource->contentHash())), "PNG");
    // The decoder may choose another pixel format, and QImage equality takes the format into
    // account, so the conversion comes first.
    EXPECT_EQ(stored.convertToFormat(QImage::Format_ARGB32), picture);
    // The same pixels again make the same bytes and so the same resource.
    EXPECT_EQ(store->findOrCreateImageResourceFromInfo({{VLResourceManager::ImageKey, picture}}), resource);
}

// A resource of another open document: its bytes are in the shared cache.
// A name this document already uses for other bytes is not taken over.
TEST_F(ImageResources, KnownContentFromAnotherDocumentTakesAFreeName)
{
    // Both documents use the cache set in SetUp() but have packages of their own, so a name can be
    // taken in one and free in the other.
    QTemporaryDir otherPackage;
    auto other = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    other->resourceManager()->setResourceFolder(otherPackage.path());
    const QByteArray theirs = encoded(filled(4, 4, Qt::cyan), "JPEG");
    const QByteArray ours = encoded(filled(6, 6, Qt::darkRed), "JPEG");
    const auto theirPhoto = other->resourceManager()->findOrCreateImageResourceFromInfo(
        {{VLResourceManager::FullyQualifiedURLKey,
          QUrl::fromLocalFile(outsideFile(QStringLiteral("a/Photo.jpg"), theirs)).toString()}});
    const auto ourPhoto = store->findOrCreateImageResourceFromInfo(
        {{VLResourceManager::FullyQualifiedURLKey,
          QUrl::fromLocalFile(outsideFile(QStringLiteral("b/Photo.jpg"), ours)).toString()}});
    ASSERT_TRUE(theirPhoto && ourPhoto);
    // A precondition for what follows: without equal names there would be no clash for the pasted
    // photo to avoid.
    ASSERT_EQ(theirPhoto->url(), ourPhoto->url());

    const auto pasted = store->registeredResourceFromResource(theirPhoto);
    ASSERT_TRUE(pasted);
    EXPECT_NE(pasted->vlObjectId(), theirPhoto->vlObjectId());
    EXPECT_EQ(pasted->contentHash(), theirPhoto->contentHash());
    EXPECT_EQ(pasted->url(), QStringLiteral("Images/Photo-1.jpg"));
    EXPECT_TRUE(QFileInfo(inPackage(pasted->url())).isFile());
    // Pasting again finds the resource made before instead of adding a Photo-2.jpg.
    EXPECT_EQ(store->registeredResourceFromResource(theirPhoto), pasted);
    EXPECT_EQ(ourPhoto->url(), QStringLiteral("Images/Photo.jpg"));

    // A fallback the other document keeps in its own folder comes along.
    const auto theirChart = other->resourceManager()->findOrCreateImageResourceFromInfo(
        {{VLResourceManager::FullyQualifiedURLKey,
          QUrl::fromLocalFile(outsideFile(QStringLiteral("Chart.pdf"), PdfBytes)).toString()},
         {VLResourceManager::FallbackImageDataKey, vltest::pngData(5, 3)}});
    ASSERT_TRUE(theirChart);
    // PdfBytes cannot be drawn, so a missing fallback could not be made anew here; the 5 × 3 size
    // below shows that it was carried over.
    const auto pastedChart = store->registeredResourceFromResource(theirChart);
    ASSERT_TRUE(pastedChart);
    EXPECT_EQ(pastedChart->url(), QStringLiteral("Images/Chart.pdf"));
    EXPECT_EQ(pastedChart->fallbackUrl(), QStringLiteral("Images/Chart.png"));
    EXPECT_EQ(pastedChart->actualSize(), QSizeF(5, 3));
    // A fallback drawn from the bytes is in the cache: the dictionary alone
    // brings it over.
    const auto theirDrawing =
        other->resourceManager()->findOrCreateImageResourceFromInfo({{VLResourceManager::ImageDataKey, SvgBytes}});
    ASSERT_TRUE(theirDrawing);
    // Uses the general entry point with plain values instead of a resource object. The drawing is
    // named by an identifier, which is free in this document, so both URLs can stay as they were.
    const auto pastedDrawing = store->findOrCreateImageResourceFromInfo(theirDrawing->dictionaryRepresentation());
    ASSERT_TRUE(pastedDrawing);
    EXPECT_EQ(pastedDrawing->url(), theirDrawing->url());
    EXPECT_EQ(pastedDrawing->fallbackUrl(), theirDrawing->fallbackUrl());
    EXPECT_EQ(pastedDrawing->actualSize(), QSizeF(20, 10));
    // Without either the request is refused.
    QVariantMap bare = theirChart->dictionaryRepresentation();
    // The chart's own hash is already known to this store and would simply be found, so another
    // one is needed. Copying the PDF to the cache path of that hash satisfies the lookup of the
    // bytes, and the request gets as far as the fallback, which is neither cached nor drawable.
    bare.insert(VLDResource::ContentHashKey, VLDResource::sha1Hash(PdfBytes + "other"));
    QFile::copy(VLResourceManager::cachePathForHash(theirChart->contentHash()),
                VLResourceManager::cachePathForHash(bare.value(VLDResource::ContentHashKey).toString()));
    EXPECT_FALSE(store->findOrCreateImageResourceFromInfo(bare));
    EXPECT_TRUE(loggedStartingWith(QStringLiteral("Could not find resource info to fill fallback request for ")));
}

// --- Downloads that fail --------------------------------------------------------------------

TEST_F(ImageResources, FailedDownloadsGiveNoResource)
{
    vltest::FixtureHttpServer server;
    // The limit lies below the 5000 bytes of big but well above the HTML page, so the page arrives
    // in full and fails later, as a picture.
    VLUserDefaults::standardUserDefaults().setObjectForKey(4000, VLResourceDownload::MaximumSizeKey);
    const QByteArray big = QByteArray(5000, 'x');
    server.serve(QStringLiteral("/slow.png"), {200, "image/png", vltest::pngData(30, 30), true});
    server.serve(QStringLiteral("/big.png"), {200, "image/png", big});
    server.serve(QStringLiteral("/big-unannounced.png"), {200, "image/png", big, false, true});
    server.serve(QStringLiteral("/page.png"), {200, "image/png", "<html><body>Moved</body></html>"});
    struct Case
    {
        const char *what;
        QString url;
        const char *logged; // for an image; an attachment logs "Could not download file from"
    };
    const std::vector<Case> cases = {
        {"404", server.url(QStringLiteral("/missing.png")), "Could not download image from "},
        {"never ends", server.url(QStringLiteral("/slow.png")), "Could not download image from "},
        {"too large", server.url(QStringLiteral("/big.png")), "Could not download image from "},
        {"too large, unannounced", server.url(QStringLiteral("/big-unannounced.png")),
         "Could not download image from "},
        {"no picture", server.url(QStringLiteral("/page.png")), "Found zero size image with data: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        EXPECT_FALSE(store->findOrCreateImageResourceFromInfo({{VLResourceManager::FullyQualifiedURLKey, c.url}}));
        EXPECT_TRUE(loggedStartingWith(QString::fromLatin1(c.logged))) << log->messages().join('\n').toStdString();
        // The page is delivered with status 200, so the connection messages are expected just for
        // the rows whose download itself fails.
        if (QByteArray(c.logged).startsWith("Could not download")) {
            EXPECT_TRUE(loggedStartingWith(QStringLiteral("Error received from NSURLConnection: ")));
            EXPECT_TRUE(loggedStartingWith(QStringLiteral("NSHTTPURLResponse: ")));
        }

        // The same failures for an attachment, with the error handed back;
        // an attachment may hold anything, though.
        log->clear();
        VLError error;
        const bool downloadFails = QByteArray(c.logged).startsWith("Could not download");
        // page.png is refused as an image but stored as an attachment, because no picture is
        // required there. The other four rows fail both ways.
        EXPECT_EQ(bool(store->createAttachmentResourceForURL(QUrl(c.url), &error)), !downloadFails);
        EXPECT_EQ(loggedStartingWith(QStringLiteral("Could not download file from ")), downloadFails);
        EXPECT_EQ(error.isNull(), !downloadFails);
    }
    EXPECT_TRUE(store->imageResources().isEmpty());
    // The one attachment is page.png from the last row; its name comes from the address, whatever
    // the bytes are.
    EXPECT_EQ(store->attachmentResources().size(), 1);
    EXPECT_TRUE(filesIn(QStringLiteral("Images")).isEmpty());
    EXPECT_EQ(filesIn(QStringLiteral("Attachments")), QStringList{QStringLiteral("page.png")});
}

// --- Attachments ----------------------------------------------------------------------------

TEST_F(ImageResources, AttachmentsAreNamedSafelyAndNeverFolded)
{
    vltest::FixtureHttpServer server;
    const QByteArray report = "%PDF-1.4 the same report twice";
    server.serve(QStringLiteral("/files/notes.txt"), {200, "text/plain", "web notes"});
    // %2F is an escaped slash, so decoding the end of this address gives ../../escape.txt. From
    // the Attachments folder that leads to the parent of the package, the first place checked at
    // the end of the test.
    server.serve(QStringLiteral("/files/..%2F..%2Fescape.txt"), {200, "text/plain", "climbing out"});
    server.serve(QStringLiteral("/"), {200, "text/html", "<html>index</html>"});
    // Larger than the copy's chunks, each chunk different: the hash must
    // take every chunk once and in order.
    QByteArray large(5 * 1024 * 1024 + 17, Qt::Uninitialized);
    char *byte = large.data();
    for (qsizetype i = 0; i < large.size(); ++i)
        byte[i] = char((i * 7919) >> 12);
    struct Case
    {
        const char *what;
        QUrl url;
        QByteArray bytes;
        QString expectedUrl;
    };
    // The order matters for the numbered names: the second non-ASCII name becomes VLFile-1.pdf
    // because VLFile.pdf is taken. A taken plan.v2.txt becomes plan-1.txt, so the number follows
    // the part before the first dot and just the last extension is kept. The address / offers
    // neither name nor extension, and the result is a bare VLFile in spite of the text/html type.
    const std::vector<Case> cases = {
        {"non-ASCII pdf", QUrl::fromLocalFile(outsideFile(QStringLiteral("Bericht \u00fcber.pdf"), report)), report,
         QStringLiteral("Attachments/VLFile.pdf")},
        {"another non-ASCII pdf", QUrl::fromLocalFile(outsideFile(QStringLiteral("a/R\u00e9sum\u00e9.pdf"), report)),
         report, QStringLiteral("Attachments/VLFile-1.pdf")},
        {"plain name", QUrl::fromLocalFile(outsideFile(QStringLiteral("plan.v2.txt"), "plan")), "plan",
         QStringLiteral("Attachments/plan.v2.txt")},
        {"plain name taken", QUrl::fromLocalFile(outsideFile(QStringLiteral("b/plan.v2.txt"), "plan two")), "plan two",
         QStringLiteral("Attachments/plan-1.txt")},
        {"empty file", QUrl::fromLocalFile(outsideFile(QStringLiteral("empty.txt"), QByteArray())), QByteArray(),
         QStringLiteral("Attachments/empty.txt")},
        {"several chunks", QUrl::fromLocalFile(outsideFile(QStringLiteral("large.bin"), large)), large,
         QStringLiteral("Attachments/large.bin")},
        {"download", QUrl(server.url(QStringLiteral("/files/notes.txt"))), "web notes",
         QStringLiteral("Attachments/notes.txt")},
        {"escaping name", QUrl(server.url(QStringLiteral("/files/..%2F..%2Fescape.txt"))), "climbing out",
         QStringLiteral("Attachments/VLFile.txt")},
        {"no name at all", QUrl(server.url(QStringLiteral("/"))), "<html>index</html>",
         QStringLiteral("Attachments/VLFile")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VLError error;
        const auto attachment = store->createAttachmentResourceForURL(c.url, &error);
        ASSERT_TRUE(attachment) << error.localizedDescription().toStdString();
        EXPECT_EQ(attachment->url(), c.expectedUrl);
        // An empty file is accepted here, whereas an image without bytes is refused.
        EXPECT_EQ(attachment->contentHash(), VLDResource::sha1Hash(c.bytes));
        EXPECT_EQ(readAll(VLResourceManager::cachePathForHash(attachment->contentHash())), c.bytes);
        EXPECT_EQ(store->findAttachmentById(attachment->vlObjectId()), attachment);
    }
    // The same report twice: two attachments, one copy of the bytes.
    int reports = 0;
    // Equal images share one resource, but attachments do not. Both reports have the same hash and
    // therefore the same cache path, which is how two entries get by with one stored copy.
    for (const auto &attachment : store->attachmentResources())
        reports += attachment->contentHash() == VLDResource::sha1Hash(report) ? 1 : 0;
    EXPECT_EQ(reports, 2);
    // Nothing was written outside the resource folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(package.path()).filePath(QStringLiteral("../escape.txt"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(package.path()).filePath(QStringLiteral("escape.txt"))));
}

// The transfer itself succeeds and the step after it fails, so the error has to come from the
// store and not from the download.
TEST_F(ImageResources, DownloadedAttachmentThatCannotBeSavedIsAnError)
{
    vltest::FixtureHttpServer server;
    server.serve(QStringLiteral("/notes.txt"), {200, "text/plain", "notes"});
    // A link lies where the file would go: it is neither followed nor
    // replaced.
    QDir().mkpath(inPackage(QStringLiteral("Attachments")));
    // aim.txt is not created, so the link dangles. An existence test that follows links would call
    // the name free, and writing through it would create aim.txt outside the package, which the
    // check on aim below would catch.
    const QString aim = QDir(outside.path()).filePath(QStringLiteral("aim.txt"));
    ASSERT_TRUE(QFile::link(aim, inPackage(QStringLiteral("Attachments/notes.txt"))));
    VLError error;
    EXPECT_FALSE(store->createAttachmentResourceForURL(QUrl(server.url(QStringLiteral("/notes.txt"))), &error));
    EXPECT_EQ(error.domain(), VLResourceManagerErrorDomainKey);
    // Spells out the constant's text, so a change to its value shows up here.
    EXPECT_EQ(error.domain(), QStringLiteral("VLResourceManagerErrorDomain"));
    EXPECT_EQ(error.code(), 104);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to save downloaded file."));
    EXPECT_TRUE(loggedStartingWith(QStringLiteral("Could not save downloaded file to ")));
    EXPECT_FALSE(QFileInfo::exists(aim));
    EXPECT_TRUE(store->attachmentResources().isEmpty());
}

// --- Live-link edits ------------------------------------------------------------------------

TEST_F(ImageResources, LiveLinkEditMovesTheImageToItsNewHash)
{
    const auto resource = store->findOrCreateImageResourceFromInfo(
        {{VLResourceManager::FullyQualifiedURLKey,
          QUrl::fromLocalFile(outsideFile(QStringLiteral("Drawing.svg"), SvgBytes)).toString()}});
    ASSERT_TRUE(resource);
    // Saved now because the resource reports the new hash and URLs after the edit, and the old
    // ones are needed to look for leftovers.
    const QString oldHash = resource->contentHash();
    const QString oldUrl = resource->url();
    const QString oldFallbackUrl = resource->fallbackUrl();
    ASSERT_FALSE(oldFallbackUrl.isEmpty());

    // Bytes the image reader knows stand in for the edited TIFF.
    const QByteArray edited = vltest::pngData(9, 4, Qt::blue);
    // The file extension follows the second argument and not the bytes: 1 gives .tif here, even
    // for PNG data, and 0 gives .pdf below. The new name is built from the new hash, so Drawing
    // disappears from it.
    resource->updateToNewImageFromData(edited, 1);
    const QString hash = VLDResource::sha1Hash(edited);
    EXPECT_EQ(resource->contentHash(), hash);
    EXPECT_EQ(resource->url(), QStringLiteral("Images/%1.tif").arg(hash));
    EXPECT_EQ(resource->fallbackUrl(), QStringLiteral("Images/%1-fallback.png").arg(hash));
    EXPECT_FALSE(QFileInfo::exists(inPackage(oldUrl)));
    EXPECT_FALSE(QFileInfo::exists(inPackage(oldFallbackUrl)));
    EXPECT_TRUE(QFileInfo(inPackage(resource->url())).isFile());
    EXPECT_TRUE(QFileInfo(inPackage(resource->fallbackUrl())).isFile());
    EXPECT_EQ(readAll(VLResourceManager::cachePathForHash(hash)), edited);
    EXPECT_EQ(QImage(VLResourceManager::fallbackCachePathForHash(hash), "PNG").size(), QSize(9, 4));
    // Other documents may still use the old bytes.
    EXPECT_EQ(readAll(VLResourceManager::cachePathForHash(oldHash)), SvgBytes);
    EXPECT_EQ(store->findImageResourceByHash(hash), resource);
    // The lookup by hash has to move with the edit; a stale entry would hand this resource to a
    // request for the old SVG bytes.
    EXPECT_FALSE(store->findImageResourceByHash(oldHash));
    EXPECT_EQ(resource->actualSize(), QSizeF(9, 4));

    // PDF bytes: the first page is the fallback.
    const QByteArray pdf = pagedPdf();
    // Edits the same resource again, so this step starts from the names and files the first edit
    // made.
    resource->updateToNewImageFromData(pdf, 0);
    const QString pdfHash = VLDResource::sha1Hash(pdf);
    EXPECT_EQ(resource->url(), QStringLiteral("Images/%1.pdf").arg(pdfHash));
    EXPECT_EQ(resource->fallbackUrl(), QStringLiteral("Images/%1-fallback.png").arg(pdfHash));
    EXPECT_EQ(QImage(VLResourceManager::fallbackCachePathForHash(pdfHash), "PNG").size(), QSize(20, 10));

    // A PDF without a page: no fallback.
    resource->updateToNewImageFromData(PdfBytes, 0);
    // The edit goes through without a fallback, where findOrCreateImageResourceFromInfo() refuses
    // the same bytes. The previous fallback URL has to be cleared, or it would still point to the
    // earlier drawing.
    EXPECT_EQ(resource->url(), QStringLiteral("Images/%1.pdf").arg(VLDResource::sha1Hash(PdfBytes)));
    EXPECT_TRUE(resource->fallbackUrl().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Could not create fallback image")));
    // A fallback that cannot be drawn is logged but brings up no alert.
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
}

TEST_F(ImageResources, LiveLinkEditThatCannotBeStored)
{
    const auto resource =
        store->findOrCreateImageResourceFromInfo({{VLResourceManager::ImageDataKey, vltest::pngData(3, 3)}});
    ASSERT_TRUE(resource);
    // The cache file cannot be written: the alert, and the resource stays
    // in the store as it was.
    const QString oldHash = resource->contentHash();
    const QString oldUrl = resource->url();
    const QByteArray edited = vltest::pngData(4, 4, Qt::green);
    const QString cachePath = VLResourceManager::cachePathForHash(VLDResource::sha1Hash(edited));
    // A link into a folder that does not exist occupies the cache path, so writing through it
    // fails. The path comes from the hash of the edited bytes, which makes it the very file the
    // update needs.
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent-folder/x"), cachePath));
    EXPECT_FALSE(store->updateResource(resource, edited, 1));
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("File could not be created"));
    EXPECT_EQ(alerts->shownAlerts().first().informativeText,
              QStringLiteral("Vellumar was unable to create the file %1 .").arg(cachePath));
    // A failed update must leave the resource neither removed nor half changed, so its
    // registration, hash and URL are checked separately.
    EXPECT_EQ(store->findResourceById(resource->vlObjectId()), resource);
    EXPECT_EQ(resource->contentHash(), oldHash);
    EXPECT_EQ(resource->url(), oldUrl);

    // No cache folder at all: the folder's own alert, and the resource
    // keeps its bytes instead of the update ending the program.
    const auto kept =
        store->findOrCreateImageResourceFromInfo({{VLResourceManager::ImageDataKey, vltest::pngData(5, 5)}});
    ASSERT_TRUE(kept);
    const QString url = kept->url();
    const QString blocker = QDir(outside.path()).filePath(QStringLiteral("plain-file"));
    outsideFile(QStringLiteral("plain-file"), "not a folder");
    // No folder can be made where a plain file lies. The setting is changed after kept is stored,
    // because storing needs a working cache, and it has to take effect on a document that is
    // already open.
    VLUserDefaults::standardUserDefaults().setObjectForKey(blocker, VLResourceManager::GlobalResourcesPathKey);
    EXPECT_FALSE(store->updateResource(kept, vltest::pngData(6, 6), 1));
    // Takes the last alert because the one from the first half of the test is still in the list.
    EXPECT_EQ(alerts->shownAlerts().last().messageText, QStringLiteral("Folder could not be created"));
    EXPECT_EQ(kept->url(), url);
    EXPECT_EQ(store->findResourceById(kept->vlObjectId()), kept);
}

// --- Kinds of files -------------------------------------------------------------------------

TEST(ImageResourceTypes, ImagesAndCrossPlatformTypes)
{
    // Case does not matter, and an empty or unknown extension is not an image. pdf is false
    // although the store accepts a PDF as an image resource, so isImage() does not tell what the
    // store can take in.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"png", true}, {"JPG", true},  {"jpeg", true}, {"tiff", true}, {"gif", true}, {"svg", true},
        {"bmp", true}, {"pdf", false}, {"txt", false}, {"zip", false}, {"", false},   {"no-such-type", false},
    };
    for (const auto &[extension, image] : cases)
        EXPECT_EQ(VLResourceManager::isImage(QString::fromLatin1(extension)), image) << extension;
    // The order is compared too. svg, tiff and pdf are absent from the list, and they are the
    // kinds for which the tests above expect a PNG fallback.
    EXPECT_EQ(VLResourceManager::crossPlatformFileTypes(), QStringList({"png", "gif", "jpg", "jpeg", "bmp"}));
}

} // namespace
