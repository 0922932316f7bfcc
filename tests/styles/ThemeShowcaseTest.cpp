/*
 * Tests the sample tree that a theme builds in a map to show its styles. createShowcaseForMap
 * replaces the map's central topic, so each test fetches rootTopicNode() after the call; the
 * fixture's central still points to the old tree. From there the checks go down through the second
 * topic of each level, the one that carries the deeper levels, and count callouts, floating
 * topics, boundaries and link lines on the way.
 */
#include "model/MapDocumentFixture.h"

#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"

namespace {

using NodePtr = VLDTopicNode::NodePtr;

struct ThemeShowcase : modeltest::MapDocumentFixture
{
    // The default theme has two levels below the root style, and the expected counts depend on
    // that.
    std::shared_ptr<VLDTheme> theme() const { return root->sharedTheme(VLDefaultThemeId); }

    // With fewer than two topics this gives a null pointer, which topics() would then follow.
    // Check the number of topics before going a level down.
    static NodePtr second(const NodePtr &node) { return node->orderedChildrenTopics().value(1); }
    static int topics(const NodePtr &node) { return int(node->orderedChildrenTopics().size()); }
};

TEST_F(ThemeShowcase, FullShowcaseShowsEveryStyleOnce)
{
    // Something to replace, with a link line of its own.
    const NodePtr old = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("old"));
    VLDTopicNode::createLinkLineFromTopicNode(central, old);
    // Clears what the set-up above may have recorded, so that canUndo() at the end speaks only of
    // the showcase.
    undo.removeAllActions();

    // The first flag asks for the simple form, in which the callout and the floating topic have no
    // topics below them. The second puts a note on the central topic.
    theme()->createShowcaseForMap(map.get(), false, true);
    const NodePtr centre = map->rootTopicNode();
    ASSERT_NE(centre, central);
    EXPECT_EQ(centre->topic()->plainTextTitle(), QStringLiteral("Root Topic"));
    EXPECT_TRUE(centre->topic()->hasTopicNote());

    // Two levels in the theme, the third from the three-level rule.
    ASSERT_EQ(topics(centre), 3);
    ASSERT_EQ(topics(second(centre)), 3);
    ASSERT_EQ(topics(second(second(centre))), 3);
    // The chain ends after three levels, and the next line shows that the first topic of a level
    // stays without children: only the second one grows.
    EXPECT_EQ(topics(second(second(second(centre)))), 0);
    EXPECT_EQ(topics(centre->orderedChildrenTopics().first()), 0);

    // The callout on the central topic has the tree of the callout style.
    const auto callouts = centre->orderedChildrenCallouts();
    ASSERT_EQ(callouts.size(), 1);
    EXPECT_EQ(callouts.first()->topic()->plainTextTitle(), QStringLiteral("Callout"));
    EXPECT_EQ(topics(callouts.first()), 3);

    const auto floating = centre->orderedChildrenFloatingTopics();
    ASSERT_EQ(floating.size(), 1);
    EXPECT_EQ(floating.first()->view()->manualLocationPoint(), QPointF(100.0, -80.0));
    EXPECT_EQ(topics(floating.first()), 3);

    // Two nested boundaries.
    EXPECT_TRUE(second(centre)->hasBoundary());
    EXPECT_TRUE(second(second(centre))->hasBoundary());

    // One link line, the old one gone with its tree.
    ASSERT_EQ(map->linkLines().size(), 1);
    const NodePtr line = map->linkLines().first();
    // The line runs from the new central topic to the last topic of level 1, so both ends lie in
    // the new tree.
    EXPECT_EQ(line->linkLineStartTopicNode(), centre);
    EXPECT_EQ(line->linkLineEndTopicNode(), centre->orderedChildrenTopics().last());
    EXPECT_TRUE(line->isAutomaticLinkLine().toBool());
    EXPECT_EQ(line->view()->lineEndTerminator(), 1);

    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{centre.get()});
    // Building the showcase leaves nothing to undo, yet recording has to be on again afterwards,
    // or later edits by the user could not be undone.
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
}

TEST_F(ThemeShowcase, SimpleShowcaseWithoutNotes)
{
    theme()->createShowcaseForMap(map.get(), true, false);
    const NodePtr centre = map->rootTopicNode();
    EXPECT_FALSE(centre->topic()->hasTopicNote());
    ASSERT_EQ(centre->orderedChildrenCallouts().size(), 1);
    // The callout is still there in the simple form, but without the three topics that it has in
    // the full one. The floating topic below follows the same rule.
    EXPECT_EQ(topics(centre->orderedChildrenCallouts().first()), 0);
    ASSERT_EQ(centre->orderedChildrenFloatingTopics().size(), 1);
    EXPECT_EQ(topics(centre->orderedChildrenFloatingTopics().first()), 0);
}

TEST_F(ThemeShowcase, LevelCalloutStyleGivesACalloutWithChildren)
{
    // The callout style sits on level 1 and not on the theme itself, and it has a child level of
    // its own. The opacities are not checked; they only give each style some content.
    const auto custom = VLDTheme::initWithElement(
        VLXMLElement::initWithXMLString(QStringLiteral(
            R"(<theme id="x" name="x"><root-topic-style><children-default-style opacity="0.5">)"
            R"(<callout-style opacity="0.4"><children-default-style opacity="0.3"/></callout-style>)"
            R"(<children-default-style opacity="0.6"/></children-default-style></root-topic-style></theme>)")),
        &document);
    // Makes sure that the nested callout style was read from the XML, since the counts below would
    // mean little without it.
    ASSERT_TRUE(custom->rootTopicStyle()->childrenDefaultStyle()->calloutStyle());
    custom->createShowcaseForMap(map.get(), false, false);
    const NodePtr level1 = second(map->rootTopicNode());
    const auto callouts = level1->orderedChildrenCallouts();
    ASSERT_EQ(callouts.size(), 1);
    // The callout gets topics because its style defines a level below itself. They hang on the
    // second topic of level 1, the branch that the showcase deepens.
    EXPECT_EQ(topics(callouts.first()), 3);
}

} // namespace
