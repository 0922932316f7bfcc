#pragma once

#include "foundation/VLXMLProtocol.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

// One corner of a custom topic shape: its kind (the canvas knows "Rounded",
// "Chamfered", "Square", "AngledRight", "AngledLeft") and the size of its
// rounding, cut or angle.  Either may be absent.
//
// Saved as an element (`corner-style` inside a shape record's
// `corner-styles`) with the attribute `name` when there is a name and
// `amount` ("%f") only when the amount is present and not the default 15;
// a missing `amount` reads as 15.
//
// Every corner style hashes alike; equality compares name and amount.
class VLCornerStyle : public VLXMLProtocol
{
public:
    using Ptr = std::shared_ptr<VLCornerStyle>;

    VLCornerStyle() = default;
    VLCornerStyle(QString name, std::optional<double> amount);

    static Ptr cornerStyleWithName(const QString &name, std::optional<double> amount);
    // 15, whatever the kind.
    static double defaultAmountForCornerStyle(const QString &name);

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    std::optional<double> amount() const { return m_amount; }
    void setAmount(std::optional<double> amount) { m_amount = amount; }

    // Null for a null element.
    static Ptr objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const override;

    Ptr copy() const { return std::make_shared<VLCornerStyle>(m_name, m_amount); }

    // Names both absent or equal; amounts both absent or numerically equal
    // (NaN never matches).  Null is never equal.
    bool isEqual(const VLCornerStyle *other) const;
    size_t hash() const { return 0; }
    QString description() const;

    // Enters the class into the XML value-class registry (once).
    static void registerValueClass();

private:
    QString m_name;
    std::optional<double> m_amount;
};

using VLCornerStyleList = QList<std::shared_ptr<VLCornerStyle>>;

// Same length and corner styles equal in order.
bool VLCornerStyleListsAreEqual(const VLCornerStyleList &a, const VLCornerStyleList &b);

Q_DECLARE_METATYPE(std::shared_ptr<VLCornerStyle>)
