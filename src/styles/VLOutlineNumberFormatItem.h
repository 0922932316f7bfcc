#pragma once

#include "foundation/VLXMLProtocol.h"
#include "platform/VLObject.h"

#include <QList>
#include <QString>

#include <memory>

// Posted with the changed format item as object after any of its four
// fields changed (the outline-numbering inspector listens to it).
extern const QString VLOutlineNumberFormatChangedNotification; // "VLOutlineNumberFormatChanged"

// How the outline numbers of one level below a topic are written: the number
// format ("Numeric", "AlphaUpperCase", "AlphaLowerCase", "RomanUpperCase",
// "RomanLowerCase"), the separator put between this level's number and the
// next level's, and an optional prefix and suffix.  A null text is "absent".
//
// Saved as an `outline-format` element with the attributes `style`,
// `separator`, `prefix` and `suffix`, each only when present.  Items live in
// the format list of an outline numbering record, which replaces the list as
// a whole; an item itself registers no undo.
//
// Every item hashes alike; equality compares the four texts.
class VLOutlineNumberFormatItem : public VLObject, public VLXMLProtocol
{
    Q_OBJECT
    Q_PROPERTY(QString numberFormat READ numberFormat WRITE setNumberFormat)
    Q_PROPERTY(QString separator READ separator WRITE setSeparator)
    Q_PROPERTY(QString prefix READ prefix WRITE setPrefix)
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix)

public:
    using Ptr = std::shared_ptr<VLOutlineNumberFormatItem>;

    // "Numeric", ".", no prefix, no suffix.
    VLOutlineNumberFormatItem();
    static Ptr init() { return std::make_shared<VLOutlineNumberFormatItem>(); }
    static Ptr itemWithFormat(const QString &numberFormat, const QString &separator = QStringLiteral("."),
                              const QString &prefix = QString(), const QString &suffix = QString());

    QString numberFormat() const { return m_numberFormat; }
    QString separator() const { return m_separator; }
    QString prefix() const { return m_prefix; }
    QString suffix() const { return m_suffix; }
    // Each announces the change and posts VLOutlineNumberFormatChanged.
    void setNumberFormat(const QString &numberFormat);
    void setSeparator(const QString &separator);
    void setPrefix(const QString &prefix);
    void setSuffix(const QString &suffix);

    // Null for a null element; a missing attribute leaves the new item's value.
    static Ptr objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const override;

    Ptr copy() const;

    // Absent on both or the same text on both, for each of the four fields.
    bool isEqual(const VLOutlineNumberFormatItem *other) const;
    size_t hash() const { return 0; }
    QString description() const override;

    // Enters the class into the XML value-class registry (once).
    static void registerValueClass();

private:
    void setText(QString &field, const QString &value, const QString &key);

    QString m_numberFormat;
    QString m_separator;
    QString m_prefix;
    QString m_suffix;
};

using VLOutlineFormatList = QList<std::shared_ptr<VLOutlineNumberFormatItem>>;

// Both lists item by item equal (same length, items equal in order).
bool VLOutlineFormatListsAreEqual(const VLOutlineFormatList &a, const VLOutlineFormatList &b);

Q_DECLARE_METATYPE(std::shared_ptr<VLOutlineNumberFormatItem>)
