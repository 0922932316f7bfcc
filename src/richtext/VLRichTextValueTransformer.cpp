/*
 * Converts between a `rich-text` element and its plain string, and makes the converter findable by
 * name from start-up on through a static initialiser.
 */
#include "richtext/VLRichTextValueTransformer.h"

#include "platform/VLXMLElement.h"
#include "platform/VLXMLNode.h"

namespace {

// Known by name from the start, as the library's other transformers are.
const bool g_registered = [] {
    VLRichTextValueTransformer::registerTransformer();
    return true;
}();

} // namespace

QMetaType VLRichTextValueTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant VLRichTextValueTransformer::transformedValue(const QVariant &value) const
{
    // Two ways lead to an empty result: a value of another type stops here, a null element pointer
    // at the return below.
    if (!value.canConvert<std::shared_ptr<VLXMLElement>>())
        return {};
    const auto element = value.value<std::shared_ptr<VLXMLElement>>();
    return element ? QVariant(element->stringValue()) : QVariant();
}

QVariant VLRichTextValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    // A value with no string form reads as the empty text here, so an element is still built.
    const auto element = VLXMLElement::initWithName(QStringLiteral("rich-text"), value.toString());
    return QVariant::fromValue(element);
}

void VLRichTextValueTransformer::registerTransformer()
{
    (void)g_registered;
    // A second call finds the name taken and leaves the registered instance in place.
    if (!VLValueTransformer::valueTransformerForName(QStringLiteral("VLRichTextValueTransformer")))
        VLValueTransformer::setValueTransformer(std::make_shared<VLRichTextValueTransformer>(),
                                                QStringLiteral("VLRichTextValueTransformer"));
}
