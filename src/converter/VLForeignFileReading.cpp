/*
 * Gives the importers of other programs' formats their common steps: loading a file within the
 * size limit, parsing it as XML, flattening HTML to plain text, reading colours and bounding the
 * topic tree. readXMLFile chains readFile, parseXML and a check of the root's name, and returns
 * null at the first step that fails, with the failure already set. Failures carry BadInput, but
 * the message separates a file that could not be read from one whose content is not valid.
 */
#include "converter/VLForeignFileReading.h"

#include "platform/VLError.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QFile>
#include <QFileInfo>

bool VLForeignFileReading::readFile(const QString &path, QByteArray &bytes, VLConverterFailure &failure)
{
    const QString message = QStringLiteral("The file %1 could not be read.").arg(path);
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return failure.set(VLConverterStatus::BadInput, message, QStringLiteral("No such file"));
    if (!file.open(QIODevice::ReadOnly))
        return failure.set(VLConverterStatus::BadInput, message, file.errorString());
    // The size is tested before loading so that a huge file never fills memory.
    if (file.size() > VLImportLimits::MaximumInputSize)
        return failure.set(VLConverterStatus::BadInput, message, QStringLiteral("The file is too large to import"));
    bytes = file.readAll();
    // readAll has no failure result of its own and returns whatever it got, so a read that broke
    // off midway is noticed only through the file's error state.
    if (file.error() != QFileDevice::NoError)
        return failure.set(VLConverterStatus::BadInput, message, file.errorString());
    return true;
}

std::shared_ptr<VLXMLDocument> VLForeignFileReading::parseXML(const QByteArray &bytes, const QString &path,
                                                              const QString &formatName, VLConverterFailure &failure)
{
    VLError error;
    auto document = VLXMLDocument::initWithData(bytes, VLXMLNodeOptionsNone, &error);
    // A document without a root element is refused as well, so callers can use rootElement without
    // testing it.
    if (!document || !document->rootElement()) {
        QString detail = error.localizedDescription().trimmed();
        if (const QVariant line = error.userInfo().value(VLError::LineNumberKey); line.isValid())
            detail = QStringLiteral("line %1: %2").arg(line.toString(), detail);
        malformed(failure, path, formatName, detail);
        return nullptr;
    }
    return document;
}

std::shared_ptr<VLXMLElement> VLForeignFileReading::readXMLFile(const QString &path, const QString &formatName,
                                                                const QString &rootName, VLConverterFailure &failure)
{
    QByteArray bytes;
    if (!readFile(path, bytes, failure))
        return nullptr;
    const auto xml = parseXML(bytes, path, formatName, failure);
    if (!xml)
        return nullptr;
    auto root = xml->rootElement();
    // The comparison is case-sensitive. It catches well-formed XML of some other kind before an
    // importer starts looking for elements that are not there.
    if (root->name() != rootName) {
        malformed(failure, path, formatName, QStringLiteral("The root element is not \"%1\"").arg(rootName));
        return nullptr;
    }
    return root;
}

bool VLForeignFileReading::malformed(VLConverterFailure &failure, const QString &path, const QString &formatName,
                                     const QString &detail)
{
    return failure.set(VLConverterStatus::BadInput,
                       QStringLiteral("The file %1 is not a valid %2 file.").arg(path, formatName), detail);
}

bool VLForeignFileReading::malformedArchive(VLConverterFailure &failure, const QString &path, const QString &formatName,
                                            const VLError &error)
{
    QString detail = error.localizedDescription();
    if (const QString reason = error.localizedFailureReason(); !reason.isEmpty())
        detail += QStringLiteral(" (") + reason + QLatin1Char(')');
    return malformed(failure, path, formatName, detail);
}

namespace {

bool isBlock(const QString &name)
{
    // These elements stand on lines of their own. Table cells are not among them, so the cells of
    // one row share a line.
    static const QStringList blocks{QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("li"),
                                    QStringLiteral("h1"), QStringLiteral("h2"),  QStringLiteral("h3"),
                                    QStringLiteral("h4"), QStringLiteral("h5"),  QStringLiteral("h6"),
                                    QStringLiteral("tr"), QStringLiteral("pre"), QStringLiteral("blockquote")};
    return blocks.contains(name.toLower());
}

// Walks the tree depth first and appends to one shared string. Spacing and line breaks are decided
// by how that string ends, so they come out right across element borders as well as inside one
// text node.
void appendText(const VLXMLNode &node, QString &out, int level)
{
    // Parsing bounds the nesting already; the walk keeps its own bound too.
    if (level > VLXMLDocument::MaximumElementDepth)
        return;
    if (node.kind() == VLXMLNode::TextKind) {
        for (const QChar c : node.stringValue()) {
            // A run of white space becomes one space, and none is added at the very start or after
            // a space or line break. "One", a line feed and three spaces, then "Two" gives "One
            // Two", even if the run is split between two nodes.
            if (c.isSpace()) {
                if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')) && !out.endsWith(QLatin1Char('\n')))
                    out.append(QLatin1Char(' '));
            } else {
                out.append(c);
            }
        }
        return;
    }
    const auto element = node.asElement();
    // Nodes that are neither text nor elements, such as comments, add nothing.
    if (!element)
        return;
    // The local name: XHTML inside other markup often carries a prefix.
    QString name = element->name().toLower();
    if (const qsizetype colon = name.indexOf(QLatin1Char(':')); colon >= 0)
        name.remove(0, colon + 1);
    if (name == QLatin1String("head") || name == QLatin1String("style") || name == QLatin1String("script"))
        return;
    if (name == QLatin1String("br")) {
        // Added unconditionally, unlike a block's line end, so two br elements in a row leave an
        // empty line between the texts.
        out.append(QLatin1Char('\n'));
        return;
    }
    const bool block = isBlock(name);
    // Ends the current line at most once. For two paragraphs "One" and "Two", the close of the
    // first adds the line feed and the opening of the second finds it there, giving "One" and
    // "Two" on adjacent lines.
    const auto endLine = [&out] {
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
            out.append(QLatin1Char('\n'));
    };
    // Needed before the children as well as after them: in "a<div>b</div>c" this call separates a
    // from b, and the later one separates b from c.
    if (block)
        endLine();
    for (const auto &child : element->children())
        appendText(*child, out, level + 1);
    if (block)
        endLine();
}

} // namespace

QString VLForeignFileReading::plainTextOfHTML(const VLXMLElement &element)
{
    QString out;
    // The walk starts at the children, so the passed element's own name has no effect, even if it
    // is one that would be skipped or treated as a block.
    for (const auto &child : element.children())
        appendText(*child, out, 1);
    // Each line is trimmed because a space can remain before a br: "One <br/>Two" arrives here
    // with a space ahead of the line feed. The last trim removes the line feed left by a closing
    // block.
    QStringList lines = out.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    return lines.join(QLatin1Char('\n')).trimmed();
}

QColor VLForeignFileReading::colorFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Only the "#rrggbb" form is taken. QColor by itself would also accept names such as "red" and
    // short forms such as "#f00"; here those give an invalid colour, which callers can test with
    // isValid. Seven characters with a wrong digit also end up invalid.
    if (trimmed.size() != 7 || !trimmed.startsWith(QLatin1Char('#')))
        return QColor();
    return QColor(trimmed);
}

// Call once for each topic, before descending into it. The count covers the whole tree and does
// not go down when a branch is left, so it limits wide trees while the level limits deep ones.
bool VLForeignFileReading::TreeBounds::enter(int level, VLConverterFailure &failure)
{
    if (level > VLImportLimits::MaximumDepth)
        return failure.set(VLConverterStatus::BadInput,
                           QStringLiteral("The file %1 nests its topics more than %2 levels deep.")
                               .arg(m_path)
                               .arg(VLImportLimits::MaximumDepth));
    // Counts first and compares afterwards, so exactly MaximumTopics topics are accepted and the
    // next one fails. A topic refused for its depth is not counted.
    if (++m_topics > VLImportLimits::MaximumTopics)
        return failure.set(VLConverterStatus::BadInput,
                           QStringLiteral("The file %1 holds more topics than Vellumar can import.").arg(m_path));
    return true;
}
