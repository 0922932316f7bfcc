#include "layout/VLMRadialLayoutBalancer.h"

#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"

void VLMRadialLayoutBalancer::topicAdded(VLDTopicNode *node)
{
    if (!node || !node->isDefaultTopicType())
        return;
    const auto parent = node->parent();
    if (!parent || !parent->view() || parent->view()->layoutMode() != 1)
        return;
    QList<VLDTopicNode *> first;
    bool hasSecond = false;
    for (const auto &child : parent->orderedChildrenTopics()) {
        const auto view = child->view();
        if (view && view->isInSecondLayoutGroup())
            hasSecond = true;
        else
            first.append(child.get());
    }
    if (hasSecond || first.size() < 6)
        return;
    if (first.last() == node && node->view())
        node->view()->setIsInSecondLayoutGroup(true);
}
