/*
 * Converts colours between double-precision components, QColor, hex texts and the hue, saturation
 * and brightness model. The factories end in the four-argument constructor, which clamps each
 * component to 0–1, so the later arithmetic can count on that range for red, green and blue.
 * Components read from bytes are single-precision quotients and are written by truncation, a
 * pairing that returns each byte unchanged. Instances share no state.
 */
#include "styles/VLCalibratedColor.h"

#include "foundation/VLColor.h"
#include "foundation/VLPerceptualColor.h"

#include <QRgba64>

#include <algorithm>
#include <cmath>

namespace {

double clampUnit(double value)
{
    if (!(value > 0.0)) // NaN included
        return 0.0;
    return value > 1.0 ? 1.0 : value;
}

double componentFrom16(quint16 value)
{
    // 257·n is exactly n/255; give it the way the colour-text reader does.
    if (value % 257 == 0)
        return double(float(value / 257) / 255.0f);
    return double(value) / 65535.0;
}

// A byte n read as n/255 comes back as n: 128/255 is about 0.50196, scaled 128.50, truncated 128.
// The bounds are needed because setAlpha stores its argument unclamped; a NaN ends at 0.
int byteOf(double component)
{
    const double scaled = component * 255.99998474121094;
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 255.0)
        return 255;
    return int(scaled);
}

// A byte of a colour text as a component, in single precision like the
// colour-text reader.
double unitFromByte(int value)
{
    return double(float(value) / 255.0f);
}

} // namespace

VLCalibratedColor::VLCalibratedColor(double red, double green, double blue, double alpha)
    : m_red(clampUnit(red)), m_green(clampUnit(green)), m_blue(clampUnit(blue)), m_alpha(clampUnit(alpha))
{
}

VLCalibratedColor VLCalibratedColor::fromColor(const QColor &color)
{
    if (!color.isValid())
        return {};
    // The model conversion comes first, so a QColor specified by hue is read as red, green and
    // blue too.
    const QRgba64 rgba = color.toRgb().rgba64();
    return VLCalibratedColor(componentFrom16(rgba.red()), componentFrom16(rgba.green()), componentFrom16(rgba.blue()),
                             componentFrom16(rgba.alpha()));
}

bool VLCalibratedColor::fromHexARGB(const QString &text, VLCalibratedColor *color)
{
    const auto bytes = VLColor::argbBytesFromHex(text);
    if (!bytes)
        return false;
    // A null target makes the call a pure check of the text.
    if (color) {
        const auto [alpha, red, green, blue] = *bytes;
        *color = VLCalibratedColor(unitFromByte(red), unitFromByte(green), unitFromByte(blue), unitFromByte(alpha));
    }
    return true;
}

VLCalibratedColor VLCalibratedColor::fromHSB(double hue, double saturation, double brightness, double alpha)
{
    hue = clampUnit(hue);
    saturation = clampUnit(saturation);
    brightness = clampUnit(brightness);
    if (saturation == 0.0)
        return VLCalibratedColor(brightness, brightness, brightness, alpha);
    double h6 = hue * 6.0;
    // Hue 1 is the same red as hue 0. Left at 6 it would reach the default case with f at 0 and
    // give magenta.
    if (h6 >= 6.0)
        h6 = 0.0;
    // Hue 0.25 at full saturation and brightness gives h6 1.5, sector 1, f 0.5 and q 0.5, hence
    // (0.5, 1, 0).
    const double sector = std::floor(h6);
    const double f = h6 - sector;
    const double p = brightness * (1.0 - saturation);
    const double q = brightness * (1.0 - saturation * f);
    const double t = brightness * (1.0 - saturation * (1.0 - f));
    switch (int(sector)) {
    case 0:
        return VLCalibratedColor(brightness, t, p, alpha);
    case 1:
        return VLCalibratedColor(q, brightness, p, alpha);
    case 2:
        return VLCalibratedColor(p, brightness, t, alpha);
    case 3:
        return VLCalibratedColor(p, q, brightness, alpha);
    case 4:
        return VLCalibratedColor(t, p, brightness, alpha);
    default:
        return VLCalibratedColor(brightness, p, q, alpha);
    }
}

void VLCalibratedColor::getHSB(double *hue, double *saturation, double *brightness) const
{
    const double maxValue = std::max({m_red, m_green, m_blue});
    const double minValue = std::min({m_red, m_green, m_blue});
    const double delta = maxValue - minValue;
    double h = 0.0;
    // A grey has no hue; it keeps 0, and the division by delta is avoided.
    if (delta > 0.0) {
        if (m_red == maxValue)
            h = (m_green - m_blue) / delta;
        else if (m_green == maxValue)
            h = 2.0 + (m_blue - m_red) / delta;
        else
            h = 4.0 + (m_red - m_green) / delta;
        h /= 6.0;
        // Reds that lean to blue come out negative: (1, 0, 0.5) gives -0.5, then -0.083, and wraps
        // to about 0.917.
        if (h < 0.0)
            h += 1.0;
    }
    if (hue)
        *hue = h;
    if (saturation)
        *saturation = maxValue > 0.0 ? delta / maxValue : 0.0;
    if (brightness)
        *brightness = maxValue;
}

double VLCalibratedColor::perceivedBrightness() const
{
    double p = 0.0;
    PerceptualColorValuesFromRGB(m_red, m_green, m_blue, nullptr, nullptr, &p);
    return p;
}

QColor VLCalibratedColor::toColor() const
{
    return QColor::fromRgbF(float(m_red), float(m_green), float(m_blue), float(m_alpha));
}

QString VLCalibratedColor::hexString() const
{
    const int parts[4] = {byteOf(m_alpha), byteOf(m_red), byteOf(m_green), byteOf(m_blue)};
    static const char digits[] = "0123456789ABCDEF";
    QString text(9, u'#');
    for (int i = 0; i < 4; ++i) {
        text[1 + 2 * i] = QLatin1Char(digits[parts[i] >> 4]);
        text[2 + 2 * i] = QLatin1Char(digits[parts[i] & 0xF]);
    }
    return text;
}
