// The title editor on the canvas: it edits the topic's own text storage,
// stays on the title through scrolling, zooming and layout changes, and ends
// without losing what was typed.
#include "InteractionTestSupport.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopic.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLColorPanel.h"
#include "platform/VLFontManager.h"
#include "platform/VLPanelResponder.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVRichTextModel.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

class RecordingAlerts : public VLAlertPresenter
{
public:
    QStringList titles;
    int runModal(VLAlert &alert) override
    {
        titles << alert.messageText;
        return FirstButtonReturn;
    }
};

struct InPlaceEditorFixture : canvastest::InteractionFixture
{
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();

    void SetUp() override
    {
        InteractionFixture::SetUp();
        VLAlertPresenter::setSharedPresenter(alerts);
    }
    VLSTextEditorOverlay *editB()
    {
        EXPECT_TRUE(canvas()->beginEditingVisual(visualOf(b)));
        return canvas()->textEditorOverlay();
    }
    // Where the editor stands relative to B's title, in map units.
    QPointF editorOffsetFromTitle(VLSTextEditorOverlay *overlay)
    {
        return overlay->editorItem()->scenePos() - VLSTextEditorOverlay::textRectOfVisual(visualOf(b)).topLeft();
    }
    // The viewport point over a character of the edited title.
    QPoint pointAtCharacter(VLSTextEditorOverlay *overlay, int index)
    {
        VLTextVisualEditorView *editor = overlay->editingView();
        QTextCursor cursor(editor->document());
        cursor.setPosition(index);
        const QRect caret = editor->cursorRect(cursor);
        const QPointF inEditor = editor->viewport()->mapTo(editor, QPoint(caret.left() + 1, caret.center().y()));
        return canvas()->mapFromScene(overlay->editorItem()->mapToScene(inEditor));
    }
    void dragTo(QPoint point)
    {
        QWidget *viewport = canvas()->viewport();
        QMouseEvent move(QEvent::MouseMove, QPointF(point), viewport->mapToGlobal(QPointF(point)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    // The editor on screen is where its map rectangle is drawn.
    QRect editorInViewport(VLSTextEditorOverlay *overlay)
    {
        return canvas()->mapFromScene(overlay->editorItem()->sceneBoundingRect()).boundingRect();
    }
    // The editor is drawn by its own view over the canvas's viewport: each
    // corner and the middle of the editor's map rectangle fall on the pixel
    // where the canvas shows that map point.
    void expectDrawnWhereTheCanvasShowsIt(VLSTextEditorOverlay *overlay)
    {
        QGraphicsView *view = overlay->editorView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->parentWidget(), canvas()->viewport());
        EXPECT_TRUE(view->isVisible());
        const QRectF rect = overlay->editorItem()->sceneBoundingRect();
        for (const QPointF &p : {rect.topLeft(), rect.bottomRight(), rect.center()})
            EXPECT_EQ(view->mapFromScene(p) + view->pos(), canvas()->mapFromScene(p)) << p.x() << "," << p.y();
        EXPECT_TRUE(view->geometry().contains(editorInViewport(overlay)));
    }
};

TEST_F(InPlaceEditorFixture, EditsTheTopicsOwnTextAndEndsCleanly)
{
    selectAlone(a);
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    VLTextVisualEditorView *editor = overlay->editingView();
    ASSERT_NE(editor, nullptr);
    VLVRichTextModel *text = overlay->textModel();
    // The editor is the visual's and the text part's; the topic is selected
    // alone; its branch jumps while it is edited.
    EXPECT_EQ(visualOf(b)->editingView(), editor);
    EXPECT_EQ(text->textView(), editor);
    EXPECT_EQ(editor->textStorage(), text->textStorage());
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{b.get()});
    ASSERT_TRUE(VLAnimationIntent::effectiveIntentOf(b.get()));
    EXPECT_EQ(VLAnimationIntent::effectiveIntentOf(b.get())->intent(), VLAnimationIntent::VLAnimationIntentJump);
    // Marked at the branch's top: no topic is written on, and another
    // branch plays its own intents.
    EXPECT_FALSE(b->animationIntent());
    EXPECT_FALSE(VLAnimationIntent::effectiveIntentOf(a1.get()));
    EXPECT_EQ(editor->textCursor().selectedText(), "B");
    // Over the title: at its left edge, across its middle.
    const QRectF title = VLSTextEditorOverlay::textRectOfVisual(visualOf(b));
    EXPECT_LT(std::abs(editorOffsetFromTitle(overlay).x()), 1.0);
    EXPECT_TRUE(overlay->editorItem()->sceneBoundingRect().contains(title.center()));

    // Each key edits the title at once ("Edit Topic Title"); all that is
    // typed while the editor is open is one undo step.
    QTest::keyClicks(editor, "Bo");
    vltest::processEvents();
    EXPECT_EQ(b->topic()->plainTextTitle(), "Bo");
    QTest::keyClicks(editor, "at");
    EXPECT_EQ(b->topic()->plainTextTitle(), "Boat");
    EXPECT_EQ(undo.undoActionName(), "Edit Topic Title");
    EXPECT_EQ(text->textStorage()->string(), "Boat");

    // A second opening only brings the open editor forward.
    EXPECT_FALSE(canvas()->beginEditingVisual(visualOf(b)));
    EXPECT_EQ(canvas()->overlays().size(), 1);

    const QPointer<QGraphicsView> editorView = overlay->editorView();
    controller->finishEditingVisual();
    EXPECT_EQ(canvas()->textEditorOverlay(), nullptr);
    EXPECT_TRUE(canvas()->overlays().isEmpty());
    EXPECT_TRUE(!editorView || !editorView->isVisible());
    EXPECT_EQ(visualOf(b)->editingView(), nullptr);
    EXPECT_EQ(text->textView(), nullptr);
    EXPECT_FALSE(VLAnimationIntent::effectiveIntentOf(b.get()));
    EXPECT_EQ(b->topic()->plainTextTitle(), "Boat");
    // The editing is undone at once, the text part following the title.
    undo.undo();
    vltest::processEvents();
    EXPECT_EQ(b->topic()->plainTextTitle(), "B");
    EXPECT_EQ(text->textStorage()->string(), "B");
}

TEST_F(InPlaceEditorFixture, TheEditorStaysOnTheTitleThroughScrollingAndGrowth)
{
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    const QPointF offset = editorOffsetFromTitle(overlay);
    const QRect shown = editorInViewport(overlay);
    canvas()->setSceneRect(QRectF(-2000, -2000, 6000, 6000));
    canvas()->horizontalScrollBar()->setValue(canvas()->horizontalScrollBar()->value() + 37);
    canvas()->verticalScrollBar()->setValue(canvas()->verticalScrollBar()->value() + 23);
    vltest::processEvents();
    EXPECT_EQ(editorOffsetFromTitle(overlay), offset);
    EXPECT_EQ(editorInViewport(overlay).topLeft(), shown.topLeft() - QPoint(37, 23));
    expectDrawnWhereTheCanvasShowsIt(overlay);

    // Typing grows the title and the editor with it.
    const double width = overlay->editorItem()->size().width();
    const double shapeWidth = visualOf(b)->topicShapeLayer()->frame().width();
    QTest::keyClicks(overlay->editingView(), "Boat with a longer name");
    vltest::processEvents();
    EXPECT_GT(overlay->editorItem()->size().width(), width + 50);
    EXPECT_GE(overlay->editorItem()->size().width(), VLSTextEditorOverlay::textRectOfVisual(visualOf(b)).width());
    EXPECT_EQ(editorOffsetFromTitle(overlay).x(), offset.x());
    expectDrawnWhereTheCanvasShowsIt(overlay);
    // The topic's own items, which wait while a key's layout is made, follow
    // the title soon after (with the layout's result, or alone).
    VLSTopicVisualLayer *shape = visualOf(b)->topicShapeLayer();
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shape->frame().width() > shapeWidth + 50; }, 3000))
        << shape->frame().width() << " " << shapeWidth;
    EXPECT_EQ(shape->frame(), shape->nextFrame());
    // What the viewport shows there is the editor's text: without its view
    // the picture differs.
    const QRect area = editorInViewport(overlay);
    const QImage withEditor = canvas()->viewport()->grab(area).toImage();
    overlay->editorView()->hide();
    const QImage without = canvas()->viewport()->grab(area).toImage();
    overlay->editorView()->show();
    EXPECT_NE(withEditor, without);
}

// Zooming with the wheel while a title is edited: the editor stays open with
// its text and caret, over its title at every scale.
TEST_F(InPlaceEditorFixture, ZoomingKeepsTheEditorOpenOverItsTitle)
{
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    QTest::keyClicks(overlay->editingView(), "Boat");
    vltest::processEvents();
    QWidget *viewport = canvas()->viewport();
    const auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers) {
        const QPointF at = editorInViewport(overlay).center();
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        vltest::processEvents();
    };
    const auto titleInViewport = [&] {
        return canvas()->mapFromScene(VLSTextEditorOverlay::textRectOfVisual(visualOf(b))).boundingRect();
    };
    const QRect before = editorInViewport(overlay);
    struct Step
    {
        const char *name;
        int notches;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Step &step :
         {Step{"ctrl, away: in", 5, Qt::ControlModifier}, Step{"ctrl, toward: out", -12, Qt::ControlModifier},
          Step{"alt, toward: in", -3, Qt::AltModifier}}) {
        SCOPED_TRACE(step.name);
        const double scale = canvas()->viewScale();
        wheel(step.notches, step.modifiers);
        EXPECT_NE(canvas()->viewScale(), scale);
        ASSERT_EQ(canvas()->textEditorOverlay(), overlay);
        ASSERT_EQ(visualOf(b)->editingView(), overlay->editingView());
        EXPECT_EQ(overlay->editingView()->toPlainText(), "Boat");
        EXPECT_EQ(overlay->editingView()->textCursor().position(), 4);
        // On screen the editor starts where the title starts and is as tall
        // as the title drawn at this scale.
        const QRect shown = editorInViewport(overlay);
        const QRect title = titleInViewport();
        EXPECT_NEAR(shown.left(), title.left(), 1.5);
        EXPECT_NEAR(shown.top(), title.top(), 1.5);
        EXPECT_NEAR(shown.height(), before.height() * canvas()->viewScale(), 2.0 + canvas()->viewScale());
        expectDrawnWhereTheCanvasShowsIt(overlay);
    }
    // What is typed after the zoom goes on into the same title.
    QTest::keyClicks(overlay->editingView(), "s");
    EXPECT_EQ(b->topic()->plainTextTitle(), "Boats");
}

TEST_F(InPlaceEditorFixture, AClickPlacesTheCaretAndAClickElsewhereEndsEditing)
{
    const QRectF title = VLSTextEditorOverlay::textRectOfVisual(visualOf(b));
    const QPoint end = canvas()->mapFromScene(QPointF(title.right() - 0.5, title.center().y()));
    ASSERT_TRUE(canvas()->beginEditingVisual(visualOf(b), end, 1));
    VLTextVisualEditorView *editor = canvas()->textEditorOverlay()->editingView();
    EXPECT_FALSE(editor->textCursor().hasSelection());
    EXPECT_EQ(editor->textCursor().position(), 1);

    // A press on the editor keeps it; one on empty canvas ends editing.
    QTest::mousePress(canvas()->viewport(), Qt::LeftButton, {}, end);
    QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, {}, end);
    ASSERT_NE(canvas()->textEditorOverlay(), nullptr);
    const QPoint empty = canvas()->mapFromScene(QPointF(700, 500));
    QTest::mousePress(canvas()->viewport(), Qt::LeftButton, {}, empty);
    QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(canvas()->textEditorOverlay(), nullptr);
    EXPECT_EQ(visualOf(b)->editingView(), nullptr);
}

TEST_F(InPlaceEditorFixture, DraggingAfterAClickExtendsTheSelectionByItsUnit)
{
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    VLTextVisualEditorView *editor = overlay->editingView();
    QTest::keyClicks(editor, "alpha beta gamma");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, "delta");
    vltest::processEvents();
    const QString paragraphs = QStringLiteral("alpha beta gamma") + QChar(QChar::ParagraphSeparator) + "delta";
    ASSERT_EQ(editor->toPlainText(), "alpha beta gamma\ndelta");

    struct DragCase
    {
        const char *name;
        int clicks;
        int from;
        int to;
        QString selected;
    };
    const DragCase cases[] = {
        {"one click, characters", 1, 1, 8, "lpha be"},          {"two clicks, words forwards", 2, 7, 13, "beta gamma"},
        {"two clicks, words backwards", 2, 7, 2, "alpha beta"}, {"three clicks, paragraphs", 3, 2, 19, paragraphs},
        {"three clicks, no drag", 3, 19, 19, "delta"},
    };
    for (const DragCase &each : cases) {
        SCOPED_TRACE(each.name);
        // A click on the open editor places the selection as the first
        // click of that count did.
        canvas()->beginEditingVisual(visualOf(b), pointAtCharacter(overlay, each.from), each.clicks);
        ASSERT_EQ(canvas()->textEditorOverlay(), overlay);
        dragTo(pointAtCharacter(overlay, each.to));
        EXPECT_EQ(editor->textCursor().selectedText(), each.selected);
        QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, {}, pointAtCharacter(overlay, each.to));
        EXPECT_FALSE(overlay->isDragSelecting());
    }
    // After the release, moves over the canvas leave the selection be.
    const QString kept = editor->textCursor().selectedText();
    dragTo(pointAtCharacter(overlay, 0));
    EXPECT_EQ(editor->textCursor().selectedText(), kept);
    EXPECT_EQ(canvas()->textEditorOverlay(), overlay);
}

TEST_F(InPlaceEditorFixture, TheSelectionColourDependsOnTheFillsBrightness)
{
    using O = VLSTextEditorOverlay;
    struct ColourCase
    {
        QColor selection;
        QColor fill;
        bool focusColour;
    };
    const ColourCase cases[] = {
        {QColor(48, 140, 198), Qt::white, false},
        {QColor(48, 140, 198), QColor(48, 140, 198), true},
        {QColor(48, 140, 198), QColor(120, 120, 120), true}, // a grey of the same brightness
        {QColor(48, 140, 198), Qt::black, false},
        {Qt::white, QColor(250, 250, 250), true},
    };
    for (const ColourCase &each : cases) {
        SCOPED_TRACE(each.fill.name().toStdString());
        EXPECT_EQ(O::selectionColorForBackground(each.selection, each.fill),
                  each.focusColour ? O::keyboardFocusIndicatorColor() : each.selection);
    }
    EXPECT_NEAR(O::perceivedBrightness(Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(O::perceivedBrightness(QColor(0, 255, 0)), std::sqrt(0.691), 1e-9);

    // On the real editor: a system selection colour as bright as B's fill
    // gives way to the focus colour.
    canvas();
    const QColor fill = visualOf(b)->topicNodeViewModel()->backgroundColor();
    const QPalette saved = QApplication::palette();
    QPalette same = saved;
    same.setColor(QPalette::Highlight, fill);
    QApplication::setPalette(same);
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->editingView()->palette().color(QPalette::Active, QPalette::Highlight),
              O::keyboardFocusIndicatorColor());
    overlay->endEditing();
    QApplication::setPalette(saved);
    overlay = editB();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->editingView()->palette().color(QPalette::Active, QPalette::Highlight),
              saved.color(QPalette::Active, QPalette::Highlight));
}

TEST_F(InPlaceEditorFixture, ThePanelsFormatTheEditorsSelection)
{
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    VLTextVisualEditorView *editor = overlay->editingView();
    QTest::keyClicks(editor, "red text");
    vltest::processEvents();
    ASSERT_EQ(VLPanelResponder::firstResponder(), editor);
    auto colourAt = [this](int index) {
        return visualOf(b)
            ->textStorage()
            ->attributesAtIndex(index)
            .value(VLTextAttribute::ForegroundColor)
            .value<QColor>();
    };
    const QColor plain = colourAt(5);

    // The colour panel colours the selected word only.
    editor->setSelectedRange(VLRange{0, 3});
    VLColorPanel::sharedColorPanel()->chooseColor(QColor(220, 0, 0));
    EXPECT_EQ(colourAt(0), QColor(220, 0, 0));
    EXPECT_EQ(colourAt(5), plain);
    vltest::processEvents();
    EXPECT_EQ(undo.undoActionName(), "Edit Topic Title");

    // The font panel: the selection's size, the rest untouched.
    auto fontAt = [this](int index) {
        return visualOf(b)->textStorage()->attributesAtIndex(index).value(VLTextAttribute::Font).value<QFont>();
    };
    const QFont before = fontAt(5);
    VLFontManager *fonts = VLFontManager::sharedFontManager();
    editor->setSelectedRange(VLRange{4, 4});
    fonts->setPanelFont(before, false);
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 2);
    fonts->chooseFont(larger);
    EXPECT_EQ(fontAt(5).pointSizeF(), before.pointSizeF() * 2);
    EXPECT_EQ(fontAt(0).pointSizeF(), before.pointSizeF());
    EXPECT_EQ(editor->selectedRange(), (VLRange{4, 4}));

    // Editing ends: the canvas answers the panels again, for the whole text.
    overlay->endEditing();
    canvas()->setFocus();
    VLColorPanel::sharedColorPanel()->chooseColor(QColor(0, 0, 220));
    EXPECT_EQ(colourAt(0), QColor(0, 0, 220));
    EXPECT_EQ(colourAt(5), QColor(0, 0, 220));
}

TEST_F(InPlaceEditorFixture, ControlsOfTheEditedTopicKeepEditingButGraftEndsIt)
{
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    VLTextVisualEditorView *editor = overlay->editingView();
    QTest::keyClicks(editor, "Boat");
    editor->setSelectedRange(VLRange{1, 2});
    auto controlPoint = [this](int id) -> std::optional<QPoint> {
        for (const auto &control : visualOf(b)->topicControls()) {
            if (control->controlId() == id)
                return canvas()->mapFromScene(control->frameWhenSelected(true).center() / canvas()->viewScale());
        }
        return std::nullopt;
    };
    const std::optional<QPoint> move = controlPoint(VLSTopicControl::Move);
    const std::optional<QPoint> graft = controlPoint(VLSTopicControl::Graft);
    ASSERT_TRUE(move && graft);

    // A click on the move control: editing goes on, with the keyboard and
    // the selection the editor had.
    QTest::mousePress(canvas()->viewport(), Qt::LeftButton, {}, *move);
    QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, {}, *move);
    vltest::processEvents();
    ASSERT_EQ(canvas()->textEditorOverlay(), overlay);
    EXPECT_EQ(editor->selectedRange(), (VLRange{1, 2}));
    EXPECT_EQ(VLPanelResponder::firstResponder(), editor);

    // A press on the graft control ends editing; the title keeps the text.
    QTest::mousePress(canvas()->viewport(), Qt::LeftButton, {}, *graft);
    EXPECT_EQ(canvas()->textEditorOverlay(), nullptr);
    QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, {}, *graft);
    vltest::processEvents();
    EXPECT_EQ(b->topic()->plainTextTitle(), "Boat");
}

TEST_F(InPlaceEditorFixture, AClickOnTheTextOfTheSelectedTopicOpensTheEditor)
{
    canvas();
    selectAlone(b);
    const QRectF title = VLSTextEditorOverlay::textRectOfVisual(visualOf(b));
    const QPoint point = canvas()->mapFromScene(QPointF(title.right() - 0.5, title.center().y()));
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, {}, point);
    vltest::processEvents();
    VLSTextEditorOverlay *overlay = canvas()->textEditorOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(visualOf(b)->editingView(), overlay->editingView());
    // The caret is where the click was: after the last character.
    EXPECT_FALSE(overlay->editingView()->textCursor().hasSelection());
    EXPECT_EQ(overlay->editingView()->textCursor().position(), 1);
}

TEST_F(InPlaceEditorFixture, BadInputIsReportedAndOpensNothing)
{
    canvas();
    // A missing visual is checked first.
    EXPECT_FALSE(canvas()->beginEditingVisual(nullptr));
    // A part of the wrong class.
    auto plain = VLVPartsPlaceholder::initWithCGSize(QSizeF(10, 10));
    EXPECT_EQ(VLSTextEditorOverlay::create(canvas(), visualOf(b), plain.get()), nullptr);
    EXPECT_EQ(alerts->titles, (QStringList{"No visual selected for editing", "Incorrect Model Class"}));
    EXPECT_TRUE(canvas()->overlays().isEmpty());
}

TEST_F(InPlaceEditorFixture, TheTitleGoingAwayEndsEditingAndKeepsTheTypedText)
{
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    QTest::keyClicks(overlay->editingView(), "Bus");
    vltest::processEvents();
    // The text part goes (its topic deleted or its shape rebuilt).
    VLNotificationCenter::defaultCenter().postNotificationName(VLRichTextDisappearingNotification,
                                                               overlay->textModel());
    EXPECT_EQ(canvas()->textEditorOverlay(), nullptr);
    EXPECT_EQ(visualOf(b)->editingView(), nullptr);
    EXPECT_EQ(b->topic()->plainTextTitle(), "Bus");
}

TEST_F(InPlaceEditorFixture, OverlayRemovalStopsEveryOverlayOnce)
{
    canvas();
    // Removing with none open changes nothing and does not take the focus.
    canvas()->clearFocus();
    EXPECT_EQ(canvas()->removeOverlayWindowsActivatingWindow(true), 0);
    EXPECT_FALSE(canvas()->hasFocus());

    auto *first = new VLSCanvasOverlay(canvas());
    auto *second = new VLSCanvasOverlay(canvas());
    canvas()->addOverlay(first);
    canvas()->addOverlay(second);
    EXPECT_TRUE(first->isInitialized());
    EXPECT_GT(first->zValue(), 1e12);
    EXPECT_EQ(canvas()->removeOverlayWindows(), 2);
    EXPECT_TRUE(canvas()->overlays().isEmpty());
    EXPECT_EQ(first->scene(), nullptr);
}

} // namespace
