#include "WindowTestSupport.h"
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "support/WaitingNotices.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"

#include "window/VLMainOutlineView.h"
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// "Title(child, child)" for a branch: titles and tree in one string.
QString treeText(const VLDTopicNode &node)
{
    QString text = node.topic() ? node.topic()->plainTextTitle() : QString();
    if (!node.children().isEmpty()) {
        QStringList children;
        for (const auto &child : node.children())
            children << treeText(*child);
        text += "(" + children.join(", ") + ")";
    }
    return text;
}

// Types a title on the canvas onto the selected topic, as a user would:
// the first key opens the title editor, Return closes it.
void typeTitleOnCanvas(VLSCanvasView *canvas, const QString &title)
{
    QTest::keyClicks(canvas, title);
    settle();
    QTest::keyClick(canvas, Qt::Key_Return);
    settle();
}

void selectAlone(VLDMap *map, VLDTopicNode *node)
{
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(node);
}

using vltest::newDocumentAsKeyWindow;
using vltest::windowControllerOf;

} // namespace

// New document, subtopics by keys, titles typed, saved, closed and opened
// again: the same topics in the same tree.
TEST(DocumentWindowEndToEnd, MakeTypeSaveCloseAndOpenAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto panels = std::make_shared<VLScriptedFilePanelPresenter>();
    VLFilePanelPresenter::setSharedPresenter(panels);
    VLApplication &app = *VLApplication::sharedApplication();
    VLDocumentArchitecture &architecture = app.documentArchitecture();
    auto document = newDocumentAsKeyWindow();
    ASSERT_TRUE(document);
    VLMainWindowController *window = windowControllerOf(document.get());
    VLCanvasViewController *canvasController = window->selectedMapViewController();
    ASSERT_TRUE(canvasController);
    VLSCanvasView *canvas = canvasController->mapView();
    ASSERT_TRUE(canvas && canvas->isVisible());
    VLDMap *map = document->vellumarDocument()->selectedMap();
    const auto root = map->rootTopicNode();
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>({root.get()}));

    // The central topic's title typed on the canvas; Return on the central
    // topic: a subtopic, typed; Return: its sibling; Ctrl-Return: a subtopic
    // of that sibling.
    typeTitleOnCanvas(canvas, "Trip");
    EXPECT_EQ(canvasController->editingVisual(), nullptr);
    QTest::keyClick(canvas, Qt::Key_Return);
    settle();
    ASSERT_EQ(root->children().size(), 1);
    EXPECT_EQ(document->undoManager()->undoActionName(), "Create Subtopic");
    typeTitleOnCanvas(canvas, "Packing");
    QTest::keyClick(canvas, Qt::Key_Return);
    settle();
    typeTitleOnCanvas(canvas, "Route");
    QTest::keyClick(canvas, Qt::Key_Return, Qt::ControlModifier);
    settle();
    typeTitleOnCanvas(canvas, "North pass");
    ASSERT_EQ(root->children().size(), 2);
    ASSERT_EQ(root->children().at(1)->children().size(), 1);
    // The menu reaches the same commands.
    selectAlone(map, root->children().at(0).get());
    ASSERT_TRUE(app.commandRouter().sendAction("createChildNode:"));
    settle();
    ASSERT_EQ(root->children().at(0)->children().size(), 1);
    typeTitleOnCanvas(canvas, "Tent");
    const QString expected = "Trip(Packing(Tent), Route(North pass))";
    ASSERT_EQ(treeText(*root), expected);
    EXPECT_EQ(document->undoManager()->undoActionName(), "Edit Topic Title");
    EXPECT_EQ(window->tabView()->selectedTabViewItem()->label(), map->effectiveMapName());

    // Delete on the canvas removes the selected topic, the Edit menu's Undo
    // brings it back; Ctrl-Shift-Return groups, Undo takes the group back.
    VLDTopicNode *tent = root->children().at(0)->children().at(0).get();
    selectAlone(map, tent);
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Delete);
    settle();
    EXPECT_EQ(treeText(*root), "Trip(Packing, Route(North pass))");
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>({root->children().at(0).get()}));
    EXPECT_EQ(document->undoManager()->undoActionName(), "Delete");
    ASSERT_TRUE(app.commandRouter().sendAction("undoChanges:"));
    settle();
    ASSERT_EQ(treeText(*root), expected);
    selectAlone(map, root->children().at(1).get());
    QTest::keyClick(canvas, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(treeText(*root), "Trip(Packing(Tent), Subtopic(Route(North pass)))");
    EXPECT_EQ(document->undoManager()->undoActionName(), "Group");
    ASSERT_TRUE(app.commandRouter().sendAction("undoChanges:"));
    settle();
    ASSERT_EQ(treeText(*root), expected);

    const QString path = QDir(folder.path()).filePath("trip.vl5");
    panels->enqueueSaveAnswer(path);
    ASSERT_TRUE(architecture.saveDocument(document.get()));
    ASSERT_TRUE(QFile::exists(path));
    QPointer<QMainWindow> closedWindow = window->window();
    architecture.performClose(document.get());
    settle();
    EXPECT_FALSE(closedWindow);
    document.reset();

    auto reopened = architecture.openDocumentAtPath(path);
    ASSERT_TRUE(reopened);
    settle();
    VLMainWindowController *again = windowControllerOf(reopened.get());
    ASSERT_TRUE(again && again->window());
    VLDMap *loaded = reopened->vellumarDocument()->selectedMap();
    EXPECT_EQ(treeText(*loaded->rootTopicNode()), expected);
    // The reopened window shows the map in its tab, with the outline bound.
    ASSERT_TRUE(again->selectedMapViewController());
    EXPECT_EQ(again->selectedMapViewController()->map(), loaded);
    EXPECT_EQ(again->outlineViewController()->representedObject(), loaded->rootTopicNode().get());

    app.commandRouter().setKeyWindowOverride(nullptr);
    architecture.closeAllDocuments();
    settle();
}

// Return, Ctrl-Return, Delete and Undo pressed on the canvas while the
// announcement of the layout pass that placed the new topic still waits, the
// layout running on its own thread: what a user typing fast meets.  Every
// announcement names only live view models (a handler reads each), and the
// canvas ends showing exactly the topics of the map.
TEST(DocumentWindowEndToEnd, KeysBetweenALayoutPassAndItsAnnouncementLeaveTheCanvasWhole)
{
    VLApplication &app = *VLApplication::sharedApplication();
    VLDocumentArchitecture &architecture = app.documentArchitecture();
    auto document = newDocumentAsKeyWindow();
    ASSERT_TRUE(document);
    VLMainWindowController *window = windowControllerOf(document.get());
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    ASSERT_TRUE(canvas && canvas->mapVisualController());
    ASSERT_TRUE(canvas->mapVisualController()->viewModel()->isExecutedInBackground());
    VLDMap *map = document->vellumarDocument()->selectedMap();
    const auto root = map->rootTopicNode();
    int announcedTopics = 0;
    const VLObserverToken token = VLNotificationCenter::defaultCenter().addObserverForName(
        VLViewModelLayoutChanged, map, [&announcedTopics](const VLNotification &notification) {
            for (const QVariant &value : notification.userInfoValue(QStringLiteral("topicNodeViewModels")).toList())
                announcedTopics += static_cast<VLMTopicNodeViewModel *>(value.value<VLObject *>())->topicNode() ? 1 : 0;
        });
    canvas->setFocus();
    // A new topic is laid out at once; the pass its typed title sets off
    // runs on the layout thread and is announced when the loop is idle.
    const auto newTopicTyped = [canvas](Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(canvas, Qt::Key_Return, modifiers);
        settle();
        QTest::keyClicks(canvas, "A longer title");
        QTest::keyClick(canvas, Qt::Key_Return);
    };
    const auto undoTwice = [&app] {
        ASSERT_TRUE(app.commandRouter().sendAction("undoChanges:"));
        ASSERT_TRUE(app.commandRouter().sendAction("undoChanges:"));
    };
    const auto undoOnce = [&app] {
        settle();
        ASSERT_TRUE(app.commandRouter().sendAction("undoChanges:"));
    };
    // The typing's own passes are announced while its editor may still be
    // open: the first case waits for the pass of its title's undo instead.
    const struct
    {
        const char *label;
        Qt::KeyboardModifiers modifiers;
        std::function<void()> before;
        std::function<void()> remove;
    } cases[] = {
        {"Return, typing, Undo, Delete", Qt::NoModifier, undoOnce,
         [canvas] { QTest::keyClick(canvas, Qt::Key_Delete); }},
        {"Ctrl-Return, typing, Undo twice", Qt::ControlModifier, [] {}, undoTwice},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        selectAlone(map, root.get());
        canvas->setFocus();
        newTopicTyped(c.modifiers);
        c.before();
        EXPECT_TRUE(vltest::actWhileANoticeWaits(c.remove));
        vltest::runUntilNoNoticeWaits();
        settle();
        EXPECT_TRUE(root->children().isEmpty());
    }
    // The canvas goes on: a new topic gets its visual.
    selectAlone(map, root.get());
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Return);
    QTest::qWait(600); // passes still coming, and their animations
    vltest::runUntilNoNoticeWaits();
    settle();
    VLNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_GT(announcedTopics, 0);
    const auto shown = root->selfAndAllSubtopics();
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(canvas->mapVisualController()->visualCount(), int(shown.size()));
    for (const auto &node : shown)
        EXPECT_NE(canvas->mapVisualController()->getTopicVisualForTopicNode(node.get()), nullptr);

    app.commandRouter().setKeyWindowOverride(nullptr);
    architecture.closeAllDocuments();
    settle();
}

// An opened document shows its map on the canvas of its tab.  Set
// VL_WINDOW_SNAPSHOT to a PNG path to keep a picture of the window (and
// VL_WINDOW_SNAPSHOT_MAP to a document to show another map).
TEST(DocumentWindowEndToEnd, TheCanvasOfAnOpenedMapShowsItsTopics)
{
    VLApplication &app = *VLApplication::sharedApplication();
    VLDocumentArchitecture &architecture = app.documentArchitecture();
    architecture.closeAllDocuments();
    settle();
    QString path = qEnvironmentVariable("VL_WINDOW_SNAPSHOT_MAP");
    if (path.isEmpty())
        path = QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/holiday.vl5");
    auto document = architecture.openDocumentAtPath(path);
    ASSERT_TRUE(document);
    VLMainWindowController *window = windowControllerOf(document.get());
    ASSERT_TRUE(window && window->window());
    window->window()->resize(1200, 800);
    settle();
    QTest::qWait(50);
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    ASSERT_TRUE(canvas && canvas->isVisible());
    EXPECT_GT(canvas->width(), 400);
    EXPECT_GT(canvas->height(), 300);

    // Something besides the background is drawn where the map is.
    const QImage picture = canvas->viewport()->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 2);
    const QString snapshot = qEnvironmentVariable("VL_WINDOW_SNAPSHOT");
    if (!snapshot.isEmpty()) {
        QTest::qWait(1500); // the topics' first animations have played
        window->window()->grab().save(snapshot);
    }
    architecture.closeAllDocuments();
    settle();
}
