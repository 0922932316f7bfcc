#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantMap>

class QPrinter;
class VLDDocument;

// One print job: the printer it goes to and its options, one entry a key
// (see VLPrintSettings).  The options tab writes the options, the printing
// view reads them; each change is announced with its key.  Every change is
// stored at once in the document, when there is one, without marking it
// edited: the copies reach the disk with the next save.
//
// Main thread only.  The caller owns it and the printer for one job.
class VLPrintOperation : public QObject
{
    Q_OBJECT
public:
    VLPrintOperation(QPrinter *printer, VLDDocument *document, QObject *parent = nullptr);

    QPrinter *printer() const { return m_printer; }
    VLDDocument *vlDocument() const { return m_document; }

    const QVariantMap &printSettings() const { return m_settings; }
    QVariant printSettingForKey(const QString &key) const { return m_settings.value(key); }
    // An invalid value removes the key.
    void setValueForPrintSettingsKey(const QVariant &value, const QString &key);
    // Several keys at once, announced with an empty key.
    void replacePrintSettings(const QVariantMap &settings);

    // Writes both stored copies into the document (nothing without one).
    void savePrintSettings() const;

signals:
    void printSettingsChanged(const QString &key);

private:
    QPrinter *m_printer;
    VLDDocument *m_document; // outlives the job
    QVariantMap m_settings;
};
