/*
 * Checks how topics around a centre get their fill, outline and text colours: from their own
 * style, from the colouring an ancestor sets for its children, or from the map background. The
 * fixture builds a small tree, places it round the centre and gives the tests two helpers, one
 * that turns on rainbow colouring at the centre and one that reads a topic's freshly computed
 * fill. Colours are cached in the view models, so a test that reads one directly depends on the
 * cache having been invalidated before. The last test blends fill layers without using the tree.
 */
#include "ViewModelTestSupport.h"

#include "model/VLDTopic.h"

#include <cmath>

using namespace layouttest;

namespace {

// A central topic with four rectangular children and a grandchild below the
// first, all with view models; the children stand around the centre.
struct TopicColoringTest : ViewModelFixture
{
    // Index order matches the places given in SetUp: 0 right, 1 below, 2 left, 3 above. The
    // expected hues and the alternating and list colours rely on it.
    QList<std::shared_ptr<VLDTopicNode>> children;
    std::shared_ptr<VLDTopicNode> grandchild;
    std::shared_ptr<VLDColorSet> set;

    void SetUp() override
    {
        ViewModelFixture::SetUp();
        set = colorSet(document);
        map->setColorSet(set);
        for (int i = 0; i < 4; ++i) {
            children.append(central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Child %1").arg(i)));
            children.last()->view()->setShapeType(1);
        }
        grandchild = children.first()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Grandchild"));
        grandchild->view()->setShapeType(1);
        // The tree must be complete first: build makes the view models that viewModel() looks up
        // below, the grandchild's included.
        mapViewModel->build(central);
        place(viewModel(central), QPointF(0, 0));
        // Right, below, left, above the centre.
        const QPointF places[] = {{200, 0}, {0, 200}, {-200, 0}, {0, -200}};
        for (int i = 0; i < 4; ++i)
            place(viewModel(children[i]), places[i]);
        place(viewModel(grandchild), QPointF(400, 0));
    }

    // The colouring is set on the centre for its children, not for the centre's own fill. The
    // start angle stays 0, so it adds nothing to the hue a child gets from its position.
    void rainbow(double saturation, double brightness, bool alternating = false)
    {
        const auto view = central->view();
        view->setChildrenColoringMode(1);
        view->setChildrenRainbowSaturation(saturation);
        view->setChildrenRainbowBrightness(brightness);
        view->setChildrenRainbowAlternating(alternating);
        view->setChildrenRainbowAngle(0);
    }
    // Invalidates this node's colours first, so the brush is computed anew instead of being read
    // from the cache.
    QColor fillOf(const std::shared_ptr<VLDTopicNode> &node) const
    {
        VLMTopicNodeViewModel *viewModel = this->viewModel(node);
        viewModel->invalidateColors();
        return viewModel->fillBrush()->solidColor();
    }
    // QColor gives the hue as a fraction of a turn, so 0.25 becomes 90; a grey has the hue -1 and
    // would come out as -360.
    static double hue(const QColor &color) { return color.toHsv().hueF() * 360.0; }
};

// The rainbow is on while the centre is read, which shows that colouring the children does not
// touch a topic's own fill: the expected brush is made straight from its view and the colour set.
TEST_F(TopicColoringTest, TheRootShowsItsOwnFillAndOutline)
{
    rainbow(1, 1);
    const auto root = viewModel(central);
    EXPECT_FALSE(root->didInheritColorFromParent());
    central->view()->setShapeType(8);
    const auto own = VLMFillBrush::fillBrushWithTopicMapView(central->view().get(), set);
    EXPECT_TRUE(root->fillBrush()->isEqualToFillBrush(own.get()));
    EXPECT_GT(own->averageNSColor().alpha(), 0);
    const auto stroke = central->view()->strokeColor();
    ASSERT_TRUE(stroke.has_value());
    EXPECT_EQ(root->themedOutlineColor(), stroke);
    EXPECT_EQ(root->outlineColor(), stroke->colorWithColorSet(set.get()));
}

TEST_F(TopicColoringTest, AGreyRainbowUsesTheBrightness)
{
    // Saturation 0 takes the hue out, so position no longer matters and each channel equals the
    // brightness, 0.5.
    rainbow(0, 0.5);
    for (const auto &node : children) {
        const QColor fill = fillOf(node);
        EXPECT_NEAR(fill.redF(), 0.5, 1e-3);
        EXPECT_NEAR(fill.greenF(), 0.5, 1e-3);
        EXPECT_NEAR(fill.blueF(), 0.5, 1e-3);
        EXPECT_TRUE(viewModel(node)->isInheritingFillFromParent());
    }
}

TEST_F(TopicColoringTest, RainbowHuesFollowThePositionAroundTheParent)
{
    rainbow(1, 1);
    // Hue = −atan2(dx, dy) in degrees with (dx, dy) from the child to the parent.
    const double expected[] = {90, 180, 270, 0};
    for (int i = 0; i < 4; ++i) {
        // Adding 720 before the modulo brings a negative angle into the range from 0 to 360: -90
        // becomes 630, then 270.
        EXPECT_NEAR(std::fmod(viewModel(children[i])->getRainbowAngle() + 720, 360), expected[i], 1e-3) << i;
        EXPECT_NEAR(std::fmod(hue(fillOf(children[i])) + 360, 360), expected[i], 1.0) << i;
    }
    // The grandchild takes the colour of its branch; so does its outline.
    EXPECT_EQ(fillOf(grandchild), fillOf(children[0]));
    EXPECT_TRUE(viewModel(grandchild)->isInheritingFillFromParent());
    EXPECT_EQ(viewModel(grandchild)->outlineColor(), viewModel(children[0])->outlineColor());

    // Moving the first child below the centre changes its branch's hue.
    place(viewModel(children[0]), QPointF(0, 300));
    viewModel(grandchild)->invalidateColors();
    EXPECT_NEAR(hue(fillOf(children[0])), 180, 1.0);
    EXPECT_NEAR(hue(fillOf(grandchild)), 180, 1.0);
}

TEST_F(TopicColoringTest, AlternatingRainbowsTurnEveryOtherChild)
{
    rainbow(1, 1, true);
    EXPECT_NEAR(hue(fillOf(children[0])), 90, 1.0);
    // Index 1 sits at 180 and takes the opposite hue.
    EXPECT_NEAR(std::fmod(hue(fillOf(children[1])) + 360, 360), 0, 1.0);
}

TEST_F(TopicColoringTest, ColourListsRepeatAndEmptyListsGiveWhite)
{
    const auto view = central->view();
    view->setChildrenColoringMode(2);
    view->setChildrenColorsetArray({QVariant::fromValue(VLThemedColor::themedColorWithVariation(0, 4)),
                                    QVariant::fromValue(QColor(Qt::green)),
                                    QVariant::fromValue(VLThemedColor::themedColorWithVariation(0, 6))});
    EXPECT_EQ(fillOf(children[0]), set->colorAtIndex(4, 0, 1.0));
    EXPECT_EQ(fillOf(children[1]), QColor(Qt::green));
    // Three entries for four children: index 3 wraps to 3 % 3 = 0.
    EXPECT_EQ(fillOf(children[3]), fillOf(children[0]));
    EXPECT_EQ(viewModel(children[1])->getColorArrayColor(), QColor(Qt::green));

    view->setChildrenColorsetArray({});
    EXPECT_EQ(fillOf(children[2]), QColor(Qt::white));
}

TEST_F(TopicColoringTest, AnOwnFillWinsYetTheBranchColourReachesTheChildren)
{
    rainbow(1, 1);
    children[0]->view()->setSolidFillColor(VLThemedColor::themedColorForColor(QColor(10, 20, 30)));
    ASSERT_TRUE(children[0]->view()->hasCustomFillStyle());
    EXPECT_EQ(fillOf(children[0]), QColor(10, 20, 30));
    EXPECT_FALSE(viewModel(children[0])->isInheritingFillFromParent());
    // The hue 90 comes from the first child's position. Had the grandchild taken the first child's
    // own fill, (10, 20, 30), its hue would be 210.
    EXPECT_NEAR(hue(fillOf(grandchild)), 90, 1.0);
}

TEST_F(TopicColoringTest, ASetColouringModeOfNoneStopsTheSearch)
{
    rainbow(1, 1);
    // A mode of 0 that was set counts as a choice and differs from no mode at all: the
    // grandchild's search ends here and does not reach the rainbow at the centre.
    children[0]->view()->setChildrenColoringMode(0);
    ASSERT_TRUE(children[0]->view()->isCustomColoringModeSet());
    // Called for its effect only: the first child's colours are recomputed under the new mode
    // before the grandchild is read.
    fillOf(children[0]);
    const QColor own = VLMFillBrush::fillBrushWithTopicMapView(grandchild->view().get(), set)->solidColor();
    EXPECT_EQ(fillOf(grandchild), own);
    EXPECT_FALSE(viewModel(grandchild)->isInheritingFillFromParent());
}

TEST_F(TopicColoringTest, LinesHaveNoFill)
{
    children[1]->view()->setShapeType(2);
    EXPECT_EQ(fillOf(children[1]).alpha(), 0);
}

TEST_F(TopicColoringTest, TextColoursContrastWithWhatLiesBehind)
{
    VLMTopicNodeViewModel *topic = viewModel(children[0]);
    children[0]->view()->setSolidFillColor(VLThemedColor::themedColorForColor(QColor(Qt::black)));
    topic->invalidateColors();
    EXPECT_EQ(topic->backgroundColor(), QColor(Qt::black));
    const QColor onBlack = topic->colorForAutomaticText();
    children[0]->view()->setSolidFillColor(VLThemedColor::themedColorForColor(QColor(Qt::white)));
    const QColor onWhite = topic->colorForAutomaticText();
    EXPECT_NE(onBlack, onWhite);
    EXPECT_GT(onBlack.lightnessF(), onWhite.lightnessF());

    // A half-transparent topic shows the background through.
    children[0]->view()->setSolidFillColor(VLThemedColor::themedColorForColor(QColor(0, 0, 0)));
    children[0]->view()->setOpacity(0.5);
    mapViewModel->backgroundColor = Qt::white;
    // Black at half opacity over white gives 0 * 0.5 + 1 * 0.5 = 0.5.
    EXPECT_NEAR(topic->backgroundColor().redF(), 0.5, 0.01);

    // Without a map view model: white behind, black text.
    auto loose = VLMTopicNodeViewModel::initWithTopicNode(children[1], nullptr);
    EXPECT_EQ(loose->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(loose->colorForAutomaticText(), QColor(Qt::black));
    loose->prepareForRemoval();
}

TEST_F(TopicColoringTest, ColoursAreComputedOnceAndRepaintWhenTheyChange)
{
    VLMTopicNodeViewModel *topic = viewModel(children[0]);
    topic->fillBrush();
    EXPECT_FALSE(topic->isColorInvalid());
    // The count is taken after the first fillBrush call, which may render; the second one must be
    // served from the cache and leave it unchanged.
    const int renders = shape(topic)->renders;
    topic->fillBrush();
    EXPECT_EQ(shape(topic)->renders, renders);

    // A change of the central topic's colouring reaches the laid-out branch.
    rainbow(1, 1);
    EXPECT_TRUE(topic->isColorInvalid());
    EXPECT_TRUE(viewModel(grandchild)->isColorInvalid());
    topic->updateColors();
    EXPECT_GT(shape(topic)->renders, renders);
}

TEST_F(TopicColoringTest, FillLayersBlendBottomUp)
{
    using Layer = VLMFillLayer;
    EXPECT_EQ(VLMMapViewModelDelegate::averageFillLayerColor({}), QColor::fromRgbF(1, 1, 1, 1));
    const auto white = Layer::initWithColor(Qt::white, 1, 1);
    const auto red = Layer::initWithColor(Qt::red, 1, 1);
    // Coverage or opacity 0 change nothing; an opaque layer hides the rest.
    EXPECT_EQ(VLMMapViewModelDelegate::averageFillLayerColor({Layer::initWithColor(Qt::black, 0, 1), white}),
              QColor(Qt::white));
    EXPECT_EQ(VLMMapViewModelDelegate::averageFillLayerColor({Layer::initWithColor(Qt::black, 1, 0), white}),
              QColor(Qt::white));
    // The list runs from the top layer down to the bottom one: {red, white} gives red.
    EXPECT_EQ(VLMMapViewModelDelegate::averageFillLayerColor({red, white}), QColor(Qt::red));
    const QColor half =
        VLMMapViewModelDelegate::averageFillLayerColor({Layer::initWithColor(Qt::black, 0.5, 1), white});
    EXPECT_NEAR(half.redF(), 0.5, 1e-3);
}

} // namespace
