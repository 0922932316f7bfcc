#pragma once

#include "platform/VLObject.h"

#include <QString>

#include <memory>

class VLDTopicNode;

// How a node's next layout change is to look on the canvas: set on the node
// (VLDTopicNode::setAnimationIntent) before the change is laid out and played
// by the map visual controller when the result arrives.  A node without one
// moves (code 2).
class VLAnimationIntent : public VLObject
{
    Q_OBJECT

public:
    enum Code {
        VLAnimationIntentGrow = 0,        // grow out of the related topic, fading in
        VLAnimationIntentCollapse = 1,    // shrink into the related topic, then leave
        VLAnimationIntentMove = 2,        // move to the new place (the default)
        VLAnimationIntentFadeOut = 3,     // fade out where it stands, then leave
        VLAnimationIntentFadeIn = 4,      // jump into place and fade in
        VLAnimationIntentJump = 5,        // jump; the intent stays on the node
        VLAnimationIntentJumpAndClear = 6 // jump; the intent is cleared at once
    };

    VLAnimationIntent() = default;
    ~VLAnimationIntent() override;

    // intentWithIntent:forTopicId:
    static std::shared_ptr<VLAnimationIntent> intentWithIntent(int intent, const QString &relatedTopicId = QString());

    int intent() const { return m_intent; }
    void setIntent(int intent) { m_intent = intent; }
    QString relatedTopicId() const { return m_relatedTopicId; }
    void setRelatedTopicId(const QString &identifier) { m_relatedTopicId = identifier; }

    // While a topic's title is edited every topic of its branch jumps: one
    // mark on the branch's top serves the whole branch, however large,
    // rather than an intent set on (and cleared from) each of its topics.
    // Marks nest (each call with true wants one with false).
    static void setBranchJumps(const VLDTopicNode *top, bool jumps);
    // The intent a node's next change plays: a jump within a marked
    // branch, otherwise the node's own (none: a move).
    static std::shared_ptr<VLAnimationIntent> effectiveIntentOf(const VLDTopicNode *node);

private:
    int m_intent = VLAnimationIntentMove;
    QString m_relatedTopicId;
};
