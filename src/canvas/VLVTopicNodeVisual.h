#pragma once

#include "canvas/VLVMapLayoutSource.h"
#include "platform/VLObject.h"

#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class VLCAShapeLayer;
class VLDTopicNode;
class VLLayer;
class VLMTopicNodeViewModel;
class VLSTopicConnectorLayer;
class VLVMapVisualController;

// The visual controller of one topic node on one canvas: it owns the node's
// layers, places them from the node's committed layout and answers hit tests
// for them.  The map visual controller makes one per shown node (through the
// maker, so that the full topic visual can take over) and drives it through
// the operations below.
//
// This base draws the least a topic needs to be seen: one item per topic, the
// shape's outline filled with the topic's background colour and stroked,
// placed at the laid-out location, with level of detail.  Its layers are in
// map coordinates (the canvas's scene is in map coordinates; its view zooms).
class VLVTopicNodeVisual : public VLObject
{
    Q_OBJECT

public:
    using Ptr = std::shared_ptr<VLVTopicNodeVisual>;
    using Maker = std::function<Ptr(VLMTopicNodeViewModel *viewModel, VLVMapVisualController *controller)>;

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

    // Makes the layers once; later calls do nothing.
    virtual void createLayers();
    bool hasLayers() const { return m_hasLayers; }
    virtual void startObserving();
    virtual void stopObserving();
    // Puts the layers at the node's latest layout (connectors later).
    virtual void notifyPositionChangedWithoutUpdatingConnectors();
    virtual void updateConnection();
    // The scale changed: layer geometry that depends on it is recomputed.
    virtual void updateFrames();
    // Ends observation and takes the layers out of the canvas.
    virtual void prepareForRemoval();

    // The node's layers, topmost first (outside parts, shape, reflection).
    QList<VLLayer *> reverseOrderedLayers() const;
    // The same, appended to `layers` (the drawing order collects every
    // topic's layers into one list).
    virtual void appendReverseOrderedLayers(QList<VLLayer *> &layers) const;
    // The connector to the parent, none when there is none.
    virtual VLLayer *connectorLayer() const;
    VLSTopicConnectorLayer *connectionLayer() const { return m_connectionLayer; }
    // Makes the connector when the view model has one and the node is not a
    // callout (a callout's outline reaches its parent instead).
    virtual void buildConnector();

    // A callout's outline joined to its parent (wedge, thought bubbles or a
    // separate triangle) and its bounds, in the callout's own topic
    // coordinates; empty for other nodes.
    const QPainterPath &calloutBezierPath() const { return m_calloutBezierPath; }
    QRectF calloutShapeRect() const { return m_calloutShapeRect; }
    void updateCalloutPath();
    VLCAShapeLayer *topicShapeLayer() const { return m_shapeLayer; }

    // Points and rectangles in layer coordinates (map coordinates × scale).
    virtual bool hitTestWithPoint(const QPointF &layerPoint) const;
    virtual bool hitTestWithRect(const QRectF &layerRect) const;

    // The laid-out rectangle the map visual controller last counted for this
    // topic (map coordinates), so that it can keep the map's bounds up to date
    // without walking the map.
    QRectF countedBounds() const { return m_countedBounds; }
    void setCountedBounds(const QRectF &bounds) { m_countedBounds = bounds; }

    // The in-place editor while the topic's text is edited.
    QWidget *editingView() const { return m_editingView.data(); }
    virtual void setEditingView(QWidget *view);

protected:
    // The outline in the shape layer's coordinates and the layer's frame in
    // map coordinates, from the shape model and the layout.
    virtual void updateShapeLayerGeometry();

    VLMTopicNodeViewModel *m_viewModel = nullptr;
    VLDTopicNode *m_topicNode = nullptr; // the view model's, kept at hand
    VLVMapVisualController *m_controller = nullptr;
    VLCAShapeLayer *m_shapeLayer = nullptr; // owned; in the canvas's scene while shown
    bool m_hasLayers = false;
    bool m_removed = false;
    QPointer<QWidget> m_editingView;
    QRectF m_countedBounds;
    VLSTopicConnectorLayer *m_connectionLayer = nullptr; // owned; in the scene while shown
    QPainterPath m_calloutBezierPath;
    QRectF m_calloutShapeRect;
};
