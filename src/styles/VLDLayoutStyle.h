#pragma once

#include "styles/VLDStyleSubRecord.h"

#include <QString>
#include <QVariant>

// How a topic lays out its children: the layout mode ("Linear" or
// "Radial"), the angle of the branch in degrees, the offset of the children
// from the topic and the distance by which branches repel each other.
// Saved as the child `children-layout-style` of the topic's style:
//
//   <children-layout-style layout-mode="Radial" children-offset="40"/>
//
// Every value is optional (a null text or QVariant; numbers are doubles).
// Any change of a topic's own record refreshes the thumbnails of its whole
// map.
class VLDLayoutStyle : public VLDStyleSubRecord
{
    Q_OBJECT
    Q_PROPERTY(QString layoutMode READ layoutMode WRITE setLayoutMode)
    Q_PROPERTY(QVariant layoutAngle READ layoutAngle WRITE setLayoutAngle)
    Q_PROPERTY(QVariant childrenOffset READ childrenOffset WRITE setChildrenOffset)
    Q_PROPERTY(QVariant repelDistance READ repelDistance WRITE setRepelDistance)

public:
    explicit VLDLayoutStyle(Passkey passkey);
    ~VLDLayoutStyle() override;

    // An empty record whose element is `children-layout-style`.
    static std::shared_ptr<VLDLayoutStyle> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDLayoutStyle> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // Reads children offset, angle, mode and repel distance, in that order,
    // through the setters (so a stored mode word other than the two raises
    // "LayoutMode").
    void populateFromElement() override;

    // --- Values: undoable, each rewrites its attribute ---------------------------------

    QString layoutMode() const { return m_layoutMode; }
    // An empty text is none; a word other than "Radial" and "Linear" raises
    // "LayoutMode" ("Layout Mode '%@' is not valid. Valid values are Radial,
    // Linear.") before anything changes.
    void setLayoutMode(const QString &layoutMode);
    QVariant layoutAngle() const { return m_layoutAngle; }
    void setLayoutAngle(const QVariant &layoutAngle);
    QVariant childrenOffset() const { return m_childrenOffset; }
    void setChildrenOffset(const QVariant &childrenOffset);
    QVariant repelDistance() const { return m_repelDistance; }
    void setRepelDistance(const QVariant &repelDistance);

    // Mode, offset, repel distance and angle by the default-aware rule.
    bool isEqualToLayoutStyle(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToLayoutStyle(other); }
    QVariant defaultValue(const QString &key) const override { return defaultValueForKey(key); }

    // layoutMode "", layoutAngle 0, childrenOffset 20, repelDistance 10; any
    // other key raises "Unknown key exception".
    static QVariant defaultValueForKey(const QString &key);

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;
    std::shared_ptr<VLDStyleSubRecord> makeEmptyRecord() const override;
    QString ownerKeyPathPrefix() const override { return QStringLiteral("childrenLayoutStyle"); }

private:
    void setNumber(void (VLDLayoutStyle::*setter)(const QVariant &), const QString &key, QVariant &field,
                   const QVariant &value, const QString &attributeName);

    QString m_layoutMode;
    QVariant m_layoutAngle;
    QVariant m_childrenOffset;
    QVariant m_repelDistance;
};
