/*
 * Checks how a topic keeps its task values: duration and unit, priority, dates, check state,
 * calendar identifiers and assigned resources. The tests call a setter and then look at the
 * getter, at the XML under topic->element(), or at both, since the two must stay in step. Others
 * load a topic from XML text, where bad values must end in a named exception, or take changes back
 * through the document's undo manager. TestTopic also records side effects such as thumbnail
 * invalidations, so a test can compare them before and after a call.
 */
#include "RecordsTestSupport.h"
#include "RecordsTestTopic.h"

#include "foundation/VLDate.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"

#include <QLocale>

using recordstest::DocumentFixture;
using recordstest::ElementPtr;
using recordstest::EventLog;
using recordstest::parse;
using recordstest::raisedExceptionName;
using recordstest::TestTopic;

namespace {

// Puts the LastUsedDurationUnits default back after each test, because setting a duration unit
// also writes that default, which lives outside the document.
struct TaskDataTest : DocumentFixture
{
    // This initializer runs while the fixture is constructed, before SetUp, so it relies on the
    // base class already having its document by then.
    std::shared_ptr<TestTopic> topic = TestTopic::initWithDocument(document.get());
    QVariant savedUnit;

    void SetUp() override
    {
        DocumentFixture::SetUp();
        savedUnit = VLUserDefaults::standardUserDefaults().objectForKey(QStringLiteral("LastUsedDurationUnits"));
        // Drops whatever the setup recorded, so that undo in a test concerns only the test's own
        // calls.
        document->undoManager()->removeAllActions();
    }
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().setObjectForKey(savedUnit, QStringLiteral("LastUsedDurationUnits"));
        DocumentFixture::TearDown();
    }

    // Searches afresh on each call, so it also finds an element created after the fixture was set
    // up. The result is null while the topic has no project-task child.
    ElementPtr projectTask() const { return topic->element()->firstElementForName(u"project-task"); }

    std::shared_ptr<VLDTaskResource> person(const QString &name, const QString &initials = QString())
    {
        auto resource = VLDTaskResource::initWithDocument(document.get());
        resource->setName(name);
        // Only a null string skips the setter; an empty one would still be passed on. A resource
        // without initials appears under its name in the panel text.
        if (!initials.isNull())
            resource->setInitials(initials);
        return resource;
    }
};

} // namespace

TEST_F(TaskDataTest, DurationUnitsAreStrictWords)
{
    auto &defaults = VLUserDefaults::standardUserDefaults();
    // A known value goes in first, so that the check after the empty unit can tell an untouched
    // default from an overwritten one.
    defaults.setObjectForKey(QStringLiteral("Hours"), QStringLiteral("LastUsedDurationUnits"));
    // QString("") is empty but not null. It must read back as null, write no duration-unit
    // attribute and leave the default at Hours, although the project-task element exists
    // afterwards.
    topic->setTaskDurationUnit(QString(""));
    EXPECT_TRUE(topic->taskDurationUnit().isNull());
    EXPECT_TRUE(projectTask());
    EXPECT_FALSE(projectTask()->hasAttributeForName(u"duration-unit"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("LastUsedDurationUnits")), QStringLiteral("Hours"));

    topic->setTaskDurationUnit(QStringLiteral("Days"));
    EXPECT_EQ(projectTask()->attributeForName(u"duration-unit"), QStringLiteral("Days"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("LastUsedDurationUnits")), QStringLiteral("Days"));

    QString reason;
    // The match is case-sensitive: 'days' is refused while 'Days' is accepted. The refused word
    // must not replace the stored one, so the unit still reads Days below.
    EXPECT_EQ(raisedExceptionName([&] { topic->setTaskDurationUnit(QStringLiteral("days")); }, &reason),
              QStringLiteral("TaskDurationUnit"));
    EXPECT_EQ(reason, QStringLiteral("Invalid task duration units 'days'. Valid values are: Days, Minutes, Hours, "
                                     "Weeks, Months, Years."));
    EXPECT_EQ(topic->taskDurationUnit(), QStringLiteral("Days"));
}

TEST_F(TaskDataTest, DurationTexts)
{
    const struct
    {
        QVariant duration;
        const char *unit;
        const char *text; // null: no text
        // Longer units use fixed lengths: a week is 7 days, a month 30 and a year 365, so one
        // month is 30 * 1440 = 43200. The minutes do not depend on the text: 0.4 days has none and
        // still counts 576. A null duration gives 0.
        float minutes;
    } cases[] = {
        {1.0, nullptr, "1 day", 1440},     {1.0, "Hours", "1 hour", 60},      {1.5, "Hours", "1.50 hours", 90},
        {0.4, nullptr, nullptr, 576},      {0.5, nullptr, "0.50 days", 720},  {-3.0, "Days", "-3.00 days", -4320},
        {2.0, "Hours", "2.00 hours", 120}, {1.0, "Weeks", "1 week", 10080},   {1.0, "Months", "1 month", 43200},
        {1.0, "Years", "1 year", 525600},  {3.0, nullptr, "3.00 days", 4320}, {2.0, "Minutes", "2.00 minutes", 2},
        {QVariant(), "Days", nullptr, 0},
    };
    for (const auto &c : cases) {
        topic->setTaskDuration(c.duration);
        // The topic is reused for all rows, so a null unit has to clear the one left by the row
        // before.
        topic->setTaskDurationUnit(c.unit ? QString::fromLatin1(c.unit) : QString());
        EXPECT_EQ(topic->taskDurationStringForPanel(), c.text ? QString::fromLatin1(c.text) : QString())
            << c.duration.toDouble() << " " << (c.unit ? c.unit : "nil");
        EXPECT_FLOAT_EQ(topic->taskDurationInMinutes(), c.minutes) << c.duration.toDouble();
    }
    // Without a duration the report text is a run of blanks, whereas the panel text is a null
    // string.
    topic->setTaskDuration(QVariant());
    EXPECT_EQ(topic->taskDurationStringForReportPanel(), QStringLiteral("      "));
}

TEST_F(TaskDataTest, LoadedUnknownUnitEndsTheLoadWithTheException)
{
    QString reason;
    // The XML itself is well formed, so the failure comes from reading the topic. It must reach
    // the caller instead of being replaced by a default unit.
    EXPECT_EQ(raisedExceptionName(
                  [&] {
                      TestTopic::initWithElement(
                          parse(QStringLiteral("<topic><project-task duration-unit=\"Fortnights\"/></topic>")),
                          document.get());
                  },
                  &reason),
              QStringLiteral("TaskDurationUnit"));
    EXPECT_TRUE(reason.contains(QStringLiteral("'Fortnights'")));

    // State words are matched by case as well: lower-case "checked" is refused, whereas
    // "Indeterminate" loads in the next test.
    EXPECT_EQ(raisedExceptionName([&] {
                  TestTopic::initWithElement(parse(QStringLiteral("<topic checked-state=\"checked\"/>")),
                                             document.get());
              }),
              QStringLiteral("InvalidCheckedState"));

    // No resource map is passed, so the id cannot be resolved. A reference to an unknown resource
    // stops the load, and the message names the id.
    EXPECT_EQ(raisedExceptionName(
                  [&] {
                      TestTopic::initWithElement(
                          parse(QStringLiteral("<topic><project-task><assigned-resources>"
                                               "<project-resource-ref>missing</project-resource-ref>"
                                               "</assigned-resources></project-task></topic>")),
                          document.get());
                  },
                  &reason),
              QStringLiteral("TaskRecource"));
    EXPECT_EQ(reason, QStringLiteral("Could not find a resource with an id of missing in the file"));
}

TEST_F(TaskDataTest, LoadingReadsEverythingThroughTheSetters)
{
    auto ann = person(QStringLiteral("Ann"), QStringLiteral("AB"));
    auto bob = person(QStringLiteral("bob"));
    // Mixes edge cases with ordinary values: an empty end-time, and an empty project-resource-ref
    // between two filled ones. The two-argument arg() fills both markers in one pass, so the first
    // id is not itself searched for markers.
    const QString xml =
        QStringLiteral(
            "<topic show-checkbox=\"True\" checked-state=\"Indeterminate\" ical-event-id=\"EV\" "
            "ical-task-calendar-id=\"CAL\">"
            "<project-task duration=\"2.5\" duration-unit=\"Weeks\" priority=\"3\" percentage-complete=\"40\" "
            "start-time=\"2012-05-01T00:00:00.000+00:00\" end-time=\"\">"
            "<assigned-resources><project-resource-ref>%1</project-resource-ref><project-resource-ref/>"
            "<project-resource-ref>%2</project-resource-ref></assigned-resources></project-task></topic>")
            .arg(ann->vlObjectId(), bob->vlObjectId());
    // References are resolved through this map from object id to resource, so its keys must equal
    // the ids placed in the XML.
    auto loaded =
        TestTopic::initWithElement(parse(xml), document.get(), {{ann->vlObjectId(), ann}, {bob->vlObjectId(), bob}});
    EXPECT_EQ(loaded->taskDuration().toDouble(), 2.5);
    EXPECT_EQ(loaded->taskDurationUnit(), QStringLiteral("Weeks"));
    // Loading a unit changes the user default too, just as setting one does.
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("LastUsedDurationUnits")),
              QStringLiteral("Weeks"));
    EXPECT_EQ(loaded->taskPriority().toLongLong(), 3);
    EXPECT_EQ(loaded->taskPercentComplete().toLongLong(), 40);
    // An empty date text loads as an invalid value and raises nothing, unlike an unknown unit.
    EXPECT_FALSE(loaded->taskEnd().isValid());
    EXPECT_TRUE(loaded->taskStart().isValid());
    EXPECT_EQ(loaded->showCheckbox().toBool(), true);
    EXPECT_EQ(loaded->automaticCheckbox().toBool(), true); // unset reads YES
    // The word Indeterminate stands for -1, and the attribute keeps the word rather than the
    // number.
    EXPECT_EQ(loaded->checkedState().toInt(), -1);
    EXPECT_EQ(loaded->element()->attributeForName(u"checked-state"), QStringLiteral("Indeterminate"));
    EXPECT_EQ(loaded->iCalEventId(), QStringLiteral("EV"));
    EXPECT_EQ(loaded->iCalTaskCalendarId(), QStringLiteral("CAL"));
    // The empty reference is skipped, which leaves two resources in document order.
    EXPECT_EQ(loaded->taskResourceAssignments(), (QList<std::shared_ptr<VLDTaskResource>>{ann, bob}));
    EXPECT_EQ(loaded->taskResourcesStringForPanel(), QStringLiteral("AB, bob"));
    // The test calls no setter on this topic, so the count can only have risen during the load.
    EXPECT_GT(loaded->relevanceTouches, 0);

    // No task data at all still writes an empty `project-task`.
    auto plain = TestTopic::initWithElement(parse(QStringLiteral("<topic/>")), document.get());
    ASSERT_TRUE(plain->element()->firstElementForName(u"project-task"));
    EXPECT_EQ(plain->element()->firstElementForName(u"project-task")->XMLString(), QStringLiteral("<project-task/>"));
}

TEST_F(TaskDataTest, AssignmentsKeepTheirOrderThroughUndo)
{
    auto a = person(QStringLiteral("A")), b = person(QStringLiteral("B")), c = person(QStringLiteral("C"));
    topic->addTaskResourceAssignment(a);
    topic->addTaskResourceAssignment(b);
    topic->addTaskResourceAssignment(c);
    // Reads the ids from the XML rather than from the topic's list, so that each can be checked on
    // its own. A missing container gives an empty list.
    const auto refs = [this] {
        QStringList ids;
        const auto assigned = projectTask() ? projectTask()->firstElementForName(u"assigned-resources") : nullptr;
        if (assigned)
            for (const auto &ref : assigned->elementsForName(u"project-resource-ref"))
                ids.append(ref->stringValue());
        return ids;
    };
    EXPECT_EQ(refs(), (QStringList{a->vlObjectId(), b->vlObjectId(), c->vlObjectId()}));
    document->undoManager()->removeAllActions();

    // B sits in the middle, so undo must put it back at index 1; appending it would give A, C, B.
    topic->removeTaskResourceAssignment(b);
    EXPECT_EQ(refs(), (QStringList{a->vlObjectId(), c->vlObjectId()}));
    document->undoManager()->undo();
    EXPECT_EQ(topic->taskResourceAssignments(), (QList<std::shared_ptr<VLDTaskResource>>{a, b, c}));
    EXPECT_EQ(refs(), (QStringList{a->vlObjectId(), b->vlObjectId(), c->vlObjectId()}));

    document->undoManager()->removeAllActions();
    // Removing everything drops the container as well, so undo has to create it again and refill
    // it in the same order.
    topic->removeAllTaskResourceAssignments();
    EXPECT_FALSE(projectTask()->firstElementForName(u"assigned-resources"));
    document->undoManager()->undo();
    EXPECT_EQ(topic->taskResourceAssignments(), (QList<std::shared_ptr<VLDTaskResource>>{a, b, c}));
    EXPECT_EQ(refs(), (QStringList{a->vlObjectId(), b->vlObjectId(), c->vlObjectId()}));

    // Removal finds the first equal record; none and unknown do nothing.
    const auto stranger = person(QStringLiteral("Z"));
    // The stack is cleared after the stranger is built, so canUndo reports only on the three calls
    // below.
    document->undoManager()->removeAllActions();
    topic->removeTaskResourceAssignment(stranger);
    topic->removeTaskResourceAssignment(nullptr);
    topic->insertObject(std::shared_ptr<VLDTaskResource>(), 0);
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_EQ(topic->taskResourceAssignments().size(), 3);
}

TEST_F(TaskDataTest, SettersAnnounceMoveRelevanceAndAskForThumbnails)
{
    EventLog events;
    events.watchKey(topic.get(), QStringLiteral("taskDuration"));
    events.watchKey(topic.get(), QStringLiteral("taskDurationStringForPanel"));
    topic->setTaskDuration(2.0);
    // The derived text is announced before the duration it is built from, and the list comparison
    // fixes that order.
    EXPECT_EQ(events.events,
              (QStringList{QStringLiteral("taskDurationStringForPanel"), QStringLiteral("taskDuration")}));
    EXPECT_EQ(projectTask()->attributeForName(u"duration"), QStringLiteral("2"));

    // The two flags say whether a call must raise relevanceTouches and thumbnailInvalidations.
    // False is a requirement too: the percentage, for example, must leave relevance alone but
    // still invalidate thumbnails.
    const struct
    {
        const char *name;
        std::function<void()> set;
        bool relevant;
        bool thumbnails;
    } setters[] = {
        {"priority", [&] { topic->setTaskPriority(2); }, true, true},
        {"percent", [&] { topic->setTaskPercentComplete(50); }, false, true},
        {"start", [&] { topic->setTaskStart(QDateTime::currentDateTime()); }, true, true},
        {"showCheckbox", [&] { topic->setShowCheckbox(true); }, true, true},
        {"eventCalendar", [&] { topic->setICalEventCalendarId(QStringLiteral("C")); }, true, false},
        {"eventId", [&] { topic->setICalEventId(QStringLiteral("E")); }, false, false},
        {"assign", [&] { topic->addTaskResourceAssignment(person(QStringLiteral("P"))); }, false, false},
    };
    for (const auto &setter : setters) {
        // The counters keep growing through the loop, so the starting values are taken just before
        // each call.
        const int touches = topic->relevanceTouches;
        const int thumbnails = topic->thumbnailInvalidations;
        setter.set();
        EXPECT_EQ(topic->relevanceTouches > touches, setter.relevant) << setter.name;
        EXPECT_EQ(topic->thumbnailInvalidations > thumbnails, setter.thumbnails) << setter.name;
    }
    // Setting an identifier again withdraws it from the deleted ones.
    EXPECT_EQ(topic->withdrawn, QStringList{QStringLiteral("event:E")});
    EXPECT_TRUE(topic->refreshes.isEmpty()); // shown by no node
}

TEST_F(TaskDataTest, CheckStateGoesThroughTheNodes)
{
    // Shown by no node: ignored; the unvalidated form still stores.
    topic->setCheckedState(1);
    EXPECT_TRUE(topic->checkedState().isNull());
    topic->setRealCheckedState(0);
    EXPECT_EQ(topic->element()->attributeForName(u"checked-state"), QStringLiteral("Unchecked"));

    // The first node replaces the value, the second refuses it.
    topic->nodeAnswers = {[](QVariant &state) {
                              state = -1;
                              return true;
                          },
                          [](QVariant &) { return false; }};
    // The topic offers 1, the first node changes it to -1 and accepts. The second node's refusal
    // does not cancel that, so -1 is stored, and both nodes are refreshed.
    topic->setCheckedState(1);
    EXPECT_EQ(topic->checkedState().toInt(), -1);
    EXPECT_EQ(topic->refreshes, (QStringList{QStringLiteral("0:0"), QStringLiteral("1:0")}));

    topic->refreshes.clear();
    topic->setAutomaticCheckbox(false);
    EXPECT_EQ(topic->refreshes, (QStringList{QStringLiteral("0:1"), QStringLiteral("1:1")}));
    EXPECT_EQ(topic->element()->attributeForName(u"automatic-checkbox"), QStringLiteral("False"));

    // Going past the nodes does not skip the range check: 5 raises the exception and the earlier
    // -1 stays.
    EXPECT_EQ(raisedExceptionName([&] { topic->setRealCheckedState(5); }), QStringLiteral("InvalidCheckedState"));
    EXPECT_EQ(topic->checkedState().toInt(), -1);
}

TEST_F(TaskDataTest, DateTextsAndTeardown)
{
    const QDate day(2012, 5, 1);
    // Midnight counts as a date without a time, so only the date is shown. At 00:30 the hour is
    // still 0, yet the time appears. The expected texts come from QLocale() and so follow the
    // locale of the machine.
    topic->setTaskStart(QDateTime(day, QTime(0, 0)));
    EXPECT_EQ(topic->taskStartStringForPanel(), QLocale().toString(day, QLocale::ShortFormat));
    topic->setTaskStart(QDateTime(day, QTime(0, 30)));
    EXPECT_EQ(topic->taskStartStringForPanel(), QLocale().toString(day, QLocale::ShortFormat) + QLatin1Char(' ')
                                                    + QLocale().toString(QTime(0, 30), QLocale::ShortFormat));
    EXPECT_TRUE(topic->taskEndStringForPanel().isNull());

    topic->setICalTaskId(QStringLiteral("T1"));
    topic->setICalEventId(QStringLiteral("E1"));
    topic->addTaskResourceAssignment(person(QStringLiteral("A")));
    document->undoManager()->removeAllActions();
    // Deletion reports the task identifier before the event identifier and empties the
    // assignments. Undo must bring the assignment back, which works only if the removal was
    // recorded.
    topic->prepareForDeletion();
    EXPECT_EQ(topic->deleted, (QStringList{QStringLiteral("task:T1"), QStringLiteral("event:E1")}));
    EXPECT_TRUE(topic->taskResourceAssignments().isEmpty());
    document->undoManager()->undo();
    EXPECT_EQ(topic->taskResourceAssignments().size(), 1);
    ASSERT_TRUE(topic->element());
}
