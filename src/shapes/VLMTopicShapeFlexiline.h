#pragma once

#include "shapes/VLMTopicShapeLine.h"

// A flexible line under the content; it is drawn and met like the plain line.
class VLMTopicShapeFlexiline : public VLMTopicShapeLine
{
public:
    VLMTopicShapeFlexiline() = default;
};
