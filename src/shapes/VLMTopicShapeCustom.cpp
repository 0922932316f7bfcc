/*
 * Builds an outline from four corner styles listed clockwise from the top left. The styles first
 * move the sides outward as far as the corners need to keep the content inside; only then is the
 * path walked clockwise from the left middle, because a corner's sides can also be moved by its
 * neighbours. The final sides are stored under the lock for the connection and anchor methods, so
 * an outline must be generated before those are asked.
 */
#include "shapes/VLMTopicShapeCustom.h"

#include "foundation/VLCGPath.h"
#include "foundation/VLFlattenedPath.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLPolygon.h"
#include "platform/VLLogger.h"
#include "styles/VLCornerStyle.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLMTopicShapeCustom)

namespace {

// AngledLeft tilts a side like a backslash and AngledRight like a slash, so they shift a bottom
// corner the opposite way to a top corner. The same style at both ends of a side gives one
// straight slanted edge.
enum class CustomCorner { Unknown, Square, Rounded, Chamfered, AngledLeft, AngledRight };

CustomCorner customCornerForName(const QString &name)
{
    if (name == QLatin1String("Square"))
        return CustomCorner::Square;
    if (name == QLatin1String("Rounded"))
        return CustomCorner::Rounded;
    if (name == QLatin1String("Chamfered"))
        return CustomCorner::Chamfered;
    if (name == QLatin1String("AngledLeft"))
        return CustomCorner::AngledLeft;
    if (name == QLatin1String("AngledRight"))
        return CustomCorner::AngledRight;
    return CustomCorner::Unknown;
}

} // namespace

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeCustom::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    const double minX = r.left(), minY = r.top(), maxX = r.right(), maxY = r.bottom();
    const double midX = r.center().x(), midY = r.center().y();
    const double w = r.width(), h = r.height();
    double L = minX, T = minY, Rt = maxX, B = maxY;

    struct Corner
    {
        CustomCorner kind = CustomCorner::Unknown;
        double c1 = 0;
        double c2 = 0;
    };
    std::vector<Corner> corners;
    const QVariantList list = shapeStyleValue(QStringLiteral("cornerStyles")).toList();
    for (const QVariant &value : list) {
        // A null or unknown style still takes its place in the list: dropping it would shift the
        // later corners and break the count of four.
        const auto style = value.value<std::shared_ptr<VLCornerStyle>>();
        Corner corner;
        const QString name = style ? style->name() : QString();
        corner.kind = customCornerForName(name);
        if (corner.kind == CustomCorner::Unknown)
            VLLogWarn(QStringLiteral("Unknown corner style '%1' drawn as nothing").arg(name));
        // An amount set on the style wins, zero included; the default for the name fills in only
        // when none is set.
        const float amount =
            float(style && style->amount() ? *style->amount() : VLCornerStyle::defaultAmountForCornerStyle(name));
        if (corner.kind == CustomCorner::Rounded || corner.kind == CustomCorner::Chamfered)
            splitCornerAmount(double(amount), w, h, &corner.c1, &corner.c2);
        corners.push_back(corner);
    }

    QPainterPath path;
    // Another count leaves the four sides on the content rectangle, and those are the values
    // stored below. An empty list does so without a warning.
    if (corners.size() != 4) {
        if (!corners.empty())
            VLLogWarn(QStringLiteral("A custom shape needs four corner styles, not %1: drawn as a rectangle")
                          .arg(corners.size()));
        path.addRect(r);
    } else {
        // How far a slanted side shifts between the middle line and the content's top or bottom
        // edge. Where a corner leans inward, its side moves out by this much so that the slant
        // clears the content corner; a corner leaning outward needs no room.
        const double s2 = h * SlantFactor / 2;
        using K = CustomCorner;
        const auto roundish = [](K k) { return k == K::Rounded || k == K::Chamfered; };
        // With minX = minY = 0, c1 = 6 and c2 = 2, the sides move to L = -6 and T = -2. Taking min
        // and max keeps the larger need where two corners share a side.
        if (roundish(corners[0].kind)) {
            L = std::min(L, minX - corners[0].c1);
            T = std::min(T, minY - corners[0].c2);
        } else if (corners[0].kind == K::AngledRight) {
            L = std::min(L, minX - s2);
        }
        if (roundish(corners[1].kind)) {
            Rt = std::max(Rt, maxX + corners[1].c1);
            T = std::min(T, minY - corners[1].c2);
        } else if (corners[1].kind == K::AngledLeft) {
            Rt = std::max(Rt, maxX + s2);
        }
        if (roundish(corners[2].kind)) {
            Rt = std::max(Rt, maxX + corners[2].c1);
            B = std::max(B, maxY + corners[2].c2);
        } else if (corners[2].kind == K::AngledRight) {
            Rt = std::max(Rt, maxX + s2);
        }
        if (roundish(corners[3].kind)) {
            L = std::min(L, minX - corners[3].c1);
            B = std::max(B, maxY + corners[3].c2);
        } else if (corners[3].kind == K::AngledLeft) {
            L = std::min(L, minX - s2);
        }

        // Measured from the final top and bottom, which may lie beyond the content: with minY 0, h
        // 100 and T -10, u is 60 * SlantFactor while s2 is 50 * SlantFactor.
        const double u = (midY - T) * SlantFactor;
        const double v = (B - midY) * SlantFactor;
        path.moveTo(L, midY);
        const auto line = [&path](double x, double y) { path.lineTo(x, y); };
        // Each corner continues from where the path stands. An Unknown corner adds no points, so
        // the next corner is joined straight to the last point: with Unknown first and Square
        // second, the path runs from (L, midY) directly to (Rt, T).
        for (int index = 0; index < 4; ++index) {
            // For c1 = 6 and c2 = 2, k is 8: with L = -6 and T = -2 the top left chamfer runs from
            // (-6, 6) to (2, -2), through the content corner at (0, 0).
            const double k = corners[size_t(index)].c1 + corners[size_t(index)].c2;
            switch (index) {
            case 0:
                switch (corners[0].kind) {
                case K::Square:
                    line(L, T);
                    line(midX, T);
                    break;
                case K::Rounded:
                    VLAddArcToPoint(path, QPointF(L, T), QPointF(midX, T), k);
                    break;
                case K::Chamfered:
                    line(L, T + k);
                    line(L + k, T);
                    line(midX, T);
                    break;
                case K::AngledLeft:
                    line(L - u, T);
                    line(midX, T);
                    break;
                case K::AngledRight:
                    line(L + u, T);
                    line(midX, T);
                    break;
                case K::Unknown:
                    break;
                }
                break;
            case 1:
                switch (corners[1].kind) {
                case K::Square:
                    line(Rt, T);
                    line(Rt, midY);
                    break;
                case K::Rounded:
                    VLAddArcToPoint(path, QPointF(Rt, T), QPointF(Rt, midY), k);
                    break;
                case K::Chamfered:
                    line(Rt - k, T);
                    line(Rt, T + k);
                    line(Rt, midY);
                    break;
                case K::AngledLeft:
                    line(Rt - u, T);
                    line(Rt, midY);
                    break;
                case K::AngledRight:
                    line(Rt + u, T);
                    line(Rt, midY);
                    break;
                case K::Unknown:
                    break;
                }
                break;
            case 2:
                switch (corners[2].kind) {
                case K::Square:
                    line(Rt, B);
                    line(midX, B);
                    break;
                case K::Rounded:
                    VLAddArcToPoint(path, QPointF(Rt, B), QPointF(midX, B), k);
                    line(midX, B);
                    break;
                case K::Chamfered:
                    line(Rt, B - k);
                    line(Rt - k, B);
                    line(midX, B);
                    break;
                case K::AngledLeft:
                    line(Rt + v, B);
                    line(midX, B);
                    break;
                case K::AngledRight:
                    line(Rt - v, B);
                    line(midX, B);
                    break;
                case K::Unknown:
                    break;
                }
                break;
            default:
                switch (corners[3].kind) {
                case K::Square:
                    line(L, B);
                    break;
                case K::Rounded:
                    VLAddArcToPoint(path, QPointF(L, B), QPointF(L, midY), k);
                    break;
                case K::Chamfered:
                    line(L + k, B);
                    line(L, B - k);
                    break;
                case K::AngledLeft:
                    line(L + v, B);
                    break;
                case K::AngledRight:
                    line(L - v, B);
                    break;
                case K::Unknown:
                    break;
                }
                break;
            }
        }
        path.closeSubpath();
    }
    {
        // The four sides are written under one lock, so a reader holding it sees the sides of a
        // single outline and not a mix of two.
        std::lock_guard guard(lock());
        m_leftSideConnection = L;
        m_topConnection = T;
        m_rightSideConnection = Rt;
        m_bottomConnection = B;
    }
    setTopicBezierPath(path);
    setShapeRect(path.boundingRect());
    // The polygon follows the outline itself and not a convex hull, so a side whose two corners
    // both lean outward keeps its inward bend.
    return {VLPolygon::polygonWithFlattenedBezierPath(VLFlattenedBezierPath(path, 4, 6))};
}

// Left and right points lie on the shape bounds, not on the stored sides. For content at x = 0
// with AngledRight at both left corners and square right ones, L is -s2 but the bottom left corner
// reaches -2 * s2, so the left point is at -2 * s2 here and at -s2 in
// connectionPointForConnectionAtLocation.
QPointF VLMTopicShapeCustom::connectionPointForLayoutAtLocation(int connectionId)
{
    if (!isDrawableRect(mainContentRect()))
        return rectMidpointForConnection(shapeRect(), connectionId);
    const QRectF s = shapeRect();
    const QRectF r = mainContentRect();
    std::lock_guard guard(lock());
    switch (connectionId) {
    case 0:
        return QPointF(r.center().x(), r.top() + m_topConnection);
    case 1:
        return QPointF(s.right(), r.center().y());
    case 2:
        return QPointF(r.center().x(), r.top() + m_bottomConnection);
    case 3:
        return QPointF(s.left(), r.center().y());
    default:
        return rectMidpointForConnection(r, connectionId);
    }
}

// Uses the stored sides for all four directions, so on a slanted side the point sits where the
// outline crosses the middle height rather than at its farthest overhang.
QPointF VLMTopicShapeCustom::connectionPointForConnectionAtLocation(int connectionId)
{
    if (!isDrawableRect(mainContentRect()))
        return rectMidpointForConnection(shapeRect(), connectionId);
    const QRectF r = mainContentRect();
    std::lock_guard guard(lock());
    switch (connectionId) {
    case 0:
        return QPointF(r.center().x(), r.top() + m_topConnection);
    case 1:
        return QPointF(r.left() + m_rightSideConnection, r.center().y());
    case 2:
        return QPointF(r.center().x(), r.top() + m_bottomConnection);
    case 3:
        return QPointF(r.left() + m_leftSideConnection, r.center().y());
    default:
        return rectMidpointForConnection(r, connectionId);
    }
}

QPointF VLMTopicShapeCustom::anchorPointVector()
{
    if (!isDrawableRect(mainContentRect()))
        return QPointF();
    const int anchor = anchorPointIndex(anchorPoint());
    const QSizeF size = mainContentRect().size();
    const double w = size.width();
    const double h = size.height();
    std::lock_guard guard(lock());
    // The left value is negative when the outline grows past content starting at x = 0, for
    // example -6 for a corner with c1 = 6, so anchors can lie outside the content size.
    return anchorVectorForIndex(anchor, QPointF(m_leftSideConnection, h / 2), QPointF(w / 2, m_topConnection),
                                QPointF(m_rightSideConnection, h / 2), QPointF(w / 2, m_bottomConnection),
                                QPointF(w / 2, h / 2));
}
