// The one rule set that decides whether each of the window's commands is
// enabled (and, for menu items, its title, tool tip, key and check mark),
// and the three chooser commands beside it.  Every rule reads only cheap
// state: the selection, counts, pane sizes and clipboard formats; none walks
// the map or lays it out.

#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLPersistentDocument.h"
#include "inspectors/VLColorSetChooserController.h"
#include "inspectors/VLFontSetChooserController.h"
#include "inspectors/VLThemeChooserController.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLFindPasteboard.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextEditingSupport.h"
#include "window/VLSplitView.h"

#include "window/VLToolbar.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QTextEdit>

#include <algorithm>

// Answers, for one selector and an optional action, whether the command may run now, and rewrites
// the action's texts, shortcut and check mark while answering. validateUserInterfaceItem tries the
// theme editor's block list first, then the presentation rules, then the general command table;
// the first stage that decides ends the search. The helpers keep no result between calls, so the
// action must be validated again after the state changes. The chooser commands at the end refuse
// to open over a running sheet, and share one helper that pairs the begin and end calls on the
// window.
VL_LOGGER(VLMainWindowControllerValidation)

namespace {

using Nodes = QList<VLDTopicNode *>;

// Actions a theme-editor document never offers.
const QSet<QString> &themeEditorDisabledActions()
{
    // Selectors are compared whole and case sensitively, trailing colon included, so an entry
    // without the colon would never match.
    static const QSet<QString> actions{QStringLiteral("editDocumentProperties:"),
                                       QStringLiteral("findNext:"),
                                       QStringLiteral("findPrevious:"),
                                       QStringLiteral("showTaskReports:"),
                                       QStringLiteral("presenterStartPresentationFromSelectedSlide:"),
                                       QStringLiteral("presenterStartWalkthrough:"),
                                       QStringLiteral("presenterPrintSlides:"),
                                       QStringLiteral("presenterSetPresentationMode:"),
                                       QStringLiteral("presenterNextSlide:"),
                                       QStringLiteral("presenterPreviousSlide:"),
                                       QStringLiteral("presenterIntroSlide:"),
                                       QStringLiteral("presenterFirstSlide:"),
                                       QStringLiteral("presenterShowSlideSelector:"),
                                       QStringLiteral("presenterCreateSlideFromSelection:"),
                                       QStringLiteral("presenterStartPresentation:"),
                                       QStringLiteral("presenterChooseWindowedViewSize:"),
                                       QStringLiteral("presenterLastSlide:"),
                                       QStringLiteral("addHyperlink:"),
                                       QStringLiteral("addAttachedFile:"),
                                       QStringLiteral("enterTextIntoFindPanel:"),
                                       QStringLiteral("createMindMapFromTopic:"),
                                       QStringLiteral("editRoundtripData:"),
                                       QStringLiteral("removeRoundtripData:"),
                                       QStringLiteral("copyMindMap:"),
                                       QStringLiteral("syncWithICal:"),
                                       QStringLiteral("toggleShowPresentationSlides:")};
    return actions;
}

// What a running slide show or walkthrough leaves to the user.
const QSet<QString> &selectionActions()
{
    static const QSet<QString> actions{QStringLiteral("selectAll:"),
                                       QStringLiteral("selectSiblings:"),
                                       QStringLiteral("selectChildren:"),
                                       QStringLiteral("selectDescendants:"),
                                       QStringLiteral("selectThisTopic:"),
                                       QStringLiteral("selectThisTopicAndChildren:"),
                                       QStringLiteral("selectThisTopicAndSiblings:"),
                                       QStringLiteral("selectThisTopicAndDescendants:")};
    return actions;
}

// Tells a menu entry from an action that sits only on a toolbar or button, by looking for a QMenu
// among the objects the action was added to. An action placed in both a menu and a toolbar counts
// as a menu item, so its shared text changes in both places.
bool isMenuItem(const QAction *item)
{
    if (!item)
        return false;
    const QList<QObject *> holders = item->associatedObjects();
    return std::any_of(holders.begin(), holders.end(), [](QObject *holder) { return qobject_cast<QMenu *>(holder); });
}

// An action that never had the dynamic property yields an invalid QVariant, which reads as false,
// so ordinary items need no marking.
bool isAlternate(const QAction *item)
{
    return item && item->property("alternate").toBool();
}

int tagOf(const QAction *item)
{
    return VLCommandRouter::tagOfAction(item);
}

// Takes the untranslated text and localizes it here, whereas setToolTip expects text that is
// already localized. Like the other setters it accepts a null action, because a rule can be asked
// for its answer alone.
void setTitle(QAction *item, const char *text)
{
    if (item)
        item->setText(VLLocalizedString(text));
}

void setToolTip(QAction *item, const QString &tip)
{
    if (item)
        item->setToolTip(tip);
}

void setCheckMark(QAction *item, bool on)
{
    if (!item)
        return;
    // Checkable comes first because Qt shows a check only on a checkable action. setChecked can
    // emit toggled but not triggered, so validating an item does not run a command connected to
    // triggered.
    item->setCheckable(true);
    item->setChecked(on);
}

// The Option alternate and the plain item of the start commands differ
// only in their texts.
void setStartTexts(QAction *item, const char *title, const char *tip, const char *alternateTitle,
                   const char *alternateTip)
{
    const bool alternate = isAlternate(item);
    setTitle(item, alternate ? alternateTitle : title);
    setToolTip(item, VLLocalizedString(alternate ? alternateTip : tip));
}

// The const_cast only satisfies the list's element type; the node is compared by address and not
// changed. A null node gives false, so with no map, and therefore no root, the containsRoot tests
// below do not match.
bool containsNode(const Nodes &nodes, const VLDTopicNode *node)
{
    return node && nodes.contains(const_cast<VLDTopicNode *>(node));
}

// Skips null entries, and gives false for an empty list. A rule written as !anyNode(...) therefore
// passes on an empty selection and needs its own test that something is selected.
template <typename Test>
bool anyNode(const Nodes &nodes, Test test)
{
    return std::any_of(nodes.begin(), nodes.end(), [&](VLDTopicNode *node) { return node && test(*node); });
}

bool isChildOf(const VLDTopicNode &node, const VLDTopicNode *parent)
{
    return parent && node.parent().get() == parent;
}

// Compares by identity with the parent's first child. A node without a parent is neither first nor
// last, so the root has to be excluded separately by the move rules.
bool isFirstChild(const VLDTopicNode &node)
{
    const auto parent = node.parent();
    return parent && !parent->children().isEmpty() && parent->children().first().get() == &node;
}

bool isLastChild(const VLDTopicNode &node)
{
    const auto parent = node.parent();
    return parent && !parent->children().isEmpty() && parent->children().last().get() == &node;
}

bool isExpanded(const VLDTopicNode &node)
{
    return node.view() && node.view()->isExpanded();
}

// The clipboard owns the returned data and may replace it when its contents change, so callers use
// the pointer at once and do not store it. Null means there is no clipboard or no data.
const QMimeData *clipboardData()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

} // namespace

// --- The order of evaluation ---------------------------------------------------------------------

bool VLMainWindowController::validateUserInterfaceItem(const QString &selector, QAction *item)
{
    // Without a document every command is off. This test also guards the two functions called
    // below, which use vellumarDocument() without checking it again.
    if (!vellumarDocument())
        return false;
    const bool themeEditor = m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType;
    // Comes before the presentation rules, so a blocked selector stays off whatever the
    // presentation state, and its item's texts are left as they were.
    if (themeEditor && themeEditorDisabledActions().contains(selector))
        return false;
    if (presentationController()) {
        // The return value counts only when decided comes back true; otherwise the command goes on
        // to the general table.
        bool decided = false;
        const bool enabled = validatePresentationItem(selector, item, decided);
        if (decided)
            return enabled;
        // Reached only when no presentation runs or the running one is in mode 2, since the other
        // modes have already refused this selector. Only the check mark is set here; the command
        // table has no rule for it and so enables it.
        if (selector == QLatin1String("presenterChooseWindowedViewSize:")) {
            if (isMenuItem(item))
                setCheckMark(item, tagOf(item)
                                       == VLUserDefaults::standardUserDefaults().integerForKey(
                                           QStringLiteral("PresenterWindowedViewSize")));
        }
    }
    return validateCommandItem(selector, item);
}

// --- Presentation rules ------------------------------------------------------------------------------

bool VLMainWindowController::validatePresentationItem(const QString &selector, QAction *item, bool &decided) const
{
    // Needs both a presentation controller and a document, which the caller has checked. Not
    // running and running are two separate rule sets, and an item whose texts differ between them
    // must be written in both, or it keeps the texts of the state before.
    const VLPresentationControlling *presentation = presentationController();
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model->selectedMap();
    const bool hasSelection = map && !map->selectedTopicNodes().isEmpty();
    // Starts as true so that each plain return below is final. Only the fall-through paths set it
    // back to false, and a new path meant for the command table must do the same.
    decided = true;

    if (!presentation->isRunningPresentation()) {
        static const QSet<QString> runningOnly{
            QStringLiteral("presenterSetPresentationMode:"), QStringLiteral("presenterNextSlide:"),
            QStringLiteral("presenterPreviousSlide:"),       QStringLiteral("presenterIntroSlide:"),
            QStringLiteral("presenterFirstSlide:"),          QStringLiteral("presenterLastSlide:"),
            QStringLiteral("presenterShowSlideSelector:")};
        if (runningOnly.contains(selector))
            return false;
        if (selector == QLatin1String("presenterCreateSlideFromSelection:")) {
            setTitle(item, isAlternate(item) ? "Create Slide From Selection, with Leaf Selected Topics Collapsed"
                                             : "Create Slide From Selection");
            return hasSelection;
        }
        if (selector == QLatin1String("presenterStartPresentation:")) {
            setStartTexts(item, "Start Presentation",
                          "Start running a full screen presentation. To run your presentation in the current "
                          "window, hold down the Option key while starting the presenter.",
                          "Start Presentation in Window", "Start running a presentation without resizing the window.");
            // While a presentation runs, this same action is given Control+Period as the shortcut
            // for ending it. Clearing it here keeps that key from starting a presentation
            // afterwards.
            if (item)
                item->setShortcut(QKeySequence());
            return !model->visiblePresentationSlides().isEmpty();
        }
        if (selector == QLatin1String("presenterStartPresentationFromSelectedSlide:")) {
            setStartTexts(item, "Start Presentation from Selected Slide",
                          "Start running a full screen presentation from the selected slide. To run your "
                          "presentation in the current window, hold down the Option key while starting the presenter.",
                          "Start Presentation from Selected Slide in Window",
                          "Start running a presentation without resizing the window, starting from the selected "
                          "slide.");
            return presentation->hasSelectedSlide();
        }
        if (selector == QLatin1String("presenterStartWalkthrough:")) {
            setStartTexts(item, "Start Walkthrough",
                          "Start running a full screen walkthrough. To run your walkthrough presentation in the "
                          "current window, hold down the Option key while starting the walkthrough.",
                          "Start Walkthrough in Window",
                          "Start running a walkthrough presentation without resizing the window.");
            return true;
        }
        if (selector == QLatin1String("presenterPrintSlides:"))
            return !model->presentationSlides().isEmpty();
        // No rule matched and nothing is running, so the command table decides; the true returned
        // here is ignored.
        decided = false;
        return true;
    }

    // The code below treats 0 as the slide show, 1 as the walkthrough and 2 as editing.
    const int mode = presentation->presentationMode();
    if (selector == QLatin1String("presenterStartPresentationFromSelectedSlide:")
        || selector == QLatin1String("presenterStartWalkthrough:")
        || selector == QLatin1String("presenterPrintSlides:"))
        return false;
    if (selector == QLatin1String("presenterSetPresentationMode:")) {
        const int tag = tagOf(item);
        // For mode 1 the item tagged 1 gets the check and those tagged 0 and 2 lose it. With a
        // mode outside 0 to 2 the marks stay as they are.
        if (mode >= 0 && mode <= 2 && isMenuItem(item))
            setCheckMark(item, tag == mode);
        // Only tag 0, the slide show, depends on there being a visible slide; the other tags can
        // be chosen in a document without slides.
        return tag != 0 || !model->visiblePresentationSlides().isEmpty();
    }
    // In mode 2 both flags are false, so the stepping, intro, first, last and slide selector
    // commands below all end up disabled while editing.
    const bool slideShow = mode == 0;
    const bool walkthrough = mode == 1;
    if (selector == QLatin1String("presenterNextSlide:") || selector == QLatin1String("presenterPreviousSlide:")) {
        const bool next = selector == QLatin1String("presenterNextSlide:");
        if (slideShow) {
            setTitle(item, next ? "Next Presentation Slide" : "Previous Presentation Slide");
            // An open slide selector blocks stepping through a slide show, even when there is a
            // next or previous slide. The walkthrough branch does not ask about the selector.
            return !presentation->isShowingSlideSelector()
                   && (next ? presentation->canShowNextSlide() : presentation->canShowPreviousSlide());
        }
        if (walkthrough) {
            setTitle(item, next ? "Next Walkthrough Topic" : "Previous Walkthrough Topic");
            return next ? presentation->canShowNextSlide() : presentation->canShowPreviousSlide();
        }
        return false;
    }
    if (selector == QLatin1String("presenterIntroSlide:"))
        return slideShow && presentation->canShowIntroSlide();
    if (selector == QLatin1String("presenterFirstSlide:") || selector == QLatin1String("presenterLastSlide:")) {
        const bool first = selector == QLatin1String("presenterFirstSlide:");
        if (slideShow) {
            setTitle(item, first ? "First Presentation Slide" : "Last Presentation Slide");
            return first ? !presentation->isShowingFirstSlide() : !presentation->isShowingLastSlide();
        }
        // In a walkthrough the first and last commands become steps between maps, so both the
        // title and the test change with the mode.
        if (walkthrough) {
            setTitle(item, first ? "Previous Map" : "Next Map");
            return first ? presentation->canShowPreviousWalkthroughMap() : presentation->canShowNextWalkthroughMap();
        }
        return false;
    }
    if (selector == QLatin1String("presenterShowSlideSelector:")) {
        if (!slideShow)
            return false;
        setTitle(item, presentation->isShowingSlideSelector() ? "Hide Slide Selector" : "Show Slide Selector");
        return true;
    }
    // While running, only editing mode can make a slide, and it still needs a selected topic. The
    // title is left as the not-running rule last set it.
    if (selector == QLatin1String("presenterCreateSlideFromSelection:"))
        return mode == 2 && hasSelection;
    // The start command doubles as the stop command while a presentation runs, so it is enabled in
    // every mode, with no test for slides.
    if (selector == QLatin1String("presenterStartPresentation:")) {
        setTitle(item, "End Presentation");
        if (item) {
            item->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Period));
            // Removes the tip about starting. For an action with an empty tool tip Qt falls back
            // to the action's text, which is now the end title.
            item->setToolTip(QString());
        }
        return true;
    }
    // Editing mode leaves the window's commands to their rules; a slide
    // show or walkthrough leaves only the selection commands.
    if (mode == 2 || selectionActions().contains(selector)) {
        // Being a selection command does not mean being enabled: selectChildren: must still pass
        // its rule in the command table, while selectAll: has no rule there and ends enabled.
        decided = false;
        return true;
    }
    return false;
}

// --- The command table ------------------------------------------------------------------------------

bool VLMainWindowController::validateCommandItem(const QString &selector, QAction *item)
{
    // A run of independent tests in which the first matching selector returns. A document may have
    // no selected map; the selection is then empty and root is null, and the rules below must cope
    // with both.
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model->selectedMap();
    const Nodes selection = map ? map->selectedTopicNodes() : Nodes();
    VLDTopicNode *root = map ? map->rootTopicNode().get() : nullptr;
    // Null unless exactly one node is selected, so the rules that begin with single refuse both an
    // empty and a multiple selection.
    VLDTopicNode *single = selection.size() == 1 ? selection.first() : nullptr;
    const bool themeEditor = m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType;
    // Link lines can be part of the selection, so this is a different test from the selection not
    // being empty. Rules that accept link lines, such as deleteTopicNode:, ask isEmpty() instead.
    const auto hasTopic = [&] { return nonLinkLineInTopicNodes(selection); };
    const auto containsRoot = [&] { return containsNode(selection, root); };
    const auto is = [&selector](const char *name) { return selector == QLatin1String(name); };

    // Topics made from the one selected node.
    if (is("createChildNode:") || is("createCallout:"))
        return single && single->canAddChild();
    if (is("createSiblingNode:") || is("createSiblingBefore:"))
        return single && single->canAddSibling() && single != root;
    if (is("createRectangleShape:") || is("createOvalShape:") || is("createTextShape:") || is("createCloudShape:")
        || is("createImageShape:"))
        return single && single->canAddShape();
    if (is("createBoundary:"))
        return single && single->canAddBoundary();
    if (is("addHyperlink:"))
        return single && single->canAddHyperlink();
    if (is("addAttachedFile:"))
        return single && single->canAddAttachedFile();
    if (is("editTopicNotes:"))
        return single && single->canHaveNotes();

    // Removing and moving.
    if (is("deleteTopicNode:"))
        return !selection.isEmpty() && !containsRoot();
    // Differs from deleteTopicNode: when the root is selected with other nodes. Root plus one
    // topic enables this command but disables deleteTopicNode:; the root alone disables both.
    if (is("delete:"))
        return !selection.isEmpty() && !(single && single == root);
    if (is("cut:"))
        return hasTopic() && !containsRoot();
    // Every selected node must lie at least two levels below the root. With root, child A and
    // grandchild A1, selecting A1 passes, while A alone or A with A1 is refused.
    if (is("outdent:"))
        return hasTopic()
               && !anyNode(selection, [&](const VLDTopicNode &node) { return &node == root || isChildOf(node, root); });
    // One node deeper than the root's children is enough here, unlike outdent:. With child A and
    // grandchild A1 selected together this is enabled while outdent: is not.
    if (is("moveTopicLeft:"))
        return hasTopic() && !containsRoot()
               && anyNode(selection, [&](const VLDTopicNode &node) { return !isChildOf(node, root); });
    // A single first child anywhere in the selection blocks the whole command. Among siblings A, B
    // and C, selecting B and C passes but A and B does not; moveTopicDown: mirrors this with the
    // last child.
    if (is("moveTopicRight:") || is("indent:") || is("moveTopicUp:"))
        return hasTopic() && !containsRoot() && !anyNode(selection, isFirstChild);
    if (is("moveTopicDown:"))
        return hasTopic() && !containsRoot() && !anyNode(selection, isLastChild);
    if (is("group:") || is("copy:") || is("revertToDefaultLayout:") || is("resetTopicLocation:"))
        return hasTopic();
    // One selected node with children, other than the root, is enough, so the root may be part of
    // the selection.
    if (is("ungroup:"))
        return hasTopic()
               && anyNode(selection, [&](const VLDTopicNode &node) { return &node != root && node.hasChildren(); });

    // The clipboard.
    if (is("paste:")) {
        // With one topic selected the command is enabled without looking at the clipboard. In the
        // remaining cases, such as no selection or several nodes, the clipboard must hold the map
        // format and the document must not be a theme editor's.
        if (single && !single->isLinkLine())
            return true;
        const QMimeData *data = clipboardData();
        return data && data->hasFormat(VLMindMapPboardType) && !themeEditor;
    }
    if (is("pastePlainTextAsContents:") || is("pastePlainTextAsSubtopics:") || is("pastePlainTextAsCallouts:")
        || is("pasteRichTextAsContents:") || is("pasteRichTextAsSubtopics:") || is("pasteRichTextAsCallouts:")) {
        if (!single || single->isLinkLine())
            return false;
        const QMimeData *data = clipboardData();
        if (!data)
            return false;
        // The prefix alone splits the six selectors into plain and rich ones, so a new plain
        // variant must keep it.
        if (selector.startsWith(QLatin1String("pastePlain")))
            return data->hasText();
        // RTF is asked for by MIME type because QMimeData has no test for it and hasHtml() does
        // not cover it. Both type names in use are accepted.
        return data->hasHtml() || data->hasFormat(QStringLiteral("text/rtf"))
               || data->hasFormat(QStringLiteral("application/rtf"));
    }

    // Undo and redo carry the undo manager's titles.
    if (is("undoChanges:") || is("redoChanges:")) {
        const bool undoing = is("undoChanges:");
        VLUndoManager *manager = undoManager();
        // Without an undo manager the item still gets the bare title, so that it does not keep the
        // name of an earlier change, and is disabled below.
        if (item)
            item->setText(!manager  ? VLLocalizedString(undoing ? "Undo" : "Redo")
                          : undoing ? manager->undoMenuItemTitle()
                                    : manager->redoMenuItemTitle());
        return manager && (undoing ? manager->canUndo() : manager->canRedo());
    }

    // Expanding, selecting and editing.
    if (is("expandChildrenLevels:")) {
        // The tag selects the rule. With a topic selected, 4 is always allowed, 1 to 3 need a node
        // with children, and 0 needs one whose children are also expanded, since otherwise there
        // is nothing to fold. Other tags are refused.
        if (!hasTopic())
            return false;
        switch (tagOf(item)) {
        case 4:
            return true;
        case 1:
        case 2:
        case 3:
            return anyNode(selection, [](const VLDTopicNode &node) { return node.hasChildren(); });
        case 0:
            return anyNode(selection, [](const VLDTopicNode &node) { return node.hasChildren() && isExpanded(node); });
        default:
            return false;
        }
    }
    // Tag -2 is the one entry that depends on the selection; the other zoom entries stay available
    // with nothing selected.
    if (is("setZoomAmountFromPlacardMenu:"))
        return tagOf(item) != -2 || !selection.isEmpty();
    if (is("zoomToFitSelection:"))
        return !selection.isEmpty();
    if (is("selectChildren:"))
        return hasTopic()
               && anyNode(selection, [](const VLDTopicNode &node) { return node.hasChildren() && isExpanded(node); });
    if (is("selectDescendants:") || is("arrangeSubTopics:"))
        return hasTopic() && anyNode(selection, [](const VLDTopicNode &node) { return node.hasChildren(); });
    if (is("selectSiblings:"))
        return hasTopic() && anyNode(selection, [](const VLDTopicNode &node) {
                   const auto parent = node.parent();
                   // The count includes the node itself, so 2 is the smallest number that means
                   // there is a sibling. The root has no parent and does not qualify.
                   return parent && parent->countOfChildren() > 1;
               });
    // Only the last node in the selection is tested, so several may be selected, but a link line
    // in last place disables the command.
    if (is("editSelectedTopic:"))
        return !selection.isEmpty() && selection.last() && !selection.last()->isLinkLine();
    if (is("createMindMapFromTopic:")) {
        // A topic attached to the action takes precedence over the selection. The single selected
        // node is used only when the action carries no topic, for example when item is null.
        VLDTopicNode *node = item ? qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(item->data())) : nullptr;
        if (!node)
            node = single;
        return node && (node->isDefaultTopicType() || node->isCallout() || node->isFloatingTopic());
    }
    // An action that carries an object is enabled even with nothing selected; without one, the
    // command needs a selected topic.
    if (is("changeTopicShape:"))
        return (item && VLObject::objectFromVariant(item->data())) || hasTopic();

    // Find.
    if (is("enterTextIntoFindPanel:"))
        return canEnterTextIntoFindPanel();
    if (is("findNext:") || is("findPrevious:"))
        return VLFindPasteboard::hasFindString();

    // The panes: the menu items follow what is shown.
    if (is("toggleShowNotes:")) {
        if (isMenuItem(item))
            setTitle(item, areNotesHidden() ? "Show Notes" : "Hide Notes");
        return true;
    }
    if (is("toggleShowOutlineView:")) {
        if (isMenuItem(item))
            setTitle(item, isPaneHidden(SidebarContentViewIdentifier) ? "Show Outline View" : "Hide Outline View");
        return true;
    }
    if (is("toggleShowPresentationSlides:")) {
        if (isMenuItem(item))
            setTitle(item, isPaneHidden(SlidesContentViewIdentifier) ? "Show Presentation Slides"
                                                                     : "Hide Presentation Slides");
        return !themeEditor;
    }

    // The window's own commands.
    if (is("createMap:"))
        return !themeEditor;
    // The last map stays: a document always shows one.
    if (is("deleteMap:"))
        return model->maps().size() > 1;
    if (is("checkSpelling:"))
        return map != nullptr;
    // Refused while an earlier link line overlay is still open, so that two are not in progress at
    // once. A closed overlay that is still held does not count.
    if (is("createLinkLine:"))
        return map && selectedMapViewController() && (!m_newLinkLineOverlay || m_newLinkLineOverlay->isClosed());
    if (is("toggleFullScreen:")) {
        if (item)
            item->setText(fullScreenMenuItemTitle());
        return m_window != nullptr;
    }
    if (is("toggleToolbarShown:")) {
        // isVisibleTo asks whether the toolbar would show if the window did, so a hidden window
        // does not turn the title into Show Toolbar. Without a toolbar the title is Show Toolbar
        // and the command is disabled below.
        if (item)
            item->setText(m_toolbar && m_toolbar->isVisibleTo(m_window) ? VLLocalizedString("Hide Toolbar")
                                                                        : VLLocalizedString("Show Toolbar"));
        // A slide show or walkthrough owns the window; editing mode leaves
        // it to the user.
        const VLPresentationControlling *presentation = presentationController();
        return m_toolbar
               && !(presentation && presentation->isRunningPresentation() && presentation->presentationMode() != 2);
    }
    // Live links the document is editing cannot lose their data; this
    // document edits none.
    return true;
}

// Needs a text view with a non-empty selection. A cursor that merely sits in the text is not
// enough, nor is a missing text view.
bool VLMainWindowController::canEnterTextIntoFindPanel() const
{
    const QTextEdit *text = textViewForUseSelection();
    if (!text)
        return false;
    const QTextCursor cursor = text->textCursor();
    return cursor.hasSelection() && !cursor.selectedText().isEmpty();
}

// --- Choosers ------------------------------------------------------------------------------------------

namespace {

// Opens a chooser's window as a window-modal sheet; the chooser keeps its
// window after the sheet ends.
void beginChooserSheet(VLMainWindowController &controller, QDialog *sheet)
{
    // Returns before windowWillBeginSheet() when either window is missing, because no signal would
    // then arrive to balance that call.
    QMainWindow *window = controller.window();
    if (!sheet || !window)
        return;
    // The two-argument setParent keeps the dialog a separate window; the one-argument form would
    // reset its window flags and embed it in the main window.
    if (sheet->parentWidget() != window)
        sheet->setParent(window, sheet->windowFlags() | Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    controller.windowWillBeginSheet();
    QPointer<VLMainWindowController> guarded(&controller);
    // Both finished and destroyed lead to the same end call, and the shared flag lets only the
    // first through. It also matters for a dialog that is reused: each opening adds new
    // connections, and those of earlier, finished openings find their flag already set and do
    // nothing.
    auto ended = std::make_shared<bool>(false);
    auto end = [guarded, ended] {
        if (std::exchange(*ended, true))
            return;
        if (guarded)
            guarded->windowDidEndSheet();
    };
    // Passing the controller as context drops the connections when it is destroyed, and the
    // QPointer covers a signal that arrives while it is going away.
    QObject::connect(sheet, &QDialog::finished, &controller, end);
    QObject::connect(sheet, &QObject::destroyed, &controller, end);
    // open() returns at once, unlike exec(), so the callers carry on while the sheet is up and its
    // end is reported through the signals above.
    sheet->open();
}

} // namespace

VLThemeChooserController *VLMainWindowController::themeChooserController() const
{
    return m_themeChooserController.data();
}

VLFontSetChooserController *VLMainWindowController::fontSetChooserController() const
{
    return m_tempFSController.data();
}

VLColorSetChooserController *VLMainWindowController::colorSetChooserController() const
{
    return m_tempCSController.data();
}

void VLMainWindowController::chooseTheme(QAction *)
{
    if (windowIsRunningSheet()) {
        QApplication::beep();
        return;
    }
    // Created on first use and kept for later requests, unlike the font and color set choosers,
    // which are made anew each time.
    if (!m_themeChooserController)
        m_themeChooserController = VLThemeChooserController::initWithDocument(vellumarDocument(), m_window.data());
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification,
                                                               nullptr);
    QDialog *sheet = m_themeChooserController->window();
    if (!sheet) {
        VLLogError(QStringLiteral("Aborting showing the theme chooser since there is no Window - please try again"));
        return;
    }
    beginChooserSheet(*this, sheet);
    // Runs with the sheet already open, on each request, so a reused chooser has its list built
    // again.
    m_themeChooserController->buildThemeList();
}

void VLMainWindowController::chooseFontSet(QAction *)
{
    openSetChooser(m_tempFSController, QStringLiteral("FontSetChooser"));
}

void VLMainWindowController::chooseColorSet(QAction *)
{
    openSetChooser(m_tempCSController, QStringLiteral("ColorSetChooser"));
}

// The definition is visible in this file only; the two calls above instantiate it. A call from
// another source file would need it moved to the header.
template <typename Chooser>
void VLMainWindowController::openSetChooser(QPointer<Chooser> &current, const QString &windowNibName)
{
    // Must come before the replacement below, or a chooser whose sheet is still open could be
    // deleted under the user.
    if (windowIsRunningSheet()) {
        QApplication::beep();
        return;
    }
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification,
                                                               nullptr);
    // A new chooser for every request, in place of the one before.
    if (current)
        current->deleteLater();
    // Overwriting the pointer right after deleteLater() is fine, because the old chooser is
    // deleted later by the event loop and the pointer no longer refers to it.
    current = new Chooser(windowNibName, m_window.data());
    // The map is read at each request, so the chooser works on the map selected when it opens, or
    // on none if there is no document.
    current->setMap(vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr);
    beginChooserSheet(*this, current->window());
}
