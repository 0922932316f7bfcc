#pragma once

#include "inspectors/VLInspector.h"

class QComboBox;
class QPushButton;
class QSlider;

// The boundary tab of the geometry group: the shape of the selected
// boundaries (1 to 7), their margin, corner amount and cloud shape, and a
// revert of all four.  The corner amount controls are enabled for the
// rounded and chamfered shapes, the cloud shape controls for the cloud;
// they follow every change of a boundary's shape, however it was made.
class VLBoundaryInspector : public VLInspector
{
    Q_OBJECT

public:
    explicit VLBoundaryInspector(const QVariantMap &description);
    ~VLBoundaryInspector() override;

    QComboBox *popupBoundaryStylesButton() const { return m_popupBoundaryStylesButton; }
    QPushButton *resetToDefaultButton() const { return m_resetToDefaultButton; }
    QSlider *cornerAmountSlider() const { return m_cornerAmountSlider; }
    VLNumberField *cornerAmountTextField() const { return m_cornerAmountTextField; }
    QSlider *marginSlider() const { return m_marginSlider; }
    VLNumberField *marginTextField() const { return m_marginTextField; }
    QSlider *cloudShapeSlider() const { return m_cloudShapeSlider; }
    VLNumberField *cloudShapeTextField() const { return m_cloudShapeTextField; }

    void updateUI();
    // Clears every edited record's own shape type, margin, corner amount
    // and cloud shape.
    void revertToDefaultBoundary();

    // The pop-up's items in order.
    static const QList<PopUpItem> &boundaryItems();

protected:
    QWidget *loadInterface() override;
    std::shared_ptr<VLObject> editedObjectFor(VLObject *inspected) const override;
    void refresh() override { updateUI(); }

private:
    QComboBox *m_popupBoundaryStylesButton = nullptr;
    QPushButton *m_resetToDefaultButton = nullptr;
    QSlider *m_cornerAmountSlider = nullptr;
    VLNumberField *m_cornerAmountTextField = nullptr;
    QSlider *m_marginSlider = nullptr;
    VLNumberField *m_marginTextField = nullptr;
    QSlider *m_cloudShapeSlider = nullptr;
    VLNumberField *m_cloudShapeTextField = nullptr;
};
