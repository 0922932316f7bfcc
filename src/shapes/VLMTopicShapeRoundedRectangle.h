#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// A rectangle with corners rounded by the view's corner amount, grown so
// that the corners stay clear of the content: an amount up to half the
// smaller side widens it, the rest also raises it.  Follows the shape
// record's "shapeCornerAmount".
class VLMTopicShapeRoundedRectangle : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeRoundedRectangle() : VLMTopicShapeModelBase(false) {}
    ~VLMTopicShapeRoundedRectangle() override;
    void startObservingShapeStyle() override;
    void stopObservingShapeStyle() override;
    void cornerAmountChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                       const QVariant &userInfo);
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;

private:
    std::weak_ptr<VLObject> m_observedShapeStyle;
};
