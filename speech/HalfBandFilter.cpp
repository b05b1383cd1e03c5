/*
 * Builds filter taps from a sinc under a Kaiser window, normalized by their own sum, and detects
 * which vector kernels may run.
 */
#include "HalfBandFilter.h"

#include <algorithm>
#include <cmath>

namespace {

double besselI0(double x)
{
    double dSum = 1.0;
    double dTerm = 1.0;
    // Each factor is (x / 2k) squared: for x = 9 the terms shrink from k = 5 on, so they are
    // negligible long before 64.
    for (int k = 1; k < 64; ++k) {
        dTerm *= (x / (2.0 * k)) * (x / (2.0 * k));
        dSum += dTerm;
    }
    return dSum;
}

} // namespace

double kaiserWindow(double dPosition, double dBeta)
{
    return besselI0(dBeta * std::sqrt(std::max(0.0, 1.0 - dPosition * dPosition))) / besselI0(dBeta);
}

std::vector<float> halfBandTaps(int iPairs, double dBeta)
{
    std::vector<double> taps(static_cast<size_t>(iPairs));
    // One past the last tap's distance (55 of 56 for 28 pairs), so no tap sits on the window's
    // edge.
    const double dHalfLength = 2.0 * iPairs;
    double dSum = 0.0;
    for (int k = 0; k < iPairs; ++k) {
        const double t = 2.0 * k + 1.0;
        const double dWindow = kaiserWindow(t / dHalfLength, dBeta);
        taps[size_t(k)] = (k % 2 ? -1.0 : 1.0) * 2.0 / (M_PI * t) * dWindow;
        dSum += 2.0 * taps[size_t(k)];
    }
    std::vector<float> result;
    result.reserve(taps.size());
    for (const double dTap : taps)
        result.push_back(float(dTap / dSum));
    return result;
}

VectorSupport vectorSupport()
{
    VectorSupport support;
#if defined(__x86_64__)
    __builtin_cpu_init();
    // Both are required, as the AVX2 kernels also use fused multiply-adds.
    support.bAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    support.bAvx512 = __builtin_cpu_supports("avx512f");
#endif
    return support;
}
