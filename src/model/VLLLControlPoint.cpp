/*
 * Keeps a path point's automatic flag, location and two handles behind one mutex and converts them
 * to and from XML attributes. Each accessor locks for itself, so several calls in a row may mix
 * values from before and after another thread's change. Writing to XML locks once for all fields
 * and so records a single state.
 */
#include "model/VLLLControlPoint.h"

#include "foundation/VLNumber.h"
#include "foundation/VLXMLValueClasses.h"
#include "model/VLStringPointConverter.h"
#include "platform/VLXMLElement.h"

VLLLControlPoint::VLLLControlPoint() = default;

bool VLLLControlPoint::isAutomatic() const
{
    std::lock_guard lock(m_mutex);
    return m_isAutomatic;
}

void VLLLControlPoint::setIsAutomatic(bool isAutomatic)
{
    std::lock_guard lock(m_mutex);
    m_isAutomatic = isAutomatic;
}

QPointF VLLLControlPoint::location() const
{
    std::lock_guard lock(m_mutex);
    return m_location;
}

void VLLLControlPoint::setLocation(const QPointF &location)
{
    std::lock_guard lock(m_mutex);
    m_location = location;
}

QPointF VLLLControlPoint::startHandlePoint() const
{
    std::lock_guard lock(m_mutex);
    return m_startHandlePoint;
}

void VLLLControlPoint::setStartHandlePoint(const QPointF &point)
{
    std::lock_guard lock(m_mutex);
    m_startHandlePoint = point;
}

QPointF VLLLControlPoint::endHandlePoint() const
{
    std::lock_guard lock(m_mutex);
    return m_endHandlePoint;
}

void VLLLControlPoint::setEndHandlePoint(const QPointF &point)
{
    std::lock_guard lock(m_mutex);
    m_endHandlePoint = point;
}

std::shared_ptr<VLLLControlPoint> VLLLControlPoint::objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return nullptr;
    // The fields are filled without the lock because no other thread can hold this new point yet.
    // A point built directly starts as not automatic, whereas one read from an element without the
    // attribute becomes automatic.
    auto point = std::make_shared<VLLLControlPoint>();
    const QString automatic = element->attributeForName(u"is-automatic");
    // An absent (or empty) attribute reads as automatic.
    point->m_isAutomatic = automatic.isEmpty() ? true : VLNumber::boolValue(automatic);
    // An absent or unreadable point reads as its default.
    const auto pointAttribute = [&element](QStringView name, const QPointF &fallback) {
        return VLStringPointConverter::pointFromStringOr(element->attributeForName(name), fallback);
    };
    point->m_location = pointAttribute(u"location", QPointF(0.5, 0));
    point->m_startHandlePoint = pointAttribute(u"start-handle-point", QPointF(0, 0));
    point->m_endHandlePoint = pointAttribute(u"end-handle-point", QPointF(0, 0));
    return point;
}

std::shared_ptr<VLXMLElement> VLLLControlPoint::freshXMLElementNamed(const QString &name) const
{
    auto element = VLXMLElement::initWithName(name);
    // Held until the return so that the flag and the handles it governs belong together. The mutex
    // is not recursive: calling the locking getters from here instead of reading the members would
    // deadlock.
    std::lock_guard lock(m_mutex);
    element->setAttribute(QStringLiteral("is-automatic"), VLNumber::booleanStringValue(m_isAutomatic));
    element->setAttribute(QStringLiteral("location"), VLStringPointConverter::stringFromPoint(m_location));
    // Handles of an automatic point are not saved. One holding a start handle of (3, 4) comes back
    // from XML with (0, 0).
    if (!m_isAutomatic) {
        element->setAttribute(QStringLiteral("start-handle-point"),
                              VLStringPointConverter::stringFromPoint(m_startHandlePoint));
        element->setAttribute(QStringLiteral("end-handle-point"),
                              VLStringPointConverter::stringFromPoint(m_endHandlePoint));
    }
    return element;
}

void VLLLControlPoint::registerValueClass()
{
    static std::once_flag once;
    std::call_once(
        once, [] { VLXMLValueClasses::registerSharedClass<VLLLControlPoint>(QStringLiteral("VLLLControlPoint")); });
}
