#pragma once

#include "inspectors/VLInspector.h"
#include "styles/VLThemedColor.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class VLLineDashPopupButton;
class VLLineTerminatorPopupButton;
class VLThemedColorwell;

// The line tab of the drawing group: whether the outline (or the line of a
// link line) is drawn, its colour, width, dash, cap and join, whether the
// children inherit it, and for link lines the terminators at both ends with
// their scales.  Edits the view records of every selected topic node, link
// lines included.
//
// The colour well shows the colour the canvas really draws the last topic's
// outline with; a colour chosen goes as an action to every edited record,
// the Automatic colour only to link lines (an ordinary topic gives up its
// own colour instead).  Owned by its group's panel; main thread only.
class VLLineInspector : public VLInspector
{
    Q_OBJECT
    Q_PROPERTY(QVariant themedColor READ themedColorVariant)

public:
    explicit VLLineInspector(const QVariantMap &description);
    ~VLLineInspector() override;

    void inspectObjects(const QList<std::shared_ptr<VLObject>> &objects) override;

    // The sender is a VLThemedColorView (its clicked colour) or a
    // VLThemedColor; anything else raises "Invalid new color in stroke color
    // setting".
    Q_INVOKABLE void updateStrokeColor(const QVariant &sender);
    // Whether a link line is among the edited records: only they keep the
    // Automatic colour.
    Q_INVOKABLE bool canSetAutomaticColorForSelection() const;
    // Start and end terminators and scales change places on link lines.
    void flipTerminators();
    // Back to the inherited or theme line: ten values, then the
    // children-inherit flag.
    void revertToDefaultLine();

    std::optional<VLThemedColor> themedColor() const;

    VLThemedColorwell *lineColorWell() const { return m_lineColorWell; }
    VLLineDashPopupButton *lineDashPopup() const { return m_lineDashPopup; }
    QComboBox *lineCapPopup() const { return m_lineCapPopup; }
    QComboBox *lineJoinPopup() const { return m_lineJoinPopup; }
    VLLineTerminatorPopupButton *lineStartTerminatorPopup() const { return m_lineStartTerminatorPopup; }
    VLLineTerminatorPopupButton *lineEndTerminatorPopup() const { return m_lineEndTerminatorPopup; }
    VLNumberField *strokeWidthField() const { return m_strokeWidthField; }

protected:
    QWidget *loadInterface() override;
    std::shared_ptr<VLObject> editedObjectFor(VLObject *inspected) const override;

private:
    QVariant themedColorVariant() const;

    VLThemedColorwell *m_lineColorWell = nullptr;
    VLLineDashPopupButton *m_lineDashPopup = nullptr;
    QComboBox *m_lineCapPopup = nullptr;
    QComboBox *m_lineJoinPopup = nullptr;
    VLLineTerminatorPopupButton *m_lineStartTerminatorPopup = nullptr;
    VLLineTerminatorPopupButton *m_lineEndTerminatorPopup = nullptr;
    VLNumberField *m_strokeWidthField = nullptr;
};
