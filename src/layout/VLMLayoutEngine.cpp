#include "layout/VLMLayoutEngine.h"

#include "layout/VLMAxisLayoutStrategy.h"
#include "layout/VLMLayoutCancellation.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMTopicConnectorProtocol.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

struct LayoutEnginePassClock
{
    std::atomic<qint64> snapshotNs{0};
    std::atomic<qint64> placementNs{0};
    std::atomic<qint64> positionsNs{0};
    std::atomic<qint64> commitNs{0};
    std::atomic<qint64> streamWaitNs{0};
    std::atomic<qint64> passes{0};
};

LayoutEnginePassClock &layoutEnginePassClock()
{
    static LayoutEnginePassClock clock;
    return clock;
}

// Adds the time from its making to its end to one of the sums.
class LayoutEngineStopwatch
{
public:
    explicit LayoutEngineStopwatch(std::atomic<qint64> &sum) : m_sum(sum), m_start(std::chrono::steady_clock::now()) {}
    ~LayoutEngineStopwatch()
    {
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        m_sum.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(),
                        std::memory_order_relaxed);
    }
    LayoutEngineStopwatch(const LayoutEngineStopwatch &) = delete;
    LayoutEngineStopwatch &operator=(const LayoutEngineStopwatch &) = delete;

private:
    std::atomic<qint64> &m_sum;
    std::chrono::steady_clock::time_point m_start;
};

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

// A record starts at the canvas position of the previous commit, so that a
// topic that stays where it was (and keeps its size) is not announced.
void layoutEngineStartFromCommittedPlace(VLMLayoutData *record, const QPointF *committedPlace)
{
    if (committedPlace) {
        const bool resized = record->locationChanged();
        record->setAbsoluteLocation(*committedPlace);
        record->setLocationChanged(resized);
    } else {
        record->setLocationChanged(true);
    }
}

// The record of a pass for a topic whose committed record `previous` (if
// any) cannot seed it: read afresh from the view model.  A pass that runs
// on the main thread to its end reads it into the committed record itself,
// which keeps its storage.  `committedPlace` gets the committed canvas
// position (none without a committed record).
VLMLayoutData::Ptr layoutEngineReadRecord(VLMTopicNodeViewModel *viewModel, VLMLayoutData *previous,
                                          VLMLayoutData::ConnectorMakerCache *connectorMakers, bool onMainThreadOnly,
                                          std::optional<QPointF> &committedPlace)
{
    if (previous)
        committedPlace = previous->absoluteLocation();
    if (onMainThreadOnly && previous && previous->topicNodeViewModel() == viewModel
        && previous->canRefreshForNextPass())
        return previous->refreshForNextPass(connectorMakers);
    return VLMLayoutData::initWithTopicNodeViewModel(viewModel, connectorMakers, onMainThreadOnly ? previous : nullptr);
}

VLMLayoutDataSnapshot::HandOverObserver &layoutEngineHandOverObserver()
{
    static VLMLayoutDataSnapshot::HandOverObserver observer;
    return observer;
}

} // namespace

// --- The hand-over of a snapshot taken later -------------------------------------------------

// Shared by the main thread, which takes the snapshot, and the layout
// thread, which places it.  Everything the main thread writes into a record
// before it hands the record over (the count's release store) is seen by the
// layout thread once it reads the count (acquire); the main thread writes
// no record it has handed over.  The layout thread sleeps on the condition
// when it catches up, and the main thread wakes it only when it asked to be
// woken at a count now reached, so that a record costs no lock.
struct VLMLayoutDataSnapshot::Stream
{
    enum State : int {
        Pending,   // not taken yet
        Streaming, // records handed over one by one (mark set)
        Complete,  // the walk ended, whole or streamed: the snapshot is the layout thread's
        Failed,    // the walk threw: nothing is placed
    };

    std::atomic<int> state{Pending};
    std::atomic<qsizetype> handedOver{0};
    // The count the layout thread waits for (-1: it does not wait).
    std::atomic<qsizetype> wakeAt{-1};
    std::mutex mutex;
    std::condition_variable changed;
    // Set before the state turns Streaming, then only read; never 0 once
    // set, so it also tells a walk that streamed (and ended Complete, its
    // records unlinked) from one taken whole.
    quint64 mark = 0;
    bool streamed() const { return mark != 0; }
    // The records handed over, in order.  The list is made larger by a copy
    // whose address is published before a record beyond the old one's end
    // is handed over; the old copies stay (the layout thread may still read
    // them) until the stream goes.
    std::atomic<VLMLayoutData **> records{nullptr};
    // How many records there are, set with the last (the top's) hand-over;
    // -1 until then.
    std::atomic<qsizetype> total{-1};
    // Whether the walk found no changed topic to place after all (set
    // before the state turns Complete).
    bool nothingToPlace = false;
    // Main thread only.
    std::vector<std::unique_ptr<VLMLayoutData *[]>> storage;
    qsizetype capacity = 0;

    // Main thread: the record at `index` (of records made in order).
    void append(qsizetype index, VLMLayoutData *record)
    {
        if (index >= capacity) {
            const qsizetype larger = std::max<qsizetype>(capacity * 2, std::max<qsizetype>(index + 1, 64));
            auto copy = std::make_unique<VLMLayoutData *[]>(size_t(larger));
            if (capacity > 0)
                std::copy_n(storage.back().get(), capacity, copy.get());
            storage.push_back(std::move(copy));
            capacity = larger;
            records.store(storage.back().get(), std::memory_order_release);
        }
        storage.back()[index] = record;
    }
    // Layout thread: a record handed over.
    VLMLayoutData *at(qsizetype index) const { return records.load(std::memory_order_acquire)[index]; }

    // Main thread.
    void setState(State next)
    {
        {
            std::lock_guard lock(mutex);
            state.store(next, std::memory_order_release);
        }
        changed.notify_all();
    }
    void handOver(qsizetype total)
    {
        handedOver.store(total, std::memory_order_seq_cst);
        const qsizetype wanted = wakeAt.load(std::memory_order_seq_cst);
        if (wanted >= 0 && total >= wanted) {
            {
                std::lock_guard lock(mutex);
            }
            changed.notify_one();
        }
    }

    // Layout thread: waits until `predicate` holds, the pass is cancelled or
    // the stream ends, looking again every few milliseconds whatever wakes
    // it (a cancel sets a flag only).
    template <typename Predicate>
    void waitUntil(qsizetype wakeCount, const std::atomic<bool> *cancelled, Predicate predicate)
    {
        const auto done = [&] {
            const int now = state.load(std::memory_order_acquire);
            return predicate() || now == Complete || now == Failed || vlmIsLayoutCancelled(cancelled);
        };
        if (done())
            return;
        const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().streamWaitNs);
        wakeAt.store(wakeCount, std::memory_order_seq_cst);
        {
            std::unique_lock lock(mutex);
            while (!done())
                changed.wait_for(lock, std::chrono::milliseconds(2));
        }
        wakeAt.store(-1, std::memory_order_relaxed);
    }
};

// --- The snapshot --------------------------------------------------------------------------

VLMLayoutDataSnapshot::VLMLayoutDataSnapshot(VLDTopicNode *topNode,
                                             const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                                             bool onMainThreadOnly)
{
    if (!topNode)
        return;
    const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().snapshotNs);
    walkWholeTree(topNode, topicNodeViewDictionary, onMainThreadOnly);
}

VLMLayoutDataSnapshot::VLMLayoutDataSnapshot(VLDTopicNode *topNode,
                                             const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                                             const QList<std::shared_ptr<VLDTopicNode>> &changedTopicNodes,
                                             bool onMainThreadOnly,
                                             const VLMTopicNodeIdentifierList *changedTopicNodeIds)
{
    if (!topNode)
        return;
    const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().snapshotNs);
    if (!walkChangedSubtrees(topNode, topicNodeViewDictionary, changedTopicNodes, onMainThreadOnly))
        walkWholeTree(topNode, topicNodeViewDictionary, onMainThreadOnly, &changedTopicNodes, changedTopicNodeIds);
}

VLMLayoutDataSnapshot::VLMLayoutDataSnapshot(TakenLaterTag) : m_stream(std::make_unique<Stream>()) {}

void VLMLayoutDataSnapshot::setHandOverObserver(HandOverObserver observer)
{
    layoutEngineHandOverObserver() = std::move(observer);
}

void VLMLayoutDataSnapshot::take(VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                                 const QList<std::shared_ptr<VLDTopicNode>> &changedTopicNodes,
                                 const VLMTopicNodeIdentifierList *changedTopicNodeIds)
{
    Q_ASSERT(m_stream && m_stream->state.load(std::memory_order_relaxed) == Stream::Pending);
    // Whatever ends the walk, the layout thread learns it.
    struct EndOfWalk
    {
        Stream &stream;
        bool taken = false;
        ~EndOfWalk() { stream.setState(taken ? Stream::Complete : Stream::Failed); }
    } end{*m_stream};
    if (topNode) {
        const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().snapshotNs);
        if (!walkChangedSubtrees(topNode, topicNodeViewDictionary, changedTopicNodes, false))
            walkWholeTree(topNode, topicNodeViewDictionary, false, &changedTopicNodes, changedTopicNodeIds);
    }
    end.taken = true;
}

int VLMLayoutDataSnapshot::waitForStreamToStart(const std::atomic<bool> *cancelled)
{
    m_stream->waitUntil(-1, cancelled,
                        [this] { return m_stream->state.load(std::memory_order_acquire) != Stream::Pending; });
    return m_stream->state.load(std::memory_order_acquire);
}

VLMLayoutSnapshot::Outcome VLMLayoutDataSnapshot::layOutStreamed(const std::atomic<bool> *cancelled)
{
    Stream &stream = *m_stream;
    const quint64 mark = stream.mark;
    // Records are taken in the order they come, children first: each links
    // its children to itself and seeds its boundary; placed, in the same
    // order, are the records that bear the mark (the changed ones and their
    // ancestors) or are not laid out.  A record is placed once taken, unless
    // one of its children was pushed by a topic that is not its sibling:
    // the pusher is looked for in the whole tree, which must be there first.
    qsizetype available = 0;
    // Whether record `needed - 1` is handed over (else the stream ended
    // before it, failed, or the pass was cancelled).
    const auto waitFor = [&](qsizetype needed) -> bool {
        if (available >= needed)
            return true;
        available = stream.handedOver.load(std::memory_order_acquire);
        if (available >= needed)
            return true;
        // Woken a few records on, not for each one.
        constexpr qsizetype kWakeStep = 32;
        stream.waitUntil(needed + kWakeStep - 1, cancelled,
                         [&] { return stream.handedOver.load(std::memory_order_acquire) >= needed; });
        available = stream.handedOver.load(std::memory_order_acquire);
        return available >= needed;
    };
    // Whether a record's subtree has a topic that changed place, for the
    // boundaries (see seedBoundaries): a record's children are the last
    // entries when it is taken.
    std::vector<char> subtreeMoved;
    subtreeMoved.reserve(64);
    qsizetype taken = 0;
    const auto takeNext = [&]() {
        VLMLayoutData *record = stream.at(taken++);
        const QList<RecordPtr> &children = record->childrenLayoutData();
        record->linkChildrenToThis();
        const size_t first = subtreeMoved.size() - size_t(children.size());
        bool moved = false;
        for (size_t c = first; c < subtreeMoved.size(); ++c)
            moved = moved || subtreeMoved[c] != 0;
        subtreeMoved.resize(first);
        if (record->isBoundary()) {
            record->setLocationChanged(false);
        } else {
            moved = moved || record->locationChanged();
            if (moved) {
                if (VLMLayoutData *boundary = record->boundary())
                    boundary->setLocationChanged(true);
            }
        }
        subtreeMoved.push_back(moved ? 1 : 0);
    };
    // Takes every record up to the end of the stream; false when the stream
    // failed or the pass was cancelled.
    const auto takeAll = [&]() -> bool {
        while (waitFor(taken + 1))
            takeNext();
        return !vlmIsLayoutCancelled(cancelled) && stream.state.load(std::memory_order_acquire) == Stream::Complete;
    };
    const auto pushedByOtherThanSibling = [](const VLMLayoutData *record) {
        const QList<RecordPtr> &children = record->childrenLayoutData();
        for (const RecordPtr &child : children) {
            const VLObjectIdentifier &pusher = child->pushedByNodeId();
            if (pusher.isEmpty())
                continue;
            const bool sibling = std::any_of(children.cbegin(), children.cend(), [&pusher](const RecordPtr &each) {
                return each->objectIdentifier() == pusher;
            });
            if (!sibling)
                return true;
        }
        return false;
    };

    layoutEnginePassClock().passes.fetch_add(1, std::memory_order_relaxed);
    {
        const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().placementNs);
        for (qsizetype i = 0;; ++i) {
            if (vlmIsLayoutCancelled(cancelled))
                return Outcome::Cancelled;
            if (taken <= i) {
                if (!waitFor(i + 1)) {
                    // The stream ended: every record is placed, unless it
                    // failed or the pass was cancelled.
                    if (vlmIsLayoutCancelled(cancelled)
                        || stream.state.load(std::memory_order_acquire) != Stream::Complete)
                        return Outcome::Cancelled;
                    break;
                }
                takeNext();
            }
            VLMLayoutData *record = stream.at(i);
            if (record->bearsInvalidationMark(mark))
                record->invalidateLayout();
            else if (record->isLayoutValid())
                continue;
            if (pushedByOtherThanSibling(record) && !takeAll())
                return Outcome::Cancelled;
            const bool isTop = i == stream.total.load(std::memory_order_acquire) - 1;
            if (!VLMAxisLayoutStrategy::placeRecordKnowingTop(record, isTop, cancelled))
                return Outcome::Cancelled;
        }
    }
    if (stream.nothingToPlace) {
        for (const RecordPtr &record : std::as_const(m_records))
            record->returnFromPass();
        return Outcome::NothingToPlace;
    }
    if (vlmIsLayoutCancelled(cancelled) || taken == 0)
        return Outcome::Cancelled;
    {
        const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().positionsNs);
        VLMAxisLayoutStrategy::finishLayout(stream.at(taken - 1));
    }
    if (vlmIsLayoutCancelled(cancelled))
        return Outcome::Cancelled;
    return Outcome::Placed;
}

void VLMLayoutDataSnapshot::walkWholeTree(VLDTopicNode *topNode,
                                          const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                                          bool onMainThreadOnly,
                                          const QList<std::shared_ptr<VLDTopicNode>> *changedTopicNodes,
                                          const VLMTopicNodeIdentifierList *changedTopicNodeIds)
{
    // First the visible tree is listed, children before parents, with what
    // each record will be read with; then the records are read in that
    // order, each a few steps after its memory was asked for, so that the
    // misses on the scattered view models, views and committed records
    // overlap instead of following one another.
    struct Visit
    {
        VLDTopicNode *node = nullptr;
        VLMTopicNodeViewModel *viewModel = nullptr;
        // The committed record (if any), as it stood when the node was
        // reached.
        VLMLayoutData *previous = nullptr;
        // The visible children, whose records come just before this one's.
        qsizetype childCount = 0;
        // What the read takes from the walk: the parent node, its committed
        // record and its layout angle half turns.
        VLDTopicNode *parentNode = nullptr;
        const VLMLayoutData *parentCommitted = nullptr;
        int parentHalfTurns = 0;
        // The node's place in the list of changed topics (-1: none).
        qsizetype changedSlot = -1;
    };
    // The visible tree, children before parents, without recursion: a map
    // may be deeper than the stack allows.
    struct Pending
    {
        VLDTopicNode *node;
        QList<VLDTopicNode::NodePtr> children;
        qsizetype next = 0;
        // The node's view model and its committed record (if any), looked
        // up as the node is reached: the committed record stays as it is
        // until the children are read.
        VLMTopicNodeViewModel *viewModel = nullptr;
        VLMLayoutData *previous = nullptr;
        // The node's layout angle half turns, once asked for (-1: not yet).
        int halfTurns = -1;
    };
    // The children a visible node shows: all of them when it is expanded,
    // else all but its ordinary topics.  Every node reached here is visible,
    // so nothing is asked about the ancestors again.
    const auto visibleChildrenOf = [](VLDTopicNode *node) {
        const QList<VLDTopicNode::NodePtr> &children = node->children();
        if (children.isEmpty())
            return children;
        const auto view = node->view();
        if (!view || view->isExpanded())
            return children;
        QList<VLDTopicNode::NodePtr> shown;
        for (const auto &child : children) {
            if (!child->isDefaultTopicType())
                shown.append(child);
        }
        return shown;
    };
    QList<Pending> stack;
    // The half turns of the node whose children are being read, carried
    // down from the ancestors on the stack: the top of the stack alone goes
    // up to the root.
    const auto halfTurnsOfTop = [&stack]() {
        qsizetype i = stack.size() - 1;
        while (i > 0 && stack.at(i).halfTurns < 0)
            --i;
        if (stack.at(i).halfTurns < 0) {
            const auto view = stack.at(i).node->view();
            stack[i].halfTurns = view ? view->layoutAngleHalfTurns() : 0;
        }
        for (++i; i < stack.size(); ++i) {
            const Pending &each = stack.at(i);
            const auto view = each.node->view();
            // The committed record, not read afresh yet (parents are read
            // after their children), knows whether the view sets its own
            // angle.
            const VLMLayoutData *committed =
                each.previous && each.previous->topicNodeViewModel() == each.viewModel ? each.previous : nullptr;
            stack[i].halfTurns =
                view ? VLMLayoutData::layoutAngleHalfTurnsBelowParent(committed, *view, stack.at(i - 1).halfTurns) : 0;
        }
        return stack.last().halfTurns;
    };
    // The changed topics are found by their nodes as the records are made
    // (the first place of each node in the list).
    QHash<const VLDTopicNode *, qsizetype> changedAt;
    bool anyChangedShows = false;
    QList<std::pair<qsizetype, qsizetype>> listedAgain;
    if (changedTopicNodes && changedTopicNodeIds) {
        m_changedRecords.reserve(changedTopicNodeIds->size());
        changedAt.reserve(changedTopicNodeIds->size());
        for (const auto &changed : *changedTopicNodes) {
            if (!changed)
                continue;
            if (const auto listed = changedAt.constFind(changed.get()); listed != changedAt.cend())
                listedAgain.append({m_changedRecords.size(), *listed});
            else
                changedAt.insert(changed.get(), m_changedRecords.size());
            m_changedRecords.append(nullptr);
        }
        // Only a list of one id for each of these nodes names them.
        m_changedRecordsResolved = m_changedRecords.size() == changedTopicNodeIds->size();
        if (m_changedRecordsResolved) {
            m_changedIds = *changedTopicNodeIds;
        } else {
            changedAt.clear();
            listedAgain.clear();
            m_changedRecords.clear();
        }
    }
    std::vector<Visit> visits;
    visits.reserve(size_t(topicNodeViewDictionary.size()));
    // The view models by node, while the dictionary is the map view model's
    // own as it stands: a node is found by its address, without copying and
    // hashing its identifier.
    const VLMMapViewModel::TopicNodeViewIndex *index = nullptr;
    if (const auto top = topicNodeViewDictionary.constFind(topNode->objectIdentifier());
        top != topicNodeViewDictionary.cend() && *top) {
        if (const auto *owner = dynamic_cast<const VLMMapViewModel *>((*top)->mapViewModel()))
            index = owner->topicNodeViewIndexFor(topicNodeViewDictionary);
    }
    // The index entry of a node whose identifier is still the one its view
    // model is kept under (none: the dictionary answers).
    const auto indexEntryOf = [index](const VLDTopicNode *node) -> const VLMMapViewModel::TopicNodeViewIndexEntry * {
        if (!index)
            return nullptr;
        const auto found = index->constFind(node);
        return found != index->cend() ? &*found : nullptr;
    };
    const auto viewModelOf = [&](const VLDTopicNode *node) -> VLMTopicNodeViewModel * {
        const VLObjectIdentifier &identifier = node->objectIdentifier();
        if (const auto *entry = indexEntryOf(node); entry && entry->identifier == identifier)
            return entry->viewModel;
        const auto found = topicNodeViewDictionary.constFind(identifier);
        return found != topicNodeViewDictionary.cend() ? found->get() : nullptr;
    };
    const auto push = [&stack, &indexEntryOf, &viewModelOf](VLDTopicNode *node, QList<VLDTopicNode::NodePtr> children) {
        // The children are reached next, one after another: their nodes
        // and view models are asked for now.
        for (const auto &child : std::as_const(children)) {
            const char *bytes = reinterpret_cast<const char *>(child.get());
            for (size_t offset = 0; offset < sizeof(VLDTopicNode); offset += 64)
                __builtin_prefetch(bytes + offset);
            if (const auto *entry = indexEntryOf(child.get())) {
                const char *viewModelBytes = reinterpret_cast<const char *>(entry->viewModel);
                for (size_t offset = 0; offset < std::min<size_t>(sizeof(VLMTopicNodeViewModel), 1024); offset += 64)
                    __builtin_prefetch(viewModelBytes + offset);
            }
        }
        VLMTopicNodeViewModel *viewModel = viewModelOf(node);
        auto *previous = viewModel ? dynamic_cast<VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
        stack.append({node, std::move(children), 0, viewModel, previous});
    };
    // A pass on the layout thread that has a changed topic to place hands
    // each record over as it is made: the layout thread places it once its
    // children are placed, while the records after it are still being made
    // (and the tree still being listed).  What is placed reads the record
    // and its children only: the children are linked to it and the
    // boundaries seeded on the layout thread, and no record is written here
    // once handed over.  Whether a changed topic shows is known before the
    // first record goes: the first changed topic found below the top node
    // through expanded parents answers it.
    const auto reachedByWalk = [topNode](VLDTopicNode *node) {
        if (node == topNode)
            return true;
        if (topNode->isHidden())
            return false;
        for (VLDTopicNode *each = node; each != topNode;) {
            const auto parent = each->parent();
            if (!parent)
                return false;
            if (each->isDefaultTopicType()) {
                const auto view = parent->view();
                if (view && !view->isExpanded())
                    return false;
            }
            each = parent.get();
        }
        return true;
    };
    Stream *stream = nullptr;
    if (m_stream && !onMainThreadOnly && m_changedRecordsResolved && !changedAt.isEmpty()) {
        for (auto it = changedAt.cbegin(); it != changedAt.cend() && !stream; ++it) {
            if (reachedByWalk(const_cast<VLDTopicNode *>(it.key())))
                stream = m_stream.get();
        }
    }
    if (stream) {
        stream->mark = VLMLayoutData::newInvalidationMark();
        stream->setState(Stream::Streaming);
    }
    const HandOverObserver &observer = layoutEngineHandOverObserver();
    VLMLayoutData::ConnectorMakerCache connectorMakers;
    // The table by id is made from the records' own ids when it is first
    // asked for, so long as each record names its node by the node's id as
    // it stands: a record read afresh from its node's view model does.
    bool recordsNameTheirNodes = true;
    // The records made so far whose parent's record is not made yet, in
    // order: a record's children are the last of them.
    QList<RecordPtr> waiting;
    constexpr size_t kPrefetchStep = 4;
    const auto prefetch = [&visits](size_t index, int stage) {
        if (index < visits.size()) {
            const Visit &visit = visits[index];
            VLMLayoutData::prefetchForSnapshot(visit.node, visit.viewModel, visit.previous, stage);
        }
    };
    // Makes the record of the next visit listed; the memory of the visits
    // after it is asked for a few steps ahead.  A streamed walk makes each
    // record as soon as the visits it fetches ahead are listed, any other
    // once the whole tree is listed.
    size_t made = 0;
    const auto makeNextRecord = [&]() {
        const size_t i = made++;
        if (i == 0) {
            const size_t listed = visits.size();
            m_records.reserve(qsizetype(stream ? std::max(listed, size_t(topicNodeViewDictionary.size())) : listed));
            for (size_t k = 0; k < std::min(listed, 3 * kPrefetchStep); ++k)
                prefetch(k, 0);
            for (size_t k = 0; k < std::min(listed, 2 * kPrefetchStep); ++k)
                prefetch(k, 1);
            for (size_t k = 0; k < std::min(listed, kPrefetchStep); ++k)
                prefetch(k, 2);
        }
        prefetch(i + 3 * kPrefetchStep, 0);
        prefetch(i + 2 * kPrefetchStep, 1);
        prefetch(i + kPrefetchStep, 2);
        const Visit &visit = visits[i];
        VLMLayoutData *previous = visit.previous;
        RecordPtr record;
        std::optional<QPointF> committedPlace;
        // A topic whose inputs did not change since the last commit takes
        // them from the committed record rather than from its view, style and
        // shape once more.
        if (previous && previous->canSeedNextPass()) {
            committedPlace = previous->absoluteLocation();
            record =
                onMainThreadOnly ? previous->reuseForNextPass() : VLMLayoutData::initWithCommittedLayoutData(*previous);
            if (recordsNameTheirNodes && record->objectIdentifier() != visit.node->objectIdentifier())
                recordsNameTheirNodes = false;
        } else {
            if (!visit.viewModel || visit.viewModel->topicNode() != visit.node)
                recordsNameTheirNodes = false;
            connectorMakers.parentNode = visit.parentNode;
            connectorMakers.parentCommitted = visit.parentCommitted;
            if (visit.parentNode)
                connectorMakers.parentHalfTurns = visit.parentHalfTurns;
            record =
                layoutEngineReadRecord(visit.viewModel, previous, &connectorMakers, onMainThreadOnly, committedPlace);
        }
        if (visit.viewModel)
            layoutEngineStartFromCommittedPlace(record.get(), committedPlace ? &*committedPlace : nullptr);
        if (visit.childCount > 0) {
            QList<RecordPtr> children;
            children.reserve(visit.childCount);
            const qsizetype first = waiting.size() - visit.childCount;
            bool childMarked = false;
            for (qsizetype c = first; c < waiting.size(); ++c) {
                if (stream && waiting[c]->bearsInvalidationMark(stream->mark))
                    childMarked = true;
                children.append(std::move(waiting[c]));
            }
            waiting.resize(first);
            record->adoptChildrenLayoutData(std::move(children), !stream);
            // A changed topic's ancestors are placed again too.
            if (childMarked)
                record->markForInvalidation(stream->mark);
        }
        if (visit.changedSlot >= 0) {
            m_changedRecords[visit.changedSlot] = record.get();
            if (stream)
                record->markForInvalidation(stream->mark);
        }
        VLMLayoutData *madeRecord = record.get();
        waiting.append(record);
        m_records.append(std::move(record));
        if (stream) {
            const qsizetype handedOver = qsizetype(i) + 1;
            stream->append(qsizetype(i), madeRecord);
            // The top node's record comes last.
            if (visit.node == topNode)
                stream->total.store(handedOver, std::memory_order_relaxed);
            stream->handOver(handedOver);
            if (observer)
                observer(handedOver);
        }
    };
    // Visits listed but not made into records while the listing goes on:
    // enough for the fetches ahead.
    const auto makeRecordsListed = [&]() {
        while (made + 3 * kPrefetchStep < visits.size())
            makeNextRecord();
    };
    // Work cancelled meanwhile (a map image job) stops taking a snapshot
    // made here: the pass sees the cancel before it places anything, and
    // what was made is only let go.  Asked every few topics; a streamed walk
    // has handed its records over and goes to its end.
    constexpr size_t CancelCheckInterval = 128;
    const auto abandonedForCancel = [&](size_t step) {
        if (stream || step % CancelCheckInterval != 0 || !vlmIsAmbientWorkCancelled())
            return false;
        m_changedRecords.clear();
        m_changedRecordsResolved = false;
        m_rootData.reset();
        return true;
    };
    size_t listed = 0;
    push(topNode, topNode->directlyVisibleChildren());
    while (!stack.isEmpty()) {
        if (abandonedForCancel(++listed))
            return;
        Pending &top = stack.last();
        if (top.next < top.children.size()) {
            VLDTopicNode *child = top.children.at(top.next++).get();
            // The next sibling's committed record, from its view model asked
            // for with the parent's children: it is reached after this
            // child's subtree.
            if (top.next < top.children.size()) {
                if (const auto *entry = indexEntryOf(top.children.at(top.next).get()))
                    __builtin_prefetch(entry->viewModel->latestLayoutData().get());
            }
            push(child, visibleChildrenOf(child));
            continue;
        }
        Visit visit;
        visit.node = top.node;
        visit.viewModel = top.viewModel;
        visit.previous = top.previous;
        visit.childCount = top.children.size();
        if (!changedAt.isEmpty()) {
            if (const auto found = changedAt.constFind(visit.node); found != changedAt.cend()) {
                visit.changedSlot = *found;
                anyChangedShows = true;
            }
        }
        stack.removeLast();
        // What a record read afresh takes from the walk (a record the
        // committed one seeds does without).
        if (!stack.isEmpty()) {
            visit.parentHalfTurns = halfTurnsOfTop();
            visit.parentNode = stack.last().node;
            const VLMLayoutData *parentPrevious = stack.last().previous;
            if (parentPrevious && parentPrevious->topicNodeViewModel() == stack.last().viewModel)
                visit.parentCommitted = parentPrevious;
        }
        visits.push_back(visit);
        if (stream)
            makeRecordsListed();
    }

    while (made < visits.size()) {
        if (abandonedForCancel(made + 1))
            return;
        makeNextRecord();
    }
    const size_t count = visits.size();
    if (stream) {
        // No changed topic showed after all: nothing is placed.
        stream->nothingToPlace = !anyChangedShows;
    }
    if (recordsNameTheirNodes) {
        m_layoutDataMade = false;
    } else {
        m_layoutData.reserve(m_records.size());
        for (size_t i = 0; i < count; ++i)
            m_layoutData.insert(visits[i].node->objectIdentifier(), m_records.at(qsizetype(i)));
    }
    // A node listed twice has its record at its first place.
    for (const auto &[place, first] : std::as_const(listedAgain))
        m_changedRecords[place] = m_changedRecords.at(first);
    m_rootData = m_records.isEmpty() ? nullptr : m_records.last();
    // The layout thread seeds the boundaries of the records handed over.
    if (!stream)
        seedBoundaries();
}

const QHash<VLObjectIdentifier, VLMLayoutDataSnapshot::RecordPtr> &VLMLayoutDataSnapshot::layoutData() const
{
    if (!m_layoutDataMade) {
        m_layoutData.reserve(m_records.size());
        for (const RecordPtr &record : m_records)
            m_layoutData.insert(record->objectIdentifier(), record);
        m_layoutDataMade = true;
    }
    return m_layoutData;
}

QList<VLMLayoutData *> VLMLayoutDataSnapshot::changedRecords(
    const VLMTopicNodeIdentifierList &changedTopicNodeIds) const
{
    // The list the snapshot was taken with names the records found then;
    // any other is looked up.  Hidden topics have no record and drop out.
    if (m_changedRecordsResolved && changedTopicNodeIds.size() == m_changedIds.size()
        && changedTopicNodeIds.constData() == m_changedIds.constData()) {
        // Mostly every one shows: the list is shared rather than copied (a
        // full pass would otherwise take a large block on the layout thread
        // as it starts).
        if (!m_changedRecords.contains(nullptr))
            return m_changedRecords;
        QList<VLMLayoutData *> changed;
        changed.reserve(m_changedRecords.size());
        for (VLMLayoutData *record : m_changedRecords) {
            if (record)
                changed.append(record);
        }
        return changed;
    }
    QList<VLMLayoutData *> changed;
    changed.reserve(changedTopicNodeIds.size());
    for (const VLObjectIdentifier &id : changedTopicNodeIds) {
        if (VLMLayoutData *record = layoutData().value(id).get())
            changed.append(record);
    }
    return changed;
}

void VLMLayoutDataSnapshot::seedBoundaries()
{
    // Seeding the places marked boundaries as changed; they are judged by
    // this pass alone.
    for (const RecordPtr &record : std::as_const(m_records)) {
        if (record->isBoundary())
            record->setLocationChanged(false);
    }
    for (const RecordPtr &record : std::as_const(m_records))
        record->tellBoundariesTheyHaveChangedIfNecessary();
}

bool VLMLayoutDataSnapshot::walkChangedSubtrees(VLDTopicNode *topNode,
                                                const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
                                                const QList<std::shared_ptr<VLDTopicNode>> &changedTopicNodes,
                                                bool onMainThreadOnly)
{
    const auto committedRecordOf = [](VLMTopicNodeViewModel *viewModel) -> VLMLayoutData * {
        auto *record = viewModel ? dynamic_cast<VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
        return record && record->topicNodeViewModel() == viewModel ? record : nullptr;
    };
    VLMTopicNodeViewModel *topViewModel = topicNodeViewDictionary.value(topNode->objectIdentifier()).get();
    VLMLayoutData *committedTop = committedRecordOf(topViewModel);
    // Without a committed tree (the first pass) the whole tree is read; so
    // it is when a large part of it changed, as reading it whole costs less
    // than finding the changed part.
    if (!committedTop || committedTop->parentLayoutData())
        return false;
    if (changedTopicNodes.size() * 4 > topicNodeViewDictionary.size())
        return false;

    // Whether a child shows below its visible parent.
    const auto showsChild = [](const VLDTopicNode *parent, const VLDTopicNode *child) {
        if (!child->isDefaultTopicType())
            return true;
        const auto view = parent->view();
        return !view || view->isExpanded();
    };
    // The changed topics that show, and every ancestor up to the top node:
    // their children are read from the map again.
    QSet<const VLDTopicNode *> expanded;
    expanded.insert(topNode);
    bool anyShown = false;
    for (const auto &changed : changedTopicNodes) {
        VLDTopicNode *node = changed.get();
        if (!node || !topicNodeViewDictionary.contains(node->objectIdentifier()))
            continue;
        QList<VLDTopicNode *> path;
        bool shows = true;
        for (VLDTopicNode *each = node; !expanded.contains(each);) {
            const auto parent = each->parent();
            if (!parent || !showsChild(parent.get(), each)) {
                shows = false;
                break;
            }
            path.append(each);
            each = parent.get();
        }
        if (shows) {
            anyShown = true;
            for (VLDTopicNode *each : std::as_const(path))
                expanded.insert(each);
        }
    }
    // Only hidden topics changed: nothing to place, and no record is taken
    // (the pass hands nothing back).
    m_partial = true;
    if (!anyShown)
        return true;

    VLMLayoutData::ConnectorMakerCache connectorMakers;
    // The record of this pass for a topic: taken from its committed record
    // when its inputs did not change, else read afresh.  `keepChildren`:
    // the committed children stay, outside the pass.  `needsChildren` is set
    // when the children must be read from the map after all (no committed
    // record, or one that cannot stand for a laid-out subtree).
    const auto recordFor = [&](VLDTopicNode *node, bool keepChildren, bool &needsChildren) -> RecordPtr {
        VLMTopicNodeViewModel *viewModel = topicNodeViewDictionary.value(node->objectIdentifier()).get();
        VLMLayoutData *previous = committedRecordOf(viewModel);
        RecordPtr record;
        std::optional<QPointF> committedPlace;
        if (previous && previous->canSeedNextPass()) {
            committedPlace = previous->absoluteLocation();
            record = onMainThreadOnly ? previous->reuseForNextPass(keepChildren)
                                      : VLMLayoutData::initWithCommittedLayoutData(*previous, keepChildren);
        } else {
            // Read before a refresh in place clears them.
            const QList<RecordPtr> committedChildren =
                keepChildren && previous ? previous->childrenLayoutData() : QList<RecordPtr>();
            record = layoutEngineReadRecord(viewModel, previous, &connectorMakers, onMainThreadOnly, committedPlace);
            if (keepChildren && previous)
                record->keepChildrenLayoutData(committedChildren);
        }
        needsChildren = !keepChildren || !previous || (!record->isLayoutValid() && !record->isBoundary());
        if (viewModel)
            layoutEngineStartFromCommittedPlace(record.get(), committedPlace ? &*committedPlace : nullptr);
        record->setPassRecords(&m_layoutData);
        m_layoutData.insert(node->objectIdentifier(), record);
        m_own.insert(record.get());
        return record;
    };

    // Top down through the topics whose children are read from the map.
    bool unused = false;
    m_rootData = recordFor(topNode, false, unused);
    QList<std::pair<VLDTopicNode *, VLMLayoutData *>> stack{{topNode, m_rootData.get()}};
    while (!stack.isEmpty()) {
        const auto [node, record] = stack.takeLast();
        for (const auto &childPtr : node->children()) {
            VLDTopicNode *child = childPtr.get();
            if (!showsChild(node, child))
                continue;
            bool needsChildren = false;
            const RecordPtr childRecord = recordFor(child, !expanded.contains(child), needsChildren);
            record->appendChildLayoutData(childRecord);
            if (needsChildren) {
                // Read from the map after all: nothing of the committed
                // children stays.
                childRecord->keepChildrenLayoutData({});
                stack.append({child, childRecord.get()});
                continue;
            }
            // A boundary below a record of this pass is judged by this pass.
            for (const RecordPtr &grandchild : QList<RecordPtr>(childRecord->childrenLayoutData())) {
                if (!grandchild->isBoundary() || ownsRecord(grandchild.get()))
                    continue;
                if (!grandchild->topicNode()
                    || !topicNodeViewDictionary.contains(grandchild->topicNode()->objectIdentifier())) {
                    // A boundary that went without its parent being laid out
                    // again: it no longer belongs in the tree.
                    childRecord->removeChildLayoutData(grandchild.get());
                    continue;
                }
                bool unusedBoundary = false;
                childRecord->replaceChildLayoutData(grandchild.get(),
                                                    recordFor(grandchild->topicNode(), false, unusedBoundary));
            }
        }
    }

    // Children before parents.
    struct Frame
    {
        VLMLayoutData *record;
        qsizetype next;
    };
    QList<Frame> walk{{m_rootData.get(), 0}};
    m_records.reserve(m_own.size());
    while (!walk.isEmpty()) {
        Frame &top = walk.last();
        const QList<RecordPtr> &children = top.record->childrenLayoutData();
        if (top.next < children.size()) {
            VLMLayoutData *child = children.at(top.next++).get();
            if (ownsRecord(child))
                walk.append({child, 0});
            continue;
        }
        VLMLayoutData *done = top.record;
        walk.removeLast();
        m_records.append(done->shared_from_this());
    }
    seedBoundaries();
    return true;
}

VLMLayoutDataSnapshot::~VLMLayoutDataSnapshot()
{
    // Records of a pass that was never committed must not look up pushers in
    // this snapshot once it is gone.
    for (const RecordPtr &record : std::as_const(m_records))
        record->setPassRecords(nullptr);
}

VLMLayoutSnapshot::Outcome VLMLayoutDataSnapshot::layOut(const VLMTopicNodeIdentifierList &changedTopicNodeIds,
                                                         const std::atomic<bool> *cancelled)
{
    if (m_stream) {
        switch (waitForStreamToStart(cancelled)) {
        case Stream::Streaming:
            return layOutStreamed(cancelled);
        case Stream::Complete:
            // A walk that streamed may have ended before the layout thread
            // first looked (a loaded machine): its records are still the
            // stream's, their children not linked to them nor their
            // boundaries seeded, and are placed as they were handed over.
            if (m_stream->streamed())
                return layOutStreamed(cancelled);
            break;
        default:
            // Failed, or cancelled before the walk began.
            return Outcome::Cancelled;
        }
    }
    const QList<VLMLayoutData *> changed = changedRecords(changedTopicNodeIds);
    if (vlmIsLayoutCancelled(cancelled))
        return Outcome::Cancelled;
    if (changed.isEmpty()) {
        for (const RecordPtr &record : std::as_const(m_records))
            record->returnFromPass();
        return Outcome::NothingToPlace;
    }
    layoutEnginePassClock().passes.fetch_add(1, std::memory_order_relaxed);
    if (m_partial) {
        {
            const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().placementNs);
            if (!VLMAxisLayoutStrategy::layoutChangedRecordsAmong(changed, m_records, cancelled))
                return Outcome::Cancelled;
        }
        {
            const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().positionsNs);
            VLMAxisLayoutStrategy::finishLayoutWithin(
                m_rootData.get(), [this](const VLMLayoutData *record) { return ownsRecord(record); });
        }
        if (vlmIsLayoutCancelled(cancelled))
            return Outcome::Cancelled;
        return Outcome::Placed;
    }
    {
        const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().placementNs);
        if (!VLMAxisLayoutStrategy::layoutChangedRecords(changed, cancelled))
            return Outcome::Cancelled;
    }
    if (vlmIsLayoutCancelled(cancelled))
        return Outcome::Cancelled;
    {
        const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().positionsNs);
        VLMAxisLayoutStrategy::finishLayout(m_rootData.get());
    }
    if (vlmIsLayoutCancelled(cancelled))
        return Outcome::Cancelled;
    return Outcome::Placed;
}

void VLMLayoutDataSnapshot::layOutAfterMove(const QString &movedTopicNodeId)
{
    VLMLayoutData *moved = layoutData().value(movedTopicNodeId).get();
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
    const LayoutEngineStopwatch stopwatch(layoutEnginePassClock().commitNs);
    QList<VLMTopicNodeViewModel *> moved;
    moved.reserve(m_records.size());
    if (m_partial) {
        // The committed records this pass carried along hang from its own
        // records from now on.
        for (const RecordPtr &record : std::as_const(m_records)) {
            for (const RecordPtr &child : record->childrenLayoutData()) {
                if (ownsRecord(child.get()))
                    continue;
                child->setParentLayoutData(record.get());
                // A callout's connector reads its parent's record: the one
                // it read until now is replaced.
                if (VLMTopicNodeViewModel *viewModel = child->topicNodeViewModel();
                    viewModel && child->isCallout() && viewModel->connector())
                    viewModel->connector()->setParentLayoutData(record.get());
            }
        }
    }
    m_shiftedSubtrees.clear();
    std::vector<std::shared_ptr<VLMLayoutDataProtocol>> replaced;
    replaced.reserve(static_cast<size_t>(m_records.size()));
    // Each record's memory is fetched three steps ahead of its commit, what
    // it points to two steps and what that points to one step ahead.
    constexpr qsizetype kPrefetchStep = 4;
    constexpr qsizetype kCommitCancelCheckInterval = 64;
    const qsizetype recordCount = m_records.size();
    for (qsizetype i = 0; i < std::min(recordCount, 3 * kPrefetchStep); ++i)
        m_records.at(i)->prefetchForCommit(0);
    for (qsizetype i = 0; i < std::min(recordCount, 2 * kPrefetchStep); ++i)
        m_records.at(i)->prefetchForCommit(1);
    for (qsizetype i = 0; i < std::min(recordCount, kPrefetchStep); ++i)
        m_records.at(i)->prefetchForCommit(2);
    for (qsizetype i = 0; i < recordCount; ++i) {
        if (i + 3 * kPrefetchStep < recordCount)
            m_records.at(i + 3 * kPrefetchStep)->prefetchForCommit(0);
        if (i + 2 * kPrefetchStep < recordCount)
            m_records.at(i + 2 * kPrefetchStep)->prefetchForCommit(1);
        if (i + kPrefetchStep < recordCount)
            m_records.at(i + kPrefetchStep)->prefetchForCommit(2);
        const RecordPtr &record = m_records.at(i);
        // Writes the view record and hands the view model its outline, its
        // connector and the record itself as its latest layout.
        record->commitChanges(&replaced);
        if (record->locationChanged() && record->topicNodeViewModel())
            moved.append(record->topicNodeViewModel());
        // Work cancelled meanwhile (a map image job, whose canvas is only
        // taken apart now) commits no more: the records committed point to
        // records of this pass, which the executor keeps (see deliver).
        if ((i + 1) % kCommitCancelCheckInterval == 0 && vlmIsAmbientWorkCancelled())
            break;
    }
    if (m_partial && !vlmIsAmbientWorkCancelled())
        carryAlongRecordsOutsidePass(moved);
    // The replaced records go all at once, when the caller lets them go (or
    // with this snapshot).
    m_replacedRecords = std::move(replaced);
    return moved;
}

std::vector<std::shared_ptr<VLMLayoutDataProtocol>> VLMLayoutDataSnapshot::takeReplacedRecords()
{
    return std::exchange(m_replacedRecords, {});
}

void VLMLayoutDataSnapshot::carryAlongRecordsOutsidePass(QList<VLMTopicNodeViewModel *> &moved)
{
    // A committed subtree keeps its places relative to its top; only where
    // the top's canvas position changed does the change reach further down,
    // and then every record below moves by the same distance: the subtree
    // is answered by its top and that distance, not topic by topic.
    struct Carried
    {
        VLMLayoutData *record;
        // The distance its parent moved by, when the parent was carried.
        std::optional<QPointF> parentShift;
    };
    QList<Carried> stack;
    for (const RecordPtr &record : std::as_const(m_records)) {
        for (const RecordPtr &child : record->childrenLayoutData()) {
            if (!ownsRecord(child.get()))
                stack.append({child.get(), std::nullopt});
        }
    }
    while (!stack.isEmpty()) {
        auto [record, parentShift] = stack.takeLast();
        VLMLayoutData *parent = record->parentLayoutData();
        if (!parent)
            continue;
        // A walk of the whole tree that placed nothing leaves records of its
        // own in the tree that were never committed: the committed one takes
        // the place again.
        if (VLMTopicNodeViewModel *viewModel = record->topicNodeViewModel();
            viewModel && !record->isLatestOfViewModel() && viewModel->latestLayoutData().get() != record) {
            const auto latest = std::dynamic_pointer_cast<VLMLayoutData>(viewModel->latestLayoutData());
            if (!latest)
                continue;
            parent->replaceChildLayoutData(record, latest);
            record = latest.get();
        }
        record->setLocationChanged(false);
        // Its connector joins it to the same parent from the same places
        // relative to both: it stays as it is.
        const QPointF before = record->absoluteLocation();
        if (!record->carryAlongTo(parent->absoluteLocation() + record->locationRelativeToParent()))
            continue;
        const QPointF shift = record->absoluteLocation() - before;
        if (VLMTopicNodeViewModel *viewModel = record->topicNodeViewModel()) {
            // Within a subtree already answered by its top only a record
            // that moved by another distance is answered again.
            if (!parentShift || *parentShift != shift) {
                if (record->childrenLayoutData().isEmpty())
                    moved.append(viewModel);
                else
                    m_shiftedSubtrees.append({viewModel, shift});
            }
        }
        // A large subtree is a walk over records spread through the heap:
        // each is fetched as it is stacked, so that its miss overlaps the
        // work on those stacked before it.
        for (const RecordPtr &child : record->childrenLayoutData()) {
            child->prefetchForCommit(0);
            stack.append({child.get(), shift});
        }
    }
}

// --- Timings ---------------------------------------------------------------------------------

VLMLayoutPassTimings VLMLayoutPassTimings::total()
{
    const LayoutEnginePassClock &clock = layoutEnginePassClock();
    VLMLayoutPassTimings timings;
    timings.snapshotNs = clock.snapshotNs.load(std::memory_order_relaxed);
    timings.placementNs = clock.placementNs.load(std::memory_order_relaxed);
    timings.positionsNs = clock.positionsNs.load(std::memory_order_relaxed);
    timings.commitNs = clock.commitNs.load(std::memory_order_relaxed);
    timings.streamWaitNs = clock.streamWaitNs.load(std::memory_order_relaxed);
    timings.passes = clock.passes.load(std::memory_order_relaxed);
    return timings;
}

void VLMLayoutPassTimings::reset()
{
    LayoutEnginePassClock &clock = layoutEnginePassClock();
    clock.snapshotNs.store(0, std::memory_order_relaxed);
    clock.placementNs.store(0, std::memory_order_relaxed);
    clock.positionsNs.store(0, std::memory_order_relaxed);
    clock.commitNs.store(0, std::memory_order_relaxed);
    clock.streamWaitNs.store(0, std::memory_order_relaxed);
    clock.passes.store(0, std::memory_order_relaxed);
}

// --- Class operations ------------------------------------------------------------------------

std::shared_ptr<VLMLayoutSnapshot> VLMLayoutEngine::generateLayoutDataForTopicNode(
    VLDTopicNode *topNode, const VLMTopicNodeViewDictionary &topicNodeViewDictionary, bool onMainThreadOnly,
    const QList<std::shared_ptr<VLDTopicNode>> *changedTopicNodes,
    const VLMTopicNodeIdentifierList *changedTopicNodeIds)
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
    if (changedTopicNodes)
        return std::make_shared<VLMLayoutDataSnapshot>(topNode, topicNodeViewDictionary, *changedTopicNodes,
                                                       onMainThreadOnly, changedTopicNodeIds);
    return std::make_shared<VLMLayoutDataSnapshot>(topNode, topicNodeViewDictionary, onMainThreadOnly);
}

std::shared_ptr<VLMLayoutDataSnapshot> VLMLayoutEngine::snapshotToTakeLater(VLDTopicNode *topNode)
{
    {
        std::lock_guard lock(layoutEngineMakerSlot().mutex);
        if (layoutEngineMakerSlot().maker)
            return nullptr;
    }
    if (!topNode)
        return nullptr;
    return std::make_shared<VLMLayoutDataSnapshot>(VLMLayoutDataSnapshot::TakenLaterTag{});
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
