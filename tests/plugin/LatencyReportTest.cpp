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

    for (const auto& [engine, latency] : { std::pair { 1.0f, 0 }, std::pair { 0.0f, 1536 } })
    {
        // As a VST3 host delivers it: the parameter changes on the audio thread's side.
        host.set (parameterIds::engine, engine);
        for (int wait = 0; wait < 100 && host.processor().getLatencySamples() != latency; ++wait)
            runMessageLoopFor (10);

        EXPECT_EQ (host.processor().getLatencySamples(), latency);
    }

    stop = true;
    audio.join();
    host.processor().removeListener (&listener);
    EXPECT_EQ (listener.reports.load(), 2);
    EXPECT_FALSE (listener.offMessageThread.load());
}
