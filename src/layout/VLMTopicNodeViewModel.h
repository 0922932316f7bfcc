#pragma once

#include "layout/VLMSubtreeOutline.h"
#include "platform/VLObject.h"
#include "styles/VLThemedColor.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class VLDFillStyle;
class VLDMap;
class VLDTopicNode;
class VLMFillBrush;
class VLMFillLayer;
class VLMLayoutDataProtocol;
class VLMMapViewModelDelegate;
class VLMTopicConnectorProtocol;
class VLMTopicShapeGeometry;
class VLMMapSelectionRelay;
class VLKVOKeyForwarder;
class VLNotification;
class VLPolygon;

// The view-side companion of one topic node on one canvas.  It owns the
// topic's shape model, its connector to the parent and its latest layout
// result; it observes the node, its view record and the view record's
// sub-styles and turns each change into the right reaction: a new shape
// model, a layout invalidation ("LayoutInvalid" and the map view model's
// queue), new colours, or a repaint ("RenderInvalid").  It holds the topic's
// resolved colours (fill brush, outline colour, automatic text colour),
// computed when first read after an invalidation, and carries out user moves.
//
// The map view model (reached through VLMMapViewModelDelegate) makes one for
// every topic node of its map but link lines, keeps them by node, appends each
// to its parent's `children`, and calls prepareForRemoval when the node goes.
// A view model made without a map view model (initWithTopicNode) observes
// nothing: the shape tests and off-screen measuring use that form.
class VLMTopicNodeViewModel : public VLObject
{
    Q_OBJECT

public:
    using ViewModelPtr = std::shared_ptr<VLMTopicNodeViewModel>;
    using ShapeModelPtr = std::shared_ptr<VLMTopicShapeGeometry>;
    using FillBrushPtr = std::shared_ptr<VLMFillBrush>;
    using FillLayerPtr = std::shared_ptr<VLMFillLayer>;
    using ConnectorPtr = std::shared_ptr<VLMTopicConnectorProtocol>;
    using LayoutDataPtr = std::shared_ptr<VLMLayoutDataProtocol>;
    using PolygonPtr = std::shared_ptr<VLPolygon>;
    // Makes the shape model for a shape type (1 to 12; a boundary node gets
    // the boundary shape whatever the type) or answers none.  The shapes
    // layer installs it; tests install their own.
    using ShapeModelMaker = std::function<ShapeModelPtr(VLMTopicNodeViewModel &viewModel, int shapeType)>;

    VLMTopicNodeViewModel();
    ~VLMTopicNodeViewModel() override;

    // The view model of a map view model: made for the node, with its shape
    // model, observing.  The map view model links it into the parent's
    // children (appendChildViewModel).
    static ViewModelPtr initWithMapViewModel(VLMMapViewModelDelegate *mapViewModel,
                                             const std::shared_ptr<VLDTopicNode> &topicNode,
                                             VLMTopicNodeViewModel *parentViewModel);
    // A view model outside any map view model, linked into the parent's
    // children, with its shape model made; it does not observe.
    static ViewModelPtr initWithTopicNode(const std::shared_ptr<VLDTopicNode> &topicNode,
                                          VLMTopicNodeViewModel *parent);

    static void setShapeModelMaker(ShapeModelMaker maker);
    // The code of a shape type name ("Rectangle" 1 … "Custom" 12), 0 for none.
    static int shapeTypeCodeForName(const QString &name);

    // --- Node, owner, tree ---------------------------------------------------------

    VLDTopicNode *topicNode() const { return m_topicNode.get(); }
    std::shared_ptr<VLDTopicNode> sharedTopicNode() const { return m_topicNode; }
    // Stores the node; anything but a topic node is logged as an error (with
    // a stack trace) and stored all the same.
    void setTopicNode(const std::shared_ptr<VLDTopicNode> &topicNode);
    VLMMapViewModelDelegate *mapViewModel() const { return m_mapViewModel; }
    // The parent's view model; when not set, looked up through the map view
    // model and remembered.
    VLMTopicNodeViewModel *parentTopicNodeViewModel();
    void setParentTopicNodeViewModel(VLMTopicNodeViewModel *parent) { m_parent = parent; }
    // The ancestors' view models, the parent first, up to the root.
    QList<VLMTopicNodeViewModel *> parentHeirarchy();
    const QList<ViewModelPtr> &children() const { return m_children; }
    void appendChildViewModel(const ViewModelPtr &child);
    void removeChildViewModel(VLMTopicNodeViewModel *child);
    // The view model of the node among this one's descendants (this one
    // included), or none.
    VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node);
    // The node's Topic children in order.
    QList<std::shared_ptr<VLDTopicNode>> defaultTypeSubNodes() const;

    // --- Layout results --------------------------------------------------------------

    const LayoutDataPtr &latestLayoutData() const { return m_latestLayoutData; }
    // The old result is prepared for removal.
    void setLatestLayoutData(const LayoutDataPtr &layoutData);
    const ConnectorPtr &connector() const { return m_connector; }
    void setConnector(const ConnectorPtr &connector) { m_connector = connector; }
    // The outline of the last commit, every polygon made (those the layout
    // had not made yet are made on first asking).
    const QList<PolygonPtr> &cachedContentPolygons() const;
    void setCachedContentPolygons(const QList<PolygonPtr> &polygons)
    {
        m_cachedContentPolygons = polygons;
        m_cachedContentParts.clear();
    }
    // The outline as the layout keeps it: the polygons made, then the parts
    // not made yet.
    void setCachedContent(const QList<PolygonPtr> &polygons, const VLMSubtreeOutline::PartList &parts)
    {
        m_cachedContentPolygons = polygons;
        m_cachedContentParts = parts;
    }
    const QList<PolygonPtr> &cachedContentMadePolygons() const { return m_cachedContentPolygons; }
    const VLMSubtreeOutline::PartList &cachedContentParts() const { return m_cachedContentParts; }
    bool hasCachedContent() const { return !m_cachedContentPolygons.isEmpty() || !m_cachedContentParts.isEmpty(); }
    // Counts the invalidations of what a layout record reads from this view
    // model (its topic, view and shape, and the parent's view).  A record
    // taken at the current count may seed the next pass's record without
    // reading them again.  Main thread.
    quint64 layoutInputGeneration() const { return m_layoutInputGeneration; }
    void invalidateLayoutInput() { ++m_layoutInputGeneration; }

    // --- Shape model ------------------------------------------------------------------

    const ShapeModelPtr &topicShapeModel() const { return m_topicShapeModel; }
    int currentShapeType() const { return m_currentShapeType; }
    // Makes the shape model for the view record's shape type when it differs
    // from the current one; the new model takes over the attached parts of the
    // old one.
    void createShapeModel();
    // Puts a made shape model in place the same way (the maker's path).
    void setTopicShapeModel(const ShapeModelPtr &shapeModel, int shapeType);
    // createShapeModel, then invalidateLayout.
    void refreshShapeModel();
    void refreshShapeModelRecursively();
    void refreshFontsRecursively();

    QList<PolygonPtr> polygons();
    QRectF visualRect();
    QRectF hitTestRect();
    QSizeF viewSize() { return visualRect().size(); }

    // --- Invalidation -----------------------------------------------------------------

    // Raises "LayoutInvalid" and queues the topic with the map view model
    // (nothing while the application is closing down).
    void invalidateLayout();

    // --- User moves -------------------------------------------------------------------

    // Moves the topic by the offset in map units (undoably): a callout or
    // floating topic by its manual location, any other by its location; an
    // ordinary topic then reorders its siblings by position.  The map view
    // model lays out around it.  A zero offset does nothing.
    void moveTopicBy(QPointF offset);
    // Orders the parent's children: callouts, shapes, the first layout
    // group's topics by position along the parent's axis, the second group's,
    // floating topics, boundaries.
    void reorderSiblings();

    // --- Colours ----------------------------------------------------------------------

    void invalidateColors();
    void invalidateColorsRecursively();
    bool isColorInvalid() const { return m_isColorInvalid; }
    // Whether the place of this topic's centre relative to its parent's (the
    // one thing of the layout that its colours depend on, as the hue under a
    // rainbow) changed since the last call; remembers the place as it is now.
    // True when either has no layout; false for a topic without a parent.
    // `round` numbers one refresh: asked again in the same round, answers
    // false.
    bool takeColouringOffsetChange(quint64 round);
    // invalidateColors, and a repaint once the topic has been laid out.
    void refreshColors();
    void refreshColorsRecursively();
    // Brings every colour field up to date (nothing while they are valid).
    void updateColors();

    // Each reads after updateColors when the colours are invalid.
    FillBrushPtr fillBrush();
    QColor outlineColor();
    std::optional<VLThemedColor> themedOutlineColor();
    QColor automaticTextColor();
    QString colorSetHash();
    bool isInheritingFillFromParent() const { return m_isInheritingFillFromParent; }
    bool isInheritingOutlineFromParent() const { return m_isInheritingOutlineFromParent; }
    bool didInheritColorFromParent() const { return m_isInheritingFillFromParent || m_isInheritingOutlineFromParent; }

    // The hue angle in degrees of this topic under its parent's rainbow.
    double getRainbowAngle();
    VLThemedColor getThemedRainbowColorForAngle(double angle);
    QColor getRainbowColorForAngle(double angle);
    QColor getRainbowColor() { return getRainbowColorForAngle(getRainbowAngle()); }
    VLThemedColor getThemedRainbowColor() { return getThemedRainbowColorForAngle(getRainbowAngle()); }
    QColor getAlternateRainbowColor();
    VLThemedColor getThemedAlternateRainbowColor();
    QColor getColorArrayColor();
    VLThemedColor getThemedColorArrayColor();
    FillBrushPtr getCustomFillColor();
    bool hasCustomFillStyle() const;
    bool hasCustomLineStyle() const;
    FillBrushPtr getEffectiveFillColor();
    QColor getCustomOutlineColor();
    std::optional<VLThemedColor> getCustomThemedOutlineColor();
    QColor getEffectiveOutlineColor();
    std::optional<VLThemedColor> getEffectiveThemedOutlineColor();
    const FillBrushPtr &previousEffectiveFillColor() const { return m_previousEffectiveFillColor; }
    QColor previousEffectiveOutlineColor() const { return m_previousEffectiveOutlineColor; }
    const std::optional<VLThemedColor> &previousEffectiveThemedOutlineColor() const
    {
        return m_previousEffectiveThemedOutlineColor;
    }
    // The fills behind the topic's text, top first: its own, its enclosing
    // boundary's, the map's background.
    QList<FillLayerPtr> getFillLayers();
    static QList<FillLayerPtr> getFillLayersForModel(VLMTopicNodeViewModel *model, VLDMap *map,
                                                     const FillBrushPtr &brush, VLDFillStyle *fillStyle);
    // The colour for theme-coloured text on the topic (black without a map).
    QColor colorForAutomaticText();
    // The average colour behind the topic's text (white without a map).
    QColor backgroundColor();
    // What backgroundColor answers for a view model outside any map view
    // model (off-screen measuring, tests).
    void setBackgroundColor(const QColor &color) { m_fixedBackgroundColor = color; }

    // --- Observation ------------------------------------------------------------------

    bool isObserving() const { return m_observing; }
    void startObserving();
    // Ends every registration; later notices are ignored.
    void stopObserving();

    // Stops observing, leaves the parent, lets go of the connector, the shape
    // model and the layout result, and prepares the children; safe to call
    // more than once.
    void prepareForRemoval();

    // Handlers.
    void layoutInvalidated(const VLNotification &notification);
    void resourceInfoChanged(const VLNotification &notification);
    void isSelectedChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                     const QVariant &userInfo);
    void topicNodeWillBeRemovedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                          const QVariant &userInfo);
    void highlightedChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                      const QVariant &userInfo);
    void viewChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);
    void modelChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    void subStyleReplacedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                    const QVariant &userInfo);
    void textPositionChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                       const QVariant &userInfo);
    void ignoreShapeInLayoutChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                              const QVariant &userInfo);
    void fillStyleChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                    const QVariant &userInfo);
    void childrenInheritFillSettingsChangedForKeyPath(const QString &keyPath, VLObject *object,
                                                      const VLKeyValueChange &change, const QVariant &userInfo);
    void lineStyleChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                    const QVariant &userInfo);
    void childrenInheritLineSettingsChangedForKeyPath(const QString &keyPath, VLObject *object,
                                                      const VLKeyValueChange &change, const QVariant &userInfo);
    void effectStyleChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                      const QVariant &userInfo);
    void layoutInvalidatedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                     const QVariant &userInfo);
    void childrenColoringModeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                               const QVariant &userInfo);
    void shapeTypeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                    const QVariant &userInfo);
    void childrenInheritShapeSettingsChangedForKeyPath(const QString &keyPath, VLObject *object,
                                                       const VLKeyValueChange &change, const QVariant &userInfo);
    void boundaryShapeSettingsChangedForKeyPath(const QString &keyPath, VLObject *object,
                                                const VLKeyValueChange &change, const QVariant &userInfo);
    void connectionTypeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                         const QVariant &userInfo);

private:
    enum SubStyle { FillSub, LineSub, EffectSub, ChildrenLayoutSub, ColoringSub, ShapeSub, ConnectionSub, SubCount };
    void startObservingView();
    void stopObservingView();
    void startObservingSubStyle(int which);
    void stopObservingSubStyle(int which);
    static void removeViewKeys(VLKVOKeyForwarder &keys, VLObject *view);
    static void removeSubStyleKeys(VLKVOKeyForwarder &keys, VLObject *record, int which);
    // Relays the topic out at once without animation and tells the canvas.
    void silentRelayout();
    void invalidateShapeRender();
    VLDMap *derivedMap() const;
    std::shared_ptr<VLDColorSet> derivedColorSet() const;
    // The ancestor whose colouring reaches this topic, or none (own colours).
    VLMTopicNodeViewModel *colouringAncestor(bool forFill);
    // The view model of the child of `ancestor` on the way down to this topic.
    VLMTopicNodeViewModel *branchViewModelBelow(VLMTopicNodeViewModel *ancestor);
    FillBrushPtr internalGetEffectiveFillColor();
    QColor internalGetEffectiveOutlineColor();
    std::optional<VLThemedColor> internalGetEffectiveThemedOutlineColor();
    int indexAmongSiblings() const;
    QVariant childrenColoringValue(const QString &key) const;

    std::shared_ptr<VLDTopicNode> m_topicNode;
    VLMMapViewModelDelegate *m_mapViewModel = nullptr;
    VLMTopicNodeViewModel *m_parent = nullptr;
    QList<ViewModelPtr> m_children;
    ShapeModelPtr m_topicShapeModel;
    LayoutDataPtr m_latestLayoutData;
    ConnectorPtr m_connector;
    mutable QList<PolygonPtr> m_cachedContentPolygons;
    mutable VLMSubtreeOutline::PartList m_cachedContentParts;
    quint64 m_layoutInputGeneration = 0;
    int m_currentShapeType = 0;
    bool m_observing = false;
    bool m_isColorInvalid = true;
    // The place takeColouringOffsetChange remembered.
    QPointF m_colouringOffset;
    bool m_hasColouringOffset = false;
    quint64 m_colouringRound = 0;
    bool m_removed = false;
    bool m_isInheritingFillFromParent = false;
    bool m_isInheritingOutlineFromParent = false;
    FillBrushPtr m_fillBrush;
    QColor m_outlineColor;
    QColor m_automaticTextColor;
    QString m_colorSetHash;
    QColor m_fixedBackgroundColor = Qt::white;
    FillBrushPtr m_previousEffectiveFillColor;
    QColor m_previousEffectiveOutlineColor;
    std::optional<VLThemedColor> m_previousEffectiveThemedOutlineColor;
    std::weak_ptr<VLObject> m_observedView;
    // The map's one watcher of the selection, which tells this view model
    // when its topic enters or leaves it (set while observing).
    VLMMapSelectionRelay *m_selectionRelay = nullptr;
    std::weak_ptr<VLObject> m_observedSubStyles[SubCount];
    // The key registrations on the node, its view and the sub-styles go
    // through it (while observing).
    std::shared_ptr<VLKVOKeyForwarder> m_keys;
    // The registration on the shape model (made with the shape model).
    std::shared_ptr<VLKVOKeyForwarder> m_shapeModelKeys;
};
