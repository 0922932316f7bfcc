#pragma once

#include <QList>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

#include <memory>
#include <utility>

class QGraphicsScene;
class QObject;
class VLAnimationIntent;
class VLAnimationRegistrationItem;
class VLDMap;
class VLDTopicNode;
class VLLayer;
class VLSCanvasLayer;
class VLSCanvasView;
class VLVMapVisualController;

// Drawing modes of a canvas (its view controller's `drawingMode`).
enum VLDrawingMode : int {
    VLDrawingModeCanvas = 0,
    VLDrawingModeMapImage = 1,
    VLDrawingModeMapPrint = 2,
    VLDrawingModeSlideThumbnail = 4,
    VLDrawingModeSlidePrint = 5,
    VLDrawingModeSlideExport = 6
};

// What a map's visuals need of the canvas they are shown on: the layer tree
// and its scene, the drawing mode, the scale, the canvas's rectangle and the
// animation registry.  The interactive canvas (a QGraphicsView) is one host;
// an off-screen host without any widget is the other, so that a map can be
// laid out and drawn on a thread that may not make widgets.
class VLSCanvasHost
{
public:
    using AnimationItem = std::shared_ptr<VLAnimationRegistrationItem>;

    virtual ~VLSCanvasHost() = default;

    // The interactive canvas, when this host is one; none off screen.
    virtual VLSCanvasView *canvasView() { return nullptr; }
    // The object whose lifetime is the host's (for guarded pointers).
    virtual QObject *hostObject() = 0;

    virtual VLDMap *map() const = 0;
    virtual VLVMapVisualController *mapVisualController() const = 0;
    virtual int drawingMode() const = 0;

    // --- Layers -----------------------------------------------------------------------
    virtual VLSCanvasLayer *holderLayer() const = 0;
    virtual QGraphicsScene *mapScene() const = 0;
    virtual void setOrderOfViews(const QList<VLLayer *> &layers) = 0;
    virtual void keepLayerWhileAnimating(VLLayer *layer) = 0;
    virtual void removeLayerFromTree(VLLayer *layer) = 0;
    virtual bool isShowingOverview() const = 0;
    virtual void invalidateOverview() = 0;

    // --- Animation ----------------------------------------------------------------------
    virtual bool addAnimationRegistration(const AnimationItem &registration) = 0;
    virtual void runRegisteredAnimations() = 0;
    virtual void clearAnimationRegistrations() = 0;
    virtual void updateCollapsingAnimationEndPointForIntent(const VLAnimationIntent &intent) = 0;

    // --- Geometry (map coordinates unless said) -----------------------------------------
    virtual double viewScale() const = 0;
    virtual float minimumScale() const = 0;
    // The canvas frame in layer coordinates and its bounds origin.
    virtual void setCanvasFrame(const QRectF &frame, const QPointF &boundsOrigin) = 0;
    virtual QRectF canvasFrame() const = 0;
    virtual QPointF canvasBoundsOrigin() const = 0;
    // The canvas's whole rectangle.
    virtual QRectF canvasMapRect() const = 0;
    virtual QRectF visibleRect() const = 0;
    // Layer coordinates.
    virtual QSizeF visibleSize() const = 0;
    virtual QPointF centredPointInDocView() const = 0;
    virtual void scrollPointToCentre(const QPointF &point) = 0;
    virtual void zoomViewToRect(const QRectF &rect, bool animate = true) = 0;

    // --- Printing -------------------------------------------------------------------------
    // The options of the print job a printing canvas draws for (empty
    // otherwise): in the map-printing mode "hideTopicText" leaves the topics
    // without their text.
    void setCurrentPrintInfo(const QVariantMap &printSettings) { m_currentPrintInfo = printSettings; }
    const QVariantMap &currentPrintInfo() const { return m_currentPrintInfo; }

    virtual VLDTopicNode *currentFocussedTopicNode() const = 0;

    // --- Slides -------------------------------------------------------------------------
    // The size whose proportions a slide-printing or slide-export canvas
    // takes (empty: the slide's own).
    virtual QSizeF fixedMapSize() const = 0;
    // The proportions (width over height) of the main screen, which a slide
    // thumbnail takes.  Read from the screen on the main thread and kept, so
    // that canvases on other threads find the last value read (4:3 before
    // any).
    static double mainScreenAspectRatio();

private:
    QVariantMap m_currentPrintInfo;
};

// Making or deleting a QGraphicsScene writes the application's list of
// scenes, which nothing guards.  Every canvas scene (the only scenes there
// are) is made and deleted under this lock, so that off-screen hosts on
// worker threads and the window's canvases may come and go at once.
inline QMutex &vlsSceneListLock()
{
    static QMutex lock;
    return lock;
}

template <class Scene, class... Args>
std::unique_ptr<Scene> vlsMakeScene(Args &&...args)
{
    const QMutexLocker lock(&vlsSceneListLock());
    return std::make_unique<Scene>(std::forward<Args>(args)...);
}
