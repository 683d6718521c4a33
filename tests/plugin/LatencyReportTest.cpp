// The plug-in tells the host the chosen engine's latency from the message thread, however
// the switch reached it.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
} // namespace

// JUCE's latency report takes a lock and calls the host's listeners: it must come from
// the message thread, however the switch reached the processor.
TEST (LatencyReport, TheNewLatencyReachesTheHostFromTheMessageThread)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
            {
                ++reports;
                offMessageThread = offMessageThread || ! juce::MessageManager::existsAndIsCurrentThread();
            }
        }

        std::atomic<int> reports { 0 };
        std::atomic<bool> offMessageThread { false };
    } listener;

    HostHarness host (2, 2);
    host.prepare (rate, 256);
    host.processor().addListener (&listener);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        while (! stop)
        {
            block.clear();
            host.processor().processBlock (block, midi);
        }
    });

    // Every other engine in turn, then back to the first; a report for each change of latency.
    int changes = 0;
    for (size_t step = 1; step <= octaveEngines.size(); ++step)
    {
        const auto row = step % octaveEngines.size();
        const auto latency = octaveEngines[row].latency;
        SCOPED_TRACE (octaveEngines[row].name);
        changes += latency != octaveEngines[step - 1].latency ? 1 : 0;

        // As a VST3 host delivers it: the parameter changes on the audio thread's side.
        host.set (parameterIds::engine, (float) row);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return host.processor().getLatencySamples() == latency; }));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return listener.reports.load() == changes; }));
    }

    stop = true;
    audio.join();
    dispatchPendingMessages();
    host.processor().removeListener (&listener);
    EXPECT_EQ (listener.reports.load(), changes);
    EXPECT_FALSE (listener.offMessageThread.load());
}
