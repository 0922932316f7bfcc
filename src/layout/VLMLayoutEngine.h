#pragma once

#include "layout/VLMLayoutExecutor.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <utility>

class VLDTopicNode;
class VLMLayoutData;

// Where the time of the layout-data passes goes, summed over every pass since
// the last reset, in nanoseconds: the snapshot (main thread), the placement
// (layout thread), the canvas positions (layout thread) and the commit into
// the view records and view models (main thread).  Benchmarks and profiling
// read it; the cost is a clock reading per step.
struct VLMLayoutPassTimings
{
    qint64 snapshotNs = 0;
    qint64 placementNs = 0;
    qint64 positionsNs = 0;
    qint64 commitNs = 0;
    // Of the placement: the time the layout thread waited for the records
    // of a snapshot still being taken.
    qint64 streamWaitNs = 0;
    qint64 passes = 0;

    static VLMLayoutPassTimings total();
    static void reset();
};

// The records of one pass over the layout data: one per visible topic below
// the pass's top node, placed by the axis layout strategy.
class VLMLayoutDataSnapshot : public VLMLayoutSnapshot
{
public:
    using RecordPtr = std::shared_ptr<VLMLayoutData>;

    // Main thread: lists the visible tree below `topNode` children first and
    // makes a record of each from its view model.
    // Topics whose inputs did not change since the last commit are taken
    // from their committed records; with `onMainThreadOnly` (a pass that
    // runs on the main thread to its end) those records themselves serve.
    VLMLayoutDataSnapshot(VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                          bool onMainThreadOnly = false);
    // Main thread: a pass over the tree of records kept from the last
    // commit (reached from the top node's committed record).  Only the
    // changed topics, their ancestors, the children of those (and the
    // boundaries among the children of any of these) get records of this
    // pass; every other committed record stays as it is, outside the pass,
    // and the commit carries it along with its parent.  Falls back to a
    // walk of the whole visible tree when there is no committed tree or a
    // large part of the tree changed.
    // With `changedTopicNodeIds` (the ids of the changed topics that are
    // not null, in order), the pass given that same list finds their records
    // without looking them up by id.
    VLMLayoutDataSnapshot(VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                          const QList<std::shared_ptr<VLDTopicNode>> &changedTopicNodes, bool onMainThreadOnly,
                          const VLMTopicNodeIdentifierList *changedTopicNodeIds = nullptr);
    // Main thread, for a pass on the layout thread: an empty snapshot that is
    // handed to the layout thread first and taken after (take), so that the
    // layout thread places records while the rest are still being made.
    struct TakenLaterTag
    {};
    explicit VLMLayoutDataSnapshot(TakenLaterTag);
    ~VLMLayoutDataSnapshot() override;

    // Main thread, once, on a snapshot made to be taken later: the records of
    // the visible tree as the constructor with the changed topics makes them.
    // A walk of the whole tree that has a changed topic to place hands each
    // record over as it is made, children first; any other ends by handing
    // over the whole snapshot.  Whatever this throws, the layout thread
    // learns the snapshot failed, and its pass places nothing.
    void take(VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
              const QList<std::shared_ptr<VLDTopicNode>> &changedTopicNodes,
              const VLMTopicNodeIdentifierList *changedTopicNodeIds);
    // Tests: called on the main thread after each record a streamed walk hands
    // over, with how many it has handed over (none: nothing).
    using HandOverObserver = std::function<void(qsizetype handedOver)>;
    static void setHandOverObserver(HandOverObserver observer);

    Outcome layOut(const VLMTopicNodeIdentifierList &changedTopicNodeIds, const std::atomic<bool> *cancelled) override;
    void layOutAfterMove(const QString &movedTopicNodeId) override;
    QList<VLMTopicNodeViewModel *> commitChanges() override;
    std::vector<std::shared_ptr<VLMLayoutDataProtocol>> takeReplacedRecords() override;
    QList<VLMShiftedSubtree> takeShiftedSubtrees() override { return std::exchange(m_shiftedSubtrees, {}); }

    // The record of the top node (none for an empty snapshot).
    VLMLayoutData *rootData() const { return m_rootData.get(); }
    // The records by topic id.  A walk of the whole tree makes this table
    // only when it is first asked for (from the records' own ids), on the
    // thread that holds the snapshot then.
    const QHash<VLObjectIdentifier, RecordPtr> &layoutData() const;
    // Every record of this pass, children before parents.
    const QList<RecordPtr> &records() const { return m_records; }
    // Whether the pass covers part of the tree only (see above).
    bool isPartial() const { return m_partial; }

private:
    struct Stream;
    // Layout thread: waits until the snapshot is taken or starts streaming;
    // answers the stream's state then.
    int waitForStreamToStart(const std::atomic<bool> *cancelled);
    // Layout thread: places the records as the walk hands them over.
    Outcome layOutStreamed(const std::atomic<bool> *cancelled);
    void walkWholeTree(VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                       bool onMainThreadOnly, const QList<std::shared_ptr<VLDTopicNode>> *changedTopicNodes = nullptr,
                       const VLMTopicNodeIdentifierList *changedTopicNodeIds = nullptr);
    // The records of the changed topics, in the order of `changedTopicNodeIds`
    // (hidden topics drop out).
    QList<VLMLayoutData *> changedRecords(const VLMTopicNodeIdentifierList &changedTopicNodeIds) const;
    bool walkChangedSubtrees(VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                             const QList<std::shared_ptr<VLDTopicNode>> &changedTopicNodes, bool onMainThreadOnly);
    void seedBoundaries();
    bool ownsRecord(const VLMLayoutData *record) const { return m_own.contains(record); }
    // Main thread, after the commit: canvas positions of the committed
    // records below this pass's own ones.  A subtree moved as a whole is
    // answered by its top in m_shiftedSubtrees; a topic moved otherwise
    // (alone) joins `moved`.
    void carryAlongRecordsOutsidePass(QList<VLMTopicNodeViewModel *> &moved);

    mutable QHash<VLObjectIdentifier, RecordPtr> m_layoutData;
    // Whether m_layoutData holds every record (else it is made from the
    // records when first asked for).
    mutable bool m_layoutDataMade = true;
    // The ids of the changed topics the snapshot was taken with (a list that
    // shares their storage is the same list) and their records in the same
    // order (none for a hidden topic): the placement finds them here rather
    // than by id.
    VLMTopicNodeIdentifierList m_changedIds;
    QList<VLMLayoutData *> m_changedRecords;
    bool m_changedRecordsResolved = false;
    QList<RecordPtr> m_records;
    RecordPtr m_rootData;
    bool m_partial = false;
    QSet<const VLMLayoutData *> m_own;
    std::vector<std::shared_ptr<VLMLayoutDataProtocol>> m_replacedRecords;
    QList<VLMShiftedSubtree> m_shiftedSubtrees;
    // The hand-over to the layout thread of a snapshot taken later (none:
    // the snapshot is complete once made).
    std::unique_ptr<Stream> m_stream;
};

// The layout pass proper, as class operations: the snapshot of the visible
// tree and the layout after a user move.  The snapshot maker is replaceable
// so that the pass machinery can be driven by a stand-in.
class VLMLayoutEngine
{
public:
    using SnapshotMaker =
        std::function<std::shared_ptr<VLMLayoutSnapshot>(VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &)>;

    // Main thread: the empty snapshot of a pass on the layout thread, to be
    // taken after it is handed over (VLMLayoutDataSnapshot::take); none when
    // a snapshot maker is installed or without top node.
    static std::shared_ptr<VLMLayoutDataSnapshot> snapshotToTakeLater(VLDTopicNode *topNode);

    // Main thread: the records of the visible tree below `topNode` (itself
    // included), taken from the view models of the dictionary; by the
    // installed maker, else over the layout data.
    // With `changedTopicNodes` the snapshot covers the changed part of the
    // tree kept from the last commit (see VLMLayoutDataSnapshot).
    static std::shared_ptr<VLMLayoutSnapshot> generateLayoutDataForTopicNode(
        VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary, bool onMainThreadOnly = false,
        const QList<std::shared_ptr<VLDTopicNode>> *changedTopicNodes = nullptr,
        const VLMTopicNodeIdentifierList *changedTopicNodeIds = nullptr);

    // None: back to the layout data.
    static void setSnapshotMaker(SnapshotMaker maker);

    // Re-places a moved topic within its parent, then each ancestor within
    // its own parent while the ancestor is an ordinary topic; an ancestor whose
    // move changed nothing for its siblings keeps its remembered state.
    static void postMoveLayout(VLMLayoutData *moved);
    // Every record below `parent` at its parent's canvas position plus its
    // place relative to the parent.
    static void calculateAbsolutePositionForChildren(VLMLayoutData *parent);
};
