/*
 * Exercises presentation slides: loading, change notifications, the choice of shown nodes,
 * framing, applying to a map and preparing previews. The fixture builds a small topic tree in a
 * new document, and the tests make slides from its nodes. Where a slide drives the view, a fake
 * canvas stands in for the real one and records the durations, zooms, layouts and tab styles it is
 * given. The assertions then read the expansion state of the nodes' views together with those
 * records.
 */
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"

#include <gtest/gtest.h>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;
using Nodes = QList<VLDTopicNode *>;

// Records what a slide asks of the canvas.
struct FakeCanvas : VLSlideCanvas
{
    // The starting value is what a slide has to put back when it is done; the list below keeps the
    // values set in between.
    double duration = 0.25;
    QList<double> durations;
    QRectF visible{0, 0, 800, 600};
    // Returned for any set of nodes, so the framing seen in a test does not depend on real layout.
    // Its proportions, 0.5, differ on purpose of the check from the visible area's 0.75.
    QRectF bounds{100, 100, 200, 100};
    QList<QRectF> zooms;
    // Starts at 3 so that a test can tell a restored style from one set for the transition.
    int tabStyle = 3;
    QList<int> tabStyles;
    int layouts = 0;

    double animationDuration() const override { return duration; }
    void setAnimationDuration(double seconds) override
    {
        duration = seconds;
        durations.append(seconds);
    }
    QRectF visibleRect() const override { return visible; }
    double viewScale() const override { return 1.0; }
    void zoomViewToRect(const QRectF &rect) override { zooms.append(rect); }
    void runRegisteredAnimations() override {}
    QRectF boundsOfTopicNodes(const QList<VLDTopicNode *> &) override { return bounds; }
    void processIntendedAnimationForTopicNode(VLDTopicNode *) override {}
    void layoutSynchronouslyForcingImmediateProcessing() override { ++layouts; }
    std::shared_ptr<VLAnimationIntent> intentWithIntent(int, const QString &) override { return nullptr; }
    int tabTransitionStyle() const override { return tabStyle; }
    void setTabTransitionStyle(int style) override
    {
        tabStyle = style;
        tabStyles.append(style);
    }
};

struct PresentationSlide : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    std::shared_ptr<VLPersistentDocument> document;
    VLDDocument *root = nullptr;
    VLDMap *map = nullptr;
    // root ─ A ─ A1 ─ A11
    //        │    └ A12
    //        ├ A2
    //        B ─ B1
    NodePtr a, a1, a11, a12, a2, b, b1;

    void SetUp() override
    {
        VLLogger::addAppender(memory);
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        root = document->vellumarDocument();
        map = root->selectedMap();
        a = child(map->rootTopicNode(), QStringLiteral("A"));
        a1 = child(a, QStringLiteral("A1"));
        a11 = child(a1, QStringLiteral("A11"));
        a12 = child(a1, QStringLiteral("A12"));
        a2 = child(a, QStringLiteral("A2"));
        b = child(map->rootTopicNode(), QStringLiteral("B"));
        b1 = child(b, QStringLiteral("B1"));
    }
    void TearDown() override
    {
        // The provider is static and outlives the fixture. Left set, it would keep the fake canvas
        // alive and hand it to the slides of the next test.
        VLDPresentationSlide::setCanvasProvider(nullptr);
        VLLogger::removeAppender(memory);
    }

    // The type is set before the node joins its parent and before its topic is made. A node may
    // end up without a topic, so the title is set only when there is one.
    NodePtr child(const NodePtr &parent, const QString &title, int type = VLDTopicNode::TopicType)
    {
        auto node = VLDTopicNode::initWithDocument(document.get());
        node->setTopicNodeType(type);
        parent->addChild(node);
        node->createTopic();
        if (node->topic())
            node->topic()->setPlainTextTitle(title);
        return node;
    }

    std::shared_ptr<VLDPresentationSlide> slide(const Nodes &nodes, const Nodes &collapsed = {})
    {
        // The slide is given raw pointers; the nodes themselves are held by the fixture's shared
        // pointers.
        auto made = VLDPresentationSlide::initWithDocument(document.get(), nodes, collapsed);
        root->addPresentationSlide(made);
        return made;
    }

    static bool expanded(const NodePtr &node) { return node->view()->isExpanded(); }
};

} // namespace

TEST_F(PresentationSlide, LoadingWritesAllItemsAndDropsUnknownCollapsedNodes)
{
    // GONE matches no node and stands in both lists, to show that they treat it differently: the
    // slide's own list keeps the identifier, the collapsed list drops it.
    const auto element = VLXMLElement::initWithXMLString(
        QStringLiteral("<presentation-slide><topic-nodes><topic-node-ref>%1</topic-node-ref>"
                       "<topic-node-ref>GONE</topic-node-ref></topic-nodes><collapsed-topic-nodes>"
                       "<topic-node-ref>%2</topic-node-ref><topic-node-ref>GONE</topic-node-ref>"
                       "</collapsed-topic-nodes></presentation-slide>")
            .arg(a->vlObjectId(), a1->vlObjectId()));
    const auto loaded = VLDPresentationSlide::initWithElement(element, document.get());
    EXPECT_EQ(loaded->topicNodeIds(), (QStringList{a->vlObjectId(), QStringLiteral("GONE")}));
    EXPECT_EQ(loaded->collapsedTopicNodeIds(), QStringList{a1->vlObjectId()});
    // The source text has none of these attributes. Loading writes the defaults into the very
    // element it was given, so they can be read back from it here.
    EXPECT_EQ(element->attributeForName(u"zoom-setting"), QStringLiteral("Normal"));
    EXPECT_EQ(element->attributeForName(u"is-hidden"), QStringLiteral("False"));
    EXPECT_EQ(element->attributeForName(u"select-topics"), QStringLiteral("False"));
    EXPECT_TRUE(element->hasAttributeForName(u"zoom-setting"));
    // The identifier is not saved, which is why a second load of the same content cannot have the
    // same one.
    EXPECT_FALSE(element->hasAttributeForName(u"id"));

    const auto again = VLDPresentationSlide::initWithElement(element->copy(), document.get());
    EXPECT_NE(again->vlObjectId(), loaded->vlObjectId()) << "identifiers are made new at every load";
    // A copy, unlike a load, keeps the identifier.
    const auto copy = loaded->copy();
    EXPECT_EQ(copy->vlObjectId(), loaded->vlObjectId());
    EXPECT_EQ(copy->topicNodeIds(), loaded->topicNodeIds());

    // Zoom texts and codes.
    EXPECT_EQ(VLDPresentationSlide::zoomModeFromString(QStringLiteral("CloseUp")), 2);
    // The match is case-sensitive, and a text that does not match gives code 0. In the other
    // direction the unknown code 7 gives "Normal".
    EXPECT_EQ(VLDPresentationSlide::zoomModeFromString(QStringLiteral("closeup")), 0);
    EXPECT_EQ(VLDPresentationSlide::stringFromZoomMode(7), QStringLiteral("Normal"));
}

TEST_F(PresentationSlide, SettersAnnounceEveryCallAndPreviewsAreKept)
{
    const auto shown = slide({a.get()});
    QStringList posted;
    QList<QVariant> slides;
    QList<QVariantMap> infos;
    QList<VLObserverToken> tokens;
    for (const QString &name :
         {VLDPresentationSlide::InvalidateSlideNotification, VLDPresentationSlide::SlideHiddenStatusChangedNotification,
          VLDPresentationSlide::SlideImageChangedNotification})
        tokens.append(
            VLNotificationCenter::defaultCenter().addObserverForName(name, nullptr, [&](const VLNotification &n) {
                posted.append(n.name());
                infos.append(n.userInfo());
            }));
    shown->setZoomMode(VLDPresentationSlide::CloseUpZoom);
    shown->setIsHidden(false);
    // Setting the same value again is deliberate: the setter posts without comparing, so two calls
    // give two notifications.
    shown->setIsHidden(false);
    const QString uid = shown->imageUID();
    shown->setPreviewImage(QImage(4, 4, QImage::Format_ARGB32));
    // A null image clears the preview and is announced as well, but the image representation keeps
    // the 4 by 4 picture set before it.
    shown->setPreviewImage(QImage());
    // The observers write to local lists by reference, so they must be gone before this test
    // returns.
    for (const auto &token : tokens)
        VLNotificationCenter::defaultCenter().removeObserver(token);

    // Five posts for five calls, in call order: one for the zoom, two for the hidden status and
    // two for the image.
    EXPECT_EQ(posted, (QStringList{QStringLiteral("InvalidateSlide"), QStringLiteral("SlideHiddenStatusChanged"),
                                   QStringLiteral("SlideHiddenStatusChanged"), QStringLiteral("VLSlideImageChanged"),
                                   QStringLiteral("VLSlideImageChanged")}));
    EXPECT_EQ(infos.first().value(QStringLiteral("slide")).value<QObject *>(), shown.get());
    EXPECT_NE(shown->imageUID(), uid);
    EXPECT_TRUE(shown->previewImage().isNull());
    EXPECT_EQ(shown->imageRepresentation().size(), QSize(4, 4)) << "the last real preview stays";
    EXPECT_EQ(shown->element()->attributeForName(u"zoom-setting"), QStringLiteral("CloseUp"));
}

TEST_F(PresentationSlide, ShownNodesFollowTheSlidesRules)
{
    // The slide itself is empty; the selection is passed to each call, so only the arguments and
    // the state of the tree decide the result.
    const auto s = slide({});
    const auto names = [](const Nodes &nodes) {
        QStringList list;
        // A node without a topic is listed by its type, so the helper also works for nodes such as
        // boundaries.
        for (VLDTopicNode *node : nodes)
            list.append(node->topic() ? node->topic()->plainTextTitle() : node->type());
        return list;
    };
    // A parent and one child: the parent alone, the child with its branch.
    EXPECT_EQ(names(s->calculateSelectedTopicsFromSelection({a.get(), a1.get()}, false, {})),
              (QStringList{QStringLiteral("A"), QStringLiteral("A1"), QStringLiteral("A11"), QStringLiteral("A12")}));
    // A single topic with its visible branch; a collapsed node ends it.
    a1->view()->setIsExpanded(false);
    // A1 is still listed although it is collapsed; only A11 and A12 below it are left out.
    EXPECT_EQ(names(s->calculateSelectedTopicsFromSelection({a.get()}, false, {})),
              (QStringList{QStringLiteral("A"), QStringLiteral("A1"), QStringLiteral("A2")}));
    // With collapsed nodes given, the present expansion does not count.
    EXPECT_EQ(names(s->calculateSelectedTopicsFromSelection({a.get()}, false, {a2.get()})),
              (QStringList{QStringLiteral("A"), QStringLiteral("A1"), QStringLiteral("A11"), QStringLiteral("A12"),
                           QStringLiteral("A2")}));
    // Boundaries come along when asked.
    const NodePtr boundary = child(a, QString(), VLDTopicNode::BoundaryType);
    // The boundary hangs from A, two levels above the selected A11, and still comes along when the
    // flag is set.
    EXPECT_TRUE(s->calculateSelectedTopicsFromSelection({a11.get()}, true, {}).contains(boundary.get()));
    EXPECT_FALSE(s->calculateSelectedTopicsFromSelection({a11.get()}, false, {}).contains(boundary.get()));
}

TEST_F(PresentationSlide, FramingKeepsWithinTheZoomLimits)
{
    const QRectF visible(0, 0, 1000, 800);
    // The zoom at which the whole rectangle fits: the smaller of the two ratios. For a 500 by 400
    // rectangle in this area it is 2.
    const auto zoomOf = [&](const QRectF &rect) {
        return std::min(visible.width() / rect.width(), visible.height() / rect.height());
    };
    const QRectF tiny(10, 10, 1, 1);
    const QRectF closeUp = VLDPresentationSlide::framingRect(tiny, visible, 1.0, VLDPresentationSlide::CloseUpZoom);
    // Fitting 1 by 1 exactly would mean a zoom of 800. The limit of 100 gives a rectangle of 10 by
    // 8 instead, around the same centre.
    EXPECT_NEAR(zoomOf(closeUp), 100.0, 1e-6);
    EXPECT_NEAR(closeUp.height() / closeUp.width(), 0.8, 1e-9) << "the visible area's proportions";
    EXPECT_EQ(closeUp.center(), tiny.center());
    // A zoom of at most 1 means at least 1000 by 800 is shown; the normal mode below allows 2, so
    // at least 500 by 400.
    EXPECT_LE(zoomOf(VLDPresentationSlide::framingRect(tiny, visible, 1.0, VLDPresentationSlide::DistantZoom)),
              1.0 + 1e-9);
    EXPECT_LE(zoomOf(VLDPresentationSlide::framingRect(tiny, visible, 1.0, VLDPresentationSlide::NormalZoom)),
              2.0 + 1e-9);
    // A large area is only widened, never shrunk.
    const QRectF large(0, 0, 4000, 1000);
    const QRectF normal = VLDPresentationSlide::framingRect(large, visible, 1.0, VLDPresentationSlide::NormalZoom);
    // The width grows from 4000 to 4100, and the height follows from the visible area's
    // proportions: 4100 * 0.8 = 3280, well above the 1000 needed.
    EXPECT_DOUBLE_EQ(normal.width(), 4100.0);
    EXPECT_DOUBLE_EQ(normal.height(), 4100.0 * 0.8);
    // Nothing to frame: no division by zero.
    EXPECT_TRUE(VLDPresentationSlide::framingRect(QRectF(5, 5, 0, 0), visible, 1.0, 9).isEmpty());
    // An empty visible area has no proportions to follow, so the result is empty too.
    EXPECT_TRUE(VLDPresentationSlide::framingRect(tiny, QRectF(), 1.0, 0).isEmpty());
}

TEST_F(PresentationSlide, ApplyingExpandsTheSlideCollapsesTheRestAndFrames)
{
    // A1 belongs to the first slide as a collapsed node and is the only node of the second, so
    // applying them in turn has to close it and open it again.
    const auto first = slide({a.get()}, {a1.get()});
    const auto second = slide({a1.get()});
    first->setSelectTopics(true);
    const auto canvas = std::make_shared<FakeCanvas>();
    // Every map gets the same canvas, so the records of all the applied slides gather in one
    // place.
    VLDPresentationSlide::setCanvasProvider([canvas](VLDMap *) { return canvas; });

    first->applyToMap();
    EXPECT_TRUE(expanded(a));
    EXPECT_FALSE(expanded(a1)) << "collapsed on this slide";
    EXPECT_FALSE(expanded(b)) << "not on the slide";
    EXPECT_TRUE(expanded(map->rootTopicNode()));
    EXPECT_EQ(map->slide(), first.get());
    EXPECT_EQ(canvas->durations.first(), 1.0) << "the map is the selected one";
    EXPECT_EQ(canvas->duration, 0.25) << "the duration is given back";
    EXPECT_EQ(canvas->layouts, 1);
    ASSERT_EQ(canvas->zooms.size(), 1);
    // 600 / 800 = 0.75, the proportions of the visible area and not those of the 200 by 100 node
    // bounds.
    EXPECT_NEAR(canvas->zooms.first().height() / canvas->zooms.first().width(), 0.75, 1e-9);
    // A11 and A12 are not selected, because A1 is collapsed on this slide.
    EXPECT_EQ(map->selectedTopicNodes(), (Nodes{a.get(), a1.get(), a2.get()}));
    // No tab transition is touched while the slide's map is already the selected one.
    EXPECT_TRUE(canvas->tabStyles.isEmpty());

    // The second slide keeps what the first expanded, and opens A1.
    second->applyToMap();
    EXPECT_TRUE(expanded(a));
    EXPECT_TRUE(expanded(a1));
    EXPECT_FALSE(expanded(b));

    // Shown from another map: short animations and a dissolve to the map.
    const auto other = root->createMap();
    // Creating a map also selects it. The rest of the test needs this, since otherwise the slide's
    // map would still be in front.
    ASSERT_EQ(root->selectedMap(), other.get());
    canvas->durations.clear();
    first->applyToMap();
    EXPECT_EQ(canvas->durations.first(), 0.1);
    // Style 11 is set for the switch of maps, then the former style 3 is put back.
    EXPECT_EQ(canvas->tabStyles, (QList<int>{11, 3}));
    EXPECT_EQ(root->selectedMap(), map);
}

TEST_F(PresentationSlide, PreviewsExpandEveryBranchOfTheSlideAndDimTheRest)
{
    // Both branches start closed, so the expansions checked below can only come from the
    // preparation.
    a->view()->setIsExpanded(false);
    b->view()->setIsExpanded(false);
    const auto s = slide({a11.get(), b1.get()});
    // The second argument is the opacity given to nodes that are off the slide.
    s->prepareForPreviewWithMap(map, 0.3);
    EXPECT_TRUE(expanded(a));
    EXPECT_TRUE(expanded(a1));
    EXPECT_TRUE(expanded(b));
    // A missing opacity attribute counts as fully opaque, so a node that was never dimmed reads as
    // 1.
    const auto opacity = [](const NodePtr &node) {
        const QString text = node->view()->styleElement()->attributeForName(u"opacity");
        return text.isEmpty() ? 1.0 : text.toDouble();
    };
    EXPECT_DOUBLE_EQ(opacity(a11), 1.0);
    EXPECT_DOUBLE_EQ(opacity(a1), 1.0) << "the parent of a slide node";
    EXPECT_NEAR(opacity(a2), 0.3, 1e-6);
    // A12 is dimmed although its parent A1 is not: being next to a slide node is not enough.
    EXPECT_NEAR(opacity(a12), 0.3, 1e-6);
}
