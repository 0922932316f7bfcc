#pragma once

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "model/VLDataObject.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLException.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"

#include <QList>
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
        m_token = VLNotificationCenter::defaultCenter().addObserverForName(QString(), sender,
                                                                           [this](const VLNotification &notification) {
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

// Collects, while it lives, the topic nodes whose thumbnails are asked to
// redraw.
struct ThumbnailRecorder
{
    QList<VLDTopicNode *> invalidated;

    ThumbnailRecorder()
    {
        VLThumbnailInvalidation::setHandler([this](VLDTopicNode *node) { invalidated.append(node); });
    }
    ~ThumbnailRecorder() { VLThumbnailInvalidation::setHandler(nullptr); }
    ThumbnailRecorder(const ThumbnailRecorder &) = delete;
    ThumbnailRecorder &operator=(const ThumbnailRecorder &) = delete;
};

// A document model of the document whose first map's central topic has one
// child.
struct MapWithChild
{
    std::shared_ptr<VLDDocument> root;
    std::shared_ptr<VLDTopicNode> mapRoot;
    std::shared_ptr<VLDTopicNode> child;
};

inline MapWithChild mapWithChild(VLPersistentDocument &document)
{
    MapWithChild made;
    made.root = VLDDocument::initWithDocument(&document);
    made.mapRoot = made.root->maps().first()->rootTopicNode();
    if (!made.mapRoot)
        return made;
    made.child = VLDTopicNode::initWithDocument(&document);
    made.mapRoot->addChild(made.child);
    return made;
}

} // namespace subrecordtest
