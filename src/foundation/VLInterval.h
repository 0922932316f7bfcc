#pragma once

// A closed range [min, max] of doubles with an explicit not-a-number state: the
// projection of a polygon on an axis, or the common part of two projections.
// A NaN interval stands for an empty set of values.
//
// A plain value: cheap to copy, never allocates, so the overlap tests of the
// layout engine can use it in their inner loop.
class VLInterval
{
public:
    VLInterval() = default;

    static VLInterval intervalWithValue(double value);
    // min goes through setMin (so a NaN min marks the interval), then max.
    static VLInterval intervalWithMinValue(double minValue, double maxValue);
    static VLInterval intervalWithNaN();

    double min() const { return m_min; }
    double max() const { return m_max; }
    bool isNan() const { return m_isNan; }

    // Storing NaN marks the interval NaN for good.
    void setMin(double value);
    // Stores the value; never touches the NaN mark.
    void setMax(double value);

    bool contains(double x) const;
    // NaN for a NaN interval.
    double length() const;
    // Widens the interval to take in x; a NaN x makes the interval NaN.
    void add(double x);
    // Strict: intervals that only touch do not intersect.
    bool intersects(const VLInterval &other) const;
    VLInterval unionWithInterval(const VLInterval &other) const;
    // NaN when the two share no value.
    VLInterval intersectionWithInterval(const VLInterval &other) const;

private:
    double m_min = 0;
    double m_max = 0;
    bool m_isNan = false;
};
