// The topic renderer, the map background and pixel alignment: drawn off
// screen into images.  Pictures are compared with the references in
// tests/data/canvas; VL_UPDATE_CANVAS_PICTURES=1 writes them anew (look at
// them before committing).
#include "CanvasTestSupport.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLMapRenderer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLTopicRenderer.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLResourceManager.h"
#include "layers/VLPixelAlignmentHelper.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDAdornment.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVImageModel.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVRichTextModel.h"
#include "styles/VLDTheme.h"
#include "styles/VLThemedColor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace topicrendertest {

using vltest::differingPixels;

// --- Pixel alignment ----------------------------------------------------------------

struct AlignCase
{
    const char *name;
    double scale;
    QRectF rect;
    // Expected edges in the middle of a device pixel, given in the painter's units: at scale 2
    // such a middle is at 0.25.
    QRectF onPixels;
    // Expected edges on the border between two device pixels: at scale 2 these lie every 0.5.
    QRectF betweenPixels;
};

// Origin and size are rounded separately. In the first case 5.4 by 5.5 becomes 5 by 6; rounding
// the far corner (15.6, 16.2) instead would give 6 by 5. The size is the same in both forms and
// only the origin differs: 10.7 goes to 11 between pixels and to 10.5 on them.
TEST(PixelAlignment, RectanglesFollowTheDeviceGrid)
{
    const AlignCase cases[] = {
        {"identity", 1, QRectF(10.2, 10.7, 5.4, 5.5), QRectF(10.5, 10.5, 5, 6), QRectF(10, 11, 5, 6)},
        {"scaled by 2", 2, QRectF(0.3, 0.3, 1, 1), QRectF(0.25, 0.25, 1, 1), QRectF(0.5, 0.5, 1, 1)},
        {"thin width vanishes", 1, QRectF(1, 1, 0.4, 3), QRectF(1.5, 1.5, 0, 3), QRectF(1, 1, 0, 3)},
        {"halves away from zero", 1, QRectF(-2.5, 2.5, 2.5, 1.5), QRectF(-2.5, 2.5, 3, 2), QRectF(-3, 3, 3, 2)},
    };
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (const AlignCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new painter for each case, because scale() multiplies into the transform and would add
        // up from case to case. Nothing is drawn; the helper only needs the painter's coordinates.
        QPainter painter(&image);
        painter.scale(c.scale, c.scale);
        EXPECT_EQ(VLPixelAlignmentHelper::positionRectOnDevicePixels(c.rect, &painter), c.onPixels);
        EXPECT_EQ(VLPixelAlignmentHelper::positionRectBetweenDevicePixels(c.rect, &painter), c.betweenPixels);
    }
}

TEST(PixelAlignment, PointsAndTheNullContext)
{
    // Without a painter one unit counts as one pixel, and halves go away from zero on both sides:
    // 3.5 to 4 and -3.5 to -4.
    EXPECT_EQ(VLPixelAlignmentHelper::positionPointBetweenDevicePixels(QPointF(3.5, -3.5),
                                                                       static_cast<const QPainter *>(nullptr)),
              QPointF(4, -4));
    // A point moves to the middle of the pixel it lies in: 3.2 is in the pixel from 3 to 4, -3.2
    // in the one from -4 to -3.
    EXPECT_EQ(
        VLPixelAlignmentHelper::positionPointOnDevicePixels(QPointF(3.2, -3.2), static_cast<const QPainter *>(nullptr)),
        QPointF(3.5, -3.5));
    // The height 1.6 becomes 2 by itself. Rounding the bottom edge, 2.2 to 2, would leave a height
    // of only 1.
    EXPECT_EQ(VLPixelAlignmentHelper::positionRectBetweenDevicePixels(QRectF(0.6, 0.6, 1.4, 1.6),
                                                                      static_cast<const QPainter *>(nullptr)),
              QRectF(1, 1, 1, 2));
    // A view without a widget gives the null rectangle; a widget of ratio 1
    // rounds like the identity.
    EXPECT_EQ(VLPixelAlignmentHelper::positionRectOnDevicePixels(QRectF(1, 1, 2, 2), static_cast<QWidget *>(nullptr)),
              QRectF());
    QWidget widget;
    EXPECT_EQ(VLPixelAlignmentHelper::positionRectBetweenDevicePixels(QRectF(10.2, 10.7, 5.4, 5.5), &widget),
              QRectF(10, 11, 5, 6));
    // A high-density image: pixel boundaries every half unit.
    QImage dense(32, 32, QImage::Format_ARGB32_Premultiplied);
    // The ratio is set before the painter opens on the image. 0.3 units are then 0.6 pixels, which
    // round to 1 pixel, or 0.5 units, as in the case scaled by 2.
    dense.setDevicePixelRatio(2);
    QPainter painter(&dense);
    EXPECT_EQ(VLPixelAlignmentHelper::positionRectBetweenDevicePixels(QRectF(0.3, 0.3, 1, 1), &painter),
              QRectF(0.5, 0.5, 1, 1));
}

// --- Dash patterns -------------------------------------------------------------------

TEST(TopicRendererDashes, LettersGiveTheirPatternsInLineWidths)
{
    EXPECT_EQ(VLTopicRenderer::patternForLetter('b', 1), (QList<float>{4, 4}));
    // The numbers alternate between dash and gap and grow with the line width: in widths this is
    // 4, 9, 1, 5, doubled here for a line of 2.
    EXPECT_EQ(VLTopicRenderer::patternForLetter('g', 2), (QList<float>{8, 18, 2, 10}));
    EXPECT_EQ(VLTopicRenderer::patternForLetter('h', 1), (QList<float>{4, 9, 1, 5, 1, 5}));
    EXPECT_EQ(VLTopicRenderer::patternForLetter('x', 1), (QList<float>{40, 9, 8, 9, 8, 9}));
    EXPECT_EQ(VLTopicRenderer::patternForLetter('y', 3), (QList<float>{6, 6}));
    // Below half a unit the patterns of width 1.
    EXPECT_EQ(VLTopicRenderer::patternForLetter('c', 0.3), (QList<float>{1, 4}));
    // An empty list means a solid line. Capitals are not taken for their small letters: 'b' has a
    // pattern and 'B' has none.
    for (char solid : {'a', 'z', 'B', '\0', '5'})
        EXPECT_FALSE(VLTopicRenderer::patternForLetter(solid, 1)) << solid;

    // A pen counts dashes in its own widths: the pattern in units comes out.
    QPen pen(Qt::black, 2);
    // The pen is 2 wide, so its 8 and 5 stand for dashes of 16 units and gaps of 10. Putting
    // lengths in units into the pen would double them on the canvas.
    VLTopicRenderer::applyPatternForLetter('e', 2, pen);
    EXPECT_EQ(pen.dashPattern(), (QList<qreal>{8, 5}));
    QPen solid(Qt::black, 2);
    VLTopicRenderer::applyPatternForLetter('a', 2, solid);
    // A letter without a pattern must leave the pen solid, not give it an empty dash pattern.
    EXPECT_EQ(solid.style(), Qt::SolidLine);
}

TEST(TopicRendererDashes, SharedRendererIsOneInstanceAcrossThreads)
{
    // Each thread writes a slot of its own and the slots are read only after both joins, so the
    // test itself needs no lock.
    VLTopicRenderer *fromThreads[2] = {};
    std::thread a([&] { fromThreads[0] = VLTopicRenderer::sharedRenderer(); });
    std::thread b([&] { fromThreads[1] = VLTopicRenderer::sharedRenderer(); });
    a.join();
    b.join();
    EXPECT_EQ(fromThreads[0], fromThreads[1]);
    EXPECT_EQ(fromThreads[0], VLTopicRenderer::sharedRenderer());
}

// --- Topics --------------------------------------------------------------------------

std::shared_ptr<VLDResource> registeredImage(VLPersistentDocument &document, const QImage &image)
{
    // Part of both the hash and the url, so that pictures made by different tests never share a
    // content hash.
    static int serial = 0;
    auto resource = VLDResource::initWithDocument(&document);
    const QByteArray seed = "renderer" + QByteArray::number(++serial);
    resource->setContentHash(QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex()));
    resource->setUrl(QStringLiteral("Images/renderer%1.png").arg(serial));
    // The image may be null: tests pass an empty QImage for a picture that cannot be read, and the
    // resource is registered all the same.
    resource->setImage(image);
    VLResourceManager::resourceManagerForDocument(&document)->registerResource(resource,
                                                                               VLResourceManager::ImageResourceKind);
    return resource;
}

// A fake visual controller: what the renderer asks of one.
struct FakeVisual : VLTopicRenderer::Visual
{
    // Null while nobody edits the topic. Any widget here makes the renderer leave out the title.
    QWidget *editor = nullptr;
    int content = 0;
    // True makes the topic the source of a running drag, for which handles and glow are left out.
    bool dragging = false;
    QWidget *editingView() const override { return editor; }
    int selectedContent() const override { return content; }
    bool dragSource() const override { return dragging; }
};

// One topic dressed the same way for every picture: a rectangle with a
// light fill, a dark two-unit outline, a title and the task badges.
void dressTopic(VLDTopicNode &node, int priority)
{
    const auto view = node.view();
    view->setShapeType(1); // Rectangle
    view->setDrawsFill(true);
    // The red of 200 is chosen to match inkedPixels(), which counts only channels below 200: the
    // bare fill is not ink. The adornment test expects this same colour.
    view->setSolidFillColor(VLThemedColor::themedColorForColor(QColor(200, 225, 250)));
    view->setDrawsStroke(true);
    view->setStrokeWidth(2.0);
    view->setStrokeColor(VLThemedColor::themedColorForColor(QColor(20, 40, 90)));
    // Off by default, so that the margin around the topic is white unless a test asks for a shadow
    // or glow.
    view->setDrawsShadow(false);
    const auto topic = node.topic();
    // The text line test checks for this very title, and its picture widths depend on it.
    topic->setPlainTextTitle(QStringLiteral("Quarterly plan"));
    topic->setTaskPriority(priority);
    // More than a quarter and less than a half, so the pie covers the right probe of the
    // completion test and not the left.
    topic->setTaskPercentComplete(37);
    topic->setShowCheckbox(true);
    topic->setCheckedState(1);
}

// Owns a map with one dressed topic and the view model the renderer reads. Tests change the model,
// call render() for a picture and use at() to find the pixel of a point on the topic.
struct TopicRenderer : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLMTopicNodeViewModel> viewModel;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        map->setTheme(VLDTheme::initWithDocument(&document));
        // Must come before the view model is made, as the shape model it then holds is the class
        // that shape() casts to.
        VLMTopicShapeModelBase::installShapeModelMaker();
        dressTopic(*central, 3);
        undo.removeAllActions();
        viewModel = VLMTopicNodeViewModel::initWithTopicNode(central, nullptr);
    }
    void TearDown() override
    {
        // The view model goes first, while its node and document still exist. The maker is cleared
        // next, because it is shared by the whole process and would otherwise reach the tests that
        // follow.
        viewModel->prepareForRemoval();
        viewModel.reset();
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }

    VLMTopicShapeModelBase *shape() const
    {
        // An unchecked cast, valid only because SetUp installed the maker for this class.
        return static_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get());
    }

    // The topic drawn with a margin of 20 units on white.
    QImage render(VLTopicRenderer::Request request, double scale = 1.0)
    {
        // The request comes in by value and its view model, scale and offset are overwritten here.
        // Tests only set the fields they care about, such as the mode, the visual or the
        // reflection flag.
        request.viewModel = viewModel.get();
        request.scaleFactor = scale;
        // Read at each call, so the image grows with the topic when a test changes its text or
        // kerning.
        const QRectF path = shape()->topicBezierPath().boundingRect();
        // The offset is in map units while the margin is kept in pixels, hence the division: at
        // scale 2 it is 10 units, again 20 pixels. The 40 added to the size below is already in
        // pixels and is not scaled.
        request.offset = path.topLeft() - QPointF(20, 20) / scale;
        const QSize size = (path.size() * scale + QSizeF(40, 40)).toSize();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // White stands for "nothing drawn here"; many tests compare a pixel with it exactly.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        VLTopicRenderer::sharedRenderer()->drawVisible(&painter, request);
        painter.end();
        return image;
    }
    // Where a point of the topic's path space lands in render()'s image.
    QPoint at(QPointF pathPoint, double scale = 1.0) const
    {
        // The counterpart of the offset in render(), so the scale must be the one the picture was
        // drawn with. A point 10 units right of the path's left edge is at x = 30 at scale 1 and
        // at x = 40 at scale 2.
        const QRectF path = shape()->topicBezierPath().boundingRect();
        return ((pathPoint - path.topLeft()) * scale + QPointF(20, 20)).toPoint();
    }
    // Where a rectangle of the topic's path space lands in render()'s image.
    QRect onImage(const QRectF &pathRect, double scale) const
    {
        // QRect built from two points includes both corners, so the result is one pixel wider and
        // higher than the distance between them.
        return QRect(at(pathRect.topLeft(), scale), at(pathRect.bottomRight(), scale));
    }
    QPointF partCentre(int type) const
    {
        // A topic without the part gives the point (0, 0), which is no error by itself: tests that
        // need a badge assert that its part exists.
        const auto part = shape()->partModelForPartType(type);
        return part ? part->boundsWithMarginApplied().center() : QPointF();
    }
};

VLTopicRenderer::Request mode(int drawingMode)
{
    VLTopicRenderer::Request request;
    request.drawingMode = drawingMode;
    return request;
}

// The assertions return from this function only. The calling test goes on after a failure here, so
// one run can report several pictures.
void compareWithReference(const QImage &drawn, const QString &name)
{
    const QString file = vltest::dataPath(QStringLiteral("canvas/%1.png").arg(name));
    // When writing, the function returns before any comparison, so a run with this variable set
    // checks no picture.
    if (qEnvironmentVariableIsSet("VL_UPDATE_CANVAS_PICTURES")) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(drawn.save(file)) << file.toStdString();
        return;
    }
    const QImage reference(file);
    // A missing reference is a failure and not a skip, so a new picture cannot go unchecked.
    ASSERT_FALSE(reference.isNull()) << "no reference picture " << file.toStdString();
    // Pictures of different size fail before any pixel is compared. After that one pixel in 200
    // may differ: 100 in a picture of 200 by 100.
    ASSERT_EQ(reference.size(), drawn.size()) << name.toStdString();
    // Anti-aliasing and font hinting may differ a little between machines.
    EXPECT_LE(differingPixels(drawn, reference, 48), drawn.width() * drawn.height() / 200) << name.toStdString();
}

// Pixels that are clearly not white.
int inkedPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            // One dark channel is enough. The topic's fill of (200, 225, 250) just misses the
            // limit, so text on it is counted and the fill is not.
            if (qRed(c) < 200 || qGreen(c) < 200 || qBlue(c) < 200)
                ++count;
        }
    return count;
}

// Compares each channel by itself and ignores alpha. The slack absorbs blending at soft edges.
bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(TopicRenderer, MapImagePictureOfFillOutlineTextAndBadges)
{
    // Checked first, so that a lost badge is named here and cannot slip into references written
    // anew.
    ASSERT_TRUE(shape()->partModelForPartType(VLVPartType::TaskPriority));
    ASSERT_TRUE(shape()->partModelForPartType(VLVPartType::TaskCompletion));
    ASSERT_TRUE(shape()->partModelForPartType(VLVPartType::Checkbox));
    compareWithReference(render(mode(1)), QStringLiteral("topic-mode1"));
    compareWithReference(render(mode(1), 2.0), QStringLiteral("topic-mode1-zoom2"));
}

TEST_F(TopicRenderer, BadgeColoursFollowThePriority)
{
    const struct
    {
        int priority;
        QColor fill;
    } cases[] = {
        {1, QColor(229, 105, 108)}, {6, QColor(0, 0, 139)}, {9, QColor(139, 0, 0)}, {12, QColor(200, 200, 200)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.priority);
        // The priority is changed on the live topic, so the picture must follow without a new view
        // model.
        central->topic()->setTaskPriority(c.priority);
        const QImage image = render(mode(1), 2.0);
        // Off the digit, inside the circle.
        const QPointF centre = partCentre(VLVPartType::TaskPriority);
        // 8 units below the centre are 16 pixels at this zoom. The 2.0 must match the scale passed
        // to render() above.
        const QPoint probe = at(centre + QPointF(0, 8), 2.0);
        EXPECT_TRUE(near(image.pixelColor(probe), c.fill)) << image.pixelColor(probe).name().toStdString();
    }
}

TEST_F(TopicRenderer, CompletionPie)
{
    // The probes are worked out once, as the badge must stay in place while only its percentage
    // changes.
    const QPointF centre = partCentre(VLVPartType::TaskCompletion);
    const QPoint rightOfCentre = at(centre + QPointF(5, 0), 2.0);
    const QPoint leftOfCentre = at(centre + QPointF(-5, 0), 2.0);
    const QColor red(229, 105, 108), green(123, 254, 114);
    // 37 % reaches past three o'clock; the left half stays red.
    QImage image = render(mode(1), 2.0);
    // 37 % is about 133 degrees clockwise from the top: past the right probe at 90 degrees and
    // short of the left one at 270.
    EXPECT_TRUE(near(image.pixelColor(rightOfCentre), green));
    EXPECT_TRUE(near(image.pixelColor(leftOfCentre), red));
    central->topic()->setTaskPercentComplete(0);
    image = render(mode(1), 2.0);
    // At 0 % there is no wedge at all, not even a sliver at its start.
    EXPECT_TRUE(near(image.pixelColor(rightOfCentre), red));
    central->topic()->setTaskPercentComplete(99.6);
    image = render(mode(1), 2.0);
    EXPECT_TRUE(near(image.pixelColor(leftOfCentre), green)) << "99.6 rounds to a full circle";
}

TEST_F(TopicRenderer, HideTopicTextHidesTitlesOnlyInThePrintModes)
{
    const auto text = shape()->partModelForPartType(VLVPartType::Text);
    ASSERT_TRUE(text);
    const QRectF frame = text->frame();
    // Drawn in by 3 units on each side, so that the dark outline is not counted as text.
    const QRect textArea(at(frame.topLeft() + QPointF(3, 3)), at(frame.bottomRight() - QPointF(3, 3)));
    // 7 units left of the centre lies on the badge's disc, clear of its digit; for priority 3 the
    // disc is yellow.
    const QPoint badge = at(partCentre(VLVPartType::TaskPriority) + QPointF(-7, 0));
    for (int m : {1, 2, 4, 5, 6}) {
        SCOPED_TRACE(m);
        VLTopicRenderer::Request request = mode(m);
        request.hideTopicText = true;
        const QImage image = render(request);
        // With the flag set, only modes 2 and 5 leave the title out. The other modes must ignore
        // the flag and show it.
        const bool hidden = m == 2 || m == 5;
        const int ink = inkedPixels(image, textArea);
        if (hidden)
            EXPECT_EQ(ink, 0);
        else
            EXPECT_GT(ink, 20);
        EXPECT_TRUE(near(image.pixelColor(badge), QColor(255, 255, 0)))
            << "badges stay " << image.pixelColor(badge).name().toStdString();
    }
    // Being edited in place: the editor shows the text instead.
    QWidget editor;
    FakeVisual visual;
    visual.editor = &editor;
    VLTopicRenderer::Request request = mode(1);
    // hideTopicText is not set in this request and mode 1 would draw the title, so the editing
    // view alone must suppress it.
    request.visual = &visual;
    EXPECT_EQ(inkedPixels(render(request), textArea), 0);
}

TEST_F(TopicRenderer, HandlesAndGlowOnlyOnTheCanvasAndNotForTheReflection)
{
    central->view()->setIsSelected(true);
    const QRectF main = shape()->mainContentRect();
    // A corner of the content rectangle, where a handle sits on top of the dark outline when
    // handles are drawn.
    const QPoint handle = at(main.topLeft());
    // Just outside the outline, where only the focus glow can be.
    const QPoint outside = at(QPointF(main.center().x(), main.top() - 5));
    const auto probe = [&](int m, bool reflection, bool dragging) {
        // The request keeps a plain pointer to the visual, so the visual has to live until
        // render() has returned.
        FakeVisual visual;
        visual.dragging = dragging;
        VLTopicRenderer::Request request = mode(m);
        request.forReflection = reflection;
        request.visual = &visual;
        const QImage image = render(request);
        return std::make_pair(image.pixelColor(handle), image.pixelColor(outside));
    };
    auto [handleColor, glow] = probe(0, false, false);
    // The handle is filled with pure white, which the outline underneath never is at this corner.
    // The checks for "no handles" below rely on that.
    EXPECT_EQ(handleColor, QColor(Qt::white)) << "handle fill";
    EXPECT_NE(glow, QColor(Qt::white)) << "glow outside the shape";
    EXPECT_GT(glow.blue(), glow.red());
    // Each case changes one condition, in the order mode, reflection, dragging, and each of them
    // alone must remove both handles and glow.
    for (auto [m, reflection, dragging] : {std::tuple{1, false, false}, {0, true, false}, {0, false, true}}) {
        SCOPED_TRACE(testing::Message() << m << reflection << dragging);
        auto [h, g] = probe(m, reflection, dragging);
        EXPECT_NE(h, QColor(Qt::white));
        EXPECT_EQ(g, QColor(Qt::white));
    }
    // A highlighted topic glows green even when not selected.
    central->view()->setIsSelected(false);
    // Set after deselecting, so the green glow can only come from the highlight and not from the
    // selection.
    central->setHighlighted(true);
    auto [h, g] = probe(0, false, false);
    EXPECT_GT(g.green(), g.blue());
    EXPECT_NE(h, QColor(Qt::white)) << "no handles when not selected";
}

TEST_F(TopicRenderer, ShadowFallsBelowAndNotForTheReflection)
{
    central->view()->setDrawsShadow(true);
    central->view()->setShadowRadius(4);
    central->view()->setShadowXOffset(0);
    // A positive offset moves the shadow down. With 6 down and a radius of 4 it shows below the
    // topic and hardly above it.
    central->view()->setShadowYOffset(6);
    central->view()->setShadowColor(VLThemedColor::themedColorForColor(QColor(0, 0, 0)));
    const QRectF main = shape()->topicBezierPath().boundingRect();
    // 5 units outside the outline is well within the margin of 20 that render() leaves, so the
    // probe is inside the image.
    const QPoint below = at(QPointF(main.center().x(), main.bottom() + 5));
    const QPoint above = at(QPointF(main.center().x(), main.top() - 5));
    const QImage image = render(mode(1));
    EXPECT_LT(image.pixelColor(below).value(), 230);
    // Only compared and not expected to be pure white, since the blur may reach a little above the
    // topic.
    EXPECT_GT(image.pixelColor(above).value(), image.pixelColor(below).value());
    VLTopicRenderer::Request reflection = mode(1);
    reflection.forReflection = true;
    EXPECT_EQ(render(reflection).pixelColor(below), QColor(Qt::white));
}

TEST_F(TopicRenderer, ImagesAndTexturesThatCannotBeReadDrawNothing)
{
    // The picture without any texture, which the next two must equal with a tolerance of 0.
    const QImage before = render(mode(1));
    // A texture whose image is missing, a texture of zero opacity.
    central->view()->setTextureImage(registeredImage(document, QImage()));
    EXPECT_EQ(differingPixels(render(mode(1)), before, 0), 0);
    QImage tile(8, 8, QImage::Format_ARGB32);
    tile.fill(Qt::red);
    central->view()->setTextureImage(registeredImage(document, tile));
    // The tile itself can be read this time, so the zero opacity alone has to keep it from
    // showing.
    central->view()->setTextureImageOpacity(0);
    EXPECT_EQ(differingPixels(render(mode(1)), before, 0), 0);
    // The same texture, visible, and gone again when the topic draws no fill.
    central->view()->setTextureImageOpacity(1);
    // Shows that the tile does draw when visible. Without this, the two equal pictures above would
    // also pass if textures never worked.
    EXPECT_GT(differingPixels(render(mode(1)), before, 48), 100);
    central->view()->setDrawsFill(false);
    const QImage noFill = render(mode(1));
    const QPoint middle = at(shape()->mainContentRect().center() + QPointF(0, 8));
    EXPECT_NE(noFill.pixelColor(middle), QColor(Qt::red));
}

TEST_F(TopicRenderer, GlassyOverlayOnlyOnFilledShapesThatAreNotLines)
{
    // Taken while the topic is still a rectangle and used for every shape. It lies in the upper
    // half of the content, where the overlay brightens the fill.
    const QPoint upper = at(shape()->mainContentRect().center() + QPointF(-30, -6));
    const auto glassyChanges = [&](int shapeType, bool reflection) {
        central->view()->setShapeType(shapeType);
        VLTopicRenderer::Request request = mode(1);
        request.forReflection = reflection;
        // Both states are set and drawn inside one call, as the effect is still on from the
        // previous call.
        central->view()->setDrawsGlassyEffect(false);
        const QImage plain = render(request);
        central->view()->setDrawsGlassyEffect(true);
        const QImage glassy = render(request);
        return plain.pixelColor(upper) != glassy.pixelColor(upper);
    };
    EXPECT_TRUE(glassyChanges(1, false)) << "rectangle";
    EXPECT_TRUE(glassyChanges(4, false)) << "oval";
    EXPECT_FALSE(glassyChanges(2, false)) << "line";
    // Passing shape 1 again also undoes the line of the call before, so only the reflection can be
    // the reason that nothing changes.
    EXPECT_FALSE(glassyChanges(1, true)) << "reflection";
}

TEST_F(TopicRenderer, AdornmentsDrawTheirImagesAndSkipUnreadableOnes)
{
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const auto unreadable = VLDAdornment::initWithDocument(&document);
    unreadable->setResource(registeredImage(document, QImage()));
    const auto readable = VLDAdornment::initWithDocument(&document);
    readable->setResource(registeredImage(document, red));
    // The unreadable icon is added first, so the second one shows whether a skipped icon still
    // keeps its place.
    central->topic()->addAdornment(unreadable);
    central->topic()->addAdornment(readable);
    // The view model is replaced so that it is built from the topic with its icons. The old one is
    // prepared for removal first, as in TearDown, which then takes care of the new one.
    viewModel->prepareForRemoval();
    viewModel = VLMTopicNodeViewModel::initWithTopicNode(central, nullptr);
    const auto part = shape()->partModelForPartType(VLVPartType::Adornments);
    ASSERT_TRUE(part);
    const QImage image = render(mode(1));
    const QPointF first = part->location() + QPointF(12, 12);
    EXPECT_TRUE(near(image.pixelColor(at(first)), QColor(200, 225, 250))) << "the unreadable one leaves the fill";
    // The next icon starts 25 units further on. Red here means that the readable icon did not move
    // up into the empty place.
    EXPECT_TRUE(near(image.pixelColor(at(first + QPointF(25, 0))), QColor(Qt::red)));
}

// Underlines and strikethroughs in their own colours, thick and double as
// well as single, and kerning as spacing between the letters: one topic per
// style, stacked into one picture.
TEST_F(TopicRenderer, TextLinesInTheirStylesAndColoursAndKerningAsLetterSpacing)
{
    namespace A = VLTextAttribute;
    const QColor red(220, 0, 0), green(0, 160, 0), blue(0, 0, 220);
    const struct
    {
        const char *name;
        QVariantMap attributes;
        QColor lineColor; // invalid: no line in a colour of its own
        int bands;        // separate bands of that colour, counted down a column
        // At zoom 2, so a thick underline of 3 rows is 1.5 units high.
        int minimumRows;  // rows of the thickest band at least
    } cases[] = {
        {"single underline", {{A::UnderlineStyle, 1}, {A::UnderlineColor, red}}, red, 1, 1},
        {"thick underline", {{A::UnderlineStyle, 2}, {A::UnderlineColor, red}}, red, 1, 3},
        {"double underline", {{A::UnderlineStyle, 9}, {A::UnderlineColor, green}}, green, 2, 1},
        {"single strikethrough", {{A::StrikethroughStyle, 1}, {A::StrikethroughColor, blue}}, blue, 1, 1},
        {"double strikethrough", {{A::StrikethroughStyle, 9}, {A::StrikethroughColor, blue}}, blue, 2, 1},
        {"kerning", {{A::Kern, 3.0}}, QColor(), 0, 0},
    };
    const auto part = shape()->partModelForPartType(VLVPartType::Text);
    auto *text = dynamic_cast<VLVRichTextModel *>(part.get());
    ASSERT_TRUE(text && text->textStorage());
    // Measured before any attribute is set, as the width that the kerning case must exceed.
    const double plainWidth = shape()->topicBezierPath().boundingRect().width();
    QList<QImage> pictures;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the plain title again starts each case from unstyled text, so the lines of one
        // case do not show in the next picture.
        central->topic()->setPlainTextTitle(QStringLiteral("Quarterly plan"));
        VLTextStorage *storage = text->textStorage();
        ASSERT_EQ(storage->string(), QStringLiteral("Quarterly plan"));
        // The range covers the whole title, which lets the line be told from stray pixels by its
        // length below.
        storage->addAttributes(c.attributes, {0, storage->length()});
        // The topic holds the new look: the part reads it back.
        EXPECT_TRUE(central->topic()->richTextElement());
        const QImage picture = render(mode(1), 2.0);
        pictures << picture;
        if (!c.lineColor.isValid()) {
            // Kerning draws no line, so only the width is checked: 3 units after each of 14
            // letters add about 40, well above the 20 asked for.
            EXPECT_GT(shape()->topicBezierPath().boundingRect().width(), plainWidth + 20);
            continue;
        }
        // Down the column through the middle of the text: the bands of the
        // line's colour.
        const QRect textArea = onImage(part->boundsWithMarginApplied(), 2.0);
        int bands = 0, run = 0, thickest = 0;
        // Goes 6 pixels, or 3 units, past the text area, since an underline may lie below its
        // bottom edge.
        for (int y = textArea.top(); y <= textArea.bottom() + 6; ++y) {
            int coloured = 0;
            for (int x = textArea.left(); x <= textArea.right(); ++x)
                coloured += near(picture.pixelColor(x, y), c.lineColor, 60) ? 1 : 0;
            // A row belongs to a line only if more than half of the text's width has the colour.
            // Letters that cut through the line do not hide it, and a few blended pixels do not
            // make one.
            if (coloured > textArea.width() / 2) {
                // A band begins where a coloured row follows a plain one. Coloured rows 10, 11 and
                // 13 would give two bands, the thickest 2 rows high.
                if (run == 0)
                    ++bands;
                thickest = std::max(thickest, ++run);
            } else {
                run = 0;
            }
        }
        EXPECT_EQ(bands, c.bands);
        EXPECT_GE(thickest, c.minimumRows);
    }
    // The sheet is as high as all pictures together and as wide as the widest. The pictures differ
    // in width because kerning lengthens the topic.
    int height = 0, width = 0;
    for (const QImage &picture : pictures) {
        height += picture.height();
        width = std::max(width, picture.width());
    }
    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int y = 0;
    // Stacked in the order of the cases, so adding or moving a case changes the reference picture
    // too.
    for (const QImage &picture : pictures) {
        painter.drawImage(0, y, picture);
        y += picture.height();
    }
    painter.end();
    compareWithReference(sheet, QStringLiteral("topic-text-lines"));
}

TEST_F(TopicRenderer, HugeZoomKeepsItsBitmapsSmall)
{
    // A shadow needs a bitmap of the topic: at zoom 100 it covers only what
    // the target shows, at most 4096 pixels a side.
    central->view()->setDrawsShadow(true);
    central->view()->setShadowRadius(3);
    // The request is filled in by hand, because render() would make an image of the whole topic at
    // a scale of 100.
    VLTopicRenderer::Request request = mode(1);
    request.viewModel = viewModel.get();
    request.scaleFactor = 100;
    const QPointF middle = shape()->mainContentRect().center();
    // The offset is half the target in map units: 200 and 150 pixels divided by 100.
    request.offset = middle - QPointF(2, 1.5); // 400 by 300 around the middle
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    VLTopicRenderer::sharedRenderer()->drawVisible(&painter, request);
    painter.end();
    // The target shows only 4 by 3 units around the middle of the topic, so even its corner must
    // be covered by the topic.
    EXPECT_NE(image.pixelColor(5, 5), QColor(Qt::white)) << "the zoomed topic covers the target";
}

// Two documents drawn at the same time on two threads give the pictures
// each gives alone.
TEST(TopicRendererThreads, TwoMapsRenderAtOnceOnTwoThreads)
{
    // This test has no fixture, so it installs the maker itself and clears it on its last line.
    VLMTopicShapeModelBase::installShapeModelMaker();
    // Members are destroyed in reverse order, so the view models go before the root, and the root
    // before the document it was made with.
    struct Map
    {
        VLPersistentDocument document;
        std::shared_ptr<VLDDocument> root;
        std::vector<std::shared_ptr<VLMTopicNodeViewModel>> viewModels;
    };
    Map maps[2];
    // Both maps are built on the main thread. Only the drawing runs on two threads, each with a
    // map of its own.
    for (int i = 0; i < 2; ++i) {
        maps[i].root = VLDDocument::initWithDocument(&maps[i].document);
        const auto map = maps[i].root->maps().first();
        map->setTheme(VLDTheme::initWithDocument(&maps[i].document));
        const auto central = map->rootTopicNode();
        // Priorities 2 and 3 give the central topics different badges, which makes the two
        // pictures distinguishable.
        dressTopic(*central, i + 2);
        const auto rootModel = VLMTopicNodeViewModel::initWithTopicNode(central, nullptr);
        maps[i].viewModels.push_back(rootModel);
        for (int c = 0; c < 20; ++c) {
            const auto child = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Child %1").arg(c));
            dressTopic(*child, c % 9 + 1);
            // The child gets a plain pointer to its parent's view model, which stays alive because
            // it was put in the list first.
            maps[i].viewModels.push_back(VLMTopicNodeViewModel::initWithTopicNode(child, rootModel.get()));
        }
    }
    // Captures nothing, so the two threads share only the renderer and what it uses internally,
    // which is what the test is about.
    const auto draw = [](Map &map) {
        // One row of 60 pixels per topic: 21 topics make an image 1260 high.
        QImage image(300, 60 * int(map.viewModels.size()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        int row = 0;
        for (const auto &viewModel : map.viewModels) {
            VLTopicRenderer::Request request;
            request.viewModel = viewModel.get();
            request.drawingMode = 1;
            // The offset is what gets subtracted, so row 2 with -130 puts its topic's origin 130
            // pixels down, 10 below the top of its row.
            request.offset = QPointF(-10, -10 - 60 * row++);
            VLTopicRenderer::sharedRenderer()->drawVisible(&painter, request);
        }
        painter.end();
        return image;
    };
    // Drawn one after the other on the main thread, as the pictures the threads have to repeat.
    const QImage alone[2] = {draw(maps[0]), draw(maps[1])};
    QImage together[2];
    // Several rounds, as a clash between threads need not show in a single one.
    for (int round = 0; round < 3; ++round) {
        std::thread a([&] { together[0] = draw(maps[0]); });
        std::thread b([&] { together[1] = draw(maps[1]); });
        a.join();
        b.join();
        // Compared exactly and without tolerance, since both pictures come from the same machine
        // and fonts. The joins above make the images ready to read.
        EXPECT_EQ(together[0], alone[0]);
        EXPECT_EQ(together[1], alone[1]);
    }
    // If the two maps looked alike, pictures mixed up between the threads would go unnoticed.
    EXPECT_NE(alone[0], alone[1]);
    // Runs backwards so that the children are taken down before the root view model they point to.
    for (Map &map : maps)
        for (auto it = map.viewModels.rbegin(); it != map.viewModels.rend(); ++it)
            (*it)->prepareForRemoval();
    VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
}

// --- The map background ---------------------------------------------------------------

struct MapBackground : modeltest::MapDocumentFixture
{
    // Shapes and layout come from test sources here. Both are set for the whole process, so
    // TearDown clears both makers before the map goes.
    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        canvastest::installFixedShapes();
        canvastest::GridLayoutSource::install(QPointF(0, 0));
    }
    void TearDown() override
    {
        VLVMapLayoutSource::setMaker(nullptr);
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }
};

TEST_F(MapBackground, SolidFillTextureAndNoBackground)
{
    map->setDrawsFill(true);
    map->setFillMode(0);
    // The string is alpha first: FF, then FA, E6, C8, which is the (250, 230, 200) expected below.
    map->setSolidFillColor(QStringLiteral("#FFFAE6C8"));
    VLMapRenderer::Request request;
    request.map = map.get();
    // Large enough to cover the whole image under each transform used below, so no pixel falls
    // outside the map.
    request.bounds = QRectF(-100, -100, 400, 300);
    // Refers to the request and does not copy it, so switching the background off later takes
    // effect in the next call.
    const auto draw = [&](const QTransform &transform) {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        // Starting transparent is what lets the last check see that nothing was painted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setTransform(transform);
        // The area to draw is given in map units, so the image rectangle goes back through the
        // transform: at scale 2 it is 100 by 50.
        VLMapRenderer::drawRect(&painter, transform.inverted().mapRect(QRectF(0, 0, 200, 100)), request);
        painter.end();
        return image;
    };
    QImage image = draw(QTransform());
    EXPECT_TRUE(near(image.pixelColor(50, 50), QColor(250, 230, 200), 2))
        << image.pixelColor(50, 50).name().toStdString();

    // The texture keeps its size at every zoom and follows the map's origin.
    QImage tile(10, 10, QImage::Format_ARGB32);
    tile.fill(Qt::white);
    // Blue fills a 5 by 5 corner of the 10 by 10 tile, 25 of its 100 pixels.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            tile.setPixelColor(i, j, Qt::blue);
    map->setTextureNSImage(tile);
    map->setTextureImageScale(1.0);
    map->setTextureImageOpacity(1.0);
    const auto bluePixels = [](const QImage &img) {
        QList<QPoint> points;
        // Looks at 20 by 20 pixels, the area of four tiles, row by row. White and the map's own
        // fill are also bright in blue, so the red channel has to tell them apart.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (img.pixelColor(x, y).blue() > 200 && img.pixelColor(x, y).red() < 60)
                    points.append(QPoint(x, y));
        return points;
    };
    image = draw(QTransform());
    const QList<QPoint> atOne = bluePixels(image);
    EXPECT_EQ(atOne.size(), 4 * 25) << "a quarter of every 10 by 10 tile";
    EXPECT_EQ(bluePixels(draw(QTransform::fromScale(2, 2))).size(), 4 * 25) << "tiles do not zoom";
    const QList<QPoint> shifted = bluePixels(draw(QTransform::fromTranslate(3, 0)));
    // The pattern repeats every 10 pixels, so moving it 3 to the right is the same as moving it 7
    // to the left. Either position counts.
    EXPECT_TRUE(shifted.contains(atOne.first() + QPoint(3, 0)) || shifted.contains(atOne.first() + QPoint(-7, 0)));

    // An image made without background keeps its transparency.
    request.renderBackground = false;
    image = draw(QTransform());
    EXPECT_EQ(image.pixelColor(50, 50).alpha(), 0);
}

TEST_F(MapBackground, CanvasSceneRendersTheBackgroundUnderItsLayers)
{
    map->setDrawsFill(true);
    map->setFillMode(0);
    map->setSolidFillColor(QStringLiteral("#FF1E783C"));
    auto controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), false);
    // The mode is set before the view is loaded, and the map is handed over only once the view
    // exists.
    controller->setDrawingMode(VLDrawingModeMapImage);
    controller->loadView();
    controller->setRepresentedObject(map);
    // Borrowed from the controller, so it must not be used after the reset at the end.
    VLSCanvasView *canvas = controller->mapView();
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(canvas->mapVisualController());
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Source and target are both 200 by 100, so the scene is drawn at scale 1 and a scene point
    // becomes a pixel by subtracting the source's corner.
    const QRectF source(canvas->sceneRect().topLeft(), QSizeF(200, 100));
    canvas->scene()->render(&painter, QRectF(0, 0, 200, 100), source);
    painter.end();
    // The canvas's rectangle away from the topic shows the map's own colour;
    // beyond it the area is white.
    const QRectF bounds = VLMapRenderer::requestForMapView(canvas).bounds;
    ASSERT_FALSE(bounds.isEmpty());
    // 5 units in from the lower left corner, a place the topic does not cover.
    const QPoint inside = (QPointF(bounds.left() + 5, bounds.bottom() - 5) - source.topLeft()).toPoint();
    EXPECT_TRUE(near(image.pixelColor(inside), QColor(30, 120, 60), 2))
        << image.pixelColor(inside).name().toStdString();
    const QPoint beyond = (QPointF(bounds.right() + 5, bounds.bottom() + 5) - source.topLeft()).toPoint();
    // A point outside the image has no colour to compare, so the test stops here if the scene
    // leaves too little room beyond the map.
    ASSERT_TRUE(image.rect().contains(beyond));
    EXPECT_EQ(image.pixelColor(beyond), QColor(Qt::white));
    controller.reset();
}

} // namespace topicrendertest
