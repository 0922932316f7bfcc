/*
 * Tests writing a theme to a .vltheme zip archive and reading it back. A test either saves a
 * VLDTheme from the fixture's document into the user themes folder or packs an archive by hand,
 * then loads it and compares identifiers, names, textures and XML. Texture images belong to the
 * resource manager of the document that holds the theme, so loading has to carry them from the
 * archive into that manager. The user themes folder is shared state on disk and is emptied after
 * each test, while hand-made archives go to a temporary folder.
 */
#include "model/MapDocumentFixture.h"

#include "document/VLFileIO.h"
#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "platform/VLError.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

namespace {

using StylePtr = VLDTheme::StylePtr;
// Has the shape of a UUID because saving refuses other identifiers. It is also the base name of
// the saved file, which savedPath() relies on.
const QString ThemeId = QStringLiteral("0f2b6a52-8d0e-4d5c-9a55-3b1e8b7a1c01");

// Encodes a 4 by 4 image of a single colour in memory. Different colours give different bytes and
// so different content hashes, which is how a test gets two distinct resources. The hash of the
// returned bytes can also serve as the entry name in a hand-made archive.
QByteArray pngData(const QColor &color)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Adds to the map document fixture a scratch folder, builders for textures and styles, and helpers
// that pack archives entry by entry, so that a test can change one part of a theme file and leave
// the rest valid.
struct ThemeFile : modeltest::MapDocumentFixture
{
    // Deletes itself with its contents when the fixture is destroyed, so the archives and entry
    // files in it need no clean-up.
    QTemporaryDir scratch;

    void TearDown() override
    {
        // Saved themes lie outside the scratch folder and would outlive the test. One left behind
        // would upset tests that look at the whole folder, such as the one that expects a single
        // file after two saves.
        QDir(VLDTheme::userThemesFolder()).removeRecursively();
        modeltest::MapDocumentFixture::TearDown();
    }

    // Managers are looked up by document. Images made through this one belong to the fixture's
    // document, and a theme loaded into another document has to be checked against that document's
    // manager.
    VLResourceManager *store() { return VLResourceManager::resourceManagerForDocument(&document); }

    // Registers the image with the document and returns the resource. The name is kept beside the
    // bytes and comes back as original-filename in a saved manifest.
    std::shared_ptr<VLDResource> image(const QColor &color, const QString &name = QStringLiteral("wood.png"))
    {
        return store()->resourceWithData(pngData(color), name, VLResourceManager::ImageResourceKind);
    }

    // The name becomes the element itself: root-topic-style gives
    // <root-topic-style><fill-style/></root-topic-style>. The empty fill-style is the record on
    // which texturedTheme() sets a texture.
    StylePtr styleNamed(const QString &name)
    {
        return VLDTopicNodeStyle::initWithElement(
            VLXMLElement::initWithXMLString(QStringLiteral("<%1><fill-style/></%1>").arg(name)), &document, true);
    }

    // A theme whose root style and callout style show textures.
    std::shared_ptr<VLDTheme> texturedTheme(const std::shared_ptr<VLDResource> &rootTexture,
                                            const std::shared_ptr<VLDResource> &calloutTexture)
    {
        const auto theme = VLDTheme::initWithDocument(&document);
        theme->setVlObjectId(ThemeId);
        theme->setName(QStringLiteral("Wood"));
        theme->setRootTopicStyle(styleNamed(QStringLiteral("root-topic-style")));
        theme->setCalloutStyle(styleNamed(QStringLiteral("callout-style")));
        // The styles are fetched back from the theme before the texture is set, so it lands on the
        // records the theme holds, whether or not the setters above keep the object they were
        // given.
        theme->rootTopicStyle()->fillStyle()->setTextureImage(rootTexture);
        theme->calloutStyle()->fillStyle()->setTextureImage(calloutTexture);
        return theme;
    }

    // The file name is the identifier plus the extension, so this path is right only for themes
    // whose vlObjectId is ThemeId.
    QString savedPath() const
    {
        return QDir(VLDTheme::userThemesFolder()).filePath(ThemeId + QStringLiteral(".vltheme"));
    }

    // An archive of the given entries, in order.
    QString archive(const QList<QPair<QString, QByteArray>> &entries, const QString &name = QStringLiteral("t.vltheme"))
    {
        // compressEntries takes pairs of entry name and source path, so each entry's bytes are
        // first written to a numbered scratch file. An entry name may hold slashes, as in
        // Resources/<hash>, and is therefore not used as a path on disk: the first entry goes to
        // entry0 whatever it is called. Later calls overwrite these files, but an archive made
        // earlier is already complete. To keep two archives in one test, give them different
        // names.
        QList<QPair<QString, QString>> files;
        int index = 0;
        for (const auto &[entry, data] : entries) {
            const QString path = QDir(scratch.path()).filePath(QStringLiteral("entry%1").arg(index++));
            // The file object ends with each pass of the loop, which flushes and closes it before
            // compressEntries reads the path.
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(data);
            files.append({entry, path});
        }
        const QString target = QDir(scratch.path()).filePath(name);
        EXPECT_TRUE(VLFileIO::compressEntries(files, target, false));
        return target;
    }

    // Lists a single resource under R1, the id that texturedThemeXML() refers to. The url and the
    // hash can be varied separately, so a test can pair the same theme with a missing file, a path
    // outside the folder or a hash that does not fit the bytes. The default hash only has the
    // length of a SHA-1 in hex, forty characters.
    static QByteArray manifestWith(const QString &url, const QString &hash = QString(40, QLatin1Char('a')))
    {
        // Both values go in through one arg() call, which substitutes in a single pass. The %2
        // inside a url such as ..%2Fx therefore stays plain text and is not taken for a place
        // marker.
        return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?><manifest><resources>)"
                              R"(<resource id="R1" sha1-hash="%1" url="%2"/></resources></manifest>)")
            .arg(hash, url)
            .toUtf8();
    }
    // The texture is named only by its reference R1, so this theme can load only from an archive
    // whose manifest has an entry with that id and leads to a real image.
    static QByteArray texturedThemeXML(const QString &id = ThemeId)
    {
        return QStringLiteral(R"(<theme id="%1" name="Wood"><root-topic-style><fill-style>)"
                              R"(<texture-image resource-ref="R1"/></fill-style></root-topic-style></theme>)")
            .arg(id)
            .toUtf8();
    }
};

TEST_F(ThemeFile, ThemeWithoutImagesHoldsOnlyThemeXMLAndSavingAgainReplacesIt)
{
    const auto theme = VLDTheme::initWithDocument(&document);
    theme->setVlObjectId(ThemeId);
    theme->setName(QStringLiteral("Plain"));
    ASSERT_TRUE(theme->saveAsCustomThemeWithError(nullptr, &document));
    // With no texture there is nothing to list, so the archive has no manifest.xml at all, not an
    // empty one.
    EXPECT_EQ(VLFileIO::entryNames(savedPath()), QStringList{QStringLiteral("theme.xml")});
    const QByteArray xml = VLFileIO::dataForEntry(savedPath(), QStringLiteral("theme.xml"), 1 << 20);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<theme"));

    theme->setName(QStringLiteral("Renamed"));
    ASSERT_TRUE(theme->saveAsCustomThemeWithError(nullptr, &document));
    // The file is named after the identifier and not after the theme's name, so saving under a new
    // name overwrites the first file and leaves no second one beside it.
    EXPECT_EQ(QDir(VLDTheme::userThemesFolder()).entryList(QDir::Files), QStringList{ThemeId + ".vltheme"});
    const auto reread = VLDTheme::initWithDocument(&document);
    ASSERT_TRUE(reread->populateFromFileAtPath(savedPath()));
    EXPECT_EQ(reread->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(reread->vlObjectId(), ThemeId);
    EXPECT_EQ(VLDTheme::readThemeIdFromThemeAtPath(savedPath()), ThemeId);
}

TEST_F(ThemeFile, SharedImageIsStoredOnceWithItsFallback)
{
    const auto wood = image(Qt::darkYellow);
    ASSERT_TRUE(wood);
    // A fallback copy in the cache, as an image this platform cannot draw has.
    const QString fallbackPath = VLResourceManager::fallbackCachePathForHash(wood->contentHash());
    {
        // The inner scope closes the file, so the fallback bytes are on disk before the theme is
        // saved.
        QFile fallback(fallbackPath);
        ASSERT_TRUE(fallback.open(QIODevice::WriteOnly));
        fallback.write(pngData(Qt::yellow));
    }
    wood->setFallbackUrl(QStringLiteral("Images/%1-fallback.png").arg(wood->contentHash()));
    // Both styles get the same resource object. The image must still appear once among the entries
    // and once in the manifest.
    const auto theme = texturedTheme(wood, wood);
    ASSERT_TRUE(theme->saveAsCustomThemeWithError(nullptr, &document));

    const QString hash = wood->contentHash();
    // The list comparison also fixes the order: theme.xml, the image, its fallback, then the
    // manifest. The fallback is named after the image's hash, and the Images/ folder of the url
    // set above does not appear in the archive.
    EXPECT_EQ(VLFileIO::entryNames(savedPath()),
              (QStringList{QStringLiteral("theme.xml"), QStringLiteral("Resources/") + hash,
                           QStringLiteral("Resources/") + hash + QStringLiteral("-fallback.png"),
                           QStringLiteral("manifest.xml")}));
    const auto manifest = VLXMLDocument::initWithData(
        VLFileIO::dataForEntry(savedPath(), QStringLiteral("manifest.xml"), 1 << 20), VLXMLNodeOptionsNone, nullptr);
    ASSERT_TRUE(manifest);
    const auto resources = manifest->rootElement()->firstElementForName(u"resources")->elementsForName(u"resource");
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources.front()->attributeForName(u"id"), wood->vlObjectId());
    EXPECT_EQ(resources.front()->attributeForName(u"sha1-hash"), hash);
    // The url is relative to the Resources folder: the manifest holds just the hash, while the
    // entry in the archive is Resources/ followed by the hash.
    EXPECT_EQ(resources.front()->attributeForName(u"url"), hash);
    EXPECT_EQ(resources.front()->attributeForName(u"original-filename"), QStringLiteral("wood.png"));
    EXPECT_EQ(resources.front()->attributeForName(u"fallback-url"), hash + QStringLiteral("-fallback.png"));
}

TEST_F(ThemeFile, LoadingBringsTheImagesIntoTheDocument)
{
    const auto theme = texturedTheme(image(Qt::darkGreen), image(Qt::darkBlue, QStringLiteral("sea.png")));
    ASSERT_TRUE(theme->saveAsCustomThemeWithError(nullptr, &document));

    // A second document with a manager of its own. Any texture found there must have come out of
    // the file, since the images were registered with the fixture's document.
    VLPersistentDocument other;
    const auto otherRoot = VLDDocument::initWithDocument(&other);
    const auto loaded = VLDTheme::initWithDocument(&other);
    ASSERT_TRUE(loaded->populateFromFileAtPath(savedPath()));
    EXPECT_EQ(loaded->vlObjectId(), ThemeId);
    EXPECT_EQ(loaded->name(), QStringLiteral("Wood"));
    VLResourceManager *otherStore = VLResourceManager::resourceManagerForDocument(&other);
    for (const StylePtr &style : {loaded->rootTopicStyle(), loaded->calloutStyle()}) {
        ASSERT_TRUE(style && style->fillStyle());
        const auto texture = style->fillStyle()->textureImage();
        ASSERT_TRUE(texture);
        // The texture object, the manager's table and the resource-ref in the XML have to agree on
        // one id. If the reference kept another id, the element would no longer lead to the
        // texture that the style shows.
        EXPECT_EQ(otherStore->findResourceById(texture->vlObjectId()), texture);
        const QString ref =
            style->fillStyle()->element()->firstElementForName(u"texture-image")->attributeForName(u"resource-ref");
        EXPECT_EQ(ref, texture->vlObjectId());
    }
    // The two textures differ in colour and name, so this also shows that the callout did not end
    // up with the root topic's image.
    EXPECT_EQ(loaded->calloutStyle()->fillStyle()->textureImage()->originalFilename(), QStringLiteral("sea.png"));
}

TEST_F(ThemeFile, RefusedThemesAreNotSaved)
{
    // An image the store no longer knows.
    const auto gone = image(Qt::red);
    const auto theme = texturedTheme(gone, gone);
    // The texture was set while the resource was still registered. The theme goes on holding the
    // object, but the store can no longer account for it, and the save has to fail without leaving
    // a file.
    store()->unregisterResource(gone);
    EXPECT_FALSE(theme->saveAsCustomThemeWithError(nullptr, &document));
    EXPECT_FALSE(QFile::exists(savedPath()));

    // An identifier that is not a UUID never names a file.
    const auto named = VLDTheme::initWithDocument(&document);
    // Joined to the themes folder, this identifier would climb two folders up and name a file
    // outside it.
    named->setVlObjectId(QStringLiteral("../../escape"));
    VLError error;
    EXPECT_FALSE(named->saveAsCustomThemeWithError(&error, &document));
    EXPECT_FALSE(error.isNull());
    // The folder may not exist at this point, which is as good as empty. The check fails only when
    // the folder is there and holds a file.
    EXPECT_FALSE(QDir(VLDTheme::userThemesFolder()).exists()
                 && !QDir(VLDTheme::userThemesFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(ThemeFile, ReadingTheIdentifier)
{
    // An identifier that cannot be read is reported as a null string. The cases below are a theme
    // element without an id, XML that breaks off, an archive without theme.xml and a path where no
    // file is.
    EXPECT_EQ(VLDTheme::readThemeIdFromThemeAtPath(archive({{"theme.xml", texturedThemeXML()}})), ThemeId);
    EXPECT_TRUE(
        VLDTheme::readThemeIdFromThemeAtPath(archive({{"theme.xml", "<theme name=\"x\"/>"}}, "a.vltheme")).isNull());
    EXPECT_TRUE(VLDTheme::readThemeIdFromThemeAtPath(archive({{"theme.xml", "<theme"}}, "b.vltheme")).isNull());
    EXPECT_TRUE(VLDTheme::readThemeIdFromThemeAtPath(archive({{"other.xml", "<theme/>"}}, "c.vltheme")).isNull());
    EXPECT_TRUE(VLDTheme::readThemeIdFromThemeAtPath(QDir(scratch.path()).filePath("missing.vltheme")).isNull());
}

TEST_F(ThemeFile, BadFilesLeaveTheThemeAndTheDocumentAsTheyWere)
{
    const QByteArray png = pngData(Qt::magenta);
    // Entries stored under the true hash of the image keep a case valid apart from the one fault
    // that its label names.
    const QString hash = VLDResource::sha1Hash(png);
    struct Case
    {
        const char *label;
        QList<QPair<QString, QByteArray>> entries;
    };
    // In the escaped case the url ..%2Fx decodes to ../x. Seen from Resources that is the entry x,
    // which does exist and holds a proper image, so only a check of the decoded path can turn it
    // down. A plain search for ../ in the url would miss it.
    const QList<Case> cases{
        {"no manifest", {{"theme.xml", texturedThemeXML()}, {"Resources/" + hash, png}}},
        {"manifest without the entry",
         {{"theme.xml", texturedThemeXML()},
          {"manifest.xml", "<manifest><resources><resource id=\"R2\" url=\"x\"/></resources></manifest>"}}},
        {"url leaving Resources",
         {{"theme.xml", texturedThemeXML()}, {"manifest.xml", manifestWith("../theme.xml")}, {"x", png}}},
        {"escaped url leaving Resources",
         {{"theme.xml", texturedThemeXML()}, {"manifest.xml", manifestWith("..%2Fx")}, {"x", png}}},
        {"url naming no file", {{"theme.xml", texturedThemeXML()}, {"manifest.xml", manifestWith(hash)}}},
        {"file that is no image",
         {{"theme.xml", texturedThemeXML()}, {"manifest.xml", manifestWith(hash)}, {"Resources/" + hash, "text"}}},
        {"damaged theme.xml", {{"theme.xml", "<theme id=\"x\"><root"}}},
    };
    const auto theme = VLDTheme::initWithDocument(&document);
    // The name gives the theme content that a half-finished load would visibly change.
    theme->setName(QStringLiteral("Before"));
    const QString before = theme->element()->XMLString();
    // Counted as well as the XML because a load that registers an image and fails afterwards would
    // leave the theme intact but the document with one image more.
    const int images = int(store()->imageResources().size());
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        const QString path = archive(test.entries, QStringLiteral("bad%1.vltheme").arg(index++));
        // The same theme object goes through all the cases, so whatever one failed load left
        // behind would also show in the comparisons after it.
        EXPECT_FALSE(theme->populateFromFileAtPath(path));
        EXPECT_EQ(theme->element()->XMLString(), before);
        EXPECT_EQ(int(store()->imageResources().size()), images);
    }
    // Archives the zip container refuses: entries that leave their folder,
    // absolute names, symbolic links, and what is no zip at all.
    for (const char *name : {"hostile-zip-slip.vl5", "hostile-absolute-path.vl5", "hostile-symlink.vl5",
                             "hostile-not-a-zip.vl5", "hostile-truncated.vl5"}) {
        SCOPED_TRACE(name);
        const QString path = vltest::dataPath(QStringLiteral("hostile-packages/") + QLatin1String(name));
        EXPECT_FALSE(theme->populateFromFileAtPath(path));
        // The identifier can be asked for without loading the theme, so that way in gets the same
        // archives and has to answer null.
        EXPECT_TRUE(VLDTheme::readThemeIdFromThemeAtPath(path).isNull());
        EXPECT_EQ(theme->element()->XMLString(), before);
    }
}

TEST_F(ThemeFile, AGoodHandMadeFileLoadsUnderTheHashOfItsBytes)
{
    const QByteArray png = pngData(Qt::cyan);
    const QString hash = VLDResource::sha1Hash(png);
    // The manifest claims another image's hash: the bytes decide.
    const QString path = archive({{"theme.xml", texturedThemeXML()},
                                  {"manifest.xml", manifestWith(hash, QString(40, QLatin1Char('b')))},
                                  {"Resources/" + hash, png}});
    const auto theme = VLDTheme::initWithDocument(&document);
    // A wrong sha1-hash does not make the file unusable, unlike the faults in the test above: the
    // entry is found by its url and the resource then gets the hash of what was read.
    ASSERT_TRUE(theme->populateFromFileAtPath(path));
    const auto texture = theme->rootTopicStyle()->fillStyle()->textureImage();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->contentHash(), hash);
}

TEST_F(ThemeFile, ShippedThemesLoad)
{
    const QFileInfoList files =
        QDir(VLDTheme::builtInThemesFolder()).entryInfoList({QStringLiteral("*.vltheme")}, QDir::Files, QDir::Name);
    // The folder is printed on failure, so that a wrong location can be told apart from missing
    // theme files.
    ASSERT_GE(files.size(), 2) << VLDTheme::builtInThemesFolder().toStdString();
    QSet<QString> identifiers;
    for (const QFileInfo &file : files) {
        SCOPED_TRACE(file.fileName().toStdString());
        const QString identifier = VLDTheme::readThemeIdFromThemeAtPath(file.filePath());
        EXPECT_TRUE(VLDTheme::isUUIDShaped(identifier));
        // This identifier belongs to the theme that is generated in code. A shipped file that used
        // it too would make a lookup by identifier ambiguous.
        EXPECT_NE(identifier, VLDefaultThemeId);
        identifiers.insert(identifier);
        const auto theme = VLDTheme::initWithDocument(&document);
        ASSERT_TRUE(theme->populateFromFileAtPath(file.filePath()));
        EXPECT_EQ(theme->vlObjectId(), identifier);
        // Only the last suffix is dropped, so a file called A.B.vltheme would have to hold a theme
        // named A.B.
        EXPECT_EQ(theme->name(), file.completeBaseName());
        ASSERT_TRUE(theme->rootTopicStyle());
        EXPECT_TRUE(theme->rootTopicStyle()->childrenDefaultStyle());
        EXPECT_TRUE(theme->colorSet());
        EXPECT_TRUE(theme->fontSet());
    }
    // The set drops duplicates, so equal sizes mean that no two shipped themes share an
    // identifier.
    EXPECT_EQ(identifiers.size(), files.size());
}

TEST_F(ThemeFile, NewMapsFindTheChosenThemeAmongShippedAndSavedThemes)
{
    const auto saved = VLDTheme::initWithDocument(&document);
    saved->setVlObjectId(ThemeId);
    saved->setName(QStringLiteral("Mine"));
    ASSERT_TRUE(saved->saveAsCustomThemeWithError(nullptr, &document));
    // Has to match the id inside the shipped theme file named Midnight.
    const QString midnight = QStringLiteral("5d3f1a0e-7c2b-4e61-9a8d-2f4b6c1e9a70");

    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // The defaults object is shared by the whole process. The guard removes the key even when an
    // ASSERT leaves the test early, so later tests do not start with a theme chosen here.
    const auto reset = qScopeGuard([&defaults] { defaults.removeObjectForKey(QStringLiteral("DefaultThemeId")); });
    // One choice for each source of themes: a file in the user folder, a file shipped with the
    // application, and the default theme built in code.
    const QList<QPair<QString, QString>> choices{{ThemeId, QStringLiteral("Mine")},
                                                 {midnight, QStringLiteral("Midnight")},
                                                 {VLDefaultThemeId, QStringLiteral("Basic")}};
    for (const auto &[identifier, name] : choices) {
        SCOPED_TRACE(name.toStdString());
        defaults.setObjectForKey(identifier, QStringLiteral("DefaultThemeId"));
        // Each pass makes a fresh document, so a theme brought in by an earlier choice cannot
        // answer for this one.
        VLPersistentDocument other;
        const auto otherRoot = VLDDocument::initWithDocument(&other);
        const auto otherMap = otherRoot->maps().first();
        otherRoot->tryToSelectDefaultThemeForMap(otherMap.get());
        ASSERT_TRUE(otherMap->theme());
        EXPECT_EQ(otherMap->theme()->vlObjectId(), identifier);
        EXPECT_EQ(otherMap->theme()->name(), name);
    }
}

} // namespace
