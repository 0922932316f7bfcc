#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class VLAnimationIntent;
class VLDMap;
class VLDTopicNode;
class VLMFillLayer;
class VLMTopicNodeViewModel;

// Posted with a map as object when committed layout moved topics; user info
// "topicNodeViewModels": a QVariantList of the moved view models, each as a
// `VLObject *` (VLObject::variantFromObject).  A topic view model posts it for
// itself alone after an effect or line style change.
extern const QString VLViewModelLayoutChanged;
// Posted (object none) when a boundary's shape type changed.
extern const QString VLUpdateBoundaryInspector;

// The map view model as its topic view models see it: the owner that keeps
// them by node, lays them out and knows the map's background.  The map view
// model of the layout engine (VLMMapViewModel) implements it; tests give their
// own.
class VLMMapViewModelDelegate
{
public:
    using FillLayerPtr = std::shared_ptr<VLMFillLayer>;

    virtual ~VLMMapViewModelDelegate();

    // The view model of the node, or none (also for none).
    virtual VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node) = 0;
    // Queues the view model's node for the next layout pass.
    virtual void invalidateLayoutForTopicNodeViewModel(VLMTopicNodeViewModel *viewModel) = 0;
    // Counts an announcement of changed layouts made for one of its view
    // models outside a pass.
    virtual void countLayoutChange() {}
    // Lays out around a topic the user has just moved (undoably).
    virtual void topicNodeViewModelMoved(VLMTopicNodeViewModel *viewModel) = 0;
    // The view model's colours are to be worked out again; the map view
    // model does so after its next pass.  Nothing by default.
    virtual void topicNodeViewModelColorsInvalidated(VLMTopicNodeViewModel *) {}
    // The layers of the map background, top first (a cached list).
    virtual QList<FillLayerPtr> getMapBackgroundLayers() = 0;
    // The colour of the map's colour set that contrasts most with the layers'
    // average; averageFillLayerColor and the map's colour set give it.
    virtual QColor automaticColorForFillLayers(const QList<FillLayerPtr> &layers) = 0;
    virtual QColor averageNSColorForFillLayers(const QList<FillLayerPtr> &layers) = 0;

    // Layers listed top first, blended bottom up: each mixes in its colour by
    // coverage × opacity × alpha; a layer mixing in nothing is skipped.
    // Opaque white for no layers.
    static QColor averageFillLayerColor(const QList<FillLayerPtr> &layers);
    // The colour of the map's derived colour set that contrasts most in
    // perceived brightness with the layers' average; black without a set.
    static QColor automaticFillLayerColor(const VLDMap *map, const QList<FillLayerPtr> &layers);

    // The canvas makes animation intents (a code, the related topic's
    // identifier or empty) and installs the maker; without one, none.
    using AnimationIntentMaker = std::function<std::shared_ptr<VLAnimationIntent>(int code, const QString &topicId)>;
    static void setAnimationIntentMaker(AnimationIntentMaker maker);
    static std::shared_ptr<VLAnimationIntent> intentWithIntent(int code, const QString &relatedTopicId);
};
