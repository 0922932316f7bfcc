#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>

// One named announcement: a name, the object that sends it (may be none) and
// free-form user info.  A value; copies are cheap.
//
// The sender is held weakly: a notification that outlives its sender (one
// waiting in a queue, say) answers a null `object()` but still knows it had
// one (`hasObject()`), so it never matches "any sender" by accident.
class VLNotification
{
public:
    VLNotification() = default;
    explicit VLNotification(QString name, QObject *object = nullptr, QVariantMap userInfo = {});

    const QString &name() const { return m_name; }
    QObject *object() const { return m_object.data(); }
    const QVariantMap &userInfo() const { return m_userInfo; }

    // The sender's address as given, for identity comparisons only.
    const QObject *objectIdentity() const { return m_objectIdentity; }
    bool hasObject() const { return m_objectIdentity != nullptr; }
    // The notification had a sender and that sender has been destroyed.
    bool isOrphaned() const { return m_objectIdentity != nullptr && m_object.isNull(); }

    QVariant userInfoValue(const QString &key) const { return m_userInfo.value(key); }

    // Same name, same sender and equal user info.
    bool operator==(const VLNotification &other) const;

private:
    QString m_name;
    QPointer<QObject> m_object;
    const QObject *m_objectIdentity = nullptr;
    QVariantMap m_userInfo;
};

Q_DECLARE_METATYPE(VLNotification)
