/*
 * Computes the frames between an old and a new picture for a time from 0 to 1. There are two
 * independent routes: VLTabTransitionFilter prepares per-pixel distance and threshold tables in
 * its constructor, so that outputImage only has to compare and mix, while vlServerTransitionFrame
 * keeps no state and composes each frame with QPainter. Both give the old picture at 0 and the new
 * one at 1. vlTabTransitionOption derives the travel direction for the second route from tab
 * indexes. The pixel loops rely on both pictures having one size and one 32-bit premultiplied
 * format, which pictureAtSize provides.
 */
#include "window/VLTabTransitionEffects.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Premultiplied channels can be mixed linearly without dividing by alpha, and four bytes a pixel
// is what the row copies with memcpy count on.
constexpr QImage::Format FrameFormat = QImage::Format_ARGB32_Premultiplied;
constexpr int RampSamples = 256;

// Both pictures at the size of R, in the frame format.
QImage pictureAtSize(const QImage &picture, const QSize &size)
{
    // A picture that already fits is returned as it is, sharing its pixels. Otherwise it is drawn
    // from the top left corner without being fitted: a smaller one leaves transparent space, a
    // larger one is cropped, and a null one gives a fully transparent picture.
    if (picture.size() == size && picture.format() == FrameFormat)
        return picture;
    QImage sized(size, FrameFormat);
    sized.fill(Qt::transparent);
    if (!picture.isNull()) {
        QPainter painter(&sized);
        painter.drawImage(QPoint(0, 0), picture);
    }
    return sized;
}

// x weighted by 256 - a, y by a (premultiplied pixels).
inline quint32 mixPixels(quint32 x, quint32 y, quint32 a)
{
    // The weight a must lie in 0…256, or b wraps round. Two channels share each multiplication: as
    // the weights add up to 256, a channel reaches at most 255 * 256 = 65280 and stays within its
    // 16 bits. Mixing 200 and 100 with a = 64 gives (200 * 192 + 100 * 64) >> 8 = 175.
    const quint32 b = 256 - a;
    const quint32 rb = (((x & 0x00ff00ffu) * b + (y & 0x00ff00ffu) * a) >> 8) & 0x00ff00ffu;
    // Alpha and green are moved down before the multiplication, which leaves their results in the
    // upper bytes where they belong, so no shift follows.
    const quint32 ag = (((x >> 8) & 0x00ff00ffu) * b + ((y >> 8) & 0x00ff00ffu) * a) & 0xff00ff00u;
    return rb | ag;
}

inline quint32 greyPixel(double value)
{
    // Clamping first keeps the level within a byte whatever the shading terms add up to; the added
    // 0.5 rounds, so 0.5 becomes 128.
    const quint32 g = quint32(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5);
    return 0xff000000u | (g << 16) | (g << 8) | g;
}

// A grey level of the shading picture, 0…1, along its middle row.
std::vector<float> shadingRamp(const QImage &shading, int samples)
{
    // Without a shading picture the ramp is a flat 0.5, which makes the page curl's shading term
    // vanish.
    std::vector<float> ramp(size_t(std::max(samples, 1)), 0.5f);
    if (shading.isNull() || shading.width() <= 0)
        return ramp;
    const QImage grey = shading.convertToFormat(QImage::Format_Grayscale8);
    const uchar *row = grey.constScanLine(grey.height() / 2);
    for (int i = 0; i < samples; ++i) {
        // Spreads the samples from the first column to the last, taking the column at or below the
        // exact place. For a picture 101 wide and 256 samples, sample 128 reads column 50 and
        // sample 255 column 100.
        const int x = std::min(grey.width() - 1, int(double(i) / std::max(samples - 1, 1) * (grey.width() - 1)));
        ramp[size_t(i)] = float(row[x]) / 255.0f;
    }
    return ramp;
}

// Eases in and out with no slope at either end: 0.25 becomes 0.15625, and 0.5 stays 0.5.
double smoothStep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

} // namespace

// Styles above 16 play as 15. Those below 9 pass unchanged, get an empty name from
// filterNameForStyle, and are raised to 9 only by the constructor.
int VLTabTransitionFilter::effectiveStyle(int style)
{
    return style > 16 ? 15 : style;
}

QString VLTabTransitionFilter::filterNameForStyle(int style)
{
    switch (effectiveStyle(style)) {
    case 9:
        return QStringLiteral("CICopyMachineTransition");
    case 10:
        return QStringLiteral("CIDisintegrateWithMaskTransition");
    case 11:
        return QStringLiteral("CIDissolveTransition");
    case 12:
        return QStringLiteral("CIFlashTransition");
    case 13:
        return QStringLiteral("CIModTransition");
    case 14:
        return QStringLiteral("CIPageCurlTransition");
    case 15:
        return QStringLiteral("CIRippleTransition");
    case 16:
        return QStringLiteral("CISwipeTransition");
    default:
        return QString();
    }
}

VLTabTransitionFilter::VLTabTransitionFilter(int style, const QRect &extent, const QImage &from, const QImage &to,
                                             const QImage &mask, const QImage &shading)
    : m_style(std::clamp(effectiveStyle(style), 9, 16)), m_extent(extent), m_shading(shading)
{
    // At least one pixel each way, so the divisions and the w - 1 and h - 1 limits further on hold
    // for an empty extent.
    const QSize size = extent.size().expandedTo(QSize(1, 1));
    m_from = pictureAtSize(from, size);
    m_to = pictureAtSize(to, size);
    if (m_style == 10 && !mask.isNull()) {
        // The mask stretched over R: its scale is R's height over the mask's,
        // its aspect ratio the ratio of the two scales (single precision).
        const float scale = float(size.height()) / float(mask.height());
        const float aspect = (float(size.width()) / float(mask.width())) / scale;
        // For a 200 × 200 mask over 800 × 600, scale is 3 and aspect 4/3, giving 800 × 600.
        // Rounding may miss by a pixel, so prepare clamps its mask coordinates.
        const QSize scaled(std::max(1, int(std::lround(double(mask.width()) * scale * aspect))),
                           std::max(1, int(std::lround(double(mask.height()) * scale))));
        m_scaledMask = mask.convertToFormat(QImage::Format_Grayscale8)
                           .scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Has to follow the pictures and the scaled mask, whose sizes and pixels it reads.
    prepare();
}

// Fills the tables that outputImage reuses for each step, stored row by row at y * w + x.
// m_distance, m_threshold and m_length carry a different meaning for each style, so a change here
// must be matched in that style's case there. Pixels are measured at their centres, hence the 0.5.
void VLTabTransitionFilter::prepare()
{
    const int w = m_from.width();
    const int h = m_from.height();
    const size_t count = size_t(w) * size_t(h);
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    if (m_style == 14 || m_style == 15)
        m_shadingRamp = shadingRamp(m_shading, RampSamples);
    switch (m_style) {
    case 12: {
        // Distance from the centre, and how much of a ray each pixel lies in.
        constexpr int Rays = 24;
        m_distance.resize(count);
        m_threshold.resize(count);
        // Centre to corner, the furthest any pixel can be; the glow and the rays are sized from
        // it.
        m_length = std::hypot(cx, cy);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double dx = x + 0.5 - cx;
                const double dy = y + 0.5 - cy;
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                m_distance[i] = float(std::sqrt(dx * dx + dy * dy));
                // Turns the angle into a position counted in rays, 15 degrees apart and rotated by
                // 0.3 radians. Taking away the floor leaves the fraction within one spacing, for
                // negative angles as well.
                double turn = (std::atan2(dy, dx) - 0.3) / (2.0 * std::numbers::pi) * Rays;
                turn -= std::floor(turn);
                const double offRay = std::min(turn, 1.0 - turn); // 0 on a ray, 0.5 between
                // Full strength on the ray, falling to 0 at 0.08 of the spacing on either side: an
                // offRay of 0.04 gives 0.5.
                m_threshold[i] = float(std::max(0.0, 1.0 - offRay / 0.08));
            }
        }
        break;
    }
    case 10: {
        m_threshold.resize(count);
        for (int y = 0; y < h; ++y) {
            const uchar *mask =
                m_scaledMask.isNull() ? nullptr : m_scaledMask.constScanLine(std::min(y, m_scaledMask.height() - 1));
            for (int x = 0; x < w; ++x) {
                float value;
                if (mask) {
                    value = float(mask[std::min(x, m_scaledMask.width() - 1)]) / 255.0f;
                } else {
                    // No mask picture: an ordered dither, a dissolve in steps.
                    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
                    // The 4 × 4 table repeats over the picture and holds each value from 0 to 15
                    // once, so every full block turns new one pixel after another, at evenly
                    // spaced thresholds.
                    value = float(bayer[y & 3][x & 3]) / 16.0f;
                }
                m_threshold[size_t(y) * size_t(w) + size_t(x)] = value;
            }
        }
        break;
    }
    case 13: {
        // Rings about the centre with a wave along them; each fills from its
        // inner edge outwards.
        const double period = std::max(24.0, std::min(w, h) / 8.0);
        m_threshold.resize(count);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double dx = x + 0.5 - cx;
                const double dy = y + 0.5 - cy;
                const double d = std::sqrt(dx * dx + dy * dy);
                const double a = std::atan2(dy, dx);
                // Six waves per turn push the rings in or out by up to a fifth of a period. The
                // fraction kept below rises outwards within each ring, and that is what makes all
                // rings fill at once. For 800 × 600 the period is 600 / 8 = 75 pixels.
                double v = d / period + 0.2 * std::sin(6.0 * a);
                v -= std::floor(v);
                m_threshold[size_t(y) * size_t(w) + size_t(x)] = float(v);
            }
        }
        break;
    }
    case 14: {
        // Distance along the curl's direction from the corner it starts at.
        const double ax = std::cos(double(PageCurlAngle));
        const double ay = -std::sin(double(PageCurlAngle)); // rows grow downwards
        // The starting corner follows the signs of the direction: the right edge for a negative
        // ax, the bottom for a negative ay. Each product in s is then zero or more, so distances
        // count up from that corner.
        const double startX = ax < 0 ? w : 0;
        const double startY = ay < 0 ? h : 0;
        m_distance.resize(count);
        m_length = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double s = (x + 0.5 - startX) * ax + (y + 0.5 - startY) * ay;
                m_distance[size_t(y) * size_t(w) + size_t(x)] = float(s);
                // The greatest distance found; outputImage scales the fold by it so that the sweep
                // passes the last pixel.
                m_length = std::max(m_length, s);
            }
        }
        break;
    }
    case 15: {
        m_distance.resize(count);
        m_length = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double dx = x + 0.5 - cx;
                const double dy = y + 0.5 - cy;
                const double d = std::sqrt(dx * dx + dy * dy);
                m_distance[size_t(y) * size_t(w) + size_t(x)] = float(d);
                m_length = std::max(m_length, d);
            }
        }
        break;
    }
    // Styles 9, 11 and 16 work from coordinates or opacity alone and need no tables.
    default:
        break;
    }
}

// The frame of the last step again when nobody holds it any more: a step
// then touches no fresh memory.
QImage &VLTabTransitionFilter::frameBuffer() const
{
    // An image is detached when nobody else shares its pixels. If a caller still holds the last
    // frame, a new image is made, because writing to the shared one would first copy it. The
    // buffer has old or undefined contents, so whoever fills it must write every pixel.
    if (m_frame.size() != m_from.size() || !m_frame.isDetached())
        m_frame = QImage(m_from.size(), FrameFormat);
    return m_frame;
}

// Gives the pointers for one row. The old and new pictures are read through constScanLine, which
// does not detach them, and a table the style never filled comes out as null.
VLTabTransitionFilter::Row VLTabTransitionFilter::row(QImage &out, int y) const
{
    const size_t at = size_t(y) * size_t(out.width());
    return {reinterpret_cast<const quint32 *>(m_from.constScanLine(y)),
            reinterpret_cast<const quint32 *>(m_to.constScanLine(y)), reinterpret_cast<quint32 *>(out.scanLine(y)),
            m_threshold.size() > at ? m_threshold.data() + at : nullptr,
            m_distance.size() > at ? m_distance.data() + at : nullptr};
}

QImage VLTabTransitionFilter::selectByThreshold(double time, double softness) const
{
    QImage &out = frameBuffer();
    const int w = out.width();
    const int h = out.height();
    // Thresholds are squeezed below 1 - softness, so that every pixel is new
    // at 1 and old at 0.
    const float squeeze = float(1.0 - softness);
    // With softness 0.08 a threshold of 0.5 is squeezed to 0.46, so that pixel starts to change at
    // t = 0.46 and is new at 0.54. A threshold of 1 runs from 0.92 to 1.
    const float t = float(time);
    const float inverseSoftness = float(256.0 / softness);
    for (int y = 0; y < h; ++y) {
        const auto [from, to, dest, threshold, distance] = row(out, y);
        for (int x = 0; x < w; ++x) {
            const float a = (t - threshold[x] * squeeze) * inverseSoftness;
            // The two outer branches also keep the weight within mixPixels' range: a negative
            // value must not reach the conversion to unsigned.
            if (a <= 0.0f)
                dest[x] = from[x];
            else if (a >= 256.0f)
                dest[x] = to[x];
            else
                dest[x] = mixPixels(from[x], to[x], quint32(a));
        }
    }
    return out;
}

QImage VLTabTransitionFilter::outputImage(double time) const
{
    // The ends hand back the stored pictures untouched, so the cases below can count on a time
    // strictly between 0 and 1.
    const double t = std::clamp(time, 0.0, 1.0);
    if (t <= 0.0)
        return m_from;
    if (t >= 1.0)
        return m_to;
    const int w = m_from.width();
    const int h = m_from.height();
    switch (m_style) {
    case 9: {
        // A bright bar sweeps from left to right, leaving the new page behind
        // it.
        const int bar = std::max(8, w / 8);
        // The edge travels w + bar, so the bar enters from outside and leaves completely. For w =
        // 800 the bar is 100 wide; at t = 0.5 the edge is 450, the new page fills columns 0 to 349
        // and the bar 350 to 449.
        const int edge = int(std::lround(t * (w + bar)));
        const int newEnd = std::clamp(edge - bar, 0, w);
        const int barEnd = std::clamp(edge, 0, w);
        QImage &out = frameBuffer();
        const quint32 light = 0xff99ffffu; // red 0.6, green 1, blue 1
        for (int y = 0; y < h; ++y) {
            const auto [from, to, dest, threshold, distance] = row(out, y);
            std::memcpy(dest, to, size_t(newEnd) * 4);
            for (int x = newEnd; x < barEnd; ++x) {
                // Brightest at the bar's leading edge.
                const double along = double(x - (edge - bar)) / bar;
                // Measured from the unclamped edge, so the brightness stays fixed to the bar while
                // it is partly outside. The weight runs from 40 to just under 190 of 256, and the
                // new page shows through.
                dest[x] = mixPixels(to[x], light, quint32(40 + 150 * along));
            }
            std::memcpy(dest + barEnd, from + barEnd, size_t(w - barEnd) * 4);
        }
        return out;
    }
    case 10:
        return selectByThreshold(t, 0.08);
    case 11: {
        // Shares the old picture until the painter writes, which detaches the copy and leaves
        // m_from as it was.
        QImage out = m_from;
        QPainter painter(&out);
        painter.setOpacity(t);
        painter.drawImage(QPoint(0, 0), m_to);
        return out;
    }
    case 12: {
        // A white flash from the centre with rays: it grows over the old
        // page, then fades off the new one.
        const bool rising = t < 0.5;
        // Climbs to 1 at half time and falls again: 0.25 and 0.75 both give 0.5. At the peak wash
        // is 1 and the frame wholly white, which hides the change of base picture.
        const double k = rising ? t * 2.0 : (1.0 - t) * 2.0;
        const QImage &base = rising ? m_from : m_to;
        // The lower limit of 1 keeps the division by the radius valid for tiny pictures.
        const float glowRadius = float(std::max(1.0, m_length * (0.15 + 0.85 * k)));
        const float rayReach = float(m_length * k * 1.2);
        const float wash = float(k * k);
        const float glow = float(k);
        const float rays = float(0.6 * k);
        QImage &out = frameBuffer();
        for (int y = 0; y < h; ++y) {
            const auto *source = reinterpret_cast<const quint32 *>(base.constScanLine(y));
            auto *dest = reinterpret_cast<quint32 *>(out.scanLine(y));
            const float *distance = m_distance.data() + size_t(y) * size_t(w);
            const float *ray = m_threshold.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                const float d = distance[x];
                float white = wash + glow * std::max(0.0f, 1.0f - d / glowRadius);
                if (d < rayReach)
                    white += rays * ray[x];
                // Wash, glow and ray can add up to more than 1; the cap holds the weight at 256,
                // the most mixPixels takes.
                dest[x] = mixPixels(source[x], 0xffffffffu, quint32(std::min(white, 1.0f) * 256.0f));
            }
        }
        return out;
    }
    case 13:
        return selectByThreshold(t, 0.06);
    case 14: {
        // The old page lifts from its top right corner; its back, grey and
        // shaded, lies over what is left of it.
        const double fold = t * (m_length + 1.0);
        // The back grows at half the fold's pace up to 18 % of the length. With m_length 1000, t =
        // 0.1 gives a fold of 100.1 and a back of 50.05; at t = 0.5 the fold is 500.5 and the back
        // stops at 180.
        const double back = std::min(fold * 0.5, 0.18 * m_length);
        const double shadow = std::min(14.0, fold);
        const std::vector<float> &ramp = m_shadingRamp;
        QImage &out = frameBuffer();
        for (int y = 0; y < h; ++y) {
            const auto [from, to, dest, threshold, distance] = row(out, y);
            for (int x = 0; x < w; ++x) {
                const double s = distance[x];
                // The bands are tested in order of distance: new page, back of the curl, its
                // shadow, untouched old page. A band of zero width matches no pixel, so the
                // divisions by back and shadow never meet zero.
                if (s < fold) {
                    dest[x] = to[x];
                } else if (s < fold + back) {
                    const double u = (s - fold) / back;
                    const double shade = ramp[size_t(std::min(RampSamples - 1, int(u * (RampSamples - 1))))];
                    // Lit towards the fold, darker where the curl turns away.
                    dest[x] = greyPixel(PageCurlBackside + 0.35 * (shade - 0.5) + 0.15 * (1.0 - u));
                } else if (s < fold + back + shadow) {
                    const double u = (s - fold - back) / shadow;
                    // The shadow is darkest next to the curl, at 80 of 256, and fades to nothing
                    // at its outer end.
                    dest[x] = mixPixels(from[x], 0xff000000u, quint32(80 * (1.0 - u)));
                } else {
                    dest[x] = from[x];
                }
            }
        }
        return out;
    }
    case 15: {
        // A ring spreads from the centre; inside it the new page, across it
        // a refracting wave lit by the shading.
        const double width = std::max(16.0, std::min(w, h) / 10.0);
        // Goes beyond the furthest pixel by the ring's width, so the trailing side has cleared the
        // corners at the end. For 800 × 600 the ring is 60 wide.
        const double radius = t * (m_length + width + 1.0);
        const std::vector<float> &ramp = m_shadingRamp;
        const double cx = w / 2.0;
        const double cy = h / 2.0;
        QImage &out = frameBuffer();
        for (int y = 0; y < h; ++y) {
            const auto [from, to, dest, threshold, distance] = row(out, y);
            for (int x = 0; x < w; ++x) {
                const double d = distance[x];
                if (d > radius) {
                    dest[x] = from[x];
                    continue;
                }
                if (d < radius - width) {
                    dest[x] = to[x];
                    continue;
                }
                const double u = (radius - d) / width; // 0 at the ring's front
                const double wave = std::sin(u * std::numbers::pi);
                // Dividing by d cancels the length of the vector from the centre, so the shift is
                // the same all round the ring: at most a quarter of its width, 15 pixels for a
                // width of 60. The limit of 1 guards the centre, and the clamps below keep the
                // sample inside the picture.
                const double push = wave * width * 0.25 / std::max(d, 1.0);
                const int sx = std::clamp(int(x + (x + 0.5 - cx) * push), 0, w - 1);
                const int sy = std::clamp(int(y + (y + 0.5 - cy) * push), 0, h - 1);
                // The pictures change over at the middle of the ring, where the wave and its shift
                // are strongest.
                const QImage &source = u > 0.5 ? m_to : m_from;
                const quint32 pixel = reinterpret_cast<const quint32 *>(source.constScanLine(sy))[sx];
                const double shade = ramp[size_t(std::min(RampSamples - 1, int(u * (RampSamples - 1))))];
                dest[x] = mixPixels(pixel, 0xffffffffu, quint32(std::clamp(110.0 * wave * shade, 0.0, 255.0)));
            }
        }
        return out;
    }
    case 16: {
        // A soft edge sweeps from left to right.
        const int band = std::max(8, std::min(300, w / 3));
        // Runs from 0 to w + band, so the soft edge starts and ends outside the picture. For w =
        // 800 the band is 266; at t = 0.5 the edge is 533 and the mixed columns start at 267.
        const double edge = t * (w + band);
        QImage &out = frameBuffer();
        // Rounding outwards on both sides puts columns the band only partly covers among the mixed
        // ones, leaving no gap to the copied parts.
        const int newEnd = std::clamp(int(std::floor(edge - band)), 0, w);
        const int bandEnd = std::clamp(int(std::ceil(edge)), 0, w);
        // The weight depends on the column alone, so it is worked out once a frame and shared by
        // all rows. It falls from the new page's side to 0 at the leading edge.
        std::vector<quint32> weights(size_t(std::max(bandEnd - newEnd, 0)));
        for (int x = newEnd; x < bandEnd; ++x)
            weights[size_t(x - newEnd)] = quint32(256.0 * smoothStep((edge - (x + 0.5)) / band));
        for (int y = 0; y < h; ++y) {
            const auto [from, to, dest, threshold, distance] = row(out, y);
            std::memcpy(dest, to, size_t(newEnd) * 4);
            for (int x = newEnd; x < bandEnd; ++x)
                dest[x] = mixPixels(from[x], to[x], weights[size_t(x - newEnd)]);
            std::memcpy(dest + bandEnd, from + bandEnd, size_t(w - bandEnd) * 4);
        }
        return out;
    }
    // The constructor limits the style to 9…16, and the cases above cover all of these.
    default:
        return m_to;
    }
}

// Moves between inner tabs go sideways, those touching an end of the row vertically. With
// lastIndex 4, going from 1 to 2 gives 1, 3 to 4 gives 8, 3 to 2 gives 2 and 1 to 0 gives 0, each
// with 128 added. Equal indexes take the second branch.
int vlTabTransitionOption(int oldIndex, int newIndex, int lastIndex)
{
    int option;
    if (newIndex > oldIndex)
        option = (newIndex != lastIndex && oldIndex != 0) ? 1 : 8;
    else
        option = (newIndex != 0 && oldIndex != lastIndex) ? 2 : 0;
    return option | 128;
}

QImage vlServerTransitionFrame(int type, int option, const QImage &fromPicture, const QImage &toPicture, double time)
{
    // The larger of the two in each direction. Space a smaller picture leaves is transparent and
    // shows whatever lies under it, at the bottom the black fill.
    const QSize size = fromPicture.size().expandedTo(toPicture.size()).expandedTo(QSize(1, 1));
    const QImage from = pictureAtSize(fromPicture, size);
    const QImage to = pictureAtSize(toPicture, size);
    const double t = std::clamp(time, 0.0, 1.0);
    if (t <= 0.0)
        return from;
    if (t >= 1.0)
        return to;
    // Where the pages travel: 1 to the left, 2 to the right, 8 up, 0 down.
    QPointF travel(-1, 0);
    // Masks off the 128 that vlTabTransitionOption sets. Option 1 and unlisted values keep the
    // leftward default.
    switch (option & 127) {
    case 2:
        travel = QPointF(1, 0);
        break;
    case 8:
        travel = QPointF(0, -1);
        break;
    case 0:
        travel = QPointF(0, 1);
        break;
    default:
        break;
    }
    const QPointF span(travel.x() * size.width(), travel.y() * size.height());
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    QImage out(size, FrameFormat);
    out.fill(Qt::black);
    // Plain sampling: a smooth one costs more than a step may take.
    QPainter painter(&out);
    // Scales about the centre of the picture; save and restore keep the opacity and transform from
    // leaking into later drawing.
    const auto drawScaled = [&](const QImage &picture, double sx, double sy, double opacity) {
        painter.save();
        painter.setOpacity(opacity);
        painter.translate(centre);
        painter.scale(sx, sy);
        painter.translate(-centre);
        painter.drawImage(QPoint(0, 0), picture);
        painter.restore();
    };
    switch (type) {
    case 2: // zoom: the old page grows towards the viewer and fades
        painter.drawImage(QPoint(0, 0), to);
        drawScaled(from, 1.0 + 0.5 * t, 1.0 + 0.5 * t, 1.0 - t);
        break;
    case 3: // reveal: the old page slides away from over the new one
        painter.drawImage(QPoint(0, 0), to);
        painter.drawImage(span * t, from);
        break;
    case 4: // push: both pages travel together
        painter.drawImage(span * t, from);
        // One whole span behind the old page, so the two stay edge to edge: moving left over 800
        // pixels at t = 0.25, the old page is at -200 and the new one at 600.
        painter.drawImage(span * (t - 1.0), to);
        break;
    case 5: // warp fade: the new page settles into place as it fades in
        painter.drawImage(QPoint(0, 0), from);
        drawScaled(to, 0.85 + 0.15 * t, 0.85 + 0.15 * t, t);
        break;
    case 6: // cover: the new page slides in over the old one
        painter.drawImage(QPoint(0, 0), from);
        painter.drawImage(span * (t - 1.0), to);
        break;
    case 7: { // cube: the old face turns away as the new one turns in
        const bool horizontal = travel.y() == 0;
        const double length = horizontal ? size.width() : size.height();
        // The faces are stretched flat, without perspective, and always share the full length: at
        // t = 0.25 of 800 pixels the old face has 600 and the new one 200.
        const double oldLength = length * (1.0 - t);
        const bool forward = horizontal ? travel.x() < 0 : travel.y() < 0;
        const auto face = [&](const QImage &picture, double start, double extent, double shade) {
            if (extent < 0.5)
                return;
            const QRectF target =
                horizontal ? QRectF(start, 0, extent, size.height()) : QRectF(0, start, size.width(), extent);
            painter.drawImage(target, picture);
            painter.fillRect(target, QColor(0, 0, 0, int(160 * shade)));
        };
        // Moving left or up, the old face shrinks against the left or top edge and the new one
        // follows it; otherwise the new face enters at that edge.
        if (forward) {
            face(from, 0, oldLength, t);
            face(to, oldLength, length - oldLength, 1.0 - t);
        } else {
            face(to, 0, length - oldLength, 1.0 - t);
            face(from, length - oldLength, oldLength, t);
        }
        break;
    }
    case 8: { // flip: the page turns about its middle
        const bool horizontal = travel.y() == 0;
        // The visible scale goes from 1 to 0 and back. The pictures swap at t = 0.5, when the page
        // is edge-on and only the black background shows.
        const double k = t < 0.5 ? 1.0 - 2.0 * t : 2.0 * t - 1.0;
        const QImage &face = t < 0.5 ? from : to;
        drawScaled(face, horizontal ? k : 1.0, horizontal ? 1.0 : k, 1.0);
        break;
    }
    // Types without a case of their own also end here and fade.
    default: // 1, fade
        painter.drawImage(QPoint(0, 0), from);
        painter.setOpacity(t);
        painter.drawImage(QPoint(0, 0), to);
        break;
    }
    return out;
}
