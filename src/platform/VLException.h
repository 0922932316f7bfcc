#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>

// A programming error: a short name ("InvalidTopicType") and a reason.  Thrown,
// never shown to users as such; the application shell reports uncaught ones.
class VLException : public std::exception
{
public:
    VLException(QString name, QString reason, QVariantMap userInfo = {});

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    // The stack where the exception was made, one frame a line.
    const QStringList &callStackSymbols() const { return m_callStack; }

    const char *what() const noexcept override { return m_what.constData(); }

    // Convenience: throw VLException(name, reason).
    [[noreturn]] static void raise(const QString &name, const QString &reason);

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    QStringList m_callStack;
    QByteArray m_what;
};
