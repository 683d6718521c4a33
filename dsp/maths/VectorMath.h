#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

/** Maths written so that loops over arrays of it vectorise on baseline x86-64, where the
    C library's versions stay scalar calls: single-precision atan2, sine/cosine, tan, exp
    and tanh (polynomials from Cephes, S. Moshier, after the usual range reduction; within
    a few units in the last place of the C library, which the tests check on every bin of
    real frames, with the same signed-zero quadrants; finite inputs only), floor, and a
    test for non-finite samples. The DSP sources are built with -fno-math-errno and
    -fno-trapping-math, which neither changes a computed value. */
// Marks a loop-heavy function for a second build for AVX2, chosen when the plug-in loads
// on a CPU that has it; the baseline build runs everywhere. AVX2 brings no fused
// multiply-add, so element-by-element arithmetic rounds alike in both, bit for bit.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
 #define TOVRELIN_WIDER_ON_AVX2 __attribute__ ((target_clones ("avx2", "default")))
#else
 #define TOVRELIN_WIDER_ON_AVX2
#endif

namespace vectormath
{
/** x rounded towards zero, as an int, for any float: a NaN, an infinity or a value beyond
    +-limit (at most 2^30) is first brought to within +-limit (a NaN to -limit), so that the
    conversion is always defined; within the limit it is the plain conversion. Its two
    compares cost a per-sample loop a fifth more: it serves the vocoder's per-bin loops. */
inline int truncateWithin (float x, float limit) noexcept
{
    return (int) std::min (limit, std::max (-limit, x));
}

constexpr float largestTruncation = 1073741824.0f; // 2^30

/** floor() for moderate values (|x| below 2^30); defined, if meaningless, for any other. */
inline float floorOf (float x) noexcept
{
    const auto truncated = (float) truncateWithin (x, largestTruncation);
    return truncated - (x < truncated ? 1.0f : 0.0f);
}

/** Whether none of n samples is infinite or NaN: the floats whose exponent bits are all
    set, tested on the bits (std::isfinite would keep the loop scalar). */
inline bool allFinite (const float* samples, int n) noexcept
{
    std::uint32_t nonFinite = 0;

    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);
        nonFinite |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    }

    return nonFinite == 0;
}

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

/** Expects a finite x, |x| below a few thousand radians (the vocoder keeps its phases within
    2 pi): callers keep a NaN away, since the loops that call it per sample cannot afford
    the test. */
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
/** tan x for 0 <= x < pi/2: the quotient of the sine and cosine above. */
inline float tan (float x) noexcept
{
    float sine, cosine;
    sinCos (x, sine, cosine);
    return sine / cosine;
}

/** sine[i] = sin (x[i]) for n values, in a loop that vectorises. */
void sines (const float* x, float* sine, int n) noexcept;

/** An oscillator's phases for n samples: phases[i] is the phase before the i-th step of
    `increment`, and the phase is brought back by `limit` once it passes it. */
void advancePhase (float& phase, float increment, float limit, float* phases, int n) noexcept;

/** e^x for |x| up to about 88 (a NaN kept away by the caller), as Cephes' expf: x = n ln 2
    + r, a polynomial in r, and n put into the exponent bits. */
inline float exp (float x) noexcept
{
    const auto n = (float) (int) (x * 1.44269504088896341f + (x >= 0.0f ? 0.5f : -0.5f));
    const auto r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
    const auto z = r * r;
    const auto p = (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r
                     + 1.6666665459e-1f) * r + 5.0000001201e-1f) * z + r + 1.0f;

    std::int32_t bits;
    std::memcpy (&bits, &p, sizeof bits);
    bits += (std::int32_t) n * (1 << 23);
    float result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

/** tanh as Cephes' tanhf: an odd polynomial below 0.625, 1 - 2 / (e^2x + 1) above, and
    exactly +-1 from 9 on, where the float nearest tanh is 1; finite (near +-1) for a NaN. */
inline float tanh (float x) noexcept
{
    const auto a = std::abs (x);
    const auto z = x * x;
    const auto small = ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z
                        - 3.33332819422e-1f) * z * x + x;
    // min (9, a) rather than min (a, 9): a NaN becomes 9, so that exp never sees one.
    const auto large = std::copysign (1.0f - 2.0f / (vectormath::exp (2.0f * std::min (9.0f, a)) + 1.0f), x);
    return a >= 9.0f ? std::copysign (1.0f, x) : (a < 0.625f ? small : large);
}
} // namespace vectormath
