#pragma once

#include "model/VLDataObject.h"

class VLDResource;

// The base of the records that refer to one resource of the document (a
// topic's adornments and attachments): the resource is referred to, not
// owned, and holding it counts one use.  It is saved as the attribute
// `resource-ref`; the setter is undoable and announced under "resource".
class VLDResourceHolder : public VLDataObject
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDResourceHolder;

    Q_OBJECT
    Q_PROPERTY(VLDResource *resource READ resourcePointer)
    Q_MOC_INCLUDE("model/VLDResource.h")

public:
    // Dictionary key of the resource's dictionary form.
    static const QString ResourceKey; // "resource"

    explicit VLDResourceHolder(Passkey key);

    // Gives the resource's use back, then detaches the element.
    void prepareForDeletion() override;

    const std::shared_ptr<VLDResource> &resource() const { return m_resource; }
    // Stores the document's own counterpart of the resource; nothing when it
    // is the one stored.
    void setResource(const std::shared_ptr<VLDResource> &resource);

private:
    VLDResource *resourcePointer() const { return m_resource.get(); }
    std::shared_ptr<VLDResource> m_resource;
};
