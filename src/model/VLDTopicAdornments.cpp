/*
 * Keeps a topic's adornments, attachments, edge images and screenplay settings in step with the
 * topic's XML element. Each change runs in one order: announce it, register the inverse with the
 * undo manager, alter memory and element, then announce the end. An inverse calls the same methods
 * again, so undoing registers its own opposite, which serves as redo. Both record lists share one
 * template that works on references to the stored list. The populate methods read the element and
 * pass the values through the ordinary setters, so loading is announced, and recorded too while
 * the undo manager records.
 */
#include "model/VLDTopicAdornments.h"

#include "document/VLResourceManager.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLDAdornment.h"
#include "model/VLDAttachment.h"
#include "model/VLDResource.h"
#include "model/VLDTopicContentHost.h"
#include "model/VLDataObject.h"
#include "platform/VLException.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"


namespace {

const QString AdornmentsKey = QStringLiteral("adornments");
const QString AttachmentsKey = QStringLiteral("attachments");
const QString AdornmentsName = QStringLiteral("adornments");
const QString AttachmentsName = QStringLiteral("attachments");
const QString ScreenwriterName = QStringLiteral("screenwriter");

// Pairs the key announced to observers with the name of the XML child that stores that side's
// reference.
struct SideInfo
{
    const char *key;
    const char *child;
};
// Indexed by the Side enum, so the rows must stay in its order: left, right, top, bottom. A
// swapped row would announce one side and save another.
const SideInfo Sides[] = {
    {"imageLeft", "left-image"},
    {"imageRight", "right-image"},
    {"imageTop", "top-image"},
    {"imageBottom", "bottom-image"},
};

// The undo manager of the host, when it records.
VLUndoManager *recordingUndoManager(VLDTopicContentHost &host)
{
    // Null both when there is no manager and when registration is switched off, so callers need a
    // single test before building an undo action.
    VLUndoManager *manager = host.contentObject().undoManager();
    return manager && manager->isUndoRegistrationEnabled() ? manager : nullptr;
}

// One list of records under a container child of the topic element.
template <class Record>
struct RecordList
{
    // The struct is a temporary built for one call and holds references only. Undo actions outlive
    // it, so they must capture records and indexes by value and not this struct.
    VLDTopicContentHost &host;
    // Must be the topic's stored list itself; changes made to a copy would be lost when the call
    // ends.
    QList<std::shared_ptr<Record>> &list;
    const QString &key;
    const QString &containerName;
    // True for adornments, whose changes invalidate the host's thumbnails; false for attachments.
    bool thumbnails;

    VLDataObject &object() { return host.contentObject(); }

    // The target passed back by the manager is ignored, because the action already carries what it
    // needs. It is moved or copied into the closure, so it may be a temporary.
    template <class F>
    void registerUndo(F &&action)
    {
        if (VLUndoManager *manager = recordingUndoManager(host))
            manager->registerUndoWithTarget(object().shared_from_this(), QString(),
                                            [run = std::forward<F>(action)](VLObject &) mutable { run(); });
    }

    // A null record or a bad index is refused before anything is announced or registered. An index
    // equal to the size is valid and appends.
    template <class Removal>
    void insert(const std::shared_ptr<Record> &record, int index, Removal &&removal)
    {
        if (!record)
            VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                               QStringLiteral("Inserting no object into %1").arg(key));
        if (index < 0 || index > list.size())
            VLException::raise(
                QStringLiteral("NSRangeException"),
                QStringLiteral("Index %1 is beyond the bounds 0...%2 of %3").arg(index).arg(list.size()).arg(key));
        const QList<int> indexes = VLObject::singleIndexList(index);
        object().willChange(VLKeyValueChangeKind::Insertion, indexes, key);
        // The inverse finds the record by identity, not by index, so it needs no position.
        registerUndo([removal, record] { removal(record); });
        list.insert(index, record);
        record->setPersistentDocument(object().persistentDocument());
        record->startObserving();
        if (const auto element = record->element()) {
            const auto container = VLXML::elementForName(object().element(), containerName, true);
            if (container) {
                // An element stands under one parent at a time. Detaching comes before the child
                // count is read, so the position below is right even if the element was already in
                // this container.
                if (element->hasParent())
                    element->detach();
                // The container may have fewer children than the list has records, for instance
                // when a record has no element. Index 3 with two children present becomes position
                // 2, the end.
                container->insertChild(element, qMin(index, container->childCount()));
            }
        }
        object().didChange(VLKeyValueChangeKind::Insertion, indexes, key);
        if (thumbnails)
            host.invalidateThumbnails();
    }

    // Leaves the container in the element even when the last record goes; removeAll is what takes
    // it out.
    template <class Insertion>
    void remove(const std::shared_ptr<Record> &record, Insertion &&insertion)
    {
        const int index = record ? int(list.indexOf(record)) : -1;
        if (index < 0)
            return;
        // The caller may pass a reference to the list's own entry, which removeAt would destroy.
        // This copy keeps the record alive for the rest of the method, and the undo action holds
        // it afterwards.
        const std::shared_ptr<Record> kept = record;
        const QList<int> indexes = VLObject::singleIndexList(index);
        object().willChange(VLKeyValueChangeKind::Removal, indexes, key);
        // The index is captured along with the record, so undo puts it back in the same place and
        // not at the end.
        registerUndo([insertion, kept, index] { insertion(kept, index); });
        kept->stopObserving();
        kept->prepareForDeletion();
        list.removeAt(index);
        object().didChange(VLKeyValueChangeKind::Removal, indexes, key);
        if (thumbnails)
            host.invalidateThumbnails();
    }

    template <class Adding>
    void removeAll(Adding &&adding)
    {
        // Nothing held, in the list or in the element: nothing changes.
        const auto heldContainer = VLXML::elementForName(object().element(), containerName);
        if (list.isEmpty() && !heldContainer)
            return;
        // The records are walked through this copy and its size gives the announced indexes, which
        // are empty when only a container is left.
        const QList<std::shared_ptr<Record>> removed = list;
        QList<int> indexes;
        for (int i = 0; i < removed.size(); ++i)
            indexes.append(i);
        object().willChange(VLKeyValueChangeKind::Removal, indexes, key);
        // Undo runs the last registered action first and each action appends. For A, B, C the
        // actions are registered as C, B, A, so undo adds A, B, C and restores the order.
        for (auto it = removed.crbegin(); it != removed.crend(); ++it) {
            const std::shared_ptr<Record> record = *it;
            registerUndo([adding, record] { adding(record); });
            record->stopObserving();
            record->prepareForDeletion();
        }
        list.clear();
        if (const auto &container = heldContainer) {
            // Children come out first, so an element still held by a removed record does not stay
            // tied to the discarded container when undo inserts it again.
            for (const auto &child : container->childElements())
                child->detach();
            container->detach();
        }
        object().didChange(VLKeyValueChangeKind::Removal, indexes, key);
        if (thumbnails)
            host.invalidateThumbnails();
    }
};

} // namespace

// Only binds the reference and calls nothing on the host, which may still be under construction
// because the topic derives from both parts.
VLDTopicAdornments::VLDTopicAdornments(VLDTopicContentHost &host) : m_host(host) {}

VLDTopicAdornments::~VLDTopicAdornments() = default;

std::shared_ptr<VLXMLElement> VLDTopicAdornments::ownElement() const
{
    return m_host.contentObject().element();
}

// The counterpart of RecordList::registerUndo for changes outside that template: moves, edge
// images and the screenplay. The actions passed in capture this object by pointer.
template <class F>
void VLDTopicAdornments::registerAdornmentUndo(F &&action)
{
    if (VLUndoManager *manager = recordingUndoManager(m_host))
        manager->registerUndoWithTarget(m_host.contentObject().shared_from_this(), QString(),
                                        [run = std::forward<F>(action)](VLObject &) mutable { run(); });
}

// --- Adornments -------------------------------------------------------------------

void VLDTopicAdornments::insertObject(const AdornmentPtr &adornment, int index)
{
    // write() creates the held data when this is the first record.
    RecordList<VLDAdornment>{m_host, m_held.write().adornments, AdornmentsKey, AdornmentsName, true}.insert(
        adornment, index, [this](const AdornmentPtr &record) { removeAdornment(record); });
}

void VLDTopicAdornments::addAdornment(const AdornmentPtr &adornment)
{
    insertObject(adornment, int(adornments().size()));
}

void VLDTopicAdornments::removeAdornment(const AdornmentPtr &adornment)
{
    // made() gives null while nothing is held, so a removal on an untouched topic does not create
    // the held data.
    Held *held = m_held.made();
    if (!held)
        return;
    RecordList<VLDAdornment>{m_host, held->adornments, AdornmentsKey, AdornmentsName, true}.remove(
        adornment, [this](const AdornmentPtr &record, int index) { insertObject(record, index); });
}

void VLDTopicAdornments::removeAllAdornments()
{
    // Without any record held, only a saved container may be left to go.
    QList<AdornmentPtr> none;
    // Both branches are lvalues of the same type, so the conditional yields the stored list
    // itself. Replacing `none` with a temporary would yield a copy, and the clearing would miss
    // the topic's list.
    RecordList<VLDAdornment>{m_host, m_held.isMade() ? m_held.write().adornments : none, AdornmentsKey, AdornmentsName,
                             true}
        .removeAll([this](const AdornmentPtr &record) { addAdornment(record); });
}

// The target counts positions after the record is taken out. With A, B, C, D, moving 1 to 9 clamps
// the target to 3 and gives A, C, D, B; the inverse moves 3 back to 1. A negative target does
// nothing.
void VLDTopicAdornments::moveAdornmentFromIndex(int from, int to)
{
    const int count = int(adornments().size());
    if (from == to || from < 0 || from >= count || to < 0)
        return;
    // Past the end means the last place; the inverse moves back from there.
    const int target = qMin(to, count - 1);
    VLDataObject &object = m_host.contentObject();
    object.willChangeValueForKey(AdornmentsKey);
    registerAdornmentUndo([this, from, target] { moveAdornmentFromIndex(target, from); });
    m_held.write().adornments.move(from, target);
    const auto container = VLXML::elementForName(object.element(), AdornmentsName, true);
    if (container) {
        // The elements are held here while they are detached, reordered in the same way as the
        // list, and then handed back as the container's children.
        std::vector<std::shared_ptr<VLXMLElement>> elements = container->elementsForName(u"adornment");
        for (const auto &element : elements)
            element->detach();
        // The container may hold fewer elements than the list has records. Then there is nothing
        // to move at this position, and the elements go back in their old order.
        if (from < int(elements.size())) {
            // Copied before the erase, which would otherwise drop the entry being moved.
            const auto moved = elements.at(size_t(from));
            elements.erase(elements.begin() + from);
            elements.insert(elements.begin() + qMin(size_t(target), elements.size()), moved);
        }
        container->setChildren(elements);
    }
    object.didChangeValueForKey(AdornmentsKey);
}

// --- Attachments -----------------------------------------------------------------------

void VLDTopicAdornments::insertObject(const AttachmentPtr &attachment, int index)
{
    // The final false leaves thumbnails alone when attachments change.
    RecordList<VLDAttachment>{m_host, m_held.write().attachments, AttachmentsKey, AttachmentsName, false}.insert(
        attachment, index, [this](const AttachmentPtr &record) { removeAttachment(record); });
}

void VLDTopicAdornments::addAttachment(const AttachmentPtr &attachment)
{
    insertObject(attachment, int(attachments().size()));
}

void VLDTopicAdornments::removeAttachment(const AttachmentPtr &attachment)
{
    Held *held = m_held.made();
    if (!held)
        return;
    RecordList<VLDAttachment>{m_host, held->attachments, AttachmentsKey, AttachmentsName, false}.remove(
        attachment, [this](const AttachmentPtr &record, int index) { insertObject(record, index); });
}

void VLDTopicAdornments::removeAllAttachments()
{
    QList<AttachmentPtr> none;
    // As with adornments, `none` stands in for the list so that clearing an untouched topic
    // creates no held data but still drops a saved container.
    RecordList<VLDAttachment>{m_host, m_held.isMade() ? m_held.write().attachments : none, AttachmentsKey,
                              AttachmentsName, false}
        .removeAll([this](const AttachmentPtr &record) { addAttachment(record); });
}

// --- Edge images -------------------------------------------------------------------------

void VLDTopicAdornments::setEdgeImage(Side side, const ResourcePtr &resource)
{
    // Compares the pointer as passed, before the counterpart is looked up. Clearing a side that is
    // already empty ends here and makes neither held data nor an XML child.
    if (resource == held().images[side])
        return;
    ResourcePtr &field = m_held.write().images[side];
    VLDataObject &object = m_host.contentObject();
    const ResourcePtr counterpart = VLDResource::registeredCounterpart(object.persistentDocument(), resource);
    const QString key = QString::fromLatin1(Sides[side].key);
    object.willChangeValueForKey(key);
    // The old resource is copied into the action before the field is overwritten below.
    registerAdornmentUndo([this, side, old = field] { setEdgeImage(side, old); });
    // The use count follows the field: the resource leaving gives up one use and the one arriving
    // gains one. If both are the same object, the count ends where it began.
    if (field)
        field->decrementUsageCount();
    field = counterpart;
    if (field)
        field->incrementUsageCount();
    if (const auto child = VLXML::elementForName(object.element(), QString::fromLatin1(Sides[side].child), true)) {
        // Removed first, so that clearing an image leaves the child without a reference, which
        // loading reads as no image.
        child->removeAttributeForName(u"resource-ref");
        if (field)
            child->setAttribute(QStringLiteral("resource-ref"), field->vlObjectId());
    }
    object.didChangeValueForKey(key);
    m_host.invalidateThumbnails();
}

void VLDTopicAdornments::setImageLeft(const ResourcePtr &resource)
{
    setEdgeImage(EdgeLeft, resource);
}

void VLDTopicAdornments::setImageRight(const ResourcePtr &resource)
{
    setEdgeImage(EdgeRight, resource);
}

void VLDTopicAdornments::setImageTop(const ResourcePtr &resource)
{
    setEdgeImage(EdgeTop, resource);
}

void VLDTopicAdornments::setImageBottom(const ResourcePtr &resource)
{
    setEdgeImage(EdgeBottom, resource);
}

// --- Screenplay fragment --------------------------------------------------------------------

std::shared_ptr<VLXMLElement> VLDTopicAdornments::screenwriterElement() const
{
    // No copy is cached; the topic's element is the only store of the fragment, so each call looks
    // it up.
    return VLXML::elementForName(ownElement(), ScreenwriterName);
}

void VLDTopicAdornments::setScreenwriterElement(const std::shared_ptr<VLXMLElement> &screenwriter)
{
    // This pointer keeps the old fragment alive once it is detached. Having no parent then, the
    // same element can be adopted again by undo without a copy.
    const std::shared_ptr<VLXMLElement> stored = screenwriterElement();
    if ((!stored && !screenwriter) || (stored && screenwriter && stored->isEqual(*screenwriter)))
        return;
    std::shared_ptr<VLXMLElement> adopted = screenwriter;
    if (adopted && adopted->hasParent())
        adopted = adopted->copy();
    VLDataObject &object = m_host.contentObject();
    const QString key = QStringLiteral("screenwriterElement");
    object.willChangeValueForKey(key);
    registerAdornmentUndo([this, stored] { setScreenwriterElement(stored); });
    if (stored)
        stored->detach();
    // Added as the last child, so a replaced fragment may change place among its siblings; lookup
    // goes by name and does not depend on position.
    if (adopted && object.element())
        object.element()->addChild(adopted);
    object.didChangeValueForKey(key);
    m_host.invalidateThumbnails();
}

QString VLDTopicAdornments::plainTextScreenwriterScript() const
{
    return VLXML::extractStringFromScreenwriterScriptElement(screenwriterElement());
}

void VLDTopicAdornments::setPrintScreenWriterText(const QVariant &print)
{
    // A reference into the held data, so the undo action below takes its own copy of the value
    // before the write replaces it.
    const QVariant &stored = held().printScreenWriterText;
    if (!print.isNull() && VLNumber::safeIsEqualToNumber(print, stored))
        return;
    VLDataObject &object = m_host.contentObject();
    const QString key = QStringLiteral("printScreenWriterText");
    object.willChangeValueForKey(key);
    registerAdornmentUndo([this, old = stored] { setPrintScreenWriterText(old); });
    // Storing null on an untouched topic would create held data just to keep a default, so that
    // case is skipped.
    if (m_held.isMade() || !print.isNull())
        m_held.write().printScreenWriterText = print;
    if (const auto element = object.element()) {
        // Dropped before the new value is tested, so a value without a boolean text leaves no
        // attribute behind.
        element->removeAttributeForName(u"print-screenwriter-text");
        const QString text = VLNumber::booleanStringValue(print);
        if (!text.isNull())
            element->setAttribute(QStringLiteral("print-screenwriter-text"), text);
    }
    object.didChangeValueForKey(key);
    m_host.invalidateThumbnails();
}

// --- Loading and teardown ------------------------------------------------------------------------

void VLDTopicAdornments::populatePrintScreenWriterTextFromElement()
{
    const auto element = ownElement();
    setPrintScreenWriterText(
        VLNumber::booleanNumberFromString(element ? element->attributeForName(u"print-screenwriter-text") : QString()));
}

void VLDTopicAdornments::populateScreenwriterFromElement()
{
    // The copy must be taken before the fragment is cleared. Clearing first also matters: setting
    // an equal fragment over the saved one would return early and announce nothing.
    const std::shared_ptr<VLXMLElement> saved = screenwriterElement();
    const std::shared_ptr<VLXMLElement> copy = saved ? saved->copy() : nullptr;
    setScreenwriterElement(nullptr);
    setScreenwriterElement(copy);
}

void VLDTopicAdornments::populateAdornmentsAndAttachmentsFromElement()
{
    const auto element = ownElement();
    VLPersistentDocument *document = m_host.contentObject().persistentDocument();

    // Gathered before removeAllAdornments, which empties and detaches the container. The pointers
    // keep the elements alive until new records take them over, and the first one added makes a
    // fresh container.
    std::vector<std::shared_ptr<VLXMLElement>> adornmentElements;
    if (const auto container = VLXML::elementForName(element, AdornmentsName))
        adornmentElements = container->elementsForName(u"adornment");
    removeAllAdornments();
    for (const auto &saved : adornmentElements) {
        saved->detach();
        addAdornment(VLDAdornment::initWithElement(saved, document));
    }

    // The same order as for adornments: collect, clear, then add in saved order.
    std::vector<std::shared_ptr<VLXMLElement>> attachmentElements;
    if (const auto container = VLXML::elementForName(element, AttachmentsName))
        attachmentElements = container->elementsForName(u"attachment");
    removeAllAttachments();
    for (const auto &saved : attachmentElements) {
        saved->detach();
        addAttachment(VLDAttachment::initWithElement(saved, document));
    }
}

void VLDTopicAdornments::populateEdgeImagesFromElement()
{
    const auto element = ownElement();
    VLResourceManager *manager =
        VLResourceManager::resourceManagerForDocument(m_host.contentObject().persistentDocument());
    // Relies on the Side values running from 0 to 3 without gaps, in step with the table of sides.
    for (int side = EdgeLeft; side <= EdgeBottom; ++side) {
        const auto child = VLXML::elementForName(element, QString::fromLatin1(Sides[side].child));
        const QString reference = child ? child->attributeForName(u"resource-ref") : QString();
        // Without a manager or a reference the side is set to null. If the side holds no image
        // yet, the setter returns at once and leaves the saved reference in the element untouched.
        setEdgeImage(Side(side), manager && !reference.isEmpty() ? manager->findResourceById(reference) : nullptr);
    }
}

// Goes through the ordinary removers and setters, so the images' use counts are given up and undo
// can restore each part, last cleared first. The screenplay fragment and its print setting are not
// touched.
void VLDTopicAdornments::prepareAdornmentsForDeletion()
{
    removeAllAdornments();
    removeAllAttachments();
    setImageLeft(nullptr);
    setImageRight(nullptr);
    setImageTop(nullptr);
    setImageBottom(nullptr);
}
