#include "layout/VLMRadialLayoutBalancer.h"

#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"

void VLMRadialLayoutBalancer::topicAdded(VLDTopicNode *node)
{
    if (!node || !node->isDefaultTopicType())
        return;
    // Undo and redo put a topic back with the group it had, and a group
    // chosen here would be registered on the wrong stack: only a topic the
    // user adds (or moves) is balanced.
    if (const VLUndoManager *undo = node->undoManager(); undo && (undo->isUndoing() || undo->isRedoing()))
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
