#pragma once

// A bound interactive canvas over the test grid map with the real topic
// shapes (so that every topic has its text part), and a command target that
// records what the canvas sends to its window.

#include "CanvasTestSupport.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasKeyboard.h"
#include "platform/VLCommandRouter.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "support/TestSupport.h"

#include <QStringList>

namespace canvastest {

class RecordingCommandTarget : public VLCommandTarget
{
public:
    QStringList sent;
    bool respondsToSelector(const QString &) const override { return true; }
    void performSelector(const QString &selector, QAction *) override { sent << selector; }
};

struct InteractionFixture : GridMapFixture
{
    RecordingCommandTarget commands;

    void SetUp() override
    {
        GridMapFixture::SetUp();
        VLMTopicShapeModelBase::installShapeModelMaker();
    }
    void TearDown() override
    {
        if (controller && controller->mapView())
            controller->mapView()->keyboard()->setCommandTarget(nullptr);
        GridMapFixture::TearDown();
    }

    // Made and bound on first use; laid out, every animation at its end.
    VLSCanvasView *canvas()
    {
        if (!controller) {
            controller = shownCanvasController(false);
            controller->setRepresentedObject(map);
            controller->mapView()->keyboard()->setCommandTarget(&commands);
            settle();
            controller->mapView()->setFocus();
        }
        return controller->mapView();
    }
    // Lays the map out and plays what animates to its end.
    void settle()
    {
        VLSCanvasView *view = controller->mapView();
        view->mapVisualController()->layoutSynchronouslyForcingImmediateProcessing();
        vltest::processEvents();
        view->setAnimationProportion(1.0);
        vltest::processEvents();
    }
    VLVTopicNodeVisual *visualOf(const VLDTopicNode::NodePtr &node)
    {
        return canvas()->mapVisualController()->getTopicVisualForTopicNode(node.get());
    }
    void selectAlone(const VLDTopicNode::NodePtr &node)
    {
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(node.get());
    }
};

} // namespace canvastest
