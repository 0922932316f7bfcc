#pragma once

#include "foundation/VLSeldomSet.h"
#include "model/VLDataObject.h"
#include "model/VLObjectIdentifier.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class VLAnimationIntent;
class VLAttributedString;
class VLDDocument;
class VLDMap;
class VLDTopic;
class VLDTopicMapView;
class VLLLControlPoint;
class VLNotification;

// Posted with a map as object; user info "topicNode": the node (with its
// branch) that is now in the tree.
extern const QString VLTopicNodeAddedNotification;
// Posted with a map as object; user info "affectedTopics": the nodes about to
// leave the tree.
extern const QString VLTopicNodesWillBeRemovedNotification;
// The event raised on a node about to leave the tree.
extern const QString VLTopicNodeWillBeRemoved;
// Posted with a map as object; user info "topicNodes": the parents whose
// children changed.
extern const QString VLTopicNodeDidModifyChildrenNotification;
// Posted with a map as object after the children of one of its nodes changed.
extern const QString VLInvalidateThemeStyleHierarchy;
// Posted by a link line's line style (object: the style) when a terminator or
// its scale changed.
extern const QString VLLineStartTerminatorChanged;
extern const QString VLLineEndTerminatorChanged;
extern const QString VLLineStartTerminatorScaleChanged;
extern const QString VLLineEndTerminatorScaleChanged;
// Posted with a node as object just before it is deleted from its map.
extern const QString TopicNodeWillBeDeletedNotification; // "TopicNodeWillBeDeleted"
// Posted when a node object goes (object: none; user info "topicNode": its
// address, formatted), only while someone listens.
extern const QString TopicNodeBeingDeallocatedNotification; // "TopicNodeBeingDeallocated"
// Posted with a node as object just before and just after it replaces its
// topic; the find results of the desktop search are meant to hear them.
extern const QString TopicWillChangeNotification; // "TopicWillChange"
extern const QString TopicDidChangeNotification;  // "TopicDidChange"
// Posted by the outline (object: the map it shows) when every node's stripped
// outline text must be made again, e.g. after a font change; heard by each node.
extern const QString InvalidateAllOutlineStrippedTextNotification; // "InvalidateAllOutlineStrippedText"
// Posted by refreshAllText with each node as object, for text views that keep
// their own copy of a title; the canvas hears RichTextChangedDuringUndo instead.
extern const QString VLTextNeedsUpdatingNotification; // "VLTextNeedsUpdating"

// The place of one item in one map's tree.  A map owns its root node; every
// other node is a child of another node, except link lines, which the map
// keeps in a list of its own.  A node has a type (six kinds), ordered
// children, the topic content it shows (shared with other nodes; owned by
// the document's topic pool), its own view record and, for a link line, its
// two end nodes.  Its saved form is the live `topic-node` element.
class VLDTopicNode : public VLDataObject
{
    Q_OBJECT
    Q_PROPERTY(QString vlObjectId READ vlObjectId)
    Q_PROPERTY(QString oldObjectId READ oldObjectId WRITE setOldObjectId)
    Q_PROPERTY(QString type READ type WRITE setType)
    Q_PROPERTY(int topicNodeType READ topicNodeType WRITE setTopicNodeType)
    Q_PROPERTY(QString outlineNumber READ outlineNumber WRITE setOutlineNumber)
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted)
    Q_PROPERTY(double cachedRowHeight READ cachedRowHeight WRITE setCachedRowHeight)
    Q_PROPERTY(int reportSortingDummyAttribute READ reportSortingDummyAttribute WRITE setReportSortingDummyAttribute)
    Q_PROPERTY(QVariant isAutomaticLinkLine READ isAutomaticLinkLine WRITE setIsAutomaticLinkLine)

public:
    using NodePtr = std::shared_ptr<VLDTopicNode>;
    using ControlPoints = QList<std::shared_ptr<VLLLControlPoint>>;

    // The type codes; the saved words are "Topic", "Callout", "Shape",
    // "FloatingTopic", "Boundary" and "LinkLine".
    enum TopicNodeType {
        TopicType = 0,
        CalloutType = 1,
        ShapeType = 2,
        FloatingTopicType = 3,
        BoundaryType = 4,
        LinkLineType = 5,
    };

    explicit VLDTopicNode(Passkey);
    ~VLDTopicNode() override;

    // --- Creation and loading -------------------------------------------------

    // A new node: fresh `topic-node` element with a new identifier, type
    // still unset (code 0), no children, no topic, a new view record marked
    // expanded in the outline.  Not observing yet.
    static NodePtr initWithDocument(VLPersistentDocument *document);
    // A node read from its element (null for a null element).  Resolves the
    // link-line ends among the document's nodes, the topic in the topic pool
    // and loads the children.  Raises "MissingTopic", "InvalidTopicType" or
    // "LinkLineLoadError" on a broken element.
    static NodePtr initWithElement(const ElementPtr &element, VLPersistentDocument *document);
    // Reads a map's tree: each node joins `map` (its identifier index and
    // its map reference) as it is read.
    // With `postLoading`, the nodes whose view may have post-loading actions
    // (every node but those read with a view made for them, which have none)
    // are listed there in pre-order, for performPostLoadingActionsOf.
    static NodePtr initTreeWithElement(const ElementPtr &element, VLPersistentDocument *document,
                                       const std::shared_ptr<VLDMap> &map,
                                       std::vector<std::weak_ptr<VLDTopicNode>> *postLoading = nullptr);
    static void performPostLoadingActionsOf(const std::vector<std::weak_ptr<VLDTopicNode>> &nodes);
    void populateFromElement() override;
    // The view record's post-loading actions, then each child's.
    void performPostLoadingActions();

    // --- Type -------------------------------------------------------------------

    // "Topic", empty or null → 0 … "LinkLine" → 5; anything else raises
    // "Unknown topic type".
    static int topicNodeTypeFromString(const QString &type);
    // Codes other than 1 to 5 give "Topic".
    static QString stringFromTopicNodeType(int topicNodeType);

    QString type() const;
    // Empty becomes "Topic" (kept empty during undo and redo); an unknown word
    // raises "InvalidTopicType".
    void setType(const QString &type);
    int topicNodeType() const { return m_topicNodeType; }
    void setTopicNodeType(int topicNodeType);

    bool isDefaultTopicType() const { return m_topicNodeType == TopicType; }
    bool isCallout() const { return m_topicNodeType == CalloutType; }
    bool isShape() const { return m_topicNodeType == ShapeType; }
    bool isFloatingTopic() const { return m_topicNodeType == FloatingTopicType; }
    bool isBoundary() const { return m_topicNodeType == BoundaryType; }
    bool isLinkLine() const { return m_topicNodeType == LinkLineType; }
    // Topics, callouts, shapes and floating topics carry text; boundaries and
    // link lines do not.
    bool isTextCapable() const
    {
        return m_topicNodeType == TopicType || m_topicNodeType == ShapeType || m_topicNodeType == CalloutType
               || m_topicNodeType == FloatingTopicType;
    }

    // --- Identity ---------------------------------------------------------------

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }
    // The same as it is held, for filing without making the text.
    const VLObjectIdentifier &objectIdentifier() const { return m_vlObjectId; }
    // A new identifier, written as `id`.
    void chooseNewObjectID();
    // The identifier the node had in the source of a paste.
    QString oldObjectId() const { return rare().oldObjectId; }
    void setOldObjectId(const QString &oldObjectId);

    // --- Tree -------------------------------------------------------------------

    const QList<NodePtr> &children() const { return m_children; }
    int countOfChildren() const { return int(m_children.size()); }
    // Null for a map's root, for link lines and for a node not yet inserted.
    NodePtr parent() const { return m_parent.lock(); }
    // A plain write with a change notice; no undo, no XML.  Only the child
    // operations call it.
    void setParent(const NodePtr &parent);

    // Inserts the child (undoably; its element goes at the same index under
    // `sub-topics`, made when missing) and starts its observing.
    void insertObject(const NodePtr &child, int index);
    void addChild(const NodePtr &child);
    // Removes a child and tears its branch down (undoably); nothing for null
    // or a node that is not a child.
    void removeChild(const NodePtr &child);
    // Removes every child, undoably; undo appends them again in their order.
    void removeAllChildren();

    // This node, then every node below it, depth first (pre-order).
    QList<NodePtr> selfAndAllSubtopics();
    QList<NodePtr> allDescendantTopicNodes() const;
    bool hasBoundaryChild() const;

    // Announcements of a branch leaving or entering the tree.
    void removeTopicNodeVisuals();
    void createTopicNodeVisuals();
    // Acts only on the root of the derived map: posts
    // VLTopicNodeDidModifyChildrenNotification at once for the node(s).
    void notifyChildrenChanged(VLDTopicNode *node);
    void notifyChildrenChangedWithSet(const QList<NodePtr> &nodes);

    // --- Relationships ----------------------------------------------------------

    // The content shown; none for boundaries and link lines.
    std::shared_ptr<VLDTopic> topic() const { return m_topic; }
    // Undoable; the old topic leaves the pool when no node shows it any more.
    void setTopic(const std::shared_ptr<VLDTopic> &topic);
    // Makes a new pooled topic for the node (none for boundaries and link
    // lines).
    void createTopic();

    // A node read without a record of its own makes it the first time it is
    // asked for it (its element, which holds nothing but defaults, stands in
    // the node's element from the start).
    std::shared_ptr<VLDTopicMapView> view() const
    {
        if (Q_UNLIKELY(m_viewLeftToMake.load(std::memory_order_acquire)))
            makeViewLeftToMake();
        return m_view;
    }
    // Undoable; the old record is torn down.
    void setView(const std::shared_ptr<VLDTopicMapView> &view);

    // The map set on the node (not saved); see derivedMap.
    std::shared_ptr<VLDMap> map() const { return m_map.lock(); }
    void setMap(const std::shared_ptr<VLDMap> &map);
    // The node's map, found through its ancestors (and cached, undoably) or,
    // for a link line, through its ends.
    std::shared_ptr<VLDMap> derivedMap();
    // The derived map's root node.
    NodePtr rootNode();

    NodePtr linkLineStartTopicNode() const { return rare().linkLineStartTopicNode.lock(); }
    void setLinkLineStartTopicNode(const NodePtr &node);
    NodePtr linkLineEndTopicNode() const { return rare().linkLineEndTopicNode.lock(); }
    void setLinkLineEndTopicNode(const NodePtr &node);
    // Boolean number; null when not set.
    QVariant isAutomaticLinkLine() const { return rare().isAutomaticLinkLine; }
    void setIsAutomaticLinkLine(const QVariant &isAutomaticLinkLine);
    // Null (not set) or a list.
    const std::optional<ControlPoints> &linkLineControlPoints() const { return rare().linkLineControlPoints; }
    void setLinkLineControlPoints(const std::optional<ControlPoints> &controlPoints);

    // --- Transient state ----------------------------------------------------------

    QString outlineNumber() const { return m_outlineNumber; }
    void setOutlineNumber(const QString &outlineNumber);
    bool highlighted() const { return rare().highlighted; }
    void setHighlighted(bool highlighted);
    double cachedRowHeight() const { return rare().cachedRowHeight; }
    void setCachedRowHeight(double height);
    int reportSortingDummyAttribute() const { return rare().reportSortingDummyAttribute; }
    void setReportSortingDummyAttribute(int value);
    bool recursingStyles() const { return m_recursingStyles; }
    void setRecursingStyles(bool recursing) { m_recursingStyles = recursing; }

    // The animation the canvas is to play for the node's next change; the
    // node only keeps it.
    std::shared_ptr<VLAnimationIntent> animationIntent() const { return rare().animationIntent; }
    void setAnimationIntent(const std::shared_ptr<VLAnimationIntent> &intent)
    {
        if (intent)
            m_rare.write().animationIntent = intent;
        else
            clearAnimationIntent();
    }
    // Whether the node holds any of its seldom-set fields.
    bool holdsRareFields() const { return m_rare.isMade(); }
    // A node whose only rare field was the intent lets go of the record:
    // an edit sets one on every node of its branch.
    void clearAnimationIntent()
    {
        if (Rare *rare = m_rare.made()) {
            rare->animationIntent.reset();
            if (rare->holdsOnlyDefaults())
                m_rare.release();
        }
    }

    // --- Capabilities -------------------------------------------------------------

    bool canAddChild() const;
    bool canAddShape() const { return canAddChild(); }
    bool canHaveBoundary() const { return canAddChild(); }
    bool canAddAdornment() const { return canAddChild(); }
    bool canAddIndicator() const { return canAddChild(); }
    bool canAddHyperlink() const { return canAddChild(); }
    bool canAddAttachedFile() const { return canAddChild(); }
    bool canAddNote() const { return canAddChild(); }
    bool canAddScreenplay() const { return canAddChild(); }
    bool canAddActionItem() const { return canAddChild(); }
    bool canHaveNotes() const { return canAddChild(); }
    // Never in a theme-editor document.
    bool canAddTaskData() const;
    bool canAddLinkLine() const;
    bool canHaveReflection() const;
    bool canGraft() const { return m_topicNodeType == TopicType; }
    bool canAddSibling() const;
    bool canAddBoundary() const;
    bool canHaveContentImage() const;
    bool canHaveFill() const;
    // Raises "Don't know about that topic type" for codes of 6 and more.
    bool canAddSubtopicOfType(int topicNodeType) const;

    // === Tree editing (VLDTopicNodeTreeEditing.cpp) ===============================

    // insertObject without the undo step of the insertion itself (a move
    // registers its own inverse); what observers change meanwhile is still
    // recorded.
    void insertObject(const NodePtr &child, int index, bool registeringUndo);
    // setView with the place of the record's element among the node's
    // children (-1: in front of `sub-topics`); undo uses it.
    void setView(const std::shared_ptr<VLDTopicMapView> &view, int elementIndex);

    // Replaces the order of the children by the same nodes in the order of
    // `reordered` (undoably); raises "ChildrenReorderingError", with nothing
    // changed, when it is not a permutation of the children.
    void setReorderedChildrenArray(const QList<NodePtr> &reordered, bool invalidatingLayout);
    // A new child of the type at the index, with a new pooled topic titled
    // `initialText`; an index past the child count raises
    // "NSInvalidArgumentException"; a type this node cannot hold is logged
    // and answered with none.  Undoable.
    // Topics may lie at most this many levels below their map's root:
    // deeper ones would nest the saved elements beyond what a parse accepts,
    // and the document would not open again.
    static int maximumTopicNodeLevel();
    // Why a branch `levels` levels high (1 for a single node) may not be
    // placed below this node; empty when it fits or this node is in no
    // map's tree.
    QString depthRefusalForBranchOfHeight(int levels) const;
    // The same for the branch of the given node (its height is counted only
    // when this node is in a map's tree).
    QString depthRefusalForBranch(const VLDTopicNode &branch) const;
    // The number of levels of the node's branch (1 for a node without children).
    int branchHeight() const;
    NodePtr createChildOfType(int topicNodeType, int index, const QString &initialText);
    NodePtr createChildOfType(int topicNodeType, const QString &initialText);
    // The same with the title "Start Here...".
    NodePtr createChildOfType(int topicNodeType);
    // The starting z-index by type: 1, Boundary -20000, Shape 10000 plus the
    // number of shapes in the document.
    void setInitialZOrder();
    // A new link line appended to the start node's map.
    static NodePtr createLinkLineFromTopicNode(const NodePtr &start, const NodePtr &end);
    // Deletes the child's branch with the link lines that touch it
    // (undoably; undo brings everything back).
    void deleteChild(const NodePtr &child);
    // Removes every link line of the document (any map) that starts or ends
    // at the node.
    void removeRelatedLinkLinesForTopicNode(VLDTopicNode *node);
    // Moves a child of this node to `newParent` at `index` (counted without
    // the child).  A move into the child's own branch is refused and logged.
    void moveChild(const NodePtr &child, const NodePtr &newParent, int index);
    void addChildren(const QList<NodePtr> &nodes);
    void addChildren(const QList<NodePtr> &nodes, int startingAtIndex);
    void indent();
    void moveRight() { indent(); }
    void outdent();
    void moveLeft();
    void moveUp();
    void moveDown();
    void recreateTopicNodeVisualsForUndoAndRedo();
    // Undo companions: announce removals before and additions after, and
    // queue the children notice of the parent.
    void processUndoRedoForAddChild(const NodePtr &child);
    void processUndoRedoForDeleteChild(const NodePtr &child);
    void refreshChildrenDisplayForAddedNodes(const QList<NodePtr> &added, const QList<NodePtr> &removed);
    void refreshDisplayOfChildrenForUndo();
    void refreshDisplayOfChildrenForRedo();
    // Queues VLTopicNodeDidModifyChildrenNotification for this node's map
    // (posted when the event loop is idle).
    void queueChildrenChangedNotice();

    // === Queries, check states, outline numbers (VLDTopicNodeQueries.cpp) =========

    QList<NodePtr> allDescendantTopicNodesIncludingSelf() { return selfAndAllSubtopics(); }
    QList<NodePtr> selfAndAllSubtopicsBreadthFirst();
    // No predicate matches everything.
    QList<NodePtr> getDescendantTopicNodesMatchingPredicate(const std::function<bool(VLDTopicNode *)> &predicate,
                                                            bool includingSelf, bool recursive,
                                                            bool stopRecursionOnMismatch);
    QList<NodePtr> orderedChildrenOfType(int topicNodeType) const;
    QList<NodePtr> orderedChildrenTopics() const { return orderedChildrenOfType(TopicType); }
    QList<NodePtr> orderedChildrenCallouts() const { return orderedChildrenOfType(CalloutType); }
    QList<NodePtr> orderedChildrenShapes() const { return orderedChildrenOfType(ShapeType); }
    QList<NodePtr> orderedChildrenFloatingTopics() const { return orderedChildrenOfType(FloatingTopicType); }
    QList<NodePtr> outlineVisibleTopicNodes() const { return orderedChildrenTopics(); }
    QList<NodePtr> attachedShapes() const { return orderedChildrenShapes(); }
    bool hasAttachedShapes() const;
    NodePtr boundary() const;
    NodePtr topicBoundary() const { return boundary(); }
    bool hasBoundary() const { return hasBoundaryChild(); }
    // YES when at least one child is of type Topic.
    bool hasChildren() const;
    bool containsChild(const VLDTopicNode *node) const;

    // Whether `node` is a proper ancestor of this node.
    bool isDescendantOf(const VLDTopicNode *node) const;
    QList<NodePtr> parentHierarchy() const;
    QList<NodePtr> parentHierarchyToFloatingTopic() const;
    int level() const;
    NodePtr enclosingBoundary() const;
    int getHighlightIndexForBoundary() const;
    static NodePtr findTopAutomaticAncestorForTopicNode(const NodePtr &node);

    bool isHidden() const;
    NodePtr visibleParent() const;
    QList<NodePtr> directlyVisibleChildren() const;
    QList<NodePtr> allVisibleTopicNodesIncludingSelf();
    QList<NodePtr> allVisibleTopicNodesIncludingSelfButExcludingFloatingTopics();
    QList<NodePtr> allVisibleTopicNodesIncludingSelfChildrenFirst();
    void postOrderTaverseVisibleTreeWithCallback(const std::function<void(VLDTopicNode *)> &callback);

    NodePtr topicNodeAbove(VLDTopicNode *node);
    NodePtr topicNodeBelow(VLDTopicNode *node);
    NodePtr siblingTopicNodeAbove(VLDTopicNode *node);
    NodePtr siblingTopicNodeBelow(VLDTopicNode *node);
    QList<NodePtr> siblingTopicNodesBelow(VLDTopicNode *node);
    NodePtr findNextTextCapableTopicNode();
    // The same walk backwards: the text-capable node before this one in the
    // map's order, from the first round to the last.
    NodePtr findPreviousTextCapableTopicNode();
    QList<NodePtr> screenwriterOrderedTopics();
    NodePtr siblingTopicBelow();
    NodePtr siblingTopicAbove();

    // Check states (1 Checked, 0 Unchecked, -1 Indeterminate).
    bool getCheckStateValue(QVariant &value, VLDTopicNode *child) const;
    bool setState(const QVariant &state, const QList<NodePtr> &children);
    bool checkStateValue(QVariant &state);
    void setCheckValueFromChildrenWithAncestor(VLDTopicNode *ancestor, VLDTopicNode *sourceNode);
    void refreshCheckHierarchyInfoRefreshingSelf(bool refreshingSelf);
    // Whether a propagation runs for this node's document on this thread.
    bool hierarchyCheckInProgress() const;

    int logicalSequenceNumber() const;
    QString calculateOutlineNumber() const;
    void refreshOutlineNumbers();
    // Numbers the Topic children from the index on and the branches below
    // them, in one pass.  Pruning stops below a node whose children carry
    // no number (nothing there depends on the nodes above it).
    void refreshChildrenOutlineNumbers(int fromIndex, bool pruning);
    // What refreshChildrenOutlineNumbers(0, false) gives where no record
    // numbers any depth (every Topic below gets the empty number), without
    // asking each parent's styles and without announcements: for a tree just
    // read, which nobody observes yet.
    void clearChildrenOutlineNumbersAfterReading();
    // After a child came in: where this node numbers its children, the
    // child and the Topic siblings after it, with their branches; a new
    // branch is numbered throughout.  Nothing else is visited.
    void refreshOutlineNumbersAfterInserting(const NodePtr &child, bool newBranch);

    // The title as the outline shows it: the rich text at the outline's
    // text size on white.  Kept until dropped (title change, tree editing,
    // "InvalidateAllOutlineStrippedText" for the map, font changes).
    VLAttributedString simplifiedAttributedString();
    void invalidateSimplifiedAttributedString() { m_simplifiedAttributedString.reset(); }
    bool hasCachedSimplifiedAttributedString() const { return m_simplifiedAttributedString != nullptr; }
    // The notes at the outline's text size without colours, shadows or
    // storage keys, inline images scaled to the text; made on every call.
    VLAttributedString simplifiedNotesAttributedString();
    // The notes with every font enlarged by the presenter's multiplier
    // (user default "PresenterNotesSizeMultiplier", else 3).
    VLAttributedString notesResizedForPresenterDisplay();
    // The outline's point size: user default "OutlineTextSize" when set and
    // within 6 to 40, else the system font size.
    static double outlineTextPointSize();
    static double systemFontSize();
    void refreshAllText();
    // Whether the title has text whose colour comes from the colour set.
    bool hasThemeColoredText();
    // Edge image (quadrant 0 top, 1 bottom, 2 left, 3 right) or fill texture
    // (4) from a dropped picture's resource dictionary; none clears the
    // side.  A picture no resource can be made of is reported by an alert
    // and changes nothing.
    void setImageFromDictionary(const QVariantMap &imageInfo, int quadrant);
    // Redraws every node below that inherits the style value at the key path.
    void recursivelyTriggerUpdateForStyleSetting(const QString &keyPath);
    // Sets `highlighted` for the seconds; the delayed clearing is dropped
    // when the node goes away or is highlighted again.
    void highlightForSeconds(double seconds);
    void clearHighlight();
    QString parentHierarchyDescription() const;
    // "<base> (<n> children)\nTopic Title: <title>\nHierarchy: <hierarchy>\n"
    QString description() const override;
    QString treeDescription() const { return description(); }

    // --- Observation and teardown ---------------------------------------------------

    void startObserving() override;
    void stopObserving() override;
    void ownValueChangedForKey(const QString &key, bool prior) override;
    // Tears the branch down (undoably): leaves the selection, announces,
    // gives up topic, ends, map and view, tears down the children, detaches
    // the element.
    void prepareForDeletion() override;
    // The same for each node below a deleted node; its element stays inside
    // the detached branch.
    void prepareForSubtreeRemoval();

    // Observation handlers.
    void topicChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    void childrenChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                   const QVariant &userInfo);
    void parentChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                 const QVariant &userInfo);
    void titleChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    // Called by the topic after each change of its title: acts as an
    // observation of the topic's "richTextElement" would, while the node
    // observes, without holding a registration for each node of a map.
    void topicTitleChanged(VLDTopic *topic);
    void recalculateChildrenOutlineNumbers(const VLNotification &notification);
    void invalidateOutlineStrippedText(const VLNotification &notification);
    void lineEndTerminatorChanged(const VLNotification &notification);
    void lineEndTerminatorScaleChanged(const VLNotification &notification);
    void lineStartTerminatorChanged(const VLNotification &notification);
    void lineStartTerminatorScaleChanged(const VLNotification &notification);

    // Tells the document's thumbnails that the node changed (ordinary
    // documents only); see VLThumbnailInvalidation.
    void invalidateThumbnail();
    // The same for the node and every node below it.
    void invalidateThumbnailsOfBranch();

    // --- Dictionary form, copy and paste (VLDTopicNodeDictionary.cpp) -------------

    // Dictionary keys besides the base's.
    static const QString IsSelectedKey;             // "isSelected"
    static const QString TopicKey;                  // "topic"
    static const QString ViewKey;                   // "view"
    static const QString OldObjectIdKey;            // "oldObjectId"
    static const QString ChildrenKey;               // "children"
    static const QString TopicNodeTypeKey;          // "topicNodeType"
    static const QString LinkLineStartTopicNodeKey; // "linkLineStartTopicNode"
    static const QString LinkLineEndTopicNodeKey;   // "linkLineEndTopicNode"
    static const QString ShouldBeKeptKey;           // "shouldBeKept"
    static const QString HasSubSelectionKey;        // "hasSubSelection"

    // The base entries (the element with its whole subtree), the selection
    // mark, the dictionaries of topic, view record and children (link lines
    // left out), the identifier as "oldObjectId", the type code and a link
    // line's end identifiers.  Strings, numbers, lists and dictionaries
    // only, the XML texts as UTF-8 bytes (see VLDataObject::ElementKey).
    QVariantMap dictionaryRepresentation() override;
    // The same, where only a top node carries its element with the whole
    // subtree; below it each node's "element" holds the node's element
    // without `sub-topics` (the children are in "children").  `map` is the
    // map whose selection marks the nodes.  With `leavingOutImplied` the
    // top's text leaves out the view records' implied children where it
    // can, and its root then says so (ImpliedLeftOutMarker); the paste puts
    // them back.  Only the copy for the pasteboard, whose reader knows this,
    // is made so.
    QVariantMap branchDictionaryRepresentation(bool carryingSubtree, VLDMap *map, bool leavingOutImplied = false);
    // The attribute on the root of a copied branch's text that says which
    // elements left out their implied children ("topic-node-view").
    static const QString ImpliedLeftOutMarker; // "implied-children-left-out"
    // Fills this fresh node (made with initWithDocument, already in its
    // place in a tree when it has a parent) from a copied node: it keeps its
    // own element and new identifier, remembers the copied one in
    // oldObjectId, takes the values through its setters and makes and fills
    // a new topic, view record and children.  Raises "LinkLineLoadError"
    // when a link-line end is found neither by identifier nor by old
    // identifier.
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;
    // Prunes a copied branch in place, bottom-up: on every level with a
    // selected child the children leading to no selected node go, and the
    // ancestors of selected nodes are marked "shouldBeKept".
    static void tidyMutableDictionaryForPaste(QVariantMap &dictionary);
    // The nodes of the list that lie below no other node of it (link lines
    // left out), in the tree order of the first node's map; nodes outside
    // that map's tree are dropped.
    static QList<VLDTopicNode *> getTopLevelTopicNodesFromArray(const QList<VLDTopicNode *> &nodes);
    // The same, but with a map's root among the nodes, a floating topic of
    // the list counts as top level too.
    static QList<VLDTopicNode *> getTopLevelTopicNodesFromArrayHonoringFloatingTopics(
        const QList<VLDTopicNode *> &nodes);
    // Pre-order walk of this node's tree: every node found in the set is
    // appended and taken out of the set.
    void addTopicNodesFromSet(QSet<VLDTopicNode *> &set, QList<VLDTopicNode *> &ordered);

    // Pastes copied topics (the form of VLDMap::dictionaryRepresentationOfTopicsInArray:
    // "docAddress", "topLevelTopics", "linkLines") as children of this node,
    // from `index` on (-1: at the end); floating topics go to the root of
    // this node's tree.  With `pruneToSelection` each copied branch that has
    // a selection below it is first pruned to the selected nodes.  Link
    // lines whose ends were both pasted (or, in the same map, one end
    // pasted and the other still there) are made again between the copies;
    // any other copied link line with a pasted end is dropped with a log
    // line.  The whole paste is one undoable edit.  When it fails half-way
    // everything it did is taken back, nothing is pasted and `errorReason`
    // tells why; damaged or foreign entries are skipped with a log line.
    QList<NodePtr> pasteTopicNodesFromDictionary(const QVariantMap &copiedTopics, int index = -1,
                                                 bool pruneToSelection = false, QString *errorReason = nullptr);

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    friend class VLDTopicNodeTreeEditor;
    friend class VLDTopicNodeDictionaryForm;
    friend class VLDTopicNodeQueries;
    friend class VLDTopicNodeCheckStates;
    friend class VLDTopicNodeOutlineNumbers;
    friend class VLDTopicNodeDisplayText;
    // Reads a node saved in the form the setters write (identifier, type and
    // topic reference; perhaps a view record, perhaps its children; no
    // link-line data), with its branch, straight from its element; false
    // (nothing read) for any other.  Gives the elements of its children,
    // which are read by the caller.
    Q_NEVER_INLINE bool readWrittenForm(std::vector<ElementPtr> &childElements);
    // What a parent read of a child's element before reading it.
    struct ReadAhead;
    // Set while a child read ahead is made; taken by the child's own reading.
    static thread_local const ReadAhead *s_readAhead;
    // Reads the children of a node read straight, their topics looked up
    // together first.
    void readChildren(std::vector<ElementPtr> &childElements);
    // Takes a child read from its element (no announcement, no undo).
    Q_NEVER_INLINE void adoptReadChild(const NodePtr &child);
    // Reads every value through the setters, which write the element again.
    Q_NEVER_INLINE void populateThroughSetters();
    // Gives a node read without a view record its record, in the form that
    // loading gives a saved one, its outline row expanded.
    void takeViewReadWithout();
    // Takes the record read for the node while its branch is read, whose
    // element already stands in the node's element (no announcement, no
    // undo).
    void adoptReadView(const std::shared_ptr<VLDTopicMapView> &view);
    // Makes the record of a node read without one, from the element that
    // stands for it (once, whichever thread asks first).
    Q_NEVER_INLINE void makeViewLeftToMake() const;
    void makeLeftOutView();
    // The model root of the node's document: through the document object,
    // else through the derived map.  Null outside a document.
    VLDDocument *modelRoot();
    void removeLinkLinesTouching(const QSet<const VLDTopicNode *> &nodes);
    QString depthRefusal(int levels, const VLDTopicNode *branch) const;
    // A copied branch built over its parsed element as a loaded branch is,
    // its topics pooled; null (the document unchanged) when some part of it
    // needs the dictionary path.
    // `selected` gets the nodes whose copies were selected.
    static NodePtr pasteBranchAsLoaded(const QVariantMap &dictionary, const ElementPtr &element,
                                       VLPersistentDocument *document, QList<NodePtr> *selected);
    void prepareForRemovalSteps();
    void observeLineTerminators();
    bool isOwnLineStyle(const VLNotification &notification) const;
    // Rewrites `type` (or `scale`) of `start-terminator` / `end-terminator` in
    // `link-line-data` from the view's line style.
    void writeTerminator(bool start, bool scale);
    ElementPtr linkLineDataElement();

    // What few nodes of a map ever hold (a link line's data, an identifier
    // from a paste's source, a highlight, a row height measured, an
    // animation), made when the first of it is set to something other than
    // its default: the empty fields would cost every node of a large map
    // about two hundred bytes.
    struct Rare
    {
        QString oldObjectId;
        int reportSortingDummyAttribute = 0;
        bool highlighted = false;
        double cachedRowHeight = 0.0;
        QVariant isAutomaticLinkLine;
        std::optional<ControlPoints> linkLineControlPoints;
        std::weak_ptr<VLDTopicNode> linkLineStartTopicNode;
        std::weak_ptr<VLDTopicNode> linkLineEndTopicNode;
        std::shared_ptr<VLAnimationIntent> animationIntent;
        // Tree editing and queries: the pending clearing of the highlight.
        QPointer<QTimer> highlightTimer;

        bool holdsOnlyDefaults() const;
    };
    const Rare &rare() const { return m_rare.read(); }

    QList<NodePtr> m_children;
    std::weak_ptr<VLDTopicNode> m_parent;
    VLSeldomSet<Rare> m_rare;
    std::shared_ptr<const VLAttributedString> m_simplifiedAttributedString;
    QString m_outlineNumber;
    VLObjectIdentifier m_vlObjectId;
    std::weak_ptr<VLDMap> m_map;
    // Owned for safety: the pool owns topics too, and a topic made outside a
    // document (not pooled) must stay alive while a node shows it.
    std::shared_ptr<VLDTopic> m_topic;
    std::shared_ptr<VLDTopicMapView> m_view;
    // Set while the record is still to be made from the element that stands
    // in its place (see view()).
    mutable std::atomic<bool> m_viewLeftToMake{false};
    // The flags together, ahead of the number, so that no room is left
    // between them.
    bool m_recursingStyles = false;
    // Whether the node has a type word (then the one its code names); a
    // type taken back to none by undo has none.
    bool m_typeSet = false;
    // Whether the node's subscription to its topic's title is in place.
    bool m_observesTopicTitle = false;
    int m_topicNodeType = TopicType;
    // The map whose identifier index holds the node (kept by VLDMap).
    VLDMap *m_indexingMap = nullptr;
    friend class VLDMap;
};

// The sections of the node, each a class of its own that the node forwards to.
#include "model/VLDTopicNodeCheckStates.h"
#include "model/VLDTopicNodeDictionaryForm.h"
#include "model/VLDTopicNodeDisplayText.h"
#include "model/VLDTopicNodeOutlineNumbers.h"
#include "model/VLDTopicNodeQueries.h"
#include "model/VLDTopicNodeTreeEditor.h"
