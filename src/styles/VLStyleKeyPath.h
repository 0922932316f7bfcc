#pragma once

#include <QString>

// A style key path taken apart once ("fillStyle.solidFillColor": the link
// "fillStyle", the field "solidFillColor").  Every distinct text has one
// interned record for the life of the program, so the cascade compares
// records by address and never splits the text again.  Interning is safe from
// any thread.
struct VLStyleKeyPath
{
    QString path;
    // The link's index in VLDTopicNodeStyle::subStyleKeys(); -1 for an own
    // key of the record ("opacity") and for a first component that names no
    // link.
    int link = -1;
    // Whether the path has a dot at all.
    bool dotted = false;
    // What follows the link ("solidFillColor"; "fillStyle.solidFillColor"
    // below a children-default or callout style).
    QString rest;
    // Whether `rest` holds another dot.
    bool nestedRest = false;
    // The last component and all that stands before it (the whole path when
    // there is no dot).
    QString last;
    QString group;

    static const VLStyleKeyPath &intern(const QString &path);
};
