#include "converter/VLTextReader.h"

#include "converter/VLForeignFileReading.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <climits>

namespace {

struct TextLine
{
    int tabs = 0;
    int spaces = 0;
    QString text;
};

} // namespace

bool VLTextReader::read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    QByteArray bytes;
    if (!VLForeignFileReading::readFile(path, bytes, failure))
        return false;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes);
        document.warnings.append(QStringLiteral("%1 is not UTF-8 text: read as Latin-1").arg(path));
    }

    // Lines may end in CR LF or CR alone as well.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // The indentation unit of spaces is the file's own: the shortest run
    // that begins an indented line.
    QList<TextLine> lines;
    int spaceUnit = 0;
    for (QStringView raw : QStringView(text).split(QLatin1Char('\n'))) {
        TextLine line;
        qsizetype i = 0;
        for (; i < raw.size(); ++i) {
            if (raw.at(i) == QLatin1Char('\t'))
                ++line.tabs;
            else if (raw.at(i) == QLatin1Char(' '))
                ++line.spaces;
            else
                break;
        }
        line.text = raw.mid(i).trimmed().toString();
        if (line.text.isEmpty())
            continue;
        if (line.spaces > 0 && (spaceUnit == 0 || line.spaces < spaceUnit))
            spaceUnit = line.spaces;
        lines.append(line);
    }
    if (lines.isEmpty())
        return VLForeignFileReading::malformed(failure, path, QStringLiteral("text"),
                                               QStringLiteral("The file holds no text"));

    // Depths relative to the shallowest line; a line never lies more than
    // one level below the line before it.
    QList<int> depths;
    int shallowest = INT_MAX;
    for (const TextLine &line : lines) {
        const int depth = line.tabs + (spaceUnit > 0 ? line.spaces / spaceUnit : 0);
        depths.append(depth);
        shallowest = qMin(shallowest, depth);
    }
    int topLevel = 0;
    for (qsizetype i = 0; i < depths.size(); ++i) {
        depths[i] -= shallowest;
        if (i == 0)
            depths[i] = 0;
        else
            depths[i] = qMin(depths[i], depths[i - 1] + 1);
        if (depths[i] == 0)
            ++topLevel;
    }

    VLImportedMap map;
    VLForeignFileReading::TreeBounds bounds(path);
    // One line at the top is the central topic; several hang below one
    // named after the file.
    const bool singleTop = topLevel == 1;
    int levelOffset = 1;
    if (singleTop) {
        map.centralTopic.title = lines.first().text;
        levelOffset = 0;
    } else {
        map.centralTopic.title = QFileInfo(path).completeBaseName();
    }
    if (!bounds.enter(1, failure))
        return false;
    // The topics from the central one down to the last line's parent.
    std::vector<VLImportedTopic *> ancestors{&map.centralTopic};
    for (qsizetype i = singleTop ? 1 : 0; i < lines.size(); ++i) {
        const int level = depths[i] + levelOffset; // the central topic is level 0
        if (!bounds.enter(level + 1, failure))
            return false;
        ancestors.resize(size_t(level));
        VLImportedTopic *parent = ancestors.back();
        parent->children.emplace_back();
        VLImportedTopic &topic = parent->children.back();
        topic.title = lines.at(i).text;
        ancestors.push_back(&topic);
    }
    document.maps.push_back(std::move(map));
    return true;
}
