#pragma once

#include "inspectors/VLInspectorValueTransformers.h"

// The transformers of the outline numbering tab, each found by its class
// name and reversible: the stored number style, separator and numbering
// depth as the indexes of the tab's pop-ups and depth buttons.

// "Numeric" 1, "AlphaUpperCase" 2, "AlphaLowerCase" 3, "RomanUpperCase" 4,
// "RomanLowerCase" 5; anything else shows as 1.  Back: 1 to 5 to the style,
// anything else none.
class VLOutlineNumberFormatTransformer : public VLNumberValueTransformer
{
public:
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;
    static const QStringList &numberFormats();
};

// The separators ".", ",", "-", ";", ":", "/", "\", "|" and the empty one as
// 1 to 9; anything else shows as 0.  Back: 1 to 9 to the separator,
// anything else none.
class VLOutlineSeparatorValueTransformer : public VLNumberValueTransformer
{
public:
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;
    static const QStringList &separators();
};

// Depths 1 to 5 as 0 to 4, every level (-1) as 5; anything else shows as 3.
// Back: 0 to 5 to the depth, anything else none.
class VLOutlineDepthValueTransformer : public VLNumberValueTransformer
{
public:
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

namespace VLOutlineNumberingTransformers {

// Registers the three under their class names.
void registerTransformers();

} // namespace VLOutlineNumberingTransformers
