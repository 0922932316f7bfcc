/*
 * Draws the inspectors' icons with QPainter and keeps each finished icon in a cache under its
 * name. A requested name leads to one of five connector styles, one of seven boundary shapes, a
 * filled or outlined topic, or a lettered badge. Path builders shape the numbered variants in a
 * logical space of 36 by 24 units, and the draw functions paint them in shared colours. The cache
 * has no lock and pixmaps need a running QGuiApplication, so icons are to be asked for on the GUI
 * thread once that exists.
 */
#include "inspectors/VLInspectorImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

// The coordinates in the drawing functions are written out for exactly this size, so changing it
// alone crops the drawings or leaves them in a corner.
constexpr int kInspectorImageWidth = 36;
constexpr int kInspectorImageHeight = 24;
const QColor kInspectorImageInk(60, 60, 60);
const QColor kInspectorImageTopicFill(120, 160, 215);

// A parent on the left joined to two children on the right.
QPainterPath connectorPath(int tag)
{
    // Both ends lie inside the topic boxes that drawConnection paints afterwards, so the boxes
    // cover where the lines start and stop.
    const QPointF from(10, 12);
    QPainterPath path;
    for (const double y : {4.0, 20.0}) {
        const QPointF to(28, y);
        path.moveTo(from);
        switch (tag) {
        case 1:
            path.lineTo(to);
            break;
        case 2:
            // Control points level with each end make the curve leave the parent and reach the
            // child horizontally.
            path.cubicTo(QPointF(19, 12), QPointF(19, y), to);
            break;
        case 3:
            path.lineTo(18, 12);
            path.lineTo(18, y);
            path.lineTo(to);
            break;
        case 4: {
            // The vertical line stops three units short of the child's height, coming from the
            // middle: at 7 for y = 4 and at 17 for y = 20. The quadratic curve then rounds the
            // corner to x = 21.
            const double bend = y < 12 ? -3 : 3;
            path.lineTo(18, 12);
            path.lineTo(18, y - bend);
            path.quadTo(QPointF(18, y), QPointF(21, y));
            path.lineTo(to);
            break;
        }
        // Tag 5, and any tag without a case: a slanted piece between two level ends.
        default:
            path.lineTo(16, 12);
            path.lineTo(21, y);
            path.lineTo(to);
            break;
        }
    }
    return path;
}

void drawConnection(QPainter &painter, int tag)
{
    painter.setPen(QPen(kInspectorImageInk, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(connectorPath(tag));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInspectorImageTopicFill);
    painter.drawRoundedRect(QRectF(2, 8, 9, 8), 2, 2);
    painter.drawRoundedRect(QRectF(27, 1, 8, 6), 2, 2);
    painter.drawRoundedRect(QRectF(27, 17, 8, 6), 2, 2);
}

// The outline hugging three topics of different widths.
QPainterPath hugOutline()
{
    QPolygonF polygon;
    polygon << QPointF(3, 3) << QPointF(33, 3) << QPointF(33, 12) << QPointF(22, 12) << QPointF(22, 21)
            << QPointF(3, 21);
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

QPainterPath boundaryPath(int tag)
{
    const QRectF box(3, 3, 30, 18);
    QPainterPath path;
    switch (tag) {
    case 1:
        path.addRect(box);
        break;
    case 2:
        path.addRoundedRect(box, 6, 6);
        break;
    case 3: {
        // Length cut from each corner along both sides: the top edge runs from x = 8 to x = 28
        // instead of from 3 to 33.
        const double c = 5;
        QPolygonF p;
        p << QPointF(box.left() + c, box.top()) << QPointF(box.right() - c, box.top())
          << QPointF(box.right(), box.top() + c) << QPointF(box.right(), box.bottom() - c)
          << QPointF(box.right() - c, box.bottom()) << QPointF(box.left() + c, box.bottom())
          << QPointF(box.left(), box.bottom() - c) << QPointF(box.left(), box.top() + c);
        path.addPolygon(p);
        path.closeSubpath();
        break;
    }
    case 4:
        path = hugOutline();
        break;
    case 5: {
        // The stroke is a band 4 units wide centred on the outline, so uniting it with the shape
        // grows the shape by 2 on each side, from 3..33 to 1..35 across. The join style shapes the
        // outer corners.
        QPainterPathStroker rounder;
        rounder.setWidth(4);
        rounder.setJoinStyle(Qt::RoundJoin);
        path = hugOutline().united(rounder.createStroke(hugOutline())).simplified();
        break;
    }
    case 6: {
        // Grows the outline as for tag 5, but cuts the corners flat.
        QPainterPathStroker bevel;
        bevel.setWidth(4);
        bevel.setJoinStyle(Qt::BevelJoin);
        path = hugOutline().united(bevel.createStroke(hugOutline())).simplified();
        break;
    }
    default: {
        // Bumps along the box's edge.
        const QPointF centre = box.center();
        // Twelve circles of radius 4.5 sit 30 degrees apart on an ellipse with radii 30 / 2.4 =
        // 12.5 and 18 / 2.4 = 7.5. The cloud therefore reaches 17 units sideways and 12 up and
        // down from the centre, which just fills the image's height.
        const int bumps = 12;
        for (int i = 0; i < bumps; ++i) {
            const double angle = 2 * M_PI * i / bumps;
            const QPointF at(centre.x() + std::cos(angle) * box.width() / 2.4,
                             centre.y() + std::sin(angle) * box.height() / 2.4);
            path.addEllipse(at, 4.5, 4.5);
        }
        // The ellipse fills the hollow inside the ring of bumps. Without simplified() the
        // overlapping parts would show inner lines and, under the path's odd-even fill rule, gaps.
        path.addEllipse(centre, box.width() / 2.4, box.height() / 2.4);
        path = path.simplified();
        break;
    }
    }
    return path;
}

void drawBoundary(QPainter &painter, int tag)
{
    painter.setPen(QPen(QColor(70, 110, 170), 1.5));
    painter.setBrush(QColor(215, 228, 245));
    painter.drawPath(boundaryPath(tag));
}

// The fill tab: a topic filled with a gradient; the line tab: a topic's
// thick, dashed outline.
void drawFillOrStroke(QPainter &painter, bool fill)
{
    const QRectF topic(5, 4, 26, 16);
    if (fill) {
        QLinearGradient gradient(topic.topLeft(), topic.bottomLeft());
        gradient.setColorAt(0, QColor(215, 228, 245));
        gradient.setColorAt(1, kInspectorImageTopicFill);
        painter.setPen(QPen(kInspectorImageInk, 1));
        painter.setBrush(gradient);
    } else {
        QPen pen(kInspectorImageInk, 2.5);
        // Dash lengths count in pen widths: at width 2.5 a dash is 5 units long and a gap 3.
        pen.setDashPattern({2, 1.2});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawRoundedRect(topic, 4, 4);
}

void drawInspectorBadge(QPainter &painter, const QString &name)
{
    painter.setPen(QPen(kInspectorImageInk, 1));
    painter.setBrush(QColor(235, 235, 235));
    painter.drawRoundedRect(QRectF(7, 1, 22, 22), 4, 4);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawText(QRectF(7, 1, 22, 22), Qt::AlignCenter, name.isEmpty() ? QString() : name.left(1));
}

QPixmap drawnInspectorImage(const QString &name)
{
    // A name's place in its list plus one is the tag the path builder switches on:
    // "ConnectionOrthogonal" has index 2 and draws tag 3. Reordering a list without its switch
    // swaps the drawings.
    static const QStringList connections{
        QStringLiteral("ConnectionStraight"), QStringLiteral("ConnectionCurve"), QStringLiteral("ConnectionOrthogonal"),
        QStringLiteral("ConnectionRoundedElbow"), QStringLiteral("ConnectionShearedElbow")};
    static const QStringList boundaries{
        QStringLiteral("BoundaryRectangle"),          QStringLiteral("BoundaryRoundedRectangle"),
        QStringLiteral("BoundaryChamferedRectangle"), QStringLiteral("BoundaryOutline"),
        QStringLiteral("BoundaryRoundedOutline"),     QStringLiteral("BoundaryChamferedOutline"),
        QStringLiteral("BoundaryCloudOutline")};
    QPixmap pixmap(kInspectorImageWidth * 2, kInspectorImageHeight * 2);
    // Set before the painter begins, so that it works in 36 by 24 logical units on 72 by 48
    // pixels.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Tab images are matched without their "Tab" prefix, pop-up images by the full name:
    // "TabBoundary" becomes "Boundary" and is drawn as the cloud, tag 7.
    const QString bare = name.startsWith(QLatin1String("Tab")) ? name.mid(3) : name;
    if (const qsizetype c = connections.indexOf(name); c >= 0)
        drawConnection(painter, int(c) + 1);
    else if (const qsizetype b = boundaries.indexOf(name); b >= 0)
        drawBoundary(painter, int(b) + 1);
    else if (bare == QLatin1String("TopicConnection"))
        drawConnection(painter, 3);
    else if (bare == QLatin1String("Boundary"))
        drawBoundary(painter, 7);
    else if (bare == QLatin1String("Fill") || bare == QLatin1String("Stroke"))
        drawFillOrStroke(painter, bare == QLatin1String("Fill"));
    else
        drawInspectorBadge(painter, bare);
    return pixmap;
}

} // namespace

namespace VLInspectorImages {

QIcon imageNamed(const QString &name)
{
    // Entries are never dropped, so a name is drawn once per run, badges included.
    static QHash<QString, QIcon> cache;
    auto found = cache.find(name);
    if (found == cache.end())
        found = cache.insert(name, QIcon(drawnInspectorImage(name)));
    return *found;
}

} // namespace VLInspectorImages
