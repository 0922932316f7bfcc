#pragma once

#include "canvas/VLAnimationRegistry.h"
#include "layers/VLCAShapeLayer.h"

#include <QPointF>
#include <QString>

#include <memory>

class VLMTopicConnectorProtocol;
class VLSTopicVisualLayer;
class VLVTopicNodeVisual;
struct VLSConnectorPenCache;

// The line from a parent topic to one child topic, made and kept by the
// child's visual (callouts have none).  It turns the child's connector model
// into `nextPath` and `nextFrame` and remembers the geometry it generated
// from, so that a branch that moves as a whole keeps its paths and only gets
// new frames; the visual then shows the next state at once or the animation
// driver morphs to it through `animationProportion`.
//
// The canvas's scene is in map coordinates and its view zooms, so the path is
// generated at scale 1; the zoom only decides the device pixels the frame is
// aligned to, and a zoom change regenerates (the alignment differs).
//
// The layer never joins the scene: the parent topic's item draws it (see
// VLSTopicVisualLayer's hosted connectors), below the parent's own drawing,
// and the child topic, higher in the drawing order, covers the other end.
// One item per topic instead of two, and the connector never paints over
// either of its topics.  Its frame, transform, opacity and path are still
// the layer's own, set by the visual and the animation driver as before;
// the layer passes each change on to the item that draws it.
class VLSTopicConnectorLayer : public VLCAShapeLayer, public VLAnimationMorphTarget
{
public:
    enum { Type = VLLayer::Type + 10 };
    using ModelPtr = std::shared_ptr<VLMTopicConnectorProtocol>;

    // No fill, round caps, black stroke.
    VLSTopicConnectorLayer();
    ~VLSTopicConnectorLayer() override;
    int type() const override { return Type; }

    // A copy of the layer's look (path, colours, width, dash, frame); the
    // model and visual come along when `other` is a connector layer.
    static VLSTopicConnectorLayer *initWithLayer(const VLLayer *other);

    // Computes `nextPath` and `nextFrame` for the model; the shown path and
    // frame stay.  Nothing changes when the parent has no visual.
    void updateFromConnectorModel(const ModelPtr &model);
    // The child's outline colour and line dash changed.  Both are looked up
    // when next drawn or asked for, not at once: binding a large map would
    // otherwise work out the colour of every connector, most never shown.
    void lineColorChanged();
    void lineDashChanged();
    // The stroke, fill and dash, brought up to date first.
    QColor strokeColor() const;
    QColor fillColor() const;
    QVector<qreal> lineDashPattern() const;
    // Updates from the stored model and shows the result at once.
    void connectorTypeChanged();
    void immediatelyCommitChanges();
    // Shows `nextPath` and `nextFrame` without a morph (and lets go of the
    // morph's element lists).
    void showNextStateImmediately();
    // The morph from the shown path (from `nextPath` when nothing is shown
    // yet) to `nextPath`, for an animation run to drive through
    // `setAnimationProportion` together with the frame and opacity.
    void prepareMorphToNextPath();
    // The morph as the animation driver plays it.
    double animationProportion() const override { return VLCAShapeLayer::animationProportion(); }
    void setAnimationProportion(double proportion) override;
    void setStartPathToCurrentPath() override;
    void setEndPathToNextPath() override;
    void setStartPathToZeroedNextPath() override;
    void setEndPathToZeroedCurrentPath() override;
    void jumpToNextPath() override { showNextStateImmediately(); }
    // Connectors are never hit: clicks go to the topics and the canvas.
    bool hitTestWithPoint(const QPointF &) const { return false; }
    bool hitTestWithRect(const QRectF &) const { return false; }
    bool containsPointInSuperlayer(const QPointF &) const override { return false; }
    // Keeps the parent's identifier, lets go of the model and the visual.
    void prepareForRemoval();

    const ModelPtr &model() const { return m_model; }
    void setModel(const ModelPtr &model) { m_model = model; }
    VLVTopicNodeVisual *topicNodeVisual() const { return m_topicNodeVisual; }
    // Not owned; restyles.
    void setTopicNodeVisual(VLVTopicNodeVisual *visual);
    QString storedParentObjectId() const { return m_storedParentObjectId; }
    void drawSelf(QPainter *painter) override;

    // The topic layer that draws this connector (its parent's), none before
    // the parent has a visual.  The host sets and clears it.
    VLSTopicVisualLayer *host() const { return m_host; }
    void setHost(VLSTopicVisualLayer *host) { m_host = host; }
    // Draws the connector into `painter`, whose coordinates are the scene's.
    void drawHosted(QPainter *painter);
    // Draws `connectors` for their host item `host`, with `painter` in the
    // host's coordinates, leaving the painter as it found it.  Connectors
    // outside what the painter reaches are skipped.  With `bitmaps` (the
    // interactive canvas on a raster device) each connector is copied from
    // a bitmap of its own, made when first drawn and kept in the shared
    // bitmap cache until it changes: an antialiased stroke costs several
    // times the copy of its few pixels, and a bitmap per connector, not one
    // for all of a topic's, covers little empty room and never grows with
    // the distance between the children.  A connector reaching far gets a
    // bitmap of its part near what shows; one whose part is still large is
    // stroked every time, cut to what shows.
    static void drawConnectorsOfHost(QPainter *painter, const QGraphicsItem *host,
                                     const QList<VLSTopicConnectorLayer *> &connectors, bool bitmaps);
    // A paint of the canvas begins (its background is drawn first): the
    // connector bitmaps one paint uses are counted from here, and kept
    // within half the bitmap cache's budget.
    static void beginPaint();
    // Whether the connector has a bitmap in the shared cache.
    bool hasBitmap() const { return m_hasBitmap; }

    // The path for the next state.  Once shown it is kept only as the shown
    // path (one copy of a connector's path, not two), and made from it when
    // asked for.
    VLCGPath nextPath() const;
    bool hasNextPath() const { return m_nextIsShown ? !path().isEmpty() : !m_nextPath.isEmpty(); }

    // How many times a path was generated (reuse leaves it alone).
    int generationCount() const { return m_generationCount; }

protected:
    void drawInContext(QPainter *painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    // Fills and strokes the path (the painter in the connector's coordinates).
    void strokeInto(QPainter *painter, VLSConnectorPenCache &pens);
    // Copies the bitmap (made first when missing) with the painter in scene
    // coordinates; false when the connector is better stroked.
    bool paintFromBitmap(QPainter *painter, const QTransform &sceneToDevice, double pixelRatio,
                         const QRectF &visible, VLSConnectorPenCache &pens);
    void dropBitmap();
    void recomputeFrameOfKeptPath(QPointF parentEnd, double zoom);
    // Looks up the colour and dash marked stale.
    void resolveStyle() const;
    void applyLineColor();
    void applyLineDash();
    // Moves the connector to `host`'s drawing (none: drawn by no one).
    void attachToHost(VLSTopicVisualLayer *host);
    // The host repaints the connector's area; with `geometry` its own
    // bounding rectangle follows the connector's.
    void hostNeedsDisplay(bool geometry);
    // Brings back the next path as its own copy before the shown path turns
    // into something else (a morph's step).
    void keepNextPathApart();

    QString m_storedParentObjectId;
    ModelPtr m_model;
    VLVTopicNodeVisual *m_topicNodeVisual = nullptr;
    VLSTopicVisualLayer *m_host = nullptr;
    QPointF m_lastDrawnParentConnectionPoint;
    QPointF m_lastDrawnChildConnectionPoint;
    double m_lastDrawnAngle = 0;
    int m_lastDrawnParentOrientation = -1;
    int m_lastDrawnChildParentConnectionPoint = -1;
    double m_lastDrawnScaleFactor = 0;
    int m_lastDrawnConnectorType = -1;
    double m_lastDrawnLineWidth = 0;
    double m_lastDrawnChildrenOffset = 0;
    int m_lastDrawnLayoutMode = -1;
    QPointF m_offsetToStartOfPath;
    QSizeF m_generatedFrameSize;
    int m_generationCount = 0;
    int m_shownGeneration = -1; // the generation whose path is shown
    bool m_nextIsShown = false; // the next path is the shown one, not kept twice
    mutable bool m_colorStale = false;
    mutable bool m_dashStale = false;
    bool m_hasBitmap = false; // an entry in the shared bitmap cache
};
