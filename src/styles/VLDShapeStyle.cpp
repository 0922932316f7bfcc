/*
 * Holds the shape values of a topic and its boundary and keeps them in step with two group
 * elements under the record's own XML element. Reading runs through the public setters, so a value
 * from a file takes the same path as an edit: normalise, check the word, fetch the group element,
 * store the field and write the attribute, then refresh thumbnails. Most of that path is shared in
 * setGroupAttribute, while the corner styles follow it by hand because they are written as child
 * elements. Comparison works on effective values, with defaultValueForKey as the source of what an
 * absent value means. The record keeps words and seed indexes it cannot draw, and separate static
 * helpers turn them into something drawable.
 */
#include "styles/VLDShapeStyle.h"

#include "foundation/VLKVONotification.h"
#include "foundation/VLXML.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"
#include "styles/VLStyleRecordValues.h"

#include <QSet>

#include <algorithm>
#include <mutex>

VL_LOGGER(VLDShapeStyle)

namespace {

// Names of elements in the saved form. Changing one makes values stored under the old name read as
// absent.
const QString ShapeElementName = QStringLiteral("shape-style");
const QString BoundaryGroupName = QStringLiteral("boundary-shape-style");
const QString TopicGroupName = QStringLiteral("topic-shape-style");
const QString CornerStylesElementName = QStringLiteral("corner-styles");
const QString CornerStyleElementName = QStringLiteral("corner-style");

// Keys for change notification, defaults and observing. They are spelled like the Q_PROPERTY names
// of the class and differ from the XML attribute names: the key shapeCornerAmount is stored as
// corner-amount.
const QString BoundaryCloudSeedIndexKey = QStringLiteral("boundaryCloudSeedIndex");
const QString BoundaryCornerAmountKey = QStringLiteral("boundaryCornerAmount");
const QString BoundaryMarginKey = QStringLiteral("boundaryMargin");
const QString BoundaryShapeTypeKey = QStringLiteral("boundaryShapeType");
const QString ShapeChildrenInheritValuesKey = QStringLiteral("childrenInheritValues");
const QString CloudSeedIndexKey = QStringLiteral("cloudSeedIndex");
const QString CornerStylesKey = QStringLiteral("cornerStyles");
const QString ShapeCornerAmountKey = QStringLiteral("shapeCornerAmount");
const QString ShapeTypeKey = QStringLiteral("shapeType");

// The cloud-seed-index, corner-amount and type attributes occur in both groups. Only the group
// element they sit on tells a boundary value from a topic value, so a setter must pass the
// matching group name.
const QString CloudSeedIndexAttribute = QStringLiteral("cloud-seed-index");
const QString CornerAmountAttribute = QStringLiteral("corner-amount");
const QString MarginAttribute = QStringLiteral("margin");
const QString TypeAttribute = QStringLiteral("type");
const QString ShapeChildrenInheritValuesAttribute = QStringLiteral("children-inherit-values");

// These serve both as answers of defaultValueForKey and as the effective types in
// isEqualToShapeStyle. Line is also what drawableShapeType falls back to.
const QString DefaultShapeType = QStringLiteral("Line");
const QString DefaultBoundaryShapeType = QStringLiteral("RoundedOutline");


} // namespace

VLDShapeStyle::VLDShapeStyle(Passkey passkey) : VLDStyleSubRecord(passkey) {}

VLDShapeStyle::~VLDShapeStyle() = default;

std::shared_ptr<VLDShapeStyle> VLDShapeStyle::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDShapeStyle>(document);
}

std::shared_ptr<VLDShapeStyle> VLDShapeStyle::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDShapeStyle>(element, document);
}

void VLDShapeStyle::setUpWithDocument(VLPersistentDocument *document)
{
    // The base runs first because the next step needs element() to exist.
    VLDStyleSubRecord::setUpWithDocument(document);
    element()->setName(ShapeElementName);
    // Lists of these values may also be written and read by class name.
    VLCornerStyle::registerValueClass();
    // The fields are assigned directly rather than through the setters, so a new record starts
    // without group children and without thumbnail refreshes.
    for (QVariant *field : {&m_boundaryCloudSeedIndex, &m_boundaryCornerAmount, &m_boundaryMargin,
                            &m_childrenInheritValues, &m_cloudSeedIndex, &m_shapeCornerAmount})
        *field = QVariant();
    // A null text means no type. The comparison and description test isNull(), so the field must
    // never hold an empty but non-null text.
    m_boundaryShapeType = QString();
    m_shapeType = QString();
    m_cornerStyles.reset();
}

std::shared_ptr<VLDStyleSubRecord> VLDShapeStyle::makeEmptyRecord() const
{
    // The blank record belongs to no document. isEmptyStyle compares against it, so each value
    // must start out absent here.
    return initWithDocument(nullptr);
}

QVariant VLDShapeStyle::cloudSeedIndexFromFile(const QVariant &index, const QString &what) const
{
    // A missing attribute stays null, which is different from a stored index of 0.
    if (index.isNull())
        return index;
    // Kept as it stands, so that the file saves unchanged; the typed
    // accessors read an index outside 0...19 as the default.
    const qint64 stored = index.toLongLong();
    // Clamping is used only as a range test. An index of 25 clamps to 19, which differs, so one
    // warning is logged for the entry boundaryCloudSeedIndex=25 and 25 itself is returned. The
    // range test stands first because reportOncePerDocument records the entry as a side effect.
    if (clampedCloudSeedIndex(stored) != stored
        && reportOncePerDocument(persistentDocument(), QStringLiteral("%1CloudSeedIndex=%2").arg(what).arg(stored))) {
        VLLogWarn(
            QStringLiteral("The %1 cloud seed index %2 is outside 0...19; the default is used").arg(what).arg(stored));
    }
    return QVariant::fromValue<qint64>(stored);
}

void VLDShapeStyle::populateFromElement()
{
    // While this object lives, keepsStoredWord accepts unknown type words instead of letting the
    // setters raise. Its destructor ends that state even when a setter throws.
    const StoredFormReading reading(*this);
    const ElementPtr own = element();
    // A record without an element takes the same branch as one without the group, so its old
    // values are cleared rather than left over.
    if (const ElementPtr boundary = own ? VLXML::elementForName(own, BoundaryGroupName) : nullptr) {
        setBoundaryCloudSeedIndex(
            cloudSeedIndexFromFile(integerAttribute(boundary, CloudSeedIndexAttribute), QStringLiteral("boundary")));
        setBoundaryCornerAmount(numberAttribute(boundary, CornerAmountAttribute));
        setBoundaryMargin(numberAttribute(boundary, MarginAttribute));
        // An attribute that is missing or empty needs no test here, because the setter turns empty
        // text into null.
        setBoundaryShapeType(boundary->attributeForName(TypeAttribute));
    } else {
        setBoundaryCloudSeedIndex(QVariant());
        setBoundaryCornerAmount(QVariant());
        setBoundaryMargin(QVariant());
        setBoundaryShapeType(QString());
    }

    if (const ElementPtr topic = own ? VLXML::elementForName(own, TopicGroupName) : nullptr) {
        // The flag is set before the other topic values because their setters read it to decide
        // how far a thumbnail refresh reaches.
        setChildrenInheritValues(booleanAttribute(topic, ShapeChildrenInheritValuesAttribute));
        setCloudSeedIndex(
            cloudSeedIndexFromFile(integerAttribute(topic, CloudSeedIndexAttribute), QStringLiteral("topic")));
        if (const ElementPtr corners = VLXML::elementForName(topic, CornerStylesElementName)) {
            // An empty corner-styles element gives a list that is present but has no entries. The
            // comparison tells this apart from no list at all.
            VLCornerStyleList list;
            for (const auto &child : corners->elementsForName(CornerStyleElementName)) {
                // A child that yields no corner style is skipped, so the positions of the
                // following corners move up by one.
                if (auto corner = VLCornerStyle::objectWithXMLElement(child))
                    list.append(corner);
            }
            setCornerStyles(list);
        }
        setShapeCornerAmount(numberAttribute(topic, CornerAmountAttribute));
        setShapeType(topic->attributeForName(TypeAttribute));
        // A word of the list that cannot be drawn ("AngledRectangle"); one
        // outside the list has been reported as it was kept.
        if (!m_shapeType.isNull() && shapeTypes().contains(m_shapeType) && !isDrawableShapeType(m_shapeType)
            && reportOncePerDocument(persistentDocument(), ShapeTypeKey + QLatin1Char('=') + m_shapeType)) {
            // The report check is the last operand of the condition, so an entry such as
            // shapeType=AngledRectangle is recorded only when the warning is really due. It shares
            // its table with keepsStoredWord, but the entries cannot clash, since that method is
            // asked only about words outside the list.
            VLLogWarn(QStringLiteral("The topic shape '%1' cannot be drawn; it is kept, and drawn as '%2'")
                          .arg(m_shapeType, DefaultShapeType));
        }
    } else {
        setChildrenInheritValues(QVariant());
        setCloudSeedIndex(QVariant());
        setCornerStyles(std::nullopt);
        setShapeCornerAmount(QVariant());
        setShapeType(QString());
    }
}

// --- Values --------------------------------------------------------------------------------

template <class Arg, class Form>
void VLDShapeStyle::setGroupAttribute(void (VLDShapeStyle::*setter)(Arg), const QString &key, std::decay_t<Arg> &field,
                                      const std::decay_t<Arg> &value, const QString &groupName,
                                      const QString &attributeName, Form form, Refresh refresh)
{
    // The group is fetched before the value is stored because the writer below captures it. This
    // also means that clearing a value creates the group.
    const ElementPtr group = childElementForChange(groupName);
    // The setter, key and field travel together and must name the same value. The writer uses the
    // value handed to it, and form turns that into the attribute's text.
    setValue(setter, key, field, value,
             [&](const std::decay_t<Arg> &stored) { writeAttribute(group, attributeName, form(stored)); });
    // This comes after the field has been stored, since ByInheritFlag looks at the current flag.
    // It runs whether or not the new value differs from the old one.
    refreshThumbnails(refresh);
}

void VLDShapeStyle::refreshThumbnails(Refresh refresh)
{
    switch (refresh) {
    case Refresh::Topic:
        invalidateThumbnailOfTopic();
        break;
    case Refresh::Map:
        invalidateThumbnailsOfMap();
        break;
    case Refresh::ByInheritFlag:
        // A null flag converts to false, so an absent flag refreshes just this topic, in line with
        // its default.
        invalidateThumbnails(m_childrenInheritValues.toBool());
        break;
    }
}

void VLDShapeStyle::setBoundaryCloudSeedIndex(const QVariant &index)
{
    // Boundary values are not handed on to children, so their setters refresh this topic alone,
    // whatever the inherit flag says.
    setGroupAttribute(&VLDShapeStyle::setBoundaryCloudSeedIndex, BoundaryCloudSeedIndexKey, m_boundaryCloudSeedIndex,
                      VLStyleRecordValues::integer(index, BoundaryCloudSeedIndexKey), BoundaryGroupName,
                      CloudSeedIndexAttribute, VLAttributeForm::integerNumber, Refresh::Topic);
}

void VLDShapeStyle::setBoundaryCornerAmount(const QVariant &amount)
{
    setGroupAttribute(&VLDShapeStyle::setBoundaryCornerAmount, BoundaryCornerAmountKey, m_boundaryCornerAmount,
                      VLStyleRecordValues::number(amount, BoundaryCornerAmountKey), BoundaryGroupName,
                      CornerAmountAttribute, VLAttributeForm::cgFloatNumber, Refresh::Topic);
}

void VLDShapeStyle::setBoundaryMargin(const QVariant &margin)
{
    setGroupAttribute(&VLDShapeStyle::setBoundaryMargin, BoundaryMarginKey, m_boundaryMargin,
                      VLStyleRecordValues::number(margin, BoundaryMarginKey), BoundaryGroupName, MarginAttribute,
                      VLAttributeForm::cgFloatNumber, Refresh::Topic);
}

void VLDShapeStyle::setBoundaryShapeType(const QString &boundaryShapeType)
{
    // Empty text becomes null here, so that "no type" has a single form in the field, in
    // comparison and in the written attribute.
    const QString word = boundaryShapeType.isEmpty() ? QString() : boundaryShapeType;
    // keepsStoredWord is asked last because it may record the word and log. The check stands ahead
    // of setGroupAttribute, so a refused word leaves field and element untouched.
    if (!word.isNull() && !boundaryShapeTypes().contains(word) && !keepsStoredWord(word, BoundaryShapeTypeKey)) {
        // The message spells out the words by hand. It has to be changed together with
        // boundaryShapeTypes().
        VLException::raise(QStringLiteral("BoundaryShapeType"),
                           QStringLiteral("Boundary shape type '%1' is not valid. Valid values are "
                                          "Rectangle|RoundedRectangle|ChamferedRectangle|Outline|RoundedOutline|"
                                          "ChamferedOutline|Cloud")
                               .arg(word));
    }
    setGroupAttribute(&VLDShapeStyle::setBoundaryShapeType, BoundaryShapeTypeKey, m_boundaryShapeType, word,
                      BoundaryGroupName, TypeAttribute, VLAttributeForm::text, Refresh::Topic);
}

void VLDShapeStyle::setChildrenInheritValues(const QVariant &childrenInheritValues)
{
    // The whole map is refreshed whatever the new value is. With ByInheritFlag, switching from
    // true to false would see the new false and refresh only this topic, leaving the children with
    // thumbnails drawn from inherited values.
    setGroupAttribute(&VLDShapeStyle::setChildrenInheritValues, ShapeChildrenInheritValuesKey, m_childrenInheritValues,
                      VLStyleRecordValues::boolean(childrenInheritValues, ShapeChildrenInheritValuesKey),
                      TopicGroupName, ShapeChildrenInheritValuesAttribute, VLAttributeForm::booleanNumber,
                      Refresh::Map);
}

void VLDShapeStyle::setCloudSeedIndex(const QVariant &index)
{
    // With the inherit flag on, the children show this value too, so the refresh then covers the
    // map. Corner styles, corner amount and shape type follow the same rule.
    setGroupAttribute(&VLDShapeStyle::setCloudSeedIndex, CloudSeedIndexKey, m_cloudSeedIndex,
                      VLStyleRecordValues::integer(index, CloudSeedIndexKey), TopicGroupName, CloudSeedIndexAttribute,
                      VLAttributeForm::integerNumber, Refresh::ByInheritFlag);
}

void VLDShapeStyle::setCornerStyles(const std::optional<VLCornerStyleList> &cornerStyles)
{
    std::optional<VLCornerStyleList> list;
    if (cornerStyles) {
        list = VLCornerStyleList();
        for (const auto &corner : *cornerStyles) {
            // Null entries are dropped here because the writer below calls each corner without
            // testing it.
            if (corner)
                list->append(corner);
        }
    }
    const ElementPtr group = childElementForChange(TopicGroupName);
    setValue(&VLDShapeStyle::setCornerStyles, CornerStylesKey, m_cornerStyles, list,
             [&group](const std::optional<VLCornerStyleList> &stored) {
                 // An absent list passes a null element on, while an empty list passes a
                 // corner-styles element without children. populateFromElement reads the latter
                 // back as an empty list, so the two states survive saving.
                 ElementPtr corners;
                 if (stored) {
                     corners = VLXMLElement::initWithName(CornerStylesElementName);
                     for (const auto &corner : *stored)
                         corners->addChild(corner->freshXMLElementNamed(CornerStyleElementName));
                 }
                 writeChildElement(group, CornerStylesElementName, corners);
             });
    refreshThumbnails(Refresh::ByInheritFlag);
}

QVariant VLDShapeStyle::cornerStylesValue() const
{
    // An absent list becomes a null value and an empty list becomes an empty QVariantList.
    // setCornerStylesValue relies on this difference to restore the same state.
    if (!m_cornerStyles)
        return QVariant();
    QVariantList list;
    for (const auto &corner : *m_cornerStyles)
        list.append(QVariant::fromValue(corner));
    return list;
}

void VLDShapeStyle::setCornerStylesValue(const QVariant &value)
{
    if (value.isNull()) {
        setCornerStyles(std::nullopt);
        return;
    }
    VLCornerStyleList list;
    for (const QVariant &entry : value.toList()) {
        // An entry of another type converts to a null pointer and is skipped. A value that is not
        // a list at all gives an empty list, not an absent one.
        if (const auto corner = entry.value<std::shared_ptr<VLCornerStyle>>())
            list.append(corner);
    }
    setCornerStyles(list);
}

void VLDShapeStyle::setShapeCornerAmount(const QVariant &amount)
{
    setGroupAttribute(&VLDShapeStyle::setShapeCornerAmount, ShapeCornerAmountKey, m_shapeCornerAmount,
                      VLStyleRecordValues::number(amount, ShapeCornerAmountKey), TopicGroupName, CornerAmountAttribute,
                      VLAttributeForm::cgFloatNumber, Refresh::ByInheritFlag);
}

void VLDShapeStyle::setShapeType(const QString &shapeType)
{
    // As with the boundary type, "none" must be null before the word is checked and stored.
    const QString word = shapeType.isEmpty() ? QString() : shapeType;
    // AngledRectangle passes this test although it is not drawable. Being accepted and being
    // drawable are separate questions, answered by shapeTypes() and isDrawableShapeType().
    if (!word.isNull() && !shapeTypes().contains(word) && !keepsStoredWord(word, ShapeTypeKey)) {
        // These words repeat shapeTypes() by hand, so a new shape has to be added in both places.
        VLException::raise(QStringLiteral("ShapeType"),
                           QStringLiteral("Shape type '%1' is not valid. Valid values are "
                                          "Rectangle|Line|Flexiline|Oval|Cloud|ParallelogramLeft|ParallelogramRight|"
                                          "RoundedRectangle|ChamferedRectangle|AngledRectangle|ArrowLeft|ArrowRight|"
                                          "Custom")
                               .arg(word));
    }
    setGroupAttribute(&VLDShapeStyle::setShapeType, ShapeTypeKey, m_shapeType, word, TopicGroupName, TypeAttribute,
                      VLAttributeForm::text, Refresh::ByInheritFlag);
}

// --- Comparison -----------------------------------------------------------------------------

bool VLDShapeStyle::isEqualToShapeStyle(const VLDataObject *other) const
{
    // A null pointer or a record of another class fails the cast and counts as different.
    const auto *that = dynamic_cast<const VLDShapeStyle *>(other);
    if (!that)
        return false;
    // An absent topic type counts as Line, which uses none of the detail values. They are compared
    // all the same in that case, so a record that holds only a corner amount is not mistaken for
    // an empty one.
    const bool ownShapeAbsent = m_shapeType.isNull();
    const QString shape = ownShapeAbsent ? DefaultShapeType : m_shapeType;
    const QString boundary = m_boundaryShapeType.isNull() ? DefaultBoundaryShapeType : m_boundaryShapeType;

    // The types are compared before the details, so this record's type alone can decide which
    // details matter. For two Cloud shapes the seed index counts, while differing corner amounts
    // are ignored.
    if (fieldDiffers(ShapeTypeKey, textVariant(m_shapeType), textVariant(that->m_shapeType)))
        return false;
    if (shape == QLatin1String("Custom") || ownShapeAbsent) {
        // Presence is compared first because the list comparison below reads both optionals.
        if (m_cornerStyles.has_value() != that->m_cornerStyles.has_value())
            return false;
        if (m_cornerStyles && !VLCornerStyleListsAreEqual(*m_cornerStyles, *that->m_cornerStyles))
            return false;
    }
    if (shape == QLatin1String("RoundedRectangle") || shape == QLatin1String("ChamferedRectangle") || ownShapeAbsent) {
        if (fieldDiffers(ShapeCornerAmountKey, m_shapeCornerAmount, that->m_shapeCornerAmount))
            return false;
    }
    if (shape == QLatin1String("Cloud") || ownShapeAbsent) {
        if (fieldDiffers(CloudSeedIndexKey, m_cloudSeedIndex, that->m_cloudSeedIndex))
            return false;
    }
    if (fieldDiffers(BoundaryShapeTypeKey, textVariant(m_boundaryShapeType), textVariant(that->m_boundaryShapeType)))
        return false;
    if (fieldDiffers(BoundaryMarginKey, m_boundaryMargin, that->m_boundaryMargin))
        return false;
    // Shape types for which the boundary corner amount counts. The default RoundedOutline is among
    // them, so the amount also counts when the boundary type is absent.
    static const QStringList cornered{QStringLiteral("RoundedRectangle"), QStringLiteral("ChamferedRectangle"),
                                      QStringLiteral("RoundedOutline"), QStringLiteral("ChamferedOutline")};
    if (cornered.contains(boundary)
        && fieldDiffers(BoundaryCornerAmountKey, m_boundaryCornerAmount, that->m_boundaryCornerAmount))
        return false;
    // An absent boundary type has no special rule as the topic type has: it counts as
    // RoundedOutline, and the seed index is then left out.
    if (boundary == QLatin1String("Cloud")
        && fieldDiffers(BoundaryCloudSeedIndexKey, m_boundaryCloudSeedIndex, that->m_boundaryCloudSeedIndex))
        return false;
    return !fieldDiffers(ShapeChildrenInheritValuesKey, m_childrenInheritValues, that->m_childrenInheritValues);
}

QString VLDShapeStyle::description() const
{
    const QString base = VLDStyleSubRecord::description();
    // This builds a blank record and compares with it on each call, so description() costs more
    // than formatting a text.
    if (isEmptyStyle())
        return QStringLiteral("%1 (empty shape style)").arg(base);
    const bool hasShape = !m_shapeType.isNull();
    const bool hasBoundary = !m_boundaryShapeType.isNull();
    const auto text = [](const QString &word) { return word.isNull() ? QStringLiteral("(null)") : word; };
    // Equal flags mean that both types are set or neither is. A record with only a margin of 8 is
    // not empty and reads "<(null), (null) boundary>".
    if (hasShape == hasBoundary)
        return QStringLiteral("%1: <%2, %3 boundary>").arg(base, text(m_shapeType), text(m_boundaryShapeType));
    if (hasBoundary)
        return QStringLiteral("%1: %2 boundary").arg(base, m_boundaryShapeType);
    return QStringLiteral("%1: %2").arg(base, m_shapeType);
}

void VLDShapeStyle::startObserving()
{
    // A repeated call ends here, so the keys below are not observed twice.
    if (isObserving())
        return;
    VLDStyleSubRecord::startObserving();
    // The two cloud seed indexes and the inherit flag are not in this list, so changing them sends
    // no propertyChanged to the owner through this path.
    observeKeysForOwner({ShapeTypeKey, CornerStylesKey, ShapeCornerAmountKey, BoundaryShapeTypeKey, BoundaryMarginKey,
                         BoundaryCornerAmountKey});
}

// --- Class operations ----------------------------------------------------------------------------

QVariant VLDShapeStyle::defaultValueForKey(const QString &key)
{
    // The returned types match what the fields hold, double for amounts and qint64 for indexes.
    // fieldDiffers compares these defaults with values of the other record.
    if (key == ShapeTypeKey)
        return QVariant(DefaultShapeType);
    // A null default means that any present corner list, even an empty one, differs from an absent
    // one.
    if (key == CornerStylesKey)
        return QVariant();
    if (key == ShapeCornerAmountKey || key == BoundaryMarginKey || key == BoundaryCornerAmountKey)
        return QVariant(5.0);
    if (key == BoundaryShapeTypeKey)
        return QVariant(DefaultBoundaryShapeType);
    if (key == CloudSeedIndexKey || key == BoundaryCloudSeedIndexKey)
        return QVariant::fromValue<qint64>(0);
    if (key == ShapeChildrenInheritValuesKey)
        return QVariant(false);
    raiseUnknownKey(key);
}

const QStringList &VLDShapeStyle::shapeTypes()
{
    // The setter accepts exactly these words outside of stored words it has kept. The spelling is
    // case-sensitive and is also the text written to the file.
    static const QStringList words{
        QStringLiteral("Rectangle"),
        QStringLiteral("Line"),
        QStringLiteral("Flexiline"),
        QStringLiteral("Oval"),
        QStringLiteral("Cloud"),
        QStringLiteral("ParallelogramLeft"),
        QStringLiteral("ParallelogramRight"),
        QStringLiteral("RoundedRectangle"),
        QStringLiteral("ChamferedRectangle"),
        QStringLiteral("AngledRectangle"),
        QStringLiteral("ArrowLeft"),
        QStringLiteral("ArrowRight"),
        QStringLiteral("Custom"),
    };
    return words;
}

const QStringList &VLDShapeStyle::boundaryShapeTypes()
{
    static const QStringList words{
        QStringLiteral("Rectangle"), QStringLiteral("RoundedRectangle"), QStringLiteral("ChamferedRectangle"),
        QStringLiteral("Outline"),   QStringLiteral("RoundedOutline"),   QStringLiteral("ChamferedOutline"),
        QStringLiteral("Cloud"),
    };
    return words;
}

bool VLDShapeStyle::isDrawableShapeType(const QString &shapeType)
{
    // Unknown words and empty text are not drawable either, because they are not in the list.
    return shapeType != QLatin1String("AngledRectangle") && shapeTypes().contains(shapeType);
}

QString VLDShapeStyle::drawableShapeType(const QString &shapeType)
{
    // No word stays no word. Only a word that is present but cannot be drawn is replaced by Line.
    if (shapeType.isEmpty())
        return QString();
    if (isDrawableShapeType(shapeType))
        return shapeType;
    // Drawing asks again for every frame: each word is reported once.
    static std::mutex mutex;
    // One set serves the whole program, so a word is reported once across all documents. This
    // differs from the report made on reading, which is kept per document.
    static QSet<QString> reported;
    bool report = false;
    {
        // Test and insertion share one lock, so of two threads asking about the same word only one
        // gets to report it. The logging waits until the lock is released.
        std::lock_guard lock(mutex);
        if (!reported.contains(shapeType)) {
            reported.insert(shapeType);
            report = true;
        }
    }
    if (report) {
        VLLogWarn(QStringLiteral("The topic shape '%1' cannot be drawn; '%2' is drawn instead")
                      .arg(shapeType, DefaultShapeType));
    }
    return DefaultShapeType;
}

const QList<qint64> &VLDShapeStyle::topicCloudSeeds()
{
    // Files store the position in this table, not the seed. Reordering or inserting entries would
    // change the clouds of saved topics.
    static const QList<qint64> seeds{2107, 2106, 2094, 2074, 2073, 2061, 2059, 2050,
                                     2049, 2040, 2038, 2033, 2006, 1999, 1977, 1959};
    return seeds;
}

const QList<qint64> &VLDShapeStyle::boundaryCloudSeeds()
{
    // Stored indexes refer to positions here as well. The last position, 19, is the upper end of
    // the range used by clampedCloudSeedIndex.
    static const QList<qint64> seeds{0, 2, 21, 28, 30, 31, 39, 53, 55, 58, 61, 62, 65, 67, 68, 69, 70, 71, 72, 73};
    return seeds;
}

qint64 VLDShapeStyle::topicCloudSeedForIndex(qint64 index)
{
    const QList<qint64> &seeds = topicCloudSeeds();
    // The topic table ends at position 15, so an index of 18, though within 0...19, gives the last
    // seed, 1959. The table must not be empty, or the clamp would have an upper bound below its
    // lower one.
    return seeds.at(std::clamp<qint64>(index, 0, seeds.size() - 1));
}

qint64 VLDShapeStyle::boundaryCloudSeedForIndex(qint64 index)
{
    const QList<qint64> &seeds = boundaryCloudSeeds();
    // An index of 3 gives 28, -1 gives 0 and 25 gives 73.
    return seeds.at(std::clamp<qint64>(index, 0, seeds.size() - 1));
}

qint64 VLDShapeStyle::clampedCloudSeedIndex(qint64 index)
{
    // The upper bound is fixed and does not follow the tables' sizes. If the boundary table grows,
    // it has to be raised too.
    return std::clamp<qint64>(index, 0, 19);
}
