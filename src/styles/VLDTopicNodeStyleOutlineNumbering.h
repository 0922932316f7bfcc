#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// The outline-numbering values of a style record and the rules that switch
// numbering on.  The section of VLDTopicNodeStyle behind its outline
// numbering accessors, which document them.
class VLDTopicNodeStyleOutlineNumbering
{
public:
    static int outlineNumberDepth(const VLDTopicNodeStyle &self);
    static void setOutlineNumberDepth(VLDTopicNodeStyle &self, int depth);
    static bool restartChildrenNumbering(const VLDTopicNodeStyle &self);
    static void setRestartChildrenNumbering(VLDTopicNodeStyle &self, bool restart);
    static VLOutlineFormatList outlineFormatArray(const VLDTopicNodeStyle &self);
    static void setOutlineFormatArray(VLDTopicNodeStyle &self, const VLOutlineFormatList &formats);
    static std::optional<QVariantMap> outlineTextStyleDictionary(const VLDTopicNodeStyle &self);
    static void setOutlineTextStyleDictionary(VLDTopicNodeStyle &self, const std::optional<QVariantMap> &dictionary);
    static void setHasOutlineNumbers(VLDTopicNodeStyle &self, bool numbered);
    static void ensureChildrenNumberingEnabled(VLDTopicNodeStyle &self);
    static void checkNumberingEnabledStartingAtLevel(VLDTopicNodeStyle &self, int startLevel, int effectLevel);
};
