/*
 * Holds single path elements as shared, editable objects and moves them between path classes.
 * Extraction turns a path into a list of new elements; the apply methods append an element to a
 * path again, optionally through a transform. Writing to the two drawing path kinds goes through
 * one template and small sink adapters, which hide their different call names and argument orders.
 * Copying and comparing also cover the status info and offset, which the paths themselves do not
 * carry. A free callback does a similar append straight from one path to another, shifted by an
 * offset.
 */
#include "foundation/VLPathElement.h"

#include "foundation/VLBezierPath.h"
#include "foundation/VLGeometryFunctions.h"
#include "foundation/VLPathSinks.h"
#include "platform/VLLogger.h"

#include <QPainterPath>
#include <QTransform>

VL_LOGGER(VLPathElement)

using VLGeometryMath::exactlyEqual;

// The constructor is public so that make_shared can call it, but PrivateTag is private to the
// class, which keeps outside code on the factory methods.
VLPathElement::VLPathElement(PrivateTag, int type, QPointF point0, QPointF point1, QPointF point2)
    : m_elementType(type), m_point0(point0), m_point1(point1), m_point2(point2)
{
}

std::shared_ptr<VLPathElement> VLPathElement::initWithPointOfType(int type, QPointF point0, QPointF point1,
                                                                  QPointF point2)
{
    return std::make_shared<VLPathElement>(PrivateTag{}, type, point0, point1, point2);
}

std::shared_ptr<VLPathElement> VLPathElement::pathPointOfType(int type, QPointF point0, QPointF point1, QPointF point2)
{
    return initWithPointOfType(type, point0, point1, point2);
}

// Takes over type and points only: the new elements start with no status info and an offset of 0,
// so whoever measures the list has to fill in the offsets.
VLPathElementArray VLPathElement::arrayByExtractingElements(const std::vector<VLCGPath::Element> &source)
{
    VLPathElementArray elements;
    elements.reserve(static_cast<qsizetype>(source.size()));
    for (const VLCGPath::Element &e : source)
        elements.append(initWithPointOfType(e.type, e.points[0], e.points[1], e.points[2]));
    return elements;
}

VLPathElementArray VLPathElement::arrayByExtractingElementsFromPath(const VLCGPath &path)
{
    return arrayByExtractingElements(path.elements());
}

VLPathElementArray VLPathElement::arrayByExtractingElementsFromPath(const VLCGPath *path)
{
    if (!path)
        return {};
    return arrayByExtractingElementsFromPath(*path);
}

VLPathElementArray VLPathElement::arrayByExtractingElementsFromBezierPath(const QPainterPath &path)
{
    VLPathElementArray elements;
    const int count = path.elementCount();
    // An upper bound, since a cubic curve takes three entries in a QPainterPath but gives one
    // element here.
    elements.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            elements.append(initWithPointOfType(VLCGPath::MoveToPoint, e));
        } else if (e.isLineTo()) {
            elements.append(initWithPointOfType(VLCGPath::AddLineToPoint, e));
        } else if (e.isCurveTo() && i + 2 < count) {
            // QPainterPath stores a cubic curve as three entries in a row: the first control
            // point, marked as the curve, then the second control point and the end as plain data.
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            elements.append(initWithPointOfType(VLCGPath::AddCurveToPoint, e, c2, end));
            // Steps over the two data entries just used. A move followed by one curve is four
            // entries and gives two elements.
            i += 2;
        }
    }
    return elements;
}

VLPathElementArray VLPathElement::arrayByExtractingElementsFromBezierPath(const VLBezierPath &path)
{
    VLPathElementArray elements;
    elements.reserve(path.elementCount());
    for (const VLCGPath::Element &e : path.elements()) {
        switch (e.type) {
        case VLCGPath::MoveToPoint:
        case VLCGPath::AddLineToPoint:
            // Only the point in use is passed on, so the other two are zero whatever the source
            // holds; the exact comparison of elements depends on that.
            elements.append(initWithPointOfType(e.type, e.points[0]));
            break;
        case VLCGPath::AddCurveToPoint:
            elements.append(initWithPointOfType(e.type, e.points[0], e.points[1], e.points[2]));
            break;
        case VLCGPath::CloseSubpath:
            elements.append(initWithPointOfType(e.type, QPointF()));
            break;
        // Other kinds, a quadratic curve among them, are left out of the list.
        default:
            break;
        }
    }
    return elements;
}

void VLPathElement::applyToPath(VLCGPath &path, const QTransform *transform) const
{
    // The points go in unmapped with the transform beside them, so the path does the mapping. A
    // close has no point and needs no transform, and an unknown type appends nothing.
    switch (m_elementType) {
    case VLCGPath::MoveToPoint:
        path.moveTo(m_point0, transform);
        break;
    case VLCGPath::AddLineToPoint:
        path.lineTo(m_point0, transform);
        break;
    case VLCGPath::AddQuadCurveToPoint:
        path.quadTo(m_point0, m_point1, transform);
        break;
    case VLCGPath::AddCurveToPoint:
        path.curveTo(m_point0, m_point1, m_point2, transform);
        break;
    case VLCGPath::CloseSubpath:
        path.closeSubpath();
        break;
    default:
        break;
    }
}

namespace {

// One element written into a drawing path: the points mapped by the
// transform, a quadratic curve raised to a cubic one with both control points
// at its control point, and a path with no current point started at the
// element's end (QPainterPath would start it at the origin, a bezier path
// would drop the call).
template <class Sink>
void appendAsCubic(Sink sink, int type, QPointF p0, QPointF p1, QPointF p2, const QTransform *transform)
{
    auto map = [transform](QPointF p) { return transform ? transform->map(p) : p; };
    // Rewritten as a cubic before anything is drawn. The end must move to p2 before p1 is
    // overwritten: control (5,10) and end (10,0) become controls (5,10) and (5,10) with end
    // (10,0).
    if (type == VLCGPath::AddQuadCurveToPoint) {
        type = VLCGPath::AddCurveToPoint;
        p2 = p1;
        p1 = p0;
    }
    // Comes after the quadratic case, so that p2 is the end of either kind of curve. A line to
    // (3,4) on an empty path thus becomes a move to (3,4) and a line of no length.
    if ((type == VLCGPath::AddLineToPoint || type == VLCGPath::AddCurveToPoint) && sink.isEmpty())
        sink.moveTo(map(type == VLCGPath::AddCurveToPoint ? p2 : p0));
    // The result is ignored: for an unknown type the call writes nothing, and there is nothing to
    // undo.
    VLPathSinks::appendCubicElement(sink, type, map(p0), map(p1), map(p2));
}

} // namespace

void VLPathElement::applyToBezierPath(QPainterPath &path, const QTransform *transform) const
{
    // The sink holds a reference to the path, so handing it over by value still writes into the
    // caller's path.
    appendAsCubic(VLPathSinks::Painter{path}, m_elementType, m_point0, m_point1, m_point2, transform);
}

void VLPathElement::applyToBezierPath(VLBezierPath &path, const QTransform *transform) const
{
    appendAsCubic(VLPathSinks::Bezier{path}, m_elementType, m_point0, m_point1, m_point2, transform);
}

std::shared_ptr<VLPathElement> VLPathElement::copy() const
{
    auto element = initWithPointOfType(m_elementType, m_point0, m_point1, m_point2);
    // The factory sets only type and points, so the remaining fields are copied by hand. A field
    // added to the class needs a line here and a test in isEqualToCGPathElement().
    element->m_statusInfo = m_statusInfo;
    element->m_offsetToStartOfThisSegment = m_offsetToStartOfThisSegment;
    VLLogDebug(
        QStringLiteral("Copied from old to new path element:\n%1\n%2").arg(description(), element->description()));
    return element;
}

bool VLPathElement::isEqualToCGPathElement(const VLPathElement *other) const
{
    if (other == this)
        return true;
    if (!other)
        return false;
    // Compares coordinates exactly, whereas the == of QPointF allows a small tolerance.
    if (m_elementType != other->m_elementType || !exactlyEqual(m_point0, other->m_point0)
        || !exactlyEqual(m_point1, other->m_point1) || !exactlyEqual(m_point2, other->m_point2))
        return false;
    if (m_statusInfo.isValid() != other->m_statusInfo.isValid())
        return false;
    if (m_statusInfo.isValid() && !(m_statusInfo == other->m_statusInfo))
        return false;
    // Also exact, so the same shape at another distance along its path is unequal.
    return m_offsetToStartOfThisSegment == other->m_offsetToStartOfThisSegment;
}

bool VLPathElement::isEqual(const QVariant &other) const
{
    if (!other.isValid())
        return false;
    // canConvert() alone would also accept a type that merely has a registered conversion; the
    // second test demands the pointer type itself. A null pointer of that type is unequal without
    // a warning.
    if (other.canConvert<std::shared_ptr<VLPathElement>>()
        && other.metaType() == QMetaType::fromType<std::shared_ptr<VLPathElement>>())
        return isEqualToCGPathElement(other.value<std::shared_ptr<VLPathElement>>().get());
    VLLogWarn(QStringLiteral("Trying to compare a CGPathElement with a %1").arg(QString::fromLatin1(other.typeName())));
    return false;
}

// Shows type and points with six decimals, not the status info or offset, so two unequal elements
// can print the same text.
QString VLPathElement::description() const
{
    switch (m_elementType) {
    case VLCGPath::MoveToPoint:
        return QString::asprintf("MoveTo:\t%f, %f", m_point0.x(), m_point0.y());
    case VLCGPath::AddLineToPoint:
        return QString::asprintf("LineTo:\t%f, %f", m_point0.x(), m_point0.y());
    case VLCGPath::AddQuadCurveToPoint:
        return QString::asprintf("QuadCurve:\t%f, %f, %f, %f", m_point0.x(), m_point0.y(), m_point1.x(), m_point1.y());
    case VLCGPath::AddCurveToPoint:
        return QString::asprintf("CurveTo:\t%f, %f, %f, %f, %f, %f", m_point0.x(), m_point0.y(), m_point1.x(),
                                 m_point1.y(), m_point2.x(), m_point2.y());
    case VLCGPath::CloseSubpath:
        return QStringLiteral("Close");
    default:
        return QString();
    }
}

void VLMovePathCallback(const QVariantMap &info, const VLCGPath::Element &element)
{
    // A missing entry, or one of another type, gives a null pointer and the element is skipped.
    VLCGPath *path = info.value(QStringLiteral("path")).value<VLCGPath *>();
    if (!path)
        return;
    // A missing offset reads as (0,0), which copies the element unmoved. With offset (10,20) a
    // move to (15,25) becomes a move to (5,5).
    const QPointF offset = info.value(QStringLiteral("offset")).toPointF();
    // All three points are shifted before the type is known; those the type does not use are never
    // read.
    const QPointF p0 = element.points[0] - offset;
    const QPointF p1 = element.points[1] - offset;
    const QPointF p2 = element.points[2] - offset;
    switch (element.type) {
    case VLCGPath::MoveToPoint:
        path->moveTo(p0);
        break;
    case VLCGPath::AddLineToPoint:
        path->lineTo(p0);
        break;
    case VLCGPath::AddQuadCurveToPoint:
        path->quadTo(p0, p1);
        break;
    case VLCGPath::AddCurveToPoint:
        path->curveTo(p0, p1, p2);
        break;
    case VLCGPath::CloseSubpath:
        path->closeSubpath();
        break;
    default:
        break;
    }
}
