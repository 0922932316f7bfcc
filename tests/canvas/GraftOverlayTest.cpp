// Grafting: topic trees dragged over a real canvas (Qt drag events with
// real QMimeData sent to its viewport), the target, side and place the
// overlay finds, its preview, and what the drop does to the map and its
// undo history.  Offscreen, on the test grid (every topic 100 × 30):
// central (100, 100), A (250, 140), A1 (400, 180), B (250, 220).
#include "CanvasTestSupport.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLHyperlink.h"
#include "platform/VLArchiver.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

// Stands in for the toolbar's new-topic view as a drag's source: the
// overlay knows it by its class name.
class VLToolbarDragTopicView : public QObject
{
    Q_OBJECT
};

namespace {

using NodePtr = VLDTopicNode::NodePtr;

struct Graft : canvastest::GridMapFixture
{
    VLGraftOverlayView *overlay = nullptr;
    std::unique_ptr<QMimeData> data;
    bool entered = false;

    VLVTopicNodeVisual *visualOf(const NodePtr &node)
    {
        return canvas()->mapVisualController()->getTopicVisualForTopicNode(node.get());
    }
    // After the canvas is bound (binding selects anew).
    void selectAloneInMap(const NodePtr &node)
    {
        settle();
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(node.get());
    }
    void settle()
    {
        canvas()->mapVisualController()->layoutSynchronouslyForcingImmediateProcessing();
        vltest::processEvents();
        canvas()->setAnimationProportion(1.0);
        vltest::processEvents();
    }
    // The overlay opened as a drag of the given trees begins.
    void beginDrag(const QList<VLDTopicNode *> &nodes)
    {
        settle();
        beginDragWithTrees(map->dictionaryRepresentationOfTopicsInArray(nodes));
    }
    void beginDragWithTrees(const QVariantMap &trees)
    {
        beginDragWithBytes(VLArchiver::archivedDataWithRootObject(trees));
    }
    void beginDragWithBytes(const QByteArray &bytes)
    {
        settle();
        overlay = new VLGraftOverlayView(canvas());
        canvas()->addOverlay(overlay);
        data = std::make_unique<QMimeData>();
        data->setData(VLGraftOverlayView::TopicTreeType, bytes);
        entered = false;
    }
    QPoint at(QPointF mapPoint) { return canvas()->mapFromScene(mapPoint); }
    // The drag at a map point, through the canvas's viewport: the action
    // answered (none when refused).
    Qt::DropAction dragTo(QPointF mapPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        if (!entered) {
            QDragEnterEvent enter(at(mapPoint), actions, data.get(), Qt::LeftButton, modifiers);
            QApplication::sendEvent(canvas()->viewport(), &enter);
            entered = true;
        }
        QDragMoveEvent move(at(mapPoint), actions, data.get(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(canvas()->viewport(), &move);
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }
    void leave()
    {
        QDragLeaveEvent leaving;
        QApplication::sendEvent(canvas()->viewport(), &leaving);
        entered = false;
    }
    bool dropAt(QPointF mapPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        dragTo(mapPoint, modifiers);
        QDropEvent drop(at(mapPoint), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(canvas()->viewport(), &drop);
        vltest::processEvents();
        settle();
        return drop.isAccepted();
    }
    static QStringList titles(const QList<NodePtr> &nodes)
    {
        QStringList result;
        for (const NodePtr &node : nodes)
            result << (node->topic() ? node->topic()->plainTextTitle() : QStringLiteral("?"));
        return result;
    }
    QStringList childrenOf(const NodePtr &node) { return titles(node->children()); }
    // The whole tree as one line, for "nothing changed" checks.
    QString shapeOfMap()
    {
        QString text;
        for (const NodePtr &node : central->selfAndAllSubtopics())
            text += QStringLiteral("%1>%2;").arg(titles({node}).first(),
                                                 node->parent() ? titles({node->parent()}).first() : QString());
        return text;
    }
};

// Target and side as the pointer goes: the children's third of a topic
// takes the trees, the rest of it hands them to its parent; the radial
// central topic takes them anywhere; beyond 120 from every topic there is
// no target.  The drag answers a move throughout.
TEST_F(Graft, TargetFollowsThePointer)
{
    selectAloneInMap(b);
    beginDrag({b.get()});
    struct Case
    {
        const char *name;
        QPointF point;
        VLDTopicNode *target;
    };
    const Case cases[] = {
        {"the right third of A", {340, 155}, a.get()},      {"the left two thirds of A", {270, 155}, central.get()},
        {"beside A1, nearest to it", {520, 195}, a1.get()}, {"the central topic's left end", {105, 115}, central.get()},
        {"far from every topic", {900, 700}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dragTo(c.point), Qt::MoveAction);
        EXPECT_EQ(overlay->targetNode(), c.target);
    }
    // Far away the ghost alone stands with its corner at the pointer.
    EXPECT_TRUE(overlay->drawingPath().isEmpty());
    EXPECT_EQ(overlay->rectanglePath().boundingRect(), QRectF(900, 700, 75, 14));
}

// The children's third lies on the side the children grow to.
TEST_F(Graft, OneThirdRuleFollowsTheOrientation)
{
    canvas();
    struct Case
    {
        QPointF inChildrenThird, elsewhere;
    };
    // By orientation: 0 right, 1 left, 2 up, 3 down.  A's box is (250, 140, 100, 30).
    const Case byOrientation[] = {
        {{340, 155}, {260, 155}}, {{260, 155}, {340, 155}}, {{300, 142}, {300, 168}}, {{300, 168}, {300, 142}}};
    QSet<int> seen;
    for (const double angle : {0.0, 90.0, 180.0, 270.0}) {
        a->view()->setCalculatedLayoutAngle(angle);
        a->view()->invalidateAxisLayoutSettings();
        const int o = a->view()->axisLayoutSettings()->orientation();
        seen.insert(o);
        SCOPED_TRACE(testing::Message() << "angle " << angle << ", orientation " << o);
        selectAloneInMap(b);
        beginDrag({b.get()});
        dragTo(byOrientation[o].inChildrenThird);
        EXPECT_EQ(overlay->targetNode(), a.get());
        dragTo(byOrientation[o].elsewhere);
        EXPECT_EQ(overlay->targetNode(), central.get());
        canvas()->removeOverlay(overlay);
    }
    EXPECT_EQ(seen, (QSet<int>{0, 1, 2, 3}));
}

TEST_F(Graft, MinOfAbsValues)
{
    EXPECT_EQ(VLGraftOverlayView::minOfAbsValues({}), std::numeric_limits<float>::max());
    EXPECT_EQ(VLGraftOverlayView::minOfAbsValues({-3.0f, 2.5f, -7.0f}), 2.5f);
    EXPECT_EQ(VLGraftOverlayView::minOfAbsValues({-0.5f, 4.0f}), 0.5f);
}

// Where among the target's children the trees go.
TEST_F(Graft, InsertionIndex)
{
    const NodePtr c = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C"));
    selectAloneInMap(c);
    beginDrag({c.get()});
    struct Case
    {
        const char *name;
        QPointF point;
        VLDTopicNode *target;
        int index;
    };
    // Central's children A (y 140) and B (y 220) on the first side; C is
    // below A1.  Pointer right of central's middle: the first side.
    const Case cases[] = {
        {"above A", {190, 120}, central.get(), 0},
        {"between A and B", {199, 200}, central.get(), 1},
        {"on B's right third, no children", {340, 235}, b.get(), 0},
        // Left of the middle: the second side, where nobody stands yet: after
        // the last first-side child.
        {"central's left end", {105, 115}, central.get(), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dragTo(c.point);
        ASSERT_EQ(overlay->targetNode(), c.target);
        EXPECT_EQ(overlay->getSubtopicsIndex(), c.index);
    }
    // A collapsed target appends.
    dragTo({340, 155});
    ASSERT_EQ(overlay->targetNode(), a.get());
    a->view()->setIsExpanded(false);
    EXPECT_EQ(overlay->getSubtopicsIndex(), 1);
}

// The preview: a red curve and ghost, redrawn only where it was and is;
// hidden while the drag is outside, and updated while the pointer rests.
TEST_F(Graft, PreviewIsRedrawnInPlaceAndHiddenOutside)
{
    selectAloneInMap(b);
    beginDrag({b.get()});
    dragTo({340, 155});
    EXPECT_TRUE(overlay->isUpdatingPeriodically());
    const QRectF drawn = overlay->lastDrawnRect();
    EXPECT_FALSE(overlay->drawingPath().isEmpty());
    EXPECT_TRUE(drawn.contains(overlay->rectanglePath().boundingRect()));
    EXPECT_EQ(overlay->lastRedisplayedRect(), drawn) << "map units at zoom 1";
    // The ghost: 75 along the layout direction, 14 across.
    EXPECT_NEAR(overlay->rectanglePath().boundingRect().width(), 75, 0.01);
    EXPECT_NEAR(overlay->rectanglePath().boundingRect().height(), 14, 0.01);

    // Drawn red at 0.8 where the ghost stands.
    QImage picture(canvas()->viewport()->size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        canvas()->render(&painter, QRectF(), canvas()->viewport()->rect());
    }
    const QPoint ghost = at(overlay->rectanglePath().boundingRect().center());
    const auto isPreviewRed = [&] {
        const QColor pixel(picture.pixel(ghost));
        return pixel.red() > 240 && pixel.green() < 90 && pixel.blue() < 90;
    };
    EXPECT_TRUE(isPreviewRed()) << "red at 0.8";

    leave();
    EXPECT_TRUE(overlay->drawingDisabled());
    EXPECT_FALSE(overlay->isUpdatingPeriodically());
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        canvas()->render(&painter, QRectF(), canvas()->viewport()->rect());
    }
    EXPECT_FALSE(isPreviewRed()) << "nothing drawn outside";
    dragTo({340, 155});
    EXPECT_FALSE(overlay->drawingDisabled());
}

// With the central topic selected nothing can be moved: no operation
// unless Alt asks for a copy.
TEST_F(Graft, CentralTopicSelectedOnlyCopies)
{
    map->addTopicNodeToSelection(central.get());
    beginDrag({a.get()});
    EXPECT_EQ(dragTo({340, 235}), Qt::IgnoreAction);
    EXPECT_EQ(dragTo({340, 235}, Qt::AltModifier), Qt::CopyAction);
    // From the toolbar's new-topic view a drag always copies, and the step
    // is still named for a graft.
    VLToolbarDragTopicView toolbar;
    EXPECT_EQ(overlay->draggingUpdated({340, 235}, Qt::NoModifier, &toolbar), VLGraftOverlayView::DragOperation::Copy);
    undo.removeAllActions();
    ASSERT_TRUE(overlay->performDragOperation(data.get(), {340, 235}, Qt::NoModifier, &toolbar));
    EXPECT_EQ(childrenOf(central).count(QStringLiteral("A")), 1) << "the original stays";
    EXPECT_EQ(childrenOf(b), QStringList{QStringLiteral("A")});
    vltest::processEvents();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Graft Topics"));
}

// A move: the branch leaves its place and arrives under the target, the
// one new node selected; undo puts it back; the step is "Graft Topics".
// With Alt a copy arrives and the original stays ("Copy Topics"); the copy
// has no calendar items.
TEST_F(Graft, MoveAndCopyWithUndo)
{
    a1->topic()->setICalEventId(QStringLiteral("event-1"));
    a1->topic()->setICalTaskId(QStringLiteral("task-1"));
    // The screenplay editor and the topic controls hear of every drop.
    QStringList heard;
    QObject listener;
    auto &center = VLNotificationCenter::defaultCenter();
    for (const QString &name : {QStringLiteral("SWReloadRequired"), QStringLiteral("RefreshTopicControls")}) {
        tokens << center.addObserver(&listener, name, nullptr, [&heard, this](const VLNotification &notification) {
            const QObject *expected = notification.name() == QStringLiteral("SWReloadRequired")
                                          ? static_cast<const QObject *>(map.get())
                                          : static_cast<const QObject *>(map->document());
            if (notification.objectIdentity() == expected)
                heard << notification.name();
        });
    }
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "move");
        undo.removeAllActions();
        selectAloneInMap(a1);
        beginDrag({a1.get()});
        const Qt::KeyboardModifiers modifiers = copy ? Qt::AltModifier : Qt::NoModifier;
        EXPECT_EQ(dragTo({340, 235}, modifiers), copy ? Qt::CopyAction : Qt::MoveAction);
        ASSERT_TRUE(dropAt({340, 235}, modifiers));
        EXPECT_EQ(childrenOf(b), QStringList{QStringLiteral("A1")});
        EXPECT_EQ(childrenOf(a), copy ? QStringList{QStringLiteral("A1")} : QStringList());
        const NodePtr arrived = b->children().first();
        EXPECT_NE(arrived, a1);
        EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{arrived.get()});
        EXPECT_EQ(arrived->topic()->iCalEventId(), copy ? QString() : QStringLiteral("event-1"));
        EXPECT_EQ(arrived->topic()->iCalTaskId(), copy ? QString() : QStringLiteral("task-1"));
        EXPECT_EQ(undo.undoActionName(), copy ? QStringLiteral("Copy Topics") : QStringLiteral("Graft Topics"));
        EXPECT_EQ(heard, (QStringList{QStringLiteral("RefreshTopicControls"), QStringLiteral("SWReloadRequired")}));
        heard.clear();
        // Still the one selected once the delayed selection ran.
        QTest::qWait(150);
        EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{arrived.get()});
        EXPECT_FALSE(canvas()->graftOverlay()) << "the concluded drop removes the overlay";

        undo.undo();
        settle();
        EXPECT_TRUE(childrenOf(b).isEmpty());
        EXPECT_EQ(childrenOf(a), QStringList{QStringLiteral("A1")});
        EXPECT_EQ(a->children().first(), a1);
        EXPECT_TRUE(visualOf(a1));
        EXPECT_FALSE(visualOf(arrived));
    }
}

// Far from every topic the trees become floating topics at the pointer:
// central box (0, 0, 100, 40), pointer (230, 20) → manualLocation (180, 0).
TEST_F(Graft, DropOnEmptyCanvasMakesFloatingTopics)
{
    const QVariantMap trees = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    central->deleteChild(a);
    central->deleteChild(b);
    canvastest::GridLayoutSource::install(QPointF(0, 0));
    VLMTopicNodeViewModel::setShapeModelMaker(
        [](VLMTopicNodeViewModel &, int) { return std::make_shared<canvastest::FixedShape>(QSizeF(100, 40)); });
    beginDragWithTrees(trees);
    ASSERT_EQ(canvas()->mapVisualController()->boundsForTopicNode(central.get()), QRectF(0, 0, 100, 40));
    ASSERT_TRUE(dropAt({230, 20}));
    ASSERT_EQ(central->countOfChildren(), 1);
    const NodePtr floating = central->children().first();
    EXPECT_TRUE(floating->isFloatingTopic());
    EXPECT_EQ(floating->view()->manualLocationPoint(), QPointF(180, 0));
    EXPECT_EQ(childrenOf(floating), QStringList{QStringLiteral("A1")});
}

// A branch dropped into its own subtree stays; the other dragged branch
// still moves.  Topics selected but not dragged are never removed.
TEST_F(Graft, BranchIntoItselfStaysAndOnlyDraggedTopicsLeave)
{
    const QVariantMap trees = map->dictionaryRepresentationOfTopicsInArray({a.get(), b.get()});
    const NodePtr c = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C"));
    // The selection names C, which is not among the dragged trees.
    selectAloneInMap(c);
    beginDragWithTrees(trees);
    ASSERT_TRUE(dropAt({490, 195}));
    EXPECT_EQ(childrenOf(central), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(central->children().first(), a) << "A stays where it was";
    EXPECT_EQ(childrenOf(a1), QStringList{QStringLiteral("B")});
}

// After a move, topic links to the moved topic point at its new node; a
// copy leaves them alone.
TEST_F(Graft, TopicLinksFollowAMoveNotACopy)
{
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "move");
        const NodePtr source = a->children().last();
        const QString oldLink = QStringLiteral("vellumar://topic/") + source->topic()->vlObjectId();
        central->topic()->setLinks(QList<VLDTopic::LinkPtr>{
            std::make_shared<VLHyperlink>(QStringLiteral("to A1"), oldLink, QStringLiteral("mark"))});
        selectAloneInMap(source);
        beginDrag({source.get()});
        ASSERT_TRUE(dropAt({340, 155}, copy ? Qt::AltModifier : Qt::NoModifier));
        const NodePtr arrived = a->children().last();
        const auto link = central->topic()->links()->first();
        EXPECT_EQ(link->url(), copy ? oldLink : QStringLiteral("vellumar://topic/") + arrived->topic()->vlObjectId());
        EXPECT_EQ(link->displayName(), QStringLiteral("to A1"));
        EXPECT_EQ(link->bookmark(), QStringLiteral("mark"));
    }
}

// A link line between two dragged topics comes along between the new
// nodes; one without an end is logged and left out.
TEST_F(Graft, LinkLinesComeAlongAndBrokenOnesAreLogged)
{
    const NodePtr c = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C"));
    VLDTopicNode::createLinkLineFromTopicNode(a1, b);
    QVariantMap trees = map->dictionaryRepresentationOfTopicsInArray({a1.get(), b.get()});
    QVariantList lines = trees.value(QStringLiteral("linkLines")).toList();
    ASSERT_EQ(lines.size(), 1);
    QVariantMap broken = lines.first().toMap();
    broken.remove(VLDTopicNode::LinkLineEndTopicNodeKey);
    broken.insert(VLDTopicNode::OldObjectIdKey, QStringLiteral("broken-line"));
    lines.append(broken);
    trees.insert(QStringLiteral("linkLines"), lines);
    beginDragWithTrees(trees);
    // Onto C's right third: A1 and B move under C.
    const QRectF box = canvas()->mapVisualController()->boundsForTopicNode(c.get());
    ASSERT_TRUE(dropAt(QPointF(box.right() - 5, box.center().y())));
    ASSERT_EQ(childrenOf(c), (QStringList{QStringLiteral("A1"), QStringLiteral("B")}));
    ASSERT_EQ(map->linkLines().size(), 1);
    const NodePtr line = map->linkLines().first();
    EXPECT_EQ(line->linkLineStartTopicNode(), c->children().at(0));
    EXPECT_EQ(line->linkLineEndTopicNode(), c->children().at(1));
    EXPECT_TRUE(
        memory->messages().contains(QStringLiteral("Link line end topic id is missing for link line broken-line")));
    EXPECT_TRUE(memory->messages().contains(QStringLiteral("Continuing, ignoring broken link line.")));
}

// A move the target cannot take whole is refused before anything changes.
TEST_F(Graft, RefusedTypeRefusesTheWholeDrop)
{
    b->createChildOfType(VLDTopicNode::BoundaryType);
    ASSERT_FALSE(b->canAddSubtopicOfType(VLDTopicNode::BoundaryType));
    QVariantMap trees = map->dictionaryRepresentationOfTopicsInArray({a1.get()});
    QVariantList top = trees.value(QStringLiteral("topLevelTopics")).toList();
    QVariantMap second = top.first().toMap();
    second.insert(VLDTopicNode::TopicNodeTypeKey, int(VLDTopicNode::BoundaryType));
    second.insert(VLDTopicNode::OldObjectIdKey, QStringLiteral("elsewhere"));
    top.append(second);
    trees.insert(QStringLiteral("topLevelTopics"), top);
    settle();
    undo.removeAllActions();
    const QString before = shapeOfMap();
    beginDragWithTrees(trees);
    const QList<VLDTopicNode *> selected = map->selectedTopicNodes();
    EXPECT_FALSE(dropAt({340, 235}));
    EXPECT_EQ(shapeOfMap(), before);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(memory->messages().contains(QStringLiteral("Trying to add subtopic of type 4 to topic of type 0")));
    // The overlay that goes without a concluded drop gives the canvas back:
    // the outline forgets the dragged topics, the canvas has the focus and
    // the selection is applied again.
    ASSERT_TRUE(canvas()->graftOverlay());
    QList<QList<VLDTopicNode *>> told;
    QObject::connect(canvas(), &VLSCanvasView::draggedTopicNodesForMoveChanged, canvas(),
                     [&](const QList<VLDTopicNode *> &nodes) { told.append(nodes); });
    canvas()->removeOverlay(canvas()->graftOverlay());
    EXPECT_EQ(told, QList<QList<VLDTopicNode *>>{{}});
    EXPECT_EQ(canvas()->window()->focusWidget(), canvas());
    EXPECT_EQ(map->selectedTopicNodes(), selected);
}

// Tree data is outside input: what does not read as whole trees refuses
// the drop and changes nothing; a drop without trees answers true.
TEST_F(Graft, BadTreeDataChangesNothing)
{
    const QByteArray good =
        VLArchiver::archivedDataWithRootObject(map->dictionaryRepresentationOfTopicsInArray({a1.get()}));
    QVariantMap trees = map->dictionaryRepresentationOfTopicsInArray({a1.get()});
    const auto withTop = [&](const QVariant &top) {
        QVariantMap changed = trees;
        changed.insert(QStringLiteral("topLevelTopics"), top);
        return VLArchiver::archivedDataWithRootObject(changed);
    };
    QVariantMap badChild = trees.value(QStringLiteral("topLevelTopics")).toList().first().toMap();
    badChild.insert(VLDTopicNode::ChildrenKey, QVariantList{QStringLiteral("no node")});
    QVariantMap badType = trees.value(QStringLiteral("topLevelTopics")).toList().first().toMap();
    badType.insert(VLDTopicNode::TopicNodeTypeKey, 9);
    QByteArray wrongMagic = good;
    wrongMagic[0] = char(wrongMagic[0] ^ 0x55);
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"wrong magic word", wrongMagic},
        {"cut short", good.left(good.size() / 2)},
        {"not a dictionary", VLArchiver::archivedDataWithRootObject(QVariantList{1, 2})},
        {"trees that are no list", withTop(QStringLiteral("trees"))},
        {"a child that is no node", withTop(QVariantList{badChild})},
        {"an unknown type", withTop(QVariantList{badType})},
    };
    settle();
    undo.removeAllActions();
    const QString before = shapeOfMap();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        beginDragWithBytes(c.bytes);
        EXPECT_FALSE(dropAt({340, 235}));
        EXPECT_EQ(shapeOfMap(), before);
        EXPECT_FALSE(undo.canUndo());
        canvas()->removeOverlay(overlay);
    }
    beginDrag({a1.get()});
    QMimeData text;
    text.setText(QStringLiteral("A1"));
    EXPECT_TRUE(overlay->performDragOperation(&text, {340, 235}, Qt::NoModifier, nullptr));
    EXPECT_EQ(shapeOfMap(), before);
}

} // namespace

#include "GraftOverlayTest.moc"
