#pragma once

#include "model/MapDocumentFixture.h"

#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutEngine.h"
#include "layout/VLMLayoutExecutor.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <stdexcept>

namespace layouttest {

// A rectangle of a fixed size, attached at a point given in units of its
// size ((0, 0.5) is its left middle).
class RectTestShape : public VLMTopicShapeGeometry
{
public:
    RectTestShape(QSizeF size, QPointF unitAnchor)
        : m_rect(QPointF(), size), m_anchor(unitAnchor.x() * size.width(), unitAnchor.y() * size.height())
    {
    }
    QList<PolygonPtr> polygons() override { return {VLPolygon::polygonWithRect(m_rect)}; }
    QList<PolygonPtr> hitTestPolygons() override { return polygons(); }
    QRectF visualRect() override { return m_rect; }
    QRectF hitTestRect() override { return m_rect; }
    QRectF mainContentRect() override { return m_rect; }
    QRectF shapeRect() override { return m_rect; }
    QPointF center() override { return m_rect.center(); }
    QPointF anchorPointVector() override { return m_anchor; }
    QPointF connectionPointForConnectionAtLocation(int id) override
    {
        const QPointF points[6] = {{m_rect.center().x(), 0},
                                   {m_rect.right(), m_rect.center().y()},
                                   {m_rect.center().x(), m_rect.bottom()},
                                   {0, m_rect.center().y()},
                                   m_rect.center(),
                                   m_rect.center()};
        return points[std::clamp(id, 0, 5)];
    }
    void invalidateRender() override {}
    void refreshPart(int) override {}
    void moveAttachedPartsFrom(VLMTopicShapeGeometry *) override {}
    void stopObserving() override {}

protected:
    QRectF m_rect;
    QPointF m_anchor;
};

// Installs a shape maker that gives each topic a rectangle of its own size
// (varied by the order in which shapes are asked for, counted in `made`),
// attached where its parent's axis settings, or a root's own, say.
inline void installVariedRectShapes(int &made)
{
    VLMTopicNodeViewModel::setShapeModelMaker([&made](VLMTopicNodeViewModel &viewModel, int) {
        VLDTopicNode *node = viewModel.topicNode();
        QPointF unitAnchor(0, 0.5);
        const auto parent = node ? node->parent() : nullptr;
        if (parent && parent->view()) {
            if (const auto settings = parent->view()->effectiveAxisLayoutSettingsForChild(node))
                unitAnchor = settings->anchorPoint();
        } else if (node && node->view()) {
            if (const auto settings = node->view()->axisLayoutSettings())
                unitAnchor = settings->anchorPoint();
        }
        const unsigned h = static_cast<unsigned>(++made) * 2654435761u;
        const QSizeF size = parent ? QSizeF(60 + (h % 90), 20 + ((h >> 8) % 31)) : QSizeF(160, 60);
        return std::make_shared<RectTestShape>(size, unitAnchor);
    });
}

// Grows a tree five wide under `central`, breadth first, to `topics` topics in
// all, every topic in `layoutMode`; gives the nodes in the order made.
inline QList<VLDTopicNode::NodePtr> growFiveWideTree(const VLDTopicNode::NodePtr &central, int topics, int layoutMode)
{
    central->view()->setLayoutMode(layoutMode);
    QList<VLDTopicNode::NodePtr> nodes{central};
    for (int i = 1; i < topics; ++i) {
        const auto parent = nodes.at((i - 1) / 5);
        const auto child = parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i));
        if (layoutMode == 0)
            child->view()->setLayoutMode(0);
        nodes.append(child);
    }
    return nodes;
}

// Stops a map view model's passes, takes it apart and lets it go.
inline void releaseMapViewModel(std::shared_ptr<VLMMapViewModel> &mapViewModel)
{
    if (mapViewModel) {
        mapViewModel->setSuppressLayoutTrigger(true);
        mapViewModel->prepareForRemoval();
    }
    mapViewModel.reset();
}

// What the stand-in passes saw and did, shared between the main thread and
// the layout threads.
struct PassLog
{
    std::mutex mutex;
    std::condition_variable released;
    bool holdPasses = false; // passes wait here until released (or cancelled)
    int passesWaiting = 0;
    bool throwInPass = false;
    QList<QStringList> laidOut;   // the changed ids each pass was given, in order of start
    QList<QStringList> committed; // the changed ids of each committed pass
    QList<bool> commitUndoEnabled;
    QList<bool> ranOnMainThread;
    QList<QThread *> ranOnThread;
    int cancelledPasses = 0;

    void release()
    {
        std::lock_guard lock(mutex);
        holdPasses = false;
        released.notify_all();
    }
    int laidOutCount()
    {
        std::lock_guard lock(mutex);
        return int(laidOut.size());
    }
    QList<QStringList> laidOutCopy()
    {
        std::lock_guard lock(mutex);
        return laidOut;
    }
    QList<bool> ranOnMainThreadCopy()
    {
        std::lock_guard lock(mutex);
        return ranOnMainThread;
    }
    QList<QThread *> ranOnThreadCopy()
    {
        std::lock_guard lock(mutex);
        return ranOnThread;
    }
    int cancelledCount()
    {
        std::lock_guard lock(mutex);
        return cancelledPasses;
    }
    int waiting()
    {
        std::lock_guard lock(mutex);
        return passesWaiting;
    }
};

// A pass that records its changed topics and, as its result, names the view
// models of the changed topics that are in its snapshot.  It reads only what
// it copied on the main thread.
class RecordingSnapshot : public VLMLayoutSnapshot
{
public:
    RecordingSnapshot(PassLog &log, QStringList visibleIds, VLMTopicNodeViewDictionary viewModels, VLUndoManager *undo)
        : m_log(log), m_visibleIds(std::move(visibleIds)), m_viewModels(std::move(viewModels)), m_undo(undo)
    {
    }

    Outcome layOut(const VLMTopicNodeIdentifierList &changedIdentifiers, const std::atomic<bool> *cancelled) override
    {
        QStringList changedIds;
        for (const VLObjectIdentifier &id : changedIdentifiers)
            changedIds.append(id.toString());
        std::unique_lock lock(m_log.mutex);
        m_log.laidOut.append(changedIds);
        m_log.ranOnMainThread.append(QThread::currentThread() == QCoreApplication::instance()->thread());
        m_log.ranOnThread.append(QThread::currentThread());
        if (m_log.throwInPass)
            throw std::runtime_error("broken outline");
        ++m_log.passesWaiting;
        while (m_log.holdPasses && !cancelled->load())
            m_log.released.wait_for(lock, std::chrono::milliseconds(5));
        --m_log.passesWaiting;
        if (cancelled->load()) {
            ++m_log.cancelledPasses;
            return Outcome::Cancelled;
        }
        for (const QString &id : changedIds) {
            if (m_visibleIds.contains(id))
                m_changed.append(id);
        }
        return m_changed.isEmpty() ? Outcome::NothingToPlace : Outcome::Placed;
    }

    void layOutAfterMove(const QString &movedId) override { m_changed = {movedId}; }

    QList<VLMTopicNodeViewModel *> commitChanges() override
    {
        std::lock_guard lock(m_log.mutex);
        m_log.committed.append(m_changed);
        m_log.commitUndoEnabled.append(m_undo && m_undo->isUndoRegistrationEnabled());
        QList<VLMTopicNodeViewModel *> moved;
        for (const QString &id : std::as_const(m_changed)) {
            if (const auto viewModel = m_viewModels.value(id))
                moved.append(viewModel.get());
        }
        return moved;
    }

private:
    PassLog &m_log;
    QStringList m_visibleIds;
    VLMTopicNodeViewDictionary m_viewModels;
    VLUndoManager *m_undo;
    QStringList m_changed;
};

inline void collectVisibleIds(VLDTopicNode *node, QStringList &ids)
{
    ids.append(node->vlObjectId());
    for (const auto &child : node->directlyVisibleChildren())
        collectVisibleIds(child.get(), ids);
}

// Spins the event loop until `done` holds or five seconds pass.
template <class P>
bool waitUntil(P done, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Counts a notification by name and keeps each one's user info.
struct NotificationRecorder
{
    NotificationRecorder(const QString &name, QList<VLObserverToken> &tokens)
    {
        tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
            name, nullptr, [this](const VLNotification &n) { received.append(n); }));
    }
    QList<VLNotification> received;
};

// A document with a map, the stand-in pass installed and a map view model
// built on it (background execution unless a test says otherwise).
struct MapViewModelFixture : modeltest::MapDocumentFixture
{
    PassLog passLog;
    std::shared_ptr<VLMMapViewModel> mapViewModel;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        PassLog *log = &passLog;
        VLUndoManager *undoManager = &undo;
        VLMLayoutEngine::setSnapshotMaker(
            [log, undoManager](VLDTopicNode *top, const VLMTopicNodeViewDictionary &viewModels) {
                QStringList ids;
                collectVisibleIds(top, ids);
                return std::make_shared<RecordingSnapshot>(*log, ids, viewModels, undoManager);
            });
    }

    void TearDown() override
    {
        passLog.release();
        // The recorders of the test body are gone: so are their registrations.
        for (const VLObserverToken &token : std::as_const(tokens))
            VLNotificationCenter::defaultCenter().removeObserver(token);
        tokens.clear();
        releaseMapViewModel(mapViewModel);
        VLMLayoutEngine::setSnapshotMaker(nullptr);
        vltest::processEvents();
        MapDocumentFixture::TearDown();
    }

    void makeMapViewModel(bool background = true, bool immediate = true)
    {
        mapViewModel = VLMMapViewModel::initWithMap(map, immediate);
        mapViewModel->layoutExecutor()->setIsExecutedInBackground(background);
    }

    // Lays out whatever is queued, synchronously, as the canvas does first.
    void layOutNow()
    {
        VLMLayoutExecutor *executor = mapViewModel->layoutExecutor();
        const bool background = executor->isExecutedInBackground();
        executor->setIsExecutedInBackground(false);
        mapViewModel->executeLayout();
        executor->setIsExecutedInBackground(background);
    }

    VLMTopicNodeViewModel *viewModelOf(const VLDTopicNode::NodePtr &node) const
    {
        return mapViewModel->topicNodeViewModelForTopicNode(node.get());
    }

    QStringList queuedIds() const
    {
        QStringList ids;
        for (const auto &node : mapViewModel->changedTopicNodes())
            ids.append(node->vlObjectId());
        return ids;
    }
};

} // namespace layouttest
