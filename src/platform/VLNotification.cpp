/*
 * Builds and compares notification values.
 */
#include "platform/VLNotification.h"

VLNotification::VLNotification(QString name, QObject *object, QVariantMap userInfo)
    : m_name(std::move(name)), m_object(object), m_objectIdentity(object), m_userInfo(std::move(userInfo))
{
}

bool VLNotification::operator==(const VLNotification &other) const
{
    // Compares addresses, not weak pointers, so an orphaned notification still differs from one
    // without a sender.
    return m_name == other.m_name && m_objectIdentity == other.m_objectIdentity && m_userInfo == other.m_userInfo;
}
