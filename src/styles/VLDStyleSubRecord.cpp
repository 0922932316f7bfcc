/*
 * Supplies what the style sub-records share: the link to the owning style, the treatment of
 * unknown stored words, comparison against defaults, and thumbnail refreshes. The owner is held
 * weakly, and both change reports and the search for the topic node go through it, so a record
 * without a living owner does neither. Observed keys arrive in inheritableValueChangedForKeyPath
 * and leave as a prefixed key path to the owner. Reports about stored values use one program-wide
 * table behind a mutex, with entries kept per document.
 */
#include "styles/VLDStyleSubRecord.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLNumber.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"
#include "styles/VLThemedColor.h"

#include <QHash>
#include <QMutex>
#include <QSet>

VLDStyleSubRecord::VLDStyleSubRecord(Passkey passkey) : VLDataObject(passkey) {}

VLDStyleSubRecord::~VLDStyleSubRecord() = default;

// --- Owner link ------------------------------------------------------------------

void VLDStyleSubRecord::valueDidChange(const QString &)
{
    // The key is not used, so a change of whichever value invalidates the resolved style values.
    VLDTopicNodeStyle::invalidateResolvedStyleValues();
}

void VLDStyleSubRecord::setTopicNodeStyle(const std::shared_ptr<VLDataObject> &style)
{
    const std::shared_ptr<VLDataObject> old = m_topicNodeStyle.lock();
    // Setting the same owner again causes no notification and no undo step. An owner that has
    // already gone locks to null, so clearing it then also ends here.
    if (old == style)
        return;
    const QString key = QStringLiteral("topicNodeStyle");
    willChangeValueForKey(key);
    // The undo step keeps the old owner only weakly: it must not keep a torn
    // down owner alive, and an owner that is gone is restored as none.
    registerUndo<VLDStyleSubRecord>(QString(), [weakOld = std::weak_ptr<VLDataObject>(old)](VLDStyleSubRecord &self) {
        // Undoing goes through this setter again, which registers the opposite step and so
        // provides redo.
        self.setTopicNodeStyle(weakOld.lock());
    });
    m_topicNodeStyle = style;
    didChangeValueForKey(key);
}

VLStyleSubRecordOwner *VLDStyleSubRecord::styleOwner() const
{
    const std::shared_ptr<VLDataObject> owner = m_topicNodeStyle.lock();
    // The raw pointer does not keep the owner alive once this method returns. Callers should use
    // it at once and not store it.
    return owner ? dynamic_cast<VLStyleSubRecordOwner *>(owner.get()) : nullptr;
}

VLDTopicNode *VLDStyleSubRecord::viewRecordTopicNode() const
{
    const std::shared_ptr<VLDataObject> owner = m_topicNodeStyle.lock();
    // A topic map view knows its node directly. Another kind of owner is asked in turn, so the
    // search climbs the chain of owners until one has an answer or the chain ends in null.
    if (const auto *view = qobject_cast<const VLDTopicMapView *>(owner.get()))
        return view->topicNode().get();
    const VLStyleSubRecordOwner *styleOwner =
        owner ? dynamic_cast<const VLStyleSubRecordOwner *>(owner.get()) : nullptr;
    return styleOwner ? styleOwner->viewRecordTopicNode() : nullptr;
}

// --- Stored words outside the lists ------------------------------------------------

namespace {

QMutex &storedWordReportLock()
{
    // A local static is created on first use, so the lock is ready even if a record is read during
    // static initialisation.
    static QMutex lock;
    return lock;
}

QHash<const void *, QSet<QString>> &storedWordReports()
{
    // The addresses serve only as identities and are never followed. Reports without a document
    // share the entry of the null pointer.
    static QHash<const void *, QSet<QString>> reports;
    return reports;
}

} // namespace

bool VLDStyleSubRecord::reportOncePerDocument(const VLPersistentDocument *document, const QString &entry)
{
    QMutexLocker locker(&storedWordReportLock());
    auto &reports = storedWordReports();
    // This has to be asked before the next line, because operator[] inserts an entry for an
    // unknown document.
    const bool known = reports.contains(document);
    QSet<QString> &entries = reports[document];
    if (entries.contains(entry))
        return false;
    entries.insert(entry);
    // Connected only when the document is first seen, so each document gets one clean-up handler
    // and not one for each entry. Without a document there is nothing to connect to, and that
    // entry stays.
    if (!known && document) {
        // Forgotten with the document, so that a new one at the same address
        // reports again.
        const void *key = document;
        // The handler runs after this call has released the lock, so it takes the lock itself. It
        // captures a plain address because the document is already being destroyed when the signal
        // arrives.
        QObject::connect(document, &QObject::destroyed, [key] {
            QMutexLocker inner(&storedWordReportLock());
            storedWordReports().remove(key);
        });
    }
    return true;
}

bool VLDStyleSubRecord::keepsStoredWord(const QString &word, const QString &key)
{
    const QString entry = key + QLatin1Char('=') + word;
    // A word once kept stays acceptable after reading has ended, so setting it again, as an undo
    // step may, does not raise. If "Blob" was read for shapeType, the entry is shapeType=Blob; the
    // same word under another key is not covered.
    if (m_keptStoredWords && m_keptStoredWords->contains(entry))
        return true;
    // Outside of reading, a new unknown word is refused, and the calling setter raises.
    if (!m_readingStoredForm)
        return false;
    if (!m_keptStoredWords)
        m_keptStoredWords = std::make_unique<QStringList>();
    // The word is remembered in this record even if the document has already reported it. The
    // report table decides only about logging, not about acceptance.
    m_keptStoredWords->append(entry);
    if (reportOncePerDocument(persistentDocument(), entry)) {
        VLLogAt(VLLogger::loggerNamed(QString::fromLatin1(metaObject()->className())), VLLogLevel::Warn,
                QStringLiteral("The stored value '%1' of %2 is not known; it is kept as it stands, and the "
                               "default is used")
                    .arg(word, key));
    }
    return true;
}

VLDStyleSubRecord::StoredFormReading::StoredFormReading(VLDStyleSubRecord &record)
    : m_record(record), m_wasReading(record.m_readingStoredForm)
{
    // The former state was saved in the initialiser list, so a nested reading of the same record
    // does not end the outer one early.
    record.m_readingStoredForm = true;
}

VLDStyleSubRecord::StoredFormReading::~StoredFormReading()
{
    m_record.m_readingStoredForm = m_wasReading;
}

// --- Defaults and comparison ------------------------------------------------------

void VLDStyleSubRecord::raiseUnknownKey(const QString &key)
{
    VLException::raise(
        QStringLiteral("Unknown key exception"),
        QStringLiteral("%1 request for default value for key: %2").arg(QStringLiteral("defaultValueForKey:"), key));
}

bool VLDStyleSubRecord::valuesEqual(const QVariant &value, const QVariant &other)
{
    // Null equals nothing here, not even another null. fieldDiffers sorts out absent values before
    // it relies on this.
    if (value.isNull() || other.isNull())
        return false;
    if (value.metaType() == QMetaType::fromType<VLThemedColor>()) {
        return other.metaType() == QMetaType::fromType<VLThemedColor>()
               && value.value<VLThemedColor>().isEqualToThemedColor(other.value<VLThemedColor>());
    }
    // A text equals only another text, so "5" does not match the number 5 through a conversion.
    if (value.typeId() == QMetaType::QString)
        return other.typeId() == QMetaType::QString && value.toString() == other.toString();
    if (VLNumber::isNumber(value))
        return VLNumber::safeIsEqualToNumber(value, other);
    return value == other;
}

bool VLDStyleSubRecord::fieldDiffers(const QVariant &mine, const QVariant &theirs, const QVariant &defaultValue)
{
    // The check has a direction. With a default of 5.0, null against 5.0 does not differ and null
    // against 8.0 does, but a value of 5.0 set here differs from null there.
    if (!mine.isNull())
        return !valuesEqual(mine, theirs);
    return !theirs.isNull() && !valuesEqual(theirs, defaultValue);
}

bool VLDStyleSubRecord::isEmptyStyle() const
{
    // This record is the left side of the comparison, so a value set explicitly to its default
    // still makes it non-empty. A class that makes no empty record is never reported as empty.
    const std::shared_ptr<VLDStyleSubRecord> fresh = makeEmptyRecord();
    return fresh && isEqual(fresh.get());
}

// --- Lifecycle ------------------------------------------------------------------------

void VLDStyleSubRecord::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    // The link is cleared before the base tears the record down, since doing so notifies observers
    // and registers an undo step.
    clearOwnerLinks();
    VLDataObject::prepareForDeletion();
}

void VLDStyleSubRecord::clearOwnerLinks()
{
    // Going through the setter lets undo of the deletion restore the owner, provided it still
    // exists.
    setTopicNodeStyle(nullptr);
}

void VLDStyleSubRecord::observeKeysForOwner(const QStringList &keys)
{
    // The record observes itself, so a change made through any setter that notifies for the key
    // reaches the owner.
    for (const QString &key : keys)
        addObserver(this, key, &VLDStyleSubRecord::inheritableValueChangedForKeyPath);
}

void VLDStyleSubRecord::inheritableValueChangedForKeyPath(const QString &keyPath, VLObject *object,
                                                          const VLKeyValueChange &change, const QVariant &userInfo)
{
    Q_UNUSED(object);
    Q_UNUSED(change);
    Q_UNUSED(userInfo);
    const QString prefix = ownerKeyPathPrefix();
    // An empty prefix switches forwarding off for a class.
    if (prefix.isEmpty())
        return;
    if (VLStyleSubRecordOwner *owner = styleOwner())
        owner->propertyChanged(prefix + QLatin1Char('.') + keyPath);
}

// --- Thumbnails ---------------------------------------------------------------------

VLDTopicNode *VLDStyleSubRecord::thumbnailTopicNode() const
{
    const VLPersistentDocument *document = persistentDocument();
    // Both refresh methods start here, so records without a document, such as the blank ones used
    // for comparison, and documents of other types cause no thumbnail work.
    if (!document || document->documentType() != VLPersistentDocument::InteractiveDocumentType)
        return nullptr;
    return viewRecordTopicNode();
}

void VLDStyleSubRecord::invalidateThumbnailsOfMap()
{
    VLDTopicNode *node = thumbnailTopicNode();
    if (!node)
        return;
    QList<VLDTopicNode *> nodes;
    if (const std::shared_ptr<VLDMap> map = node->derivedMap()) {
        nodes = map->allTopicNodes();
    } else {
        // A branch not in a map yet: its topmost node stands for the root.
        std::shared_ptr<VLDTopicNode> top = std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());
        // The walk holds shared pointers, so each node stays alive while its parent is looked up.
        // It ends at the node without a parent.
        while (const std::shared_ptr<VLDTopicNode> parent = top->parent())
            top = parent;
        for (const std::shared_ptr<VLDTopicNode> &each : top->selfAndAllSubtopics())
            nodes.append(each.get());
    }
    // std::as_const keeps the loop from detaching, and so copying, the shared list.
    for (VLDTopicNode *each : std::as_const(nodes))
        VLThumbnailInvalidation::invalidateTopicNode(each);
}

void VLDStyleSubRecord::invalidateThumbnailOfTopic()
{
    VLDTopicNode *node = thumbnailTopicNode();
    if (!node)
        return;
    const std::shared_ptr<VLDMap> map = node->derivedMap();
    // A single topic is refreshed only once its map belongs to a document. The whole-map variant
    // has no such condition and also covers a loose branch.
    if (map && map->document())
        VLThumbnailInvalidation::invalidateTopicNode(node);
}

void VLDStyleSubRecord::invalidateThumbnails(bool wholeMap)
{
    if (wholeMap)
        invalidateThumbnailsOfMap();
    else
        invalidateThumbnailOfTopic();
}

// --- Reading helpers ------------------------------------------------------------------

QVariant VLDStyleSubRecord::numberAttribute(const ElementPtr &element, const QString &name)
{
    // A missing element gives a null value just as absent data does, so callers can pass on the
    // result of a failed lookup.
    return element ? VLNumber::cgFloatNumberFromString(element->attributeForName(name)) : QVariant();
}

QVariant VLDStyleSubRecord::booleanAttribute(const ElementPtr &element, const QString &name)
{
    return element ? VLNumber::booleanNumberFromString(element->attributeForName(name)) : QVariant();
}

QVariant VLDStyleSubRecord::integerAttribute(const ElementPtr &element, const QString &name)
{
    return element ? VLNumber::integerNumberFromString(element->attributeForName(name)) : QVariant();
}

QString VLDStyleSubRecord::textAttribute(const ElementPtr &element, const QString &name)
{
    if (!element)
        return QString();
    const QString text = element->attributeForName(name);
    // Empty and missing attributes both become null, the one form of "none" that the comparisons
    // recognise.
    return text.isEmpty() ? QString() : text;
}

// --- Key-value forms ---------------------------------------------------------------------

QVariant VLDStyleSubRecord::colorVariant(const std::optional<VLThemedColor> &color)
{
    // An absent colour has to become a null QVariant, because that is what fieldDiffers takes as
    // unset.
    return color ? QVariant::fromValue(*color) : QVariant();
}

QVariant VLDStyleSubRecord::textVariant(const QString &text)
{
    // A QVariant that holds a null QString is not null itself. Without this step an absent text
    // would count as a set value in fieldDiffers.
    return text.isNull() ? QVariant() : QVariant(text);
}

QString VLDStyleSubRecord::emptyAsNull(const QString &text)
{
    return text.isEmpty() ? QString() : text;
}

bool VLDStyleSubRecord::readColorValue(const QVariant &value, std::optional<VLThemedColor> &color) const
{
    // The return value tells whether the input was understood, not whether there is a colour: null
    // and empty text return true and clear it.
    if (value.metaType() == QMetaType::fromType<VLThemedColor>()) {
        color = value.value<VLThemedColor>();
        return true;
    }
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty())) {
        color = std::nullopt;
        return true;
    }
    // Only text is parsed. Other types, a number for instance, take the failure path below, where
    // the caller's colour is left as it was.
    const std::optional<VLThemedColor> read =
        value.typeId() == QMetaType::QString ? VLThemedColor::themedColorFromAttributeRepresentation(value.toString())
                                             : std::nullopt;
    if (!read) {
        // Logged under the concrete record's class, as its own setters log.
        VLLogAt(VLLogger::loggerNamed(QString::fromLatin1(metaObject()->className())), VLLogLevel::Warn,
                QStringLiteral("%1 is no themed colour; %2 keeps its colour").arg(value.toString(), description()));
        return false;
    }
    color = read;
    return true;
}
