/*
 * Splits the copy and paste side of a node into a class of static functions and ties it back to
 * the node's own methods. A call on a node enters one of the inline methods below, which passes
 * the arguments on unchanged, with *this as self where the section needs the node, and hands back
 * the section's result. The class declares no data, so a call works on what arrives through its
 * parameters. Because the forwarding bodies are inline and stand here, a source file that calls
 * one of these node methods has to include this header too.
 */
#pragma once

#include "model/VLDTopicNode.h"

// The dictionary form of a node and its branch (copy and paste, drag and
// drop): making it, filling a node from it, and pasting copied branches.
// The section of VLDTopicNode behind dictionaryRepresentation and the paste
// functions, which document them.
class VLDTopicNodeDictionaryForm
{
public:
    // self is a non-const reference, so the node method that forwards here is non-const as well
    // and cannot be called on a const node.
    static QVariantMap dictionaryRepresentation(VLDTopicNode &self);
    static QVariantMap branchDictionaryRepresentation(VLDTopicNode &self, bool carryingSubtree, VLDMap *map,
                                                      bool leavingOutImplied);
    // The dictionary comes in by const reference, so the caller's copy stays as it was; self is
    // the node that gets filled.
    static bool populateFromDictionary(VLDTopicNode &self, const QVariantMap &dictionary, bool inSameDocument,
                                       VLPersistentDocument *document, VLDTopicNode::ElementPtr withElement);
    // Returns nothing: the result is what the call leaves in the caller's own map. Hand over a
    // copy where the untouched dictionary is still needed.
    static void tidyMutableDictionaryForPaste(QVariantMap &dictionary);
    // Both containers belong to the caller and can be changed by the call. They hold raw pointers,
    // which keep no node alive, so the nodes have to be owned elsewhere for as long as the
    // containers are in use.
    static void addTopicNodesFromSet(VLDTopicNode &self, QSet<VLDTopicNode *> &set, QList<VLDTopicNode *> &ordered);
    // Takes no self, so the answer does not depend on which node the question is put to.
    static QList<VLDTopicNode *> getTopLevelTopicNodesFromArray(const QList<VLDTopicNode *> &nodes);
    static QList<VLDTopicNode *> getTopLevelTopicNodesFromArrayHonoringFloatingTopics(
        const QList<VLDTopicNode *> &nodes);
    static VLDTopicNode::NodePtr pasteBranchAsLoaded(const QVariantMap &dictionary,
                                                     const VLDTopicNode::ElementPtr &element,
                                                     VLPersistentDocument *document,
                                                     QList<VLDTopicNode::NodePtr> *selected);
    // Here self is the node the method was called on, while the pasted nodes come back as NodePtr
    // values.
    static QList<VLDTopicNode::NodePtr> pasteTopicNodesFromDictionary(VLDTopicNode &self,
                                                                      const QVariantMap &copiedTopics, int index,
                                                                      bool pruneToSelection, QString *errorReason);
};

// The node's public face forwards to this section.

inline QVariantMap VLDTopicNode::dictionaryRepresentation()
{
    return VLDTopicNodeDictionaryForm::dictionaryRepresentation(*this);
}

inline QVariantMap VLDTopicNode::branchDictionaryRepresentation(bool carryingSubtree, VLDMap *map,
                                                                bool leavingOutImplied)
{
    return VLDTopicNodeDictionaryForm::branchDictionaryRepresentation(*this, carryingSubtree, map, leavingOutImplied);
}

inline bool VLDTopicNode::populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument,
                                                 VLPersistentDocument *document, VLDTopicNode::ElementPtr withElement)
{
    return VLDTopicNodeDictionaryForm::populateFromDictionary(*this, dictionary, inSameDocument, document, withElement);
}

inline void VLDTopicNode::tidyMutableDictionaryForPaste(QVariantMap &dictionary)
{
    VLDTopicNodeDictionaryForm::tidyMutableDictionaryForPaste(dictionary);
}

inline void VLDTopicNode::addTopicNodesFromSet(QSet<VLDTopicNode *> &set, QList<VLDTopicNode *> &ordered)
{
    VLDTopicNodeDictionaryForm::addTopicNodesFromSet(*this, set, ordered);
}

inline QList<VLDTopicNode *> VLDTopicNode::getTopLevelTopicNodesFromArray(const QList<VLDTopicNode *> &nodes)
{
    return VLDTopicNodeDictionaryForm::getTopLevelTopicNodesFromArray(nodes);
}

inline QList<VLDTopicNode *> VLDTopicNode::getTopLevelTopicNodesFromArrayHonoringFloatingTopics(
    const QList<VLDTopicNode *> &nodes)
{
    return VLDTopicNodeDictionaryForm::getTopLevelTopicNodesFromArrayHonoringFloatingTopics(nodes);
}

inline VLDTopicNode::NodePtr VLDTopicNode::pasteBranchAsLoaded(const QVariantMap &dictionary,
                                                               const VLDTopicNode::ElementPtr &element,
                                                               VLPersistentDocument *document,
                                                               QList<VLDTopicNode::NodePtr> *selected)
{
    return VLDTopicNodeDictionaryForm::pasteBranchAsLoaded(dictionary, element, document, selected);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::pasteTopicNodesFromDictionary(const QVariantMap &copiedTopics,
                                                                                int index, bool pruneToSelection,
                                                                                QString *errorReason)
{
    return VLDTopicNodeDictionaryForm::pasteTopicNodesFromDictionary(*this, copiedTopics, index, pruneToSelection,
                                                                     errorReason);
}
