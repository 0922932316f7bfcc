/*
 * Writes a change record as one line of text; a setting from 1 to 2 reads {kind = 1; new =
 * QVariant(int, 2); old = QVariant(int, 1); indexes = []; prior = NO}.
 */
#include "platform/VLKeyValueChange.h"

#include <QDebug>

QString VLKeyValueChange::descriptionOfValue(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("(null)");
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

QString VLKeyValueChange::description() const
{
    QStringList indexTexts;
    for (int index : indexes)
        indexTexts << QString::number(index);
    // The four texts go in by a single arg call, so a value that contains "%3" is not itself
    // replaced.
    return QStringLiteral("{kind = %1; new = %2; old = %3; indexes = [%4]; prior = %5}")
        .arg(int(kind))
        .arg(descriptionOfValue(newValue), descriptionOfValue(oldValue), indexTexts.join(QLatin1Char(',')),
             isPrior ? QStringLiteral("YES") : QStringLiteral("NO"));
}
