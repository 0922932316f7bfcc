/*
 * Paints one topic with QPainter, back to front: glow, fill, texture, gloss, parts, outline and
 * handles, with an optional shadow beneath them all. drawVisible reads the topic's model objects,
 * builds the outline in scaled units and runs these steps in a fixed order, so later steps cover
 * earlier ones. The steps share no results: a step that needs the topic's objects reads them again
 * from the request, and it returns early when something it needs is missing. Glow and shadow go
 * through an off-screen bitmap that is drawn, blurred, tinted and laid back in device space, while
 * the rest goes straight to the painter in use.
 */
#include "canvas/VLTopicRenderer.h"

#include "layers/VLPixelAlignmentHelper.h"
#include "layout/VLMFillBrush.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDAdornment.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAttributedString.h"
#include "platform/VLLogger.h"
#include "platform/VLTextDecorations.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVImageModel.h"
#include "shapes/VLVOutlineNumberPartModel.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPlaceholder.h"
#include "shapes/VLVRichTextModel.h"
#include "styles/VLDColorSet.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QRadialGradient>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLTopicRenderer)

namespace {

namespace A = VLTextAttribute;

// Fixed colours of the badges and handles (calibrated RGB in 255ths).
const QColor kCheckboxOutline(28, 81, 128);
// Used both for the tick of state 1 and for the inner square of state -1.
const QColor kCheckMark(33, 161, 33);
const QColor kCompletionBackground(229, 105, 108);
const QColor kCompletionFill(123, 254, 114);
const QColor kSeparator = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
// The selection glow when nothing more specific applies.
const QColor kSelectionGlow(0, 99, 225);
// A priority outside 1…9 has no colour of its own: a neutral grey badge.
const QColor kNeutralPriority(200, 200, 200);

// Bitmaps made while drawing (shadow, glow) are never larger than this on a
// side; a larger topic is drawn into a scaled-down bitmap.
constexpr int kMaxBitmapSide = 4096;

// The pair belongs together: the digit's colour is chosen to stand out against the fill.
struct PriorityColors
{
    QColor fill;
    QColor text;
};

// Light fills (1 to 5) take a black digit and the others a white one. Priority 6, for example,
// reads fills[5], a dark blue, and gets white text.
PriorityColors priorityColors(int priority)
{
    static const QColor fills[9] = {QColor(229, 105, 108), QColor(255, 215, 0),   QColor(255, 255, 0),
                                    QColor(144, 238, 144), QColor(173, 216, 230), QColor(0, 0, 139),
                                    QColor(139, 0, 139),   QColor(255, 140, 0),   QColor(139, 0, 0)};
    // Keeps the index inside the table of nine: 0 or 10 would read outside it. Such a value still
    // gets a badge colour, and drawPriorityPart then leaves out the digit.
    if (priority < 1 || priority > 9)
        return {kNeutralPriority, Qt::black};
    return {fills[priority - 1], priority <= 5 ? QColor(Qt::black) : QColor(Qt::white)};
}

// Scales about the coordinate origin, not about the rectangle's centre, so the position moves too:
// (10, 20, 30, 40) at 2 becomes (20, 40, 60, 80).
QRectF scaled(const QRectF &rect, double s)
{
    return QRectF(rect.x() * s, rect.y() * s, rect.width() * s, rect.height() * s);
}

// The draw-time inputs the steps share, read once per topic.
struct TopicInputs
{
    VLMTopicNodeViewModel *viewModel = nullptr;
    // Not owned, like the view model it comes from; valid only while the view model keeps the
    // node.
    VLDTopicNode *node = nullptr;
    // The three shared pointers keep their objects alive for as long as the drawing step holds
    // this struct.
    std::shared_ptr<VLDTopicMapView> view;
    std::shared_ptr<VLDTopic> topic;
    std::shared_ptr<VLDColorSet> colorSet;
    // Taken out of the pointer the view model gives out and not owned, so it must not be kept
    // beyond the drawing call.
    VLMTopicShapeGeometry *geometry = nullptr;
    VLMTopicShapeModelBase *shape = nullptr; // the full shape model, when it is one
};

// On true, the view model, node, view and geometry are set. The topic, the colour set and the full
// shape model may still be null, so a caller that needs one of these has to test it itself.
bool readInputs(const VLTopicRenderer::Request &request, TopicInputs &in)
{
    in.viewModel = request.viewModel;
    if (!in.viewModel)
        return false;
    in.node = in.viewModel->topicNode();
    if (!in.node)
        return false;
    in.view = in.node->view();
    in.topic = in.node->topic();
    if (const auto map = in.node->derivedMap())
        in.colorSet = map->derivedColorSet();
    // The cast on the next line gives null for a geometry that is not a full shape model. Such a
    // topic still gets its fill and outline, taken from the main rectangle, but no parts.
    in.geometry = in.viewModel->topicShapeModel().get();
    in.shape = dynamic_cast<VLMTopicShapeModelBase *>(in.geometry);
    return in.view && in.geometry;
}

// The outline in path coordinates: the callout's own for a callout, else the
// shape's; a shape without an outline of its own is its main rectangle.
QPainterPath topicPath(const VLTopicRenderer::Request &request, const TopicInputs &in)
{
    // Falls through to the shape's outline when there is no visual, or when the visual has no
    // callout path yet.
    if (in.node->isCallout() && request.visual) {
        if (auto callout = request.visual->calloutBezierPath())
            return *callout;
    }
    if (in.shape)
        return in.shape->topicBezierPath();
    QPainterPath path;
    path.addRect(in.geometry->mainContentRect());
    return path;
}

// Keeps the path in path coordinates and only enlarges it; the shift to the frame's origin is a
// separate translation in drawVisible. The exact comparison with 1.0 is just a shortcut, as
// mapping by 1 would give the same outline.
QPainterPath scaledPath(const QPainterPath &path, double s)
{
    if (s == 1.0)
        return path;
    return QTransform::fromScale(s, s).map(path);
}

// While the topic is the source of a drag it is drawn as if not selected, so both the glow and the
// handles vanish for that time.
bool isSelectedForDrawing(const VLTopicRenderer::Request &request, const TopicInputs &in)
{
    const bool dragging = request.visual && request.visual->dragSource();
    return in.view->isSelected() && !dragging;
}

// Any value other than 1 and 2, also an unknown one, gives a flat cap.
Qt::PenCapStyle penCap(quint64 cap)
{
    switch (cap) {
    case 1:
        return Qt::RoundCap;
    case 2:
        return Qt::SquareCap;
    default:
        return Qt::FlatCap;
    }
}

// Any value other than 1 and 2, also an unknown one, gives a mitred join.
Qt::PenJoinStyle penJoin(quint64 join)
{
    switch (join) {
    case 1:
        return Qt::RoundJoin;
    case 2:
        return Qt::BevelJoin;
    default:
        return Qt::MiterJoin;
    }
}

// Blurs the alpha of a premultiplied image in place: three box passes each
// way, which come close to a Gaussian of that standard deviation.  The
// passes work on the image's own alpha with one line of scratch, so a blur
// allocates no second image (the focus glow of a large topic drawn straight
// to the screen would otherwise make several screen-sized buffers a paint).
void blurAlpha(QImage &image, double sigma)
{
    // Returning here leaves the colours as they were, not black. That does not show, because both
    // callers tint the image next, which replaces every colour.
    if (sigma < 0.5 || image.isNull())
        return;
    // A box of n pixels has the variance (n² - 1) / 12, so three passes match sigma when n is the
    // square root of 12 sigma² / 3 + 1. Half of that, rounded, is the radius. For sigma 6 the root
    // is about 12.04, the radius 6 and the span 13.
    const int radius = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0)));
    const int w = image.width();
    const int h = image.height();
    // Black with the alpha kept: what the blur leaves.
    for (int y = 0; y < h; ++y) {
        // Reading a line as QRgb needs a format of 32 bits a pixel; the images passed in come from
        // drawIntoDeviceBitmap, which makes them ARGB32 premultiplied. Black is valid there with
        // any alpha.
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(0, 0, 0, qAlpha(line[x]));
    }
    // Averages of 0…255 stay within 0…255: a byte holds every step exactly.
    std::vector<int> buffer(size_t(std::max(w, h)));
    // The divisor stays the full span even at the edges, so pixels beyond the image count as
    // transparent and the blur fades out there.
    const int span = 2 * radius + 1;
    // One box pass over `count` lines of `length` pixels. It keeps a running sum of the window and
    // changes it by one pixel in and one out at each step, so the cost does not grow with the
    // radius. With radius 1, the alphas 0, 255, 0 have the sum 255 in each window and become 85,
    // 85, 85.
    const auto pass = [&](int count, int length, auto pixel) {
        for (int i = 0; i < count; ++i) {
            int sum = 0;
            // The window of the first pixel reaches from 0 to radius; its left half lies outside
            // the image and adds nothing.
            for (int k = 0; k <= radius && k < length; ++k)
                sum += qAlpha(*pixel(i, k));
            for (int j = 0; j < length; ++j) {
                // The result goes to the scratch line first, because the pixel that later leaves
                // the window must be subtracted with its old value. Writing it to the image at
                // once would corrupt the sum.
                buffer[size_t(j)] = sum / span;
                const int out = j - radius;
                const int in = j + radius + 1;
                if (out >= 0)
                    sum -= qAlpha(*pixel(i, out));
                if (in < length)
                    sum += qAlpha(*pixel(i, in));
            }
            for (int j = 0; j < length; ++j)
                *pixel(i, j) = qRgba(0, 0, 0, buffer[size_t(j)]);
        }
    };
    // bits() detaches the image from any copy once, before the passes. The pointer then stays
    // valid because nothing copies or resizes the image while they run.
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const auto at = [&](int x, int y) { return reinterpret_cast<QRgb *>(bits + y * stride) + x; };
    // Each round blurs the rows and then the columns. A box blur splits into the two directions,
    // so this equals a square box without the cost of one.
    for (int round = 0; round < 3; ++round) {
        pass(h, w, [&](int y, int x) { return at(x, y); });
        pass(w, h, [&](int x, int y) { return at(x, y); });
    }
}

// An off-screen bitmap covering `bounds` (in the painter's current
// coordinates) at the painter's device resolution, capped in size.  `draw`
// paints into it in the same coordinates.
struct DeviceBitmap
{
    // Null when nothing of the wanted area can be seen; drawDeviceBitmap accepts that and draws
    // nothing.
    QImage image;
    QRectF logicalRect; // where it goes, in the painter's untransformed (logical device) space
};

// The bitmap's size follows from the visible part of the area, not from the whole topic. The
// painter given is only read, for its transform, clip, hints and device; the drawing itself goes
// to a second painter on the new image.
template <class Draw>
DeviceBitmap drawIntoDeviceBitmap(QPainter *painter, const QRectF &bounds, Draw draw)
{
    DeviceBitmap result;
    const QTransform world = painter->worldTransform();
    // Bounds and clip are both given in the painter's current coordinates, so both go through the
    // same transform before they can be intersected.
    QRectF logical = world.mapRect(bounds);
    // Only what can be seen is worth a bitmap: the clip, the device.
    if (painter->hasClipping())
        logical = logical.intersected(world.mapRect(painter->clipBoundingRect()));
    if (const QPaintDevice *device = painter->device(); device && device->width() > 0 && device->height() > 0) {
        const double deviceRatio = device->devicePixelRatioF();
        // A little beyond, so that a blur at the edge has what lies just outside.
        logical = logical.intersected(
            QRectF(0, 0, device->width() / deviceRatio, device->height() / deviceRatio).adjusted(-64, -64, 64, 64));
    }
    // Rounds outwards to whole units, so that nothing at the rim is cut off and the picture is
    // laid back at a whole position.
    logical = logical.toAlignedRect();
    if (logical.isEmpty())
        return result;
    // Above the cap the resolution drops while the area stays the same. A width of 3000 at ratio 2
    // would need 6000 pixels; the ratio falls to about 1.365 and the image is about 4096 wide.
    // Stretching it back costs sharpness only.
    double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const double longest = std::max(logical.width(), logical.height()) * ratio;
    if (longest > kMaxBitmapSide)
        ratio *= kMaxBitmapSide / longest;
    const QSize pixels(std::max(1, int(std::ceil(logical.width() * ratio))),
                       std::max(1, int(std::ceil(logical.height() * ratio))));
    result.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    result.image.fill(Qt::transparent);
    // Lets the inner painter work in logical units, and hands the final ratio to the callers, who
    // need it to turn a blur into image pixels.
    result.image.setDevicePixelRatio(ratio);
    result.logicalRect = logical;
    QPainter inner(&result.image);
    inner.setRenderHints(painter->renderHints());
    // The order matters: Qt applies the left transform first, so a point goes to device space and
    // is then moved so that the corner of the logical rectangle falls on the image's origin.
    inner.setTransform(world * QTransform::fromTranslate(-logical.x(), -logical.y()));
    draw(&inner);
    // The painter must let go of the image before it is returned and changed by others.
    inner.end();
    return result;
}

void drawDeviceBitmap(QPainter *painter, const DeviceBitmap &bitmap, QPointF logicalShift = QPointF())
{
    if (bitmap.image.isNull())
        return;
    // The bitmap already has the world transform in it, so it is laid down without one; otherwise
    // zoom and translation would count twice. The shift must be in the same untransformed units.
    // Clip and opacity of the painter stay in force.
    painter->save();
    painter->resetTransform();
    painter->drawImage(QRectF(bitmap.logicalRect.topLeft() + logicalShift, bitmap.logicalRect.size()), bitmap.image);
    painter->restore();
}

// The image in `bitmap` with every pixel's alpha kept and its colour replaced.
void tint(QImage &image, const QColor &color)
{
    QPainter p(&image);
    // SourceIn multiplies the colour by the alpha already there. A translucent colour therefore
    // thins the coverage as well: the default shadow colour, with alpha 1/3, leaves a fully
    // covered pixel at 1/3.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter counts in logical units on an image with a device pixel ratio, so the size in
    // pixels is divided by the ratio to cover the image exactly.
    p.fillRect(QRectF(QPointF(), QSizeF(image.size()) / image.devicePixelRatio()), color);
}

// A linear gradient over `rect` at `angle` degrees, counter-clockwise from the
// x axis of the coordinates drawn in, location 0 on the start side.
QLinearGradient angledGradient(const QRectF &rect, double angle, const QGradientStops &stops)
{
    const double radians = angle * M_PI / 180.0;
    const QPointF direction(std::cos(radians), std::sin(radians));
    // Half the rectangle's extent along the direction, so that the first and last stops fall on
    // its outermost corners or edges. With y pointing down, 90 degrees starts at the top edge and
    // 270 at the bottom: a rectangle 40 high gets half = 20 either way.
    const double half = std::abs(rect.width() / 2 * direction.x()) + std::abs(rect.height() / 2 * direction.y());
    QLinearGradient gradient(rect.center() - direction * half, rect.center() + direction * half);
    gradient.setStops(stops);
    return gradient;
}

QColor whiteAlpha(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}
QColor blackAlpha(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

QFont userFontOfSize(double points)
{
    QFont font = VLTextStorage::userFont();
    // QFont refuses a point size of zero or less, which would leave the user font at its full
    // size, so a tiny positive size stands in.
    font.setPointSizeF(std::max(0.01, points));
    return font;
}

// The text part's foreground at index 0, when it has text and one.
std::optional<QColor> textColorOfTextPart(const TopicInputs &in)
{
    // No value means the text has no usable colour of its own; the outline number then falls back
    // to the automatic text colour. Only the first character counts, whatever colours follow it.
    if (!in.shape)
        return std::nullopt;
    auto *text = dynamic_cast<VLVRichTextModel *>(in.shape->partModelForPartType(VLVPartType::Text).get());
    if (!text || !text->textStorage() || text->textStorage()->length() == 0)
        return std::nullopt;
    const QVariant color = text->textStorage()->attributesAtIndex(0).value(A::ForegroundColor);
    if (!color.canConvert<QColor>() || !color.value<QColor>().isValid())
        return std::nullopt;
    return color.value<QColor>();
}

} // namespace

// --- Shared instance --------------------------------------------------------------

VLTopicRenderer *VLTopicRenderer::sharedRenderer()
{
    static VLTopicRenderer renderer; // initialised once, even when two threads ask at once
    return &renderer;
}

// --- Dash patterns ----------------------------------------------------------------

std::optional<QList<float>> VLTopicRenderer::patternForLetter(char letter, double lineWidth)
{
    // Indexed by letter minus 'b'. The lengths alternate between dash and gap, in multiples of the
    // line width, so each entry needs an even count; a new entry in the middle would shift the
    // meaning of all later letters.
    static const QList<float> patterns[] = {
        {4, 4},               // b
        {1, 4},               // c
        {8, 4, 1, 4},         // d
        {8, 5},               // e
        {1, 5},               // f
        {4, 9, 1, 5},         // g
        {4, 9, 1, 5, 1, 5},   // h
        {8, 5, 8, 5, 1, 5},   // i
        {20, 5, 4, 5},        // j
        {20, 5, 4, 5, 4, 5},  // k
        {1, 3},               // l
        {4, 3, 1, 3},         // m
        {4, 3, 1, 3, 1, 3},   // n
        {4, 3, 4, 3, 1, 3},   // o
        {10, 3, 2, 3},        // p
        {10, 3, 2, 3, 2, 3},  // q
        {16, 9},              // r
        {1, 9},               // s
        {16, 9, 1, 9},        // t
        {16, 9, 1, 9, 1, 9},  // u
        {16, 9, 16, 9, 1, 9}, // v
        {40, 9, 8, 9},        // w
        {40, 9, 8, 9, 8, 9},  // x
        {2, 2},               // y
    };
    // Every other letter, 'a' included, has no pattern, and the line stays as the pen had it.
    if (letter < 'b' || letter > 'y')
        return std::nullopt;
    // Lines thinner than 0.5 use a unit of 1, as dashes scaled to such a width would run together.
    // Letter d at width 2 gives 16, 8, 2, 8; at width 0.25 it stays 8, 4, 1, 4.
    const float unit = lineWidth < 0.5 ? 1.0f : float(lineWidth);
    QList<float> pattern = patterns[letter - 'b'];
    for (float &length : pattern)
        length *= unit;
    return pattern;
}

void VLTopicRenderer::applyPatternForLetter(char letter, double lineWidth, QPen &pen)
{
    const auto pattern = patternForLetter(letter, lineWidth);
    if (!pattern)
        return;
    // QPen counts dashes in units of its own width (a cosmetic or zero-width
    // pen in pixels).
    const double penUnit = pen.widthF() > 0 ? pen.widthF() : 1.0;
    // Dividing by the pen's width cancels QPen's own multiplication, so the lengths come out as
    // patternForLetter gave them. Letter b with a width of 2 gives 8, 8 and then dashes of 4, 4
    // pen widths. With a width of 0.25 it gives 4, 4 and dashes of 16, 16.
    QList<qreal> dashes;
    dashes.reserve(pattern->size());
    for (float length : *pattern)
        dashes.append(qreal(length) / penUnit);
    // Setting a pattern also switches the pen's style to a custom dash, so the solid style given
    // at construction no longer applies.
    pen.setDashPattern(dashes);
    pen.setDashOffset(0);
}

void VLTopicRenderer::applyPatternForLetter(char letter, double lineWidth, QPainter *context)
{
    // Tests the letter first, so that the painter's pen is not touched when there is no pattern.
    if (!context || !patternForLetter(letter, lineWidth))
        return;
    QPen pen = context->pen();
    applyPatternForLetter(letter, lineWidth, pen);
    context->setPen(pen);
}

// --- The whole topic --------------------------------------------------------------

void VLTopicRenderer::drawVisible(QPainter *painter, const Request &request) const
{
    // Without a shadow the steps run straight on the painter; with one they run once into a
    // bitmap, which serves both as the source of the shadow and as the topic itself.
    TopicInputs in;
    if (!painter || !readInputs(request, in))
        return;
    const double s = request.scaleFactor;
    const QPointF o = request.offset;
    const int m = request.drawingMode;
    const bool reflection = request.forReflection;
    VLDTopicMapView *view = in.view.get();

    // Scaled but not yet shifted: the fill, the glow, the gloss and the outline all use this same
    // path inside the translated painter.
    const QPainterPath path = scaledPath(topicPath(request, in), s);

    // Steps 2 to 11, drawn either straight or into the shadow's bitmap.
    const auto drawTopic = [&](QPainter *p) {
        p->save();
        // Puts the frame's origin at the painter's origin. With a scale of 2 and an offset of
        // (-10, -6), the path's point (0, 0) lands on (20, 12). The parts rely on this shift too,
        // as they draw in scaled topic coordinates.
        p->translate(-s * o.x(), -s * o.y());

        // Selection marks belong to mode 0 only and never to a reflection; the handles at the end
        // follow the same rule. The glow comes first so that everything else lies over it.
        if (m == 0 && !reflection)
            drawFocusIndicator(p, request, path);

        // Drawn whenever the view model has a brush; drawsFill governs only the texture and the
        // gloss that follow.
        if (const auto brush = in.viewModel->fillBrush())
            brush->applyToBezierPath(*p, path, m);

        if (view->drawsFill()) {
            if (const auto texture = view->textureImage()) {
                // The image is fetched only for a positive opacity, so an invisible texture costs
                // nothing.
                const double opacity = view->textureImageOpacity();
                const QImage image = opacity > 0 ? texture->image() : QImage();
                if (!image.isNull() && image.width() > 0 && image.height() > 0) {
                    const QSizeF tile = QSizeF(image.size()) * view->textureImageScale() * s;
                    // A tile under half a unit on either side would vanish in the rounding below,
                    // so the texture is left out.
                    if (tile.width() >= 0.5 && tile.height() >= 0.5) {
                        p->save();
                        // The fill below covers the whole bounding rectangle, and this clip alone
                        // gives it the topic's shape. The restore ends both the clip and the
                        // opacity.
                        p->setClipPath(path, Qt::IntersectClip);
                        // One tile is centred on the middle of the main content rectangle.
                        const QPointF centre = scaled(in.geometry->mainContentRect(), s).center();
                        QBrush brush(image.scaled(tile.toSize().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation));
                        // The brush origin is a tile's top left corner, hence half a tile back
                        // from the centre: a centre of (100, 50) and a tile of 40 by 20 give (80,
                        // 40).
                        p->setBrushOrigin(centre - QPointF(tile.width() / 2, tile.height() / 2));
                        // Multiplied into the current opacity instead of replacing it, so that a
                        // topic that is itself drawn faded keeps a faded texture.
                        p->setOpacity(p->opacity() * std::min(1.0, opacity));
                        p->fillRect(path.boundingRect(), brush);
                        p->restore();
                    }
                }
            }
            if (view->drawsGlassyEffect() && !reflection)
                drawGlassyOverlay(p, request, path);
        }

        if (in.shape) {
            const auto &parts = in.shape->partsDictionary();
            const bool printMode = m == 2 || m == 5;
            // The order of this list is the drawing order; the dictionary is only looked up by
            // type. Types without an entry, or with a null one, are skipped.
            for (int type : VLVPartsArrays::mainRectParts()) {
                const auto found = parts.constFind(type);
                if (found == parts.constEnd() || !*found)
                    continue;
                VLVPartsPlaceholder *part = found->get();
                switch (type) {
                case VLVPartType::Checkbox:
                    drawCheckboxPart(p, request, part);
                    break;
                case VLVPartType::TaskPriority:
                    drawPriorityPart(p, request, part);
                    break;
                case VLVPartType::TaskCompletion:
                    drawPercentageCompletePart(p, request, part);
                    break;
                case VLVPartType::OutlineNumber:
                    drawOutlineNumberPart(p, request, part);
                    break;
                case VLVPartType::Adornments:
                    drawAdornmentsPart(p, request, part);
                    break;
                case VLVPartType::Separator:
                    drawSeparatorPart(p, request, part);
                    break;
                case VLVPartType::ImageLeft:
                case VLVPartType::ImageTop:
                case VLVPartType::ImageRight:
                case VLVPartType::ImageBottom:
                    // A part of another class turns into null in the cast, and drawImagePart
                    // returns at once for null. The text part works the same way.
                    drawImagePart(p, request, dynamic_cast<VLVImageModel *>(part));
                    break;
                // The request's wish to hide the text counts in modes 2 and 5 only; in the other
                // modes the text is drawn regardless.
                case VLVPartType::Text:
                    if (!(printMode && request.hideTopicText))
                        drawTextPart(p, request, dynamic_cast<VLVRichTextModel *>(part));
                    break;
                default:
                    break;
                }
            }
        }

        if (view->drawsStroke()) {
            p->save();
            // Stays invalid when the topic has no outline colour or the colour set gives none, and
            // black is used then.
            QColor stroke;
            if (const auto themed = in.viewModel->themedOutlineColor())
                stroke = themed->colorWithColorSet(in.colorSet.get());
            if (!stroke.isValid())
                stroke = Qt::black;
            const double w = view->strokeWidth() * s;
            QPen pen(stroke, w, Qt::SolidLine, penCap(view->nsLineCap()), penJoin(view->nsLineJoin()));
            applyPatternForLetter(char(view->lineDash()), w, pen);
            // In Qt a pen of width 0 still draws a line one pixel wide, so a stroke width of zero
            // has to become no pen at all.
            p->setPen(w > 0 ? pen : QPen(Qt::NoPen));
            p->setBrush(Qt::NoBrush);
            p->drawPath(path);
            p->restore();
        }

        if (m == 0 && !reflection)
            drawResizeHandles(p, request);
        p->restore();
    };

    // A reflection skips this branch and is drawn directly, so it has no shadow.
    if (!reflection && view->drawsShadow()) {
        QColor shadowColor;
        if (const auto themed = view->shadowColor())
            shadowColor = themed->colorWithColorSet(in.colorSet.get());
        if (!shadowColor.isValid())
            shadowColor = blackAlpha(1.0 / 3.0);
        const double blur = std::max(0.0, view->shadowRadius() * s);
        const QPointF shadowOffset(view->shadowXOffset() * s, view->shadowYOffset() * s);
        // Everything the topic draws casts one shadow: draw it into a bitmap,
        // blur a tinted copy of its coverage, lay the shadow and then the
        // topic down.
        const double handleRoom = 8.0;
        // The area the topic may paint, shifted as drawTopic shifts it, with room for what reaches
        // beyond the outline: 8 + 6s units on each side, which is 14 at scale 1.
        const QRectF bounds =
            path.boundingRect()
                .translated(-s * o.x(), -s * o.y())
                .adjusted(-handleRoom - 6 * s, -handleRoom - 6 * s, handleRoom + 6 * s, handleRoom + 6 * s);
        // The root of the determinant is the transform's mean length scale: a zoom of 2 has the
        // determinant 4 and gives 2. It stays right when the transform also rotates.
        const double worldScale = std::sqrt(std::abs(painter->worldTransform().determinant()));
        // The blur's standard deviation is half of `blur`, so this leaves six deviations on each
        // side and the shadow can fade out inside the bitmap.
        const double margin = 3 * blur;
        const QRectF shadowBounds = bounds.adjusted(-margin, -margin, margin, margin);
        DeviceBitmap topic = drawIntoDeviceBitmap(painter, shadowBounds, drawTopic);
        // Null when no part of the area falls inside the clip or near the device, so there is
        // nothing to paint.
        if (topic.image.isNull())
            return;
        // The blur works in place, and the unblurred picture is still needed to go on top.
        QImage shadow = topic.image.copy();
        shadow.setDevicePixelRatio(topic.image.devicePixelRatio());
        // Converts the deviation from layer units to image pixels. A blur of 4 at a zoom of 2 on
        // an image of ratio 2 gives 4 / 2 × 2 × 2 = 8 pixels. Taking the ratio from the image
        // keeps this right when the bitmap was scaled down.
        blurAlpha(shadow, blur / 2.0 * worldScale * shadow.devicePixelRatio());
        tint(shadow, shadowColor);
        // drawDeviceBitmap works without the world transform, so the zoom is applied to the offset
        // here. It is only scaled, not turned: the shadow keeps its direction on the screen.
        const QPointF logicalShift = QPointF(shadowOffset.x() * worldScale, shadowOffset.y() * worldScale);
        drawDeviceBitmap(painter, DeviceBitmap{shadow, topic.logicalRect}, logicalShift);
        drawDeviceBitmap(painter, topic);
        return;
    }
    drawTopic(painter);
}

// --- Focus glow and glassy highlight ------------------------------------------------

void VLTopicRenderer::drawFocusIndicator(QPainter *painter, const Request &request, const QPainterPath &scaledPath)
{
    // Draws the shape as a black silhouette, blurs and tints it, and then cuts the silhouette out
    // again, so that a translucent or empty fill does not show the glow through it.
    TopicInputs in;
    if (!painter || !readInputs(request, in))
        return;
    const bool highlighted = in.node->highlighted();
    // A highlighted topic glows even when it is not selected, and also during a drag.
    if (!highlighted && !isSelectedForDrawing(request, in))
        return;
    // Highlighting wins with green. Otherwise red stands for an open editor, marked text on the
    // canvas or a locked presentation, and the plain selection keeps the blue.
    QColor glow = kSelectionGlow;
    if (highlighted)
        glow = QColor(0, 255, 0);
    else if ((request.visual && request.visual->editingView()) || request.canvasHasMarkedText
             || request.presentationLocked)
        glow = QColor(255, 0, 0);
    const double s = request.scaleFactor;
    const double lineWidth = std::max(0.5, in.view->strokeWidth() * s);
    const bool stroked = in.view->drawsStroke();
    // The bitmap reaches three times the blur plus the line width beyond the path. At scale 1 with
    // a stroke of 2 that is 20 units on each side.
    const double blur = 6 * s;
    const QRectF bounds = scaledPath.boundingRect().adjusted(-3 * blur - lineWidth, -3 * blur - lineWidth,
                                                             3 * blur + lineWidth, 3 * blur + lineWidth);
    const auto drawShape = [&](QPainter *p, const QColor &color) {
        // The stroke is part of the silhouette when the topic has one, so the glow begins outside
        // the outline and not at its middle.
        p->setPen(stroked ? QPen(color, lineWidth) : QPen(Qt::NoPen));
        p->setBrush(color);
        p->drawPath(scaledPath);
    };
    painter->save();
    DeviceBitmap glowBitmap = drawIntoDeviceBitmap(painter, bounds, [&](QPainter *p) { drawShape(p, Qt::black); });
    if (!glowBitmap.image.isNull()) {
        const double worldScale = std::sqrt(std::abs(painter->worldTransform().determinant()));
        blurAlpha(glowBitmap.image, blur / 2.0 * worldScale * glowBitmap.image.devicePixelRatio());
        tint(glowBitmap.image, glow);
        // Only the glow outside the shape stays: the shape drawn again, as
        // it was drawn into the bitmap, takes itself out (no copy kept).
        QPainter cut(&glowBitmap.image);
        // Hints and transform must be the ones the silhouette was first drawn with; otherwise the
        // cut edge would not meet the drawn one and a seam would show.
        cut.setRenderHints(painter->renderHints());
        cut.setTransform(painter->worldTransform()
                         * QTransform::fromTranslate(-glowBitmap.logicalRect.x(), -glowBitmap.logicalRect.y()));
        // DestinationOut removes as much of the image as the source is opaque, so the silhouette
        // has to be drawn in a fully opaque colour. Its hue does not matter.
        cut.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        drawShape(&cut, Qt::black);
        cut.end();
        drawDeviceBitmap(painter, glowBitmap);
    }
    painter->restore();
}

// Lays translucent white and black gradients over what is already painted, so it has to run after
// the fill and the texture and before the parts.
void VLTopicRenderer::drawGlassyOverlay(QPainter *painter, const Request &request, const QPainterPath &scaledPath)
{
    TopicInputs in;
    if (!painter || !readInputs(request, in))
        return;
    const int shapeType = in.view->shapeType();
    // Shape types 2 and 3 get no gloss, except for a boundary.
    if ((shapeType == 2 || shapeType == 3) && !in.node->isBoundary())
        return;
    // An outline without width or height has no area to shine on, and its gradients would have no
    // length.
    const QRectF b = scaledPath.boundingRect();
    if (b.isEmpty())
        return;
    painter->save();
    painter->setClipPath(scaledPath, Qt::IntersectClip);
    painter->setPen(Qt::NoPen);
    const double x = b.x(), y = b.y(), w = b.width(), h = b.height();

    const QGradientStops g1 = {{0.0, whiteAlpha(0)},    {0.2, whiteAlpha(0.03)}, {0.5, whiteAlpha(0.09)},
                               {0.7, whiteAlpha(0.18)}, {0.9, whiteAlpha(0.30)}, {1.0, whiteAlpha(0.39)}};
    // At 270 degrees the clear end is at the bottom, so the sheen grows towards the top edge.
    painter->fillPath(scaledPath, angledGradient(b, 270, g1));
    {
        // Relative centre (0, 0.5): half way from the middle to the top edge.
        const QPointF centre(b.center().x(), b.center().y() - 0.5 * h / 2);
        // The distance to the farthest corner, so that the last stop is reached just there. For
        // bounds of 80 by 40 the centre lies 10 below the top; the farthest corner is 40 across
        // and 30 down, which gives 50.
        const double radius =
            std::hypot(std::max(centre.x() - x, x + w - centre.x()), std::max(centre.y() - y, y + h - centre.y()));
        QRadialGradient radial(centre, std::max(radius, 0.5));
        radial.setStops(g1);
        painter->fillPath(scaledPath, radial);
    }
    if (shapeType == 4) {
        const QGradientStops g2 = {{0.0, whiteAlpha(0.05)}, {0.5, blackAlpha(0.15)}, {1.0, blackAlpha(0.05)}};
        painter->fillPath(scaledPath, angledGradient(b, 90, g2));
        // Both the side inset and the small gap at the top follow from the width, but the height
        // from the height. Bounds of 80 by 40 give an oval 10 in from the left, 1 down, 60 wide
        // and 24 high.
        const QRectF oval(x + w / 8, y + w / 80, 3 * w / 4, 0.6 * h);
        QPainterPath ovalPath;
        ovalPath.addEllipse(oval);
        const QGradientStops g3 = {{0.0, whiteAlpha(0.4)}, {0.5, whiteAlpha(0.2)}, {1.0, whiteAlpha(0.05)}};
        painter->fillPath(ovalPath, angledGradient(oval, 90, g3));
    } else {
        // The halves are plain rectangles; the clip set above keeps them inside the shape.
        const QRectF upper(x, y, w, h / 2);
        const QRectF lower(x, y + h / 2, w, h / 2);
        const QGradientStops g4 = {{0.0, whiteAlpha(0.5)}, {0.5, whiteAlpha(0.2)}, {1.0, whiteAlpha(0.05)}};
        const QGradientStops g5 = {{0.0, blackAlpha(0.08)}, {0.5, blackAlpha(0.05)}, {1.0, blackAlpha(0.08)}};
        painter->fillRect(upper, angledGradient(upper, 90, g4));
        painter->fillRect(lower, angledGradient(lower, 90, g5));
    }
    painter->restore();
}

// --- Handles ------------------------------------------------------------------------

void VLTopicRenderer::drawResizeHandles(QPainter *painter, const Request &request)
{
    // Handles keep their size in layer units whatever the scale factor is: only the rectangles
    // they sit on are scaled.
    TopicInputs in;
    if (!painter || !readInputs(request, in))
        return;
    if (!isSelectedForDrawing(request, in) || in.node->isBoundary() || request.presentationLocked)
        return;
    const double s = request.scaleFactor;
    // Without a visual the topic itself counts as selected, and it gets the eight frame handles.
    const int content = request.visual ? request.visual->selectedContent() : 0;
    painter->save();
    painter->setPen(QPen(Qt::black, 1));
    painter->setBrush(Qt::white);
    if (content == 0 || content == 5) {
        const QRectF r = scaled(in.geometry->mainContentRect(), s);
        const QPointF points[] = {{r.center().x(), r.top()},
                                  {r.center().x(), r.bottom()},
                                  {r.left(), r.center().y()},
                                  {r.right(), r.center().y()},
                                  r.topLeft(),
                                  r.topRight(),
                                  r.bottomLeft(),
                                  r.bottomRight()};
        QPainterPath handles;
        for (const QPointF &point : points) {
            // A square of 6 units with its middle on the point, so half of it lies outside the
            // rectangle; it is then moved onto device pixels to keep its edges sharp.
            const QRectF handle(point.x() - 3, point.y() - 3, 6, 6);
            handles.addRect(VLPixelAlignmentHelper::positionRectOnDevicePixels(handle, painter));
        }
        painter->drawPath(handles);
    }
    if (in.shape) {
        // Gives no value when the topic has no image at that place. It uses the clip rectangle,
        // because the handles belong on the visible edge of a cropped image.
        const auto clipRectOf = [&](int partType) -> std::optional<QRectF> {
            auto *image = dynamic_cast<VLVImageModel *>(in.shape->partModelForPartType(partType).get());
            if (!image)
                return std::nullopt;
            return VLPixelAlignmentHelper::positionRectOnDevicePixels(scaled(image->imageClipRect(), s), painter);
        };
        // Indexed by the selected content, whose values 1 to 4 mean left, right, top and bottom;
        // entry 0 only fills the place. The test for content >= 3 below relies on this order to
        // tell horizontal edges from vertical ones.
        const int selectedPart[] = {0, VLVPartType::ImageLeft, VLVPartType::ImageRight, VLVPartType::ImageTop,
                                    VLVPartType::ImageBottom};
        if (content >= 1 && content <= 4) {
            if (const auto r = clipRectOf(selectedPart[content])) {
                if (content >= 3) {
                    drawHorizontalImageHandlePath(painter, r->topLeft(), r->topRight());
                    drawHorizontalImageHandlePath(painter, r->bottomLeft(), r->bottomRight());
                } else {
                    drawVerticalImageHandlePath(painter, r->topLeft(), r->bottomLeft());
                    drawVerticalImageHandlePath(painter, r->topRight(), r->bottomRight());
                }
            }
        }
        // With content 5 each image gets a handle only on the edge that faces the topic's middle:
        // the bottom edge of the top image, the right edge of the left one, and so on. The eight
        // frame handles are drawn as well.
        if (content == 5) {
            if (const auto r = clipRectOf(VLVPartType::ImageTop))
                drawHorizontalImageHandlePath(painter, r->bottomLeft(), r->bottomRight());
            if (const auto r = clipRectOf(VLVPartType::ImageBottom))
                drawHorizontalImageHandlePath(painter, r->topLeft(), r->topRight());
            if (const auto r = clipRectOf(VLVPartType::ImageLeft))
                drawVerticalImageHandlePath(painter, r->topRight(), r->bottomRight());
            if (const auto r = clipRectOf(VLVPartType::ImageRight))
                drawVerticalImageHandlePath(painter, r->topLeft(), r->bottomLeft());
        }
    }
    painter->restore();
}

// Draws a line between two triangles whose tips point at each other, 8 units in from the ends.
// From x = 10 to x = 50 the tips are at 18 and 42. It changes pen and brush without restoring
// them, which drawResizeHandles does for all handles together.
void VLTopicRenderer::drawHorizontalImageHandlePath(QPainter *painter, const QPointF &from, const QPointF &to)
{
    painter->setPen(QPen(Qt::black, 1));
    painter->setBrush(Qt::white);
    const double x1 = from.x(), y1 = from.y(), x2 = to.x(), y2 = to.y();
    painter->drawLine(QPointF(x1 + 8, y1), QPointF(x2 - 8, y2));
    const QPointF left[] = {{x1 + 8, y1}, {x1, y1 + 4}, {x1, y1 - 4}};
    const QPointF right[] = {{x2 - 8, y2}, {x2, y2 + 4}, {x2, y2 - 4}};
    painter->drawPolygon(left, 3);
    painter->drawPolygon(right, 3);
}

// The same figure turned upright: the tips are 8 units in along y and the bases spread 4 units to
// either side in x. Pen and brush are again left for the caller to restore.
void VLTopicRenderer::drawVerticalImageHandlePath(QPainter *painter, const QPointF &from, const QPointF &to)
{
    painter->setPen(QPen(Qt::black, 1));
    painter->setBrush(Qt::white);
    const double x1 = from.x(), y1 = from.y(), x2 = to.x(), y2 = to.y();
    painter->drawLine(QPointF(x1, y1 + 8), QPointF(x2, y2 - 8));
    const QPointF top[] = {{x1, y1 + 8}, {x1 + 4, y1}, {x1 - 4, y1}};
    const QPointF bottom[] = {{x2, y2 - 8}, {x2 + 4, y2}, {x2 - 4, y2}};
    painter->drawPolygon(top, 3);
    painter->drawPolygon(bottom, 3);
}

// --- Parts --------------------------------------------------------------------------

void VLTopicRenderer::drawCheckboxPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part)
{
    TopicInputs in;
    if (!painter || !part || !readInputs(request, in) || !in.topic)
        return;
    const double s = request.scaleFactor;
    const QRectF r = scaled(part->boundsWithMarginApplied(), s);
    // An automatic checkbox is a square and any other a circle; the choice also decides which tick
    // is used below.
    const bool square = in.topic->automaticCheckbox().toBool();
    const double lineWidth = std::max(0.5, s);
    painter->save();
    painter->setPen(QPen(kCheckboxOutline, lineWidth));
    painter->setBrush(Qt::white);
    if (square)
        painter->drawRect(
            VLPixelAlignmentHelper::positionRectOnDevicePixels(r.adjusted(2 * s, 2 * s, -2 * s, -2 * s), painter));
    else
        painter->drawEllipse(r.adjusted(s, s, -s, -s));
    // Two values draw a mark: -1 a filled inner square and 1 a tick. Any other value leaves the
    // box empty.
    const int state = in.topic->checkedState().toInt();
    if (state == -1) {
        painter->fillRect(VLPixelAlignmentHelper::positionRectBetweenDevicePixels(
                              r.adjusted(5.5 * s, 5.5 * s, -5.5 * s, -5.5 * s), painter),
                          kCheckMark);
    } else if (state == 1) {
        // The corners are in unscaled units from the part's top left corner and get scaled when
        // the polygon is built: at scale 2, (6, 8.5) lies 12 to the right and 17 down. Both tables
        // need exactly the six points that the loop reads.
        static const QPointF squareMark[] = {{6, 8.5}, {9, 13}, {14.5, 4}, {17, 6}, {9, 17}, {3.5, 11}};
        static const QPointF roundMark[] = {{6, 9.5}, {9.5, 14}, {15, 5}, {17.5, 7}, {9.5, 18}, {3.5, 11.5}};
        const QPointF *mark = square ? squareMark : roundMark;
        QPolygonF polygon;
        for (int i = 0; i < 6; ++i)
            polygon << r.topLeft() + mark[i] * s;
        painter->setPen(QPen(kCheckMark, lineWidth));
        painter->setBrush(kCheckMark);
        painter->drawPolygon(polygon);
    }
    painter->restore();
}

// The search runs at the first call, and its result is kept for the rest of the run, so fonts
// installed later are not noticed.
QString VLTopicRenderer::badgeFontFamily()
{
    // "Arial" where it is installed, else a face with the same metrics, else
    // the user font.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString &candidate :
             {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")}) {
            if (families.contains(candidate))
                return candidate;
        }
        return VLTextStorage::userFont().family();
    }();
    return family;
}

void VLTopicRenderer::drawPriorityPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part)
{
    TopicInputs in;
    if (!painter || !part || !readInputs(request, in) || !in.topic)
        return;
    const QVariant value = in.topic->taskPriority();
    // A topic without a priority draws no badge, whereas a value outside 1 to 9 still draws a grey
    // one without a digit.
    if (!value.isValid())
        return;
    const int priority = value.toInt();
    const double s = request.scaleFactor;
    // Drawn one unit smaller on each side, so that the black rim stays inside the part's bounds.
    const QRectF r = scaled(part->boundsWithMarginApplied(), s).adjusted(s, s, -s, -s);
    const PriorityColors colors = priorityColors(priority);
    painter->save();
    painter->setPen(QPen(Qt::black, std::max(0.5, s)));
    painter->setBrush(colors.fill);
    painter->drawEllipse(r);
    if (priority >= 1 && priority <= 9) {
        QFont font(badgeFontFamily());
        font.setPointSizeF(std::max(0.01, 16 * s));
        const QString digit = QString::number(priority);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(digit), metrics.height());
        const QPointF origin = r.center() - QPointF(size.width() / 2, size.height() / 2);
        painter->setFont(font);
        painter->setPen(colors.text);
        // drawText takes the baseline, not the top, so the ascent is added to the top of the
        // centred box.
        painter->drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), digit);
    }
    painter->restore();
}

void VLTopicRenderer::drawPercentageCompletePart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part)
{
    TopicInputs in;
    if (!painter || !part || !readInputs(request, in) || !in.topic)
        return;
    const double s = request.scaleFactor;
    const QRectF r = VLPixelAlignmentHelper::positionRectBetweenDevicePixels(
        scaled(part->boundsWithMarginApplied(), s).adjusted(s, s, -s, -s), painter);
    // A missing or unreadable value converts to 0 and shows an empty disc.
    const int p = int(std::lround(in.topic->taskPercentComplete().toDouble()));
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(kCompletionBackground);
    painter->drawEllipse(r);
    painter->setBrush(kCompletionFill);
    // A full disc is drawn directly, which also takes care of values above 100. Zero and negative
    // values leave just the background.
    if (p >= 100) {
        painter->drawEllipse(r);
    } else if (p > 0) {
        // Clockwise from twelve o'clock on the y-down canvas.
        const int sweep = p * 360 / 100;
        const double radius = r.width() / 2 - 1;
        QPainterPath pie;
        pie.moveTo(r.center());
        // Qt measures arc angles counter-clockwise with 90 at the top, so a negative sweep runs
        // clockwise. 25 percent sweeps 90 degrees; 33 percent gives 118.8, cut to 118 by the
        // integer division.
        pie.arcTo(QRectF(r.center().x() - radius, r.center().y() - radius, 2 * radius, 2 * radius), 90, -sweep);
        pie.closeSubpath();
        painter->drawPath(pie);
    }
    // The rim comes last so that it covers the edges of the background and of the pie.
    painter->setPen(QPen(Qt::black, std::max(0.5, s)));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(r);
    painter->restore();
}

void VLTopicRenderer::drawAdornmentsPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part)
{
    TopicInputs in;
    if (!painter || !part || !readInputs(request, in) || !in.topic)
        return;
    const double s = request.scaleFactor;
    // Each icon has a place of 24 units, and the places start 25 units apart, so the third one
    // begins 50 units from the part's location.
    QRectF icon(part->location() * s, QSizeF(24 * s, 24 * s));
    painter->save();
    for (const auto &adornment : in.topic->adornments()) {
        const QRectF target = VLPixelAlignmentHelper::positionRectBetweenDevicePixels(icon, painter);
        // Moves on before the image is looked at, so an adornment without a picture leaves a gap
        // and the later ones keep their places.
        icon.translate(25 * s, 0);
        const auto resource = adornment ? adornment->resource() : nullptr;
        const QImage image = resource ? resource->image() : QImage();
        if (image.isNull() || image.width() <= 0 || image.height() <= 0 || target.isEmpty())
            continue;
        painter->drawImage(target, image);
    }
    // The cursor's rectangle is in the topic's scaled units already.
    if (request.visual && request.visual->adornmentCursorShowing()) {
        painter->fillRect(
            VLPixelAlignmentHelper::positionRectBetweenDevicePixels(request.visual->adornmentCursorRect(), painter),
            Qt::black);
    }
    painter->restore();
}

// Cropping is done by the clip: the drawing rectangle holds the whole picture and the clip
// rectangle the part of it that may show.
void VLTopicRenderer::drawImagePart(QPainter *painter, const Request &request, VLVImageModel *part)
{
    if (!painter || !part)
        return;
    const double s = request.scaleFactor;
    const QRectF drawingRect =
        VLPixelAlignmentHelper::positionRectBetweenDevicePixels(scaled(part->imageDrawingRect(), s), painter);
    const QRectF clipRect =
        VLPixelAlignmentHelper::positionRectBetweenDevicePixels(scaled(part->imageClipRect(), s), painter);
    if (drawingRect.isEmpty() || clipRect.isEmpty())
        return;
    const auto resource = part->getImageResource();
    const QImage image = resource ? resource->image() : QImage();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    painter->save();
    painter->setClipRect(clipRect, Qt::IntersectClip);
    // Combined with the painter's opacity, so that an image inside a faded topic fades along with
    // it. The clamp keeps stored values outside 0 to 1 from reaching the painter.
    painter->setOpacity(painter->opacity() * std::clamp(double(part->imageOpacity()), 0.0, 1.0));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(drawingRect, image);
    painter->restore();
}

void VLTopicRenderer::drawOutlineNumberPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part)
{
    auto *numberPart = dynamic_cast<VLVOutlineNumberPartModel *>(part);
    TopicInputs in;
    if (!painter || !numberPart || numberPart->outlineNumber().isEmpty() || !readInputs(request, in))
        return;
    const double s = request.scaleFactor;
    // The number follows the colour of the topic's first character, then the automatic text
    // colour, then black.
    QColor color = textColorOfTextPart(in).value_or(in.viewModel->colorForAutomaticText());
    if (!color.isValid())
        color = Qt::black;
    const QFont font = userFontOfSize(12 * s);
    const QRectF r =
        VLPixelAlignmentHelper::positionRectBetweenDevicePixels(scaled(part->boundsWithMarginApplied(), s), painter);
    painter->save();
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(r, Qt::AlignCenter, numberPart->outlineNumber());
    painter->restore();
}

void VLTopicRenderer::drawSeparatorPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part)
{
    if (!painter || !part)
        return;
    painter->save();
    painter->fillRect(VLPixelAlignmentHelper::positionRectBetweenDevicePixels(
                          scaled(part->boundsWithMarginApplied(), request.scaleFactor), painter),
                      kSeparator);
    painter->restore();
}

// The lines are laid out in unscaled units, and the painter is scaled afterwards, so the breaks
// are the same at every zoom. The order is fixed: collect the formats, break the lines, measure
// the used area, place it in the part, draw.
void VLTopicRenderer::drawTextPart(QPainter *painter, const Request &request, VLVRichTextModel *part) const
{
    if (!painter || !part || !part->textStorage())
        return;
    VLTextStorage *storage = part->textStorage();
    if (storage->length() == 0)
        return;
    if (request.visual && request.visual->editingView())
        return; // the in-place editor shows the text
    TopicInputs in;
    if (!readInputs(request, in))
        return;
    const VLAttributedString text = storage->attributedString();

    // Lines as the part measured them: same fonts, same container width.
    QString string = text.string();
    // QTextLayout breaks lines at a line separator, not at a newline. Each character is replaced
    // by exactly one other, so the attribute ranges still fit the string.
    for (QChar &c : string) {
        if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
    }
    QFont baseFont = VLTextStorage::userFont();
    if (const auto &base = storage->baseAttributes(); base && base->value(A::Font).canConvert<QFont>())
        baseFont = base->value(A::Font).value<QFont>();
    QColor defaultColor = in.viewModel->colorForAutomaticText();
    if (!defaultColor.isValid())
        defaultColor = Qt::black;
    QTextLayout layout(string, baseFont);
    QList<QTextLayout::FormatRange> formats;
    QList<VLTextDecorations::Span> decorated;
    // Only the paragraph style at the first character can change this; the switch below treats 4
    // like any unlisted value and aligns to the left.
    int alignment = 4;
    const VLRange whole = text.fullRange();
    for (int index = 0; index < whole.end();) {
        VLRange range;
        const QVariantMap attributes = text.attributesAtIndex(index, &range);
        // An empty range would leave the index where it is and the loop would not end, so it is
        // taken as one character.
        if (range.length <= 0)
            range = VLRange{index, 1};
        QTextLayout::FormatRange format;
        format.start = range.location;
        format.length = range.length;
        if (attributes.value(A::Font).canConvert<QFont>())
            format.format.setFont(attributes.value(A::Font).value<QFont>());
        const QColor color = attributes.value(A::ForegroundColor).value<QColor>();
        // Set even when the text has no colour of its own; otherwise the glyphs would take the
        // painter's pen, which this method does not set.
        format.format.setForeground(color.isValid() ? color : defaultColor);
        if (VLTextDecorations::textSystemDrawsUnderline(attributes)) {
            format.format.setFontUnderline(true);
            const QColor underline = attributes.value(A::UnderlineColor).value<QColor>();
            if (underline.isValid())
                format.format.setUnderlineColor(underline);
        }
        if (VLTextDecorations::textSystemDrawsStrikethrough(attributes))
            format.format.setFontStrikeOut(true);
        // Decorations the text system cannot draw are collected with their font and colour, and
        // drawn after the glyphs.
        if (VLTextDecorations::needsOwnLines(attributes)) {
            decorated.append({range.location, range.length, attributes, format.format.font(),
                              color.isValid() ? color : defaultColor});
        }
        const double kern = attributes.value(A::Kern).toDouble();
        if (kern != 0.0) {
            // The kern is an absolute distance; without this type Qt could read the number as a
            // percentage.
            format.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.format.setFontLetterSpacing(kern);
        }
        const QColor background = attributes.value(A::BackgroundColor).value<QColor>();
        if (background.isValid())
            format.format.setBackground(background);
        if (index == 0 && attributes.value(A::ParagraphStyle).canConvert<VLParagraphStyle>())
            alignment = attributes.value(A::ParagraphStyle).value<VLParagraphStyle>().alignment;
        formats.append(format);
        index = range.end();
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Design metrics do not depend on the device's resolution, so the lines break alike on the
    // screen and on paper.
    option.setUseDesignMetrics(true);
    switch (alignment) {
    case 1:
        option.setAlignment(Qt::AlignRight);
        break;
    case 2:
        option.setAlignment(Qt::AlignHCenter);
        break;
    case 3:
        option.setAlignment(Qt::AlignJustify);
        break;
    default:
        option.setAlignment(Qt::AlignLeft);
        break;
    }
    layout.setTextOption(option);
    const double padding = VLVRichTextModel::LineFragmentPadding;
    const double containerWidth = part->layoutWidth();
    // The padding is taken off on both sides, and each line starts one padding in. The clamp
    // covers a container narrower than both paddings.
    const double lineWidth = std::max(0.0, containerWidth - 2 * padding);
    QRectF used;
    double y = 0;
    layout.beginLayout();
    // createLine gives an invalid line once the text is used up. The width must be set before the
    // height is read, because it decides what fits on the line.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(padding, y));
        y += line.height();
        // The text's natural extent with the padding added back on both sides; the union over the
        // lines is the area that gets placed below.
        const QRectF natural(line.x() + line.naturalTextRect().x() - padding, line.y(),
                             line.naturalTextWidth() + 2 * padding, line.height());
        used = used.isNull() ? natural : used.united(natural);
    }
    layout.endLayout();

    const double s = request.scaleFactor;
    painter->save();
    // From here on the painter's units are unscaled topic units, so the part's frame and margins
    // are used without the scale factor.
    painter->scale(s, s);
    const VLVThickness &margin = part->contentMargin();
    const QRectF frame = part->frame();
    const QRectF R = VLPixelAlignmentHelper::positionRectBetweenDevicePixels(
        QRectF(frame.x() + margin.left(), frame.y() + margin.top(), frame.width() - margin.left() - margin.right(),
               frame.height() - margin.top() - margin.bottom()),
        painter);
    double preferredWidth = 0;
    if (in.view->preferredTextWidth().isValid())
        preferredWidth = in.view->preferredTextWidth().toDouble();
    // Without a preferred width the left edge of the used area is put on R's left edge: with
    // used.x() = 30 and R.x() = 10 the layout is drawn from -20. With a preferred width the layout
    // keeps its own offset, so centred or right-aligned text stays so within that width.
    const double x = preferredWidth != 0 ? R.x() : R.x() - used.x();
    const QString position = in.view->topicTextVerticalPosition();
    // The vertical place within R. For "Center", an R from 10 with height 60 and a text 20 high
    // gives 10 + 30 - 10 = 30.
    double ty = used.y();
    if (position == QLatin1String("Top"))
        ty = R.y();
    else if (position == QLatin1String("Center"))
        ty = R.y() + R.height() / 2 - used.height() / 2;
    else if (position == QLatin1String("Bottom"))
        ty = R.bottom() - used.height();
    const QRectF placed = VLPixelAlignmentHelper::positionRectBetweenDevicePixels(
        QRectF(QRectF(x, ty, used.width(), used.height()).toAlignedRect()), painter);
    layout.draw(painter, placed.topLeft());
    // Needs the same origin as the glyphs, or the lines would come apart from the text they belong
    // to.
    VLTextDecorations::drawLines(painter, layout, placed.topLeft(), decorated);
    painter->restore();
}
