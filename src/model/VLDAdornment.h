#pragma once

#include "model/VLDataObject.h"

class VLDResource;

// An image shown with a topic, saved as `<adornment resource-ref="…"/>` in
// the topic's `adornments` list.  No identifier.  The resource (an image
// resource of the document) is referred to, not owned; holding it counts one
// use.  The setter is undoable and announced.
class VLDAdornment : public VLDataObject
{
    Q_OBJECT
    Q_PROPERTY(VLDResource *resource READ resourcePointer)
    Q_MOC_INCLUDE("model/VLDResource.h")

public:
    // Dictionary key of the resource's dictionary form.
    static const QString ResourceKey; // "resource"

    explicit VLDAdornment(Passkey key);

    static std::shared_ptr<VLDAdornment> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDAdornment> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // `resource-ref` looked up among the document's resources; an unknown one
    // is logged ("Could not find resource %@") and left unset.
    void populateFromElement() override;
    // Gives the resource's use back, then detaches the element.
    void prepareForDeletion() override;

    const std::shared_ptr<VLDResource> &resource() const { return m_resource; }
    // Stores the document's own counterpart of the resource; nothing when it
    // is the one stored.
    void setResource(const std::shared_ptr<VLDResource> &resource);

    // The base's keys and "resource" (an error line and no key without one).
    QVariantMap dictionaryRepresentation() override;
    // Keeps its own element and takes the copied resource (by reference
    // within the same document, else made from the dictionary's image).
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    VLDResource *resourcePointer() const { return m_resource.get(); }
    std::shared_ptr<VLDResource> m_resource;
};
