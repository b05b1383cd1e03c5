#pragma once

#include <vector>

// The taps of a half-band filter, a Kaiser-windowed sinc cut at half the higher rate: besides
// its centre tap of 1/2, only the taps at odd distances from it are not zero. Returns the tap at
// distance 2k + 1 for k below iPairs, scaled so that twice their sum is exactly 1 (with the centre
// that makes unity gain at DC for a kept sample, and exactly 1 for one computed between two).
// Beta sets how far down the images are: 9 puts them some 90 dB down, below what 16-bit
// samples hold.
std::vector<float> halfBandTaps(int iPairs, double dBeta);

// The Kaiser window at dPosition, from -1 to 1 across the filter.
double kaiserWindow(double dPosition, double dBeta);

// The vector instruction sets this processor and its system offer that the filters have
// kernels for.
struct VectorSupport
{
    bool bAvx2 = false;   // with FMA
    bool bAvx512 = false; // the foundation set
};
VectorSupport vectorSupport();
