/*
 * Chooses the intent a node's next change plays. Marked branch tops stand in one process-wide
 * list, and the lookup climbs from the node through its parents until it meets one, falling back
 * to the node's own intent.
 */
#include "canvas/VLAnimationIntent.h"

#include "model/VLDTopicNode.h"

#include <QList>
#include <QPointer>

namespace {

// The tops of the branches that jump (canvases live on the main thread).
QList<QPointer<const VLDTopicNode>> &jumpingBranchTops()
{
    static QList<QPointer<const VLDTopicNode>> tops;
    return tops;
}

} // namespace

VLAnimationIntent::~VLAnimationIntent() = default;

std::shared_ptr<VLAnimationIntent> VLAnimationIntent::intentWithIntent(int intent, const QString &relatedTopicId)
{
    auto result = std::make_shared<VLAnimationIntent>();
    result->m_intent = intent;
    result->m_relatedTopicId = relatedTopicId;
    return result;
}

void VLAnimationIntent::setBranchJumps(const VLDTopicNode *top, bool jumps)
{
    QList<QPointer<const VLDTopicNode>> &tops = jumpingBranchTops();
    // Tops deleted while marked have turned null and are dropped at the next call, whichever top
    // it names.
    tops.removeIf([](const QPointer<const VLDTopicNode> &each) { return each.isNull(); });
    if (!top)
        return;
    if (jumps)
        tops.append(top);
    else
        tops.removeOne(top);
}

std::shared_ptr<VLAnimationIntent> VLAnimationIntent::effectiveIntentOf(const VLDTopicNode *node)
{
    if (!node)
        return nullptr;
    const QList<QPointer<const VLDTopicNode>> &tops = jumpingBranchTops();
    if (!tops.isEmpty()) {
        // Owns the parent that the raw pointer `each` looks at, for as long as the step lasts.
        std::shared_ptr<VLDTopicNode> up;
        for (const VLDTopicNode *each = node; each; up = each->parent(), each = up.get()) {
            if (tops.contains(each)) {
                static const auto jump = intentWithIntent(VLAnimationIntentJump);
                return jump;
            }
        }
    }
    return node->animationIntent();
}
