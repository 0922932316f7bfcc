#include "richtext/VLRichTextElement.h"

#include "foundation/VLString.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLNode.h"

namespace VLRichTextElement {

namespace {

const QString kTextRun = QStringLiteral("text-run");

void cleanInPlace(const ElementPtr &element)
{
    VLXMLAttributeList attributes = element->attributes();
    bool attributesChanged = false;
    for (VLXMLAttribute &attribute : attributes) {
        const QString cleaned = VLString::cleanedString(attribute.value);
        if (cleaned != attribute.value) {
            attribute.value = cleaned;
            attributesChanged = true;
        }
    }
    if (attributesChanged)
        element->setAttributes(attributes);
    for (const auto &child : element->children()) {
        if (child->isElement()) {
            cleanInPlace(child->asElement());
        } else if (child->kind() == VLXMLNode::TextKind) {
            const QString text = child->stringValue();
            const QString cleaned = VLString::cleanedString(text);
            if (cleaned != text)
                child->setStringValue(cleaned);
        }
    }
}

} // namespace

ElementPtr elementWithPlainText(const QString &text)
{
    // Parsed once per thread and copied: a parse per title costs a parser
    // set-up each time.
    thread_local const ElementPtr empty = VLXMLElement::initWithXMLString(
        QStringLiteral("<rich-text xml:space=\"preserve\"><text-run></text-run></rich-text>"));
    ElementPtr element = empty->copy();
    const ElementPtr run = element->firstElementForName(kTextRun);
    run->addChild(VLXMLNode::textWithStringValue(VLString::cleanedString(text)));
    return element;
}

bool hasVisibleContent(const ElementPtr &richText)
{
    if (!richText)
        return false;
    for (const ElementPtr &run : richText->elementsForName(kTextRun)) {
        for (const auto &child : run->children()) {
            if (child->kind() == VLXMLNode::TextKind) {
                if (!child->stringValue().isEmpty())
                    return true;
            } else if (child->isElement()) {
                const QString name = child->name();
                if (name == u"p" || name == u"br" || name == u"media-element")
                    return true;
            }
        }
    }
    return false;
}

ElementPtr cleanedInPlace(const ElementPtr &richText)
{
    if (!richText)
        return nullptr;
    // A stored title is nearly always clean already: that is found out on
    // the tree itself, without making a string or a handle for each part.
    if (!richText->holdsOnlyXMLCharacters())
        cleanInPlace(richText);
    // Marked so that pretty printing never adds white space to the runs, also
    // for an element that came without the mark.
    if (richText->hasPlainName("rich-text") && !richText->hasAttributeValue(u"xml:space", "preserve"))
        richText->setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    return richText;
}

ElementPtr cleanedCopy(const ElementPtr &richText)
{
    return richText ? cleanedInPlace(richText->copy()) : nullptr;
}

} // namespace VLRichTextElement
