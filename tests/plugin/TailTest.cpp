// The tail the plug-in reports to hosts against the tail its output really has: a 50 ms
// burst of a 220 Hz sine at 0.5, and the time from the burst's end until the output (the
// latency taken out) last reaches -90 dB of its peak.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
double measuredTailSeconds (HostHarness& host, double rate)
{
    const auto burst = (int) (0.05 * rate);
    auto input = signals::silence ((int) (13.0 * rate));
    input.copyFrom (0, 0, signals::sine (burst, 220.0, rate, 0.5f), 0, 0, burst);

    const auto out = host.run (input, { 512 });
    const auto latency = host.processor().getLatencySamples();
    const auto peak = juce::jmax (out.getMagnitude (0, 0, out.getNumSamples()), out.getMagnitude (1, 0, out.getNumSamples()));
    const auto floor = peak * std::pow (10.0f, -90.0f / 20.0f);

    auto last = 0;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = out.getNumSamples() - 1; i > last; --i)
            if (std::abs (out.getSample (ch, i)) > floor)
            {
                last = i;
                break;
            }

    EXPECT_LT (last, out.getNumSamples() - (int) rate) << "the render must outlast the tail";
    return (last - latency - burst) / rate;
}
} // namespace

TEST (Tail, TheReportedTailCoversTheSoundAndNotMuchMore)
{
    for (size_t engine = 0; engine < octaveEngines.size(); ++engine)
    {
        for (const auto rate : { 44100.0, 96000.0 })
        {
            for (const auto reverb : { 0.0f, 0.15f, 0.5f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << octaveEngines[engine].name << ", " << rate << " Hz, reverb " << reverb);
                HostHarness host (1, 2);
                host.set (parameterIds::reverb, reverb);
                host.set (parameterIds::engine, (float) engine);
                host.prepare (rate, 512);

                const auto reported = host.processor().getTailLengthSeconds();
                const auto measured = measuredTailSeconds (host, rate);
                std::printf ("tail, %-6s %6.0f Hz, reverb %4.2f: reported %5.2f s, measured %5.2f s\n", octaveEngines[engine].name, rate, reverb,
                             reported, measured);
                EXPECT_GE (reported, measured);

                // An engine's ringing given in seconds (the Live bank's) is measured for a
                // lone voice, which lies below the playing level by more or less as the
                // voices mix; under reverb it is the reverb that counts.
                if (octaveEngines[engine].ringSeconds == 0.0 || reverb > 0.0f)
                {
                    EXPECT_LE (reported, 1.5 * measured + host.processor().getLatencySamples() / rate);
                }
            }
        }
    }
}

TEST (Tail, FollowsTheReverbAndTheRateAndIsReportedBeforePrepare)
{
    TovrelinProcessor fresh;
    HostHarness defaults;
    defaults.prepare (44100.0, 512);
    EXPECT_DOUBLE_EQ (fresh.getTailLengthSeconds(), defaults.processor().getTailLengthSeconds());

    HostHarness host;
    host.prepare (48000.0, 512);
    auto previous = 0.0;
    for (const auto reverb : { 0.0f, 0.3f, 0.6f, 1.0f })
    {
        host.set (parameterIds::reverb, reverb);
        const auto tail = host.processor().getTailLengthSeconds();
        EXPECT_GT (tail, previous) << reverb;
        previous = tail;
    }

    // Breath noise follows the note envelope down after the input stops.
    host.set (parameterIds::reverb, 0.0f);
    const auto dry = host.processor().getTailLengthSeconds();
    host.set (parameterIds::breath, 0.5f);
    EXPECT_GT (host.processor().getTailLengthSeconds(), dry + 0.5);
}
