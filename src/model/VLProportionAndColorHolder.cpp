/*
 * Holds a proportion with an optional colour and converts the pair to and from the attributes of
 * an XML element. The colour is read and replaced under the mutex, and color() hands out a copy,
 * so a caller never keeps a reference into the stop. The methods that write, copy, compare or
 * describe a stop go through these accessors.
 */
#include "model/VLProportionAndColorHolder.h"

#include "foundation/VLNumber.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLObject.h"
#include "platform/VLXMLElement.h"

VLProportionAndColorHolder::VLProportionAndColorHolder(float proportion, std::optional<VLThemedColor> color)
    : m_proportion(proportion), m_color(std::move(color))
{
}

float VLProportionAndColorHolder::proportion() const
{
    return m_proportion;
}

void VLProportionAndColorHolder::setProportion(float proportion)
{
    m_proportion = proportion;
}

std::optional<VLThemedColor> VLProportionAndColorHolder::color() const
{
    std::lock_guard lock(m_mutex);
    return m_color;
}

void VLProportionAndColorHolder::setColor(const std::optional<VLThemedColor> &color)
{
    std::lock_guard lock(m_mutex);
    m_color = color;
}

std::shared_ptr<VLProportionAndColorHolder> VLProportionAndColorHolder::objectWithXMLElement(
    const std::shared_ptr<VLXMLElement> &element)
{
    auto stop = std::make_shared<VLProportionAndColorHolder>();
    if (!element)
        return stop;
    // The fields are set without the lock, as no other thread can know the new stop yet.
    stop->m_proportion = VLNumber::floatValue(element->attributeForName(u"location"));
    stop->m_color = VLThemedColor::themedColorFromAttributeRepresentation(element->attributeForName(u"color"));
    return stop;
}

std::shared_ptr<VLXMLElement> VLProportionAndColorHolder::freshXMLElementNamed(const QString &name) const
{
    auto element = VLXMLElement::initWithName(name);
    // Six decimals are kept: a third is written as "0.333333", so a stop read back may differ
    // slightly from the one saved.
    element->setAttribute(QStringLiteral("location"), QString::asprintf("%f", double(proportion())));
    // One copy serves both the test and the use, so a colour cleared in between does no harm.
    if (const auto stopColor = color())
        element->setAttribute(QStringLiteral("color"), stopColor->attributeRepresentation());
    return element;
}

std::shared_ptr<VLProportionAndColorHolder> VLProportionAndColorHolder::copy() const
{
    return std::make_shared<VLProportionAndColorHolder>(proportion(), color());
}

bool VLProportionAndColorHolder::isEqualToPCH(const VLProportionAndColorHolder *other) const
{
    // Comes first so that a stop holding a NaN still equals itself.
    if (other == this)
        return true;
    if (!other)
        return false;
    if (!(proportion() == other->proportion()))
        return false;
    // Each colour is copied under its own lock in turn; the two locks are never held together, so
    // opposite comparisons on two threads cannot deadlock.
    const auto mine = color();
    const auto theirs = other->color();
    if (mine.has_value() != theirs.has_value())
        return false;
    // Both sides have a colour or neither does by now, so `theirs` can be dereferenced whenever
    // `mine` is set.
    return !mine || mine->isEqualToThemedColor(*theirs);
}

QString VLProportionAndColorHolder::description() const
{
    const auto stopColor = color();
    return QStringLiteral("VLProportionAndColorHolder: %1: %2 at %3")
        .arg(VLObject::pointerString(this), stopColor ? stopColor->attributeRepresentation() : QStringLiteral("(null)"),
             QString::asprintf("%f", double(proportion())));
}

void VLProportionAndColorHolder::registerValueClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VLXMLValueClasses::registerSharedClass<VLProportionAndColorHolder>(
            QStringLiteral("VLProportionAndColorHolder"));
    });
}
