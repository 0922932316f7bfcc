// Copy, Cut and Paste in the application's window with the keys a user
// presses on the canvas: the Edit menu's standard keys reach the window's
// commands, the canvas shows the pasted branch selected, and Undo takes it
// back to the picture the map had.
#include "WindowTestSupport.h"
#include "canvas/VLVMapViewModelLayoutSource.h"
#include "layout/VLMMapViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLTextEditingSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

struct CopyPasteInTheWindow : ::testing::Test
{
    vltest::OpenedMap opened;
    VLDMap *map = nullptr;
    QMainWindow *mainWindow = nullptr;

    void SetUp() override
    {
        opened = vltest::openMapInWindow(QStringLiteral("notes-and-tasks.vl5"), 5);
        ASSERT_TRUE(opened.canvas);
        mainWindow = opened.window->window();
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(mainWindow);
        map = opened.document->vellumarDocument()->selectedMap();
        opened.canvas->setFocus();
        vltest::settleWindow();
    }
    void TearDown() override
    {
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(mainWindow->windowHandle(), key, modifiers);
        vltest::settleWindow();
    }
    void click(VLDTopicNode *node)
    {
        vltest::clickTopic(mainWindow, opened.canvas, node, {});
        vltest::settleWindow();
        ASSERT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{node});
    }
    int topicCount() { return int(map->rootTopicNode()->selfAndAllSubtopics().size()); }
    QImage picture()
    {
        const int topics = topicCount();
        return vltest::settledMapPicture(opened.canvas, [&] { return vltest::settled(opened.canvas, topics); });
    }
};

} // namespace

TEST_F(CopyPasteInTheWindow, CopyAndPasteKeysPasteTheBranchSelectedAndUndoTakesItBack)
{
    const auto root = map->rootTopicNode();
    ASSERT_GE(root->children().size(), 2);
    VLDTopicNode *source = root->children().at(0).get();
    VLDTopicNode *target = root->children().at(1).get();
    const int branch = int(source->selfAndAllSubtopics().size());
    const int children = int(target->children().size());

    click(source);
    key(Qt::Key_C);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat(VLTopicNodeTreePboardType));
    // The outline for other programs starts with the copied topic's title.
    EXPECT_TRUE(data->text().startsWith(source->topic()->plainTextTitle().section(QLatin1Char('\n'), 0, 0)));

    click(target);
    const QImage before = picture();
    key(Qt::Key_V);
    ASSERT_EQ(int(target->children().size()), children + 1);
    VLDTopicNode *copy = target->children().last().get();
    EXPECT_EQ(copy->topic()->plainTextTitle(), source->topic()->plainTextTitle());
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{copy});
    EXPECT_EQ(opened.document->undoManager()->undoActionName(), "Paste");
    // The canvas draws the pasted branch, its top selected, once it has faded in.
    const QImage pasted = picture();
    VLVMapVisualController *visuals = opened.canvas->mapVisualController();
    EXPECT_EQ(visuals->visualCount(), 5 + branch);
    ASSERT_TRUE(visuals->getTopicVisualForTopicNode(copy));
    EXPECT_EQ(visuals->selectedVisuals(), QList<VLVTopicNodeVisual *>{visuals->getTopicVisualForTopicNode(copy)});
    EXPECT_GT(vltest::differingPixels(before, pasted), 100);

    key(Qt::Key_Z);
    EXPECT_EQ(int(target->children().size()), children);
    click(target);
    const QImage undone = picture();
    ASSERT_EQ(undone.size(), before.size());
    EXPECT_LE(vltest::differingPixels(before, undone, 16), 0);

    // With Ctrl+Alt the copy goes before the target's children.
    click(root.get());
    const auto first = root->children().first();
    key(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_NE(root->children().first(), first);
    EXPECT_EQ(root->children().first()->topic()->plainTextTitle(), source->topic()->plainTextTitle());
    EXPECT_EQ(root->children().at(1), first);
}

TEST_F(CopyPasteInTheWindow, CutKeyRemovesTheBranchInOneUndoStep)
{
    const auto root = map->rootTopicNode();
    VLDTopicNode *source = root->children().at(0).get();
    const int count = int(root->children().size());
    const auto kept = root->children().at(0);
    click(source);
    key(Qt::Key_X);
    EXPECT_EQ(int(root->children().size()), count - 1);
    EXPECT_EQ(opened.document->undoManager()->undoActionName(), "Cut");
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(VLTopicNodeTreePboardType));
    key(Qt::Key_Z);
    ASSERT_EQ(int(root->children().size()), count);
    EXPECT_EQ(root->children().at(0), kept);
}

// A large pasted branch has its view models built between events, after the
// command: the window shows it as a branch built at once would be shown, in
// the same one undo step, and Undo before the build has ended leaves nothing
// behind.  The threshold is lowered so that a small branch counts as large.
TEST_F(CopyPasteInTheWindow, ALargePastedBranchBuildsBetweenEventsAndDrawsAsOneBuiltAtOnce)
{
    const int threshold = VLMMapViewModel::topicsToBindAddedBranchInSlices();
    const auto restore = qScopeGuard([threshold] { VLMMapViewModel::setTopicsToBindAddedBranchInSlices(threshold); });
    auto *source = dynamic_cast<VLVMapViewModelLayoutSource *>(opened.canvas->mapVisualController()->viewModel());
    ASSERT_TRUE(source && source->mapViewModel());
    VLMMapViewModel *viewModels = source->mapViewModel();
    VLUndoManager *undo = opened.document->undoManager();
    const auto root = map->rootTopicNode();
    VLDTopicNode *branch = root->children().at(0).get();
    VLDTopicNode *target = root->children().at(1).get();
    const auto first = branch->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("First"));
    first->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Under the first"));
    branch->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Second"));
    vltest::settleCanvas(opened.canvas, root);
    const int size = int(branch->selfAndAllSubtopics().size());
    ASSERT_GE(size, 4);
    click(branch);
    key(Qt::Key_C);

    // Pasted with the window's command itself (a key click runs the event
    // loop, and with it the build).
    const auto pasteAndPicture = [&](int slicedFrom) {
        VLMMapViewModel::setTopicsToBindAddedBranchInSlices(slicedFrom);
        click(target);
        const int steps = undo->undoCount();
        opened.window->paste();
        VLDTopicNode *copy = target->children().last().get();
        // Built now, or waiting for the event loop.
        EXPECT_EQ(viewModels->isBindingAddedBranches(), slicedFrom <= size);
        EXPECT_EQ(viewModels->topicNodeViewModelForTopicNode(copy) == nullptr, slicedFrom <= size);
        const QImage picture = this->picture();
        EXPECT_FALSE(viewModels->isBindingAddedBranches());
        for (const auto &node : copy->selfAndAllSubtopics())
            EXPECT_TRUE(viewModels->topicNodeViewModelForTopicNode(node.get()));
        EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{copy});
        VLVMapVisualController *visuals = opened.canvas->mapVisualController();
        EXPECT_EQ(visuals->selectedVisuals(), QList<VLVTopicNodeVisual *>{visuals->getTopicVisualForTopicNode(copy)});
        EXPECT_EQ(undo->undoCount(), steps + 1);
        EXPECT_EQ(undo->undoActionName(), "Paste");
        key(Qt::Key_Z);
        return picture;
    };
    const QImage whole = pasteAndPicture(size + 1);
    const QImage sliced = pasteAndPicture(size);
    ASSERT_EQ(whole.size(), sliced.size());
    EXPECT_LE(vltest::differingPixels(whole, sliced, 16), 0);

    // Undone before the build ran: nothing of the branch is built or drawn.
    click(target);
    const int children = int(target->children().size());
    const QImage before = picture();
    opened.window->paste();
    ASSERT_TRUE(viewModels->isBindingAddedBranches());
    const auto copy = target->children().last();
    undo->undo();
    EXPECT_EQ(int(target->children().size()), children);
    click(target);
    const QImage undone = picture();
    for (const auto &node : copy->selfAndAllSubtopics())
        EXPECT_FALSE(viewModels->topicNodeViewModelForTopicNode(node.get()));
    ASSERT_EQ(undone.size(), before.size());
    EXPECT_LE(vltest::differingPixels(before, undone, 16), 0);

    // A pass asked for at once builds what waits first.
    click(target);
    opened.window->paste();
    ASSERT_TRUE(viewModels->isBindingAddedBranches());
    opened.canvas->mapVisualController()->layoutSynchronously();
    EXPECT_FALSE(viewModels->isBindingAddedBranches());
    for (const auto &node : target->children().last()->selfAndAllSubtopics())
        EXPECT_TRUE(viewModels->topicNodeViewModelForTopicNode(node.get()));

    // The window closes while a build waits (the test's end closes it).
    vltest::settleCanvas(opened.canvas, root);
    click(target);
    opened.window->paste();
    EXPECT_TRUE(viewModels->isBindingAddedBranches());
}
