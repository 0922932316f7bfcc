#pragma once

#include "layers/VLCAShapeLayer.h"

#include <QRectF>

#include <memory>
#include <optional>

class VLDTopicNode;

// What a link-line layer asks of the canvas that shows it: where a topic is
// drawn (map coordinates), none while it is not shown.
class VLSLinkLineLayerHost
{
public:
    virtual ~VLSLinkLineLayerHost() = default;
    virtual std::optional<QRectF> linkLineFrameForTopicNode(const VLDTopicNode *node) const = 0;
};

// The layer of one link line on a canvas: a line from the start topic to the
// end topic, leaving and entering their frames on the line between their
// centres, stroked in the link line's own colour and width.  The canvas
// keeps one per shown link line and calls `updateLinkLine` whenever one of
// its topics moves.
class VLSLinkLineLayer : public VLCAShapeLayer
{
public:
    enum { Type = VLLayer::Type + 20 };
    using NodePtr = std::shared_ptr<VLDTopicNode>;

    VLSLinkLineLayer();
    ~VLSLinkLineLayer() override;
    static VLSLinkLineLayer *layer() { return new VLSLinkLineLayer(); }
    int type() const override { return Type; }

    // Not owned.
    void setMapVisualController(VLSLinkLineLayerHost *host) { m_host = host; }
    VLSLinkLineLayerHost *mapVisualController() const { return m_host; }
    void setStartTopicNode(const NodePtr &node) { m_startTopicNode = node; }
    NodePtr startTopicNode() const { return m_startTopicNode.lock(); }
    void setEndTopicNode(const NodePtr &node) { m_endTopicNode = node; }
    NodePtr endTopicNode() const { return m_endTopicNode.lock(); }
    void setLinkLineNode(const NodePtr &node) { m_linkLineNode = node; }
    NodePtr linkLineNode() const { return m_linkLineNode.lock(); }

    // Recomputes path, frame and look from the two topics' frames; hides the
    // layer while either topic is not shown.
    void updateLinkLine();
    // The line has no handles or labels of its own yet, so there is nothing
    // to hide before a move.
    void hideSublayersImmediately() {}
    // The stroke colour follows the map's background; recomputed.
    void invalidateAutomaticColor();
    void prepareForRemoval();

private:
    VLSLinkLineLayerHost *m_host = nullptr;
    std::weak_ptr<VLDTopicNode> m_startTopicNode;
    std::weak_ptr<VLDTopicNode> m_endTopicNode;
    std::weak_ptr<VLDTopicNode> m_linkLineNode;
};
