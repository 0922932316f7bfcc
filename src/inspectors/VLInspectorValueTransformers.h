#pragma once

#include "foundation/VLValueTransformer.h"

// The value transformers of the inspector tabs' bindings, each found by its
// class name: they clamp or convert a stored number for a control, or turn
// a shape type into a yes or no that enables or shows a control.  None has
// state.  "A number" is any numeric value; anything else (no value, text, a
// selection marker) is not one.  Where a transformer passes a value
// "unchanged", the very value given is returned.
class VLNumberValueTransformer : public VLValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    static bool isNumber(const QVariant &value);
};

#define VL_DECLARE_INSPECTOR_TRANSFORMER(Name, Reversible)                                                             \
    class Name : public VLNumberValueTransformer                                                                       \
    {                                                                                                                  \
    public:                                                                                                            \
        bool allowsReverseTransformation() const override { return Reversible; }                                       \
        QVariant transformedValue(const QVariant &value) const override;                                               \
        VL_INSPECTOR_TRANSFORMER_REVERSE_##Reversible                                                                  \
    };
#define VL_INSPECTOR_TRANSFORMER_REVERSE_true QVariant reverseTransformedValue(const QVariant &value) const override;
#define VL_INSPECTOR_TRANSFORMER_REVERSE_false

// A number unchanged; anything else the integer 0.  Both ways.
VL_DECLARE_INSPECTOR_TRANSFORMER(VLPassThroughValueTransformer, true)
// Clamped to 0.0 to 10.0 (no number: 0.0).  Both ways.
VL_DECLARE_INSPECTOR_TRANSFORMER(VLLineThicknessValueTransformer, true)
// Shown as the line thickness; written rounded to whole points (halves away
// from zero), then clamped.
VL_DECLARE_INSPECTOR_TRANSFORMER(VLConvertLineThicknessToIntegerTransformer, true)
// Any angle in degrees as one in [0, 360) (no number: 0.0).  Both ways.
VL_DECLARE_INSPECTOR_TRANSFORMER(VLGradientAngleValueTransformer, true)
// Integer part clamped to -40 to 40 (no number: 0).  Both ways.
VL_DECLARE_INSPECTOR_TRANSFORMER(VLShadowOffsetValueTransformer, true)
// Integer part clamped to 0 to 20 (no number: 0).  Both ways.
VL_DECLARE_INSPECTOR_TRANSFORMER(VLReflectionOffsetValueTransformer, true)
// A fraction shown as a percentage (no number: 100); written back divided by
// 100 (no number: 1.0).
VL_DECLARE_INSPECTOR_TRANSFORMER(VLMultiplyByHundredValueTransformer, true)
// Whether a topic shape type takes a corner amount (RoundedRectangle 8,
// ChamferedRectangle 9).  One way.
VL_DECLARE_INSPECTOR_TRANSFORMER(VLTopicShapeCanHaveAmountValueTransformer, false)
// Whether a topic shape type is Custom (12).  One way.
VL_DECLARE_INSPECTOR_TRANSFORMER(VLTopicShapeIsCustomValueTransformer, false)
// Whether a topic shape type is Cloud (5).  One way.
VL_DECLARE_INSPECTOR_TRANSFORMER(VLTopicIsCloudValueTransformer, false)

#undef VL_DECLARE_INSPECTOR_TRANSFORMER
#undef VL_INSPECTOR_TRANSFORMER_REVERSE_true
#undef VL_INSPECTOR_TRANSFORMER_REVERSE_false

namespace VLInspectorValueTransformers {

// Registers every transformer above under its class name (once; later calls
// do nothing).
void registerTransformers();

} // namespace VLInspectorValueTransformers
