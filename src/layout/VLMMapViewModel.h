#pragma once

#include "layout/VLMLayoutExecutor.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "platform/VLObject.h"

#include <QList>
#include <QPointer>
#include <QSet>

#include <memory>

// The event a map view model raises on itself when its background changed.
extern const QString VLBackgroundChangedEvent; // "BackgroundChanged"

class QTimer;
class VLDMap;
class VLDTopicNode;
class VLMRadialLayoutBalancer;
class VLMTopicNodeViewModel;
class VLNotification;

extern const QString VLLinkLineChangedNotification; // object the map; "linkLineNodes"
extern const QString VLLinkLineRemovedNotification; // object the map; "linkLines"
extern const QString VLTopicRemovedNotification;    // object the map view model; "topicNode", "runDeletionAnimation"
extern const QString VLUpdateTopicControls;         // object the root topic node

// Stands between one map of the document and one canvas: owns a view model
// per topic node of the map (never for link lines), keeps them in step with
// the map, queues the topics whose layout is invalid, starts layout passes and
// commits their results, and tells the canvas what moved.  Main thread only;
// an invalidation from another thread is handed to the main thread.
class VLMMapViewModel : public VLObject, public VLMMapViewModelDelegate
{
    Q_OBJECT

public:
    using NodePtr = std::shared_ptr<VLDTopicNode>;
    using ViewModelPtr = std::shared_ptr<VLMTopicNodeViewModel>;

    VLMMapViewModel();
    ~VLMMapViewModel() override;

    // Builds the view model of every topic node and starts observing the map.
    // With `forceImmediateLayoutPropagation` the layout announcements are
    // posted at once instead of when the event loop is idle.  Layout is not
    // run: the owner runs the first pass.
    static std::shared_ptr<VLMMapViewModel> initWithMap(const std::shared_ptr<VLDMap> &map,
                                                        bool forceImmediateLayoutPropagation);
    // The same, with the view models built later, a slice at a time
    // (bindSlice), so that a large map leaves the event loop running while
    // it binds.  The map is observed from the start: a topic added, moved
    // or removed meanwhile is built or dropped as it would be after the bind.
    static std::shared_ptr<VLMMapViewModel> initWithMapInSlices(const std::shared_ptr<VLDMap> &map,
                                                                bool forceImmediateLayoutPropagation);
    // Builds view models for about `budgetMs`; true once every topic has one
    // (at once for a view model made by initWithMap).
    bool bindSlice(double budgetMs);
    bool isBinding() const { return m_binding; }
    // A branch of at least this many topics added to a map laid out in the
    // background has its view models built in slices too, between events,
    // before the pass that places it (a synchronous pass builds what is
    // left first).
    static int topicsToBindAddedBranchInSlices();
    static void setTopicsToBindAddedBranchInSlices(int topics);
    bool isBindingAddedBranches() const { return m_bindingAddedBranches; }
    // The share of the topics bound so far, 0 to 1.
    double bindProgress() const;
    // How many "VLViewModelLayoutChanged" announcements were made for the
    // map's view models (counted when made, queued or not).
    quint64 layoutChangeCount() const { return m_layoutChangeCount; }
    void countLayoutChange() override { ++m_layoutChangeCount; }

    VLDMap *map() const { return m_map.lock().get(); }
    VLMTopicNodeViewModel *root() const;
    VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node) const;
    VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node) override
    {
        return std::as_const(*this).topicNodeViewModelForTopicNode(node);
    }
    const VLMTopicNodeViewDictionary &topicNodeViewDictionary() const { return m_topicNodeViewDictionary; }
    // The view models of the dictionary by node, each with the identifier
    // it is kept under (the node's own when it was put in): a node whose
    // identifier is still that one has this view model in the dictionary.
    // Kept in step with the dictionary.
    struct TopicNodeViewIndexEntry
    {
        VLMTopicNodeViewModel *viewModel = nullptr;
        VLObjectIdentifier identifier;
    };
    using TopicNodeViewIndex = QHash<const VLDTopicNode *, TopicNodeViewIndexEntry>;
    // The index, while `dictionary` is this map view model's dictionary as
    // it stands (a copy no change has parted from it); else none.
    const TopicNodeViewIndex *topicNodeViewIndexFor(const VLMTopicNodeViewDictionary &dictionary) const
    {
        return dictionary.isSharedWith(m_topicNodeViewDictionary) ? &m_topicNodeViewIndex : nullptr;
    }
    // Stops observing and removes every view model; safe to call twice.
    void prepareForRemoval();

    // --- Layout control ---------------------------------------------------------
    void suspendLayout() { m_isSuspendingLayout = true; }
    void resumeLayout();
    void cancelLayout() { m_isSuspendingLayout = false; }
    bool isSuspendingLayout() const { return m_isSuspendingLayout; }
    void setIsSuspendingLayout(bool suspending) { m_isSuspendingLayout = suspending; }
    void invalidateLayoutForTopicNode(VLDTopicNode *node);
    void invalidateLayoutForTopicNodeViewModel(VLMTopicNodeViewModel *viewModel) override;
    // Background execution: one pass 10 ms after the last of a burst of
    // triggers.  Otherwise one pass at once, unless one runs on this stack.
    void executeLayout();
    void doExecuteLayout();
    void cancelRunningLayoutPass();
    // From the executor, main thread: commits a pass's result unless the set
    // of view models changed while it ran.
    void processLayoutResultWithData(const std::shared_ptr<VLMDataForLayoutProcess> &data);
    void processLayoutResultForLayoutData(VLMLayoutSnapshot &layoutData, bool enableUndo);
    QList<VLMTopicNodeViewModel *> commitLayoutData(VLMLayoutSnapshot &layoutData, bool enableUndo);
    // Lays out around a topic the user moved, at once, registering undo.
    void topicNodeViewModelMoved(VLMTopicNodeViewModel *viewModel) override;
    void topicNodeViewModelColorsInvalidated(VLMTopicNodeViewModel *viewModel) override;
    // Moves a topic and its subtree by an offset in map units without a pass
    // (each step of a drag; a shape that updates immediately); announces at once.
    void partlyUpdateLayoutForModel(VLMTopicNodeViewModel *viewModel, QPointF offset);

    VLMLayoutExecutor *layoutExecutor() const { return m_layoutExecutor.get(); }
    // No pass is waiting to start, running or waiting to be committed.
    bool isLayoutAtRest() const;
    // The changed-topic queue, in the order of invalidation.
    const QList<NodePtr> &changedTopicNodes() const { return m_changedTopicNodes; }
    QSet<VLDTopicNode *> changedLinkLines() const;

    bool immediateLayout() const { return m_immediateLayout; }
    void setImmediateLayout(bool immediate) { m_immediateLayout = immediate; }
    bool suppressLayoutTrigger() const { return m_suppressLayoutTrigger; }
    void setSuppressLayoutTrigger(bool suppress) { m_suppressLayoutTrigger = suppress; }
    int backgroundType() const { return m_backgroundType; }
    // A change rebuilds the background layers and the automatic colours
    // that contrast with them.
    void setBackgroundType(int type);

    // --- Colours and background ---------------------------------------------------------
    void refreshAllColors();
    void refreshAllFonts();
    QList<FillLayerPtr> getMapBackgroundLayers() override;
    QColor averageNSColorForFillLayers(const QList<FillLayerPtr> &layers) override;
    QColor automaticColorForFillLayers(const QList<FillLayerPtr> &layers) override;
    QColor getAutomaticColorInContrastToMapBackground();
    bool renderBackground() const { return m_renderBackground; }
    void setRenderBackground(bool render);

    // --- View models --------------------------------------------------------------
    // `node` and every descendant, parent before child; none: the map's root.
    void buildTopicNodeViewModelForTopicNode(VLDTopicNode *node);
    void addModel(VLDTopicNode *node);
    void removeModelForTopicNode(VLDTopicNode *node, VLDTopicNode *parent, bool forTopicDeletion);
    void traverseSubTopicNodeTreeFromNode(VLDTopicNode *node, const std::function<void(VLDTopicNode *)> &callback);

    // --- Observed changes -----------------------------------------------------------
    void topicNodeAdded(const VLNotification &notification);
    void topicNodesWillBeRemoved(const VLNotification &notification);
    void forceTopicNodeRemoval(const VLNotification &notification);
    void isExpandedChanged(const VLNotification &notification);
    void linkLinesChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                    const QVariant &userInfo);
    void backgroundStyleChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                          const QVariant &userInfo);
    void colorSetChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                   const QVariant &userInfo);
    void fontSetChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                  const QVariant &userInfo);
    void themeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);

private:
    void startObserving();
    void stopObserving();
    // Everything but the view models, layout suspended.
    static std::shared_ptr<VLMMapViewModel> makeUnbound(const std::shared_ptr<VLDMap> &map,
                                                        bool forceImmediateLayoutPropagation);
    void finishBinding();
    // Queues an added branch for the bind in slices (starting one for a
    // large branch); false when it is to be built at once.
    bool bindAddedBranchInSlices(VLDTopicNode *node);
    void bindNextAddedBranchSlice();
    void internalDoExecuteLayout();
    void internalCancelRunningLayoutPass();
    void appendToQueue(VLDTopicNode *node);
    // The node's and its children's next records are read afresh.
    void markLayoutInputChanged(VLDTopicNode *node);
    void notifyChangedData(const QList<VLMTopicNodeViewModel *> &viewModels,
                           const QList<VLMShiftedSubtree> &shifted = {});
    void updateRelevantLinkLines(const QList<VLMTopicNodeViewModel *> &viewModels,
                                 const QList<VLMShiftedSubtree> &shifted = {});
    void raiseLinkLineChangedEvent();
    void postLayoutNotification(const QString &name, const QVariantMap &userInfo);
    void postTopicControlsUpdateIfNeeded();
    // After a commit: the colours of the topics whose colours were
    // invalidated, and of those that inherit theirs from a moved topic.  A
    // subtree moved as a whole keeps the places within it: only its top is
    // asked.
    void refreshColorsAfterPass(const QList<VLMTopicNodeViewModel *> &moved,
                                const QList<VLMShiftedSubtree> &shifted = {});
    bool sameViewModelsAs(const VLMTopicNodeViewDictionary &dictionary) const;
    void addChangedLinkLine(VLDTopicNode *linkLine);

    std::weak_ptr<VLDMap> m_map;
    VLMTopicNodeViewDictionary m_topicNodeViewDictionary;
    TopicNodeViewIndex m_topicNodeViewIndex;
    QList<NodePtr> m_changedTopicNodes;
    // The same nodes, for a quick test of membership.
    QSet<const VLDTopicNode *> m_queuedTopicNodes;
    // The view models whose colours wait for the next pass (a view model
    // that went meanwhile has expired).
    QHash<VLMTopicNodeViewModel *, std::weak_ptr<VLObject>> m_colorsToRefresh;
    // Numbers the colour refreshes after passes.
    quint64 m_colouringRound = 0;
    quint64 m_layoutChangeCount = 1;
    // Held until announced, so a link line removed meanwhile is still valid.
    QHash<VLDTopicNode *, NodePtr> m_changedLinkLines;
    bool m_isSuspendingLayout = false;
    std::unique_ptr<VLMRadialLayoutBalancer> m_mapBalancer;
    std::shared_ptr<VLMLayoutExecutor> m_layoutExecutor;
    bool m_executingSynchronousLayout = false;
    bool m_immediateLayout = false;
    bool m_suppressLayoutTrigger = false;
    int m_backgroundType = 0;
    bool m_observing = false;
    bool m_preparedForRemoval = false;
    QTimer *m_layoutTimer = nullptr;
    // A bind in slices: the nodes still to visit (parent before child), how
    // many topics the map had when it started and how many were built.
    QList<std::weak_ptr<VLDTopicNode>> m_nodesToBind;
    qsizetype m_topicsToBind = 0;
    qsizetype m_topicsBound = 0;
    bool m_binding = false;
    // The bind above is for branches added to a bound map: on its own timer,
    // ended by a layout pass.
    bool m_bindingAddedBranches = false;
    bool m_inBindSlice = false;
    QTimer *m_branchBindTimer = nullptr;
    bool m_renderBackground = false;
    QList<FillLayerPtr> m_cachedMapBackgroundLayers;
    bool m_mapBackgroundLayersAreValid = false;
    // The background record whose keys are observed.
    QPointer<VLObject> m_observedBackgroundStyle;
};
