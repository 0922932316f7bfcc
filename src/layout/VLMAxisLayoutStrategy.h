#pragma once

#include "layout/VLMDistanceCalcuationHelper.h"
#include "layout/VLMLayoutCancellation.h"

#include <QList>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>

class VLMAxisLayout;
class VLMAxisLayoutCurveAlgorithm;
class VLMLayoutData;

// Places the direct children of one topic: the first group along the
// parent's axis, the second group (radial parents) on the opposite side,
// callouts above or below the parent, and for the root its floating topics;
// then the parent's boundary, if any, is fitted around the result.
//
// How a pass calls it:
//   - Snapshot on the main thread: one VLMLayoutData per visible topic
//     (VLMLayoutData::initWithTopicNodeViewModel), children appended with
//     appendChildLayoutData, then tellBoundariesTheyHaveChangedIfNecessary on
//     every record.
//   - On the layout thread: every changed record and its ancestors marked;
//     then, walking the tree children first, each marked record invalidated
//     as the walk reaches it and every invalid record placed:
//     VLMAxisLayoutStrategy(cancel).calculatePositionUsingLayoutData(record),
//     then record.finalizeLayout().  layoutChangedRecords does exactly this
//     (layoutInvalidRecords the same without marks).
//     A pass on the layout thread over a whole tree takes the records as
//     the snapshot hands them over, children first: each links its children
//     to itself (the snapshot leaves that to it), the changed ones and
//     their ancestors come marked, and each is placed as it comes with
//     placeRecordKnowingTop.
//   - finishLayout(root) turns the relative places into canvas positions.
//   - A cancelled pass (flag set) returns early with the snapshot half
//     placed; drop it.  Otherwise, on the main thread with undo
//     registration off, commitChanges on every record: it writes the view
//     record, and hands the view model its outline (cachedContentPolygons),
//     a new connector and itself as latestLayoutData.
//   - After a user drag (main thread, fresh snapshot):
//     layoutPostMoveForTopicLayoutData(moved, parent).
//
// The strategy reads and writes records only, keeps no state between calls
// and no shared mutable statics, so passes may run side by side on separate
// snapshots.  Every push loop is capped.
class VLMAxisLayoutStrategy
{
public:
    using DirectionList = QList<VLMMoveDirection>;
    using PolygonList = VLMDistanceCalcuationHelper::PolygonList;

    // `cancel` may be null; it must outlive the strategy.
    explicit VLMAxisLayoutStrategy(const VLMLayoutCancelFlag *cancel = nullptr) : m_cancel(cancel) {}

    // Lays out every child of `parent`, whose child records are complete.
    void calculatePositionUsingLayoutData(VLMLayoutData *parent);
    // After the user dragged `moved` (an ordinary topic) within `parent`.
    // Raises "Invalid layout call" for other nodes.
    void layoutPostMoveForTopicLayoutData(VLMLayoutData *moved, VLMLayoutData *parent);

    // Invalidates the changed records and their ancestors and places them,
    // children first.  Answers false when cancelled.
    static bool layoutChangedRecords(const QList<VLMLayoutData *> &changed, const VLMLayoutCancelFlag *cancel);
    // Places every invalid record below `root`, children first, finalizing
    // each.  Answers false when cancelled.
    static bool layoutInvalidRecords(VLMLayoutData *root, const VLMLayoutCancelFlag *cancel);
    // Canvas positions: the root's hit-test centre at (0, 0), every other
    // record at its parent's position plus its place relative to the parent.
    static void finishLayout(VLMLayoutData *root);
    // The same for a pass over part of the tree: `childrenFirst` lists its
    // records, children before parents; records outside it are laid out
    // already and are neither read beyond their kind nor written.
    static bool layoutChangedRecordsAmong(const QList<VLMLayoutData *> &changed,
                                          const QList<std::shared_ptr<VLMLayoutData>> &childrenFirst,
                                          const VLMLayoutCancelFlag *cancel);
    // Places one record whose children are placed and name it as their
    // parent, finalizing it; whether it is the top of its tree is `isTop`,
    // not its own parent link (which a pass placing records as they come
    // writes later).  Answers false when cancelled.
    static bool placeRecordKnowingTop(VLMLayoutData *record, bool isTop, const VLMLayoutCancelFlag *cancel);
    // Canvas positions of the records below `root` for which `within`
    // answers true (and of nothing below the others).
    static void finishLayoutWithin(VLMLayoutData *root, const std::function<bool(const VLMLayoutData *)> &within);

    void layoutRightSideNodesUsingLayoutData(VLMLayoutData *parent);
    void layoutLeftSideNodesUsingLayoutData(VLMLayoutData *parent);
    void layoutCalloutsUsingLayoutData(VLMLayoutData *parent);
    void addContentPolygonsForNode(VLMLayoutData *child, VLMLayoutData *parent);
    // The child's connector outlines, moved into the parent's frame.
    static void appendConnectorPolygonsForNode(VLMLayoutData *child, VLMLayoutData *parent);
    std::unique_ptr<VLMAxisLayout> createLayoutForLayoutData(VLMLayoutData *parent);
    std::unique_ptr<VLMAxisLayout> createLayoutLeftSideForLayoutData(VLMLayoutData *parent);
    std::unique_ptr<VLMAxisLayoutCurveAlgorithm> getCurveAlgorithmForLayoutData(VLMLayoutData *parent);
    double getMinimumYDistanceForLayoutData(VLMLayoutData *parent, const VLMAxisLayoutCurveAlgorithm *curve);
    double getMinimumYDistanceForLayoutLeftSideForLayoutData(VLMLayoutData *parent,
                                                             const VLMAxisLayoutCurveAlgorithm *curve);

    static void layoutNewCallouts(const QList<VLMLayoutData *> &newCallouts,
                                  const QList<VLMLayoutData *> &existingCallouts, double repelDistance,
                                  const VLMLayoutCancelFlag *cancel = nullptr);
    static void layoutCallouts(const QList<VLMLayoutData *> &callouts, QPointF axis, bool movingRight,
                               double repelDistance, PolygonList &staticContent,
                               const VLMLayoutCancelFlag *cancel = nullptr);
    static void layoutFloatingTopicsUsingLayoutData(VLMLayoutData *parent, const VLMLayoutCancelFlag *cancel = nullptr);
    static void layoutTopics(const QList<VLMLayoutData *> &topics, const DirectionList &directions,
                             double repelDistance, PolygonList &staticContent,
                             const VLMLayoutCancelFlag *cancel = nullptr);

private:
    // Places, children first, the records below `root` that are invalid or
    // bear `mark` (0: none), invalidating the marked ones as they are
    // reached.  Answers false when cancelled.
    static bool placeRecords(VLMLayoutData *root, quint64 mark, const VLMLayoutCancelFlag *cancel);
    // Places one record whose children are placed; false when cancelled.
    static bool placeRecord(VLMLayoutData *record, const VLMLayoutCancelFlag *cancel);
    void layoutGroup(VLMLayoutData *parent, bool secondGroup);
    bool cancelled() const { return vlmIsLayoutCancelled(m_cancel); }
    // Floating topics around `parent`, the top of its tree.
    static void layoutFloatingTopicsOfTop(VLMLayoutData *parent, const VLMLayoutCancelFlag *cancel);

    const VLMLayoutCancelFlag *m_cancel = nullptr;
    // Whether the record placed is the top of its tree, when told rather
    // than read from its parent link.
    std::optional<bool> m_isTop;
};
