#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class VLDTopicNodeStyle;

// The typed values of a style record by name (key-value coding): the section
// of VLDTopicNodeStyle behind typedStyleKeys, valueForUndefinedKey and
// setValueForUndefinedKey, which document what it does.
class VLDTopicNodeStyleKeyValues
{
public:
    static QStringList typedStyleKeys();
    static bool isTypedStyleKey(const QString &key);
    static bool isReadOnlyTypedStyleKey(const QString &key);
    static QVariant valueForUndefinedKey(const VLDTopicNodeStyle &self, const QString &key);
    static void setValueForUndefinedKey(VLDTopicNodeStyle &self, const QVariant &value, const QString &key);
};
