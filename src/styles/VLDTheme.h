#pragma once

#include "model/VLDataObject.h"
#include "styles/VLDerivedSettingProtocol.h"

#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// Posted by a window (no object) when what its map's text is drawn with changed:
// the map shown, a colour or font set, the theme.  Text storages and the panels'
// previews read their theme again.
extern const QString VLReloadThemeNotification; // "ReloadThemeNotification"

class VLDColorSet;
class VLDFillStyle;
class VLDFontSet;
class VLDLineStyle;
class VLDMap;
class VLDTopicNode;
class VLError;
class VLThemedFont;
class VLDTopicNodeStyle;
class VLNotification;

// The identifier of the built-in default theme.
extern const QString VLDefaultThemeId;

// A named bundle of styles that gives a whole map its look, saved as `theme`
// in the document's style sheet and in theme files:
//
//   <theme id="…" name="…">
//     <notes-text-style …/>   the default style of notes text
//     <background-style …/>   a fill record: the map background
//     <callout-style …/>      callouts where no level gives a style
//     <color-set …/>
//     <floating-topic-style …/>
//     <font-set …/>
//     <link-line-style …/>    a line record
//     <root-topic-style …/>   the central topic; its children-default
//                             chain styles each level below it
//     <boundary-style-1 …/>   boundaries at odd nesting depth
//     <boundary-style-2 …/>   boundaries at even nesting depth
//   </theme>
//
// Each of the nine slots is optional.  The theme owns the record in a slot,
// and the record's element is the slot's child element.  Slot setters are
// undoable; undo puts the former element back at its place, and loading
// leaves the children where they stand, so a saved theme saves again
// unchanged.
//
// The theme also answers, for a topic node, the theme styles that apply to
// the node's place in its map (its style hierarchy, least specific first)
// and the most specific of them that has a value for a key path.  The
// hierarchies are cached per node identifier under the theme's lock, since
// maps are also drawn and laid out off the main thread; every change of
// children anywhere (VLInvalidateThemeStyleHierarchy) empties the cache.
class VLDTheme : public VLDataObject, public VLDerivedSettingProtocol
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDTheme;

    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString vlObjectId READ vlObjectId WRITE setVlObjectId)
    Q_PROPERTY(VLDColorSet *colorSet READ colorSetPointer)
    Q_PROPERTY(VLDFontSet *fontSet READ fontSetPointer)
    Q_PROPERTY(VLDFillStyle *backgroundStyle READ backgroundStylePointer)
    Q_PROPERTY(VLDLineStyle *linkLineStyle READ linkLineStylePointer)
    Q_PROPERTY(VLDTopicNodeStyle *rootTopicStyle READ rootTopicStylePointer)
    Q_PROPERTY(VLDTopicNodeStyle *calloutStyle READ calloutStylePointer)
    Q_PROPERTY(VLDTopicNodeStyle *floatingTopicStyle READ floatingTopicStylePointer)
    Q_PROPERTY(VLDTopicNodeStyle *boundaryStyle1 READ boundaryStyle1Pointer)
    Q_PROPERTY(VLDTopicNodeStyle *boundaryStyle2 READ boundaryStyle2Pointer)
    Q_MOC_INCLUDE("styles/VLDColorSet.h")
    Q_MOC_INCLUDE("styles/VLDFontSet.h")
    Q_MOC_INCLUDE("styles/VLDFillStyle.h")
    Q_MOC_INCLUDE("styles/VLDLineStyle.h")
    Q_MOC_INCLUDE("styles/VLDTopicNodeStyle.h")

public:
    using ColorSetPtr = std::shared_ptr<VLDColorSet>;
    using FontSetPtr = std::shared_ptr<VLDFontSet>;
    using FillStylePtr = std::shared_ptr<VLDFillStyle>;
    using LineStylePtr = std::shared_ptr<VLDLineStyle>;
    using StylePtr = std::shared_ptr<VLDTopicNodeStyle>;
    using StyleList = QList<StylePtr>;
    using FontPtr = std::shared_ptr<VLThemedFont>;

    explicit VLDTheme(Passkey passkey);
    ~VLDTheme() override;

    // An empty theme with a new identifier.
    static std::shared_ptr<VLDTheme> initWithDocument(VLPersistentDocument *document);
    // With the flag: the built-in default theme ("Basic", VLDefaultThemeId,
    // colour set "Business Blue").
    static std::shared_ptr<VLDTheme> initWithDocument(VLPersistentDocument *document, bool generatingDefaultTheme);
    static std::shared_ptr<VLDTheme> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // Reads the identifier (kept when the element has none), the name, the
    // notes text style and the nine slots; the five style slots are read as
    // theme styles.  A theme without children is empty (with a warning);
    // unknown children are skipped with a warning.
    void populateFromElement() override;
    // Empties every slot (undoably), then the data object's teardown.
    void prepareForDeletion() override;
    // Once: the data object's step, then follows
    // VLInvalidateThemeStyleHierarchy from any sender.
    void startObserving() override;

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }
    void setVlObjectId(const QString &identifier);
    void setDefaultVlObjectId();
    QString name() const { return m_name; }
    void setName(const QString &name);
    const std::optional<QVariantMap> &notesTextStyleDictionary() const { return m_notesTextStyleDictionary; }
    void setNotesTextStyleDictionary(const std::optional<QVariantMap> &dictionary);
    // "VLAttribute:NSFont(Themed)" the themed font of slot "Topic1" and
    // "VLAttribute:font-color" "Automatic".
    static QVariantMap baseTextAttributesDictionary();

    // --- Slots (none when empty; the setters are undoable and announced) --------

    const FillStylePtr &backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(const FillStylePtr &style);
    const StylePtr &calloutStyle() const { return m_calloutStyle; }
    void setCalloutStyle(const StylePtr &style);
    const ColorSetPtr &colorSet() const { return m_colorSet; }
    void setColorSet(const ColorSetPtr &colorSet);
    const StylePtr &floatingTopicStyle() const { return m_floatingTopicStyle; }
    void setFloatingTopicStyle(const StylePtr &style);
    const FontSetPtr &fontSet() const { return m_fontSet; }
    void setFontSet(const FontSetPtr &fontSet);
    const LineStylePtr &linkLineStyle() const { return m_linkLineStyle; }
    void setLinkLineStyle(const LineStylePtr &style);
    const StylePtr &rootTopicStyle() const { return m_rootTopicStyle; }
    void setRootTopicStyle(const StylePtr &style);
    const StylePtr &boundaryStyle1() const { return m_boundaryStyle1; }
    void setBoundaryStyle1(const StylePtr &style);
    const StylePtr &boundaryStyle2() const { return m_boundaryStyle2; }
    void setBoundaryStyle2(const StylePtr &style);

    // The colour set and font set to resolve against: the theme's own when
    // it is usable (ten base colours; at least one font), else the set of
    // the document's default theme, else the built-in default colour set (no
    // font set), with one warning per theme.
    ColorSetPtr derivedColorSet() const;
    FontSetPtr derivedFontSet() const;

    // --- Comparison and copies ---------------------------------------------------------

    // Without ignoreId: both identifiers set and equal.  With it: name,
    // notes style, background, callout, colour set and font set (their
    // identifiers ignored), floating topic, link line and root topic; the
    // boundary styles take no part.
    bool isEqualToTheme(const VLDTheme *other, bool ignoreId) const;
    bool isEqualToTheme(const VLDTheme *other) const { return isEqualToTheme(other, false); }
    bool isEqual(const VLDataObject *other) const override;

    // The base form plus "originalObjectId" and each filled slot's form
    // under its key.
    QVariantMap dictionaryRepresentation() override;
    // Takes the identifier, name and notes style of the copied element and
    // fills the slots the dictionary names; the others stay.
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;

    // Clears the background's texture and the fill textures of every style
    // of the theme (undoably).
    void removeAllTextureImages();
    void recursivelyRemoveTextureImagesFromStyle(const StylePtr &style);

    // The background record's own value for "backgroundStyle.drawsFill",
    // ".fillMode", ".advancedGradientMode" and ".textureImage"; any other
    // key path raises "UnknownKeyException".
    QVariant getInheritedStylePropertyForKeyPath(const QString &keyPath) const override;
    void propertyChanged(const QString &) override {}

    // --- Style hierarchy -----------------------------------------------------------------

    // The theme styles that apply to the node, least specific first; cached
    // per node identifier.  Safe from any thread.
    StyleList getThemeStyleHierarchyForTopicNode(const VLDTopicNode *node) const;
    // The most specific style of the node's hierarchy that may give the key
    // path and holds its group (for "fillStyle.solidFillColor" its fill
    // record); none when no style does.
    StylePtr getThemeStyleMatchForTopicNode(const VLDTopicNode *node, const QString &keyPath) const;
    // False for a fill key path and a style whose shape is a line.
    static bool canInheritPropertyFromStyle(const VLDTopicNodeStyle *style, const QString &keyPath);
    // The style the theme gives exactly the node's place; none where the
    // theme has no level that deep, or for boundaries and link lines.
    StylePtr exactStructuralMatchForNode(const VLDTopicNode *node) const;
    // Empties the hierarchy cache.
    void invalidateThemeStyleHierarchy(const VLNotification &notification);
    void invalidateThemeStyleHierarchy();
    // The number of cached hierarchies (for tests and diagnostics).
    int cachedThemeStyleHierarchyCount() const;

    // --- Themes from maps (VLDThemeGeneration.cpp) ---------------------------------

    // A new theme in the map's document made from the resolved styles of
    // representative topics (the first branch that goes deepest, the first
    // callout, floating topic, link line and the two shallowest boundaries),
    // gaps filled from the map's current theme; with a depth, exactly that
    // many levels below the root topic style.
    static std::shared_ptr<VLDTheme> createThemeFromMap(VLDMap *map, std::optional<int> depth);
    static StylePtr buildStyleTreeFromTopicNode(VLDTopicNode *node, bool creatingCalloutStyle);
    // Makes the style's children-default chain exactly `depth` levels deep,
    // copying the deepest level where levels are missing.
    static void ensureDepth(int depth, const StylePtr &style);
    // The notes text style of the node's first notes character; without
    // notes the map's notes style in effect.
    static std::optional<QVariantMap> buildNotesStyleForTopicNode(VLDTopicNode *node);
    // The text style of the first character of a rich text: its themed font
    // (or one made from its font), bold, italic, point size ("%.2f") and
    // colour; none for an empty text.
    static std::optional<QVariantMap> textStyleDictionaryFromFirstCharacter(
        VLDTopicNode *node, const ElementPtr &richText, const std::optional<QVariantMap> &baseAttributes,
        const ColorSetPtr &colorSet, const FontSetPtr &fontSet);
    // Fills this theme with the built-in default theme "Basic", generated
    // from a styled sample map in an off-screen document.
    void generateDefaultTheme();
    // The copy form of a newly generated default theme (empty when the
    // sample map cannot be made).
    static QVariantMap generateDefaultThemeForm();
    // Starts working out the process's default theme form on a worker thread
    // (Qt's global pool), so that the first document made or opened finds it
    // made; a document that needs it sooner waits for that work.  Call once
    // a GUI application object exists (the theme's fonts want one).
    static void prepareDefaultThemeInBackground();

    // --- Theme files (VLDThemeFile.cpp) ---------------------------------------------
    //
    // A `.vltheme` file is a zip archive of `theme.xml` (the theme element),
    // `manifest.xml` (the images the theme uses, only when it uses any) and
    // the image files in `Resources`, named by their content hash.

    // Writes the theme to "<identifier>.vltheme" in userThemesFolder(),
    // replacing a file of that name only once the new one is complete; the
    // images come from the document's resource store.  False (logged, the
    // error handed back where there is one) when it cannot be written, the
    // identifier is not UUID-shaped or an image is unknown to the store.
    bool saveAsCustomThemeWithError(VLError *error, VLPersistentDocument *document);
    // The `id` of the root of a theme file's theme.xml; none, with an error
    // line, when it cannot be had.
    static QString readThemeIdFromThemeAtPath(const QString &path);
    // Loads the theme from a theme file, bringing its images into the
    // theme's document.  False (logged) for a refused, damaged or
    // inconsistent file; the theme is then unchanged.
    bool populateFromFileAtPath(const QString &path);
    // "Themes" in the application's resource folder (the shipped themes),
    // and in the per-user data folder (the user's own).
    static QString builtInThemesFolder();
    static QString userThemesFolder();
    // Whether a text has the shape of a UUID (only such identifiers name
    // files).
    static bool isUUIDShaped(const QString &identifier);

    // --- Showcase maps (VLDThemeShowcase.cpp) -----------------------------------------

    // Replaces the map's tree by a sample tree shaped after this theme: every
    // level the theme describes (at least three), a callout, a floating
    // topic, two nested boundaries and a link line, none of it undoable; the
    // central topic ends up selected.
    void createShowcaseForMap(VLDMap *map, bool isSimple, bool addTopicNotesInstructions);
    static void createRootTopicForMap(VLDMap *map, const StylePtr &style);
    static void buildTopicTreeFromTopicNode(VLDTopicNode *node, const StylePtr &style);
    static void createCalloutAttachedTo(VLDTopicNode *node, const StylePtr &style, bool createChildren);
    static std::shared_ptr<VLDTopicNode> createFloatingTopicForMap(VLDMap *map, const StylePtr &style,
                                                                   bool createChildren);
    static void ensureMapIsThreeLevelsDeep(VLDMap *map);

    QString description() const override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    template <class T>
    void setSlot(std::shared_ptr<T> &field, const std::shared_ptr<T> &value, const QString &key,
                 const QString &elementName, void (VLDTheme::*setter)(const std::shared_ptr<T> &));
    StyleList computeHierarchy(const VLDTopicNode *node) const;
    // Makes `hierarchy` share the list of an equal one cached before.
    void shareHierarchy(StyleList &hierarchy) const;
    // Under the hierarchy lock.
    bool holdsStyle(const StylePtr &style) const;
    void clearSlots();

    VLDColorSet *colorSetPointer() const { return m_colorSet.get(); }
    VLDFontSet *fontSetPointer() const { return m_fontSet.get(); }
    VLDFillStyle *backgroundStylePointer() const { return m_backgroundStyle.get(); }
    VLDLineStyle *linkLineStylePointer() const { return m_linkLineStyle.get(); }
    VLDTopicNodeStyle *rootTopicStylePointer() const { return m_rootTopicStyle.get(); }
    VLDTopicNodeStyle *calloutStylePointer() const { return m_calloutStyle.get(); }
    VLDTopicNodeStyle *floatingTopicStylePointer() const { return m_floatingTopicStyle.get(); }
    VLDTopicNodeStyle *boundaryStyle1Pointer() const { return m_boundaryStyle1.get(); }
    VLDTopicNodeStyle *boundaryStyle2Pointer() const { return m_boundaryStyle2.get(); }

    QString m_vlObjectId;
    QString m_name;
    std::optional<QVariantMap> m_notesTextStyleDictionary;
    FillStylePtr m_backgroundStyle;
    StylePtr m_calloutStyle;
    ColorSetPtr m_colorSet;
    StylePtr m_floatingTopicStyle;
    FontSetPtr m_fontSet;
    LineStylePtr m_linkLineStyle;
    StylePtr m_rootTopicStyle;
    StylePtr m_boundaryStyle1;
    StylePtr m_boundaryStyle2;
    // Where an undone slot change puts the old element back; -1 otherwise.
    int m_restoreIndex = -1;

    mutable QRecursiveMutex m_hierarchyLock;
    mutable std::optional<QHash<QString, StyleList>> m_cachedThemeStyleHierarchies;
    // The different hierarchies cached (a few: one per depth and kind of
    // topic), which every node with an equal one shares rather than holding
    // a list of its own.
    mutable QList<StyleList> m_distinctHierarchies;
    // The style values the cached hierarchies were worked out from.
    mutable quint64 m_hierarchyGeneration = 0;
    mutable QHash<const VLDTopicNodeStyle *, bool> m_styleHoldsValues;
    mutable bool m_warnedColorSet = false;
    mutable bool m_warnedFontSet = false;
};
