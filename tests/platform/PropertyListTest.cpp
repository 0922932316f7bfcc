/*
 * Checks that a string-keyed QVariantMap survives being turned into an XML property list and
 * parsed back, both through byte arrays and through a QIODevice. The round trip runs once per
 * formatting and looks at the raw bytes as well as the parsed values, so a writer and reader that
 * share a mistake can still be caught. Malformed documents are then fed to the parser, which must
 * return no map and fill in the error string. The tests share no state.
 */
#include "platform/VLPropertyList.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>

#include <limits>

TEST(PropertyList, EveryKindRoundTripsInBothFormattings)
{
    // The 250 ms part is there so that a format keeping whole seconds only would fail the
    // comparison below.
    const QDateTime when = QDateTime::fromString(QStringLiteral("2024-03-05T10:20:30.250Z"), Qt::ISODateWithMs);
    const QVariantMap values{
        {QStringLiteral("text"), QStringLiteral("a < b & c")},
        {QStringLiteral("negative"), qlonglong(-42)},
        {QStringLiteral("huge"), qulonglong(std::numeric_limits<quint64>::max())},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("when"), when},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("x"), QVariantMap{{QStringLiteral("k"), 2.5}}}},
        {QStringLiteral("empty"), QVariantMap()},
    };
    for (const auto formatting : {VLPropertyList::Formatting::Compact, VLPropertyList::Formatting::Indented}) {
        SCOPED_TRACE(int(formatting));
        const QByteArray data = VLPropertyList::data(values, formatting);
        if (formatting == VLPropertyList::Formatting::Compact)
            EXPECT_TRUE(data.contains("<plist version=\"1.0\"><dict><key>")) << data.constData();
        else
            EXPECT_TRUE(data.contains("<plist version=\"1.0\">\n    <dict>\n")) << data.constData();
        QString error;
        const std::optional<QVariantMap> read = VLPropertyList::fromData(data, &error);
        // Stops the test here on failure, since the lines below dereference the optional.
        ASSERT_TRUE(read) << qPrintable(error);
        EXPECT_EQ(read->value(QStringLiteral("text")).toString(), QStringLiteral("a < b & c"));
        EXPECT_EQ(read->value(QStringLiteral("negative")).toLongLong(), -42);
        // Beyond the signed range the number is written and read back unsigned, not wrapped.
        EXPECT_TRUE(data.contains("<integer>18446744073709551615</integer>")) << data.constData();
        // The type is checked as well as the value: a signed -1 would also convert to
        // 18446744073709551615 through toULongLong().
        EXPECT_EQ(read->value(QStringLiteral("huge")).typeId(), QMetaType::ULongLong);
        EXPECT_EQ(read->value(QStringLiteral("huge")).toULongLong(), std::numeric_limits<quint64>::max());
        // Exact equality is intended: 0.1 has no exact binary form, so enough digits must be
        // written to restore the same double.
        EXPECT_EQ(read->value(QStringLiteral("real")).toDouble(), 0.1);
        EXPECT_EQ(read->value(QStringLiteral("yes")), QVariant(true));
        EXPECT_EQ(read->value(QStringLiteral("no")), QVariant(false));
        // The length is passed explicitly because the first byte is zero and would otherwise end
        // the literal at once.
        EXPECT_EQ(read->value(QStringLiteral("bytes")).toByteArray(), QByteArray("\x00\x01\xff", 3));
        // Milliseconds survive.
        EXPECT_EQ(read->value(QStringLiteral("when")).toDateTime(), when);
        const QVariantList list = read->value(QStringLiteral("list")).toList();
        ASSERT_EQ(list.size(), 3);
        EXPECT_EQ(list.at(0).toLongLong(), 1);
        EXPECT_EQ(list.at(2).toMap().value(QStringLiteral("k")).toDouble(), 2.5);
        EXPECT_TRUE(read->value(QStringLiteral("empty")).toMap().isEmpty());
    }
}

TEST(PropertyList, WritesToADeviceAndReadsFromOne)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(VLPropertyList::write(buffer, {{QStringLiteral("key"), QStringLiteral("value")}}));
    // Writing leaves the position at the end of the buffer, so without the rewind there would be
    // nothing to read.
    buffer.seek(0);
    const auto read = VLPropertyList::read(buffer);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (QVariantMap{{QStringLiteral("key"), QStringLiteral("value")}}));
}

TEST(PropertyList, WhatIsNoDictionaryPropertyListIsRefusedWithAReason)
{
    // The tags balance, so this case is well-formed XML and only its 200 levels of nesting can be
    // the reason for refusal.
    const QString deep = QStringLiteral("<array>").repeated(200) + QStringLiteral("</array>").repeated(200);
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"not XML", "hello"},
        {"other root", "<html><dict/></html>"},
        {"array at the top", "<plist version=\"1.0\"><array/></plist>"},
        {"value without key", "<plist version=\"1.0\"><dict><string>x</string></dict></plist>"},
        {"key without value", "<plist version=\"1.0\"><dict><key>a</key></dict></plist>"},
        {"unreadable integer", "<plist version=\"1.0\"><dict><key>a</key><integer>oops</integer></dict></plist>"},
        {"unreadable date", "<plist version=\"1.0\"><dict><key>a</key><date>yesterday</date></dict></plist>"},
        {"unknown element", "<plist version=\"1.0\"><dict><key>a</key><colour/></dict></plist>"},
        {"cut short", "<plist version=\"1.0\"><dict><key>a</key><integer>1"},
        {"nested too deep", ("<plist version=\"1.0\"><dict><key>a</key>" + deep + "</dict></plist>").toUtf8()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a message left by an earlier case cannot satisfy the
        // check for this one.
        QString error;
        EXPECT_FALSE(VLPropertyList::fromData(c.data, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
