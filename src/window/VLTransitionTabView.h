#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QStackedWidget>
#include <QVariantAnimation>

#include <memory>

class VLTabTransitionFilter;
class VLTabViewItem;
class VLTransitionTabView;

// Drives one animated tab change: each step of its ease-in-out progress
// redraws the tab view's transition at once.
class VLTabTransitionDriver : public QVariantAnimation
{
    Q_OBJECT

public:
    explicit VLTabTransitionDriver(VLTransitionTabView *delegate);
    VLTransitionTabView *delegate() const { return m_delegate; }
    // The progress after the curve, 0…1.
    double currentProgress() const;
    // Records the progress and redraws the tab view now.
    void setCurrentProgress(double progress);

protected:
    void updateCurrentValue(const QVariant &value) override;

private:
    QPointer<VLTransitionTabView> m_delegate;
};

// A stack of pages that can animate the change from one page to the next
// with a numbered style: 0 switches plainly; 1 to 8 move or turn pictures
// of the two pages (push, cover, flip, ...) in a direction that follows the
// tabs' order; 9 to 16 (above 16 as 15) are image effects between the two
// pictures (dissolve, ripple, page curl, ...).
//
// Transitions never block: the old page's picture is taken, the new page is
// selected and hidden, and an overlay over the pages draws each step while
// it swallows the input meant for them.  A selection made meanwhile ends the
// running transition first.
class VLTransitionTabView : public QStackedWidget
{
    Q_OBJECT

public:
    explicit VLTransitionTabView(QWidget *parent = nullptr);
    ~VLTransitionTabView() override;

    int transitionStyle() const { return m_transitionStyle; }
    void setTransitionStyle(int style) { m_transitionStyle = style; }
    // Sets the style to the tag of the sender's selected entry: a combo
    // box's item data (else its index), or a checked action's data.
    void transitionChange(QObject *sender);

    // The next animated transition runs in slow motion; cleared after every
    // animated transition, kept across plain switches.
    bool slowMotionDemo() const { return m_slowMotionDemo; }
    void setSlowMotionDemo(bool slow) { m_slowMotionDemo = slow; }

    // Seconds; 0 until the view's pictures and durations are loaded.
    float transitionDuration() const { return m_transitionDuration; }
    float slowMotionDuration() const { return m_slowMotionDuration; }
    // Loads the shading and mask pictures from the application's resources
    // ("restrictedshine", "transitionmask") and sets the durations to 1 and
    // 3 seconds.  A view that never loads them has no pictures and
    // transitions of no length.
    void awakeFromNib();
    QImage inputShadingImage() const { return m_inputShadingImage; }
    QImage inputMaskImage() const { return m_inputMaskImage; }

    // Removes the item with style 0 and restores the style afterwards.
    void removeTabViewItemWithoutAnimating(VLTabViewItem *item);
    virtual void removeTabViewItem(VLTabViewItem *item) = 0;

    // --- The running transition ---------------------------------------------
    bool isTransitionRunning() const { return m_animation != nullptr; }
    VLTabTransitionDriver *animation() const { return m_animation; }
    VLTabTransitionFilter *transitionFilter() const { return m_transitionFilter.get(); }
    // Where the transition is drawn, in the tab view's coordinates.
    QRect imageRect() const { return m_imageRect; }
    // Ends a running transition now, showing the new page.
    void finishTransition();
    bool canDoPageCurlTransition() const { return m_canDoCIPageCurlTransition; }
    // What the transition shows at its current progress.
    QImage currentTransitionImage() const;
    // The window-server style a running transition plays (1…8), with its
    // direction option; 0 for an image filter.
    int runningServerType() const { return m_serverType; }
    int runningServerOption() const { return m_serverOption; }

    // Makes and keeps the filter of the current style for R and the two
    // pictures.
    void createTransitionFilterForRect(const QRect &rect, const QImage &initial, const QImage &final);

protected:
    // Shows `to` in place of `from`, animated as the style says.  `oldIndex`
    // and `newIndex` are the tabs' indexes, `lastIndex` the last one.
    void transitionToPage(QWidget *from, QWidget *to, int oldIndex, int newIndex, int lastIndex);
    void mousePressEvent(QMouseEvent *event) override;
    // The new page is shown again at the end of an animated transition.
    virtual void transitionDidShowPage(QWidget *page);

private:
    friend class VLTabTransitionDriver;
    friend class VLTabTransitionOverlay;
    void turnWithTransition(int type, int option, float duration, const QImage &from, const QImage &to);
    void startAnimation(float duration);
    void animationStep();
    QImage pictureOfPage(QWidget *page, const QRect &rect) const;
    bool canDrawNow() const;

    int m_transitionStyle = 0;
    std::unique_ptr<VLTabTransitionFilter> m_transitionFilter;
    QImage m_inputShadingImage;
    QImage m_inputMaskImage;
    QRect m_imageRect;
    QPointer<VLTabTransitionDriver> m_animation;
    bool m_slowMotionDemo = false;
    float m_transitionDuration = 0;
    float m_slowMotionDuration = 0;
    bool m_canDoCIPageCurlTransition = false;

    // The window-server kind: the two pictures and what to play.
    int m_serverType = 0;
    int m_serverOption = 0;
    QImage m_serverFrom;
    QImage m_serverTo;
    QPointer<QWidget> m_hiddenPage;
    QPointer<QWidget> m_overlay;
};
