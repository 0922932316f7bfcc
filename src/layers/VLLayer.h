#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>

class VLLayer;

// Draws a layer's content: the layer calls it from paint() with the painter
// in the layer's own coordinates (its bounds).
class VLLayerDelegate
{
public:
    virtual ~VLLayerDelegate() = default;
    virtual void drawLayer(VLLayer *layer, QPainter *painter) = 0;
};

// A layer of the canvas, carried over to Qt's Graphics View framework: a
// layer is a QGraphicsItem and the layer vocabulary maps onto the item like
// this:
//
//   bounds          boundingRect(): the rectangle the layer draws in, in its
//                   own coordinates (its origin is usually 0, 0)
//   frame           the bounds' size placed in the superlayer; pos() is the
//                   frame's origin minus the bounds' origin, so a frame move
//                   is one setPos and never a geometry change
//   anchorPoint     unit fractions of the bounds; the point `position`
//                   names and the origin of scaling (transformOriginPoint)
//   position        frame origin + anchorPoint × size, in the superlayer
//   zPosition       added to the sublayer index as the item's z value
//                   (z value = zPosition × 2^20 + index among the sublayers),
//                   so a layer with a higher zPosition stays above its
//                   siblings whatever their order
//   sublayers       child items; their order is their z order (index)
//   opacity, hidden the item's opacity and visibility
//   contents        an image drawn over the bounds
//   delegate        draws the content (VLLayerDelegate::drawLayer)
//   drawInContext   a subclass's own drawing, after contents and delegate
//   setNeedsDisplay update()
//   backgroundColor, borderColor, borderWidth, cornerRadius
//                   filled and stroked rounded bounds, drawn first
//   masksToBounds   clips the sublayers to the bounds
//
// Nothing animates implicitly: every setter takes effect at once.  Layers at
// the top of a canvas are top-level items of its scene (see the canvas's root
// layer); a layer that only decorates a topic is drawn inside its topic's
// item rather than being an item of its own, and layers that are shown only
// sometimes (controls, handles) exist as items only while shown.
class VLLayer : public QGraphicsItem
{
public:
    enum { Type = UserType + 0x5601 };

    VLLayer();
    ~VLLayer() override;

    // `layer`: a plain new layer, owned by the caller (or by its superlayer or
    // scene once added).
    static VLLayer *layer() { return new VLLayer(); }

    int type() const override { return Type; }
    // Layer classes take item types Type … Type + 255.
    static bool isLayer(const QGraphicsItem *item)
    {
        return item && item->type() >= int(Type) && item->type() < int(Type) + 256;
    }

    // --- Geometry -------------------------------------------------------------
    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF &bounds);
    QRectF frame() const;
    void setFrame(const QRectF &frame);
    QPointF position() const;
    void setPosition(const QPointF &position);
    QPointF anchorPoint() const { return m_anchorPoint; }
    void setAnchorPoint(const QPointF &anchorPoint);
    double zPosition() const { return m_zPosition; }
    void setZPosition(double zPosition);
    // Scaling and rotation turn about the anchor point.  Qt keeps a
    // transform origin in data it makes per item on first use, so a layer
    // takes one only once it is scaled or rotated (these hide the item's own).
    void setScale(double scale);
    void setRotation(double angle);

    // --- Appearance -------------------------------------------------------------
    bool isHidden() const { return !isVisible(); }
    void setHidden(bool hidden) { setVisible(!hidden); }
    // opacity() / setOpacity() are the item's own.
    const QImage &contents() const;
    void setContents(const QImage &contents);
    QColor backgroundColor() const { return m_extras ? m_extras->backgroundColor : QColor(); }
    void setBackgroundColor(const QColor &color);
    QColor borderColor() const { return m_extras ? m_extras->borderColor : QColor(); }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return m_extras ? m_extras->borderWidth : 0; }
    void setBorderWidth(double width);
    double cornerRadius() const { return m_extras ? m_extras->cornerRadius : 0; }
    void setCornerRadius(double radius);
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);
    VLLayerDelegate *delegate() const { return m_extras ? m_extras->delegate : nullptr; }
    // Not owned.
    void setDelegate(VLLayerDelegate *delegate);
    QString name() const { return m_extras ? m_extras->name : QString(); }
    void setName(const QString &name);
    void setNeedsDisplay() { update(); }

    // --- The tree -----------------------------------------------------------------
    VLLayer *superlayer() const;
    // The sublayers, bottom first.
    QList<VLLayer *> sublayers() const;
    // Replaces the sublayers by `sublayers` in that order (bottom first);
    // former sublayers not in the list leave the tree, owned by the caller.
    void setSublayers(const QList<VLLayer *> &sublayers);
    void addSublayer(VLLayer *sublayer);
    void insertSublayer(VLLayer *sublayer, int index);
    // Leaves the superlayer (or the scene for a top-level layer); the caller
    // owns the layer afterwards.
    void removeFromSuperlayer();

    // --- Hit testing -------------------------------------------------------------
    // Whether the point (in the superlayer's coordinates) lies in the frame.
    virtual bool containsPointInSuperlayer(const QPointF &point) const;

    // --- QGraphicsItem ---------------------------------------------------------
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The z value a layer gets at `index` among its siblings.
    static double zValueForIndex(double zPosition, double index);
    double sublayerIndex() const { return m_sublayerIndex; }
    // Sets the position among the siblings (any increasing numbers); used by
    // the tree operations and by a root layer that orders top-level layers.
    void setSublayerIndex(double index);

    // Book-keeping of the root layer that holds this layer (none when none):
    // membership without hashing, and the mark of its latest re-ordering.
    const void *rootLayerTag() const { return m_rootLayerTag; }
    void setRootLayerTag(const void *tag) { m_rootLayerTag = tag; }
    quint32 orderMark() const { return m_orderMark; }
    void setOrderMark(quint32 mark) { m_orderMark = mark; }

protected:
    // A subclass's own drawing, in the layer's coordinates.
    virtual void drawInContext(QPainter *painter);

private:
    void applyFrameOrigin(const QPointF &origin);
    // The anchor point as the item's transform origin, for a layer that has
    // one (see setScale).
    void applyTransformOrigin(bool needed = false);

    QRectF m_bounds;
    QPointF m_anchorPoint{0.5, 0.5};
    double m_zPosition = 0;
    double m_sublayerIndex = 0;
    const void *m_rootLayerTag = nullptr;
    quint32 m_orderMark = 0;
    // What few layers use, made on first use: a canvas holds a layer or two
    // per topic, and most never have any of it.
    struct Extras
    {
        QImage contents;
        QColor backgroundColor;
        QColor borderColor;
        double borderWidth = 0;
        double cornerRadius = 0;
        VLLayerDelegate *delegate = nullptr;
        QString name;
    };
    Extras &extras();
    std::unique_ptr<Extras> m_extras;
};
