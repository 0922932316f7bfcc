#pragma once

#include "canvas/VLTopicRenderer.h"
#include "canvas/VLVMapLayoutSource.h"
#include "platform/VLObject.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>
class VLDAdornment;
class VLDResource;
class VLHyperlink;
class VLSHyperlinkEditorOverlayView;
class VLVGenericActionItem;
class VLDTopicMapView;
class VLDTopicNode;
struct VLKeyValueChange;

class VLLayer;
class VLMTopicNodeViewModel;
class VLMTopicShapeModelBase;
class VLNotification;
class VLSTopicConnectorLayer;
class VLSTopicControl;
class VLSTopicVisualLayer;
class VLTextStorage;
class VLVRichTextModel;
class VLVMapVisualController;
class VLVPartsPlaceholder;

// The drag type of a side image dragged out of a topic.
extern const QString VLSerializedTopicImagePboardType;

// The visual controller of one topic node on one canvas.  The map visual
// controller makes one per shown node (through the maker, so that tests can
// put their own in) and drives it through the operations below.
//
// It owns the node's layers: the topic layer (VLSTopicVisualLayer) with its
// reflection, one layer per outside part and the connector to the parent.
// It turns the events of the view model and the node into layer updates,
// builds the topic controls and answers the resize-handle and content hit
// tests of the mouse code.
//
// Coordinates: layers are in map coordinates (the canvas's scene is; its view
// zooms); hit tests, handles and controls are in layer coordinates (map ×
// scale), the units the mouse code works in.
class VLVTopicNodeVisual : public VLObject, public VLTopicRenderer::Visual
{
    Q_OBJECT
    Q_MOC_INCLUDE("shapes/VLVGenericActionItem.h")

public:
    using Ptr = std::shared_ptr<VLVTopicNodeVisual>;
    using Maker = std::function<Ptr(VLMTopicNodeViewModel *viewModel, VLVMapVisualController *controller)>;
    using ControlPtr = std::shared_ptr<VLSTopicControl>;

    // Selected content codes (also what contentTypeAtPoint answers).
    enum SelectedContent : int {
        NoContent = 0,
        LeftImageContent = 1,
        RightImageContent = 2,
        TopImageContent = 3,
        BottomImageContent = 4,
        TextContent = 5
    };
    // Resize handles: bit sets of the edges.
    enum ResizeHandle : int {
        NoHandle = 0,
        TopHandle = 1,
        BottomHandle = 2,
        LeftHandle = 4,
        RightHandle = 8,
        TopLeftHandle = 5,
        TopRightHandle = 9,
        BottomLeftHandle = 6,
        BottomRightHandle = 10
    };

    VLVTopicNodeVisual(VLMTopicNodeViewModel *viewModel, VLVMapVisualController *controller);
    ~VLVTopicNodeVisual() override;

    // initWithModel:andViewController: through the installed maker (this
    // class when none is installed).
    static Ptr initWithModel(VLMTopicNodeViewModel *viewModel, VLVMapVisualController *controller);
    static void setMaker(Maker maker);

    VLMTopicNodeViewModel *topicNodeViewModel() const { return m_viewModel; }
    VLDTopicNode *topicNode() const { return m_topicNode; }
    VLVMapVisualController *mapVisualController() const { return m_controller; }
    std::optional<VLVTopicLayout> latestLayoutData() const;

    // --- Creation and teardown ----------------------------------------------------------
    // Makes the layers once; later calls do nothing.
    virtual void createLayers();
    bool hasLayers() const { return m_hasLayers; }
    bool isRemoved() const { return m_removed; }
    virtual void startObserving();
    virtual void stopObserving();
    bool isObserving() const { return m_observing; }
    // Ends observation and lets go of the layers (they leave the canvas).
    virtual void prepareForRemoval();

    // --- Layer maintenance -------------------------------------------------------------
    virtual void notifyPositionChangedWithoutUpdatingConnectors();
    virtual void updateConnection();
    void notifyPositionChanged();
    // The scale changed: frames are set again at once.
    virtual void updateFrames();
    // The canvas scale (its controller's count of scale changes) the frames
    // were last set for; the controller brings a visual behind it up to date
    // once it comes into view.
    quint64 scaleGeneration() const { return m_scaleGeneration; }
    void setScaleGeneration(quint64 generation) { m_scaleGeneration = generation; }
    // Its entry among the controller's placements that wait until the topic
    // comes near the view (-1: its layers are where its latest layout
    // result put them).
    qsizetype deferredPlacement() const { return m_deferredPlacement; }
    void setDeferredPlacement(qsizetype index) { m_deferredPlacement = index; }
    // The controller's count of shifted subtrees when the visual was last
    // placed: within a subtree shifted later its layers still stand where
    // they were.
    quint64 placedShiftGeneration() const { return m_placedShiftGeneration; }
    void setPlacedShiftGeneration(quint64 generation) { m_placedShiftGeneration = generation; }
    // Puts every layer where the latest layout wants it, at once, and shows
    // the layers (the animation registry plays this as an animation; until
    // then changes jump).
    void jumpLayersToNextFrames();
    // Where one of this topic's layers is heading after the latest layout
    // (its current frame when it has no next one).
    QRectF nextFrameOfLayer(VLLayer *layer) const;
    // Where the connector is heading (its frame when it has no next one).
    QRectF nextFrameOfConnector() const;
    bool buildParts();
    bool buildConnector();
    VLLayer *createPartOfType(int partType, const std::shared_ptr<VLVPartsPlaceholder> &model);

    // The node's layers, topmost first (outside parts, shape, reflection).
    QList<VLLayer *> reverseOrderedLayers() const;
    // The same, appended to `layers` (the drawing order collects every
    // topic's layers into one list).
    virtual void appendReverseOrderedLayers(QList<VLLayer *> &layers) const;
    // The connector to the parent, none when there is none or before it
    // has been placed.  It is in no drawing order: the parent topic's item
    // draws it (the animation driver still moves and morphs it).
    virtual VLSTopicConnectorLayer *connectorLayer() const;
    VLSTopicConnectorLayer *connectionLayer() const { return m_connectionLayer; }
    VLSTopicVisualLayer *topicShapeLayer() const { return m_shapeLayer; }
    // Part type to layer, in part-type order.
    const QMap<int, VLLayer *> &outsidePartsLayers() const { return m_outsidePartsLayers; }

    // --- Hit tests and geometry -----------------------------------------------------------
    // Layer coordinates (map coordinates × scale).
    virtual bool hitTestWithPoint(const QPointF &layerPoint) const;
    virtual bool hitTestWithRect(const QRectF &layerRect) const;
    // The 6 × 6 rectangle of a handle, centred on an edge midpoint or corner
    // of the scaled main content rectangle; in canvas coordinates (moved by
    // the topic's location) when asked.
    QRectF boundingRectForResizeHandle(int handle, bool inCanvasCoordinates) const;
    int resizeHandleUnderPoint(const QPointF &layerPoint) const;
    // Topic coordinates.
    int contentTypeAtPoint(const QPointF &topicPoint) const;

    // --- Hyperlinks (VLVTopicNodeVisualHyperlinks.cpp) ---------------------------------------
    // The hyperlinks icon's action: the hyperlink editor in a bubble on the
    // clicked icon.
    Q_INVOKABLE void editHyperlinks(VLVGenericActionItem *item);
    // The same with `link`'s row in editing mode (the window's add-hyperlink
    // command gives a new one); the bubble sits on the hyperlinks icon, or
    // 10 in from the right and 10 below the topic's main rectangle when the
    // topic shows none.
    VLSHyperlinkEditorOverlayView *editHyperlink(const std::shared_ptr<VLHyperlink> &link);
    // The folder relative paths of the topic's links start from: its own
    // document's; none for a document never saved.
    QString hyperlinkBasePath() const;

    // --- Attachments and notes icons (VLVTopicNodeVisualAttachments.cpp) --------------------
    // The attachments icon's action: the attachment editor in a bubble on
    // the clicked icon.
    Q_INVOKABLE void editAttachments(VLVGenericActionItem *item);
    // The notes icon's action: the topic alone selected, and the window's
    // notes shown.
    Q_INVOKABLE void showNotesPanel(VLVGenericActionItem *item);

    // --- Side images and adornments (VLVTopicNodeVisualImages.cpp) -------------------------
    // Resize handles of the side images: 1, 2 top image (outer, inner edge),
    // 3, 4 bottom, 5, 6 left, 7, 8 right; 0 none.
    enum ImageResizeHandle : int { NoImageHandle = 0 };
    // The handle's band 4 thick around its edge, in the topic's scaled
    // coordinates; the zero rectangle for codes outside 1-8.
    QRectF rectForHandle(int handle) const;
    // The same in layer coordinates.
    QRectF cursorRectForHandle(int handle) const;
    // The handle under a topic point (unscaled), as the selected content
    // offers them; 0 for none.
    int enclosedImageResizeHandleAtPoint(const QPointF &topicPoint) const;
    // The adornment whose icon lies under a layer point, if any.
    std::shared_ptr<VLDAdornment> adornmentUnderPoint(const QPointF &layerPoint) const;
    // The insertion gap under a layer point: its index, the number of
    // visible adornments when in none, or -1 without adornments.
    int adornmentInsertionIndexForPoint(const QPointF &layerPoint) const;
    // Where the adornment part stands (topic coordinates, unscaled); none
    // without the part.
    std::optional<QPointF> adornmentPartLocation() const;
    // Quadrants of side images: 0 top, 1 bottom, 2 left, 3 right, 4 the
    // background texture.  The image commands below change the view record
    // (undoably); a quadrant, tag or value out of range does nothing.
    // The side image of a node (none for quadrants that are no side), and
    // the view record's opacity and padding of a side.
    static std::shared_ptr<VLDResource> imageInQuadrant(const VLDTopicNode *node, int quadrant);
    static QVariant imageOpacityInQuadrant(const VLDTopicMapView &view, int quadrant);
    static void setImageOpacityInQuadrant(VLDTopicMapView &view, int quadrant, const QVariant &opacity);
    static void setImagePaddingInQuadrant(VLDTopicMapView &view, int quadrant, const QVariant &padding);
    // Layout mode from the menu item's tag: 0 "Scale To Fit", 1 "Scale To
    // Fill", 2 "Stretch To Fill".
    void setImageLayoutModeFromContextMenu(int quadrant, int tag);
    void setTopImageLayoutModeFromContextMenu(int tag) { setImageLayoutModeFromContextMenu(0, tag); }
    void setBottomImageLayoutModeFromContextMenu(int tag) { setImageLayoutModeFromContextMenu(1, tag); }
    void setLeftImageLayoutModeFromContextMenu(int tag) { setImageLayoutModeFromContextMenu(2, tag); }
    void setRightImageLayoutModeFromContextMenu(int tag) { setImageLayoutModeFromContextMenu(3, tag); }
    // The opacity slider's value.
    void setImageOpacityFromContextMenu(int quadrant, double value);
    void setTopImageOpacityFromContextMenu(double value) { setImageOpacityFromContextMenu(0, value); }
    void setBottomImageOpacityFromContextMenu(double value) { setImageOpacityFromContextMenu(1, value); }
    void setLeftImageOpacityFromContextMenu(double value) { setImageOpacityFromContextMenu(2, value); }
    void setRightImageOpacityFromContextMenu(double value) { setImageOpacityFromContextMenu(3, value); }
    // Opacity, size across, layout mode and padding of the side back to the
    // cascade's; the image stays.
    void resetImageFromContextMenu(int quadrant);
    void resetTopImageFromContextMenu() { resetImageFromContextMenu(0); }
    void resetBottomImageFromContextMenu() { resetImageFromContextMenu(1); }
    void resetLeftImageFromContextMenu() { resetImageFromContextMenu(2); }
    void resetRightImageFromContextMenu() { resetImageFromContextMenu(3); }
    // The side's image at its natural size, scaled to fit, the text area
    // widened (top, bottom) or heightened (left, right) to the image when
    // it is larger.
    void makeImageNaturalSize(int quadrant);
    void makeTopImageNaturalSize() { makeImageNaturalSize(0); }
    void makeBottomImageNaturalSize() { makeImageNaturalSize(1); }
    void makeLeftImageNaturalSize() { makeImageNaturalSize(2); }
    void makeRightImageNaturalSize() { makeImageNaturalSize(3); }
    // The same rule for a node without a visual (`shape` may be null: its
    // text then counts as having no preferred size).
    static void makeImageNaturalSizeForNode(VLDTopicNode *node, VLMTopicShapeModelBase *shape, int quadrant);
    void removeTextureImageFromContextMenu();

    // A side image (quadrant 0-3) as it travels in a drag
    // (VLSerializedTopicImagePboardType): a property list of the resource's
    // dictionary form plus "layoutMode" and "height" (top, bottom) or
    // "width" (left, right) where the view record sets them.  Empty without
    // an image there.
    QByteArray serializedTopicImageInQuadrant(int quadrant) const;
    // Places such data on this topic (quadrants 0-4); the resource is found
    // or made through the document's store.  Data of another version, with
    // values of the wrong type or that the store refuses places nothing and
    // is logged: false then.
    bool setSerializedTopicImage(const QByteArray &data, int quadrant);
    // The dictionary of such data, checked; none (with the reason) when it
    // cannot be used.
    static std::optional<QVariantMap> readSerializedTopicImage(const QByteArray &data, QString *reason = nullptr);

    // The union of the controls on a side (as for the topic's selection),
    // grown by 1; the null rectangle without controls there.
    QRectF getFrameForControlsAtSide(int position) const;

    // --- Callout outline (topic coordinates) ---------------------------------------------
    void updateCalloutPath();
    // None for a topic that is not a callout.
    std::optional<QPainterPath> calloutBezierPath() const override
    {
        return m_rare ? m_rare->calloutBezierPath : std::nullopt;
    }
    QRectF calloutShapeRect() const { return m_rare ? m_rare->calloutShapeRect : QRectF(); }

    // --- Text and editing -------------------------------------------------------------------
    // The title's storage, built on first use.
    VLTextStorage *textStorage() const;
    // Whether the topic has a title part (read without building its storage).
    bool hasTextPart() const;
    // The smallest font size of the title; 1000 without text.
    double minimumTextSizeOnTopic() const;
    // The in-place editor while the topic's text is edited.
    QWidget *editingView() const override { return m_rare ? m_rare->editingView.data() : nullptr; }
    virtual void setEditingView(QWidget *view);
    // Shows the changes that waited while the title was typed.
    void applyDeferredChanges();
    int selectedContent() const override { return m_selectedContent; }
    void setSelectedContent(int content);
    bool adornmentCursorShowing() const override { return m_adornmentCursorShowing; }
    QRectF adornmentCursorRect() const override { return m_rare ? m_rare->adornmentCursorRect : QRectF(); }
    // Stores the insertion cursor's state (the rectangle in the topic's
    // scaled coordinates) and redraws the topic, which draws the cursor.
    void updateAdornmentInsertionCursorDisplay(bool showing, const QRectF &rect);

    // --- Topic controls ------------------------------------------------------------------------
    // Made when first asked for after a refresh (they are shown only for the
    // topic under the pointer or selected), so a refresh only drops them.
    const QList<ControlPtr> &topicControls() const;
    void refreshTopicControls();
    void refreshTopicControls(const VLNotification &notification);

    // The laid-out rectangle the map visual controller last counted for this
    // topic (map coordinates), so that it can keep the map's bounds up to date
    // without walking the map.
    QRectF countedBounds() const { return m_countedBounds; }
    void setCountedBounds(const QRectF &bounds) { m_countedBounds = bounds; }

    // --- Observation handlers ----------------------------------------------------------------
    void renderInvalidForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                 const QVariant &userInfo);
    void layoutInvalidForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                 const QVariant &userInfo);
    void followRenderInvalid();
    void followLayoutInvalid();
    // While the title is typed the topic's own changes wait for the layout
    // result of the key (see VLVMapVisualController::noteDeferredChanges);
    // whether this one waits.
    enum DeferredChange { DeferredRender = 1, DeferredLayout = 2 };
    bool deferWhileEditing(int change);
    void connectorTypeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                        const QVariant &userInfo);
    void topicNodeWillBeRemovedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                          const QVariant &userInfo);
    void viewChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);
    void observedLineStyleChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                            const QVariant &userInfo);
    void zIndexChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                 const QVariant &userInfo);
    void lineDashChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                   const QVariant &userInfo);
    void partRenderInvalid(const VLNotification &notification);
    void partBeingRemoved(const VLNotification &notification);
    void shapeChanging(const VLNotification &notification);
    void displayImmediatelyIfNeeded(const VLNotification &notification);
    void topicNodeGoingAway(const VLNotification &notification);

protected:
    VLMTopicNodeViewModel *m_viewModel = nullptr;
    VLDTopicNode *m_topicNode = nullptr; // the view model's, kept at hand
    VLVMapVisualController *m_controller = nullptr;
    VLSTopicVisualLayer *m_shapeLayer = nullptr; // owned; in the canvas's scene while shown
    bool m_hasLayers = false;
    bool m_removed = false;
    quint64 m_scaleGeneration = 0;
    qsizetype m_deferredPlacement = -1;
    quint64 m_placedShiftGeneration = 0;
    QRectF m_countedBounds;

private:
    // The title part, when the topic has a title (its storage not built).
    VLVRichTextModel *titlePart() const;
    void startObservingView();
    void stopObservingView();
    void startObservingLineStyle();
    void stopObservingLineStyle();
    // Frames and display of the outside part layers after a layout change.
    void placePartLayers();
    // The animation hook: plays the node's intent for the change just made
    // (today the change is shown at once).
    void animateLayoutChange();
    // Makes the topic controls for the topic's present state.
    void buildTopicControls();

    // --- Connector, part-layer and callout hooks (VLVTopicNodeVisualLayerHooks.cpp) ---
    // The connector and outside-part layer classes fill these in; until they
    // exist no connector or part layer is made and a callout's outline is
    // its shape's.
    VLSTopicConnectorLayer *makeConnectorLayer();
    void connectorUpdateFromConnectorModel();
    void connectorLineColorChanged();
    void connectorTypeChanged();
    void connectorLineDashChanged();
    void connectorJumpToNextFrame();
    void connectorPrepareForRemoval(bool keepsParent = true);
    VLLayer *makePartLayer(int partType);
    void partLayerNotifyLayoutInvalid(VLLayer *layer);
    void partLayerNotifyPositionChanged(VLLayer *layer);
    QRectF partLayerNextFrame(VLLayer *layer) const;
    void partLayerEstablishTooltips(VLLayer *layer);
    void partLayerRemoveTooltips(VLLayer *layer);
    void partLayerPrepareForRemoval(VLLayer *layer);

    VLSTopicConnectorLayer *m_connectionLayer = nullptr; // owned
    QMap<int, VLLayer *> m_outsidePartsLayers;           // owned
    int m_selectedContent = NoContent;
    bool m_topicControlsBuilt = false;
    bool m_adornmentCursorShowing = false;
    bool m_observing = false;
    bool m_observesZIndex = false;
    // What few topics need (an editor, controls, a callout, a watched view
    // of a shape), made on first use: a large map holds one visual per topic.
    struct Rare
    {
        QPointer<QWidget> editingView;
        int deferredChanges = 0; // DeferredChange flags
        std::optional<QPainterPath> calloutBezierPath;
        QRectF calloutShapeRect;
        QList<ControlPtr> topicControls;
        QRectF adornmentCursorRect;
        std::weak_ptr<VLObject> observedView;
        std::weak_ptr<VLObject> observedLineStyle;
    };
    Rare &rare();
    std::unique_ptr<Rare> m_rare;
};
