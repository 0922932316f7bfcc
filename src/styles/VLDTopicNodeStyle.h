#pragma once

#include "foundation/VLSeldomSet.h"
#include "model/VLDataObject.h"
#include "styles/VLDStyleSubRecord.h"
#include "styles/VLDTopicNodeStyleCascade.h"
#include "styles/VLDTopicNodeStyleColoringMode.h"
#include "styles/VLDTopicNodeStyleDictionary.h"
#include "styles/VLDTopicNodeStyleEffects.h"
#include "styles/VLDTopicNodeStyleFill.h"
#include "styles/VLDTopicNodeStyleKeyValues.h"
#include "styles/VLDTopicNodeStyleLayout.h"
#include "styles/VLDTopicNodeStyleLine.h"
#include "styles/VLDTopicNodeStyleOutlineNumbering.h"
#include "styles/VLDTopicNodeStyleShape.h"
#include "styles/VLDTopicNodeStyleThemeCapture.h"
#include "styles/VLDTopicNodeStyleTypes.h"
#include "styles/VLDTopicNodeStyleValueSetting.h"
#include "styles/VLDTopicNodeStyleValueWords.h"
#include "styles/VLDerivedSettingProtocol.h"
#include "styles/VLThemedColor.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The style record of a topic node: the node's own style values, whose
// unset ones are inherited along the style cascade.  A plain record keeps
// its values in its own element; a view record (VLDTopicMapView) keeps them
// in one child element `topic-node-style` of its element.
//
// The record links ten sub-style records (callout, children colouring,
// children connection, children default, children layout, effect, fill,
// line, children outline numbering, shape).  A view record always holds all
// ten: a new one makes their elements empty, and loading makes every one its
// element lacks; each record object is made when first asked for.  A plain
// record holds only those that have values.  The eight
// sub-records that are not topic-node style records get this record as their
// `topicNodeStyle` back link and report their changes to it
// (VLStyleSubRecordOwner).
//
// The record's own values: `opacity` (attribute, "%g"),
// `text-vertical-position` (attribute: "Top", "Center", "Bottom") and the
// text style of titles (child `text-style`: one attribute per
// "VLAttribute:" key, the themed font as a child `font`).  Each is optional;
// no value means that the cascade resolves it.  Setters are undoable and
// give back the style element exactly as it was on undo.  Loading reads the
// element as it stands and does not rewrite it, so that a saved document
// saves again unchanged.
//
// Records of a theme (`themeStyle`) keep the empty sub-records their
// element holds; other plain records drop them.
class VLDTopicNodeStyle : public VLDataObject, public VLStyleSubRecordOwner, public VLDerivedSettingProtocol
{
    Q_OBJECT
    Q_PROPERTY(QVariant opacity READ opacity WRITE setOpacity)
    Q_PROPERTY(QVariant textStyleDictionary READ textStyleDictionaryValue WRITE setTextStyleDictionaryValue)
    Q_PROPERTY(QString textVerticalPosition READ textVerticalPosition WRITE setTextVerticalPosition)
    Q_PROPERTY(VLDTopicNodeStyle *calloutStyle READ calloutStylePointer)
    Q_PROPERTY(VLDColoringModeStyle *childrenColoringModeStyle READ childrenColoringModeStylePointer)
    Q_PROPERTY(VLDConnectionStyle *childrenConnectionStyle READ childrenConnectionStylePointer)
    Q_PROPERTY(VLDTopicNodeStyle *childrenDefaultStyle READ childrenDefaultStylePointer)
    Q_PROPERTY(VLDLayoutStyle *childrenLayoutStyle READ childrenLayoutStylePointer)
    Q_PROPERTY(VLDEffectStyle *effectStyle READ effectStylePointer)
    Q_PROPERTY(VLDFillStyle *fillStyle READ fillStylePointer)
    Q_PROPERTY(VLDLineStyle *lineStyle READ lineStylePointer)
    Q_PROPERTY(VLDOutlineStyle *childrenOutlineNumberingStyle READ childrenOutlineNumberingStylePointer)
    Q_PROPERTY(VLDShapeStyle *shapeStyle READ shapeStylePointer)
    Q_MOC_INCLUDE("styles/VLDColoringModeStyle.h")
    Q_MOC_INCLUDE("styles/VLDConnectionStyle.h")
    Q_MOC_INCLUDE("styles/VLDEffectStyle.h")
    Q_MOC_INCLUDE("styles/VLDFillStyle.h")
    Q_MOC_INCLUDE("styles/VLDLayoutStyle.h")
    Q_MOC_INCLUDE("styles/VLDLineStyle.h")
    Q_MOC_INCLUDE("styles/VLDOutlineStyle.h")
    Q_MOC_INCLUDE("styles/VLDShapeStyle.h")

public:
    explicit VLDTopicNodeStyle(Passkey passkey);
    ~VLDTopicNodeStyle() override;

    // A plain record over an element named "DUMMY-TOPIC-NODE-STYLE".
    static std::shared_ptr<VLDTopicNodeStyle> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDTopicNodeStyle> initWithElement(const ElementPtr &element,
                                                              VLPersistentDocument *document);
    // A record of a theme read from its element: it keeps empty sub-records.
    static std::shared_ptr<VLDTopicNodeStyle> initWithElement(const ElementPtr &element, VLPersistentDocument *document,
                                                              bool isThemeStyle);

    // Whether the record belongs to a theme; set once when it is made or
    // filled.
    bool themeStyle() const { return m_themeStyle; }

    // The class defaults of the record's own keys: "opacity" 1.0 (single
    // precision), "textVerticalPosition" "Center", "calloutStyle" none,
    // "textStyleDictionary" an empty dictionary.  Any other key raises
    // "Unknown key exception".
    static QVariant defaultValueForKey(const QString &key);
    // The three words a text vertical position may be.
    static const QStringList &textVerticalPositions();

    // --- Own values (the record's own, never resolved) -------------------------

    // A number (kept in single precision) or null for none.
    QVariant opacity() const { return m_own.read().opacity; }
    void setOpacity(const QVariant &opacity);
    const std::optional<QVariantMap> &textStyleDictionary() const { return m_own.read().textStyleDictionary; }
    void setTextStyleDictionary(const std::optional<QVariantMap> &dictionary);
    // An empty text is none; any text but the three words raises
    // "InvalidTextVerticalPosition" before anything changes.
    QString textVerticalPosition() const { return m_own.read().textVerticalPosition; }
    void setTextVerticalPosition(const QString &position);

    // --- Resolved values of the own keys -----------------------------------------------

    // The opacity the topic is drawn with (the cascade's, else 1).
    double topicOpacity() const;
    QString topicTextVerticalPosition() const;
    // The base text attributes of the topic's title; none when no record up
    // the cascade holds a text style.
    std::optional<QVariantMap> topicTextStyleDictionary() const;

    // A view record makes a sub-record only when it is first asked for
    // (through its getter, subStyleForKey or key-value coding): until then
    // the sub-style element stands empty in the style element, exactly as it
    // was saved or made, and the cascade reads it as holding no value.
    //
    // The ten link keys and their element names, in the order a view record
    // creates them.
    static const QStringList &subStyleKeys();
    static const QStringList &subStyleElementNames();
    static QString elementNameForSubStyleKey(const QString &key);

    // Whether the record is the base of a view record (its values live in the
    // `topic-node-style` child).
    virtual bool isViewRecord() const { return false; }
    // The element that holds the style values: the record's own element, or
    // for a view record its `topic-node-style` child (made when missing; a
    // child named "DUMMY-TOPIC-NODE-STYLE" is renamed and used).
    ElementPtr styleElement() const;

    void populateFromElement() override;

    // --- The ten links (each setter undoable and announced; the old record is
    // torn down, the new one's element takes the place of the old one) ------

    std::shared_ptr<VLDTopicNodeStyle> calloutStyle() const;
    void setCalloutStyle(const std::shared_ptr<VLDTopicNodeStyle> &style);
    std::shared_ptr<VLDColoringModeStyle> childrenColoringModeStyle() const;
    void setChildrenColoringModeStyle(const std::shared_ptr<VLDColoringModeStyle> &style);
    std::shared_ptr<VLDConnectionStyle> childrenConnectionStyle() const;
    void setChildrenConnectionStyle(const std::shared_ptr<VLDConnectionStyle> &style);
    std::shared_ptr<VLDTopicNodeStyle> childrenDefaultStyle() const;
    void setChildrenDefaultStyle(const std::shared_ptr<VLDTopicNodeStyle> &style);
    std::shared_ptr<VLDLayoutStyle> childrenLayoutStyle() const;
    void setChildrenLayoutStyle(const std::shared_ptr<VLDLayoutStyle> &style);
    std::shared_ptr<VLDEffectStyle> effectStyle() const;
    void setEffectStyle(const std::shared_ptr<VLDEffectStyle> &style);
    std::shared_ptr<VLDFillStyle> fillStyle() const;
    void setFillStyle(const std::shared_ptr<VLDFillStyle> &style);
    std::shared_ptr<VLDLineStyle> lineStyle() const;
    void setLineStyle(const std::shared_ptr<VLDLineStyle> &lineStyle);
    std::shared_ptr<VLDOutlineStyle> childrenOutlineNumberingStyle() const;
    void setChildrenOutlineNumberingStyle(const std::shared_ptr<VLDOutlineStyle> &style);
    std::shared_ptr<VLDShapeStyle> shapeStyle() const;
    void setShapeStyle(const std::shared_ptr<VLDShapeStyle> &style);

    // The linked record of a link key, as a data object; none for an empty
    // link or an unknown key.
    std::shared_ptr<VLDataObject> subStyleForKey(const QString &key) const;
    // The same without making a sub-record a view record has not made yet.
    std::shared_ptr<VLDataObject> existingSubStyleForKey(const QString &key) const;
    // Replaces the linked record of the key by a fresh empty one (undoably).
    void resetSubStyleForKey(const QString &key);
    // The line style, made (empty) when missing.
    std::shared_ptr<VLDLineStyle> ensureLineStyle();

    // --- Values by key path: the cascade ----------------------------------------------
    //
    // A key path names an own key ("opacity") or a link key and a field of
    // the linked record ("fillStyle.solidFillColor").  The class whose
    // default applies follows from the key path's link (the record's own
    // class for own keys).

    // The record's own value at the key path; none when the link or the
    // field is empty.
    QVariant ownStylePropertyForKeyPath(const QString &keyPath) const
    {
        return VLDTopicNodeStyleCascade::ownStylePropertyForKeyPath(*this, keyPath);
    }
    // The class default of the key path's last component.
    static QVariant defaultValueForKeyPath(const QString &keyPath)
    {
        return VLDTopicNodeStyleCascade::defaultValueForKeyPath(keyPath);
    }
    // The resolved value: the own value, else the inherited one.
    QVariant getStylePropertyForKeyPath(const QString &keyPath) const
    {
        return VLDTopicNodeStyleCascade::getStylePropertyForKeyPath(*this, keyPath);
    }
    // The value without the own one.  A view record resolves the cascade
    // (link-line and boundary rules, the parent when its children inherit,
    // the ancestors' children-default styles, the theme, the class default)
    // and remembers the result until a style value, the tree or a theme
    // changes anywhere; any other record answers its own value, else the
    // class default.
    QVariant getInheritedStylePropertyForKeyPath(const QString &keyPath) const override
    {
        return VLDTopicNodeStyleCascade::getInheritedStylePropertyForKeyPath(*this, keyPath);
    }
    QVariant internalGetInheritedStylePropertyForKeyPath(const QString &keyPath) const
    {
        return VLDTopicNodeStyleCascade::internalGetInheritedStylePropertyForKeyPath(*this, keyPath);
    }
    bool inheritFromParent(const QString &keyPath) const
    {
        return VLDTopicNodeStyleCascade::inheritFromParent(*this, keyPath);
    }
    // Whether the view record's node takes the group from its parent.
    bool inheritFromParentStyle(const QString &group) const
    {
        return VLDTopicNodeStyleCascade::inheritFromParentStyle(*this, group);
    }
    // The parent's view record's resolved value; the class default without one.
    QVariant getStylePropertyValueFromParent(const QString &keyPath) const
    {
        return VLDTopicNodeStyleCascade::getStylePropertyValueFromParent(*this, keyPath);
    }
    // The short cascade: own value, the theme match's value (own or class
    // default), for a boundary the full cascade, else the class default.
    QVariant getLocalThemeOrDefaultValueForKeyPath(const QString &keyPath) const
    {
        return VLDTopicNodeStyleCascade::getLocalThemeOrDefaultValueForKeyPath(*this, keyPath);
    }
    // Empties the record's cache of resolved values.
    void clearInheritedPropertiesCache() { VLDTopicNodeStyleCascade::clearInheritedPropertiesCache(*this); }
    int cachedInheritedPropertyCount() const { return VLDTopicNodeStyleCascade::cachedInheritedPropertyCount(*this); }
    // Makes every record resolve again at its next read: called by every
    // change that a resolved value may depend on (style values, the tree,
    // topic types, themes, a map's theme and sets).
    static void invalidateResolvedStyleValues() { VLDTopicNodeStyleCascade::invalidateResolvedStyleValues(); }
    // Moves on with every such change.
    static quint64 resolvedStyleGeneration() { return VLDTopicNodeStyleCascade::resolvedStyleGeneration(); }

    // --- Setting values ------------------------------------------------------------

    // Numbers numerically, texts as texts, lists and dictionaries element by
    // element, themed colours and fonts by value, resources by identity;
    // none equals none only.  Other kinds raise "Unknown style property type".
    static bool styleProperty(const QVariant &value, const QVariant &other)
    {
        return VLDTopicNodeStyleValueSetting::styleProperty(value, other);
    }
    // Stores the value at the key path.  On a topic's view record a value
    // equal to the inherited one is not kept (and a group of values that
    // belong together is cleared at once); children that inherit the group
    // announce the change; in a theme-editor document the same value goes
    // to every topic of the same family and depth, unless disabled.
    void setStyleProperty(const QVariant &value, const QString &keyPath, bool disablingThemeEqualization = false)
    {
        VLDTopicNodeStyleValueSetting::setStyleProperty(*this, value, keyPath, disablingThemeEqualization);
    }
    // Keeps none where the value equals the reference: the inherited value
    // when the theme describes the node's place exactly, else the class
    // default.
    void setDefaultOrLocalValue(const QVariant &value, const QString &keyPath)
    {
        VLDTopicNodeStyleValueSetting::setDefaultOrLocalValue(*this, value, keyPath);
    }
    void setTopicOpacity(double opacity) { VLDTopicNodeStyleValueSetting::setTopicOpacity(*this, opacity); }
    void setTopicTextVerticalPosition(const QString &position)
    {
        VLDTopicNodeStyleValueSetting::setTopicTextVerticalPosition(*this, position);
    }
    void setTopicTextStyleDictionary(const std::optional<QVariantMap> &dictionary)
    {
        VLDTopicNodeStyleValueSetting::setTopicTextStyleDictionary(*this, dictionary);
    }
    // The colour an ancestor's colouring mode gives the node: none, with
    // `forceWrite` set, under a Rainbow; the array's entry for the branch
    // under a ColorArray; none otherwise.
    static std::optional<VLThemedColor> effectiveChildrenColorForTopicNode(VLDTopicNode *node, bool *forceWrite)
    {
        return VLDTopicNodeStyleValueSetting::effectiveChildrenColorForTopicNode(node, forceWrite);
    }

    // --- Children colouring mode -----------------------------------------------------

    // 0 "Fixed", 1 "Rainbow", 2 "ColorArray"; others raise "Invalid coloring
    // mode".
    static int childrenColoringModeFromString(const QString &word)
    {
        return VLDTopicNodeStyleColoringMode::childrenColoringModeFromString(word);
    }
    static QString stringFromChildrenColoringMode(int mode)
    {
        return VLDTopicNodeStyleColoringMode::stringFromChildrenColoringMode(mode);
    }
    int childrenColoringMode() const { return VLDTopicNodeStyleColoringMode::childrenColoringMode(*this); }
    // Stores the word on the own record, then marks the mode as custom.
    void setChildrenColoringMode(int mode) { VLDTopicNodeStyleColoringMode::setChildrenColoringMode(*this, mode); }
    QVariantList childrenColorsetArray() const { return VLDTopicNodeStyleColoringMode::childrenColorsetArray(*this); }
    void setChildrenColorsetArray(const QVariantList &colors)
    {
        VLDTopicNodeStyleColoringMode::setChildrenColorsetArray(*this, colors);
    }
    double childrenRainbowAngle() const { return VLDTopicNodeStyleColoringMode::childrenRainbowAngle(*this); }
    void setChildrenRainbowAngle(double angle) { VLDTopicNodeStyleColoringMode::setChildrenRainbowAngle(*this, angle); }
    double childrenRainbowSaturation() const { return VLDTopicNodeStyleColoringMode::childrenRainbowSaturation(*this); }
    void setChildrenRainbowSaturation(double saturation)
    {
        VLDTopicNodeStyleColoringMode::setChildrenRainbowSaturation(*this, saturation);
    }
    double childrenRainbowBrightness() const { return VLDTopicNodeStyleColoringMode::childrenRainbowBrightness(*this); }
    void setChildrenRainbowBrightness(double brightness)
    {
        VLDTopicNodeStyleColoringMode::setChildrenRainbowBrightness(*this, brightness);
    }
    bool childrenRainbowAlternating() const { return VLDTopicNodeStyleColoringMode::childrenRainbowAlternating(*this); }
    void setChildrenRainbowAlternating(bool alternating)
    {
        VLDTopicNodeStyleColoringMode::setChildrenRainbowAlternating(*this, alternating);
    }
    bool isCustomColoringModeSet() const { return VLDTopicNodeStyleColoringMode::isCustomColoringModeSet(*this); }
    void setIsCustomColoringModeSet(bool custom)
    {
        VLDTopicNodeStyleColoringMode::setIsCustomColoringModeSet(*this, custom);
    }

    // --- Value-word tables ------------------------------------------------------------
    //
    // The integer codes drawing and layout use, and the words the sub-style
    // records store.  Words compare exactly.  A word or code outside a table
    // passed by code raises a named exception before anything is stored; a
    // stored word outside its table (a damaged or newer file) is logged once
    // per document and read as the class default, and the file keeps it.
    //
    // Fill mode: 0 "Solid", 1 "SimpleGradient", 2 "AdvancedGradient".
    static int fillModeFromString(const QString &word) { return VLDTopicNodeStyleValueWords::fillModeFromString(word); }
    static QString stringFromFillMode(int mode) { return VLDTopicNodeStyleValueWords::stringFromFillMode(mode); }
    // 0 "Linear", 1 "Radial".
    static int advancedGradientModeFromString(const QString &word)
    {
        return VLDTopicNodeStyleValueWords::advancedGradientModeFromString(word);
    }
    static QString stringFromAdvancedGradientMode(int mode)
    {
        return VLDTopicNodeStyleValueWords::stringFromAdvancedGradientMode(mode);
    }
    // 0 "Butt", 1 "Round", 2 "Square"; the ns forms take the platform's
    // unsigned numbering.
    static int lineCapFromString(const QString &word) { return VLDTopicNodeStyleValueWords::lineCapFromString(word); }
    static QString stringFromLineCap(int cap) { return VLDTopicNodeStyleValueWords::stringFromLineCap(cap); }
    static quint64 nsLineCapFromString(const QString &word)
    {
        return VLDTopicNodeStyleValueWords::nsLineCapFromString(word);
    }
    static QString stringFromNSLineCap(quint64 cap) { return VLDTopicNodeStyleValueWords::stringFromNSLineCap(cap); }
    // 0 "Miter", 1 "Round", 2 "Bevel".
    static int lineJoinFromString(const QString &word) { return VLDTopicNodeStyleValueWords::lineJoinFromString(word); }
    static QString stringFromLineJoin(int join) { return VLDTopicNodeStyleValueWords::stringFromLineJoin(join); }
    static quint64 nsLineJoinFromString(const QString &word)
    {
        return VLDTopicNodeStyleValueWords::nsLineJoinFromString(word);
    }
    static QString stringFromNSLineJoin(quint64 join)
    {
        return VLDTopicNodeStyleValueWords::stringFromNSLineJoin(join);
    }
    // 0 none (a null text), 1 "Straight", 2 "Curve", 3 "Elbow",
    // 4 "RoundedElbow", 5 "ShearedElbow".  A word never gives 0.
    static int childrenConnectionTypeFromString(const QString &word)
    {
        return VLDTopicNodeStyleValueWords::childrenConnectionTypeFromString(word);
    }
    static QString stringFromChildrenConnectionType(int type)
    {
        return VLDTopicNodeStyleValueWords::stringFromChildrenConnectionType(type);
    }
    // 0 none, 1 "Rectangle", 2 "Line", 3 "Flexiline", 4 "Oval", 5 "Cloud",
    // 6 "ParallelogramLeft", 7 "ParallelogramRight", 8 "RoundedRectangle",
    // 9 "ChamferedRectangle", 10 "ArrowLeft", 11 "ArrowRight", 12 "Custom".
    static int shapeTypeFromString(const QString &word)
    {
        return VLDTopicNodeStyleValueWords::shapeTypeFromString(word);
    }
    static QString stringFromShapeType(int type) { return VLDTopicNodeStyleValueWords::stringFromShapeType(type); }
    // 0 none, 1 "Rectangle", 2 "RoundedRectangle", 3 "ChamferedRectangle",
    // 4 "Outline", 5 "RoundedOutline", 6 "ChamferedOutline", 7 "Cloud".
    static int boundaryShapeTypeFromString(const QString &word)
    {
        return VLDTopicNodeStyleValueWords::boundaryShapeTypeFromString(word);
    }
    static QString stringFromBoundaryShapeType(int type)
    {
        return VLDTopicNodeStyleValueWords::stringFromBoundaryShapeType(type);
    }
    // The seeds of the cloud outlines: 16 for topics, 20 for boundaries; an
    // index outside a table takes its nearest entry.
    static qint64 topicCloudSeedForIndex(int index)
    {
        return VLDTopicNodeStyleValueWords::topicCloudSeedForIndex(index);
    }
    static qint64 boundaryCloudSeedForIndex(int index)
    {
        return VLDTopicNodeStyleValueWords::boundaryCloudSeedForIndex(index);
    }

    // --- Fill -----------------------------------------------------------------------------

    bool drawsFill() const { return VLDTopicNodeStyleFill::drawsFill(*this); }
    void setDrawsFill(bool drawsFill) { VLDTopicNodeStyleFill::setDrawsFill(*this, drawsFill); }
    int fillMode() const { return VLDTopicNodeStyleFill::fillMode(*this); }
    void setFillMode(int mode) { VLDTopicNodeStyleFill::setFillMode(*this, mode); }
    std::optional<VLThemedColor> solidFillColor() const { return VLDTopicNodeStyleFill::solidFillColor(*this); }
    // On a topic's view record a colour equal to the node's automatic colour
    // (a boundary's highlight colour, the branch colouring's entry) is not
    // kept; under a forcing branch colouring any other colour is kept on the
    // node itself, even when it equals the inherited one.
    void setSolidFillColor(const std::optional<VLThemedColor> &color)
    {
        VLDTopicNodeStyleFill::setSolidFillColor(*this, color);
    }
    std::optional<VLThemedColor> startGradientFillColor() const
    {
        return VLDTopicNodeStyleFill::startGradientFillColor(*this);
    }
    void setStartGradientFillColor(const std::optional<VLThemedColor> &color)
    {
        VLDTopicNodeStyleFill::setStartGradientFillColor(*this, color);
    }
    std::optional<VLThemedColor> endGradientFillColor() const
    {
        return VLDTopicNodeStyleFill::endGradientFillColor(*this);
    }
    void setEndGradientFillColor(const std::optional<VLThemedColor> &color)
    {
        VLDTopicNodeStyleFill::setEndGradientFillColor(*this, color);
    }
    double basicGradientAngle() const { return VLDTopicNodeStyleFill::basicGradientAngle(*this); }
    void setBasicGradientAngle(double angle) { VLDTopicNodeStyleFill::setBasicGradientAngle(*this, angle); }
    VLColorStopList advancedGradientColors() const { return VLDTopicNodeStyleFill::advancedGradientColors(*this); }
    void setAdvancedGradientColors(const VLColorStopList &stops)
    {
        VLDTopicNodeStyleFill::setAdvancedGradientColors(*this, stops);
    }
    int advancedGradientMode() const { return VLDTopicNodeStyleFill::advancedGradientMode(*this); }
    void setAdvancedGradientMode(int mode) { VLDTopicNodeStyleFill::setAdvancedGradientMode(*this, mode); }
    double advancedGradientAngle() const { return VLDTopicNodeStyleFill::advancedGradientAngle(*this); }
    void setAdvancedGradientAngle(double angle) { VLDTopicNodeStyleFill::setAdvancedGradientAngle(*this, angle); }
    double advancedGradientRadialXOffset() const { return VLDTopicNodeStyleFill::advancedGradientRadialXOffset(*this); }
    void setAdvancedGradientRadialXOffset(double offset)
    {
        VLDTopicNodeStyleFill::setAdvancedGradientRadialXOffset(*this, offset);
    }
    double advancedGradientRadialYOffset() const { return VLDTopicNodeStyleFill::advancedGradientRadialYOffset(*this); }
    void setAdvancedGradientRadialYOffset(double offset)
    {
        VLDTopicNodeStyleFill::setAdvancedGradientRadialYOffset(*this, offset);
    }
    bool drawsGlassyEffect() const { return VLDTopicNodeStyleFill::drawsGlassyEffect(*this); }
    void setDrawsGlassyEffect(bool glassy) { VLDTopicNodeStyleFill::setDrawsGlassyEffect(*this, glassy); }
    std::shared_ptr<VLDResource> textureImage() const { return VLDTopicNodeStyleFill::textureImage(*this); }
    void setTextureImage(const std::shared_ptr<VLDResource> &resource)
    {
        VLDTopicNodeStyleFill::setTextureImage(*this, resource);
    }
    double textureImageScale() const { return VLDTopicNodeStyleFill::textureImageScale(*this); }
    void setTextureImageScale(double scale) { VLDTopicNodeStyleFill::setTextureImageScale(*this, scale); }
    double textureImageOpacity() const { return VLDTopicNodeStyleFill::textureImageOpacity(*this); }
    void setTextureImageOpacity(double opacity) { VLDTopicNodeStyleFill::setTextureImageOpacity(*this, opacity); }
    // The own record's flag only (children inherit what this node sets).
    bool childrenInheritFillValues() const { return VLDTopicNodeStyleFill::childrenInheritFillValues(*this); }
    void setChildrenInheritFillValues(bool inherit)
    {
        VLDTopicNodeStyleFill::setChildrenInheritFillValues(*this, inherit);
    }
    // The image of the resolved texture; a null image without one.
    QImage textureNSImage() const;
    // A null image clears the texture; any other becomes (or finds) an image
    // resource of the node's document.
    void setTextureNSImage(const QImage &image) { VLDTopicNodeStyleFill::setTextureNSImage(*this, image); }
    // Whether the node's own fill record holds a value that shows in its
    // current fill.
    bool hasCustomFillStyle() const { return VLDTopicNodeStyleFill::hasCustomFillStyle(*this); }
    // A boundary always; any other node unless its shape is a line.
    bool canDrawFill() const { return VLDTopicNodeStyleFill::canDrawFill(*this); }
    void swapBasicGradientColors() { VLDTopicNodeStyleFill::swapBasicGradientColors(*this); }
    void makeBasicGradientVertical() { VLDTopicNodeStyleFill::makeBasicGradientVertical(*this); }
    void makeBasicGradientHorizontal() { VLDTopicNodeStyleFill::makeBasicGradientHorizontal(*this); }
    // Stores the resolved stops mirrored (proportion 1 - p, same order); the
    // inherited stops stay as they are.
    void swapAdvancedGradientColors() { VLDTopicNodeStyleFill::swapAdvancedGradientColors(*this); }

    // --- Line -----------------------------------------------------------------------------

    bool drawsStroke() const { return VLDTopicNodeStyleLine::drawsStroke(*this); }
    void setDrawsStroke(bool drawsStroke) { VLDTopicNodeStyleLine::setDrawsStroke(*this, drawsStroke); }
    int lineCap() const { return VLDTopicNodeStyleLine::lineCap(*this); }
    void setLineCap(int cap) { VLDTopicNodeStyleLine::setLineCap(*this, cap); }
    quint64 nsLineCap() const { return VLDTopicNodeStyleLine::nsLineCap(*this); }
    void setNSLineCap(quint64 cap) { VLDTopicNodeStyleLine::setNSLineCap(*this, cap); }
    int lineJoin() const { return VLDTopicNodeStyleLine::lineJoin(*this); }
    void setLineJoin(int join) { VLDTopicNodeStyleLine::setLineJoin(*this, join); }
    quint64 nsLineJoin() const { return VLDTopicNodeStyleLine::nsLineJoin(*this); }
    void setNSLineJoin(quint64 join) { VLDTopicNodeStyleLine::setNSLineJoin(*this, join); }
    qint8 lineDash() const { return VLDTopicNodeStyleLine::lineDash(*this); }
    void setLineDash(qint8 dash) { VLDTopicNodeStyleLine::setLineDash(*this, dash); }
    int lineStartTerminator() const { return VLDTopicNodeStyleLine::lineStartTerminator(*this); }
    void setLineStartTerminator(int terminator) { VLDTopicNodeStyleLine::setLineStartTerminator(*this, terminator); }
    double lineStartTerminatorScale() const { return VLDTopicNodeStyleLine::lineStartTerminatorScale(*this); }
    void setLineStartTerminatorScale(double scale) { VLDTopicNodeStyleLine::setLineStartTerminatorScale(*this, scale); }
    int lineEndTerminator() const { return VLDTopicNodeStyleLine::lineEndTerminator(*this); }
    void setLineEndTerminator(int terminator) { VLDTopicNodeStyleLine::setLineEndTerminator(*this, terminator); }
    double lineEndTerminatorScale() const { return VLDTopicNodeStyleLine::lineEndTerminatorScale(*this); }
    void setLineEndTerminatorScale(double scale) { VLDTopicNodeStyleLine::setLineEndTerminatorScale(*this, scale); }
    std::optional<VLThemedColor> strokeColor() const { return VLDTopicNodeStyleLine::strokeColor(*this); }
    // The automatic-colour rule of setSolidFillColor.
    void setStrokeColor(const std::optional<VLThemedColor> &color)
    {
        VLDTopicNodeStyleLine::setStrokeColor(*this, color);
    }
    double strokeWidth() const { return VLDTopicNodeStyleLine::strokeWidth(*this); }
    void setStrokeWidth(double width) { VLDTopicNodeStyleLine::setStrokeWidth(*this, width); }
    bool childrenInheritStrokeValues() const { return VLDTopicNodeStyleLine::childrenInheritStrokeValues(*this); }
    void setChildrenInheritStrokeValues(bool inherit)
    {
        VLDTopicNodeStyleLine::setChildrenInheritStrokeValues(*this, inherit);
    }
    // Whether the own line record holds a stroke colour.
    bool hasCustomLineStyle() const { return VLDTopicNodeStyleLine::hasCustomLineStyle(*this); }
    // Only a link line's view record uses terminators; the setter ignores
    // its argument.
    bool canUseTerminators() const { return VLDTopicNodeStyleLine::canUseTerminators(*this); }
    void setCanUseTerminators(bool) {}
    bool flexilinesAvailable() const { return false; }
    void setFlexilinesAvailable(bool) {}

    // --- Effects (own value, the matching theme style, the class default) -----------------

    bool drawsShadow() const { return VLDTopicNodeStyleEffects::drawsShadow(*this); }
    void setDrawsShadow(bool drawsShadow) { VLDTopicNodeStyleEffects::setDrawsShadow(*this, drawsShadow); }
    double shadowRadius() const { return VLDTopicNodeStyleEffects::shadowRadius(*this); }
    void setShadowRadius(double radius) { VLDTopicNodeStyleEffects::setShadowRadius(*this, radius); }
    std::optional<VLThemedColor> shadowColor() const { return VLDTopicNodeStyleEffects::shadowColor(*this); }
    void setShadowColor(const std::optional<VLThemedColor> &color)
    {
        VLDTopicNodeStyleEffects::setShadowColor(*this, color);
    }
    double shadowXOffset() const { return VLDTopicNodeStyleEffects::shadowXOffset(*this); }
    void setShadowXOffset(double offset) { VLDTopicNodeStyleEffects::setShadowXOffset(*this, offset); }
    double shadowYOffset() const { return VLDTopicNodeStyleEffects::shadowYOffset(*this); }
    void setShadowYOffset(double offset) { VLDTopicNodeStyleEffects::setShadowYOffset(*this, offset); }
    // A boundary or link line never draws a reflection, and stores NO
    // whatever it is given.
    bool drawsReflection() const { return VLDTopicNodeStyleEffects::drawsReflection(*this); }
    void setDrawsReflection(bool drawsReflection)
    {
        VLDTopicNodeStyleEffects::setDrawsReflection(*this, drawsReflection);
    }
    double reflectionHeight() const { return VLDTopicNodeStyleEffects::reflectionHeight(*this); }
    void setReflectionHeight(double height) { VLDTopicNodeStyleEffects::setReflectionHeight(*this, height); }
    double reflectionOffset() const { return VLDTopicNodeStyleEffects::reflectionOffset(*this); }
    void setReflectionOffset(double offset) { VLDTopicNodeStyleEffects::setReflectionOffset(*this, offset); }
    double reflectionOpacity() const { return VLDTopicNodeStyleEffects::reflectionOpacity(*this); }
    void setReflectionOpacity(double opacity) { VLDTopicNodeStyleEffects::setReflectionOpacity(*this, opacity); }

    // --- Children connection --------------------------------------------------------------

    int childrenConnectionType() const { return VLDTopicNodeStyleShape::childrenConnectionType(*this); }
    // 0 clears the own value.
    void setChildrenConnectionType(int type) { VLDTopicNodeStyleShape::setChildrenConnectionType(*this, type); }

    // --- Shape ------------------------------------------------------------------------------

    int shapeType() const { return VLDTopicNodeStyleShape::shapeType(*this); }
    // 0 clears the own value, so the node shows the inherited shape.
    void setShapeType(int type) { VLDTopicNodeStyleShape::setShapeType(*this, type); }
    double shapeCornerAmount() const { return VLDTopicNodeStyleShape::shapeCornerAmount(*this); }
    void setShapeCornerAmount(double amount) { VLDTopicNodeStyleShape::setShapeCornerAmount(*this, amount); }
    VLCornerStyleList cornerStyles() const { return VLDTopicNodeStyleShape::cornerStyles(*this); }
    void setCornerStyles(const VLCornerStyleList &corners) { VLDTopicNodeStyleShape::setCornerStyles(*this, corners); }
    int boundaryShapeType() const { return VLDTopicNodeStyleShape::boundaryShapeType(*this); }
    void setBoundaryShapeType(int type) { VLDTopicNodeStyleShape::setBoundaryShapeType(*this, type); }
    double boundaryMargin() const { return VLDTopicNodeStyleShape::boundaryMargin(*this); }
    void setBoundaryMargin(double margin) { VLDTopicNodeStyleShape::setBoundaryMargin(*this, margin); }
    double boundaryCornerAmount() const { return VLDTopicNodeStyleShape::boundaryCornerAmount(*this); }
    void setBoundaryCornerAmount(double amount) { VLDTopicNodeStyleShape::setBoundaryCornerAmount(*this, amount); }
    bool childrenInheritShapeValues() const { return VLDTopicNodeStyleShape::childrenInheritShapeValues(*this); }
    void setChildrenInheritShapeValues(bool inherit)
    {
        VLDTopicNodeStyleShape::setChildrenInheritShapeValues(*this, inherit);
    }
    int cloudSeedIndex() const { return VLDTopicNodeStyleShape::cloudSeedIndex(*this); }
    // Clamped to 0..19.
    void setCloudSeedIndex(int index) { VLDTopicNodeStyleShape::setCloudSeedIndex(*this, index); }
    int boundaryCloudSeedIndex() const { return VLDTopicNodeStyleShape::boundaryCloudSeedIndex(*this); }
    void setBoundaryCloudSeedIndex(int index) { VLDTopicNodeStyleShape::setBoundaryCloudSeedIndex(*this, index); }
    // The seed a boundary's or topic's cloud outline is drawn with.
    qint64 cloudSeed() const { return VLDTopicNodeStyleShape::cloudSeed(*this); }

    // --- Outline numbering ------------------------------------------------------------------

    int outlineNumberDepth() const { return VLDTopicNodeStyleOutlineNumbering::outlineNumberDepth(*this); }
    void setOutlineNumberDepth(int depth) { VLDTopicNodeStyleOutlineNumbering::setOutlineNumberDepth(*this, depth); }
    bool restartChildrenNumbering() const { return VLDTopicNodeStyleOutlineNumbering::restartChildrenNumbering(*this); }
    void setRestartChildrenNumbering(bool restart)
    {
        VLDTopicNodeStyleOutlineNumbering::setRestartChildrenNumbering(*this, restart);
    }
    VLOutlineFormatList outlineFormatArray() const
    {
        return VLDTopicNodeStyleOutlineNumbering::outlineFormatArray(*this);
    }
    // Then posts "InvalidateChildrenOutlineNumbers" with the node.
    void setOutlineFormatArray(const VLOutlineFormatList &formats)
    {
        VLDTopicNodeStyleOutlineNumbering::setOutlineFormatArray(*this, formats);
    }
    std::optional<QVariantMap> outlineTextStyleDictionary() const
    {
        return VLDTopicNodeStyleOutlineNumbering::outlineTextStyleDictionary(*this);
    }
    void setOutlineTextStyleDictionary(const std::optional<QVariantMap> &dictionary)
    {
        VLDTopicNodeStyleOutlineNumbering::setOutlineTextStyleDictionary(*this, dictionary);
    }
    // Node view only (whether a node is numbered, its number text and
    // separator are the view record's).
    void setHasOutlineNumbers(bool numbered)
    {
        VLDTopicNodeStyleOutlineNumbering::setHasOutlineNumbers(*this, numbered);
    }
    void checkNumberingEnabledStartingAtLevel(int startLevel, int effectLevel)
    {
        VLDTopicNodeStyleOutlineNumbering::checkNumberingEnabledStartingAtLevel(*this, startLevel, effectLevel);
    }
    void ensureChildrenNumberingEnabled() { VLDTopicNodeStyleOutlineNumbering::ensureChildrenNumberingEnabled(*this); }

    // --- Theme styles from topics (VLDTopicNodeStyleThemeCapture.cpp) -------------

    // A new theme style, not placed anywhere, holding as explicit values
    // what this record's topic shows after the cascade (line terminators,
    // the inheritance flags, the rainbow alternation and the callout,
    // children-default, children-layout and outline-numbering links left
    // out); for a view record the text style follows the first character of
    // the topic's title.
    std::shared_ptr<VLDTopicNodeStyle> createThemeStyle()
    {
        return VLDTopicNodeStyleThemeCapture::createThemeStyle(*this);
    }
    // Sets the text style from the formatting of the first character of the
    // node's title; nothing for an empty title.
    void updateTextDictionaryFromTopicNode(VLDTopicNode *node)
    {
        VLDTopicNodeStyleThemeCapture::updateTextDictionaryFromTopicNode(*this, node);
    }

    // --- Layout (the own layout record with fixed fallbacks, not the cascade) ---------------

    // The own mode; without one, radial (1) for the central topic or a
    // floating topic, else linear (0).  A stored word other than "Linear" or
    // "Radial" (a damaged file) is logged once per document and read as no
    // own mode.
    int layoutMode() const { return VLDTopicNodeStyleLayout::layoutMode(*this); }
    // 0 Linear, 1 Radial through the style setter (other codes store
    // nothing); then, on a node's view record that now lays out radially
    // with all its children on one side, the last half of the children in
    // child order changes sides.
    void setLayoutMode(int layoutMode) { VLDTopicNodeStyleLayout::setLayoutMode(*this, layoutMode); }
    // The own offset, else 60 for the central topic and floating topics,
    // else 20.
    double childrenOffset() const { return VLDTopicNodeStyleLayout::childrenOffset(*this); }
    void setChildrenOffset(double offset) { VLDTopicNodeStyleLayout::setChildrenOffset(*this, offset); }
    // The own distance, else 10.
    double repelDistance() const { return VLDTopicNodeStyleLayout::repelDistance(*this); }
    void setRepelDistance(double distance) { VLDTopicNodeStyleLayout::setRepelDistance(*this, distance); }
    // The own angle, else the nearest ancestor's own angle (view records),
    // else 0.
    double getLocalLayoutLayoutAngleOrInheritFromParent() const
    {
        return VLDTopicNodeStyleLayout::getLocalLayoutLayoutAngleOrInheritFromParent(*this);
    }
    double layoutAngle() const { return VLDTopicNodeStyleLayout::layoutAngle(*this); }
    // Stored on the own layout record directly; a view record that holds an
    // angle and is given exactly the angle it is drawn at gives its own up.
    void setLayoutAngle(double angle) { VLDTopicNodeStyleLayout::setLayoutAngle(*this, angle); }

    // --- Typed values by name ----------------------------------------------------------------
    //
    // Each typed getter above is also a key ("drawsFill", "shapeType",
    // "topicOpacity", "layoutMode"): valueForKey reads it through the getter
    // and setValueForKey writes it through the setter, in the getter's
    // value form (booleans, integer codes, doubles, a VLThemedColor or null,
    // the lists, a text style map, the texture resource as an object).  A
    // plain value set to none, or a value of the wrong kind, raises
    // "NSInvalidArgumentException" before anything changes; a read-only key
    // ("hasCustomFillStyle", "canDrawFill", "hasCustomLineStyle",
    // "cloudSeed") is not written and logged.
    static QStringList typedStyleKeys() { return VLDTopicNodeStyleKeyValues::typedStyleKeys(); }
    static bool isTypedStyleKey(const QString &key) { return VLDTopicNodeStyleKeyValues::isTypedStyleKey(key); }
    static bool isReadOnlyTypedStyleKey(const QString &key)
    {
        return VLDTopicNodeStyleKeyValues::isReadOnlyTypedStyleKey(key);
    }
    QVariant valueForUndefinedKey(const QString &key) const override
    {
        return VLDTopicNodeStyleKeyValues::valueForUndefinedKey(*this, key);
    }
    void setValueForUndefinedKey(const QVariant &value, const QString &key) override
    {
        VLDTopicNodeStyleKeyValues::setValueForUndefinedKey(*this, value, key);
    }

    // --- VLStyleSubRecordOwner, VLDerivedSettingProtocol ----------------------------

    // Drops the key path's cached value (all of them for a change of
    // `childrenInheritValues`) here and in the whole subtree below.
    void propertyChanged(const QString &keyPath) override;
    VLDTopicNode *viewRecordTopicNode() const override;

    void startObserving() override;
    void stopObserving() override;
    // Sets the ten links to none (undoably), then the base teardown.  A view
    // record unlinks only the sub-records that hold values; the empty ones
    // leave with its element.
    void prepareForDeletion() override;
    // YES when the style element holds no own value and every linked record
    // is empty.
    bool isEmptyStyle() const override;

    // Own values and non-empty links compared; an empty sub-record counts as
    // none; view-only fields take no part.
    bool isEqualToTopicNodeStyle(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToTopicNodeStyle(other); }

    // --- Dictionary form ---------------------------------------------------------------

    // The data object's form (none for an empty record) plus each non-empty
    // link's form under its key.
    QVariantMap dictionaryRepresentation() override
    {
        return VLDTopicNodeStyleDictionary::dictionaryRepresentation(*this);
    }
    // Fills the record from a dictionary form: the own values from the
    // style part of the element (the given one, else the dictionary's),
    // then each link from its own entry (none without one).  A view record
    // keeps its element and all ten links.
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override
    {
        return VLDTopicNodeStyleDictionary::populateFromDictionary(*this, dictionary, inSameDocument, document,
                                                                   withElement);
    }
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement, bool isThemeStyle)
    {
        return VLDTopicNodeStyleDictionary::populateFromDictionary(*this, dictionary, inSameDocument, document,
                                                                   withElement, isThemeStyle);
    }

protected:
    // Reads the three own values from a style part without writing it.
    void readOwnValuesFromStyleElement(const ElementPtr &style);
    // Sets the three own values through their setters from a style part
    // (none where it holds none).
    void setOwnValuesFromStyleElement(const ElementPtr &style);
    // Refreshes the thumbnails a change of this record shows in: the own
    // topic, or every topic of its map.  Only a topic's view record in a
    // normal document does.
    void invalidateThumbnails(bool wholeMap) const;

    // For a view record: creates `topic-node-style` with the ten empty
    // sub-style records; a plain record names its element
    // "DUMMY-TOPIC-NODE-STYLE".
    void setUpWithDocument(VLPersistentDocument *document) override;
    // Set by a view record that is made to be read from its element: the
    // sub-records are then made from that element only.
    bool m_madeForLoading = false;

private:
    friend class VLDTopicNodeStyleDictionary;
    friend class VLDTopicNodeStyleColoringMode;
    friend class VLDTopicNodeStyleValueSetting;
    friend class VLDTopicNodeStyleCascade;
    friend class VLDTopicNodeStyleOutlineNumbering;
    friend class VLDTopicNodeStyleShape;
    friend class VLDTopicNodeStyleEffects;
    friend class VLDTopicNodeStyleLine;
    friend class VLDTopicNodeStyleFill;
    friend class VLDTopicNodeStyleValueWords;
    friend class VLDTopicNodeStyleLayout;
    friend class VLDTopicNodeStyleKeyValues;
    friend class VLDTopicNodeStyleThemeCapture;

    // The links to sub-style records: most view records of a large map have
    // none made, so the ten links cost those records one pointer.
    struct SubStyleLinks
    {
        std::shared_ptr<VLDTopicNodeStyle> calloutStyle;
        std::shared_ptr<VLDColoringModeStyle> childrenColoringModeStyle;
        std::shared_ptr<VLDConnectionStyle> childrenConnectionStyle;
        std::shared_ptr<VLDTopicNodeStyle> childrenDefaultStyle;
        std::shared_ptr<VLDLayoutStyle> childrenLayoutStyle;
        std::shared_ptr<VLDEffectStyle> effectStyle;
        std::shared_ptr<VLDFillStyle> fillStyle;
        std::shared_ptr<VLDLineStyle> lineStyle;
        std::shared_ptr<VLDOutlineStyle> childrenOutlineNumberingStyle;
        std::shared_ptr<VLDShapeStyle> shapeStyle;
    };
    template <class T>
    void setLink(std::shared_ptr<T> SubStyleLinks::*field, const std::shared_ptr<T> &value, const QString &key,
                 void (VLDTopicNodeStyle::*setter)(const std::shared_ptr<T> &));
    template <class T>
    void loadLink(void (VLDTopicNodeStyle::*setter)(const std::shared_ptr<T> &), const QString &key);
    // Puts a sub-style element into the style element: at the place of the
    // element of that name, else behind the sub-style elements that come
    // before it.
    void placeSubStyleElement(const ElementPtr &subStyle);
    void makeEmptySubStyle(const QString &key);
    void resetSubStyleToNone(const QString &key);
    // A view record's sub-record of the key, made over its element (added
    // when missing) the first time it is asked for; no undo step, no notice,
    // since what it reads does not change.
    template <class T>
    std::shared_ptr<T> madeOnDemand(std::shared_ptr<T> SubStyleLinks::*field, const QString &key) const;
    void makeDeferredSubStyle(const QString &key);
    template <class T>
    void adoptDeferredSubStyle(std::shared_ptr<T> &field, const std::shared_ptr<T> &record, const QString &key);
    // Adds the empty element of every sub-style a view record's style
    // element lacks, in the order of the links.
    void completeSubStyleElements();

    VLDTopicNodeStyle *calloutStylePointer() const { return calloutStyle().get(); }
    VLDColoringModeStyle *childrenColoringModeStylePointer() const { return childrenColoringModeStyle().get(); }
    VLDConnectionStyle *childrenConnectionStylePointer() const { return childrenConnectionStyle().get(); }
    VLDTopicNodeStyle *childrenDefaultStylePointer() const { return childrenDefaultStyle().get(); }
    VLDLayoutStyle *childrenLayoutStylePointer() const { return childrenLayoutStyle().get(); }
    VLDEffectStyle *effectStylePointer() const { return effectStyle().get(); }
    VLDFillStyle *fillStylePointer() const { return fillStyle().get(); }
    VLDLineStyle *lineStylePointer() const { return lineStyle().get(); }
    VLDOutlineStyle *childrenOutlineNumberingStylePointer() const { return childrenOutlineNumberingStyle().get(); }
    VLDShapeStyle *shapeStylePointer() const { return shapeStyle().get(); }

    VLSeldomSet<SubStyleLinks> m_links;
    // Where an undone link change puts the old element back; -1 otherwise.
    int m_restoreIndex = -1;

    // The setter pattern of the own values: `write` rewrites the style
    // part; undo gives back the attributes in their order as well.
    template <class Arg, class Write>
    void setOwnValue(void (VLDTopicNodeStyle::*setter)(Arg), const QString &key, std::decay_t<Arg> &field,
                     const std::decay_t<Arg> &value, Write &&write);
    QVariant textStyleDictionaryValue() const;
    void setTextStyleDictionaryValue(const QVariant &value);

    // The value pushed into the cascade by the setter's own clearing steps.
    void storeStyleProperty(const QVariant &value, const QString &keyPath)
    {
        VLDTopicNodeStyleValueSetting::storeStyleProperty(*this, value, keyPath);
    }
    void foldValueEqualToInherited(const QVariant &value, const QString &keyPath)
    {
        VLDTopicNodeStyleValueSetting::foldValueEqualToInherited(*this, value, keyPath);
    }
    void updateInheritingChildren(const QString &keyPath)
    {
        VLDTopicNodeStyleValueSetting::updateInheritingChildren(*this, keyPath);
    }
    void equalizeThemeEditorPeers(const QVariant &value, const QString &keyPath)
    {
        VLDTopicNodeStyleValueSetting::equalizeThemeEditorPeers(*this, value, keyPath);
    }
    // The code of the resolved word at the key path in one of the tables;
    // an unknown stored word is logged once per document and read as the
    // class default.
    int resolvedCode(const QVariant &word, const QString &keyPath, int table) const
    {
        return VLDTopicNodeStyleValueWords::resolvedCode(*this, word, keyPath, table);
    }
    void setAutomaticColor(const std::optional<VLThemedColor> &color, const QString &keyPath, bool fill)
    {
        VLDTopicNodeStyleFill::setAutomaticColor(*this, color, keyPath, fill);
    }
    // A resolved cloud seed index; one outside 0...19 (a damaged file) is
    // logged once per document and read as the default.
    qint64 storedSeedIndex(const QVariant &stored, const QString &what) const
    {
        return VLDTopicNodeStyleShape::storedSeedIndex(*this, stored, what);
    }

    // Resolved values by key path (a null QVariant: the cascade yields
    // nothing), valid for one generation of style values.  The key is the
    // key path's interned form (one per distinct text, kept for the life of
    // the program), so that a lookup compares pointers; `kind` tells the
    // resolutions apart that read the same key path (the cascade, the theme
    // match of the short cascade, the ancestors' layout angle).
    enum ResolutionKind { CascadeResolution, ThemeMatchResolution, AncestorLayoutAngleResolution };
    // The key and the kind share one word (the interned key is aligned, so
    // its two low bits are free), and the list grows by one: a record keeps a
    // handful of values and this cache is per topic.
    // The value is the one shared copy of it that records of every map hold
    // (values of the common kinds repeat across thousands of topics), else
    // the entry's own copy.
    class CachedProperty
    {
    public:
        CachedProperty(quintptr keyAndKind, const QVariant &value);
        CachedProperty(CachedProperty &&other) noexcept
            : keyAndKind(other.keyAndKind), m_value(std::exchange(other.m_value, 0))
        {
        }
        CachedProperty &operator=(CachedProperty &&other) noexcept
        {
            if (this != &other) {
                release();
                keyAndKind = other.keyAndKind;
                m_value = std::exchange(other.m_value, 0);
            }
            return *this;
        }
        ~CachedProperty() { release(); }
        const QVariant &value() const { return *reinterpret_cast<const QVariant *>(m_value & ~quintptr(1)); }

        quintptr keyAndKind;

    private:
        void release()
        {
            if (m_value & 1)
                delete reinterpret_cast<const QVariant *>(m_value & ~quintptr(1));
        }
        // The value's address; the low bit set when the entry owns it.
        quintptr m_value = 0;
    };
    // The linked record at an index of subStyleKeys(), as it stands (none
    // when not made yet); no reference is taken.
    VLDataObject *existingSubStyleAt(int link) const
    {
        return VLDTopicNodeStyleCascade::existingSubStyleAt(*this, link);
    }
    const QVariant *cachedResolvedValue(const void *key, int kind) const
    {
        return VLDTopicNodeStyleCascade::cachedResolvedValue(*this, key, kind);
    }
    void rememberResolvedValue(const void *key, int kind, const QVariant &value) const
    {
        VLDTopicNodeStyleCascade::rememberResolvedValue(*this, key, kind, value);
    }
    mutable std::vector<CachedProperty> m_cachedInheritedProperties;
    mutable quint64 m_cacheGeneration = 0;

    // The record's own values that few topics set.
    struct OwnValues
    {
        QVariant opacity;
        std::optional<QVariantMap> textStyleDictionary;
        QString textVerticalPosition;
    };
    VLSeldomSet<OwnValues> m_own;
    // The field to hand a setter: the made one, else (nothing made and
    // nothing to store) a blank stand-in, so that clearing makes nothing.
    template <class T>
    T &ownField(T OwnValues::*field, bool storesValue)
    {
        if (!m_own.isMade() && !storesValue) {
            thread_local T unset;
            unset = T();
            return unset;
        }
        return m_own.write().*field;
    }
    bool m_themeStyle = false;
};
