// The value transformers between the inspectors' controls and the stored
// values, found by their class names as the bindings name them.
#include "foundation/VLValueTransformer.h"
#include "inspectors/VLInspectorValueTransformers.h"
#include "inspectors/VLSelectionMarker.h"

#include <gtest/gtest.h>

namespace {

// Picks which of the two transformer methods a row calls: Forward goes through transformedValue,
// Reverse through reverseTransformedValue.
enum class Way { Forward, Reverse };

// One row of the table below. A row with same set leaves expected as {}, because the test then
// compares the result with given instead.
struct TransformCase
{
    const char *transformer;
    Way way;
    QVariant given;
    // The type counts as well as the number: 0, 0.0 and 0.0f stand for an int, a double and a
    // float result, and a row fails if the transformer returns the right number in another type.
    QVariant expected;
    // The very value given comes back (rows that pass a value unchanged).
    bool same = false;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of TransformCase. An invalid variant would print as an empty string, hence the word noValue.
void PrintTo(const TransformCase &c, std::ostream *os)
{
    *os << c.transformer << (c.way == Way::Forward ? " forward " : " reverse ")
        << (c.given.isValid() ? c.given.toString().toStdString() : std::string("noValue"));
}

class Transformers : public ::testing::TestWithParam<TransformCase>
{};

// Runs once for each row: finds the transformer by name, sends given through it in the row's
// direction, then checks the type and the value of the result.
TEST_P(Transformers, ClampAndConvertAsTheControlsNeed)
{
    const TransformCase &c = GetParam();
    // Has to come before the lookup by name. Each row is a test of its own and may run alone, so
    // none can rely on another having registered the transformers.
    VLInspectorValueTransformers::registerTransformers();
    const auto transformer = VLValueTransformer::valueTransformerForName(QString::fromLatin1(c.transformer));
    ASSERT_TRUE(transformer);
    const QVariant result =
        c.way == Way::Forward ? transformer->transformedValue(c.given) : transformer->reverseTransformedValue(c.given);
    if (c.same) {
        // The types are compared separately because QVariant's equality converts between numeric
        // types, so an int 7 would equal a double 7.0.
        EXPECT_EQ(result.metaType(), c.given.metaType());
        EXPECT_EQ(result, c.given);
    } else {
        EXPECT_EQ(result.metaType(), c.expected.metaType()) << result.typeName();
        // Comparing as float lets one check serve int, double, float and bool rows, with true
        // counting as 1. It also absorbs the rounding in results such as 0.35 times 100.
        EXPECT_FLOAT_EQ(result.toFloat(), c.expected.toFloat());
    }
}

const QVariant noValue;
const QVariant someText(QStringLiteral("text"));

// The numeric rows sit at or beyond the limits. Thickness stays within 0 to 10, so 12.5 gives 10,
// and its integer form also rounds on the way back: 3.5 gives 4, while 10.6 still ends at 10.
// Angles wrap by full turns: -90 becomes 270 and 720 becomes 0. For the percentage, a missing or
// unreadable value counts as a factor of 1, giving 100 forward and 1.0 in reverse.
INSTANTIATE_TEST_SUITE_P(
    InspectorValueTransformers, Transformers,
    ::testing::Values(TransformCase{"VLPassThroughValueTransformer", Way::Forward, noValue, 0},
                      TransformCase{"VLPassThroughValueTransformer", Way::Reverse, noValue, 0},
                      TransformCase{"VLPassThroughValueTransformer", Way::Forward, 7.5, {}, true},
                      TransformCase{"VLLineThicknessValueTransformer", Way::Forward, 12.5, 10.0},
                      TransformCase{"VLLineThicknessValueTransformer", Way::Forward, -1, 0.0},
                      TransformCase{"VLLineThicknessValueTransformer", Way::Forward, 3.75, {}, true},
                      TransformCase{"VLLineThicknessValueTransformer", Way::Forward, someText, 0.0},
                      TransformCase{"VLConvertLineThicknessToIntegerTransformer", Way::Forward, 3.5, {}, true},
                      TransformCase{"VLConvertLineThicknessToIntegerTransformer", Way::Reverse, 3.5, 4.0},
                      TransformCase{"VLConvertLineThicknessToIntegerTransformer", Way::Reverse, 2.4, 2.0},
                      TransformCase{"VLConvertLineThicknessToIntegerTransformer", Way::Reverse, 10.6, 10.0},
                      TransformCase{"VLConvertLineThicknessToIntegerTransformer", Way::Reverse, noValue, 0.0},
                      TransformCase{"VLGradientAngleValueTransformer", Way::Forward, -90, 270.0f},
                      TransformCase{"VLGradientAngleValueTransformer", Way::Forward, 720, 0.0f},
                      TransformCase{"VLGradientAngleValueTransformer", Way::Reverse, 45.5, 45.5f},
                      TransformCase{"VLGradientAngleValueTransformer", Way::Forward, noValue, 0.0},
                      TransformCase{"VLShadowOffsetValueTransformer", Way::Forward, 55, 40},
                      TransformCase{"VLShadowOffsetValueTransformer", Way::Forward, -41, -40},
                      // Its integer part is -40: within the range.
                      TransformCase{"VLShadowOffsetValueTransformer", Way::Forward, -40.7, {}, true},
                      TransformCase{"VLShadowOffsetValueTransformer", Way::Reverse, noValue, 0},
                      TransformCase{"VLReflectionOffsetValueTransformer", Way::Forward, -3, 0},
                      TransformCase{"VLReflectionOffsetValueTransformer", Way::Forward, 25, 20},
                      TransformCase{"VLReflectionOffsetValueTransformer", Way::Forward, 12.9, {}, true},
                      TransformCase{"VLMultiplyByHundredValueTransformer", Way::Forward, 0.35, 35.0f},
                      TransformCase{"VLMultiplyByHundredValueTransformer", Way::Reverse, 80, 0.8f},
                      TransformCase{"VLMultiplyByHundredValueTransformer", Way::Forward, noValue, 100},
                      TransformCase{"VLMultiplyByHundredValueTransformer", Way::Reverse, someText, 1.0f},
                      TransformCase{"VLTopicShapeCanHaveAmountValueTransformer", Way::Forward, 9, true},
                      TransformCase{"VLTopicShapeCanHaveAmountValueTransformer", Way::Forward, 8.7, true},
                      TransformCase{"VLTopicShapeCanHaveAmountValueTransformer", Way::Forward, 5, false},
                      TransformCase{"VLTopicShapeIsCustomValueTransformer", Way::Forward, 12, true},
                      TransformCase{"VLTopicShapeIsCustomValueTransformer", Way::Forward, 9, false},
                      TransformCase{"VLTopicIsCloudValueTransformer", Way::Forward, 5, true},
                      TransformCase{"VLTopicIsCloudValueTransformer", Way::Forward, 12, false}));

} // namespace

// The string "9" is the telling input: the number 9 gives true for
// VLTopicShapeCanHaveAmountValueTransformer in the table above, so a transformer that merely
// converted its input to a number would fail here.
TEST(InspectorValueTransformers, SomethingThatIsNoNumberNeverMarksAShape)
{
    VLInspectorValueTransformers::registerTransformers();
    for (const char *name : {"VLTopicShapeCanHaveAmountValueTransformer", "VLTopicShapeIsCustomValueTransformer",
                             "VLTopicIsCloudValueTransformer"}) {
        const auto transformer = VLValueTransformer::valueTransformerForName(QString::fromLatin1(name));
        ASSERT_TRUE(transformer);
        // A bool cannot tell which shape number it came from, so these three work forward only.
        EXPECT_FALSE(transformer->allowsReverseTransformation());
        for (const QVariant &value :
             {QVariant(), QVariant(QStringLiteral("9")), VLSelectionMarkers::multipleValuesMarker()})
            EXPECT_EQ(transformer->transformedValue(value), QVariant(false)) << name;
    }
}
