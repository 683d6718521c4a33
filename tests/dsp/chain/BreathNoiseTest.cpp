/*
 * Tests for the chain's breath noise stage: amounts that count as off, the generator stepping
 * through silence, the exact first output from the generator and colour filter, and identical
 * noise from two ChainHarness instances. Expected seeds are recomputed with lcg.
 */
#include "ChainHarness.h"
#include "dsp/chain/BreathNoise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using signals::noiseLane;

// Unsigned arithmetic wraps modulo 2^32, so this follows the stage's generator step for step.
std::uint32_t lcg (std::uint32_t s) { return s * 1664525u + 1013904223u; }
} // namespace

TEST (BreathNoise, OffLeavesTheLaneAndTheGeneratorAlone)
{
    BreathNoise breath;
    breath.prepare (48000.0);
    auto x = noiseLane (1000, 6, 0.8f);
    const auto before = x;
    const std::vector<float> envelope (1000, 0.5f);

    // Repeated calls with any of these amounts, the negative one included, must keep both the lane
    // and the seed unchanged.
    for (const auto amount : { 0.0f, 0.0001f, -1.0f, 0.00005f })
    {
        breath.process (x.data(), envelope.data(), 1000, amount);
        EXPECT_EQ (x, before);
        EXPECT_EQ (breath.getSeed(), 0x01234567u);
    }
}

TEST (BreathNoise, SilenceAddsExactZerosButTheGeneratorAdvances)
{
    BreathNoise breath;
    breath.prepare (48000.0);
    auto x = noiseLane (777, 7, 0.8f);
    const auto before = x;
    const std::vector<float> silent (777, 0.0f);

    breath.process (x.data(), silent.data(), 777, 1.0f);
    EXPECT_EQ (x, before);

    auto expected = 0x01234567u;
    // 777 zero-envelope samples still take 777 generator steps.
    for (int i = 0; i < 777; ++i)
        expected = lcg (expected);
    EXPECT_EQ (breath.getSeed(), expected);
}

TEST (BreathNoise, FirstValueFollowsTheGeneratorAndTheColour)
{
    BreathNoise breath;
    breath.prepare (48000.0);
    breath.setColor (2500.0f, 1.0f);

    const auto state = lcg (19088743u);
    // The top 23 bits scaled by 2^-22 give [0, 2), shifted down to [−1, 1).
    const auto white = (float) (state >> 9) * std::ldexp (1.0f, -22) - 1.0f;
    const auto b0 = voicing::breathColour (48000.0, 2500.0f, 1.0f)[0];

    std::vector<float> x { 0.25f }, envelope { 0.5f };
    breath.process (x.data(), envelope.data(), 1, 2.0f); // above 1 acts as 1
    EXPECT_EQ (breath.getSeed(), state);
    EXPECT_FLOAT_EQ (x[0], 0.25f + b0 * white * 0.5f * 1.0f * 0.9f);
}

TEST (BreathNoise, TwoChainsAddTheSameNoise)
{
    ChainHarness a, b;
    for (auto* chain : { &a, &b })
    {
        chain->settings.breath = 0.8f;
        chain->prepare (44100.0, 512);
    }

    const auto input = signals::noise (10000, 9, 0.5f, 2);
    // Both chains are built and prepared the same way, so any difference in their noise fails
    // here.
    const auto outA = a.run (input), outB = b.run (input);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (outA.getSample (0, i), outB.getSample (0, i));
}
