/*
 * Filters copied link-line dictionaries down to those that name both a start and an end topic
 * node, keeping their order and logging each entry it drops.
 */
#include "model/VLCopiedLinkLines.h"

#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"

#include <QVariantMap>

VL_LOGGER(VLCopiedLinkLines)

QVariantList VLCopiedLinkLinesWithBothEnds(const QVariantList &lines)
{
    QVariantList whole;
    for (const QVariant &entry : lines) {
        const QVariantMap line = entry.toMap();
        const QString start = line.value(VLDTopicNode::LinkLineStartTopicNodeKey).toString();
        const QString end = line.value(VLDTopicNode::LinkLineEndTopicNodeKey).toString();
        const QString name = line.value(VLDTopicNode::OldObjectIdKey).toString();
        // An entry with neither end matches none of these two cases, so it gets just the general
        // message below.
        if (!start.isEmpty() && end.isEmpty())
            VLLogError(QStringLiteral("Link line end topic id is missing for link line %1").arg(name));
        else if (start.isEmpty() && !end.isEmpty())
            VLLogError(QStringLiteral("Link line start topic id is missing for link line %1").arg(name));
        if (start.isEmpty() || end.isEmpty()) {
            VLLogError(QStringLiteral("Continuing, ignoring broken link line."));
            continue;
        }
        whole.append(line);
    }
    return whole;
}
