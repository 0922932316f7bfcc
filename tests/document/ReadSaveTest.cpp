/*
 * These tests take documents through whole cycles of opening, saving, reverting and failing, using
 * saveToURL and revertToContentsOfURL. Results are judged mostly from the files on disk, read
 * again with VLFileIO or by a second document object, rather than from the document that wrote
 * them. The failure tests share one rule: a save or revert that does not succeed reports an error
 * and leaves the earlier file and the document's state as they were.
 */
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDMetadata.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include "DocumentTestFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

struct ReadSave : DocumentTestFixture
{
    // A file that cannot be opened gives an empty array, the same as an empty file. Callers
    // comparing two results must first make sure that one of them has content.
    static QByteArray readAll(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Reads the attribute from the package on disk, not from a live document. A package without
    // readable metadata gives an empty string, which toInt() turns into 0.
    static QString metaAttribute(const QString &package, const char *name)
    {
        const QByteArray meta = VLFileIO::dataForEntry(package, QStringLiteral("meta.xml"), 1 << 20);
        const auto document = VLXMLDocument::initWithData(meta, VLXMLNodeOptionsNone, nullptr);
        return document ? document->rootElement()->attributeForName(QString::fromLatin1(name)) : QString();
    }
    // A failed read is recorded with EXPECT, as ASSERT cannot be used in a function that returns a
    // value. The document is returned even then, so its vellumarDocument() may be null.
    static std::shared_ptr<VLPersistentDocument> open(const QString &package)
    {
        auto document = std::make_shared<VLPersistentDocument>();
        VLError error;
        EXPECT_TRUE(document->readFromURL(package, QStringLiteral("vl5"), &error)) << qPrintable(error.description());
        return document;
    }
};

// An entry without what changes on every save: the save count and the
// record of saves (meta.xml's last-saved and history).
QByteArray withoutSaveRecord(const QString &package, const QString &entry)
{
    QString text = QString::fromUtf8(VLFileIO::dataForEntry(package, entry, 64 << 20));
    // The other entries are compared in full. Only the metadata holds values that differ between
    // two saves of the same content.
    if (entry == QLatin1String("meta.xml")) {
        text.remove(QRegularExpression(QStringLiteral(" save-count=\"[0-9]*\"")));
        // The lazy match ends at the first closing tag. Since the dot does not match a line break,
        // the element has to stand on a single line to be removed.
        text.remove(QRegularExpression(QStringLiteral("<last-saved.*?</last-saved>")));
        // The history may be written with content or as an empty self-closing element, so both
        // forms are removed.
        text.remove(QRegularExpression(QStringLiteral("<document-history.*?</document-history>|<document-history/>")));
    }
    return text.toUtf8();
}

} // namespace

// The two saved packages are compared with each other, not with the source, whose entries may be
// laid out differently from what a save produces. What the first save wrote must then survive
// another read and save unchanged.
TEST_F(ReadSave, OpenSaveOpenKeepsTheEntriesButTheSaveRecord)
{
    for (const QString &name : {QStringLiteral("holiday.vl5"), QStringLiteral("generated-300.vl5")}) {
        SCOPED_TRACE(qPrintable(name));
        const QString source = vltest::dataPath(QStringLiteral("documents/") + name);
        const QString first = path(QStringLiteral("first-") + name);
        const QString second = path(QStringLiteral("second-") + name);
        VLError error;
        auto document = open(source);
        ASSERT_TRUE(document->vellumarDocument());
        ASSERT_TRUE(document->saveToURL(first, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error))
            << qPrintable(error.description());
        // A new object reads the first package, so nothing kept in memory by the first document
        // can hide a value lost in the file.
        auto reopened = open(first);
        ASSERT_TRUE(reopened->saveToURL(second, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error))
            << qPrintable(error.description());
        for (const QString &entry : {QStringLiteral("content.xml"), QStringLiteral("style-sheet.xml"),
                                     QStringLiteral("meta.xml"), QStringLiteral("manifest.xml")})
            EXPECT_EQ(withoutSaveRecord(first, entry), withoutSaveRecord(second, entry)) << qPrintable(entry);
        EXPECT_EQ(metaAttribute(second, "save-count").toInt(), metaAttribute(first, "save-count").toInt() + 1);
        EXPECT_EQ(metaAttribute(first, "file-version"), QStringLiteral("6"));
    }
    // The hand-made package's titles survive.
    const auto holiday = open(path(QStringLiteral("second-holiday.vl5")));
    // This is the copy that has gone through two saves. The second title needs both UTF-8 (ü) and
    // XML escaping (&) to come through intact.
    const auto central = holiday->vellumarDocument()->selectedMap()->rootTopicNode();
    EXPECT_EQ(central->topic()->plainTextTitle(), QStringLiteral("Holiday plans"));
    EXPECT_EQ(central->children().first()->topic()->plainTextTitle(), QStringLiteral("Z\u00fcrich & the lakes"));
}

TEST_F(ReadSave, AnAutosaveKeepsTheSaveCountASaveAddsOne)
{
    const QString file = path(QStringLiteral("counted.vl5"));
    auto document = open(vltest::dataPath(QStringLiteral("documents/holiday.vl5")));
    // Counts the notifications for this document only. The lambda refers to this local variable,
    // so the observer has to be removed before the test ends.
    int willSave = 0;
    auto observer = VLNotificationCenter::defaultCenter().addObserverForName(
        VLPersistentDocument::WillSaveNotification, document.get(), [&](const VLNotification &) { ++willSave; });
    VLError error;
    ASSERT_TRUE(
        document->saveToURL(file, QStringLiteral("vl5"), VLPersistentDocument::AutosaveInPlaceOperation, &error));
    // The autosave writes the count as 3 and the normal save after it writes 4. Both announce
    // themselves to observers, hence the 2 below.
    EXPECT_EQ(metaAttribute(file, "save-count"), QStringLiteral("3"));
    ASSERT_TRUE(document->saveToURL(file, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
    EXPECT_EQ(metaAttribute(file, "save-count"), QStringLiteral("4"));
    EXPECT_EQ(willSave, 2);
    VLNotificationCenter::defaultCenter().removeObserver(observer);
}

// What is never written as a package says so instead of reporting a save:
// a theme file, the theme editor and a document still loading, on the
// calling thread and on the saving thread alike.
TEST_F(ReadSave, SavesThatWriteNothingFailAndSayWhy)
{
    auto document = open(vltest::dataPath(QStringLiteral("documents/holiday.vl5")));
    // The theme editor is refused because of what the document is: its case asks for the ordinary
    // vl5 type and still fails.
    auto themeEditor = VLPersistentDocument::initWithType(VLPersistentDocument::ThemeEditorTypeName);
    const QString untouched = path(QStringLiteral("untouched.vl5"));
    struct Case
    {
        const char *name;
        VLPersistentDocument *document;
        QString typeName;
        bool loading;
    };
    for (const Case &c : {Case{"theme file", document.get(), QStringLiteral("vltheme"), false},
                          Case{"theme editor", themeEditor.get(), QStringLiteral("vl5"), false},
                          Case{"loading", document.get(), QStringLiteral("vl5"), true}}) {
        SCOPED_TRACE(c.name);
        // The first and last case share one document, so the flag is set for each case and cleared
        // again at the end of the loop body.
        c.document->setIsLoadingDocument(c.loading);
        VLError error;
        EXPECT_FALSE(c.document->saveToURL(untouched, c.typeName, VLPersistentDocument::SaveOperation, &error));
        EXPECT_EQ(error.domain(), QStringLiteral("VLFileSaving"));
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("Nothing was written")));
        // Expectations inside a callback that never runs would pass unnoticed, so the call itself
        // is recorded.
        bool handled = false;
        c.document->saveToURL(untouched, c.typeName, VLPersistentDocument::SaveOperation,
                              [&](bool success, const VLError &failure) {
                                  handled = true;
                                  EXPECT_FALSE(success);
                                  EXPECT_EQ(failure.domain(), QStringLiteral("VLFileSaving"));
                              });
        // The result may arrive from the saving thread. Waiting here keeps the captured local
        // alive until the callback is done and makes the check of handled meaningful.
        c.document->waitForSaves();
        EXPECT_TRUE(handled);
        c.document->setIsLoadingDocument(false);
        EXPECT_FALSE(QFileInfo::exists(untouched));
        // Nothing became the document's file either.
        EXPECT_NE(c.document->fileURL(), untouched);
    }
    themeEditor->close();
}

TEST_F(ReadSave, AFailedSaveLeavesTheEarlierFileByteIdenticalAndSaysWhy)
{
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    // The attached data does not compress, which keeps the package big enough to run into the 256
    // KB limit set below.
    attachIncompressibleFile(document.get(),
                             document->vellumarDocument()->selectedMap()->rootTopicNode()->topic().get(), 7);
    document->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("First"));
    const QString target = path(QStringLiteral("kept.vl5"));
    VLError error;
    ASSERT_TRUE(document->saveToURL(target, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
    const QByteArray before = readAll(target);
    // Guards the later comparison: if both reads failed, two empty arrays would count as equal.
    ASSERT_GT(before.size(), 100);
    // The new title makes the next package differ from the one on disk, so an unchanged file
    // really means that the save did not replace it.
    document->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Second"));

    // A write error half-way: files may not grow past 256 KB for a moment.
    {
        struct rlimit saved;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going past the file size limit raises SIGXFSZ, which ends the process by default. When
        // it is ignored, the write fails with an error that the save can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // Sets 262144 bytes as the soft limit only. The hard limit stays as it was, so the process
        // may raise the soft one again afterwards.
        limited.rlim_cur = 256 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        error = VLError();
        // The result is held back until limit and signal handler are restored, so that checks and
        // their output do not run under the limit.
        const bool saved2 =
            document->saveToURL(target, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(saved2);
        EXPECT_FALSE(error.isNull());
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        EXPECT_EQ(readAll(target), before);
    }
    // A folder that cannot take the new file (it is gone): the error names the file.
    {
        alerts->clear();
        // The folder named gone is never created, so the save cannot put a file there.
        const QString gone = path(QStringLiteral("gone/kept.vl5"));
        error = VLError();
        EXPECT_FALSE(document->saveToURL(gone, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
        EXPECT_TRUE(error.localizedDescription().contains(gone)) << qPrintable(error.localizedDescription());
    }
    // No temporary file is left beside the package, and the document still
    // counts as changed.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.vl5")});
    // Neither failed save may mark the changes as saved, or the user could close the document and
    // lose them.
    EXPECT_TRUE(document->isDocumentEdited());

    // A save through a symbolic link replaces the file it names, not the link.
    const QString link = path(QStringLiteral("link.vl5"));
    ASSERT_TRUE(QFile::link(target, link));
    // Moving a finished file over the link's own path would turn the link into a regular file, so
    // the save has to follow it to the target first.
    ASSERT_TRUE(document->saveToURL(link, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The earlier package finally gives way here: it still had the title First, and this save
    // writes Second.
    EXPECT_NE(readAll(target), before);
    EXPECT_EQ(QFileInfo(target).permissions() & QFileDevice::ReadOwner, QFileDevice::ReadOwner);
}

TEST_F(ReadSave, RevertingReadsTheFileIntoANewScratchFolderKeepingTheUndoManager)
{
    const QString file = path(QStringLiteral("revert.vl5"));
    QFile::copy(vltest::dataPath(QStringLiteral("documents/holiday.vl5")), file);
    auto document = open(file);
    // Kept as a raw pointer to check identity: code that holds the undo manager must still hold
    // the right one after a revert.
    VLUndoManager *undo = document->undoManager();
    EXPECT_TRUE(undo->coalescesTasks());
    const QString scratch = document->unzippedFolder();
    const auto central = document->vellumarDocument()->selectedMap()->rootTopicNode();
    central->topic()->setPlainTextTitle(QStringLiteral("Changed"));
    // Closes the open group so that the title change is a complete undo step. The revert then has
    // something to discard, and canUndo() below has to become false.
    undo->endUndoGrouping();
    VLError error;
    ASSERT_TRUE(document->revertToContentsOfURL(file, QStringLiteral("vl5"), &error))
        << qPrintable(error.description());
    EXPECT_EQ(document->undoManager(), undo);
    EXPECT_FALSE(undo->canUndo());
    // The revert reads into a folder of its own and drops the old one only on success, which is
    // what lets the failing cases below keep theirs.
    EXPECT_NE(document->unzippedFolder(), scratch);
    EXPECT_FALSE(QFileInfo::exists(scratch));
    // The package's parts are read from memory: the new folder holds none of them.
    EXPECT_TRUE(QFileInfo(document->unzippedFolder()).isDir());
    EXPECT_FALSE(QFileInfo::exists(QDir(document->unzippedFolder()).filePath(QStringLiteral("content.xml"))));
    EXPECT_EQ(document->vellumarDocument()->maps().size(), 1);
    EXPECT_EQ(document->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->plainTextTitle(),
              QStringLiteral("Holiday plans"));

    // A file that can no longer be read (not a zip, or content.xml broken)
    // fails the revert and leaves the document, its changes and its scratch
    // folder as they were.
    const QString damaged = path(QStringLiteral("damaged.vl5"));
    {
        QList<QPair<QString, QString>> entries;
        const QString broken = path(QStringLiteral("content.xml"));
        QFile out(broken);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The package itself is a valid zip and only its content fails to parse, so the revert
        // breaks off later than with the file that is no zip at all.
        out.write("\x01\x02 not xml");
        out.close();
        // Each pair gives the name inside the package first and the file that supplies the bytes
        // second.
        entries.append({QStringLiteral("content.xml"), broken});
        ASSERT_TRUE(VLFileIO::compressEntries(entries, damaged, false));
    }
    const QString notAZip = path(QStringLiteral("not-a-zip.vl5"));
    {
        // The block ends the life of the file object, which closes and flushes it before the
        // revert reads the path.
        QFile out(notAZip);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("plain text, not a package");
    }
    // An unsaved title that neither file contains shows whether a failed revert touched the model.
    document->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Kept"));
    for (const QString &unreadable : {damaged, notAZip}) {
        SCOPED_TRACE(qPrintable(unreadable));
        // Taken anew in each round, so the second file is checked against the state the first
        // failure left behind.
        const QString kept = document->unzippedFolder();
        error = VLError();
        EXPECT_FALSE(document->revertToContentsOfURL(unreadable, QStringLiteral("vl5"), &error));
        EXPECT_FALSE(error.isNull());
        EXPECT_EQ(document->vellumarDocument()->maps().size(), 1);
        EXPECT_EQ(document->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->plainTextTitle(),
                  QStringLiteral("Kept"));
        EXPECT_TRUE(document->isDocumentEdited());
        EXPECT_EQ(document->unzippedFolder(), kept);
        EXPECT_TRUE(QFileInfo(kept).isDir());
    }
}

TEST_F(ReadSave, ContentThatIsNotXMLOrAbsentFailsTheRead)
{
    struct Case
    {
        // Null and empty are different cases: "" gives a content.xml of zero bytes, which goes to
        // the parser, while QByteArray() leaves the entry out altogether.
        QByteArray content; // null: no content.xml
        bool loadingError;  // "VLFileLoading" 1 rather than the parser's error
    };
    for (const Case &c : {Case{"\x01\x02 not xml", false}, Case{"", false}, Case{QByteArray(), true}}) {
        const QString staging = path(QStringLiteral("staging"));
        // Clears what the previous case staged, so that a content.xml from an earlier round is not
        // lying there when the absent case runs.
        QDir(staging).removeRecursively();
        QDir().mkpath(staging);
        QList<QPair<QString, QString>> entries;
        // Writes one staged file and lists it for the package. A failed ASSERT leaves only this
        // lambda, not the test, and the file is closed when the lambda returns, before the package
        // is built.
        auto add = [&](const QString &name, const QByteArray &data) {
            QFile out(QDir(staging).filePath(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(data);
            entries.append({name, out.fileName()});
        };
        if (!c.content.isNull())
            add(QStringLiteral("content.xml"), c.content);
        // Added in all cases, so that the package without content.xml still has an entry and fails
        // for the missing content, not for being empty.
        add(QStringLiteral("meta.xml"), "<meta file-version=\"6\"/>");
        const QString package = path(QStringLiteral("bad.vl5"));
        ASSERT_TRUE(VLFileIO::compressEntries(entries, package, false));
        auto document = std::make_shared<VLPersistentDocument>();
        VLError error;
        EXPECT_FALSE(document->readFromURL(package, QStringLiteral("vl5"), &error));
        EXPECT_FALSE(document->isLoadingDocument());
        // No half-built model may remain after a failed read.
        EXPECT_EQ(document->vellumarDocument(), nullptr);
        // An absent entry is reported by the document itself, with a message giving the path as a
        // file URL in its scratch folder. Content that is present but unreadable passes on the
        // parser's error, so only its not being VLFileLoading is checked.
        if (c.loadingError) {
            EXPECT_EQ(error.domain(), QStringLiteral("VLFileLoading"));
            EXPECT_EQ(error.code(), 1);
            EXPECT_EQ(
                error.localizedDescription(),
                QStringLiteral("The file at path %1 does not appear to be valid XML")
                    .arg(QUrl::fromLocalFile(QDir(document->unzippedFolder()).filePath(QStringLiteral("content.xml")))
                             .toString()));
        } else {
            EXPECT_FALSE(error.isNull());
            EXPECT_NE(error.domain(), QStringLiteral("VLFileLoading"));
        }
    }
}
