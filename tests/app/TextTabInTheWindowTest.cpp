// The text tab driven as a user drives it, in the real window: where the
// keyboard is decides which text an edit reaches (canvas, outline, the
// in-place editor, the outline's cell editor, the notes editor), and each
// of the tab's edits lands on the titles as one undoable step.
#include "InspectorTabsInTheWindow.h"
#include "WindowTestSupport.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLInspectorRegistry.h"
#include "inspectors/VLTextInspector.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLSimplifiedTextView.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "styles/VLDColorSet.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

namespace A = VLTextAttribute;
using Focus = VLTextInspector::Focus;

const QString kDrawing = QStringLiteral("com.vellumar.app.drawing");

// The stretches of the text whose runs carry a non-zero value of the
// attribute.
QList<VLRange> rangesWith(const VLAttributedString &text, const QString &name)
{
    // Adjacent runs are joined because other attributes can split a stretch into several runs: {0,
    // 3} followed by {3, 6} comes back as the single range {0, 9}. That lets a test expect one
    // range per struck or underlined stretch, whatever else is set on the text.
    QList<VLRange> ranges;
    text.enumerateAttribute(name, text.fullRange(), [&ranges](const QVariant &value, const VLRange &run, bool &) {
        // A value of 0 counts the same as a missing attribute, so text whose style was set back to
        // 0 reads as unstyled.
        if (!value.isValid() || value.toDouble() == 0.0)
            return;
        if (!ranges.isEmpty() && ranges.last().end() == run.location)
            ranges.last().length += run.length;
        else
            ranges << run;
    });
    return ranges;
}

// Opens a real map in a window and drives the text tab with mouse and key events. The usual order
// in a test is selectOnCanvas, then openTextTab with the same number of topics, then the edit,
// then a check of the attributes in the storages that titleOf returns. The raw pointers are filled
// in by SetUp, except tab, which openTextTab sets, so tab must not be used before that call.
struct TextTabInTheWindow : ::testing::Test
{
    vltest::OpenedMap opened;
    VLCommandRouter &router = VLApplication::sharedApplication()->commandRouter();
    QMainWindow *mainWindow = nullptr;
    QWindow *top = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLDMap *map = nullptr;
    VLDTopicNode *central = nullptr;
    VLDTopicNode *child = nullptr;
    VLInspectorGroupPanel *panel = nullptr;
    VLTextInspector *tab = nullptr;

    void SetUp() override
    {
        opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
        ASSERT_TRUE(opened.canvas);
        canvas = opened.canvas;
        mainWindow = opened.window->window();
        // Names the main window as the key window for the router, so commands sent while an
        // inspector panel or a pop-up is active still go to the document. TearDown takes it away
        // again.
        router.setKeyWindowOverride(mainWindow);
        mainWindow->activateWindow();
        // The tests send keys to this QWindow rather than to a chosen widget, so Qt itself
        // delivers them to whichever widget has the focus. windowHandle() is null until the window
        // has a native handle, hence the check.
        top = mainWindow->windowHandle();
        ASSERT_TRUE(top);
        map = opened.document->vellumarDocument()->selectedMap();
        central = map->rootTopicNode().get();
        child = central->children().first().get();
        panel = VLInspectorPanels::shared().panelForGroup(kDrawing);
        ASSERT_TRUE(panel);
    }

    void TearDown() override
    {
        VLColorWell::deactivateAllColorWells();
        // The override is dropped before the documents close, so the router does not go on naming
        // a window that is being closed.
        router.setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }

    // Settles twice with a 20 ms pause between, so that work put off on a timer by the first round
    // has run and been laid out before a test looks at the result.
    static void settle()
    {
        vltest::settleWindow();
        QTest::qWait(20);
        vltest::settleWindow();
    }

    // The drawing group opened with its key, then its text tab, inspecting
    // `count` topics.
    void openTextTab(int count)
    {
        // The key is pressed only while the panel is hidden. The main window is activated first
        // because the key press is meant for it and another window may hold the keyboard.
        if (!panel->isVisible()) {
            mainWindow->activateWindow();
            QTest::keyClick(top, Qt::Key_1, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 3000));
        }
        tab = vltest::showTab<VLTextInspector>(panel, QStringLiteral("com.vellumar.app.text"));
        ASSERT_TRUE(tab);
        // The tab follows the selection with a delay, so this waits until it inspects the expected
        // number of topics. A failed ASSERT leaves only this helper, which is why callers wrap it
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->selectedVisuals().size() == count; }, 3000));
    }

    void selectOnCanvas(const QList<VLDTopicNode *> &nodes)
    {
        map->clearSelectedTopicNodes();
        settle();
        // The first click is plain and starts the selection; the later ones hold Shift to extend
        // it. With {central, child}, central gets the plain click and child the Shift click.
        for (VLDTopicNode *node : nodes)
            vltest::clickTopic(mainWindow, canvas, node, node == nodes.first() ? Qt::NoModifier : Qt::ShiftModifier);
        // QList compares element by element, so the selection must hold the topics in the order
        // they were clicked, not just the same topics.
        ASSERT_TRUE(QTest::qWaitFor([&] { return map->selectedTopicNodes() == nodes; }, 3000));
        settle();
    }

    // Null when the canvas has no visual for the topic. Loops over the whole map must check for
    // that; the tests use the result for their own selected topics directly.
    VLTextStorage *titleOf(VLDTopicNode *node) const
    {
        VLVTopicNodeVisual *visual = canvas->mapViewController()->visualForTopicNode(node);
        return visual ? visual->textStorage() : nullptr;
    }

    // A key as the platform hands it to the window.
    void key(Qt::Key code, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
    {
        QTest::sendKeyEvent(QTest::KeyAction::Press, top, code, text, modifiers);
        QTest::sendKeyEvent(QTest::KeyAction::Release, top, code, text, modifiers);
    }

    void typeOnWindow(const QString &text)
    {
        // The key code comes from the upper-case letter, while the modifier and the text keep the
        // real case: "B" is sent as Key_B with Shift and the text "B", "e" as Key_E without a
        // modifier and the text "e".
        for (const QChar c : text) {
            key(Qt::Key(QKeySequence(QString(c).toUpper())[0].key()), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier,
                QString(c));
            // Settling after each key matters most for the first one: it opens an editor, and the
            // next key has to find that editor focused or it would reach the canvas or outline
            // instead.
            settle();
        }
    }

    // The first key typed onto the selected topic opens its title editor.
    VLTextVisualEditorView *typeOnCanvas(const QString &text)
    {
        // Returns null when no editor opened, so callers assert the result before they set a
        // selection in it.
        canvas->setFocus(Qt::OtherFocusReason);
        typeOnWindow(text);
        VLSTextEditorOverlay *overlay = canvas->textEditorOverlay();
        return overlay ? overlay->editingView() : nullptr;
    }

    VLMainOutlineView *showOutline()
    {
        auto *outline = qobject_cast<VLMainOutlineView *>(opened.window->outlineViewController()->outlineView());
        // The action is a toggle, so it is sent only when the outline is hidden; sending it to a
        // visible outline would hide it. The caller still checks that the outline exists and is
        // showing.
        if (outline && !outline->isVisible()) {
            router.sendAction(QStringLiteral("toggleShowOutlineView:"));
            settle();
        }
        return outline;
    }

    void undo()
    {
        // An inspector panel or a pop-up may have taken the keyboard during the edit, so the
        // document window is made active again before the shortcut is sent.
        mainWindow->activateWindow();
        QTest::keyClick(top, Qt::Key_Z, Qt::ControlModifier);
        settle();
    }
};

// One expected target: the storage and the range in it.
struct Touched
{
    VLTextStorage *storage;
    VLRange range;
};

} // namespace

// Strikethrough chosen from the tab's pop-up with the keyboard in each
// place the tab knows: exactly the storages and ranges of that place are
// struck, and nothing else.
TEST_F(TextTabInTheWindow, TheFocusDecidesWhichTextsAndRangesAnEditReaches)
{
    ASSERT_NO_FATAL_FAILURE(selectOnCanvas({central, child}));
    ASSERT_NO_FATAL_FAILURE(openTextTab(2));
    VLMainWindowController *window = opened.window;
    VLMainOutlineView *outline = showOutline();
    ASSERT_TRUE(outline && outline->isVisible());
    // Kept for the check that an edit leaves every other title alone, and for clearing the
    // strikethrough between cases.
    const QList<VLDTopicNode *> every = map->allTopicNodes();

    // Filled in by the focus functions of the two editor cases and read again after the edit. They
    // are reset for each case, so a non-null pointer means that this case opened that editor.
    VLTextVisualEditorView *inPlace = nullptr;
    VLSimplifiedTextView *cell = nullptr;
    const struct
    {
        // For each case, focus puts the keyboard in place and touched then says which text the
        // edit should reach. touched is a function because the lengths and storages are only right
        // after focus has run, for instance once a new title has been typed.
        const char *name;
        std::function<void()> focus;
        Focus focused;
        std::function<QList<Touched>()> touched;
        // The outline ends cell editing once another window takes the
        // keyboard, as the pop-up's list does: the action is sent as the
        // pop-up sends it.
        bool fromPopUp = true;
    } cases[] = {
        {"the canvas",
         [&] {
             selectOnCanvas({central, child});
         },
         Focus::Canvas,
         [&] {
             return QList<Touched>{{titleOf(central), {0, titleOf(central)->length()}},
                                   {titleOf(child), {0, titleOf(child)->length()}}};
         }},
        {"the outline",
         [&] {
             selectOnCanvas({central, child});
             // The selection is the same as in the canvas case and so are the expected ranges;
             // only the place of the keyboard, and with it the reported focus, differs.
             outline->setFocus(Qt::OtherFocusReason);
         },
         Focus::Outline,
         [&] {
             return QList<Touched>{{titleOf(central), {0, titleOf(central)->length()}},
                                   {titleOf(child), {0, titleOf(child)->length()}}};
         }},
        {"the in-place editor, a word selected",
         [&] {
             selectOnCanvas({child});
             inPlace = typeOnCanvas(QStringLiteral("Beach day"));
             ASSERT_TRUE(inPlace);
             // In "Beach day" the word "day" starts at 6 and is 3 characters long.
             inPlace->setSelectedRange({6, 3});
         },
         Focus::InPlaceEditor,
         [&] {
             return QList<Touched>{{titleOf(child), {6, 3}}};
         }},
        {"the outline's cell editor, characters 1 to 4 selected",
         [&] {
             selectOnCanvas({central});
             outline->setFocus(Qt::OtherFocusReason);
             settle();
             typeOnWindow(QStringLiteral("Plans"));
             cell = window->outlineFieldEditorView();
             ASSERT_TRUE(cell && cell->isVisible());
             QTextCursor cursor = cell->textCursor();
             // Moving from 1 to 4 with the anchor kept selects "lan" in "Plans", which is the
             // range {1, 3} expected below: a start and a length, not a start and an end.
             cursor.setPosition(1);
             cursor.setPosition(4, QTextCursor::KeepAnchor);
             cell->setTextCursor(cursor);
         },
         Focus::CellEditor,
         [&] {
             return QList<Touched>{{titleOf(central), {1, 3}}};
         },
         false},
        {"the notes editor, a word selected",
         [&] {
             selectOnCanvas({child});
             window->showAndMakeNotesFirstResponder();
             settle();
             VLNotesEditorView *notes = window->notesView();
             // These keys go straight to the notes view. "sunscreen" starts at 5 in "Pack
             // sunscreen" and has 9 characters, hence {5, 9}.
             QTest::keyClicks(notes, QStringLiteral("Pack sunscreen"));
             settle();
             notes->setSelectedRange({5, 9});
         },
         Focus::NotesEditor,
         [&] {
             return QList<Touched>{{window->notesView()->textStorage(), {5, 9}}};
         }},
        {"nothing the tab knows",
         [&] {
             // Both topics stay selected while no widget has the focus. The case shows that a
             // selection alone gives the tab nothing to edit.
             selectOnCanvas({central, child});
             if (QWidget *focused = QApplication::focusWidget())
                 focused->clearFocus();
         },
         Focus::None, [&] { return QList<Touched>{}; }, false},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        inPlace = nullptr;
        cell = nullptr;
        // The ASSERTs inside a focus function end only that function. Without this check the case
        // would go on with a null editor or the wrong selection.
        ASSERT_NO_FATAL_FAILURE(c.focus());
        settle();
        const QList<Touched> expected = c.touched();
        const VLTextInspector::EditTargets targets = tab->editTargets();
        EXPECT_EQ(targets.focus, c.focused);
        // A fatal check, because the loop below reads both lists by the same index.
        ASSERT_EQ(targets.targets.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(targets.targets.at(i).storage, expected.at(i).storage);
            EXPECT_EQ(targets.targets.at(i).range, expected.at(i).range);
        }

        // The edit, from the pop-up as a user chooses it when it can be.
        if (c.fromPopUp) {
            ASSERT_NO_FATAL_FAILURE(vltest::chooseFromPopUp(tab->strikethroughPopup(), VLTextInspector::SingleLine));
        } else {
            // The pop-up is passed as the sender, wrapped as a QObject pointer, the way the action
            // expects a control. In the case without focus the action is called even though the
            // pop-up is disabled, and the loops below then check that no title was struck.
            tab->strikethroughPopup()->setCurrentIndex(1);
            tab->updateStrikethrough(QVariant::fromValue<QObject *>(tab->strikethroughPopup()));
        }
        if (c.focused == Focus::None)
            EXPECT_FALSE(tab->strikethroughPopup()->isEnabled());
        settle();
        QList<VLTextStorage *> expectedStorages;
        for (const Touched &t : expected) {
            expectedStorages << t.storage;
            // Exactly one stretch with exactly these bounds: a strike that is too long, too short
            // or broken in two fails.
            EXPECT_EQ(rangesWith(t.storage->attributedString(), A::StrikethroughStyle), QList<VLRange>{t.range});
        }
        // In the notes case the expected storage is that of the notes, so the title of the very
        // topic whose notes are edited must stay unstruck as well.
        for (VLDTopicNode *node : every) {
            if (VLTextStorage *title = titleOf(node); title && !expectedStorages.contains(title))
                EXPECT_TRUE(rangesWith(title->attributedString(), A::StrikethroughStyle).isEmpty());
        }
        if (c.focused == Focus::InPlaceEditor) {
            // The editor is still open on the same characters.
            EXPECT_EQ(inPlace->selectedRange(), (VLRange{6, 3}));
            EXPECT_TRUE(canvas->mapViewController()->editingVisual());
        }
        if (c.focused == Focus::CellEditor) {
            // The cell shows the title again with the same characters selected.
            EXPECT_EQ(cell->toPlainText(), QStringLiteral("Plans"));
            EXPECT_EQ(cell->textCursor().selectionStart(), 1);
            EXPECT_EQ(cell->textCursor().selectionEnd(), 4);
            EXPECT_EQ(central->topic()->plainTextTitle(), QStringLiteral("Plans"));
        }
        if (c.focused == Focus::NotesEditor) {
            // The topic's notes hold it, and the position matrix is out of use.
            VLTextStorage fresh;
            // The text is rebuilt from the topic's stored notes rather than read from the view, so
            // the check fails if the strikethrough shows in the editor but never reached the
            // model.
            fresh.regenerateFromXMLElement(child->topic()->notesRichTextElement());
            EXPECT_EQ(rangesWith(fresh.attributedString(), A::StrikethroughStyle), (QList<VLRange>{{5, 9}}));
            fresh.stopObserving();
            EXPECT_FALSE(tab->verticalAlignmentMatrix()->isEnabled());
            EXPECT_FALSE(tab->verticalAlignmentMatrix()->selectedTag());
        }

        // Back to unstruck titles for the next case.
        if (inPlace || cell) {
            // Return ends the editing, so the next case starts with no editor open. The notes need
            // no such key, and their strikethrough may stay because the case after them looks only
            // at titles.
            key(Qt::Key_Return, {}, QStringLiteral("\r"));
            settle();
        }
        for (VLDTopicNode *node : every) {
            if (VLTextStorage *title = titleOf(node); title && title->length() > 0)
                title->removeAttribute(A::StrikethroughStyle, {0, title->length()});
        }
        settle();
    }
}

// The road: two topics, a double underline in a colour of the
// grid, undone; then one word of one topic, centred and struck.
TEST_F(TextTabInTheWindow, ADoubleColouredUnderlineOnTwoTopicsThenOneStruckWordInTheInPlaceEditor)
{
    // A picture is taken only when the layout is at rest and no animation runs; otherwise two
    // pictures of the same state could differ.
    const auto finished = [&] { return vltest::layoutAtRest(canvas) && !canvas->animationRegistry()->isRunning(); };
    const QPoint away(5, mainWindow->height() - 5);
    const auto picture = [&] {
        // The pointer is parked in the bottom left corner for each picture, so an effect of
        // hovering over a topic cannot count as a difference.
        QTest::mouseMove(top, away);
        return vltest::settledMapPicture(canvas, finished);
    };
    map->clearSelectedTopicNodes();
    const QImage before = picture();

    ASSERT_NO_FATAL_FAILURE(selectOnCanvas({central, child}));
    // Hiding the group makes openTextTab take its other path, in which the panel is opened by its
    // key.
    VLInspectorRegistry::sharedRegistry().setGroupVisible(kDrawing, false);
    ASSERT_NO_FATAL_FAILURE(openTextTab(2));
    // Taken before any edit as the exact state that two undo steps must restore, and that the
    // later edit of the other topic must not disturb.
    const QString centralBefore = central->topic()->richTextElement()->XMLString();

    ASSERT_NO_FATAL_FAILURE(vltest::chooseFromPopUp(tab->underlinePopup(), VLTextInspector::DoubleLine));
    settle();
    ASSERT_TRUE(tab->underlineColorWell()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(vltest::pickFromWellPopup(tab->underlineColorWell(), 7, 2));
    // The order of the numbers differs between the calls: the well's grid and colorAtIndex take 7
    // and then 2, while themedColorWithVariation takes the variation 2 first and then 7.
    const VLThemedColor chosen = VLThemedColor::themedColorWithVariation(2, 7);
    for (VLDTopicNode *node : {central, child}) {
        const VLAttributedString title = titleOf(node)->attributedString();
        EXPECT_EQ(rangesWith(title, A::UnderlineStyle), QList<VLRange>{title.fullRange()});
        const QVariantMap attributes = title.attributesAtIndex(0);
        // The pop-up's double line is stored as 9; a single line is stored as 1.
        EXPECT_EQ(attributes.value(A::UnderlineStyle).toInt(), 9);
        // A colour is kept twice: as the themed colour under its own key, and as the plain colour
        // that the map's colour set gives for it. Both must match the pick.
        EXPECT_EQ(attributes.value(A::themedKey(A::UnderlineColor)).value<VLThemedColor>().attributeRepresentation(),
                  chosen.attributeRepresentation());
        EXPECT_EQ(attributes.value(A::UnderlineColor).value<QColor>(), map->derivedColorSet()->colorAtIndex(7, 2, 1.0));
    }
    EXPECT_EQ(tab->underlinePopup()->currentData().toInt(), int(VLTextInspector::DoubleLine));
    const QImage underlined = picture();
    EXPECT_TRUE(vltest::picturesDiffer(before, underlined, 0, 400));
    vltest::expectLikeReference(underlined, QStringLiteral("canvas/inspector-text-double-underline.png"));

    // The colour, then the style, each one step back for both topics.
    undo();
    undo();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return rangesWith(titleOf(child)->attributedString(), A::UnderlineStyle).isEmpty(); }, 3000));
    EXPECT_TRUE(rangesWith(titleOf(central)->attributedString(), A::UnderlineStyle).isEmpty());
    // Comparing the whole XML also catches an attribute that undo left behind without any visible
    // effect.
    EXPECT_EQ(central->topic()->richTextElement()->XMLString(), centralBefore);
    // The first picture was taken with nothing selected, so the selection has to go before the two
    // can be compared.
    map->clearSelectedTopicNodes();
    EXPECT_FALSE(vltest::picturesDiffer(before, picture(), 0, 400));

    // One topic edited in place, one word selected: centred and struck.
    ASSERT_NO_FATAL_FAILURE(selectOnCanvas({child}));
    VLTextVisualEditorView *editor = typeOnCanvas(QStringLiteral("Beach day"));
    ASSERT_TRUE(editor);
    editor->setSelectedRange({6, 3});
    settle();
    QTest::mouseClick(tab->alignmentMatrix()->cellWithTag(1), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(vltest::chooseFromPopUp(tab->strikethroughPopup(), VLTextInspector::SingleLine));
    settle();
    ASSERT_TRUE(canvas->mapViewController()->editingVisual());
    const VLAttributedString title = titleOf(child)->attributedString();
    EXPECT_EQ(title.string(), QStringLiteral("Beach day"));
    EXPECT_EQ(rangesWith(title, A::StrikethroughStyle), (QList<VLRange>{{6, 3}}));
    // The alignment cell with tag 1 stores the alignment value 2, so tags and stored values must
    // not be mixed up. Index 7 is the "a" of "day", inside the selected word.
    EXPECT_EQ(title.attributesAtIndex(7).value(A::ParagraphStyle).value<VLParagraphStyle>().alignment, 2);
    EXPECT_EQ(central->topic()->richTextElement()->XMLString(), centralBefore);
    EXPECT_EQ(tab->alignmentMatrix()->selectedTag(), 1);
    EXPECT_EQ(tab->strikethroughPopup()->currentData().toInt(), int(VLTextInspector::SingleLine));
    // The strikethrough in a colour of its own shows in the editor too.
    ASSERT_NO_FATAL_FAILURE(vltest::pickFromWellPopup(tab->strikethroughColorWell(), 9, 4));
    settle();
    const QColor strike = map->derivedColorSet()->colorAtIndex(9, 4, 1.0);
    EXPECT_EQ(titleOf(child)->attributesAtIndex(7).value(A::StrikethroughColor).value<QColor>(), strike);
    const QImage shown = editor->viewport()->grab().toImage();
    int struckPixels = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // A pixel counts as struck when its red, green and blue differences add up to less
            // than 30: 9 in each channel gives 27 and counts, 10 in each gives 30 and does not.
            // This allows for blended edges.
            struckPixels += std::abs(c.red() - strike.red()) + std::abs(c.green() - strike.green())
                                + std::abs(c.blue() - strike.blue())
                            < 30;
        }
    }
    EXPECT_GT(struckPixels, 10);
    key(Qt::Key_Return, {}, QStringLiteral("\r"));
    settle();
    // After Return the top undo step carries the name of the title edit, not that of a single
    // attribute change made in the editor.
    EXPECT_EQ(opened.document->undoManager()->undoActionName(), QStringLiteral("Edit Topic Title"));
}

// The edits of the tab over the whole texts of two topics (canvas focused).
TEST_F(TextTabInTheWindow, UnderlineColoursTheBackgroundAndKerningBoxesAndTheSliderAndField)
{
    ASSERT_NO_FATAL_FAILURE(selectOnCanvas({central, child}));
    ASSERT_NO_FATAL_FAILURE(openTextTab(2));
    VLTextStorage *a = titleOf(central);
    VLTextStorage *b = titleOf(child);
    // The link takes characters 0 to 2, and index 3 is read as the first character outside it, so
    // the title needs at least four.
    ASSERT_GE(b->length(), 4);
    // A link on the first three characters of the second title.
    b->addAttribute(A::Link, QUrl(QStringLiteral("https://example.org/a%20b")), {0, 3});
    // The link was added to the storage directly and not through the tab, so the tab is told to
    // read its state again.
    tab->updateEnabledStatuses();

    // Automatic underline colour: links keep a blue line; the strikethrough
    // has no such rule.
    tab->updateUnderline(QVariant::fromValue(VLThemedColor::automaticColor()));
    EXPECT_EQ(b->attributesAtIndex(0).value(A::UnderlineColor).value<QColor>(), QColor(Qt::blue));
    EXPECT_TRUE(b->attributesAtIndex(3).value(A::themedKey(A::UnderlineColor)).value<VLThemedColor>().isAutomatic());
    EXPECT_NE(b->attributesAtIndex(3).value(A::UnderlineColor).value<QColor>(), QColor(Qt::blue));
    tab->updateStrikethrough(QVariant::fromValue(VLThemedColor::automaticColor()));
    EXPECT_NE(b->attributesAtIndex(0).value(A::StrikethroughColor).value<QColor>(), QColor(Qt::blue));
    // Item 0 takes the colours away too; single afterwards sets only the style.
    ASSERT_NO_FATAL_FAILURE(vltest::chooseFromPopUp(tab->underlinePopup(), VLTextInspector::NoLine));
    ASSERT_NO_FATAL_FAILURE(vltest::chooseFromPopUp(tab->underlinePopup(), VLTextInspector::SingleLine));
    for (VLTextStorage *storage : {a, b}) {
        // Every run is visited, so a colour left on just the linked characters would fail too.
        storage->attributedString().enumerateAttributes(
            {0, storage->length()}, [](const QVariantMap &attributes, const VLRange &, bool &) {
                EXPECT_EQ(attributes.value(A::UnderlineStyle).toInt(), 1);
                EXPECT_FALSE(attributes.contains(A::UnderlineColor));
                EXPECT_FALSE(attributes.contains(A::themedKey(A::UnderlineColor)));
            });
    }

    // Background: the well never held a colour, so the box gives black.
    QCheckBox *background = tab->drawBackgroundColorCheckbox();
    ASSERT_EQ(background->checkState(), Qt::Unchecked);
    QTest::mouseClick(background, Qt::LeftButton);
    for (VLTextStorage *storage : {a, b})
        EXPECT_EQ(storage->attributesAtIndex(1).value(A::BackgroundColor).value<QColor>(), QColor(Qt::black));
    // One title without: mixed; a click turns it on with the well's colour
    // for both.
    ASSERT_NO_FATAL_FAILURE(vltest::pickFromWellPopup(tab->backgroundColorWell(), 3, 1));
    const VLThemedColor grid = VLThemedColor::themedColorWithVariation(1, 3);
    // The plain colour and its themed twin are removed as one edit, so the title is not processed
    // with only one of them gone.
    a->beginEditing();
    a->removeAttribute(A::BackgroundColor, {0, a->length()});
    a->removeAttribute(A::themedKey(A::BackgroundColor), {0, a->length()});
    a->endEditing();
    tab->updateEnabledStatuses();
    EXPECT_EQ(background->checkState(), Qt::PartiallyChecked);
    QTest::mouseClick(background, Qt::LeftButton);
    EXPECT_EQ(background->checkState(), Qt::Checked);
    for (VLTextStorage *storage : {a, b})
        EXPECT_EQ(storage->attributesAtIndex(0)
                      .value(A::themedKey(A::BackgroundColor))
                      .value<VLThemedColor>()
                      .attributeRepresentation(),
                  grid.attributeRepresentation());
    QTest::mouseClick(background, Qt::LeftButton);
    for (VLTextStorage *storage : {a, b}) {
        EXPECT_TRUE(rangesWith(storage->attributedString(), A::BackgroundColor).isEmpty());
        EXPECT_TRUE(rangesWith(storage->attributedString(), A::themedKey(A::BackgroundColor)).isEmpty());
    }

    // Kerning: the box sets 0, the slider and the field their values, and
    // the field keeps the keyboard.
    QCheckBox *kerning = tab->adjustKerningCheckbox();
    QTest::mouseClick(kerning, Qt::LeftButton);
    // Compared as a variant on purpose: the box must store an explicit 0.0, and a missing
    // attribute, which is an invalid variant, would not be equal.
    EXPECT_EQ(b->attributesAtIndex(0).value(A::Kern), QVariant(0.0));
    tab->kerningSlider()->setValue(25);
    tab->updateKerning(QVariant::fromValue<QObject *>(tab->kerningSlider()));
    // The slider counts in tenths: 25 becomes a kerning of 2.5.
    EXPECT_EQ(a->attributesAtIndex(0).value(A::Kern).toDouble(), 2.5);
    QLineEdit *field = tab->kerningTextField();
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("1.5"));
    QTest::keyClick(field, Qt::Key_Return);
    // Read at the last character to show that the value covers the title to its end.
    EXPECT_EQ(b->attributesAtIndex(b->length() - 1).value(A::Kern).toDouble(), 1.5);
    EXPECT_EQ(field->window()->focusWidget(), field);
    EXPECT_EQ(kerning->checkState(), Qt::Checked);
    QTest::mouseClick(kerning, Qt::LeftButton);
    for (VLTextStorage *storage : {a, b})
        EXPECT_TRUE(rangesWith(storage->attributedString(), A::Kern).isEmpty());
}

// Edits three topics at once. The vertical position belongs to each topic's view, while alignment
// and colour are attributes of the title text, so the checks read from different places. The steps
// build on each other: the position table leaves all three at "Bottom", the undo check relies on
// that, and the revert at the end has to remove the colour picked before it.
TEST_F(TextTabInTheWindow, AlignmentVerticalPositionTextColourAndRevertWithALink)
{
    VLDTopicNode *third = central->children().at(1).get();
    ASSERT_NO_FATAL_FAILURE(selectOnCanvas({central, child, third}));
    ASSERT_NO_FATAL_FAILURE(openTextTab(3));

    // Vertical position: the records agree, or no cell.
    const struct
    {
        // One position for each topic in the order central, child, third, then the tag the matrix
        // should show. One differing topic is enough to leave no cell chosen.
        QStringList positions;
        std::optional<int> shown;
    } positions[] = {
        {{"Top", "Top", "Top"}, 0}, {{"Top", "Bottom", "Top"}, std::nullopt}, {{"Bottom", "Bottom", "Bottom"}, 2}};
    for (const auto &p : positions) {
        int i = 0;
        for (VLDTopicNode *node : {central, child, third})
            node->view()->setTopicTextVerticalPosition(p.positions.at(i++));
        tab->updateEnabledStatuses();
        EXPECT_EQ(tab->verticalAlignmentMatrix()->selectedTag(), p.shown)
            << p.positions.join(',').toStdString() << int(tab->editTargets().focus);
    }
    settle();
    QTest::mouseClick(tab->verticalAlignmentMatrix()->cellWithTag(0), Qt::LeftButton);
    for (VLDTopicNode *node : {central, child, third})
        EXPECT_EQ(node->view()->topicTextVerticalPosition(), QStringLiteral("Top"));
    undo();
    // "Bottom" is what the last row of the table left behind, so a single undo took back the click
    // on the top cell.
    EXPECT_EQ(central->view()->topicTextVerticalPosition(), QStringLiteral("Bottom"));
    ASSERT_NO_FATAL_FAILURE(selectOnCanvas({central, child, third}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->selectedVisuals().size() == 3; }, 3000));

    // Alignment reaches every run of every selected title.
    QTest::mouseClick(tab->alignmentMatrix()->cellWithTag(2), Qt::LeftButton);
    for (VLDTopicNode *node : {central, child, third}) {
        titleOf(node)->attributedString().enumerateAttribute(
            A::ParagraphStyle, {0, titleOf(node)->length()}, [](const QVariant &value, const VLRange &, bool &) {
                // The cell with tag 2 stores the value 1, the reverse of the centre cell, whose
                // tag 1 stores 2.
                EXPECT_EQ(value.value<VLParagraphStyle>().alignment, 1); // right
            });
    }
    EXPECT_EQ(tab->alignmentMatrix()->selectedTag(), 2);

    // The text colour goes to the canvas, which colours every selected title.
    ASSERT_NO_FATAL_FAILURE(vltest::pickFromWellPopup(tab->textColorWell(), 5, 3));
    const VLThemedColor colour = VLThemedColor::themedColorWithVariation(3, 5);
    for (VLDTopicNode *node : {central, child, third})
        EXPECT_EQ(titleOf(node)
                      ->attributesAtIndex(0)
                      .value(A::themedKey(A::ForegroundColor))
                      .value<VLThemedColor>()
                      .attributeRepresentation(),
                  colour.attributeRepresentation());

    // Revert: the text style back everywhere, the link blue, underlined,
    // with its tool tip and the pointing hand.
    VLTextStorage *b = titleOf(child);
    // These three attributes are set directly to give the revert something to do: the kerning must
    // go, the double underline must go from the plain text, and on the link it must become a
    // single one.
    b->addAttribute(A::Link, QUrl(QStringLiteral("https://example.org/a%20b")), {0, 3});
    b->addAttribute(A::Kern, 2.0, {0, b->length()});
    b->addAttribute(A::UnderlineStyle, 9, {0, b->length()});
    settle();
    auto *reset = tab->inspectorView()->findChild<QPushButton *>(QStringLiteral("resetToDefaultButton"));
    ASSERT_TRUE(reset);
    QTest::mouseClick(reset, Qt::LeftButton);
    const QVariantMap link = b->attributesAtIndex(0);
    EXPECT_EQ(link.value(A::ForegroundColor).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(link.value(A::UnderlineStyle).toInt(), 1);
    // The tool tip shows the address decoded: "a%20b" in the link reads "a b" here.
    EXPECT_EQ(link.value(A::ToolTip).toString(), QStringLiteral("https://example.org/a b (Command+Click to open)"));
    EXPECT_EQ(link.value(A::Cursor).toInt(), int(Qt::PointingHandCursor));
    // Index 3 is the first character after the link, so it shows what the revert does to ordinary
    // text. A missing underline also converts to 0.
    const QVariantMap rest = b->attributesAtIndex(3);
    EXPECT_FALSE(rest.contains(A::Kern));
    EXPECT_EQ(rest.value(A::UnderlineStyle).toInt(), 0);
    EXPECT_NE(rest.value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>().attributeRepresentation(),
              colour.attributeRepresentation());
    settle();
    EXPECT_EQ(opened.document->undoManager()->undoActionName(), QStringLiteral("Edit Topic Title"));
}
