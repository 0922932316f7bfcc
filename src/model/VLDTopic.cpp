#include "model/VLDTopic.h"

#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLXML.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLRichTextElement.h"

#include <QElapsedTimer>
#include <QTimer>

#include <mutex>

VL_LOGGER(VLDTopic)

const QString VLTopicDidEditContentNotification = QStringLiteral("VLTopicDidEditContentNotification");
const QString VLTopicDidEditNoteNotification = QStringLiteral("VLTopicDidEditNoteNotification");
const QString VLRichTextChangedDuringUndoNotification = QStringLiteral("RichTextChangedDuringUndo");
const QString VLRichTextChangedProgrammaticallyNotification = QStringLiteral("RichTextChangedProgrammatically");

namespace {

const QString kRichTextKey = QStringLiteral("richTextElement");
const QString kNotesRichTextKey = QStringLiteral("notesRichTextElement");
const QString kTopicNodesKey = QStringLiteral("topicNodes");
const QString kRichText = QStringLiteral("rich-text");
const QString kNotes = QStringLiteral("notes");
const QString kLinks = QStringLiteral("links");
const QString kLink = QStringLiteral("link");

} // namespace

namespace {

// Puts `child` right behind the last of the element's children named in
// `before` (first when there is none), so that the title, the notes and the
// hyperlinks keep one order through edits and their undo.
void insertInPlace(const VLDataObject::ElementPtr &element, const VLDataObject::ElementPtr &child,
                   const QStringList &before)
{
    int index = 0;
    const int count = element->childCount();
    for (int i = 0; i < count; ++i) {
        const auto node = element->childAtIndex(i);
        if (node->isElement() && before.contains(node->name()))
            index = i + 1;
    }
    element->insertChild(child, index);
}

} // namespace

VLDTopic::VLDTopic(Passkey passkey)
    : VLDataObject(passkey),
      VLDTopicTaskData(static_cast<VLDTopicContentHost &>(*this)),
      VLDTopicAdornments(static_cast<VLDTopicContentHost &>(*this))
{
}

VLDTopic::~VLDTopic()
{
    if (isObserving())
        stopObserving();
}

// --- Creation and loading ---------------------------------------------------------

std::shared_ptr<VLDTopic> VLDTopic::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDTopic>(document);
}

std::shared_ptr<VLDTopic> VLDTopic::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDTopic>(element, document);
}

void VLDTopic::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    m_topicNodes.clear();
    if (isMadeForLoading()) {
        // The saved element brings identifier, title, task values and the
        // date; an identifier is made only when it has none.  The stand-in
        // element it replaces is not named: it goes as it comes.
        return;
    }
    element()->setName(QStringLiteral("topic"));
    setVlObjectId(generateUUID());
    const QString lastUnit =
        VLUserDefaults::standardUserDefaults().stringForKey(VLDTopicTaskData::LastUsedDurationUnitsKey);
    if (!lastUnit.isEmpty()) {
        // A unit the user defaults hold is only a preference: a bad one must
        // not keep topics from being made.
        try {
            setTaskDurationUnit(lastUnit);
        } catch (const VLException &exception) {
            VLLogWarn(QStringLiteral("Ignoring the last used duration unit: %1").arg(exception.reason()));
        }
    }
    setPlainTextTitle(VLLocalizedString("Start Here..."));
    touchICalRelevantChangeDate();
}

void VLDTopic::populateFromElement()
{
    if (readsWrittenFormsDirectly() && readWrittenForm())
        return;
    // Without an `id` the topic keeps the identifier made at its creation and
    // writes it, so that nodes can refer to it.
    const QString identifier = attributeValue(QStringLiteral("id"));
    if (identifier.isEmpty() && m_vlObjectId.isEmpty())
        m_vlObjectId = generateUUID();
    setVlObjectId(identifier.isEmpty() ? m_vlObjectId.toString() : identifier);

    setRichTextElement(childElement(kRichText));

    ElementPtr notes;
    if (const ElementPtr notesWrapper = childElement(kNotes)) {
        const auto children = notesWrapper->childElements();
        if (!children.empty())
            notes = children.front();
    }
    setNotesRichTextElement(notes);

    std::optional<QList<LinkPtr>> links;
    if (const ElementPtr linksElement = childElement(kLinks)) {
        QList<LinkPtr> list;
        for (const ElementPtr &item : linksElement->elementsForName(kLink)) {
            if (LinkPtr link = VLHyperlink::objectWithXMLElement(item))
                list.append(link);
            else
                VLLogWarn(QStringLiteral("Could not read hyperlink %1").arg(item->XMLString()));
        }
        links = list;
    }
    setLinks(links);

    // Clearing the task values of a topic saved without task data would
    // leave an empty `project-task` behind; a saved document is to read back
    // unchanged, so such an element goes again.
    const bool hadTaskData = childElement(QStringLiteral("project-task")) != nullptr;
    populateTaskDataFromElement();
    if (!hadTaskData) {
        const ElementPtr task = childElement(QStringLiteral("project-task"));
        if (task && task->attributeCount() == 0 && task->childCount() == 0)
            task->detach();
    }
    populateCheckboxFromElement();
    populatePrintScreenWriterTextFromElement();
    populateScreenwriterFromElement();
    populateCalendarIdsFromElement();
    populateAdornmentsAndAttachmentsFromElement();
    populateEdgeImagesFromElement();
}

namespace {

// Whether a text may hold a picture (a media element in one of its runs).
bool mayHoldResources(const VLDataObject::ElementPtr &richText)
{
    return richText && richText->hasGrandchildElementWithPlainNames("text-run", "media-element");
}

} // namespace

bool VLDTopic::readWrittenForm()
{
    // Most topics of a map are just this; the setters would leave such an
    // element as it is, so it is taken as it stands.  Only a topic made for
    // loading, still empty, is read so.
    const ElementPtr own = element();
    const VLPersistentDocument *document = persistentDocument();
    if (!own || !readsAsLoaded(document) || !m_vlObjectId.isEmpty() || m_richTextElement || m_titleLeftToWrap
        || m_notesRichTextElement || links() || !m_topicNodes.isEmpty())
        return false;
    QByteArrayView identifierText;
    if (!own->attributeTextsInOrder({"id"}, &identifierText)
        || !own->hasChildElementNamesInOrder({"rich-text", "notes"}, 1))
        return false;
    // The usual value is one text, read where it stands.
    const VLObjectIdentifier identifier = identifierText.isEmpty() ? VLObjectIdentifier(own->attributeForName(u"id"))
                                                                   : VLObjectIdentifier::fromUtf8(identifierText);
    if (identifier.isEmpty())
        return false;
    // Every child is one of the two elements, so the first and the last
    // child are all there is (no list of them is made).
    ElementPtr notes;
    if (own->childCount() == 2) {
        const ElementPtr wrapper = own->lastChild()->asElement();
        if (wrapper->attributeCount() != 0 || !wrapper->hasChildElementNamesInOrder({"rich-text"}, 1))
            return false;
        notes = wrapper->firstElementForName(kRichText);
    }
    m_vlObjectId = identifier;
    // The title is cleaned and looked through where it stands; its handle
    // goes again, to be made when the title is first asked for.
    // A stored title is nearly always clean and marked already: that is
    // seen on the tree, without a handle for it.
    bool titleHoldsNoResources = false;
    if (bool holdsMedia = false; own->firstChildIsCleanElement("rich-text", u"xml:space", "preserve", "text-run",
                                                               "media-element", &holdsMedia)) {
        titleHoldsNoResources = !holdsMedia;
    } else {
        const ElementPtr title = VLRichTextElement::cleanedInPlace(own->firstChild()->asElement());
        titleHoldsNoResources = !mayHoldResources(title);
    }
    m_titleLeftToWrap.store(true, std::memory_order_release);
    m_notesRichTextElement = VLRichTextElement::cleanedInPlace(notes);
    m_readTextsHoldNoResources = titleHoldsNoResources && !mayHoldResources(m_notesRichTextElement);
    // Stamped as touchICalRelevantChangeDate would, without the change
    // notices: nobody observes a topic being read.
    if (document->isLoadingDocument() && document->loadingDate().isValid())
        m_lastICalRelevantChangeDate = document->loadingDate();
    else
        touchICalRelevantChangeDate();
    return true;
}

// --- Identity ---------------------------------------------------------------------

void VLDTopic::setVlObjectId(const QString &vlObjectId)
{
    const QString former = m_vlObjectId;
    m_vlObjectId = vlObjectId;
    writeAttribute(QStringLiteral("id"), vlObjectId);
    if (former != vlObjectId && persistentDocument() && persistentDocument()->vellumarDocument())
        persistentDocument()->vellumarDocument()->topicIdentifierChanged(this, former);
}

// --- Title and notes --------------------------------------------------------------

namespace {

// Told after the undo step has returned, once the text is settled: the
// topics of one step (a whole branch, when a deletion is taken back) wait
// in one list for one timer, in the order their titles changed.
void topicTellRichTextChangedAfterUndo(const std::shared_ptr<VLDTopic> &topic)
{
    thread_local QList<std::weak_ptr<VLDTopic>> pending;
    const bool scheduled = !pending.isEmpty();
    pending.append(topic);
    if (scheduled)
        return;
    QTimer::singleShot(0, [] {
        const QList<std::weak_ptr<VLDTopic>> told = std::exchange(pending, {});
        for (const std::weak_ptr<VLDTopic> &weak : told) {
            if (const auto self = weak.lock())
                VLNotificationCenter::defaultCenter().postNotificationName(VLRichTextChangedDuringUndoNotification,
                                                                           self.get());
        }
    });
}

// Whether `given`, handed to a title or notes setter, is the element the
// topic held before, given back by undo or redo.
bool topicIsRestoringOwnElement(const VLDTopic &topic, const VLDataObject::ElementPtr &given, const QString &name)
{
    const VLUndoManager *manager = topic.undoManager();
    return manager && (manager->isUndoing() || manager->isRedoing()) && topic.element() && given->name() == name;
}

} // namespace

void VLDTopic::wrapTitleLeftToWrap() const
{
    static std::mutex wrapping;
    const std::lock_guard lock(wrapping);
    if (!m_titleLeftToWrap.load(std::memory_order_relaxed))
        return;
    const ElementPtr own = element();
    m_richTextElement = own ? own->firstElementForName(kRichText) : nullptr;
    m_titleLeftToWrap.store(false, std::memory_order_release);
}

void VLDTopic::setRichTextElement(const ElementPtr &richTextElement)
{
    setRichTextElement(richTextElement, false);
}

void VLDTopic::setRichTextElement(ElementPtr &&richTextElement)
{
    // A title made for this call that nothing else holds (a text storage's
    // fresh conversion) is kept itself: no one could see it cleaned in place.
    const bool handedOver = richTextElement && richTextElement.use_count() == 1 && !richTextElement->hasParent();
    setRichTextElement(richTextElement, handedOver);
}

void VLDTopic::setRichTextElement(const ElementPtr &richTextElement, bool handedOver)
{
    // The title held so far has its handle, for the undo step and for the
    // replacing below.
    this->richTextElement();
    m_readTextsHoldNoResources = false;
    // The plain-text keys follow the title.
    willChangeValueForKey(QStringLiteral("plainTextTitle"));
    willChangeValueForKey(QStringLiteral("topicTextTitle"));
    willChangeValueForKey(kRichTextKey);
    registerUndo<VLDTopic>(kRichTextKey, [old = m_richTextElement](VLDTopic &self) { self.setRichTextElement(old); });
    const ElementPtr own = element();
    // A title read with the document is already our element's own child,
    // which nobody else holds: it is cleaned where it stands rather than
    // copied, and ends up where a copy would.
    const VLPersistentDocument *document = persistentDocument();
    const bool readInPlace =
        richTextElement && own && document && document->isLoadingDocument() && richTextElement->parent() == own;
    // Undo and redo give back the element this topic held before, which
    // nothing else holds: it goes back as it was, the same element.
    const bool restoring = richTextElement && !readInPlace && !handedOver && !richTextElement->hasParent()
                           && topicIsRestoringOwnElement(*this, richTextElement, kRichText);
    const ElementPtr stored = restoring                   ? richTextElement
                              : readInPlace || handedOver ? VLRichTextElement::cleanedInPlace(richTextElement)
                                                          : VLRichTextElement::cleanedCopy(richTextElement);
    if (stored)
        stored->setName(kRichText);
    m_richTextElement = stored;
    m_hasCachedPlainTextTitle = false;
    m_cachedPlainTextTitle.clear();
    if (own) {
        for (const ElementPtr &old : own->elementsForName(kRichText))
            if (old != stored)
                old->detach();
        if (stored && (stored->parent() != own || stored->index() != 0)) {
            if (stored->parent())
                stored->detach();
            own->insertChild(stored, 0);
        }
    }
    didChangeValueForKey(kRichTextKey);
    // The nodes that show the topic act on its title themselves.
    for (const NodePtr &node : topicNodes())
        node->topicTitleChanged(this);
    didChangeValueForKey(QStringLiteral("topicTextTitle"));
    didChangeValueForKey(QStringLiteral("plainTextTitle"));
    touchICalRelevantChangeDate();

    VLUndoManager *manager = undoManager();
    if (manager && (manager->isUndoing() || manager->isRedoing()))
        topicTellRichTextChangedAfterUndo(sharedAs<VLDTopic>());
    invalidateThumbnails();
}

quint64 VLDTopic::beginTypingTitle()
{
    VLUndoManager *manager = undoManager();
    return manager ? manager->beginCoalescingRun(this, kRichTextKey) : 0;
}

void VLDTopic::endTypingTitle(VLUndoManager *manager, quint64 token)
{
    if (manager && token)
        manager->endCoalescingRun(token);
}

void VLDTopic::setNotesRichTextElement(const ElementPtr &notesRichTextElement)
{
    m_readTextsHoldNoResources = false;
    willChangeValueForKey(QStringLiteral("plainTextTopicNotes"));
    willChangeValueForKey(kNotesRichTextKey);
    registerUndo<VLDTopic>(kNotesRichTextKey,
                           [old = m_notesRichTextElement](VLDTopic &self) { self.setNotesRichTextElement(old); });
    // Undo and redo give back the notes this topic held before, in the
    // wrapper they stood in, which nothing else holds.
    ElementPtr restoredWrapper;
    if (notesRichTextElement && notesRichTextElement->hasParent()
        && topicIsRestoringOwnElement(*this, notesRichTextElement, kRichText)) {
        const ElementPtr parent = notesRichTextElement->parent();
        if (parent && !parent->hasParent() && parent->name() == kNotes && parent->childCount() == 1)
            restoredWrapper = parent;
    }
    const ElementPtr stored =
        restoredWrapper ? notesRichTextElement : VLRichTextElement::cleanedCopy(notesRichTextElement);
    m_notesRichTextElement = stored;
    clearCachedPlainTextNotes();
    if (const ElementPtr own = element()) {
        for (const ElementPtr &old : own->elementsForName(kNotes))
            old->detach();
        if (stored) {
            ElementPtr wrapper = restoredWrapper;
            if (!wrapper) {
                wrapper = VLXMLElement::initWithName(kNotes);
                wrapper->addChild(stored);
            }
            insertInPlace(own, wrapper, {kRichText});
        }
    }
    didChangeValueForKey(kNotesRichTextKey);
    didChangeValueForKey(QStringLiteral("plainTextTopicNotes"));
    touchICalRelevantChangeDate();
    invalidateThumbnails();
    if (VLUndoManager *manager = undoManager())
        manager->setActionName(VLLocalizedString("Edit Topic Notes"));
}

QString VLDTopic::plainTextTitle() const
{
    if (!m_hasCachedPlainTextTitle) {
        m_cachedPlainTextTitle = VLXML::extractStringFromRichTextElement(richTextElement());
        m_hasCachedPlainTextTitle = true;
    }
    return m_cachedPlainTextTitle;
}

void VLDTopic::setPlainTextTitle(const QString &plainTextTitle)
{
    setRichTextElement(plainTextTitle.isNull() ? nullptr : richTextElementWithPlainText(plainTextTitle));
}

QString VLDTopic::plainTextTopicNotes() const
{
    // Kept with the seldom-set fields: few topics have notes, and fewer are
    // asked for them as text.
    if (!m_notesRichTextElement && !m_rare.isMade())
        return VLXML::extractStringFromRichTextElement(m_notesRichTextElement);
    Rare &rare = m_rare.write();
    if (!rare.hasCachedPlainTextNotes) {
        rare.cachedPlainTextNotes = VLXML::extractStringFromRichTextElement(m_notesRichTextElement);
        rare.hasCachedPlainTextNotes = true;
    }
    return rare.cachedPlainTextNotes;
}

void VLDTopic::clearCachedPlainTextNotes()
{
    if (Rare *rare = m_rare.made()) {
        rare->hasCachedPlainTextNotes = false;
        rare->cachedPlainTextNotes.clear();
    }
}

void VLDTopic::setPlainTextTopicNotes(const QString &plainTextTopicNotes)
{
    setNotesRichTextElement(plainTextTopicNotes.isNull() ? nullptr : richTextElementWithPlainText(plainTextTopicNotes));
}

bool VLDTopic::hasTextForRichTextElement(const ElementPtr &richText)
{
    return VLRichTextElement::hasVisibleContent(richText);
}

VLDataObject::ElementPtr VLDTopic::richTextElementWithPlainText(const QString &text)
{
    return VLRichTextElement::elementWithPlainText(text);
}

// --- Hyperlinks -------------------------------------------------------------------

void VLDTopic::setLinks(const std::optional<QList<LinkPtr>> &links)
{
    willChangeValueForKey(kLinks);
    registerUndo<VLDTopic>(kLinks, [old = this->links()](VLDTopic &self) { self.setLinks(old); });
    std::optional<QList<LinkPtr>> stored;
    if (links) {
        QList<LinkPtr> copies;
        for (const LinkPtr &link : *links) {
            if (link)
                copies.append(link->copy());
        }
        stored = copies;
    }
    if (m_rare.isMade() || stored)
        m_rare.write().links = stored;
    ElementPtr linksElement;
    if (stored) {
        linksElement = VLXMLElement::initWithName(kLinks);
        for (const LinkPtr &link : *stored)
            linksElement->addChild(link->freshXMLElementNamed(kLink));
    }
    if (const ElementPtr own = element()) {
        for (const ElementPtr &old : own->elementsForName(kLinks))
            old->detach();
        if (linksElement)
            insertInPlace(own, linksElement, {kRichText, kNotes});
    }
    invalidateThumbnails();
    didChangeValueForKey(kLinks);
}

// --- Calendar relevance -----------------------------------------------------------

void VLDTopic::setLastICalRelevantChangeDate(const QDateTime &date)
{
    willChangeValueForKey(QStringLiteral("lastICalRelevantChangeDate"));
    m_lastICalRelevantChangeDate = date;
    didChangeValueForKey(QStringLiteral("lastICalRelevantChangeDate"));
}

void VLDTopic::touchICalRelevantChangeDate()
{
    // Everything one load reads takes the time that load began.
    const VLPersistentDocument *document = persistentDocument();
    if (document && document->isLoadingDocument() && document->loadingDate().isValid()) {
        setLastICalRelevantChangeDate(document->loadingDate());
        return;
    }
    // The local time is dear (it reads the time zone each time), and a
    // paste or an undo of a large branch stamps every topic several times:
    // stamps within the same millisecond share one reading, which is the
    // precision a date keeps anyway.
    thread_local QElapsedTimer sinceReading;
    thread_local QDateTime reading;
    if (!sinceReading.isValid() || sinceReading.nsecsElapsed() >= 1000000) {
        reading = QDateTime::currentDateTime();
        sinceReading.start();
    }
    setLastICalRelevantChangeDate(reading);
}

std::shared_ptr<VLDTaskResource> VLDTopic::findTaskResourceById(const QString &identifier)
{
    VLPersistentDocument *document = persistentDocument();
    VLDDocument *root = document ? document->vellumarDocument() : nullptr;
    VLDTaskResource *resource = root ? root->findTaskResourceById(identifier) : nullptr;
    return resource ? std::static_pointer_cast<VLDTaskResource>(resource->shared_from_this()) : nullptr;
}

void VLDTopic::invalidateThumbnails()
{
    for (const NodePtr &node : topicNodes())
        VLThumbnailInvalidation::invalidateTopicNode(node.get());
}

namespace {
VLCalendarSynchronizing *topicCalendarSynchronizer(const VLDTopic &topic)
{
    const VLPersistentDocument *document = topic.persistentDocument();
    return document ? document->iCalSynchronizer() : nullptr;
}
} // namespace

void VLDTopic::registerDeletedTaskId(const QString &identifier)
{
    if (VLCalendarSynchronizing *synchronizer = topicCalendarSynchronizer(*this))
        synchronizer->registerDeletedTaskId(identifier);
}

void VLDTopic::registerDeletedEventId(const QString &identifier)
{
    if (VLCalendarSynchronizing *synchronizer = topicCalendarSynchronizer(*this))
        synchronizer->registerDeletedEventId(identifier);
}

void VLDTopic::deRegisterDeletedTaskId(const QString &identifier)
{
    if (VLCalendarSynchronizing *synchronizer = topicCalendarSynchronizer(*this))
        synchronizer->deRegisterDeletedTaskId(identifier);
}

void VLDTopic::deRegisterDeletedEventId(const QString &identifier)
{
    if (VLCalendarSynchronizing *synchronizer = topicCalendarSynchronizer(*this))
        synchronizer->deRegisterDeletedEventId(identifier);
}

// --- Node membership --------------------------------------------------------------

QList<VLDTopic::NodePtr> VLDTopic::topicNodes() const
{
    QList<NodePtr> nodes;
    nodes.reserve(m_topicNodes.size());
    for (const auto &weak : m_topicNodes) {
        if (NodePtr node = weak.lock())
            nodes.append(node);
    }
    return nodes;
}

VLDTopic::NodePtr VLDTopic::topicNode() const
{
    for (const auto &weak : m_topicNodes) {
        if (NodePtr node = weak.lock())
            return node;
    }
    return nullptr;
}

namespace {

// Drops the entries of nodes that are gone, so that indexes stay true.
void pruneExpired(VLDTopicNodeList &nodes)
{
    nodes.removeIf([](const std::weak_ptr<VLDTopicNode> &weak) { return weak.expired(); });
}

int indexOfNode(const VLDTopicNodeList &nodes, const VLDTopicNode *node)
{
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodes.at(i).lock().get() == node)
            return i;
    }
    return -1;
}

} // namespace

void VLDTopic::insertObject(const NodePtr &topicNode, int index)
{
    if (!topicNode)
        return;
    pruneExpired(m_topicNodes);
    // A node shows a topic once: an undo that restores both the membership
    // and the node's topic must not list the node twice.
    if (indexOfNode(m_topicNodes, topicNode.get()) >= 0)
        return;
    checkInsertionIndex(index, int(m_topicNodes.size()), kTopicNodesKey);
    const QList<int> indexes = singleIndexList(index);
    willChange(VLKeyValueChangeKind::Insertion, indexes, kTopicNodesKey);
    registerUndo<VLDTopic>(QString(), [topicNode](VLDTopic &self) { self.removeTopicNode(topicNode); });
    m_topicNodes.insert(index, topicNode);
    didChange(VLKeyValueChangeKind::Insertion, indexes, kTopicNodesKey);
}

void VLDTopic::addTopicNode(const NodePtr &topicNode)
{
    pruneExpired(m_topicNodes);
    insertObject(topicNode, int(m_topicNodes.size()));
}

void VLDTopic::addReadTopicNode(const NodePtr &topicNode)
{
    // The topic's own observation looks at its texts only, so an unobserved
    // list has nobody to tell.
    if (!topicNode || hasObservers() || registersUndo()) {
        addTopicNode(topicNode);
        return;
    }
    pruneExpired(m_topicNodes);
    Q_ASSERT(indexOfNode(m_topicNodes, topicNode.get()) < 0);
    m_topicNodes.append(topicNode);
}

void VLDTopic::removeTopicNode(const NodePtr &topicNode)
{
    if (!topicNode)
        return;
    pruneExpired(m_topicNodes);
    const int index = indexOfNode(m_topicNodes, topicNode.get());
    if (index < 0)
        return;
    const QList<int> indexes = singleIndexList(index);
    willChange(VLKeyValueChangeKind::Removal, indexes, kTopicNodesKey);
    registerUndo<VLDTopic>(QString(), [topicNode, index](VLDTopic &self) { self.insertObject(topicNode, index); });
    m_topicNodes.removeAt(index);
    didChange(VLKeyValueChangeKind::Removal, indexes, kTopicNodesKey);
}

void VLDTopic::removeAllTopicNodes()
{
    pruneExpired(m_topicNodes);
    const QList<NodePtr> removed = topicNodes();
    QList<int> indexes;
    for (int i = 0; i < removed.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, kTopicNodesKey);
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        registerUndo<VLDTopic>(QString(), [node = *it](VLDTopic &self) { self.addTopicNode(node); });
    m_topicNodes.clear();
    didChange(VLKeyValueChangeKind::Removal, indexes, kTopicNodesKey);
}

// --- Observation and teardown -------------------------------------------------------

void VLDTopic::startObserving()
{
    if (isObserving())
        return;
    VLDataObject::startObserving();
    // Its own title and notes, with prior notices, and told of each at once.
    setObservesOwnChanges(true);
    if (m_readTextsHoldNoResources && m_topicNodes.isEmpty()) {
        // A topic just read, shown by no node yet, whose texts hold no
        // picture: of the first notices of its texts only the cleared
        // caches and the announcements are left.
        m_hasCachedPlainTextTitle = false;
        m_cachedPlainTextTitle.clear();
        postDidEditContent();
        clearCachedPlainTextNotes();
        postDidEditNote();
    } else {
        const VLKeyValueChange initial;
        textChangedForKeyPath(kRichTextKey, this, initial, QVariant());
        textChangedForKeyPath(kNotesRichTextKey, this, initial, QVariant());
    }
    m_readTextsHoldNoResources = false;
}

void VLDTopic::ownValueChangedForKey(const QString &key, bool prior)
{
    if (key != kRichTextKey && key != kNotesRichTextKey)
        return;
    VLKeyValueChange change;
    change.isPrior = prior;
    textChangedForKeyPath(key, this, change, QVariant());
}

void VLDTopic::textChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                     const QVariant &userInfo)
{
    Q_UNUSED(object);
    Q_UNUSED(userInfo);
    const bool title = keyPath == kRichTextKey;
    const ElementPtr text = title ? richTextElement() : m_notesRichTextElement;
    if (change.isPrior) {
        adjustUsageOfResourcesIn(text, -1);
        return;
    }
    if (title) {
        m_hasCachedPlainTextTitle = false;
        m_cachedPlainTextTitle.clear();
        // Walked in place: a list of the nodes made for this cost more than
        // the rest of a topic's first look at its texts when a map opens.
        for (const auto &weak : std::as_const(m_topicNodes)) {
            if (const NodePtr node = weak.lock())
                node->invalidateSimplifiedAttributedString();
        }
        postDidEditContent();
    } else {
        clearCachedPlainTextNotes();
        postDidEditNote();
    }
    adjustUsageOfResourcesIn(text, +1);
}

void VLDTopic::postDidEditContent()
{
    VLNotificationCenter::defaultCenter().postNotificationName(VLTopicDidEditContentNotification, this);
}

void VLDTopic::postDidEditNote()
{
    VLNotificationCenter::defaultCenter().postNotificationName(VLTopicDidEditNoteNotification, this);
}

void VLDTopic::adjustUsageOfResourcesIn(const ElementPtr &richText, int delta)
{
    // Most texts hold no picture: found out without a handle or a list, as
    // each topic of a map that opens or closes goes through here (a topic
    // just read found out while reading).
    if ((delta > 0 && m_readTextsHoldNoResources) || !mayHoldResources(richText))
        return;
    const QStringList identifiers = VLDResource::extractResourceIDsFromRichTextElement(richText);
    if (identifiers.isEmpty())
        return;
    VLResourceManager *store = VLResourceManager::resourceManagerForDocument(persistentDocument());
    for (const QString &identifier : identifiers) {
        const auto resource = store ? store->findResourceById(identifier) : nullptr;
        if (!resource) {
            VLLogWarn(QStringLiteral("Could not find resource %1 in processed resources for the text").arg(identifier));
            continue;
        }
        if (delta > 0)
            resource->incrementUsageCount();
        else
            resource->decrementUsageCount();
    }
}

void VLDTopic::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    prepareTaskDataForDeletion();
    prepareAdornmentsForDeletion();
    removeAllTopicNodes();
    // Cleared while still observing, so the embedded images are given back.
    // A topic without notes (most of them) has nothing to clear there, and
    // registers nothing for it: a large branch's deletion stays one entry
    // per change that was made.  A title without a picture in a document
    // that closes has nothing to give back and nobody to tell: it goes with
    // the topic's element.
    const VLPersistentDocument *document = persistentDocument();
    // A title read straight, looked through then, whose handle was never
    // asked for, is what it was read as.
    const bool titleHoldsNoResources = (m_titleLeftToWrap.load(std::memory_order_acquire) && m_readTextsHoldNoResources)
                                       || !mayHoldResources(richTextElement());
    if (document && document->userIsClosingDocument() && titleHoldsNoResources) {
        m_titleLeftToWrap.store(false, std::memory_order_release);
        m_richTextElement.reset();
        m_hasCachedPlainTextTitle = false;
        m_cachedPlainTextTitle.clear();
    } else {
        setRichTextElement(nullptr);
    }
    const ElementPtr own = element();
    if (m_notesRichTextElement || (own && own->firstElementForName(kNotes)))
        setNotesRichTextElement(nullptr);
    VLDataObject::prepareForDeletion();
}
