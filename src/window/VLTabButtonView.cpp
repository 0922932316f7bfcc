/*
 * Draws one tab of the tab bar and turns mouse, keyboard and accessibility input into selection,
 * close and drag requests. The button keeps no selected flag of its own: it asks the VLTabView
 * reached through its item to change the selection, and reads the state back from there when it
 * lays out, paints or answers assistive technology. Layout depends on that state, so
 * repositionSubviews must run again after a selection change for label and close button to shift.
 * A slide runs through an animation object made on demand and dropped in slideFinished, which also
 * restores the tool tips and posts the finished notification.
 */
#include "window/VLTabButtonView.h"

#include "platform/VLNotificationCenter.h"
#include "window/VLRolloverImageButton.h"
#include "window/VLSlidingViewAnimation.h"
#include "window/VLTabBarView.h"
#include "window/VLTabView.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

const QString kSlidingTabAnimationFinishedNotification = QStringLiteral("SlidingTabAnimationFinishedNotificationName");
const QString kSlidingTabAnimationFinishedCompletelyKey = QStringLiteral("SlidingTabAnimationDidFinishCompletely");

namespace {
// Shared by the constructor and slideFinished, which puts the text back after slideToLocation has
// blanked it.
QString closeButtonToolTip()
{
    return VLTabButtonView::tr("Delete this Mind Map from the document.");
}
// A tab is a radio button to assistive technology: its label names it, its
// value is 1 when it is the selected tab, and its one action is press.
class VLTabButtonAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit VLTabButtonAccessible(VLTabButtonView *button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    VLTabButtonView *button() const { return static_cast<VLTabButtonView *>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? button()->label() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isSelectedTab();
        // The base class derives this from the widget's enabled state; clearing it reports the tab
        // as available whatever that state is.
        state.disabled = false;
        return state;
    }
    // The base class would count the close button as a child; zero here, together with the null
    // child(), makes the tab a leaf of the accessibility tree.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt reaches the value methods below only through this cast, so without the branch the 0
        // or 1 would not be reported.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            button()->selectThisTab();
    }
    // The value: 1 selected, 0 not; not settable.
    QVariant currentValue() const override { return button()->isSelectedTab() ? 1 : 0; }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 1; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// Qt offers objects to the installed factories in turn; null for other classes lets it go on to
// the next one. The class name is ignored because the cast also accepts subclasses.
QAccessibleInterface *tabButtonAccessibleFactory(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<VLTabButtonView *>(object))
        return new VLTabButtonAccessible(button);
    return nullptr;
}

} // namespace

// The item is held in a QPointer and not owned: it may be destroyed before the button, which is
// why the methods test it for null. The button starts without a parent; mouseMoveEvent later
// expects the bar in that place.
VLTabButtonView::VLTabButtonView(const QRect &frame, VLTabViewItem *item) : m_tabViewItem(item)
{
    setObjectName(QStringLiteral("VLTabButtonView"));
    // The static initialiser runs on the first construction only, so the factory is installed once
    // however many tabs are made.
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(tabButtonAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibilityInstalled);
    setGeometry(frame);
    m_closeButton = new VLRolloverImageButton(this);
    m_closeButton->setObjectName(QStringLiteral("TabCloseButton"));
    m_closeButton->resize(16, 16);
    m_closeButton->setImage(VLTabViewItem::closeIcon());
    m_closeButton->setAlternateImage(VLTabViewItem::closeIconPressed());
    m_closeButton->setHoverImage(VLTabViewItem::closeIconHover());
    m_closeButton->setToolTip(closeButtonToolTip());
    m_closeButton->setAccessibleDescription(tr("Close this Mind Map"));
    connect(m_closeButton, &QAbstractButton::clicked, this, &VLTabButtonView::removeMap);
    // Keyboard moves alone give the tab focus; a click never does.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // Comes last because the layout reads the close button's size and the geometry set above.
    repositionSubviews();
}

VLTabButtonView::~VLTabButtonView()
{
    // Null once a slide has finished, since slideFinished schedules the deletion itself and clears
    // the pointer.
    delete m_viewAnimation;
}

void VLTabButtonView::setLabel(const QString &label)
{
    m_label = label;
    setToolTip(label);
    // Repainting the label's area is enough: the layout does not depend on the text, which
    // paintEvent shortens to fit.
    update(m_labelRect);
}

void VLTabButtonView::setDrawsLeftDivider(bool draws)
{
    m_needsLeftDivider = draws;
    update();
}

void VLTabButtonView::setDrawsRightDivider(bool draws)
{
    m_needsRightDivider = draws;
    update();
}

void VLTabButtonView::setCloseButtonEnabled(bool enabled)
{
    m_closeButton->setEnabled(enabled);
}

void VLTabButtonView::updateHoverState(bool hover)
{
    m_closeButton->setTrackingEnabled(hover);
    m_mouseWithin = hover;
    update();
}

void VLTabButtonView::setFrame(const QRect &frame)
{
    setGeometry(frame);
    repositionSubviews();
    update();
}

// Compares item identity at the moment of the call, so nothing has to be kept in step. False when
// the item is gone or belongs to no tab view.
bool VLTabButtonView::isSelectedTab() const
{
    VLTabView *tabView = m_tabViewItem ? m_tabViewItem->tabView() : nullptr;
    return tabView && tabView->selectedTabViewItem() == m_tabViewItem;
}

// The bar's coordinates grow upwards from its bottom edge; a place `y` up
// from the bottom of something `h` high is its top at height - y - h.
void VLTabButtonView::repositionSubviews()
{
    const int H = height();
    const int W = width();
    const QSize close = m_closeButton->size();
    const int c = qMax(close.height(), 16);
    // Centres the contents in the height above the lowest 4 pixels. With H = 28 and c = 16, y is 8
    // and the button's top lands at 28 - 8 - 16 = 4; a selected tab gets y = 7 and a top of 5, one
    // pixel lower.
    int y = int((H - 4 - c) * 0.5 + 4);
    int labelY = y;
    if (isSelectedTab()) {
        --y;
        --labelY;
    }
    m_labelRect = QRect(close.width() + 6, H - labelY - 16, W - close.width() - 10, 16);
    m_closeButton->move(4, H - y - close.height());
}

void VLTabButtonView::slideToLocation(const QPoint &location)
{
    if (location.x() > x() && m_slideAnimationDirection == 1)
        return;
    // Comes before the state below is set and before the null test: if stopping emits finished,
    // slideFinished resets the direction, restores the tool tips and clears m_viewAnimation.
    stopSliding();
    m_needsLeftDivider = true;
    m_needsRightDivider = true;
    if (!m_viewAnimation) {
        m_viewAnimation = new VLSlidingViewAnimation(this);
        m_viewAnimation->setDuration(0.4);
        m_viewAnimation->setAnimationCurve(QEasingCurve::InOutQuad);
        connect(m_viewAnimation, &VLSlidingViewAnimation::finished, this, &VLTabButtonView::slideFinished);
    }
    m_viewAnimation->setStartLocation(pos());
    m_viewAnimation->setEndLocation(location);
    m_slideAnimationDirection = location.x() > x() ? 1 : 0;
    // No tool tips pop up over a moving tab.
    setToolTip(QString());
    m_closeButton->setToolTip(QString());
    m_viewAnimation->startAnimation();
}

void VLTabButtonView::stopSliding()
{
    if (m_viewAnimation)
        m_viewAnimation->stopAnimation();
}

void VLTabButtonView::slideFinished(bool completely)
{
    // All state is back to idle before the notification goes out, so an observer may start another
    // slide from it. The animation is released with deleteLater because this slot runs inside its
    // own signal.
    m_slideAnimationDirection = 2;
    setToolTip(m_label);
    m_closeButton->setToolTip(closeButtonToolTip());
    if (m_viewAnimation) {
        m_viewAnimation->deleteLater();
        m_viewAnimation = nullptr;
    }
    VLNotificationCenter::defaultCenter().postNotificationName(
        kSlidingTabAnimationFinishedNotification, this, {{kSlidingTabAnimationFinishedCompletelyKey, completely}});
}

QImage VLTabButtonView::leftSideImage()
{
    return VLTabBarView::imageNamed(QStringLiteral("tab_left_side"));
}

QImage VLTabButtonView::rightSideImage()
{
    return VLTabBarView::imageNamed(QStringLiteral("tab_right_side"));
}

QImage VLTabButtonView::activeBackgroundImage()
{
    return VLTabBarView::imageNamed(QStringLiteral("tab_active_bg"));
}

QImage VLTabButtonView::hoverImage()
{
    return VLTabBarView::imageNamed(QStringLiteral("tab_hover"));
}

QImage VLTabButtonView::dividerImage()
{
    return VLTabBarView::imageNamed(QStringLiteral("tab_button_divider"));
}

void VLTabButtonView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QImage divider = dividerImage();
    // Dividers keep their natural size, stand on the bottom edge and are painted first, so the
    // selected or hover look goes over them.
    if (m_needsLeftDivider)
        painter.drawImage(QPoint(0, height() - divider.height()), divider);
    if (m_needsRightDivider)
        painter.drawImage(QPoint(width() - divider.width(), height() - divider.height()), divider);
    if (isSelectedTab()) {
        painter.drawImage(rect(), activeBackgroundImage());
        const QImage left = leftSideImage();
        const QImage right = rightSideImage();
        // The side pictures keep their width and stretch only in height, lying over the ends of
        // the stretched background.
        painter.drawImage(QRect(0, 0, left.width(), height()), left);
        painter.drawImage(QRect(width() - right.width(), 0, right.width(), height()), right);
    } else if (m_mouseWithin && window()->isActiveWindow()) {
        painter.drawImage(rect(), hoverImage());
    }
    QFont font = this->font();
    // Taken afresh from the widget's font on each paint, so the reduction does not build up: 10
    // points give 9 every time.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = painter.fontMetrics().elidedText(m_label, Qt::ElideRight, m_labelRect.width());
    painter.drawText(m_labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = m_labelRect;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

// The notification is posted before the tab view is asked, so observers hear of the change while
// the old tab is still selected. It is posted even when the item has no tab view.
void VLTabButtonView::selectThisTab()
{
    if (!m_tabViewItem)
        return;
    VLNotificationCenter::defaultCenter().postNotificationName(kTabWillChangeNotifcation, m_tabViewItem);
    if (VLTabView *tabView = m_tabViewItem->tabView())
        tabView->chooseTabViewItem(m_tabViewItem);
}

void VLTabButtonView::removeMap()
{
    VLTabView *tabView = m_tabViewItem ? m_tabViewItem->tabView() : nullptr;
    if (tabView)
        tabView->requestRemovalOfTabViewItem(m_tabViewItem);
}

void VLTabButtonView::mousePressEvent(QMouseEvent *event)
{
    // The tab is chosen on the press; the release does nothing.
    if (event->button() == Qt::LeftButton) {
        m_pressPosition = event->position().toPoint();
        // Arms one drag for this press. The flag starts out true, so moves before the first left
        // press hand nothing on.
        m_dragHandedOn = false;
        selectThisTab();
    }
    event->accept();
}

// A tab that is not draggable itself hands the drag to the bar, once per
// press; the window never moves with it.
void VLTabButtonView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (m_dragHandedOn || !event->buttons().testFlag(Qt::LeftButton))
        return;
    // The distance is the sum of both axes: with a start distance of 10, a move of 6 across and 4
    // down is enough.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    if (m_tabViewItem && m_tabViewItem->draggable())
        return;
    // Set before the call, so the bar hears of the drag once even if handling it brings further
    // moves here.
    m_dragHandedOn = true;
    if (auto *bar = qobject_cast<VLTabBarView *>(parentWidget()))
        bar->tabButtonDragged(this, mapTo(bar, m_pressPosition), mapTo(bar, event->position().toPoint()));
}

void VLTabButtonView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void VLTabButtonView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        selectThisTab();
        return;
    }
    // Other keys, and Space with a modifier, take the default route and can reach the parent.
    QWidget::keyPressEvent(event);
}

void VLTabButtonView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    updateHoverState(true);
}

void VLTabButtonView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    updateHoverState(false);
}

void VLTabButtonView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The focus rectangle is drawn by paintEvent, so gaining or losing focus needs a repaint.
    update();
}

void VLTabButtonView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
