#pragma once

#include "layers/VLLayer.h"

#include <QList>
#include <QSet>

#include <vector>

class QGraphicsScene;
class VLSCanvasLayerGroup;

// The root of a canvas's layer tree.  Every layer of the map is a direct
// sublayer, side by side, and all stacking is the order of this list.  The
// root itself draws nothing and has no transform.
//
// In the scene the sublayers stand in groups: plain items at the origin that
// draw nothing, each holding a run of consecutive sublayers (up to a few
// hundred), the groups stacked in the same order.  The scene walks all its
// top-level items each time it gathers what needs drawing, which with a
// top-level item per topic would cost a walk of the whole map per frame; a
// single parent would instead make every frame's drawing walk all its
// children.  Within a group the order is the layers' z values; a layer with
// a zPosition of its own stands outside the groups as a top-level item, so
// that it stays above (or below) all of them.
class VLSCanvasLayer final : public VLLayerStack
{
public:
    explicit VLSCanvasLayer(QGraphicsScene *scene);
    ~VLSCanvasLayer();

    QGraphicsScene *scene() const { return m_scene; }

    // Bottom first.
    const QList<VLLayer *> &sublayers() const;
    // The new order, bottom first: layers not yet in the tree join the scene,
    // layers left out leave it (their owners keep them), the rest are
    // re-stacked; only z values that change are written.
    void setSublayers(const QList<VLLayer *> &sublayers);
    // On top of the others.
    void addSublayer(VLLayer *layer);
    // Directly below `sibling` (on top when the sibling is not a sublayer).
    void insertSublayerBelow(VLLayer *layer, VLLayer *sibling);
    // Directly above `sibling` (on top when the sibling is not a sublayer).
    // Both insertions find their place by the stacking values (no walk of
    // the list) and write the new layer's value, and a few neighbours' when
    // the gap between two values is spent.
    void insertSublayerAbove(VLLayer *layer, VLLayer *sibling);
    void removeSublayer(VLLayer *layer);
    // Every sublayer leaves the tree and the scene at once (their owners
    // keep them), as when the whole map goes.
    void removeAllSublayers();
    bool containsSublayer(const VLLayer *layer) const;

    // A layer's zPosition decides whether it stands in a group.
    void layerZPositionChanged(VLLayer *layer) override;

    // How many sublayers a group holds at most before it is split.
    static constexpr qsizetype kGroupLimit = 256;

private:
    // The group holding `layer` (null when it stands alone or elsewhere).
    VLSCanvasLayerGroup *groupOf(const VLLayer *layer) const;
    // Puts a member at `position` of the (compacted) list into the scene: in
    // the group of its nearest grouped neighbour, or alone when it has a
    // zPosition of its own.
    void standInScene(VLLayer *layer, qsizetype position);
    VLSCanvasLayerGroup *makeGroupAt(size_t at);
    // Splits groups grown past the limit, drops empty ones, and writes the
    // groups' stacking values (their order).
    void tidyGroups();
    void splitGroup(size_t at);
    void renumberGroups();
    // Every member in the scene, the groups following the list's order.
    void arrangeGroups();
    // Takes a layer out of the scene (out of its group too).
    void leaveScene(VLLayer *layer);

private:
    // Where `layer` stands in the (compacted) list; -1 when it is not there.
    qsizetype positionOf(const VLLayer *layer) const;
    // Takes a layer that may be a sublayer already out of the list, or makes
    // it a member (the caller puts it back in the list).
    void detachForInsertion(VLLayer *layer);
    // Puts `layer` at `position` of the list with a stacking value between
    // its neighbours'.
    // Below the sibling (offset 0) or above it (1); at the top when the
    // sibling is not ours.
    void insertSublayerNextTo(VLLayer *layer, VLLayer *sibling, qsizetype offset);
    void placeAt(VLLayer *layer, qsizetype position);

    QGraphicsScene *m_scene = nullptr;
    // A layer's membership is its root tag.  Removal only notes the layer
    // (its owner may delete it next); the list is compacted when next read, so
    // that removing many layers one by one stays linear.
    mutable QList<VLLayer *> m_sublayers;
    mutable QSet<const VLLayer *> m_removed;
    quint32 m_generation = 0;
    // Bottom first; owned, and always empty of layers when deleted.
    std::vector<VLSCanvasLayerGroup *> m_groups;
};
