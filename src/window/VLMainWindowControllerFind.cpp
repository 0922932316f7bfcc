// The window's Use Selection for Find, Find Next and Find Previous: they
// walk the selected map one match at a time from where the user is, with
// the find panel's matching rules and the shared find string.

#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLFindPasteboard.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLSimplifiedTextView.h"
#include "richtext/VLTextVisualEditorView.h"
#include "screenwriter/SWScreenWriterController.h"
#include "window/VLFindIndicator.h"
#include "window/VLFindMatcher.h"
#include "window/VLFindResult.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"

#include <QApplication>
#include <QHash>
#include <QMainWindow>
#include <QTextEdit>

// Searches the selected map for the shared find string, one match per command. A search first
// works out where the user is (title editor, canvas, outline, row editor or notes), goes on from
// the selection in that text, then walks the other topics in pre-order and wraps round. A match
// found is handed to showFindResult(), which reveals and selects its topic and opens the matching
// editor on the range. That editor becomes the starting point of the next command, so the position
// lives in the focus and selection and not in a member. Theme editor windows take no part.
VL_LOGGER(VLMainWindowControllerFind)

namespace {

// The function-local static is created on first use and shared by every window. The handler is
// empty until it is set, so callers test it before calling.
std::function<void()> &findStringTakeUpHandler()
{
    static std::function<void()> handler;
    return handler;
}

// The map's nodes in pre-order (collapsed branches included), listed once per
// command: stepping through it costs nothing per node.
class MapWalk
{
public:
    explicit MapWalk(VLDMap *map)
    {
        // For a null map the root is null and the list empty, so both root() and neighbour() give
        // null.
        m_root = map ? map->rootTopicNode() : nullptr;
        if (m_root)
            m_nodes = m_root->selfAndAllSubtopics();
        m_index.reserve(m_nodes.size());
        for (int i = 0; i < m_nodes.size(); ++i)
            m_index.insert(m_nodes.at(i).get(), i);
    }
    VLDTopicNode *root() const { return m_root.get(); }
    bool contains(VLDTopicNode *node) const { return m_index.contains(node); }
    // The text-capable node `direction` (1 or -1) steps away, going round;
    // the root for a node outside the tree.
    VLDTopicNode *neighbour(VLDTopicNode *node, int direction) const
    {
        const int index = m_index.value(node, -1);
        if (index < 0)
            return m_root.get();
        const int count = int(m_nodes.size());
        // The last step, equal to the count, lands on the node itself, so a map with a single
        // text-capable node gives that node back.
        for (int step = 1; step <= count; ++step) {
            // In C++ the remainder of a negative number is negative, hence the added count. Going
            // back one step from index 0 of 5 nodes gives (-1 + 5) % 5 = 4, the last node.
            VLDTopicNode *candidate = m_nodes.at(((index + direction * step) % count + count) % count).get();
            if (candidate->isTextCapable())
                return candidate;
        }
        return m_root.get();
    }

private:
    // The shared pointers keep the nodes alive as long as the walk, which covers the raw pointers
    // it hands out during a search.
    VLDTopicNode::NodePtr m_root;
    QList<VLDTopicNode::NodePtr> m_nodes;
    QHash<const VLDTopicNode *, int> m_index;
};

// Where a search starts: the node, the component and the editor whose text
// and selection it starts from (none: the search starts at the node).
struct StartingPoint
{
    // The component is the one the text belongs to. It matters only together with a text, as a
    // search starting at a node goes through all its components.
    VLDTopicNode *node = nullptr;
    int component = VLFindResult::TitleComponent;
    QTextEdit *text = nullptr;
};

QString plainTextOf(const QTextEdit *text)
{
    return text->toPlainText();
}

VLRange selectionOf(const QTextEdit *text)
{
    // The start is the lower end whichever way the user dragged, and a bare caret gives a length
    // of 0.
    const QTextCursor cursor = text->textCursor();
    return {int(cursor.selectionStart()), int(cursor.selectionEnd() - cursor.selectionStart())};
}

} // namespace

// Replaces the handler for all windows, since there is a single one. An empty function switches
// the call off.
void VLMainWindowController::setFindStringTakeUpHandler(std::function<void()> handler)
{
    findStringTakeUpHandler() = std::move(handler);
}

bool VLMainWindowController::isThemeEditorWindow() const
{
    return m_document && m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType;
}

QWidget *VLMainWindowController::findFirstResponder() const
{
    // The active window may be another one than the main window, so its focus widget is asked
    // first. The main window serves when no window of the application is active.
    QWidget *window = QApplication::activeWindow() ? QApplication::activeWindow() : m_window.data();
    return window ? window->focusWidget() : nullptr;
}

QTextEdit *VLMainWindowController::textViewForUseSelection() const
{
    QWidget *responder = findFirstResponder();
    // On the canvas the text is that of the open title editor.
    VLCanvasViewController *canvas = selectedMapViewController();
    // With the focus on the canvas, the selected visuals are searched for an open editor, and the
    // last one found wins. Without one the responder stays null and there is no text to take.
    if (canvas && canvas->mapView() && responder == canvas->mapView()) {
        responder = nullptr;
        if (VLVMapVisualController *visuals = canvas->mapView()->mapVisualController()) {
            for (VLVTopicNodeVisual *visual : visuals->selectedVisuals()) {
                if (visual && visual->editingView())
                    responder = visual->editingView();
            }
        }
    }
    return qobject_cast<QTextEdit *>(responder);
}

void VLMainWindowController::enterTextIntoFindPanel(QAction *)
{
    if (isThemeEditorWindow())
        return;
    const QTextEdit *text = textViewForUseSelection();
    if (!text || !text->textCursor().hasSelection())
        return;
    // Plain text: paragraph marks become newlines, inline images go.
    QString selected = text->textCursor().selectedText();
    selected.replace(QChar(0x2029), QLatin1Char('\n'));
    selected.remove(VLAttachmentCharacter);
    // A selection of nothing but inline images is empty by now, and the find string stays as it
    // was.
    if (selected.isEmpty())
        return;
    VLFindPasteboard::setFindString(selected);
    // The handler runs after the string is stored, so it can read the new one.
    if (findStringTakeUpHandler())
        findStringTakeUpHandler()();
}

// The options are read from the user defaults on each call, so a change to them takes effect with
// the next search.
QList<std::shared_ptr<VLFindResult>> VLMainWindowController::findNeedle(const QString &needle, const QString &haystack,
                                                                        VLDTopicNode *node, int component) const
{
    if (isThemeEditorWindow())
        return {};
    return VLFindResult::findNeedle(needle, haystack, node, component, VLFindOptions::fromUserDefaults());
}

VLDTopicNode *VLMainWindowController::findPreviousSearchCandidateTopicNodeBefore(VLDTopicNode *node) const
{
    VLDDocument *model = vellumarDocument();
    // The walk is a temporary, and the node returned remains valid because the map's tree owns it
    // as well.
    return MapWalk(model ? model->selectedMap() : nullptr).neighbour(node, -1);
}

void VLMainWindowController::findNext(QAction *)
{
    findInDirection(true);
}

void VLMainWindowController::findPrevious(QAction *)
{
    findInDirection(false);
}

// Returns true once a match has been shown. An empty find string and a search without a match both
// beep and give false.
bool VLMainWindowController::findInDirection(bool forward)
{
    if (isThemeEditorWindow())
        return false;
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    if (!map || !map->rootTopicNode())
        return false;
    const QString needle = VLFindPasteboard::findString();
    if (needle.isEmpty()) {
        QApplication::beep();
        return false;
    }
    const MapWalk walk(map);
    const int direction = forward ? 1 : -1;
    // After a node, or the root for one outside the map's tree.
    auto stepFrom = [&](VLDTopicNode *node) {
        // A topic can be edited without being part of the selected map's tree, for example after
        // the map was changed. Starting from the root keeps the search inside the map.
        return node && walk.contains(node) ? walk.neighbour(node, direction) : walk.root();
    };

    // Where the user is.
    StartingPoint start;
    QWidget *responder = findFirstResponder();
    VLCanvasViewController *canvasController = selectedMapViewController();
    VLSCanvasView *canvas = canvasController ? canvasController->mapView() : nullptr;
    VLSTextEditorOverlay *overlay = canvas ? canvas->textEditorOverlay() : nullptr;
    VLTextVisualEditorView *titleEditor = overlay ? overlay->editingView() : nullptr;
    // The outline counts only once its view exists.
    auto *outline = m_outlineViewController && m_outlineViewController->loadedView()
                        ? m_outlineViewController->outlineView()
                        : nullptr;
    // Keyboard focus can sit on the canvas, on its viewport or on the title editor laid over it.
    // All three count as being on the canvas.
    if (canvas
        && (responder == canvas || responder == canvas->viewport() || (titleEditor && responder == titleEditor))) {
        VLDTopicNode *edited = titleEditor && overlay->visual() ? overlay->visual()->topicNode() : nullptr;
        if (edited) {
            start = {edited, VLFindResult::TitleComponent, titleEditor};
        } else {
            // With no title open, the search begins one node beyond the last selected one, so the
            // selected topic itself is reached only after going round.
            VLDTopicNode *last = lastSelectedNode();
            start.node = !last     ? walk.root()
                         : forward ? stepFrom(last)
                                   : (walk.contains(last) ? walk.neighbour(last, -1) : walk.root());
        }
    } else if (outline && responder == outline) {
        // The outline works from its last selected row and begins at the neighbour of that row, as
        // the canvas does.
        const QList<VLDTopicNode *> rows = m_outlineViewController->selectedTopicNodes();
        VLDTopicNode *row = rows.isEmpty() ? nullptr : rows.last();
        start.node = row && walk.contains(row) ? walk.neighbour(row, direction) : walk.root();
    } else if (auto *rowEditor = qobject_cast<VLSimplifiedTextView *>(responder)) {
        const QList<VLDTopicNode *> rows =
            m_outlineViewController ? m_outlineViewController->selectedTopicNodes() : QList<VLDTopicNode *>();
        if (rows.isEmpty())
            start.node = walk.root();
        else
            start = {rows.last(), VLFindResult::TitleComponent, rowEditor};
    } else if (auto *notes = qobject_cast<VLNotesEditorView *>(responder); notes && notes->topicNode()) {
        start = {notes->topicNode().get(), VLFindResult::NotesComponent, notes};
    } else {
        start.node = walk.root();
        VLLogDebug(
            (forward ? QStringLiteral("Don't know how to work out the next item from a %1")
                     : QStringLiteral("Don't know how to work out the previous item from a %1"))
                .arg(responder ? QString::fromLatin1(responder->metaObject()->className()) : QStringLiteral("(null)")));
    }
    VLDTopicNode *node = start.node;

    if (start.text) {
        // The text comes from the editor and not from the model, so that the match positions and
        // the selection refer to the same characters.
        const QString text = plainTextOf(start.text);
        const VLRange selection = selectionOf(start.text);
        const auto matches = findNeedle(needle, text, node, start.component);
        if (forward) {
            for (const auto &match : matches) {
                // A match has to begin at or after the end of the selection, which skips the one
                // shown last. For "ab" in "ab ab" with the first match selected, the selection
                // ends at 2: the match at 0 is passed over and the one at 3 is shown.
                if (match->foundRange().location >= selection.end()) {
                    showFindResult(match);
                    return true;
                }
            }
            // The rest of this topic, in component order.
            for (int component = start.component + 1; component <= VLFindResult::ScreenplayComponent; ++component) {
                const auto rest =
                    findNeedle(needle, VLFindResult::plainTextOfComponent(node, component), node, component);
                if (!rest.isEmpty()) {
                    showFindResult(rest.first());
                    return true;
                }
            }
        } else {
            const int position = selection.location;
            for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
                // The mirror image: a match has to end at or before the start of the selection.
                // With the second "ab" selected the start is 3, the match at 3 ends at 5 and is
                // passed over, and the match at 0 ends at 2 and is shown.
                if ((*it)->foundRange().end() <= position) {
                    showFindResult(*it);
                    return true;
                }
            }
            // Backwards, the earlier components of the topic follow, each from its last match.
            for (int component = start.component - 1; component >= VLFindResult::TitleComponent; --component) {
                const auto rest =
                    findNeedle(needle, VLFindResult::plainTextOfComponent(node, component), node, component);
                if (!rest.isEmpty()) {
                    showFindResult(rest.last());
                    return true;
                }
            }
        }
        // The rest of the starting topic is done. Its part on the other side of the selection is
        // searched when the round comes back to it.
        node = stepFrom(node);
    }

    // Once round the map; the topic the search began in comes last.
    VLDTopicNode *const first = node;
    while (node) {
        for (int i = 0; i <= VLFindResult::ScreenplayComponent; ++i) {
            // Backwards the components run from the screenplay down to the title, and the last
            // match of a component is taken, so Find Previous meets the matches in the reverse
            // order of Find Next.
            const int component = forward ? i : VLFindResult::ScreenplayComponent - i;
            const auto matches =
                findNeedle(needle, VLFindResult::plainTextOfComponent(node, component), node, component);
            if (!matches.isEmpty()) {
                showFindResult(forward ? matches.first() : matches.last());
                return true;
            }
        }
        node = stepFrom(node);
        // Back at the node the round began with, each topic on the way has been searched once.
        if (node == first)
            break;
    }
    QApplication::beep();
    return false;
}

// The steps depend on their order: editing is finished before the selection changes, a hidden
// topic is revealed before the canvas selects it, and the range is marked last, in an editor
// opened on the selected topic.
void VLMainWindowController::showFindResult(const std::shared_ptr<VLFindResult> &result)
{
    if (isThemeEditorWindow() || !result)
        return;
    const auto node = result->topicNode();
    if (!node)
        return;
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
    }
    VLCanvasViewController *controller = selectedMapViewController();
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    if (!canvas || !map)
        return;
    // The map goes along as the sender, in contrast to the document properties command, which
    // posts the same notification with null.
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification,
                                                               map);
    map->replaceTopicNodeSelectionWithTopicNodes({});
    revealTopicNode(node.get());
    canvas->selectExclusively(node.get());

    showFoundRangeInEditor(*result);
}

void VLMainWindowController::showFoundRangeInEditor(const VLFindResult &result)
{
    const auto node = result.topicNode();
    VLCanvasViewController *controller = selectedMapViewController();
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    if (!node || !canvas)
        return;
    switch (result.inComponent()) {
    case VLFindResult::NotesComponent:
        // The notes are shown for the topic just selected, so the range is set only after this
        // call.
        showAndMakeNotesFirstResponder();
        if (m_notesView) {
            m_notesView->setSelectedRange(result.foundRange());
            VLFindIndicator::showFindIndicatorForRange(m_notesView, result.foundRange());
        }
        break;
    case VLFindResult::TitleComponent:
        // A topic without a visual cannot be edited on the canvas, and then the selection made by
        // the caller is all that shows the match.
        if (VLVTopicNodeVisual *visual = controller->visualForTopicNode(node.get())) {
            canvas->beginEditingVisual(visual);
            // The overlay is asked for after editing has begun, since its editing view is the one
            // the range has to be set in.
            if (VLSTextEditorOverlay *overlay = canvas->textEditorOverlay(); overlay && overlay->editingView()) {
                overlay->editingView()->setSelectedRange(result.foundRange());
                VLFindIndicator::showFindIndicatorForRange(overlay->editingView(), result.foundRange());
            }
        }
        break;
    default:
        // Script matches are shown by the screenplay editor.
        SWScreenWriterController::sharedScreenWriterController()->showFindResult(result);
        break;
    }
}

// Expands the collapsed branches above a hidden topic. A visible topic costs neither a change nor
// a layout.
void VLMainWindowController::revealTopicNode(VLDTopicNode *node)
{
    if (!node || !node->isHidden())
        return;
    VLCanvasViewController *controller = selectedMapViewController();
    if (const auto view = node->view())
        view->recursivelyExpandParents();
    // The layout runs at once and not on a later pass, because the caller goes straight on to
    // select the topic and look up its visual.
    if (controller)
        controller->layoutSynchronouslyForcingImmediateProcessing();
}
