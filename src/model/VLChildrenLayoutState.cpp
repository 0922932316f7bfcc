#include "model/VLChildrenLayoutState.h"

#include "foundation/VLNumber.h"
#include "foundation/VLXMLValueClasses.h"
#include "model/VLStringPointConverter.h"
#include "platform/VLXMLElement.h"

const QString VLChildrenLayoutState::NameKey = QStringLiteral("name");
const QString VLChildrenLayoutState::PreviousChildrenHeightKey = QStringLiteral("previousChildrenHeight");
const QString VLChildrenLayoutState::PreviousChildrenDisplacementKey = QStringLiteral("previousChildrenDisplacement");
const QString VLChildrenLayoutState::LeftGroupName = QStringLiteral("Left");

namespace {

// The index of the group: the first dictionary without a name for a null
// name, else the first whose name equals it; -1 when there is none.
qsizetype indexOfGroup(const QVariantList &groups, const QString &name)
{
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QVariantMap group = groups.at(i).toMap();
        const auto found = group.constFind(VLChildrenLayoutState::NameKey);
        if (name.isNull() ? found == group.constEnd() : (found != group.constEnd() && found->toString() == name))
            return i;
    }
    return -1;
}

QString fiveDecimals(double value)
{
    return QString::asprintf("%.5f", value);
}

} // namespace

VLChildrenLayoutState::VLChildrenLayoutState() = default;

double VLChildrenLayoutState::previousLayoutAngle() const
{
    std::lock_guard lock(m_mutex);
    return m_previousLayoutAngle;
}

void VLChildrenLayoutState::setPreviousLayoutAngle(double angle)
{
    std::lock_guard lock(m_mutex);
    m_previousLayoutAngle = angle;
}

QVariantList VLChildrenLayoutState::layoutGroupSets() const
{
    std::lock_guard lock(m_mutex);
    return m_layoutGroupSets;
}

void VLChildrenLayoutState::setLayoutGroupSets(const QVariantList &groups)
{
    std::lock_guard lock(m_mutex);
    m_layoutGroupSets = groups;
}

double VLChildrenLayoutState::groupHeight(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    const qsizetype index = indexOfGroup(m_layoutGroupSets, name);
    if (index < 0)
        return 0;
    return m_layoutGroupSets.at(index).toMap().value(PreviousChildrenHeightKey).toDouble();
}

QPointF VLChildrenLayoutState::groupDisplacement(const QString &name) const
{
    QString text;
    {
        std::lock_guard lock(m_mutex);
        const qsizetype index = indexOfGroup(m_layoutGroupSets, name);
        if (index < 0)
            return QPointF(0, 0);
        text = m_layoutGroupSets.at(index).toMap().value(PreviousChildrenDisplacementKey).toString();
    }
    return VLStringPointConverter::pointFromStringOr(text, QPointF(0, 0));
}

void VLChildrenLayoutState::setGroupValue(const QString &name, const QString &key, const QVariant &value)
{
    std::lock_guard lock(m_mutex);
    const qsizetype index = indexOfGroup(m_layoutGroupSets, name);
    if (index >= 0) {
        QVariantMap group = m_layoutGroupSets.at(index).toMap();
        group.insert(key, value);
        m_layoutGroupSets[index] = group;
        return;
    }
    QVariantMap group{{key, value}};
    if (!name.isNull())
        group.insert(NameKey, name);
    m_layoutGroupSets.append(group);
}

double VLChildrenLayoutState::previousChildrenHeight() const
{
    return groupHeight(QString());
}

void VLChildrenLayoutState::setPreviousChildrenHeight(double height)
{
    setGroupValue(QString(), PreviousChildrenHeightKey, height);
}

QPointF VLChildrenLayoutState::previousChildrenDisplacement() const
{
    return groupDisplacement(QString());
}

void VLChildrenLayoutState::setPreviousChildrenDisplacement(const QPointF &displacement)
{
    setGroupValue(QString(), PreviousChildrenDisplacementKey, VLStringPointConverter::stringFromPoint(displacement));
}

double VLChildrenLayoutState::previousChildrenHeightLeftSide() const
{
    return groupHeight(LeftGroupName);
}

void VLChildrenLayoutState::setPreviousChildrenHeightLeftSide(double height)
{
    setGroupValue(LeftGroupName, PreviousChildrenHeightKey, height);
}

QPointF VLChildrenLayoutState::previousChildrenDisplacementLeftSide() const
{
    return groupDisplacement(LeftGroupName);
}

void VLChildrenLayoutState::setPreviousChildrenDisplacementLeftSide(const QPointF &displacement)
{
    setGroupValue(LeftGroupName, PreviousChildrenDisplacementKey, VLStringPointConverter::stringFromPoint(displacement));
}

std::shared_ptr<VLChildrenLayoutState>
VLChildrenLayoutState::objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return nullptr;
    auto state = std::make_shared<VLChildrenLayoutState>();
    state->m_previousLayoutAngle = VLNumber::doubleValue(element->attributeForName(u"previous-layout-angle"));
    if (const auto groups = element->firstElementForName(u"layout-groups")) {
        for (const auto &groupElement : groups->elementsForName(u"layout-group-state")) {
            QVariantMap group;
            const QString height = groupElement->attributeForName(u"previous-children-height");
            if (!height.isNull())
                group.insert(PreviousChildrenHeightKey, VLNumber::doubleValue(height));
            const QString displacement = groupElement->attributeForName(u"previous-children-displacement");
            if (!displacement.isNull())
                group.insert(PreviousChildrenDisplacementKey, displacement);
            const QString name = groupElement->attributeForName(u"name");
            if (!name.isNull())
                group.insert(NameKey, name);
            state->m_layoutGroupSets.append(group);
        }
    }
    return state;
}

std::shared_ptr<VLXMLElement> VLChildrenLayoutState::freshXMLElementNamed(const QString &name) const
{
    auto element = VLXMLElement::initWithName(name);
    std::lock_guard lock(m_mutex);
    element->setAttribute(QStringLiteral("previous-layout-angle"), fiveDecimals(m_previousLayoutAngle));
    if (!m_layoutGroupSets.isEmpty()) {
        auto groups = VLXMLElement::initWithName(QStringLiteral("layout-groups"));
        for (const QVariant &value : m_layoutGroupSets) {
            const QVariantMap group = value.toMap();
            auto groupElement = VLXMLElement::initWithName(QStringLiteral("layout-group-state"));
            if (group.contains(PreviousChildrenHeightKey))
                groupElement->setAttribute(QStringLiteral("previous-children-height"),
                                           fiveDecimals(group.value(PreviousChildrenHeightKey).toDouble()));
            if (group.contains(PreviousChildrenDisplacementKey))
                groupElement->setAttribute(QStringLiteral("previous-children-displacement"),
                                           group.value(PreviousChildrenDisplacementKey).toString());
            if (group.contains(NameKey))
                groupElement->setAttribute(QStringLiteral("name"), group.value(NameKey).toString());
            groups->addChild(groupElement);
        }
        element->addChild(groups);
    }
    return element;
}

std::shared_ptr<VLChildrenLayoutState> VLChildrenLayoutState::copy() const
{
    auto state = std::make_shared<VLChildrenLayoutState>();
    state->setPreviousLayoutAngle(previousLayoutAngle());
    state->setPreviousChildrenHeight(previousChildrenHeight());
    state->setPreviousChildrenDisplacement(previousChildrenDisplacement());
    state->setPreviousChildrenHeightLeftSide(previousChildrenHeightLeftSide());
    state->setPreviousChildrenDisplacementLeftSide(previousChildrenDisplacementLeftSide());
    return state;
}

void VLChildrenLayoutState::registerValueClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VLXMLValueClasses::registerSharedClass<VLChildrenLayoutState>(QStringLiteral("VLChildrenLayoutState"));
    });
}
