/*
 * Holds an editable list of points and derives from it bounds, a closed path, and translated,
 * inflated or rounded copies. Edits to an existing polygon either end in pointsChanged or reset
 * the derived state themselves, so the next query computes it afresh. polygonTranslatedBy and
 * polygonInflatedBy look for a kept copy first, compute one on a miss and store it only when
 * asked. The cache object is made on the first write to it; lookups on a polygon without one
 * return at once. Disabled flags live in that same object but do not depend on the points.
 */
#include "foundation/VLPolygon.h"

#include "foundation/VLBezierPath.h"
#include "foundation/VLCGPath.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLGeometryFunctions.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLStackTrace.h"

#include <QPainterPath>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

VL_LOGGER(VLPolygon)

namespace {

using VLGeometryMath::exactlyEqual;

// Cache keys compare exactly; NaN keys match each other so that a NaN lookup
// cannot grow a cache without end.
bool sameKey(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Has to agree with sameKey: values that compare equal there need equal hashes here, or the map
// would miss entries it holds. That is why zero and NaN are handled before std::hash.
size_t keyHash(double value)
{
    if (value == 0)
        return 0; // +0 and -0 compare equal
    if (std::isnan(value))
        return 1;
    return std::hash<double>{}(value);
}

struct OffsetKey
{
    double x;
    double y;
    bool operator==(const OffsetKey &other) const { return sameKey(x, other.x) && sameKey(y, other.y); }
};

struct OffsetHash
{
    // The factor makes the order of the coordinates count, so swapped offsets such as (1, 2) and
    // (2, 1) usually hash apart.
    size_t operator()(const OffsetKey &key) const { return keyHash(key.x) * 31 + keyHash(key.y); }
};

struct AmountKey
{
    // Single precision, so doubles that round to the same float share one entry.
    float amount;
    bool operator==(const AmountKey &other) const { return sameKey(amount, other.amount); }
};

struct AmountHash
{
    size_t operator()(const AmountKey &key) const { return keyHash(key.amount); }
};

// Rounds the exact value of `value` to `places` decimal places, halves away
// from zero, and reads the decimal back as the nearest float.
float roundToDecimalPlaces(float value, int places)
{
    // Infinities and NaN print as words, not digits, so they must leave before the digit handling.
    if (!std::isfinite(value))
        return value;
    // Every float is exactly a double, and this many fraction digits print it
    // exactly (the smallest float needs 149).
    char text[256];
    // The longest text is a sign, 39 integer digits, the point and 160 fraction digits: 201
    // characters, which fits the buffer with its terminator.
    std::snprintf(text, sizeof text, "%.160f", static_cast<double>(value));
    const char *p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // Collects the digits without the point, while integerDigits remembers where it stood. For
    // 0.125 and 2 places the digits start "0125", integerDigits is 1 and kept becomes 3; the
    // mantissa "012" is followed by a 5, rounds up to "013" and is read back from "013e-2" as
    // 0.13.
    std::string digits;
    int integerDigits = 0;
    for (; *p && *p != '.'; ++p, ++integerDigits)
        digits.push_back(*p);
    if (*p == '.')
        ++p;
    digits.append(p);

    const long kept = static_cast<long>(integerDigits) + places;
    if (kept >= static_cast<long>(digits.size()))
        return value; // nothing to round away
    // Negative places can reach beyond the first digit: 12 at -3 places gives kept = -1 and so 0.
    // With kept = 0 the mantissa is empty but may still round up, as 60 at -2 places becomes
    // "1e2", which is 100.
    if (kept < 0)
        return 0.0f;
    std::string mantissa = digits.substr(0, static_cast<size_t>(kept));
    if (digits[static_cast<size_t>(kept)] >= '5') {
        int i = static_cast<int>(mantissa.size()) - 1;
        // Carries from the right: a 9 turns into 0 and passes the carry on, any other digit
        // absorbs it. If the carry runs off the front, a leading 1 is added, so 9.96 at 1 place
        // goes from "99" to "100" and reads back as 10.
        for (; i >= 0; --i) {
            if (mantissa[i] == '9') {
                mantissa[i] = '0';
            } else {
                ++mantissa[i];
                break;
            }
        }
        if (i < 0)
            mantissa.insert(mantissa.begin(), '1');
    }
    // A result of zero loses its sign: -0.001 at 2 places gives 0, not -0.
    if (mantissa.empty() || mantissa.find_first_not_of('0') == std::string::npos)
        return 0.0f;
    std::string decimal = negative ? "-" : "";
    decimal += mantissa;
    decimal += "e";
    decimal += std::to_string(-places);
    // Parsing the decimal text rounds to a float just once; scaling by a power of ten in floating
    // point could add an error of its own.
    return std::strtof(decimal.c_str(), nullptr);
}

void logPolygonStackTrace()
{
    VLLogError(QStringLiteral("Stack trace \n") + VLStackTrace::currentStackTrace(1));
}

} // namespace

// The first translated and the first inflated copy are kept in slots of
// their own rather than in the maps: most polygons are asked for one of each,
// and a map costs allocations of its own.
struct VLPolygon::Caches
{
    std::shared_ptr<VLPolygon> firstTranslated;
    // Meaningful only while firstTranslated is set; pointsChanged clears that pointer and leaves
    // the offset behind. The same holds for firstInflatedAmount.
    QPointF firstTranslatedOffset;
    std::shared_ptr<VLPolygon> firstInflated;
    float firstInflatedAmount = 0;
    std::unordered_map<OffsetKey, std::shared_ptr<VLPolygon>, OffsetHash> translated;

    // Uses the slot if it is empty or already has this offset, else the map. As pointsChanged
    // empties slot and map together, an offset is never held in both, and storing it again
    // replaces the earlier copy.
    void keepTranslated(QPointF offset, std::shared_ptr<VLPolygon> polygon)
    {
        const OffsetKey key{offset.x(), offset.y()};
        if (!firstTranslated || key == OffsetKey{firstTranslatedOffset.x(), firstTranslatedOffset.y()}) {
            firstTranslated = std::move(polygon);
            firstTranslatedOffset = offset;
            return;
        }
        translated[key] = std::move(polygon);
    }
    void keepInflated(float amount, std::shared_ptr<VLPolygon> polygon)
    {
        if (!firstInflated || sameKey(amount, firstInflatedAmount)) {
            firstInflated = std::move(polygon);
            firstInflatedAmount = amount;
            return;
        }
        inflated[AmountKey{amount}] = std::move(polygon);
    }
    std::unordered_map<AmountKey, std::shared_ptr<VLPolygon>, AmountHash> inflated;
    // Searched in order by key equality. Unlike the copies, these entries survive pointsChanged.
    std::vector<std::pair<QVariant, bool>> disabledStates;
};

// Public so that std::make_shared can call it, while the private tag type steers outside code to
// the factories. Polygons must be owned by a shared_ptr, because shared_from_this is used below.
VLPolygon::VLPolygon(PrivateTag) {}

// Defined here, where Caches is complete: the unique_ptr needs the full type to delete it.
VLPolygon::~VLPolygon() = default;

std::shared_ptr<VLPolygon> VLPolygon::polygon()
{
    return std::make_shared<VLPolygon>(PrivateTag{});
}

std::shared_ptr<VLPolygon> VLPolygon::init()
{
    return polygon();
}

std::shared_ptr<VLPolygon> VLPolygon::polygonWithPoint(QPointF point)
{
    auto result = polygon();
    result->addPoint(point);
    return result;
}

std::shared_ptr<VLPolygon> VLPolygon::initWithPoint(QPointF point)
{
    return polygonWithPoint(point);
}

std::shared_ptr<VLPolygon> VLPolygon::polygonWithPoints(const std::vector<QPointF> &points)
{
    // The explicit temporary selects the rvalue overload; passing `points` as it is would call
    // this same function without end.
    return polygonWithPoints(std::vector<QPointF>(points));
}

std::shared_ptr<VLPolygon> VLPolygon::polygonWithPoints(std::vector<QPointF> &&points)
{
    auto result = polygon();
    // No pointsChanged is needed, since a fresh polygon has nothing derived yet.
    result->m_points = std::move(points);
    return result;
}

std::shared_ptr<VLPolygon> VLPolygon::polygonWithRect(const QRectF &rect)
{
    // A QRectF may have a negative width or height, so the edges are sorted first: x = 10 with
    // width -10 still yields minX = 0 and maxX = 10, and the corner order stays the same.
    const double minX = std::min(rect.left(), rect.right());
    const double maxX = std::max(rect.left(), rect.right());
    const double minY = std::min(rect.top(), rect.bottom());
    const double maxY = std::max(rect.top(), rect.bottom());
    return polygonWithPoints({QPointF(minX, minY), QPointF(maxX, minY), QPointF(maxX, maxY), QPointF(minX, maxY)});
}

[[noreturn]] static void raiseNonFlattened()
{
    VLException::raise(QStringLiteral("Non-flattened path"),
                       QStringLiteral("The path must be flattened before calling this method!"));
}

std::shared_ptr<VLPolygon> VLPolygon::polygonWithFlattenedBezierPath(const QPainterPath &path)
{
    auto result = polygon();
    const int count = path.elementCount();
    result->m_points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isCurveTo() || e.type == QPainterPath::CurveToDataElement)
            raiseNonFlattened();
        result->m_points.emplace_back(e.x, e.y);
    }
    return result;
}

namespace {

// Serves both the VLCGPath and the VLBezierPath factory. Several subpaths run together into one
// list of points, with no mark where one ends.
std::shared_ptr<VLPolygon> polygonWithFlattenedElements(const std::vector<VLCGPath::Element> &elements)
{
    std::vector<QPointF> points;
    points.reserve(elements.size());
    for (const VLCGPath::Element &e : elements) {
        switch (e.type) {
        case VLCGPath::MoveToPoint:
        case VLCGPath::AddLineToPoint:
            points.push_back(e.points[0]);
            break;
        case VLCGPath::AddQuadCurveToPoint:
        case VLCGPath::AddCurveToPoint:
            // Needs no break, as raiseNonFlattened does not return.
            raiseNonFlattened();
        default:
            break;
        }
    }
    return VLPolygon::polygonWithPoints(points);
}

} // namespace

std::shared_ptr<VLPolygon> VLPolygon::polygonWithFlattenedCGPath(const VLCGPath &path)
{
    return polygonWithFlattenedElements(path.elements());
}

std::shared_ptr<VLPolygon> VLPolygon::polygonWithFlattenedBezierPath(const VLBezierPath &path)
{
    return polygonWithFlattenedElements(path.elements());
}

QPointF VLPolygon::pointAtIndex(qsizetype index) const
{
    if (m_points.empty()) {
        VLLogError(QString::asprintf("No points in polygon - can't get point %d - polygon appears to be empty",
                                     static_cast<int>(index)));
        logPolygonStackTrace();
        return QPointF();
    }
    // Negative indexes are refused too; the message shows them as huge unsigned numbers, -1 as
    // 18446744073709551615 with a 64-bit type.
    if (index < 0 || index >= numberOfPoints()) {
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QString::asprintf("Index %llu of %llu out of bounds", static_cast<unsigned long long>(index),
                                             static_cast<unsigned long long>(m_points.size())));
    }
    return m_points[static_cast<size_t>(index)];
}

qsizetype VLPolygon::indexOfPoint(QPointF point) const
{
    for (size_t i = 0; i < m_points.size(); ++i)
        if (exactlyEqual(m_points[i], point))
            return static_cast<qsizetype>(i);
    return NotFound;
}

// Has to follow each change to the points of a polygon that may already have derived data. The
// path is let go, not edited, so callers holding it keep the old outline. The Caches object itself
// stays, because it also carries the disabled states.
void VLPolygon::pointsChanged()
{
    m_path.reset();
    m_boundsValid = false;
    if (m_caches) {
        m_caches->firstTranslated.reset();
        m_caches->firstInflated.reset();
        m_caches->translated.clear();
        m_caches->inflated.clear();
    }
}

// For writers only. The const lookups test m_caches themselves, so asking never allocates.
VLPolygon::Caches &VLPolygon::caches()
{
    if (!m_caches)
        m_caches = std::make_unique<Caches>();
    return *m_caches;
}

void VLPolygon::addPoint(QPointF point)
{
    m_points.push_back(point);
    pointsChanged();
}

void VLPolygon::setPoints(const std::vector<QPointF> &points)
{
    m_points.assign(points.begin(), points.end());
    pointsChanged();
}

void VLPolygon::insertPoint(QPointF point, qsizetype index)
{
    if (index < 0 || index > numberOfPoints()) {
        VLLogError(QStringLiteral("Could not insert point at index - beyond end of array"));
        return;
    }
    m_points.insert(m_points.begin() + index, point);
    pointsChanged();
}

void VLPolygon::removePointAtIndex(qsizetype index)
{
    // Must come before the range check, whose message computes size() - 1 and would wrap around
    // for an empty list.
    if (m_points.empty())
        VLException::raise(QStringLiteral("NSInvalidArgumentException"), QStringLiteral("Empty polygon"));
    if (index < 0 || index >= numberOfPoints()) {
        VLException::raise(QStringLiteral("NSRangeException"),
                           QString::asprintf("Index %llu beyond bounds [0 .. %llu]",
                                             static_cast<unsigned long long>(index),
                                             static_cast<unsigned long long>(m_points.size() - 1)));
    }
    m_points.erase(m_points.begin() + index);
    pointsChanged();
}

void VLPolygon::addPointsFromPolygon(const VLPolygon *other)
{
    if (!other)
        return;
    // Copy first: `other` may be this polygon.
    const std::vector<QPointF> added = other->m_points;
    m_points.insert(m_points.end(), added.begin(), added.end());
    pointsChanged();
}

void VLPolygon::translateAllPointsByX(double dx, double dy)
{
    for (QPointF &p : m_points)
        p = QPointF(p.x() + dx, p.y() + dy);
    // Saved before pointsChanged invalidates them. Known bounds are shifted with the points
    // instead of being computed again: a 10 by 5 rectangle at (0, 0) moved by (3, 4) becomes one
    // of the same size at (3, 4).
    const bool hadBounds = m_boundsValid;
    const QRectF oldBounds = m_bounds;
    pointsChanged();
    if (hadBounds) {
        m_bounds = oldBounds.translated(dx, dy);
        m_boundsValid = true;
    }
}

void VLPolygon::becomeTranslatedCopyBy(double dx, double dy)
{
    // Drops the whole cache object, disabled states included, where pointsChanged would keep
    // those.
    m_caches.reset();
    m_path.reset();
    m_ignoredForBaselineOffset = false;
    m_isShadowPolygon = false;
    m_polygonOwner.reset();
    // Taken before the move and then shifted by translateAllPointsByX, the same order as copy()
    // followed by a translation, so rounding gives the same bounds either way.
    m_bounds = VLGeometry::rectForPoints(this);
    m_boundsValid = true;
    translateAllPointsByX(dx, dy);
}

void VLPolygon::becomeNewPolygonWithPoints(const std::vector<QPointF> &points)
{
    m_points.assign(points.begin(), points.end());
    m_caches.reset();
    m_path.reset();
    m_boundsValid = false;
    m_bounds = QRectF();
    m_ignoredForBaselineOffset = false;
    m_isShadowPolygon = false;
    m_polygonOwner.reset();
}

QRectF VLPolygon::bounds() const
{
    if (!m_boundsValid) {
        m_bounds = VLGeometry::rectForPoints(this);
        m_boundsValid = true;
    }
    return m_bounds;
}

std::shared_ptr<const VLCGPath> VLPolygon::path() const
{
    if (m_points.empty())
        return nullptr;
    // Built on first request and then shared by later callers until the points change. A single
    // point yields just a move and a close.
    if (!m_path) {
        auto path = std::make_shared<VLCGPath>();
        path->moveTo(m_points.front());
        for (size_t i = 1; i < m_points.size(); ++i)
            path->lineTo(m_points[i]);
        path->closeSubpath();
        m_path = std::move(path);
    }
    return m_path;
}

std::shared_ptr<VLPolygon> VLPolygon::polygonTranslatedBy(QPointF offset, bool cache)
{
    // Answers this very object, not a copy: a caller that edits the result edits this polygon.
    if (offset.x() == 0 && offset.y() == 0)
        return shared_from_this();
    // `cache` governs only storing; a copy kept earlier is answered whatever its value.
    if (auto kept = cachedPolygonTranslatedBy(offset))
        return kept;
    // copy() computes the bounds, so the translation moves them along and the result has them
    // ready.
    auto translated = copy();
    translated->translateAllPointsByX(offset.x(), offset.y());
    if (cache)
        caches().keepTranslated(offset, translated);
    return translated;
}

std::shared_ptr<VLPolygon> VLPolygon::cachedPolygonTranslatedBy(QPointF offset) const
{
    if (!m_caches)
        return nullptr;
    const OffsetKey key{offset.x(), offset.y()};
    if (m_caches->firstTranslated
        && key == OffsetKey{m_caches->firstTranslatedOffset.x(), m_caches->firstTranslatedOffset.y()})
        return m_caches->firstTranslated;
    auto found = m_caches->translated.find(key);
    return found != m_caches->translated.end() ? found->second : nullptr;
}

std::shared_ptr<VLPolygon> VLPolygon::cachedPolygonInflatedBy(double amount) const
{
    if (!m_caches)
        return nullptr;
    // Narrowed just as polygonInflatedBy and addPolygonToCache narrow it when storing; otherwise
    // an amount like 0.1, which changes when rounded to float, would never be found.
    const AmountKey key{static_cast<float>(amount)};
    if (m_caches->firstInflated && sameKey(key.amount, m_caches->firstInflatedAmount))
        return m_caches->firstInflated;
    auto found = m_caches->inflated.find(key);
    return found != m_caches->inflated.end() ? found->second : nullptr;
}

std::shared_ptr<VLPolygon> VLPolygon::polygonInflatedBy(double amount, bool cache)
{
    if (amount == 0)
        return shared_from_this();
    const AmountKey key{static_cast<float>(amount)};
    if (auto kept = cachedPolygonInflatedBy(amount))
        return kept;
    auto inflated = VLGeometry::inflatePolygon(this, amount, false);
    // Nothing is stored in this case, so the next call with this amount asks inflatePolygon again.
    if (!inflated)
        return shared_from_this();
    if (cache)
        caches().keepInflated(key.amount, inflated);
    return inflated;
}

void VLPolygon::addPolygonToCache(const VLPolygon *polygon, QPointF offset)
{
    if (!polygon)
        return;
    // Stores a private copy, so later changes to the caller's polygon do not reach the cache. An
    // entry under a zero offset is found by cachedPolygonTranslatedBy but not by
    // polygonTranslatedBy, which returns this polygon first.
    caches().keepTranslated(offset, polygon->copy());
}

void VLPolygon::addPolygonToCache(const VLPolygon *polygon, double inflationAmount)
{
    if (!polygon)
        return;
    caches().keepInflated(static_cast<float>(inflationAmount), polygon->copy());
}

void VLPolygon::setDisabledState(bool disabled, const QVariant &key)
{
    auto &states = caches().disabledStates;
    // Overwrites an existing entry so that each key appears once; isDisabledForKey relies on this
    // when it stops at the first match.
    for (auto &entry : states) {
        if (entry.first == key) {
            entry.second = disabled;
            return;
        }
    }
    states.emplace_back(key, disabled);
}

bool VLPolygon::isDisabledForKey(const QVariant &key) const
{
    if (!m_caches)
        return false;
    for (const auto &entry : m_caches->disabledStates)
        if (entry.first == key)
            return entry.second;
    return false;
}

double VLPolygon::distanceBetweenA(QPointF a, QPointF b)
{
    return VLGeometryMath::singleDistance(a, b);
}

QPointF VLPolygon::closestPointToOrigin(QPointF point) const
{
    if (m_points.empty())
        return QPointF();
    QPointF closest = m_points.front();
    // Distances are compared as floats, so points whose distances differ by less than float
    // precision tie, and the strict comparison below keeps the earlier one. If this first distance
    // is NaN, no later one compares less and the first point is the answer.
    float best = static_cast<float>(distanceBetweenA(point, closest));
    for (size_t i = 1; i < m_points.size(); ++i) {
        const float distance = static_cast<float>(distanceBetweenA(point, m_points[i]));
        if (distance < best) {
            best = distance;
            closest = m_points[i];
        }
    }
    return closest;
}

std::shared_ptr<VLPolygon> VLPolygon::polygonBySimplifyToDecimalPlaces(short places) const
{
    auto result = polygon();
    for (const QPointF &p : m_points) {
        const QPointF rounded(roundToDecimalPlaces(static_cast<float>(p.x()), places),
                              roundToDecimalPlaces(static_cast<float>(p.y()), places));
        // Compares rounded values against the whole result so far, not just the previous point: at
        // 1 place (1.04, 2) and (0.96, 2) both become (1, 2), which is kept once. The search makes
        // the cost grow with the square of the point count.
        if (result->indexOfPoint(rounded) == NotFound)
            result->m_points.push_back(rounded);
    }
    // Must follow the last push_back, since adding to m_points directly does not invalidate bounds
    // already computed.
    result->bounds();
    return result;
}

std::shared_ptr<VLPolygon> VLPolygon::copy() const
{
    auto result = polygonWithPoints(m_points);
    result->bounds();
    return result;
}

QString VLPolygon::description() const
{
    QStringList points;
    points.reserve(static_cast<qsizetype>(m_points.size()));
    // Coordinates print with six decimals, so points that differ by less can look alike. An empty
    // polygon ends in "0 points ()".
    for (const QPointF &p : m_points)
        points << QString::asprintf("(%f,%f)", p.x(), p.y());
    return QString::asprintf("<VLPolygon %p> %lu points (", static_cast<const void *>(this),
                             static_cast<unsigned long>(m_points.size()))
           + points.join(QLatin1Char(',')) + QLatin1Char(')');
}
