// The inspectors' colour wells: a colour from the colour panel reaches the
// well's target as a fixed themed colour.
#include "inspectors/VLThemedColorwell.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

class FillInspector : public QObject
{
    Q_OBJECT

public:
    QList<VLThemedColor> received;
    Q_INVOKABLE void updateFillColor(const QVariant &color) { received << color.value<VLThemedColor>(); }
};

TEST(ThemedColorwell, APanelColourArrivesAsAFixedThemedColour)
{
    FillInspector inspector;
    VLThemedColorwell well;
    well.setTarget(&inspector);
    well.setAction(QStringLiteral("updateFillColor:"));
    well.setThemedColor(VLThemedColor::accentColor(1, 2), QColor(0, 128, 0));
    QTest::mouseClick(&well, Qt::LeftButton);
    ASSERT_EQ(VLColorWell::activeColorWells(), QList<VLColorWell *>{&well});
    VLColorPanel *panel = VLColorPanel::sharedColorPanel();
    EXPECT_EQ(panel->color(), QColor(0, 128, 0));

    panel->chooseColor(QColor(250, 0, 100));
    ASSERT_EQ(inspector.received.size(), 1);
    EXPECT_EQ(inspector.received.first(), *VLThemedColor::themedColorForColor(QColor(250, 0, 100)));
    EXPECT_EQ(well.themedColor(), inspector.received.first());
    EXPECT_EQ(well.color(), QColor(250, 0, 100));
    EXPECT_EQ(VLThemedColorwell::updateTextColorAction(), "updateTextColor:");

    VLColorWell::deactivateAllColorWells();
    panel->chooseColor(QColor(0, 0, 0));
    EXPECT_EQ(inspector.received.size(), 1);
    panel->close();
}

} // namespace

#include "ThemedColorwellTest.moc"
