/*
 * Keeps a themed colour reference and shows it resolved against the current colour set. Choices
 * from the pop-up grid, the colour panel, the Automatic button and drops all meet in
 * setThemedColor, which stores the reference, tells the binding or the target, and then refreshes
 * the shown colour and the panel. A press is only noted; the release opens the pop-up from the
 * corner triangle or else toggles the well's active state, unless a move has turned it into a
 * drag. While the well is active, the panel's grid borrows its target and action.
 */
#include "inspectors/VLThemedColorwell.h"

#include "foundation/VLColor.h"
#include "inspectors/VLBinding.h"
#include "inspectors/VLThemedColorView.h"
#include "platform/VLLogger.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

VL_LOGGER(VLThemedColorwell)

namespace {

const QString kWellValueBinding = QStringLiteral("value");
const QString kWellSetAutomaticThemedColor = QStringLiteral("setAutomaticThemedColor");
// A themed colour's pasteboard form is a few hundred bytes; more is no
// colour of ours.
constexpr qsizetype kWellLargestThemedColorData = 64 * 1024;

QColor wellGray(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white));
}

// Used to compare colours without their opacity; the argument is a copy, so the caller's colour
// keeps its own.
QColor wellOpaque(QColor color)
{
    color.setAlphaF(1.0f);
    return color;
}

} // namespace

VLThemedColorwell::VLThemedColorwell(QWidget *parent) : VLColorWell(parent)
{
    setAcceptDrops(true);
}

VLThemedColorwell::~VLThemedColorwell()
{
    // Closes the pop-up and removes its event filter while this object is still whole, so no late
    // event reaches a half-destroyed well.
    prepareForRemoval();
}

QVariant VLThemedColorwell::themedColorVariant() const
{
    // Without a colour the variant is invalid, which receivers can tell apart from a real colour.
    return m_themedColor ? QVariant::fromValue(*m_themedColor) : QVariant();
}

QVariant VLThemedColorwell::actionValue() const
{
    // The action's value is the reference, not the resolved colour, so the receiver can keep
    // following the colour set.
    return themedColorVariant();
}

QColor VLThemedColorwell::resolvedColor() const
{
    // Black stands for no colour at all, red for a reference that could not be resolved.
    if (!m_themedColor)
        return Qt::black;
    const QColor resolved = m_themedColor->colorWithColorSet(VLThemedColor::currentColorSet().get());
    return resolved.isValid() ? resolved : QColor(255, 0, 0);
}

void VLThemedColorwell::setBordered(bool bordered)
{
    // More than looks: a well without a border ignores panel colours, clicks and drops, though its
    // colour can still be dragged out.
    m_bordered = bordered;
    update();
}

void VLThemedColorwell::setThemedColor(const std::optional<VLThemedColor> &color, bool forInitialization)
{
    // With no colour the well just shows black; nothing is written to the binding and no action is
    // sent from here.
    if (!color) {
        setColor(Qt::black);
        return;
    }
    // Stops echoes: a binding or panel that hands back the colour just set causes no second round.
    if (m_themedColor && m_themedColor->isEqualToThemedColor(*color))
        return;
    m_themedColor = *color;
    const QVariant value = QVariant::fromValue(*m_themedColor);
    // A binding takes precedence: a bound well does not send its action here. forInitialization
    // holds back the action, but not the write to the binding.
    VLBinding *binding = VLBinding::infoForBinding(this, kWellValueBinding);
    if (binding) {
        // What the binding itself shows is not written back.
        if (!binding->isUpdatingControl())
            binding->writeControlValue(value);
    } else if (target() && !action().isEmpty() && !forInitialization && targetHasMethod(target(), action())) {
        sendAction(value);
    }
    // Listeners can already read the new reference, but the resolved colour is passed to setColor
    // only afterwards.
    emit themedColorChanged();
    // The flag is saved and put back, so a call made in the middle of an activation does not end
    // it early.
    const bool wasActivating = isActivating();
    setActivating(forInitialization || wasActivating);
    setColor(resolvedColor());
    // The panel follows only an active well. Should it report this colour back, setPanelColor
    // recognises it and keeps the reference.
    if (isActive())
        VLColorPanel::sharedColorPanel()->setColor(VLColorWell::color());
    setActivating(wasActivating);
    update();
}

void VLThemedColorwell::setPanelColor(const QColor &color, bool forInitialization)
{
    if (!m_bordered || !color.isValid())
        return;
    const std::shared_ptr<VLDColorSet> colorSet = VLThemedColor::currentColorSet();
    // The panel knows plain colours only. If its colour matches the one the reference resolves to,
    // opacity aside, the reference stays and takes over the new alpha. A theme orange sent back at
    // alpha 0.5 thus remains a theme colour at 0.5 instead of becoming a fixed one.
    if (m_themedColor && m_themedColor->isFromTheme() && colorSet) {
        const QColor stored = m_themedColor->colorWithColorSet(colorSet.get());
        if (stored.isValid() && VLColor::hexString(wellOpaque(stored)) == VLColor::hexString(wellOpaque(color))) {
            VLThemedColor kept = *m_themedColor;
            kept.setAlpha(color.alphaF());
            VLLogDebug(QStringLiteral("Staying with themed color"));
            setThemedColor(kept, true);
            return;
        }
    }
    // A really different colour replaces the reference, and the link to the theme's cell goes with
    // it.
    setThemedColor(VLThemedColor::themedColorForColor(color), forInitialization);
}

void VLThemedColorwell::takeColorFromPanel(const QColor &color)
{
    // A colour coming from the panel counts as a user's choice, so the action may be sent.
    setPanelColor(color, false);
}

bool VLThemedColorwell::respondsToSelector(const QString &selector) const
{
    // For the Automatic colour, having the method is not enough: the answer depends on what the
    // well edits. Other selectors are settled by the method lookup.
    if (selector != kWellSetAutomaticThemedColor)
        return targetHasMethod(this, selector);
    if (VLBinding *binding = VLBinding::infoForBinding(this, kWellValueBinding)) {
        // A bound well is judged by its binding alone. The key path must contain "textColor" in
        // exactly this case: "style.textColor" passes, "fillColor" does not.
        return targetHasMethod(binding->observedObject(), kWellSetAutomaticThemedColor)
               && binding->observedKeyPath().contains(QLatin1String("textColor"));
    }
    if (!target() || action().isEmpty())
        return false;
    // Actions that take the automatic colour without the target being asked; for any other action
    // the target must say yes itself.
    static const QStringList textActions{updateTextColorAction(), QStringLiteral("updateUnderline:"),
                                         QStringLiteral("updateStrikethrough:")};
    if (textActions.contains(action()))
        return true;
    if (targetHasMethod(target(), QStringLiteral("canSetAutomaticColorForSelection"))) {
        bool answer = false;
        QMetaObject::invokeMethod(target(), "canSetAutomaticColorForSelection", Qt::DirectConnection,
                                  Q_RETURN_ARG(bool, answer));
        return answer;
    }
    return false;
}

void VLThemedColorwell::setAutomaticThemedColor()
{
    setThemedColor(VLThemedColor::automaticColor());
}

void VLThemedColorwell::themeColorClickedInColorPanel(VLThemedColorView *view)
{
    if (view)
        setThemedColor(view->clickedColor());
}

void VLThemedColorwell::colorClickedFromPopup(const QVariant &sender)
{
    // The sender is the grid or a themed colour. The pop-up closes in either case, even when no
    // colour could be read.
    if (const std::optional<VLThemedColor> chosen = VLThemedColorView::themedColorOfSender(sender))
        setThemedColor(*chosen);
    closePopup();
}

QPainterPath VLThemedColorwell::pathForTriangle() const
{
    // The small size must follow the same test as paintEvent. In a bordered well of 40 × 20 the
    // clickable corner is (25.5, 20), (40, 5.5), (40, 20); it runs right into the corner, beyond
    // the drawn triangle.
    const double legs = m_bordered && height() < 25 ? 14.5 : 23.0;
    const double right = width(), bottom = height();
    QPainterPath path;
    path.moveTo(right - legs, bottom);
    path.lineTo(right, bottom - legs);
    path.lineTo(right, bottom);
    path.closeSubpath();
    return path;
}

QRect VLThemedColorwell::popupGeometry(const QRect &wellOnScreen, const QSize &size, const QRect &available)
{
    // Starts right below the well, then is pushed back onto the screen. On 1920 × 1080, a 160 ×
    // 131 pop-up for a 40 × 24 well at (1850, 1000) starts at (1850, 1024) and ends at (1760,
    // 949). Edges are computed as start plus size because QRect's right() and bottom() are one
    // less.
    QRect frame(QPoint(wellOnScreen.left(), wellOnScreen.top() + wellOnScreen.height()), size);
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    if (frame.top() + frame.height() > available.top() + available.height())
        frame.moveTop(available.top() + available.height() - frame.height());
    if (frame.left() + frame.width() > available.left() + available.width())
        frame.moveLeft(available.left() + available.width() - frame.width());
    // The left edge is checked last and so wins: a pop-up wider than the screen keeps its left
    // side visible.
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    return frame;
}

void VLThemedColorwell::openPopup()
{
    if (m_popup)
        return;
    // The size decides whether the grid has an Automatic button, so it must be one of the two
    // required sizes exactly.
    const QSize size =
        VLThemedColorView::requiredSizeWithAutomaticTextButton(respondsToSelector(kWellSetAutomaticThemedColor));
    const QRect wellOnScreen(mapToGlobal(QPoint(0, 0)), this->size());
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // With no screen the area is the pop-up's own size at the well's corner, which places the
    // pop-up over the well.
    const QRect available = screen ? screen->availableGeometry() : QRect(wellOnScreen.topLeft(), size);
    const QRect frame = popupGeometry(wellOnScreen, size, available);
    // A strip at the well's height and as wide as the pop-up, grown by 2 on each side. The pointer
    // may rest there without closing the pop-up, which leaves time to move from the well into the
    // grid.
    m_trackingRect =
        QRect(frame.left(), wellOnScreen.top(), frame.width(), wellOnScreen.height()).adjusted(-2, -2, 2, 2);

    auto *popup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popup->setObjectName(QStringLiteral("themedColorPopup"));
    // closePopup only closes the widget; this attribute is what frees it, and the grid with it.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAutoFillBackground(true);
    // The pop-up closes when the pointer leaves, so moves without a pressed button must arrive
    // too. The grid turns tracking on for itself.
    popup->setMouseTracking(true);
    auto *view = new VLThemedColorView(QRect(QPoint(0, 0), size), popup);
    // With a target and an action set, the grid sends its picks here and starts no drags of its
    // own.
    view->setTarget(this);
    view->setAction(QStringLiteral("colorClickedFromPopup:"));
    view->setThemedColorSet(VLThemedColor::currentColorSet());
    popup->setGeometry(frame);
    popup->installEventFilter(this);
    // The grid covers the pop-up and receives most moves itself, so both widgets are watched.
    view->installEventFilter(this);
    m_popup = popup;
    m_popupView = view;
    popup->show();
    popup->raise();
}

void VLThemedColorwell::closePopup()
{
    if (!m_popup)
        return;
    QWidget *popup = m_popup;
    // Both fields are cleared before close(), so that a call coming back in while the widget
    // closes finds nothing left to do. The grid's filter may stay: eventFilter ignores events once
    // m_popup is null.
    m_popup = nullptr;
    m_popupView = nullptr;
    VLLogDebug(QStringLiteral("Removing child window: %1").arg(popup->objectName()));
    popup->removeEventFilter(this);
    popup->close();
}

bool VLThemedColorwell::pointerKeepsPopupOpen(const QPoint &global) const
{
    // The geometry of a top-level window is in screen coordinates, like the point. The outermost
    // pixel counts as outside, so a pointer stopped at the screen's edge can still close the
    // pop-up.
    return m_trackingRect.contains(global) || (m_popup && m_popup->geometry().adjusted(1, 1, -1, -1).contains(global));
}

bool VLThemedColorwell::eventFilter(QObject *watched, QEvent *event)
{
    if (m_popup && event->type() == QEvent::MouseMove && (watched == m_popup || watched == m_popupView)) {
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        if (!pointerKeepsPopupOpen(global)) {
            closePopup();
            // The move is swallowed, since the widget it was meant for is closing.
            return true;
        }
    }
    return VLColorWell::eventFilter(watched, event);
}

void VLThemedColorwell::prepareForRemoval()
{
    // May run more than once; the destructor calls it again. Afterwards there is no colour left to
    // drag, and resolvedColor gives black.
    closePopup();
    m_themedColor.reset();
}

void VLThemedColorwell::activate(bool exclusive)
{
    VLColorWell::activate(exclusive);
    // The panel's grid then sends picks straight to this well's target. If the target or action is
    // missing, the grid turns to the active wells and reaches this one through
    // themeColorClickedInColorPanel. Another kind of accessory view is left alone.
    if (auto *view = qobject_cast<VLThemedColorView *>(VLColorPanel::sharedColorPanel()->accessoryView())) {
        view->setTarget(target());
        view->setAction(action());
        view->update();
    }
}

void VLThemedColorwell::deactivate()
{
    // Tested before the base class deactivates the well. An inactive well must not clear the
    // target that another well has given the grid.
    if (isActive()) {
        if (auto *view = qobject_cast<VLThemedColorView *>(VLColorPanel::sharedColorPanel()->accessoryView())) {
            view->setTarget(nullptr);
            view->setAction(QString());
            view->update();
        }
    }
    VLColorWell::deactivate();
}

// --- Mouse, drag and drop --------------------------------------------------------------------------------

void VLThemedColorwell::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    // Nothing happens yet, because the press may still become a drag.
    m_tracking = true;
    m_pressPoint = event->position().toPoint();
}

void VLThemedColorwell::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking
        || (event->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    // Ends the tracking, so that the release after a drag neither opens the pop-up nor toggles the
    // well.
    m_tracking = false;
    closePopup();
    startDrag();
}

void VLThemedColorwell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    if (!m_bordered)
        return;
    // The pressed point decides, not the released one, so a slight slip off the triangle still
    // opens the pop-up.
    if (pathForTriangle().contains(QPointF(m_pressPoint))) {
        openPopup();
    } else if (isActive()) {
        deactivate();
    } else {
        activate(true);
    }
}

void VLThemedColorwell::startDrag()
{
    if (!m_themedColor)
        return;
    // Created on the heap with a parent, as Qt requires, so that it can be cleaned up once the
    // drag is over.
    auto *drag = new QDrag(this);
    drag->setMimeData(VLThemedColorView::mimeDataForColor(*m_themedColor));
    drag->setPixmap(VLThemedColorView::dragImageForColor(*m_themedColor));
    drag->setHotSpot(QPoint(8, 4));
    drag->exec(Qt::CopyAction);
}

void VLThemedColorwell::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Looks only at the offered formats; the data itself is read and measured when it is dropped.
    if (m_bordered && data && (data->hasFormat(VLThemedColorPboardType) || data->hasColor()))
        event->acceptProposedAction();
}

bool VLThemedColorwell::performDragOperation(const QMimeData *data)
{
    // The limit is 65536 bytes, that size included. Data without the themed form measures 0 and
    // passes, so a plain colour gets as far as the reading below.
    if (!m_bordered || !data || data->data(VLThemedColorPboardType).size() > kWellLargestThemedColorData)
        return false;
    const std::optional<VLThemedColor> color = VLThemedColor::themedColorFromPasteboard(data);
    if (!color)
        return false;
    // Treated like a pick from the grid, so the binding or the target hears of it.
    setThemedColor(color);
    update();
    return true;
}

void VLThemedColorwell::dropEvent(QDropEvent *event)
{
    if (performDragOperation(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// --- Drawing ---------------------------------------------------------------------------------------------

void VLThemedColorwell::drawAutomaticA(QPainter &painter, const QRectF &rect)
{
    // The letter is as high as the rectangle: a well 20 high with insets of 5 gives 10 pixels, and
    // one 10 high leaves no room and draws none. Below half a pixel the height rounds to 0, which
    // is not a valid font size, hence the minimum of 1.
    if (rect.height() <= 0)
        return;
    QFont font = painter.font();
    font.setPixelSize(qMax(1, qRound(rect.height())));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, QStringLiteral("A"));
}

void VLThemedColorwell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A bordered well 24 high is drawn small, one 25 high large. Without a border the height does
    // not matter.
    if (m_bordered && height() < 25)
        drawSmallSize(painter);
    else
        drawLargeSize(painter);
}

void VLThemedColorwell::drawSmallSize(QPainter &painter)
{
    // Drawn as on a y-up well: a point (x, y) there is (x, h - y) here.
    const double w = width(), h = height(), right = 0.5 + (w - 1);
    // Flips the vertical axis: in a well 20 high, y = 0.5 becomes 19.5.
    const auto at = [h](double x, double y) { return QPointF(x, h - y); };
    const bool active = isActive(), enabled = isEnabled();
    const QColor ringColor = palette().color(active ? QPalette::Dark : QPalette::Button);
    const QColor strokeColor = enabled ? wellGray(0.27) : palette().color(active ? QPalette::Light : QPalette::Dark);
    const QColor indicator = m_themedColor && m_themedColor->isFromTheme() ? QColor(Qt::black) : QColor(Qt::red);

    // One pixel shorter than the well at the bottom, which leaves room for the light line drawn
    // below it.
    const QRectF swatch(0.5, 0.5, w - 1, h - 2);
    painter.fillRect(swatch, color());
    if (m_themedColor && m_themedColor->isAutomatic())
        drawAutomaticA(painter, QRectF(rect()).adjusted(5, 5, -5, -5));
    QPainterPath ring;
    // With the odd-even rule the inner rectangle is a hole, so only a band 3 wide is filled and
    // the swatch shows through. The band comes after the swatch and letter, to cover their edges.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRect(swatch);
    ring.addRect(swatch.adjusted(3, 3, -3, -3));
    painter.fillPath(ring, ringColor);
    painter.setPen(QPen(strokeColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(swatch);
    painter.drawRect(swatch.adjusted(3, 3, -3, -3));
    painter.setPen(QPen(wellGray(0.75), 1));
    painter.drawLine(at(0, 0.5), at(w, 0.5));

    painter.setPen(Qt::NoPen);
    painter.setBrush(ringColor);
    // In a well of 40 × 20, right is 39.5 and the corners are (25, 17.5), (37, 5.5) and (37,
    // 17.5).
    painter.drawPolygon(QPolygonF{at(right - 14.5, 2.5), at(right - 2.5, 14.5), at(right - 2.5, 2.5)});
    painter.setPen(QPen(strokeColor, 0.7));
    painter.drawLine(at(right - 13, 4), at(right - 4, 13));
    painter.setPen(Qt::NoPen);
    // The small inner triangle tells the kinds apart: black for a theme colour, red for any other
    // or none.
    painter.setBrush(indicator);
    painter.drawPolygon(QPolygonF{at(right - 10, 4), at(right - 3, 10), at(right - 3, 4)});
}

void VLThemedColorwell::drawLargeSize(QPainter &painter)
{
    const double h = height(), right = width();
    const auto at = [h](double x, double y) { return QPointF(x, h - y); };
    const bool active = isActive(), enabled = isEnabled();

    // The well's body: a bezel round the swatch, or the swatch alone.
    if (m_bordered) {
        // Half a pixel in, so that the one-pixel line falls on whole pixels.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette().color(active ? QPalette::Highlight : QPalette::Mid), 1));
        painter.setBrush(palette().color(QPalette::Button));
        painter.drawRect(frame);
        painter.fillRect(QRectF(rect()).adjusted(4, 4, -4, -4), color());
    } else {
        painter.fillRect(rect(), color());
    }
    if (m_themedColor && m_themedColor->isAutomatic()) {
        // The bezel takes up room, so the letter shrinks: in a well 40 high it is 20 pixels with a
        // border and 30 without.
        const double inset = m_bordered ? 10 : 5;
        drawAutomaticA(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }
    // The triangle is left out where clicks are ignored anyway.
    if (!m_bordered)
        return;

    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(enabled && active ? QPalette::Dark : QPalette::Button));
    painter.drawPolygon(QPolygonF{at(right - 23, 3), at(right - 3, 23), at(right - 3, 3)});
    painter.setPen(QPen(enabled ? wellGray(0.27) : palette().color(active ? QPalette::Light : QPalette::Dark), 0.7));
    painter.drawLine(at(right - 21, 5.5), at(right - 5.5, 21));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_themedColor && m_themedColor->isFromTheme() ? QColor(Qt::black) : QColor(Qt::red));
    painter.drawPolygon(QPolygonF{at(right - 14, 6), at(right - 6, 14), at(right - 6, 6)});
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(enabled && active ? wellGray(0.27) : palette().color(QPalette::Dark), 1));
    // An open line along the bottom and right sides only; the slanted side keeps the stroke drawn
    // above.
    painter.drawPolyline(QPolygonF{at(right - 14.5, 5.5), at(right - 5.5, 5.5), at(right - 5.5, 14.5)});
}
