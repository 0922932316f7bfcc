#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// A shape whose outline follows one value of the topic view's shape record:
// a change of that value marks the shape's model changed.
class VLMTopicShapeStyleFollower : public VLMTopicShapeModelBase
{
public:
    explicit VLMTopicShapeStyleFollower(QString followedKey)
        : VLMTopicShapeModelBase(false), m_followedKey(std::move(followedKey))
    {
    }
    ~VLMTopicShapeStyleFollower() override;
    void startObservingShapeStyle() override;
    void stopObservingShapeStyle() override;
    void followedStyleValueChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                             const QVariant &userInfo);

private:
    const QString m_followedKey;
    std::weak_ptr<VLObject> m_observedShapeStyle;
};
