/*
 * Checks small model values that need no document: points as text, layout state, control points
 * and colour stops. Most tests take the same path, from XML text through `parse` into an object,
 * then out through `freshXMLElementNamed` and `markup` back into text. Comparing whole strings
 * fixes attribute order, number of decimals and which values are left out, so a change in any of
 * these alters the saved form and fails here.
 */
#include "foundation/VLArray.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLLLControlPoint.h"
#include "model/VLProportionAndColorHolder.h"
#include "model/VLStringPointConverter.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLObject.h"
#include "platform/VLXMLElement.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>

namespace {

// A failed parse is recorded together with the text but still returns null, so the reader under
// test may then be handed a null element.
std::shared_ptr<VLXMLElement> parse(const char *xml)
{
    auto element = VLXMLElement::initWithXMLString(QString::fromUtf8(xml));
    EXPECT_TRUE(element) << xml;
    return element;
}

// A null element gives a null string, so a missing result fails the comparison instead of crashing
// the run.
QString markup(const std::shared_ptr<VLXMLElement> &element)
{
    return element ? element->XMLString() : QString();
}

// `x` and `y` are the expected result in failing cases as well, where both are 0.
struct PointCase
{
    const char *text;
    double x, y;
    int code; // 0: no error
};

class PointReading : public ::testing::TestWithParam<PointCase>
{};

TEST_P(PointReading, ReadsOrReportsTheDomainCode)
{
    const PointCase &c = GetParam();
    auto memory = std::make_shared<VLMemoryAppender>();
    VLLogger::addAppender(memory);
    // Starts with an error already in it, so a successful read has to clear the object and not
    // merely leave it alone.
    VLError error(QStringLiteral("stale"), 1);
    const QString text = QString::fromUtf8(c.text);
    const QPointF point = VLStringPointConverter::pointFromString(text, &error);
    // Taken out before the checks, because the successful cases return early and would otherwise
    // leave the appender in the logger for later tests.
    VLLogger::removeAppender(memory);

    // A failure discards the whole point: "12.5,x" gives (0, 0), not (12.5, 0), although its x
    // could be read.
    EXPECT_EQ(point, QPointF(c.x, c.y));
    if (c.code == 0) {
        EXPECT_TRUE(error.isNull());
        EXPECT_TRUE(memory->messages().isEmpty());
        return;
    }
    EXPECT_EQ(error.domain(), QStringLiteral("Vellumar"));
    EXPECT_EQ(error.code(), c.code);
    // 12 means x is unreadable, 13 that the text ends after x, and 14 that something follows x but
    // y cannot be read from it. So "3" gives 13, while "12.5," with its separator gives 14. The
    // message quotes the full input, and the log line must be the same text.
    const QString expected = c.code == 12   ? QStringLiteral("Could not scan x value from %1").arg(text)
                             : c.code == 13 ? QStringLiteral("No y value found in %1").arg(text)
                                            : QStringLiteral("Could not scan y value from %1").arg(text);
    EXPECT_EQ(error.localizedDescription(), expected);
    EXPECT_EQ(memory->messages(), QStringList{expected}) << "logged once at error level";
}

// Empty text is the zero point and no error. Braces, a semicolon in place of the comma, leading
// blanks and exponents are accepted, so " 1e2,.5" reads as (100, 0.5).
INSTANTIATE_TEST_SUITE_P(VLStringPointConverter, PointReading,
                         ::testing::Values(PointCase{"", 0, 0, 0}, PointCase{"3,4", 3, 4, 0},
                                           PointCase{"12.5,-3", 12.5, -3, 0}, PointCase{"{12.5, -3}", 12.5, -3, 0},
                                           PointCase{"12.5;-3", 12.5, -3, 0}, PointCase{" 1e2,.5", 100, 0.5, 0},
                                           PointCase{"3", 0, 0, 13}, PointCase{"3  ", 0, 0, 13},
                                           PointCase{"abc", 0, 0, 12}, PointCase{"{", 0, 0, 12},
                                           PointCase{"12.5,x", 0, 0, 14}, PointCase{"12.5,", 0, 0, 14}));

TEST(VLStringPointConverter, WritesFiveDecimalsAndReadsBackInSinglePrecision)
{
    EXPECT_EQ(VLStringPointConverter::stringFromPoint(QPointF(1, -2.5)), QStringLiteral("1.00000,-2.50000"));
    EXPECT_EQ(VLStringPointConverter::pointFromString(QString()), QPointF(0, 0));
    const QPointF back = VLStringPointConverter::pointFromString(QStringLiteral("0.10000,123456.78125"));
    // Numbers are narrowed to float and widened again, so 0.1 comes back as the float nearest to
    // it and does not equal the double 0.1. The y value is exact in a float, where neighbouring
    // values lie 1/128 apart at that size.
    EXPECT_EQ(back.x(), double(0.1f));
    EXPECT_EQ(back.y(), double(123456.78125f));
    // Numbers of any length read alike, whether their digits fit the
    // reader's stack copy or not.
    for (const int zeros : {10, 62, 63, 64, 65, 200}) {
        // Each number is `zeros` + 3 characters long, so 62 zeros make 65. The same text serves as
        // x and as y: if the first were cut at the wrong place, the separator would be missed and
        // y would go wrong too.
        const QString padded = QStringLiteral("1.") + QString(zeros, u'0') + QStringLiteral("5");
        EXPECT_EQ(VLStringPointConverter::pointFromString(padded + u',' + padded),
                  QPointF(double(float(padded.toDouble())), double(float(padded.toDouble()))))
            << zeros;
    }
}

// The written form is recognised without being made.
TEST(VLStringPointConverter, RecognisesTheWrittenFormOfAPoint)
{
    // Includes a negative zero, a value that rounds to zero from below, a very large one and
    // infinity, as these are where a shortcut check could disagree with the text really written.
    const QPointF points[] = {{0, 0}, {1, -2.5}, {-0.0, 2.675}, {240, 13271.875}, {1e15, -1e-7}, {qInf(), 1}};
    for (const QPointF &point : points) {
        const QString written = VLStringPointConverter::stringFromPoint(point);
        EXPECT_TRUE(VLStringPointConverter::isStringFromPoint(written, point)) << written.toStdString();
        // The match has to be exact. An extra blank, a missing last character or braces are
        // refused, even though the reader accepts braces as the same point.
        EXPECT_FALSE(VLStringPointConverter::isStringFromPoint(written + u' ', point));
        EXPECT_FALSE(VLStringPointConverter::isStringFromPoint(written.chopped(1), point));
        EXPECT_FALSE(VLStringPointConverter::isStringFromPoint(u'{' + written + u'}', point));
    }
    // Differs only in the fifth decimal, the last one written.
    EXPECT_FALSE(VLStringPointConverter::isStringFromPoint(QStringLiteral("1.00000,-2.50001"), QPointF(1, -2.5)));
}

// The writer's numbers are printf's "%.5f" in the C locale, whatever the
// process locale says, rounding included.
TEST(VLStringPointConverter, NumbersMatchTheCLibrarysFixedForm)
{
    // Chosen around the rounding of the fifth decimal: 0.000005 and 0.0000049 lie at and just
    // below half a unit, 9.999995 is at the edge of a carry into the whole part, and negative
    // values near zero show whether the sign is kept.
    const double values[] = {0.0,   -0.0,          1.0,    -2.5, 0.000005,  0.0000049, 2.675,    1e-7,
                             -1e-7, 123456.789012, -387.5, 1e15, 1.0 / 3.0, 0.1 + 0.2, 9.999995, 1e300};
    for (const double value : values) {
        // 1e300 needs 301 digits before the point, plus the point and five decimals, which fits
        // with room to spare.
        char expected[512];
        std::snprintf(expected, sizeof expected, "%.5f", value);
        EXPECT_EQ(VLStringPointConverter::stringFromNumber(value), QString::fromLatin1(expected)) << value;
    }
    EXPECT_EQ(VLStringPointConverter::stringFromNumber(qInf()), QStringLiteral("inf"));
    EXPECT_EQ(VLStringPointConverter::stringFromPoint(QPointF(-0.0, 2.675)), QStringLiteral("-0.00000,2.67500"));
}

TEST(VLChildrenLayoutState, GroupsAndTheirNormalFormInCopies)
{
    auto bare =
        VLChildrenLayoutState::objectWithXMLElement(parse(R"(<children-layout-state previous-layout-angle="45.5"/>)"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->previousLayoutAngle(), 45.5);
    EXPECT_TRUE(bare->layoutGroupSets().isEmpty());

    const auto copy = bare->copy();
    EXPECT_EQ(copy->previousLayoutAngle(), 45.5);
    // The original has no groups, but its copy always holds two: an unnamed one and one named
    // "Left", each with zero height and displacement. A copy therefore need not have the same
    // group list as its source, though the accessors answer alike.
    const QVariantList groups = copy->layoutGroupSets();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].toMap(),
              (QVariantMap{{"previousChildrenHeight", 0.0}, {"previousChildrenDisplacement", "0.00000,0.00000"}}));
    EXPECT_EQ(groups[1].toMap(), (QVariantMap{{"previousChildrenHeight", 0.0},
                                              {"previousChildrenDisplacement", "0.00000,0.00000"},
                                              {"name", "Left"}}));

    VLChildrenLayoutState left;
    // A setter makes only the group it needs and only the key it sets: one "Left" entry with a
    // height and no displacement. The other side is still absent and reads as 0.
    left.setPreviousChildrenHeightLeftSide(80);
    ASSERT_EQ(left.layoutGroupSets().size(), 1);
    EXPECT_EQ(left.layoutGroupSets()[0].toMap(), (QVariantMap{{"previousChildrenHeight", 80.0}, {"name", "Left"}}));
    EXPECT_EQ(left.previousChildrenHeight(), 0) << "the first group is still missing";
    EXPECT_EQ(left.previousChildrenHeightLeftSide(), 80);
    left.setPreviousChildrenDisplacement(QPointF(1.5, -2));
    EXPECT_EQ(left.layoutGroupSets().size(), 2);
    EXPECT_EQ(left.previousChildrenDisplacement(), QPointF(1.5, -2));

    // Groups of another name belong to neither accessor and are not copied.
    auto other = VLChildrenLayoutState::objectWithXMLElement(parse(
        R"(<s><layout-groups><layout-group-state previous-children-height="7.00000" name="Top"/></layout-groups></s>)"));
    // The unnamed group and "Left" are the only ones the accessors look at. The height of 7 under
    // "Top" is ignored, and the copy holds the two standard groups without it.
    EXPECT_EQ(other->previousChildrenHeight(), 0);
    EXPECT_EQ(other->copy()->layoutGroupSets().size(), 2);
    EXPECT_EQ(other->copy()->previousChildrenHeight(), 0);
}

TEST(VLChildrenLayoutState, SavedFormRoundTrips)
{
    VLChildrenLayoutState state;
    state.setPreviousLayoutAngle(30);
    // Height is set for the first group only and displacement for the left one only, so the
    // expected text shows that each group writes just the values it was given. A copy's
    // zero-filled groups would produce more attributes.
    state.setPreviousChildrenHeight(12.25);
    state.setPreviousChildrenDisplacementLeftSide(QPointF(3, 4));
    const auto element = state.freshXMLElementNamed(QStringLiteral("children-layout-state"));
    EXPECT_EQ(markup(element),
              QStringLiteral("<children-layout-state previous-layout-angle=\"30.00000\"><layout-groups>"
                             "<layout-group-state previous-children-height=\"12.25000\"/>"
                             "<layout-group-state previous-children-displacement=\"3.00000,4.00000\" name=\"Left\"/>"
                             "</layout-groups></children-layout-state>"));
    const auto back = VLChildrenLayoutState::objectWithXMLElement(element);
    EXPECT_EQ(back->layoutGroupSets(), state.layoutGroupSets());
    EXPECT_EQ(back->previousChildrenDisplacementLeftSide(), QPointF(3, 4));
    EXPECT_EQ(VLChildrenLayoutState::objectWithXMLElement(nullptr), nullptr);
    // Without groups there is no `layout-groups` element, whereas the angle is written even when
    // it is 0.
    EXPECT_EQ(markup(VLChildrenLayoutState().freshXMLElementNamed(QStringLiteral("s"))),
              QStringLiteral("<s previous-layout-angle=\"0.00000\"/>"));
}

TEST(VLLLControlPoint, ReadsDefaultsAndWritesHandlesOnlyForManualPoints)
{
    // A missing `is-automatic` is read as true, and writing spells it out, so reading and writing
    // once makes the default explicit. An automatic point writes no handle attributes.
    auto automatic = VLLLControlPoint::objectWithXMLElement(parse(R"(<cp location="10.00000,20.00000"/>)"));
    EXPECT_TRUE(automatic->isAutomatic());
    EXPECT_EQ(automatic->location(), QPointF(10, 20));
    EXPECT_EQ(markup(automatic->freshXMLElementNamed(QStringLiteral("cp"))),
              QStringLiteral("<cp is-automatic=\"True\" location=\"10.00000,20.00000\"/>"));

    auto manual = VLLLControlPoint::objectWithXMLElement(parse(R"(<cp is-automatic="False" start-handle-point="x"/>)"));
    EXPECT_FALSE(manual->isAutomatic());
    // A missing location reads as (0.5, 0), which is not what a newly constructed point has. The
    // unreadable handle falls back to its own default without affecting the rest of the point.
    EXPECT_EQ(manual->location(), QPointF(0.5, 0));
    EXPECT_EQ(manual->startHandlePoint(), QPointF(0, 0)) << "unreadable: the default";
    EXPECT_EQ(manual->endHandlePoint(), QPointF(0, 0));
    manual->setEndHandlePoint(QPointF(-1, 2));
    EXPECT_EQ(markup(manual->freshXMLElementNamed(QStringLiteral("control-point"))),
              QStringLiteral("<control-point is-automatic=\"False\" location=\"0.50000,0.00000\" "
                             "start-handle-point=\"0.00000,0.00000\" end-handle-point=\"-1.00000,2.00000\"/>"));

    // Constructed without XML, a point is manual and sits at (0, 0), so the reader's defaults must
    // not be taken for the constructor's.
    VLLLControlPoint fresh;
    EXPECT_FALSE(fresh.isAutomatic());
    EXPECT_EQ(fresh.location(), QPointF(0, 0));
    EXPECT_EQ(VLLLControlPoint::objectWithXMLElement(nullptr), nullptr);
}

TEST(VLLLControlPoint, ListsOfPointsGoThroughTheValueClassRegistry)
{
    // Comes before any list is made or read, because VLArray is given the class only as a name in
    // a string and needs the registration to turn each element into an object.
    VLLLControlPoint::registerValueClass();
    auto point = std::make_shared<VLLLControlPoint>();
    point->setIsAutomatic(true);
    point->setLocation(QPointF(1, 2));
    const auto list = VLArray::freshXMLElementNamed(QVariantList{QVariant::fromValue(point)},
                                                    QStringLiteral("control-points"), QStringLiteral("control-point"));
    EXPECT_EQ(markup(list), QStringLiteral("<control-points><control-point is-automatic=\"True\" "
                                           "location=\"1.00000,2.00000\"/></control-points>"));
    const auto back =
        VLArray::objectWithXMLElement(list, QStringLiteral("VLLLControlPoint"), QStringLiteral("control-point"));
    // Stops the test here if the list is missing or has the wrong length, since the next line
    // reads entry 0.
    ASSERT_TRUE(back && back->size() == 1);
    EXPECT_EQ(back->at(0).value<std::shared_ptr<VLLLControlPoint>>()->location(), QPointF(1, 2));
}

TEST(VLProportionAndColorHolder, SavedFormEqualityAndCopies)
{
    const auto red = VLThemedColor::themedColorFromAttributeRepresentation(QStringLiteral("#FFFF0000"));
    ASSERT_TRUE(red);
    // 0.25 is exact in a float, so the stop read from "0.25" below compares equal without any
    // tolerance. The proportion is written with six decimals, unlike the five used for points.
    VLProportionAndColorHolder stop(0.25f, red);
    EXPECT_EQ(markup(stop.freshXMLElementNamed(QStringLiteral("color-stop"))),
              QStringLiteral("<color-stop location=\"0.250000\" color=\"#FFFF0000\"/>"));

    auto read =
        VLProportionAndColorHolder::objectWithXMLElement(parse(R"(<color-stop location="0.25" color="#FFFF0000"/>)"));
    EXPECT_TRUE(stop.isEqualToPCH(read.get()));
    EXPECT_TRUE(stop.isEqual(stop.copy().get()));
    EXPECT_FALSE(stop.isEqualToPCH(nullptr));

    VLProportionAndColorHolder colourless(0.25f, std::nullopt);
    // Having a colour and having none are unequal in both directions, while two stops without a
    // colour are equal if their proportions match.
    EXPECT_FALSE(stop.isEqualToPCH(&colourless));
    EXPECT_FALSE(colourless.isEqualToPCH(&stop));
    VLProportionAndColorHolder alsoColourless(0.25f, std::nullopt);
    EXPECT_TRUE(colourless.isEqualToPCH(&alsoColourless));
    VLProportionAndColorHolder elsewhere(0.5f, red);
    EXPECT_FALSE(stop.isEqualToPCH(&elsewhere));
    // NaN never equals itself as a number, so this holds only because an object is recognised as
    // itself before the values are compared. Two separate stops with NaN stay unequal.
    VLProportionAndColorHolder nan(std::nanf(""), std::nullopt);
    EXPECT_TRUE(nan.isEqualToPCH(&nan)) << "the same object";
    VLProportionAndColorHolder otherNan(std::nanf(""), std::nullopt);
    EXPECT_FALSE(nan.isEqualToPCH(&otherNan));
    // The hash does not tell these two unequal stops apart. That is allowed: equal objects must
    // share a hash, but unequal ones may share it too.
    EXPECT_EQ(stop.hash(), colourless.hash());

    // A copy is a value of its own.
    auto copy = stop.copy();
    copy->setColor(std::nullopt);
    EXPECT_TRUE(stop.color().has_value());

    // A null element gives an empty stop here, at 0 and without a colour, whereas the layout state
    // and the control point return null. Callers therefore cannot use the result to tell whether
    // an element was present.
    auto empty = VLProportionAndColorHolder::objectWithXMLElement(nullptr);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->proportion(), 0.0f);
    EXPECT_FALSE(empty->color());
    // A missing colour leaves the attribute out instead of writing it empty.
    EXPECT_EQ(markup(empty->freshXMLElementNamed(QStringLiteral("color-stop"))),
              QStringLiteral("<color-stop location=\"0.000000\"/>"));

    // The text contains the object's address, so the expected string has to be built from the same
    // `stop` and cannot be a fixed literal.
    EXPECT_EQ(
        stop.description(),
        QStringLiteral("VLProportionAndColorHolder: %1: #FFFF0000 at 0.250000").arg(VLObject::pointerString(&stop)));
}

} // namespace
