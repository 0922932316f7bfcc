#pragma once

class VLDTopicNodeStyle;

// The layout values of a style record: the own layout record with fixed
// fallbacks (not the cascade).  The section of VLDTopicNodeStyle behind
// layoutMode, childrenOffset, repelDistance and layoutAngle, which document
// what they do.
class VLDTopicNodeStyleLayout
{
public:
    static int layoutMode(const VLDTopicNodeStyle &self);
    static void setLayoutMode(VLDTopicNodeStyle &self, int layoutMode);
    static double childrenOffset(const VLDTopicNodeStyle &self);
    static void setChildrenOffset(VLDTopicNodeStyle &self, double offset);
    static double repelDistance(const VLDTopicNodeStyle &self);
    static void setRepelDistance(VLDTopicNodeStyle &self, double distance);
    static double getLocalLayoutLayoutAngleOrInheritFromParent(const VLDTopicNodeStyle &self);
    static double layoutAngle(const VLDTopicNodeStyle &self);
    static void setLayoutAngle(VLDTopicNodeStyle &self, double angle);
};
