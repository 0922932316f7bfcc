// The title editor on the canvas: it edits the topic's own text storage,
// stays on the title through scrolling, zooming and layout changes, and ends
// without losing what was typed.
#include "InteractionTestSupport.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "model/VLDTopic.h"
#include "platform/VLAlertPresenter.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVRichTextModel.h"

#include <QGraphicsProxyWidget>
#include <QScrollBar>
#include <QTest>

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
    // Where the editor shows in the canvas's viewport, and where the title is.
    QPoint editorInViewport(VLSTextEditorOverlay *overlay)
    {
        return canvas()->mapFromScene(overlay->editorItem()->scenePos());
    }
    QPoint titleInViewport()
    {
        const QRectF text = VLSTextEditorOverlay::textRectOfVisual(visualOf(b));
        return canvas()->mapFromScene(QPointF(std::floor(text.x()), std::floor(text.y())));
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
    ASSERT_TRUE(b->animationIntent());
    EXPECT_EQ(b->animationIntent()->intent(), VLAnimationIntent::VLAnimationIntentJump);
    EXPECT_EQ(editor->textCursor().selectedText(), "B");
    EXPECT_EQ(editorInViewport(overlay), titleInViewport());

    // Each key edits the title, one undo step each.
    QTest::keyClicks(editor, "Boat");
    EXPECT_EQ(b->topic()->plainTextTitle(), "Boat");
    EXPECT_EQ(undo.undoActionName(), "Edit Topic Title");
    EXPECT_EQ(text->textStorage()->string(), "Boat");

    // A second opening only brings the open editor forward.
    EXPECT_FALSE(canvas()->beginEditingVisual(visualOf(b)));
    EXPECT_EQ(canvas()->overlays().size(), 1);

    controller->finishEditingVisual();
    EXPECT_EQ(canvas()->textEditorOverlay(), nullptr);
    EXPECT_TRUE(canvas()->overlays().isEmpty());
    EXPECT_EQ(visualOf(b)->editingView(), nullptr);
    EXPECT_EQ(text->textView(), nullptr);
    EXPECT_FALSE(b->animationIntent());
    EXPECT_EQ(b->topic()->plainTextTitle(), "Boat");
    // The edit is undone as typed, the storage following the title.
    undo.undo();
    vltest::processEvents();
    EXPECT_EQ(b->topic()->plainTextTitle(), "Boa");
}

TEST_F(InPlaceEditorFixture, TheEditorStaysOnTheTitleThroughScrollZoomAndLayout)
{
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    canvas()->setSceneRect(QRectF(-2000, -2000, 6000, 6000));
    canvas()->horizontalScrollBar()->setValue(canvas()->horizontalScrollBar()->value() + 37);
    canvas()->verticalScrollBar()->setValue(canvas()->verticalScrollBar()->value() + 23);
    EXPECT_EQ(editorInViewport(overlay), titleInViewport());
    canvas()->setScaleFactor(2.0, QPointF(300, 230));
    vltest::processEvents();
    EXPECT_EQ(editorInViewport(overlay), titleInViewport());
    EXPECT_DOUBLE_EQ(overlay->editorItem()->sceneTransform().m11(), 1.0);
    EXPECT_DOUBLE_EQ(canvas()->viewportTransform().m11(), 2.0);

    // A topic added above moves B down a row; the editor moves with it.
    const QPointF before = overlay->editorItem()->scenePos();
    a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A2"));
    settle();
    EXPECT_EQ(overlay->editorItem()->scenePos(), before + QPointF(0, 40));
    EXPECT_EQ(editorInViewport(overlay), titleInViewport());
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

TEST_F(InPlaceEditorFixture, DeletingTheEditedTopicEndsEditingAndKeepsTheTypedText)
{
    VLSTextEditorOverlay *overlay = editB();
    ASSERT_NE(overlay, nullptr);
    QTest::keyClicks(overlay->editingView(), "Bus");
    central->removeChild(b);
    settle();
    EXPECT_EQ(canvas()->textEditorOverlay(), nullptr);
    EXPECT_EQ(b->topic()->plainTextTitle(), "Bus");
    EXPECT_EQ(canvas()->mapVisualController()->getTopicVisualForTopicNode(b.get()), nullptr);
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
