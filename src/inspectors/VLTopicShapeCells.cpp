/*
 * Draws the buttons of the shape tab: one kind shows a topic shape's icon, the other a single
 * corner of the Custom shape. Both paint the button bevel first, then stroke a path computed from
 * the widget's rectangle. The shape cell's outline depends on its tag and size alone, while the
 * corner cell asks its controller for the shape type and corner styles at each paint. What the
 * corner cell registers with the controller in its constructor is undone in its destructor.
 */
#include "inspectors/VLTopicShapeCells.h"

#include "foundation/VLKVONotification.h"
#include "inspectors/VLInspectorValueTransformers.h"
#include "inspectors/VLSubsetArrayController.h"
#include "styles/VLCornerStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionButton>

#include <cmath>

namespace {

const QString kShapeCellShapeTypePath = QStringLiteral("filteredContentData.shapeType_unique_gen");
const QString kShapeCellCornersPath = QStringLiteral("filteredContentData.cornerStyles_lastValue_gen");

// The frame made integral as the platform does: the smallest rectangle of
// whole coordinates that holds it.
QRectF shapeCellIntegral(const QRectF &rect)
{
    // The edges are rounded, not the width: edges at 8.5 and 38.5 become 8 and 39, so 31 wide.
    // Whole coordinates come through unchanged.
    const double left = std::floor(rect.left()), top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

QPainterPath shapeCellPolygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    path.closeSubpath();
    return path;
}

// A cloud of six bumps around the centre, 30 wide and as high as the icon,
// starting at its left end.
QPainterPath shapeCellCloud(double x, double y, double w, double h)
{
    const QPointF centre(x + w / 2, y + h / 2);
    // Half of the fixed width 30, which is the icon's width in a cell of the preferred 48 by 40;
    // in a wider cell the cloud stays 30 wide in the middle.
    const double a = 15, b = h / 2;
    // Degrees run clockwise on screen from the left end: 0 is left, 90 the top, 180 the right.
    const auto onEllipse = [&](double degrees, double scale) {
        const double t = degrees * M_PI / 180.0;
        return QPointF(centre.x() - a * scale * std::cos(t), centre.y() - b * scale * std::sin(t));
    };
    QPainterPath path;
    path.moveTo(x + w / 2 - 15, y + h / 2);
    for (int bump = 0; bump < 6; ++bump) {
        const double from = bump * 60.0, to = from + 60.0;
        // The control points lie at 1.45 times the ellipse's radii, 10 degrees in from the bump's
        // ends, so the curve bulges outwards. Bump 0 runs from 0 to 60 with controls at 10 and 50;
        // the last ends at 360, back at the start.
        path.cubicTo(onEllipse(from + 10, 1.45), onEllipse(to - 10, 1.45), onEllipse(to, 1.0));
    }
    path.closeSubpath();
    return path;
}

QColor shapeCellStroke(bool enabled)
{
    return VLTopicShapeIcons::outlineColor(enabled);
}

void drawShapeCellBevel(QAbstractButton *button, QPainter &painter)
{
    QStyleOptionButton option;
    option.initFrom(button);
    // initFrom takes the general widget state only, so checked and pressed are added by hand.
    option.state |= button->isChecked() || button->isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    if (button->isChecked())
        option.state |= QStyle::State_On;
    option.features = QStyleOptionButton::None;
    button->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, button);
}

} // namespace

QRectF VLTopicShapeIcons::iconRect(const QRectF &cellFrame)
{
    // A 48 by 40 cell gives a 30 by 22 rectangle at (9, 9), moved to (8.5, 9.5). A cell side must
    // be over 18 to leave any icon.
    return shapeCellIntegral(cellFrame.adjusted(9, 9, -9, -9)).translated(-0.5, 0.5);
}

QPainterPath VLTopicShapeIcons::shapeOutline(int shapeType, const QRectF &cellFrame)
{
    const QRectF r = iconRect(cellFrame);
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    QPainterPath path;
    switch (shapeType) {
    case 1:
        path.addRect(r);
        break;
    case 2:
        path.moveTo(x, y + h / 2);
        path.lineTo(x + w, y + h / 2);
        break;
    case 4:
        path.addEllipse(r);
        break;
    case 5:
        path = shapeCellCloud(x, y, w, h);
        break;
    case 6:
        // The upper edge is moved 5 left and the lower 5 right, so the shape passes the icon
        // rectangle by 5 on both sides, within the inset of 9.
        path = shapeCellPolygon({{x - 5, y}, {x + w - 5, y}, {x + w + 5, y + h}, {x + 5, y + h}});
        break;
    case 7:
        path = shapeCellPolygon({{x + 5, y}, {x + w + 5, y}, {x + w - 5, y + h}, {x - 5, y + h}});
        break;
    case 8:
        path.addRoundedRect(r, 10, 10);
        break;
    case 9:
        path = shapeCellPolygon({{x, y + h - 7},
                                 {x, y + 7},
                                 {x + 7, y},
                                 {x + w - 7, y},
                                 {x + w, y + 7},
                                 {x + w, y + h - 7},
                                 {x + w - 7, y + h},
                                 {x + 7, y + h}});
        break;
    case 10:
        path = shapeCellPolygon({{x + 7, y},
                                 {x + w + 3, y},
                                 {x + w - 7, y + h / 2},
                                 {x + w + 3, y + h},
                                 {x + 7, y + h},
                                 {x - 3, y + h / 2}});
        break;
    case 11:
        path = shapeCellPolygon({{x - 3, y},
                                 {x + w - 7, y},
                                 {x + w + 3, y + h / 2},
                                 {x + w - 7, y + h},
                                 {x - 3, y + h},
                                 {x + 7, y + h / 2}});
        break;
    case 12:
        // A sample of the Custom shape: chamfered top-left, rounded top-right
        // (radius 8), square bottom-left, chamfered bottom-right.
        path.moveTo(x, y + h);
        path.lineTo(x, y + 7);
        path.lineTo(x + 7, y);
        // The arc starts at the top of the 16 by 16 circle, (x + w - 8, y), and turns 90 degrees
        // clockwise to (x + w, y + 8). arcTo itself adds the line from the chamfer to that start.
        path.arcTo(QRectF(x + w - 16, y, 16, 16), 90, -90);
        path.lineTo(x + w, y + h - 7);
        path.lineTo(x + w - 7, y + h);
        path.closeSubpath();
        break;
    default:
        break;
    }
    return path;
}

QPainterPath VLTopicShapeIcons::cornerOutline(int corner, const QString &styleName, const QRectF &cellFrame)
{
    if (corner < 0 || corner > 3)
        return {};
    const double x = cellFrame.x(), y = cellFrame.y(), w = cellFrame.width(), h = cellFrame.height();
    const double cx = x + w / 2;
    const bool upper = corner < 2;
    // The horizontal leg lies 30 percent of the height in from the edge: in a cell 40 high at 12
    // for upper corners, at 28 for lower ones.
    const double line = upper ? double(float(y + 0.3 * h)) : double(float(y + h - 0.3 * h));
    const double end = corner == 0 || corner == 3 ? x + w : x;
    // s points from the centre along the horizontal leg, v along the vertical leg towards the
    // corner, so one set of formulas serves all four corners. Top-left has s = 1 and v = -1.
    const double s = end > x ? 1 : -1;
    const double v = upper ? -1 : 1;
    QPainterPath path;
    path.moveTo(cx, upper ? y + h : y);
    if (styleName == QLatin1String("Rounded")) {
        const double radius = 15;
        path.lineTo(cx, line - radius * v);
        // The circle touches both legs. For top-left in a 40 by 40 cell its centre is (35, 27),
        // and the arc runs from (20, 27) to (35, 12).
        const QRectF circle(cx + radius * s - radius, line - radius * v - radius, 2 * radius, 2 * radius);
        const double start = s > 0 ? 180 : 0;
        const double finish = v < 0 ? 90 : 270;
        double sweep = finish - start;
        // Keeps the arc a quarter turn: bottom-right goes from 0 to 270, three quarters round, and
        // becomes -90.
        if (sweep > 180)
            sweep -= 360;
        path.arcTo(circle, start, sweep);
    } else if (styleName == QLatin1String("Chamfered")) {
        path.lineTo(cx, line - 10 * v);
        path.lineTo(cx + 10 * s, line);
    } else if (styleName == QLatin1String("AngledLeft")) {
        // The side swaps so that upper and lower corners lean the same way: in a 40 by 40 cell
        // from (20, 40) to (10, 12) above, from (20, 0) to (30, 28) below.
        path.lineTo(upper ? cx - 10 : cx + 10, line);
    } else if (styleName == QLatin1String("AngledRight")) {
        path.lineTo(upper ? cx + 10 : cx - 10, line);
    } else {
        // Square, and also a name not listed above.
        path.lineTo(cx, line);
    }
    path.lineTo(end, line);
    return path;
}

QColor VLTopicShapeIcons::outlineColor(bool enabled)
{
    return enabled ? QColor(Qt::black) : QApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

// --- The shape-type cell ---------------------------------------------------------------------

VLTopicShapeButtonCell::VLTopicShapeButtonCell(int tag, QWidget *parent) : QAbstractButton(parent), m_tag(tag)
{
    setCheckable(true);
    setObjectName(QStringLiteral("shapeTypeCell%1").arg(tag));
}

void VLTopicShapeButtonCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawShapeCellBevel(this, painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(shapeCellStroke(isEnabled()), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(VLTopicShapeIcons::shapeOutline(m_tag, QRectF(rect())));
}

// --- The corner cell -------------------------------------------------------------------------

VLTopicShapeSelectorButtonCell::VLTopicShapeSelectorButtonCell(int tag, VLSubsetArrayController *controller,
                                                               QWidget *parent)
    : QAbstractButton(parent), m_tag(tag), m_controller(controller)
{
    setCheckable(true);
    setObjectName(QStringLiteral("cornerCell%1").arg(tag));
    if (controller) {
        // Observing the filtered key registers it with the controller.
        controller->observingKeyPath(kShapeCellCornersPath);
        controller->addObserver(this, kShapeCellCornersPath,
                                VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &change) {
                                    // A prior notice comes before the change, when there is
                                    // nothing new to paint.
                                    if (!change.isPrior)
                                        update();
                                }),
                                0);
    }
}

VLTopicShapeSelectorButtonCell::~VLTopicShapeSelectorButtonCell()
{
    // Null when the controller has gone first. Otherwise the observation must end here, as its
    // block holds a pointer to this cell.
    if (VLSubsetArrayController *controller = m_controller.data()) {
        VLKVONotification::removeObservations(controller, this, kShapeCellCornersPath, nullptr);
        controller->endObservingKeyPath(kShapeCellCornersPath);
    }
}

int VLTopicShapeSelectorButtonCell::topicCornerFromString(const QString &name)
{
    static const QStringList names{QStringLiteral("Square"), QStringLiteral("Rounded"), QStringLiteral("Chamfered"),
                                   QStringLiteral("AngledLeft"), QStringLiteral("AngledRight")};
    // The result is a place in the style list, not a corner: Rounded is 1, AngledRight 4. indexOf
    // gives -1 for an unknown name, which is raised to 0, the same as Square.
    return std::max(0, int(names.indexOf(name)));
}

QString VLTopicShapeSelectorButtonCell::shownCornerStyle() const
{
    if (!m_controller || m_tag < 0 || m_tag > 3)
        return {};
    const QVariant type = m_controller->valueForKeyPath(kShapeCellShapeTypePath);
    if (!VLNumberValueTransformer::isNumber(type) || type.toInt() != 12)
        return {};
    const VLCornerStyleList corners = m_controller->valueForKeyPath(kShapeCellCornersPath).value<VLCornerStyleList>();
    // With exactly four entries, and the tag held to 0 to 3 above, the index is in range; a null
    // entry counts as Square.
    if (corners.size() != 4 || !corners.at(m_tag))
        return QStringLiteral("Square");
    return corners.at(m_tag)->name();
}

void VLTopicShapeSelectorButtonCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawShapeCellBevel(this, painter);
    const QString style = shownCornerStyle();
    // The bevel is already drawn, so the cell shows as a blank button.
    if (style.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(shapeCellStroke(isEnabled()), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(VLTopicShapeIcons::cornerOutline(m_tag, style, QRectF(rect())));
}
