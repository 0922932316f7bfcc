/*
 * Keeps one string for the whole process behind a mutex; both are function-local statics made on
 * first use, and a reader gets a copy taken under the lock.
 */
#include "platform/VLFindPasteboard.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &findStringMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &storedFindString()
{
    static QString string;
    return string;
}

} // namespace

QString VLFindPasteboard::findString()
{
    QMutexLocker lock(&findStringMutex());
    return storedFindString();
}

void VLFindPasteboard::setFindString(const QString &string)
{
    QMutexLocker lock(&findStringMutex());
    storedFindString() = string;
}
