// The filtered values of the inspector tabs: one property of many edited
// objects read as one value and written to all of them, the controls bound
// to it, and the number fields' validation.
#include "foundation/VLKVONotification.h"
#include "inspectors/VLBinding.h"
#include "inspectors/VLFilteredMutableDictionaryHolder.h"
#include "inspectors/VLInspector.h"
#include "inspectors/VLNumberField.h"
#include "inspectors/VLSelectionMarker.h"
#include "inspectors/VLSubsetArrayController.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLException.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// An edited object with one property that announces its changes; one made
// to refuse raises on every write.
class Probe : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue)

public:
    // The starting value is stored without going through the setter, so even a refusing probe can
    // begin with one and nothing is announced.
    explicit Probe(QVariant value = {}, bool refuses = false) : m_value(std::move(value)), m_refuses(refuses) {}
    QVariant value() const { return m_value; }
    void setValue(const QVariant &value)
    {
        // The refusal comes before the will-change, so an observer never hears the start of a
        // change that does not happen.
        if (m_refuses)
            VLException::raise(QStringLiteral("NSInvalidArgumentException"), QStringLiteral("refused"));
        // The two calls must enclose the assignment. An observer that asks for prior notices hears
        // twice for each write, once from each call.
        willChangeValueForKey(QStringLiteral("value"));
        m_value = value;
        didChangeValueForKey(QStringLiteral("value"));
    }

private:
    QVariant m_value;
    bool m_refuses = false;
};

// Makes one probe for each value in the given order. Invalid and repeated values get a probe too,
// which the counting and nil cases below depend on.
QList<std::shared_ptr<VLObject>> probes(const QVariantList &values)
{
    QList<std::shared_ptr<VLObject>> made;
    for (const QVariant &value : values)
        made << std::make_shared<Probe>(value);
    return made;
}

struct AggregateCase
{
    // Forms the middle part of a key such as value_unique_gen and decides how the values are
    // combined into one.
    const char *returnType;
    QVariantList values;
    QVariant expected; // a marker, none, or the value
};

// GoogleTest finds this overload by the type of its argument and uses it to describe a failing
// case, in place of a dump of the struct's bytes.
void PrintTo(const AggregateCase &c, std::ostream *os)
{
    *os << c.returnType << " over " << c.values.size() << " values";
}

class Aggregates : public ::testing::TestWithParam<AggregateCase>
{};

// An invalid QVariant stands for a property without a value. It is declared ahead of the case
// table, which uses it both as input and as expected result.
const QVariant nil;

TEST_P(Aggregates, ReadTheValuesOfAllObjectsAsOne)
{
    const AggregateCase &c = GetParam();
    VLFilteredMutableDictionaryHolder holder;
    // A key has three parts: the property, the return type and the context. For the first case
    // this gives value_tsBoolean_gen.
    const QString key = QStringLiteral("value_%1_gen").arg(QLatin1String(c.returnType));
    holder.registerKey(key);
    holder.updateArraysFromArray(probes(c.values));
    const QVariant value = holder.valueForKey(key);
    // There are three kinds of result: a marker, which is compared by what it holds, no value at
    // all, and a plain value.
    if (VLSelectionMarkers::isMarker(c.expected)) {
        EXPECT_EQ(value.value<VLSelectionMarker>(), c.expected.value<VLSelectionMarker>());
    } else if (!c.expected.isValid()) {
        EXPECT_FALSE(value.isValid());
    } else {
        // QVariant compares numbers across types, so true would equal 1. Checking the type first
        // catches a result that has the right number in the wrong type.
        EXPECT_EQ(value.metaType(), c.expected.metaType());
        EXPECT_EQ(value, c.expected);
    }
}

// Nil counts as a difference: with true it gives the mixed -1, and two nils are still multiple
// values for unique. An empty selection also depends on the type: nil for the two booleans, a
// marker for unique and lastValue, 0 for count.
INSTANTIATE_TEST_SUITE_P(
    FilteredKeys, Aggregates,
    ::testing::Values(AggregateCase{"tsBoolean", {true, true}, 1}, AggregateCase{"tsBoolean", {false, false}, 0},
                      AggregateCase{"tsBoolean", {true, false}, -1}, AggregateCase{"tsBoolean", {nil, true}, -1},
                      AggregateCase{"tsBoolean", {}, nil},
                      // The first NO value itself, else the last value.
                      AggregateCase{"boolean", {true, 0, true}, 0}, AggregateCase{"boolean", {true, 2}, 2},
                      AggregateCase{"boolean", {}, nil}, AggregateCase{"unique", {3, 3}, 3},
                      AggregateCase{"unique", {3, 4}, VLSelectionMarkers::multipleValuesMarker()},
                      AggregateCase{"unique", {nil, nil}, VLSelectionMarkers::multipleValuesMarker()},
                      AggregateCase{"unique", {3, nil}, VLSelectionMarkers::multipleValuesMarker()},
                      AggregateCase{"unique", {}, VLSelectionMarkers::noSelectionMarker()},
                      AggregateCase{"firstValue", {1, 2}, 1}, AggregateCase{"lastValue", {1, 2}, 2},
                      AggregateCase{"lastValue", {}, VLSelectionMarkers::noSelectionMarker()},
                      AggregateCase{"count", {}, 0}, AggregateCase{"count", {1, nil, 2}, 3},
                      AggregateCase{"countNonNil", {1, nil, 2}, 2}));

template <typename F>
VLException raised(F &&f)
{
    try {
        f();
    } catch (const VLException &exception) {
        return exception;
    }
    // When f raises nothing, an exception with empty texts is returned, so the caller's comparison
    // of the name fails instead of passing unnoticed.
    return VLException(QString(), QString());
}

} // namespace

TEST(FilteredKeys, WritingTriStateSetsYesForMixedAndOneAndNoForZero)
{
    VLFilteredMutableDictionaryHolder holder;
    const QString key = QStringLiteral("value_tsBoolean_gen");
    holder.registerKey(key);
    const auto objects = probes({true, false});
    holder.updateArraysFromArray(objects);
    // The mixed state is never stored as such: -1 writes true. Starting from true and false, the
    // three writes leave both objects at true, then false, then true.
    for (const auto &[written, stored] : {std::pair{-1, true}, {0, false}, {1, true}}) {
        holder.setValueForKey(written, key);
        for (const auto &object : objects)
            EXPECT_EQ(object->valueForKey(QStringLiteral("value")), QVariant(stored)) << written;
    }
}

using FilteredKeyWrites = vltest::LogCapture;

TEST_F(FilteredKeyWrites, AnObjectThatRefusesAValueIsLoggedAndTheOthersAreWritten)
{
    VLFilteredMutableDictionaryHolder holder;
    const QString key = QStringLiteral("value_unique_gen");
    holder.registerKey(key);
    const auto refusing = std::make_shared<Probe>(1, true);
    auto objects = probes({1, 1});
    // The refusing object sits between two willing ones, so the value reaching the last of them
    // shows that the write carries on after the exception.
    objects.insert(1, refusing);
    holder.updateArraysFromArray(objects);
    holder.setValueForKey(5, key);
    // The word value appears twice because the message quotes the property's name, which for a
    // probe is value.
    EXPECT_TRUE(logged(QStringLiteral("Error while trying to set value of value to 5")));
    EXPECT_EQ(objects[0]->valueForKey(QStringLiteral("value")), QVariant(5));
    // The refusing probe still holds the 1 it was made with, and the exception did not reach the
    // caller of setValueForKey().
    EXPECT_EQ(refusing->value(), QVariant(1));
    EXPECT_EQ(objects[2]->valueForKey(QStringLiteral("value")), QVariant(5));
}

TEST(FilteredKeys, MalformedKeysRaiseTheirNamedExceptions)
{
    auto controller = std::make_shared<VLSubsetArrayController>();
    QWidget control;
    auto *popUp = new QComboBox(&control);
    // Two parts: refused when the binding is made.
    const VLException twoParts = raised([&] {
        // Keys are checked in stages. The number of parts is checked first, while the binding is
        // being made.
        VLBinding::bind(popUp, QStringLiteral("selectedTag"), controller.get(),
                        QStringLiteral("filteredContentData.shapeType_unique"));
    });
    EXPECT_EQ(twoParts.name(), "Invalid Filtered Array Key");
    EXPECT_EQ(twoParts.reason(),
              "keys must be of the format instancevar_returntype_context. Your value was shapeType_unique");
    // The failed call must leave no half-made binding behind, so the pop-up can be bound again
    // under the same name below.
    EXPECT_EQ(VLBinding::infoForBinding(popUp, QStringLiteral("selectedTag")), nullptr);
    // Four parts are refused just as two are, and registering the key directly applies the same
    // check as binding it.
    EXPECT_EQ(raised([&] { controller->filteredContentData()->registerKey(QStringLiteral("a_b_c_d")); }).name(),
              "Invalid Filtered Array Key");

    // Another context: bound, then refused at the next content change.
    ASSERT_TRUE(VLBinding::bind(popUp, QStringLiteral("selectedTag"), controller.get(),
                                QStringLiteral("filteredContentData.value_unique_sel")));
    // The context is looked at when objects are sorted into the keys, so the exception comes out
    // of setContent() and not out of the earlier bind().
    const VLException context = raised([&] { controller->setContent(probes({1})); });
    EXPECT_EQ(context.name(), "Invalid Filtered Array Context");
    EXPECT_EQ(context.reason(), "Don't understand the context: sel");

    VLFilteredMutableDictionaryHolder holder;
    holder.registerKey(QStringLiteral("value_median_gen"));
    // The return type is checked last of all: registering value_median_gen goes through, and
    // reading it raises.
    const VLException returnType = raised([&] { holder.valueForKey(QStringLiteral("value_median_gen")); });
    EXPECT_EQ(returnType.name(), "Unknown Filtered Array Return Type");
    EXPECT_EQ(returnType.reason(), "Don't understand median");
}

TEST(FilteredKeys, OutsideChangesAnnounceAtOnceAndSettleOnTheNextPass)
{
    auto controller = std::make_shared<VLSubsetArrayController>();
    const QString key = QStringLiteral("value_unique_gen");
    QWidget window;
    // This box is not bound to anything. It serves as the observer object for the counting block
    // below.
    auto *check = new QCheckBox(&window);
    auto *field = new VLNumberField(&window);
    VLBinding::bind(field, QStringLiteral("value"), controller.get(), QStringLiteral("filteredContentData.") + key);
    const auto objects = probes({1, 1, 1});
    controller->setContent(objects);
    vltest::processEvents();
    EXPECT_EQ(field->text(), "1");

    int will = 0, did = 0;
    VLFilteredMutableDictionaryHolder *holder = controller->filteredContentData();
    // With the prior option the block is called for both halves of a change, and the two counters
    // keep them apart.
    holder->addObserver(check, key, VLKVOBlock([&](const QString &, VLObject *, const VLKeyValueChange &change) {
                            (change.isPrior ? will : did) += 1;
                        }),
                        VLKeyValueObservingOptionPrior);
    for (const auto &object : objects)
        object->setValueForKey(7, QStringLiteral("value"));
    // The holder passes on the will-change inside each write, but its did-change waits for the
    // event loop. Three writes give 3 and 0 here, then 3 and 3 after the pass, and the field keeps
    // its old text until then.
    EXPECT_EQ(will, 3);
    EXPECT_EQ(did, 0);
    EXPECT_EQ(field->text(), "1");
    vltest::processEvents();
    EXPECT_EQ(did, 3);
    EXPECT_EQ(field->text(), "7");

    // One object differs: the field shows no number but says why.
    objects[1]->setValueForKey(8, QStringLiteral("value"));
    vltest::processEvents();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholderText(), "Multiple Values");
    // The block refers to the two local counters, so it is taken off the holder before they go out
    // of scope.
    VLKVONotification::removeObservations(holder, check, key, nullptr);
}

TEST(FilteredKeys, ATriStateCheckBoxShowsMixedValuesAndAClickSetsEveryObject)
{
    auto controller = std::make_shared<VLSubsetArrayController>();
    QWidget window;
    auto *check = new QCheckBox(&window);
    VLBinding::bind(check, QStringLiteral("value"), controller.get(),
                    QStringLiteral("filteredContentData.value_tsBoolean_gen"));
    const auto objects = probes({true, false});
    controller->setContent(objects);
    vltest::processEvents();
    EXPECT_EQ(check->checkState(), Qt::PartiallyChecked);
    // A click on the mixed state goes to checked and writes true to both objects; the next click
    // goes to unchecked and writes false.
    check->click();
    vltest::processEvents();
    EXPECT_EQ(check->checkState(), Qt::Checked);
    for (const auto &object : objects)
        EXPECT_EQ(object->valueForKey(QStringLiteral("value")), QVariant(true));
    check->click();
    vltest::processEvents();
    for (const auto &object : objects)
        EXPECT_EQ(object->valueForKey(QStringLiteral("value")), QVariant(false));
}

TEST(FilteredKeys, UnbindingUnregistersTheKeyForEveryControlBoundToIt)
{
    auto controller = std::make_shared<VLSubsetArrayController>();
    const QString path = QStringLiteral("filteredContentData.value_lastValue_gen");
    QWidget window;
    auto *first = new VLNumberField(&window);
    auto *second = new VLNumberField(&window);
    VLBinding::bind(first, QStringLiteral("value"), controller.get(), path);
    VLBinding::bind(second, QStringLiteral("value"), controller.get(), path);
    VLFilteredMutableDictionaryHolder *holder = controller->filteredContentData();
    ASSERT_TRUE(holder->isKeyRegistered(QStringLiteral("value_lastValue_gen")));
    // Registrations are not counted for each control. The first unbind ends the key although the
    // second field is still bound to it.
    VLBinding::unbind(first, QStringLiteral("value"));
    EXPECT_FALSE(holder->isKeyRegistered(QStringLiteral("value_lastValue_gen")));
    controller->setContent(probes({4}));
    // Content set afterwards is no longer gathered under the key, so its list stays empty even
    // though an object was given.
    EXPECT_TRUE(holder->objectsForKey(QStringLiteral("value_lastValue_gen")).isEmpty());
}

// Each key of a property hears every change of it; ending one key leaves
// the others hearing.
TEST(FilteredKeys, AnotherKeyOfTheSamePropertyStillHearsChangesAfterOneIsUnregistered)
{
    VLFilteredMutableDictionaryHolder holder;
    const QString last = QStringLiteral("value_lastValue_gen");
    const QString count = QStringLiteral("value_countNonNil_gen");
    // Both keys read the same property, and each one observes the objects for itself. That is why
    // a single write is heard more than once.
    holder.registerKey(last);
    holder.registerKey(count);
    const auto objects = probes({1, 2});
    holder.updateArraysFromArray(objects);
    QObject listener;
    int notices = 0;
    holder.addObserver(&listener, last,
                       VLKVOBlock([&](const QString &, VLObject *, const VLKeyValueChange &) { ++notices; }),
                       VLKeyValueObservingOptionPrior);
    // One write to one object is heard through two observations. Each sends a will-change at once
    // and a did-change on the next pass: 2 notices first, 4 in the end.
    objects[1]->setValueForKey(3, QStringLiteral("value"));
    // A will-change now for each of the two observations of the object.
    EXPECT_EQ(notices, 2);
    vltest::processEvents();
    EXPECT_EQ(notices, 4);

    // Ending the second key must take away its own observation and no other. One will-change and
    // one did-change remain, so the next write gives 2 notices.
    holder.unregisterKey(count);
    notices = 0;
    objects[1]->setValueForKey(4, QStringLiteral("value"));
    vltest::processEvents();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(holder.valueForKey(last), QVariant(4));
    VLKVONotification::removeObservations(&holder, &listener, last, nullptr);
}

// --- On the style records of a map --------------------------------------------------------------------

class FilteredStyleKeys : public modeltest::MapDocumentFixture
{
protected:
    // Returns the views of two new topics as plain objects for a controller. The undo stack is
    // cleared and pending events are run, so that making the topics does not mix with what the
    // test does.
    QList<std::shared_ptr<VLObject>> twoTopicRecords()
    {
        const auto a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        const auto b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        undo.removeAllActions();
        vltest::processEvents();
        return {a->view(), b->view()};
    }
};

TEST_F(FilteredStyleKeys, AWriteReachesEveryRecordThroughItsSetterAndUndoesInOneStep)
{
    const auto records = twoTopicRecords();
    auto controller = std::make_shared<VLSubsetArrayController>();
    QWidget window;
    auto *popUp = new QComboBox(&window);
    // The tag is kept as item data, so the tag and the index differ by one here; the test finds
    // items by tag.
    for (int tag = 1; tag <= 5; ++tag)
        popUp->addItem(QString::number(tag), tag);
    VLBinding::bind(popUp, QStringLiteral("selectedTag"), controller.get(),
                    QStringLiteral("filteredContentData.childrenConnectionType_unique_gen"));
    controller->setContent(records);
    vltest::processEvents();
    const int before = qobject_cast<VLDTopicMapView *>(records[0].get())->childrenConnectionType();
    // The new value has to differ from the old one, since otherwise neither the write nor the undo
    // could be seen.
    ASSERT_NE(before, 3);
    EXPECT_EQ(popUp->currentData().toInt(), before);

    // The signal is sent by hand with the index, as QComboBox does when the user picks an item;
    // setting the index from code would not send it.
    popUp->activated(popUp->findData(3));
    vltest::processEvents();
    for (const auto &record : records)
        EXPECT_EQ(qobject_cast<VLDTopicMapView *>(record.get())->childrenConnectionType(), 3);
    EXPECT_EQ(popUp->currentData().toInt(), 3);

    undo.undo();
    vltest::processEvents();
    for (const auto &record : records)
        EXPECT_EQ(qobject_cast<VLDTopicMapView *>(record.get())->childrenConnectionType(), before);
    // The undo is a change like any other: the pop-up follows it.
    EXPECT_EQ(popUp->currentData().toInt(), before);
    // Two records were written, yet after one undo nothing is left to take back, so both writes
    // were in the same step.
    EXPECT_FALSE(undo.canUndo());
}

// --- Number fields ----------------------------------------------------------------------------------------

namespace {

// A tab with one number field of 0 to 100.
class NumberTab : public VLInspector
{
public:
    NumberTab() : VLInspector({{QStringLiteral("class"), QStringLiteral("NumberTab")}}) {}
    // Stays null until the interface is loaded, so a test must call inspectorView() before it uses
    // the field.
    VLNumberField *field = nullptr;

protected:
    QWidget *loadInterface() override
    {
        auto *view = new QWidget;
        // The field is tied to the unique value of the edited objects, and the limits 0 and 100
        // are what the entries below are clamped to.
        field = makeNumberField(QStringLiteral("value_unique_gen"), 0.0, 100.0, 0, view);
        return view;
    }
    // The inspected object is edited itself, with no record in between. shared_from_this() needs
    // an object owned by a shared_ptr, so the probes are made with make_shared.
    std::shared_ptr<VLObject> editedObjectFor(VLObject *inspected) const override
    {
        return inspected->shared_from_this();
    }
};

struct EntryCase
{
    const char *typed;
    // When this is invalid, the object is expected to keep the 40 it started with.
    QVariant stored;   // none: nothing written
    const char *shown; // the field's text afterwards
    bool stillEditing;
};

void PrintTo(const EntryCase &c, std::ostream *os)
{
    *os << '"' << c.typed << '"';
}

class NumberEntries : public ::testing::TestWithParam<EntryCase>
{};

} // namespace

TEST_P(NumberEntries, AreClampedOrRefusedWhenReturnIsPressed)
{
    const EntryCase &c = GetParam();
    NumberTab tab;
    QWidget *view = tab.inspectorView();
    // The view is shown because a widget in a hidden window cannot take the keyboard focus, which
    // editing depends on.
    view->show();
    auto probe = std::make_shared<Probe>(40);
    tab.inspectObjects({probe});
    vltest::processEvents();
    ASSERT_EQ(tab.field->text(), "40");

    tab.field->setFocus();
    tab.field->selectAll();
    // The selected text is deleted before typing. For the empty case keyClicks() sends nothing, so
    // without this the old 40 would stay in the field.
    QTest::keyClick(tab.field, Qt::Key_Backspace);
    QTest::keyClicks(tab.field, QString::fromLatin1(c.typed));
    QTest::keyClick(tab.field, Qt::Key_Return);
    vltest::processEvents();
    // A refused entry must leave the object at 40; an accepted one is compared after clamping, so
    // typing 150 must store 100.
    EXPECT_EQ(probe->value().toDouble(), c.stored.isValid() ? c.stored.toDouble() : 40.0);
    EXPECT_EQ(tab.field->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(tab.field->isEditing(), c.stillEditing);
}

// Numbers outside the range are moved to the nearest limit and end the edit. Empty or unreadable
// entries write nothing and keep the field open, the first going back to 40 and the second leaving
// the typed text to be corrected.
INSTANTIATE_TEST_SUITE_P(NumberFields, NumberEntries,
                         ::testing::Values(EntryCase{"150", 100, "100", false}, EntryCase{"-5", 0, "0", false},
                                           EntryCase{"62", 62, "62", false},
                                           // An emptied field shows the bound value and stays open.
                                           EntryCase{"", QVariant(), "40", true},
                                           // Text that is no number is never written to the topics.
                                           EntryCase{"abc", QVariant(), "abc", true}));

TEST(NumberFields, APendingEditIsCommittedToTheOldObjectsBeforeTheContentChanges)
{
    NumberTab tab;
    tab.inspectorView()->show();
    auto first = std::make_shared<Probe>(10);
    auto second = std::make_shared<Probe>(20);
    tab.inspectObjects({first});
    vltest::processEvents();
    tab.field->setFocus();
    tab.field->selectAll();
    // Return is never pressed, so 33 is still an open edit when the selection changes.
    QTest::keyClicks(tab.field, QStringLiteral("33"));
    // The edit must be written before the objects are exchanged. In the other order 33 would be
    // lost or would overwrite the 20 of the second object.
    tab.inspectObjects({second});
    vltest::processEvents();
    EXPECT_EQ(first->value().toInt(), 33);
    EXPECT_EQ(second->value().toInt(), 20);
    // After the commit the field shows the new object's value, and nothing of the finished edit is
    // left in it.
    EXPECT_EQ(tab.field->text(), "20");
}

#include "FilteredBindingsTest.moc"
