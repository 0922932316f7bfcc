#include "model/VLDataObject.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLCancellation.h"
#include "foundation/VLDate.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "model/VLStringPointConverter.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include <cstring>

VL_LOGGER(VLDataObject)

// --- Attribute forms ---------------------------------------------------------

namespace VLAttributeForm {

QString text(const QString &value)
{
    return value;
}

QString booleanNumber(const QVariant &value)
{
    return VLNumber::booleanStringValue(value);
}

QString boolean(bool value)
{
    return VLNumber::booleanStringValue(value);
}

QString cgFloatNumber(const QVariant &value)
{
    return VLNumber::cgFloatStringValue(value);
}

QString cgFloat(double value)
{
    return VLNumber::cgFloatStringValue(value);
}

QString integerNumber(const QVariant &value)
{
    return VLNumber::integerStringValue(value);
}

QString integer(qint64 value)
{
    return VLNumber::integerStringValue(value);
}

QString date(const QDateTime &value)
{
    return VLDate::vlStringValue(value);
}

QString point(const QPointF &value)
{
    return VLStringPointConverter::stringFromPoint(value);
}

QString reference(const VLDataObject *target)
{
    return target ? target->vlObjectId() : QString();
}

} // namespace VLAttributeForm

// --- Creation ------------------------------------------------------------------

const QString VLDataObject::ElementKey = QStringLiteral("element");
const QString VLDataObject::ClassNameKey = QStringLiteral("className");
const QString VLDataObject::DocAddressKey = QStringLiteral("docAddress");

VLDataObject::VLDataObject(Passkey) {}

VLDataObject::~VLDataObject()
{
    releaseObservations();
    // The element is this object's saved form: it leaves the tree with it.
    if (m_element && m_element->hasParent())
        m_element->detach();
}

void VLDataObject::runReleaseChecks(VLDataObject *object) noexcept
{
    // Release goes on whatever a subclass's stopObserving does.
    try {
        object->releaseObservations();
    } catch (const std::exception &e) {
        VLLogError(
            QStringLiteral("Exception while releasing %1: %2").arg(object->className(), QString::fromUtf8(e.what())));
    }
}

void VLDataObject::releaseObservations()
{
    if (m_releaseChecked)
        return;
    m_releaseChecked = true;
    if (m_registered)
        stopObserving();
    if (!m_observedNames.read().isEmpty()) {
        QStringList names = m_observedNames.read();
        names.sort();
        VLLogWarn(QStringLiteral("Deallocating while object %1 is registered for %2")
                      .arg(description(), QStringLiteral("{(%1)}").arg(names.join(QStringLiteral(", ")))));
        stopObserving();
        removeNotificationCenterObserver();
    }
    // Registrations of observers that have ended go with this unremarked.
    if (hasObservers())
        warnAboutRemainingObservations();
}

void VLDataObject::warnAboutRemainingObservations()
{
    VLLogWarn(QStringLiteral("Deallocating %1 while observers are still registered with it:").arg(className()));
    VLLogWarn(allVLKVOObservations().join(QLatin1Char('\n')));
    stopObserving();
    if (hasObservers()) {
        VLLogWarn(QStringLiteral("Still failed to remove observers:"));
        VLLogWarn(observationInfo().join(QLatin1Char('\n')));
    }
}

std::shared_ptr<VLDataObject> VLDataObject::init()
{
    VLException::raise(
        QStringLiteral("SubclassError"),
        QStringLiteral("Subclasses must be instantiated with either initWithDocument: or initWithElement:inDocument:"));
}

namespace {

// An object made to be read from a saved element is set up first, which
// wants an element of its own, and then takes the saved one: the element of
// the set-up is thrown away at once.  Rather than make one per object (a
// large map reads dozens per topic), stand-ins are lent from a few kept for
// the thread and given back, emptied, once the saved element is in place.
// Each is lent to one object at a time, so objects made while another is
// set up never share one.
thread_local std::vector<VLDataObject::ElementPtr> t_standInElements;

VLDataObject::ElementPtr borrowStandInElement()
{
    if (t_standInElements.empty())
        return VLXMLElement::initWithName(QString());
    VLDataObject::ElementPtr element = std::move(t_standInElements.back());
    t_standInElements.pop_back();
    return element;
}

void returnStandInElement(VLDataObject::ElementPtr element)
{
    // Held elsewhere too (something kept it), or too many kept: let it go.
    if (!element || element.use_count() > 1 || element->hasParent() || t_standInElements.size() >= 16)
        return;
    if (element->attributeCount() > 0)
        element->setAttributes({});
    if (element->childCount() > 0)
        element->setChildren(std::vector<VLDataObject::ElementPtr>());
    t_standInElements.push_back(std::move(element));
}

} // namespace

void VLDataObject::setUpWithDocument(VLPersistentDocument *document)
{
    m_persistentDocument = document;
    m_holdsStandInElement = m_madeForLoading;
    m_element = m_madeForLoading ? borrowStandInElement() : VLXMLElement::initWithName(QString());
    if (QStringList *names = m_observedNames.made())
        names->clear();
    m_registered = false;
    m_isBeingRemoved = false;
}

void VLDataObject::adoptSavedElement(const ElementPtr &element)
{
    ElementPtr setUpElement = std::exchange(m_element, element);
    if (std::exchange(m_holdsStandInElement, false))
        returnStandInElement(std::move(setUpElement));
    populateFromElement();
    if (QStringList *names = m_observedNames.made())
        names->clear();
}

QString VLDataObject::generateUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QStringList VLDataObject::generateUUIDs(qsizetype count)
{
    QStringList identifiers;
    if (count <= 0)
        return identifiers;
    // The random bits of all of them drawn at once, then written out as
    // generateUUID writes one: random (version 4) identifiers, upper case.
    std::vector<quint32> random(size_t(count) * 4);
    QRandomGenerator::system()->fillRange(random.data(), qsizetype(random.size()));
    static constexpr char digits[] = "0123456789ABCDEF";
    identifiers.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        uchar bytes[16];
        std::memcpy(bytes, random.data() + i * 4, sizeof bytes);
        bytes[6] = uchar((bytes[6] & 0x0F) | 0x40);
        bytes[8] = uchar((bytes[8] & 0x3F) | 0x80);
        QString identifier(36, Qt::Uninitialized);
        QChar *out = identifier.data();
        for (int b = 0; b < 16; ++b) {
            if (b == 4 || b == 6 || b == 8 || b == 10)
                *out++ = QLatin1Char('-');
            *out++ = QLatin1Char(digits[bytes[b] >> 4]);
            *out++ = QLatin1Char(digits[bytes[b] & 0x0F]);
        }
        identifiers.append(std::move(identifier));
    }
    return identifiers;
}

// --- Loading -------------------------------------------------------------------

namespace {
std::atomic<bool> s_readsWrittenFormsDirectly{true};
} // namespace

bool VLDataObject::readsWrittenFormsDirectly()
{
    return s_readsWrittenFormsDirectly.load(std::memory_order_relaxed);
}

void VLDataObject::setReadsWrittenFormsDirectly(bool direct)
{
    s_readsWrittenFormsDirectly.store(direct, std::memory_order_relaxed);
}

namespace {
thread_local bool t_readingNewBranch = false;
} // namespace

VLDataObject::ReadingNewBranch::ReadingNewBranch() : m_outer(std::exchange(t_readingNewBranch, true)) {}

VLDataObject::ReadingNewBranch::~ReadingNewBranch()
{
    t_readingNewBranch = m_outer;
}

bool VLDataObject::readsAsLoaded(const VLPersistentDocument *document)
{
    return document && (document->isLoadingDocument() || t_readingNewBranch);
}

void VLDataObject::populateFromElement()
{
    VLException::raise(QStringLiteral("LogicError"),
                       QStringLiteral("PopulateFromElement method MUST be overridden by subclasses."));
}

void VLDataObject::loadFromElement(const ElementPtr &element, VLPersistentDocument *document)
{
    m_persistentDocument = document;
    if (element) {
        m_element = element;
    }
    populateFromElement();
    startObserving();
}

// --- Binding -------------------------------------------------------------------

void VLDataObject::setElement(const ElementPtr &element)
{
    m_element = element;
}

VLPersistentDocument *VLDataObject::persistentDocument() const
{
    return static_cast<VLPersistentDocument *>(m_persistentDocument.data());
}

void VLDataObject::setPersistentDocument(VLPersistentDocument *document)
{
    m_persistentDocument = document;
}

VLUndoManager *VLDataObject::undoManager() const
{
    VLPersistentDocument *document = persistentDocument();
    return document ? document->undoManager() : nullptr;
}

// --- Observing -----------------------------------------------------------------

void VLDataObject::startObserving()
{
    m_registered = true;
}

void VLDataObject::stopObserving()
{
    m_registered = false;
    setObservesOwnChanges(false);
    // An object that never subscribed to anything (most of a closing map's)
    // has nothing to end in the centre.
    if (wasLifetimeWatched())
        VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    if (!m_observedNames.read().isEmpty())
        removeNotificationCenterObserver();
}

void VLDataObject::removeNotificationCenterObserver()
{
    if (QStringList *names = m_observedNames.made())
        names->clear();
    VLNotificationCenter::defaultCenter().removeObserver(static_cast<const QObject *>(this));
}

// --- Teardown ------------------------------------------------------------------

void VLDataObject::setIsBeingRemoved(bool isBeingRemoved)
{
    registerUndo<VLDataObject>(QString(),
                               [old = m_isBeingRemoved](VLDataObject &self) { self.setIsBeingRemoved(old); });
    m_isBeingRemoved = isBeingRemoved;
}

void VLDataObject::prepareForDeletion()
{
    if (m_isBeingRemoved)
        return;
    setIsBeingRemoved(true);
    if (isObserving()) {
        registerUndo<VLDataObject>(QString(), [](VLDataObject &self) { self.startObserving(); });
        stopObserving();
    }
    const ElementPtr element = m_element;
    if (element)
        element->detach();
    registerUndo<VLDataObject>(QString(), [element](VLDataObject &self) { self.setElement(element); });
    m_element.reset();
}

// --- Identity ------------------------------------------------------------------

QString VLDataObject::description() const
{
    QString text = className() + QLatin1Char(' ');
    if (answersVlObjectId())
        text += vlObjectId() + QLatin1Char(' ');
    return text + pointerString();
}

// --- Dictionary form -----------------------------------------------------------

QString VLDataObject::copiedElementText(const ElementPtr &detached)
{
    // What a document holding only the element writes, without making the
    // document (moving a large copy into one costs as much as writing it).
    QByteArray text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    text += detached->XMLData(VLXMLNodePrettyPrint);
    text += '\n';
    return QString::fromUtf8(text);
}

bool VLDataObject::declaresForDescendants(const ElementPtr &element)
{
    if (element->name().contains(QLatin1Char(':')))
        return true;
    for (const VLXMLAttribute &attribute : element->attributes()) {
        if (attribute.name.startsWith(QLatin1String("xml")))
            return true;
    }
    return false;
}

QString VLDataObject::elementTextOf(const ElementPtr &element, QStringView leftOutChildName, int ancestorsDeclare)
{
    return QString::fromUtf8(elementDataOf(element, leftOutChildName, ancestorsDeclare));
}

namespace {
// The parent whose ancestors' declarations are known while a
// KnownAncestorDeclarations lives, and what they are.
thread_local const VLXMLElement *t_knownParent = nullptr;
thread_local int t_knownParentDeclares = -1;
} // namespace

VLDataObject::KnownAncestorDeclarations::KnownAncestorDeclarations(const ElementPtr &parent, bool declares)
    : m_outerParent(t_knownParent), m_outerDeclares(t_knownParentDeclares)
{
    t_knownParent = parent.get();
    t_knownParentDeclares = declares ? 1 : 0;
}

VLDataObject::KnownAncestorDeclarations::~KnownAncestorDeclarations()
{
    t_knownParent = m_outerParent;
    t_knownParentDeclares = m_outerDeclares;
}

QByteArray VLDataObject::elementDataOf(const ElementPtr &element, QStringView leftOutChildName, int ancestorsDeclare)
{
    static constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (ancestorsDeclare < 0 && t_knownParent) {
        if (const ElementPtr up = element->parent(); up && up.get() == t_knownParent)
            ancestorsDeclare = t_knownParentDeclares;
    }
    if (ancestorsDeclare < 0) {
        ancestorsDeclare = 0;
        for (ElementPtr up = element->parent(); up && !ancestorsDeclare; up = up->parent())
            ancestorsDeclare = declaresForDescendants(up) ? 1 : 0;
    }
    if (ancestorsDeclare) {
        // An ancestor's namespace or white-space declarations reach into the
        // element; its text is then that of a copy, which carries them.
        ElementPtr copy = element->copy();
        if (!leftOutChildName.isEmpty()) {
            for (const ElementPtr &child : copy->elementsForName(leftOutChildName))
                child->detach();
        }
        QByteArray text(declaration, qsizetype(sizeof declaration - 1));
        copy->appendXMLData(text, VLXMLNodePrettyPrint);
        text += '\n';
        return text;
    }
    // Written into one buffer kept for the thread, then copied out at its
    // size: copying many elements makes many small texts, and each would
    // otherwise grow its own buffer step by step.
    thread_local QByteArray buffer;
    buffer.resize(0);
    buffer.append(declaration, qsizetype(sizeof declaration - 1));
    if (leftOutChildName.isEmpty())
        element->appendXMLData(buffer, VLXMLNodePrettyPrint);
    else
        element->appendXMLDataLeavingOutChildElements(buffer, leftOutChildName, VLXMLNodePrettyPrint);
    buffer.append('\n');
    if (buffer.capacity() > 256 * 1024) {
        // A whole branch's text: handed over as it is, not kept for the next.
        QByteArray text;
        text.swap(buffer);
        return text;
    }
    return QByteArray(buffer.constData(), buffer.size());
}

QByteArray VLDataObject::copiedXMLData(const QVariant &value, bool *isText)
{
    const bool text = value.typeId() != QMetaType::QByteArray;
    if (isText)
        *isText = text;
    return text ? value.toString().toUtf8() : value.toByteArray();
}

VLDataObject::ElementPtr VLDataObject::parseCopiedXML(const QVariant &value, bool tidy, VLError *error)
{
    const VLXMLNodeOptions options = tidy ? VLXMLNodeOptions(VLXMLDocumentTidyXML) : VLXMLNodeOptionsNone;
    const bool bytes = value.typeId() == QMetaType::QByteArray;
    std::shared_ptr<VLXMLDocument> document;
    if (bytes && vlAmbientCancelFlag()) {
        // Work that may be cancelled (a map image job reading its copy of a
        // map) reads the bytes a piece at a time, and a cancel stops the
        // parse between two pieces.
        const QByteArray data = value.toByteArray();
        qsizetype offset = 0;
        document = VLXMLDocument::initWithReader(
            [&data, &offset](char *buffer, qint64 size) -> qint64 {
                if (vlIsAmbientWorkCancelled())
                    return -1;
                const qsizetype count = std::min(qsizetype(size), data.size() - offset);
                std::memcpy(buffer, data.constData() + offset, size_t(count));
                offset += count;
                return count;
            },
            options, error);
    } else {
        // Bytes made here are UTF-8 and say so; a text from elsewhere is read
        // whatever encoding its declaration names.
        document = bytes ? VLXMLDocument::initWithData(value.toByteArray(), options, error)
                         : VLXMLDocument::initWithXMLString(value.toString(), options, error);
    }
    ElementPtr root = document ? document->rootElement() : nullptr;
    if (root)
        root->detach();
    return root;
}

QVariantMap VLDataObject::copiedTextsAsStrings(const QVariantMap &dictionary)
{
    QVariantMap result = dictionary;
    for (auto it = result.begin(); it != result.end(); ++it) {
        QVariant &value = it.value();
        switch (value.typeId()) {
        case QMetaType::QByteArray:
            value = QString::fromUtf8(value.toByteArray());
            break;
        case QMetaType::QVariantMap:
            value = copiedTextsAsStrings(value.toMap());
            break;
        case QMetaType::QVariantList: {
            QVariantList list = value.toList();
            for (QVariant &item : list) {
                if (item.typeId() == QMetaType::QVariantMap)
                    item = copiedTextsAsStrings(item.toMap());
                else if (item.typeId() == QMetaType::QByteArray)
                    item = QString::fromUtf8(item.toByteArray());
            }
            value = list;
            break;
        }
        default:
            break;
        }
    }
    return result;
}

QVariantMap VLDataObject::dictionaryRepresentation()
{
    if (isEmptyStyle())
        return QVariantMap();
    // Written afresh each time, from the element where it stands: keeping
    // the text with a copy of the element to compare against costs a copy
    // per object copied, and the comparison as much as the writing.
    QVariantMap dictionary;
    if (m_element)
        dictionary.insert(ElementKey, elementDataOf(m_element));
    dictionary.insert(ClassNameKey, className());
    const VLPersistentDocument *document = persistentDocument();
    if (document && document->vellumarDocument())
        dictionary.insert(DocAddressKey, document->documentToken());
    return dictionary;
}

VLDataObject::ElementPtr VLDataObject::extractElementFromDictionary(const QVariantMap &dictionary)
{
    const auto found = dictionary.constFind(ElementKey);
    if (found == dictionary.constEnd() || found->isNull())
        return nullptr;
    VLError error;
    ElementPtr root = parseCopiedXML(*found, true, &error);
    // Cancelled work stopped reading: nothing is wrong with the copy.
    if (!root && vlIsAmbientWorkCancelled())
        return nullptr;
    if (!root) {
        VLLogError(QStringLiteral("Couldn't load copied topic from %1. Error: %2")
                       .arg(found->toString(), error.isNull() ? QStringLiteral("(null)") : error.description()));
        return nullptr;
    }
    return root;
}

bool VLDataObject::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                          VLPersistentDocument *document, ElementPtr withElement)
{
    const VLXMLImpliedContent::LeanAccess lean;
    Q_UNUSED(inSameDocument);
    ElementPtr element = withElement ? withElement : extractElementFromDictionary(dictionary);
    if (!element) {
        if (!vlIsAmbientWorkCancelled())
            VLLogWarn(QStringLiteral("No element to populate %1 from").arg(description()));
        return false;
    }
    m_persistentDocument = document;
    if (element->hasParent())
        element->detach();
    if (m_element && element != m_element) {
        if (const ElementPtr parent = m_element->parent())
            parent->replaceChildAtIndex(m_element->index(), element);
    }
    if (answersVlObjectId()) {
        element->removeAttributeForName(u"id");
        const QString ownId = vlObjectId();
        if (!ownId.isEmpty())
            element->setAttribute(QStringLiteral("id"), ownId);
    }
    loadFromElement(element, document);
    return true;
}

bool VLDataObject::dictionaryIsFromDocument(const QVariantMap &dictionary, const VLPersistentDocument *document)
{
    if (!document)
        return false;
    const QVariant address = dictionary.value(DocAddressKey);
    return address.typeId() == QMetaType::QString && address.toString() == document->documentToken();
}

// --- Element writing -------------------------------------------------------------

void VLDataObject::writeAttribute(const QString &name, const QString &text)
{
    writeAttribute(m_element, name, text);
}

void VLDataObject::writeAttribute(const ElementPtr &element, const QString &name, const QString &text)
{
    if (!element)
        return;
    // Written last, as a fresh write puts it (loading leaves the attributes
    // in the order the setters write them); the attribute is moved rather
    // than made again, and one already holding the text keeps it.
    if (text.isNull())
        element->removeAttributeForName(name);
    else
        element->setAttributeLast(name, text);
}

void VLDataObject::writeChildElement(const QString &name, const ElementPtr &child)
{
    const VLXMLImpliedContent::LeanAccess lean;
    writeChildElement(m_element, name, child);
}

namespace {

// The record of the setter whose write runs on this thread, if any.
thread_local VLDataObject::ReplacedElements *t_replacedElements = nullptr;

} // namespace

VLDataObject::ReplacedElementsScope::ReplacedElementsScope(ReplacedElements *record) : m_previous(t_replacedElements)
{
    t_replacedElements = record;
}

VLDataObject::ReplacedElementsScope::~ReplacedElementsScope()
{
    t_replacedElements = m_previous;
}

void VLDataObject::restoreReplacedElements(const ReplacedElements &record)
{
    const VLXMLImpliedContent::LeanAccess lean;
    for (auto it = record.entries.crbegin(); it != record.entries.crend(); ++it) {
        const ElementPtr &element = it->element;
        if (!element || !it->parent)
            continue; // nothing stood there: what the setter wrote stays
        const ElementPtr current = it->parent->firstElementForName(it->name);
        // The element to stand at the old place: the former one itself where
        // the setter writes fresh copies, else what the setter wrote.
        ElementPtr placed = element;
        if (!current && !record.sameElements)
            continue; // the setter wrote nothing: nothing of another's to bring back
        if (current && current != element) {
            if (record.sameElements)
                current->detach();
            else
                placed = current;
        }
        if (placed->parent() == it->parent && placed->index() == it->index)
            continue;
        if (placed->hasParent())
            placed->detach();
        it->parent->insertChild(placed, qBound(0, it->index, it->parent->childCount()));
    }
}

void VLDataObject::writeChildElement(const ElementPtr &element, const QString &name, const ElementPtr &child)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (!element)
        return;
    const ElementPtr old = element->firstElementForName(name);
    if (ReplacedElements *record = t_replacedElements) {
        bool noted = false;
        for (const auto &entry : record->entries)
            noted = noted || (entry.parent == element && entry.name == name);
        if (!noted)
            record->entries.append({element, name, old, old ? old->index() : -1});
    }
    if (old)
        old->detach();
    if (child) {
        if (child->hasParent())
            child->detach();
        element->addChild(child);
    }
}

QString VLDataObject::attributeValue(const QString &name) const
{
    return m_element ? m_element->attributeForName(name) : QString();
}

VLDataObject::ElementPtr VLDataObject::childElement(const QString &name, bool createNew) const
{
    const VLXMLImpliedContent::LeanAccess lean;
    return VLXML::elementForName(m_element, name, createNew);
}

VLDataObject::ElementPtr VLDataObject::childElementForChange(const QString &name)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (ElementPtr existing = childElement(name))
        return existing;
    ElementPtr made = childElement(name, true);
    undoTakesAwayMadeContainer(made);
    return made;
}

bool VLDataObject::holdsNothing(const ElementPtr &element)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (element->attributeCount() > 0)
        return false;
    for (const auto &child : element->children()) {
        if (const auto childElement = child->asElement()) {
            if (!holdsNothing(childElement))
                return false;
        } else if (!child->stringValue().isEmpty()) {
            return false;
        }
    }
    return true;
}

void VLDataObject::undoTakesAwayMadeContainer(const ElementPtr &made)
{
    if (made)
        registerUndo<VLDataObject>(QString(), [made](VLDataObject &self) { self.takeMadeContainerAway(made); });
}

// The two halves of undoing and redoing a container's making: a redo puts
// the same element back where it stood (a pasted or read record's fields are
// set with undo on, and the redo of the paste brings back the node as it was).
void VLDataObject::takeMadeContainerAway(const ElementPtr &container)
{
    const VLXMLImpliedContent::LeanAccess lean;
    const ElementPtr parent = container->parent();
    if (!parent || !holdsNothing(container))
        return;
    const int index = container->index();
    container->detach();
    registerUndo<VLDataObject>(QString(), [container, parent, index](VLDataObject &self) {
        self.putMadeContainerBack(container, parent, index);
    });
}

void VLDataObject::putMadeContainerBack(const ElementPtr &container, const ElementPtr &parent, int index)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (container->hasParent())
        return;
    parent->insertChild(container, std::min(index, parent->childCount()));
    undoTakesAwayMadeContainer(container);
}

// --- To-many relationships -------------------------------------------------------

void VLDataObject::checkInsertionIndex(int index, int count, const QString &key)
{
    if (index < 0 || index > count)
        VLException::raise(QStringLiteral("NSRangeException"),
                           QStringLiteral("Index %1 is beyond the bounds 0...%2 of %3").arg(index).arg(count).arg(key));
}

void VLDataObject::insertMemberElement(const QString &containerName, const ElementPtr &memberElement, int index)
{
    const VLXMLImpliedContent::LeanAccess lean;
    const ElementPtr container = memberContainer(m_element, containerName);
    if (!container || !memberElement)
        return;
    detachElement(memberElement);
    container->insertChild(memberElement, qBound(0, index, container->childCount()));
}

void VLDataObject::detachMemberElements(const QString &containerName, const QList<ElementPtr> &memberElements)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (!m_element)
        return;
    const ElementPtr container = containerName.isEmpty() ? m_element : VLXML::elementForName(m_element, containerName);
    if (!container)
        return;
    for (const ElementPtr &memberElement : memberElements) {
        if (memberElement && memberElement->parent() == container)
            memberElement->detach();
    }
    if (container != m_element) {
        const int index = container->index();
        container->detach();
        // Runs first on undo: the members go back into the same element, at
        // its old place, not into a new one at the end.
        registerUndo<VLDataObject>(QString(), [container, parent = m_element, index](VLDataObject &self) {
            self.reattachContainer(container, parent, index);
        });
    }
}

bool VLDataObject::registersUndo() const
{
    const VLUndoManager *manager = undoManager();
    return manager && manager->isUndoRegistrationEnabled();
}

void VLDataObject::registerContainerRemovalIfMade(const QString &containerName)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (containerName.isEmpty() || !m_element || !registersUndo() || VLXML::elementForName(m_element, containerName))
        return;
    registerUndo<VLDataObject>(QString(), [containerName](VLDataObject &self) {
        if (const ElementPtr container = VLXML::elementForName(self.element(), containerName))
            self.detachContainerIfEmpty(container);
    });
}

void VLDataObject::detachContainerIfEmpty(const ElementPtr &container)
{
    const VLXMLImpliedContent::LeanAccess lean;
    const ElementPtr parent = container ? container->parent() : nullptr;
    if (!parent || !container->childElements().empty() || container->attributeCount() > 0)
        return;
    const int index = container->index();
    container->detach();
    registerUndo<VLDataObject>(QString(), [container, parent, index](VLDataObject &self) {
        self.reattachContainer(container, parent, index);
    });
}

void VLDataObject::reattachContainer(const ElementPtr &container, const ElementPtr &parent, int index)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (!container || !parent || container->hasParent())
        return;
    parent->insertChild(container, qBound(0, index, parent->childCount()));
    registerUndo<VLDataObject>(QString(), [container](VLDataObject &self) { self.detachContainerIfEmpty(container); });
}

VLDataObject::ElementPtr VLDataObject::memberContainer(const ElementPtr &parent, const QString &containerName)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (!parent)
        return nullptr;
    return containerName.isEmpty() ? parent : VLXML::elementForName(parent, containerName, true);
}

void VLDataObject::detachElement(const ElementPtr &element)
{
    const VLXMLImpliedContent::LeanAccess lean;
    if (element && element->hasParent())
        element->detach();
}

bool VLDataObject::isChildOf(const ElementPtr &element, const ElementPtr &parent)
{
    return element && element->parent() == parent;
}

void VLDataObject::insertElementBefore(const ElementPtr &parent, const ElementPtr &element, const ElementPtr &next)
{
    const VLXMLImpliedContent::LeanAccess lean;
    parent->insertChildBefore(element, next);
}

void VLDataObject::appendElement(const ElementPtr &parent, const ElementPtr &element)
{
    const VLXMLImpliedContent::LeanAccess lean;
    parent->addChild(element);
}
