#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// The dictionary form of a style record (copy and paste, drag and drop).
// The section of VLDTopicNodeStyle behind dictionaryRepresentation and
// populateFromDictionary, which document it.
class VLDTopicNodeStyleDictionary
{
public:
    static QVariantMap dictionaryRepresentation(VLDTopicNodeStyle &self);
    static bool populateFromDictionary(VLDTopicNodeStyle &self, const QVariantMap &dictionary, bool inSameDocument,
                                       VLPersistentDocument *document, std::shared_ptr<VLXMLElement> withElement,
                                       bool isThemeStyle);
    static bool populateFromDictionary(VLDTopicNodeStyle &self, const QVariantMap &dictionary, bool inSameDocument,
                                       VLPersistentDocument *document, std::shared_ptr<VLXMLElement> withElement);
};
