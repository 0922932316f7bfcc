#pragma once

#include "canvas/VLSCanvasHost.h"

#include <QObject>

#include <memory>

class QPainter;
class VLAnimationRegistry;

// A canvas that is never shown: a scene with the map's layers and the map's
// visual controller, and no widget at all, so that it may be made, laid out
// and drawn on any thread (one thread for its whole life).  Animations are
// never played (every run completes before the call returns), there is no
// scrolling and the scale is 1.  Whatever draws the scene gets the map's
// background under the layers, as on the interactive canvas.
class VLSOffscreenCanvasHost : public QObject, public VLSCanvasHost
{
    Q_OBJECT

public:
    explicit VLSOffscreenCanvasHost(int drawingMode, QObject *parent = nullptr);
    ~VLSOffscreenCanvasHost() override;

    // Binds the map (none unbinds it): builds its visual controller with
    // immediate layout propagation, lays it out once in the foreground and
    // selects the root topic, as binding a canvas does.
    void setMap(const std::shared_ptr<VLDMap> &map);
    void setDrawingMode(int mode) { m_drawingMode = mode; }
    void setFixedMapSize(const QSizeF &size) { m_fixedMapSize = size; }

    // Draws the background and every layer of `source` (map coordinates)
    // into `target` (the painter's coordinates).
    void render(QPainter *painter, const QRectF &target, const QRectF &source) const;

    // --- VLSCanvasHost ------------------------------------------------------------------
    QObject *hostObject() override { return this; }
    VLDMap *map() const override { return m_map.get(); }
    VLVMapVisualController *mapVisualController() const override { return m_mapVisualController.get(); }
    int drawingMode() const override { return m_drawingMode; }
    VLSCanvasLayer *holderLayer() const override { return m_rootLayer.get(); }
    QGraphicsScene *mapScene() const override { return m_scene.get(); }
    void setOrderOfViews(const QList<VLLayer *> &layers) override;
    // Nothing animates here, so no layer lingers.
    void keepLayerWhileAnimating(VLLayer *) override {}
    void removeLayerFromTree(VLLayer *layer) override;
    bool isShowingOverview() const override { return false; }
    void invalidateOverview() override {}
    bool addAnimationRegistration(const AnimationItem &registration) override;
    void runRegisteredAnimations() override;
    void clearAnimationRegistrations() override;
    void updateCollapsingAnimationEndPointForIntent(const VLAnimationIntent &) override {}
    double viewScale() const override { return 1.0; }
    float minimumScale() const override { return 0.25f; }
    void setCanvasFrame(const QRectF &frame, const QPointF &boundsOrigin) override;
    QRectF canvasFrame() const override { return m_canvasFrame; }
    QPointF canvasBoundsOrigin() const override { return m_boundsOrigin; }
    QRectF canvasMapRect() const override { return QRectF(m_boundsOrigin, m_canvasFrame.size()); }
    // The whole canvas is in view.
    QRectF visibleRect() const override { return canvasMapRect(); }
    QSizeF visibleSize() const override { return m_canvasFrame.size(); }
    QPointF centredPointInDocView() const override { return canvasMapRect().center(); }
    void scrollPointToCentre(const QPointF &) override {}
    void zoomViewToRect(const QRectF &, bool = true) override {}
    VLDTopicNode *currentFocussedTopicNode() const override { return nullptr; }
    QSizeF fixedMapSize() const override { return m_fixedMapSize; }

private:
    void unbind();

    int m_drawingMode;
    std::unique_ptr<QGraphicsScene> m_scene;
    std::unique_ptr<VLSCanvasLayer> m_rootLayer;
    std::shared_ptr<VLDMap> m_map;
    std::shared_ptr<VLVMapVisualController> m_mapVisualController;
    VLAnimationRegistry *m_animationRegistry = nullptr; // a child
    QRectF m_canvasFrame;
    QPointF m_boundsOrigin;
    QSizeF m_fixedMapSize;
};
