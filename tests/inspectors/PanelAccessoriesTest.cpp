// The colour and font panels' accessories: the front map's colour and font
// sets, empty without a document, refreshed when the theme is reloaded, and
// a font slot given to the focused text.
#include "inspectors/VLPanelAccessories.h"
#include "model/MapDocumentFixture.h"
#include "platform/VLColorPanel.h"
#include "platform/VLFontManager.h"
#include "platform/VLPanelResponder.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"
#include "styles/VLThemedFont.h"

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds the two accessory controllers on a provider that returns the fixture's current pointer,
// so a test chooses the front document by setting that pointer. After a change it posts
// ReloadThemeNotification and reads the colour view, the font name fields and the buttons again.
// FontTaker plays the focused text: it accepts one panel selector and records the names of the
// fonts it is handed, in order.
class FontTaker : public QWidget, public VLPanelResponder
{
public:
    // A plain QWidget has no focus policy, so one is set to let it take the keyboard focus.
    FontTaker() { setFocusPolicy(Qt::StrongFocus); }
    QStringList takenSlots;
    bool respondsToPanelSelector(const QString &selector) const override
    {
        return selector == QLatin1String("setThemedFont:");
    }
    // A value that holds no themed font converts to a null pointer and is recorded as "none", so a
    // wrong hand-over shows in the list instead of crashing.
    bool takeThemedValue(const QString &, const QVariant &value) override
    {
        const auto font = value.value<std::shared_ptr<VLThemedFont>>();
        takenSlots << (font ? font->name() : QStringLiteral("none"));
        return true;
    }
};

struct PanelAccessories : modeltest::MapDocumentFixture
{
    VLPersistentDocument *current = nullptr;
    // The lambda reads current at the time of the call, so controllers that already exist see a
    // document set later. Null means that no document is in front.
    VLAccessoryDocumentProvider provider = [this] { return current; };

    // The panels are shared objects that outlast one test, so they are closed before the map and
    // its document are torn down.
    void TearDown() override
    {
        VLColorPanel::sharedColorPanel()->close();
        VLFontManager::sharedFontManager()->closeFontPanel();
        MapDocumentFixture::TearDown();
    }

    static bool allEmpty(const VLFontPanelAccessoryController &fonts)
    {
        for (QLabel *field : fonts.fontNameFields()) {
            if (!field->text().isEmpty())
                return false;
        }
        return true;
    }
    // Adds the two named buttons to the slot buttons. With five slots and everything enabled the
    // sum is 5 + 2 = 7.
    static int enabledButtons(const VLFontPanelAccessoryController &fonts)
    {
        int enabled = fonts.editFontSetButton()->isEnabled() + fonts.chooseThemeButton()->isEnabled();
        for (QPushButton *button : fonts.fontButtons())
            enabled += button->isEnabled();
        return enabled;
    }
};

TEST_F(PanelAccessories, WithoutADocumentBothAreEmptyAndAReloadShowsTheSelectedMapsSets)
{
    VLColorPanelAccessoryController colors(provider);
    VLFontPanelAccessoryController fonts(provider);
    ASSERT_TRUE(colors.colorView());
    EXPECT_EQ(colors.colorView()->size(), QSize(160, 131));
    EXPECT_TRUE(colors.colorView()->automaticTextColorButton());
    EXPECT_FALSE(colors.colorView()->themedColorSet());
    EXPECT_TRUE(allEmpty(fonts));
    EXPECT_EQ(enabledButtons(fonts), 0);

    // Both controllers were built while current was null, so what they show from here on must come
    // from the notification.
    current = &document;
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("ReloadThemeNotification"), nullptr);
    EXPECT_EQ(colors.colorView()->themedColorSet(), map->derivedColorSet());
    EXPECT_EQ(enabledButtons(fonts), 7);
    const auto fontSet = map->derivedFontSet();
    ASSERT_TRUE(fontSet);
    EXPECT_EQ(fonts.fontNameFields().first()->text(), fontSet->titleFont()->fontForFontSet(fontSet.get())->family());
    // The name field is also drawn in the family it names.
    EXPECT_EQ(fonts.fontNameFields().first()->font().family(), fonts.fontNameFields().first()->text());

    current = nullptr;
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("ReloadThemeNotification"), nullptr);
    EXPECT_FALSE(colors.colorView()->themedColorSet());
    EXPECT_TRUE(allEmpty(fonts));
    EXPECT_EQ(enabledButtons(fonts), 0);
}

TEST_F(PanelAccessories, ThePanelsShowTheirAccessoriesUnderTheChoosers)
{
    VLColorPanelAccessoryController colors(provider);
    VLFontPanelAccessoryController fonts(provider);
    VLColorPanel *panel = VLColorPanel::sharedColorPanel();
    panel->orderFront();
    ASSERT_TRUE(panel->dialog());
    // window() gives the top-level widget, so equality proves that the view now sits inside the
    // dialog.
    EXPECT_EQ(colors.colorView()->window(), panel->dialog());
    EXPECT_TRUE(colors.colorView()->isVisible());
    EXPECT_TRUE(panel->dialog()->testOption(QColorDialog::ShowAlphaChannel));
    VLFontManager::sharedFontManager()->orderFrontFontPanel();
    EXPECT_EQ(fonts.fontView()->window(), VLFontManager::sharedFontManager()->fontPanel());
}

TEST_F(PanelAccessories, ASlotButtonGivesTheFocusedTextThatSlotAsAThemedFont)
{
    current = &document;
    VLFontPanelAccessoryController fonts(provider);
    FontTaker taker;
    taker.show();
    // Keyboard focus takes effect in the active window, so the test waits for activation before it
    // sets the focus.
    QApplication::setActiveWindow(&taker);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&taker));
    taker.setFocus();
    const QStringList takenSlots = VLFontPanelAccessoryController::slotNames();
    ASSERT_EQ(takenSlots, (QStringList{"Title", "Topic1", "Topic2", "Callout", "Notes"}));
    for (int i = 0; i < takenSlots.size(); ++i)
        fonts.fontButtons()[i]->click();
    // Equal lists mean that each button handed over its own slot, once and in order.
    EXPECT_EQ(taker.takenSlots, takenSlots);
}

} // namespace
