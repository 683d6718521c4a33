/*
 * Measures how much a sequence of setting changes roughens a steady chord. worstClick prepares a
 * HostHarness and plays the chord through runWithHook. Inside the hook it applies each change at
 * the first block that starts at or after that change's scheduled time, and records where that
 * block starts. After the run, those recorded starts place the windows whose largest second
 * differences are compared.
 */
#include "Clicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace clicks
{
namespace
{
constexpr int blockSize = 333;

// Adds three sines of amplitude 0.15 into a cleared buffer, so the peak is at most 0.45. Every
// channel carries the same notes.
juce::AudioBuffer<float> chord (int length, double rate, int channels)
{
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();

    for (const auto hz : { 196.0, 246.94, 293.66 })
    {
        const auto note = signals::sine (length, hz, rate, 0.15f, channels);
        for (int ch = 0; ch < channels; ++ch)
            audio.addFrom (ch, 0, note, ch, 0, length);
    }

    return audio;
}

// Finds the largest |x[i] - 2x[i-1] + x[i-2]| over every channel for i in [from, to). `from` is
// raised to 2 so that i-2 stays in the buffer, and `to` is clipped to its length. An empty range
// gives 0.
double largestSecondDifference (const juce::AudioBuffer<float>& out, int from, int to)
{
    double largest = 0.0;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = std::max (from, 2); i < std::min (to, out.getNumSamples()); ++i)
        {
            const auto* x = out.getReadPointer (ch);
            largest = std::max (largest, std::abs ((double) x[i] - 2.0 * x[i - 1] + x[i - 2]));
        }
    return largest;
}
} // namespace

double worstClick (const Layout& layout, const Change& before, const std::vector<Change>& changes, double seconds, double measuredSeconds)
{
    HostHarness host (layout.inputs, layout.outputs);
    before (host);
    host.prepare (layout.rate, 512);

    // Example: one second at 48000 Hz gives a period of 48000. Two changes then need 144000
    // samples, so the last change still has a full period after it.
    const auto period = (int) (seconds * layout.rate);
    const auto length = period * (int) (changes.size() + 1);
    const auto input = chord (length, layout.rate, layout.inputs);

    std::vector<int> changedAt;
    const auto out = host.runWithHook (input, { blockSize }, [&] (int, int start)
    {
        // The hook runs once per block and fires at most one change per block. Change k (from 0)
        // fires in the first block whose start reaches (k+1) x period.
        const auto next = changedAt.size();
        if (next < changes.size() && start >= (int) (next + 1) * period)
        {
            changes[next] (host);
            changedAt.push_back (start);
        }
        return false;
    });

    double worst = 0.0;
    const auto rate = layout.rate;
    // Each ratio divides the roughness right after a change by the larger of the two settled
    // windows.
    for (const auto at : changedAt)
    {
        const auto change = largestSecondDifference (out, at, at + (int) (measuredSeconds * rate));
        const auto settledBefore = largestSecondDifference (out, at - (int) (0.5 * rate), at);
        const auto settledAfter = largestSecondDifference (out, at + (int) (0.25 * rate), at + (int) (0.75 * rate));
        worst = std::max (worst, change / std::max (settledBefore, settledAfter));
    }

    // If a change never fired, this reports a test failure, and the worst ratio of those that did
    // fire is still returned.
    EXPECT_EQ (changedAt.size(), changes.size());
    return worst;
}
} // namespace clicks
