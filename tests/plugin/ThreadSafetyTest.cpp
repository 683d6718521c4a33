// What the editor shows, what the host records and what the audio thread reads agree, at
// any time and from any thread: voicing writes from other threads land whole at a block
// boundary, the last writer wins everywhere, and the host-facing calls a host makes from
// its own threads while blocks run share nothing unguarded with the audio thread. This
// suite also runs under ThreadSanitizer.

#include "EditorProbe.h"
#include "HostHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace
{
/** Counts the message thread's timer callbacks at the rate of the editor's and the
    processor's timers: waiting for two more means the timers have run. */
struct TimerTicks : juce::Timer
{
    TimerTicks() { startTimerHz (20); }
    ~TimerTicks() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

/** Blocks on an audio thread of its own until stopped, each one checked as it comes. */
class AudioThread
{
public:
    AudioThread (TovrelinProcessor& p, int blockSize, std::function<void()> afterEachBlock = {})
        : processor (p), thread ([this, blockSize, afterEachBlock]
        {
            const auto input = signals::noise (blockSize, 9, 0.5f, 2);
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            while (! stop)
            {
                block.makeCopyOf (input, true);
                processor.processBlock (block, midi);
                finite = finite && std::isfinite (block.getSample (0, blockSize - 1));
                if (afterEachBlock)
                    afterEachBlock();
                ++blocks;
            }
        })
    {
    }

    ~AudioThread() { join(); }

    void join()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    TovrelinProcessor& processor;
    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };

private:
    std::thread thread;
};
} // namespace

// A host (or an editor, or a restore) writing "preset" on another thread while blocks run:
// every block runs one whole voicing, and the output is what it would be had each write
// landed between two blocks.
TEST (ThreadSafety, VoicingWritesLandWholeBetweenBlocks)
{
    const auto rate = 48000.0;
    const int blockSize = 64, fewestBlocks = 3000, mostBlocks = 300000;
    auto inputOf = [] (int b) { return signals::noise (blockSize, (std::uint32_t) (17 + b), 0.5f, 2); };

    HostHarness live (2, 2);
    setEveryStageActive (live);
    live.set (parameterIds::body, 1.0f);
    live.prepare (rate, blockSize);

    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        for (int i = 0; ! stop; ++i)
        {
            live.set (parameterIds::preset, (float) (i % 12));
            std::this_thread::yield();
        }
    });

    // Stream on this thread, noting after each block which set it ran, until the writes
    // have reached the audio thread several times (mostBlocks is a bound only a hang
    // reaches).
    std::vector<juce::AudioBuffer<float>> outputs;
    juce::MidiBuffer midi;
    std::vector<int> ran;
    std::set<int> seen;

    for (int b = 0; b < mostBlocks && (b < fewestBlocks || seen.size() <= 3); ++b)
    {
        auto block = inputOf (b);
        live.processor().processBlock (block, midi);
        ran.push_back (installedVoicing (live.processor()));
        seen.insert (ran.back());
        outputs.push_back (std::move (block));
    }

    stop = true;
    writer.join();

    ASSERT_EQ (std::count (ran.begin(), ran.end(), -2), 0) << "a block ran a mix of two voicings";
    ASSERT_GT (seen.size(), 3u) << "the writes did not reach the audio thread";

    // The same blocks with each write made between two blocks, on one thread.
    HostHarness replay (2, 2);
    setEveryStageActive (replay);
    replay.set (parameterIds::body, 1.0f);
    replay.prepare (rate, blockSize);

    for (size_t b = 0; b < ran.size(); ++b)
    {
        replay.set (parameterIds::preset, (float) ran[b]);
        auto block = inputOf ((int) b);
        replay.processor().processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (block.getSample (ch, i), outputs[b].getSample (ch, i)) << "block " << b;
    }
}

// Whoever writes the voicing last, from whichever thread, is what the parameter holds, the
// editor's list shows and the filters run.
TEST (ThreadSafety, TheLastWriterWinsEverywhere)
{
    HostHarness host (2, 2);
    host.prepare (44100.0, 128);
    const auto block = signals::noise (128, 1, 0.5f, 2);
    TovrelinEditor editor (host.processor());
    auto* box = &EditorProbe::voicingBox (editor);

    using Write = std::function<void (int)>;
    const Write byTheEditor = [&] (int v) { applyVoicing (host.processor(), v); };
    const Write byTheHost = [&] (int v) { setParameter (host.processor(), parameterIds::preset, (float) v); };
    const Write byARestore = [&] (int v)
    {
        const auto state = stateWithVoicing (v);
        host.processor().setStateInformation (state.getData(), (int) state.getSize());
    };

    struct Case
    {
        const char* description;
        Write first;
        int firstVoicing;
        Write second;
        int secondVoicing;
        bool blockBetween;
    };

    const Case cases[] = {
        { "editor, then host", byTheEditor, 3, byTheHost, 7, false },
        { "host, then editor", byTheHost, 11, byTheEditor, 0, false },
        { "restore, then host", byARestore, 5, byTheHost, 2, false },
        { "host, then restore", byTheHost, 9, byARestore, 4, false },
        { "editor, a block, then host", byTheEditor, 6, byTheHost, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        std::thread ([&] { c.first (c.firstVoicing); }).join();
        if (c.blockBetween)
            host.run (block, { 128 });
        std::thread ([&] { c.second (c.secondVoicing); }).join();
        host.run (block, { 128 });
        EXPECT_TRUE (runMessageLoopUntil ([&] { return box->getSelectedItemIndex() == c.secondVoicing; }));
        dispatchPendingMessages();

        EXPECT_EQ (juce::roundToInt (host.get (parameterIds::preset)), c.secondVoicing);
        EXPECT_EQ (installedVoicing (host.processor()), c.secondVoicing);
        EXPECT_EQ (box->getSelectedItemIndex(), c.secondVoicing);
    }
}

// Each call a host makes from its own threads, over and over while blocks run on an audio
// thread and the message thread runs its timers. Under ThreadSanitizer this is the race
// check; here, that blocks stay sound and the calls do what they say.
TEST (ThreadSafety, HostCallsWhileBlocksRun)
{
    std::vector<juce::MemoryBlock> states;
    for (int v = 0; v < 12; ++v)
        states.push_back (stateWithVoicing (v));

    struct Case
    {
        const char* description;
        std::function<void (TovrelinProcessor&, int step)> call; // on a thread of its own
        bool onTheMessageThread = false;
    };

    const Case cases[] = {
        { "the tail", [] (TovrelinProcessor& p, int) { EXPECT_TRUE (std::isfinite (p.getTailLengthSeconds())); } },
        { "state save and restore", [&] (TovrelinProcessor& p, int step)
          {
              juce::MemoryBlock saved;
              p.getStateInformation (saved);
              const auto& state = states[(size_t) step % states.size()];
              p.setStateInformation (state.getData(), (int) state.getSize());
          } },
        { "parameter writes", [] (TovrelinProcessor& p, int step)
          {
              std::mt19937 random ((unsigned) step);
              for (const auto& spec : parameterTable)
                  if (spec.automatable)
                      p.apvts.getParameter (spec.id)->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
          } },
        { "engine switches", [] (TovrelinProcessor& p, int step) { setParameter (p, parameterIds::engine, (float) ((size_t) step % octaveEngines.size())); } },
        { "the editor chooses voicings", [] (TovrelinProcessor& p, int step) { applyVoicing (p, step % 12); }, true },
        { "editor open and close", [] (TovrelinProcessor& p, int)
          {
              std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
              editor->setVisible (true);
          },
          true },
    };

    constexpr int fewestCalls = 20, fewestBlocks = 200;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        HostHarness host (2, 2);
        setEveryStageActive (host);
        host.prepare (48000.0, 256);
        std::unique_ptr<juce::AudioProcessorEditor> openEditor (host.processor().createEditor());

        AudioThread audio (host.processor(), 256);
        std::atomic<bool> stop { false };
        std::atomic<int> calls { 0 };
        std::thread caller;
        if (! c.onTheMessageThread)
            caller = std::thread ([&] { for (int step = 0; ! stop; ++step, ++calls) c.call (host.processor(), step); });

        // Until the calls and the blocks have overlapped many times over: counts, not time
        // (the message loop runs between the calls, so that timers and updates run too).
        const auto overlapped = [&] { return calls >= fewestCalls && audio.blocks >= fewestBlocks; };
        EXPECT_TRUE (runMessageLoopUntil ([&]
        {
            if (c.onTheMessageThread && ! overlapped())
            {
                c.call (host.processor(), calls);
                ++calls;
            }
            return overlapped();
        }));

        stop = true;
        if (caller.joinable())
            caller.join();
        audio.join();

        // The last latency report and editor updates.
        const auto& chosen = octaveEngines[(size_t) host.processor().chosenEngine()];
        EXPECT_TRUE (runMessageLoopUntil ([&] { return host.processor().getLatencySamples() == chosen.latency; }));
        dispatchPendingMessages();

        EXPECT_TRUE (audio.finite.load());
    }
}

// A host preparing again on its own thread (never while blocks run) while the window is
// open, the timer reports engine switches and the host asks for the tail.
TEST (ThreadSafety, PreparesWhileTheEditorAndTheTimerRun)
{
    HostHarness host (2, 2);
    host.prepare (48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor (host.processor().createEditor());

    std::atomic<bool> stop { false };
    std::atomic<int> prepares { 0 };
    std::thread preparer ([&] {
        for (int i = 0; ! stop; ++i, ++prepares)
            host.prepare (i % 2 == 0 ? 44100.0 : 96000.0, 256);
    });

    // Each step switches the engine, asks for the tail, opens a new editor and lets the
    // timers run twice; as many steps as it takes for prepares to have come several times.
    TimerTicks timers;
    constexpr int fewestSteps = 8, fewestPrepares = 8;
    for (int step = 0; step < fewestSteps || prepares < fewestPrepares; ++step)
    {
        setParameter (host.processor(), parameterIds::engine, (float) ((size_t) step % octaveEngines.size()));
        EXPECT_TRUE (std::isfinite (host.processor().getTailLengthSeconds()));
        editor.reset (host.processor().createEditor());
        const auto ticks = timers.ticks;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return timers.ticks >= ticks + 2; })) << "step " << step;
    }

    stop = true;
    preparer.join();
    const auto& chosen = octaveEngines[(size_t) host.processor().chosenEngine()];
    EXPECT_TRUE (runMessageLoopUntil ([&] { return host.processor().getLatencySamples() == chosen.latency; }));
    EXPECT_GE (prepares.load(), fewestPrepares);
}
