/*
 * Keeps a name and an optional amount for a corner and moves them to and from XML attributes.
 * Reading goes through cornerStyleWithName and fills in the default amount; writing leaves that
 * default out again. Name and amount can each be absent, and the comparison keeps an absent value
 * apart from a present one.
 */
#include "styles/VLCornerStyle.h"

#include "foundation/VLNumber.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLObject.h"
#include "platform/VLXMLElement.h"

#include <mutex>

namespace {
const QString cornerNameAttribute = QStringLiteral("name");
const QString AmountAttribute = QStringLiteral("amount");
constexpr double DefaultCornerAmount = 15.0;
} // namespace

VLCornerStyle::VLCornerStyle(QString name, std::optional<double> amount) : m_name(std::move(name)), m_amount(amount) {}

VLCornerStyle::Ptr VLCornerStyle::cornerStyleWithName(const QString &name, std::optional<double> amount)
{
    return std::make_shared<VLCornerStyle>(name, amount);
}

double VLCornerStyle::defaultAmountForCornerStyle(const QString &)
{
    return DefaultCornerAmount;
}

VLCornerStyle::Ptr VLCornerStyle::objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return nullptr;
    // Stays null without the attribute, which freshXMLElementNamed relies on to leave the
    // attribute out again.
    QString name;
    if (element->hasAttributeForName(cornerNameAttribute))
        name = element->attributeForName(cornerNameAttribute);
    double amount = defaultAmountForCornerStyle(name);
    if (element->hasAttributeForName(AmountAttribute))
        amount = VLNumber::doubleValue(element->attributeForName(AmountAttribute));
    return cornerStyleWithName(name, amount);
}

std::shared_ptr<VLXMLElement> VLCornerStyle::freshXMLElementNamed(const QString &name) const
{
    auto element = VLXMLElement::initWithName(name);
    if (!m_name.isNull())
        element->setAttribute(cornerNameAttribute, m_name);
    // A NaN compares unequal to 15 and is written like any other amount.
    if (m_amount && !(*m_amount == defaultAmountForCornerStyle(m_name)))
        element->setAttribute(AmountAttribute, QString::asprintf("%f", *m_amount));
    return element;
}

bool VLCornerStyle::isEqual(const VLCornerStyle *other) const
{
    if (!other)
        return false;
    // Qt's == takes a null QString and an empty one as equal, so absence has to be compared on its
    // own first.
    if (m_name.isNull() != other->m_name.isNull() || (!m_name.isNull() && m_name != other->m_name))
        return false;
    if (m_amount.has_value() != other->m_amount.has_value())
        return false;
    return !m_amount || *m_amount == *other->m_amount;
}

QString VLCornerStyle::description() const
{
    // The three-argument arg fills all places in one pass, so a name that contains %3 is not
    // itself filled in.
    return QStringLiteral("VLCornerStyle %1: %2 %3")
        .arg(VLObject::pointerString(this), m_name.isNull() ? QStringLiteral("(no name)") : m_name,
             m_amount ? QString::asprintf("%g", *m_amount) : QStringLiteral("(no amount)"));
}

void VLCornerStyle::registerValueClass()
{
    static std::once_flag once;
    // If the registration throws, call_once leaves the flag unset and the next call tries again.
    std::call_once(once,
                   [] { VLXMLValueClasses::registerSharedClass<VLCornerStyle>(QStringLiteral("VLCornerStyle")); });
}

bool VLCornerStyleListsAreEqual(const VLCornerStyleList &a, const VLCornerStyleList &b)
{
    return VLValueListsAreEqual(a, b);
}
