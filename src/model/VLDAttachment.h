#pragma once

#include "model/VLDResourceHolder.h"

// A file attached to a topic under a display name, saved as
//
//   <attachment display-name="…" resource-ref="…"/>
//
// in the topic's `attachments` list.  The identifier is not saved: a loaded
// attachment gets a new one.  The resource (an attachment resource of the
// document) is referred to, not owned; holding it counts one use.  Setters
// are undoable and announced under their keys.
class VLDAttachment : public VLDResourceHolder
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDAttachment;

    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName)
    Q_PROPERTY(QString vlObjectId READ vlObjectId)

public:
    // Posted with the attachment as object after its display name changed.
    static const QString DisplayNameChangedNotification; // "AttachmentDisplayNameChanged"

    explicit VLDAttachment(Passkey key);

    static std::shared_ptr<VLDAttachment> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDAttachment> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // `display-name`, and `resource-ref` looked up among the document's
    // attachments (none when unknown).
    void populateFromElement() override;

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }

    QString displayName() const { return m_displayName; }
    // Then posts AttachmentDisplayNameChanged.
    void setDisplayName(const QString &displayName);

    // The base's keys and "resource".
    QVariantMap dictionaryRepresentation() override;
    // Keeps its own element: takes the display name of the copied element and
    // the copied resource (by reference within the same document, else
    // through the resource cache).
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    QString m_vlObjectId;
    QString m_displayName;
};
