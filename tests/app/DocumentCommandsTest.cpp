// The commands a document answers itself: the slide range of an export of
// the selected slides, which document commands are enabled, the print
// command's routing fault, the names a save panel proposes, duplicating,
// and the document properties sheet, the last ones through the real window.
#include "WindowTestSupport.h"
#include "app/VLDocumentCommands.h"
#include "document/VLDocumentController.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "output/VLExporter.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLogger.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "presentation/VLPresentationController.h"
#include "window/VLDocumentPropertiesController.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Checks document commands at two levels. The first tests call the static functions of
// VLDocumentCommands with plain values, a fake presentation controller or documents without a
// window, mostly from tables of cases. The later ones open a document as key window, send commands
// by selector, menu item or mouse, and read the outcome from the model, the user defaults and the
// scripted presenters. Presenters, defaults, document services and the key window override are
// shared by the whole process, so a test prepares them before the command and puts most of them
// back before it ends.
struct RangeCase
{
    QList<int> numbers;
    // An empty list gives an empty string, and a run of only two still gets a hyphen: 7, 8 becomes
    // "7-8".
    const char *range;
};

class SlideRange : public ::testing::TestWithParam<RangeCase>
{};

TEST_P(SlideRange, RunsOfSlidesBecomeRanges)
{
    EXPECT_EQ(VLDocumentCommands::slideRangeString(GetParam().numbers), QString::fromLatin1(GetParam().range));
}

// In the first row 1, 2, 3 collapse to "1-3", 5 stands alone because 4 and 6 are absent, and 7, 8
// close the string. Slides count from one, so the 0 in {0, 1, 2} is dropped and the range starts
// at 1.
INSTANTIATE_TEST_SUITE_P(DocumentCommands, SlideRange,
                         ::testing::Values(RangeCase{{1, 2, 3, 5, 7, 8}, "1-3,5,7-8"}, RangeCase{{2, 3, 4}, "2-4"},
                                           RangeCase{{1, 3}, "1,3"}, RangeCase{{5}, "5"}, RangeCase{{}, ""},
                                           RangeCase{{0, 1, 2}, "1-2"}, RangeCase{{1, 2, 4, 5}, "1-2,4-5"}));

// The application's tests answer every alert from a script.
std::shared_ptr<VLScriptedAlertPresenter> scriptedAlerts()
{
    // The cast gives null when a presenter of another kind is installed, or none; only then is a
    // scripted one put in place, and it stays for later tests.
    auto alerts = std::dynamic_pointer_cast<VLScriptedAlertPresenter>(VLAlertPresenter::sharedPresenter());
    if (!alerts) {
        alerts = std::make_shared<VLScriptedAlertPresenter>();
        VLAlertPresenter::setSharedPresenter(alerts);
    }
    // The presenter may have served an earlier test, and callers expect to count only the alerts
    // of their own command.
    alerts->clear();
    return alerts;
}

} // namespace

TEST(DocumentCommands, SelectedSlidesAreNumberedFromOneWithoutRepeatsAndAStrangerIsLoggedAndSkipped)
{
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    auto other = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    // This list owns the slides; the list of raw pointers below only borrows them and is valid as
    // long as this one lives.
    QList<std::shared_ptr<VLDPresentationSlide>> slides;
    QList<VLDPresentationSlide *> all;
    for (int i = 0; i < 4; ++i) {
        slides << VLDPresentationSlide::initWithDocument(document.get());
        all << slides.last().get();
    }
    // Belongs to the second document and is absent from the list of all slides, so it has no
    // number to report.
    const auto stranger = VLDPresentationSlide::initWithDocument(other.get());
    auto log = std::make_shared<VLMemoryAppender>();
    VLLogger::addAppender(log);
    // The selection names indexes 3, 0 and 3 again, that is slides 4, 1 and 4. The answer is {1,
    // 4}: in slide order, not in the order picked, with the repeat gone and the stranger left out.
    const QList<int> numbers = VLDocumentCommands::selectedSlideNumbers(all, {all[3], all[0], all[3], stranger.get()});
    VLLogger::removeAppender(log);
    EXPECT_EQ(numbers, (QList<int>{1, 4}));
    const QStringList messages = log->messages();
    // One matching message is enough, so other log output during the call does not upset the test.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QString &message) {
        return message.contains(QStringLiteral("Could not find selected slide"));
    }));
    document->close();
    other->close();
}

namespace {

// A presentation controller in a given state.
struct FakePresentation : VLPresentationControlling
{
    bool running = false;
    // The table below uses 0 for a slide show, 1 for a walkthrough and 2 for Edit Mode. The mode
    // matters there only together with the running flag.
    int mode = 2;
    bool selected = false;
    bool isRunningPresentation() const override { return running; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override {}
    bool hasSelectedSlide() const override { return selected; }
};

struct ValidationCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits, as GoogleTest demands.
    const char *name;
    int documentType;
    // When false, a null controller is passed and the running, mode and slideSelected values of
    // the row have no effect.
    bool hasPresentation;
    bool running;
    int mode;
    bool slideSelected;
    int slides;
    const char *selector;
    // Tells apart the formats behind one selector: in these rows 20 is the export that needs
    // slides, while 0 does not.
    int tag;
    // Three answers: true and false are the document's own decision, an empty optional leaves the
    // command to the ordinary validation.
    std::optional<bool> expected;
};

class DocumentCommandValidation : public ::testing::TestWithParam<ValidationCase>
{};

constexpr int Normal = VLPersistentDocument::InteractiveDocumentType;
constexpr int ThemeEditor = VLPersistentDocument::ThemeEditorDocumentType;

} // namespace

TEST_P(DocumentCommandValidation, TheDocumentDecidesOrLeavesTheOrdinaryAnswer)
{
    const ValidationCase &c = GetParam();
    FakePresentation presentation;
    presentation.running = c.running;
    presentation.mode = c.mode;
    presentation.selected = c.slideSelected;
    // Optionals are compared whole, so an empty one does not pass for false: a row expecting no
    // opinion fails if the command is refused.
    EXPECT_EQ(VLDocumentCommands::validateUserInterfaceItem(c.documentType, c.hasPresentation ? &presentation : nullptr,
                                                            c.slides, QString::fromLatin1(c.selector), c.tag),
              c.expected);
}

// Rows come in pairs that differ in one condition. With tag 20 and no slides, export is false;
// with a tag of 0 it is left open. Two slides and no controller also leave it open, so the slide
// count counts only when there is a controller. While running, print is refused in mode 1 but left
// open in mode 2.
INSTANTIATE_TEST_SUITE_P(
    DocumentCommands, DocumentCommandValidation,
    ::testing::Values(
        // A theme editor offers none of the six.
        ValidationCase{"ThemeExport", ThemeEditor, true, false, 2, true, 3, "export:", 0, false},
        ValidationCase{"ThemeSaveAs", ThemeEditor, false, false, 2, false, 0, "saveDocumentAs:", 0, false},
        ValidationCase{"ThemeDuplicate", ThemeEditor, false, false, 2, false, 0, "duplicateDocument:", 0, false},
        ValidationCase{"ThemeRename", ThemeEditor, false, false, 2, false, 0, "renameDocument:", 0, false},
        ValidationCase{"ThemeMove", ThemeEditor, false, false, 2, false, 0, "moveDocument:", 0, false},
        ValidationCase{"ThemeSlides", ThemeEditor, true, false, 2, true, 3, "exportSelectedSlides:", 20, false},
        ValidationCase{"ThemePrint", ThemeEditor, false, false, 2, false, 0, "printDocument:", 0, std::nullopt},
        // Not presenting: slides export needs slides, the selected ones a selection.
        ValidationCase{"NoSlides", Normal, true, false, 2, false, 0, "export:", 20, false},
        ValidationCase{"Slides", Normal, true, false, 2, false, 2, "export:", 20, true},
        ValidationCase{"PngWithoutSlides", Normal, true, false, 2, false, 0, "export:", 0, std::nullopt},
        ValidationCase{"NoSelectedSlide", Normal, true, false, 2, false, 2, "exportSelectedSlides:", 20, false},
        ValidationCase{"SelectedSlide", Normal, true, false, 2, true, 2, "exportSelectedSlides:", 20, true},
        ValidationCase{"NoController", Normal, false, false, 2, false, 2, "export:", 20, std::nullopt},
        // A slide show or walkthrough takes export and print away; Edit Mode does not.
        ValidationCase{"SlideShowExport", Normal, true, true, 0, false, 2, "export:", 0, false},
        ValidationCase{"WalkthroughPrint", Normal, true, true, 1, false, 2, "printDocument:", 0, false},
        ValidationCase{"EditModePrint", Normal, true, true, 2, false, 2, "printDocument:", 0, std::nullopt},
        ValidationCase{"SlideShowSave", Normal, true, true, 0, false, 2, "saveDocument:", 0, std::nullopt}),
    [](const ::testing::TestParamInfo<ValidationCase> &info) { return std::string(info.param.name); });

TEST(DocumentCommands, APrintCommandRoutedAnyOtherWayShowsThePrintingError)
{
    auto alerts = scriptedAlerts();
    EXPECT_FALSE(VLDocumentCommands::printOperationWithSettings());
    // Stops the test here on an empty list, as first() below requires an element.
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    const VLAlert shown = alerts->shownAlerts().first();
    EXPECT_EQ(shown.alertStyle, VLAlertStyle::Critical);
    EXPECT_EQ(shown.messageText, QStringLiteral("Printing error"));
    EXPECT_EQ(shown.informativeText,
              QStringLiteral("A print command got routed to the wrong place - please report this to Vellumar, telling "
                             "us what you were doing at the time, so we can reproduce and fix it. Thanks."));
    EXPECT_EQ(shown.buttonTitles, QStringList{QStringLiteral("OK")});
}

TEST(DocumentCommands, SaveAsProposesTheFirstMapsNameUntilTheDocumentHasAFileAndADuplicateKeepsItsOwn)
{
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    VLDMap *map = document->vellumarDocument()->maps().first().get();
    map->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Garden plan"));
    // Read after the title is set, so that it is the name the proposals are compared with.
    const QString mapName = map->effectiveMapName();
    ASSERT_FALSE(mapName.isEmpty());
    struct Case
    {
        int operation;
        bool fileOrDuplicate;
        bool expectMapName;
    };
    // Save As and Save To propose the map's name for a document without a file; plain Save
    // proposes the display name.
    for (const Case c : {Case{VLPersistentDocument::SaveAsOperation, false, true},
                         Case{VLPersistentDocument::SaveToOperation, false, true},
                         Case{VLPersistentDocument::SaveOperation, false, false}}) {
        EXPECT_EQ(VLDocumentCommands::proposedSaveName(document.get(), c.operation),
                  c.expectMapName ? mapName : document->displayName())
            << c.operation;
    }
    // From here the map's name must lose: the duplicate's name wins over it although the document
    // has no file.
    document->setIsUnsavedDuplicate(true);
    document->setDuplicateName(QStringLiteral("Plans copy"));
    EXPECT_EQ(VLDocumentCommands::proposedSaveName(document.get(), VLPersistentDocument::SaveAsOperation),
              QStringLiteral("Plans copy"));
    // Only the flag is cleared and the duplicate name stays set, so the next check also shows that
    // the leftover name is ignored. The proposal is then the file's name without its extension.
    document->setIsUnsavedDuplicate(false);
    document->setFileURL(QStringLiteral("/tmp/Plans.vl5"));
    EXPECT_EQ(VLDocumentCommands::proposedSaveName(document.get(), VLPersistentDocument::SaveAsOperation),
              QStringLiteral("Plans"));
    document->close();
}

// --- Through the window -------------------------------------------------------------------------------

TEST(DocumentCommandsInTheWindow, ExportingTheSelectedSlidesStoresTheirRangeBeforeTheExport)
{
    auto document = vltest::newDocumentAsKeyWindow();
    ASSERT_TRUE(document);
    VLDDocument *model = document->vellumarDocument();
    for (int i = 0; i < 5; ++i)
        model->addPresentationSlide(VLDPresentationSlide::initWithDocument(document.get()));
    VLMainWindowController *window = vltest::windowControllerOf(document.get());
    VLApplication &app = *VLApplication::sharedApplication();
    app.commandRouter().action(QStringLiteral("toggleShowPresentationSlides:"))->trigger();
    vltest::settleWindow();
    auto *list = window->window()->findChild<QListWidget *>(QStringLiteral("VLSlidesContainerView"));
    ASSERT_TRUE(list);
    // The window hands out the controller in a more general type; reloading and listing the
    // selection need the concrete class.
    auto *presentation = dynamic_cast<VLPresentationController *>(window->presentationController());
    ASSERT_TRUE(presentation);
    // The slides were added straight to the model, so the list is refreshed before its rows are
    // counted and clicked.
    presentation->reloadSlides();
    ASSERT_EQ(list->count(), 5);
    // Rows 2, 3 and 5 picked with the mouse, Ctrl held for the later ones.
    for (const int row : {1, 2, 4}) {
        // List rows count from zero: rows 1, 2 and 4 are slides 2, 3 and 5, which gives the range
        // "2-3,5" checked below.
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, row == 1 ? Qt::NoModifier : Qt::ControlModifier,
                          rect.center());
    }
    EXPECT_TRUE(presentation->hasSelectedSlide());
    ASSERT_EQ(presentation->selectedSlides().size(), 3);

    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // Starts from 0 so that the 1 found afterwards can only come from the command.
    defaults.setIntegerForKey(0, QStringLiteral("PresentationExportSlideSelection"));
    QAction *item = app.commandRouter().makeAction(QStringLiteral("exportSelectedSlides:"), QStringLiteral("Selected"));
    // The command and its validation receive this action as sender, so the tag has to be set
    // before either is called.
    VLCommandRouter::setTagOfAction(item, 20);
    app.documentArchitecture().performSelector(QStringLiteral("exportSelectedSlides:"), item);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("PresentationExportSlideSelection")), 1);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("PresentationExportSlideRange")), QStringLiteral("2-3,5"));
    // Enabled by the selection, as far as this build writes slides at all.
    EXPECT_EQ(app.documentArchitecture().validateUserInterfaceItem(QStringLiteral("exportSelectedSlides:"), item),
              VLExporter::canExportType(20));
    // Without a selection the command must be off whatever the exporter can write.
    list->clearSelection();
    EXPECT_FALSE(app.documentArchitecture().validateUserInterfaceItem(QStringLiteral("exportSelectedSlides:"), item));
    item->deleteLater();
    // The defaults outlive the test, so both keys are removed to keep a later export from picking
    // up this range.
    defaults.removeObjectForKey(QStringLiteral("PresentationExportSlideSelection"));
    defaults.removeObjectForKey(QStringLiteral("PresentationExportSlideRange"));
    // Dropped before the documents close, so the router is not left pointing at a window that is
    // going away.
    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}

TEST(DocumentCommandsInTheWindow, FileDuplicateOpensAnUnsavedCopyWhoseSaveAsKeepsItsName)
{
    auto document = vltest::newDocumentAsKeyWindow();
    ASSERT_TRUE(document);
    VLDMap *map = document->vellumarDocument()->maps().first().get();
    map->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Holiday"));
    VLApplication &app = *VLApplication::sharedApplication();
    auto panels = std::make_shared<VLScriptedFilePanelPresenter>();
    VLFilePanelPresenter::setSharedPresenter(panels);

    // Save As of the untitled original proposes the map's name.
    panels->enqueueSaveAnswer(QString());
    app.commandRouter().action(QStringLiteral("saveDocumentAs:"))->trigger();
    ASSERT_EQ(panels->requests().size(), 1);
    EXPECT_EQ(panels->requests().last().suggestedName, map->effectiveMapName() + QStringLiteral(".vl5"));

    QAction *duplicate = vltest::menuItem(vltest::windowControllerOf(document.get())->window(),
                                          {QStringLiteral("File"), QStringLiteral("Duplicate")});
    ASSERT_TRUE(duplicate);
    duplicate->trigger();
    vltest::settleWindow();
    // The original and its copy; the newest document is last in the list, which the next line
    // depends on.
    ASSERT_EQ(app.documentController().documents().size(), 2);
    const auto copy = app.documentController().documents().last();
    EXPECT_TRUE(copy->isUnsavedDuplicate());
    EXPECT_TRUE(copy->fileURL().isEmpty());
    EXPECT_EQ(copy->displayName(), QStringLiteral("Untitled copy"));
    // The title was never saved to a file, so the copy must have been made from the document in
    // memory.
    EXPECT_EQ(copy->vellumarDocument()->maps().first()->rootTopicNode()->topic()->plainTextTitle(),
              QStringLiteral("Holiday"));
    ASSERT_TRUE(vltest::windowControllerOf(copy.get()));
    // Moves the key window to the copy; otherwise Save As would still be routed to the original.
    app.commandRouter().setKeyWindowOverride(vltest::windowControllerOf(copy.get())->window());
    panels->enqueueSaveAnswer(QString());
    app.commandRouter().action(QStringLiteral("saveDocumentAs:"))->trigger();
    // The presenter keeps the earlier request too, so the count is two and the copy's is the last.
    ASSERT_EQ(panels->requests().size(), 2);
    EXPECT_EQ(panels->requests().last().suggestedName, QStringLiteral("Untitled copy.vl5"));

    VLFilePanelPresenter::setSharedPresenter(nullptr);
    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}

TEST(DocumentCommandsInTheWindow, ThePropertiesSheetEditsTheTagsUndoablyAndExplainsThem)
{
    auto document = vltest::newDocumentAsKeyWindow();
    ASSERT_TRUE(document);
    VLMainWindowController *window = vltest::windowControllerOf(document.get());
    QAction *item =
        vltest::menuItem(window->window(), {QStringLiteral("File"), QStringLiteral("Document Properties...")});
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    vltest::settleWindow();
    VLDocumentPropertiesController *controller = window->documentPropertiesController();
    ASSERT_TRUE(controller);
    QDialog *sheet = controller->window();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_TRUE(window->windowIsRunningSheet());
    // Window modal blocks only the document's own window and leaves other documents usable.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    // The help button explains tags.
    auto alerts = scriptedAlerts();
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("helpButton")), Qt::LeftButton);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("What are Tags?"));
    EXPECT_TRUE(alerts->shownAlerts().first().informativeText.endsWith(
        QStringLiteral("like this: presentation, personal effeciveness, goal setting")));

    // Typed, then Done while the field still has the focus: committed.
    auto *tags = sheet->findChild<QLineEdit *>(QStringLiteral("tagsField"));
    ASSERT_TRUE(tags);
    QTest::mouseClick(tags, Qt::LeftButton);
    // Split at the commas, trimmed and stripped of the repeat, this becomes "garden" and "plans".
    QTest::keyClicks(tags, QStringLiteral("garden, plans ,garden"));
    // Typing alone must not touch the model; the tags arrive only when the edit is committed.
    EXPECT_TRUE(document->vellumarDocument()->documentTags().isEmpty());
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("doneButton")), Qt::LeftButton);
    vltest::settleWindow();
    // Qt does not deliver deferred deletions in every round of event processing, so they are
    // forced here before the controller is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(document->vellumarDocument()->documentTags(), (QStringList{"garden", "plans"}));
    EXPECT_FALSE(window->windowIsRunningSheet());
    EXPECT_FALSE(window->documentPropertiesController());
    EXPECT_TRUE(document->isDocumentEdited());

    // One undo takes the edit back.
    VLUndoManager *undo = document->undoManager();
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change Tags"));
    // Both tags vanish in a single step, so the whole edit has to be registered as one undo
    // action.
    undo->undo();
    EXPECT_TRUE(document->vellumarDocument()->documentTags().isEmpty());

    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}

TEST(DocumentCommandsInTheWindow, SavingAThemeEditorOpensTheThemeSaverWithoutClosing)
{
    VLApplication &app = *VLApplication::sharedApplication();
    auto editor = VLPersistentDocument::initWithType(VLPersistentDocument::ThemeEditorTypeName);
    ASSERT_EQ(editor->documentType(), VLPersistentDocument::ThemeEditorDocumentType);
    // A copy kept for putting back; the second copy differs from it only in the theme saver, so
    // the other services work as before.
    const VLDocumentServices before = VLDocumentServices::shared();
    VLDocumentServices services = before;
    QList<QPair<VLPersistentDocument *, bool>> saverCalls;
    // Captures a local list by reference, so this service must not stay installed after the test
    // returns.
    services.showThemeSaver = [&saverCalls](VLPersistentDocument *document, bool closing) {
        saverCalls.append({document, closing});
    };
    VLDocumentServices::setShared(services);
    // False because nothing was written: the save was handed to the theme saver instead.
    EXPECT_FALSE(app.documentArchitecture().saveDocument(editor.get()));
    // Restored ahead of the assertion below, which would leave the test early on failure.
    VLDocumentServices::setShared(before);
    ASSERT_EQ(saverCalls.size(), 1);
    EXPECT_EQ(saverCalls.first().first, editor.get());
    // The second value is the closing flag: a plain save must not ask the saver to close the
    // editor afterwards.
    EXPECT_FALSE(saverCalls.first().second);
    EXPECT_TRUE(editor->fileURL().isEmpty());
    editor->close();
}
