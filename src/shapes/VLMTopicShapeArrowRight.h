#pragma once

#include "shapes/VLMTopicShapeArrow.h"

// An arrow pointing right with a swallow-tail notch at its left end.
class VLMTopicShapeArrowRight : public VLMTopicShapeArrow
{
public:
    VLMTopicShapeArrowRight() : VLMTopicShapeArrow(false) {}
};
