// The chooser of where an image goes on a topic: its geometry at every zoom,
// which button the pointer is on, the pulse, clicks and Escape for an image
// from outside, and the drag of an image out of a topic over it.

#include "ImageCanvasTestSupport.h"

#include "canvas/VLPulseAnimation.h"
#include "canvas/interaction/VLSImageDropOverlayView.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "styles/VLDFillStyle.h"

#include <QGraphicsSceneDragDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using canvastest::ImageCanvasFixture;
using Chooser = VLSImageDropOverlayView;

struct ImageDropChooser : ImageCanvasFixture
{
    QVariantMap outsideImage(int width = 48, int height = 36)
    {
        return {{VLResourceManager::ImageDataKey, pngOf(width, height, QColor(200, 60, 40))}};
    }
    Chooser *open(const VLDTopicNode::NodePtr &node, const QVariantMap &image)
    {
        return canvas()->prepareExternalDropInVisual(visualOf(node), image);
    }
    // A chooser point (chooser units) as a map point.
    QPointF mapPointOf(Chooser *chooser, QPointF chooserPoint) { return chooserPoint / chooser->scaleFactor(); }
    // A click on the canvas's viewport at a chooser point.
    void clickAt(Chooser *chooser, QPointF chooserPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint at = canvas()->mapFromScene(mapPointOf(chooser, chooserPoint));
        QTest::mouseMove(canvas()->viewport(), at);
        QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, modifiers, at);
        vltest::processEvents();
    }
};

// The chooser stands on the middle of the topic's content, the same size on
// screen at every zoom: its areas are fixed in chooser units (screen
// points), the outline a rounded square with the tab on its upper left.
TEST_F(ImageDropChooser, AreasSitOnTheTopicAtEveryZoom)
{
    canvas();
    for (const float zoom : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(zoom);
        canvas()->removeOverlayWindows();
        canvas()->zoomViewToAbsoluteScale(zoom, false);
        settle();
        Chooser *chooser = open(a, outsideImage());
        ASSERT_TRUE(chooser);
        EXPECT_EQ(canvas()->imageDropOverlay(), chooser);
        EXPECT_DOUBLE_EQ(chooser->scaleFactor(), zoom);
        auto *shape = visualOf(a)->topicNodeViewModel()->topicShapeModel().get();
        const QPointF middle =
            shape->mainContentRect().translated(visualOf(a)->latestLayoutData()->absoluteLocation).center();
        const QPointF c = chooser->center();
        EXPECT_NEAR(c.x(), middle.x() * zoom, 1e-9);
        EXPECT_NEAR(c.y(), middle.y() * zoom, 1e-9);
        EXPECT_EQ(chooser->backgroundRect(), QRectF(c + QPointF(-32, -32), QSizeF(64, 64)));
        EXPECT_EQ(chooser->centerRect(), QRectF(c + QPointF(-18, -18), QSizeF(36, 36)));
        EXPECT_EQ(chooser->leftRect(), QRectF(c + QPointF(-25, -7), QSizeF(14, 14)));
        EXPECT_EQ(chooser->rightRect(), QRectF(c + QPointF(11, -7), QSizeF(14, 14)));
        EXPECT_EQ(chooser->topRect(), QRectF(c + QPointF(-7, -25), QSizeF(14, 14)));
        EXPECT_EQ(chooser->bottomRect(), QRectF(c + QPointF(-7, 11), QSizeF(14, 14)));
        EXPECT_EQ(chooser->shapeImageRect(), QRectF(c + QPointF(-41, -25), QSizeF(14, 14)));
        ASSERT_TRUE(chooser->backgroundPath());
        const QPainterPath &outline = *chooser->backgroundPath();
        const QRectF bounds = outline.boundingRect();
        EXPECT_NEAR(bounds.left(), c.x() - 48, 0.01);
        EXPECT_NEAR(bounds.right(), c.x() + 32, 0.01);
        EXPECT_NEAR(bounds.top(), c.y() - 32, 0.01);
        EXPECT_NEAR(bounds.bottom(), c.y() + 32, 0.01);
        EXPECT_TRUE(outline.contains(c + QPointF(-40, -10))) << "the tab";
        EXPECT_FALSE(outline.contains(c + QPointF(-40, 10))) << "below the tab";
        EXPECT_FALSE(outline.contains(c + QPointF(31, 31))) << "a rounded corner";
        EXPECT_TRUE(outline.contains(c + QPointF(28, 28)));
    }
    // An open chooser follows a zoom.
    Chooser *chooser = canvas()->imageDropOverlay();
    ASSERT_TRUE(chooser);
    canvas()->zoomViewToAbsoluteScale(1.5f, false);
    auto *shape = visualOf(a)->topicNodeViewModel()->topicShapeModel().get();
    const QPointF middle =
        shape->mainContentRect().translated(visualOf(a)->latestLayoutData()->absoluteLocation).center();
    EXPECT_NEAR(chooser->center().x(), middle.x() * 1.5, 1e-9);
    EXPECT_EQ(chooser->backgroundRect().size(), QSizeF(64, 64));
}

// The first area holding the pointer wins, in the order left, right, top,
// bottom, centre, attached shape; its name shows 5 below the chooser.
TEST_F(ImageDropChooser, HighlightFollowsTheAreaOrderWithItsName)
{
    Chooser *chooser = open(a, outsideImage());
    ASSERT_TRUE(chooser);
    const QPointF c = chooser->center();
    struct Case
    {
        QPointF at; // from the centre
        int quadrant;
        const char *name;
    };
    const Case cases[] = {
        {{-15, 0}, Chooser::LeftQuadrant, "Left Image"}, // in the centre button too
        {{15, 0}, Chooser::RightQuadrant, "Right Image"},
        {{0, -20}, Chooser::TopQuadrant, "Top Image"},
        {{0, 20}, Chooser::BottomQuadrant, "Bottom Image"},
        {{-12, -12}, Chooser::TextureQuadrant, "Background Texture Image"},
        {{-34, -18}, Chooser::AttachedShapeQuadrant, "Add as Attached Image Shape"},
        {{-25, -7}, Chooser::LeftQuadrant, "Left Image"},                  // a top-left corner is inside
        {{11, -14}, Chooser::TextureQuadrant, "Background Texture Image"}, // the right button's edge is not
        {{26, 26}, Chooser::NoQuadrant, ""},
        {{200, 0}, Chooser::NoQuadrant, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        chooser->calculateHighlightedQuadrantAt(c + k.at);
        EXPECT_EQ(chooser->highlightedQuadrant(), k.quadrant);
        EXPECT_EQ(chooser->tooltipString(), QString::fromLatin1(k.name));
        if (k.quadrant != Chooser::NoQuadrant) {
            EXPECT_NEAR(chooser->tooltipRect().center().x(), chooser->backgroundRect().center().x(), 0.5);
            EXPECT_DOUBLE_EQ(chooser->tooltipRect().top(), chooser->backgroundRect().bottom() + 5);
        } else {
            EXPECT_TRUE(chooser->tooltipRect().isEmpty());
        }
    }
}

// The pulse runs both ways for as long as the chooser lives, and a new
// highlight starts it afresh.
TEST_F(ImageDropChooser, PulseRestartsOnANewHighlightAndRunsUntilClosed)
{
    Chooser *chooser = open(a, outsideImage());
    ASSERT_TRUE(chooser);
    QPointer<Chooser> alive(chooser);
    VLPulseAnimation *pulse = chooser->pulseAnimation();
    ASSERT_TRUE(pulse->isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pulse->currentProgress() > 0.2; }, 3000));
    chooser->calculateHighlightedQuadrantAt(chooser->center() + QPointF(15, 0));
    EXPECT_LT(pulse->currentProgress(), 0.1) << "a fresh pulse";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pulse->currentProgress() > 0.2; }, 3000));
    chooser->calculateHighlightedQuadrantAt(chooser->center() + QPointF(16, 1));
    EXPECT_EQ(chooser->highlightedQuadrant(), Chooser::RightQuadrant);
    EXPECT_GT(pulse->currentProgress(), 0.2) << "the same highlight keeps its pulse";
    // A fresh pulse swells; the next run, once this one is over, fades.
    const auto swelling = [&] { return std::abs(pulse->pulseValue() - float(pulse->currentProgress())) < 1e-4f; };
    EXPECT_TRUE(swelling());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pulse->currentProgress() < 0.1; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pulse->currentProgress() > 0.1; }, 3000));
    EXPECT_TRUE(pulse->isAnimating());
    EXPECT_FALSE(swelling());
    chooser->cancelOperation();
    EXPECT_FALSE(pulse->isAnimating());
    vltest::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

// A click on a button places the outside image there, selected, with no
// padding; the empty part keeps the chooser, outside it closes it.
TEST_F(ImageDropChooser, ClicksPlaceTheImageOrCloseTheChooser)
{
    struct Case
    {
        const char *name;
        QPointF at;
        int content;
        bool placed;
        bool stays;
    };
    const Case cases[] = {
        {"left", {-18, 0}, VLVTopicNodeVisual::LeftImageContent, true, false},
        {"right", {18, 0}, VLVTopicNodeVisual::RightImageContent, true, false},
        {"top", {0, -18}, VLVTopicNodeVisual::TopImageContent, true, false},
        {"bottom", {0, 18}, VLVTopicNodeVisual::BottomImageContent, true, false},
        {"texture", {0, 0}, VLVTopicNodeVisual::NoContent, true, false},
        {"the empty part", {26, 26}, VLVTopicNodeVisual::NoContent, false, true},
        {"outside", {120, 0}, VLVTopicNodeVisual::NoContent, false, false},
    };
    // The canvas lays out the nodes there are when it is made.
    QList<VLDTopicNode::NodePtr> nodes;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto node = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Target"));
        node->view()->setPaddingLeft(7.0);
        node->view()->setPaddingRight(7.0);
        node->view()->setPaddingTop(7.0);
        node->view()->setPaddingBottom(7.0);
        nodes << node;
    }
    canvas();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &k = cases[i];
        SCOPED_TRACE(k.name);
        const auto &node = nodes[i];
        selectAlone(b);
        Chooser *chooser = open(node, outsideImage());
        ASSERT_TRUE(chooser);
        EXPECT_TRUE(map->selectedTopicNodes().isEmpty()) << "opening clears the selection";
        clickAt(chooser, chooser->center() + k.at);
        EXPECT_EQ(canvas()->imageDropOverlay() != nullptr, k.stays);
        const auto topic = node->topic();
        const std::shared_ptr<VLDResource> sides[] = {topic->imageTop(), topic->imageBottom(), topic->imageLeft(),
                                                      topic->imageRight(), node->view()->textureImage()};
        const QVariant paddings[] = {node->view()->paddingTop(), node->view()->paddingBottom(),
                                     node->view()->paddingLeft(), node->view()->paddingRight()};
        int shown = 0;
        for (int q = 0; q < 5; ++q) {
            if (!sides[q])
                continue;
            ++shown;
            EXPECT_EQ(sides[q]->actualSize(), QSizeF(48, 36));
            if (q < 4)
                EXPECT_DOUBLE_EQ(paddings[q].toDouble(), 0) << "the image's side has no padding";
        }
        EXPECT_EQ(shown, k.placed ? 1 : 0);
        if (k.placed) {
            EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{node.get()});
            EXPECT_EQ(visualOf(node)->selectedContent(), k.content);
        }
        canvas()->removeOverlayWindows();
    }
}

// Escape closes the chooser without placing anything and gives the keys
// back to the canvas.
TEST_F(ImageDropChooser, EscapeClosesWithoutPlacing)
{
    Chooser *chooser = open(a, outsideImage());
    ASSERT_TRUE(chooser);
    QTest::keyClick(canvas(), Qt::Key_A); // taken by the chooser: no editing begins
    EXPECT_FALSE(visualOf(a)->editingView());
    QTest::keyClick(canvas(), Qt::Key_Escape);
    vltest::processEvents();
    EXPECT_FALSE(canvas()->imageDropOverlay());
    EXPECT_FALSE(a->topic()->hasImages());
    EXPECT_FALSE(a->view()->textureImage());
}

// Alt asks for the natural size: the side takes the image's height and the
// text is widened to the image.
TEST_F(ImageDropChooser, AltClickPlacesTheImageAtItsNaturalSize)
{
    Chooser *chooser = open(a, outsideImage(160, 90));
    ASSERT_TRUE(chooser);
    clickAt(chooser, chooser->center() + QPointF(0, -18), Qt::AltModifier);
    ASSERT_TRUE(a->topic()->imageTop());
    EXPECT_DOUBLE_EQ(a->view()->imageTopHeight().toDouble(), 90);
    EXPECT_EQ(a->view()->imageTopLayoutMode(), QVariant(0));
    EXPECT_DOUBLE_EQ(a->view()->preferredTextWidth().toDouble(), 160);
    // Without Alt the height is capped.
    chooser = open(b, outsideImage(160, 90));
    clickAt(chooser, chooser->center() + QPointF(0, -18));
    EXPECT_DOUBLE_EQ(b->view()->imageTopHeight().toDouble(), 64);
    EXPECT_TRUE(b->view()->preferredTextWidth().isNull());
}

// The tab makes a borderless, fill-less rectangle under the topic (under
// the parent of a shape) holding the image, in front (z-index 100), alone
// selected; a boundary takes an outside image as its texture at once.
TEST_F(ImageDropChooser, AttachedShapesAndBoundariesTakeTheImageTheirWay)
{
    const auto shape = central->createChildOfType(VLDTopicNode::ShapeType, QStringLiteral("S"));
    const auto boundary = a->createChildOfType(VLDTopicNode::BoundaryType, QString());
    canvas();
    settle();
    for (const auto &target : {a, shape}) {
        SCOPED_TRACE(target == a ? "topic" : "shape");
        const VLDTopicNode::NodePtr parent = target == a ? a : central;
        const int before = int(parent->children().size());
        Chooser *chooser = open(target, outsideImage());
        ASSERT_TRUE(chooser);
        clickAt(chooser, chooser->center() + QPointF(-34, -18));
        EXPECT_FALSE(canvas()->imageDropOverlay());
        ASSERT_EQ(int(parent->children().size()), before + 1);
        const auto made = parent->children().last();
        EXPECT_TRUE(made->isShape());
        EXPECT_EQ(made->view()->shapeType(), 1);
        EXPECT_FALSE(made->view()->drawsStroke());
        EXPECT_FALSE(made->view()->drawsFill());
        EXPECT_EQ(made->view()->zIndex().toInt(), 100);
        ASSERT_TRUE(made->topic()->imageTop());
        EXPECT_FALSE(made->topic()->hasTopicText());
        EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{made.get()});
    }
    settle();
    selectAlone(b);
    EXPECT_EQ(open(boundary, outsideImage()), nullptr);
    EXPECT_FALSE(canvas()->imageDropOverlay());
    ASSERT_TRUE(boundary->view()->textureImage());
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{boundary.get()});
}

// An image no resource can be made of is reported by the model; the
// chooser closes all the same and nothing is left behind.
TEST_F(ImageDropChooser, AnImageTheStoreRefusesIsReportedAndTheChooserCloses)
{
    auto alerts = std::make_shared<VLScriptedAlertPresenter>();
    VLAlertPresenter::setSharedPresenter(alerts);
    const QVariantMap garbage{{VLResourceManager::ImageDataKey, QByteArray("not a picture")}};
    canvas();
    for (const QPointF at : {QPointF(-18, 0), QPointF(-34, -18)}) {
        const int children = int(a->children().size());
        Chooser *chooser = open(a, garbage);
        ASSERT_TRUE(chooser);
        clickAt(chooser, chooser->center() + at);
        EXPECT_FALSE(canvas()->imageDropOverlay());
        EXPECT_FALSE(a->topic()->hasImages());
        EXPECT_EQ(int(a->children().size()), children) << "no empty shape stays";
    }
    EXPECT_EQ(alerts->shownAlerts().size(), 2);
}

// --- A topic image dragged over the chooser --------------------------------------------------

struct TopicImageDrag : ImageDropChooser
{
    std::shared_ptr<VLDResource> image;
    Chooser *chooser = nullptr;
    std::unique_ptr<QMimeData> data;
    VLLogger &chooserLog = VLLogger::loggerNamed(QStringLiteral("VLSImageDropOverlayView"));

    void SetUp() override
    {
        ImageDropChooser::SetUp();
        // The console lines of moves and copies.
        chooserLog.setLevel(VLLogLevel::Debug);
        image = picture(40, 30, Qt::darkGreen);
        a->topic()->setImageTop(image);
        a->view()->setImageTopOpacity(0.6);
        a->view()->setPaddingTop(5.0);
        // Wide enough to be pointed at off its chooser.
        b->view()->setPreferredTextWidth(240.0);
    }
    // On the topic, far from the middle where its chooser stands.
    QPointF offChooser(const VLDTopicNode::NodePtr &node)
    {
        return visualOf(node)->latestLayoutData()->boundsInCanvasCoordinates.topRight() + QPointF(-3, 3);
    }
    // On the canvas, on no topic.
    QPointF nowhere()
    {
        const QPointF point = canvas()->sceneRect().topLeft() + QPointF(3, 3);
        EXPECT_TRUE(canvas()->mapVisualController()->topicNodesUnderPoint(point * canvas()->viewScale()).isEmpty());
        return point;
    }
    void TearDown() override
    {
        chooserLog.clearLevel();
        ImageDropChooser::TearDown();
    }
    // The drag of `node`'s side image begins: the chooser opens on it.
    void beginDrag(const VLDTopicNode::NodePtr &node, int quadrant)
    {
        canvas();
        settle();
        chooser = new Chooser(canvas(), visualOf(node), QVariantMap(), quadrant);
        canvas()->addOverlay(chooser);
        data.reset(Chooser::mimeDataForTopicImage(visualOf(node), quadrant));
        ASSERT_TRUE(data);
        ASSERT_TRUE(data->hasImage());
    }
    QPointF buttonOf(const VLDTopicNode::NodePtr &node, QPointF offset)
    {
        auto *shape = visualOf(node)->topicNodeViewModel()->topicShapeModel().get();
        const QPointF middle =
            shape->mainContentRect().translated(visualOf(node)->latestLayoutData()->absoluteLocation).center();
        return middle + offset / canvas()->viewScale();
    }
    // The drag at a map point, through the canvas's scene: the action the
    // chooser answers (none when it refuses).
    Qt::DropAction dragTo(QPointF mapPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QGraphicsSceneDragDropEvent move(QEvent::GraphicsSceneDragMove);
        fill(move, mapPoint, modifiers);
        QCoreApplication::sendEvent(canvas()->scene(), &move);
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }
    bool dropAt(QPointF mapPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        dragTo(mapPoint, modifiers);
        QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
        fill(drop, mapPoint, modifiers);
        QCoreApplication::sendEvent(canvas()->scene(), &drop);
        vltest::processEvents();
        settle();
        return drop.isAccepted();
    }
    void fill(QGraphicsSceneDragDropEvent &event, QPointF mapPoint, Qt::KeyboardModifiers modifiers)
    {
        event.setScenePos(mapPoint);
        event.setMimeData(data.get());
        event.setModifiers(modifiers);
        event.setButtons(Qt::LeftButton);
        event.setPossibleActions(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
        event.setProposedAction(Qt::MoveAction);
    }
};

// The answers as the pointer goes: none on the image's own place (drawn
// black), move or (Alt) copy on another button, every on a topic but off
// its chooser, delete away from every topic.
TEST_F(TopicImageDrag, AnswersFollowThePointer)
{
    beginDrag(a, Chooser::TopQuadrant);
    struct Case
    {
        const char *name;
        QPointF at;
        Qt::KeyboardModifiers modifiers;
        Qt::DropAction action;
        Chooser::DragCursor cursor;
        bool onA;
    };
    const Case cases[] = {
        {"its own place", buttonOf(a, {0, -18}), {}, Qt::IgnoreAction, Chooser::DragCursor::Arrow, true},
        {"the empty part", buttonOf(a, {26, 26}), {}, Qt::IgnoreAction, Chooser::DragCursor::Arrow, true},
        {"another side", buttonOf(a, {-18, 0}), {}, Qt::MoveAction, Chooser::DragCursor::Arrow, true},
        {"another side with Alt", buttonOf(a, {-18, 0}), Qt::AltModifier, Qt::CopyAction, Chooser::DragCursor::DragCopy,
         true},
        // Every: the drag's own proposal.
        {"another topic off its chooser", offChooser(b), {}, Qt::MoveAction, Chooser::DragCursor::Arrow, false},
        {"no topic", nowhere(), {}, Qt::LinkAction, Chooser::DragCursor::DisappearingItem, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(dragTo(k.at, k.modifiers), k.action);
        EXPECT_EQ(chooser->dragCursor(), k.cursor);
        EXPECT_EQ(chooser->visual() == visualOf(a), k.onA);
    }
    // Off every topic the chooser shows nothing.
    EXPECT_FALSE(chooser->backgroundPath());
    EXPECT_EQ(chooser->dragOption(nowhere(), {}), Chooser::DragOperation::Delete);
    EXPECT_EQ(chooser->dragOption(offChooser(b), {}), Chooser::DragOperation::Every);
    EXPECT_EQ(chooser->visual(), visualOf(b));
}

// Moving takes the image, its opacity and its layout to the new place, and
// clears the old side's padding; Alt copies; off every topic the drop
// removes the image; on another topic off its chooser nothing changes.
TEST_F(TopicImageDrag, DropsMoveCopyOrRemoveTheImage)
{
    beginDrag(a, Chooser::TopQuadrant);
    EXPECT_TRUE(dropAt(buttonOf(a, {-18, 0})));
    EXPECT_FALSE(a->topic()->imageTop());
    EXPECT_EQ(a->topic()->imageLeft(), image);
    EXPECT_DOUBLE_EQ(a->view()->imageLeftOpacity().toDouble(), 0.6);
    EXPECT_DOUBLE_EQ(a->view()->paddingTop().toDouble(), 0);
    EXPECT_EQ(visualOf(a)->selectedContent(), VLVTopicNodeVisual::LeftImageContent);
    EXPECT_FALSE(canvas()->imageDropOverlay()) << "the drop ends the drag";

    beginDrag(a, Chooser::LeftQuadrant);
    EXPECT_TRUE(dropAt(buttonOf(b, {18, 0}), Qt::AltModifier));
    EXPECT_EQ(a->topic()->imageLeft(), image) << "a copy leaves the image";
    EXPECT_EQ(b->topic()->imageRight(), image);
    EXPECT_DOUBLE_EQ(b->view()->imageRightOpacity().toDouble(), 0.6);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{b.get()});

    beginDrag(b, Chooser::RightQuadrant);
    EXPECT_TRUE(dropAt(offChooser(b)));
    EXPECT_EQ(b->topic()->imageRight(), image) << "every: nothing changes";
    EXPECT_TRUE(memory->containsMessage(QStringLiteral("Not doing anything")));

    beginDrag(b, Chooser::RightQuadrant);
    EXPECT_TRUE(dropAt(nowhere()));
    EXPECT_FALSE(b->topic()->imageRight());
}

// An image moved out of an attached image shape leaves the shape empty: it
// is deleted and its opacity goes with the image.  Moved onto the tab, an
// image makes a new attached shape, without a z-index this time.
TEST_F(TopicImageDrag, MovingOutOfAnAttachedShapeDeletesItAndCarriesTheOpacity)
{
    const auto holder = central->createChildOfType(VLDTopicNode::ShapeType, QString());
    holder->view()->setShapeType(1);
    holder->view()->setDrawsStroke(false);
    holder->view()->setDrawsFill(false);
    holder->topic()->setImageTop(picture(30, 30, Qt::magenta));
    holder->view()->setImageTopOpacity(0.35);
    const auto moved = holder->topic()->imageTop();
    beginDrag(holder, Chooser::TopQuadrant);
    EXPECT_TRUE(dropAt(buttonOf(b, {0, 18})));
    EXPECT_FALSE(central->children().contains(holder));
    EXPECT_EQ(b->topic()->imageBottom(), moved);
    EXPECT_DOUBLE_EQ(b->view()->imageBottomOpacity().toDouble(), 0.35);
    EXPECT_TRUE(memory->containsMessage(
        QStringLiteral("Moving image from %1 quadrant 0 to %2 quadrant 1").arg(holder->vlObjectId(), b->vlObjectId())));

    const int before = int(b->children().size());
    beginDrag(b, Chooser::BottomQuadrant);
    EXPECT_TRUE(dropAt(buttonOf(b, {-34, -18})));
    ASSERT_EQ(int(b->children().size()), before + 1);
    const auto made = b->children().last();
    EXPECT_TRUE(made->isShape());
    EXPECT_EQ(made->topic()->imageTop(), moved);
    EXPECT_NE(made->view()->zIndex().toInt(), 100) << "not put in front";
    EXPECT_FALSE(b->topic()->imageBottom());
}

// --- Pictures ----------------------------------------------------------------------------------

// The chooser with its left button highlighted half way through a pulse,
// the dragged image's own place (top) black, drawn over the topic at zoom 1
// and at zoom 2 the same size on screen.
TEST_F(TopicImageDrag, ChooserIsDrawnLikeItsReferenceAtEveryZoom)
{
    beginDrag(a, Chooser::TopQuadrant);
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        canvas()->zoomViewToAbsoluteScale(zoom, false);
        settle();
        chooser->calculateHighlightedQuadrantAt(chooser->center() + QPointF(-18, 0));
        ASSERT_EQ(chooser->highlightedQuadrant(), Chooser::LeftQuadrant);
        chooser->pulseAnimation()->stopAnimation();
        chooser->pulseAnimation()->setCurrentProgress(0.5);
        // The chooser and its name in screen points around its centre.
        const QRectF screen(chooser->center() - QPointF(60, 45), QSizeF(120, 125));
        const QRectF area(screen.topLeft() / zoom, screen.size() / zoom);
        QImage picture(screen.size().toSize(), QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-area.topLeft() * zoom);
        painter.scale(zoom, zoom);
        chooser->paint(&painter, nullptr, nullptr);
        painter.end();
        EXPECT_EQ(vltest::differenceFromReference(picture, QStringLiteral("canvas/image-drop-chooser.png"), 16, 200),
                  "");
        // The source place is black, the highlighted button red.
        const QPointF c = chooser->center() - screen.topLeft();
        EXPECT_EQ(picture.pixelColor((c + QPointF(0, -18)).toPoint()), QColor(Qt::black));
        const QColor left = picture.pixelColor((c + QPointF(-18, 0)).toPoint());
        EXPECT_GT(left.red(), 200);
        EXPECT_LT(left.green(), 160);
    }
}

} // namespace
