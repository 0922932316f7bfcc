// The layer kit: layer geometry on graphics items, sublayer order as z order,
// shape layers, and the canvas's root layer.
#include "canvas/VLSCanvasLayer.h"
#include "layers/VLCAShapeLayer.h"
#include "layers/VLLayer.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The scene's 40×40 square drawn over white.
QImage renderedOnWhite(QGraphicsScene &scene)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 40, 40), QRectF(0, 0, 40, 40));
    return image;
}

TEST(LayerKit, FrameBoundsAnchorAndPositionMapOntoTheItem)
{
    VLLayer layer;
    layer.setFrame(QRectF(10, 20, 100, 50));
    EXPECT_EQ(layer.pos(), QPointF(10, 20));
    EXPECT_EQ(layer.boundingRect(), QRectF(0, 0, 100, 50));
    EXPECT_EQ(layer.position(), QPointF(60, 45)); // the anchor defaults to the middle

    // A bounds origin shifts the content, not the frame.
    layer.setBounds(QRectF(-5, -5, 100, 50));
    EXPECT_EQ(layer.frame(), QRectF(10, 20, 100, 50));
    EXPECT_EQ(layer.pos(), QPointF(15, 25));

    // Changing the anchor keeps the position and moves the frame round it.
    layer.setAnchorPoint(QPointF(0, 0));
    EXPECT_EQ(layer.position(), QPointF(60, 45));
    EXPECT_EQ(layer.frame(), QRectF(60, 45, 100, 50));
    layer.setPosition(QPointF(0, 0));
    EXPECT_EQ(layer.frame().topLeft(), QPointF(0, 0));

    layer.setHidden(true);
    EXPECT_FALSE(layer.isVisible());
}

TEST(LayerKit, SublayerOrderIsZOrderAndZPositionWins)
{
    VLLayer parent;
    auto *a = VLLayer::layer();
    auto *b = VLLayer::layer();
    auto *c = VLLayer::layer();
    parent.addSublayer(a);
    parent.addSublayer(b);
    parent.addSublayer(c);
    EXPECT_EQ(parent.sublayers(), (QList<VLLayer *>{a, b, c}));
    EXPECT_LT(a->zValue(), b->zValue());
    EXPECT_LT(b->zValue(), c->zValue());

    parent.insertSublayer(c, 0);
    EXPECT_EQ(parent.sublayers(), (QList<VLLayer *>{c, a, b}));
    EXPECT_LT(c->zValue(), a->zValue());

    a->setZPosition(1); // above its siblings whatever the order
    EXPECT_GT(a->zValue(), b->zValue());

    parent.setSublayers({b});
    EXPECT_EQ(parent.sublayers(), (QList<VLLayer *>{b}));
    EXPECT_EQ(a->superlayer(), nullptr);
    EXPECT_EQ(b->superlayer(), &parent);
    delete a;
    delete c;
}

TEST(LayerKit, ShapeLayerDrawsFillAndStrokeAndHitsItsPath)
{
    auto *layer = VLCAShapeLayer::layer();
    layer->setFrame(QRectF(0, 0, 40, 40));
    QPainterPath path;
    path.addRect(10, 10, 20, 20);
    layer->setPath(path);
    layer->setFillColor(Qt::red);
    layer->setStrokeColor(Qt::blue);
    layer->setLineWidth(4);

    QGraphicsScene scene(0, 0, 40, 40);
    scene.addItem(layer);
    const QImage image = renderedOnWhite(scene);
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 20), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));

    EXPECT_TRUE(layer->pathContainsPoint(QPointF(20, 20)));
    EXPECT_TRUE(layer->pathContainsPoint(QPointF(8.5, 20))); // on the stroke
    EXPECT_FALSE(layer->pathContainsPoint(QPointF(2, 2)));
    layer->setFillColor(QColor());
    EXPECT_FALSE(layer->pathContainsPoint(QPointF(20, 20)));
}

// A filled path reaching far beyond the image (a tapered connector across a
// large map seen in a tile) is filled from its part near the image: the same
// pixels as the painter's own fill of the whole path, for curves, a hole
// under either fill rule, zooms and clips, and nothing drawn when no part of
// it is near.
TEST(LayerKit, FarReachingFillDrawsWhatTheWholeFillDraws)
{
    QPainterPath taper; // a thin wedge over 40,000 units, bent
    taper.moveTo(0, 0);
    taper.cubicTo(300, -20000, 500, -30000, 400, -40000);
    taper.lineTo(412, -40000);
    taper.cubicTo(520, -30000, 320, -20000, 30, 0);
    taper.closeSubpath();
    QPainterPath ring; // a square with a square hole, through the image
    ring.addRect(-5000, -5000, 10000, 10000);
    ring.addRect(-4990, 20, 9980, 30);
    QPainterPath windingRing = ring;
    windingRing.setFillRule(Qt::WindingFill);
    struct Case
    {
        const char *name;
        QPainterPath path;
        QTransform transform;
        QRectF clip; // none: the whole image
        bool expectCut;
    };
    const Case cases[] = {
        {"taper near its root", taper, QTransform::fromTranslate(40, 60), {}, true},
        {"taper far along, zoomed out",
         taper,
         QTransform::fromScale(0.25, 0.25) * QTransform::fromTranslate(-10, 5020),
         {},
         true},
        {"taper zoomed in, clipped", taper, QTransform::fromScale(3, 3) * QTransform::fromTranslate(20, 40),
         QRectF(10, 10, 50, 60), true},
        {"ring, odd-even", ring, QTransform::fromTranslate(50, 40), {}, true},
        {"ring, winding", windingRing, QTransform::fromTranslate(50, 40), {}, true},
        {"taper away from the image", taper, QTransform::fromTranslate(5000, 60), {}, true},
        {"small path", QPainterPath(QPointF(10, 10)), QTransform(), {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage whole(120, 100, QImage::Format_ARGB32_Premultiplied), cut = whole;
        whole.fill(Qt::white);
        cut.fill(Qt::white);
        const auto draw = [&](QImage &image, bool visiblePart) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            if (!c.clip.isNull())
                painter.setClipRect(c.clip);
            painter.setTransform(c.transform);
            const QColor colour(20, 90, 180);
            bool drawn = false;
            if (visiblePart)
                drawn = VLCAShapeLayer::fillVisiblePart(&painter, c.path, colour);
            else
                painter.fillPath(c.path, colour);
            return drawn;
        };
        draw(whole, false);
        EXPECT_EQ(draw(cut, true), c.expectCut);
        if (!c.expectCut)
            continue;
        int differing = 0, largest = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = whole.pixel(x, y), b = cut.pixel(x, y);
                const int d = std::max(
                    {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                largest = std::max(largest, d);
                differing += d > 8 ? 1 : 0;
            }
        }
        EXPECT_LE(largest, 48);
        EXPECT_LE(differing, 12) << "largest difference " << largest;
    }
    // The fill reaches the image where it should.
    QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(50, 40);
    ASSERT_TRUE(VLCAShapeLayer::fillVisiblePart(&painter, ring, Qt::black));
    painter.end();
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(60, 70), QColor(Qt::white)); // in the hole
}

// Background, contents and border are drawn in that order; a layer that
// never had them answers the defaults.
TEST(LayerKit, BackgroundContentsAndBorderDrawInOrder)
{
    auto *layer = VLLayer::layer();
    EXPECT_FALSE(layer->backgroundColor().isValid());
    EXPECT_FALSE(layer->borderColor().isValid());
    EXPECT_EQ(layer->borderWidth(), 0);
    EXPECT_EQ(layer->cornerRadius(), 0);
    EXPECT_EQ(layer->delegate(), nullptr);
    EXPECT_TRUE(layer->name().isEmpty());
    EXPECT_TRUE(layer->contents().isNull());

    layer->setFrame(QRectF(0, 0, 40, 40));
    layer->setName(QStringLiteral("boxed"));
    layer->setBackgroundColor(Qt::blue);
    QImage green(10, 10, QImage::Format_ARGB32);
    green.fill(QColor(0, 255, 0, 0)); // clear: the background shows through
    green.setPixelColor(5, 5, Qt::green);
    layer->setContents(green);
    layer->setBorderColor(Qt::red);
    layer->setBorderWidth(4);

    QGraphicsScene scene(0, 0, 40, 40);
    scene.addItem(layer);
    const QImage image = renderedOnWhite(scene);
    EXPECT_EQ(layer->name(), QStringLiteral("boxed"));
    EXPECT_EQ(image.pixelColor(1, 20), QColor(Qt::red));   // border
    EXPECT_EQ(image.pixelColor(10, 30), QColor(Qt::blue)); // background
    EXPECT_EQ(image.pixelColor(21, 21).green(), 255);      // contents, scaled ×4
    EXPECT_EQ(image.pixelColor(21, 21).blue(), 0);
}

// The layers in the order the scene stacks them, bottom first.
QList<VLLayer *> stackedLayers(QGraphicsScene &scene)
{
    QList<VLLayer *> layers;
    for (QGraphicsItem *item : scene.items(Qt::AscendingOrder)) {
        if (VLLayer::isLayer(item))
            layers.append(static_cast<VLLayer *>(item));
    }
    return layers;
}

TEST(LayerKit, RootLayerKeepsItsSublayersTopLevelInTheScene)
{
    QGraphicsScene scene;
    VLSCanvasLayer root(&scene);
    VLLayer a, b, c;
    root.setSublayers({&a, &b, &c});
    EXPECT_EQ(a.scene(), &scene);
    EXPECT_EQ(a.parentItem(), nullptr);
    a.setFrame(QRectF(10, 20, 5, 5));
    EXPECT_EQ(a.sceneBoundingRect(), QRectF(10, 20, 5, 5));
    EXPECT_EQ(stackedLayers(scene), (QList<VLLayer *>{&a, &b, &c}));

    root.setSublayers({&c, &a});
    EXPECT_EQ(b.scene(), nullptr); // left out: out of the tree, still its owner's
    EXPECT_LT(c.zValue(), a.zValue());

    root.addSublayer(&b);
    EXPECT_EQ(root.sublayers(), (QList<VLLayer *>{&c, &a, &b}));
    EXPECT_EQ(stackedLayers(scene), (QList<VLLayer *>{&c, &a, &b}));
    root.removeSublayer(&c);
    EXPECT_EQ(c.scene(), nullptr);
    root.setSublayers({});
}

TEST(LayerKit, RootLayerLetsGoOfAllItsSublayersAtOnce)
{
    QGraphicsScene scene;
    VLSCanvasLayer root(&scene);
    VLLayer a, b, c, d;
    root.setSublayers({&a, &b, &c, &d});
    // Stacked out of the order they joined, one already gone (noted, not
    // yet compacted away), and a frame drawn so the scene has sorted them.
    root.insertSublayerBelow(&d, &a);
    root.removeSublayer(&b);
    // One removed and deleted by its owner at once (as a visual does).
    auto *gone = new VLLayer;
    root.addSublayer(gone);
    root.removeSublayer(gone);
    delete gone;
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    scene.render(&painter);
    painter.end();

    root.removeAllSublayers();
    EXPECT_TRUE(root.sublayers().isEmpty());
    EXPECT_TRUE(scene.items().isEmpty());
    for (VLLayer *layer : {&a, &b, &c, &d}) {
        EXPECT_EQ(layer->scene(), nullptr);
        EXPECT_FALSE(root.containsSublayer(layer));
    }
    // Their owners may put them back.
    root.setSublayers({&c, &a});
    EXPECT_EQ(root.sublayers(), (QList<VLLayer *>{&c, &a}));
    EXPECT_EQ(stackedLayers(scene), (QList<VLLayer *>{&c, &a}));
    root.setSublayers({});
}

TEST(LayerKit, RootLayerInsertsAboveAndBelowInPlaceEvenWhenTheGapsRunOut)
{
    QGraphicsScene scene;
    VLSCanvasLayer root(&scene);
    std::vector<std::unique_ptr<VLLayer>> layers;
    for (int i = 0; i < 4; ++i)
        layers.push_back(std::make_unique<VLLayer>());
    root.setSublayers({layers[0].get(), layers[1].get(), layers[2].get(), layers[3].get()});
    QList<VLLayer *> expected = root.sublayers();

    // Each new layer directly above the one before, between two that were
    // neighbours: the halved gap runs out many times over.
    VLLayer *below = layers[1].get();
    for (int i = 0; i < 300; ++i) {
        layers.push_back(std::make_unique<VLLayer>());
        VLLayer *layer = layers.back().get();
        root.insertSublayerAbove(layer, below);
        expected.insert(expected.indexOf(below) + 1, layer);
        below = layer;
    }
    // Below the bottom one, above the top one, and a member moved.
    layers.push_back(std::make_unique<VLLayer>());
    root.insertSublayerBelow(layers.back().get(), layers[0].get());
    expected.prepend(layers.back().get());
    root.insertSublayerAbove(layers[0].get(), layers[3].get());
    expected.removeOne(layers[0].get());
    expected.append(layers[0].get());
    root.insertSublayerBelow(layers[2].get(), layers[1].get());
    expected.removeOne(layers[2].get());
    expected.insert(expected.indexOf(layers[1].get()), layers[2].get());

    EXPECT_EQ(root.sublayers(), expected);
    // The stacking the scene sees is that order, strictly.
    for (qsizetype i = 1; i < expected.size(); ++i)
        ASSERT_LT(expected.at(i - 1)->zValue(), expected.at(i)->zValue()) << i;
    EXPECT_EQ(stackedLayers(scene), expected);
    root.setSublayers({});
}

// The scene draws and hits a large map's layers exactly in the root's order
// however it changes: insertions, a re-ordering, a layer with a zPosition of
// its own, removals and deletions.
TEST(LayerKit, RootLayerOrderIsWhatTheSceneDrawsAndHits)
{
    QGraphicsScene scene;
    scene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
    VLSCanvasLayer root(&scene);
    std::vector<std::unique_ptr<VLLayer>> owned;
    const auto make = [&owned](int i) {
        owned.push_back(std::make_unique<VLLayer>());
        VLLayer *layer = owned.back().get();
        // Every layer covers the same square, each in a colour of its own.
        layer->setFrame(QRectF(0, 0, 20, 20));
        layer->setBackgroundColor(QColor::fromRgb(QRgb(0xff000000u | unsigned(i + 1))));
        return layer;
    };
    QList<VLLayer *> expected;
    for (int i = 0; i < 1000; ++i)
        expected.append(make(int(owned.size())));
    root.setSublayers(expected);
    // What the scene shows and hits at the square's centre: the top layer.
    const auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(root.sublayers(), expected);
        ASSERT_EQ(stackedLayers(scene), expected);
        const QList<QGraphicsItem *> hits = scene.items(QPointF(10, 10), Qt::IntersectsItemShape, Qt::DescendingOrder);
        ASSERT_FALSE(hits.isEmpty());
        EXPECT_EQ(hits.first(), expected.last());
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 20, 20), QRectF(0, 0, 20, 20));
        painter.end();
        EXPECT_EQ(image.pixel(10, 10), expected.last()->backgroundColor().rgb());
    };
    check("bound");

    // Many inserted at one place, below the bottom and above the top.
    for (int i = 0; i < 600; ++i) {
        VLLayer *layer = make(int(owned.size()));
        VLLayer *sibling = expected.at(500);
        root.insertSublayerAbove(layer, sibling);
        expected.insert(501, layer);
    }
    VLLayer *bottom = make(int(owned.size()));
    root.insertSublayerBelow(bottom, expected.first());
    expected.prepend(bottom);
    VLLayer *top = make(int(owned.size()));
    root.insertSublayerAbove(top, expected.last());
    expected.append(top);
    check("inserted");

    // A member moved to the top and one to the bottom.
    VLLayer *moved = expected.at(700);
    root.insertSublayerAbove(moved, expected.last());
    expected.removeOne(moved);
    expected.append(moved);
    check("moved to the top");
    moved = expected.last();
    root.insertSublayerBelow(moved, expected.first());
    expected.removeOne(moved);
    expected.prepend(moved);
    check("moved to the bottom");

    // The whole order reversed, then a few swapped.
    std::reverse(expected.begin(), expected.end());
    root.setSublayers(expected);
    check("reversed");
    std::swap(expected[3], expected[1200]);
    std::swap(expected[10], expected[expected.size() - 1]);
    root.setSublayers(expected);
    check("swapped");

    // A zPosition lifts a layer above all the others (and lowers one below),
    // until it is taken back.
    VLLayer *lifted = expected.at(5);
    lifted->setZPosition(1);
    EXPECT_EQ(stackedLayers(scene).last(), lifted);
    EXPECT_EQ(scene.items(QPointF(10, 10), Qt::IntersectsItemShape, Qt::DescendingOrder).first(), lifted);
    VLLayer *lowered = expected.last();
    lowered->setZPosition(-1);
    EXPECT_EQ(stackedLayers(scene).first(), lowered);
    lowered->setZPosition(0);
    lifted->setZPosition(0);
    check("zPosition taken back");

    // Removed, and removed and deleted, one by one.
    for (int i = 0; i < 400; ++i) {
        VLLayer *gone = expected.takeAt(qsizetype(i * 3 % expected.size()));
        root.removeSublayer(gone);
        EXPECT_EQ(gone->scene(), nullptr);
        if (i % 2)
            std::erase_if(owned, [gone](const std::unique_ptr<VLLayer> &each) { return each.get() == gone; });
    }
    check("removed");

    root.removeAllSublayers();
    EXPECT_TRUE(scene.items().isEmpty());
    for (VLLayer *layer : std::as_const(expected))
        EXPECT_EQ(layer->parentItem(), nullptr);
}

} // namespace
