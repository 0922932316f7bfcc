// The image chooser in a document window, opened on a topic as a paste or a
// drop opens it, and worked with the pointer through the window; and a side
// image carried in its serialized form through a save and a reopen.

#include "WindowTestSupport.h"

#include "canvas/VLPulseAnimation.h"
#include "canvas/interaction/VLSImageDropOverlayView.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLPropertyList.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPlaceholder.h"

#include <QDir>
#include <QLinearGradient>
#include <QTemporaryDir>

namespace {

using Chooser = VLSImageDropOverlayView;

struct ImageChooserInTheWindow : ::testing::Test
{
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLSCanvasView *canvas = nullptr;
    std::shared_ptr<VLDTopicNode> photos;

    void SetUp() override
    {
        document = vltest::newDocumentAsKeyWindow();
        window = vltest::windowControllerOf(document.get());
        ASSERT_TRUE(window && window->window());
        window->window()->resize(1200, 800);
        VLDMap *map = window->vellumarDocument()->selectedMap();
        photos = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Photos"));
        canvas = window->selectedMapViewController()->mapView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, 2); }, 20000));
    }
    void TearDown() override
    {
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }

    static QImage photo(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, QColor(20, 140, 60));
        gradient.setColorAt(1, QColor(240, 200, 40));
        painter.fillRect(image.rect(), gradient);
        return image;
    }
    VLVTopicNodeVisual *visualOf(const std::shared_ptr<VLDTopicNode> &node)
    {
        return canvas->mapVisualController()->getTopicVisualForTopicNode(node.get());
    }
    // A chooser point as the main window's point.
    QPoint inWindow(Chooser *chooser, QPointF chooserPoint)
    {
        const QPoint onViewport = canvas->mapFromScene(chooserPoint / chooser->scaleFactor());
        return canvas->viewport()->mapTo(window->window(), onViewport);
    }
    QWindow *handle() { return window->window()->windowHandle(); }
};

// Over the left button the chooser pulses it red and names it; a click puts
// the picture on the topic's left, selected, and gives the canvas the keys
// back.  With Alt the picture comes at its natural size and the topic's text
// grows to its height.
TEST_F(ImageChooserInTheWindow, AClickOnLeftImagePutsThePictureThere)
{
    const QVariantMap image{{QStringLiteral("image"), photo(60, 150)}};
    Chooser *chooser = canvas->prepareExternalDropInVisual(visualOf(photos), image);
    ASSERT_TRUE(chooser);
    const QPoint left = inWindow(chooser, chooser->leftRect().center());
    QTest::mouseMove(handle(), left);
    vltest::settleWindow();
    EXPECT_EQ(chooser->highlightedQuadrant(), Chooser::LeftQuadrant);
    EXPECT_EQ(chooser->tooltipString(), QStringLiteral("Left Image"));

    // The highlighted button half way through its pulse, as the window shows it.
    chooser->pulseAnimation()->stopAnimation();
    chooser->pulseAnimation()->setCurrentProgress(0.5);
    const QRectF area = QRectF(chooser->backgroundRect().topLeft() - QPointF(24, 12), QSizeF(100, 130));
    const QRect shown(canvas->mapFromScene(area.topLeft() / chooser->scaleFactor()), area.size().toSize());
    const QImage picture = canvas->viewport()->grab(shown).toImage().convertToFormat(QImage::Format_ARGB32);
    vltest::expectLikeReference(picture, QStringLiteral("window/image-chooser-left-pulse.png"));
    const QPoint button = (chooser->leftRect().center() - area.topLeft()).toPoint();
    EXPECT_GT(picture.pixelColor(button).red(), 200);
    EXPECT_LT(picture.pixelColor(button).green(), 170);

    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, left);
    vltest::settleWindow();
    EXPECT_FALSE(canvas->imageDropOverlay());
    ASSERT_TRUE(photos->topic()->imageLeft());
    EXPECT_EQ(photos->topic()->imageLeft()->actualSize(), QSizeF(60, 150));
    EXPECT_DOUBLE_EQ(photos->view()->imageLeftWidth().toDouble(), 60);
    VLDMap *map = window->vellumarDocument()->selectedMap();
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{photos.get()});
    EXPECT_EQ(visualOf(photos)->selectedContent(), VLVTopicNodeVisual::LeftImageContent);
    EXPECT_TRUE(canvas->hasFocus());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, 2); }, 20000));
    auto *shape =
        dynamic_cast<VLMTopicShapeModelBase *>(visualOf(photos)->topicNodeViewModel()->topicShapeModel().get());
    const double textHeight = shape->partModelForPartType(VLVPartType::Text)->size().height();
    EXPECT_LT(textHeight, 100);

    // Again with Alt held: the natural size, the text as high as the picture.
    chooser = canvas->prepareExternalDropInVisual(visualOf(photos), image);
    ASSERT_TRUE(chooser);
    const QPoint leftAgain = inWindow(chooser, chooser->leftRect().center());
    QTest::mouseMove(handle(), leftAgain);
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::AltModifier, leftAgain);
    vltest::settleWindow();
    EXPECT_FALSE(canvas->imageDropOverlay());
    EXPECT_EQ(photos->view()->imageLeftLayoutMode(), QVariant(0));
    EXPECT_DOUBLE_EQ(photos->view()->preferredTextHeight().toDouble(), 150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, 2); }, 20000));
    EXPECT_GE(shape->partModelForPartType(VLVPartType::Text)->size().height(), 150 - 1);
}

// Escape in the window closes the chooser without placing the picture.
TEST_F(ImageChooserInTheWindow, EscapeInTheWindowClosesTheChooser)
{
    Chooser *chooser =
        canvas->prepareExternalDropInVisual(visualOf(photos), {{QStringLiteral("image"), photo(20, 20)}});
    ASSERT_TRUE(chooser);
    QTest::keyClick(handle(), Qt::Key_Escape);
    vltest::settleWindow();
    EXPECT_FALSE(canvas->imageDropOverlay());
    EXPECT_FALSE(photos->topic()->hasImages());
    EXPECT_TRUE(canvas->hasFocus());
}

// Undo with the chooser open closes the chooser and undoes nothing; the
// next Undo undoes the last change (here, adding "Photos").
TEST_F(ImageChooserInTheWindow, UndoFirstClosesTheChooser)
{
    VLDMap *map = window->vellumarDocument()->selectedMap();
    ASSERT_TRUE(window->vellumarDocument()->undoManager()->canUndo());
    Chooser *chooser =
        canvas->prepareExternalDropInVisual(visualOf(photos), {{QStringLiteral("image"), photo(20, 20)}});
    ASSERT_TRUE(chooser);
    QTest::keyClick(handle(), Qt::Key_Z, Qt::ControlModifier);
    vltest::settleWindow();
    EXPECT_FALSE(canvas->imageDropOverlay());
    ASSERT_TRUE(map->rootTopicNode()->orderedChildrenTopics().contains(photos));
    ASSERT_TRUE(photos->topic());
    EXPECT_FALSE(photos->topic()->hasImages());

    QTest::keyClick(handle(), Qt::Key_Z, Qt::ControlModifier);
    vltest::settleWindow();
    EXPECT_FALSE(map->rootTopicNode()->orderedChildrenTopics().contains(photos));
}

// A side image carried in its serialized form to another topic is saved
// and read back as it was: the same picture, layout and size, the same form.
TEST_F(ImageChooserInTheWindow, SerializedSideImageComesBackFromTheSavedFile)
{
    VLDMap *map = window->vellumarDocument()->selectedMap();
    const auto other = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Other"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, 3); }, 20000));
    photos->setImageFromDictionary({{QStringLiteral("image"), photo(90, 40)}}, 2);
    photos->view()->setImageLeftLayoutMode(1);
    photos->view()->setImageLeftWidth(50.0);
    const QByteArray serialized = visualOf(photos)->serializedTopicImageInQuadrant(2);
    ASSERT_TRUE(visualOf(other)->setSerializedTopicImage(serialized, 3));
    const QByteArray placed = visualOf(other)->serializedTopicImageInQuadrant(3);
    // Only the document's address differs from document to document.
    const auto withoutAddress = [](const QByteArray &data) {
        QVariantMap dictionary = VLPropertyList::fromData(data).value_or(QVariantMap());
        dictionary.remove(QStringLiteral("docAddress"));
        return VLPropertyList::data(dictionary);
    };
    ASSERT_EQ(withoutAddress(placed), withoutAddress(serialized));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString saved = QDir(folder.path()).filePath(QStringLiteral("carried.vl5"));
    auto panels = std::make_shared<VLScriptedFilePanelPresenter>();
    VLFilePanelPresenter::setSharedPresenter(panels);
    panels->enqueueSaveAnswer(saved);
    VLDocumentArchitecture &architecture = VLApplication::sharedApplication()->documentArchitecture();
    ASSERT_TRUE(architecture.saveDocument(document.get()));
    const QString otherId = other->vlObjectId();
    architecture.performClose(document.get());
    vltest::settleWindow();
    document.reset();
    photos.reset();

    document = architecture.openDocumentAtPath(saved);
    ASSERT_TRUE(document);
    window = vltest::windowControllerOf(document.get());
    ASSERT_TRUE(window && window->window());
    canvas = window->selectedMapViewController()->mapView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, 3); }, 20000));
    std::shared_ptr<VLDTopicNode> reopened;
    for (const auto &child : document->vellumarDocument()->selectedMap()->rootTopicNode()->children())
        if (child->vlObjectId() == otherId)
            reopened = child;
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(reopened->topic()->imageRight());
    EXPECT_EQ(reopened->topic()->imageRight()->image().convertToFormat(QImage::Format_RGB32), photo(90, 40));
    EXPECT_EQ(reopened->view()->imageRightLayoutMode(), QVariant(1));
    EXPECT_DOUBLE_EQ(reopened->view()->imageRightWidth().toDouble(), 50);
    EXPECT_EQ(withoutAddress(visualOf(reopened)->serializedTopicImageInQuadrant(3)), withoutAddress(serialized));
    VLFilePanelPresenter::setSharedPresenter(std::make_shared<VLScriptedFilePanelPresenter>());
}

} // namespace
