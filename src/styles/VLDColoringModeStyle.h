#pragma once

#include "styles/VLDStyleSubRecord.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

// How a topic colours its children: the mode ("Fixed", "Rainbow" or
// "ColorArray"), the colour list that "ColorArray" cycles through, and the
// rainbow settings (angle, saturation, brightness, alternating).  Saved as
// the child `children-coloring-mode-style` of the topic's style:
//
//   <children-coloring-mode-style coloring-mode="ColorArray" rainbow-angle="45">
//     <color-array><color>C4V0AFF</color><color>#FF112233</color></color-array>
//   </children-coloring-mode-style>
//
// Every value is optional (a null text or QVariant; reals are doubles, flags
// bools).  The colour list holds VLThemedColor values, or QColor values for
// concrete colours, which are written as their colour text and read back as
// fixed themed colours.  Any change of a topic's own record refreshes the
// thumbnails of its whole map.
class VLDColoringModeStyle : public VLDStyleSubRecord
{
    Q_OBJECT
    Q_PROPERTY(QString childrenColoringMode READ childrenColoringMode WRITE setChildrenColoringMode)
    Q_PROPERTY(QVariant childrenColorsetArray READ childrenColorsetArrayValue WRITE setChildrenColorsetArrayValue)
    Q_PROPERTY(QVariant childrenRainbowAngle READ childrenRainbowAngle WRITE setChildrenRainbowAngle)
    Q_PROPERTY(QVariant childrenRainbowSaturation READ childrenRainbowSaturation WRITE setChildrenRainbowSaturation)
    Q_PROPERTY(QVariant childrenRainbowBrightness READ childrenRainbowBrightness WRITE setChildrenRainbowBrightness)
    Q_PROPERTY(QVariant childrenRainbowAlternating READ childrenRainbowAlternating WRITE setChildrenRainbowAlternating)
    Q_PROPERTY(QVariant isCustomColoringModeSet READ isCustomColoringModeSet WRITE setIsCustomColoringModeSet)

public:
    explicit VLDColoringModeStyle(Passkey passkey);
    ~VLDColoringModeStyle() override;

    // An empty record whose element is `children-coloring-mode-style`.
    static std::shared_ptr<VLDColoringModeStyle> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDColoringModeStyle> initWithElement(const ElementPtr &element,
                                                                 VLPersistentDocument *document);

    // Reads mode, colour list, alternating, angle, brightness, saturation and
    // the custom flag through the setters.  "Inherit" and "Interpolated"
    // vanish; any other unknown mode raises "InvalidChildrenColoringMode".
    void populateFromElement() override;

    // --- Values: undoable, each rewrites its attribute or child --------------------------

    QString childrenColoringMode() const { return m_childrenColoringMode; }
    // An empty text, "Inherit" and "Interpolated" are none; a word other than
    // "Fixed", "Rainbow", "ColorArray" raises "InvalidChildrenColoringMode"
    // before anything changes.
    void setChildrenColoringMode(const QString &childrenColoringMode);
    const std::optional<QVariantList> &childrenColorsetArray() const { return m_childrenColorsetArray; }
    void setChildrenColorsetArray(const std::optional<QVariantList> &childrenColorsetArray);
    QVariant childrenColorsetArrayValue() const;
    void setChildrenColorsetArrayValue(const QVariant &value);
    QVariant childrenRainbowAngle() const { return m_childrenRainbowAngle; }
    void setChildrenRainbowAngle(const QVariant &angle);
    QVariant childrenRainbowSaturation() const { return m_childrenRainbowSaturation; }
    void setChildrenRainbowSaturation(const QVariant &saturation);
    QVariant childrenRainbowBrightness() const { return m_childrenRainbowBrightness; }
    void setChildrenRainbowBrightness(const QVariant &brightness);
    QVariant childrenRainbowAlternating() const { return m_childrenRainbowAlternating; }
    void setChildrenRainbowAlternating(const QVariant &alternating);
    QVariant isCustomColoringModeSet() const { return m_isCustomColoringModeSet; }
    void setIsCustomColoringModeSet(const QVariant &isCustomColoringModeSet);

    // The record keeps every value whatever the mode: nothing to do.
    void removeInactiveSettings() {}

    // The mode; the colour lists only under an effective "ColorArray"; the
    // rainbow values only under "Rainbow"; never the custom flag.  So a
    // record is empty exactly when it has no mode of its own.
    bool isEqualToColoringModeStyle(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToColoringModeStyle(other); }
    QVariant defaultValue(const QString &key) const override { return defaultValueForKey(key); }

    // Reports changes of the seven values to the owner
    // ("childrenColoringModeStyle." + key).
    void startObserving() override;

    // "Fixed"; accent 0 variations 0 and 1; angle 0; saturation and
    // brightness 1; alternating and custom flag false.  Any other key raises
    // "Unknown key exception".
    static QVariant defaultValueForKey(const QString &key);

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;
    std::shared_ptr<VLDStyleSubRecord> makeEmptyRecord() const override;
    QString ownerKeyPathPrefix() const override { return QStringLiteral("childrenColoringModeStyle"); }

private:
    void setAttributeField(void (VLDColoringModeStyle::*setter)(const QVariant &), const QString &key, QVariant &field,
                           const QVariant &value, const QString &attributeName, QString (*form)(const QVariant &));

    QString m_childrenColoringMode;
    std::optional<QVariantList> m_childrenColorsetArray;
    QVariant m_childrenRainbowAngle;
    QVariant m_childrenRainbowSaturation;
    QVariant m_childrenRainbowBrightness;
    QVariant m_childrenRainbowAlternating;
    QVariant m_isCustomColoringModeSet;
};
