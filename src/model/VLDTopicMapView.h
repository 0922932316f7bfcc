#pragma once

#include "foundation/VLSeldomSet.h"
#include "styles/VLDTopicNodeStyle.h"

#include <QPointF>
#include <QVariant>

#include <array>
#include <memory>

class VLChildrenLayoutState;
class VLDTopicNode;
class VLMAxisLayoutSettings;
class VLXMLImpliedForm;

// Posted with a map as object; user info "topicNode": the node whose
// expansion changed.
extern const QString VLTopicNodeIsExpandedChanged;
// Posted with a descendant of a collapsed node as object.
extern const QString VLDisplayLayerForTopicIfNeeded;
// Posted with a node as object when its layout must run again.
extern const QString InvalidateLayoutNotification;

// The view record of one topic node: how and where the node stands in its
// map, saved as `topic-node-view` inside the node's element:
//
//   <topic-node-view is-expanded="False" layout-group="Left" location="…"
//                    manual-location="…" z-index="1" …>
//     <topic-node-style>…ten sub-style elements…</topic-node-style>
//     <children-layout-state …/>
//     <layout-state baseline-offset="…" has-been-moved="…" x-offset="…"
//                   y-offset="…" pushed-by-node="…"/>
//     <topic-shape-layout text-width="…" text-height="…">
//       <top-image height="…" layout-mode="Fit" opacity="…" padding="…"/>
//       … bottom-image, left-image (width), right-image (width)
//     </topic-shape-layout>
//   </topic-node-view>
//
// It is a style record: the node's own style overrides live in its
// `topic-node-style` child and are read through the base class.  Every
// saved field is optional (a null QVariant: not set, nothing written).
// Setters are undoable; those that change what a thumbnail shows refresh
// the node's thumbnail in a normal document.
class VLDTopicMapView : public VLDTopicNodeStyle
{
    Q_OBJECT
    Q_PROPERTY(QVariant isExpanded READ isExpandedValue WRITE setIsExpanded)
    Q_PROPERTY(QString layoutGroup READ layoutGroup WRITE setLayoutGroup)
    Q_PROPERTY(QVariant location READ location WRITE setLocation)
    Q_PROPERTY(QVariant manualLocation READ manualLocation WRITE setManualLocation)
    Q_PROPERTY(QVariant zIndex READ zIndex WRITE setZIndex)
    Q_PROPERTY(QVariant ignoreShapeInLayout READ ignoreShapeInLayoutValue WRITE setIgnoreShapeInLayout)
    Q_PROPERTY(QString selectedPluginIndicator READ selectedPluginIndicator WRITE setSelectedPluginIndicator)
    Q_PROPERTY(QVariant preferredTextWidth READ preferredTextWidth WRITE setPreferredTextWidth)
    Q_PROPERTY(QVariant preferredTextHeight READ preferredTextHeight WRITE setPreferredTextHeight)
    Q_PROPERTY(QVariant imageTopHeight READ imageTopHeight WRITE setImageTopHeight)
    Q_PROPERTY(QVariant imageBottomHeight READ imageBottomHeight WRITE setImageBottomHeight)
    Q_PROPERTY(QVariant imageLeftWidth READ imageLeftWidth WRITE setImageLeftWidth)
    Q_PROPERTY(QVariant imageRightWidth READ imageRightWidth WRITE setImageRightWidth)
    Q_PROPERTY(QVariant imageTopLayoutMode READ imageTopLayoutMode WRITE setImageTopLayoutMode)
    Q_PROPERTY(QVariant imageBottomLayoutMode READ imageBottomLayoutMode WRITE setImageBottomLayoutMode)
    Q_PROPERTY(QVariant imageLeftLayoutMode READ imageLeftLayoutMode WRITE setImageLeftLayoutMode)
    Q_PROPERTY(QVariant imageRightLayoutMode READ imageRightLayoutMode WRITE setImageRightLayoutMode)
    Q_PROPERTY(QVariant imageTopOpacity READ imageTopOpacity WRITE setImageTopOpacity)
    Q_PROPERTY(QVariant imageBottomOpacity READ imageBottomOpacity WRITE setImageBottomOpacity)
    Q_PROPERTY(QVariant imageLeftOpacity READ imageLeftOpacity WRITE setImageLeftOpacity)
    Q_PROPERTY(QVariant imageRightOpacity READ imageRightOpacity WRITE setImageRightOpacity)
    Q_PROPERTY(QVariant paddingTop READ paddingTop WRITE setPaddingTop)
    Q_PROPERTY(QVariant paddingBottom READ paddingBottom WRITE setPaddingBottom)
    Q_PROPERTY(QVariant paddingLeft READ paddingLeft WRITE setPaddingLeft)
    Q_PROPERTY(QVariant paddingRight READ paddingRight WRITE setPaddingRight)
    Q_PROPERTY(QVariant baselineOffset READ baselineOffset WRITE setBaselineOffset)
    Q_PROPERTY(QVariant hasBeenMoved READ hasBeenMoved WRITE setHasBeenMoved)
    Q_PROPERTY(QVariant xOffset READ xOffset WRITE setXOffset)
    Q_PROPERTY(QVariant yOffset READ yOffset WRITE setYOffset)
    Q_PROPERTY(bool expandedInOutlineView READ expandedInOutlineView WRITE setExpandedInOutlineView)
    Q_PROPERTY(bool expandForSlide READ expandForSlide WRITE setExpandForSlide)
    Q_PROPERTY(double calculatedLayoutAngle READ calculatedLayoutAngle WRITE setCalculatedLayoutAngle)

public:
    using NodePtr = std::shared_ptr<VLDTopicNode>;

    explicit VLDTopicMapView(Passkey passkey);
    ~VLDTopicMapView() override;

    // A new record: `topic-node-view` with `topic-node-style` (ten empty
    // sub-style records) and an empty `children-layout-state`.
    static std::shared_ptr<VLDTopicMapView> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDTopicMapView> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    bool isViewRecord() const override { return true; }
    // A view record always has a dictionary form.
    bool isEmptyStyle() const override { return false; }
    void populateFromElement() override;
    // While a document or a new branch is read: the record of a node read
    // without one, in the form loading gives every record it reads (what
    // takeLoadedForm gives a new record), made as a record whose element
    // holds nothing but its defaults is read: no element below it, no
    // sub-records, no setters.  Its element is detached, made in the
    // document of `nodeElement` (the node's, which takes it).  None at other
    // times.
    static std::shared_ptr<VLDTopicMapView> initImpliedForLoading(VLPersistentDocument *document,
                                                                  const ElementPtr &nodeElement);
    // The element alone of such a record, for a node that makes its record
    // when first asked for it: put into `nodeElement` in front of `before`
    // (last when none).  False (nothing put in) at the other times.
    static bool insertImpliedElementForLoading(VLPersistentDocument *document, const ElementPtr &nodeElement,
                                               const ElementPtr &before);
    // Whether `element` is such an element still: the form, every child left
    // out, no attribute.
    static bool holdsOnlyImpliedContent(const ElementPtr &element);
    // The record of such an element, at any time: it reads its defaults
    // straight from the form, sets nothing and writes nothing.
    static std::shared_ptr<VLDTopicMapView> initImpliedWithElement(const ElementPtr &element,
                                                                   VLPersistentDocument *document);
    // Whether some record names `node` as the node that pushed it.
    static bool isPushingAny(const VLDTopicNode *node);
    // For a record made while loading a node saved without one: writes its
    // element in the form loading gives every record it reads, so that the
    // first save reads back unchanged.
    void takeLoadedForm()
    {
        readFieldsFromElement(element(), nullptr);
        leaveOutDefaultContent();
    }
    // The form of the children of `topic-node-view` that hold nothing but
    // defaults: the ten empty sub-style elements, an empty `layout-state`,
    // the fresh `children-layout-state` and the four sides in "Fit" mode, in
    // the order the writer puts them.  A record's element leaves them out of
    // the tree; every writer puts them back (see VLXMLImpliedContent).
    static const VLXMLImpliedForm &impliedForm();
    // Takes out of the element what only repeats the implied form.
    void leaveOutDefaultContent();
    // Resolves `pushed-by-node` once every node of the map exists.
    void performPostLoadingActions();
    // Releases the nodes pushed by this record's node, drops the pushing node
    // and the node link (undoably), then the style record's teardown.
    void prepareForDeletion() override;

    // --- Dictionary form ----------------------------------------------------------

    // The style record's part (own values and the ten sub-records from their
    // nested dictionaries), then every saved field from the given element
    // (else the dictionary's), with "layoutGroup" and "manualLocation" of the
    // dictionary taking precedence.  The record keeps its own element.
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;

    // --- Node ---------------------------------------------------------------------

    // The owning node (not owned); announced; writes nothing.
    NodePtr topicNode() const { return m_topicNode.lock(); }
    void setTopicNode(const NodePtr &topicNode);

    // --- Expansion --------------------------------------------------------------------

    // YES when the node has no children; else the stored value, else YES.
    bool isExpanded() const;
    // The stored boolean number (none when unset).  A loaded record stores
    // what its file says, "True" included, so that undo gives that back.
    QVariant isExpandedValue() const { return m_isExpanded < 0 ? QVariant() : QVariant(m_isExpanded != 0); }
    // Undoable.  Nothing for a link line, nor when the value is the one
    // stored (undo and redo compare only that), nor, for a record of a node,
    // when the answer of isExpanded would not change (an unset value counts
    // as YES).  Collapsing takes the descendants out of the selection.
    void setIsExpanded(const QVariant &isExpanded);
    void recursivelySetExpanded(bool expanded);
    void recursivelyExpandParents();

    // --- Layout group -------------------------------------------------------------------

    // None (the first group) or "Left".  "Right" and "" store none; any other
    // text raises "LayoutGroup".
    QString layoutGroup() const { return m_layoutGroup; }
    void setLayoutGroup(const QString &layoutGroup);
    bool isInSecondLayoutGroup() const;
    void setIsInSecondLayoutGroup(bool second);

    // --- Locations ------------------------------------------------------------------------

    // Point values (QPointF) or none.
    QVariant location() const { return m_location; }
    void setLocation(const QVariant &location);
    QVariant manualLocation() const { return rare().manualLocation; }
    void setManualLocation(const QVariant &manualLocation);
    QPointF locationPoint() const { return m_locationPoint; }
    // Without an undo step; nothing when the point is the current one.
    void setLocationPoint(const QPointF &point);
    void setLocationAndAddToUndoStack(const QPointF &point);
    QPointF manualLocationPoint() const { return rare().manualLocationPoint; }
    // Undoable; nothing when the point is the current one.
    void setManualLocationPoint(const QPointF &point);

    // --- Other saved fields ------------------------------------------------------------------

    QVariant zIndex() const { return m_zIndex; }
    void setZIndex(const QVariant &zIndex);
    // NO when not set.
    bool ignoreShapeInLayout() const { return rare().ignoreShapeInLayout.toBool(); }
    QVariant ignoreShapeInLayoutValue() const { return rare().ignoreShapeInLayout; }
    void setIgnoreShapeInLayout(const QVariant &ignore);
    QString selectedPluginIndicator() const { return m_selectedPluginIndicator; }
    void setSelectedPluginIndicator(const QString &indicator);

    QVariant preferredTextWidth() const { return rare().preferredTextWidth; }
    void setPreferredTextWidth(const QVariant &width);
    QVariant preferredTextHeight() const { return rare().preferredTextHeight; }
    void setPreferredTextHeight(const QVariant &height);

    QVariant imageTopHeight() const { return rare().imageTopHeight; }
    void setImageTopHeight(const QVariant &value);
    QVariant imageBottomHeight() const { return rare().imageBottomHeight; }
    void setImageBottomHeight(const QVariant &value);
    QVariant imageLeftWidth() const { return rare().imageLeftWidth; }
    void setImageLeftWidth(const QVariant &value);
    QVariant imageRightWidth() const { return rare().imageRightWidth; }
    void setImageRightWidth(const QVariant &value);
    // 0 Fit, 1 Fill, 2 Stretch; another number raises "Unknown layout mode".
    QVariant imageTopLayoutMode() const { return sideLayoutMode(Top); }
    void setImageTopLayoutMode(const QVariant &value);
    QVariant imageBottomLayoutMode() const { return sideLayoutMode(Bottom); }
    void setImageBottomLayoutMode(const QVariant &value);
    QVariant imageLeftLayoutMode() const { return sideLayoutMode(Left); }
    void setImageLeftLayoutMode(const QVariant &value);
    QVariant imageRightLayoutMode() const { return sideLayoutMode(Right); }
    void setImageRightLayoutMode(const QVariant &value);
    QVariant imageTopOpacity() const { return rare().imageTopOpacity; }
    void setImageTopOpacity(const QVariant &value);
    QVariant imageBottomOpacity() const { return rare().imageBottomOpacity; }
    void setImageBottomOpacity(const QVariant &value);
    QVariant imageLeftOpacity() const { return rare().imageLeftOpacity; }
    void setImageLeftOpacity(const QVariant &value);
    QVariant imageRightOpacity() const { return rare().imageRightOpacity; }
    void setImageRightOpacity(const QVariant &value);
    QVariant paddingTop() const { return rare().paddingTop; }
    void setPaddingTop(const QVariant &value);
    QVariant paddingBottom() const { return rare().paddingBottom; }
    void setPaddingBottom(const QVariant &value);
    QVariant paddingLeft() const { return rare().paddingLeft; }
    void setPaddingLeft(const QVariant &value);
    QVariant paddingRight() const { return rare().paddingRight; }
    void setPaddingRight(const QVariant &value);

    // --- What the layout engine remembers --------------------------------------------------------

    QVariant baselineOffset() const { return m_layoutState.value(LayoutState::BaselineOffset); }
    void setBaselineOffset(const QVariant &value);
    QVariant hasBeenMoved() const { return m_layoutState.value(LayoutState::HasBeenMoved); }
    void setHasBeenMoved(const QVariant &value);
    QVariant xOffset() const { return m_layoutState.value(LayoutState::XOffset); }
    void setXOffset(const QVariant &value);
    QVariant yOffset() const { return m_layoutState.value(LayoutState::YOffset); }
    void setYOffset(const QVariant &value);
    // (xOffset, yOffset), each read in single precision.
    QPointF offset() const;
    void setOffset(const QPointF &offset);
    // Not owned; announced; nothing when it is the current one.
    NodePtr pushedByNode() const { return m_pushedByNode.lock(); }
    void setPushedByNode(const NodePtr &node);
    // Kept as a copy; none when not set.
    std::shared_ptr<VLChildrenLayoutState> childrenLayoutState() const { return m_childrenLayoutState; }
    void setChildrenLayoutState(const std::shared_ptr<VLChildrenLayoutState> &state);

    // --- Layout helpers -------------------------------------------------------------------------

    // The layout values themselves (mode, offset, repel distance, angle) are
    // the style record's.
    //
    // The effective angle in degrees: second-group ancestors below the
    // nearest own angle (or floating topic) turn it by 180.
    double calculatedLayoutAngle() const;
    // The same in two steps, for a walk down the tree that carries the
    // turns from a parent to its children instead of going up to the root
    // for each: the number of such turns (the view's own second group
    // included), and the angle for that number.
    int layoutAngleHalfTurns() const;
    // The turns from the parent's turns (0 above a parent without view).
    int layoutAngleHalfTurnsBelowParentWith(int parentHalfTurns) const;
    double calculatedLayoutAngleForHalfTurns(int halfTurns) const;
    void setCalculatedLayoutAngle(double angle) { setLayoutAngle(angle); }
    std::shared_ptr<VLMAxisLayoutSettings> axisLayoutSettings();
    std::shared_ptr<VLMAxisLayoutSettings> leftSideAxisLayoutSettings();
    std::shared_ptr<VLMAxisLayoutSettings> effectiveAxisLayoutSettingsForChild(VLDTopicNode *child);
    // Drops the cached settings of this record and of every record below.
    void invalidateAxisLayoutSettings();
    bool shouldApplyBaselineOffset();

    // --- Outline numbering of the children ------------------------------------------------------

    // Whether the node's children are numbered.
    bool hasOutlineNumbers() const;
    // The number text of the child at 1-based position n.
    QString getFormattedOutlineNumber(int n) const;
    // "." for a callout or floating topic; else the separator of the format
    // that numbered this node.
    QString outlineNumberSeparator() const;

    // --- Selection ------------------------------------------------------------------------------

    bool isSelected() const;
    void setIsSelected(bool selected);

    // --- Resets -----------------------------------------------------------------------------------

    void resetManualLocationRecursively();
    void resetChildrenManualLocationRecursively();
    // Gives up the own line, fill, shape, colouring, connection and effect
    // values (undoably).
    void resetVisualStyles();

    // --- Class operations ---------------------------------------------------------------------------

    // nil, "" and "Fit" → 0, "Fill" → 1, "Stretch" → 2; others raise
    // "Unknown layout mode".
    static QVariant layoutModeForString(const QString &text);
    // nil → nil; 0, 1, 2 → the words; others raise "Unknown layout mode".
    static QString stringForLayoutMode(const QVariant &mode);

    // --- Transient ---------------------------------------------------------------------------------

    bool expandedInOutlineView() const { return m_expandedInOutlineView; }
    void setExpandedInOutlineView(bool expanded) { m_expandedInOutlineView = expanded; }
    bool expandForSlide() const { return m_expandForSlide; }
    void setExpandForSlide(bool expand) { m_expandForSlide = expand; }

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    enum Side { Top, Bottom, Left, Right };
    using Setter = void (VLDTopicMapView::*)(const QVariant &);
    // Values most records never hold, kept together and made when the first
    // of them is set: a large map holds a view record for every topic.
    struct RareFields
    {
        QVariant manualLocation;
        QPointF manualLocationPoint;
        QVariant ignoreShapeInLayout;
        QVariant preferredTextWidth;
        QVariant preferredTextHeight;
        QVariant imageTopHeight;
        QVariant imageBottomHeight;
        QVariant imageLeftWidth;
        QVariant imageRightWidth;
        QVariant imageTopOpacity;
        QVariant imageBottomOpacity;
        QVariant imageLeftOpacity;
        QVariant imageRightOpacity;
        QVariant paddingTop;
        QVariant paddingBottom;
        QVariant paddingLeft;
        QVariant paddingRight;
    };
    // What the layout engine remembers: each pass writes it on every topic
    // it places, so it is kept here as plain numbers rather than with the
    // rare values.  A value is unset, a number (offsets) or a boolean.
    struct LayoutState
    {
        enum Slot : quint8 { XOffset, YOffset, BaselineOffset, HasBeenMoved };
        std::array<double, 3> numbers{};
        quint8 setSlots = 0;
        bool moved = false;

        QVariant value(Slot slot) const;
        void setValue(Slot slot, const QVariant &stored);
    };
    using RareField = QVariant RareFields::*;
    // The rare values, all unset when none was ever set.
    const RareFields &rare() const { return m_rare.read(); }
    // The field that a setter storing `stored` writes: the record's own once
    // made; a blank stand-in while a record without rare values is given
    // an unset value again, which then needs none.
    QVariant &rareField(RareField field, const QVariant &stored);

    // Reads every saved field from `source` (a `topic-node-view` element)
    // through the setters, in the loading order.
    void readFieldsFromElement(const ElementPtr &source, const QVariantMap *dictionary);
    // The record's values straight from its own element, when that holds
    // nothing but defaults below it; false (nothing changed) otherwise.
    bool readDefaultRecordDirectly();
    // The values of the children a record's element leaves out: the sides'
    // default mode and the shared implied children layout state.
    void takeLeftOutChildrenValues();
    // The state read from the implied `children-layout-state` (the form of
    // `viewElement`, a record's element), one for all records.
    static std::shared_ptr<VLChildrenLayoutState> impliedChildrenLayoutState(const ElementPtr &viewElement);
    ElementPtr layoutStateElement(bool create);
    ElementPtr shapeLayoutElement(bool create);
    ElementPtr sideElement(Side side, bool create);
    // The setter pattern for a value in an attribute of `target` (made on
    // first use by `element`), with the key announced around it.
    void setFieldInElement(Setter setter, const QString &key, QVariant &field, const QVariant &value,
                           const ElementPtr &target, const QString &attribute, const QString &text, bool thumbnails);
    void setSideNumber(Setter setter, const QString &key, RareField field, const QVariant &value, Side side,
                       const QString &attribute);
    void setSideLayoutMode(Setter setter, const QString &key, const QVariant &value, Side side);
    QVariant sideLayoutMode(Side side) const
    {
        const qint8 mode = m_sideLayoutModes[side];
        return mode < 0 ? QVariant() : QVariant(qint64(mode));
    }
    void setLayoutStateNumber(Setter setter, const QString &key, LayoutState::Slot slot, const QVariant &value,
                              const QString &attribute, bool boolean);
    void setPoint(Setter setter, const QString &key, QVariant &field, QPointF &mirror, const QVariant &value,
                  const QString &attribute);
    void invalidateNodeThumbnail();
    std::shared_ptr<VLMAxisLayoutSettings> makeAxisLayoutSettings(double angle) const;

    VLSeldomSet<RareFields> m_rare;
    LayoutState m_layoutState;
    std::weak_ptr<VLDTopicNode> m_topicNode;
    QString m_layoutGroup;
    QVariant m_location;
    QVariant m_zIndex;
    QString m_selectedPluginIndicator;
    std::weak_ptr<VLDTopicNode> m_pushedByNode;
    std::shared_ptr<VLChildrenLayoutState> m_childrenLayoutState;
    QPointF m_locationPoint;
    std::shared_ptr<VLMAxisLayoutSettings> m_axisLayoutSettings;
    std::shared_ptr<VLMAxisLayoutSettings> m_leftSideAxisLayoutSettings;
    // The layout mode of each side's image, by Side: a loaded record holds
    // one for every side.  The mode's number (0 "Fit", 1 "Fill", 2
    // "Stretch", the only ones there are), or -1 for none.
    std::array<qint8, 4> m_sideLayoutModes{-1, -1, -1, -1};
    // The stored expansion: -1 unset, else 0 or 1.  Kept here rather than
    // with the rare values: files store "True" on many topics.
    qint8 m_isExpanded = -1;
    bool m_expandedInOutlineView = false;
    bool m_expandForSlide = false;
    // Made to be read from a saved element, which it has not read yet.
    bool m_readsSavedElement = false;
};
