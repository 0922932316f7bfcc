#pragma once

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace modeltest {

// A new document with its one map and central topic, undo history empty,
// the log captured; notification tokens in `tokens` are removed afterwards
// and the process-wide hooks a test may install are reset.
struct MapDocumentFixture : ::testing::Test
{
    VLPersistentDocument document;
    VLUndoManager &undo = *document.undoManager();
    std::shared_ptr<VLDDocument> root;
    std::shared_ptr<VLDMap> map;
    VLDTopicNode::NodePtr central;
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    QList<VLObserverToken> tokens;

    void SetUp() override
    {
        VLLogger::addAppender(memory);
        root = VLDDocument::initWithDocument(&document);
        map = root->maps().first();
        central = map->rootTopicNode();
        undo.removeAllActions();
        vltest::processEvents();
    }

    void TearDown() override
    {
        for (const VLObserverToken &token : tokens)
            VLNotificationCenter::defaultCenter().removeObserver(token);
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLThumbnailInvalidation::setHandler(nullptr);
        VLLogger::removeAppender(memory);
    }
};

} // namespace modeltest
