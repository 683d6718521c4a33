#include "ToneShaping.h"

#include "dsp/maths/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

// tanh as plain arithmetic, so that the loops vectorise; within two units in the last
// place of the C library's.
void Drive::process (float* samples, int n, float drive) noexcept
{
    amount.setTarget (drive);

    if (amount.staysAtOrBelow (offBelow))
    {
        amount.skip (n);
        return;
    }

    forEachRun (amount, n, [samples] (int start, int count, auto a)
    {
        auto* x = samples + start;

        if (restsAtOrBelow (a, offBelow))
            return;

        if constexpr (std::is_same_v<decltype (a), Glide::Constant>)
        {
            // One curve for the whole run.
            const auto k = 1.0f + maximumBoost * a.value;
            const auto norm = vectormath::tanh (k);

            for (int i = 0; i < count; ++i)
                x[i] = (1.0f - a.value) * x[i] + a.value * vectormath::tanh (k * x[i]) / norm;
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                const auto k = 1.0f + maximumBoost * a[i];
                x[i] = (1.0f - a[i]) * x[i] + a[i] * vectormath::tanh (k * x[i]) / vectormath::tanh (k);
            }
        }
    });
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
    toneHz.setTarget (tone);
    dynamicsAmount.setTarget (dynamics);

    forEachRun (std::array { &toneHz, &dynamicsAmount }, n, [&] (int start, int count, auto toneRun, auto dynamicsRun)
                { run (samples + start, envelope + start, count, toneRun, dynamicsRun); });
}

template <typename Control>
void ToneFilter::run (float* samples, const float* envelope, int n, Control tone, Control dynamics) noexcept
{
    constexpr int stretch = Glide::runLength; // coefficients worked out together
    constexpr auto resonanceTerm = 1.4142135f;
    const auto highest = ceiling, radiansPerHz = piOverRate; // held in registers through the loop
    float ggh[stretch], twoGh[stretch], twoGgh[stretch], twoHMinusOne[stretch];

    for (int start = 0; start < n; start += stretch)
    {
        const auto m = std::min (stretch, n - start);
        auto* x = samples + start;

        for (int i = 0; i < m; ++i)
        {
            const auto depth = envelopeDepth * dynamics[start + i];
            const auto wanted = tone[start + i] * (1.0f + envelope[start + i] * depth);
            // Written so that a non-finite envelope (a NaN in the input) still gives a cutoff.
            const auto cutoff = wanted >= lowestCutoff ? std::min (wanted, highest) : lowestCutoff;
            const auto g = vectormath::tan (radiansPerHz * cutoff);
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
