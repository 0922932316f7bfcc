/*
 * Converts values between the model and the inspector controls. Each transformer first asks
 * isNumber, answers anything else with a fixed fallback, and then clamps, scales or compares the
 * number. The limits are tested on a float or whole-number reading of the value, while a value
 * within them is mostly handed back as it came, type and fraction included. Where both directions
 * follow the same rule, the reverse shares the forward code. registerTransformers puts one
 * instance of each under its class name, which is how bindings find them.
 */
#include "inspectors/VLInspectorValueTransformers.h"

#include "inspectors/VLOutlineNumberingTransformers.h"

#include <QMetaType>

#include <cmath>
#include <mutex>

namespace {

float transformerFloat(const QVariant &value)
{
    return value.toFloat();
}

qint64 transformerIntegerPart(const QVariant &value)
{
    // Drops the fraction towards zero: 40.9 gives 40 and -0.9 gives 0.
    return qint64(std::trunc(value.toDouble()));
}

QVariant clampedThickness(const QVariant &value)
{
    // Testing isNumber first matters, because toFloat would also convert numeric text. An integer
    // 5 comes back as the integer 5, while 12 becomes the double 10.0.
    if (!VLNumberValueTransformer::isNumber(value) || transformerFloat(value) < 0)
        return 0.0;
    if (transformerFloat(value) > 10)
        return 10.0;
    return value;
}

QVariant shapeTypeIs(const QVariant &value, std::initializer_list<qint64> types)
{
    if (!VLNumberValueTransformer::isNumber(value))
        return false;
    // The type is compared by its whole part, so 8.0 stored as a double matches 8.
    const qint64 type = transformerIntegerPart(value);
    for (qint64 t : types) {
        if (t == type)
            return true;
    }
    return false;
}

} // namespace

QMetaType VLNumberValueTransformer::transformedValueClass() const
{
    return QMetaType::fromType<double>();
}

bool VLNumberValueTransformer::isNumber(const QVariant &value)
{
    // Judges by the stored type, not by whether a conversion would work: the text "12" is no
    // number, but a boolean is one.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QVariant VLPassThroughValueTransformer::transformedValue(const QVariant &value) const
{
    return isNumber(value) ? value : QVariant(0);
}

QVariant VLPassThroughValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    return transformedValue(value);
}

QVariant VLLineThicknessValueTransformer::transformedValue(const QVariant &value) const
{
    return clampedThickness(value);
}

QVariant VLLineThicknessValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    return clampedThickness(value);
}

QVariant VLConvertLineThicknessToIntegerTransformer::transformedValue(const QVariant &value) const
{
    // The control shows the stored fraction, so 2.5 stays 2.5 here; only writing back rounds.
    return clampedThickness(value);
}

QVariant VLConvertLineThicknessToIntegerTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (!isNumber(value))
        return 0.0;
    // Plain rounding: to the nearest whole number, halves away from zero.
    const double rounded = std::round(double(transformerFloat(value)));
    // The limits apply to the rounded value: 2.5 is written as 3.0, while 10.6 rounds to 11 and is
    // then held at 10.0.
    if (rounded < 0)
        return 0.0;
    if (rounded > 10)
        return 10.0;
    return rounded;
}

QVariant VLGradientAngleValueTransformer::transformedValue(const QVariant &value) const
{
    if (!isNumber(value))
        return 0.0;
    float angle = transformerFloat(value);
    // Negative angles are lifted by whole turns first, since fmod keeps the sign of its argument:
    // -450 goes to -90, then to 270.
    while (angle < 0)
        angle += 360;
    // Takes off whole turns, so 360 gives 0 and 725 gives 5.
    return std::fmod(angle, 360.0f);
}

QVariant VLGradientAngleValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    return transformedValue(value);
}

QVariant VLShadowOffsetValueTransformer::transformedValue(const QVariant &value) const
{
    if (!isNumber(value))
        return 0;
    // The limits look at the whole part only, so 40.9 passes with its fraction, while 41 becomes
    // the integer 40.
    if (transformerIntegerPart(value) < -40)
        return -40;
    if (transformerIntegerPart(value) > 40)
        return 40;
    return value;
}

QVariant VLShadowOffsetValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    return transformedValue(value);
}

QVariant VLReflectionOffsetValueTransformer::transformedValue(const QVariant &value) const
{
    // Same whole-part test as for the shadow offset: 20.5 passes as it is, 21 becomes 20.
    if (!isNumber(value) || transformerIntegerPart(value) < 0)
        return 0;
    if (transformerIntegerPart(value) > 20)
        return 20;
    return value;
}

QVariant VLReflectionOffsetValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    return transformedValue(value);
}

QVariant VLMultiplyByHundredValueTransformer::transformedValue(const QVariant &value) const
{
    // The fallback 100 matches the 1.0 of the reverse direction, so both stand for the same
    // fraction. A stored 0.25 shows as 25 and is written back as 0.25.
    if (!isNumber(value))
        return 100;
    return transformerFloat(value) * 100.0f;
}

QVariant VLMultiplyByHundredValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (!isNumber(value))
        return 1.0f;
    return transformerFloat(value) / 100.0f;
}

QVariant VLTopicShapeCanHaveAmountValueTransformer::transformedValue(const QVariant &value) const
{
    return shapeTypeIs(value, {8, 9});
}

QVariant VLTopicShapeIsCustomValueTransformer::transformedValue(const QVariant &value) const
{
    return shapeTypeIs(value, {12});
}

QVariant VLTopicIsCloudValueTransformer::transformedValue(const QVariant &value) const
{
    return shapeTypeIs(value, {5});
}

namespace VLInspectorValueTransformers {

void registerTransformers()
{
    // The flag lets the registrations run once even when several threads call; the others wait
    // until the first has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        // The names are written out by hand, so renaming a class means changing its string here
        // and wherever a binding uses it.
        const auto add = [](std::shared_ptr<VLValueTransformer> transformer, const char *name) {
            VLValueTransformer::setValueTransformer(std::move(transformer), QString::fromLatin1(name));
        };
        add(std::make_shared<VLPassThroughValueTransformer>(), "VLPassThroughValueTransformer");
        add(std::make_shared<VLLineThicknessValueTransformer>(), "VLLineThicknessValueTransformer");
        add(std::make_shared<VLConvertLineThicknessToIntegerTransformer>(),
            "VLConvertLineThicknessToIntegerTransformer");
        add(std::make_shared<VLGradientAngleValueTransformer>(), "VLGradientAngleValueTransformer");
        add(std::make_shared<VLShadowOffsetValueTransformer>(), "VLShadowOffsetValueTransformer");
        add(std::make_shared<VLReflectionOffsetValueTransformer>(), "VLReflectionOffsetValueTransformer");
        add(std::make_shared<VLMultiplyByHundredValueTransformer>(), "VLMultiplyByHundredValueTransformer");
        add(std::make_shared<VLTopicShapeCanHaveAmountValueTransformer>(), "VLTopicShapeCanHaveAmountValueTransformer");
        add(std::make_shared<VLTopicShapeIsCustomValueTransformer>(), "VLTopicShapeIsCustomValueTransformer");
        add(std::make_shared<VLTopicIsCloudValueTransformer>(), "VLTopicIsCloudValueTransformer");
        // Inside the same guard, so the numbering transformers are registered along with these.
        VLOutlineNumberingTransformers::registerTransformers();
    });
}

} // namespace VLInspectorValueTransformers
