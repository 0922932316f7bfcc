#pragma once

#include "canvas/VLVMapLayoutSource.h"

#include <memory>

class VLMMapViewModel;

// The canvas's layout source over the layout engine's map view model: passes,
// modes and view models are the map view model's, and a view model's layout is
// the layout data its last committed pass left it.  The map view model posts
// the layout announcements itself; its removals come from the map view model
// object.  The default source of every canvas that binds a map (see
// `VLVMapLayoutSource::make`).
class VLVMapViewModelLayoutSource : public VLVMapLayoutSource
{
public:
    explicit VLVMapViewModelLayoutSource(std::shared_ptr<VLMMapViewModel> mapViewModel);
    ~VLVMapViewModelLayoutSource() override;

    // A source over a new map view model of `map`; none without a map.
    static std::unique_ptr<VLVMapLayoutSource> make(const std::shared_ptr<VLDMap> &map, bool immediate);
    static std::unique_ptr<VLVMapLayoutSource> makeInSlices(const std::shared_ptr<VLDMap> &map, bool immediate);

    VLMMapViewModel *mapViewModel() const { return m_mapViewModel.get(); }
    bool isLayoutAtRest() const override;

    bool isExecutedInBackground() const override;
    void setIsExecutedInBackground(bool background) override;
    void executeLayout() override;
    void suspendLayout() override;
    void cancelLayout() override;
    bool immediateLayout() const override;
    void setImmediateLayout(bool immediate) override;
    void setSuppressLayoutTrigger(bool suppress) override;
    void prepareForRemoval() override;
    void stopBackgroundWork() override;
    bool renderBackground() const override;
    void setRenderBackground(bool render) override;
    void setBackgroundType(int type) override;

    VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node) override;
    std::optional<VLVTopicLayout> latestLayout(const VLMTopicNodeViewModel *viewModel) const override;
    QObject *notificationObject() override;
    bool bindSlice(double budgetMs) override;
    double bindProgress() const override;
    quint64 layoutChangeCount() const override;

private:
    std::shared_ptr<VLMMapViewModel> m_mapViewModel;
};
