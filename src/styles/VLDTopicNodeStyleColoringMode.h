/*
 * Reads and writes the children colouring values of whichever style record is passed in as the
 * first argument. The class declares no data members and its functions are all static, so no
 * instance is needed; getters take the record as const, while setters need a mutable one.
 */
#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// The children colouring mode of a style record (fixed, rainbow, colour
// array) and its values.  The section of VLDTopicNodeStyle behind its
// colouring accessors, which document them.
class VLDTopicNodeStyleColoringMode
{
public:
    // The mode travels as a plain int, so the compiler does not stop a caller from passing a
    // number that matches no mode.
    static int childrenColoringModeFromString(const QString &word);
    static QString stringFromChildrenColoringMode(int mode);
    static int childrenColoringMode(const VLDTopicNodeStyle &self);
    static void setChildrenColoringMode(VLDTopicNodeStyle &self, int mode);
    // The list comes back by value: adding or removing entries in it does not alter the record, so
    // a changed list has to go back through setChildrenColorsetArray.
    static QVariantList childrenColorsetArray(const VLDTopicNodeStyle &self);
    static void setChildrenColorsetArray(VLDTopicNodeStyle &self, const QVariantList &colors);
    static double childrenRainbowAngle(const VLDTopicNodeStyle &self);
    static void setChildrenRainbowAngle(VLDTopicNodeStyle &self, double angle);
    static double childrenRainbowSaturation(const VLDTopicNodeStyle &self);
    static void setChildrenRainbowSaturation(VLDTopicNodeStyle &self, double saturation);
    static double childrenRainbowBrightness(const VLDTopicNodeStyle &self);
    static void setChildrenRainbowBrightness(VLDTopicNodeStyle &self, double brightness);
    static bool childrenRainbowAlternating(const VLDTopicNodeStyle &self);
    static void setChildrenRainbowAlternating(VLDTopicNodeStyle &self, bool alternating);
    static bool isCustomColoringModeSet(const VLDTopicNodeStyle &self);
    static void setIsCustomColoringModeSet(VLDTopicNodeStyle &self, bool custom);
};
