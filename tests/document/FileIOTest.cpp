#include "document/VLFileIO.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything below a folder, relative names.
QStringList contentsOf(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    return found;
}

int modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

struct FileIO : ::testing::Test
{
    QTemporaryDir work;
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();

    void SetUp() override { VLAlertPresenter::setSharedPresenter(alerts); }
    void TearDown() override
    {
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLFileIO::MaximumArchiveEntriesKey);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLFileIO::MaximumUnpackedArchiveSizeKey);
    }
    QString path(const QString &name) const { return QDir(work.path()).filePath(name); }
    QString hostile(const QString &name) const { return vltest::dataPath(QStringLiteral("hostile-packages/") + name); }
};

} // namespace

TEST_F(FileIO, PacksInListOrderUnderRelativeNamesAndUnpacksPrivately)
{
    const QString base = path(QStringLiteral("base"));
    const QByteArray png = QByteArray(3000, 'p');
    writeFile(base + QStringLiteral("/content.xml"), "<document/>");
    writeFile(base + QStringLiteral("/Resources/Images/a[1].png"), png);
    writeFile(base + QStringLiteral("/Resources/Images/\u00fc \u00df.png"), "umlaut");
    writeFile(base + QStringLiteral("/thumbnails/0_map.png"), "thumb");
    // Absolute paths inside the base folder and relative names mix.
    const QStringList files = {base + QStringLiteral("/content.xml"), QStringLiteral("Resources/Images/a[1].png"),
                               base + QStringLiteral("/Resources/Images/\u00fc \u00df.png"),
                               QStringLiteral("thumbnails/0_map.png")};
    const QString archive = path(QStringLiteral("out.vl5"));
    VLError error;
    ASSERT_TRUE(VLFileIO::synchonouslyCompressFiles(files, base, archive, &error)) << qPrintable(error.description());
    EXPECT_EQ(
        VLFileIO::entryNames(archive),
        (QStringList{QStringLiteral("content.xml"), QStringLiteral("Resources/Images/a[1].png"),
                     QStringLiteral("Resources/Images/\u00fc \u00df.png"), QStringLiteral("thumbnails/0_map.png")}));

    const QString out = path(QStringLiteral("new/unpacked"));
    ASSERT_TRUE(VLFileIO::decompressFile(archive, out, &error)) << qPrintable(error.description());
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(readFile(out + QStringLiteral("/Resources/Images/a[1].png")), png);
    EXPECT_EQ(readFile(out + QStringLiteral("/Resources/Images/\u00fc \u00df.png")), QByteArray("umlaut"));
    EXPECT_EQ(modeOf(out), 0700);
    EXPECT_EQ(modeOf(out + QStringLiteral("/Resources/Images")), 0700);
    EXPECT_EQ(modeOf(out + QStringLiteral("/content.xml")), 0600);

    // The entries asked for come back in memory too, the same bytes as on disk.
    QHash<QString, QByteArray> kept{{QStringLiteral("content.xml"), {}},
                                    {QStringLiteral("Resources/Images/a[1].png"), {}},
                                    {QStringLiteral("meta.xml"), {}}};
    const QString again = path(QStringLiteral("again"));
    ASSERT_TRUE(VLFileIO::decompressFile(archive, again, VLFileIO::limits(), &error, &kept))
        << qPrintable(error.description());
    EXPECT_EQ(kept.value(QStringLiteral("content.xml")), QByteArray("<document/>"));
    EXPECT_EQ(kept.value(QStringLiteral("Resources/Images/a[1].png")), png);
    EXPECT_TRUE(kept.value(QStringLiteral("meta.xml")).isNull());
    EXPECT_EQ(readFile(again + QStringLiteral("/content.xml")), QByteArray("<document/>"));
    EXPECT_EQ(readFile(again + QStringLiteral("/Resources/Images/a[1].png")), png);
    EXPECT_EQ(contentsOf(again).size(), contentsOf(out).size());

    EXPECT_EQ(VLFileIO::dataForEntry(archive, QStringLiteral("thumbnails/0_map.png"), 100, &error),
              QByteArray("thumb"));
    VLFileIO::dataForEntry(archive, QStringLiteral("theme.xml"), 100, &error);
    EXPECT_EQ(error.code(), 11);
    VLFileIO::dataForEntry(archive, QStringLiteral("Resources/Images/a[1].png"), 100, &error);
    EXPECT_EQ(error.code(), 3);

    // Other zip readers take what we write.
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (!unzip.isEmpty()) {
        QProcess test;
        test.start(unzip, {QStringLiteral("-tq"), archive});
        ASSERT_TRUE(test.waitForFinished());
        EXPECT_EQ(test.exitCode(), 0) << test.readAllStandardOutput().constData();
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!python.isEmpty()) {
        QProcess read;
        read.start(python, {QStringLiteral("-c"),
                            QStringLiteral("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                           "assert z.testzip() is None; print('|'.join(z.namelist()))"),
                            archive});
        ASSERT_TRUE(read.waitForFinished());
        EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()).trimmed(),
                  QStringLiteral("content.xml|Resources/Images/a[1].png|Resources/Images/\u00fc \u00df.png|"
                                 "thumbnails/0_map.png"));
    }
}

TEST_F(FileIO, OnlyTheLeadingBaseFolderIsTakenOffAListedPath)
{
    // A folder inside the base whose path repeats the base folder's own path.
    const QString base = path(QStringLiteral("base"));
    const QString inner = QStringLiteral("nested") + base + QStringLiteral("/f.txt");
    writeFile(base + QLatin1Char('/') + inner, "inner");
    const QString archive = path(QStringLiteral("nested.zip"));
    VLError error;
    ASSERT_TRUE(VLFileIO::compressFiles({base + QLatin1Char('/') + inner}, base, archive, &error))
        << qPrintable(error.description());
    EXPECT_EQ(VLFileIO::entryNames(archive), QStringList{inner});
}

TEST_F(FileIO, HostilePackagesAreRefusedBeforeAnythingIsWritten)
{
    const struct
    {
        const char *file;
        int code;
        const char *reason; // a part of the failure reason
    } cases[] = {
        {"hostile-zip-slip.vl5", 3, "leaves its folder"},
        {"hostile-zip-slip-inner.vl5", 3, "leaves its folder"},
        {"hostile-absolute-path.vl5", 3, "absolute path"},
        {"hostile-backslash.vl5", 3, "backslash"},
        {"hostile-symlink.vl5", 3, "symbolic link"},
        {"hostile-special-file.vl5", 3, "special file"},
        {"hostile-duplicate-names.vl5", 3, ""},
        {"hostile-file-and-folder.vl5", 3, "both as a file and as a folder"},
        {"hostile-zip-bomb.vl5", 3, "times its stored size"},
        {"hostile-not-a-zip.vl5", 9, "Not a zip archive"},
        {"plain-text.vl5", 9, "Not a zip archive"},
        {"hostile-truncated.vl5", 9, "Not a zip archive"},
        {"long-entry-name.vl5", 3, "name is too long"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.file);
        const QString out = path(QString::fromLatin1(test.file));
        VLError error;
        EXPECT_FALSE(VLFileIO::decompressFile(hostile(QString::fromLatin1(test.file)), out, &error));
        EXPECT_EQ(error.domain(), VLFileIO::PosixErrorDomain);
        EXPECT_NE(error.code(), 0);
        if (*test.reason) {
            EXPECT_EQ(error.code(), test.code);
            EXPECT_TRUE(error.localizedFailureReason().contains(QString::fromLatin1(test.reason)))
                << qPrintable(error.localizedFailureReason());
        }
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("Error decompressing file - see console log for details."));
        EXPECT_TRUE(contentsOf(out).isEmpty()) << qPrintable(contentsOf(out).join(QLatin1Char(' ')));
        // Keeping the package's parts in memory refuses the same archives.
        QHash<QString, QByteArray> kept{{QStringLiteral("content.xml"), {}}};
        VLError keptError;
        EXPECT_FALSE(VLFileIO::decompressFile(hostile(QString::fromLatin1(test.file)), out, VLFileIO::limits(),
                                              &keptError, &kept));
        EXPECT_EQ(keptError.code(), error.code());
        EXPECT_TRUE(contentsOf(out).isEmpty());
        EXPECT_FALSE(VLFileIO::checkArchiveData(readFile(hostile(QString::fromLatin1(test.file))), VLFileIO::Limits()));
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(work.path()).filePath(QStringLiteral("escaped.txt"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/vellumar-absolute.txt")));
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
}

TEST_F(FileIO, TheBoundsAreSettings)
{
    const QString many = hostile(QStringLiteral("many-entries.vl5"));
    VLError error;
    ASSERT_TRUE(VLFileIO::decompressFile(many, path(QStringLiteral("default")), &error));
    EXPECT_EQ(contentsOf(path(QStringLiteral("default/thumbnails"))).size(), 149);

    VLUserDefaults::standardUserDefaults().setIntegerForKey(100, VLFileIO::MaximumArchiveEntriesKey);
    EXPECT_FALSE(VLFileIO::decompressFile(many, path(QStringLiteral("lowered")), &error));
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("150 entries, more than the 100 allowed")));
    EXPECT_TRUE(contentsOf(path(QStringLiteral("lowered"))).isEmpty());
    VLUserDefaults::standardUserDefaults().removeObjectForKey(VLFileIO::MaximumArchiveEntriesKey);

    // The inflated total.
    const QString good = hostile(QStringLiteral("good-minimal.vl5"));
    VLUserDefaults::standardUserDefaults().setIntegerForKey(20, VLFileIO::MaximumUnpackedArchiveSizeKey);
    EXPECT_FALSE(VLFileIO::decompressFile(good, path(QStringLiteral("small")), &error));
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("beyond the bound of 20 bytes")));
    VLUserDefaults::standardUserDefaults().removeObjectForKey(VLFileIO::MaximumUnpackedArchiveSizeKey);
    EXPECT_TRUE(VLFileIO::decompressFile(good, path(QStringLiteral("small")), &error));
}

TEST_F(FileIO, ArchivesThatCannotBeOpenedOrCreatedArePresentedAsFileError24)
{
    VLError error;
    EXPECT_FALSE(VLFileIO::decompressFile(path(QStringLiteral("missing.vl5")), path(QStringLiteral("out")), &error));
    EXPECT_EQ(error.domain(), QStringLiteral("File Error"));
    EXPECT_EQ(error.code(), 24);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText,
              QStringLiteral("Could not decompress file %1.").arg(path(QStringLiteral("missing.vl5"))));

    writeFile(path(QStringLiteral("base/a.txt")), "a");
    const QString target = path(QStringLiteral("no/such/folder/out.vl5"));
    EXPECT_FALSE(VLFileIO::compressFiles({QStringLiteral("a.txt")}, path(QStringLiteral("base")), target, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("File Error"));
    EXPECT_EQ(error.code(), 24);
    ASSERT_EQ(alerts->shownAlerts().size(), 2);
    EXPECT_EQ(alerts->shownAlerts().last().messageText, QStringLiteral("Could not save file: %1").arg(target));

    // A listed file that is not there: a POSIX status, and no archive.
    const QString archive = path(QStringLiteral("out.vl5"));
    EXPECT_FALSE(VLFileIO::compressFiles({QStringLiteral("a.txt"), QStringLiteral("gone.txt")},
                                         path(QStringLiteral("base")), archive, &error));
    EXPECT_EQ(error.domain(), VLFileIO::PosixErrorDomain);
    EXPECT_EQ(error.code(), 18);
    EXPECT_FALSE(QFileInfo::exists(archive));
    // Nor does a name outside the base folder get in.
    EXPECT_FALSE(VLFileIO::compressFiles({QStringLiteral("../a.txt")}, path(QStringLiteral("base")), archive, &error));
    EXPECT_EQ(error.code(), 18);
    EXPECT_EQ(alerts->shownAlerts().size(), 2);
}

TEST_F(FileIO, PrivateFoldersAreMadeFreshAndNeverThroughALink)
{
    const QString fresh = path(QStringLiteral("a/b/c"));
    EXPECT_TRUE(VLFileIO::createPrivateFolder(fresh));
    EXPECT_EQ(modeOf(fresh), 0700);
    EXPECT_EQ(modeOf(path(QStringLiteral("a"))), 0700);
    EXPECT_FALSE(VLFileIO::createPrivateFolder(fresh));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("a")), path(QStringLiteral("link"))));
    EXPECT_FALSE(VLFileIO::createPrivateFolder(path(QStringLiteral("link"))));
}

namespace {

// Lowers the inflated size the archive declares for its entries (local and
// central headers alike), as an archive lying about its sizes does.
QByteArray withSizesUnderstated(QByteArray zip, quint32 by)
{
    const auto patch = [&zip, by](const char *signature, int offset) {
        for (qsizetype at = zip.indexOf(QByteArray(signature, 4)); at >= 0;
             at = zip.indexOf(QByteArray(signature, 4), at + 4)) {
            auto *field = reinterpret_cast<uchar *>(zip.data() + at + offset);
            const quint32 size =
                quint32(field[0]) | quint32(field[1]) << 8 | quint32(field[2]) << 16 | quint32(field[3]) << 24;
            const quint32 lowered = size > by ? size - by : size;
            for (int i = 0; i < 4; ++i)
                field[i] = uchar(lowered >> (8 * i));
        }
    };
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
    return zip;
}

} // namespace

// An open takes the package's parts without writing them: one entry is read
// by a consumer as it inflates, others come back in memory, and the rest is
// unpacked as ever.  The archive's checks hold while streaming, also past
// where a consumer stopped reading.
TEST_F(FileIO, StreamedAndKeptEntriesAreNotWritten)
{
    QByteArray content = "<document>";
    for (int i = 0; i < 40000; ++i)
        content += "<topic id=\"" + QByteArray::number(i * 7919) + "\"/>";
    content += "</document>";
    ASSERT_GT(content.size(), 600 * 1024); // several of the reader's pieces
    writeFile(path(QStringLiteral("base/content.xml")), content);
    writeFile(path(QStringLiteral("base/meta.xml")), "<meta/>");
    writeFile(path(QStringLiteral("base/Resources/a.png")), QByteArray(5000, 'p'));
    const QString archive = path(QStringLiteral("package.vl5"));
    VLError error;
    ASSERT_TRUE(VLFileIO::compressFiles(
        {QStringLiteral("content.xml"), QStringLiteral("meta.xml"), QStringLiteral("Resources/a.png")},
        path(QStringLiteral("base")), archive, &error));

    const auto unpack = [&](const QString &from, const QString &to, qint64 readAtMost, QByteArray *streamed,
                            QHash<QString, QByteArray> *kept, VLError *unpackError) {
        VLFileIO::Unpacking unpacking;
        unpacking.inMemory = kept;
        unpacking.streamedEntry = QStringLiteral("content.xml");
        unpacking.consumer = [&](const VLFileIO::EntryReader &read) {
            char piece[3000];
            for (qint64 n; streamed->size() < readAtMost && (n = read(piece, 1 + streamed->size() % 2999)) > 0;)
                streamed->append(piece, n);
        };
        return VLFileIO::decompressFile(from, to, VLFileIO::limits(), unpacking, unpackError);
    };

    QByteArray streamed;
    QHash<QString, QByteArray> kept{{QStringLiteral("meta.xml"), {}}, {QStringLiteral("style-sheet.xml"), {}}};
    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(unpack(archive, out, content.size() * 2, &streamed, &kept, &error)) << qPrintable(error.description());
    EXPECT_EQ(streamed, content);
    EXPECT_EQ(kept.value(QStringLiteral("meta.xml")), QByteArray("<meta/>"));
    EXPECT_TRUE(kept.value(QStringLiteral("style-sheet.xml")).isNull());
    EXPECT_EQ(contentsOf(out), (QStringList{QStringLiteral("Resources"), QStringLiteral("Resources/a.png")}));

    // A consumer may stop early.
    streamed.clear();
    EXPECT_TRUE(unpack(archive, path(QStringLiteral("early")), 10, &streamed, &kept, &error));
    EXPECT_EQ(streamed, content.left(streamed.size()));

    // An archive that inflates beyond what it declares is refused, however
    // much of the entry the consumer read.
    const QString lying = path(QStringLiteral("lying.vl5"));
    writeFile(lying, withSizesUnderstated(readFile(archive), 100));
    for (const qint64 readAtMost : {qint64(10), content.size() * 2}) {
        streamed.clear();
        VLError lyingError;
        EXPECT_FALSE(
            unpack(lying, path(QStringLiteral("lying-%1").arg(readAtMost)), readAtMost, &streamed, &kept, &lyingError));
        EXPECT_EQ(lyingError.code(), 3);
        EXPECT_TRUE(lyingError.localizedFailureReason().contains(QStringLiteral("beyond its declared size")))
            << qPrintable(lyingError.localizedFailureReason());
    }
    // The hostile packages are refused the same way as by a plain unpacking.
    for (const char *name : {"hostile-zip-slip.vl5", "hostile-symlink.vl5", "hostile-zip-bomb.vl5",
                             "hostile-truncated.vl5", "hostile-not-a-zip.vl5"}) {
        SCOPED_TRACE(name);
        VLError plain;
        VLError streamedError;
        const QString target = path(QStringLiteral("hostile-%1").arg(QLatin1String(name)));
        EXPECT_FALSE(VLFileIO::decompressFile(hostile(QString::fromLatin1(name)), target, &plain));
        streamed.clear();
        EXPECT_FALSE(
            unpack(hostile(QString::fromLatin1(name)), target, content.size(), &streamed, &kept, &streamedError));
        EXPECT_EQ(streamedError.code(), plain.code());
        EXPECT_TRUE(contentsOf(target).isEmpty());
    }
}
