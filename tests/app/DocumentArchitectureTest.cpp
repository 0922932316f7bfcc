/*
 * Runs the application's document commands (new, open, save, close, revert, autosave, quit)
 * against real files in a temporary directory and checks what the user would notice: window
 * titles, files on disk, alerts and menus. Questions and file panels are answered by scripted
 * presenters, so an answer has to be queued before the command that will ask for it. The
 * application, its document list, its recent list and the alert presenter outlive a test, and the
 * fixture therefore empties them around each one. Some results arrive only with the event loop, so
 * several tests process events between a command and its check.
 */
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLogger.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "window/VLMainWindowController.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The application's document commands with scripted panels and alerts,
// starting and ending with no document open.
struct DocumentArchitectureTest : ::testing::Test
{
    // Google Test builds a new fixture for each test, so files of the same name in two tests never
    // meet; the directory goes with the fixture.
    QTemporaryDir work;
    // The shared presenter must already be a scripted one when the fixture is built: for another
    // kind the cast gives null, and SetUp uses the pointer at once.
    std::shared_ptr<VLScriptedAlertPresenter> alerts =
        std::dynamic_pointer_cast<VLScriptedAlertPresenter>(VLAlertPresenter::sharedPresenter());
    // New for each test, so requests() starts empty; the theme editor test relies on that to show
    // that no panel was asked for.
    std::shared_ptr<VLScriptedFilePanelPresenter> panels = std::make_shared<VLScriptedFilePanelPresenter>();

    VLApplication &app() { return *VLApplication::sharedApplication(); }
    VLDocumentArchitecture &architecture() { return app().documentArchitecture(); }
    VLDocumentController &controller() { return app().documentController(); }

    // The recent list is cleared after the documents are closed, and a test can then compare the
    // whole list with the single path it saved.
    void SetUp() override
    {
        alerts->clear();
        VLFilePanelPresenter::setSharedPresenter(panels);
        architecture().closeAllDocuments();
        architecture().clearRecentDocuments();
    }
    // The pass of the event loop lets work posted by the closing run while the temporary directory
    // and the panels still exist.
    void TearDown() override
    {
        architecture().closeAllDocuments();
        QCoreApplication::processEvents();
    }

    // Builds a path only: the file need not exist and no extension is added, which is how the save
    // tests can pass a bare name.
    QString path(const char *name) const { return QDir(work.path()).filePath(QLatin1String(name)); }

    // Changes the model directly, without a command or a key. The title also serves as a marker:
    // the revert test reads it back to tell which version of the document it holds.
    static void edit(VLPersistentDocument *document, const char *title = "Edited")
    {
        document->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->setPlainTextTitle(
            QString::fromLatin1(title));
    }
    // Gives null when the document has no main window controller or one of another class, so
    // callers that go on to use the window assert it first.
    static QMainWindow *windowOf(VLPersistentDocument *document)
    {
        auto *controller = dynamic_cast<VLMainWindowController *>(document->mainWindowController());
        return controller ? controller->window() : nullptr;
    }
};

} // namespace

TEST_F(DocumentArchitectureTest, NewSaveAsEditAndSaveKeepTheTitleInStep)
{
    auto document = architecture().newDocument();
    ASSERT_TRUE(document);
    QMainWindow *window = windowOf(document.get());
    ASSERT_TRUE(window);
    // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it as set whether or
    // not the mark is shown, so the title and isWindowModified() are checked separately.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Untitled[*]"));
    EXPECT_FALSE(window->isWindowModified());
    // Every window carries the main menu.
    EXPECT_EQ(window->menuBar()->actions().size(), 7);

    // The mark follows the change once the event loop closes its undo group.
    edit(document.get());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isWindowModified());
    QMenu windows;
    windows.addAction("Minimize");
    // Rebuilt twice on purpose: the second call must replace the entries of the first and leave
    // "Minimize" alone. One fixed item and one document make 2 actions; appending again would make
    // 3.
    architecture().rebuildWindowList(&windows);
    architecture().rebuildWindowList(&windows);
    ASSERT_EQ(windows.actions().size(), 2);
    EXPECT_EQ(windows.actions().last()->text(), QStringLiteral("Untitled"));

    // Save on an untitled document asks for a file; the extension is added.
    panels->enqueueSaveAnswer(path("plan"));
    ASSERT_TRUE(architecture().saveDocument(document.get()));
    EXPECT_EQ(panels->requests().last().extensions, QStringList{"vl5"});
    EXPECT_EQ(document->fileURL(), path("plan.vl5"));
    EXPECT_TRUE(QFile::exists(path("plan.vl5")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("plan[*]"));
    EXPECT_FALSE(window->isWindowModified());
    // Saving under a new name is enough to enter the recent list; nothing was opened here.
    EXPECT_EQ(architecture().recentDocumentPaths(), QStringList{path("plan.vl5")});

    // A cancelled panel saves nothing.
    edit(document.get(), "Again");
    // The one queued answer was used up by the save above, and a scripted panel with no answer
    // left counts as cancelled.
    EXPECT_FALSE(architecture().saveDocumentAs(document.get()));
    EXPECT_TRUE(document->isDocumentEdited());
    // A titled document saves in place without a panel.
    const int panelCount = int(panels->requests().size());
    // The change made before the cancelled Save As is still pending, so this save has something to
    // write.
    ASSERT_TRUE(architecture().saveDocument(document.get()));
    EXPECT_EQ(int(panels->requests().size()), panelCount);
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(DocumentArchitectureTest, OpeningFilesRecentListAndBadFiles)
{
    QFile::copy(QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/holiday.vl5"), path("holiday.vl5"));
    QFile broken(path("broken.vl5"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a package");
    broken.close();

    // A damaged file gets its error alert and the rest still opens.
    EXPECT_EQ(app().openFiles({path("broken.vl5"), path("holiday.vl5"), path("missing.vl5")}), 1);
    EXPECT_EQ(controller().documents().size(), 1);
    EXPECT_GE(alerts->shownAlerts().size(), 2);
    // Opening the same file again brings its window forward instead.
    EXPECT_EQ(architecture().openDocumentAtPath(path("holiday.vl5")).get(), controller().documents().first().get());
    EXPECT_EQ(controller().documents().size(), 1);
    EXPECT_EQ(windowOf(controller().documents().first().get())->windowTitle(), QStringLiteral("holiday[*]"));

    // The Open panel offers the document types and opens what was chosen.
    architecture().closeAllDocuments();
    panels->enqueueOpenAnswer({path("holiday.vl5")});
    architecture().openDocument();
    EXPECT_EQ(panels->requests().last().extensions, VLDocumentArchitecture::openableExtensions());
    EXPECT_EQ(controller().documents().size(), 1);

    // The recent list: newest first, no duplicates, at most ten.
    for (int i = 0; i < 12; ++i)
        architecture().noteNewRecentDocument(path("r") + QString::number(i) + QStringLiteral(".vl5"));
    // r0 to r11 are twelve paths, two more than the list holds. Adding the holiday file then
    // leaves it first, followed by r11 down to r3. The r files do not exist on disk, so the list
    // keeps paths without looking for them.
    architecture().noteNewRecentDocument(path("holiday.vl5"));
    const QStringList recent = architecture().recentDocumentPaths();
    EXPECT_EQ(recent.size(), VLDocumentArchitecture::MaximumRecentDocuments);
    EXPECT_EQ(recent.first(), path("holiday.vl5"));
    EXPECT_EQ(recent.count(path("holiday.vl5")), 1);
    QMenu menu;
    architecture().rebuildOpenRecentMenu(&menu);
    // Ten paths and two further entries. The full path travels in the action's data, so it is read
    // from there and not from the visible text.
    EXPECT_EQ(menu.actions().size(), 10 + 2);
    EXPECT_EQ(menu.actions().first()->data().toString(), path("holiday.vl5"));
}

TEST_F(DocumentArchitectureTest, ClosingAsksAboutUnsavedChanges)
{
    // One answer to the question, whether the document then closes, and whether a file is written.
    // Only "Save" does both; "Don't Save" closes and leaves no file.
    struct Case
    {
        const char *answer;
        bool closes;
        bool saved;
    };
    for (const Case &c : {Case{"Cancel", false, false}, Case{"Don't Save", true, false}, Case{"Save", true, true}}) {
        SCOPED_TRACE(c.answer);
        alerts->clear();
        // The round answered with "Cancel" leaves an edited document open. Closing it here must
        // not ask: the alerts were cleared just before, and the count of exactly one below would
        // include a question from this call.
        architecture().closeAllDocuments();
        QCoreApplication::processEvents();
        auto document = architecture().newDocument();
        edit(document.get());
        const QString target = path("closing.vl5");
        // Removed so that the check for the file speaks of this round alone.
        QFile::remove(target);
        if (c.saved)
            panels->enqueueSaveAnswer(target);
        alerts->enqueueAnswerWithTitle(QString::fromUtf8(c.answer));
        // Empty until the callback runs, which tells "never called" apart from "called with
        // false". With scripted answers the callback has to come before performClose returns.
        std::optional<bool> closed;
        architecture().performClose(document.get(), [&closed](bool result) { closed = result; });
        ASSERT_TRUE(closed.has_value());
        EXPECT_EQ(*closed, c.closes);
        ASSERT_EQ(alerts->shownAlerts().size(), 1);
        EXPECT_EQ(alerts->shownAlerts().first().messageText,
                  QStringLiteral("Do you want to save the changes made to the document “Untitled”?"));
        EXPECT_EQ(document->userIsClosingDocument(), c.closes);
        EXPECT_EQ(QFile::exists(target), c.saved);
        // The closing flag is set at once, but the controller's list is checked after a pass of
        // the event loop. The local pointer keeps the document alive for that comparison.
        QCoreApplication::processEvents();
        EXPECT_EQ(controller().documents().contains(document), !c.closes);
    }
    // An unchanged document closes without a question.
    alerts->clear();
    auto quiet = architecture().newDocument();
    // The callback may be left out.
    architecture().performClose(quiet.get());
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    EXPECT_TRUE(quiet->userIsClosingDocument());
}

TEST_F(DocumentArchitectureTest, WindowCloseGoesThroughTheQuestion)
{
    auto document = architecture().newDocument();
    edit(document.get());
    QMainWindow *window = windowOf(document.get());
    ASSERT_TRUE(window);
    // The question is asked and answered inside close(), so the answer has to be waiting. On
    // "Cancel" the close event is refused and close() returns false.
    alerts->enqueueAnswerWithTitle("Cancel");
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(document->userIsClosingDocument());
    alerts->enqueueAnswerWithTitle("Don't Save");
    window->close();
    EXPECT_TRUE(document->userIsClosingDocument());
}

TEST_F(DocumentArchitectureTest, RevertAndAutosave)
{
    auto document = architecture().newDocument();
    edit(document.get(), "Saved title");
    panels->enqueueSaveAnswer(path("kept.vl5"));
    // This save fixes "Saved title" as the state that Revert must bring back at the end.
    ASSERT_TRUE(architecture().saveDocument(document.get()));
    auto untitled = architecture().newDocument();
    edit(untitled.get());

    // Documents with new changes are autosaved, untitled ones too, each
    // beside its file and never over it.
    auto bytes = [](const QString &file) {
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    // Two documents are open, but the first has no change since its save, so only the untitled one
    // counts.
    EXPECT_EQ(architecture().autosaveDocuments(), 1);
    // The write may still be running when autosaveDocuments returns; the file is looked for only
    // after waiting.
    untitled->waitForSaves();
    EXPECT_TRUE(QFile::exists(untitled->currentAutosavedContentsFileURL()));
    EXPECT_EQ(architecture().autosaveDocuments(), 0);
    edit(document.get(), "Autosaved title");
    const QByteArray saved = bytes(path("kept.vl5"));
    EXPECT_EQ(architecture().autosaveDocuments(), 1);
    // Asked again before the write is waited for: a change already handed to an autosave is not
    // counted a second time.
    EXPECT_EQ(architecture().autosaveDocuments(), 0);
    document->waitForSaves();
    // An autosave does not count as a save: the document stays edited and its own file keeps its
    // bytes.
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(bytes(path("kept.vl5")), saved);
    // Noted before the revert, because the check afterwards needs the path of the file that the
    // revert removes.
    const QString autosaved = document->currentAutosavedContentsFileURL();
    EXPECT_TRUE(QFile::exists(autosaved));

    // Revert asks first; Cancel keeps the changes.
    edit(document.get(), "Unsaved title");
    alerts->enqueueAnswerWithTitle("Cancel");
    EXPECT_FALSE(architecture().revertDocumentToSaved(document.get()));
    EXPECT_EQ(document->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->plainTextTitle(),
              QStringLiteral("Unsaved title"));
    alerts->enqueueAnswerWithTitle("Revert");
    EXPECT_TRUE(architecture().revertDocumentToSaved(document.get()));
    EXPECT_EQ(document->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->plainTextTitle(),
              QStringLiteral("Saved title"));
    EXPECT_FALSE(QFile::exists(autosaved));
    // Nothing to revert to for an untitled document.
    EXPECT_FALSE(architecture().revertDocumentToSaved(untitled.get()));

    // The delay belongs to the shared architecture, so the old value is put back for later tests.
    // A negative delay is taken as 0.
    const double delay = architecture().autosavingDelay();
    architecture().setAutosavingDelay(-3);
    EXPECT_EQ(architecture().autosavingDelay(), 0);
    architecture().setAutosavingDelay(delay);
}

TEST_F(DocumentArchitectureTest, CommandsFollowTheKeyWindow)
{
    VLCommandRouter &router = app().commandRouter();
    auto document = architecture().newDocument();
    QMainWindow *window = windowOf(document.get());
    // Names the key window without needing real focus. The router outlives the test, so the
    // override has to be taken off again at the end.
    router.setKeyWindowOverride(window);
    // Window commands reach the architecture for the key window's document.
    EXPECT_EQ(router.targetForSelector("saveDocument:"), &architecture());
    // Application commands reach the application.
    EXPECT_EQ(router.targetForSelector("newDocument:"), &app());
    EXPECT_EQ(router.targetForSelector("terminate:"), &app());
    // Nobody answers a command that is not built: its item is disabled.
    QAction *slides = router.action("presenterStartPresentation:");
    // An action's enabled state is worked out by validateAction; read without it, isEnabled()
    // would show the result of an earlier validation.
    router.validateAction(slides);
    EXPECT_FALSE(slides->isEnabled());
    QAction *revert = router.action("revertDocumentToSaved:");
    router.validateAction(revert);
    EXPECT_FALSE(revert->isEnabled()); // untitled

    edit(document.get());
    QAction *undo = router.action("undo:");
    // No events have run since the edit, so Undo must be offered even while the edit's undo group
    // is still open.
    router.validateAction(undo);
    EXPECT_TRUE(undo->isEnabled());
    const int before = int(controller().documents().size());
    router.sendAction("newDocument:");
    EXPECT_EQ(int(controller().documents().size()), before + 1);

    router.setKeyWindowOverride(nullptr);
    // Without a key window the lookup gives null and does not fall back to the architecture.
    EXPECT_EQ(router.targetForSelector("saveDocument:"), nullptr);
}

TEST_F(DocumentArchitectureTest, QuittingCancelledAtTheQuestionLeavesTheDocumentsWorking)
{
    auto document = architecture().newDocument();
    edit(document.get());
    ASSERT_TRUE(document->thumbnailManager());
    alerts->enqueueAnswerWithTitle("Cancel");
    // Quitting has two stages. The call itself sets the terminating flag and takes the thumbnail
    // managers down; the question comes later, from the event loop. "Cancel" must then undo the
    // first stage, flag and thumbnail manager both.
    app().terminate();
    EXPECT_TRUE(VLApplication::isTerminating());
    EXPECT_FALSE(document->thumbnailManager());
    QCoreApplication::processEvents(); // the quit runs on the next pass
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().buttonTitles, QStringList({"Save", "Cancel", "Don't Save"}));
    EXPECT_FALSE(VLApplication::isTerminating());
    EXPECT_FALSE(document->userIsClosingDocument());
    EXPECT_TRUE(document->thumbnailManager());
}

TEST_F(DocumentArchitectureTest, ShortcutsOfTheSharedMenusReachTheKeyWindow)
{
    auto document = architecture().newDocument();
    QMainWindow *window = windowOf(document.get());
    // Qt delivers shortcuts to the active window, so the test waits for real activation here
    // instead of using the router's override.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The window the user works in holds the current document.
    architecture().newDocument();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The current document follows the active window, not the order of creation: the second
    // document is newer, yet the first is expected.
    EXPECT_EQ(app().currentDocument(), document.get());
    edit(document.get());
    // A disabled action ignores its shortcut, so the actions are validated after the edit and
    // before the keys are sent.
    app().commandRouter().validateAllActions();
    panels->enqueueSaveAnswer(path("keyed.vl5"));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(path("keyed.vl5")));
    const qsizetype before = controller().documents().size();
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(controller().documents().size(), before + 1);
}

// The theme editor is never saved as a document: Save neither asks for a
// file nor reports success, and Save As is disabled.
TEST_F(DocumentArchitectureTest, TheThemeEditorIsNotSavedAsADocument)
{
    // Put together by hand: created by type, added to the controller, then given its window
    // controllers, without which windowOf would return null.
    auto editor = VLPersistentDocument::initWithType(VLPersistentDocument::ThemeEditorTypeName);
    controller().addDocument(editor);
    editor->makeWindowControllers();
    QMainWindow *window = windowOf(editor.get());
    ASSERT_TRUE(window);
    // The validation below is given a selector and no document, so the key window has to say which
    // document is meant.
    app().commandRouter().setKeyWindowOverride(window);
    edit(editor.get());

    EXPECT_FALSE(architecture().saveDocument(editor.get()));
    EXPECT_TRUE(panels->requests().isEmpty());
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_TRUE(alerts->shownAlerts().first().messageText.contains(QStringLiteral("Nothing was written")));
    EXPECT_TRUE(editor->fileURL().isEmpty());
    EXPECT_FALSE(architecture().validateUserInterfaceItem(QStringLiteral("saveDocumentAs:"), nullptr));
    app().commandRouter().setKeyWindowOverride(nullptr);
}

TEST_F(DocumentArchitectureTest, ADamagedFileOpensRepairedUntitledAndIsSavedOnlyWhereTheUserSays)
{
    // A copy, so the test data stays untouched whatever the commands do; its new name is the one
    // the alert and the window title show.
    QFile::copy(QStringLiteral(VL_SOURCE_TESTS_DATA "/hostile-packages/damaged-truncated-manifest.vl5"),
                path("trip.vl5"));
    QFile original(path("trip.vl5"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    // Closed here because the same QFile is opened again at the end to compare the bytes.
    original.close();

    // A repaired document counts as opened, so the result is 1 although an alert was shown.
    ASSERT_EQ(app().openFiles({path("trip.vl5")}), 1);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText,
              QStringLiteral("The document \u201ctrip.vl5\u201d was damaged and has been repaired"));
    EXPECT_TRUE(alerts->shownAlerts().first().informativeText.contains(QStringLiteral("manifest.xml is damaged")));
    ASSERT_EQ(controller().documents().size(), 1);
    const auto document = controller().documents().first();
    QMainWindow *window = windowOf(document.get());
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("trip (repaired)[*]"));
    // Marked as modified although nobody has edited it: the repaired content has not yet been
    // saved to a file of its own.
    EXPECT_TRUE(window->isWindowModified());

    // Save (the user's shortcut in the window) asks where: never the damaged file.
    app().commandRouter().validateAllActions();
    panels->enqueueSaveAnswer(path("trip-repaired"));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(panels->requests().isEmpty());
    // The suggestion is the window's title with the extension added, so even the proposed name
    // differs from that of the damaged file.
    EXPECT_EQ(panels->requests().last().suggestedName, QStringLiteral("trip (repaired).vl5"));
    EXPECT_EQ(document->fileURL(), path("trip-repaired.vl5"));
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("trip-repaired[*]"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before);
}

// Closing a document whose map is shown takes the canvas's observation of its
// model down with the model: nothing is left registered on an object that
// goes, nothing is removed twice, and a close while the layout of an edit
// still runs on its thread is as quiet.
TEST_F(DocumentArchitectureTest, ClosingAShownMapLeavesNoObservationBehind)
{
    for (const bool duringLayout : {false, true}) {
        SCOPED_TRACE(duringLayout ? "during a layout pass" : "idle");
        // Trouble with observers shows up only as log messages, so they are collected from before
        // the document exists until it is gone.
        auto log = std::make_shared<VLMemoryAppender>();
        VLLogger::addAppender(log);
        alerts->clear();
        auto document = architecture().newDocument();
        const auto root = document->vellumarDocument()->selectedMap()->rootTopicNode();
        for (int i = 0; i < 40; ++i)
            root->addChild(VLDTopicNode::initWithDocument(document.get()));
        // Lets the new topics be built and laid out first, so that the edit below starts a pass of
        // its own. Twenty passes are a fixed allowance, not a wait for a signal.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        edit(document.get(), duringLayout ? "A much longer title that moves every topic" : "Edited");
        // The two cases part here: the idle case runs the event loop after the edit, the other
        // goes straight on to closing with the edit's work still pending.
        if (!duringLayout)
            QCoreApplication::processEvents();
        alerts->enqueueAnswerWithTitle("Don't Save");
        std::optional<bool> closed;
        architecture().performClose(document.get(), [&closed](bool result) { closed = result; });
        ASSERT_TRUE(closed.has_value());
        EXPECT_TRUE(*closed);
        EXPECT_EQ(alerts->shownAlerts().size(), 1);
        // The test's own reference must go before the passes below, or the document would outlive
        // the log that watches for its end.
        document.reset();
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            // processEvents() alone does not carry out deleteLater() when no event loop is
            // running, so deferred deletions are sent explicitly, for all objects.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        VLLogger::removeAppender(log);
        // Other messages are allowed; only these two beginnings, an object going while still
        // observed and an observer removed twice, fail the test.
        for (const QString &message : log->messages()) {
            EXPECT_FALSE(message.startsWith(QStringLiteral("Deallocating"))) << message.toStdString();
            EXPECT_FALSE(message.startsWith(QStringLiteral("Error removing observer"))) << message.toStdString();
        }
    }
}
