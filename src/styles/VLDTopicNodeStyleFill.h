/*
 * Declares a style record's fill accessors as static functions, so nothing is stored here: the
 * record comes in as the first argument, const for reading and non-const for changing. Most
 * functions form getter and setter pairs around one value. The record's accessors of the same
 * names are published as string keys by VLDTopicNodeStyleKeyValues, for example "drawsFill" or
 * "basicGradientAngle". Whether a fill is drawn, its mode, and the colour, gradient and texture
 * values are separate settings, each changed by its own call.
 */
#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// The fill values of a style record, read and written through the cascade,
// and the automatic colour rule fill and line share.  The section of
// VLDTopicNodeStyle behind its fill accessors, which document them.
class VLDTopicNodeStyleFill
{
public:
    // The caller passes the key path of the value to write, which lets one rule serve fill colours
    // and line colours alike. The colour is optional, so none is a possible argument.
    static void setAutomaticColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color,
                                  const QString &keyPath, bool fill);
    static bool drawsFill(const VLDTopicNodeStyle &self);
    static void setDrawsFill(VLDTopicNodeStyle &self, bool drawsFill);
    static int fillMode(const VLDTopicNodeStyle &self);
    static void setFillMode(VLDTopicNodeStyle &self, int mode);
    // The answer can be empty, so test the optional before using the colour.
    static std::optional<VLThemedColor> solidFillColor(const VLDTopicNodeStyle &self);
    static void setSolidFillColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color);
    static std::optional<VLThemedColor> startGradientFillColor(const VLDTopicNodeStyle &self);
    static void setStartGradientFillColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color);
    static std::optional<VLThemedColor> endGradientFillColor(const VLDTopicNodeStyle &self);
    static void setEndGradientFillColor(VLDTopicNodeStyle &self, const std::optional<VLThemedColor> &color);
    static double basicGradientAngle(const VLDTopicNodeStyle &self);
    static void setBasicGradientAngle(VLDTopicNodeStyle &self, double angle);
    static VLColorStopList advancedGradientColors(const VLDTopicNodeStyle &self);
    static void setAdvancedGradientColors(VLDTopicNodeStyle &self, const VLColorStopList &stops);
    static int advancedGradientMode(const VLDTopicNodeStyle &self);
    static void setAdvancedGradientMode(VLDTopicNodeStyle &self, int mode);
    static double advancedGradientAngle(const VLDTopicNodeStyle &self);
    static void setAdvancedGradientAngle(VLDTopicNodeStyle &self, double angle);
    static double advancedGradientRadialXOffset(const VLDTopicNodeStyle &self);
    static void setAdvancedGradientRadialXOffset(VLDTopicNodeStyle &self, double offset);
    static double advancedGradientRadialYOffset(const VLDTopicNodeStyle &self);
    static void setAdvancedGradientRadialYOffset(VLDTopicNodeStyle &self, double offset);
    static bool drawsGlassyEffect(const VLDTopicNodeStyle &self);
    static void setDrawsGlassyEffect(VLDTopicNodeStyle &self, bool glassy);
    // Can be null: the "textureImage" key tests the pointer and then answers an invalid variant.
    static std::shared_ptr<VLDResource> textureImage(const VLDTopicNodeStyle &self);
    static void setTextureImage(VLDTopicNodeStyle &self, const std::shared_ptr<VLDResource> &resource);
    static double textureImageScale(const VLDTopicNodeStyle &self);
    static void setTextureImageScale(VLDTopicNodeStyle &self, double scale);
    static double textureImageOpacity(const VLDTopicNodeStyle &self);
    static void setTextureImageOpacity(VLDTopicNodeStyle &self, double opacity);
    static bool childrenInheritFillValues(const VLDTopicNodeStyle &self);
    static void setChildrenInheritFillValues(VLDTopicNodeStyle &self, bool inherit);
    static QImage textureNSImage(const VLDTopicNodeStyle &self);
    // The "textureNSImage" key passes a null QImage here for a value that is not a QImage, so null
    // is an ordinary argument.
    static void setTextureNSImage(VLDTopicNodeStyle &self, const QImage &image);
    // Has no setter, so its key is read only, like that of hasCustomFillStyle.
    static bool canDrawFill(const VLDTopicNodeStyle &self);
    static bool hasCustomFillStyle(const VLDTopicNodeStyle &self);
    static void swapBasicGradientColors(VLDTopicNodeStyle &self);
    static void makeBasicGradientVertical(VLDTopicNodeStyle &self);
    static void makeBasicGradientHorizontal(VLDTopicNodeStyle &self);
    static void swapAdvancedGradientColors(VLDTopicNodeStyle &self);
};
