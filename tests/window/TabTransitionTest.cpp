#include "support/TestSupport.h"
#include "window/VLTabTransitionEffects.h"
#include "window/VLTabView.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Two pages that differ everywhere: a blue page with a yellow disc, an
// orange page with a dark bar.
QImage oldPage(const QSize &size)
{
    QImage page(size, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(40, 70, 160));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(250, 220, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(size.width() * 0.2, size.height() * 0.2, size.width() * 0.35, size.height() * 0.5));
    return page;
}

QImage newPage(const QSize &size)
{
    QImage page(size, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(240, 140, 40));
    QPainter painter(&page);
    painter.fillRect(QRectF(size.width() * 0.5, size.height() * 0.3, size.width() * 0.4, size.height() * 0.25),
                     QColor(50, 30, 20));
    return page;
}

QImage resourceImage(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QImage::fromData(file.readAll()) : QImage();
}

// One frame of a style: the filters for 9 and above, the pictures moved
// about for 1 to 8 (moving right, as from the second tab to the third).
QImage frameOfStyle(int style, double time, const QSize &size)
{
    if (style <= 8)
        return vlServerTransitionFrame(style, vlTabTransitionOption(1, 2, 4), oldPage(size), newPage(size), time);
    const VLTabTransitionFilter filter(style, QRect(QPoint(0, 0), size), oldPage(size), newPage(size),
                                       resourceImage(":/transitions/transitionmask.jpg"),
                                       resourceImage(":/transitions/restrictedshine.tiff"));
    return filter.outputImage(time);
}

// A tab view with labelled pages, shown, with durations as the window's.
struct TabViewWithPages
{
    explicit TabViewWithPages(int count, bool loaded = true)
    {
        tabs = std::make_unique<VLTabView>();
        if (loaded)
            tabs->awakeFromNib();
        tabs->resize(320, 200);
        for (int i = 0; i < count; ++i) {
            auto *page = new QLabel(QStringLiteral("Page %1").arg(i + 1));
            page->setAutoFillBackground(true);
            QPalette palette = page->palette();
            palette.setColor(QPalette::Window, QColor::fromHsv(60 * i, 200, 220));
            page->setPalette(palette);
            VLTabViewItem *item = VLTabView::makeNewTabItem();
            item->setView(page);
            tabs->addTabViewItem(item);
        }
        tabs->show();
        vltest::processEvents();
    }
    VLTabViewItem *item(int index) const { return tabs->tabViewItemAtIndex(index); }
    std::unique_ptr<VLTabView> tabs;
};

} // namespace

TEST(TabTransition, DirectionOptionsFollowTheMove)
{
    const struct
    {
        int from, to, option;
    } moves[] = {{0, 1, 136}, {1, 2, 129}, {3, 4, 136}, {4, 3, 128}, {2, 1, 130}, {1, 0, 128}};
    for (const auto &move : moves)
        EXPECT_EQ(vlTabTransitionOption(move.from, move.to, 4), move.option) << move.from << "→" << move.to;
}

// Every style starts on the old page and ends on the new one; at 0.4
// each looks as its reference (checked by eye once).
TEST(TabTransition, EveryStyleRunsFromTheOldPageToTheNewOne)
{
    const QSize size(160, 100);
    for (int style = 1; style <= 16; ++style) {
        SCOPED_TRACE(style);
        EXPECT_EQ(vltest::differingPixels(frameOfStyle(style, 0.0, size), oldPage(size), 2), 0);
        EXPECT_EQ(vltest::differingPixels(frameOfStyle(style, 1.0, size), newPage(size), 2), 0);
        const QImage midway = frameOfStyle(style, 0.4, size);
        EXPECT_GT(vltest::differingPixels(midway, oldPage(size), 24), 0);
        EXPECT_GT(vltest::differingPixels(midway, newPage(size), 24), 0);
        EXPECT_EQ(
            vltest::differenceFromReference(midway, QStringLiteral("tabtransitions/style%1.png").arg(style), 24, 100),
            "");
    }
    // Above 16 is the ripple, and each filter carries its name.
    EXPECT_EQ(VLTabTransitionFilter::effectiveStyle(20), 15);
    EXPECT_EQ(vltest::differingPixels(frameOfStyle(20, 0.4, size), frameOfStyle(15, 0.4, size), 0), 0);
    EXPECT_EQ(VLTabTransitionFilter::filterNameForStyle(14), "CIPageCurlTransition");
    EXPECT_EQ(VLTabTransitionFilter::filterNameForStyle(20), "CIRippleTransition");
}

// The disintegrate mask is stretched over R, whatever R's proportions.
TEST(TabTransition, TheMaskIsScaledToTheRectangle)
{
    const QImage mask = resourceImage(":/transitions/transitionmask.jpg");
    ASSERT_FALSE(mask.isNull());
    ASSERT_FALSE(resourceImage(":/transitions/restrictedshine.tiff").isNull());
    for (const QSize size : {QSize(160, 100), QSize(90, 300)}) {
        const VLTabTransitionFilter filter(10, QRect(QPoint(0, 0), size), oldPage(size), newPage(size), mask, {});
        EXPECT_EQ(filter.scaledMask().size(), size);
    }
}

// What starts a transition and what does not, in a shown tab view.
TEST(TabTransition, OnlyAChangeOfPageWithAStyleAnimates)
{
    TabViewWithPages view(3);
    VLTabView &tabs = *view.tabs;
    ASSERT_EQ(tabs.selectedTabViewItem(), view.item(0)) << "the first selection";
    EXPECT_FALSE(tabs.isTransitionRunning());

    // Style 0: a plain switch.
    tabs.selectTabViewItem(view.item(1));
    EXPECT_FALSE(tabs.isTransitionRunning());
    EXPECT_EQ(tabs.currentWidget(), view.item(1)->view());

    tabs.setTransitionStyle(11);
    tabs.selectTabViewItem(view.item(1));
    EXPECT_FALSE(tabs.isTransitionRunning()) << "the same tab";

    tabs.selectTabViewItem(view.item(2));
    ASSERT_TRUE(tabs.isTransitionRunning());
    EXPECT_EQ(tabs.animation()->duration(), 1000);
    EXPECT_EQ(tabs.currentWidget(), view.item(2)->view());
    EXPECT_FALSE(view.item(2)->view()->isVisible()) << "the new page waits under the transition";
    ASSERT_TRUE(tabs.transitionFilter());
    EXPECT_EQ(tabs.transitionFilter()->name(), "CIDissolveTransition");
    EXPECT_EQ(tabs.imageRect(), view.item(2)->view()->geometry());

    // A selection made meanwhile ends the running one first.
    tabs.selectTabViewItem(view.item(0));
    ASSERT_TRUE(tabs.isTransitionRunning());
    EXPECT_EQ(tabs.currentWidget(), view.item(0)->view());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tabs.isTransitionRunning(); }, 3000));
    EXPECT_TRUE(view.item(0)->view()->isVisible());
    EXPECT_EQ(tabs.transitionStyle(), 11);

    // Removing without animating: no transition, the style kept.  The item
    // comes back to its maker.
    std::unique_ptr<VLTabViewItem> removed(view.item(0));
    std::unique_ptr<QWidget> removedPage(removed->view());
    tabs.removeTabViewItemWithoutAnimating(removed.get());
    EXPECT_FALSE(tabs.isTransitionRunning());
    EXPECT_EQ(tabs.transitionStyle(), 11);
    EXPECT_EQ(tabs.numberOfTabViewItems(), 2);
}

// Slow motion lasts for one animated transition and survives plain ones.
TEST(TabTransition, SlowMotionLastsOneAnimatedTransition)
{
    TabViewWithPages view(3);
    VLTabView &tabs = *view.tabs;
    QTest::mousePress(&tabs, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    QTest::mouseRelease(&tabs, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    EXPECT_TRUE(tabs.slowMotionDemo());
    tabs.selectTabViewItem(view.item(1));
    EXPECT_TRUE(tabs.slowMotionDemo()) << "kept across a plain switch";

    tabs.setTransitionStyle(4);
    tabs.selectTabViewItem(view.item(2));
    ASSERT_TRUE(tabs.isTransitionRunning());
    EXPECT_EQ(tabs.animation()->duration(), 3000);
    EXPECT_EQ(tabs.runningServerType(), 4);
    EXPECT_EQ(tabs.runningServerOption(), 136);
    tabs.finishTransition();
    EXPECT_FALSE(tabs.slowMotionDemo());
    tabs.selectTabViewItem(view.item(0));
    ASSERT_TRUE(tabs.isTransitionRunning());
    EXPECT_EQ(tabs.animation()->duration(), 1000);
    EXPECT_EQ(tabs.runningServerOption(), 128);
    tabs.finishTransition();
}

// The overlay takes the input meant for the tab area while it runs.
TEST(TabTransition, InputToThePagesIsIgnoredDuringATransition)
{
    TabViewWithPages view(2);
    VLTabView &tabs = *view.tabs;
    tabs.setTransitionStyle(15);
    int clicks = 0;
    struct Counter : QObject
    {
        int *clicks;
        explicit Counter(int *c) : clicks(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                ++*clicks;
            return false;
        }
    } counter(&clicks);
    // The pages are hidden under the transition: without the overlay a
    // click there reaches the tab view itself.
    tabs.installEventFilter(&counter);
    tabs.selectTabViewItem(view.item(1));
    ASSERT_TRUE(tabs.isTransitionRunning());
    QTest::mouseClick(tabs.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(tabs.currentTransitionImage().isNull());
    tabs.finishTransition();
    QTest::mouseClick(tabs.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(clicks, 1);
}

// Page curl lifts what is on screen; a tab view that cannot draw and never
// could changes page without animating.  A view made without its pictures
// and durations changes at once.
TEST(TabTransition, PageCurlNeedsAViewThatCanDraw)
{
    {
        TabViewWithPages view(2);
        view.tabs->hide();
        view.tabs->setTransitionStyle(14);
        view.tabs->selectTabViewItem(view.item(1));
        EXPECT_FALSE(view.tabs->isTransitionRunning());
        EXPECT_FALSE(view.tabs->canDoPageCurlTransition());
        EXPECT_EQ(view.tabs->currentWidget(), view.item(1)->view());
        view.tabs->show();
        vltest::processEvents();
        view.tabs->selectTabViewItem(view.item(0));
        EXPECT_TRUE(view.tabs->isTransitionRunning());
        EXPECT_TRUE(view.tabs->canDoPageCurlTransition());
        view.tabs->finishTransition();
    }
    TabViewWithPages bare(2, false);
    EXPECT_EQ(bare.tabs->transitionDuration(), 0.0f);
    EXPECT_TRUE(bare.tabs->inputMaskImage().isNull());
    bare.tabs->setTransitionStyle(11);
    bare.tabs->selectTabViewItem(bare.item(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bare.tabs->isTransitionRunning(); }, 1000));
    EXPECT_TRUE(bare.item(1)->view()->isVisible());
}

TEST(TabTransition, TheStyleComesFromTheSendersTag)
{
    TabViewWithPages view(1);
    QComboBox combo;
    combo.addItem("None", 0);
    combo.addItem("Dissolve", 11);
    combo.setCurrentIndex(1);
    view.tabs->transitionChange(&combo);
    EXPECT_EQ(view.tabs->transitionStyle(), 11);
    QActionGroup group(nullptr);
    QAction *ripple = group.addAction("Ripple");
    ripple->setCheckable(true);
    ripple->setData(15);
    ripple->setChecked(true);
    view.tabs->transitionChange(&group);
    EXPECT_EQ(view.tabs->transitionStyle(), 15);
}
