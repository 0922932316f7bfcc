#pragma once

#include "canvas/VLAnimationRegistry.h"
#include "layers/VLCAShapeLayer.h"
#include "model/VLObjectIdentifier.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>

#include <cstddef>
#include <memory>

class QGraphicsItem;
class QPainter;
class VLMTopicConnectorProtocol;
class VLSTopicVisualLayer;
class VLVTopicNodeVisual;
struct VLSConnectorPenCache;

// A painter path's elements in one allocation (their count, their types,
// their points in single precision), for a path kept long and drawn seldom:
// a fraction of a QPainterPath's private data and element list.  The points
// are relative to the owner's frame, so single precision keeps them within a
// thousandth of a pixel.  Empty holds nothing.
class VLSPackedPath
{
public:
    VLSPackedPath() = default;
    explicit VLSPackedPath(const QPainterPath &path);
    VLSPackedPath(VLSPackedPath &&) noexcept = default;
    VLSPackedPath &operator=(VLSPackedPath &&) noexcept = default;
    // As QPainterPath's: no elements, or a lone move.
    bool isEmpty() const;
    int elementCount() const;
    QPainterPath painterPath() const;
    // Appends the elements to `path`, which the caller cleared.
    void appendTo(QPainterPath &path) const;

private:
    std::unique_ptr<std::byte[]> m_data;
};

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
// A connector is a plain object, not an item or a layer of the tree: the
// parent topic's item draws it (see VLSTopicVisualLayer's hosted
// connectors), below the parent's own drawing, and the child topic, higher
// in the drawing order, covers the other end.  It keeps what it shows (frame
// in scene coordinates, opacity, path, colours) and tells its host when that
// changes; the animation registry drives it through VLAnimationMorphTarget
// ("frame", "opacity", "animationProportion").  What only an animation needs
// (the morph's element lists, the stretch of a frame animation) is made when
// one starts and let go of when it ends.
class VLSTopicConnectorLayer final : public VLAnimationMorphTarget
{
public:
    // Connectors were once layers of their own; the number stays taken so
    // that no layer class reuses it.
    enum { Type = VLLayer::Type + 10 };
    using ModelPtr = std::shared_ptr<VLMTopicConnectorProtocol>;

    // No fill, round caps, black stroke.
    VLSTopicConnectorLayer();
    ~VLSTopicConnectorLayer() override;
    VLSTopicConnectorLayer(const VLSTopicConnectorLayer &) = delete;
    VLSTopicConnectorLayer &operator=(const VLSTopicConnectorLayer &) = delete;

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
    double lineWidth() const { return m_lineWidth; }
    Qt::PenCapStyle lineCap() const { return Qt::RoundCap; }
    Qt::PenJoinStyle lineJoin() const { return Qt::MiterJoin; }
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

    // --- What is shown ---------------------------------------------------------------------
    // The path in the connector's own coordinates (origin at the frame's
    // origin), made from what is kept.
    QPainterPath path() const;
    bool hasPath() const { return isShowingStep() ? !m_animation->step.isEmpty() : !m_shownPath.isEmpty(); }
    // Where the connector stands, in scene coordinates; its bounds are the
    // frame's size at the origin.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);
    QRectF bounds() const { return QRectF(QPointF(), m_frame.size()); }
    // From the connector's coordinates to the scene's: the frame's origin and
    // the stretch of a frame animation.
    QTransform sceneTransform() const;
    QRectF sceneBoundingRect() const;
    // Whether a frame animation stretches the connector now.
    bool isStretched() const { return m_animation && (m_animation->sx != 1 || m_animation->sy != 1); }
    double opacity() const override { return m_opacity; }
    void setOpacity(double opacity) override;

    // --- Animation -----------------------------------------------------------------------
    // The frame as a frame animation sets it: one of another size than the
    // connector's stretches its drawing about the frame's origin.
    QRectF animatedFrame() const override;
    void setAnimatedFrame(const QRectF &frame) override;
    void setNeedsDisplay() override { hostNeedsDisplay(false); }
    void animationEnded() override;
    // The morph as the animation driver plays it.
    double animationProportion() const override { return m_animation ? m_animation->proportion : 0; }
    void setAnimationProportion(double proportion) override;
    void setStartPathToCurrentPath() override;
    void setEndPathToNextPath() override;
    void setStartPathToZeroedNextPath() override;
    void setEndPathToZeroedCurrentPath() override;
    void jumpToNextPath() override { showNextStateImmediately(); }
    // The morph's element lists (empty while nothing morphs).
    const VLPathElementArray &startPath() const;
    const VLPathElementArray &endPath() const;
    // Whether state for an animation is kept now.
    bool hasAnimationState() const { return m_animation != nullptr; }

    // Connectors are never hit: clicks go to the topics and the canvas.
    bool hitTestWithPoint(const QPointF &) const { return false; }
    bool hitTestWithRect(const QRectF &) const { return false; }
    // Keeps the parent's identifier (unless `keepsParent` is false: the
    // whole canvas goes and no animation is left), lets go of the model and
    // the visual.
    void prepareForRemoval(bool keepsParent = true);

    const ModelPtr &model() const { return m_model; }
    void setModel(const ModelPtr &model) { m_model = model; }
    VLVTopicNodeVisual *topicNodeVisual() const { return m_topicNodeVisual; }
    // Not owned; restyles.
    void setTopicNodeVisual(VLVTopicNodeVisual *visual);
    QString storedParentObjectId() const { return m_extras ? m_extras->storedParentObjectId.toString() : QString(); }

    // The topic layer that draws this connector (its parent's), none before
    // the parent has a visual.  The host sets and clears it.
    VLSTopicVisualLayer *host() const { return m_host; }
    void setHost(VLSTopicVisualLayer *host) { m_host = host; }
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
    // Draws this connector alone with `painter` in scene coordinates (as
    // vectors, at its opacity).
    void drawInScene(QPainter *painter);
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
    bool hasNextPath() const { return m_nextIsShown ? hasPath() : m_nextPath && !m_nextPath->isEmpty(); }
    QRectF nextFrame() const { return m_nextFrame; }

    // How many times a path was generated (reuse leaves it alone).
    int generationCount() const { return m_generationCount; }

private:
    // What a running animation needs: the morph's element lists, its
    // proportion and the step shown, the stretch of a frame of another size.
    struct Animation
    {
        VLPathElementArray startPath;
        VLPathElementArray endPath;
        QPainterPath step;
        bool stepShown = false;
        double proportion = 0;
        double sx = 1;
        double sy = 1;
    };
    Animation &animation();
    bool isShowingStep() const { return m_animation && m_animation->stepShown; }
    // The settled path shown from now on (a morph's step no longer).
    void setPath(const QPainterPath &path);
    // The path to draw: a morph's step or the kept path made in `scratch`.
    const QPainterPath &drawnPath(QPainterPath &scratch) const;
    void setStartPath(const VLPathElementArray &elements);
    void setEndPath(const VLPathElementArray &elements);
    void setStretch(double sx, double sy);
    // Lets go of the animation state when nothing of it is in use.
    void dropIdleAnimation();
    // Fills and strokes the path (the painter in the connector's coordinates).
    void strokeInto(QPainter *painter, VLSConnectorPenCache &pens);
    // Copies the bitmap (made first when missing) with the painter in scene
    // coordinates; false when the connector is better stroked.
    bool paintFromBitmap(QPainter *painter, const QTransform &sceneToDevice, double pixelRatio, const QRectF &visible,
                         VLSConnectorPenCache &pens);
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

    // What is shown.
    VLSPackedPath m_shownPath;
    QRectF m_frame;
    QColor m_strokeColor = Qt::black;
    double m_lineWidth = 1;
    double m_opacity = 1;
    std::unique_ptr<Animation> m_animation;
    // What few connectors have: a fill (radial curves), a dash, the parent
    // remembered at removal.
    struct Extras
    {
        QColor fillColor;
        QVector<qreal> lineDashPattern;
        VLObjectIdentifier storedParentObjectId;
    };
    Extras &extras();
    std::unique_ptr<Extras> m_extras;

    // Where it comes from.
    ModelPtr m_model;
    VLVTopicNodeVisual *m_topicNodeVisual = nullptr;
    VLSTopicVisualLayer *m_host = nullptr;

    // What the path was generated from, for reuse.
    QPointF m_lastDrawnParentConnectionPoint;
    QPointF m_lastDrawnChildConnectionPoint;
    double m_lastDrawnAngle = 0;
    double m_lastDrawnScaleFactor = 0;
    double m_lastDrawnLineWidth = 0;
    double m_lastDrawnChildrenOffset = 0;
    int m_lastDrawnParentOrientation = -1;
    int m_lastDrawnChildParentConnectionPoint = -1;
    int m_lastDrawnConnectorType = -1;
    int m_lastDrawnLayoutMode = -1;
    QPointF m_offsetToStartOfPath;
    QSizeF m_generatedFrameSize;

    // The next state.
    std::unique_ptr<VLCGPath> m_nextPath; // none: empty
    QRectF m_nextFrame;
    int m_generationCount = 0;
    int m_shownGeneration = -1; // the generation whose path is shown
    bool m_nextIsShown = false; // the next path is the shown one, not kept twice
    mutable bool m_colorStale = false;
    mutable bool m_dashStale = false;
    bool m_hasBitmap = false; // an entry in the shared bitmap cache
};
