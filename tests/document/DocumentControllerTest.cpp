#include "document/VLDocumentController.h"
#include "document/VLDocumentServices.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "support/ConverterTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray ControllerTestContent =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><document><maps><map id=\"M1\"><topic-node id=\"N1\" topic-ref=\"T1\"/>"
    "</map></maps><document-view selected-map-ref=\"M1\"/><topics><topic id=\"T1\"><rich-text xml:space=\"preserve\">"
    "<text-run xml:space=\"preserve\">Central</text-run></rich-text></topic></topics></document>";

QByteArray metaWithVersion(const QByteArray &version)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><meta save-count=\"1\" file-version=\"" + version + "\"/>";
}

struct DocumentController : vltest::LogCapture
{
    QTemporaryDir work;
    QTemporaryDir cacheBase;
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    VLDocumentController controller;

    void SetUp() override
    {
        LogCapture::SetUp();
        VLLogger::loggerNamed(QStringLiteral("VLDocumentController")).setLevel(VLLogLevel::Debug);
        VLAlertPresenter::setSharedPresenter(alerts);
        VLUserDefaults::standardUserDefaults().setObjectForKey(cacheBase.path(),
                                                               VLResourceManager::GlobalResourcesPathKey);
    }
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLLogger::loggerNamed(QStringLiteral("VLDocumentController")).clearLevel();
        LogCapture::TearDown();
    }

    // A package of the given entries, in order.
    QString package(const QString &name, const QList<QPair<QString, QByteArray>> &entries)
    {
        const QString staging = QDir(work.path()).filePath(name + QStringLiteral(".staging"));
        QDir().mkpath(staging);
        QList<QPair<QString, QString>> files;
        for (const auto &[entry, data] : entries) {
            QFile file(QDir(staging).filePath(entry));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(data);
            files.append({entry, file.fileName()});
        }
        const QString path = QDir(work.path()).filePath(name);
        EXPECT_TRUE(VLFileIO::compressEntries(files, path, false));
        return path;
    }
    QString packageWithMeta(const QString &name, const QByteArray &meta)
    {
        return package(name,
                       {{QStringLiteral("content.xml"), ControllerTestContent}, {QStringLiteral("meta.xml"), meta}});
    }
};

} // namespace

TEST_F(DocumentController, TheFileVersionDecidesBetweenOpeningWarningAndUpgrade)
{
    struct Case
    {
        QByteArray meta; // empty: no meta.xml entry
        bool warns;
        bool upgrades;
        const char *log;
    };
    const QList<Case> cases = {
        {metaWithVersion("6"), false, false, nullptr},
        {metaWithVersion("7"), true, false, nullptr},
        {metaWithVersion("12"), true, false, nullptr},
        {metaWithVersion("5"), false, true, nullptr},
        {metaWithVersion("0"), false, true, nullptr},
        {metaWithVersion("six"), false, true, nullptr},
        // The integer reading: the digits up to the first other character,
        // and a number past an int's range held at its end.
        {metaWithVersion("6.5"), false, false, nullptr},
        {metaWithVersion(" 6abc"), false, false, nullptr},
        {metaWithVersion("99999999999999999999999"), true, false, nullptr},
        {metaWithVersion("5.9"), false, true, nullptr},
        {metaWithVersion("-99999999999999999999999"), false, true, nullptr},
        {QByteArray(), false, true, "No meta.xml found in file %1"},
        {"<?xml version=\"1.0\"?><meta save-count=\"1\"/>", false, false, "No file version found in file %1"},
        {"just some text", false, false, "Malformed XML in meta.xml of file %1"},
        {"\xff\xfe\x00", false, false, "Could not read meta.xml string from file %1"},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meta.constData());
        const QString name = QStringLiteral("case%1.vl5").arg(index++);
        const QString path = c.meta.isNull() ? package(name, {{QStringLiteral("content.xml"), ControllerTestContent}})
                                             : packageWithMeta(name, c.meta);
        const QString upgraded = packageWithMeta(QStringLiteral("upgraded-") + name, metaWithVersion("6"));
        vltest::ScriptedConverter converter(QStringLiteral("cp '%1' \"$output\"").arg(upgraded));
        controller.setConverterPath(converter.path());
        alerts->clear();
        VLError error;
        const auto document = controller.makeDocumentWithContentsOfURL(path, QStringLiteral("vl5"), &error);
        ASSERT_TRUE(document) << qPrintable(error.description());
        EXPECT_TRUE(document->vellumarDocument());
        EXPECT_EQ(converter.ran(), c.upgrades);
        if (c.upgrades)
            EXPECT_EQ(converter.recordedLines(QStringLiteral("arguments")).value(0), QStringLiteral("upgrade"));
        ASSERT_EQ(alerts->shownAlerts().size(), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_EQ(alerts->shownAlerts().first().messageText,
                      QStringLiteral("This document has been created in a newer version of Vellumar"));
            EXPECT_EQ(alerts->shownAlerts().first().effectiveButtonTitles(), QStringList{QStringLiteral("OK")});
        }
        if (c.log)
            EXPECT_TRUE(logged(QString::fromLatin1(c.log).arg(path)));
    }
}

TEST_F(DocumentController, BadFilesGiveTheirMessagesOpenNothingAndChangeNothingOnDisk)
{
    struct Case
    {
        QString path;
        QString domain;
        int code;
        QString message; // %1: the path
    };
    const QString zipFormat =
        QStringLiteral("Error when trying to read file %1: error in the zipfile format was detected. Error code: 3.");
    const QString notAZip = QStringLiteral("Error when trying to read file %1: could not find file. Error code: 9.");
    const QString mach = VLDocumentController::MachErrorDomain;
    const QString notXML = package(QStringLiteral("not-xml.vl5"), {{QStringLiteral("content.xml"), "this is not XML"},
                                                                   {QStringLiteral("meta.xml"), metaWithVersion("6")}});
    const QString noContent =
        package(QStringLiteral("no-content.vl5"), {{QStringLiteral("meta.xml"), metaWithVersion("6")}});
    const QString hostile = vltest::dataPath(QStringLiteral("hostile-packages/"));
    QList<Case> cases = {
        {QDir(work.path()).filePath(QStringLiteral("missing.vl5")), mach, 9,
         QStringLiteral("Error when trying to read file %1: could not find file. Error code: 9.")},
        // No zip directory at all: the unzip tool's "not found" status.
        {hostile + QStringLiteral("hostile-not-a-zip.vl5"), mach, 9, notAZip},
        {hostile + QStringLiteral("plain-text.vl5"), mach, 9, notAZip},
        {hostile + QStringLiteral("hostile-truncated.vl5"), mach, 9, notAZip},
        {noContent, QStringLiteral("VLFileLoading"), 1, QString()},
        {notXML, QStringLiteral("XMLParserErrorDomain"), -1, QString()},
    };
    for (const QString &name : {"hostile-absolute-path.vl5", "hostile-backslash.vl5", "hostile-duplicate-names.vl5",
                                "hostile-file-and-folder.vl5", "hostile-special-file.vl5", "hostile-symlink.vl5",
                                "hostile-zip-bomb.vl5", "hostile-zip-slip-inner.vl5", "hostile-zip-slip.vl5"})
        cases.append({hostile + name, mach, 3, zipFormat});

    const QString scratchRoot = VLPersistentDocument::scratchFoldersRoot();
    const auto dataBefore = vltest::folderDigest(vltest::dataPath());
    const auto workBefore = vltest::folderDigest(work.path());
    const QStringList scratchBefore = QDir(scratchRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        VLError error;
        EXPECT_FALSE(controller.makeDocumentWithContentsOfURL(c.path, QStringLiteral("vl5"), &error));
        if (c.code == -1) {
            EXPECT_FALSE(error.isNull());
            EXPECT_NE(error.domain(), QStringLiteral("VLFileLoading"));
        } else {
            EXPECT_EQ(error.domain(), c.domain);
            EXPECT_EQ(error.code(), c.code);
        }
        if (!c.message.isEmpty())
            EXPECT_EQ(error.localizedDescription(), c.message.arg(c.path));
        if (c.domain == QLatin1String("VLFileLoading")) {
            EXPECT_TRUE(error.localizedDescription().startsWith(QStringLiteral("The file at path file:///")));
            EXPECT_TRUE(
                error.localizedDescription().endsWith(QStringLiteral("/content.xml does not appear to be valid XML")));
        }
        EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    }
    EXPECT_EQ(vltest::folderDigest(vltest::dataPath()), dataBefore);
    EXPECT_EQ(vltest::folderDigest(work.path()), workBefore);
    // No scratch folder of a refused document is left behind.
    EXPECT_EQ(QDir(scratchRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot), scratchBefore);
}

TEST_F(DocumentController, ImportsOpenUntitledAndTypeNamesAreExact)
{
    const QString converted = packageWithMeta(QStringLiteral("converted.vl5import"), metaWithVersion("6"));
    vltest::ScriptedConverter converter(QStringLiteral("cp '%1' \"$output\"").arg(converted));
    controller.setConverterPath(converter.path());
    const QString foreign = QDir(work.path()).filePath(QStringLiteral("plan.opml"));
    QFile(foreign).open(QIODevice::WriteOnly);
    VLError error;
    const auto imported = controller.makeDocumentWithContentsOfURL(foreign, QStringLiteral("Opml"), &error);
    ASSERT_TRUE(imported) << qPrintable(error.description());
    EXPECT_EQ(converter.recordedLines(QStringLiteral("arguments")).value(0), QStringLiteral("convert"));
    EXPECT_TRUE(imported->imported());
    EXPECT_TRUE(imported->fileURL().isEmpty());
    EXPECT_EQ(imported->fileType(), QStringLiteral("Vellumar 5 Mind Map Document"));

    // A foreign name in other letter case is not imported.
    QFile::remove(converter.recorded(QStringLiteral("arguments")));
    EXPECT_FALSE(controller.makeDocumentWithContentsOfURL(foreign, QStringLiteral("opml"), &error));
    EXPECT_FALSE(converter.ran());

    EXPECT_EQ(controller.documentClassForType(QStringLiteral("ThemeEditor")), &VLPersistentDocument::staticMetaObject);
    EXPECT_EQ(controller.documentClassForType(QStringLiteral("FreeMind")), nullptr);
    EXPECT_EQ(VLDocumentController::typeForContentsOfURL(QStringLiteral("/x/a.VL5")), QStringLiteral("vl5"));
    EXPECT_EQ(VLDocumentController::typeForContentsOfURL(QStringLiteral("/x/a.oo3")), QStringLiteral("OmniOutliner3"));
}

namespace {
struct ScriptedPresentation : VLPresentationControlling
{
    bool running = false;
    int mode = 0;
    bool fullScreen = false;
    bool isRunningPresentation() const override { return running; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return fullScreen; }
    void prepareForDocumentClosing() override {}
};
struct WindowWithPresentation : VLDocumentWindowControlling
{
    ScriptedPresentation presentation;
    VLPresentationControlling *presentationController() const override
    {
        return const_cast<ScriptedPresentation *>(&presentation);
    }
    void showWindow() override {}
    void prepareForDocumentClosing() override {}
    void prepareForRemoval() override {}
};
} // namespace

TEST_F(DocumentController, NewAndOpenAreDisabledDuringAFullScreenPresentation)
{
    auto window = std::make_shared<WindowWithPresentation>();
    VLDocumentServices services;
    services.makeMainWindowController = [window](VLPersistentDocument *) { return window; };
    VLDocumentServices::setShared(services);
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    document->makeWindowControllers();
    controller.addDocument(document);
    struct Case
    {
        bool running;
        int mode;
        bool fullScreen;
        bool enabled;
    };
    for (const Case &c : {Case{false, 0, true, true}, Case{true, 0, true, false}, Case{true, 1, true, false},
                          Case{true, 2, true, true}, Case{true, 0, false, true}}) {
        window->presentation.running = c.running;
        window->presentation.mode = c.mode;
        window->presentation.fullScreen = c.fullScreen;
        for (const char *action : {"newDocument:", "openDocument:", "openRecentDocument:"})
            EXPECT_EQ(controller.validateUserInterfaceItem(QString::fromLatin1(action)), c.enabled) << action;
        EXPECT_TRUE(controller.validateUserInterfaceItem(QStringLiteral("saveDocument:")));
    }
    document->close();
    VLDocumentServices::setShared({});
}

TEST_F(DocumentController, TheOpenPanelStartsInTheLastFolderUsed)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString opened = QDir(work.path()).filePath(QStringLiteral("opened"));
    const QString saved = QDir(work.path()).filePath(QStringLiteral("saved"));
    QDir().mkpath(saved);
    defaults.setObjectForKey(opened, VLDocumentController::LastSuccessfulOpenFolderKey); // gone
    defaults.setObjectForKey(saved, VLDocumentController::LastSuccessfulSaveFolderKey);
    EXPECT_EQ(controller.openPanelStartFolder(), saved);
    QDir().mkpath(opened);
    EXPECT_EQ(controller.openPanelStartFolder(), opened);
    defaults.removeObjectForKey(VLDocumentController::LastSuccessfulOpenFolderKey);
    defaults.removeObjectForKey(VLDocumentController::LastSuccessfulSaveFolderKey);
    EXPECT_FALSE(controller.openPanelStartFolder().isEmpty());
}
