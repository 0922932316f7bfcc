/*
 * Checks the parts a topic's shape holds for its topic, view and node: when one appears, when it
 * goes, and its size and tooltip. A test changes the model through topic(), view() or central and
 * then looks the part up anew with part(type), which is null while the shape has no such part.
 * Some view changes need a call on the shape before the result can be read, such as
 * refreshExpander() or arrangeParts(). Panels, placeholders and a free-standing outline number are
 * also built directly, without the topic's shape, and EventCounter counts what they announce.
 */
#include "ShapeTestSupport.h"

#include "model/VLDAdornment.h"
#include "model/VLDResource.h"
#include "platform/VLException.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLVImageModel.h"
#include "shapes/VLVOutlineNumberPartModel.h"
#include "shapes/VLVPartsPanelModel.h"
#include "shapes/VLVRichTextModel.h"

#include <QFontMetricsF>

using namespace shapetest;

namespace {

struct PartModels : ShapeFixture
{
    void addAdornments(int n)
    {
        for (int i = 0; i < n; ++i)
            topic()->addAdornment(VLDAdornment::initWithDocument(&document));
    }
    std::shared_ptr<VLDResource> imageResource(int width, int height)
    {
        return registeredImage(document, width, height);
    }
};

TEST_F(PartModels, AdornmentStripAndSeparatorFollowTheTopic)
{
    addAdornments(3);
    ASSERT_TRUE(part(VLVPartType::Adornments));
    // Three adornments of 24 make 72, and the other 2 lie between them, 1 for each gap. A single
    // adornment, as at the end of this test, has no gap and measures 24.
    EXPECT_EQ(part(VLVPartType::Adornments)->size(), QSizeF(74, 24));
    EXPECT_FALSE(part(VLVPartType::Separator)) << "adornments alone";
    topic()->setShowCheckbox(true);
    ASSERT_TRUE(part(VLVPartType::Checkbox));
    EXPECT_EQ(part(VLVPartType::Checkbox)->size(), QSizeF(23, 23));
    ASSERT_TRUE(part(VLVPartType::Separator)) << "checkbox and adornments";
    EXPECT_EQ(part(VLVPartType::Separator)->size(), QSizeF(3, 20));
    // Taking the adornments away must remove two parts, since the separator has nothing left to
    // divide although the checkbox stays.
    topic()->removeAllAdornments();
    EXPECT_FALSE(part(VLVPartType::Adornments));
    EXPECT_FALSE(part(VLVPartType::Separator)) << "checkbox alone";
    addAdornments(1);
    EXPECT_EQ(part(VLVPartType::Adornments)->size(), QSizeF(24, 24));
}

TEST_F(PartModels, TaskIconsAndPanel)
{
    // Zero is a real value here and shows the icon; -1 and an invalid QVariant both mean that no
    // percentage is set.
    topic()->setTaskPercentComplete(0);
    ASSERT_TRUE(part(VLVPartType::TaskCompletion));
    EXPECT_EQ(part(VLVPartType::TaskCompletion)->tooltipString(), QStringLiteral("0% complete"));
    topic()->setTaskPercentComplete(-1);
    EXPECT_FALSE(part(VLVPartType::TaskCompletion));
    // The fraction is cut off, not rounded: 42.7 reads 42, not 43. The part also has to come back
    // after -1 removed it.
    topic()->setTaskPercentComplete(42.7);
    EXPECT_EQ(part(VLVPartType::TaskCompletion)->tooltipString(), QStringLiteral("42% complete"));
    topic()->setTaskPercentComplete(QVariant());
    EXPECT_FALSE(part(VLVPartType::TaskCompletion));

    topic()->setTaskPriority(3);
    ASSERT_TRUE(part(VLVPartType::TaskPriority));
    EXPECT_EQ(part(VLVPartType::TaskPriority)->tooltipString(), QStringLiteral("Priority 3"));
    // Unlike the percentage, a priority of 0 means none and removes the icon.
    topic()->setTaskPriority(0);
    EXPECT_FALSE(part(VLVPartType::TaskPriority));

    EXPECT_FALSE(part(VLVPartType::TaskInformation));
    topic()->setTaskStart(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    ASSERT_TRUE(part(VLVPartType::TaskInformation));
    // The expected size is worked out from the font instead of written as numbers, because text
    // metrics differ between machines. The font must match the panel's, which is the user font at
    // 10 points.
    QFont font = VLTextStorage::userFont();
    font.setPointSizeF(10);
    const QFontMetricsF metrics(font);
    const QString start = topic()->taskStartStringForPanel();
    EXPECT_EQ(part(VLVPartType::TaskInformation)->size(),
              QSizeF(metrics.horizontalAdvance(start) + shape()->taskPrefixWidth() + 4, metrics.height() + 2));
    // An invalid QDateTime clears the start, and with no other task data set the panel goes too.
    topic()->setTaskStart(QDateTime());
    EXPECT_FALSE(part(VLVPartType::TaskInformation));
}

TEST_F(PartModels, ImageDefaultAndMinimumSizes)
{
    struct Case
    {
        int w, h;
        QSizeF defaults, minimum;
    };
    // The longer side is brought down to 64 and small images are not enlarged: 200x100 is scaled
    // by 64/200 to 64x32, while 30x60 stays as it is. The minimum is 32 a side, or the image's own
    // side if that is smaller, hence 30x32. It is taken from the unscaled image, so 100x300 has a
    // minimum width of 32 although its default width is about 21.3.
    const Case cases[] = {
        {200, 100, QSizeF(64, 32), QSizeF(32, 32)},
        {30, 60, QSizeF(30, 60), QSizeF(30, 32)},
        {100, 300, QSizeF(100.0 * 64 / 300, 64), QSizeF(32, 32)},
    };
    for (const Case &c : cases) {
        topic()->setImageLeft(imageResource(c.w, c.h));
        auto *image = part<VLVImageModel>(VLVPartType::ImageLeft);
        ASSERT_TRUE(image);
        EXPECT_NEAR(image->getDefaultWidth(), c.defaults.width(), 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(image->getDefaultHeight(), c.defaults.height(), 1e-9) << c.w << "x" << c.h;
        EXPECT_EQ(QSizeF(image->getMinWidth(), image->getMinHeight()), c.minimum);
        // Clearing the resource removes the part, so the pointer is fetched again in the next
        // round.
        topic()->setImageLeft(nullptr);
        EXPECT_FALSE(part(VLVPartType::ImageLeft));
    }
}

TEST_F(PartModels, ImageSizeTakesPaddingAndTheUsersDimension)
{
    topic()->setImageTop(imageResource(200, 100));
    auto *top = part<VLVImageModel>(VLVPartType::ImageTop);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->size(), QSizeF(64, 32));
    // Padding adds to the height alone: 32 + 5 = 37.
    view()->setPaddingTop(5);
    EXPECT_EQ(top->size(), QSizeF(64, 37));
    // The user's height replaces the scaled 32 and the padding still comes on top, 50 + 5 = 55.
    // The width stays 64, so the proportions are not kept.
    view()->setImageTopHeight(50);
    EXPECT_EQ(top->size(), QSizeF(64, 55));
    // A fixed text width: the image spans the text.
    view()->setPreferredTextWidth(150);
    shape()->arrangeParts();
    EXPECT_EQ(top->size().width(), part(VLVPartType::Text)->size().width());
    // An image model that cannot name its resource throws, whereas the shape's getImageForPart(4)
    // returns null.
    EXPECT_THROW(VLVImageModel(central.get(), 4, QSizeF()).getImageResource(), VLException);
}

TEST_F(PartModels, ExpanderOnlyForCollapsedTopicsWithTopicChildren)
{
    central->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("Callout"));
    view()->setIsExpanded(false);
    shape()->refreshExpander();
    EXPECT_FALSE(part(VLVPartType::Expander)) << "only callouts below";
    central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic"));
    // Collapsed again after the child is added, so the result does not depend on what adding a
    // child does to the expanded state.
    view()->setIsExpanded(false);
    shape()->refreshExpander();
    ASSERT_TRUE(part(VLVPartType::Expander));
    EXPECT_EQ(part(VLVPartType::Expander)->size(), QSizeF(10, 10));
    view()->setIsExpanded(true);
    shape()->refreshExpander();
    EXPECT_FALSE(part(VLVPartType::Expander));
}

TEST_F(PartModels, OutlineNumberRedrawsOnlyOnAChange)
{
    VLVOutlineNumberPartModel number;
    EventCounter redraws(&number, VLPartRenderInvalidEvent);
    number.setOutlineNumber(QStringLiteral("1.2"));
    EXPECT_EQ(redraws.count, 1);
    EXPECT_GT(number.size().width(), 0);
    // Setting an equal string must not announce another redraw.
    number.setOutlineNumber(QStringLiteral("1.2"));
    EXPECT_EQ(redraws.count, 1);

    central->setOutlineNumber(QStringLiteral("3"));
    ASSERT_TRUE(part<VLVOutlineNumberPartModel>(VLVPartType::OutlineNumber));
    central->setOutlineNumber(QString());
    EXPECT_FALSE(part(VLVPartType::OutlineNumber));
}

TEST_F(PartModels, VerticalPanelStacksItsChildren)
{
    auto panel = VLVPartsPanelModel::initWithOrientation(1);
    auto first = VLVPartsPlaceholder::initWithCGSize(QSizeF(10, 5));
    auto second = VLVPartsPlaceholder::initWithCGSize(QSizeF(20, 7));
    panel->addChild(first);
    panel->addChild(second);
    // Orientation 1 stacks downwards: the width is the widest child's, 20, and the height is the
    // sum, 5 + 7 = 12. The second child therefore starts at y = 5.
    EXPECT_EQ(panel->size(), QSizeF(20, 12));
    EXPECT_EQ(second->location(), QPointF(0, 5));
    // Attached after both children are in, so that the resize alone is counted.
    EventCounter changes(panel.get(), VLPartSizeChangedEvent);
    first->setSize(QSizeF(30, 5));
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(panel->size(), QSizeF(30, 12));
    panel->removeChild(first);
    EXPECT_EQ(panel->size(), QSizeF(20, 7));
}

TEST_F(PartModels, PlaceholderMarginAndSizeEvent)
{
    auto placeholder = VLVPartsPlaceholder::initWithCGSize(QSizeF(23, 23));
    placeholder->setLocation(QPointF(10, 20));
    placeholder->setMargin(VLVThickness(0, 1, 2, 1));
    // The margin is given as left, top, right, bottom and shrinks the bounds inwards: x = 10 + 0,
    // y = 20 + 1, width = 23 - 0 - 2, height = 23 - 1 - 1.
    EXPECT_EQ(placeholder->boundsWithMarginApplied(), QRectF(10, 21, 21, 21));
    EXPECT_EQ(placeholder->tooltipTag(), VLVPartsPlaceholder::NoToolTipTag);
    EventCounter changes(placeholder.get(), VLPartSizeChangedEvent);
    placeholder->setSize(QSizeF(23, 23));
    placeholder->setSize(QSizeF(24, 23));
    EXPECT_EQ(changes.count, 1);
}

TEST_F(PartModels, UnknownPartTypesGiveNothing)
{
    // Unknown types must neither throw nor change anything the caller relies on; lookups answer
    // null or an empty size. The log is then checked for the two refused numbers, 99 and 42.
    EXPECT_EQ(shape()->partModelForPartType(99), nullptr);
    EXPECT_EQ(shape()->getImageForPart(4), nullptr);
    shape()->refreshOneImage(42);
    shape()->removePart(-3);
    EXPECT_EQ(shape()->getTextSizeForImage(77), QSizeF(0, 0));
    EXPECT_FALSE(VLVPartType::isValid(19));
    EXPECT_TRUE(memory->containsMessage(QStringLiteral("Unknown part type 99")));
    EXPECT_TRUE(memory->containsMessage(QStringLiteral("Unknown image part 42")));
}

} // namespace
