// The shared colour and font panels, the colour wells and the chain of
// responders the panels talk to.
#include "platform/VLColorPanel.h"
#include "platform/VLFontManager.h"
#include "platform/VLPanelResponder.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A well's target, recording its action's values.
class Recorder : public QObject
{
    Q_OBJECT

public:
    QList<QVariant> values;
    Q_INVOKABLE void takeColor(const QVariant &value) { values << value; }
};

// A widget answering the panels when told to.
class AnsweringWidget : public QWidget, public VLPanelResponder
{
public:
    bool answers = true;
    QList<QColor> colours;
    QList<QFont> fonts;
    bool changeColor(VLColorPanel *sender) override
    {
        colours << sender->color();
        return true;
    }
    bool changeFont(VLFontManager *sender) override
    {
        fonts << sender->convertFont(QFont(QStringLiteral("Serif"), 10));
        return true;
    }
    bool respondsToPanelSelector(const QString &) const override { return answers; }
};

struct Panels : ::testing::Test
{
    void TearDown() override
    {
        VLColorWell::deactivateAllColorWells();
        VLColorPanel::sharedColorPanel()->close();
        VLFontManager::sharedFontManager()->closeFontPanel();
    }
};

TEST_F(Panels, WellsTakeTheColourPanelInTurn)
{
    Recorder recorder;
    VLColorWell first;
    VLColorWell second;
    VLColorWell third;
    for (VLColorWell *well : {&first, &second, &third}) {
        well->setTarget(&recorder);
        well->setAction(QStringLiteral("takeColor:"));
    }
    second.setColor(QColor(10, 20, 30));
    first.activate(true);
    second.activate(true);
    // Exclusive: the first went; the panel shows the active well's colour.
    EXPECT_EQ(VLColorWell::activeColorWells(), QList<VLColorWell *>{&second});
    EXPECT_FALSE(first.isActive());
    EXPECT_EQ(VLColorPanel::sharedColorPanel()->color(), QColor(10, 20, 30));
    // Showing it was no choice: nothing was sent.
    EXPECT_TRUE(recorder.values.isEmpty());
    // Shift-click: joins the active wells, in front.
    third.activate(false);
    EXPECT_EQ(VLColorWell::activeColorWells(), (QList<VLColorWell *>{&third, &second}));
    // A click on an active well deactivates it.
    QTest::mouseClick(&third, Qt::LeftButton);
    EXPECT_EQ(VLColorWell::activeColorWells(), QList<VLColorWell *>{&second});

    // Nobody in the chain answers: the first active well takes the colour.
    QWidget nobody;
    nobody.show();
    nobody.setFocus();
    VLColorPanel::sharedColorPanel()->chooseColor(QColor(200, 100, 0));
    ASSERT_EQ(recorder.values.size(), 1);
    EXPECT_EQ(recorder.values.first().value<QColor>(), QColor(200, 100, 0));
    EXPECT_EQ(second.color(), QColor(200, 100, 0));

    VLColorWell::deactivateAllColorWells();
    EXPECT_TRUE(VLColorWell::activeColorWells().isEmpty());
    // A well that goes leaves the list.
    {
        VLColorWell passing;
        passing.activate(false);
    }
    EXPECT_TRUE(VLColorWell::activeColorWells().isEmpty());
    // An unknown action is refused, not crashed on.
    second.setAction(QStringLiteral("noSuchAction:"));
    EXPECT_FALSE(second.sendAction(QColor(Qt::red)));
}

TEST_F(Panels, TheChainRunsFromTheFocusThroughNextResponders)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *outer = new AnsweringWidget;
    auto *field = new QLineEdit;
    layout->addWidget(outer);
    auto *innerLayout = new QVBoxLayout(outer);
    innerLayout->addWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_EQ(VLPanelResponder::firstResponder(), field);

    // The field does not answer; its parent does.
    VLColorPanel::sharedColorPanel()->chooseColor(QColor(1, 2, 3));
    EXPECT_EQ(outer->colours, QList<QColor>{QColor(1, 2, 3)});

    // A responder registered for a widget acts for it, ahead of its parents.
    AnsweringWidget helper;
    VLPanelResponder::setResponderForWidget(field, &helper, &helper);
    VLColorPanel::sharedColorPanel()->chooseColor(QColor(4, 5, 6));
    EXPECT_EQ(helper.colours, QList<QColor>{QColor(4, 5, 6)});
    EXPECT_EQ(outer->colours.size(), 1);
    // One that does not answer now is passed over.
    helper.answers = false;
    VLColorPanel::sharedColorPanel()->chooseColor(QColor(7, 8, 9));
    EXPECT_EQ(outer->colours.size(), 2);

    // A next responder set by hand replaces the parent.
    AnsweringWidget elsewhere;
    VLPanelResponder::setNextResponder(field, &elsewhere);
    VLColorPanel::sharedColorPanel()->chooseColor(QColor(9, 9, 9));
    EXPECT_EQ(elsewhere.colours, QList<QColor>{QColor(9, 9, 9)});
    EXPECT_EQ(outer->colours.size(), 2);
}

TEST_F(Panels, ConvertFontChangesOnlyWhatWasChosen)
{
    VLFontManager *fonts = VLFontManager::sharedFontManager();
    const QFont shown(QStringLiteral("Sans"), 12);
    fonts->setPanelFont(shown, true);
    EXPECT_TRUE(fonts->panelFontIsMultiple());
    const QFont text(QStringLiteral("Serif"), 20, QFont::Normal, true);

    struct Case
    {
        const char *name;
        QFont chosen;
        QString family;
        double size;
        bool bold;
        bool italic;
    };
    QFont bigger = shown;
    bigger.setPointSizeF(30);
    QFont bold = shown;
    bold.setBold(true);
    QFont family = shown;
    family.setFamily(QStringLiteral("Monospace"));
    const Case cases[] = {
        {"size only", bigger, "Serif", 30, false, true},
        {"bold only", bold, "Serif", 20, true, false},
        {"family only", family, "Monospace", 20, false, true},
        {"the shown font again: all of it", shown, "Sans", 12, false, false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        fonts->setPanelFont(shown, false);
        fonts->chooseFont(each.chosen);
        const QFont converted = fonts->convertFont(text);
        EXPECT_EQ(converted.family(), each.family);
        EXPECT_EQ(converted.pointSizeF(), each.size);
        EXPECT_EQ(converted.bold(), each.bold);
        EXPECT_EQ(converted.italic(), each.italic);
    }
}

} // namespace

#include "ColorAndFontPanelsTest.moc"
