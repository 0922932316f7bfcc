#pragma once

#include "inspectors/VLInspector.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;
class VLButtonMatrix;
class VLDTopicMapView;
class VLEditedObjectsObserver;
class VLTopicShapeButtonCell;
class VLTopicShapeSelectorButtonCell;

// The shape tab of the geometry group: the shape type of the selected
// topics (a matrix of the twelve shapes, the Custom cell shown but never
// offered), their corner amount and cloud shape (enabled by the shape
// type), whether their children inherit the shape, the four corners of the
// Custom shape, and a revert to the shape the theme gives.
//
// The tab observes the shape type of the records it edits, so the custom
// corner controls follow changes made on the canvas or by undo; the
// observations end with the next inspection, when the application quits, or
// with the tab.  Owned by its group's panel; main thread only.
class VLShapeInspector : public VLInspector
{
    Q_OBJECT

public:
    explicit VLShapeInspector(const QVariantMap &description);
    ~VLShapeInspector() override;

    void inspectObjects(const QList<std::shared_ptr<VLObject>> &objects) override;

    VLButtonMatrix *shapeTypeMatrix() const { return m_shapeTypeMatrix; }
    VLTopicShapeButtonCell *shapeTypeCell(int shapeType) const;
    VLButtonMatrix *customCornerMatrix() const { return m_customCornerMatrix; }
    VLTopicShapeSelectorButtonCell *customCornerCell(int corner) const;
    QComboBox *customCornerStylePopupButton() const { return m_customCornerStylePopupButton; }
    QSlider *customCornerStyleAmountSlider() const { return m_customCornerStyleAmountSlider; }
    VLNumberField *customCornerStyleAmountTextField() const { return m_customCornerStyleAmountTextField; }
    QCheckBox *childrenInheritCheckbox() const { return m_childrenInheritCheckbox; }
    QPushButton *defaultShapeButton() const { return m_defaultShapeButton; }
    QSlider *cornerAmountSlider() const { return m_cornerAmountSlider; }
    QSlider *cloudShapeSlider() const { return m_cloudShapeSlider; }
    // The records whose shape type the tab observes.
    QList<VLDTopicMapView *> observingStyles() const;

    void updateUI();
    // The action of the corner cells, the corner-style pop-up, the amount
    // slider and field; with no sender it refreshes the corner controls.
    void customCornerStyleSettingChanged(QObject *sender);
    void revertToDefaultShape();
    // The observations end; later inspections with objects do nothing.
    void appTerminating();

    // "Square", "Rounded", "Chamfered", "AngledLeft", "AngledRight" by pop-up
    // tag; anything else is logged and falls back to "Square" and 0.
    static QString styleNameForTag(int tag);
    static int tagForStyleName(const QString &name);

protected:
    QWidget *loadInterface() override;
    std::shared_ptr<VLObject> editedObjectFor(VLObject *inspected) const override;

private:
    int selectedCorner() const;

    VLButtonMatrix *m_shapeTypeMatrix = nullptr;
    VLButtonMatrix *m_customCornerMatrix = nullptr;
    QComboBox *m_customCornerStylePopupButton = nullptr;
    QSlider *m_customCornerStyleAmountSlider = nullptr;
    VLNumberField *m_customCornerStyleAmountTextField = nullptr;
    QCheckBox *m_childrenInheritCheckbox = nullptr;
    QPushButton *m_defaultShapeButton = nullptr;
    QSlider *m_cornerAmountSlider = nullptr;
    QSlider *m_cloudShapeSlider = nullptr;
    // The shape type of the records the tab edits.
    std::unique_ptr<VLEditedObjectsObserver> m_observingStyles;
    bool m_terminating = false;
    bool m_showingCorners = false;
};
