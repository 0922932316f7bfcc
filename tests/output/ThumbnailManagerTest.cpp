/*
 * Runs the thumbnail manager on freshly made documents and looks at what it leaves on disk and in
 * the maps. One test plants files in the thumbnails directory of the unzipped folder and has them
 * renamed; the other asks for pictures and compares the map's PDF before and after. In a
 * thumbnail's name the number before the underscore is the map's position in the document and the
 * rest is the map's id.
 */
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "output/VLThumbnailManager.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

TEST(VLThumbnailManager, ThumbnailsAreRenamedToTheirMapsOrder)
{
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    VLDDocument *root = document->vellumarDocument();
    const auto second = root->createMap();
    const QString first = root->maps().first()->vlObjectId();
    QDir folder(QDir(document->unzippedFolder()).filePath(QStringLiteral("thumbnails")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    // The prefixes 3 and 0 are stale, since the maps stand at positions 0 and 1. The last two
    // names belong to no map and must survive untouched.
    for (const QString &name :
         {QStringLiteral("3_%1.png").arg(first), QStringLiteral("0_%1.png").arg(second->vlObjectId()),
          QStringLiteral("0_gone.png"), QStringLiteral("notes.txt")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The old name is the content, so reading a file later shows which one it was before the
        // renaming.
        file.write(name.toUtf8());
    }
    VLThumbnailManager manager(root);
    manager.validateAndRenameMapFiles();
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("0_%1.png").arg(first), QStringLiteral("0_gone.png"),
                           QStringLiteral("1_%1.png").arg(second->vlObjectId()), QStringLiteral("notes.txt")}));
    // Each file keeps its content under its new name.
    QFile renamed(folder.filePath(QStringLiteral("1_%1.png").arg(second->vlObjectId())));
    ASSERT_TRUE(renamed.open(QIODevice::ReadOnly));
    EXPECT_EQ(renamed.readAll(), QStringLiteral("0_%1.png").arg(second->vlObjectId()).toUtf8());
}

// Asked at once, a map without a picture, or changed since its picture, is
// drawn now: the PDF stays on the map and the thumbnail is written.
TEST(VLThumbnailManager, SynchronousUpdateDrawsOnlyWhatIsMissingOrChanged)
{
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    VLDDocument *root = document->vellumarDocument();
    const auto map = root->maps().first();
    VLThumbnailManager manager(root);
    ASSERT_TRUE(map->pdfRepresentation().isEmpty());
    manager.synchronouslyUpdateImageForMap(map.get());
    const QByteArray first = map->pdfRepresentation();
    EXPECT_TRUE(first.startsWith("%PDF"));
    const QString thumbnail =
        QDir(document->unzippedFolder()).filePath(QStringLiteral("thumbnails/0_%1.png").arg(map->vlObjectId()));
    const QImage written(thumbnail);
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(qMax(written.width(), written.height()), VLThumbnailManager::ThumbnailSize);

    // Unchanged: kept as it is.  Changed: drawn again.
    map->setPdfRepresentation("kept");
    // If this call drew, "kept" would give way to bytes starting with %PDF.
    manager.synchronouslyUpdateImageForMap(map.get());
    EXPECT_EQ(map->pdfRepresentation(), "kept");
    // A PDF is present now, so only the mark left by this call can cause the drawing; the update
    // has to clear that mark again.
    manager.invalidateTopicNode(map->rootTopicNode().get());
    manager.synchronouslyUpdateImageForMap(map.get());
    EXPECT_TRUE(map->pdfRepresentation().startsWith("%PDF"));
    EXPECT_TRUE(manager.invalidatedMapIds().isEmpty());
}
