/*
 * Builds a document's window when it is first shown, binds it to the document's model and takes it
 * apart again. showWindow makes the window, and windowDidLoad fills it with nested split views,
 * whose arrangement buildContentWithNotesPosition picks from the user defaults, then adds the
 * toolbar and registers observers on the model. Teardown has three routes that differ in how much
 * they detach; each stops the observers before touching the views and makes the window forget its
 * document, so a later close does not reach the document again. The window-made,
 * presentation-maker and close-request callbacks are shared by all document windows and are tested
 * for being set before use.
 */
#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVOKeyForwarder.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "inspectors/VLThemeChooserController.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLKeyValueChange.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "presentation/VLPresentationController.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLSimplifiedTextView.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"
#include "window/VLSplitView.h"
#include "window/VLTabBarView.h"
#include "window/VLToolbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

VL_LOGGER(VLMainWindowController)

const QString VLMainWindowController::TabBarIdentifier = QStringLiteral("TabBar");
const QString VLMainWindowController::ContentViewIdentifier = QStringLiteral("ContentView");
const QString VLMainWindowController::SlidesContentViewIdentifier = QStringLiteral("SlidesContentView");
const QString VLMainWindowController::MapContentSplitViewIdentifier = QStringLiteral("MapContentSplitView");
const QString VLMainWindowController::MapContentViewIdentifier = QStringLiteral("MapContentView");
const QString VLMainWindowController::NotesViewIdentifier = QStringLiteral("NotesView");
const QString VLMainWindowController::SidebarContentViewIdentifier = QStringLiteral("SidebarContentView");
const QString VLMainWindowController::OutlineViewIdentifier = QStringLiteral("OutlineView");

namespace {

// A function-local static is constructed on first use, so a setter called early in program start
// finds it ready. It begins empty, and showWindow tests it before calling.
std::function<void(VLMainWindowController *)> &windowMadeHandler()
{
    static std::function<void(VLMainWindowController *)> handler;
    return handler;
}

VLMainWindowController::PresentationControllerMaker &presentationControllerMaker()
{
    static VLMainWindowController::PresentationControllerMaker maker;
    return maker;
}

// One handler serves every document window. While it is set, closeEvent leaves the decision to it;
// while it is empty, the window closes its document directly.
std::function<void(VLPersistentDocument *)> &closeRequestHandler()
{
    static std::function<void(VLPersistentDocument *)> handler;
    return handler;
}

// Closing the window closes its document, once the close handler agrees.
class VLDocumentWindow : public QMainWindow
{
public:
    // The document is held as a raw pointer, so whoever ends the document must call forgetDocument
    // first. The controller is held through a QPointer and turns null by itself when destroyed.
    VLDocumentWindow(VLPersistentDocument *document, VLMainWindowController *controller)
        : m_document(document), m_controller(controller)
    {
        setObjectName(QStringLiteral("VLDocumentWindow"));
    }
    // With no document, closeEvent neither asks the close handler nor calls close() on the
    // document; it just accepts the event. The teardown methods rely on this to get rid of the
    // window without closing the document a second time.
    void forgetDocument() { m_document = nullptr; }
    VLMainWindowController *controller() const { return m_controller.data(); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_document && closeRequestHandler()) {
            // The handler asks and closes the document, which closes the window.
            event->ignore();
            // The event is refused before the handler runs, so the window stays if the user
            // declines. When the handler does close the document, the window goes through a second
            // close that should find the document already forgotten. Nothing may be done with the
            // window after this call, hence the return.
            closeRequestHandler()(m_document);
            return;
        }
        // Open edits are ended while the document is still there to receive them, so this comes
        // before document->close().
        if (m_controller)
            m_controller->windowWillClose();
        // The member is cleared before close(), because closing the document can lead back to
        // closing this window. The nested closeEvent then finds no document and simply accepts,
        // instead of calling close() again.
        if (m_document) {
            VLPersistentDocument *document = m_document;
            m_document = nullptr;
            document->close();
        }
        event->accept();
    }

private:
    VLPersistentDocument *m_document;
    QPointer<VLMainWindowController> m_controller;
};

} // namespace

// --- Life --------------------------------------------------------------------------------------

VLMainWindowController::VLMainWindowController(VLPersistentDocument *document)
    : m_document(document),
      m_outlineViewController(VLOutlineViewController::initWithNibName(QStringLiteral("VLOutlineView")))
{
}

// Harmless after an earlier prepareForRemoval: the pointers are null and the controller array is
// empty by then, so the second run has little left to do.
VLMainWindowController::~VLMainWindowController()
{
    prepareForRemoval();
}

// The nib name is ignored because the window is built in code. No window exists yet on return;
// showWindow makes it.
std::shared_ptr<VLMainWindowController> VLMainWindowController::initWithWindowNibName(const QString &windowNibName,
                                                                                      VLPersistentDocument *document)
{
    Q_UNUSED(windowNibName);
    return std::make_shared<VLMainWindowController>(document);
}

// Null until buildContentWithNotesPosition makes one, which it does only with the slides panel
// turned on and outside the theme editor; null again after prepareForRemoval.
VLPresentationControlling *VLMainWindowController::presentationController() const
{
    return m_presentationController.get();
}

// The window class is local to this source file, so other code gets from a window to its
// controller through here. A null pointer or a window of another class fails the cast and gives
// null.
VLMainWindowController *VLMainWindowController::windowControllerForWindow(const QWidget *window)
{
    const auto *documentWindow = dynamic_cast<const VLDocumentWindow *>(window);
    return documentWindow ? documentWindow->controller() : nullptr;
}

// Null before the first showWindow, after prepareForRemoval, and once the window has been deleted
// on closing, so callers must test it.
QMainWindow *VLMainWindowController::window() const
{
    return m_window.data();
}

VLSplitView *VLMainWindowController::splitView() const
{
    return m_splitView.data();
}

VLSplitView *VLMainWindowController::contentSplitView() const
{
    return m_contentSplitView.data();
}

VLTabView *VLMainWindowController::tabView() const
{
    return m_tabView.data();
}

VLTabBarView *VLMainWindowController::tabBarView() const
{
    return m_tabBarView.data();
}

VLNotesEditorView *VLMainWindowController::notesView() const
{
    return m_notesView.data();
}

VLToolbar *VLMainWindowController::toolbar() const
{
    return m_toolbar.data();
}

// Null before windowDidLoad and after prepareForRemoval. The sheet methods use that as their sign
// that the window has been torn down and a completion must not run.
VLDDocument *VLMainWindowController::vellumarDocument() const
{
    return m_vellumarDocument.data();
}

void VLMainWindowController::setVellumarDocument(VLDDocument *document)
{
    m_vellumarDocument = document;
}

void VLMainWindowController::showWindow()
{
    // The window is made on the first call; later calls only bring it forward. After
    // prepareForRemoval m_closedForDocument keeps a late call from building a window for a
    // document that has gone.
    if (!m_window && m_document && !m_closedForDocument) {
        auto *window = new VLDocumentWindow(m_document, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(1024, 720);
        // Set before windowDidLoad, which returns at once without a window and reads its size to
        // lay out the areas.
        m_window = window;
        windowDidLoad();
        synchronizeWindowTitleWithDocumentName();
        if (windowMadeHandler())
            windowMadeHandler()(this);
    }
    if (m_window) {
        // Read before show(), which would make it false every time. The centring is queued so that
        // it runs after the layout that showing brings, and it is dropped if this controller is
        // destroyed first.
        const bool first = !m_window->isVisible();
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        // The canvases were bound before the window had its size.
        if (first)
            QMetaObject::invokeMethod(
                this, [this] { centreCanvasesWithoutSavedView(); }, Qt::QueuedConnection);
    }
}

void VLMainWindowController::synchronizeWindowTitleWithDocumentName()
{
    if (!m_window || !m_document)
        return;
    // Qt replaces the [*] placeholder with the platform's mark for unsaved changes, so the title
    // must contain it before setWindowModified is called. A document named Plan gets the title
    // "Plan[*]", which reads plain Plan while unmodified.
    m_window->setWindowTitle(m_document->displayName() + QStringLiteral("[*]"));
    m_window->setWindowModified(m_document->isDocumentEdited());
    m_window->setWindowFilePath(m_document->fileURL());
}

void VLMainWindowController::setWindowMadeHandler(std::function<void(VLMainWindowController *)> handler)
{
    windowMadeHandler() = std::move(handler);
}

void VLMainWindowController::setPresentationControllerMaker(PresentationControllerMaker maker)
{
    presentationControllerMaker() = std::move(maker);
}

void VLMainWindowController::setCloseRequestHandler(std::function<void(VLPersistentDocument *)> handler)
{
    closeRequestHandler() = std::move(handler);
}

QWidget *VLMainWindowController::areaWithIdentifier(const QString &identifier) const
{
    return m_splitView ? m_splitView->findAreaWithIdentifier(identifier) : nullptr;
}

// --- Field editor ------------------------------------------------------------------------------------

QWidget *VLMainWindowController::windowWillReturnFieldEditor(QWidget *window, QObject *client)
{
    // Only the outline of this very window gets the special editor. For another client or window
    // null is returned, meaning that no custom editor is offered.
    if (!client || window != m_window.data() || !m_outlineViewController)
        return nullptr;
    if (client != m_outlineViewController->outlineView())
        return nullptr;
    // Made on the first edit and reused for later ones. It is made afresh if the earlier editor
    // has been deleted, since the guarded pointer is then null.
    if (!m_outlineFieldEditorView) {
        m_outlineFieldEditorView = new VLSimplifiedTextView();
        m_outlineFieldEditorView->setObjectName(QStringLiteral("VLOutlineFieldEditor"));
        m_outlineFieldEditorView->setTabChangesFocus(true);
        m_outlineFieldEditorView->setLineWrapMode(QTextEdit::NoWrap);
    }
    return m_outlineFieldEditorView;
}

VLSimplifiedTextView *VLMainWindowController::outlineFieldEditorView() const
{
    return m_outlineFieldEditorView.data();
}

// The provider is removed first, so that nothing can ask for a new editor while or after the old
// one is deleted. Calling this with no editor made is fine, as deleting null does nothing.
void VLMainWindowController::releaseOutlineFieldEditor()
{
    if (m_outlineViewController)
        m_outlineViewController->setFieldEditorProvider({});
    // Deleting it ends a cell edit that is still open.
    delete m_outlineFieldEditorView.data();
}

// --- Sheets ------------------------------------------------------------------------------------------

void VLMainWindowController::windowWillBeginSheet()
{
    // Sheets can overlap, so they are counted. With two up, the first end brings the count from 2
    // to 1 and the flag stays set; the second brings it to 0 and clears it.
    ++m_runningSheets;
    m_windowIsRunningSheet = true;
}

void VLMainWindowController::windowDidEndSheet()
{
    // Held at zero, so an unmatched end cannot make the count negative and hide the next sheet
    // that begins.
    m_runningSheets = std::max(0, m_runningSheets - 1);
    m_windowIsRunningSheet = m_runningSheets > 0;
}

void VLMainWindowController::beginSheetForAlert(const VLAlert &alert, std::function<void(int)> completion)
{
    // The answer can arrive after this controller is gone, so the callback holds a guarded pointer
    // instead of this. The sheet is counted as ended before the completion runs, which lets the
    // completion see the right state or begin another sheet.
    QPointer<VLMainWindowController> self(this);
    windowWillBeginSheet();
    VLAlertPresenter::sharedPresenter()->beginSheetModal(
        alert, m_window.data(), [self, completion = std::move(completion)](int answer, const VLAlert &) {
            if (!self)
                return;
            self->windowDidEndSheet();
            // A window torn down while the sheet was up acts on nothing.
            if (completion && self->vellumarDocument())
                completion(answer);
        });
}

void VLMainWindowController::beginSheet(QDialog *sheet, std::function<void(int)> completion)
{
    if (!sheet)
        return;
    // The flags are passed along because setParent with a parent alone clears the window flags and
    // would turn the dialog into a child widget inside the window.
    if (m_window && sheet->parentWidget() != m_window.data())
        sheet->setParent(m_window, sheet->windowFlags() | Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself on closing, so it must be allocated with new, and the caller must
    // not use its pointer after that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<VLMainWindowController> self(this);
    windowWillBeginSheet();
    // A sheet that goes with its window never finishes: its end is counted
    // all the same, once.
    auto ended = std::make_shared<bool>(false);
    // Returns true only the first time. The flag is shared because this lambda is copied into both
    // connections below; after a normal finish the later destroyed signal finds it set and does
    // not lower the count again.
    auto end = [self, ended] {
        if (*ended)
            return false;
        *ended = true;
        if (self)
            self->windowDidEndSheet();
        return true;
    };
    // end() stands first in the condition so that the sheet is counted as ended even when there is
    // no completion or the document has gone.
    QObject::connect(sheet, &QDialog::finished, this, [self, end, completion = std::move(completion)](int result) {
        if (end() && self && completion && self->vellumarDocument())
            completion(result);
    });
    // Reached first when the dialog is deleted without finishing. Only the count is corrected; the
    // completion is not called, as there is no result to give it.
    QObject::connect(sheet, &QObject::destroyed, this, [end] { end(); });
    sheet->open();
}

// --- Building the window ---------------------------------------------------------------------

void VLMainWindowController::windowDidLoad()
{
    // The guard makes this run once per controller; a second run would register the observers
    // twice and build a second set of areas.
    if (m_loaded || !m_window)
        return;
    m_loaded = true;
    m_window->setMouseTracking(true);
    auto &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, &VLMainWindowController::updateTabLabelForMap, MindMapTitleChangedNotification);

    // The outer split: the tab bar over the content.
    const QSize content = m_window->size();
    m_splitView = new VLSplitView(true, QString());
    VLSplitView::configureArea(m_splitView, QString(), 1, VLSplitView::UnlimitedDimension, false);
    m_splitView->setHandleWidth(0);
    m_splitView->setAutosaveName(QStringLiteral("DocumentContentSplitView"));
    m_window->setCentralWidget(m_splitView);

    auto *tabBarArea = new VLSplitArea(TabBarIdentifier, 24, 24, true);
    tabBarArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tabBarView = new VLTabBarView();
    tabBarArea->setContentView(m_tabBarView);
    m_splitView->insertArea(tabBarArea, 0, 24);

    m_contentSplitView = new VLSplitView(false, ContentViewIdentifier);
    VLSplitView::configureArea(m_contentSplitView, ContentViewIdentifier, 100, VLSplitView::UnlimitedDimension, false);
    m_contentSplitView->setAutosaveName(QStringLiteral("ContentSplitView"));
    m_contentSplitView->setHandleWidth(8);
    // The size asked for follows from the window's: the 720 points set by showWindow give 670
    // here.
    m_splitView->insertArea(m_contentSplitView, 1, content.height() - 50);

    auto &defaults = VLUserDefaults::standardUserDefaults();
    // Only a missing value is replaced, so a user's stored false stays. This has to happen before
    // buildContentWithNotesPosition reads the key.
    if (!defaults.objectForKey(QStringLiteral("VLShowSlidesPanel")).isValid())
        defaults.setBoolForKey(true, QStringLiteral("VLShowSlidesPanel"));

    // Fetched before the content is built, because the presentation controller is made from this
    // model.
    m_vellumarDocument = m_document ? m_document->vellumarDocument() : nullptr;

    m_tabView = new VLTabView();
    m_tabView->setDelegate(this);
    m_tabView->setTabBarView(m_tabBarView);
    // Hidden, the bar's area shrinks to 2 points (it may range up to 24);
    // shown, it is fixed at 24.
    m_tabBarView->setVisibilityHandler([this](bool visible) {
        QWidget *area = areaWithIdentifier(TabBarIdentifier);
        if (!area || !m_splitView)
            return;
        const int height = visible ? VLTabBarView::TabBarHeight : 2;
        // The area was made with a minimum of 24, so the limits are changed before the size;
        // asking for 2 first would fall below the old minimum.
        m_splitView->setMinimumDimensionOfArea(area, height);
        m_splitView->setMaximumDimensionOfArea(area, VLTabBarView::TabBarHeight);
        m_splitView->expandArea(area);
        m_splitView->setDimensionOfArea(area, height);
        m_splitView->adjustSubviews();
    });
    m_notesView = new VLNotesEditorView();
    m_notesView->setObjectName(QStringLiteral("VLNotesEditorView"));
    QPointer<VLMainWindowController> self(this);
    // Captures a guarded pointer, so a call after this controller is destroyed yields no editor
    // instead of using a dangling this.
    m_outlineViewController->setFieldEditorProvider([self](QWidget *client) -> QWidget * {
        return self ? self->windowWillReturnFieldEditor(self->window(), client) : nullptr;
    });

    buildContentWithNotesPosition(int(defaults.integerForKey(QStringLiteral("VLNotesPosition"))));

    m_splitView->restoreSavedState();
    m_splitView->adjustSubviews();
    m_tabBarView->setBarVisible(false);

    buildToolbar();

    m_sortedMapViewControllersArray.clear();
    if (VLDDocument *model = vellumarDocument()) {
        // The Initial option calls the observer during registration, so the tab view, outline,
        // notes view and toolbar must exist by now. The maps are registered ahead of selectedMap,
        // so their initial call comes first. Prior adds a call before each change of the selected
        // map as well as the one after it.
        model->addObserver(this, QStringLiteral("maps"), &VLMainWindowController::mapsChangedForKeyPath, {},
                           VLKeyValueObservingOptionNew | VLKeyValueObservingOptionInitial);
        model->addObserver(
            this, QStringLiteral("selectedMap"), &VLMainWindowController::selecteMapChangedForKeyPath, {},
            VLKeyValueObservingOptionNew | VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior);
    }
    center.addObserver(this, VLViewScaleChangedNotification, nullptr,
                       [this](const VLNotification &notification) { scaleChanged(&notification); });
    // Called once by hand for the starting scale, so scaleChanged must accept a null notification.
    scaleChanged(nullptr);
    m_tabView->awakeFromNib();
    m_tabView->setTransitionStyle(0);
    if (m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType) {
        m_tabView->setBarAlwaysVisible(false);
        m_tabView->numberOfTabsChanged();
    }
}

void VLMainWindowController::buildToolbar()
{
    // The Insert item's pull-down: the insert commands, Group among them.
    m_toolbarDelegate = new VLToolbarDelegate(m_window);
    m_toolbarDelegate->setCommandTarget(this);
    // Made without a parent. A toolbar item that takes it becomes its parent; if none does,
    // prepareForRemoval deletes it.
    auto *insertPopup = new QToolButton;
    auto *insertMenu = new QMenu;
    insertMenu->setObjectName(QStringLiteral("InsertPopupMenu"));
    // Each pair is a menu title and the command it sends to the toolbar delegate's target. A pair
    // with a null title stands for a separator, which is why the loop tests the title before using
    // either string.
    const QList<QPair<const char *, const char *>> inserts{{"Subtopic", "createChildNode:"},
                                                           {"Sibling Topic", "createSiblingNode:"},
                                                           {"Sibling Topic Before", "createSiblingBefore:"},
                                                           {"Callout", "createCallout:"},
                                                           {"Floating Topic", "createFloatingTopic:"},
                                                           {"Group", "group:"},
                                                           {nullptr, nullptr},
                                                           {"Boundary", "createBoundary:"},
                                                           {"Link Line", "createLinkLine:"},
                                                           {nullptr, nullptr},
                                                           {"Oval", "createOvalShape:"},
                                                           {"Rectangle", "createRectangleShape:"},
                                                           {"Cloud", "createCloudShape:"},
                                                           {"Text", "createTextShape:"},
                                                           {"Image...", "createImageShape:"}};
    for (const auto &[title, selector] : inserts) {
        if (!title) {
            insertMenu->addSeparator();
            continue;
        }
        insertMenu->addAction(
            m_toolbarDelegate->makeCommandAction(QString::fromLatin1(selector), VLLocalizedString(title), insertMenu));
    }
    insertPopup->setMenu(insertMenu);
    m_toolbarDelegate->setInsertPopup(insertPopup);
    m_insertPopup = insertPopup;

    m_toolbar = new VLToolbar(QStringLiteral("VLMainToolbar2"), m_window);
    m_toolbar->setDisplayMode(VLToolbar::DisplayModeIconAndLabel);
    m_toolbar->setSizeMode(VLToolbar::SizeModeRegular);
    m_toolbar->setAllowsUserCustomization(true);
    m_toolbar->setAutosavesConfiguration(true);
    m_toolbar->setDelegate(m_toolbarDelegate);
    m_window->addToolBar(m_toolbar);
}

// Moves the window's single tab view into a new area, out of any area that held it before. The
// area has no parent yet, so the caller must insert it into a split view.
QWidget *VLMainWindowController::makeMapArea(int width)
{
    auto *area = new VLSplitArea(MapContentViewIdentifier, 1, VLSplitView::UnlimitedDimension, false);
    area->setContentView(m_tabView);
    area->resize(width, area->height());
    return area;
}

void VLMainWindowController::placeSidebarAndMap(QWidget *sidebar, QWidget *map, int slidesOffset)
{
    // The split may not have been laid out yet and then reports too small a width, so the window's
    // width serves as the lower bound.
    const int contentWidth = qMax(m_contentSplitView->width(), m_window ? m_window->width() : 0);
    const bool sidebarLeft =
        VLUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("VLSidebarPosition")) != 0;
    // slidesOffset is both the index of the first free place and a factor for the slides' 200
    // points, so it must be 0 or 1. At a width of 1024 without slides the map gets 774, which with
    // the sidebar's 242 and the 8-point handle fills the width; with slides it gets 574.
    if (sidebarLeft) {
        m_contentSplitView->insertArea(sidebar, slidesOffset, 242);
        m_contentSplitView->insertArea(map, slidesOffset + 1, contentWidth - 250 - 200 * slidesOffset);
    } else {
        m_contentSplitView->insertArea(map, slidesOffset, contentWidth - 250 - 200 * slidesOffset);
        m_contentSplitView->insertArea(sidebar, slidesOffset + 1, 242);
    }
}

// Areas with factor 1 take up the change when the window is resized, while the rest keep their
// size. Areas are recognised by object name, so a new area that should grow must be added to the
// test. The inner split of map and notes, or of outline and notes, is not visited.
void VLMainWindowController::applyStretchFactors()
{
    for (VLSplitView *split : {m_contentSplitView.data(), m_splitView.data()}) {
        if (!split)
            continue;
        for (int i = 0; i < split->count(); ++i) {
            QWidget *area = split->widget(i);
            const bool map = area->objectName() == MapContentViewIdentifier
                             || area->objectName() == MapContentSplitViewIdentifier
                             || area->objectName() == ContentViewIdentifier;
            split->setStretchFactor(i, map ? 1 : 0);
        }
    }
}

// A notes position of 0 puts the notes under the outline in the sidebar; other values put them
// under the map. The outline, notes and tab views are existing widgets that are moved into new
// areas, not made here.
void VLMainWindowController::buildContentWithNotesPosition(int notesPosition)
{
    if (!m_contentSplitView)
        return;
    const bool themeEditor = m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType;
    const QSize content = m_window ? QSize(m_window->width(), m_window->height() - 50) : m_contentSplitView->size();

    int slides = 0;
    if (VLUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("VLShowSlidesPanel")) && !themeEditor) {
        auto *slidesArea = new VLSplitArea(SlidesContentViewIdentifier, 100, VLSplitView::UnlimitedDimension, true);
        // Made once and kept, so a second build of the content would reuse it. A maker may return
        // null, in which case the slides area is still inserted but stays empty.
        if (!m_presentationController) {
            if (presentationControllerMaker())
                m_presentationController = presentationControllerMaker()(vellumarDocument());
            else
                m_presentationController = VLPresentationController::initWithDocument(vellumarDocument());
        }
        if (m_presentationController) {
            if (QWidget *list = m_presentationController->slidesContainerView())
                slidesArea->setContentView(list);
            m_presentationController->viewDidMoveToWindow(m_window);
        }
        m_contentSplitView->insertArea(slidesArea, 0, 200);
        // Slide images are drawn only while the area is wide enough to show them.
        slidesArea->installEventFilter(this);
        m_observedSlidesArea = slidesArea;
        slides = 1;
    }

    QWidget *outline = m_outlineViewController->view();
    if (notesPosition != 0) {
        auto *mapSplit = new VLSplitView(true, MapContentSplitViewIdentifier);
        VLSplitView::configureArea(mapSplit, MapContentSplitViewIdentifier, 150, VLSplitView::UnlimitedDimension,
                                   false);
        mapSplit->setAutosaveName(QStringLiteral("VLNBSplitView"));
        mapSplit->setHandleWidth(8);
        auto *sidebar = new VLSplitArea(SidebarContentViewIdentifier, 150, VLSplitView::UnlimitedDimension, true);
        sidebar->setContentView(outline);
        placeSidebarAndMap(sidebar, mapSplit, slides);
        auto *mapArea = makeMapArea(content.width() - 250);
        // For a 1024 by 720 window content is 1024 by 670, so the map asks for 520 points; with
        // 142 for the notes and the 8-point handle that is exactly 670.
        mapSplit->insertArea(mapArea, 0, content.height() - 150);
        auto *notesArea = new VLSplitArea(NotesViewIdentifier, 50, VLSplitView::UnlimitedDimension, true);
        notesArea->setContentView(m_notesView);
        mapSplit->insertArea(notesArea, 1, 142);
    } else {
        auto *mapArea = makeMapArea(content.width() - 250 - 200 * slides);
        // Here the map area sits directly in the content split, so it needs the 150-point minimum
        // itself. In the other arrangement the enclosing map split carries that minimum.
        VLSplitView::configureArea(mapArea, MapContentViewIdentifier, 150, VLSplitView::UnlimitedDimension, true);
        auto *sidebarSplit = new VLSplitView(true, SidebarContentViewIdentifier);
        VLSplitView::configureArea(sidebarSplit, SidebarContentViewIdentifier, 150, VLSplitView::UnlimitedDimension,
                                   true);
        sidebarSplit->setAutosaveName(QStringLiteral("VLSideBarSplitViewSizes"));
        sidebarSplit->setHandleWidth(8);
        placeSidebarAndMap(sidebarSplit, mapArea, slides);
        // Half the height less half the 8-point handle: 670 gives 331, and two halves with the
        // handle make 670 again.
        const int half = content.height() / 2 - 4;
        auto *outlineArea = new VLSplitArea(OutlineViewIdentifier, 50, VLSplitView::UnlimitedDimension, true);
        outlineArea->setContentView(outline);
        sidebarSplit->insertArea(outlineArea, 0, half);
        auto *notesArea = new VLSplitArea(NotesViewIdentifier, 50, VLSplitView::UnlimitedDimension, true);
        notesArea->setContentView(m_notesView);
        sidebarSplit->insertArea(notesArea, 1, half);
    }
    applyStretchFactors();
}

// --- Teardown ------------------------------------------------------------------------------------

void VLMainWindowController::windowWillClose()
{
    // Ends edits in each map before its selection is cleared. A controller may have no map any
    // more, hence the test. When prepareForRemoval closes the window the array is already empty
    // and this does nothing.
    for (const auto &controller : m_sortedMapViewControllersArray) {
        controller->finishEditingVisualSettingFirstResponder(false);
        if (VLDMap *map = controller->map())
            map->clearSelectedTopicNodes();
    }
}

void VLMainWindowController::rootTopicNodeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                            const QVariant &)
{
    // A new central topic (grouping the central topic, or its undo): the
    // outline shows the tree from it.
    VLDMap *map = m_selectionObservedMap.data();
    if (m_outlineViewController && map)
        m_outlineViewController->setRepresentedObject(map->rootTopicNode());
}

// Both key paths are removed together, so code that starts observing a map must add both and
// record the map in m_selectionObservedMap. Clearing that pointer makes a repeated call do
// nothing.
void VLMainWindowController::stopObservingSelection()
{
    if (m_selectionObservedMap) {
        m_selectionObservedMap->removeObserver(this, QStringLiteral("selectedTopicNodes"),
                                               &VLMainWindowController::selectedTopicNodesChangedForKeyPath);
        m_selectionObservedMap->removeObserver(this, QStringLiteral("rootTopicNode"),
                                               &VLMainWindowController::rootTopicNodeChangedForKeyPath);
    }
    m_selectionObservedMap = nullptr;
}

void VLMainWindowController::prepareForDocumentClosing()
{
    // The window leaves the screen first: taking apart what it shows takes
    // a while for a large map, and the user has closed it already.
    if (m_window && m_window->isVisible())
        m_window->hide();
    // Observers go first, because clearing the outline, notes and canvases below changes state
    // that would otherwise call back into this half-dismantled controller.
    stopObservingSelection();
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    if (m_outlineViewController)
        m_outlineViewController->setRepresentedObject(nullptr);
    setNotesOwner(nullptr);
    releaseOutlineFieldEditor();
    // The member is emptied before the loop, so anything called from it sees no map controllers,
    // while the local copy keeps them alive until the function ends.
    const auto controllers = std::exchange(m_sortedMapViewControllersArray, {});
    {
        // The document's model goes after this: what the canvases registered
        // on it goes with it, not one key at a time here.
        const VLKVOKeyForwarder::TargetsGoing modelGoes;
        for (const auto &controller : controllers) {
            if (VLSCanvasView *canvas = controller->mapView())
                canvas->setMap(nullptr, false);
            controller->setRepresentedObject(nullptr);
        }
    }
    if (auto *window = dynamic_cast<VLDocumentWindow *>(m_window.data()))
        window->forgetDocument();
}

// The short route for when the process is ending: canvases stop their work but keep their maps,
// and the outline's tree and the controller array are left in place. hide() sends no close event,
// so no close request is raised.
void VLMainWindowController::prepareForProcessEnd()
{
    stopObservingSelection();
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    releaseOutlineFieldEditor();
    for (const auto &controller : std::as_const(m_sortedMapViewControllersArray)) {
        if (VLSCanvasView *canvas = controller->mapView())
            canvas->stopWorkForProcessEnd();
    }
    if (auto *window = dynamic_cast<VLDocumentWindow *>(m_window.data()))
        window->forgetDocument();
    if (m_window)
        m_window->hide();
}

// The complete teardown, also run by the destructor. Unlike prepareForDocumentClosing it releases
// the presentation and theme controllers, drops the document and closes the window.
void VLMainWindowController::prepareForRemoval()
{
    stopObservingSelection();
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    releaseOutlineFieldEditor();
    setNotesOwner(nullptr);
    if (m_outlineViewController)
        m_outlineViewController->setRepresentedObject(nullptr);
    // From here on a sheet that is still up ends without its completion being run, since both
    // sheet methods test this pointer.
    m_vellumarDocument = nullptr;
    const auto controllers = std::exchange(m_sortedMapViewControllersArray, {});
    for (const auto &controller : controllers)
        controller->setRepresentedObject(nullptr);
    if (m_presentationController) {
        // It is told to let go of the document before it is destroyed, while the model it was made
        // from can still be reached.
        m_presentationController->prepareForDocumentClosing();
        m_presentationController.reset();
    }
    if (m_themeChooserController) {
        m_themeChooserController->prepareForDocumentClosing();
        delete m_themeChooserController.data();
    }
    // The delegate can last until the window is deleted, so its commands must no longer point at
    // this controller.
    if (m_toolbarDelegate)
        m_toolbarDelegate->setCommandTarget(nullptr);
    // The window's pull-down, when no toolbar item took it.
    if (m_insertPopup && !m_insertPopup->parentWidget())
        delete m_insertPopup.data();
    if (auto *window = dynamic_cast<VLDocumentWindow *>(m_window.data()))
        window->forgetDocument();
    m_closedForDocument = true;
    m_document = nullptr;
    if (m_window) {
        // The member is nulled before close(), so code reached from the close event finds no
        // window. As the document was forgotten above, closeEvent accepts without asking, and
        // WA_DeleteOnClose then deletes the window.
        QMainWindow *window = m_window;
        m_window = nullptr;
        window->close();
    }
}
