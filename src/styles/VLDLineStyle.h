#pragma once

#include "styles/VLDStyleSubRecord.h"
#include "styles/VLThemedColor.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class VLDTheme;

// How a topic's border, the connector to the topic from its parent, or a
// link line is stroked: whether a stroke is drawn, its width, colour, dash
// letter, cap and join, the terminators at both ends with their scales, and
// whether the topic's children inherit these values.  Saved as `line-style`
// (the theme renames its link-line style's element):
//
//   <line-style draws-stroke="True" cap="Round" dash="c" join="Miter"
//               color="C0V0AFF" stroke-width="2" children-inherit-values="False"/>
//
// The terminator values are never written here: a link line keeps them in its
// node's `link-line-data`, which follows the four terminator notifications.
// Older files carry `start-terminator` / `end-terminator` children
// (attributes `type` and `scale`); they are read and then removed.
//
// Every value may be unset (a null QVariant / QString, no colour); the
// cascade resolves unset values, finally from defaultValueForKey.
class VLDLineStyle : public VLDStyleSubRecord
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDLineStyle;

    Q_OBJECT
    Q_PROPERTY(QVariant childrenInheritValues READ childrenInheritValues WRITE setChildrenInheritValues)
    Q_PROPERTY(QVariant drawsStroke READ drawsStroke WRITE setDrawsStroke)
    Q_PROPERTY(QString lineCap READ lineCap WRITE setLineCap)
    Q_PROPERTY(QVariant lineDash READ lineDash WRITE setLineDash)
    Q_PROPERTY(QVariant lineEndTerminator READ lineEndTerminator WRITE setLineEndTerminator)
    Q_PROPERTY(QVariant lineEndTerminatorScale READ lineEndTerminatorScale WRITE setLineEndTerminatorScale)
    Q_PROPERTY(QString lineJoin READ lineJoin WRITE setLineJoin)
    Q_PROPERTY(QVariant lineStartTerminator READ lineStartTerminator WRITE setLineStartTerminator)
    Q_PROPERTY(QVariant lineStartTerminatorScale READ lineStartTerminatorScale WRITE setLineStartTerminatorScale)
    Q_PROPERTY(QVariant strokeColor READ strokeColorValue WRITE setStrokeColorValue)
    Q_PROPERTY(QVariant strokeWidth READ strokeWidth WRITE setStrokeWidth)

public:
    explicit VLDLineStyle(Passkey passkey);
    ~VLDLineStyle() override;

    // An empty record whose element is `line-style`.
    static std::shared_ptr<VLDLineStyle> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDLineStyle> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    static const QStringList &validLineCaps();  // "Butt", "Round", "Square"
    static const QStringList &validLineJoins(); // "Miter", "Round", "Bevel"

    // --- Values (getters answer the record's own value, never a default) --------

    // Boolean numbers.
    QVariant childrenInheritValues() const { return m_childrenInheritValues; }
    void setChildrenInheritValues(const QVariant &childrenInheritValues);
    QVariant drawsStroke() const { return m_drawsStroke; }
    void setDrawsStroke(const QVariant &drawsStroke);
    // Words; empty or null clears, another word raises "InvalidLineCap" /
    // "InvalidLineJoin" before anything changes.
    QString lineCap() const { return m_lineCap; }
    void setLineCap(const QString &lineCap);
    QString lineJoin() const { return m_lineJoin; }
    void setLineJoin(const QString &lineJoin);
    // The dash letter as an 8-bit character code ('a' solid, 'b'...'y' the
    // dash patterns).  Given as a text, its first character counts; a
    // character outside U+0020 to U+00FF is refused with a warning and the
    // dash stays as it was (read from a file, it reads as none).
    QVariant lineDash() const { return m_lineDash; }
    void setLineDash(const QVariant &lineDash);
    // Terminator codes (0 none, 1-30 the terminator shapes) and their scales
    // (1 natural size).  Not saved here; each setter posts its notification.
    QVariant lineStartTerminator() const { return m_lineStartTerminator; }
    void setLineStartTerminator(const QVariant &terminator);
    QVariant lineEndTerminator() const { return m_lineEndTerminator; }
    void setLineEndTerminator(const QVariant &terminator);
    QVariant lineStartTerminatorScale() const { return m_lineStartTerminatorScale; }
    void setLineStartTerminatorScale(const QVariant &scale);
    QVariant lineEndTerminatorScale() const { return m_lineEndTerminatorScale; }
    void setLineEndTerminatorScale(const QVariant &scale);
    const std::optional<VLThemedColor> &strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const std::optional<VLThemedColor> &strokeColor);
    // Map units.
    QVariant strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(const QVariant &strokeWidth);

    // The key-value form of the colour: a QVariant holding a VLThemedColor,
    // or null.
    QVariant strokeColorValue() const;
    void setStrokeColorValue(const QVariant &value);

    // --- Links (not saved) ----------------------------------------------------------

    // The theme whose link-line style this is; undoable, announced by hand.
    std::shared_ptr<VLDTheme> theme() const { return m_theme.lock(); }
    void setTheme(const std::shared_ptr<VLDTheme> &theme);

    // --- Defaults and comparison ---------------------------------------------------

    // The class defaults of the eleven value keys; any other key raises
    // "Unknown key exception".
    static QVariant defaultValueForKey(const QString &key);
    QVariant defaultValue(const QString &key) const override { return defaultValueForKey(key); }
    // The value of a key as the comparison and the cascade see it.
    QVariant valueForStyleKey(const QString &key) const;

    // Field by field in the order drawsStroke; when this record's effective
    // drawsStroke is true: cap, dash, end terminator and scale, join, start
    // terminator and scale, colour, width; last childrenInheritValues.  Not
    // symmetric (see VLDStyleSubRecord::fieldDiffers).
    bool isEqualToLineStyle(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToLineStyle(other); }

    // --- Lifecycle ---------------------------------------------------------------------

    void populateFromElement() override;
    // Reports changes of the ten drawing keys (not childrenInheritValues) to
    // the owner as "lineStyle." + key.
    void startObserving() override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;
    std::shared_ptr<VLDStyleSubRecord> makeEmptyRecord() const override;
    QString ownerKeyPathPrefix() const override { return QStringLiteral("lineStyle"); }
    void clearOwnerLinks() override;

private:
    void setNumberAttribute(void (VLDLineStyle::*setter)(const QVariant &), const QString &key, QVariant &field,
                            const QVariant &value, const QString &attribute, QString (*form)(const QVariant &));
    void setTerminatorValue(void (VLDLineStyle::*setter)(const QVariant &), const QString &key, QVariant &field,
                            const QVariant &value, const QString &notificationName);
    void refreshThumbnails(bool childrenInheritValuesChanged);
    void readLegacyTerminator(const QString &childName, void (VLDLineStyle::*typeSetter)(const QVariant &),
                              void (VLDLineStyle::*scaleSetter)(const QVariant &));

    QVariant m_childrenInheritValues;
    QVariant m_drawsStroke;
    QString m_lineCap;
    QVariant m_lineDash;
    QVariant m_lineEndTerminator;
    QVariant m_lineEndTerminatorScale;
    QString m_lineJoin;
    QVariant m_lineStartTerminator;
    QVariant m_lineStartTerminatorScale;
    std::optional<VLThemedColor> m_strokeColor;
    QVariant m_strokeWidth;
    std::weak_ptr<VLDTheme> m_theme;
};
