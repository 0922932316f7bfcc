/*
 * Builds one long link line in a document of its own and keeps its layer ready to be updated or
 * read. The constructor makes the two topics, gives the host their frames, shapes the line node
 * and then hands all of it to the layer, whose start point and segments `path` joins into one
 * list.
 */
#pragma once

// A link line of about 5,000 map units over 50 smooth vertices, between two
// topics 5,000 apart, with an arrow at its start and a line arrow at its end,
// shown by its layer against fixed topic frames.
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLLLControlPoint.h"
#include "shapes/VLSLinkLineLayer.h"

#include <QHash>

namespace linklinebench {

struct LongLinkLine
{
    class Host : public VLSLinkLineLayerHost
    {
    public:
        QHash<const VLDTopicNode *, QRectF> frames;
        // A topic without an entry in `frames` gets no frame rather than an empty rectangle.
        std::optional<QRectF> linkLineFrameForTopicNode(const VLDTopicNode *node) const override
        {
            const auto found = frames.constFind(node);
            return found == frames.constEnd() ? std::nullopt : std::optional<QRectF>(*found);
        }
        QList<VLDTopicNode *> linkLineTopicNodesUnderPoint(QPointF) override { return {}; }
    };

    // Members are destroyed in reverse order, so the layer goes before the host and the document
    // whose addresses are handed out here.
    VLPersistentDocument document;
    std::shared_ptr<VLDDocument> root = VLDDocument::initWithDocument(&document);
    Host host;
    VLSLinkLineLayer layer;
    VLDTopicNode::NodePtr line;

    LongLinkLine()
    {
        const auto central = root->maps().first()->rootTopicNode();
        const auto from = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("From"));
        const auto to = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("To"));
        // The two frames are centred on (0, 0) and (5000, 0).
        host.frames.insert(from.get(), QRectF(-50, -20, 100, 40));
        host.frames.insert(to.get(), QRectF(4950, -20, 100, 40));
        line = VLDTopicNode::createLinkLineFromTopicNode(from, to);
        VLDTopicNode::ControlPoints vertices;
        for (int k = 1; k <= 50; ++k) {
            auto vertex = std::make_shared<VLLLControlPoint>();
            vertex->setIsAutomatic(true);
            // x runs from 1/51 to 50/51, so no vertex lands on 0 or 1; y is 0.01 for odd k and
            // -0.01 for even, which makes the line weave.
            vertex->setLocation(QPointF(k / 51.0, k % 2 ? 0.01 : -0.01));
            vertices.append(vertex);
        }
        line->setIsAutomaticLinkLine(false);
        line->setLinkLineControlPoints(vertices);
        line->view()->setLineStartTerminator(1);
        line->view()->setLineEndTerminator(12);
        layer.setMapVisualController(&host);
        layer.setStartTopicNode(from);
        layer.setEndTopicNode(to);
        layer.setLinkLineNode(line);
        // Comes last, once the host, both ends and the finished line node are set.
        layer.updateLinkLine();
    }
    // Runs while the host and the nodes still exist, before any member is destroyed.
    ~LongLinkLine() { layer.prepareForRemoval(); }

    VLPathElementArray path() const
    {
        VLPathElementArray elements{VLPathElement::pathPointOfType(0, layer.startPoint())};
        elements.append(layer.currentLineSegments());
        return elements;
    }
};

} // namespace linklinebench
