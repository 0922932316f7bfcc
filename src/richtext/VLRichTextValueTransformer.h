#pragma once

#include "foundation/VLValueTransformer.h"

#include <QMetaType>

#include <memory>

class VLXMLElement;

Q_DECLARE_METATYPE(std::shared_ptr<VLXMLElement>)

// Between a `rich-text` element and its plain string, for bindings that show
// formatted text in a plain field.  Known as "VLRichTextValueTransformer".
class VLRichTextValueTransformer : public VLValueTransformer
{
public:
    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    // An element gives the text of all its descendants, joined without
    // separators; anything else gives none.
    QVariant transformedValue(const QVariant &value) const override;
    // A `rich-text` element holding the string as its only text.
    QVariant reverseTransformedValue(const QVariant &value) const override;

    // Registers the transformer under its class name (done at start-up).
    static void registerTransformer();
};
