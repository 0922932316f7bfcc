/*
 * Lays out a tree of topic records from the leaves up, so that a record is placed when the content
 * of its children is known. The static pass helpers pick the stale records and run a fresh
 * strategy on each; the member functions then place one parent's first group, second group,
 * callouts and, at the top of the tree, floating topics. Each of the first three stages appends
 * what it placed to the parent's content polygons, which the next stage reads as obstacles, so
 * their order matters. Places stay relative to the parent until finishLayout makes them absolute.
 */
#include "layout/VLMAxisLayoutStrategy.h"

#include "foundation/VLPolygon.h"
#include "layout/VLMAxisLayout.h"
#include "layout/VLMAxisLayoutCurveAlgorithm.h"
#include "layout/VLMLayoutData.h"
#include "platform/VLException.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Callouts and floating topics keep this clearance; the parent's outline is
// inflated by 10 when they are placed.
constexpr double kStrategyFreeTopicRepel = 20;
constexpr double kStrategyParentInflation = 10;
const QPointF kStrategyNewCalloutLocation(10, -60);
constexpr double kStrategyRadialMinimumGap = 40;
// Radial groups of one to four children get the minimum gap of 40; from five children on the
// minimum is 0.
constexpr qsizetype kStrategyRadialGapGroupSize = 5;

// Children that are not of the default topic type are left out; the others keep their order. The
// pointers are borrowed from the parent's child list and must not outlive it.
VLMAxisLayout::NodeList strategyGroupOf(VLMLayoutData *parent, bool secondGroup)
{
    VLMAxisLayout::NodeList group;
    for (const auto &child : parent->childrenLayoutData()) {
        if (child->isDefaultTopicType() && child->isInSecondLayoutGroup() == secondGroup)
            group.append(child.get());
    }
    return group;
}

qsizetype strategyGroupSize(const VLMLayoutData *parent, bool secondGroup)
{
    qsizetype size = 0;
    for (const auto &child : parent->childrenLayoutData()) {
        if (child->isDefaultTopicType() && child->isInSecondLayoutGroup() == secondGroup)
            ++size;
    }
    return size;
}

// The cast is unchecked, so it may only be given nodes that are VLMLayoutData, as the groups built
// by strategyGroupOf are.
VLMLayoutData *strategyRecord(VLMNodeProtocol *node)
{
    return static_cast<VLMLayoutData *>(node);
}

} // namespace

// --- Pass helpers --------------------------------------------------------------------------------

bool VLMAxisLayoutStrategy::layoutChangedRecords(const QList<VLMLayoutData *> &changed,
                                                 const VLMLayoutCancelFlag *cancel)
{
    // An empty list counts as done, and returning here also keeps changed.first() below from being
    // called on it.
    if (changed.isEmpty())
        return true;
    // The marked records hold every ancestor of each marked one, so the walk
    // up stops at the first ancestor marked already.  A marked record is
    // invalidated when the walk below reaches it, right before it is placed:
    // its fresh content is then still at hand when its parent, placed soon
    // after, reads it.  Nothing reads a record's content before that but the
    // record itself and its parent.
    const quint64 mark = VLMLayoutData::newInvalidationMark();
    for (VLMLayoutData *record : changed) {
        if (!record || record->markForInvalidation(mark))
            continue;
        if (vlmIsLayoutCancelled(cancel))
            return false;
        VLMLayoutData *up = record->parentLayoutData();
        // For two changed siblings A and B under P, A marks itself, P and everything above; B then
        // marks itself and stops at P.
        while (up && !up->markForInvalidation(mark))
            up = up->parentLayoutData();
    }
    // The walk starts at the top of the first changed record's tree, so all changed records have
    // to belong to that one tree; marks set in another would not be reached.
    return placeRecords(changed.first()->getTopLevel(), mark, cancel);
}

// Mark 0 stands for no mark, so here the records' own validity alone decides what is placed.
bool VLMAxisLayoutStrategy::layoutInvalidRecords(VLMLayoutData *root, const VLMLayoutCancelFlag *cancel)
{
    return placeRecords(root, 0, cancel);
}

bool VLMAxisLayoutStrategy::placeRecords(VLMLayoutData *root, quint64 mark, const VLMLayoutCancelFlag *cancel)
{
    if (!root)
        return true;
    // Children before parents, iteratively so that a deep chain cannot
    // exhaust the stack; the stack is kept for the passes to come.
    struct Frame
    {
        VLMLayoutData *record;
        // Index of the child to descend into next; once it reaches the child count, the record
        // itself is due.
        qsizetype next;
    };
    // The stack belongs to the thread, so placing a record must not start another walk on the same
    // thread: that would clear the frames in use. Clearing at the start also drops what a
    // cancelled walk left behind.
    thread_local std::vector<Frame> stack;
    stack.clear();
    stack.push_back({root, 0});
    while (!stack.empty()) {
        if (vlmIsLayoutCancelled(cancel))
            return false;
        Frame &top = stack.back();
        const QList<std::shared_ptr<VLMLayoutData>> &children = top.record->childrenLayoutData();
        // The index is 0 only on the first visit to a record with children, so the prefetching
        // runs once per parent.
        if (top.next == 0 && !children.isEmpty()) {
            // The children are placed soon, the leaves among them at once:
            // what their placement reads first is fetched for all of them
            // together.
            for (const auto &child : children)
                child->prefetchForPlacement(0);
            // The later stages are spent only on children that will be placed, those marked or
            // invalid, and not on children the walk will pass over.
            for (int stage = 1; stage < 4; ++stage) {
                for (const auto &child : children) {
                    if ((mark != 0 && child->bearsInvalidationMark(mark)) || !child->isLayoutValid())
                        child->prefetchForPlacement(stage);
                }
            }
        }
        if (top.next < children.size()) {
            // The child is fetched and the index advanced before the push, because push_back may
            // reallocate the stack and leave the reference to the top frame dangling.
            VLMLayoutData *child = children.at(top.next++).get();
            stack.push_back({child, 0});
            continue;
        }
        // The record is copied out of the frame before the frame is popped. By now all its
        // children have been visited.
        VLMLayoutData *record = top.record;
        stack.pop_back();
        // A marked record is placed even if it still counts as valid. An unmarked valid one is
        // passed over, but only after its descendants were visited, so invalid records below it
        // are still found.
        if (mark != 0 && record->bearsInvalidationMark(mark))
            record->invalidateLayout();
        else if (record->isLayoutValid())
            continue;
        if (!placeRecord(record, cancel))
            return false;
    }
    return !vlmIsLayoutCancelled(cancel);
}

bool VLMAxisLayoutStrategy::placeRecord(VLMLayoutData *record, const VLMLayoutCancelFlag *cancel)
{
    return placeRecordKnowingTop(record, !record->parentLayoutData(), cancel);
}

bool VLMAxisLayoutStrategy::placeRecordKnowingTop(VLMLayoutData *record, bool isTop, const VLMLayoutCancelFlag *cancel)
{
    // Each record gets its own strategy, so the answer about being the top cannot carry over to
    // the next record.
    VLMAxisLayoutStrategy strategy(cancel);
    strategy.m_isTop = isTop;
    strategy.calculatePositionUsingLayoutData(record);
    // A cancelled record is neither compacted nor finalized; the caller has to stop the pass,
    // since the children may be only partly placed.
    if (vlmIsLayoutCancelled(cancel))
        return false;
    // Compacting comes after all stages have appended their outlines and before the record is
    // finalized. The top record's content is left as the stages built it.
    if (!isTop)
        record->compactContentPolygons();
    record->finalizeLayout();
    return true;
}

bool VLMAxisLayoutStrategy::layoutChangedRecordsAmong(const QList<VLMLayoutData *> &changed,
                                                      const QList<std::shared_ptr<VLMLayoutData>> &childrenFirst,
                                                      const VLMLayoutCancelFlag *cancel)
{
    // The set is closed upwards: whenever a record is in it, so are its ancestors. That is why
    // both the outer loop and the climb can stop at a record already present.
    QSet<VLMLayoutData *> invalid;
    for (VLMLayoutData *record : changed) {
        if (!record || invalid.contains(record))
            continue;
        invalid.insert(record);
        for (VLMLayoutData *up = record->parentLayoutData(); up && !invalid.contains(up); up = up->parentLayoutData())
            invalid.insert(up);
    }
    // Unlike the walk with marks, everything is invalidated up front, before the first record is
    // placed.
    for (VLMLayoutData *record : std::as_const(invalid))
        record->invalidateLayout();
    // This loop relies on the given order: a parent listed before its children would be placed
    // from their stale content. Records that were invalid before the call are placed too.
    for (const auto &record : childrenFirst) {
        if (record->isLayoutValid())
            continue;
        if (vlmIsLayoutCancelled(cancel) || !placeRecord(record.get(), cancel))
            return false;
    }
    return !vlmIsLayoutCancelled(cancel);
}

void VLMAxisLayoutStrategy::finishLayoutWithin(VLMLayoutData *root,
                                               const std::function<bool(const VLMLayoutData *)> &within)
{
    if (!root)
        return;
    // The root is placed whatever the predicate says. With a hit-test centre of (50, 20) it goes
    // to (-50, -20), and a child at (120, 0) relative to it ends at (70, -20).
    root->setAbsoluteLocation(-root->hitTestRect().center());
    QList<VLMLayoutData *> stack{root};
    while (!stack.isEmpty()) {
        VLMLayoutData *record = stack.takeLast();
        for (const auto &child : record->childrenLayoutData()) {
            // A rejected child is not pushed, so its whole subtree keeps its positions.
            if (!within(child.get()))
                continue;
            // Only the parent's absolute location is needed, and it was set before the parent was
            // pushed; the order among siblings does not matter.
            child->setAbsoluteLocation(record->absoluteLocation() + child->locationRelativeToParent());
            stack.append(child.get());
        }
    }
}

void VLMAxisLayoutStrategy::finishLayout(VLMLayoutData *root)
{
    finishLayoutWithin(root, [](const VLMLayoutData *) { return true; });
}

// --- One parent ----------------------------------------------------------------------------------

void VLMAxisLayoutStrategy::calculatePositionUsingLayoutData(VLMLayoutData *parent)
{
    if (!parent)
        return;
    layoutRightSideNodesUsingLayoutData(parent);
    if (cancelled())
        return;
    layoutLeftSideNodesUsingLayoutData(parent);
    if (cancelled())
        return;
    layoutCalloutsUsingLayoutData(parent);
    if (cancelled())
        return;
    // An answer given through placeRecordKnowingTop wins over the parent link, which may not be
    // written yet at this point.
    if (m_isTop.value_or(!parent->parentLayoutData()))
        layoutFloatingTopicsOfTop(parent, m_cancel);
    if (cancelled())
        return;
    // The boundary comes last because it has to enclose what all the stages above have placed.
    if (VLMLayoutData *boundary = parent->boundary())
        boundary->updateBoundaryData();
}

void VLMAxisLayoutStrategy::layoutRightSideNodesUsingLayoutData(VLMLayoutData *parent)
{
    layoutGroup(parent, false);
}

void VLMAxisLayoutStrategy::layoutLeftSideNodesUsingLayoutData(VLMLayoutData *parent)
{
    layoutGroup(parent, true);
}

// Stacks one group in a frame from which the children's displacement has been taken out, then adds
// the displacement back. Called for the second group after the first, it finds the first group's
// outlines among the parent's content and treats them as obstacles.
void VLMAxisLayoutStrategy::layoutGroup(VLMLayoutData *parent, bool secondGroup)
{
    const VLMAxisLayout::NodeList group = strategyGroupOf(parent, secondGroup);
    if (group.isEmpty())
        return;
    const QPointF displacement = secondGroup ? parent->childrenDisplacementLeftSide() : parent->childrenDisplacement();
    bool anyMoved = false;
    for (VLMNodeProtocol *node : group)
        anyMoved = anyMoved || node->hasBeenMoved();
    // Earlier places are kept only if the layout angle is unchanged and at least one child of the
    // group has been moved. Otherwise the whole group starts again from the origin, with offsets
    // and moved flags cleared, so that places made for another angle have no influence.
    const bool stay = parent->previousLayoutAngle() == parent->layoutAngle() && anyMoved;
    for (VLMNodeProtocol *node : group) {
        if (stay) {
            node->setLocation(node->location() - displacement);
        } else {
            node->setLocation({});
            strategyRecord(node)->setOffset({});
            node->setHasBeenMoved(false);
        }
    }
    PolygonList staticContent;
    // Content polygons are relative to the parent's anchor point, child locations are not. With an
    // anchor of (40, 15) and a displacement of (100, 0), a polygon point at (0, 0) moves to (-60,
    // 15), the same frame in which a child at (100, 0) now stands at the origin.
    const QPointF shift = parent->anchorPointVector() - displacement;
    for (const auto &polygon : parent->contentPolygonsWithLayoutValidityTest(false))
        staticContent.append(polygon->polygonTranslatedBy(shift, false));

    const auto layout = secondGroup ? createLayoutLeftSideForLayoutData(parent) : createLayoutForLayoutData(parent);
    if (secondGroup) {
        // The height returned is stored per side and handed back to the layout the next time this
        // side is placed.
        parent->setPreviousChildrenHeightLeftSide(
            layout->layoutNodes(group, staticContent, parent->previousChildrenHeightLeftSide()));
        parent->setPreviousChildrenDisplacementLeftSide(displacement);
    } else {
        parent->setPreviousChildrenHeight(layout->layoutNodes(group, staticContent, parent->previousChildrenHeight()));
        parent->setPreviousChildrenDisplacement(displacement);
    }
    // On cancelling, the children are left without their displacement, so their locations are not
    // usable.
    if (cancelled())
        return;
    // Each child brings its content and about two connector outlines.
    qsizetype coming = 0;
    for (VLMNodeProtocol *node : group) {
        const PolygonList *polygons = nullptr;
        const VLMSubtreeOutline::PartList *parts = nullptr;
        strategyRecord(node)->contentWithPartsWithLayoutValidityTest(false, polygons, parts);
        coming += polygons->size() + parts->size() + 2;
    }
    parent->reserveContentParts(coming);
    for (VLMNodeProtocol *node : group) {
        VLMLayoutData *child = strategyRecord(node);
        // The displacement has to be back before the outlines are added, because they are shifted
        // by the child's location. The connector is updated in between, so that the outlines
        // appended next come from the new one.
        child->setLocation(child->location() + displacement);
        child->updateConnector();
        addContentPolygonsForNode(child, parent);
    }
}

// Only layout mode 1 bends its groups; a null result means a straight stack, and also turns off
// the minimum gap below.
std::unique_ptr<VLMAxisLayoutCurveAlgorithm> VLMAxisLayoutStrategy::getCurveAlgorithmForLayoutData(
    VLMLayoutData *parent)
{
    if (parent->layoutMode() != 1)
        return nullptr;
    return std::make_unique<VLMAxisLayoutCurveAlgorithm>(parent);
}

double VLMAxisLayoutStrategy::getMinimumYDistanceForLayoutData(VLMLayoutData *parent,
                                                               const VLMAxisLayoutCurveAlgorithm *curve)
{
    if (!curve)
        return 0;
    return strategyGroupSize(parent, false) < kStrategyRadialGapGroupSize ? kStrategyRadialMinimumGap : 0;
}

double VLMAxisLayoutStrategy::getMinimumYDistanceForLayoutLeftSideForLayoutData(
    VLMLayoutData *parent, const VLMAxisLayoutCurveAlgorithm *curve)
{
    if (!curve)
        return 0;
    return strategyGroupSize(parent, true) < kStrategyRadialGapGroupSize ? kStrategyRadialMinimumGap : 0;
}

std::unique_ptr<VLMAxisLayout> VLMAxisLayoutStrategy::createLayoutForLayoutData(VLMLayoutData *parent)
{
    auto layout = std::make_unique<VLMAxisLayout>(m_cancel);
    const VLMAxisLayoutSettings &settings = parent->axisLayoutSettings();
    layout->setOrientationAngle(settings.axisOrientation());
    layout->setIsHorizontal(settings.isHorizontal());
    layout->setGrowsLeftToRight(settings.growsLeftToRight());
    layout->setRepelDistance(parent->repelDistance());
    auto curve = getCurveAlgorithmForLayoutData(parent);
    // The gap is worked out while the curve is still owned here; after the move on the next line
    // the pointer would be null.
    layout->setMinimumYDistanceBetweenNodes(getMinimumYDistanceForLayoutData(parent, curve.get()));
    layout->setCurveAlgorithm(std::move(curve));
    layout->setCenter(true);
    return layout;
}

// Differs from the first group's layout in two things: the axis settings of the left side, and the
// second group's size for the minimum gap. Repel distance and curve come from the same parent.
std::unique_ptr<VLMAxisLayout> VLMAxisLayoutStrategy::createLayoutLeftSideForLayoutData(VLMLayoutData *parent)
{
    auto layout = std::make_unique<VLMAxisLayout>(m_cancel);
    const VLMAxisLayoutSettings &settings = parent->leftSideAxisLayoutSettings();
    layout->setOrientationAngle(settings.axisOrientation());
    layout->setIsHorizontal(settings.isHorizontal());
    layout->setGrowsLeftToRight(settings.growsLeftToRight());
    layout->setRepelDistance(parent->repelDistance());
    auto curve = getCurveAlgorithmForLayoutData(parent);
    layout->setMinimumYDistanceBetweenNodes(getMinimumYDistanceForLayoutLeftSideForLayoutData(parent, curve.get()));
    layout->setCurveAlgorithm(std::move(curve));
    layout->setCenter(true);
    return layout;
}

void VLMAxisLayoutStrategy::addContentPolygonsForNode(VLMLayoutData *child, VLMLayoutData *parent)
{
    // Goes from the child's frame to one relative to the parent's anchor, the frame of the
    // parent's content: a child at (120, 30) under an anchor of (40, 15) shifts its outlines by
    // (80, 15).
    const QPointF shift = child->location() - parent->anchorPointVector();
    if (!child->isCallout()) {
        // The moved copies are made only if the parent's content is read
        // before it is compacted.
        const PolygonList *polygons = nullptr;
        const VLMSubtreeOutline::PartList *parts = nullptr;
        child->contentWithPartsWithLayoutValidityTest(false, polygons, parts);
        for (const auto &polygon : *polygons)
            parent->appendContentPolygonMovedBy(polygon, shift);
        for (const VLMSubtreeOutline::Part &part : *parts)
            parent->appendContentPartMovedBy(part, shift);
        appendConnectorPolygonsForNode(child, parent);
        return;
    }
    const PolygonList &childContent = child->contentPolygonsWithLayoutValidityTest(false);
    PolygonList added;
    added.reserve(childContent.size() + 2);
    for (const auto &polygon : childContent) {
        auto moved = polygon->polygonTranslatedBy(shift, false);
        if (child->isCallout()) {
            // A translation may hand back the very same polygon. It is copied then, because the
            // flag set below would otherwise land on the outline the callout itself still holds.
            if (moved == polygon)
                moved = polygon->copy();
            moved->setIgnoredForBaselineOffset(true);
        }
        added.append(moved);
    }
    for (const auto &polygon : std::as_const(added))
        parent->appendContentPolygon(polygon);
    appendConnectorPolygonsForNode(child, parent);
}

void VLMAxisLayoutStrategy::appendConnectorPolygonsForNode(VLMLayoutData *child, VLMLayoutData *parent)
{
    // Connector outlines are shifted by the place relative to the parent, not by location() as the
    // child's content is.
    const QPointF connectorShift = child->locationRelativeToParent() - parent->anchorPointVector();
    // A child's connector outlines are made into one list kept by the thread
    // for the next child, rather than a list of their own each.
    thread_local PolygonList connectors;
    connectors.clear();
    child->appendConnectionPolygons(connectors);
    // Whatever happens below, the list holds no outline afterwards.
    struct Emptied
    {
        PolygonList &list;
        ~Emptied() { list.clear(); }
    } emptied{connectors};
    // Taken by reference on purpose: a copy of the shared pointer would raise the use count, and
    // the test for a sole owner below would never succeed.
    for (auto &polygon : connectors) {
        if (!polygon)
            continue;
        // A connector outline made for this call alone is moved in place.
        if (polygon.use_count() == 1) {
            polygon->becomeTranslatedCopyBy(connectorShift.x(), connectorShift.y());
            parent->appendContentPolygon(polygon);
            continue;
        }
        // Somebody else holds this outline too, so a copy is moved and the other holder's points
        // stay where they are.
        auto moved = polygon->copy();
        moved->translateAllPointsByX(connectorShift.x(), connectorShift.y());
        parent->appendContentPolygon(moved);
    }
}

// --- Callouts and floating topics ----------------------------------------------------------------

void VLMAxisLayoutStrategy::layoutCalloutsUsingLayoutData(VLMLayoutData *parent)
{
    const QList<VLMLayoutData *> callouts = parent->calloutsLayoutData();
    if (callouts.isEmpty())
        return;
    QList<VLMLayoutData *> fresh;
    QList<VLMLayoutData *> existing;
    // A manual location of length 0 marks a callout that has no place yet. Such callouts are first
    // given one beside the existing ones, and then go through the same placement as the rest.
    for (VLMLayoutData *callout : callouts)
        (vlmFloatLength(callout->manualLocation()) == 0 ? fresh : existing).append(callout);
    if (!fresh.isEmpty())
        layoutNewCallouts(fresh, existing, kStrategyFreeTopicRepel, m_cancel);

    const double cy = parent->center().y();
    QList<VLMLayoutData *> upper;
    QList<VLMLayoutData *> lower;
    // A callout's side is judged from its location plus half its centre's y. With a parent centre
    // at y = 20, a callout at y = -60 whose centre is at 15 gives -52.5 and belongs to the upper
    // ones.
    for (VLMLayoutData *callout : callouts)
        (cy > callout->location().y() + 0.5 * callout->center().y() ? upper : lower).append(callout);
    // The callouts nearest the parent go first on both sides, so the farther ones are pushed clear
    // of them and not the other way round. Ties keep the order of the callout list.
    std::stable_sort(upper.begin(), upper.end(), VLMLayoutData::compareByDescendingYLocation);
    std::stable_sort(lower.begin(), lower.end(), VLMLayoutData::compareByYLocation);

    PolygonList staticContent;
    for (const auto &polygon : parent->contentPolygonsWithLayoutValidityTest(false)) {
        // The parent's own shadow outline does not hold callouts off; shadow outlines with another
        // owner still do.
        if (polygon->isShadowPolygon() && polygon->polygonOwner().lock().get() == static_cast<const void *>(parent))
            continue;
        // The parent's outline grows by 10 and a callout's by half of 20, so the two end up 20
        // apart.
        staticContent.append(polygon->polygonInflatedBy(kStrategyParentInflation, true)
                                 ->polygonTranslatedBy(parent->anchorPointVector(), false));
    }
    // Both calls share the static content: the upper callouts are added to it as they are placed
    // and so are obstacles for the lower ones.
    layoutCallouts(upper, {0, 1}, false, kStrategyFreeTopicRepel, staticContent, m_cancel);
    layoutCallouts(lower, {0, 1}, true, kStrategyFreeTopicRepel, staticContent, m_cancel);
    if (cancelled())
        return;
    // Outlines are added only after both sides are placed; the floating topics and the boundary
    // that follow then take the callouts into account.
    for (VLMLayoutData *callout : callouts) {
        callout->updateConnector();
        addContentPolygonsForNode(callout, parent);
    }
}

// Finds a starting place for callouts without one. Only existing callouts and the new ones placed
// before count as obstacles here; keeping clear of the parent is left to the placement that
// follows.
void VLMAxisLayoutStrategy::layoutNewCallouts(const QList<VLMLayoutData *> &newCallouts,
                                              const QList<VLMLayoutData *> &existingCallouts, double repelDistance,
                                              const VLMLayoutCancelFlag *cancel)
{
    if (newCallouts.isEmpty())
        return;
    PolygonList staticContent;
    for (VLMLayoutData *callout : existingCallouts) {
        for (const auto &polygon : callout->getContentPolygonsOffsetBy(callout->manualLocation()))
            staticContent.append(polygon->polygonInflatedBy(repelDistance * 0.5, true));
    }
    // All new callouts start from the same point, and it is the pushing that spreads them out.
    for (VLMLayoutData *callout : newCallouts)
        callout->setManualLocation(kStrategyNewCalloutLocation);
    const double angle = -30.0 * 3.14159265358979323846 / 180.0;
    // The axis at -30 degrees is about (0.87, -0.5), so crowded callouts move right and towards
    // smaller y.
    layoutCallouts(newCallouts, {std::cos(angle), std::sin(angle)}, true, repelDistance, staticContent, cancel);
    // The place found becomes the manual location. The next placement starts from it, and the
    // callout no longer counts as one without a place.
    for (VLMLayoutData *callout : newCallouts)
        callout->setManualLocation(callout->location());
}

void VLMAxisLayoutStrategy::layoutCallouts(const QList<VLMLayoutData *> &callouts, QPointF axis, bool movingRight,
                                           double repelDistance, PolygonList &staticContent,
                                           const VLMLayoutCancelFlag *cancel)
{
    layoutTopics(callouts, {VLMMoveDirection(axis, movingRight)}, repelDistance, staticContent, cancel);
}

// Places topics one after another, each pushed off everything placed before it, so the order of
// the list decides who gives way. The static content grows with each topic and is meant to be
// passed on to further calls.
void VLMAxisLayoutStrategy::layoutTopics(const QList<VLMLayoutData *> &topics, const DirectionList &directions,
                                         double repelDistance, PolygonList &staticContent,
                                         const VLMLayoutCancelFlag *cancel)
{
    for (VLMLayoutData *topic : topics) {
        if (vlmIsLayoutCancelled(cancel))
            return;
        // Each placement starts from the manual location and not from the last result, so pushes
        // do not add up from pass to pass.
        const QPointF m = topic->manualLocation();
        PolygonList moving;
        // Two neighbours are each inflated by half the distance, which leaves the full distance
        // between their real outlines: 10 and 10 for a distance of 20.
        for (const auto &polygon : topic->getContentPolygonsOffsetBy(m))
            moving.append(polygon->polygonInflatedBy(repelDistance * 0.5, true));
        const auto best = VLMDistanceCalcuationHelper::minimumDistanceToMoveForStaticContent(staticContent, moving,
                                                                                             directions, cancel);
        // Without an answer from the helper, the topic stays at its manual location.
        const QPointF push = best ? best->offset() : QPointF();
        topic->setLocation(m + push);
        // The outlines are stored inflated and with the push applied, ready to serve as obstacles
        // for the next topic.
        for (const auto &polygon : std::as_const(moving))
            staticContent.append(polygon->polygonTranslatedBy(push, false));
    }
}

// Relies on the parent link, so it does nothing for a record inside a tree. Where the link may not
// be set yet, layoutFloatingTopicsOfTop is called directly.
void VLMAxisLayoutStrategy::layoutFloatingTopicsUsingLayoutData(VLMLayoutData *parent,
                                                                const VLMLayoutCancelFlag *cancel)
{
    if (!parent || parent->parentLayoutData())
        return;
    layoutFloatingTopicsOfTop(parent, cancel);
}

void VLMAxisLayoutStrategy::layoutFloatingTopicsOfTop(VLMLayoutData *parent, const VLMLayoutCancelFlag *cancel)
{
    if (!parent)
        return;
    const QList<VLMLayoutData *> floating = parent->floatingTopicsLayoutData();
    if (floating.isEmpty())
        return;
    const double cx = parent->center().x();
    const double cy = parent->center().y();
    PolygonList staticContent;
    // By now the content includes both groups and the callouts, so floating topics give way to all
    // of them. The parent's own shadow outline is kept as an obstacle here, unlike for callouts.
    for (const auto &polygon : parent->contentPolygonsWithLayoutValidityTest(false))
        staticContent.append(polygon->polygonTranslatedBy(parent->anchorPointVector(), false)
                                 ->polygonInflatedBy(kStrategyParentInflation, true));
    struct Quadrant
    {
        std::function<bool(QPointF)> contains;
        DirectionList directions;
    };
    // Each quadrant allows only the two directions that lead away from the parent's centre: a
    // topic to the right and above can be pushed right or up, but not back across the parent.
    const Quadrant quadrants[4] = {
        {[&](QPointF p) { return p.x() >= cx && p.y() <= cy; },
         {VLMMoveDirection({1, 0}, true), VLMMoveDirection({0, 1}, false)}},
        {[&](QPointF p) { return p.x() > cx && p.y() > cy; },
         {VLMMoveDirection({1, 0}, true), VLMMoveDirection({0, 1}, true)}},
        {[&](QPointF p) { return p.x() < cx && p.y() > cy; },
         {VLMMoveDirection({1, 0}, false), VLMMoveDirection({0, 1}, true)}},
        {[&](QPointF p) { return p.x() < cx && p.y() < cy; },
         {VLMMoveDirection({1, 0}, false), VLMMoveDirection({0, 1}, false)}},
    };
    for (const Quadrant &quadrant : quadrants) {
        QList<VLMLayoutData *> topics;
        for (VLMLayoutData *topic : floating) {
            if (quadrant.contains(topic->manualLocation()))
                topics.append(topic);
        }
        std::stable_sort(topics.begin(), topics.end(), VLMLayoutData::compareByDiagonalLocation);
        // The static content is carried from quadrant to quadrant, so topics of a later one also
        // keep clear of those placed earlier.
        layoutTopics(topics, quadrant.directions, kStrategyFreeTopicRepel, staticContent, cancel);
        if (vlmIsLayoutCancelled(cancel))
            return;
    }
}

// --- After a drag ------------------------------------------------------------------------------

void VLMAxisLayoutStrategy::layoutPostMoveForTopicLayoutData(VLMLayoutData *moved, VLMLayoutData *parent)
{
    if (!moved || !moved->isDefaultTopicType())
        VLException::raise(QStringLiteral("Invalid layout call"),
                           QStringLiteral("Layout post move can only process topic nodes."));
    if (!parent)
        return;
    // The content still holds the children's outlines from before the drag. They are dropped
    // first, or the group would be pushed away from its own old places.
    parent->resetContentPolygons();
    const bool second = moved->isInSecondLayoutGroup();
    // The first group is always placed before the second, as in a full pass. If the dragged topic
    // is in the second, the first is laid out here; otherwise the second follows after the drag is
    // handled.
    if (second)
        layoutRightSideNodesUsingLayoutData(parent);
    const QPointF previous =
        second ? parent->previousChildrenDisplacementLeftSide() : parent->previousChildrenDisplacement();
    const QPointF current = second ? parent->childrenDisplacementLeftSide() : parent->childrenDisplacement();
    const VLMAxisLayout::NodeList group = strategyGroupOf(parent, second);
    // The displacement taken out is the one the group was last placed with, while the one added
    // back below is today's. If it grew from 100 to 120, a child at 150 goes to 50 and, unless the
    // layout moves it, to 170.
    for (VLMNodeProtocol *node : group)
        node->setLocation(node->location() - previous);
    PolygonList staticContent;
    for (const auto &polygon : parent->contentPolygonsWithLayoutValidityTest(false))
        staticContent.append(polygon->polygonTranslatedBy(parent->anchorPointVector() - current, false));
    const auto layout = second ? createLayoutLeftSideForLayoutData(parent) : createLayoutForLayoutData(parent);
    const double height =
        layout->postMoveLayout(group, moved, staticContent,
                               second ? parent->previousChildrenHeightLeftSide() : parent->previousChildrenHeight());
    if (second)
        parent->setPreviousChildrenHeightLeftSide(height);
    else
        parent->setPreviousChildrenHeight(height);
    for (VLMNodeProtocol *node : group) {
        VLMLayoutData *child = strategyRecord(node);
        child->setLocation(child->location() + current);
        child->updateConnector();
        addContentPolygonsForNode(child, parent);
    }
    if (!second)
        layoutLeftSideNodesUsingLayoutData(parent);
    // Callouts and floating topics are placed again because the rearranged groups may now reach
    // into their places.
    layoutCalloutsUsingLayoutData(parent);
    layoutFloatingTopicsUsingLayoutData(parent, m_cancel);
    if (VLMLayoutData *boundary = parent->boundary())
        boundary->updateBoundaryData();
}
