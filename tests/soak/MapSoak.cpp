/*
 * Drives a document with random user actions in rounds and checks that undo, redo, saving and
 * reopening keep its XML. Each round seeds the generator from the run's seed and its own number,
 * takes its steps, goes back to its start and forward to its end, then saves and opens the result
 * as the next round's start. A failing round leaves its start package, settings and steps in a
 * folder, from which a replay makes the same choices again. Because of that, the order and number
 * of random draws are part of what must stay stable.
 */
#include "MapSoak.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "styles/VLDEffectStyle.h"
#include "window/VLMainWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <random>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// The undo stack keeps 100 steps: a round must fit in it to be undone whole.
constexpr int MaximumRoundSteps = 90;
// Bounds that keep a long run's map near its starting size and each step quick.
constexpr int MaximumCopiedBranch = 30;
// Once the map has this many link lines, a step that draws the link action is skipped.
constexpr int MaximumLinkLines = 40;
// Grouping, indenting and moving deepen the tree; nothing goes below this level.
constexpr int MaximumLevel = 8;

// Markup characters, quotes, white space and text outside ASCII are mixed in to try the escaping
// on the way to XML and back. The entries are UTF-8 and are read with fromUtf8. Titles are drawn
// by index, so adding, removing or reordering entries changes what an existing seed produces.
const char *const Words[] = {"alpha", "plan",    "goal",    "risk",        "budget",     "team", "launch", "review",
                             "R&D",   "Q&A",     "café",    "naïve",       "Zürich",     "Łódź", "東京",   "данные",
                             "<tag>", "quote\"", "tab\tin", "line\nbreak", "  spaced  ", "x"};

// The SplitMix64 mixing step, which turns neighbouring inputs into unrelated outputs. It relies on
// unsigned arithmetic wrapping at 64 bits, so the type must stay unsigned.
quint64 splitMix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Depends on the run's seed and the round's number alone, so a round can be replayed without
// running those before it. Mixing the number first keeps rounds 0, 1 and 2 from getting seeds that
// differ in a few bits.
quint64 roundSeed(quint64 seed, qint64 round)
{
    return splitMix(seed ^ splitMix(quint64(round) + 1));
}

// Counts the warnings and errors logged, by where they come from.
class WarningCounter : public VLLogAppender
{
public:
    void append(const VLLogEvent &event) override
    {
        // Guards the counts in case messages are logged from more than one thread.
        std::lock_guard lock(m_mutex);
        // The key looks like "file.cpp:42 message". The message is cut to 90 characters, so
        // messages from the same place that differ further on share a count, and line breaks
        // become spaces to keep each entry on one line of the report.
        const QString key = event.file + QLatin1Char(':') + QString::number(event.line) + QLatin1Char(' ')
                            + event.message.left(90).replace(QLatin1Char('\n'), QLatin1Char(' '));
        ++m_counts[key];
    }
    QStringList mostFrequent(int count) const
    {
        std::lock_guard lock(m_mutex);
        QList<QPair<qint64, QString>> entries;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
            entries.append({it.value(), it.key()});
        // Highest count first. Entries with equal counts come in no fixed order, as the hash they
        // are read from has none.
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList lines;
        for (qsizetype i = 0; i < std::min<qsizetype>(count, entries.size()); ++i)
            lines << QStringLiteral("%1  %2").arg(entries.at(i).first, 7).arg(entries.at(i).second);
        return lines;
    }

private:
    // Mutable so that the const method mostFrequent can lock it too.
    mutable std::mutex m_mutex;
    QHash<QString, qint64> m_counts;
};

// Names a node by the child indices leading to it from the root: "/" is the root itself and "/0/1"
// the second child of its first child. A node without a parent also gives "/", so callers that
// move or delete a node ask for its path beforehand.
QString nodePath(const VLDTopicNode *node)
{
    QStringList indices;
    for (const VLDTopicNode *each = node; each;) {
        const NodePtr parent = each->parent();
        if (!parent)
            break;
        // Stays -1 if the parent does not list the node among its children, which makes such a
        // break visible in the step list.
        qsizetype index = -1;
        for (qsizetype i = 0; i < parent->children().size(); ++i) {
            if (parent->children().at(i).get() == each)
                index = i;
        }
        indices.prepend(QString::number(index));
        each = parent.get();
    }
    return QLatin1Char('/') + indices.join(QLatin1Char('/'));
}

// Where two texts first differ, with some context on each side.
QString firstDifference(const QString &expected, const QString &actual)
{
    // Stops at the first differing character, or at the end of the shorter text when one text
    // begins with the other.
    qsizetype at = 0;
    while (at < expected.size() && at < actual.size() && expected.at(at) == actual.at(at))
        ++at;
    // Shows up to 160 characters before the difference and 320 in all, so a difference at 1000
    // shows 840 to 1159. Near the start the window begins at 0.
    const qsizetype from = std::max<qsizetype>(0, at - 160);
    // Both texts go in with one call, since with chained calls a "%3" inside the expected text
    // would be taken for a placeholder.
    return QStringLiteral("first difference at character %1\n  expected: ...%2...\n  actual:   ...%3...")
        .arg(at)
        .arg(expected.mid(from, 320), actual.mid(from, 320));
}

// The XML in a form where what carries no meaning is gone: attributes in
// name order, and with `droppingEmpty` elements that hold nothing at all (no
// attribute, no text, no child left) or only the default image layout,
// which reading a file adds to some style and view records; with
// `ignoringLayout` without the places the layout writes.  One element a
// line, indented by depth.
QString canonicalXML(const QString &xml, bool droppingEmpty, bool ignoringLayout)
{
    // What the layout writes as it places topics, outside undo.
    static const QSet<QString> layoutAttributes = {QStringLiteral("location"),
                                                   QStringLiteral("previous-children-displacement"),
                                                   QStringLiteral("previous-children-height"),
                                                   QStringLiteral("previous-layout-angle"),
                                                   QStringLiteral("baseline-offset"),
                                                   QStringLiteral("x-offset"),
                                                   QStringLiteral("y-offset"),
                                                   QStringLiteral("pushed-by-node")};
    // One element being read: its start tag with the sorted attributes, and the finished lines of
    // its text and children. End tags are not written, as the indentation already shows where an
    // element ends.
    struct Element
    {
        QString head;
        QStringList body;
    };
    QXmlStreamReader reader(xml);
    // The elements begun but not yet ended, outermost first. Its size is the current depth and
    // gives the indentation.
    QList<Element> open;
    QStringList top;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            QStringList attributes;
            // Values are joined without escaping, because the result is for comparing and for
            // people to read, not for parsing again.
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                if (!ignoringLayout || !layoutAttributes.contains(attribute.qualifiedName().toString()))
                    attributes << attribute.qualifiedName().toString() + QStringLiteral("=\"")
                                      + attribute.value().toString() + QLatin1Char('"');
            attributes.sort();
            Element element;
            // Indented by the depth before the element is added to the open ones, so its text and
            // children come out one space further in.
            element.head = QString(open.size(), QLatin1Char(' ')) + QLatin1Char('<') + reader.qualifiedName().toString()
                           + (attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes.join(QLatin1Char(' ')))
                           + QLatin1Char('>');
            open.append(element);
            break;
        }
        case QXmlStreamReader::Characters:
            // White space between elements, such as line breaks from formatting, is left out.
            if (!open.isEmpty() && !reader.isWhitespace())
                open.last().body << QString(open.size(), QLatin1Char(' ')) + reader.text().toString();
            break;
        case QXmlStreamReader::EndElement: {
            const Element element = open.takeLast();
            // Judged when the element ends, after its children have been kept or dropped. A parent
            // whose one child was dropped is thus empty as well and goes too, so chains of empty
            // elements vanish from the inside out. An equals sign in the start tag means that at
            // least one attribute is left.
            const bool empty = element.body.isEmpty()
                               && (!element.head.contains(QLatin1Char('='))
                                   || element.head.endsWith(QStringLiteral(" layout-mode=\"Fit\">")));
            QStringList &into = open.isEmpty() ? top : open.last().body;
            if (!(droppingEmpty && empty))
                into << element.head << element.body;
            break;
        }
        default:
            break;
        }
    }
    // The whole input goes into the result, so two different unreadable texts cannot come out
    // equal.
    if (reader.hasError())
        return QStringLiteral("unreadable XML: ") + reader.errorString() + QLatin1Char('\n') + xml;
    return top.join(QLatin1Char('\n'));
}

// An empty text counts as written, since write returns 0 for it and -1 on an error.
bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// Answers every alert with its first button, keeping nothing.
class FirstButtonAlerts : public VLAlertPresenter
{
public:
    // Nobody is there to answer an alert during a long run, and a modal one would hold it up.
    int runModal(VLAlert &) override { return FirstButtonReturn; }
};

} // namespace

struct VLMapSoak::Impl
{
    // A replay overwrites parts of this with the settings recorded for the failed round.
    VLMapSoakOptions options;
    QTemporaryDir work;
    std::shared_ptr<VLPersistentDocument> document;
    // Built on a plain pointer to the document, so it has to go first. close() sees to that, and
    // its place after the document among the members gives the same order on destruction.
    std::shared_ptr<VLMainWindowController> controller;
    std::shared_ptr<WarningCounter> warnings = std::make_shared<WarningCounter>();
    // Source of the choices within a round, seeded afresh by runRound. One draw more or less
    // changes what follows in that round, so steps recorded earlier would no longer match a
    // replay.
    std::mt19937_64 random;
    // The current round's steps, skipped ones included, so its size tells a replay how many to
    // take.
    QStringList stepLog;
    VLMapSoakResult result;
    QElapsedTimer editTimer;
    qint64 editNanoseconds = 0;
    // The size the map is steered back to by chooseAction. It is written to replay.txt because
    // another value would give the actions other weights and lead to other steps.
    int initialTopics = 0;
    // The folder of the latest failure, by which fail() tells a second failure in the same round
    // from the first in a new one.
    QString failedRoundFolder;
    // The kind of the step being taken, for a step that throws.
    QString currentAction;

    // --- The document and its window --------------------------------------------------------

    bool open(const QString &path, QString *error)
    {
        // The new document is read completely before the old one is closed. If reading fails, the
        // old document and its controller stay open and the caller can still use them.
        auto opened = std::make_shared<VLPersistentDocument>();
        VLError readError;
        if (!opened->readFromURL(path, QStringLiteral("vl5"), &readError)) {
            *error = readError.description();
            opened->close();
            return false;
        }
        close();
        document = opened;
        controller = std::make_shared<VLMainWindowController>(document.get());
        if (options.window)
            controller->showWindow();
        else
            // What loading the window would give the commands: the model they act on.
            controller->setVellumarDocument(document->vellumarDocument());
        // Lets what opening has queued run now, so it does not land in the first step.
        settle();
        return true;
    }
    void close()
    {
        // The controller goes before the document it points to. Events still queued are handled in
        // between, while the document exists, and the deferred deletions are carried out at the
        // end. With nothing open both blocks are passed over, so calling this twice does no harm.
        if (controller) {
            controller->prepareForDocumentClosing();
            controller->prepareForRemoval();
            controller.reset();
        }
        settle();
        if (document) {
            document->close();
            document.reset();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Lets the event loop close the step's undo group (and, with a window,
    // take the notices and the layout's results) as it would between two
    // user actions.
    static void settle()
    {
        // Handling one event can post another, so a single pass may leave some behind. The fixed
        // number of passes keeps this from running on when events keep posting more.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    QString xml() const { return document->documentXML()->XMLString(); }
    // Whether two states of the document are the same, and if not their
    // canonical forms for the report.  With the window shown the layout
    // places topics anew as it goes, so places are left out.
    bool same(const QString &a, const QString &b, bool droppingEmpty, QString *canonicalA, QString *canonicalB) const
    {
        // Equal text is the usual and quick case. The two canonical forms are filled in only when
        // the texts differ, so callers read them only after a false result.
        if (a == b)
            return true;
        *canonicalA = canonicalXML(a, droppingEmpty, options.window);
        *canonicalB = canonicalXML(b, droppingEmpty, options.window);
        return *canonicalA == *canonicalB;
    }
    VLDMap *map() const { return document->vellumarDocument()->selectedMap(); }
    VLUndoManager *undo() const { return document->undoManager(); }

    bool save(const QString &path, QString *error)
    {
        VLError saveError;
        if (!document->saveToURL(path, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &saveError)) {
            *error = saveError.description();
            return false;
        }
        return true;
    }

    // --- Random choices ------------------------------------------------------------------------

    int below(int count) { return count <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, count - 1)(random)); }
    // True with probability p, at the cost of one draw.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
    template <class T>
    T pick(const QList<T> &list)
    {
        // An empty list gives a default value, which for nodes is a null pointer that callers test
        // before use. With a single entry nothing is drawn, as below returns 0 straight away.
        return list.isEmpty() ? T() : list.at(below(int(list.size())));
    }
    QString title()
    {
        QStringList words;
        // One to four words, some of which contain spaces or line breaks of their own.
        const int count = 1 + below(4);
        for (int i = 0; i < count; ++i)
            words << QString::fromUtf8(Words[below(int(std::size(Words)))]);
        return words.join(QLatin1Char(' '));
    }

    QList<NodePtr> nodes(const std::function<bool(const NodePtr &)> &keep)
    {
        QList<NodePtr> kept;
        // Keeps the order of the tree, so the same map gives the same list and the same draw picks
        // the same node. Link lines are left out, and a step that needs them asks the map.
        for (const NodePtr &node : map()->rootTopicNode()->selfAndAllSubtopics()) {
            if (!node->isLinkLine() && keep(node))
                kept << node;
        }
        return kept;
    }
    static bool isPlainTopic(const NodePtr &node)
    {
        // Asking for a parent rules out the root, which can be neither moved nor given a sibling.
        return node->isDefaultTopicType() && node->parent() && node->topic();
    }
    // Asked of the node that is to receive a child: one at level 7 may still take one, one at
    // level 8 may not.
    static bool isShallow(const NodePtr &node) { return node->level() < MaximumLevel; }
    // The number of nodes in each branch, in one pass.
    QHash<const VLDTopicNode *, int> branchSizes()
    {
        QHash<const VLDTopicNode *, int> sizes;
        const QList<NodePtr> tree = map()->rootTopicNode()->selfAndAllSubtopics();
        // Walks the list backwards so that the children's sizes are known when their parent's turn
        // comes. This needs the tree listed with parents before their children. A node with two
        // leaves gets 1 + 1 + 1 = 3.
        for (auto it = tree.crbegin(); it != tree.crend(); ++it) {
            int size = 1;
            for (const NodePtr &child : (*it)->children())
                size += sizes.value(child.get());
            sizes.insert(it->get(), size);
        }
        return sizes;
    }
    // Replaces the selection, which is what the window commands act on.
    void select(const QList<NodePtr> &selection)
    {
        map()->clearSelectedTopicNodes();
        for (const NodePtr &node : selection)
            map()->addTopicNodeToSelection(node.get());
    }

    // --- One step ----------------------------------------------------------------------------------

    enum class Action {
        AddChild,
        NewSubtopic,
        NewSibling,
        Delete,
        Move,
        MoveByKey,
        Rename,
        Style,
        CopyPaste,
        LinkLine,
        ExpandCollapse,
        Group,
        Ungroup,
        Undo,
        Redo
    };

    // Draws an action by weight, with weights that depend on how far the map has moved from its
    // starting size.
    Action chooseAction(int topicCount)
    {
        struct Weight
        {
            Action action;
            int weight;
        };
        // A map that shrank far below its start grows again, and the other way round.
        const bool small = topicCount < std::max(8, initialTopics / 2);
        // A start of 200 topics gives small below 100 and large above 400. For a start of 10 the
        // fixed limits apply instead: below 8 and above 40.
        const bool large = topicCount > std::max(40, initialTopics * 2);
        // With the map at a normal size the weights add up to 92, so an undo has a chance of 10 in
        // 92. The order of the entries matters for replays, because the draw is matched against
        // them from top to bottom.
        const Weight weights[] = {
            {Action::AddChild, large   ? 1
                               : small ? 24
                                       : 8},
            {Action::NewSubtopic, large   ? 1
                                  : small ? 12
                                          : 5},
            {Action::NewSibling, large   ? 1
                                 : small ? 12
                                         : 5},
            {Action::Delete, small   ? 0
                             : large ? 20
                                     : 5},
            {Action::Move, 8},
            {Action::MoveByKey, 6},
            {Action::Rename, 8},
            {Action::Style, 8},
            {Action::CopyPaste, large ? 0 : 4},
            {Action::LinkLine, 4},
            {Action::ExpandCollapse, 8},
            {Action::Group, 4},
            {Action::Ungroup, 4},
            {Action::Undo, 10},
            {Action::Redo, 5},
        };
        // Left-out actions keep their share of the draw, as skipped steps,
        // so that the other choices stay what they are for the seed.
        int total = 0;
        for (const Weight &w : weights)
            total += w.weight;
        // Takes a number below the total and subtracts weights until it falls inside one. A draw
        // of 20 loses 8, 5 and 5 to the three adding actions, and the remaining 2 is below
        // Delete's 5, so Delete is chosen. An entry of weight 0 can never match.
        int at = below(total);
        for (const Weight &w : weights) {
            if (at < w.weight)
                return w.action;
            at -= w.weight;
        }
        // Not reached, because the draw is smaller than the sum of the weights.
        return Action::Rename;
    }
    static const char *actionName(Action action)
    {
        // Indexed by the enum's value, so both lists must keep the same order. The same words are
        // what the leftOut option is compared with.
        static const char *const names[] = {"add",     "subtopic", "sibling", "delete", "move",
                                            "movekey", "rename",   "style",   "paste",  "link",
                                            "expand",  "group",    "ungroup", "undo",   "redo"};
        return names[int(action)];
    }

    // Makes one user action and names it for the step list; "skip" when the
    // document offered nothing to act on.
    QString step()
    {
        const NodePtr root = map()->rootTopicNode();
        const QList<NodePtr> all = nodes([](const NodePtr &) { return true; });
        // The count includes the root but no link lines.
        const Action action = chooseAction(int(all.size()));
        // Recorded before anything is done, so that runRound can name the action if it throws.
        currentAction = QLatin1String(actionName(action));
        // Each step starts without a selection; those that use a window command make their own.
        map()->clearSelectedTopicNodes();
        if (options.leftOut.contains(QLatin1String(actionName(action))))
            return QStringLiteral("skip");
        switch (action) {
        case Action::AddChild: {
            // The parent must both accept children and lie above the depth limit.
            const NodePtr parent = pick(nodes([](const NodePtr &n) { return n->canAddChild() && isShallow(n); }));
            if (!parent)
                break;
            const QString text = title();
            parent->createChildOfType(VLDTopicNode::TopicType, text);
            return QStringLiteral("add child of %1 titled \"%2\"").arg(nodePath(parent.get()), text);
        }
        case Action::NewSubtopic:
        case Action::NewSibling: {
            const bool sibling = action == Action::NewSibling;
            // A sibling needs a node that has a parent and goes to the same level, so depth is not
            // checked. A subtopic goes one level down, so for it the depth is checked.
            const NodePtr node = pick(nodes([sibling](const NodePtr &n) {
                return sibling ? isPlainTopic(n) && n->canAddSibling() : n->canAddChild() && isShallow(n);
            }));
            if (!node)
                break;
            select({node});
            if (sibling)
                controller->createSiblingNode();
            else
                controller->createChildNode();
            return QStringLiteral("%1 of %2 (window command)")
                .arg(sibling ? QStringLiteral("new sibling") : QStringLiteral("new subtopic"), nodePath(node.get()));
        }
        case Action::Delete: {
            // Keeps one deletion from taking most of the map. Branches of up to 20 nodes may go,
            // or up to a tenth of a larger map: 50 nodes out of 500.
            const int limit = std::max(20, int(all.size()) / 10);
            const QHash<const VLDTopicNode *, int> sizes = branchSizes();
            const QList<NodePtr> candidates =
                nodes([limit, &sizes](const NodePtr &n) { return n->parent() && sizes.value(n.get()) <= limit; });
            const QList<NodePtr> lines = map()->linkLines();
            QList<NodePtr> selection;
            // Link lines come from the map's own list, as nodes() leaves them out.
            if (!lines.isEmpty() && chance(0.3))
                selection << pick(lines);
            // The two picks are independent, so they can be the same node, or one can lie inside
            // the other's branch.
            for (int i = chance(0.3) ? 2 : 1; i > 0 && !candidates.isEmpty(); --i)
                selection << pick(candidates);
            if (selection.isEmpty())
                break;
            QStringList names;
            // The names are collected before the deletion, since paths and indices mean something
            // else afterwards.
            for (const NodePtr &node : selection)
                names << (node->isLinkLine() ? QStringLiteral("link line %1").arg(map()->linkLines().indexOf(node))
                                             : nodePath(node.get()));
            select(selection);
            controller->delete_();
            return QStringLiteral("delete %1 (window command)").arg(names.join(QStringLiteral(", ")));
        }
        case Action::Move: {
            const NodePtr child = pick(nodes(isPlainTopic));
            if (!child)
                break;
            // The target may be neither the child itself nor anything below it, as that would make
            // the branch its own ancestor.
            const NodePtr target = pick(nodes([&child](const NodePtr &n) {
                return n->canAddChild() && isShallow(n) && n != child && !n->isDescendantOf(child.get());
            }));
            if (!target)
                break;
            // Counted without the child, as a drop among its own siblings is.
            const int index = below(target->countOfChildren() + (child->parent() == target ? 0 : 1));
            // Put together before the move, which changes the paths of the child and possibly of
            // the target.
            const QString text =
                QStringLiteral("move %1 to %2 at %3").arg(nodePath(child.get()), nodePath(target.get())).arg(index);
            child->parent()->moveChild(child, target, index);
            return text;
        }
        case Action::MoveByKey: {
            // Indenting takes the node one level down, so one already at the limit is not chosen.
            const NodePtr node = pick(nodes([](const NodePtr &n) { return isPlainTopic(n) && isShallow(n); }));
            if (!node)
                break;
            const QString path = nodePath(node.get());
            // Chooses the command and also its name in the list below, so both must stay in the
            // same order.
            const int key = below(4);
            if (key == 0)
                node->moveUp();
            else if (key == 1)
                node->moveDown();
            else if (key == 2)
                node->indent();
            else
                node->outdent();
            const char *const names[] = {"move up", "move down", "indent", "outdent"};
            return QStringLiteral("%1 %2").arg(QLatin1String(names[key]), path);
        }
        case Action::Rename: {
            const NodePtr node = pick(nodes([](const NodePtr &n) { return n->topic() != nullptr; }));
            if (!node)
                break;
            const QString text = title();
            // Goes straight to the topic, without a selection or a window command.
            node->topic()->setPlainTextTitle(text);
            return QStringLiteral("rename %1 to \"%2\"").arg(nodePath(node.get()), text);
        }
        case Action::Style: {
            const NodePtr node = pick(nodes([](const NodePtr &n) { return n->isDefaultTopicType() && n->view(); }));
            if (!node)
                break;
            const auto view = node->view();
            const QString path = nodePath(node.get());
            // The switch, the number and the key are drawn every time, even though one of the two
            // values is then not used. The number of draws is thus the same whichever key comes
            // up.
            const bool on = chance(0.5);
            // From 0.5 to 6.0 in steps of 0.5.
            const double number = 0.5 + below(12) * 0.5;
            const int which = below(7);
            const char *const keys[] = {"drawsFill",   "drawsStroke",     "strokeWidth", "drawsGlassyEffect",
                                        "drawsShadow", "drawsReflection", "shadowRadius"};
            // Entries 2 and 6, the stroke width and the shadow radius, take the number and the
            // others take on or off.
            const QVariant value = (which == 2 || which == 6) ? QVariant(number) : QVariant(on);
            // The first four keys are set by name on the view. The other three belong to its
            // effect style and go through its setters.
            if (which < 4)
                view->setValueForKey(value, QLatin1String(keys[which]));
            else if (which == 4)
                view->effectStyle()->setDrawsShadow(value);
            else if (which == 5)
                view->effectStyle()->setDrawsReflection(value);
            else
                view->effectStyle()->setShadowRadius(value);
            return QStringLiteral("style %1 %2=%3").arg(path, QLatin1String(keys[which]), value.toString());
        }
        case Action::CopyPaste: {
            const QHash<const VLDTopicNode *, int> sizes = branchSizes();
            // The size limit keeps repeated pasting from doubling a large branch over and over.
            const NodePtr source = pick(nodes(
                [&sizes](const NodePtr &n) { return isPlainTopic(n) && sizes.value(n.get()) <= MaximumCopiedBranch; }));
            const NodePtr target = pick(nodes([](const NodePtr &n) { return n->canAddChild() && isShallow(n); }));
            if (!source || !target)
                break;
            // The copy is complete before anything is pasted, so the target may lie inside the
            // branch being copied.
            const QVariantMap copied = map()->dictionaryRepresentationOfTopicsInArray({source.get()});
            target->pasteTopicNodesFromDictionary(copied);
            return QStringLiteral("copy %1 and paste into %2").arg(nodePath(source.get()), nodePath(target.get()));
        }
        case Action::LinkLine: {
            if (map()->linkLines().size() >= MaximumLinkLines)
                break;
            const QList<NodePtr> ends = nodes([](const NodePtr &n) { return n->isDefaultTopicType(); });
            const NodePtr start = pick(ends);
            const NodePtr end = pick(ends);
            // Two picks can give the same node, and a line from a topic to itself is not tried.
            if (!start || !end || start == end)
                break;
            VLDTopicNode::createLinkLineFromTopicNode(start, end);
            return QStringLiteral("link line from %1 to %2").arg(nodePath(start.get()), nodePath(end.get()));
        }
        case Action::ExpandCollapse: {
            const NodePtr node = pick(nodes([](const NodePtr &n) { return n->view() != nullptr; }));
            if (!node)
                break;
            // Always the opposite of the present state, so the step has something to change.
            const bool expand = !node->view()->isExpanded();
            node->view()->setIsExpanded(expand);
            return QStringLiteral("%1 %2").arg(expand ? QStringLiteral("expand") : QStringLiteral("collapse"),
                                               nodePath(node.get()));
        }
        case Action::Group: {
            const NodePtr parent =
                pick(nodes([](const NodePtr &n) { return isShallow(n) && !n->orderedChildrenTopics().isEmpty(); }));
            if (!parent)
                break;
            const QList<NodePtr> children = parent->orderedChildrenTopics();
            // Picks one to three neighbouring children, fewer near the end of the list. With 5
            // children and a first index of 3, at most 2 are left to take.
            const int first = below(int(children.size()));
            const int count = std::min(int(children.size()) - first, 1 + below(3));
            const QList<NodePtr> selection = children.mid(first, count);
            QStringList names;
            for (const NodePtr &node : selection)
                names << nodePath(node.get());
            select(selection);
            controller->group();
            return QStringLiteral("group %1 (window command)").arg(names.join(QStringLiteral(", ")));
        }
        case Action::Ungroup: {
            // A topic without children would leave nothing to release.
            const NodePtr node = pick(nodes([](const NodePtr &n) { return isPlainTopic(n) && n->hasChildren(); }));
            if (!node)
                break;
            select({node});
            controller->ungroup();
            return QStringLiteral("ungroup %1 (window command)").arg(nodePath(node.get()));
        }
        case Action::Undo:
            // Steps taken back here and not redone stay on the redo stack, which is why runRound
            // counts the undo steps at the end and does not use the number of steps taken.
            if (!undo()->canUndo())
                break;
            controller->undoChanges();
            return QStringLiteral("undo");
        case Action::Redo:
            if (!undo()->canRedo())
                break;
            controller->redoChanges();
            return QStringLiteral("redo");
        }
        // Reached when a case found nothing to act on. A skipped step still counts towards the
        // round, so its length stays as planned.
        return QStringLiteral("skip");
    }

    // --- Rounds ------------------------------------------------------------------------------------

    // Leaves what a failing round needs to be replayed and says so.
    void fail(qint64 round, const QString &startPackage, const QString &check, const QString &what,
              const QString &expected = QString(), const QString &actual = QString())
    {
        ++result.failedRounds;
        const quint64 seedOfRound = roundSeed(options.seed, round);
        QString folder;
        if (!options.failureFolder.isEmpty()) {
            folder =
                QDir(options.failureFolder).filePath(QStringLiteral("seed-%1-round-%2").arg(options.seed).arg(round));
            // The first failure of a round clears what an earlier run left under the same name.
            // Later failures of that round add their files to the folder.
            if (failedRoundFolder != folder)
                QDir(folder).removeRecursively();
            failedRoundFolder = folder;
            QDir().mkpath(folder);
            // copy does not overwrite, so a second failure in the round keeps the package already
            // there.
            QFile::copy(startPackage, QDir(folder).filePath(QStringLiteral("start.vl5")));
            // The keys are read back by replay(), so a change here needs the same change there.
            // The number of steps includes the line logged for a step that threw, which makes a
            // replay reach that step again.
            writeText(QDir(folder).filePath(QStringLiteral("replay.txt")),
                      QStringLiteral("seed=%1\nround=%2\nroundSeed=%3\nsteps=%4\nwindow=%5\ntopics=%6\nleftOut=%7\n")
                          .arg(options.seed)
                          .arg(round)
                          .arg(seedOfRound)
                          .arg(stepLog.size())
                          .arg(options.window ? 1 : 0)
                          .arg(initialTopics)
                          .arg(options.leftOut.join(QLatin1Char(','))));
            writeText(QDir(folder).filePath(QStringLiteral("steps.txt")),
                      stepLog.join(QLatin1Char('\n')) + QLatin1Char('\n'));
            // Null means that the check has no texts to show. An empty text that was passed in is
            // still written, as it may be the finding itself.
            if (!expected.isNull() || !actual.isNull()) {
                writeText(QDir(folder).filePath(check + QStringLiteral("-expected.xml")), expected);
                writeText(QDir(folder).filePath(check + QStringLiteral("-actual.xml")), actual);
            }
        }
        QTextStream err(stderr);
        err << "SOAK FAILURE: " << what << " in round " << round << " (seed " << options.seed << ", round seed "
            << seedOfRound << ")\n";
        if (!expected.isNull() || !actual.isNull())
            err << firstDifference(expected, actual) << "\n";
        err << "Steps of the round:\n";
        for (qsizetype i = 0; i < stepLog.size(); ++i)
            err << "  " << (i + 1) << ". " << stepLog.at(i) << "\n";
        if (!folder.isEmpty())
            err << "Start package and steps left in " << folder << "\nReplay: vl_soak --replay '" << folder << "'\n";
        else
            err << "Replay: vl_soak --seed " << options.seed << " (give --failures DIR to keep the round)\n";
        err.flush();
    }

    // Takes `count` steps back (or forth) through the window's Undo (Redo);
    // false, with what happened, when a step does not move the stack.
    bool unwind(bool undoing, int count, QString *stuck)
    {
        for (int i = 0; i < count; ++i) {
            // The stack's size before the step, compared with its size afterwards to see that the
            // step did anything.
            const int before = undoing ? undo()->undoCount() : undo()->redoCount();
            // Read beforehand, because after the command the stack offers the name of another
            // step.
            const QString name = undoing ? undo()->undoActionName() : undo()->redoActionName();
            if (undoing)
                controller->undoChanges();
            else
                controller->redoChanges();
            // The counts are read after the events have run, so that work put off by the command
            // is included.
            settle();
            const int after = undoing ? undo()->undoCount() : undo()->redoCount();
            // Stops at the first step without progress, since repeating it would only hide where
            // the trouble began.
            if (after >= before) {
                *stuck = QStringLiteral("%1 \"%2\" (%3 of %4) left %5 steps to %1 where there were %6")
                             .arg(undoing ? QStringLiteral("undo") : QStringLiteral("redo"), name)
                             .arg(i + 1)
                             .arg(count)
                             .arg(after)
                             .arg(before);
                return false;
            }
        }
        return true;
    }

    // One round on the open document, which was just read from
    // `startPackage`; on success `nextPackage` holds its end and is open.
    bool runRound(qint64 round, int stepCount, const QString &startPackage, const QString &nextPackage)
    {
        random.seed(roundSeed(options.seed, round));
        stepLog.clear();
        // Makes an empty undo stack mean the start of this round, which the check after the steps
        // depends on.
        undo()->removeAllActions();
        const QString start = xml();
        try {
            for (int i = 0; i < stepCount; ++i) {
                // Times choosing, doing and settling the step. The checks at the end of the round
                // are not part of it.
                editTimer.start();
                const QString done = step();
                settle();
                editNanoseconds += editTimer.nsecsElapsed();
                // Logged after the step has returned, so a step that throws has no line of its own
                // and the handler below adds one.
                stepLog << done;
                ++result.steps;
                if (options.verbose)
                    std::printf("  %d. %s\n", i + 1, qPrintable(done));
            }
        } catch (const std::exception &exception) {
            stepLog << QStringLiteral("(the next step, of kind %1, threw: %2)")
                           .arg(currentAction, QString::fromLocal8Bit(exception.what()));
            fail(round, startPackage, QStringLiteral("step"), QStringLiteral("an exception escaped a step"));
            return false;
        }
        // Taken before the checks change the document, as the state that redo must arrive at.
        const QString end = xml();
        bool ok = true;
        QString expected;
        QString actual;
        // Undo and redo must give back every element as it was, empty ones too.
        try {
            QString stuck;
            // The round began with an empty stack; what it undid itself
            // and left undone stays on the redo stack, past the round's end.
            const int steps = undo()->undoCount();
            // Both must hold: each step moved the stack, and nothing is left to undo after them.
            if (!unwind(true, steps, &stuck) || undo()->canUndo()) {
                fail(round, startPackage, QStringLiteral("undo"),
                     QStringLiteral("undo stopped before the round's start: ") + stuck);
                ok = false;
            } else if (!same(start, xml(), false, &expected, &actual)) {
                fail(round, startPackage, QStringLiteral("undo"),
                     QStringLiteral("undoing back to the round's start did not give its XML"), expected, actual);
                // The round goes on after this failure, so that redo and saving are still tried
                // and reported. The next block redoes the same number of steps.
                ok = false;
            }
            if (!unwind(false, steps, &stuck)) {
                fail(round, startPackage, QStringLiteral("redo"),
                     QStringLiteral("redo stopped before the round's end: ") + stuck);
                ok = false;
            } else if (!same(end, xml(), false, &expected, &actual)) {
                fail(round, startPackage, QStringLiteral("redo"),
                     QStringLiteral("redoing to the round's end did not give its XML"), expected, actual);
                ok = false;
            }
        } catch (const std::exception &exception) {
            fail(round, startPackage, QStringLiteral("undo"),
                 QStringLiteral("an exception escaped undo or redo: %1").arg(QString::fromLocal8Bit(exception.what())));
            // The document may be anywhere between the two ends here, so saving it would say
            // nothing about the round.
            return false;
        }
        QString error;
        if (!save(nextPackage, &error)) {
            fail(round, startPackage, QStringLiteral("save"), QStringLiteral("saving failed: %1").arg(error));
            return false;
        }
        // Has to be read before open(), which closes this document and puts the reopened one in
        // its place.
        const QString saved = xml();
        if (!open(nextPackage, &error)) {
            fail(round, startPackage, QStringLiteral("reopen"),
                 QStringLiteral("the saved package did not open: %1").arg(error));
            return false;
        }
        // Reading completes some style records with empty elements.
        if (!same(saved, xml(), true, &expected, &actual)) {
            fail(round, startPackage, QStringLiteral("reopen"),
                 QStringLiteral("the reopened package differs from what was saved"), expected, actual);
            ok = false;
        }
        return ok;
    }

    bool replay()
    {
        QFile file(QDir(options.replayFolder).filePath(QStringLiteral("replay.txt")));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "No replay.txt in %s\n", qPrintable(options.replayFolder));
            return false;
        }
        QHash<QString, QString> values;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Splits at the first equals sign, so a value may contain more of them. Lines without
            // a key are passed over.
            const qsizetype at = line.indexOf('=');
            if (at > 0)
                values.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
        }
        options.seed = values.value(QStringLiteral("seed")).toULongLong();
        options.window = values.value(QStringLiteral("window")).toInt() != 0;
        // SkipEmptyParts makes an empty entry an empty list and not a list holding one empty name.
        options.leftOut = values.value(QStringLiteral("leftOut")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // With a folder set, a failure here would clear and rewrite the folder of this very seed
        // and round, which may be the one being replayed.
        options.failureFolder.clear();
        options.verbose = true;
        const qint64 round = values.value(QStringLiteral("round")).toLongLong();
        // The round works on a copy, so the recorded package stays as it is and can be replayed
        // again.
        const QString start = work.filePath(QStringLiteral("start.vl5"));
        QFile::copy(QDir(options.replayFolder).filePath(QStringLiteral("start.vl5")), start);
        QString error;
        if (!open(start, &error)) {
            std::fprintf(stderr, "The start package did not open: %s\n", qPrintable(error));
            return false;
        }
        // Taken from the record and not counted from the package: the round may have begun with a
        // map that had already grown or shrunk since the start of its run.
        initialTopics = values.value(QStringLiteral("topics")).toInt();
        std::printf("Replaying round %lld of seed %llu:\n", round, static_cast<unsigned long long>(options.seed));
        // The recorded number of steps ends the round where the original ended, with the same
        // checks after it.
        return runRound(round, values.value(QStringLiteral("steps")).toInt(), start,
                        work.filePath(QStringLiteral("end.vl5")));
    }
};

VLMapSoak::VLMapSoak(VLMapSoakOptions options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    // At least one step per round lets the run advance, and the upper limit keeps a whole round
    // within the undo stack.
    d->options.roundSteps = std::clamp(d->options.roundSteps, 1, MaximumRoundSteps);
}

VLMapSoak::~VLMapSoak()
{
    // Does nothing after a completed run, which has closed the document already.
    d->close();
}

bool VLMapSoak::generateMap(const QString &path, int topics, quint64 seed, QString *error)
{
    VLError made;
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"), &made);
    if (!document) {
        *error = made.description();
        return false;
    }
    // Seeded with the run's seed itself, so the same seed and number of topics give the same map.
    std::mt19937_64 random(seed);
    auto below = [&random](int count) { return int(std::uniform_int_distribution<int>(0, count - 1)(random)); };
    const NodePtr root = document->vellumarDocument()->selectedMap()->rootTopicNode();
    // Keeps the creation of the whole map off the undo stack. It is switched on again below,
    // before saving.
    document->undoManager()->disableUndoRegistration();
    root->topic()->setPlainTextTitle(QStringLiteral("Soak map"));
    // Taken from the front and added at the back, so the map fills level by level and stays broad.
    std::deque<NodePtr> parents{root};
    // The root is counted as the first topic, so a request for one topic adds none.
    for (int count = 1; count < topics && !parents.empty();) {
        const NodePtr parent = parents.front();
        parents.pop_front();
        // One to nine children for each parent, cut short when the wanted number is reached. For 5
        // topics and a draw of 7, the root gets 4.
        for (int children = 1 + below(9); children > 0 && count < topics; --children, ++count) {
            QStringList words;
            for (int i = 1 + below(3); i > 0; --i)
                words << QString::fromUtf8(Words[below(int(std::size(Words)))]);
            parents.push_back(parent->createChildOfType(VLDTopicNode::TopicType, words.join(QLatin1Char(' '))));
        }
    }
    document->undoManager()->enableUndoRegistration();
    document->undoManager()->removeAllActions();
    VLError saveError;
    const bool saved =
        document->saveToURL(path, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &saveError);
    if (!saved)
        *error = saveError.description();
    // Closed whether or not saving worked, as the caller opens the package afresh.
    document->close();
    return saved;
}

bool VLMapSoak::run(VLMapSoakResult *result)
{
    // Set before any document is opened, so an alert raised during opening is answered too.
    VLAlertPresenter::setSharedPresenter(std::make_shared<FirstButtonAlerts>());
    d->warnings->setThreshold(VLLogLevel::Warn);
    VLLogger::addAppender(d->warnings);
    QElapsedTimer total;
    total.start();
    bool ok = true;
    if (!d->options.replayFolder.isEmpty()) {
        ok = d->replay();
    } else {
        const QString generated = d->work.filePath(QStringLiteral("generated.vl5"));
        QString error;
        if (!generateMap(generated, d->options.topics, d->options.seed, &error) || !d->open(generated, &error)) {
            std::fprintf(stderr, "Could not make the map: %s\n", qPrintable(error));
            ok = false;
        } else {
            // Counted once, on the fresh map, and kept for the whole run as the size to stay near.
            d->initialTopics = int(d->map()->rootTopicNode()->selfAndAllSubtopics().size());
            QString start = generated;
            // Counts steps and not rounds. Skipped steps are among them.
            for (qint64 round = 0; d->result.steps < d->options.steps; ++round) {
                // The last round takes what remains: 200 steps in rounds of 90 make 90, 90 and 20.
                const int count = int(std::min<qint64>(d->options.roundSteps, d->options.steps - d->result.steps));
                // Two packages in turn: the round's start stays while its end is written.
                const QString next = d->work.filePath(QStringLiteral("round-%1.vl5").arg(round % 2));
                ++d->result.rounds;
                if (!d->runRound(round, count, start, next)) {
                    ok = false;
                    // Stops at the first failure unless told to go on, and also when there is no
                    // document left to go on with.
                    if (!d->options.keepGoing || !d->document)
                        break;
                    // Go on from wherever the failed round left the document.
                    QString error;
                    // Saving and reopening gives the next round what runRound expects: an open
                    // document that was just read from its start package. The file may replace one
                    // that the failed round wrote.
                    if (!d->save(next, &error) || !d->open(next, &error)) {
                        std::fprintf(stderr, "Could not go on after the failure: %s\n", qPrintable(error));
                        break;
                    }
                }
                start = next;
            }
        }
    }
    // Comes before the appender and the presenter are taken away, so warnings and alerts raised
    // while closing are still counted and answered.
    d->close();
    VLLogger::removeAppender(d->warnings);
    VLAlertPresenter::setSharedPresenter(nullptr);
    d->result.editSeconds = double(d->editNanoseconds) / 1e9;
    d->result.totalSeconds = double(total.nsecsElapsed()) / 1e9;
    d->result.frequentWarnings = d->warnings->mostFrequent(8);
    // The caller may pass null when the return value is enough.
    if (result)
        *result = d->result;
    return ok && d->result.failedRounds == 0;
}
