/*
 * Turns a Microsoft Project XML file into a map and writes a map back in the same form. Reading
 * collects the tasks as a flat list, adds resource names from the assignments, and only then lets
 * buildTree move the topics into a tree. Writing walks the tree twice in the same order:
 * assignUids numbers topics and resources so that links can be resolved, then writeTask writes the
 * tasks and gathers the assignments for a later section. The conversions of duration and priority
 * in readTask and writeTask mirror each other and must change together.
 */
#include "converter/VLProjectFormat.h"

#include "converter/VLConverterOutput.h"
#include "converter/VLForeignFileReading.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace {

const QString ProjectFormatName = QStringLiteral("Microsoft Project");
const QString ProjectNamespace = QStringLiteral("http://schemas.microsoft.com/project");
// Project's dates are local times without a zone.
const QString DateFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

// The model's duration units with Project's format codes and hours.
struct DurationUnit
{
    const char *name;
    int format;
    // Working hours in one unit: the writer multiplies by it and the reader divides by it.
    double hours;
};
// The order matters: both lookups fall back to index 2, which must stay Days, and Months has to
// precede Years because they share format 11.
constexpr DurationUnit DurationUnits[] = {
    {"Minutes", 3, 1.0 / 60}, {"Hours", 5, 1},     {"Days", 7, 8},
    {"Weeks", 9, 40},         {"Months", 11, 160}, {"Years", 11, 1920},
};

const DurationUnit &unitNamed(const QString &name)
{
    for (const DurationUnit &unit : DurationUnits)
        if (name == QLatin1String(unit.name))
            return unit;
    return DurationUnits[2]; // no unit means days
}

// The first unit with the code wins, so a duration of 1 year, written as 1920 hours with format
// 11, reads back as 1920 / 160 = 12 months.
const DurationUnit &unitOfFormat(int format)
{
    for (const DurationUnit &unit : DurationUnits)
        if (unit.format == format)
            return unit;
    return DurationUnits[2];
}

// "PT12H30M0S" (and a leading count of days, "P1DT2H", for good measure).
std::optional<double> hoursOfDuration(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^P(?:(\\d+(?:\\.\\d+)?)D)?(?:T(?:(\\d+(?:\\.\\d+)?)H)?(?:(\\d+(?:\\.\\d+)?)M)?(?:(\\d+(?:\\.\\d+)?)S)?)?$"));
    const auto match = form.match(text.trimmed());
    // Every part of the pattern is optional, so a bare "P" or "PT" matches as well; the shortest
    // text with a value, such as "P1D", has three characters.
    if (!match.hasMatch() || text.trimmed().size() < 3)
        return std::nullopt;
    // Parts that are absent convert to 0. "PT12H30M0S" gives 12.5 and "P1DT2H" gives 26, as a day
    // in this notation is 24 hours and not the 8 of the unit table.
    return match.captured(1).toDouble() * 24 + match.captured(2).toDouble() + match.captured(3).toDouble() / 60
           + match.captured(4).toDouble() / 3600;
}

// Rounds to whole seconds before splitting, so that minutes and seconds never come out as 60. For
// 0.333 days the 2.664 hours are 9590.4 seconds, rounded to 9590 and written as "PT2H39M50S".
QString durationOfHours(double hours)
{
    const qint64 seconds = qRound64(hours * 3600);
    return QStringLiteral("PT%1H%2M%3S").arg(seconds / 3600).arg((seconds % 3600) / 60).arg(seconds % 60);
}

// Looks at direct children only; a missing element and an empty one both give an empty string.
QString text(const VLXMLElement &element, QStringView name)
{
    const auto child = element.firstElementForName(name);
    return child ? child->stringValue().trimmed() : QString();
}

// An element that is missing, empty or not a whole number gives no value, so callers choose their
// own default.
std::optional<int> integer(const VLXMLElement &element, QStringView name)
{
    bool ok = false;
    const int value = text(element, name).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// --- Reading -----------------------------------------------------------------------------------

struct Task
{
    // The outline level as the file gives it; buildTree raises values below 1, except for a first
    // task that becomes the central topic.
    int level = 0;
    QString uid;
    // Complete except for its children until buildTree moves it into the tree; after that it must
    // not be read here.
    VLImportedTopic topic;
    QStringList predecessors;
};

Task readTask(const VLXMLElement &element)
{
    Task task;
    task.level = integer(element, u"OutlineLevel").value_or(1);
    task.uid = text(element, u"UID");
    VLImportedTopic &topic = task.topic;
    // The UID doubles as the topic's identifier, which is what the map's link lines refer to.
    topic.identifier = task.uid;
    topic.title = text(element, u"Name");
    topic.notes = text(element, u"Notes");
    topic.hyperlink = text(element, u"HyperlinkAddress");
    VLImportedTask &info = topic.task;
    // Text that does not fit the format gives an invalid date, which the writer leaves out.
    info.start = QDateTime::fromString(text(element, u"Start"), DateFormat);
    info.due = QDateTime::fromString(text(element, u"Finish"), DateFormat);
    // A duration that is zero or unreadable leaves both duration and unit unset. "PT12H0M0S" with
    // format 7, also the default, becomes 12 / 8 = 1.5 Days.
    if (const auto hours = hoursOfDuration(text(element, u"Duration")); hours && *hours > 0) {
        const DurationUnit &unit = unitOfFormat(integer(element, u"DurationFormat").value_or(7));
        // Whole thousandths: Project's seconds give back the map's value.
        info.duration = std::round(*hours / unit.hours * 1000) / 1000;
        info.durationUnit = QLatin1String(unit.name);
    }
    // The scale is reversed and divided by 100: 500 gives 5 and 900 gives 1. The clamp catches the
    // ends, where 1000 would give 0 and 0 would give 10.
    if (const auto priority = integer(element, u"Priority"))
        info.priority = std::clamp(10 - int(std::lround(*priority / 100.0)), 1, 9);
    // A percentage outside 0 to 100 is dropped, not clamped.
    if (const auto percent = integer(element, u"PercentComplete"); percent && *percent >= 0 && *percent <= 100)
        info.percentComplete = *percent;
    for (const auto &link : element.elementsForName(u"PredecessorLink"))
        if (const QString uid = text(*link, u"PredecessorUID"); !uid.isEmpty())
            task.predecessors.append(uid);
    return task;
}

// Hangs the tasks below their parents by outline level: a task's parent is
// the nearest task before it of a lower level.
bool buildTree(std::vector<Task> &tasks, VLImportedMap &map, VLForeignFileReading::TreeBounds &bounds,
               VLConverterFailure &failure)
{
    // The path from the central topic to the last task placed, by index
    // into a tree built bottom-up afterwards.
    const std::size_t count = tasks.size();
    // Children are kept as indices first, in file order; no topic moves until the whole shape is
    // known and within the bounds.
    std::vector<std::vector<std::size_t>> childrenOf(count + 1); // index count is the central topic
    std::vector<std::pair<int, std::size_t>> path{{0, count}};
    const bool centralTask = !tasks.empty() && tasks.front().level <= 0;
    for (std::size_t i = centralTask ? 1 : 0; i < count; ++i) {
        // Later tasks of level 0 or less count as level 1, so they join the first level beside the
        // others.
        const int level = std::max(1, tasks[i].level);
        // Drops tasks of the same or a deeper level until the parent is on top; the central entry
        // always stays. With levels 1, 3, 2 the third task removes the second, and both end up
        // below the first.
        while (path.size() > 1 && path.back().first >= level)
            path.pop_back();
        // Depth comes from the path and not from the outline level, so a jump from level 1 to 3
        // adds one level only. The central topic is depth 1.
        if (!bounds.enter(int(path.size()) + 1, failure))
            return false;
        childrenOf[path.back().second].push_back(i);
        path.push_back({level, i});
    }
    // Built from the deepest level up, without recursion.
    std::vector<std::size_t> order;
    order.reserve(count);
    std::vector<std::size_t> stack{count};
    while (!stack.empty()) {
        const std::size_t index = stack.back();
        stack.pop_back();
        order.push_back(index);
        for (const std::size_t child : childrenOf[index])
            stack.push_back(child);
    }
    // `order` holds each parent before its children, so going backwards completes a topic before
    // it is moved into its parent. The other way round, children would be attached to a topic
    // already moved away. Siblings keep the file's order because `childrenOf` is read forwards.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::size_t index = *it;
        VLImportedTopic &parent = index == count ? map.centralTopic : tasks[index].topic;
        for (const std::size_t child : childrenOf[index])
            parent.children.push_back(std::move(tasks[child].topic));
    }
    // The first task was left out of the loop above and has no children of its own. The collected
    // ones are set aside because the assignment replaces the whole central topic.
    if (centralTask) {
        std::vector<VLImportedTopic> children = std::move(map.centralTopic.children);
        map.centralTopic = std::move(tasks.front().topic);
        map.centralTopic.children = std::move(children);
    }
    return true;
}

// --- Writing -----------------------------------------------------------------------------------

struct ProjectWriting
{
    explicit ProjectWriting(QXmlStreamWriter &writer) : xml(writer) {}

    QXmlStreamWriter &xml;
    // Task UIDs by the topics' identifiers, for predecessor links.
    QHash<QString, int> uids;
    // Predecessor UIDs by the identifier of the topic that follows.
    QHash<QString, QList<QString>> predecessors;
    QHash<QString, int> resourceUids;
    QList<QPair<int, int>> assignments; // task UID, resource UID
    // Used by assignUids only; writeTask counts with its own variable.
    int nextUid = 0;
};

// Must visit topics in the same order as writeTask, parent first and then children, since each
// counts UIDs from 0 by itself. A different order would point predecessor links at the wrong
// tasks.
void assignUids(ProjectWriting &writing, const VLImportedTopic &topic)
{
    const int uid = writing.nextUid++;
    // Topics without an identifier are not entered, so they can never be the end of a link.
    if (!topic.identifier.isEmpty())
        writing.uids.insert(topic.identifier, uid);
    // Resources are numbered from 1 in the order first met; a name used by several topics keeps
    // one UID.
    for (const QString &name : topic.task.resources)
        if (!writing.resourceUids.contains(name))
            writing.resourceUids.insert(name, int(writing.resourceUids.size()) + 1);
    for (const VLImportedTopic &child : topic.children)
        assignUids(writing, child);
}

void writeTask(ProjectWriting &writing, const VLImportedTopic &topic, int level, int &uid)
{
    QXmlStreamWriter &xml = writing.xml;
    // `uid` is shared by the whole recursion, so the number goes on from one branch to the next.
    const int own = uid++;
    xml.writeStartElement(QStringLiteral("Task"));
    xml.writeTextElement(QStringLiteral("UID"), QString::number(own));
    xml.writeTextElement(QStringLiteral("ID"), QString::number(own));
    xml.writeTextElement(QStringLiteral("Name"), VLConverterOutput::xmlText(topic.title));
    xml.writeTextElement(QStringLiteral("OutlineLevel"), QString::number(level));
    const VLImportedTask &task = topic.task;
    // The format carries no zone, so a time held in another one is converted to local time first.
    if (task.start.isValid())
        xml.writeTextElement(QStringLiteral("Start"), task.start.toLocalTime().toString(DateFormat));
    if (task.due.isValid())
        xml.writeTextElement(QStringLiteral("Finish"), task.due.toLocalTime().toString(DateFormat));
    if (task.duration) {
        const DurationUnit &unit = unitNamed(task.durationUnit);
        xml.writeTextElement(QStringLiteral("Duration"), durationOfHours(*task.duration * unit.hours));
        xml.writeTextElement(QStringLiteral("DurationFormat"), QString::number(unit.format));
    }
    if (task.percentComplete)
        xml.writeTextElement(QStringLiteral("PercentComplete"), QString::number(*task.percentComplete));
    // Reverses the reader's formula: priority 1 is written as 900 and 9 as 100, which read back as
    // 1 and 9.
    if (task.priority)
        xml.writeTextElement(QStringLiteral("Priority"),
                             QString::number((10 - std::clamp(*task.priority, 1, 9)) * 100));
    if (!topic.notes.isEmpty())
        xml.writeTextElement(QStringLiteral("Notes"), VLConverterOutput::xmlText(topic.notes));
    if (!topic.hyperlink.isEmpty())
        xml.writeTextElement(QStringLiteral("HyperlinkAddress"), VLConverterOutput::xmlText(topic.hyperlink));
    for (const QString &predecessor : writing.predecessors.value(topic.identifier)) {
        xml.writeStartElement(QStringLiteral("PredecessorLink"));
        xml.writeTextElement(QStringLiteral("PredecessorUID"), predecessor);
        xml.writeTextElement(QStringLiteral("Type"), QStringLiteral("1"));
        xml.writeEndElement();
    }
    // The task is closed before its children are written: the file holds a flat list, and
    // `OutlineLevel` alone gives the tree.
    xml.writeEndElement();
    // Assignments belong in a section after the tasks, so they are collected here. Each name has a
    // UID already from assignUids.
    for (const QString &name : task.resources)
        writing.assignments.append({own, writing.resourceUids.value(name)});
    for (const VLImportedTopic &child : topic.children)
        writeTask(writing, child, level + 1, uid);
}

} // namespace

bool VLProjectReader::read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    const auto root = VLForeignFileReading::readXMLFile(path, ProjectFormatName, QStringLiteral("Project"), failure);
    if (!root)
        return false;
    VLImportedMap map;
    map.name = text(*root, u"Title");
    if (map.name.isEmpty())
        map.name = text(*root, u"Name");
    std::vector<Task> tasks;
    if (const auto list = root->firstElementForName(u"Tasks")) {
        for (const auto &element : list->elementsForName(u"Task")) {
            // Checked before each task is read, so the list cannot outgrow the limit; the file is
            // refused, not cut short.
            if (tasks.size() >= std::size_t(VLImportLimits::MaximumTopics))
                return failure.set(VLConverterStatus::BadInput,
                                   QStringLiteral("The file %1 holds more topics than Vellumar can import.").arg(path));
            tasks.push_back(readTask(*element));
        }
    }
    if (tasks.empty())
        return VLForeignFileReading::malformed(failure, path, ProjectFormatName,
                                               QStringLiteral("The project has no task"));

    // Resources by UID, then each assignment adds its resource's name to its task.
    QHash<QString, QString> resourceNames;
    if (const auto resources = root->firstElementForName(u"Resources"))
        for (const auto &resource : resources->elementsForName(u"Resource"))
            if (const QString name = text(*resource, u"Name"); !name.isEmpty())
                resourceNames.insert(text(*resource, u"UID"), name);
    QHash<QString, std::size_t> taskIndex;
    // Tasks without a UID are left out, so an assignment that names no task finds none. If a UID
    // occurs twice, the later task gets the assignments.
    for (std::size_t i = 0; i < tasks.size(); ++i)
        if (!tasks[i].uid.isEmpty())
            taskIndex.insert(tasks[i].uid, i);
    if (const auto assignments = root->firstElementForName(u"Assignments")) {
        for (const auto &assignment : assignments->elementsForName(u"Assignment")) {
            const auto task = taskIndex.constFind(text(*assignment, u"TaskUID"));
            const QString name = resourceNames.value(text(*assignment, u"ResourceUID"));
            // Assignments with an unknown task or resource are skipped, and a repeated one adds
            // the name once.
            if (task != taskIndex.constEnd() && !name.isEmpty() && !tasks[*task].topic.task.resources.contains(name))
                tasks[*task].topic.task.resources.append(name);
        }
    }
    for (const Task &task : tasks)
        for (const QString &predecessor : task.predecessors)
            map.linkLines.push_back({predecessor, task.uid});

    const bool centralTask = tasks.front().level <= 0;
    VLForeignFileReading::TreeBounds bounds(path);
    // Counts the central topic itself; buildTree goes on from depth 2 with the same bounds.
    if (!bounds.enter(1, failure))
        return false;
    if (!centralTask)
        map.centralTopic.title = map.name.isEmpty() ? QFileInfo(path).completeBaseName() : map.name;
    // Has to follow the assignments above, because it moves the topics out of `tasks`.
    if (!buildTree(tasks, map, bounds, failure))
        return false;
    document.maps.push_back(std::move(map));
    return true;
}

bool VLProjectWriter::write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure)
{
    if (document.maps.empty())
        return VLConverterOutput::notWritten(path, QStringLiteral("There is no map to export"), failure);
    const VLImportedMap &map = document.maps.front();
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    ProjectWriting writing(xml);
    // The whole tree is numbered before the links are resolved, as a link may start at a topic
    // that comes later in the file.
    assignUids(writing, map.centralTopic);
    for (const VLImportedLinkLine &line : map.linkLines) {
        // A line is kept only if both ends are topics of the tree just numbered; a line to a
        // floating topic is dropped.
        const auto start = writing.uids.constFind(line.startIdentifier);
        if (start != writing.uids.constEnd() && writing.uids.contains(line.endIdentifier))
            writing.predecessors[line.endIdentifier].append(QString::number(*start));
    }
    xml.writeStartDocument();
    // Declared before the root element so that it applies to `Project`, and the elements inside
    // inherit it without a prefix.
    xml.writeDefaultNamespace(ProjectNamespace);
    xml.writeStartElement(ProjectNamespace, QStringLiteral("Project"));
    const QString name = VLConverterOutput::xmlText(map.name.isEmpty() ? map.centralTopic.title : map.name);
    xml.writeTextElement(QStringLiteral("Name"), name);
    xml.writeTextElement(QStringLiteral("Title"), name);
    xml.writeStartElement(QStringLiteral("Tasks"));
    int uid = 0;
    writeTask(writing, map.centralTopic, 0, uid);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("Resources"));
    QList<QPair<int, QString>> resources;
    for (auto it = writing.resourceUids.constBegin(); it != writing.resourceUids.constEnd(); ++it)
        resources.append({it.value(), it.key()});
    // A QHash has no fixed order; sorting by UID lists the resources in the order first met and
    // keeps the output the same from run to run.
    std::sort(resources.begin(), resources.end());
    for (const auto &[resourceUid, resourceName] : resources) {
        xml.writeStartElement(QStringLiteral("Resource"));
        xml.writeTextElement(QStringLiteral("UID"), QString::number(resourceUid));
        xml.writeTextElement(QStringLiteral("ID"), QString::number(resourceUid));
        xml.writeTextElement(QStringLiteral("Name"), VLConverterOutput::xmlText(resourceName));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("Assignments"));
    int assignmentUid = 1;
    for (const auto &[taskUid, resourceUid] : writing.assignments) {
        xml.writeStartElement(QStringLiteral("Assignment"));
        xml.writeTextElement(QStringLiteral("UID"), QString::number(assignmentUid++));
        xml.writeTextElement(QStringLiteral("TaskUID"), QString::number(taskUid));
        xml.writeTextElement(QStringLiteral("ResourceUID"), QString::number(resourceUid));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return VLConverterOutput::writeFile(path, bytes, failure);
}
