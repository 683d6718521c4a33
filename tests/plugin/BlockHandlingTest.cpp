// How the processor takes a host's blocks: blocks of any length, cut to what prepare
// sized; nothing before prepare; prepare again at another rate; host bypass.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct Layout
{
    int inputs, outputs;
};

const Layout layouts[] = { { 2, 2 }, { 1, 1 }, { 1, 2 }, { 2, 1 } };
} // namespace

TEST (HostBlocks, OutputDoesNotDependOnHowTheHostSplitsBlocks)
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

TEST (HostBlocks, BlockBeforePrepareIsSilentAndTouchesNothing)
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

TEST (HostBlocks, KeepsWorkingAfterReleaseAndAfterAPrepareAtAnotherRate)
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

// A host may prepare at a rate the chain cannot run at (0 Hz has been seen, through both
// formats). Prepare returns at once, the plug-in is silent, its tail and latency stay
// finite, and the next prepare at a usable rate brings it back exactly as a fresh one.
// A block size of 0 announces no maximum: the plug-in runs, in pieces of 512.
TEST (HostBlocks, AnOddPrepareLeavesItSilentUntilAUsableOne)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* description;
        double rate;
        int blockSize;
    };

    const Case cases[] = {
        { "0 Hz", 0.0, 512 },       { "a negative rate", -48000.0, 512 }, { "NaN", std::numeric_limits<double>::quiet_NaN(), 512 },
        { "+infinity", inf, 512 },  { "-infinity", -inf, 512 },           { "a block size of 0", 48000.0, 0 },
        { "a negative block size", 48000.0, -5 },
    };

    const auto input = signals::noise (4800, 31, 0.5f, 2);
    HostHarness fresh (2, 2);
    setEveryStageActive (fresh);
    fresh.prepare (48000.0, 512);
    const auto expected = fresh.run (input, { 512 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto usable = std::isfinite (c.rate) && c.rate > 0.0;

        for (const auto preparedBefore : { false, true })
        {
            HostHarness host (2, 2);
            setEveryStageActive (host);
            if (preparedBefore)
                host.prepare (44100.0, 256);

            host.prepare (c.rate, c.blockSize);
            EXPECT_TRUE (std::isfinite (host.processor().getTailLengthSeconds()));
            EXPECT_EQ (host.processor().getLatencySamples(), 1536);

            const auto out = host.run (input, { 512 });
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
            if (! usable)
                EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
            else
                EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.1f);

            HostHarness again (2, 2);
            setEveryStageActive (again);
            again.prepare (c.rate, c.blockSize);
            again.prepare (48000.0, 512);
            const auto restored = again.run (input, { 512 });
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (restored.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
        }
    }
}

// Rates far from the usual keep working: every sample finite, the voices made.
TEST (HostBlocks, RatesFarFromTheUsualStillRun)
{
    for (const auto rate : { 1.0, 100.0, 2.0e6 })
        for (size_t engine = 0; engine < octaveEngines.size(); ++engine)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << octaveEngines[engine].name);
            HostHarness host (2, 2);
            setEveryStageActive (host);
            host.set (parameterIds::engine, (float) engine);
            host.prepare (rate, 512);
            const auto out = host.run (signals::noise (rate < 1000.0 ? 64 : 40000, 5, 0.5f, 2), { 512 });
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << i;
            EXPECT_TRUE (std::isfinite (host.processor().getTailLengthSeconds()));
        }
}
