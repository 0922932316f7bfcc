/*
 * Finds the internal links that point into branches about to be deleted, and takes them out of the
 * topics that stay. internalLinksIntoBranches gathers the link texts and the topics outside the
 * branches, which are the two arguments stripInternalLinks takes; its linked flag tells whether
 * there is anything to ask about with deleteInternalLinkAlert. Links are matched as whole strings,
 * so every match depends on the text internalLinkTextForTopic builds.
 */
#include "window/VLInternalLinks.h"

#include "model/VLDDocument.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLLocalizedString.h"

QString internalLinkTextForTopic(const VLDTopic &topic)
{
    return QStringLiteral("vellumar://topic/%1").arg(topic.vlObjectId());
}

VLInternalLinksIntoBranches internalLinksIntoBranches(const VLDDocument &model,
                                                      const QList<std::shared_ptr<VLDTopicNode>> &tops)
{
    VLInternalLinksIntoBranches result;
    QSet<const VLDTopic *> inside;
    for (const auto &top : tops) {
        if (!top)
            continue;
        for (const auto &node : top->selfAndAllSubtopics()) {
            if (const auto topic = node->topic()) {
                // Topics are told apart by address, so overlapping branches add a topic once.
                inside.insert(topic.get());
                result.links.insert(internalLinkTextForTopic(*topic));
            }
        }
    }
    for (const auto &topic : model.topics()) {
        // Links held inside the branches do not count, as their holders go too.
        if (!topic || inside.contains(topic.get()))
            continue;
        result.others << topic;
        for (const auto &link : topic->links().value_or(QList<std::shared_ptr<VLHyperlink>>()))
            result.linked = result.linked || (link && result.links.contains(link->url()));
    }
    return result;
}

void stripInternalLinks(const QList<std::shared_ptr<VLDTopic>> &topics, const QSet<QString> &links)
{
    for (const auto &topic : topics) {
        if (!topic->links())
            continue;
        QList<std::shared_ptr<VLHyperlink>> kept;
        for (const auto &link : *topic->links()) {
            // Null entries are kept, so only a matching link changes the size.
            if (!link || !links.contains(link->url()))
                kept << link;
        }
        // Equal sizes mean nothing matched, and setLinks is not called.
        if (kept.size() == topic->links()->size())
            continue;
        if (kept.isEmpty())
            topic->setLinks(std::nullopt);
        else
            topic->setLinks(kept);
    }
}

VLAlert deleteInternalLinkAlert()
{
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = VLLocalizedString("Delete Internal Link");
    alert.informativeText =
        VLLocalizedString("Some of the topics you wish to delete are the target of internal links. Deleting these "
                          "topics will automatically remove the links as well.\n\nDo you wish to continue?");
    alert.buttonTitles = {VLLocalizedString("Yes"), VLLocalizedString("No")};
    return alert;
}
