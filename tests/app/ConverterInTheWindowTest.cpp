// Foreign files and older packages opened in the application: File ▸ Open…
// of a FreeMind map runs the converter program while the progress panel
// shows and opens the imported map in a new, untitled window; an older
// package opens upgraded; Escape on the panel cancels; a converter that
// fails or is missing is reported and costs nothing.

#include "WindowTestSupport.h"
#include "converter/ImportTreeGenerator.h"
#include "support/ConverterTestSupport.h"

#include "app/VLMainMenu.h"
#include "document/VLDocumentController.h"
#include "document/VLFileIO.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLScriptedAlertPresenter.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace {

int importedTopicCount(const VLImportedTopic &topic)
{
    // Starts with the topic itself, so the sum includes the root and can be compared directly with
    // selfAndAllSubtopics.
    int count = 1;
    for (const VLImportedTopic &child : topic.children)
        count += importedTopicCount(child);
    return count;
}

// Used to tell whether a file's bytes have changed. A file that cannot be opened gives an empty
// array, which never equals the 20 bytes of a real digest.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                                          : QByteArray();
}

// Goes by type, visibility and object name, since other top-level widgets are open at the same
// time. Null means that no panel is showing, which the tests also expect once an import is over.
QProgressDialog *shownProgressPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<QProgressDialog *>(widget);
            panel && panel->isVisible() && panel->objectName() == QLatin1String("VLGenericProgressPanel"))
            return panel;
    return nullptr;
}

// What the progress panel showed while the converter ran, seen from the
// event loop that keeps painting meanwhile; `whileShown` acts on it once.
struct PanelWatch
{
    // Opening a document does not return until the converter is done, so the test cannot look at
    // the panel itself. The timer fires in the event loop that runs meanwhile, so a watch has to
    // exist before the document is opened.
    QTimer timer;
    QString title;
    QString label;
    bool modal = false;
    bool busy = false;
    bool cancelShown = false;
    std::function<void(QProgressDialog *)> whileShown;

    PanelWatch()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QProgressDialog *panel = shownProgressPanel();
            // A title that is not empty doubles as the mark that the panel has been seen. Later
            // ticks then change nothing, and whileShown is not called a second time.
            if (!panel || !title.isEmpty())
                return;
            title = panel->windowTitle();
            const auto *text = panel->findChild<QLabel *>(QStringLiteral("VLGenericProgressPanelLabel"));
            label = text ? text->text() : QString();
            modal = QApplication::activeModalWidget() == panel;
            // A range from 0 to 0 is how a Qt progress dialog shows that it is busy without a
            // known end.
            busy = panel->minimum() == 0 && panel->maximum() == 0;
            for (const QAbstractButton *button : panel->findChildren<QAbstractButton *>())
                cancelShown = cancelShown || button->isVisible();
            // Comes last, because the action may close the panel and its values have to be read
            // before that.
            if (whileShown)
                whileShown(panel);
        });
        timer.start();
    }
};

// File panel and alerts are replaced by scripted ones, so that opening a file needs nobody to
// answer a dialog and each alert can be inspected afterwards.
struct ConverterInTheWindow : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<VLScriptedFilePanelPresenter> panels = std::make_shared<VLScriptedFilePanelPresenter>();
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    // Fetched while the fixture is being built, before SetUp installs the scripted presenter, so
    // that TearDown can restore the real one.
    std::shared_ptr<VLAlertPresenter> savedAlerts = VLAlertPresenter::sharedPresenter();
    QTemporaryDir work;

    void SetUp() override
    {
        VLFilePanelPresenter::setSharedPresenter(panels);
        VLAlertPresenter::setSharedPresenter(alerts);
        ASSERT_TRUE(vltest::newDocumentAsKeyWindow());
    }
    void TearDown() override
    {
        // The document controller outlives the test, so it must not keep the path of a script that
        // is deleted with it.
        app.documentController().setConverterPath(QString());
        vltest::closeAllDocuments();
        // Restored after the documents have closed, so that an alert raised by closing still goes
        // to the scripted presenter and does not wait for a user.
        VLAlertPresenter::setSharedPresenter(savedAlerts);
        VLFilePanelPresenter::setSharedPresenter(std::make_shared<VLScriptedFilePanelPresenter>());
    }

    // File ▸ Open… with the panel answering `path`; the documents opened.
    QList<std::shared_ptr<VLPersistentDocument>> openThroughTheFileMenu(const QString &path)
    {
        // The list from before is kept to compare with the one afterwards, so the window opened in
        // SetUp is not counted as a result.
        const auto before = app.documentController().documents();
        // The answer is queued first, because the panel is asked while the menu item is being
        // triggered.
        panels->enqueueOpenAnswer({path});
        const QList<QAction *> items = app.mainMenu().itemsWithSelector(QStringLiteral("openDocument:"));
        EXPECT_EQ(items.size(), 1);
        if (!items.isEmpty())
            items.first()->trigger();
        vltest::settleWindow();
        QList<std::shared_ptr<VLPersistentDocument>> opened;
        for (const auto &document : app.documentController().documents())
            if (!before.contains(document))
                opened.append(document);
        return opened;
    }
};

} // namespace

TEST_F(ConverterInTheWindow, FileOpenOfAFreeMindMapShowsTheImportedMapInANewUntitledWindow)
{
    const VLImportedTopic tree = importtest::keepOnly(importtest::generateTree(3, 60), importtest::Carried::Notes);
    const int topics = importedTopicCount(tree);
    const QString input = work.filePath(QStringLiteral("Summer plan.mm"));
    ASSERT_TRUE(importtest::writeTree(tree, QStringLiteral("mm"), input));
    // Taken before the import, to show at the end that the source file has only been read.
    const QByteArray inputDigest = digestOf(input);

    PanelWatch watch;
    const auto opened = openThroughTheFileMenu(input);
    // A failed import would raise an alert, so the number of alerts is printed when no document
    // has come.
    ASSERT_EQ(opened.size(), 1) << alerts->shownAlerts().size();
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    // The panel showed while the converter ran, and is gone.
    EXPECT_EQ(watch.title, QStringLiteral("Importing"));
    EXPECT_TRUE(watch.label.contains(QStringLiteral("Please wait while Vellumar completes the import")));
    EXPECT_TRUE(watch.label.contains(QStringLiteral("Importing from Summer plan.mm")));
    EXPECT_TRUE(watch.modal);
    EXPECT_TRUE(watch.busy);
    // The panel offers no cancel button, although Escape does cancel, as the last test shows.
    EXPECT_FALSE(watch.cancelShown);
    EXPECT_EQ(shownProgressPanel(), nullptr);

    const auto &document = opened.first();
    EXPECT_TRUE(document->imported());
    // An import has no file of its own, so saving cannot overwrite the FreeMind map. The upgraded
    // package in the next test keeps its path instead.
    EXPECT_TRUE(document->fileURL().isEmpty());
    EXPECT_EQ(document->fileType(), QStringLiteral("Vellumar 5 Mind Map Document"));
    VLMainWindowController *window = vltest::windowControllerOf(document.get());
    ASSERT_TRUE(window && window->window() && window->window()->isVisible());
    window->window()->resize(1200, 800);
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    EXPECT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, topics); }, 60000))
        << canvas->mapVisualController()->visualCount() << " of " << topics << " topics shown";
    const auto root = document->vellumarDocument()->maps().first()->rootTopicNode();
    EXPECT_EQ(root->topic()->plainTextTitle(), tree.title);
    EXPECT_EQ(root->selfAndAllSubtopics().size(), topics);
    EXPECT_EQ(digestOf(input), inputDigest);
}

TEST_F(ConverterInTheWindow, AnOlderPackageOpensUpgradedAndItsFileSaysTheCurrentVersion)
{
    const QString current = vltest::dataPath(QStringLiteral("documents/holiday.vl5"));
    // The old package is a copy in the temporary directory, marked with version 5. The upgrade
    // changes the file it opens, and the shared test document must stay as it is.
    const QString older = vltest::packageWithVersion(current, "5", work.filePath(QStringLiteral("holiday.vl5")));
    ASSERT_FALSE(older.isEmpty());
    PanelWatch watch;
    const auto opened = openThroughTheFileMenu(older);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(watch.title, QStringLiteral("Upgrading"));
    EXPECT_TRUE(watch.label.contains(QStringLiteral("Upgrading file holiday.vl5")));
    const auto &document = opened.first();
    // Unlike an import, an upgrade leaves the document tied to the file that was opened.
    EXPECT_EQ(document->fileURL(), older);
    EXPECT_FALSE(document->imported());
    // Read from the file on disk and not from the open document: the 5 written above must have
    // become a 6 there.
    EXPECT_TRUE(VLFileIO::dataForEntry(older, QStringLiteral("meta.xml"), 1 << 20).contains("file-version=\"6\""));
    // No copy or backup beside it.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("holiday.vl5")});
    VLMainWindowController *window = vltest::windowControllerOf(document.get());
    ASSERT_TRUE(window && window->window());
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    // The number is taken from the opened document itself, so the check that there is more than
    // one topic keeps an almost empty map from passing.
    const int topics = int(document->vellumarDocument()->selectedMap()->rootTopicNode()->selfAndAllSubtopics().size());
    EXPECT_GT(topics, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, topics); }, 60000));
}

TEST_F(ConverterInTheWindow, EscapeOnThePanelCancelsAndFailuresAreReportedWithoutCost)
{
    const QString input = work.filePath(QStringLiteral("plan.opml"));
    {
        // The file lives in a block of its own, so that it is closed and written out before its
        // digest is taken.
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<opml version=\"2.0\"><body><outline text=\"Plan\"/></body></opml>");
    }
    const QByteArray inputDigest = digestOf(input);
    struct Case
    {
        const char *name;
        QString body; // empty: no converter
        bool escape;
        QString alertStart; // empty: no alert
    };
    // This much of the message is the same for both failures. The case with a converter adds the
    // line its script printed, while the case without one leaves the rest of the text open.
    const QString prefix = QStringLiteral("Could not import file %1 of type 'Opml'. Error message: ").arg(input);
    // The first script sleeps for 30 seconds, longer than the 20 allowed below, so the case passes
    // only if Escape really ends the wait. Its exec puts sleep in the shell's place, so stopping
    // the process stops the sleep itself. The second prints its message to standard output and
    // leaves with status 3.
    const QList<Case> cases = {
        {"escape", QStringLiteral("exec sleep 30"), true, QString()},
        {"failure", QStringLiteral("echo 'The outline is damaged.'\necho 'detail' >&2\nexit 3"), false,
         prefix + QStringLiteral("The outline is damaged.")},
        {"missing", QString(), false, prefix},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vltest::ScriptedConverter converter(c.body);
        // For the missing converter the path names a file that was never made in the temporary
        // directory.
        app.documentController().setConverterPath(c.body.isEmpty() ? work.filePath(QStringLiteral("none"))
                                                                   : converter.path());
        // The presenter is shared by the three cases, so alerts from the round before would spoil
        // the count.
        alerts->clear();
        PanelWatch watch;
        if (c.escape)
            watch.whileShown = [](QProgressDialog *panel) { QTest::keyClick(panel, Qt::Key_Escape); };
        QElapsedTimer clock;
        clock.start();
        // An empty list means that no document was added, whether the import was cancelled or
        // failed.
        EXPECT_TRUE(openThroughTheFileMenu(input).isEmpty());
        EXPECT_LT(clock.elapsed(), 20000);
        // (A failure may end before the panel has been seen.)
        if (c.escape)
            EXPECT_EQ(watch.title, QStringLiteral("Importing"));
        EXPECT_EQ(shownProgressPanel(), nullptr);
        if (c.alertStart.isEmpty()) {
            EXPECT_TRUE(alerts->shownAlerts().isEmpty());
        } else {
            // Exactly one alert, so a failure is not reported twice. It is an assertion because
            // the next line reads the first entry.
            ASSERT_EQ(alerts->shownAlerts().size(), 1);
            EXPECT_TRUE(alerts->shownAlerts().first().messageText.startsWith(c.alertStart))
                << qPrintable(alerts->shownAlerts().first().messageText);
        }
        EXPECT_EQ(digestOf(input), inputDigest);
        // The source is the one file left in the directory, so a cancelled or failed run has not
        // left a partial package beside it.
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{QStringLiteral("plan.opml")});
    }
}
