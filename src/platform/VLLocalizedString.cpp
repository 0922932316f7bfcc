/*
 * Looks texts up through Qt's translator under one fixed context.
 */
#include "platform/VLLocalizedString.h"

#include <QCoreApplication>

namespace {
constexpr const char *kContext = "Vellumar";
}

QString VLLocalizedString(const char *english, const char *comment)
{
    return QCoreApplication::translate(kContext, english, comment);
}

QString VLLocalizedString(const QString &english)
{
    // Keeps the bytes alive while `translate` reads the pointer.
    const QByteArray utf8 = english.toUtf8();
    return QCoreApplication::translate(kContext, utf8.constData());
}
