// The application's own menu commands: importing other programs' files, the
// layout switches of every window, the screenwriter and media-library
// windows, the maker's web pages and the preferences, with their validation;
// and the live-link server's callbacks.

#include "app/VLApplication.h"

#include "app/VLDocumentArchitecture.h"
#include "app/VLMainMenu.h"
#include "app/VLPreferencePanes.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "medialibrary/VLMediaLibraryController.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLPreferencesWindow.h"
#include "platform/VLRoundtripFramework.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorkspace.h"
#include "screenwriter/SWScreenWriterController.h"
#include "window/VLMainWindowController.h"

#include <QAction>
#include <QGuiApplication>
#include <QUrlQuery>

// Turns a menu selector and the tag of its action into work on documents, windows, the preferences
// or a web address. `performApplicationCommand` matches the selector by name, then against the
// media list, and treats what is left as a web page; the selector list and the validation draw on
// the same tables. Layout commands write the user defaults first and then push the value to the
// open main windows, and the menu marks are read back from the defaults, not from a window. Import
// runs from tag to file type to open panel to document controller. Import and live-link failures
// end in a modal alert built from the error.
VL_LOGGER(VLApplication)

namespace {

// These keys name stored settings, so renaming one leaves the user's earlier choice unread. The
// two position keys are written by the switch methods and read back by `updatePositionMarks`.
const QString kSidebarPosition = QStringLiteral("VLSidebarPosition");
const QString kNotesPosition = QStringLiteral("VLNotesPosition");
const QString kShowFormatBar = QStringLiteral("VLShowFormatBar");
const QString kWebsiteURL = QStringLiteral("VLVellumarWebsiteURL");

// The web-page commands and the paths they open on the maker's site.
const QList<std::pair<QString, QString>> &webPages()
{
    // A row here is enough to list, perform and validate a page's command, since all three look it
    // up in this table. Each path starts with a slash because `addressOnSite` joins it to the
    // site's path without adding one.
    static const QList<std::pair<QString, QString>> pages{
        {QStringLiteral("showIntroductoryTutorial:"), QStringLiteral("/tutorials/vellumar5/mac/introduction.php")},
        {QStringLiteral("showVideoTutorials:"), QStringLiteral("/tutorials/vellumar5/mac/")},
        {QStringLiteral("showMindMapGallery:"), QStringLiteral("/gallery/")},
        {QStringLiteral("newsletterSignup:"), QStringLiteral("/support/newsletter-signup/")},
        {QStringLiteral("showHelp:"), QStringLiteral("/help/vellumar5/mac/top.html")},
    };
    return pages;
}

// An empty result means the selector has no page; `validateApplicationCommand` uses that to tell
// web commands from the others.
QString webPagePath(const QString &selector)
{
    for (const auto &[command, path] : webPages()) {
        if (command == selector)
            return path;
    }
    return QString();
}

// The order is part of the dispatch: `performApplicationCommand` switches on the index in this
// list. Moving an entry opens the wrong chooser unless the cases there move with it, and an entry
// added at the end would land in the default case, the link chooser.
const QStringList kMediaSelectors{QStringLiteral("showMediaLibrary:"), QStringLiteral("showImageLibrary:"),
                                  QStringLiteral("showAdornments:"),   QStringLiteral("showBackgroundTextures:"),
                                  QStringLiteral("showPhotoLibrary:"), QStringLiteral("showLinkLibrary:")};

// The document windows' controllers, one per open document.
QList<VLMainWindowController *> mainWindowControllers(VLDocumentController &controller)
{
    QList<VLMainWindowController *> windows;
    for (const auto &document : controller.documents()) {
        // A document with no window controller, or with one of another type, fails the cast and is
        // left out. The pointers are borrowed from the documents, so the list is for use at once
        // and not for keeping.
        if (auto *window = dynamic_cast<VLMainWindowController *>(document->mainWindowController()))
            windows << window;
    }
    return windows;
}

// The site's address and a path on it; invalid without a usable setting.
QUrl addressOnSite(const QString &path, const QString &query = QString())
{
    const QString setting = VLUserDefaults::standardUserDefaults().stringForKey(kWebsiteURL).trimmed();
    if (setting.isEmpty())
        return QUrl();
    QUrl site(setting, QUrl::StrictMode);
    // Strict parsing still accepts a bare host name, but reads it as a relative path with no
    // scheme or host, so both are asked for here.
    if (!site.isValid() || site.scheme().isEmpty() || site.host().isEmpty())
        return QUrl();
    QString base = site.path();
    // Trailing slashes go because the path brings its own: a setting with the path "/site/" and
    // the page "/gallery/" give "/site/gallery/", not "/site//gallery/". A setting with only "/"
    // is reduced to an empty base.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    site.setPath(base + path);
    // A null string removes the query altogether, including one in the setting, while an empty but
    // non-null string would leave a bare "?". A query given here must already be percent-encoded.
    site.setQuery(query.isEmpty() ? QString() : query, QUrl::StrictMode);
    site.setFragment(QString());
    return site.isValid() ? site : QUrl();
}

// An error's user information on one line: "{key = value; …}".
QString describedUserInfo(const QVariantMap &userInfo)
{
    QStringList entries;
    for (auto it = userInfo.constBegin(); it != userInfo.constEnd(); ++it) {
        // An error nested in the information, such as an underlying one, is written by its
        // description; other values use their string form, which is empty for a type that has
        // none.
        const QString value =
            it.value().canConvert<VLError>() ? it.value().value<VLError>().description() : it.value().toString();
        // Both places are filled in one call, so a "%2" inside a key is not taken for a
        // placeholder.
        entries << QStringLiteral("%1 = %2").arg(it.key(), value);
    }
    return QStringLiteral("{") + entries.join(QStringLiteral("; ")) + QStringLiteral("}");
}

} // namespace

// --- Import ---------------------------------------------------------------------------------------

const QList<std::pair<int, QString>> &VLApplication::importMenuItems()
{
    // The number is the tag the menu action carries into `import`. Each one needs a case in
    // `importTypeForTag`, or choosing the item ends in the unknown-type alert.
    static const QList<std::pair<int, QString>> items{
        {5, QStringLiteral("Text File...")},
        {9, QStringLiteral("OPML File...")},
        {11, QStringLiteral("Microsoft Project File...")},
        {12, QStringLiteral("MindManager File...")},
        {13, QStringLiteral("Vellumar 4 File...")},
        {14, QStringLiteral("XMind File...")},
        {15, QStringLiteral("FreeMind File...")},
        {16, QStringLiteral("iMindMap File...")},
        {17, QStringLiteral("SimpleMind File...")},
        {18, QStringLiteral("MindNode File...")},
        {19, QStringLiteral("OmniOutliner 3 File...")},
        {ScreenplayImportTag, QStringLiteral("Screenplay...")},
    };
    return items;
}

// Two kinds of "empty" differ here. Tag 10 has no case and gives no value, which `import` answers
// with an alert; the screenplay tag gives a value whose title and extensions are empty, so
// `import` goes on to the panel.
std::optional<VLApplication::ImportType> VLApplication::importTypeForTag(int tag)
{
    switch (tag) {
    case 5:
        return ImportType{VLLocalizedString("Import Text file"), {QStringLiteral("txt")}};
    case 9:
        return ImportType{VLLocalizedString("Import OPML file"), {QStringLiteral("opml")}};
    case 11:
        return ImportType{VLLocalizedString("Import Microsoft Project file"), {QStringLiteral("xml")}};
    case 12:
        return ImportType{VLLocalizedString("Import MindManager file"), {QStringLiteral("mmap")}};
    case 13:
        return ImportType{VLLocalizedString("Import Vellumar 4 file"), {QStringLiteral("vlind")}};
    case 14:
        return ImportType{VLLocalizedString("Import XMind file"), {QStringLiteral("xmind")}};
    case 15:
        return ImportType{VLLocalizedString("Import FreeMind file"), {QStringLiteral("mm")}};
    case 16:
        return ImportType{VLLocalizedString("Import iMindMap file"), {QStringLiteral("imm"), QStringLiteral("imx")}};
    case 17:
        return ImportType{VLLocalizedString("Import SimpleMind file"), {QStringLiteral("smm-doc")}};
    case 18:
        return ImportType{VLLocalizedString("Import MindNode file"), {QStringLiteral("mindnode")}};
    case 19:
        return ImportType{VLLocalizedString("Import OmniOutliner 3 file"), {QStringLiteral("oo3")}};
    case ScreenplayImportTag:
        return ImportType{};
    default:
        return std::nullopt;
    }
}

void VLApplication::import(int tag)
{
    const std::optional<ImportType> type = importTypeForTag(tag);
    if (!type) {
        VLLogError(QStringLiteral("Unknown file type in file import"));
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Critical;
        alert.messageText = VLLocalizedString("Could not import file");
        alert.informativeText =
            VLLocalizedString("Unknown file type in import. Please report this issue to Vellumar Support");
        alert.buttonTitles = {VLLocalizedString("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return;
    }
    if (tag == ScreenplayImportTag)
        VLLogDebug(QStringLiteral("Importing screenwriter file!"));
    VLFilePanelRequest request;
    request.title = type->title;
    request.extensions = type->extensions;
    // Only the first path is used below, so the panel must not offer a choice of several.
    request.allowsMultipleSelection = false;
    request.directory = documentController().openPanelStartFolder();
    const QStringList paths = VLFilePanelPresenter::sharedPresenter()->runOpenPanel(request, m_router->keyWindow());
    // No path means the panel was left without a choice, which ends the import quietly and is not
    // an error.
    if (paths.isEmpty())
        return;
    const QString path = paths.first();
    VLError error;
    const auto document = documentController().openDocumentWithContentsOfURL(path, &error);
    if (document) {
        documentArchitecture().updateWindowTitles();
        return;
    }
    VLLogError(QStringLiteral("Could not create document from file: %1").arg(path));
    // The code is filled in first, then the domain and the information together, so percent signs
    // inside those two texts are not expanded.
    VLLogError(QStringLiteral("Error code: %1, Error domain: %2, Error user info: %3")
                   .arg(error.code())
                   .arg(error.domain(), describedUserInfo(error.userInfo())));
    // A failure that brings no error still needs something to show. The replacement comes after
    // the logging, so the log keeps what the controller really reported.
    if (error.isNull())
        error = VLError(QStringLiteral("File Error"), 0, VLLocalizedString("The file could not be imported."));
    VLAlert alert = VLAlert::alertWithError(applicationWillPresentError(error));
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

// --- Layout switches ------------------------------------------------------------------------------

void VLApplication::switchSidebarSides(int position)
{
    // The value is stored before the marks are updated, because `updatePositionMarks` reads the
    // defaults and would otherwise show the old side. The position is the menu item's tag: 1 is
    // left and 0 is right.
    VLUserDefaults::standardUserDefaults().setIntegerForKey(position, kSidebarPosition);
    for (VLMainWindowController *window : mainWindowControllers(documentController()))
        window->setSidebarPosition(position);
    updatePositionMarks();
}

void VLApplication::switchNotesPosition(int position)
{
    // Same order as for the sidebar: store, move the open windows, then read the marks back. Here
    // 1 is the bottom and 0 is the sidebar.
    VLUserDefaults::standardUserDefaults().setIntegerForKey(position, kNotesPosition);
    for (VLMainWindowController *window : mainWindowControllers(documentController()))
        window->setNotesPosition(position);
    updatePositionMarks();
}

void VLApplication::toggleShowFormatBar()
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // The stored setting is what gets flipped, not the state of a window, so windows that differed
    // from one another all end up with the same value.
    const bool show = !defaults.boolForKey(kShowFormatBar);
    defaults.setBoolForKey(show, kShowFormatBar);
    for (VLMainWindowController *window : mainWindowControllers(documentController()))
        window->setShowFormatBar(show);
}

// Runs after each switch and again on each command validation, so the marks also catch up with a
// setting changed elsewhere.
void VLApplication::updatePositionMarks()
{
    VLMainMenu &menu = mainMenu();
    const VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // Either menu item may be null, in which case its half is skipped. Each call sets one item and
    // clears its counterpart, so the two do not both stay checked.
    const auto mark = [](QAction *on, QAction *off) {
        if (on)
            on->setChecked(true);
        if (off)
            off->setChecked(false);
    };
    // Other values leave the marks as they are.
    switch (defaults.integerForKey(kSidebarPosition)) {
    // With 1 stored, the left item is checked and the right one cleared; 0 does the reverse.
    case 1:
        mark(menu.sidebarPositionLeftMenuItem, menu.sidebarPositionRightMenuItem);
        break;
    case 0:
        mark(menu.sidebarPositionRightMenuItem, menu.sidebarPositionLeftMenuItem);
        break;
    default:
        break;
    }
    switch (defaults.integerForKey(kNotesPosition)) {
    case 1:
        mark(menu.notesPositionAtBottomMenuItem, menu.notesPositionInSidebarMenuItem);
        break;
    case 0:
        mark(menu.notesPositionInSidebarMenuItem, menu.notesPositionAtBottomMenuItem);
        break;
    default:
        break;
    }
}

// --- Screenwriter ---------------------------------------------------------------------------------

void VLApplication::showScreenwriterWindow()
{
    SWScreenWriterController *screenwriter = SWScreenWriterController::sharedScreenWriterController();
    if (screenwriter->isScreenWriterWindowVisible())
        screenwriter->hideScreenWriterWindow();
    else
        screenwriter->showScreenWriterWindow();
}

void VLApplication::showScreenwriterWindowAtTopicIdentifiedByItem(VLVGenericActionItem *item)
{
    // A missing item or view model becomes a null node, which `showScreenwriterWindowAtTopic`
    // ignores. The modifier keys are read here and passed on, so that method does not depend on
    // the keyboard's state.
    VLMTopicNodeViewModel *viewModel = item ? item->topicNodeViewModel() : nullptr;
    showScreenwriterWindowAtTopic(viewModel ? viewModel->topicNode() : nullptr, QGuiApplication::keyboardModifiers());
}

void VLApplication::showScreenwriterWindowAtTopic(VLDTopicNode *node, Qt::KeyboardModifiers modifiers)
{
    if (!node)
        return;
    // This tests one bit, so Alt together with other modifiers counts too. The window stays closed
    // on this path, even when the node has no topic to change.
    if (modifiers & Qt::AltModifier) {
        // An unset value reads as false, so the first Alt-click stores true and the next one
        // false.
        if (const auto topic = node->topic())
            topic->setPrintScreenWriterText(QVariant(!topic->printScreenWriterText().toBool()));
        return;
    }
    SWScreenWriterController::sharedScreenWriterController()->showScreenWriterWindowAtTopic(node);
}

// --- Inspectors -----------------------------------------------------------------------------------

bool VLApplication::inspectorsEnabled() const
{
    VLPersistentDocument *document = currentDocument();
    auto *window = document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
    const VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
    // A null anywhere on the way from document to presentation leaves the inspectors enabled. Only
    // a running presentation disables them, and not in mode 2: running in mode 1 gives false,
    // running in mode 2 gives true.
    return !(presentation && presentation->isRunningPresentation() && presentation->presentationMode() != 2);
}

// --- Web pages ------------------------------------------------------------------------------------

QUrl VLApplication::websiteAddress(const QString &path)
{
    return addressOnSite(path);
}

QUrl VLApplication::updateHistoryAddress()
{
    const QString system = majorMinorReleaseString();
    const QString version = QCoreApplication::applicationVersion();
    // Both values go into the query, so no address is formed with either one blank.
    if (system.isEmpty() || version.isEmpty())
        return QUrl();
    QUrlQuery query;
    // `QUrlQuery` expects its items already percent-encoded, so the two values read at run time
    // are encoded first. Version "5.1+2" becomes "5.1%2B2"; left raw, a plus or an ampersand could
    // be read as part of the query's syntax.
    query.setQueryItems({{QStringLiteral("osType"), QStringLiteral("Mac")},
                         {QStringLiteral("osVersion"), QString::fromLatin1(QUrl::toPercentEncoding(system))},
                         {QStringLiteral("productType"), QStringLiteral("All")},
                         {QStringLiteral("productVersion"), QString::fromLatin1(QUrl::toPercentEncoding(version))}});
    // The fully encoded form is needed because `addressOnSite` sets the query in strict mode.
    // System "12.0" and version "5.1" give
    // "osType=Mac&osVersion=12.0&productType=All&productVersion=5.1".
    return addressOnSite(QStringLiteral("/Updates/allUpdates.php"), query.query(QUrl::FullyEncoded));
}

// --- Preferences ----------------------------------------------------------------------------------

void VLApplication::showPreferences()
{
    VLPreferencesController &preferences = VLPreferencesController::sharedPreferences();
    // Panes are registered here only when there are none yet, so opening the window again does not
    // add them twice.
    if (preferences.registeredPanes().isEmpty())
        VLPreferencePanes::registerPanes();
    preferences.showPreferencesPanel();
}

// --- Live links -----------------------------------------------------------------------------------

void VLApplication::roundtripClientClosedItem(VLRoundtripLink &link)
{
    VLLogDebug(QStringLiteral("Roundtrip client closed the item"));
    // The cast gives null when the link has no document or holds another kind of object; then
    // nothing is closed, but the window titles are still refreshed.
    if (auto *document = qobject_cast<VLPersistentDocument *>(link.representedObject()))
        document->close();
    documentArchitecture().updateWindowTitles();
}

void VLApplication::roundtripClientRequestedEdit(const std::shared_ptr<VLRoundtripLink> &link)
{
    VLLogDebug(QStringLiteral("Roundtrip client requested edit."));
    if (!link)
        return;
    // The link's represented object tells whether a document already stands for it. If so, the
    // block below is skipped and only its window is brought up.
    auto *document = qobject_cast<VLPersistentDocument *>(link->representedObject());
    if (!document) {
        VLError error;
        const auto made = VLPersistentDocument::initWithRoundtrip(link, &error);
        if (!made) {
            VLAlert alert = VLAlert::alertWithError(applicationWillPresentError(error));
            VLAlertPresenter::sharedPresenter()->runModal(alert);
            return;
        }
        // The document joins the controller before its windows are made and the titles updated.
        // `made` ends with this block while the raw pointer is used after it, so the code relies
        // on the controller to keep the document alive.
        documentController().addDocument(made);
        made->makeWindowControllers();
        documentArchitecture().updateWindowTitles();
        document = made.get();
    }
    if (auto *window = document->mainWindowController())
        window->showWindow();
}

// --- Dispatch -------------------------------------------------------------------------------------

const QStringList &VLApplication::applicationCommandSelectors()
{
    // Built once, on first use. A fixed name added here also needs a branch in
    // `performApplicationCommand`, since a name without one falls through to the web pages there.
    static const QStringList selectors = [] {
        QStringList list{QStringLiteral("import:"),
                         QStringLiteral("switchSidebarSides:"),
                         QStringLiteral("switchNotesPosition:"),
                         QStringLiteral("toggleShowFormatBar:"),
                         QStringLiteral("showScreenwriterWindow:"),
                         QStringLiteral("showUpdateHistory:"),
                         QStringLiteral("showPreferences:")};
        list << kMediaSelectors;
        for (const auto &[selector, path] : webPages())
            list << selector;
        return list;
    }();
    return selectors;
}

void VLApplication::performApplicationCommand(const QString &selector, QAction *sender)
{
    // Read once for all commands, though only the import and the two position switches use it: an
    // import item's tag picks the file type, a position item's tag is the position itself.
    const int tag = VLCommandRouter::tagOfAction(sender);
    if (selector == QLatin1String("import:")) {
        import(tag);
    } else if (selector == QLatin1String("switchSidebarSides:")) {
        switchSidebarSides(tag);
    } else if (selector == QLatin1String("switchNotesPosition:")) {
        switchNotesPosition(tag);
    } else if (selector == QLatin1String("toggleShowFormatBar:")) {
        toggleShowFormatBar();
    } else if (selector == QLatin1String("showScreenwriterWindow:")) {
        showScreenwriterWindow();
    } else if (selector == QLatin1String("showPreferences:")) {
        showPreferences();
    } else if (kMediaSelectors.contains(selector)) {
        VLMediaLibraryController *library = VLMediaLibraryController::sharedController();
        // The `contains` test above rules out -1, so the default case stands for index 5, the link
        // library.
        switch (kMediaSelectors.indexOf(selector)) {
        case 0:
            library->showMediaLibraryWithSelection(QString());
            break;
        case 1:
            library->showImageChooser();
            break;
        case 2:
            library->showAdornmentsChooser();
            break;
        case 3:
            library->showTextureChooser();
            break;
        case 4:
            library->showPhotoChooser();
            break;
        default:
            library->showLinkChooser();
            break;
        }
    } else {
        // The update history needs a query and so has its own builder; the other selectors look up
        // a path. One without a page would get an empty path and open the site's own address, so
        // only listed selectors belong here.
        const QUrl address = selector == QLatin1String("showUpdateHistory:") ? updateHistoryAddress()
                                                                             : websiteAddress(webPagePath(selector));
        // Without a usable site setting there is nothing to open, so the command leaves a warning
        // in the log and shows no alert.
        if (!address.isValid() || address.isEmpty()) {
            VLLogWarn(QStringLiteral("No web address for %1").arg(selector));
            return;
        }
        VLWorkspace::sharedWorkspace()->openURL(address);
    }
}

bool VLApplication::validateApplicationCommand(const QString &selector, QAction *)
{
    // The marks are refreshed whichever command is being validated, as a side effect and without
    // bearing on the answer.
    updatePositionMarks();
    // The update history is not in the page table and is therefore named on its own. Asking for
    // "/" is enough, because whether an address can be formed depends on the site setting and not
    // on the page.
    if (selector == QLatin1String("showUpdateHistory:") || !webPagePath(selector).isEmpty())
        return websiteAddress(QStringLiteral("/")).isValid();
    return true;
}
