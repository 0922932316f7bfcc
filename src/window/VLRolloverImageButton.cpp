/*
 * Draws one of up to three images, centred, according to the button's state. The mouse, enabling
 * and window activation events all pass through updateImage, which alone changes the hover flag
 * and repaints when it flips. shownImage then picks the picture at paint time from that flag and
 * the pressed state, so no event handler draws anything itself.
 */
#include "window/VLRolloverImageButton.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

VLRolloverImageButton::VLRolloverImageButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void VLRolloverImageButton::setImage(const QImage &image)
{
    if (image == m_image)
        return;
    m_image = image;
    showImageMatchingMouse();
}

void VLRolloverImageButton::setHoverImage(const QImage &image)
{
    if (image == m_hoverImage)
        return;
    m_hoverImage = image;
    showImageMatchingMouse();
}

void VLRolloverImageButton::setAlternateImage(const QImage &image)
{
    m_alternateImage = image;
    update();
}

QImage VLRolloverImageButton::shownImage() const
{
    // The pressed image wins over the hover one, and a missing image falls through to the next:
    // without an alternate image a pressed button shows its normal one.
    if (isDown() && !m_alternateImage.isNull())
        return m_alternateImage;
    if (m_showingHover && !m_hoverImage.isNull())
        return m_hoverImage;
    return m_image;
}

void VLRolloverImageButton::setTrackingEnabled(bool enabled)
{
    m_trackingEnabled = enabled;
    if (enabled)
        showImageMatchingMouse();
    else
        updateImage(false);
}

void VLRolloverImageButton::updateImage(bool hover)
{
    if (hover && !isEnabled())
        return;
    if (m_showingHover == hover)
        return;
    m_showingHover = hover;
    update();
}

bool VLRolloverImageButton::isMouseInside() const
{
    return isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
}

QSize VLRolloverImageButton::sizeHint() const
{
    return m_image.isNull() ? QSize(16, 16) : m_image.size();
}

// The extra update is needed after an image was replaced: updateImage returns early when the hover
// state is unchanged, and the old picture would stay.
void VLRolloverImageButton::showImageMatchingMouse()
{
    updateImage(m_trackingEnabled && underMouse());
    update();
}

void VLRolloverImageButton::paintEvent(QPaintEvent *)
{
    const QImage shown = shownImage();
    if (shown.isNull())
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A 16-pixel image in a 20-pixel button starts at 2. An image larger than the button gets a
    // negative offset and is clipped evenly.
    const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown.size());
    painter.drawImage(target, shown);
}

void VLRolloverImageButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // Hover counts only in the key window.
    if (m_trackingEnabled && window()->isActiveWindow())
        updateImage(true);
}

void VLRolloverImageButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    if (m_trackingEnabled)
        updateImage(false);
}

void VLRolloverImageButton::mousePressEvent(QMouseEvent *event)
{
    // While pressed the alternate image shows, not the hover one.
    updateImage(false);
    QAbstractButton::mousePressEvent(event);
}

void VLRolloverImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    QAbstractButton::mouseReleaseEvent(event);
    // Tested after the base class has emitted its click signals, since a slot may have disabled
    // the button.
    if (m_trackingEnabled && isEnabled() && rect().contains(event->position().toPoint()))
        updateImage(true);
}

void VLRolloverImageButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        updateImage(false);
    else if (event->type() == QEvent::ActivationChange)
        updateImage(m_trackingEnabled && isActiveWindow() && underMouse());
}
