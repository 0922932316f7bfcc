/*
 * Builds the panel for the boundary look of inspected topics: a shape pop-up, three rows of slider
 * and number field, and a reset button. editedObjectFor leads from an inspected boundary node to
 * its view record, the kind of object that updateUI and revertToDefaultBoundary work on. updateUI
 * enables the controls that suit the shapes in the bound controller's content; it runs when the
 * interface has been built, after a reset and on each VLUpdateBoundaryInspector notification.
 */
#include "inspectors/VLBoundaryInspector.h"

#include "inspectors/VLSubsetArrayController.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "styles/VLDShapeStyle.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Each key is a property path; the slider and the field of a row share one, so both edit the same
// value.
const QString kBoundaryShapeKey = QStringLiteral("boundaryShapeType_unique_gen");
const QString kBoundaryMarginKey = QStringLiteral("boundaryMargin_unique_gen");
const QString kBoundaryCornerKey = QStringLiteral("boundaryCornerAmount_unique_gen");
const QString kBoundaryCloudKey = QStringLiteral("boundaryCloudSeedIndex_unique_gen");

} // namespace

VLBoundaryInspector::VLBoundaryInspector(const QVariantMap &description) : VLInspector(description)
{
    // The notification may arrive before the interface is loaded; updateUI then returns without
    // doing anything.
    VLNotificationCenter::defaultCenter().addObserver(this, VLUpdateBoundaryInspector, nullptr,
                                                      [this](const VLNotification &) { updateUI(); });
}

VLBoundaryInspector::~VLBoundaryInspector()
{
    // The block captured this, so it must not outlive the inspector.
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

// The first number of each item is the shape type stored in the record, and updateUI tests these
// same numbers, so the two must change together. Type 0, which a reset stores, has no item. The
// list is static, which keeps the returned reference valid.
const QList<VLInspector::PopUpItem> &VLBoundaryInspector::boundaryItems()
{
    static const QList<PopUpItem> items{{1, "Rectangle", "BoundaryRectangle"},
                                        {2, "Rounded Rectangle", "BoundaryRoundedRectangle"},
                                        {3, "Chamfered Rectangle", "BoundaryChamferedRectangle"},
                                        {4, "Outline", "BoundaryOutline"},
                                        {5, "Rounded Outline", "BoundaryRoundedOutline"},
                                        {6, "Chamfered Outline", "BoundaryChamferedOutline"},
                                        {7, "Cloud", "BoundaryCloudOutline"}};
    return items;
}

// The widgets are made with view as parent and go with it; view itself is returned without a
// parent.
QWidget *VLBoundaryInspector::loadInterface()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    auto *grid = new QGridLayout;
    m_popupBoundaryStylesButton =
        makeTagPopUp(QStringLiteral("popupBoundaryStylesButton"), boundaryItems(), kBoundaryShapeKey, view);
    grid->addWidget(new QLabel(VLLocalizedString("Shape:"), view), 0, 0);
    grid->addWidget(m_popupBoundaryStylesButton, 0, 1, 1, 2);

    const auto addPair = [&](int row, const char *title, QSlider *slider, VLNumberField *field) {
        grid->addWidget(new QLabel(VLLocalizedString(title), view), row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(field, row, 2);
    };
    // The slider and the field of a row are given the same limits, 0 to 50 here, so that each can
    // show what the other sets.
    m_marginSlider = makeSlider(kBoundaryMarginKey, 0, 50, view);
    m_marginTextField = makeNumberField(kBoundaryMarginKey, 0.0, 50.0, 0, view);
    addPair(1, "Margin:", m_marginSlider, m_marginTextField);
    m_cornerAmountSlider = makeSlider(kBoundaryCornerKey, 0, 50, view);
    m_cornerAmountTextField = makeNumberField(kBoundaryCornerKey, 0.0, 50.0, 0, view);
    addPair(2, "Corners:", m_cornerAmountSlider, m_cornerAmountTextField);
    // The limits 0 and 19 are both included, which gives twenty whole-number choices.
    m_cloudShapeSlider = makeSlider(kBoundaryCloudKey, 0, 19, view);
    m_cloudShapeTextField = makeNumberField(kBoundaryCloudKey, 0.0, 19.0, 0, view);
    addPair(3, "Cloud Shape:", m_cloudShapeSlider, m_cloudShapeTextField);
    m_marginSlider->setObjectName(QStringLiteral("marginSlider"));
    m_marginTextField->setObjectName(QStringLiteral("marginTextField"));
    m_cornerAmountSlider->setObjectName(QStringLiteral("cornerAmountSlider"));
    m_cornerAmountTextField->setObjectName(QStringLiteral("cornerAmountTextField"));
    m_cloudShapeSlider->setObjectName(QStringLiteral("cloudShapeSlider"));
    m_cloudShapeTextField->setObjectName(QStringLiteral("cloudShapeTextField"));
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_resetToDefaultButton = makeResetButton([this] { revertToDefaultBoundary(); }, view);
    buttons->addWidget(m_resetToDefaultButton);
    layout->addLayout(buttons);
    layout->addStretch();
    // Sets the enabled states for the current content, since no notification needs to follow the
    // loading.
    updateUI();
    return view;
}

// Gives null for topics that are not boundaries, for objects of other classes and for a null
// pointer.
std::shared_ptr<VLObject> VLBoundaryInspector::editedObjectFor(VLObject *inspected) const
{
    auto *node = qobject_cast<VLDTopicNode *>(inspected);
    return node && node->isBoundary() ? node->view() : nullptr;
}

void VLBoundaryInspector::updateUI()
{
    // The pop-up is the first control loadInterface makes, and it stands for all of them: without
    // it the pointers below are not ready for use.
    if (!m_popupBoundaryStylesButton)
        return;
    const QList<std::shared_ptr<VLObject>> &content = boundInspectedObjectsController()->content();
    const bool any = !content.isEmpty();
    // The list type is spelled out because the pointers have different classes and the compiler
    // could not deduce a common one.
    for (QWidget *control : std::initializer_list<QWidget *>{m_popupBoundaryStylesButton, m_resetToDefaultButton,
                                                             m_marginSlider, m_marginTextField})
        control->setEnabled(any);
    // One fitting object is enough to enable a row. With types 1 and 5 in the content, the corner
    // controls are enabled by the 5 and the cloud controls stay disabled; a 7 would enable those
    // too.
    bool corners = false, cloud = false;
    for (const auto &object : content) {
        const auto *record = qobject_cast<VLDTopicMapView *>(object.get());
        // An object that is no view record counts as type 0 and enables neither row.
        const int type = record ? record->boundaryShapeType() : 0;
        corners = corners || type == 2 || type == 3 || type == 5 || type == 6;
        cloud = cloud || type == 7;
    }
    m_cornerAmountSlider->setEnabled(corners);
    m_cornerAmountTextField->setEnabled(corners);
    m_cloudShapeSlider->setEnabled(cloud);
    m_cloudShapeTextField->setEnabled(cloud);
}

void VLBoundaryInspector::revertToDefaultBoundary()
{
    for (const auto &object : boundInspectedObjectsController()->content()) {
        auto *record = qobject_cast<VLDTopicMapView *>(object.get());
        if (!record)
            continue;
        record->setBoundaryShapeType(0);
        // A record may have no shape style; then only its shape type is reset.
        if (const auto shape = record->shapeStyle()) {
            // An empty QVariant is passed instead of a number, so the style is given no value of
            // its own for the three amounts.
            shape->setBoundaryMargin(QVariant());
            shape->setBoundaryCornerAmount(QVariant());
            shape->setBoundaryCloudSeedIndex(QVariant());
        }
    }
    // Comes before updateUI, which reads the controller's content to set the enabled states.
    setContentAgain();
    updateUI();
}
