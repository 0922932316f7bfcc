#pragma once

#include "foundation/VLVThickness.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "shapes/VLVPartsTable.h"

#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QSizeF>

#include <mutex>
#include <vector>

class QThread;
class VLDTopic;
class VLDTopicNode;
class VLMTopicNodeViewModel;
class VLNotification;
class VLPolygon;
class VLVActionItemPanelModel;
class VLVGenericActionItem;
class VLVGenericVisualProtocol;
class VLVImageModel;
class VLVPartsPlaceholder;
class VLVPluginPartModel;
class VLVRichTextModel;
class VLKVOKeyForwarder;

// Posted with the topic's view model as object: a part must be drawn again
// (user info "partNumber", and "partModel" when the part exists) …
extern const QString VLPartRenderInvalid;
// … a part is about to leave (user info "part", "partType") …
extern const QString VLPartBeingRemoved;
// … the shape model is being replaced by one of another shape type.
extern const QString VLTopicShapeChanging;
// Posted with the map as object around an interactive edit of a topic.
extern const QString VLIncrementImmediateUpdateCount;
extern const QString VLDecrementImmediateUpdateCount;

// The geometry of one topic, in its own coordinates (origin at its top-left,
// y downward): its parts by type, arranged in rows around the title; the
// main content rectangle they fill; the outline and polygons its subclass (the
// shape) draws around that rectangle; the polygons of the parts outside the
// shape; connection and anchor points.  It follows the topic node, its view
// record and its content, makes and removes parts as the content changes, and
// raises "OnModelChanged" on every change of its geometry (coalesced while
// suspended).
//
// Geometry is computed lazily and kept under the model's recursive lock.
// Threads: parts change and the geometry is computed only on the thread the
// model lives on (the main thread).  The layout thread may read the geometry
// getters at any time: it gets the geometry last computed, copied under the
// lock, and never lays out text itself.
class VLMTopicShapeModelBase : public VLMTopicShapeGeometry
{
    Q_OBJECT

public:
    using PartPtr = std::shared_ptr<VLVPartsPlaceholder>;
    using PolygonPtr = std::shared_ptr<VLPolygon>;
    using ItemPtr = std::shared_ptr<VLVGenericActionItem>;
    // A key this model observes on an object, with its handler and options.
    struct ObservedKey;

    // The four standard action items, in their display order.
    static const QString NotesIdentifier;        // "A_NOTES_IDENTIFIER"
    static const QString HyperlinksIdentifier;   // "B_HYPERLINKS_IDENTIFIER"
    static const QString AttachmentsIdentifier;  // "C_ATTACHMENTS_IDENTIFIER"
    static const QString ScreenwriterIdentifier; // "D_SCREENWRITER_SCRIPT_IDENTIFIER"

    explicit VLMTopicShapeModelBase(bool contentAlignedToBottom);
    ~VLMTopicShapeModelBase() override;

    // Makes the parts, computes the geometry and starts observing, inside one
    // suspension.  Subclasses' factories call it once the object exists.
    void initWithController(VLMTopicNodeViewModel *controller);

    // --- Subclass contract -----------------------------------------------------------

    // Sets shapeRect and topicBezierPath from the main content rectangle and
    // answers the shape's polygons.  The base raises "InvalidTopicShapeModel".
    virtual QList<PolygonPtr> generateTopicPath();
    // The point of a connection id (0 top, 1 right, 2 bottom, 3 left, 4
    // centre) on the outline.  The base raises "InvalidTopicShapeModel".
    virtual QPointF connectionPointForLayoutAtLocation(int connectionId);
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
    QPointF anchorPointVector() override;
    virtual void startObservingShapeStyle() {}
    virtual void stopObservingShapeStyle() {}

    // --- Geometry ----------------------------------------------------------------------

    QList<PolygonPtr> polygons() override;
    QList<PolygonPtr> hitTestPolygons() override;
    void setHitTestPolygons(const QList<PolygonPtr> &polygons);
    QRectF visualRect() override;
    QRectF hitTestRect() override;
    QRectF mainContentRect() override;
    QRectF shapeRect() override;
    QPointF center() override;
    QPainterPath topicBezierPath();
    QPointF topicPosition();
    void setTopicPosition(QPointF position);
    // Where the canvas draws the reflection: the shape rectangle grown by half
    // the stroke and moved below itself.
    QRectF calculatedRectForReflection();
    QPointF anchorPoint();
    static QRectF getBoundsForPolygons(const QList<PolygonPtr> &polygons);
    // Brings the geometry up to date (on the model's own thread only).
    void calculateGeometry();
    // Marks the geometry stale; the next read recomputes it.
    void invalidateModel();
    bool isGeometryCurrent() const;
    quint64 geometryStamp() override;
    QList<PolygonPtr> getOutsidePartsPolygons();
    QRectF getMainRect();
    static int getConnectionIDFromLayoutOrientation(int orientation);

    // --- Change events -------------------------------------------------------------------

    void suspendChangeEvent();
    // Raises "NotSuspended" without a suspension.
    void resumeChangeEvent();
    void cancelChangeEvent();
    void notifyModelChanged();
    qint64 suspendChangeEventCount() const;

    // --- Accessors -------------------------------------------------------------------------

    VLMTopicNodeViewModel *controller() const { return m_controller; }
    VLDTopicNode *topicNode() const;
    bool isContentAlignedToBottom() const { return m_isContentAlignedToBottom; }
    const VLVPartsTable &partsDictionary() const { return m_partsDictionary; }
    // None for a type without a part; an unknown type is logged.
    PartPtr partModelForPartType(int partType) const;
    VLVRichTextModel *textPart() const;
    const VLVThickness &margin() const { return m_margin; }
    double taskPrefixWidth() const { return m_taskPrefixWidth; }
    bool updateImmediately() const { return m_updateImmediately; }
    // Posts VLIncrementImmediateUpdateCount (YES) or VLDecrementImmediateUpdateCount.
    void setUpdateImmediately(bool updateImmediately);
    QString currentIndicator() const { return m_currentIndicator; }
    void setCurrentIndicator(const QString &indicator) { m_currentIndicator = indicator; }
    QColor automaticTextColor() const { return m_automaticTextColor; }
    void setAutomaticTextColor(const QColor &color) { m_automaticTextColor = color; }

    // --- Rendering ----------------------------------------------------------------------

    void partRenderInvalid(int partType);
    void invalidateRender() override;
    void refreshPart(int partType) override;
    void refreshTextColors() override;
    void removePart(int partType);

    // --- Parts (made and refreshed from the topic) -----------------------------------------

    void checkAndCreateParts();
    void refreshText();
    void refreshCheckbox();
    void refreshTaskParts();
    void refreshSeparatorLine();
    void refreshOutlineNumber();
    void refreshAdornments();
    void refreshOneImage(int partType);
    void refreshExpander();
    QSizeF calculateTaskPanelSize();
    QSizeF taskDurationSize();
    QSizeF taskEndSize();
    QSizeF taskStartSize();
    QSizeF taskResourcesSize();
    int getVisibleAdornmentsCount();
    std::shared_ptr<VLObject> getImageForPart(int partType);

    // --- Plugin parts --------------------------------------------------------------------

    void addPluginPanel(const std::shared_ptr<VLVGenericVisualProtocol> &element, int location);
    void removePluginPanel(const std::shared_ptr<VLVGenericVisualProtocol> &element, int location);
    void addPluginIndicator(const std::shared_ptr<VLVPluginPartModel> &indicator);
    void removePluginIndicator(const std::shared_ptr<VLVPluginPartModel> &indicator);
    virtual void innerRemovePluginIndicator(const std::shared_ptr<VLVPluginPartModel> &indicator);
    void selectIndicator(const QString &identifier);
    void refreshSelectedIndicator();
    void removePluginPanel();

    // --- Action items ----------------------------------------------------------------------

    void addActionItem(const ItemPtr &item);
    void removeActionItem(const ItemPtr &item);

    // --- Arrangement and resizing ----------------------------------------------------------

    void arrangeParts();
    void setTextInfoForImages();
    QSizeF getTextSizeForImage(int partType);
    void setExpanderPosition();
    double getTextRowMinHeight();
    void setNewSizeForMainRect(QSizeF newSize, QSizeF oldSize);
    void setNewWidthForMainRect(double newWidth, double oldWidth);
    void setNewHeightForMainRect(double newHeight, double oldHeight);
    void changeWidthOfPositivePart(int positivePart, int negativePart, double delta);
    void changeHeightOfPositivePart(int positivePart, int negativePart, double delta);
    void changeImageInnerWidthForPart(int partType, double delta);
    void changeImageInnerHeightForPart(int partType, double delta);
    void moveAttachedPartsFrom(VLMTopicShapeGeometry *previous) override;

    // --- Observation -------------------------------------------------------------------------

    void startObserving();
    void stopObserving() override;

    // Handlers.
    void viewChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);
    void topicChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    void observedChildrenLayoutStyleChangedForKeyPath(const QString &keyPath, VLObject *object,
                                                      const VLKeyValueChange &change, const QVariant &userInfo);
    void observedShapeStyleChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                             const QVariant &userInfo);
    void layoutStyleChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                      const QVariant &userInfo);
    void selectedPluginChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                         const QVariant &userInfo);
    void topicNodeWillBeRemovedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                          const QVariant &userInfo);
    void topicNodePropertyChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                            const QVariant &userInfo);
    void adornmentsChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                     const QVariant &userInfo);
    void imageChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    void taskInfoChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                   const QVariant &userInfo);
    void checkboxVisibleChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                          const QVariant &userInfo);
    void checkboxStateChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                        const QVariant &userInfo);
    void notesChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);
    void hyperlinksChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                     const QVariant &userInfo);
    void attachmentsChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                      const QVariant &userInfo);
    void screenwriterScriptChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                             const QVariant &userInfo);
    void sizeChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);
    void imageRenderInvalidForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                      const QVariant &userInfo);
    void outlineNumberRenderInvalidForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                              const QVariant &userInfo);
    void isExpandedChanged(const VLNotification &notification);
    void resourceInfoChanged(const VLNotification &notification);
    void attachmentDisplayNameChanged(const VLNotification &notification);

    // --- The shape catalogue -----------------------------------------------------------

    // tan 20°: the slant of parallelograms and angled corners.
    static constexpr double SlantFactor = 0.36397023426620234;
    // tan 35°: how far an arrow's head reaches, per height.
    static constexpr double ArrowHeadFactor = 0.7002075382097097;

    // The shape model of a shape type code (1 "Rectangle" … 12 "Custom"), set
    // up for the view model; a boundary node gets the boundary shape whatever
    // the code.  None for any other code.
    static std::shared_ptr<VLMTopicShapeModelBase> shapeModelForType(VLMTopicNodeViewModel &viewModel, int shapeType);
    // Makes every topic node view model use shapeModelForType, and the
    // layout make its connectors through VLMTopicConnectorModel.
    static void installShapeModelMaker();

    // The middle of a side of a rectangle by connection id (0 top, 1 right, 2
    // bottom, 3 left, 4 centre); another id is logged and gives the zero point.
    static QPointF rectMidpointForConnection(const QRectF &rect, int connectionId);
    // Which of the five anchor points (0 left, 1 top, 2 right, 3 bottom, 4
    // centre) a unit point is; another point is logged and gives -1.
    static int anchorPointIndex(QPointF anchor);
    // A corner amount split into the sideways growth c1 and the vertical
    // growth c2 for a rectangle of the size: up to half the smaller side
    // pushes the sides out, the rest the top and bottom.
    static void splitCornerAmount(double amount, double width, double height, double *c1, double *c2);
    // The same split in single precision, as the corner amount is stored.
    static void splitCornerAmount(float amount, float width, float height, float *c1, float *c2);
    // Whether an outline can be drawn around the rectangle: a finite, positive size.
    static bool isDrawableRect(const QRectF &rect);

protected:
    // For subclasses' generateTopicPath.
    void setShapeRect(const QRectF &rect);
    void setTopicBezierPath(const QPainterPath &path);
    // What generateTopicPath gives for a rectangle it cannot draw around:
    // an empty outline, a shape rectangle of no size and no polygon.
    QList<PolygonPtr> emptyOutlineForRect(const QRectF &rect);
    // Closes the points into the topic's outline, takes the shape rectangle
    // and gives the outline as its one polygon.
    QList<PolygonPtr> polygonOutline(const std::vector<QPointF> &points, const QRectF &shapeRect);
    // The vector for an anchor index (0 left, 1 top, 2 right, 3 bottom, 4
    // centre); another index gives the zero point.
    static QPointF anchorVectorForIndex(int anchor, QPointF left, QPointF top, QPointF right, QPointF bottom,
                                        QPointF centre);
    // The resolved value of the topic's view at "shapeStyle." + key.
    QVariant shapeStyleValue(const QString &key) const;
    // The topic view's own shape record, observed by the shapes that follow
    // one of its values; none while the view has none (the base observes the
    // view's "shapeStyle" and starts the shape's observation again).
    std::shared_ptr<VLObject> observedShapeStyleRecord();
    // Geometry computed outside calculateGeometry (a boundary's outline):
    // stored as current until the model is invalidated.
    void storeComputedGeometry(const QPainterPath &path, const QList<PolygonPtr> &hitTestPolygons,
                               const QRectF &shapeRect, const QRectF &mainContentRect, const QRectF &visualRect);
    // The shape rectangle as last stored, without computing anything.
    QRectF storedShapeRect() const
    {
        std::lock_guard guard(m_lock);
        return m_shapeRect;
    }
    std::recursive_mutex &lock() const { return m_lock; }

private:
    void addKeys(VLObject *target, const QList<ObservedKey> &keys);
    static void removeKeys(VLKVOKeyForwarder &forwarder, VLObject *target, const QList<ObservedKey> &keys);
    // Whether the caller may compute geometry (the model's own thread).
    bool mayCompute() const;
    std::shared_ptr<VLDTopic> topic() const;
    void observePartSize(const PartPtr &part);
    void stopObservingPartSize(const PartPtr &part);
    void startObservingView();
    void stopObservingView();
    void startObservingChildrenLayoutStyle();
    void stopObservingChildrenLayoutStyle();
    void startObservingTopic();
    void stopObservingTopic();
    void ensurePlaceholder(int partType, QSizeF size, const VLVThickness &margin);
    VLVActionItemPanelModel *actionItemPanel() const;
    ItemPtr standardItem(const QString &identifier, const QByteArray &action, const QString &imageName,
                         QObject *target);
    void removeStandardItem(const QString &identifier);
    double imagePadding(int partType) const;
    void setViewNumber(const QString &key, double value);

    // Brings the geometry up to date and holds the lock while it is read.
    std::unique_lock<std::recursive_mutex> lockedGeometry();

    mutable std::recursive_mutex m_lock;
    bool m_observing = false;
    VLMTopicNodeViewModel *m_controller = nullptr;
    QPointF m_topicPosition;
    // The geometry; guarded by m_lock.
    QRectF m_mainContentRect;
    QRectF m_shapeRect;
    std::optional<QPainterPath> m_topicBezierPath;
    QList<PolygonPtr> m_hitTestPolygons;
    QRectF m_hitTestRect;
    QList<PolygonPtr> m_polygons;
    QRectF m_visualRect;
    bool m_updateImmediately = false;
    bool m_calculatingGeometry = false;
    // Renewed (guarded by m_lock) whenever the geometry changes or goes stale.
    quint64 m_geometryStamp = 0;
    void renewGeometryStamp();
    VLVPartsTable m_partsDictionary;
    bool m_isContentAlignedToBottom = false;
    QColor m_automaticTextColor = QColor(0, 0, 0);
    qint64 m_suspendChangeEvent = 0;
    bool m_isChangedDuringSuspend = false;
    QString m_currentIndicator;
    VLVThickness m_margin{2, 0, 2, 0};
    double m_taskPrefixWidth = 0;
    std::weak_ptr<VLObject> m_observedView;
    // The key registrations on the node, its view, the children layout
    // style and the topic go through it (while observing).
    std::shared_ptr<VLKVOKeyForwarder> m_keys;
    std::weak_ptr<VLObject> m_observedNode;
    // The part whose size is heard through m_keys (see observePartSize).
    std::weak_ptr<VLVPartsPlaceholder> m_sizeKeyedPart;
    std::weak_ptr<VLObject> m_observedTopic;
    std::weak_ptr<VLObject> m_observedChildrenLayoutStyle;
};
