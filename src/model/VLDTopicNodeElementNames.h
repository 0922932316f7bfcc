#pragma once

#include <QString>

// The names of the elements and attributes a topic node is saved under,
// shared by the files that read, write, edit and copy topic nodes.
namespace VLDTopicNodeElementNames {

inline const QString kId = QStringLiteral("id");
inline const QString kType = QStringLiteral("type");
inline const QString kTopicRef = QStringLiteral("topic-ref");
inline const QString kTopicNode = QStringLiteral("topic-node");
inline const QString kTopicNodeView = QStringLiteral("topic-node-view");
inline const QString kSubTopics = QStringLiteral("sub-topics");
inline const QString kLinkLineData = QStringLiteral("link-line-data");
inline const QString kStartRef = QStringLiteral("start-topic-node-ref");
inline const QString kEndRef = QStringLiteral("end-topic-node-ref");
inline const QString kIsAutomaticLinkLine = QStringLiteral("is-automatic-link-line");
inline const QString kControlPoints = QStringLiteral("control-points");
inline const QString kControlPoint = QStringLiteral("control-point");
inline const QString kStartTerminator = QStringLiteral("start-terminator");
inline const QString kEndTerminator = QStringLiteral("end-terminator");
inline const QString kScale = QStringLiteral("scale");

} // namespace VLDTopicNodeElementNames
