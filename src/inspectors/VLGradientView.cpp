/*
 * Shows a gradient as a bar with a row of markers and turns mouse and drag input into edits of its
 * stops. The marker list runs parallel to the stop list, so a marker's index finds its stop, and
 * adding or removing a stop is followed by a rebuild of the markers. An edit changes the stop list
 * first, then emits the change signal and writes the list to the bound key path. A marker's mouse
 * handlers slide its stop until tryToMoveColor reports a tear-off; from then on a system drag
 * carries it, and the drag events of editor and markers meet in draggingUpdated and
 * draggingExited.
 */
#include "inspectors/VLGradientView.h"

#include "foundation/VLKVONotification.h"
#include "inspectors/VLSelectionMarker.h"
#include "inspectors/VLSubsetArrayController.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLLogger.h"
#include "platform/VLObject.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLGradientView)

const QString VLGradientStopPboardType = QStringLiteral("GradientStop");

namespace {

const QString kGradientMissingWell =
    QStringLiteral("Severe error in VLGradientView: can't find the colorwell in my subviews!");

// Where the marker frame's lower left corner sits above the editor's bottom
// edge, and how far below the press a pulled marker tears off.
constexpr double kGradientMarkerBottom = 8.5;
constexpr double kGradientTearOffOriginY = 3.0;

bool gradientCarriesColor(const QMimeData *data)
{
    return data && (data->hasFormat(VLThemedColorPboardType) || data->hasColor());
}

QColor gradientDisabledTextColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::Disabled, QPalette::WindowText);
}

// The icon the cursor takes over the bar: a plus beside the arrow's tip.
QCursor gradientAddColorCursor()
{
    // Built on the first call rather than at load time, because a QPixmap needs the running
    // application object. The hot spot (1, 1) is the start of the short stroke.
    static const QCursor cursor = [] {
        QPixmap image(16, 16);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 2));
        painter.drawLine(QPointF(9, 4), QPointF(9, 14));
        painter.drawLine(QPointF(4, 9), QPointF(14, 9));
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QPointF(1, 1), QPointF(5, 5));
        return QCursor(image, 1, 1);
    }();
    return cursor;
}

} // namespace

// --- The marker --------------------------------------------------------------------------------------------

VLGradientColorWell::VLGradientColorWell(QWidget *parent) : VLThemedColorwell(parent)
{
    // One pixel more each way than the 20 by 28 frame of markerFrameForPosition, which leaves room
    // for the half-point shift in paintEvent.
    setFixedSize(21, 29);
}

// The tip lies at x = 10, so a frame placed 10 to the left of a stop's centre points exactly at
// it; markerFrameForPosition relies on this. Static, so that overMarker can test outlines without
// asking a marker.
QPainterPath VLGradientColorWell::borderBezierPath()
{
    QPainterPath path;
    path.moveTo(3, 3);
    path.lineTo(3, 18);
    path.lineTo(10, 23);
    path.lineTo(17, 18);
    path.lineTo(17, 3);
    path.closeSubpath();
    return path;
}

// Already flipped to y down, so that a mouse position can be tested without conversion: the
// corners come out at (17.5, 15.5), (17.5, 25.5) and (7.5, 25.5). The area is larger than the
// indicator drawMarker paints, whose legs are 6 long instead of 10, which makes it easier to hit.
QPainterPath VLGradientColorWell::pathForTriangle() const
{
    // In widget coordinates: the marker's y-up (17, 13), (17, 3), (7, 3).
    QPainterPath path;
    const double top = 0.5 + 28;
    path.moveTo(0.5 + 17, top - 13);
    path.lineTo(0.5 + 17, top - 3);
    path.lineTo(0.5 + 7, top - 3);
    path.closeSubpath();
    return path;
}

void VLGradientColorWell::drawMarker(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = borderBezierPath();
    if (isActive()) {
        painter.save();
        const QColor focus = palette().color(QPalette::Highlight);
        // Strokes of width 5, 4 and 3 at a quarter opacity lie over each other, so the glow grows
        // denser toward the outline. The button fill drawn afterwards covers its inner half.
        for (int spread = 3; spread >= 1; --spread) {
            QColor glow = focus;
            glow.setAlphaF(0.25f);
            painter.setPen(QPen(glow, 2 + spread));
            painter.drawPath(outline);
        }
        painter.setPen(QPen(focus, 2));
        painter.drawPath(outline);
        painter.restore();
    }
    painter.setPen(QPen(gradientDisabledTextColor(this), 1));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawPath(outline);

    // The slanted edge from (15, 13) to (7, 5) runs parallel to the indicator's long side, two
    // points above it, so the two shapes never touch.
    QPainterPath swatch;
    swatch.moveTo(7, 5);
    swatch.lineTo(5, 5);
    swatch.lineTo(5, 17);
    swatch.lineTo(15, 17);
    swatch.lineTo(15, 13);
    swatch.closeSubpath();
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(color());
    painter.drawPath(swatch);

    QPainterPath indicator;
    indicator.moveTo(15, 11);
    indicator.lineTo(15, 5);
    indicator.lineTo(9, 5);
    indicator.closeSubpath();
    const auto value = themedColor();
    // Black needs both a theme index and a variation; a fixed colour, or no colour at all, gives
    // red.
    const bool reference = value && value->themeIndex() && value->variation();
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    painter.setBrush(reference ? QColor(Qt::black) : QColor(Qt::red));
    painter.drawPath(indicator);
}

void VLGradientColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The marker is drawn y-up from its frame, which lies half a point inside.
    painter.translate(0.5, 0.5 + 28);
    // After the shift and the flip, marker point (0, 0) lands at (0.5, 28.5) of the widget and the
    // tip (10, 23) at (10.5, 5.5).
    painter.scale(1, -1);
    drawMarker(painter);
}

void VLGradientColorWell::mousePressEvent(QMouseEvent *event)
{
    VLThemedColorwell::mousePressEvent(event);
    m_moving = false;
    // A press in the triangle, with another button or without an editor stays with the base class
    // alone and starts no move.
    if (event->button() != Qt::LeftButton || !m_gradientView || pathForTriangle().contains(event->position()))
        return;
    m_moving = true;
    // Kept in screen coordinates because the marker travels with the pointer: positions relative
    // to the marker would shift with each step.
    m_pressOnScreen = event->globalPosition();
    m_gradientView->startMoving(this);
}

void VLGradientColorWell::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_moving || !m_gradientView) {
        VLThemedColorwell::mouseMoveEvent(event);
        return;
    }
    const QPointF now = event->globalPosition();
    // Press minus pointer, y counted upward.
    const QPointF offset(m_pressOnScreen.x() - now.x(), now.y() - m_pressOnScreen.y());
    // True means the marker still slides along the bar. On false the move flag is cleared before
    // the drag starts, so that later mouse events are not taken for another slide.
    if (m_gradientView->tryToMoveColor(this, offset)) {
        update();
        return;
    }
    m_moving = false;
    doDragWithEvent();
}

void VLGradientColorWell::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_moving && m_gradientView) {
        m_moving = false;
        // Only a release at the very point of the press goes on to the base class as a click;
        // after a slide, the base class does not see the release.
        const bool moved = m_pressOnScreen != event->globalPosition();
        m_gradientView->finishMoving(this);
        if (moved)
            return;
    }
    VLThemedColorwell::mouseReleaseEvent(event);
}

void VLGradientColorWell::doDragWithEvent()
{
    VLGradientView *view = m_gradientView;
    const auto value = themedColor();
    if (!view || !value)
        return;
    auto *data = VLThemedColorView::mimeDataForColor(*value);
    // The payload is empty because the mere presence of this format marks a stop drag. The colour
    // travels in the same data under its own formats.
    data->setData(VLGradientStopPboardType, QByteArray());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(grab());
    drag->setHotSpot(mapFromGlobal(QCursor::pos()));
    // Must be set before exec, which returns only when the drag is over. Drag events arriving in
    // between can rebuild the markers, and regenerateColorWells spares the initiating one, the
    // source of this drag.
    view->setInitiatingColorWell(this);
    VLLogDebug(QStringLiteral("DragStartEvent: %1").arg(QCursor::pos().x()));
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    if (view) {
        const QPoint end = QCursor::pos();
        // Called before the initiating marker is reset, since draggingEnded takes its fading
        // picture from that marker. The reset that follows disposes of the marker if a rebuild has
        // dropped it from the list.
        view->draggingEnded(end, !view->rect().contains(view->mapFromGlobal(end)));
        view->setInitiatingColorWell(nullptr);
    }
}

// While the editor carries a stop, the marker under the pointer passes the
// drag on to it; otherwise the marker takes a dropped colour for its stop.
void VLGradientColorWell::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_gradientView && m_gradientView->draggingColorWell()) {
        m_gradientView->draggingUpdated(mapTo(m_gradientView, event->position()), event->mimeData());
        event->acceptProposedAction();
        return;
    }
    VLThemedColorwell::dragEnterEvent(event);
}

void VLGradientColorWell::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_gradientView && m_gradientView->draggingColorWell()) {
        // The editor works in its own coordinates, so the position is mapped from this marker
        // first.
        const QPointF inView = mapTo(m_gradientView, event->position());
        if (m_gradientView->rect().contains(inView.toPoint()))
            m_gradientView->draggingUpdated(inView, event->mimeData());
        else
            m_gradientView->draggingExited(inView);
        event->acceptProposedAction();
        return;
    }
    event->setAccepted(gradientCarriesColor(event->mimeData()));
}

void VLGradientColorWell::dropEvent(QDropEvent *event)
{
    if (m_gradientView && m_gradientView->draggingColorWell()) {
        // The stop already sits where the last drag move put it, so the drop only ends the
        // carrying. The base class is not called, as it would treat the drop as a recolouring of
        // this marker.
        m_gradientView->concludeDragOperation();
        event->acceptProposedAction();
        return;
    }
    VLThemedColorwell::dropEvent(event);
}

// --- The editor --------------------------------------------------------------------------------------------

VLGradientView::VLGradientView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    // Without tracking, Qt sends moves only while a button is down, and mouseMoveEvent could not
    // switch the cursor on hover.
    setMouseTracking(true);
    setMinimumHeight(kHeight);
    setMaximumHeight(kHeight);
}

VLGradientView::~VLGradientView()
{
    // The observation block captures this editor, so it has to be removed before the editor is
    // gone.
    unbind();
}

// Drops an earlier binding first, so that one observation at most exists. A null object just
// leaves the editor unbound. A subset controller is told of the key path before the observer is
// added, and unbind tells it when the observation ends.
void VLGradientView::bind(VLObject *object, const QString &keyPath)
{
    unbind();
    if (!object)
        return;
    if (auto *subset = qobject_cast<VLSubsetArrayController *>(object))
        subset->observingKeyPath(keyPath);
    m_boundObject = object;
    m_boundKeyPath = keyPath;
    object->addObserver(this, keyPath,
                        VLKVOBlock([this](const QString &, VLObject *object, const VLKeyValueChange &change) {
                            // The notification sent ahead of a change is skipped, as the key path
                            // would still give the old value then.
                            if (!change.isPrior && object)
                                takeBoundValue(object->valueForKeyPath(m_boundKeyPath));
                        }),
                        0);
    regenerateColorWells();
}

// Does nothing when unbound or when the bound object has already been destroyed. The key path must
// still be the one given to bind, as both the removal and endObservingKeyPath look for it.
void VLGradientView::unbind()
{
    VLObject *object = m_boundObject.data();
    if (!object)
        return;
    VLKVONotification::removeObservations(object, this, m_boundKeyPath, nullptr);
    if (auto *subset = qobject_cast<VLSubsetArrayController *>(object))
        subset->endObservingKeyPath(m_boundKeyPath);
    m_boundObject = nullptr;
}

void VLGradientView::updateBinding()
{
    if (m_boundObject)
        m_boundObject->setValueForKeyPath(QVariant::fromValue(m_stops), m_boundKeyPath);
}

// Selection markers and values of another type leave the shown stops as they are. Stops are
// compared by object, not by content: the editor's own write coming back holds the same objects
// and keeps the markers, which lets a drag go on, while an equal stop in a new object causes a
// rebuild.
void VLGradientView::takeBoundValue(const QVariant &value)
{
    if (VLSelectionMarkers::isMarker(value) || value.metaType() != QMetaType::fromType<VLColorStopList>())
        return;
    const VLColorStopList stops = value.value<VLColorStopList>();
    bool differs = stops.size() != m_stops.size();
    for (qsizetype i = 0; !differs && i < stops.size(); ++i)
        differs = stops.at(i) != m_stops.at(i);
    m_stops = stops;
    emit proportionsAndColorsChanged();
    if (differs)
        regenerateColorWells();
}

// Compares by content, unlike takeBoundValue: if all stops are equal, the present stop objects are
// kept. A null stop on either side counts as different. The signal, the write and the rebuild
// follow in either case.
void VLGradientView::setProportionsAndColors(const VLColorStopList &stops)
{
    bool equal = stops.size() == m_stops.size();
    for (qsizetype i = 0; equal && i < stops.size(); ++i)
        equal = stops.at(i) && m_stops.at(i) && stops.at(i)->isEqualToPCH(m_stops.at(i).get());
    if (m_stops.isEmpty() || !equal)
        m_stops = stops;
    emit proportionsAndColorsChanged();
    updateBinding();
    regenerateColorWells();
}

QRectF VLGradientView::barRect() const
{
    // Measured from the bottom edge: at height 56 the bar runs from y = 8.5 to 29.5.
    return QRectF(10.5, height() - 26.5 - 21, barWidth(), 21);
}

// Inverse of markerFrameForPosition. With a bar width of 200, x = 110 gives 0.5, while points left
// or right of the bar clamp to 0 or 1. The step through float matches the precision in which stops
// keep their position. A bar without width gives 0 instead of a division by zero.
double VLGradientView::positionForX(double x) const
{
    const double w = barWidth();
    if (w <= 0)
        return 0;
    return std::clamp(double(float((x - 10) / w)), 0.0, 1.0);
}

QRectF VLGradientView::markerFrameForPosition(double position) const
{
    // With a bar width of 200 and position 0.5 the centre is 110.5 and the frame starts at x =
    // 100.5. Callers floor this to whole pixels for move(), and the marker's paintEvent adds the
    // half point back.
    const double centre = std::round(barWidth() * position + 10) + 0.5;
    return QRectF(double(float(centre - 10)), height() - kGradientMarkerBottom - 28, 20, 28);
}

// Gives -1 for a null marker or one a rebuild has dropped. Callers use the index for m_stops too,
// so both lists must keep the same length and order.
int VLGradientView::indexOfWell(VLGradientColorWell *well) const
{
    return int(m_wells.indexOf(well));
}

// Makes one marker per stop, null stops included, to keep the indices parallel. Old markers are
// hidden at once but deleted later, since a rebuild can run inside one of their own event
// handlers.
void VLGradientView::regenerateColorWells()
{
    for (VLGradientColorWell *well : std::as_const(m_wells)) {
        disconnect(well, nullptr, this, nullptr);
        well->hide();
        // The marker that started a drag lives until the drag ends.
        if (well != m_initiatingColorWell) {
            well->prepareForRemoval();
            well->deleteLater();
        }
    }
    m_wells.clear();
    for (const auto &stop : std::as_const(m_stops)) {
        auto *well = new VLGradientColorWell(this);
        const QRectF frame = markerFrameForPosition(stop ? stop->proportion() : 0);
        well->move(int(std::floor(frame.x())), int(std::floor(frame.y())));
        if (stop && stop->color())
            well->setThemedColor(stop->color(), true);
        well->setGradientView(this);
        // Connected after the colour is set, so that filling in a marker is not taken for an edit
        // by the user.
        connect(well, &VLThemedColorwell::themedColorChanged, this, [this, well] { wellColorChanged(well); });
        well->show();
        m_wells << well;
    }
    update();
}

// Null stops are left out, so the result can be shorter than m_stops and its indices must not be
// used for markers. A colour that is missing or can't be resolved counts as black.
QGradientStops VLGradientView::gradientStops() const
{
    const auto colorSet = VLThemedColor::currentColorSet();
    QGradientStops stops;
    for (const auto &stop : m_stops) {
        if (!stop)
            continue;
        const auto value = stop->color();
        QColor resolved = value ? value->colorWithColorSet(colorSet.get()) : QColor(Qt::black);
        if (!resolved.isValid())
            resolved = Qt::black;
        stops << QGradientStop(std::clamp(double(stop->proportion()), 0.0, 1.0), resolved);
    }
    // Equal positions keep their array order.
    std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return stops;
}

// Positions before the first or after the last stop take the colour of that end. Between two stops
// each channel is mixed in proportion: with stops at 0.2 and 0.6, position 0.3 gives t = 0.25,
// three parts of the first colour and one of the second.
QColor VLGradientView::interpolatedColorAt(double position) const
{
    const QGradientStops stops = gradientStops();
    if (stops.isEmpty())
        return Qt::white;
    if (position <= stops.first().first)
        return stops.first().second;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const auto &a = stops.at(i - 1), &b = stops.at(i);
        if (position > b.first)
            continue;
        const double span = b.first - a.first;
        const double t = span > 0 ? (position - a.first) / span : 1.0;
        const auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
        return QColor::fromRgbF(mix(a.second.redF(), b.second.redF()), mix(a.second.greenF(), b.second.greenF()),
                                mix(a.second.blueF(), b.second.blueF()), mix(a.second.alphaF(), b.second.alphaF()));
    }
    return stops.last().second;
}

// The new stop goes to the end whatever its position, so its marker is the last one after the
// rebuild; draggingEntered counts on that.
void VLGradientView::appendStop(double position, const VLThemedColor &color)
{
    m_stops.append(std::make_shared<VLProportionAndColorHolder>(float(position), color));
    emit proportionsAndColorsChanged();
    updateBinding();
    regenerateColorWells();
}

void VLGradientView::addStopAt(double position)
{
    // The colour is read before the stop is added, so the new stop takes the colour already shown
    // there.
    const auto color = VLThemedColor::themedColorForColor(interpolatedColorAt(position));
    appendStop(position, color.value_or(VLThemedColor::automaticColor()));
}

// The origin comes from the stop's position rather than the widget's, because move() was given
// floored coordinates: 100 instead of 100.5, for example.
void VLGradientView::startMoving(VLGradientColorWell *well)
{
    const int index = indexOfWell(well);
    m_movingWellOriginalOrigin = index >= 0 && m_stops.at(index)
                                     ? markerFrameForPosition(m_stops.at(index)->proportion()).topLeft()
                                     : QPointF(well->pos());
}

// A marker that is no longer listed is logged and answered with true, so that the caller starts no
// drag for it.
bool VLGradientView::tryToMoveColor(VLGradientColorWell *well, QPointF offset)
{
    const int index = indexOfWell(well);
    if (index < 0) {
        VLLogError(kGradientMissingWell);
        return true;
    }
    const double w = barWidth();
    // Each step is computed from the origin at the press, so rounding does not add up. With a bar
    // width of 200, an origin of 100.5 and the pointer 20 to the right, offset.x is -20 and the
    // position (130.5 - 10.5) / 200 = 0.6.
    const double position =
        w > 0 ? std::clamp(double(float(((m_movingWellOriginalOrigin.x() - offset.x() + 10) - 10.5) / w)), 0.0, 1.0)
              : 0.0;
    const auto old = m_stops.at(index);
    // Stored before the write below, so that a list coming back with the same objects causes no
    // rebuild and this marker stays valid for move().
    m_stops[index] = std::make_shared<VLProportionAndColorHolder>(float(position), old ? old->color() : std::nullopt);
    emit proportionsAndColorsChanged();
    updateBinding();
    const QRectF frame = markerFrameForPosition(position);
    well->move(int(std::floor(frame.x())), int(std::floor(frame.y())));
    update();
    // Tears off once the pointer is more than 5.5 below the press, as 8.5 - 5.5 = 3. Three stops
    // are required so that two remain. The colour is remembered because leaving the editor removes
    // the stop, and coming back has to create it anew.
    if (kGradientMarkerBottom - offset.y() < kGradientTearOffOriginY && m_stops.size() >= 3) {
        m_draggingColorWell = well;
        m_carriedColor = well->themedColor();
        return false;
    }
    return true;
}

void VLGradientView::setInitiatingColorWell(VLGradientColorWell *well)
{
    VLGradientColorWell *previous = m_initiatingColorWell;
    m_initiatingColorWell = well;
    // A previous marker still in the list is in use and stays. One that a rebuild has dropped was
    // spared there for the drag's sake, so it is disposed of here.
    if (previous && previous != well && !m_wells.contains(previous)) {
        previous->prepareForRemoval();
        previous->deleteLater();
    }
}

void VLGradientView::moveCarriedStopTo(double position)
{
    const int index = indexOfWell(m_draggingColorWell);
    if (index < 0)
        return;
    const auto old = m_stops.at(index);
    // A new stop object: the old one may be held by the records' undo.
    m_stops[index] = std::make_shared<VLProportionAndColorHolder>(float(position), old ? old->color() : std::nullopt);
    emit proportionsAndColorsChanged();
    updateBinding();
    const QRectF frame = markerFrameForPosition(position);
    m_draggingColorWell->move(int(std::floor(frame.x())), int(std::floor(frame.y())));
    update();
}

// A stop that is still listed just moves. A torn stop that was removed on the way out is added
// again with its remembered colour, anywhere over the editor, while a plain colour has to be over
// the bar. A stop drag without a remembered colour takes its colour from the drag data.
void VLGradientView::draggingEntered(QPointF point, const QMimeData *data)
{
    const double position = positionForX(point.x());
    const bool stopDrag = data && data->hasFormat(VLGradientStopPboardType);
    if (m_draggingColorWell && m_wells.contains(m_draggingColorWell)) {
        moveCarriedStopTo(position);
        return;
    }
    std::optional<VLThemedColor> color;
    if (stopDrag && m_carriedColor)
        color = m_carriedColor;
    else if (stopDrag || barRect().contains(point))
        color = gradientCarriesColor(data) ? VLThemedColor::themedColorFromPasteboard(data) : std::nullopt;
    if (!color)
        return;
    appendStop(position, *color);
    m_draggingColorWell = m_wells.isEmpty() ? nullptr : m_wells.last();
    m_carriedColor = color;
}

void VLGradientView::draggingUpdated(QPointF point, const QMimeData *data)
{
    if (!rect().contains(point.toPoint())) {
        draggingExited(point);
        return;
    }
    if (m_draggingColorWell && m_wells.contains(m_draggingColorWell)) {
        moveCarriedStopTo(positionForX(point.x()));
        return;
    }
    // A colour that came in beside the bar has added no stop yet, so entering is tried again with
    // each move until it reaches the bar.
    if (barRect().contains(point) || (data && data->hasFormat(VLGradientStopPboardType)))
        draggingEntered(point, data);
}

void VLGradientView::draggingExited(QPointF point)
{
    if (rect().contains(point.toPoint())) {
        // Qt also sends the editor a leave when the pointer passes onto a child marker. That is no
        // real exit, so the drag goes on as an update; without this the carried stop would vanish
        // on touching a marker.
        for (VLGradientColorWell *well : std::as_const(m_wells)) {
            if (well->geometry().contains(point.toPoint())) {
                draggingUpdated(point, nullptr);
                return;
            }
        }
    }
    const int index = indexOfWell(m_draggingColorWell);
    if (index < 0) {
        if (m_draggingColorWell)
            VLLogError(QStringLiteral("Error: dragging colorwell was not found in my subviews in dragging exited!"));
        m_draggingColorWell = nullptr;
        return;
    }
    // The remembered colour is kept, so that a return can add the stop again. A marker that
    // started the drag survives the rebuild below, as it is the initiating one.
    m_stops.removeAt(index);
    emit proportionsAndColorsChanged();
    updateBinding();
    m_draggingColorWell = nullptr;
    regenerateColorWells();
}

void VLGradientView::concludeDragOperation()
{
    m_draggingColorWell = nullptr;
    update();
}

void VLGradientView::draggingEnded(QPointF pointOnScreen, bool outside)
{
    VLLogDebug(QStringLiteral("Dragging Ended"));
    m_draggingColorWell = nullptr;
    m_carriedColor.reset();
    VLGradientColorWell *torn = m_initiatingColorWell;
    // Nothing fades when the drag ended inside the editor, when no marker started it or when the
    // marker is still listed, which means its stop was not removed.
    if (!outside || !torn || m_wells.contains(torn))
        return;
    // The stop went up in smoke: its marker fades out where it was let go.
    auto *poof = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    poof->setAttribute(Qt::WA_DeleteOnClose);
    poof->setAttribute(Qt::WA_TranslucentBackground);
    poof->setPixmap(torn->grab());
    // Half the size of the marker's frame, which centres the picture on the pointer.
    poof->move((pointOnScreen - QPointF(10, 14)).toPoint());
    poof->show();
    auto *fade = new QPropertyAnimation(poof, "windowOpacity", poof);
    fade->setDuration(250);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // Closing also deletes the label, and the animation with it as its child.
    connect(fade, &QPropertyAnimation::finished, poof, &QWidget::close);
    fade->start();
}

void VLGradientView::wellColorChanged(VLGradientColorWell *well)
{
    const int index = indexOfWell(well);
    if (index < 0) {
        VLLogError(kGradientMissingWell);
        return;
    }
    const auto old = m_stops.at(index);
    // Only the colour is taken from the marker; the position stays that of the old stop. The list
    // keeps its length, so no rebuild is needed.
    m_stops[index] = std::make_shared<VLProportionAndColorHolder>(old ? old->proportion() : 0.0f, well->themedColor());
    emit proportionsAndColorsChanged();
    updateBinding();
    update();
}

bool VLGradientView::overMarker(QPointF point) const
{
    QPainterPath all;
    const double w = barWidth();
    for (const auto &stop : m_stops) {
        // The same x that markerFrameForPosition gives, computed without the detour over the
        // centre: for a bar width of 200 and position 0.5 both are 100.5.
        const double shift = double(float(std::round(w * (stop ? stop->proportion() : 0)) + 0.5));
        all.addPath(VLGradientColorWell::borderBezierPath().translated(shift, kGradientMarkerBottom));
    }
    // The outlines are y-up from the bottom edge.
    return all.contains(QPointF(point.x(), height() - point.y()));
}

void VLGradientView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bar = barRect();
    // White lies under the gradient so that translucent stops have a defined ground. The markers
    // are child widgets and paint themselves.
    painter.fillRect(bar, Qt::white);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setStops(gradientStops());
    if (!gradient.stops().isEmpty())
        painter.fillRect(bar, gradient);
    painter.setPen(QPen(gradientDisabledTextColor(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bar);
}

void VLGradientView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The height of the press is not checked, and x is clamped: a press left of the bar adds a
    // stop at 0.
    addStopAt(positionForX(event->position().x()));
}

void VLGradientView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    // At height 56 this spans y = 7.5 to 43.5, the bar and the upper part of the marker row.
    const QRectF cursorArea(10.5, height() - 12.5 - 36, barWidth(), 36);
    if (cursorArea.contains(point) && !overMarker(point))
        setCursor(gradientAddColorCursor());
    else
        unsetCursor();
}

void VLGradientView::leaveEvent(QEvent *)
{
    unsetCursor();
}

// Stops hold relative positions, so a new width only moves the markers; nothing is written to the
// binding.
void VLGradientView::resizeEvent(QResizeEvent *)
{
    for (qsizetype i = 0; i < m_wells.size() && i < m_stops.size(); ++i) {
        const QRectF frame = markerFrameForPosition(m_stops.at(i) ? m_stops.at(i)->proportion() : 0);
        m_wells.at(i)->move(int(std::floor(frame.x())), int(std::floor(frame.y())));
    }
}

void VLGradientView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!gradientCarriesColor(event->mimeData()))
        return;
    draggingEntered(event->position(), event->mimeData());
    // Accepted even beside the bar, since Qt sends no further drag moves to a widget that refuses
    // the enter.
    event->acceptProposedAction();
}

void VLGradientView::dragMoveEvent(QDragMoveEvent *event)
{
    draggingUpdated(event->position(), event->mimeData());
    event->acceptProposedAction();
}

void VLGradientView::dragLeaveEvent(QDragLeaveEvent *)
{
    // The leave event carries no position, so the cursor is asked; draggingExited needs the point
    // to tell a real exit from a step onto a marker.
    draggingExited(mapFromGlobal(QCursor::pos()));
}

void VLGradientView::dropEvent(QDropEvent *event)
{
    concludeDragOperation();
    event->acceptProposedAction();
}
