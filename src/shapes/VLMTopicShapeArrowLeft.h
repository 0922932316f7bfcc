#pragma once

#include "shapes/VLMTopicShapeArrow.h"

// An arrow pointing left with a swallow-tail notch at its right end.
class VLMTopicShapeArrowLeft : public VLMTopicShapeArrow
{
public:
    VLMTopicShapeArrowLeft() : VLMTopicShapeArrow(true) {}
};
