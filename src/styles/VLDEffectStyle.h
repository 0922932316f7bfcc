#pragma once

#include "styles/VLDStyleSubRecord.h"
#include "styles/VLThemedColor.h"

#include <QVariant>

#include <optional>

// The record of the two effects a topic may carry besides fill and outline:
// a drop shadow and a mirrored reflection below the topic.  Saved as the
// child `effect-style` of the topic's style:
//
//   <effect-style>
//     <reflection draws-reflection="True" height="0.5" offset="2" opacity="0.6"/>
//     <shadow draws-shadow="True" color="#4C000000" radius="4" x-offset="4" y-offset="4"/>
//   </effect-style>
//
// Every value is optional (a null QVariant); the cascade resolves the rest,
// finally from defaultValueForKey.  Flags are bools, numbers doubles, the
// shadow colour a VLThemedColor.  A child is made the first time one of its
// values is set (also to none) and stays, possibly empty.
class VLDEffectStyle : public VLDStyleSubRecord
{
    Q_OBJECT
    Q_PROPERTY(QVariant drawsShadow READ drawsShadow WRITE setDrawsShadow)
    Q_PROPERTY(QVariant shadowColor READ shadowColorValue WRITE setShadowColorValue)
    Q_PROPERTY(QVariant shadowRadius READ shadowRadius WRITE setShadowRadius)
    Q_PROPERTY(QVariant shadowXOffset READ shadowXOffset WRITE setShadowXOffset)
    Q_PROPERTY(QVariant shadowYOffset READ shadowYOffset WRITE setShadowYOffset)
    Q_PROPERTY(QVariant drawsReflection READ drawsReflection WRITE setDrawsReflection)
    Q_PROPERTY(QVariant reflectionHeight READ reflectionHeight WRITE setReflectionHeight)
    Q_PROPERTY(QVariant reflectionOffset READ reflectionOffset WRITE setReflectionOffset)
    Q_PROPERTY(QVariant reflectionOpacity READ reflectionOpacity WRITE setReflectionOpacity)

public:
    explicit VLDEffectStyle(Passkey passkey);
    ~VLDEffectStyle() override;

    // An empty record whose element is `effect-style`.
    static std::shared_ptr<VLDEffectStyle> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDEffectStyle> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // Reads `reflection` (flag, height, offset, opacity), then `shadow`
    // (flag, colour, radius, x and y offsets) through the setters; a missing
    // child clears its values (and is made, empty).
    void populateFromElement() override;

    // --- Values: each setter is undoable and rewrites its attribute ----------------

    QVariant drawsShadow() const { return m_drawsShadow; }
    void setDrawsShadow(const QVariant &drawsShadow);
    std::optional<VLThemedColor> shadowColor() const;
    void setShadowColor(const std::optional<VLThemedColor> &shadowColor);
    QVariant shadowColorValue() const { return m_shadowColor; }
    void setShadowColorValue(const QVariant &shadowColor);
    QVariant shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(const QVariant &shadowRadius);
    QVariant shadowXOffset() const { return m_shadowXOffset; }
    void setShadowXOffset(const QVariant &shadowXOffset);
    QVariant shadowYOffset() const { return m_shadowYOffset; }
    void setShadowYOffset(const QVariant &shadowYOffset);
    QVariant drawsReflection() const { return m_drawsReflection; }
    void setDrawsReflection(const QVariant &drawsReflection);
    QVariant reflectionHeight() const { return m_reflectionHeight; }
    void setReflectionHeight(const QVariant &reflectionHeight);
    QVariant reflectionOffset() const { return m_reflectionOffset; }
    void setReflectionOffset(const QVariant &reflectionOffset);
    QVariant reflectionOpacity() const { return m_reflectionOpacity; }
    void setReflectionOpacity(const QVariant &reflectionOpacity);

    // --- Comparison ---------------------------------------------------------------------

    // The shadow flag; the shadow values only when this record's shadow flag
    // (or its default) is true; the reflection flag; the reflection values
    // only when this record's reflection flag (or its default) is true.  So a
    // record is empty exactly when both flags are unset.
    bool isEqualToEffectStyle(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToEffectStyle(other); }
    QVariant defaultValue(const QString &key) const override { return defaultValueForKey(key); }

    // The address, then the reflection this record draws and the one its
    // owning style record resolves, then the same for the shadow.
    QString description() const override;

    // Reports changes of the nine values to the owner ("effectStyle." + key).
    void startObserving() override;

    // drawsShadow false; shadowColor fixed black with alpha 0.3; shadowRadius,
    // shadowXOffset, shadowYOffset 4; drawsReflection false; reflectionHeight
    // 0.8, reflectionOffset 0, reflectionOpacity 0.7 (single precision).  Any
    // other key raises "Unknown key exception".
    static QVariant defaultValueForKey(const QString &key);

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;
    std::shared_ptr<VLDStyleSubRecord> makeEmptyRecord() const override;
    QString ownerKeyPathPrefix() const override { return QStringLiteral("effectStyle"); }

private:
    // The setter pattern with the value written into the attribute of the
    // child `shadow` or `reflection`, then the topic's thumbnail refreshed.
    void setChildAttribute(void (VLDEffectStyle::*setter)(const QVariant &), const QString &key, QVariant &field,
                           const QVariant &value, const QString &childName, const QString &attributeName,
                           QString (*form)(const QVariant &));

    QVariant m_drawsShadow;
    QVariant m_shadowColor;
    QVariant m_shadowRadius;
    QVariant m_shadowXOffset;
    QVariant m_shadowYOffset;
    QVariant m_drawsReflection;
    QVariant m_reflectionHeight;
    QVariant m_reflectionOffset;
    QVariant m_reflectionOpacity;
};
