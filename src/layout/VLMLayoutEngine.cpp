#include "layout/VLMLayoutEngine.h"

#include "layout/VLMAxisLayoutStrategy.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"

#include <mutex>

namespace {

struct LayoutEngineMakerSlot
{
    std::mutex mutex;
    VLMLayoutEngine::SnapshotMaker maker;
};

LayoutEngineMakerSlot &layoutEngineMakerSlot()
{
    static LayoutEngineMakerSlot slot;
    return slot;
}

bool layoutEngineSamePlace(QPointF a, QPointF b)
{
    return vlmRoundToPlaces(a.x(), 2) == vlmRoundToPlaces(b.x(), 2)
           && vlmRoundToPlaces(a.y(), 2) == vlmRoundToPlaces(b.y(), 2);
}

} // namespace

// --- The snapshot --------------------------------------------------------------------------

VLMLayoutDataSnapshot::VLMLayoutDataSnapshot(VLDTopicNode *topNode,
                                             const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                                             bool onMainThreadOnly)
{
    if (!topNode)
        return;
    // The visible tree, children before parents, without recursion: a map
    // may be deeper than the stack allows.
    struct Pending
    {
        VLDTopicNode *node;
        QList<VLDTopicNode::NodePtr> children;
        qsizetype next = 0;
        QList<RecordPtr> childRecords;
    };
    // The children a visible node shows: all of them when it is expanded,
    // else all but its ordinary topics.  Every node reached here is visible,
    // so nothing is asked about the ancestors again.
    const auto visibleChildrenOf = [](VLDTopicNode *node) {
        const QList<VLDTopicNode::NodePtr> &children = node->children();
        const auto view = node->view();
        if (!view || children.isEmpty() || view->isExpanded())
            return children;
        QList<VLDTopicNode::NodePtr> shown;
        for (const auto &child : children) {
            if (!child->isDefaultTopicType())
                shown.append(child);
        }
        return shown;
    };
    QList<Pending> stack;
    VLMLayoutData::ConnectorMakerCache connectorMakers;
    m_layoutData.reserve(topicNodeViewDictionary.size());
    m_records.reserve(topicNodeViewDictionary.size());
    stack.append({topNode, topNode->directlyVisibleChildren(), 0, {}});
    while (!stack.isEmpty()) {
        Pending &top = stack.last();
        if (top.next < top.children.size()) {
            VLDTopicNode *child = top.children.at(top.next++).get();
            stack.append({child, visibleChildrenOf(child), 0, {}});
            continue;
        }
        const Pending done = stack.takeLast();
        const QString id = done.node->vlObjectId();
        VLMTopicNodeViewModel *viewModel = topicNodeViewDictionary.value(id).get();
        auto *previous = viewModel ? dynamic_cast<VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
        // A topic whose inputs did not change since the last commit takes
        // them from the committed record rather than from its view, style and
        // shape once more.
        RecordPtr record;
        if (previous && previous->canSeedNextPass())
            record = onMainThreadOnly ? previous->reuseForNextPass()
                                      : VLMLayoutData::initWithCommittedLayoutData(*previous);
        else
            record = VLMLayoutData::initWithTopicNodeViewModel(viewModel, &connectorMakers);
        // The canvas position of the previous commit: a topic that stays
        // where it was (and keeps its size) is not announced.
        if (viewModel) {
            if (previous) {
                const bool resized = record->locationChanged();
                record->setAbsoluteLocation(previous->absoluteLocation());
                record->setLocationChanged(resized);
            } else {
                record->setLocationChanged(true);
            }
        }
        for (const RecordPtr &childRecord : done.childRecords)
            record->appendChildLayoutData(childRecord);
        if (!stack.isEmpty())
            stack.last().childRecords.append(record);
        m_layoutData.insert(id, record);
        m_records.append(record);
    }
    m_rootData = m_records.isEmpty() ? nullptr : m_records.last();
    // Seeding the places marked boundaries as changed; they are judged by
    // this pass alone.
    for (const RecordPtr &record : std::as_const(m_records)) {
        if (record->isBoundary())
            record->setLocationChanged(false);
    }
    for (const RecordPtr &record : std::as_const(m_records))
        record->tellBoundariesTheyHaveChangedIfNecessary();
}

VLMLayoutDataSnapshot::~VLMLayoutDataSnapshot()
{
    for (const RecordPtr &record : std::as_const(m_records))
        record->prepareForRemoval();
}

VLMLayoutSnapshot::Outcome VLMLayoutDataSnapshot::layOut(const QStringList &changedTopicNodeIds,
                                                         const std::atomic<bool> *cancelled)
{
    QList<VLMLayoutData *> changed;
    for (const QString &id : changedTopicNodeIds) {
        // Hidden topics have no record and drop out.
        if (VLMLayoutData *record = m_layoutData.value(id).get())
            changed.append(record);
    }
    if (vlmIsLayoutCancelled(cancelled))
        return Outcome::Cancelled;
    if (changed.isEmpty()) {
        for (const RecordPtr &record : std::as_const(m_records))
            record->returnFromPass();
        return Outcome::NothingToPlace;
    }
    if (!VLMAxisLayoutStrategy::layoutChangedRecords(changed, cancelled))
        return Outcome::Cancelled;
    if (vlmIsLayoutCancelled(cancelled))
        return Outcome::Cancelled;
    VLMAxisLayoutStrategy::finishLayout(m_rootData.get());
    if (vlmIsLayoutCancelled(cancelled))
        return Outcome::Cancelled;
    return Outcome::Placed;
}

void VLMLayoutDataSnapshot::layOutAfterMove(const QString &movedTopicNodeId)
{
    VLMLayoutData *moved = m_layoutData.value(movedTopicNodeId).get();
    if (!moved || !m_rootData)
        return;
    // Records without a remembered outline are placed first; the moved topic
    // keeps the place it was dropped at.
    const QPointF dropped = moved->location();
    VLMAxisLayoutStrategy::layoutInvalidRecords(m_rootData.get(), nullptr);
    moved->setLocation(dropped);
    VLMLayoutEngine::postMoveLayout(moved);
    VLMAxisLayoutStrategy::finishLayout(m_rootData.get());
}

QList<VLMTopicNodeViewModel *> VLMLayoutDataSnapshot::commitChanges()
{
    QList<VLMTopicNodeViewModel *> moved;
    for (const RecordPtr &record : std::as_const(m_records)) {
        // Writes the view record and hands the view model its outline, its
        // connector and the record itself as its latest layout.
        record->commitChanges();
        if (record->locationChanged() && record->topicNodeViewModel())
            moved.append(record->topicNodeViewModel());
    }
    return moved;
}

// --- Class operations ------------------------------------------------------------------------

std::shared_ptr<VLMLayoutSnapshot> VLMLayoutEngine::generateLayoutDataForTopicNode(
    VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary, bool onMainThreadOnly)
{
    SnapshotMaker maker;
    {
        std::lock_guard lock(layoutEngineMakerSlot().mutex);
        maker = layoutEngineMakerSlot().maker;
    }
    if (!topNode)
        return nullptr;
    if (maker)
        return maker(topNode, topicNodeViewDictionary);
    return std::make_shared<VLMLayoutDataSnapshot>(topNode, topicNodeViewDictionary, onMainThreadOnly);
}

void VLMLayoutEngine::setSnapshotMaker(SnapshotMaker maker)
{
    std::lock_guard lock(layoutEngineMakerSlot().mutex);
    layoutEngineMakerSlot().maker = std::move(maker);
}

void VLMLayoutEngine::postMoveLayout(VLMLayoutData *moved)
{
    if (!moved || !moved->isDefaultTopicType())
        return;
    VLMLayoutData *r = moved->parentLayoutData();
    if (!r)
        return;
    VLMAxisLayoutStrategy().layoutPostMoveForTopicLayoutData(moved, r);
    VLMLayoutData *s = r->parentLayoutData();
    while (s && r->isDefaultTopicType()) {
        QList<QPointF> locations;
        QList<QPointF> offsets;
        for (const auto &child : s->childrenLayoutData()) {
            locations.append(child->location());
            offsets.append(child->offset());
        }
        const bool wasMoved = r->hasBeenMoved();
        VLMAxisLayoutStrategy().layoutPostMoveForTopicLayoutData(r, s);
        bool unchanged = true;
        const QList<VLMLayoutData::Ptr> &children = s->childrenLayoutData();
        for (qsizetype i = 0; i < children.size() && unchanged; ++i)
            unchanged = layoutEngineSamePlace(children.at(i)->location(), locations.at(i));
        // A parent whose siblings did not move was not really moved by the
        // user: it keeps its remembered state.
        if (!wasMoved && unchanged) {
            r->setHasBeenMoved(false);
            for (qsizetype i = 0; i < children.size(); ++i)
                children.at(i)->setOffset(offsets.at(i));
        }
        r = s;
        s = r->parentLayoutData();
    }
}

void VLMLayoutEngine::calculateAbsolutePositionForChildren(VLMLayoutData *parent)
{
    if (!parent)
        return;
    QList<VLMLayoutData *> stack{parent};
    while (!stack.isEmpty()) {
        VLMLayoutData *record = stack.takeLast();
        for (const auto &child : record->childrenLayoutData()) {
            child->setAbsoluteLocation(record->absoluteLocation() + child->locationRelativeToParent());
            stack.append(child.get());
        }
    }
}
