#pragma once

#include "foundation/VLXMLProtocol.h"
#include "styles/VLThemedColor.h"

#include <memory>
#include <mutex>
#include <optional>

// One stop of an advanced gradient: a proportion along the gradient (0 at its
// start, 1 at its end) and a themed colour.  Fill styles keep their stops as
// the list `colors` of `color-stop` elements and replace the list as a whole
// through their undoable setters; a stop registers no undo.
//
// Equal when proportions and colours are; every stop hashes alike.
class VLProportionAndColorHolder : public VLXMLProtocol
{
public:
    VLProportionAndColorHolder() = default;
    VLProportionAndColorHolder(float proportion, std::optional<VLThemedColor> color);
    VLProportionAndColorHolder(const VLProportionAndColorHolder &) = delete;
    VLProportionAndColorHolder &operator=(const VLProportionAndColorHolder &) = delete;

    float proportion() const;
    void setProportion(float proportion);
    std::optional<VLThemedColor> color() const;
    void setColor(const std::optional<VLThemedColor> &color);

    // `location` ("%f" of the proportion; absent: 0) and `color` (the themed
    // colour's attribute text; absent: no colour).  A null element gives a
    // stop at 0 without colour.
    static std::shared_ptr<VLProportionAndColorHolder> objectWithXMLElement(
        const std::shared_ptr<VLXMLElement> &element);
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const override;

    std::shared_ptr<VLProportionAndColorHolder> copy() const;

    // Same object; else same proportion (a NaN never matches) and either no
    // colour on both sides or equal colours.  Null is never equal.
    bool isEqualToPCH(const VLProportionAndColorHolder *other) const;
    bool isEqual(const VLProportionAndColorHolder *other) const { return isEqualToPCH(other); }
    size_t hash() const { return 0; }
    // "VLProportionAndColorHolder: <address>: <colour> at <proportion>"
    QString description() const;

    // Enters the class into the XML value-class registry (once).
    static void registerValueClass();

private:
    mutable std::mutex m_mutex; // the colour
    float m_proportion = 0;
    std::optional<VLThemedColor> m_color;
};
