// A sample map shaped after a theme, for previewing and editing it.

#include "styles/VLDTheme.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLUndoManager.h"
#include "styles/VLDTopicNodeStyle.h"

#include <QPointF>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// The node's second Topic child, or none.
NodePtr secondTopicChild(const NodePtr &node)
{
    const auto topics = node ? node->orderedChildrenTopics() : QList<NodePtr>();
    return topics.size() > 1 ? topics.at(1) : nullptr;
}

void addThreeTopics(VLDTopicNode *node)
{
    // VLDTopicNode keeps more kinds of children than topics, so the type is given here;
    // secondTopicChild() and the boundaries rely on the middle one of these three.
    for (int index = 0; index < 3; ++index)
        node->createChildOfType(VLDTopicNode::TopicType, VLLocalizedString("Topic"));
}

} // namespace

// Rebuilds the map as a sample of this theme: root tree, callout, boundaries, floating topic and
// link line. The order matters, as later steps hang on nodes made by earlier ones. isSimple leaves
// the callout and the floating topic without subtopics; the root's tree is built either way.
void VLDTheme::createShowcaseForMap(VLDMap *map, bool isSimple, bool addTopicNotesInstructions)
{
    if (!map)
        return;
    VLPersistentDocument *document = map->persistentDocument();
    VLUndoManager *undo = document ? document->undoManager() : nullptr;
    // Registration stays off until the matching enable at the end, so the many small steps of the
    // build leave no undo steps. A return added in between would leave it off.
    if (undo)
        undo->disableUndoRegistration();
    map->clearSelectedTopicNodes();
    VLDDocument::immediatelyUpdateInspectors();
    // The old tree leaves with its link lines, which would otherwise point
    // at topics that are gone.
    map->removeAllLinkLines();

    createRootTopicForMap(map, m_rootTopicStyle);
    const NodePtr central = map->rootTopicNode();
    createCalloutAttachedTo(central.get(), m_calloutStyle, !isSimple);
    // Tops up a theme whose styles nest too shallowly, so that the boundaries below find a second
    // child and a second grandchild.
    ensureMapIsThreeLevelsDeep(map);
    if (addTopicNotesInstructions && central->topic())
        central->topic()->setPlainTextTopicNotes(
            VLLocalizedString("Change the font face and font size of this text to set the default for topic notes."));

    if (const NodePtr outer = secondTopicChild(central)) {
        outer->createChildOfType(VLDTopicNode::BoundaryType, QString());
        if (const NodePtr inner = secondTopicChild(outer))
            inner->createChildOfType(VLDTopicNode::BoundaryType, QString());
    }

    createFloatingTopicForMap(map, m_floatingTopicStyle, !isSimple);

    const QList<NodePtr> topics = central->orderedChildrenTopics();
    if (!topics.isEmpty())
        if (const NodePtr line = VLDTopicNode::createLinkLineFromTopicNode(central, topics.last())) {
            line->setIsAutomaticLinkLine(true);
            if (line->view())
                line->view()->setLineEndTerminator(1);
        }

    map->replaceTopicNodeSelectionWithTopicNodes({central.get()});
    if (undo)
        undo->enableUndoRegistration();
}

void VLDTheme::createRootTopicForMap(VLDMap *map, const StylePtr &style)
{
    const NodePtr root = VLDTopicNode::initWithDocument(map->persistentDocument());
    root->setTopicNodeType(VLDTopicNode::TopicType);
    map->setRootTopicNode(root);
    if (root->view())
        root->view()->setZIndex(1);
    root->createTopic();
    if (root->topic())
        root->topic()->setPlainTextTitle(VLLocalizedString("Root Topic"));
    // Growth starts with the style for the root's children. Without one this call does nothing,
    // and ensureMapIsThreeLevelsDeep() adds the topics later.
    buildTopicTreeFromTopicNode(root.get(), style ? style->childrenDefaultStyle() : nullptr);
}

// Nests as deep as the chain of childrenDefaultStyle goes: each call adds three topics and goes on
// under the second one with the next style. Given a style with one more below it, the node gets
// three topics and its middle one three of its own; then below is null and the recursion ends.
void VLDTheme::buildTopicTreeFromTopicNode(VLDTopicNode *node, const StylePtr &style)
{
    if (!node || !style)
        return;
    addThreeTopics(node);
    const NodePtr second = node->orderedChildrenTopics().value(1);
    if (!second)
        return;
    if (const StylePtr below = style->childrenDefaultStyle()) {
        buildTopicTreeFromTopicNode(second.get(), below);
        if (const StylePtr callout = style->calloutStyle())
            createCalloutAttachedTo(second.get(), callout, true);
    }
}

void VLDTheme::createCalloutAttachedTo(VLDTopicNode *node, const StylePtr &style, bool createChildren)
{
    if (!node)
        return;
    const NodePtr callout = node->createChildOfType(VLDTopicNode::CalloutType, VLLocalizedString("Callout"));
    if (callout && createChildren && style)
        buildTopicTreeFromTopicNode(callout.get(), style->childrenDefaultStyle());
}

std::shared_ptr<VLDTopicNode> VLDTheme::createFloatingTopicForMap(VLDMap *map, const StylePtr &style,
                                                                  bool createChildren)
{
    const NodePtr central = map ? map->rootTopicNode() : nullptr;
    if (!central)
        return nullptr;
    const NodePtr floating =
        central->createChildOfType(VLDTopicNode::FloatingTopicType, VLLocalizedString("Floating Topic"));
    if (!floating)
        return nullptr;
    if (createChildren && style)
        buildTopicTreeFromTopicNode(floating.get(), style->childrenDefaultStyle());
    if (floating->view())
        floating->view()->setManualLocationPoint(QPointF(100.0, -80.0));
    return floating;
}

void VLDTheme::ensureMapIsThreeLevelsDeep(VLDMap *map)
{
    NodePtr node = map ? map->rootTopicNode() : nullptr;
    for (int level = 0; node && level < 3; ++level) {
        // Fills just the levels that are empty, so what the theme built stays. On a bare root,
        // three rounds give three levels of three topics, each under the second topic of the level
        // above.
        if (node->orderedChildrenTopics().isEmpty())
            addThreeTopics(node.get());
        node = secondTopicChild(node);
    }
}
