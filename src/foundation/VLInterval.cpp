/*
 * Keeps ranges of doubles and combines them; the factories funnel through setMin and setMax, and
 * setMin alone raises the NaN mark that contains, length, add and intersects test before they
 * compare bounds.
 */
#include "foundation/VLInterval.h"

#include <cmath>
#include <limits>

VLInterval VLInterval::intervalWithValue(double value)
{
    return intervalWithMinValue(value, value);
}

VLInterval VLInterval::intervalWithMinValue(double minValue, double maxValue)
{
    VLInterval interval;
    interval.setMin(minValue);
    interval.setMax(maxValue);
    return interval;
}

VLInterval VLInterval::intervalWithNaN()
{
    return intervalWithValue(std::numeric_limits<double>::quiet_NaN());
}

void VLInterval::setMin(double value)
{
    m_min = value;
    if (std::isnan(value))
        m_isNan = true;
}

void VLInterval::setMax(double value)
{
    m_max = value;
}

bool VLInterval::contains(double x) const
{
    if (m_isNan)
        return false;
    return m_min <= x && x <= m_max;
}

double VLInterval::length() const
{
    if (m_isNan)
        return std::numeric_limits<double>::quiet_NaN();
    return m_max - m_min;
}

void VLInterval::add(double x)
{
    if (m_isNan)
        return;
    // A NaN x fails both comparisons below and would otherwise leave the range unchanged.
    if (std::isnan(x)) {
        setMin(x);
        setMax(x);
        return;
    }
    if (x < m_min)
        m_min = x;
    else if (x > m_max)
        m_max = x;
}

bool VLInterval::intersects(const VLInterval &other) const
{
    if (m_isNan || other.m_isNan)
        return false;
    return other.m_max > m_min && other.m_min < m_max;
}

VLInterval VLInterval::unionWithInterval(const VLInterval &other) const
{
    VLInterval result = intervalWithMinValue(other.m_min, other.m_max);
    result.add(m_min);
    result.add(m_max);
    return result;
}

VLInterval VLInterval::intersectionWithInterval(const VLInterval &other) const
{
    if (m_isNan)
        return *this;
    if (other.m_isNan)
        return other;
    // Starts from the other range and pulls each bound inward: [0, 5] with [3, 9] gives [3, 5].
    VLInterval result = intervalWithMinValue(other.m_min, other.m_max);
    if (m_min > other.m_min)
        result.setMin(m_min);
    if (m_max < other.m_max)
        result.setMax(m_max);
    // Crossed bounds mean no common value: [0, 2] with [3, 9] reaches [3, 2] and becomes NaN.
    // Touching ranges such as [0, 3] and [3, 9] still give [3, 3], although intersects() is false
    // for them.
    if (result.m_min > result.m_max)
        result.setMin(std::numeric_limits<double>::quiet_NaN());
    return result;
}
