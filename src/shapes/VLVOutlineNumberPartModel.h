#pragma once

#include "shapes/VLVPartsPlaceholder.h"

// The outline number shown left of a topic's title, sized to its text in the
// user font of 12 points.
class VLVOutlineNumberPartModel : public VLVPartsPlaceholder
{
    Q_OBJECT

public:
    VLVOutlineNumberPartModel();
    ~VLVOutlineNumberPartModel() override;

    QString outlineNumber() const { return m_outlineNumber; }
    // An equal text changes nothing; otherwise announces "outlineNumber",
    // measures again and raises "OnRenderInvalid".
    void setOutlineNumber(const QString &outlineNumber);
    void refreshSize();

private:
    QString m_outlineNumber;
};
