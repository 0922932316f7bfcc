#pragma once

#include "shapes/VLMTopicShapeParallelogram.h"

// A parallelogram around the content leaning right (its top edge further right than its bottom edge).
class VLMTopicShapeParallelogramRight : public VLMTopicShapeParallelogram
{
public:
    VLMTopicShapeParallelogramRight() : VLMTopicShapeParallelogram(false) {}
};
