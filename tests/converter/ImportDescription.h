/*
 * Renders imported maps and maps of the document model as one-line strings that tests compare.
 * Topics of both kinds pass through the same flags() and taskText(), so equal content gives equal
 * text whichever side it came from; for that, taskOf() first copies a model topic's task into a
 * VLImportedTask. The topic overloads of describe() recurse depth first through the children, and
 * the map overloads add the central topic's floating topics and the link lines. mapsOfPackage()
 * starts from a saved package instead and adds a line when the reading failed or repaired
 * something.
 */
#pragma once

#include "converter/VLImportedMap.h"
#include "converter/VLKeptDurationUnit.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLError.h"
#include "platform/VLXMLElement.h"
#include "styles/VLThemedColor.h"

#include <QStringList>

// One line per map that tells what a reader made of a file, or what a
// converted package holds, in the same words, so that tables can compare
// both against one expectation:
//   Name: Central{note=…}(Child{folded}(Grandchild), Other{left}) ~ Floating | lines a->b
// Braces list what a topic carries besides its title (note, link, folded,
// left, text and fill colours, task information); parentheses its children.
namespace importtest {

// "task=start..due/2.5 Days/p3/40%/Ann+Bo": dates in seconds since the epoch.
inline QString taskText(const VLImportedTask &task)
{
    if (task.isEmpty())
        return QString();
    QStringList parts;
    // The date part is written for any task that is not empty, even with neither date set: a task
    // with nothing but priority 3 reads "task=../p3".
    parts.append((task.start.isValid() ? QString::number(task.start.toSecsSinceEpoch()) : QString())
                 + QStringLiteral("..")
                 + (task.due.isValid() ? QString::number(task.due.toSecsSinceEpoch()) : QString()));
    // A missing unit is shown as "Days", so a task without a unit compares equal to one that names
    // days.
    if (task.duration)
        parts.append(QString::number(*task.duration) + QLatin1Char(' ')
                     + (task.durationUnit.isEmpty() ? QStringLiteral("Days") : task.durationUnit));
    if (task.priority)
        parts.append(QStringLiteral("p%1").arg(*task.priority));
    // Tests whether a percentage is set, not its value: a task at 0 still prints "0%".
    if (task.percentComplete)
        parts.append(QStringLiteral("%1%").arg(*task.percentComplete));
    if (!task.resources.isEmpty())
        parts.append(task.resources.join(QLatin1Char('+')));
    return QStringLiteral("task=") + parts.join(QLatin1Char('/'));
}

// Brings the task of a model topic into the imported form, so that taskText() serves both sides.
inline VLImportedTask taskOf(const VLDTopic &topic)
{
    VLImportedTask task;
    task.start = topic.taskStart();
    task.due = topic.taskEnd();
    if (topic.taskDuration().isValid())
        task.duration = topic.taskDuration().toDouble();
    task.durationUnit = topic.taskDurationUnit();
    if (topic.taskPriority().isValid())
        task.priority = topic.taskPriority().toInt();
    if (topic.taskPercentComplete().isValid())
        task.percentComplete = topic.taskPercentComplete().toInt();
    // The names keep the order of the assignments, and taskText() joins them in that order, so a
    // changed order shows up as a difference.
    for (const auto &resource : topic.taskResourceAssignments())
        task.resources.append(resource->name());
    return task;
}

// The parts come in a fixed order, and a topic with none of them gets no braces at all. Notes
// "a\nb" on a folded topic give "{note=a/b,folded}".
inline QString flags(const QString &notes, const QString &link, bool folded, bool left, const QColor &text,
                     const QColor &fill, const VLImportedTask &task = {})
{
    QStringList parts;
    // Works on a copy because replace() changes the string in place. The slash for a newline keeps
    // the whole map on one line.
    if (!notes.isEmpty())
        parts.append(QStringLiteral("note=") + QString(notes).replace(QLatin1Char('\n'), QLatin1Char('/')));
    if (!link.isEmpty())
        parts.append(QStringLiteral("link=") + link);
    if (folded)
        parts.append(QStringLiteral("folded"));
    if (left)
        parts.append(QStringLiteral("left"));
    // An invalid colour means that none is set. name() gives "#rrggbb", so transparency takes no
    // part in the comparison.
    if (text.isValid())
        parts.append(QStringLiteral("text=") + text.name());
    if (fill.isValid())
        parts.append(QStringLiteral("fill=") + fill.name());
    // taskText() returns an empty string for an empty task, which must not leave an empty part
    // between the commas.
    if (const QString taskPart = taskText(task); !taskPart.isEmpty())
        parts.append(taskPart);
    return parts.isEmpty() ? QString() : QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Floating topics are left out here; the map overload appends those of the central topic.
inline QString describe(const VLImportedTopic &topic)
{
    // The fold is shown as the reader stored it, even on a topic without children, unlike in the
    // overload for model topics.
    QString out = topic.title
                  + flags(topic.notes, topic.hyperlink, topic.folded, topic.secondSide, topic.textColor,
                          topic.fillColor, topic.task);
    QStringList children;
    for (const VLImportedTopic &child : topic.children)
        children.append(describe(child));
    if (!children.isEmpty())
        out += QLatin1Char('(') + children.join(QStringLiteral(", ")) + QLatin1Char(')');
    return out;
}

inline QString describe(const VLImportedMap &map)
{
    QString out = map.name + QStringLiteral(": ") + describe(map.centralTopic);
    for (const VLImportedTopic &floating : map.centralTopic.floatingTopics)
        out += QStringLiteral(" ~ ") + describe(floating);
    QStringList lines;
    // Ends are named by the identifiers the reader stored, so expectations for these lines differ
    // from those for a map of the model.
    for (const VLImportedLinkLine &line : map.linkLines)
        lines.append(line.startIdentifier + QStringLiteral("->") + line.endIdentifier);
    if (!lines.isEmpty())
        out += QStringLiteral(" | lines ") + lines.join(QLatin1Char(' '));
    return out;
}

inline QStringList describe(const VLImportedDocument &document)
{
    QStringList maps;
    for (const VLImportedMap &map : document.maps)
        maps.append(describe(map));
    return maps;
}

// The same for a map of the model; link-line ends are named by title.
inline QString describe(VLDTopicNode &node)
{
    const auto topic = node.topic();
    const auto view = node.view();
    QString link;
    // links() may be null or empty. Just the first link is described; further ones do not show.
    if (topic->links() && !topic->links()->isEmpty())
        link = topic->links()->first()->url();
    QColor fill;
    // Colours are resolved without a colour set, here and for the text below.
    if (const auto color = view->solidFillColor())
        fill = color->colorWithColorSet(nullptr);
    QColor text;
    // The text colour comes from the first text-run of the title. If an element, the attribute or
    // a readable colour is missing on the way, the colour stays invalid and flags() leaves it out.
    if (const auto title = topic->richTextElement())
        if (const auto run = title->firstElementForName(u"text-run"))
            if (const QString form = run->attributeForName(u"font-color"); !form.isEmpty())
                if (const auto color = VLThemedColor::themedColorFromAttributeRepresentation(form))
                    text = color->colorWithColorSet(nullptr);
    // A collapsed topic without children does not count as folded, since there is nothing to hide.
    const bool folded = node.hasChildren() && !view->isExpanded();
    QString out = topic->plainTextTitle()
                  + flags(topic->plainTextTopicNotes(), link, folded, view->layoutGroup() == QLatin1String("Left"),
                          text, fill, taskOf(*topic));
    QStringList children;
    for (const auto &child : node.orderedChildrenTopics())
        children.append(describe(*child));
    if (!children.isEmpty())
        out += QLatin1Char('(') + children.join(QStringLiteral(", ")) + QLatin1Char(')');
    return out;
}

inline QString describe(VLDMap &map)
{
    const auto root = map.rootTopicNode();
    QString out = map.name() + QStringLiteral(": ") + describe(*root);
    // Floating topics are taken from the root alone and follow its whole tree, as in the overload
    // for imported maps.
    for (const auto &floating : root->orderedChildrenFloatingTopics())
        out += QStringLiteral(" ~ ") + describe(*floating);
    QStringList lines;
    for (const auto &line : map.linkLines())
        lines.append(line->linkLineStartTopicNode()->topic()->plainTextTitle() + QStringLiteral("->")
                     + line->linkLineEndTopicNode()->topic()->plainTextTitle());
    if (!lines.isEmpty())
        out += QStringLiteral(" | lines ") + lines.join(QLatin1Char(' '));
    return out;
}

// The maps of a package as the application reads it, and what the reading
// had to repair.
inline QStringList mapsOfPackage(const QString &package)
{
    // Reading tasks sets the user's last duration unit; later tests expect none.
    const VLKeptDurationUnit keeping;
    // Declared after the kept duration unit and therefore destroyed before it.
    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    QStringList maps;
    // A failed read becomes a line of its own, so a test that compares the list shows the error
    // text instead of just a missing map.
    if (!document->readFromURL(package, QStringLiteral("vl5"), &error)) {
        maps.append(QStringLiteral("unreadable: ") + error.localizedDescription());
    } else {
        for (const auto &map : document->vellumarDocument()->maps())
            maps.append(describe(*map));
        // Comes after the maps and adds an entry, so an expectation that lists maps alone fails
        // when something was repaired.
        if (!document->repairReport().isEmpty())
            maps.append(QStringLiteral("repaired: ") + document->repairReport().join(QLatin1Char(' ')));
    }
    // Reached after a failed read too. The lines are plain strings by now and do not need the open
    // document.
    document->close();
    return maps;
}

} // namespace importtest
