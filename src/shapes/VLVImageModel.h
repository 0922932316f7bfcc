#pragma once

#include "shapes/VLVPartsPlaceholder.h"

class VLDResource;
class VLDTopicNode;

// One of a topic's four edge images (part types 9 left, 10 top, 11 right, 12
// bottom).  Its size comes from the image, the size the user gave it in the
// view record and the text extent it spans; its padding (the view record's
// padding of its side) lies between the image and the text and belongs to
// the part.
class VLVImageModel : public VLVPartsPlaceholder
{
    Q_OBJECT

public:
    VLVImageModel(VLDTopicNode *topicNode, int imagePart, QSizeF contentSize);
    ~VLVImageModel() override;
    // Stores the node, side and content size and starts observing.
    static std::shared_ptr<VLVImageModel> initWithTopicNode(VLDTopicNode *topicNode, int imagePart, QSizeF contentSize);

    int imagePart() const { return m_imagePart; }
    VLDTopicNode *topicNode() const { return m_topicNode; }
    QSizeF contentSize() const { return m_contentSize; }
    // Stores the text extent to span, sizes again, raises "OnRenderInvalid".
    void setContentSize(QSizeF contentSize);
    QRectF imageDrawingRect() const { return m_imageDrawingRect; }
    QRectF imageClipRect() const { return m_imageClipRect; }

    void startObserving();
    void stopObserving() override;

    // The side's values; a part type outside 9 to 12 raises "InvalidImagePart".
    std::shared_ptr<VLDResource> getImageResource() const;
    int imageStretchMode() const;
    float imageOpacity() const;
    // The padding of the side (0 when none is set).
    float getPadding() const;

    void updateImage();
    double getDefaultWidth() const;
    double getDefaultHeight() const;
    double getMinWidth() const;
    double getMinHeight() const;
    // Sizes the part from the image, the view record and the content size.
    void calculateSize();
    // Where the image is drawn and clipped, from the frame and the layout mode.
    void calculateActualImageInfo();

    bool canChangeWidthByDelta(double delta) const;
    bool canChangeHeightByDelta(double delta) const;
    // Overwrite one dimension without "SizeChanged" (the arrangement's sizing).
    void correctWidth(double width);
    void correctHeight(double height);

    void viewChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);
    void topicChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    void observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);

private:
    struct SideKeys
    {
        QString image, dimension, layoutMode, opacity, padding;
    };
    const SideKeys *sideKeys() const;
    void checkImagePart() const;
    // The view record's number for the key (invalid when unset or no view).
    QVariant viewValue(const QString &key) const;
    void startObservingView();
    void stopObservingView();
    void startObservingTopic();
    void stopObservingTopic();

    int m_imagePart = 0;
    VLDTopicNode *m_topicNode = nullptr;
    QSizeF m_contentSize;
    QRectF m_imageDrawingRect;
    QRectF m_imageClipRect;
    bool m_observing = false;
    // The records whose keys are observed (released objects are not touched).
    std::weak_ptr<VLObject> m_observedView;
    std::weak_ptr<VLObject> m_observedTopic;
};
