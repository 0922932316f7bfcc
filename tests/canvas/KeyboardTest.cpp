// Keys typed on the canvas: the Return family, Delete, Escape, arrows, typing
// and input methods starting the title editor, hand scrolling.
#include "InteractionTestSupport.h"

#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "richtext/VLTextVisualEditorView.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using canvastest::InteractionFixture;

struct KeyboardFixture : InteractionFixture
{
    QString titleOf(const VLDTopicNode::NodePtr &node) { return node->topic()->plainTextTitle(); }
};

struct ReturnCase
{
    const char *name;
    bool onCentral;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *command; // none: nothing is sent
};

TEST_F(KeyboardFixture, TheReturnFamilySendsTheTabledCommands)
{
    const ReturnCase cases[] = {
        {"Return on a topic", false, Qt::Key_Return, Qt::NoModifier, "createSiblingNode:"},
        {"Return on the central topic", true, Qt::Key_Return, Qt::NoModifier, "createChildNode:"},
        {"Enter on a topic", false, Qt::Key_Enter, Qt::NoModifier, "createSiblingNode:"},
        {"Shift-Return on a topic", false, Qt::Key_Return, Qt::ShiftModifier, "createSiblingBefore:"},
        {"Shift-Return on the central topic", true, Qt::Key_Return, Qt::ShiftModifier, "createChildNode:"},
        {"Ctrl-Return", false, Qt::Key_Return, Qt::ControlModifier, "createChildNode:"},
        {"Ctrl-Shift-Return", false, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "group:"},
        {"Ctrl-Alt-Return", false, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, "createCallout:"},
        {"Alt-Return", false, Qt::Key_Return, Qt::AltModifier, nullptr},
        {"Enter on the keypad", false, Qt::Key_Enter, Qt::KeypadModifier, nullptr},
    };
    VLSCanvasView *view = canvas();
    for (const ReturnCase &each : cases) {
        SCOPED_TRACE(each.name);
        selectAlone(each.onCentral ? central : a);
        commands.sent.clear();
        QTest::keyClick(view, each.key, each.modifiers);
        EXPECT_EQ(commands.sent, each.command ? QStringList{QString::fromLatin1(each.command)} : QStringList());
        EXPECT_EQ(view->textEditorOverlay(), nullptr);
    }
}

TEST_F(KeyboardFixture, ReturnWithAnImageSelectedOnlyDeselectsIt)
{
    VLSCanvasView *view = canvas();
    selectAlone(a);
    visualOf(a)->setSelectedContent(VLVTopicNodeVisual::LeftImageContent);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(commands.sent.isEmpty());
    EXPECT_EQ(visualOf(a)->selectedContent(), VLVTopicNodeVisual::NoContent);
}

TEST_F(KeyboardFixture, DeleteSendsDeleteAndEscapeDeselectsContent)
{
    VLSCanvasView *view = canvas();
    selectAlone(b);
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(commands.sent, (QStringList{"delete:", "delete:"}));

    // Backspace needs a selected topic; nothing selected sends nothing.
    map->clearSelectedTopicNodes();
    commands.sent.clear();
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_TRUE(commands.sent.isEmpty());

    selectAlone(b);
    visualOf(b)->setSelectedContent(VLVTopicNodeVisual::TextContent);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(visualOf(b)->selectedContent(), VLVTopicNodeVisual::NoContent);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{b.get()});
}

TEST_F(KeyboardFixture, TypingOnASelectedTopicStartsEditingWithTheKeyKept)
{
    VLSCanvasView *view = canvas();
    selectAlone(b);
    // The first key opens the editor; the keys typed before the editor has
    // taken it go in behind it, in order.
    QTest::keyClicks(view, "Xylophone");
    ASSERT_NE(view->textEditorOverlay(), nullptr);
    vltest::processEvents();
    vltest::processEvents();
    EXPECT_EQ(titleOf(b), "Xylophone");
    EXPECT_EQ(undo.undoActionName(), "Edit Topic Title");
    EXPECT_EQ(visualOf(b)->editingView(), view->textEditorOverlay()->editingView());

    // Return ends editing on the next pass; the canvas has the keys again.
    QTest::keyClick(view, Qt::Key_Return);
    vltest::processEvents();
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    EXPECT_EQ(visualOf(b)->editingView(), nullptr);
    EXPECT_EQ(titleOf(b), "Xylophone");
    commands.sent.clear();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(commands.sent, QStringList{"createSiblingNode:"});
}

TEST_F(KeyboardFixture, KeysThatDoNotStartEditing)
{
    VLSCanvasView *view = canvas();
    // Ctrl with a letter is a shortcut, not typing.
    selectAlone(b);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    // Nothing selected, or a boundary selected: nothing to type into.
    map->clearSelectedTopicNodes();
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    auto boundary = a->createChildOfType(VLDTopicNode::BoundaryType, QString());
    settle();
    selectAlone(boundary);
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    // A modifier alone is no key.
    selectAlone(b);
    QTest::keyClick(view, Qt::Key_Shift);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
    EXPECT_EQ(titleOf(b), "B");
}

TEST_F(KeyboardFixture, InputMethodCommitOnTheCanvasReplacesTheTitle)
{
    VLSCanvasView *view = canvas();
    selectAlone(a);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QCoreApplication::sendEvent(view, &commit);
    ASSERT_NE(view->textEditorOverlay(), nullptr);
    EXPECT_EQ(titleOf(a), QStringLiteral("日本"));
    // A space commit alone starts nothing.
    view->textEditorOverlay()->endEditing();
    QInputMethodEvent space;
    space.setCommitString(QStringLiteral(" "));
    QCoreApplication::sendEvent(view, &space);
    EXPECT_EQ(view->textEditorOverlay(), nullptr);
}

TEST_F(KeyboardFixture, ACompositionIsNeverLostWhenEditingEnds)
{
    VLSCanvasView *view = canvas();
    selectAlone(a);
    // A composition begun on the canvas goes on in the editor…
    QInputMethodEvent preedit(QStringLiteral("かん"), {});
    QCoreApplication::sendEvent(view, &preedit);
    VLSTextEditorOverlay *overlay = view->textEditorOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->pendingPreeditString(), QStringLiteral("かん"));
    // …the title is not written while it is open…
    EXPECT_EQ(titleOf(a), "A");
    // …and ending editing (the map unbound: the document closing) commits it.
    controller->setRepresentedObject(nullptr);
    vltest::processEvents();
    EXPECT_EQ(titleOf(a), QStringLiteral("かん"));
    EXPECT_EQ(undo.undoActionName(), "Edit Topic Title");
}

TEST_F(KeyboardFixture, ArrowsMoveTheSelection)
{
    VLSCanvasView *view = canvas();
    map->clearSelectedTopicNodes();
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{central.get()});
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{a.get()});
}

TEST_F(KeyboardFixture, SpaceHeldDragsTheMapWithTheMouse)
{
    VLSCanvasView *view = canvas();
    view->setSceneRect(QRectF(0, 0, 4000, 4000));
    QScrollBar *horizontal = view->horizontalScrollBar();
    QScrollBar *vertical = view->verticalScrollBar();
    horizontal->setValue(500);
    vertical->setValue(500);

    // Pressed and released without a click: nothing moves.
    QTest::keyPress(view, Qt::Key_Space);
    EXPECT_TRUE(view->keyboard()->isHandScrolling());
    QTest::keyRelease(view, Qt::Key_Space);
    EXPECT_FALSE(view->keyboard()->isHandScrolling());
    EXPECT_EQ(horizontal->value(), 500);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Held, dragged twice: the map follows the pointer both times.
    QTest::keyPress(view, Qt::Key_Space);
    QWidget *viewport = view->viewport();
    for (int round = 0; round < 2; ++round) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(300, 300));
        QMouseEvent move(QEvent::MouseMove, QPointF(250, 280), viewport->mapToGlobal(QPointF(250, 280)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(250, 280));
    }
    EXPECT_EQ(horizontal->value(), 600);
    EXPECT_EQ(vertical->value(), 540);
    // Released during a drag: scrolling ends at the mouse-up.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(300, 300));
    QTest::keyRelease(view, Qt::Key_Space);
    EXPECT_TRUE(view->keyboard()->isHandScrolling());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_FALSE(view->keyboard()->isHandScrolling());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
