// The window's commands that restructure the selected map's tree: Group,
// Ungroup and Delete.

#include "window/VLInternalLinks.h"
#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSImageDropOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLSLinkLineLayer.h"
#include "window/VLOutlineViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <typeinfo>

// Restructures the selected map's tree for Group, Ungroup and Delete, and runs Undo and Redo
// around open text editors. The structural commands share a pattern: finish open editing, collect
// the affected nodes as shared pointers, change the tree, then name the undo step. Group and
// Delete also clear the selection before they change the tree. Delete gathers its work first and
// carries it out in a closure, either at once or after the user has answered an alert. Undo and
// Redo use the name of the step to decide whether an editor may stay open.
VL_LOGGER(VLMainWindowControllerEditing)

namespace {

using EditNodePtr = std::shared_ptr<VLDTopicNode>;

// Turns a raw selection pointer into an owning one, so that the node outlives its removal from a
// parent. The node must already be held by a shared pointer, or shared_from_this() throws. Null
// gives null.
EditNodePtr sharedNodeForEditing(VLDTopicNode *node)
{
    return node ? std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()) : nullptr;
}

} // namespace

// --- Shared -----------------------------------------------------------------------------------------

bool VLMainWindowController::nonLinkLineInTopicNodes(const QList<VLDTopicNode *> &nodes)
{
    // Null entries are passed over, and an empty list gives false.
    return std::any_of(nodes.begin(), nodes.end(),
                       [](const VLDTopicNode *node) { return node && !node->isLinkLine(); });
}

void VLMainWindowController::updateInspectorsForStructuralChange() const
{
    if (!m_document)
        return;
    const int type = m_document->documentType();
    if (type == VLPersistentDocument::InteractiveDocumentType || type == VLPersistentDocument::ThemeEditorDocumentType)
        VLDDocument::immediatelyUpdateInspectors();
}

// The name is stored in its localized form, the form undoOrRedoKeepingTextEditing() compares step
// names in.
void VLMainWindowController::nameUndoStepForEditing(const QString &name) const
{
    if (VLUndoManager *manager = undoManager())
        manager->setActionName(VLLocalizedString(name));
}

// --- Group ------------------------------------------------------------------------------------------

VLDMap *VLMainWindowController::selectedMapForRegrouping()
{
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (!map || !map->rootTopicNode())
        return nullptr;
    // An open editor is closed before the caller reads the selection and moves nodes, so that no
    // editing is left running on a node that changes its place.
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->finishEditingVisual();
    return map;
}

// Puts the selected branches under a new topic that stands where the anchor stood. The checks that
// can refuse the command come before the first change to the tree, so a refusal leaves the map and
// its selection alone.
void VLMainWindowController::group(QAction *)
{
    VLDMap *map = selectedMapForRegrouping();
    if (!map)
        return;

    QList<VLDTopicNode *> candidates;
    for (VLDTopicNode *node : map->selectedTopicNodes()) {
        if (node && !node->isShape() && !node->isCallout() && !node->isLinkLine())
            candidates << node;
    }
    if (candidates.isEmpty())
        return;
    const EditNodePtr root = map->rootTopicNode();
    // The central topic has no parent to insert a new node into, so it takes a path of its own.
    // The other selected nodes need no handling there, since they go down along with the tree.
    if (candidates.contains(root.get())) {
        groupCentralTopic(*map);
        return;
    }

    const QList<VLDTopicNode *> tops = VLDTopicNode::getTopLevelTopicNodesFromArray(candidates);
    if (tops.isEmpty())
        return;
    // The new parent takes the anchor's place.
    VLDTopicNode *anchor = candidates.last();
    // The last candidate may lie inside another selected branch, and then it moves along with that
    // branch and its own place is not the one to fill. With A and its child B selected in that
    // order, the last candidate is B, and the anchor becomes A.
    for (VLDTopicNode *top : tops) {
        if (anchor->isDescendantOf(top)) {
            anchor = top;
            break;
        }
    }
    const EditNodePtr anchorNode = sharedNodeForEditing(anchor);
    const EditNodePtr parent = anchorNode->parent();
    if (!parent)
        return;
    // The position is read while the anchor still hangs under its parent. A node its parent does
    // not list gives -1 and ends the command.
    const int index = int(parent->children().indexOf(anchorNode));
    if (index < 0)
        return;
    // Every grouped branch goes one level down: refuse up front rather than
    // leave some of them behind.
    int height = 0;
    for (VLDTopicNode *top : tops)
        height = std::max(height, top->branchHeight());
    // The limit is asked of the parent, with one level added for the new node: branches of height
    // 1 and 3 give a height of 3 and a request for 4.
    if (const QString refusal = parent->depthRefusalForBranchOfHeight(height + 1); !refusal.isEmpty()) {
        VLLogError(refusal);
        QApplication::beep();
        return;
    }

    // Both values are read before the loop below turns floating branches into ordinary ones, after
    // which the anchor would no longer report itself as floating.
    const bool floating = anchor->isFloatingTopic();
    const QVariant anchorLocation = anchor->view() ? anchor->view()->manualLocation() : QVariant();
    const EditNodePtr node = VLDTopicNode::initWithDocument(m_document);
    if (!node)
        return;
    // A group around a floating anchor floats too and takes over its manual location. Otherwise it
    // is an ordinary topic at the anchor's index.
    node->setTopicNodeType(floating ? VLDTopicNode::FloatingTopicType : VLDTopicNode::TopicType);
    node->createTopic();
    if (node->topic())
        node->topic()->setPlainTextTitle(VLLocalizedString(floating ? "Floating Topic" : "Subtopic"));
    if (floating && node->view())
        node->view()->setManualLocation(anchorLocation);

    map->clearSelectedTopicNodes();
    updateInspectorsForStructuralChange();

    QList<EditNodePtr> moved;
    for (VLDTopicNode *top : tops) {
        // Below the new node a branch is an ordinary child, so a floating one loses its floating
        // type and its layout mode is reset.
        if (top->isFloatingTopic()) {
            top->setTopicNodeType(VLDTopicNode::TopicType);
            if (top->view())
                top->view()->setLayoutMode(0);
        }
        moved << sharedNodeForEditing(top);
    }
    // The new node enters the tree before it receives the branches, so the anchor's index still
    // holds at this point. The index is capped at the current child count: index 3 with 2 children
    // left becomes 2.
    parent->insertObject(node, std::min(index, parent->countOfChildren()));
    node->createTopicNodeVisuals();
    node->addChildren(moved);
    if (node->view()) {
        node->view()->setIsExpanded(true);
        node->view()->setIsSelected(true);
    }
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->layoutSynchronouslyForcingImmediateProcessing();
    nameUndoStepForEditing(QStringLiteral("Group"));
}

// Wraps the whole tree in a new central topic. The caller has already finished editing and made
// sure that the map has a root.
void VLMainWindowController::groupCentralTopic(VLDMap &map)
{
    const EditNodePtr former = map.rootTopicNode();
    // The whole tree goes one level down.
    if (const QString refusal = former->depthRefusalForBranchOfHeight(former->branchHeight()); !refusal.isEmpty()) {
        VLLogError(refusal);
        QApplication::beep();
        return;
    }
    map.clearSelectedTopicNodes();
    updateInspectorsForStructuralChange();

    const EditNodePtr top = VLDTopicNode::initWithDocument(m_document);
    if (!top)
        return;
    top->createTopic();
    if (top->topic())
        top->topic()->setPlainTextTitle(VLLocalizedString("Start Here..."));
    // The same node takes its place below the new one, so that link lines
    // and internal links into the tree keep their ends.
    map.nestRootTopicNodeUnder(top);
    // The parent tells whether the nesting took place. Without it the steps below would hang
    // floating topics on a node outside the tree.
    if (former->parent() != top)
        return;
    // Floating topics belong to the central topic.
    top->addChildren(former->orderedChildrenFloatingTopics());
    if (former->view())
        former->view()->setLayoutMode(0);
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->layoutSynchronouslyForcingImmediateProcessing();
    nameUndoStepForEditing(QStringLiteral("Group"));
}

// --- Ungroup ----------------------------------------------------------------------------------------

void VLMainWindowController::ungroup(QAction *)
{
    VLDMap *map = selectedMapForRegrouping();
    if (!map)
        return;

    // Floating topics and callouts are left out, so their children stay with them. The set serves
    // the lookup for each node of the tree below.
    QSet<VLDTopicNode *> candidates;
    for (VLDTopicNode *node : map->selectedTopicNodes()) {
        if (node && !node->isFloatingTopic() && !node->isCallout())
            candidates.insert(node);
    }
    if (candidates.isEmpty())
        return;

    // Backwards, so that a selected node inside another is emptied first and
    // its former children then move up with the outer node's.
    const QList<EditNodePtr> tree = map->rootTopicNode()->selfAndAllSubtopics();
    QList<EditNodePtr> affected;
    QSet<VLDTopicNode *> seen;
    // Say P holds N, N holds M, M holds x, and N and M are selected. M comes first and N then
    // holds M, x. Next N is emptied and P holds N, M, x. In the forward order x would stay one
    // level too deep.
    for (auto it = tree.crbegin(); it != tree.crend(); ++it) {
        const EditNodePtr &node = *it;
        const EditNodePtr parent = node->parent();
        // Nodes without children have nothing to give up, and the central topic has no parent to
        // take its children.
        if (!candidates.contains(node.get()) || node->countOfChildren() == 0 || !parent)
            continue;
        // The branch is listed before its children leave, because afterwards it would no longer
        // lead to them. Nested selected nodes share descendants, and the set keeps each node in
        // the list once.
        for (const EditNodePtr &each : node->selfAndAllSubtopics()) {
            if (!seen.contains(each.get())) {
                seen.insert(each.get());
                affected << each;
            }
        }
        // The children go in directly behind their former parent, which stays as a topic without
        // children. With P holding A, N, B and N holding x, y, the index is 1, insertion starts at
        // 2 and P ends up with A, N, x, y, B.
        const int index = int(parent->children().indexOf(node));
        parent->addChildren(node->children(), index + 1);
    }
    if (affected.isEmpty())
        return;
    refreshDisplayForReparentedNodes(affected);
    nameUndoStepForEditing(QStringLiteral("Ungroup"));
}

// --- Delete -----------------------------------------------------------------------------------------

void VLMainWindowController::delete_(QAction *)
{
    deleteSelectedTopicsWithPrompt(true);
}

// Works in two stages. The first records what is to go and which links lead there, and leaves the
// tree alone. The second, the closure below, checks the records against the map again, since a
// sheet may have been open in between.
void VLMainWindowController::deleteSelectedTopicsWithPrompt(bool prompt)
{
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    // While a sheet is running the command is ignored, so a second Delete cannot start beneath an
    // alert that is still waiting for its answer.
    if (!map || !map->rootTopicNode() || m_windowIsRunningSheet)
        return;
    // Delete from the outline keeps the typing focus there.
    QWidget *focus = QApplication::focusWidget();
    QAbstractItemView *outline = nullptr;
    // The focused widget can be an editor inside the item view, so the loop climbs the parents
    // until it meets the view. This has to happen before editing is finished, while the focus is
    // still where the user left it.
    for (QWidget *each = focus; each && !outline; each = each->parentWidget())
        outline = qobject_cast<QAbstractItemView *>(each);
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->finishEditingVisual();
    if (outline)
        outline->setFocus(Qt::OtherFocusReason);

    const EditNodePtr root = map->rootTopicNode();
    QList<VLDTopicNode *> candidates;
    for (VLDTopicNode *node : map->selectedTopicNodes()) {
        // The central topic is dropped from the selection, so the map keeps its root whatever is
        // selected.
        if (node && node != root.get())
            candidates << node;
    }
    // A line with a selected control point loses only that point.
    VLVMapVisualController *visuals = nullptr;
    if (VLCanvasViewController *canvas = selectedMapViewController())
        visuals = canvas->mapView() ? canvas->mapView()->mapVisualController() : nullptr;
    QList<EditNodePtr> linkLines;
    QList<EditNodePtr> linesLosingAPoint;
    for (VLDTopicNode *node : candidates) {
        if (!node->isLinkLine())
            continue;
        // Without a canvas there is no layer to ask, and the line then counts as deleted whole.
        VLSLinkLineLayer *layer = visuals ? visuals->getLinkLineVisualForTopicNode(node) : nullptr;
        if (layer && layer->hasSelectedPoint())
            linesLosingAPoint << sharedNodeForEditing(node);
        else
            linkLines << sharedNodeForEditing(node);
    }
    QList<EditNodePtr> tops;
    for (VLDTopicNode *node : VLDTopicNode::getTopLevelTopicNodesFromArray(candidates))
        tops << sharedNodeForEditing(node);

    // The internal links into the branches going away.
    VLInternalLinksIntoBranches internal = internalLinksIntoBranches(*vellumarDocument(), tops);
    const QList<std::shared_ptr<VLDTopic>> remaining = internal.others;
    const QSet<QString> linkTexts = internal.links;
    const bool linked = internal.linked;

    // The map may be destroyed while the alert is open, so the closure holds a guarded pointer to
    // it. The nodes are captured as shared pointers and stay alive until the answer.
    QPointer<VLDMap> mapGuard(map);
    auto finish = [this, mapGuard, linkLines, linesLosingAPoint, tops, remaining, linkTexts](bool removeTopics) {
        VLDMap *map = mapGuard.data();
        // The user declined: the map stays as it was, selection included.
        if (!map || !removeTopics)
            return;
        VLVMapVisualController *visuals = nullptr;
        if (VLCanvasViewController *canvas = selectedMapViewController())
            visuals = canvas->mapView() ? canvas->mapView()->mapVisualController() : nullptr;
        for (const EditNodePtr &line : linesLosingAPoint) {
            VLSLinkLineLayer *layer = visuals ? visuals->getLinkLineVisualForTopicNode(line.get()) : nullptr;
            // The point is checked again, because the layer is looked up afresh and its selection
            // may have changed since the first stage.
            if (layer && layer->hasSelectedPoint())
                layer->deletePoint();
        }
        for (const EditNodePtr &line : linkLines) {
            map->clearSelectedTopicNodes();
            updateInspectorsForStructuralChange();
            // The line is removed through the map it belongs to now. A line that has left its map
            // has no owner and is skipped.
            if (VLDMap *owner = line->derivedMap().get())
                owner->removeLinkLine(line);
        }
        // A branch that left the map meanwhile is no longer ours to delete.
        QList<EditNodePtr> live;
        for (const EditNodePtr &top : tops) {
            if (top->parent() && top->derivedMap().get() == map)
                live << top;
        }
        // With no branch left to delete, the step gets its name here if whole link lines were
        // removed.
        if (live.isEmpty()) {
            if (!linkLines.isEmpty())
                nameUndoStepForEditing(QStringLiteral("Delete"));
            return;
        }
        map->clearSelectedTopicNodes();
        updateInspectorsForStructuralChange();
        // The links are taken out of the surviving topics while the branches they point to are
        // still in the tree.
        stripInternalLinks(remaining, linkTexts);

        // What to select afterwards: the sibling before the first deleted
        // one, else the one after the last, else the parent.
        const EditNodePtr parent = live.last()->parent();
        const QList<EditNodePtr> siblings = parent ? parent->orderedChildrenTopics() : QList<EditNodePtr>();
        qsizetype lowest = -1;
        qsizetype highest = -1;
        // With siblings A, B, C, D, deleting B and C gives lowest 1 and highest 2, so A is
        // selected. Deleting A and B gives 0 and 1, so C is selected. Deleting all four leaves the
        // parent. Branches under another parent are not found in the list and do not count.
        for (const EditNodePtr &top : live) {
            const qsizetype at = siblings.indexOf(top);
            if (at < 0)
                continue;
            lowest = lowest < 0 ? at : std::min(lowest, at);
            highest = std::max(highest, at);
        }
        EditNodePtr next;
        if (lowest < 0)
            next = parent;
        else if (lowest > 0)
            next = siblings.at(lowest - 1);
        else if (highest + 1 < siblings.size())
            next = siblings.at(highest + 1);
        else
            next = parent;
        if (!next)
            next = map->rootTopicNode();

        // This runs after the choice of the next selection, because the siblings' positions are
        // gone once the branches are. Each branch is asked for its own parent, since the selection
        // may span several.
        for (const EditNodePtr &top : live) {
            if (const EditNodePtr from = top->parent())
                from->deleteChild(top);
        }
        nameUndoStepForEditing(QStringLiteral("Delete"));
        // The selection is set last and only on a node still in this map.
        if (next && next->derivedMap().get() == map)
            map->addTopicNodeToSelection(next.get());
    };

    // The alert is needed only when surviving text links into a branch. A selection of link lines
    // alone has no branches and is carried out at once.
    if (!prompt || !linked || tops.isEmpty()) {
        finish(true);
        return;
    }
    const VLAlert alert = deleteInternalLinkAlert();
    // Nothing changes until the answer, so that the whole deletion, link
    // lines included, is one undo step.
    beginSheetForAlert(alert, [finish](int answer) { finish(answer == VLAlertPresenter::FirstButtonReturn); });
}

// --- Undo and redo ------------------------------------------------------------------------------------

void VLMainWindowController::undoChanges(QAction *)
{
    // An open image chooser is the last thing the user started: Undo closes
    // it and undoes nothing else.
    for (const auto &controller : m_sortedMapViewControllersArray) {
        // Every map's canvas is asked, not just the visible one, and the first open chooser found
        // ends the command.
        VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
        if (VLSImageDropOverlayView *chooser = canvas ? canvas->imageDropOverlay() : nullptr) {
            chooser->cancelOperation();
            return;
        }
    }
    undoOrRedoKeepingTextEditing(true);
}

void VLMainWindowController::redoChanges(QAction *)
{
    undoOrRedoKeepingTextEditing(false);
}

// Decides from the step's name and the focus whether an open editor survives, runs the step, then
// refills that editor and puts its caret back.
void VLMainWindowController::undoOrRedoKeepingTextEditing(bool undoing)
{
    VLUndoManager *manager = undoManager();
    VLDDocument *model = vellumarDocument();
    if (!manager || !model || !(undoing ? manager->canUndo() : manager->canRedo()))
        return;
    // Name, focus and canvas are read before the step runs, because running it puts another step
    // on top and can move the focus.
    const QString name = undoing ? manager->undoActionName() : manager->redoActionName();
    QWidget *focus = QApplication::focusWidget();
    VLCanvasViewController *canvas = selectedMapViewController();

    // Undoing the typing in an open text editor keeps the editor open on the
    // text as it becomes; anything else ends editing first and starts from
    // an empty selection.
    enum class Mode { Structure, Notes, Title };
    Mode mode = Mode::Structure;
    VLNotesEditorView *textView = nullptr;
    // The exact type is compared, so a class derived from the notes editor falls through to the
    // structural case. The null test has to come first, as typeid on a null pointer's target
    // throws.
    if (focus && focus == m_notesView.data() && typeid(*focus) == typeid(VLNotesEditorView)
        && name == VLLocalizedString("Edit Topic Notes")) {
        mode = Mode::Notes;
        textView = m_notesView;
    } else if (canvas && canvas->mapView() && name == VLLocalizedString("Edit Topic Title")) {
        QWidget *editing = canvas->editingVisual() ? canvas->editingVisual()->editingView() : nullptr;
        // The focus may rest on the canvas itself, on the title editor or on a widget inside it.
        if (focus && (focus == canvas->mapView() || (editing && (focus == editing || editing->isAncestorOf(focus))))) {
            mode = Mode::Title;
            textView = qobject_cast<VLNotesEditorView *>(editing);
        }
    }
    if (mode == Mode::Structure) {
        for (const auto &controller : m_sortedMapViewControllersArray)
            controller->finishEditingVisual();
        for (const auto &map : model->maps())
            map->clearSelectedTopicNodes();
        updateInspectorsForStructuralChange();
    }

    // In the structural case the selection has just been cleared, so there is no node. For a title
    // the shared pointer keeps the topic alive through the step.
    VLDMap *map = model->selectedMap();
    const EditNodePtr node =
        map && !map->selectedTopicNodes().isEmpty() ? sharedNodeForEditing(map->selectedTopicNodes().first()) : nullptr;
    const int oldCaret = textView ? textView->selectedRange().location : 0;
    const int oldLength = textView && textView->textStorage() ? textView->textStorage()->length() : 0;

    if (undoing)
        manager->undo();
    else
        manager->redo();

    if (!textView || mode == Mode::Structure)
        return;
    if (mode == Mode::Notes) {
        textView->regenerateFromTopicNotes();
    } else {
        if (!node || !node->topic() || !textView->textStorage())
            return;
        // The title's storage follows the topic; the editor showing it is
        // filled again from it.
        if (textView->textStorage()->string() != node->topic()->plainTextTitle())
            textView->textStorage()->regenerateFromXMLElement(node->topic()->richTextElement());
        textView->refillFromTextStorage();
        updateInspectorsForStructuralChange();
    }
    const int newLength = textView->textStorage() ? textView->textStorage()->length() : 0;
    // The caret keeps its distance from the end of the text. At 8 of 10 characters, with 3 undone,
    // it goes to 8 + 7 - 10 = 5. At 1 the sum is -2 and is raised to 0. A caret at the very start
    // stays there.
    const int caret = oldCaret == 0 ? 0 : std::clamp(oldCaret + newLength - oldLength, 0, newLength);
    textView->setSelectedRange({caret, 0});
}
