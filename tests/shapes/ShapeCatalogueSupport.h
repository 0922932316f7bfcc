#pragma once

#include "ShapeTestSupport.h"

// A shape of the catalogue drawn around a content rectangle the test chooses,
// whatever the topic's parts measure.
template <class Shape>
class FixedRectShape : public Shape
{
public:
    QRectF rect{0, 0, 100, 30};
    QRectF mainContentRect() override { return rect; }
};

namespace shapetest {

template <class Shape>
std::shared_ptr<FixedRectShape<Shape>> shapeAround(VLMTopicNodeViewModel *viewModel, const QRectF &rect)
{
    auto shape = std::make_shared<FixedRectShape<Shape>>();
    shape->rect = rect;
    shape->initWithController(viewModel);
    shape->invalidateModel();
    return shape;
}

inline std::vector<QPointF> pointsOf(const std::shared_ptr<VLPolygon> &polygon)
{
    return polygon ? polygon->elementArray() : std::vector<QPointF>();
}

} // namespace shapetest
