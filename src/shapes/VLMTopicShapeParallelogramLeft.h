#pragma once

#include "shapes/VLMTopicShapeParallelogram.h"

// A parallelogram around the content leaning left (its top edge further left than its bottom edge).
class VLMTopicShapeParallelogramLeft : public VLMTopicShapeParallelogram
{
public:
    VLMTopicShapeParallelogramLeft() : VLMTopicShapeParallelogram(true) {}
};
