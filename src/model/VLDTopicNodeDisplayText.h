/*
 * Gathers the functions for a node's texts, highlight and description in a class without data, and
 * forwards the node's own methods to it. Each forwarding method passes *this as self where one is
 * needed and adds no logic. The inline bodies have to be visible wherever they are called, so
 * callers include this header besides the node's own.
 */
#pragma once

#include "model/VLDTopicNode.h"

// The texts a node shows outside the canvas (the outline's simplified
// title and notes, the presenter's notes), highlighting, and its
// description.  The section of VLDTopicNode behind those functions, which
// document them.
class VLDTopicNodeDisplayText
{
public:
    // The two size functions take no node: they give one value for the whole application, not one
    // for each topic.
    static double systemFontSize();
    static double outlineTextPointSize();
    // The three functions that return a VLAttributedString have no forwarding method in this
    // header. Those are defined in VLDTopicNodeQueries.cpp.
    static VLAttributedString simplifiedAttributedString(VLDTopicNode &self);
    static VLAttributedString simplifiedNotesAttributedString(VLDTopicNode &self);
    static VLAttributedString notesResizedForPresenterDisplay(VLDTopicNode &self);
    static bool hasThemeColoredText(VLDTopicNode &self);
    static void refreshAllText(VLDTopicNode &self);
    static void setImageFromDictionary(VLDTopicNode &self, const QVariantMap &imageInfo, int quadrant);
    static void recursivelyTriggerUpdateForStyleSetting(VLDTopicNode &self, const QString &keyPath);
    static void highlightForSeconds(VLDTopicNode &self, double seconds);
    static void clearHighlight(VLDTopicNode &self);
    // Takes a const node, as description does, so both can be used for logging from const code.
    static QString parentHierarchyDescription(const VLDTopicNode &self);
    static QString description(const VLDTopicNode &self);
};

// The node's public face forwards to this section.

inline double VLDTopicNode::systemFontSize()
{
    return VLDTopicNodeDisplayText::systemFontSize();
}

inline double VLDTopicNode::outlineTextPointSize()
{
    return VLDTopicNodeDisplayText::outlineTextPointSize();
}

inline bool VLDTopicNode::hasThemeColoredText()
{
    return VLDTopicNodeDisplayText::hasThemeColoredText(*this);
}

inline void VLDTopicNode::refreshAllText()
{
    VLDTopicNodeDisplayText::refreshAllText(*this);
}

inline void VLDTopicNode::setImageFromDictionary(const QVariantMap &imageInfo, int quadrant)
{
    VLDTopicNodeDisplayText::setImageFromDictionary(*this, imageInfo, quadrant);
}

inline void VLDTopicNode::recursivelyTriggerUpdateForStyleSetting(const QString &keyPath)
{
    VLDTopicNodeDisplayText::recursivelyTriggerUpdateForStyleSetting(*this, keyPath);
}

inline void VLDTopicNode::highlightForSeconds(double seconds)
{
    VLDTopicNodeDisplayText::highlightForSeconds(*this, seconds);
}

inline void VLDTopicNode::clearHighlight()
{
    VLDTopicNodeDisplayText::clearHighlight(*this);
}

inline QString VLDTopicNode::parentHierarchyDescription() const
{
    return VLDTopicNodeDisplayText::parentHierarchyDescription(*this);
}

inline QString VLDTopicNode::description() const
{
    return VLDTopicNodeDisplayText::description(*this);
}
