/*
 * Shows a white bubble with a round icon tag over the canvas, stacks editor rows in it and closes
 * it when the pointer is pressed elsewhere. The anchor and the content frame are kept in zoomed
 * units, that is map points times the zoom; the factor 1/zoom turns them into map points for the
 * scene, which keeps the bubble's size steady on screen. updateContentFrameWithContentSize has to
 * run before stackViews, which builds the bubble from the frame and tag side it sets. The event
 * filter sends keys to the rows and decides which presses close the bubble, until m_closed ends
 * all handling. The static helpers build and lay out the widgets used in the rows.
 */
#include "canvas/interaction/VLSActionItemView.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "layers/VLPixelAlignmentHelper.h"
#include "platform/VLAttributedString.h"
#include "platform/VLLinkTextField.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationCenter.h"

#include <QApplication>
#include <QBoxLayout>
#include <QColor>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QTransform>
#include <QUrl>
#include <QWidget>

#include <cmath>

namespace {

// An editor row's height, and the width its name is shown before and at most.
constexpr int kEditorRowHeight = 22;
constexpr int kRowNameWidth = 200;
constexpr int kMaximumRowNameWidth = 280;

// Room around the rows inside the bubble, and the tag's strip.
constexpr double kBubbleSideMargin = 5;
constexpr double kBubbleTopMargin = 3;
constexpr double kTagWidth = 20;
// The tag circle's centre: 12 in from the tag's side, 20 from its end.
constexpr double kTagCentreInset = 12;
constexpr double kTagCentreFromEnd = 20;
// The bubble view is the bubble grown by this much for its shadow.
constexpr double kShadowRoom = 10;
constexpr double kShadowDrop = 4;
// Where the rows start in the bubble view.
constexpr double kFirstRowY = 9;
// These follow from the margins above: shadow room 10, tag strip 20 and side margin 5 make 35 with
// the tag on the left, while 10 and 5 make 15 with it on the right. The first row's 9 is the
// shadow room 10 less the drop of 4, plus the top margin 3. Change them together.
constexpr double kRowXWithTagLeft = 35;
constexpr double kRowXWithTagRight = 15;

// Appends a corner of a closed outline: a line from the current point
// towards `corner` and an arc of `radius` tangent to that line and to the
// line from `corner` to `next` (PostScript's arct).
void appendCorner(QPainterPath &path, const QPointF &corner, const QPointF &next, double radius)
{
    const QPointF from = path.currentPosition();
    const auto unit = [](const QPointF &v) {
        // A vector of no length gives a zero vector rather than a division by zero.
        const double length = std::hypot(v.x(), v.y());
        return length > 0 ? v / length : QPointF();
    };
    const QPointF u1 = unit(from - corner);
    const QPointF u2 = unit(next - corner);
    // Rounding can push the product of two unit vectors slightly past 1, for which acos gives no
    // number.
    const double cosine = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const double angle = std::acos(cosine);
    // Here the two lines run along each other and there is no corner to round: at angle 0 the
    // divisions below would be by zero, and at 180 degrees the bisector has no direction.
    if (angle < 1e-6 || std::abs(angle - M_PI) < 1e-6) {
        path.lineTo(corner);
        return;
    }
    const double toTangent = radius / std::tan(angle / 2);
    const QPointF t1 = corner + u1 * toTangent;
    const QPointF t2 = corner + u2 * toTangent;
    const QPointF bisector = unit(u1 + u2);
    const QPointF centre = corner + bisector * (radius / std::sin(angle / 2));
    path.lineTo(t1);
    // Qt's angles grow counter-clockwise as seen on a y-down screen.
    const auto degrees = [&](const QPointF &p) {
        return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180 / M_PI;
    };
    // The sweep is brought within 180 degrees so that the arc takes the short way round. From 170
    // to -170 the difference is -340, which becomes 20.
    double sweep = degrees(t2) - degrees(t1);
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), degrees(t1), sweep);
}

} // namespace

// --- The overlay --------------------------------------------------------------------------------

VLSActionItemView::VLSActionItemView(VLSCanvasView *canvas, const QPointF &anchorPoint) : VLSCanvasOverlay(canvas)
{
    const double zoom = canvas ? canvas->viewScale() : 1.0;
    // The anchor is kept in map units, before any pixel alignment, so that it can be zoomed afresh
    // each time without rounding adding up. At zoom 2 the point (200, 100) is kept as (100, 50),
    // and at zoom 3 it gives (300, 150).
    m_anchorMapPoint = zoom > 0 ? anchorPoint / zoom : anchorPoint;
    setAnchorPoint(anchorPoint);
}

VLSActionItemView::~VLSActionItemView()
{
    stopWatchingCanvas();
    // The rows belong to their controllers. Left inside, they would be deleted as children of the
    // host widget, which the proxy owns and takes down with the overlay.
    releaseStackedViews();
}

void VLSActionItemView::setAnchorPoint(const QPointF &point)
{
    VLSCanvasView *canvas = mapView();
    const double ratio = canvas ? canvas->devicePixelRatioF() : 1.0;
    m_anchorPoint =
        VLPixelAlignmentHelper::positionPointBetweenDevicePixels(point, QTransform::fromScale(ratio, ratio));
}

QImage VLSActionItemView::whiteIcon(const QImage &icon)
{
    QImage white = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&white);
    // SourceIn keeps the alpha already in the image and replaces the colour, so the icon turns
    // white with its soft edges intact.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(white.rect(), Qt::white);
    return white;
}

// Turns zoomed units into map units: 0.5 at zoom 2. A zoom of zero or less gives 1, so callers may
// divide by the result.
double VLSActionItemView::conversionFactor() const
{
    VLSCanvasView *canvas = mapView();
    const double zoom = canvas ? canvas->viewScale() : 1.0;
    return zoom > 0 ? 1.0 / zoom : 1.0;
}

QRectF VLSActionItemView::overlayBounds() const
{
    VLSCanvasView *canvas = mapView();
    // Without a canvas the bounds are empty, no place fits, and placeBubble falls back to its last
    // choice.
    return canvas ? canvas->canvasMapRect() : QRectF();
}

// Tries four places in turn, each with the tag's centre on the anchor, and takes the first that
// lies wholly within the bounds. With the anchor at (450, 100), content of 200 by 44, s of 1 and
// bounds of 500 by 400, the bubble is 230 by 50: the first two reach x 668, and the third, from
// (232, 80) to (462, 130), fits.
int VLSActionItemView::placeBubble(const QPointF &anchor, const QSizeF &contentSize, double s, const QRectF &bounds,
                                   QRectF *frame)
{
    const double W = contentSize.width() + 2 * kBubbleSideMargin + kTagWidth;
    const double H = contentSize.height() + 2 * kBubbleTopMargin;
    const double ax = anchor.x(), ay = anchor.y();
    const QRectF candidates[4] = {
        QRectF(ax - kTagCentreInset, ay - kTagCentreFromEnd, W, H),
        QRectF(ax - kTagCentreInset, ay + kTagCentreFromEnd - H, W, H),
        QRectF(ax + kTagCentreInset - W, ay - kTagCentreFromEnd, W, H),
        QRectF(ax + kTagCentreInset - W, ay + kTagCentreFromEnd - H, W, H),
    };
    // When nothing fits, the last place is used even though it sticks out. The index is returned
    // as the tag position, so the order of the candidates must match the values of the position
    // constants.
    int position = TagRightBottom;
    for (int k = 0; k < 4; ++k) {
        // The candidates are in zoomed units and the bounds in map units, so each is scaled by s
        // for the test only; the frame handed back stays unscaled.
        const QRectF inMap(candidates[k].topLeft() * s, candidates[k].size() * s);
        if (bounds.contains(inMap)) {
            position = k;
            break;
        }
    }
    if (frame)
        *frame = candidates[position];
    return position;
}

void VLSActionItemView::updateContentFrameWithContentSize(const QSizeF &size)
{
    const double s = conversionFactor();
    m_tagPosition = placeBubble(m_anchorPoint, size, s, overlayBounds(), &m_contentFrame);
    // Before initialization is complete the canvas is not scrolled; initializationComplete does
    // that for the frame set by then.
    if (isInitialized()) {
        if (VLSCanvasView *canvas = mapView())
            canvas->ensureVisible(QRectF(m_contentFrame.topLeft() * s, m_contentFrame.size() * s), 0, 0);
    }
}

// Takes the rows out without deleting them; they have no parent afterwards and are their owners'
// to delete. Each is hidden first, since a visible widget without a parent would be a window of
// its own. A row destroyed in the meantime reads as null and is skipped.
void VLSActionItemView::releaseStackedViews()
{
    for (const QPointer<QWidget> &view : std::as_const(m_stackedViews)) {
        if (view) {
            view->hide();
            view->setParent(nullptr);
        }
    }
    m_stackedViews.clear();
}

void VLSActionItemView::stackViews(const QList<QWidget *> &views)
{
    // The rows leave the old bubble before it goes: their owners keep them.
    releaseStackedViews();
    if (!m_rowsHost) {
        // The rows sit in one transparent widget shown through one proxy,
        // both kept for the overlay's life: a row may be inside one of its
        // own buttons' clicks when the bubble is rebuilt.
        m_rowsHost = new QWidget;
        m_rowsHost->setAttribute(Qt::WA_TranslucentBackground);
        m_rowsHost->setAttribute(Qt::WA_NoSystemBackground);
        QPalette palette = m_rowsHost->palette();
        palette.setColor(QPalette::Window, Qt::transparent);
        m_rowsHost->setPalette(palette);
        m_rowsProxy = new QGraphicsProxyWidget(this);
        m_rowsProxy->setWidget(m_rowsHost);
    }
    // Moves the proxy from the old bubble back to the overlay before the bubble is deleted. As a
    // child of the bubble it would be deleted too, along with the host widget.
    m_rowsProxy->setParentItem(this);
    delete m_container;
    m_container = nullptr;

    const double s = conversionFactor();
    // The bubble item is larger than the content frame to hold the shadow: a frame at (88, 80) of
    // 410 by 96 gives an item at (78, 74) of 430 by 116. paint() works its way back from these
    // numbers.
    const QRectF frame(m_contentFrame.x() - kShadowRoom, m_contentFrame.y() - kShadowRoom + kShadowDrop,
                       m_contentFrame.width() + 2 * kShadowRoom, m_contentFrame.height() + 2 * kShadowRoom);
    m_container = new VLSActionItemContainerView(QRectF(QPointF(), frame.size()), this);
    // The position is converted to map units and the item scaled by the same factor, so the view's
    // zoom cancels out. At zoom 2 the item is drawn at half scale and looks the same size as at
    // zoom 1.
    m_container->setPos(frame.topLeft() * s);
    m_container->setScale(s);

    const double x =
        m_tagPosition == TagLeftTop || m_tagPosition == TagLeftBottom ? kRowXWithTagLeft : kRowXWithTagRight;
    int y = 0, width = 0;
    for (QWidget *view : views) {
        if (!view)
            continue;
        // Setting a parent hides a widget, so show() has to come after it.
        view->setParent(m_rowsHost);
        view->move(0, y);
        view->show();
        y += view->height();
        width = std::max(width, view->width());
        m_stackedViews.append(view);
    }
    // The host has no layout, so it is sized by hand to the widest row and the sum of the heights;
    // two rows of 22 make 44.
    m_rowsHost->resize(width, y);
    m_rowsProxy->setParentItem(m_container);
    m_rowsProxy->setPos(x, kFirstRowY);
    // giveKeysToField reaches the proxy through the bubble, so each new bubble has to be told of
    // it.
    m_container->setRowsProxy(m_rowsProxy);
    m_container->update();
}

void VLSActionItemView::initializationComplete()
{
    VLSCanvasOverlay::initializationComplete();
    VLSCanvasView *canvas = mapView();
    if (!canvas)
        return;
    // From here on a change of zoom reaches mapViewScaleChanged, until stopObserving or the
    // destructor ends the watching.
    watchCanvas([this] { mapViewScaleChanged(); });
    const double s = conversionFactor();
    canvas->ensureVisible(QRectF(m_contentFrame.topLeft() * s, m_contentFrame.size() * s), 0, 0);
}

void VLSActionItemView::stopObserving()
{
    stopWatchingCanvas();
    // Marks the overlay closed without removing it or moving the focus, so a later closeOverlay
    // returns at once.
    m_closed = true;
}

void VLSActionItemView::mapViewScaleChanged()
{
    VLSCanvasView *canvas = mapView();
    if (!canvas || m_closed)
        return;
    // The icon's zoomed place moves with the zoom; the bubble keeps its size.
    setAnchorPoint(m_anchorMapPoint * canvas->viewScale());
    // setAnchorPoint only stores the point; the bubble on screen does not move until the content
    // is laid out again.
    refreshContent();
}

bool VLSActionItemView::takesPointerAtPoint(const QPointF &mapPoint) const
{
    if (m_closed)
        return false;
    const double s = conversionFactor();
    // The frame is in zoomed units, so the map point is converted first: at zoom 2, (50, 45)
    // becomes (100, 90). The shadow lies outside the frame, and a press on it counts as outside.
    return s > 0 && m_contentFrame.contains(mapPoint / s);
}

void VLSActionItemView::mouseDown(const QPointF &mapPoint)
{
    if (!takesPointerAtPoint(mapPoint))
        closeOverlay();
}

void VLSActionItemView::closeOverlay()
{
    if (m_closed)
        return;
    // Set before anything else, so that a second call brought on by the removal or the change of
    // focus ends at the check above.
    m_closed = true;
    if (VLSCanvasView *canvas = mapView()) {
        // The overlay goes once the event being handled is over.
        canvas->removeOverlay(this);
        if (QWidget *top = canvas->window())
            top->activateWindow();
        canvas->setFocus(Qt::OtherFocusReason);
    }
}

// Returning true ends the event here, and false lets it go on as usual. Once the overlay is closed
// everything goes through untouched, even though the overlay itself may live a little longer.
bool VLSActionItemView::eventFilter(QObject *watched, QEvent *event)
{
    VLSCanvasView *canvas = mapView();
    if (!canvas || m_closed)
        return false;
    if (watched == canvas->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPointF mapPoint = canvas->mapToScene(mouse->position().toPoint());
            if (takesPointerAtPoint(mapPoint))
                return false; // the rows' widgets, through the canvas's scene
            // The press that closes the bubble is used up by it and does not also act on the
            // canvas beneath.
            closeOverlay();
            return true;
        }
        case QEvent::DragEnter:
            // A drag closes the editor and is refused.
            event->ignore();
            closeOverlay();
            return true;
        default:
            return false;
        }
    }
    if (watched == canvas) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // Escape is taken before the focused field can see it; the other keys fall through to
            // the scene.
            if (key->key() == Qt::Key_Escape) {
                cancelOperation();
                return true;
            }
            [[fallthrough]];
        }
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            // The row field with the focus has the keys, not the canvas's
            // own key handling.
            if (QGraphicsScene *scene = canvas->scene())
                QApplication::sendEvent(scene, event);
            return true;
        default:
            return false;
        }
    }
    return false;
}

// --- The bubble ---------------------------------------------------------------------------------

VLSActionItemContainerView::VLSActionItemContainerView(const QRectF &frame, VLSActionItemView *actionItemView)
    : QGraphicsItem(actionItemView), m_bounds(frame), m_actionItemView(actionItemView)
{
}

VLSActionItemContainerView::~VLSActionItemContainerView() = default;

QPainterPath VLSActionItemContainerView::outlineForTagPosition(int position, const QRectF &R)
{
    const double x = R.x(), y = R.y(), w = R.width(), h = R.height();
    QPainterPath path;
    path.moveTo(x + 20.5, y + 30.5);
    appendCorner(path, {x + 20.5, y + h - 0.5}, {x + w / 2, y + h - 0.5}, 9);
    appendCorner(path, {x + w - 0.5, y + h - 0.5}, {x + w - 0.5, y + h / 2}, 9);
    appendCorner(path, {x + w - 0.5, y + 0.5}, {x + w / 2, y + 0.5}, 9);
    appendCorner(path, {x + 20.5, y + 0.5}, {x + 20.5, y + 9.5}, 9);
    path.lineTo(x + 20.5, y + 9.5);
    appendCorner(path, {x + 0.5, y + 9.5}, {x + 0.5, y + 20.5}, 11);
    appendCorner(path, {x + 0.5, y + 30.5}, {x + 20.5, y + 30.5}, 11);
    path.closeSubpath();
    // The other positions mirror the first within R.
    const bool flipX = position == VLSActionItemView::TagRightTop || position == VLSActionItemView::TagRightBottom;
    const bool flipY = position == VLSActionItemView::TagLeftBottom || position == VLSActionItemView::TagRightBottom;
    if (!flipX && !flipY)
        return path;
    // The scaling acts on a point first and the shift second, so x turns into 2 * R.x + width - x.
    // With R starting at 10 and 410 wide, 10 becomes 420 and 420 becomes 10, which keeps the shape
    // inside R.
    QTransform mirror;
    mirror.translate(flipX ? 2 * x + w : 0, flipY ? 2 * y + h : 0);
    mirror.scale(flipX ? -1 : 1, flipY ? -1 : 1);
    return mirror.map(path);
}

// Uses the same insets as placeBubble, which is what makes the disc sit on the anchor in all four
// positions. A tag moved here but not there would no longer cover the icon's place.
QRectF VLSActionItemContainerView::discRectForTagPosition(int position, const QRectF &R)
{
    const bool right = position == VLSActionItemView::TagRightTop || position == VLSActionItemView::TagRightBottom;
    const bool bottom = position == VLSActionItemView::TagLeftBottom || position == VLSActionItemView::TagRightBottom;
    const QPointF centre(right ? R.right() - kTagCentreInset : R.left() + kTagCentreInset,
                         bottom ? R.bottom() - kTagCentreFromEnd : R.top() + kTagCentreFromEnd);
    return QRectF(centre.x() - 8.5, centre.y() - 8.5, 17, 17);
}

void VLSActionItemContainerView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Undoes the enlargement made in stackViews: an item of 430 by 116 gives R at (10, 6) of 410
    // by 96, exactly the content frame. The pointer test uses that frame, so what is drawn and
    // what takes presses agree.
    const QRectF R =
        m_bounds.adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom).translated(0, -kShadowDrop);
    const int position = m_actionItemView ? m_actionItemView->tagPosition() : 0;
    const QPainterPath outline = outlineForTagPosition(position, R);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The shadow: black at half opacity, 4 down, softened over 10 points.
    for (int k = 5; k >= 1; --k) {
        // Stroke widths run 10, 8, 6, 4, 2, and half of each lies outside the outline, so the
        // passes reach from 5 down to 1 points out. Each adds black at alpha 21, which is 0.5 *
        // 255 / 6 cut to a whole number, and the shadow darkens inwards where they overlap.
        QPainterPathStroker stroker;
        stroker.setWidth(2.0 * k);
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath soft = stroker.createStroke(outline).united(outline).translated(0, kShadowDrop);
        painter->fillPath(soft, QColor(0, 0, 0, int(0.5 * 255 / 6)));
    }
    // The shadow passes fill the whole shape, so the white has to come after them to cover the
    // inside.
    painter->fillPath(outline, Qt::white);
    // The thinnest line the device draws, in the window frame's colour.
    QPen pen(QApplication::palette().color(QPalette::Shadow));
    pen.setWidth(0);
    painter->strokePath(outline, pen);
    painter->restore();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF disc = discRectForTagPosition(position, R);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 255));
    painter->drawEllipse(disc);
    // Without an icon the blue disc stays plain. The icon is 14 across, centred in the disc of 17.
    if (m_actionItemView && !m_actionItemView->anchorImage().isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->drawImage(QRectF(disc.center() - QPointF(7, 7), QSizeF(14, 14)), m_actionItemView->anchorImage());
    }
    painter->restore();
}

void VLSActionItemView::giveKeysToField(QLineEdit *field)
{
    // A field that already has the focus is left alone, since selecting its text again would make
    // the user's next key replace what was typed.
    if (!field || field->hasFocus())
        return;
    // Keys arrive through the scene, which hands them to its focus item. The proxy must therefore
    // have the scene's focus before the field's own focus counts.
    if (QGraphicsProxyWidget *proxy = m_container ? m_container->rowsProxy() : nullptr)
        proxy->setFocus(Qt::OtherFocusReason);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

// Adds the name field and the three buttons below what the layout already holds. The widgets are
// children of the editing view, and the caller connects their signals from the returned pointers.
VLSActionItemView::EditingRowControls VLSActionItemView::addNameAndButtonRows(QWidget *editingView, QBoxLayout *layout)
{
    EditingRowControls controls;
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(VLLocalizedString("Name:"), editingView));
    controls.displayNameField = new QLineEdit(editingView);
    controls.displayNameField->setObjectName(QStringLiteral("displayNameField"));
    nameRow->addWidget(controls.displayNameField, 1);
    layout->addLayout(nameRow);
    auto *buttons = new QHBoxLayout;
    controls.deleteButton = new QPushButton(VLLocalizedString("Delete"), editingView);
    controls.cancelButton = new QPushButton(VLLocalizedString("Cancel"), editingView);
    controls.saveButton = new QPushButton(VLLocalizedString("Save"), editingView);
    controls.saveButton->setDefault(true);
    buttons->addWidget(controls.deleteButton);
    // The stretch keeps Delete at the left end, apart from Cancel and Save at the right.
    buttons->addStretch(1);
    buttons->addWidget(controls.cancelButton);
    buttons->addWidget(controls.saveButton);
    layout->addLayout(buttons);
    return controls;
}

VLLinkTextField *VLSActionItemView::addLinkField(QWidget *displayingView)
{
    auto *field = new VLLinkTextField(displayingView);
    field->setCanCopyURLs(true);
    // A height of 18 at y 2 centres the field in the row of 22. The width is a starting value that
    // placeLinkRow replaces.
    field->setGeometry(0, 2, kRowNameWidth, kEditorRowHeight - 4);
    return field;
}

QPushButton *VLSActionItemView::addFlatButton(QWidget *displayingView, const QString &title)
{
    auto *button = new QPushButton(title, displayingView);
    button->setFlat(true);
    button->setCursor(Qt::ArrowCursor);
    button->resize(std::max(40, button->sizeHint().width()), kEditorRowHeight);
    return button;
}

// Lays the row out from left to right and fits its width to the content. A field 200 wide at x 0
// with controls of 40 and 50 puts them at 204 and 246, and the row ends at 296: a gap of 4 after
// the field, 2 between controls and none after the last.
void VLSActionItemView::placeLinkRow(QWidget *displayingView, VLLinkTextField *field, const QList<QWidget *> &controls,
                                     int width)
{
    const QRect frame = field->geometry();
    field->setGeometry(frame.x(), frame.y(), width, frame.height());
    int x = frame.x() + width + 4;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        controls.at(i)->move(x, 0);
        x += controls.at(i)->width() + (i + 1 < controls.size() ? 2 : 0);
    }
    displayingView->resize(x, kEditorRowHeight);
}

void VLSActionItemView::showLinkInRow(QWidget *displayingView, VLLinkTextField *field, const QList<QWidget *> &controls,
                                      const QString &text, const QUrl &target)
{
    VLAttributedString value(text);
    value.addAttributes({{VLTextAttribute::Link, target},
                         {VLTextAttribute::ForegroundColor, QColor(0, 0, 255)},
                         {VLTextAttribute::UnderlineStyle, 1}},
                        value.fullRange());
    field->setAttributedStringValue(value);
    // The size hint depends on the text, so it is read only after the text is set. A hint of 350
    // is cut to 280, while 120 stays 120.
    placeLinkRow(displayingView, field, controls, std::min(kMaximumRowNameWidth, field->sizeHint().width()));
}

// Copies the characters XML allows and leaves out the rest without a substitute, so "a", 0x01, "b"
// becomes "ab".
QString VLSActionItemView::xmlCleanedText(const QString &text, bool *removed)
{
    QString cleaned;
    cleaned.reserve(text.size());
    bool dropped = false;
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t c = it->unicode();
        // Characters above 0xFFFF take two units and are judged as one code point. A surrogate
        // without its partner keeps its own value, which falls in the gap between 0xD7FF and
        // 0xE000, and is dropped.
        const bool pair = it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(*it, *(it + 1));
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                             || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (allowed) {
            cleaned.append(*it);
            if (pair)
                cleaned.append(*(it + 1));
        } else {
            dropped = true;
        }
        // Steps over the second half of the pair, which the next round would otherwise see alone
        // and drop.
        if (pair)
            ++it;
    }
    // Callers that do not care pass null. When given, the flag is written in either case, so its
    // earlier value does not matter.
    if (removed)
        *removed = dropped;
    return cleaned;
}
