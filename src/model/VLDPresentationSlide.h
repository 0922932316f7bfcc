#pragma once

#include "model/VLDataObject.h"
#include "model/VLPresentationSlideHost.h"

#include <QImage>
#include <QList>
#include <QStringList>

#include <optional>

class VLDMap;
class VLDTopicNode;
class VLNotification;

// One slide of the document's presentation: the topic nodes it frames on
// the canvas, the nodes that stay collapsed on it, how closely it zooms in,
// whether it is hidden and whether showing it also selects its topics.
// Saved as `presentation-slide` under the document's `presentation-slides`,
// in the document's slide order:
//
//   <presentation-slide zoom-setting="Normal" is-hidden="False" select-topics="False">
//     <topic-nodes><topic-node-ref>…</topic-node-ref>…</topic-nodes>
//     <collapsed-topic-nodes>…</collapsed-topic-nodes>
//   </presentation-slide>
//
// A slide refers to nodes only by identifier (current, else the identifier
// a pasted node was copied from), so a deleted node simply stops being
// found.  Its own identifier is not saved: it is made new whenever the slide
// is created or loaded.  Main thread only; the preview preparation works on
// the private map copy of an image-generation document.
class VLDPresentationSlide : public VLDataObject
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDPresentationSlide;

    Q_OBJECT
    Q_PROPERTY(bool isHidden READ isHidden WRITE setIsHidden)
    Q_PROPERTY(bool selectTopics READ selectTopics WRITE setSelectTopics)
    Q_PROPERTY(int zoomMode READ zoomMode WRITE setZoomMode)
    Q_PROPERTY(QString vlObjectId READ vlObjectId WRITE setVlObjectId)
    Q_PROPERTY(QString imageUID READ imageUID WRITE setImageUID)
    Q_PROPERTY(QImage previewImage READ previewImage WRITE setPreviewImage)
    Q_PROPERTY(QImage cachedPreviewImage READ cachedPreviewImage WRITE setCachedPreviewImage)

public:
    using SlidePtr = std::shared_ptr<VLDPresentationSlide>;

    // Zoom settings: margin around the slide's topics and largest zoom
    // factor when the slide is framed.
    enum ZoomMode {
        NormalZoom = 0,  // "Normal": margin 50, at most 2
        DistantZoom = 1, // "Distant": margin 100, at most 1
        CloseUpZoom = 2, // "CloseUp": margin 1, at most 100
    };
    static QString stringFromZoomMode(int zoomMode);    // other codes: "Normal"
    static int zoomModeFromString(const QString &text); // other texts: 0
    static double marginForZoomMode(int zoomMode);      // other codes: 0
    static double maximumZoomForZoomMode(int zoomMode); // other codes: 1

    // Notification names.
    static const QString SlideImageChangedNotification;        // "VLSlideImageChanged" (object: the slide)
    static const QString InvalidateSlideNotification;          // "InvalidateSlide" (object: the model root)
    static const QString SlideHiddenStatusChangedNotification; // "SlideHiddenStatusChanged" (object: the model root)
    // The image-browser representation type of the slide list.
    static const QString ImageRepresentationType; // "IKImageBrowserNSImageRepresentationType"

    explicit VLDPresentationSlide(Passkey passkey);
    ~VLDPresentationSlide() override;

    // --- Creation and loading ----------------------------------------------------

    // An empty slide with a new identifier.
    static SlidePtr initWithDocument(VLPersistentDocument *document);
    // The same, showing the nodes and keeping the collapsed nodes collapsed
    // (identifiers in the given order).
    static SlidePtr initWithDocument(VLPersistentDocument *document, const QList<VLDTopicNode *> &selectedTopicNodes,
                                     const QList<VLDTopicNode *> &collapsedTopicNodes);
    static SlidePtr initWithElement(const ElementPtr &element, VLPersistentDocument *document);
    // Reads the five items and writes them all again; collapsed identifiers
    // the document does not know are dropped.
    void populateFromElement() override;
    // copyWithZone: the same lists, flags, zoom and identifier; no previews.
    SlidePtr copy() const;
    // Clears the image identifier and the kept preview, then detaches.
    void prepareForDeletion() override;

    // --- Identity ------------------------------------------------------------------

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }
    void setVlObjectId(const QString &identifier) { m_vlObjectId = identifier; }

    // --- Saved values (undoable) ------------------------------------------------------

    QStringList topicNodeIds() const { return m_topicNodeIds.value_or(QStringList()); }
    // None leaves `topic-nodes` absent; an empty list writes an empty one.
    void setTopicNodeIds(const std::optional<QStringList> &identifiers);
    QStringList collapsedTopicNodeIds() const { return m_collapsedTopicNodeIds.value_or(QStringList()); }
    void setCollapsedTopicNodeIds(const std::optional<QStringList> &identifiers);
    int zoomMode() const { return m_zoomMode; }
    void setZoomMode(int zoomMode);
    bool isHidden() const { return m_isHidden; }
    void setIsHidden(bool isHidden);
    bool selectTopics() const { return m_selectTopics; }
    void setSelectTopics(bool selectTopics);

    // --- Transient values -----------------------------------------------------------------

    QImage previewImage() const { return m_previewImage; }
    void setPreviewImage(const QImage &image);
    QImage cachedPreviewImage() const { return m_cachedPreviewImage; }
    void setCachedPreviewImage(const QImage &image);
    QString imageUID() const { return m_imageUID; }
    void setImageUID(const QString &identifier);

    // --- Observation ----------------------------------------------------------------------

    // Observes its own preview image (once at once), zoom mode and hidden flag.
    void startObserving() override;
    void previewImageChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                       const QVariant &userInfo);
    void zoomModeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                   const QVariant &userInfo);
    void hiddenChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                 const QVariant &userInfo);

    // --- Resolving identifiers ---------------------------------------------------------------

    // The document's nodes with the identifiers (by identifier, else by old
    // identifier), in order; unknown ones are skipped with an error line.
    QList<VLDTopicNode *> topicNodesFromIds(const QStringList &identifiers) const;
    // The same within one map (debug lines); a link line found brings its
    // start and end nodes along.
    QList<VLDTopicNode *> topicNodesInMap(VLDMap *map, const QStringList &identifiers) const;

    // --- Slide content and showing ---------------------------------------------------------------

    // The nodes the slide shows for its nodes, with boundaries when asked,
    // stopping at the collapsed nodes when there are any.
    QList<VLDTopicNode *> calculateSelectedTopicsFromSelection(const QList<VLDTopicNode *> &selection,
                                                               bool automaticallyIncludeBoundary,
                                                               const QList<VLDTopicNode *> &collapsedTopics) const;
    // The slide's nodes that have no parent or an ancestor not on the slide.
    static QList<VLDTopicNode *> entryNodes(const QList<VLDTopicNode *> &nodes);
    // Shows the slide on its map: expands and collapses the map's branches
    // (undoably, with animation intents), frames the slide's topics within
    // the zoom setting's limits, selects them when asked and makes the map
    // the selected one.
    void applyToMap();
    // Expands and dims the nodes of a private map copy for rendering.
    void prepareForPreviewWithMap(VLDMap *map, double opacityForExcludedTopics);
    void setOpacity(double opacity, const QList<VLDTopicNode *> &forTopicsNotAffectingSelection);

    // Expand-for-slide marks of the nodes' view records.
    static void setBranchExpandedStatusForTopLevelTopics(const QList<VLDTopicNode *> &topLevelTopics,
                                                         const VLDPresentationSlide *slide);
    static void setBranchExpandedStatusForTopicNode(VLDTopicNode *node, const VLDPresentationSlide *slide);
    static void setIsExpandedStatusForTopicNode(VLDTopicNode *node, const VLDPresentationSlide *slide);

    // The rectangle a slide frames: `bounds` grown by the margin, enlarged
    // so that filling `visible` needs no more than the largest zoom factor,
    // and widened to the proportions of `visible`.  Empty when nothing can
    // be framed.
    static QRectF framingRect(const QRectF &bounds, const QRectF &visible, double viewScale, int zoomMode);

    // The window's canvases, for applyToMap (none: nothing is framed).
    static void setCanvasProvider(VLSlideCanvasProvider provider);

    // --- Image-browser item ---------------------------------------------------------------------

    QString imageRepresentationType() const { return ImageRepresentationType; }
    QImage imageRepresentation() const { return m_cachedPreviewImage; }
    bool isSelectable() const { return true; }

    // "%p: Topic ids: %@, Collapsed: %@, Zoom: %d, Hidden %d, Select Topics %d"
    QString description() const override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    void writeIdentifierList(const QString &name, const std::optional<QStringList> &identifiers);
    static QStringList readIdentifierList(const ElementPtr &container);
    VLDTopicNode *findInDocument(const QString &identifier) const;
    QObject *modelRoot() const;

    std::optional<QStringList> m_topicNodeIds;
    std::optional<QStringList> m_collapsedTopicNodeIds;
    int m_zoomMode = NormalZoom;
    bool m_isHidden = false;
    bool m_selectTopics = false;
    QImage m_previewImage;
    QImage m_cachedPreviewImage;
    QString m_imageUID;
    QString m_vlObjectId;
};
