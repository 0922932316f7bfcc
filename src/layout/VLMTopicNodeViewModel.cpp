/*
 * Ties one topic node of the document to its drawn shape and its place in the layout. Observation
 * is built as a chain: startObserving registers on the node, the first call for its "view" key
 * leads on to the view record, and that in turn to the sub-style records the view already holds.
 * Changes heard there end in a colour refresh, a new shape model, a redraw or an invalid layout,
 * which is passed on to the map view model. The view models form a tree in which a parent shares
 * ownership of its children while a child points back with a plain pointer. prepareForRemoval
 * takes it all apart, and its order of steps matters.
 */
#include "layout/VLMTopicNodeViewModel.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLKVOKeyForwarder.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "layout/VLMFillBrush.h"
#include "layout/VLMLayoutDataProtocol.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicConnectorProtocol.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLNotificationRelay.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDSubStyleMade.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>

VL_LOGGER(VLMTopicNodeViewModel)

namespace {

// Kept inside a function so that it exists on first use, whatever the order in which static
// objects are made. It is an empty function until setShapeModelMaker is called, so
// createShapeModel tests it before calling.
VLMTopicNodeViewModel::ShapeModelMaker &topicNodeViewModelMaker()
{
    static VLMTopicNodeViewModel::ShapeModelMaker maker;
    return maker;
}

// Initial brings a call at registration with the present value, which is how the view and its
// sub-styles come to be observed without a separate first step. Prior brings a further call before
// a change, while the old record can still be unregistered.
constexpr quint64 kViewModelInitialPrior = VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior;

// The view record's sub-style keys, in the order of the SubStyle codes.
const QStringList &viewModelSubStyleKeys()
{
    // The position of a key is used as a code throughout: the same index picks its handler, its
    // slot in m_observedSubStyles and its row in the table of viewModelSubStyleObservations.
    // "shapeStyle", at 5, thus has to meet the row with the shape type and boundary keys. Moving a
    // key here means moving it in those places too.
    static const QStringList keys{QStringLiteral("fillStyle"),
                                  QStringLiteral("lineStyle"),
                                  QStringLiteral("effectStyle"),
                                  QStringLiteral("childrenLayoutStyle"),
                                  QStringLiteral("childrenColoringModeStyle"),
                                  QStringLiteral("shapeStyle"),
                                  QStringLiteral("childrenConnectionStyle")};
    return keys;
}

// The keys of a fill style whose change ends in a colour refresh. The inheritance key of the same
// record is left out because it has a handler of its own, which refreshes the whole subtree.
const QStringList &viewModelFillKeys()
{
    static const QStringList keys{QStringLiteral("drawsFill"),
                                  QStringLiteral("fillMode"),
                                  QStringLiteral("solidFillColor"),
                                  QStringLiteral("startGradientFillColor"),
                                  QStringLiteral("endGradientFillColor"),
                                  QStringLiteral("basicGradientAngle"),
                                  QStringLiteral("advancedGradientColors"),
                                  QStringLiteral("advancedGradientMode"),
                                  QStringLiteral("advancedGradientAngle"),
                                  QStringLiteral("drawsGlassyEffect"),
                                  QStringLiteral("textureImage"),
                                  QStringLiteral("textureImageScale"),
                                  QStringLiteral("textureImageOpacity")};
    return keys;
}

// These share one handler, which tells them apart by key path: "drawsStroke" and "strokeWidth"
// lead to a relayout as well as a colour refresh. A new key that alters the layout has to be named
// in lineStyleChangedForKeyPath too.
const QStringList &viewModelLineKeys()
{
    static const QStringList keys{QStringLiteral("drawsStroke"),
                                  QStringLiteral("lineCap"),
                                  QStringLiteral("lineDash"),
                                  QStringLiteral("lineJoin"),
                                  QStringLiteral("strokeColor"),
                                  QStringLiteral("strokeWidth"),
                                  QStringLiteral("lineEndTerminator"),
                                  QStringLiteral("lineEndTerminatorScale"),
                                  QStringLiteral("lineStartTerminator"),
                                  QStringLiteral("lineStartTerminatorScale")};
    return keys;
}

// Of these nine keys, "shadowColor" and "reflectionOpacity" cause a redraw alone; the other seven
// cause a relayout, which is also what a key added here would get by default.
const QStringList &viewModelEffectKeys()
{
    static const QStringList keys{
        QStringLiteral("drawsShadow"),      QStringLiteral("shadowRadius"),     QStringLiteral("shadowXOffset"),
        QStringLiteral("shadowYOffset"),    QStringLiteral("shadowColor"),      QStringLiteral("drawsReflection"),
        QStringLiteral("reflectionHeight"), QStringLiteral("reflectionOffset"), QStringLiteral("reflectionOpacity")};
    return keys;
}

// The handler appends the bare key to "childrenLayoutStyle." to build the path it sends to the
// children, so the names must be those of the record's own properties.
const QStringList &viewModelChildrenLayoutKeys()
{
    static const QStringList keys{QStringLiteral("layoutAngle"), QStringLiteral("childrenOffset"),
                                  QStringLiteral("layoutMode"), QStringLiteral("repelDistance")};
    return keys;
}

const QStringList &viewModelColoringKeys()
{
    static const QStringList keys{
        QStringLiteral("childrenColoringMode"),      QStringLiteral("childrenColorsetArray"),
        QStringLiteral("childrenRainbowAngle"),      QStringLiteral("childrenRainbowSaturation"),
        QStringLiteral("childrenRainbowBrightness"), QStringLiteral("childrenRainbowAlternating"),
        QStringLiteral("isCustomColoringModeSet")};
    return keys;
}

// Boundary settings are kept in the shape style record, so they are registered in the row of
// "shapeStyle" and not in a row of their own.
const QStringList &viewModelBoundaryKeys()
{
    static const QStringList keys{QStringLiteral("boundaryShapeType"), QStringLiteral("boundaryMargin"),
                                  QStringLiteral("boundaryCornerAmount"), QStringLiteral("boundaryCloudSeedIndex")};
    return keys;
}

const QString kChildrenInheritValues = QStringLiteral("childrenInheritValues");

// Compares by address. A null or missing selection turns into an empty list, so the answer is then
// false.
bool viewModelSelectionHolds(const QVariant &selection, const VLDTopicNode *node)
{
    for (const QVariant &entry : selection.toList()) {
        if (VLObject::objectFromVariant(entry) == node)
            return true;
    }
    return false;
}

} // namespace

// One observer of a map's selection for all the view models of its topics
// (a map of many topics would otherwise register one per topic and call
// every one of them on each change).  It tells only the view models whose
// topic entered or left the selection, in the order the topics appear in the
// old and then the new selection.  Made when the first view model of the map
// starts observing, gone with the last one.
class VLMMapSelectionRelay : public QObject
{
public:
    // The reference points into the table itself: the lookup inserts a null entry for a new map,
    // and the relay made is stored through it. The relay's constructor must therefore not add to
    // the table, since an insertion can move the entries and leave the reference dangling.
    static VLMMapSelectionRelay *forMap(VLDMap *map)
    {
        VLMMapSelectionRelay *&relay = relays()[map];
        if (!relay)
            relay = new VLMMapSelectionRelay(map);
        return relay;
    }

    void add(const VLDTopicNode *node, VLMTopicNodeViewModel *viewModel) { m_viewModels.insert(node, viewModel); }
    // Takes out the pair, and deletes the relay when no view model is left. The caller must not
    // use its pointer afterwards; stopObserving clears its member before it makes this call.
    void remove(const VLDTopicNode *node, VLMTopicNodeViewModel *viewModel)
    {
        if (m_viewModels.remove(node, viewModel) == 0) {
            // The view model's node was replaced while it observed.
            for (auto it = m_viewModels.begin(); it != m_viewModels.end();)
                it = it.value() == viewModel ? m_viewModels.erase(it) : std::next(it);
        }
        if (m_viewModels.isEmpty()) {
            // The entry is erased only while it still names this relay, so that a different relay
            // registered under the same map address would stay.
            const auto found = relays().constFind(m_map);
            if (found != relays().constEnd() && found.value() == this)
                relays().erase(found);
            delete this;
        }
    }

    // Works out which topics are in just one of the two selections. With A and B selected before,
    // B and C after, the first pass finds A, the second finds C, and nobody is called for B.
    void selectionChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                    const QVariant &userInfo)
    {
        if (change.isPrior)
            return;
        const QVariantList before = change.oldValue.toList();
        const QVariantList after = change.newValue.toList();
        QList<const VLObject *> changed;
        // Collects the entries of `from` that `other` lacks. Null entries are skipped, and a topic
        // listed twice is taken once, so its view models are not told twice.
        const auto collect = [&changed](const QVariantList &from, const QVariantList &other) {
            for (const QVariant &entry : from) {
                const VLObject *node = VLObject::objectFromVariant(entry);
                if (!node || changed.contains(node))
                    continue;
                const bool inOther = std::any_of(other.begin(), other.end(), [node](const QVariant &o) {
                    return VLObject::objectFromVariant(o) == node;
                });
                if (!inOther)
                    changed.append(node);
            }
        };
        collect(before, after);
        collect(after, before);
        for (const VLObject *node : std::as_const(changed)) {
            // A view model told may stop observing and so leave the table.
            const QList<VLMTopicNodeViewModel *> told = m_viewModels.values(static_cast<const VLDTopicNode *>(node));
            for (VLMTopicNodeViewModel *viewModel : told)
                if (m_viewModels.contains(static_cast<const VLDTopicNode *>(node), viewModel))
                    viewModel->isSelectedChangedForKeyPath(keyPath, object, change, userInfo);
        }
    }

private:
    // No initial call is asked for: topics selected before the relay was made are not announced.
    // Both old and new values are needed, since the relay compares them and the view models read
    // them again.
    explicit VLMMapSelectionRelay(VLDMap *map) : m_map(map)
    {
        map->addObserver(this, QStringLiteral("selectedTopicNodes"), &VLMMapSelectionRelay::selectionChangedForKeyPath,
                         {}, VLKeyValueObservingOptionOld | VLKeyValueObservingOptionNew);
    }
    ~VLMMapSelectionRelay() override { VLKVONotificationCenter::defaultCenter()->removeObserver(this); }

    static QHash<const VLDMap *, VLMMapSelectionRelay *> &relays()
    {
        static QHash<const VLDMap *, VLMMapSelectionRelay *> table;
        return table;
    }

    // Serves as this relay's key in the table. It is not owned, and once the constructor is done
    // the map is not reached through it.
    const VLDMap *m_map;
    // A multi-hash, because more than one view model can stand for the same topic node; removal
    // therefore names the pair and not just the node.
    QMultiHash<const VLDTopicNode *, VLMTopicNodeViewModel *> m_viewModels;
};

VLMTopicNodeViewModel::VLMTopicNodeViewModel() = default;

// A last resort for a view model destroyed without prepareForRemoval. Whether layout data was held
// is noted first, because the clean-up clears that pointer; the error is logged only in that case,
// so a view model that was never laid out goes quietly.
VLMTopicNodeViewModel::~VLMTopicNodeViewModel()
{
    if (!m_removed) {
        const bool heldLayout = m_latestLayoutData != nullptr;
        prepareForRemoval();
        if (heldLayout)
            VLLogError(QStringLiteral("Deallocating without preparing for removal!"));
    }
}

// Makes a view model that belongs to a map and observes its node. The map view model is set before
// the shape model is made and observation starts, since both can lead to invalidateLayout, which
// reports to it. The new view model is not put in the parent's list of children: that is left to
// the caller, through appendChildViewModel.
VLMTopicNodeViewModel::ViewModelPtr VLMTopicNodeViewModel::initWithMapViewModel(
    VLMMapViewModelDelegate *mapViewModel, const std::shared_ptr<VLDTopicNode> &topicNode,
    VLMTopicNodeViewModel *parentViewModel)
{
    auto viewModel = std::make_shared<VLMTopicNodeViewModel>();
    viewModel->setTopicNode(topicNode);
    viewModel->m_mapViewModel = mapViewModel;
    viewModel->m_parent = parentViewModel;
    viewModel->invalidateColors();
    viewModel->createShapeModel();
    viewModel->startObserving();
    return viewModel;
}

// Makes a view model without a map: it joins the parent's children here and does not start
// observing the node. Its shape model's changes are still heard, but invalidateLayout then raises
// its event with no map view model to tell.
VLMTopicNodeViewModel::ViewModelPtr VLMTopicNodeViewModel::initWithTopicNode(
    const std::shared_ptr<VLDTopicNode> &topicNode, VLMTopicNodeViewModel *parent)
{
    auto viewModel = std::make_shared<VLMTopicNodeViewModel>();
    viewModel->m_topicNode = topicNode;
    viewModel->m_parent = parent;
    if (parent)
        parent->m_children.append(viewModel);
    viewModel->createShapeModel();
    return viewModel;
}

// The maker is shared by all view models. Shape models made before the call stay as they are; the
// new maker is used when createShapeModel next has to make one.
void VLMTopicNodeViewModel::setShapeModelMaker(ShapeModelMaker maker)
{
    topicNodeViewModelMaker() = std::move(maker);
}

// The code is the position in the list plus one: "Rectangle" gives 1 and "Oval", at index 3, gives
// 4. An unknown name has index -1 and so gives 0. The shape model maker receives these numbers, so
// a new name belongs at the end of the list.
int VLMTopicNodeViewModel::shapeTypeCodeForName(const QString &name)
{
    static const QStringList names{QStringLiteral("Rectangle"),
                                   QStringLiteral("Line"),
                                   QStringLiteral("Flexiline"),
                                   QStringLiteral("Oval"),
                                   QStringLiteral("Cloud"),
                                   QStringLiteral("ParallelogramLeft"),
                                   QStringLiteral("ParallelogramRight"),
                                   QStringLiteral("RoundedRectangle"),
                                   QStringLiteral("ChamferedRectangle"),
                                   QStringLiteral("ArrowLeft"),
                                   QStringLiteral("ArrowRight"),
                                   QStringLiteral("Custom")};
    return int(names.indexOf(name)) + 1;
}

// --- Node, owner, tree ------------------------------------------------------------------------------

void VLMTopicNodeViewModel::setTopicNode(const std::shared_ptr<VLDTopicNode> &topicNode)
{
    // The pointer's static type makes a wrong kind of object rare; a node
    // whose dynamic type is not a topic node still gets stored, as asked.
    if (topicNode && !qobject_cast<VLDTopicNode *>(static_cast<QObject *>(topicNode.get()))) {
        VLLogError(QStringLiteral("Topic node is being set to the wrong type of thing"));
        logStackTraceToLogAtLevel(40);
    }
    m_topicNode = topicNode;
}

// The parent is looked up on the first request and then remembered. While the map has no view
// model for the parent node the pointer stays null, and the next call looks again.
VLMTopicNodeViewModel *VLMTopicNodeViewModel::parentTopicNodeViewModel()
{
    if (!m_parent && m_mapViewModel && m_topicNode) {
        if (const auto parentNode = m_topicNode->parent())
            m_parent = m_mapViewModel->topicNodeViewModelForTopicNode(parentNode.get());
    }
    return m_parent;
}

// Lists the ancestors from the nearest upwards. The check for one already listed ends the walk if
// the parent links form a ring, which would otherwise loop for ever.
QList<VLMTopicNodeViewModel *> VLMTopicNodeViewModel::parentHeirarchy()
{
    QList<VLMTopicNodeViewModel *> ancestors;
    for (VLMTopicNodeViewModel *up = parentTopicNodeViewModel(); up; up = up->parentTopicNodeViewModel()) {
        if (ancestors.contains(up))
            break;
        ancestors.append(up);
    }
    return ancestors;
}

// A null child or one already in the list is ignored. A child that has a parent keeps it, so being
// appended here does not by itself change what parentTopicNodeViewModel answers.
void VLMTopicNodeViewModel::appendChildViewModel(const ViewModelPtr &child)
{
    if (!child || m_children.contains(child))
        return;
    m_children.append(child);
    if (!child->m_parent)
        child->m_parent = this;
}

// Taking the child out may release its last holder, so `child` is not used after removeAt. A child
// that is not in the list is ignored.
void VLMTopicNodeViewModel::removeChildViewModel(VLMTopicNodeViewModel *child)
{
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        if (m_children.at(i).get() == child) {
            m_children.removeAt(i);
            return;
        }
    }
}

// Searches depth first through the children held here, starting with this view model, and does not
// ask the map. The answer is not owned by the caller, and is null when the node is not in this
// subtree.
VLMTopicNodeViewModel *VLMTopicNodeViewModel::topicNodeViewModelForTopicNode(const VLDTopicNode *node)
{
    if (m_topicNode.get() == node)
        return this;
    for (const ViewModelPtr &child : m_children) {
        if (VLMTopicNodeViewModel *found = child->topicNodeViewModelForTopicNode(node))
            return found;
    }
    return nullptr;
}

QList<std::shared_ptr<VLDTopicNode>> VLMTopicNodeViewModel::defaultTypeSubNodes() const
{
    return m_topicNode ? m_topicNode->orderedChildrenTopics() : QList<std::shared_ptr<VLDTopicNode>>();
}

// The same data set again must return early, or the data still in use would be prepared for
// removal. The member already holds the new data when the old is told, so code reached from that
// call does not find the outgoing one.
void VLMTopicNodeViewModel::setLatestLayoutData(const LayoutDataPtr &layoutData)
{
    if (layoutData == m_latestLayoutData)
        return;
    const LayoutDataPtr old = std::exchange(m_latestLayoutData, layoutData);
    if (old)
        old->prepareForRemoval();
}

// --- Shape model ---------------------------------------------------------------------------------------

void VLMTopicNodeViewModel::createShapeModel()
{
    // Makes a shape model only when the type code differs from the present one or there is no
    // model yet. A change of other settings, such as the boundary margin, thus keeps the model and
    // its attached parts. Without a maker the model is null, so a later call tries again even for
    // the same type.
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    // A shape the document names but this version cannot draw is drawn as the
    // default shape (the style reports it).
    const QString name = VLDShapeStyle::drawableShapeType(
        view ? view->getStylePropertyForKeyPath(QStringLiteral("shapeStyle.shapeType")).toString() : QString());
    const int type = shapeTypeCodeForName(name);
    if (type == m_currentShapeType && m_topicShapeModel)
        return;
    const ShapeModelMaker &maker = topicNodeViewModelMaker();
    setTopicShapeModel(maker ? maker(*this, type) : nullptr, type);
}

namespace {

// The view model hears its own shape model change through a record on the
// shape model itself: a subscription of the observation centre would cost
// two entries in its registries, taken out one by one when a map closes.
const VLKVOForwardedHandler &shapeModelChangedHandler()
{
    static const auto *handler =
        new VLKVOForwardedMethod<VLMTopicNodeViewModel>(&VLMTopicNodeViewModel::modelChangedForKeyPath);
    return *handler; // never destroyed
}

} // namespace

// Replaces the shape model in an order that matters. The old one is unregistered first, so that
// changes it announces while its parts are moved do not come back here; the parts move while it is
// still whole, and only then does it stop observing. Colours are invalidated once the new model is
// in place.
void VLMTopicNodeViewModel::setTopicShapeModel(const ShapeModelPtr &shapeModel, int shapeType)
{
    const ShapeModelPtr old = m_topicShapeModel;
    if (old) {
        if (m_shapeModelKeys)
            m_shapeModelKeys->removeObserver(old.get(), VLShapeModelChangedEvent);
        if (shapeModel)
            shapeModel->moveAttachedPartsFrom(old.get());
        old->stopObserving();
    }
    m_topicShapeModel = shapeModel;
    invalidateColors();
    m_currentShapeType = shapeType;
    // The shape model has a forwarder separate from m_keys, made on first need and kept from one
    // model to the next. That is why stopObserving can end the node's keys and leave this one
    // working. After removal nothing is registered any more.
    if (m_topicShapeModel && !m_removed) {
        if (!m_shapeModelKeys)
            m_shapeModelKeys = VLKVOKeyForwarder::forObserver(this);
        m_shapeModelKeys->addObserver(m_topicShapeModel.get(), VLShapeModelChangedEvent, shapeModelChangedHandler());
    }
}

// The layout is invalidated even when createShapeModel kept the present model, because callers
// also come here for settings that do not change the shape type.
void VLMTopicNodeViewModel::refreshShapeModel()
{
    createShapeModel();
    invalidateLayout();
}

void VLMTopicNodeViewModel::refreshShapeModelRecursively()
{
    refreshShapeModel();
    // Walks a copy of the list: refreshing a child raises events whose handlers may change
    // m_children. The copy also holds the children until the walk is over.
    for (const ViewModelPtr &child : QList<ViewModelPtr>(m_children))
        child->refreshShapeModelRecursively();
}

void VLMTopicNodeViewModel::refreshFontsRecursively()
{
    if (m_topicShapeModel)
        m_topicShapeModel->refreshPart(1);
    if (m_topicNode)
        m_topicNode->invalidateSimplifiedAttributedString();
    for (const ViewModelPtr &child : QList<ViewModelPtr>(m_children))
        child->refreshFontsRecursively();
}

// Empty without a shape model, as when no maker is installed or after prepareForRemoval. The two
// rectangles below are empty in the same cases.
QList<std::shared_ptr<VLPolygon>> VLMTopicNodeViewModel::polygons()
{
    return m_topicShapeModel ? m_topicShapeModel->polygons() : QList<std::shared_ptr<VLPolygon>>();
}

QRectF VLMTopicNodeViewModel::visualRect()
{
    return m_topicShapeModel ? m_topicShapeModel->visualRect() : QRectF();
}

QRectF VLMTopicNodeViewModel::hitTestRect()
{
    return m_topicShapeModel ? m_topicShapeModel->hitTestRect() : QRectF();
}

void VLMTopicNodeViewModel::invalidateShapeRender()
{
    if (m_topicShapeModel)
        m_topicShapeModel->invalidateRender();
}

// --- Invalidation -------------------------------------------------------------------------------------

void VLMTopicNodeViewModel::invalidateLayout()
{
    // While the application object is being destroyed, no event is raised and the map is not
    // called.
    if (QCoreApplication::closingDown())
        return;
    // The event is raised even for a view model without a map or one already removed; only the
    // call to the map view model depends on both.
    raiseWindowsStyleEventWithName(QStringLiteral("LayoutInvalid"));
    if (m_mapViewModel && !m_removed)
        m_mapViewModel->invalidateLayoutForTopicNodeViewModel(this);
}

// Invalidates the layout with the node's animation intent replaced for the time being. The former
// intent is put back as the last step, so the invalidation and the posting of the notification
// both run under the temporary one. A return added in between would leave the node with the wrong
// intent.
void VLMTopicNodeViewModel::silentRelayout()
{
    if (!m_topicNode)
        return;
    const auto remembered = m_topicNode->animationIntent();
    m_topicNode->setAnimationIntent(VLMMapViewModelDelegate::intentWithIntent(6, QString()));
    invalidateLayout();
    const auto map = m_topicNode->derivedMap();
    if (m_mapViewModel)
        m_mapViewModel->countLayoutChange();
    VLNotificationCenter::defaultCenter().postNotificationName(
        VLViewModelLayoutChanged, map.get(),
        {{QStringLiteral("topicNodeViewModels"), QVariantList{VLObject::variantFromObject(this)}}});
    m_topicNode->setAnimationIntent(remembered);
}

// --- User moves --------------------------------------------------------------------------------------------

void VLMTopicNodeViewModel::moveTopicBy(QPointF offset)
{
    // The sum is narrowed to float, so a shift too small for it counts as no move: (1e-23, 0)
    // squares to 1e-46, which becomes 0 in a float. Nothing is then written to the document.
    const float length = std::sqrt(float(offset.x() * offset.x() + offset.y() * offset.y()));
    if (length == 0.0f || !m_topicNode)
        return;
    const auto view = m_topicNode->view();
    if (!view)
        return;
    // Callouts and floating topics get a manual location and keep their place among their
    // siblings. For the others the new location goes on the undo stack, and unless it is an
    // attached shape the topic's place among its siblings follows from where it now lies. The map
    // view model is told last, when location and order are both settled.
    if (m_topicNode->isCallout() || m_topicNode->isFloatingTopic()) {
        view->setManualLocationPoint(view->locationPoint() + offset);
    } else {
        view->setLocationAndAddToUndoStack(view->locationPoint() + offset);
        if (!m_topicNode->isShape())
            reorderSiblings();
    }
    if (m_mapViewModel)
        m_mapViewModel->topicNodeViewModelMoved(this);
}

// Rebuilds the parent's list of children in a fixed order of kinds, with ordinary topics sorted by
// where they lie. It reads the locations, so the moved topic's new location must be set first.
// Nodes that are neither topics nor callouts, and nodes without a parent, change nothing.
void VLMTopicNodeViewModel::reorderSiblings()
{
    if (!m_topicNode)
        return;
    const auto parent = m_topicNode->parent();
    const int type = m_topicNode->topicNodeType();
    if (!parent || (type != VLDTopicNode::TopicType && type != VLDTopicNode::CalloutType))
        return;
    using NodePtr = std::shared_ptr<VLDTopicNode>;
    QList<NodePtr> callouts, shapes, floating, boundaries, groupOne, groupTwo;
    // The first test that fits decides, so each child lands in exactly one list and none is lost
    // from the new order. What is left over is an ordinary topic; one without a view counts as
    // part of the first layout group.
    for (const NodePtr &child : parent->children()) {
        if (child->isCallout())
            callouts.append(child);
        else if (child->isShape())
            shapes.append(child);
        else if (child->isFloatingTopic())
            floating.append(child);
        else if (child->isBoundary())
            boundaries.append(child);
        else if (child->view() && child->view()->isInSecondLayoutGroup())
            groupTwo.append(child);
        else
            groupOne.append(child);
    }
    const auto parentView = parent->view();
    const auto settings = parentView ? parentView->axisLayoutSettings() : nullptr;
    // Siblings are compared along one axis: a topic at (30, 80) counts as 30 in a horizontal
    // layout and as 80 otherwise. Without a parent view or its settings the vertical axis is used,
    // and a node without a view counts as lying at 0.
    const QPointF direction = settings && settings->isHorizontal() ? QPointF(1, 0) : QPointF(0, 1);
    const auto projection = [direction](const NodePtr &node) {
        const QPointF location = node->view() ? node->view()->locationPoint() : QPointF();
        return location.x() * direction.x() + location.y() * direction.y();
    };
    // Equal projections keep their present order.
    const auto byPosition = [&projection](const NodePtr &a, const NodePtr &b) { return projection(a) < projection(b); };
    std::stable_sort(groupOne.begin(), groupOne.end(), byPosition);
    std::stable_sort(groupTwo.begin(), groupTwo.end(), byPosition);
    // Only the two groups were sorted; the other kinds keep their relative order. Children F
    // (floating), B (y 50), A (y 10) and C (callout) become C, A, B, F in a vertical layout. The
    // second group follows the first wherever its topics lie.
    const QList<NodePtr> ordered = callouts + shapes + groupOne + groupTwo + floating + boundaries;
    // An unchanged order is not written back, but the outline numbers are refreshed in either
    // case.
    if (ordered != parent->children())
        parent->setReorderedChildrenArray(ordered, false);
    for (const NodePtr &child : ordered)
        child->refreshOutlineNumbers();
}

// --- Observation ------------------------------------------------------------------------------------------

namespace {

using ViewModelHandler = VLKVOForwardedMethod<VLMTopicNodeViewModel>;

// The number of sub-styles a view model observes (its SubStyle codes).
constexpr int kViewModelSubStyles = 7;

// The view has made one of its sub-style records: each sub-style the view
// model watches is looked at again (one watched already stays as it is).
class ViewModelSubStyleMadeHandler final : public VLKVOForwardedHandler
{
public:
    void invoke(QObject *observer, const QString &keyPath, VLObject *object,
                const VLKeyValueChange &change) const override
    {
        if (change.isPrior)
            return;
        // The cast is unchecked: this handler may be registered only with forwarders whose
        // observer is a VLMTopicNodeViewModel. The loop passes the sub-style's code where a
        // replaced sub-style would carry it as user info, so both ways meet in one method.
        auto *viewModel = static_cast<VLMTopicNodeViewModel *>(observer);
        for (int which = 0; which < kViewModelSubStyles; ++which)
            viewModel->subStyleReplacedForKeyPath(keyPath, object, change, which);
    }
};

// The handlers of the node's, the view's and the sub-styles' keys, made once.
struct ViewModelHandlers
{
    using M = VLMTopicNodeViewModel;
    ViewModelHandler willBeRemoved{&M::topicNodeWillBeRemovedForKeyPath};
    ViewModelHandler highlighted{&M::highlightedChangedForKeyPath};
    ViewModelHandler view{&M::viewChangedForKeyPath};
    ViewModelHandler textPosition{&M::textPositionChangedForKeyPath};
    ViewModelHandler ignoreShapeInLayout{&M::ignoreShapeInLayoutChangedForKeyPath};
    ViewModelSubStyleMadeHandler subStyleMade;
    // The user info of each is its sub-style's code.
    ViewModelHandler subStyleReplaced[kViewModelSubStyles]{
        // The number given to each handler must equal its place in the array, because
        // viewModelViewKeys pairs key i with handler i. "lineStyle", key 1, thus arrives with user
        // info 1, and that becomes the index of the record to watch.
        ViewModelHandler{&M::subStyleReplacedForKeyPath, 0}, ViewModelHandler{&M::subStyleReplacedForKeyPath, 1},
        ViewModelHandler{&M::subStyleReplacedForKeyPath, 2}, ViewModelHandler{&M::subStyleReplacedForKeyPath, 3},
        ViewModelHandler{&M::subStyleReplacedForKeyPath, 4}, ViewModelHandler{&M::subStyleReplacedForKeyPath, 5},
        ViewModelHandler{&M::subStyleReplacedForKeyPath, 6}};
    ViewModelHandler fill{&M::fillStyleChangedForKeyPath};
    ViewModelHandler inheritFill{&M::childrenInheritFillSettingsChangedForKeyPath};
    ViewModelHandler line{&M::lineStyleChangedForKeyPath};
    ViewModelHandler inheritLine{&M::childrenInheritLineSettingsChangedForKeyPath};
    ViewModelHandler effect{&M::effectStyleChangedForKeyPath};
    ViewModelHandler layout{&M::layoutInvalidatedForKeyPath};
    ViewModelHandler coloring{&M::childrenColoringModeChangedForKeyPath};
    ViewModelHandler shapeType{&M::shapeTypeChangedForKeyPath};
    ViewModelHandler inheritShape{&M::childrenInheritShapeSettingsChangedForKeyPath};
    ViewModelHandler boundary{&M::boundaryShapeSettingsChangedForKeyPath};
    ViewModelHandler connectionType{&M::connectionTypeChangedForKeyPath};
};

const ViewModelHandlers &viewModelHandlers()
{
    static const ViewModelHandlers *handlers = new ViewModelHandlers; // never destroyed
    return *handlers;
}

// Each sub-style's keys and handlers; the keys of one handler are
// registered together.
struct ViewModelSubStyleObservation
{
    ViewModelSubStyleObservation(const QStringList *keys, const ViewModelHandler *handler, quint64 options)
        : grouped([keys, handler] {
              QList<VLKVOForwardedKeys::Key> members;
              for (const QString &key : *keys)
                  members.append({key, handler});
              return new VLKVOForwardedKeys(members); // made once, never destroyed
          }()),
          options(options)
    {
    }
    // The same group object is handed over when registering and when removing, so the two cannot
    // drift apart when a key is added to a list.
    const VLKVOForwardedKeys *grouped;
    quint64 options;
};

// The view's keys, registered as two groups: the sub-style records (heard
// before and after each is replaced) and the rest.
struct ViewModelViewKeys
{
    const VLKVOForwardedKeys *subStyles;
    const VLKVOForwardedKeys *others;
};

const ViewModelViewKeys &viewModelViewKeys()
{
    // The groups keep pointers to the handlers, which is sound because the handlers are never
    // destroyed. Each group is made once and shared by all view models.
    static const ViewModelViewKeys keys = [] {
        const ViewModelHandlers &h = viewModelHandlers();
        QList<VLKVOForwardedKeys::Key> subStyles;
        for (int i = 0; i < kViewModelSubStyles; ++i)
            subStyles.append({viewModelSubStyleKeys().at(i), &h.subStyleReplaced[i]});
        return ViewModelViewKeys{
            new VLKVOForwardedKeys(subStyles),
            new VLKVOForwardedKeys({{QStringLiteral("textVerticalPosition"), &h.textPosition},
                                    {QStringLiteral("ignoreShapeInLayout"), &h.ignoreShapeInLayout},
                                    {VLDSubStyleMadeKey, &h.subStyleMade}})};
    }();
    return keys;
}

// The node's keys heard without options.
const VLKVOForwardedKeys &viewModelNodeKeys()
{
    static const VLKVOForwardedKeys *keys =
        new VLKVOForwardedKeys({{VLTopicNodeWillBeRemoved, &viewModelHandlers().willBeRemoved},
                                {QStringLiteral("highlighted"), &viewModelHandlers().highlighted}});
    return *keys;
}

using ViewModelSubStyleObservations = QList<ViewModelSubStyleObservation>;

const ViewModelSubStyleObservations &viewModelSubStyleObservations(int which)
{
    // One row for each sub-style code, in the order of viewModelSubStyleKeys, and an empty row
    // after them. Only the children layout row asks for old and new values, since its handler
    // alone compares them.
    static const ViewModelSubStyleObservations *const table = [] {
        static const QStringList inherit{kChildrenInheritValues};
        static const QStringList shapeType{QStringLiteral("shapeType")};
        static const QStringList connectionType{QStringLiteral("connectionType")};
        const ViewModelHandlers &h = viewModelHandlers();
        return new ViewModelSubStyleObservations[kViewModelSubStyles + 1]{
            {{&viewModelFillKeys(), &h.fill, 0}, {&inherit, &h.inheritFill, 0}},
            {{&viewModelLineKeys(), &h.line, 0}, {&inherit, &h.inheritLine, 0}},
            {{&viewModelEffectKeys(), &h.effect, 0}},
            {{&viewModelChildrenLayoutKeys(), &h.layout, VLKeyValueObservingOptionOld | VLKeyValueObservingOptionNew}},
            {{&viewModelColoringKeys(), &h.coloring, 0}},
            {{&shapeType, &h.shapeType, 0}, {&inherit, &h.inheritShape, 0}, {&viewModelBoundaryKeys(), &h.boundary, 0}},
            {{&connectionType, &h.connectionType, 0}},
            {}};
    }();
    // A code out of range, such as -1 or 7, gets the empty row, so the loops over the answer
    // register and remove nothing.
    return table[which >= 0 && which < kViewModelSubStyles ? which : kViewModelSubStyles];
}

} // namespace

void VLMTopicNodeViewModel::startObserving()
{
    if (!m_topicNode || m_observing || m_removed)
        return;
    // Set before anything is registered: the "view" key below calls back at once, and
    // viewChangedForKeyPath ignores calls while this is false. The view would then stay unobserved
    // until it was next replaced.
    m_observing = true;
    VLDTopicNode *node = m_topicNode.get();
    // Every topic of a map wants these: one registration each would cost
    // far more than the entries of the relay.
    VLNotificationRelay::addObserver<&VLMTopicNodeViewModel::layoutInvalidated>(this, InvalidateLayoutNotification,
                                                                                node);
    // Registered without a sender, so news of any task resource arrives here; resourceInfoChanged
    // sorts out those assigned to this topic.
    VLNotificationRelay::addObserver<&VLMTopicNodeViewModel::resourceInfoChanged>(
        this, VLDTaskResource::InfoChangedNotification);
    if (const auto map = m_topicNode->derivedMap()) {
        m_selectionRelay = VLMMapSelectionRelay::forMap(map.get());
        m_selectionRelay->add(node, this);
    }
    // The forwarder must be in the member before the keys are added, because startObservingView
    // returns when there is none. The "view" key comes last, as its first call registers the view
    // and its sub-styles in turn.
    m_keys = VLKVOKeyForwarder::forObserver(this);
    m_keys->addObserver(node, viewModelNodeKeys());
    m_keys->addObserver(node, QStringLiteral("view"), viewModelHandlers().view, kViewModelInitialPrior);
}

// Undoes startObserving, and may be called at any time since it returns when nothing is observed.
// It is reached both from prepareForRemoval and from the node's own notice of removal; after the
// latter the shape model and layout data are still there.
void VLMTopicNodeViewModel::stopObserving()
{
    if (!m_observing)
        return;
    // The shape model's "OnModelChanged" is kept: it belongs with the shape
    // model, not with the node.
    VLNotificationRelay::removeObserver(this);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    if (m_selectionRelay)
        std::exchange(m_selectionRelay, nullptr)->remove(m_topicNode.get(), this);
    // The shape model is still heard: it belongs with the view model, not
    // with the node.  A view model never given to the centre has nothing there.
    if (wasLifetimeWatched())
        VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    if (const auto keys = std::exchange(m_keys, nullptr)) {
        // Nothing reaches this view model from here on, whatever is still
        // being announced.
        keys->end();
        // Registrations are taken out one by one only when the forwarder class asks for it.
        // Records are held weakly, so one that is already gone is passed over.
        if (VLKVOKeyForwarder::keysNeedRemoving()) {
            const auto view = m_observedView.lock();
            for (int i = 0; i < SubCount; ++i) {
                if (const auto record = std::exchange(m_observedSubStyles[i], {}).lock())
                    removeSubStyleKeys(*keys, record.get(), i);
            }
            if (view)
                removeViewKeys(*keys, view.get());
            VLDTopicNode *node = m_topicNode.get();
            keys->removeObserver(node, viewModelNodeKeys());
            keys->removeObserver(node, QStringLiteral("view"));
        }
    }
    // Cleared whether or not the keys were removed. A view still remembered here would make a
    // later startObserving take it for one already observed, and skip its registration.
    m_observedView.reset();
    for (auto &style : m_observedSubStyles)
        style.reset();
    m_observing = false;
}

// Does nothing when the node's present view is already observed, so a repeated call does not
// register twice. An earlier view is let go first, with its sub-styles.
void VLMTopicNodeViewModel::startObservingView()
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    if (!view || !m_keys || m_observedView.lock() == view)
        return;
    stopObservingView();
    // Remembered before registering: the sub-style keys call back at once, and
    // startObservingSubStyle finds the view through this member.
    m_observedView = view;
    m_keys->addObserver(view.get(), *viewModelViewKeys().subStyles, kViewModelInitialPrior);
    m_keys->addObserver(view.get(), *viewModelViewKeys().others);
}

// Sub-styles are let go before the view. The members are reset even when a record no longer
// exists, in which case there is nothing to unregister.
void VLMTopicNodeViewModel::stopObservingView()
{
    for (int i = 0; i < SubCount; ++i)
        stopObservingSubStyle(i);
    const auto view = m_observedView.lock();
    m_observedView.reset();
    if (view && m_keys)
        removeViewKeys(*m_keys, view.get());
}

void VLMTopicNodeViewModel::removeViewKeys(VLKVOKeyForwarder &keys, VLObject *view)
{
    keys.removeObserver(view, *viewModelViewKeys().subStyles);
    keys.removeObserver(view, *viewModelViewKeys().others);
}

void VLMTopicNodeViewModel::startObservingSubStyle(int which)
{
    // Ties the constant used for the tables here to the count declared with the class; a sub-style
    // added in one place alone stops the build instead of reading past an array.
    static_assert(SubCount == kViewModelSubStyles);
    const auto view = m_observedView.lock();
    // Only a record the view holds: making one for every topic would cost
    // a record and its registrations each, and nothing can change in a
    // record until it is made, which the view announces.
    const auto record =
        view && m_keys
            ? std::static_pointer_cast<VLDTopicMapView>(view)->existingSubStyleForKey(viewModelSubStyleKeys().at(which))
            : nullptr;
    // Never register twice on one record.
    if (!record || m_observedSubStyles[which].lock() == record)
        return;
    stopObservingSubStyle(which);
    m_observedSubStyles[which] = record;
    for (const auto &observation : viewModelSubStyleObservations(which))
        m_keys->addObserver(record.get(), *observation.grouped, observation.options);
}

void VLMTopicNodeViewModel::stopObservingSubStyle(int which)
{
    const auto record = m_observedSubStyles[which].lock();
    m_observedSubStyles[which].reset();
    if (record && m_keys)
        removeSubStyleKeys(*m_keys, record.get(), which);
}

void VLMTopicNodeViewModel::removeSubStyleKeys(VLKVOKeyForwarder &keys, VLObject *record, int which)
{
    for (const auto &observation : viewModelSubStyleObservations(which))
        keys.removeObserver(record, *observation.grouped);
}

// Ends the view model's work for good and goes on to its children; a second call returns at once.
// Observation stops first, then the view model leaves its parent, then it lets go of its
// connector, shape model, cached polygons and layout data.
void VLMTopicNodeViewModel::prepareForRemoval()
{
    if (m_removed)
        return;
    // Marked first: stopping observation then leaves the shape model's
    // change event alone, which goes with the shape model below.
    m_removed = true;
    stopObserving();
    // Leaving the parent may drop the last holder: keep this alive until done.
    ViewModelPtr keptAlive;
    if (m_parent) {
        for (qsizetype i = 0; i < m_parent->m_children.size(); ++i) {
            if (m_parent->m_children.at(i).get() == this) {
                keptAlive = m_parent->m_children.takeAt(i);
                break;
            }
        }
        m_parent = nullptr;
    }
    m_connector.reset();
    // The forwarder is ended and its registration removed while the shape model still exists,
    // since the removal needs its address. The shape model is released only after that.
    if (const auto shapeKeys = std::exchange(m_shapeModelKeys, nullptr)) {
        shapeKeys->end();
        if (m_topicShapeModel)
            shapeKeys->removeObserver(m_topicShapeModel.get(), VLShapeModelChangedEvent);
    }
    if (m_topicShapeModel) {
        m_topicShapeModel->stopObserving();
        m_topicShapeModel.reset();
    }
    m_cachedContentPolygons.clear();
    m_cachedContentParts.clear();
    if (const LayoutDataPtr layoutData = std::exchange(m_latestLayoutData, nullptr))
        layoutData->prepareForRemoval();
    // Each child takes itself out of its parent's list as it is prepared, which would upset a loop
    // over m_children itself. The copy keeps the loop steady and the children alive until it ends.
    const QList<ViewModelPtr> children = m_children;
    for (const ViewModelPtr &child : children)
        child->prepareForRemoval();
    m_children.clear();
}

// --- Handlers ----------------------------------------------------------------------------------------------

void VLMTopicNodeViewModel::layoutInvalidated(const VLNotification &)
{
    if (m_observing)
        invalidateLayout();
}

// Compares the sender with the resources assigned to the topic by address. A topic whose resources
// do not include the sender is not laid out again.
void VLMTopicNodeViewModel::resourceInfoChanged(const VLNotification &notification)
{
    if (!m_observing || !m_topicNode)
        return;
    const auto topic = m_topicNode->topic();
    if (!topic)
        return;
    for (const auto &resource : topic->taskResourceAssignments()) {
        if (static_cast<QObject *>(resource.get()) == notification.object())
            invalidateLayout();
    }
}

// Compares both selections again for the node held now, which may not be the one the relay knew
// this view model by. Attached shapes are found through the node's children and the map, not
// through m_children.
void VLMTopicNodeViewModel::isSelectedChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                        const QVariant &)
{
    if (!m_observing || change.isPrior || !m_topicNode)
        return;
    const bool was = viewModelSelectionHolds(change.oldValue, m_topicNode.get());
    const bool is = viewModelSelectionHolds(change.newValue, m_topicNode.get());
    if (was == is)
        return;
    // The topic and the shapes attached to it show the selection.
    invalidateShapeRender();
    if (!m_mapViewModel)
        return;
    for (const auto &child : m_topicNode->children()) {
        if (!child->isShape())
            continue;
        if (VLMTopicNodeViewModel *viewModel = m_mapViewModel->topicNodeViewModelForTopicNode(child.get()))
            viewModel->invalidateShapeRender();
    }
}

// Only observation ends here. The shape model, the layout data and the place in the tree stay
// until prepareForRemoval.
void VLMTopicNodeViewModel::topicNodeWillBeRemovedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                             const QVariant &)
{
    stopObserving();
}

void VLMTopicNodeViewModel::highlightedChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                         const QVariant &)
{
    if (m_observing && !change.isPrior)
        raiseWindowsStyleEventWithName(QStringLiteral("RenderInvalid"));
}

// The prior call drops the old view's registrations before the new view takes its place. The call
// after the change, like the first one at registration, takes up whatever view the node has by
// then; with none there is nothing to observe.
void VLMTopicNodeViewModel::viewChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                  const QVariant &)
{
    if (!m_observing)
        return;
    if (change.isPrior)
        stopObservingView();
    else
        startObservingView();
}

// Reached in three ways: at registration, around the replacement of a record, and when the view
// has made a record. In the last case the records already watched are left alone by
// startObservingSubStyle.
void VLMTopicNodeViewModel::subStyleReplacedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                       const QVariant &userInfo)
{
    if (!m_observing)
        return;
    const int which = userInfo.toInt();
    if (change.isPrior)
        stopObservingSubStyle(which);
    else
        startObservingSubStyle(which);
}

// Tests m_removed and not m_observing, as its neighbours do: the shape model is still heard after
// stopObserving, and also by view models that never started observing.
void VLMTopicNodeViewModel::modelChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                   const QVariant &)
{
    if (m_removed || change.isPrior)
        return;
    invalidateColors();
    invalidateLayout();
}

void VLMTopicNodeViewModel::textPositionChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                          const QVariant &)
{
    if (m_observing && !change.isPrior)
        invalidateShapeRender();
}

void VLMTopicNodeViewModel::ignoreShapeInLayoutChangedForKeyPath(const QString &, VLObject *,
                                                                 const VLKeyValueChange &change, const QVariant &)
{
    if (m_observing && !change.isPrior)
        invalidateLayout();
}

// A change to a boundary's fill is handed to the parent, whose whole subtree is recoloured. For
// other nodes the subtree is included only when the children inherit the fill, which spares large
// branches a needless refresh.
void VLMTopicNodeViewModel::fillStyleChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                       const QVariant &)
{
    if (!m_observing || change.isPrior || !m_topicNode)
        return;
    if (m_topicNode->isBoundary()) {
        if (VLMTopicNodeViewModel *parent = parentTopicNodeViewModel())
            parent->refreshColorsRecursively();
        return;
    }
    const auto view = m_topicNode->view();
    if (view && view->childrenInheritFillValues())
        refreshColorsRecursively();
    else
        refreshColors();
}

// The subtree is refreshed whether inheritance was turned on or off, since the children's colours
// can change either way.
void VLMTopicNodeViewModel::childrenInheritFillSettingsChangedForKeyPath(const QString &, VLObject *,
                                                                         const VLKeyValueChange &change,
                                                                         const QVariant &)
{
    if (m_observing && !change.isPrior)
        refreshColorsRecursively();
}

void VLMTopicNodeViewModel::lineStyleChangedForKeyPath(const QString &keyPath, VLObject *,
                                                       const VLKeyValueChange &change, const QVariant &)
{
    if (!m_observing || change.isPrior || !m_topicNode)
        return;
    if (m_topicNode->isBoundary()) {
        if (VLMTopicNodeViewModel *parent = parentTopicNodeViewModel())
            parent->refreshColorsRecursively();
        raiseWindowsStyleEventWithName(QStringLiteral("LayoutInvalid"));
    } else {
        const auto view = m_topicNode->view();
        if (view && view->childrenInheritStrokeValues())
            refreshColorsRecursively();
        else
            refreshColors();
    }
    // Of the line keys only these two lead to a relayout, for boundaries as well. The colours have
    // been refreshed by then, so the relayout comes second.
    if (keyPath == QLatin1String("drawsStroke") || keyPath == QLatin1String("strokeWidth"))
        silentRelayout();
}

// Every visible topic of the branch that has a view model is laid out again, this one included.
// Each goes through silentRelayout and so posts its own notification, which makes this costly on a
// large branch.
void VLMTopicNodeViewModel::childrenInheritLineSettingsChangedForKeyPath(const QString &, VLObject *,
                                                                         const VLKeyValueChange &change,
                                                                         const QVariant &)
{
    if (!m_observing || change.isPrior || !m_topicNode)
        return;
    refreshColorsRecursively();
    if (!m_mapViewModel)
        return;
    for (const auto &node : m_topicNode->allVisibleTopicNodesIncludingSelf()) {
        if (VLMTopicNodeViewModel *viewModel = m_mapViewModel->topicNodeViewModelForTopicNode(node.get()))
            viewModel->silentRelayout();
    }
}

void VLMTopicNodeViewModel::effectStyleChangedForKeyPath(const QString &keyPath, VLObject *,
                                                         const VLKeyValueChange &change, const QVariant &)
{
    if (!m_observing || change.isPrior)
        return;
    // These two change how the effect is painted but not how much room it takes, so a redraw is
    // enough.
    if (keyPath == QLatin1String("shadowColor") || keyPath == QLatin1String("reflectionOpacity"))
        raiseWindowsStyleEventWithName(QStringLiteral("RenderInvalid"));
    else
        silentRelayout();
}

void VLMTopicNodeViewModel::layoutInvalidatedForKeyPath(const QString &keyPath, VLObject *,
                                                        const VLKeyValueChange &change, const QVariant &)
{
    if (!m_observing || change.isPrior || !m_topicNode)
        return;
    // The view's settings are invalidated before the layout is, so that a layout started by the
    // next call does not work from the earlier ones.
    if (const auto view = m_topicNode->view())
        view->invalidateAxisLayoutSettings();
    invalidateLayout();
    // Stops the news from going down the tree when nothing changed: 10 replaced by 10 ends here,
    // while 10 replaced by 20 goes on to the children. Two null values are tested separately
    // because null QVariants of different types need not compare equal.
    const bool bothNone = change.oldValue.isNull() && change.newValue.isNull();
    if (bothNone || change.oldValue == change.newValue)
        return;
    const int type = m_topicNode->topicNodeType();
    // Only children of the same node type are told, with the full path, for example
    // "childrenLayoutStyle.repelDistance". The list is copied because the updates may lead to
    // changes in it.
    for (const auto &child : QList<std::shared_ptr<VLDTopicNode>>(m_topicNode->children())) {
        if (child->topicNodeType() == type)
            child->recursivelyTriggerUpdateForStyleSetting(QStringLiteral("childrenLayoutStyle.") + keyPath);
    }
}

void VLMTopicNodeViewModel::childrenColoringModeChangedForKeyPath(const QString &, VLObject *,
                                                                  const VLKeyValueChange &change, const QVariant &)
{
    if (m_observing && !change.isPrior)
        refreshColorsRecursively();
}

void VLMTopicNodeViewModel::shapeTypeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                       const QVariant &)
{
    if (!m_observing || change.isPrior || !m_topicNode || QCoreApplication::closingDown())
        return;
    // Posted before the shape model is replaced, so that editing in progress can finish while the
    // old shape is still there.
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification,
                                                               m_topicNode->derivedMap().get());
    const auto view = m_topicNode->view();
    if (view && view->childrenInheritShapeValues())
        refreshShapeModelRecursively();
    else
        refreshShapeModel();
    raiseWindowsStyleEventWithName(QStringLiteral("ConnectorTypeChanged"));
}

void VLMTopicNodeViewModel::childrenInheritShapeSettingsChangedForKeyPath(const QString &, VLObject *,
                                                                          const VLKeyValueChange &change,
                                                                          const QVariant &)
{
    if (m_observing && !change.isPrior)
        refreshShapeModelRecursively();
}

void VLMTopicNodeViewModel::boundaryShapeSettingsChangedForKeyPath(const QString &keyPath, VLObject *,
                                                                   const VLKeyValueChange &change, const QVariant &)
{
    if (!m_observing || change.isPrior)
        return;
    if (keyPath == QLatin1String("boundaryShapeType"))
        VLNotificationCenter::defaultCenter().postNotificationName(VLUpdateBoundaryInspector, nullptr);
    // For a boundary setting this mostly means a new layout: createShapeModel reads "shapeType"
    // and keeps the present model when that is the same.
    refreshShapeModel();
}

void VLMTopicNodeViewModel::connectionTypeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                            const QVariant &)
{
    if (!m_observing || change.isPrior)
        return;
    // The connectors concerned run from this topic to its children, so the event is raised on the
    // children and not here. Children that are not of the default topic type are passed over.
    for (const ViewModelPtr &child : QList<ViewModelPtr>(m_children)) {
        if (child->topicNode() && child->topicNode()->isDefaultTopicType())
            child->raiseWindowsStyleEventWithName(QStringLiteral("ConnectorTypeChanged"));
    }
}

// Turns the waiting parts into polygons on the first request and clears them, so a second call
// does not append them again: two polygons and three parts give five, then five again. The answer
// refers to the member itself and is emptied by prepareForRemoval; copy it to keep it longer.
const QList<VLMTopicNodeViewModel::PolygonPtr> &VLMTopicNodeViewModel::cachedContentPolygons() const
{
    if (!m_cachedContentParts.isEmpty()) {
        for (const VLMSubtreeOutline::Part &part : std::as_const(m_cachedContentParts))
            m_cachedContentPolygons.append(part.made());
        m_cachedContentParts.clear();
    }
    return m_cachedContentPolygons;
}
