#pragma once

#include "layout/VLMLayoutExecutor.h"

#include <QHash>

#include <functional>
#include <memory>

class VLDTopicNode;
class VLMLayoutData;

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
    ~VLMLayoutDataSnapshot() override;

    Outcome layOut(const QStringList &changedTopicNodeIds, const std::atomic<bool> *cancelled) override;
    void layOutAfterMove(const QString &movedTopicNodeId) override;
    QList<VLMTopicNodeViewModel *> commitChanges() override;

    // The record of the top node (none for an empty snapshot).
    VLMLayoutData *rootData() const { return m_rootData.get(); }
    const QHash<QString, RecordPtr> &layoutData() const { return m_layoutData; }
    // Every record, children before parents.
    const QList<RecordPtr> &records() const { return m_records; }

private:
    QHash<QString, RecordPtr> m_layoutData;
    QList<RecordPtr> m_records;
    RecordPtr m_rootData;
};

// The layout pass proper, as class operations: the snapshot of the visible
// tree and the layout after a user move.  The snapshot maker is replaceable
// so that the pass machinery can be driven by a stand-in.
class VLMLayoutEngine
{
public:
    using SnapshotMaker =
        std::function<std::shared_ptr<VLMLayoutSnapshot>(VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &)>;

    // Main thread: the records of the visible tree below `topNode` (itself
    // included), taken from the view models of the dictionary; by the
    // installed maker, else over the layout data.
    static std::shared_ptr<VLMLayoutSnapshot> generateLayoutDataForTopicNode(
        VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
        bool onMainThreadOnly = false);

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
