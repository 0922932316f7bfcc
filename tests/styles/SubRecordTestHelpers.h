#pragma once

#include "model/VLDataObject.h"
#include "platform/VLException.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"

#include <QStringList>

#include <functional>

// Small helpers of the fill, line and connection record tests.
namespace subrecordtest {

// Runs `action` and answers the name of the VLException it raised; empty
// when it raised none.
inline QString raisedExceptionName(const std::function<void()> &action)
{
    try {
        action();
    } catch (const VLException &exception) {
        return exception.name();
    }
    return QString();
}

// The element as compact XML, for comparing whole saved forms.
inline QString xmlText(const VLDataObject::ElementPtr &element)
{
    return element ? element->XMLString() : QString();
}

// Collects the names of the notifications posted with a given sender (any
// sender when none is given).
class NotificationRecorder
{
public:
    explicit NotificationRecorder(const QObject *sender = nullptr)
    {
        m_token = VLNotificationCenter::defaultCenter().addObserverForName(
            QString(), sender, [this](const VLNotification &notification) {
                names.append(notification.name());
                last = notification;
            });
    }
    ~NotificationRecorder() { VLNotificationCenter::defaultCenter().removeObserver(m_token); }
    NotificationRecorder(const NotificationRecorder &) = delete;
    NotificationRecorder &operator=(const NotificationRecorder &) = delete;

    int count(const QString &name) const { return int(names.count(name)); }

    QStringList names;
    VLNotification last;

private:
    VLObserverToken m_token;
};

} // namespace subrecordtest
