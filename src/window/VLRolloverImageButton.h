#pragma once

#include <QAbstractButton>
#include <QImage>

// An image-only button that shows a second image while the mouse is over
// it (and its alternate image while pressed).  The map tabs' close buttons
// are ones; the tab bar's scroll, menu and add buttons use it with hover
// tracking off.  A disabled button never shows its hover image.
class VLRolloverImageButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit VLRolloverImageButton(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QImage hoverImage() const { return m_hoverImage; }
    void setHoverImage(const QImage &image);
    QImage alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QImage &image);
    // The image the button shows now (normal, hover or pressed).
    QImage shownImage() const;

    bool isTrackingEnabled() const { return m_trackingEnabled; }
    void setTrackingEnabled(bool enabled);
    // Shows the hover image (only when enabled) or the normal one.
    void updateImage(bool hover);
    bool isShowingHoverImage() const { return m_showingHover; }
    bool isMouseInside() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showImageMatchingMouse();

    QImage m_image;
    QImage m_hoverImage;
    QImage m_alternateImage;
    bool m_trackingEnabled = true;
    bool m_showingHover = false;
};
