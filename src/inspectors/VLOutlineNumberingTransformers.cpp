/*
 * Converts stored numbering settings to the positions of pop-ups and depth buttons, and back. The
 * forward conversions always answer a number, with a fixed fallback for input they do not know.
 * The reverse ones accept only a whole number in range and otherwise give an invalid QVariant.
 * Style and separator each use one table for both directions, so the table order is the index
 * order.
 */
#include "inspectors/VLOutlineNumberingTransformers.h"

#include <cmath>
#include <optional>

namespace {

bool outlineIsText(const QVariant &value)
{
    return value.userType() == QMetaType::QString;
}

// A number's whole value, or none for anything that is no whole number.
std::optional<qint64> outlineWholeNumber(const QVariant &value)
{
    if (!VLNumberValueTransformer::isNumber(value))
        return std::nullopt;
    const double number = value.toDouble();
    // 2.5 differs from its floor 2 and is refused; NaN equals nothing, itself included, and goes
    // the same way.
    if (number != std::floor(number))
        return std::nullopt;
    return qint64(number);
}

} // namespace

const QStringList &VLOutlineNumberFormatTransformer::numberFormats()
{
    static const QStringList formats{QStringLiteral("Numeric"), QStringLiteral("AlphaUpperCase"),
                                     QStringLiteral("AlphaLowerCase"), QStringLiteral("RomanUpperCase"),
                                     QStringLiteral("RomanLowerCase")};
    return formats;
}

QVariant VLOutlineNumberFormatTransformer::transformedValue(const QVariant &value) const
{
    const qsizetype index = outlineIsText(value) ? numberFormats().indexOf(value.toString()) : -1;
    // "AlphaLowerCase" is at position 2 and gives 3. An unknown style gives 1, so it cannot be
    // told from "Numeric" afterwards.
    return index < 0 ? 1 : int(index + 1);
}

QVariant VLOutlineNumberFormatTransformer::reverseTransformedValue(const QVariant &value) const
{
    const std::optional<qint64> index = outlineWholeNumber(value);
    if (!index || *index < 1 || *index > numberFormats().size())
        return {};
    return numberFormats().at(*index - 1);
}

const QStringList &VLOutlineSeparatorValueTransformer::separators()
{
    // The position fixes the index: "-" is third and gives 3. An entry put in the middle would
    // shift the index of those after it.
    static const QStringList list{QStringLiteral("."),  QStringLiteral(","), QStringLiteral("-"),
                                  QStringLiteral(";"),  QStringLiteral(":"), QStringLiteral("/"),
                                  QStringLiteral("\\"), QStringLiteral("|"), QString(QLatin1String(""))};
    return list;
}

QVariant VLOutlineSeparatorValueTransformer::transformedValue(const QVariant &value) const
{
    const qsizetype index = outlineIsText(value) ? separators().indexOf(value.toString()) : -1;
    // 0 lies outside the range the reverse accepts, so an unknown separator never comes back as a
    // real one.
    return index < 0 ? 0 : int(index + 1);
}

QVariant VLOutlineSeparatorValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    const std::optional<qint64> index = outlineWholeNumber(value);
    if (!index || *index < 1 || *index > separators().size())
        return {};
    return separators().at(*index - 1);
}

QVariant VLOutlineDepthValueTransformer::transformedValue(const QVariant &value) const
{
    const std::optional<qint64> depth = outlineWholeNumber(value);
    if (depth && *depth >= 1 && *depth <= 5)
        return int(*depth - 1);
    if (depth && *depth == -1)
        return 5;
    // Index 3 is the button of depth 4, so the fallback turns back into 4.
    return 3;
}

QVariant VLOutlineDepthValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    const std::optional<qint64> index = outlineWholeNumber(value);
    if (index && *index >= 0 && *index <= 4)
        return int(*index + 1);
    // The last button does not follow the plus-one rule: 5 means every level, stored as -1, not
    // depth 6.
    if (index && *index == 5)
        return -1;
    return {};
}

namespace VLOutlineNumberingTransformers {

void registerTransformers()
{
    VLValueTransformer::setValueTransformer(std::make_shared<VLOutlineNumberFormatTransformer>(),
                                            QStringLiteral("VLOutlineNumberFormatTransformer"));
    VLValueTransformer::setValueTransformer(std::make_shared<VLOutlineSeparatorValueTransformer>(),
                                            QStringLiteral("VLOutlineSeparatorValueTransformer"));
    VLValueTransformer::setValueTransformer(std::make_shared<VLOutlineDepthValueTransformer>(),
                                            QStringLiteral("VLOutlineDepthValueTransformer"));
}

} // namespace VLOutlineNumberingTransformers
