// The inspectors' colour wells: the value they hold and send, the colour
// panel's colours, the pop-up grid, drops, and how they draw.
#include "ColorSetFixture.h"
#include "inspectors/VLBinding.h"
#include "inspectors/VLThemedColorwell.h"
#include "styles/VLDColorSet.h"

#include <QApplication>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the inspector a well reports to. Both action methods append to the same list, so
// the tests see how often and with what a well sent its action, but not which of the two it
// called. The methods are invokable because the tests name them as strings, with a trailing colon
// that the C++ names lack.
class FillInspector : public QObject
{
    Q_OBJECT

public:
    QList<VLThemedColor> received;
    bool offersAutomatic = false;
    // A variant that holds no themed colour converts to a default one, so a call with the wrong
    // type still adds an entry. Check the entry's value as well as the count.
    Q_INVOKABLE void updateFillColor(const QVariant &color) { received << color.value<VLThemedColor>(); }
    Q_INVOKABLE void updateTextColor(const QVariant &color) { received << color.value<VLThemedColor>(); }
    Q_INVOKABLE bool canSetAutomaticColorForSelection() const { return offersAutomatic; }
};

// What a well may be bound to: a colour that counts its writes, and an
// object that can take the Automatic colour.
class BoundColor : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QVariant fillColor READ textColor WRITE setTextColor)

public:
    // Public so that a test can preset it without going through the setter, which would count as a
    // write.
    QVariant value;
    int writes = 0;
    QVariant textColor() const { return value; }
    void setTextColor(const QVariant &color)
    {
        // Counts every call, even one that writes an equal value. Both properties share this
        // setter, so the key path is the sole difference between a text and a fill binding.
        ++writes;
        value = color;
    }
    // Empty because its presence is what matters. The fillColor row below shows that having this
    // method is not enough for a well to offer Automatic.
    Q_INVOKABLE void setAutomaticThemedColor() {}
};

using ThemedColorwellFixture = inspectorstest::ColorSetFixture;

VLThemedColor fixed(QColor color)
{
    // The result is dereferenced without a check, so pass only colours that have a themed form.
    return *VLThemedColor::themedColorForColor(color);
}

TEST(ThemedColorwell, APanelColourArrivesAsAFixedThemedColour)
{
    FillInspector inspector;
    VLThemedColorwell well;
    well.setTarget(&inspector);
    well.setAction(QStringLiteral("updateFillColor:"));
    // With true as second argument the value is stored and shown but no action goes out, which the
    // next line checks.
    well.setThemedColor(fixed(QColor(0, 128, 0)), true);
    EXPECT_TRUE(inspector.received.isEmpty());
    QTest::mouseClick(&well, Qt::LeftButton);
    ASSERT_EQ(VLColorWell::activeColorWells(), QList<VLColorWell *>{&well});
    VLColorPanel *panel = VLColorPanel::sharedColorPanel();
    EXPECT_EQ(panel->color(), QColor(0, 128, 0));

    // Plays the user picking a colour in the panel. It reaches the well because the click above
    // made it active, and the well passes it on through its action.
    panel->chooseColor(QColor(250, 0, 100));
    ASSERT_EQ(inspector.received.size(), 1);
    EXPECT_EQ(inspector.received.first(), *VLThemedColor::themedColorForColor(QColor(250, 0, 100)));
    EXPECT_TRUE(well.themedColor() == inspector.received.first());
    EXPECT_EQ(well.color(), QColor(250, 0, 100));
    EXPECT_EQ(VLThemedColorwell::updateTextColorAction(), "updateTextColor:");

    VLColorWell::deactivateAllColorWells();
    // With no well active, a further pick must not reach the inspector, so the count stays at 1.
    panel->chooseColor(QColor(0, 0, 0));
    EXPECT_EQ(inspector.received.size(), 1);
    // The panel is shared by the whole process and would otherwise stay open for the tests that
    // follow.
    panel->close();
}

// How a stored value goes out: the action (unless only shown), the binding
// (always), the change signal; an equal value does nothing and no value
// shows black and keeps what is stored.
TEST_F(ThemedColorwellFixture, TheValueProtocol)
{
    // The argument order differs: a themed colour takes variation then index, the colour set takes
    // index then variation. Variation 2 of colour 4 is therefore (2, 4) here and (4, 2) in the
    // next line.
    const VLThemedColor reference = VLThemedColor::themedColorWithVariation(2, 4);
    const QColor resolved = colorSet->colorAtIndex(4, 2, 1.0);
    QColor translucent = resolved;
    translucent.setAlphaF(0.5f);
    // In the two panel rows, a colour that differs from the reference in alpha alone keeps the
    // reference, takes over the alpha and sends no action. Yellow matches nothing stored, so it
    // becomes a fixed colour and the action goes out.
    const struct
    {
        const char *name;
        bool bound;
        std::function<void(VLThemedColorwell &)> change;
        // Counted during the change alone; whatever the set-up causes is left out.
        int actions, writes, announced;
        std::optional<VLThemedColor> value;
        // Kept apart from the value because the two can differ: with no value the well shows black
        // while it still stores the reference.
        QColor shown;
    } cases[] = {
        {"equal value", false, [&](auto &well) { well.setThemedColor(reference); }, 0, 0, 0, reference, resolved},
        {"new value", false, [&](auto &well) { well.setThemedColor(fixed(Qt::blue)); }, 1, 0, 1, fixed(Qt::blue),
         QColor(Qt::blue)},
        {"shown only", false, [&](auto &well) { well.setThemedColor(fixed(Qt::blue), true); }, 0, 0, 1, fixed(Qt::blue),
         QColor(Qt::blue)},
        {"bound, shown only", true, [&](auto &well) { well.setThemedColor(fixed(Qt::blue), true); }, 0, 1, 1,
         fixed(Qt::blue), QColor(Qt::blue)},
        {"no value", false, [&](auto &well) { well.setThemedColor(std::nullopt); }, 0, 0, 0, reference,
         QColor(Qt::black)},
        {"panel hands back the reference's colour", false, [&](auto &well) { well.setPanelColor(translucent); }, 0, 0,
         1, VLThemedColor::themedColorWithVariation(2, 4, translucent.alphaF()), translucent},
        {"panel hands another colour", false, [&](auto &well) { well.setPanelColor(QColor(Qt::yellow)); }, 1, 0, 1,
         fixed(Qt::yellow), QColor(Qt::yellow)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FillInspector inspector;
        VLThemedColorwell well;
        well.setTarget(&inspector);
        well.setAction(QStringLiteral("updateFillColor:"));
        well.setThemedColor(reference, true);
        auto bound = std::make_shared<BoundColor>();
        // Preset to the well's own colour, so that binding brings in no different value.
        bound->value = QVariant::fromValue(reference);
        if (c.bound)
            VLBinding::bind(&well, QStringLiteral("value"), bound.get(), QStringLiteral("fillColor"));
        // Taken after binding, so a write made by the binding itself would not be counted.
        const int writesBefore = bound->writes;
        int announced = 0;
        // Connected after the starting value is set, so that change is not counted.
        QObject::connect(&well, &VLThemedColorwell::themedColorChanged, [&announced] { ++announced; });

        c.change(well);

        EXPECT_EQ(inspector.received.size(), c.actions);
        EXPECT_EQ(bound->writes - writesBefore, c.writes);
        EXPECT_EQ(announced, c.announced);
        EXPECT_TRUE(well.themedColor() == c.value);
        // Compared at 8 bits a channel, which hides the rounding of the half alpha.
        EXPECT_EQ(well.color().rgba(), c.shown.rgba());
        // The bound object is declared after the well and so is destroyed first. Unbinding here
        // ends the binding while both still exist.
        VLBinding::unbind(&well, QStringLiteral("value"));
    }
}

// The Automatic colour is offered by text colour bindings, the text
// actions and hosts that say so; the pop-up is then the taller one.
TEST_F(ThemedColorwellFixture, TheAutomaticColourIsOfferedByTextColoursAndTheHostsThatSaySo)
{
    const struct
    {
        const char *name;
        // An empty string leaves that step out: no binding, or no target and action.
        QString boundKeyPath, action;
        bool hostOffers, offered;
    } cases[] = {
        {"bound to a text colour", "textColor", {}, false, true},
        {"bound to a fill colour", "fillColor", {}, false, false},
        {"the text colour action", {}, "updateTextColor:", false, true},
        {"a host offering it", {}, "updateFillColor:", true, true},
        {"a host not offering it", {}, "updateFillColor:", false, false},
        {"nothing", {}, {}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FillInspector inspector;
        inspector.offersAutomatic = c.hostOffers;
        // Declared before the well so that it outlives it, as this test never unbinds.
        auto bound = std::make_shared<BoundColor>();
        VLThemedColorwell well;
        if (!c.boundKeyPath.isEmpty())
            VLBinding::bind(&well, QStringLiteral("value"), bound.get(), c.boundKeyPath);
        if (!c.action.isEmpty()) {
            well.setTarget(&inspector);
            well.setAction(c.action);
        }
        EXPECT_EQ(well.respondsToSelector(QStringLiteral("setAutomaticThemedColor")), c.offered);
        well.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&well));
        well.openPopup();
        ASSERT_TRUE(well.popupView());
        // The grid has its Automatic button only when made exactly 131 high, so this height and
        // the button checked next must agree.
        EXPECT_EQ(well.popupView()->height(), c.offered ? 131 : 120);
        EXPECT_EQ(well.popupView()->automaticTextColorButton() != nullptr, c.offered);
        well.closePopup();
    }
}

TEST(ThemedColorwell, DisablingAnActiveWellDeactivatesEveryWell)
{
    VLThemedColorwell first, second, inactive;
    first.activate(true);
    // Passing false leaves the first well active, which gives the two active wells the test needs.
    second.activate(false);
    ASSERT_EQ(VLColorWell::activeColorWells().size(), 2);
    inactive.setEnabled(false);
    EXPECT_EQ(VLColorWell::activeColorWells().size(), 2);
    second.setEnabled(false);
    EXPECT_TRUE(VLColorWell::activeColorWells().isEmpty());
    VLColorPanel::sharedColorPanel()->close();
}

TEST(ThemedColorwellGeometry, TheCornerTriangleAndWhereThePopupGoes)
{
    const struct
    {
        int height;
        bool bordered;
        // Length of the two sides that meet in the bottom right corner. A bordered well 24 high
        // has 14.5, so its bounds start at (45.5, 9.5); at 25 high, or without a border, it is 23.
        double legs;
    } triangles[] = {{24, true, 14.5}, {25, true, 23}, {24, false, 23}, {40, true, 23}};
    for (const auto &c : triangles) {
        VLThemedColorwell well;
        well.resize(60, c.height);
        well.setBordered(c.bordered);
        const QPainterPath path = well.pathForTriangle();
        EXPECT_EQ(path.boundingRect(), QRectF(60 - c.legs, c.height - c.legs, c.legs, c.legs)) << c.height;
        EXPECT_TRUE(path.contains(QPointF(59, c.height - 1)));
        // A point just inside the top left of the bounds must miss, which tells a triangle from a
        // filled square.
        EXPECT_FALSE(path.contains(QPointF(60 - c.legs + 1, c.height - c.legs + 1)));
    }

    const QRect screen(0, 0, 800, 600);
    const QSize size(160, 131);
    const struct
    {
        const char *name;
        QRect well;
        // The well's bottom left corner, then moved to fit the screen. A well at y 550 ends at
        // 573, and 573 + 131 passes 600, so the top becomes 469. At x 700, 700 + 160 passes 800,
        // so the left becomes 640.
        QPoint topLeft;
    } popups[] = {
        {"below the well", {100, 100, 44, 23}, {100, 123}},
        {"beyond the bottom: moved up", {100, 550, 44, 23}, {100, 600 - 131}},
        {"beyond the right: moved left", {700, 100, 44, 23}, {800 - 160, 123}},
        {"above the top: moved down", {-10, -200, 44, 23}, {0, 0}},
    };
    for (const auto &c : popups)
        EXPECT_EQ(VLThemedColorwell::popupGeometry(c.well, size, screen).topLeft(), c.topLeft) << c.name;
}

TEST_F(ThemedColorwellFixture, ThePopupOpensFromTheTriangleChoosesAColourAndClosesWhenThePointerLeaves)
{
    FillInspector inspector;
    VLThemedColorwell well;
    well.resize(44, 23);
    well.setTarget(&inspector);
    well.setAction(QStringLiteral("updateFillColor:"));
    well.setThemedColor(fixed(Qt::red), true);
    well.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&well));

    // Clicking the body activates; clicking the triangle opens the grid.
    QTest::mouseClick(&well, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(well.isActive());
    EXPECT_FALSE(well.popup());
    // Three pixels from the right and bottom edges, inside the corner triangle. This depends on
    // the size of 44 by 23 set above.
    QTest::mouseClick(&well, Qt::LeftButton, {}, QPoint(41, 20));
    ASSERT_TRUE(well.popup());
    EXPECT_EQ(well.popup()->geometry().topLeft(), well.mapToGlobal(QPoint(0, 23)));
    EXPECT_EQ(well.popupView()->themedColorSet(), colorSet);

    // Belongs to the pop-up, so it must not be used after the choice below has closed it.
    VLThemedColorView *view = well.popupView();
    const QPoint cell = VLThemedColorView::rectForColorAtIndex(3, 2).center().toPoint();
    QTest::mouseMove(view, cell);
    QTest::mouseClick(view, Qt::LeftButton, {}, cell);
    EXPECT_TRUE(well.themedColor() == VLThemedColor::themedColorWithVariation(2, 3));
    EXPECT_EQ(inspector.received, QList<VLThemedColor>{VLThemedColor::themedColorWithVariation(2, 3)});
    EXPECT_FALSE(well.popup());

    // Moving over the well and the grid keeps it; leaving both closes it.
    well.openPopup();
    QWidget *popup = well.popup();
    ASSERT_TRUE(popup);
    // Sends the move straight to the pop-up, even for points outside it, so the result does not
    // depend on the real pointer. Delivery is synchronous, so the state can be checked right
    // after.
    const auto moveTo = [popup](QPoint global) {
        QMouseEvent move(QEvent::MouseMove, popup->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(popup, &move);
    };
    moveTo(well.mapToGlobal(QPoint(5, 5)));
    moveTo(popup->geometry().center());
    EXPECT_TRUE(well.popup());
    moveTo(popup->geometry().bottomRight() + QPoint(20, 20));
    EXPECT_FALSE(well.popup());
}

TEST_F(ThemedColorwellFixture, DropsOfThemedAndPlainColoursAreTakenAndAnythingElseRefused)
{
    // The caller owns the returned data; the loop below takes it over.
    const auto themedData = [](const QByteArray &bytes) {
        auto *data = new QMimeData;
        data->setData(VLThemedColorPboardType, bytes);
        return data;
    };
    const VLThemedColor reference = VLThemedColor::themedColorWithVariation(4, 8);
    auto *plain = new QMimeData;
    plain->setColorData(QColor(10, 20, 30));
    // Valid themed data followed by 102400 spaces, so its size is what sets it apart from the
    // accepted row.
    QByteArray huge(100 * 1024, ' ');
    huge.prepend(reference.pasteboardData());
    const struct
    {
        const char *name;
        QMimeData *data;
        bool taken;
        // What the well holds afterwards: for a refused drop, the red it started with.
        VLThemedColor value;
    } cases[] = {
        {"themed", themedData(reference.pasteboardData()), true, reference},
        {"plain", plain, true, fixed(QColor(10, 20, 30))},
        {"not xml", themedData("C4V"), false, fixed(Qt::red)},
        {"too large", themedData(huge), false, fixed(Qt::red)},
        {"text", new QMimeData, false, fixed(Qt::red)},
    };
    // Index 4 must stay the text row if the table is reordered. The text looks like a colour, yet
    // it must still be refused.
    cases[4].data->setText(QStringLiteral("#FF00FF00"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> owned(c.data);
        VLThemedColorwell well;
        well.setThemedColor(fixed(Qt::red), true);
        EXPECT_EQ(well.performDragOperation(c.data), c.taken);
        EXPECT_TRUE(well.themedColor() == c.value);
    }
}

TEST_F(ThemedColorwellFixture, WellsDrawSmallAndLargeWithFixedAutomaticAndReferencedColours)
{
    const struct
    {
        QSize size;
        VLThemedColor value;
    } wells[] = {
        {{44, 23}, fixed(QColor(40, 120, 200))},
        {{44, 23}, VLThemedColor::automaticColor()},
        {{44, 23}, VLThemedColor::themedColorWithVariation(0, 5)},
        {{60, 40}, fixed(QColor(40, 120, 200))},
        {{60, 40}, VLThemedColor::automaticColor()},
        {{60, 40}, VLThemedColor::themedColorWithVariation(0, 5)},
    };
    // Two rows of three slots, 64 wide: 192 by 71. The small wells take y 0 to 23, the large ones
    // y 27 to 67.
    QImage picture(3 * 64, 23 + 40 + 8, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    int x = 0;
    for (const auto &c : wells) {
        VLThemedColorwell well;
        well.resize(c.size);
        well.setThemedColor(c.value, true);
        const int y = c.size.height() < 25 ? 0 : 27;
        // x keeps growing and wraps at 192, so the fourth well, the first large one, lands at x 0
        // in the lower row.
        well.render(&painter, QPoint(x % (3 * 64), y));
        x += 64;
    }
    // Painting must end before the picture is read for the comparison.
    painter.end();
    EXPECT_EQ(vltest::differenceFromReference(picture, "inspectors/themed-colorwells.png", 16, 200), "");
}

} // namespace

#include "ThemedColorwellTest.moc"
