#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

class VLRolloverImageButton;
class VLSlidingViewAnimation;
class VLTabViewItem;

// Posted with the tab button as object when its slide ends or is stopped;
// the user info's "SlidingTabAnimationDidFinishCompletely" says which.
extern const QString kSlidingTabAnimationFinishedNotification;
extern const QString kSlidingTabAnimationFinishedCompletelyKey;

// The view of one map tab in the tab bar: its label, its close button, its
// dividers and its selected and hover looks.  A press on it (not its
// release) selects the tab; so does Space while it has keyboard focus,
// which only keyboard moves give it.
class VLTabButtonView : public QWidget
{
    Q_OBJECT

public:
    VLTabButtonView(const QRect &frame, VLTabViewItem *item);
    ~VLTabButtonView() override;

    VLTabViewItem *tabViewItem() const { return m_tabViewItem; }
    VLRolloverImageButton *closeButton() const { return m_closeButton; }
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QRect labelRect() const { return m_labelRect; }
    bool drawsLeftDivider() const { return m_needsLeftDivider; }
    bool drawsRightDivider() const { return m_needsRightDivider; }
    void setDrawsLeftDivider(bool draws);
    void setDrawsRightDivider(bool draws);
    void setCloseButtonEnabled(bool enabled);
    bool isHovered() const { return m_mouseWithin; }
    void updateHoverState(bool hover);
    // Frame in the bar; the contents are laid out again.
    void setFrame(const QRect &frame);
    void repositionSubviews();
    // 0 sliding left, 1 sliding right, 2 not sliding.
    int slideAnimationDirection() const { return m_slideAnimationDirection; }
    void setSlideAnimationDirection(int direction) { m_slideAnimationDirection = direction; }
    bool isSelectedTab() const;
    // What a press on the tab does: announces the change and asks the window
    // to select the tab (also the accessibility press action).
    void selectThisTab();
    // Slides the button to a place in the bar over 0.4 s.  A slide to the
    // right while one to the right runs is ignored; any other stops the
    // running one first.
    void slideToLocation(const QPoint &location);
    void stopSliding();
    VLSlidingViewAnimation *slideAnimation() const { return m_viewAnimation; }

    // The class-wide images of the tab's looks.
    static QImage leftSideImage();
    static QImage rightSideImage();
    static QImage activeBackgroundImage();
    static QImage hoverImage();
    static QImage dividerImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void removeMap();
    void slideFinished(bool completely);

    QPointer<VLTabViewItem> m_tabViewItem;
    VLRolloverImageButton *m_closeButton = nullptr;
    QString m_label;
    QRect m_labelRect;
    bool m_mouseWithin = false;
    bool m_needsLeftDivider = false;
    bool m_needsRightDivider = false;
    int m_slideAnimationDirection = 2;
    QPoint m_pressPosition;
    bool m_dragHandedOn = true;
    VLSlidingViewAnimation *m_viewAnimation = nullptr;
};
