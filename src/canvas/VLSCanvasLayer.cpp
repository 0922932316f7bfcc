#include "canvas/VLSCanvasLayer.h"

#include "layers/VLLayer.h"

#include <QGraphicsScene>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// A run of consecutive sublayers in the scene: draws nothing, takes no
// events, stands at the origin untransformed, so that its layers' coordinates
// are the scene's.
class VLSCanvasLayerGroup final : public QGraphicsItem
{
public:
    explicit VLSCanvasLayerGroup(const VLSCanvasLayer *root) : owner(root)
    {
        setFlag(ItemHasNoContents);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    int type() const override { return VLLayer::StackGroupType; }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    const VLSCanvasLayer *owner;
    // Where it stands among the root's groups.
    size_t index = 0;
    // Layers put in since it was last counted (those taken out or deleted
    // meanwhile are not subtracted: a split counts again).
    qsizetype joined = 0;
};

VLSCanvasLayer::VLSCanvasLayer(QGraphicsScene *scene) : m_scene(scene) {}

VLSCanvasLayer::~VLSCanvasLayer()
{
    // The layers belong to their visuals, not to the scene: none may go with
    // a group.
    for (VLLayer *layer : sublayers()) {
        if (layer->scene() == m_scene)
            leaveScene(layer);
    }
    for (VLSCanvasLayerGroup *group : m_groups) {
        for (QGraphicsItem *child : group->childItems()) {
            if (child->scene())
                child->scene()->removeItem(child);
            if (child->parentItem() == group)
                child->setParentItem(nullptr);
        }
        if (group->scene())
            group->scene()->removeItem(group);
        delete group;
    }
}

VLSCanvasLayerGroup *VLSCanvasLayer::groupOf(const VLLayer *layer) const
{
    QGraphicsItem *parent = layer ? layer->parentItem() : nullptr;
    if (!parent || parent->type() != VLLayer::StackGroupType)
        return nullptr;
    auto *group = static_cast<VLSCanvasLayerGroup *>(parent);
    return group->owner == this ? group : nullptr;
}

void VLSCanvasLayer::leaveScene(VLLayer *layer)
{
    VLSCanvasLayerGroup *group = groupOf(layer);
    if (layer->scene())
        layer->scene()->removeItem(layer);
    // The scene lets go of the parent too; a group out of the scene would not.
    if (group && layer->parentItem() == group)
        layer->setParentItem(nullptr);
}

VLSCanvasLayerGroup *VLSCanvasLayer::makeGroupAt(size_t at)
{
    auto *group = new VLSCanvasLayerGroup(this);
    m_scene->addItem(group);
    m_groups.insert(m_groups.begin() + qsizetype(at), group);
    renumberGroups();
    return group;
}

void VLSCanvasLayer::renumberGroups()
{
    // Groups stack by whole numbers from 0, well inside the values a layer
    // with a zPosition of its own takes (zPosition × 2^20 and more).
    for (size_t i = 0; i < m_groups.size(); ++i) {
        m_groups[i]->index = i;
        if (m_groups[i]->zValue() != double(i))
            m_groups[i]->setZValue(double(i));
    }
}

void VLSCanvasLayer::splitGroup(size_t at)
{
    VLSCanvasLayerGroup *group = m_groups[at];
    // In stacking order.
    const QList<QGraphicsItem *> children = group->childItems();
    const qsizetype count = children.size();
    group->joined = count;
    if (count <= kGroupLimit)
        return;
    VLSCanvasLayerGroup *upper = makeGroupAt(at + 1);
    // The upper half, from the top down (each leaves the end of its list).
    for (qsizetype i = count - 1; i >= count / 2; --i)
        children.at(i)->setParentItem(upper);
    group->joined = count / 2;
    upper->joined = count - count / 2;
}

void VLSCanvasLayer::tidyGroups()
{
    bool dropped = false;
    for (size_t i = 0; i < m_groups.size();) {
        VLSCanvasLayerGroup *group = m_groups[i];
        if (group->childItems().isEmpty()) {
            m_scene->removeItem(group);
            delete group;
            m_groups.erase(m_groups.begin() + qsizetype(i));
            dropped = true;
            continue;
        }
        if (group->joined > kGroupLimit)
            splitGroup(i); // renumbers; the halves are looked at next
        else
            ++i;
    }
    if (dropped)
        renumberGroups();
}

void VLSCanvasLayer::standInScene(VLLayer *layer, qsizetype position)
{
    if (layer->scene() && layer->scene() != m_scene)
        layer->scene()->removeItem(layer);
    if (layer->zPosition() != 0) {
        if (groupOf(layer))
            layer->setParentItem(nullptr); // stays in the scene, at the top level
        else if (layer->scene() != m_scene)
            m_scene->addItem(layer);
        return;
    }
    VLSCanvasLayerGroup *group = nullptr;
    for (qsizetype i = position - 1; i >= 0 && !group; --i)
        group = groupOf(m_sublayers.at(i));
    for (qsizetype i = position + 1; i < m_sublayers.size() && !group; ++i)
        group = groupOf(m_sublayers.at(i));
    if (!group)
        group = m_groups.empty() ? makeGroupAt(0) : m_groups.front();
    if (layer->parentItem() != group) {
        layer->setParentItem(group);
        if (++group->joined > kGroupLimit)
            splitGroup(group->index);
    }
}

void VLSCanvasLayer::layerZPositionChanged(VLLayer *layer)
{
    if (layer->rootLayerTag() != this || layer->scene() != m_scene)
        return;
    if ((layer->zPosition() != 0) == (groupOf(layer) == nullptr))
        return;
    standInScene(layer, positionOf(layer));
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
            leaveScene(layer);
    }
    tidyGroups();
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
                leaveScene(layer);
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
    }
    m_sublayers = sublayers;
    m_removed.clear();
    arrangeGroups();
}

void VLSCanvasLayer::arrangeGroups()
{
    // The groups in the new order: a layer stays in its group while the
    // groups met so far come in order, and otherwise joins the group of the
    // layer before it, so that an order that changed little moves few
    // layers between groups.
    size_t current = 0;
    VLSCanvasLayerGroup *last = nullptr;
    for (VLLayer *layer : std::as_const(m_sublayers)) {
        if (layer->scene() && layer->scene() != m_scene)
            layer->scene()->removeItem(layer);
        if (layer->zPosition() != 0) {
            if (groupOf(layer))
                layer->setParentItem(nullptr);
            else if (layer->scene() != m_scene)
                m_scene->addItem(layer);
            continue;
        }
        VLSCanvasLayerGroup *group = groupOf(layer);
        if (group && (!last || group->index >= current)) {
            current = group->index;
            last = group;
            continue;
        }
        if (!last) {
            if (m_groups.empty())
                makeGroupAt(0);
            last = m_groups.front();
            current = 0;
        }
        layer->setParentItem(last);
        ++last->joined;
    }
    tidyGroups();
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
    }
    const double index = m_sublayers.isEmpty() ? 0 : std::floor(m_sublayers.last()->sublayerIndex()) + 1;
    m_sublayers.append(layer);
    layer->setSublayerIndex(index);
    standInScene(layer, m_sublayers.size() - 1);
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
    const qsizetype position = positionOf(sibling) + offset;
    placeAt(layer, position);
    standInScene(layer, position);
}

void VLSCanvasLayer::removeSublayer(VLLayer *layer)
{
    if (!layer || layer->rootLayerTag() != this)
        return;
    layer->setRootLayerTag(nullptr);
    m_removed.insert(layer);
    if (layer->scene() == m_scene)
        leaveScene(layer);
}
