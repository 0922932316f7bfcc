/*
 * Stacks child parts along one axis and keeps the panel as large as they are together. Adding or
 * removing a child marks the size invalid and raises the event without measuring; the layout
 * happens when the size is next asked for. A child's own size event leads to a layout at once, and
 * the panel raises its event only if its own size changed. Registration and list entry change
 * together, so the destructor can unregister by walking the list.
 */
#include "shapes/VLVPartsPanelModel.h"

#include "foundation/VLKVONotification.h"

VLVPartsPanelModel::VLVPartsPanelModel(int orientation) : m_orientation(orientation) {}

VLVPartsPanelModel::~VLVPartsPanelModel()
{
    stopObserving();
}

std::shared_ptr<VLVPartsPanelModel> VLVPartsPanelModel::initWithOrientation(int orientation)
{
    return std::make_shared<VLVPartsPanelModel>(orientation);
}

void VLVPartsPanelModel::stopObserving()
{
    for (const PartPtr &child : m_childrenList)
        child->removeObserver(this, VLPartSizeChangedEvent, &VLVPartsPanelModel::sizeChangedForKeyPath);
}

void VLVPartsPanelModel::addChild(const PartPtr &child)
{
    if (!child)
        return;
    child->addObserver(this, VLPartSizeChangedEvent, &VLVPartsPanelModel::sizeChangedForKeyPath);
    m_childrenList.append(child);
    m_isSizeInvalid = true;
    raiseWindowsStyleEventWithName(VLPartSizeChangedEvent);
}

void VLVPartsPanelModel::removeChild(const PartPtr &child)
{
    const qsizetype index = m_childrenList.indexOf(child);
    if (index < 0)
        return;
    child->removeObserver(this, VLPartSizeChangedEvent, &VLVPartsPanelModel::sizeChangedForKeyPath);
    m_childrenList.removeAt(index);
    m_isSizeInvalid = true;
    raiseWindowsStyleEventWithName(VLPartSizeChangedEvent);
}

void VLVPartsPanelModel::sizeChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &)
{
    m_isSizeInvalid = true;
    const QSizeF newSize = calculateSize();
    // The base class's size is read on purpose: this class's size() would lay out and store first,
    // and the comparison would then find no difference.
    if (newSize != VLVPartsPlaceholder::size()) {
        storeSize(newSize);
        raiseWindowsStyleEventWithName(VLPartSizeChangedEvent);
    }
    m_isSizeInvalid = false;
}

QSizeF VLVPartsPanelModel::calculateSize()
{
    double along = 0;
    double across = 0;
    const bool vertical = m_orientation == 1;
    for (const PartPtr &child : m_childrenList) {
        const QSizeF childSize = child->size();
        if (vertical) {
            // Stacked vertically, children of 40 x 10 and 60 x 20 go to y 0 and 10, and the panel
            // becomes 60 x 30.
            child->setLocation(QPointF(0, along));
            along += childSize.height();
            across = qMax(across, childSize.width());
        } else {
            child->setLocation(QPointF(along, 0));
            along += childSize.width();
            across = qMax(across, childSize.height());
        }
    }
    return vertical ? QSizeF(across, along) : QSizeF(along, across);
}

QSizeF VLVPartsPanelModel::size() const
{
    if (m_isSizeInvalid) {
        auto *self = const_cast<VLVPartsPanelModel *>(this);
        self->storeSize(self->calculateSize());
    }
    return VLVPartsPlaceholder::size();
}
