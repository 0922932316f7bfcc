#include "layout/LayoutPassSupport.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMAxisLayoutStrategy.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMTopicConnectorProtocol.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace layouttest;

namespace {

// A rectangle whose size follows the topic's title, attached at the anchor
// its parent's layout gives it.  A boundary's outline is the bounds of the
// branch grown by 7, and the shape remembers what it was handed.
class IncrementalPassShape : public RectTestShape
{
public:
    IncrementalPassShape(QSizeF size, QPointF unitAnchor, bool boundary)
        : RectTestShape(size, unitAnchor), m_boundary(boundary)
    {
    }

    static QRectF grownBounds(const QList<PolygonPtr> &polygons, QPointF offset)
    {
        QRectF bounds;
        for (const auto &polygon : polygons)
            bounds = bounds.united(polygon->bounds());
        return bounds.translated(offset).adjusted(-7, -7, 7, 7);
    }
    BoundaryOutlineFunction boundaryOutlineFunction() override
    {
        if (!m_boundary)
            return {};
        return [](const QList<PolygonPtr> &polygons, QPointF offset) -> QList<PolygonPtr> {
            return {VLPolygon::polygonWithRect(grownBounds(polygons, offset).translated(-offset))};
        };
    }
    void calculateBoundaryFromPolygons(const QList<PolygonPtr> &polygons, QPointF offset) override
    {
        ++boundaryCalculations;
        m_rect = grownBounds(polygons, offset);
        m_stamp = ++lastStamp;
    }
    // As the shapes layer keeps it: renewed with every change of geometry.
    quint64 geometryStamp() override { return m_stamp; }
    // A new size for the same shape model, attached at the same unit point.
    void resize(QSizeF size)
    {
        const QPointF unitAnchor(m_anchor.x() / m_rect.width(), m_anchor.y() / m_rect.height());
        m_rect = QRectF(QPointF(), size);
        m_anchor = QPointF(unitAnchor.x() * size.width(), unitAnchor.y() * size.height());
        m_stamp = ++lastStamp;
    }

    int boundaryCalculations = 0;
    static inline quint64 lastStamp = 0;
    quint64 m_stamp = ++lastStamp;

private:
    bool m_boundary;
};

struct IncrementalPassTest : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLMMapViewModel> mapViewModel;
    QList<VLDTopicNode::NodePtr> nodes;
    QList<VLObserverToken> tokens;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        VLMTopicNodeViewModel::setShapeModelMaker([](VLMTopicNodeViewModel &viewModel, int) {
            VLDTopicNode *node = viewModel.topicNode();
            QPointF unitAnchor(0, 0.5);
            const auto parent = node ? node->parent() : nullptr;
            if (parent && parent->view()) {
                if (const auto settings = parent->view()->effectiveAxisLayoutSettingsForChild(node))
                    unitAnchor = settings->anchorPoint();
            }
            const QString title = node && node->topic() ? node->topic()->plainTextTitle() : QString();
            // Sizes vary from title to title but never from run to run: Qt's
            // string hash mixes in a seed of its own made at start-up.
            unsigned h = 2166136261u;
            for (const QChar c : title)
                h = (h ^ c.unicode()) * 16777619u;
            h *= 2654435761u;
            const QSizeF size = parent ? QSizeF(60 + (h % 90), 20 + ((h >> 8) % 31)) : QSizeF(160, 60);
            return std::make_shared<IncrementalPassShape>(size, unitAnchor, node && node->isBoundary());
        });
    }

    void TearDown() override
    {
        for (const VLObserverToken &token : std::as_const(tokens))
            VLNotificationCenter::defaultCenter().removeObserver(token);
        tokens.clear();
        releaseMapViewModel(mapViewModel);
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }

    // With `boundaryUnder` >= 0, that topic also gets a boundary, the last
    // of the nodes.
    void buildAndLayOut(int topics, int boundaryUnder = -1)
    {
        undo.disableUndoRegistration();
        central->view()->setLayoutMode(1);
        nodes = {central};
        for (int i = 1; i < topics; ++i) {
            const auto parent = nodes.at((i - 1) / 4);
            nodes.append(parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i)));
        }
        if (boundaryUnder >= 0)
            nodes.append(nodes.at(boundaryUnder)->createChildOfType(VLDTopicNode::BoundaryType));
        undo.enableUndoRegistration();
        mapViewModel = VLMMapViewModel::initWithMap(map, true);
        mapViewModel->layoutExecutor()->setIsExecutedInBackground(false);
        mapViewModel->executeLayout();
    }

    // Marks every topic's input changed and runs one pass.
    void relayOutEveryTopic()
    {
        mapViewModel->suspendLayout();
        for (const auto &node : std::as_const(nodes))
            mapViewModel->invalidateLayoutForTopicNode(node.get());
        mapViewModel->cancelLayout();
        mapViewModel->executeLayout();
    }

    // Re-lays out every topic on the layout thread and waits for the commit
    // of the pass that gives `watched` a new record.
    bool relayOutEveryTopicOnLayoutThread(const VLDTopicNode *watched)
    {
        VLMLayoutExecutor *executor = mapViewModel->layoutExecutor();
        executor->setIsExecutedInBackground(true);
        const VLMLayoutData *before = recordOf(watched);
        relayOutEveryTopic();
        return waitUntil([&] {
            return recordOf(watched) != before && executor->isCurrentLayoutDataCommitted()
                   && executor->runningWorkerCount() == 0;
        });
    }

    VLMLayoutData *recordOf(const VLDTopicNode *node) const
    {
        VLMTopicNodeViewModel *viewModel = mapViewModel->topicNodeViewModelForTopicNode(node);
        return viewModel ? dynamic_cast<VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
    }

    QHash<QString, QPointF> canvasPlaces() const
    {
        QHash<QString, QPointF> places;
        for (auto it = mapViewModel->topicNodeViewDictionary().cbegin();
             it != mapViewModel->topicNodeViewDictionary().cend(); ++it) {
            const VLDTopicNode *node = it.value()->topicNode();
            if (const VLMLayoutData *record = recordOf(node))
                places.insert(node->topic() ? node->topic()->plainTextTitle() : node->vlObjectId(),
                              record->absoluteLocation());
        }
        return places;
    }

    // The titles an announcement names: the topics it lists, and every
    // laid-out topic of the subtrees it announces as shifted, each of which
    // must have moved by the subtree's distance between `before` and `after`.
    QSet<QString> announcedTitles(const VLNotification &notification, const QHash<QString, QPointF> &before,
                                  const QHash<QString, QPointF> &after) const
    {
        const auto titleOf = [](const VLMTopicNodeViewModel *viewModel) {
            const VLDTopicNode *node = viewModel->topicNode();
            return node->topic() ? node->topic()->plainTextTitle() : node->vlObjectId();
        };
        QSet<QString> announced;
        for (const QVariant &entry : notification.userInfoValue(QStringLiteral("topicNodeViewModels")).toList()) {
            auto *viewModel = qobject_cast<VLMTopicNodeViewModel *>(VLObject::objectFromVariant(entry));
            EXPECT_TRUE(viewModel);
            if (viewModel)
                announced.insert(titleOf(viewModel));
        }
        const QVariantList tops = notification.userInfoValue(QStringLiteral("shiftedTopicNodeViewModels")).toList();
        const QVariantList shifts = notification.userInfoValue(QStringLiteral("shifts")).toList();
        EXPECT_EQ(tops.size(), shifts.size());
        for (qsizetype i = 0; i < tops.size() && i < shifts.size(); ++i) {
            auto *top = qobject_cast<VLMTopicNodeViewModel *>(VLObject::objectFromVariant(tops.at(i)));
            EXPECT_TRUE(top);
            if (!top)
                continue;
            const QPointF shift = shifts.at(i).toPointF();
            EXPECT_FALSE(shift.isNull()) << titleOf(top).toStdString();
            QList<VLMTopicNodeViewModel *> stack{top};
            while (!stack.isEmpty()) {
                VLMTopicNodeViewModel *each = stack.takeLast();
                if (!recordOf(each->topicNode()))
                    continue;
                const QString title = titleOf(each);
                announced.insert(title);
                const QPointF moved = after.value(title) - before.value(title);
                EXPECT_NEAR(moved.x(), shift.x(), 0.01) << title.toStdString();
                EXPECT_NEAR(moved.y(), shift.y(), 0.01) << title.toStdString();
                for (const auto &child : each->children())
                    stack.append(child.get());
            }
        }
        return announced;
    }
    // The titles of the topics whose place changed, and `also`.
    static QSet<QString> movedTitles(const QHash<QString, QPointF> &before, const QHash<QString, QPointF> &after,
                                     QSet<QString> also = {})
    {
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QPointF now = after.value(it.key());
            if (std::abs(now.x() - it->x()) >= 0.005 || std::abs(now.y() - it->y()) >= 0.005)
                also.insert(it.key());
        }
        return also;
    }
};

TEST_F(IncrementalPassTest, PassFromCommittedRecordsPlacesLikeAPassThatReadsEverythingAgain)
{
    // The same map twice; after one insertion the first lays out from its
    // committed records, the second reads every record afresh.
    buildAndLayOut(120);
    const auto other = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    other->undoManager()->disableUndoRegistration();
    VLDMap *otherMap = other->vellumarDocument()->selectedMap();
    const auto otherRoot = otherMap->rootTopicNode();
    otherRoot->topic()->setPlainTextTitle(central->topic()->plainTextTitle());
    otherRoot->view()->setLayoutMode(1);
    QList<VLDTopicNode::NodePtr> otherNodes{otherRoot};
    for (int i = 1; i < 120; ++i)
        otherNodes.append(
            otherNodes.at((i - 1) / 4)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i)));
    auto otherViewModel =
        VLMMapViewModel::initWithMap(std::static_pointer_cast<VLDMap>(otherMap->shared_from_this()), true);
    otherViewModel->layoutExecutor()->setIsExecutedInBackground(false);
    otherViewModel->executeLayout();

    // The first map's pass runs on a layout thread, from copies of its
    // committed records.
    mapViewModel->layoutExecutor()->setIsExecutedInBackground(true);
    undo.disableUndoRegistration();
    const auto inserted = nodes.at(17)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Inserted"));
    undo.enableUndoRegistration();
    ASSERT_TRUE(waitUntil([&] {
        return recordOf(inserted.get()) && mapViewModel->layoutExecutor()->isCurrentLayoutDataCommitted()
               && mapViewModel->layoutExecutor()->runningWorkerCount() == 0;
    }));
    otherViewModel->suspendLayout();
    otherNodes.at(17)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Inserted"));
    for (const auto &viewModel : otherViewModel->topicNodeViewDictionary())
        viewModel->invalidateLayoutInput();
    otherViewModel->cancelLayout();
    // This pass reads the whole tree, not only the changed part.
    VLMLayoutEngine::setSnapshotMaker([](VLDTopicNode *top, const VLMTopicNodeViewDictionary &dictionary) {
        return std::make_shared<VLMLayoutDataSnapshot>(top, dictionary, true);
    });
    otherViewModel->executeLayout();
    VLMLayoutEngine::setSnapshotMaker(nullptr);

    const QHash<QString, QPointF> incremental = canvasPlaces();
    QHash<QString, QPointF> fresh;
    for (const auto &viewModel : otherViewModel->topicNodeViewDictionary()) {
        const auto *record = dynamic_cast<VLMLayoutData *>(viewModel->latestLayoutData().get());
        ASSERT_TRUE(record);
        fresh.insert(viewModel->topicNode()->topic()->plainTextTitle(), record->absoluteLocation());
    }
    ASSERT_EQ(incremental.size(), 121);
    ASSERT_EQ(fresh.size(), 121);
    int differing = 0;
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        const QPointF mine = incremental.value(it.key(), QPointF(1e9, 1e9));
        if (std::abs(mine.x() - it->x()) > 0.01 || std::abs(mine.y() - it->y()) > 0.01) {
            if (++differing <= 3)
                ADD_FAILURE() << it.key().toStdString() << " at (" << mine.x() << ", " << mine.y() << ") instead of ("
                              << it->x() << ", " << it->y() << ")";
        }
    }
    EXPECT_EQ(differing, 0);
    otherViewModel->setSuppressLayoutTrigger(true);
    otherViewModel->prepareForRemoval();
}

TEST_F(IncrementalPassTest, StyleValuesTakenOverFromTheLastRecordFollowEveryStyleChange)
{
    // Records take the view's style-derived values over from the last
    // record while nothing they follow from changed; after each change
    // below, every record must read as its view answers now.
    // A stand-in connector geometry maker, so that records note the parent
    // angle their connector outline is made under.
    VLMLayoutData::setConnectorGeometryMaker(
        [](VLDTopicMapView &, int) { return VLMLayoutData::ConnectorPolygonMaker(); });
    const std::shared_ptr<void> restoreMaker(nullptr,
                                             [](void *) { VLMLayoutData::setConnectorGeometryMaker(nullptr); });
    buildAndLayOut(40);
    const auto checkRecords = [&](const char *step) {
        for (const auto &node : std::as_const(nodes)) {
            const VLMLayoutData *record = recordOf(node.get());
            ASSERT_TRUE(record) << step;
            const auto view = node->view();
            EXPECT_EQ(record->applyBaselineOffset(), view->shouldApplyBaselineOffset()) << step;
            EXPECT_EQ(record->layoutMode(), view->layoutMode()) << step;
            EXPECT_EQ(record->viewChildrenOffset(), view->childrenOffset()) << step;
            EXPECT_EQ(record->repelDistance(), view->repelDistance()) << step;
            EXPECT_EQ(record->axisLayoutSettings().axisOrientation(), view->axisLayoutSettings()->axisOrientation())
                << step;
            // The connector outline follows the parent's angle as it is now.
            if (const auto parent = node->parent())
                EXPECT_EQ(record->connectorMakerParentAngle(), parent->view()->calculatedLayoutAngle())
                    << step << " " << node->topic()->plainTextTitle().toStdString();
        }
    };
    checkRecords("first pass");
    // Unchanged: the values are taken over, and still right.
    relayOutEveryTopic();
    checkRecords("again");

    struct Step
    {
        const char *name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"repel distance of a topic", [&] { nodes.at(3)->view()->setRepelDistance(31); }},
        {"children offset of the central topic", [&] { central->view()->setChildrenOffset(90); }},
        {"a topic drawn as a flexible line (no baseline)", [&] { nodes.at(7)->view()->setShapeType(3); }},
        {"angle of a branch", [&] { nodes.at(2)->view()->setLayoutAngle(90); }},
        {"angle of the branch changed again", [&] { nodes.at(2)->view()->setLayoutAngle(200); }},
        {"a branch in the second group", [&] { nodes.at(3)->view()->setIsInSecondLayoutGroup(true); }},
        {"an angle set that can be undone",
         [&] {
             undo.enableUndoRegistration();
             nodes.at(1)->view()->setLayoutAngle(300);
             undo.disableUndoRegistration();
         }},
        {"that angle undone",
         [&] {
             undo.enableUndoRegistration();
             undo.undo();
             undo.disableUndoRegistration();
         }},
        // An angle of its own stops the half turn of the second group for
        // the branch's children, and undoing it brings the turn back.
        {"an angle of its own for the branch in the second group",
         [&] {
             undo.enableUndoRegistration();
             nodes.at(3)->view()->setLayoutAngle(45);
             undo.disableUndoRegistration();
         }},
        {"the branch's own angle undone",
         [&] {
             undo.enableUndoRegistration();
             undo.undo();
             undo.disableUndoRegistration();
         }},
        {"central topic no longer radial", [&] { central->view()->setLayoutMode(0); }},
    };
    for (const Step &step : steps) {
        undo.disableUndoRegistration();
        step.change();
        undo.enableUndoRegistration();
        relayOutEveryTopic();
        checkRecords(step.name);
    }
}

TEST_F(IncrementalPassTest, OnlyWhatMovedIsWrittenAndAnnounced)
{
    buildAndLayOut(60);
    NotificationRecorder layoutChanged(VLViewModelLayoutChanged, tokens);

    // A pass that changes nothing writes nothing and announces nobody.
    QHash<const VLDTopicNode *, std::shared_ptr<VLChildrenLayoutState>> states;
    QHash<const VLDTopicNode *, VLMTopicNodeViewModel::ConnectorPtr> connectors;
    for (const auto &node : std::as_const(nodes)) {
        states.insert(node.get(), node->view()->childrenLayoutState());
        connectors.insert(node.get(), mapViewModel->topicNodeViewModelForTopicNode(node.get())->connector());
    }
    mapViewModel->invalidateLayoutForTopicNode(nodes.at(30).get());
    ASSERT_EQ(layoutChanged.received.size(), 1);
    EXPECT_TRUE(layoutChanged.received.first().userInfoValue(QStringLiteral("topicNodeViewModels")).toList().isEmpty());
    for (const auto &node : std::as_const(nodes))
        EXPECT_EQ(node->view()->childrenLayoutState(), states.value(node.get()));

    // An insertion announces exactly the topics whose canvas place changed,
    // the new one among them; every other connector stays the same object.
    const QHash<QString, QPointF> before = canvasPlaces();
    layoutChanged.received.clear();
    undo.disableUndoRegistration();
    mapViewModel->suspendLayout();
    nodes.at(9)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Inserted"));
    mapViewModel->cancelLayout();
    mapViewModel->executeLayout();
    undo.enableUndoRegistration();
    ASSERT_EQ(layoutChanged.received.size(), 1);
    const QHash<QString, QPointF> after = canvasPlaces();
    EXPECT_EQ(announcedTitles(layoutChanged.received.first(), before, after),
              movedTitles(before, after, {QStringLiteral("Inserted")}));
    for (const auto &node : std::as_const(nodes))
        EXPECT_EQ(mapViewModel->topicNodeViewModelForTopicNode(node.get())->connector(), connectors.value(node.get()));
}

TEST_F(IncrementalPassTest, BranchesMovedAsAWholeAreAnnouncedByTheirTopsAndTheDistance)
{
    // The central topic grows: the branches beside it move as wholes.  The
    // pass names its own topics and, for each subtree moved as a whole, the
    // top and the distance; every laid-out topic below moved by it.
    buildAndLayOut(120);
    NotificationRecorder layoutChanged(VLViewModelLayoutChanged, tokens);
    const QHash<QString, QPointF> before = canvasPlaces();
    mapViewModel->suspendLayout();
    VLMTopicNodeViewModel *centre = mapViewModel->topicNodeViewModelForTopicNode(central.get());
    const auto &oldShape = centre->topicShapeModel();
    const QSizeF oldSize = oldShape->visualRect().size();
    const QPointF unitAnchor(oldShape->anchorPointVector().x() / oldSize.width(),
                             oldShape->anchorPointVector().y() / oldSize.height());
    centre->setTopicShapeModel(std::make_shared<IncrementalPassShape>(QSizeF(420, 70), unitAnchor, false),
                               centre->currentShapeType());
    mapViewModel->invalidateLayoutForTopicNode(central.get());
    mapViewModel->cancelLayout();
    mapViewModel->executeLayout();
    ASSERT_EQ(layoutChanged.received.size(), 1);
    const VLNotification &announcement = layoutChanged.received.first();
    const QHash<QString, QPointF> after = canvasPlaces();
    const QSet<QString> moved = movedTitles(before, after);
    const QSet<QString> announced = announcedTitles(announcement, before, after);
    EXPECT_TRUE(announced.contains(moved)) << "every moved topic is announced";
    EXPECT_TRUE((moved | QSet<QString>{central->topic()->plainTextTitle()}).contains(announced)) << "nothing else is";
    const qsizetype listed = announcement.userInfoValue(QStringLiteral("topicNodeViewModels")).toList().size();
    const qsizetype tops = announcement.userInfoValue(QStringLiteral("shiftedTopicNodeViewModels")).toList().size();
    EXPECT_GT(tops, 0);
    EXPECT_LT(listed + tops, moved.size() / 2) << "a subtree moved as a whole is not listed topic by topic";
    // The next pass starts from the places carried along: the same as a
    // pass that reads every topic again.
    relayOutEveryTopic();
    EXPECT_EQ(canvasPlaces(), after);
}

TEST_F(IncrementalPassTest, RecordsABackgroundCommitReplacedAreLetGoOnTheTurnAfterIt)
{
    // Background passes place copies of the committed records; the records
    // their commit replaces must not stay behind, whether or not another
    // pass follows.
    buildAndLayOut(80);
    VLMLayoutExecutor *executor = mapViewModel->layoutExecutor();
    executor->setIsExecutedInBackground(true);
    // Runs one pass on the layout thread and waits for its commit.
    const auto passOnWorker = [&] { return relayOutEveryTopicOnLayoutThread(central.get()); };
    const auto latestRecords = [&] {
        QList<std::weak_ptr<VLMLayoutDataProtocol>> records;
        for (const auto &node : std::as_const(nodes))
            records.append(mapViewModel->topicNodeViewModelForTopicNode(node.get())->latestLayoutData());
        return records;
    };
    const auto allGone = [](const QList<std::weak_ptr<VLMLayoutDataProtocol>> &records) {
        return std::all_of(records.cbegin(), records.cend(), [](const auto &record) { return record.expired(); });
    };

    const auto first = latestRecords();
    ASSERT_TRUE(passOnWorker());
    const auto second = latestRecords();
    // Gone by the time the next pass is placed.
    ASSERT_TRUE(passOnWorker());
    EXPECT_TRUE(allGone(first));
    // With no pass to follow, gone on the event loop's turn after the
    // commit, with no timer to wait for.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(allGone(second));
    EXPECT_FALSE(executor->hasRetiredRecords());
    for (const auto &node : std::as_const(nodes))
        EXPECT_TRUE(recordOf(node.get())->isLatestOfViewModel());
}

TEST_F(IncrementalPassTest, SnapshotFindsTheViewModelTheDictionaryKeepsForEachTopic)
{
    // The snapshot finds view models by node while its dictionary is the map
    // view model's own; it must find what a look-up by identifier finds,
    // after topics went and came back and after one took a new identifier.
    buildAndLayOut(40);
    const VLDTopicNode::NodePtr branch = nodes.at(3);
    const VLDTopicNode::NodePtr parent = branch->parent();
    parent->removeChild(branch);
    parent->addChild(branch);
    nodes.at(25)->chooseNewObjectID();
    const VLDTopicNode::NodePtr moved = nodes.at(30);
    const VLDTopicNode::NodePtr newParent = nodes.at(1);
    moved->parent()->removeChild(moved);
    newParent->addChild(moved);

    const VLMTopicNodeViewDictionary &dictionary = mapViewModel->topicNodeViewDictionary();
    ASSERT_NE(mapViewModel->topicNodeViewIndexFor(dictionary), nullptr);
    // A copy parted from the map view model's: found by identifier alone.
    VLMTopicNodeViewDictionary parted = dictionary;
    parted.detach();
    ASSERT_EQ(mapViewModel->topicNodeViewIndexFor(parted), nullptr);
    // A snapshot for the main thread alone lends it the committed records:
    // it comes last.
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "background" : "main thread only");
        const VLMLayoutDataSnapshot byNode(central.get(), dictionary, !background);
        const VLMLayoutDataSnapshot byIdentifier(central.get(), parted, false);
        ASSERT_EQ(byNode.layoutData().size(), byIdentifier.layoutData().size());
        for (const auto &node : std::as_const(nodes)) {
            const QString id = node->vlObjectId();
            const VLMLayoutDataSnapshot::RecordPtr record = byNode.layoutData().value(id);
            ASSERT_TRUE(record) << id.toStdString();
            VLMTopicNodeViewModel *expected = dictionary.value(id).get();
            EXPECT_EQ(record->topicNodeViewModel(), expected) << id.toStdString();
            EXPECT_EQ(byIdentifier.layoutData().value(id)->topicNodeViewModel(), expected) << id.toStdString();
        }
        for (const auto &record : byNode.records())
            record->returnFromPass();
    }
}

TEST_F(IncrementalPassTest, PassFindsItsChangedTopicsByItsOwnListAsByIdentifier)
{
    // A pass given the very list of ids its snapshot was taken with finds
    // the changed records it noted then; any other list looks them up.  Both
    // must place alike, with hidden topics, a topic listed twice and a null
    // node among the changed ones.
    buildAndLayOut(40);
    nodes.at(3)->view()->setIsExpanded(false);
    QList<VLDTopicNode::NodePtr> changed = nodes;
    changed.append(nodes.at(5));
    changed.insert(7, nullptr);
    changed.append(nodes.at(14));
    VLMTopicNodeIdentifierList ids;
    for (const auto &node : std::as_const(changed)) {
        if (node)
            ids.append(node->objectIdentifier());
    }
    const VLMTopicNodeViewDictionary &dictionary = mapViewModel->topicNodeViewDictionary();
    const auto placesOf = [](const VLMLayoutDataSnapshot &snapshot) {
        QList<QPointF> places;
        for (const auto &record : snapshot.records())
            places.append(record->absoluteLocation());
        return places;
    };
    VLMLayoutDataSnapshot byOwnList(central.get(), dictionary, changed, false, &ids);
    VLMLayoutDataSnapshot byIdentifier(central.get(), dictionary, changed, false, &ids);
    VLMTopicNodeIdentifierList copied = ids;
    copied.detach();
    ASSERT_NE(copied.constData(), ids.constData());
    ASSERT_EQ(byOwnList.layOut(ids, nullptr), VLMLayoutSnapshot::Outcome::Placed);
    ASSERT_EQ(byIdentifier.layOut(copied, nullptr), VLMLayoutSnapshot::Outcome::Placed);
    ASSERT_EQ(byOwnList.records().size(), byIdentifier.records().size());
    EXPECT_EQ(placesOf(byOwnList), placesOf(byIdentifier));
    // The hidden topics have no record; the table by id knows every record.
    EXPECT_FALSE(byOwnList.layoutData().contains(nodes.at(13)->vlObjectId()));
    EXPECT_EQ(byOwnList.layoutData().size(), byOwnList.records().size());
    for (const auto &record : byOwnList.records())
        EXPECT_EQ(byOwnList.layoutData().value(record->topicNodeObjectID()), record);

    // Only hidden topics changed: nothing to place, whichever list names them.
    const QList<VLDTopicNode::NodePtr> hidden{nodes.at(13), nodes.at(14)};
    const VLMTopicNodeIdentifierList hiddenIds{nodes.at(13)->objectIdentifier(), nodes.at(14)->objectIdentifier()};
    VLMLayoutDataSnapshot onlyHidden(central.get(), dictionary, changed, false, &hiddenIds);
    EXPECT_EQ(onlyHidden.layOut(hiddenIds, nullptr), VLMLayoutSnapshot::Outcome::NothingToPlace);
}

TEST_F(IncrementalPassTest, PassOnTheMainThreadReadsEveryRecordAgainIntoTheCommittedOne)
{
    // With every topic's input marked changed, a pass that runs on the main
    // thread reads each record afresh into the committed record itself:
    // no record is made or freed, the places stay, nobody is announced.
    buildAndLayOut(80);
    NotificationRecorder layoutChanged(VLViewModelLayoutChanged, tokens);
    QHash<const VLDTopicNode *, const VLMLayoutData *> records;
    for (const auto &node : std::as_const(nodes))
        records.insert(node.get(), recordOf(node.get()));
    const QHash<QString, QPointF> before = canvasPlaces();
    relayOutEveryTopic();
    ASSERT_EQ(layoutChanged.received.size(), 1);
    EXPECT_TRUE(layoutChanged.received.first().userInfoValue(QStringLiteral("topicNodeViewModels")).toList().isEmpty());
    EXPECT_EQ(canvasPlaces(), before);
    for (const auto &node : std::as_const(nodes)) {
        EXPECT_EQ(recordOf(node.get()), records.value(node.get()));
        EXPECT_TRUE(recordOf(node.get())->isLatestOfViewModel());
    }

    // A larger shape read in place moves other topics, as a fresh read
    // does: the announced topics are exactly the resized one and those
    // whose place changed.
    const QHash<QString, QPointF> beforeTitle = canvasPlaces();
    layoutChanged.received.clear();
    mapViewModel->suspendLayout();
    VLMTopicNodeViewModel *resized = mapViewModel->topicNodeViewModelForTopicNode(nodes.at(6).get());
    const auto &oldShape = resized->topicShapeModel();
    const QSizeF oldSize = oldShape->visualRect().size();
    const QPointF unitAnchor(oldShape->anchorPointVector().x() / oldSize.width(),
                             oldShape->anchorPointVector().y() / oldSize.height());
    resized->setTopicShapeModel(std::make_shared<IncrementalPassShape>(QSizeF(320, 140), unitAnchor, false),
                                resized->currentShapeType());
    relayOutEveryTopic();
    ASSERT_EQ(layoutChanged.received.size(), 1);
    const QHash<QString, QPointF> after = canvasPlaces();
    QSet<QString> announced;
    for (const QVariant &entry :
         layoutChanged.received.first().userInfoValue(QStringLiteral("topicNodeViewModels")).toList()) {
        auto *viewModel = qobject_cast<VLMTopicNodeViewModel *>(VLObject::objectFromVariant(entry));
        ASSERT_TRUE(viewModel);
        announced.insert(viewModel->topicNode()->topic()->plainTextTitle());
    }
    QSet<QString> moved;
    for (auto it = beforeTitle.cbegin(); it != beforeTitle.cend(); ++it) {
        const QPointF now = after.value(it.key());
        if (std::abs(now.x() - it->x()) >= 0.005 || std::abs(now.y() - it->y()) >= 0.005)
            moved.insert(it.key());
    }
    EXPECT_FALSE(moved.isEmpty());
    // The resized topic is announced whether or not its place changed.
    moved.insert(nodes.at(6)->topic()->plainTextTitle());
    EXPECT_EQ(announced, moved);
    for (const auto &node : std::as_const(nodes))
        EXPECT_EQ(recordOf(node.get()), records.value(node.get()));

    // A pass on a layout thread never lays out a committed record.
    ASSERT_TRUE(relayOutEveryTopicOnLayoutThread(nodes.at(6).get()));
    EXPECT_EQ(canvasPlaces(), after);
}

TEST_F(IncrementalPassTest, RecordsFollowAShapeWhoseGeometryChangedInPlace)
{
    // Records read afresh take the shape geometry over from the last record
    // while the shape's geometry stamp holds; a shape model that changes its
    // geometry in place renews it, and the next records show the new one,
    // on the main thread and on a layout thread alike.
    buildAndLayOut(40);
    relayOutEveryTopic();
    VLDTopicNode *node = nodes.at(5).get();
    auto *shape = static_cast<IncrementalPassShape *>(
        mapViewModel->topicNodeViewModelForTopicNode(node)->topicShapeModel().get());
    const auto expectRecordShows = [&](QSizeF size) {
        const VLMLayoutData *record = recordOf(node);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->hitTestRect(), QRectF(QPointF(), size));
        EXPECT_EQ(record->visualRect(), QRectF(QPointF(), size));
        EXPECT_EQ(record->center(), QRectF(QPointF(), size).center());
        EXPECT_EQ(record->connectionPointForConnectionId(2), QPointF(size.width() / 2, size.height()));
        EXPECT_EQ(record->anchorPointVector(), shape->anchorPointVector());
        EXPECT_EQ(record->primaryHitTestRect(), QRectF(QPointF(), size));
        ASSERT_EQ(record->primaryContent().size(), 1);
        EXPECT_EQ(record->primaryContent().first()->bounds(), QRectF(-shape->anchorPointVector(), size));
    };
    shape->resize(QSizeF(300, 90));
    relayOutEveryTopic();
    expectRecordShows(QSizeF(300, 90));
    const QHash<QString, QPointF> mainThreadPlaces = canvasPlaces();
    // Unchanged, read again: the same places.
    relayOutEveryTopic();
    expectRecordShows(QSizeF(300, 90));
    EXPECT_EQ(canvasPlaces(), mainThreadPlaces);

    shape->resize(QSizeF(120, 30));
    ASSERT_TRUE(relayOutEveryTopicOnLayoutThread(node));
    expectRecordShows(QSizeF(120, 30));
    EXPECT_NE(canvasPlaces(), mainThreadPlaces);
}

namespace {

// The canvas places of the visible topics' latest records by title (a
// boundary by its parent's title), and each boundary's outline.
QHash<QString, QPointF> incrementalPassPlaces(VLMMapViewModel &mapViewModel)
{
    QHash<QString, QPointF> places;
    for (const auto &viewModel : mapViewModel.topicNodeViewDictionary()) {
        const VLDTopicNode *node = viewModel->topicNode();
        const auto *record = dynamic_cast<VLMLayoutData *>(viewModel->latestLayoutData().get());
        if (!node || node->isHidden() || !record)
            continue;
        QString key = node->topic() ? node->topic()->plainTextTitle() : QString();
        if (key.isEmpty()) {
            const auto parent = node->parent();
            key = QStringLiteral("child of ")
                  + (parent && parent->topic() ? parent->topic()->plainTextTitle() : QString());
        }
        places.insert(key, record->absoluteLocation());
        if (node->isBoundary() && viewModel->topicShapeModel()) {
            const QRectF outline = viewModel->topicShapeModel()->visualRect();
            places.insert(key + QStringLiteral(" outline"), outline.topLeft());
            places.insert(key + QStringLiteral(" outline size"), QPointF(outline.width(), outline.height()));
        }
    }
    return places;
}

// Whether the records reached from the root record are the latest record of
// every visible topic, each linked to its parent's.
::testing::AssertionResult incrementalPassTreeHoldsLatestRecords(VLMMapViewModel &mapViewModel)
{
    const auto recordOf = [](VLMTopicNodeViewModel *viewModel) {
        return viewModel ? dynamic_cast<VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
    };
    VLMLayoutData *root = recordOf(mapViewModel.root());
    if (!root)
        return ::testing::AssertionFailure() << "no root record";
    QList<VLMLayoutData *> stack{root};
    qsizetype reached = 0;
    while (!stack.isEmpty()) {
        VLMLayoutData *record = stack.takeLast();
        VLMTopicNodeViewModel *viewModel = record->topicNodeViewModel();
        if (!viewModel || recordOf(viewModel) != record)
            return ::testing::AssertionFailure()
                   << "a stale record in the tree for " << record->topicNodeObjectID().toStdString()
                   << (viewModel ? " (replaced)" : " (let go)");
        ++reached;
        for (const auto &child : record->childrenLayoutData()) {
            if (child->parentLayoutData() != record)
                return ::testing::AssertionFailure() << "a child names another parent";
            stack.append(child.get());
        }
    }
    qsizetype visible = 0;
    for (const auto &viewModel : mapViewModel.topicNodeViewDictionary())
        visible += viewModel->topicNode()->isHidden() ? 0 : 1;
    if (reached != visible)
        return ::testing::AssertionFailure()
               << reached << " records reached for " << visible << " view models of visible topics";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(IncrementalPassTest, PartialPassesPlaceLikeWalksOfTheWholeTree)
{
    // Two copies of a map go through the same edits.  The first lays out
    // from the tree of records kept between passes, the second reads its
    // whole tree on each pass; after each edit both place every topic and
    // draw every boundary alike, and the kept tree holds exactly the latest
    // record of every visible topic.
    const auto wholeWalk = [](VLDTopicNode *top, const VLMTopicNodeViewDictionary &dictionary) {
        return std::make_shared<VLMLayoutDataSnapshot>(top, dictionary, true);
    };
    struct Copy
    {
        std::shared_ptr<VLPersistentDocument> document;
        QList<VLDTopicNode::NodePtr> nodes;
        std::shared_ptr<VLMMapViewModel> viewModel;
    };
    // Laid out after each insertion, as a map is made.
    const auto makeCopy = [](int layoutMode) {
        Copy copy;
        copy.document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        copy.document->undoManager()->disableUndoRegistration();
        VLDMap *map = copy.document->vellumarDocument()->selectedMap();
        const auto root = map->rootTopicNode();
        root->topic()->setPlainTextTitle(QStringLiteral("Central"));
        root->view()->setLayoutMode(layoutMode);
        copy.nodes = {root};
        copy.viewModel = VLMMapViewModel::initWithMap(std::static_pointer_cast<VLDMap>(map->shared_from_this()), true);
        copy.viewModel->layoutExecutor()->setIsExecutedInBackground(false);
        copy.viewModel->executeLayout();
        for (int i = 1; i < 120; ++i)
            copy.nodes.append(copy.nodes.at((i - 1) / 4)
                                  ->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i)));
        // Boundaries around a branch that changes and around one that is
        // only carried along.
        copy.nodes.at(4)->createChildOfType(VLDTopicNode::BoundaryType);
        copy.nodes.at(6)->createChildOfType(VLDTopicNode::BoundaryType);
        return copy;
    };
    for (const int layoutMode : {1, 0}) {
        SCOPED_TRACE(layoutMode == 1 ? "radial" : "axis");
        Copy mine = makeCopy(layoutMode);
        VLMLayoutEngine::setSnapshotMaker(wholeWalk);
        Copy other = makeCopy(layoutMode);
        VLMLayoutEngine::setSnapshotMaker(nullptr);

        const std::function<void(QList<VLDTopicNode::NodePtr> &)> edits[] = {
            [](QList<VLDTopicNode::NodePtr> &n) {
                n.at(17)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Inserted deep"));
            },
            [](QList<VLDTopicNode::NodePtr> &n) {
                n.at(2)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Inserted high"));
            },
            [](QList<VLDTopicNode::NodePtr> &n) { n.at(1)->deleteChild(n.at(5)); },
            [](QList<VLDTopicNode::NodePtr> &n) { n.at(3)->view()->setIsExpanded(false); },
            [](QList<VLDTopicNode::NodePtr> &n) {
                n.at(14)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Inserted while hidden"));
            },
            [](QList<VLDTopicNode::NodePtr> &n) { n.at(3)->view()->setIsExpanded(true); },
            [](QList<VLDTopicNode::NodePtr> &n) { n.at(0)->deleteChild(n.at(4)); },
        };
        int step = 0;
        for (const auto &edit : edits) {
            SCOPED_TRACE(step++);
            mine.viewModel->suspendLayout();
            edit(mine.nodes);
            mine.viewModel->cancelLayout();
            mine.viewModel->executeLayout();
            VLMLayoutEngine::setSnapshotMaker(wholeWalk);
            other.viewModel->suspendLayout();
            edit(other.nodes);
            other.viewModel->cancelLayout();
            other.viewModel->executeLayout();
            VLMLayoutEngine::setSnapshotMaker(nullptr);

            ASSERT_TRUE(incrementalPassTreeHoldsLatestRecords(*mine.viewModel));
            const QHash<QString, QPointF> partial = incrementalPassPlaces(*mine.viewModel);
            const QHash<QString, QPointF> whole = incrementalPassPlaces(*other.viewModel);
            ASSERT_EQ(partial.size(), whole.size());
            int differing = 0;
            for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
                const QPointF mine = partial.value(it.key(), QPointF(1e9, 1e9));
                if (std::abs(mine.x() - it->x()) > 0.01 || std::abs(mine.y() - it->y()) > 0.01) {
                    if (++differing <= 3)
                        ADD_FAILURE() << it.key().toStdString() << " at (" << mine.x() << ", " << mine.y()
                                      << ") instead of (" << it->x() << ", " << it->y() << ")";
                }
            }
            EXPECT_EQ(differing, 0);
        }
        for (Copy *copy : {&mine, &other}) {
            copy->viewModel->setSuppressLayoutTrigger(true);
            copy->viewModel->prepareForRemoval();
        }
    }
}

TEST_F(IncrementalPassTest, BoundaryOutlineStandsForTheBranchAndReachesItsShape)
{
    undo.disableUndoRegistration();
    const auto branch = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Branch"));
    branch->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Leaf one"));
    branch->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Leaf two"));
    const auto boundary = branch->createChildOfType(VLDTopicNode::BoundaryType);
    undo.enableUndoRegistration();
    mapViewModel = VLMMapViewModel::initWithMap(map, true);
    mapViewModel->layoutExecutor()->setIsExecutedInBackground(false);
    mapViewModel->executeLayout();

    VLMTopicNodeViewModel *branchViewModel = mapViewModel->topicNodeViewModelForTopicNode(branch.get());
    VLMTopicNodeViewModel *boundaryViewModel = mapViewModel->topicNodeViewModelForTopicNode(boundary.get());
    ASSERT_TRUE(branchViewModel && boundaryViewModel);
    auto *shape = dynamic_cast<IncrementalPassShape *>(boundaryViewModel->topicShapeModel().get());
    ASSERT_TRUE(shape);
    EXPECT_GE(shape->boundaryCalculations, 1);

    // The branch's outline is the boundary's single polygon: the bounds of
    // the topic and its two leaves grown by 7, in the branch's anchor frame.
    const QList<VLMTopicNodeViewModel::PolygonPtr> &content = branchViewModel->cachedContentPolygons();
    ASSERT_EQ(content.size(), 1);
    QRectF branchAndLeaves;
    for (const auto &child : {branch, branch->children().at(0), branch->children().at(1)})
        branchAndLeaves = branchAndLeaves.united(recordOf(child.get())->boundsInCanvasCoordinates());
    const QPointF anchorOnCanvas =
        recordOf(branch.get())->absoluteLocation() + recordOf(branch.get())->anchorPointVector();
    const QRectF expected = branchAndLeaves.adjusted(-7, -7, 7, 7).translated(-anchorOnCanvas);
    const QRectF outline = content.first()->bounds();
    EXPECT_NEAR(outline.left(), expected.left(), 0.5);
    EXPECT_NEAR(outline.top(), expected.top(), 0.5);
    EXPECT_NEAR(outline.right(), expected.right(), 0.5);
    EXPECT_NEAR(outline.bottom(), expected.bottom(), 0.5);
    // The shape drawn is that outline, in the branch's shape frame.
    EXPECT_NEAR(shape->visualRect().width(), expected.width(), 0.5);
    EXPECT_NEAR(shape->visualRect().height(), expected.height(), 0.5);
}

// A callout pointer that joins the centres of the two hit-test rectangles,
// in the callout's frame, as a polygon 5 wide.
class CentreLineCalloutConnector : public VLMTopicConnectorProtocol
{
public:
    void setParentController(VLMTopicNodeViewModel *) override {}
    void setChildController(VLMTopicNodeViewModel *) override {}
    VLMTopicNodeViewModel *parentController() const override { return nullptr; }
    VLMTopicNodeViewModel *childController() const override { return nullptr; }
    double lastAngle() const override { return 0; }
    void setLastAngle(double) override {}
    int lastChildParentConnectionPoint() const override { return 0; }
    void setLastChildParentConnectionPoint(int) override {}
    int lastParentOrientation() const override { return 0; }
    void setLastParentOrientation(int) override {}
    void invalidatePolygons() override { ++invalidations; }
    QList<PolygonPtr> connectorPolygonsStartingAt(QPointF, QPointF, int) override
    {
        if (!callout || !parent)
            return {};
        const QPointF parentCentre = parent->primaryHitTestRect().center() - callout->locationRelativeToParent();
        return {VLGeometry::createLinePolygonStartingAt(callout->primaryHitTestRect().center(), parentCentre, 5.0)};
    }
    void setCalloutLayoutData(VLMLayoutDataProtocol *data) override { callout = data; }
    void setParentLayoutData(VLMLayoutDataProtocol *data) override { parent = data; }

    VLMLayoutDataProtocol *callout = nullptr;
    VLMLayoutDataProtocol *parent = nullptr;
    int invalidations = 0;
};

TEST(CalloutConnectorOutline, ThePointerJoinsTheParentsOutlineForTheCalloutsPlace)
{
    auto parent = VLMLayoutData::create(QStringLiteral("p"));
    const QRectF parentRect(0, 0, 100, 40);
    parent->setAxisLayoutSettings(VLMAxisLayoutSettings(0), VLMAxisLayoutSettings(180), VLMAxisLayoutSettings(0));
    parent->setShapeGeometry(parentRect, parentRect, QPointF(0, 20), parentRect.center());
    parent->setHitTestPolygons({VLPolygon::polygonWithRect(parentRect)});
    parent->setPrimaryContent({VLPolygon::polygonWithRect(parentRect)});
    auto callout = VLMLayoutData::create(QStringLiteral("c"), VLMLayoutData::CalloutType);
    const QRectF calloutRect(0, 0, 40, 20);
    callout->setAxisLayoutSettings(VLMAxisLayoutSettings(0), VLMAxisLayoutSettings(180), VLMAxisLayoutSettings(0));
    callout->setShapeGeometry(calloutRect, calloutRect, QPointF(0, 10), calloutRect.center());
    callout->setHitTestPolygons({VLPolygon::polygonWithRect(calloutRect)});
    callout->setPrimaryContent({VLPolygon::polygonWithRect(calloutRect)});
    auto connector = std::make_shared<CentreLineCalloutConnector>();
    callout->setCalloutConnector(connector);
    parent->appendChildLayoutData(callout);

    // Without a parent a callout has no pointer.
    auto lone = VLMLayoutData::create(QStringLiteral("lone"), VLMLayoutData::CalloutType);
    lone->setCalloutConnector(std::make_shared<CentreLineCalloutConnector>());
    EXPECT_TRUE(lone->connectionPolygons().isEmpty());

    VLMAxisLayoutStrategy().calculatePositionUsingLayoutData(parent.get());
    EXPECT_EQ(connector->callout, callout.get());
    EXPECT_EQ(connector->parent, parent.get());
    EXPECT_GE(connector->invalidations, 1);

    // The parent's outline: its own rectangle, the callout's and the pointer
    // from the callout's centre to the parent's, in the parent's anchor frame.
    const auto &content = parent->contentPolygonsWithLayoutValidityTest(false);
    ASSERT_EQ(content.size(), 3);
    const QRectF pointer = content.at(2)->bounds();
    const QPointF calloutCentre = callout->locationRelativeToParent() + calloutRect.center() - QPointF(0, 20);
    const QPointF parentCentre = parentRect.center() - QPointF(0, 20);
    EXPECT_NEAR(pointer.center().x(), (calloutCentre.x() + parentCentre.x()) / 2, 0.5);
    EXPECT_NEAR(pointer.center().y(), (calloutCentre.y() + parentCentre.y()) / 2, 0.5);
}

TEST_F(IncrementalPassTest, ACalloutAPartialPassCarriesAlongPointsAtItsParentsNewRecord)
{
    // A partial pass reads a topic again but keeps the callout below it as
    // committed.  The callout's pointer reads its parent's record: it must
    // read the one this pass committed, not the one it replaced, which is
    // let go soon after.
    struct MakerGuard
    {
        ~MakerGuard() { VLMTopicConnectorProtocol::setConnectorMaker(nullptr); }
    } guard;
    VLMTopicConnectorProtocol::setConnectorMaker([](int type) -> VLMTopicConnectorProtocol::ConnectorPtr {
        if (type == VLMLayoutData::CalloutType)
            return std::make_shared<CentreLineCalloutConnector>();
        return nullptr;
    });
    buildAndLayOut(80);
    // Topic 5 is a child of topic 1; topic 6 its sibling.
    mapViewModel->suspendLayout();
    const auto callout = nodes.at(5)->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("Callout"));
    mapViewModel->cancelLayout();
    mapViewModel->executeLayout();
    VLMTopicNodeViewModel *calloutViewModel = mapViewModel->topicNodeViewModelForTopicNode(callout.get());
    ASSERT_TRUE(calloutViewModel && recordOf(callout.get()));
    const auto pointer = [&] {
        return std::dynamic_pointer_cast<CentreLineCalloutConnector>(calloutViewModel->connector());
    };
    ASSERT_TRUE(pointer());
    EXPECT_EQ(pointer()->parent, recordOf(nodes.at(5).get()));

    VLMLayoutExecutor *executor = mapViewModel->layoutExecutor();
    executor->setIsExecutedInBackground(true);
    for (int pass = 0; pass < 2; ++pass) {
        const VLMLayoutData *calloutRecord = recordOf(callout.get());
        const VLMLayoutData *parentRecord = recordOf(nodes.at(5).get());
        mapViewModel->invalidateLayoutForTopicNode(nodes.at(6).get());
        ASSERT_TRUE(waitUntil([&] {
            return recordOf(nodes.at(5).get()) != parentRecord && executor->isCurrentLayoutDataCommitted()
                   && executor->runningWorkerCount() == 0;
        }));
        // Carried along, not read again.
        EXPECT_EQ(recordOf(callout.get()), calloutRecord);
        ASSERT_TRUE(pointer());
        EXPECT_EQ(pointer()->parent, recordOf(nodes.at(5).get()));
        EXPECT_EQ(pointer()->callout, recordOf(callout.get()));
    }
}

} // namespace

namespace {

// Calls the test's function as the snapshot of a pass on the layout thread
// hands over each record; lets go of it when it goes.
struct HandOverWatch
{
    explicit HandOverWatch(VLMLayoutDataSnapshot::HandOverObserver observer)
    {
        VLMLayoutDataSnapshot::setHandOverObserver(std::move(observer));
    }
    ~HandOverWatch() { VLMLayoutDataSnapshot::setHandOverObserver(nullptr); }
};

} // namespace

// A full pass on the layout thread places each record as the snapshot hands
// it over; where it goes is where a pass that is handed its whole snapshot
// at once puts it, with a boundary to seed and a topic pushed by one that is
// not its sibling (whose parent waits for the whole tree).  The main thread
// pauses now and then, so that the layout thread catches up and waits.
TEST_F(IncrementalPassTest, RecordsPlacedAsTheyAreHandedOverGoWhereTheWholeSnapshotPutsThem)
{
    buildAndLayOut(160, 9);
    const auto boundary = nodes.constLast();
    // A topic pushed by one that is not its sibling (read afresh), and a
    // topic in the boundary's branch that changes size.
    auto *resized = dynamic_cast<IncrementalPassShape *>(
        recordOf(nodes.at(37).get())->topicNodeViewModel()->topicShapeModel().get());
    ASSERT_TRUE(resized);
    const QSizeF originalSize = resized->visualRect().size();
    const auto prepare = [&](QSizeF size) {
        undo.disableUndoRegistration();
        nodes.at(60)->view()->setPushedByNode(nodes.at(130));
        undo.enableUndoRegistration();
        resized->resize(size);
        mapViewModel->topicNodeViewModelForTopicNode(nodes.at(60).get())->invalidateLayoutInput();
    };

    qsizetype handedOver = 0;
    std::optional<HandOverWatch> watch;
    watch.emplace([&](qsizetype made) {
        handedOver = made;
        if (made % 40 == 0)
            QThread::msleep(2);
    });
    // The first pass of a new layout thread is streamed too.
    ASSERT_TRUE(relayOutEveryTopicOnLayoutThread(central.get()));
    EXPECT_EQ(handedOver, nodes.size());
    handedOver = 0;
    // What the commit writes besides the places: each topic's remembered
    // offset and pusher, and which topics it announced as moved.
    const auto remembered = [&] {
        QStringList lines;
        for (const auto &node : std::as_const(nodes)) {
            const auto view = node->view();
            const auto pusher = view->pushedByNode();
            lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(node->vlObjectId())
                             .arg(view->offset().x())
                             .arg(view->offset().y())
                             .arg(pusher ? pusher->vlObjectId() : QString())
                             .arg(recordOf(node.get())->locationChanged()));
        }
        return lines;
    };
    prepare(QSizeF(300, 90));
    ASSERT_TRUE(relayOutEveryTopicOnLayoutThread(central.get()));
    watch.reset();
    EXPECT_EQ(handedOver, nodes.size());
    const QHash<QString, QPointF> streamed = canvasPlaces();
    const QStringList streamedRemembered = remembered();
    EXPECT_TRUE(recordOf(boundary.get())->locationChanged()) << "its branch grew";

    // The same pass, its snapshot taken whole before the layout thread
    // starts on it, the same way, from the same state.
    VLMLayoutEngine::setSnapshotMaker([](VLDTopicNode *top, const VLMTopicNodeViewDictionary &dictionary) {
        return std::make_shared<VLMLayoutDataSnapshot>(top, dictionary, false);
    });
    prepare(originalSize);
    bool whole = relayOutEveryTopicOnLayoutThread(central.get());
    prepare(QSizeF(300, 90));
    whole = whole && relayOutEveryTopicOnLayoutThread(central.get());
    VLMLayoutEngine::setSnapshotMaker(nullptr);
    ASSERT_TRUE(whole);
    const QHash<QString, QPointF> placedWhole = canvasPlaces();
    ASSERT_EQ(streamed.size(), placedWhole.size());
    for (auto it = placedWhole.cbegin(); it != placedWhole.cend(); ++it)
        EXPECT_EQ(streamed.value(it.key(), QPointF(1e9, 1e9)), *it) << it.key().toStdString();
    EXPECT_EQ(streamedRemembered, remembered());
    // The boundary's outline stands for its branch in both.
    EXPECT_EQ(mapViewModel->topicNodeViewModelForTopicNode(nodes.at(9).get())->cachedContentPolygons().size(), 1);
}

// A streamed walk may end before the layout thread first looks at its
// snapshot (a loaded machine puts the layout thread off that long): the
// records are still handed over unlinked, their boundaries unseeded, and go
// where the same pass taken whole puts them.  Every record but the top has
// its branch's outline compacted, in both.
TEST_F(IncrementalPassTest, AStreamedWalkThatEndsBeforeThePlacementStartsPlacesLikeTheWholeSnapshot)
{
    buildAndLayOut(160, 9);

    QList<std::shared_ptr<VLDTopicNode>> changed;
    VLMTopicNodeIdentifierList changedIds;
    for (const auto &node : std::as_const(nodes)) {
        changed.append(node);
        changedIds.append(node->objectIdentifier());
    }
    const VLMTopicNodeViewDictionary &dictionary = mapViewModel->topicNodeViewDictionary();
    const std::atomic<bool> notCancelled{false};
    qsizetype handedOver = 0;
    VLMLayoutDataSnapshot streamed{VLMLayoutDataSnapshot::TakenLaterTag{}};
    {
        HandOverWatch watch([&](qsizetype made) { handedOver = made; });
        streamed.take(central.get(), dictionary, changed, &changedIds);
    }
    ASSERT_EQ(handedOver, nodes.size()) << "the walk streamed";
    ASSERT_EQ(streamed.layOut(changedIds, &notCancelled), VLMLayoutSnapshot::Outcome::Placed);
    VLMLayoutDataSnapshot whole(central.get(), dictionary, changed, false, &changedIds);
    ASSERT_EQ(whole.layOut(changedIds, &notCancelled), VLMLayoutSnapshot::Outcome::Placed);

    ASSERT_EQ(streamed.layoutData().size(), whole.layoutData().size());
    for (auto it = whole.layoutData().cbegin(); it != whole.layoutData().cend(); ++it) {
        VLMLayoutData *placed = streamed.layoutData().value(it.key()).get();
        ASSERT_TRUE(placed);
        SCOPED_TRACE(placed->objectIdentifier().toString().toStdString());
        EXPECT_EQ(placed->parentLayoutData() != nullptr, it.value()->parentLayoutData() != nullptr);
        EXPECT_EQ(placed->absoluteLocation(), it.value()->absoluteLocation());
        EXPECT_EQ(placed->contentPolygons().size(), it.value()->contentPolygons().size());
    }
    // Uncompacted, the top would hold a polygon per topic; compacted, it
    // holds 76.
    EXPECT_LT(streamed.rootData()->contentPolygons().size(), nodes.size() / 2) << "the branches' outlines compacted";
}

// An exception in the walk ends the stream: the layout thread drops the
// pass, nothing of it is committed, and so it is when the pass is
// cancelled while the snapshot is still handing records over (the layout
// thread waiting for more).  The next pass runs and commits as usual.
TEST_F(IncrementalPassTest, APassWhoseWalkFailsOrIsCancelledMidStreamIsDroppedWithoutLockingUp)
{
    buildAndLayOut(120);
    VLMLayoutExecutor *executor = mapViewModel->layoutExecutor();
    executor->setIsExecutedInBackground(true);
    const VLMLayoutData *committed = recordOf(central.get());
    const auto invalidateEveryTopic = [&] {
        mapViewModel->suspendLayout();
        for (const auto &node : std::as_const(nodes))
            mapViewModel->invalidateLayoutForTopicNode(node.get());
        mapViewModel->cancelLayout();
    };
    const auto settled = [&] { return waitUntil([&] { return executor->runningWorkerCount() == 0; }); };

    struct WalkFailed : std::runtime_error
    {
        WalkFailed() : std::runtime_error("walk failed") {}
    };
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws ? "exception" : "cancel");
        {
            HandOverWatch watch([&](qsizetype made) {
                if (made != nodes.size() / 2)
                    return;
                // The layout thread has caught up by now and waits.
                QThread::msleep(5);
                if (throws)
                    throw WalkFailed();
                executor->cancel();
                QThread::msleep(5);
            });
            invalidateEveryTopic();
            if (throws)
                EXPECT_THROW(mapViewModel->doExecuteLayout(), WalkFailed);
            else
                mapViewModel->doExecuteLayout();
        }
        ASSERT_TRUE(settled());
        vltest::processEvents();
        EXPECT_EQ(recordOf(central.get()), committed) << "nothing of the pass is committed";
    }

    ASSERT_TRUE(relayOutEveryTopicOnLayoutThread(central.get()));
    EXPECT_NE(recordOf(central.get()), committed);
    EXPECT_TRUE(recordOf(nodes.last().get())->isLatestOfViewModel());
}
