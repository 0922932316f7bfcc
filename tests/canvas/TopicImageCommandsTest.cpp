// The image commands of a topic visual (layout mode, opacity, reset, natural
// size, texture), the serialized form a side image travels in, and the
// adornment insertion cursor the topic draws.

#include "ImageCanvasTestSupport.h"

#include "model/VLDAdornment.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLPropertyList.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPlaceholder.h"
#include "styles/VLDFillStyle.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

using canvastest::ImageCanvasFixture;

struct TopicImageCommands : ImageCanvasFixture
{
    VLDTopicMapView &viewOf(const VLDTopicNode::NodePtr &node) { return *node->view(); }
};

// Each side's commands change that side only, as undoable changes of the
// view record; codes out of range change nothing.
TEST_F(TopicImageCommands, ContextMenuCommandsChangeTheirSideOfTheViewRecord)
{
    // Each side as a placed image has it: its size, opacity and padding set.
    for (int quadrant = 0; quadrant < 4; ++quadrant)
        a->setImageFromDictionary({{VLResourceManager::ImageDataKey, pngOf(40, 30, Qt::blue)}}, quadrant);
    const auto image = a->topic()->imageTop();
    ASSERT_TRUE(image);
    a->view()->setPaddingTop(4.0);
    a->view()->setPaddingBottom(4.0);
    a->view()->setPaddingLeft(4.0);
    a->view()->setPaddingRight(4.0);
    canvas();
    VLVTopicNodeVisual *visual = visualOf(a);
    VLDTopicMapView &view = viewOf(a);
    struct Side
    {
        int quadrant;
        QVariant (VLDTopicMapView::*mode)() const;
        QVariant (VLDTopicMapView::*opacity)() const;
        QVariant (VLDTopicMapView::*size)() const;
        QVariant (VLDTopicMapView::*padding)() const;
        std::shared_ptr<VLDResource> (*image)(VLDTopic &);
    };
    const Side sides[] = {
        {0, &VLDTopicMapView::imageTopLayoutMode, &VLDTopicMapView::imageTopOpacity, &VLDTopicMapView::imageTopHeight,
         &VLDTopicMapView::paddingTop, [](VLDTopic &t) { return t.imageTop(); }},
        {1, &VLDTopicMapView::imageBottomLayoutMode, &VLDTopicMapView::imageBottomOpacity,
         &VLDTopicMapView::imageBottomHeight, &VLDTopicMapView::paddingBottom,
         [](VLDTopic &t) { return t.imageBottom(); }},
        {2, &VLDTopicMapView::imageLeftLayoutMode, &VLDTopicMapView::imageLeftOpacity, &VLDTopicMapView::imageLeftWidth,
         &VLDTopicMapView::paddingLeft, [](VLDTopic &t) { return t.imageLeft(); }},
        {3, &VLDTopicMapView::imageRightLayoutMode, &VLDTopicMapView::imageRightOpacity,
         &VLDTopicMapView::imageRightWidth, &VLDTopicMapView::paddingRight, [](VLDTopic &t) { return t.imageRight(); }},
    };
    for (const Side &side : sides) {
        SCOPED_TRACE(side.quadrant);
        undo.removeAllActions();
        const QVariant placedOpacity = (view.*side.opacity)();
        visual->setImageLayoutModeFromContextMenu(side.quadrant, 2);
        visual->setImageLayoutModeFromContextMenu(side.quadrant, 3); // no such mode
        visual->setImageOpacityFromContextMenu(side.quadrant, 0.4);
        EXPECT_EQ((view.*side.mode)(), QVariant(2));
        EXPECT_DOUBLE_EQ((view.*side.opacity)().toDouble(), 0.4);
        undo.undo();
        EXPECT_TRUE((view.*side.mode)().isNull()) << "one undo step takes both back";
        EXPECT_EQ((view.*side.opacity)(), placedOpacity);
        undo.redo();
        EXPECT_EQ((view.*side.mode)(), QVariant(2));
        // Reset hands every value back to the cascade and keeps the image.
        ASSERT_FALSE((view.*side.size)().isNull());
        ASSERT_FALSE((view.*side.padding)().isNull());
        visual->resetImageFromContextMenu(side.quadrant);
        EXPECT_TRUE((view.*side.mode)().isNull());
        EXPECT_TRUE((view.*side.opacity)().isNull());
        EXPECT_TRUE((view.*side.size)().isNull());
        EXPECT_TRUE((view.*side.padding)().isNull());
        EXPECT_EQ(side.image(*a->topic()), image);
    }
    // The named forms reach the same side.
    visual->setLeftImageLayoutModeFromContextMenu(1);
    EXPECT_EQ(view.imageLeftLayoutMode(), QVariant(1));
    EXPECT_TRUE(view.imageRightLayoutMode().isNull());
    // Quadrants out of range do nothing.
    visual->setImageLayoutModeFromContextMenu(7, 1);
    visual->resetImageFromContextMenu(-1);

    view.fillStyle()->setTextureImage(image);
    ASSERT_EQ(view.textureImage(), image);
    visual->removeTextureImageFromContextMenu();
    EXPECT_FALSE(view.textureImage());
}

// The natural size: the image's own size across its side, scaled to fit, the
// text beside it at least as long as the image.
TEST_F(TopicImageCommands, NaturalSizeKeepsALongerTextAndLengthensAShorterOne)
{
    struct Case
    {
        const char *name;
        int quadrant;
        QSize image;
        QVariant preferred; // preferred text width (top, bottom) or height (left, right)
        double size;        // the side's size afterwards
        double text;        // the preferred text length afterwards
    };
    const Case cases[] = {
        {"top, longer text kept", 0, {120, 50}, 200.0, 50, 200},
        {"top, shorter text widened", 0, {120, 50}, 80.0, 50, 120},
        {"bottom, no preferred width", 1, {120, 50}, QVariant(), 50, 120},
        {"left, no preferred height", 2, {30, 90}, QVariant(), 30, 90},
        {"right, longer text kept", 3, {30, 90}, 150.0, 30, 150},
    };
    // The canvas lays out the nodes there are when it is made.
    QList<VLDTopicNode::NodePtr> nodes;
    for (const Case &c : cases) {
        const bool horizontal = c.quadrant < 2;
        const auto node = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("N"));
        nodes << node;
        VLDTopicMapView &view = viewOf(node);
        const auto image = picture(c.image.width(), c.image.height());
        switch (c.quadrant) {
        case 0:
            node->topic()->setImageTop(image);
            view.setImageTopLayoutMode(2);
            break;
        case 1:
            node->topic()->setImageBottom(image);
            break;
        case 2:
            node->topic()->setImageLeft(image);
            break;
        default:
            node->topic()->setImageRight(image);
            break;
        }
        if (horizontal)
            view.setPreferredTextWidth(c.preferred);
        else
            view.setPreferredTextHeight(c.preferred);
    }
    canvas();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const bool horizontal = c.quadrant < 2;
        const auto &node = nodes[i];
        VLDTopicMapView &view = viewOf(node);
        visualOf(node)->makeImageNaturalSize(c.quadrant);
        const QVariant size[] = {view.imageTopHeight(), view.imageBottomHeight(), view.imageLeftWidth(),
                                 view.imageRightWidth()};
        const QVariant mode[] = {view.imageTopLayoutMode(), view.imageBottomLayoutMode(), view.imageLeftLayoutMode(),
                                 view.imageRightLayoutMode()};
        EXPECT_DOUBLE_EQ(size[c.quadrant].toDouble(), c.size);
        EXPECT_EQ(mode[c.quadrant], QVariant(0));
        EXPECT_DOUBLE_EQ((horizontal ? view.preferredTextWidth() : view.preferredTextHeight()).toDouble(), c.text);
        EXPECT_TRUE((horizontal ? view.preferredTextHeight() : view.preferredTextWidth()).isNull());
    }
    // A side without an image has no natural size.
    visualOf(b)->makeImageNaturalSize(0);
    EXPECT_TRUE(viewOf(b).imageTopHeight().isNull());
}

struct SerializedTopicImage : TopicImageCommands
{
    std::shared_ptr<VLDResource> image;
    QByteArray serialized;

    void SetUp() override
    {
        TopicImageCommands::SetUp();
        image = picture(100, 30);
        a->topic()->setImageTop(image);
        viewOf(a).setImageTopLayoutMode(1);
        viewOf(a).setImageTopHeight(40.0);
        canvas();
        serialized = visualOf(a)->serializedTopicImageInQuadrant(0);
    }
    // The serialized dictionary with `change` applied, written again.
    QByteArray edited(const std::function<void(QVariantMap &)> &change)
    {
        QVariantMap dictionary = *VLPropertyList::fromData(serialized);
        change(dictionary);
        return VLPropertyList::data(dictionary);
    }
};

// The form carries the resource and how its side shows it; placed on
// another side it keeps the layout mode, and a size across that side that
// did not travel is the natural one, at most 64.
TEST_F(SerializedTopicImage, TravelsWithItsLayoutModeAndSize)
{
    ASSERT_FALSE(serialized.isEmpty());
    const std::optional<QVariantMap> read = VLVTopicNodeVisual::readSerializedTopicImage(serialized);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value(QStringLiteral("contentHash")), image->contentHash());
    EXPECT_EQ(read->value(QStringLiteral("layoutMode")).toInt(), 1);
    EXPECT_DOUBLE_EQ(read->value(QStringLiteral("height")).toDouble(), 40);
    EXPECT_FALSE(read->contains(QStringLiteral("width")));
    EXPECT_TRUE(visualOf(a)->serializedTopicImageInQuadrant(1).isEmpty()) << "no bottom image";
    EXPECT_TRUE(visualOf(a)->serializedTopicImageInQuadrant(4).isEmpty()) << "not a side";

    VLVTopicNodeVisual *target = visualOf(b);
    ASSERT_TRUE(target->setSerializedTopicImage(serialized, 1));
    EXPECT_EQ(b->topic()->imageBottom(), image) << "the store finds the document's own image";
    EXPECT_EQ(viewOf(b).imageBottomLayoutMode(), QVariant(1));
    EXPECT_DOUBLE_EQ(viewOf(b).imageBottomHeight().toDouble(), 40);
    ASSERT_TRUE(target->setSerializedTopicImage(serialized, 2));
    EXPECT_EQ(b->topic()->imageLeft(), image);
    EXPECT_DOUBLE_EQ(viewOf(b).imageLeftWidth().toDouble(), 64) << "100 wide, capped";
    ASSERT_TRUE(
        target->setSerializedTopicImage(edited([](QVariantMap &d) { d.remove(QStringLiteral("layoutMode")); }), 3));
    EXPECT_TRUE(viewOf(b).imageRightLayoutMode().isNull());
    ASSERT_TRUE(target->setSerializedTopicImage(serialized, 4));
    EXPECT_EQ(viewOf(b).textureImage(), image);
    // A narrow image keeps its own width.
    const auto narrow = picture(20, 20, Qt::red);
    a->topic()->setImageRight(narrow);
    ASSERT_TRUE(target->setSerializedTopicImage(visualOf(a)->serializedTopicImageInQuadrant(3), 3));
    EXPECT_DOUBLE_EQ(viewOf(b).imageRightWidth().toDouble(), 20);
}

// Data from elsewhere is outside input: whatever is wrong with it, nothing
// is placed, the topic stays as it was and a warning says why.
TEST_F(SerializedTopicImage, BadDataPlacesNothingAndIsLogged)
{
    const QString unknownHash = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    QByteArray deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>";
    for (int i = 0; i < 200; ++i)
        deep += "<array>";
    for (int i = 0; i < 200; ++i)
        deep += "</array>";
    deep += "</dict></plist>";
    struct Case
    {
        const char *name;
        QByteArray data;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not a property list", "<html>"},
        {"no version", edited([](QVariantMap &d) { d.remove(QStringLiteral("serializedTopicImageVersion")); })},
        {"a later version", edited([](QVariantMap &d) { d.insert(QStringLiteral("serializedTopicImageVersion"), 2); })},
        {"a layout mode of text",
         edited([](QVariantMap &d) { d.insert(QStringLiteral("layoutMode"), QStringLiteral("Fill")); })},
        {"a layout mode out of range", edited([](QVariantMap &d) { d.insert(QStringLiteral("layoutMode"), 9); })},
        {"a height of text", edited([](QVariantMap &d) { d.insert(QStringLiteral("height"), QStringLiteral("40")); })},
        {"a negative width", edited([](QVariantMap &d) { d.insert(QStringLiteral("width"), -3.0); })},
        {"a hash of numbers", edited([](QVariantMap &d) { d.insert(QStringLiteral("contentHash"), 12); })},
        {"a hash that names no file",
         edited([](QVariantMap &d) { d.insert(QStringLiteral("contentHash"), QStringLiteral("../../x")); })},
        {"a hash the cache does not hold",
         edited([&](QVariantMap &d) { d.insert(QStringLiteral("contentHash"), unknownHash); })},
        {"too large", edited([](QVariantMap &d) { d.insert(QStringLiteral("padding"), QByteArray(2 << 20, 'x')); })},
        {"too deep", deep},
    };
    VLVTopicNodeVisual *target = visualOf(b);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memory->clear();
        for (const int quadrant : {0, 4}) {
            EXPECT_FALSE(target->setSerializedTopicImage(c.data, quadrant));
        }
        EXPECT_FALSE(b->topic()->imageTop());
        EXPECT_FALSE(viewOf(b).textureImage());
        EXPECT_TRUE(viewOf(b).imageTopHeight().isNull());
        bool warned = false;
        for (const QString &line : memory->messages())
            warned = warned || line.startsWith(QStringLiteral("A dragged topic image cannot be placed"));
        EXPECT_TRUE(warned) << memory->messages().join('\n').toStdString();
    }
    // Quadrants out of range place nothing either.
    EXPECT_FALSE(target->setSerializedTopicImage(serialized, 5));
    EXPECT_FALSE(target->setSerializedTopicImage(serialized, -1));
    EXPECT_EQ(b->topic()->adornments().size(), 0);
}

// The insertion cursor is kept in the topic's scaled units and drawn there:
// at twice the zoom, the line 1 wide and 48 high lies in the gap before the
// first icon, not twice as far out.
TEST_F(TopicImageCommands, InsertionCursorIsDrawnWhereItsScaledRectangleSays)
{
    auto adornment = VLDAdornment::initWithDocument(&document);
    adornment->setResource(picture(16, 16, Qt::green));
    a->topic()->addAdornment(adornment);
    canvas()->zoomViewToAbsoluteScale(2.0f, false);
    settle();
    VLVTopicNodeVisual *visual = visualOf(a);
    const double s = 2.0;
    auto *shape = dynamic_cast<VLMTopicShapeModelBase *>(visual->topicNodeViewModel()->topicShapeModel().get());
    const QPointF origin = shape->partModelForPartType(VLVPartType::Adornments)->location();
    const QRectF cursor((origin.x() - 1) * s, origin.y() * s, 1, 24 * s);
    visual->updateAdornmentInsertionCursorDisplay(true, cursor);
    EXPECT_TRUE(visual->adornmentCursorShowing());
    EXPECT_EQ(visual->adornmentCursorRect(), cursor);

    const QPointF location = visual->latestLayoutData()->absoluteLocation;
    // The topic as the canvas draws it, one pixel per layer unit.
    const QRectF around(location + QPointF(origin.x() - 8, origin.y() - 4), QSizeF(16, 32));
    auto picture = [&] {
        QImage image((around.size() * s).toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        canvas()->scene()->render(&painter, QRectF(image.rect()), around);
        return image;
    };
    auto darkInColumn = [](const QImage &image, int x) {
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            dark += qGray(image.pixel(x, y)) < 60 ? 1 : 0;
        return dark;
    };
    const QImage shown = picture();
    // The cursor's column: 8 map units in, less one layer unit.
    const int column = int((8 - 1) * s);
    EXPECT_GE(darkInColumn(shown, column), int(24 * s) - 2);
    visual->updateAdornmentInsertionCursorDisplay(false, cursor);
    EXPECT_LT(darkInColumn(picture(), column), 4);
}

} // namespace
