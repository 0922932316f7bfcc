#pragma once

#include <QColor>
#include <QString>

// An RGB colour with double-precision components in [0, 1], as the colour
// texts of the saved files and the colour-set variations need them.  QColor
// keeps 16 bits per component, which moves values such as 0.5 across the
// truncation boundary of the "#AARRGGBB" writer; colours that are computed
// (the variations of a colour set) are therefore held in this form and only
// turned into a QColor for drawing.
class VLCalibratedColor
{
public:
    VLCalibratedColor() = default;
    VLCalibratedColor(double red, double green, double blue, double alpha = 1.0);

    // The QColor's components in the RGB model.  A component that QColor
    // holds as an exact multiple of 1/255 (every colour read from a colour
    // text) gives the single-precision quotient the colour-text reader makes,
    // widened to double.  An invalid QColor gives opaque black.
    static VLCalibratedColor fromColor(const QColor &color);
    // Hue, saturation and brightness in the HSB model (all 0–1).
    static VLCalibratedColor fromHSB(double hue, double saturation, double brightness, double alpha = 1.0);
    // "#AARRGGBB" or "#RRGGBB" as the colour-text reader takes it; false (and
    // the colour untouched) for any other length.
    static bool fromHexARGB(const QString &text, VLCalibratedColor *color);

    double red() const { return m_red; }
    double green() const { return m_green; }
    double blue() const { return m_blue; }
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha) { m_alpha = alpha; }

    void getHSB(double *hue, double *saturation, double *brightness) const;
    // P = sqrt(0.241 R² + 0.691 G² + 0.068 B²).
    double perceivedBrightness() const;

    QColor toColor() const;
    // "#" and four upper-case pairs alpha, red, green, blue; each component
    // times 255.99998474121094, truncated.
    QString hexString() const;

    bool operator==(const VLCalibratedColor &other) const = default;

private:
    double m_red = 0.0;
    double m_green = 0.0;
    double m_blue = 0.0;
    double m_alpha = 1.0;
};
