/*
 * Holds a topic's task values, checkbox state, calendar identifiers and assigned resources in a
 * record made on demand, and mirrors them in the XML element of the host's content object. A
 * setter announces the change, registers its undo, stores the value, writes the XML and then tells
 * the host about side effects; most of this order sits in setTaskValue. Loading reads the XML and
 * runs the same setters, so it also writes back, announces and may register undo steps. The texts
 * for panels are worked out from the record, and the two date texts are cached there until their
 * date is set again.
 */
#include "model/VLDTopicTaskData.h"

#include "foundation/VLDate.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopicContentHost.h"
#include "model/VLDataObject.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLDTopicTaskData)


namespace {

const QString ProjectTask = QStringLiteral("project-task");
const QString AssignedResources = QStringLiteral("assigned-resources");
const QString ProjectResourceRef = QStringLiteral("project-resource-ref");

// The display texts that follow a key.
QStringList derivedKeys(const QString &key)
{
    // Number and unit share one list, because the texts and the minutes are built from both.
    if (key == u"taskDuration" || key == u"taskDurationUnit")
        return {QStringLiteral("taskDurationStringForPanel"), QStringLiteral("taskDurationStringForReportPanel"),
                QStringLiteral("taskDurationInMinutes")};
    if (key == u"taskStart")
        return {QStringLiteral("taskStartStringForPanel")};
    if (key == u"taskEnd")
        return {QStringLiteral("taskEndStringForPanel")};
    if (key == u"taskResourceAssignments")
        return {QStringLiteral("taskResourcesStringForPanel"), QStringLiteral("allMyAssignedResources")};
    // Other keys, such as taskPriority, have no dependent texts and announce only themselves.
    return {};
}

QString taskAttributeText(const VLDataObject::ElementPtr &element, QStringView name)
{
    // A missing element gives a null string, which counts as unset, so the loaders can pass an
    // element on without checking it.
    return element ? element->attributeForName(name) : QString();
}

} // namespace

// Matched exactly, including case. A new unit also needs a row in the phrases of
// taskDurationStringForPanel and a factor in taskDurationInMinutes.
const QStringList VLDTopicTaskData::DurationUnits = {QStringLiteral("Days"),   QStringLiteral("Minutes"),
                                                     QStringLiteral("Hours"),  QStringLiteral("Weeks"),
                                                     QStringLiteral("Months"), QStringLiteral("Years")};
const QString VLDTopicTaskData::LastUsedDurationUnitsKey = QStringLiteral("LastUsedDurationUnits");

// No record is made here; it comes with the first value that has to be stored.
VLDTopicTaskData::VLDTopicTaskData(VLDTopicContentHost &host) : m_host(host) {}

VLDTopicTaskData::~VLDTopicTaskData() = default;

// --- The setter convention ------------------------------------------------------------

void VLDTopicTaskData::taskWillChange(const QString &key)
{
    VLDataObject &object = m_host.contentObject();
    object.willChangeValueForKey(key);
    for (const QString &derived : derivedKeys(key))
        object.willChangeValueForKey(derived);
}

void VLDTopicTaskData::taskDidChange(const QString &key)
{
    // Closes the notices in the reverse of the order in which taskWillChange opened them, so the
    // pairs nest. For taskStart that is: will taskStart, will taskStartStringForPanel, did
    // taskStartStringForPanel, did taskStart.
    VLDataObject &object = m_host.contentObject();
    const QStringList derived = derivedKeys(key);
    for (auto it = derived.crbegin(); it != derived.crend(); ++it)
        object.didChangeValueForKey(*it);
    object.didChangeValueForKey(key);
}

template <class F>
void VLDTopicTaskData::registerTaskUndo(const QString &taskKey, F &&action)
{
    VLDataObject &object = m_host.contentObject();
    VLUndoManager *manager = object.undoManager();
    // Without a manager, or with registration switched off, the change goes ahead but can't be
    // undone.
    if (!manager || !manager->isUndoRegistrationEnabled())
        return;
    // The target is the content object, which must be owned by a shared pointer for
    // shared_from_this to work. The action ignores the target it is handed and runs on the
    // captured this, so this task data must still exist when the step runs.
    manager->registerUndoWithTarget(object.shared_from_this(), taskKey,
                                    [run = std::forward<F>(action)](VLObject &) mutable { run(); });
}

const VLDTopicTaskData::TaskFields &VLDTopicTaskData::task() const
{
    // One shared set of defaults answers reads while no record exists, so asking for a value
    // doesn't create a record.
    static const TaskFields none;
    return m_task ? *m_task : none;
}

VLDTopicTaskData::TaskFields &VLDTopicTaskData::madeTask()
{
    // Writers come here, and the first of them creates the record. Code that just reads or clears
    // should use task() or test m_task.
    if (!m_task)
        m_task = std::make_unique<TaskFields>();
    return *m_task;
}

namespace {

bool isUnset(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}
bool isUnset(const QString &value)
{
    // Only a null string is unset; an empty one that isn't null counts as a value and makes
    // taskField create the record.
    return value.isNull();
}
bool isUnset(const QDateTime &value)
{
    return !value.isValid();
}

} // namespace

template <class T>
T &VLDTopicTaskData::taskField(T TaskFields::*field, const T &stored)
{
    // Clearing a value that was never stored must not create a record. The caller gets a scratch
    // variable instead, which setTaskValue can read and write like a real field.
    if (!m_task && isUnset(stored)) {
        thread_local T unset;
        // There is one scratch variable per type and thread, so it is reset before each use to
        // give the default as the old value. The reference is good only until the next such call
        // for the same type.
        unset = T();
        return unset;
    }
    return madeTask().*field;
}

template <class T, class Write, class After>
void VLDTopicTaskData::setTaskValue(void (VLDTopicTaskData::*setter)(const T &), const char *key, T &field,
                                    const T &value, int effects, Write &&write, After &&after)
{
    // There is no test for an equal value: setting the same one again still announces, registers
    // an undo and writes the XML.
    const QString name = QString::fromLatin1(key);
    taskWillChange(name);
    // The old value is copied before the field is overwritten. Undo runs the whole setter with it,
    // so the notices, the XML and a registration of the reverse step follow from the same path.
    registerTaskUndo(name, [this, setter, old = T(field)] { (this->*setter)(old); });
    field = value;
    write(static_cast<const T &>(field));
    // Normally observers hear of the change as soon as the field and the XML agree. With
    // AnnounceAroundAll they hear after the follow-up step and the change date, though still
    // before the thumbnails are invalidated.
    if (!(effects & AnnounceAroundAll))
        taskDidChange(name);
    after();
    if (effects & Relevance)
        m_host.touchICalRelevantChangeDate();
    if (effects & AnnounceAroundAll)
        taskDidChange(name);
    if (effects & Thumbnails)
        m_host.invalidateThumbnails();
}

void VLDTopicTaskData::writeTaskAttribute(const QString &name, const QString &text)
{
    const auto task = VLXML::elementForName(m_host.contentObject().element(), ProjectTask, true);
    if (!task)
        return;
    // The old attribute goes first, and a null text puts nothing in its place. Setting an empty
    // duration unit, for example, turns it into null and so removes duration-unit, while an empty
    // text that isn't null would be written as an empty attribute.
    task->removeAttributeForName(name);
    if (!text.isNull())
        task->setAttribute(name, text);
}

void VLDTopicTaskData::writeTopicAttribute(const QString &name, const QString &text)
{
    // Works on the topic's own element, not on its project-task child; the checkbox values and
    // calendar identifiers are kept here.
    const auto element = m_host.contentObject().element();
    if (!element)
        return;
    element->removeAttributeForName(name);
    if (!text.isNull())
        element->setAttribute(name, text);
}

void VLDTopicTaskData::refreshCheckHierarchies(bool refreshingSelf)
{
    for (int i = 0; i < m_host.contentNodeCount(); ++i)
        m_host.contentNodeRefreshCheckHierarchy(i, refreshingSelf);
}

// --- Task values ----------------------------------------------------------------------------

void VLDTopicTaskData::setTaskDuration(const QVariant &duration)
{
    // The value isn't checked for type or range; the functions that read it convert it with
    // toFloat.
    setTaskValue(
        &Self::setTaskDuration, "taskDuration", taskField(&TaskFields::taskDuration, duration), duration,
        Relevance | Thumbnails,
        [this](const QVariant &v) { writeTaskAttribute(QStringLiteral("duration"), VLNumber::cgFloatStringValue(v)); },
        [] {});
}

void VLDTopicTaskData::setTaskDurationUnit(const QString &unit)
{
    // Empty becomes null because the readers take null to mean Days. A stored empty string would
    // match no unit, giving no panel text and an error in taskDurationInMinutes.
    const QString value = unit.isEmpty() ? QString() : unit;
    // Checked before the remembered unit, the record or the XML is touched, so a refused unit
    // leaves them as they were.
    if (!value.isNull() && !DurationUnits.contains(value))
        VLException::raise(QStringLiteral("TaskDurationUnit"),
                           QStringLiteral("Invalid task duration units '%1'. Valid values are: Days, Minutes, "
                                          "Hours, Weeks, Months, Years.")
                               .arg(unit));
    // Loading and undo come through this setter too, so they also change the remembered unit.
    // Clearing the unit leaves it alone.
    if (!value.isNull())
        VLUserDefaults::standardUserDefaults().setObjectForKey(value, LastUsedDurationUnitsKey);
    setTaskValue(
        &Self::setTaskDurationUnit, "taskDurationUnit", taskField(&TaskFields::taskDurationUnit, value), value,
        Relevance | Thumbnails, [this](const QString &v) { writeTaskAttribute(QStringLiteral("duration-unit"), v); },
        [] {});
}

void VLDTopicTaskData::setTaskStart(const QDateTime &start)
{
    // The cached text doesn't record which date it was made from, so it has to be dropped when the
    // start is set. Without a record there is no cache to drop.
    if (m_task) {
        m_task->hasCachedTaskStartString = false;
        m_task->cachedTaskStartStringForPanel.clear();
    }
    setTaskValue(
        &Self::setTaskStart, "taskStart", taskField(&TaskFields::taskStart, start), start, Relevance | Thumbnails,
        [this](const QDateTime &v) { writeTaskAttribute(QStringLiteral("start-time"), VLDate::vlStringValue(v)); },
        [] {});
}

void VLDTopicTaskData::setTaskEnd(const QDateTime &end)
{
    // The end has its own text and flag, so the cached start text stays usable.
    if (m_task) {
        m_task->hasCachedTaskEndString = false;
        m_task->cachedTaskEndStringForPanel.clear();
    }
    setTaskValue(
        &Self::setTaskEnd, "taskEnd", taskField(&TaskFields::taskEnd, end), end, Relevance | Thumbnails,
        [this](const QDateTime &v) { writeTaskAttribute(QStringLiteral("end-time"), VLDate::vlStringValue(v)); },
        [] {});
}

void VLDTopicTaskData::setTaskPriority(const QVariant &priority)
{
    setTaskValue(
        &Self::setTaskPriority, "taskPriority", taskField(&TaskFields::taskPriority, priority), priority,
        Relevance | Thumbnails,
        [this](const QVariant &v) { writeTaskAttribute(QStringLiteral("priority"), VLNumber::integerStringValue(v)); },
        [] {});
}

void VLDTopicTaskData::setTaskPercentComplete(const QVariant &percentComplete)
{
    // Relevance is left out, so a change of percentage doesn't touch the calendar change date.
    setTaskValue(
        &Self::setTaskPercentComplete, "taskPercentComplete",
        taskField(&TaskFields::taskPercentComplete, percentComplete), percentComplete, Thumbnails | AnnounceAroundAll,
        [this](const QVariant &v) {
            writeTaskAttribute(QStringLiteral("percentage-complete"), VLNumber::integerStringValue(v));
        },
        [] {});
}

// --- Checkbox ----------------------------------------------------------------------------------

void VLDTopicTaskData::setShowCheckbox(const QVariant &showCheckbox)
{
    // The check hierarchies are refreshed after the new value has been announced, and with true,
    // unlike in setCheckedState, which passes false.
    setTaskValue(
        &Self::setShowCheckbox, "showCheckbox", taskField(&TaskFields::showCheckbox, showCheckbox), showCheckbox,
        Relevance | Thumbnails,
        [this](const QVariant &v) {
            writeTopicAttribute(QStringLiteral("show-checkbox"), VLNumber::booleanStringValue(v));
        },
        [this] { refreshCheckHierarchies(true); });
}

void VLDTopicTaskData::setAutomaticCheckbox(const QVariant &automaticCheckbox)
{
    setTaskValue(
        &Self::setAutomaticCheckbox, "automaticCheckbox", taskField(&TaskFields::automaticCheckbox, automaticCheckbox),
        automaticCheckbox, Relevance | Thumbnails,
        [this](const QVariant &v) {
            writeTopicAttribute(QStringLiteral("automatic-checkbox"), VLNumber::booleanStringValue(v));
        },
        [this] { refreshCheckHierarchies(true); });
}

void VLDTopicTaskData::setCheckedState(const QVariant &checkedState)
{
    // The request goes through the content nodes, and the state is stored only where one of them
    // agrees. With no content nodes nothing is stored; with two that agree it is stored, and its
    // undo registered, twice.
    for (int i = 0; i < m_host.contentNodeCount(); ++i) {
        // A fresh copy for each node, so whatever one node does to the state can't reach the next.
        QVariant state = checkedState;
        if (m_host.contentNodeCheckStateValue(i, state))
            setRealCheckedState(state);
        m_host.contentNodeRefreshCheckHierarchy(i, false);
    }
}

void VLDTopicTaskData::setRealCheckedState(const QVariant &checkedState)
{
    // Checked before anything changes: an unknown state raises.
    const QString text = VLNumber::checkedStateStringValue(checkedState);
    const QString key = QStringLiteral("checkedState");
    taskWillChange(key);
    // Undo goes through setCheckedState and not straight back here, so the content nodes are asked
    // again and their hierarchies refreshed.
    registerTaskUndo(key, [this, old = task().checkedState] { setCheckedState(old); });
    taskField(&TaskFields::checkedState, checkedState) = checkedState;
    writeTopicAttribute(QStringLiteral("checked-state"), text);
    taskDidChange(key);
    m_host.touchICalRelevantChangeDate();
    m_host.invalidateThumbnails();
}

// --- Calendar identifiers ------------------------------------------------------------------------

void VLDTopicTaskData::setICalEventId(const QString &identifier)
{
    setTaskValue(
        &Self::setICalEventId, "iCalEventId", taskField(&TaskFields::iCalEventId, identifier), identifier,
        AnnounceAroundAll, [this](const QString &v) { writeTopicAttribute(QStringLiteral("ical-event-id"), v); },
        [this, identifier] {
            // An identifier in use again must not stay listed as deleted, where
            // prepareTaskDataForDeletion may have put it. AnnounceAroundAll makes observers hear
            // of the change after this is done.
            if (!identifier.isEmpty())
                m_host.deRegisterDeletedEventId(identifier);
        });
}

void VLDTopicTaskData::setICalTaskId(const QString &identifier)
{
    setTaskValue(
        &Self::setICalTaskId, "iCalTaskId", taskField(&TaskFields::iCalTaskId, identifier), identifier,
        AnnounceAroundAll, [this](const QString &v) { writeTopicAttribute(QStringLiteral("ical-task-id"), v); },
        [this, identifier] {
            if (!identifier.isEmpty())
                m_host.deRegisterDeletedTaskId(identifier);
        });
}

void VLDTopicTaskData::setICalEventCalendarId(const QString &identifier)
{
    // Touches the change date but not the thumbnails, and has no list of deleted identifiers to
    // keep in step.
    setTaskValue(
        &Self::setICalEventCalendarId, "iCalEventCalendarId", taskField(&TaskFields::iCalEventCalendarId, identifier),
        identifier, Relevance,
        [this](const QString &v) { writeTopicAttribute(QStringLiteral("ical-event-calendar-id"), v); }, [] {});
}

void VLDTopicTaskData::setICalTaskCalendarId(const QString &identifier)
{
    setTaskValue(
        &Self::setICalTaskCalendarId, "iCalTaskCalendarId", taskField(&TaskFields::iCalTaskCalendarId, identifier),
        identifier, Relevance,
        [this](const QString &v) { writeTopicAttribute(QStringLiteral("ical-task-calendar-id"), v); }, [] {});
}

// --- Assignments ------------------------------------------------------------------------------------

void VLDTopicTaskData::insertObject(const TaskResourcePtr &resource, int index)
{
    // Keeps null out of the list, which the removal and the panel text rely on when they follow
    // the pointers.
    if (!resource)
        return;
    // Out-of-range positions are pulled in: with three assignments, -1 becomes 0 and 7 becomes 3,
    // which appends.
    index = qBound(0, index, int(task().taskResourceAssignments.size()));
    const QString key = QStringLiteral("taskResourceAssignments");
    taskWillChange(key);
    // Undo looks the resource up again instead of using the index, so it doesn't depend on the
    // position at that time.
    registerTaskUndo(QString(), [this, resource] { removeTaskResourceAssignment(resource); });
    madeTask().taskResourceAssignments.insert(index, resource);
    const auto task = VLXML::elementForName(m_host.contentObject().element(), ProjectTask, true);
    if (task) {
        const auto assigned = VLXML::elementForName(task, AssignedResources, true);
        // References stand in the same order as the list, so the list index is also the child
        // index. If the element has fewer children, the reference goes last: index 3 with one
        // child inserts at 1.
        assigned->insertChild(VLXMLElement::initWithName(ProjectResourceRef, resource->vlObjectId()),
                              qMin(index, assigned->childCount()));
    }
    taskDidChange(key);
}

void VLDTopicTaskData::addTaskResourceAssignment(const TaskResourcePtr &resource)
{
    insertObject(resource, int(task().taskResourceAssignments.size()));
}

void VLDTopicTaskData::removeTaskResourceAssignment(const TaskResourcePtr &resource)
{
    if (!resource)
        return;
    int index = -1;
    for (int i = 0; i < task().taskResourceAssignments.size(); ++i) {
        const auto &assigned = task().taskResourceAssignments.at(i);
        // The same object or an equal one will do, and the first match wins, so a resource
        // assigned twice loses one assignment per call.
        if (assigned == resource || assigned->isEqual(resource.get())) {
            index = i;
            break;
        }
    }
    // Not assigned: return before any notice or undo step is made.
    if (index < 0)
        return;
    const QString key = QStringLiteral("taskResourceAssignments");
    taskWillChange(key);
    // Takes the list's own entry, which may be a different object from the equal one passed in,
    // and keeps it past the removal. With A, B, C and B removed, undo inserts B at 1 and restores
    // the order.
    const TaskResourcePtr removed = task().taskResourceAssignments.at(index);
    registerTaskUndo(QString(), [this, removed, index] { insertObject(removed, index); });
    madeTask().taskResourceAssignments.removeAt(index);
    const auto task = VLXML::elementForName(m_host.contentObject().element(), ProjectTask);
    const auto assigned = task ? VLXML::elementForName(task, AssignedResources) : nullptr;
    // The element may hold fewer references than the list, so the index is checked before it is
    // used there.
    if (assigned && index < assigned->childCount())
        assigned->removeChildAtIndex(index);
    taskDidChange(key);
}

void VLDTopicTaskData::removeAllTaskResourceAssignments()
{
    // Nothing assigned, in the record or in the element: nothing changes.
    const auto taskElement = VLXML::elementForName(m_host.contentObject().element(), ProjectTask);
    if (task().taskResourceAssignments.isEmpty()
        && (!taskElement || !taskElement->firstElementForName(AssignedResources)))
        return;
    const QString key = QStringLiteral("taskResourceAssignments");
    taskWillChange(key);
    // An undo manager runs the latest step first. For A, B, C the steps are registered as C, B, A,
    // so undo appends A, then B, then C, and the old order returns.
    for (auto it = task().taskResourceAssignments.crbegin(); it != task().taskResourceAssignments.crend(); ++it)
        registerTaskUndo(QString(), [this, resource = *it] { addTaskResourceAssignment(resource); });
    // Clears an existing record but doesn't create one just to empty it.
    if (m_task)
        m_task->taskResourceAssignments.clear();
    if (const auto task = VLXML::elementForName(m_host.contentObject().element(), ProjectTask)) {
        // The containers go along with their references. One left behind, even if empty, would
        // make the test at the top find something to remove on the next call.
        for (const auto &assigned : task->elementsForName(AssignedResources)) {
            for (const auto &reference : assigned->elementsForName(ProjectResourceRef))
                reference->detach();
            assigned->detach();
        }
    }
    taskDidChange(key);
}

// --- Display texts ---------------------------------------------------------------------------------------

QString VLDTopicTaskData::dateStringForPanel(const QDateTime &date, QString &cache, bool &cached) const
{
    // Comes before the cache test, so an invalid date gives no text whatever the cache holds.
    if (!date.isValid())
        return QString();
    if (cached)
        return cache;
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    QString text = locale.toString(local.date(), QLocale::ShortFormat);
    // Midnight in local time stands for a date without a time, and seconds are ignored. A start at
    // 14:30 shows date and time, one at 00:00 just the date.
    if (local.time().hour() != 0 || local.time().minute() != 0)
        text += QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
    cache = text;
    cached = true;
    return text;
}

QString VLDTopicTaskData::taskStartStringForPanel() const
{
    if (!m_task)
        return QString();
    return dateStringForPanel(m_task->taskStart, m_task->cachedTaskStartStringForPanel,
                              m_task->hasCachedTaskStartString);
}

QString VLDTopicTaskData::taskEndStringForPanel() const
{
    if (!m_task)
        return QString();
    return dateStringForPanel(m_task->taskEnd, m_task->cachedTaskEndStringForPanel, m_task->hasCachedTaskEndString);
}

QString VLDTopicTaskData::taskDurationStringForPanel() const
{
    if (task().taskDuration.isNull() || !task().taskDuration.isValid())
        return QString();
    const float duration = task().taskDuration.toFloat();
    // Durations that round to zero show nothing: 0.4 gives no text, while 0.5 rounds to 1 and is
    // shown as 0.50. taskDurationInMinutes has no such cut-off and counts 0.4 days as 576 minutes.
    if (std::round(duration) == 0.0f)
        return QString();
    // The phrases are only marked for translation here; the lookup happens when one is used.
    static const struct
    {
        const char *unit;
        const char *singular;
        const char *format;
    } phrases[] = {
        {"Days", QT_TRANSLATE_NOOP("VLDTopic", "1 day"), QT_TRANSLATE_NOOP("VLDTopic", "%0.2f days")},
        {"Minutes", QT_TRANSLATE_NOOP("VLDTopic", "1 minute"), QT_TRANSLATE_NOOP("VLDTopic", "%0.2f minutes")},
        {"Hours", QT_TRANSLATE_NOOP("VLDTopic", "1 hour"), QT_TRANSLATE_NOOP("VLDTopic", "%0.2f hours")},
        {"Weeks", QT_TRANSLATE_NOOP("VLDTopic", "1 week"), QT_TRANSLATE_NOOP("VLDTopic", "%0.2f weeks")},
        {"Months", QT_TRANSLATE_NOOP("VLDTopic", "1 month"), QT_TRANSLATE_NOOP("VLDTopic", "%0.2f months")},
        {"Years", QT_TRANSLATE_NOOP("VLDTopic", "1 year"), QT_TRANSLATE_NOOP("VLDTopic", "%0.2f years")},
    };
    const QString unit = task().taskDurationUnit.isNull() ? QStringLiteral("Days") : task().taskDurationUnit;
    for (const auto &phrase : phrases) {
        if (unit != QLatin1String(phrase.unit))
            continue;
        // Only exactly 1 takes the singular; 1.5 days reads "1.50 days" and 2 reads "2.00 days".
        if (duration == 1.0f)
            return VLLocalizedString(phrase.singular);
        // The placeholder is replaced as plain text, not formatted, so a translation must keep
        // %0.2f letter for letter.
        return VLLocalizedString(phrase.format)
            .replace(QStringLiteral("%0.2f"), QString::number(double(duration), 'f', 2));
    }
    return QString();
}

QString VLDTopicTaskData::taskDurationStringForReportPanel() const
{
    const QString text = taskDurationStringForPanel();
    // Without a duration the result is six spaces, so callers can't use isEmpty to detect that
    // case.
    return text.isEmpty() ? QStringLiteral("      ") : text;
}

float VLDTopicTaskData::taskDurationInMinutes() const
{
    if (task().taskDuration.isNull() || !task().taskDuration.isValid())
        return 0;
    const float duration = task().taskDuration.toFloat();
    if (duration == 0.0f)
        return 0;
    // Units count as full calendar time, not working time: 2 hours give 120 and 1.5 days 2160. A
    // month is 30 days and a year 365, so 12 months come to less than 1 year.
    const QString &unit = task().taskDurationUnit;
    if (unit == u"Minutes")
        return duration;
    if (unit == u"Hours")
        return duration * 60;
    if (unit.isNull() || unit == u"Days")
        return duration * 24 * 60;
    if (unit == u"Weeks")
        return duration * 7 * 24 * 60;
    if (unit == u"Months")
        return duration * 30 * 24 * 60;
    if (unit == u"Years")
        return duration * 365 * 24 * 60;
    // Reached by a unit that fits none of the above. The result 0 looks the same as having no
    // duration; only the log tells them apart.
    VLLogError(QStringLiteral("Don't understand the task duration %1").arg(unit));
    return 0;
}

QString VLDTopicTaskData::taskResourcesStringForPanel() const
{
    QStringList texts;
    for (const auto &resource : task().taskResourceAssignments) {
        // Initials are preferred to the name, and a resource with neither is left out.
        if (!resource->initials().isEmpty())
            texts.append(resource->initials());
        else if (!resource->name().isEmpty())
            texts.append(resource->name());
    }
    // Sorts the texts and not the assignments, ignoring case, so "bob" and "AL" read "AL, bob".
    // Texts that differ only in case keep their assignment order.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return texts.join(QStringLiteral(", "));
}

// --- Loading and teardown ------------------------------------------------------------------------------------

void VLDTopicTaskData::populateTaskDataFromElement()
{
    const auto element = m_host.contentObject().element();
    const auto task = VLXML::elementForName(element, ProjectTask);
    // Without task data in the XML the values are cleared through their setters, so nothing from
    // an earlier load remains.
    if (!task) {
        setTaskDuration(QVariant());
        setTaskDurationUnit(QString());
        setTaskEnd(QDateTime());
        setTaskPercentComplete(QVariant());
        setTaskPriority(QVariant());
        setTaskStart(QDateTime());
        removeAllTaskResourceAssignments();
        return;
    }
    setTaskDuration(VLNumber::cgFloatNumberFromString(taskAttributeText(task, u"duration")));
    setTaskDurationUnit(taskAttributeText(task, u"duration-unit"));
    setTaskEnd(VLDate::vlDateFromString(taskAttributeText(task, u"end-time")));
    setTaskPercentComplete(VLNumber::integerNumberFromString(taskAttributeText(task, u"percentage-complete")));
    setTaskPriority(VLNumber::integerNumberFromString(taskAttributeText(task, u"priority")));
    setTaskStart(VLDate::vlDateFromString(taskAttributeText(task, u"start-time")));

    // The identifiers must be collected before the assignments are removed, because the removal
    // also detaches these references from the XML. Adding the resources afterwards writes them
    // back.
    QStringList identifiers;
    if (const auto assigned = VLXML::elementForName(task, AssignedResources))
        for (const auto &reference : assigned->elementsForName(ProjectResourceRef))
            identifiers.append(reference->stringValue());
    removeAllTaskResourceAssignments();
    for (const QString &identifier : identifiers) {
        if (identifier.isEmpty())
            continue;
        const TaskResourcePtr resource = m_host.findTaskResourceById(identifier);
        // An unknown identifier raises after the task values and any earlier assignments have
        // already been set.
        if (!resource)
            VLException::raise(
                QStringLiteral("TaskRecource"),
                QStringLiteral("Could not find a resource with an id of %1 in the file").arg(identifier));
        addTaskResourceAssignment(resource);
    }
}

void VLDTopicTaskData::populateCheckboxFromElement()
{
    const auto element = m_host.contentObject().element();
    setShowCheckbox(VLNumber::booleanNumberFromString(taskAttributeText(element, u"show-checkbox")));
    setAutomaticCheckbox(VLNumber::booleanNumberFromString(taskAttributeText(element, u"automatic-checkbox")));
    // Takes the state as it stands in the XML. setCheckedState would put it to the content nodes
    // and store nothing if there were none.
    setRealCheckedState(VLNumber::checkedStateNumberFromString(taskAttributeText(element, u"checked-state")));
}

void VLDTopicTaskData::populateCalendarIdsFromElement()
{
    const auto element = m_host.contentObject().element();
    // Loading an identifier that isn't empty also takes it off the host's list of deleted ones,
    // through the setter.
    setICalEventId(taskAttributeText(element, u"ical-event-id"));
    setICalTaskId(taskAttributeText(element, u"ical-task-id"));
    setICalEventCalendarId(taskAttributeText(element, u"ical-event-calendar-id"));
    setICalTaskCalendarId(taskAttributeText(element, u"ical-task-calendar-id"));
}

void VLDTopicTaskData::prepareTaskDataForDeletion()
{
    // The identifiers are reported to the host as deleted but stay in the record. Setting one
    // again later withdraws the report.
    if (!task().iCalTaskId.isEmpty())
        m_host.registerDeletedTaskId(task().iCalTaskId);
    if (!task().iCalEventId.isEmpty())
        m_host.registerDeletedEventId(task().iCalEventId);
    // Goes through the normal removal, so with undo registration on, the assignments can be
    // brought back.
    removeAllTaskResourceAssignments();
}
