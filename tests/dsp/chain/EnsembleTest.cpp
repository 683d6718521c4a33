/*
 * Tests for the Ensemble stage, which turns one mono lane into a left and right pair: a bypass at
 * amount zero, the level it settles to on a constant input, and where an impulse arrives through
 * its taps.
 */
#include "Signals.h"
#include "dsp/chain/Ensemble.h"

#include <gtest/gtest.h>

using signals::constantLane;
using signals::noiseLane;

TEST (Ensemble, AtZeroBothSidesAreTheInput)
{
    Ensemble e;
    e.prepare (48000.0);
    const auto input = noiseLane (5000, 8);
    std::vector<float> left (5000), right (5000);
    // At amount 0, each side must be a bit-exact copy of the input.
    e.process (input.data(), left.data(), right.data(), 5000, 0.0f);
    EXPECT_EQ (left, input);
    EXPECT_EQ (right, input);
}

TEST (Ensemble, SteadyInputSettlesHigher)
{
    Ensemble e;
    e.prepare (44100.0);

    const auto input = constantLane (8000, 0.4f);
    std::vector<float> left (8000), right (8000);
    e.process (input.data(), left.data(), right.data(), 8000, 1.0f);

    for (int i = 1000; i < 8000; ++i)
    {
        // Once the taps hold only the constant, each unit of input gives the dry 0.5 plus the tap
        // sum 0.7 × 1.6 = 1.12, so 1.62 × 0.4 = 0.648.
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
    auto input = constantLane (2000, 0.0f);
    input[0] = 1.0f;
    std::vector<float> left (2000), right (2000);
    e.process (input.data(), left.data(), right.data(), 2000, 1.0f);

    // At amount 1 the undelayed dry part is half the input.
    EXPECT_EQ (left[0], 0.5f);
    EXPECT_EQ (right[0], 0.5f);
    EXPECT_FALSE (left == right);

    for (int i = 1; i < 2000; ++i)
    {
        // At 48 kHz the window runs from sample 384 to 672, widened by one sample on each side for
        // the interpolated taps.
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
