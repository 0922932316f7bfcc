/*
 * Exercises the base object's key-value coding, key-value observing and diagnostics through a
 * small model class. A setter brackets its change with a will-change and a did-change call; the
 * observed object turns these into change records, which Recorder stores and the tests compare.
 * Registrations are made with addObserver and ended with removeObserver or by the end of the
 * observed object, and a guard drops will-changes that an exception left open. LogCapture collects
 * log output, so a test can also require that the normal paths log nothing. Several tests change
 * registrations, or destroy the object, from inside a notice.
 */
#include "platform/VLObject.h"
#include "platform/VLException.h"
#include "platform/VLKeyValueObserver.h"
#include "platform/VLLogger.h"
#include "platform/VLPendingChangeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vlobjecttest {

// A model object with a property for each situation under test: plain values, an object for dotted
// paths, a list with indexed changes and a value without a setter. The properties are declared to
// Qt's meta-object system, with their names as the keys.
class Shape : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(int size READ size WRITE setSize)
    Q_PROPERTY(vlobjecttest::Shape *child READ child WRITE setChild)
    Q_PROPERTY(QVariantList items READ items)
    Q_PROPERTY(QString kind READ kind)

public:
    QString name() const { return m_name; }
    void setName(const QString &name)
    {
        // Has to come before the assignment: an observer that asked for the old value gets what
        // the property holds at this point.
        willChangeValueForKey(QStringLiteral("name"));
        m_name = name;
        // Has to come after the assignment, because the new value is read from the property now.
        didChangeValueForKey(QStringLiteral("name"));
    }
    int size() const { return m_size; }
    void setSize(int size)
    {
        willChangeValueForKey(QStringLiteral("size"));
        m_size = size;
        didChangeValueForKey(QStringLiteral("size"));
    }
    // Returns a borrowed pointer; the object lives as long as some owner keeps it.
    Shape *child() const { return m_child.get(); }
    void setChild(Shape *child)
    {
        willChangeValueForKey(QStringLiteral("child"));
        // The shape shares ownership of its child. shared_from_this needs a child already held by
        // a shared_ptr, and throws std::bad_weak_ptr for one on the stack. A null child clears the
        // property.
        m_child = child ? std::static_pointer_cast<Shape>(child->shared_from_this()) : nullptr;
        didChangeValueForKey(QStringLiteral("child"));
    }
    QVariantList items() const { return m_items; }
    void insertItem(const QVariant &item, int index)
    {
        // The index is the place the new item will take, so an insertion at 1 into [a, c]
        // announces 1 and gives [a, b, c].
        willChange(VLKeyValueChangeKind::Insertion, {index}, QStringLiteral("items"));
        m_items.insert(index, item);
        didChange(VLKeyValueChangeKind::Insertion, {index}, QStringLiteral("items"));
    }
    // The indexes refer to the list before the removal and may come in any order.
    void removeItemsAt(const QList<int> &indexes)
    {
        willChange(VLKeyValueChangeKind::Removal, indexes, QStringLiteral("items"));
        QList<int> descending = indexes;
        // Going from the highest index down keeps the remaining ones valid. For {0, 2} in [a, b,
        // c], removing 0 first would move c to index 1 and make 2 out of range.
        std::sort(descending.begin(), descending.end(), std::greater<int>());
        for (int index : descending)
            m_items.removeAt(index);
        didChange(VLKeyValueChangeKind::Removal, indexes, QStringLiteral("items"));
    }
    void replaceItem(int index, const QVariant &item)
    {
        // One pair covers the whole replacement, so observers hear a single change with an old and
        // a new member instead of a removal and an insertion.
        willChange(VLKeyValueChangeKind::Replacement, {index}, QStringLiteral("items"));
        m_items[index] = item;
        didChange(VLKeyValueChangeKind::Replacement, {index}, QStringLiteral("items"));
    }
    // Has no setter, which makes it the read-only key of the coding tests.
    QString kind() const { return QStringLiteral("shape"); }

private:
    QString m_name;
    int m_size = 0;
    std::shared_ptr<Shape> m_child;
    QVariantList m_items;
};

// Acts on changes of its own keys, as a model object does.
class SelfWatchingShape : public Shape
{
    Q_OBJECT

public:
    // Must be set before watching is switched on, since the hook below writes through it without a
    // check. The list belongs to the test.
    QStringList *log = nullptr;
    // Opens the base class's switch to the test.
    void watchOwnChanges(bool watch) { setObservesOwnChanges(watch); }

protected:
    // Called twice for a change, first with prior set and then without. The two words written here
    // let the test check the order against the observers' own entries.
    void ownValueChangedForKey(const QString &key, bool prior) override
    {
        *log << (prior ? QStringLiteral("own will ") : QStringLiteral("own did ")) + key;
    }
};

// One notice as it arrived. The change record is kept by value, so it can be compared after
// delivery has ended.
struct Call
{
    QString keyPath;
    // Does not own the object, so it may dangle once the observed object is gone; tests use it for
    // comparing addresses.
    VLObject *object;
    VLKeyValueChange change;
};

// Stores what it is told and can run a test's code in the middle of a delivery.
class Recorder : public VLKeyValueObserver
{
public:
    void observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                void *) override
    {
        // Stored before onCall runs, so that code can look at the current notice through
        // calls.back().
        calls.push_back({keyPath, object, change});
        if (onCall)
            onCall();
    }
    void observationRemoved(VLObject *object, const QString &keyPath) override
    {
        // The address is turned into text here, while the object is ending, so it can be compared
        // after the object no longer exists.
        removals << VLObject::pointerString(object) + QLatin1Char(' ') + keyPath;
    }
    // This text appears in the error logged for an unknown registration, where a test compares it
    // in full.
    QString description() const override { return QStringLiteral("<Recorder>"); }

    std::vector<Call> calls;
    QStringList removals;
    // May be left empty. Tests use it to remove observers, add others or destroy the observed
    // object during a notice.
    std::function<void()> onCall;
};

// Returns the shape in a shared_ptr, as setChild requires. The name is set before an observer can
// be registered, so this first change is not recorded.
std::shared_ptr<Shape> makeShape(const QString &name)
{
    auto shape = std::make_shared<Shape>();
    shape->setName(name);
    return shape;
}

// Catches what is logged during one test. The appender list and the logger levels outlive a test,
// so TearDown puts both back.
struct LogCapture : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    void SetUp() override { VLLogger::addAppender(memory); }
    void TearDown() override
    {
        VLLogger::removeAppender(memory);
        // The stack trace test sets a level on this logger. Without the reset it would also apply
        // to tests that run later in the process.
        VLLogger::loggerNamed(QStringLiteral("vlobjecttest::Shape")).clearLevel();
    }
};

using VLObjectKVC = LogCapture;
using VLObjectKVO = LogCapture;
using VLObjectDiagnostics = LogCapture;

// Reads and writes by key, then by dotted path, and requires that none of it logs.
TEST_F(VLObjectKVC, ReadsWritesAndWalksProperties)
{
    auto root = makeShape(QStringLiteral("root"));
    auto child = makeShape(QStringLiteral("child"));
    // Objects travel through the coding interface inside a QVariant; these two helpers wrap and
    // unwrap them.
    root->setValueForKey(VLObject::variantFromObject(child.get()), QStringLiteral("child"));
    EXPECT_EQ(root->child(), child.get());
    EXPECT_EQ(VLObject::objectFromVariant(root->valueForKey(QStringLiteral("child"))), child.get());

    root->setValueForKey(42, QStringLiteral("size"));
    EXPECT_EQ(root->valueForKey(QStringLiteral("size")).toInt(), 42);
    EXPECT_EQ(root->valueForKeyPath(QStringLiteral("child.name")).toString(), QStringLiteral("child"));
    root->setValueForKeyPath(QStringLiteral("renamed"), QStringLiteral("child.name"));
    EXPECT_EQ(child->name(), QStringLiteral("renamed"));

    // A missing object on the way ends the walk quietly.
    EXPECT_FALSE(child->valueForKeyPath(QStringLiteral("child.name")).isValid());
    // The child has no child of its own, so there is nothing to set the name on. The write is
    // dropped without a warning, like the read before it.
    child->setValueForKeyPath(QStringLiteral("x"), QStringLiteral("child.name"));
    EXPECT_TRUE(memory->messages().isEmpty()) << qPrintable(memory->messages().join('\n'));
}

// A key that does not exist, one that cannot be written and a value of the wrong type each leave
// the object as it was.
TEST_F(VLObjectKVC, UndefinedReadOnlyAndMistypedKeysWarn)
{
    auto shape = makeShape(QStringLiteral("s"));
    EXPECT_FALSE(shape->valueForKey(QStringLiteral("colour")).isValid());
    // The child is null, so the walk ends before "colour" is looked up, and this line adds no
    // warning.
    EXPECT_FALSE(shape->valueForKeyPath(QStringLiteral("child.colour")).isValid());
    shape->setValueForKey(1, QStringLiteral("colour"));
    shape->setValueForKey(QStringLiteral("circle"), QStringLiteral("kind"));
    // A list of strings cannot become a Shape pointer, so the child must stay null.
    shape->setValueForKey(QVariant::fromValue(QStringList{QStringLiteral("a")}), QStringLiteral("child"));
    EXPECT_EQ(shape->child(), nullptr);
    EXPECT_EQ(shape->kind(), QStringLiteral("shape"));
    // Four warnings: reading "colour", setting "colour", setting the read-only "kind" and the
    // mistyped "child". The path read is the fifth attempt and stays silent.
    EXPECT_EQ(memory->messages().size(), 4) << qPrintable(memory->messages().join('\n'));
    for (const QString &line : memory->lines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("WARN"))) << qPrintable(line);
}

// The option bits decide how many notices a change gives and which values they carry.
TEST_F(VLObjectKVO, OptionsShapeTheChangeRecord)
{
    struct Case
    {
        quint64 options;
        int calls;
        bool priorFirst;
        bool hasOld;
        bool hasNew;
    };
    // Prior adds a notice before the change, so calls goes from 1 to 2. Old and New are
    // independent of it: with Prior alone, both notices come without values.
    const Case cases[] = {
        {0, 1, false, false, false},
        {VLKeyValueObservingOptionNew, 1, false, false, true},
        {VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld, 1, false, true, true},
        {VLKeyValueObservingOptionPrior, 2, true, false, false},
        {VLKeyValueObservingOptionPrior | VLKeyValueObservingOptionOld, 2, true, true, false},
        {VLKeyValueObservingOptionPrior | VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld, 2, true, true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        auto shape = makeShape(QStringLiteral("before"));
        auto recorder = std::make_shared<Recorder>();
        // A new shape and recorder for each row keep the counts separate.
        shape->addObserver(recorder, QStringLiteral("name"), c.options);
        shape->setName(QStringLiteral("after"));
        ASSERT_EQ(int(recorder->calls.size()), c.calls);
        // The notice before the change is the first of the two. It carries the old value if that
        // was asked for, and no new value even with the New option.
        if (c.priorFirst) {
            const VLKeyValueChange &prior = recorder->calls.front().change;
            EXPECT_TRUE(prior.isPrior);
            EXPECT_EQ(prior.kind, VLKeyValueChangeKind::Setting);
            EXPECT_EQ(prior.oldValue.isValid(), c.hasOld);
            if (c.hasOld) {
                EXPECT_EQ(prior.oldValue.toString(), QStringLiteral("before"));
            }
            // The new value is not known yet.
            EXPECT_FALSE(prior.newValue.isValid());
        }
        // The notice after the change comes last, so this is the right one whether there were one
        // or two calls.
        const Call &last = recorder->calls.back();
        EXPECT_EQ(last.keyPath, QStringLiteral("name"));
        EXPECT_EQ(last.object, shape.get());
        EXPECT_EQ(last.change.kind, VLKeyValueChangeKind::Setting);
        EXPECT_FALSE(last.change.isPrior);
        EXPECT_EQ(last.change.oldValue.isValid(), c.hasOld);
        EXPECT_EQ(last.change.newValue.isValid(), c.hasNew);
        if (c.hasOld) {
            EXPECT_EQ(last.change.oldValue.toString(), QStringLiteral("before"));
        }
        if (c.hasNew) {
            EXPECT_EQ(last.change.newValue.toString(), QStringLiteral("after"));
        }
        // Removed by the same observer and key path it was added with.
        shape->removeObserver(recorder.get(), QStringLiteral("name"));
    }
}

TEST_F(VLObjectKVO, InitialNoticeAtRegistration)
{
    auto shape = makeShape(QStringLiteral("now"));
    auto recorder = std::make_shared<Recorder>();
    // Initial delivers a notice inside addObserver itself, so one call is there before a change
    // happens. With New it carries the current value "now"; there is no old value to tell.
    shape->addObserver(recorder, QStringLiteral("name"),
                       VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionNew);
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].change.newValue.toString(), QStringLiteral("now"));
    EXPECT_FALSE(recorder->calls[0].change.oldValue.isValid());
    shape->setName(QStringLiteral("later"));
    EXPECT_EQ(recorder->calls.size(), 2u);
}

// Will-change and did-change calls for one key pair up like brackets, and each pair keeps the old
// value it captured.
TEST_F(VLObjectKVO, NestedPairsReportTheirOwnOldValues)
{
    auto shape = makeShape(QStringLiteral("one"));
    auto recorder = std::make_shared<Recorder>();
    shape->addObserver(recorder, QStringLiteral("name"), VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);
    // Opens the outer pair and captures "one". It stays open across the two setters.
    shape->willChangeValueForKey(QStringLiteral("name"));
    shape->setName(QStringLiteral("two"));   // inner pair
    shape->setName(QStringLiteral("three")); // another inner pair
    // Closes the outer pair, so its record spans both inner changes: from "one" to "three", while
    // the inner ones run from "one" to "two" and from "two" to "three".
    shape->didChangeValueForKey(QStringLiteral("name"));
    ASSERT_EQ(recorder->calls.size(), 3u);
    EXPECT_EQ(recorder->calls[0].change.oldValue.toString(), QStringLiteral("one"));
    EXPECT_EQ(recorder->calls[1].change.oldValue.toString(), QStringLiteral("two"));
    EXPECT_EQ(recorder->calls[2].change.oldValue.toString(), QStringLiteral("one"));
    EXPECT_EQ(recorder->calls[2].change.newValue.toString(), QStringLiteral("three"));
}

// A setter that throws between its will-change and its did-change leaves
// nothing pending: a later did-change of the key does not take the stale
// old value, and nothing accumulates.
TEST_F(VLObjectKVO, AnAbandonedWillChangeDoesNotStayPending)
{
    auto shape = makeShape(QStringLiteral("one"));
    auto recorder = std::make_shared<Recorder>();
    shape->addObserver(recorder, QStringLiteral("name"), VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);
    // Measured first so the checks compare against the state at this point rather than assume
    // zero.
    const std::size_t before = VLPendingChangeGuard::pendingCount();
    // Repeated three times, so a leftover that builds up with each failure would show in the
    // count.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            // Must be declared before the will-change. When the exception unwinds the block, the
            // guard's destructor drops the will-change that has no did-change.
            const VLPendingChangeGuard guard;
            shape->willChangeValueForKey(QStringLiteral("name"));
            // Its own pair opens and closes inside the abandoned one, so the guard must drop the
            // outer entry and not count on the inner one still being there.
            shape->setName(QStringLiteral("inner")); // a completed pair inside
            throw std::runtime_error("failed half-way");
        } catch (const std::runtime_error &) {
        }
        EXPECT_EQ(VLPendingChangeGuard::pendingCount(), before);
    }
    // A completed guarded pair is untouched by its guard.
    {
        const VLPendingChangeGuard guard;
        shape->setName(QStringLiteral("two"));
    }
    // Discards the notices from the inner setters, leaving room to check just the unpaired call
    // below.
    recorder->calls.clear();
    // Still delivers a notice. With no matching will-change there is no old value, and the new one
    // is read from the property, which holds "two".
    shape->didChangeValueForKey(QStringLiteral("name")); // without a will-change
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_FALSE(recorder->calls[0].change.oldValue.isValid()) << "no stale old value";
    EXPECT_EQ(recorder->calls[0].change.newValue.toString(), QStringLiteral("two"));
    EXPECT_EQ(VLPendingChangeGuard::pendingCount(), before);
}

// Runs an insertion, a removal and a replacement past two observers, one of them also asking for
// notices before the change.
TEST_F(VLObjectKVO, ToManyChangesCarryKindIndexesAndMembers)
{
    auto shape = makeShape(QStringLiteral("s"));
    // Fills the list with [a, c] before an observer is registered, so these insertions are not
    // counted.
    shape->insertItem(QStringLiteral("a"), 0);
    shape->insertItem(QStringLiteral("c"), 1);
    auto recorder = std::make_shared<Recorder>();
    shape->addObserver(recorder, QStringLiteral("items"), VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);
    auto prior = std::make_shared<Recorder>();
    shape->addObserver(prior, QStringLiteral("items"),
                       VLKeyValueObservingOptionPrior | VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);

    // Inserts between the two, giving [a, b, c].
    shape->insertItem(QStringLiteral("b"), 1);
    ASSERT_EQ(recorder->calls.size(), 1u);
    const VLKeyValueChange &insertion = recorder->calls[0].change;
    EXPECT_EQ(insertion.kind, VLKeyValueChangeKind::Insertion);
    EXPECT_EQ(insertion.indexes, QList<int>{1});
    EXPECT_EQ(insertion.newValue.toList(), QVariantList{QStringLiteral("b")});
    // An insertion replaces nothing, so the old value is missing even though it was asked for.
    EXPECT_FALSE(insertion.oldValue.isValid());

    // The indexes are given out of order on purpose; observers must receive them ascending.
    shape->removeItemsAt({2, 0});
    ASSERT_EQ(recorder->calls.size(), 2u);
    const VLKeyValueChange &removal = recorder->calls[1].change;
    EXPECT_EQ(removal.kind, VLKeyValueChangeKind::Removal);
    EXPECT_EQ(removal.indexes, (QList<int>{0, 2}));
    // The members follow the order of the reported indexes: a from 0 and c from 2.
    EXPECT_EQ(removal.oldValue.toList(), (QVariantList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_FALSE(removal.newValue.isValid());
    EXPECT_EQ(shape->items(), QVariantList{QStringLiteral("b")});

    // The list is [b] by now, so index 0 is the one item left.
    shape->replaceItem(0, QStringLiteral("B"));
    ASSERT_EQ(recorder->calls.size(), 3u);
    const VLKeyValueChange &replacement = recorder->calls[2].change;
    EXPECT_EQ(replacement.kind, VLKeyValueChangeKind::Replacement);
    EXPECT_EQ(replacement.indexes, QList<int>{0});
    EXPECT_EQ(replacement.oldValue.toList(), QVariantList{QStringLiteral("b")});
    EXPECT_EQ(replacement.newValue.toList(), QVariantList{QStringLiteral("B")});

    // The notices before each change carry its kind and indexes, and the old
    // members of a removal.
    ASSERT_EQ(prior->calls.size(), 6u);
    // Three changes with two notices each make six calls. Even positions hold the notice before a
    // change and odd ones the notice after it.
    const VLKeyValueChange &beforeInsertion = prior->calls[0].change;
    EXPECT_TRUE(beforeInsertion.isPrior);
    EXPECT_EQ(beforeInsertion.kind, VLKeyValueChangeKind::Insertion);
    EXPECT_EQ(beforeInsertion.indexes, QList<int>{1});
    EXPECT_FALSE(beforeInsertion.oldValue.isValid());
    EXPECT_FALSE(beforeInsertion.newValue.isValid());
    EXPECT_FALSE(prior->calls[1].change.isPrior);
    EXPECT_EQ(prior->calls[1].change.newValue.toList(), QVariantList{QStringLiteral("b")});
    const VLKeyValueChange &beforeRemoval = prior->calls[2].change;
    EXPECT_TRUE(beforeRemoval.isPrior);
    EXPECT_EQ(beforeRemoval.kind, VLKeyValueChangeKind::Removal);
    EXPECT_EQ(beforeRemoval.indexes, (QList<int>{0, 2}));
    EXPECT_EQ(beforeRemoval.oldValue.toList(), (QVariantList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(prior->calls[3].change.oldValue.toList(), (QVariantList{QStringLiteral("a"), QStringLiteral("c")}));
}

// A path with a dot must report changes of the last property and also a change of the object in
// the middle, moving its attachment along.
TEST_F(VLObjectKVO, DottedPathFollowsTheMiddleObject)
{
    auto root = makeShape(QStringLiteral("root"));
    auto first = makeShape(QStringLiteral("first"));
    auto second = makeShape(QStringLiteral("second"));
    root->setChild(first.get());
    auto recorder = std::make_shared<Recorder>();
    root->addObserver(recorder, QStringLiteral("child.name"),
                      VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);

    first->setName(QStringLiteral("first'"));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].keyPath, QStringLiteral("child.name"));
    // The record names the object the registration was made on, not the child whose name changed.
    EXPECT_EQ(recorder->calls[0].object, root.get());
    EXPECT_EQ(recorder->calls[0].change.oldValue.toString(), QStringLiteral("first"));
    EXPECT_EQ(recorder->calls[0].change.newValue.toString(), QStringLiteral("first'"));

    // No name was set here, yet the value at the end of the path went from "first'" to "second",
    // and the observer hears it as one change.
    root->setChild(second.get());
    ASSERT_EQ(recorder->calls.size(), 2u);
    EXPECT_EQ(recorder->calls[1].change.oldValue.toString(), QStringLiteral("first'"));
    EXPECT_EQ(recorder->calls[1].change.newValue.toString(), QStringLiteral("second"));

    // The first child is no longer on the path, so its change must not arrive, and nothing of the
    // registration may stay on it.
    first->setName(QStringLiteral("ignored"));
    EXPECT_EQ(recorder->calls.size(), 2u);
    EXPECT_FALSE(first->hasObservers());
    second->setName(QStringLiteral("second'"));
    ASSERT_EQ(recorder->calls.size(), 3u);
    EXPECT_EQ(recorder->calls[2].change.newValue.toString(), QStringLiteral("second'"));

    // A cleared middle object reads as no value.
    root->setChild(nullptr);
    ASSERT_EQ(recorder->calls.size(), 4u);
    // With no child the path has no value, so the notice comes with an invalid new value although
    // New was asked for.
    EXPECT_FALSE(recorder->calls[3].change.newValue.isValid());
    EXPECT_FALSE(second->hasObservers());

    // Ending the registration detaches from the middle object.
    root->setChild(first.get());
    // The path attaches again when the middle object returns, which makes the following check on
    // detaching meaningful.
    EXPECT_TRUE(first->hasObservers());
    root->removeObserver(recorder.get(), QStringLiteral("child.name"));
    EXPECT_FALSE(first->hasObservers());
    EXPECT_TRUE(memory->messages().isEmpty()) << qPrintable(memory->messages().join('\n'));
}

// With two objects on the way, losing the first must detach the one behind it as well.
TEST_F(VLObjectKVO, ThreeLevelPath)
{
    auto root = makeShape(QStringLiteral("root"));
    auto middle = makeShape(QStringLiteral("middle"));
    auto leaf = makeShape(QStringLiteral("leaf"));
    root->setChild(middle.get());
    middle->setChild(leaf.get());
    auto recorder = std::make_shared<Recorder>();
    root->addObserver(recorder, QStringLiteral("child.child.name"), VLKeyValueObservingOptionNew);
    // The change happens two objects away from the registration but must arrive with the full
    // path.
    leaf->setName(QStringLiteral("leaf'"));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].keyPath, QStringLiteral("child.child.name"));
    EXPECT_EQ(recorder->calls[0].change.newValue.toString(), QStringLiteral("leaf'"));

    // The root lets go of the middle object, which dies: nothing is left on the
    // leaf to call into either of them.
    root->setChild(nullptr);
    // The root has already let go, so this drops the last owner. The leaf survives through its own
    // local pointer, which makes it possible to look for leftovers on it.
    middle.reset();
    EXPECT_FALSE(leaf->hasObservers());
    leaf->setName(QStringLiteral("leaf''"));
    EXPECT_EQ(recorder->calls.size(), 2u); // only the replacement of the middle
}

// Ending a registration that does not exist is reported in the log and does not throw.
TEST_F(VLObjectKVO, RemovalOfUnknownRegistrationLogsAndGoesOn)
{
    auto shape = makeShape(QStringLiteral("s"));
    // Can live on the stack because removeObserver takes a plain pointer; addObserver is given
    // shared pointers.
    Recorder stranger;
    EXPECT_NO_THROW(shape->removeObserver(&stranger, QStringLiteral("name")));
    const QStringList messages = memory->messages();
    // One message names the observer and the key path, and a second holds the stack trace. Both
    // are errors.
    ASSERT_EQ(messages.size(), 2) << qPrintable(messages.join('\n'));
    EXPECT_EQ(messages[0], QStringLiteral("Error removing observer <Recorder> for key path name"));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Stack trace \n")));
    for (const QString &line : memory->lines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("ERROR"))) << qPrintable(line);
    // The observer is told of the removal even though it was not registered, so observationRemoved
    // may arrive without an earlier addObserver.
    EXPECT_EQ(stranger.removals.size(), 1);
}

TEST_F(VLObjectKVO, DestroyedObservedObjectEndsItsRegistrations)
{
    auto recorder = std::make_shared<Recorder>();
    auto child = makeShape(QStringLiteral("child"));
    // Filled while the shape is alive, because the comparison happens after its destruction.
    QString address;
    {
        // The shape dies at the end of this scope without removeObserver being called, so its own
        // clean-up has to do the work.
        auto shape = makeShape(QStringLiteral("s"));
        shape->setChild(child.get());
        address = shape->pointerString();
        shape->addObserver(recorder, QStringLiteral("name"), 0);
        // This path also attaches to the child, which outlives the shape. An attachment left there
        // would lead back to a destroyed object.
        shape->addObserver(recorder, QStringLiteral("child.name"), 0);
        EXPECT_EQ(shape->observationInfo().size(), 2);
        EXPECT_TRUE(child->hasObservers());
    }
    EXPECT_FALSE(child->hasObservers());
    child->setName(QStringLiteral("still fine"));
    // Neither the destruction nor the later change of the child counts as a change to report.
    EXPECT_TRUE(recorder->calls.empty());
    // Each registration is ended separately, in the order they were made.
    EXPECT_EQ(recorder->removals,
              (QStringList{address + QStringLiteral(" name"), address + QStringLiteral(" child.name")}));
    // The local pointer is the only owner left, so the shape's registrations have given up their
    // shares.
    EXPECT_EQ(recorder.use_count(), 1);
}

// An event uses the observing machinery under a name that is not a property. It has no value and
// no before and after, so it gives one call with empty values.
TEST_F(VLObjectKVO, EventCallsPlainObserversOnceWithoutValue)
{
    auto shape = makeShape(QStringLiteral("s"));
    auto recorder = std::make_shared<Recorder>();
    shape->addObserver(recorder, QStringLiteral("SizeChanged"), 0);
    // Nothing is logged for the missing property, as the last check requires; an event name must
    // not be read like a key.
    shape->raiseWindowsStyleEventWithName(QStringLiteral("SizeChanged"));
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].keyPath, QStringLiteral("SizeChanged"));
    EXPECT_FALSE(recorder->calls[0].change.newValue.isValid());
    EXPECT_FALSE(recorder->calls[0].change.oldValue.isValid());
    EXPECT_FALSE(recorder->calls[0].change.isPrior);
    EXPECT_TRUE(memory->messages().isEmpty()) << qPrintable(memory->messages().join('\n'));
}

// A delivery must cope with its registrations changing under it.
TEST_F(VLObjectKVO, HandlerMayRegisterAndRemoveDuringDelivery)
{
    auto shape = makeShape(QStringLiteral("s"));
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    auto late = std::make_shared<Recorder>();
    // Runs in the middle of the delivery: the first observer leaves and another joins, while the
    // second still waits for its turn.
    first->onCall = [&] {
        shape->removeObserver(first.get(), QStringLiteral("name"));
        shape->addObserver(late, QStringLiteral("name"), 0);
    };
    shape->addObserver(first, QStringLiteral("name"), 0);
    shape->addObserver(second, QStringLiteral("name"), 0);
    shape->setName(QStringLiteral("t"));
    EXPECT_EQ(first->calls.size(), 1u);
    EXPECT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(late->calls.size(), 0u); // joined after the change began
    // The new registration counts from the next change on. The first observer is gone, so its code
    // does not run again and "late" is not added twice.
    shape->setName(QStringLiteral("u"));
    EXPECT_EQ(first->calls.size(), 1u);
    EXPECT_EQ(late->calls.size(), 1u);
}

// An observer whose registration has ended must not be called, even if the delivery had begun
// before it was removed.
TEST_F(VLObjectKVO, ObserverRemovedByAnotherDuringDeliveryIsNotCalled)
{
    // By a prior notice, by a did-change notice, and between the two.
    enum class When { Prior, After, BetweenWillAndDid };
    // Each round starts with new objects, so the three moments do not affect one another.
    for (const When when : {When::Prior, When::After, When::BetweenWillAndDid}) {
        auto shape = makeShape(QStringLiteral("s"));
        auto first = std::make_shared<Recorder>();
        auto second = std::make_shared<Recorder>();
        const quint64 options = VLKeyValueObservingOptionPrior | VLKeyValueObservingOptionOld;
        shape->addObserver(first, QStringLiteral("name"), options);
        shape->addObserver(second, QStringLiteral("name"), options);
        // Splits the pair by hand, since a setter leaves no gap in which the test could act.
        if (when == When::BetweenWillAndDid) {
            shape->willChangeValueForKey(QStringLiteral("name"));
            shape->removeObserver(second.get(), QStringLiteral("name"));
            shape->didChangeValueForKey(QStringLiteral("name"));
        } else {
            first->onCall = [&] {
                // The first part picks the notice to act on: the one before the change for Prior,
                // the one after it for After. The count of 2 makes sure that the second observer
                // is still registered, so it is removed once.
                if (first->calls.back().change.isPrior == (when == When::Prior) && shape->hasObservers()
                    && shape->observationInfo().size() == 2)
                    shape->removeObserver(second.get(), QStringLiteral("name"));
            };
            shape->setName(QStringLiteral("t"));
        }
        SCOPED_TRACE(int(when));
        // The first observer keeps both of its notices whatever happens to the second.
        EXPECT_EQ(first->calls.size(), 2u);
        // Told of the prior notice only when it came before the removal.
        EXPECT_EQ(second->calls.size(), when == When::Prior ? 0u : 1u);
        EXPECT_EQ(second->removals.size(), 1);
        // The test holds the last reference, so neither the registration nor the interrupted
        // delivery keeps the observer alive.
        EXPECT_EQ(second.use_count(), 1);
    }
}

// A notice may destroy the object that sends it. Delivery must stop there and leave no pending
// change and no attachment on the child.
TEST_F(VLObjectKVO, ObservedObjectDestroyedByItsOwnNoticeStopsDelivery)
{
    auto shape = makeShape(QStringLiteral("s"));
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    auto child = makeShape(QStringLiteral("c"));
    shape->setChild(child.get());
    shape->addObserver(first, QStringLiteral("name"), VLKeyValueObservingOptionNew);
    shape->addObserver(second, QStringLiteral("name"),
                       VLKeyValueObservingOptionPrior | VLKeyValueObservingOptionOld | VLKeyValueObservingOptionNew);
    shape->addObserver(second, QStringLiteral("child.name"), VLKeyValueObservingOptionNew);
    // The shape's last owner lets go while the shape announces its change.
    Shape *raw = shape.get();
    // Empties the owning pointer during the did-change notice, which is why the setter is called
    // through the raw one. setName touches no member after its did-change call, and raw is not
    // used again.
    first->onCall = [&] { shape.reset(); };
    raw->setName(QStringLiteral("t"));
    EXPECT_EQ(first->calls.size(), 1u);
    // The second heard the prior notice, which came before, and nothing after.
    ASSERT_EQ(second->calls.size(), 1u);
    EXPECT_TRUE(second->calls[0].change.isPrior);
    // One removal for "name" and one for "child.name"; the destroyed shape ended both of them.
    EXPECT_EQ(second->removals.size(), 2);
    // The will-change of the destroyed shape must not stay behind, although its did-change did not
    // run to a normal end.
    EXPECT_EQ(VLPendingChangeGuard::pendingCount(), 0u);
    // The path's forwarder left the child with its owner.
    EXPECT_FALSE(child->hasObservers());
    child->setName(QStringLiteral("d"));
    EXPECT_EQ(second->calls.size(), 1u);
}

TEST_F(VLObjectKVO, ManyObserversComeAndGoInAnyOrder)
{
    // Enough observers of one object for its registrations to be indexed,
    // each registered twice for one key and once for another.
    constexpr int kObservers = 100;
    // A single shape carries the 300 registrations that the loop below makes.
    auto shape = makeShape(QStringLiteral("s"));
    std::vector<std::shared_ptr<Recorder>> observers;
    for (int i = 0; i < kObservers; ++i) {
        observers.push_back(std::make_shared<Recorder>());
        // The contexts 2i and 2i + 1 differ for the two "name" registrations of one observer.
        // Their options differ too, so the notices show which of them is still there.
        shape->addObserver(observers.back(), QStringLiteral("name"), VLKeyValueObservingOptionNew,
                           reinterpret_cast<void *>(quintptr(2 * i)));
        shape->addObserver(observers.back(), QStringLiteral("size"), 0);
        shape->addObserver(observers.back(), QStringLiteral("name"), VLKeyValueObservingOptionOld,
                           reinterpret_cast<void *>(quintptr(2 * i + 1)));
    }
    // Every second observer ends its later "name" registration and its
    // "size" one: first those from the start, then the rest from the end.
    for (int i = 0; i < kObservers; i += 2)
        shape->removeObserver(observers[size_t(i)].get(), QStringLiteral("name"));
    // Starts at 98 and goes down, so removals come from the other end of the list than in the loop
    // before.
    for (int i = kObservers - 2; i >= 0; i -= 2)
        shape->removeObserver(observers[size_t(i)].get(), QStringLiteral("size"));
    // From 300 registrations, the 50 even observers lost two each: they keep 1 and the 50 odd ones
    // keep 3, which makes 50 + 150 = 200.
    EXPECT_EQ(shape->observationInfo().size(), 3 * kObservers / 2 + kObservers / 2);

    shape->setName(QStringLiteral("t"));
    shape->setSize(3);
    for (int i = 0; i < kObservers; ++i) {
        const auto &calls = observers[size_t(i)]->calls;
        SCOPED_TRACE(i);
        if (i % 2 == 0) {
            // The earlier "name" registration stays, with its own options.
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].change.newValue.toString(), QStringLiteral("t"));
            EXPECT_FALSE(calls[0].change.oldValue.isValid());
        } else {
            // An untouched observer hears its two "name" registrations in the order they were
            // made, the first with a new value and the second with an old one, and then "size".
            ASSERT_EQ(calls.size(), 3u);
            EXPECT_EQ(calls[0].change.newValue.toString(), QStringLiteral("t"));
            EXPECT_EQ(calls[1].change.oldValue.toString(), QStringLiteral("s"));
            EXPECT_EQ(calls[2].keyPath, QStringLiteral("size"));
        }
    }
    // Registration order is delivery order, after removals too.
    std::vector<int> seen;
    // The index is captured by value because it changes with the loop; seen is shared by all the
    // observers.
    for (int i = 0; i < kObservers; ++i)
        observers[size_t(i)]->onCall = [&seen, i] { seen.push_back(i); };
    shape->setName(QStringLiteral("u"));
    std::vector<int> expected;
    for (int i = 0; i < kObservers; ++i) {
        expected.push_back(i);
        // Odd observers still have two registrations for "name", so the expected order runs 0, 1,
        // 1, 2, 3, 3 and so on.
        if (i % 2 == 1)
            expected.push_back(i);
    }
    EXPECT_EQ(seen, expected);

    for (int i = 0; i < kObservers; ++i) {
        shape->removeObserver(observers[size_t(i)].get(), QStringLiteral("name"));
        // Even observers have one registration left. Odd ones need one removal for each of their
        // three, since a call ends a single registration.
        if (i % 2 == 1) {
            shape->removeObserver(observers[size_t(i)].get(), QStringLiteral("name"));
            shape->removeObserver(observers[size_t(i)].get(), QStringLiteral("size"));
        }
    }
    EXPECT_FALSE(shape->hasObservers());
    EXPECT_TRUE(shape->observationInfo().isEmpty());
    // With the registrations gone, the vector holds the last reference to each observer.
    for (const auto &observer : observers)
        EXPECT_EQ(observer.use_count(), 1);
    EXPECT_TRUE(memory->messages().isEmpty()) << qPrintable(memory->messages().join('\n'));
}

// Each registration keeps its own key path, options and context, however
// many different ones the program names (more than one chunk of the table
// that numbers them, made from several threads at once).
TEST_F(VLObjectKVO, RegistrationsKeepTheirKeyPathAndContextAmongThousandsOfKinds)
{
    // Notes the key path and context of its own notices, and adds its context to a list shared by
    // all observers, which shows the order between them.
    struct ContextRecorder : VLKeyValueObserver
    {
        void observeValueForKeyPath(const QString &keyPath, VLObject *, const VLKeyValueChange &,
                                    void *context) override
        {
            heard.push_back({keyPath, context});
            // The context doubles as a number here. The pointer must be set before a notice can
            // arrive.
            sequence->push_back(quintptr(context));
        }
        struct Heard
        {
            QString keyPath;
            void *context;
        };
        std::vector<Heard> heard;
        std::vector<quintptr> *sequence = nullptr;
    };
    constexpr int kPaths = 5000;
    // The bar joins two keys in one registration: a change of "name" or of the unique key reaches
    // it. The unique part makes each path a different one.
    const auto uniquePath = [](int i) { return QStringLiteral("name|uniqueKey%1").arg(i); };
    auto shape = makeShape(QStringLiteral("s"));
    std::vector<std::shared_ptr<ContextRecorder>> observers;
    std::vector<quintptr> sequence;
    for (int i = 0; i < kPaths; ++i) {
        observers.push_back(std::make_shared<ContextRecorder>());
        // The shared list has no lock. That works because registering with options 0 delivers
        // nothing, and the changes happen on the test's own thread.
        observers.back()->sequence = &sequence;
    }
    // Registered from four threads at once, each on a shape of its own,
    // then in order on the shape under test.
    std::vector<std::thread> registering;
    for (int t = 0; t < 4; ++t)
        registering.emplace_back([t, &uniquePath, &observers] {
            // Belongs to the thread and ends with it, so these registrations are gone before the
            // main ones are checked.
            auto own = makeShape(QStringLiteral("own"));
            // Thread t takes t, t + 4, t + 8 and so on, so no two threads handle the same
            // observer.
            for (int i = t; i < kPaths; i += 4)
                own->addObserver(observers[size_t(i)], uniquePath(i), 0, reinterpret_cast<void *>(quintptr(i + 1)));
        });
    // Joining first makes sure that the registrations below do not mix with those of the threads.
    for (std::thread &thread : registering)
        thread.join();
    for (int i = 0; i < kPaths; ++i)
        shape->addObserver(observers[size_t(i)], uniquePath(i), 0, reinterpret_cast<void *>(quintptr(i + 1)));
    // One change reaches all 5000 registrations through the "name" half of their paths.
    shape->setName(QStringLiteral("t"));
    // In registration order.
    ASSERT_EQ(sequence.size(), size_t(kPaths));
    for (int i = 0; i < kPaths; ++i)
        EXPECT_EQ(sequence[size_t(i)], quintptr(i + 1));
    // Matches the unique half of a single path, so just observer 4500 hears a second notice.
    shape->raiseWindowsStyleEventWithName(QStringLiteral("uniqueKey4500"));
    for (int i = 0; i < kPaths; ++i) {
        SCOPED_TRACE(i);
        const auto &heard = observers[size_t(i)]->heard;
        ASSERT_EQ(heard.size(), i == 4500 ? 2u : 1u);
        // The notice names the key that changed, not the joined path the observer was registered
        // with.
        EXPECT_EQ(heard[0].keyPath, QStringLiteral("name"));
        EXPECT_EQ(heard[0].context, reinterpret_cast<void *>(quintptr(i + 1)));
        if (i == 4500) {
            EXPECT_EQ(heard[1].keyPath, QStringLiteral("uniqueKey4500"));
            EXPECT_EQ(heard[1].context, reinterpret_cast<void *>(quintptr(i + 1)));
        }
    }
    const QStringList info = shape->observationInfo();
    // One entry for each registration, although each path stands for two keys.
    ASSERT_EQ(info.size(), kPaths);
    EXPECT_TRUE(info.last().contains(uniquePath(kPaths - 1))) << qPrintable(info.last());
    // Removal takes the joined path exactly as it was registered, not one of its halves.
    for (int i = 0; i < kPaths; ++i)
        shape->removeObserver(observers[size_t(i)].get(), uniquePath(i));
    EXPECT_FALSE(shape->hasObservers());
    EXPECT_TRUE(memory->messages().isEmpty()) << qPrintable(memory->messages().join('\n'));
}

// One observer's registrations made one after the other on one object are
// kept together; each still has its own options and context, hears in
// registration order among the object's observers, and ends on its own,
// during a change too.
TEST_F(VLObjectKVO, SuccessiveRegistrationsOfOneObserverStayDistinct)
{
    // Writes each notice as one line of text with its name, path, context and values, so a whole
    // delivery can be compared as a list.
    struct Heard : VLKeyValueObserver
    {
        QStringList *log = nullptr;
        QString name;
        // Run after a notice that comes before a change has been written down, to alter
        // registrations while the change is open.
        std::function<void()> onPrior;
        void observeValueForKeyPath(const QString &keyPath, VLObject *, const VLKeyValueChange &change,
                                    void *context) override
        {
            *log << QStringLiteral("%1 %2 %3%4 old=%5 new=%6")
                        .arg(name, keyPath)
                        .arg(quintptr(context))
                        .arg(change.isPrior ? QStringLiteral(" prior") : QString(), change.oldValue.toString(),
                             change.newValue.toString());
            if (change.isPrior && onPrior)
                onPrior();
        }
    };
    QStringList log;
    auto a = std::make_shared<Heard>();
    auto b = std::make_shared<Heard>();
    a->log = b->log = &log;
    a->name = QStringLiteral("a");
    b->name = QStringLiteral("b");
    // Turns small numbers into contexts that are easy to recognise in the log.
    const auto context = [](quintptr n) { return reinterpret_cast<void *>(n); };
    auto shape = makeShape(QStringLiteral("s"));
    // Three registrations of one observer in a row, then one of b, then another of a. That covers
    // both neighbouring registrations and one separated by another observer.
    shape->addObserver(a, QStringLiteral("name"), VLKeyValueObservingOptionPrior | VLKeyValueObservingOptionOld,
                       context(1));
    shape->addObserver(a, QStringLiteral("size"), VLKeyValueObservingOptionNew, context(2));
    shape->addObserver(a, QStringLiteral("name"), VLKeyValueObservingOptionNew, context(3));
    shape->addObserver(b, QStringLiteral("name"), 0, context(4));
    shape->addObserver(a, QStringLiteral("size"), 0, context(5));
    EXPECT_EQ(shape->observationInfo().size(), 5);

    shape->setName(QStringLiteral("t"));
    shape->setSize(2);
    // Contexts 1, 3 and 4 hear "name" in registration order, and 1 also gets a notice before the
    // change. Then 2 and 5 hear "size". A value that was not asked for appears as empty text.
    EXPECT_EQ(log, QStringList({QStringLiteral("a name 1 prior old=s new="), QStringLiteral("a name 1 old=s new="),
                                QStringLiteral("a name 3 old= new=t"), QStringLiteral("b name 4 old= new="),
                                QStringLiteral("a size 2 old= new=2"), QStringLiteral("a size 5 old= new=")}));

    // Ended in the middle of a change: the later registration of "name" does
    // not hear its end.
    log.clear();
    // Context 1 is the one being told, but the call ends the latest "name" registration of a,
    // which is context 3.
    a->onPrior = [&] { shape->removeObserver(a.get(), QStringLiteral("name")); };
    shape->setName(QStringLiteral("u"));
    EXPECT_EQ(log, QStringList({QStringLiteral("a name 1 prior old=t new="), QStringLiteral("a name 1 old=t new="),
                                QStringLiteral("b name 4 old= new=")}));

    log.clear();
    // Cleared so that the code does not run in the changes that follow.
    a->onPrior = nullptr;
    // Just context 1 is left for "name", so this ends it.
    shape->removeObserver(a.get(), QStringLiteral("name"));
    // Made after b's registration, so context 6 is heard after 4, even though a was the first
    // observer of this key.
    shape->addObserver(a, QStringLiteral("name"), 0, context(6));
    shape->setName(QStringLiteral("v"));
    shape->setSize(3);
    EXPECT_EQ(log, QStringList({QStringLiteral("b name 4 old= new="), QStringLiteral("a name 6 old= new="),
                                QStringLiteral("a size 2 old= new=3"), QStringLiteral("a size 5 old= new=")}));
    // Contexts 2, 4, 5 and 6 remain.
    EXPECT_EQ(shape->observationInfo().size(), 4);

    // Called twice because a has two registrations for "size", and each call ends one.
    shape->removeObserver(a.get(), QStringLiteral("size"));
    shape->removeObserver(a.get(), QStringLiteral("size"));
    shape->removeObserver(a.get(), QStringLiteral("name"));
    shape->removeObserver(b.get(), QStringLiteral("name"));
    EXPECT_FALSE(shape->hasObservers());
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_TRUE(memory->messages().isEmpty()) << qPrintable(memory->messages().join('\n'));
}

// One thread changes the value while two others add and remove observers of the same key. The
// steady observer must miss nothing and be called on the changing thread.
TEST_F(VLObjectKVO, DeliveredOnTheChangingThreadWhileOtherThreadsRegister)
{
    constexpr int kChanges = 2000;
    auto shape = makeShape(QStringLiteral("s"));
    auto steady = std::make_shared<Recorder>();
    // Filled without a lock, because the notices are expected on one thread; the test reads it
    // after joining that thread.
    std::vector<std::thread::id> threads;
    steady->onCall = [&] { threads.push_back(std::this_thread::get_id()); };
    shape->addObserver(steady, QStringLiteral("size"), VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld);

    // Atomic because the worker sets it while the two other threads poll it.
    std::atomic<bool> done{false};
    std::thread::id changer;
    std::thread worker([&] {
        changer = std::this_thread::get_id();
        // Starts at 1 because the size is 0 at first, so each step is a real change and its old
        // value is one less than its new one.
        for (int i = 1; i <= kChanges; ++i)
            shape->setSize(i);
        done = true;
    });
    // Registrations come and go on two other threads meanwhile.
    auto churn = [&] {
        while (!done) {
            auto passing = std::make_shared<Recorder>();
            // Asks for notices before the change as well, so that registrations may come and go
            // between the two halves of a change.
            shape->addObserver(passing, QStringLiteral("size"),
                               VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld
                                   | VLKeyValueObservingOptionPrior);
            shape->removeObserver(passing.get(), QStringLiteral("size"));
        }
    };
    std::thread churnA(churn);
    // The second of the two churning threads is the test's own. The call returns once the worker
    // has finished its changes.
    churn();
    worker.join();
    churnA.join();

    // An exact count, so a notice that was lost or delivered twice shows up.
    ASSERT_EQ(int(steady->calls.size()), kChanges);
    for (int i = 0; i < kChanges; ++i) {
        ASSERT_EQ(threads[i], changer);
        // Change i goes from i to i + 1. A mixed-up old value or a wrong order would break the
        // sequence.
        ASSERT_EQ(steady->calls[i].change.oldValue.toInt(), i);
        ASSERT_EQ(steady->calls[i].change.newValue.toInt(), i + 1);
    }
    shape->removeObserver(steady.get(), QStringLiteral("size"));
    EXPECT_FALSE(shape->hasObservers());
    EXPECT_TRUE(memory->messages().isEmpty()) << qPrintable(memory->messages().join('\n'));
}

// The numeric level has to match a known one and also pass the logger's own threshold.
TEST_F(VLObjectDiagnostics, StackTraceLevels)
{
    auto shape = makeShape(QStringLiteral("s"));
    // The logger carries the class name of the object. At Warn, the two lower levels are held
    // back.
    VLLogger::loggerNamed(QStringLiteral("vlobjecttest::Shape")).setLevel(VLLogLevel::Warn);
    struct Case
    {
        int level;
        const char *expectedLevel; // nullptr: nothing logged
    };
    // The values 35 and 60 lie above the threshold and still log nothing, so a number between or
    // beyond the known levels is not rounded to one of them.
    const Case cases[] = {{10, nullptr}, {20, nullptr}, {35, nullptr}, {0, nullptr},
                          {60, nullptr}, {30, "WARN"},  {40, "ERROR"}, {50, "FATAL"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        memory->clear();
        shape->logStackTraceToLogAtLevel(c.level);
        if (!c.expectedLevel) {
            EXPECT_TRUE(memory->lines().isEmpty());
            continue;
        }
        ASSERT_EQ(memory->lines().size(), 1);
        EXPECT_TRUE(memory->lines()[0].startsWith(QLatin1String(c.expectedLevel)));
        EXPECT_TRUE(memory->messages()[0].startsWith(QStringLiteral("Stack trace \n")));
        // The heading ends with the first line break, so more than one means that the trace has at
        // least two lines.
        EXPECT_GT(memory->messages()[0].count(QLatin1Char('\n')), 1);
    }

    // With a lower threshold, level 10 is logged too, which shows that the threshold and not the
    // number held it back before.
    VLLogger::loggerNamed(QStringLiteral("vlobjecttest::Shape")).setLevel(VLLogLevel::Debug);
    memory->clear();
    shape->logStackTraceToLogAtLevel(10);
    EXPECT_EQ(memory->lines().size(), 1);
}

// For an exception the trace must come from the exception object, not from the place where it is
// logged.
TEST_F(VLObjectDiagnostics, ExceptionStackIsLoggedVerbatim)
{
    try {
        VLException::raise(QStringLiteral("TestException"), QStringLiteral("why"));
    } catch (const VLException &exception) {
        VLObject::logStackTraceToLogAtLevel(exception, 40);
        ASSERT_EQ(memory->messages().size(), 1);
        // The symbols are joined one to a line under the same heading as an ordinary trace,
        // without anything added or left out.
        EXPECT_EQ(memory->messages()[0],
                  QStringLiteral("Stack trace \n") + exception.callStackSymbols().join(QLatin1Char('\n')));
    }
}

TEST_F(VLObjectDiagnostics, PointerStringAndDescription)
{
    auto shape = makeShape(QStringLiteral("s"));
    EXPECT_EQ(shape->pointerString(), QString::asprintf("%p", static_cast<const void *>(shape.get())));
    EXPECT_TRUE(shape->pointerString().startsWith(QStringLiteral("0x")));
    // The name includes the namespace, and loggers are looked up by the same text in this file.
    EXPECT_EQ(shape->className(), QStringLiteral("vlobjecttest::Shape"));
    EXPECT_EQ(shape->description(), QStringLiteral("<vlobjecttest::Shape: %1>").arg(shape->pointerString()));
}

// An object that watches itself hears each half of a change before its observers do, and watching
// can be switched on and off.
TEST_F(VLObjectKVO, OwnChangesReachTheObjectBeforeItsObservers)
{
    QStringList log;
    auto shape = std::make_shared<SelfWatchingShape>();
    // Set before watching starts, because the hook writes through this pointer.
    shape->log = &log;
    auto recorder = std::make_shared<Recorder>();
    recorder->onCall = [&] {
        const Call &call = recorder->calls.back();
        log << (call.change.isPrior ? QStringLiteral("observer will ") : QStringLiteral("observer did "))
                   + call.keyPath;
    };
    // Prior gives the observer both halves, so its entries can be seen between those of the
    // object.
    shape->addObserver(recorder, QStringLiteral("size"), VLKeyValueObservingOptionPrior);
    shape->setSize(1); // not watching yet
    shape->watchOwnChanges(true);
    shape->setSize(2);
    // The object hears this change although the key has no observer; having none must not cut the
    // announcement short.
    shape->insertItem(1, 0); // a key nobody observes
    shape->watchOwnChanges(false);
    // Leaves no entry: watching is off again and the recorder is registered for "size" alone.
    shape->setName(QStringLiteral("x"));
    // The first two entries come from the change before watching began. The next four show the
    // object ahead of the observer in both halves, and the last two belong to "items".
    const QStringList expected = {
        QStringLiteral("observer will size"), QStringLiteral("observer did size"), QStringLiteral("own will size"),
        QStringLiteral("observer will size"), QStringLiteral("own did size"),      QStringLiteral("observer did size"),
        QStringLiteral("own will items"),     QStringLiteral("own did items"),
    };
    EXPECT_EQ(log, expected);
    shape->removeObserver(recorder.get(), QStringLiteral("size"));
}

} // namespace vlobjecttest

#include "VLObjectTest.moc"
