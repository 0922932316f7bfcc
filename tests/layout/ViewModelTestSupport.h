/*
 * Lets tests drive a real topic node view model while everything around it is replaced by objects
 * that record calls. The fixture installs a maker of counting shape models and creates a recording
 * map view model. Its build makes the view models of a branch, registers them by node and keeps
 * them alive. Layout results go in through place, and the requests that come back land in counters
 * and lists that tests read directly. The maker is static state of the view model class, so it
 * must be set before the first view model is built and cleared after the last is gone.
 */
#pragma once

#include "LayoutTestSupport.h"

#include "foundation/VLKVONotification.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMFillBrush.h"
#include "layout/VLMLayoutDataProtocol.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDTopicMapView.h"

#include <QHash>

namespace layouttest {

// A shape model that only counts what the view model asks of it.
class CountingShapeModel : public VLMTopicShapeGeometry
{
public:
    explicit CountingShapeModel(int shapeType) : shapeType(shapeType) {}
    QList<PolygonPtr> polygons() override { return {}; }
    QList<PolygonPtr> hitTestPolygons() override { return {}; }
    // The four rectangles agree at 80 by 30 and center is their middle, 80 / 2 = 40 and 30 / 2 =
    // 15. Change them together, and PlacedLayoutData with them, as it reports the same size.
    QRectF visualRect() override { return QRectF(0, 0, 80, 30); }
    QRectF hitTestRect() override { return QRectF(0, 0, 80, 30); }
    QRectF mainContentRect() override { return QRectF(0, 0, 80, 30); }
    QRectF shapeRect() override { return QRectF(0, 0, 80, 30); }
    QPointF center() override { return QPointF(40, 15); }
    QPointF anchorPointVector() override { return {}; }
    QPointF connectionPointForConnectionAtLocation(int) override { return {}; }
    void invalidateRender() override { ++renders; }
    void refreshPart(int) override { ++partRefreshes; }
    // Moves nothing and only keeps the pointer, so a test can compare it with the shape that was
    // replaced.
    void moveAttachedPartsFrom(VLMTopicShapeGeometry *previous) override { tookPartsFrom = previous; }
    void stopObserving() override { ++stops; }

    int shapeType;
    int renders = 0;
    int partRefreshes = 0;
    int stops = 0;
    VLMTopicShapeGeometry *tookPartsFrom = nullptr;
};

// A committed layout result at a place.
class PlacedLayoutData : public VLMLayoutDataProtocol
{
public:
    explicit PlacedLayoutData(QPointF location) : location(location) {}
    QPointF absoluteLocation() const override { return location; }
    QPointF center() const override { return QPointF(40, 15); }
    QPointF locationRelativeToParent() const override { return location; }
    QRectF primaryHitTestRect() const override { return QRectF(0, 0, 80, 30); }
    std::shared_ptr<VLPolygon> primaryHitTestPolygon() const override
    {
        return VLPolygon::polygonWithRect(QRectF(0, 0, 80, 30));
    }
    void prepareForRemoval() override { ++removals; }

    QPointF location;
    int removals = 0;
};

// The map view model's side: view models by node, what they asked for.
class RecordingMapViewModel : public VLMMapViewModelDelegate
{
public:
    explicit RecordingMapViewModel(VLDMap *map) : map(map) {}
    // Runs while the hash and lists still exist, because the view models hold this object as their
    // map view model and are told to prepare for removal here.
    ~RecordingMapViewModel() override { clear(); }

    // View models for the node's branch (parent before child).
    std::shared_ptr<VLMTopicNodeViewModel> build(const std::shared_ptr<VLDTopicNode> &node)
    {
        const auto parentNode = node->parent();
        // A parent that was never built gives null, since value returns a default for a missing
        // key. The branch's top then becomes a view model without a parent.
        VLMTopicNodeViewModel *parent = parentNode ? byNode.value(parentNode.get()) : nullptr;
        auto viewModel = VLMTopicNodeViewModel::initWithMapViewModel(this, node, parent);
        if (parent)
            parent->appendChildViewModel(viewModel);
        byNode.insert(node.get(), viewModel.get());
        all.append(viewModel);
        // Comes after the insert above, because each child's call looks its parent up in byNode.
        for (const auto &child : node->children())
            build(child);
        return viewModel;
    }
    void clear()
    {
        for (const auto &viewModel : all)
            viewModel->prepareForRemoval();
        all.clear();
        byNode.clear();
    }
    VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node) override
    {
        return byNode.value(node);
    }
    void invalidateLayoutForTopicNodeViewModel(VLMTopicNodeViewModel *viewModel) override
    {
        // Repeated requests are appended again, so the size counts calls and not distinct view
        // models.
        invalidated.append(viewModel);
    }
    void topicNodeViewModelMoved(VLMTopicNodeViewModel *viewModel) override { moved.append(viewModel); }
    QList<FillLayerPtr> getMapBackgroundLayers() override
    {
        return {VLMFillLayer::initWithColor(backgroundColor, 1, 1)};
    }
    QColor automaticColorForFillLayers(const QList<FillLayerPtr> &layers) override
    {
        return automaticFillLayerColor(map, layers);
    }
    QColor averageNSColorForFillLayers(const QList<FillLayerPtr> &layers) override
    {
        return averageFillLayerColor(layers);
    }

    VLDMap *map;
    QColor backgroundColor = Qt::white;
    QHash<const VLDTopicNode *, VLMTopicNodeViewModel *> byNode;
    QList<std::shared_ptr<VLMTopicNodeViewModel>> all;
    QList<VLMTopicNodeViewModel *> invalidated;
    QList<VLMTopicNodeViewModel *> moved;
};

// A map with view models through RecordingMapViewModel and counting shape
// models.
struct ViewModelFixture : modeltest::MapDocumentFixture
{
    std::unique_ptr<RecordingMapViewModel> mapViewModel;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        VLMTopicNodeViewModel::setShapeModelMaker([](VLMTopicNodeViewModel &, int type) {
            return type > 0 ? std::make_shared<CountingShapeModel>(type) : nullptr;
        });
        mapViewModel = std::make_unique<RecordingMapViewModel>(map.get());
    }
    void TearDown() override
    {
        // The view models go first, while the maker and the map they refer to still exist. The
        // base class takes its document down last.
        mapViewModel.reset();
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }

    VLMTopicNodeViewModel *viewModel(const std::shared_ptr<VLDTopicNode> &node) const
    {
        return mapViewModel->byNode.value(node.get());
    }
    static CountingShapeModel *shape(VLMTopicNodeViewModel *viewModel)
    {
        // The cast is unchecked and relies on the maker from SetUp producing no other class. A
        // null shape stays null.
        return static_cast<CountingShapeModel *>(viewModel->topicShapeModel().get());
    }
    // Gives the view model a layout result, as a commit would.
    static std::shared_ptr<PlacedLayoutData> place(VLMTopicNodeViewModel *viewModel, QPointF location)
    {
        // The caller keeps a share of the result, so removals can still be read after the view
        // model has let go of it.
        auto data = std::make_shared<PlacedLayoutData>(location);
        viewModel->setLatestLayoutData(data);
        return data;
    }
};

// Counts the events of one name an object raises.
class RaisedEvents : public QObject
{
public:
    RaisedEvents(VLObject *object, const QString &name) { object->addObserver(this, name, &RaisedEvents::raised); }
    // Leaves the notification center before the counter's storage is gone, so no later change is
    // delivered to it.
    ~RaisedEvents() override { VLKVONotificationCenter::defaultCenter()->removeObserver(this); }
    void raised(const QString &, VLObject *, const VLKeyValueChange &change, const QVariant &)
    {
        // A change can be announced before and after it happens. Skipping the prior notice counts
        // it once.
        if (!change.isPrior)
            ++count;
    }
    int count = 0;
};

} // namespace layouttest
