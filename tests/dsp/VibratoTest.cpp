#include "HostHarness.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace
{
std::vector<float> lane (int n, unsigned seed, float amplitude = 0.5f)
{
    const auto b = signals::noise (n, seed, amplitude);
    return { b.getReadPointer (0), b.getReadPointer (0) + n };
}

std::vector<float> constant (int n, float value) { return std::vector<float> ((size_t) n, value); }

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
    const auto input = lane (3000, 1);
    const auto envelope = constant (3000, 0.5f);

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
        const auto input = lane (4000, 2);
        const auto quiet = constant (4000, 0.02f); // never above the gate's threshold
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
    const auto playing = constant (48000, 0.3f);
    auto x = lane (48000, 3);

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
    const auto quiet = constant (3000, 0.0f);
    const auto a = lane (1000, 4), b = lane (2000, 5), c = lane (3000, 6);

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

    const auto playing = constant (n, 1.0f);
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

TEST (Swell, OffIsBitExactAndFrozen)
{
    SwellEnvelope s, fresh;
    s.prepare (48000.0);
    fresh.prepare (48000.0);
    const auto input = lane (2000, 7);

    for (const auto attack : { 0.0f, 0.001f })
    {
        auto x = input;
        s.process (x.data(), 2000, attack);
        EXPECT_EQ (x, input);
    }

    // The followers held still: switched on, it swells as one that was off for a moment only.
    auto a = input, b = input;
    fresh.process (b.data(), 1, 0.0f);
    b = input;
    s.process (a.data(), 2000, 0.3f);
    fresh.process (b.data(), 2000, 0.3f);
    EXPECT_EQ (a, b);
}

TEST (Swell, ANoteSwellsInWithTheAttackTime)
{
    for (const auto attack : { 0.1f, 0.5f })
    {
        SCOPED_TRACE (attack);
        SwellEnvelope s;
        s.prepare (48000.0);
        auto x = constant ((int) (48000 * 12 * attack), 0.5f);
        s.process (x.data(), (int) x.size(), attack);

        const auto gainAt = [&] (double seconds) { return x[(size_t) (seconds * 48000)] / 0.5f; };
        EXPECT_LT (gainAt (0.001), 0.05);
        EXPECT_NEAR (gainAt (attack), 1.0 - std::exp (-1.0), 0.03);
        EXPECT_NEAR (gainAt (11.5 * attack), 0.5 / 0.5001, 0.001);
    }
}

TEST (Swell, SteadySignalsSettleAtLevelOverLevelPlusOffset)
{
    SwellEnvelope s;
    s.prepare (44100.0);
    auto x = constant (44100 * 3, 0.01f);
    s.process (x.data(), (int) x.size(), 0.2f);
    EXPECT_NEAR (x.back(), 0.01f * 0.01f / 0.0101f, 1e-5f); // about 0.99 of the level
}

TEST (Swell, ALegatoNoteSwellsLessThanADetachedOne)
{
    SwellEnvelope s;
    s.prepare (48000.0);
    auto first = constant (24000, 0.5f);
    auto gap = constant (2400, 0.0f);
    auto second = constant (24000, 0.5f);
    s.process (first.data(), 24000, 0.3f);
    s.process (gap.data(), 2400, 0.3f);
    s.process (second.data(), 24000, 0.3f);

    const auto at = 480; // 10 ms into each note
    EXPECT_GT (second[at], first[at] * 3.0f);
}

TEST (Ensemble, AtZeroBothSidesAreTheInput)
{
    Ensemble e;
    e.prepare (48000.0);
    const auto input = lane (5000, 8);
    std::vector<float> left (5000), right (5000);
    e.process (input.data(), left.data(), right.data(), 5000, 0.0f);
    EXPECT_EQ (left, input);
    EXPECT_EQ (right, input);
}

TEST (Ensemble, SteadyInputSettlesHigher)
{
    Ensemble e;
    e.prepare (44100.0);

    const auto input = constant (8000, 0.4f);
    std::vector<float> left (8000), right (8000);
    e.process (input.data(), left.data(), right.data(), 8000, 1.0f);

    for (int i = 1000; i < 8000; ++i)
    {
        ASSERT_NEAR (left[(size_t) i], 1.62f * 0.4f, 1e-5f) << i;
        ASSERT_NEAR (right[(size_t) i], 1.62f * 0.4f, 1e-5f) << i;
    }
}

TEST (Ensemble, SidesDifferOnlyThroughTheirOwnTaps)
{
    // An impulse reaches each side through its own tap and the shared one, 8 to 14 ms
    // later; nothing arrives outside that window but the undelayed dry part.
    Ensemble e;
    e.prepare (48000.0);
    auto input = constant (2000, 0.0f);
    input[0] = 1.0f;
    std::vector<float> left (2000), right (2000);
    e.process (input.data(), left.data(), right.data(), 2000, 1.0f);

    EXPECT_EQ (left[0], 0.5f);
    EXPECT_EQ (right[0], 0.5f);
    EXPECT_FALSE (left == right);

    for (int i = 1; i < 2000; ++i)
    {
        const auto inWindow = i >= 0.008 * 48000 - 1 && i <= 0.014 * 48000 + 1;
        if (! inWindow)
        {
            ASSERT_EQ (left[(size_t) i], 0.0f) << i;
        }
    }

    float leftSum = 0.0f, rightSum = 0.0f;
    for (int i = 1; i < 2000; ++i)
    {
        leftSum += left[(size_t) i];
        rightSum += right[(size_t) i];
    }

    EXPECT_NEAR (leftSum, 0.7f * 1.6f, 0.02f); // each tap carries the impulse once
    EXPECT_NEAR (rightSum, 0.7f * 1.6f, 0.02f);
}

TEST (Reverb, OffPassesThePairAndOnScalesItsDryPartByTwo)
{
    HostHarness host (2, 2);
    host.set (parameterIds::ensemble, 0.0f);
    host.set (parameterIds::reverb, 0.0f);
    host.prepare (48000.0, 512);

    const auto input = signals::noise (512, 10, 0.5f, 2);
    host.run (input);
    const auto& lanes = ProcessorProbe::scratch (host.processor());
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (lanes.getSample (2, i), lanes.getSample (1, i));
        ASSERT_EQ (lanes.getSample (3, i), lanes.getSample (1, i));
    }

    // At its smallest step the reverberator adds almost nothing, but its dry level
    // of 1.0 is applied as 2.0, after its own 10 ms ramp.
    host.set (parameterIds::reverb, 0.001f);
    host.run (signals::noise (2048, 11, 0.5f, 2));
    host.run (input);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_NEAR (lanes.getSample (2, i), 2.0f * lanes.getSample (1, i), 2e-3f) << i;
        ASSERT_NEAR (lanes.getSample (3, i), 2.0f * lanes.getSample (1, i), 2e-3f) << i;
    }
}

TEST (Reverb, RoomAndWetFollowTheAmount)
{
    for (const auto& [amount, room, wet] : { std::tuple { 0.001f, 0.50045f, 0.00035f }, std::tuple { 0.5f, 0.725f, 0.175f }, std::tuple { 1.0f, 0.95f, 0.35f } })
    {
        HostHarness host;
        host.set (parameterIds::reverb, amount);
        host.prepare (44100.0, 256);
        host.run (signals::noise (256, 12, 0.5f, 2), { 256 });

        const auto p = ProcessorProbe::reverbParameters (host.processor());
        EXPECT_NEAR (p.roomSize, room, 1e-4f);
        EXPECT_NEAR (p.wetLevel, wet, 1e-4f);
        EXPECT_EQ (p.dryLevel, 1.0f);
        EXPECT_EQ (p.damping, 0.45f);
        EXPECT_EQ (p.width, 1.0f);
        EXPECT_EQ (p.freezeMode, 0.0f);
    }
}

TEST (Reverb, SwitchedOffItFadesOutAndFreezesItsTail)
{
    HostHarness paused (2, 2), continuous (2, 2);
    const auto burst = signals::noise (4096, 13, 0.5f, 2);
    const auto quiet = signals::silence (4096, 2);
    constexpr int glide = 960; // 20 ms

    for (auto* host : { &paused, &continuous })
    {
        host->set (parameterIds::reverb, 0.8f);
        host->prepare (48000.0, 512);
        host->run (burst);
        host->run (quiet); // past the latency and the vocoders' tails: only the reverb rings
    }

    // Switched off, the reverb rings on through the crossfade out, then holds its tail;
    // switched on, that tail fades in and rings on as if the pause had not been.
    paused.set (parameterIds::reverb, 0.0f);
    const auto fadingOut = paused.run (quiet);
    paused.set (parameterIds::reverb, 0.8f);
    const auto resumed = paused.run (quiet);

    continuous.run (signals::silence (glide, 2));
    const auto ringing = continuous.run (quiet);

    // (The inputs differ by the DC blocker's faint tail, which reaches only one of them.)
    const auto peak = ringing.getMagnitude (0, 0, 4096);
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (fadingOut.getMagnitude (0, glide, 4096 - glide), 0.001f * peak);
    for (int i = glide; i < 4096; ++i)
        ASSERT_NEAR (resumed.getSample (0, i), ringing.getSample (0, i), 0.01f * peak) << i;
}
