// The imported package writer writes the topics below each central topic as
// saved records rather than through the model: for every sample format, and
// a generated map with tasks, links, a floating topic and a link line, its
// package must read back as the same model as the one built topic by topic
// through the model, and hold the very same content but for the new
// identifiers.

#include "ImportDescription.h"
#include "ImportTreeGenerator.h"
#include "support/TestSupport.h"

#include "converter/VLConverterFormats.h"
#include "converter/VLImportedPackageWriter.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDTopicTaskData.h"
#include "platform/VLError.h"
#include "platform/VLUserDefaults.h"

#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// content.xml with each identifier replaced by its rank of first appearance.
std::string normalizedContent(const QString &package)
{
    VLError error;
    QString content =
        QString::fromUtf8(VLFileIO::dataForEntry(package, QStringLiteral("content.xml"), 1 << 28, &error));
    static const QRegularExpression identifier(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    QHash<QString, int> ranks;
    QString out;
    qsizetype done = 0;
    for (auto it = identifier.globalMatch(content); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(content).mid(done, match.capturedStart() - done);
        const auto rank = ranks.constFind(match.captured());
        out += QStringLiteral("#%1").arg(rank != ranks.constEnd() ? *rank
                                                                  : *ranks.insert(match.captured(), int(ranks.size())));
        done = match.capturedEnd();
    }
    out += QStringView(content).mid(done);
    // One record per line, so that a difference shows where it is.
    return out.replace(QStringLiteral("><"), QStringLiteral(">\n<")).toStdString();
}

struct WriterCase
{
    const char *name;
    const char *format; // empty: the generated map
};

void PrintTo(const WriterCase &writerCase, std::ostream *os)
{
    *os << writerCase.name;
}

class ImportedPackageWriting : public ::testing::TestWithParam<WriterCase>
{};

TEST_P(ImportedPackageWriting, SavesWhatTheModelWouldHaveSaved)
{
    VLImportedDocument imported;
    VLConverterFailure failure;
    if (*GetParam().format) {
        VLConverterFormats::Reader reader;
        ASSERT_TRUE(
            VLConverterFormats::readerFor(QLatin1String(GetParam().format), reader, failure)
            && reader(vltest::dataPath(QStringLiteral("import/") + QLatin1String(GetParam().name)), imported, failure))
            << failure.message.toStdString();
    } else {
        imported.maps.push_back(importtest::generateMap(9, 150));
        // Colours, the second side and titles the file leaves out or that
        // are empty, besides.
        VLImportedTopic &first = imported.maps.front().centralTopic.children.front();
        first.textColor = QColor(QStringLiteral("#123456"));
        first.fillColor = QColor(QStringLiteral("#abcdef"));
        first.secondSide = true;
        first.children.emplace_back().title = QString();
        first.children.emplace_back().title = QStringLiteral("");
        imported.maps.push_back(importtest::generateMap(10, 30));
        imported.maps.back().centralTopic.folded = true;
    }
    QTemporaryDir folder;
    const QString written = folder.filePath(QStringLiteral("written.vl5"));
    const QString reference = folder.filePath(QStringLiteral("reference.vl5"));
    // A new topic takes the duration unit used last (the user's setting):
    // both start from one, and neither changes it.
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(QStringLiteral("Minutes"), VLDTopicTaskData::LastUsedDurationUnitsKey);
    const bool writtenOk = VLImportedPackageWriter::write(imported, written, failure);
    const QString afterWrite = defaults.stringForKey(VLDTopicTaskData::LastUsedDurationUnitsKey);
    const bool referenceOk = VLImportedPackageWriter::writeThroughModel(imported, reference, failure);
    const QString afterReference = defaults.stringForKey(VLDTopicTaskData::LastUsedDurationUnitsKey);
    defaults.removeObjectForKey(VLDTopicTaskData::LastUsedDurationUnitsKey);
    ASSERT_TRUE(writtenOk && referenceOk) << failure.detail.toStdString();
    EXPECT_EQ(afterWrite, QStringLiteral("Minutes"));
    EXPECT_EQ(afterReference, QStringLiteral("Minutes"));

    const QStringList maps = importtest::mapsOfPackage(written);
    EXPECT_EQ(maps, importtest::mapsOfPackage(reference));
    EXPECT_EQ(maps.size(), qsizetype(imported.maps.size()));
    EXPECT_EQ(normalizedContent(written), normalizedContent(reference));
}

INSTANTIATE_TEST_SUITE_P(ImportedPackageWriter, ImportedPackageWriting,
                         ::testing::Values(WriterCase{"tabs.txt", "Text"}, WriterCase{"latin1.txt", "Text"},
                                           WriterCase{"outline.opml", "Opml"}, WriterCase{"sample.mm", "FreeMind"},
                                           WriterCase{"trip-json.xmind", "XMind"},
                                           WriterCase{"trip-xml.xmind", "XMind"},
                                           WriterCase{"sample.mmap", "MindManager"},
                                           WriterCase{"project.xml", "Project"}, WriterCase{"generated", ""}));

} // namespace
