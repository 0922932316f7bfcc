#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Observing options, passed through unchanged from registration to delivery.
enum VLKeyValueObservingOptions : quint64 {
    VLKeyValueObservingOptionNew = 0x01,     // put the new value into the change record
    VLKeyValueObservingOptionOld = 0x02,     // put the old value into the change record
    VLKeyValueObservingOptionInitial = 0x04, // notify once at registration
    VLKeyValueObservingOptionPrior = 0x08,   // notify before each change as well as after it
};

enum class VLKeyValueChangeKind : int {
    Setting = 1,
    Insertion = 2,
    Removal = 3,
    Replacement = 4,
};

// What an observer is told about one change.  Values are present only when the
// registration asked for them; an invalid QVariant means "not asked" or "none".
// For the ordered to-many kinds the values are QVariantLists of the members at
// `indexes` (the new members for insertion and replacement, the old ones for
// removal and replacement).  Object values travel as raw pointers (see
// VLObject): the record never keeps an object alive.
struct VLKeyValueChange
{
    VLKeyValueChangeKind kind = VLKeyValueChangeKind::Setting;
    QVariant newValue;
    QVariant oldValue;
    QList<int> indexes; // ascending, without repeats; empty for a setting
    bool isPrior = false;

    QString description() const;
    // Text of one value for log lines; "(null)" for none.
    static QString descriptionOfValue(const QVariant &value);
};
