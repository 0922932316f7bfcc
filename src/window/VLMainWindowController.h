#pragma once

#include "document/VLDocumentServices.h"
#include "platform/VLAttributedString.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLObject.h"
#include "shapes/VLSNewLinkLineOverlayView.h"
#include "tasks/VLICalSyncOptionsController.h"
#include "window/VLDocumentPropertiesController.h"
#include "window/VLTabView.h"
#include "window/VLToolbar.h"

#include <QList>
#include <QPointer>
#include <QToolButton>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// Posted with the document model as object when the slides area becomes wide
// enough to show slides, or too narrow (or collapsed); the slide thumbnail
// manager is meant to resume or pause rendering slide images on them.
extern const QString EnableSlideUpdatesNotification;  // "EnableSlideUpdates"
extern const QString DisableSlideUpdatesNotification; // "DisableSlideUpdates"

class QAction;
class QDialog;
class QMainWindow;
class QMimeData;
class QTextEdit;
class QWidget;
class VLCanvasViewController;
class VLDDocument;
class VLDResource;
class VLDMap;
class VLDTopicNode;
class VLFindResult;
class VLNotesEditorView;
class VLNotification;
class VLOutlineViewController;
class VLPersistentDocument;
class VLColorSetChooserController;
class VLPresenterCommands;
class VLFontSetChooserController;
class VLSplitView;
class VLThemeChooserController;
class VLTabBarView;
class VLSimplifiedTextView;
class VLTextOwnerVisual;
class VLUndoManager;
struct VLAlert;
struct VLKeyValueChange;

// The controller of a document's window.  The window is a split layout: the
// tab bar on top, then side by side the slides panel (optional), the map
// tabs with the notes pane under them or in the sidebar, and the sidebar
// outline.  One canvas controller per map shows the map in its tab; the
// controller follows the document's maps and selected map, and answers the
// window's commands (those that create topics and maps live here; the
// command router reaches them through `respondsToSelector`).
//
// Teardown runs in two steps the document calls in either order;
// each is safe to repeat.
class VLMainWindowController : public VLObject,
                               public VLDocumentWindowControlling,
                               public VLCommandTarget,
                               public VLTabViewDelegate
{
    Q_OBJECT

public:
    explicit VLMainWindowController(VLPersistentDocument *document);
    ~VLMainWindowController() override;
    // `windowNibName` names the window's layout ("VLDocument").
    static std::shared_ptr<VLMainWindowController> initWithWindowNibName(const QString &windowNibName,
                                                                         VLPersistentDocument *document);

    // The window's area identifiers.
    static const QString TabBarIdentifier;              // "TabBar"
    static const QString ContentViewIdentifier;         // "ContentView"
    static const QString SlidesContentViewIdentifier;   // "SlidesContentView"
    static const QString MapContentSplitViewIdentifier; // "MapContentSplitView"
    static const QString MapContentViewIdentifier;      // "MapContentView"
    static const QString NotesViewIdentifier;           // "NotesView"
    static const QString SidebarContentViewIdentifier;  // "SidebarContentView"
    static const QString OutlineViewIdentifier;         // "OutlineView"

    // --- VLDocumentWindowControlling -----------------------------------------
    VLPresentationControlling *presentationController() const override;
    void showWindow() override;
    void prepareForDocumentClosing() override;
    void prepareForRemoval() override;
    void prepareForProcessEnd() override;

    // --- The window ----------------------------------------------------------
    // The controller of a document window (none for any other window).
    static VLMainWindowController *windowControllerForWindow(const QWidget *window);
    QMainWindow *window() const;
    VLPersistentDocument *document() const { return m_document; }
    VLDDocument *vellumarDocument() const;
    void setVellumarDocument(VLDDocument *document);
    VLOutlineViewController *outlineViewController() const { return m_outlineViewController.get(); }
    VLSplitView *splitView() const;
    VLSplitView *contentSplitView() const;
    VLTabView *tabView() const;
    VLTabBarView *tabBarView() const;
    VLNotesEditorView *notesView() const;
    VLToolbar *toolbar() const;
    VLToolbarDelegate *toolbarDelegate() const { return m_toolbarDelegate.data(); }
    bool windowIsRunningSheet() const { return m_windowIsRunningSheet; }
    // The area with the identifier anywhere in the window's layout, or none.
    QWidget *areaWithIdentifier(const QString &identifier) const;
    // The title: the document's name with the modified mark when it has
    // unsaved changes.
    void synchronizeWindowTitleWithDocumentName();
    // Canvas controllers end in-place editing and clear their maps' selection.
    void windowWillClose();

    // The editor for a text client in the window: for the sidebar outline
    // the window's one VLSimplifiedTextView (made on first use, shared by
    // every cell edit), for any other client none (its standard editor).
    QWidget *windowWillReturnFieldEditor(QWidget *window, QObject *client);
    VLSimplifiedTextView *outlineFieldEditorView() const;

    // Builds the window's layout, toolbar, observations and tabs (once).
    void windowDidLoad();
    // Fills the content split view for the notes position (0: in the
    // sidebar, otherwise under the map).
    void buildContentWithNotesPosition(int notesPosition);

    // --- Map tabs and the selected map --------------------------------------
    const QList<std::shared_ptr<VLCanvasViewController>> &sortedMapViewControllersArray() const
    {
        return m_sortedMapViewControllersArray;
    }
    VLCanvasViewController *selectedMapViewController() const;
    VLCanvasViewController *mapViewControllerForMap(const VLDMap *map) const;
    VLTabViewItem *tabViewItemForMap(const VLDMap *map) const;
    void updateTabLabelForMap(const VLNotification &notification);
    void updateTabViewToShowSelectedMindMap();
    // Makes the map of the tab the selected map.
    void updateSelectedMap(VLTabViewItem *item);
    void setTabviewItems(const QList<VLTabViewItem *> &items);
    void moveMapAtIndex(int from, int toIndex) override;
    void removeMapAtIndex(int index);
    void scaleChanged(const VLNotification *notification);
    // The zoom controls under a canvas: the level or fit chosen in the
    // pop-up, the percentage in the field.
    void setZoomAmountFromPlacardMenu(VLCanvasViewController *controller);
    void setZoomAmountFromTextField(VLCanvasViewController *controller);
    VLUndoManager *undoManager() const;
    VLUndoManager *documentUndoManager() const { return undoManager(); }

    // --- Creating topics and maps ---------------------------------------------
    // Each takes the menu item that sent it (its data may name the clicked
    // topic node); none from keys and tests.
    void createChildNode(QAction *sender = nullptr);
    void createSiblingNode(QAction *sender = nullptr);
    void createSiblingBefore(QAction *sender = nullptr);
    void createCallout(QAction *sender = nullptr);
    void createOvalShape(QAction *sender = nullptr);
    void createRectangleShape(QAction *sender = nullptr);
    void createCloudShape(QAction *sender = nullptr);
    void createTextShape(QAction *sender = nullptr);
    void createImageShape(QAction *sender = nullptr);
    void createBoundary(QAction *sender = nullptr);
    void createFloatingTopic(QAction *sender = nullptr);
    void createMap(QAction *sender = nullptr);
    void deleteMap(QAction *sender = nullptr);
    // Moves the branch of the sender's represented topic (else the first
    // selected one) into a new map of the document, whose central topic
    // copies the topic; the two topics link to each other, topic links to
    // the moved topics follow them, and the link lines inside the branch go
    // with it.  One undo step "Create Mind Map".  Nothing in a theme editor.
    // (VLMainWindowControllerMapFromTopic.cpp)
    void createMindMapFromTopic(QAction *sender = nullptr);
    // Opens the overlay on which the user draws a new link line over the
    // selected map's canvas (none while one is open).
    void createLinkLine(QAction *sender = nullptr);
    VLSNewLinkLineOverlayView *newLinkLineOverlay() const { return m_newLinkLineOverlay.data(); }
    // Full screen: the window enters and leaves the screen-filling mode.
    void toggleFullScreen(QAction *sender = nullptr);
    // "Exit Full Screen" while the window fills the screen, else "Enter
    // Full Screen"; validation gives the menu item this title.
    QString fullScreenMenuItemTitle() const;
    // Shows or hides the window's toolbar (not while a slide show or a
    // walkthrough runs in the window).
    void toggleToolbarShown(QAction *sender = nullptr);
    // The undo and redo step of ungrouping: rebuilds the nodes' view models.
    void refreshDisplayForReparentedNodes(const QList<std::shared_ptr<VLDTopicNode>> &nodes);
    // The node of the selected map a topic command acts on.
    VLDTopicNode *lastSelectedNode() const;

    // --- Group, ungroup, delete ------------------------------------------------
    // Puts a new parent ("Subtopic", or "Floating Topic" for a floating
    // anchor) above the selected topics, in the place of the last one.
    void group(QAction *sender = nullptr);
    // Lifts the children of the selected topics one level up, after them.
    void ungroup(QAction *sender = nullptr);
    // Removes the selected branches and link lines ("delete:").
    void delete_(QAction *sender = nullptr);
    // The body of Delete; with `prompt` it asks (as a sheet) before removing
    // internal links that point into the deleted branches.
    void deleteSelectedTopicsWithPrompt(bool prompt);
    // The window's Undo and Redo: one step of the document's undo stack.
    // Undoing the typing of an open title or notes editor keeps it open with
    // the caret where the text changed; any other step ends editing and
    // clears the selection of every map first.
    void undoChanges(QAction *sender = nullptr);
    void redoChanges(QAction *sender = nullptr);
    // Whether at least one node is not a link line.
    static bool nonLinkLineInTopicNodes(const QList<VLDTopicNode *> &nodes);

    // --- Moving topics (VLMainWindowControllerTopics.cpp) -------------------------
    // Each ends in-place editing, moves the selected topics with the model's
    // node operation and names the undo step after the command.  Indent and
    // the up and down moves take the selected ordinary topics in tree order
    // (indent and down from the last, up from the first); outdent and left
    // take the selection in the order it was made.
    void indent(QAction *sender = nullptr);
    void outdent(QAction *sender = nullptr);
    void moveTopicRight(QAction *sender = nullptr);
    void moveTopicLeft(QAction *sender = nullptr);
    void moveTopicUp(QAction *sender = nullptr);
    void moveTopicDown(QAction *sender = nullptr);

    // --- Selection ------------------------------------------------------------------
    // The central topic and every visible node, in depth-first order.
    void selectAll(QAction *sender = nullptr);
    // The selected ordinary topics' siblings, children or visible
    // descendants join them; other selected nodes stay selected.
    void selectSiblings(QAction *sender = nullptr);
    void selectChildren(QAction *sender = nullptr);
    void selectDescendants(QAction *sender = nullptr);
    // The sender's represented node alone, then as the commands above.
    void selectThisTopic(QAction *sender = nullptr);
    void selectThisTopicAndSiblings(QAction *sender = nullptr);
    void selectThisTopicAndChildren(QAction *sender = nullptr);
    void selectThisTopicAndDescendants(QAction *sender = nullptr);

    // --- Zoom -------------------------------------------------------------------------
    void zoomIn(QAction *sender = nullptr);
    void zoomOut(QAction *sender = nullptr);
    void zoomToActualSize(QAction *sender = nullptr);
    void zoomToFitMap(QAction *sender = nullptr);
    // Beeps with nothing selected.
    void zoomToFitSelection(QAction *sender = nullptr);
    // Collapse, one, two or all levels, or focus (the item's tag) for the
    // selected topics, on the selected map's canvas.
    void expandChildrenLevels(QAction *sender);
    // The placard's field in place of its pop-up, showing the scale with
    // all of its text selected; closing puts the pop-up back.
    void showZoomTextField(VLCanvasViewController *controller);
    void closeZoomTextField(VLCanvasViewController *controller);
    // A key in the shown field: Return (and leaving the field) zooms to the
    // typed percentage and closes the field, Escape closes it, Up and Down
    // step the scale by 1 % and keep it.  False for any other key.
    bool performZoomFieldKey(VLCanvasViewController *controller, int key);

    // --- Topic commands ------------------------------------------------------------------
    // Asks for one file and attaches it to the last selected topic; a file
    // the document cannot take is reported and nothing is attached.
    void addAttachedFile(QAction *sender = nullptr);
    // Opens the hyperlink editor on the last selected topic with a new link
    // ("http://") in editing mode; nothing in a theme-editor document.
    void addHyperlink(QAction *sender = nullptr);
    // The sender's tag is the shape code (0: inherit again); the represented
    // node, else every selected node but boundaries and link lines.
    void changeTopicShape(QAction *sender = nullptr);
    void resetTopicFormatting(QAction *sender = nullptr);
    void revertToDefaultLayout(QAction *sender = nullptr);
    void resetTopicLocation(QAction *sender = nullptr);
    void arrangeSubTopics(QAction *sender = nullptr);
    // In-place editing of the last selected node's text (a link line beeps).
    void editSelectedTopic(QAction *sender = nullptr);
    void editTopicNotes(QAction *sender = nullptr);

    // --- For the text editors ----------------------------------------------------
    // Fills the title and notes editors' window hooks; `currentWindow`
    // finds the window of the document the user works in.  The hooks lay
    // out and scroll the selected canvas (a followed topic link), give the
    // notes pane, tell whether a presentation runs, and paste copied topics
    // into the map while an editor has the focus.
    static void installTextEditorWindowHooks(std::function<VLMainWindowController *()> currentWindow);
    // The topics, with their branches, on the clipboard as a topic tree,
    // marked as copied inside the program; false for none to copy.
    static bool copyTopicsToClipboard(const QList<VLDTopicNode *> &nodes);

    // --- The clipboard (VLMainWindowControllerPasteboard.cpp) ----------------------
    // Copy: the selected topics as a topic tree with the in-program marker,
    // and their outline as plain text and HTML.  Beeps with nothing to copy.
    void copy(QAction *sender = nullptr);
    // Cut: the selected branches as a topic tree (every node marked
    // selected), then removed in one undo step "Cut".
    void cut(QAction *sender = nullptr);
    // --- Document commands (VLMainWindowControllerDocument.cpp) -------------------
    // The document properties sheet (not for a theme editor); in-place
    // editing ends first.
    void editDocumentProperties(QAction *sender = nullptr);
    VLDocumentPropertiesController *documentPropertiesController() const { return m_tempDPController.data(); }
    VLDocumentPropertiesController *tempDPController() const { return m_tempDPController.data(); }

    // --- Commands other subsystems carry out (VLMainWindowControllerPresenter.cpp) ----
    // Passed on to the window's presentation controller (nothing without
    // one).  Starting while a presentation runs ends it instead; next and
    // previous follow the mode (slide show: slides, walkthrough: steps,
    // editing: nothing); first and last count the intro slide when it is
    // shown (1 and n) and not when hidden (0 and n - 1), and in a
    // walkthrough go to the previous and next map.
    void presenterCreateSlideFromSelection(QAction *sender = nullptr);
    void presenterStartPresentation(QAction *sender = nullptr);
    void presenterStartPresentationFromSelectedSlide(QAction *sender = nullptr);
    void presenterStartWalkthrough(QAction *sender = nullptr);
    // The sender's tag becomes "PresenterWindowedViewSize", with or without
    // a presentation controller.
    void presenterChooseWindowedViewSize(QAction *sender = nullptr);
    void presenterSetPresentationMode(QAction *sender = nullptr);
    void presenterNextSlide(QAction *sender = nullptr);
    void presenterPreviousSlide(QAction *sender = nullptr);
    void presenterIntroSlide(QAction *sender = nullptr);
    void presenterFirstSlide(QAction *sender = nullptr);
    void presenterLastSlide(QAction *sender = nullptr);
    void presenterShowSlideSelector(QAction *sender = nullptr);
    void presenterPrintSlides(QAction *sender = nullptr);
    // Not in a theme editor: the shared task report window, and a new
    // calendar sync options sheet each time (kept until the next).
    void showTaskReports(QAction *sender = nullptr);
    void syncWithICal(QAction *sender = nullptr);
    VLICalSyncOptionsController *tempICalSettingsController() const { return m_tempICalSettingsController.data(); }
    // The live link of the image the sender names (its represented object,
    // else the image of the selected topic): edited in its source
    // application, or removed.
    void editRoundtripData(QAction *sender = nullptr);
    void removeRoundtripData(QAction *sender = nullptr);
    VLDResource *roundtripResource(QAction *sender) const;
    // Whether the outline holds the keyboard focus.
    bool outlineHasFocus() const;

    // The selected map as a whole: the map, its PDF picture, its outline, and
    // live-link data made only when a reader asks for it.
    void copyMindMap(QAction *sender = nullptr);
    // Paste, in this order: a copied map, a topic tree (above the target's
    // children with Ctrl+Alt held), an image file, an image URL, a
    // live-linked picture, a picture.
    void paste(QAction *sender = nullptr);
    // Text on the clipboard as the target's title, or as topics nested by the
    // lines' indentation (callouts at the first level for the Callouts ones).
    void pastePlainTextAsContents(QAction *sender = nullptr);
    void pasteRichTextAsContents(QAction *sender = nullptr);
    void pastePlainTextAsSubtopics(QAction *sender = nullptr);
    void pastePlainTextAsCallouts(QAction *sender = nullptr);
    void pasteRichTextAsSubtopics(QAction *sender = nullptr);
    void pasteRichTextAsCallouts(QAction *sender = nullptr);
    // Pastes a topic-tree dictionary into the selected map below the last
    // selected node; the caller names the undo step.
    void pasteTopicsFromDictionary(const QVariantMap &dictionary, bool above);
    // The live-link data of the selected map as it is now (the clipboard
    // asks when a reader wants it); empty, with a warning, for other types.
    QByteArray pasteboardProvideDataForType(const QString &type) override;
    // The outline text of a node dictionary and its branch, from the live
    // topics of the document, at `indentLevel` tabs.
    void appendTopicAttributedStringFromDict(const QVariantMap &dictionary, VLAttributedString &string,
                                             int indentLevel) const;

    // Lines of a text paste: a line, or the lines nested below the line
    // before it.
    struct PastedLine
    {
        VLAttributedString text;
        bool nested = false;
        std::vector<PastedLine> children;
    };
    // The structured lines of pasted text (plain: by leading white space;
    // rich: by leading white space, else by paragraph indent) and the number
    // of lines placed.
    static std::vector<PastedLine> structuredLinesFromString(const QString &text, int *topicCounter);
    static std::vector<PastedLine> structuredLinesFromAttributedString(const VLAttributedString &text,
                                                                       int *topicCounter);
    // Creates the topics of the lines below `parent` (`rich`: the lines keep
    // their formatting).
    void addSubtopicsFromArray(const std::vector<PastedLine> &lines, VLDTopicNode *parent, bool useCallouts, bool rich);
    // A text paste creates at most this many topics, and asks first above
    // the second number.
    static constexpr int MaximumPastedTopics = 500;
    static constexpr int PastedTopicsWithoutAsking = 200;

    // --- Spelling ----------------------------------------------------------------
    // Check Document Now when neither the canvas nor the notes editor has
    // the keyboard: an open title editor, or the notes while they have the
    // focus, go on from their selection; otherwise the selected canvas's
    // spelling walk runs (VLCanvasSpelling).
    void checkSpelling(QAction *sender = nullptr);
    // The selected canvas's spelling walk from the last selected topic of
    // its map (VLCanvasSpelling::checkSpelling).
    void checkSpellingOnSelectedCanvas();

    // --- Speech (VLMainWindowControllerSpeech.cpp) -------------------------------
    // Reads what the window's focus holds: the selected text of a title or
    // notes editor (a beep when none), else the selected topics of the
    // canvas or outline in the map's order (a beep when none).
    void startSpeakingSelection(QAction *sender = nullptr);
    // Reads the visible topics of the selected map in its order; the second
    // follows each title with the topic's notes.
    void startSpeakingMindMap(QAction *sender = nullptr);
    void startSpeakingMindMapAndNotes(QAction *sender = nullptr);
    void stopSpeakingAnything(QAction *sender = nullptr);
    // The selected map's visible topics, callouts, shapes and floating
    // topics, root first in the map's order.
    QList<VLDTopicNode *> visibleTextCapableTopicNodes() const;
    // --- Find (VLMainWindowControllerFind.cpp) --------------------------------------
    // Use Selection for Find: the selected text of the editor the user works
    // in becomes the shared find string, and the find panel takes it up.
    void enterTextIntoFindPanel(QAction *sender = nullptr);
    // Walk the selected map one match at a time from where the user is (the
    // edited title, the selected topics, the outline row or its editor, the
    // notes), through title, notes and screenplay, going round the map once;
    // a beep when nothing matches or the find string is empty.
    void findNext(QAction *sender = nullptr);
    void findPrevious(QAction *sender = nullptr);
    // The commands' body: whether a match was shown.
    bool findInDirection(bool forward);
    // The matches of the needle in one text of the node, with the shared
    // matching settings; none in a theme-editor document.
    QList<std::shared_ptr<VLFindResult>> findNeedle(const QString &needle, const QString &haystack, VLDTopicNode *node,
                                                    int component) const;
    // The text-capable node before `node` in the map's pre-order, going
    // round; the map's root for a node outside its tree.
    VLDTopicNode *findPreviousSearchCandidateTopicNodeBefore(VLDTopicNode *node) const;
    // Brings the window forward, selects the match's topic (opening its
    // collapsed branch) and selects the match in the editor of its
    // component, with a short highlight.
    void showFindResult(const std::shared_ptr<VLFindResult> &result);
    // Selects the match in the editor of its component on the selected
    // canvas (the title editor, the notes pane), with a short highlight.
    void showFoundRangeInEditor(const VLFindResult &result);
    // Opens the collapsed branches above the node and lays the canvas out.
    void revealTopicNode(VLDTopicNode *node);
    // Called after Use Selection for Find changed the find string (the
    // application's find panel takes it up).
    static void setFindStringTakeUpHandler(std::function<void()> handler);
    bool isThemeEditorWindow() const;

    // --- Sheets ------------------------------------------------------------------
    // Shows the alert as a window-modal sheet on the window and calls
    // `completion` with the answer once the user has chosen (at once when
    // the window is not on screen, or when the alert presenter answers by
    // itself).  The window's event loop keeps running meanwhile.
    void beginSheetForAlert(const VLAlert &alert, std::function<void(int returnCode)> completion);
    // Opens the dialog as a window-modal sheet on the window (`open()`, no
    // nested event loop) and calls `completion` with its result when it
    // closes.  The dialog is deleted after it closes.
    void beginSheet(QDialog *sheet, std::function<void(int result)> completion = {});
    // The window's sheet bookkeeping: `windowIsRunningSheet` from the first
    // to the second.
    void windowWillBeginSheet();
    void windowDidEndSheet();


    // --- Inspectors (VLMainWindowControllerInspection.cpp) ----------------------
    // Appends what the inspectors edit: in an ordinary or theme-editor
    // document with a selected map, the map's selected topic nodes, or the
    // map itself when none is selected.
    void addInspectedObjects(QList<std::shared_ptr<VLObject>> &objects) const;

    // --- Panes --------------------------------------------------------------------
    // Rebuilds the content split with the notes pane in the sidebar (0) or
    // under the map; the tab view, the notes editor, the outline and the
    // presentation controller stay the same objects.
    void setNotesPosition(int position);
    // Moves the sidebar left (non-zero) or right (0) of the map; sizes stay.
    void setSidebarPosition(int position);
    // The window has no format bar: nothing changes.
    void setShowFormatBar(bool show);
    // Brings the notes pane up, opening the sidebar first when the notes lie
    // in it; while a slide show or walkthrough runs the presentation shows
    // the notes instead.  With `makeFirstResponder` the notes editor gets
    // the keyboard.
    void showNotesMakingFirstResponder(bool makeFirstResponder);
    void showNotes(QAction *sender = nullptr);
    void showAndMakeNotesFirstResponder(QAction *sender = nullptr);
    // Menu and toolbar toggles of the three panes.
    void toggleShowNotes(QAction *sender = nullptr);
    void toggleShowOutlineView(QAction *sender = nullptr);
    void toggleShowPresentationSlides(QAction *sender = nullptr);
    // The slides area changed its size: slide images are rendered only
    // while it is shown at least 50 points wide ("EnableSlideUpdates" /
    // "DisableSlideUpdates" with the document model).
    void slidesSizeChanged();
    // A pane counts as hidden when it is missing, collapsed or less than 50
    // points across (high for the notes, wide for the others).
    bool isPaneHidden(const QString &identifier) const;
    // Whether the notes are hidden, their pane or (with the notes in the
    // sidebar) the sidebar.
    bool areNotesHidden() const;

    // --- Choosers ----------------------------------------------------------------
    // The theme chooser as a sheet: one per window, reused.
    void chooseTheme(QAction *sender = nullptr);
    // A new font-set (colour-set) chooser as a sheet for the selected map.
    void chooseFontSet(QAction *sender = nullptr);
    void chooseColorSet(QAction *sender = nullptr);
    VLThemeChooserController *themeChooserController() const;
    VLFontSetChooserController *fontSetChooserController() const;
    VLColorSetChooserController *colorSetChooserController() const;

    // --- Commands ---------------------------------------------------------------
    static const QStringList &windowSelectors();
    bool respondsToSelector(const QString &selector) const override;
    void performSelector(const QString &selector, QAction *sender) override;
    // The one rule set of the window's commands: menus, toolbar, canvas and
    // outline all ask here.  Decides whether the item is enabled and, for
    // menu items, sets titles, tool tips, keys and check marks.  Commands
    // that are not built yet are ruled by name already.  The item may be
    // none (a request without an item).
    bool validateUserInterfaceItem(const QString &selector, QAction *item) override;

    // --- Tab view delegate ----------------------------------------------------
    void tabViewWillSelectTabViewItem(VLTabView *tabView, VLTabViewItem *item) override;
    void tabViewDidSelectTabViewItem(VLTabView *tabView, VLTabViewItem *item) override;
    void tabViewDidChangeNumberOfTabViewItems(VLTabView *tabView) override;
    void tabViewItemChosen(VLTabViewItem *item) override;
    void tabViewItemRemovalRequested(VLTabViewItem *item) override;

    // Installed by the application: what every new window gets (menus,
    // command target), and who decides when the user closes a window (the
    // unsaved-changes question).  Without a close handler closing the
    // window closes the document.
    static void setWindowMadeHandler(std::function<void(VLMainWindowController *controller)> handler);
    static void setCloseRequestHandler(std::function<void(VLPersistentDocument *document)> handler);
    // The image panel of `createImageShape` (tests install their own): the
    // chosen file, or empty when cancelled.
    static void setImageChooser(std::function<QString(QWidget *parent)> chooser);
    // Makes the presentation controller of a window built with the slides
    // panel (tests install fakes); none installed: the program's own.
    using PresentationControllerMaker = std::function<std::unique_ptr<VLPresentationControlling>(VLDDocument *)>;
    static void setPresentationControllerMaker(PresentationControllerMaker maker);

protected:
    // Follows the slides area's size.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mapsChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);
    void selecteMapChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                     const QVariant &userInfo);
    void rootTopicNodeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                        const QVariant &userInfo);
    void selectedTopicNodesChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                             const QVariant &userInfo);
    void bindNotesEditor();
    // The selected map when it has a tree to group in, its canvas's title
    // editing finished; null otherwise.
    VLDMap *selectedMapForRegrouping();
    void setNotesOwner(VLDTopicNode *node);
    void stopObservingSelection();
    void setZoomDisplay(VLCanvasViewController *controller, double scale);
    void connectZoomControls(VLCanvasViewController *controller);
    QWidget *makeMapArea(int width);
    void placeSidebarAndMap(QWidget *sidebar, QWidget *map, int slidesOffset);
    // The map side grows with the window; the panes keep their size.
    void applyStretchFactors();
    // The split view holding the area, and the area, by identifier.
    VLSplitView *splitHolding(const QString &identifier) const;
    // Collapses at once, makes it at least 150 across, then expands it with
    // animation.
    void openArea(const QString &identifier);
    // Shared by the sidebar and slides toggles.
    void toggleSideArea(const QString &identifier);
    // The notes and sidebar areas with their splits, given this least
    // dimension and no greatest.
    struct PaneAreas
    {
        VLSplitView *notesSplit = nullptr;
        QWidget *notes = nullptr;
        VLSplitView *sidebarSplit = nullptr;
        QWidget *sidebar = nullptr;
    };
    PaneAreas notesAndSidebar(int minimum) const;
    void focusSelectedCanvas();
    // The presentation controller's commands, when it has any.
    VLPresenterCommands *presenterCommands() const;
    // The toolbar "VLMainToolbar2" with its delegate and Insert pull-down.
    void buildToolbar();
    // The presentation rules; `decided` tells whether they settled the
    // request (with the answer returned).
    bool validatePresentationItem(const QString &selector, QAction *item, bool &decided) const;
    // The command table and the window's own commands.
    bool validateCommandItem(const QString &selector, QAction *item);
    bool canEnterTextIntoFindPanel() const;
    // The focus widget of the active window, else of this window.
    QWidget *findFirstResponder() const;
    // The text view whose selection Use Selection for Find takes: the focus
    // widget, or on the canvas the open title editor of a selected topic.
    QTextEdit *textViewForUseSelection() const;
    // The font-set and colour-set commands' shared steps.
    template <typename Chooser>
    void openSetChooser(QPointer<Chooser> &current, const QString &windowNibName);
    // Brings the central topic of each map without a saved view to the
    // middle of its canvas, once the canvases have their real size.
    void centreCanvasesWithoutSavedView();

    // The creation steps shared by the topic commands.
    enum class Creation { Subtopic, SiblingAfter, SiblingBefore, Callout, Shape, Boundary, FloatingTopic };
    std::shared_ptr<VLDTopicNode> createNode(Creation kind, int type, const QString &text, QAction *sender,
                                             const std::function<void(VLDTopicNode &)> &settings,
                                             const QString &undoName);
    void createShape(int shapeType, const QString &text, bool plain, const QString &undoName, QAction *sender);
    VLDTopicNode *targetNode(QAction *sender) const;
    void updateInspectorsForStructuralChange() const;
    // Asks (as sheets) before the map goes and strips the internal links
    // into it; `remove` runs once the user agreed.
    void confirmMapRemoval(const std::shared_ptr<VLDMap> &map, std::function<void()> remove);
    void nameUndoStepForEditing(const QString &name) const;
    // The shared steps of the six moves.
    enum class Move { Indent, Outdent, Left, Up, Down };
    void moveSelectedTopics(Move move, const QString &undoName);
    // Clears the selection and selects the nodes, in their order.
    void replaceSelection(VLDMap &map, const QList<VLDTopicNode *> &nodes);
    // The nodes a layout reset acts on: the represented node alone (which
    // becomes the selection), else the selection.
    QList<VLDTopicNode *> nodesForLayoutReset(QAction *sender);
    // Groups under a new central topic that takes the current one.
    void groupCentralTopic(VLDMap &map);

    void undoOrRedoKeepingTextEditing(bool undoing);

    // The clipboard's shared steps.
    // The selected map, its selection first replaced by the node a context
    // menu item names; null without a map.
    VLDMap *mapSelectingRepresentedNode(QAction *sender);
    void pasteTextWithFirstLevelAsCallouts(bool rich, bool asCallouts, QAction *sender);
    void pasteTextAsContents(bool rich, QAction *sender);
    void createPastedTopics(const std::vector<PastedLine> &lines, VLDTopicNode *target, bool asCallouts, bool rich);
    void pasteMapFromDictionary(const QVariantMap &dictionary);
    bool pasteImageFromClipboard(const QMimeData &data, VLDTopicNode *target);
    void placePastedImage(VLDTopicNode *target, const QVariantMap &imageDictionary);
    VLAttributedString outlineOfEntries(const QVariantList &entries) const;

    VLPersistentDocument *m_document;
    QPointer<VLDDocument> m_vellumarDocument;
    std::shared_ptr<VLOutlineViewController> m_outlineViewController;
    std::unique_ptr<VLPresentationControlling> m_presentationController;
    QPointer<VLThemeChooserController> m_themeChooserController;
    QPointer<VLFontSetChooserController> m_tempFSController;
    QPointer<VLColorSetChooserController> m_tempCSController;
    QPointer<VLDocumentPropertiesController> m_tempDPController;
    QPointer<VLICalSyncOptionsController> m_tempICalSettingsController;
    QPointer<QWidget> m_observedSlidesArea;
    QPointer<QMainWindow> m_window;
    QPointer<VLSplitView> m_splitView;
    QPointer<VLSplitView> m_contentSplitView;
    QPointer<VLTabView> m_tabView;
    QPointer<VLTabBarView> m_tabBarView;
    QPointer<VLNotesEditorView> m_notesView;
    QPointer<VLToolbar> m_toolbar;
    QPointer<VLToolbarDelegate> m_toolbarDelegate;
    QPointer<QToolButton> m_insertPopup;
    QPointer<VLSNewLinkLineOverlayView> m_newLinkLineOverlay;
    QPointer<VLSimplifiedTextView> m_outlineFieldEditorView;
    void releaseOutlineFieldEditor();
    QList<std::shared_ptr<VLCanvasViewController>> m_sortedMapViewControllersArray;
    QPointer<VLDMap> m_selectionObservedMap;
    std::shared_ptr<VLTextOwnerVisual> m_notesOwner;
    bool m_windowIsRunningSheet = false;
    int m_runningSheets = 0;
    bool m_loaded = false;
    bool m_closedForDocument = false;
};
