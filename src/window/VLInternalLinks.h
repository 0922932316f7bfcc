#pragma once

#include "platform/VLAlertPresenter.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class VLDDocument;
class VLDTopic;
class VLDTopicNode;

// Internal links ("vellumar://topic/<id>") held by the rest of a document
// that point into branches about to be deleted.
struct VLInternalLinksIntoBranches
{
    QSet<QString> links;                     // the link texts of the branches' topics
    QList<std::shared_ptr<VLDTopic>> others; // the document's topics outside the branches
    bool linked = false;                     // whether any of the others holds one of the links
};

QString internalLinkTextForTopic(const VLDTopic &topic);
VLInternalLinksIntoBranches internalLinksIntoBranches(const VLDDocument &model,
                                                      const QList<std::shared_ptr<VLDTopicNode>> &tops);
// Removes the given links from the topics' hyperlinks, leaving a topic with
// none when none is left.
void stripInternalLinks(const QList<std::shared_ptr<VLDTopic>> &topics, const QSet<QString> &links);
// The question asked before deleting topics that internal links point to.
VLAlert deleteInternalLinkAlert();
