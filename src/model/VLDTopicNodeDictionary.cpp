// The dictionary form of topic nodes, and pasting copied branches.
//
// Copy, cut, drag and drop, grafting and the duplication of a map move
// topic nodes as dictionaries: a node's dictionary holds its saved element
// as XML text, the dictionaries of its topic, its view record and its
// children, its identifier and its selection mark.  A pasted node never
// adopts the copied element: it keeps its own, with a new identifier, and
// remembers the copied identifier in oldObjectId, through which link-line
// ends inside the pasted set are found again.

#include "model/VLDTopicNodeDictionaryForm.h"

#include "model/VLDTopicNode.h"
#include "model/VLDTopicNodeElementNames.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLCancellation.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNodeSupport.h"
#include "model/VLLLControlPoint.h"
#include "model/VLPasteRollback.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"
#include "styles/VLDLineStyle.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <exception>
#include <optional>
#include <vector>

VL_LOGGER(VLDTopicNodeDictionary)

const QString VLDTopicNode::IsSelectedKey = QStringLiteral("isSelected");
const QString VLDTopicNode::TopicKey = QStringLiteral("topic");
const QString VLDTopicNode::ViewKey = QStringLiteral("view");
const QString VLDTopicNode::OldObjectIdKey = QStringLiteral("oldObjectId");
const QString VLDTopicNode::ChildrenKey = QStringLiteral("children");
const QString VLDTopicNode::TopicNodeTypeKey = QStringLiteral("topicNodeType");
const QString VLDTopicNode::LinkLineStartTopicNodeKey = QStringLiteral("linkLineStartTopicNode");
const QString VLDTopicNode::LinkLineEndTopicNodeKey = QStringLiteral("linkLineEndTopicNode");
const QString VLDTopicNode::ShouldBeKeptKey = QStringLiteral("shouldBeKept");
const QString VLDTopicNode::HasSubSelectionKey = QStringLiteral("hasSubSelection");
const QString VLDTopicNode::ImpliedLeftOutMarker = QStringLiteral("implied-children-left-out");

using namespace VLDTopicNodeElementNames;

using namespace VLDTopicNodeSupport;

namespace {

using ElementPtr = VLDataObject::ElementPtr;
using NodePtr = VLDTopicNode::NodePtr;

const QString kYes = QStringLiteral("YES");

// The topmost ancestor reached through `parent` (the node itself at the top).
VLDTopicNode *topmostAncestor(VLDTopicNode *node)
{
    VLDTopicNode *top = node;
    for (NodePtr up = node->parent(); up; up = up->parent())
        top = up.get();
    return top;
}

// The children of a copied node's dictionary.
QVariantList copiedChildrenOf(const QVariant &entry)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return {};
    return static_cast<const QVariantMap *>(entry.constData())->value(VLDTopicNode::ChildrenKey).toList();
}

// The levels of a copied branch: 1 for a node without children.  Depth
// first, one frame per level (a node's children and the next to visit),
// reading each dictionary once and copying none.
int dictionaryHeight(const QVariantMap &dictionary)
{
    struct Frame
    {
        QVariantList children;
        qsizetype next = 0;
    };
    std::vector<Frame> frames;
    frames.push_back({dictionary.value(VLDTopicNode::ChildrenKey).toList()});
    int height = 1;
    while (!frames.empty()) {
        Frame &frame = frames.back();
        if (frame.next >= frame.children.size()) {
            frames.pop_back();
            continue;
        }
        QVariantList children = copiedChildrenOf(frame.children.at(frame.next++));
        height = qMax(height, int(frames.size()) + 1);
        if (!children.isEmpty())
            frames.push_back({std::move(children)});
    }
    return height;
}

bool isMarked(const QVariantMap &dictionary, const QString &key)
{
    return dictionary.contains(key);
}

// A top-level entry's element, parsed strictly: damaged or foreign XML gives
// none, with a log line.  An entry without element text gives none quietly.
// The parse keeps its names in the target document's dictionary, so that the
// branch moves into it without its names being copied node by node.
VLDTopicNode::ElementPtr strictTopicNodeElement(const QVariantMap &dictionary, VLXMLDocument *target, bool *damaged)
{
    *damaged = false;
    const QVariant text = dictionary.value(VLDataObject::ElementKey);
    if (text.isNull())
        return nullptr;
    VLError error;
    // As VLDataObject::parseCopiedXML reads it: bytes made here are UTF-8
    // and say so; a text from elsewhere is read whatever encoding its
    // declaration names.
    const auto document = text.typeId() == QMetaType::QByteArray
                              ? VLXMLDocument::initWithData(text.toByteArray(), VLXMLNodeOptionsNone, &error, target)
                              : VLXMLDocument::initWithXMLString(text.toString(), VLXMLNodeOptionsNone, &error, target);
    const VLDTopicNode::ElementPtr root = document ? document->rootElement() : nullptr;
    if (root)
        root->detach();
    if (!root) {
        VLLogWarn(QStringLiteral("Ignoring a pasted topic whose XML cannot be read: %1")
                      .arg(error.isNull() ? QStringLiteral("(null)") : error.description()));
        *damaged = true;
        return nullptr;
    }
    if (root->name() != kTopicNode) {
        VLLogWarn(QStringLiteral("Ignoring a pasted item whose XML is <%1>, not a topic").arg(root->name()));
        *damaged = true;
        return nullptr;
    }
    // A copy made here may leave the view records' implied children out:
    // they are taken as left out again, as they were where it was copied.
    if (root->hasAttributeForName(VLDTopicNode::ImpliedLeftOutMarker)) {
        const QString leftOutBy = root->attributeForName(VLDTopicNode::ImpliedLeftOutMarker);
        root->removeAttributeForName(VLDTopicNode::ImpliedLeftOutMarker);
        if (leftOutBy == kTopicNodeView) {
            static const QByteArray viewName = kTopicNodeView.toUtf8();
            VLXMLImpliedContent::restoreLeftOut(root, viewName, VLDTopicMapView::impliedForm());
        } else {
            VLLogWarn(QStringLiteral("A pasted topic says <%1> elements left out their children; read as written")
                          .arg(leftOutBy));
        }
    }
    return root;
}

} // namespace

// --- Making the dictionary ----------------------------------------------------------------

QVariantMap VLDTopicNodeDictionaryForm::dictionaryRepresentation(VLDTopicNode &self)
{
    return self.branchDictionaryRepresentation(true, self.derivedMap().get());
}

// Whether an ancestor of the element, up to (not including) `stop`, declares
// for its descendants: then the element's markup is only right when written
// from a copy.
static bool ancestorsReachInto(const VLDTopicNode::ElementPtr &element, const VLDTopicNode::ElementPtr &stop = nullptr)
{
    for (VLDTopicNode::ElementPtr up = element->parent(); up && up != stop; up = up->parent()) {
        if (VLDataObject::declaresForDescendants(up))
            return true;
    }
    return false;
}

// The text of a branch's element: a document holding the element, written
// compactly (a branch's text is read back by a parser that drops the white
// space between elements, and indentation would make up a good part of a
// deep branch's text).  Written once into a buffer sized for the branch at
// the start: a large branch's text otherwise grows its buffer step by step,
// each step moving it.  When an ancestor's declarations reach into the
// element, the text is that of a copy, which carries them.
// With `leavingOutImplied`, the view records' implied children are left out
// where every record of the branch can say what it leaves out (its form
// names each of them), and the root then carries ImpliedLeftOutMarker.
static QByteArray branchElementData(const VLDataObject::ElementPtr &element, qsizetype topicNodes,
                                    bool ancestorsDeclare, bool leavingOutImplied = false)
{
    static constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // About what a topic node with its view record writes; pages reserved
    // but never written cost nothing.
    constexpr qsizetype bytesPerTopicNode = 1024;
    constexpr qsizetype mostReserved = qsizetype(256) << 20;
    QByteArray text;
    text.reserve(qMin(topicNodes, mostReserved / bytesPerTopicNode) * bytesPerTopicNode
                 + qsizetype(sizeof declaration));
    text.append(declaration, qsizetype(sizeof declaration - 1));
    static const QByteArray viewName = kTopicNodeView.toUtf8();
    const qsizetype start = text.size();
    if (leavingOutImplied && !ancestorsDeclare
        && VLXMLImpliedContent::appendLeavingOutImplied(text, element, viewName, VLDTopicMapView::impliedForm())) {
        // The marker goes among the root's attributes, right after its name.
        static const QByteArray marker = ' ' + VLDTopicNode::ImpliedLeftOutMarker.toUtf8() + "=\"" + viewName + '"';
        text.insert(start + 1 + element->name().toUtf8().size(), marker);
    } else if (ancestorsDeclare)
        element->copy()->appendXMLData(text, VLXMLNodeOptionsNone);
    else
        element->appendXMLData(text, VLXMLNodeOptionsNone);
    text.append('\n');
    return text;
}

// While a branch's dictionary is made: whether the element of the node whose
// children are being written, or one of its ancestors, declares for its
// descendants (-1 outside a branch).  Each child then looks only at the
// elements between it and its parent node's element.
static thread_local int t_parentElementReaches = -1;

QVariantMap VLDTopicNodeDictionaryForm::branchDictionaryRepresentation(VLDTopicNode &self, bool carryingSubtree,
                                                                       VLDMap *map, bool leavingOutImplied)
{
    QVariantMap dictionary;
    const VLDTopicNode::ElementPtr ownElement = self.element();
    const int outerReaches = t_parentElementReaches;
    const auto restoreReaches = qScopeGuard([outerReaches] { t_parentElementReaches = outerReaches; });
    bool reached = true;
    if (ownElement) {
        const NodePtr parentNode = self.parent();
        const VLDTopicNode::ElementPtr parentElement = parentNode ? parentNode->element() : nullptr;
        if (!carryingSubtree && outerReaches >= 0 && parentElement)
            reached = outerReaches == 1 || ancestorsReachInto(ownElement, parentElement);
        else
            reached = ancestorsReachInto(ownElement);
    }
    t_parentElementReaches = ownElement && !reached && !VLDTopicNode::declaresForDescendants(ownElement) ? 0 : 1;
    if (carryingSubtree) {
        // Written afresh each time rather than kept with a copy of the
        // branch to compare against; where it stands, since a branch's
        // element is large and copying it first costs as much again.
        if (ownElement)
            dictionary.insert(VLDTopicNode::ElementKey, branchElementData(ownElement, self.selfAndAllSubtopics().size(),
                                                                          reached, leavingOutImplied));
        dictionary.insert(VLDTopicNode::ClassNameKey, self.className());
        const VLPersistentDocument *document = self.persistentDocument();
        if (document && document->vellumarDocument())
            dictionary.insert(VLDTopicNode::DocAddressKey, document->documentToken());
    } else {
        // The element's text without its `sub-topics`: the children's
        // elements are in the copied top's text and each child's own
        // dictionary, so a node below the top does not carry its subtree
        // again (a branch's copy would otherwise grow with the square of its
        // depth).
        if (ownElement)
            dictionary.insert(VLDTopicNode::ElementKey,
                              VLDTopicNode::elementDataOf(ownElement, kSubTopics, reached ? 1 : 0));
        dictionary.insert(VLDTopicNode::ClassNameKey, self.className());
        const VLPersistentDocument *document = self.persistentDocument();
        if (document && document->vellumarDocument())
            dictionary.insert(VLDTopicNode::DocAddressKey, document->documentToken());
    }
    if (map) {
        if (map->isTopicNodeSelected(&self))
            dictionary.insert(VLDTopicNode::IsSelectedKey, kYes);
    }
    if (self.m_topic)
        dictionary.insert(VLDTopicNode::TopicKey, self.m_topic->dictionaryRepresentation());
    if (self.m_view) {
        // The view record's element stands in the node's: what its
        // ancestors declare is known here.
        std::optional<VLDTopicNode::KnownAncestorDeclarations> known;
        if (ownElement)
            known.emplace(ownElement, t_parentElementReaches == 1);
        dictionary.insert(VLDTopicNode::ViewKey, self.m_view->dictionaryRepresentation());
    }
    dictionary.insert(VLDTopicNode::OldObjectIdKey, self.m_vlObjectId.toString());
    QVariantList children;
    children.reserve(self.m_children.size());
    for (const NodePtr &child : self.m_children) {
        if (!child->isLinkLine())
            children.append(child->branchDictionaryRepresentation(false, map));
    }
    dictionary.insert(VLDTopicNode::ChildrenKey, children);
    dictionary.insert(VLDTopicNode::TopicNodeTypeKey, self.m_topicNodeType);
    if (self.isLinkLine()) {
        if (const NodePtr start = self.linkLineStartTopicNode())
            dictionary.insert(VLDTopicNode::LinkLineStartTopicNodeKey, start->vlObjectId());
        if (const NodePtr end = self.linkLineEndTopicNode())
            dictionary.insert(VLDTopicNode::LinkLineEndTopicNodeKey, end->vlObjectId());
    }
    return dictionary;
}

// --- Filling a node ---------------------------------------------------------------------------

bool VLDTopicNodeDictionaryForm::populateFromDictionary(VLDTopicNode &self, const QVariantMap &dictionary,
                                                        bool inSameDocument, VLPersistentDocument *document,
                                                        VLDTopicNode::ElementPtr withElement)
{
    // 1. The element, and its children's elements set aside.
    VLDTopicNode::ElementPtr source =
        withElement ? withElement : VLDTopicNode::extractElementFromDictionary(dictionary);
    if (source && source->name() != kTopicNode) {
        VLLogWarn(QStringLiteral("Ignoring pasted XML <%1> that is no topic node").arg(source->name()));
        source.reset();
    }
    const VLDTopicNode::ElementPtr subTopics = VLXML::elementForName(source, kSubTopics);
    if (subTopics)
        subTopics->detach();

    // 2. Document and old identifier.
    self.setPersistentDocument(document);
    self.setOldObjectId(dictionary.value(VLDTopicNode::OldObjectIdKey).toString());

    // 3. Link-line data.
    const VLDTopicNode::ElementPtr lineData = VLXML::elementForName(source, kLinkLineData);
    if (lineData) {
        self.setIsAutomaticLinkLine(
            VLNumber::booleanNumberFromString(lineData->attributeForName(kIsAutomaticLinkLine)));
        if (const VLDTopicNode::ElementPtr pointsElement = VLXML::elementForName(lineData, kControlPoints)) {
            VLDTopicNode::ControlPoints points;
            for (const VLDTopicNode::ElementPtr &item : pointsElement->elementsForName(kControlPoint)) {
                if (auto point = VLLLControlPoint::objectWithXMLElement(item))
                    points.append(point);
            }
            self.setLinkLineControlPoints(points);
        }
        VLDDocument *root = document ? document->vellumarDocument() : nullptr;
        for (const bool start : {true, false}) {
            const QString reference = lineData->attributeForName(start ? kStartRef : kEndRef);
            if (reference.isEmpty())
                continue;
            VLDTopicNode *found = root ? root->findTopicNodeById(reference) : nullptr;
            if (!found && root)
                found = root->findTopicNodeByOldId(reference);
            if (!found)
                VLException::raise(
                    QStringLiteral("LinkLineLoadError"),
                    QStringLiteral("Error loading link line. Topic node with id %1 was not found.").arg(reference));
            if (start)
                self.setLinkLineStartTopicNode(sharedNode(found));
            else
                self.setLinkLineEndTopicNode(sharedNode(found));
        }
    }

    // 4. Type.
    if (source)
        self.setType(source->attributeForName(kType));
    if (dictionary.contains(VLDTopicNode::TopicNodeTypeKey))
        self.setTopicNodeType(dictionary.value(VLDTopicNode::TopicNodeTypeKey).toInt());

    // 5. A new topic, pooled, then filled.
    if (dictionary.contains(VLDTopicNode::TopicKey)) {
        const auto topic = VLDTopic::initWithDocument(document);
        if (VLDDocument *root = document ? document->vellumarDocument() : nullptr)
            root->addTopic(topic);
        self.setTopic(topic);
        topic->populateFromDictionary(dictionary.value(VLDTopicNode::TopicKey).toMap(), inSameDocument, document);
    }

    // 6. A new view record, filled from the copied one.  The record (&self)
    // fresh node was made with is still new and unused, so it serves: making
    // another and tearing (&self) one down would double the cost of a paste.
    std::shared_ptr<VLDTopicMapView> view = self.m_view;
    if (!view) {
        view = VLDTopicMapView::initWithDocument(document);
        self.setView(view);
    }
    VLDTopicNode::ElementPtr viewElement = VLXML::elementForName(source, kTopicNodeView);
    if (viewElement)
        viewElement->detach();
    const QVariantMap viewDictionary = dictionary.value(VLDTopicNode::ViewKey).toMap();
    if (viewElement || !viewDictionary.isEmpty())
        view->populateFromDictionary(viewDictionary, inSameDocument, document, viewElement);

    // 7. Line style and terminators.
    if (lineData && self.m_view) {
        const auto style = self.m_view->ensureLineStyle();
        if (const VLDTopicNode::ElementPtr end = VLXML::elementForName(lineData, kEndTerminator)) {
            style->setLineEndTerminator(VLNumber::integerNumberFromString(end->attributeForName(kType)));
            style->setLineEndTerminatorScale(VLNumber::cgFloatNumberFromString(end->attributeForName(kScale)));
        }
        if (const VLDTopicNode::ElementPtr start = VLXML::elementForName(lineData, kStartTerminator)) {
            style->setLineStartTerminator(VLNumber::integerNumberFromString(start->attributeForName(kType)));
            style->setLineStartTerminatorScale(VLNumber::cgFloatNumberFromString(start->attributeForName(kScale)));
        }
        if (self.isLinkLine()) {
            self.writeTerminator(false, false);
            self.writeTerminator(false, true);
            self.writeTerminator(true, false);
            self.writeTerminator(true, true);
        }
    }

    // 8. Selection.
    if (dictionary.value(VLDTopicNode::IsSelectedKey).toString() == kYes) {
        if (const auto map = self.derivedMap())
            map->addTopicNodeToSelection(&self);
    }

    // 9. Children: each is inserted (announced, undoable) before it is
    // filled.  The copied elements pair with the copied dictionaries only
    // when their counts agree; otherwise each dictionary's own element is
    // used, so neither list is read past its end.
    std::vector<VLDTopicNode::ElementPtr> childElements;
    if (subTopics)
        childElements = subTopics->elementsForName(kTopicNode);
    const QVariantList childDictionaries = dictionary.value(VLDTopicNode::ChildrenKey).toList();
    const bool paired = qsizetype(childElements.size()) == childDictionaries.size();
    for (qsizetype i = 0; i < childDictionaries.size(); ++i) {
        // Cancelled work stops filling: the branch keeps the children it
        // has, whole, and the one who started the work drops the copy.
        if (vlIsAmbientWorkCancelled())
            return false;
        const QVariantMap childDictionary = childDictionaries.at(i).toMap();
        const NodePtr child = VLDTopicNode::initWithDocument(self.persistentDocument());
        child->setTopicNodeType(childDictionary.value(VLDTopicNode::TopicNodeTypeKey).toInt());
        VLDTopicNode *parentNode = child->isFloatingTopic() ? topmostAncestor(&self) : (&self);
        parentNode->addChild(child);
        parentNode->registerUndo<VLDTopicNode>(QString(),
                                               [child](VLDTopicNode &self) { self.processUndoRedoForAddChild(child); });
        if (paired) {
            const VLDTopicNode::ElementPtr &childElement = childElements.at(size_t(i));
            childElement->detach();
            child->populateFromDictionary(childDictionary, inSameDocument, self.persistentDocument(), childElement);
        } else {
            child->populateFromDictionary(childDictionary, inSameDocument, self.persistentDocument());
        }
    }
    return true;
}

// --- Pruning a copied branch ------------------------------------------------------------------

void VLDTopicNodeDictionaryForm::tidyMutableDictionaryForPaste(QVariantMap &dictionary)
{
    QVariantList children = dictionary.value(VLDTopicNode::ChildrenKey).toList();
    bool selected = false;
    bool kept = false;
    for (QVariant &child : children) {
        QVariantMap childDictionary = child.toMap();
        VLDTopicNode::tidyMutableDictionaryForPaste(childDictionary);
        child = childDictionary;
        selected = selected || isMarked(childDictionary, VLDTopicNode::IsSelectedKey);
        kept = kept || isMarked(childDictionary, VLDTopicNode::IsSelectedKey)
               || isMarked(childDictionary, VLDTopicNode::ShouldBeKeptKey);
    }
    if (selected) {
        for (qsizetype i = children.size() - 1; i >= 0; --i) {
            const QVariantMap childDictionary = children.at(i).toMap();
            if (!isMarked(childDictionary, VLDTopicNode::IsSelectedKey)
                && !isMarked(childDictionary, VLDTopicNode::ShouldBeKeptKey))
                children.removeAt(i);
        }
    }
    if (dictionary.contains(VLDTopicNode::ChildrenKey))
        dictionary.insert(VLDTopicNode::ChildrenKey, children);
    if (kept)
        dictionary.insert(VLDTopicNode::ShouldBeKeptKey, kYes);
}

// --- Top-level nodes ------------------------------------------------------------------------------

void VLDTopicNodeDictionaryForm::addTopicNodesFromSet(VLDTopicNode &self, QSet<VLDTopicNode *> &set,
                                                      QList<VLDTopicNode *> &ordered)
{
    if (set.isEmpty())
        return;
    if (set.remove(&self))
        ordered.append(&self);
    // Iterative pre-order, so deep trees cannot exhaust the stack.
    QList<const VLDTopicNode *> parents{(&self)};
    QList<int> positions{0};
    while (!parents.isEmpty() && !set.isEmpty()) {
        const VLDTopicNode *parentNode = parents.last();
        int &position = positions.last();
        if (position >= parentNode->m_children.size()) {
            parents.removeLast();
            positions.removeLast();
            continue;
        }
        VLDTopicNode *child = parentNode->m_children.at(position++).get();
        if (set.remove(child))
            ordered.append(child);
        parents.append(child);
        positions.append(0);
    }
}

namespace {

QList<VLDTopicNode *> topLevelNodes(const QList<VLDTopicNode *> &nodes, bool honoringFloatingTopics)
{
    if (nodes.isEmpty())
        return {};
    // One node (the usual copy of a branch) is its own top level, without a
    // walk of the whole map to put it in tree order.
    if (nodes.size() == 1)
        return nodes.first() && !nodes.first()->isLinkLine() ? nodes : QList<VLDTopicNode *>();
    QList<VLDTopicNode *> roots;
    if (honoringFloatingTopics) {
        for (VLDTopicNode *node : nodes) {
            const auto map = node ? node->derivedMap() : nullptr;
            if (map && map->rootTopicNode().get() == node)
                roots.append(node);
        }
    }
    QSet<VLDTopicNode *> candidates;
    for (VLDTopicNode *node : nodes) {
        if (!node || node->isLinkLine())
            continue;
        bool below = false;
        for (VLDTopicNode *other : nodes) {
            if (!other || other == node || other->isLinkLine() || !node->isDescendantOf(other))
                continue;
            // A floating topic below a selected root still counts on its own.
            if (node->isFloatingTopic() && roots.contains(other))
                continue;
            below = true;
            break;
        }
        if (!below)
            candidates.insert(node);
    }
    QList<VLDTopicNode *> ordered;
    VLDTopicNode *first = nodes.first();
    const NodePtr root = first ? first->rootNode() : nullptr;
    if (root)
        root->addTopicNodesFromSet(candidates, ordered);
    return ordered;
}

} // namespace

QList<VLDTopicNode *> VLDTopicNodeDictionaryForm::getTopLevelTopicNodesFromArray(const QList<VLDTopicNode *> &nodes)
{
    return topLevelNodes(nodes, false);
}

QList<VLDTopicNode *> VLDTopicNodeDictionaryForm::getTopLevelTopicNodesFromArrayHonoringFloatingTopics(
    const QList<VLDTopicNode *> &nodes)
{
    return topLevelNodes(nodes, true);
}


// --- Pasting a branch as a loaded one ---------------------------------------------------------
//
// A copied branch whose parts refer to nothing outside it is read the way a
// saved branch is: its element tree (parsed once, from the top's text) gets
// new identifiers, each node's topic is read from its copied element, and
// the nodes, view records and children are built over the copied elements
// with undo registration paused.  The document then records the branch's
// arrival once: each pooled topic, and the insertion of the top.

namespace {

// The document's undo registration, paused for the life of the object.
class PausedUndoRegistration
{
public:
    explicit PausedUndoRegistration(VLUndoManager *manager) : m_manager(manager)
    {
        if (m_manager)
            m_manager->disableUndoRegistration();
    }
    ~PausedUndoRegistration()
    {
        if (m_manager)
            m_manager->enableUndoRegistration();
    }
    PausedUndoRegistration(const PausedUndoRegistration &) = delete;
    PausedUndoRegistration &operator=(const PausedUndoRegistration &) = delete;

private:
    VLUndoManager *m_manager;
};

// What a pasted node's dictionary says, read from it once: the copied
// dictionaries are large and no longer in the cache, so each look-up costs.
struct LoadedPasteNode
{
    QString oldObjectId;
    QVariant topicDictionary; // invalid without a topic
    std::shared_ptr<VLDTopic> topic;
    bool selected = false;
};

// Checks the copied branch (its dictionary and its parsed element) and
// readies its elements to be loaded: new identifiers, each node's topic made
// (unpooled) and referred to.  The nodes come in the order of
// selfAndAllSubtopics.  False when some part needs the dictionary path; the
// element may then have been changed, the document has not.
bool prepareBranchForLoading(const QVariantMap &dictionary, const VLDTopicNode::ElementPtr &element,
                             VLPersistentDocument *document, QList<LoadedPasteNode> &nodes)
{
    // 1. The nodes, checked, in the order of selfAndAllSubtopics.
    QList<VLDTopicNode::ElementPtr> elements;
    QList<std::pair<QVariantMap, VLDTopicNode::ElementPtr>> pending{{dictionary, element}};
    bool top = true;
    while (!pending.isEmpty()) {
        auto [entry, nodeElement] = pending.takeLast();
        if (!nodeElement || nodeElement->name() != kTopicNode || VLXML::elementForName(nodeElement, kLinkLineData))
            return false;
        int type = VLDTopicNode::TopicType;
        try {
            type = VLDTopicNode::topicNodeTypeFromString(nodeElement->attributeForName(kType));
        } catch (const VLException &) {
            return false;
        }
        // The entries read, in one pass over the dictionary (each look-up by
        // key would walk part of a large, cold dictionary again).
        const QVariant *copiedType = nullptr;
        const QVariant *copiedTopic = nullptr;
        const QVariant *copiedChildren = nullptr;
        const QVariant *copiedIdentifier = nullptr;
        const QVariant *copiedSelection = nullptr;
        for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
            const QString &key = it.key();
            if (key == VLDTopicNode::TopicNodeTypeKey)
                copiedType = &it.value();
            else if (key == VLDTopicNode::TopicKey)
                copiedTopic = &it.value();
            else if (key == VLDTopicNode::ChildrenKey)
                copiedChildren = &it.value();
            else if (key == VLDTopicNode::OldObjectIdKey)
                copiedIdentifier = &it.value();
            else if (key == VLDTopicNode::IsSelectedKey)
                copiedSelection = &it.value();
        }
        if (copiedType && copiedType->toInt() != type)
            return false;
        // A floating topic below the top goes to the root of the tree, not
        // under its copied parent.
        if (type == VLDTopicNode::LinkLineType || (!top && type == VLDTopicNode::FloatingTopicType))
            return false;
        const bool hasTopic = copiedTopic != nullptr;
        if (!hasTopic && type != VLDTopicNode::BoundaryType)
            return false;
        top = false;

        std::vector<VLDTopicNode::ElementPtr> childElements;
        if (const VLDTopicNode::ElementPtr subTopics = VLXML::elementForName(nodeElement, kSubTopics))
            childElements = subTopics->elementsForName(kTopicNode);
        const QVariantList childDictionaries = copiedChildren ? copiedChildren->toList() : QVariantList();
        if (qsizetype(childElements.size()) != childDictionaries.size())
            return false;
        for (const QVariant &child : childDictionaries) {
            if (child.typeId() != QMetaType::QVariantMap)
                return false;
        }
        nodes.append(LoadedPasteNode{copiedIdentifier ? copiedIdentifier->toString() : QString(),
                                     hasTopic ? *copiedTopic : QVariant(), nullptr,
                                     copiedSelection && copiedSelection->toString() == kYes});
        elements.append(nodeElement);
        for (qsizetype i = childDictionaries.size() - 1; i >= 0; --i)
            pending.append({childDictionaries.at(i).toMap(), childElements.at(size_t(i))});
    }

    // 2. Their topics, read together.
    QList<QVariantMap> topicDictionaries;
    QList<qsizetype> withTopic;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (nodes.at(i).topicDictionary.isValid()) {
            withTopic.append(i);
            topicDictionaries.append(nodes.at(i).topicDictionary.toMap());
        }
    }
    const QList<std::shared_ptr<VLDTopic>> topics = VLDTopic::initForPasteFromDictionaries(topicDictionaries, document);
    for (qsizetype k = 0; k < withTopic.size(); ++k) {
        if (!topics.at(k))
            return false;
        nodes[withTopic.at(k)].topic = topics.at(k);
    }

    // 3. New identifiers, and the references to the new topics.
    const QStringList identifiers = VLDataObject::generateUUIDs(nodes.size());
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        // Set where they stand: an element in the written form stays so,
        // and is read directly.
        const VLDTopicNode::ElementPtr &nodeElement = elements.at(i);
        nodeElement->setAttribute(kId, identifiers.at(i));
        if (nodes.at(i).topic)
            nodeElement->setAttribute(kTopicRef, nodes.at(i).topic->vlObjectId());
        else
            nodeElement->removeAttributeForName(kTopicRef);
    }
    return true;
}

} // namespace

VLDTopicNode::NodePtr VLDTopicNodeDictionaryForm::pasteBranchAsLoaded(const QVariantMap &dictionary,
                                                                      const VLDTopicNode::ElementPtr &element,
                                                                      VLPersistentDocument *document,
                                                                      QList<NodePtr> *selected)
{
    VLDDocument *root = document ? document->vellumarDocument() : nullptr;
    if (!root || !element)
        return nullptr;
    QList<LoadedPasteNode> prepared;
    {
        const PausedUndoRegistration paused(document->undoManager());
        const VLDTopicNode::ReadingNewBranch reading;
        try {
            if (!prepareBranchForLoading(dictionary, element, document, prepared))
                return nullptr;
        } catch (const VLException &exception) {
            // The dictionary path reads what it can of such a copy.
            VLLogDebug(QStringLiteral("A pasted branch is read from its dictionary: %1").arg(exception.reason()));
            return nullptr;
        }
    }
    // The topics join the pool in one undoable step (an undone paste takes
    // them out together).
    QList<std::shared_ptr<VLDTopic>> topics;
    topics.reserve(prepared.size());
    for (const LoadedPasteNode &each : std::as_const(prepared)) {
        if (each.topic)
            topics.append(each.topic);
    }
    root->addTopicsTogether(topics);
    NodePtr branch;
    {
        const PausedUndoRegistration paused(document->undoManager());
        const VLDTopicNode::ReadingNewBranch reading;
        branch = VLDTopicNode::initWithElement(element, document);
        // The built nodes in pre-order (the order of the prepared ones),
        // walked without listing them: a large branch's list is a large
        // block to ask the allocator for.
        qsizetype position = 0;
        std::vector<VLDTopicNode *> pendingNodes{branch.get()};
        while (!pendingNodes.empty() && position < prepared.size()) {
            VLDTopicNode *node = pendingNodes.back();
            pendingNodes.pop_back();
            const LoadedPasteNode &copied = prepared.at(position++);
            node->setOldObjectId(copied.oldObjectId);
            if (copied.selected && selected)
                selected->append(sharedNode(node));
            const QList<NodePtr> &below = node->children();
            for (qsizetype i = below.size() - 1; i >= 0; --i)
                pendingNodes.push_back(below.at(i).get());
        }
        if (!pendingNodes.empty() || position != prepared.size())
            VLException::raise(
                QStringLiteral("PasteError"),
                QStringLiteral("The pasted branch has other topics than the %1 copied").arg(prepared.size()));
    }
    return branch;
}

// --- Pasting copied topics ------------------------------------------------------------------------

QList<VLDTopicNode::NodePtr> VLDTopicNodeDictionaryForm::pasteTopicNodesFromDictionary(VLDTopicNode &self,
                                                                                       const QVariantMap &copiedTopics,
                                                                                       int index, bool pruneToSelection,
                                                                                       QString *errorReason)
{
    VLPersistentDocument *document = self.persistentDocument();
    VLDDocument *root = document ? document->vellumarDocument() : nullptr;
    VLResourceManager *store = VLResourceManager::resourceManagerForDocument(document);
    const bool inSameDocument = VLDTopicNode::dictionaryIsFromDocument(copiedTopics, document);
    const auto fail = [errorReason](const QString &reason) {
        VLLogError(QStringLiteral("Paste failed: %1").arg(reason));
        if (errorReason)
            *errorReason = reason;
        return QList<NodePtr>();
    };
    if (!self.canAddChild())
        return fail(QStringLiteral("A topic of type %1 cannot take pasted topics.").arg(self.type()));
    if (index < 0 || index > self.countOfChildren())
        index = self.countOfChildren();

    const QVariantList entries = copiedTopics.value(VLDMap::CopiedTopLevelTopicsKey).toList();
    const QVariantList copiedLines = copiedTopics.value(VLDMap::CopiedLinkLinesKey).toList();
    if (entries.isEmpty()) {
        VLLogWarn(QStringLiteral("Nothing to paste: the copied topics hold no topic"));
        return {};
    }

    // Refused as a whole, before anything changes, when a pasted branch
    // would nest deeper than a saved file can be read back.
    for (const QVariant &entry : entries) {
        const QVariantMap dictionary = entry.toMap();
        const bool floating =
            dictionary.value(VLDTopicNode::TopicNodeTypeKey).toInt() == VLDTopicNode::FloatingTopicType;
        const VLDTopicNode *parentNode = floating ? topmostAncestor(&self) : (&self);
        if (const QString refusal = parentNode->depthRefusalForBranchOfHeight(dictionaryHeight(dictionary));
            !refusal.isEmpty())
            return fail(refusal);
    }

    const VLPasteRollback rollback(root, store);
    QList<NodePtr> pasted;
    QList<NodePtr> addedLines;
    const auto map = self.derivedMap();
    try {
        for (const QVariant &entry : entries) {
            if (entry.typeId() != QMetaType::QVariantMap) {
                VLLogWarn(QStringLiteral("Ignoring a pasted item that is no dictionary"));
                continue;
            }
            QVariantMap dictionary = entry.toMap();
            const QString className = dictionary.value(VLDTopicNode::ClassNameKey).toString();
            if (!className.isEmpty() && className != QStringLiteral("VLDTopicNode")) {
                VLLogWarn(QStringLiteral("Ignoring a pasted %1 among copied topics").arg(className));
                continue;
            }
            bool damaged = false;
            const VLDTopicNode::ElementPtr element =
                strictTopicNodeElement(dictionary, document ? document->documentXML().get() : nullptr, &damaged);
            if (damaged)
                continue;
            const int type = dictionary.value(VLDTopicNode::TopicNodeTypeKey).toInt();
            if (type == VLDTopicNode::LinkLineType)
                continue;
            if (pruneToSelection && dictionary.contains(VLDTopicNode::HasSubSelectionKey))
                VLDTopicNode::tidyMutableDictionaryForPaste(dictionary);

            // A branch read as a loaded one when it can be; what it cannot
            // read is built from the dictionary, node by node.
            QList<NodePtr> selectedInBranch;
            const NodePtr loaded =
                element ? VLDTopicNode::pasteBranchAsLoaded(dictionary, element, document, &selectedInBranch) : nullptr;
            const NodePtr node = loaded ? loaded : VLDTopicNode::initWithDocument(document);
            if (!loaded)
                node->setTopicNodeType(type);
            VLDTopicNode *parentNode = type == VLDTopicNode::FloatingTopicType ? topmostAncestor(&self) : (&self);
            if (parentNode == (&self))
                self.insertObject(node, index++);
            else
                parentNode->addChild(node);
            parentNode->registerUndo<VLDTopicNode>(
                QString(), [node](VLDTopicNode &self) { self.processUndoRedoForAddChild(node); });
            pasted.append(node);
            if (loaded) {
                // The nodes whose copies were selected, now in the map.
                if (const auto into = node->derivedMap()) {
                    for (const NodePtr &marked : std::as_const(selectedInBranch))
                        into->addTopicNodeToSelection(marked.get());
                }
            } else {
                // Read node by node, from the element as written.
                if (element)
                    VLXMLImpliedContent::putBackLeftOut(element);
                node->populateFromDictionary(dictionary, inSameDocument, document, element);
            }
        }

        // Link lines: copies of the pasted ends, found by old identifier
        // (no walk of the pasted branches when no line was copied).
        QHash<QString, VLDTopicNode *> byOldId;
        for (const NodePtr &node : copiedLines.isEmpty() ? QList<NodePtr>() : pasted) {
            for (const NodePtr &member : node->selfAndAllSubtopics()) {
                if (!member->oldObjectId().isEmpty() && !byOldId.contains(member->oldObjectId()))
                    byOldId.insert(member->oldObjectId(), member.get());
            }
        }
        for (const QVariant &lineEntry : copiedLines) {
            const QVariantMap line = lineEntry.toMap();
            const QString startId = line.value(VLDTopicNode::LinkLineStartTopicNodeKey).toString();
            const QString endId = line.value(VLDTopicNode::LinkLineEndTopicNodeKey).toString();
            VLDTopicNode *start = byOldId.value(startId);
            VLDTopicNode *end = byOldId.value(endId);
            if (!start && !end)
                continue; // a line of the source map that no pasted node takes part in
            // Within the same map a line to a node that was not copied may
            // keep that end.
            if (inSameDocument && map) {
                if (!start)
                    start = map->findTopicNodeById(startId);
                if (!end)
                    end = map->findTopicNodeById(endId);
            }
            if (!start || !end || !map) {
                VLLogWarn(QStringLiteral("Dropping pasted link line %1: its end %2 is not in (&self) map")
                              .arg(line.value(VLDTopicNode::OldObjectIdKey).toString(), !start ? startId : endId));
                continue;
            }
            VLDTopicNode::ElementPtr lineElement = VLDTopicNode::extractElementFromDictionary(line);
            if (lineElement && lineElement->name() != kTopicNode)
                lineElement.reset();
            // The ends are set to the copies below, not looked up by the fill.
            if (const VLDTopicNode::ElementPtr data = VLXML::elementForName(lineElement, kLinkLineData)) {
                data->removeAttributeForName(kStartRef);
                data->removeAttributeForName(kEndRef);
            }
            const NodePtr copy = VLDTopicNode::initWithDocument(document);
            copy->setTopicNodeType(VLDTopicNode::LinkLineType);
            copy->populateFromDictionary(line, inSameDocument, document, lineElement);
            copy->setTopicNodeType(VLDTopicNode::LinkLineType);
            copy->setLinkLineStartTopicNode(sharedNode(start));
            copy->setLinkLineEndTopicNode(sharedNode(end));
            map->addLinkLine(copy);
            addedLines.append(copy);
        }
        for (const NodePtr &node : pasted)
            node->performPostLoadingActions();
    } catch (const std::exception &exception) {
        QString reason;
        if (const auto *named = dynamic_cast<const VLException *>(&exception))
            reason = QStringLiteral("%1: %2").arg(named->name(), named->reason());
        else
            reason = QString::fromUtf8(exception.what());
        // Take back, undoably, everything the paste did.
        if (map) {
            for (auto it = addedLines.crbegin(); it != addedLines.crend(); ++it)
                map->removeLinkLine(*it);
        }
        for (auto it = pasted.crbegin(); it != pasted.crend(); ++it) {
            if (const NodePtr parentNode = (*it)->parent())
                parentNode->removeChild(*it);
        }
        rollback.restore();
        return fail(reason);
    }
    return pasted;
}
