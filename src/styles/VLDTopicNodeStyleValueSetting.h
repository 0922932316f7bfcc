#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// Setting values by key path: value comparison, storing a value on the own
// record or giving it up where it equals the inherited one, telling the
// inheriting children, and the theme editor's equalization.  The section of
// VLDTopicNodeStyle behind setStyleProperty and its neighbours, which
// document the rules.
class VLDTopicNodeStyleValueSetting
{
public:
    static bool styleProperty(const QVariant &value, const QVariant &other);
    static void storeStyleProperty(VLDTopicNodeStyle &self, const QVariant &value, const QString &keyPath);
    static void foldValueEqualToInherited(VLDTopicNodeStyle &self, const QVariant &value, const QString &keyPath);
    static void setStyleProperty(VLDTopicNodeStyle &self, const QVariant &value, const QString &keyPath,
                                 bool disablingThemeEqualization);
    static void updateInheritingChildren(VLDTopicNodeStyle &self, const QString &keyPath);
    static void equalizeThemeEditorPeers(VLDTopicNodeStyle &self, const QVariant &value, const QString &keyPath);
    static void setDefaultOrLocalValue(VLDTopicNodeStyle &self, const QVariant &value, const QString &keyPath);
    static void setTopicOpacity(VLDTopicNodeStyle &self, double opacity);
    static void setTopicTextVerticalPosition(VLDTopicNodeStyle &self, const QString &position);
    static void setTopicTextStyleDictionary(VLDTopicNodeStyle &self, const std::optional<QVariantMap> &dictionary);
    static std::optional<VLThemedColor> effectiveChildrenColorForTopicNode(VLDTopicNode *node, bool *forceWrite);
};
