/*
 * Follows a document's `meta` record through its life: made new, counted up by saves, loaded from
 * incomplete or odd XML, and edited with undo. Nearly every check is made on the getters or on the
 * record's element, as both must tell the same story. DocumentFixture supplies the document, and
 * its `logged` finds captured messages. Tests that look at the undo history clear it right after
 * making the record, so that only the action under test can show up in it.
 */
#include "RecordsTestSupport.h"

#include "foundation/VLDate.h"
#include "model/VLDMetadata.h"
#include "model/VLMetadataHistory.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"

#include <QCoreApplication>

using recordstest::DocumentFixture;
using recordstest::ElementPtr;

namespace {

// Adds nothing to DocumentFixture; the type only gives these tests a suite name of their own.
struct MetadataTest : DocumentFixture
{};

} // namespace

TEST_F(MetadataTest, NewDocumentRecordAndFirstSave)
{
    auto meta = VLDMetadata::initWithDocument(document.get());
    // Making the record may leave undo actions behind. With the history emptied here, the closing
    // `canUndo` check speaks only about the saves.
    document->undoManager()->removeAllActions();
    const ElementPtr element = meta->element();
    EXPECT_EQ(element->name(), QStringLiteral("meta"));
    EXPECT_EQ(element->attributeForName(u"file-version"), QStringLiteral("6"));
    EXPECT_EQ(element->attributeForName(u"save-count"), QStringLiteral("0"));
    const auto created = element->firstElementForName(u"created");
    ASSERT_TRUE(created);
    // `created` is the first child, with `application` before `platform`.
    EXPECT_EQ(element->childElements().front(), created);
    ASSERT_EQ(created->childElements().size(), 2u);
    EXPECT_EQ(created->childElements()[0]->name(), QStringLiteral("application"));
    EXPECT_EQ(created->childElements()[1]->attributeForName(u"name"), QStringLiteral("Mac"));
    // Both elements are absent until the first save, so a document that was never saved can be
    // told from one that was.
    EXPECT_FALSE(element->firstElementForName(u"last-saved"));
    EXPECT_FALSE(element->firstElementForName(u"document-history"));
    // The bound of five seconds leaves room for the time that passes between making the record and
    // this check.
    EXPECT_TRUE(meta->createdTimestamp().secsTo(QDateTime::currentDateTime()) < 5);

    // An autosave does not touch the record; a save does.
    const QString before = element->XMLString();
    // One call raises the count from 0 to 1, adds `last-saved` with the running application and
    // platform, and adds the history container.
    meta->prepareForSaving();
    EXPECT_EQ(element->attributeForName(u"save-count"), QStringLiteral("1"));
    const auto lastSaved = element->firstElementForName(u"last-saved");
    ASSERT_TRUE(lastSaved);
    EXPECT_EQ(lastSaved->firstElementForName(u"application")->attributeForName(u"name"),
              VLDMetadata::runningApplicationName());
    EXPECT_EQ(lastSaved->firstElementForName(u"platform")->attributeForName(u"name"), QStringLiteral("Mac"));
    const auto history = element->firstElementForName(u"document-history");
    ASSERT_TRUE(history);
    // The container appears, but saving puts no entry in it.
    EXPECT_EQ(history->childCount(), 0);
    EXPECT_NE(element->XMLString(), before);
    meta->prepareForSaving();
    EXPECT_EQ(meta->saveCount().toLongLong(), 2);
    // Saving never reaches the user's undo history.
    EXPECT_FALSE(document->undoManager()->canUndo());
}

// The only value given is a save count of 7, and it must survive the repair. Missing names become
// "Unknown", while the missing version string and timestamp are filled from the running
// application and the current time.
TEST_F(MetadataTest, LoadingRepairsMissingValues)
{
    // No file version, no `created`: both are made, the version with an error line.
    auto meta =
        VLDMetadata::initWithElement(recordstest::parse(QStringLiteral("<meta save-count=\"7\"/>")), document.get());
    EXPECT_TRUE(logged(QStringLiteral("No file version stored in the file!")));
    EXPECT_EQ(meta->fileVersion(), 6);
    EXPECT_EQ(meta->element()->attributeForName(u"file-version"), QStringLiteral("6"));
    EXPECT_EQ(meta->saveCount().toLongLong(), 7);
    EXPECT_EQ(meta->createdApplicationName(), QStringLiteral("Unknown"));
    EXPECT_EQ(meta->createdPlatformName(), QStringLiteral("Unknown"));
    EXPECT_EQ(meta->createdApplicationVersionString(), VLDMetadata::runningApplicationVersionString());
    EXPECT_TRUE(meta->createdTimestamp().secsTo(QDateTime::currentDateTime()) < 5);
    EXPECT_TRUE(meta->element()->firstElementForName(u"created"));
    // A missing `last-saved` is not repaired: its fields stay null. The history likewise stays
    // without a value, which is not the same as an empty list.
    EXPECT_TRUE(meta->lastSavedApplicationName().isNull());
    EXPECT_FALSE(meta->documentHistory().has_value());
}

TEST_F(MetadataTest, CreatedTimestampBefore1970IsReplaced)
{
    // The two times lie on either side of the epoch, twelve hours before it and one day after it.
    // `kept` says whether the stored time must come back unchanged.
    const struct
    {
        const char *timestamp;
        bool kept;
    } cases[] = {{"1969-12-31T12:00:00.000+00:00", false}, {"1970-01-02T00:00:00.000+00:00", true}};
    for (const auto &c : cases) {
        auto meta = VLDMetadata::initWithElement(
            recordstest::parse(
                QStringLiteral("<meta file-version=\"6\"><created timestamp=\"%1\"><application name=\"A\"/>"
                               "<platform name=\"Mac\" version=\"10.6\"/></created></meta>")
                    .arg(QLatin1String(c.timestamp))),
            document.get());
        const QDateTime given = VLDate::vlDateFromString(QLatin1String(c.timestamp));
        EXPECT_EQ(meta->createdTimestamp() == given, c.kept) << c.timestamp;
        // Only the timestamp is replaced. The names and versions stored beside it stay as they
        // were read, in both cases.
        EXPECT_EQ(meta->createdApplicationName(), QStringLiteral("A"));
        EXPECT_EQ(meta->createdPlatformVersionString(), QStringLiteral("10.6"));
    }
}

TEST_F(MetadataTest, LastSavedAndHistoryRoundTrip)
{
    // Mixes an unreadable timestamp with two offset spellings, "+10:00" with milliseconds and
    // "+1000" without, and a second entry that has only a message.
    const QString xml = QStringLiteral(
        "<meta file-version=\"5\" save-count=\"3\">"
        "<last-saved timestamp=\"garbage\"><application name=\"App\" version=\"5.1\" product-version-id=\"51\"/>"
        "<platform name=\"Mac\" version=\"10.7\"/></last-saved>"
        "<document-history>"
        "<item timestamp=\"2012-05-01T13:45:12.345+10:00\"><message>first</message>"
        "<application name=\"App\" version=\"5.0\"/><platform name=\"Mac\" version=\"10.6\"/></item>"
        "<item timestamp=\"2012-05-01T13:45:12+1000\"><message>second</message></item>"
        "</document-history></meta>");
    auto meta = VLDMetadata::initWithElement(recordstest::parse(xml), document.get());
    // An older version stored in the file is kept as it is; 6 is filled in only where none is
    // stored.
    EXPECT_EQ(meta->fileVersion(), 5);
    EXPECT_EQ(meta->lastSavedApplicationProductVersionID(), QStringLiteral("51"));
    // Unreadable text gives the distant past instead of an invalid date or the current time, so
    // the record does not look freshly saved.
    EXPECT_EQ(meta->lastSavedTimestamp(), VLDMetadata::distantPast());
    ASSERT_TRUE(meta->documentHistory());
    const auto &history = *meta->documentHistory();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0]->message(), QStringLiteral("first"));
    // 13:45:12.345 at ten hours ahead of UTC is 03:45:12.345 UTC. The entry is compared in
    // milliseconds to prove that the fraction survives.
    EXPECT_EQ(history[0]->timestamp().toMSecsSinceEpoch(),
              QDateTime(QDate(2012, 5, 1), QTime(3, 45, 12, 345), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(history[1]->timestamp().toSecsSinceEpoch(),
              QDateTime(QDate(2012, 5, 1), QTime(3, 45, 12), Qt::UTC).toSecsSinceEpoch());
    // An entry without `application` has no application fields.
    EXPECT_TRUE(history[1]->applicationName().isNull());

    // The distant past is written and read back exactly.
    auto again = VLDMetadata::initWithElement(meta->element()->copy(), document.get());
    EXPECT_EQ(again->lastSavedTimestamp(), VLDMetadata::distantPast());
    ASSERT_TRUE(again->documentHistory());
    ASSERT_EQ(again->documentHistory()->size(), 2);
    // Entries are compared by value, because the second record read its own objects from a copy of
    // the element.
    EXPECT_TRUE(again->documentHistory()->at(0)->isEqual(*history[0]));
}

// A plain copy is equal until one field differs, and a null string counts as different from
// "10.6". Changing `b` leaves `a` alone, which is why `a` still writes 10.6 below.
TEST_F(MetadataTest, HistoryEntryEqualityAndElement)
{
    VLMetadataHistory a;
    a.setMessage(QStringLiteral("m"));
    a.setPlatformVersionString(QStringLiteral("10.6"));
    VLMetadataHistory b = a;
    EXPECT_TRUE(a.isEqual(b));
    b.setPlatformVersionString(QStringLiteral("10.7"));
    EXPECT_FALSE(a.isEqual(b));
    b.setPlatformVersionString(QString());
    EXPECT_FALSE(a.isEqual(b));

    const auto element = a.freshXMLElementNamed(QStringLiteral("item"));
    // An unset timestamp writes no attribute, yet `application` is written even with nothing to
    // put in it.
    EXPECT_FALSE(element->hasAttributeForName(u"timestamp"));
    EXPECT_TRUE(element->firstElementForName(u"application"));
    EXPECT_EQ(element->firstElementForName(u"application")->attributeCount(), 0);
    EXPECT_EQ(element->firstElementForName(u"platform")->attributeForName(u"version"), QStringLiteral("10.6"));
    EXPECT_EQ(VLMetadataHistory::objectWithXMLElement(nullptr), nullptr);
}

TEST_F(MetadataTest, SettersAreUndoable)
{
    auto meta = VLDMetadata::initWithDocument(document.get());
    document->undoManager()->removeAllActions();
    // A null name is not stored as such but reads back as "Unknown". The undo has to restore the
    // earlier name in the getter and in the nested XML element alike.
    meta->setCreatedApplicationName(QString());
    EXPECT_EQ(meta->createdApplicationName(), QStringLiteral("Unknown"));
    document->undoManager()->undo();
    EXPECT_EQ(meta->createdApplicationName(), VLDMetadata::runningApplicationName());
    EXPECT_EQ(meta->element()
                  ->firstElementForName(u"created")
                  ->firstElementForName(u"application")
                  ->attributeForName(u"name"),
              VLDMetadata::runningApplicationName());
}
