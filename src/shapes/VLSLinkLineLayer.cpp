#include "shapes/VLSLinkLineLayer.h"

#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "styles/VLDColorSet.h"
#include "styles/VLThemedColor.h"

#include <QLineF>

#include <algorithm>

#include <cmath>

namespace {

// Where the segment from the rectangle's centre towards `towards` leaves it.
QPointF linkLineExitPoint(const QRectF &rect, QPointF towards)
{
    const QPointF c = rect.center();
    const QPointF v = towards - c;
    const double hw = rect.width() / 2, hh = rect.height() / 2;
    if ((v.x() == 0 && v.y() == 0) || hw <= 0 || hh <= 0)
        return c;
    const double tx = v.x() != 0 ? hw / std::abs(v.x()) : INFINITY;
    const double ty = v.y() != 0 ? hh / std::abs(v.y()) : INFINITY;
    const double t = std::min({tx, ty, 1.0});
    return c + v * t;
}

} // namespace

VLSLinkLineLayer::VLSLinkLineLayer()
{
    setFillColor(QColor());
    setLineCap(Qt::RoundCap);
    setLineJoin(Qt::RoundJoin);
    setStrokeColor(QColor(128, 128, 128));
    setLineWidth(1);
}

VLSLinkLineLayer::~VLSLinkLineLayer() = default;

void VLSLinkLineLayer::updateLinkLine()
{
    const NodePtr start = startTopicNode();
    const NodePtr end = endTopicNode();
    const auto startFrame = m_host && start ? m_host->linkLineFrameForTopicNode(start.get()) : std::nullopt;
    const auto endFrame = m_host && end ? m_host->linkLineFrameForTopicNode(end.get()) : std::nullopt;
    if (!startFrame || !endFrame) {
        setHidden(true);
        return;
    }
    const QPointF a = linkLineExitPoint(*startFrame, endFrame->center());
    const QPointF b = linkLineExitPoint(*endFrame, startFrame->center());
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    const double width = view ? std::max(view->strokeWidth(), 0.0) : 1.0;
    setLineWidth(width > 0 ? width : 1.0);
    invalidateAutomaticColor();
    // The frame holds the stroke; the path is local to it.
    const double margin = lineWidth() / 2 + 1;
    const QRectF frame = QRectF(a, b).normalized().adjusted(-margin, -margin, margin, margin);
    QPainterPath path;
    path.moveTo(a - frame.topLeft());
    path.lineTo(b - frame.topLeft());
    m_nextPath = VLCGPath();
    m_nextPath.moveTo(a - frame.topLeft());
    m_nextPath.lineTo(b - frame.topLeft());
    m_nextFrame = frame;
    setPath(path);
    setFrame(frame);
    setHidden(false);
}

void VLSLinkLineLayer::invalidateAutomaticColor()
{
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    const auto themed = view ? view->strokeColor() : std::nullopt;
    if (!themed)
        return;
    const auto map = node->derivedMap();
    const auto colorSet = map ? map->derivedColorSet() : nullptr;
    const QColor color = themed->colorWithColorSet(colorSet.get());
    if (color.isValid())
        setStrokeColor(color);
}

void VLSLinkLineLayer::prepareForRemoval()
{
    m_host = nullptr;
    m_startTopicNode.reset();
    m_endTopicNode.reset();
    m_linkLineNode.reset();
}
