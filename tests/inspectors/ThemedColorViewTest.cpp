// The colour-set grid: where its cells are, which cell a point hits, when it
// has the Automatic Color button, where a chosen colour goes, what a drag
// carries and how it draws.
#include "ColorSetFixture.h"
#include "inspectors/VLThemedColorView.h"
#include "inspectors/VLThemedColorwell.h"
#include "platform/VLColorPanel.h"
#include "platform/VLPanelResponder.h"
#include "styles/VLDColorSet.h"

#include <QApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A widget that takes themed colours from the panels, as the canvas and the
// text editors do.
class ThemedResponder : public QWidget, public VLPanelResponder
{
public:
    explicit ThemedResponder(QWidget *parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QStringList received;
    bool respondsToPanelSelector(const QString &selector) const override
    {
        return selector == QLatin1String("setThemedColor:") || selector == QLatin1String("setAutomaticThemedColor");
    }
    bool takeThemedValue(const QString &selector, const QVariant &value) override
    {
        received << selector + (value.canConvert<VLThemedColor>() ? value.value<VLThemedColor>().description() : "");
        return true;
    }
};

// A host of the grid: takes its action and may offer the Automatic colour.
class Host : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant themedColor READ themedColor)

public:
    QStringList received;
    bool offersAutomatic = false;
    QVariant current;
    QVariant themedColor() const { return current; }
    Q_INVOKABLE void updateFillColor(const QVariant &sender)
    {
        const std::optional<VLThemedColor> color = VLThemedColorView::themedColorOfSender(sender);
        received << (color ? color->description() : QStringLiteral("none"));
    }
    Q_INVOKABLE bool canSetAutomaticColorForSelection() const { return offersAutomatic; }
};

using ThemedColorView = inspectorstest::ColorSetFixture;

void clickCell(VLThemedColorView &view, int index, int variation)
{
    const QPoint at = VLThemedColorView::rectForColorAtIndex(index, variation).center().toPoint();
    QTest::mouseMove(&view, at);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
}

TEST(ThemedColorViewGeometry, CellsSitWhereTheGridPutsThem)
{
    const struct
    {
        int index, variation;
        QRectF cell;
    } cases[] = {
        {0, 0, {5.5, 22.5, 12, 12}},  {9, 0, {140.5, 22.5, 12, 12}}, {0, 1, {5.5, 44.5, 12, 12}},
        {3, 2, {50.5, 56.5, 12, 12}}, {9, 5, {140.5, 92.5, 12, 12}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLThemedColorView::rectForColorAtIndex(c.index, c.variation), c.cell) << c.index << c.variation;
}

TEST(ThemedColorViewGeometry, APointHitsACellByItsLeftAndTopEdgesButNotItsRightAndBottom)
{
    const struct
    {
        QPointF point;
        int index, variation;
    } cases[] = {
        {{5.5, 22.5}, 0, 0},    // top left corner
        {{17.49, 34.49}, 0, 0}, // just inside the right and bottom edges
        {{17.5, 30}, -1, -1},   // right edge: the gap between columns
        {{20.5, 30}, 1, 0},     // left edge of the next column
        {{10, 34.5}, -1, -1},   // bottom edge of a base colour: the gap below
        {{10, 56.5}, 0, 2},     // the edge between two variations: the lower one
        {{152.5, 100}, -1, -1}, // right edge of the grid
        {{100, 104.5}, -1, -1}, // bottom edge of the grid
        {{2, 2}, -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VLThemedColorView::cellAtPoint(c.point), std::make_pair(c.index, c.variation))
            << c.point.x() << "," << c.point.y();
    }
}

TEST(ThemedColorViewGeometry, OnlyAViewMadeExactlyAtTheFullHeightHasTheAutomaticButton)
{
    EXPECT_EQ(VLThemedColorView::requiredSizeWithAutomaticTextButton(true), QSize(160, 131));
    EXPECT_EQ(VLThemedColorView::requiredSizeWithAutomaticTextButton(false), QSize(160, 120));
    for (const int height : {120, 130, 131, 132}) {
        VLThemedColorView view(QRect(0, 0, 160, height));
        EXPECT_EQ(view.automaticTextColorButton() != nullptr, height == 131) << height;
    }
    VLThemedColorView view(QRect(0, 0, 160, 131));
    const QRect button = view.automaticTextColorButton()->geometry();
    EXPECT_EQ(button.bottom() + 1, 131 - 3);
    EXPECT_LE(std::abs(button.center().x() - 80), 1);
    EXPECT_EQ(view.automaticTextColorButton()->text(), "Automatic Color");
}

TEST(ThemedColorViewGeometry, BestContrastIsTheOptionFurthestInPerceivedBrightnessAndATieGivesTheSecond)
{
    const QColor black(Qt::black), white(Qt::white), gray(128, 128, 128);
    EXPECT_EQ(VLThemedColorView::bestContrastColorForColor(black, white, gray), white);
    EXPECT_EQ(VLThemedColorView::bestContrastColorForColor(white, white, gray), gray);
    EXPECT_EQ(VLThemedColorView::bestContrastColorForColor(gray, QColor(Qt::red), QColor(Qt::red)), QColor(Qt::red));
    // Mid gray is a little brighter than half way.
    EXPECT_EQ(VLThemedColorView::bestContrastColorForColor(gray, white, black), black);
    // Options equally bright (alpha plays no part): the second.
    const QColor translucentWhite(255, 255, 255, 100);
    EXPECT_EQ(VLThemedColorView::bestContrastColorForColor(gray, white, translucentWhite), translucentWhite);
    EXPECT_EQ(VLThemedColorView::bestContrastColorForColor(gray, translucentWhite, white), white);
}

// A chosen cell goes to the first of: target and action, active wells, the
// focused editor (before the canvas it sits in), the focused canvas, and
// else the colour panel as a plain colour.
TEST_F(ThemedColorView, AChosenCellGoesToTheFirstReceiverThatTakesIt)
{
    const VLThemedColor chosen = VLThemedColor::themedColorWithVariation(2, 3);
    enum Receiver { Target, ActiveWell, FocusedEditor, FocusedCanvas, Nothing };
    for (const Receiver receiver : {Target, ActiveWell, FocusedEditor, FocusedCanvas, Nothing}) {
        SCOPED_TRACE(int(receiver));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *canvas = new ThemedResponder;
        auto *editor = new ThemedResponder(canvas);
        auto *view = new VLThemedColorView(QRect(0, 0, 160, 120));
        auto *well = new VLThemedColorwell;
        layout->addWidget(canvas);
        layout->addWidget(view);
        layout->addWidget(well);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        Host host;
        if (receiver == Target) {
            view->setTarget(&host);
            view->setAction(QStringLiteral("updateFillColor:"));
        }
        if (receiver <= ActiveWell) {
            well->activate(true);
            QApplication::setActiveWindow(&window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        if (receiver <= FocusedEditor)
            editor->setFocus();
        else if (receiver == FocusedCanvas)
            canvas->setFocus();
        else
            window.setFocus();
        VLColorPanel::sharedColorPanel()->setColor(Qt::black);

        clickCell(*view, 3, 2);

        EXPECT_EQ(host.received, receiver == Target ? QStringList{chosen.description()} : QStringList{});
        EXPECT_EQ(well->themedColor() == chosen, receiver == ActiveWell);
        EXPECT_EQ(editor->received,
                  receiver == FocusedEditor ? QStringList{"setThemedColor:" + chosen.description()} : QStringList{});
        EXPECT_EQ(canvas->received,
                  receiver == FocusedCanvas ? QStringList{"setThemedColor:" + chosen.description()} : QStringList{});
        // The panel shows the colour it was given, or the active well's.
        EXPECT_EQ(VLColorPanel::sharedColorPanel()->color(), receiver == Nothing || receiver == ActiveWell
                                                                 ? colorSet->colorAtIndex(3, 2, 1.0)
                                                                 : QColor(Qt::black));
        VLColorWell::deactivateAllColorWells();
    }
}

TEST_F(ThemedColorView, APressChoosesOnlyWhenReleasedOverTheSameCellAndAReadOnlyViewIgnoresIt)
{
    Host host;
    VLThemedColorView view(QRect(0, 0, 160, 120));
    view.setThemedColorSet(colorSet);
    view.setTarget(&host);
    view.setAction(QStringLiteral("updateFillColor:"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto pressAndRelease = [&view](QPointF press, QPointF release) {
        QTest::mousePress(&view, Qt::LeftButton, {}, press.toPoint());
        QTest::mouseMove(&view, release.toPoint());
        QTest::mouseRelease(&view, Qt::LeftButton, {}, release.toPoint());
    };
    const QPointF cell = VLThemedColorView::rectForColorAtIndex(4, 1).center();
    pressAndRelease(cell, VLThemedColorView::rectForColorAtIndex(4, 2).center()); // another cell
    pressAndRelease(cell, {18.5, 50});                                            // a gap
    pressAndRelease({2, 2}, {2, 2});                                              // no cell
    EXPECT_TRUE(host.received.isEmpty());
    pressAndRelease(cell, cell + QPointF(2, 2));
    EXPECT_EQ(host.received, QStringList{VLThemedColor::themedColorWithVariation(1, 4).description()});

    view.setReadOnly(true);
    pressAndRelease(cell, cell);
    EXPECT_EQ(host.received.size(), 1);
}

// The Automatic Color button: the target takes it itself, or takes the
// Automatic colour as its action when it offers one; without a target the
// focused text takes it.
TEST_F(ThemedColorView, TheAutomaticButtonGoesToTheFirstThatTakesIt)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new ThemedResponder;
    auto *view = new VLThemedColorView(QRect(0, 0, 160, 131));
    layout->addWidget(editor);
    layout->addWidget(view);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    Host host;
    view->setTarget(&host);
    view->setAction(QStringLiteral("updateFillColor:"));

    EXPECT_FALSE(view->canColorTextAutomatically());
    view->automaticallyColorText();
    EXPECT_TRUE(host.received.isEmpty());
    host.offersAutomatic = true;
    EXPECT_TRUE(view->canColorTextAutomatically());
    view->automaticallyColorText();
    EXPECT_EQ(host.received, QStringList{"Automatic"});
    EXPECT_TRUE(editor->received.isEmpty());

    view->setTarget(nullptr);
    view->setAction(QString());
    EXPECT_TRUE(view->canColorTextAutomatically());
    QTest::mouseClick(view->automaticTextColorButton(), Qt::LeftButton);
    EXPECT_EQ(editor->received, QStringList{"setAutomaticThemedColor"});
}

TEST_F(ThemedColorView, ADraggedColourCarriesTheThemedFormAndThePlainColour)
{
    const VLThemedColor reference = VLThemedColor::themedColorWithVariation(5, 7);
    std::unique_ptr<QMimeData> data(VLThemedColorView::mimeDataForColor(reference));
    EXPECT_TRUE(VLThemedColor::themedColorFromPasteboard(data.get()) == reference);
    ASSERT_TRUE(data->hasColor());
    EXPECT_EQ(data->colorData().value<QColor>(), colorSet->colorAtIndex(7, 5, 1.0));
    EXPECT_TRUE(QString::fromUtf8(data->data(VLThemedColorPboardType)).startsWith("<?xml version=\"1.0\""));

    const QImage image = VLThemedColorView::dragImageForColor(reference).toImage();
    ASSERT_EQ(image.size(), QSize(12, 12));
    EXPECT_EQ(image.pixel(6, 6), colorSet->colorAtIndex(7, 5, 1.0).rgb());
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::black).rgb());
    EXPECT_EQ(image.pixel(11, 11), QColor(Qt::black).rgb());
}

TEST_F(ThemedColorView, TheGridDrawsTheHoveredCellAndMarksTheCurrentColour)
{
    Host host;
    host.current = QVariant::fromValue(VLThemedColor::themedColorWithVariation(3, 6));
    VLThemedColorView view(QRect(0, 0, 160, 131));
    view.setThemedColorSet(colorSet);
    view.setTarget(&host);
    view.setAction(QStringLiteral("updateFillColor:"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseMove(&view, VLThemedColorView::rectForColorAtIndex(2, 1).center().toPoint());
    EXPECT_EQ(view.highlightedColor(), 2);
    EXPECT_EQ(view.highlightedVariation(), 1);
    EXPECT_EQ(vltest::differenceFromReference(view.grab().toImage(), "inspectors/themed-color-grid.png", 16, 200), "");

    // Read-only: its own colour set, no hover, no mark; no set: the message.
    VLThemedColorView preview(QRect(0, 0, 160, 120));
    preview.setReadOnly(true);
    EXPECT_EQ(
        vltest::differenceFromReference(preview.grab().toImage(), "inspectors/themed-color-grid-empty.png", 16, 200),
        "");
}

} // namespace

#include "ThemedColorViewTest.moc"
