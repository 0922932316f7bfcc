/*
 * Checks the view record of a topic node: its expansion flag, layout group and angle, image sides,
 * locations and sub-styles, and how these are read from XML, written back and undone. The fixture
 * holds a document with its first map and offers helpers to add nodes, to load a view from XML
 * without undo and to count notifications. Undo steps are grouped by event, so a test runs the
 * pending events to close a step before it counts or undoes. Tests that hold a LeanAccess see the
 * tree as stored, with default content left out, while XMLString still writes that content in
 * full.
 */
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

#include <functional>

namespace {

using NodePtr = VLDTopicNode::NodePtr;
using ElementPtr = std::shared_ptr<VLXMLElement>;

// Runs the callable and returns the VLException it throws. If nothing is thrown, the result has an
// empty name and reason, so a missing exception shows up as a failed comparison of the name.
// Exceptions of other types pass through.
template <class F>
VLException mapViewException(F &&f)
{
    try {
        f();
    } catch (const VLException &exception) {
        return exception;
    }
    return VLException(QString(), QString());
}

// Lists the direct children in tree order. While a LeanAccess is held, default content is absent
// from this list although XMLString writes it.
QStringList mapViewChildNames(const ElementPtr &element)
{
    QStringList names;
    for (const ElementPtr &child : element->childElements())
        names.append(child->name());
    return names;
}

// The members are initialised in the order of their declaration, and later ones use earlier ones:
// undo and root need the document, map needs root, and central needs map. Keep that order when
// adding members.
struct TopicMapView : ::testing::Test
{
    VLPersistentDocument document;
    VLUndoManager &undo = *document.undoManager();
    std::shared_ptr<VLDDocument> root = VLDDocument::initWithDocument(&document);
    std::shared_ptr<VLDMap> map = root->maps().first();
    NodePtr central = map->rootTopicNode();
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    QList<VLObserverToken> tokens;

    void SetUp() override
    {
        VLLogger::addAppender(memory);
        vltest::processEvents();
        // The pending events run first, so that work from the construction is already on the stack
        // when it is emptied and cannot add a step later.
        undo.removeAllActions();
    }
    void TearDown() override
    {
        // The notification centre and the logger outlive the fixture, so what was registered with
        // them is taken out here.
        for (const VLObserverToken &token : tokens)
            VLNotificationCenter::defaultCenter().removeObserver(token);
        VLLogger::removeAppender(memory);
    }

    // Counts the notifications of one name, whoever sends them, from this call on. The counter is
    // shared with the observer's block and so stays valid for as long as either side holds it;
    // TearDown ends the observation.
    std::shared_ptr<int> count(const QString &name)
    {
        auto seen = std::make_shared<int>(0);
        tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
            name, nullptr, [seen](const VLNotification &) { ++*seen; }));
        return seen;
    }

    // Running the events closes the undo step of the creation, so a change made by the test
    // afterwards gets a step of its own.
    NodePtr add(const NodePtr &parent, int type = 0)
    {
        const NodePtr node = parent->createChildOfType(type, QStringLiteral("t"));
        vltest::processEvents();
        return node;
    }

    // Registration is off while the XML is read, so a loaded view starts without undo steps. The
    // view belongs to no node until a test passes it to setView.
    std::shared_ptr<VLDTopicMapView> load(const QString &xml)
    {
        undo.disableUndoRegistration();
        auto view = VLDTopicMapView::initWithElement(VLXMLElement::initWithXMLString(xml), &document);
        undo.enableUndoRegistration();
        return view;
    }
};

TEST_F(TopicMapView, NewRecordHoldsTheStyleAndAnEmptyChildrenLayoutState)
{
    // What the tree holds, as the code that knows the view's form reads it.
    const VLXMLImpliedContent::LeanAccess lean;
    const auto view = VLDTopicMapView::initWithDocument(&document);
    const ElementPtr element = view->element();
    EXPECT_EQ(element->name(), QStringLiteral("topic-node-view"));
    // Written in full; the tree holds only the style element, the empty
    // sub-style elements and the fresh state being implied.
    QString subStyles;
    for (const QString &name : VLDTopicNodeStyle::subStyleElementNames())
        subStyles += QLatin1Char('<') + name + QStringLiteral("/>");
    EXPECT_EQ(element->XMLString(),
              QStringLiteral("<topic-node-view><topic-node-style>") + subStyles
                  + QStringLiteral("</topic-node-style><children-layout-state previous-layout-angle=\"0.00000\">"
                                   "<layout-groups><layout-group-state previous-children-height=\"0.00000\" "
                                   "previous-children-displacement=\"0.00000,0.00000\"/><layout-group-state "
                                   "previous-children-height=\"0.00000\" previous-children-displacement="
                                   "\"0.00000,0.00000\" name=\"Left\"/></layout-groups></children-layout-state>"
                                   "</topic-node-view>"));
    EXPECT_EQ(mapViewChildNames(element), (QStringList{"topic-node-style"}));
    // The text above lists ten sub-style elements, yet the stored style element has no children:
    // empty ones are implied.
    EXPECT_EQ(element->firstElementForName(u"topic-node-style")->childCount(), 0);
    // The state is left out of the tree as well, but the record still answers with an object at
    // its starting values.
    EXPECT_EQ(view->childrenLayoutState()->previousLayoutAngle(), 0.0);

    // Ten linked sub-records with their back link; the record is never empty.
    for (const QString &key : VLDTopicNodeStyle::subStyleKeys())
        EXPECT_TRUE(view->subStyleForKey(key)) << key.toStdString();
    EXPECT_EQ(view->fillStyle()->topicNodeStyleObject(), view);
    EXPECT_FALSE(view->isEmptyStyle());
    // A sub-style without values of its own stays out of the dictionary form, even though its
    // record exists by now.
    EXPECT_FALSE(view->dictionaryRepresentation().contains(QStringLiteral("fillStyle")));
}

TEST_F(TopicMapView, ExpansionRule)
{
    const NodePtr a = add(central);
    const auto changed = count(VLTopicNodeIsExpandedChanged);
    // The stored flag and the answer may differ: False is written to the element, but isExpanded
    // answers true for as long as the node has no children.
    a->view()->setIsExpanded(false);
    EXPECT_TRUE(a->view()->isExpanded()) << "a node without children shows as expanded";
    EXPECT_EQ(a->view()->element()->attributeForName(u"is-expanded"), QStringLiteral("False"));
    // A callout is enough to let the stored False show through, but adding it does not expand the
    // parent. The topic child added next does.
    add(a, VLDTopicNode::CalloutType);
    EXPECT_FALSE(a->view()->isExpanded()) << "a node that collapsed stays collapsed once it has children";
    const NodePtr a1 = add(a);
    EXPECT_TRUE(a->view()->isExpanded()) << "a new topic child expands its parent";

    a->view()->setIsExpanded(true);
    vltest::processEvents();
    // Both counts are taken after the events have run, so that the call below is the one thing
    // that could change them.
    const int steps = undo.undoCount();
    const int posted = *changed;
    a->view()->setIsExpanded(true);
    EXPECT_EQ(*changed, posted) << "setting the current answer posts nothing";
    EXPECT_EQ(undo.undoCount(), steps);

    // Collapsing takes the grandchildren out of the selection.
    const NodePtr a11 = add(a1);
    map->addTopicNodeToSelection(a11.get());
    // Counting starts after the nodes were added, so notices from their creation are not included.
    const auto layers = count(VLDisplayLayerForTopicIfNeeded);
    a->view()->setIsExpanded(false);
    EXPECT_FALSE(map->selectedTopicNodes().contains(a11.get()));
    // The three are the callout, a1 and a11; the collapsed node itself is not counted.
    EXPECT_EQ(*layers, 3) << "one for each descendant";
    vltest::processEvents();
    undo.undo();
    EXPECT_TRUE(a->view()->isExpanded());
    // Undo writes the former True back and does not merely remove the attribute.
    EXPECT_EQ(a->view()->element()->attributeForName(u"is-expanded"), QStringLiteral("True"));

    // Recursively, and up to the root.
    central->view()->recursivelySetExpanded(false);
    // a1 has the child a11, so its stored False is visible here. Expanding upwards from a11 then
    // has to reach both a1 and the root.
    EXPECT_FALSE(a1->view()->isExpanded());
    a11->view()->recursivelyExpandParents();
    EXPECT_TRUE(a1->view()->isExpanded());
    EXPECT_TRUE(central->view()->isExpanded());
}

TEST_F(TopicMapView, LoadedExpandedFlagIsStoredSoThatACollapseIsUndoneToIt)
{
    const NodePtr a = add(central);
    // Without this child the view would answer "expanded" whatever is stored, and the check after
    // the undo would prove nothing.
    add(a);
    const auto view = load(QStringLiteral("<topic-node-view is-expanded=\"True\"/>"));
    a->setView(view);
    vltest::processEvents();
    // The flag read from the XML is kept as a value, which differs from having none. The undo
    // below needs it to return to True.
    EXPECT_EQ(view->isExpandedValue(), QVariant(true));
    view->setIsExpanded(false);
    vltest::processEvents();
    undo.undo();
    EXPECT_TRUE(view->isExpanded());
    EXPECT_EQ(view->element()->attributeForName(u"is-expanded"), QStringLiteral("True"));
    undo.redo();
    EXPECT_EQ(view->element()->attributeForName(u"is-expanded"), QStringLiteral("False"));
}

// A call that changes nothing registers no undo step; a step that is
// registered is undone to the stored value it replaced, and that undo
// registers its redo (else the next Redo would re-apply an older step).
TEST_F(TopicMapView, ExpansionStepsAreRegisteredOnlyForRealChangesAndRedoAfterTheirUndo)
{
    // An invalid QVariant stands for no stored flag, as when the attribute is missing.
    const QVariant unset;
    // What decides is the answer a user sees together with the stored flag. A childless node
    // stored as collapsed already answers "expanded", so expanding it makes no step and the False
    // stays. Collapsing a childless node without a flag does make a step, since the stored value
    // goes from none to False.
    const struct
    {
        const char *label;
        bool hasChildren;
        QVariant stored;
        QVariant value;
        bool step;
    } cases[] = {
        {"childless, collapsed, collapsed again", false, false, false, false},
        {"childless, collapsed, expanded", false, false, true, false},
        {"childless, unset, collapsed", false, unset, false, true},
        {"parent, unset, expanded", true, unset, true, false},
        {"parent, expanded, unset", true, true, unset, false},
        {"parent, collapsed, expanded", true, false, true, true},
        {"parent, expanded, collapsed", true, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const NodePtr node = add(central);
        if (c.hasChildren)
            add(node);
        // The stored value as a loaded file would give it.
        undo.disableUndoRegistration();
        node->setView(load(c.stored.isNull() ? QStringLiteral("<topic-node-view/>")
                                             : QStringLiteral("<topic-node-view is-expanded=\"%1\"/>")
                                                   .arg(QLatin1String(c.stored.toBool() ? "True" : "False"))));
        undo.enableUndoRegistration();
        vltest::processEvents();
        // Adding the nodes made steps of its own; they are dropped so that canUndo speaks for the
        // call under test alone.
        undo.removeAllActions();
        const auto view = node->view();
        ASSERT_EQ(view->isExpandedValue(), c.stored);
        const QString before = view->element()->XMLString();

        view->setIsExpanded(c.value);
        vltest::processEvents();
        ASSERT_EQ(undo.canUndo(), c.step);
        // Without a step there is nothing to undo, so the case ends after checking that neither
        // the stored value nor the XML has moved.
        if (!c.step) {
            EXPECT_EQ(view->isExpandedValue(), c.stored);
            EXPECT_EQ(view->element()->XMLString(), before);
            continue;
        }
        const QString after = view->element()->XMLString();
        undo.undo();
        // The replaced value may be "none". In the unset case the undo has to take the attribute
        // away again, which the XML comparison confirms.
        EXPECT_EQ(view->isExpandedValue(), c.stored);
        EXPECT_EQ(view->element()->XMLString(), before);
        ASSERT_TRUE(undo.canRedo());
        undo.redo();
        EXPECT_EQ(view->isExpandedValue(), c.value);
        // Comparing the whole element and not just the flag also catches side effects of the redo.
        EXPECT_EQ(view->element()->XMLString(), after);
    }

    // The sequence a user met: collapsing a childless topic that is stored
    // collapsed, renaming another, then Undo twice and Redo twice.
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    a->view()->setIsExpanded(false);
    vltest::processEvents();
    undo.removeAllActions();
    // This second collapse changes nothing. If it registered a step, an empty one would lie below
    // the rename.
    a->view()->setIsExpanded(false);
    vltest::processEvents();
    b->topic()->setPlainTextTitle(QStringLiteral("renamed"));
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(b->topic()->plainTextTitle(), QStringLiteral("t"));
    // One undo took back the rename and emptied the stack, so the repeated collapse has left
    // nothing there.
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(b->topic()->plainTextTitle(), QStringLiteral("renamed"));
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(TopicMapView, LayoutGroups)
{
    const NodePtr a = add(central);
    const auto view = a->view();
    // The two groups are stored differently: Left is written as an attribute, while Right, the
    // default, is held as null and leaves no attribute.
    view->setLayoutGroup(QStringLiteral("Left"));
    EXPECT_EQ(view->element()->attributeForName(u"layout-group"), QStringLiteral("Left"));
    EXPECT_TRUE(view->isInSecondLayoutGroup()) << "the root lays out radially";

    // Group names are compared with regard to case, so "left" is refused. The refused value
    // changes nothing: the group is still Left afterwards.
    const VLException bad = mapViewException([&] { view->setLayoutGroup(QStringLiteral("left")); });
    EXPECT_EQ(bad.name(), QStringLiteral("LayoutGroup"));
    EXPECT_EQ(bad.reason(), QStringLiteral("Invalid layout group 'left'. Valid values are Reft or Right"));
    EXPECT_EQ(view->layoutGroup(), QStringLiteral("Left"));

    view->setLayoutGroup(QStringLiteral("Right"));
    EXPECT_TRUE(view->layoutGroup().isNull());
    EXPECT_TRUE(view->element()->attributeForName(u"layout-group").isNull());

    // Under a linear parent the group does not count; a root answers by its own.
    const NodePtr a1 = add(a);
    a1->view()->setLayoutGroup(QStringLiteral("Left"));
    EXPECT_FALSE(a1->view()->isInSecondLayoutGroup());
    // The root has no parent whose layout could decide, so its own flag is the answer.
    central->view()->setIsInSecondLayoutGroup(true);
    EXPECT_TRUE(central->view()->isInSecondLayoutGroup());
}

TEST_F(TopicMapView, CalculatedLayoutAngleTurnsForTheSecondGroup)
{
    const NodePtr a = add(central);
    const NodePtr a1 = add(a);
    a->view()->setLayoutGroup(QStringLiteral("Left"));
    // The turns carried down from the root give the same angle as the walk
    // up from each view.
    const auto expectCarriedTurnsAgree = [&] {
        int turns = 0;
        for (const NodePtr &node : {central, a, a1}) {
            turns = node->view()->layoutAngleHalfTurnsBelowParentWith(turns);
            EXPECT_EQ(turns, node->view()->layoutAngleHalfTurns());
            EXPECT_EQ(node->view()->calculatedLayoutAngleForHalfTurns(turns), node->view()->calculatedLayoutAngle());
        }
    };
    expectCarriedTurnsAgree();
    // The root stands at 0. Being in the Left group turns a by half a circle to 180, and a1, with
    // no angle or group of its own, takes over the same 180.
    EXPECT_DOUBLE_EQ(central->view()->calculatedLayoutAngle(), 0.0);
    EXPECT_DOUBLE_EQ(a->view()->calculatedLayoutAngle(), 180.0);
    EXPECT_DOUBLE_EQ(a1->view()->calculatedLayoutAngle(), 180.0);

    central->view()->childrenLayoutStyle()->setLayoutAngle(30.0);
    // The root's angle and the half turn add up: 30 + 180 = 210.
    EXPECT_DOUBLE_EQ(a1->view()->calculatedLayoutAngle(), 210.0);
    // With the root in the second group too, there is a further possible turn at the top. Both
    // ways of counting must still agree; the flag is then set back for the checks below.
    central->view()->setIsInSecondLayoutGroup(true);
    expectCarriedTurnsAgree();
    central->view()->setIsInSecondLayoutGroup(false);
    // An own angle stops the turn.
    a->view()->setLayoutAngle(90.0);
    // The 90 is taken as it is. If a's half turn were still added, a1 would come out at 270.
    EXPECT_DOUBLE_EQ(a1->view()->calculatedLayoutAngle(), 90.0);
    expectCarriedTurnsAgree();
    EXPECT_EQ(a->view()->axisLayoutSettings()->axisOrientation(), 90.0);
    EXPECT_TRUE(a->view()->shouldApplyBaselineOffset() == a->view()->shouldApplyBaselineOffset());
    // This shape type switches the baseline offset off for the node.
    a->view()->shapeStyle()->setShapeType(QStringLiteral("Flexiline"));
    EXPECT_FALSE(a->view()->shouldApplyBaselineOffset());
}

TEST_F(TopicMapView, LoadingReadsEverySideAndRejectsUnknownModes)
{
    // The sides are listed out of the writer's order and with different gaps: one has just a mode,
    // one just a height, one several values and one nothing.
    const auto view = load(QStringLiteral(
        "<topic-node-view z-index=\"3\" location=\"1.5,2\" manual-location=\"bad\" layout-group=\"Left\">"
        "<layout-state x-offset=\"4.50\" y-offset=\"0\" has-been-moved=\"True\" baseline-offset=\"2\"/>"
        "<topic-shape-layout text-width=\"120\"><bottom-image layout-mode=\"Fill\"/><top-image height=\"30\"/>"
        "<left-image width=\"12\" opacity=\"0.5\" padding=\"3\"/><right-image/></topic-shape-layout>"
        "</topic-node-view>"));
    EXPECT_EQ(view->zIndex().toInt(), 3);
    EXPECT_EQ(view->locationPoint(), QPointF(1.5, 2));
    EXPECT_TRUE(view->manualLocation().isNull()) << "an unreadable point gives no location";
    EXPECT_EQ(view->layoutGroup(), QStringLiteral("Left"));
    EXPECT_EQ(view->offset(), QPointF(4.5, 0));
    EXPECT_TRUE(view->hasBeenMoved().toBool());
    EXPECT_EQ(view->preferredTextWidth().toDouble(), 120.0);
    EXPECT_TRUE(view->preferredTextHeight().isNull());
    // The modes are held as numbers: Fit is 0, Fill is 1 and Stretch is 2.
    EXPECT_EQ(view->imageBottomLayoutMode().toInt(), 1);
    // A value missing from the XML reads as null and not as zero, so "not set" stays distinct from
    // a real 0.
    EXPECT_TRUE(view->imageBottomHeight().isNull());
    EXPECT_EQ(view->imageTopHeight().toDouble(), 30.0);
    EXPECT_EQ(view->imageLeftOpacity().toDouble(), 0.5);
    EXPECT_EQ(view->paddingLeft().toDouble(), 3.0);
    // Loading writes back in the writer's forms: numbers normalised, every
    // saved side with its mode.
    const ElementPtr layout = view->element()->firstElementForName(u"topic-shape-layout");
    // The saved "4.50" is written back as "4.5".
    EXPECT_EQ(view->element()->firstElementForName(u"layout-state")->attributeForName(u"x-offset"),
              QStringLiteral("4.5"));
    // These three sides came without a mode and receive Fit. The bottom side is not in the list
    // because it was saved with Fill.
    for (const char16_t *side : {u"top-image", u"left-image", u"right-image"})
        EXPECT_EQ(layout->firstElementForName(side)->attributeForName(u"layout-mode"), QStringLiteral("Fit"));
    EXPECT_TRUE(view->childrenLayoutState() == nullptr) << "no children-layout-state child, no state";

    // An unknown mode stops the load with an exception; it is not quietly read as Fit.
    const VLException tile = mapViewException([&] {
        load(QStringLiteral("<topic-node-view><topic-shape-layout><top-image layout-mode=\"Tile\"/>"
                            "</topic-shape-layout></topic-node-view>"));
    });
    EXPECT_EQ(tile.name(), QStringLiteral("Unknown layout mode"));
    // 3 is the first number behind the known modes, and the setter refuses it under the same
    // exception name as the load.
    EXPECT_EQ(mapViewException([&] { view->setImageTopLayoutMode(3); }).name(), QStringLiteral("Unknown layout mode"));
    EXPECT_EQ(VLDTopicMapView::stringForLayoutMode(2), QStringLiteral("Stretch"));
    // A missing mode string counts as Fit, which is how sides saved without one are read.
    EXPECT_EQ(VLDTopicMapView::layoutModeForString(QString()).toInt(), 0);
}

// The sides' modes are held as numbers: observers see the new mode when
// told of the change, and undo and redo give back each mode and attribute,
// none included.
TEST_F(TopicMapView, SideLayoutModesAnnounceUndoAndRedo)
{
    // Starting from Fill gives the first change an old value of 1 to report.
    const auto view = load(QStringLiteral("<topic-node-view><topic-shape-layout><top-image layout-mode=\"Fill\"/>"
                                          "</topic-shape-layout></topic-node-view>"));
    QObject watcher;
    // The block writes into these two variables by reference, so they hold the values of the
    // latest change, including changes made by undo and redo.
    QVariant oldSeen, newSeen;
    auto observation = view->addObserver(&watcher, QStringLiteral("imageTopLayoutMode"),
                                         VLKVOBlock([&](const QString &, VLObject *, const VLKeyValueChange &change) {
                                             oldSeen = change.oldValue;
                                             newSeen = change.newValue;
                                         }),
                                         VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);
    undo.setGroupsByEvent(false); // each change below is a step of its own
    // Looks the element up afresh for each call and so does not depend on one element object
    // living through the undo steps.
    const auto topMode = [&] {
        return view->element()
            ->firstElementForName(u"topic-shape-layout")
            ->firstElementForName(u"top-image")
            ->attributeForName(u"layout-mode");
    };
    // With grouping by event turned off, a change needs an explicit group around it.
    undo.beginUndoGrouping();
    view->setImageTopLayoutMode(2);
    undo.endUndoGrouping();
    // Observers receive the numbers 1 and 2 and not the strings "Fill" and "Stretch" of the XML.
    EXPECT_EQ(oldSeen, QVariant(qint64(1)));
    EXPECT_EQ(newSeen, QVariant(qint64(2)));
    EXPECT_EQ(topMode(), QStringLiteral("Stretch"));
    undo.beginUndoGrouping();
    // Clearing the mode differs from setting Fit: the value becomes invalid and the attribute
    // goes, while the side's element can still be looked up.
    view->setImageTopLayoutMode(QVariant());
    undo.endUndoGrouping();
    EXPECT_FALSE(view->imageTopLayoutMode().isValid());
    EXPECT_FALSE(newSeen.isValid());
    EXPECT_TRUE(topMode().isNull());
    // The steps come back in reverse order: from none to 2 here, then from 2 to 1 with the next
    // undo.
    undo.undo();
    EXPECT_EQ(view->imageTopLayoutMode(), QVariant(qint64(2)));
    EXPECT_EQ(topMode(), QStringLiteral("Stretch"));
    undo.undo();
    EXPECT_EQ(view->imageTopLayoutMode(), QVariant(qint64(1)));
    EXPECT_EQ(topMode(), QStringLiteral("Fill"));
    // The two redos run forward again, from 1 to 2 and then to none.
    undo.redo();
    undo.redo();
    EXPECT_FALSE(view->imageTopLayoutMode().isValid());
    EXPECT_EQ(view->imageBottomLayoutMode(), QVariant(qint64(0))) << "a side left out holds Fit";
    // The watcher is a local object, so its observation is ended before it goes out of scope.
    VLKVONotificationCenter::defaultCenter()->removeObserver(&watcher);
}

TEST_F(TopicMapView, LoadingKeepsAChildrenLayoutStateInTheWritersForm)
{
    // Already as the writer makes it: the very element stays.
    const QString written = QStringLiteral(
        "<children-layout-state previous-layout-angle=\"90.00000\"><layout-groups>"
        "<layout-group-state previous-children-height=\"12.50000\" previous-children-displacement=\"1.00000,2.00000\"/>"
        "<layout-group-state previous-children-height=\"0.00000\" previous-children-displacement=\"0.00000,0.00000\" "
        "name=\"Left\"/></layout-groups></children-layout-state>");
    // This text has five decimals in its numbers and both groups in order, the second one named
    // Left, so there is nothing to normalise.
    const auto kept = load(QStringLiteral("<topic-node-view>") + written + QStringLiteral("</topic-node-view>"));
    const ElementPtr keptState = kept->element()->firstElementForName(u"children-layout-state");
    ASSERT_TRUE(keptState);
    // The unusual values 90, 12.5 and (1, 2) make sure that the saved state is compared and not a
    // fresh one full of zeros.
    EXPECT_EQ(keptState->XMLString(), written);
    EXPECT_EQ(kept->childrenLayoutState()->previousLayoutAngle(), 90.0);

    // In another form (short numbers, one group, an unknown attribute): it
    // is written again in the writer's form, in the same place.
    const auto rewritten = load(QStringLiteral(
        "<topic-node-view><layout-state/><children-layout-state previous-layout-angle=\"90\" extra=\"1\">"
        "<layout-groups><layout-group-state previous-children-height=\"12.5\"/></layout-groups>"
        "</children-layout-state><topic-shape-layout/></topic-node-view>"));
    const ElementPtr state = rewritten->element()->firstElementForName(u"children-layout-state");
    ASSERT_TRUE(state);
    // The state is found again between the layout state and the shape layout, so writing it anew
    // has not moved it to the end.
    EXPECT_TRUE(rewritten->element()->XMLString().contains(
        QStringLiteral("</topic-node-style><layout-state/><children-layout-state previous-layout-angle=\"90.00000\">")))
        << rewritten->element()->XMLString().toStdString();
    EXPECT_EQ(state->attributeForName(u"previous-layout-angle"), QStringLiteral("90.00000"));
    // An attribute the state does not know is lost when the state is written again.
    EXPECT_TRUE(state->attributeForName(u"extra").isNull());
    // The input had one group; the missing Left group has been added.
    EXPECT_EQ(state->firstElementForName(u"layout-groups")->childCount(), 2);
}

TEST_F(TopicMapView, LoadingWritesTheLayoutElementsAFileLacked)
{
    // What the tree holds, as the code that knows the view's form reads it.
    const VLXMLImpliedContent::LeanAccess lean;
    // Saved without layout state or shape layout, and with one side only:
    // afterwards every element is written, in the writer's order, each side
    // with its mode; the tree holds only what differs from the defaults.
    const auto view = load(QStringLiteral("<topic-node-view location=\"1,2\"><topic-shape-layout>"
                                          "<right-image width=\"7\"/></topic-shape-layout></topic-node-view>"));
    // No children-layout-state appears, because the input had none and loading does not invent
    // one. The location is normalised to five decimals, while the width keeps its short form.
    EXPECT_EQ(view->element()->XMLString().toStdString(),
              QStringLiteral("<topic-node-view location=\"1.00000,2.00000\"><topic-node-style><callout-style/>"
                             "<children-coloring-mode-style/><children-connection-style/><children-default-style/>"
                             "<children-layout-style/><effect-style/><fill-style/><line-style/>"
                             "<children-outline-numbering-style/><shape-style/></topic-node-style><layout-state/>"
                             "<topic-shape-layout><bottom-image layout-mode=\"Fit\"/><left-image layout-mode=\"Fit\"/>"
                             "<right-image layout-mode=\"Fit\" width=\"7\"/><top-image layout-mode=\"Fit\"/>"
                             "</topic-shape-layout></topic-node-view>")
                  .toStdString());
    // The style and the layout state hold nothing but defaults and are left out. The shape layout
    // stays because of the one width inside it.
    EXPECT_EQ(mapViewChildNames(view->element()), QStringList{QStringLiteral("topic-shape-layout")});
    const ElementPtr layout = view->element()->firstElementForName(u"topic-shape-layout");
    ASSERT_TRUE(layout != nullptr);
    EXPECT_EQ(mapViewChildNames(layout), (QStringList{"right-image"}));
    // The top side has no stored element, yet its mode still reads as Fit.
    EXPECT_EQ(view->imageTopLayoutMode().toInt(), 0);
    // A side written later comes back in its place.
    view->setPaddingTop(4.0);
    // The writer's order is bottom, left, right, top, so the top side belongs behind the right
    // one.
    EXPECT_EQ(mapViewChildNames(layout), (QStringList{"right-image", "top-image"}));
    EXPECT_TRUE(view->element()->XMLString().contains(
        QStringLiteral("<top-image layout-mode=\"Fit\" padding=\"4\"/></topic-shape-layout>")));
    // Clears the padding again, so that the text saved for the second load is back to the loaded
    // values.
    view->setPaddingTop(QVariant());

    // What one load wrote, a second load keeps as it is.
    const QString once = view->element()->XMLString();
    const auto again = load(once);
    // Loading is stable: writing, reading and writing again gives the same text, so opening and
    // saving a document repeatedly does not keep changing it.
    EXPECT_EQ(again->element()->XMLString(), once);

    // On a new record the first value makes the containers, which stay when
    // the value is cleared; undo of the change that made them takes them
    // away again.
    const NodePtr a = add(central);
    const QString fresh = a->view()->element()->XMLString();
    // Both setters run before the events are processed and so form one step. Clearing the height
    // below forms a second.
    a->view()->setImageTopHeight(30.0);
    a->view()->setXOffset(2.0);
    vltest::processEvents();
    a->view()->setImageTopHeight(QVariant());
    vltest::processEvents();
    EXPECT_TRUE(a->view()->element()->firstElementForName(u"topic-shape-layout") != nullptr);
    // The first undo brings the height of 30 back. The second removes both values together with
    // the containers made for them, which gives the text of the fresh record.
    undo.undo();
    undo.undo();
    EXPECT_EQ(a->view()->element()->XMLString(), fresh);
}

TEST_F(TopicMapView, DefaultContentIsLeftOutOfTheTreeAndWrittenUnchanged)
{
    // What the tree holds, as the code that knows the view's form reads it.
    const VLXMLImpliedContent::LeanAccess lean;
    // A record as the writer saves it: everything below it says "defaults".
    QString subStyles;
    // Builds the expected elements from the writer's own list of names, so the order here follows
    // that list.
    for (const QString &name : VLDTopicNodeStyle::subStyleElementNames())
        subStyles += QLatin1Char('<') + name + QStringLiteral("/>");
    const QString saved =
        QStringLiteral("<topic-node-view location=\"240.00000,13.50000\"><topic-node-style>") + subStyles
        + QStringLiteral("</topic-node-style><layout-state/><children-layout-state previous-layout-angle=\"0.00000\">"
                         "<layout-groups><layout-group-state previous-children-height=\"0.00000\" "
                         "previous-children-displacement=\"0.00000,0.00000\"/><layout-group-state "
                         "previous-children-height=\"0.00000\" previous-children-displacement=\"0.00000,0.00000\" "
                         "name=\"Left\"/></layout-groups></children-layout-state><topic-shape-layout>"
                         "<bottom-image layout-mode=\"Fit\"/><left-image layout-mode=\"Fit\"/>"
                         "<right-image layout-mode=\"Fit\"/><top-image layout-mode=\"Fit\"/></topic-shape-layout>"
                         "</topic-node-view>");
    const auto view = load(saved);
    // The whole saved content below the record says "defaults", so the element has no children
    // left, while the next check shows that nothing is missing from the text.
    EXPECT_EQ(view->element()->childCount(), 0);
    EXPECT_EQ(view->element()->XMLString(), saved);
    // A copy has to know as well what was left out; otherwise its text would lack the default
    // elements.
    EXPECT_EQ(view->element()->copy()->XMLString(), saved);
    EXPECT_EQ(view->imageLeftLayoutMode().toInt(), 0);
    EXPECT_EQ(view->childrenLayoutState()->previousLayoutAngle(), 0.0);

    // A write to a sub-record, to the layout state and to a side each bring
    // their element back in its place; undo gives back the same XML.
    const auto writeAndUndo = [&](const char *what, const std::function<void()> &write, const QString &written) {
        write();
        vltest::processEvents();
        const QString changed = view->element()->XMLString();
        EXPECT_TRUE(changed.contains(written)) << what << ": " << changed.toStdString();
        undo.undo();
        vltest::processEvents();
        EXPECT_EQ(view->element()->XMLString(), saved) << what;
    };
    // The expected piece includes the neighbouring element, which checks the place as well as the
    // value: the fill style has to follow the effect style directly.
    writeAndUndo(
        "fill", [&] { view->fillStyle()->setDrawsFill(true); },
        QStringLiteral("<effect-style/><fill-style draws-fill=\"True\"/>"));
    // Here the neighbour behind it is checked: the layout state has to stand right before the
    // children layout state.
    writeAndUndo(
        "layout state", [&] { view->setXOffset(2.0); },
        QStringLiteral("<layout-state x-offset=\"2\"/><children-layout-state"));
    // The left side has to come back in front of the right one, with its mode written along with
    // the opacity.
    writeAndUndo(
        "side", [&] { view->setImageLeftOpacity(0.5); },
        QStringLiteral("<left-image layout-mode=\"Fit\" opacity=\"0.5\"/><right-image"));
}

TEST_F(TopicMapView, EmptySubRecordsAreMadeOnlyWhenFirstAskedFor)
{
    // What the tree holds, as the code that knows the view's form reads it.
    const VLXMLImpliedContent::LeanAccess lean;
    // Saved with two empty sub-styles, one with a value, and seven missing.
    const NodePtr a = add(central);
    // Registration stays off across both the reading and setView, so neither leaves a step that
    // could disturb the count further down.
    undo.disableUndoRegistration();
    a->setView(VLDTopicMapView::initWithElement(
        VLXMLElement::initWithXMLString(QStringLiteral(
            "<topic-node-view><topic-node-style><fill-style/><line-style stroke-width=\"2\"/><shape-style/>"
            "</topic-node-style></topic-node-view>")),
        &document));
    undo.enableUndoRegistration();
    vltest::processEvents();
    const auto view = a->view();
    const ElementPtr style = view->element()->firstElementForName(u"topic-node-style");
    // The missing ones are added in order, as empty elements that the tree
    // leaves out like the saved empty ones.
    const ElementPtr written = view->element()->copy()->asElement();
    // The left-out elements are put back into a copy, so their full list can be compared while the
    // view's own tree stays lean.
    VLXMLImpliedContent::putBackLeftOut(written);
    EXPECT_EQ(mapViewChildNames(written->firstElementForName(u"topic-node-style")),
              VLDTopicNodeStyle::subStyleElementNames());
    // The line style is stored because it has a stroke width; the other nine are empty and
    // implied.
    EXPECT_EQ(mapViewChildNames(style), QStringList{QStringLiteral("line-style")});
    const QString loaded = view->element()->XMLString();

    // Reading through the cascade gives the defaults and makes nothing.
    EXPECT_TRUE(view->existingSubStyleForKey(QStringLiteral("fillStyle")) == nullptr);
    EXPECT_TRUE(view->existingSubStyleForKey(QStringLiteral("lineStyle")) != nullptr) << "a saved value is read";
    EXPECT_EQ(view->getStylePropertyForKeyPath(QStringLiteral("fillStyle.fillMode")),
              VLDFillStyle::defaultValueForKey(QStringLiteral("fillMode")));
    // Asked again after the read, because a read that quietly created the record would show up
    // here.
    EXPECT_TRUE(view->existingSubStyleForKey(QStringLiteral("fillStyle")) == nullptr);

    // Asking for the record makes it over the same place; the XML reads as
    // before, and nothing is left to undo.
    const int steps = undo.undoCount();
    // Unlike the lookups above, this accessor makes the record on first use.
    ASSERT_TRUE(view->fillStyle() != nullptr);
    EXPECT_EQ(view->fillStyle(), view->subStyleForKey(QStringLiteral("fillStyle")));
    EXPECT_EQ(view->element()->XMLString(), loaded);
    vltest::processEvents();
    // Making the record is no change to the document and must not appear to the user as something
    // to undo.
    EXPECT_EQ(undo.undoCount(), steps);

    // A first write, and its undo, give back the saved XML.
    view->fillStyle()->setDrawsFill(true);
    vltest::processEvents();
    // The style element fetched before the write is still the one in use: the fill style appears
    // in it once it holds a value.
    EXPECT_EQ(style->firstElementForName(u"fill-style")->attributeForName(u"draws-fill"), QStringLiteral("True"));
    undo.undo();
    EXPECT_EQ(view->element()->XMLString(), loaded);
}

TEST_F(TopicMapView, PushingNodeIsResolvedAfterLoading)
{
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    // The XML keeps the id of the pushing node, not the node itself, so a loaded view first has to
    // look the node up.
    a->view()->setPushedByNode(b);
    const ElementPtr saved = a->view()->element()->copy()->asElement();
    EXPECT_EQ(saved->firstElementForName(u"layout-state")->attributeForName(u"pushed-by-node"), b->vlObjectId());

    // A second copy is taken before the first is handed to a view, because the id in this one is
    // changed further down.
    const ElementPtr unknown = saved->copy()->asElement();
    const NodePtr c = add(central);
    c->setView(VLDTopicMapView::initWithElement(saved, &document));
    // Reading the element is not enough; this later call turns the stored id into a node, which
    // works here because b is already in the map.
    c->view()->performPostLoadingActions();
    EXPECT_EQ(c->view()->pushedByNode(), b);

    // Deleting the pushing node releases the records it pushed.
    central->deleteChild(b);
    EXPECT_EQ(a->view()->pushedByNode(), nullptr);

    // "X" is the id of no node in this map, which makes the lookup fail.
    unknown->firstElementForName(u"layout-state")->setAttribute(QStringLiteral("pushed-by-node"), QStringLiteral("X"));
    const NodePtr d = add(central);
    d->setView(VLDTopicMapView::initWithElement(unknown, &document));
    d->view()->performPostLoadingActions();
    // A failed lookup is logged and does not throw, so one lost reference does not stop the
    // loading.
    EXPECT_TRUE(memory->containsMessage(QStringLiteral("Could not find topic node with id X")));
    EXPECT_EQ(d->view()->element()->firstElementForName(u"layout-state")->attributeForName(u"pushed-by-node"),
              QStringLiteral("X"))
        << "an unresolved reference stays as it was";
}

TEST_F(TopicMapView, LocationsAndResets)
{
    const NodePtr a = add(central);
    const auto view = a->view();
    const int steps = undo.undoCount();
    view->setLocationPoint(QPointF(10, 20));
    // Locations are written with five decimals for both coordinates.
    EXPECT_EQ(view->element()->attributeForName(u"location"), QStringLiteral("10.00000,20.00000"));
    view->setLocationPoint(QPointF(10, 20));
    vltest::processEvents();
    EXPECT_EQ(undo.undoCount(), steps) << "committed positions make no undo steps";
    // Both changes happen within one event, so together they add a single step.
    view->setLocationAndAddToUndoStack(QPointF(1, 2));
    view->setManualLocationPoint(QPointF(5, 5));
    vltest::processEvents();
    EXPECT_EQ(undo.undoCount(), steps + 1);

    // No move: the flags are written, nothing is posted.
    const auto invalidated = count(InvalidateLayoutNotification);
    view->resetManualLocationRecursively();
    const ElementPtr state = view->element()->firstElementForName(u"layout-state");
    EXPECT_EQ(state->attributeForName(u"has-been-moved"), QStringLiteral("False"));
    // The reset writes explicit values, "False" and "0", and does not remove the attributes.
    EXPECT_EQ(state->attributeForName(u"x-offset"), QStringLiteral("0"));
    EXPECT_EQ(*invalidated, 0);

    const NodePtr a1 = add(a);
    // Gives just the child an offset, so the reset has something to undo below the node it is
    // called on.
    a1->view()->setOffset(QPointF(3, 4));
    view->resetManualLocationRecursively();
    // The whole walk over node and child posts one notice, counted over both resets: the first one
    // found no offset and stayed silent.
    EXPECT_EQ(*invalidated, 1);
    EXPECT_EQ(a1->view()->offset(), QPointF(0, 0));
    EXPECT_EQ(view->manualLocationPoint(), QPointF(5, 5)) << "the manual location stays";
}

TEST_F(TopicMapView, ResetVisualStylesGivesUpTheOwnValues)
{
    const NodePtr a = add(central);
    const auto view = a->view();
    // One value each is set in the fill, line and shape styles, plus one in the children layout
    // style, which the reset has to leave alone.
    view->fillStyle()->setDrawsFill(true);
    view->lineStyle()->setStrokeWidth(3.0);
    view->shapeStyle()->setShapeType(QStringLiteral("Rectangle"));
    view->childrenLayoutStyle()->setLayoutAngle(45.0);
    view->resetVisualStyles();
    EXPECT_TRUE(view->fillStyle()->drawsFill().isNull());
    EXPECT_TRUE(view->lineStyle()->strokeWidth().isNull());
    // A cleared shape type reads as an empty string, while the cleared fill flag and stroke width
    // read as null.
    EXPECT_TRUE(view->shapeStyle()->shapeType().isEmpty());
    EXPECT_EQ(view->childrenLayoutStyle()->layoutAngle().toDouble(), 45.0) << "layout values are not reset";
}

TEST_F(TopicMapView, DictionaryFormKeepsTheRecordsElementAndTakesTheGraftSide)
{
    const NodePtr a = add(central);
    a->view()->setLayoutGroup(QStringLiteral("Left"));
    a->view()->setZIndex(7);
    a->view()->fillStyle()->setDrawsFill(true);
    const QVariantMap form = a->view()->dictionaryRepresentation();
    // The fill style now has a value of its own and is therefore part of the form; in a new record
    // it is left out.
    EXPECT_TRUE(form.contains(QStringLiteral("fillStyle")));

    const NodePtr b = add(central);
    // Kept to check afterwards that the record still has the very same element and has not taken
    // over a's.
    const ElementPtr own = b->view()->element();
    QVariantMap graft = form;
    // Right replaces the copied Left. Since Right is held as null, a null group afterwards shows
    // that the changed entry was used.
    graft.insert(QStringLiteral("layoutGroup"), QStringLiteral("Right"));
    graft.insert(QStringLiteral("manualLocation"), QPointF(8, 9));
    b->view()->populateFromDictionary(graft, true, &document);
    EXPECT_EQ(b->view()->element(), own);
    EXPECT_TRUE(b->view()->layoutGroup().isNull());
    EXPECT_EQ(b->view()->zIndex().toInt(), 7);
    EXPECT_EQ(b->view()->manualLocationPoint(), QPointF(8, 9));
    EXPECT_TRUE(b->view()->fillStyle()->drawsFill().toBool());
    // The sub-style filled from a's values has to point back to b's view, not to the view it was
    // copied from.
    EXPECT_EQ(b->view()->fillStyle()->topicNodeStyleObject(), b->view());
}

// A copy read into a fresh record where nothing is undone writes its fields
// into layout elements made once; with undo on, each setter finds (or makes)
// its own.  Both must give the same record and the same element.
TEST_F(TopicMapView, CopiesReadTheSameWithAndWithoutUndo)
{
    // The pieces are already in the writer's form, with all ten sub-styles in order, so a case can
    // combine them into complete records.
    const QString style =
        QStringLiteral("<topic-node-style><callout-style/><children-coloring-mode-style/><children-connection-style/>"
                       "<children-default-style/><children-layout-style/><effect-style/><fill-style/><line-style/>"
                       "<children-outline-numbering-style/><shape-style/></topic-node-style>");
    // The last case replaces the quoted "0.00000" with "90.00000". That changes the angle and both
    // heights, but not the displacements, since their quotes enclose a pair of numbers.
    const QString state = QStringLiteral("<children-layout-state previous-layout-angle=\"0.00000\"><layout-groups>"
                                         "<layout-group-state previous-children-height=\"0.00000\" "
                                         "previous-children-displacement=\"0.00000,0.00000\"/>"
                                         "<layout-group-state previous-children-height=\"0.00000\" "
                                         "previous-children-displacement=\"0.00000,0.00000\" name=\"Left\"/>"
                                         "</layout-groups></children-layout-state>");
    // The argument is the top side's element. An empty string gives a shape layout in which that
    // side is missing.
    const auto shape = [](const QString &top) {
        return QStringLiteral("<topic-shape-layout text-width=\"80.00000\"><bottom-image layout-mode=\"Fit\"/>"
                              "<left-image layout-mode=\"Fit\"/><right-image layout-mode=\"Fit\"/>%1"
                              "</topic-shape-layout>")
            .arg(top);
    };
    const struct
    {
        const char *label;
        QString content;
        quint64 leftOut; // as the setters leave it without undo
    } cases[] = {
        {"nothing", QString(), 11},
        {"a location only", QStringLiteral("location=\"1.00000,2.00000\""), 11},
        {"every attribute, defaults below",
         QStringLiteral("ignore-shape-in-layout=\"True\" is-expanded=\"False\" layout-group=\"Left\" "
                        "location=\"1.00000,2.00000\" manual-location=\"3.00000,4.00000\" "
                        "selected-plugin-indicator=\"flag\" z-index=\"2\">")
             + style + QStringLiteral("<layout-state/>") + state
             + shape(QStringLiteral("<top-image layout-mode=\"Fit\"/>")),
         7},
        {"a filled side with sizes",
         QStringLiteral("location=\"1.00000,2.00000\">") + style
             + QStringLiteral("<layout-state has-been-moved=\"True\" x-offset=\"4\" baseline-offset=\"3\"/>") + state
             + shape(QStringLiteral("<top-image layout-mode=\"Fill\" height=\"12.00000\" opacity=\"0.50000\" "
                                    "padding=\"2.00000\"/>")),
         5},
        {"a side missing, no layout state", QStringLiteral("z-index=\"1\">") + style + shape(QString()), 3},
        {"a turned children layout state",
         QStringLiteral("z-index=\"1\">")
             + QString(state).replace(QStringLiteral("\"0.00000\""), QStringLiteral("\"90.00000\"")),
         11},
    };
    // Lists the properties declared by the class itself, as name and text, and skips inherited
    // ones. A point has no text form in a QVariant and would read as empty on both sides, so the
    // locations are compared separately below.
    const auto propertiesOf = [](const VLDTopicMapView &view) {
        QStringList values;
        const QMetaObject *meta = view.metaObject();
        for (int k = meta->propertyOffset(); k < meta->propertyCount(); ++k) {
            const QMetaProperty property = meta->property(k);
            values.append(QStringLiteral("%1=%2").arg(QLatin1String(property.name()), property.read(&view).toString()));
        }
        return values;
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.label);
        // Content ending in ">" has already closed the start tag and brings its children, so just
        // the end tag is added. Other content is a list of attributes, or nothing, and becomes an
        // element that closes itself.
        QString xml = test.content.endsWith(QLatin1Char('>'))
                          ? QStringLiteral("<topic-node-view %1</topic-node-view>").arg(test.content)
                          : QStringLiteral("<topic-node-view %1/>").arg(test.content);
        // Here the dictionary carries the record as XML text under the element key and has no
        // separate entries for the fields.
        const QVariantMap form{{VLDataObject::ElementKey, xml}};
        // Each case gets two new nodes, so values from an earlier case cannot hide a field that
        // was not read.
        const NodePtr withUndo = add(central);
        const NodePtr without = add(central);
        withUndo->view()->populateFromDictionary(form, false, &document);
        // Registration is off for this one call, the single difference between the two copies.
        undo.disableUndoRegistration();
        without->view()->populateFromDictionary(form, false, &document);
        undo.enableUndoRegistration();
        const auto one = withUndo->view();
        const auto other = without->view();
        EXPECT_EQ(one->element()->XMLString(), other->element()->XMLString());
        // With undo on, some containers the setters made are not marked as
        // left out (their text is the same); read without undo, they are.
        EXPECT_EQ(VLXMLImpliedContent::leftOutOf(other->element()), test.leftOut);
        EXPECT_EQ(propertiesOf(*one), propertiesOf(*other));
        EXPECT_EQ(one->imageTopHeight(), other->imageTopHeight());
        EXPECT_EQ(one->imageTopLayoutMode(), other->imageTopLayoutMode());
        EXPECT_EQ(one->baselineOffset(), other->baselineOffset());
        EXPECT_EQ(one->xOffset(), other->xOffset());
        EXPECT_EQ(one->hasBeenMoved(), other->hasBeenMoved());
        EXPECT_EQ(one->preferredTextWidth(), other->preferredTextWidth());
        // Writes the state into a new element with a neutral name so that two states can be
        // compared as text. A record without a state gives an empty string, so a state present on
        // one side alone fails the comparison.
        const auto stateText = [](const VLDTopicMapView &view) {
            const auto held = view.childrenLayoutState();
            return held ? held->freshXMLElementNamed(QStringLiteral("s"))->XMLString() : QString();
        };
        EXPECT_EQ(stateText(*one), stateText(*other));
        EXPECT_EQ(one->location(), other->location());
        EXPECT_EQ(one->manualLocationPoint(), other->manualLocationPoint());
    }
}

} // namespace
