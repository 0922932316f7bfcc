#pragma once

#include "foundation/VLSeldomSet.h"
#include "model/VLDTopicAdornments.h"
#include "model/VLDTopicContentHost.h"
#include "model/VLDTopicTaskData.h"
#include "model/VLDataObject.h"
#include "model/VLObjectIdentifier.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class VLDTaskResource;
class VLDTopicNode;
class VLHyperlink;
class VLXMLElement;

// Posted with the topic as object after every change of its title, and once
// when the topic starts observing.
extern const QString VLTopicDidEditContentNotification;
// Posted with the topic as object after every change of its notes, and once
// when the topic starts observing.
extern const QString VLTopicDidEditNoteNotification;
// Posted with the topic as object on a later turn of the event loop when the
// title was replaced by an undo or redo step.
extern const QString VLRichTextChangedDuringUndoNotification;       // "RichTextChangedDuringUndo"
extern const QString VLRichTextChangedProgrammaticallyNotification; // "RichTextChangedProgrammatically"

// The nodes that show a topic, in the order they joined.  Nearly every topic
// has exactly one, which is held in place; a second moves them all into a
// list of their own, which stays until the list is cleared.
class VLDTopicNodeList
{
public:
    using Entry = std::weak_ptr<VLDTopicNode>;

    VLDTopicNodeList() = default;
    VLDTopicNodeList(const VLDTopicNodeList &) = delete;
    VLDTopicNodeList &operator=(const VLDTopicNodeList &) = delete;

    qsizetype size() const { return m_many ? qsizetype(m_many->size()) : qsizetype(m_hasOne); }
    bool isEmpty() const { return size() == 0; }
    const Entry *begin() const { return m_many ? m_many->data() : &m_one; }
    const Entry *end() const { return begin() + size(); }
    const Entry &at(qsizetype index) const { return begin()[index]; }

    void insert(qsizetype index, const Entry &entry)
    {
        Q_ASSERT(index >= 0 && index <= size());
        if (!m_many && !m_hasOne) {
            m_one = entry;
            m_hasOne = true;
            return;
        }
        if (!m_many) {
            m_many = std::make_unique<std::vector<Entry>>();
            m_many->reserve(2);
            m_many->push_back(std::move(m_one));
            m_one.reset();
            m_hasOne = false;
        }
        m_many->insert(m_many->begin() + index, entry);
    }
    void append(const Entry &entry) { insert(size(), entry); }
    void removeAt(qsizetype index)
    {
        Q_ASSERT(index >= 0 && index < size());
        if (m_many) {
            m_many->erase(m_many->begin() + index);
            return;
        }
        m_one.reset();
        m_hasOne = false;
    }
    template <typename Predicate>
    void removeIf(Predicate predicate)
    {
        if (m_many)
            std::erase_if(*m_many, predicate);
        else if (m_hasOne && predicate(std::as_const(m_one)))
            removeAt(0);
    }
    void clear()
    {
        m_many.reset();
        m_one.reset();
        m_hasOne = false;
    }

private:
    Entry m_one;
    std::unique_ptr<std::vector<Entry>> m_many;
    bool m_hasOne = false;
};

// The content of a topic: rich-text title, notes and hyperlinks here; task
// data, checkbox and calendar identifiers (VLDTopicTaskData), adornments,
// attachments, edge images and the screenplay fragment (VLDTopicAdornments)
// in the parts it derives from.  A topic has no place in a map; topic nodes
// show it, several at once if need be.  Every topic lives in the document's
// topic pool, saved as one `topic` element under `topics`, and nodes find it
// by its identifier.
//
// The title and the notes are `rich-text` elements.  The topic keeps its own
// copy of an element it is given, and that copy is the very element that
// stands in the topic's XML.  Every text stored here is cleaned of the
// characters XML 1.0 cannot hold, so a saved document always opens again.
class VLDTopic : public VLDataObject, public VLDTopicContentHost, public VLDTopicTaskData, public VLDTopicAdornments
{
    Q_OBJECT
    Q_PROPERTY(QString vlObjectId READ vlObjectId WRITE setVlObjectId)
    Q_PROPERTY(QString oldObjectId READ oldObjectId WRITE setOldObjectId)
    Q_PROPERTY(QString plainTextTitle READ plainTextTitle WRITE setPlainTextTitle)
    Q_PROPERTY(QString topicTextTitle READ topicTextTitle)
    Q_PROPERTY(QString plainTextTopicNotes READ plainTextTopicNotes WRITE setPlainTextTopicNotes)
    Q_PROPERTY(bool hasTopicText READ hasTopicText)
    Q_PROPERTY(bool hasTopicNote READ hasTopicNote)
    Q_PROPERTY(QDateTime lastICalRelevantChangeDate READ lastICalRelevantChangeDate WRITE setLastICalRelevantChangeDate)
    // The keys of the content parts, for key-value coding.
    Q_PROPERTY(QVariant taskDuration READ taskDuration WRITE setTaskDuration)
    Q_PROPERTY(QString taskDurationUnit READ taskDurationUnit WRITE setTaskDurationUnit)
    Q_PROPERTY(QDateTime taskStart READ taskStart WRITE setTaskStart)
    Q_PROPERTY(QDateTime taskEnd READ taskEnd WRITE setTaskEnd)
    Q_PROPERTY(QVariant taskPriority READ taskPriority WRITE setTaskPriority)
    Q_PROPERTY(QVariant taskPercentComplete READ taskPercentComplete WRITE setTaskPercentComplete)
    Q_PROPERTY(QVariant showCheckbox READ showCheckbox WRITE setShowCheckbox)
    Q_PROPERTY(QVariant automaticCheckbox READ automaticCheckbox WRITE setAutomaticCheckbox)
    Q_PROPERTY(QVariant checkedState READ checkedState WRITE setCheckedState)
    Q_PROPERTY(QString iCalEventId READ iCalEventId WRITE setICalEventId)
    Q_PROPERTY(QString iCalTaskId READ iCalTaskId WRITE setICalTaskId)
    Q_PROPERTY(QString iCalEventCalendarId READ iCalEventCalendarId WRITE setICalEventCalendarId)
    Q_PROPERTY(QString iCalTaskCalendarId READ iCalTaskCalendarId WRITE setICalTaskCalendarId)
    Q_PROPERTY(QVariant printScreenWriterText READ printScreenWriterText WRITE setPrintScreenWriterText)
    Q_PROPERTY(QString taskDurationStringForPanel READ taskDurationStringForPanel)
    Q_PROPERTY(QString taskStartStringForPanel READ taskStartStringForPanel)
    Q_PROPERTY(QString taskEndStringForPanel READ taskEndStringForPanel)
    Q_PROPERTY(QString taskResourcesStringForPanel READ taskResourcesStringForPanel)

public:
    using LinkPtr = std::shared_ptr<VLHyperlink>;
    using NodePtr = std::shared_ptr<VLDTopicNode>;

    explicit VLDTopic(Passkey);
    ~VLDTopic() override;

    // --- Creation and loading -------------------------------------------------

    // A new topic: element `topic` with a fresh `id`, the title "Start Here..."
    // (localised), the duration unit last used.  Neither observing nor
    // pooled: its creator adds it to the document's pool.
    static std::shared_ptr<VLDTopic> initWithDocument(VLPersistentDocument *document);
    // A topic read from a saved `topic` element; null for a null element.
    static std::shared_ptr<VLDTopic> initWithElement(const ElementPtr &element, VLPersistentDocument *document);
    // Reads every value through the ordinary setters.
    void populateFromElement() override;

    // --- Identity -------------------------------------------------------------

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }
    // The same as it is held, for filing without making the text.
    const VLObjectIdentifier &objectIdentifier() const { return m_vlObjectId; }
    // Stores the identifier and writes it as `id`.
    void setVlObjectId(const QString &vlObjectId);
    // During a paste, the identifier the topic had in the copied document.
    QString oldObjectId() const { return m_rare.read().oldObjectId; }
    void setOldObjectId(const QString &oldObjectId)
    {
        if (m_rare.isMade() || !oldObjectId.isNull())
            m_rare.write().oldObjectId = oldObjectId;
    }

    // --- Title and notes ------------------------------------------------------

    // The live `rich-text` child holding the title, or null.
    ElementPtr richTextElement() const
    {
        if (Q_UNLIKELY(m_titleLeftToWrap.load(std::memory_order_acquire)))
            wrapTitleLeftToWrap();
        return m_richTextElement;
    }
    // Stores a copy (cleaned of characters XML cannot hold) as child 0.
    void setRichTextElement(const ElementPtr &richTextElement);
    // The same for a title nothing else holds, which is then kept itself
    // rather than copied.
    void setRichTextElement(ElementPtr &&richTextElement);
    // A title typed in one sitting of an editor undoes as one step: between
    // the two, each title change joins the step of the one before it while
    // that step is the last on the undo stack (VLUndoManager's runs).  The
    // token is for the end; 0 when the topic has no undo manager.
    quint64 beginTypingTitle();
    static void endTypingTitle(VLUndoManager *manager, quint64 token);
    // The live `rich-text` inside `notes`, or null.
    ElementPtr notesRichTextElement() const { return m_notesRichTextElement; }
    void setNotesRichTextElement(const ElementPtr &notesRichTextElement);

    // Plain text of the title (cached); null without a title.
    QString plainTextTitle() const;
    QString topicTextTitle() const { return plainTextTitle(); }
    // One unformatted run holding the text; null removes the title.
    void setPlainTextTitle(const QString &plainTextTitle);
    QString plainTextTopicNotes() const;
    void setPlainTextTopicNotes(const QString &plainTextTopicNotes);

    // YES when a direct `text-run` of the element holds a non-empty text node
    // or a `p`, `br` or `media-element`; runs inside `hyperlink` groups do not
    // count.
    static bool hasTextForRichTextElement(const ElementPtr &richText);
    bool hasTopicText() const { return hasTextForRichTextElement(richTextElement()); }
    bool hasTopicNote() const { return hasTextForRichTextElement(m_notesRichTextElement); }

    // A `rich-text` element (xml:space="preserve") whose single `text-run`
    // holds the text; the text is cleaned of characters XML cannot hold.
    static ElementPtr richTextElementWithPlainText(const QString &text);

    // --- Hyperlinks -----------------------------------------------------------

    // The hyperlinks, or none (a null list is "not set"; an empty one is set).
    const std::optional<QList<LinkPtr>> &links() const { return m_rare.read().links; }
    // Replaces the whole list; editors build a new list and set it.
    void setLinks(const std::optional<QList<LinkPtr>> &links);

    // --- Calendar relevance ---------------------------------------------------

    QDateTime lastICalRelevantChangeDate() const { return m_lastICalRelevantChangeDate; }
    void setLastICalRelevantChangeDate(const QDateTime &date);

    // --- Node membership (not saved) ------------------------------------------

    using VLDTopicAdornments::insertObject;
    using VLDTopicTaskData::insertObject;

    // The nodes that show the topic, in the order they joined.  Not owning.
    QList<NodePtr> topicNodes() const;
    // The first node, or null when no node shows the topic.
    NodePtr topicNode() const;
    int countOfTopicNodes() const { return int(m_topicNodes.size()); }
    void insertObject(const NodePtr &topicNode, int index);
    void addTopicNode(const NodePtr &topicNode);
    // What addTopicNode does for a node just read, which shows no topic yet:
    // while nobody observes the list and no undo is kept, the node is
    // appended without the notices and their index lists.
    void addReadTopicNode(const NodePtr &topicNode);
    // Starts bringing in what addReadTopicNode reads of the topic.
    void prefetchForReadTopicNode() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&m_topicNodes);
    }
    // Nothing (no undo, no notice) for null or a node not in the list.
    void removeTopicNode(const NodePtr &topicNode);
    void removeAllTopicNodes();

    // --- Observation and teardown ---------------------------------------------

    // Observes its own title and notes (with prior and initial notices) to
    // keep the usage counts of embedded images and post the edit
    // notifications.  A second call while observing does nothing.
    void startObserving() override;
    void ownValueChangedForKey(const QString &key, bool prior) override;
    // Unregisters its calendar items, empties its lists, clears images, title
    // and notes (all undoably), then detaches its element.
    void prepareForDeletion() override;

    // --- What the content parts ask of the topic ----------------------------------

    VLDataObject &contentObject() override { return *this; }
    // Called by every setter that stores a calendar-relevant value.
    void touchICalRelevantChangeDate() override;
    // Asks the thumbnails of every node that shows the topic to be redrawn
    // (ordinary documents only).
    void invalidateThumbnails() override;
    int contentNodeCount() const override { return countOfTopicNodes(); }
    // The check state of the nodes that show the topic (defined with the node
    // queries, VLDTopicNodeQueries.cpp).
    bool contentNodeCheckStateValue(int index, QVariant &state) override;
    void contentNodeRefreshCheckHierarchy(int index, bool refreshingSelf) override;
    // The document's task resource with that identifier, or null.
    std::shared_ptr<VLDTaskResource> findTaskResourceById(const QString &identifier) override;
    // Passed on to the document's calendar synchroniser, when it has one.
    void registerDeletedTaskId(const QString &identifier) override;
    void registerDeletedEventId(const QString &identifier) override;
    void deRegisterDeletedTaskId(const QString &identifier) override;
    void deRegisterDeletedEventId(const QString &identifier) override;

    // The handler of the title and notes observations.
    void textChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                               const QVariant &userInfo);

    // --- Dictionary form for copy and paste (VLDTopicDictionary.cpp) ----------

    // Dictionary keys besides the base's.
    static const QString OldObjectIdKey;              // "oldObjectId"
    static const QString NotesRichTextKey;            // "notesRichText"
    static const QString RichTextKey;                 // "richText"
    static const QString TitleKey;                    // "title"
    static const QString ResourceLookupDictionaryKey; // "resourceLookupDictionary"
    static const QString AdornmentsKey;               // "adornments"
    static const QString AttachmentsKey;              // "attachments"
    static const QString TaskResourceAssignmentsKey;  // "taskResourceAssignmentsDictionary"

    // The base entries plus the topic's identifier, title and notes as XML
    // text (UTF-8 bytes; a QString from elsewhere reads alike), the
    // dictionary forms of the resources its texts embed, of its
    // adornments, attachments, edge images and assigned task resources.
    // Gives the live notes and title elements xml:space="preserve" when they
    // lack it (no undo step).
    QVariantMap dictionaryRepresentation() override;
    // Fills this new, pooled, observing topic from a copied topic, through
    // its setters (undoable and announced); keeps its own identifier and
    // remembers the copied one in oldObjectId.  Resources and task resources
    // are found again (same document: by identifier) or rebuilt in the
    // target document; an equal task resource of the target is reused.
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;
    // New topics read from copied topics' elements as saved ones are read,
    // each with a new identifier (the copied one in oldObjectId), for the
    // copies that refer to nothing outside themselves (no embedded images,
    // adornments, attachments, edge images or assigned task resources); a
    // null entry for any other copy, and for an element that cannot be
    // read, which populateFromDictionary is left to paste.  The elements
    // are parsed together.  Neither pooled nor announced.
    static QList<std::shared_ptr<VLDTopic>> initForPasteFromDictionaries(const QList<QVariantMap> &dictionaries,
                                                                         VLPersistentDocument *document);

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

public:
    // The parts have private helpers of these names of their own.
    using VLObject::didChange;
    using VLObject::willChange;

protected:
    using VLDataObject::registerUndo;

private:
    // Stores the title; one handed over is cleaned where it stands.
    void setRichTextElement(const ElementPtr &richTextElement, bool handedOver);
    // Reads a topic saved in the form the setters write and holding only an
    // identifier, a title and perhaps notes, straight from its element; false
    // (nothing read) for any other.
    bool readWrittenForm();
    // Makes the handle of a title read straight from the file, which stands
    // as the first `rich-text` child of the element (once, whichever thread
    // asks first).
    Q_NEVER_INLINE void wrapTitleLeftToWrap() const;
    void adjustUsageOfResourcesIn(const ElementPtr &richText, int delta);
    void postDidEditContent();
    void postDidEditNote();

    void clearCachedPlainTextNotes();

    // What few topics hold: links, an identifier from a paste's source, the
    // plain text of notes asked for.
    struct Rare
    {
        QString oldObjectId;
        std::optional<QList<LinkPtr>> links;
        QString cachedPlainTextNotes;
        bool hasCachedPlainTextNotes = false;
    };

    VLObjectIdentifier m_vlObjectId;
    // Mutable for the notes' plain text, a cache.
    mutable VLSeldomSet<Rare> m_rare;
    mutable QString m_cachedPlainTextTitle;
    // Null while m_titleLeftToWrap is set: a title read straight from the
    // file gets its handle when first asked for, since most are not while a
    // map is read, and each would cost a large map's every topic its size.
    mutable ElementPtr m_richTextElement;
    ElementPtr m_notesRichTextElement;
    QDateTime m_lastICalRelevantChangeDate;
    // The flags below take the room the list leaves at its end.
    [[no_unique_address]] VLDTopicNodeList m_topicNodes;
    mutable bool m_hasCachedPlainTextTitle = false;
    // Read straight from its element, with texts seen then to hold no
    // picture (while they were at hand): the first observation need not look
    // through them again.  Any new text clears it.
    bool m_readTextsHoldNoResources = false;
    mutable std::atomic<bool> m_titleLeftToWrap{false};
};
