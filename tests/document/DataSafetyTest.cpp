// What happens to the user's files when a package is damaged, hostile or
// cut short, when two packages disagree about a shared file, and when a
// save cannot finish: every case opens through the document controller from
// a package file on disk, and the file itself is never changed unless the
// user saves over it.

#include "document/VLDocumentController.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct DataSafety : vltest::LogCapture
{
    QTemporaryDir work;
    QTemporaryDir cacheBase;
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    VLDocumentController controller;
    QList<std::shared_ptr<VLPersistentDocument>> opened;

    void SetUp() override
    {
        LogCapture::SetUp();
        VLAlertPresenter::setSharedPresenter(alerts);
        VLUserDefaults::standardUserDefaults().setObjectForKey(cacheBase.path(),
                                                               VLResourceManager::GlobalResourcesPathKey);
    }
    void TearDown() override
    {
        for (const auto &document : std::as_const(opened))
            document->close();
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
        VLAlertPresenter::setSharedPresenter(nullptr);
        LogCapture::TearDown();
    }

    // A copy of a fixture of hostile-packages, as the user's own file.
    QString usersCopy(const QString &fixture)
    {
        const QString path = QDir(work.path()).filePath(fixture);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(vltest::dataPath(QStringLiteral("hostile-packages/") + fixture), path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    std::shared_ptr<VLPersistentDocument> open(const QString &path, VLError *error = nullptr)
    {
        auto document = controller.makeDocumentWithContentsOfURL(path, VLDocumentController::NativeTypeName, error);
        if (document)
            opened.append(document);
        return document;
    }
    static VLDTopic *topicTitled(VLPersistentDocument *document, const QString &title)
    {
        for (const auto &topic : document->vellumarDocument()->topics())
            if (topic->plainTextTitle() == title)
                return topic.get();
        return nullptr;
    }
    static QByteArray entry(const QString &package, const QString &name)
    {
        return VLFileIO::dataForEntry(package, name, 1 << 20);
    }
};

} // namespace

TEST_F(DataSafety, EveryBadPackageLeavesTheUsersFileAsItWas)
{
    enum Outcome { Opens, OpensRepaired, Refused };
    const struct
    {
        const char *fixture;
        Outcome outcome;
        const char *told; // a part of the repair report, or of the refusal
    } cases[] = {
        {"damaged-content.vl5", OpensRepaired, "content.xml is damaged (Line "},
        {"damaged-content-lost-topics.vl5", Refused,
         "The document is damaged and cannot be repaired: content.xml is damaged (Line "},
        {"damaged-style-sheet.vl5", OpensRepaired, "style-sheet.xml is damaged"},
        {"damaged-truncated-manifest.vl5", OpensRepaired, "manifest.xml is damaged"},
        {"shared-main-fallback-1.vl5", Opens, ""},
        {"version-6.5.vl5", Opens, ""},
        {"version-huge.vl5", Opens, ""},
        {"plain-text.vl5", Refused, "could not find file. Error code: 9."},
        {"hostile-not-a-zip.vl5", Refused, "could not find file. Error code: 9."},
        {"long-entry-name.vl5", Refused, "name is too long for this system"},
        {"entity-bomb.vl5", Refused, "entities"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString path = usersCopy(QString::fromLatin1(c.fixture));
        const QByteArray before = fileBytes(path);
        alerts->clear();
        VLError error;
        const auto document = open(path, &error);
        if (c.outcome == Refused) {
            ASSERT_FALSE(document);
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromLatin1(c.told))
                        || error.localizedFailureReason().contains(QString::fromLatin1(c.told)))
                << qPrintable(error.description());
        } else {
            ASSERT_TRUE(document) << qPrintable(error.description());
            EXPECT_TRUE(document->vellumarDocument()->selectedMap());
        }
        if (c.outcome == OpensRepaired) {
            // Told, untitled (Save As), and edited until saved.
            ASSERT_FALSE(document->repairReport().isEmpty());
            EXPECT_TRUE(document->repairReport().first().contains(QString::fromLatin1(c.told)))
                << qPrintable(document->repairReport().join(QLatin1Char('|')));
            EXPECT_TRUE(document->fileURL().isEmpty());
            EXPECT_EQ(document->repairedFromPath(), path);
            EXPECT_TRUE(document->isDocumentEdited());
            EXPECT_EQ(document->displayName(), QFileInfo(path).completeBaseName() + QStringLiteral(" (repaired)"));
            ASSERT_EQ(alerts->shownAlerts().size(), 1);
            const VLAlert alert = alerts->shownAlerts().first();
            EXPECT_EQ(alert.messageText, QStringLiteral("The document \u201c%1\u201d was damaged and has been repaired")
                                             .arg(QFileInfo(path).fileName()));
            EXPECT_TRUE(alert.informativeText.contains(document->repairReport().first()));
            EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("use Save As to keep it")));
        } else if (document) {
            EXPECT_TRUE(document->repairReport().isEmpty());
            EXPECT_EQ(document->fileURL(), path);
            EXPECT_FALSE(document->isDocumentEdited());
        }
        // The huge version is newer: warned, then opened.
        EXPECT_EQ(alerts->shownAlerts().size(),
                  c.outcome == OpensRepaired || QLatin1String(c.fixture) == QLatin1String("version-huge.vl5") ? 1 : 0);
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
        QFile::remove(path);
    }
}

TEST_F(DataSafety, ResourcesATruncatedManifestNoLongerListsAreKeptThroughASave)
{
    const QString path = usersCopy(QStringLiteral("damaged-truncated-manifest.vl5"));
    const QByteArray before = fileBytes(path);
    const auto document = open(path);
    ASSERT_TRUE(document);
    const QString report = document->repairReport().join(QLatin1Char(' '));
    EXPECT_TRUE(
        report.contains(QStringLiteral("2 pictures or attachments it no longer listed were found in the package "
                                       "and kept.")))
        << qPrintable(report);
    EXPECT_FALSE(report.contains(QStringLiteral("lost")));

    // The map still shows both pictures and the attachment.
    VLDTopic *beach = topicTitled(document.get(), QStringLiteral("Beach"));
    VLDTopic *packing = topicTitled(document.get(), QStringLiteral("Packing"));
    VLDTopic *lake = topicTitled(document.get(), QStringLiteral("Lake"));
    ASSERT_TRUE(beach && packing && lake);
    ASSERT_TRUE(beach->imageLeft());
    ASSERT_TRUE(lake->imageRight());
    ASSERT_EQ(packing->attachments().size(), 1);
    ASSERT_TRUE(packing->attachments().first()->resource());
    EXPECT_FALSE(lake->imageRight()->image().isNull());

    // Saved (where the user chose) with everything, and reported as saved.
    const QString rescued = QDir(work.path()).filePath(QStringLiteral("rescued.vl5"));
    VLError error;
    ASSERT_TRUE(document->saveToURL(rescued, VLDocumentController::NativeTypeName,
                                    VLPersistentDocument::SaveAsOperation, &error))
        << qPrintable(error.description());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->fileURL(), rescued);
    EXPECT_EQ(fileBytes(path), before);
    for (const char *name : {"Resources/Images/a.png", "Resources/Images/c.png", "Resources/Attachments/notes.txt"})
        EXPECT_EQ(entry(rescued, QString::fromLatin1(name)), entry(path, QString::fromLatin1(name))) << name;

    // Read again, the saved file is whole: nothing to repair, nothing lost.
    alerts->clear();
    const auto again = open(rescued);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->repairReport().isEmpty());
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    EXPECT_EQ(again->resourceManager()->imageResources().size(), 2);
    EXPECT_EQ(again->resourceManager()->attachmentResources().size(), 1);
    ASSERT_TRUE(topicTitled(again.get(), QStringLiteral("Lake"))->imageRight());
}

TEST_F(DataSafety, AnUnmatchedFileOfADamagedPackageIsKeptAndAMissingOneReported)
{
    // Two pictures lost from the manifest and only one file left for them:
    // no guess is made; the file is kept and the lost picture named.
    const QString damaged = usersCopy(QStringLiteral("damaged-truncated-manifest.vl5"));
    const QString staging = QDir(work.path()).filePath(QStringLiteral("staging"));
    ASSERT_TRUE(VLFileIO::decompressFile(damaged, staging));
    QFile::remove(QDir(staging).filePath(QStringLiteral("Resources/Images/a.png")));
    QFile manifest(QDir(staging).filePath(QStringLiteral("manifest.xml")));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("<?xml version=\"1.0\"?><manifest><resources><resource id=\"ATT-B\" url=\"Attachments/notes.txt\"");
    manifest.close();
    QList<QPair<QString, QString>> entries;
    for (const char *name :
         {"content.xml", "manifest.xml", "meta.xml", "Resources/Attachments/notes.txt", "Resources/Images/c.png"})
        entries.append({QString::fromLatin1(name), QDir(staging).filePath(QString::fromLatin1(name))});
    const QString path = QDir(work.path()).filePath(QStringLiteral("two-lost.vl5"));
    ASSERT_TRUE(VLFileIO::compressEntries(entries, path, false));

    const auto document = open(path);
    ASSERT_TRUE(document);
    const QString report = document->repairReport().join(QLatin1Char(' '));
    // The attachment's record survives without its hash: its file tells it.
    EXPECT_TRUE(report.contains(QStringLiteral("1 picture or attachment it no longer listed was found")))
        << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral("1 file of the package could not be matched")));
    EXPECT_TRUE(report.contains(QStringLiteral("2 pictures or attachments the map refers to are missing")));
    ASSERT_TRUE(topicTitled(document.get(), QStringLiteral("Packing"))->attachments().first()->resource());

    const QString saved = QDir(work.path()).filePath(QStringLiteral("saved.vl5"));
    ASSERT_TRUE(
        document->saveToURL(saved, VLDocumentController::NativeTypeName, VLPersistentDocument::SaveAsOperation));
    EXPECT_EQ(entry(saved, QStringLiteral("Resources/Images/c.png")),
              entry(path, QStringLiteral("Resources/Images/c.png")));
    EXPECT_EQ(entry(saved, QStringLiteral("Resources/Attachments/notes.txt")),
              entry(path, QStringLiteral("Resources/Attachments/notes.txt")));
}

TEST_F(DataSafety, APackageCannotChangeAnotherOnesFallbackImage)
{
    const QString first = usersCopy(QStringLiteral("shared-main-fallback-1.vl5"));
    const QString second = usersCopy(QStringLiteral("shared-main-fallback-2.vl5"));
    const QString fallback = QStringLiteral("Resources/Images/m-fallback.png");
    ASSERT_NE(entry(first, fallback), entry(second, fallback));
    const QByteArray firstBytes = fileBytes(first);
    const QByteArray secondBytes = fileBytes(second);

    // Either order: whichever opens first, each saves its own fallback.
    for (const bool secondFirst : {false, true}) {
        SCOPED_TRACE(secondFirst);
        QDir(QDir(cacheBase.path()).filePath(QStringLiteral(".resources"))).removeRecursively();
        const auto a = open(secondFirst ? second : first);
        const auto b = open(secondFirst ? first : second);
        ASSERT_TRUE(a && b);
        for (const auto &document : {a, b}) {
            const QString source = document->fileURL();
            const QString copy = source + QStringLiteral(".saved");
            ASSERT_TRUE(
                document->saveToURL(copy, VLDocumentController::NativeTypeName, VLPersistentDocument::SaveToOperation));
            EXPECT_EQ(entry(copy, fallback), entry(source, fallback));
            EXPECT_EQ(entry(copy, QStringLiteral("Resources/Images/m.pdf")),
                      entry(source, QStringLiteral("Resources/Images/m.pdf")));
            // The picture drawn is the document's own fallback, too.
            const QImage drawn = topicTitled(document.get(), QStringLiteral("Picture"))->imageLeft()->image();
            EXPECT_EQ(drawn, QImage::fromData(entry(source, fallback)));
            QFile::remove(copy);
        }
        a->close();
        b->close();
    }
    EXPECT_EQ(fileBytes(first), firstBytes);
    EXPECT_EQ(fileBytes(second), secondBytes);
    // No fallback from a package went into the shared cache.
    const QStringList cached =
        QDir(QDir(cacheBase.path()).filePath(QStringLiteral(".resources"))).entryList(QDir::Files);
    for (const QString &name : cached)
        EXPECT_FALSE(name.endsWith(QStringLiteral("-fallback"))) << qPrintable(name);
}

// Run as a child process by the test below: saves forever, until killed.
TEST(DataSafetyChild, SavesUntilKilled)
{
    const QByteArray target = qgetenv("VL_TEST_SAVE_UNTIL_KILLED");
    if (target.isEmpty())
        GTEST_SKIP() << "run by KilledSaveLeavesNothingBehind";
    const QString source = QString::fromLocal8Bit(qgetenv("VL_TEST_SAVE_SOURCE"));
    for (;;)
        VLFileIO::compressEntries({{QStringLiteral("content.xml"), source}, {QStringLiteral("big.bin"), source}},
                                  QString::fromLocal8Bit(target), false);
}

TEST_F(DataSafety, KilledSaveLeavesNothingBehind)
{
    const QString path = usersCopy(QStringLiteral("version-6.5.vl5"));
    const QByteArray before = fileBytes(path);
    // A large file of zeros (sparse: nothing on disk) keeps the save busy.
    const QString big = QDir(work.path()).filePath(QStringLiteral("zeros"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(3) << 30));
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VL_TEST_SAVE_UNTIL_KILLED"), path);
    environment.insert(QStringLiteral("VL_TEST_SAVE_SOURCE"), big);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DataSafetyChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    const QString prefix = VLFileIO::saveTemporaryPrefix(path);
    QStringList left;
    for (int i = 0; i < 600 && left.isEmpty(); ++i) {
        QThread::msleep(50);
        left = QDir(work.path()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    }
    ASSERT_FALSE(left.isEmpty()) << "the child's save never began";
    QThread::msleep(300);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    QFile::remove(big);
    left = QDir(work.path()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    ASSERT_FALSE(left.isEmpty());
    EXPECT_EQ(fileBytes(path), before);

    // While a save of ours runs in the folder, nothing is swept.
    {
        const int folder = ::open(QFile::encodeName(work.path()).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        ASSERT_EQ(::flock(folder, LOCK_SH), 0);
        EXPECT_EQ(VLFileIO::removeStaleSaveTemporaries(path), 0);
        ::close(folder);
    }
    // The next opening of the file removes what the killed save left.
    ASSERT_TRUE(open(path));
    EXPECT_TRUE(QDir(work.path()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_TRUE(logged(QStringLiteral("Removed %1, left by a save that did not finish")
                           .arg(QDir(work.path()).filePath(left.first()))));
}

TEST_F(DataSafety, FailedSavesSayWhy)
{
    const QString path = usersCopy(QStringLiteral("version-6.5.vl5"));
    const auto document = open(path);
    ASSERT_TRUE(document);

    // A folder the user may not write to.
    const QString locked = QDir(work.path()).filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    VLError error;
    // (Permissions do not hold the superuser back.)
    if (::geteuid() != 0) {
        EXPECT_FALSE(document->saveToURL(QDir(locked).filePath(QStringLiteral("x.vl5")),
                                         VLDocumentController::NativeTypeName, VLPersistentDocument::SaveToOperation,
                                         &error));
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("You do not have permission to save in the folder %1.").arg(locked));
        EXPECT_EQ(error.localizedRecoverySuggestion(),
                  QStringLiteral("Save the document in another folder with Save As."));
        EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A full disk (a file-size limit fails the write the same way).
    VLDTopic *lake = topicTitled(document.get(), QStringLiteral("Lake"));
    ASSERT_TRUE(lake);
    QByteArray noise(2 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) ^ (i >> 7));
    auto file = document->resourceManager()->resourceWithData(noise, QStringLiteral("noise.bin"),
                                                              VLResourceManager::AttachmentResourceKind);
    ASSERT_TRUE(file);
    auto attachment = VLDAttachment::initWithDocument(document.get());
    attachment->setResource(file);
    lake->addAttachment(attachment);
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit small = {256 * 1024, limit.rlim_max};
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    error = VLError();
    const bool saved =
        document->saveToURL(path, VLDocumentController::NativeTypeName, VLPersistentDocument::SaveOperation, &error);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error.code(), 50);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("There is not enough space on the disk to save %1.").arg(path));
    // The file is as it was, and no temporary is left beside it.
    EXPECT_EQ(entry(path, QStringLiteral("meta.xml")),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta file-version=\"6.5\"/>\n"));
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

TEST_F(DataSafety, TheCacheIsPrivateAndAPlainFileInItsPlaceIsExplained)
{
    const QString path = usersCopy(QStringLiteral("damaged-truncated-manifest.vl5"));
    const auto document = open(path);
    ASSERT_TRUE(document);
    const QString cache = VLResourceManager::validatedGlobalResourcesFolder();
    ASSERT_FALSE(cache.isEmpty());
    // Moved in from the package, and written here.
    document->resourceManager()->resourceWithData("written bytes", QStringLiteral("w.txt"),
                                                  VLResourceManager::AttachmentResourceKind);
    const QStringList files = QDir(cache).entryList(QDir::Files);
    EXPECT_GE(files.size(), 4);
    for (const QString &name : files) {
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(QDir(cache).filePath(name)).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << qPrintable(name);
    }
    struct stat folderInfo;
    ASSERT_EQ(::stat(QFile::encodeName(cache).constData(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

    // A plain file where the cache folder should be.
    QTemporaryDir other;
    QFile plain(QDir(other.path()).filePath(QStringLiteral(".resources")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    VLUserDefaults::standardUserDefaults().setObjectForKey(other.path(), VLResourceManager::GlobalResourcesPathKey);
    QStringList warnings;
    static QStringList *collected = nullptr;
    collected = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { collected->append(message); });
    EXPECT_TRUE(VLResourceManager::validatedGlobalResourcesFolder().isEmpty());
    qInstallMessageHandler(previous);
    const int created = int(warnings.indexOf(QStringLiteral("validatedGlobalResourcesFolder: Vellumar was unable to "
                                                            "create the folder %1")
                                                 .arg(plain.fileName())));
    ASSERT_GE(created, 0) << qPrintable(warnings.join(QLatin1Char('\n')));
    ASSERT_LT(created + 1, warnings.size());
    EXPECT_EQ(warnings.at(created + 1), QStringLiteral("Error: File exists"));
}
