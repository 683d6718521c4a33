#include "Signals.h"
#include "dsp/chain/Vibrato.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using signals::constantLane;
using signals::noiseLane;

Vibrato preparedVibrato (double rate)
{
    Vibrato v;
    v.prepare (rate);
    return v;
}
} // namespace

TEST (Vibrato, OffIsBitExactUndelayedAndFrozen)
{
    auto v = preparedVibrato (48000.0);
    const auto input = noiseLane (3000, 1);
    const auto envelope = constantLane (3000, 0.5f);

    for (const auto amount : { 0.0f, 0.0001f })
    {
        auto x = input;
        v.process (x.data(), envelope.data(), 3000, amount);
        EXPECT_EQ (x, input);
    }

    // Switched on, it starts as one that was off for a moment only: the LFO, the gate and
    // the line held still.
    auto fresh = preparedVibrato (48000.0);
    auto a = input, b = input;
    fresh.process (b.data(), envelope.data(), 1, 0.0f);
    b = input;
    v.process (a.data(), envelope.data(), 3000, 0.7f);
    fresh.process (b.data(), envelope.data(), 3000, 0.7f);
    EXPECT_EQ (a, b);
}

TEST (Vibrato, WithoutANoteItIsAPureSixMillisecondDelay)
{
    for (const auto rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        auto v = preparedVibrato (rate);
        const auto input = noiseLane (4000, 2);
        const auto quiet = constantLane (4000, 0.02f); // never above the gate's threshold
        auto x = input;
        v.process (x.data(), quiet.data(), 4000, 0.7f);

        const auto delay = (float) (0.006 * rate); // 288 samples, or 264.6 interpolated
        const auto whole = (int) delay;
        const auto fraction = delay - (float) whole;

        for (int i = whole + 1; i < 4000; ++i)
        {
            const auto a = input[(size_t) (i - whole)], b = input[(size_t) (i - whole - 1)];
            ASSERT_NEAR (x[(size_t) i], a + fraction * (b - a), 1e-6f) << i;
        }
    }
}

TEST (Vibrato, GateRisesWithAThirdOfASecondTimeConstant)
{
    auto v = preparedVibrato (48000.0);
    const auto playing = constantLane (48000, 0.3f);
    auto x = noiseLane (48000, 3);

    const auto at = (int) (0.35 * 48000);
    v.process (x.data(), playing.data(), at, 0.5f);
    EXPECT_NEAR (v.getNoteGate(), 1.0 - std::exp (-1.0), 0.001);

    v.process (x.data() + at, playing.data(), 48000 - at, 0.5f);
    EXPECT_NEAR (v.getNoteGate(), 1.0 - std::exp (-1.0 / 0.35), 0.001);
}

// Without a note the vibrato is a pure 6 ms delay (288 samples at 48 kHz). Switched off, it
// crossfades from the delayed lane to the lane over the glide; switched on again, it first
// refills its line (the lane passing undelayed), then crossfades back: no sound from
// before the pause is heard again.
TEST (Vibrato, SwitchingOffAndOnCrossfadesAndNeverReplaysOldSound)
{
    auto v = preparedVibrato (48000.0);
    constexpr int delay = 288, glide = 960, longestDelay = 456; // 6 ms + 3.5 ms
    const auto quiet = constantLane (3000, 0.0f);
    const auto a = noiseLane (1000, 4), b = noiseLane (2000, 5), c = noiseLane (3000, 6);

    auto x = a;
    v.process (x.data(), quiet.data(), 1000, 0.5f);

    auto y = b;
    v.process (y.data(), quiet.data(), 2000, 0.0f);
    for (int i = 0; i < 2000; ++i)
    {
        const auto tap = i < delay ? a[(size_t) (1000 - delay + i)] : b[(size_t) (i - delay)];
        const auto weight = std::min (1.0f, (float) (i + 1) / (float) glide);
        ASSERT_NEAR (y[(size_t) i], tap + (b[(size_t) i] - tap) * weight, 1e-6f) << i;
    }
    EXPECT_TRUE (std::equal (y.begin() + glide, y.end(), b.begin() + glide));

    auto z = c;
    v.process (z.data(), quiet.data(), 3000, 0.5f);
    const auto refill = (int) (std::mismatch (z.begin(), z.end(), c.begin()).first - z.begin());
    EXPECT_GE (refill, longestDelay);
    EXPECT_LE (refill, longestDelay + 8);
    for (int i = refill; i < 3000; ++i)
    {
        const auto tap = c[(size_t) (i - delay)];
        const auto weight = std::min (1.0f, (float) (i - refill + 1) / (float) glide);
        ASSERT_NEAR (z[(size_t) i], c[(size_t) i] + (tap - c[(size_t) i]) * weight, 1e-6f) << i;
    }
    for (int i = refill + glide; i < 3000; ++i)
        ASSERT_EQ (z[(size_t) i], c[(size_t) (i - delay)]) << i;
}

TEST (Vibrato, FullDepthSwingsBetweenTwoAndAHalfAndNineAndAHalfMilliseconds)
{
    // A ramp through a linearly interpolated line reads back its own delay.
    auto v = preparedVibrato (48000.0);
    const int n = 2 * 48000;
    std::vector<float> ramp ((size_t) n);
    for (int i = 0; i < n; ++i)
        ramp[(size_t) i] = (float) i;

    const auto playing = constantLane (n, 1.0f);
    auto x = ramp;
    v.process (x.data(), playing.data(), n, 1.0f);

    float shortest = 1e9f, longest = 0.0f;
    for (int i = n - 48000; i < n; ++i)
    {
        const auto delay = ramp[(size_t) i] - x[(size_t) i];
        shortest = std::min (shortest, delay);
        longest = std::max (longest, delay);
    }

    EXPECT_NEAR (longest, 0.0095 * 48000, 1.0);
    EXPECT_NEAR (shortest, 0.0025 * 48000, 1.0);
}
