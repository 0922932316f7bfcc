#include "document/VLDocumentServices.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDTheme.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records every call the document makes to the controllers above it.
struct Recorder
{
    QStringList calls;
};

struct RecordingPresentation : VLPresentationControlling
{
    explicit RecordingPresentation(Recorder &r) : recorder(r) {}
    Recorder &recorder;
    bool isRunningPresentation() const override { return false; }
    int presentationMode() const override { return 0; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override
    {
        recorder.calls.append(QStringLiteral("presentation.prepareForDocumentClosing"));
    }
};

struct RecordingWindow : VLDocumentWindowControlling
{
    explicit RecordingWindow(Recorder &r) : recorder(r), presentation(r) {}
    Recorder &recorder;
    RecordingPresentation presentation;
    VLPresentationControlling *presentationController() const override
    {
        return const_cast<RecordingPresentation *>(&presentation);
    }
    void showWindow() override { recorder.calls.append(QStringLiteral("window.showWindow")); }
    void prepareForDocumentClosing() override
    {
        recorder.calls.append(QStringLiteral("window.prepareForDocumentClosing"));
    }
    void prepareForRemoval() override { recorder.calls.append(QStringLiteral("window.prepareForRemoval")); }
};

struct RecordingCalendar : VLCalendarSynchronizing
{
    explicit RecordingCalendar(Recorder &r) : recorder(r) {}
    Recorder &recorder;
    void initializeFromICal() override { recorder.calls.append(QStringLiteral("calendar.initializeFromICal")); }
    void synchronizeWithICal() override { recorder.calls.append(QStringLiteral("calendar.synchronizeWithICal")); }
};

struct RecordingThumbnails : VLThumbnailManaging
{
    explicit RecordingThumbnails(Recorder &r) : recorder(r) {}
    Recorder &recorder;
    void validateAndRenameMapFiles() override
    {
        recorder.calls.append(QStringLiteral("thumbnails.validateAndRenameMapFiles"));
    }
    void regenerateAllSlides() override { recorder.calls.append(QStringLiteral("thumbnails.regenerateAllSlides")); }
    void prepareForRemoval() override { recorder.calls.append(QStringLiteral("thumbnails.prepareForRemoval")); }
};

struct DocumentLifecycle : vltest::LogCapture
{
    Recorder recorder;
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();

    void SetUp() override
    {
        LogCapture::SetUp();
        VLAlertPresenter::setSharedPresenter(alerts);
        VLDocumentServices services;
        services.makeMainWindowController = [this](VLPersistentDocument *) {
            recorder.calls.append(QStringLiteral("make window"));
            return std::make_shared<RecordingWindow>(recorder);
        };
        services.makeICalSynchronizer = [this](VLDDocument *) {
            recorder.calls.append(QStringLiteral("make calendar"));
            return std::make_shared<RecordingCalendar>(recorder);
        };
        services.makeThumbnailManager = [this](VLDDocument *) {
            recorder.calls.append(QStringLiteral("make thumbnails"));
            return std::make_shared<RecordingThumbnails>(recorder);
        };
        services.updateInspectors = [this] { recorder.calls.append(QStringLiteral("updateInspectors")); };
        services.immediatelyUpdateInspectors = [this] {
            recorder.calls.append(QStringLiteral("immediatelyUpdateInspectors"));
        };
        services.showThemeSaver = [this](VLPersistentDocument *, bool closing) {
            recorder.calls.append(QStringLiteral("showThemeSaver %1").arg(closing));
        };
        VLDocumentServices::setShared(services);
    }
    void TearDown() override
    {
        VLDocumentServices::setShared({});
        VLAlertPresenter::setSharedPresenter(nullptr);
        LogCapture::TearDown();
    }
};

} // namespace

TEST_F(DocumentLifecycle, EachWayOfMakingADocumentGivesItsTypeAndUndo)
{
    struct Case
    {
        std::function<std::shared_ptr<VLPersistentDocument>()> make;
        int type;
        bool undo;
        bool coalesces;
        bool themeGenerator;
    };
    const QList<Case> cases = {
        {[] { return VLPersistentDocument::initWithType(QStringLiteral("vl5")); }, 1, true, false, false},
        {[] { return VLPersistentDocument::initWithType(QStringLiteral("ThemeEditor")); }, 4, true, false, false},
        {[] { return VLPersistentDocument::initWithType(QStringLiteral("vltheme")); }, 1, false, true, false},
        {[] { return VLPersistentDocument::initForImageGeneration(); }, 3, false, true, false},
        {[] { return VLPersistentDocument::initForThemeGeneration(); }, 2, false, true, true},
    };
    for (const Case &c : cases) {
        const auto document = c.make();
        SCOPED_TRACE(c.type);
        EXPECT_EQ(document->documentType(), c.type);
        EXPECT_EQ(document->hasUndoManager(), c.undo);
        EXPECT_EQ(document->undoManager()->isUndoRegistrationEnabled(), c.undo);
        EXPECT_EQ(document->undoManager()->coalescesTasks(), c.coalesces);
        EXPECT_EQ(document->undoManager()->levelsOfUndo(), 100);
        EXPECT_TRUE(document->undoInitialized());
        EXPECT_EQ(document->themeGenerator(), c.themeGenerator);
        ASSERT_TRUE(document->vellumarDocument());
        EXPECT_EQ(document->vellumarDocument()->maps().size(), 1);
        EXPECT_EQ(document->documentXML()->rootElement(), document->vellumarDocument()->element());
        EXPECT_TRUE(QFileInfo(document->unzippedFolder()).isDir());
        EXPECT_FALSE(document->isDocumentEdited());
        // Every document a user can make has a spell-checker tag before its first save.
        if (c.type == 1 || c.type == 4)
            EXPECT_TRUE(document->macMetaData().contains(QStringLiteral("spellCheckTag")));
    }
    EXPECT_EQ(VLPersistentDocument::initWithType(QStringLiteral("ThemeEditor"))->displayName(),
              QStringLiteral("Theme Editor"));
}

TEST_F(DocumentLifecycle, ShowingMakesTheControllersOfItsTypeAndFollowsTheSelection)
{
    const auto normal = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    normal->undoManager()->registerUndo(normal.get(), [] {});
    normal->makeWindowControllers();
    // The selected map's selection is observed from the start, and both the
    // map and its selection update the inspectors once.
    EXPECT_EQ(
        recorder.calls.join(QLatin1Char(',')),
        (QStringList{QStringLiteral("make window"), QStringLiteral("window.showWindow"),
                     QStringLiteral("updateInspectors"), QStringLiteral("updateInspectors"),
                     QStringLiteral("make calendar"), QStringLiteral("make thumbnails"),
                     QStringLiteral("thumbnails.validateAndRenameMapFiles"),
                     QStringLiteral("thumbnails.regenerateAllSlides"), QStringLiteral("calendar.initializeFromICal")})
            .join(QLatin1Char(',')));
    EXPECT_FALSE(normal->isDocumentEdited());
    EXPECT_FALSE(normal->undoManager()->canUndo());

    // A change of the selection updates the inspectors.
    recorder.calls.clear();
    VLDMap *map = normal->vellumarDocument()->selectedMap();
    map->addTopicNodeToSelection(map->rootTopicNode().get());
    EXPECT_TRUE(recorder.calls.contains(QStringLiteral("updateInspectors")));
    EXPECT_EQ(normal->selectedObjects(), QList<VLDTopicNode *>{map->rootTopicNode().get()});

    // A theme editor gets no thumbnail manager.
    recorder.calls.clear();
    const auto editor = VLPersistentDocument::initWithType(QStringLiteral("ThemeEditor"));
    editor->makeWindowControllers();
    EXPECT_FALSE(recorder.calls.contains(QStringLiteral("make thumbnails")));
    EXPECT_EQ(editor->thumbnailManager(), nullptr);
    EXPECT_TRUE(editor->iCalSynchronizer());
}

TEST_F(DocumentLifecycle, ClosingTearsDownOnceInOrder)
{
    const QString willClose = VLPersistentDocument::WillCloseNotification;
    const QString deselect = VLPersistentDocument::DeselectSlidesNotification;
    QString scratch;
    {
        auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        scratch = document->unzippedFolder();
        document->makeWindowControllers();
        QStringList posted;
        auto center = &VLNotificationCenter::defaultCenter();
        const auto first = center->addObserverForName(
            willClose, nullptr, [&](const VLNotification &) { recorder.calls.append(willClose); });
        const auto second = center->addObserverForName(
            deselect, nullptr, [&](const VLNotification &) { recorder.calls.append(deselect); });
        recorder.calls.clear();
        document->close();
        const QStringList once = recorder.calls;
        document->close();
        document.reset(); // released: the tear-down does not run again
        center->removeObserver(first);
        center->removeObserver(second);
        EXPECT_EQ(recorder.calls, once);
    }
    EXPECT_EQ(recorder.calls.join(QLatin1Char(',')),
              (QStringList{willClose, QStringLiteral("immediatelyUpdateInspectors"),
                           QStringLiteral("window.prepareForDocumentClosing"),
                           QStringLiteral("presentation.prepareForDocumentClosing"),
                           QStringLiteral("thumbnails.prepareForRemoval"), deselect,
                           QStringLiteral("window.prepareForRemoval")})
                  .join(QLatin1Char(',')));
    EXPECT_FALSE(QFileInfo::exists(scratch));

    // An off-screen document is torn down when released.
    recorder.calls.clear();
    auto offscreen = VLPersistentDocument::initForImageGeneration();
    scratch = offscreen->unzippedFolder();
    offscreen.reset();
    EXPECT_FALSE(QFileInfo::exists(scratch));
    EXPECT_FALSE(recorder.calls.contains(QStringLiteral("immediatelyUpdateInspectors")));
}

TEST_F(DocumentLifecycle, AThemeEditorWithChangesAsksBeforeClosing)
{
    struct Case
    {
        QString answer;
        bool closes;
        bool opensSaver;
    };
    for (const Case &c : {Case{QStringLiteral("Cancel"), false, false}, Case{QStringLiteral("No"), true, false},
                          Case{QStringLiteral("Yes"), false, true}}) {
        SCOPED_TRACE(qPrintable(c.answer));
        recorder.calls.clear();
        alerts->clear();
        const auto editor = VLPersistentDocument::initWithType(QStringLiteral("ThemeEditor"));
        editor->vellumarDocument()->selectedMap()->rootTopicNode()->topic()->setPlainTextTitle(
            QStringLiteral("Edited"));
        ASSERT_TRUE(editor->isDocumentEdited());
        alerts->enqueueAnswerWithTitle(c.answer);
        std::optional<bool> answer;
        editor->canCloseDocument([&](bool shouldClose) { answer = shouldClose; });
        vltest::processEvents();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.closes);
        ASSERT_EQ(alerts->shownAlerts().size(), 1);
        EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Unsaved Changes"));
        EXPECT_EQ(alerts->shownAlerts().first().effectiveButtonTitles(),
                  (QStringList{QStringLiteral("Yes"), QStringLiteral("Cancel"), QStringLiteral("No")}));
        EXPECT_EQ(recorder.calls.contains(QStringLiteral("showThemeSaver 1")), c.opensSaver);
    }
    // Without changes it closes without asking.
    alerts->clear();
    const auto unchanged = VLPersistentDocument::initWithType(QStringLiteral("ThemeEditor"));
    bool closes = false;
    unchanged->canCloseDocument([&](bool shouldClose) { closes = shouldClose; });
    EXPECT_TRUE(closes);
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
}

TEST_F(DocumentLifecycle, ClosingWithCalendarAutoSyncSynchronisesFirst)
{
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    document->makeWindowControllers();
    document->vellumarDocument()->setICalAutoSync(true);
    recorder.calls.clear();
    bool closes = false;
    document->canCloseDocument([&](bool shouldClose) { closes = shouldClose; });
    EXPECT_TRUE(closes);
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("calendar.synchronizeWithICal")});
}

TEST_F(DocumentLifecycle, OnlyRealErrorsArePresented)
{
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    const VLError error(QStringLiteral("VLFileLoading"), 1, QStringLiteral("broken"));
    EXPECT_EQ(document->willPresentError(error), error);
    EXPECT_TRUE(logged(QStringLiteral("About to present an error at the document level!")));
    EXPECT_TRUE(document->willPresentError(VLError()).isNull());
    EXPECT_TRUE(logged(QStringLiteral("Tried to present error with class null")));
}

TEST_F(DocumentLifecycle, AThemeFileIsReadIntoADocumentWithoutUndoOrWindow)
{
    // A theme file of the built-in theme, as the theme code packs one.
    QTemporaryDir work;
    const auto source = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    const auto themeElement = source->styleSheetXML()
                                  ->rootElement()
                                  ->firstElementForName(QStringLiteral("themes"))
                                  ->firstElementForName(QStringLiteral("theme"));
    ASSERT_TRUE(themeElement);
    QFile themeXML(QDir(work.path()).filePath(QStringLiteral("theme.xml")));
    ASSERT_TRUE(themeXML.open(QIODevice::WriteOnly));
    themeXML.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>" + themeElement->XMLString().toUtf8());
    themeXML.close();
    const QString file = QDir(work.path()).filePath(QStringLiteral("Basic.vltheme"));
    ASSERT_TRUE(VLFileIO::compressEntries({{QStringLiteral("theme.xml"), themeXML.fileName()}}, file, false));

    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    ASSERT_TRUE(document->readFromURL(file, QStringLiteral("vltheme"), &error)) << qPrintable(error.description());
    ASSERT_TRUE(document->theme());
    EXPECT_EQ(document->theme()->vlObjectId(), themeElement->attributeForName(u"id"));
    EXPECT_FALSE(document->hasUndoManager());
    EXPECT_FALSE(document->isLoadingDocument());
    EXPECT_EQ(document->styleSheetXML()->rootElement()->XMLString().left(28),
              QStringLiteral("<style-sheet><themes><theme "));
    recorder.calls.clear();
    document->makeWindowControllers();
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_EQ(document->mainWindowController(), nullptr);
    // Saving a theme file writes nothing, and says so.
    const QString target = QDir(work.path()).filePath(QStringLiteral("copy.vltheme"));
    EXPECT_FALSE(document->writeToURL(target, QStringLiteral("vltheme"), VLPersistentDocument::SaveOperation, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("VLFileSaving"));
    EXPECT_FALSE(QFileInfo::exists(target));
    document->close();
}
