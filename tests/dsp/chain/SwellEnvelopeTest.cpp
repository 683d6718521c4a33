/*
 * Tests of the swell envelope, a gain that fades each note in over an attack time. Each test feeds
 * a prepared envelope constant or noise lanes and reads the gain back as output over input. The
 * checks tie the gain to the attack time, to a settled ratio of level over level plus a small
 * offset, and to what an earlier note leaves behind.
 */
#include "Signals.h"
#include "dsp/chain/SwellEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>

using signals::constantLane;
using signals::noiseLane;

TEST (Swell, OffIsBitExactAndFrozen)
{
    SwellEnvelope s, fresh;
    s.prepare (48000.0);
    fresh.prepare (48000.0);
    const auto input = noiseLane (2000, 7);

    for (const auto attack : { 0.0f, 0.001f })
    {
        auto x = input;
        s.process (x.data(), 2000, attack);
        EXPECT_EQ (x, input);
    }

    // The followers held still: switched on, it swells as one that was off for a moment only.
    auto a = input, b = input;
    // One sample at attack 0 sends fresh down the same off path that s took, so both enter the 0.3
    // s run from equal state; b is then reset to the untouched input.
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
        // Twelve attack times of a steady 0.5, so the last check at 11.5 attacks sees the settled
        // gain.
        auto x = constantLane ((int) (48000 * 12 * attack), 0.5f);
        s.process (x.data(), (int) x.size(), attack);

        const auto gainAt = [&] (double seconds) { return x[(size_t) (seconds * 48000)] / 0.5f; };
        EXPECT_LT (gainAt (0.001), 0.05);
        // One attack time in, the gain has reached 1 - e^-1, about 0.632, as a first-order rise
        // would.
        EXPECT_NEAR (gainAt (attack), 1.0 - std::exp (-1.0), 0.03);
        // The settled gain is level over level plus 0.0001: 0.5 / 0.5001, about 0.9998.
        EXPECT_NEAR (gainAt (11.5 * attack), 0.5 / 0.5001, 0.001);
    }
}

TEST (Swell, SteadySignalsSettleAtLevelOverLevelPlusOffset)
{
    SwellEnvelope s;
    s.prepare (44100.0);
    auto x = constantLane (44100 * 3, 0.01f);
    s.process (x.data(), (int) x.size(), 0.2f);
    EXPECT_NEAR (x.back(), 0.01f * 0.01f / 0.0101f, 1e-5f); // about 0.99 of the level
}

TEST (Swell, ALegatoNoteSwellsLessThanADetachedOne)
{
    SwellEnvelope s;
    s.prepare (48000.0);
    auto first = constantLane (24000, 0.5f);
    auto gap = constantLane (2400, 0.0f);
    auto second = constantLane (24000, 0.5f);
    s.process (first.data(), 24000, 0.3f);
    s.process (gap.data(), 2400, 0.3f);
    s.process (second.data(), 24000, 0.3f);

    const auto at = 480; // 10 ms into each note
    // After only a 50 ms (2400-sample) gap, the second note starts from what the first left
    // behind, so 10 ms in it stands more than three times higher.
    EXPECT_GT (second[at], first[at] * 3.0f);
}
