#include "canvas/VLSCanvasLayer.h"

#include "layers/VLLayer.h"

#include <QGraphicsScene>

VLSCanvasLayer::VLSCanvasLayer(QGraphicsScene *scene) : m_scene(scene) {}

VLSCanvasLayer::~VLSCanvasLayer()
{
    // The layers belong to their visuals, not to the scene.
    for (VLLayer *layer : sublayers()) {
        if (layer->scene() == m_scene)
            m_scene->removeItem(layer);
    }
}

const QList<VLLayer *> &VLSCanvasLayer::sublayers() const
{
    if (m_needsCompaction) {
        m_sublayers.removeIf([this](VLLayer *layer) { return !m_members.contains(layer); });
        m_needsCompaction = false;
    }
    return m_sublayers;
}

void VLSCanvasLayer::setSublayers(const QList<VLLayer *> &sublayers)
{
    QSet<VLLayer *> next;
    next.reserve(sublayers.size());
    for (VLLayer *layer : sublayers)
        next.insert(layer);
    for (VLLayer *layer : std::as_const(m_members)) {
        if (!next.contains(layer) && layer->scene() == m_scene)
            m_scene->removeItem(layer);
    }
    int index = 0;
    for (VLLayer *layer : sublayers) {
        layer->setSublayerIndex(index++);
        if (layer->scene() != m_scene)
            m_scene->addItem(layer);
    }
    m_sublayers = sublayers;
    m_members = std::move(next);
    m_needsCompaction = false;
}

void VLSCanvasLayer::addSublayer(VLLayer *layer)
{
    sublayers();
    if (m_members.contains(layer)) {
        m_sublayers.removeOne(layer);
    } else {
        m_members.insert(layer);
        if (layer->scene() != m_scene)
            m_scene->addItem(layer);
    }
    const int index = m_sublayers.isEmpty() ? 0 : m_sublayers.last()->sublayerIndex() + 1;
    m_sublayers.append(layer);
    layer->setSublayerIndex(index);
}

void VLSCanvasLayer::removeSublayer(VLLayer *layer)
{
    if (!m_members.remove(layer))
        return;
    m_needsCompaction = true;
    if (layer->scene() == m_scene)
        m_scene->removeItem(layer);
}
