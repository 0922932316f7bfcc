#pragma once

#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLSeldomSet.h"
#include "layout/VLMLayoutCancellation.h"
#include "layout/VLMLayoutDataProtocol.h"
#include "layout/VLMNodeProtocol.h"
#include "layout/VLMSubtreeOutline.h"
#include "model/VLObjectIdentifier.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class VLChildrenLayoutState;
class VLDTopicMapView;
class VLDTopicNode;
class VLMTopicNodeViewModel;
class VLMTopicConnectorProtocol;
class VLMTopicShapeGeometry;

// One topic's record in a layout pass.
//
// A pass snapshots the visible tree on the main thread: one record per topic,
// built with initWithTopicNodeViewModel, linked with appendChildLayoutData.
// The record copies everything the layout reads (view settings, remembered
// offsets, shape geometry and outline), so the placement itself, on the layout
// thread, reads and writes records only and never touches the node, its view
// record, its view model or its shape model.  commitChanges (main thread)
// writes the results back.
//
// Frames, all with y growing downward: the shape frame (origin at the shape's
// hit-test origin), the anchor frame (the shape frame moved so that the anchor
// point is the origin; content polygons live here), a parent's children-origin
// frame per group, and the canvas (the root's hit-test centre at (0, 0)).
//
// Content polygons cover the topic and its laid-out subtree.  A record whose
// subtree did not change brings them from the previous commit and is valid at
// once; an invalid record starts from its primary content (its own outline).
// Polygons taken over from a previous pass are copied before this pass first
// uses them, because a polygon's caches belong to one thread and an overtaken
// pass may still be working on the old ones.
class VLMLayoutData : public VLMNodeProtocol,
                      public VLMLayoutDataProtocol,
                      public std::enable_shared_from_this<VLMLayoutData>
{
    struct PrivateTag
    {};

public:
    using Ptr = std::shared_ptr<VLMLayoutData>;
    enum NodeType : int { TopicType = 0, CalloutType = 1, ShapeType = 2, FloatingTopicType = 3, BoundaryType = 4 };
    // Appends the polygons of a connector to the parent, in the child's shape
    // frame, for a start point, an end point and the end's connection id;
    // made on the main thread from the connector model, so that it is safe
    // to call on the layout thread.
    using ConnectorPolygonMaker =
        std::function<void(QPointF start, QPointF end, int endConnectionId, PolygonList &polygons)>;

    explicit VLMLayoutData(PrivateTag);
    ~VLMLayoutData() override;
    VLMLayoutData(const VLMLayoutData &) = delete;
    VLMLayoutData &operator=(const VLMLayoutData &) = delete;

    // Main thread.  A null view model gives an empty record.
    // The connector outline makers of one snapshot, by parent view and
    // child node type.
    // Each maker with the parent's layout angle it was made under.
    struct MadeConnectorMaker
    {
        std::shared_ptr<const ConnectorPolygonMaker> maker;
        double parentLayoutAngle = 0;
    };
    struct ConnectorMakerCache
    {
        QHash<std::pair<const void *, int>, MadeConnectorMaker> makers;
        // A walk down the tree that knows it: the node whose children are
        // being read, and its layout angle's half turns (see
        // VLDTopicMapView::layoutAngleHalfTurns), so that the parent's angle
        // is had without going up to the root.
        const VLDTopicNode *parentNode = nullptr;
        int parentHalfTurns = 0;
        // The parent's committed record, when the walk has it and it is not
        // read afresh before its children: its style-derived values stand
        // for the parent view's while the style generation they were read
        // under holds.
        const VLMLayoutData *parentCommitted = nullptr;
    };
    // With `ownOutlineDonor` (a record of the same view model that no other
    // thread can reach, such as the committed one in a pass that runs on the
    // main thread to its end), the donor's own outline polygons serve again
    // where the shape's outline is still the same point for point: they keep
    // the copies cached on them.
    static Ptr initWithTopicNodeViewModel(VLMTopicNodeViewModel *viewModel,
                                          ConnectorMakerCache *connectorMakers = nullptr,
                                          const VLMLayoutData *ownOutlineDonor = nullptr);
    // Main thread.  The record of the next pass for the view model of a
    // committed record whose inputs did not change since (see
    // canSeedNextPass): what initWithTopicNodeViewModel would read, taken from
    // the committed record instead of the view record, the style and the
    // shape model.  Polygons are shared with the committed record until this
    // record first needs its own.
    // With `keepChildren` the new record lists the committed record's
    // children as its own (without claiming them: they still name the
    // committed record as their parent until the pass commits).
    static Ptr initWithCommittedLayoutData(const VLMLayoutData &committed, bool keepChildren = false);
    // Main thread, for a pass that runs on the main thread to its end: the
    // committed record itself, made ready for the next pass in the same way
    // (nothing can read it meanwhile).  It seeds no further pass until it is
    // committed again.
    Ptr reuseForNextPass(bool keepChildren = false);
    // Main thread, for a pass that runs on the main thread to its end: the
    // committed record itself, read afresh from its view model as
    // initWithTopicNodeViewModel would read a new record (with this record
    // as the previous one and as outline donor), keeping its storage and the
    // polygons and points that are still the same.  Only while
    // canRefreshForNextPass.
    Ptr refreshForNextPass(ConnectorMakerCache *connectorMakers);
    // Whether this record is its view model's latest and not lent to a pass.
    bool canRefreshForNextPass() const;
    // A pass that placed nothing hands its reused records back unchanged.
    void returnFromPass() { m_lentToPass = false; }
    // Main thread, on a committed record: whether its view model, view
    // record and shape are still those it was taken from, unchanged since.
    bool canSeedNextPass() const;
    // An empty record whose inputs are set by hand (tests, benchmarks,
    // synthetic snapshots).  Call setPrimaryContent last.
    static Ptr create(const QString &objectId, int nodeType = TopicType);

    // --- Snapshot inputs ------------------------------------------------------------------------
    QString topicNodeObjectID() const override { return m_objectId; }
    // The same as the node holds it, for filing and comparing.
    const VLObjectIdentifier &objectIdentifier() const { return m_objectId; }
    int nodeType() const { return m_nodeType; }
    bool isDefaultTopicType() const { return m_nodeType == TopicType; }
    bool isCallout() const { return m_nodeType == CalloutType; }
    bool isShape() const { return m_nodeType == ShapeType; }
    bool isFloatingTopic() const { return m_nodeType == FloatingTopicType; }
    bool isBoundary() const { return m_nodeType == BoundaryType; }
    bool isInSecondLayoutGroup() const { return m_isInSecondLayoutGroup; }
    void setIsInSecondLayoutGroup(bool second) { m_isInSecondLayoutGroup = second; }
    int layoutMode() const { return m_layoutMode; }
    void setLayoutMode(int mode) { m_layoutMode = mode; }
    double viewChildrenOffset() const { return m_viewChildrenOffset; }
    double repelDistance() const { return m_repelDistance; }
    void setViewChildrenOffset(double offset) { m_viewChildrenOffset = offset; }
    void setRepelDistance(double distance) { m_repelDistance = distance; }
    // The view's settings for its first and second group.
    const VLMAxisLayoutSettings &axisLayoutSettings() const { return *m_axisSettings; }
    const VLMAxisLayoutSettings &leftSideAxisLayoutSettings() const { return *m_leftSideAxisSettings; }
    // The settings that place this node under its parent (its own settings
    // for a record without parent): its anchor and the parent's start point.
    const VLMAxisLayoutSettings &governingAxisLayoutSettings() const { return *m_governingSettings; }
    void setAxisLayoutSettings(const VLMAxisLayoutSettings &first, const VLMAxisLayoutSettings &second,
                               const VLMAxisLayoutSettings &governing);
    // Shape geometry, shape frame.
    QRectF hitTestRect() const { return m_hitTestRect; }
    QSizeF viewSize() const { return m_hitTestRect.size(); }
    QRectF visualRect() const { return m_visualRect; }
    QPointF anchorPointVector() const { return m_anchorPointVector; }
    QPointF center() const override { return m_center; }
    void setShapeGeometry(const QRectF &hitTestRect, const QRectF &visualRect, QPointF anchorPointVector,
                          QPointF center);
    // Connection point of the shape for ids 0 to 5.
    QPointF connectionPointForConnectionId(int connectionId) const;
    void setConnectionPoints(const std::array<QPointF, 6> &points)
    {
        m_connectionPoints = points;
        m_geometryStamp = 0;
    }
    // The shape's outline polygons in the shape frame; becomes the primary
    // content (anchor frame) and the content of an invalid record.
    void setPrimaryContent(const PolygonList &shapeFramePolygons);
    // Only the first polygon serves (as primaryHitTestPolygon).
    void setHitTestPolygons(const PolygonList &shapeFramePolygons);
    // Content of the previous commit (its made polygons, then its parts not
    // made yet): the record becomes valid with it.
    void setCachedContentPolygons(const PolygonList &polygons, const VLMSubtreeOutline::PartList &parts = {});
    void setConnectorPolygonMaker(ConnectorPolygonMaker maker)
    {
        m_connectorPolygonMaker = maker ? std::make_shared<const ConnectorPolygonMaker>(std::move(maker)) : nullptr;
    }
    // A callout's connector for this pass (it reads this record and the
    // parent's); made by the installed connector maker in a snapshot.
    void setCalloutConnector(std::shared_ptr<VLMTopicConnectorProtocol> connector)
    {
        if (connector || m_seldom.isMade())
            m_seldom.write().calloutConnector = std::move(connector);
    }
    // Main thread, while a snapshot is taken: makes the connector polygon
    // maker of a child of `childNodeType` under a topic with the view
    // `parentView`.  The maker it answers must hold plain values only (it
    // runs on the layout thread, after the view may have changed); an empty
    // maker leaves the child without connector outline.  The shapes layer,
    // which owns the connector geometry, installs it at start-up.
    using ConnectorGeometryMaker = std::function<ConnectorPolygonMaker(VLDTopicMapView &parentView, int childNodeType)>;
    static void setConnectorGeometryMaker(ConnectorGeometryMaker maker);
    // Computes a boundary's outline around the surrounded topic's content
    // (anchor frame of that topic) and answers the outline's hit-test polygon
    // in the same frame; made on the main thread from the boundary's shape
    // model.  Without it a boundary stands for the convex hull of the content
    // inflated by the boundary's padding.
    using BoundaryOutlineMaker = std::function<PolygonList(const PolygonList &content, QPointF anchorPointVector)>;
    void setBoundaryOutlineMaker(BoundaryOutlineMaker maker)
    {
        if (maker || m_seldom.isMade())
            m_seldom.write().boundaryOutlineMaker = std::move(maker);
    }

    // --- Tree ---------------------------------------------------------------------------------------
    const QList<Ptr> &childrenLayoutData() const { return m_children; }
    VLMLayoutData *parentLayoutData() const { return m_parent; }
    // Appends the child and makes this its parent.
    void appendChildLayoutData(const Ptr &child);
    void setParentLayoutData(VLMLayoutData *parent);
    // Appends the children in order and makes this their parent; takes the
    // list itself when this record has no children yet.  Without
    // `linkChildren` the children are listed only: whoever places them links
    // them (linkChildrenToThis) before this record is placed.
    void adoptChildrenLayoutData(QList<Ptr> &&children, bool linkChildren = true);
    // Makes this the parent of each of its children.
    void linkChildrenToThis()
    {
        for (const Ptr &child : std::as_const(m_children))
            child->setParentLayoutData(this);
    }
    void removeChildLayoutData(VLMLayoutData *child);
    // Lists `children` without making this their parent (see
    // initWithCommittedLayoutData).
    void keepChildrenLayoutData(const QList<Ptr> &children);
    // Puts `replacement` in the place of `child` and makes this its parent.
    void replaceChildLayoutData(VLMLayoutData *child, const Ptr &replacement);
    // The records of the pass this record belongs to, by topic id: where a
    // pusher is looked up when it is no sibling, instead of the whole tree
    // (records outside the pass belong to the main thread).  None: the tree.
    void setPassRecords(const QHash<VLObjectIdentifier, Ptr> *records) { m_passRecords = records; }
    VLMLayoutData *getTopLevel();
    VLMLayoutData *findLayoutDataByTopicNodeId(const VLObjectIdentifier &objectId);
    // Children before parents; stops when the flag is set.
    void postOrderTraverse(const std::function<void(VLMLayoutData *)> &action,
                           const VLMLayoutCancelFlag *cancel = nullptr);
    // Parent, grandparent, … root (not this record).
    void traverseUp(const std::function<void(VLMLayoutData *)> &action, const VLMLayoutCancelFlag *cancel = nullptr);
    QList<VLMLayoutData *> allChildrenIncludingSelf();
    QList<VLMLayoutData *> defaultTypeChildren() const;
    QList<VLMLayoutData *> dataForDefaultTypeSubNodes() const { return defaultTypeChildren(); }
    QList<VLMLayoutData *> calloutsLayoutData() const;
    QList<VLMLayoutData *> floatingTopicsLayoutData() const;

    // --- Connection ids and children origin -----------------------------------------------------
    // 0 top, 1 right, 2 bottom, 3 left, 4 centre, 5 any other unit point.
    static int connectionIdForUnitPoint(QPointF unitPoint);
    int getStartConnectionIDForChild(const VLMLayoutData *child) const;
    QPointF anchorPoint() const { return m_governingSettings->anchorPoint(); }
    int getEndConnectionID() const { return connectionIdForUnitPoint(anchorPoint()); }
    // The larger of the view's children offset and repel distance.
    double childrenOffset() const;
    QPointF displacementForChildrenOrigin(QPointF unitPoint) const;
    QPointF childrenDisplacement() const;
    QPointF childrenDisplacementLeftSide() const;

    // --- Content polygons -----------------------------------------------------------------------
    bool isLayoutValid() const { return m_isLayoutValid; }
    // Raises "Layout Not Complete" on an invalid record.
    const PolygonList &contentPolygons();
    const PolygonList &contentPolygonsWithLayoutValidityTest(bool test) override;
    const PolygonList &primaryContent() const
    {
        takeOwnPrimary();
        return m_primaryContent;
    }
    // Only polygons with points get in.
    void insertObjectInInternalContentPolygonsAtIndex(const PolygonPtr &polygon, qsizetype index);
    void appendContentPolygon(const PolygonPtr &polygon);
    // Appends `polygon` moved by `shift`, the copy polygonTranslatedBy(shift,
    // false) makes; the copy is made when the content is next read, and
    // never when compactContentPolygons comes first and profiles it away.
    void appendContentPolygonMovedBy(const PolygonPtr &polygon, QPointF shift);
    // The same for a polygon not made yet (a part of another record's
    // content).
    void appendContentPartMovedBy(const VLMSubtreeOutline::Part &part, QPointF shift);
    // Room for `count` more parts of content to come (a parent about to
    // take its children's content).
    void reserveContentParts(qsizetype count) { m_deferredContent.reserve(m_deferredContent.size() + count); }
    // The content without making the moved copies not made yet: the made
    // polygons first, then the parts still to make.  With `test`, an invalid
    // record answers false (logged as by contentPolygonsWithLayoutValidityTest).
    bool contentWithPartsWithLayoutValidityTest(bool test, const PolygonList *&polygons,
                                                const VLMSubtreeOutline::PartList *&parts);
    void removeObjectFromInternalContentPolygonsAtIndex(qsizetype index);
    void setContentPolygons(const PolygonList &polygons);
    void resetContentPolygons();
    void invalidateLayout();
    void finalizeLayout() { m_isLayoutValid = true; }
    // Marks the record with `mark` (a number new to each use); answers
    // whether it bore that mark already.
    bool markForInvalidation(quint64 mark)
    {
        if (m_invalidationMark == mark)
            return true;
        m_invalidationMark = mark;
        return false;
    }
    bool bearsInvalidationMark(quint64 mark) const { return m_invalidationMark == mark; }
    // A number no record has been marked with yet.
    static quint64 newInvalidationMark();
    // Replaces the subtree's polygons below this topic's own outline by their
    // profile along the axis that places this topic (see VLMSubtreeOutline),
    // once there are more than compactionThreshold of them: what the parent
    // stacks against its other children then has a bounded size.
    static constexpr qsizetype compactionThreshold = 24;
    void compactContentPolygons();
    PolygonList getContentPolygonsOffsetBy(QPointF offset);

    // --- Positions ------------------------------------------------------------------------------
    QPointF location() const override { return m_location; }
    void setLocation(QPointF location) override { m_location = location; }
    QPointF manualLocation() const { return m_manualLocation; }
    void setManualLocation(QPointF location) { m_manualLocation = location; }
    QPointF locationRelativeToParent() const override;
    QPointF absoluteLocation() const override { return m_absoluteLocation; }
    // Ignores changes below a hundredth; a real change marks the boundaries of
    // this node and its ancestors as changed.
    void setAbsoluteLocation(QPointF location);
    // The same for a record carried along with its parent, whose place
    // relative to the parent stays: the boundaries around it move with it
    // and are not marked.  Answers whether the position changed.
    bool carryAlongTo(QPointF location);
    double xOffset() const override { return m_xOffset; }
    void setXOffset(double offset) override { m_xOffset = offset; }
    double yOffset() const override { return m_yOffset; }
    void setYOffset(double offset) override { m_yOffset = offset; }
    QPointF offset() const { return {m_xOffset, m_yOffset}; }
    void setOffset(QPointF offset);
    bool hasBeenMoved() const override { return m_hasBeenMoved; }
    void setHasBeenMoved(bool moved) override { m_hasBeenMoved = moved; }
    double baselineOffset() const override { return m_baselineOffset; }
    void setBaselineOffset(double offset) override { m_baselineOffset = offset; }
    bool applyBaselineOffset() const override { return m_applyBaselineOffset; }
    void setApplyBaselineOffset(bool apply) { m_applyBaselineOffset = apply; }
    VLMNodeProtocol *pushedByNode() override;
    void setPushedByNode(VLMNodeProtocol *node) override;
    VLMLayoutData *layoutRecord() override { return this; }
    const VLObjectIdentifier &pushedByNodeId() const { return m_pushedByNodeId; }
    void setPushedByNodeId(const VLObjectIdentifier &objectId);
    bool locationChanged() const { return m_locationChanged; }
    void setLocationChanged(bool changed) { m_locationChanged = changed; }
    double axisOrientation() const { return m_axisSettings->axisOrientation(); }
    double layoutAngle() const { return m_layoutAngle; }
    double previousLayoutAngle() const { return m_previousLayoutAngle; }
    void setLayoutAngles(double layoutAngle, double previousLayoutAngle);
    QPointF previousChildrenDisplacement() const { return m_previousChildrenDisplacement; }
    void setPreviousChildrenDisplacement(QPointF d) { m_previousChildrenDisplacement = d; }
    QPointF previousChildrenDisplacementLeftSide() const { return m_previousChildrenDisplacementLeftSide; }
    void setPreviousChildrenDisplacementLeftSide(QPointF d) { m_previousChildrenDisplacementLeftSide = d; }
    double previousChildrenHeight() const { return m_previousChildrenHeight; }
    void setPreviousChildrenHeight(double h) { m_previousChildrenHeight = h; }
    double previousChildrenHeightLeftSide() const { return m_previousChildrenHeightLeftSide; }
    void setPreviousChildrenHeightLeftSide(double h) { m_previousChildrenHeightLeftSide = h; }

    // --- Connector -------------------------------------------------------------------------------
    QPointF parentConnectPoint() const { return m_parentConnectPoint; }
    QPointF getStartPoint() const { return m_parentConnectPoint - locationRelativeToParent(); }
    QPointF getEndPoint() const { return m_endPoint; }
    // Renews the connector state after a move (the start point follows the
    // new place); nothing for a record without parent.
    void updateConnector();
    PolygonList connectionPolygons() const;
    // The same polygons appended to `polygons`.
    void appendConnectionPolygons(PolygonList &polygons) const;

    // --- Boundary --------------------------------------------------------------------------------
    // The record of this topic's boundary child, looked up once.
    VLMLayoutData *boundary();
    void tellBoundariesTheyHaveChangedIfNecessary();
    // For a boundary record: its outline, made around the parent's content,
    // replaces that content.  Raises "Invalid call to updateBoundaryData" for
    // other records.
    void updateBoundaryData();
    const PolygonList &boundaryOutline() const;

    // --- Canvas geometry --------------------------------------------------------------------------
    PolygonPtr primaryHitTestPolygon() const override;
    QRectF primaryHitTestRect() const override;
    QRectF boundsInCanvasCoordinates() const { return m_visualRect.translated(m_absoluteLocation); }
    const PolygonList &polygonsInCanvasCoordinates();

    // --- Sorting ---------------------------------------------------------------------------------
    static bool compareByYLocation(const VLMLayoutData *a, const VLMLayoutData *b);
    static bool compareByDescendingYLocation(const VLMLayoutData *a, const VLMLayoutData *b);
    static bool compareByDiagonalLocation(const VLMLayoutData *a, const VLMLayoutData *b);

    // --- Main thread ------------------------------------------------------------------------------
    VLMTopicNodeViewModel *topicNodeViewModel() const { return m_viewModel; }
    VLDTopicNode *topicNode() const { return m_topicNode.get(); }
    // Writes the results into the view record and the view model, which
    // keeps this record as its latest layout data (the caller switches undo
    // registration off).
    // With `replaced`, the record the view model kept until now is added
    // to it instead of going at once: a pass frees the records it replaced
    // together, after its commit.
    void commitChanges(std::vector<std::shared_ptr<VLMLayoutDataProtocol>> *replaced = nullptr);
    // Asks the processor to fetch what commitChanges reads, a few records
    // ahead of it: stage 0 the record, stage 1 what it points to (read from
    // the record, fetched at stage 0), stage 2 what those point to.  Changes
    // nothing.
    void prefetchForCommit(int stage) const;
    // The same for the placement of a record about to be invalidated and
    // placed: stage 0 the record, stage 1 its lists of own outline, content
    // and children, stage 2 the polygons of its own outline, stage 3 their
    // points.  Changes nothing.
    void prefetchForPlacement(int stage) const;
    // The same for the snapshot's read of a topic with `viewModel` and the
    // committed record `previous` (either may be none): stage 0 the node,
    // the view model and the record, stage 1 what the record read last
    // time (its view, shape model, style values and children layout
    // state), which the read most likely finds again, stage 2 the axis
    // settings those style values name.  Changes nothing.
    static void prefetchForSnapshot(const VLDTopicNode *node, const VLMTopicNodeViewModel *viewModel,
                                    const VLMLayoutData *previous, int stage);
    // Main thread, between passes, while a topic is dragged or resized: moves
    // this record by `offset` (plus the drift of its anchor point), follows
    // the shape's current geometry and carries the children along with the
    // change of the children origins.
    void partlyUpdateLayoutWithOffset(QPointF offset);
    // Main thread: the view model let go of this record (it was replaced or
    // the topic went); the record no longer speaks for it.
    void prepareForRemoval() override
    {
        m_viewModel = nullptr;
        m_isLatestOfViewModel = false;
    }
    // Main thread: whether a commit made this record its view model's latest
    // layout and no later one replaced it (false tells nothing).
    bool isLatestOfViewModel() const { return m_isLatestOfViewModel; }
    // The parent's calculated layout angle the connector outline maker was
    // made under (NaN: none made from a view).
    double connectorMakerParentAngle() const { return m_connectorMakerParentAngle; }
    // Main thread: the half turns of `view`'s layout angle below a parent
    // whose angle has `parentHalfTurns` (see
    // VLDTopicMapView::layoutAngleHalfTurnsBelowParentWith).  With
    // `committed`, the view's committed record, whether the view's own style
    // sets the angle is taken from the style values that record read, while
    // no style value changed since.
    static int layoutAngleHalfTurnsBelowParent(const VLMLayoutData *committed, VLDTopicMapView &view,
                                               int parentHalfTurns);

private:
    // A connector model for the committed place (main thread); none for a
    // record without parent or of a type that has none.
    std::shared_ptr<VLMTopicConnectorProtocol> makeConnector();
    void takeOwnContent();
    // Makes the moved copies appended but not made yet, at the end of the
    // content in the order they came.
    void makeDeferredContent();
    // Copies the primary content taken over from a committed record before
    // its first use.
    void takeOwnPrimary() const;
    // From committed values to the inputs of the next pass.
    void rollForwardForNextPass(bool keepChildren);
    void markBoundariesChanged();
    static bool layoutDataSameOwnOutline(const PolygonList &donorPrimary, const PolygonList &polygons,
                                         QPointF anchorPointVector);
    PolygonList fallbackBoundaryOutline(const PolygonList &content) const;

    PolygonList m_content;
    // Polygons of the content after m_content, not made yet (see
    // appendContentPolygonMovedBy).
    VLMSubtreeOutline::PartList m_deferredContent;
    bool m_contentShared = false;
    bool m_isLayoutValid = false;
    // Flags of the fields below, kept together (each on its own would take
    // the room of a pointer).
    mutable bool m_primaryShared = false;
    bool m_absolutePolygonsValid = false;
    bool m_applyBaselineOffset = true;
    bool m_hasBeenMoved = false;
    bool m_locationChanged = false;
    bool m_reEvaluateBoundary = true;
    QList<Ptr> m_children;
    VLMLayoutData *m_parent = nullptr;
    mutable PolygonList m_primaryContent;
    // The points of the shape's first hit-test polygon, shared with the
    // records of later passes (never changed once made), and the polygon
    // made from them when it is first asked for.
    std::shared_ptr<const std::vector<QPointF>> m_hitTestPoints;
    mutable PolygonPtr m_hitTestPolygon;
    PolygonList m_absolutePolygons;
    // What only boundaries and callouts hold, made when first set: few
    // records of a map need it, and every record would carry it otherwise.
    struct Seldom
    {
        PolygonList boundaryOutline;
        // A boundary's: the surrounded topic's content its outline was made
        // around, and that topic's anchor point vector.
        PolygonList boundarySourceContent;
        QPointF boundarySourceOffset;
        BoundaryOutlineMaker boundaryOutlineMaker;
        // A callout's pointer to its parent, made on the main thread while
        // the snapshot is taken and used by this pass alone.
        std::shared_ptr<VLMTopicConnectorProtocol> calloutConnector;
    };
    VLSeldomSet<Seldom> m_seldom;

    VLObjectIdentifier m_objectId;
    int m_nodeType = TopicType;
    bool m_isInSecondLayoutGroup = false;
    int m_layoutMode = 0;
    double m_viewChildrenOffset = 20;
    double m_repelDistance = 10;
    // Settings are never changed once made: the view's own are shared, not
    // copied into every record.
    using SharedAxisSettings = std::shared_ptr<const VLMAxisLayoutSettings>;
    static const SharedAxisSettings &initialAxisSettings();
    static const SharedAxisSettings &initialLeftSideAxisSettings();
    SharedAxisSettings m_axisSettings = initialAxisSettings();
    SharedAxisSettings m_leftSideAxisSettings = initialLeftSideAxisSettings();
    SharedAxisSettings m_governingSettings = initialAxisSettings();
    std::array<QPointF, 6> m_connectionPoints{};

    QPointF m_location;
    QPointF m_manualLocation;
    double m_xOffset = 0;
    double m_yOffset = 0;
    double m_baselineOffset = 0;
    VLObjectIdentifier m_pushedByNodeId;
    VLMLayoutData *m_pushedBy = nullptr; // lookup cache for m_pushedByNodeId
    const QHash<VLObjectIdentifier, Ptr> *m_passRecords = nullptr;
    double m_previousLayoutAngle = 0;
    double m_layoutAngle = 0;
    QPointF m_previousChildrenDisplacement;
    QPointF m_previousChildrenDisplacementLeftSide;
    double m_previousChildrenHeight = 0;
    double m_previousChildrenHeightLeftSide = 0;
    QPointF m_anchorPointVector;
    QRectF m_visualRect;
    QPointF m_center;
    QPointF m_absoluteLocation;
    QPointF m_previousAnchorPointVector;
    VLMLayoutData *m_boundary = nullptr;
    QRectF m_hitTestRect;
    QPointF m_parentConnectPoint;
    QPointF m_endPoint;
    // One maker serves every child of a type under one parent view.
    std::shared_ptr<const ConnectorPolygonMaker> m_connectorPolygonMaker;
    // The parent's calculated layout angle the maker was made under (with
    // the style generation and parent's axis settings of m_styleInputs, all
    // the maker reads); none: not made from a view.
    double m_connectorMakerParentAngle = std::numeric_limits<double>::quiet_NaN();

    VLMTopicNodeViewModel *m_viewModel = nullptr;
    std::shared_ptr<VLDTopicNode> m_topicNode;
    // What the record was read from, to tell whether it may seed the next
    // pass's record: the view model's input generation, the view record and
    // shape model at the time, the view's own layout angle (the pass
    // replaces the record's), and whether the outline includes shapes drawn
    // with the topic (such records are always read afresh).
    quint64 m_inputGeneration = 0;
    // The view's values that follow from style values and the tree alone,
    // with what they were read under: the generation of resolved style
    // values and the view's and its parent's axis settings (held, so that
    // their addresses name them alone).  The next record of the topic takes
    // them over while all three still hold, instead of resolving them again.
    struct StyleDerivedInputs
    {
        quint64 styleGeneration = 0;
        std::shared_ptr<const VLMAxisLayoutSettings> axisSettings;
        std::shared_ptr<const VLMAxisLayoutSettings> parentAxisSettings;
        bool applyBaselineOffset = true;
        double layoutAngle = 0;
        int layoutMode = 0;
        double childrenOffset = 20;
        double repelDistance = 10;
        // Whether the view's own style sets its layout angle (which stops
        // the half turns carried down from the parent): -1 until a walk
        // first asks, then 0 or 1.  Own style values move the generation on
        // like any other, so the answer holds as long as the rest.
        mutable std::atomic<signed char> ownLayoutAngle{-1};
    };
    static std::shared_ptr<const StyleDerivedInputs> styleDerivedInputsOf(
        VLDTopicMapView &view, VLDTopicMapView *parentView,
        const std::shared_ptr<const StyleDerivedInputs> &remembered);
    std::shared_ptr<const StyleDerivedInputs> m_styleInputs;
    // What a record's read of its view model takes over from the previous
    // record of the topic (style inputs, connector maker, size) and from an
    // outline donor (the own outline and hit-test points, where unchanged).
    struct InputDonor
    {
        bool hasPrevious = false;
        std::shared_ptr<const StyleDerivedInputs> styleInputs;
        std::shared_ptr<const ConnectorPolygonMaker> connectorPolygonMaker;
        double connectorMakerParentAngle = 0;
        int nodeType = TopicType;
        QPointF previousAnchorPointVector;
        QSizeF visualRectSize;
        std::shared_ptr<const std::vector<QPointF>> hitTestPoints;
        PolygonList primaryContent;
        // The own outline of the previous record, when no outline donor
        // serves: shared (copied before its first use in the pass) where it
        // is still the shape's outline point for point.
        PolygonList sharedPrimaryContent;
        // The shape geometry the previous record read, and the stamp and
        // shape model it was read under: while both still hold it serves
        // again instead of being asked of the shape once more.
        quint64 geometryStamp = 0;
        const void *geometrySource = nullptr;
        QRectF hitTestRect;
        QRectF visualRect;
        QPointF center;
        std::array<QPointF, 6> connectionPoints{};
        std::shared_ptr<const std::vector<QPointF>> geometryHitTestPoints;
        // The anchor point vector the previous record read under the same
        // stamp, and the anchor point it was read for (when known): while
        // both hold it serves again, and so does the own outline made with
        // it.
        QPointF anchorPointVector;
        QPointF anchorPoint;
        bool anchorPointKnown = false;
        // Whether primaryContent comes from the record that gave the
        // geometry above (sharedPrimaryContent always does).
        bool primaryContentFromGeometryDonor = false;
        // The view's children layout state the previous record read, with
        // the values read from it.
        std::shared_ptr<const VLChildrenLayoutState> layoutState;
        struct LayoutStateValues
        {
            double angle = 0;
            double height = 0;
            QPointF displacement;
            double heightLeftSide = 0;
            QPointF displacementLeftSide;
            // The state was written by a commit from values that read back
            // as these: it holds exactly what writing them again would.
            bool writtenByCommit = false;

            static LayoutStateValues of(const VLChildrenLayoutState &state, bool writtenByCommit = false);
        } layoutStateValues;
    };
    // Takes the shape geometry of `previous` into `donor`.
    static void donateGeometry(const VLMLayoutData &previous, InputDonor &donor);
    static void donateLayoutState(const VLMLayoutData &previous, InputDonor &donor);
    void readInputsFromViewModel(VLMTopicNodeViewModel *viewModel, ConnectorMakerCache *connectorMakers,
                                 InputDonor &donor);
    const void *m_sourceView = nullptr;
    const void *m_sourceShape = nullptr;
    // The shape model's geometry stamp the shape geometry above was read
    // under (0: not read from a shape model, or changed since).
    quint64 m_geometryStamp = 0;
    // The anchor point (of the settings that place the topic under its
    // parent) that the shape's anchor point vector was read for, when known
    // (m_anchorPointReadForKnown).
    QPointF m_anchorPointReadFor;
    // The view's children layout state this record's remembered values were
    // read from (states are replaced, never changed), and those values: the
    // commit compares with them instead of reading the state again, and the
    // next record of the topic takes them over while the view keeps it.
    std::shared_ptr<const VLChildrenLayoutState> m_readLayoutState;
    InputDonor::LayoutStateValues m_readLayoutStateValues;
    double m_inputLayoutAngle = 0;
    bool m_hasIncludedShapes = false;
    bool m_lentToPass = false;
    bool m_anchorPointReadForKnown = false;
    bool m_isLatestOfViewModel = false;
    quint64 m_invalidationMark = 0;
    double m_committedLayoutAngle = 0;
};
