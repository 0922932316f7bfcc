#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class VLDTaskResource;
class VLDTopicContentHost;
class VLObject;

// The task data, checkbox and calendar identifiers of a topic.  The topic
// derives from this part (and from VLDTopicContentHost); the values are saved
// in the topic's element:
//
//   <topic show-checkbox="True" automatic-checkbox="False" checked-state="Checked"
//          ical-event-id="…" ical-task-id="…" ical-event-calendar-id="…" ical-task-calendar-id="…">
//     <project-task duration="2.5" duration-unit="Hours" start-time="…" end-time="…"
//                   priority="3" percentage-complete="40">
//       <assigned-resources><project-resource-ref>ID</project-resource-ref>…</assigned-resources>
//     </project-task>
//   </topic>
//
// `project-task` is made by the first task setter that runs, even one that
// sets nothing, and never removed.  Every setter announces its key on the
// topic, registers its inverse on the topic's undo manager and rewrites the
// element; the calendar-relevant ones move the topic's relevance date, and
// most ask for new thumbnails.  Derived display texts are announced with the
// keys they depend on.  Main thread only.
class VLDTopicTaskData
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDTopicTaskData;

public:
    using TaskResourcePtr = std::shared_ptr<VLDTaskResource>;

    // The six duration units, saved as they stand; no unit means days.
    static const QStringList DurationUnits; // "Days", "Minutes", "Hours", "Weeks", "Months", "Years"
    // User-defaults key of the unit used last.
    static const QString LastUsedDurationUnitsKey; // "LastUsedDurationUnits"

    explicit VLDTopicTaskData(VLDTopicContentHost &host);
    virtual ~VLDTopicTaskData();
    VLDTopicTaskData(const VLDTopicTaskData &) = delete;
    VLDTopicTaskData &operator=(const VLDTopicTaskData &) = delete;

    // --- Task values ------------------------------------------------------------------

    // A floating-point number or null.
    QVariant taskDuration() const { return task().taskDuration; }
    void setTaskDuration(const QVariant &duration);
    // One of DurationUnits or null.  The empty text counts as null; any other
    // text raises "TaskDurationUnit" and changes nothing.  A valid unit is
    // also remembered in the user default LastUsedDurationUnits.
    QString taskDurationUnit() const { return task().taskDurationUnit; }
    void setTaskDurationUnit(const QString &unit);
    QDateTime taskStart() const { return task().taskStart; }
    void setTaskStart(const QDateTime &start);
    QDateTime taskEnd() const { return task().taskEnd; }
    void setTaskEnd(const QDateTime &end);
    // Integer numbers or null.
    QVariant taskPriority() const { return task().taskPriority; }
    void setTaskPriority(const QVariant &priority);
    QVariant taskPercentComplete() const { return task().taskPercentComplete; }
    void setTaskPercentComplete(const QVariant &percentComplete);

    // --- Checkbox -----------------------------------------------------------------------

    // Boolean numbers or null; automaticCheckbox reads YES when unset.
    QVariant showCheckbox() const { return task().showCheckbox; }
    void setShowCheckbox(const QVariant &showCheckbox);
    QVariant automaticCheckbox() const
    {
        return task().automaticCheckbox.isNull() ? QVariant(true) : task().automaticCheckbox;
    }
    void setAutomaticCheckbox(const QVariant &automaticCheckbox);
    // 1 checked, 0 unchecked, -1 indeterminate, or null.
    QVariant checkedState() const { return task().checkedState; }
    // For users and the calendar: each node that shows the topic validates
    // the value (and may replace it) before it is stored; a topic that no
    // node shows ignores it.
    void setCheckedState(const QVariant &checkedState);
    // Stores without validation (load, paste, the check hierarchy).
    void setRealCheckedState(const QVariant &checkedState);

    // --- Calendar identifiers ---------------------------------------------------------

    QString iCalEventId() const { return task().iCalEventId; }
    void setICalEventId(const QString &identifier);
    QString iCalTaskId() const { return task().iCalTaskId; }
    void setICalTaskId(const QString &identifier);
    QString iCalEventCalendarId() const { return task().iCalEventCalendarId; }
    void setICalEventCalendarId(const QString &identifier);
    QString iCalTaskCalendarId() const { return task().iCalTaskCalendarId; }
    void setICalTaskCalendarId(const QString &identifier);

    // --- Assignments ---------------------------------------------------------------------

    const QList<TaskResourcePtr> &taskResourceAssignments() const { return task().taskResourceAssignments; }
    QList<TaskResourcePtr> allMyAssignedResources() const { return task().taskResourceAssignments; }
    // Nothing for null.  A resource already assigned is assigned again.
    void insertObject(const TaskResourcePtr &resource, int index);
    void addTaskResourceAssignment(const TaskResourcePtr &resource);
    // Removes the first assignment equal to the resource; nothing for null
    // or when there is none.
    void removeTaskResourceAssignment(const TaskResourcePtr &resource);
    void removeAllTaskResourceAssignments();

    // --- Display texts --------------------------------------------------------------------

    // The date in the short date style, with the time in the short time style
    // unless it is midnight; null without a date.  Cached until set again.
    QString taskStartStringForPanel() const;
    QString taskEndStringForPanel() const;
    // "1 day", "1.50 hours"… (localised); null without a duration, for one
    // that rounds to 0, and for a unit outside the six.
    QString taskDurationStringForPanel() const;
    // The same, or six spaces.
    QString taskDurationStringForReportPanel() const;
    // The duration in minutes (0 without one; an unknown unit logs an error
    // and gives 0).
    float taskDurationInMinutes() const;
    // The assigned resources' initials (else names), sorted case-insensitively
    // and joined with ", "; empty without assignments.
    QString taskResourcesStringForPanel() const;

    // --- Loading and teardown ----------------------------------------------------------------

    // Task values and assignments from `project-task` (all cleared without
    // one).  An unknown unit raises "TaskDurationUnit"; an unknown resource
    // identifier raises "TaskRecource".
    void populateTaskDataFromElement();
    // `show-checkbox`, `automatic-checkbox` and `checked-state` (an unknown
    // state word raises "InvalidCheckedState").
    void populateCheckboxFromElement();
    // The four calendar identifiers.
    void populateCalendarIdsFromElement();
    // Registers the calendar to-do and event identifiers as deleted and
    // removes all assignments (undoably).
    void prepareTaskDataForDeletion();

private:
    enum Effects {
        NoEffects = 0,
        Relevance = 1,
        Thumbnails = 2,
        AnnounceAroundAll = 4, // the key's notices surround the whole setter
    };
    template <class T, class Write, class After>
    void setTaskValue(void (VLDTopicTaskData::*setter)(const T &), const char *key, T &field, const T &value,
                      int effects, Write &&write, After &&after);
    void taskWillChange(const QString &key);
    void taskDidChange(const QString &key);
    template <class F>
    void registerTaskUndo(const QString &taskKey, F &&action);
    void writeTaskAttribute(const QString &name, const QString &text);
    void writeTopicAttribute(const QString &name, const QString &text);
    void refreshCheckHierarchies(bool refreshingSelf);
    QString dateStringForPanel(const QDateTime &date, QString &cache, bool &cached) const;

    VLDTopicContentHost &m_host;
    // The task values, made when the first is set: most topics of a large
    // map hold none.
    struct TaskFields
    {
        QVariant taskDuration;
        QString taskDurationUnit;
        QDateTime taskStart;
        QDateTime taskEnd;
        QVariant taskPriority;
        QVariant taskPercentComplete;
        QList<TaskResourcePtr> taskResourceAssignments;
        QVariant showCheckbox;
        QVariant automaticCheckbox;
        QVariant checkedState;
        QString iCalEventId;
        QString iCalTaskId;
        QString iCalEventCalendarId;
        QString iCalTaskCalendarId;
        QString cachedTaskStartStringForPanel;
        bool hasCachedTaskStartString = false;
        QString cachedTaskEndStringForPanel;
        bool hasCachedTaskEndString = false;
    };
    // The values, all unset when none was ever set.
    const TaskFields &task() const;
    // The field a setter storing `stored` writes: the topic's own once made;
    // a blank stand-in while a topic without task values is given an unset
    // value again, which then needs none.
    template <class T>
    T &taskField(T TaskFields::*field, const T &stored);
    TaskFields &madeTask();

    std::unique_ptr<TaskFields> m_task;
};
