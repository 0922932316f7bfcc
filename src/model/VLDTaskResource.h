#pragma once

#include "model/VLDataObject.h"

#include <QPointer>

class VLDDocument;

// A person or other resource that tasks are assigned to, kept in the
// document's pool and saved as `project-resource` under `project-resources`:
//
//   <project-resource id="…" name="…" initials="…" ab-unique-id="…"/>
class VLDTaskResource : public VLDataObject
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDTaskResource;

    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString initials READ initials WRITE setInitials)
    Q_PROPERTY(QString abUniqueId READ abUniqueId WRITE setAbUniqueId)
    Q_PROPERTY(QString vlObjectId READ vlObjectId)

public:
    explicit VLDTaskResource(Passkey passkey);

    // Element `project-resource` with a new identifier.
    static std::shared_ptr<VLDTaskResource> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDTaskResource> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    void populateFromElement() override;
    // Leaves the pool's document, then detaches the element.
    void prepareForDeletion() override;

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }

    QString name() const { return m_name; }
    // Undoable; posts VLTaskResourceInfoChanged (object: the resource).
    void setName(const QString &name);
    QString initials() const { return m_initials; }
    // Undoable; posts VLTaskResourceInfoChanged.
    void setInitials(const QString &initials);
    QString abUniqueId() const { return m_abUniqueId; }
    void setAbUniqueId(const QString &identifier);

    // The model root whose pool holds the resource (not owned); set by the pool.
    VLDDocument *document() const;
    void setDocument(VLDDocument *document);

    // Equal when the identifiers are equal (unless ignored), else when name,
    // address-book identifier and initials are each unset on both sides or
    // equal; so records with different identifiers and the same contents are
    // equal.
    bool isEqualToTaskResource(const VLDTaskResource *other, bool ignoringId) const;
    bool isEqual(const VLDataObject *other) const override;

    static const QString InfoChangedNotification; // "VLTaskResourceInfoChanged"

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    QString m_abUniqueId;
    QString m_vlObjectId;
    QString m_name;
    QString m_initials;
    QPointer<QObject> m_document;
};
