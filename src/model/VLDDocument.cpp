/*
 * Holds the root of the document model: maps, topics, task resources, slides, themes, color sets
 * and font sets, each a list in memory paired with a container element in the content tree or, for
 * the three style pools, in the style sheet. Loading empties these pools and fills them again from
 * collected elements, topics before maps. Mutators mostly announce the change, register the
 * opposite mutator for undo, edit list and elements, and announce again. The identifier indexes of
 * topics and task resources repeat what their lists hold and have to change with them.
 */
#include "model/VLDDocument.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLDate.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLNumber.h"
#include "foundation/VLString.h"
#include "foundation/VLXML.h"
#include "model/VLDMap.h"
#include "model/VLDMetadata.h"
#include "model/VLDPresentationIntroSettings.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLSpellChecker.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDTheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <vector>

VL_LOGGER(VLDDocument)


namespace {

const QString MapChangedNotification = QStringLiteral("MapChanged");
const QString TopicWillBeDeletedNotification = QStringLiteral("TopicWillBeDeleted");
const QString TaskResourceAddedNotification = QStringLiteral("VLTaskResourceAdded");

const QString ICalName = QStringLiteral("ical");
const QString TagsName = QStringLiteral("tags");
const QString ItemName = QStringLiteral("item");
const QString DocumentViewName = QStringLiteral("document-view");
const QString SelectedMapRefName = QStringLiteral("selected-map-ref");
const QString IntroSettingsName = QStringLiteral("presentation-intro-settings");

// One updater serves the whole process. As a function-local static it is made on first use, and
// until one is set it is an empty function, which callers have to test for.
std::function<void()> &inspectorUpdater()
{
    static std::function<void()> updater;
    return updater;
}

// Text that goes into the XML loses what XML 1.0 cannot hold.
QString cleaned(const QString &text)
{
    // Null passes through unchanged, so a missing value stays distinguishable from an empty text.
    return text.isNull() ? text : VLString::cleanedString(text);
}

using ElementList = std::vector<std::shared_ptr<VLXMLElement>>;

// The elements at "container/member" of the tree, detached from it.
ElementList collectDetached(const std::shared_ptr<VLXMLElement> &copy, const QString &container, const QString &member)
{
    ElementList collected;
    if (!copy)
        return collected;
    if (const auto holder = VLXML::elementForName(copy, container)) {
        // The full list is gathered before the first detach, so the walk does not run over a
        // changing child list. The shared pointers keep the detached elements alive for the model
        // objects made from them later. The container itself stays in the tree.
        collected = holder->elementsForName(member);
        for (const auto &element : collected)
            element->detach();
    }
    return collected;
}

// The names of the element's child elements, in order.
QStringList childNames(const std::shared_ptr<VLXMLElement> &element)
{
    QStringList names;
    if (element)
        for (const auto &child : element->childElements())
            names.append(child->name());
    return names;
}

// Puts the child elements whose names stood in `order` back into that order
// (each name once), ahead of the children that are new.  Loading rebuilds the
// containers; this keeps a loaded and saved file in its former shape.
void restoreChildOrder(const std::shared_ptr<VLXMLElement> &element, const QStringList &order)
{
    if (!element || order.isEmpty())
        return;
    const auto children = element->childElements();
    if (children.empty() || children.size() != size_t(element->childCount()))
        return; // mixed content: leave it as it stands
    std::vector<std::shared_ptr<VLXMLElement>> sorted;
    // Flags go by position, not by name, so a name that occurs twice in `order` claims two
    // different children.
    std::vector<bool> taken(children.size(), false);
    // Each former name claims the first child of that name still free. With `order` title, maps,
    // topics and children topics, notes, maps, title finds nothing, then maps and topics are
    // taken; notes, which is new, follows in the next loop, giving maps, topics, notes.
    for (const QString &name : order) {
        for (size_t i = 0; i < children.size(); ++i) {
            if (!taken[i] && children[i]->name() == name) {
                sorted.push_back(children[i]);
                taken[i] = true;
                break;
            }
        }
    }
    for (size_t i = 0; i < children.size(); ++i)
        if (!taken[i])
            sorted.push_back(children[i]);
    // An order that already fits leaves the tree untouched.
    bool same = true;
    for (size_t i = 0; i < children.size(); ++i)
        same = same && sorted[i] == children[i];
    if (same)
        return;
    // Both lists hold shared pointers, so the elements survive the moment without a parent. They
    // all leave before any returns, so the insertion at 0 starts from an empty parent.
    for (const auto &child : children)
        child->detach();
    element->insertChildren(sorted, 0);
}

// Set while the topics just read are pooled, their elements already filling
// the pool's container in their order.
thread_local bool g_readTopicsFillContainer = false;

// The member filed under `identifier`; where several are (a damaged file),
// the first in the list answers.
template <class Member, class Relation, class Identifier>
Member *firstIndexed(const VLIdentifierIndex<Member> &index, const Relation &relation, const Identifier &identifier)
{
    // The usual case, one member per identifier, is answered by the index alone; `several` tells
    // an ambiguous identifier from an unknown one.
    bool several = false;
    if (Member *only = index.single(identifier, &several))
        return only;
    if (!several)
        return nullptr;
    // The order of the index's values is not relied on; the smallest list position decides.
    // Candidates at positions 7, 3 and 5 give the one at 3. The list search for each candidate is
    // paid for ambiguous identifiers alone.
    Member *found = nullptr;
    int foundPosition = -1;
    for (Member *member : index.values(identifier)) {
        const int position = relation.indexOf(member);
        if (foundPosition < 0 || position < foundPosition) {
            found = member;
            foundPosition = position;
        }
    }
    return found;
}

} // namespace

VLDDocument::VLDDocument(Passkey passkey) : VLDataObject(passkey) {}

VLDDocument::~VLDDocument() = default;

std::shared_ptr<VLDDocument> VLDDocument::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDDocument>(document);
}

void VLDDocument::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    // The persistent document learns of this object before the theme, metadata and map are made
    // with the same `document`, so that their making can already reach it there.
    if (document)
        document->setVellumarDocument(sharedAs<VLDDocument>());
    element()->setName(QStringLiteral("document"));

    // These three start as true, while sync-events and sync-tasks are not set here. Loading treats
    // absent attributes in the same way.
    setICalAutoSync(true);
    setICalAcceptChanges(true);
    setICalConfirmChanges(true);

    // A default theme is generated unless the document brings its own theme generator; with no
    // document at all the expression is true as well.
    const bool generateDefault = !(document && document->themeGenerator());
    const ThemePtr theme = VLDTheme::initWithDocument(document, generateDefault);

    setVlMetadata(VLDMetadata::initWithDocument(document));
    setPresentationIntroSettings(VLDPresentationIntroSettings::initWithDocument(document));

    // The map is pooled before it gets its theme and is selected, so that both act on a map that
    // already knows this document.
    const MapPtr map = VLDMap::initWithDocument(document);
    addMap(map);
    map->setTheme(theme);
    setSelectedMap(map.get());

    if (const auto root = map->rootTopicNode()) {
        root->createTopic();
        if (const auto topic = root->topic())
            topic->setPlainTextTitle(VLLocalizedString("Start Here..."));
    }
}

// --- Loading ---------------------------------------------------------------------

bool VLDDocument::isLoading() const
{
    // Without a persistent document the answer is false, so the cleanup methods, which stop while
    // loading, then do their work.
    const VLPersistentDocument *document = persistentDocument();
    return document && document->isLoadingDocument();
}

// Reads the content tree and the style sheet into the model, replacing what it holds. The phases
// depend on each other: elements are gathered before the pools are emptied, since emptying edits
// the live trees; style pools and topics are filled before the maps are read; and link lines are
// settled after the last map. The tree may be one whose elements the present members already own.
void VLDDocument::populateFromElement()
{
    VLPersistentDocument *document = persistentDocument();
    const ElementPtr own = element();
    // Noted before the first setter runs, because the setters below detach and append elements,
    // while restoreChildOrder needs the names as the file had them.
    const QStringList documentOrder = childNames(own);
    const ElementPtr styleSheetRoot =
        document && document->styleSheetXML() ? document->styleSheetXML()->rootElement() : nullptr;
    const QStringList styleSheetOrder = childNames(styleSheetRoot);

    // 1. Metadata.
    if (document && document->metadataXML())
        if (const auto metaRoot = document->metadataXML()->rootElement())
            setVlMetadata(VLDMetadata::initWithElement(metaRoot, document));

    // 2. Intro settings.
    if (const auto intro = VLXML::elementForName(own, IntroSettingsName))
        setPresentationIntroSettings(VLDPresentationIntroSettings::initWithElement(intro, document));
    else
        setPresentationIntroSettings(VLDPresentationIntroSettings::initWithDocument(document));

    // 3. Description.
    setDocumentDescription(own->attributeForName(u"description"));

    // 4. Tags.
    QStringList tagTexts;
    // The texts are copied out first, since removeAllDocumentTags detaches the `item` elements
    // they come from. Items reading " a ", "a" and a blank one leave the single tag "a": blanks
    // are skipped, and addDocumentTag trims and drops repeats.
    if (const auto tags = VLXML::elementForName(own, TagsName))
        for (const auto &item : tags->elementsForName(ItemName))
            tagTexts.append(item->stringValue());
    removeAllDocumentTags();
    for (const QString &text : std::as_const(tagTexts))
        if (!trimmedTag(text).isEmpty())
            addDocumentTag(text);

    // 5. Title.
    setDocumentTitle(own->attributeForName(u"title"));

    // 6. Calendar settings.
    if (const auto ical = VLXML::elementForName(own, ICalName)) {
        // An absent or empty attribute gives true for the first three settings and an unset value
        // for the last two, so that "not chosen" stays apart from false.
        const auto flag = [&ical](const char16_t *name, bool absentValue) -> QVariant {
            const QString text = ical->attributeForName(QStringView(name));
            if (text.isEmpty())
                return absentValue ? QVariant(true) : QVariant();
            return VLNumber::booleanNumberFromString(text);
        };
        setICalAutoSync(flag(u"auto-sync", true));
        setICalAcceptChanges(flag(u"accept-changes", true));
        setICalConfirmChanges(flag(u"confirm-changes", true));
        setICalSyncEvents(flag(u"sync-events", false));
        setICalSyncTasks(flag(u"sync-tasks", false));
        setICalCalendarId(ical->attributeForName(u"calendar-id"));
        const QString timestamp = ical->attributeForName(u"last-sync-timestamp");
        setICalLastSyncTimestamp(timestamp.isEmpty() ? QDateTime() : VLDate::vlDateFromString(timestamp));
    } else {
        // Without an `ical` element these three get their own present values again; the remaining
        // calendar settings are left alone.
        setICalAutoSync(m_iCalAutoSync);
        setICalAcceptChanges(m_iCalAcceptChanges);
        setICalConfirmChanges(m_iCalConfirmChanges);
    }

    // 7. Connect identifier.
    setVellumarConnectId(own->attributeForName(u"vellumar-connect-id"));

    // 8. Members, collected so that the removals below cannot touch them.
    // The loaded content tree belongs to no model object yet (the members
    // that creation made live in the element it replaced), so its members
    // are simply taken out of it: copying a large document first would cost
    // a quarter of the load.  The style sheet already holds the elements of
    // the pools' current members, whose teardown edits them, so its members
    // are taken from a copy.
    // A tree that already holds current members (the model's own tree read
    // again) is copied as well.
    const auto holdsMembers = [&own](const auto &members) {
        // True as soon as one member's element sits two levels below `own`, that is, in a
        // container directly under it. Members whose element is missing or stands in another tree
        // do not count.
        for (const auto &member : members) {
            const ElementPtr memberElement = member->element();
            const ElementPtr container = memberElement ? memberElement->parent() : nullptr;
            if (container && container->parent() == own)
                return true;
        }
        return false;
    };
    // The style pools need no test here, their elements being taken from a copy in either case.
    const bool copyContent = holdsMembers(maps()) || holdsMembers(topics()) || holdsMembers(taskResources())
                             || holdsMembers(presentationSlides());
    // With a copy, detaching leaves the live elements in place, so the teardown of the present
    // members in step 9 still finds them in their containers.
    const ElementPtr content = copyContent ? own->copy() : own;
    const ElementList mapElements = collectDetached(content, QStringLiteral("maps"), QStringLiteral("map"));
    // The topics' container, when it holds the topic elements and nothing
    // else, is taken out whole and put back with them in it (the common
    // case, and the largest pool); otherwise its topics are taken out.
    ElementPtr topicHolder = content ? VLXML::elementForName(content, QStringLiteral("topics")) : nullptr;
    // Whether the container holds nothing but topic elements is learnt
    // while they are gathered: a large pool is walked no more than that.
    ElementList topicElements;
    bool holdsOnlyTopics = false;
    if (topicHolder) {
        // On success the call has filled `topicElements` on the way. On failure the list is
        // gathered afresh, as it cannot be counted on to be complete.
        holdsOnlyTopics = topicHolder->childrenAreAllElementsForName(u"topic", topicElements);
        if (!holdsOnlyTopics) {
            topicElements = topicHolder->elementsForName(u"topic");
            // An empty container counts as holding topics alone and can be taken out whole too.
            holdsOnlyTopics = topicElements.empty() && topicHolder->childCount() == 0;
        }
    }
    // A container with attributes or namespace declarations stays in the document and its topics
    // leave it one by one.
    if (topicHolder && holdsOnlyTopics && topicHolder->attributeCount() == 0 && !topicHolder->declaresNamespaces()) {
        topicHolder->detach();
    } else {
        for (const auto &element : topicElements)
            element->detach();
        // Null tells step 15 that no container waits to be put back.
        topicHolder = nullptr;
    }
    const ElementList resourceElements =
        collectDetached(content, QStringLiteral("project-resources"), QStringLiteral("project-resource"));
    const ElementList slideElements =
        collectDetached(content, QStringLiteral("presentation-slides"), QStringLiteral("presentation-slide"));
    const ElementPtr documentView = VLXML::elementForName(content, DocumentViewName);
    // Read now: the removals below rewrite the live `document-view`.
    const QString selectedReference = documentView ? documentView->attributeForName(u"selected-map-ref") : QString();
    const ElementPtr styleSheetCopy = styleSheetRoot ? styleSheetRoot->copy() : nullptr;
    const ElementList colorSetElements =
        collectDetached(styleSheetCopy, QStringLiteral("color-sets"), QStringLiteral("color-set"));
    const ElementList fontSetElements =
        collectDetached(styleSheetCopy, QStringLiteral("font-sets"), QStringLiteral("font-set"));
    const ElementList themeElements =
        collectDetached(styleSheetCopy, QStringLiteral("themes"), QStringLiteral("theme"));

    // 9. Empty the relationships (this drops what creation made).
    removeAllMaps();
    // The maps have gone first, so a node that gives up its topic during its map's teardown still
    // finds that topic in the pool.
    removeAllTopics();
    removeAllTaskResources();
    removeAllPresentationSlides();
    removeAllColorSets();

    // 10.–12. The style pools; of several members with one identifier the
    // first wins.
    for (const auto &element : colorSetElements) {
        // The test runs against the pool being filled. Identifiers a, a and two empty ones leave
        // three color sets: the second a is skipped, while the two without an identifier cannot be
        // told to be repeats and are both kept.
        const QString identifier = element->attributeForName(u"id");
        if (!identifier.isEmpty() && findColorSetById(identifier))
            continue;
        if (const auto colorSet = VLDColorSet::initWithElement(element, document))
            addColorSet(colorSet);
    }
    removeAllFontSets();
    for (const auto &element : fontSetElements) {
        const QString identifier = element->attributeForName(u"id");
        if (!identifier.isEmpty() && findFontSetById(identifier))
            continue;
        if (const auto fontSet = VLDFontSet::initWithElement(element, document))
            addFontSet(fontSet);
    }
    removeAllThemes();
    // This theme enters the pool before those of the file, so a `theme` element with the same
    // identifier counts as a repeat and is skipped.
    addTheme(VLDTheme::initWithDocument(document));
    for (const auto &element : themeElements) {
        const QString identifier = element->attributeForName(u"id");
        if (!identifier.isEmpty() && findThemeById(identifier))
            continue;
        if (const auto theme = VLDTheme::initWithElement(element, document))
            addTheme(theme);
    }

    // 13. Task resources.
    for (const auto &element : resourceElements)
        if (const auto resource = VLDTaskResource::initWithElement(element, document))
            addTaskResource(resource);

    // 14. The selected map, by reference.
    setSelectedMap(nullptr);

    // 15. Topics, into the pool together: one announcement, and the
    // elements placed and the index filled in one pass.
    QList<TopicPtr> loadedTopics;
    loadedTopics.reserve(qsizetype(topicElements.size()));
    // Whether each topic kept its element, noted while the topic is at hand.
    bool keptElements = true;
    for (const auto &element : topicElements)
        if (const auto topic = VLDTopic::initWithElement(element, document)) {
            // One topic with a different element is enough to rule out putting the container back
            // whole, as that would bring an element into the document that belongs to no topic.
            keptElements = keptElements && topic->element() == element;
            loadedTopics.append(topic);
        }
    bool whole = false;
    if (topicHolder) {
        // Back into the document only as the pool's container with every
        // element a topic's, and where no container stands already.
        whole = keptElements && loadedTopics.size() == qsizetype(topicElements.size())
                && !VLXML::elementForName(own, m_topics.containerElementName());
        // Otherwise topics still hanging in the held-out container are released from it, so that
        // pooling meets free elements and places them itself.
        if (whole)
            own->addChild(topicHolder);
        else
            for (const auto &element : topicElements)
                if (element->parent() == topicHolder)
                    element->detach();
    }
    {
        // The pool's container then holds the topics' elements alone, in
        // their order: nothing to place or to check again.
        g_readTopicsFillContainer = whole;
        // insertTopicsTogether clears the flag itself, but addTopicsTogether may pool the topics
        // singly and not reach it. The guard covers that path and an exception.
        const auto reset = qScopeGuard([] { g_readTopicsFillContainer = false; });
        addTopicsTogether(loadedTopics);
    }

    // 16. Maps.  Every map's tree is read before any map's post-loading
    // processing, since a link line may end in a map later in the file.
    for (const auto &element : mapElements) {
        const auto map = VLDMap::initWithElement(element, document);
        if (!map)
            continue;
        // Pooled before it is selected, so that setSelectedMap finds it among the maps. A
        // reference that fits no map leaves the selection empty for step 18.
        addMap(map);
        if (!selectedReference.isEmpty() && map->vlObjectId() == selectedReference)
            setSelectedMap(map.get());
    }
    for (const MapPtr &map : QList<MapPtr>(m_maps.members()))
        map->performPostLoadingProcessing();

    // 17. Presentation slides.
    for (const auto &element : slideElements)
        if (const auto slide = VLDPresentationSlide::initWithElement(element, document))
            addPresentationSlide(slide);

    // 18. Without a valid selected map the first one is selected.
    if (!selectedMap())
        setSelectedMap(maps().isEmpty() ? nullptr : maps().constFirst().get());

    // Comes last, when nothing below adds children any more: setters and pools have placed their
    // elements in the order of loading, not of the file.
    restoreChildOrder(own, documentOrder);
    restoreChildOrder(styleSheetRoot, styleSheetOrder);
}

// A call that arrives while the object is already being removed returns at once. Maps go before
// topics, so nodes can still give up pooled topics, and the base's teardown comes last, after the
// steps that use this object's element and document.
void VLDDocument::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    removeAllMaps();
    removeAllTaskResources();
    removeAllDocumentTags();
    removeAllColorSets();
    removeAllFontSets();
    removeAllThemes();
    removeAllTopics();
    removeAllPresentationSlides();
    setVlMetadata(nullptr);
    setPresentationIntroSettings(nullptr);
    setSelectedMap(nullptr);
    VLDataObject::prepareForDeletion();
}

// Raises instead of returning, as does populateFromDictionary below, so no caller goes on with an
// empty dictionary or a half-filled document. That is also why neither body has a return
// statement.
QVariantMap VLDDocument::dictionaryRepresentation()
{
    VLException::raise(QStringLiteral("NotSupported"),
                       QStringLiteral("Copy and paste of entire documents is not supported."));
}

bool VLDDocument::populateFromDictionary(const QVariantMap &, bool, VLPersistentDocument *, ElementPtr)
{
    VLException::raise(QStringLiteral("NotSupported"),
                       QStringLiteral("Copy and paste of entire documents is not supported."));
}

// Root for the containers of themes, color sets and font sets, in contrast to the other pools,
// whose containers lie under element(). Null without a persistent document or a style sheet.
std::shared_ptr<VLXMLElement> VLDDocument::styleSheetRoot() const
{
    const VLPersistentDocument *document = persistentDocument();
    return document && document->styleSheetXML() ? document->styleSheetXML()->rootElement() : nullptr;
}

// --- Maps -----------------------------------------------------------------------

void VLDDocument::postMapChanged(VLDMap *map)
{
    VLNotificationCenter::defaultCenter().postNotificationName(MapChangedNotification, this,
                                                               {{QStringLiteral("map"), variantFromObject(map)}});
}

void VLDDocument::insertObject(const MapPtr &map, int index)
{
    // Read before insertMember changes it. An append moves no other map, so the new one alone is
    // announced. An insertion shifts its followers: with three maps and index 1, the maps now at
    // 1, 2 and 3 are announced.
    const int countBefore = m_maps.count();
    // removeMap is passed as the opposite step for undo, and the lambda ties the map to this
    // document as it joins.
    insertMember(m_maps, map, index, &Self::removeMap, [this](VLDMap &member) { member.setDocument(this); });
    if (index == countBefore) {
        postMapChanged(map.get());
    } else {
        // mid makes a list of its own, so an observer that changes the maps does not disturb the
        // loop.
        const QList<MapPtr> after = m_maps.members().mid(index);
        for (const MapPtr &member : after)
            postMapChanged(member.get());
    }
}

void VLDDocument::addMap(const MapPtr &map)
{
    insertObject(map, m_maps.count());
}

void VLDDocument::removeMap(const MapPtr &map)
{
    // A map that is null or not in the list is ignored, so a repeated removal does nothing.
    const int index = map ? m_maps.indexOf(map.get()) : -1;
    if (index < 0)
        return;
    // Keeps the map alive to the end of the method, also when `map` refers to the very list entry
    // removed below.
    const MapPtr kept = map;
    kept->clearSelectedTopicNodes();
    // The selection moves to the map before, or for the first map to the one after: removing index
    // 2 selects 1, removing index 0 selects 1, and removing the sole map selects none. This runs
    // before the list changes, so the indexes still count the leaving map.
    if (m_selectedMap.data() == kept.get()) {
        if (index > 0)
            setSelectedMap(m_maps.at(index - 1).get());
        else
            setSelectedMap(m_maps.count() > 1 ? m_maps.at(1).get() : nullptr);
    }
    // Runs after the selection has moved and before the teardown, so the updater no longer meets
    // the leaving map as the selected one. Skipped while the user closes the document and for
    // other document types.
    VLPersistentDocument *document = persistentDocument();
    if (document && !document->userIsClosingDocument()
        && (document->documentType() == VLPersistentDocument::InteractiveDocumentType
            || document->documentType() == VLPersistentDocument::ThemeEditorDocumentType))
        immediatelyUpdateInspectors();
    const QList<MapPtr> all = m_maps.members();
    for (const MapPtr &member : all)
        postMapChanged(member.get());

    // Lines of other maps that end in this map go with it (and come back
    // after it on undo); its own go with its teardown.
    QSet<const VLDTopicNode *> nodes;
    for (VLDTopicNode *node : kept->allTopicNodes())
        nodes.insert(node);
    // Called before the map's own undo step is registered. Undo runs backwards, so the map is
    // inserted again first and the lines then find their end nodes present.
    removeLinkLinesTouching(nodes, kept.get());

    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Removal, indexes, m_maps.key());
    // Undo puts this very object back at its former index; the captured shared pointer keeps it
    // alive in the undo stack.
    registerUndo<Self>(QString(), [kept, index](Self &self) { self.insertObject(kept, index); });
    m_maps.rawMembers().removeAt(index);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_maps.key());
    // Teardown follows the second announcement, so observers of the change still see an intact
    // map.
    kept->prepareForDeletion();
}

void VLDDocument::removeAllMaps()
{
    // Clearing the selection first registers its undo step first, so undo restores the selection
    // last, when the maps are back in the list.
    setSelectedMap(nullptr);
    const QList<MapPtr> removed = m_maps.members();
    QList<int> indexes;
    for (int i = 0; i < removed.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, m_maps.key());
    // Registered from last to first: for maps A, B, C the steps are add C, add B, add A, and undo,
    // running them backwards, appends A, B, C. Each step can therefore simply append.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        registerUndo<Self>(QString(), [map = *it](Self &self) { self.addMap(map); });
    m_maps.rawMembers().clear();
    QList<ElementPtr> elements;
    for (const MapPtr &map : removed)
        elements.append(map->element());
    detachMemberElements(m_maps.containerElementName(), elements);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_maps.key());
    // By now the list is empty and the elements have been detached as a group; the maps are
    // announced and torn down from the last to the first.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
        postMapChanged(it->get());
        (*it)->prepareForDeletion();
    }
}

// Raises for a `from` outside the list but clamps the target: with three maps, moving 0 to 5
// becomes 0 to 2. The clamped value goes into the undo step, so undo moves 2 back to 0.
void VLDDocument::moveMapAtIndex(int from, int toIndex)
{
    const int count = m_maps.count();
    if (from < 0 || from >= count)
        VLException::raise(QStringLiteral("NSRangeException"),
                           QStringLiteral("Index %1 is beyond the bounds 0...%2 of maps").arg(from).arg(count - 1));
    const int to = qBound(0, toIndex, count - 1);
    registerUndo<Self>(QString(), [from, to](Self &self) { self.moveMapAtIndex(to, from); });
    QList<MapPtr> &members = m_maps.rawMembers();
    // The target counts after the removal, when the list is one shorter: A, B, C with 0 moved to 2
    // gives B, C, A.
    const MapPtr moved = members.takeAt(from);
    members.insert(to, moved);
    if (const auto container = VLXML::elementForName(element(), m_maps.containerElementName())) {
        if (const auto mapElement = moved->element()) {
            // An element that stands elsewhere is left there. After the detach childCount is one
            // lower, so the upper bound is the position just behind the last child.
            if (mapElement->parent() == container) {
                mapElement->detach();
                container->insertChild(mapElement, qBound(0, to, container->childCount()));
            }
        }
    }
    const QList<MapPtr> all = m_maps.members();
    for (const MapPtr &map : all)
        postMapChanged(map.get());
}

VLDDocument::MapPtr VLDDocument::createMap()
{
    const MapPtr map = VLDMap::initWithDocument(persistentDocument());
    // insertObject sets the document again on pooling; here it is needed earlier, as the root
    // topic is made and selected before the map joins the list.
    map->setDocument(this);
    if (const auto root = map->rootTopicNode()) {
        root->createTopic();
        map->addTopicNodeToSelection(root.get());
    }
    addMap(map);
    tryToSelectDefaultThemeForMap(map.get());
    setSelectedMap(map.get());
    // The name is given at the end, after the steps it labels have been registered.
    if (VLUndoManager *manager = undoManager())
        manager->setActionName(VLLocalizedString("Create Mind Map"));
    return map;
}

void VLDDocument::deleteMap(const MapPtr &map)
{
    removeMap(map);
    if (VLUndoManager *manager = undoManager())
        manager->setActionName(VLLocalizedString("Delete Mind Map"));
}

VLDMap *VLDDocument::findMapById(const QString &identifier) const
{
    // A linear search; with repeated identifiers the first map in the list answers.
    for (const MapPtr &map : m_maps.members())
        if (map->vlObjectId() == identifier)
            return map.get();
    return nullptr;
}

VLDDocument::MapPtr VLDDocument::sharedMap(const VLDMap *map) const
{
    for (const MapPtr &member : m_maps.members())
        if (member.get() == map)
            return member;
    // A map that has left the list still yields a shared pointer to itself, so undo steps can hold
    // it; it has to be owned by one already. The cast is needed because shared_from_this on a
    // const map would give a pointer to const.
    return map ? std::static_pointer_cast<VLDMap>(const_cast<VLDMap *>(map)->shared_from_this()) : nullptr;
}

VLDMap *VLDDocument::selectedMap() const
{
    return m_selectedMap.data();
}

// Setting the map already selected does nothing, so no undo step or notice arises. The undo step
// holds the former map by shared pointer, which keeps it usable even after removeMap has taken it
// from the list.
void VLDDocument::setSelectedMap(VLDMap *map)
{
    if (m_selectedMap.data() == map)
        return;
    const QString key = QStringLiteral("selectedMap");
    willChangeValueForKey(key);
    const MapPtr old = m_selectedMap ? sharedMap(m_selectedMap.data()) : nullptr;
    registerUndo<Self>(key, [old](Self &self) { self.setSelectedMap(old.get()); });
    m_selectedMap = map;
    // The `document-view` element is made when it is missing. Its attribute keeps the map's
    // identifier, which populateFromElement matches against the loaded maps.
    const ElementPtr view = childElement(DocumentViewName, true);
    writeAttribute(view, SelectedMapRefName, map ? map->vlObjectId() : QString());
    didChangeValueForKey(key);
}

// Looks for the user's default theme in stages, each ending the search at a hit: the built-in
// default identifier, the document's pool, the installed theme files, the user's own theme files.
// When nothing is found the map gets a null theme, the same as for the default identifier.
void VLDDocument::tryToSelectDefaultThemeForMap(VLDMap *map)
{
    if (!map)
        return;
    const QString themeId = VLUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("DefaultThemeId"));
    if (themeId.isEmpty() || themeId == VLDefaultThemeId) {
        map->setTheme(nullptr);
        return;
    }
    // A pooled theme is shared, which avoids loading a second one with the same identifier.
    if (const ThemePtr pooled = sharedTheme(themeId)) {
        map->setTheme(pooled);
        return;
    }

    QString themePath;
    // Built-in themes, installed beside the program's other resources:
    // matched by the identifier stored in the file.
    const QDir builtIn(VLDTheme::builtInThemesFolder());
    if (builtIn.exists()) {
        const QFileInfoList entries = builtIn.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (entry.suffix() != QStringLiteral("vltheme"))
                continue;
            // The file name does not count here; theme files are read for their identifier, in
            // name order, until one matches. A file without a readable identifier is logged and
            // passed over.
            const QString identifier = VLDTheme::readThemeIdFromThemeAtPath(entry.absoluteFilePath());
            if (identifier.isNull()) {
                VLLogError(
                    QStringLiteral("Unable to read built in theme id from file %1").arg(entry.absoluteFilePath()));
                continue;
            }
            if (identifier == themeId) {
                themePath = entry.absoluteFilePath();
                break;
            }
        }
    }
    // The user's own themes: matched by file name.
    if (themePath.isEmpty()) {
        const QString support = VLDTheme::userThemesFolder();
        if (!support.isEmpty()) {
            const QDir userThemes(support);
            if (userThemes.exists()) {
                const QFileInfoList entries = userThemes.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
                for (const QFileInfo &entry : entries) {
                    // completeBaseName drops just the last suffix, so a file My.Theme.vltheme
                    // answers to the identifier My.Theme. The stored identifier is not consulted
                    // as it is for built-in themes.
                    if (entry.suffix() == QStringLiteral("vltheme") && entry.completeBaseName() == themeId) {
                        themePath = entry.absoluteFilePath();
                        break;
                    }
                }
            }
        }
    }
    if (themePath.isEmpty()) {
        VLLogError(QStringLiteral("Could not find theme path for theme id %1 to load from - reverting to default theme")
                       .arg(themeId));
        map->setTheme(nullptr);
        return;
    }
    // Filled from the file before the map sees it, so a file that cannot be read leaves the map
    // with a null theme and not with a half-read one.
    const ThemePtr theme = VLDTheme::initWithDocument(persistentDocument());
    if (theme->populateFromFileAtPath(themePath))
        map->setTheme(theme);
    else
        map->setTheme(nullptr);
}

// --- Look-ups across maps -----------------------------------------------------------

VLDTopicNode *VLDDocument::findTopicNodeById(const QString &identifier) const
{
    // An empty identifier could match a node that has none, so it is answered with null before any
    // map is asked.
    if (identifier.isEmpty())
        return nullptr;
    // Maps are asked in list order, so an identifier found in several maps resolves to the
    // earliest of them.
    for (const MapPtr &map : m_maps.members())
        if (VLDTopicNode *node = map->findTopicNodeById(identifier))
            return node;
    return nullptr;
}

VLDTopicNode *VLDDocument::findTopicNodeByOldId(const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    for (const MapPtr &map : m_maps.members())
        if (VLDTopicNode *node = map->findTopicNodeByOldId(identifier))
            return node;
    return nullptr;
}

QList<VLDTopicNode *> VLDDocument::allTopicNodes() const
{
    QList<VLDTopicNode *> nodes;
    for (const MapPtr &map : m_maps.members())
        nodes.append(map->allTopicNodes());
    return nodes;
}

// Removes lines of other maps when either end lies in `nodes`; `except` is the map that is to be
// left alone. A line with a missing end is looked up as null, which matches nothing as long as the
// set holds real nodes.
void VLDDocument::removeLinkLinesTouching(const QSet<const VLDTopicNode *> &nodes, const VLDMap *except)
{
    if (nodes.isEmpty())
        return;
    // Both loops walk copies, because removeLinkLine changes the map's list of lines during the
    // walk.
    for (const MapPtr &map : QList<MapPtr>(m_maps.members())) {
        if (map.get() == except)
            continue;
        for (const auto &line : QList<std::shared_ptr<VLDTopicNode>>(map->linkLines())) {
            if (nodes.contains(line->linkLineStartTopicNode().get())
                || nodes.contains(line->linkLineEndTopicNode().get()))
                map->removeLinkLine(line);
        }
    }
}

// --- Intro settings ---------------------------------------------------------------------

void VLDDocument::setPresentationIntroSettings(const IntroSettingsPtr &settings)
{
    // The same object again is ignored; otherwise the code below would tear down the settings it
    // is about to keep.
    if (settings == m_presentationIntroSettings)
        return;
    const QString key = QStringLiteral("presentationIntroSettings");
    willChangeValueForKey(key);
    registerUndo<Self>(key,
                       [old = m_presentationIntroSettings](Self &self) { self.setPresentationIntroSettings(old); });
    // The former settings are stopped and torn down here, yet live on in the undo step registered
    // above, which sets the same object again.
    if (m_presentationIntroSettings) {
        m_presentationIntroSettings->stopObserving();
        m_presentationIntroSettings->prepareForDeletion();
    }
    m_presentationIntroSettings = settings;
    if (settings) {
        settings->setPersistentDocument(persistentDocument());
        settings->startObserving();
    }
    // The element is found by name and not through the former settings. While a file is read it
    // may be the new settings' own element, which is then added again behind the other children;
    // restoreChildOrder returns it to its place.
    if (const auto old = VLXML::elementForName(element(), IntroSettingsName))
        old->detach();
    if (settings && settings->element() && element()) {
        // An element has one parent at most, so it leaves its former tree before it is added here.
        if (settings->element()->hasParent())
            settings->element()->detach();
        element()->addChild(settings->element());
    }
    didChangeValueForKey(key);
}

// --- Title, description, connect identifier ------------------------------------------------

void VLDDocument::setDocumentTitle(const QString &title)
{
    // No undo step is registered for the title, unlike the description below, and the notices go
    // out even when the text stays the same.
    const QString key = QStringLiteral("documentTitle");
    willChangeValueForKey(key);
    m_documentTitle = cleaned(title);
    writeAttribute(QStringLiteral("title"), m_documentTitle);
    didChangeValueForKey(key);
}

void VLDDocument::setDocumentDescription(const QString &description)
{
    // The member pointer lets the shared helper name this setter as the undo step.
    setAttributeValue(&Self::setDocumentDescription, QStringLiteral("documentDescription"), m_documentDescription,
                      cleaned(description), QStringLiteral("description"), VLAttributeForm::text);
}

void VLDDocument::setVellumarConnectId(const QString &identifier)
{
    const QString key = QStringLiteral("vellumarConnectId");
    willChangeValueForKey(key);
    m_vellumarConnectId = cleaned(identifier);
    writeAttribute(QStringLiteral("vellumar-connect-id"), m_vellumarConnectId);
    didChangeValueForKey(key);
}

// --- Tags ----------------------------------------------------------------------------------

QString VLDDocument::trimmedTag(const QString &tag)
{
    // Cleaning comes before trimming, because a removed character can uncover a space: a control
    // character followed by " work" becomes " work" and then "work". Tags are stored and compared
    // in this form.
    return VLString::cleanedString(tag).trimmed();
}

void VLDDocument::setDocumentTags(const QStringList &tags)
{
    // Tags are replaced singly, so each addition registers its own undo step; blanks and repeats
    // in `tags` drop out in insertObject.
    removeAllDocumentTags();
    for (const QString &tag : tags)
        addDocumentTag(tag);
}

void VLDDocument::insertObject(const QString &tag, int index)
{
    const QString trimmed = trimmedTag(tag);
    // Blank and known tags are dropped silently, and before the index is checked. The comparison
    // minds case, so Work and work are two tags.
    if (trimmed.isEmpty() || m_documentTags.contains(trimmed))
        return;
    checkInsertionIndex(index, int(m_documentTags.size()), QStringLiteral("documentTags"));
    const QString key = QStringLiteral("documentTags");
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Insertion, indexes, key);
    // Registered before the tag's own step: undo runs backwards, so the tag leaves first and then
    // the container that was made for it.
    registerContainerRemovalIfMade(TagsName);
    registerUndo<Self>(QString(), [trimmed](Self &self) { self.removeDocumentTag(trimmed); });
    m_documentTags.insert(index, trimmed);
    insertMemberElement(TagsName, VLXMLElement::initWithName(ItemName, trimmed), index);
    didChange(VLKeyValueChangeKind::Insertion, indexes, key);
}

void VLDDocument::addDocumentTag(const QString &tag)
{
    insertObject(tag, int(m_documentTags.size()));
}

void VLDDocument::removeDocumentTag(const QString &tag)
{
    const QString trimmed = trimmedTag(tag);
    const int index = trimmed.isEmpty() ? -1 : int(m_documentTags.indexOf(trimmed));
    if (index < 0)
        return;
    const QString key = QStringLiteral("documentTags");
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Removal, indexes, key);
    registerUndo<Self>(QString(), [trimmed, index](Self &self) { self.insertObject(trimmed, index); });
    m_documentTags.removeAt(index);
    if (const auto tags = VLXML::elementForName(element(), TagsName)) {
        // Item texts equal the tags in the list, since loading drops the file's items and writes
        // trimmed ones. Tags do not repeat, so the search stops at the first match.
        for (const auto &item : tags->elementsForName(ItemName)) {
            if (item->stringValue() == trimmed) {
                item->detach();
                break;
            }
        }
    }
    didChange(VLKeyValueChangeKind::Removal, indexes, key);
}

// An empty list is announced and cleared as well. Undo steps are registered from the last tag to
// the first, so that running them backwards appends the tags in their former order.
void VLDDocument::removeAllDocumentTags()
{
    const QString key = QStringLiteral("documentTags");
    const QStringList removed = m_documentTags;
    QList<int> indexes;
    for (int i = 0; i < removed.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, key);
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        registerUndo<Self>(QString(), [tag = *it](Self &self) { self.addDocumentTag(tag); });
    m_documentTags.clear();
    if (const auto tags = VLXML::elementForName(element(), TagsName)) {
        for (const auto &item : tags->elementsForName(ItemName))
            item->detach();
        // Other children of the container keep it in the tree; an emptied one goes.
        detachContainerIfEmpty(tags);
    }
    didChange(VLKeyValueChangeKind::Removal, indexes, key);
}

// --- Calendar sync settings -------------------------------------------------------------------

void VLDDocument::writeICalAttribute(const QString &name, const QString &text)
{
    // The `true` makes the element when it is missing, so the first calendar setting written
    // brings `ical` into the tree. A null text skips the comparison below and goes straight to
    // writeAttribute.
    const ElementPtr ical = childElement(ICalName, true);
    // An unchanged value keeps its place, so a loaded file saves as it was.
    if (!text.isNull() && ical->hasAttributeForName(name) && ical->attributeForName(name) == text)
        return;
    writeAttribute(ical, name, text);
}

// The value is a QVariant so that unset, true and false stay three cases. setValue gets the setter
// for undo and a writer that puts the value into the tree.
void VLDDocument::setICalAutoSync(const QVariant &value)
{
    setValue(&Self::setICalAutoSync, QStringLiteral("iCalAutoSync"), m_iCalAutoSync, value, [this](const QVariant &v) {
        writeICalAttribute(QStringLiteral("auto-sync"), VLAttributeForm::booleanNumber(v));
    });
}

void VLDDocument::setICalAcceptChanges(const QVariant &value)
{
    setValue(&Self::setICalAcceptChanges, QStringLiteral("iCalAcceptChanges"), m_iCalAcceptChanges, value,
             [this](const QVariant &v) {
                 writeICalAttribute(QStringLiteral("accept-changes"), VLAttributeForm::booleanNumber(v));
             });
}

void VLDDocument::setICalConfirmChanges(const QVariant &value)
{
    setValue(&Self::setICalConfirmChanges, QStringLiteral("iCalConfirmChanges"), m_iCalConfirmChanges, value,
             [this](const QVariant &v) {
                 writeICalAttribute(QStringLiteral("confirm-changes"), VLAttributeForm::booleanNumber(v));
             });
}

// This setting and sync-tasks stay unset until the file or a caller gives a value, unlike the
// three above, which setUpWithDocument makes true.
void VLDDocument::setICalSyncEvents(const QVariant &value)
{
    setValue(&Self::setICalSyncEvents, QStringLiteral("iCalSyncEvents"), m_iCalSyncEvents, value,
             [this](const QVariant &v) {
                 writeICalAttribute(QStringLiteral("sync-events"), VLAttributeForm::booleanNumber(v));
             });
}

void VLDDocument::setICalSyncTasks(const QVariant &value)
{
    setValue(&Self::setICalSyncTasks, QStringLiteral("iCalSyncTasks"), m_iCalSyncTasks, value,
             [this](const QVariant &v) {
                 writeICalAttribute(QStringLiteral("sync-tasks"), VLAttributeForm::booleanNumber(v));
             });
}

// Cleaned before it reaches setValue, so the field and the attribute get the same text.
void VLDDocument::setICalCalendarId(const QString &identifier)
{
    setValue(&Self::setICalCalendarId, QStringLiteral("iCalCalendarId"), m_iCalCalendarId, cleaned(identifier),
             [this](const QString &v) { writeICalAttribute(QStringLiteral("calendar-id"), v); });
}

// A null date is how loading passes on a missing timestamp.
void VLDDocument::setICalLastSyncTimestamp(const QDateTime &timestamp)
{
    setValue(&Self::setICalLastSyncTimestamp, QStringLiteral("iCalLastSyncTimestamp"), m_iCalLastSyncTimestamp,
             timestamp, [this](const QDateTime &v) {
                 writeICalAttribute(QStringLiteral("last-sync-timestamp"), VLAttributeForm::date(v));
             });
}

// --- Topic pool --------------------------------------------------------------------------------

void VLDDocument::insertObject(const TopicPtr &topic, int index)
{
    insertMember(m_topics, topic, index, &Self::removeTopic);
    // The index has to be kept in step by hand wherever the list changes: here, in
    // insertTopicsTogether and in the removals. Topic look-ups go by the index, so a topic missing
    // from it would not be found.
    if (topic)
        m_topicIndex.insert(topic->objectIdentifier(), topic.get());
}

void VLDDocument::addTopic(const TopicPtr &topic)
{
    insertObject(topic, m_topics.count());
}

// Pools a list in one step where it can, with one announcement and one undo step in place of one
// for each topic. Lists of fewer than two topics, null entries and topics already pooled send it
// down the single path.
void VLDDocument::addTopicsTogether(const QList<TopicPtr> &topics)
{
    // Together only where the pool's element is there already (its making
    // is an undo step of its own) and none is pooled yet.
    bool together = topics.size() > 1 && memberContainer(element(), m_topics.containerElementName());
    // (A pool still empty, as when a document is read, holds none of them.)
    const bool poolEmpty = m_topicIndex.isEmpty();
    for (qsizetype i = 0; together && i < topics.size(); ++i)
        together = topics.at(i) && (poolEmpty || !isPooledTopic(topics.at(i).get()));
    if (!together) {
        for (const TopicPtr &topic : topics)
            addTopic(topic);
        return;
    }
    // New topics go to the end: with two pooled and three new ones the positions are 2, 3 and 4.
    QList<int> positions;
    positions.reserve(topics.size());
    for (qsizetype i = 0; i < topics.size(); ++i)
        positions.append(m_topics.count() + int(i));
    const VLPendingChangeGuard guard;
    insertTopicsTogether(topics, positions);
}

bool VLDDocument::isPooledTopic(VLDTopic *topic) const
{
    // Identifier and pointer both have to fit, so another topic with the same identifier does not
    // pass for this one. The index answers without a walk through the list, but relies on the
    // topic being filed under its present identifier.
    return topic && m_topicIndex.contains(topic->objectIdentifier(), topic);
}

// The outcome depends on the state: ignored while the user closes the document and for topics not
// in the pool, queued while a batch is open, and carried out at once otherwise. In the last two
// cases the notice goes out before the topic leaves.
void VLDDocument::removeTopic(const TopicPtr &topic)
{
    // While the document closes, the maps go first and each node gives up
    // its topic; the pool is then emptied as a whole (removeAllTopics), so
    // the topics are not looked up in it one by one.
    const VLPersistentDocument *document = persistentDocument();
    if (document && document->userIsClosingDocument())
        return;
    if (!isPooledTopic(topic.get()))
        return;
    // A queued topic stays in list and index until the outermost batch ends, so look-ups still
    // find it. The set keeps a second request from posting another notice or queuing the topic
    // twice.
    if (m_topicRemovalBatchDepth > 0) {
        if (!m_batchedTopicSet.contains(topic.get())) {
            VLNotificationCenter::defaultCenter().postNotificationName(TopicWillBeDeletedNotification, topic.get());
            m_batchedTopicRemovals.append(topic);
            m_batchedTopicSet.insert(topic.get());
        }
        return;
    }
    VLNotificationCenter::defaultCenter().postNotificationName(TopicWillBeDeletedNotification, topic.get());
    removePooledTopic(topic);
}

void VLDDocument::removePooledTopic(const TopicPtr &topic)
{
    // The element leaves `topics` with the member's own teardown.
    removeMember(m_topics, topic, &Self::insertObject);
    // A topic whose identifier had changed without a call of topicIdentifierChanged would not be
    // found here and would stay filed under the old one.
    m_topicIndex.remove(topic->objectIdentifier(), topic.get());
}

// Batches nest: at depth 2 the first call lowers it to 1 and returns, the second reaches 0 and
// removes the queued topics. A call without an open batch leaves the depth at 0.
void VLDDocument::endTopicRemovalBatch()
{
    if (m_topicRemovalBatchDepth > 0)
        --m_topicRemovalBatchDepth;
    if (m_topicRemovalBatchDepth > 0 || m_batchedTopicRemovals.isEmpty())
        return;
    // The queue is emptied before the removal starts, so topics given up during teardown do not
    // end up in the list being worked on. The joint removal is told not to announce, because the
    // notices went out on queuing.
    const QList<TopicPtr> topics = std::exchange(m_batchedTopicRemovals, {});
    m_batchedTopicSet.clear();
    if (topics.size() == 1)
        removePooledTopic(topics.first());
    else
        removeTopicsTogether(topics, false);
}

// Removes several topics with one announcement and one undo step, ignoring those not in the pool.
// `announcing` is true where no earlier notice went out, as on undo of a joint insertion.
void VLDDocument::removeTopicsTogether(const QList<TopicPtr> &topics, bool announcing)
{
    QSet<const VLDTopic *> leaving;
    for (const TopicPtr &topic : topics)
        if (isPooledTopic(topic.get()))
            leaving.insert(topic.get());
    if (leaving.isEmpty())
        return;
    if (announcing) {
        for (const TopicPtr &topic : topics)
            if (leaving.contains(topic.get()))
                VLNotificationCenter::defaultCenter().postNotificationName(TopicWillBeDeletedNotification, topic.get());
    }
    // Gathered in pool order, not in the order asked for: from A, B, C, D, E with D and B leaving,
    // the positions are 1, 3 and the topics B, D. insertTopicsTogether needs this rising order to
    // undo the removal.
    QList<int> positions;
    QList<TopicPtr> removed;
    for (int i = 0; i < m_topics.count(); ++i) {
        if (leaving.contains(m_topics.at(i).get())) {
            positions.append(i);
            removed.append(m_topics.at(i));
        }
    }
    willChange(VLKeyValueChangeKind::Removal, positions, m_topics.key());
    registerUndo<Self>(QString(), [removed, positions](Self &self) { self.insertTopicsTogether(removed, positions); });
    QList<TopicPtr> &members = m_topics.rawMembers();
    members.removeIf([&leaving](const TopicPtr &member) { return leaving.contains(member.get()); });
    for (const TopicPtr &topic : removed)
        m_topicIndex.remove(topic->objectIdentifier(), topic.get());
    didChange(VLKeyValueChangeKind::Removal, positions, m_topics.key());
    // Torn down in the order they were given up.
    for (const TopicPtr &topic : topics)
        if (leaving.contains(topic.get()))
            topic->prepareForDeletion();
}

// Inserts so that topics[i] ends up at positions[i] of the finished list; positions must rise.
// Lists of unequal length are refused without a change. Members are set up and indexed first; then
// their elements are left standing, appended in order, or put before their next neighbour.
void VLDDocument::insertTopicsTogether(const QList<TopicPtr> &topics, const QList<int> &positions)
{
    // Taken at once, so that no pooling the notices below may lead to sees it.
    const bool readTopicsFillContainer = std::exchange(g_readTopicsFillContainer, false);
    if (topics.isEmpty() || topics.size() != positions.size())
        return;
    willChange(VLKeyValueChangeKind::Insertion, positions, m_topics.key());
    registerUndo<Self>(QString(), [topics](Self &self) { self.removeTopicsTogether(topics, true); });
    // The raw list has been moved from and is not usable until it is assigned below, so nothing in
    // between may read it.
    QList<TopicPtr> staying = std::move(m_topics.rawMembers());
    const bool poolWasEmpty = staying.isEmpty();
    if (poolWasEmpty) {
        // The topics alone, in their order: the list is shared rather than
        // copied member by member (a document being read hands over a list
        // it lets go of at once, so nothing is copied later either).
        m_topics.rawMembers() = topics;
    } else {
        // With A, C, E staying and B, D meant for 1 and 3: A goes in, then size 1 calls for B, C
        // follows, size 3 calls for D, and E ends the list.
        QList<TopicPtr> merged;
        merged.reserve(staying.size() + topics.size());
        qsizetype next = 0;
        for (TopicPtr &member : staying) {
            while (next < topics.size() && positions.at(next) == merged.size())
                merged.append(topics.at(next++));
            merged.append(std::move(member));
        }
        // Topics that belong behind the last staying member are added here.
        while (next < topics.size())
            merged.append(topics.at(next++));
        m_topics.rawMembers() = std::move(merged);
    }
    m_topicIndex.reserve(m_topicIndex.size() + topics.size());
    // The index's memory for a topic is asked for a few topics ahead (and
    // the topic itself further ahead), so that a whole document's topics do
    // not wait for memory one by one.
    // Each identifier is parsed once, for its look-ahead, and its key kept
    // until the topic is filed.
    constexpr qsizetype indexAhead = 8;
    struct Parsed
    {
        bool uuid = false;
        TopicKey key;
    };
    // A ring of 16 slots, with parsing 8 topics ahead. At i = 3 topic 11 is parsed into slot 11,
    // and slot 3 is not written again until topic 19 is parsed at i = 11, so a topic's key is
    // still there when it is filed.
    Parsed parsed[2 * indexAhead];
    const auto parse = [&topics, &parsed](qsizetype i) {
        Parsed &slot = parsed[i % (2 * indexAhead)];
        slot.uuid = topics.at(i)->objectIdentifier().key(&slot.key);
        return slot;
    };
    // The main loop parses from topic 8 on, so the first eight, or fewer for a short list, are
    // parsed here.
    for (qsizetype i = 0; i < std::min(indexAhead, topics.size()); ++i)
        parse(i);
    for (qsizetype i = 0; i < topics.size(); ++i) {
        // The topic 16 places ahead is fetched early, since it is parsed 8 steps later. The test
        // keeps the index inside the list.
        if (i + 2 * indexAhead < topics.size())
            __builtin_prefetch(topics.at(i + 2 * indexAhead).get());
        if (i + indexAhead < topics.size()) {
            const Parsed &ahead = parse(i + indexAhead);
            if (ahead.uuid)
                m_topicIndex.prefetch(ahead.key);
        }
        const TopicPtr &topic = topics.at(i);
        topic->setPersistentDocument(persistentDocument());
        topic->startObserving();
        const Parsed &own = parsed[i % (2 * indexAhead)];
        // A topic whose identifier parses as a UUID is filed by its key, which spares making the
        // text; another one is filed by its text.
        m_topicIndex.insert(own.uuid ? QString() : topic->vlObjectId(), own.uuid, own.key, topic.get());
    }
    // Elements from the last to the first, so that each goes in front of a
    // follower already in place.
    const ElementPtr container = memberContainer(element(), m_topics.containerElementName());
    const QList<TopicPtr> &members = m_topics.members();
    // The flag set by populateFromElement vouches for the container's content, so even the check
    // that follows is skipped. didChange is still called, as on each way out from here, to match
    // willChange above.
    if (container && poolWasEmpty && !topics.isEmpty() && readTopicsFillContainer) {
        didChange(VLKeyValueChangeKind::Insertion, positions, m_topics.key());
        return;
    }
    if (container && poolWasEmpty && !topics.isEmpty()) {
        // Elements that already fill the container alone, in this order (a
        // document being read leaves them where the file had them): placing
        // would put each back where it stands.
        std::vector<const VLXMLNode *> standing;
        standing.reserve(size_t(topics.size()));
        for (const TopicPtr &topic : topics)
            standing.push_back(topic->element().get());
        if (container->hasExactlyChildNodes(standing)) {
            didChange(VLKeyValueChangeKind::Insertion, positions, m_topics.key());
            return;
        }
        // Into an empty pool (a document being read) elements that stand
        // nowhere yet: each follows the one before, at the container's end,
        // where the placing below puts them too.
        bool loose = true;
        for (qsizetype j = 0; loose && j < topics.size(); ++j) {
            const ElementPtr &memberElement = topics.at(j)->element();
            loose = !memberElement || !memberElement->hasParent();
        }
        if (loose) {
            // (A topic listed twice stands where it is listed first.)
            for (const TopicPtr &topic : topics)
                if (const ElementPtr &memberElement = topic->element(); memberElement && !memberElement->hasParent())
                    appendElement(container, memberElement);
            didChange(VLKeyValueChangeKind::Insertion, positions, m_topics.key());
            return;
        }
    }
    // With B and D put back among A, C and E, D is placed first and finds E as its follower, then
    // B finds C. If B and C are both new, C is in place by the time B looks for it.
    for (qsizetype j = topics.size() - 1; j >= 0; --j) {
        const ElementPtr memberElement = topics.at(j)->element();
        if (!container || !memberElement)
            continue;
        detachElement(memberElement);
        ElementPtr follower;
        // Members without an element, or with one outside the container, are passed over; when no
        // follower turns up the element goes to the end.
        for (int i = positions.at(j) + 1; i < members.size() && !follower; ++i) {
            const ElementPtr candidate = members.at(i)->element();
            if (candidate && isChildOf(candidate, container))
                follower = candidate;
        }
        if (follower)
            insertElementBefore(container, memberElement, follower);
        else
            appendElement(container, memberElement);
    }
    didChange(VLKeyValueChangeKind::Insertion, positions, m_topics.key());
}

// Notices go out for the whole pool before anything changes, from the last topic to the first. In
// contrast to removeTopic, this also works while the user closes the document.
void VLDDocument::removeAllTopics()
{
    const QList<TopicPtr> all = m_topics.members();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        VLNotificationCenter::defaultCenter().postNotificationName(TopicWillBeDeletedNotification, it->get());
    removeAllMembers(m_topics, &Self::addTopic);
    // Cleared as a whole; insertObject files the topics again when undo adds them.
    m_topicIndex.clear();
}

VLDTopic *VLDDocument::findTopicById(const QString &identifier) const
{
    return firstIndexed(m_topicIndex, m_topics, identifier);
}

VLDTopic *VLDDocument::findTopicById(const TopicKey &key) const
{
    // Takes a key parsed beforehand. Both forms settle repeated identifiers by list position.
    return firstIndexed(m_topicIndex, m_topics, key);
}

// To be called after the topic has its new identifier, with the old one as `former`. remove
// returns 0 for a topic not filed under `former`, which keeps topics outside the pool from
// entering the index here.
void VLDDocument::topicIdentifierChanged(VLDTopic *topic, const QString &former)
{
    if (!topic || former == topic->objectIdentifier() || m_topicIndex.remove(former, topic) == 0)
        return;
    m_topicIndex.insert(topic->objectIdentifier(), topic);
}

// --- Task resources -------------------------------------------------------------------------------

void VLDDocument::insertObject(const TaskResourcePtr &resource, int index)
{
    // The lambda links the resource back to this document; removal takes that link away again.
    insertMember(m_taskResources, resource, index, &Self::removeTaskResource,
                 [this](VLDTaskResource &member) { member.setDocument(this); });
    if (resource)
        m_taskResourceIndex.insert(resource->vlObjectId(), resource.get());
}

void VLDDocument::addTaskResource(const TaskResourcePtr &resource)
{
    insertObject(resource, m_taskResources.count());
}

// Unlike a topic, a resource is not torn down with prepareForDeletion: it stops observing, loses
// its document link, and its element leaves the tree. Undo inserts the same object again at its
// old index.
void VLDDocument::removeTaskResource(const TaskResourcePtr &resource)
{
    const int index = resource ? m_taskResources.indexOf(resource.get()) : -1;
    if (index < 0)
        return;
    const TaskResourcePtr kept = resource;
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Removal, indexes, m_taskResources.key());
    registerUndo<Self>(QString(), [kept, index](Self &self) { self.insertObject(kept, index); });
    m_taskResources.rawMembers().removeAt(index);
    m_taskResourceIndex.remove(kept->vlObjectId(), kept.get());
    kept->stopObserving();
    kept->setDocument(nullptr);
    if (kept->element() && kept->element()->hasParent())
        kept->element()->detach();
    didChange(VLKeyValueChangeKind::Removal, indexes, m_taskResources.key());
}

void VLDDocument::removeAllTaskResources()
{
    const QList<TaskResourcePtr> removed = m_taskResources.members();
    QList<int> indexes;
    for (int i = 0; i < removed.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, m_taskResources.key());
    // Registered backwards, so that undo appends the resources in their former order.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        registerUndo<Self>(QString(), [resource = *it](Self &self) { self.addTaskResource(resource); });
    m_taskResources.rawMembers().clear();
    m_taskResourceIndex.clear();
    QList<ElementPtr> elements;
    // Elements are merely collected here; detachMemberElements takes them out together after the
    // loop.
    for (const TaskResourcePtr &resource : removed) {
        resource->stopObserving();
        resource->setDocument(nullptr);
        elements.append(resource->element());
    }
    detachMemberElements(m_taskResources.containerElementName(), elements);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_taskResources.key());
}

VLDTaskResource *VLDDocument::findTaskResourceById(const QString &identifier) const
{
    return firstIndexed(m_taskResourceIndex, m_taskResources, identifier);
}

// Same contract as topicIdentifierChanged: the new identifier is already set, the old one is
// passed in, and resources outside the pool are ignored.
void VLDDocument::taskResourceIdentifierChanged(VLDTaskResource *resource, const QString &former)
{
    if (!resource || former == resource->vlObjectId() || m_taskResourceIndex.remove(former, resource) == 0)
        return;
    m_taskResourceIndex.insert(resource->vlObjectId(), resource);
}

// The notice names the document as its object, not the resource, and goes out once the resource
// can be found in the pool.
VLDDocument::TaskResourcePtr VLDDocument::createTaskResource()
{
    const TaskResourcePtr resource = VLDTaskResource::initWithDocument(persistentDocument());
    addTaskResource(resource);
    VLNotificationCenter::defaultCenter().postNotificationName(TaskResourceAddedNotification, this);
    return resource;
}

// --- Presentation slides ----------------------------------------------------------------------------

void VLDDocument::insertObject(const SlidePtr &slide, int index)
{
    insertMember(m_presentationSlides, slide, index, &Self::removePresentationSlide);
}

void VLDDocument::addPresentationSlide(const SlidePtr &slide)
{
    insertObject(slide, m_presentationSlides.count());
}

void VLDDocument::removePresentationSlide(const SlidePtr &slide)
{
    removeMember(m_presentationSlides, slide, &Self::insertObject);
}

void VLDDocument::removeAllPresentationSlides()
{
    removeAllMembers(m_presentationSlides, &Self::addPresentationSlide);
}

QList<VLDDocument::SlidePtr> VLDDocument::visiblePresentationSlides() const
{
    // Hidden slides stay in the pool and keep their index there, so a slide's position in this new
    // list can be lower than in the pool.
    QList<SlidePtr> visible;
    for (const SlidePtr &slide : m_presentationSlides.members())
        if (!slide->isHidden())
            visible.append(slide);
    return visible;
}

// --- Style pools (containers in the style sheet) ---------------------------------------------------------

namespace {

std::shared_ptr<VLXMLElement> styleSheetContainer(VLPersistentDocument *document, const QString &name, bool create)
{
    // With `create` false a missing container also comes back as null, which detachFromStyleSheet
    // relies on to stop early.
    if (!document || !document->styleSheetXML())
        return nullptr;
    return VLXML::elementForName(document->styleSheetXML()->rootElement(), name, create);
}

template <class Member>
void detachFromStyleSheet(VLPersistentDocument *document, const QString &containerName,
                          const QList<std::shared_ptr<Member>> &members)
{
    // Member elements leave the container before it is dropped, so none stays tied to a container
    // outside the style sheet. An element that stands elsewhere is not touched.
    const auto container = styleSheetContainer(document, containerName, false);
    if (!container)
        return;
    for (const auto &member : members)
        if (member->element() && member->element()->parent() == container)
            member->element()->detach();
    container->detach();
}

} // namespace

template <class Member>
QVariantList VLDDocument::variantList(const QList<std::shared_ptr<Member>> &members)
{
    // Backs the list-valued forms at the end of the class, keeping the pool's order.
    QVariantList list;
    for (const auto &member : members)
        list.append(variantFromObject(member.get()));
    return list;
}

// A null theme raises, a pooled one is logged and ignored. The theme enters the list before its
// element is placed, because placeMemberElement is given that list and `index` to find the
// position.
void VLDDocument::insertObject(const ThemePtr &theme, int index)
{
    if (!theme)
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("Inserting no object into themes"));
    if (m_themes.contains(theme.get())) {
        // Its element already stands under `themes`; it cannot stand there twice.
        VLLogDebug(QStringLiteral("Themes %1 already contains %2")
                       .arg(QStringLiteral("(%1 themes)").arg(m_themes.count()), theme->description()));
        return;
    }
    checkInsertionIndex(index, m_themes.count(), m_themes.key());
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Insertion, indexes, m_themes.key());
    registerUndo<Self>(QString(), [theme](Self &self) { self.removeTheme(theme); });
    m_themes.rawMembers().insert(index, theme);
    theme->setPersistentDocument(persistentDocument());
    theme->startObserving();
    placeMemberElement(styleSheetRoot(), m_themes.containerElementName(), theme->element(), m_themes.members(), index);
    didChange(VLKeyValueChangeKind::Insertion, indexes, m_themes.key());
}

void VLDDocument::addTheme(const ThemePtr &theme)
{
    insertObject(theme, m_themes.count());
}

// Undo appends the theme and does not restore its index, unlike color sets and font sets. Teardown
// comes after the second announcement.
void VLDDocument::removeTheme(const ThemePtr &theme)
{
    const int index = theme ? m_themes.indexOf(theme.get()) : -1;
    if (index < 0)
        return;
    const ThemePtr kept = theme;
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Removal, indexes, m_themes.key());
    registerUndo<Self>(QString(), [kept](Self &self) { self.addTheme(kept); });
    m_themes.rawMembers().removeAt(index);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_themes.key());
    kept->prepareForDeletion();
}

void VLDDocument::removeAllThemes()
{
    const QList<ThemePtr> removed = m_themes.members();
    QList<int> indexes;
    for (int i = 0; i < removed.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, m_themes.key());
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        registerUndo<Self>(QString(), [theme = *it](Self &self) { self.addTheme(theme); });
    // The list is emptied and the container taken out before any theme is torn down, so the
    // teardown meets a pool that no longer lists the theme.
    m_themes.rawMembers().clear();
    detachFromStyleSheet(persistentDocument(), m_themes.containerElementName(), removed);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_themes.key());
    for (const ThemePtr &theme : removed)
        theme->prepareForDeletion();
}

VLDTheme *VLDDocument::findThemeById(const QString &identifier) const
{
    // The temporary shared pointer ends here, but the pool still owns the theme, so the plain
    // pointer holds as long as the theme stays pooled.
    return sharedTheme(identifier).get();
}

VLDDocument::ThemePtr VLDDocument::sharedTheme(const QString &identifier) const
{
    for (const ThemePtr &theme : m_themes.members())
        if (theme->vlObjectId() == identifier)
            return theme;
    return nullptr;
}

// Drops themes that no map uses. While loading it does nothing, since the themes of maps not yet
// read would look unused.
void VLDDocument::cleanupThemes()
{
    if (isLoading())
        return;
    QList<const VLDTheme *> used;
    for (const MapPtr &map : m_maps.members())
        if (map->theme())
            used.append(map->theme().get());
    // A copy, because removeTheme edits the list.
    const QList<ThemePtr> pool = m_themes.members();
    for (const ThemePtr &theme : pool) {
        if (used.contains(theme.get()))
            continue;
        // As long as there is a map the default theme stays even when unused; without maps it goes
        // like the rest.
        if (!m_maps.isEmpty() && theme->vlObjectId() == VLDefaultThemeId)
            continue;
        removeTheme(theme);
    }
}

// Expects a set that is not pooled yet; unlike for themes, nothing here tests it. Null raises, and
// the index is checked before the change is announced.
void VLDDocument::insertObject(const ColorSetPtr &colorSet, int index)
{
    if (!colorSet)
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("Inserting no object into colorSets"));
    checkInsertionIndex(index, m_colorSets.count(), m_colorSets.key());
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Insertion, indexes, m_colorSets.key());
    registerUndo<Self>(QString(), [colorSet](Self &self) { self.removeColorSet(colorSet); });
    m_colorSets.rawMembers().insert(index, colorSet);
    colorSet->setPersistentDocument(persistentDocument());
    colorSet->startObserving();
    placeMemberElement(styleSheetRoot(), m_colorSets.containerElementName(), colorSet->element(), m_colorSets.members(),
                       index);
    didChange(VLKeyValueChangeKind::Insertion, indexes, m_colorSets.key());
}

void VLDDocument::addColorSet(const ColorSetPtr &colorSet)
{
    insertObject(colorSet, m_colorSets.count());
}

// The set stops observing and is torn down before it leaves the list, the reverse of removeTheme.
// Undo inserts the same object at its former index.
void VLDDocument::removeColorSet(const ColorSetPtr &colorSet)
{
    const int index = colorSet ? m_colorSets.indexOf(colorSet.get()) : -1;
    if (index < 0)
        return;
    const ColorSetPtr kept = colorSet;
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Removal, indexes, m_colorSets.key());
    registerUndo<Self>(QString(), [kept, index](Self &self) { self.insertObject(kept, index); });
    kept->stopObserving();
    kept->prepareForDeletion();
    m_colorSets.rawMembers().removeAt(index);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_colorSets.key());
}

void VLDDocument::removeAllColorSets()
{
    const QList<ColorSetPtr> removed = m_colorSets.members();
    QList<int> indexes;
    for (int i = 0; i < removed.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, m_colorSets.key());
    // Registered from last to first so that undo appends the sets in their former order.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        registerUndo<Self>(QString(), [colorSet = *it](Self &self) { self.addColorSet(colorSet); });
    for (const ColorSetPtr &colorSet : removed) {
        colorSet->stopObserving();
        colorSet->prepareForDeletion();
    }
    m_colorSets.rawMembers().clear();
    detachFromStyleSheet(persistentDocument(), m_colorSets.containerElementName(), removed);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_colorSets.key());
}

VLDColorSet *VLDDocument::findColorSetById(const QString &identifier) const
{
    // The first match wins; loading uses this search to recognise repeated identifiers.
    for (const ColorSetPtr &colorSet : m_colorSets.members())
        if (colorSet->vlObjectId() == identifier)
            return colorSet.get();
    return nullptr;
}

VLDDocument::ColorSetPtr VLDDocument::findColorSetIgnoringId(const VLDColorSet *colorSet) const
{
    if (!colorSet)
        return nullptr;
    // Compares content with the identifier left out, so a caller can share a pooled set in place
    // of adding an equal one.
    for (const ColorSetPtr &member : m_colorSets.members())
        if (member->isEqualToColorSet(colorSet, true))
            return member;
    return nullptr;
}

// Removes the sets that no map refers to, each with its own undo step. The loop walks a copy since
// removeColorSet edits the list. No default set is spared, in contrast to themes.
void VLDDocument::cleanupColorSets()
{
    if (isLoading())
        return;
    QList<const VLDColorSet *> used;
    for (const MapPtr &map : m_maps.members())
        if (map->colorSet())
            used.append(map->colorSet().get());
    const QList<ColorSetPtr> pool = m_colorSets.members();
    for (const ColorSetPtr &colorSet : pool)
        if (!used.contains(colorSet.get()))
            removeColorSet(colorSet);
}

void VLDDocument::insertObject(const FontSetPtr &fontSet, int index)
{
    if (!fontSet)
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("Inserting no object into fontSets"));
    checkInsertionIndex(index, m_fontSets.count(), m_fontSets.key());
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Insertion, indexes, m_fontSets.key());
    registerUndo<Self>(QString(), [fontSet](Self &self) { self.removeFontSet(fontSet); });
    m_fontSets.rawMembers().insert(index, fontSet);
    fontSet->setPersistentDocument(persistentDocument());
    fontSet->startObserving();
    placeMemberElement(styleSheetRoot(), m_fontSets.containerElementName(), fontSet->element(), m_fontSets.members(),
                       index);
    didChange(VLKeyValueChangeKind::Insertion, indexes, m_fontSets.key());
}

void VLDDocument::addFontSet(const FontSetPtr &fontSet)
{
    insertObject(fontSet, m_fontSets.count());
}

// As with color sets, teardown comes before the set leaves the list, and undo restores the index.
void VLDDocument::removeFontSet(const FontSetPtr &fontSet)
{
    const int index = fontSet ? m_fontSets.indexOf(fontSet.get()) : -1;
    if (index < 0)
        return;
    const FontSetPtr kept = fontSet;
    const QList<int> indexes{index};
    willChange(VLKeyValueChangeKind::Removal, indexes, m_fontSets.key());
    registerUndo<Self>(QString(), [kept, index](Self &self) { self.insertObject(kept, index); });
    kept->stopObserving();
    kept->prepareForDeletion();
    m_fontSets.rawMembers().removeAt(index);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_fontSets.key());
}

void VLDDocument::removeAllFontSets()
{
    const QList<FontSetPtr> removed = m_fontSets.members();
    QList<int> indexes;
    for (int i = 0; i < removed.size(); ++i)
        indexes.append(i);
    willChange(VLKeyValueChangeKind::Removal, indexes, m_fontSets.key());
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        registerUndo<Self>(QString(), [fontSet = *it](Self &self) { self.addFontSet(fontSet); });
    for (const FontSetPtr &fontSet : removed) {
        fontSet->stopObserving();
        fontSet->prepareForDeletion();
    }
    m_fontSets.rawMembers().clear();
    // After the teardown the container itself is taken out of the style sheet, once member
    // elements still standing in it have been detached.
    detachFromStyleSheet(persistentDocument(), m_fontSets.containerElementName(), removed);
    didChange(VLKeyValueChangeKind::Removal, indexes, m_fontSets.key());
}

VLDFontSet *VLDDocument::findFontSetById(const QString &identifier) const
{
    for (const FontSetPtr &fontSet : m_fontSets.members())
        if (fontSet->vlObjectId() == identifier)
            return fontSet.get();
    return nullptr;
}

VLDDocument::FontSetPtr VLDDocument::findFontSetIgnoringId(const VLDFontSet *fontSet) const
{
    if (!fontSet)
        return nullptr;
    for (const FontSetPtr &member : m_fontSets.members())
        if (member->isEqualToFontSet(fontSet, true))
            return member;
    return nullptr;
}

void VLDDocument::cleanupFontSets()
{
    // While loading, maps still to come would not count yet, and their font sets would be dropped.
    if (isLoading())
        return;
    QList<const VLDFontSet *> used;
    for (const MapPtr &map : m_maps.members())
        if (map->fontSet())
            used.append(map->fontSet().get());
    const QList<FontSetPtr> pool = m_fontSets.members();
    for (const FontSetPtr &fontSet : pool)
        if (!used.contains(fontSet.get()))
            removeFontSet(fontSet);
}

// --- Property-list values --------------------------------------------------------------------------------

QByteArray VLDDocument::printInfoData() const
{
    // Print settings live in the document's macMetaData and not in the XML tree. A missing key
    // yields an empty array, the same as no document.
    const VLPersistentDocument *document = persistentDocument();
    return document ? document->macMetaData().value(QStringLiteral("printInfoData")).toByteArray() : QByteArray();
}

void VLDDocument::setPrintInfoData(const QByteArray &data)
{
    VLPersistentDocument *document = persistentDocument();
    if (!document)
        return;
    // Null removes the key, whereas an empty but non-null array is stored. No undo step is
    // registered here.
    if (data.isNull())
        document->macMetaData().remove(QStringLiteral("printInfoData"));
    else
        document->macMetaData().insert(QStringLiteral("printInfoData"), data);
}

QByteArray VLDDocument::printInfoSettings() const
{
    const VLPersistentDocument *document = persistentDocument();
    return document ? document->macMetaData().value(QStringLiteral("printInfoSettings")).toByteArray() : QByteArray();
}

void VLDDocument::setPrintInfoSettings(const QByteArray &data)
{
    VLPersistentDocument *document = persistentDocument();
    if (!document)
        return;
    // Same rule as for printInfoData: null erases, anything else replaces.
    if (data.isNull())
        document->macMetaData().remove(QStringLiteral("printInfoSettings"));
    else
        document->macMetaData().insert(QStringLiteral("printInfoSettings"), data);
}

qint64 VLDDocument::spellCheckTag()
{
    // A tag from an earlier run means nothing to this run's checker and could
    // be another open document's; each run asks for its own.
    if (!m_spellCheckTag) {
        // Asked for once and then kept, so repeated calls return the same tag.
        m_spellCheckTag = VLSpellChecker::uniqueSpellDocumentTag();
        VLPersistentDocument *document = persistentDocument();
        const QString key = QStringLiteral("spellCheckTag");
        // A tag already stored is left in place, though this run works with its own.
        if (document && !document->macMetaData().contains(key))
            document->macMetaData().insert(key, *m_spellCheckTag);
    }
    return *m_spellCheckTag;
}

// --- Hooks ------------------------------------------------------------------------------------------------

void VLDDocument::setInspectorUpdater(std::function<void()> updater)
{
    // Replaces the updater for the whole process; an empty function turns the refresh off.
    inspectorUpdater() = std::move(updater);
}

void VLDDocument::immediatelyUpdateInspectors()
{
    // The first call fetches the stored function, the second pair of parentheses runs it.
    if (inspectorUpdater())
        inspectorUpdater()();
}

// --- Key-value forms -----------------------------------------------------------------------------------------

QVariantList VLDDocument::mapsVariant() const
{
    // Built afresh on each call, as are the forms below, so changing the returned list does not
    // touch the pool.
    return variantList(m_maps.members());
}

QVariantList VLDDocument::topicsVariant() const
{
    return variantList(m_topics.members());
}

QVariantList VLDDocument::taskResourcesVariant() const
{
    return variantList(m_taskResources.members());
}

QVariantList VLDDocument::presentationSlidesVariant() const
{
    return variantList(m_presentationSlides.members());
}

QVariantList VLDDocument::themesVariant() const
{
    return variantList(m_themes.members());
}

QVariantList VLDDocument::colorSetsVariant() const
{
    return variantList(m_colorSets.members());
}

QVariantList VLDDocument::fontSetsVariant() const
{
    return variantList(m_fontSets.members());
}

QString VLDDocument::description() const
{
    return VLDataObject::description();
}
