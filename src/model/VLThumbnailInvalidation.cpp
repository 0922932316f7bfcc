/*
 * Keeps one handler for the whole process and passes it the changed nodes of interactive
 * documents. Without a handler, a call ends before the node's document is looked up.
 */
#include "model/VLThumbnailInvalidation.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDTopicNode.h"

namespace VLThumbnailInvalidation {

namespace {

Handler &handler()
{
    // Built on first use, so a call made during static initialisation finds it ready.
    static Handler installed;
    return installed;
}

} // namespace

void setHandler(Handler newHandler)
{
    handler() = std::move(newHandler);
}

bool hasHandler()
{
    return bool(handler());
}

void invalidateTopicNode(VLDTopicNode *node)
{
    if (!node || !handler())
        return;
    const VLPersistentDocument *document = node->persistentDocument();
    if (!document || document->documentType() != VLPersistentDocument::InteractiveDocumentType)
        return;
    handler()(node);
}

} // namespace VLThumbnailInvalidation
