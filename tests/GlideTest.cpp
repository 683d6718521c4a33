// Moving a control while a chord sounds must not click: each continuous control glides to
// its new value, the vibrato crossfades between taps, the swell and the reverb crossfade
// in and out. Measured as a player would hear it: the largest second difference of the
// output within 5 ms of a change, against the largest in the settled signal before it
// and after it.

#include "HostHarness.h"

#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
/** How much rougher than the settled signal the output may be right after a change. */
constexpr double clickBound = 2.0;

// A steady three-note chord (G3, B3, D4), the same on every input channel.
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

struct Layout
{
    int inputs, outputs;
    double rate;
};

const Layout layouts[] = { { 1, 1, 44100.0 }, { 2, 2, 44100.0 }, { 1, 2, 96000.0 }, { 2, 2, 96000.0 } };

// Blocks of 333: the changes fall at a block start, which sits anywhere in the waveform.
constexpr int blockSize = 333;

/** Plays the chord for `seconds` per change, making each change (in order) at the start of
    the block that holds its time; returns the ratio of the roughness right after the
    worst change to the settled roughness around it. */
double worstClick (const Layout& layout, const std::function<void (HostHarness&)>& before,
                   const std::vector<std::function<void (HostHarness&)>>& changes, double seconds = 1.0)
{
    HostHarness host (layout.inputs, layout.outputs);
    before (host);
    host.prepare (layout.rate, 512);

    const auto period = (int) (seconds * layout.rate);
    const auto length = period * (int) (changes.size() + 1);
    const auto input = chord (length, layout.rate, layout.inputs);

    std::vector<int> changedAt;
    const auto out = host.runWithHook (input, { blockSize }, [&] (int, int start)
    {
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
    for (const auto at : changedAt)
    {
        const auto change = largestSecondDifference (out, at, at + (int) (0.005 * rate));
        const auto settledBefore = largestSecondDifference (out, at - (int) (0.5 * rate), at);
        const auto settledAfter = largestSecondDifference (out, at + (int) (0.25 * rate), at + (int) (0.75 * rate));
        worst = std::max (worst, change / std::max (settledBefore, settledAfter));
    }

    EXPECT_EQ (changedAt.size(), changes.size());
    return worst;
}
} // namespace

TEST (Glide, EveryControlMovesFromItsMinimumToItsMaximumAndBackWithoutAClick)
{
    for (const auto& spec : parameterTable)
    {
        if (spec.isChoice())
            continue;

        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (testing::Message() << spec.id << ", " << layout.inputs << " in, " << layout.outputs << " out, " << layout.rate << " Hz");
            auto set = [&] (float value) { return [&spec, value] (HostHarness& h) { h.set (spec.id, value); }; };

            // The gains take the chord from quiet to loud; so as not to measure a louder
            // signal's own roughness, each end is compared with what settles around it.
            EXPECT_LE (worstClick (layout, set (spec.minimum), { set (spec.maximum), set (spec.minimum) }), clickBound);
        }
    }
}

TEST (Glide, TheVoicingSelectorMovesBetweenNeighboursWithoutAClick)
{
    for (const auto& layout : { layouts[1], layouts[2] })
    {
        std::vector<std::function<void (HostHarness&)>> changes;
        for (int v = 1; v < (int) voicingNames.size(); ++v)
            changes.push_back ([v] (HostHarness& h) { TovrelinEditor::applyVoicing (h.processor(), v); });

        SCOPED_TRACE (testing::Message() << layout.inputs << " in, " << layout.outputs << " out, " << layout.rate << " Hz");
        EXPECT_LE (worstClick (layout, [] (HostHarness& h) { TovrelinEditor::applyVoicing (h.processor(), 0); }, changes), clickBound);
    }
}

// With glides and crossfades under way across block boundaries, the stream still comes out
// the same however the host splits it (the changes land at common block boundaries).
TEST (Glide, OutputDoesNotDependOnHowTheHostSplitsBlocksWhileControlsMove)
{
    constexpr int changeAt = 8704; // a multiple of 1, 17, 64 and 512
    const auto input = signals::noise (4 * changeAt, 77, 0.4f, 2);
    juce::AudioBuffer<float> reference;

    for (const auto size : { 512, 64, 17, 1 })
    {
        SCOPED_TRACE (size);
        HostHarness host (2, 2);
        host.set (parameterIds::vibrato, 0.0f);
        host.set (parameterIds::attack, 0.0f);
        host.prepare (48000.0, 512);

        const auto out = host.runWithHook (input, { size }, [&] (int, int start)
        {
            if (start == changeAt)
            {
                setEveryStageActive (host);
                host.set (parameterIds::vibrato, 0.8f);
                host.set (parameterIds::attack, 0.5f);
                host.set (parameterIds::reverb, 0.0f);
            }
            if (start == 2 * changeAt)
            {
                host.set (parameterIds::vibrato, 0.3f);
                host.set (parameterIds::reverb, 0.6f);
                host.set (parameterIds::attack, 0.0f);
                host.set (parameterIds::up, 0.0f);
            }
            return false;
        });

        if (reference.getNumSamples() == 0)
        {
            reference.makeCopyOf (out);
            continue;
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
