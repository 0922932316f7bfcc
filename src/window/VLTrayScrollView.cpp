/*
 * Places a tray widget beside one scroll bar of a scroll area and shortens that bar to make room.
 * The base class lays the bars out first; its events and those of the bar frames then lead to
 * tile(), which starts from the area's own placement of the frame. The last placement from the
 * area and the last one made here are remembered for each bar, so repeated tiling gives the same
 * result.
 */
#include "window/VLTrayScrollView.h"

#include <QEvent>
#include <QScrollBar>

VLTrayScrollView::VLTrayScrollView(QWidget *parent) : QScrollArea(parent)
{
    // The corner under the tray shows the control colour.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // The area places each bar in a frame of its own; whenever it places
    // one again the tray's room is made anew.
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        if (QWidget *frame = barFrame(orientation))
            frame->installEventFilter(this);
    }
}

VLTrayScrollView::~VLTrayScrollView() = default;

QWidget *VLTrayScrollView::barFrame(Qt::Orientation orientation) const
{
    QScrollBar *bar = orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    QWidget *frame = bar ? bar->parentWidget() : nullptr;
    // The bar itself is used when its parent is not a direct child of this area, so callers always
    // move something.
    return frame && frame != this && frame->parentWidget() == this ? frame : bar;
}

void VLTrayScrollView::setPlacard(QWidget *placard)
{
    // The QPointer reads null if the tray was destroyed elsewhere, so no dead widget is deleted
    // here.
    QWidget *former = m_placard.data();
    if (former && former != placard) {
        former->setParent(nullptr);
        delete former;
    }
    m_placard = placard;
    if (placard) {
        placard->setParent(this);
        placard->show();
        placard->raise();
    }
    tile();
}

void VLTrayScrollView::setSide(int side)
{
    m_side = side;
    tile();
}

QRect VLTrayScrollView::laidOutFrame(QWidget *frame, BarPlacement &placement) const
{
    const QRect now = frame->geometry();
    // A frame still where tile() left it keeps its older full placement. Without this a 300 wide
    // bar with a 40 wide tray would shrink to 260, then 220.
    if (now != placement.tiled || !placement.laidOut.isValid())
        placement.laidOut = now;
    return placement.laidOut;
}

void VLTrayScrollView::tile()
{
    if (!m_placard || m_tiling)
        return;
    // Setting the frame's geometry below can send Move and Resize straight back into eventFilter;
    // the flag stops that recursion.
    m_tiling = true;
    const QRect bounds = rect();
    QRect tray = m_placard->geometry();
    if (m_side == 0 || m_side == 1) {
        QWidget *frame = barFrame(Qt::Horizontal);
        if (frame && !frame->isHidden()) {
            const QRect h = laidOutFrame(frame, m_horizontal);
            // With a bar at 0, 300 wide, and a 40 wide tray, side 0 puts the tray at 260; side 1
            // puts it at 0 and the bar at 40.
            int x = h.x() + (h.width() - tray.width());
            QRect bar(h.topLeft(), QSize(h.width() - tray.width(), h.height()));
            if (m_side == 1) {
                x = h.x();
                bar.moveLeft(h.x() + tray.width());
            }
            // Recorded before the frame moves, so that a later look at the frame recognises this
            // placement as the tray's doing.
            m_horizontal.tiled = bar;
            frame->setGeometry(bar);
            m_placard->setGeometry(x, bounds.height() - tray.height(), tray.width(), tray.height());
            m_placard->raise();
        }
    } else if (m_side == 2 || m_side == 3) {
        QWidget *frame = barFrame(Qt::Vertical);
        if (frame && !frame->isHidden()) {
            const QRect v = laidOutFrame(frame, m_vertical);
            int y = v.y() + (v.height() - tray.height());
            QRect bar(v.topLeft(), QSize(v.width(), v.height() - tray.height()));
            if (m_side == 3) {
                y = v.y();
                bar.moveTop(v.y() + tray.height());
            }
            m_vertical.tiled = bar;
            frame->setGeometry(bar);
            m_placard->setGeometry(bounds.x() + bounds.width() - tray.width(), y, tray.width(), tray.height());
            m_placard->raise();
        }
    }
    m_tiling = false;
}

bool VLTrayScrollView::event(QEvent *event)
{
    // The base class goes first, because tile() needs the bars already laid out.
    const bool handled = QScrollArea::event(event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::StyleChange:
        tile();
        break;
    default:
        break;
    }
    return handled;
}

bool VLTrayScrollView::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_tiling
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show)) {
        if (watched == barFrame(Qt::Horizontal) || watched == barFrame(Qt::Vertical))
            tile();
    }
    return QScrollArea::eventFilter(watched, event);
}
