#pragma once

// Large maps made in code for the output benchmarks: a tree of N topics,
// ten children a topic, in a fresh document.
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"

#include <QElapsedTimer>

#include <memory>

inline std::shared_ptr<VLPersistentDocument> documentOfTopics(int topics)
{
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    auto map = document->vellumarDocument()->maps().first();
    QList<std::shared_ptr<VLDTopicNode>> parents{map->rootTopicNode()};
    int made = 1;
    for (qsizetype next = 0; made < topics; ++next) {
        for (int child = 0; child < 10 && made < topics; ++child, ++made)
            parents.append(
                parents.at(next)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(made)));
    }
    return document;
}

inline double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}
