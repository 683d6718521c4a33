#include "HostHarness.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

struct Layout
{
    int inputs, outputs;
};

const Layout layouts[] = { { 2, 2 }, { 1, 1 }, { 1, 2 }, { 2, 1 } };
} // namespace

TEST (BlockDriver, ImpulseAtMixZeroArrivesAfterTheLatencyTimesOutputGain)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << layout.inputs << " in, " << layout.outputs << " out");
            HostHarness host (layout.inputs, layout.outputs);
            host.set (parameterIds::mix, 0.0f);
            host.set (parameterIds::outGain, 6.0f);
            host.prepare (rate, 480);

            const int at = 3000; // after the first block's fade-in
            const auto out = host.run (signals::impulse (at + 1536 + 600, at), { 480 });
            const auto gain = host.get (parameterIds::outGain) == 6.0f ? dbToGain (6.0f) : 0.0f;

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
            {
                for (int i = 0; i < at + 1536; ++i)
                    ASSERT_EQ (out.getSample (ch, i), 0.0f) << "sample " << i;

                EXPECT_FLOAT_EQ (out.getSample (ch, at + 1536), gain);
                EXPECT_NEAR (out.getSample (ch, at + 1537), -0.0025f * gain, 1e-7f); // the DC blocker's answer
            }
        }
    }
}

// With mix at 0 the output is the input through the input gain, the DC blocker (a zero
// at DC and a pole at 0.9975, about 19 Hz at 48 kHz) and an open gate, delayed by 1536
// samples and scaled by the output gain. For a steady sine that is the same sine scaled
// and shifted by the blocker's response, worked out here in closed form.
TEST (BlockDriver, MixZeroIsTheConditionedInputDelayed)
{
    constexpr double rate = 48000.0;

    for (const auto hz : { 10.0, 19.1, 100.0, 1000.0 })
    {
        SCOPED_TRACE (hz);
        HostHarness host (2, 2);
        host.set (parameterIds::mix, 0.0f);
        host.set (parameterIds::inGain, 4.5f);
        host.set (parameterIds::outGain, -7.0f);
        host.prepare (rate, 256);

        const auto input = signals::sine (96000, hz, rate, 0.1f);
        const auto out = host.run (input, { 256 });

        const auto w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
        const auto z = std::polar (1.0, -w);
        const auto response = (1.0 - z) / (1.0 - 0.9975 * z);
        const auto amplitude = 0.1 * std::pow (10.0, (4.5 - 7.0) / 20.0) * std::abs (response);

        for (int n = 1536 + 48000; n < input.getNumSamples(); ++n) // the blocker's transient long gone
            ASSERT_NEAR (out.getSample (0, n), amplitude * std::sin (w * (n - 1536) + std::arg (response)), 2e-6) << n;

        if (hz == 19.1) // the corner: 3 dB down
        {
            EXPECT_NEAR (20.0 * std::log10 (std::abs (response)), -3.0, 0.05);
        }
    }
}

TEST (BlockDriver, FirstBlockAfterConstructionFadesIn)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto ramp = (int) std::floor (0.02 * rate);

        HostHarness host (1, 1);
        host.set (parameterIds::mix, 0.0f);
        host.prepare (rate, 64);

        const int at = 100;
        const auto out = host.run (signals::impulse (4096, at), { 64 });
        EXPECT_NEAR (out.getSample (0, at + 1536), (float) (at + 1) / (float) ramp, 1e-5f);
        EXPECT_FLOAT_EQ (ProcessorProbe::inGain (host.processor()), 1.0f);

        // A second prepare jumps to the targets: no ramp.
        host.prepare (rate, 64);
        const auto again = host.run (signals::impulse (4096, at), { 64 });
        EXPECT_EQ (again.getSample (0, at + 1536), 1.0f);
    }
}

TEST (BlockDriver, StereoInputIsAveraged)
{
    const auto input = signals::noise (12000, 11, 0.4f);
    HostHarness mono (1, 2), stereo (2, 2);

    for (auto* host : { &mono, &stereo })
    {
        setEveryStageActive (*host);
        host->prepare (44100.0, 512);
    }

    const auto a = mono.run (input);
    const auto b = stereo.run (input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << ":" << i;
}

TEST (BlockDriver, MonoOutputCarriesTheLeftSideAndClearsTheRest)
{
    const auto input = signals::noise (8000, 3, 0.4f, 2);
    HostHarness stereoOut (2, 2), monoOut (2, 1);

    for (auto* host : { &stereoOut, &monoOut })
    {
        host->set (parameterIds::ensemble, 1.0f); // makes left and right differ
        host->prepare (48000.0, 500);
    }

    const auto a = stereoOut.run (input, { 500 });
    const auto b = monoOut.run (input, { 500 });

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (b.getSample (0, i), a.getSample (0, i)) << i;

    // Channel 1 of the host's buffer is not an output here: it must come back cleared.
    juce::AudioBuffer<float> block (2, 500);
    block.copyFrom (0, 0, input, 0, 0, 500);
    block.copyFrom (1, 0, input, 1, 0, 500);
    juce::MidiBuffer midi;
    monoOut.processor().processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (1, 0, 500), 0.0f);
}

TEST (BlockDriver, NoInputGivesSilenceThroughTheWholeChain)
{
    HostHarness host (0, 2);
    setEveryStageActive (host);
    host.set (parameterIds::breath, 1.0f);
    host.prepare (48000.0, 256);

    const auto out = host.run (signals::noise (10000, 5), { 256 });
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

TEST (BlockDriver, ConstantInputIsRemoved)
{
    HostHarness host (1, 1);
    host.set (parameterIds::mix, 0.0f);
    host.prepare (48000.0, 512);

    juce::AudioBuffer<float> dc (1, 48000);
    juce::FloatVectorOperations::fill (dc.getWritePointer (0), 0.5f, dc.getNumSamples());
    const auto out = host.run (dc);

    EXPECT_GT (out.getMagnitude (0, 1536, 2000), 0.1f);
    EXPECT_LT (out.getMagnitude (0, 12000, 2000), 1e-4f);
    EXPECT_EQ (out.getMagnitude (0, 44000, 4000), 0.0f); // the gate has closed
}

TEST (BlockDriver, QuietInputLeavesExactZerosWithEveryStageOn)
{
    HostHarness host (2, 2);
    setEveryStageActive (host);
    host.set (parameterIds::inGain, 0.0f);
    host.set (parameterIds::breath, 1.0f);
    host.prepare (44100.0, 512);

    // A level that never takes the gate past 0.0009.
    const auto out = host.run (signals::sine (44100, 440.0, 44100.0, 0.0007f, 2));
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

TEST (BlockDriver, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    const auto input = signals::noise (30000, 99, 0.5f, 2);
    const std::vector<std::vector<int>> splits { { 512 }, { 1, 17, 480, 2000, 64, 3 }, { 4096 }, { 31, 7 } };
    std::vector<juce::AudioBuffer<float>> outputs;

    for (const auto& split : splits)
    {
        HostHarness host (2, 2);
        setEveryStageActive (host);
        host.prepare (48000.0, 512);
        outputs.push_back (host.run (input, split));
    }

    for (size_t s = 1; s < outputs.size(); ++s)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (outputs[s].getSample (ch, i), outputs[0].getSample (ch, i)) << "split " << s << ", " << ch << ":" << i;
}

TEST (BlockDriver, EmptyBlockOnlyMovesTheSmootherTargets)
{
    const auto input = signals::noise (4096, 21, 0.5f, 2);
    juce::AudioBuffer<float> first (2, 2048), second (2, 2048);
    first.copyFrom (0, 0, input, 0, 0, 2048);
    first.copyFrom (1, 0, input, 1, 0, 2048);
    second.copyFrom (0, 0, input, 0, 2048, 2048);
    second.copyFrom (1, 0, input, 1, 2048, 2048);

    HostHarness withEmpty (2, 2), without (2, 2);
    juce::AudioBuffer<float> outA, outB;

    for (auto* host : { &withEmpty, &without })
    {
        setEveryStageActive (*host);
        host->prepare (48000.0, 2048);
        host->run (first, { 2048 });
        host->set (parameterIds::outGain, 5.0f);
        host->set (parameterIds::mix, 0.3f);
    }

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    withEmpty.processor().processBlock (empty, midi);
    EXPECT_FLOAT_EQ (ProcessorProbe::outGainTarget (withEmpty.processor()), dbToGain (5.0f));
    EXPECT_FLOAT_EQ (ProcessorProbe::mixTarget (withEmpty.processor()), 0.3f);

    outA = withEmpty.run (second, { 2048 });
    outB = without.run (second, { 2048 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (outA.getSample (ch, i), outB.getSample (ch, i));
}

TEST (BlockDriver, BlockBeforePrepareIsSilentAndTouchesNothing)
{
    const auto input = signals::noise (6000, 8, 0.5f, 2);
    HostHarness early (2, 2), fresh (2, 2);

    const auto before = early.run (input, { 512 });
    EXPECT_EQ (before.getMagnitude (0, before.getNumSamples()), 0.0f);
    EXPECT_EQ (before.getMagnitude (1, 0, before.getNumSamples()), 0.0f);

    early.prepare (48000.0, 512);
    fresh.prepare (48000.0, 512);
    const auto a = early.run (input);
    const auto b = fresh.run (input);

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
}

TEST (BlockDriver, KeepsWorkingAfterReleaseAndAfterAPrepareAtAnotherRate)
{
    HostHarness host (2, 2);
    setEveryStageActive (host);
    host.prepare (44100.0, 256);
    host.run (signals::noise (5000, 1, 0.5f, 2), { 256 });

    host.processor().releaseResources();
    auto out = host.run (signals::noise (5000, 2, 0.5f, 2), { 256 });
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f);

    host.prepare (96000.0, 1024);
    out = host.run (signals::noise (20000, 3, 0.5f, 2), { 1024, 3000 });
    EXPECT_EQ (host.processor().getLatencySamples(), 1536);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
}

TEST (HostBypass, KeepsTheReportedLatency)
{
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (testing::Message() << layout.inputs << " in, " << layout.outputs << " out");
        HostHarness host (layout.inputs, layout.outputs);
        host.prepare (48000.0, 128);

        const auto out = host.run (signals::impulse (4000, 100, 0.75f), { 128, 17 }, true);

        for (int ch = 0; ch < layout.outputs; ++ch)
        {
            const auto carriesInput = ch < layout.inputs;
            EXPECT_EQ (out.getSample (ch, 100 + 1536), carriesInput ? 0.75f : 0.0f);
            EXPECT_EQ (out.getMagnitude (ch, 0, 100 + 1536), 0.0f);
            EXPECT_EQ (out.getMagnitude (ch, 100 + 1537, 4000 - 1637), 0.0f);
        }
    }
}

TEST (HostBypass, SwitchingMidStreamKeepsTheAlignment)
{
    HostHarness host (2, 2);
    host.set (parameterIds::mix, 0.0f); // the processed output is then the dry path
    host.prepare (48000.0, 256);

    // Blocks of 256: processing for blocks 0-15, bypassed for 16-31, processing again after.
    const int toBypass = 16 * 256, backOn = 32 * 256;
    auto input = signals::silence (48 * 256);
    const int enteringWhileProcessing = toBypass - 300;  // comes out while bypassed
    const int enteringWhileBypassed = backOn - 1000;     // comes out while processing
    input.setSample (0, enteringWhileProcessing, 0.5f);
    input.setSample (0, enteringWhileBypassed, 0.25f);

    const auto out = host.runWithHook (input, { 256 }, [&] (int block, int) { return block >= 16 && block < 32; });

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (out.getSample (ch, enteringWhileProcessing + 1536), 0.5f);
        EXPECT_EQ (out.getSample (ch, enteringWhileProcessing + 1535), 0.0f);

        // Through the dry path: the DC blocker passes an impulse's first sample whole, on
        // top of the tiny tail the first impulse left in it.
        EXPECT_NEAR (out.getSample (ch, enteringWhileBypassed + 1536), 0.25f, 1e-5f);
        EXPECT_NEAR (out.getSample (ch, enteringWhileBypassed + 1535), 0.0f, 1e-5f);
    }
}

// One bad sample from the host (a NaN, an infinity, or a finite value so large that the
// spectral frames overflow) must not silence the plug-in for good. The chain starts again
// from a cleared state, so that from then on its output is exactly that of a processor
// freshly prepared at that point: a NaN or an infinity is caught in its own block; 1e30
// once the frame that holds it overflows (within a frame and the vibrato's delay).
TEST (BlockDriver, RecoversFromANonFiniteOrAbsurdBurst)
{
    constexpr double rate = 48000.0;
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1e30f };

    struct Burst
    {
        const char* description;
        int offset, length; // within the block that starts the burst
    };

    // 1e30 overflows the Studio engine's frames; the Live engine takes it as the (finite)
    // sample it is, so only the non-finite ones reach its recovery.
    for (const auto engine : { 0.0f, 1.0f })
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

        for (const auto bad : badValues)
        {
            if (engine == 1.0f && std::isfinite (bad))
                continue;

            for (const auto& burst : bursts)
            {
                SCOPED_TRACE (testing::Message() << engineNames[(size_t) engine] << ", " << bad << ", " << burst.description << ", blocks of " << blockSize);
                auto damaged = input;
                for (int i = 0; i < burst.length; ++i)
                    damaged.setSample (0, burstBlock * blockSize + burst.offset + i, bad);

                HostHarness host (2, 2);
                setEveryStageActive (host);
                host.set (parameterIds::engine, engine);
                host.prepare (rate, blockSize);
                const auto out = host.run (damaged, { blockSize });

                int lastBadBlock = -1;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < length; ++i)
                        if (! std::isfinite (out.getSample (ch, i)))
                            lastBadBlock = std::max (lastBadBlock, i / blockSize);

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

                // Freshly prepared, with the smoothers already at their targets.
                HostHarness fresh (2, 2);
                setEveryStageActive (fresh);
                fresh.set (parameterIds::engine, engine);
                fresh.prepare (rate, blockSize);
                juce::AudioBuffer<float> empty (2, 0);
                juce::MidiBuffer midi;
                fresh.processor().processBlock (empty, midi);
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
