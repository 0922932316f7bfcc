#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>

// Turns one value into another for views that show a model value in another
// form (a list's emptiness as an enabled flag, for instance).  Views find a
// transformer by name; the transformers of this library are known by their
// class names from the start.
class VLValueTransformer
{
public:
    virtual ~VLValueTransformer() = default;

    // The type of the values transformedValue gives.
    virtual QMetaType transformedValueClass() const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant transformedValue(const QVariant &value) const = 0;
    // Throws VLException unless the transformer allows reverse transformation
    // and overrides this.
    virtual QVariant reverseTransformedValue(const QVariant &value) const;

    // The transformer registered under the name, or null.
    static std::shared_ptr<VLValueTransformer> valueTransformerForName(const QString &name);
    // Registers (or, with null, removes) a transformer under a name.
    static void setValueTransformer(std::shared_ptr<VLValueTransformer> transformer, const QString &name);
};
