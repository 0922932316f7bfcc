#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// The pictures a tab change is animated with: one frame of a transition
// from the old page's picture to the new one's, at a time from 0 (the old
// page) to 1 (the new page).  Both pictures have the size of the transition's
// rectangle; frames have that size too.

// The image-filter transitions, styles 9 to 16 (above 16 as 15).  What a
// frame needs that does not change with time (distances, angles, the mask
// scaled to the rectangle) is worked out once, when the filter is made, so
// that each step only picks and blends pixels.
class VLTabTransitionFilter
{
public:
    // Styles below 9 make no filter; styles above 16 make the ripple.
    static int effectiveStyle(int style);
    // The filter a style names ("CIDissolveTransition", ...).
    static QString filterNameForStyle(int style);

    // `extent` is the rectangle R the pictures were drawn for; `mask` and
    // `shading` may be null (no mask: a dissolve-like noise-free sweep; no
    // shading: flat).
    VLTabTransitionFilter(int style, const QRect &extent, const QImage &from, const QImage &to, const QImage &mask,
                          const QImage &shading);

    int style() const { return m_style; }
    QString name() const { return filterNameForStyle(m_style); }
    QRect extent() const { return m_extent; }
    QSize size() const { return m_from.size(); }
    // The picture at `time`, clamped to 0…1.
    QImage outputImage(double time) const;
    // The mask as scaled to R (disintegrate only).
    const QImage &scaledMask() const { return m_scaledMask; }

    // The page-curl angle: minus three quarters of pi, in single precision.
    static constexpr float PageCurlAngle = -2.3561945f;
    // The grey of the page curl's back side.
    static constexpr double PageCurlBackside = 0.5;

private:
    void prepare();
    QImage selectByThreshold(double time, double softness) const;
    QImage &frameBuffer() const;
    // One row of the two pages, of the frame being made and of the per-pixel
    // values, as the effects walk them.
    struct Row
    {
        const quint32 *from;
        const quint32 *to;
        quint32 *dest;
        const float *threshold;
        const float *distance;
    };
    Row row(QImage &out, int y) const;

    int m_style = 11;
    QRect m_extent;
    QImage m_from;
    QImage m_to;
    QImage m_shading;
    QImage m_scaledMask;
    mutable QImage m_frame;
    // A value per pixel, 0…1, at which the pixel turns from old to new.
    std::vector<float> m_threshold;
    // Page curl: distance along the curl's direction; ripple: distance from
    // the centre.
    std::vector<float> m_distance;
    // The shading picture's grey levels along its middle row.
    std::vector<float> m_shadingRamp;
    double m_length = 0;
};

// The window-server transitions, styles 1 to 8, drawn by the view itself
// between the two pictures: fade, zoom, reveal, push, warp fade, cover,
// cube and flip.  `option` is the direction option of
// `vlTabTransitionOption` (bit 7 is ignored).
QImage vlServerTransitionFrame(int type, int option, const QImage &from, const QImage &to, double time);

// The direction option of a window-server transition from the tab shown
// before to the tab shown after, always with bit 7 (128) set.
int vlTabTransitionOption(int oldIndex, int newIndex, int lastIndex);
