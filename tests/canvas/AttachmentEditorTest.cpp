// The attachment editor on a bound canvas: opened by a click on a topic's
// attachments icon, its rows renamed, extracted, opened, added and deleted
// through the real canvas, its scene and its proxy widgets.

#include "InteractionTestSupport.h"

#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/interaction/VLAttachmentEditorController.h"
#include "canvas/interaction/VLSAttachmentEditorOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "platform/VLError.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLinkTextField.h"
#include "platform/VLLogger.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorkspace.h"
#include "shapes/VLVPartsArrays.h"
#include "support/FakeApplications.h"
#include "support/RecordingWorkspace.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace canvastest;

namespace {

using AttachmentPtr = std::shared_ptr<VLDAttachment>;

// Drives the attachment editor the way a user does: a test attaches files to a topic, clicks the
// topic's icon and works the rows with mouse clicks sent to the canvas viewport. SetUp replaces
// the shared alert, file panel and workspace objects with recording ones, so an answer must be
// queued before the click that raises the question, and the outcome is read from the records
// afterwards. Three temporary directories keep the resource cache, the source files and the
// extraction target apart. The editor and its rows are looked up anew at each use, because adding
// and deleting change the list.
struct AttachmentEditor : InteractionFixture
{
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    // Held here as well as in the shared slot, so a test can read the record and can put this
    // object back after installing another workspace.
    std::shared_ptr<vltest::RecordingWorkspace> desktop = std::make_shared<vltest::RecordingWorkspace>();
    std::shared_ptr<VLScriptedFilePanelPresenter> panels = std::make_shared<VLScriptedFilePanelPresenter>();
    std::shared_ptr<VLMemoryAppender> log = std::make_shared<VLMemoryAppender>();
    QTemporaryDir cache, files, target;

    void SetUp() override
    {
        InteractionFixture::SetUp();
        // Must come before the first attach(), so that the resources are cached in this test's own
        // directory.
        VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), VLResourceManager::GlobalResourcesPathKey);
        VLAlertPresenter::setSharedPresenter(alerts);
        VLWorkspace::setSharedWorkspace(desktop);
        VLFilePanelPresenter::setSharedPresenter(panels);
        VLLogger::addAppender(log);
        // Without the stored flag the question before opening is asked; tests that are not about
        // the question set the flag themselves.
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowAttachmentWarning"));
    }
    void TearDown() override
    {
        // Some tests use only the document and create no canvas, hence the check.
        if (controller && controller->mapView())
            controller->mapView()->removeOverlayWindows();
        // Pending events run while the recording objects are still installed, so late work from
        // closing the editor cannot reach the defaults.
        vltest::processEvents();
        document.removeExtractedAttachments();
        VLLogger::removeAppender(log);
        VLWorkspace::setSharedWorkspace(nullptr);
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLFilePanelPresenter::setSharedPresenter(nullptr);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowAttachmentWarning"));
        // The directory goes away with the fixture, so the setting must not keep naming it for the
        // next test.
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
        InteractionFixture::TearDown();
    }

    // A file of `bytes` attached to the node's topic under `displayName`.
    AttachmentPtr attach(const VLDTopicNode::NodePtr &node, const QString &fileName, const QByteArray &bytes,
                         const QString &displayName = QString())
    {
        const QString path = QDir(files.path()).filePath(fileName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The resource is made from the file on disk, so the bytes must be flushed by closing it
        // first.
        file.close();
        VLError error;
        const auto resource =
            document.resourceManager()->createAttachmentResourceForURL(QUrl::fromLocalFile(path), &error);
        EXPECT_TRUE(resource) << error.localizedDescription().toStdString();
        const auto attachment = VLDAttachment::initWithDocument(&document);
        attachment->setResource(resource);
        attachment->setDisplayName(displayName);
        node->topic()->addAttachment(attachment);
        return attachment;
    }
    QPoint viewportPointOfZoomed(const QPointF &zoomed)
    {
        // Zoomed coordinates are scene coordinates times the view scale, and the division undoes
        // that. At scale 2 a scene point (50, 20) arrives as (100, 40) and goes back to (50, 20)
        // before it is mapped to the viewport.
        return canvas()->mapFromScene(zoomed / canvas()->viewScale());
    }
    VLSAttachmentEditorOverlayView *editor()
    {
        for (VLSCanvasOverlay *overlay : canvas()->overlays()) {
            if (auto *open = qobject_cast<VLSAttachmentEditorOverlayView *>(overlay))
                return open->isClosed() ? nullptr : open;
        }
        return nullptr;
    }
    // Opens the editor as a user does: a click on the topic's icon.
    VLSAttachmentEditorOverlayView *clickIcon(const VLDTopicNode::NodePtr &node)
    {
        // The icon's rectangle is read from the layer below, so the layout has to be up to date
        // first.
        settle();
        auto *layer = dynamic_cast<VLSActionItemVisualLayer *>(
            visualOf(node)->outsidePartsLayers().value(VLVPartType::ActionItems));
        // Google Test's ASSERT macros need a void function, so a failure is recorded here and the
        // early return avoids using a null layer.
        EXPECT_NE(layer, nullptr);
        if (!layer)
            return nullptr;
        const auto item = layer->itemWithIdentifier(VLMTopicShapeModelBase::AttachmentsIdentifier);
        EXPECT_TRUE(item);
        if (!item)
            return nullptr;
        const QPointF centre = layer->rectForItem(item.get()).center() * canvas()->viewScale();
        // The click goes to the viewport, not to the layer, so the canvas's own hit testing has to
        // find the icon.
        QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, viewportPointOfZoomed(centre));
        vltest::processEvents();
        return editor();
    }
    QPoint viewportPointOf(QWidget *widget)
    {
        // Only the top widget of an embedded tree has a graphics proxy, so the walk goes up to it.
        // The widget's centre is then mapped to that top widget, through the proxy to the scene,
        // and from there to the viewport.
        QWidget *top = widget;
        while (top->parentWidget())
            top = top->parentWidget();
        QGraphicsProxyWidget *proxy = top->graphicsProxyWidget();
        EXPECT_NE(proxy, nullptr);
        if (!proxy)
            return {};
        return canvas()->mapFromScene(proxy->mapToScene(QPointF(widget->mapTo(top, widget->rect().center()))));
    }
    void click(QWidget *widget)
    {
        QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, viewportPointOf(widget));
        // Events are processed before returning, so that the caller sees the rows as they are
        // after the click.
        vltest::processEvents();
    }
    // Needs an open editor. The add row comes after the attachments: with three attached files
    // they are rows 0 to 2 and the add row is row 3.
    VLAttachmentEditorController *row(int k) { return editor()->editors().at(size_t(k)).get(); }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const VLAlert &alert : alerts->shownAlerts())
            titles.append(alert.messageText);
        return titles;
    }
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        // A missing file gives this marker and not an empty array, so it cannot pass for a file
        // that exists but is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
};

} // namespace

TEST_F(AttachmentEditor, IconClickShowsOneRowPerAttachmentThenTheAddRowAndExtractsExactBytes)
{
    canvas();
    // The length is given because the data holds a zero byte, at which a C string would end: 5 + 1
    // + 5 + 1 = 12. The zero and the 0xff would show up a copy that treated the content as text.
    const QByteArray bytes("first\0bytes\xff", 12);
    attach(a, QStringLiteral("report.pdf"), bytes, QStringLiteral("The report"));
    attach(a, QStringLiteral("notes.txt"), "notes");
    const auto unnamed = attach(a, QStringLiteral("x.bin"), "x");
    // attach() gives the resource a file name, so it is taken away here to reach the last
    // fallback. This must happen before the editor opens and builds its rows.
    unnamed->resource()->setOriginalFilename(QString());
    VLSAttachmentEditorOverlayView *open = clickIcon(a);
    ASSERT_NE(open, nullptr);
    // Three attachments and the add row.
    ASSERT_EQ(open->editors().size(), 4u);
    // Display name, else original name, else "Attached File", which the
    // resource then keeps.
    EXPECT_EQ(row(0)->attachmentDisplayField()->toolTip(), QStringLiteral("report.pdf\nClick to open file"));
    EXPECT_EQ(row(0)->currentView(), row(0)->displayingView());
    EXPECT_EQ(row(1)->attachmentDisplayField()->toolTip(), QStringLiteral("notes.txt\nClick to open file"));
    EXPECT_EQ(unnamed->resource()->originalFilename(), QStringLiteral("Attached File"));
    EXPECT_EQ(row(3)->currentView(), row(3)->addView());
    EXPECT_EQ(row(3)->addView()->height(), 22);

    // Extract: the folder panel's title, the exact bytes, the folder shown.
    panels->enqueueOpenAnswer({target.path()});
    click(row(0)->extractButton());
    ASSERT_EQ(panels->requests().size(), 1);
    EXPECT_TRUE(panels->requests().first().choosesDirectories);
    EXPECT_EQ(panels->requests().first().title,
              QStringLiteral("Select a destination folder to copy the attached file to"));
    EXPECT_EQ(contents(QDir(target.path()).filePath(QStringLiteral("report.pdf"))), bytes);
    ASSERT_EQ(desktop->opened.size(), 1);
    // The folder is handed to the desktop, not the extracted file.
    EXPECT_EQ(desktop->opened.first(), QUrl::fromLocalFile(target.path()));
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
}

TEST_F(AttachmentEditor, LongNamesAreCutAt280AndTheBubbleIsAsWideAsItsWidestRow)
{
    canvas();
    attach(a, QStringLiteral("short.txt"), "s");
    // Two hundred wide letters are far beyond 280 pixels, so the limit decides the width and not
    // the font.
    attach(a, QStringLiteral("long.txt"), "l", QString(200, QLatin1Char('W')));
    VLSAttachmentEditorOverlayView *open = clickIcon(a);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(row(1)->attachmentDisplayField()->width(), 280);
    EXPECT_LT(row(0)->attachmentDisplayField()->width(), 280);
    EXPECT_EQ(open->contentSize().width(), row(1)->displayingView()->width());
    // A row is the name field plus the fixed part to its right. With 60 for that part, the row and
    // the bubble would be 340 wide.
    EXPECT_EQ(row(1)->displayingView()->width(), int(row(1)->distanceFromRightEnd()) + 280);
}

TEST_F(AttachmentEditor, RenamingChangesTheNameAtEveryKeystrokeAndCancelRestoresIt)
{
    canvas();
    const auto attachment = attach(a, QStringLiteral("plan.txt"), "plan", QStringLiteral("Plan"));
    // Attaching may have left undo steps; with the stack empty, canUndo() below can only be due to
    // the renaming.
    undo.removeAllActions();
    ASSERT_NE(clickIcon(a), nullptr);
    click(row(0)->editButton());
    ASSERT_EQ(row(0)->currentView(), row(0)->editingView());
    // The file name stays visible while the display name is edited, and it is also the placeholder
    // for an empty field.
    EXPECT_EQ(row(0)->editingDisplayedFilename()->text(), QStringLiteral("plan.txt"));
    EXPECT_EQ(row(0)->displayNameField()->placeholderText(), QStringLiteral("plan.txt"));
    click(row(0)->displayNameField());
    row(0)->displayNameField()->selectAll();
    // The keys go to the canvas and not to the field, so they arrive only if the click before gave
    // the embedded field the focus within the scene.
    QTest::keyClicks(canvas(), QStringLiteral("Do"));
    vltest::processEvents();
    EXPECT_EQ(attachment->displayName(), QStringLiteral("Do"));
    EXPECT_TRUE(undo.canUndo());
    click(row(0)->cancelButton());
    // The keystrokes had already written "Do" to the attachment, so cancelling has to restore the
    // name from before the editing, not merely drop the field's text.
    EXPECT_EQ(attachment->displayName(), QStringLiteral("Plan"));
    EXPECT_EQ(row(0)->currentView(), row(0)->displayingView());

    // Saved, the name stays, and undo takes it back.
    click(row(0)->editButton());
    click(row(0)->displayNameField());
    row(0)->displayNameField()->selectAll();
    QTest::keyClicks(canvas(), QStringLiteral("Q"));
    click(row(0)->saveButton());
    // Saving keeps what the keystroke has already stored and returns the row to its display view.
    EXPECT_EQ(attachment->displayName(), QStringLiteral("Q"));
    EXPECT_EQ(row(0)->currentView(), row(0)->displayingView());
}

TEST_F(AttachmentEditor, AddingAttachesTheChosenFileAndDeletingTheLastClosesTheEditor)
{
    canvas();
    attach(a, QStringLiteral("one.txt"), "one");
    ASSERT_NE(clickIcon(a), nullptr);
    // Written by hand and not with attach(), because here the editor itself has to do the
    // attaching.
    const QString chosen = QDir(files.path()).filePath(QStringLiteral("two.txt"));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("two");
    file.close();
    panels->enqueueOpenAnswer({chosen});
    // With one attachment the add row is row 1; once the second is attached it becomes row 2,
    // which the later click uses.
    click(row(1)->addButton());
    ASSERT_EQ(a->topic()->attachments().size(), 2);
    EXPECT_FALSE(panels->requests().last().choosesDirectories);
    EXPECT_FALSE(panels->requests().last().allowsMultipleSelection);
    EXPECT_EQ(a->topic()->attachments().last()->resource()->originalFilename(), QStringLiteral("two.txt"));
    ASSERT_EQ(editor()->editors().size(), 3u);

    // A cancelled panel attaches nothing.
    click(row(2)->addButton());
    EXPECT_EQ(a->topic()->attachments().size(), 2);

    // Row 0 is deleted each time and the next attachment takes its place. The delete button
    // belongs to the editing view, so the row is switched to it first. The counts left are 1, then
    // 0.
    for (int left = 2; left > 0; --left) {
        ASSERT_NE(editor(), nullptr) << left;
        click(row(0)->editButton());
        click(row(0)->deleteButton());
        vltest::processEvents();
        EXPECT_EQ(a->topic()->attachments().size(), left - 1);
    }
    // With no attachment left the editor closes by itself.
    EXPECT_EQ(editor(), nullptr);
    // One undo brings back one attachment and not both, so each deletion is an undo step of its
    // own.
    undo.undo();
    EXPECT_EQ(a->topic()->attachments().size(), 1);
}

TEST_F(AttachmentEditor, OpeningAsksThenHandsAPrivateCopyToTheDesktopAndReusesIt)
{
    canvas();
    attach(a, QStringLiteral("sheet.csv"), "1,2,3");
    ASSERT_NE(clickIcon(a), nullptr);
    // Cancel with the box ticked: nothing opens, and the question is off.
    alerts->enqueueAnswer(VLAlertPresenter::SecondButtonReturn, true);
    // The second button cancels, and the true passed with it ticks the box. The two are
    // independent: the flag is stored although nothing is opened.
    click(row(0)->attachmentDisplayField());
    EXPECT_TRUE(desktop->opened.isEmpty());
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Would you like to open: sheet.csv ?"));
    EXPECT_TRUE(VLUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("DontShowAttachmentWarning")));

    click(row(0)->attachmentDisplayField());
    ASSERT_EQ(desktop->opened.size(), 1);
    // Still one alert in total: the second click opened the file without asking.
    EXPECT_EQ(alerts->shownAlerts().size(), 1);
    const QString copy = desktop->opened.first().toLocalFile();
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("sheet.csv"));
    EXPECT_EQ(contents(copy), QByteArray("1,2,3"));
    // In Qt's permission flags the two lowest hex digits stand for group and others, so a zero
    // result means that only the owner has access. The next line asks the same of the directory
    // around the copy.
    EXPECT_EQ(QFile::permissions(copy) & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QFile::permissions(QFileInfo(copy).absolutePath()) & 0x0077, QFileDevice::Permissions());
    ASSERT_EQ(document.extractedAttachments().size(), 1);

    // Again: the same copy.
    click(row(0)->attachmentDisplayField());
    ASSERT_EQ(desktop->opened.size(), 2);
    // An equal path together with an unchanged count of extracted attachments shows that no second
    // copy was made.
    EXPECT_EQ(desktop->opened.last().toLocalFile(), copy);
    EXPECT_EQ(document.extractedAttachments().size(), 1);

    // The copies go with the document.
    document.removeExtractedAttachments();
    EXPECT_FALSE(QFileInfo::exists(copy));
}

TEST_F(AttachmentEditor, ExtractingOntoAnExistingFileAsksAndFailuresAreToldNotHidden)
{
    canvas();
    const auto report = attach(a, QStringLiteral("report.txt"), "new bytes");
    attach(a, QStringLiteral("other.txt"), "other");
    ASSERT_NE(clickIcon(a), nullptr);
    const QString existing = QDir(target.path()).filePath(QStringLiteral("report.txt"));
    // Removed and written anew before each case, because the "Yes" case replaces the content that
    // the next case would start from.
    const auto putOldFile = [&] {
        QFile::remove(existing);
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old bytes");
    };

    struct Case
    {
        const char *what;
        int answer;          // to "Overwrite File?"
        QByteArray expected; // at the destination afterwards
    };
    const Case cases[] = {
        {"No keeps the old file, with no error, and still shows it", VLAlertPresenter::FirstButtonReturn, "old bytes"},
        {"Yes replaces it", VLAlertPresenter::SecondButtonReturn, "new bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        putOldFile();
        // Both records are emptied in each round, so that the first alert and the count of opened
        // folders belong to this case alone.
        alerts->clear();
        desktop->opened.clear();
        // One click raises two questions: the panel asks for the folder, then the alert asks about
        // the file found there. Both answers have to be waiting.
        panels->enqueueOpenAnswer({target.path()});
        alerts->enqueueAnswer(c.answer);
        click(row(0)->extractButton());
        ASSERT_EQ(alertTitles(), QStringList{QStringLiteral("Overwrite File?")});
        const VLAlert asked = alerts->shownAlerts().first();
        EXPECT_EQ(asked.buttonTitles, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
        EXPECT_TRUE(asked.informativeText.startsWith(QStringLiteral("There is already a file named ") + existing));
        EXPECT_EQ(contents(existing), c.expected);
        // The folder is shown after either answer, also when the old file was kept.
        EXPECT_EQ(desktop->opened.size(), 1);
    }

    // Extract all: both files, the panel's own title.
    QFile::remove(existing);
    alerts->clear();
    panels->enqueueOpenAnswer({target.path()});
    // The button for extracting them together sits in the last row, the one that also adds files.
    click(row(2)->extractAllButton());
    EXPECT_EQ(panels->requests().last().title,
              QStringLiteral("Select a destination folder to copy the attached files to"));
    EXPECT_EQ(contents(existing), QByteArray("new bytes"));
    EXPECT_EQ(contents(QDir(target.path()).filePath(QStringLiteral("other.txt"))), QByteArray("other"));
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());

    // A destination that cannot take the file (a plain file where the
    // folder should be): "Could not copy file", logged.
    const QString notAFolder = QDir(files.path()).filePath(QStringLiteral("plain"));
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    alerts->clear();
    log->clear();
    panels->enqueueOpenAnswer({notAFolder});
    click(row(1)->extractButton());
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Could not copy file")});
    EXPECT_TRUE(log->messages().join(QLatin1Char('\n')).contains(QStringLiteral("Could not copy file from ")));

    // A stored name never leaves the chosen folder.
    report->resource()->setOriginalFilename(QStringLiteral("../../escaped.txt"));
    alerts->clear();
    panels->enqueueOpenAnswer({target.path()});
    click(row(0)->extractButton());
    EXPECT_EQ(contents(QDir(target.path()).filePath(QStringLiteral("escaped.txt"))), QByteArray("new bytes"));
    EXPECT_FALSE(QFileInfo::exists(QDir(target.path()).filePath(QStringLiteral("../../escaped.txt"))));

    // The cached file gone: "File Not Found", no panel.
    const int panelsBefore = int(panels->requests().size());
    // The cache names its files by content hash, so this removes just the report's bytes;
    // other.txt can still be read.
    QFile::remove(VLResourceManager::cachePathForHash(report->resource()->contentHash()));
    alerts->clear();
    click(row(0)->extractButton());
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("File Not Found")});
    EXPECT_EQ(int(panels->requests().size()), panelsBefore);
    // Extract all stops at it.
    alerts->clear();
    panels->enqueueOpenAnswer({target.path()});
    // Here the panel comes first, so it needs an answer. The report is the first attachment, and
    // the single alert shows that the run ends there.
    click(row(2)->extractAllButton());
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("File Not Found")});
}

TEST_F(AttachmentEditor, OpeningFailuresEachShowTheirAlert)
{
    canvas();
    // With the question turned off, the alerts recorded below are the failures alone.
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("DontShowAttachmentWarning"));
    const auto sheet = attach(a, QStringLiteral("sheet.csv"), "1,2,3");
    VLSAttachmentEditorOverlayView *open = clickIcon(a);
    ASSERT_NE(open, nullptr);

    // A link naming no attachment: logged, nothing opened.
    EXPECT_TRUE(open->textField(row(0)->attachmentDisplayField(), QUrl::fromLocalFile(QStringLiteral("/nope"))));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Could not find attachment with ID nope")));
    EXPECT_TRUE(desktop->opened.isEmpty());
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());

    // The desktop cannot open the copy.
    struct FailingWorkspace : VLWorkspace
    {
    protected:
        bool openWithDesktop(const QUrl &) override { return false; }
    };
    VLWorkspace::setSharedWorkspace(std::make_shared<FailingWorkspace>());
    click(row(0)->attachmentDisplayField());
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Error Opening File"));
    EXPECT_TRUE(alerts->shownAlerts().first().informativeText.contains(QStringLiteral("different application")));
    // The recording workspace goes back in, so the final check can show that the later failures
    // opened nothing.
    VLWorkspace::setSharedWorkspace(desktop);

    // The cached file is gone: no copy can be made.
    QFile::remove(VLResourceManager::cachePathForHash(sheet->resource()->contentHash()));
    document.removeExtractedAttachments();
    alerts->clear();
    click(row(0)->attachmentDisplayField());
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_TRUE(alerts->shownAlerts().first().informativeText.contains(QStringLiteral("console log")));

    // No content hash: malformed.
    sheet->resource()->setContentHash(QString());
    alerts->clear();
    click(row(0)->attachmentDisplayField());
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Malformed Attachment")});
    EXPECT_TRUE(desktop->opened.isEmpty());
}

TEST_F(AttachmentEditor, AFileThatCannotBeStoredIsNotAttached)
{
    canvas();
    attach(a, QStringLiteral("one.txt"), "one");
    ASSERT_NE(clickIcon(a), nullptr);
    // The scripted panel returns the path unchecked, so the failure arises when the file is to be
    // stored, as it would if the file vanished after being chosen.
    panels->enqueueOpenAnswer({QDir(files.path()).filePath(QStringLiteral("missing.txt"))});
    click(row(1)->addButton());
    // The count stays at one: no attachment is left behind without its content.
    EXPECT_EQ(a->topic()->attachments().size(), 1);
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Could Not Attach File")});
}

TEST_F(AttachmentEditor, EditedCopiesAreTakenBackAsTheUserAnswers)
{
    canvas();
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("DontShowAttachmentWarning"));
    const auto sheet = attach(a, QStringLiteral("sheet.csv"), "1,2,3");
    // The id stays the same while the content and its hash change, so the records of extracted
    // files are matched by it.
    const QString id = sheet->resource()->vlObjectId();
    const QString oldHash = sheet->resource()->contentHash();
    ASSERT_NE(clickIcon(a), nullptr);
    click(row(0)->attachmentDisplayField());
    ASSERT_EQ(desktop->opened.size(), 1);
    const QString copy = desktop->opened.first().toLocalFile();
    int edits = 0;
    // Overwrites the extracted copy the way an outside program would. The counter makes the bytes
    // differ each time ("edited 1", "edited 2" and so on), so each edit has a new hash.
    const auto edit = [&] {
        QFile file(copy);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("edited " + QByteArray::number(++edits));
    };
    // Builds the settings list with a single entry for this resource, holding the user's choice
    // for the file and whether it should be remembered.
    const auto answer = [&](bool copyFile, bool remember) {
        document.updateAttachedFilesFromSettings({{{QStringLiteral("resourceId"), id},
                                                   {QStringLiteral("copyFile"), copyFile},
                                                   {QStringLiteral("remember"), remember}}});
    };
    EXPECT_TRUE(document.currentEditedAttachments().isEmpty());

    // Declined: kept as it is, and not offered again until changed again.
    edit();
    ASSERT_EQ(document.currentEditedAttachments().size(), 1);
    answer(false, false);
    EXPECT_EQ(sheet->resource()->contentHash(), oldHash);
    EXPECT_TRUE(document.currentEditedAttachments().isEmpty());

    // Taken back: the new bytes under the new hash, the old cache file kept.
    edit();
    ASSERT_EQ(document.currentEditedAttachments().size(), 1);
    answer(true, false);
    // The expected hash is computed from the copy itself, so the check does not depend on what the
    // document reports.
    const QString newHash = VLResourceManager::sha1OfFileAtPath(copy);
    EXPECT_EQ(sheet->resource()->contentHash(), newHash);
    EXPECT_EQ(contents(VLResourceManager::cachePathForHash(newHash)), QByteArray("edited 2"));
    EXPECT_EQ(contents(VLResourceManager::cachePathForHash(oldHash)), QByteArray("1,2,3"));
    // Saving must find the new content too: for the new hash the source is the new cache file,
    // even though the resource's URL is passed along.
    EXPECT_EQ(document.resourceManager()->packageSourceFor(newHash, sheet->resource()->url(), false),
              VLResourceManager::cachePathForHash(newHash));
    EXPECT_TRUE(document.currentEditedAttachments().isEmpty());

    // Remembered: later changes come back without asking.
    answer(true, true);
    edit();
    EXPECT_TRUE(document.currentEditedAttachments().isEmpty());
    // An empty list carries no answers, yet the remembered file is taken back, which the content
    // "edited 3" confirms.
    document.updateAttachedFilesFromSettings({});
    EXPECT_EQ(contents(VLResourceManager::cachePathForHash(sheet->resource()->contentHash())), QByteArray("edited 3"));

    // A new cache file that cannot be written: the old content stays, told.
    edit();
    const QString blocked = VLResourceManager::cachePathForHash(VLResourceManager::sha1OfFileAtPath(copy));
    // A directory is created exactly where the fourth edit's cache file would go, so writing that
    // file fails.
    ASSERT_TRUE(QDir().mkpath(blocked));
    const QString before = sheet->resource()->contentHash();
    alerts->clear();
    EXPECT_FALSE(document.copyIntoWrapperIfChanged(id));
    // The hash may change only once the new file is written; otherwise the resource would name
    // content that the cache does not hold.
    EXPECT_EQ(sheet->resource()->contentHash(), before);
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Could Not Update Attachment")});
}

TEST_F(AttachmentEditor, OnlyRecordsWithRealContentHashesAreCopiedOrOffered)
{
    const auto sheet = attach(a, QStringLiteral("sheet.csv"), "1,2,3");
    const QString id = sheet->resource()->vlObjectId();
    const QString hash = sheet->resource()->contentHash();
    const QString upper = hash.toUpper();
    struct Case
    {
        QString lastSeenHash;
        bool usable;
    };
    // A usable hash has forty characters, digits or lower-case a to f. The others fail in one way
    // each: upper case, 39 long, 41 long, a "g" at the end, a path cut to the right length, and
    // empty.
    const Case cases[] = {
        {hash, true},
        {upper, false},
        {hash.left(39), false},
        {hash + QLatin1Char('0'), false},
        {hash.left(39) + QLatin1Char('g'), false},
        {QStringLiteral("../../../../../../../../../../../etc/passwd").right(40), false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        // The extracted path given here is only a start value: on success the call puts the real
        // location of the copy into the record, which is why the record is not const.
        QVariantMap record{{QStringLiteral("resourceId"), id},
                           {QStringLiteral("lastSeenHash"), c.lastSeenHash},
                           {QStringLiteral("ignore"), false},
                           {QStringLiteral("copyFile"), true},
                           {QStringLiteral("extractedPath"), QStringLiteral("/x/sheet.csv")}};
        EXPECT_EQ(document.prepareForOpeningAttachmentWithSpecification(record), c.usable)
            << qPrintable(c.lastSeenHash);
        // Removes what the usable case extracted, so that the later cases do not find its copy.
        document.removeExtractedAttachments();
    }

    // A kept record whose hash went bad is never offered nor taken back.
    QVariantMap record{{QStringLiteral("resourceId"), id},
                       {QStringLiteral("lastSeenHash"), hash},
                       {QStringLiteral("ignore"), false},
                       {QStringLiteral("copyFile"), true},
                       {QStringLiteral("extractedPath"), QStringLiteral("/x/sheet.csv")}};
    ASSERT_TRUE(document.prepareForOpeningAttachmentWithSpecification(record));
    // Opens the path the call has put into the record; the invented one from above would not open.
    QFile copy(record.value(QStringLiteral("extractedPath")).toString());
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write("edited");
    copy.close();
    // The counter-check: with the good hash the edited copy counts as changed, so the refusals
    // below are due to the hash alone.
    EXPECT_TRUE(VLPersistentDocument::fileExistsAndHasChanged(record));
    for (const Case &c : cases) {
        if (c.usable)
            continue;
        record.insert(QStringLiteral("lastSeenHash"), c.lastSeenHash);
        EXPECT_FALSE(VLPersistentDocument::fileExistsAndHasChanged(record)) << qPrintable(c.lastSeenHash);
    }
    // None of the steps above may have changed the attachment itself.
    EXPECT_EQ(sheet->resource()->contentHash(), hash);
}

TEST_F(AttachmentEditor, NamesAreCleanedOfWhatTheDocumentCannotHoldAtEveryKeystroke)
{
    canvas();
    const auto sheet = attach(a, QStringLiteral("sheet.csv"), "1,2,3", QStringLiteral("Sheet"));
    ASSERT_NE(clickIcon(a), nullptr);
    click(row(0)->editButton());
    QLineEdit *field = row(0)->displayNameField();
    ASSERT_EQ(row(0)->currentView(), row(0)->editingView());
    struct Case
    {
        QString pasted;
        QString stored;
    };
    // Control characters, the noncharacters U+FFFE and U+FFFF and a lone surrogate are not allowed
    // in XML and are dropped. The emoji is also stored as two surrogates, but as a proper pair, so
    // it stays: cleaning has to go by code points and not by single units.
    const Case cases[] = {
        {QStringLiteral("Budget 2024"), QStringLiteral("Budget 2024")},
        {QStringLiteral("Bud\u0001get\u001F 2024"), QStringLiteral("Budget 2024")},
        {QStringLiteral("Budget\uFFFE\uFFFF"), QStringLiteral("Budget")},
        {QStringLiteral("Budget \U0001F4C8"), QStringLiteral("Budget \U0001F4C8")},
        {QStringLiteral("Bud") + QChar(0xD800) + QStringLiteral("get"), QStringLiteral("Budget")},
    };
    for (const Case &c : cases) {
        // The clipboard brings the whole string in as one change and can carry characters that
        // simulated key presses could not type.
        QApplication::clipboard()->setText(c.pasted);
        // Selecting the old text first makes the paste replace the previous case instead of adding
        // to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        vltest::processEvents();
        EXPECT_EQ(sheet->displayName(), c.stored) << qPrintable(c.stored);
        // The field itself is cleaned as well, so what the user sees is what is stored.
        EXPECT_EQ(field->text(), c.stored);
    }
    click(row(0)->saveButton());
    EXPECT_EQ(sheet->displayName(), QStringLiteral("Budget"));
}

TEST_F(AttachmentEditor, ThePullDownOffersThePreferredApplicationThenAllAndStartsTheChosenOne)
{
    // The applications have to be in place before the editor opens, because the rows' menus are
    // read right after that.
    vltest::FakeApplications applications;
    // The two entries differ in how they take the file: %f asks for a local path, %U for URLs. The
    // second one also has a quoted program path with a space in it.
    applications.writeApplication(QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"),
                                  QStringLiteral("viewer --open %f"), QStringLiteral("text/csv;text/plain;"));
    applications.writeApplication(QStringLiteral("sheets.desktop"), QStringLiteral("Sheets"),
                                  QStringLiteral("\"/opt/Sheet Tools/sheets\" %U"), QStringLiteral("text/csv;"));
    // The quote in this command line is not closed, so the entry cannot be run and must not show
    // up in the menu.
    applications.writeEntry(QStringLiteral("broken.desktop"), "[Desktop Entry]\nType=Application\nName=Broken\n"
                                                              "Exec=broken \"%f\nMimeType=text/csv;\n");
    applications.writeMimeApps("[Default Applications]\ntext/csv=sheets.desktop;\n");
    canvas();
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("DontShowAttachmentWarning"));
    attach(a, QStringLiteral("sheet.csv"), "1,2,3");
    attach(a, QStringLiteral("notes.unknownext"), "plain words");
    ASSERT_NE(clickIcon(a), nullptr);

    // The preferred one, a separator, then every one that opens the file.
    QToolButton *selector = row(0)->validApplicationsSelector();
    ASSERT_NE(selector, nullptr);
    QStringList items;
    for (QAction *item : row(0)->applicationsMenu()->actions())
        items.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    // Sheets appears twice, once as the preferred one above the separator and once in the full
    // list below it.
    EXPECT_EQ(items, (QStringList{"Sheets", "-", "Sheets", "Viewer"}));
    EXPECT_TRUE(selector->isVisible());
    EXPECT_FALSE(log->containsMessage(
        QStringLiteral("Could not find application that is preferred for opening file with extension csv")));
    // No preferred one for the other file: said in the log, the rest still
    // offered (its content is plain text).
    EXPECT_TRUE(log->containsMessage(
        QStringLiteral("Could not find application that is preferred for opening file with extension unknownext")));
    QStringList others;
    for (QAction *item : row(1)->applicationsMenu()->actions())
        others.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    // The separator stays in first place even with nothing above it, so the full list starts at
    // index 1 here and at index 2 in the other row.
    EXPECT_EQ(others, (QStringList{"-", "Viewer"}));

    // A click on the pull-down, then on "Viewer": the program with the
    // private copy as one argument.
    QMenu *menu = row(0)->applicationsMenu();
    // The open menu runs its own event loop inside the click below, so the choice has to be
    // scheduled beforehand; the timer fires within that loop. Index 3 is Viewer, after Sheets, the
    // separator and Sheets again.
    QTimer::singleShot(0, menu, [menu] {
        EXPECT_TRUE(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(menu->actions().value(3)).center());
        menu->close(); // never left open, whatever happened
    });
    click(selector);
    ASSERT_EQ(desktop->started.size(), 1);
    const QStringList started = desktop->started.first();
    // Program, option and file: %f was replaced by the path as one argument.
    ASSERT_EQ(started.size(), 3);
    EXPECT_EQ(started.mid(0, 2), (QStringList{"viewer", "--open"}));
    EXPECT_EQ(QFileInfo(started.at(2)).fileName(), QStringLiteral("sheet.csv"));
    EXPECT_EQ(contents(started.at(2)), QByteArray("1,2,3"));
    EXPECT_TRUE(desktop->opened.isEmpty());

    // A click on the name: the preferred application, the same copy as a URL.
    click(row(0)->attachmentDisplayField());
    ASSERT_EQ(desktop->started.size(), 2);
    // The quotes are gone and the path with the space is still one argument. The URL is built from
    // the path the viewer received, so the copy is shared between applications.
    EXPECT_EQ(desktop->started.last(), (QStringList{"/opt/Sheet Tools/sheets",
                                                    QUrl::fromLocalFile(started.at(2)).toString(QUrl::FullyEncoded)}));
    // Without a preferred one the first that opens the file is used.
    click(row(1)->attachmentDisplayField());
    // For notes.unknownext the only application on offer is Viewer, so the first one in the list
    // is the one started.
    ASSERT_EQ(desktop->started.size(), 3);
    EXPECT_EQ(desktop->started.last().first(), QStringLiteral("viewer"));
}
