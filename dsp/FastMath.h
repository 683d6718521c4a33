#pragma once

#include <cmath>

/** Single-precision atan2 and sine/cosine as plain arithmetic, so that a loop over arrays
    of them vectorises on baseline x86-64, where the C library's versions stay scalar
    calls. Polynomials from Cephes (S. Moshier) after the usual range reduction; within a
    few units in the last place of the C library (the tests check every bin of real
    frames), with the same signed-zero quadrants. Finite inputs only. */
namespace fastmath
{
inline float atan2 (float y, float x) noexcept
{
    const auto ax = std::abs (x), ay = std::abs (y);
    const auto larger = ax > ay ? ax : ay;
    const auto smaller = ax > ay ? ay : ax;
    const auto a = larger > 0.0f ? smaller / larger : 0.0f; // in [0, 1]

    // Reduce to |t| <= tan(pi/8) around pi/4.
    const auto aboveEighth = a > 0.41421357f;
    const auto t = aboveEighth ? (a - 1.0f) / (a + 1.0f) : a;
    const auto z = t * t;
    auto r = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t;
    r = aboveEighth ? r + 0.78539819f : r;

    // Back to the octant, the quadrant and the sign of y (pi/2 and pi in two parts).
    r = ay > ax ? (1.5707964f - r) - 4.371139e-8f : r;
    r = std::signbit (x) ? (3.1415927f - r) - 8.742278e-8f : r;
    return std::copysign (r, y);
}

/** Expects |x| below a few thousand radians (the vocoder keeps its phases within 2 pi). */
inline void sinCos (float x, float& sine, float& cosine) noexcept
{
    const auto quadrant = (int) (x * 0.63661977f + (x >= 0.0f ? 0.5f : -0.5f));
    const auto j = (float) quadrant;

    // x - j pi/2 in three parts, exact for small j.
    const auto r = ((x - j * 1.5703125f) - j * 4.837512969970703125e-4f) - j * 7.54978995489188216e-8f;
    const auto z = r * r;
    const auto s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const auto c = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;

    const auto odd = (quadrant & 1) != 0;
    const auto sineNegative = (quadrant & 2) != 0;
    const auto cosineNegative = ((quadrant + 1) & 2) != 0;
    const auto sineValue = odd ? c : s;
    const auto cosineValue = odd ? s : c;
    sine = sineNegative ? -sineValue : sineValue;
    cosine = cosineNegative ? -cosineValue : cosineValue;
}
} // namespace fastmath
