/*
 * Checks the vectormath atan2, sinCos and tanh against the C library's float functions, measuring
 * error as the number of representable floats between the two results. atan2 gets bins from real
 * 2048-point FFT frames and a sweep of angles and radii, sinCos a sweep over four turns on each
 * side of zero, and tanh a geometric grid up to 20. Each test keeps only the worst distance and
 * bounds it.
 */
#include "dsp/maths/VectorMath.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
// Distance in units in the last place; +0 and -0 are the same place.
long ulps (float a, float b)
{
    // Maps a float's bits to an integer that rises with its value, so the difference of two counts
    // the floats between them. Negative floats read as negative integers, so subtracting them from
    // the minimum flips their order; -0.0f reads as the minimum itself and lands on 0 beside
    // +0.0f.
    auto order = [] (float f)
    {
        std::int32_t i;
        std::memcpy (&i, &f, sizeof i);
        return i < 0 ? (long) std::numeric_limits<std::int32_t>::min() - i : (long) i;
    };
    return std::abs (order (a) - order (b));
}

// Every bin of real analysis frames: windowed noise, a chord and near-silence.
std::vector<std::complex<float>> realBins()
{
    std::mt19937 generator (7);
    std::normal_distribution<float> gauss (0.0f, 0.3f);
    // Order 11 is a 2048-point transform; only bins 0 to 1024 are kept, because a real input's
    // upper half mirrors them.
    juce::dsp::FFT fft (11);
    std::vector<std::complex<float>> bins;

    for (int frame = 0; frame < 60; ++frame)
    {
        std::vector<std::complex<float>> in (2048), out (2048);
        for (int n = 0; n < 2048; ++n)
        {
            const auto w = 0.5f - 0.5f * std::cos (2.0f * 3.14159265f * (float) n / 2048.0f);
            const auto chord = std::sin (0.0577f * (float) n + (float) frame) + 0.5f * std::sin (0.0913f * (float) n);
            // Frames 0, 3, 6 and so on are scaled by 1e-6; even frames carry noise and odd ones
            // the chord, so both kinds also appear near silence.
            const auto scale = frame % 3 == 0 ? 1e-6f : 1.0f;
            in[(size_t) n] = { w * scale * (frame % 2 == 0 ? gauss (generator) : chord), 0.0f };
        }

        fft.perform (in.data(), out.data(), false);
        bins.insert (bins.end(), out.begin(), out.begin() + 1025);
    }

    return bins;
}
} // namespace

TEST (VectorMath, Atan2StaysWithinAFewUlpOfTheLibraryOverRealFrames)
{
    long worst = 0;
    for (const auto& bin : realBins())
        worst = std::max (worst, ulps (vectormath::atan2 (bin.imag(), bin.real()), std::atan2 (bin.imag(), bin.real())));

    EXPECT_LE (worst, 3);
}

TEST (VectorMath, Atan2AcrossAllOctantsAndItsSpecialCases)
{
    long worst = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const auto angle = -3.2 + 6.4 * i / 200000.0;
        // As i runs through its residues mod 13 the radius steps from 1e-6 to 1e6, so each stretch
        // of angles is met at every scale.
        const auto radius = std::pow (10.0, (i % 13) - 6.0);
        const auto y = (float) (radius * std::sin (angle)), x = (float) (radius * std::cos (angle));
        worst = std::max (worst, ulps (vectormath::atan2 (y, x), std::atan2 (y, x)));
    }
    EXPECT_LE (worst, 3);

    for (const auto& [y, x] : { std::pair { 0.0f, 0.0f }, std::pair { -0.0f, 0.0f }, std::pair { 0.0f, -0.0f }, std::pair { -0.0f, -0.0f },
                                std::pair { 1.0f, 0.0f }, std::pair { -1.0f, 0.0f }, std::pair { 0.0f, -1.0f }, std::pair { -0.0f, -1.0f },
                                std::pair { 1.0f, 1.0f }, std::pair { -3.0f, -3.0f } })
    {
        // EXPECT_EQ treats -0.0f and 0.0f as equal, so the next line checks the sign of the
        // signed-zero cases separately.
        EXPECT_EQ (vectormath::atan2 (y, x), std::atan2 (y, x)) << y << ", " << x;
        EXPECT_EQ (std::signbit (vectormath::atan2 (y, x)), std::signbit (std::atan2 (y, x))) << y << ", " << x;
    }
}

TEST (VectorMath, SinCosStayWithinAFewUlpOfTheLibraryOnTheVocodersRange)
{
    long worstSine = 0, worstCosine = 0;
    for (int i = 0; i <= 400000; ++i)
    {
        const auto x = (float) (-4.0 * 3.14159265 + 8.0 * 3.14159265 * i / 400000.0);
        float s, c;
        vectormath::sinCos (x, s, c);

        // Near a zero the relative error is what counts, not the ulps of a tiny number.
        if (std::abs (std::sin (x)) > 1e-3f)
            worstSine = std::max (worstSine, ulps (s, std::sin (x)));
        else
            EXPECT_NEAR (s, std::sin (x), 2e-8f) << x;

        if (std::abs (std::cos (x)) > 1e-3f)
            worstCosine = std::max (worstCosine, ulps (c, std::cos (x)));
        else
            EXPECT_NEAR (c, std::cos (x), 2e-8f) << x;
    }

    EXPECT_LE (worstSine, 3);
    EXPECT_LE (worstCosine, 3);
}

TEST (VectorMath, TanhStaysWithinTwoUlpOfTheLibraryEverywhereDriveTakesIt)
{
    // Every float from 0 to 20 at a fine step, both signs, and the small and tiny values.
    long worst = 0;
    float worstAt = 0.0f;
    // Each step grows x by a hundredth of a percent, about 168,000 steps per sign; nextafter makes
    // every step move by at least one float.
    for (float x = 1e-6f; x < 20.0f; x = std::nextafter (x * 1.0001f, 100.0f))
        for (const auto v : { x, -x })
            if (const auto e = ulps (vectormath::tanh (v), std::tanh (v)); e > worst)
            {
                worst = e;
                worstAt = v;
            }

    EXPECT_LE (worst, 2) << "at " << worstAt;
    // Both ends must saturate to exactly ±1, and zero must give an exact zero.
    EXPECT_EQ (vectormath::tanh (0.0f), 0.0f);
    EXPECT_EQ (vectormath::tanh (19.0f), 1.0f);
    EXPECT_EQ (vectormath::tanh (-9.0f), -1.0f);
}
