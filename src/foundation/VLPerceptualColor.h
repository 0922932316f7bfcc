#pragma once

// The HSP colour model: hue, saturation and perceived brightness
// P = sqrt(0.241 R² + 0.691 G² + 0.068 B²).  Components, hue, saturation and
// brightness are doubles in [0, 1].  Stateless; safe on any thread.  A null
// result place is skipped.

void PerceptualColorValuesFromRGB(double R, double G, double B, double *H, double *S, double *P);
void HSPtoRGB(double H, double S, double P, double *R, double *G, double *B);
