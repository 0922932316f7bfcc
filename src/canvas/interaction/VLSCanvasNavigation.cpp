// Moving the selection with the arrow keys, and the small selection helpers
// the window and the outline use.

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUserDefaults.h"

#include <cmath>
#include <limits>

namespace {

// navigateInDirection compares these codes directly with what orientation() returns, so the two
// numberings must agree. Renumbering them here alone would send arrows the wrong way.
enum { DirectionRight = 0, DirectionLeft = 1, DirectionUp = 2, DirectionDown = 3 };

// A null node, a missing view or missing settings count as a layout growing to the right.
// layoutIsHorizontalOfNode answers false in the same cases, so there Left leads to the parent and
// Up and Down walk the siblings.
int layoutOrientationOfNode(VLDTopicNode *node)
{
    auto view = node ? node->view() : nullptr;
    auto settings = view ? view->axisLayoutSettings() : nullptr;
    return settings ? settings->orientation() : DirectionRight;
}

bool layoutIsHorizontalOfNode(VLDTopicNode *node)
{
    auto view = node ? node->view() : nullptr;
    auto settings = view ? view->axisLayoutSettings() : nullptr;
    return settings && settings->isHorizontal();
}

bool nodeHasBeenMoved(VLDTopicNode *node)
{
    auto view = node ? node->view() : nullptr;
    return view && view->hasBeenMoved().toBool();
}

// Each link from the map to the presentation may be null, and a null one means no. Otherwise it
// takes a running presentation in mode 1 and a nonzero preference.
bool walkthroughExpandsLevels(VLDMap *map)
{
    VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
    VLDocumentWindowControlling *window = document ? document->mainWindowController() : nullptr;
    VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
    if (!presentation || !presentation->isRunningPresentation() || presentation->presentationMode() != 1)
        return false;
    return VLUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("VLPresenterWalkthroughExpandLevels"))
           != 0;
}

} // namespace

bool VLSCanvasView::isDirectionOppositeTo(int direction, int other)
{
    return (direction == DirectionRight && other == DirectionLeft)
           || (direction == DirectionLeft && other == DirectionRight)
           || (direction == DirectionUp && other == DirectionDown)
           || (direction == DirectionDown && other == DirectionUp);
}

// Signs are dropped before comparing, so {-3, 2} gives 2. An empty list gives the largest float,
// which callers would read as infinitely far.
float VLSCanvasView::minOfAbsValue(const QList<float> &values)
{
    float smallest = std::numeric_limits<float>::max();
    for (float value : values)
        smallest = std::min(smallest, std::fabs(value));
    return smallest;
}

// Tries the tree first and geometry last. In a branch growing right with stacked siblings, Right
// enters the first child, Left goes to the parent, and Up and Down step through the siblings.
// Where the tree offers no target, the nearest topic in that direction is taken. With nothing
// selected, any arrow selects the root.
void VLSCanvasView::navigateInDirection(int direction)
{
    if (!m_map)
        return;
    const QList<VLDTopicNode *> selected = m_map->selectedTopicNodes();
    if (selected.isEmpty()) {
        if (auto root = m_map->rootTopicNode())
            selectExclusively(root.get());
        return;
    }
    VLDTopicNode *node = selected.last();
    // The topic's own layout decides where its children lie, while the steps below ask the
    // parent's layout, which placed the topic itself. The call selects as it tests, and a
    // collapsed or childless topic falls through.
    if (direction == layoutOrientationOfNode(node) && selectFirstSubNode(node))
        return;
    auto parent = node->parent();
    if (node->isDefaultTopicType() && parent) {
        const int orientation = layoutOrientationOfNode(parent.get());
        // Read as the axis on which siblings line up: false lets Up and Down step through them,
        // true Left and Right. The opposite direction is tested first, so an arrow pointing back
        // to the parent never becomes a sibling step.
        const bool horizontal = layoutIsHorizontalOfNode(parent.get());
        VLDTopicNode *chosen = nullptr;
        if (isDirectionOppositeTo(direction, orientation)) {
            chosen = selectParent(node);
        } else if ((direction == DirectionUp || direction == DirectionDown) && !horizontal) {
            chosen = direction == DirectionDown ? selectNextSiblingForTopicNode(node)
                                                : selectPreviousSiblingForTopicNode(node);
        } else if ((direction == DirectionRight || direction == DirectionLeft) && horizontal) {
            chosen = direction == DirectionRight ? selectNextSiblingForTopicNode(node)
                                                 : selectPreviousSiblingForTopicNode(node);
        } else {
            // Reached, for instance, by Right in a right-growing branch with stacked siblings when
            // the topic has no child to enter.
            selectNearbyTopicNodeForTopicNode(node, direction);
            return;
        }
        // Null means no usable sibling, such as Down on the last one; the search by position below
        // then takes over.
        if (chosen)
            return;
    }
    selectNearbyTopicNodeForTopicNode(node, direction);
}

// Children of a collapsed topic stay out of reach, except in a presentation that expands levels as
// it goes. Children that are not default topics are passed over, so the result may not be the
// first in the list.
VLDTopicNode *VLSCanvasView::selectFirstSubNode(VLDTopicNode *node)
{
    if (!node)
        return nullptr;
    auto view = node->view();
    if ((!view || !view->isExpanded()) && !walkthroughExpandsLevels(m_map.get()))
        return nullptr;
    for (const auto &child : node->children()) {
        if (child->isDefaultTopicType()) {
            selectExclusively(child.get());
            return child.get();
        }
    }
    return nullptr;
}

namespace {

// Where `node` stands among `children`; -1 when it is not one of them.
qsizetype indexAmongChildren(const QList<VLDTopicNode::NodePtr> &children, const VLDTopicNode *node)
{
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        if (children.at(i).get() == node)
            return i;
    }
    return -1;
}

} // namespace

VLDTopicNode *VLSCanvasView::selectParent(VLDTopicNode *node)
{
    auto parent = node ? node->parent() : nullptr;
    if (!parent)
        return nullptr;
    selectExclusively(parent.get());
    return parent.get();
}

VLDTopicNode *VLSCanvasView::selectNextSiblingForTopicNode(VLDTopicNode *node)
{
    auto parent = node ? node->parent() : nullptr;
    if (!parent || !node->isDefaultTopicType())
        return nullptr;
    const auto &children = parent->children();
    const qsizetype index = indexAmongChildren(children, node);
    if (index < 0 || index + 1 >= children.size())
        return nullptr;
    VLDTopicNode *next = children.at(index + 1).get();
    // Only the immediate neighbour is considered. One of these kinds, or one moved by hand, ends
    // the walk instead of being skipped, and the caller goes on by position.
    if (next->isCallout() || next->isShape() || next->isBoundary() || nodeHasBeenMoved(next))
        return nullptr;
    selectExclusively(next);
    return next;
}

VLDTopicNode *VLSCanvasView::selectPreviousSiblingForTopicNode(VLDTopicNode *node)
{
    auto parent = node ? node->parent() : nullptr;
    if (!parent || !node->isDefaultTopicType())
        return nullptr;
    const auto &children = parent->children();
    const qsizetype index = indexAmongChildren(children, node);
    // Covers both a first child (0) and a node not found (-1).
    if (index <= 0)
        return nullptr;
    VLDTopicNode *previous = children.at(index - 1).get();
    if (nodeHasBeenMoved(previous))
        return nullptr;
    selectExclusively(previous);
    return previous;
}

// Measures each visible topic that reaches further in the direction than the source and selects
// the closest. Going right from x 0..100, y 0..20, a topic at x 130..230, y 60..80 has gap 30
// along and 40 across, so distance 50; it beats one level with the source that starts at x 160,
// distance 60.
void VLSCanvasView::selectNearbyTopicNodeForTopicNode(VLDTopicNode *source, int direction)
{
    if (!source || !m_map || !m_mapVisualController)
        return;
    auto root = m_map->rootTopicNode();
    if (!root)
        return;
    // A boundary directly under the root leads to the root whichever arrow was pressed.
    if (source->isBoundary() && source->parent() == root) {
        selectExclusively(root.get());
        return;
    }
    const QRectF r = m_mapVisualController->boundsForTopicNode(source);
    float best = std::numeric_limits<float>::max();
    VLDTopicNode *chosen = nullptr;
    for (const auto &candidate : root->allVisibleTopicNodesIncludingSelf()) {
        if (candidate.get() == source || candidate->isBoundary())
            continue;
        const QRectF b = m_mapVisualController->boundsForTopicNode(candidate.get());
        // Only the far edge has to lie further out, so a topic overlapping the source can qualify,
        // while one with an equal edge cannot. An unknown direction leaves this false for every
        // candidate, and the selection stays as it is.
        bool beyond = false;
        switch (direction) {
        case DirectionRight:
            beyond = b.right() > r.right();
            break;
        case DirectionLeft:
            beyond = b.left() < r.left();
            break;
        case DirectionUp:
            beyond = b.top() < r.top();
            break;
        case DirectionDown:
            beyond = b.bottom() > r.bottom();
            break;
        default:
            break;
        }
        if (!beyond)
            continue;
        QList<float> along;
        QList<float> across;
        const auto f = [](double value) { return float(value); };
        if (direction == DirectionRight || direction == DirectionLeft) {
            const double edge = direction == DirectionRight ? r.right() : r.left();
            const double near = direction == DirectionRight ? b.left() : b.right();
            // Gaps from the source's leading edge to the candidate's near edge and centre. They
            // may be negative or, with overlap, positive; minOfAbsValue makes both count as
            // distance.
            along = {f(edge - near), f(edge - b.center().x())};
            // Two source edges against two edges and the centre give six gaps; a shared edge or an
            // edge level with the centre makes the sideways distance 0.
            for (double yr : {r.top(), r.bottom()}) {
                for (double yb : {b.top(), b.bottom(), b.center().y()})
                    across.append(f(yr - yb));
            }
        } else {
            const double edge = direction == DirectionUp ? r.top() : r.bottom();
            const double near = direction == DirectionUp ? b.bottom() : b.top();
            along = {f(edge - near), f(edge - b.center().y())};
            for (double xr : {r.left(), r.right()}) {
                for (double xb : {b.left(), b.right(), b.center().x()})
                    across.append(f(xr - xb));
            }
        }
        const double g = minOfAbsValue(along);
        const double q = minOfAbsValue(across);
        const float distance = float(std::sqrt(g * g + q * q));
        // Strictly less, so of two equally distant topics the one met first in the traversal stays
        // chosen.
        if (distance < best) {
            best = distance;
            chosen = candidate.get();
        }
    }
    if (chosen)
        selectExclusively(chosen);
}

// The selecting methods above all end here. Clearing before adding leaves this node as the sole
// selection, which the next arrow key starts from. Resetting the visual's content selects the
// topic as a whole rather than a part of it.
void VLSCanvasView::selectExclusively(VLDTopicNode *node)
{
    if (!node || !m_map)
        return;
    m_map->clearSelectedTopicNodes();
    m_map->addTopicNodeToSelection(node);
    if (m_mapVisualController) {
        if (VLVTopicNodeVisual *visual = m_mapVisualController->getTopicVisualForTopicNode(node))
            visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
    }
    scrollTopicNodesToVisible(m_map->selectedTopicNodes());
}

void VLSCanvasView::scrollTopicNodesToVisible(const QList<VLDTopicNode *> &nodes)
{
    QRectF area;
    if (m_mapVisualController) {
        for (VLDTopicNode *node : nodes) {
            const QRectF bounds = m_mapVisualController->boundsForTopicNode(node);
            area = area.isNull() ? bounds : area.united(bounds);
        }
    }
    // Scrolls for the union of all bounds, so several topics are brought in together. The zero
    // margins replace Qt's default of 50 pixels; with no nodes or no visual controller nothing
    // scrolls.
    if (!area.isNull())
        ensureVisible(area, 0, 0);
}
