#pragma once

#include <functional>

class VLDTopicNode;

// How the model tells the document's thumbnails that a topic node changed.
// The thumbnail manager lives above the model; it installs a handler here,
// which receives every node of an ordinary document whose drawing changed.
// Without a handler nothing happens.
namespace VLThumbnailInvalidation {

using Handler = std::function<void(VLDTopicNode *node)>;

void setHandler(Handler handler);
// Whether a handler is installed (callers skip walking branches otherwise).
bool hasHandler();
// Calls the handler for the node when the node's document is an ordinary
// interactive one (document type 1).
void invalidateTopicNode(VLDTopicNode *node);

} // namespace VLThumbnailInvalidation
