// Collapsing and expanding branches from the canvas: the clicks of the
// collapse and expand controls, the levels menu and its action.  Every
// operation changes only model state (expansion flags, the selection) and
// gives the nodes animation intents; the layout that follows plays them.

#include "canvas/VLSCanvasView.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "canvas/interaction/VLSTopicControls.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QSet>

#include <algorithm>

// Shows and hides branches of the topic tree on request from a control click, a menu item or a
// plain tag. A menu action carries a tag from 0 to 4 and a topic; expandChildrenLevels turns these
// into a list of topics and runs the matching case, the last of which hands over to
// focusOnTopicNodes. The branch operations work in two passes: first they give intents to the
// affected nodes, naming the topic to shrink into or grow out of, then they switch the expansion
// flags. That order matters, because the first pass chooses nodes by isHidden as it stands before
// the change.
VL_LOGGER(VLSCanvasLevels)

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Only the id of the related topic goes into the intent, so no pointer to it is kept. A null
// related topic, which the ancestor searches below can yield, gives an empty id.
void levelsSetIntent(VLDTopicNode *node, int code, const VLDTopicNode *related)
{
    node->setAnimationIntent(VLAnimationIntent::intentWithIntent(code, related ? related->vlObjectId() : QString()));
}

// Expansion is stored on the node's view, so a null node or one without a view is passed over
// silently.
void levelsSetExpanded(VLDTopicNode *node, bool expanded)
{
    if (const auto view = node ? node->view() : nullptr)
        view->setIsExpanded(expanded);
}

// The result owns nothing: the pointers stay valid only while the tree or another holder keeps the
// nodes alive.
QList<VLDTopicNode *> levelsRawNodes(const QList<NodePtr> &nodes)
{
    QList<VLDTopicNode *> raw;
    raw.reserve(nodes.size());
    for (const NodePtr &node : nodes)
        raw.append(node.get());
    return raw;
}

} // namespace

// Climbs from the node to the top and checks at each step that the parent really lists the child,
// so a node that still points to a parent it was removed from fails. The climb must end at this
// map's root; the root itself passes without a step.
bool VLSCanvasView::isTopicNodeInMap(const VLDTopicNode *node) const
{
    if (!node || !m_map || !m_map->rootTopicNode())
        return false;
    const VLDTopicNode *at = node;
    for (NodePtr parent = at->parent(); parent; at = parent.get(), parent = parent->parent()) {
        if (!parent->containsChild(at))
            return false;
    }
    return at == m_map->rootTopicNode().get();
}

// Floating topics are filtered out, but boundaries are not, so callers that must not touch those
// test isBoundary themselves. The list holds shared pointers, which keeps the nodes alive while a
// caller works through it.
QList<std::shared_ptr<VLDTopicNode>> VLSCanvasView::innerBranchOfTopicNode(VLDTopicNode *node)
{
    if (!node)
        return {};
    return node->getDescendantTopicNodesMatchingPredicate([](VLDTopicNode *each) { return !each->isFloatingTopic(); },
                                                          false, true, true);
}

void VLSCanvasView::collapseTopicNodeFromControl(VLDTopicNode *F)
{
    VLVMapVisualController *controller = mapVisualController();
    if (!F || !controller || !m_map)
        return;
    // Keeps F alive until the method returns, whatever the calls below set off.
    const std::shared_ptr<VLObject> hold = F->shared_from_this();
    const QList<NodePtr> branch = innerBranchOfTopicNode(F);
    QSet<const VLDTopicNode *> inBranch;
    for (const NodePtr &d : branch) {
        // F's own callouts and shapes stay where they are.
        if (d->isDefaultTopicType() || d->parent().get() != F)
            levelsSetIntent(d.get(), VLAnimationIntent::VLAnimationIntentCollapse, F);
        controller->processIntendedAnimationForTopicNode(d.get());
        inBranch.insert(d.get());
    }
    // The link lines that end in the branch shrink into F with it.
    for (const NodePtr &line : m_map->linkLines()) {
        // Either end in the branch is enough. A line that is already hidden gets no intent, as
        // there is nothing to see shrinking.
        const NodePtr start = line->linkLineStartTopicNode();
        const NodePtr end = line->linkLineEndTopicNode();
        if ((inBranch.contains(start.get()) || inBranch.contains(end.get())) && !line->isHidden())
            levelsSetIntent(line.get(), VLAnimationIntent::VLAnimationIntentCollapse, F);
    }
    levelsSetExpanded(F, false);
    refreshDisplayOfTopicControls();
}

// Unlike collapsing, this only sets intents and does not process them at once. If both options are
// set, levelsMenu wins and the children keep their own expansion state.
void VLSCanvasView::expandTopicNodeFromControl(VLDTopicNode *F, bool levelsMenu, bool oneLevel)
{
    VLVMapVisualController *controller = mapVisualController();
    if (!F || !controller || !m_map)
        return;
    const std::shared_ptr<VLObject> hold = F->shared_from_this();
    for (const NodePtr &d : innerBranchOfTopicNode(F)) {
        if (d->parent().get() != F || d->isDefaultTopicType())
            levelsSetIntent(d.get(), VLAnimationIntent::VLAnimationIntentGrow, F);
    }
    // The flag has to change before changedLinkLines is read below, since the lines wanted are
    // those that differ because of the expansion.
    levelsSetExpanded(F, true);
    // The link lines that the expansion brings back grow out of F.
    VLMTopicNodeViewModel *viewModel = controller->getTopicNodeViewModelForTopicNode(F);
    if (auto *mapViewModel = viewModel ? dynamic_cast<VLMMapViewModel *>(viewModel->mapViewModel()) : nullptr) {
        for (VLDTopicNode *line : mapViewModel->changedLinkLines())
            levelsSetIntent(line, VLAnimationIntent::VLAnimationIntentGrow, F);
    }
    refreshDisplayOfTopicControls();
    if (levelsMenu) {
        showLevelsContextMenu();
    } else if (oneLevel) {
        // Only the direct children are closed: with F > A > B, A shows and B stays folded inside
        // A.
        for (const NodePtr &child : F->orderedChildrenTopics())
            levelsSetExpanded(child.get(), false);
    }
}

// --- The levels menu --------------------------------------------------------------------------------

QMenu *VLSCanvasView::levelsContextMenu(QWidget *parent)
{
    VLDTopicNode *F = currentFocussedTopicNode();
    if (!isTopicNodeInMap(F))
        return nullptr;
    auto *menu = new QMenu(parent);
    // The items carry the focused node; the menu keeps it alive while open.
    const std::shared_ptr<VLObject> hold = F->shared_from_this();
    connect(menu, &QObject::destroyed, menu, [hold] {});
    struct Item
    {
        const char *title;
        int tag;
    };
    // The tags are the case numbers in expandChildrenLevels, so the two must change together.
    static constexpr Item items[] = {
        {"Collapse", 0}, {"Show One Level", 1}, {"Show Two Levels", 2}, {"Show All Levels", 3}, {"Focus On Topic", 4}};
    const auto view = F->view();
    // A topic without a view counts as collapsed and is therefore not offered the Collapse item.
    const bool expanded = view && view->isExpanded();
    // The menu belongs to whichever parent the caller passed and may outlive the canvas, so the
    // handler checks a guarded pointer.
    QPointer<VLSCanvasView> canvas(this);
    for (const Item &item : items) {
        if (item.tag == 0 && !expanded)
            continue;
        QAction *action = menu->addAction(VLLocalizedString(item.title));
        action->setObjectName(QStringLiteral("expandChildrenLevels:"));
        action->setProperty("selector", QStringLiteral("expandChildrenLevels:"));
        VLCommandRouter::setTagOfAction(action, item.tag);
        // With the topic in its data, the item acts on F even if the selection changes while the
        // menu is open.
        action->setData(VLObject::variantFromObject(F));
        // The canvas is the first responder that answers the item.
        connect(action, &QAction::triggered, menu, [canvas, action] {
            if (canvas)
                canvas->expandChildrenLevels(action);
        });
    }
    return menu;
}

void VLSCanvasView::showLevelsContextMenu()
{
    if (QMenu *menu = levelsContextMenu(this))
        popUpContextMenu(menu);
}

QMenu *VLSCanvasView::contextMenu() const
{
    return m_contextMenu.data();
}

void VLSCanvasView::popUpContextMenu(QMenu *menu)
{
    if (!menu)
        return;
    // popup returns at once instead of waiting for a choice, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // One context menu at a time.
    if (m_contextMenu && m_contextMenu != menu)
        m_contextMenu->close();
    m_contextMenu = menu;
    menu->popup(QCursor::pos());
}

void VLSCanvasView::expandChildrenLevels(QAction *sender)
{
    if (!sender)
        return;
    // If the data yields no topic, the cast gives null and the tag applies to the current
    // selection instead.
    auto *represented = qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(sender->data()));
    expandChildrenLevels(VLCommandRouter::tagOfAction(sender), represented);
}

void VLSCanvasView::expandChildrenLevels(int tag, VLDTopicNode *representedObject)
{
    VLVMapVisualController *controller = mapVisualController();
    VLDMap *map = m_map.get();
    if (!controller || !map || tag < 0 || tag > 4)
        return;
    // An item that names a topic acts on it alone; a topic that has left the
    // map is nothing to act on.
    QList<VLDTopicNode *> R;
    std::shared_ptr<VLObject> hold;
    if (representedObject) {
        if (!isTopicNodeInMap(representedObject))
            return;
        hold = representedObject->shared_from_this();
        // The named topic also becomes the selection, replacing whatever was selected before.
        map->replaceTopicNodeSelectionWithTopicNodes({representedObject});
        R = {representedObject};
    } else {
        for (VLDTopicNode *node : map->selectedTopicNodes()) {
            if (node && !node->isLinkLine())
                R.append(node);
        }
    }
    if (R.isEmpty())
        return;
    // Intents are worked out from the topmost topics, while flags are set on every topic in R. If
    // A and its child B are both selected, B's descendants shrink into A in one movement, yet A
    // and B are both marked collapsed.
    const QList<VLDTopicNode *> tops = VLDTopicNode::getTopLevelTopicNodesFromArray(R);
    const auto play = [controller](VLDTopicNode *node) { controller->processIntendedAnimationForTopicNode(node); };

    switch (tag) {
    case 0:
        for (VLDTopicNode *T : tops) {
            for (const NodePtr &d : innerBranchOfTopicNode(T)) {
                if (d->parent().get() != T || d->isDefaultTopicType()) {
                    levelsSetIntent(d.get(), VLAnimationIntent::VLAnimationIntentCollapse, T);
                    play(d.get());
                }
            }
        }
        for (VLDTopicNode *node : R)
            levelsSetExpanded(node, false);
        break;
    case 1:
        for (VLDTopicNode *T : tops) {
            for (const NodePtr &S : T->children()) {
                if (!S->isDefaultTopicType())
                    continue;
                // A hidden child grows out of T and needs nothing more. A child already showing
                // stays in place, and its own branch shrinks into it: with T > S > D, D goes into
                // S, not T.
                if (S->isHidden()) {
                    levelsSetIntent(S.get(), VLAnimationIntent::VLAnimationIntentGrow, T);
                    continue;
                }
                for (const NodePtr &D : S->allDescendantTopicNodes()) {
                    if (D->parent() != S || D->isDefaultTopicType()) {
                        levelsSetIntent(D.get(), VLAnimationIntent::VLAnimationIntentCollapse, S.get());
                        play(D.get());
                    }
                }
            }
        }
        for (VLDTopicNode *node : R) {
            levelsSetExpanded(node, true);
            for (const NodePtr &child : node->orderedChildrenTopics())
                levelsSetExpanded(child.get(), false);
        }
        break;
    case 2:
        for (VLDTopicNode *T : tops) {
            // For T at level 1 the limit is 3: a hidden topic at level 2 grows out of T, while a
            // visible one at level 5 shrinks into its ancestor at level 3, which stays on view.
            const int limit = T->level() + 2;
            for (const NodePtr &V : innerBranchOfTopicNode(T)) {
                if (V->isBoundary())
                    continue;
                const int level = V->level();
                if (level < limit && V->isHidden()) {
                    levelsSetIntent(V.get(), VLAnimationIntent::VLAnimationIntentGrow, T);
                } else if (level > limit && !V->isHidden()) {
                    NodePtr ancestor = V->parent();
                    while (ancestor && ancestor->level() != limit)
                        ancestor = ancestor->parent();
                    levelsSetIntent(V.get(), VLAnimationIntent::VLAnimationIntentCollapse, ancestor.get());
                    play(V.get());
                }
            }
        }
        for (VLDTopicNode *W : R) {
            levelsSetExpanded(W, true);
            for (const NodePtr &C : W->orderedChildrenTopics()) {
                if (C->isBoundary() || C->isFloatingTopic())
                    continue;
                levelsSetExpanded(C.get(), true);
                for (const NodePtr &grandchild : C->orderedChildrenTopics()) {
                    if (!grandchild->isBoundary())
                        levelsSetExpanded(grandchild.get(), false);
                }
            }
        }
        break;
    case 3:
        for (VLDTopicNode *T : tops) {
            for (const NodePtr &Q : innerBranchOfTopicNode(T)) {
                if (Q->isBoundary() || Q->isFloatingTopic() || !Q->isHidden())
                    continue;
                NodePtr ancestor = Q->parent();
                // Grows out of the nearest ancestor that is visible now. If T is collapsed over A
                // > B, both A and B grow out of T, because A is still hidden itself.
                while (ancestor && ancestor->isHidden())
                    ancestor = ancestor->parent();
                levelsSetIntent(Q.get(), VLAnimationIntent::VLAnimationIntentGrow, ancestor.get());
            }
        }
        for (VLDTopicNode *node : R) {
            if (const auto view = node->view())
                view->recursivelySetExpanded(true);
        }
        break;
    case 4:
        focusOnTopicNodes(R);
        break;
    default:
        break;
    }
}

// Splits the root's tree into topics to keep open and all others, animates each group, and then
// sets the flags to match. Does nothing without a controller, a root or a target.
void VLSCanvasView::focusOnTopicNodes(const QList<VLDTopicNode *> &R)
{
    VLVMapVisualController *controller = mapVisualController();
    const NodePtr root = m_map ? m_map->rootTopicNode() : nullptr;
    if (!controller || !root || R.isEmpty())
        return;
    // Kept: each target, its inner branch and its ancestors up to its tree's head.
    QSet<VLDTopicNode *> keep;
    for (VLDTopicNode *X : R) {
        keep.insert(X);
        for (const NodePtr &d : innerBranchOfTopicNode(X))
            keep.insert(d.get());
        for (const NodePtr &up : X->parentHierarchyToFloatingTopic())
            keep.insert(up.get());
    }
    QList<VLDTopicNode *> others;
    QList<VLDTopicNode *> kept;
    // Walking the tree rather than the set limits the changes to nodes under this map's root and
    // gives both lists the tree's order.
    for (VLDTopicNode *node : levelsRawNodes(root->allDescendantTopicNodesIncludingSelf()))
        (keep.contains(node) ? kept : others).append(node);

    for (VLDTopicNode *Y : VLDTopicNode::getTopLevelTopicNodesFromArrayHonoringFloatingTopics(others)) {
        for (const NodePtr &d : innerBranchOfTopicNode(Y)) {
            if (d->isBoundary() || d->isFloatingTopic())
                continue;
            levelsSetIntent(d.get(), VLAnimationIntent::VLAnimationIntentCollapse, Y);
            controller->processIntendedAnimationForTopicNode(d.get());
        }
    }
    // The root sits above the other kept topics, so leaving it in would stop them from counting as
    // top-level topics of their own below.
    QList<VLDTopicNode *> keptWithoutRoot = kept;
    keptWithoutRoot.removeAll(root.get());
    for (VLDTopicNode *Y : VLDTopicNode::getTopLevelTopicNodesFromArrayHonoringFloatingTopics(keptWithoutRoot)) {
        for (const NodePtr &Z : innerBranchOfTopicNode(Y)) {
            if (!Z->isHidden() || Z->isBoundary() || Z->isFloatingTopic())
                continue;
            // visibleParent is asked before any flag changes, so the topic grows out of what is on
            // screen at that moment.
            if (Z->parent().get() != Y || Z->isDefaultTopicType())
                levelsSetIntent(Z.get(), VLAnimationIntent::VLAnimationIntentGrow, Z->visibleParent().get());
        }
    }
    for (VLDTopicNode *node : others)
        levelsSetExpanded(node, false);
    for (VLDTopicNode *node : kept)
        levelsSetExpanded(node, true);
    // The layout runs first, so that focusOnTopic finds the map arranged by the new flags. With
    // several targets, the last one gets the focus.
    controller->layoutSynchronously();
    controller->focusOnTopic(R.last());
}
