#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class VLCalendarSynchronizing;
class VLDDocument;
class VLDTopicNode;
class VLPersistentDocument;

// Branches that move by being copied through the dictionary form and their
// sources deleted get new nodes and new topics with new identifiers.  What
// pointed at the sources is carried over to the copies here: topic links
// ("vellumar://topic/<id>") anywhere in the document, the calendar items of
// the moved topics, and the link lines that touched them.  Copies that do
// not replace their sources let go of the calendar items instead.  The
// outline's drops, the canvas's grafts and "Create Mind Map from Topic"
// share these steps.  Main thread only; every change is undoable.
namespace VLMovedBranches {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// The nodes of the branches, each top followed by everything below it.
QList<NodePtr> allNodesOf(const QList<NodePtr> &tops);

// The link text of a topic identifier: "vellumar://topic/%@".
QString topicLinkText(const QString &topicIdentifier);

// For every node whose topic remembers the identifier it was copied from:
// the link text of that identifier to the link text of the topic's own.
QHash<QString, QString> topicLinkRewriteTable(const QList<NodePtr> &nodes);

// Every hyperlink of the document's topics whose url the table maps is
// replaced in its place by one with the mapped url, the same display name
// and the same bookmark.  Answers how many topics changed.
int rewriteTopicLinks(const VLDDocument &model, const QHash<QString, QString> &table);

// The calendar items of the nodes' topics stay with them: their
// identifiers are withdrawn from the synchroniser's deleted lists.
void keepCalendarItems(const QList<NodePtr> &nodes, VLCalendarSynchronizing *synchronizer);

// Copies are linked to no calendar item: the topics' event and task
// identifiers are cleared.
void clearCalendarIdentifiers(const QList<NodePtr> &nodes);

// A link line made anew from its copied dictionary, its ends set to the
// new nodes copied from them (matched by old identifier) where there are
// such nodes; ends outside stay with the topics the dictionary names.
// None (logged) when an end names no topic of the document.  `endsMatched`
// tells whether some end was matched to a new node.  Not added to a map.
NodePtr recreateLinkLine(const QVariantMap &line, const QList<NodePtr> &newNodes, VLPersistentDocument *document,
                         bool sameDocument, bool *endsMatched = nullptr);

} // namespace VLMovedBranches
