/*
 * Checks where a topic's parts are placed and how drags on the topic or its inner handles change
 * the stored sizes. Tests set content on the topic, force a layout with arrange, and compare part
 * frames with sums built from other frames, so few of them depend on font metrics. Resize tests
 * then look at the view record, where an invalid QVariant means that no size was stored. The last
 * test swaps the shape and expects the attached items to survive.
 */
#include "ShapeTestSupport.h"

#include "shapes/VLMTopicShapeLine.h"

#include "model/VLDResource.h"
#include "platform/VLNotificationCenter.h"
#include "shapes/VLVActionItemPanelModel.h"
#include "shapes/VLVGenericActionItem.h"
#include "shapes/VLVImageModel.h"
#include "shapes/VLVRichTextModel.h"

using namespace shapetest;

namespace {

// Shortcuts over the shape fixture for images of a known size, part frames and a forced layout.
struct Arrangement : ShapeFixture
{
    std::shared_ptr<VLDResource> image(int width, int height) { return registeredImage(document, width, height); }
    // A missing part gives an empty rectangle, so a test fails on its numbers instead of
    // dereferencing null.
    QRectF frame(int type) const
    {
        const auto *p = part(type);
        return p ? p->frame() : QRectF();
    }
    void arrange()
    {
        // Invalidating only marks the layout as stale; asking for the polygons makes the shape
        // compute it again. The polygons themselves are not needed, and frames read before this
        // call may be out of date.
        shape()->invalidateModel();
        (void)shape()->polygons();
    }
};

TEST_F(Arrangement, OutlineNumberStartsTheTextColumnUnderTheTopImage)
{
    topic()->setPlainTextTitle(QStringLiteral("Hi"));
    central->setOutlineNumber(QStringLiteral("1."));
    topic()->setImageTop(image(60, 30));
    topic()->setImageRight(image(20, 20));
    arrange();
    const QRectF number = frame(VLVPartType::OutlineNumber);
    const QRectF text = frame(VLVPartType::Text);
    const QRectF top = frame(VLVPartType::ImageTop);
    // The column is as wide as its widest content: either the top image at 60, or the number and
    // the title side by side.
    const double column = qMax(60.0, number.width() + text.width());
    EXPECT_EQ(number.left(), 2) << "the row starts at the left margin";
    EXPECT_EQ(text.left(), number.right());
    EXPECT_DOUBLE_EQ(top.width(), column);
    EXPECT_DOUBLE_EQ(top.left(), number.left());
    EXPECT_DOUBLE_EQ(top.top(), 0);
    // Measured from the column and not from the title: when the image is wider than the text, the
    // right image starts after the image's width.
    EXPECT_DOUBLE_EQ(frame(VLVPartType::ImageRight).left(), number.left() + column)
        << "the part after the text starts where the column ends";
    // The right image sets the row's height here. The title sits below the top image and is moved
    // down by half of the height it leaves free.
    EXPECT_DOUBLE_EQ(text.top(), top.bottom() + (frame(VLVPartType::ImageRight).height() - text.height()) * 0.5);
}

TEST_F(Arrangement, IconsSitOnTheRowsBottomWhenContentIsAlignedToTheBottom)
{
    topic()->setImageLeft(image(64, 64));
    topic()->setShowCheckbox(true);
    // Two shapes are built by hand over the same view model, so only the shape class differs
    // between the two results. Each is initialised, laid out through polygons, and told to stop
    // observing before it goes.
    const auto plain = std::make_shared<VLMTopicShapeRectangle>();
    plain->initWithController(rootViewModel.get());
    (void)plain->polygons();
    // The checkbox is 23 high in a row of 64, so centring leaves (64 - 23) / 2 = 20.5 above it.
    EXPECT_DOUBLE_EQ(plain->partModelForPartType(VLVPartType::Checkbox)->frame().top(), (64 - 23) * 0.5);
    EXPECT_DOUBLE_EQ(plain->partModelForPartType(VLVPartType::ImageLeft)->frame().height(), 64);
    EXPECT_DOUBLE_EQ(plain->partModelForPartType(VLVPartType::Text)->frame().height(), 64)
        << "the title takes the row's height";
    plain->stopObserving();

    const auto line = std::make_shared<VLMTopicShapeLine>();
    line->initWithController(rootViewModel.get());
    (void)line->polygons();
    // Aligned to the bottom, the whole difference lies above the checkbox: 64 - 23 = 41.
    EXPECT_DOUBLE_EQ(line->partModelForPartType(VLVPartType::Checkbox)->frame().top(), 64 - 23);
    EXPECT_DOUBLE_EQ(line->partModelForPartType(VLVPartType::Text)->frame().top(), 0) << "other parts centred";
    line->stopObserving();
}

TEST_F(Arrangement, BottomBandWidensEquallyToBothSides)
{
    // A one-letter title keeps the row narrow, so that the date and the six items below it stick
    // out on both sides.
    topic()->setPlainTextTitle(QStringLiteral("A"));
    topic()->setTaskStart(QDateTime(QDate(2026, 12, 24), QTime(18, 30)));
    for (int i = 0; i < 6; ++i) {
        auto item = std::make_shared<VLVGenericActionItem>();
        item->setPluginIdentifier(QStringLiteral("ITEM_%1").arg(i));
        shape()->addActionItem(item);
    }
    arrange();
    const QRectF task = frame(VLVPartType::TaskInformation);
    const QRectF items = frame(VLVPartType::ActionItems);
    const double rowRight = frame(VLVPartType::Text).right();
    // Guards the premise: if the band fitted within the row, the overhang would be negative and
    // the checks below would mean nothing.
    ASSERT_GT(task.width() + items.width(), rowRight);
    const double extra = task.width() + items.width() - rowRight;
    // Half of the overhang goes to each side. With a row ending at 20 and a band of 120, the extra
    // is 100, so the band runs from -50 to 70.
    EXPECT_DOUBLE_EQ(task.left(), -extra * 0.5);
    EXPECT_DOUBLE_EQ(items.right(), rowRight + extra * 0.5);
    EXPECT_DOUBLE_EQ(task.top(), frame(VLVPartType::Text).bottom());
    EXPECT_DOUBLE_EQ(items.top(), task.top());
    // The visual rectangle has to include the overhang, which reaches outside the row that holds
    // the title.
    EXPECT_TRUE(shape()->visualRect().contains(items));
    EXPECT_TRUE(shape()->visualRect().contains(task));
}

TEST_F(Arrangement, WholeTopicResizeWritesOnlyTheValuesThatTakePart)
{
    topic()->setPlainTextTitle(QStringLiteral("Short"));
    topic()->setImageLeft(image(100, 100));
    arrange();
    const QRectF main = shape()->mainContentRect();
    EventCounter events(shape(), VLShapeModelChangedEvent);
    // Takes the new size first and the size at the start of the drag second; the change is the
    // difference, here 10 narrower.
    shape()->setNewSizeForMainRect(QSizeF(main.width() - 10, main.height()), main.size());
    EXPECT_TRUE(view()->imageLeftWidth().isValid()) << "the side image gives up width";
    EXPECT_FALSE(view()->preferredTextWidth().isValid()) << "the text keeps its width";
    EXPECT_FALSE(view()->preferredTextHeight().isValid());
    // The whole resize is announced once.
    EXPECT_EQ(events.count, 1);

    // An invalid QVariant removes the stored width, so the second half starts without a trace of
    // the first.
    view()->setImageLeftWidth(QVariant());
    topic()->setPlainTextTitle(QStringList(30, QStringLiteral("wrapping")).join(QLatin1Char(' ')));
    arrange();
    // The second half depends on the title really wrapping. If it did not, the extra width would
    // not be expected to go to the text.
    ASSERT_TRUE(part<VLVRichTextModel>(VLVPartType::Text)->isTextWrapping());
    const QRectF wide = shape()->mainContentRect();
    // Wider by 50 this time: the wrapping text takes the width, and the image, which took the
    // change before, stores nothing.
    shape()->setNewSizeForMainRect(QSizeF(wide.width() + 50, wide.height()), wide.size());
    EXPECT_TRUE(view()->preferredTextWidth().isValid()) << "a wrapping text grows";
    EXPECT_FALSE(view()->imageLeftWidth().isValid());
}

TEST_F(Arrangement, HeightResizeWithOnlyATopImageLeavesTheText)
{
    topic()->setImageTop(image(64, 64));
    arrange();
    const QRectF main = shape()->mainContentRect();
    shape()->setNewSizeForMainRect(QSizeF(main.width(), main.height() + 20), main.size());
    EXPECT_FALSE(view()->preferredTextHeight().isValid());
    ASSERT_TRUE(view()->imageTopHeight().isValid());
    EXPECT_GT(view()->imageTopHeight().toDouble(), 64);
}

TEST_F(Arrangement, InnerHandlesKeepTheirLimits)
{
    topic()->setPlainTextTitle(QStringLiteral("Text"));
    topic()->setImageLeft(image(64, 64));
    topic()->setImageRight(image(64, 64));
    arrange();
    const double textWidth = frame(VLVPartType::Text).width();
    // The text would be left narrower than 10.
    shape()->changeWidthOfPositivePart(VLVPartType::ImageRight, VLVPartType::Text, textWidth);
    EXPECT_FALSE(view()->imageRightWidth().isValid());
    EXPECT_FALSE(view()->preferredTextWidth().isValid());
    shape()->changeWidthOfPositivePart(VLVPartType::Text, VLVPartType::ImageRight, 4);
    // What one part gains the other loses. The stored text width is 6 less than the frame, so a
    // frame of 40 dragged by 4 stores 40 + 4 - 6 = 38, while the image goes from 64 to 60.
    EXPECT_DOUBLE_EQ(view()->preferredTextWidth().toDouble(), textWidth + 4 - 6);
    EXPECT_DOUBLE_EQ(view()->imageRightWidth().toDouble(), 64 - 4);

    // Without padding an inward drag does nothing; outward makes padding.
    shape()->changeImageInnerWidthForPart(VLVPartType::ImageLeft, -5);
    EXPECT_FALSE(view()->paddingLeft().isValid());
    shape()->changeImageInnerWidthForPart(VLVPartType::ImageLeft, 3);
    EXPECT_DOUBLE_EQ(view()->paddingLeft().toDouble(), 3);
    // Lays out again so that the next drag starts from the padding of 3 that was just stored.
    arrange();
    // Dragged back past zero padding: stops at zero.
    shape()->changeImageInnerWidthForPart(VLVPartType::ImageLeft, -10);
    // 3 - 10 would be -7, so the padding is held at 0. Unlike the first inward drag, this one does
    // store a value.
    EXPECT_DOUBLE_EQ(view()->paddingLeft().toDouble(), 0);
    shape()->changeImageInnerWidthForPart(VLVPartType::ImageTop, 5);
    EXPECT_FALSE(view()->paddingTop().isValid()) << "a side of the wrong axis";
}

TEST_F(Arrangement, ShapeChangeKeepsAttachedParts)
{
    // Known only to the shape: unlike the notes item, it cannot be rebuilt from the topic's
    // content, so it is lost unless the panel is handed over.
    auto plugin = std::make_shared<VLVGenericActionItem>();
    plugin->setPluginIdentifier(QStringLiteral("PLUGIN"));
    shape()->addActionItem(plugin);
    topic()->setPlainTextTopicNotes(QStringLiteral("Notes"));
    int shapeChanges = 0;
    tokens << VLNotificationCenter::defaultCenter().addObserverForName(VLTopicShapeChanging, rootViewModel.get(),
                                                                       [&](const VLNotification &) { ++shapeChanges; });
    const auto replacement = std::make_shared<VLMTopicShapeRoundedRectangle>();
    // The replacement is bound to the view model before it is installed there.
    replacement->initWithController(rootViewModel.get());
    rootViewModel->setTopicShapeModel(replacement, 8);
    const auto *items = part<VLVActionItemPanelModel>(VLVPartType::ActionItems);
    ASSERT_TRUE(items);
    // The notes item and the plugin item, without a duplicate of the notes item that a new shape
    // might add for itself.
    EXPECT_EQ(items->childrenList().size(), 2);
    // Compares pointers, so the very same object has to move over and not a copy with an equal
    // identifier.
    EXPECT_EQ(items->childWithPluginID(QStringLiteral("PLUGIN")), plugin);
    EXPECT_EQ(shapeChanges, 1);
}

} // namespace
