#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDFillStyle.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QStringList viewElements(const QByteArray &content)
{
    QStringList views;
    const QRegularExpression view(QStringLiteral("<topic-node-view[ >].*?</topic-node-view>"));
    for (auto it = view.globalMatch(QString::fromUtf8(content)); it.hasNext();)
        views.append(it.next().captured());
    return views;
}

// A document whose views are saved in the writer's form keeps only what
// differs from the defaults in its tree, and every way of writing it gives
// the views back as the file held them, also after an edit and its undo.
TEST(ViewStorage, ALoadedDocumentWritesItsViewsAsTheFileHeldThem)
{
    const QString package = vltest::dataPath(QStringLiteral("documents/generated-300.vl5"));
    const QByteArray file = VLFileIO::dataForEntry(package, QStringLiteral("content.xml"), 64 << 20);
    const QStringList fileViews = viewElements(file);
    ASSERT_GT(fileViews.size(), 100);

    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    ASSERT_TRUE(document->readFromURL(package, QStringLiteral("vl5"), &error)) << qPrintable(error.description());
    vltest::processEvents();
    const auto map = document->vellumarDocument()->selectedMap();
    const auto central = map->rootTopicNode();
    EXPECT_EQ(central->view()->element()->firstElementForName(u"topic-shape-layout"), nullptr)
        << "sides that hold only their defaults are left out of the tree";

    const QByteArray saved = document->documentXML()->XMLData();
    EXPECT_EQ(viewElements(saved), fileViews);
    // A node's own markup (as copies and dictionaries take it) and a copy
    // of its element write the same views.
    const auto branch = central->children().first();
    const QString branchXML = branch->element()->XMLString();
    EXPECT_EQ(branch->element()->copy()->XMLString(), branchXML);
    EXPECT_TRUE(QString::fromUtf8(saved).contains(branchXML));

    // Delete a branch, write to a view's sub-record and a side, undo all.
    VLUndoManager *undo = document->undoManager();
    undo->removeAllActions();
    central->deleteChild(branch);
    vltest::processEvents();
    const auto other = central->children().first();
    other->view()->fillStyle()->setDrawsFill(true);
    other->view()->setImageBottomOpacity(0.25);
    vltest::processEvents();
    EXPECT_NE(document->documentXML()->XMLData(), saved);
    while (undo->canUndo())
        undo->undo();
    vltest::processEvents();
    EXPECT_EQ(document->documentXML()->XMLData(), saved);
    document->prepareForClosing();
}

} // namespace
