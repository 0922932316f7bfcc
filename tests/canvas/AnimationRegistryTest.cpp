// The animation registry: interpolation, refusals, runs that complete at once,
// runs in flight and their merging, and callbacks.
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "layers/VLLayer.h"
#include "platform/VLLogger.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QSizeF>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Item = VLAnimationRegistrationItem::Ptr;

// Holds what the registry tests share: a registry, a layer and a plain object to animate, and the
// list performed, where callbacks leave their names in the order they run. Unless a test calls
// setShouldAnimate, a run finishes inside the call that starts it. With a predicate that returns
// true the run stays in flight, and a test can move it by hand with setAnimationProportion, where
// 1.0 ends the run and performs its callbacks.
struct RegistryFixture : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    VLAnimationRegistry registry;
    // Members are destroyed in reverse order of declaration, so the layer goes before the registry
    // that may still hold a registration for it.
    std::unique_ptr<VLLayer> layer{VLLayer::layer()};
    QObject object;
    QStringList performed;

    void SetUp() override
    {
        VLLogger::addAppender(memory);
        layer->setFrame(QRectF(0, 0, 100, 40));
        // This creates the dynamic property. Without it the key would be refused at queueing, as
        // the "unknown property" case below shows for another name.
        object.setProperty("level", 0);
    }
    // The logger is reached through static calls and outlives the fixture, so an appender left in
    // place would go on collecting messages from later tests.
    void TearDown() override { VLLogger::removeAppender(memory); }

    // Builds an opacity registration for the shared layer but does not queue it. A callback name
    // serves twice: it is the name the registry knows the callback by and the text appended to
    // performed. With an empty name no callback is added, so such an item leaves no trace in
    // performed.
    Item opacity(double from, double to, const QString &callback = QString())
    {
        auto item = VLAnimationRegistrationItem::make(layer.get(), QStringLiteral("opacity"),
                                                      VLAnimationValue::single(float(from)),
                                                      VLAnimationValue::single(float(to)));
        if (!callback.isEmpty())
            item->addCallback(callback, [this, callback] { performed.append(callback); });
        return item;
    }
    // Matches a part of a message, so the cases need to give just the telling words of a longer
    // log line.
    bool logged(const QString &text) const
    {
        for (const auto &line : memory->messages()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
};

// The start value decides the kind of the result, and the proportion is applied to each component.
// For the rectangle at 0.5, x goes from 0 to 10 and gives 5, and the width goes from 0 to 100 and
// gives 50; for the point at 0.25, x is -10 + 20 * 0.25 = -5.
TEST(AnimationValueTest, InterpolatesEachKindAsItsStartValueSays)
{
    using V = VLAnimationValue;
    struct Case
    {
        V from, to;
        double p;
        // Holds the type as well as the value, since both are compared below.
        QVariant expected;
    };
    const Case cases[] = {
        {V::integer(0), V::integer(3), 0.5, QVariant(1)},   // truncated toward zero
        {V::integer(0), V::integer(-3), 0.5, QVariant(-1)}, // likewise below zero
        {V::boolean(false), V::boolean(true), 0.49, QVariant(false)},
        {V::boolean(false), V::boolean(true), 0.5, QVariant(true)}, // switches at exactly half way
        {V::single(0), V::single(1), 0.25, QVariant(0.25f)},
        {V::number(1), V::number(3), 0.75, QVariant(2.5)},
        {V::single(0), V::number(2), 0.5, QVariant(1.0f)}, // a float start keeps the kind
        {V::rect(QRectF(0, 0, 0, 0)), V::rect(QRectF(10, 20, 100, 40)), 0.5, QVariant(QRectF(5, 10, 50, 20))},
        {V::point(QPointF(-10, 0)), V::point(QPointF(10, 4)), 0.25, QVariant(QPointF(-5, 1))},
    };
    for (const Case &c : cases) {
        const QVariant got = V::interpolate(c.from, c.to, c.p).toVariant();
        EXPECT_EQ(got, c.expected) << c.from.typeCode().toStdString() << " at " << c.p;
        // QVariant compares numbers across types, so 1.0f equals 1.0 in the check above; the type
        // needs a check of its own to show that a float start yields a float.
        EXPECT_EQ(got.typeId(), c.expected.typeId()) << c.from.typeCode().toStdString();
    }
    // Integers far apart do not overflow.
    EXPECT_EQ(V::interpolate(V::integer(-2000000000), V::integer(2000000000), 0.5).toVariant(), QVariant(0));
}

// Each case builds a registration with one thing wrong, expects addAnimationRegistration to return
// false, and looks for the log text that names the reason. As the reasons differ, a case refused
// for some other cause fails on its text.
TEST_F(RegistryFixture, RefusesWhatCannotRunWhenItIsQueued)
{
    struct Case
    {
        const char *name;
        // A function rather than a finished item, so that the item is built inside the loop, after
        // the log was cleared, and a message logged while building it would be seen too.
        std::function<Item()> make;
        QString log;
    };
    const Case cases[] = {
        {"size",
         [&] {
             // The item is put together with setters because they take a plain QVariant, which can
             // carry a type the animation does not support. Target and key are valid here, so the
             // value type is what gets refused.
             auto item = VLAnimationRegistrationItem::make();
             item->setTarget(&object);
             item->setKeyPath(QStringLiteral("level"));
             item->setInitialValue(QVariant(QSizeF(1, 1)));
             item->setFinalValue(QVariant(QSizeF(2, 2)));
             return item;
         },
         QStringLiteral("Don't understand type QSizeF")},
        {"long long",
         [&] {
             // A 64-bit integer is a number, but not of a kind the registry animates, so it gets a
             // different message from the size above.
             auto item = VLAnimationRegistrationItem::make();
             item->setTarget(&object);
             item->setKeyPath(QStringLiteral("level"));
             item->setInitialValue(QVariant(qint64(1)));
             item->setFinalValue(QVariant(qint64(2)));
             return item;
         },
         QStringLiteral("Don't understand number type")},
        {"nil target",
         [&] {
             // The cast states which kind of target is missing; make is also called with plain
             // objects and shapes, and a bare nullptr would not tell them apart.
             return VLAnimationRegistrationItem::make(static_cast<VLLayer *>(nullptr), QStringLiteral("opacity"),
                                                      VLAnimationValue::single(0), VLAnimationValue::single(1));
         },
         QStringLiteral("Can not animate with nil target!")},
        {"nil initial value",
         [&] {
             return VLAnimationRegistrationItem::make(layer.get(), QStringLiteral("opacity"), VLAnimationValue(),
                                                      VLAnimationValue::single(1));
         },
         QStringLiteral("Can not animate with nil initial value")},
        {"rectangle to number",
         [&] {
             // Start and end are of kinds that cannot be mixed. Two numbers of different kinds can
             // be, as the float to double case of the interpolation test shows.
             return VLAnimationRegistrationItem::make(layer.get(), QStringLiteral("frame"),
                                                      VLAnimationValue::rect(QRectF()), VLAnimationValue::single(1));
         },
         QStringLiteral("Don't understand type")},
        {"number for a frame",
         [&] {
             // The two values agree with each other here, but the key needs rectangles, so the
             // check covers key and value together.
             return VLAnimationRegistrationItem::make(layer.get(), QStringLiteral("frame"), VLAnimationValue::single(0),
                                                      VLAnimationValue::single(1));
         },
         QStringLiteral("does not animate frame")},
        {"unknown layer key",
         [&] {
             return VLAnimationRegistrationItem::make(layer.get(), QStringLiteral("wobble"),
                                                      VLAnimationValue::single(0), VLAnimationValue::single(1));
         },
         QStringLiteral("does not animate wobble")},
        {"unknown property",
         [&] {
             // A plain object is animated through its properties, and one that does not exist is
             // refused rather than created.
             return VLAnimationRegistrationItem::make(&object, QStringLiteral("nothing"), VLAnimationValue::integer(0),
                                                      VLAnimationValue::integer(1));
         },
         QStringLiteral("has no key nothing")},
    };
    for (const Case &c : cases) {
        // Keeps a message from the previous case from satisfying this one.
        memory->clear();
        EXPECT_FALSE(registry.addAnimationRegistration(c.make())) << c.name;
        EXPECT_TRUE(logged(c.log)) << c.name << ": " << memory->messages().join('\n').toStdString();
    }
    // A refused registration must not stay behind in the queue, where the next run would pick it
    // up. The empty run that follows also leaves the proportion at 0.
    EXPECT_TRUE(registry.queuedAnimationRegistrations().empty());
    registry.runRegisteredAnimations(); // nothing to run, nothing thrown
    EXPECT_EQ(registry.animationProportion(), 0.0);
}

// No predicate is set, so runAnimations applies the end values, performs the callbacks and empties
// its lists before it returns. A caller can therefore rely on the final state straight after the
// call.
TEST_F(RegistryFixture, OffScreenRunsCompleteBeforeTheCallReturns)
{
    // Starts the layer away from the end value, so that the opacity of 1 checked below has to come
    // from the run.
    layer->setOpacity(0);
    auto frame =
        VLAnimationRegistrationItem::make(layer.get(), QStringLiteral("frame"), VLAnimationValue::rect(layer->frame()),
                                          VLAnimationValue::rect(QRectF(50, 60, 100, 40)));
    frame->addCallback(QStringLiteral("first"), [this] { performed.append(QStringLiteral("first")); });
    frame->addCallback(QStringLiteral("second"), [this] { performed.append(QStringLiteral("second")); });
    auto level = VLAnimationRegistrationItem::make(&object, QStringLiteral("level"), VLAnimationValue::integer(0),
                                                   VLAnimationValue::integer(7));
    registry.runAnimations({frame, opacity(0, 1, QStringLiteral("third")), level},
                           [this] { performed.append(QStringLiteral("done")); });
    EXPECT_EQ(layer->frame(), QRectF(50, 60, 100, 40));
    EXPECT_EQ(layer->opacity(), 1.0);
    EXPECT_EQ(object.property("level"), QVariant(7));
    // Callbacks of one item run in the order they were added, items follow the order of the list,
    // and the completion comes last.
    EXPECT_EQ(performed, (QStringList{"first", "second", "third", "done"}));
    // The proportion stays at 1 after the run; it is not set back to 0.
    EXPECT_EQ(registry.animationProportion(), 1.0);
    EXPECT_TRUE(registry.animationRegistrations().empty());
    EXPECT_TRUE(registry.queuedAnimationRegistrations().empty());
    EXPECT_FALSE(registry.isAnimatingLayer(layer.get()));
    EXPECT_FALSE(registry.hasAnimationWithTarget(layer.get(), QStringLiteral("frame")));
}

TEST_F(RegistryFixture, CompletionCallbacksAcrossEmptyRunsAndReRegistration)
{
    // Nothing to run: the completion stays until a later run completes.
    registry.runAnimations({}, [this] { performed.append(QStringLiteral("done")); });
    EXPECT_TRUE(performed.isEmpty());
    // An empty run neither performs the completion nor drops it. The next run, started without a
    // completion of its own, performs it at its end.
    EXPECT_TRUE(registry.hasCompletionCallback());
    registry.addAnimationRegistration(opacity(0, 1));
    registry.runRegisteredAnimations();
    EXPECT_EQ(performed, QStringList{"done"});

    // registerAnimations forgets a pending completion; adding one keeps it.
    registry.setShouldAnimate([] { return true; });
    performed.clear();
    registry.runAnimations({opacity(0, 1)}, [this] { performed.append(QStringLiteral("kept")); });
    // This item is just queued beside the run in flight, and the completion of that run is left
    // alone.
    registry.addAnimationRegistration(opacity(1, 0));
    EXPECT_TRUE(registry.hasCompletionCallback());
    registry.registerAnimations({opacity(0, 1)});
    EXPECT_FALSE(registry.hasCompletionCallback());
    // Ends the run that was started with the completion "kept". Its item has no callback, so
    // performed would hold "kept" if registerAnimations had not dropped it.
    registry.setAnimationProportion(1.0);
    EXPECT_TRUE(performed.isEmpty());
}

// A new run for a target and key already in flight is merged into the running registration: the
// start becomes the value reached so far, and the end and the callbacks come from the newcomer.
// This avoids a jump on screen, and the callbacks of the replaced run are never performed.
TEST_F(RegistryFixture, ASecondRunContinuesFromWhereTheFirstStandsAndOnlyItsCallbacksRun)
{
    registry.setShouldAnimate([] { return true; });
    layer->setOpacity(0);
    registry.runAnimations({opacity(0, 1, QStringLiteral("first"))});
    ASSERT_TRUE(registry.isRunning());
    EXPECT_TRUE(registry.isAnimatingLayer(layer.get()));
    registry.setAnimationProportion(0.5);
    EXPECT_FLOAT_EQ(layer->opacity(), 0.5);

    // Queued while the first is in flight: the same layer and key.
    registry.runAnimations({opacity(0.9, 0.0, QStringLiteral("second"))});
    // One registration, not two: the second item was folded into the first.
    ASSERT_EQ(registry.animationRegistrations().size(), 1u);
    EXPECT_EQ(registry.animationRegistrations().front()->initialValue().toDouble(), 0.5); // re-based, not 0.9
    registry.setAnimationProportion(0.5);
    // Half way from the re-based start of 0.5 to the new end of 0 is 0.25. With the newcomer's own
    // start of 0.9 it would have been 0.45.
    EXPECT_FLOAT_EQ(layer->opacity(), 0.25);
    registry.setAnimationProportion(1.0);
    EXPECT_EQ(layer->opacity(), 0.0);
    // "first" is missing because its callback was replaced in the merge, not postponed.
    EXPECT_EQ(performed, QStringList{"second"});
    EXPECT_FALSE(registry.isRunning());
    EXPECT_FALSE(registry.isAnimatingLayer(layer.get()));
}

// Merging concerns a new item and one already running. Items queued together are kept apart even
// with the same target and key, and they are applied in order, so the later one overwrites the
// earlier.
TEST_F(RegistryFixture, TwoRegistrationsQueuedTogetherBothRunAndTheLaterOneShows)
{
    registry.setShouldAnimate([] { return true; });
    registry.runAnimations({opacity(0, 1, QStringLiteral("a")), opacity(1, 0.5, QStringLiteral("b"))});
    EXPECT_EQ(registry.animationRegistrations().size(), 2u);
    registry.setAnimationProportion(0.5);
    // At one half the first item sets 0.5, then the second sets 1 - 0.5 * 0.5 = 0.75, which is
    // what remains.
    EXPECT_FLOAT_EQ(layer->opacity(), 0.75);
    registry.setAnimationProportion(1.0);
    EXPECT_FLOAT_EQ(layer->opacity(), 0.5);
    EXPECT_EQ(performed, (QStringList{"a", "b"}));
}

// Two running registrations share a target and key, and one newcomer retargets both of them. Its
// end value and callback are then carried by both, so a callback may be performed more than once
// for a single registration.
TEST_F(RegistryFixture, AMergeRetargetsEveryRunningRegistrationOfThatTargetAndKey)
{
    registry.setShouldAnimate([] { return true; });
    QObject other;
    other.setProperty("level", 0.0);
    registry.runAnimations({opacity(0, 1, QStringLiteral("a")), opacity(1, 0.5, QStringLiteral("b"))});
    registry.setAnimationProportion(0.5);
    registry.runAnimations(
        {opacity(0, 0.2, QStringLiteral("c")),
         VLAnimationRegistrationItem::make(&other, QStringLiteral("level"), VLAnimationValue::number(0),
                                           VLAnimationValue::number(4))});
    // The two running opacity items plus the new one for the other object. The newcomer "c" adds
    // no entry of its own.
    ASSERT_EQ(registry.animationRegistrations().size(), 3u);
    registry.setAnimationProportion(1.0);
    EXPECT_FLOAT_EQ(layer->opacity(), 0.2f);
    EXPECT_EQ(other.property("level"), QVariant(4.0));
    // "c" appears twice, once for each retargeted item, while "a" and "b" are gone. The item for
    // the other object has no callback.
    EXPECT_EQ(performed, (QStringList{"c", "c"}));
}

// Covers the driver, the QVariantAnimation that steps a run in real time. The test first sets its
// clock by hand to check the easing, then lets the event loop carry the run to its end.
TEST_F(RegistryFixture, ARunInFlightIsSteppedOverTimeAndEndsAtExactlyOne)
{
    registry.setShouldAnimate([] { return true; });
    QList<double> steps;
    auto item = VLAnimationRegistrationItem::make(&object, QStringLiteral("level"), VLAnimationValue::number(0),
                                                  VLAnimationValue::number(1));
    // Records the proportion at the moment the callback runs, which shows both how often it is
    // performed and that the end is reached exactly.
    item->addCallback(QStringLiteral("record"), [&] { steps.append(registry.animationProportion()); });
    registry.runRegisteredAnimations(); // nothing queued: no driver
    EXPECT_FALSE(registry.isRunning());
    registry.addAnimationRegistration(item);
    registry.runRegisteredAnimationsWithDuration(0.4);
    ASSERT_TRUE(registry.isRunning());
    // The duration of 0.4 seconds is 400 milliseconds for the driver, so 200 is the middle.
    registry.driver()->setCurrentTime(200); // half the time, half the way on the ease curve
    EXPECT_NEAR(object.property("level").toDouble(), 0.5, 1e-3);
    // A quarter of the time. On a straight line the level would be 0.25; the slow start of the
    // curve keeps it below that.
    registry.driver()->setCurrentTime(100);
    EXPECT_LT(object.property("level").toDouble(), 0.25); // eased in
    // Steps short of the end perform no callbacks.
    EXPECT_TRUE(steps.isEmpty());

    QElapsedTimer timer;
    timer.start();
    // The driver needs the event loop to advance. The time limit turns a run that never ends into
    // a failed check instead of a test that hangs.
    while (registry.isRunning() && timer.elapsed() < 5000)
        vltest::processEvents();
    // The callback ran once, and the proportion was exactly 1.0, not a value close to it.
    EXPECT_EQ(steps, QList<double>{1.0});
    EXPECT_EQ(object.property("level"), QVariant(1.0));
}

TEST_F(RegistryFixture, AFrameOfAnotherSizeStretchesTheLayer)
{
    QGraphicsScene scene;
    // The scene takes ownership of the layer, which the fixture's unique_ptr owns as well;
    // removeItem at the end of the test undoes this.
    scene.addItem(layer.get());
    layer->setFrame(QRectF(10, 10, 100, 40));
    // The layer is 100 by 40, so the new frame amounts to a scale of 0.5 across and 0.25 down,
    // carried by the transform and not by the bounds.
    VLAnimationRegistrationItem::setAnimatedFrame(layer.get(), QRectF(20, 30, 50, 10));
    EXPECT_EQ(VLAnimationRegistrationItem::animatedFrame(layer.get()), QRectF(20, 30, 50, 10));
    EXPECT_EQ(layer->sceneBoundingRect(), QRectF(20, 30, 50, 10));
    EXPECT_EQ(layer->bounds().size(), QSizeF(100, 40)); // the content keeps its size
    // A zero frame keeps an invertible transform.
    VLAnimationRegistrationItem::setAnimatedFrame(layer.get(), QRectF(5, 5, 0, 0));
    // A plain scale of 0 / 100 would give a transform with determinant 0, which cannot be inverted
    // to map points back into the layer.
    EXPECT_TRUE(layer->transform().isInvertible());
    // The frame has the size of the content again, so the stretch left by the earlier calls has to
    // be cleared.
    VLAnimationRegistrationItem::setAnimatedFrame(layer.get(), QRectF(1, 2, 100, 40));
    EXPECT_TRUE(layer->transform().isIdentity());
    EXPECT_EQ(layer->frame(), QRectF(1, 2, 100, 40));
    // Needed before the scene goes out of scope: a scene deletes its items, and the fixture would
    // then delete the layer a second time.
    scene.removeItem(layer.get());
}

// A callback that throws is logged under its name, and the callbacks after it still run. The
// second callback starts a new run from inside the completion of the first, so the registry has to
// cope with its lists changing while it performs callbacks.
TEST_F(RegistryFixture, CallbacksMayQueueAndRunAgainAndAThrowingOneIsContained)
{
    auto first = opacity(0, 1);
    first->addCallback(QStringLiteral("throws"), [] { throw std::runtime_error("boom"); });
    first->addCallback(QStringLiteral("chain"),
                       [this] { registry.runAnimations({opacity(1, 0.25, QStringLiteral("chained"))}); });
    registry.runAnimations({first});
    // The nested run went from 1 to 0.25 and finished inside the callback; the outer run did not
    // write its own end value of 1 over it afterwards.
    EXPECT_FLOAT_EQ(layer->opacity(), 0.25);
    EXPECT_EQ(performed, QStringList{"chained"});
    EXPECT_TRUE(logged(QStringLiteral("Animation callback throws failed: boom")));
    EXPECT_TRUE(registry.animationRegistrations().empty());
}

TEST_F(RegistryFixture, AGoneObjectTargetIsSkippedNotCrashedOn)
{
    registry.setShouldAnimate([] { return true; });
    auto doomed = std::make_unique<QObject>();
    doomed->setProperty("level", 0.0);
    registry.runAnimations({VLAnimationRegistrationItem::make(doomed.get(), QStringLiteral("level"),
                                                              VLAnimationValue::number(0), VLAnimationValue::number(1)),
                            opacity(0, 1)});
    // The object is deleted in mid-run without telling the registry. The step that follows has to
    // pass over it and still reach the opacity item.
    doomed.reset();
    registry.setAnimationProportion(1.0);
    EXPECT_EQ(layer->opacity(), 1.0);
}

// For a layer the order matters: detachLayer comes first, then the deletion. Detaching takes the
// layer out of the run without ending it, so the other registration still reaches its end value
// and performs its callback.
TEST_F(RegistryFixture, ADetachedLayerIsNoLongerAnimatedAndMayGoWhileTheRunGoesOn)
{
    registry.setShouldAnimate([] { return true; });
    auto doomed = std::unique_ptr<VLLayer>(VLLayer::layer());
    registry.runAnimations(
        {VLAnimationRegistrationItem::make(doomed.get(), QStringLiteral("opacity"), VLAnimationValue::single(0.f),
                                           VLAnimationValue::single(1.f)),
         opacity(0, 1, QStringLiteral("kept"))});
    registry.setAnimationProportion(0.5);
    EXPECT_TRUE(registry.isAnimatingLayer(doomed.get()));
    registry.detachLayer(doomed.get());
    EXPECT_FALSE(registry.isAnimatingLayer(doomed.get()));
    doomed.reset();
    registry.setAnimationProportion(1.0); // sets nothing on the deleted layer
    EXPECT_EQ(layer->opacity(), 1.0);
    EXPECT_EQ(performed, QStringList{"kept"});
    // A detached target counts as removed on purpose, so no message about a missing target is
    // logged.
    EXPECT_FALSE(logged(QStringLiteral("is gone")));
}

// A shape that is no layer (a connector) as the registry drives it.
struct RecordingShape : VLAnimationMorphTarget
{
    QRectF frame;
    double alpha = 1;
    double proportion = 0;
    // Counts the calls of animationEnded, so that the test can tell once from several times or not
    // at all.
    int ended = 0;
    QRectF animatedFrame() const override { return frame; }
    void setAnimatedFrame(const QRectF &value) override { frame = value; }
    double opacity() const override { return alpha; }
    void setOpacity(double value) override { alpha = value; }
    void setNeedsDisplay() override {}
    void animationEnded() override { ++ended; }
    double animationProportion() const override { return proportion; }
    void setAnimationProportion(double value) override { proportion = value; }
    // The path methods stay empty because the test looks at frame, opacity and proportion; they
    // are there to satisfy the interface.
    void setStartPathToCurrentPath() override {}
    void setEndPathToNextPath() override {}
    void setStartPathToZeroedNextPath() override {}
    void setEndPathToZeroedCurrentPath() override {}
    void jumpToNextPath() override {}
};

TEST_F(RegistryFixture, AShapeTakesFrameOpacityAndMorphIsToldWhenTheRunEndsAndCanBeDetached)
{
    RecordingShape shape;
    // Shortens the cases below, which differ in key and values while the target is the same shape.
    const auto make = [&](const char *key, VLAnimationValue from, VLAnimationValue to) {
        return VLAnimationRegistrationItem::make(&shape, QString::fromLatin1(key), from, to);
    };
    // Keys of layers alone are refused when queued.
    EXPECT_FALSE(registry.addAnimationRegistration(
        make("position", VLAnimationValue::point(QPointF()), VLAnimationValue::point(QPointF(1, 1)))));
    EXPECT_FALSE(
        registry.addAnimationRegistration(make("frame", VLAnimationValue::number(0), VLAnimationValue::number(1))));

    registry.setShouldAnimate([] { return true; });
    // Three keys on one target are three separate registrations and do not merge.
    registry.runAnimations(
        {make("frame", VLAnimationValue::rect(QRectF(0, 0, 10, 10)), VLAnimationValue::rect(QRectF(20, 20, 30, 10))),
         make("opacity", VLAnimationValue::single(0.f), VLAnimationValue::single(1.f)),
         make("animationProportion", VLAnimationValue::single(0.f), VLAnimationValue::single(1.f))});
    EXPECT_TRUE(registry.hasAnimationWithTarget(&shape, QStringLiteral("animationProportion")));
    registry.setAnimationProportion(0.5);
    // Half way, x and y go from 0 to 10, the width from 10 to 20, and the height stays at 10.
    EXPECT_EQ(shape.frame, QRectF(10, 10, 20, 10));
    EXPECT_NEAR(shape.alpha, 0.5, 1e-6);
    EXPECT_NEAR(shape.proportion, 0.5, 1e-6);
    // The shape is told of the end when the run reaches 1.0, not at steps in between.
    EXPECT_EQ(shape.ended, 0);
    registry.setAnimationProportion(1.0);
    EXPECT_EQ(shape.frame, QRectF(20, 20, 30, 10));
    EXPECT_EQ(shape.proportion, 1.0);
    // Once per registration of the run.
    EXPECT_EQ(shape.ended, 3);
    EXPECT_FALSE(registry.hasAnimationWithTarget(&shape, QStringLiteral("frame")));

    // Detached mid-run: nothing more is set on it, nor is it told of the end.
    shape.ended = 0;
    registry.runAnimations({make("opacity", VLAnimationValue::single(0.f), VLAnimationValue::single(1.f)),
                            opacity(0, 1, QStringLiteral("kept"))});
    registry.setAnimationProportion(0.5);
    registry.detachShape(&shape);
    EXPECT_FALSE(registry.hasAnimationWithTarget(&shape, QStringLiteral("opacity")));
    registry.setAnimationProportion(1.0);
    // The opacity keeps the value it had when the shape was detached, though the run itself went
    // on to 1.0.
    EXPECT_NEAR(shape.alpha, 0.5, 1e-6);
    EXPECT_EQ(shape.ended, 0);
    EXPECT_EQ(performed, QStringList{"kept"});
    EXPECT_FALSE(logged(QStringLiteral("is gone")));
}

// Sets up a running item, a queued item and a completion, then clears them. Clearing is not
// finishing: no callback is performed, neither at once nor by a later run.
TEST_F(RegistryFixture, ClearingDropsEverythingWithoutPerformingIt)
{
    registry.setShouldAnimate([] { return true; });
    registry.runAnimations({opacity(0, 1, QStringLiteral("running"))}, [this] { performed.append("done"); });
    registry.addAnimationRegistration(opacity(0, 1, QStringLiteral("queued")));
    registry.clearAnimationRegistrations();
    // The completion is held apart from the registrations and has a call of its own to clear it.
    registry.clearAnimationCallback();
    EXPECT_FALSE(registry.isRunning());
    EXPECT_FALSE(registry.isAnimatingLayer(layer.get()));
    // Would perform "queued" or "done" if either had survived the clearing.
    registry.runRegisteredAnimations();
    EXPECT_TRUE(performed.isEmpty());
}

} // namespace

#include "canvas/VLPulseAnimation.h"

namespace {

// Calling startAnimation again without a stop turns the direction, so the same progress gives the
// mirrored value: 0.25 on the way up, 1 - 0.25 = 0.75 on the way down.
TEST(PulseAnimationTest, RunsUpAndDownInTurnAndUpAgainAfterAStop)
{
    // The linear curve makes the pulse value follow the progress directly, which keeps the
    // expected numbers simple.
    VLPulseAnimation pulse(0.8, QEasingCurve(QEasingCurve::Linear));
    QList<float> marks;
    QObject::connect(&pulse, &VLPulseAnimation::progressMarkReached, [&](float mark) { marks.append(mark); });
    pulse.startAnimation();
    pulse.setCurrentProgress(0.25);
    EXPECT_FLOAT_EQ(pulse.pulseValue(), 0.25f); // upward
    EXPECT_EQ(marks.size(), 6);                 // 0 … 0.25
    pulse.startAnimation();
    pulse.setCurrentProgress(0.25);
    EXPECT_FLOAT_EQ(pulse.pulseValue(), 0.75f); // downward
    pulse.stopAnimation();
    pulse.startAnimation();
    pulse.setCurrentProgress(0.5);
    EXPECT_FLOAT_EQ(pulse.pulseValue(), 0.5f);
    EXPECT_TRUE(pulse.isAnimating());
    // The connected lambda refers to marks, which is declared after pulse and so destroyed before
    // it; the pulse is stopped while the list still exists.
    pulse.stopAnimation();
    // Marks from 0 to 0.8 in steps of 0.05 make 17, counting both ends. The same spacing gives the
    // 6 marks seen above up to 0.25.
    EXPECT_EQ(VLPulseAnimation::progressMarks().size(), 17);
    EXPECT_FLOAT_EQ(VLPulseAnimation::progressMarks().last(), 0.8f);
}

} // namespace
