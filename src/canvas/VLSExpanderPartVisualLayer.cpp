/*
 * Draws a circle crossed by a plus sign, sized from the part model in local coordinates, and
 * leaves placement and hit tests to the base class.
 */
#include "canvas/VLSExpanderPartVisualLayer.h"

#include "shapes/VLVPartsPlaceholder.h"

#include <QPainter>

VLSExpanderPartVisualLayer::VLSExpanderPartVisualLayer() = default;

VLSExpanderPartVisualLayer::~VLSExpanderPartVisualLayer() = default;

void VLSExpanderPartVisualLayer::drawSelf(QPainter *painter)
{
    VLVPartsPlaceholder *part = partModel();
    if (!topicNodeVisual() || !part)
        return;
    const double s = layerScale();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (topicOpacity() < 1)
        painter->setOpacity(painter->opacity() * topicOpacity());
    // The pen is centred on the path, so the 0.7 inset keeps the whole outline inside the part: at
    // size 12 the path runs from 0.7 to 11.3 and the stroke starts at 0.2.
    const QRectF R = QRectF(0, 0, part->size().width() * s, part->size().height() * s)
                         .adjusted(0.7 * s, 0.7 * s, -0.7 * s, -0.7 * s);
    painter->setPen(QPen(Qt::black, s));
    painter->setBrush(Qt::white);
    painter->drawEllipse(R);
    const double midX = R.center().x(), midY = R.center().y();
    painter->drawLine(QPointF(R.x() + 1.5 * s, midY), QPointF(R.right() - 1.5 * s, midY));
    painter->drawLine(QPointF(midX, R.y() + 1.5 * s), QPointF(midX, R.bottom() - 1.5 * s));
    painter->restore();
}
