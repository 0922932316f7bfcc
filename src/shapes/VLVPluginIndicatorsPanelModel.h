#pragma once

#include "shapes/VLVPartsPlaceholder.h"

#include <QList>

class VLVPluginPartModel;

// The plugin indicators at the end of a topic's main row.
class VLVPluginIndicatorsPanelModel : public VLVPartsPlaceholder
{
    Q_OBJECT

public:
    using IndicatorPtr = std::shared_ptr<VLVPluginPartModel>;

    VLVPluginIndicatorsPanelModel();
    ~VLVPluginIndicatorsPanelModel() override;

    QSizeF calculateSize() const { return QSizeF(0, 0); }
    // Recomputed while the stored size is empty.
    QSizeF size() const override;
    const QList<IndicatorPtr> &indicators() const { return m_internalIndicators; }
    QList<IndicatorPtr> &internalIndicators() { return m_internalIndicators; }
    // Resets the size and raises "SizeChanged".
    void invalidateSize();
    bool isEmpty() const { return m_internalIndicators.isEmpty(); }

private:
    QList<IndicatorPtr> m_internalIndicators;
};
