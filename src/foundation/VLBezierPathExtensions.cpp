// VLBezierPath: line terminators, dash letters, inside strokes, text outlines
// and conversions.  Declared in VLBezierPath.h.

#include "foundation/VLBezierPath.h"
#include "foundation/VLPathSinks.h"

#include "platform/VLLogger.h"

#include <QFont>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>
#include <cmath>

// Builds the decorations at line ends, the dash patterns, inside strokes, curved arrow heads and
// glyph outlines, all as ordinary paths. bezierPathForTerminator picks a shape builder by number
// and hands it the line seen from the decorated end, so builders deal only with a line's start.
// Most builders draw in a small local frame, and the helpers below measure along the line to find
// where that frame lands and how it is turned. The builders are const and return new paths;
// applyPatternForLetter and appendBezierPathRemovingInitialMoveToPoint change the receiver.
VL_LOGGER(VLBezierPath)

namespace {

// A shape drawn in the local frame (origin at R, x into the line), turned
// about R by `radians` and moved there.
VLBezierPath placed(VLBezierPath local, QPointF origin, float radians)
{
    // QTransform applies the call made last first, so points are rotated about the local origin
    // and then moved to `origin`; swapping the two calls would swing the shape around the scene's
    // origin. rotate() takes degrees, hence the conversion. `local` is a by-value copy, so the
    // caller's path stays as it was.
    QTransform transform;
    transform.translate(origin.x(), origin.y());
    transform.rotate(radians * 180 / static_cast<float>(M_PI));
    local.transformUsingAffineTransform(transform);
    return local;
}

// Cuts the line at `distance` and reads where the remainder starts, so the distance follows curves
// instead of running straight. When the line is no longer than `distance`, the remainder is a
// single move to the first point, and the shape lands on the line's start.
QPointF pointAtDistance(const VLBezierPath &line, float distance)
{
    return line.bezierPathByTrimmingFromLength(distance).firstPoint();
}

// The direction in which the line leaves the point at `distance`.
float slopeAtDistance(const VLBezierPath &line, float distance)
{
    // On a line no longer than `distance` the remainder has one element, for which the slope is 0,
    // so the shape is then placed unrotated.
    return line.bezierPathByTrimmingFromLength(distance).slopeStartingPath();
}

// The direction from the line's start to the point at `distance`.
float chordSlope(const VLBezierPath &line, float distance)
{
    // A two-point path is built only to reuse slopeStartingPath. On a curve this differs from the
    // starting tangent: it aims a long rigid shape at the place where the line continues behind
    // it.
    VLBezierPath chord;
    chord.moveToPoint(line.firstPoint());
    chord.lineToPoint(pointAtDistance(line, distance));
    return chord.slopeStartingPath();
}

// A stroke across the line at `offset`, reaching `halfLength` to either side, so its full length
// is twice that value. It uses the slope at the offset, not at the start, to stay perpendicular on
// a curve.
VLBezierPath bar(const VLBezierPath &line, float offset, float halfLength)
{
    VLBezierPath local;
    local.moveToPoint(QPointF(0, halfLength));
    local.lineToPoint(QPointF(0, -halfLength));
    return placed(local, pointAtDistance(line, offset), slopeAtDistance(line, offset));
}

// What the caller learns about a decoration besides its shape: how much line to cut away and
// whether to fill it.
struct TerminatorRow
{
    float usedLength;
    bool requiresFill;
};

} // namespace

// --- Terminators --------------------------------------------------------------------------

VLBezierPath VLBezierPath::bezierPathForTerminator(int terminator, bool atStart, float lineWidth, float scale,
                                                   float *usedLength, bool *requiresFill) const
{
    // Both early returns leave usedLength and requiresFill untouched, so a caller has to
    // initialise them before the call.
    if (terminator < 0 || terminator > 30) {
        VLLogError(QStringLiteral("Error: Unknown line terminator %1 in bezierPathWithTerminator:...").arg(terminator));
        return *this;
    }
    if (terminator == 0)
        return *this;

    // Turns a factor into path units: factor 7.5 with line width 2 and scale 1.5 gives 22.5. `w`
    // below is the plain line width without the scale.
    auto u = [lineWidth, scale](float factor) { return (factor * lineWidth) * scale; };
    const float w = lineWidth;

    TerminatorRow row{0, false};
    // This switch and the shape switch further down describe the same decorations and must change
    // together: the used length normally equals the depth at which the shape meets the remaining
    // line. Numbers that differ only in requiresFill, such as 1 and 2, share one shape.
    switch (terminator) {
    case 1:
        row = {u(7.5f), true};
        break;
    case 2:
        row = {u(7.5f), false};
        break;
    case 3:
        row = {u(6), true};
        break;
    case 4:
        row = {u(6), false};
        break;
    case 5:
        // Two arrows of 8 units plus the gap of one unscaled line width that
        // doubleArrowPathWithLength leaves between them. With line width 2 and scale 1 that is 32
        // + 2 = 34.
        row = {u(16) + w, true};
        break;
    case 6:
        row = {u(15) + w, false};
        break;
    case 7:
        row = {u(6), true};
        break;
    case 8:
        row = {u(6), false};
        break;
    case 9:
        row = {u(10), true};
        break;
    case 10:
        row = {u(10), false};
        break;
    case 11:
        row = {u(10), false};
        break;
    case 16:
        row = {u(10.5f), false};
        break;
    case 17:
        // The arrow is 8 long but notched by 3 at the back, so the line is cut at the notch, 8 − 3
        // = 5, and still touches the shape.
        row = {u(5), true};
        break;
    case 18:
        // The arrow sits further along the line, which runs on to its end, so nothing is cut.
        row = {0, true};
        break;
    case 19:
        row = {0, true};
        break;
    case 20:
        row = {u(10), false};
        break;
    case 21:
        row = {u(10), false};
        break;
    case 22:
        // A 10 unit foot followed by a circle of radius 3 centred at 13, which spans 10 to 16; the
        // line resumes at 16.
        row = {u(16), false};
        break;
    case 23:
        row = {u(16), false};
        break;
    case 25:
        row = {u(3.5f), false};
        break;
    case 27:
        row = {u(3), false};
        break;
    case 28:
        row = {u(3), true};
        break;
    case 29:
        row = {u(5), false};
        break;
    default:
        row = {0, false};
        break; // 12 to 15, 24, 26, 30
    }
    if (usedLength)
        *usedLength = row.usedLength;
    if (requiresFill)
        *requiresFill = row.requiresFill;

    // Each part gets its own view of the line from the decorated end.
    auto line = [this, atStart] { return atStart ? *this : bezierPathByReversingPath(); };

    VLBezierPath shape;
    switch (terminator) {
    case 1:
    case 2:
        shape = line().lineArrowPathWithLength(u(7.5f), u(3), true);
        break;
    case 3:
    case 4:
        // Centre and radius are both 3 units, so on a straight line the circle touches the end
        // point and reaches 6, the used length above.
        shape = line().circleTerminatorPathWithRadius(u(3), u(3));
        break;
    case 5:
        shape = line().doubleArrowPathWithLength(u(8), u(3), w, true);
        break;
    case 6:
        shape = line().doubleArrowPathWithLength(u(7.5f), u(3), w, true);
        break;
    case 7:
    case 8:
        shape = line().boxTerminatorPathWithSize(u(6));
        break;
    case 9:
    case 10:
        shape = line().diamondTerminatorPathWithLength(u(10), u(3));
        break;
    case 11:
        shape = line().tridentTerminatorPathWithLength(u(10), u(4));
        break;
    case 12:
        shape = line().lineArrowPathWithLength(u(8), u(3), false);
        break;
    case 13:
        shape = line().halfLineArrowPathWithLength(u(8), u(3), true);
        break;
    case 14:
        shape = line().doubleArrowPathWithLength(u(8), u(3), w, false);
        break;
    case 15:
        shape = line().tBarTerminatorPathWithOffset(u(8.5f), u(4));
        break;
    case 16:
        shape = line().lineArrowPathWithLength(u(10.5f), u(5), true);
        break;
    case 17:
        shape = line().angledLineArrowPathWithLength(u(8), u(3));
        break;
    case 18:
        shape = line().reversedAngledLineArrowPathWithLength(u(8), u(3));
        break;
    case 19:
        shape = line().reversedAngledLineArrowPathAndBarWithLength(u(7.5f), u(3));
        break;
    case 20:
        shape = line().lightningRodPathWithLength(u(10), u(4));
        break;
    case 21:
        shape = line().lightningRodPathWithLength(u(10), u(4));
        // The bar at 12.5 lies beyond the 10 units cut away, so it crosses the line that the
        // caller still draws.
        shape.appendBezierPath(line().tBarTerminatorPathWithOffset(u(12.5f), u(4)));
        break;
    case 22:
        shape = line().lightningRodPathWithLength(u(10), u(4));
        shape.appendBezierPath(line().circleTerminatorPathWithRadius(u(3), u(13)));
        break;
    case 23:
        // The line is cut back to 16 units, so its first 10 are put back here as part of the
        // decoration; the circle covers the rest.
        shape = line().bezierPathByTrimmingToLength(u(10));
        shape.appendBezierPath(line().tBarTerminatorPathWithOffset(u(7.5f), u(4)));
        shape.appendBezierPath(line().circleTerminatorPathWithRadius(u(3), u(13)));
        break;
    case 24:
        shape = line().tBarTerminatorPathWithOffset(u(11.5f), u(4));
        shape.appendBezierPath(line().tBarTerminatorPathWithOffset(u(7.5f), u(4)));
        break;
    case 25:
        shape = line().tBarTerminatorPathWithOffset(u(3.5f), u(5));
        break;
    case 26:
        shape = line().tBarTerminatorPathWithOffset(0, u(5));
        shape.appendBezierPath(line().lineArrowPathWithLength(u(8), u(3), false));
        break;
    case 27:
    case 28:
        shape = line().circleTerminatorPathWithRadius(u(3), 0);
        break;
    case 29:
        shape = line().semicircleTerminatorPathWithRadius(u(5));
        break;
    case 30:
        shape = line().xTerminatorPathWithHeight(u(4), u(9));
        break;
    default:
        break;
    }

    // Only the geometry and the width: a decoration is never dashed like its line.
    VLBezierPath result;
    // Appending to a fresh path copies elements only, so stroke settings that `shape` took over
    // from the line, as the trimmed piece in case 23 may, do not reach the result.
    result.appendBezierPath(shape);
    result.setLineWidth(lineWidth);
    return result;
}

VLBezierPath VLBezierPath::lineArrowPathWithLength(float length, float width, bool isClosed) const
{
    // The tip is at the local origin and the barbs open into the line. `width` is measured from
    // the axis to one barb, so the arrow is 2 × width across. Left open it is a V; closing adds
    // the back edge.
    VLBezierPath local;
    local.moveToPoint(QPointF(length, width));
    local.lineToPoint(QPointF(0, 0));
    local.lineToPoint(QPointF(length, -width));
    if (isClosed)
        local.closePath();
    return placed(local, firstPoint(), slopeStartingPath());
}

VLBezierPath VLBezierPath::doubleArrowPathWithLength(float length, float width, float lineWidth, bool isClosed) const
{
    VLBezierPath path = lineArrowPathWithLength(length, width, isClosed);
    // The second arrow is placed on the remainder of the line, so it takes the direction the line
    // has there and can be turned differently from the first on a curve.
    const float gap = length + lineWidth;
    path.appendBezierPath(bezierPathByTrimmingFromLength(gap).lineArrowPathWithLength(length, width, isClosed));
    return path;
}

VLBezierPath VLBezierPath::circleTerminatorPathWithRadius(float radius, float distanceFromStartOfLine) const
{
    // A distance of zero or less centres the circle on the line's end without any trimming.
    const QPointF centre = distanceFromStartOfLine > 0 ? pointAtDistance(*this, distanceFromStartOfLine) : firstPoint();
    return bezierPathWithOvalInRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
}

VLBezierPath VLBezierPath::boxTerminatorPathWithSize(float size) const
{
    const float half = size / 2;
    VLBezierPath local = bezierPathWithRect(QRectF(-half, -half, size, size));
    // The centre lies half a side along the line so that the near edge falls on the end point,
    // while the rotation comes from the line's start.
    return placed(local, pointAtDistance(*this, half), slopeStartingPath());
}

VLBezierPath VLBezierPath::diamondTerminatorPathWithLength(float length, float width) const
{
    VLBezierPath local;
    local.moveToPoint(QPointF(0, 0));
    local.lineToPoint(QPointF(length / 2, width));
    local.lineToPoint(QPointF(length, 0));
    local.lineToPoint(QPointF(length / 2, -width));
    local.closePath();
    // The chord is used so that the far tip points at the place where the line, cut by `length`,
    // carries on.
    return placed(local, firstPoint(), chordSlope(*this, length));
}

VLBezierPath VLBezierPath::tridentTerminatorPathWithLength(float length, float width) const
{
    // The outer prongs stop short of the end: with length 10 and width 4 they run from x = 2 to
    // the crossbar at x = 10, while the middle one reaches x = 0.
    const float back = 0.2f * length;
    VLBezierPath local;
    local.moveToPoint(QPointF(0, 0));
    local.lineToPoint(QPointF(length, 0));
    local.moveToPoint(QPointF(back, width));
    local.lineToPoint(QPointF(length, width));
    local.lineToPoint(QPointF(length, -width));
    local.lineToPoint(QPointF(back, -width));
    return placed(local, firstPoint(), chordSlope(*this, length));
}

VLBezierPath VLBezierPath::halfLineArrowPathWithLength(float length, float width, bool isAbove) const
{
    VLBezierPath local;
    local.moveToPoint(QPointF(length, isAbove ? width : -width));
    local.lineToPoint(QPointF(0, 0));
    return placed(local, firstPoint(), slopeStartingPath());
}

VLBezierPath VLBezierPath::tBarTerminatorPathWithOffset(float offset, float width) const
{
    return bar(*this, offset, width);
}

VLBezierPath VLBezierPath::angledLineArrowPathWithLength(float length, float width) const
{
    VLBezierPath local;
    local.moveToPoint(QPointF(length, width));
    local.lineToPoint(QPointF(0, 0));
    local.lineToPoint(QPointF(length, -width));
    local.lineToPoint(QPointF(length - width, 0));
    local.closePath();
    return placed(local, firstPoint(), slopeStartingPath());
}

VLBezierPath VLBezierPath::reversedAngledArrowAtDistance(float distance, float length, float width) const
{
    VLBezierPath local;
    // Mirror image of the angled arrow: the tip is at `distance` and points away from the
    // decorated end, with barbs and notch trailing back towards it.
    local.moveToPoint(QPointF(-length, width));
    local.lineToPoint(QPointF(0, 0));
    local.lineToPoint(QPointF(-length, -width));
    local.lineToPoint(QPointF(-length + width, 0));
    local.closePath();
    return placed(local, pointAtDistance(*this, distance), slopeAtDistance(*this, distance));
}

VLBezierPath VLBezierPath::reversedAngledLineArrowPathWithLength(float length, float width) const
{
    // With the tip at twice the length, the arrow covers the stretch from `length` to 2 ×
    // `length`, leaving one arrow length of plain line before it.
    return reversedAngledArrowAtDistance(2 * length, length, width);
}

VLBezierPath VLBezierPath::reversedAngledLineArrowPathAndBarWithLength(float length, float width) const
{
    // For length 7.5 and width 3 the arrow spans 15 to 22.5, and the bar stands at 7.5, reaching
    // 3.75 to either side.
    VLBezierPath path = reversedAngledArrowAtDistance(3 * length, length, width);
    path.appendBezierPath(bar(*this, length, 1.25f * width));
    return path;
}

VLBezierPath VLBezierPath::lightningRodPathWithLength(float length, float width) const
{
    VLBezierPath local;
    // The first segment redraws the stretch of line that the caller cuts away; the second subpath
    // is a V whose point lies at `length` and whose arms spread towards the line's end.
    local.moveToPoint(QPointF(0, 0));
    local.lineToPoint(QPointF(length, 0));
    local.moveToPoint(QPointF(0, width));
    local.lineToPoint(QPointF(length, 0));
    local.lineToPoint(QPointF(0, -width));
    return placed(local, firstPoint(), chordSlope(*this, length));
}

VLBezierPath VLBezierPath::semicircleTerminatorPathWithRadius(float radius) const
{
    const float degrees = slopeStartingPath() * 180 / static_cast<float>(M_PI);
    VLBezierPath path;
    // The arc bulges into the line: for slope 0 it runs from −90 to 90 degrees through the point
    // `radius` along x. It stays open, its two ends on either side of the first point.
    path.appendBezierPathWithArcWithCenter(firstPoint(), radius, degrees - 90, degrees + 90);
    return path;
}

VLBezierPath VLBezierPath::xTerminatorPathWithHeight(float height, float offset) const
{
    VLBezierPath local;
    local.moveToPoint(QPointF(height, height));
    local.lineToPoint(QPointF(-height, -height));
    local.moveToPoint(QPointF(height, -height));
    local.lineToPoint(QPointF(-height, height));
    return placed(local, pointAtDistance(*this, offset), slopeAtDistance(*this, offset));
}

// --- Dashes -----------------------------------------------------------------------------------

QList<double> VLBezierPath::dashPatternForLetter(char letter)
{
    // Each pattern has an even number of entries, drawn and skipped in turn, which QPen requires
    // of a dash pattern. Keep new entries paired.
    switch (letter) {
    case 'b':
        return {4, 4};
    case 'c':
        return {1, 4};
    case 'd':
        return {8, 4, 1, 4};
    case 'e':
        return {8, 5};
    case 'f':
        return {1, 5};
    case 'g':
        return {4, 9, 1, 5};
    case 'h':
        return {4, 9, 1, 5, 1, 5};
    case 'i':
        return {8, 5, 8, 5, 1, 5};
    case 'j':
        return {20, 5, 4, 5};
    case 'k':
        return {20, 5, 4, 5, 4, 5};
    case 'l':
        return {1, 3};
    case 'm':
        return {4, 3, 1, 3};
    case 'n':
        return {4, 3, 1, 3, 1, 3};
    case 'o':
        return {4, 3, 4, 3, 1, 3};
    case 'p':
        return {10, 3, 2, 3};
    case 'q':
        return {10, 3, 2, 3, 2, 3};
    case 'r':
        return {16, 9};
    case 's':
        return {1, 9};
    case 't':
        return {16, 9, 1, 9};
    case 'u':
        return {16, 9, 1, 9, 1, 9};
    case 'v':
        return {16, 9, 16, 9, 1, 9};
    case 'w':
        return {40, 9, 8, 9};
    case 'x':
        return {40, 9, 8, 9, 8, 9};
    case 'y':
        return {2, 2};
    default:
        return {};
    }
}

void VLBezierPath::applyPatternForLetter(char letter, float width)
{
    QList<double> pattern = dashPatternForLetter(letter);
    if (pattern.isEmpty())
        return;
    // Scaled once, with the width given here: 'd' at width 2 becomes 16, 8, 2, 8. A later
    // setLineWidth does not rescale the dash.
    for (double &length : pattern)
        length *= static_cast<double>(width);
    setLineDash(pattern, 0);
}

// --- Drawing helpers -----------------------------------------------------------------------

void VLBezierPath::strokeInside(QPainter &painter) const
{
    // A null rectangle has no positive size, so the extra clip is skipped.
    strokeInsideWithinRect(painter, QRectF());
}

void VLBezierPath::strokeInsideWithinRect(QPainter &painter, const QRectF &rect) const
{
    // Twice the width, clipped to the path: only the inner half shows.
    const float width = static_cast<float>(m_lineWidth);
    // The width is changed on a copy because the receiver is const. A line width of 3 strokes 6,
    // of which the clip leaves the 3 inside the outline.
    VLBezierPath wide = *this;
    wide.setLineWidth(2.0 * width);
    // save and restore bracket the clipping; without them the narrowed clip would stay in force
    // for whatever is painted next.
    painter.save();
    addClip(painter);
    if (rect.width() > 0 && rect.height() > 0)
        painter.setClipRect(rect, Qt::IntersectClip);
    wide.stroke(painter);
    painter.restore();
}

void VLBezierPath::appendBezierPathRemovingInitialMoveToPoint(const VLBezierPath &path)
{
    // The copy also fixes the element count: appending a path to itself would otherwise grow the
    // vector being walked and invalidate the reference into it. Only a leading move is dropped, so
    // later subpaths stay separate.
    const std::vector<VLCGPath::Element> elements = path.m_elements; // may be *this
    for (size_t i = 0; i < elements.size(); ++i) {
        const VLCGPath::Element &element = elements[i];
        if (i == 0 && element.type == VLCGPath::MoveToPoint)
            continue;
        append(element.type, element.points[0], element.points[1], element.points[2]);
    }
}

VLBezierPath VLBezierPath::curvedArrowBezierPathAtStartOfLength(double length, double angle) const
{
    const VLBezierPath head = bezierPathByTrimmingToLength(static_cast<float>(length));
    const QPointF pivot = firstPoint();
    // Read from the last call back: shift the pivot to the origin, rotate, shift back. The pivot
    // itself stays in place, which is what lets the two arms meet.
    auto rotation = [pivot](double degrees) {
        QTransform transform;
        transform.translate(pivot.x(), pivot.y());
        transform.rotate(degrees);
        transform.translate(-pivot.x(), -pivot.y());
        return transform;
    };
    VLBezierPath first = head;
    first.transformUsingAffineTransform(rotation(angle));
    // One arm is reversed so that it runs from its far end to the tip, and the other then leaves
    // the tip without its initial move. The head is thus one continuous stroke with a proper line
    // join at the tip.
    VLBezierPath result = head.bezierPathByReversingPath();
    result.transformUsingAffineTransform(rotation(-angle));
    result.appendBezierPathRemovingInitialMoveToPoint(first);
    return result;
}

VLBezierPath VLBezierPath::bezierPathByFlatteningWithFlatness(double flatness) const
{
    VLBezierPath source = *this;
    source.setFlatness(flatness);
    VLBezierPath flat = source.bezierPathByFlatteningPath();
    // Flattening keeps the settings of its source, so the temporary flatness would otherwise
    // remain on the result.
    flat.setFlatness(m_flatness);
    return flat;
}

VLCGPath VLBezierPath::cgPath() const
{
    VLCGPath path;
    VLPathSinks::CG sink{path};
    // Only elements are carried over; width, dash and the other stroke settings are not. An
    // element of unknown type is logged and skipped, and the rest still follow.
    for (const VLCGPath::Element &element : m_elements) {
        if (!VLPathSinks::appendCubicElement(sink, element.type, element.points[0], element.points[1],
                                             element.points[2]))
            VLLogWarn(QStringLiteral("Skipping path element of unknown type %1").arg(element.type));
    }
    return path;
}

VLBezierPath VLBezierPath::bezierPathForString(const QString &string, const QFont &font)
{
    VLBezierPath path;
    // This makes the result non-empty even for an empty string, and the origin counts towards
    // bounds().
    path.moveToPoint(QPointF(0, 0));
    QTextLayout layout(string, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(1e9);
    layout.endLayout();

    // The layout can split the text into several runs, for example when a fallback font supplies
    // some characters, so the raw font is taken from each run: glyph indexes mean something only
    // in their own font.
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont rawFont = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            // Also done for glyphs without an outline, such as a space, so the path still records
            // their position and bounds() includes it.
            path.moveToPoint(positions[i]);
            QPainterPath outline = rawFont.pathForGlyph(glyphs[i]);
            // pathForGlyph gives the outline relative to the glyph's own origin, so it has to be
            // moved to the laid-out position.
            outline.translate(positions[i]);
            path.appendBezierPath(bezierPathWithPainterPath(outline));
        }
    }
    return path;
}
