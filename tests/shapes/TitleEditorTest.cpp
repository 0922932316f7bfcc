/*
 * Types into a title editor joined to the central topic's text part and checks that the new title
 * and a named undo action reach the document. The text part supplies the storage, the editor
 * changes it, and the visual tells the editor which node it belongs to.
 */
#include "ShapeTestSupport.h"

#include "platform/VLUndoManager.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "shapes/VLVRichTextModel.h"

#include <QTest>

using namespace shapetest;

namespace {

struct CentralVisual : VLTextOwnerVisual
{
    explicit CentralVisual(VLDTopicNode::NodePtr node) : node(std::move(node)) {}
    std::shared_ptr<VLDTopicNode> topicNode() const override { return node; }
    VLDTopicNode::NodePtr node;
};

using TitleEditor = ShapeFixture;

} // namespace

TEST_F(TitleEditor, TypingOnTheCanvasWritesTheTitleThroughItsTextPart)
{
    topic()->setPlainTextTitle(QStringLiteral("Old"));
    auto *text = part<VLVRichTextModel>(VLVPartType::Text);
    ASSERT_TRUE(text);
    vltest::processEvents();
    // Setting the old title may have left actions, and the undo name checked below must come from
    // the typing.
    undo.removeAllActions();

    VLTextVisualEditorView editor(text->textStorage());
    text->setTextView(&editor);
    editor.setOwnerVisual(std::make_shared<CentralVisual>(central));
    editor.show();
    editor.setFocus();
    editor.delayProcessingEditing();
    QTest::keyClick(&editor, Qt::Key_E);
    QTest::keyClick(&editor, Qt::Key_W);
    // The starting key is handed over last, yet its N is expected in front of the typed "ew", with
    // "Old" replaced.
    editor.handleStartingKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, QStringLiteral("N")));
    vltest::processEvents();
    EXPECT_EQ(topic()->plainTextTitle(), QStringLiteral("New"));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit Topic Title"));
    // The editor is a local, so the part must let go of it before it is destroyed.
    text->setTextView(nullptr);
}
