#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "document/VLAutosavedContents.h"
#include "document/VLDocumentController.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLError.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "window/VLMainWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void letEventsRun()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString copyIntoFolder(const QTemporaryDir &folder, const char *fixture, const char *name)
{
    const QString path = QDir(folder.path()).filePath(QLatin1String(name));
    QFile::copy(QStringLiteral(VL_SOURCE_TESTS_DATA "/") + QLatin1String(fixture), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// What the autosave folder holds besides what other tests keep locked.
QStringList autosaveFolderEntries()
{
    return QDir(VLAutosavedContents::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QString contentXMLOf(const QString &package)
{
    VLError error;
    return QString::fromUtf8(VLFileIO::dataForEntry(package, QStringLiteral("content.xml"), 1 << 26, &error));
}

std::shared_ptr<VLScriptedAlertPresenter> freshAlerts()
{
    auto presenter = std::dynamic_pointer_cast<VLScriptedAlertPresenter>(VLAlertPresenter::sharedPresenter());
    presenter->clear();
    return presenter;
}

// A document opened from a file in its window, with a title typed on the
// canvas as a user types it.
struct EditedWindow
{
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;

    EditedWindow(const QString &path, const QString &title)
    {
        VLApplication &app = *VLApplication::sharedApplication();
        document = app.documentArchitecture().openDocumentAtPath(path);
        if (!document)
            return;
        window = dynamic_cast<VLMainWindowController *>(document->mainWindowController());
        app.commandRouter().setKeyWindowOverride(window->window());
        letEventsRun();
        VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
        VLDMap *map = document->vellumarDocument()->selectedMap();
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(map->rootTopicNode().get());
        QTest::keyClicks(canvas, title);
        letEventsRun();
        QTest::keyClick(canvas, Qt::Key_Return);
        letEventsRun();
    }
    ~EditedWindow() { VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr); }

    // Lets the application's autosave timer fire and the write end.
    bool waitForAutosave()
    {
        VLDocumentArchitecture &architecture = VLApplication::sharedApplication()->documentArchitecture();
        architecture.setAutosavingDelay(0.05);
        const bool done = QTest::qWaitFor(
            [&] {
                return !document->currentAutosavedContentsFileURL().isEmpty() && !document->isSaving()
                       && !document->hasUnautosavedChanges();
            },
            10000);
        architecture.setAutosavingDelay(0);
        return done;
    }
};

class Autosave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VLApplication::sharedApplication()->documentArchitecture().closeAllDocuments();
        letEventsRun();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        VLDocumentArchitecture &architecture = VLApplication::sharedApplication()->documentArchitecture();
        architecture.closeAllDocuments();
        architecture.setAutosavingDelay(120);
        letEventsRun();
    }
    QTemporaryDir folder;
};

} // namespace

// Edited in its window and autosaved by the timer, then closed with
// "Don't Save": the user's file is byte for byte as it was, and nothing of
// the autosave is left to offer back.
TEST_F(Autosave, DontSaveKeepsTheFileAsLastSavedAfterAnAutosave)
{
    const QString path = copyIntoFolder(folder, "documents/holiday.vl5", "holiday.vl5");
    const QByteArray saved = bytesOf(path);
    ASSERT_FALSE(saved.isEmpty());
    EditedWindow edited(path, QStringLiteral("Autosaved title"));
    ASSERT_TRUE(edited.document && edited.window);
    ASSERT_TRUE(edited.document->isDocumentEdited());

    ASSERT_TRUE(edited.waitForAutosave());
    const QString autosaved = edited.document->currentAutosavedContentsFileURL();
    EXPECT_EQ(QFileInfo(autosaved).absolutePath(), VLAutosavedContents::folder());
    EXPECT_TRUE(contentXMLOf(autosaved).contains(QStringLiteral("Autosaved title")));
    EXPECT_EQ(bytesOf(path), saved);
    // An autosave is no save: the document still shows its changes.
    EXPECT_TRUE(edited.document->isDocumentEdited());

    auto presenter = freshAlerts();
    presenter->enqueueAnswerWithTitle(QStringLiteral("Don't Save"));
    edited.window->window()->close();
    letEventsRun();
    EXPECT_TRUE(edited.document->userIsClosingDocument());
    ASSERT_EQ(presenter->shownAlerts().size(), 1);
    EXPECT_EQ(presenter->shownAlerts().first().informativeText,
              QStringLiteral("Your changes will be lost if you don't save them."));
    EXPECT_EQ(bytesOf(path), saved);
    EXPECT_FALSE(QFile::exists(autosaved));
    EXPECT_EQ(autosaveFolderEntries(), QStringList());
}

// Saving writes the file and lets the autosaved contents go.
TEST_F(Autosave, SavingRemovesTheAutosavedContents)
{
    const QString path = copyIntoFolder(folder, "documents/holiday.vl5", "holiday.vl5");
    EditedWindow edited(path, QStringLiteral("Saved title"));
    ASSERT_TRUE(edited.document);
    ASSERT_TRUE(edited.waitForAutosave());
    const QString autosaved = edited.document->currentAutosavedContentsFileURL();
    ASSERT_TRUE(QFile::exists(autosaved));

    ASSERT_TRUE(VLApplication::sharedApplication()->commandRouter().sendAction("saveDocument:"));
    letEventsRun();
    EXPECT_FALSE(edited.document->isDocumentEdited());
    EXPECT_TRUE(contentXMLOf(path).contains(QStringLiteral("Saved title")));
    EXPECT_FALSE(QFile::exists(autosaved));
    EXPECT_EQ(autosaveFolderEntries(), QStringList());
}

// What an ended instance autosaved is offered at the next launch: "Later"
// keeps it, "Reopen" opens it under its file's name, changed, and the file
// itself is untouched until the user saves.  Contents a running document
// holds are never offered.
TEST_F(Autosave, LeftoverOfAnEndedInstanceIsOfferedBack)
{
    const QString path = copyIntoFolder(folder, "documents/holiday.vl5", "holiday.vl5");
    const QByteArray saved = bytesOf(path);
    QString leftoverPath;
    {
        VLAutosavedContents ended;
        leftoverPath = ended.prepare(path, QStringLiteral("holiday"));
        ASSERT_FALSE(leftoverPath.isEmpty());
        ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/generated-300.vl5"), leftoverPath));
        // Going out of scope as a crash would: the files stay, unlocked.
    }
    VLAutosavedContents running;
    const QString runningPath = running.prepare(QString(), QStringLiteral("Untitled"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/holiday.vl5"), runningPath));

    VLDocumentArchitecture &architecture = VLApplication::sharedApplication()->documentArchitecture();
    auto presenter = freshAlerts();
    presenter->enqueueAnswerWithTitle(QStringLiteral("Later"));
    EXPECT_EQ(architecture.reopenAutosavedDocuments(), 0);
    ASSERT_EQ(presenter->shownAlerts().size(), 1);
    EXPECT_TRUE(presenter->shownAlerts().first().messageText.contains(QStringLiteral("“holiday”")));
    EXPECT_TRUE(QFile::exists(leftoverPath));

    presenter = freshAlerts();
    presenter->enqueueAnswerWithTitle(QStringLiteral("Reopen"));
    ASSERT_EQ(architecture.reopenAutosavedDocuments(), 1);
    EXPECT_EQ(presenter->shownAlerts().size(), 1);
    auto &documents = VLApplication::sharedApplication()->documentController().documents();
    ASSERT_EQ(documents.size(), 1);
    const auto reopened = documents.first();
    EXPECT_EQ(reopened->fileURL(), path);
    EXPECT_TRUE(reopened->isDocumentEdited());
    EXPECT_EQ(reopened->currentAutosavedContentsFileURL(), leftoverPath);
    EXPECT_EQ(reopened->vellumarDocument()->maps().size(), 1);
    EXPECT_GT(int(reopened->vellumarDocument()->topics().size()), 100);
    EXPECT_EQ(bytesOf(path), saved);

    // Another launch now finds nothing to offer: the reopened document holds it.
    presenter = freshAlerts();
    EXPECT_EQ(architecture.reopenAutosavedDocuments(), 0);
    EXPECT_TRUE(presenter->shownAlerts().isEmpty());

    presenter->enqueueAnswerWithTitle(QStringLiteral("Don't Save"));
    architecture.performClose(reopened.get());
    letEventsRun();
    EXPECT_EQ(bytesOf(path), saved);
    EXPECT_FALSE(QFile::exists(leftoverPath));
    running.discard();
    EXPECT_EQ(autosaveFolderEntries(), QStringList());
}

// Ending without the quit question (the session ends): nobody was asked
// about the changes, so they are autosaved and kept for the next launch,
// and the file stays as last saved.
TEST_F(Autosave, ChangesNobodyWasAskedAboutAreKeptForTheNextLaunch)
{
    const QString path = copyIntoFolder(folder, "documents/holiday.vl5", "holiday.vl5");
    const QByteArray saved = bytesOf(path);
    EditedWindow edited(path, QStringLiteral("Kept title"));
    ASSERT_TRUE(edited.document);
    ASSERT_TRUE(edited.document->keepAutosavedContentsForNextLaunch());
    VLApplication::sharedApplication()->documentArchitecture().closeAllDocuments();
    letEventsRun();
    EXPECT_EQ(bytesOf(path), saved);

    auto leftovers = VLAutosavedContents::claimLeftovers();
    ASSERT_EQ(leftovers.size(), 1);
    EXPECT_EQ(leftovers.first().originalPath, path);
    EXPECT_TRUE(contentXMLOf(leftovers.first().contents->contentsPath()).contains(QStringLiteral("Kept title")));
    leftovers.first().contents->discard();
    EXPECT_EQ(autosaveFolderEntries(), QStringList());
}
