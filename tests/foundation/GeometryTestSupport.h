#pragma once

#include "foundation/VLBezierPath.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "support/LogCapture.h"

#include <QPointF>
#include <QRectF>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QPointF &p, std::ostream *os)
{
    *os << '(' << p.x() << ", " << p.y() << ')';
}

inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "rect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ')';
}

namespace geomtest {

// Exact: QPointF's own == is fuzzy.
inline ::testing::AssertionResult samePoint(QPointF actual, QPointF expected)
{
    if (actual.x() == expected.x() && actual.y() == expected.y())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x() << ", " << actual.y() << ") is not exactly ("
                                         << expected.x() << ", " << expected.y() << ")";
}

inline ::testing::AssertionResult nearPoint(QPointF actual, QPointF expected, double tolerance)
{
    if (std::fabs(actual.x() - expected.x()) <= tolerance && std::fabs(actual.y() - expected.y()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x() << ", " << actual.y() << ") is not within " << tolerance
                                         << " of (" << expected.x() << ", " << expected.y() << ")";
}

inline bool isNanPoint(QPointF p)
{
    return std::isnan(p.x()) && std::isnan(p.y());
}

// Runs `body`; answers the name and reason of the VLException it throws.
template <typename Body>
std::pair<QString, QString> raised(Body body)
{
    try {
        body();
    } catch (const VLException &e) {
        return {e.name(), e.reason()};
    }
    return {QStringLiteral("<nothing raised>"), QString()};
}

// Captures what the loggers write while a test runs.
using LogCapture = vltest::LogCapture;

// A path through the points: a move to the first, lines to the others, and a
// close when `closed`.
inline VLBezierPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    VLBezierPath path;
    bool first = true;
    for (QPointF p : points) {
        if (first)
            path.moveToPoint(p);
        else
            path.lineToPoint(p);
        first = false;
    }
    if (closed)
        path.closePath();
    return path;
}

} // namespace geomtest
