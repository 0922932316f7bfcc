#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// The shadow and reflection values of a style record: the own value, the
// matching theme style, the class default.  The section of
// VLDTopicNodeStyle behind its effect accessors, which document them.
class VLDTopicNodeStyleEffects
{
public:
    static bool drawsShadow(const VLDTopicNodeStyle &self);
    static void setDrawsShadow(VLDTopicNodeStyle &self, bool drawsShadow);
    static double shadowRadius(const VLDTopicNodeStyle &self);
    static void setShadowRadius(VLDTopicNodeStyle &self, double radius);
    static std::optional<VLThemedColor> shadowColor(const VLDTopicNodeStyle &self);
    static void setShadowColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color);
    static double shadowXOffset(const VLDTopicNodeStyle &self);
    static void setShadowXOffset(VLDTopicNodeStyle &self, double offset);
    static double shadowYOffset(const VLDTopicNodeStyle &self);
    static void setShadowYOffset(VLDTopicNodeStyle &self, double offset);
    static bool drawsReflection(const VLDTopicNodeStyle &self);
    static void setDrawsReflection(VLDTopicNodeStyle &self, bool drawsReflection);
    static double reflectionHeight(const VLDTopicNodeStyle &self);
    static void setReflectionHeight(VLDTopicNodeStyle &self, double height);
    static double reflectionOffset(const VLDTopicNodeStyle &self);
    static void setReflectionOffset(VLDTopicNodeStyle &self, double offset);
    static double reflectionOpacity(const VLDTopicNodeStyle &self);
    static void setReflectionOpacity(VLDTopicNodeStyle &self, double opacity);
};
