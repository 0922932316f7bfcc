#include "platform/VLWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A user whose data folder does not exist yet: the item goes to the trash
// made under it, never into the program's working folder.
TEST(WorkspaceTrash, AnItemGoesToTheHomeTrashEvenBeforeTheDataFolderExists)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir(dataHome).removeRecursively();
    QTemporaryDir source, working;
    ASSERT_TRUE(source.isValid() && working.isValid());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(working.path());
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    const QString path = QDir(source.path()).filePath(QStringLiteral("report.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old bytes");
    file.close();

    EXPECT_TRUE(VLWorkspace::moveToTrash(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(dataHome + QStringLiteral("/Trash/files/report.txt")));
    EXPECT_TRUE(QDir(working.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
