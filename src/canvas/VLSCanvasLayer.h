#pragma once

#include <QList>
#include <QSet>

class QGraphicsScene;
class VLLayer;

// The root of a canvas's layer tree.  Every layer of the map is a direct
// sublayer, side by side, and all stacking is the order of this list.  The
// sublayers are the top-level items of the canvas's scene (not children of a
// root item: the scene's index then culls each one on its own, where a parent
// item would make every frame walk all its children); their order is their z
// value.  The root itself draws nothing and has no transform.
class VLSCanvasLayer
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
};
