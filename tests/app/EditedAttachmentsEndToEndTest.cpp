// An attachment opened from the canvas, edited in another program and taken
// back when the application becomes active: the panel's answer gives the
// attachment the copy's content, and the next save packs the new bytes.

#include "WindowTestSupport.h"
#include "app/VLApplication.h"
#include "app/VLEAFController.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLAttachmentEditorController.h"
#include "canvas/interaction/VLSAttachmentEditorOverlayView.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLLinkTextField.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorkspace.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVPartsArrays.h"
#include "support/RecordingWorkspace.h"
#include "window/VLMainWindowController.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QTemporaryDir>
#include <QTest>

using vltest::newDocumentAsKeyWindow;
using vltest::settleWindow;
using vltest::windowControllerOf;

// Follows one attachment through its whole round: created from a file, opened by clicks, edited
// twice in the opened copy, and checked at activation, at a repeated activation and at closing.
// The panel runner stands in for the user; the resource's hash and the unpacked document show
// which content was taken.
TEST(EditedAttachmentsEndToEnd, AnEditedCopyIsTakenBackWhenTheApplicationBecomesActiveAndSaved)
{
    QTemporaryDir files, saved, unpacked;
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("DontShowAttachmentWarning"));
    auto desktop = std::make_shared<vltest::RecordingWorkspace>();
    // The shared workspace is replaced for the whole process, so that the opened URL can be read
    // from desktop->opened. It and the preference above are put back at the end of the test.
    VLWorkspace::setSharedWorkspace(desktop);
    auto document = newDocumentAsKeyWindow();
    ASSERT_TRUE(document);
    VLSCanvasView *canvas = windowControllerOf(document.get())->selectedMapViewController()->mapView();
    const auto root = document->vellumarDocument()->selectedMap()->rootTopicNode();

    const QString source = QDir(files.path()).filePath(QStringLiteral("plan.txt"));
    {
        // The inner scope closes the file, so its bytes are on disk before the resource is created
        // from it.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first plan");
    }
    const auto resource = document->resourceManager()->createAttachmentResourceForURL(QUrl::fromLocalFile(source));
    ASSERT_TRUE(resource);
    const auto attachment = VLDAttachment::initWithDocument(document.get());
    attachment->setResource(resource);
    root->topic()->addAttachment(attachment);
    settleWindow();

    // Opened with a click on the icon, then on the name.
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(root.get());
    ASSERT_NE(visual, nullptr);
    // The icons are one of the visual's outside layers. The cast yields null when that layer is
    // missing or of another kind, which the next check catches.
    auto *icons =
        dynamic_cast<VLSActionItemVisualLayer *>(visual->outsidePartsLayers().value(VLVPartType::ActionItems));
    ASSERT_NE(icons, nullptr);
    const auto item = icons->itemWithIdentifier(VLMTopicShapeModelBase::AttachmentsIdentifier);
    ASSERT_TRUE(item);
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier,
                      canvas->mapFromScene(icons->rectForItem(item.get()).center()));
    settleWindow();
    VLSAttachmentEditorOverlayView *editor = nullptr;
    // The click on the icon opened the editor as an overlay of the canvas, so it is looked up by
    // type among the overlays.
    for (VLSCanvasOverlay *overlay : canvas->overlays()) {
        if (auto *found = qobject_cast<VLSAttachmentEditorOverlayView *>(overlay))
            editor = found;
    }
    ASSERT_NE(editor, nullptr);
    QWidget *name = editor->editors().front()->attachmentDisplayField();
    // An embedded widget has its graphics proxy on the top-level widget, so the parents are
    // climbed until there is none. The click point then goes from the name field to that widget,
    // through the proxy to the scene, and from the scene to the viewport.
    QWidget *top = name;
    while (top->parentWidget())
        top = top->parentWidget();
    ASSERT_NE(top->graphicsProxyWidget(), nullptr);
    QTest::mouseClick(
        canvas->viewport(), Qt::LeftButton, Qt::NoModifier,
        canvas->mapFromScene(top->graphicsProxyWidget()->mapToScene(QPointF(name->mapTo(top, name->rect().center())))));
    settleWindow();
    ASSERT_EQ(desktop->opened.size(), 1);
    // Edits must go to this path, the one handed to the workspace; the source file is left alone
    // from here on.
    const QString copy = desktop->opened.first().toLocalFile();

    // Edited elsewhere; the application comes back; the panel's OK with
    // "copy back".
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("second plan");
    }
    QList<VLEAFile> offered;
    VLEAFController::setPanelRunner([&](VLEAFController &panel) {
        offered = panel.editedFiles();
        panel.ok();
    });
    VLApplication::sharedApplication()->applicationDidBecomeActive();
    // The runner refers to locals of this test and must not outlive them.
    VLEAFController::setPanelRunner(nullptr);
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.first().fileDisplayName(), QStringLiteral("plan.txt"));
    EXPECT_TRUE(offered.first().description().startsWith(QStringLiteral("1 0 ")));
    // Equal hashes show that the resource now has the edited copy's bytes, before the document is
    // saved.
    EXPECT_EQ(resource->contentHash(), VLResourceManager::sha1OfFileAtPath(copy));

    // Not offered again while unchanged.
    offered.clear();
    VLEAFController::setPanelRunner([&](VLEAFController &panel) {
        offered = panel.editedFiles();
        panel.ok();
    });
    VLApplication::sharedApplication()->applicationDidBecomeActive();
    VLEAFController::setPanelRunner(nullptr);
    // An unchanged copy leaves the list empty, whether the panel is not run or runs with nothing
    // in it.
    EXPECT_TRUE(offered.isEmpty());

    // The next save packs the new bytes.
    const QString path = QDir(saved.path()).filePath(QStringLiteral("plan.vl5"));
    VLError error;
    ASSERT_TRUE(document->saveToURL(path, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error));
    ASSERT_TRUE(VLFileIO::decompressFile(path, unpacked.path()));
    QStringList packed;
    // The pattern also matches a name with something added after "plan", and subfolders are
    // searched. Comparing the whole list shows that one such file was packed and that the first
    // text is not there beside it.
    for (QDirIterator it(unpacked.path(), {QStringLiteral("plan*.txt")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            packed.append(QString::fromUtf8(file.readAll()));
    }
    EXPECT_EQ(packed, QStringList{QStringLiteral("second plan")});

    // Edited again and the document closing: offered before it goes.
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("third plan");
    }
    offered.clear();
    VLEAFController::setPanelRunner([&](VLEAFController &panel) {
        offered = panel.editedFiles();
        panel.ok();
    });
    // Starts false, so the later check passes only if canCloseDocument() has called back with true
    // by then.
    bool mayClose = false;
    document->canCloseDocument([&](bool shouldClose) { mayClose = shouldClose; });
    VLEAFController::setPanelRunner(nullptr);
    EXPECT_TRUE(mayClose);
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(resource->contentHash(), VLResourceManager::sha1OfFileAtPath(copy));

    VLWorkspace::setSharedWorkspace(nullptr);
    VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowAttachmentWarning"));
}
