// Collapsing and expanding from the canvas: the clicks of the collapse and
// expand controls driven with Qt mouse events on a real canvas view
// (offscreen), the levels menu and the levels action on a small tree.
#include "InteractionTestSupport.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "model/VLDTopicMapView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// central ─ A ─ A1 ─ A1a
//           ├ CA (A's callout)
//           └ FA (floating) ─ FA1
//         └ B ─ B1
struct CanvasLevels : canvastest::InteractionFixture
{
    NodePtr a1a, ca, fa, fa1, b1;

    void SetUp() override
    {
        InteractionFixture::SetUp();
        a1a = a1->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1a"));
        ca = a->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("CA"));
        fa = a->createChildOfType(VLDTopicNode::FloatingTopicType, QStringLiteral("FA"));
        fa1 = fa->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("FA1"));
        b1 = b->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B1"));
    }
    void TearDown() override
    {
        closeMenu();
        InteractionFixture::TearDown();
    }
    void closeMenu()
    {
        if (controller && canvas()->contextMenu())
            canvas()->contextMenu()->close();
        vltest::processEvents();
    }

    QPoint at(QPointF mapPoint) { return canvas()->mapFromScene(mapPoint); }
    QPoint centreOf(const NodePtr &node)
    {
        return at(visualOf(node)->latestLayoutData()->boundsInCanvasCoordinates.center());
    }
    void hover(QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, point, canvas()->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &move);
    }
    std::shared_ptr<VLSTopicControl> control(const NodePtr &node, int id)
    {
        for (const auto &c : visualOf(node)->topicControls()) {
            if (c->controlId() == id)
                return c;
        }
        return nullptr;
    }
    QPoint controlCentre(const NodePtr &node, int id)
    {
        const QRectF frame = control(node, id)->frameWhenSelected(node->view()->isSelected());
        return at(frame.center() / canvas()->viewScale());
    }
    // "central+ A+ A1+ FA+ B+": the expansion of the topics with children.
    QString expansion()
    {
        QStringList parts;
        const std::pair<const char *, NodePtr> named[] = {
            {"central", central}, {"A", a}, {"A1", a1}, {"FA", fa}, {"B", b}};
        for (const auto &[name, node] : named)
            parts << QString::fromLatin1(name) + (node->view()->isExpanded() ? "+" : "-");
        return parts.join(' ');
    }
    static int intentOf(const NodePtr &node, QString *related = nullptr)
    {
        const auto intent = node->animationIntent();
        if (related)
            *related = intent ? intent->relatedTopicId() : QString();
        return intent ? intent->intent() : -1;
    }
    void clearIntents()
    {
        for (const NodePtr &node : central->allDescendantTopicNodesIncludingSelf())
            node->clearAnimationIntent();
    }
    QStringList menuTitles(QMenu *menu)
    {
        QStringList titles;
        for (QAction *item : menu->actions())
            titles << QStringLiteral("%1/%2%3")
                          .arg(item->text())
                          .arg(VLCommandRouter::tagOfAction(item))
                          .arg(item->isEnabled() ? "" : " off");
        return titles;
    }
};

// A press on the control takes the events up to the release, which decides:
// away from the control nothing happens; Control alone asks for the levels
// menu (the expand control expands first); Shift on the expand control
// shows one level.
TEST_F(CanvasLevels, ClicksOnTheCollapseAndExpandControls)
{
    struct Case
    {
        const char *what;
        int control;
        Qt::KeyboardModifiers modifiers;
        bool releasedOnControl;
        const char *expansionAfter;
        bool menu;
    };
    const Case cases[] = {
        {"a click collapses", VLSTopicControl::Collapse, Qt::NoModifier, true, "central+ A- A1+ FA+ B+", false},
        {"released away from collapse", VLSTopicControl::Collapse, Qt::NoModifier, false, "central+ A+ A1+ FA+ B+",
         false},
        {"Control-click on collapse: menu only", VLSTopicControl::Collapse, Qt::MetaModifier, true,
         "central+ A+ A1+ FA+ B+", true},
        {"a click expands", VLSTopicControl::Expand, Qt::NoModifier, true, "central+ A+ A1+ FA+ B+", false},
        {"Shift-click expands one level", VLSTopicControl::Expand, Qt::ShiftModifier, true, "central+ A+ A1- FA+ B+",
         false},
        {"Control-click on expand: expanded, then the menu", VLSTopicControl::Expand, Qt::MetaModifier, true,
         "central+ A+ A1+ FA+ B+", true},
        {"released away from expand", VLSTopicControl::Expand, Qt::NoModifier, false, "central+ A- A1+ FA+ B+", false},
    };
    canvas();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        a->view()->setIsExpanded(c.control == VLSTopicControl::Collapse);
        a1->view()->setIsExpanded(true);
        settle();
        hover(centreOf(a));
        ASSERT_TRUE(control(a, c.control));
        const QPoint press = controlCentre(a, c.control);
        QWidget *viewport = canvas()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, press);
        QTest::mouseRelease(viewport, Qt::LeftButton, c.modifiers, c.releasedOnControl ? press : at(QPointF(900, 700)));
        EXPECT_EQ(expansion(), c.expansionAfter);
        EXPECT_EQ(canvas()->contextMenu() != nullptr, c.menu);
        closeMenu();
        settle();
    }
}

// The collapse click shrinks the inner branch into the topic; the topic's
// own callout stays and the floating branch is not touched.  The expand
// click lets the same nodes grow out of it.
TEST_F(CanvasLevels, ClicksGiveTheInnerBranchItsIntents)
{
    canvas();
    hover(centreOf(a));
    clearIntents();
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      controlCentre(a, VLSTopicControl::Collapse));
    QString related;
    EXPECT_EQ(intentOf(a1, &related), VLAnimationIntent::VLAnimationIntentCollapse);
    EXPECT_EQ(related, a->vlObjectId());
    EXPECT_EQ(intentOf(a1a, &related), VLAnimationIntent::VLAnimationIntentCollapse);
    EXPECT_EQ(related, a->vlObjectId());
    EXPECT_NE(intentOf(ca), VLAnimationIntent::VLAnimationIntentCollapse);
    EXPECT_EQ(intentOf(fa), -1);
    EXPECT_EQ(intentOf(fa1), -1);
    settle();

    clearIntents();
    hover(centreOf(a));
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, controlCentre(a, VLSTopicControl::Expand));
    EXPECT_EQ(intentOf(a1, &related), VLAnimationIntent::VLAnimationIntentGrow);
    EXPECT_EQ(related, a->vlObjectId());
    EXPECT_EQ(intentOf(a1a), VLAnimationIntent::VLAnimationIntentGrow);
    EXPECT_EQ(intentOf(ca), -1);
    EXPECT_EQ(intentOf(fa1), -1);
}

// The levels menu lists "Collapse" only for an expanded topic; every item
// is enabled and carries the focused topic.
TEST_F(CanvasLevels, LevelsMenuItems)
{
    canvas();
    hover(centreOf(a));
    ASSERT_EQ(canvas()->currentFocussedTopicNode(), a.get());
    std::unique_ptr<QMenu> expanded(canvas()->levelsContextMenu(nullptr));
    ASSERT_TRUE(expanded);
    EXPECT_EQ(menuTitles(expanded.get()), QStringList({"Collapse/0", "Show One Level/1", "Show Two Levels/2",
                                                       "Show All Levels/3", "Focus On Topic/4"}));
    EXPECT_EQ(VLObject::objectFromVariant(expanded->actions().first()->data()), a.get());
    a->view()->setIsExpanded(false);
    std::unique_ptr<QMenu> collapsed(canvas()->levelsContextMenu(nullptr));
    EXPECT_EQ(menuTitles(collapsed.get()),
              QStringList({"Show One Level/1", "Show Two Levels/2", "Show All Levels/3", "Focus On Topic/4"}));

    // Choosing an item selects the topic alone, then acts on it.
    map->replaceTopicNodeSelectionWithTopicNodes({b.get(), b1.get()});
    collapsed->actions().at(2)->trigger(); // Show All Levels
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{a.get()});
    EXPECT_EQ(expansion(), "central+ A+ A1+ FA+ B+");
}

// The levels action by tag, on the item's topic or, for an item naming
// none, on the selection; bad tags and topics gone from the map do nothing.
TEST_F(CanvasLevels, LevelsActionByTag)
{
    struct Case
    {
        const char *what;
        int tag;
        NodePtr CanvasLevels::*target; // none: the selection (A1 and B)
        const char *before;            // A1 and B collapsed when '-'
        const char *after;
    };
    const Case cases[] = {
        {"collapse", 0, &CanvasLevels::a, "", "central+ A- A1+ FA+ B+"},
        {"one level", 1, &CanvasLevels::central, "", "central+ A- A1+ FA+ B-"},
        {"two levels", 2, &CanvasLevels::central, "A1-", "central+ A+ A1- FA+ B+"},
        {"two levels from a collapsed child", 2, &CanvasLevels::a, "A-", "central+ A+ A1+ FA+ B+"},
        {"all levels", 3, &CanvasLevels::central, "A1- B-", "central+ A+ A1+ FA+ B+"},
        {"focus keeps the branch and its ancestors", 4, &CanvasLevels::a1, "", "central+ A+ A1+ FA- B-"},
        {"the selection collapses", 0, nullptr, "", "central+ A+ A1- FA+ B-"},
        {"an unknown tag", 7, &CanvasLevels::a, "", "central+ A+ A1+ FA+ B+"},
    };
    canvas();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        central->view()->recursivelySetExpanded(true);
        fa->view()->setIsExpanded(true);
        if (QString(c.before).contains("A1-"))
            a1->view()->setIsExpanded(false);
        if (QString(c.before).contains("B-"))
            b->view()->setIsExpanded(false);
        if (QString(c.before).contains("A-"))
            a->view()->setIsExpanded(false);
        settle();
        map->replaceTopicNodeSelectionWithTopicNodes({a1.get(), b.get()});
        VLDTopicNode *target = c.target ? (this->*c.target).get() : nullptr;
        canvas()->expandChildrenLevels(c.tag, target);
        EXPECT_EQ(expansion(), c.after);
        if (target)
            EXPECT_EQ(map->selectedTopicNodes(), (c.tag >= 0 && c.tag <= 4)
                                                     ? QList<VLDTopicNode *>{target}
                                                     : QList<VLDTopicNode *>({a1.get(), b.get()}));
        settle();
    }

    // A topic that has left the map is nothing to act on.
    const NodePtr gone = b;
    central->removeChild(gone);
    settle();
    map->replaceTopicNodeSelectionWithTopicNodes({a.get()});
    canvas()->expandChildrenLevels(0, gone.get());
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{a.get()});
    EXPECT_TRUE(a->view()->isExpanded());
}

// "Show Two Levels": hidden children grow out of the topic, grandchildren
// appear without an intent, nodes deeper than two levels shrink into their
// grandchild ancestor.
TEST_F(CanvasLevels, TwoLevelsIntents)
{
    canvas();
    central->view()->setIsExpanded(false);
    settle();
    clearIntents();
    canvas()->expandChildrenLevels(2, central.get());
    QString related;
    EXPECT_EQ(intentOf(a, &related), VLAnimationIntent::VLAnimationIntentGrow);
    EXPECT_EQ(related, central->vlObjectId());
    EXPECT_EQ(intentOf(b), VLAnimationIntent::VLAnimationIntentGrow);
    EXPECT_EQ(intentOf(a1), -1);
    EXPECT_EQ(intentOf(b1), -1);

    central->view()->recursivelySetExpanded(true);
    settle();
    clearIntents();
    canvas()->expandChildrenLevels(2, central.get());
    EXPECT_EQ(intentOf(a1a, &related), VLAnimationIntent::VLAnimationIntentCollapse);
    EXPECT_EQ(related, a1->vlObjectId());
    EXPECT_EQ(intentOf(a1), -1);
}

} // namespace
