#include "inspectors/VLTopicConnectionInspector.h"

#include "inspectors/VLBinding.h"
#include "inspectors/VLInspectorImages.h"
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

VLTopicConnectionInspector::VLTopicConnectionInspector(const QVariantMap &description)
    : VLInspector(description)
{
}

const QList<VLTopicConnectionInspector::Item> &VLTopicConnectionInspector::connectionItems()
{
    static const QList<Item> items{{1, "Straight Connection", "ConnectionStraight"},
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
    m_popupConnectionStylesButton = new QComboBox(view);
    m_popupConnectionStylesButton->setObjectName(QStringLiteral("popupConnectionStylesButton"));
    m_popupConnectionStylesButton->setIconSize(QSize(36, 24));
    form->addRow(VLLocalizedString("Connection:"), m_popupConnectionStylesButton);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_resetToDefaultButton = new QPushButton(VLLocalizedString("Reset to Default"), view);
    m_resetToDefaultButton->setObjectName(QStringLiteral("resetToDefaultButton"));
    connect(m_resetToDefaultButton, &QPushButton::clicked, this, [this] { revertToDefaultConnectionStyle(); });
    buttons->addWidget(m_resetToDefaultButton);
    layout->addLayout(buttons);
    layout->addStretch();
    awakeFromNib();
    VLBinding::bind(m_popupConnectionStylesButton, QStringLiteral("selectedTag"), boundInspectedObjectsController(),
                    filteredKeyPath(QStringLiteral("childrenConnectionType_unique_gen")));
    updateUI();
    return view;
}

void VLTopicConnectionInspector::awakeFromNib()
{
    m_popupConnectionStylesButton->clear();
    for (const Item &item : connectionItems()) {
        m_popupConnectionStylesButton->addItem(VLInspectorImages::imageNamed(QString::fromLatin1(item.image)),
                                               VLLocalizedString(item.title), item.tag);
    }
}

std::shared_ptr<VLObject> VLTopicConnectionInspector::editedObjectFor(VLObject *inspected) const
{
    const auto *node = qobject_cast<VLDTopicNode *>(inspected);
    if (node && node->isBoundary())
        return nullptr;
    return VLInspector::editedObjectFor(inspected);
}

void VLTopicConnectionInspector::updateUI()
{
    if (!m_popupConnectionStylesButton)
        return;
    const bool any = !boundInspectedObjectsController()->content().isEmpty();
    m_popupConnectionStylesButton->setEnabled(any);
    m_resetToDefaultButton->setEnabled(any);
}

void VLTopicConnectionInspector::revertToDefaultConnectionStyle()
{
    for (const auto &object : boundInspectedObjectsController()->content()) {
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
