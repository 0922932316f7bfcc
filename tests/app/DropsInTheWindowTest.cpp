// Drops on the canvas of a document window: Qt's drag events with real
// QMimeData sent to the canvas of the real window through the application
// (its filters see them), and the chooser answered with the pointer.

#include "WindowTestSupport.h"

#include "canvas/interaction/VLSImageDropOverlayView.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLHyperlink.h"
#include "styles/VLThemedColor.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

namespace {

using Chooser = VLSImageDropOverlayView;

// SetUp builds a real window whose map holds two topics; the tests aim at them with centreOf(),
// send the drag sequence with drop() and reach the chooser through inWindow(). The raw window and
// canvas pointers are borrowed from the open document, so they must not be used after TearDown has
// closed it.
struct DropsInTheWindow : ::testing::Test
{
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLSCanvasView *canvas = nullptr;
    std::shared_ptr<VLDTopicNode> photos, notes;
    QTemporaryDir files;

    void SetUp() override
    {
        document = vltest::newDocumentAsKeyWindow();
        window = vltest::windowControllerOf(document.get());
        ASSERT_TRUE(window && window->window());
        window->window()->resize(1200, 800);
        VLDMap *map = window->vellumarDocument()->selectedMap();
        photos = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Photos"));
        notes = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Notes"));
        canvas = window->selectedMapViewController()->mapView();
        // centreOf() reads the laid-out bounds of a topic, so the new topics must have their place
        // before a test aims at one. After 20 seconds the fixture gives up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, 3); }, 20000));
    }
    void TearDown() override
    {
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }
    QPoint centreOf(const std::shared_ptr<VLDTopicNode> &node)
    {
        // The bounds are in scene coordinates; the result is in viewport coordinates, which is
        // what drop() puts into its events.
        return canvas->mapFromScene(canvas->mapVisualController()->boundsForTopicNode(node.get()).center());
    }
    // Enter, move and drop at a viewport point: whether the drop was taken.
    bool drop(const QMimeData &data, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(canvas->viewport(), &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(canvas->viewport(), &move);
        // As in a real drag, a refused move means that no drop follows. A false result can
        // therefore come from the move or from the drop itself.
        if (!move.isAccepted())
            return false;
        QDropEvent dropped(at, actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(canvas->viewport(), &dropped);
        vltest::settleWindow();
        return dropped.isAccepted();
    }
    QPoint inWindow(Chooser *chooser, QPointF chooserPoint)
    {
        // Dividing by the scale factor turns the chooser's point into a scene point: at a factor
        // of 2, (100, 40) becomes (50, 20). It then goes to the viewport and on to the window,
        // because the mouse events are sent to the window's handle.
        const QPoint onViewport = canvas->mapFromScene(chooserPoint / chooser->scaleFactor());
        return canvas->viewport()->mapTo(window->window(), onViewport);
    }
};

// An image file dropped on a topic opens the chooser; "Left Image" puts it
// there.  A folder becomes a link; a colour with Alt colours the line.
TEST_F(DropsInTheWindow, ImagesFoldersAndColoursDroppedOnTopics)
{
    QImage image(40, 24, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 90));
    const QString path = files.filePath(QStringLiteral("leaf.png"));
    ASSERT_TRUE(image.save(path));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(path)});
    ASSERT_TRUE(drop(file, centreOf(photos)));
    Chooser *chooser = canvas->imageDropOverlay();
    ASSERT_TRUE(chooser);
    const QPoint left = inWindow(chooser, chooser->leftRect().center());
    // The pointer has to move over the left area first, since the tooltip is checked before the
    // click.
    QTest::mouseMove(window->window()->windowHandle(), left);
    vltest::settleWindow();
    EXPECT_EQ(chooser->tooltipString(), QStringLiteral("Left Image"));
    QTest::mouseClick(window->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, left);
    vltest::settleWindow();
    EXPECT_FALSE(canvas->imageDropOverlay());
    ASSERT_TRUE(photos->topic()->imageLeft());
    EXPECT_EQ(photos->topic()->imageLeft()->actualSize(), QSizeF(40, 24));
    // The new image can change the layout, so the map must settle again before centreOf(notes) is
    // worked out for the next drop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, 3); }, 20000));

    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(files.path())});
    ASSERT_TRUE(drop(folder, centreOf(notes)));
    ASSERT_TRUE(notes->topic()->links());
    ASSERT_EQ(notes->topic()->links()->size(), 1);
    // The link holds the bare folder path, without the file scheme of the dropped URL.
    EXPECT_EQ(notes->topic()->links()->first()->url(), files.path());

    QMimeData colour;
    colour.setColorData(QColor(220, 40, 40));
    ASSERT_TRUE(drop(colour, centreOf(notes), Qt::AltModifier));
    // The line's colour is a themed colour, so the expected value goes through the same
    // conversion.
    EXPECT_EQ(notes->view()->strokeColor(), VLThemedColor::themedColorForColor(QColor(220, 40, 40)));
    EXPECT_TRUE(notes->view()->drawsStroke());

    // Plain text is refused anywhere.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    EXPECT_FALSE(drop(text, centreOf(notes)));
}

} // namespace
