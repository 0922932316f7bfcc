/*
 * Keeps user preferences in a property-list file through QSettings, with registered fallback
 * values in memory. A lookup asks the stored values first and the registered ones next; the typed
 * getters build on that lookup and answer an empty or zero value when the type does not fit.
 * Setters pass through one check for types a property list can hold, then store under the lock and
 * announce after releasing it. Keys are escaped on their way into QSettings and restored in the
 * file. One mutex guards both the stored and the registered values, including QSettings' own
 * delayed write.
 */
#include "platform/VLUserDefaults.h"

#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPropertyList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>

VL_LOGGER(VLUserDefaults)

const QString VLUserDefaults::DidChangeNotification = QStringLiteral("VLUserDefaultsDidChangeNotification");

namespace {

// QSettings reads '/' and '\' in keys as group separators; the defaults' keys
// are flat, so those characters are escaped on the way in and restored in
// the file.
QString encodeKey(const QString &key)
{
    // The percent sign is escaped as well, which keeps a key that already contains "%2F" apart
    // from one with a slash: "a/b" becomes "a%2Fb", while "a%2Fb" becomes "a%252Fb".
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        if (c == u'%')
            out += QLatin1String("%25");
        else if (c == u'/')
            out += QLatin1String("%2F");
        else if (c == u'\\')
            out += QLatin1String("%5C");
        else
            out += c;
    }
    return out;
}

// The percent sign has to come last. In "a%252Fb" the first two steps find nothing and the third
// gives "a%2Fb"; replacing "%25" first would produce "%2F" and then turn it into a slash.
QString decodeKey(const QString &key)
{
    if (!key.contains(u'%'))
        return key;
    QString out = key;
    out.replace(QLatin1String("%2F"), QLatin1String("/"));
    out.replace(QLatin1String("%5C"), QLatin1String("\\"));
    out.replace(QLatin1String("%25"), QLatin1String("%"));
    return out;
}

// --- the settings file: an XML property list

bool readPropertyList(QIODevice &device, QSettings::SettingsMap &map)
{
    QString error;
    if (const std::optional<QVariantMap> values = VLPropertyList::read(device, &error)) {
        for (auto it = values->constBegin(); it != values->constEnd(); ++it)
            map.insert(encodeKey(it.key()), it.value());
        return true;
    }
    // The file is about to be replaced by what the program writes next; keep
    // the unreadable one beside it so that nothing is lost for good.
    QString where;
    if (auto *file = qobject_cast<QFile *>(&device)) {
        where = file->fileName();
        const QString backup = where + QStringLiteral(".unreadable-")
                               + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFile::copy(where, backup);
        where = QStringLiteral(" (kept as %1)").arg(backup);
    }
    VLLogWarn(QStringLiteral("The user defaults file could not be read: %1%2").arg(error, where));
    return false;
}

bool writePropertyList(QIODevice &device, const QSettings::SettingsMap &map)
{
    QVariantMap decoded;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        decoded.insert(decodeKey(it.key()), it.value());
    return VLPropertyList::write(device, decoded, VLPropertyList::Formatting::Indented);
}

// The static registers the format once per process, since each registerFormat call would define a
// further custom format.
QSettings::Format propertyListFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), readPropertyList, writePropertyList, Qt::CaseSensitive);
    return format;
}

// QSettings writes itself back from its own thread's event loop; that write
// takes the defaults' lock like every other access.
class LockedSettings : public QSettings
{
public:
    LockedSettings(const QString &path, std::recursive_mutex &mutex)
        : QSettings(path, propertyListFormat()), m_mutex(mutex)
    {
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::UpdateRequest) {
            std::lock_guard lock(m_mutex);
            return QSettings::event(e);
        }
        return QSettings::event(e);
    }

private:
    std::recursive_mutex &m_mutex;
};

// Judges by the first character after trimming: "Yes", "true" and "7" pass; "no", "0" and blank
// text do not.
bool isTrueText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QChar c = t.at(0);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// The leading number of a text, as the platform's number readers take it.
double leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == u'-' || t[end] == u'+'))
        ++end;
    bool seenDot = false;
    bool seenExp = false;
    while (end < t.size()) {
        const QChar c = t[end];
        if (c.isDigit()) {
            ++end;
        } else if (c == u'.' && !seenDot && !seenExp) {
            seenDot = true;
            ++end;
        } else if ((c == u'e' || c == u'E') && !seenExp && end > 0) {
            seenExp = true;
            ++end;
            if (end < t.size() && (t[end] == u'-' || t[end] == u'+'))
                ++end;
        } else {
            break;
        }
    }
    // Trim a dangling exponent or sign.
    QString number = t.left(end);
    while (!number.isEmpty() && !number.back().isDigit() && number.back() != u'.')
        number.chop(1);
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0.0;
}

bool isNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

// The mutex is declared before the settings, which hold a reference to it, so that it outlives
// them when the members are destroyed.
struct VLUserDefaults::Impl
{
    mutable std::recursive_mutex mutex;
    QVariantMap registered;
    std::unique_ptr<LockedSettings> settings;
};

VLUserDefaults::VLUserDefaults(const QString &settingsFilePath, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->settings = std::make_unique<LockedSettings>(settingsFilePath, d->mutex);
}

VLUserDefaults::~VLUserDefaults()
{
    // The last write happens inside the reset, so it too is done under the lock.
    std::lock_guard lock(d->mutex);
    d->settings.reset(); // writes what is pending
}

// Built on the first call, so the organization and application names must be set before it; they
// decide the path, as in Org/App.plist below the configuration folder. The instance is not deleted
// at exit, which is why aboutToQuit has to write what is pending. Without an application object at
// that first call, no such write is connected.
VLUserDefaults &VLUserDefaults::standardUserDefaults()
{
    static VLUserDefaults *defaults = [] {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QString organization = QCoreApplication::organizationName();
        QString application = QCoreApplication::applicationName();
        if (application.isEmpty())
            application = QStringLiteral("Vellumar");
        if (!organization.isEmpty())
            folder = QDir(folder).filePath(organization);
        auto *instance = new VLUserDefaults(QDir(folder).filePath(application + QStringLiteral(".plist")));
        if (auto *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, instance, [instance] { instance->synchronize(); });
        }
        return instance;
    }();
    return *defaults;
}

QString VLUserDefaults::settingsFilePath() const
{
    std::lock_guard lock(d->mutex);
    return d->settings->fileName();
}

// Merges into what earlier calls registered, the newer value winning for a repeated key. These
// values stay in memory and are not written to the file. The empty key tells listeners that no
// single key is meant.
void VLUserDefaults::registerDefaults(const QVariantMap &registrationDictionary)
{
    {
        std::lock_guard lock(d->mutex);
        for (auto it = registrationDictionary.constBegin(); it != registrationDictionary.constEnd(); ++it)
            d->registered.insert(it.key(), it.value());
    }
    announce(QString());
}

QVariantMap VLUserDefaults::registeredDefaults() const
{
    std::lock_guard lock(d->mutex);
    return d->registered;
}

QVariant VLUserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(d->mutex);
    // An invalid variant means that nothing is stored, so the registered value steps in; with
    // neither, the result is invalid too.
    const QVariant value = d->settings->value(encodeKey(key));
    return value.isValid() ? value : d->registered.value(key);
}

bool VLUserDefaults::hasUserValueForKey(const QString &key) const
{
    std::lock_guard lock(d->mutex);
    return d->settings->contains(encodeKey(key));
}

// Numbers are turned into text, but a bool gives an empty string, as do data, lists and other
// types.
QString VLUserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isNumeric(v) && v.typeId() != QMetaType::Bool)
        return v.toString();
    return {};
}

bool VLUserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return isTrueText(v.toString());
    if (isNumeric(v))
        return v.toDouble() != 0.0;
    return false;
}

qint64 VLUserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return qint64(leadingNumber(v.toString()));
    // Cast explicitly because QVariant's own conversion rounds: 2.7 gives 2 here, where toLongLong
    // would give 3. Text is cut the same way above, "12.9 pt" giving 12.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return qint64(v.toDouble());
    if (isNumeric(v))
        return v.toLongLong();
    return 0;
}

double VLUserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return leadingNumber(v.toString());
    if (isNumeric(v))
        return v.toDouble();
    return 0.0;
}

float VLUserDefaults::floatForKey(const QString &key) const
{
    return float(doubleForKey(key));
}

QVariantList VLUserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return {};
}

// All or nothing: a single item that is not a string makes the whole result empty, so a caller
// does not get a silently shortened list.
QStringList VLUserDefaults::stringArrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QStringList out;
    for (const QVariant &item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        out.append(item.toString());
    }
    return out;
}

QVariantMap VLUserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash)
        return v.toMap();
    return {};
}

QByteArray VLUserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

// Descends into lists and maps, so one unsuitable value at any depth rejects the whole; empty
// containers pass. An invalid date is refused although its type fits.
bool VLUserDefaults::isPropertyListValue(const QVariant &value)
{
    if (isNumeric(value))
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return true;
    case QMetaType::QDateTime:
        return value.toDateTime().isValid();
    case QMetaType::QVariantList:
        for (const QVariant &item : value.toList()) {
            if (!isPropertyListValue(item))
                return false;
        }
        return true;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!isPropertyListValue(it.value()))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

// An invalid variant removes the stored value, which brings the registered one back into view. A
// refused value leaves the earlier one in place and announces nothing. Setting an equal value
// again is still announced.
void VLUserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    if (!isPropertyListValue(value)) {
        VLLogWarn(QStringLiteral("User default \"%1\" not set: a value of type %2 cannot be kept in a property list")
                      .arg(key, QString::fromLatin1(value.typeName())));
        return;
    }
    {
        std::lock_guard lock(d->mutex);
        d->settings->setValue(encodeKey(key), value);
    }
    // Outside the lock, so a listener may wait for another thread that reads the defaults without
    // blocking both.
    announce(key);
}

void VLUserDefaults::setBoolForKey(bool value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

void VLUserDefaults::setIntegerForKey(qint64 value, const QString &key)
{
    setObjectForKey(QVariant(qlonglong(value)), key);
}

void VLUserDefaults::setDoubleForKey(double value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

void VLUserDefaults::setFloatForKey(float value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

// Nothing is announced when nothing was stored. A registered default for the key survives and is
// what lookups then find.
void VLUserDefaults::removeObjectForKey(const QString &key)
{
    {
        std::lock_guard lock(d->mutex);
        if (!d->settings->contains(encodeKey(key)))
            return;
        d->settings->remove(encodeKey(key));
    }
    announce(key);
}

// Starts from the registered values and lays the stored ones over them. allKeys answers escaped
// keys, which fit `value` as they are and are decoded for the result alone.
QVariantMap VLUserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(d->mutex);
    QVariantMap all = d->registered;
    for (const QString &key : d->settings->allKeys())
        all.insert(decodeKey(key), d->settings->value(key));
    return all;
}

// QSettings::sync also takes in changes that other processes made to the file; these are not
// announced here.
bool VLUserDefaults::synchronize()
{
    std::lock_guard lock(d->mutex);
    d->settings->sync();
    return d->settings->status() == QSettings::NoError;
}

// The notification leaves out its "key" entry when the key is empty, whereas the signal passes the
// empty string on.
void VLUserDefaults::announce(const QString &key)
{
    QVariantMap info;
    if (!key.isEmpty())
        info.insert(QStringLiteral("key"), key);
    VLNotificationCenter::defaultCenter().postNotificationName(DidChangeNotification, this, info);
    emit defaultsChanged(key);
}
