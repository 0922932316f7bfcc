#pragma once

#include "styles/VLDTopicNodeStyle.h"

#include <QVariant>

#include <memory>

class VLDTopicNode;

// Posted with a map as object; user info "topicNode": the node whose
// expansion changed.
extern const QString VLTopicNodeIsExpandedChanged;

// The view record of one topic node: how and where the node stands in its
// map (its own style overrides, expansion, position, drawing order and the
// layout engine's memory), saved as `topic-node-view` inside the node's
// element.  A style record: its style values live in its child
// `topic-node-style`.
//
// So far it holds what the node itself needs — the link to its node, the
// outline's expansion flag, the expansion and the drawing order — and keeps
// every other saved value of its element as it was loaded.
class VLDTopicMapView : public VLDTopicNodeStyle
{
    Q_OBJECT
    Q_PROPERTY(QVariant isExpanded READ isExpandedValue WRITE setIsExpanded)
    Q_PROPERTY(QVariant zIndex READ zIndex WRITE setZIndex)
    Q_PROPERTY(bool expandedInOutlineView READ expandedInOutlineView WRITE setExpandedInOutlineView)

public:
    explicit VLDTopicMapView(Passkey passkey);
    ~VLDTopicMapView() override;

    // A new record: `topic-node-view` with `topic-node-style` (ten empty
    // sub-style elements) and an empty `children-layout-state`.
    static std::shared_ptr<VLDTopicMapView> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDTopicMapView> initWithElement(const ElementPtr &element,
                                                           VLPersistentDocument *document);

    bool isViewRecord() const override { return true; }
    // A view record always has a dictionary form.
    bool isEmptyStyle() const override { return false; }
    void populateFromElement() override;
    // Resolves what refers to other nodes once every node of the map exists.
    void performPostLoadingActions();

    // The owning node (not owned); announced.
    std::shared_ptr<VLDTopicNode> topicNode() const { return m_topicNode.lock(); }
    void setTopicNode(const std::shared_ptr<VLDTopicNode> &topicNode);

    // YES when the node has no children; else the stored value, else YES.
    bool isExpanded() const;
    // The stored boolean number (none when unset).
    QVariant isExpandedValue() const { return m_isExpanded; }
    // Undoable; nothing for a link line or when the answer of isExpanded
    // would not change (an unset value counts as YES).
    void setIsExpanded(const QVariant &isExpanded);

    // Integer number or none.
    QVariant zIndex() const { return m_zIndex; }
    void setZIndex(const QVariant &zIndex);

    // Transient: the node's row is expanded in the sidebar outline.
    bool expandedInOutlineView() const { return m_expandedInOutlineView; }
    void setExpandedInOutlineView(bool expanded) { m_expandedInOutlineView = expanded; }

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    std::weak_ptr<VLDTopicNode> m_topicNode;
    QVariant m_isExpanded;
    QVariant m_zIndex;
    bool m_expandedInOutlineView = false;
};
