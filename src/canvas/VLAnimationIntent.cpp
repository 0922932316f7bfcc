#include "canvas/VLAnimationIntent.h"

VLAnimationIntent::~VLAnimationIntent() = default;

std::shared_ptr<VLAnimationIntent> VLAnimationIntent::intentWithIntent(int intent, const QString &relatedTopicId)
{
    auto result = std::make_shared<VLAnimationIntent>();
    result->m_intent = intent;
    result->m_relatedTopicId = relatedTopicId;
    return result;
}
