// What the editor shows, what the host records and what the audio thread reads agree, at
// any time and from any thread: voicing writes from other threads land whole at a block
// boundary, the last writer wins everywhere, and the host-facing calls a host makes from
// its own threads while blocks run share nothing unguarded with the audio thread. This
// suite also runs under ThreadSanitizer.

#include "EditorProbe.h"
#include "HostHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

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
    const int blockSize = 64, blocks = 3000;
    const auto input = signals::noise (blockSize * blocks, 17, 0.5f, 2);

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

    // Stream on this thread, noting after each block which set it ran.
    juce::AudioBuffer<float> output (2, input.getNumSamples()), block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<int> ran;

    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);

        live.processor().processBlock (block, midi);
        ran.push_back (installedVoicing (live.processor()));

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }

    stop = true;
    writer.join();

    ASSERT_EQ (std::count (ran.begin(), ran.end(), -2), 0) << "a block ran a mix of two voicings";
    EXPECT_GT (std::set<int> (ran.begin(), ran.end()).size(), 3u) << "the writes did not reach the audio thread";

    // The same blocks with each write made between two blocks, on one thread.
    HostHarness replay (2, 2);
    setEveryStageActive (replay);
    replay.set (parameterIds::body, 1.0f);
    replay.prepare (rate, blockSize);

    for (int b = 0; b < blocks; ++b)
    {
        replay.set (parameterIds::preset, (float) ran[(size_t) b]);

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);

        replay.processor().processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (block.getSample (ch, i), output.getSample (ch, b * blockSize + i)) << "block " << b;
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
    const Write byTheEditor = [&] (int v) { TovrelinEditor::applyVoicing (host.processor(), v); };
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
        runMessageLoopFor (50);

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
        { "engine switches", [] (TovrelinProcessor& p, int step) { setParameter (p, parameterIds::engine, (float) (step % 2)); } },
        { "the editor chooses voicings", [] (TovrelinProcessor& p, int step) { TovrelinEditor::applyVoicing (p, step % 12); }, true },
        { "editor open and close", [] (TovrelinProcessor& p, int)
          {
              std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
              editor->setVisible (true);
          },
          true },
    };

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

        const auto until = Clock::now() + std::chrono::milliseconds (400);
        for (int step = 0; Clock::now() < until; ++step)
        {
            if (c.onTheMessageThread)
            {
                c.call (host.processor(), step);
                ++calls;
            }
            runMessageLoopFor (5);
        }

        stop = true;
        if (caller.joinable())
            caller.join();
        audio.join();
        runMessageLoopFor (50); // the last latency report and editor updates

        EXPECT_TRUE (audio.finite.load());
        EXPECT_GT (audio.blocks.load(), 10);
        EXPECT_GT (calls.load(), 3);
        EXPECT_EQ (host.processor().getLatencySamples(), octaveEngines[(size_t) host.processor().chosenEngine()].latency);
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

    const auto until = Clock::now() + std::chrono::milliseconds (400);
    for (int step = 0; Clock::now() < until; ++step)
    {
        setParameter (host.processor(), parameterIds::engine, (float) (step % 2));
        EXPECT_TRUE (std::isfinite (host.processor().getTailLengthSeconds()));
        editor.reset (host.processor().createEditor());
        runMessageLoopFor (25);
    }

    stop = true;
    preparer.join();
    runMessageLoopFor (50);
    EXPECT_GT (prepares.load(), 3);
}
