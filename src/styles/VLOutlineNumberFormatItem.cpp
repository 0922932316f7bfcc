/*
 * Keeps the numbering texts of one outline level, reports changes to them and turns them into XML
 * attributes and back. The four setters all go through setText, which wraps the assignment in the
 * key-value change calls and then posts the notification. Building an item from texts or from an
 * element writes the fields directly, so neither announces anything. A null text means "absent"
 * and is kept apart from an empty one when items are written, compared and described.
 */
#include "styles/VLOutlineNumberFormatItem.h"

#include "foundation/VLXMLValueClasses.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"

#include <mutex>

const QString VLOutlineNumberFormatChangedNotification = QStringLiteral("VLOutlineNumberFormatChanged");

namespace {
const QString StyleAttribute = QStringLiteral("style");
const QString SeparatorAttribute = QStringLiteral("separator");
const QString PrefixAttribute = QStringLiteral("prefix");
const QString SuffixAttribute = QStringLiteral("suffix");

// Absent on both sides, or the same text.
bool sameOptionalText(const QString &a, const QString &b)
{
    // Qt's == holds a null and an empty QString to be equal, so null is settled first. A null
    // prefix against "" gives false here, and null against null gives true.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}
} // namespace

VLOutlineNumberFormatItem::VLOutlineNumberFormatItem()
    : m_numberFormat(QStringLiteral("Numeric")), m_separator(QStringLiteral("."))
{
}

VLOutlineNumberFormatItem::Ptr VLOutlineNumberFormatItem::itemWithFormat(const QString &numberFormat,
                                                                         const QString &separator,
                                                                         const QString &prefix, const QString &suffix)
{
    // The new item starts as "Numeric" with ".", and all four fields are then overwritten. A null
    // separator passed in therefore stays absent and does not fall back to ".".
    auto item = init();
    item->m_numberFormat = numberFormat;
    item->m_separator = separator;
    item->m_prefix = prefix;
    item->m_suffix = suffix;
    return item;
}

// The old value is not compared, so setting the same text again still announces a change. The key
// must be the property's name, as observers are told of the change under it. The notification goes
// out last, when the field already holds the new text and the change calls are closed.
void VLOutlineNumberFormatItem::setText(QString &field, const QString &value, const QString &key)
{
    willChangeValueForKey(key);
    field = value;
    didChangeValueForKey(key);
    VLNotificationCenter::defaultCenter().postNotificationName(VLOutlineNumberFormatChangedNotification, this);
}

void VLOutlineNumberFormatItem::setNumberFormat(const QString &numberFormat)
{
    setText(m_numberFormat, numberFormat, QStringLiteral("numberFormat"));
}

void VLOutlineNumberFormatItem::setSeparator(const QString &separator)
{
    setText(m_separator, separator, QStringLiteral("separator"));
}

void VLOutlineNumberFormatItem::setPrefix(const QString &prefix)
{
    setText(m_prefix, prefix, QStringLiteral("prefix"));
}

void VLOutlineNumberFormatItem::setSuffix(const QString &suffix)
{
    setText(m_suffix, suffix, QStringLiteral("suffix"));
}

VLOutlineNumberFormatItem::Ptr VLOutlineNumberFormatItem::objectWithXMLElement(
    const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return nullptr;
    // The fresh item supplies the fallbacks: an element with only a prefix of "(" yields
    // "Numeric", ".", "(" and no suffix.
    auto item = init();
    // Reading fills the fields directly: a fresh item has no observers yet.
    if (element->hasAttributeForName(StyleAttribute))
        item->m_numberFormat = element->attributeForName(StyleAttribute);
    if (element->hasAttributeForName(SeparatorAttribute))
        item->m_separator = element->attributeForName(SeparatorAttribute);
    if (element->hasAttributeForName(PrefixAttribute))
        item->m_prefix = element->attributeForName(PrefixAttribute);
    if (element->hasAttributeForName(SuffixAttribute))
        item->m_suffix = element->attributeForName(SuffixAttribute);
    return item;
}

std::shared_ptr<VLXMLElement> VLOutlineNumberFormatItem::freshXMLElementNamed(const QString &name) const
{
    auto element = VLXMLElement::initWithName(name);
    // The tests are for null, not for empty, so a prefix set to "" is still written as an
    // attribute while an absent one is left out.
    if (!m_numberFormat.isNull())
        element->setAttribute(StyleAttribute, m_numberFormat);
    if (!m_separator.isNull())
        element->setAttribute(SeparatorAttribute, m_separator);
    if (!m_prefix.isNull())
        element->setAttribute(PrefixAttribute, m_prefix);
    if (!m_suffix.isNull())
        element->setAttribute(SuffixAttribute, m_suffix);
    return element;
}

VLOutlineNumberFormatItem::Ptr VLOutlineNumberFormatItem::copy() const
{
    // The copy shares no state with this item, so a later setter call on one leaves the other's
    // texts alone and posts only for the one changed.
    return itemWithFormat(m_numberFormat, m_separator, m_prefix, m_suffix);
}

bool VLOutlineNumberFormatItem::isEqual(const VLOutlineNumberFormatItem *other) const
{
    if (!other)
        return false;
    if (other == this)
        return true;
    return sameOptionalText(m_numberFormat, other->m_numberFormat) && sameOptionalText(m_separator, other->m_separator)
           && sameOptionalText(m_prefix, other->m_prefix) && sameOptionalText(m_suffix, other->m_suffix);
}

QString VLOutlineNumberFormatItem::description() const
{
    // Null prints as (none) and an empty text as a pair of quotes, so the two can be told apart in
    // a log.
    const auto text = [](const QString &s) { return s.isNull() ? QStringLiteral("(none)") : u'"' + s + u'"'; };
    // The texts go into one arg() call, which fills all places in a single pass. With chained
    // calls, a prefix holding "%6" would be taken for a place to fill.
    return QStringLiteral("%1 %2: format %3, separator %4, prefix %5, suffix %6")
        .arg(className(), pointerString(), text(m_numberFormat), text(m_separator), text(m_prefix), text(m_suffix));
}

void VLOutlineNumberFormatItem::registerValueClass()
{
    static std::once_flag once;
    // Later calls do nothing, and a call from another thread waits until the first registration
    // has finished.
    std::call_once(once, [] {
        VLXMLValueClasses::registerSharedClass<VLOutlineNumberFormatItem>(QStringLiteral("VLOutlineNumberFormatItem"));
    });
}

bool VLOutlineFormatListsAreEqual(const VLOutlineFormatList &a, const VLOutlineFormatList &b)
{
    return VLValueListsAreEqual(a, b);
}
