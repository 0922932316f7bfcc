#pragma once

#include "model/VLDataObject.h"
#include "model/VLMetadataHistory.h"

#include <QDateTime>
#include <QList>
#include <QVariant>

#include <optional>

// The record of the package entry meta.xml: which application, version and
// platform created the document and which saved it last, when, how often it
// has been saved, the file-format version and the document history.  Its
// element `meta` is the root of meta.xml:
//
//   <meta file-version="6" save-count="…">
//     <created timestamp="…"><application name=… product-version-id=… version=…/>
//                            <platform name=… version=…/></created>
//     <last-saved …same shape…/>        (from the first save on)
//     <document-history><item …/>…</document-history>   (from the first save on)
//   </meta>
//
// The record has no identifier and observes nothing.  Every setter is
// undoable and announced under its key; the record changes only when a
// document is created, loaded or saved, and each of those runs with undo
// registration off or has its actions cleared afterwards.
class VLDMetadata : public VLDataObject
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDMetadata;

    Q_OBJECT
    Q_PROPERTY(QString createdApplicationName READ createdApplicationName WRITE setCreatedApplicationName)
    Q_PROPERTY(QString createdApplicationProductVersionID READ createdApplicationProductVersionID WRITE
                   setCreatedApplicationProductVersionID)
    Q_PROPERTY(QString createdApplicationVersionString READ createdApplicationVersionString WRITE
                   setCreatedApplicationVersionString)
    Q_PROPERTY(QString createdPlatformName READ createdPlatformName WRITE setCreatedPlatformName)
    Q_PROPERTY(
        QString createdPlatformVersionString READ createdPlatformVersionString WRITE setCreatedPlatformVersionString)
    Q_PROPERTY(QDateTime createdTimestamp READ createdTimestamp WRITE setCreatedTimestamp)
    Q_PROPERTY(qint64 fileVersion READ fileVersion WRITE setFileVersion)
    Q_PROPERTY(QString lastSavedApplicationName READ lastSavedApplicationName WRITE setLastSavedApplicationName)
    Q_PROPERTY(QString lastSavedApplicationProductVersionID READ lastSavedApplicationProductVersionID WRITE
                   setLastSavedApplicationProductVersionID)
    Q_PROPERTY(QString lastSavedApplicationVersionString READ lastSavedApplicationVersionString WRITE
                   setLastSavedApplicationVersionString)
    Q_PROPERTY(QString lastSavedPlatformName READ lastSavedPlatformName WRITE setLastSavedPlatformName)
    Q_PROPERTY(QString lastSavedPlatformVersionString READ lastSavedPlatformVersionString WRITE
                   setLastSavedPlatformVersionString)
    Q_PROPERTY(QDateTime lastSavedTimestamp READ lastSavedTimestamp WRITE setLastSavedTimestamp)
    Q_PROPERTY(QVariant saveCount READ saveCount WRITE setSaveCount)

public:
    using History = QList<std::shared_ptr<VLMetadataHistory>>;

    // The file-format version this program writes.
    static constexpr qint64 CurrentFileVersion = 6;
    // The platform name written into the record.
    static const QString PlatformName; // "Mac"

    explicit VLDMetadata(Passkey key);

    // The record of a new document: the running application and platform as
    // creator, now as creation time, save count 0, file version 6.
    static std::shared_ptr<VLDMetadata> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDMetadata> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // Reads the record; a missing `file-version` is logged and read as 6, a
    // missing `created` is made anew.
    void populateFromElement() override;

    // Records a save (not an autosave), with undo registration off: the
    // running application and platform as last saver, now as last-saved time,
    // the save count plus one, and an empty history when there is none.
    void prepareForSaving();

    // Who created the document.  Nil or empty names become "Unknown"; nil or
    // empty versions the running application's.
    QString createdApplicationName() const { return m_createdApplicationName; }
    void setCreatedApplicationName(const QString &name);
    QString createdApplicationProductVersionID() const { return m_createdApplicationProductVersionID; }
    void setCreatedApplicationProductVersionID(const QString &id);
    QString createdApplicationVersionString() const { return m_createdApplicationVersionString; }
    void setCreatedApplicationVersionString(const QString &version);
    QString createdPlatformName() const { return m_createdPlatformName; }
    void setCreatedPlatformName(const QString &name);
    QString createdPlatformVersionString() const { return m_createdPlatformVersionString; }
    void setCreatedPlatformVersionString(const QString &version);
    // An invalid date or one before 1970-01-01T00:00:00Z becomes now.
    QDateTime createdTimestamp() const { return m_createdTimestamp; }
    void setCreatedTimestamp(const QDateTime &timestamp);

    // The history entries; none until the first save writes an empty list.
    const std::optional<History> &documentHistory() const { return m_documentHistory; }
    void setDocumentHistory(const std::optional<History> &history);

    qint64 fileVersion() const { return m_fileVersion; }
    void setFileVersion(qint64 fileVersion);

    // Who saved the document last; unset until the first save.  Nil or empty
    // names and versions become "Unknown".
    QString lastSavedApplicationName() const { return m_lastSavedApplicationName; }
    void setLastSavedApplicationName(const QString &name);
    QString lastSavedApplicationProductVersionID() const { return m_lastSavedApplicationProductVersionID; }
    void setLastSavedApplicationProductVersionID(const QString &id);
    QString lastSavedApplicationVersionString() const { return m_lastSavedApplicationVersionString; }
    void setLastSavedApplicationVersionString(const QString &version);
    QString lastSavedPlatformName() const { return m_lastSavedPlatformName; }
    void setLastSavedPlatformName(const QString &name);
    QString lastSavedPlatformVersionString() const { return m_lastSavedPlatformVersionString; }
    void setLastSavedPlatformVersionString(const QString &version);
    // An invalid date becomes distantPast().
    QDateTime lastSavedTimestamp() const { return m_lastSavedTimestamp; }
    void setLastSavedTimestamp(const QDateTime &timestamp);

    // An integer number, or null (the attribute is then left out).
    QVariant saveCount() const { return m_saveCount; }
    void setSaveCount(const QVariant &saveCount);

    // The date that stands for "never": 1980-01-01T00:00:00Z, far before any
    // save of this format and written and read back exactly in every zone.
    static QDateTime distantPast();

    // What the running program reports about itself.  The process name; the
    // build version (the application object's property "VLBundleVersion",
    // else its version); the marketing version (the application's version,
    // else "Unknown"); the operating system's version text.
    static QString runningApplicationName();
    static QString runningApplicationProductVersionID();
    static QString runningApplicationVersionString();
    static QString runningPlatformVersionString();

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    using StringSetter = void (VLDMetadata::*)(const QString &);
    // Stores the string through the setter pattern and writes it as attribute
    // `attribute` of the child `part` of the child `group` (both made on
    // first use and kept).
    void setGroupString(StringSetter setter, const QString &key, QString &field, const QString &value,
                        const QString &group, const QString &part, const QString &attribute);
    void setGroupTimestamp(void (VLDMetadata::*setter)(const QDateTime &), const QString &key, QDateTime &field,
                           const QDateTime &value, const QString &group);
    // Reads the five strings and the timestamp of `created` or `last-saved`.
    void readGroup(const ElementPtr &group, const StringSetter setters[5],
                   void (VLDMetadata::*timestampSetter)(const QDateTime &));

    QString m_createdApplicationName;
    QString m_createdApplicationProductVersionID;
    QString m_createdApplicationVersionString;
    QString m_createdPlatformName;
    QString m_createdPlatformVersionString;
    QDateTime m_createdTimestamp;
    std::optional<History> m_documentHistory;
    qint64 m_fileVersion = 0;
    QString m_lastSavedApplicationName;
    QString m_lastSavedApplicationProductVersionID;
    QString m_lastSavedApplicationVersionString;
    QString m_lastSavedPlatformName;
    QString m_lastSavedPlatformVersionString;
    QDateTime m_lastSavedTimestamp;
    QVariant m_saveCount;
};
