#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// The user's settings under plain keys.  Values registered by the program
// (`registerDefaults`) are kept in memory only and answer for every key the
// user has not set; the user's own values live in a settings file, an XML
// property list, so numbers, booleans, dates and data keep their types.
//
// Safe to use from any thread.  Every change is announced, on the changing
// thread, as "VLUserDefaultsDidChangeNotification" (sender: these defaults,
// user info "key" when one key changed) and as `defaultsChanged`.
class VLUserDefaults : public QObject
{
    Q_OBJECT

public:
    // Defaults on the given settings file (made when first written).
    explicit VLUserDefaults(const QString &settingsFilePath, QObject *parent = nullptr);
    ~VLUserDefaults() override;

    // The application's defaults, in the per-user configuration folder.
    static VLUserDefaults &standardUserDefaults();

    QString settingsFilePath() const;

    void registerDefaults(const QVariantMap &registrationDictionary);
    QVariantMap registeredDefaults() const;

    // The user's value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString &key) const;
    bool hasUserValueForKey(const QString &key) const;

    // Typed readers: a missing or unsuitable value gives the empty value.
    QString stringForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    float floatForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;

    // An invalid value removes the key.  Only property-list values (strings,
    // numbers, booleans, dates, data, lists and maps of them) can be stored;
    // anything else is refused with a logged warning.
    void setObjectForKey(const QVariant &value, const QString &key);
    void setBoolForKey(bool value, const QString &key);
    void setIntegerForKey(qint64 value, const QString &key);
    void setDoubleForKey(double value, const QString &key);
    void setFloatForKey(float value, const QString &key);

    // The registered default answers again afterwards.
    void removeObjectForKey(const QString &key);

    // Registered defaults merged with the user's values.
    QVariantMap dictionaryRepresentation() const;

    // Writes pending changes and reads changes made by others.  False when
    // the file could not be read or written.
    bool synchronize();

    static const QString DidChangeNotification; // "VLUserDefaultsDidChangeNotification"

    // Whether a value can be kept in a property list.
    static bool isPropertyListValue(const QVariant &value);

signals:
    // `key` is empty when several keys may have changed.
    void defaultsChanged(const QString &key);

private:
    void announce(const QString &key);

    struct Impl;
    std::unique_ptr<Impl> d;
};
