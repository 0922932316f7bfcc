#pragma once

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "richtext/VLNotesEditorView.h"

#include <QList>
#include <QString>

namespace modeltest {

// The target of a topic link that has to be revealed: a topic under a
// collapsed topic of a second map.  The window hooks installed record the
// layout and the scroll a reveal asks for; the caller clears them again.
struct HiddenLinkTarget
{
    std::shared_ptr<VLDMap> second;
    VLDTopicNode::NodePtr parent, target;
    int laidOut = 0;
    QList<VLDTopicNode *> scrolledTo;

    explicit HiddenLinkTarget(VLDDocument &root)
    {
        second = root.createMap();
        parent = second->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("P"));
        target = parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Target"));
        parent->view()->setIsExpanded(false);
        VLTextEditorWindowHooks hooks;
        hooks.layoutSynchronouslyForcingImmediateProcessing = [this] { ++laidOut; };
        hooks.scrollTopicNodesToVisible = [this](const QList<VLDTopicNode *> &nodes) { scrolledTo = nodes; };
        VLNotesEditorView::setWindowHooks(hooks);
    }
    HiddenLinkTarget(const HiddenLinkTarget &) = delete;
    HiddenLinkTarget &operator=(const HiddenLinkTarget &) = delete;

    QString link() const { return QStringLiteral("vellumar://topic/") + target->topic()->vlObjectId(); }
};

} // namespace modeltest
