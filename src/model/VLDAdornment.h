#pragma once

#include "model/VLDResourceHolder.h"

// An image shown with a topic, saved as `<adornment resource-ref="…"/>` in
// the topic's `adornments` list.  No identifier.  The resource (an image
// resource of the document) is referred to, not owned; holding it counts one
// use.  The setter is undoable and announced.
class VLDAdornment : public VLDResourceHolder
{
    Q_OBJECT

public:
    explicit VLDAdornment(Passkey key);

    static std::shared_ptr<VLDAdornment> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDAdornment> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // `resource-ref` looked up among the document's resources; an unknown one
    // is logged ("Could not find resource %@") and left unset.
    void populateFromElement() override;

    // The base's keys and "resource" (an error line and no key without one).
    QVariantMap dictionaryRepresentation() override;
    // Keeps its own element and takes the copied resource (by reference
    // within the same document, else made from the dictionary's image).
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;
};
