#pragma once

#include <algorithm>
#include <cmath>

/** The arithmetic of unit phasors that the Live bank's parts share, written so that it
    vectorises across the eight lanes of a band block. */
namespace live
{
// The nearest root turns this slightly towards +90 degrees, so that it stays defined when
// the phasor steps by exactly half a turn.
constexpr float rootBias = 1.0e-6f;

/** e^{jx} for |x| up to 5 (held there beyond): Taylor at x / 4, squared twice; within 1e-4.
    The +2 octave voice of a band at a low rate turns by several radians across the band. */
inline void turn (float x, float& c, float& s) noexcept
{
    const auto q = 0.25f * std::min (std::max (x, -5.0f), 5.0f);
    const auto q2 = q * q;
    auto cq = 1.0f - q2 * (0.5f - q2 * (1.0f / 24.0f - q2 * (1.0f / 720.0f)));
    auto sq = q * (1.0f - q2 * (1.0f / 6.0f - q2 * (1.0f / 120.0f)));
    for (int square = 0; square < 2; ++square)
    {
        const auto r = cq * cq - sq * sq;
        sq = 2.0f * cq * sq;
        cq = r;
    }
    c = cq;
    s = sq;
}

/** The unit square root of u nearest the last root h: the direction of h + u conj(h). */
inline void nearestRoot (float ur, float ui, float& hr, float& hi) noexcept
{
    const auto nr = hr + (ur * hr + ui * hi) - rootBias * hi;
    const auto ni = hi + (ui * hr - ur * hi) + rootBias * hr;
    const auto norm = 1.0f / std::sqrt (nr * nr + ni * ni);
    hr = nr * norm;
    hi = ni * norm;
}

/** Quarter turns k (0 ... 3) such that r is nearest j^k (whole numbers held as floats, so
    that the loops vectorise). */
inline float quarterTurns (float re, float im) noexcept
{
    return std::abs (re) >= std::abs (im) ? (re >= 0.0f ? 0.0f : 2.0f) : (im > 0.0f ? 1.0f : 3.0f);
}

/** (re, im) times j^-k for k in 0 ... 3. */
inline void turnBack (float k, float& re, float& im) noexcept
{
    const auto r = re, i = im;
    re = k == 0.0f ? r : (k == 1.0f ? i : (k == 2.0f ? -r : -i));
    im = k == 0.0f ? i : (k == 1.0f ? -r : (k == 2.0f ? -i : r));
}

/** Sum of eight lanes as halves folded together (the same order on every vector width). */
inline float sumLanes (const float (&values)[8]) noexcept
{
    float half[4];
    for (int i = 0; i < 4; ++i)
        half[i] = values[i] + values[i + 4];
    return (half[0] + half[2]) + (half[1] + half[3]);
}
} // namespace live
