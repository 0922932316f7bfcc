#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "output/VLThumbnailManager.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(VLThumbnailManager, ThumbnailsAreRenamedToTheirMapsOrder)
{
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    VLDDocument *root = document->vellumarDocument();
    const auto second = root->createMap();
    const QString first = root->maps().first()->vlObjectId();
    QDir folder(QDir(document->unzippedFolder()).filePath(QStringLiteral("thumbnails")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    for (const QString &name : {QStringLiteral("3_%1.png").arg(first), QStringLiteral("0_%1.png").arg(second->vlObjectId()),
                                QStringLiteral("0_gone.png"), QStringLiteral("notes.txt")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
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
