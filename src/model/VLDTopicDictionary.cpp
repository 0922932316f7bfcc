// The dictionary form of a topic for copy, paste, drag and graft.
//
// A topic's element refers to resources and task resources by identifiers
// that mean nothing in another document, so the dictionary also carries the
// dictionary forms of everything the topic refers to; the paste finds each
// of them again in the target document or rebuilds it there.

#include "model/VLDTopic.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLDate.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLDAdornment.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLHyperlink.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QScopeGuard>
#include <QSet>

#include <algorithm>

VL_LOGGER(VLDTopicDictionary)

const QString VLDTopic::OldObjectIdKey = QStringLiteral("oldObjectId");
const QString VLDTopic::NotesRichTextKey = QStringLiteral("notesRichText");
const QString VLDTopic::RichTextKey = QStringLiteral("richText");
const QString VLDTopic::TitleKey = QStringLiteral("title");
const QString VLDTopic::ResourceLookupDictionaryKey = QStringLiteral("resourceLookupDictionary");
const QString VLDTopic::AdornmentsKey = QStringLiteral("adornments");
const QString VLDTopic::AttachmentsKey = QStringLiteral("attachments");
const QString VLDTopic::TaskResourceAssignmentsKey = QStringLiteral("taskResourceAssignmentsDictionary");

namespace {

using ElementPtr = VLDataObject::ElementPtr;

const QString kXmlSpace = QStringLiteral("xml:space");
const QString kRichTextElementName = QStringLiteral("rich-text");
const QString kTextRun = QStringLiteral("text-run");
const QString kMediaElement = QStringLiteral("media-element");
const QString kResourceRef = QStringLiteral("resource-ref");

struct EdgeSide
{
    const char *key;     // dictionary key
    const char *element; // child of the topic element
    const std::shared_ptr<VLDResource> &(VLDTopicAdornments::*getter)() const;
    void (VLDTopicAdornments::*setter)(const std::shared_ptr<VLDResource> &);
};

// The order in which the dictionary is written (bottom, left, right, top).
const EdgeSide kWrittenSides[] = {
    {"imageBottom", "bottom-image", &VLDTopicAdornments::imageBottom, &VLDTopicAdornments::setImageBottom},
    {"imageLeft", "left-image", &VLDTopicAdornments::imageLeft, &VLDTopicAdornments::setImageLeft},
    {"imageRight", "right-image", &VLDTopicAdornments::imageRight, &VLDTopicAdornments::setImageRight},
    {"imageTop", "top-image", &VLDTopicAdornments::imageTop, &VLDTopicAdornments::setImageTop},
};
// The order in which a paste sets them (left, right, top, bottom).
const EdgeSide kPastedSides[] = {kWrittenSides[1], kWrittenSides[2], kWrittenSides[3], kWrittenSides[0]};

VLResourceManager *storeOf(VLPersistentDocument *document)
{
    return VLResourceManager::resourceManagerForDocument(document);
}

// Puts the resource dictionaries of the images a text embeds into the look-up.
void collectEmbeddedResources(const ElementPtr &richText, VLResourceManager *store, QVariantMap &lookup)
{
    for (const QString &identifier : VLDResource::extractResourceIDsFromRichTextElement(richText)) {
        if (lookup.contains(identifier))
            continue;
        const auto resource = store ? store->findResourceById(identifier) : nullptr;
        if (!resource) {
            VLLogError(QStringLiteral("Could not find resource with identifier %1").arg(identifier));
            continue;
        }
        lookup.insert(identifier, resource->dictionaryRepresentation());
    }
}

// Gives the live text element xml:space="preserve" when it lacks it, so that
// the copied text keeps its white space.
void ensurePreservedSpace(const ElementPtr &richText)
{
    if (!richText || richText->hasAttributeForName(kXmlSpace))
        return;
    VLLogDebug(QStringLiteral("Adding xml space attribute because it didn't exist."));
    richText->setAttribute(kXmlSpace, QStringLiteral("preserve"));
}

// A rich-text element parsed from pasted text, without entities or network
// (the parser repairs what it can).  None for text that gives no element or
// one that is no `rich-text`, with a log line.
ElementPtr parseRichText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray ? value.toByteArray().isEmpty() : value.toString().isEmpty())
        return nullptr;
    VLError error;
    ElementPtr root = VLDataObject::parseCopiedXML(value, true, &error);
    if (!root) {
        VLLogWarn(QStringLiteral("Ignoring pasted text that is no XML: %1")
                      .arg(error.isNull() ? QStringLiteral("(null)") : error.description()));
        return nullptr;
    }
    if (root->name() != kRichTextElementName) {
        VLLogWarn(QStringLiteral("Ignoring pasted text whose root is <%1>, not <rich-text>").arg(root->name()));
        return nullptr;
    }
    return root;
}

// Points the pictures of a pasted text at resources of the target document.
// Only media elements of runs that are direct children of the root are
// rewritten; pictures inside hyperlink groups keep their reference.
void rewriteEmbeddedImages(const ElementPtr &root, const QVariantMap &lookup, bool inSameDocument,
                           VLResourceManager *store)
{
    if (!root || !store)
        return;
    for (const ElementPtr &run : root->elementsForName(kTextRun)) {
        for (const ElementPtr &media : run->elementsForName(kMediaElement)) {
            const QString reference = media->attributeForName(kResourceRef);
            const QVariantMap info = lookup.value(reference).toMap();
            std::shared_ptr<VLDResource> resource;
            if (inSameDocument && !reference.isEmpty())
                resource = store->findResourceById(reference);
            if (!resource && !info.isEmpty())
                resource = store->findOrCreateImageResourceFromInfo(info);
            if (resource) {
                media->setAttribute(kResourceRef, resource->vlObjectId());
            } else {
                VLLogWarn(QStringLiteral("Could not find resource with info %1")
                              .arg(QVariant(info).toString().isEmpty() ? QStringLiteral("(null)")
                                                                       : QVariant(info).toString()));
            }
        }
    }
}

QString attributeText(const ElementPtr &element, QStringView name)
{
    return element ? element->attributeForName(name) : QString();
}

// A value read from pasted text that breaks the model's rules is dropped
// with a warning rather than failing the whole paste.
// False, after the warning, when the call raised.
template <class F>
bool tolerantly(const char *what, F &&call)
{
    try {
        call();
        return true;
    } catch (const VLException &exception) {
        VLLogWarn(QStringLiteral("Ignoring pasted %1: %2").arg(QString::fromLatin1(what), exception.reason()));
        return false;
    }
}

} // namespace

// --- Making the dictionary -----------------------------------------------------------

QVariantMap VLDTopic::dictionaryRepresentation()
{
    // The texts keep their white space; marked before the element's text is
    // taken, so that it says what the title and notes texts say.
    ensurePreservedSpace(m_notesRichTextElement);
    const ElementPtr titleElement = richTextElement();
    ensurePreservedSpace(titleElement);
    QVariantMap dictionary = VLDataObject::dictionaryRepresentation();
    dictionary.insert(OldObjectIdKey, m_vlObjectId.toString());
    VLResourceManager *store = storeOf(persistentDocument());
    QVariantMap lookup;

    if (m_notesRichTextElement) {
        collectEmbeddedResources(m_notesRichTextElement, store, lookup);
        dictionary.insert(NotesRichTextKey, m_notesRichTextElement->XMLData());
    }
    if (titleElement) {
        collectEmbeddedResources(titleElement, store, lookup);
        dictionary.insert(RichTextKey, titleElement->XMLData());
        const QString title = plainTextTitle();
        if (!title.isNull())
            dictionary.insert(TitleKey, title);
    }
    if (!lookup.isEmpty())
        dictionary.insert(ResourceLookupDictionaryKey, lookup);

    QVariantList adornmentForms;
    for (const auto &adornment : adornments())
        adornmentForms.append(adornment->dictionaryRepresentation());
    dictionary.insert(AdornmentsKey, adornmentForms);
    QVariantList attachmentForms;
    for (const auto &attachment : attachments())
        attachmentForms.append(attachment->dictionaryRepresentation());
    dictionary.insert(AttachmentsKey, attachmentForms);

    for (const EdgeSide &side : kWrittenSides) {
        if (const auto &resource = (this->*side.getter)())
            dictionary.insert(QString::fromLatin1(side.key), resource->dictionaryRepresentation());
    }

    QVariantMap assignments;
    for (const auto &resource : taskResourceAssignments()) {
        if (resource)
            assignments.insert(resource->vlObjectId(), resource->dictionaryRepresentation());
    }
    dictionary.insert(TaskResourceAssignmentsKey, assignments);
    return dictionary;
}

// --- Pasting ------------------------------------------------------------------------------

namespace {

// Whether anything below the element refers to a resource, a task resource,
// an adornment or an attachment (which only the dictionary's own forms can
// bring into another document).
bool refersOutside(const ElementPtr &element)
{
    static const QSet<QString> referring{QStringLiteral("adornments"),         QStringLiteral("attachments"),
                                         QStringLiteral("bottom-image"),       QStringLiteral("left-image"),
                                         QStringLiteral("right-image"),        QStringLiteral("top-image"),
                                         QStringLiteral("assigned-resources"), kMediaElement};
    QList<ElementPtr> pending{element};
    while (!pending.isEmpty()) {
        const ElementPtr current = pending.takeLast();
        if (current->hasAttributeForName(kResourceRef))
            return true;
        for (const ElementPtr &child : current->childElements()) {
            if (referring.contains(child->name()))
                return true;
            pending.append(child);
        }
    }
    return false;
}

// The copied text under `key` in place of `current` (a child of `parent`)
// when the element's own copy could lose white space the text keeps.
// `text` is the copied text (null when the dictionary has none).
bool takeCopiedText(const ElementPtr &parent, const ElementPtr &current, const QVariant *text)
{
    if (!current)
        return !text;
    if (!text)
        return false;
    if (current->hasAttributeForName(kXmlSpace))
        return true;
    const ElementPtr copied = parseRichText(*text);
    if (!copied)
        return false;
    parent->replaceChildAtIndex(current->index(), copied);
    return true;
}

} // namespace

namespace {

// What a paste of a topic's dictionary reads, found in one pass over it:
// the copied dictionaries are large and no longer in the cache, and each
// look-up by key walks part of one again.
struct CopiedTopicEntries
{
    const QVariant *element = nullptr;
    const QVariant *richText = nullptr;
    const QVariant *notes = nullptr;
    const QVariant *oldObjectId = nullptr;
    // Something only the dictionary path brings into another document: a
    // resource look-up, adornments, attachments, task resources or images.
    bool refersOutside = false;

    explicit CopiedTopicEntries(const QVariantMap &dictionary)
    {
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
            const QString &key = it.key();
            const QVariant &value = it.value();
            if (key == VLDataObject::ElementKey) {
                element = &value;
            } else if (key == VLDTopic::RichTextKey) {
                richText = &value;
            } else if (key == VLDTopic::NotesRichTextKey) {
                notes = &value;
            } else if (key == VLDTopic::OldObjectIdKey) {
                oldObjectId = &value;
            } else if (key == VLDTopic::ResourceLookupDictionaryKey || key == VLDTopic::TaskResourceAssignmentsKey) {
                refersOutside = refersOutside || !value.toMap().isEmpty();
            } else if (key == VLDTopic::AdornmentsKey || key == VLDTopic::AttachmentsKey) {
                refersOutside = refersOutside || !value.toList().isEmpty();
            } else {
                for (const EdgeSide &side : kWrittenSides) {
                    if (key == QLatin1String(side.key))
                        refersOutside = true;
                }
            }
        }
    }
    bool pastesAsElement() const { return !refersOutside && element && !element->isNull(); }
};

// The copied topics' elements (each a document's text) read in one parse:
// the texts without their declarations, one after another in a wrapper.
// Empty when a text cannot go there (a document type, say) or the whole
// does not read as exactly one element per text; the caller then reads
// each text on its own.
// The parse keeps its names in the dictionary of `target` (the document the
// topics are pasted into), so that they move there without being copied.
// Whether a copied text, read as UTF-8 without a document type, may hold
// what refersOutside looks for: none of its names appears in it otherwise.
bool textMayReferOutside(QByteArrayView text)
{
    static const QByteArray names[] = {"adornments",         "attachments",          "bottom-image",
                                       "left-image",         "right-image",          "top-image",
                                       "assigned-resources", kMediaElement.toUtf8(), kResourceRef.toUtf8()};
    for (const QByteArray &name : names) {
        if (text.contains(name))
            return true;
    }
    return false;
}

// `mayReferOutside` gets, for each text, whether textMayReferOutside.
std::vector<ElementPtr> parseTopicTextsTogether(const QList<QVariant> &texts, VLXMLDocument *target,
                                                std::vector<bool> *mayReferOutside)
{
    static const QByteArrayView declarationStart("<?xml ");
    QByteArray joined("<copied-topics>");
    QList<QByteArray> bodies;
    bodies.reserve(texts.size());
    qsizetype size = joined.size() + 16;
    for (const QVariant &text : texts) {
        bodies.append(VLDataObject::copiedXMLData(text));
        size += bodies.constLast().size();
    }
    joined.reserve(size);
    for (const QByteArray &text : std::as_const(bodies)) {
        QByteArrayView body(text);
        if (body.startsWith(declarationStart)) {
            const qsizetype end = body.indexOf(QByteArrayView("?>"));
            if (end < 0)
                return {};
            body = body.sliced(end + 2);
        }
        if (body.contains(QByteArrayView("<!DOCTYPE")) || body.contains(QByteArrayView("<?xml")))
            return {};
        mayReferOutside->push_back(textMayReferOutside(body));
        joined += body;
    }
    joined += "</copied-topics>";
    // Bytes without a declaration: read as UTF-8, which every body now is.
    const auto document = VLXMLDocument::initWithData(joined, VLXMLNodeOptionsNone, nullptr, target);
    const ElementPtr wrapper = document ? document->rootElement() : nullptr;
    if (!wrapper || wrapper->childCount() != texts.size())
        return {};
    std::vector<ElementPtr> elements = wrapper->childElements();
    if (qsizetype(elements.size()) != texts.size())
        return {};
    for (const ElementPtr &element : elements)
        element->detach();
    return elements;
}

ElementPtr parseTopicText(const QVariant &text)
{
    return VLDataObject::parseCopiedXML(text, true);
}

} // namespace

QList<std::shared_ptr<VLDTopic>> VLDTopic::initForPasteFromDictionaries(const QList<QVariantMap> &dictionaries,
                                                                        VLPersistentDocument *document)
{
    QList<std::shared_ptr<VLDTopic>> topics(dictionaries.size());
    QList<qsizetype> readable;
    QList<QVariant> texts;
    std::vector<CopiedTopicEntries> entries;
    entries.reserve(size_t(dictionaries.size()));
    for (qsizetype i = 0; i < dictionaries.size(); ++i) {
        CopiedTopicEntries found(dictionaries.at(i));
        if (found.pastesAsElement()) {
            readable.append(i);
            texts.append(*found.element);
            entries.push_back(found);
        }
    }
    // Read together, the texts are known to be UTF-8 without a document
    // type, so a text that names nothing refersOutside looks for needs no
    // walk of its element.
    std::vector<bool> mayReferOutside;
    std::vector<ElementPtr> elements =
        parseTopicTextsTogether(texts, document ? document->documentXML().get() : nullptr, &mayReferOutside);
    if (elements.empty() && !texts.isEmpty()) {
        for (const QVariant &text : std::as_const(texts))
            elements.push_back(parseTopicText(text));
        mayReferOutside.assign(elements.size(), true);
    }
    const QStringList identifiers = generateUUIDs(readable.size());
    for (qsizetype k = 0; k < readable.size(); ++k) {
        const CopiedTopicEntries &entry = entries.at(size_t(k));
        const ElementPtr &element = elements.at(size_t(k));
        if (!element || element->name() != QStringLiteral("topic")
            || (mayReferOutside.at(size_t(k)) && refersOutside(element)))
            continue;
        if (!takeCopiedText(element, VLXML::elementForName(element, kRichTextElementName), entry.richText))
            continue;
        const ElementPtr notesWrapper = VLXML::elementForName(element, QStringLiteral("notes"));
        ElementPtr notes;
        if (notesWrapper) {
            const auto children = notesWrapper->childElements();
            if (!children.empty())
                notes = children.front();
        }
        if (!takeCopiedText(notesWrapper, notes, entry.notes))
            continue;
        element->removeAttributeForName(u"id");
        element->setAttribute(QStringLiteral("id"), identifiers.at(k));
        const auto topic = VLDTopic::initWithElement(element, document);
        topic->setOldObjectId(entry.oldObjectId ? entry.oldObjectId->toString() : QString());
        topics[readable.at(k)] = topic;
    }
    return topics;
}

bool VLDTopic::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                      VLPersistentDocument *document, ElementPtr withElement)
{
    // 1. Document, element, old identifier.
    setPersistentDocument(document);
    const ElementPtr source = withElement ? withElement : extractElementFromDictionary(dictionary);
    if (source && source->name() != QStringLiteral("topic"))
        VLLogWarn(
            QStringLiteral("Pasted topic element is <%1>; only the dictionary's texts are used").arg(source->name()));
    const ElementPtr element = source && source->name() == QStringLiteral("topic") ? source : nullptr;
    setOldObjectId(dictionary.value(OldObjectIdKey).toString());
    VLResourceManager *store = storeOf(document);
    VLDDocument *root = document ? document->vellumarDocument() : nullptr;
    const QVariantMap lookup = dictionary.value(ResourceLookupDictionaryKey).toMap();

    // 2.-4. Title, notes; the notice is posted whatever was set.
    if (dictionary.contains(RichTextKey)) {
        const ElementPtr title = parseRichText(dictionary.value(RichTextKey));
        if (!lookup.isEmpty())
            rewriteEmbeddedImages(title, lookup, inSameDocument, store);
        setRichTextElement(title);
    }
    VLNotificationCenter::defaultCenter().postNotificationName(VLRichTextChangedProgrammaticallyNotification, this);
    if (dictionary.contains(NotesRichTextKey)) {
        const ElementPtr notes = parseRichText(dictionary.value(NotesRichTextKey));
        if (!lookup.isEmpty())
            rewriteEmbeddedImages(notes, lookup, inSameDocument, store);
        setNotesRichTextElement(notes);
    }

    // 5. Hyperlinks.
    std::optional<QList<LinkPtr>> links;
    if (const ElementPtr linksElement = VLXML::elementForName(element, QStringLiteral("links"))) {
        QList<LinkPtr> list;
        for (const ElementPtr &item : linksElement->elementsForName(u"link")) {
            if (LinkPtr link = VLHyperlink::objectWithXMLElement(item))
                list.append(link);
        }
        links = list;
    }
    setLinks(links);

    // 6. Task data and assignments.
    if (const ElementPtr task = VLXML::elementForName(element, QStringLiteral("project-task"))) {
        setTaskDuration(VLNumber::cgFloatNumberFromString(attributeText(task, u"duration")));
        if (!tolerantly("duration unit", [&] { setTaskDurationUnit(attributeText(task, u"duration-unit")); }))
            setTaskDurationUnit(QString());
        setTaskEnd(VLDate::vlDateFromString(attributeText(task, u"end-time")));
        setTaskPercentComplete(VLNumber::integerNumberFromString(attributeText(task, u"percentage-complete")));
        setTaskPriority(VLNumber::integerNumberFromString(attributeText(task, u"priority")));
        setTaskStart(VLDate::vlDateFromString(attributeText(task, u"start-time")));
        removeAllTaskResourceAssignments();
        const QVariantMap copiedResources = dictionary.value(TaskResourceAssignmentsKey).toMap();
        if (const ElementPtr assigned = VLXML::elementForName(task, QStringLiteral("assigned-resources"))) {
            for (const ElementPtr &reference : assigned->elementsForName(u"project-resource-ref")) {
                const QString identifier = reference->stringValue();
                if (identifier.isEmpty())
                    continue;
                if (inSameDocument && root) {
                    if (VLDTaskResource *own = root->findTaskResourceById(identifier)) {
                        addTaskResourceAssignment(std::static_pointer_cast<VLDTaskResource>(own->shared_from_this()));
                        continue;
                    }
                }
                const auto made = VLDTaskResource::initWithDocument(document);
                const QVariantMap copied = copiedResources.value(identifier).toMap();
                if (!copied.isEmpty())
                    made->populateFromDictionary(copied, inSameDocument, document);
                std::shared_ptr<VLDTaskResource> assignedResource;
                if (root) {
                    for (const auto &pooled : root->taskResources()) {
                        if (pooled->isEqualToTaskResource(made.get(), true)) {
                            assignedResource = pooled;
                            break;
                        }
                    }
                }
                if (!assignedResource) {
                    if (root)
                        root->addTaskResource(made);
                    assignedResource = made;
                }
                addTaskResourceAssignment(assignedResource);
            }
        }
    } else {
        const bool hadTaskData = childElement(QStringLiteral("project-task")) != nullptr;
        setTaskDuration(QVariant());
        setTaskDurationUnit(QString());
        setTaskEnd(QDateTime());
        setTaskPercentComplete(QVariant());
        setTaskPriority(QVariant());
        setTaskStart(QDateTime());
        // Clearing makes an empty `project-task`; a topic without task data
        // keeps its element as it was.
        // Undoably, so that a redo of the paste takes it away again.
        const ElementPtr emptyTask = childElement(QStringLiteral("project-task"));
        if (!hadTaskData && emptyTask && emptyTask->attributeCount() == 0 && emptyTask->childCount() == 0)
            detachContainerIfEmpty(emptyTask);
    }

    // 7. Checkbox and screenplay printing.
    setShowCheckbox(VLNumber::booleanNumberFromString(attributeText(element, u"show-checkbox")));
    setAutomaticCheckbox(VLNumber::booleanNumberFromString(attributeText(element, u"automatic-checkbox")));
    if (!tolerantly("checked state", [&] {
            setRealCheckedState(VLNumber::checkedStateNumberFromString(attributeText(element, u"checked-state")));
        }))
        setRealCheckedState(QVariant());
    setPrintScreenWriterText(VLNumber::booleanNumberFromString(attributeText(element, u"print-screenwriter-text")));

    // 8. Screenplay fragment.
    const ElementPtr screenwriter = VLXML::elementForName(element, QStringLiteral("screenwriter"));
    setScreenwriterElement(screenwriter ? screenwriter->copy() : nullptr);

    // 9. The same calendar items as the copied topic.
    setICalEventId(attributeText(element, u"ical-event-id"));
    setICalTaskId(attributeText(element, u"ical-task-id"));
    setICalEventCalendarId(attributeText(element, u"ical-event-calendar-id"));
    setICalTaskCalendarId(attributeText(element, u"ical-task-calendar-id"));

    // 10.-11. Adornments and attachments: element k is paired with entry k;
    // when the counts differ only the pairs that exist are pasted.
    removeAllAdornments();
    {
        std::vector<ElementPtr> elements;
        if (const ElementPtr list = VLXML::elementForName(element, QStringLiteral("adornments")))
            elements = list->elementsForName(u"adornment");
        const QVariantList forms = dictionary.value(AdornmentsKey).toList();
        if (qsizetype(elements.size()) != forms.size())
            VLLogError(QStringLiteral("Error in paste dictionary for adornments"));
        const qsizetype pairs = std::min(qsizetype(elements.size()), forms.size());
        for (qsizetype k = 0; k < pairs; ++k) {
            const ElementPtr &item = elements.at(size_t(k));
            item->detach();
            const auto adornment = VLDAdornment::initWithDocument(document);
            adornment->populateFromDictionary(forms.at(k).toMap(), inSameDocument, document, item);
            addAdornment(adornment);
        }
    }
    removeAllAttachments();
    {
        std::vector<ElementPtr> elements;
        if (const ElementPtr list = VLXML::elementForName(element, QStringLiteral("attachments")))
            elements = list->elementsForName(u"attachment");
        const QVariantList forms = dictionary.value(AttachmentsKey).toList();
        if (qsizetype(elements.size()) != forms.size())
            VLLogError(QStringLiteral("Error in paste dictionary for attachments"));
        const qsizetype pairs = std::min(qsizetype(elements.size()), forms.size());
        for (qsizetype k = 0; k < pairs; ++k) {
            const ElementPtr &item = elements.at(size_t(k));
            item->detach();
            const auto attachment = VLDAttachment::initWithDocument(document);
            attachment->populateFromDictionary(forms.at(k).toMap(), inSameDocument, document, item);
            addAttachment(attachment);
        }
    }

    // 12. Edge images.
    for (const EdgeSide &side : kPastedSides) {
        const QString key = QString::fromLatin1(side.key);
        const QVariantMap info = dictionary.value(key).toMap();
        std::shared_ptr<VLDResource> resource;
        if (store) {
            if (inSameDocument) {
                const ElementPtr child = VLXML::elementForName(element, QString::fromLatin1(side.element));
                const QString reference = attributeText(child, kResourceRef);
                if (!reference.isEmpty())
                    resource = store->findResourceById(reference);
            }
            if (!resource && !info.isEmpty())
                resource = store->findOrCreateImageResourceFromInfo(info);
        }
        if (resource || (this->*side.getter)())
            (this->*side.setter)(resource);
    }
    return true;
}
