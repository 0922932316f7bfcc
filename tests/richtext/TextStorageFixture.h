/*
 * Prepares one text storage wired to the root topic of the document's first map, with a colour set
 * and a font set made from that same document. SetUp runs the base fixture first, because the
 * document comes from there, and TearDown lets go of the storage before the base fixture ends.
 */
#pragma once

#include "richtext/VLTextStorage.h"

#include "../model/RecordsTestSupport.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"

#include <QColor>

#include <gtest/gtest.h>

#include <memory>

namespace richtexttest {

inline QString key(const QString &name)
{
    return VLTextStorage::AttributePrefix + name;
}

// A document with one map, a colour set of ten distinct colours and a
// storage for the map's root.
struct TextStorageFixture : recordstest::ResourceFixture
{
    std::shared_ptr<VLDDocument> root;
    VLDTopicNode::NodePtr central;
    std::shared_ptr<VLDColorSet> colors;
    std::unique_ptr<VLTextStorage> storage;

    void SetUp() override
    {
        ResourceFixture::SetUp();
        root = VLDDocument::initWithDocument(document.get());
        central = root->maps().first()->rootTopicNode();
        colors = VLDColorSet::initWithDocument(document.get());
        // Hue and value both step with i, so i = 4 gives hue 144 at value 140 and a wrong index
        // shows as a wrong colour.
        for (int i = 0; i < 10; ++i)
            colors->addBaseColor(QColor::fromHsv(i * 36, 200, 100 + i * 10));
        storage = std::make_unique<VLTextStorage>();
        storage->setTopicNode(central);
        storage->setColorSet(colors);
        storage->setFontSet(VLDFontSet::initWithDocument(document.get()));
    }
    void TearDown() override
    {
        storage->stopObserving();
        storage.reset();
        ResourceFixture::TearDown();
    }
};

} // namespace richtexttest
