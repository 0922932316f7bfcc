#pragma once

#include <memory>

class VLDTopicNode;

// Keeps the two sides of a radial topic in balance: a child added as the last
// of at least six children of a radial topic whose second group is empty opens
// the second group.
class VLMRadialLayoutBalancer
{
public:
    explicit VLMRadialLayoutBalancer(const std::shared_ptr<VLDTopicNode> &rootTopic) : m_rootTopic(rootTopic) {}
    static std::unique_ptr<VLMRadialLayoutBalancer> initWithRoot(const std::shared_ptr<VLDTopicNode> &rootTopic)
    {
        return std::make_unique<VLMRadialLayoutBalancer>(rootTopic);
    }

    // Called for a node newly added to the map, before its view models exist;
    // nothing while undoing or redoing.
    void topicAdded(VLDTopicNode *node);

    std::shared_ptr<VLDTopicNode> rootTopic() const { return m_rootTopic.lock(); }

private:
    std::weak_ptr<VLDTopicNode> m_rootTopic;
};
