/*
 * Stores a slide as lists of topic identifiers plus zoom, hidden and selection settings, and turns
 * them into a particular view of a map. applyToMap replays the earlier slides of the same map as
 * expansion marks, opens or closes branches to match, and then has the canvas lay out, frame and
 * animate. prepareForPreviewWithMap works without marks on a map it is given: it opens the slide's
 * branches, closes their neighbours and dims the rest. Both find the nodes to show with
 * calculateSelectedTopicsFromSelection. Once startObserving has run, changes of preview image,
 * zoom and hidden state go out as notifications.
 */
#include "model/VLDPresentationSlide.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLDPresentationSlide)


const QString VLDPresentationSlide::SlideImageChangedNotification = QStringLiteral("VLSlideImageChanged");
const QString VLDPresentationSlide::InvalidateSlideNotification = QStringLiteral("InvalidateSlide");
const QString VLDPresentationSlide::SlideHiddenStatusChangedNotification = QStringLiteral("SlideHiddenStatusChanged");
const QString VLDPresentationSlide::ImageRepresentationType = QStringLiteral("IKImageBrowserNSImageRepresentationType");

namespace {

// Saving and loading share these names, so a change here also changes which files can be read
// back.
const QString TopicNodesName = QStringLiteral("topic-nodes");
const QString CollapsedTopicNodesName = QStringLiteral("collapsed-topic-nodes");
const QString TopicNodeRefName = QStringLiteral("topic-node-ref");
const QString ZoomSettingName = QStringLiteral("zoom-setting");
const QString IsHiddenName = QStringLiteral("is-hidden");
const QString SelectTopicsName = QStringLiteral("select-topics");

// A local static is built on first use, so the provider can be set during start-up without
// depending on the order in which globals are constructed. applyToMap tests it before calling, so
// having none is allowed.
VLSlideCanvasProvider &canvasProvider()
{
    static VLSlideCanvasProvider provider;
    return provider;
}

// --- Tree walking ------------------------------------------------------------------

// The ancestors, nearest first, up to the root.
QList<VLDTopicNode *> ancestorsOf(const VLDTopicNode *node)
{
    // The pointers are borrowed from the tree and keep nothing alive; use the list before the tree
    // changes. A null node gives an empty list.
    QList<VLDTopicNode *> ancestors;
    if (node)
        for (const auto &ancestor : node->parentHierarchy())
            ancestors.append(ancestor.get());
    return ancestors;
}

// The answer depends on what is expanded at the moment, so call this after branches have been
// opened or closed, as applyToMap and setOpacity do.
QList<VLDTopicNode *> visibleNodesWithoutFloating(VLDTopicNode *node)
{
    QList<VLDTopicNode *> nodes;
    if (node)
        for (const auto &visible : node->allVisibleTopicNodesIncludingSelfButExcludingFloatingTopics())
            nodes.append(visible.get());
    return nodes;
}

// The expansion flag of a view record: set and NO.
bool isExplicitlyCollapsed(const VLDTopicNode *node)
{
    // The flag has three states. Unset counts as not collapsed, and so does a node without a view
    // record.
    const auto view = node->view();
    return view && view->isExpandedValue().isValid() && !view->isExpandedValue().toBool();
}

void setExpanded(VLDTopicNode *node, bool expanded)
{
    // A node without a view record is passed over, so callers need no check of their own.
    if (const auto view = node->view())
        view->setIsExpanded(expanded);
}

// The opacity the node is drawn with.
double topicOpacity(const VLDTopicNode *node)
{
    const auto view = node->view();
    return view ? view->topicOpacity() : 1.0;
}

// Dimming for a slide is no edit of the user's: it is not undoable.
void setTopicOpacity(VLDTopicNode *node, double opacity)
{
    const auto view = node->view();
    if (!view || !view->element())
        return;
    // Registration is switched back on only if it was on at entry; otherwise a caller that had
    // turned undo off for a longer stretch would find it enabled again.
    VLUndoManager *manager = view->undoManager();
    const bool registering = manager && manager->isUndoRegistrationEnabled();
    if (registering)
        manager->disableUndoRegistration();
    view->setTopicOpacity(opacity);
    if (registering)
        manager->enableUndoRegistration();
}

} // namespace

// --- Zoom settings ----------------------------------------------------------------------

QString VLDPresentationSlide::stringFromZoomMode(int zoomMode)
{
    // These words go into the zoom-setting attribute and must match those zoomModeFromString
    // accepts. A mode outside the three is written as Normal and so comes back as NormalZoom.
    switch (zoomMode) {
    case DistantZoom:
        return QStringLiteral("Distant");
    case CloseUpZoom:
        return QStringLiteral("CloseUp");
    default:
        return QStringLiteral("Normal");
    }
}

int VLDPresentationSlide::zoomModeFromString(const QString &text)
{
    // The match is exact, capitals included; an empty or unknown text falls through to NormalZoom.
    if (text == u"Distant")
        return DistantZoom;
    if (text == u"CloseUp")
        return CloseUpZoom;
    return NormalZoom;
}

double VLDPresentationSlide::marginForZoomMode(int zoomMode)
{
    // framingRect adds the margin on all four sides, so bounds of 300 by 200 become 400 by 300 in
    // NormalZoom.
    switch (zoomMode) {
    case NormalZoom:
        return 50.0;
    case DistantZoom:
        return 100.0;
    case CloseUpZoom:
        return 1.0;
    default:
        return 0.0;
    }
}

double VLDPresentationSlide::maximumZoomForZoomMode(int zoomMode)
{
    // A ceiling, not a target: framingRect uses it to stop a small selection from being blown up,
    // while a large one may end up at any smaller scale.
    switch (zoomMode) {
    case NormalZoom:
        return 2.0;
    case DistantZoom:
        return 1.0;
    case CloseUpZoom:
        return 100.0;
    default:
        return 1.0;
    }
}

// --- Creation and loading -------------------------------------------------------------------

VLDPresentationSlide::VLDPresentationSlide(Passkey passkey) : VLDataObject(passkey) {}

// startObserving registers the slide as an observer of itself, and those registrations have to go
// while the object is still whole. The check covers slides that never observed or have already
// stopped.
VLDPresentationSlide::~VLDPresentationSlide()
{
    if (isObserving())
        stopObserving();
}

VLDPresentationSlide::SlidePtr VLDPresentationSlide::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDPresentationSlide>(document);
}

VLDPresentationSlide::SlidePtr VLDPresentationSlide::initWithDocument(VLPersistentDocument *document,
                                                                      const QList<VLDTopicNode *> &selectedTopicNodes,
                                                                      const QList<VLDTopicNode *> &collapsedTopicNodes)
{
    // Null nodes are skipped and the order of the rest is kept. Order matters: applyToMap takes
    // the map of the first node it can resolve as the map of the slide.
    const auto slide = initWithDocument(document);
    const auto identifiers = [](const QList<VLDTopicNode *> &nodes) {
        QStringList list;
        for (const VLDTopicNode *node : nodes)
            if (node)
                list.append(node->vlObjectId());
        return list;
    };
    // Going through the setters also fills the element. An empty argument is stored as a set but
    // empty list, which writes an empty container.
    slide->setTopicNodeIds(identifiers(selectedTopicNodes));
    slide->setCollapsedTopicNodeIds(identifiers(collapsedTopicNodes));
    return slide;
}

VLDPresentationSlide::SlidePtr VLDPresentationSlide::initWithElement(const ElementPtr &element,
                                                                     VLPersistentDocument *document)
{
    return makeWithElement<VLDPresentationSlide>(element, document);
}

void VLDPresentationSlide::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(QStringLiteral("presentation-slide"));
    m_vlObjectId = generateUUID();
}

void VLDPresentationSlide::populateFromElement()
{
    // The identifier is made anew on each load and not read from the element, so it cannot serve
    // to recognise a slide after saving and reopening.
    m_vlObjectId = generateUUID();
    // Everything is read before the first setter runs, because the setters write to this same
    // element and could replace what is still to be read.
    const QStringList topicIds = readIdentifierList(VLXML::elementForName(element(), TopicNodesName));
    QStringList collapsedIds;
    for (const QString &identifier : readIdentifierList(VLXML::elementForName(element(), CollapsedTopicNodesName))) {
        // The topics must already be in the document, since an identifier that does not resolve
        // now is dropped and then missing from the rewritten list. The main topic list is not
        // filtered: its unknown identifiers stay stored, and topicNodesFromIds skips them at each
        // use.
        if (findInDocument(identifier))
            collapsedIds.append(identifier);
        else
            VLLogDebug(QStringLiteral("Topic node %1 not found - removing from file.").arg(identifier));
    }
    const int zoom = zoomModeFromString(attributeValue(ZoomSettingName));
    const QVariant hidden = VLNumber::booleanNumberFromString(attributeValue(IsHiddenName));
    const QVariant select = VLNumber::booleanNumberFromString(attributeValue(SelectTopicsName));
    setTopicNodeIds(topicIds);
    setCollapsedTopicNodeIds(collapsedIds);
    setZoomMode(zoom);
    // The fields are plain booleans with no unset state, so an invalid variant has to become
    // false.
    setIsHidden(hidden.isValid() && hidden.toBool());
    setSelectTopics(select.isValid() && select.toBool());
}

VLDPresentationSlide::SlidePtr VLDPresentationSlide::copy() const
{
    // The setters fill the element of the new slide as well as its fields. initWithDocument gives
    // it a fresh identifier, which the last call replaces with the original's, so both slides
    // answer to the same one. Preview images and the image UID are not carried over, and observing
    // is not started.
    const auto slide = initWithDocument(persistentDocument());
    slide->setTopicNodeIds(m_topicNodeIds);
    slide->setCollapsedTopicNodeIds(m_collapsedTopicNodeIds);
    slide->setIsHidden(m_isHidden);
    slide->setSelectTopics(m_selectTopics);
    slide->setZoomMode(m_zoomMode);
    slide->setVlObjectId(m_vlObjectId);
    return slide;
}

void VLDPresentationSlide::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    // Both go through their setters so that observers hear the picture is gone. Setting
    // previewImage here instead would, on an observing slide, make previewImageChangedForKeyPath
    // hand out a new image UID.
    setImageUID(QString());
    setCachedPreviewImage(QImage());
    VLDataObject::prepareForDeletion();
}

// --- Saved values ---------------------------------------------------------------------------

void VLDPresentationSlide::setTopicNodeIds(const std::optional<QStringList> &identifiers)
{
    setValue(&Self::setTopicNodeIds, QStringLiteral("topicNodeIds"), m_topicNodeIds, identifiers,
             [this](const std::optional<QStringList> &stored) { writeIdentifierList(TopicNodesName, stored); });
}

void VLDPresentationSlide::setCollapsedTopicNodeIds(const std::optional<QStringList> &identifiers)
{
    setValue(
        &Self::setCollapsedTopicNodeIds, QStringLiteral("collapsedTopicNodeIds"), m_collapsedTopicNodeIds, identifiers,
        [this](const std::optional<QStringList> &stored) { writeIdentifierList(CollapsedTopicNodesName, stored); });
}

void VLDPresentationSlide::setZoomMode(int zoomMode)
{
    // The field holds a number but the file a word such as "CloseUp", so the slide supplies its
    // own writer in place of setAttributeValue.
    setValue(&Self::setZoomMode, QStringLiteral("zoomMode"), m_zoomMode, zoomMode,
             [this](int stored) { writeAttribute(ZoomSettingName, stringFromZoomMode(stored)); });
}

void VLDPresentationSlide::setIsHidden(bool isHidden)
{
    setAttributeValue(&Self::setIsHidden, QStringLiteral("isHidden"), m_isHidden, isHidden, IsHiddenName,
                      VLAttributeForm::boolean);
}

void VLDPresentationSlide::setSelectTopics(bool selectTopics)
{
    setAttributeValue(&Self::setSelectTopics, QStringLiteral("selectTopics"), m_selectTopics, selectTopics,
                      SelectTopicsName, VLAttributeForm::boolean);
}

void VLDPresentationSlide::writeIdentifierList(const QString &name, const std::optional<QStringList> &identifiers)
{
    // No list leaves the container null, while an empty list makes one without children. Order and
    // duplicates are written as they come, one reference per identifier.
    ElementPtr container;
    if (identifiers) {
        container = VLXMLElement::initWithName(name);
        for (const QString &identifier : *identifiers)
            container->addChild(VLXMLElement::initWithName(TopicNodeRefName, identifier));
    }
    writeChildElement(name, container);
}

QStringList VLDPresentationSlide::readIdentifierList(const ElementPtr &container)
{
    // A missing container and an empty one both read as an empty list, so "none" turns into
    // "empty" after a reload.
    QStringList identifiers;
    if (!container)
        return identifiers;
    for (const auto &child : container->elementsForName(TopicNodeRefName))
        identifiers.append(child->stringValue());
    return identifiers;
}

// --- Transient values -----------------------------------------------------------------------------

void VLDPresentationSlide::setPreviewImage(const QImage &image)
{
    // On an observing slide the closing call leads to previewImageChangedForKeyPath, which reads
    // m_previewImage, so the field must be assigned between the two calls. Equal images are not
    // filtered out: setting the same one twice announces it twice.
    willChangeValueForKey(QStringLiteral("previewImage"));
    m_previewImage = image;
    didChangeValueForKey(QStringLiteral("previewImage"));
}

void VLDPresentationSlide::setCachedPreviewImage(const QImage &image)
{
    willChangeValueForKey(QStringLiteral("cachedPreviewImage"));
    m_cachedPreviewImage = image;
    didChangeValueForKey(QStringLiteral("cachedPreviewImage"));
}

void VLDPresentationSlide::setImageUID(const QString &identifier)
{
    willChangeValueForKey(QStringLiteral("imageUID"));
    m_imageUID = identifier;
    didChangeValueForKey(QStringLiteral("imageUID"));
}

// --- Observation ------------------------------------------------------------------------------------

void VLDPresentationSlide::startObserving()
{
    // A second registration would make each handler run twice per change and post its notification
    // twice.
    if (isObserving())
        return;
    VLDataObject::startObserving();
    // The initial option runs the handler once at registration, so the slide gets an image UID,
    // and a cached copy of any preview it already has, without waiting for a change. Zoom and
    // hidden state go without it, or merely starting to observe would invalidate the slide.
    addObserver(this, QStringLiteral("previewImage"), &Self::previewImageChangedForKeyPath, {},
                VLKeyValueObservingOptionInitial);
    addObserver(this, QStringLiteral("zoomMode"), &Self::zoomModeChangedForKeyPath, {}, 0);
    addObserver(this, QStringLiteral("isHidden"), &Self::hiddenChangedForKeyPath, {}, 0);
}

void VLDPresentationSlide::previewImageChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                         const QVariant &)
{
    // The new UID is set before the post, so a listener that reads it finds the one belonging to
    // the new image.
    setImageUID(generateUUID());
    VLNotificationCenter::defaultCenter().postNotificationName(SlideImageChangedNotification, this);
    // Clearing the preview does not blank the cache: the last real picture stays until another
    // replaces it or prepareForDeletion empties it.
    if (!m_previewImage.isNull())
        setCachedPreviewImage(m_previewImage);
}

void VLDPresentationSlide::zoomModeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                     const QVariant &)
{
    // The sender is the document's model root, and the slide travels in the user info under
    // "slide". A listener that filters by sender has to name the root here, but the slide itself
    // for SlideImageChangedNotification.
    VLNotificationCenter::defaultCenter().postNotificationName(
        InvalidateSlideNotification, modelRoot(), {{QStringLiteral("slide"), VLObject::variantFromObject(this)}});
}

void VLDPresentationSlide::hiddenChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                   const QVariant &)
{
    VLNotificationCenter::defaultCenter().postNotificationName(
        SlideHiddenStatusChangedNotification, modelRoot(),
        {{QStringLiteral("slide"), VLObject::variantFromObject(this)}});
}

QObject *VLDPresentationSlide::modelRoot() const
{
    // Without a document the root is null, and the notifications above go out with no sender.
    const VLPersistentDocument *document = persistentDocument();
    return document ? document->vellumarDocument() : nullptr;
}

// --- Resolving identifiers ----------------------------------------------------------------------------

VLDTopicNode *VLDPresentationSlide::findInDocument(const QString &identifier) const
{
    const VLPersistentDocument *document = persistentDocument();
    const VLDDocument *root = document ? document->vellumarDocument() : nullptr;
    if (!root || identifier.isEmpty())
        return nullptr;
    // The current identifier is tried first, so a node that carries it now wins over one that
    // merely had it earlier.
    if (VLDTopicNode *node = root->findTopicNodeById(identifier))
        return node;
    return root->findTopicNodeByOldId(identifier);
}

QList<VLDTopicNode *> VLDPresentationSlide::topicNodesFromIds(const QStringList &identifiers) const
{
    // Identifiers that do not resolve are logged and left out, so the result can be shorter than
    // the input and positions need not correspond. Duplicates stay.
    QList<VLDTopicNode *> nodes;
    for (const QString &identifier : identifiers) {
        if (VLDTopicNode *node = findInDocument(identifier))
            nodes.append(node);
        else
            VLLogError(QStringLiteral("Unable to find topic node with id %1").arg(identifier));
    }
    return nodes;
}

QList<VLDTopicNode *> VLDPresentationSlide::topicNodesInMap(VLDMap *map, const QStringList &identifiers) const
{
    // The search stays inside the given map instead of going through the document, so a preview
    // works on exactly the map it was handed.
    QList<VLDTopicNode *> nodes;
    if (!map)
        return nodes;
    for (const QString &identifier : identifiers) {
        VLDTopicNode *node = map->findTopicNodeById(identifier);
        if (!node)
            node = map->findTopicNodeByOldId(identifier);
        if (!node) {
            VLLogDebug(QStringLiteral("Unable to find topic node with id %1").arg(identifier));
            continue;
        }
        nodes.append(node);
        // A link line brings its two end topics along, so the preview opens and keeps opaque what
        // the line connects. If the ends are listed as well they appear twice, which the callers
        // absorb with sets or by skipping repeats.
        if (node->isLinkLine()) {
            if (const auto start = node->linkLineStartTopicNode())
                nodes.append(start.get());
            if (const auto end = node->linkLineEndTopicNode())
                nodes.append(end.get());
        }
    }
    return nodes;
}

// --- Slide content ------------------------------------------------------------------------------------------

QList<VLDTopicNode *> VLDPresentationSlide::calculateSelectedTopicsFromSelection(
    const QList<VLDTopicNode *> &selection, bool automaticallyIncludeBoundary,
    const QList<VLDTopicNode *> &collapsedTopics) const
{
    // The list may collect a node more than once. inResult serves to skip selected nodes that an
    // earlier branch already brought in, and the loop at the end removes the repeats.
    QList<VLDTopicNode *> result;
    QSet<VLDTopicNode *> inResult;
    const auto add = [&](VLDTopicNode *node) {
        result.append(node);
        inResult.insert(node);
    };
    const QSet<VLDTopicNode *> collapsed(collapsedTopics.cbegin(), collapsedTopics.cend());

    for (VLDTopicNode *node : selection) {
        if (!node || inResult.contains(node))
            continue;
        // A selected node with another selected node below it stands for itself only. With A and
        // its child B selected, A is added alone and B with its visible branch, while A's other
        // child C stays out. With only A selected, the whole visible branch of A comes in.
        bool coversOthers = false;
        for (VLDTopicNode *other : selection) {
            // Floating topics and shapes do not count as covered: picking A together with a shape
            // beneath it still takes in A's branch.
            if (other && other != node && !other->isFloatingTopic() && !other->isShape()
                && other->isDescendantOf(node)) {
                coversOthers = true;
                break;
            }
        }
        if (coversOthers) {
            add(node);
        } else if (!collapsed.isEmpty()) {
            // Down to the collapsed nodes, whatever is expanded now.
            QList<VLDTopicNode *> stack{node};
            // A collapsed node is added itself, but the walk does not go below it.
            while (!stack.isEmpty()) {
                VLDTopicNode *current = stack.takeLast();
                add(current);
                if (collapsed.contains(current))
                    continue;
                const auto &children = current->children();
                // Pushed last to first, because the stack hands back the latest entry: children x,
                // y, z are pushed as z, y, x and visited as x, y, z.
                for (auto it = children.crbegin(); it != children.crend(); ++it)
                    if (!(*it)->isFloatingTopic())
                        stack.append(it->get());
            }
        } else {
            for (VLDTopicNode *visible : visibleNodesWithoutFloating(node))
                add(visible);
        }
        // A selected link line belongs on the slide even when the walk above did not return it.
        if (node->isLinkLine() && !inResult.contains(node))
            add(node);
        // Selecting a boundary means what it surrounds, so the visible branch of its parent comes
        // along.
        if (automaticallyIncludeBoundary && node->isBoundary()) {
            if (const auto parentNode = node->parent())
                for (VLDTopicNode *visible : visibleNodesWithoutFloating(parentNode.get()))
                    add(visible);
        }
    }
    // This pass goes over the original selection, not the result. It climbs from each selected
    // node to the root, so a topic deep inside a bounded branch brings in that outer boundary too.
    if (automaticallyIncludeBoundary) {
        for (VLDTopicNode *node : selection) {
            if (!node)
                continue;
            QList<VLDTopicNode *> chain{node};
            chain.append(ancestorsOf(node));
            for (VLDTopicNode *member : chain)
                if (const auto boundary = member->boundary())
                    add(boundary.get());
        }
    }
    // The first occurrence decides the position: A, B, A, C becomes A, B, C.
    QList<VLDTopicNode *> unique;
    QSet<VLDTopicNode *> seen;
    for (VLDTopicNode *node : result) {
        if (!seen.contains(node)) {
            seen.insert(node);
            unique.append(node);
        }
    }
    return unique;
}

QList<VLDTopicNode *> VLDPresentationSlide::entryNodes(const QList<VLDTopicNode *> &nodes)
{
    // A node is an entry unless its whole line of ancestors is on the slide. With root R, child A
    // and grandchild B, a slide of A and B has both as entries because R is missing; a slide of R,
    // A and B has only R.
    const QSet<VLDTopicNode *> onSlide(nodes.cbegin(), nodes.cend());
    QList<VLDTopicNode *> entries;
    for (VLDTopicNode *node : nodes) {
        if (!node || entries.contains(node))
            continue;
        const QList<VLDTopicNode *> ancestors = ancestorsOf(node);
        const bool entry = ancestors.isEmpty()
                           || std::any_of(ancestors.cbegin(), ancestors.cend(),
                                          [&onSlide](VLDTopicNode *a) { return !onSlide.contains(a); });
        if (entry)
            entries.append(node);
    }
    return entries;
}

// --- Expand-for-slide marks ---------------------------------------------------------------------------------

void VLDPresentationSlide::setBranchExpandedStatusForTopLevelTopics(const QList<VLDTopicNode *> &topLevelTopics,
                                                                    const VLDPresentationSlide *slide)
{
    for (VLDTopicNode *entry : topLevelTopics) {
        // The ancestors are marked so the entry can be seen, then the branch below gets its own
        // marks. Where branches overlap, the entry handled later overwrites the earlier one.
        setBranchExpandedStatusForTopicNode(entry, slide);
        setIsExpandedStatusForTopicNode(entry, slide);
    }
    // The ends of link lines wait until all entries are done. Marking a branch clears the mark on
    // its collapsed nodes, and in a shared loop that could close the way to an end again.
    for (VLDTopicNode *entry : topLevelTopics) {
        if (!entry->isLinkLine())
            continue;
        if (const auto start = entry->linkLineStartTopicNode())
            setBranchExpandedStatusForTopicNode(start.get(), slide);
        if (const auto end = entry->linkLineEndTopicNode())
            setBranchExpandedStatusForTopicNode(end.get(), slide);
    }
}

void VLDPresentationSlide::setBranchExpandedStatusForTopicNode(VLDTopicNode *node, const VLDPresentationSlide *)
{
    // Only the ancestors are marked; whether the node itself opens is left to
    // setIsExpandedStatusForTopicNode.
    for (VLDTopicNode *ancestor : ancestorsOf(node))
        if (const auto view = ancestor->view())
            view->setExpandForSlide(true);
}

void VLDPresentationSlide::setIsExpandedStatusForTopicNode(VLDTopicNode *node, const VLDPresentationSlide *slide)
{
    // Without a slide nothing counts as collapsed, and the whole branch is marked open.
    const QList<VLDTopicNode *> collapsedList =
        slide ? slide->topicNodesFromIds(slide->collapsedTopicNodeIds()) : QList<VLDTopicNode *>();
    const QSet<VLDTopicNode *> collapsed(collapsedList.cbegin(), collapsedList.cend());
    QList<VLDTopicNode *> stack{node};
    while (!stack.isEmpty()) {
        VLDTopicNode *current = stack.takeLast();
        const bool isCollapsed = collapsed.contains(current);
        // A collapsed node is set to false explicitly, which takes back a mark left by an earlier
        // slide. Nodes below it are not visited and keep the marks they have.
        if (const auto view = current->view())
            view->setExpandForSlide(!isCollapsed);
        if (isCollapsed)
            continue;
        for (const auto &child : current->children())
            stack.append(child.get());
    }
}

// --- Showing ----------------------------------------------------------------------------------------------------

QRectF VLDPresentationSlide::framingRect(const QRectF &bounds, const QRectF &visible, double viewScale, int zoomMode)
{
    const double margin = marginForZoomMode(zoomMode);
    // The checks that follow are phrased as "not greater than zero" so that NaN fails them too.
    // The empty rectangle returned then tells applyToMap to leave the view where it is.
    QRectF rect = bounds.adjusted(-margin, -margin, margin, margin);
    // Nothing sensible to frame: no area, no visible area, no scale.
    if (!(rect.width() > 0.0) || !(rect.height() > 0.0) || !(visible.width() > 0.0) || !(visible.height() > 0.0)
        || !(viewScale > 0.0) || !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return QRectF();
    // The scale the view would end up with: the tighter of the two fits, times the present scale.
    // Bounds of 100 by 50 in NormalZoom grow to 200 by 150; in a visible area of 800 by 600 at
    // scale 1 that gives 4, above the limit of 2, so the rectangle is doubled to 400 by 300.
    const double scale = std::min(visible.width() / rect.width(), visible.height() / rect.height()) * viewScale;
    const double largest = maximumZoomForZoomMode(zoomMode);
    if (scale > largest) {
        const double factor = scale / largest;
        // setSize keeps the top left corner in place, so the centre is noted first and restored
        // afterwards.
        const QPointF centre = rect.center();
        rect.setSize(rect.size() * factor);
        rect.moveCenter(centre);
    }
    // The rectangle takes on the proportions of the visible area by growing one side, never by
    // shrinking, so nothing is cut off. For 800 by 600 the ratio is 0.75: a 400 by 100 rectangle
    // becomes 400 by 300, and a 100 by 300 one also 400 by 300.
    const double visibleRatio = visible.height() / visible.width();
    const double rectRatio = rect.height() / rect.width();
    const QPointF centre = rect.center();
    if (visibleRatio > rectRatio)
        rect.setHeight(rect.width() * visibleRatio);
    else if (visibleRatio < rectRatio)
        rect.setWidth(rect.height() / visibleRatio);
    rect.moveCenter(centre);
    return rect;
}

void VLDPresentationSlide::setCanvasProvider(VLSlideCanvasProvider provider)
{
    // The provider is shared, so this changes the canvas lookup for all slides.
    canvasProvider() = std::move(provider);
}

void VLDPresentationSlide::applyToMap()
{
    // 1. The slide's nodes and their map.
    const QStringList identifiers = topicNodeIds();
    if (identifiers.isEmpty())
        return;
    const QList<VLDTopicNode *> nodes = topicNodesFromIds(identifiers);
    if (nodes.isEmpty())
        return;
    const auto map = nodes.first()->derivedMap();
    VLPersistentDocument *document = persistentDocument();
    VLDDocument *root = document ? document->vellumarDocument() : nullptr;
    if (!map || !root)
        return;
    VLDMap *previouslySelected = root->selectedMap();
    // Noted before anything changes, because it decides both the animation duration here and
    // whether the map is switched at the end.
    const bool onSelectedMap = previouslySelected == map.get();
    // All early returns lie above this line, so a slide that cannot be resolved leaves the map
    // untouched.
    map->setSlide(this);

    // 2. The canvas that shows the map.
    const std::shared_ptr<VLSlideCanvas> canvas = canvasProvider() ? canvasProvider()(map.get()) : nullptr;
    // Without a canvas the marks, expansion, selection and map switch still happen; only layout,
    // framing and animation are skipped.
    double rememberedDuration = 0.0;
    if (canvas) {
        // The canvas is used beyond this call, so its duration is remembered here and put back
        // once the animations have been started.
        rememberedDuration = canvas->animationDuration();
        canvas->setAnimationDuration(onSelectedMap ? 1.0 : 0.1);
    }

    // 3.-4. Marks: those of the earlier slides of this map, then this one's.
    const QList<VLDTopicNode *> allNodes = map->allTopicNodes();
    // Marks remain on the view records from the slide applied before, so they are wiped before the
    // replay.
    for (VLDTopicNode *node : allNodes)
        if (const auto view = node->view())
            view->setExpandForSlide(false);
    // The replay follows presentation order and stops at this slide: the third slide of a map
    // builds on the first two, so branches they opened stay open unless a later one collapses
    // them. Slides whose first resolvable topic lies in another map are passed over.
    for (const auto &other : root->presentationSlides()) {
        if (other.get() == this)
            break;
        const QList<VLDTopicNode *> otherNodes = other->topicNodesFromIds(other->topicNodeIds());
        if (otherNodes.isEmpty() || otherNodes.first()->derivedMap() != map)
            continue;
        setBranchExpandedStatusForTopLevelTopics(entryNodes(otherNodes), other.get());
    }
    // This slide comes last so that its own collapsed topics override what earlier slides opened.
    setBranchExpandedStatusForTopLevelTopics(entryNodes(nodes), this);

    // 5. Each node's anchor: its deepest ancestor below which nothing is
    // hidden yet (the root is its own).
    QHash<VLDTopicNode *, QString> anchors;
    // Done for all nodes before step 6, because opening and closing branches changes what isHidden
    // answers. On the path R, A, B, C with B hidden, the loop stops at B and the anchor of C is A.
    for (VLDTopicNode *node : allNodes) {
        QList<VLDTopicNode *> fromRoot = ancestorsOf(node);
        std::reverse(fromRoot.begin(), fromRoot.end());
        VLDTopicNode *anchor = fromRoot.isEmpty() ? node : fromRoot.first();
        for (VLDTopicNode *ancestor : fromRoot) {
            if (ancestor->isHidden())
                break;
            anchor = ancestor;
        }
        anchors.insert(node, anchor->vlObjectId());
    }

    // 6. Expand what the marks ask for and collapse the rest.
    for (VLDTopicNode *node : allNodes) {
        const auto view = node->view();
        if (!view)
            continue;
        const bool marked = view->expandForSlide();
        // Only direct children of the node are exempt from the animation; nodes of other types
        // further down still get an intent.
        const auto ownNonTopicChild = [node](VLDTopicNode *d) {
            const auto parentNode = d->parent();
            return parentNode.get() == node && !d->isDefaultTopicType();
        };
        // Only nodes whose state disagrees with their mark are touched. An unset flag counts as
        // open, so a marked node with an unset flag is left alone and an unmarked one is closed.
        if (marked && isExplicitlyCollapsed(node)) {
            if (canvas) {
                // The intents use the anchors recorded earlier, so a topic about to appear is tied
                // to an ancestor that was already showing.
                for (const auto &descendant : node->allDescendantTopicNodes())
                    if (!ownNonTopicChild(descendant.get()))
                        descendant->setAnimationIntent(canvas->intentWithIntent(0, anchors.value(descendant.get())));
            }
            setExpanded(node, true);
        } else if (!marked && !isExplicitlyCollapsed(node)) {
            if (canvas) {
                for (const auto &descendant : node->allDescendantTopicNodes()) {
                    if (ownNonTopicChild(descendant.get()))
                        continue;
                    // When closing, the node itself is the anchor, as it is what remains of the
                    // branch. The intent is processed at once, before setExpanded closes the
                    // branch below.
                    descendant->setAnimationIntent(canvas->intentWithIntent(1, node->vlObjectId()));
                    canvas->processIntendedAnimationForTopicNode(descendant.get());
                }
            }
            setExpanded(node, false);
        }
    }

    // 7.-10. Lay out, then frame the shown nodes.
    const QList<VLDTopicNode *> shown = calculateSelectedTopicsFromSelection(nodes, false, {});
    if (canvas) {
        // Opening and closing branches moves topics, so the layout has to be complete before their
        // bounds are measured.
        canvas->layoutSynchronouslyForcingImmediateProcessing();
        const QRectF rect =
            framingRect(canvas->boundsOfTopicNodes(shown), canvas->visibleRect(), canvas->viewScale(), m_zoomMode);
        // An empty rectangle means there was nothing sensible to frame, and the view keeps its
        // present position.
        if (!rect.isEmpty())
            canvas->zoomViewToRect(rect);
        canvas->runRegisteredAnimations();
        canvas->setAnimationDuration(rememberedDuration);
    }

    // 11. Selection.
    if (m_selectTopics) {
        // The old selection is cleared first, so that only topics of this slide end up selected.
        // Shapes that merely came in with a visible branch are left out; one the slide lists
        // itself is selected.
        map->clearSelectedTopicNodes();
        QList<VLDTopicNode *> selected;
        for (VLDTopicNode *node : shown)
            if (!node->isShape() || identifiers.contains(node->vlObjectId()))
                selected.append(node);
        map->addTopicNodesToSelection(selected);
    }

    // 12. Switch to the map with a dissolve.
    if (!onSelectedMap) {
        // The canvas's own transition style is borrowed for this one switch and put back, so later
        // tab changes look as before. Switching last means the map has already been laid out and
        // framed when it appears.
        const int style = canvas ? canvas->tabTransitionStyle() : 0;
        if (canvas)
            canvas->setTabTransitionStyle(11);
        root->setSelectedMap(map.get());
        if (canvas)
            canvas->setTabTransitionStyle(style);
    }
}

// --- Previews ------------------------------------------------------------------------------------------------------

void VLDPresentationSlide::prepareForPreviewWithMap(VLDMap *map, double opacityForExcludedTopics)
{
    // Expansion and opacity are changed directly on the given map and nothing is restored, so pass
    // a map whose state may be altered.
    const QList<VLDTopicNode *> slideNodes = topicNodesInMap(map, topicNodeIds());
    const QList<VLDTopicNode *> collapsedNodes = topicNodesInMap(map, collapsedTopicNodeIds());
    const QSet<VLDTopicNode *> onSlide(slideNodes.cbegin(), slideNodes.cend());
    const QSet<VLDTopicNode *> collapsed(collapsedNodes.cbegin(), collapsedNodes.cend());

    for (VLDTopicNode *entry : entryNodes(slideNodes)) {
        // Repeated for each entry, since the climb to the root made for an earlier entry may have
        // reopened a collapsed topic.
        for (VLDTopicNode *node : collapsedNodes)
            setExpanded(node, false);
        QList<VLDTopicNode *> stack{entry};
        while (!stack.isEmpty()) {
            VLDTopicNode *current = stack.takeLast();
            // The walk ends at a collapsed topic, and whatever lies below it keeps its present
            // state.
            if (collapsed.contains(current))
                continue;
            setExpanded(current, true);
            for (const auto &child : current->children())
                stack.append(child.get());
        }
        // Climbs from the entry to the root, closing neighbours and opening parents on the way.
        // With children A, B and C under R and the slide showing A1 below A, the climb opens A and
        // R and closes B and C, which remain as closed topics beside A.
        for (VLDTopicNode *current = entry; current && current->parent(); current = current->parent().get()) {
            const auto parentNode = current->parent();
            for (const auto &sibling : parentNode->children()) {
                VLDTopicNode *other = sibling.get();
                if (other == current || other->isBoundary() || onSlide.contains(other))
                    continue;
                // A neighbour with a slide topic somewhere below it must stay open, or the climb
                // for one entry would hide another.
                const bool leadsToSlide = std::any_of(slideNodes.cbegin(), slideNodes.cend(),
                                                      [other](VLDTopicNode *n) { return n->isDescendantOf(other); });
                if (!leadsToSlide)
                    setExpanded(other, false);
            }
            setExpanded(parentNode.get(), true);
        }
    }
    // Comes last because the nodes to keep opaque are worked out from what is visible once the
    // branches are set.
    setOpacity(opacityForExcludedTopics, slideNodes);
}

void VLDPresentationSlide::setOpacity(double opacity, const QList<VLDTopicNode *> &forTopicsNotAffectingSelection)
{
    const QList<VLDTopicNode *> &nodes = forTopicsNotAffectingSelection;
    if (nodes.isEmpty())
        return;
    const auto map = nodes.first()->derivedMap();
    if (!map)
        return;
    // Boundaries are included here, unlike in applyToMap, so the outlines around slide topics and
    // their ancestors are not dimmed.
    const QList<VLDTopicNode *> shown = calculateSelectedTopicsFromSelection(nodes, true, {});
    QSet<VLDTopicNode *> opaque(shown.cbegin(), shown.cend());
    // The direct parent stays opaque too, but not the ancestors above it. For R, A, B with only B
    // on the slide and an opacity of 0.3, A and B stay at 1 and R goes to 0.3.
    for (VLDTopicNode *node : nodes)
        if (const auto parentNode = node->parent())
            opaque.insert(parentNode.get());
    // Both sides are compared in single precision, because 0.3 as a double differs from 0.3 as a
    // float and such a node would be set again each time. Nodes already at the wanted value are
    // left alone.
    const float dimmed = float(opacity);
    for (VLDTopicNode *node : map->allTopicNodes()) {
        const float wanted = opaque.contains(node) ? 1.0f : dimmed;
        if (float(topicOpacity(node)) != wanted)
            setTopicOpacity(node, wanted);
    }
}

// --- Text form ---------------------------------------------------------------------------------------------------

QString VLDPresentationSlide::description() const
{
    // Lists print as "(a, b)" and an empty one as "()". The zoom is shown as its raw number, not
    // the word saved in the file, and the flags as 1 or 0.
    const auto listText = [](const QStringList &list) { return QStringLiteral("(%1)").arg(list.join(u", ")); };
    return QStringLiteral("%1: Topic ids: %2, Collapsed: %3, Zoom: %4, Hidden %5, Select Topics %6")
        .arg(pointerString(), listText(topicNodeIds()), listText(collapsedTopicNodeIds()))
        .arg(m_zoomMode)
        .arg(m_isHidden ? 1 : 0)
        .arg(m_selectTopics ? 1 : 0);
}
