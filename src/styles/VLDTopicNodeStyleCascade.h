#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// Values by key path: a record's own value, the class defaults, and the
// cascade that resolves what a record does not hold, with its cache of
// resolved values.  The section of VLDTopicNodeStyle behind
// getStylePropertyForKeyPath and its neighbours, which document the rules.
class VLDTopicNodeStyleCascade
{
public:
    static VLDataObject *existingSubStyleAt(const VLDTopicNodeStyle &self, int link);
    static QVariant ownStylePropertyForKeyPath(const VLDTopicNodeStyle &self, const QString &keyPath);
    static quint64 resolvedStyleGeneration();
    static void invalidateResolvedStyleValues();
    static QVariant defaultValueForKeyPath(const QString &keyPath);
    static bool inheritFromParentStyle(const VLDTopicNodeStyle &self, const QString &group);
    static bool inheritFromParent(const VLDTopicNodeStyle &self, const QString &keyPath);
    static QVariant getStylePropertyValueFromParent(const VLDTopicNodeStyle &self, const QString &keyPath);
    static QVariant getStylePropertyForKeyPath(const VLDTopicNodeStyle &self, const QString &keyPath);
    static QVariant getInheritedStylePropertyForKeyPath(const VLDTopicNodeStyle &self, const QString &keyPath);
    static const QVariant *cachedResolvedValue(const VLDTopicNodeStyle &self, const void *key, int kind);
    static void rememberResolvedValue(const VLDTopicNodeStyle &self, const void *key, int kind, const QVariant &value);
    static QVariant internalGetInheritedStylePropertyForKeyPath(const VLDTopicNodeStyle &self, const QString &keyPath);
    static QVariant getLocalThemeOrDefaultValueForKeyPath(const VLDTopicNodeStyle &self, const QString &keyPath);
    static void clearInheritedPropertiesCache(VLDTopicNodeStyle &self);
    static int cachedInheritedPropertyCount(const VLDTopicNodeStyle &self);
};
