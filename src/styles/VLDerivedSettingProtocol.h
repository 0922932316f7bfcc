#pragma once

#include <QString>
#include <QVariant>

// What the style code asks of an object whose settings are derived along a
// cascade: topic-node style records, themes and maps.
class VLDerivedSettingProtocol
{
public:
    virtual ~VLDerivedSettingProtocol() = default;
    // The value the object would have at the key path without a value of
    // its own there.
    virtual QVariant getInheritedStylePropertyForKeyPath(const QString &keyPath) const = 0;
    // A value at the key path changed; drop what was resolved from it.
    virtual void propertyChanged(const QString &keyPath) = 0;
};
