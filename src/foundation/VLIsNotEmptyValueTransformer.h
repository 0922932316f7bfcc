#pragma once

#include "foundation/VLValueTransformer.h"

// True when the value is a list with at least one element; false for anything
// else (no value, an empty list, a value that is no list).  One way only.
class VLIsNotEmptyValueTransformer : public VLValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return false; }
    QVariant transformedValue(const QVariant &value) const override;
};
