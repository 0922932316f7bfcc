/*
 * Keeps the origin, last save, save count, format version and history of a document in fields and
 * mirrors them into the `meta` element. Each setter first replaces unusable input with a fallback,
 * then passes the value to setValue or setAttributeValue along with the means of writing it as
 * XML. Creating, loading and saving all go through these setters, so the fallbacks apply on each
 * path. prepareForSaving has to run before the element is written out, or the file would carry the
 * previous save's data.
 */
#include "model/VLDMetadata.h"

#include "foundation/VLArray.h"
#include "foundation/VLDate.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXML.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

VL_LOGGER(VLDMetadata)


namespace {

// Reading and writing share these element and attribute names. Changing one would make the
// matching values in existing files look missing, and the setters would then put fallbacks in
// their place.
const QString Created = QStringLiteral("created");
const QString LastSaved = QStringLiteral("last-saved");
const QString Application = QStringLiteral("application");
const QString Platform = QStringLiteral("platform");
const QString Name = QStringLiteral("name");
const QString ProductVersionId = QStringLiteral("product-version-id");
const QString Version = QStringLiteral("version");
const QString Timestamp = QStringLiteral("timestamp");
const QString DocumentHistory = QStringLiteral("document-history");
const QString Item = QStringLiteral("item");

// Null and empty strings are treated alike, so a missing attribute and an empty one both end up as
// "Unknown".
QString orUnknown(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("Unknown") : value;
}

QString orDefault(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace

// A fixed text that is not asked of the running system, unlike the platform version, which comes
// from QSysInfo.
const QString VLDMetadata::PlatformName = QStringLiteral("Mac");

VLDMetadata::VLDMetadata(Passkey key) : VLDataObject(key) {}

std::shared_ptr<VLDMetadata> VLDMetadata::initWithDocument(VLPersistentDocument *document)
{
    return makeWithDocument<VLDMetadata>(document);
}

std::shared_ptr<VLDMetadata> VLDMetadata::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDMetadata>(element, document);
}

void VLDMetadata::setUpWithDocument(VLPersistentDocument *document)
{
    VLMetadataHistory::registerValueClass();
    // The base set-up comes before the first use of element(), which the rename and all the
    // setters below write to.
    VLDataObject::setUpWithDocument(document);
    element()->setName(QStringLiteral("meta"));
    // Only the creator's half is filled. The last-saved fields and the history stay unset until
    // prepareForSaving, so a new record has no `last-saved` or `document-history` child.
    setCreatedApplicationName(runningApplicationName());
    setCreatedApplicationProductVersionID(runningApplicationProductVersionID());
    setCreatedApplicationVersionString(runningApplicationVersionString());
    setCreatedPlatformName(PlatformName);
    setCreatedPlatformVersionString(runningPlatformVersionString());
    setCreatedTimestamp(QDateTime::currentDateTime());
    // The explicit qint64 gives the variant the same integer type that prepareForSaving stores
    // later.
    setSaveCount(qint64(0));
    setFileVersion(CurrentFileVersion);
}

// --- Running program -------------------------------------------------------------

QString VLDMetadata::runningApplicationName()
{
    const QString name = QCoreApplication::applicationName();
    if (!name.isEmpty())
        return name;
    // With no application name set, the file name of the executable stands in, without its
    // directory.
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString VLDMetadata::runningApplicationProductVersionID()
{
    // There may be no application object yet, and the property may not be set; in both cases the
    // version string is used instead.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        const QString build = app->property("VLBundleVersion").toString();
        if (!build.isEmpty())
            return build;
    }
    return runningApplicationVersionString();
}

QString VLDMetadata::runningApplicationVersionString()
{
    return orUnknown(QCoreApplication::applicationVersion());
}

QString VLDMetadata::runningPlatformVersionString()
{
    return orUnknown(QSysInfo::prettyProductName());
}

QDateTime VLDMetadata::distantPast()
{
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC);
}

// --- Setters ---------------------------------------------------------------------

void VLDMetadata::setGroupString(StringSetter setter, const QString &key, QString &field, const QString &value,
                                 const QString &group, const QString &part, const QString &attribute)
{
    // The function captures group, part and attribute by reference, so it is valid only while this
    // call runs and must not be kept for later. For the creator's name it writes `name` on
    // created/application.
    setValue(setter, key, field, value, [&](const QString &stored) {
        const ElementPtr groupElement = childElement(group, true);
        writeAttribute(VLXML::elementForName(groupElement, part, true), attribute, VLAttributeForm::text(stored));
    });
}

void VLDMetadata::setGroupTimestamp(void (VLDMetadata::*setter)(const QDateTime &), const QString &key,
                                    QDateTime &field, const QDateTime &value, const QString &group)
{
    // The time belongs to the group element itself, not to its `application` or `platform` child,
    // so no part is needed here.
    setValue(setter, key, field, value, [&](const QDateTime &stored) {
        writeAttribute(childElement(group, true), Timestamp, VLAttributeForm::date(stored));
    });
}

void VLDMetadata::setCreatedApplicationName(const QString &name)
{
    setGroupString(&Self::setCreatedApplicationName, QStringLiteral("createdApplicationName"), m_createdApplicationName,
                   orUnknown(name), Created, Application, Name);
}

// An empty id is filled from the running program. A loaded file that lacks it therefore takes on
// the build version of the program that opens it.
void VLDMetadata::setCreatedApplicationProductVersionID(const QString &id)
{
    setGroupString(&Self::setCreatedApplicationProductVersionID, QStringLiteral("createdApplicationProductVersionID"),
                   m_createdApplicationProductVersionID, orDefault(id, runningApplicationProductVersionID()), Created,
                   Application, ProductVersionId);
}

void VLDMetadata::setCreatedApplicationVersionString(const QString &version)
{
    setGroupString(&Self::setCreatedApplicationVersionString, QStringLiteral("createdApplicationVersionString"),
                   m_createdApplicationVersionString, orDefault(version, runningApplicationVersionString()), Created,
                   Application, Version);
}

void VLDMetadata::setCreatedPlatformName(const QString &name)
{
    setGroupString(&Self::setCreatedPlatformName, QStringLiteral("createdPlatformName"), m_createdPlatformName,
                   orUnknown(name), Created, Platform, Name);
}

void VLDMetadata::setCreatedPlatformVersionString(const QString &version)
{
    setGroupString(&Self::setCreatedPlatformVersionString, QStringLiteral("createdPlatformVersionString"),
                   m_createdPlatformVersionString, orUnknown(version), Created, Platform, Version);
}

void VLDMetadata::setCreatedTimestamp(const QDateTime &timestamp)
{
    static const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // The comparison is between moments, whatever the time zones. Exactly 1970-01-01T00:00:00Z is
    // kept, while one second earlier is replaced by the current time, so a file without a usable
    // creation time gets the time of loading.
    const QDateTime value = (!timestamp.isValid() || timestamp < epoch) ? QDateTime::currentDateTime() : timestamp;
    setGroupTimestamp(&Self::setCreatedTimestamp, QStringLiteral("createdTimestamp"), m_createdTimestamp, value,
                      Created);
}

void VLDMetadata::setLastSavedApplicationName(const QString &name)
{
    setGroupString(&Self::setLastSavedApplicationName, QStringLiteral("lastSavedApplicationName"),
                   m_lastSavedApplicationName, orUnknown(name), LastSaved, Application, Name);
}

// Unlike the creator's id, an empty one is not taken from the running program, which would
// otherwise appear as the last saver of a file it has only opened.
void VLDMetadata::setLastSavedApplicationProductVersionID(const QString &id)
{
    setGroupString(&Self::setLastSavedApplicationProductVersionID,
                   QStringLiteral("lastSavedApplicationProductVersionID"), m_lastSavedApplicationProductVersionID,
                   orUnknown(id), LastSaved, Application, ProductVersionId);
}

void VLDMetadata::setLastSavedApplicationVersionString(const QString &version)
{
    setGroupString(&Self::setLastSavedApplicationVersionString, QStringLiteral("lastSavedApplicationVersionString"),
                   m_lastSavedApplicationVersionString, orUnknown(version), LastSaved, Application, Version);
}

void VLDMetadata::setLastSavedPlatformName(const QString &name)
{
    setGroupString(&Self::setLastSavedPlatformName, QStringLiteral("lastSavedPlatformName"), m_lastSavedPlatformName,
                   orUnknown(name), LastSaved, Platform, Name);
}

void VLDMetadata::setLastSavedPlatformVersionString(const QString &version)
{
    setGroupString(&Self::setLastSavedPlatformVersionString, QStringLiteral("lastSavedPlatformVersionString"),
                   m_lastSavedPlatformVersionString, orUnknown(version), LastSaved, Platform, Version);
}

// The current time would claim a save that did not happen, so a missing date falls back to a fixed
// early one instead.
void VLDMetadata::setLastSavedTimestamp(const QDateTime &timestamp)
{
    setGroupTimestamp(&Self::setLastSavedTimestamp, QStringLiteral("lastSavedTimestamp"), m_lastSavedTimestamp,
                      timestamp.isValid() ? timestamp : distantPast(), LastSaved);
}

void VLDMetadata::setFileVersion(qint64 fileVersion)
{
    setAttributeValue(&Self::setFileVersion, QStringLiteral("fileVersion"), m_fileVersion, fileVersion,
                      QStringLiteral("file-version"), VLAttributeForm::integer);
}

// The count is a variant so that "no count" can be told apart from 0.
void VLDMetadata::setSaveCount(const QVariant &saveCount)
{
    setAttributeValue(&Self::setSaveCount, QStringLiteral("saveCount"), m_saveCount, saveCount,
                      QStringLiteral("save-count"), VLAttributeForm::integerNumber);
}

void VLDMetadata::setDocumentHistory(const std::optional<History> &history)
{
    setValue(&Self::setDocumentHistory, QStringLiteral("documentHistory"), m_documentHistory, history,
             [this](const std::optional<History> &stored) {
                 // The list is rebuilt as a whole: the old element has to go first, or the record
                 // would hold two histories.
                 if (const ElementPtr old = childElement(DocumentHistory))
                     old->detach();
                 // No history and an empty one differ: nullopt leaves the element out, while an
                 // empty list still writes an empty `document-history`.
                 if (!stored)
                     return;
                 QVariantList items;
                 // Null entries are left out of the XML, though the field keeps the list as it was
                 // given.
                 for (const auto &entry : *stored)
                     if (entry)
                         items.append(QVariant::fromValue(entry));
                 element()->addChild(VLArray::freshXMLElementNamed(items, DocumentHistory, Item));
             });
}

// --- Loading and saving ------------------------------------------------------------

void VLDMetadata::readGroup(const ElementPtr &group, const StringSetter setters[5],
                            void (VLDMetadata::*timestampSetter)(const QDateTime &))
{
    // A missing group or part is not an error. Its attributes read as null strings and still go to
    // the setters, which store their fallbacks. The setters are called by position: application
    // name, product version id, version, then platform name and version.
    const ElementPtr application = group ? VLXML::elementForName(group, Application) : nullptr;
    const ElementPtr platform = group ? VLXML::elementForName(group, Platform) : nullptr;
    const auto read = [](const ElementPtr &part, QStringView attribute) {
        return part ? part->attributeForName(attribute) : QString();
    };
    (this->*setters[0])(read(application, Name));
    (this->*setters[1])(read(application, ProductVersionId));
    (this->*setters[2])(read(application, Version));
    (this->*setters[3])(read(platform, Name));
    (this->*setters[4])(read(platform, Version));
    (this->*timestampSetter)(group ? VLDate::vlDateFromString(group->attributeForName(Timestamp)) : QDateTime());
}

void VLDMetadata::populateFromElement()
{
    // The history below is read by the class name "VLMetadataHistory", so the class is registered
    // first.
    VLMetadataHistory::registerValueClass();
    // The order must match the positions readGroup uses. All five have the same type, so the
    // compiler would not notice two that are swapped.
    static const StringSetter createdSetters[5] = {
        &Self::setCreatedApplicationName, &Self::setCreatedApplicationProductVersionID,
        &Self::setCreatedApplicationVersionString, &Self::setCreatedPlatformName,
        &Self::setCreatedPlatformVersionString};
    static const StringSetter lastSavedSetters[5] = {
        &Self::setLastSavedApplicationName, &Self::setLastSavedApplicationProductVersionID,
        &Self::setLastSavedApplicationVersionString, &Self::setLastSavedPlatformName,
        &Self::setLastSavedPlatformVersionString};

    // Called even when `created` is missing, so that the setters fill in the names, versions and
    // time.
    readGroup(childElement(Created), createdSetters, &Self::setCreatedTimestamp);

    const QString fileVersion = attributeValue(QStringLiteral("file-version"));
    // Only a missing attribute takes this branch. One that is present but empty is not null and
    // goes to the number conversion.
    if (fileVersion.isNull()) {
        VLLogError(QStringLiteral("No file version stored in the file!"));
        setFileVersion(CurrentFileVersion);
    } else {
        // The number is taken as it stands; a file version above CurrentFileVersion is neither
        // refused nor lowered here.
        setFileVersion(VLNumber::longLongValue(fileVersion));
    }

    if (const ElementPtr history = childElement(DocumentHistory)) {
        History entries;
        const std::optional<QVariantList> items =
            VLArray::objectWithXMLElement(history, QStringLiteral("VLMetadataHistory"), Item);
        // A list that could not be read counts as empty, and items that are not history entries
        // are skipped.
        for (const QVariant &item : items.value_or(QVariantList()))
            if (const auto entry = item.value<std::shared_ptr<VLMetadataHistory>>())
                entries.append(entry);
        // Set even when no entry was found, so the presence of a history survives loading. The
        // setter detaches the element just read, so the entries have to be collected before this
        // call.
        setDocumentHistory(entries);
    }

    // Unlike `created`, a missing group is skipped. Calling the setters would write "Unknown" and
    // the 1980 date into a document that has never been saved.
    if (const ElementPtr lastSaved = childElement(LastSaved))
        readGroup(lastSaved, lastSavedSetters, &Self::setLastSavedTimestamp);

    setSaveCount(VLNumber::integerNumberFromString(attributeValue(QStringLiteral("save-count"))));
}

void VLDMetadata::prepareForSaving()
{
    VLUndoManager *manager = undoManager();
    // The setters register undo actions, and without this an undo after saving could take back the
    // save data. Registration is switched on again at the end, so a return added in between would
    // leave it off.
    if (manager)
        manager->disableUndoRegistration();
    setLastSavedApplicationName(runningApplicationName());
    setLastSavedApplicationProductVersionID(runningApplicationProductVersionID());
    setLastSavedApplicationVersionString(runningApplicationVersionString());
    setLastSavedPlatformName(PlatformName);
    setLastSavedPlatformVersionString(runningPlatformVersionString());
    setLastSavedTimestamp(QDateTime::currentDateTime());
    // A null count starts at 0, so the first save writes 1, and a stored 41 becomes 42. The sum is
    // made in 64 bits, so 2147483647 plus one does not overflow.
    const qint32 count = m_saveCount.isNull() ? 0 : qint32(m_saveCount.toLongLong());
    setSaveCount(qint64(count) + 1);
    // From the first save on the file has a history element, even an empty one; a history that is
    // already there is left alone.
    if (!m_documentHistory)
        setDocumentHistory(History());
    if (manager)
        manager->enableUndoRegistration();
}
