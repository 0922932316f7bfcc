/*
 * Writes nested variants to bytes and reads them back, then feeds the reader damaged input. A good
 * archive must return equal values; a bad one must give an empty optional, with the reason in the
 * error string. Sound archives come from the archiver itself, while broken ones are either its
 * output cut short or bytes put together for the case. The last two tests pin the nesting limit
 * from both sides.
 */
#include "platform/VLArchiver.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>

#include <functional>
#include <limits>

namespace {

// Picks awkward values: the smallest signed and the largest unsigned 64-bit integer, a fraction
// with no exact binary form, a null string, an invalid variant. The byte array needs its explicit
// length 3, since it starts with a zero byte that would otherwise end it.
QVariantMap everyKind()
{
    return {
        {QStringLiteral("text"), QStringLiteral("Ünïcode \U0001F600 and <xml/>")},
        {QStringLiteral("empty text"), QString()},
        {QStringLiteral("type"), 3},
        {QStringLiteral("big"), qlonglong(std::numeric_limits<qint64>::min())},
        {QStringLiteral("huge"), qulonglong(std::numeric_limits<quint64>::max())},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("when"), QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)},
        {QStringLiteral("nothing"), QVariant()},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("x"), QVariantMap{{QStringLiteral("k"), 2.5}}}},
        {QStringLiteral("empty"), QVariantMap()},
    };
}

// Bytes after the magic word and version, written as the reader expects.
QByteArray archiveOf(const std::function<void(QDataStream &)> &body, quint32 magic = VLArchiver::MagicWord,
                     quint16 version = VLArchiver::Version)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Fixes the encoding whatever Qt the tests run with. Integers go out as bare big-endian bytes,
    // so body decides every byte after the six of the header.
    out.setVersion(QDataStream::Qt_6_4);
    out << magic << version;
    body(out);
    return data;
}

} // namespace

TEST(Archiver, EveryKindComesBackUnchanged)
{
    const QVariantMap values = everyKind();
    const QByteArray data = VLArchiver::archivedDataWithRootObject(values);
    QString error;
    const std::optional<QVariant> read = VLArchiver::unarchiveObjectWithData(data, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->toMap(), values);
    // QVariant compares numbers across types, so a 3 that came back as a 64-bit integer would pass
    // the comparison above.
    EXPECT_EQ(read->toMap().value(QStringLiteral("type")).typeId(), QMetaType::Int);
    EXPECT_EQ(read->toMap().value(QStringLiteral("bytes")).typeId(), QMetaType::QByteArray);
}

// Every shortened archive is refused as a whole; nothing of it comes back.
TEST(Archiver, AnArchiveCutShortAnywhereIsRefused)
{
    const QByteArray data = VLArchiver::archivedDataWithRootObject(everyKind());
    // Length 0 is empty data, lengths 1 to 5 cut the header, and the last round lacks a single
    // byte.
    for (qsizetype length = 0; length < data.size(); ++length) {
        QString error;
        EXPECT_FALSE(VLArchiver::unarchiveObjectWithData(data.left(length), &error)) << length;
        EXPECT_FALSE(error.isEmpty()) << length;
    }
}

TEST(Archiver, ForeignOrHostileBytesAreRefusedWithAReason)
{
    // Makes the stream write one byte where a plain int would take four. Kind 0 stands alone as a
    // value, 2 is an array and 3 a text, both followed by a 32-bit count, and 8 is a boolean in
    // one byte.
    const auto tag = [](quint8 value) { return value; };
    const struct
    {
        const char *name;
        QByteArray data;
        const char *reason;
    } cases[] = {
        {"another program's bytes", QByteArray("<plist version=\"1.0\"><dict/></plist>"), "no archive of this program"},
        {"wrong magic word", archiveOf([&](QDataStream &out) { out << tag(0); }, 0x12345678), "no archive"},
        {"later version", archiveOf([&](QDataStream &out) { out << tag(0); }, VLArchiver::MagicWord, 2),
         "has version 2"},
        {"unknown kind", archiveOf([&](QDataStream &out) { out << tag(42); }), "unknown kind 42"},
        {"an array claiming four billion items",
         archiveOf([&](QDataStream &out) { out << tag(2) << quint32(0xffffffff) << tag(0); }), "runs past the end"},
        {"a text longer than the archive",
         archiveOf([&](QDataStream &out) { out << tag(3) << quint32(1 << 30) << quint8('a'); }), "runs past the end"},
        {"text that is no UTF-8",
         archiveOf([&](QDataStream &out) { out << tag(3) << quint32(2) << quint8(0xc3) << quint8(0x28); }), "no UTF-8"},
        {"a boolean of 7", archiveOf([&](QDataStream &out) { out << tag(8) << quint8(7); }), "neither 0 nor 1"},
        {"bytes after the value", archiveOf([&](QDataStream &out) { out << tag(0) << tag(0); }), "follow"},
        {"too deep", archiveOf([&](QDataStream &out) {
             // Each level is an array that truly holds one item, so no count is wrong and only the
             // depth can be refused.
             for (int i = 0; i < VLArchiver::MaximumDepth + 10; ++i)
                 out << tag(2) << quint32(1);
             out << tag(0);
         }),
         "deeper than 4096"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(VLArchiver::unarchiveObjectWithData(c.data, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

// A copied branch as deep as a document may hold still reads back.
TEST(Archiver, DeepestLegitimateNestingReadsBack)
{
    QVariantMap node{{QStringLiteral("leaf"), true}};
    // Each round adds a map and a list, so 1100 rounds give 2200 levels around the innermost map,
    // well under the 4096 the reader allows.
    for (int level = 0; level < 1100; ++level)
        node = QVariantMap{{QStringLiteral("children"), QVariantList{node}}};
    const std::optional<QVariant> read =
        VLArchiver::unarchiveObjectWithData(VLArchiver::archivedDataWithRootObject(node));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toMap(), node);
}
