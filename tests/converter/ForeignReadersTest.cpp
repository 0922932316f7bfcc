// The foreign readers: hand-written samples of each format give the map
// structure the formats carry, a seeded generated tree comes back through
// every format, and hostile files are refused with a clear message.

#include "ImportDescription.h"
#include "ImportTreeGenerator.h"
#include "support/TestSupport.h"

#include "converter/VLConverterFormats.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The format of a sample by its extension, as the application's open panel
// tells them apart.
QString formatOfFile(const QString &path)
{
    // suffix() takes what follows the last dot, so "tree-1.json.xmind" and "tree-1.xml.xmind" both
    // end in "xmind" and go to the same reader.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("txt"))
        return QStringLiteral("Text");
    if (suffix == QLatin1String("opml"))
        return QStringLiteral("Opml");
    if (suffix == QLatin1String("mm"))
        return QStringLiteral("FreeMind");
    if (suffix == QLatin1String("mmap"))
        return QStringLiteral("MindManager");
    if (suffix == QLatin1String("xml"))
        return QStringLiteral("Project");
    // Whatever matched nothing above, an unknown extension included, is read as XMind. The
    // comparisons are case-sensitive.
    return QStringLiteral("XMind");
}

// False covers both a format without a reader and a refused file; failure tells which. The
// document is not cleared here, so a caller that reuses one keeps what the reader leaves in it.
bool readSample(const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    VLConverterFormats::Reader reader;
    if (!VLConverterFormats::readerFor(formatOfFile(path), reader, failure))
        return false;
    return reader(path, document, failure);
}

struct SampleCase
{
    const char *file;
    // One description for each map, in the order of the document; a workbook with two sheets needs
    // two strings.
    QStringList maps;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the file's name as the
// parameter in place of raw bytes.
void PrintTo(const SampleCase &sample, std::ostream *os)
{
    *os << sample.file;
}

class SampleReading : public ::testing::TestWithParam<SampleCase>
{};

TEST_P(SampleReading, GivesTheMapsTheFileHolds)
{
    const QString path = vltest::dataPath(QStringLiteral("import/") + QLatin1String(GetParam().file));
    VLImportedDocument document;
    VLConverterFailure failure;
    ASSERT_TRUE(readSample(path, document, failure)) << failure.message.toStdString() << failure.detail.toStdString();
    EXPECT_EQ(importtest::describe(document), GetParam().maps);
}

// Project's dates are local times.
qint64 localSeconds(int month, int day, int hour)
{
    // The seconds are computed in the time zone of the machine that runs the test; a fixed number
    // would match in one zone only. localSeconds(4, 1, 8) is 1 April 2026 at 08:00 local time.
    return QDateTime(QDate(2026, month, day), QTime(hour, 0)).toSecsSinceEpoch();
}

// Shared by the JSON and the XML workbook, so both must give the very same description, down to
// the identifiers t2 and t3.
const QString TripSheetOne =
    QStringLiteral("Sheet one: Trip{note=Pack light}(Route{folded}(North), Tickets{link=https://example.org/tickets})"
                   " ~ Loose idea | lines t2->t3");

// Each string gives the map's name, a colon and the central topic, with children in round
// brackets, properties in braces, floating topics after "~" and link lines after "|". ":
// Holiday(Travel(Train, Hotel), Budget)" is an unnamed map whose centre Holiday has the children
// Travel and Budget. In the Project string arg() fills %1 and %2 and leaves "25%/" alone, since no
// digit follows that percent sign.
INSTANTIATE_TEST_SUITE_P(
    ForeignReaders, SampleReading,
    ::testing::Values(
        // Depth from tabs; an empty line is no topic.
        SampleCase{"tabs.txt", {QStringLiteral(": Holiday(Travel(Train, Hotel), Budget)")}},
        // Depth from the file's own run of spaces (two here).
        SampleCase{"spaces.txt", {QStringLiteral(": Shopping(Fruit(Apples, Pears), Bread)")}},
        // Several lines at the top hang below a topic named after the file.
        SampleCase{"several-lines.txt", {QStringLiteral(": several-lines(First, Second(Second A), Third)")}},
        SampleCase{"crlf.txt", {QStringLiteral(": Week(Monday, Tuesday)")}},
        SampleCase{"latin1.txt", {QStringLiteral(": Caf\u00e9(Cr\u00e8me)")}},
        SampleCase{"outline.opml",
                   {QStringLiteral("Reading list: Books{note=Paper only}(Novels(Long & short), "
                                   "Essays{link=https://example.org/essays})")}},
        SampleCase{"several-outlines.opml", {QStringLiteral("Chores: Chores(Kitchen, Garden(Weeds))")}},
        // The external entity is never loaded: the title keeps its own text only.
        SampleCase{"external-entity.opml", {QStringLiteral("Secret:: Only this")}},
        // Rich content as plain text, the note's paragraphs as lines, the
        // side, the fold, both colours and the arrow link.
        SampleCase{
            "sample.mm",
            {QStringLiteral(": Project{note=Kick-off in May/Two teams}(Design{folded,text=#ff0000}(Sketches), "
                            "Build fast{link=https://example.org/build,left,fill=#00ff00}) | lines ID_4->ID_3")}},
        SampleCase{"trip-json.xmind", {TripSheetOne, QStringLiteral("Sheet two: Second")}},
        SampleCase{"trip-xml.xmind", {TripSheetOne, QStringLiteral("Sheet two: Second")}},
        // Notes from the XHTML page, the fold, the task, the floating topic
        // and the relationship.
        SampleCase{
            "sample.mmap",
            {QStringLiteral(": Launch{note=Ship in May/Two teams}(Marketing & press{folded,task=1772442000../p2/50%/"
                            "Ann+Bo}(Posters), Website{link=https://example.org/site}) ~ Parking lot | lines t2->t3")}},
        // Tasks nested by outline level below the summary task; Project's
        // days of eight hours, its priorities out of 1000, a resource
        // without a name left out, the predecessor as a link line.
        SampleCase{
            "project.xml",
            {QStringLiteral("Garden: Garden(Prepare beds{note=Compost first,task=../p3}(Dig{task=%1..%2/2 Days/25%/"
                            "Kim}), Plant{link=https://example.org/seeds,task=../3.5 Hours}) | lines 2->3")
                 .arg(localSeconds(4, 1, 8))
                 .arg(localSeconds(4, 2, 17))}},
        // Without a summary task the title names the central topic; a level
        // skipped hangs below the nearest lower one.
        SampleCase{"project-without-summary.xml",
                   {QStringLiteral("Errands: Errands(Bank(Post office(Stamps), Shop), Home)")}},
        SampleCase{"external-entity-project.xml", {QStringLiteral("Secret: Only this")}}));

TEST(ForeignReaders, TextThatIsNotUTF8IsReadAsLatin1WithAWarning)
{
    VLImportedDocument document;
    VLConverterFailure failure;
    ASSERT_TRUE(readSample(vltest::dataPath(QStringLiteral("import/latin1.txt")), document, failure));
    // Fatal, as first() below must not be called on an empty list.
    ASSERT_EQ(document.warnings.size(), 1);
    EXPECT_TRUE(document.warnings.first().contains(QStringLiteral("read as Latin-1")));

    // The second read goes into the same document. A count that stays at 1 means that the earlier
    // warning is kept and the UTF-8 file adds none; a reader that cleared the list would give 0.
    ASSERT_TRUE(readSample(vltest::dataPath(QStringLiteral("import/tabs.txt")), document, failure));
    EXPECT_EQ(document.warnings.size(), 1) << "UTF-8 text warns of nothing";
}

struct HostileCase
{
    const char *file;
    const char *message; // the end of the user's message
};

void PrintTo(const HostileCase &hostile, std::ostream *os)
{
    *os << hostile.file;
}

class HostileReading : public ::testing::TestWithParam<HostileCase>
{};

TEST_P(HostileReading, IsRefusedWithAClearMessage)
{
    const QString path = vltest::dataPath(QStringLiteral("import/") + QLatin1String(GetParam().file));
    VLImportedDocument document;
    VLConverterFailure failure;
    EXPECT_FALSE(readSample(path, document, failure));
    // The same status is expected for a file that does not exist as for one with bad content.
    EXPECT_EQ(failure.status, VLConverterStatus::BadInput);
    // The whole sentence is compared, path included, so technical text added to the message would
    // fail here.
    EXPECT_EQ(
        failure.message.toStdString(),
        (QStringLiteral("The file ") + path + QLatin1Char(' ') + QLatin1String(GetParam().message)).toStdString());
}

// The endings tell three refusals apart: content that is not valid for the format, nesting beyond
// the bound, and a file that cannot be read at all. The extension picks the reader, so it must
// agree with the format named in the message.
INSTANTIATE_TEST_SUITE_P(
    ForeignReaders, HostileReading,
    ::testing::Values(HostileCase{"hostile-malformed.mm", "is not a valid FreeMind file."},
                      HostileCase{"hostile-deep.mm", "nests its topics more than 1000 levels deep."},
                      HostileCase{"hostile-zip-slip.xmind", "is not a valid XMind file."},
                      HostileCase{"hostile-zip-bomb.xmind", "is not a valid XMind file."},
                      HostileCase{"hostile-not-a-zip.xmind", "is not a valid XMind file."},
                      HostileCase{"hostile-no-content.xmind", "is not a valid XMind file."},
                      HostileCase{"hostile-bad-json.xmind", "is not a valid XMind file."},
                      HostileCase{"hostile-malformed.mmap", "is not a valid MindManager file."},
                      HostileCase{"hostile-no-document.mmap", "is not a valid MindManager file."},
                      HostileCase{"hostile-zip-slip.mmap", "is not a valid MindManager file."},
                      HostileCase{"hostile-zip-bomb.mmap", "is not a valid MindManager file."},
                      HostileCase{"hostile-malformed-project.xml", "is not a valid Microsoft Project file."},
                      HostileCase{"missing.opml", "could not be read."}));

TEST(ForeignReaders, TextNestedBeyondTheBoundOrEmptyIsRefused)
{
    QTemporaryDir folder;
    const QString deep = folder.filePath(QStringLiteral("deep.txt"));
    QByteArray lines;
    // Levels 0 to 1000 make 1001 lines, each one tab deeper than the last, which is one level over
    // the bound.
    for (int level = 0; level <= 1000; ++level)
        lines += QByteArray(level, '\t') + "topic\n";
    importtest::writeFile(deep, lines);
    const QString empty = folder.filePath(QStringLiteral("empty.txt"));
    // Lines of spaces or tabs count as empty, so the file holds no topic and is refused as invalid
    // instead of giving an empty map.
    importtest::writeFile(empty, "\n  \n\t\n");

    VLImportedDocument document;
    VLConverterFailure failure;
    EXPECT_FALSE(readSample(deep, document, failure));
    EXPECT_EQ(failure.message, QStringLiteral("The file %1 nests its topics more than 1000 levels deep.").arg(deep));
    EXPECT_FALSE(readSample(empty, document, failure));
    EXPECT_EQ(failure.message, QStringLiteral("The file %1 is not a valid text file.").arg(empty));

    // One level less is read whole.
    lines.clear();
    // Levels 0 to 999 make 1000 nested topics, the deepest outline that is accepted.
    for (int level = 0; level < 1000; ++level)
        lines += QByteArray(level, '\t') + "topic\n";
    importtest::writeFile(deep, lines);
    ASSERT_TRUE(readSample(deep, document, failure)) << failure.message.toStdString();
}

TEST(ForeignReaders, MindManagerAndProjectTreesBeyondTheDepthBoundAreRefused)
{
    QTemporaryDir folder;
    const QString deep = QStringLiteral("The file %1 nests its topics more than 1000 levels deep.");
    // The two counts stand on either side of the bound: 1000 levels must be read, 1001 refused.
    for (const int levels : {1000, 1001}) {
        QByteArray topics;
        // The opening tags come first and the closing tags after them in equal number, so each
        // topic lies inside the one before.
        for (int level = 0; level < levels; ++level)
            topics += "<ap:Topic><ap:Text PlainText=\"t\"/><ap:SubTopics>";
        for (int level = 0; level < levels; ++level)
            topics += "</ap:SubTopics></ap:Topic>";
        const QString map = folder.filePath(QStringLiteral("deep-%1.mmap").arg(levels));
        ASSERT_TRUE(
            importtest::writeZip(QStringLiteral("Document.xml"),
                                 "<ap:Map xmlns:ap=\"urn:x\"><ap:OneTopic>" + topics + "</ap:OneTopic></ap:Map>", map));
        QByteArray tasks;
        // Project lists its tasks flat, so depth comes from OutlineLevel alone. The numbers run
        // from 0 to levels - 1, which makes as many nested topics as in the MindManager file.
        for (int level = 0; level < levels; ++level)
            tasks += "<Task><Name>t</Name><OutlineLevel>" + QByteArray::number(level) + "</OutlineLevel></Task>";
        const QString project = folder.filePath(QStringLiteral("deep-%1.xml").arg(levels));
        ASSERT_TRUE(importtest::writeFile(project, "<Project><Tasks>" + tasks + "</Tasks></Project>"));
        for (const QString &path : {map, project}) {
            VLImportedDocument document;
            VLConverterFailure failure;
            if (levels == 1000) {
                EXPECT_TRUE(readSample(path, document, failure)) << failure.message.toStdString();
            } else {
                EXPECT_FALSE(readSample(path, document, failure));
                EXPECT_EQ(failure.message, deep.arg(path));
            }
        }
    }
}

// What each format carries of a generated tree.
struct RoundTripCase
{
    // Serves twice: writeTree chooses what to write by it, and it ends the file's name, from which
    // formatOfFile picks the reader. "json.xmind" and "xml.xmind" thus stand for two variants read
    // by one reader.
    const char *extension;
    importtest::Carried carried;
};

void PrintTo(const RoundTripCase &roundTrip, std::ostream *os)
{
    *os << roundTrip.extension;
}

class GeneratedTreeReading : public ::testing::TestWithParam<RoundTripCase>
{};

TEST_P(GeneratedTreeReading, GivesBackTheGeneratorsTitlesOrderNotesAndFolds)
{
    QTemporaryDir folder;
    for (const quint32 seed : {1u, 7u, 42u}) {
        const VLImportedTopic tree = importtest::generateTree(seed, 300);
        // Seed 7 with "json.xmind" gives "tree-7.json.xmind", so each seed has its own file.
        const QString path =
            folder.filePath(QStringLiteral("tree-%1.%2").arg(seed).arg(QLatin1String(GetParam().extension)));
        ASSERT_TRUE(importtest::writeTree(tree, GetParam().extension, path));
        VLImportedDocument document;
        VLConverterFailure failure;
        ASSERT_TRUE(readSample(path, document, failure))
            << failure.message.toStdString() << failure.detail.toStdString();
        ASSERT_EQ(document.maps.size(), 1u);
        // Just the central topic is described, so the map's name and link lines stay out of the
        // comparison. keepOnly cuts the expected tree down to what the format holds.
        EXPECT_EQ(importtest::describe(document.maps.front().centralTopic),
                  importtest::describe(importtest::keepOnly(tree, GetParam().carried)))
            << "seed " << seed;
    }
}

// Plain text is held to titles, OPML to notes as well, and FreeMind and both XMind variants to
// folds too. Raising a format's entry here demands that writeTree writes the extra property and
// the reader gives it back.
INSTANTIATE_TEST_SUITE_P(ForeignReaders, GeneratedTreeReading,
                         ::testing::Values(RoundTripCase{"txt", importtest::Carried::Titles},
                                           RoundTripCase{"opml", importtest::Carried::Notes},
                                           RoundTripCase{"mm", importtest::Carried::NotesAndFolds},
                                           RoundTripCase{"json.xmind", importtest::Carried::NotesAndFolds},
                                           RoundTripCase{"xml.xmind", importtest::Carried::NotesAndFolds}));

} // namespace
