// The vCard reader: the three versions, folded lines, quoted-printable
// values, escapes, and cards it must skip.
#include "platform/VLVCard.h"

#include <gtest/gtest.h>

namespace {

// One card text and what the reader should make of it.
struct CardCase
{
    // Printed with a failed check to tell which row it belongs to.
    const char *name;
    QByteArray data;
    // Expected number of people; with 0 the name and id columns are not compared.
    int people;
    QString first, last, uid;
};

TEST(VCard, ReadsNamesAndIdsOfEveryVersion)
{
    // With FN alone the name splits at its first space, so "Bo Chen Wu" gives "Bo" and "Chen Wu".
    // A folded line loses its break and the one leading space: "Lon" and "gname" join to
    // "Longname". In quoted-printable text, =C3=BC is the two UTF-8 bytes of one letter, and a
    // trailing = joins "J" and "an".
    const CardCase cases[] = {
        {"3.0 with N", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nUID:abc\r\nEND:VCARD\r\n", 1, "Ann",
         "Lee", "abc"},
        {"4.0, FN alone", "BEGIN:VCARD\nVERSION:4.0\nFN:Bo Chen Wu\nEND:VCARD\n", 1, "Bo", "Chen Wu", ""},
        {"folded line", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lon\r\n gname;Kit;;;\r\nEND:VCARD\r\n", 1, "Kit", "Longname",
         ""},
        {"2.1 quoted-printable",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;J=\r\nan;;;\r\nEND:"
         "VCARD\r\n",
         1, QString::fromUtf8("Jan"), QString::fromUtf8("M\xC3\xBCller"), ""},
        {"escaped semicolon", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:O\\;Neil;Sam;;;\r\nEND:VCARD\r\n", 1, "Sam", "O;Neil",
         ""},
        {"grouped property", "BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.N:Ray;Al;;;\r\nEND:VCARD\r\n", 1, "Al", "Ray", ""},
        {"no version", "BEGIN:VCARD\r\nN:Ray;Al;;;\r\nEND:VCARD\r\n", 0, "", "", ""},
        {"unknown version", "BEGIN:VCARD\r\nVERSION:9.9\r\nN:Ray;Al;;;\r\nEND:VCARD\r\n", 0, "", "", ""},
        {"no end", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ray;Al;;;\r\n", 0, "", "", ""},
        {"not a card", "hello", 0, "", "", ""},
    };
    for (const CardCase &c : cases) {
        const QList<VLVCard::Person> people = VLVCard::readPeople(c.data);
        // ASSERT leaves the test on a mismatch, so first() below is not reached with an unexpected
        // count.
        ASSERT_EQ(people.size(), c.people) << c.name;
        if (people.isEmpty())
            continue;
        EXPECT_EQ(people.first().firstName, c.first) << c.name;
        EXPECT_EQ(people.first().lastName, c.last) << c.name;
        EXPECT_EQ(people.first().uniqueId, c.uid) << c.name;
    }
    const QByteArray two =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:One\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Two\r\nEND:VCARD\r\n";
    EXPECT_EQ(VLVCard::readPeople(two).size(), 2);
    EXPECT_TRUE(VLVCard::readPeople(QByteArray(VLVCard::MaximumSize + 1, 'x')).isEmpty());
}

} // namespace
