#include "canvas/VLSCanvasLayer.h"

#include "layers/VLLayer.h"

#include <QGraphicsScene>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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
    if (!m_removed.isEmpty()) {
        m_sublayers.removeIf([this](VLLayer *layer) { return m_removed.contains(layer); });
        m_removed.clear();
    }
    return m_sublayers;
}

void VLSCanvasLayer::removeAllSublayers()
{
    // Bottom first: the scene keeps its top-level items in stacking order
    // once it has drawn them, so each one leaves from the front of that list
    // rather than being looked for through all the others.
    // Layers noted as removed may be deleted already: they are not touched.
    const QList<VLLayer *> layers = std::exchange(m_sublayers, {});
    const QSet<const VLLayer *> removed = std::exchange(m_removed, {});
    for (VLLayer *layer : layers) {
        if (removed.contains(layer) || layer->rootLayerTag() != this)
            continue;
        layer->setRootLayerTag(nullptr);
        if (layer->scene() == m_scene)
            m_scene->removeItem(layer);
    }
}

bool VLSCanvasLayer::containsSublayer(const VLLayer *layer) const
{
    return layer && layer->rootLayerTag() == this;
}

namespace {

// Positions (into `values`) of a longest strictly increasing subsequence of
// the values that are set; patience sorting, O(n log n).
std::vector<int> longestIncreasingRun(const std::vector<double> &values, const std::vector<bool> &present)
{
    std::vector<int> tails; // position of the smallest tail of each length
    std::vector<int> previous(values.size(), -1);
    for (int i = 0; i < int(values.size()); ++i) {
        if (!present[size_t(i)])
            continue;
        const double v = values[size_t(i)];
        const auto at = std::lower_bound(tails.begin(), tails.end(), v,
                                         [&](int position, double value) { return values[size_t(position)] < value; });
        if (at != tails.begin())
            previous[size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<int> run;
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[size_t(i)])
        run.push_back(i);
    std::reverse(run.begin(), run.end());
    return run;
}

} // namespace


void VLSCanvasLayer::setSublayers(const QList<VLLayer *> &sublayers)
{
    const quint32 mark = ++m_generation;
    for (VLLayer *layer : sublayers)
        layer->setOrderMark(mark);
    for (VLLayer *layer : this->sublayers()) {
        if (layer->orderMark() != mark && layer->rootLayerTag() == this) {
            layer->setRootLayerTag(nullptr);
            if (layer->scene() == m_scene)
                m_scene->removeItem(layer);
        }
    }

    // Stacking values: the longest run of layers already in increasing order
    // keeps its values and the others get values between their neighbours, so
    // that inserting one layer writes one z value, not one per later layer.
    const int n = int(sublayers.size());
    std::vector<double> values(size_t(n), 0.0);
    std::vector<bool> present(size_t(n), false);
    for (int i = 0; i < n; ++i) {
        VLLayer *layer = sublayers.at(i);
        if (layer->rootLayerTag() == this && layer->scene() == m_scene) {
            present[size_t(i)] = true;
            values[size_t(i)] = layer->sublayerIndex();
        }
    }
    const std::vector<int> run = longestIncreasingRun(values, present);
    std::vector<double> assigned(size_t(n), 0.0);
    bool renumber = run.empty();
    int from = 0;
    for (size_t r = 0; r <= run.size() && !renumber; ++r) {
        const int to = r < run.size() ? run[r] : n; // the kept layer ending this stretch
        const int count = to - from;
        const bool hasLow = from > 0, hasHigh = to < n;
        const double low = hasLow ? assigned[size_t(from - 1)] : 0;
        const double high = hasHigh ? values[size_t(to)] : 0;
        for (int k = 0; k < count; ++k) {
            double value;
            if (hasLow && hasHigh)
                value = low + (high - low) * (k + 1) / (count + 1);
            else if (hasHigh)
                value = high - (count - k);
            else
                value = low + (k + 1);
            assigned[size_t(from + k)] = value;
        }
        if (hasLow && hasHigh && count > 0 && (high - low) / (count + 1) < 1e-6)
            renumber = true; // the gap is spent: start again from whole numbers
        if (hasHigh)
            assigned[size_t(to)] = high;
        from = to + 1;
    }
    for (int i = 0; i < n; ++i) {
        VLLayer *layer = sublayers.at(i);
        layer->setSublayerIndex(renumber ? double(i) : assigned[size_t(i)]);
        layer->setRootLayerTag(this);
        if (layer->scene() != m_scene)
            m_scene->addItem(layer);
    }
    m_sublayers = sublayers;
    m_removed.clear();
}

void VLSCanvasLayer::addSublayer(VLLayer *layer)
{
    if (!layer)
        return;
    sublayers();
    if (layer->rootLayerTag() == this) {
        m_sublayers.removeOne(layer);
    } else {
        layer->setRootLayerTag(this);
        m_removed.remove(layer);
        if (layer->scene() != m_scene)
            m_scene->addItem(layer);
    }
    const double index = m_sublayers.isEmpty() ? 0 : std::floor(m_sublayers.last()->sublayerIndex()) + 1;
    m_sublayers.append(layer);
    layer->setSublayerIndex(index);
}

qsizetype VLSCanvasLayer::positionOf(const VLLayer *layer) const
{
    if (!layer || layer->rootLayerTag() != this)
        return -1;
    const QList<VLLayer *> &list = sublayers();
    // The list is in increasing stacking values.
    const double value = layer->sublayerIndex();
    const auto at = std::lower_bound(list.cbegin(), list.cend(), value,
                                     [](const VLLayer *each, double v) { return each->sublayerIndex() < v; });
    for (auto it = at; it != list.cend() && (*it)->sublayerIndex() == value; ++it) {
        if (*it == layer)
            return it - list.cbegin();
    }
    return list.indexOf(layer);
}

void VLSCanvasLayer::detachForInsertion(VLLayer *layer)
{
    sublayers();
    if (layer->rootLayerTag() == this) {
        const qsizetype at = positionOf(layer);
        if (at >= 0)
            m_sublayers.removeAt(at);
    } else {
        layer->setRootLayerTag(this);
        m_removed.remove(layer);
        if (layer->scene() != m_scene)
            m_scene->addItem(layer);
    }
}

void VLSCanvasLayer::placeAt(VLLayer *layer, qsizetype position)
{
    const qsizetype n = m_sublayers.size();
    const double below = position > 0 ? m_sublayers.at(position - 1)->sublayerIndex() : 0;
    const double above = position < n ? m_sublayers.at(position)->sublayerIndex() : 0;
    m_sublayers.insert(position, layer);
    if (n == 0) {
        layer->setSublayerIndex(0);
        return;
    }
    if (position == n) {
        layer->setSublayerIndex(std::floor(below) + 1);
        return;
    }
    if (position == 0) {
        layer->setSublayerIndex(std::floor(above) - 1);
        return;
    }
    constexpr double smallestGap = 1.0 / 1024;
    if (above - below > 2 * smallestGap) {
        layer->setSublayerIndex((below + above) / 2);
        return;
    }
    // The gap is spent: spread the values of a window round the new layer,
    // doubling it until its neighbours leave room (the whole list at worst),
    // so that many insertions at one place stay cheap.
    const qsizetype size = m_sublayers.size();
    for (qsizetype half = 8;; half *= 2) {
        const qsizetype lo = std::max<qsizetype>(0, position - half);
        const qsizetype hi = std::min<qsizetype>(size - 1, position + half);
        const qsizetype count = hi - lo + 1;
        if (lo == 0 && hi == size - 1) {
            for (qsizetype i = 0; i < size; ++i)
                m_sublayers.at(i)->setSublayerIndex(double(i));
            return;
        }
        const double low = lo > 0 ? m_sublayers.at(lo - 1)->sublayerIndex()
                                  : m_sublayers.at(hi + 1)->sublayerIndex() - double(count + 1);
        const double high = hi < size - 1 ? m_sublayers.at(hi + 1)->sublayerIndex() : low + double(count + 1);
        const double step = (high - low) / double(count + 1);
        if (step < smallestGap)
            continue;
        for (qsizetype i = 0; i < count; ++i)
            m_sublayers.at(lo + i)->setSublayerIndex(low + step * double(i + 1));
        return;
    }
}

void VLSCanvasLayer::insertSublayerBelow(VLLayer *layer, VLLayer *sibling)
{
    insertSublayerNextTo(layer, sibling, 0);
}

void VLSCanvasLayer::insertSublayerAbove(VLLayer *layer, VLLayer *sibling)
{
    insertSublayerNextTo(layer, sibling, 1);
}

void VLSCanvasLayer::insertSublayerNextTo(VLLayer *layer, VLLayer *sibling, qsizetype offset)
{
    if (!layer || layer == sibling)
        return;
    if (!containsSublayer(sibling)) {
        addSublayer(layer);
        return;
    }
    detachForInsertion(layer);
    placeAt(layer, positionOf(sibling) + offset);
}

void VLSCanvasLayer::removeSublayer(VLLayer *layer)
{
    if (!layer || layer->rootLayerTag() != this)
        return;
    layer->setRootLayerTag(nullptr);
    m_removed.insert(layer);
    if (layer->scene() == m_scene)
        m_scene->removeItem(layer);
}
