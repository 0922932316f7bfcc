#pragma once

#include "platform/VLObject.h"

#include <QString>

#include <memory>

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

private:
    int m_intent = VLAnimationIntentMove;
    QString m_relatedTopicId;
};
