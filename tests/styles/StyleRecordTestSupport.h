#pragma once

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDStyleSubRecord.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace styletest {

// A style record that records what its sub-records report.
class RecordingOwner : public VLDataObject, public VLStyleSubRecordOwner
{
public:
    explicit RecordingOwner(Passkey key) : VLDataObject(key) {}
    static std::shared_ptr<RecordingOwner> make() { return makeWithDocument<RecordingOwner>(nullptr); }
    void populateFromElement() override {}
    // Appends without merging, so a path reported twice is listed twice, in call order.
    void propertyChanged(const QString &keyPath) override { changedKeyPaths.append(keyPath); }
    VLDTopicNode *viewRecordTopicNode() const override { return nullptr; }

    QStringList changedKeyPaths;
};

// A document with one map: a central topic with two children, the first
// with one child of its own; the nodes whose thumbnails are refreshed are
// collected.
struct StyleRecordFixture : vltest::LogCapture
{
    VLPersistentDocument document;
    // Bound to the document's manager, so document must stay declared above it.
    VLUndoManager &undo = *document.undoManager();
    QList<VLDTopicNode *> refreshed;

    void SetUp() override
    {
        LogCapture::SetUp();
        VLThumbnailInvalidation::setHandler([this](VLDTopicNode *node) { refreshed.append(node); });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it must be removed before the fixture is
        // destroyed.
        VLThumbnailInvalidation::setHandler(nullptr);
        LogCapture::TearDown();
    }

    static std::shared_ptr<VLXMLElement> parse(const QString &xml) { return VLXMLElement::initWithXMLString(xml); }

    struct Tree
    {
        std::shared_ptr<VLDDocument> model;
        // Non-owning, unlike the other nodes; keep model alive while using it.
        VLDTopicNode *root = nullptr;
        std::shared_ptr<VLDTopicNode> first;
        std::shared_ptr<VLDTopicNode> second;
        std::shared_ptr<VLDTopicNode> grandchild;
    };
    Tree makeTree()
    {
        Tree tree;
        // Building the tree should leave no undo steps; the matching enable below must follow on
        // every path.
        undo.disableUndoRegistration();
        tree.model = VLDDocument::initWithDocument(&document);
        tree.root = tree.model->maps().first()->rootTopicNode().get();
        tree.first = VLDTopicNode::initWithDocument(&document);
        tree.second = VLDTopicNode::initWithDocument(&document);
        tree.grandchild = VLDTopicNode::initWithDocument(&document);
        tree.root->addChild(tree.first);
        tree.root->addChild(tree.second);
        tree.first->addChild(tree.grandchild);
        undo.enableUndoRegistration();
        // Events run before the clear, so refreshes delivered through the event loop are dropped
        // too.
        vltest::processEvents();
        refreshed.clear();
        return tree;
    }
};

} // namespace styletest
