#pragma once

#include "inspectors/VLInspector.h"

class QPushButton;
class QSlider;
class VLButtonMatrix;
class VLEditedObjectsObserver;
class VLLayoutAngleControl;

// The layout tab of the geometry group: the direction in which the selected
// topics place their children (the angle control), their layout mode
// (Linear, Radial), repel distance and children offset; a revert of those
// four, a reset of the topics to their automatic place, and a return of
// their subtopics to the automatic layout.  Nothing is editable in a theme
// editor, and a lone central topic cannot be reset to a place.
//
// Owned by its group's panel; main thread only.
class VLLayoutInspector : public VLInspector
{
    Q_OBJECT

public:
    explicit VLLayoutInspector(const QVariantMap &description);
    ~VLLayoutInspector() override;

    VLLayoutAngleControl *layoutAngleControl() const { return m_layoutAngleControl; }
    VLButtonMatrix *layoutModeMatrix() const { return m_layoutModeMatrix; }
    QSlider *repelDistanceSlider() const { return m_repelDistanceSlider; }
    VLNumberField *repelDistanceTextField() const { return m_repelDistanceTextField; }
    QSlider *childrenOffsetSlider() const { return m_childrenOffsetSlider; }
    VLNumberField *childrenOffsetTextField() const { return m_childrenOffsetTextField; }
    QPushButton *defaultLayoutButton() const { return m_defaultLayoutButton; }
    QPushButton *resetTopicLocationButton() const { return m_resetTopicLocationButton; }
    QPushButton *arrangeSubTopicsButton() const { return m_arrangeSubTopicsButton; }

    void updateUI();
    // Clears the records' own layout angle, mode, repel distance and
    // children offset.
    void revertToDefaultLayout();
    // The topics lose their manual offsets and moved flag and are laid out
    // again.
    void resetTopicLocation();
    // Every non-floating descendant returns to its automatic place.
    void arrangeSubTopics();

protected:
    QWidget *loadInterface() override;
    std::shared_ptr<VLObject> editedObjectFor(VLObject *inspected) const override;
    void refresh() override;

private:
    QList<QWidget *> allControls() const;

    VLLayoutAngleControl *m_layoutAngleControl = nullptr;
    VLButtonMatrix *m_layoutModeMatrix = nullptr;
    QSlider *m_repelDistanceSlider = nullptr;
    VLNumberField *m_repelDistanceTextField = nullptr;
    QSlider *m_childrenOffsetSlider = nullptr;
    VLNumberField *m_childrenOffsetTextField = nullptr;
    QPushButton *m_defaultLayoutButton = nullptr;
    QPushButton *m_resetTopicLocationButton = nullptr;
    QPushButton *m_arrangeSubTopicsButton = nullptr;
    // The records whose own angle the tab observes: the angle in effect is
    // announced by nobody, so a change of the own angle (undo, another
    // window) makes the control read it again.
    std::unique_ptr<VLEditedObjectsObserver> m_observedAngles;
};
