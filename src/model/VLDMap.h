#pragma once

#include "model/VLDataObject.h"
#include "model/VLIdentifierIndex.h"
#include "styles/VLDerivedSettingProtocol.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// Posted with a map as object when its title (the central topic's text) changes.
extern const QString MindMapTitleChangedNotification; // "MindMapTitleChanged"
// Posted with a map as object after its topics were changed from outside the
// screenwriter (a drop, a paste, a map made from a topic): a screenwriter
// showing the map reloads its script.
extern const QString SWReloadRequiredNotification; // "SWReloadRequired"

class QImage;
class VLDColorSet;
class VLDDocument;
class VLDFillStyle;
class VLDFontSet;
class VLDPresentationSlide;
class VLDResource;
class VLDTheme;
class VLDTopicNode;

// One mind map of a document (one tab of the window), saved as `map` under
// the document's `maps`:
//
//   <map id="…" theme-ref="…" name="…" color-set-ref="…" font-set-ref="…">
//     <topic-node …/>                       the central topic and its tree
//     <notes-text-style …/>                 the map's own notes text style
//     <background-style …/>                 the map's own background fill
//     <link-lines><topic-node …/>…</link-lines>
//   </map>
//
// Theme, colour set and font set are references into the document's pools;
// the root topic node, the link lines and the background fill are owned.
// Besides the saved parts a map keeps, while the document is open, the
// selection of topic nodes, the canvas zoom and visible rectangle, a PDF
// picture and the slide last applied to it.
//
// Identifier look-ups (current and old identifiers) go through indexes of
// the nodes of the map's tree and of its link lines.  The tree edits keep
// them in step as they happen: a branch joins the index when it comes into
// the tree and leaves it when it goes, a node that changes its identifier
// or old identifier while indexed re-files itself, and a node destroyed
// while indexed takes itself out.  Nothing walks the whole map.
//
// Main thread only.
class VLDMap : public VLDataObject, public VLDerivedSettingProtocol
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDMap;

    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString vlObjectId READ vlObjectId)
    Q_PROPERTY(QVariantMap notesTextStyleDictionary READ notesTextStyleDictionary WRITE setNotesTextStyleDictionary)
    Q_PROPERTY(VLDFillStyle *backgroundStyle READ backgroundStylePointer)
    Q_PROPERTY(VLDColorSet *colorSet READ colorSetPointer)
    Q_PROPERTY(VLDFontSet *fontSet READ fontSetPointer)
    Q_PROPERTY(VLDTheme *theme READ themePointer)
    Q_PROPERTY(VLDDocument *document READ document)
    Q_PROPERTY(VLDTopicNode *rootTopicNode READ rootTopicNodePointer)
    Q_PROPERTY(QVariantList linkLines READ linkLinesVariant)
    Q_PROPERTY(QVariantList selectedTopicNodes READ selectedTopicNodesVariant)
    Q_PROPERTY(VLDTopicNode *selectedTopicNode READ selectedTopicNode)
    Q_PROPERTY(QString effectiveMapName READ effectiveMapName)
    // The background's values by name, as the fill tab edits them.
    Q_PROPERTY(bool drawsFill READ drawsFill WRITE setDrawsFill)
    Q_PROPERTY(int fillMode READ fillMode WRITE setFillMode)
    Q_PROPERTY(QVariant solidFillColor READ solidFillColor WRITE setSolidFillColor)
    Q_PROPERTY(QVariant startGradientFillColor READ startGradientFillColor WRITE setStartGradientFillColor)
    Q_PROPERTY(QVariant endGradientFillColor READ endGradientFillColor WRITE setEndGradientFillColor)
    Q_PROPERTY(double basicGradientAngle READ basicGradientAngle WRITE setBasicGradientAngle)
    Q_PROPERTY(QVariant advancedGradientColors READ advancedGradientColors WRITE setAdvancedGradientColors)
    Q_PROPERTY(int advancedGradientMode READ advancedGradientMode WRITE setAdvancedGradientMode)
    Q_PROPERTY(double advancedGradientAngle READ advancedGradientAngle WRITE setAdvancedGradientAngle)
    Q_PROPERTY(
        double advancedGradientRadialXOffset READ advancedGradientRadialXOffset WRITE setAdvancedGradientRadialXOffset)
    Q_PROPERTY(
        double advancedGradientRadialYOffset READ advancedGradientRadialYOffset WRITE setAdvancedGradientRadialYOffset)
    Q_PROPERTY(bool drawsGlassyEffect READ drawsGlassyEffect WRITE setDrawsGlassyEffect)
    Q_PROPERTY(QImage textureNSImage READ textureNSImage WRITE setTextureNSImage)
    Q_PROPERTY(double textureImageScale READ textureImageScale WRITE setTextureImageScale)
    Q_PROPERTY(double textureImageOpacity READ textureImageOpacity WRITE setTextureImageOpacity)
    Q_MOC_INCLUDE("model/VLDDocument.h")
    Q_MOC_INCLUDE("model/VLDTopicNode.h")
    Q_MOC_INCLUDE("styles/VLDColorSet.h")
    Q_MOC_INCLUDE("styles/VLDFontSet.h")
    Q_MOC_INCLUDE("styles/VLDFillStyle.h")
    Q_MOC_INCLUDE("styles/VLDTheme.h")

public:
    using TopicNodePtr = std::shared_ptr<VLDTopicNode>;
    using ThemePtr = std::shared_ptr<VLDTheme>;
    using ColorSetPtr = std::shared_ptr<VLDColorSet>;
    using FontSetPtr = std::shared_ptr<VLDFontSet>;
    using FillStylePtr = std::shared_ptr<VLDFillStyle>;

    explicit VLDMap(Passkey passkey);
    ~VLDMap() override;

    // A new map: element `map` with a new identifier, the document's default
    // theme (when its pool holds one) and an empty root node without topic
    // whose view has z-index 1.  The caller gives the root its topic.
    static std::shared_ptr<VLDMap> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDMap> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    void populateFromElement() override;
    // Completes a load once the map is in the document and every map's tree
    // has been read (link lines may end in any map): link lines (those
    // with both ends found), the colour set, font set and theme by reference,
    // outline numbers.
    void performPostLoadingProcessing();

    void startObserving() override;
    void prepareForDeletion() override;

    // --- Saved parts (each setter undoable) -------------------------------------

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }

    QString name() const { return m_name; }
    // Posts MindMapTitleChangedNotification (object: the map).
    void setName(const QString &name);

    QVariantMap notesTextStyleDictionary() const { return m_notesTextStyleDictionary; }
    void setNotesTextStyleDictionary(const QVariantMap &dictionary);

    const FillStylePtr &backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(const FillStylePtr &style);

    const ThemePtr &theme() const { return m_theme; }
    // None selects the document's built-in default theme; a theme the
    // document does not know joins its pool.
    void setTheme(const ThemePtr &theme);

    const ColorSetPtr &colorSet() const { return m_colorSet; }
    const FontSetPtr &fontSet() const { return m_fontSet; }
    // A set equal in content to one already in the document is replaced by
    // that one; otherwise the given set joins the pool.
    void setColorSet(const ColorSetPtr &colorSet);
    void setFontSet(const FontSetPtr &fontSet);

    const TopicNodePtr &rootTopicNode() const { return m_rootTopicNode; }
    void setRootTopicNode(const TopicNodePtr &rootTopicNode);
    // Makes `top` (a new node without parent or children) the central topic
    // with the current central topic, the same node, as its only child: the
    // tree keeps its nodes, identifiers and link lines.  Undoable; undo gives
    // the map its former central topic back.
    void nestRootTopicNodeUnder(const TopicNodePtr &top);

    VLDDocument *document() const;
    void setDocument(VLDDocument *document);

    // Link lines (nodes of type LinkLine only; others raise "IncorrectTopicType").
    const QList<TopicNodePtr> &linkLines() const { return m_linkLines.members(); }
    void insertObject(const TopicNodePtr &linkLine, int index); // insertObject:inLinkLinesAtIndex:
    void addLinkLine(const TopicNodePtr &linkLine);
    void removeLinkLine(const TopicNodePtr &linkLine);
    void removeAllLinkLines();

    // --- Queries ------------------------------------------------------------------

    // The first node in tree order (pre-order from the root) with that
    // identifier, else the first link line with it; none for an empty text.
    VLDTopicNode *findTopicNodeById(const QString &identifier) const;
    // Starts bringing in what filing or finding a node under `identifier`
    // reads first.
    void prefetchTopicNodeById(const QString &identifier) const { m_idIndex.prefetch(identifier); }
    void prefetchTopicNodeById(const VLIdentifierIndex<VLDTopicNode>::Key &key) const { m_idIndex.prefetch(key); }
    VLDTopicNode *findTopicNodeByOldId(const QString &identifier) const;
    // Files the branch (the node and every node below it) in the index of
    // `map` (none: in no index), taking it out of the one it was in.
    static void placeBranchInIndex(VLDTopicNode *top, VLDMap *map);
    // An indexed node's identifier or old identifier changed from the
    // values given.
    void topicNodeIdentifiersChanged(VLDTopicNode *node, const QString &formerId, const QString &formerOldId);
    // A node being destroyed while indexed.
    void forgetTopicNode(VLDTopicNode *node);
    // The number of nodes filed (tree and link lines).
    int countOfIndexedTopicNodes() const { return int(m_idIndex.size()); }
    // The root and all its descendants in pre-order (no link lines).
    QList<VLDTopicNode *> allTopicNodes() const;
    // Link lines whose start or end lies in the node's branch.
    QSet<VLDTopicNode *> findAllLinkLinesConnectedToTree(VLDTopicNode *node) const;
    // The name, else the plain text of the root's title, else ""; newlines
    // become spaces.
    QString effectiveMapName() const;
    // The root has no children and shows the text a new document's first map
    // starts with.
    bool isEmptyMap() const;

    // --- Selection (not saved, not undoable; ignored in image generation) ------

    QList<VLDTopicNode *> selectedTopicNodes() const;
    VLDTopicNode *selectedTopicNode() const;
    bool isTopicNodeSelected(const VLDTopicNode *node) const;
    void addTopicNodeToSelection(VLDTopicNode *node);
    void addTopicNodesToSelection(const QList<VLDTopicNode *> &nodes);
    void removeTopicNodeFromSelection(VLDTopicNode *node);
    void removeTopicNodesFromSelection(const QList<VLDTopicNode *> &nodes);
    void clearSelectedTopicNodes();
    void replaceTopicNodeSelectionWithTopicNodes(const QList<VLDTopicNode *> &nodes);
    void selectAllVisibleTopicNodes();
    void refreshSelectionForVisibleTopics();

    // --- Dictionary forms -----------------------------------------------------------

    // The whole map: the base entries plus "backgroundStyle", "colorSet",
    // "fontSet", "rootTopicNode", "theme" and "fileVersion".
    QVariantMap dictionaryRepresentation() override;
    // Fills this freshly created map from a whole-map form.
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;
    // Copied topics: "docAddress", "topLevelTopics" (with "hasSubSelection"
    // "YES" where another copied node lies below), "linkLines" (the map's
    // lines with an end among the copied nodes).  Empty for no nodes or link
    // lines only.
    QVariantMap dictionaryRepresentationOfTopicsInArray(const QList<VLDTopicNode *> &nodes);
    // The keys of that form besides "docAddress".
    static const QString CopiedTopLevelTopicsKey; // "topLevelTopics"
    static const QString CopiedLinkLinesKey;      // "linkLines"

    // --- Other --------------------------------------------------------------------

    // Clears the background's own values and every node's own style values.
    void resetStyles();
    void propertyChanged(const QString &keyPath) override;
    // The map's own background record's value of "backgroundStyle.drawsFill",
    // ".fillMode", ".advancedGradientMode" or ".textureImage" (none without a
    // record); any other key path raises "UnknownKeyException".
    QVariant getInheritedStylePropertyForKeyPath(const QString &keyPath) const override;
    // Every node of the tree resolves its styles again.
    void clearInheritedPropertiesCacheOfTree();

    // --- Background level and derived sets (VLDMapBackground.cpp) -----------------
    //
    // Each background field comes from the map's own background record when
    // it holds a value, else from the theme's, else from the fill record's
    // class default.  Setters keep on the map only what differs from the
    // theme: a value equal to the theme's clears the map's own.

    QVariant backgroundValueForKey(const QString &key) const;
    QVariant inheritedBackgroundValueForKey(const QString &key) const;
    // The map's background record, made (undoably) when there is none.
    FillStylePtr generatedBackgroundStyle();
    // Stores the value (in its stored form) on the map's record, or clears
    // the map's own where it equals the inherited value.
    void setBackgroundValue(const QVariant &value, const QString &key);

    bool drawsFill() const;
    void setDrawsFill(bool drawsFill);
    bool drawsGlassyEffect() const;
    void setDrawsGlassyEffect(bool drawsGlassyEffect);
    // 0 "Solid", 1 "SimpleGradient", 2 "AdvancedGradient".
    int fillMode() const;
    void setFillMode(int fillMode);
    QVariant solidFillColor() const;
    void setSolidFillColor(const QVariant &color);
    QVariant startGradientFillColor() const;
    void setStartGradientFillColor(const QVariant &color);
    QVariant endGradientFillColor() const;
    void setEndGradientFillColor(const QVariant &color);
    double basicGradientAngle() const;
    void setBasicGradientAngle(double angle);
    QVariant advancedGradientColors() const;
    void setAdvancedGradientColors(const QVariant &colors);
    // 0 "Linear", 1 "Radial".
    int advancedGradientMode() const;
    void setAdvancedGradientMode(int mode);
    double advancedGradientAngle() const;
    void setAdvancedGradientAngle(double angle);
    double advancedGradientRadialXOffset() const;
    void setAdvancedGradientRadialXOffset(double offset);
    double advancedGradientRadialYOffset() const;
    void setAdvancedGradientRadialYOffset(double offset);
    std::shared_ptr<VLDResource> textureImage() const;
    // None clears the map's own texture; a resource is taken into this
    // document and kept unless it is the theme's; then "TextureImageChanged".
    void setTextureImage(const std::shared_ptr<VLDResource> &resource);
    // The image of textureImage; a null image without one.
    QImage textureNSImage() const;
    // A null image clears the map's own texture (nothing without a
    // background record); any other becomes (or finds) an image resource of
    // the map's document, set with setTextureImage.
    void setTextureNSImage(const QImage &image);
    double textureImageScale() const;
    void setTextureImageScale(double scale);
    double textureImageOpacity() const;
    void setTextureImageOpacity(double opacity);
    void swapBasicGradientColors();
    void makeBasicGradientVertical();
    void makeBasicGradientHorizontal();
    void swapAdvancedGradientColors();

    // The map's colour set, else its theme's (the theme falls back on the
    // default theme's when its own cannot be used).
    ColorSetPtr derivedColorSet() const;
    // The map's font set when it holds a font, else its theme's.
    FontSetPtr derivedFontSet() const;
    // The map's notes text style, else its theme's.
    std::optional<QVariantMap> derivedNotesTextStyleDictionary() const;

    // Unsaved state.
    VLDPresentationSlide *slide() const { return m_slide; }
    void setSlide(VLDPresentationSlide *slide) { m_slide = slide; }
    std::optional<float> savedScaleFactor() const { return m_savedScaleFactor; }
    void setSavedScaleFactor(std::optional<float> factor) { m_savedScaleFactor = factor; }
    QRectF savedVisibleRect() const { return m_savedVisibleRect; }
    void setSavedVisibleRect(const QRectF &rect) { m_savedVisibleRect = rect; }
    QByteArray pdfRepresentation() const { return m_pdfRepresentation; }
    void setPdfRepresentation(const QByteArray &data) { m_pdfRepresentation = data; }

    QString description() const override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    friend class VLDTopicNode;
    // The inverse of nestRootTopicNodeUnder.
    void liftRootTopicNodeOutOf(const TopicNodePtr &top, const TopicNodePtr &former);
    void setSelection(const QList<VLDTopicNode *> &selection);
    bool selectionIsFrozen() const;
    bool isInteractiveDocument() const;
    void invalidateThumbnailsForTree();
    void installNewEmptyRoot();
    void topicNodesWillBeRemoved(const VLNotification &notification);
    // Also called by a node that joins the map while its tree is read.
    void indexNode(VLDTopicNode *node);
    // The same for a node whose identifier was parsed already (`parsed`
    // tells whether it is a UUID in the model's form, `key` its key then).
    void indexNode(VLDTopicNode *node, bool parsed, const VLIdentifierIndex<VLDTopicNode>::Key &key);
    void unindexNode(VLDTopicNode *node);
    // The first of several nodes filed under one identifier: tree nodes in
    // pre-order, then link lines in their order.
    VLDTopicNode *firstInMapOrder(const QList<VLDTopicNode *> &nodes) const;
    // The node filed under `identifier` in `index`; of several, the first in map order.
    VLDTopicNode *firstIndexed(const VLIdentifierIndex<VLDTopicNode> &index, const QString &identifier) const;

    VLDFillStyle *backgroundStylePointer() const { return m_backgroundStyle.get(); }
    VLDColorSet *colorSetPointer() const { return m_colorSet.get(); }
    VLDFontSet *fontSetPointer() const { return m_fontSet.get(); }
    VLDTheme *themePointer() const { return m_theme.get(); }
    VLDTopicNode *rootTopicNodePointer() const { return m_rootTopicNode.get(); }
    QVariantList linkLinesVariant() const;
    QVariantList selectedTopicNodesVariant() const;

    QList<QPointer<VLDTopicNode>> m_selection;
    std::optional<float> m_savedScaleFactor;
    QRectF m_savedVisibleRect;
    QString m_name;
    QString m_vlObjectId;
    QVariantMap m_notesTextStyleDictionary;
    FillStylePtr m_backgroundStyle;
    ColorSetPtr m_colorSet;
    QPointer<VLDDocument> m_document;
    FontSetPtr m_fontSet;
    TopicNodePtr m_rootTopicNode;
    // Set while a tree read from the file, whose every node joined this map
    // as it was read, becomes the root: it is not walked again for that.
    bool m_rootJoinedWhileRead = false;
    ThemePtr m_theme;
    VLToManyRelationship<VLDMap, VLDTopicNode> m_linkLines{QStringLiteral("linkLines"), QStringLiteral("link-lines")};
    bool m_populating = false;
    VLDPresentationSlide *m_slide = nullptr;
    QByteArray m_pdfRepresentation;

    // Every indexed node once under its identifier (empty ones too), and
    // the nodes with an old identifier under it.
    VLIdentifierIndex<VLDTopicNode> m_idIndex;
    VLIdentifierIndex<VLDTopicNode> m_oldIdIndex;
};
