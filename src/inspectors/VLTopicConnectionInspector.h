#pragma once

#include "inspectors/VLInspector.h"

class QComboBox;
class QPushButton;

// The topic connection tab of the geometry group: how the children of the
// selected topics are connected to them (children connection type 1 to 5:
// straight, curved, elbow, rounded elbow, sheared elbow), and a revert to
// the inherited or theme value.  Edits the view records of the selected
// topic nodes that are neither boundaries nor link lines.
class VLTopicConnectionInspector : public VLInspector
{
    Q_OBJECT

public:
    explicit VLTopicConnectionInspector(const QVariantMap &description);

    QComboBox *popupConnectionStylesButton() const { return m_popupConnectionStylesButton; }
    QPushButton *resetToDefaultButton() const { return m_resetToDefaultButton; }

    void updateUI();
    // Clears every edited record's own connection type.
    void revertToDefaultConnectionStyle();
    bool validateMenuItem(int tag) const;

    // The pop-up's items in order.
    static const QList<PopUpItem> &connectionItems();

protected:
    QWidget *loadInterface() override;
    std::shared_ptr<VLObject> editedObjectFor(VLObject *inspected) const override;
    void refresh() override { updateUI(); }

private:
    QComboBox *m_popupConnectionStylesButton = nullptr;
    QPushButton *m_resetToDefaultButton = nullptr;
};
