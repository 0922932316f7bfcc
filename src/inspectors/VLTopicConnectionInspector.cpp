/*
 * Builds the tab that sets how topics connect to their children, and decides which objects it
 * edits. The interface is a pop-up tied to the connection type key and a reset button, both
 * enabled only while the bound controller holds objects. Resetting clears the records in that
 * controller's content and then sets the content again.
 */
#include "inspectors/VLTopicConnectionInspector.h"

#include "inspectors/VLSubsetArrayController.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

VL_LOGGER(VLTopicConnectionInspector)

VLTopicConnectionInspector::VLTopicConnectionInspector(const QVariantMap &description) : VLInspector(description) {}

const QList<VLInspector::PopUpItem> &VLTopicConnectionInspector::connectionItems()
{
    // The tag, not the position, is the connection type code: Elbow is tag 3 at index 2.
    // Reordering the list is harmless to the codes, renumbering is not.
    static const QList<PopUpItem> items{{1, "Straight Connection", "ConnectionStraight"},
                                        {2, "Curved Connection", "ConnectionCurve"},
                                        {3, "Elbow Connection", "ConnectionOrthogonal"},
                                        {4, "Rounded Elbow Connection", "ConnectionRoundedElbow"},
                                        {5, "Sheared Elbow Connection", "ConnectionShearedElbow"}};
    return items;
}

QWidget *VLTopicConnectionInspector::loadInterface()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    auto *form = new QFormLayout;
    m_popupConnectionStylesButton = makeTagPopUp(QStringLiteral("popupConnectionStylesButton"), connectionItems(),
                                                 QStringLiteral("childrenConnectionType_unique_gen"), view);
    form->addRow(VLLocalizedString("Connection:"), m_popupConnectionStylesButton);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_resetToDefaultButton = makeResetButton([this] { revertToDefaultConnectionStyle(); }, view);
    buttons->addWidget(m_resetToDefaultButton);
    layout->addLayout(buttons);
    layout->addStretch();
    // Must come after both controls are made: updateUI tests only the pop-up but uses the button
    // too.
    updateUI();
    return view;
}

std::shared_ptr<VLObject> VLTopicConnectionInspector::editedObjectFor(VLObject *inspected) const
{
    const auto *node = qobject_cast<VLDTopicNode *>(inspected);
    // Boundaries are topic nodes too, so the base class must not get to choose an object for them.
    if (node && node->isBoundary())
        return nullptr;
    return VLInspector::editedObjectFor(inspected);
}

void VLTopicConnectionInspector::updateUI()
{
    // A refresh may come before loadInterface has made the controls.
    if (!m_popupConnectionStylesButton)
        return;
    const bool any = !boundInspectedObjectsController()->content().isEmpty();
    m_popupConnectionStylesButton->setEnabled(any);
    m_resetToDefaultButton->setEnabled(any);
}

void VLTopicConnectionInspector::revertToDefaultConnectionStyle()
{
    for (const auto &object : boundInspectedObjectsController()->content()) {
        // Objects of other classes are skipped. 0 lies outside the pop-up's codes 1 to 5 and
        // leaves the record without a type of its own.
        if (auto *record = qobject_cast<VLDTopicMapView *>(object.get()))
            record->setChildrenConnectionType(0);
    }
    setContentAgain();
}

bool VLTopicConnectionInspector::validateMenuItem(int tag) const
{
    VLLogDebug(QStringLiteral("Validating %1").arg(tag));
    return true;
}
