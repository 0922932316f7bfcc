// What lies under a point of a topic on the canvas: the resize bands of its
// side images (as its selected content offers them) and its adornment icons
// and insertion gaps; and what a press on them starts.

#include "InteractionTestSupport.h"

#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "document/VLResourceManager.h"
#include "model/VLDAdornment.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "shapes/VLVImageModel.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPlaceholder.h"

#include <QCryptographicHash>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using canvastest::InteractionFixture;

// The picture is set on the resource directly and no file is written, so the url is only a name.
// Registering under the image kind makes the resource known to the document's resource manager.
std::shared_ptr<VLDResource> imageHitResource(VLPersistentDocument &document, int width, int height)
{
    // Counts through the whole test process, so a later test does not reuse a hash or url from an
    // earlier one.
    static int serial = 0;
    auto resource = VLDResource::initWithDocument(&document);
    // The serial is part of the seed because size and colour are not: without it the two 16 by 16
    // adornment pictures would share one content hash.
    const QByteArray seed = "image-hit" + QByteArray::number(++serial);
    resource->setContentHash(QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex()));
    resource->setUrl(QStringLiteral("Images/hit%1.png").arg(serial));
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    resource->setImage(image);
    VLResourceManager::resourceManagerForDocument(&document)->registerResource(resource,
                                                                               VLResourceManager::ImageResourceKind);
    return resource;
}

// Topic a gets a top and a left image and two adornments, while its bottom and right sides stay
// empty and b stays bare. The tests need both the filled and the empty cases.
struct TopicImageHit : InteractionFixture
{
    std::shared_ptr<VLDAdornment> first, second;

    // Only the model is dressed here. Each test calls canvas() itself, so it can still change the
    // model first, as the border drag does with the text height.
    void SetUp() override
    {
        InteractionFixture::SetUp();
        a->topic()->setImageTop(imageHitResource(document, 60, 30));
        a->topic()->setImageLeft(imageHitResource(document, 20, 20));
        // Goes over the addresses of the members so that the loop assigns them. The order matters:
        // first becomes index 0 and second index 1, which the gap test counts on.
        for (auto *adornment : {&first, &second}) {
            *adornment = VLDAdornment::initWithDocument(&document);
            (*adornment)->setResource(imageHitResource(document, 16, 16));
            a->topic()->addAdornment(*adornment);
        }
    }
    // The pointer is borrowed from the view model and is null if the shape model is of another
    // class. Callers use it unchecked and fetch it anew each time instead of keeping it.
    VLMTopicShapeModelBase *shapeOf(const VLDTopicNode::NodePtr &node)
    {
        return dynamic_cast<VLMTopicShapeModelBase *>(visualOf(node)->topicNodeViewModel()->topicShapeModel().get());
    }
    // A missing part and a part that is no image both end as a null rectangle, so callers assert
    // that the result is not empty before taking points from it.
    QRectF clipOf(int partType)
    {
        const auto part = shapeOf(a)->partModelForPartType(partType);
        const auto *image = dynamic_cast<const VLVImageModel *>(part.get());
        return image ? image->imageClipRect() : QRectF();
    }
    // The topic's place on the map. Added to a point in the topic's own coordinates it gives the
    // scene point.
    QPointF locationOf(const VLDTopicNode::NodePtr &node)
    {
        return visualOf(node)->latestLayoutData()->absoluteLocation;
    }
    QPointF adornmentsOrigin() { return shapeOf(a)->partModelForPartType(VLVPartType::Adornments)->location(); }
};

TEST_F(TopicImageHit, ImageBandsFollowTheSelectedContent)
{
    canvas();
    VLVTopicNodeVisual *visual = visualOf(a);
    const QRectF top = clipOf(VLVPartType::ImageTop);
    const QRectF left = clipOf(VLVPartType::ImageLeft);
    ASSERT_FALSE(top.isEmpty());
    ASSERT_FALSE(left.isEmpty());
    // The probes lie on both sides of the edges: three are 1 to 1.5 inside the image, while
    // leftInner is 1.9 outside its right edge, just within the 2 units that a band 4 thick reaches
    // to either side.
    const QPointF topOuter(top.center().x(), top.top() + 1);
    const QPointF topInner(top.center().x(), top.bottom() - 1.5);
    const QPointF leftOuter(left.left() + 1, left.center().y());
    const QPointF leftInner(left.right() + 1.9, left.center().y());
    struct Case
    {
        int content;
        QPointF point;
        // Expected handle code: 1 and 2 are the outer and inner edge of the top image, 5 and 6
        // those of the left image, and 0 means no band is hit.
        int handle;
    };
    const Case cases[] = {
        {VLVTopicNodeVisual::NoContent, topOuter, 0},
        {VLVTopicNodeVisual::TopImageContent, topOuter, 1},
        {VLVTopicNodeVisual::TopImageContent, topInner, 2},
        {VLVTopicNodeVisual::TopImageContent, leftOuter, 0},
        {VLVTopicNodeVisual::TopImageContent, top.center(), 0},
        {VLVTopicNodeVisual::LeftImageContent, leftOuter, 5},
        {VLVTopicNodeVisual::LeftImageContent, leftInner, 6},
        // Text: only the borders between the text and the images.
        {VLVTopicNodeVisual::TextContent, topOuter, 0},
        {VLVTopicNodeVisual::TextContent, topInner, 2},
        {VLVTopicNodeVisual::TextContent, leftOuter, 0},
        {VLVTopicNodeVisual::TextContent, leftInner, 6},
        // No bottom or right image: no bands there.
        {VLVTopicNodeVisual::BottomImageContent, topInner, 0},
        {VLVTopicNodeVisual::RightImageContent, leftInner, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "content " << c.content << " at " << c.point.x() << ", " << c.point.y());
        visual->setSelectedContent(c.content);
        EXPECT_EQ(visual->enclosedImageResizeHandleAtPoint(c.point), c.handle);
    }
    // The band for cursors: 4 thick around the scaled edge, in layer
    // coordinates; nothing for codes outside 1-8.
    const QRectF band = visual->cursorRectForHandle(1);
    // The last case left the right image selected, so the band of handle 1 is given here without
    // the top image being the selected content.
    EXPECT_DOUBLE_EQ(band.height(), 4);
    EXPECT_DOUBLE_EQ(band.center().y(), top.top() + locationOf(a).y());
    EXPECT_TRUE(visual->rectForHandle(9).isNull());
    EXPECT_TRUE(visual->rectForHandle(0).isNull());
}

TEST_F(TopicImageHit, AdornmentBoxesAndInsertionGapsAtEveryZoom)
{
    canvas();
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        canvas()->zoomViewToAbsoluteScale(zoom, false);
        settle();
        VLVTopicNodeVisual *visual = visualOf(a);
        const double s = canvas()->mapVisualController()->scaleFactor();
        ASSERT_DOUBLE_EQ(s, zoom);
        const QPointF o = adornmentsOrigin() + locationOf(a);
        // Takes an offset in map units from the adornments' origin and scales it last. The same
        // offsets must therefore give the same answers at both zooms: 25 becomes 50 layer units at
        // zoom 2.
        auto layer = [&](double dx, double dy) { return (o + QPointF(dx, dy)) * s; };
        EXPECT_EQ(visual->adornmentUnderPoint(layer(0, 0)), first) << "a box holds its left and top edges";
        EXPECT_EQ(visual->adornmentUnderPoint(layer(12, 12)), first);
        EXPECT_EQ(visual->adornmentUnderPoint(layer(24.5, 12)), nullptr) << "the gap between two icons";
        // Icon boxes are 24 wide with 1 between them, so the first covers 0 to 24 and the second
        // 25 to 49. This point is on the second box's left edge and just above its bottom.
        EXPECT_EQ(visual->adornmentUnderPoint(layer(25, 23.9)), second);
        EXPECT_EQ(visual->adornmentUnderPoint(layer(49, 12)), nullptr) << "the right edge is outside";
        EXPECT_EQ(visual->adornmentUnderPoint(layer(12, -1)), nullptr);
        // Gaps: 24 wide, centred on each icon's left edge, 25 apart.
        EXPECT_EQ(visual->adornmentInsertionIndexForPoint(layer(-12, 5)), 0);
        EXPECT_EQ(visual->adornmentInsertionIndexForPoint(layer(11.9, 5)), 0);
        // The gap boxes run from -12 to 12 and from 13 to 37. 12.5 is in neither, and the answer
        // falls back to the number of adornments, 2.
        EXPECT_EQ(visual->adornmentInsertionIndexForPoint(layer(12.5, 5)), 2) << "between gap boxes: after the last";
        EXPECT_EQ(visual->adornmentInsertionIndexForPoint(layer(25, 5)), 1);
    }
    // A topic without adornments.
    EXPECT_EQ(visualOf(b)->adornmentUnderPoint(QPointF()), nullptr);
    // -1 tells "no adornments" apart from index 0, which is a real place before the first icon.
    EXPECT_EQ(visualOf(b)->adornmentInsertionIndexForPoint(QPointF()), -1);
}

// A press on an image's band starts the inner resize; a drag from an
// adornment drags it out, a click on one selects its topic as usual.
TEST_F(TopicImageHit, PressesOnBandsAndAdornmentsStartTheirGestures)
{
    canvas();
    VLSCanvasMouseDispatch *dispatch = canvas()->mouseDispatch();
    QList<int> resized;
    int adornmentDrags = 0;
    QObject::connect(dispatch, &VLSCanvasMouseDispatch::internalResizeVisual,
                     [&](VLVTopicNodeVisual *, int handle, const VLSMouseEvent &) { resized << handle; });
    QObject::connect(dispatch, &VLSCanvasMouseDispatch::beginAdornmentDragWithEvent,
                     [&](VLVTopicNodeVisual *, const VLSMouseEvent &) { ++adornmentDrags; });
    QWidget *viewport = canvas()->viewport();
    // Reads the topic's location at each call, so points stay right if a gesture has moved the
    // topic.
    auto at = [&](QPointF topicPoint) { return canvas()->mapFromScene(topicPoint + locationOf(a)); };

    // An adornment of an unselected topic: a click selects the topic.
    selectAlone(b);
    const QPointF icon = adornmentsOrigin() + QPointF(12, 12);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at(icon));
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{a.get()});
    EXPECT_EQ(adornmentDrags, 0);
    // A drag from it drags it out.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(icon));
    // The move of 30 by 30 between press and release is what makes this a drag; the click above
    // had none and left the count at 0.
    QTest::mouseMove(viewport, at(icon + QPointF(30, 30)));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(icon + QPointF(30, 30)));
    EXPECT_EQ(adornmentDrags, 1);

    // The selected topic's text is selected: the border under the top image
    // is a handle.
    visualOf(a)->setSelectedContent(VLVTopicNodeVisual::TextContent);
    const QRectF top = clipOf(VLVPartType::ImageTop);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(top.center().x(), top.bottom())));
    // Exactly one entry: neither the click nor the drag on the icon may have started a resize.
    EXPECT_EQ(resized, QList<int>{2});
}

// Without another handler the canvas drags the border itself: the image
// grows with the pointer into the text's room, and the drag undoes as one
// step.
TEST_F(TopicImageHit, DraggingTheBorderUnderTheTopImageResizesItAsOneUndoStep)
{
    // Gives the text 80 units of height, room the image can take over when the border moves down.
    a->view()->setPreferredTextHeight(80.0);
    canvas();
    selectAlone(a);
    visualOf(a)->setSelectedContent(VLVTopicNodeVisual::TextContent);
    const QRectF top = clipOf(VLVPartType::ImageTop);
    // Kept from before the press, unlike a fresh read in at(), so that all pointer positions are
    // measured from one place even if the layout moves the topic during the drag.
    const QPointF location = locationOf(a);
    auto at = [&](QPointF topicPoint) { return canvas()->mapFromScene(topicPoint + location); };
    const QPointF border(top.center().x(), top.bottom());
    // Drops the steps left by the setup, otherwise the closing check that nothing more can be
    // undone would fail.
    undo.removeAllActions();
    QWidget *viewport = canvas()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(border));
    EXPECT_TRUE(canvas()->mouseDispatch()->isTracking());
    const double before = shapeOf(a)->partModelForPartType(VLVPartType::ImageTop)->size().height();
    // Two moves, so that the drag passes through a height in between, which must not become an
    // undo step of its own.
    QTest::mouseMove(viewport, at(border + QPointF(0, 4)));
    QTest::mouseMove(viewport, at(border + QPointF(0, 8)));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(border + QPointF(0, 8)));
    vltest::processEvents();
    const QVariant height = a->view()->imageTopHeight();
    ASSERT_TRUE(height.isValid());
    settle();
    // One unit of tolerance, as the pointer positions are rounded to whole viewport pixels.
    EXPECT_NEAR(shapeOf(a)->partModelForPartType(VLVPartType::ImageTop)->size().height(), before + 8, 1.0);
    undo.undo();
    // The side had no height of its own before the drag, so undo must leave it unset and not store
    // the old measured height.
    EXPECT_FALSE(a->view()->imageTopHeight().isValid());
    EXPECT_FALSE(undo.canUndo());
}

} // namespace
