/*
 * Checks which layout values a topic's view and a theme's style record report, and what they fall
 * back to when nothing is stored. Topics are added below the central topic of the fixture's
 * document, with pending events processed before the test looks at them. The view accessors answer
 * from the topic itself and leave the theme aside, while a theme's style record reads and writes
 * through the layout record it has been given.
 */
#include "model/MapDocumentFixture.h"

#include "model/VLDTopicMapView.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"

namespace {

using NodePtr = VLDTopicNode::NodePtr;

struct LayoutAccessors : modeltest::MapDocumentFixture
{
    NodePtr add(const NodePtr &parent, int type = VLDTopicNode::TopicType)
    {
        const NodePtr node = parent->createChildOfType(type, QStringLiteral("t"));
        vltest::processEvents();
        return node;
    }
};

TEST_F(LayoutAccessors, OwnValuesWithFixedFallbacks)
{
    // The theme's layout values do not reach the accessors.
    auto theme = VLDTheme::initWithDocument(&document);
    // The records are nested: the theme holds the root style, that holds the level style as its
    // children's default, and that holds the layout. Radial and 99 differ from the fallbacks of an
    // ordinary topic, so a theme value that got through would show as mode 1 or offset 99.
    auto rootStyle = VLDTopicNodeStyle::initWithDocument(&document);
    auto level = VLDTopicNodeStyle::initWithDocument(&document);
    auto layout = VLDLayoutStyle::initWithDocument(&document);
    layout->setLayoutMode(QStringLiteral("Radial"));
    layout->setChildrenOffset(99.0);
    level->setChildrenLayoutStyle(layout);
    rootStyle->setChildrenDefaultStyle(level);
    theme->setRootTopicStyle(rootStyle);
    root->addTheme(theme);
    map->setTheme(theme);

    const NodePtr a = add(central);
    const NodePtr floating = add(central, VLDTopicNode::FloatingTopicType);
    // Ordinary topics fall back to mode 0 and offset 20, the central topic to mode 1 and offset
    // 60. A floating topic shares mode 1 with the central topic.
    EXPECT_EQ(a->view()->layoutMode(), 0);
    EXPECT_DOUBLE_EQ(a->view()->childrenOffset(), 20);
    EXPECT_DOUBLE_EQ(a->view()->repelDistance(), 10);
    EXPECT_EQ(central->view()->layoutMode(), 1);
    EXPECT_DOUBLE_EQ(central->view()->childrenOffset(), 60);
    EXPECT_EQ(floating->view()->layoutMode(), 1);

    // The angle climbs to the nearest ancestor that holds one.
    const NodePtr grandchild = add(add(a));
    EXPECT_DOUBLE_EQ(grandchild->view()->layoutAngle(), 0);
    // The angle is set two levels above the grandchild. The topic between them holds none, so the
    // lookup has to pass it to find 45.
    a->view()->childrenLayoutStyle()->setLayoutAngle(45.0);
    EXPECT_DOUBLE_EQ(grandchild->view()->getLocalLayoutLayoutAngleOrInheritFromParent(), 45);

    // The class default offset on the central topic is not kept.
    central->view()->setChildrenOffset(20);
    EXPECT_DOUBLE_EQ(central->view()->childrenOffset(), 60);
    // An offset of 35 is kept, which shows that the central topic turns down only the value 20 in
    // this test and not the write as such.
    central->view()->setChildrenOffset(35);
    EXPECT_DOUBLE_EQ(central->view()->childrenOffset(), 35);
}

TEST_F(LayoutAccessors, RadialSplitsOneSidedChildren)
{
    const struct
    {
        int children;
        // Expected group of the children in the order they were added. Half the number, rounded
        // down, stays in the first group: of five children two stay and three move, of four two
        // move. A single child stays where it is.
        QList<bool> secondAfter;
    } cases[] = {
        {5, {false, false, true, true, true}},
        {4, {false, false, true, true}},
        {1, {false}},
    };
    for (const auto &c : cases) {
        const NodePtr parent = add(central);
        QList<NodePtr> kids;
        for (int i = 0; i < c.children; ++i)
            kids.append(add(parent));
        // Setting the mode is what divides the children, so they have to exist before this line.
        parent->view()->setLayoutMode(1);
        QList<bool> second;
        for (const NodePtr &kid : kids)
            second.append(kid->view()->isInSecondLayoutGroup());
        EXPECT_EQ(second, c.secondAfter) << c.children << " children";
    }
    // Children on both sides already: nothing moves.
    const NodePtr parent = add(central);
    const NodePtr left = add(parent);
    const NodePtr right = add(parent);
    const NodePtr third = add(parent);
    // One child in the second group is enough to count as a division already made, so the other
    // two stay in the first group.
    right->view()->setIsInSecondLayoutGroup(true);
    parent->view()->setLayoutMode(1);
    EXPECT_FALSE(left->view()->isInSecondLayoutGroup());
    EXPECT_FALSE(third->view()->isInSecondLayoutGroup());
}

TEST_F(LayoutAccessors, ThemeStyleRecordsReadAndWriteTheirOwnLayoutRecord)
{
    auto style = VLDTopicNodeStyle::initWithDocument(&document);
    // Without a layout record: the fixed fallbacks of a topic that is no
    // central topic, and nothing is kept.
    EXPECT_EQ(style->layoutMode(), 0);
    EXPECT_DOUBLE_EQ(style->childrenOffset(), 20);
    EXPECT_DOUBLE_EQ(style->repelDistance(), 10);
    EXPECT_DOUBLE_EQ(style->layoutAngle(), 0);
    // There is no layout record to hold the angle, so the write is dropped and the fallback 0 is
    // still read.
    style->setLayoutAngle(30);
    EXPECT_DOUBLE_EQ(style->layoutAngle(), 0);

    style->setChildrenLayoutStyle(VLDLayoutStyle::initWithDocument(&document));
    // The record is held separately so that the checks below can tell that the style writes into
    // it and not into a copy.
    const auto layout = style->childrenLayoutStyle();
    // A theme style keeps what it is given, the class defaults included.
    style->setLayoutMode(1);
    style->setChildrenOffset(20);
    style->setRepelDistance(14);
    style->setLayoutAngle(30);
    // The style speaks in codes and the record in words: mode 1 is stored as "Radial" and read
    // back as 1.
    EXPECT_EQ(layout->layoutMode(), QStringLiteral("Radial"));
    EXPECT_EQ(style->layoutMode(), 1);
    EXPECT_DOUBLE_EQ(layout->childrenOffset().toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(style->repelDistance(), 14);
    EXPECT_DOUBLE_EQ(style->layoutAngle(), 30);
    // A code outside the two stores nothing.
    style->setLayoutMode(7);
    EXPECT_EQ(style->layoutMode(), 1);
}

} // namespace
