#include "model/VLDTopicNode.h"
#include "model/VLDTopicNodeElementNames.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNodeOutlineNumbering.h"
#include "model/VLDTopicNodeSupport.h"
#include "model/VLLLControlPoint.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDOutlineStyle.h"

#include <QScopeGuard>
#include <mutex>

VL_LOGGER(VLDTopicNode)

const QString VLTopicNodeAddedNotification = QStringLiteral("VLTopicNodeAddedNotification");
const QString VLTopicNodesWillBeRemovedNotification = QStringLiteral("VLTopicNodesWillBeRemovedNotification");
const QString VLTopicNodeWillBeRemoved = QStringLiteral("VLTopicNodeWillBeRemoved");
const QString VLTopicNodeDidModifyChildrenNotification = QStringLiteral("VLTopicNodeDidModifyChildrenNotification");
const QString VLInvalidateThemeStyleHierarchy = QStringLiteral("VLInvalidateThemeStyleHierarchy");
const QString VLLineStartTerminatorChanged = QStringLiteral("VLLineStartTerminatorChanged");
const QString VLLineEndTerminatorChanged = QStringLiteral("VLLineEndTerminatorChanged");
const QString VLLineStartTerminatorScaleChanged = QStringLiteral("VLLineStartTerminatorScaleChanged");
const QString VLLineEndTerminatorScaleChanged = QStringLiteral("VLLineEndTerminatorScaleChanged");
const QString TopicNodeWillBeDeletedNotification = QStringLiteral("TopicNodeWillBeDeleted");
const QString TopicNodeBeingDeallocatedNotification = QStringLiteral("TopicNodeBeingDeallocated");
const QString TopicWillChangeNotification = QStringLiteral("TopicWillChange");
const QString TopicDidChangeNotification = QStringLiteral("TopicDidChange");
const QString InvalidateAllOutlineStrippedTextNotification = QStringLiteral("InvalidateAllOutlineStrippedText");
const QString VLTextNeedsUpdatingNotification = QStringLiteral("VLTextNeedsUpdating");

using namespace VLDTopicNodeElementNames;

using namespace VLDTopicNodeSupport;

namespace {


const QString kParentKey = QStringLiteral("parent");
const QString kTopicKey = QStringLiteral("topic");
const QString kViewKey = QStringLiteral("view");
const QString kMapKey = QStringLiteral("map");

const QStringList &typeWords()
{
    static const QStringList words{QStringLiteral("Topic"),    QStringLiteral("Callout"),
                                   QStringLiteral("Shape"),    QStringLiteral("FloatingTopic"),
                                   QStringLiteral("Boundary"), QStringLiteral("LinkLine")};
    return words;
}


} // namespace

VLDTopicNode::VLDTopicNode(Passkey passkey) : VLDataObject(passkey) {}

VLDTopicNode::~VLDTopicNode()
{
    if (m_indexingMap)
        m_indexingMap->forgetTopicNode(this);
    if (isObserving())
        stopObserving();
    // Whoever kept the node's address (visual controllers, caches) lets go.
    // The notification carries the identifier in its user info: a
    // notification's object is always an object here.
    // Its user info (the address formatted) is put together only for a
    // listener: a closing map lets go of every node at once.
    const QString &beingDeallocated = TopicNodeBeingDeallocatedNotification;
    if (VLNotificationCenter::defaultCenter().hasObservers(beingDeallocated, nullptr))
        post(beingDeallocated, nullptr,
             {{QStringLiteral("pointerString"), pointerString()},
              {QStringLiteral("vlObjectId"), QString(m_vlObjectId)}});
}

// --- Creation and loading -----------------------------------------------------------

VLDTopicNode::NodePtr VLDTopicNode::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDTopicNode>(document);
}

namespace {

// Set while a node is made to be read from its element: loading installs
// the saved view record, so the fresh one is not made first.
thread_local bool g_madeForLoading = false;

// The map whose tree is being read, which each node read straight from its
// saved form joins while it is at hand.
struct TreeReading
{
    std::shared_ptr<VLDMap> map;
    std::vector<std::weak_ptr<VLDTopicNode>> *postLoading = nullptr;
    // Set when the node last read straight got a view made for it.
    bool viewMadeForNode = false;
};
thread_local TreeReading *g_treeReading = nullptr;

} // namespace

// A child's identifier, topic reference and topic, read by its parent before
// the child is read: the look-ups of all the children of a node then wait
// for memory together, not one after the other.
struct VLDTopicNode::ReadAhead
{
    const VLXMLElement *element = nullptr;
    VLObjectIdentifier identifier;
    // Whether the identifier was parsed from the text the element holds
    // (then `nodeKeyed` tells whether it is a UUID in the model's form, and
    // `nodeKey` is its key), so that its filing does not parse it again.
    bool identifierParsed = false;
    bool nodeKeyed = false;
    VLIdentifierIndex<VLDTopicNode>::Key nodeKey;
    // The topic reference, parsed where the element holds it when it is a
    // UUID in the model's form (nearly always), else as text.
    bool keyed = false;
    VLDDocument::TopicKey key;
    QString topicReference;
    VLDTopic *topic = nullptr;
    // Whether the attributes are the usual three in their order, and the
    // type is the usual one.
    bool plainAttributes = false;
    bool typeIsTopic = false;
    bool hasTopicReference() const { return keyed || !topicReference.isEmpty(); }
};

thread_local const VLDTopicNode::ReadAhead *VLDTopicNode::s_readAhead = nullptr;

VLDTopicNode::NodePtr VLDTopicNode::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    g_madeForLoading = true;
    NodePtr node = makeWithElement<VLDTopicNode>(element, document);
    g_madeForLoading = false;
    return node;
}

VLDTopicNode::NodePtr VLDTopicNode::initTreeWithElement(const ElementPtr &element, VLPersistentDocument *document,
                                                        const std::shared_ptr<VLDMap> &map,
                                                        std::vector<std::weak_ptr<VLDTopicNode>> *postLoading)
{
    TreeReading reading{map, postLoading};
    TreeReading *const outer = std::exchange(g_treeReading, map ? &reading : nullptr);
    const auto restore = qScopeGuard([outer] { g_treeReading = outer; });
    return initWithElement(element, document);
}

void VLDTopicNode::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    const bool forLoading = g_madeForLoading;
    g_madeForLoading = false;
    if (forLoading) {
        // The saved element brings identifier and type (an identifier is
        // made only when it has none), and its name: the stand-in element
        // goes as it comes.
        m_typeSet = true;
        return;
    }
    element()->setName(kTopicNode);
    m_vlObjectId = generateUUID();
    writeAttribute(kId, m_vlObjectId);
    // Written at once (no undo step): a new map's root keeps the type word
    // that loading would give it, so a saved document reads back unchanged.
    m_typeSet = true;
    writeAttribute(kType, type());
    const auto view = VLDTopicMapView::initWithDocument(document);
    setView(view);
    view->setExpandedInOutlineView(true);
}

void VLDTopicNode::populateFromElement()
{
    // A branch is read depth first, through this function at each level: it
    // keeps a small frame, so that a tree as deep as a file may hold reads
    // on any stack, and the work of each node is done in the two below.
    std::vector<ElementPtr> childElements;
    // What the parent read ahead for this node, if it did (readWrittenForm
    // takes it; it stays in the parent's frame while this node is read).
    const ReadAhead *ahead = s_readAhead && s_readAhead->element == element().get() ? s_readAhead : nullptr;
    if (!readsWrittenFormsDirectly() || !readWrittenForm(childElements)) {
        s_readAhead = nullptr;
        // Filed before its children are added (which finds them filed
        // already); the setters keep the index in step with the identifier
        // they read.
        if (g_treeReading) {
            g_treeReading->viewMadeForNode = false;
            g_treeReading->map->indexNode(this);
            if (g_treeReading->postLoading)
                g_treeReading->postLoading->push_back(sharedAs<VLDTopicNode>());
        }
        populateThroughSetters();
        if (g_treeReading)
            m_map = g_treeReading->map;
        return;
    }
    if (g_treeReading) {
        // What the map does for every node of a tree it takes as its root,
        // done while this one is at hand (nobody observes it yet).
        // The identifier read ahead is the one the node took.
        if (ahead && ahead->identifierParsed && ahead->identifier == m_vlObjectId)
            g_treeReading->map->indexNode(this, ahead->nodeKeyed, ahead->nodeKey);
        else
            g_treeReading->map->indexNode(this);
        m_map = g_treeReading->map;
        // A view made for the node, with nothing read, has no actions.
        const bool viewMade = std::exchange(g_treeReading->viewMadeForNode, false);
        if (g_treeReading->postLoading && !viewMade)
            g_treeReading->postLoading->push_back(sharedAs<VLDTopicNode>());
    }
    readChildren(childElements);
    VLDTopicNodeStyle::invalidateResolvedStyleValues();
}

void VLDTopicNode::readChildren(std::vector<ElementPtr> &childElements)
{
    // Most nodes of a map are leaves: an empty list's reserve would still
    // allocate.
    if (childElements.empty())
        return;
    m_children.reserve(qsizetype(childElements.size()));
    VLDDocument *root = g_treeReading ? modelRoot() : nullptr;
    if (!root) {
        for (ElementPtr &childElement : childElements)
            adoptReadChild(VLDTopicNode::initWithElement(childElement, persistentDocument()));
        return;
    }
    // Reading a branch adds and removes no topic, so a topic found here is
    // the one the child finds when its turn comes.
    const VLDMap &map = *g_treeReading->map;
    std::vector<ReadAhead> ahead(childElements.size());
    for (size_t i = 0; i < childElements.size(); ++i) {
        ReadAhead &child = ahead[i];
        const VLXMLElement &element = *childElements[i];
        child.element = &element;
        QByteArrayView texts[3];
        child.plainAttributes = element.attributeTextsInOrder({"id", "type", "topic-ref"}, texts);
        child.typeIsTopic = child.plainAttributes && texts[1] == QByteArrayView("Topic");
        // The identifier's text was found above where it stands (one text,
        // not empty, when it is the usual one): read from there rather than
        // looked for again.
        child.identifierParsed = child.plainAttributes && !texts[0].isEmpty();
        if (child.identifierParsed) {
            // Only ASCII text can parse, and then it is the identifier's
            // own characters: the key is what parsing the string would give.
            child.nodeKeyed = VLIdentifierKey::parseUtf8(texts[0].data(), texts[0].size(), &child.nodeKey);
            child.identifier =
                child.nodeKeyed ? VLObjectIdentifier(child.nodeKey) : VLObjectIdentifier(QString::fromUtf8(texts[0]));
        } else {
            child.identifier = element.attributeForName(kId);
        }
        const QByteArrayView reference = child.plainAttributes ? texts[2] : element.attributeTextInPlace(kTopicRef);
        child.keyed = VLIdentifierKey::parseUtf8(reference.data(), reference.size(), &child.key);
        if (child.keyed) {
            root->prefetchTopicById(child.key);
        } else {
            child.topicReference = element.attributeForName(kTopicRef);
            root->prefetchTopicById(child.topicReference);
        }
        if (!child.identifierParsed)
            map.prefetchTopicNodeById(child.identifier.toString());
        else if (child.nodeKeyed)
            map.prefetchTopicNodeById(child.nodeKey);
    }
    for (ReadAhead &child : ahead) {
        child.topic = child.keyed                      ? root->findTopicById(child.key)
                      : child.topicReference.isEmpty() ? nullptr
                                                       : root->findTopicById(child.topicReference);
        if (child.topic)
            child.topic->prefetchForReadTopicNode();
    }
    const auto reset = qScopeGuard([] { s_readAhead = nullptr; });
    for (size_t i = 0; i < childElements.size(); ++i) {
        s_readAhead = &ahead[i];
        adoptReadChild(VLDTopicNode::initWithElement(childElements[i], persistentDocument()));
    }
}

void VLDTopicNode::adoptReadChild(const NodePtr &child)
{
    m_children.append(child);
    child->setPersistentDocument(persistentDocument());
    child->startObserving();
    child->m_parent = sharedAs<VLDTopicNode>();
    // What the child's own observation of its new parent does.
    child->createTopicNodeVisuals();
}

void VLDTopicNode::populateThroughSetters()
{
    // 1. Identifier.
    const QString identifier = attributeValue(kId);
    if (!identifier.isEmpty() && identifier != m_vlObjectId) {
        const QString former = m_vlObjectId;
        m_vlObjectId = identifier;
        if (m_indexingMap)
            m_indexingMap->topicNodeIdentifiersChanged(this, former, oldObjectId());
    } else if (identifier.isEmpty() && m_vlObjectId.isEmpty()) {
        m_vlObjectId = generateUUID();
        if (m_indexingMap)
            m_indexingMap->topicNodeIdentifiersChanged(this, QString(), oldObjectId());
    }
    writeAttribute(kId, m_vlObjectId);

    // 2. Link-line data.
    if (const ElementPtr data = childElement(kLinkLineData)) {
        setIsAutomaticLinkLine(VLNumber::booleanNumberFromString(data->attributeForName(kIsAutomaticLinkLine)));
        if (const ElementPtr pointsElement = VLXML::elementForName(data, kControlPoints)) {
            ControlPoints points;
            for (const ElementPtr &item : pointsElement->elementsForName(kControlPoint)) {
                if (auto point = VLLLControlPoint::objectWithXMLElement(item))
                    points.append(point);
            }
            setLinkLineControlPoints(points);
        }
        VLDDocument *root = modelRoot();
        for (const bool start : {true, false}) {
            const QString reference = data->attributeForName(start ? kStartRef : kEndRef);
            if (reference.isEmpty())
                continue;
            VLDTopicNode *found = root ? root->findTopicNodeById(reference) : nullptr;
            if (!found && root)
                found = root->findTopicNodeByOldId(reference);
            if (found) {
                if (start)
                    setLinkLineStartTopicNode(sharedNode(found));
                else
                    setLinkLineEndTopicNode(sharedNode(found));
                continue;
            }
            const QString message =
                VLLocalizedString("Error loading link line. Topic node with id %1 was not found.").arg(reference);
            VLLogError(message);
            VLAlert alert;
            alert.alertStyle = VLAlertStyle::Critical;
            alert.messageText = VLLocalizedString("Link Line Loading Error");
            alert.informativeText =
                VLLocalizedString("Error loading link line. Topic node with id %1 was not found.\n\nWould you like "
                                  "to continue loading your document, ignoring this link line?")
                    .arg(reference);
            alert.buttonTitles = {VLLocalizedString("No"), VLLocalizedString("Yes")};
            const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
            if (answer != VLAlertPresenter::SecondButtonReturn)
                VLException::raise(QStringLiteral("LinkLineLoadError"), message);
            // Go on without this line: its map keeps only lines with both ends.
            // It still gets a view record, as every node has one.
            if (!view()) {
                const auto view = VLDTopicMapView::initWithDocument(persistentDocument());
                setView(view);
                view->setExpandedInOutlineView(true);
            }
            return;
        }
    }

    // 3. Type.
    setType(attributeValue(kType));

    // 4. Topic.
    const QString topicReference = attributeValue(kTopicRef);
    std::shared_ptr<VLDTopic> topic;
    if (!topicReference.isEmpty()) {
        if (VLDDocument *root = modelRoot()) {
            if (VLDTopic *found = root->findTopicById(topicReference))
                topic = std::static_pointer_cast<VLDTopic>(found->shared_from_this());
        }
    }
    if (!topic && !isBoundary() && !isLinkLine())
        VLException::raise(QStringLiteral("MissingTopic"),
                           QStringLiteral("There is no topic with the id %1 found to match up with the topic node %2")
                               .arg(topicReference.isNull() ? QStringLiteral("(null)") : topicReference, m_vlObjectId));
    setTopic(topic);

    // 5. View record.  A node saved without one gets an empty record read
    // like a saved one, so that it takes the same form in the first save as
    // in every later one.
    if (const ElementPtr viewElement = childElement(kTopicNodeView)) {
        setView(VLDTopicMapView::initWithElement(viewElement, persistentDocument()));
    } else {
        takeViewReadWithout();
    }

    // 6. The line style takes the saved terminators.
    if (const ElementPtr data = childElement(kLinkLineData)) {
        const auto style = m_view->ensureLineStyle();
        if (const ElementPtr end = VLXML::elementForName(data, kEndTerminator)) {
            style->setLineEndTerminator(VLNumber::integerNumberFromString(end->attributeForName(kType)));
            style->setLineEndTerminatorScale(VLNumber::cgFloatNumberFromString(end->attributeForName(kScale)));
        }
        if (const ElementPtr start = VLXML::elementForName(data, kStartTerminator)) {
            style->setLineStartTerminator(VLNumber::integerNumberFromString(start->attributeForName(kType)));
            style->setLineStartTerminatorScale(VLNumber::cgFloatNumberFromString(start->attributeForName(kScale)));
        }
    }
    // 7. The terminator attributes are written again from the line style.
    if (isLinkLine() && m_view && m_view->lineStyle()) {
        writeTerminator(false, false);
        writeTerminator(false, true);
        writeTerminator(true, false);
        writeTerminator(true, true);
    }

    // 8. Children.
    QList<ElementPtr> childElements;
    if (const ElementPtr subTopics = childElement(kSubTopics)) {
        for (const ElementPtr &child : subTopics->elementsForName(kTopicNode))
            childElements.append(child);
    }
    removeAllChildren();
    for (const ElementPtr &childElement : childElements) {
        if (childElement->hasParent())
            childElement->detach();
        addChild(VLDTopicNode::initWithElement(childElement, persistentDocument()));
    }
}

bool VLDTopicNode::readWrittenForm(std::vector<ElementPtr> &childElements)
{
    // What the setters below would do to such an element changes nothing in
    // it (they write each attribute last, in this order, and the view and
    // the children where they stand), so the element is taken as it is and
    // only the model is built: no element moves, no announcements (nobody
    // observes a branch being read), no undo.
    const ElementPtr own = element();
    // What the parent read of this element, if it read ahead.
    const ReadAhead *ahead = std::exchange(s_readAhead, nullptr);
    if (ahead && ahead->element != own.get())
        ahead = nullptr;
    VLPersistentDocument *document = persistentDocument();
    if (!own || !readsAsLoaded(document) || !m_vlObjectId.isEmpty() || m_view || m_viewLeftToMake || m_topic
        || !m_children.isEmpty() || m_indexingMap || isObserving())
        return false;
    if (ahead ? !ahead->plainAttributes : !own->hasAttributeNamesInOrder({"id", "type", "topic-ref"}))
        return false;
    // A node saved without a view record gets a new one, as below.
    const bool savedView = own->hasChildElementNamesInOrder({"topic-node-view", "sub-topics"}, 1);
    if (!savedView && !own->hasChildElementNamesInOrder({"sub-topics"}, 0))
        return false;
    const VLObjectIdentifier identifier = ahead ? ahead->identifier : VLObjectIdentifier(own->attributeForName(kId));
    // Nearly every node is a Topic: that word is matched in place.
    const int typeCode =
        (ahead ? ahead->typeIsTopic : own->hasAttributeValue(kType, "Topic")) ? int(TopicType) : [&own] {
            const QString type = own->attributeForName(kType);
            return type.isEmpty() ? -1 : int(typeWords().indexOf(type));
        }();
    const QString topicReference = ahead ? QString() : own->attributeForName(kTopicRef);
    const bool hasTopicReference = ahead ? ahead->hasTopicReference() : !topicReference.isEmpty();
    if (identifier.isEmpty() || typeCode < 0 || typeCode == LinkLineType || !hasTopicReference)
        return false;
    VLDTopic *found = nullptr;
    if (ahead) {
        found = ahead->topic;
    } else if (VLDDocument *root = modelRoot()) {
        found = root->findTopicById(topicReference);
    }
    if (!found)
        return false;
    // Every child is one of the two elements, in order, so the first and
    // the last child are all there is (no list of them is made).
    const int partCount = own->childCount();
    const ElementPtr firstPart = partCount > 0 ? own->firstChild()->asElement() : nullptr;
    if (partCount == (savedView ? 2 : 1)) {
        const ElementPtr subTopics = partCount == 1 ? firstPart : own->lastChild()->asElement();
        if (subTopics->attributeCount() != 0)
            return false;
        // An empty one goes when the node is read (a node without children
        // has none).
        if (!subTopics->childrenAreAllElementsForName(kTopicNode, childElements))
            return false;
    }

    m_vlObjectId = identifier;
    m_typeSet = true;
    m_topicNodeType = typeCode;

    const auto topic = std::static_pointer_cast<VLDTopic>(found->shared_from_this());
    const NodePtr self = sharedAs<VLDTopicNode>();
    m_topic = topic;
    topic->addReadTopicNode(self);
    m_observesTopicTitle = true;
    // What the first notice of the title does, without the change notices
    // of the row height: nobody observes a node being read.
    if (Rare *rare = m_rare.made())
        rare->cachedRowHeight = 0.0;
    if (const auto map = derivedMap(); map && map->rootTopicNode().get() == this)
        post(MindMapTitleChangedNotification, map.get());

    if (savedView) {
        adoptReadView(VLDTopicMapView::initWithElement(firstPart, document));
    } else if (VLDTopicMapView::insertImpliedElementForLoading(document, own, firstPart)) {
        // Its element goes in front of the children, where setView puts a
        // record.  The record itself, which holds nothing but defaults, is
        // made when first asked for: most are not while the map is read.
        m_viewLeftToMake.store(true, std::memory_order_release);
        if (g_treeReading)
            g_treeReading->viewMadeForNode = true;
    } else {
        takeViewReadWithout();
    }
    return true;
}

void VLDTopicNode::adoptReadView(const std::shared_ptr<VLDTopicMapView> &view)
{
    // What setView does for a record whose element stands where it goes,
    // without the announcement and the undo step of the node's own key.
    m_view = view;
    view->setPersistentDocument(persistentDocument());
    view->setTopicNode(sharedAs<VLDTopicNode>());
    view->startObserving();
}

void VLDTopicNode::makeViewLeftToMake() const
{
    // Records are made on the thread that asks; one at a time, so that a
    // thread that asks while another makes the record waits for it.  The
    // making itself asks again (the record joins its node): it finds the
    // record there.
    static std::recursive_mutex making;
    const std::lock_guard lock(making);
    if (!m_viewLeftToMake.load(std::memory_order_relaxed) || m_view)
        return;
    const_cast<VLDTopicNode *>(this)->makeLeftOutView();
    m_viewLeftToMake.store(false, std::memory_order_release);
}

void VLDTopicNode::makeLeftOutView()
{
    VLPersistentDocument *document = persistentDocument();
    const ElementPtr own = element();
    // What the record would have been made with at once, without an undo
    // step or an announcement: the node has had it all along.
    VLUndoManager *manager = undoManager();
    const bool registering = manager && manager->isUndoRegistrationEnabled();
    if (registering)
        manager->disableUndoRegistration();
    const auto enable = qScopeGuard([manager, registering] {
        if (registering)
            manager->enableUndoRegistration();
    });
    ElementPtr viewElement = own ? childElement(kTopicNodeView) : nullptr;
    std::shared_ptr<VLDTopicMapView> view;
    if (VLDTopicMapView::holdsOnlyImpliedContent(viewElement)) {
        view = VLDTopicMapView::initImpliedWithElement(viewElement, document);
    } else if (viewElement) {
        // Written behind the record's back since: read as saved.
        view = VLDTopicMapView::initWithElement(viewElement, document);
    } else {
        view = VLDTopicMapView::initWithDocument(document);
        view->takeLoadedForm();
        if (own) {
            const ElementPtr subTopics = childElement(kSubTopics);
            own->insertChild(view->element(), subTopics ? subTopics->index() : own->childCount());
        }
    }
    // A record asked for on another thread lives where its node does.
    if (view->thread() != thread())
        view->moveToThread(thread());
    m_view = view;
    adoptReadView(view);
    view->setExpandedInOutlineView(true);
}

void VLDTopicNode::takeViewReadWithout()
{
    if (const auto view = VLDTopicMapView::initImpliedForLoading(persistentDocument(), element())) {
        setView(view);
        view->setExpandedInOutlineView(true);
        return;
    }
    const auto view = VLDTopicMapView::initWithDocument(persistentDocument());
    setView(view);
    view->takeLoadedForm();
    view->setExpandedInOutlineView(true);
}

void VLDTopicNode::performPostLoadingActionsOf(const std::vector<std::weak_ptr<VLDTopicNode>> &nodes)
{
    for (const std::weak_ptr<VLDTopicNode> &weak : nodes)
        if (const NodePtr node = weak.lock(); node && node->m_view)
            node->m_view->performPostLoadingActions();
}

void VLDTopicNode::performPostLoadingActions()
{
    if (m_view)
        m_view->performPostLoadingActions();
    for (const NodePtr &child : QList<NodePtr>(m_children))
        child->performPostLoadingActions();
}

// --- Type ---------------------------------------------------------------------------

int VLDTopicNode::topicNodeTypeFromString(const QString &type)
{
    if (type.isEmpty())
        return TopicType;
    const int code = int(typeWords().indexOf(type));
    if (code < 0)
        VLException::raise(QStringLiteral("Unknown topic type"),
                           QStringLiteral("Topic shape '%1' is not a type recognized by Vellumar").arg(type));
    return code;
}

QString VLDTopicNode::stringFromTopicNodeType(int topicNodeType)
{
    if (topicNodeType < CalloutType || topicNodeType > LinkLineType)
        return typeWords().at(TopicType);
    return typeWords().at(topicNodeType);
}

QString VLDTopicNode::type() const
{
    return m_typeSet ? typeWords().at(m_topicNodeType) : QString();
}

void VLDTopicNode::setType(const QString &type)
{
    QString value = type;
    if (value.isEmpty()) {
        VLUndoManager *manager = undoManager();
        const bool undoingOrRedoing = manager && (manager->isUndoing() || manager->isRedoing());
        value = undoingOrRedoing ? QString() : typeWords().at(TopicType);
    } else if (!typeWords().contains(value)) {
        VLException::raise(QStringLiteral("InvalidTopicType"),
                           QStringLiteral("Topic type '%1' is not valid. Valid types are Topic, Callout, Shape, "
                                          "FloatingTopic, Boundary, LinkLine.")
                               .arg(value));
    }
    willChangeValueForKey(kType);
    willChangeValueForKey(QStringLiteral("topicNodeType"));
    registerUndo<VLDTopicNode>(kType, [old = this->type()](VLDTopicNode &self) { self.setType(old); });
    // Either no word or one of the type words, which the type code names.
    m_typeSet = !value.isNull();
    writeAttribute(kType, value.isEmpty() ? QString() : value);
    m_topicNodeType = topicNodeTypeFromString(value);
    VLDTopicNodeStyle::invalidateResolvedStyleValues();
    if (isObserving())
        observeLineTerminators();
    didChangeValueForKey(QStringLiteral("topicNodeType"));
    didChangeValueForKey(kType);
}

void VLDTopicNode::setTopicNodeType(int topicNodeType)
{
    setType(stringFromTopicNodeType(topicNodeType));
}

// --- Identity -------------------------------------------------------------------------

void VLDTopicNode::chooseNewObjectID()
{
    const QString former = m_vlObjectId;
    m_vlObjectId = generateUUID();
    writeAttribute(kId, m_vlObjectId);
    if (m_indexingMap)
        m_indexingMap->topicNodeIdentifiersChanged(this, former, oldObjectId());
}

void VLDTopicNode::setOldObjectId(const QString &oldObjectId)
{
    const QString former = this->oldObjectId();
    if (m_rare.isMade() || !oldObjectId.isNull())
        m_rare.write().oldObjectId = oldObjectId;
    if (m_indexingMap)
        m_indexingMap->topicNodeIdentifiersChanged(this, m_vlObjectId, former);
}

// --- Tree -----------------------------------------------------------------------------

void VLDTopicNode::setParent(const NodePtr &parent)
{
    willChangeValueForKey(kParentKey);
    m_parent = parent;
    // A move changes what the node's styles inherit.
    VLDTopicNodeStyle::invalidateResolvedStyleValues();
    didChangeValueForKey(kParentKey);
}

void VLDTopicNode::insertObject(const NodePtr &child, int index)
{
    insertObject(child, index, true);
}

void VLDTopicNode::insertObject(const NodePtr &child, int index, bool registeringUndo)
{
    if (!child)
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("Inserting no object into children"));
    checkInsertionIndex(index, countOfChildren(), kChildrenKey);
    // Nothing may nest deeper than a saved file can be read back; undo and
    // redo only put back what was there.
    if (VLUndoManager *manager = undoManager(); !manager || !(manager->isUndoing() || manager->isRedoing())) {
        if (const QString refusal = depthRefusalForBranch(*child); !refusal.isEmpty())
            VLException::raise(QStringLiteral("TopicNodeTooDeep"), refusal);
    }
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Insertion, indexes, kChildrenKey);
    if (registeringUndo)
        registerUndo<VLDTopicNode>(QString(), [child](VLDTopicNode &self) { self.removeChild(child); });
    m_children.insert(index, child);
    child->setPersistentDocument(persistentDocument());
    child->startObserving();
    child->setParent(sharedAs<VLDTopicNode>());
    VLDMap::placeBranchInIndex(child.get(), m_indexingMap);
    placeMemberElement(element(), kSubTopics, child->element(), m_children, index);
    didChange(VLKeyValueChangeKind::Insertion, indexes, kChildrenKey);
    invalidateThumbnailsOfBranch();
}

void VLDTopicNode::addChild(const NodePtr &child)
{
    insertObject(child, countOfChildren());
}

void VLDTopicNode::removeChild(const NodePtr &child)
{
    const int index = child ? int(m_children.indexOf(child)) : -1;
    if (index < 0)
        return;
    const NodePtr kept = child;
    invalidateThumbnailsOfBranch();
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Removal, indexes, kChildrenKey);
    registerUndo<VLDTopicNode>(QString(), [kept, index](VLDTopicNode &self) { self.insertObject(kept, index); });
    kept->setParent(nullptr);
    m_children.removeAt(index);
    VLDMap::placeBranchInIndex(kept.get(), nullptr);
    didChange(VLKeyValueChangeKind::Removal, indexes, kChildrenKey);
    kept->prepareForDeletion();
    // `sub-topics` stands only while there are children, so that undoing
    // the first insertion gives back the element as it was.
    if (m_children.isEmpty())
        detachContainerIfEmpty(childElement(kSubTopics));
}

void VLDTopicNode::removeAllChildren()
{
    const QList<NodePtr> removed = m_children;
    QList<int> indexes;
    for (int i = 0; i < removed.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, kChildrenKey);
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        registerUndo<VLDTopicNode>(QString(), [child = *it](VLDTopicNode &self) { self.addChild(child); });
    invalidateThumbnailsOfBranch();
    m_children.clear();
    for (const NodePtr &child : removed)
        VLDMap::placeBranchInIndex(child.get(), nullptr);
    if (const ElementPtr subTopics = childElement(kSubTopics)) {
        for (const ElementPtr &child : subTopics->childElements())
            child->detach();
        subTopics->detach();
    }
    didChange(VLKeyValueChangeKind::Removal, indexes, kChildrenKey);
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        (*it)->prepareForDeletion();
}

namespace {

// The number of nodes below `top`.
qsizetype topicNodeCountBelow(const VLDTopicNode *top)
{
    qsizetype count = 0;
    QList<const VLDTopicNode *> pending{top};
    while (!pending.isEmpty()) {
        const VLDTopicNode *node = pending.takeLast();
        count += node->children().size();
        for (const VLDTopicNode::NodePtr &child : node->children()) {
            if (!child->children().isEmpty())
                pending.append(child.get());
        }
    }
    return count;
}

// Appends the nodes below `top` in pre-order, iteratively, so deep trees
// cannot exhaust the stack.  The list is sized first: grown step by step, a
// large branch's list asks the allocator for ever larger blocks, each a
// search of the heap (long right after a large teardown).
void appendTopicNodesBelow(QList<VLDTopicNode::NodePtr> &nodes, const VLDTopicNode *top)
{
    nodes.reserve(nodes.size() + topicNodeCountBelow(top));
    QList<const VLDTopicNode *> parents{top};
    QList<int> positions{0};
    while (!parents.isEmpty()) {
        const VLDTopicNode *parent = parents.last();
        int &position = positions.last();
        if (position >= parent->children().size()) {
            parents.removeLast();
            positions.removeLast();
            continue;
        }
        const VLDTopicNode::NodePtr &child = parent->children().at(position++);
        nodes.append(child);
        parents.append(child.get());
        positions.append(0);
    }
}

} // namespace

QList<VLDTopicNode::NodePtr> VLDTopicNode::selfAndAllSubtopics()
{
    QList<NodePtr> nodes{sharedAs<VLDTopicNode>()};
    appendTopicNodesBelow(nodes, this);
    return nodes;
}

QList<VLDTopicNode::NodePtr> VLDTopicNode::allDescendantTopicNodes() const
{
    QList<NodePtr> nodes;
    appendTopicNodesBelow(nodes, this);
    return nodes;
}

bool VLDTopicNode::hasBoundaryChild() const
{
    for (const NodePtr &child : m_children) {
        if (child->isBoundary())
            return true;
    }
    return false;
}

void VLDTopicNode::removeTopicNodeVisuals()
{
    raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
    const auto map = derivedMap();
    if (VLNotificationCenter::defaultCenter().hasObservers(VLTopicNodesWillBeRemovedNotification, map.get()))
        post(VLTopicNodesWillBeRemovedNotification, map.get(),
             {{QStringLiteral("affectedTopics"), variantNodes(selfAndAllSubtopics())}});
}

void VLDTopicNode::createTopicNodeVisuals()
{
    // A node read into a branch that is in no map yet reaches nobody who
    // watches a map; its map announces the branch's top once it is put in.
    const auto map = derivedMap();
    if (VLNotificationCenter::defaultCenter().hasObservers(VLTopicNodeAddedNotification, map.get()))
        post(VLTopicNodeAddedNotification, map.get(),
             {{QStringLiteral("topicNode"), VLObject::variantFromObject(this)}});
    invalidateSimplifiedAttributedString();
}

void VLDTopicNode::notifyChildrenChanged(VLDTopicNode *node)
{
    const auto map = derivedMap();
    if (!map || map->rootTopicNode().get() != this || !node)
        return;
    notifyChildrenChangedWithSet({sharedNode(node)});
}

void VLDTopicNode::notifyChildrenChangedWithSet(const QList<NodePtr> &nodes)
{
    const auto map = derivedMap();
    post(VLTopicNodeDidModifyChildrenNotification, map.get(), {{QStringLiteral("topicNodes"), variantNodes(nodes)}});
}

// --- Relationships ----------------------------------------------------------------------

VLDDocument *VLDTopicNode::modelRoot()
{
    if (VLPersistentDocument *document = persistentDocument()) {
        if (VLDDocument *root = document->vellumarDocument())
            return root;
    }
    if (const auto map = derivedMap())
        return map->document();
    return nullptr;
}

void VLDTopicNode::setTopic(const std::shared_ptr<VLDTopic> &topic)
{
    if (topic == m_topic)
        return;
    willChangeValueForKey(kTopicKey);
    const std::shared_ptr<VLDTopic> old = m_topic;
    registerUndo<VLDTopicNode>(QString(), [old](VLDTopicNode &self) { self.setTopic(old); });
    const NodePtr self = sharedAs<VLDTopicNode>();
    if (old) {
        old->removeTopicNode(self);
        m_observesTopicTitle = false;
    }
    m_topic = topic;
    if (topic)
        topic->addTopicNode(self);
    // A closing document's elements are not written again.
    const VLPersistentDocument *document = persistentDocument();
    if (topic || !document || !document->userIsClosingDocument())
        writeAttribute(kTopicRef, QString());
    if (topic) {
        // The topic tells the nodes that show it of each title change
        // (topicTitleChanged); this is the first notice.
        m_observesTopicTitle = true;
        titleChangedForKeyPath(QStringLiteral("richTextElement"), topic.get(), VLKeyValueChange(), QVariant());
        writeAttribute(kTopicRef, topic->vlObjectId());
    }
    didChangeValueForKey(kTopicKey);

    if (old && old->countOfTopicNodes() == 0) {
        if (VLDDocument *root = modelRoot())
            root->removeTopic(old);
        else
            VLLogDebug(QStringLiteral("Unable to find document to delete topic (could be that it was created outside "
                                      "a document)."));
    }
}

void VLDTopicNode::createTopic()
{
    if (isBoundary() || isLinkLine())
        return;
    const auto topic = VLDTopic::initWithDocument(persistentDocument());
    if (VLDDocument *root = modelRoot())
        root->addTopic(topic);
    else
        VLLogDebug(QStringLiteral("No document to add topic to (could be that the topic node was created outside a "
                                  "persistent document)"));
    setTopic(topic);
}

void VLDTopicNode::setView(const std::shared_ptr<VLDTopicMapView> &view)
{
    setView(view, -1);
}

void VLDTopicNode::setView(const std::shared_ptr<VLDTopicMapView> &view, int elementIndex)
{
    if (m_viewLeftToMake.load(std::memory_order_acquire)) {
        // A record never made, taken away where nothing can bring it back
        // and nothing names its node, goes without being made: only its
        // element is there to take out.
        if (!view && !registersUndo() && !VLDTopicMapView::isPushingAny(this)) {
            willChangeValueForKey(kViewKey);
            m_viewLeftToMake.store(false, std::memory_order_release);
            // A closing document's elements are not written again: they go
            // with its tree.
            const VLPersistentDocument *document = persistentDocument();
            const ElementPtr own = (document && document->userIsClosingDocument()) ? nullptr : element();
            if (own)
                for (const ElementPtr &stale : own->elementsForName(kTopicNodeView))
                    stale->detach();
            didChangeValueForKey(kViewKey);
            return;
        }
        makeViewLeftToMake();
    }
    if (view == m_view)
        return;
    willChangeValueForKey(kViewKey);
    const std::shared_ptr<VLDTopicMapView> old = m_view;
    // Undo puts the old record's element back where it stood.
    const ElementPtr own = element();
    const ElementPtr oldElement = old ? old->element() : nullptr;
    const int oldIndex =
        (own && oldElement && oldElement->hasParent() && oldElement->parent() == own) ? oldElement->index() : -1;
    registerUndo<VLDTopicNode>(QString(), [old, oldIndex](VLDTopicNode &self) { self.setView(old, oldIndex); });
    if (old)
        old->prepareForDeletion();
    m_view = view;
    if (view) {
        view->setPersistentDocument(persistentDocument());
        view->setTopicNode(sharedAs<VLDTopicNode>());
        view->startObserving();
    }
    // The record's element goes in front of the children, where loading
    // leaves it, so that undoing a teardown gives back the same XML.
    if (own) {
        // A record read from this node's own element stays where the file
        // has it, so that a loaded node saves as it was read.
        const ElementPtr viewElement = view ? view->element() : nullptr;
        const bool inPlace = elementIndex < 0 && viewElement && viewElement->parent() == own;
        for (const ElementPtr &stale : own->elementsForName(kTopicNodeView))
            if (!inPlace || stale != viewElement)
                stale->detach();
        if (viewElement && !inPlace) {
            if (view->element()->hasParent())
                view->element()->detach();
            const ElementPtr subTopics = childElement(kSubTopics);
            int index = subTopics ? subTopics->index() : own->childCount();
            if (elementIndex >= 0 && elementIndex <= own->childCount())
                index = elementIndex;
            own->insertChild(view->element(), index);
        }
    }
    didChangeValueForKey(kViewKey);
}

void VLDTopicNode::setMap(const std::shared_ptr<VLDMap> &map)
{
    const auto current = m_map.lock();
    if (map == current)
        return;
    willChangeValueForKey(kMapKey);
    registerUndo<VLDTopicNode>(QString(), [current](VLDTopicNode &self) { self.setMap(current); });
    m_map = map;
    didChangeValueForKey(kMapKey);
}

std::shared_ptr<VLDMap> VLDTopicNode::derivedMap()
{
    if (auto map = m_map.lock())
        return map;
    if (isLinkLine()) {
        if (const NodePtr start = linkLineStartTopicNode())
            return start->derivedMap();
        if (const NodePtr end = linkLineEndTopicNode())
            return end->derivedMap();
        return nullptr;
    }
    for (NodePtr ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
        if (auto map = ancestor->m_map.lock()) {
            setMap(map);
            return map;
        }
    }
    return nullptr;
}

VLDTopicNode::NodePtr VLDTopicNode::rootNode()
{
    const auto map = derivedMap();
    return map ? map->rootTopicNode() : nullptr;
}

VLDataObject::ElementPtr VLDTopicNode::linkLineDataElement()
{
    return childElement(kLinkLineData, true);
}

void VLDTopicNode::setLinkLineStartTopicNode(const NodePtr &node)
{
    const NodePtr current = linkLineStartTopicNode();
    if (node == current)
        return;
    const QString key = QStringLiteral("linkLineStartTopicNode");
    willChangeValueForKey(key);
    registerUndo<VLDTopicNode>(QString(), [current](VLDTopicNode &self) { self.setLinkLineStartTopicNode(current); });
    if (m_rare.isMade() || node)
        m_rare.write().linkLineStartTopicNode = node;
    writeAttribute(linkLineDataElement(), kStartRef, node ? node->vlObjectId() : QString());
    didChangeValueForKey(key);
    invalidateThumbnail();
}

void VLDTopicNode::setLinkLineEndTopicNode(const NodePtr &node)
{
    const NodePtr current = linkLineEndTopicNode();
    if (node == current)
        return;
    const QString key = QStringLiteral("linkLineEndTopicNode");
    willChangeValueForKey(key);
    registerUndo<VLDTopicNode>(QString(), [current](VLDTopicNode &self) { self.setLinkLineEndTopicNode(current); });
    if (m_rare.isMade() || node)
        m_rare.write().linkLineEndTopicNode = node;
    writeAttribute(linkLineDataElement(), kEndRef, node ? node->vlObjectId() : QString());
    didChangeValueForKey(key);
    invalidateThumbnail();
}

void VLDTopicNode::setIsAutomaticLinkLine(const QVariant &isAutomaticLinkLine)
{
    const QString key = QStringLiteral("isAutomaticLinkLine");
    const QVariant value = isAutomaticLinkLine.isValid() ? QVariant(isAutomaticLinkLine.toBool()) : QVariant();
    willChangeValueForKey(key);
    registerUndo<VLDTopicNode>(
        key, [old = rare().isAutomaticLinkLine](VLDTopicNode &self) { self.setIsAutomaticLinkLine(old); });
    if (m_rare.isMade() || value.isValid())
        m_rare.write().isAutomaticLinkLine = value;
    writeAttribute(linkLineDataElement(), kIsAutomaticLinkLine, VLAttributeForm::booleanNumber(value));
    didChangeValueForKey(key);
}

void VLDTopicNode::setLinkLineControlPoints(const std::optional<ControlPoints> &controlPoints)
{
    const QString key = QStringLiteral("linkLineControlPoints");
    willChangeValueForKey(key);
    registerUndo<VLDTopicNode>(
        key, [old = rare().linkLineControlPoints](VLDTopicNode &self) { self.setLinkLineControlPoints(old); });
    if (m_rare.isMade() || controlPoints)
        m_rare.write().linkLineControlPoints = controlPoints;
    ElementPtr pointsElement;
    if (controlPoints) {
        pointsElement = VLXMLElement::initWithName(kControlPoints);
        for (const auto &point : *controlPoints) {
            if (point)
                pointsElement->addChild(point->freshXMLElementNamed(kControlPoint));
        }
    }
    writeChildElement(linkLineDataElement(), kControlPoints, pointsElement);
    didChangeValueForKey(key);
    invalidateThumbnail();
}

// --- Transient state --------------------------------------------------------------------

void VLDTopicNode::setOutlineNumber(const QString &outlineNumber)
{
    willChangeValueForKey(QStringLiteral("outlineNumber"));
    m_outlineNumber = outlineNumber;
    didChangeValueForKey(QStringLiteral("outlineNumber"));
}

void VLDTopicNode::setHighlighted(bool highlighted)
{
    willChangeValueForKey(QStringLiteral("highlighted"));
    if (m_rare.isMade() || highlighted)
        m_rare.write().highlighted = highlighted;
    didChangeValueForKey(QStringLiteral("highlighted"));
}

bool VLDTopicNode::Rare::holdsOnlyDefaults() const
{
    // A link end whose node is gone reads as none, as an unset one does.
    return oldObjectId.isNull() && reportSortingDummyAttribute == 0 && !highlighted && cachedRowHeight == 0.0
           && !isAutomaticLinkLine.isValid() && !linkLineControlPoints && linkLineStartTopicNode.expired()
           && linkLineEndTopicNode.expired() && !animationIntent && highlightTimer.isNull();
}

void VLDTopicNode::setCachedRowHeight(double height)
{
    willChangeValueForKey(QStringLiteral("cachedRowHeight"));
    if (m_rare.isMade() || height != 0.0)
        m_rare.write().cachedRowHeight = height;
    didChangeValueForKey(QStringLiteral("cachedRowHeight"));
}

void VLDTopicNode::setReportSortingDummyAttribute(int value)
{
    willChangeValueForKey(QStringLiteral("reportSortingDummyAttribute"));
    if (m_rare.isMade() || value != 0)
        m_rare.write().reportSortingDummyAttribute = value;
    didChangeValueForKey(QStringLiteral("reportSortingDummyAttribute"));
}

// --- Capabilities -----------------------------------------------------------------------------

bool VLDTopicNode::canAddChild() const
{
    return m_topicNodeType == TopicType || m_topicNodeType == CalloutType || m_topicNodeType == FloatingTopicType;
}

bool VLDTopicNode::canAddTaskData() const
{
    const VLPersistentDocument *document = persistentDocument();
    if (document && document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        return false;
    return canAddChild();
}

bool VLDTopicNode::canAddLinkLine() const
{
    return canAddChild() || m_topicNodeType == ShapeType;
}

bool VLDTopicNode::canHaveReflection() const
{
    return m_topicNodeType != BoundaryType;
}

bool VLDTopicNode::canAddSibling() const
{
    return (m_topicNodeType == TopicType || m_topicNodeType == FloatingTopicType) && parent() != nullptr;
}

bool VLDTopicNode::canAddBoundary() const
{
    return canAddChild() && !hasBoundaryChild();
}

bool VLDTopicNode::canHaveContentImage() const
{
    switch (m_topicNodeType) {
    case ShapeType:
        return m_topic && m_topic->hasTopicText();
    case BoundaryType:
        return false;
    default:
        return true;
    }
}

bool VLDTopicNode::canHaveFill() const
{
    // Lines and flexible lines have no inside; that rule joins in with the
    // resolved shape type of the style records.  Every node can be filled
    // until then.
    return true;
}

bool VLDTopicNode::canAddSubtopicOfType(int topicNodeType) const
{
    switch (static_cast<unsigned>(topicNodeType)) {
    case TopicType:
    case CalloutType:
        return canAddChild();
    case ShapeType:
        return canAddShape();
    case FloatingTopicType:
        return true;
    case BoundaryType:
        return canAddBoundary();
    case LinkLineType:
        return canAddLinkLine();
    default:
        VLException::raise(QStringLiteral("Don't know about that topic type"),
                           QStringLiteral("Topic type %1 is not understood.").arg(topicNodeType));
    }
}

// --- Observation --------------------------------------------------------------------------------

namespace {

// The outline notices reach observing nodes through one registration shared
// by all of them, made on first use.
void installSharedTopicNodeOutlineObservers()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
        // Sent by a node about its own children.
        center.addObserverForName(InvalidateChildrenOutlineNumbersNotification, nullptr,
                                  [](const VLNotification &notification) {
                                      auto *node = qobject_cast<VLDTopicNode *>(notification.object());
                                      if (node && node->isObserving())
                                          node->refreshChildrenOutlineNumbers(0, false);
                                  });
        // Sent by a map about every node it holds.
        center.addObserverForName(InvalidateAllOutlineStrippedTextNotification, nullptr,
                                  [](const VLNotification &notification) {
                                      auto *map = qobject_cast<VLDMap *>(notification.object());
                                      if (!map)
                                          return;
                                      const QList<VLDTopicNode *> nodes = map->allTopicNodes();
                                      for (VLDTopicNode *node : nodes) {
                                          if (node->isObserving())
                                              node->invalidateSimplifiedAttributedString();
                                      }
                                  });
    });
}

} // namespace

void VLDTopicNode::startObserving()
{
    if (isObserving())
        return;
    VLDataObject::startObserving();
    // Its own topic (with prior notices), children and parent.
    setObservesOwnChanges(true);
    // Stopping ends every subscription the node made, its topic's title
    // included; starting again takes the title up again.
    if (m_topic)
        m_observesTopicTitle = true;
    // The outline notices reach observing nodes through one registration
    // shared by all of them, rather than two of each node's own.
    installSharedTopicNodeOutlineObservers();
    observeLineTerminators();
}

void VLDTopicNode::observeLineTerminators()
{
    // Only a link line acts on these notices; other nodes do not listen, so
    // that a large map does not crowd the notification centre.
    if (!isLinkLine() || observedNames().contains(VLLineEndTerminatorChanged))
        return;
    addNotificationCenterObserverForSelector(&VLDTopicNode::lineEndTerminatorChanged, VLLineEndTerminatorChanged);
    addNotificationCenterObserverForSelector(&VLDTopicNode::lineEndTerminatorScaleChanged,
                                             VLLineEndTerminatorScaleChanged);
    addNotificationCenterObserverForSelector(&VLDTopicNode::lineStartTerminatorChanged, VLLineStartTerminatorChanged);
    addNotificationCenterObserverForSelector(&VLDTopicNode::lineStartTerminatorScaleChanged,
                                             VLLineStartTerminatorScaleChanged);
}

void VLDTopicNode::stopObserving()
{
    VLDataObject::stopObserving();
    m_observesTopicTitle = false;
}

void VLDTopicNode::ownValueChangedForKey(const QString &key, bool prior)
{
    VLKeyValueChange change;
    change.isPrior = prior;
    if (key == kParentKey)
        parentChangedForKeyPath(key, this, change, QVariant());
    else if (key == kChildrenKey && !prior)
        childrenChangedForKeyPath(key, this, change, QVariant());
    else if (key == kTopicKey)
        topicChangedForKeyPath(key, this, change, QVariant());
}

void VLDTopicNode::topicChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change, const QVariant &)
{
    post(change.isPrior ? TopicWillChangeNotification : TopicDidChangeNotification, this);
}

void VLDTopicNode::childrenChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &)
{
    const auto map = derivedMap();
    post(VLInvalidateThemeStyleHierarchy, map.get());
    if (const NodePtr root = rootNode())
        root->notifyChildrenChanged(this);
    if (m_children.isEmpty() && m_view)
        m_view->setExpandedInOutlineView(true);
    // Undo and redo restore the check states themselves.
    VLUndoManager *manager = undoManager();
    if (!(manager && (manager->isUndoing() || manager->isRedoing()))) {
        if (const NodePtr top = findTopAutomaticAncestorForTopicNode(sharedAs<VLDTopicNode>()))
            top->setCheckValueFromChildrenWithAncestor(top.get(), nullptr);
    }
}

void VLDTopicNode::parentChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                           const QVariant &)
{
    // A branch outside every map (one being read, or built before it is
    // put in place) has no visuals to take away: listing it on each parent
    // change would cost the square of the depth of a branch read bottom-up.
    // Nor has a branch of the tree a map is reading, which becomes the map's
    // tree only once it is read: its nodes know the map already.
    if (change.isPrior) {
        const bool readBranchJoining = g_treeReading && m_parent.expired();
        if (!readBranchJoining && derivedMap())
            removeTopicNodeVisuals();
    } else {
        createTopicNodeVisuals();
    }
}

void VLDTopicNode::topicTitleChanged(VLDTopic *topic)
{
    if (m_observesTopicTitle && topic && m_topic.get() == topic)
        titleChangedForKeyPath(QStringLiteral("richTextElement"), topic, VLKeyValueChange(), QVariant());
}

void VLDTopicNode::titleChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &)
{
    setCachedRowHeight(0.0);
    const auto map = derivedMap();
    if (map && map->rootTopicNode().get() == this)
        post(MindMapTitleChangedNotification, map.get());
}

void VLDTopicNode::recalculateChildrenOutlineNumbers(const VLNotification &)
{
    refreshChildrenOutlineNumbers(0, false);
}

void VLDTopicNode::invalidateOutlineStrippedText(const VLNotification &)
{
    invalidateSimplifiedAttributedString();
}

bool VLDTopicNode::isOwnLineStyle(const VLNotification &notification) const
{
    return isLinkLine() && m_view && m_view->lineStyle() && notification.object() == m_view->lineStyle().get();
}

void VLDTopicNode::writeTerminator(bool start, bool scale)
{
    const auto style = m_view ? m_view->lineStyle() : nullptr;
    if (!style)
        return;
    const QVariant value = start ? (scale ? style->lineStartTerminatorScale() : style->lineStartTerminator())
                                 : (scale ? style->lineEndTerminatorScale() : style->lineEndTerminator());
    const QString text = scale ? VLAttributeForm::cgFloatNumber(value) : VLAttributeForm::integerNumber(value);
    const QString childName = start ? kStartTerminator : kEndTerminator;
    // A line without terminators keeps `link-line-data` as it is, so that a
    // saved line reads back unchanged.
    const ElementPtr data = childElement(kLinkLineData);
    if (text.isNull() && !(data && VLXML::elementForName(data, childName)))
        return;
    const ElementPtr terminator = VLXML::elementForName(linkLineDataElement(), childName, true);
    writeAttribute(terminator, scale ? kScale : kType, text);
}

void VLDTopicNode::lineEndTerminatorChanged(const VLNotification &notification)
{
    if (isOwnLineStyle(notification))
        writeTerminator(false, false);
}

void VLDTopicNode::lineEndTerminatorScaleChanged(const VLNotification &notification)
{
    if (isOwnLineStyle(notification))
        writeTerminator(false, true);
}

void VLDTopicNode::lineStartTerminatorChanged(const VLNotification &notification)
{
    if (isOwnLineStyle(notification))
        writeTerminator(true, false);
}

void VLDTopicNode::lineStartTerminatorScaleChanged(const VLNotification &notification)
{
    if (isOwnLineStyle(notification))
        writeTerminator(true, true);
}

// --- Teardown -------------------------------------------------------------------------------------

void VLDTopicNode::prepareForDeletion()
{
    const auto map = derivedMap();
    if (map)
        map->removeTopicNodeFromSelection(this);
    post(TopicNodeWillBeDeletedNotification, this);
    if (isBeingRemoved())
        return;
    // The topics the branch gives up leave the pool together at the end.
    VLDDocument *pool = modelRoot();
    if (pool)
        pool->beginTopicRemovalBatch();
    const auto batchEnd = qScopeGuard([pool] {
        if (pool)
            pool->endTopicRemovalBatch();
    });
    prepareForRemovalSteps();
    VLDataObject::prepareForDeletion();
}

void VLDTopicNode::prepareForSubtreeRemoval()
{
    const auto map = derivedMap();
    if (map)
        map->removeTopicNodeFromSelection(this);
    post(TopicNodeWillBeDeletedNotification, this);
    prepareForRemovalSteps();
    if (isObserving()) {
        registerUndo<VLDTopicNode>(QString(), [](VLDTopicNode &self) { self.startObserving(); });
        stopObserving();
    }
}

void VLDTopicNode::prepareForRemovalSteps()
{
    const auto map = derivedMap();
    if (VLNotificationCenter::defaultCenter().hasObservers(VLTopicNodesWillBeRemovedNotification, map.get()))
        post(VLTopicNodesWillBeRemovedNotification, map.get(),
             {{QStringLiteral("affectedTopics"), QVariantList{VLObject::variantFromObject(this)}}});
    raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
    setTopic(nullptr);
    for (const NodePtr &child : QList<NodePtr>(m_children))
        child->prepareForSubtreeRemoval();
    setLinkLineEndTopicNode(nullptr);
    setLinkLineStartTopicNode(nullptr);
    setMap(nullptr);
    setView(nullptr);
}

// --- Thumbnails -----------------------------------------------------------------------------------

void VLDTopicNode::invalidateThumbnail()
{
    VLThumbnailInvalidation::invalidateTopicNode(this);
}

void VLDTopicNode::invalidateThumbnailsOfBranch()
{
    // Walking the branch costs as much as the branch: skip it when nobody
    // listens, and while the document is being read.
    const VLPersistentDocument *document = persistentDocument();
    if (!document || document->documentType() != VLPersistentDocument::InteractiveDocumentType
        || document->isLoadingDocument() || !VLThumbnailInvalidation::hasHandler())
        return;
    for (const NodePtr &node : selfAndAllSubtopics())
        node->invalidateThumbnail();
}
