// Drags out of a topic on a real canvas, started with Qt mouse events on its
// viewport: the selected trees from the graft control, a side image and an
// adornment.  The canvas's one drag call is replaced by the test, which sees
// what was put on the drag and plays the drop with Qt's drag events.
#include "ImageCanvasTestSupport.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "canvas/interaction/VLSImageDropOverlayView.h"
#include "model/VLDAdornment.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLArchiver.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPlaceholder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// What one drag carried.
struct SeenDrag
{
    QStringList formats;
    QByteArray trees;
    QSize pixmapSize;
    QPoint hotSpot;
    Qt::DropActions actions;
    bool graftOverlayOpen = false;
    bool chooserOpen = false;
};

class DragSourceAlerts : public VLAlertPresenter
{
public:
    QList<VLAlert> shown;
    int runModal(VLAlert &alert) override
    {
        shown.append(alert);
        return FirstButtonReturn;
    }
};

struct DragSources : canvastest::ImageCanvasFixture
{
    QList<SeenDrag> drags;
    // Played inside the drag, with its data.
    std::function<Qt::DropAction(QDrag *)> whileDragging;

    void SetUp() override
    {
        ImageCanvasFixture::SetUp();
        VLSCanvasView::setDragExecutor([this](QDrag *drag, Qt::DropActions actions, Qt::DropAction) {
            SeenDrag seen;
            seen.formats = drag->mimeData()->formats();
            seen.trees = drag->mimeData()->data(VLGraftOverlayView::TopicTreeType);
            seen.pixmapSize = drag->pixmap().size();
            seen.hotSpot = drag->hotSpot();
            seen.actions = actions;
            seen.graftOverlayOpen = canvas()->graftOverlay() != nullptr;
            seen.chooserOpen = canvas()->imageDropOverlay() != nullptr;
            drags.append(seen);
            return whileDragging ? whileDragging(drag) : Qt::IgnoreAction;
        });
    }
    void TearDown() override
    {
        VLSCanvasView::setDragExecutor(nullptr);
        ImageCanvasFixture::TearDown();
    }
    QPoint at(QPointF mapPoint) { return canvas()->mapFromScene(mapPoint); }
    QPointF locationOf(const NodePtr &node) { return visualOf(node)->latestLayoutData()->absoluteLocation; }
    QRectF boxOf(const NodePtr &node) { return canvas()->mapVisualController()->boundsForTopicNode(node.get()); }
    void hover(QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, point, canvas()->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &move);
    }
    void press(QPoint point) { QTest::mousePress(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, point); }
    void dragWithButton(QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, point, canvas()->viewport()->mapToGlobal(point), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &move);
    }
    void release(QPoint point) { QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, point); }
    QPoint graftControlOf(const NodePtr &node)
    {
        hover(at(boxOf(node).center()));
        for (const auto &control : visualOf(node)->topicControls()) {
            if (control->controlId() == VLSTopicControl::Graft)
                return at(control->frameWhenSelected(node->view()->isSelected()).center() / canvas()->viewScale());
        }
        ADD_FAILURE() << "no graft control";
        return {};
    }
    // Qt's drag events on the viewport, as a drag to `mapPoint` and a drop there.
    bool playDrop(QDrag *drag, QPointF mapPoint)
    {
        const QPoint point = at(mapPoint);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(point, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &enter);
        QDragMoveEvent move(point, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &move);
        QDropEvent drop(point, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &drop);
        return drop.isAccepted();
    }
    static int topLevelCount(const QByteArray &trees)
    {
        const auto value = VLArchiver::unarchiveObjectWithData(trees);
        return value ? int(value->toMap().value(QStringLiteral("topLevelTopics")).toList().size()) : -1;
    }
};

// The graft control drags the selection when its topic is selected, else
// selects its topic alone and drags that; the graft overlay is open for the
// drag, takes the drop and goes when the drag has ended.
TEST_F(DragSources, GraftControlDragsTheSelectedTrees)
{
    canvas();
    settle();
    struct Case
    {
        const char *name;
        QList<VLDTopicNode *> selectedBefore;
        int trees;
        QList<VLDTopicNode *> selectedDuring;
    };
    const Case cases[] = {
        {"A among the selection", {a.get(), b.get()}, 2, {a.get(), b.get()}},
        {"A not selected", {b.get()}, 1, {a.get()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drags.clear();
        map->clearSelectedTopicNodes();
        map->addTopicNodesToSelection(c.selectedBefore);
        QList<VLDTopicNode *> during;
        whileDragging = [&](QDrag *) {
            during = map->selectedTopicNodes();
            return Qt::IgnoreAction;
        };
        const QPoint control = graftControlOf(a);
        press(control);
        release(control);
        vltest::processEvents();
        ASSERT_EQ(drags.size(), 1);
        EXPECT_TRUE(drags.first().formats.contains(VLGraftOverlayView::TopicTreeType));
        EXPECT_EQ(topLevelCount(drags.first().trees), c.trees);
        EXPECT_TRUE(drags.first().graftOverlayOpen);
        EXPECT_EQ(drags.first().actions, Qt::CopyAction | Qt::MoveAction);
        EXPECT_EQ(QSet<VLDTopicNode *>(during.begin(), during.end()),
                  QSet<VLDTopicNode *>(c.selectedDuring.begin(), c.selectedDuring.end()));
        EXPECT_FALSE(canvas()->graftOverlay()) << "the overlay goes with the drag";
    }
}

// The whole road: the graft control of A1 is pressed and its branch is
// dropped on B's children side; it arrives there and leaves A.
TEST_F(DragSources, GraftControlDragMovesTheBranch)
{
    canvas();
    settle();
    map->clearSelectedTopicNodes();
    bool dropped = false;
    whileDragging = [&](QDrag *drag) {
        const QRectF box = boxOf(b);
        dropped = playDrop(drag, QPointF(box.right() - 3, box.center().y()));
        return dropped ? Qt::MoveAction : Qt::IgnoreAction;
    };
    const QPoint control = graftControlOf(a1);
    press(control);
    release(control);
    vltest::processEvents();
    settle();
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(a->children().isEmpty());
    ASSERT_EQ(b->countOfChildren(), 1);
    EXPECT_EQ(b->children().first()->topic()->plainTextTitle(), QStringLiteral("A1"));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Graft Topics"));
}

// The label: at most 8 lines of at most 30 characters, "…" where cut;
// placeholders for untitled topics with children; no boundaries or link lines.
TEST_F(DragSources, LabelOfDraggedTrees)
{
    const auto node = [](int type, const QString &title, const QVariantList &children = {}) {
        QVariantMap dictionary{{VLDTopicNode::TopicNodeTypeKey, type},
                               {VLDTopicNode::TopicKey, QVariantMap{{QStringLiteral("title"), title}}}};
        if (!children.isEmpty())
            dictionary.insert(VLDTopicNode::ChildrenKey, children);
        return QVariant(dictionary);
    };
    const QString ellipsis(QChar(0x2026));
    QVariantList many;
    for (int i = 1; i <= 10; ++i)
        many << node(VLDTopicNode::TopicType, QStringLiteral("T%1").arg(i));
    struct Case
    {
        const char *name;
        QVariantList trees;
        QString label;
    };
    const Case cases[] = {
        {"a branch, indented",
         {node(0, QStringLiteral("Root"), {node(0, QStringLiteral("Child"))})},
         QStringLiteral("Root\n Child")},
        {"a title with line breaks", {node(0, QStringLiteral("One\nTwo"))}, QStringLiteral("One Two")},
        {"a long title",
         {node(0, QStringLiteral("This title is much longer than thirty"))},
         QStringLiteral("This title is much longer than") + ellipsis},
        {"placeholders",
         {node(0, QString(), {node(1, QString(), {node(3, QString(), {node(0, QStringLiteral("x"))})})})},
         QStringLiteral("No Text On This Topic\n No Text On This Callout\n  No Text On This Floating Top") + ellipsis
             + QStringLiteral("\n   x")},
        {"untitled without children, boundaries and link lines",
         {node(0, QString()), node(4, QStringLiteral("B")),
          node(5, QStringLiteral("L"), {node(0, QStringLiteral("under"))}), node(0, QStringLiteral("kept"))},
         QStringLiteral("kept")},
        {"more than 8 lines", many, QStringLiteral("T1\nT2\nT3\nT4\nT5\nT6\nT7\nT8\n") + ellipsis},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VLSCanvasView::dragLabelForTopicTrees({{QStringLiteral("topLevelTopics"), c.trees}}), c.label);
    }
    // The picture: the label's size plus 8.
    const QPixmap image = VLSCanvasView::dragImageForLabel(QStringLiteral("Root"));
    EXPECT_GT(image.width(), 8);
    EXPECT_GT(image.height(), 8);
}

// A side image dragged out of its selected topic: the picture (TIFF) and
// its serialized form, a faint image no larger than 64 centred on the
// pointer, the chooser open as the destination and closed afterwards.
TEST_F(DragSources, SideImageDragCarriesThePictureAndOpensTheChooser)
{
    a->topic()->setImageTop(picture(200, 100, Qt::darkGreen));
    canvas();
    settle();
    selectAlone(a);
    settle();
    auto *shape = dynamic_cast<VLMTopicShapeModelBase *>(visualOf(a)->topicNodeViewModel()->topicShapeModel().get());
    ASSERT_TRUE(shape);
    const auto part = shape->partModelForPartType(VLVPartType::ImageTop);
    ASSERT_TRUE(part);
    const QPointF onImage = part->boundsWithMarginApplied().center() + locationOf(a);
    ASSERT_EQ(visualOf(a)->contentTypeAtPoint(onImage - locationOf(a)), VLVTopicNodeVisual::TopImageContent);
    press(at(onImage));
    dragWithButton(at(onImage + QPointF(30, 30)));
    release(at(onImage + QPointF(30, 30)));
    vltest::processEvents();
    ASSERT_EQ(drags.size(), 1);
    const SeenDrag &seen = drags.first();
    EXPECT_TRUE(seen.formats.contains(QStringLiteral("image/tiff")));
    EXPECT_TRUE(seen.formats.contains(VLSerializedTopicImagePboardType));
    EXPECT_EQ(seen.pixmapSize, QSize(64, 32));
    EXPECT_EQ(seen.hotSpot, QPoint(32, 16));
    EXPECT_EQ(seen.actions, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_TRUE(seen.chooserOpen);
    EXPECT_FALSE(canvas()->imageDropOverlay()) << "the chooser closes when the drag ends";
    EXPECT_TRUE(a->topic()->imageTop()) << "a drag that went nowhere leaves the image";
}

// A side image that cannot be loaded is a damaged placeholder: the user is
// told, the placeholder goes, nothing is dragged.
TEST_F(DragSources, UnloadableSideImageIsRemoved)
{
    auto alerts = std::make_shared<DragSourceAlerts>();
    VLAlertPresenter::setSharedPresenter(alerts);
    // Known to the store, but its file is nowhere.
    auto broken = VLDResource::initWithDocument(&document);
    broken->setContentHash(
        QString::fromLatin1(QCryptographicHash::hash("no such picture", QCryptographicHash::Sha1).toHex()));
    broken->setUrl(QStringLiteral("Images/missing.png"));
    manager->registerResource(broken, VLResourceManager::ImageResourceKind);
    a->topic()->setImageTop(broken);
    canvas();
    settle();
    ASSERT_EQ(broken->actualSize(), QSizeF(0, 0));
    canvas()->beginDragOfInternalImageContent(VLVTopicNodeVisual::TopImageContent, visualOf(a), {});
    EXPECT_TRUE(drags.isEmpty());
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().messageText, QStringLiteral("Unable to load image"));
    EXPECT_EQ(alerts->shown.first().alertStyle, VLAlertStyle::Critical);
    EXPECT_FALSE(a->topic()->imageTop());
}

// An adornment dragged out of its topic: the type alone, a 24 × 24 image
// held at its middle, copy, move and delete offered; the canvas knows which
// adornment of which topic goes while the drag lasts, and forgets it after.
TEST_F(DragSources, AdornmentDragMarksTheAdornment)
{
    auto adornment = VLDAdornment::initWithDocument(&document);
    adornment->setResource(picture(16, 16, Qt::red));
    a->topic()->addAdornment(adornment);
    canvas();
    settle();
    auto *shape = dynamic_cast<VLMTopicShapeModelBase *>(visualOf(a)->topicNodeViewModel()->topicShapeModel().get());
    ASSERT_TRUE(shape);
    const QPointF icon =
        shape->partModelForPartType(VLVPartType::Adornments)->location() + locationOf(a) + QPointF(8, 8);
    ASSERT_EQ(visualOf(a)->adornmentUnderPoint(icon * canvas()->viewScale()), adornment);
    std::shared_ptr<VLDAdornment> duringDrag;
    VLDTopicNode *sourceDuringDrag = nullptr;
    whileDragging = [&](QDrag *) {
        duringDrag = canvas()->internalDraggingAdornment();
        sourceDuringDrag = canvas()->dragSource();
        return Qt::IgnoreAction;
    };
    press(at(icon));
    dragWithButton(at(icon + QPointF(20, 20)));
    release(at(icon + QPointF(20, 20)));
    vltest::processEvents();
    ASSERT_EQ(drags.size(), 1);
    const SeenDrag &seen = drags.first();
    EXPECT_EQ(seen.formats, QStringList{QStringLiteral("VLMediaAdornment")});
    EXPECT_EQ(seen.pixmapSize, QSize(24, 24));
    EXPECT_EQ(seen.hotSpot, QPoint(12, 12));
    EXPECT_EQ(seen.actions, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(duringDrag, adornment);
    EXPECT_EQ(sourceDuringDrag, a.get());
    EXPECT_EQ(canvas()->internalDraggingAdornment(), nullptr);
    EXPECT_EQ(canvas()->dragSource(), nullptr);
    EXPECT_EQ(VLSCanvasView::draggingSourceOperationMaskForLocal(false), Qt::DropActions(Qt::CopyAction));
}

} // namespace
