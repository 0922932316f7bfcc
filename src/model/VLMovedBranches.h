#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class VLCalendarSynchronizing;
class VLDDocument;
class VLDMap;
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

// Whether the target takes a branch of the type, `height` levels high; a
// refusal is logged ("Trying to add subtopic of type %d to topic of type
// %d", or why it would lie too deep).
bool targetTakesBranch(const VLDTopicNode &target, int type, int height);

// Registers the action on the target's undo manager while it registers.
void registerOnTarget(const NodePtr &target, std::function<void(VLDTopicNode &)> action);

// A moved branch made anew: a node of the entry's type inserted into the
// target at the index and filled from the entry (a part that does not read
// is logged and left out).  An ordinary topic opens its target, a shape
// stands above it; `placed` may set more before the node is announced and
// its undo companion registered.
NodePtr insertMovedBranch(const NodePtr &target, const QVariantMap &entry, int index, VLPersistentDocument *document,
                          bool sameDocument, const std::function<void(VLDTopicNode &)> &placed = {});

// A copied branch made anew: a child of the entry's type, filled from the
// entry and inserted into the target at the index; none (logged) when the
// target takes no child of that type.
NodePtr insertCopiedBranch(const NodePtr &target, const QVariantMap &entry, int index, VLPersistentDocument *document,
                           bool sameDocument);

// The new branches are placed afresh by the layout (shapes, boundaries and
// link lines keep their places).
void resetLayoutOf(const QList<NodePtr> &tops);

// The copied link lines ("linkLines" of the dictionary form) that touch the
// new branches are made again in the map: an end among the branches joins
// its new node, an end outside stays with its topic when that topic is in
// the map.  Lines missing an end are logged and left out.
void recreateLinkLinesTouching(const QVariantList &copiedLines, const QList<NodePtr> &tops, VLDMap &map,
                               VLPersistentDocument *document, bool sameDocument);

} // namespace VLMovedBranches
