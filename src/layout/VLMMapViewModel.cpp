/*
 * Keeps one view model for each shown topic of a map and runs the layout passes that place them.
 * Notifications and observed key changes add, remove or invalidate view models; an invalidated
 * node joins a queue, and executeLayout turns that queue into a pass, either after a 10 ms timer
 * or inline. A finished background pass returns through processLayoutResultWithData, which commits
 * it, refreshes colours and announces moved topics and link lines. The dictionary by identifier,
 * the index by node, the queue and the executor's current pass are shared by these steps and
 * change on the object's own thread. Binding holds passes back until it ends, and
 * prepareForRemoval has to run before destruction.
 */
#include "layout/VLMMapViewModel.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "layout/VLMFillBrush.h"
#include "layout/VLMLayoutCancellation.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMLayoutEngine.h"
#include "layout/VLMRadialLayoutBalancer.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLNotificationQueue.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLTextStorage.h"
#include "styles/VLDFillStyle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

VL_LOGGER(VLMMapViewModel)

const QString VLBackgroundChangedEvent = QStringLiteral("BackgroundChanged");

const QString VLLinkLineChangedNotification = QStringLiteral("VLLinkLineChangedNotification");
const QString VLLinkLineRemovedNotification = QStringLiteral("VLLinkLineRemovedNotification");
const QString VLTopicRemovedNotification = QStringLiteral("VLTopicRemovedNotification");
const QString VLUpdateTopicControls = QStringLiteral("VLUpdateTopicControls");

namespace {

// The keys of the background record whose changes redraw the background.
const QStringList &mapViewModelBackgroundKeys()
{
    // The same list serves for adding and for removing the observers of a background style, so a
    // key added here is also let go when the style is replaced.
    static const QStringList keys{QStringLiteral("drawsFill"),
                                  QStringLiteral("fillMode"),
                                  QStringLiteral("solidFillColor"),
                                  QStringLiteral("startGradientFillColor"),
                                  QStringLiteral("endGradientFillColor"),
                                  QStringLiteral("basicGradientAngle"),
                                  QStringLiteral("advancedGradientColors"),
                                  QStringLiteral("advancedGradientMode"),
                                  QStringLiteral("advancedGradientAngle"),
                                  QStringLiteral("advancedGradientRadialXOffset"),
                                  QStringLiteral("advancedGradientRadialYOffset"),
                                  QStringLiteral("textureImage"),
                                  QStringLiteral("textureImageScale"),
                                  QStringLiteral("textureImageOpacity")};
    return keys;
}

// Whether the caller is on the view model's own thread: the main thread for
// the maps of a window, the worker of an image job for its private map.
bool mapViewModelOnOwnThread(const QObject *context)
{
    // Without an application object the caller counts as being on the right thread, so the work
    // runs directly instead of being queued for another one.
    return !QCoreApplication::instance() || QThread::currentThread() == context->thread();
}

// Runs `work` on the view model's own thread, the caller waiting until it
// is done.
template <class F>
void mapViewModelOnMainThreadAndWait(QObject *context, F work)
{
    // The direct call is needed, not just quicker: a blocking queued call to the thread one is
    // already on would wait for itself. A caller on another thread must not hold a lock that
    // `work` takes. Because the caller waits, `work` may capture its locals by reference.
    if (mapViewModelOnOwnThread(context))
        work();
    else
        QMetaObject::invokeMethod(context, std::move(work), Qt::BlockingQueuedConnection);
}

VLDTopicNode *mapViewModelNodeFromVariant(const QVariant &value)
{
    // The cast answers null for an object of another class, so callers have one test for a missing
    // node and a wrong one.
    return qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(value));
}

VLMMapViewModel::NodePtr mapViewModelSharedNode(VLDTopicNode *node)
{
    // The node must already be owned by a shared pointer. The result shares that ownership rather
    // than starting a second count, which would free the node twice.
    return node ? std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()) : nullptr;
}

QList<VLDTopicNode *> mapViewModelNodesFromVariant(const QVariant &value)
{
    // Entries that are no topic nodes are left out, so the result can be shorter than the list
    // sent. Order is kept, and a value that is not a list gives an empty result.
    QList<VLDTopicNode *> nodes;
    for (const QVariant &entry : value.toList()) {
        if (VLDTopicNode *node = mapViewModelNodeFromVariant(entry))
            nodes.append(node);
    }
    return nodes;
}

} // namespace

// Construction alone gives no map, timer or executor; makeUnbound supplies them. Until then
// executeLayout returns early on the missing executor.
VLMMapViewModel::VLMMapViewModel() = default;

VLMMapViewModel::~VLMMapViewModel()
{
    // A fallback for an owner that did not call prepareForRemoval. Layout triggers are suppressed
    // first, so that removing the view models does not invalidate their parents and ask for passes
    // on an object that is going.
    if (!m_preparedForRemoval) {
        VLLogError(QStringLiteral("Trying to deallocate map view model without first preparing for removal."));
        m_suppressLayoutTrigger = true;
        prepareForRemoval();
    }
}

bool VLMMapViewModel::isLayoutAtRest() const
{
    // Four things count as work under way: a started timer, added branches waiting to be built, an
    // uncommitted pass, and a background pass not yet taken back. Topics that merely sit in the
    // queue, and the first bind of a map, do not count. Once prepareForRemoval has dropped the
    // executor, the answer depends on the first two.
    if ((m_layoutTimer && m_layoutTimer->isActive()) || m_bindingAddedBranches)
        return false;
    const VLMLayoutExecutor *executor = m_layoutExecutor.get();
    return !executor || (executor->isCurrentLayoutDataCommitted() && executor->runningWorkerCount() == 0);
}

std::shared_ptr<VLMMapViewModel> VLMMapViewModel::makeUnbound(const std::shared_ptr<VLDMap> &map,
                                                              bool forceImmediateLayoutPropagation)
{
    auto viewModel = std::make_shared<VLMMapViewModel>();
    VLMMapViewModel *self = viewModel.get();
    // Suspended before anything else, so that nodes added while the view model is being put
    // together are queued without starting a pass.
    self->suspendLayout();
    self->m_map = map;
    self->m_immediateLayout = forceImmediateLayoutPropagation;
    self->m_layoutTimer = new QTimer(self);
    self->m_layoutTimer->setSingleShot(true);
    // The wait starts again with each trigger: triggers at 0, 6 and 12 ms lead to one pass at
    // about 22 ms, not three.
    self->m_layoutTimer->setInterval(10);
    connect(self->m_layoutTimer, &QTimer::timeout, self, &VLMMapViewModel::doExecuteLayout);
    if (map) {
        // The visible link lines count as changed from the start, so the first pass announces them
        // although no end of theirs may be reported as moved.
        for (const NodePtr &linkLine : map->linkLines()) {
            if (!linkLine->isHidden())
                self->addChangedLinkLine(linkLine.get());
        }
    }
    self->m_mapBalancer = VLMRadialLayoutBalancer::initWithRoot(map ? map->rootTopicNode() : nullptr);
    self->m_layoutExecutor = VLMLayoutExecutor::initWithMapViewModel(self);
    self->m_layoutExecutor->setIsExecutedInBackground(VLMLayoutExecutor::backgroundExecutionFromUserDefaults());
    // No view model exists yet, so a colour refresh set off here finds no root and does nothing.
    self->setRenderBackground(true);
    return viewModel;
}

std::shared_ptr<VLMMapViewModel> VLMMapViewModel::initWithMap(const std::shared_ptr<VLDMap> &map,
                                                              bool forceImmediateLayoutPropagation)
{
    auto viewModel = makeUnbound(map, forceImmediateLayoutPropagation);
    VLMMapViewModel *self = viewModel.get();
    // Null stands for the map's root. The whole tree is built in this call, and finishBinding then
    // starts the observation.
    self->buildTopicNodeViewModelForTopicNode(nullptr);
    self->finishBinding();
    return viewModel;
}

std::shared_ptr<VLMMapViewModel> VLMMapViewModel::initWithMapInSlices(const std::shared_ptr<VLDMap> &map,
                                                                      bool forceImmediateLayoutPropagation)
{
    // Only the stack is prepared here. The caller has to call bindSlice until it answers true;
    // until then m_binding keeps passes from starting.
    auto viewModel = makeUnbound(map, forceImmediateLayoutPropagation);
    VLMMapViewModel *self = viewModel.get();
    if (const NodePtr root = map ? map->rootTopicNode() : nullptr) {
        self->m_binding = true;
        // The root is added to its descendants: a root with 9 topics below it gives 10. The count
        // is taken once and does not follow later changes to the tree.
        self->m_topicsToBind = root->allDescendantTopicNodes().size() + 1;
        self->m_nodesToBind.append(root);
        // Changes to the tree while it binds are heard from the start.
        self->startObserving();
    } else {
        self->finishBinding();
    }
    return viewModel;
}

bool VLMMapViewModel::bindSlice(double budgetMs)
{
    // True means that nothing is left to bind, so a further call after the end does no harm.
    if (!m_binding)
        return true;
    // The stack is dropped without building anything, and the answer is true so that a caller
    // looping on it stops.
    if (m_preparedForRemoval) {
        m_nodesToBind.clear();
        m_binding = false;
        return true;
    }
    const auto map = m_map.lock();
    VLDTopicNode *root = map ? map->rootTopicNode().get() : nullptr;
    QElapsedTimer clock;
    clock.start();
    int sinceCheck = 0;
    const VLTextStorage::SharedReading sharedReading;
    // Tells executeLayout that a slice is running, so that an invalidation raised while building
    // does not start a second bind inside this one. The guard below clears it on an early return
    // and on an exception as well.
    m_inBindSlice = true;
    const auto endSlice = qScopeGuard([this] { m_inBindSlice = false; });
    while (!m_nodesToBind.isEmpty()) {
        // The stack holds weak references, so a node deleted between two slices comes back as null
        // here instead of being kept alive. Taking from the end makes the walk go depth first.
        const NodePtr node = m_nodesToBind.takeLast().lock();
        // A node removed meanwhile, or one already built (added or moved
        // under a bound parent, which builds its subtree), is passed over;
        // one moved under a parent still waiting is reached from there.
        if (!node || m_topicNodeViewDictionary.contains(node->objectIdentifier()))
            continue;
        const NodePtr parent = node->parent();
        // A parent must have its view model before its children, because the child is linked to it
        // when it is made. The root is let through by name since it has no parent.
        if (node.get() != root && (!parent || !topicNodeViewModelForTopicNode(parent.get())))
            continue;
        addModel(node.get());
        ++m_topicsBound;
        const QList<NodePtr> children = node->children();
        // Pushed in reverse so that the first child is taken first: with three children the stack
        // ends third, second, first, and the first is next off the end.
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            m_nodesToBind.append(*it);
        // A slice ends on time even on a loaded machine, where a few dozen
        // topics can take a large part of it.
        if (++sinceCheck == 16) {
            // The clock is read after every 16 topics built, so a slice makes progress whatever
            // its budget. With a budget of 0 and 40 topics, the calls build 16, 16 and 8, and the
            // third answers true.
            sinceCheck = 0;
            if (clock.elapsed() >= budgetMs)
                return false;
        }
    }
    // Cleared before the calls below, since executeLayout gives up while m_binding is set.
    m_binding = false;
    // Cleared by hand ahead of the guard, because the pass started below may run inline and is no
    // longer part of the slice.
    m_inBindSlice = false;
    // The flag has to be false before executeLayout runs. With background passes off and the flag
    // still set, executeLayout would turn to bindSlice, find nothing to bind, and return without a
    // pass.
    if (std::exchange(m_bindingAddedBranches, false)) {
        // The branches are placed by the next pass, with whatever else
        // changed meanwhile.
        m_branchBindTimer->stop();
        executeLayout();
        return true;
    }
    // Reached for a map being opened. Its observation already started with the bind, so
    // startObserving returns at once in there.
    finishBinding();
    return true;
}

namespace {

int &mapViewModelTopicsToBindAddedBranchInSlices()
{
    // Held in a function so that the getter and the setter share one value for all map view models
    // of the process.
    static int topics = 1000;
    return topics;
}

// Whether `node` and its descendants are at least `count` topics (counted
// no further than that).
bool mapViewModelBranchReaches(const VLDTopicNode *node, int count)
{
    // Counting stops at `count`, so a huge branch costs no more than a small one. With a count of
    // 3, a node with two children reaches it on the second child, while a node with a single leaf
    // child ends at 2 and answers false.
    int seen = 0;
    QList<const VLDTopicNode *> pending{node};
    while (!pending.isEmpty()) {
        const VLDTopicNode *each = pending.takeLast();
        if (++seen >= count)
            return true;
        for (const auto &child : each->children())
            pending.append(child.get());
    }
    return false;
}

// A slice short enough for the window to answer between two.
constexpr double kAddedBranchSliceMilliseconds = 20;

} // namespace

int VLMMapViewModel::topicsToBindAddedBranchInSlices()
{
    return mapViewModelTopicsToBindAddedBranchInSlices();
}

void VLMMapViewModel::setTopicsToBindAddedBranchInSlices(int topics)
{
    // Values below 1 are raised to 1, at which any added topic is large enough to be built in
    // slices.
    mapViewModelTopicsToBindAddedBranchInSlices() = std::max(1, topics);
}

bool VLMMapViewModel::bindAddedBranchInSlices(VLDTopicNode *node)
{
    // False tells the caller to build the branch itself; true means it has been taken over. Once
    // branches are waiting, a further added node joins them whatever its size, because its parent
    // may be among the topics not built yet.
    if (!m_bindingAddedBranches) {
        // Only where the pass runs in the background anyway, and never
        // inside the bind of a map being opened (that one reaches it).
        if (m_binding || m_preparedForRemoval || !m_layoutExecutor || !m_layoutExecutor->isExecutedInBackground()
            || m_topicNodeViewDictionary.contains(node->objectIdentifier())
            || !mapViewModelBranchReaches(node, topicsToBindAddedBranchInSlices()))
            return false;
        // Sharing m_binding with the opening of a map makes bindSlice do the work and holds passes
        // back. The second flag tells the two apart when the bind ends.
        m_binding = true;
        m_bindingAddedBranches = true;
        if (!m_branchBindTimer) {
            m_branchBindTimer = new QTimer(this);
            connect(m_branchBindTimer, &QTimer::timeout, this, &VLMMapViewModel::bindNextAddedBranchSlice);
        }
        // An interval of 0 fires once per turn of the event loop, so input is handled between
        // slices. The timer repeats until bindSlice or prepareForRemoval stops it.
        m_branchBindTimer->start(0);
    }
    // Built when the slices reach it (after its parent, when that one waits
    // too).  The nodes learn their map now, as building them at once would
    // have made them: what they note for Undo stays in this change's step.
    traverseSubTopicNodeTreeFromNode(node, [](VLDTopicNode *each) { each->derivedMap(); });
    m_nodesToBind.append(mapViewModelSharedNode(node));
    return true;
}

void VLMMapViewModel::bindNextAddedBranchSlice()
{
    // The answer can be ignored, since bindSlice stops the timer and starts the pass itself when
    // the last topic is built.
    bindSlice(kAddedBranchSliceMilliseconds);
}

double VLMMapViewModel::bindProgress() const
{
    // Topics bound are counted in the slices alone, so nodes built in between by a notification
    // can leave the ratio short of 1 until m_binding is cleared. Added branches raise the bound
    // count but not the total, which is why the ratio is clamped: 1200 bound of 1000 gives 1.0,
    // not 1.2.
    if (!m_binding || m_topicsToBind <= 0)
        return 1.0;
    return std::clamp(double(m_topicsBound) / double(m_topicsToBind), 0.0, 1.0);
}

void VLMMapViewModel::finishBinding()
{
    if (m_preparedForRemoval)
        return;
    // A large map's layout thread gets ready for its first pass meanwhile.
    m_layoutExecutor->prepareLayoutThread();
    // Here for a map bound in one go. After a bind in slices the observers are in place already
    // and the call does nothing.
    startObserving();
    cancelLayout();
}

VLMTopicNodeViewModel *VLMMapViewModel::root() const
{
    // Looked up afresh on each call, so the answer follows the map. It is null when the map is
    // gone or its root has no view model yet, and callers test for that.
    const auto map = m_map.lock();
    return map ? topicNodeViewModelForTopicNode(map->rootTopicNode().get()) : nullptr;
}

VLMTopicNodeViewModel *VLMMapViewModel::topicNodeViewModelForTopicNode(const VLDTopicNode *node) const
{
    if (!node)
        return nullptr;
    // An unknown identifier gives a null shared pointer and so a null result. The caller gets a
    // plain pointer, which the dictionary keeps valid until the view model is taken out.
    return m_topicNodeViewDictionary.value(node->objectIdentifier()).get();
}

QSet<VLDTopicNode *> VLMMapViewModel::changedLinkLines() const
{
    // Plain pointers are handed out; they are kept valid by the shared pointers in
    // m_changedLinkLines, which the next link line notice empties.
    const QList<VLDTopicNode *> keys = m_changedLinkLines.keys();
    return QSet<VLDTopicNode *>(keys.begin(), keys.end());
}

void VLMMapViewModel::addChangedLinkLine(VLDTopicNode *linkLine)
{
    // The shared pointer stored as the value keeps a line alive that leaves the map before it is
    // announced. A line already listed is not added again.
    if (linkLine && !m_changedLinkLines.contains(linkLine))
        m_changedLinkLines.insert(linkLine, mapViewModelSharedNode(linkLine));
}

// --- Observation ----------------------------------------------------------------------

void VLMMapViewModel::startObserving()
{
    const auto map = m_map.lock();
    // Two paths lead here, the start of a bind in slices and finishBinding. The flag keeps the
    // second from registering the observers twice, which would run the handlers twice per change.
    if (!map || m_observing)
        return;
    m_observing = true;
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, &VLMMapViewModel::topicNodeAdded, VLTopicNodeAddedNotification, map.get());
    center.addObserver(this, &VLMMapViewModel::topicNodesWillBeRemoved, VLTopicNodesWillBeRemovedNotification,
                       map.get());
    // Registered without a sender, unlike its neighbours, so it also hears of nodes of other maps.
    // The handler therefore checks identifier and pointer before it removes anything.
    center.addObserver(this, &VLMMapViewModel::forceTopicNodeRemoval, TopicNodeBeingDeallocatedNotification);
    center.addObserver(this, &VLMMapViewModel::isExpandedChanged, VLTopicNodeIsExpandedChanged, map.get());
    // The handler works out added and removed lines from the old and the new value, so both
    // options are needed.
    map->addObserver(this, QStringLiteral("linkLines"), &VLMMapViewModel::linkLinesChangedForKeyPath, {},
                     VLKeyValueObservingOptionOld | VLKeyValueObservingOptionNew);
    // The initial call attaches the handler to the style in place now. The prior call comes before
    // a change, while the old style can still be let go of.
    map->addObserver(this, QStringLiteral("backgroundStyle"), &VLMMapViewModel::backgroundStyleChangedForKeyPath, {},
                     VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior);
    map->addObserver(this, QStringLiteral("colorSet"), &VLMMapViewModel::colorSetChangedForKeyPath);
    map->addObserver(this, QStringLiteral("fontSet"), &VLMMapViewModel::fontSetChangedForKeyPath);
    map->addObserver(this, QStringLiteral("theme"), &VLMMapViewModel::themeChangedForKeyPath);
}

void VLMMapViewModel::stopObserving()
{
    if (!m_observing)
        return;
    m_observing = false;
    // Notifications and key path observations are kept by two centres, and both must forget this
    // object.
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
}

// --- View models -------------------------------------------------------------------------

void VLMMapViewModel::traverseSubTopicNodeTreeFromNode(VLDTopicNode *node,
                                                       const std::function<void(VLDTopicNode *)> &callback)
{
    // A node comes before its children. addModel depends on that order, since it looks up the
    // parent's view model to link the new one to it. The recursion goes as deep as the tree.
    if (!node)
        return;
    callback(node);
    // The callback may change the children (a view model made for a node
    // never does, but stay on the safe side).
    const QList<NodePtr> children = node->children();
    for (const NodePtr &child : children)
        traverseSubTopicNodeTreeFromNode(child.get(), callback);
}

void VLMMapViewModel::buildTopicNodeViewModelForTopicNode(VLDTopicNode *node)
{
    // No node means the map's root; a map without one is left alone.
    if (!node) {
        const auto map = m_map.lock();
        node = map ? map->rootTopicNode().get() : nullptr;
        if (!node)
            return;
    }
    // The titles of the subtree are read against bases shared by style.
    const VLTextStorage::SharedReading sharedReading;
    // Calling this for a subtree that is partly built is allowed: addModel keeps an existing view
    // model and only invalidates its layout.
    traverseSubTopicNodeTreeFromNode(node, [this](VLDTopicNode *each) { addModel(each); });
}

void VLMMapViewModel::addModel(VLDTopicNode *node)
{
    // Link lines get no view model here; they are followed through m_changedLinkLines instead.
    if (!node || node->isLinkLine())
        return;
    if (m_topicNodeViewDictionary.contains(node->objectIdentifier())) {
        invalidateLayoutForTopicNode(node);
        return;
    }
    const NodePtr parentNode = node->parent();
    VLMTopicNodeViewModel *parentViewModel = topicNodeViewModelForTopicNode(parentNode.get());
    // While the map binds, a node under a parent not bound yet is built
    // when the bind reaches it.
    if (m_binding && parentNode && !parentViewModel)
        return;
    // The new view model is given its parent at once, but the parent learns of it further down,
    // after both lookups know it.
    const ViewModelPtr viewModel =
        VLMTopicNodeViewModel::initWithMapViewModel(this, mapViewModelSharedNode(node), parentViewModel);
    const VLObjectIdentifier &identifier = node->objectIdentifier();
    // A view model put in under an identifier another node still shows
    // replaces that node's: the index must not keep the replaced one.
    if (const auto replaced = m_topicNodeViewDictionary.constFind(identifier);
        replaced != m_topicNodeViewDictionary.cend()) {
        if (const auto found = m_topicNodeViewIndex.constFind((*replaced)->topicNode());
            found != m_topicNodeViewIndex.cend() && found->viewModel == replaced->get())
            m_topicNodeViewIndex.erase(found);
    }
    // The dictionary finds a view model by identifier and the index by node address. They have to
    // change together, here and in removeModelForTopicNode, or one of them would go on naming a
    // view model that is gone.
    m_topicNodeViewDictionary.insert(identifier, viewModel);
    m_topicNodeViewIndex.insert(node, {viewModel.get(), identifier});
    if (parentViewModel)
        parentViewModel->appendChildViewModel(viewModel);
    invalidateLayoutForTopicNodeViewModel(viewModel.get());
    // A boundary has a bearing on the colours of the parent's whole subtree, so they are
    // invalidated when it comes, and again when it goes.
    if (node->isBoundary() && parentViewModel)
        parentViewModel->invalidateColorsRecursively();
}

void VLMMapViewModel::removeModelForTopicNode(VLDTopicNode *node, VLDTopicNode *parent, bool forTopicDeletion)
{
    if (!node || node->isLinkLine())
        return;
    // Taken out before anyone is told, so that lookups made by listeners no longer find it and a
    // nested removal of the same node returns early. The local pointer keeps the view model alive
    // to the end of this method.
    const ViewModelPtr viewModel = m_topicNodeViewDictionary.take(node->objectIdentifier());
    if (!viewModel)
        return;
    // The entry goes only if it still names this view model; a newer one registered for the same
    // node stays.
    if (const auto found = m_topicNodeViewIndex.constFind(viewModel->topicNode());
        found != m_topicNodeViewIndex.cend() && found->viewModel == viewModel.get())
        m_topicNodeViewIndex.erase(found);
    VLMTopicNodeViewModel *parentViewModel = topicNodeViewModelForTopicNode(parent);
    // Nobody listens while the whole map goes (the canvas has let go first):
    // the user info is then not put together for every topic.
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    if (center.hasObservers(VLTopicRemovedNotification, this))
        center.postNotificationName(VLTopicRemovedNotification, this,
                                    {{QStringLiteral("topicNode"), VLObject::variantFromObject(node)},
                                     {QStringLiteral("runDeletionAnimation"), forTopicDeletion}});
    if (parentViewModel)
        parentViewModel->removeChildViewModel(viewModel.get());
    // Prepares its own child view models too.
    viewModel->prepareForRemoval();
    // With no parent view model, or with triggers suppressed during destruction, there is nothing
    // around the gap to lay out again.
    if (!parentViewModel || m_suppressLayoutTrigger)
        return;
    invalidateLayoutForTopicNodeViewModel(parentViewModel);
    const auto parentView = parent ? parent->view() : nullptr;
    if (parent && parentView && parentView->isExpanded()) {
        // The siblings are queued as well, since the gap shifts them, but under a collapsed parent
        // they do not show. The removed node may still be among the children; its view model has
        // left the dictionary, so it is passed over.
        for (const NodePtr &sibling : parent->children()) {
            if (VLMTopicNodeViewModel *siblingViewModel = topicNodeViewModelForTopicNode(sibling.get()))
                invalidateLayoutForTopicNodeViewModel(siblingViewModel);
        }
    }
    if (node->isBoundary())
        parentViewModel->invalidateColorsRecursively();
}

void VLMMapViewModel::prepareForRemoval()
{
    if (m_preparedForRemoval)
        return;
    // Observation ends first, so that what the teardown changes does not come back here as a
    // notification.
    stopObserving();
    m_nodesToBind.clear();
    m_binding = false;
    m_bindingAddedBranches = false;
    if (m_branchBindTimer)
        m_branchBindTimer->stop();
    if (m_layoutTimer)
        m_layoutTimer->stop();
    // Cancelling puts the topics of the dropped pass back into the queue, so the queue has to be
    // cleared after this, not before.
    cancelRunningLayoutPass();
    if (m_layoutExecutor)
        m_layoutExecutor->detachFromMapViewModel();
    m_changedTopicNodes.clear();
    m_queuedTopicNodes.clear();
    m_colorsToRefresh.clear();
    const auto map = m_map.lock();
    if (map && map->rootTopicNode()) {
        const QList<NodePtr> nodes = map->rootTopicNode()->selfAndAllSubtopics();
        for (auto it = nodes.crbegin(); it != nodes.crend(); ++it)
            removeModelForTopicNode(it->get(), (*it)->parent().get(), true);
    }
    if (!m_topicNodeViewDictionary.isEmpty()) {
        VLLogDebug(QStringLiteral("There are still view nodes in the dictionary"));
        // Nodes no longer in the map: their view models go all the same.
        const VLMTopicNodeViewDictionary remaining = std::exchange(m_topicNodeViewDictionary, {});
        m_topicNodeViewIndex.clear();
        for (const ViewModelPtr &viewModel : remaining)
            viewModel->prepareForRemoval();
    }
    m_changedLinkLines.clear();
    m_mapBalancer.reset();
    // From here on invalidateLayoutForTopicNode, executeLayout and internalDoExecuteLayout return
    // at once, and so does a second call of this method.
    m_preparedForRemoval = true;
    // The executor waits for its workers as it goes; they stop at their next
    // check because the pass was cancelled above.
    m_layoutExecutor.reset();
}

// --- Invalidation and triggering ----------------------------------------------------

void VLMMapViewModel::invalidateLayoutForTopicNodeViewModel(VLMTopicNodeViewModel *viewModel)
{
    // Null is accepted, so callers can pass a parent view model without asking whether there is
    // one.
    if (viewModel)
        invalidateLayoutForTopicNode(viewModel->topicNode());
}

void VLMMapViewModel::appendToQueue(VLDTopicNode *node)
{
    mapViewModelOnMainThreadAndWait(this, [this, node] {
        // The set answers quickly whether a node is queued, while the list keeps the order and
        // owns the nodes. Both must name the same nodes: one left in the set alone could not be
        // queued again.
        if (m_queuedTopicNodes.contains(node))
            return;
        m_queuedTopicNodes.insert(node);
        m_changedTopicNodes.append(mapViewModelSharedNode(node));
    });
}

void VLMMapViewModel::invalidateLayoutForTopicNode(VLDTopicNode *node)
{
    if (!node || m_preparedForRemoval)
        return;
    // While the document is about to be saved the change is ignored altogether, neither marked nor
    // queued for later.
    if (const VLPersistentDocument *document = node->persistentDocument(); document && document->isAboutToBeSaved())
        return;
    // Marked even when layout is suspended, so that the pass that follows does not reuse records
    // made from the old input.
    markLayoutInputChanged(node);
    appendToQueue(node);
    if (!m_isSuspendingLayout)
        executeLayout();
}

void VLMMapViewModel::markLayoutInputChanged(VLDTopicNode *node)
{
    mapViewModelOnMainThreadAndWait(this, [this, node] {
        // The children's records read this node's view too (the settings that
        // place them, their connector's form).
        if (VLMTopicNodeViewModel *viewModel = topicNodeViewModelForTopicNode(node)) {
            viewModel->invalidateLayoutInput();
            for (const ViewModelPtr &child : viewModel->children())
                child->invalidateLayoutInput();
        }
    });
}

void VLMMapViewModel::resumeLayout()
{
    // Suspension is a flag, not a count: with two suspensions nested, the first resume ends both.
    // The pass covers everything queued since.
    m_isSuspendingLayout = false;
    executeLayout();
}

void VLMMapViewModel::executeLayout()
{
    // A pass asked for at once first builds the added branches still
    // waiting (their bind then runs this again).
    if (m_bindingAddedBranches && !m_inBindSlice && !m_preparedForRemoval && m_layoutExecutor
        && !m_layoutExecutor->isExecutedInBackground()) {
        // An unlimited budget builds the rest in this call. bindSlice then calls this method again
        // itself, so running a pass here too would be one too many.
        bindSlice(std::numeric_limits<double>::infinity());
        return;
    }
    // Changes while the map binds stay queued for the first pass.
    if (m_preparedForRemoval || !m_layoutExecutor || m_binding)
        return;
    if (m_layoutExecutor->isExecutedInBackground()) {
        if (m_isSuspendingLayout)
            VLLogDebug(QStringLiteral("Layout is executing while suspended!"));
        // Restarting the timer merges triggers less than 10 ms apart.
        mapViewModelOnMainThreadAndWait(this, [this] { m_layoutTimer->start(); });
        return;
    }
    // Applying an inline pass can invalidate topics and lead back here. The nested call returns,
    // and those topics stay queued for the next trigger.
    if (m_executingSynchronousLayout)
        return;
    m_executingSynchronousLayout = true;
    doExecuteLayout();
    m_executingSynchronousLayout = false;
}

void VLMMapViewModel::doExecuteLayout()
{
    // Both the timer and the inline path come through here, and the caller waits until the pass
    // has been handed to the executor.
    mapViewModelOnMainThreadAndWait(this, [this] { internalDoExecuteLayout(); });
}

void VLMMapViewModel::internalDoExecuteLayout()
{
    // Asked again although executeLayout has asked already, because a bind or the removal may have
    // begun while the timer ran.
    if (m_preparedForRemoval || !m_layoutExecutor || m_binding)
        return;
    if (!m_changedTopicNodes.isEmpty()) {
        // Cancelled before the queue is taken, so that the interrupted pass's topics go into the
        // new one. If the first and second topic were being placed and a third changes, the queue
        // becomes third, first, second and one pass places them all.
        cancelRunningLayoutPass();
        // The list is swapped for an empty one, and the set is cleared with it, so a node that
        // changes from now on can be queued again.
        const QList<NodePtr> changed = std::exchange(m_changedTopicNodes, {});
        m_queuedTopicNodes.clear();
        m_layoutExecutor->execute(
            VLMDataForLayoutProcess::initWithChangedTopicNodes(changed, m_topicNodeViewDictionary, root()));
    } else if (!m_changedLinkLines.isEmpty()) {
        // No topic changed, so no pass is needed and the link lines are announced directly. When
        // topics did change, the lines wait for the end of that pass.
        raiseLinkLineChangedEvent();
    }
}

void VLMMapViewModel::cancelRunningLayoutPass()
{
    mapViewModelOnMainThreadAndWait(this, [this] { internalCancelRunningLayoutPass(); });
}

void VLMMapViewModel::internalCancelRunningLayoutPass()
{
    VLMLayoutExecutor *executor = m_layoutExecutor.get();
    // A committed pass has nothing left to cancel, and its topics must not be queued a second
    // time.
    if (!executor || executor->isCurrentLayoutDataCommitted())
        return;
    executor->cancel();
    if (const auto &current = executor->currentDataForLayout()) {
        for (const NodePtr &node : current->changedTopicNodes()) {
            // Topics that changed again during the pass are in the queue already and are not
            // doubled.
            if (node && !m_queuedTopicNodes.contains(node.get())) {
                m_queuedTopicNodes.insert(node.get());
                m_changedTopicNodes.append(node);
            }
        }
    }
    // With no current pass, processLayoutResultWithData turns away a result that still arrives
    // from the cancelled one.
    executor->setCurrentDataForLayout(nullptr);
    executor->setIsCurrentLayoutDataCommitted(true);
}

// --- Results ---------------------------------------------------------------------------

bool VLMMapViewModel::sameViewModelsAs(const VLMTopicNodeViewDictionary &dictionary) const
{
    // The same set of view models, not merely as many: a topic added and
    // another removed during the pass leave the count as it was.
    if (dictionary.isSharedWith(m_topicNodeViewDictionary))
        return true;
    // Equal sizes let the loop below look one way only: if every entry of one dictionary is in the
    // other with the same view model, neither has one to spare. The shared-data test above settles
    // the usual case without a loop.
    if (dictionary.size() != m_topicNodeViewDictionary.size())
        return false;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const auto found = m_topicNodeViewDictionary.constFind(it.key());
        if (found == m_topicNodeViewDictionary.cend() || found->get() != it->get())
            return false;
    }
    return true;
}

void VLMMapViewModel::processLayoutResultWithData(const std::shared_ptr<VLMDataForLayoutProcess> &data)
{
    // Without a current pass the result belongs to one that was cancelled, and after the teardown
    // there is no executor to ask.
    VLMLayoutExecutor *executor = m_layoutExecutor.get();
    if (!executor || !executor->currentDataForLayout() || !data || !data->layoutData())
        return;
    if (!sameViewModelsAs(data->topicNodeViewDictionary())) {
        // Dropped; when it is the current pass the executor stays uncommitted,
        // so the next start hands its changed topics back to the queue.
        return;
    }
    // Marked before the result is applied. A pass started from within the handling would otherwise
    // take this one as running and queue its topics again.
    if (data == executor->currentDataForLayout())
        executor->setIsCurrentLayoutDataCommitted(true);
    // Places found by an ordinary pass are not recorded for Undo; the pass after a user's move
    // passes true.
    processLayoutResultForLayoutData(*data->layoutData(), false);
}

QList<VLMTopicNodeViewModel *> VLMMapViewModel::commitLayoutData(VLMLayoutSnapshot &layoutData, bool enableUndo)
{
    // Writing the result changes model objects, which can raise invalidations. While suspended
    // these are queued without starting a pass in the middle of the commit.
    suspendLayout();
    const auto map = m_map.lock();
    VLUndoManager *undoManager = map ? map->undoManager() : nullptr;
    // Remembered in a variable so that registration is switched on again exactly when it was
    // switched off here, on the normal path and in the handler below.
    const bool switchUndoOff = !enableUndo && undoManager;
    if (switchUndoOff)
        undoManager->disableUndoRegistration();
    QList<VLMTopicNodeViewModel *> moved;
    try {
        moved = layoutData.commitChanges();
    } catch (...) {
        if (switchUndoOff)
            undoManager->enableUndoRegistration();
        // Undo registration and the suspension are put back before the exception goes on, or the
        // document would record no more undo steps and layout would stay held.
        cancelLayout();
        throw;
    }
    if (switchUndoOff)
        undoManager->enableUndoRegistration();
    // Invalidations raised by the commit stay queued for the next pass.
    cancelLayout();
    return moved;
}

void VLMMapViewModel::processLayoutResultForLayoutData(VLMLayoutSnapshot &layoutData, bool enableUndo)
{
    // A pass run inline for work that was cancelled meanwhile (a map image
    // job) commits nothing more: what it laid out is only taken apart.
    if (vlmIsAmbientWorkCancelled())
        return;
    // Everything below works from this answer, so the commit comes first. The shifted subtrees are
    // left out of it and have to be fetched right after.
    const QList<VLMTopicNodeViewModel *> moved = commitLayoutData(layoutData, enableUndo);
    // Subtrees moved as a whole come as their tops and the distance.
    const QList<VLMShiftedSubtree> shifted = layoutData.takeShiftedSubtrees();
    if (vlmIsAmbientWorkCancelled())
        return;
    postTopicControlsUpdateIfNeeded();
    // Colours are brought up to date before the notice, so that those who redraw on it read the
    // new ones.
    refreshColorsAfterPass(moved, shifted);
    if (vlmIsAmbientWorkCancelled())
        return;
    notifyChangedData(moved, shifted);
    updateRelevantLinkLines(moved, shifted);
    // Comes last because updateRelevantLinkLines has just added the lines whose ends moved.
    raiseLinkLineChangedEvent();
}

void VLMMapViewModel::topicNodeViewModelColorsInvalidated(VLMTopicNodeViewModel *viewModel)
{
    // The weak pointer tells later whether the view model still exists. The plain pointer used as
    // the key must not be followed until that has been asked.
    if (viewModel && !m_colorsToRefresh.contains(viewModel))
        m_colorsToRefresh.insert(viewModel, viewModel->weak_from_this());
}

namespace {

// Whether a child shows below its shown parent: ordinary topics only while
// the parent is expanded.
bool mapViewModelShowsChild(const VLDTopicNode *parent, const VLDTopicNode *child)
{
    // Topics of another than the default type show whether or not the parent is expanded; a parent
    // without a view counts as expanded.
    if (!child || !parent || !child->isDefaultTopicType())
        return true;
    const auto view = parent->view();
    return !view || view->isExpanded();
}

} // namespace

void VLMMapViewModel::refreshColorsAfterPass(const QList<VLMTopicNodeViewModel *> &moved,
                                             const QList<VLMShiftedSubtree> &shifted)
{
    // The layout reaches colours only through the place of a topic's centre
    // relative to its parent's, when the parent colours its children as a
    // rainbow (the topic's hue, which the topics below it inherit).  A
    // subtree moved as a whole keeps those places, so only the topics whose
    // own place relative to a rainbow parent changed (a moved topic or a
    // child of one) make themselves and every laid-out, visible descendant
    // that inherits its colour compute it again.
    QList<VLMTopicNodeViewModel *> changedBranches;
    {
        // One topic can be asked about twice in a pass, as a moved topic and as the child of
        // another moved one. Both calls carry the same round number, and the next pass carries a
        // higher one.
        const quint64 round = ++m_colouringRound;
        const auto ask = [&](VLMTopicNodeViewModel *viewModel) {
            if (!viewModel || !viewModel->takeColouringOffsetChange(round))
                return;
            const VLDTopicNode *node = viewModel->topicNode();
            const auto parentNode = node ? node->parent() : nullptr;
            const auto parentView = parentNode ? parentNode->view() : nullptr;
            // A topic with no parent node, or whose parent has no view, is taken as changed too.
            if (!parentView || parentView->childrenColoringMode() == 1)
                changedBranches.append(viewModel);
        };
        for (VLMTopicNodeViewModel *viewModel : moved) {
            ask(viewModel);
            for (const ViewModelPtr &child : viewModel->children())
                ask(child.get());
        }
        // Below the top of a shifted subtree every place relative to the
        // parent stayed.
        for (const VLMShiftedSubtree &subtree : shifted)
            ask(subtree.top);
    }
    // One walk per topmost changed topic.
    const QSet<VLMTopicNodeViewModel *> changedSet(changedBranches.begin(), changedBranches.end());
    // A changed topic below another changed one is skipped, since the walk from the upper one
    // reaches it. If a topic and its grandchild both changed, one walk starts, at the topic.
    for (VLMTopicNodeViewModel *top : std::as_const(changedBranches)) {
        bool below = false;
        for (VLMTopicNodeViewModel *up = top->parentTopicNodeViewModel(); up && !below;
             up = up->parentTopicNodeViewModel())
            below = changedSet.contains(up);
        if (below || !top->topicNode() || top->topicNode()->isHidden())
            continue;
        if (top->latestLayoutData() && top->didInheritColorFromParent())
            top->invalidateColors();
        QList<VLMTopicNodeViewModel *> stack{top};
        while (!stack.isEmpty()) {
            VLMTopicNodeViewModel *viewModel = stack.takeLast();
            // Whether the parent shows all its children (see
            // mapViewModelShowsChild), asked once for all of them.
            const VLDTopicNode *parentNode = viewModel->topicNode();
            const auto parentView = parentNode ? parentNode->view() : nullptr;
            const bool showsAll = !parentNode || !parentView || parentView->isExpanded();
            for (const ViewModelPtr &child : viewModel->children()) {
                const VLDTopicNode *childNode = child->topicNode();
                // A child that is hidden or not laid out is left out together with its subtree,
                // because it does not go on the stack.
                if (!childNode || !child->latestLayoutData() || !(showsAll || !childNode->isDefaultTopicType()))
                    continue;
                // A child with a colour of its own keeps it, but the walk goes on below it.
                if (child->didInheritColorFromParent())
                    child->invalidateColors();
                stack.append(child.get());
            }
        }
    }
    // Parents before children, as the colours inherit downward.  A topic not
    // laid out yet waits for the pass that lays it out; a hidden one for the
    // pass that shows it.
    QList<std::pair<int, VLMTopicNodeViewModel *>> due;
    QHash<VLMTopicNodeViewModel *, std::weak_ptr<VLObject>> waiting;
    for (auto it = m_colorsToRefresh.cbegin(); it != m_colorsToRefresh.cend(); ++it) {
        // Gone view models are dropped before the key is followed. Those whose colour is valid
        // again need no work and leave the table too.
        if (it.value().expired())
            continue;
        VLMTopicNodeViewModel *viewModel = it.key();
        if (!viewModel->isColorInvalid() || !viewModel->topicNode())
            continue;
        int depth = 0;
        bool laidOut = viewModel->latestLayoutData() != nullptr;
        bool shown = true;
        VLMTopicNodeViewModel *each = viewModel;
        // The climb counts the depth and checks each step for a missing layout or a collapsed
        // parent. A topic three levels below the root gets depth 3, the root 0. If the climb stops
        // early the depth is incomplete, but then the topic waits and it is not used.
        for (VLMTopicNodeViewModel *up = each->parentTopicNodeViewModel(); up && laidOut && shown;
             each = up, up = up->parentTopicNodeViewModel(), ++depth) {
            laidOut = up->latestLayoutData() != nullptr;
            shown = mapViewModelShowsChild(up->topicNode(), each->topicNode());
        }
        if (!laidOut || !shown) {
            waiting.insert(it.key(), it.value());
            continue;
        }
        due.append({depth, viewModel});
    }
    // Replaced before any colour is computed, so that topics invalidated during the updates below
    // are added to the new table and not overwritten.
    m_colorsToRefresh = std::move(waiting);
    // Sorting by depth puts parents first: depths 2, 0, 1 become 0, 1, 2, so a child inherits a
    // colour already computed.
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Cancelled work (an image job) stops between topics: those not reached
    // stay due.
    constexpr qsizetype CancelCheckInterval = 64;
    for (qsizetype i = 0; i < due.size(); ++i) {
        // Asked once per 64 topics to keep the check cheap: with 150 due, before the first, the
        // 65th and the 129th.
        if (i % CancelCheckInterval == 0 && vlmIsAmbientWorkCancelled()) {
            for (qsizetype rest = i; rest < due.size(); ++rest)
                m_colorsToRefresh.insert(due.at(rest).second, due.at(rest).second->weak_from_this());
            return;
        }
        due.at(i).second->updateColors();
    }
}

void VLMMapViewModel::postTopicControlsUpdateIfNeeded()
{
    const auto map = m_map.lock();
    VLDTopicNode *rootNode = map ? map->rootTopicNode().get() : nullptr;
    if (!rootNode)
        return;
    const VLPersistentDocument *document = rootNode->persistentDocument();
    // Sent at once, with the root node as its sender rather than the map, so an observer has to
    // register for the node.
    if (document && (document->documentType() == 1 || document->documentType() == 4))
        VLNotificationCenter::defaultCenter().postNotificationName(VLUpdateTopicControls, rootNode);
}

void VLMMapViewModel::postLayoutNotification(const QString &name, const QVariantMap &userInfo)
{
    const auto map = m_map.lock();
    // If the map is gone the notice goes out without a sender.
    const VLNotification notification(name, map.get(), userInfo);
    if (m_immediateLayout)
        VLNotificationCenter::defaultCenter().postNotification(notification);
    else
        // Every pass is announced: two passes before an idle moment make two
        // notifications.
        VLNotificationQueue::defaultQueue().enqueueNotification(notification, VLPostingStyle::WhenIdle,
                                                                VLNotificationCoalescing::None);
}

void VLMMapViewModel::notifyChangedData(const QList<VLMTopicNodeViewModel *> &viewModels,
                                        const QList<VLMShiftedSubtree> &shifted)
{
    QVariantList list;
    list.reserve(viewModels.size());
    for (VLMTopicNodeViewModel *viewModel : viewModels)
        list.append(VLObject::variantFromObject(viewModel));
    // The list of moved topics is present even when empty, while the two shift keys are added only
    // if a subtree was shifted. Listeners must allow for their absence.
    QVariantMap userInfo{{QStringLiteral("topicNodeViewModels"), list}};
    if (!shifted.isEmpty()) {
        QVariantList tops;
        QVariantList shifts;
        tops.reserve(shifted.size());
        shifts.reserve(shifted.size());
        for (const VLMShiftedSubtree &subtree : shifted) {
            // The two lists run in step: the shift at one position belongs to the top at the same
            // position, so they must be filled together.
            tops.append(VLObject::variantFromObject(subtree.top));
            shifts.append(subtree.shift);
        }
        userInfo.insert(QStringLiteral("shiftedTopicNodeViewModels"), tops);
        userInfo.insert(QStringLiteral("shifts"), shifts);
    }
    countLayoutChange();
    postLayoutNotification(VLViewModelLayoutChanged, userInfo);
}

void VLMMapViewModel::updateRelevantLinkLines(const QList<VLMTopicNodeViewModel *> &viewModels,
                                              const QList<VLMShiftedSubtree> &shifted)
{
    const auto map = m_map.lock();
    // Most of the work below is per link line, so a map without lines or a pass that moved nothing
    // ends here.
    if (!map || (viewModels.isEmpty() && shifted.isEmpty()) || map->linkLines().isEmpty())
        return;
    QSet<VLDTopicNode *> moved;
    for (VLMTopicNodeViewModel *viewModel : viewModels)
        moved.insert(viewModel->topicNode());
    QSet<const VLDTopicNode *> shiftedTops;
    for (const VLMShiftedSubtree &subtree : shifted)
        shiftedTops.insert(subtree.top->topicNode());
    // An end moved when it moved itself or lies in a shifted subtree.
    const auto endMoved = [&](const NodePtr &end) {
        if (!end)
            return false;
        if (moved.contains(end.get()))
            return true;
        if (shiftedTops.isEmpty())
            return false;
        // The climb begins at the end itself, so a shifted top counts as well. For an end three
        // levels below the top, the fourth look finds it.
        for (NodePtr each = end; each; each = each->parent()) {
            if (shiftedTops.contains(each.get()))
                return true;
        }
        return false;
    };
    for (const NodePtr &linkLine : map->linkLines()) {
        if (linkLine->isHidden())
            continue;
        // One moved end is enough to redraw the line.
        if (endMoved(linkLine->linkLineStartTopicNode()) || endMoved(linkLine->linkLineEndTopicNode()))
            addChangedLinkLine(linkLine.get());
    }
}

void VLMMapViewModel::raiseLinkLineChangedEvent()
{
    // The lines are held until the notice is queued: the list may hold the
    // last reference to a line already taken out of the map, and queueing
    // takes guarded references to what the notice names.
    const QHash<VLDTopicNode *, NodePtr> changed = std::exchange(m_changedLinkLines, {});
    // After a pass the list can be empty, and the notice is sent all the same.
    QVariantList list;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        list.append(VLObject::variantFromObject(it.key()));
    postLayoutNotification(VLLinkLineChangedNotification, {{QStringLiteral("linkLineNodes"), list}});
}

// --- User moves ------------------------------------------------------------------------

void VLMMapViewModel::topicNodeViewModelMoved(VLMTopicNodeViewModel *viewModel)
{
    VLDTopicNode *node = viewModel ? viewModel->topicNode() : nullptr;
    if (!node)
        return;
    // A topic that is not of the default type is not re-placed here; an ordinary pass on its
    // parent takes care of it.
    if (!node->isDefaultTopicType()) {
        invalidateLayoutForTopicNodeViewModel(viewModel->parentTopicNodeViewModel());
        return;
    }
    NodePtr top;
    // The first ancestor of a non-default type in the hierarchy is the limit for the re-placing;
    // with none, the map's root is.
    for (const NodePtr &ancestor : node->parentHierarchy()) {
        if (!ancestor->isDefaultTopicType()) {
            top = ancestor;
            break;
        }
    }
    if (!top) {
        const auto map = m_map.lock();
        top = map ? map->rootTopicNode() : nullptr;
    }
    if (!top)
        return;
    // A pass still running started from the records this one replaces: it
    // is dropped, its topics queued again for the pass that follows.
    cancelRunningLayoutPass();
    // Laid out at once, on the main thread, whatever the execution mode.  The
    // re-placing climbs no higher than `top`; the snapshot is taken from the
    // map's root all the same, so that the canvas positions below `top` come
    // out of the same pass rather than from an older result.
    const auto map = m_map.lock();
    VLDTopicNode *rootNode = map ? map->rootTopicNode().get() : top.get();
    const std::shared_ptr<VLMLayoutSnapshot> snapshot =
        VLMLayoutEngine::generateLayoutDataForTopicNode(rootNode, m_topicNodeViewDictionary, true);
    if (!snapshot)
        return;
    snapshot->layOutAfterMove(node->vlObjectId());
    VLLogDebug(QStringLiteral("Topic node view model moved"));
    // Recorded for Undo, unlike an ordinary pass, because the user made this move.
    processLayoutResultForLayoutData(*snapshot, true);
    // The move may have changed the size of what lies under `top`, and the re-placing did not go
    // above it. An ordinary pass on its parent deals with the surroundings; the root has no parent
    // and needs none.
    if (const NodePtr parent = top->parent())
        invalidateLayoutForTopicNode(parent.get());
}

// --- Observed changes --------------------------------------------------------------------

void VLMMapViewModel::topicNodeAdded(const VLNotification &notification)
{
    VLDTopicNode *node = mapViewModelNodeFromVariant(notification.userInfoValue(QStringLiteral("topicNode")));
    if (!node || node->isLinkLine())
        return;
    // A node taken out of the tree announces itself when its parent goes:
    // only nodes below the map's root get view models.
    const auto map = m_map.lock();
    // Climbs to the topmost node and compares it with the map's root, which also turns away a
    // branch that hangs under no map.
    VLDTopicNode *top = node;
    while (const NodePtr up = top->parent())
        top = up.get();
    if (!map || top != map->rootTopicNode().get())
        return;
    if (m_mapBalancer)
        m_mapBalancer->topicAdded(node);
    // A large branch is left to the slices, and then no view model exists yet when this handler
    // returns.
    if (bindAddedBranchInSlices(node))
        return;
    buildTopicNodeViewModelForTopicNode(node);
}

void VLMMapViewModel::topicNodesWillBeRemoved(const VLNotification &notification)
{
    const QList<VLDTopicNode *> nodes =
        mapViewModelNodesFromVariant(notification.userInfoValue(QStringLiteral("affectedTopics")));
    for (VLDTopicNode *node : nodes) {
        // The node is still in the tree at this point, so its parent can be asked for and laid out
        // again.
        if (!node->isLinkLine())
            removeModelForTopicNode(node, node->parent().get(), true);
    }
    mapViewModelOnMainThreadAndWait(this, [this, &nodes] {
        // Done after the removals, because these queue parents and siblings that may themselves be
        // among the nodes going. List and set are cleaned together, and nothing then keeps a
        // removed node in the next pass.
        m_changedTopicNodes.removeIf([&nodes](const NodePtr &queued) { return nodes.contains(queued.get()); });
        for (VLDTopicNode *node : nodes)
            m_queuedTopicNodes.remove(node);
    });
}

void VLMMapViewModel::forceTopicNodeRemoval(const VLNotification &notification)
{
    const QString identifier = notification.userInfoValue(QStringLiteral("vlObjectId")).toString();
    const QString pointer = notification.userInfoValue(QStringLiteral("pointerString")).toString();
    const ViewModelPtr viewModel = m_topicNodeViewDictionary.value(identifier);
    // The usual case: the view model went with the notice of the removal, and nothing is left to
    // do.
    if (!viewModel)
        return;
    VLDTopicNode *node = viewModel->topicNode();
    // A different node object can have the same identifier. Comparing the pointer strings keeps
    // the view model of a living node when another one with that identifier is deallocated.
    if (!node || node->pointerString() != pointer) {
        VLLogDebug(QStringLiteral("Not removing visual because it's a different one"));
        return;
    }
    VLLogError(QStringLiteral("Forcing the removal of models and visuals for topic node %1").arg(identifier));
    if (!node->isLinkLine())
        removeModelForTopicNode(node, node->parent().get(), true);
}

void VLMMapViewModel::isExpandedChanged(const VLNotification &notification)
{
    VLDTopicNode *node = mapViewModelNodeFromVariant(notification.userInfoValue(QStringLiteral("topicNode")));
    const auto map = m_map.lock();
    if (!node || node->isLinkLine() || !map)
        return;
    // The changes below queue many topics; while suspended they collect, and resumeLayout starts
    // one pass for them.
    suspendLayout();
    const auto view = node->view();
    if (view && view->isExpanded()) {
        std::function<void(VLDTopicNode *)> build = [&](VLDTopicNode *each) {
            // A hidden node ends its branch here, so the recursion does not go into collapsed
            // parts. Nodes that have a view model are merely invalidated.
            if (each->isHidden())
                return;
            buildTopicNodeViewModelForTopicNode(each);
            for (const NodePtr &child : each->children())
                build(child.get());
        };
        build(node);
        for (VLDTopicNode *linkLine : map->findAllLinkLinesConnectedToTree(node)) {
            if (!linkLine->isHidden())
                addChangedLinkLine(linkLine);
        }
    } else {
        const QList<NodePtr> subtree = node->selfAndAllSubtopics();
        for (const NodePtr &each : subtree) {
            // The collapsed node itself stays, since it still shows. False tells listeners that
            // the topics are hidden rather than deleted, so no deletion animation is run.
            if (each.get() != node && each->isHidden())
                removeModelForTopicNode(each.get(), each->parent().get(), false);
        }
        QVariantList linkLines;
        for (VLDTopicNode *linkLine : map->findAllLinkLinesConnectedToTree(node))
            linkLines.append(VLObject::variantFromObject(linkLine));
        // Sent at once rather than through the queue used for layout notices.
        VLNotificationCenter::defaultCenter().postNotificationName(VLLinkLineRemovedNotification, map.get(),
                                                                   {{QStringLiteral("linkLines"), linkLines}});
    }
    resumeLayout();
}

void VLMMapViewModel::linkLinesChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                 const QVariant &)
{
    if (change.isPrior)
        return;
    const QList<VLDTopicNode *> oldLines = mapViewModelNodesFromVariant(change.oldValue);
    const QList<VLDTopicNode *> newLines = mapViewModelNodesFromVariant(change.newValue);
    QList<VLDTopicNode *> added;
    QList<VLDTopicNode *> removed;
    switch (change.kind) {
    case VLKeyValueChangeKind::Insertion:
        added = newLines;
        break;
    case VLKeyValueChangeKind::Removal:
        removed = oldLines;
        break;
    case VLKeyValueChangeKind::Replacement:
    case VLKeyValueChangeKind::Setting: {
        if (oldLines == newLines)
            return;
        for (VLDTopicNode *line : newLines) {
            if (!oldLines.contains(line))
                added.append(line);
        }
        for (VLDTopicNode *line : oldLines) {
            if (!newLines.contains(line))
                removed.append(line);
        }
        if (change.kind == VLKeyValueChangeKind::Replacement || (!added.isEmpty() && !removed.isEmpty())) {
            auto describe = [](const QList<VLDTopicNode *> &lines) {
                QStringList ids;
                for (VLDTopicNode *line : lines)
                    ids.append(line->vlObjectId());
                return QStringLiteral("(%1)").arg(ids.join(QStringLiteral(", ")));
            };
            VLException::raise(QStringLiteral("Unknown change in link lines"),
                               QStringLiteral("Old: %1\n New: %2").arg(describe(oldLines), describe(newLines)));
        }
        break;
    }
    }
    if (!added.isEmpty()) {
        for (VLDTopicNode *line : added) {
            if (!line->isHidden())
                addChangedLinkLine(line);
        }
        // If no topic is queued, this ends in the link line notice alone, without a layout pass.
        executeLayout();
    } else if (!removed.isEmpty()) {
        QVariantList lines;
        // Taken from the change itself, because the map no longer lists these lines.
        for (VLDTopicNode *line : removed)
            lines.append(VLObject::variantFromObject(line));
        const auto map = m_map.lock();
        VLNotificationCenter::defaultCenter().postNotificationName(VLLinkLineRemovedNotification, map.get(),
                                                                   {{QStringLiteral("linkLines"), lines}});
    }
}

// --- Colours and background -------------------------------------------------------------

void VLMMapViewModel::refreshAllColors()
{
    // Without a root view model, as before the map is bound, there is nothing to colour.
    if (VLMTopicNodeViewModel *rootViewModel = root())
        rootViewModel->refreshColorsRecursively();
}

void VLMMapViewModel::refreshAllFonts()
{
    if (VLMTopicNodeViewModel *rootViewModel = root())
        rootViewModel->refreshFontsRecursively();
    const auto map = m_map.lock();
    if (map && map->rootTopicNode()) {
        // Naming the root alone reports the children of the whole map as modified in one notice.
        VLNotificationCenter::defaultCenter().postNotificationName(
            VLTopicNodeDidModifyChildrenNotification, map.get(),
            {{QStringLiteral("topicNodes"), QVariantList{VLObject::variantFromObject(map->rootTopicNode().get())}}});
    } else {
        VLLogWarn(QStringLiteral("No root topic node."));
    }
}

void VLMMapViewModel::colorSetChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                const QVariant &)
{
    if (!change.isPrior)
        refreshAllColors();
}

void VLMMapViewModel::fontSetChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                               const QVariant &)
{
    if (!change.isPrior)
        refreshAllFonts();
}

void VLMMapViewModel::themeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                             const QVariant &)
{
    if (change.isPrior)
        return;
    // Shapes, texts and colours each invalidate topics; the resume at the end turns them into one
    // pass.
    suspendLayout();
    if (VLMTopicNodeViewModel *rootViewModel = root())
        rootViewModel->refreshShapeModelRecursively();
    const auto map = m_map.lock();
    if (map && map->rootTopicNode())
        map->rootTopicNode()->refreshAllText();
    raiseWindowsStyleEventWithName(VLBackgroundChangedEvent);
    refreshAllColors();
    resumeLayout();
}

void VLMMapViewModel::backgroundStyleChangedForKeyPath(const QString &keyPath, VLObject *,
                                                       const VLKeyValueChange &change, const QVariant &)
{
    const auto map = m_map.lock();
    if (!map)
        return;
    // This handler serves two kinds of change. The key path `backgroundStyle` means the style
    // object was replaced, and any other is one of the keys inside the observed style.
    if (keyPath == QLatin1String("backgroundStyle")) {
        if (change.isPrior) {
            if (m_observedBackgroundStyle) {
                // Before the replacement the old style is let go of, key by key, so that later
                // changes to it no longer redraw this map. The redraw waits for the second call,
                // after the change.
                for (const QString &key : mapViewModelBackgroundKeys())
                    m_observedBackgroundStyle->removeObserver(this, key,
                                                              &VLMMapViewModel::backgroundStyleChangedForKeyPath);
            }
            m_observedBackgroundStyle = nullptr;
            m_mapBackgroundLayersAreValid = false;
            return;
        }
        // The comparison keeps a style that is already observed from getting a second set of
        // observers.
        if (VLObject *style = map->backgroundStyle().get(); style && style != m_observedBackgroundStyle) {
            for (const QString &key : mapViewModelBackgroundKeys())
                style->addObserver(this, key, &VLMMapViewModel::backgroundStyleChangedForKeyPath);
            m_observedBackgroundStyle = style;
        }
    } else if (change.isPrior) {
        return;
    }
    raiseWindowsStyleEventWithName(VLBackgroundChangedEvent);
    refreshAllColors();
    m_mapBackgroundLayersAreValid = false;
}

void VLMMapViewModel::setBackgroundType(int type)
{
    if (type == m_backgroundType)
        return;
    m_backgroundType = type;
    // Invalidated before the refresh, so that colours which ask for the background during it see
    // layers made for the new type.
    m_mapBackgroundLayersAreValid = false;
    refreshAllColors();
}

void VLMMapViewModel::setRenderBackground(bool render)
{
    if (render == m_renderBackground)
        return;
    m_mapBackgroundLayersAreValid = false;
    willChangeValueForKey(QStringLiteral("renderBackground"));
    // Set between the two change calls, so that observers of the key see the old value before and
    // the new one after. Returning early above spares them a notice when nothing changes.
    m_renderBackground = render;
    raiseWindowsStyleEventWithName(VLBackgroundChangedEvent);
    refreshAllColors();
    didChangeValueForKey(QStringLiteral("renderBackground"));
}

QList<VLMMapViewModel::FillLayerPtr> VLMMapViewModel::getMapBackgroundLayers()
{
    // The cached layers are returned until something clears the flag, so a change that affects the
    // background must clear it or the old layers stay in use.
    if (m_mapBackgroundLayersAreValid)
        return m_cachedMapBackgroundLayers;
    m_cachedMapBackgroundLayers.clear();
    const auto map = m_map.lock();
    // The map's own fill is used for background type 0 alone, and only when rendering is on and
    // the map draws a fill.
    if (map && m_renderBackground && m_backgroundType == 0 && map->drawsFill()) {
        m_cachedMapBackgroundLayers.append(VLMTopicNodeViewModel::getFillLayersForModel(
            nullptr, map.get(), VLMFillBrush::fillBrushWithMap(map.get(), map->derivedColorSet()),
            map->backgroundStyle().get()));
    }
    // A plain colour goes in after any fill, so the list is not empty even without a map. Type 0
    // with no fill gives one white layer, and type 2 gives one black layer.
    m_cachedMapBackgroundLayers.append(
        VLMFillLayer::initWithColor(m_backgroundType == 2 ? QColor(Qt::black) : QColor(Qt::white), 1, 1));
    m_mapBackgroundLayersAreValid = true;
    return m_cachedMapBackgroundLayers;
}

QColor VLMMapViewModel::averageNSColorForFillLayers(const QList<FillLayerPtr> &layers)
{
    return averageFillLayerColor(layers);
}

QColor VLMMapViewModel::automaticColorForFillLayers(const QList<FillLayerPtr> &layers)
{
    return automaticFillLayerColor(map(), layers);
}

QColor VLMMapViewModel::getAutomaticColorInContrastToMapBackground()
{
    return automaticColorForFillLayers(getMapBackgroundLayers());
}

// --- Moves between passes ------------------------------------------------------------------

void VLMMapViewModel::partlyUpdateLayoutForModel(VLMTopicNodeViewModel *viewModel, QPointF offset)
{
    VLDTopicNode *node = viewModel ? viewModel->topicNode() : nullptr;
    // A view model that has not been laid out, or whose record is of another class, cannot be
    // moved this way and is left alone.
    auto *layoutData = viewModel ? dynamic_cast<VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
    if (!node || !layoutData)
        return;
    layoutData->partlyUpdateLayoutWithOffset(offset);
    QList<VLMTopicNodeViewModel *> changed;
    // Collects the topics whose records now report a changed place; the notice and the link lines
    // below work from this list.
    traverseSubTopicNodeTreeFromNode(node, [&](VLDTopicNode *each) {
        VLMTopicNodeViewModel *eachViewModel = topicNodeViewModelForTopicNode(each);
        auto *data = eachViewModel ? dynamic_cast<VLMLayoutData *>(eachViewModel->latestLayoutData().get()) : nullptr;
        if (data && data->locationChanged())
            changed.append(eachViewModel);
    });
    if (const NodePtr boundary = node->topicBoundary()) {
        VLMTopicNodeViewModel *boundaryViewModel = topicNodeViewModelForTopicNode(boundary.get());
        if (auto *data = boundaryViewModel ? dynamic_cast<VLMLayoutData *>(boundaryViewModel->latestLayoutData().get())
                                           : nullptr)
            data->setAbsoluteLocation(data->absoluteLocation() + offset);
    }
    QVariantList list;
    for (VLMTopicNodeViewModel *each : std::as_const(changed))
        list.append(VLObject::variantFromObject(each));
    const auto map = m_map.lock();
    countLayoutChange();
    // At once, whatever the mode: the canvas follows the mouse.
    VLNotificationCenter::defaultCenter().postNotificationName(VLViewModelLayoutChanged, map.get(),
                                                               {{QStringLiteral("topicNodeViewModels"), list}});
    // Marks the lines with an end among the moved topics, then announces them without waiting for
    // a layout pass.
    updateRelevantLinkLines(changed);
    raiseLinkLineChangedEvent();
}
