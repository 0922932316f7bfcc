#pragma once

// A reader of vCards (versions 2.1, 3.0 and 4.0): what a dropped contact
// card tells of its person.  Folded lines are unfolded, group prefixes and
// parameters are read past, quoted-printable values (2.1) are decoded and
// the escapes of 3.0 and 4.0 resolved.  Only the name (`FN`, `N`) and the
// unique id (`UID`) are read.  Main thread or any; no state.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace VLVCard {

struct Person
{
    QString uniqueId;      // UID
    QString formattedName; // FN
    QString firstName;     // the given name of N, else FN's first word
    QString lastName;      // the family name of N, else the rest of FN
};

// Larger data is not read.
inline constexpr qsizetype MaximumSize = 4 * 1024 * 1024;

// Every card of the data, in order; cards without BEGIN/END or without a
// VERSION of 2.1, 3.0 or 4.0 are skipped (debug line).  None for data that
// holds no card.
QList<Person> readPeople(const QByteArray &data);

} // namespace VLVCard
