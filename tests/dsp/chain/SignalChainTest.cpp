// The chain on its own, as the processor runs it: conditioning, the dry path, the output
// mix and its glides, the channel layouts, the reverb's place in the chain, and recovery
// from a bad sample.

#include "ChainHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <tuple>

namespace
{
float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

struct Layout
{
    int inputs, outputs;
};

const Layout layouts[] = { { 2, 2 }, { 1, 1 }, { 1, 2 }, { 2, 1 } };

constexpr int studioLatency = octaveEngines[0].latency;
} // namespace

TEST (SignalChain, ImpulseAtMixZeroArrivesAfterTheLatencyTimesOutputGain)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << layout.inputs << " in, " << layout.outputs << " out");
            ChainHarness chain (layout.inputs, layout.outputs);
            chain.settings.mix = 0.0f;
            chain.settings.outGain = dbToGain (6.0f);
            chain.prepare (rate, 480);

            const int at = 3000; // after the first block's fade-in
            const auto out = chain.run (signals::impulse (at + studioLatency + 600, at), { 480 });

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
            {
                for (int i = 0; i < at + studioLatency; ++i)
                    ASSERT_EQ (out.getSample (ch, i), 0.0f) << "sample " << i;

                EXPECT_FLOAT_EQ (out.getSample (ch, at + studioLatency), dbToGain (6.0f));
                EXPECT_NEAR (out.getSample (ch, at + studioLatency + 1), -0.0025f * dbToGain (6.0f), 1e-7f); // the DC blocker's answer
            }
        }
    }
}

// With mix at 0 the output is the input through the input gain, the DC blocker (a zero
// at DC and a pole at 0.9975, about 19 Hz at 48 kHz) and an open gate, delayed by the
// latency and scaled by the output gain. For a steady sine that is the same sine scaled
// and shifted by the blocker's response, worked out here in closed form.
TEST (SignalChain, MixZeroIsTheConditionedInputDelayed)
{
    constexpr double rate = 48000.0;

    for (const auto hz : { 10.0, 19.1, 100.0, 1000.0 })
    {
        SCOPED_TRACE (hz);
        ChainHarness chain (2, 2);
        chain.settings.mix = 0.0f;
        chain.settings.inGain = dbToGain (4.5f);
        chain.settings.outGain = dbToGain (-7.0f);
        chain.prepare (rate, 256);

        const auto input = signals::sine (96000, hz, rate, 0.1f);
        const auto out = chain.run (input, { 256 });

        const auto w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
        const auto z = std::polar (1.0, -w);
        const auto response = (1.0 - z) / (1.0 - 0.9975 * z);
        const auto amplitude = 0.1 * std::pow (10.0, (4.5 - 7.0) / 20.0) * std::abs (response);

        for (int n = studioLatency + 48000; n < input.getNumSamples(); ++n) // the blocker's transient long gone
            ASSERT_NEAR (out.getSample (0, n), amplitude * std::sin (w * (n - studioLatency) + std::arg (response)), 2e-6) << n;

        if (hz == 19.1) // the corner: 3 dB down
        {
            EXPECT_NEAR (20.0 * std::log10 (std::abs (response)), -3.0, 0.05);
        }
    }
}

// Input gain, output gain and mix start from silence: the first block after the first
// prepare fades in over 20 ms; a later prepare takes them straight to their values.
TEST (SignalChain, FirstBlockAfterConstructionFadesIn)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto ramp = (int) std::floor (0.02 * rate);

        ChainHarness chain (1, 1);
        chain.settings.mix = 0.0f;
        chain.prepare (rate, 64);

        const int at = 100, later = 3000;
        auto input = signals::impulse (8192, at);
        input.setSample (0, later, 1.0f);
        const auto out = chain.run (input, { 64 });
        EXPECT_NEAR (out.getSample (0, at + studioLatency), (float) (at + 1) / (float) ramp, 1e-5f);
        EXPECT_NEAR (out.getSample (0, later + studioLatency), 1.0f, 1e-4f); // whole, but for the first one's DC tail

        chain.prepare (rate, 64);
        const auto again = chain.run (signals::impulse (4096, at), { 64 });
        EXPECT_EQ (again.getSample (0, at + studioLatency), 1.0f);
    }
}

TEST (SignalChain, StereoInputIsAveraged)
{
    const auto input = signals::noise (12000, 11, 0.4f);
    ChainHarness mono (1, 2), stereo (2, 2);

    for (auto* chain : { &mono, &stereo })
    {
        chain->settings = everyStageActive();
        chain->prepare (44100.0, 512);
    }

    const auto a = mono.run (input);
    const auto b = stereo.run (input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << ":" << i;
}

TEST (SignalChain, MonoOutputCarriesTheLeftSideAndClearsTheRest)
{
    const auto input = signals::noise (8000, 3, 0.4f, 2);
    ChainHarness stereoOut (2, 2), monoOut (2, 1);

    for (auto* chain : { &stereoOut, &monoOut })
    {
        chain->settings.ensemble = 1.0f; // makes left and right differ
        chain->prepare (48000.0, 500);
    }

    const auto a = stereoOut.run (input, { 500 });
    const auto b = monoOut.run (input, { 500 });

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (b.getSample (0, i), a.getSample (0, i)) << i;

    // Channel 1 of the buffer is not an output here: it must come back cleared.
    juce::AudioBuffer<float> block (2, 500);
    block.copyFrom (0, 0, input, 0, 0, 500);
    block.copyFrom (1, 0, input, 1, 0, 500);
    monoOut.chain.process (block, 500, 2, 1, monoOut.settings);
    EXPECT_EQ (block.getMagnitude (1, 0, 500), 0.0f);
}

TEST (SignalChain, NoInputGivesSilenceThroughTheWholeChain)
{
    ChainHarness chain (0, 2);
    chain.settings = everyStageActive();
    chain.settings.breath = 1.0f;
    chain.prepare (48000.0, 256);

    const auto out = chain.run (signals::noise (10000, 5), { 256 });
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

TEST (SignalChain, ConstantInputIsRemoved)
{
    ChainHarness chain (1, 1);
    chain.settings.mix = 0.0f;
    chain.prepare (48000.0, 512);

    juce::AudioBuffer<float> dc (1, 48000);
    juce::FloatVectorOperations::fill (dc.getWritePointer (0), 0.5f, dc.getNumSamples());
    const auto out = chain.run (dc);

    EXPECT_GT (out.getMagnitude (0, studioLatency, 2000), 0.1f);
    EXPECT_LT (out.getMagnitude (0, 12000, 2000), 1e-4f);
    EXPECT_EQ (out.getMagnitude (0, 44000, 4000), 0.0f); // the gate has closed
}

TEST (SignalChain, QuietInputLeavesExactZerosWithEveryStageOn)
{
    ChainHarness chain (2, 2);
    chain.settings = everyStageActive();
    chain.settings.inGain = 1.0f;
    chain.settings.breath = 1.0f;
    chain.prepare (44100.0, 512);

    // A level that never takes the gate past 0.0009.
    const auto out = chain.run (signals::sine (44100, 440.0, 44100.0, 0.0007f, 2));
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

// A stretch of no samples changes no audio state but still moves the glides' targets: a
// prepare after it starts the output right at the new output gain.
TEST (SignalChain, EmptyBlockOnlyMovesTheGlidesTargets)
{
    const auto input = signals::noise (4096, 21, 0.5f, 2);
    juce::AudioBuffer<float> first (2, 2048), second (2, 2048);
    first.copyFrom (0, 0, input, 0, 0, 2048);
    first.copyFrom (1, 0, input, 1, 0, 2048);
    second.copyFrom (0, 0, input, 0, 2048, 2048);
    second.copyFrom (1, 0, input, 1, 2048, 2048);

    ChainHarness withEmpty (2, 2), without (2, 2);

    for (auto* chain : { &withEmpty, &without })
    {
        chain->settings = everyStageActive();
        chain->prepare (48000.0, 2048);
        chain->run (first, { 2048 });
        chain->settings.outGain = dbToGain (5.0f);
        chain->settings.mix = 0.3f;
    }

    juce::AudioBuffer<float> empty (2, 0);
    withEmpty.chain.process (empty, 0, 2, 2, withEmpty.settings);

    const auto outA = withEmpty.run (second, { 2048 });
    const auto outB = without.run (second, { 2048 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (outA.getSample (ch, i), outB.getSample (ch, i));

    ChainHarness moved (1, 1);
    moved.settings.mix = 0.0f;
    moved.prepare (48000.0, 512);
    moved.settings.outGain = dbToGain (-6.0f);
    juce::AudioBuffer<float> none (1, 0);
    moved.chain.process (none, 0, 1, 1, moved.settings);
    moved.prepare (48000.0, 512);
    const auto out = moved.run (signals::impulse (2048, 10), { 512 });
    EXPECT_FLOAT_EQ (out.getSample (0, 10 + studioLatency), dbToGain (-6.0f));
}

TEST (SignalChain, ReverbOffPassesThePairAndOnScalesItsDryPartByTwo)
{
    ChainHarness off (2, 2), low (2, 2);
    off.settings.reverb = 0.0f;
    low.settings.reverb = 0.001f;
    const auto input = signals::noise (512, 10, 0.5f, 2);

    for (auto* chain : { &off, &low })
    {
        chain->prepare (48000.0, 512);
        chain->run (signals::noise (2048, 11, 0.5f, 2));
    }

    // Without the ensemble both sides carry the voices; off, the reverb passes them.
    const auto plain = off.run (input);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (plain.getSample (1, i), plain.getSample (0, i));

    // At its smallest step the reverberator adds almost nothing, but its dry level of 1.0
    // is applied as 2.0 (after its own 10 ms ramp).
    const auto reverberated = low.run (input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (reverberated.getSample (ch, i), 2.0f * plain.getSample (ch, i), 2e-3f) << ch << ":" << i;
}

TEST (SignalChain, ReverbRoomAndWetFollowTheAmount)
{
    for (const auto& [amount, room, wet] : { std::tuple { 0.001f, 0.50045f, 0.00035f }, std::tuple { 0.5f, 0.725f, 0.175f }, std::tuple { 1.0f, 0.95f, 0.35f } })
    {
        const auto p = SignalChain::reverbParametersFor (amount);
        EXPECT_NEAR (p.roomSize, room, 1e-4f);
        EXPECT_NEAR (p.wetLevel, wet, 1e-4f);
        EXPECT_EQ (p.dryLevel, 1.0f);
        EXPECT_EQ (p.damping, 0.45f);
        EXPECT_EQ (p.width, 1.0f);
        EXPECT_EQ (p.freezeMode, 0.0f);
    }
}

TEST (SignalChain, ReverbSwitchedOffFadesOutAndFreezesItsTail)
{
    ChainHarness paused (2, 2), continuous (2, 2);
    const auto burst = signals::noise (4096, 13, 0.5f, 2);
    const auto quiet = signals::silence (4096, 2);
    constexpr int glide = 960; // 20 ms

    for (auto* chain : { &paused, &continuous })
    {
        chain->settings.reverb = 0.8f;
        chain->prepare (48000.0, 512);
        chain->run (burst);
        chain->run (quiet); // past the latency: only the reverb rings
    }

    // Switched off, the reverb rings on through the crossfade out, then holds its tail;
    // switched on, that tail fades in and rings on as if the pause had not been.
    paused.settings.reverb = 0.0f;
    const auto fadingOut = paused.run (quiet);
    paused.settings.reverb = 0.8f;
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

// One bad sample (a NaN, an infinity, or a finite value so large that the spectral frames
// overflow) must not silence the plug-in for good. The chain starts again from a cleared
// state, so that from then on its output is exactly that of a chain freshly prepared at
// that point: a NaN or an infinity is caught in its own block; 1e30 once the frame that
// holds it overflows (within a frame and the vibrato's delay).
TEST (SignalChain, RecoversFromANonFiniteOrAbsurdBurst)
{
    constexpr double rate = 48000.0;
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1e30f };

    struct Burst
    {
        const char* description;
        int offset, length; // within the block that starts the burst
    };

    // 1e30 overflows a frame-based engine's frames (Studio's); an engine that takes it as
    // the (finite) sample it is never needs to recover from it.
    for (int engine = 0; engine < (int) octaveEngines.size(); ++engine)
    for (const auto blockSize : { 64, 480, 512 })
    {
        const Burst bursts[] = { { "first sample", 0, 1 }, { "one sample mid-block", blockSize / 3, 1 },
                                 { "last sample", blockSize - 1, 1 }, { "a whole block", 0, blockSize } };
        const auto burstBlock = (int) (0.6 * rate) / blockSize;
        const auto length = (burstBlock + 4) * blockSize + (int) (0.5 * rate);

        auto input = signals::sine (length, 196.0, rate, 0.3f, 2);
        const auto chord = signals::sine (length, 247.0, rate, 0.2f, 2);
        for (int ch = 0; ch < 2; ++ch)
            input.addFrom (ch, 0, chord, ch, 0, length);

        auto settings = everyStageActive();
        settings.engine = engine;

        for (const auto bad : badValues)
        {
            for (const auto& burst : bursts)
            {
                SCOPED_TRACE (testing::Message() << octaveEngines[(size_t) engine].name << ", " << bad << ", " << burst.description << ", blocks of " << blockSize);
                auto damaged = input;
                for (int i = 0; i < burst.length; ++i)
                    damaged.setSample (0, burstBlock * blockSize + burst.offset + i, bad);

                ChainHarness chain (2, 2);
                chain.settings = settings;
                chain.prepare (rate, blockSize);
                const auto out = chain.run (damaged, { blockSize });

                int lastBadBlock = -1;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < length; ++i)
                        if (! std::isfinite (out.getSample (ch, i)))
                            lastBadBlock = std::max (lastBadBlock, i / blockSize);

                if (std::isfinite (bad) && lastBadBlock < 0)
                    continue; // taken as a sample: nothing to recover from

                auto clearedAfter = burstBlock;
                if (std::isfinite (bad))
                {
                    clearedAfter = lastBadBlock;
                    ASSERT_GE (lastBadBlock, burstBlock);
                    ASSERT_LE ((lastBadBlock - burstBlock) * blockSize, 512 + 288 + 2 * blockSize);
                }
                else
                {
                    ASSERT_LE (lastBadBlock, burstBlock);
                }

                const auto from = (clearedAfter + 1) * blockSize;
                juce::AudioBuffer<float> rest (2, length - from);
                for (int ch = 0; ch < 2; ++ch)
                    rest.copyFrom (ch, 0, input, ch, from, length - from);

                // Freshly prepared, with the glides already at their values.
                ChainHarness fresh (2, 2);
                fresh.settings = settings;
                fresh.prepare (rate, blockSize);
                juce::AudioBuffer<float> empty (2, 0);
                fresh.chain.process (empty, 0, 2, 2, fresh.settings);
                fresh.prepare (rate, blockSize);
                const auto expected = fresh.run (rest, { blockSize });

                EXPECT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.1f);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < rest.getNumSamples(); ++i)
                        ASSERT_EQ (out.getSample (ch, from + i), expected.getSample (ch, i)) << ch << ":" << from + i;
            }
        }
    }
}
