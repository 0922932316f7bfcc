/*
 * Animates the change from one page of a stacked widget to another. transitionToPage pictures both
 * pages, makes the new one current and hides it under an overlay, while a driver runs the progress
 * from 0 to 1 and has the overlay repainted at each step. Styles 1 to 8 draw their frames from the
 * stored pictures through vlServerTransitionFrame, the other animated styles through a
 * VLTabTransitionFilter. finishTransition drops this shared state and shows the new page again; it
 * runs when the animation ends, before another change and on destruction. The durations and mask
 * pictures are set in awakeFromNib.
 */
#include "window/VLTransitionTabView.h"

#include "window/VLTabTransitionEffects.h"

#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>

namespace {

// A file that cannot be opened or decoded gives a null image, with no other sign of the failure.
QImage imageFromResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    return QImage::fromData(file.readAll());
}

} // namespace

// Covers the pages while a transition runs: it draws the transition and
// takes the input meant for the pages, so that nothing reaches the hidden
// new page or the old page's picture.
class VLTabTransitionOverlay : public QWidget
{
public:
    explicit VLTabTransitionOverlay(VLTransitionTabView *tabView) : QWidget(tabView), m_tabView(tabView)
    {
        setObjectName(QStringLiteral("VLTabTransitionOverlay"));
        // The overlay must not take the keyboard focus when it appears.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_tabView || !m_tabView->isTransitionRunning())
            return;
        QPainter painter(this);
        painter.drawImage(rect(), m_tabView->currentTransitionImage());
    }
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
            // Returning true ends the event here; an ignored mouse event would travel on to the
            // tab view, the overlay's parent.
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }

private:
    QPointer<VLTransitionTabView> m_tabView;
};

VLTabTransitionDriver::VLTabTransitionDriver(VLTransitionTabView *delegate)
    : QVariantAnimation(delegate), m_delegate(delegate)
{
    setStartValue(0.0);
    setEndValue(1.0);
    setEasingCurve(QEasingCurve::InOutQuad);
}

double VLTabTransitionDriver::currentProgress() const
{
    return currentValue().toDouble();
}

// Sets the position in time, before easing. With a duration of 1000 ms, 0.25 goes to 250 ms, where
// currentProgress returns 0.125 because of the InOutQuad curve.
void VLTabTransitionDriver::setCurrentProgress(double progress)
{
    setCurrentTime(int(std::clamp(progress, 0.0, 1.0) * duration()));
}

// The value passed in is not needed: the overlay's painting asks currentProgress for it.
void VLTabTransitionDriver::updateCurrentValue(const QVariant &)
{
    if (m_delegate)
        m_delegate->animationStep();
}

VLTransitionTabView::VLTransitionTabView(QWidget *parent) : QStackedWidget(parent) {}

VLTransitionTabView::~VLTransitionTabView()
{
    finishTransition();
}

void VLTransitionTabView::awakeFromNib()
{
    m_inputShadingImage = imageFromResource(QStringLiteral(":/transitions/restrictedshine.tiff"));
    m_inputMaskImage = imageFromResource(QStringLiteral(":/transitions/transitionmask.jpg"));
    m_transitionDuration = 1.0f;
    m_slowMotionDuration = 3.0f;
}

// Takes the style from a combo box's data, or its row if the data is no number, from the checked
// action of a group, or from a single action. An action without data gives 0, which means no
// animation. Other senders are ignored.
void VLTransitionTabView::transitionChange(QObject *sender)
{
    if (auto *combo = qobject_cast<QComboBox *>(sender)) {
        bool ok = false;
        const int tag = combo->currentData().toInt(&ok);
        setTransitionStyle(ok ? tag : combo->currentIndex());
    } else if (auto *group = qobject_cast<QActionGroup *>(sender)) {
        if (QAction *checked = group->checkedAction())
            setTransitionStyle(checked->data().toInt());
    } else if (auto *action = qobject_cast<QAction *>(sender)) {
        setTransitionStyle(action->data().toInt());
    }
}

// With style 0, a transitionToPage call made during the removal switches at once; the chosen style
// is put back afterwards.
void VLTransitionTabView::removeTabViewItemWithoutAnimating(VLTabViewItem *item)
{
    const int style = m_transitionStyle;
    m_transitionStyle = 0;
    removeTabViewItem(item);
    m_transitionStyle = style;
}

void VLTransitionTabView::mousePressEvent(QMouseEvent *event)
{
    // The flag lasts until a running transition finishes. finishTransition returns early when none
    // is running, so the flag survives that call at the start of transitionToPage and slows the
    // next change.
    if (event->modifiers().testFlag(Qt::ShiftModifier))
        m_slowMotionDemo = true;
    QStackedWidget::mousePressEvent(event);
}

bool VLTransitionTabView::canDrawNow() const
{
    const QWidget *top = window();
    return isVisible() && top && top->windowHandle() && top->windowHandle()->isExposed();
}

// A fully transparent picture of R drawn by the page itself.
QImage VLTransitionTabView::pictureOfPage(QWidget *page, const QRect &rect) const
{
    // At least one pixel each way, since an empty rectangle would give a null image that cannot be
    // painted on.
    QImage picture(rect.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    if (!page)
        return picture;
    // A page never shown yet still has its layout to do.
    QCoreApplication::sendPostedEvents(page, QEvent::LayoutRequest);
    page->render(&picture, QPoint(), QRegion(rect));
    return picture;
}

void VLTransitionTabView::createTransitionFilterForRect(const QRect &rect, const QImage &initial, const QImage &final)
{
    m_transitionFilter = std::make_unique<VLTabTransitionFilter>(m_transitionStyle, rect, initial, final,
                                                                 m_inputMaskImage, m_inputShadingImage);
}

void VLTransitionTabView::transitionToPage(QWidget *from, QWidget *to, int oldIndex, int newIndex, int lastIndex)
{
    // A run still in progress is completed first, because both would share the overlay, the
    // pictures and the hidden page.
    finishTransition();
    if (!to)
        return;
    // Nothing can be animated without a style, without an old page still in the stack, or between
    // a page and itself; the page is then simply switched.
    if (m_transitionStyle == 0 || !from || from == to || oldIndex < 0 || indexOf(from) < 0) {
        setCurrentWidget(to);
        return;
    }
    const float duration = m_slowMotionDemo ? m_slowMotionDuration : m_transitionDuration;
    // A page never shown has not been given its place in the stack yet.
    if (to->geometry() != from->geometry())
        to->setGeometry(from->geometry());
    // `bounds` is in page coordinates and m_imageRect in those of the tab view. For two 400 x 300
    // pages at (2, 2), the first starts at (0, 0) and the second at (2, 2), both 400 x 300.
    const QRect bounds = from->rect().united(to->rect());
    m_imageRect = from->geometry().united(to->geometry());
    if (m_transitionStyle >= 1 && m_transitionStyle <= 8) {
        const QImage old = pictureOfPage(from, bounds);
        setCurrentWidget(to);
        const QImage fresh = pictureOfPage(to, bounds);
        turnWithTransition(m_transitionStyle, vlTabTransitionOption(oldIndex, newIndex, lastIndex), duration, old,
                           fresh);
        return;
    }
    const int style = VLTabTransitionFilter::effectiveStyle(m_transitionStyle);
    QImage old;
    if (style == 14 && canDrawNow()) {
        // The page curl lifts what is on screen there, tab view and page.
        old = grab(m_imageRect).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_canDoCIPageCurlTransition = true;
    } else {
        old = pictureOfPage(from, bounds);
    }
    // The old picture must exist by now: the page curl grabs it from the tab view, which shows the
    // new page after this.
    setCurrentWidget(to);
    // If the curl could not be set up, the change ends here with the new page current and no
    // animation.
    if (style == 14 && !m_canDoCIPageCurlTransition)
        return;
    const QImage fresh = pictureOfPage(to, bounds);
    createTransitionFilterForRect(bounds, old, fresh);
    m_hiddenPage = to;
    startAnimation(duration);
}

// Expects the new page to be current already, since that is the page it hides. A type other than 0
// is what makes currentTransitionImage choose these pictures.
void VLTransitionTabView::turnWithTransition(int type, int option, float duration, const QImage &from, const QImage &to)
{
    m_serverType = type;
    m_serverOption = option;
    m_serverFrom = from;
    m_serverTo = to;
    m_hiddenPage = currentWidget();
    startAnimation(duration);
}

void VLTransitionTabView::startAnimation(float duration)
{
    if (!m_overlay)
        m_overlay = new VLTabTransitionOverlay(this);
    m_overlay->setGeometry(m_imageRect);
    // The overlay is kept between runs, so it has to be raised above the pages each time.
    m_overlay->raise();
    m_overlay->show();
    if (m_hiddenPage)
        m_hiddenPage->hide();
    auto *animation = new VLTabTransitionDriver(this);
    animation->setDuration(std::max(0, int(duration * 1000.0f)));
    // Set before start(), which can already trigger a step, or the finish when the duration is 0;
    // both look at m_animation.
    m_animation = animation;
    connect(animation, &QAbstractAnimation::finished, this, &VLTransitionTabView::finishTransition);
    // The animation must not delete itself on stopping, because finishTransition does that.
    animation->start(QAbstractAnimation::KeepWhenStopped);
}

void VLTransitionTabView::animationStep()
{
    if (m_overlay && m_overlay->isVisible())
        m_overlay->repaint();
}

// Without an animation the progress counts as 1.0, the final frame; with neither a filter nor a
// type the image is null.
QImage VLTransitionTabView::currentTransitionImage() const
{
    const double progress = m_animation ? m_animation->currentProgress() : 1.0;
    if (m_transitionFilter)
        return m_transitionFilter->outputImage(progress);
    if (m_serverType)
        return vlServerTransitionFrame(m_serverType, m_serverOption, m_serverFrom, m_serverTo, progress);
    return QImage();
}

void VLTransitionTabView::finishTransition()
{
    if (!m_animation)
        return;
    VLTabTransitionDriver *animation = m_animation;
    // Cleared before stop(), so a call that comes back here during the clean-up returns at the
    // check above.
    m_animation = nullptr;
    animation->disconnect(this);
    animation->stop();
    // Deleted later because this method may be running from the animation's own finished signal.
    animation->deleteLater();
    m_transitionFilter.reset();
    m_serverType = 0;
    m_serverOption = 0;
    m_serverFrom = QImage();
    m_serverTo = QImage();
    m_slowMotionDemo = false;
    if (m_overlay)
        m_overlay->hide();
    // The page is shown only if it is still the current one; otherwise it would appear beside or
    // over the page chosen since.
    if (QWidget *page = m_hiddenPage.data(); page && page == currentWidget()) {
        page->show();
        transitionDidShowPage(page);
    }
    m_hiddenPage = nullptr;
    update();
}

void VLTransitionTabView::transitionDidShowPage(QWidget *) {}
