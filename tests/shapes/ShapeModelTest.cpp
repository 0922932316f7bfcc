/*
 * Checks when a topic's shape model announces a change, when it computes its geometry, and what
 * layout records and other threads get to read. A change makes the geometry stale, and the next
 * read on the main thread computes it and gives it a new stamp; later reads reuse it until the
 * next change. Layout records hold the outline relative to an anchor point and reuse an earlier
 * reading while stamp and anchor both hold. The later tests cover undo, the end of observation and
 * removal. Event counters are attached after the objects they watch are set up, so the order of
 * the steps matters.
 */
#include "ShapeTestSupport.h"
#include "foundation/VLKVOKeyForwarder.h"
#include "platform/VLLogger.h"

#include "shapes/VLMTopicShapeLine.h"

#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutData.h"

#include "model/VLDTopic.h"
#include "platform/VLException.h"
#include "platform/VLNotificationCenter.h"
#include "shapes/VLVRichTextModel.h"
#include "styles/VLDLayoutStyle.h"
#include "styles/VLDShapeStyle.h"

#include <thread>

using namespace shapetest;

namespace {

using ShapeModel = ShapeFixture;

TEST_F(ShapeModel, NestedSuspensionsRaiseOneEventAtTheOutermostResume)
{
    EventCounter events(shape(), VLShapeModelChangedEvent);
    shape()->suspendChangeEvent();
    shape()->notifyModelChanged();
    shape()->suspendChangeEvent();
    // This second change is the one that leads to the event. The one before the inner suspension
    // would not be enough by itself, as the next block shows.
    shape()->notifyModelChanged();
    shape()->resumeChangeEvent();
    EXPECT_EQ(events.count, 0) << "an outer suspension is still open";
    shape()->resumeChangeEvent();
    EXPECT_EQ(events.count, 1);

    // A change before the inner suspension began is forgotten by it.
    shape()->suspendChangeEvent();
    shape()->notifyModelChanged();
    shape()->suspendChangeEvent();
    shape()->resumeChangeEvent();
    shape()->resumeChangeEvent();
    EXPECT_EQ(events.count, 1);

    // Cancelled: no event, but the geometry is recomputed on the next read.
    (void)shape()->polygons();
    // The geometry was read just before, so it is current here and the stale state found below can
    // come from this change alone.
    shape()->suspendChangeEvent();
    shape()->notifyModelChanged();
    shape()->cancelChangeEvent();
    EXPECT_EQ(events.count, 1);
    EXPECT_FALSE(shape()->isGeometryCurrent());
    (void)shape()->visualRect();
    EXPECT_TRUE(shape()->isGeometryCurrent());

    // Every suspension above has been closed by a resume or by the cancel, so none is open. Either
    // call without an open suspension throws.
    EXPECT_THROW(shape()->resumeChangeEvent(), VLException);
    EXPECT_THROW(shape()->cancelChangeEvent(), VLException);
}

TEST_F(ShapeModel, ModelChangeInvalidatesTheTopicsLayoutOnce)
{
    // The layout count must be exactly one, since a title change can touch text, size and geometry
    // and each could ask for a layout. Redraws may be asked for more than once, so they have a
    // lower bound only.
    EventCounter layout(rootViewModel.get(), QStringLiteral("LayoutInvalid"));
    EventCounter render(rootViewModel.get(), QStringLiteral("RenderInvalid"));
    topic()->setPlainTextTitle(QStringLiteral("A title long enough to change the size of the topic"));
    EXPECT_EQ(layout.count, 1);
    EXPECT_GE(render.count, 1);
}

// The default shape, counting the outlines it draws.
class CountingLine : public VLMTopicShapeLine
{
public:
    QList<PolygonPtr> generateTopicPath() override
    {
        // Counts and then defers to the default shape, so the outline stays the one the other
        // checks expect.
        ++pathsGenerated;
        return VLMTopicShapeLine::generateTopicPath();
    }
    int pathsGenerated = 0;
};

TEST_F(ShapeModel, GeometryIsComputedLazilyAndKept)
{
    const auto counting = std::make_shared<CountingLine>();
    counting->initWithController(rootViewModel.get());
    // The model is initialised with its controller before the view model takes it. The count is
    // read afterwards, so paths drawn while it was being installed do not matter.
    rootViewModel->setTopicShapeModel(counting, 2);
    const int before = counting->pathsGenerated;
    const QRectF main = shape()->mainContentRect();
    (void)shape()->polygons();
    (void)shape()->hitTestRect();
    // Three reads may cost one path at most, or none if installing the shape already left its
    // geometry current.
    EXPECT_LE(counting->pathsGenerated, before + 1);
    const int computed = counting->pathsGenerated;
    (void)shape()->visualRect();
    EXPECT_EQ(counting->pathsGenerated, computed) << "a current geometry is not computed again";

    const auto *text = part(VLVPartType::Text);
    // The text starts 2 from the left and 2 are added after its right edge, then the size is
    // rounded up to whole units. A text 40.3 wide ends at 42.3, and with the margin at 44.3, which
    // gives a width of 45.
    EXPECT_EQ(main, QRectF(0, 0, std::ceil(text->frame().right() + 2), std::ceil(text->size().height())));
    EXPECT_EQ(text->location(), QPointF(2, 0));
    const auto polygons = shape()->polygons();
    ASSERT_EQ(polygons.size(), 1);
    EXPECT_EQ(shape()->hitTestRect(), main);
    EXPECT_EQ(shape()->visualRect(), main);
    EXPECT_EQ(shape()->center(), main.center());
}

TEST_F(ShapeModel, GeometryStampNamesTheGeometryItWasReadWith)
{
    // Layout records keep the geometry they read while the stamp holds.
    const quint64 first = shape()->geometryStamp();
    EXPECT_NE(first, 0u);
    (void)shape()->polygons();
    (void)shape()->connectionPointForConnectionAtLocation(1);
    EXPECT_EQ(shape()->geometryStamp(), first) << "reading leaves it";
    const QRectF before = shape()->hitTestRect();
    topic()->setPlainTextTitle(QStringLiteral("A different and considerably longer title"));
    // The stamp is asked for before any other read of the new geometry. It must already name the
    // geometry that the next read returns, or the comparison after hitTestRect() would fail.
    const quint64 second = shape()->geometryStamp();
    EXPECT_NE(second, first);
    EXPECT_NE(shape()->hitTestRect(), before);
    EXPECT_EQ(shape()->geometryStamp(), second);
    // Nothing about the topic has changed, yet the stamp does: it stands for one computation, not
    // for equal results.
    shape()->invalidateModel();
    EXPECT_NE(shape()->geometryStamp(), second) << "a geometry computed again is named anew";
    const auto child = childViewModel();
    EXPECT_NE(child->topicShapeModel()->geometryStamp(), shape()->geometryStamp()) << "stamps are never shared";
}

TEST_F(ShapeModel, ALayoutRecordReadAgainFollowsTheAnchorItsParentGivesIt)
{
    // Under a radial topic a child of the second group hangs from the other
    // side: its anchor point moves while its shape's geometry stays.  A record
    // read again takes over what the last one read under the same stamp only
    // where the anchor still holds.
    view()->setLayoutMode(1);
    const auto child = childViewModel();
    VLMTopicShapeGeometry *childShape = child->topicShapeModel().get();
    // A record stores its points relative to the anchor: with a vector of (0, 4), the shape's
    // point (10, 4) is kept as (10, 0). The vector is read from the shape on every call, so the
    // helper follows the group the child is in at that moment.
    const auto expectRecordMatchesShape = [&](const VLMLayoutData &record) {
        const QPointF vector = childShape->anchorPointVector();
        EXPECT_EQ(record.anchorPointVector(), vector);
        const auto polygons = childShape->polygons();
        // The sizes are asserted before the lists are indexed together. A failed assertion returns
        // from this lambda only, and the test itself goes on.
        ASSERT_EQ(record.primaryContent().size(), polygons.size());
        for (qsizetype i = 0; i < polygons.size(); ++i) {
            const auto &own = record.primaryContent().at(i)->elementArray();
            const auto &source = polygons.at(i)->elementArray();
            ASSERT_EQ(own.size(), source.size());
            for (size_t p = 0; p < own.size(); ++p)
                EXPECT_EQ(own[p], source[p] - vector) << "polygon " << i << " point " << p;
        }
    };
    const auto first = VLMLayoutData::initWithTopicNodeViewModel(child.get());
    expectRecordMatchesShape(*first);
    // Made the latest record so that the next one read for this view model has a predecessor to
    // take over from.
    child->setLatestLayoutData(first);
    const quint64 stamp = childShape->geometryStamp();

    child->topicNode()->view()->setIsInSecondLayoutGroup(true);
    // With a new stamp the record would be read afresh anyway, and the reuse under test would not
    // be reached.
    ASSERT_EQ(childShape->geometryStamp(), stamp) << "the case needs the geometry to stay";
    const auto second = VLMLayoutData::initWithTopicNodeViewModel(child.get());
    // The stamp is the same but the anchor is not, so the stored points must be worked out again
    // from the new vector.
    EXPECT_NE(second->anchorPointVector(), first->anchorPointVector());
    expectRecordMatchesShape(*second);

    // The same for a committed record read again in place.
    child->setLatestLayoutData(second);
    child->topicNode()->view()->setIsInSecondLayoutGroup(false);
    ASSERT_EQ(childShape->geometryStamp(), stamp);
    ASSERT_TRUE(second->canRefreshForNextPass());
    const auto third = second->refreshForNextPass(nullptr);
    // Compared with the first record, because the child is back in its first group and the second
    // record, refreshed in place, need not hold its old values any more.
    EXPECT_EQ(third->anchorPointVector(), first->anchorPointVector());
    expectRecordMatchesShape(*third);
    // Unchanged, the anchor and the outline serve again as they were.
    const auto outline = third->primaryContent();
    // The record is handed back from its pass before it is refreshed for another.
    third->returnFromPass();
    const auto fourth = third->refreshForNextPass(nullptr);
    expectRecordMatchesShape(*fourth);
    // The lists hold pointers, so equality means the very same polygons were kept, not equal
    // copies.
    EXPECT_EQ(fourth->primaryContent(), outline);
    child->setLatestLayoutData(nullptr);
}

TEST_F(ShapeModel, TheLayoutThreadReadsTheLastComputedGeometry)
{
    const QRectF before = shape()->mainContentRect();
    // From here to the join the main thread must not read the geometry, since that would compute
    // it and leave the worker nothing stale to see.
    topic()->setPlainTextTitle(QStringLiteral("A different and considerably longer title"));
    ASSERT_FALSE(shape()->isGeometryCurrent());
    QRectF seen;
    // Starts as true so that the false expected below has to come from the worker.
    bool computed = true;
    std::thread worker([&] {
        seen = shape()->mainContentRect();
        computed = shape()->isGeometryCurrent();
    });
    // Joining first makes it correct to read the variables the worker wrote.
    worker.join();
    EXPECT_EQ(seen, before) << "off the main thread nothing is measured";
    EXPECT_FALSE(computed);
    // Read on the main thread, so the geometry for the new title is computed here and the second
    // thread is compared with a current outline.
    const auto own = shape()->polygons();
    QList<std::shared_ptr<VLPolygon>> copies;
    std::thread reader([&] { copies = shape()->polygons(); });
    reader.join();
    ASSERT_EQ(copies.size(), own.size());
    EXPECT_NE(copies.first(), own.first()) << "another thread gets polygons of its own";
    EXPECT_EQ(copies.first()->elementArray(), own.first()->elementArray());
    EXPECT_NE(shape()->mainContentRect(), before);
}

TEST_F(ShapeModel, ATopicWithoutPartsHasTheMarginsOnly)
{
    const auto boundary = central->createChildOfType(VLDTopicNode::BoundaryType, QString());
    ASSERT_TRUE(boundary);
    const auto viewModel = VLMTopicNodeViewModel::initWithTopicNode(boundary, rootViewModel.get());
    auto *boundaryShape = static_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get());
    EXPECT_TRUE(boundaryShape->partsDictionary().isEmpty());
    // The rule for a topic with text still holds with nothing in it: the right edge is 0, the
    // margin adds 2, and the height is 0.
    EXPECT_EQ(boundaryShape->mainContentRect(), QRectF(0, 0, 2, 0));
    viewModel->prepareForRemoval();
    // Removal may be asked for twice, and the second call must do no harm. The view model has let
    // go of its shape by then, so boundaryShape is not used again.
    viewModel->prepareForRemoval();
    EXPECT_EQ(viewModel->topicShapeModel(), nullptr);
    EXPECT_TRUE(rootViewModel->children().isEmpty());
}

TEST_F(ShapeModel, CodeTablesAndUnknownConnectionPoints)
{
    // Orientations 0 to 3 map to 1, 3, 0 and 2. Anything else, here 7 and -1, falls back to 0,
    // which is also the answer for orientation 2, so a caller cannot tell the two cases apart.
    const std::pair<int, int> orientations[] = {{0, 1}, {1, 3}, {2, 0}, {3, 2}, {7, 0}, {-1, 0}};
    for (const auto &[orientation, id] : orientations)
        EXPECT_EQ(VLMTopicShapeModelBase::getConnectionIDFromLayoutOrientation(orientation), id) << orientation;
    // An unknown location yields the point (0, 0) instead of an exception, and the log names it
    // once.
    EXPECT_EQ(shape()->connectionPointForConnectionAtLocation(9), QPointF());
    EXPECT_EQ(shape()->connectionPointForConnectionAtLocation(1), shape()->shapeRect().bottomRight())
        << "a connector meets the default line's end";
    EXPECT_EQ(memory->messages().filter(QStringLiteral("connection point location 9")).size(), 1);

    // The base class has no outline or layout points of its own, so a shape must override these
    // methods before they are called.
    VLMTopicShapeModelBase base(false);
    EXPECT_THROW(base.generateTopicPath(), VLException);
    EXPECT_THROW(base.connectionPointForLayoutAtLocation(0), VLException);
}

TEST_F(ShapeModel, UpdateImmediatelyIsCountedOnTheMap)
{
    int increments = 0;
    int decrements = 0;
    // Both observers are bound to this map, so a notification posted for another map is not
    // counted.
    tokens << VLNotificationCenter::defaultCenter().addObserverForName(VLIncrementImmediateUpdateCount, map.get(),
                                                                       [&](const VLNotification &) { ++increments; });
    tokens << VLNotificationCenter::defaultCenter().addObserverForName(VLDecrementImmediateUpdateCount, map.get(),
                                                                       [&](const VLNotification &) { ++decrements; });
    shape()->setUpdateImmediately(true);
    EXPECT_TRUE(shape()->updateImmediately());
    // The switch back must be matched by one decrement; otherwise the map would go on counting an
    // immediate update that has ended.
    shape()->setUpdateImmediately(false);
    EXPECT_EQ(increments, 1);
    EXPECT_EQ(decrements, 1);
}

TEST_F(ShapeModel, UndoRefreshesInheritingDescendantsUpToAnotherType)
{
    const auto child = childViewModel();
    const auto callout = childViewModel(VLDTopicNode::CalloutType, QStringLiteral("Callout"));
    // A topic again, but under a callout: the refresh has to stop at the change of type and not
    // skip over it to reach this one.
    const auto belowCallout = VLMTopicNodeViewModel::initWithTopicNode(
        callout->topicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Below")), callout.get());
    EventCounter childEvents(child->topicShapeModel().get(), VLShapeModelChangedEvent);
    EventCounter belowEvents(belowCallout->topicShapeModel().get(), VLShapeModelChangedEvent);
    view()->shapeStyle()->setValueForKey(true, QStringLiteral("childrenInheritValues"));
    // Setting up the topics may have recorded actions of its own. Clearing them leaves the title
    // change as the one that undo() reverts.
    undo.removeAllActions();
    vltest::processEvents();
    topic()->setPlainTextTitle(QStringLiteral("Changed"));
    vltest::processEvents();
    undo.undo();
    EXPECT_GE(childEvents.count, 1);
    // Counted since before the style was changed, so neither that change, the new title nor the
    // undo reached below the callout.
    EXPECT_EQ(belowEvents.count, 0);
}

// A shape model and its title part that stop observing leave no
// registration on the node, its view, its children layout style or its
// topic; a later change of any of them reaches neither.
TEST_F(ShapeModel, StoppingLeavesNoRegistrationOnWhatItObserved)
{
    topic()->setPlainTextTitle(QStringLiteral("Watched"));
    (void)shape()->polygons();
    auto *text = part<VLVRichTextModel>(VLVPartType::Text);
    ASSERT_NE(text, nullptr);
    const QList<VLObject *> observed{central.get(), view().get(), view()->childrenLayoutStyle().get(), topic().get()};
    // Counts the lines in the observed objects' registration lists that contain an observer's
    // pointer string.
    const auto naming = [&](const QString &self) {
        int lines = 0;
        for (VLObject *object : observed)
            lines += int(object->observationInfo().filter(self).size());
        return lines;
    };
    const QString shapeSelf = shape()->pointerString();
    const QString textSelf = text->pointerString();
    // Without this the zeros below would prove nothing, as they would also come out if the lists
    // never named their observers in this form.
    ASSERT_GT(naming(shapeSelf), 0);
    ASSERT_GT(naming(textSelf), 0);

    // The title part keeps registrations of its own, so it is stopped separately from the shape.
    text->stopObserving();
    shape()->stopObserving();
    EXPECT_EQ(naming(shapeSelf), 0);
    EXPECT_EQ(naming(textSelf), 0);
    EventCounter changes(shape(), VLShapeModelChangedEvent);
    // With observation running, a checkbox would add a part and so change the shape.
    topic()->setShowCheckbox(true);
    view()->childrenLayoutStyle()->setLayoutAngle(45.0);
    EXPECT_EQ(changes.count, 0);
}

// A topic's view model removed while its whole map goes (the forwarders end
// without taking their records off what goes with them) leaves its title
// part unobserved: nothing is logged when the part goes.
TEST_F(ShapeModel, ATitleGoingWithItsWholeMapIsNotReportedAsObserved)
{
    const auto viewModel = childViewModel();
    (void)static_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get())->polygons();
    const auto log = std::make_shared<VLMemoryAppender>();
    // Added just before the removal, so messages from building the child are not in this log.
    VLLogger::addAppender(log);
    {
        // Must be alive during prepareForRemoval(), as it marks the targets as going; the inner
        // block ends it directly afterwards.
        const VLKVOKeyForwarder::TargetsGoing modelGoes;
        viewModel->prepareForRemoval();
    }
    VLLogger::removeAppender(log);
    EXPECT_EQ(viewModel->topicShapeModel(), nullptr);
    for (const QString &message : log->messages())
        EXPECT_FALSE(message.contains(QStringLiteral("going away while observed"))) << message.toStdString();
}

} // namespace
