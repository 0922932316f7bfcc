#pragma once

#include "styles/VLDStyleSubRecord.h"

#include <QString>
#include <QStringList>

// How a topic connects to its children: the kind of connector drawn from the
// topic to each child.  Saved as `children-connection-style` with the
// attribute `connection-type` while a type is set; the owning style record
// links it as `childrenConnectionStyle`.  An unset type is resolved by the
// style cascade and ends with the class default "Curve".
//
// Unlike the other sub-records it does not report its changes to its owner;
// a change redraws the thumbnails of the whole map in a normal document.
class VLDConnectionStyle : public VLDStyleSubRecord
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDConnectionStyle;

    Q_OBJECT
    Q_PROPERTY(QString connectionType READ connectionType WRITE setConnectionType)

public:
    explicit VLDConnectionStyle(Passkey passkey);
    ~VLDConnectionStyle() override;

    // An empty record whose element is `children-connection-style`.
    static std::shared_ptr<VLDConnectionStyle> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDConnectionStyle> initWithElement(const ElementPtr &element,
                                                               VLPersistentDocument *document);

    // "Straight", "Curve", "Elbow", "RoundedElbow", "ShearedElbow".
    static const QStringList &validConnectionTypes();

    // The record's own word; null when unset.
    QString connectionType() const { return m_connectionType; }
    // Empty or null clears it.  Any other word than the five raises
    // "ConnectionType" before anything changes.  Undoable; rewrites
    // `connection-type`; refreshes the thumbnails of the owning topic's map.
    void setConnectionType(const QString &connectionType);

    // "connectionType" → "Curve"; anything else raises "Unknown key exception".
    static QVariant defaultValueForKey(const QString &key);
    QVariant defaultValue(const QString &key) const override { return defaultValueForKey(key); }

    // Not a connection style: unequal; the same record: equal; otherwise a
    // type held here must be held there too, and without one here the other
    // must hold none or "Curve".
    bool isEqualToConnectionStyle(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToConnectionStyle(other); }

    void populateFromElement() override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;
    std::shared_ptr<VLDStyleSubRecord> makeEmptyRecord() const override;

private:
    QString m_connectionType;
};
