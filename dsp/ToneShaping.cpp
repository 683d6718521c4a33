#include "ToneShaping.h"

#include "VectorMath.h"

#include <algorithm>
#include <cmath>

// tanh as plain arithmetic, so that the loop vectorises; within two units in the last
// place of the C library's.
void applyDrive (float* samples, int n, float amount) noexcept
{
    if (n == 0 || amount <= driveOffBelow)
        return;

    const auto k = 1.0f + driveMaximumBoost * amount;
    const auto norm = vectormath::tanh (k);

    for (int i = 0; i < n; ++i)
        samples[i] = (1.0f - amount) * samples[i] + amount * vectormath::tanh (k * samples[i]) / norm;
}

// JUCE's filter, with g = tan (pi fc / rate), R = sqrt 2 and h = 1 / (1 + R g + g^2):
//   hp = h (x - (g + R) s1 - s2),  bp = g hp + s1,  lp = g bp + s2,
//   s1' = g hp + bp,  s2' = g bp + lp.
// Written out in x, s1 and s2, using h (g^2 + R g) = 1 - h:
//   lp  = g^2 h x + g h s1 + (1 - g^2 h) s2
//   s1' = 2 g h x + (2 h - 1) s1 - 2 g h s2
//   s2' = 2 g^2 h x + 2 g h s1 + (1 - 2 g^2 h) s2
void ToneFilter::process (float* samples, const float* envelope, int n, float tone, float dynamics) noexcept
{
    constexpr int run = 64;
    constexpr auto resonanceTerm = 1.4142135f;
    const auto depth = envelopeDepth * dynamics;
    float ggh[run], twoGh[run], twoGgh[run], twoHMinusOne[run];

    for (int start = 0; start < n; start += run)
    {
        const auto m = std::min (run, n - start);
        auto* x = samples + start;

        for (int i = 0; i < m; ++i)
        {
            const auto wanted = tone * (1.0f + envelope[start + i] * depth);
            const auto cutoff = wanted < lowestCutoff ? lowestCutoff : std::min (wanted, ceiling);
            const auto g = vectormath::tan (piOverRate * cutoff);
            const auto h = 1.0f / (1.0f + resonanceTerm * g + g * g);
            ggh[i] = g * g * h;
            twoGh[i] = 2.0f * g * h;
            twoGgh[i] = 2.0f * ggh[i];
            twoHMinusOne[i] = 2.0f * h - 1.0f;
        }

        for (int i = 0; i < m; ++i)
        {
            const auto in = x[i];
            const auto lp = ggh[i] * in + (0.5f * twoGh[i] * s1 + (1.0f - ggh[i]) * s2);
            const auto next1 = twoGh[i] * in + (twoHMinusOne[i] * s1 - twoGh[i] * s2);
            const auto next2 = twoGgh[i] * in + (twoGh[i] * s1 + (1.0f - twoGgh[i]) * s2);
            x[i] = lp;
            s1 = next1;
            s2 = next2;
        }
    }
}
