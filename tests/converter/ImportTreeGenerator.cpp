/*
 * Grows repeatable random topic trees and writes them as files for the readers to parse.
 * generateTree() makes titles, notes and folds from one seeded generator; generateMap() takes the
 * same tree and has decorate() add the rest from a second one. writeTree() picks a recursive
 * writer by format name, and the two xmind forms go through writeZip(). keepOnly() cuts a tree
 * down to what a format can carry, to serve as the expectation. The result depends on the order of
 * the random draws, so an added or moved draw changes what is generated after it.
 */
#include "ImportTreeGenerator.h"

#include "document/VLFileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <deque>

namespace importtest {

namespace {

// Some entries hold markup characters or letters beyond ASCII, which puts the writers' escaping
// and UTF-8 output to use. Changing the number or order of the entries changes the titles a seed
// gives.
const QStringList Words{QStringLiteral("alpha"),  QStringLiteral("beta"),       QStringLiteral("plan"),
                        QStringLiteral("goal"),   QStringLiteral("risk"),       QStringLiteral("team"),
                        QStringLiteral("R&D"),    QStringLiteral("caf\u00e9"),  QStringLiteral("na\u00efve"),
                        QStringLiteral("a<b"),    QStringLiteral("\"quoted\""), QStringLiteral("\u6570\u636e"),
                        QStringLiteral("launch"), QStringLiteral("review")};

// Words are drawn with repetition; a count of 0 gives an empty string.
QString words(QRandomGenerator &random, int count)
{
    QStringList out;
    // bounded() excludes its upper limit, so the index stays within the list.
    for (int i = 0; i < count; ++i)
        out.append(Words.at(int(random.bounded(quint32(Words.size())))));
    return out.join(QLatin1Char(' '));
}

// Replaces &, <, > and the double quote, so the result fits both element text and a double-quoted
// attribute: "R&D" becomes "R&amp;D".
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The number of leading tabs is the depth: none for the central topic, one for its children. Notes
// and folds have no place in this format and are dropped.
void writeText(const VLImportedTopic &topic, int depth, QByteArray &out)
{
    out += QByteArray(depth, '\t') + topic.title.toUtf8() + '\n';
    for (const VLImportedTopic &child : topic.children)
        writeText(child, depth + 1, out);
}

void writeOutline(const VLImportedTopic &topic, QByteArray &out)
{
    out += "<outline text=\"" + escaped(topic.title).toUtf8() + '"';
    // Escaping must come first, or the ampersand of "&#10;" would be escaped as well. A raw
    // newline would not survive, because an XML parser turns it into a space inside an attribute.
    if (!topic.notes.isEmpty())
        out += " _note=\"" + escaped(topic.notes).replace(QLatin1Char('\n'), QStringLiteral("&#10;")).toUtf8() + '"';
    out += ">";
    for (const VLImportedTopic &child : topic.children)
        writeOutline(child, out);
    out += "</outline>\n";
}

void writeNode(const VLImportedTopic &topic, QByteArray &out)
{
    // The tag stays open until the optional fold attribute has been added.
    out += "<node TEXT=\"" + escaped(topic.title).toUtf8() + '"';
    if (topic.folded)
        out += " FOLDED=\"true\"";
    out += ">\n";
    // Each line of the notes becomes a paragraph: "a\nb" gives "<p>a</p><p>b</p>".
    if (!topic.notes.isEmpty()) {
        out += "<richcontent TYPE=\"NOTE\"><html><head/><body>";
        for (const QString &paragraph : topic.notes.split(QLatin1Char('\n')))
            out += "<p>" + escaped(paragraph).toUtf8() + "</p>";
        out += "</body></html></richcontent>\n";
    }
    for (const VLImportedTopic &child : topic.children)
        writeNode(child, out);
    out += "</node>\n";
}

// Strings go in unescaped here, because QJsonDocument escapes them when it writes the text.
QJsonObject jsonTopic(const VLImportedTopic &topic)
{
    QJsonObject object{{QStringLiteral("title"), topic.title}};
    if (!topic.notes.isEmpty())
        object.insert(QStringLiteral("notes"),
                      QJsonObject{{QStringLiteral("plain"), QJsonObject{{QStringLiteral("content"), topic.notes}}}});
    if (topic.folded)
        object.insert(QStringLiteral("branch"), QStringLiteral("folded"));
    QJsonArray attached;
    for (const VLImportedTopic &child : topic.children)
        attached.append(jsonTopic(child));
    // A leaf gets no "children" key rather than an empty array.
    if (!attached.isEmpty())
        object.insert(QStringLiteral("children"), QJsonObject{{QStringLiteral("attached"), attached}});
    return object;
}

void writeXMindTopic(const VLImportedTopic &topic, QByteArray &out)
{
    out += "<topic";
    if (topic.folded)
        out += " branch=\"folded\"";
    out += "><title>" + escaped(topic.title).toUtf8() + "</title>";
    // The newline between paragraphs can stay as it is, since element text keeps it, unlike an
    // attribute.
    if (!topic.notes.isEmpty())
        out += "<notes><plain>" + escaped(topic.notes).toUtf8() + "</plain></notes>";
    if (!topic.children.empty()) {
        out += "<children><topics type=\"attached\">";
        for (const VLImportedTopic &child : topic.children)
            writeXMindTopic(child, out);
        out += "</topics></children>";
    }
    out += "</topic>\n";
}

} // namespace

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure, just as a file that cannot be opened does.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool writeZip(const QString &entry, const QByteArray &bytes, const QString &path)
{
    // The entry is written to a temporary folder and packed from there by its relative name. No
    // subfolder is created, so the entry has to be a plain file name. The folder goes away on
    // return, after the archive has been made.
    QTemporaryDir folder;
    return writeFile(QDir(folder.path()).filePath(entry), bytes)
           && VLFileIO::compressFiles({entry}, folder.path(), path);
}

// The count includes the root, which is made in any case, so 0 or 1 gives a lone root.
VLImportedTopic generateTree(quint32 seed, int topics)
{
    QRandomGenerator random(seed);
    VLImportedTopic root;
    root.title = words(random, 2);
    // Breadth first, each inner topic with one to nine children.
    std::deque<VLImportedTopic *> inner{&root};
    int made = 1;
    // Each topic taken from the queue gets at least one child, so the queue cannot run dry before
    // the count is reached.
    while (made < topics && !inner.empty()) {
        VLImportedTopic *parent = inner.front();
        inner.pop_front();
        // Draws 1 to 9 and cuts the last family to fit. With 5 topics and a draw of 7, the root
        // gets min(7, 4) = 4 children and the loop ends.
        const int count = qMin(int(random.bounded(1, 10)), topics - made);
        parent->children.reserve(size_t(count));
        for (int i = 0; i < count; ++i, ++made) {
            VLImportedTopic &child = parent->children.emplace_back();
            child.title = words(random, int(random.bounded(1, 5)));
            // One topic in ten has notes; a second draw decides between one paragraph of five
            // words and two of three and four.
            if (random.bounded(10) == 0)
                child.notes =
                    random.bounded(2) ? words(random, 5) : words(random, 3) + QLatin1Char('\n') + words(random, 4);
        }
        // Pointers are taken once the family is complete, because growing the vector could move
        // its elements. The list is not extended afterwards, so they stay valid in the queue.
        for (VLImportedTopic &child : parent->children)
            inner.push_back(&child);
        // Just topics that received children get here, so a leaf is not folded. For the root the
        // test stops before the draw, so it stays open and uses up no random number.
        parent->folded = parent != &root && random.bounded(10) == 0;
    }
    return root;
}

namespace {

// The counter is shared through the whole recursion and raised before the children are visited:
// the root is g1, its first child g2, and that child's first child g3.
void decorate(VLImportedTopic &topic, QRandomGenerator &random, int &counter)
{
    static const QStringList units{QStringLiteral("Days"), QStringLiteral("Hours"), QStringLiteral("Weeks")};
    static const QStringList people{QStringLiteral("Ann"), QStringLiteral("Bo \u00d8"), QStringLiteral("C&D team")};
    topic.identifier = QStringLiteral("g%1").arg(++counter);
    // The counter makes each link distinct, and the "&" in it needs escaping in XML.
    if (random.bounded(10) == 0)
        topic.hyperlink = QStringLiteral("https://example.org/%1?a=1&b=2").arg(counter);
    if (random.bounded(8) == 0) {
        VLImportedTask &task = topic.task;
        // Days stop at 28, so the date is valid in any month.
        const QDateTime start(QDate(2026, 1 + int(random.bounded(12)), 1 + int(random.bounded(28))),
                              QTime(int(random.bounded(24)), int(random.bounded(60))));
        task.start = start;
        // One to thirty days after the start, so the due date does not come before it.
        task.due = start.addDays(1 + random.bounded(30));
        // Half steps from 0.5 to 20: a draw of 4 gives 5 / 2 = 2.5.
        task.duration = double(1 + random.bounded(40)) / 2;
        task.durationUnit = units.at(int(random.bounded(quint32(units.size()))));
        // Priorities run from 1 to 9 and percentages from 0 to 100, both ends included.
        task.priority = 1 + int(random.bounded(9));
        task.percentComplete = int(random.bounded(101));
        // Each person is drawn separately, so a task may have no resources or all three.
        for (const QString &person : people)
            if (random.bounded(2))
                task.resources.append(person);
    }
    for (VLImportedTopic &child : topic.children)
        decorate(child, random, counter);
}

// Follows the last child at each level. The pointer leads into the given tree and is good as long
// as that tree stays unchanged.
const VLImportedTopic *lastLeaf(const VLImportedTopic &topic)
{
    return topic.children.empty() ? &topic : lastLeaf(topic.children.back());
}

} // namespace

VLImportedMap generateMap(quint32 seed, int topics)
{
    VLImportedMap map;
    map.name = QStringLiteral("Generated");
    map.centralTopic = generateTree(seed, topics);
    // A generator of its own leaves the draws of generateTree() alone: the same seed and size give
    // the same titles, notes and folds with or without the decoration.
    QRandomGenerator random(seed + 1000);
    int counter = 0;
    decorate(map.centralTopic, random, counter);
    VLImportedTopic floating;
    floating.title = QStringLiteral("Loose end");
    floating.notes = QStringLiteral("Free standing");
    // Takes the number after the last topic of the tree, so 150 topics make this one g151.
    floating.identifier = QStringLiteral("g%1").arg(++counter);
    map.centralTopic.floatingTopics.push_back(floating);
    // Needs the identifiers that decorate() has set. A lone central topic has no children to join
    // and gets no line.
    if (!map.centralTopic.children.empty())
        map.linkLines.push_back({lastLeaf(map.centralTopic)->identifier, map.centralTopic.children.front().identifier});
    return map;
}

VLImportedTopic keepOnly(const VLImportedTopic &tree, Carried carried)
{
    // Starts from an empty topic, so identifiers, links, tasks, colours and floating topics stay
    // behind without being named here.
    VLImportedTopic kept;
    kept.title = tree.title;
    if (carried != Carried::Titles)
        kept.notes = tree.notes;
    if (carried == Carried::NotesAndFolds)
        kept.folded = tree.folded;
    for (const VLImportedTopic &child : tree.children)
        kept.children.push_back(keepOnly(child, carried));
    return kept;
}

bool writeTree(const VLImportedTopic &tree, const QString &format, const QString &path)
{
    QByteArray out;
    if (format == QLatin1String("txt")) {
        writeText(tree, 0, out);
        return writeFile(path, out);
    }
    if (format == QLatin1String("opml")) {
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head/><body>\n";
        writeOutline(tree, out);
        out += "</body></opml>\n";
        return writeFile(path, out);
    }
    // No XML declaration is written; the bytes are UTF-8, which XML assumes without one.
    if (format == QLatin1String("mm")) {
        out = "<map version=\"1.0.1\">\n";
        writeNode(tree, out);
        out += "</map>\n";
        return writeFile(path, out);
    }
    // The content is an array of sheets, here with a single one that holds the tree as its root
    // topic.
    if (format == QLatin1String("json.xmind")) {
        const QJsonArray sheets{QJsonObject{{QStringLiteral("title"), QStringLiteral("Generated")},
                                            {QStringLiteral("rootTopic"), jsonTopic(tree)}}};
        return writeZip(QStringLiteral("content.json"), QJsonDocument(sheets).toJson(), path);
    }
    // Any format name not matched above ends here and is written as the XML form.
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmap-content xmlns=\"urn:xmind:xmap:xmlns:content:2.0\">"
          "<sheet><title>Generated</title>";
    writeXMindTopic(tree, out);
    out += "</sheet></xmap-content>\n";
    return writeZip(QStringLiteral("content.xml"), out, path);
}

} // namespace importtest
