#pragma once

#include "shapes/VLVPartsPlaceholder.h"

#include <QList>

// A part that stacks child parts, one below the other (orientation 1) or side
// by side (any other orientation), and is as large as they are together.
class VLVPartsPanelModel : public VLVPartsPlaceholder
{
    Q_OBJECT

public:
    using PartPtr = std::shared_ptr<VLVPartsPlaceholder>;

    explicit VLVPartsPanelModel(int orientation);
    ~VLVPartsPanelModel() override;
    static std::shared_ptr<VLVPartsPanelModel> initWithOrientation(int orientation);

    int orientation() const { return m_orientation; }
    const QList<PartPtr> &childrenList() const { return m_childrenList; }
    // Observe the child's size, append it, raise "SizeChanged".
    void addChild(const PartPtr &child);
    void removeChild(const PartPtr &child);
    // Places the children and answers the panel size.
    QSizeF calculateSize();
    // Recomputed on every call while the size is marked invalid.
    QSizeF size() const override;
    void stopObserving() override;

    void sizeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);

private:
    QList<PartPtr> m_childrenList;
    int m_orientation = 1;
    bool m_isSizeInvalid = true;
};
