/*
 * Keeps a layer's bounds, anchor point and stacking order in step with the pos(), transform origin
 * and z value that QGraphicsItem holds. The frame is not stored but computed from pos() and
 * m_bounds, and the geometry setters end in applyFrameOrigin, which turns a wanted frame origin
 * back into a pos(). Adding and reordering sublayers sets their indexes, which become z values.
 * Rarely used appearance sits in one struct made on demand, which paint() reads.
 */
#include "layers/VLLayer.h"

#include "foundation/VLCancellation.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

VLLayer::VLLayer()
{
    // Layers are drawn and hit-tested by their frame; no item caching (a
    // pixmap cache per topic thrashes when the whole map is shown).
    setFlag(ItemUsesExtendedStyleOption, false);
}

VLLayer::~VLLayer() = default;

void VLLayer::setBounds(const QRectF &bounds)
{
    if (bounds == m_bounds)
        return;
    // Read before m_bounds changes, so that the frame stays where it is. With pos (5, 5) and
    // bounds at (0, 0), new bounds at (2, 3) give pos (3, 2), and the frame still starts at (5,
    // 5).
    const QPointF origin = frame().topLeft();
    prepareGeometryChange();
    m_bounds = bounds;
    applyTransformOrigin();
    applyFrameOrigin(origin);
}

QRectF VLLayer::frame() const
{
    return QRectF(pos() + m_bounds.topLeft(), m_bounds.size());
}

void VLLayer::setFrame(const QRectF &frame)
{
    // A negative width or height is flipped first. Only the size goes into m_bounds, whose origin
    // stays as it was.
    const QRectF normal = frame.normalized();
    if (normal.size() != m_bounds.size()) {
        prepareGeometryChange();
        m_bounds.setSize(normal.size());
        applyTransformOrigin();
    }
    applyFrameOrigin(normal.topLeft());
}

void VLLayer::applyFrameOrigin(const QPointF &origin)
{
    const QPointF p = origin - m_bounds.topLeft();
    if (p != pos())
        setPos(p);
}

QPointF VLLayer::position() const
{
    const QRectF f = frame();
    return QPointF(f.left() + m_anchorPoint.x() * f.width(), f.top() + m_anchorPoint.y() * f.height());
}

void VLLayer::setPosition(const QPointF &position)
{
    applyFrameOrigin(QPointF(position.x() - m_anchorPoint.x() * m_bounds.width(),
                             position.y() - m_anchorPoint.y() * m_bounds.height()));
}

void VLLayer::setAnchorPoint(const QPointF &anchorPoint)
{
    // The position stays; the frame moves round it, as a layer's does.
    const QPointF keep = position();
    // The position had to be read with the old anchor. For a 100 × 40 frame at (0, 0), changing
    // the anchor from (0.5, 0.5) to (0, 0) keeps position (50, 20), so the frame's origin moves
    // there.
    m_anchorPoint = anchorPoint;
    applyTransformOrigin();
    setPosition(keep);
}

// Size and anchor changes call this without `needed`, which refreshes the origin of a layer that
// already has one or is scaled or rotated. setScale and setRotation pass true before transforming,
// or the layer would turn about (0, 0).
void VLLayer::applyTransformOrigin(bool needed)
{
    const QPointF origin(m_bounds.left() + m_anchorPoint.x() * m_bounds.width(),
                         m_bounds.top() + m_anchorPoint.y() * m_bounds.height());
    const QPointF current = transformOriginPoint();
    if (origin == current)
        return;
    // Never scaled or rotated: no origin kept yet, none needed.
    if (!needed && current.isNull() && scale() == 1 && rotation() == 0)
        return;
    setTransformOriginPoint(origin);
}

void VLLayer::setScale(double scale)
{
    if (scale != 1)
        applyTransformOrigin(true);
    QGraphicsItem::setScale(scale);
}

void VLLayer::setRotation(double angle)
{
    if (angle != 0)
        applyTransformOrigin(true);
    QGraphicsItem::setRotation(angle);
}

double VLLayer::zValueForIndex(double zPosition, double index)
{
    // zPosition 1 at index 3 gives 1048579. Layers one zPosition apart keep that order while their
    // indexes differ by less than 2^20.
    return zPosition * double(1 << 20) + index;
}

void VLLayer::setZPosition(double zPosition)
{
    m_zPosition = zPosition;
    setZValue(zValueForIndex(m_zPosition, m_sublayerIndex));
}

void VLLayer::setSublayerIndex(double index)
{
    m_sublayerIndex = index;
    const double z = zValueForIndex(m_zPosition, index);
    if (z != zValue())
        setZValue(z);
}

VLLayer::Extras &VLLayer::extras()
{
    // The setters return early when given a default and no struct exists. Once it does, defaults
    // are written too, which is how a value is cleared.
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

const QImage &VLLayer::contents() const
{
    static const QImage none;
    return m_extras ? m_extras->contents : none;
}

void VLLayer::setContents(const QImage &contents)
{
    if (!m_extras && contents.isNull())
        return;
    extras().contents = contents;
    update();
}

void VLLayer::setBackgroundColor(const QColor &color)
{
    if (!m_extras && !color.isValid())
        return;
    extras().backgroundColor = color;
    update();
}

void VLLayer::setBorderColor(const QColor &color)
{
    if (!m_extras && !color.isValid())
        return;
    extras().borderColor = color;
    update();
}

void VLLayer::setBorderWidth(double width)
{
    if (!m_extras && width == 0)
        return;
    extras().borderWidth = width;
    update();
}

void VLLayer::setCornerRadius(double radius)
{
    if (!m_extras && radius == 0)
        return;
    extras().cornerRadius = radius;
    update();
}

void VLLayer::setDelegate(VLLayerDelegate *delegate)
{
    if (!m_extras && !delegate)
        return;
    extras().delegate = delegate;
}

void VLLayer::setName(const QString &name)
{
    if (!m_extras && name.isEmpty())
        return;
    extras().name = name;
}

bool VLLayer::masksToBounds() const
{
    return flags() & ItemClipsChildrenToShape;
}

void VLLayer::setMasksToBounds(bool masks)
{
    setFlag(ItemClipsChildrenToShape, masks);
}

VLLayer *VLLayer::superlayer() const
{
    QGraphicsItem *parent = parentItem();
    return isLayer(parent) ? static_cast<VLLayer *>(parent) : nullptr;
}

QList<VLLayer *> VLLayer::sublayers() const
{
    QList<VLLayer *> result;
    const auto children = childItems();
    result.reserve(children.size());
    for (QGraphicsItem *child : children) {
        if (isLayer(child))
            result.append(static_cast<VLLayer *>(child));
    }
    // Sorted by index alone, so a layer raised by its zPosition keeps its place in this list.
    // Equal indexes keep the order of childItems().
    std::stable_sort(result.begin(), result.end(),
                     [](VLLayer *a, VLLayer *b) { return a->m_sublayerIndex < b->m_sublayerIndex; });
    return result;
}

void VLLayer::setSublayers(const QList<VLLayer *> &sublayers)
{
    for (VLLayer *old : this->sublayers()) {
        if (!sublayers.contains(old))
            old->removeFromSuperlayer();
    }
    int index = 0;
    for (VLLayer *layer : sublayers) {
        if (layer->parentItem() != this)
            layer->setParentItem(this);
        layer->setSublayerIndex(index++);
    }
}

void VLLayer::addSublayer(VLLayer *sublayer)
{
    const auto current = sublayers();
    // A layer new to this parent goes a whole step above the last one: after index 2.5 comes 3,
    // and the first layer gets 0.
    double index = current.isEmpty() ? 0 : std::floor(current.last()->m_sublayerIndex) + 1;
    if (sublayer->parentItem() == this)
        index = std::max(index - 1, 0.0);
    sublayer->setParentItem(this);
    sublayer->setSublayerIndex(index);
}

void VLLayer::insertSublayer(VLLayer *sublayer, int index)
{
    auto list = sublayers();
    // Taken out first, so `index` counts among the other layers: moving A to 1 in A, B, C gives B,
    // A, C. An index out of range goes to the nearest end.
    list.removeAll(sublayer);
    list.insert(std::clamp(index, 0, int(list.size())), sublayer);
    setSublayers(list);
}

void VLLayer::removeFromSuperlayer()
{
    if (parentItem()) {
        // Without a parent the item would stay in the scene as a top-level item, so it has to
        // leave the scene as well.
        setParentItem(nullptr);
        if (scene())
            scene()->removeItem(this);
    } else if (scene()) {
        scene()->removeItem(this);
    }
}

bool VLLayer::containsPointInSuperlayer(const QPointF &point) const
{
    return frame().contains(point);
}

void VLLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Cancelled work (a map image job) draws nothing more.
    if (vlIsAmbientWorkCancelled())
        return;
    if (!m_extras) {
        drawInContext(painter);
        return;
    }
    const Extras &e = *m_extras;
    if (e.backgroundColor.isValid() && e.backgroundColor.alpha() > 0) {
        // This pen and brush stay set on the painter, so the delegate and drawInContext must
        // choose their own.
        painter->setPen(Qt::NoPen);
        painter->setBrush(e.backgroundColor);
        if (e.cornerRadius > 0)
            painter->drawRoundedRect(m_bounds, e.cornerRadius, e.cornerRadius);
        else
            painter->drawRect(m_bounds);
    }
    if (!e.contents.isNull())
        painter->drawImage(m_bounds, e.contents);
    if (e.delegate)
        e.delegate->drawLayer(this, painter);
    drawInContext(painter);
    if (e.borderWidth > 0 && e.borderColor.isValid()) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(e.borderColor, e.borderWidth));
        // Half the pen's width falls on either side of the outline. A border of 4 on 100 × 50
        // bounds strokes a 96 × 46 rectangle, so its outer edge meets the bounds and nothing is
        // painted beyond boundingRect().
        const double inset = e.borderWidth / 2;
        const QRectF r = m_bounds.adjusted(inset, inset, -inset, -inset);
        if (e.cornerRadius > 0)
            painter->drawRoundedRect(r, e.cornerRadius, e.cornerRadius);
        else
            painter->drawRect(r);
    }
}

void VLLayer::drawInContext(QPainter *) {}
