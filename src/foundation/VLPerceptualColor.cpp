/*
 * Converts between RGB and hue, saturation and perceived brightness, where brightness is the root
 * of the weighted sum of the squared channels. Both directions share the same three weights and
 * split the hue circle into six parts by the order of the channels, so a change to one direction
 * must be matched in the other.
 */
#include "foundation/VLPerceptualColor.h"

#include <cmath>

namespace {

// The weights add up to 1, so white (1,1,1) has brightness 1 and a grey has the brightness of its
// channel value.
constexpr double Pr = 0.241;
constexpr double Pg = 0.691;
constexpr double Pb = 0.068;

// A null pointer means the caller does not want that result.
void put(double *place, double value)
{
    if (place)
        *place = value;
}

} // namespace

void PerceptualColorValuesFromRGB(double R, double G, double B, double *H, double *S, double *P)
{
    put(P, std::sqrt(R * R * Pr + G * G * Pg + B * B * Pb));

    // Every divisor below is non-zero once the equal case is out: the largest
    // component strictly exceeds the one it is compared with.
    double hue = 0.0, saturation = 0.0;
    // Greys have no hue; both values stay 0, which also keeps black from dividing 0 by 0.
    if (R == G && R == B) {
    } else if (R >= G && R >= B) {
        if (B >= G) {
            hue = 1.0 - (B - G) / (6.0 * (R - G));
            saturation = 1.0 - G / R;
        } else {
            // For (1, 0.5, 0) the hue is 0.5 / 6, about 0.083, and the saturation is 1.
            hue = (G - B) / (6.0 * (R - B));
            saturation = 1.0 - B / R;
        }
    } else if (G >= B && G >= R) {
        if (R >= B) {
            hue = 1.0 / 3.0 - (R - B) / (6.0 * (G - B));
            saturation = 1.0 - B / G;
        } else {
            hue = 1.0 / 3.0 + (B - R) / (6.0 * (G - R));
            saturation = 1.0 - R / G;
        }
    } else {
        if (G >= R) {
            hue = 2.0 / 3.0 - (G - R) / (6.0 * (B - R));
            saturation = 1.0 - R / B;
        } else {
            hue = 2.0 / 3.0 + (R - G) / (6.0 * (B - G));
            saturation = 1.0 - G / B;
        }
    }
    put(H, hue);
    put(S, saturation);
}

void HSPtoRGB(double H, double S, double P, double *R, double *G, double *B)
{
    const double minOverMax = 1.0 - S;

    // The sextant decides which channels are largest, middle and smallest and
    // where inside the sextant the hue lies.
    double *largest, *middle, *smallest;
    double wL, wM, wS, h;
    // Locals, so the channel pointers stay valid even when the caller passes null for an output.
    double r = 0, g = 0, b = 0;
    // h runs from 0, where middle equals smallest, to 1, where it equals largest. Hue 0.083 gives
    // h of about 0.5, and hue 1 lands in the last case with h at 0, the same red as hue 0.
    if (H < 1.0 / 6.0) {
        largest = &r, middle = &g, smallest = &b, wL = Pr, wM = Pg, wS = Pb;
        h = 6.0 * H;
    } else if (H < 2.0 / 6.0) {
        largest = &g, middle = &r, smallest = &b, wL = Pg, wM = Pr, wS = Pb;
        h = 6.0 * (2.0 / 6.0 - H);
    } else if (H < 3.0 / 6.0) {
        largest = &g, middle = &b, smallest = &r, wL = Pg, wM = Pb, wS = Pr;
        h = 6.0 * (H - 2.0 / 6.0);
    } else if (H < 4.0 / 6.0) {
        largest = &b, middle = &g, smallest = &r, wL = Pb, wM = Pg, wS = Pr;
        h = 6.0 * (4.0 / 6.0 - H);
    } else if (H < 5.0 / 6.0) {
        largest = &b, middle = &r, smallest = &g, wL = Pb, wM = Pr, wS = Pg;
        h = 6.0 * (H - 4.0 / 6.0);
    } else {
        largest = &r, middle = &b, smallest = &g, wL = Pr, wM = Pb, wS = Pg;
        h = 6.0 * (1.0 - H);
    }

    // Full saturation makes the ratio 0 and needs the other branch, which avoids dividing by it.
    // Otherwise middle is smallest times part, so the brightness formula can be solved for
    // smallest alone.
    if (minOverMax > 0.0) {
        const double part = 1.0 + h * (1.0 / minOverMax - 1.0);
        *smallest = P / std::sqrt(wL / minOverMax / minOverMax + wM * part * part + wS);
        *largest = *smallest / minOverMax;
        *middle = *smallest + h * (*largest - *smallest);
    } else {
        *largest = std::sqrt(P * P / (wL + wM * h * h));
        *middle = *largest * h;
        *smallest = 0.0;
    }
    // Nothing is clamped: H 0, S 1 and P 1 give a red of about 2.04.
    put(R, r);
    put(G, g);
    put(B, b);
}
