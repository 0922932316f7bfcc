#pragma once

#include "canvas/VLTopicRenderer.h"
#include "layers/VLCAShapeLayer.h"
#include "model/VLObjectIdentifier.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QVector>

#include <memory>

class QPainter;
class VLMTopicNodeViewModel;
class VLSReflectionLayer;
class VLSTopicConnectorLayer;
class VLVPartsPlaceholder;
class VLVTopicNodeVisual;

// What the canvas asks of the layer that shows a topic's shape.
class VLVTopicShapeVisualProtocol
{
public:
    virtual ~VLVTopicShapeVisualProtocol() = default;
    virtual void updateReflection() = 0;
    virtual VLLayer *reflection() const = 0;
    virtual void setTopicNodeVisual(VLVTopicNodeVisual *visual) = 0;
    virtual VLVTopicNodeVisual *topicNodeVisual() const = 0;
    virtual void updateTooltips() = 0;
    virtual void updateTooltipForPartModel(const std::shared_ptr<VLVPartsPlaceholder> &part) = 0;
    virtual void removeTooltips() = 0;
    virtual void removeTooltipForPartModel(const std::shared_ptr<VLVPartsPlaceholder> &part) = 0;
    virtual int closenessToPoint(const QPointF &layerPoint, unsigned maximumDistance) const = 0;
};

// The layer that shows one topic: its shape with the parts inside it (text,
// images, icons, badges), drawn by the topic renderer.  Its topic node visual
// makes it, gives it the view model and puts it in the canvas's layer holder.
//
// Geometry: the canvas's scene is in map coordinates (its view zooms), so
// `frame`, `nextFrame` and `nextReflectionFrame` are in map units; points and
// rectangles given to the hit tests are layer points (map × scale), as the
// map visual controller passes them.  The frame is the shape rectangle grown
// by a margin of 6 (plus half the stroke) and by the shadow, with its origin
// on a whole device pixel.  `nextFrame` is where the layer is heading; the
// frame follows it at once or through an animation.
//
// Contents: on the interactive canvas the topic is drawn into a bitmap at the
// device scale and the size of `nextFrame`, kept in the shared bitmap cache
// (only for layers that are painted, within its budget) and copied on every
// later paint until the topic must be drawn again; a bitmap would need more
// than 4096 pixels a side is never made and the visible part is drawn
// directly instead.  The off-screen drawing modes draw vectors (drawSelf).
//
// The shape-layer base keeps the topic's outline and fill colour: what is
// drawn at a low level of detail and by the canvas's whole-map overview.
class VLSTopicVisualLayer : public VLCAShapeLayer, public VLVTopicShapeVisualProtocol
{
public:
    enum { Type = VLLayer::Type + 16 };

    VLSTopicVisualLayer();
    ~VLSTopicVisualLayer() override;
    int type() const override { return Type; }

    // The name of the exception raised when a reflection is asked for a
    // layer outside the layer tree.
    static const QString LayerReflectionException; // "LayerReflectionException"

    // --- Fields --------------------------------------------------------------------
    VLMTopicNodeViewModel *topicNodeViewModel() const { return m_viewModel; }
    void setTopicNodeViewModel(VLMTopicNodeViewModel *viewModel) { m_viewModel = viewModel; }
    VLVTopicNodeVisual *topicNodeVisual() const override { return m_visual; }
    void setTopicNodeVisual(VLVTopicNodeVisual *visual) override;
    VLSReflectionLayer *reflectionLayer() const { return m_reflection; }
    VLLayer *reflection() const override;
    bool drawingForReflection() const { return m_drawingForReflection; }
    // The frame is the shape layer's next frame (nextFrame()).
    void setNextFrame(const QRectF &frame) { m_nextFrame = frame; }
    QRectF nextReflectionFrame() const { return m_rare ? m_rare->nextReflectionFrame : QRectF(); }
    void setNextReflectionFrame(const QRectF &frame);
    QString storedParentObjectId() const { return m_rare ? m_rare->storedParentObjectId.toString() : QString(); }
    // Topic coordinates of the frame's origin.
    QPointF offsetFromFrameOriginToPathOrigin() const { return m_offset; }

    // --- Frames ----------------------------------------------------------------------
    // The frame for the latest layout (map units); sets the offset and, with
    // a reflection, nextReflectionFrame.
    QRectF calculateFrame();
    // nextFrame = calculateFrame; a layer never placed (zero frame) jumps there.
    void updateFrameFromLayoutData();
    void updateFrameOriginFromLayoutData();
    // After a zoom change: frames set at once.
    void notifyFrameInvalid();
    void notifyLayoutInvalid();
    void notifyPositionChanged();
    // Puts the layer (and its reflection) at their next frames at once.
    void jumpToNextFrames();

    // --- Hit tests (layer points) ------------------------------------------------------
    bool hitTestWithPoint(const QPointF &layerPoint) const;
    bool hitTestWithRect(const QRectF &layerRect) const;
    // 0 on the topic, growing with the distance (map units) up to
    // maximumDistance − 1, −1 beyond or for a hidden topic.
    int closenessToPoint(const QPointF &layerPoint, unsigned maximumDistance) const override;

    // --- Drawing ------------------------------------------------------------------------
    // Marks the contents stale (the bitmap is dropped) and the layer for
    // painting; the reflection too.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const QRectF &mapRect);
    // Draws pending contents now when the layer has a bitmap to refresh.
    void display();
    void displayIfNeeded();
    // Draws the topic into `painter`, whose units are layer units (map ×
    // scale) with the origin at the frame's origin.
    void drawSelf(QPainter *painter) override;
    // What the topic renderer is asked to draw.
    VLTopicRenderer::Request rendererRequest() const;
    // Whether drawSelf draws through the topic renderer (the default), else
    // only the outline and fill of the shape layer (a quick stand-in).
    static bool usesTopicRenderer() { return s_useTopicRenderer; }
    static void setUsesTopicRenderer(bool uses) { s_useTopicRenderer = uses; }
    // Draws the reflection's picture: the topic mirrored below itself,
    // fading out over `reflectionHeight` of its height (null when there is
    // nothing to draw).  `deviceScale` is pixels per map unit.
    QImage reflectionImage(double deviceScale);
    // The reflection layer asks its delegate to draw it.
    void displayLayer(VLLayer *layer);
    bool needsDisplay() const { return m_needsDisplay; }
    // How many times the topic was drawn into a bitmap (for tests).
    int bitmapDrawCount() const { return m_bitmapDrawCount; }

    void setZPosition(double zPosition);

    // --- Far out -------------------------------------------------------------------------
    // Where a topic's smallest title text would be drawn smaller than
    // `MinimumReadableTextPixels` (and the level of detail is below 0.3), the
    // topic is drawn as its sketch: its outline filled and stroked in its own
    // colours (an underline stays a line, at least a pixel wide) and a grey
    // bar over each line of its title.  A topic is never left out because it
    // is small, only when it is under a pixel.
    static constexpr double MinimumReadableTextPixels = 5;
    static constexpr double SketchLevelOfDetail = 0.3;
    static QColor sketchTextColor() { return QColor(150, 150, 150); }
    // Whether the topic is drawn as its sketch at `lod` device pixels per
    // map unit (also when it has no title).
    bool drawsSketchAt(double lod) const;
    void drawSketch(QPainter *painter, double lod) const;
    // The outline's bounding rectangle (for an underline, of no height) and
    // the rectangles of the title's lines, in the layer's own coordinates.
    QRectF sketchShapeRect() const;
    QVector<QRectF> sketchTextLines() const;
    // Whether the outline is a line under the content rather than a closed
    // shape.
    bool isLineShape() const { return m_lineShape; }
    // The fill and outline colours (transparent for none) and the outline's
    // width, read again from the topic's styles; kept in the shape layer's
    // fields for the sketch and the canvas's whole-map overview.
    void refreshShapeAppearance();

    // --- Reflection ----------------------------------------------------------------------
    void updateReflection() override;

    // --- Tool tips -------------------------------------------------------------------------
    void updateTooltips() override;
    void updateTooltipForPartModel(const std::shared_ptr<VLVPartsPlaceholder> &part) override;
    void reallyUpdateTooltipForPartModel(const std::shared_ptr<VLVPartsPlaceholder> &part);
    void removeTooltips() override;
    void removeTooltipForPartModel(const std::shared_ptr<VLVPartsPlaceholder> &part) override;

    // Keeps the parent's identifier for an animation still to come, unless
    // the whole canvas goes (`keepsParent` false: no animation is left).
    void prepareForRemoval(bool keepsParent = true);

    // --- Connectors to the children ----------------------------------------------------------
    // The item draws the connectors to the topic's children below the topic
    // itself (the children, higher in the drawing order, cover the other
    // ends), and its bounding rectangle holds them, so that the scene's index
    // culls them with the topic.  A connector (a plain object, no item)
    // attaches and detaches itself; it tells the host when its frame or
    // stretch changed and when its look changed.  Topics without children
    // keep nothing for this.
    void addHostedConnector(VLSTopicConnectorLayer *connector);
    void removeHostedConnector(VLSTopicConnectorLayer *connector);
    QList<VLSTopicConnectorLayer *> hostedConnectors() const;
    void hostedConnectorGeometryChanged();
    void hostedConnectorNeedsDisplay(VLSTopicConnectorLayer *connector);

    // --- QGraphicsItem ------------------------------------------------------------------------
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    // The frame and the hosted connectors.
    QRectF boundingRect() const override;
    // The topic alone: the connectors' area is not the topic's.
    QPainterPath shape() const override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    double scaleFactor() const;
    int drawingMode() const;
    bool isInLayerTree() const;
    // The point in topic coordinates.
    QPointF topicPointForLayerPoint(const QPointF &layerPoint) const;
    QRectF hitMainContentRect() const;
    void drawPlaceholder(QPainter *painter, double scale);
    void dropBitmap();
    // Paints from the bitmap cache; false when the layer must draw directly.
    bool paintFromBitmap(QPainter *painter, double deviceScale);
    void paintHostedConnectors(QPainter *painter);
    // Drops the canvas's connector tiles over the hosted connectors.
    void dropConnectorTiles() const;

    struct HostedConnectors;

    VLMTopicNodeViewModel *m_viewModel = nullptr;
    VLVTopicNodeVisual *m_visual = nullptr;
    VLSReflectionLayer *m_reflection = nullptr; // owned
    std::unique_ptr<HostedConnectors> m_hosted; // none without connectors
    // A reflection's next frame and the parent remembered at removal: made
    // for the few layers that need them.
    struct Rare
    {
        QRectF nextReflectionFrame;
        VLObjectIdentifier storedParentObjectId;
    };
    Rare &rare();
    std::unique_ptr<Rare> m_rare;
    // The sketch as last drawn, kept while the topic is drawn far out and
    // dropped with the contents (setNeedsDisplay) or a new frame.
    struct Sketch
    {
        QPainterPath outline;
        QRectF rect; // the outline when it is a plain rectangle, else null
        QVector<QRectF> lines;
        double opacity = 1;
    };
    const Sketch &sketch() const;
    mutable std::unique_ptr<Sketch> m_sketch;
    QPointF m_offset;
    int m_bitmapDrawCount = 0;
    bool m_drawingForReflection = false;
    bool m_needsDisplay = true;
    bool m_hasBitmap = false; // an entry in the shared bitmap cache
    bool m_lineShape = false;
    static bool s_useTopicRenderer;
};

// The reflection of a topic, a layer of its own just below the topic layer.
// It is never hit; its picture comes from the topic layer (its delegate).
class VLSReflectionLayer : public VLLayer
{
public:
    enum { Type = VLLayer::Type + 17 };

    VLSReflectionLayer();
    ~VLSReflectionLayer() override;
    int type() const override { return Type; }

    VLVTopicNodeVisual *topicNodeVisual() const { return m_visual; }
    void setTopicNodeVisual(VLVTopicNodeVisual *visual) { m_visual = visual; }
    VLSTopicVisualLayer *topicLayer() const { return m_topicLayer; }
    void setTopicLayer(VLSTopicVisualLayer *layer) { m_topicLayer = layer; }

    bool hitTestWithPoint(const QPointF &) const { return false; }
    bool hitTestWithRect(const QRectF &) const { return false; }

    // Drops the picture; it is drawn again when next painted.
    void setNeedsDisplay();
    void display();
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    VLVTopicNodeVisual *m_visual = nullptr;
    VLSTopicVisualLayer *m_topicLayer = nullptr;
    bool m_hasBitmap = false;
};
