#pragma once

#include "model/VLDataObject.h"
#include "model/VLIdentifierIndex.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class VLDColorSet;
class VLDFontSet;
class VLDMap;
class VLDMetadata;
class VLDPresentationIntroSettings;
class VLDPresentationSlide;
class VLDTaskResource;
class VLDTheme;
class VLDTopic;
class VLDTopicNode;
class VLXMLElement;

// The root of the document model, the element `document` of content.xml:
//
//   <document title="…" description="…" vellumar-connect-id="…">
//     <ical auto-sync="True" accept-changes="True" confirm-changes="True" …/>
//     <presentation-intro-settings …/>
//     <tags><item>…</item>…</tags>
//     <maps><map …/>…</maps>
//     <document-view selected-map-ref="…"/>
//     <topics><topic …/>…</topics>
//     <project-resources><project-resource …/>…</project-resources>
//     <presentation-slides><presentation-slide …/>…</presentation-slides>
//   </document>
//
// It holds the maps and which one is selected, the pools that many objects
// share (topic contents, task resources, presentation slides, and the
// themes, colour sets and font sets whose containers live under the root
// `style-sheet` of style-sheet.xml), the tags, title, description and
// calendar-sync settings, the metadata record of meta.xml and the intro
// slide's settings.  Print settings and the spell-checker tag live in the
// document object's mac-metadata.plist.
//
// One per document object, which makes it, loads it (with undo registration
// off) and prepares it for deletion when the document closes.  Main thread
// only.
class VLDDocument : public VLDataObject
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDDocument;

    Q_OBJECT
    Q_PROPERTY(QString documentTitle READ documentTitle WRITE setDocumentTitle)
    Q_PROPERTY(QString documentDescription READ documentDescription WRITE setDocumentDescription)
    Q_PROPERTY(QStringList documentTags READ documentTags WRITE setDocumentTags)
    Q_PROPERTY(QString vellumarConnectId READ vellumarConnectId WRITE setVellumarConnectId)
    Q_PROPERTY(QVariant iCalAutoSync READ iCalAutoSync WRITE setICalAutoSync)
    Q_PROPERTY(QVariant iCalAcceptChanges READ iCalAcceptChanges WRITE setICalAcceptChanges)
    Q_PROPERTY(QVariant iCalConfirmChanges READ iCalConfirmChanges WRITE setICalConfirmChanges)
    Q_PROPERTY(QVariant iCalSyncEvents READ iCalSyncEvents WRITE setICalSyncEvents)
    Q_PROPERTY(QVariant iCalSyncTasks READ iCalSyncTasks WRITE setICalSyncTasks)
    Q_PROPERTY(QString iCalCalendarId READ iCalCalendarId WRITE setICalCalendarId)
    Q_PROPERTY(QDateTime iCalLastSyncTimestamp READ iCalLastSyncTimestamp WRITE setICalLastSyncTimestamp)
    Q_PROPERTY(QVariantList maps READ mapsVariant)
    Q_PROPERTY(VLDMap *selectedMap READ selectedMap)
    Q_PROPERTY(QVariantList topics READ topicsVariant)
    Q_PROPERTY(QVariantList taskResources READ taskResourcesVariant)
    Q_PROPERTY(QVariantList presentationSlides READ presentationSlidesVariant)
    Q_PROPERTY(QVariantList themes READ themesVariant)
    Q_PROPERTY(QVariantList colorSets READ colorSetsVariant)
    Q_PROPERTY(QVariantList fontSets READ fontSetsVariant)
    Q_MOC_INCLUDE("model/VLDMap.h")

public:
    using MapPtr = std::shared_ptr<VLDMap>;
    using TopicPtr = std::shared_ptr<VLDTopic>;
    using TaskResourcePtr = std::shared_ptr<VLDTaskResource>;
    using SlidePtr = std::shared_ptr<VLDPresentationSlide>;
    using ThemePtr = std::shared_ptr<VLDTheme>;
    using ColorSetPtr = std::shared_ptr<VLDColorSet>;
    using FontSetPtr = std::shared_ptr<VLDFontSet>;
    using MetadataPtr = std::shared_ptr<VLDMetadata>;
    using IntroSettingsPtr = std::shared_ptr<VLDPresentationIntroSettings>;

    explicit VLDDocument(Passkey passkey);
    ~VLDDocument() override;

    // A new document: calendar defaults, the built-in default theme, the
    // metadata record, intro settings and one selected map whose central
    // topic reads "Start Here...".  It becomes the document object's model
    // root.
    static std::shared_ptr<VLDDocument> initWithDocument(VLPersistentDocument *document);

    // Loads the whole model from the element and the document object's
    // style sheet and metadata (the document object calls it through
    // loadFromElement with undo registration off).
    void populateFromElement() override;
    // Empties every relationship (the document object calls it while closing).
    void prepareForDeletion() override;

    // Copying whole documents is not supported: both raise "NotSupported".
    QVariantMap dictionaryRepresentation() override;
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;

    // --- Maps -------------------------------------------------------------------

    const QList<MapPtr> &maps() const { return m_maps.members(); }
    void insertObject(const MapPtr &map, int index); // insertObject:inMapsAtIndex:
    void addMap(const MapPtr &map);
    void removeMap(const MapPtr &map);
    void removeAllMaps();
    // From names an existing map; a `to` past the end appends.
    void moveMapAtIndex(int from, int toIndex);
    // A new map with its root topic, added, given the user's theme for new
    // maps and selected; undo step "Create Mind Map".
    MapPtr createMap();
    // removeMap with the undo step "Delete Mind Map".
    void deleteMap(const MapPtr &map);
    VLDMap *findMapById(const QString &identifier) const;
    MapPtr sharedMap(const VLDMap *map) const;

    VLDMap *selectedMap() const;
    void setSelectedMap(VLDMap *map);
    // Gives the map the theme named by the user default "DefaultThemeId".
    void tryToSelectDefaultThemeForMap(VLDMap *map);

    // --- Look-ups across maps ------------------------------------------------------

    VLDTopicNode *findTopicNodeById(const QString &identifier) const;
    VLDTopicNode *findTopicNodeByOldId(const QString &identifier) const;
    QList<VLDTopicNode *> allTopicNodes() const;
    // Removes (undoably) from every map but `except` each link line whose
    // start or end is one of the nodes: what is deleted takes the lines that
    // end in it along, wherever they live, so that no saved line names a
    // node the file does not hold.
    void removeLinkLinesTouching(const QSet<const VLDTopicNode *> &nodes, const VLDMap *except = nullptr);

    // --- Intro settings and metadata ------------------------------------------------

    const IntroSettingsPtr &presentationIntroSettings() const { return m_presentationIntroSettings; }
    void setPresentationIntroSettings(const IntroSettingsPtr &settings);
    // A plain store: no undo, no notice, no element change.
    const MetadataPtr &vlMetadata() const { return m_vlMetadata; }
    void setVlMetadata(const MetadataPtr &metadata) { m_vlMetadata = metadata; }

    // --- Title, description, connect identifier -------------------------------------

    QString documentTitle() const { return m_documentTitle; }
    void setDocumentTitle(const QString &title); // not undoable
    QString documentDescription() const { return m_documentDescription; }
    void setDocumentDescription(const QString &description);
    QString vellumarConnectId() const { return m_vellumarConnectId; }
    void setVellumarConnectId(const QString &identifier); // not undoable

    // --- Tags (trimmed, unique) --------------------------------------------------------

    QStringList documentTags() const { return m_documentTags; }
    void setDocumentTags(const QStringList &tags);
    void insertObject(const QString &tag, int index); // insertObject:inTagsAtIndex:
    void addDocumentTag(const QString &tag);
    void removeDocumentTag(const QString &tag);
    void removeAllDocumentTags();

    // --- Calendar sync settings (boolean numbers: a bool QVariant or none) ---------------

    QVariant iCalAutoSync() const { return m_iCalAutoSync; }
    void setICalAutoSync(const QVariant &value);
    QVariant iCalAcceptChanges() const { return m_iCalAcceptChanges; }
    void setICalAcceptChanges(const QVariant &value);
    QVariant iCalConfirmChanges() const { return m_iCalConfirmChanges; }
    void setICalConfirmChanges(const QVariant &value);
    QVariant iCalSyncEvents() const { return m_iCalSyncEvents; }
    void setICalSyncEvents(const QVariant &value);
    QVariant iCalSyncTasks() const { return m_iCalSyncTasks; }
    void setICalSyncTasks(const QVariant &value);
    QString iCalCalendarId() const { return m_iCalCalendarId; }
    void setICalCalendarId(const QString &identifier);
    QDateTime iCalLastSyncTimestamp() const { return m_iCalLastSyncTimestamp; }
    void setICalLastSyncTimestamp(const QDateTime &timestamp);

    // --- Pools ----------------------------------------------------------------------

    const QList<TopicPtr> &topics() const { return m_topics.members(); }
    void insertObject(const TopicPtr &topic, int index); // insertObject:inTopicsAtIndex:
    void addTopic(const TopicPtr &topic);
    // Adds the topics at the end of the pool in one step: one announcement
    // and one undo step that takes them all out again (a pasted branch's).
    void addTopicsTogether(const QList<TopicPtr> &topics);
    // Posts "TopicWillBeDeleted" (object: the topic) first.
    void removeTopic(const TopicPtr &topic);
    // While a branch is torn down, the topics it gives up leave the pool
    // together when the outermost batch ends: one pass over the pool, one
    // announcement and one undo step that puts them all back where they
    // stood (each topic is still told TopicWillBeDeleted as it goes, and
    // torn down after the pass, as removeTopic does).
    void beginTopicRemovalBatch() { ++m_topicRemovalBatchDepth; }
    void endTopicRemovalBatch();
    void removeAllTopics();
    VLDTopic *findTopicById(const QString &identifier) const;
    // Starts bringing in what findTopicById reads first for `identifier`.
    void prefetchTopicById(const QString &identifier) const { m_topicIndex.prefetch(identifier); }
    // The same for an identifier in the model's UUID form, parsed already.
    using TopicKey = VLIdentifierIndex<VLDTopic>::Key;
    VLDTopic *findTopicById(const TopicKey &key) const;
    void prefetchTopicById(const TopicKey &key) const { m_topicIndex.prefetch(key); }
    // A pooled topic's identifier changed from `former`.
    void topicIdentifierChanged(VLDTopic *topic, const QString &former);

    const QList<TaskResourcePtr> &taskResources() const { return m_taskResources.members(); }
    void insertObject(const TaskResourcePtr &resource, int index); // insertObject:inTaskResourcesAtIndex:
    void addTaskResource(const TaskResourcePtr &resource);
    void removeTaskResource(const TaskResourcePtr &resource);
    void removeAllTaskResources();
    // From an index kept in step with the pool (the first in pool order
    // when several share the identifier).
    VLDTaskResource *findTaskResourceById(const QString &identifier) const;
    // A pooled resource's identifier changed from `former`.
    void taskResourceIdentifierChanged(VLDTaskResource *resource, const QString &former);
    // A new resource, added, then "VLTaskResourceAdded" (object: the root).
    TaskResourcePtr createTaskResource();

    const QList<SlidePtr> &presentationSlides() const { return m_presentationSlides.members(); }
    void insertObject(const SlidePtr &slide, int index); // insertObject:inPresentationSlidesAtIndex:
    void addPresentationSlide(const SlidePtr &slide);
    void removePresentationSlide(const SlidePtr &slide);
    void removeAllPresentationSlides();
    QList<SlidePtr> visiblePresentationSlides() const;

    const QList<ThemePtr> &themes() const { return m_themes.members(); }
    void insertObject(const ThemePtr &theme, int index); // insertObject:inThemesAtIndex:
    void addTheme(const ThemePtr &theme);
    void removeTheme(const ThemePtr &theme);
    void removeAllThemes();
    VLDTheme *findThemeById(const QString &identifier) const;
    ThemePtr sharedTheme(const QString &identifier) const;
    void cleanupThemes();

    const QList<ColorSetPtr> &colorSets() const { return m_colorSets.members(); }
    void insertObject(const ColorSetPtr &colorSet, int index); // insertObject:inColorSetsAtIndex:
    void addColorSet(const ColorSetPtr &colorSet);
    void removeColorSet(const ColorSetPtr &colorSet);
    void removeAllColorSets();
    VLDColorSet *findColorSetById(const QString &identifier) const;
    ColorSetPtr findColorSetIgnoringId(const VLDColorSet *colorSet) const;
    void cleanupColorSets();

    const QList<FontSetPtr> &fontSets() const { return m_fontSets.members(); }
    void insertObject(const FontSetPtr &fontSet, int index); // insertObject:inFontSetsAtIndex:
    void addFontSet(const FontSetPtr &fontSet);
    void removeFontSet(const FontSetPtr &fontSet);
    void removeAllFontSets();
    VLDFontSet *findFontSetById(const QString &identifier) const;
    FontSetPtr findFontSetIgnoringId(const VLDFontSet *fontSet) const;
    void cleanupFontSets();

    // --- Values kept in mac-metadata.plist (no undo, no XML) ---------------------------

    QByteArray printInfoData() const;
    void setPrintInfoData(const QByteArray &data);
    QByteArray printInfoSettings() const;
    void setPrintInfoSettings(const QByteArray &data);
    // The spell checker's tag for this document in this run: made on the
    // first request (and then stored under "spellCheckTag" when the property
    // list has no such key yet; a stored key is carried along unchanged).
    bool hasSpellCheckTag() const { return m_spellCheckTag.has_value(); }
    qint64 spellCheckTag();

    // --- Hooks supplied by higher layers ----------------------------------------------

    // The application's "update the inspectors at once" (none until the
    // application installs it).  Called on the main thread.
    static void setInspectorUpdater(std::function<void()> updater);
    static void immediatelyUpdateInspectors();

    QString description() const override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    void postMapChanged(VLDMap *map);
    template <class Member>
    static QVariantList variantList(const QList<std::shared_ptr<Member>> &members);
    QVariantList mapsVariant() const;
    QVariantList topicsVariant() const;
    QVariantList taskResourcesVariant() const;
    QVariantList presentationSlidesVariant() const;
    QVariantList themesVariant() const;
    QVariantList colorSetsVariant() const;
    QVariantList fontSetsVariant() const;
    void writeICalAttribute(const QString &name, const QString &text);
    std::shared_ptr<VLXMLElement> styleSheetRoot() const;
    bool isLoading() const;
    static QString trimmedTag(const QString &tag);

    QString m_documentDescription;
    QStringList m_documentTags;
    QString m_documentTitle;
    QVariant m_iCalAcceptChanges;
    QVariant m_iCalAutoSync;
    QString m_iCalCalendarId;
    QVariant m_iCalConfirmChanges;
    QDateTime m_iCalLastSyncTimestamp;
    QVariant m_iCalSyncEvents;
    QVariant m_iCalSyncTasks;
    QString m_vellumarConnectId;
    VLToManyRelationship<VLDDocument, VLDColorSet> m_colorSets{QStringLiteral("colorSets"),
                                                               QStringLiteral("color-sets")};
    VLToManyRelationship<VLDDocument, VLDFontSet> m_fontSets{QStringLiteral("fontSets"), QStringLiteral("font-sets")};
    VLToManyRelationship<VLDDocument, VLDTheme> m_themes{QStringLiteral("themes"), QStringLiteral("themes")};
    VLToManyRelationship<VLDDocument, VLDMap> m_maps{QStringLiteral("maps"), QStringLiteral("maps")};
    VLToManyRelationship<VLDDocument, VLDPresentationSlide> m_presentationSlides{QStringLiteral("presentationSlides"),
                                                                                 QStringLiteral("presentation-slides")};
    MetadataPtr m_vlMetadata;
    IntroSettingsPtr m_presentationIntroSettings;
    QPointer<VLDMap> m_selectedMap;
    VLToManyRelationship<VLDDocument, VLDTaskResource> m_taskResources{QStringLiteral("taskResources"),
                                                                       QStringLiteral("project-resources")};
    VLToManyRelationship<VLDDocument, VLDTopic> m_topics{QStringLiteral("topics"), QStringLiteral("topics")};
    std::optional<qint64> m_spellCheckTag;
    // The pooled topics by identifier, kept in step with the pool.
    VLIdentifierIndex<VLDTopic> m_topicIndex;
    VLIdentifierIndex<VLDTaskResource> m_taskResourceIndex;
    int m_topicRemovalBatchDepth = 0;
    QList<TopicPtr> m_batchedTopicRemovals;
    QSet<const VLDTopic *> m_batchedTopicSet;
    void removePooledTopic(const TopicPtr &topic);
    // Removing and putting back several topics in one pass each; positions
    // are those in the pool with all of them in it, ascending.
    void removeTopicsTogether(const QList<TopicPtr> &topics, bool announcing);
    void insertTopicsTogether(const QList<TopicPtr> &topics, const QList<int> &positions);
    bool isPooledTopic(VLDTopic *topic) const;
};
