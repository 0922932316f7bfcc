#pragma once

#include "platform/VLObject.h"

#include <QString>

namespace vltest {

// An object with one observable property, "name", whose setter announces the
// change around storing it.
class NamedObject : public VLObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)

public:
    QString name() const { return m_name; }
    void setName(const QString &name)
    {
        willChangeValueForKey(QStringLiteral("name"));
        m_name = name;
        didChangeValueForKey(QStringLiteral("name"));
    }

private:
    QString m_name;
};

} // namespace vltest
