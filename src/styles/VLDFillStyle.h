#pragma once

#include "styles/VLDStyleSubRecord.h"
#include "styles/VLThemedColor.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class VLDMap;
class VLDResource;
class VLDTheme;
class VLProportionAndColorHolder;

// Posted when a map's background changed (object: the document model root;
// user info "map": the map); the thumbnails redraw the map's images.
extern const QString VLInvalidateMapNotification; // "InvalidateMap"
// Posted with the fill record as object when its texture image changed.
extern const QString VLTextureImageChangedNotification; // "TextureImageChanged"

// The stops of a multi-stop gradient, in order; the stops are shared.
using VLColorStopList = QList<std::shared_ptr<VLProportionAndColorHolder>>;

// How the inside of a shape is painted: not at all, with one colour, with a
// two-colour gradient or with a gradient of colour stops (linear or radial),
// optionally with a glassy highlight and a texture image laid over the fill.
// Saved as `fill-style` under a topic's style, or as `background-style` of a
// map or a theme (their owner renames the element and links the record):
//
//   <fill-style fill-mode="SimpleGradient" draws-fill="True" draws-glassy-effect="False"
//               children-inherit-values="False">
//     <solid-color color="C1V0AFF"/>
//     <simple-gradient angle="45" start-color="C4V1AFF" end-color="C4V0AFF"/>
//     <advanced-gradient angle="0" mode="Radial" radial-x-offset="0" radial-y-offset="0">
//       <colors><color-stop location="0.000000" color="…"/>…</colors>
//     </advanced-gradient>
//     <texture-image opacity="1" scale="0.5" resource-ref="…"/>
//   </fill-style>
//
// Every value may be unset (null QVariant / QString, no colour, no list, no
// texture); the cascade resolves unset values, finally from
// defaultValueForKey.  Besides the saved values the record computes, on
// demand and cached, the average colour of its texture and the fraction of
// the texture it covers.
class VLDFillStyle : public VLDStyleSubRecord
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDFillStyle;

    Q_OBJECT
    Q_PROPERTY(QVariant drawsFill READ drawsFill WRITE setDrawsFill)
    Q_PROPERTY(QString fillMode READ fillMode WRITE setFillMode)
    Q_PROPERTY(QVariant solidFillColor READ solidFillColorValue WRITE setSolidFillColorValue)
    Q_PROPERTY(QVariant startGradientFillColor READ startGradientFillColorValue WRITE setStartGradientFillColorValue)
    Q_PROPERTY(QVariant endGradientFillColor READ endGradientFillColorValue WRITE setEndGradientFillColorValue)
    Q_PROPERTY(QVariant basicGradientAngle READ basicGradientAngle WRITE setBasicGradientAngle)
    Q_PROPERTY(QVariant advancedGradientColors READ advancedGradientColorsValue WRITE setAdvancedGradientColorsValue)
    Q_PROPERTY(QString advancedGradientMode READ advancedGradientMode WRITE setAdvancedGradientMode)
    Q_PROPERTY(QVariant advancedGradientAngle READ advancedGradientAngle WRITE setAdvancedGradientAngle)
    Q_PROPERTY(QVariant advancedGradientRadialXOffset READ advancedGradientRadialXOffset WRITE
                   setAdvancedGradientRadialXOffset)
    Q_PROPERTY(QVariant advancedGradientRadialYOffset READ advancedGradientRadialYOffset WRITE
                   setAdvancedGradientRadialYOffset)
    Q_PROPERTY(QVariant drawsGlassyEffect READ drawsGlassyEffect WRITE setDrawsGlassyEffect)
    Q_PROPERTY(VLDResource *textureImage READ textureImagePointer WRITE setTextureImagePointer)
    Q_PROPERTY(QVariant textureImageScale READ textureImageScale WRITE setTextureImageScale)
    Q_PROPERTY(QVariant textureImageOpacity READ textureImageOpacity WRITE setTextureImageOpacity)
    Q_PROPERTY(QVariant childrenInheritValues READ childrenInheritValues WRITE setChildrenInheritValues)
    Q_MOC_INCLUDE("model/VLDResource.h")

public:
    explicit VLDFillStyle(Passkey passkey);
    ~VLDFillStyle() override;

    // An empty record whose element is `fill-style`.  A record made without a
    // document registers no undo, posts nothing and holds no texture.
    static std::shared_ptr<VLDFillStyle> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDFillStyle> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    static const QStringList &validFillModes();             // "Solid", "SimpleGradient", "AdvancedGradient"
    static const QStringList &validAdvancedGradientModes(); // "Linear", "Radial"

    // --- Values (getters answer the record's own value, never a default) --------
    // Every setter is undoable, rewrites the element at once and announces the
    // change (InvalidateMap for a map's background, thumbnails for a topic's
    // own record in a normal document).

    QVariant drawsFill() const { return m_drawsFill; }
    void setDrawsFill(const QVariant &drawsFill);
    // Empty or null clears; another word raises "InvalidFillMode".
    QString fillMode() const { return m_fillMode; }
    void setFillMode(const QString &fillMode);
    // Clearing removes `solid-color`.
    const std::optional<VLThemedColor> &solidFillColor() const { return m_solidFillColor; }
    void setSolidFillColor(const std::optional<VLThemedColor> &color);
    const std::optional<VLThemedColor> &startGradientFillColor() const { return m_startGradientFillColor; }
    void setStartGradientFillColor(const std::optional<VLThemedColor> &color);
    const std::optional<VLThemedColor> &endGradientFillColor() const { return m_endGradientFillColor; }
    void setEndGradientFillColor(const std::optional<VLThemedColor> &color);
    // Degrees.
    QVariant basicGradientAngle() const { return m_basicGradientAngle; }
    void setBasicGradientAngle(const QVariant &angle);
    // The list is copied, its stops shared; clearing removes `colors`, an
    // empty list writes an empty `colors`.
    const std::optional<VLColorStopList> &advancedGradientColors() const { return m_advancedGradientColors; }
    void setAdvancedGradientColors(const std::optional<VLColorStopList> &colors);
    // Empty or null clears; another word raises "InvalidFillAdvancedGradientMode".
    QString advancedGradientMode() const { return m_advancedGradientMode; }
    void setAdvancedGradientMode(const QString &mode);
    QVariant advancedGradientAngle() const { return m_advancedGradientAngle; }
    void setAdvancedGradientAngle(const QVariant &angle);
    QVariant advancedGradientRadialXOffset() const { return m_advancedGradientRadialXOffset; }
    void setAdvancedGradientRadialXOffset(const QVariant &offset);
    QVariant advancedGradientRadialYOffset() const { return m_advancedGradientRadialYOffset; }
    void setAdvancedGradientRadialYOffset(const QVariant &offset);
    QVariant drawsGlassyEffect() const { return m_drawsGlassyEffect; }
    void setDrawsGlassyEffect(const QVariant &drawsGlassyEffect);
    // The document's own counterpart of the given resource is stored (none
    // without a document); the record counts itself in its usage.  Posts
    // "TextureImageChanged" in normal and theme-editor documents unless the
    // user is closing the document.
    const std::shared_ptr<VLDResource> &textureImage() const { return m_textureImage; }
    void setTextureImage(const std::shared_ptr<VLDResource> &textureImage);
    QVariant textureImageScale() const { return m_textureImageScale; }
    void setTextureImageScale(const QVariant &scale);
    // 0-1; drops the cached average colour.
    QVariant textureImageOpacity() const { return m_textureImageOpacity; }
    void setTextureImageOpacity(const QVariant &opacity);
    QVariant childrenInheritValues() const { return m_childrenInheritValues; }
    void setChildrenInheritValues(const QVariant &childrenInheritValues);

    // Clears every value through the setters.
    void clearAllValues();

    // The key-value forms (QVariant holding a VLThemedColor or a
    // VLColorStopList; null for none).
    QVariant solidFillColorValue() const;
    void setSolidFillColorValue(const QVariant &value);
    QVariant startGradientFillColorValue() const;
    void setStartGradientFillColorValue(const QVariant &value);
    QVariant endGradientFillColorValue() const;
    void setEndGradientFillColorValue(const QVariant &value);
    QVariant advancedGradientColorsValue() const;
    void setAdvancedGradientColorsValue(const QVariant &value);
    VLDResource *textureImagePointer() const { return m_textureImage.get(); }
    void setTextureImagePointer(VLDResource *resource);

    // --- Links (not saved, not owned) ------------------------------------------------

    // The map whose background this is; undoable.
    VLDMap *map() const;
    void setMap(VLDMap *map);
    // The theme whose background this is; undoable.
    std::shared_ptr<VLDTheme> theme() const { return m_theme.lock(); }
    void setTheme(const std::shared_ptr<VLDTheme> &theme);

    // --- Texture analysis ---------------------------------------------------------------

    // The mean colour of the texture's pixels whose alpha is 129 or more, the
    // texture drawn at its size in points; transparent white when none
    // counts; an invalid colour without texture.  Cached until the texture or
    // its opacity is set again.
    QColor averageTextureNSColor();
    // The fraction of the texture's pixels counted in that average; 0 until
    // the average has been computed, and 0 for a texture without area.
    double textureImageCoverage() const { return m_textureImageCoverage; }

    // --- Defaults and comparison ----------------------------------------------------

    // The class defaults of the sixteen value keys; any other key raises
    // "Unknown key exception".  The default stop list is new on every call.
    static QVariant defaultValueForKey(const QString &key);
    // A map's or theme's background value at one of the key paths the
    // cascade asks them for ("backgroundStyle.drawsFill", ".fillMode",
    // ".advancedGradientMode", ".textureImage"); none without a background.
    // Any other key path raises "UnknownKeyException" naming `ownerClass`.
    static QVariant backgroundValueForKeyPath(const VLDFillStyle *background, const QString &keyPath,
                                              const char *ownerClass);
    QVariant defaultValue(const QString &key) const override { return defaultValueForKey(key); }
    // The value of a key as the comparison sees it.
    QVariant valueForStyleKey(const QString &key) const;

    // drawsFill, fillMode; then the values of the effective mode (none when
    // the effective fill flag is false); then, when filling, texture, its
    // scale and opacity and the glassy flag; last childrenInheritValues.  Not
    // symmetric (see VLDStyleSubRecord::fieldDiffers).
    bool isEqualToFillStyle(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToFillStyle(other); }

    // --- Dictionary form ------------------------------------------------------------------

    // The data object's form plus "textureImage" (the resource's own form)
    // when a texture is set; none for an empty record.
    QVariantMap dictionaryRepresentation() override;
    // Reads the values of the given (or the dictionary's) element through the
    // setters into this record's own element, which stays where it is; the
    // texture is found by identifier in the same document, else found or
    // made from the dictionary's "textureImage".  False when there is no
    // element to read.
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;

    // --- Lifecycle ---------------------------------------------------------------------

    void populateFromElement() override;
    // Reports changes of the fourteen drawing keys (not the glassy flag nor
    // childrenInheritValues) to the owner as "fillStyle." + key.
    void startObserving() override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;
    std::shared_ptr<VLDStyleSubRecord> makeEmptyRecord() const override;
    QString ownerKeyPathPrefix() const override { return QStringLiteral("fillStyle"); }
    // Map, texture, theme and owner.
    void clearOwnerLinks() override;

private:
    void announceChange(bool childrenInheritValuesChanged);
    void setChildNumber(void (VLDFillStyle::*setter)(const QVariant &), const QString &key, QVariant &field,
                        const QVariant &value, const QString &childName, const QString &attribute,
                        QString (*form)(const QVariant &));
    void setChildColor(void (VLDFillStyle::*setter)(const std::optional<VLThemedColor> &), const QString &key,
                       std::optional<VLThemedColor> &field, const std::optional<VLThemedColor> &value,
                       const QString &childName, const QString &attribute);
    // Loading steps shared by populateFromElement and the paste: every value
    // but the texture itself.
    void readValuesFromElement(const ElementPtr &source);
    void dropTextureCache();

    QVariant m_drawsFill;
    QString m_fillMode;
    std::optional<VLThemedColor> m_solidFillColor;
    std::optional<VLThemedColor> m_startGradientFillColor;
    std::optional<VLThemedColor> m_endGradientFillColor;
    QVariant m_basicGradientAngle;
    std::optional<VLColorStopList> m_advancedGradientColors;
    QString m_advancedGradientMode;
    QVariant m_advancedGradientAngle;
    QVariant m_advancedGradientRadialXOffset;
    QVariant m_advancedGradientRadialYOffset;
    QVariant m_drawsGlassyEffect;
    std::shared_ptr<VLDResource> m_textureImage;
    QVariant m_textureImageScale;
    QVariant m_textureImageOpacity;
    QVariant m_childrenInheritValues;

    QPointer<QObject> m_map;
    std::weak_ptr<VLDTheme> m_theme;

    std::optional<QColor> m_averageTextureColor;
    double m_textureImageCoverage = 0.0;
};

Q_DECLARE_METATYPE(VLColorStopList)
