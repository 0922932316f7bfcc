#pragma once

#include "model/VLDataObject.h"

#include <QString>

#include <optional>

// The base of the named sets of a theme (colour sets and font sets): an
// identifier kept in the attribute `id` and a name kept in the attribute
// `name`.  A new set gets a fresh identifier and no name; a loaded one keeps
// the identifier of its element (or writes its own when there is none).
class VLDNamedSet : public VLDataObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString vlObjectId READ vlObjectId)

public:
    explicit VLDNamedSet(Passkey passkey);

    QString name() const { return m_name; }
    // Undoable; a null name removes the `name` attribute.
    void setName(const QString &name);

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }

protected:
    // A fresh identifier, written, and no name; after the element is named.
    void setUpIdentity();
    // The identifier and the name of the element.
    void readIdentity();
    // The comparison both kinds of set begin with: no other set is unequal;
    // the same identifier is equal unless ignored; otherwise both names must
    // be set and equal, and nullopt says the contents decide.
    std::optional<bool> compareIdentity(const VLDNamedSet *other, bool ignoringId) const;
    // The name, or "(null)" for none.
    QString nameForDescription() const;

private:
    QString m_vlObjectId;
    QString m_name;
};
