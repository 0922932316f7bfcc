// Theme colours and fonts chosen as a user chooses them: a topic selected
// on the canvas of the real window, a cell of the colour panel's grid and a
// slot of the font panel clicked, a themed colour well's pop-up used on the
// selection, and each change undone from the window.
#include "WindowTestSupport.h"
#include "inspectors/VLBinding.h"
#include "inspectors/VLInspector.h"
#include "inspectors/VLInspectorPanels.h"
#include "inspectors/VLPanelAccessories.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLThemedColorView.h"
#include "inspectors/VLThemedColorwell.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLAttributedString.h"
#include "platform/VLColorPanel.h"
#include "platform/VLFontManager.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPanelResponder.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextStorage.h"
#include "styles/VLDColorSet.h"
#include "styles/VLThemedFont.h"

#include <QFontDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

namespace A = VLTextAttribute;

// What one test works with, filled in by selectTopic. The raw pointers borrow from the opened
// window and document and own nothing. The methods dereference them without a check, so they may
// be called only after selectTopic has succeeded and before finish closes the documents.
struct SelectedTopic
{
    vltest::OpenedMap opened;
    QMainWindow *mainWindow = nullptr;
    QWindow *top = nullptr;
    VLDMap *map = nullptr;
    VLDTopicNode *topic = nullptr;

    // Looks the visual up on each call instead of keeping it, so a visual replaced after a change
    // leaves no stale pointer behind. Null when the topic has no visual.
    VLTextStorage *storage() const
    {
        VLVTopicNodeVisual *visual = opened.canvas->mapVisualController()->getTopicVisualForTopicNode(topic);
        return visual ? visual->textStorage() : nullptr;
    }
    // Samples the first character only and takes it for the whole title. Without a text storage or
    // with empty text the result is an invalid QVariant, which value<T>() turns into a
    // default-constructed T, so the polling lambdas need no null checks of their own.
    QVariant textAttribute(const QString &key) const
    {
        VLTextStorage *text = storage();
        return text && text->length() > 0 ? text->attributesAtIndex(0).value(key) : QVariant();
    }
    // A test may have clicked in a panel or a tool window last, so the main window is activated
    // before Ctrl+Z goes to its QWindow. Callers still poll for the restored value afterwards.
    void undo() const
    {
        mainWindow->activateWindow();
        QTest::keyClick(top, Qt::Key_Z, Qt::ControlModifier);
        vltest::settleWindow();
    }
};

// The holiday map with one child topic clicked on the canvas.
void selectTopic(SelectedTopic &s)
{
    s.opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    // A failed ASSERT returns from this function only, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(s.opened.canvas);
    VLSCanvasView *canvas = s.opened.canvas;
    s.mainWindow = s.opened.window->window();
    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(s.mainWindow);
    s.mainWindow->activateWindow();
    // A widget has no window handle until its native window exists, hence the check below.
    s.top = s.mainWindow->windowHandle();
    ASSERT_TRUE(s.top);
    s.map = s.opened.document->vellumarDocument()->selectedMap();
    s.topic = s.map->rootTopicNode()->children().first().get();
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(s.topic);
    ASSERT_TRUE(visual && visual->latestLayoutData());
    // The centre goes from scene to viewport to main window coordinates, because the click is sent
    // to the top-level QWindow and Qt finds the widget under it.
    const QPoint at = canvas->viewport()->mapTo(
        s.mainWindow, canvas->mapFromScene(visual->latestLayoutData()->boundsInCanvasCoordinates.center()));
    QTest::mouseMove(s.top, at);
    QTest::mouseClick(s.top, Qt::LeftButton, {}, at);
    // Compares the whole list, so the wait ends only when this topic is the sole selection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.map->selectedTopicNodes() == QList<VLDTopicNode *>{s.topic}; }, 3000));
    ASSERT_TRUE(s.storage());
}

// The active wells, both panels and the key window override are shared by the whole process and
// would carry over into the next test. The override is cleared before the documents close, so the
// router does not keep pointing at a closed window.
void finish()
{
    VLColorWell::deactivateAllColorWells();
    VLColorPanel::sharedColorPanel()->close();
    VLFontManager::sharedFontManager()->closeFontPanel();
    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}

// Ten base colours whose hues lie 36 degrees apart: colour 0 has hue 0 and value 120, colour 9 has
// hue 324 and value 210, so the hue stays below 360.
std::shared_ptr<VLDColorSet> otherColorSet(VLPersistentDocument *document)
{
    const auto set = VLDColorSet::initWithDocument(document);
    for (int i = 0; i < 10; ++i)
        set->addBaseColor(QColor::fromHsv(i * 36, 200, 120 + i * 10));
    return set;
}

TEST(ThemedColorsInTheWindow, AGridCellInTheColourPanelColoursTheSelectedTopicsTextByReference)
{
    SelectedTopic s;
    ASSERT_NO_FATAL_FAILURE(selectTopic(s));
    const QString themedColorKey = A::themedKey(A::ForegroundColor);
    // The two numbers change places between the calls: themedColorWithVariation(2, 3) is the cell
    // at rectForColorAtIndex(3, 2). The other tests pair (4, 8) with (8, 4) and (3, 5) with (5,
    // 3).
    const VLThemedColor reference = VLThemedColor::themedColorWithVariation(2, 3);
    // If the topic already carried this reference, the wait after the click would succeed without
    // the click having done anything.
    ASSERT_FALSE(s.textAttribute(themedColorKey).value<VLThemedColor>() == reference);

    QAction *showColors = vltest::menuItem(s.mainWindow, {QStringLiteral("Format"), QStringLiteral("Show Colors")});
    ASSERT_TRUE(showColors && showColors->isEnabled());
    showColors->trigger();
    vltest::settleWindow();
    VLColorPanel *panel = VLColorPanel::sharedColorPanel();
    ASSERT_TRUE(panel->isVisible());
    auto *grid = qobject_cast<VLThemedColorView *>(panel->accessoryView());
    ASSERT_TRUE(grid && grid->isVisible());
    EXPECT_EQ(grid->themedColorSet(), s.map->derivedColorSet());

    const QPoint cell = VLThemedColorView::rectForColorAtIndex(3, 2).center().toPoint();
    QTest::mouseMove(grid, cell);
    QTest::mouseClick(grid, Qt::LeftButton, {}, cell);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return s.textAttribute(themedColorKey).value<VLThemedColor>() == reference; }, 3000));
    // The text holds two attributes side by side, the themed reference and the plain colour it
    // resolves to in the map's derived colour set.
    EXPECT_EQ(s.textAttribute(A::ForegroundColor).value<QColor>(), s.map->derivedColorSet()->colorAtIndex(3, 2, 1.0));

    // Another colour set recolours the text; the reference stays.
    const auto other = otherColorSet(s.opened.document.get());
    s.map->setColorSet(other);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.textAttribute(A::ForegroundColor).value<QColor>() == other->colorAtIndex(3, 2, 1.0); }, 3000));
    EXPECT_TRUE(s.textAttribute(themedColorKey).value<VLThemedColor>() == reference);
    finish();
}

// With the notes focused, the grid colours the notes' selection, not the
// topic's title.
TEST(ThemedColorsInTheWindow, AGridCellColoursTheSelectedNotesWhenTheNotesHaveTheFocus)
{
    SelectedTopic s;
    ASSERT_NO_FATAL_FAILURE(selectTopic(s));
    VLNotesEditorView *notes = s.opened.window->notesView();
    ASSERT_TRUE(notes);
    // The editor has to show this topic before any typing, or the text would not land in its
    // notes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes->topicNode().get() == s.topic; }, 5000));
    notes->setFocus();
    QTest::keyClicks(notes, "Pack the tent");
    vltest::settleWindow();
    ASSERT_TRUE(notes->textStorage());
    // Covers indexes 0 to 3, the word "Pack". Index 6, checked below, is the "h" of "the" and lies
    // outside the selection.
    notes->setSelectedRange(VLRange{0, 4});
    const QString themedColorKey = A::themedKey(A::ForegroundColor);
    const QVariant titleBefore = s.textAttribute(themedColorKey);

    VLColorPanel::sharedColorPanel()->orderFront();
    vltest::settleWindow();
    auto *grid = qobject_cast<VLThemedColorView *>(VLColorPanel::sharedColorPanel()->accessoryView());
    ASSERT_TRUE(grid && grid->isVisible());
    const QPoint cell = VLThemedColorView::rectForColorAtIndex(8, 4).center().toPoint();
    QTest::mouseMove(grid, cell);
    QTest::mouseClick(grid, Qt::LeftButton, {}, cell);
    const auto colourAt = [&](int index) {
        return notes->textStorage()->attributesAtIndex(index).value(themedColorKey).value<VLThemedColor>();
    };
    EXPECT_TRUE(colourAt(0) == VLThemedColor::themedColorWithVariation(4, 8));
    EXPECT_FALSE(colourAt(6) == VLThemedColor::themedColorWithVariation(4, 8));
    // The topic is still selected on the canvas, so a colour sent to the wrong target would show
    // up here.
    EXPECT_EQ(s.textAttribute(themedColorKey), titleBefore);
    finish();
}

TEST(ThemedColorsInTheWindow, AFontPanelSlotGivesTheSelectedTopicTheThemedTitleFontAndUndoRestoresIt)
{
    SelectedTopic s;
    ASSERT_NO_FATAL_FAILURE(selectTopic(s));
    const QString themedFontKey = A::themedKey(A::Font);
    // Name of the title's themed font, or an empty string when it has none. An empty name also
    // counts as different from "Title" below, and undo then has to bring the empty name back.
    const auto slotOf = [&] {
        const auto font = s.textAttribute(themedFontKey).value<std::shared_ptr<VLThemedFont>>();
        return font ? font->name() : QString();
    };
    const QString before = slotOf();
    ASSERT_NE(before, "Title");

    QAction *showFonts = vltest::menuItem(s.mainWindow, {QStringLiteral("Format"), QStringLiteral("Show Fonts")});
    ASSERT_TRUE(showFonts && showFonts->isEnabled());
    showFonts->trigger();
    vltest::settleWindow();
    QFontDialog *fontPanel = VLFontManager::sharedFontManager()->fontPanel();
    ASSERT_TRUE(fontPanel && fontPanel->isVisible());
    auto *titleButton = fontPanel->findChild<QPushButton *>(QStringLiteral("TitleFontButton"));
    ASSERT_TRUE(titleButton && titleButton->isVisible());
    ASSERT_TRUE(titleButton->isEnabled());
    auto *titleName = fontPanel->findChild<QLabel *>(QStringLiteral("TitleFontTextField"));
    ASSERT_TRUE(titleName && !titleName->text().isEmpty());
    const QString shownName = titleName->text();

    // While the window shows a sheet the slots keep their names but cannot
    // be used.
    const auto reload = [] {
        VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("ReloadThemeNotification"), nullptr);
    };
    // Calls the window's sheet hooks directly, with no sheet shown. The posted notification makes
    // the panel refresh its slots, and the button is checked straight after it, without a wait.
    s.opened.window->windowWillBeginSheet();
    reload();
    EXPECT_FALSE(titleButton->isEnabled());
    EXPECT_EQ(titleName->text(), shownName);
    // The sheet state has to end before the click below, as a disabled button ignores mouse
    // clicks.
    s.opened.window->windowDidEndSheet();
    reload();
    ASSERT_TRUE(titleButton->isEnabled());
    QTest::mouseClick(titleButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slotOf() == "Title"; }, 3000));

    s.undo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return slotOf() == before; }, 3000));
    finish();
}

// A tab with one themed colour well bound to the fill colour of what the
// window inspects, as the colour tabs bind theirs.
class FillColorTab : public VLInspector
{
public:
    FillColorTab() : VLInspector({{QStringLiteral("class"), QStringLiteral("FillColorTab")}}) {}
    // Null until loadInterface has run. The view is the well's parent and deletes it.
    VLThemedColorwell *well = nullptr;

protected:
    QWidget *loadInterface() override
    {
        auto *view = new QWidget;
        well = new VLThemedColorwell(view);
        // The clicks in the test depend on this 44 by 23 size: (40, 20) hits the triangle in the
        // lower right corner, (8, 8) the body of the well.
        well->setGeometry(10, 10, 44, 23);
        VLBinding::bind(well, QStringLiteral("value"), boundInspectedObjectsController(),
                        filteredKeyPath(QStringLiteral("solidFillColor_unique_gen")));
        return view;
    }
};

TEST(ThemedColorsInTheWindow, AWellsPopupInATabFillsTheSelectedTopicAndUndoRestoresIt)
{
    SelectedTopic s;
    ASSERT_NO_FATAL_FAILURE(selectTopic(s));
    // Brings the inspected objects up to date with the new selection at once, since they are
    // handed to the tab below.
    VLInspectorPanels::shared().updateInspectorsNow();
    FillColorTab tab;
    // Declared after the tab, so the widget is destroyed first even when an ASSERT leaves the test
    // early.
    std::unique_ptr<QWidget> shown(tab.inspectorView());
    // Makes the view a window of its own. This comes before show() because changing window flags
    // hides a widget.
    shown->setWindowFlag(Qt::Tool);
    shown->resize(120, 60);
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    tab.inspectObjects(VLInspectorPanels::shared().inspectedObjects());
    ASSERT_EQ(tab.boundInspectedObjectsController()->content().size(), 1);
    const QString fillKey = QStringLiteral("solidFillColor");
    VLObject *record = tab.boundInspectedObjectsController()->content().first().get();
    const QVariant before = record->valueForKey(fillKey);

    // The triangle opens the grid below the well; a cell fills the topic.
    QTest::mouseClick(tab.well, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(tab.well->popupView());
    VLThemedColorView *grid = tab.well->popupView();
    EXPECT_EQ(grid->themedColorSet(), s.map->derivedColorSet());
    const QPoint cell = VLThemedColorView::rectForColorAtIndex(5, 3).center().toPoint();
    QTest::mouseMove(grid, cell);
    QTest::mouseClick(grid, Qt::LeftButton, {}, cell);
    EXPECT_FALSE(tab.well->popup());
    const VLThemedColor reference = VLThemedColor::themedColorWithVariation(3, 5);
    // Read without a wait: the pick has to reach the record through the binding before the click
    // returns.
    EXPECT_TRUE(record->valueForKey(fillKey).value<VLThemedColor>() == reference);
    EXPECT_TRUE(tab.well->themedColor() == reference);

    s.undo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return record->valueForKey(fillKey) == before; }, 3000));

    // Activated, the well takes the colour panel's colours while the canvas
    // has the focus, as a fixed colour through its binding.
    QTest::mouseClick(tab.well, Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(tab.well->isActive());
    s.mainWindow->activateWindow();
    s.opened.canvas->setFocus();
    vltest::settleWindow();
    ASSERT_TRUE(VLPanelResponder::responderForSelector(QStringLiteral("changeColor:")));
    VLColorPanel::sharedColorPanel()->chooseColor(QColor(10, 20, 30));
    // The expected value is a themed colour made from a plain one, so it is compared as a
    // VLThemedColor like the grid references above.
    const VLThemedColor chosen = *VLThemedColor::themedColorForColor(QColor(10, 20, 30));
    EXPECT_TRUE(tab.well->themedColor() == chosen);
    EXPECT_TRUE(record->valueForKey(fillKey).value<VLThemedColor>() == chosen);
    // Deletes the view and the well with it while the document is still open; tab.well dangles
    // from here on.
    shown.reset();
    finish();
}

} // namespace
