/*
 * Fills an exception's call stack and UTF-8 what() text at construction; m_what is built from
 * m_name and m_reason, so it must stay declared after them.
 */
#include "platform/VLException.h"

#include "platform/VLStackTrace.h"

VLException::VLException(QString name, QString reason, QVariantMap userInfo)
    : m_name(std::move(name)),
      m_reason(std::move(reason)),
      m_userInfo(std::move(userInfo)),
      m_callStack(VLStackTrace::callStackSymbols(1)),
      m_what((m_name + QStringLiteral(": ") + m_reason).toUtf8())
{
}

void VLException::raise(const QString &name, const QString &reason)
{
    throw VLException(name, reason);
}
