// The link text field and the tray scroll view, driven with real mouse
// events on shown widgets.

#include "platform/VLAttributedString.h"
#include "platform/VLLinkTextField.h"
#include "platform/VLWorkspace.h"
#include "support/TestSupport.h"
#include "window/VLTrayScrollView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Records what would have been handed to the desktop.
struct RecordingDesktop : VLWorkspace
{
    // Launches and opened links share one list, so a test can check their order as well as their
    // number.
    QStringList events;
    // Returning true reports a successful launch, so the caller goes on as if the application had
    // started.
    bool launchApplication(const QString &name) override
    {
        events.append(QStringLiteral("launch ") + name);
        return true;
    }

protected:
    bool openWithDesktop(const QUrl &url) override
    {
        // The fully encoded form keeps an escaped # as %23, so the list shows whether it was
        // restored before the link was opened.
        events.append(QStringLiteral("open ") + url.toString(QUrl::FullyEncoded));
        return true;
    }
};

// Notes the links it is offered in encoded form and answers with handles. The answer true means
// that the delegate has dealt with the click and the desktop must not be asked.
struct RecordingDelegate : VLLinkTextFieldDelegate
{
    bool handles = false;
    QStringList seen;
    bool textField(VLLinkTextField *, const QUrl &openURL) override
    {
        seen.append(QString::fromUtf8(openURL.toEncoded()));
        return handles;
    }
};

// "Go to FIRST or SECOND now": two links held as text, the first with a
// "#" in it.
struct LinkTextFieldTest : ::testing::Test
{
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    QWidget window;
    // The window is the field's Qt parent and deletes it, so there is no delete here. The window
    // must be declared before the field, because members are built in the order of their
    // declaration.
    VLLinkTextField *field = new VLLinkTextField(&window);
    VLAttributedString text{QStringLiteral("Go to FIRST or SECOND now")};

    void SetUp() override
    {
        VLWorkspace::setSharedWorkspace(desktop);
        // The ranges are a start and a length: FIRST begins at character 6 and has 5 letters,
        // SECOND begins at 15 and has 6.
        text.addAttribute(VLTextAttribute::Link, QStringLiteral("http://example.com/page#part"), {6, 5});
        text.addAttribute(VLTextAttribute::Link, QStringLiteral("omnifocus:///task/1"), {15, 6});
        field->setAttributedStringValue(text);
        field->setGeometry(0, 0, 400, 40);
        window.resize(400, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { VLWorkspace::setSharedWorkspace(nullptr); }

    // The middle of the characters' rectangle.
    QPoint at(int from, int to) const
    {
        QRect run;
        // Recomputes the rectangles for the current layout. They supply just the height of the
        // point; its x lies halfway between the two characters. Without any link the height falls
        // back to 10.
        field->resetCursorRects();
        for (const QRect &rect : field->cursorRects())
            run = run.united(rect);
        const QPoint start = characterPoint(from), end = characterPoint(to);
        return QPoint((start.x() + end.x()) / 2, run.isEmpty() ? 10 : run.center().y());
    }
    QPoint characterPoint(int index) const
    {
        // Walk right until the field's hit test reaches the index.
        for (int x = 0; x < field->width(); ++x) {
            // The hit test works in the text document's coordinates, so the text area's left edge
            // is subtracted from x. The fuzzy mode gives the nearest position even beside a glyph,
            // so the first x that reaches the index lies close to that character's left edge.
            if (field->URLStorage()->documentLayout()->hitTest(QPointF(x - field->textArea().x(), 5), Qt::FuzzyHit)
                >= index)
                return {x, 10};
        }
        // An index that no x reaches gives the right edge of the field.
        return {field->width() - 1, 10};
    }
};

} // namespace

TEST_F(LinkTextFieldTest, ThePointerIsAHandOnlyOverLinks)
{
    struct Case
    {
        QPoint point;
        Qt::CursorShape shape;
    };
    for (const Case &c : {Case{at(6, 11), Qt::PointingHandCursor}, Case{at(15, 21), Qt::PointingHandCursor},
                          Case{at(0, 5), Qt::ArrowCursor}, Case{at(22, 25), Qt::ArrowCursor}}) {
        SCOPED_TRACE(c.point.x());
        QTest::mouseMove(field, c.point);
        QCoreApplication::processEvents();
        EXPECT_EQ(field->cursor().shape(), c.shape);
    }
    // Text without links must also drop the rectangles of the links it replaces.
    field->setStringValue(QStringLiteral("no links at all"));
    field->resetCursorRects();
    EXPECT_TRUE(field->cursorRects().isEmpty());
}

// A link half scrolled out of its scroll area gets the hand only over the
// part that shows.
TEST(LinkTextField, ALinkPartlyScrolledAwayHasTheHandOnlyOverItsVisiblePart)
{
    QScrollArea area;
    // Without a frame and scroll bars the viewport is as large as the area, so the width set below
    // is the width that shows.
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *field = new VLLinkTextField;
    VLAttributedString text(QStringLiteral("LINKLINKLINKLINK"));
    text.addAttribute(VLTextAttribute::Link, QUrl(QStringLiteral("https://example.com/")), {0, 16});
    field->setAttributedStringValue(text);
    field->resize(field->sizeHint());
    area.setWidget(field);
    // The field keeps its full width and the area shows half of it, so about half of the link is
    // hidden.
    area.resize(field->width() / 2, field->height());
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.horizontalScrollBar()->setValue(0);
    field->resetCursorRects();
    ASSERT_EQ(field->cursorRects().size(), 1);
    const QRect shown = field->cursorRects().first();
    EXPECT_LE(shown.right(), area.viewport()->width());
    // About half of the field should be covered. The bounds of a quarter and three quarters allow
    // for margins and fonts, yet exclude a rectangle over the whole link.
    EXPECT_GT(shown.width(), field->width() / 4);
    EXPECT_LT(shown.width(), field->width() * 3 / 4);
}

// Press and release over the same link opens it (the delegate first); the
// "#" a link held as text was escaped to reaches the desktop restored;
// pressing one link and releasing over another opens nothing.
TEST_F(LinkTextFieldTest, AClickOpensTheLinkPressedAndReleasedOver)
{
    struct Case
    {
        const char *name;
        QPoint press, release;
        bool delegateHandles;
        QStringList delegateSaw;
        QStringList desktop;
    };
    const QPoint first = at(6, 11), second = at(15, 21), plain = at(0, 5);
    // When the delegate answers true, the desktop list stays empty. The third case has two entries
    // because that link's application is launched before the link is opened. In the last two cases
    // not even the delegate is asked.
    const QList<Case> cases{
        {"same link", first, first, false, {"http://example.com/page%23part"}, {"open http://example.com/page#part"}},
        {"delegate handles it", first, first, true, {"http://example.com/page%23part"}, {}},
        {"launched first",
         second,
         second,
         false,
         {"omnifocus:///task/1"},
         {"launch OmniFocus", "open omnifocus:///task/1"}},
        {"another link", first, second, false, {}, {}},
        {"no link", plain, plain, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        delegate.handles = c.delegateHandles;
        field->setDelegate(&delegate);
        desktop->events.clear();
        QTest::mousePress(field, Qt::LeftButton, {}, c.press);
        QTest::mouseRelease(field, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(delegate.seen, c.delegateSaw);
        EXPECT_EQ(desktop->events, c.desktop);
        // The delegate is a local of this round, so the field has to let go of it before it is
        // destroyed.
        field->setDelegate(nullptr);
    }
    // The field itself reports the escaped form; the # comes back only on the way to the desktop.
    EXPECT_EQ(field->urlAtMouse(first).toEncoded(), QByteArray("http://example.com/page%23part"));
}

TEST_F(LinkTextFieldTest, ARightClickOnALinkOffersCopyURLOnlyWhenAllowed)
{
    const QPoint link = at(6, 11), plain = at(0, 5);
    struct Case
    {
        bool canCopy;
        QPoint point;
        bool menu;
    };
    // The one case that opens a menu comes last, so findChild() cannot pick up a menu left over
    // from an earlier round.
    for (const Case &c : {Case{false, link, false}, Case{true, plain, false}, Case{true, link, true}}) {
        SCOPED_TRACE(c.canCopy);
        field->setCanCopyURLs(c.canCopy);
        QContextMenuEvent event(QContextMenuEvent::Mouse, c.point, field->mapToGlobal(c.point));
        QApplication::sendEvent(field, &event);
        QCoreApplication::processEvents();
        QMenu *menu = field->findChild<QMenu *>();
        ASSERT_EQ(menu != nullptr, c.menu);
        if (!menu)
            continue;
        EXPECT_EQ(menu->title(), "Copy URL");
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), "Copy URL");
        menu->actions().first()->trigger();
        const QMimeData *copied = QApplication::clipboard()->mimeData();
        ASSERT_TRUE(copied);
        // Copying keeps the escaped %23, both as a URL and as text, unlike opening the link, which
        // restores the #.
        EXPECT_EQ(copied->urls(), QList<QUrl>{QUrl::fromEncoded("http://example.com/page%23part")});
        EXPECT_EQ(copied->text(), "http://example.com/page%23part");
        menu->close();
        QCoreApplication::processEvents();
    }
}

namespace {

// A tray beside a scroll bar 300 points long: where the bar and the tray end
// up for each side.
struct TrayCase
{
    // The end of the bar where the tray sits, as the expected frames show: 0 is right, 1 left, 2
    // bottom and 3 top.
    int side;
    Qt::Orientation bar;
    QRect barAfter;  // relative to the bar's frame before
    QRect trayAfter; // in the scroll view
};

// mapTo() gives the bar's position in the area's own coordinates, whatever widgets lie between the
// two, so it can be compared with the tray's geometry.
QRect barFrame(QAbstractScrollArea &area, Qt::Orientation orientation)
{
    QScrollBar *bar = orientation == Qt::Horizontal ? area.horizontalScrollBar() : area.verticalScrollBar();
    return QRect(bar->mapTo(&area, QPoint()), bar->size());
}

} // namespace

TEST(TrayScrollView, TheBarOfTheTraysSideGivesUpTheTraysLength)
{
    // Horizontal sides: the view is 300 wide with its bar along the bottom;
    // vertical sides: 300 high with its bar on the right.
    const QList<TrayCase> cases{
        {0, Qt::Horizontal, QRect(0, 0, 260, 0), QRect(260, 300 - 16, 40, 16)},
        {1, Qt::Horizontal, QRect(40, 0, 260, 0), QRect(0, 300 - 16, 40, 16)},
        {2, Qt::Vertical, QRect(0, 0, 0, 260), QRect(300 - 16, 260, 16, 40)},
        {3, Qt::Vertical, QRect(0, 40, 0, 260), QRect(300 - 16, 0, 16, 40)},
    };
    for (const TrayCase &c : cases) {
        SCOPED_TRACE(c.side);
        VLTrayScrollView view;
        view.setFrameShape(QFrame::NoFrame);
        const bool horizontal = c.bar == Qt::Horizontal;
        // Just one bar is shown, so no corner is taken from it and it spans the full 300 points,
        // as checked below before the tray is added.
        view.setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        view.resize(300, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QRect before = barFrame(view, c.bar);
        ASSERT_EQ(horizontal ? before.width() : before.height(), 300);
        const int thickness = horizontal ? before.height() : before.width();

        auto *tray = new QWidget;
        tray->resize(horizontal ? 40 : thickness, horizontal ? thickness : 40);
        view.setSide(c.side);
        view.setPlacard(tray);
        QCoreApplication::processEvents();

        const QRect after = barFrame(view, c.bar);
        // The table assumes a bar 16 thick, but the style decides the real value. The bar lies
        // against the bottom or right edge, so another thickness moves the tray's corner: at 12
        // the top goes from 284 to 288.
        const QRect trayAfter =
            horizontal ? c.trayAfter.adjusted(0, 16 - thickness, 0, 0) : c.trayAfter.adjusted(16 - thickness, 0, 0, 0);
        // Just the corner of the adjusted rectangle is used; the size is rebuilt from the tray's
        // length of 40 and the bar's real thickness.
        const QRect trayExpected(trayAfter.topLeft(), horizontal ? QSize(40, thickness) : QSize(thickness, 40));
        if (horizontal) {
            EXPECT_EQ(after.x(), before.x() + c.barAfter.x());
            EXPECT_EQ(after.width(), c.barAfter.width());
        } else {
            EXPECT_EQ(after.y(), before.y() + c.barAfter.y());
            EXPECT_EQ(after.height(), c.barAfter.height());
        }
        EXPECT_EQ(tray->geometry(), trayExpected);
        EXPECT_EQ(tray->parentWidget(), &view);

        // The area lays its bars out again on a resize; the room is made anew.
        view.resize(horizontal ? 400 : 300, horizontal ? 300 : 400);
        QCoreApplication::processEvents();
        const QRect resized = barFrame(view, c.bar);
        // 400 less the tray's 40 is 360. A tray length taken off twice would give 320, and one
        // forgotten after the new layout 400.
        EXPECT_EQ(horizontal ? resized.width() : resized.height(), 360);
    }
}

TEST(TrayScrollView, AHiddenBarLeavesTheTrayAloneAndANewTrayReplacesTheOld)
{
    VLTrayScrollView view;
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(300, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *tray = new QWidget;
    tray->setGeometry(5, 6, 40, 16);
    view.setPlacard(tray);
    QCoreApplication::processEvents();
    // With the bar hidden there is no room to share, so the tray keeps the geometry it was given.
    EXPECT_EQ(tray->geometry(), QRect(5, 6, 40, 16));

    // Setting the same tray again must not count as a replacement, which would delete the widget
    // that is still in use.
    view.setPlacard(tray);
    EXPECT_EQ(view.placard(), tray);
    QPointer<QWidget> former(tray);
    view.setPlacard(new QWidget);
    // A QPointer becomes null when its object is deleted, so this shows that the view destroyed
    // the former tray and did not merely detach it.
    EXPECT_TRUE(former.isNull());
}
