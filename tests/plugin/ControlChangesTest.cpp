// Moving a control while a chord sounds must not click: each continuous control glides to
// its new value, the vibrato crossfades between taps, the swell and the reverb crossfade
// in and out. Measured as a player would hear it (support/Clicks.h), within 5 ms of each
// change.

#include "Clicks.h"
#include "HostHarness.h"

#include "plugin/Voicings.h"

#include <gtest/gtest.h>

namespace
{
using clicks::clickBound;
using clicks::worstClick;

const clicks::Layout layouts[] = { { 1, 1, 44100.0 }, { 2, 2, 44100.0 }, { 1, 2, 96000.0 }, { 2, 2, 96000.0 } };
} // namespace

TEST (ControlChanges, EveryControlMovesFromItsMinimumToItsMaximumAndBackWithoutAClick)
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

TEST (ControlChanges, TheVoicingSelectorMovesBetweenNeighboursWithoutAClick)
{
    for (const auto& layout : { layouts[1], layouts[2] })
    {
        std::vector<std::function<void (HostHarness&)>> changes;
        for (int v = 1; v < (int) voicingNames.size(); ++v)
            changes.push_back ([v] (HostHarness& h) { applyVoicing (h.processor(), v); });

        SCOPED_TRACE (testing::Message() << layout.inputs << " in, " << layout.outputs << " out, " << layout.rate << " Hz");
        EXPECT_LE (worstClick (layout, [] (HostHarness& h) { applyVoicing (h.processor(), 0); }, changes), clickBound);
    }
}

// With glides and crossfades under way across block boundaries, the stream still comes out
// the same however the host splits it (the changes land at common block boundaries).
TEST (ControlChanges, OutputDoesNotDependOnHowTheHostSplitsBlocksWhileControlsMove)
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
