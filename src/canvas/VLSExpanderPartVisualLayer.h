#pragma once

#include "canvas/VLSGenericPartVisualLayer.h"

// The expander of a collapsed topic: a white circle with a plus sign.
class VLSExpanderPartVisualLayer : public VLSGenericPartVisualLayer
{
public:
    VLSExpanderPartVisualLayer();
    ~VLSExpanderPartVisualLayer() override;
    void drawSelf(QPainter *painter) override;
};
