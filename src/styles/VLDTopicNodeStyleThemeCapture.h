#pragma once

#include <memory>

class VLDTopicNode;
class VLDTopicNodeStyle;

// Capturing what a topic shows as a self-contained theme style: the section
// of VLDTopicNodeStyle behind createThemeStyle and
// updateTextDictionaryFromTopicNode, which document what it does.
class VLDTopicNodeStyleThemeCapture
{
public:
    static std::shared_ptr<VLDTopicNodeStyle> createThemeStyle(VLDTopicNodeStyle &self);
    static void updateTextDictionaryFromTopicNode(VLDTopicNodeStyle &self, VLDTopicNode *node);
};
