// Voicing changes and state restores arrive on other threads while blocks run. The audio
// thread must only ever run complete coefficient sets, and the result must be the same
// as if each change had landed between two blocks. This suite also runs under
// ThreadSanitizer.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

juce::MemoryBlock savedStateWithVoicing (int index)
{
    TovrelinProcessor p;
    auto* preset = p.apvts.getParameter (parameterIds::preset);
    preset->setValueNotifyingHost (preset->convertTo0to1 ((float) index));
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

} // namespace

TEST (VoicingHandOver, BlocksRunWholeSetsAndMatchAChangeBetweenBlocks)
{
    const auto rate = 48000.0;
    const int blockSize = 64, blocks = 3000;
    const auto input = signals::noise (blockSize * blocks, 17, 0.5f, 2);

    HostHarness live (2, 2);
    setEveryStageActive (live);
    live.set (parameterIds::body, 1.0f);
    live.prepare (rate, blockSize);

    std::atomic<bool> stop { false };
    std::thread editor ([&] {
        for (int i = 0; ! stop; ++i)
        {
            live.processor().updateVoicing (i % 14 - 1);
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
    editor.join();

    ASSERT_EQ (std::count (ran.begin(), ran.end(), -2), 0) << "a block ran a mix of two voicings";
    EXPECT_GT (std::set<int> (ran.begin(), ran.end()).size(), 3u) << "the changes did not reach the audio thread";

    // The same blocks with each change made between two blocks, on one thread.
    HostHarness replay (2, 2);
    setEveryStageActive (replay);
    replay.set (parameterIds::body, 1.0f);
    replay.prepare (rate, blockSize);
    int current = 0;

    for (int b = 0; b < blocks; ++b)
    {
        if (ran[(size_t) b] != current)
            replay.processor().updateVoicing (current = ran[(size_t) b]);

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);

        replay.processor().processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (block.getSample (ch, i), output.getSample (ch, b * blockSize + i)) << "block " << b;
    }
}

TEST (VoicingHandOver, TheLaterCallWinsAcrossThreads)
{
    HostHarness host (2, 2);
    host.prepare (44100.0, 128);
    const auto block = signals::noise (128, 1, 0.5f, 2);

    for (const auto& [first, second] : { std::pair { 3, 7 }, std::pair { 11, 0 }, std::pair { 5, -1 } })
    {
        std::thread editor ([&, first = first] { host.processor().updateVoicing (first); });
        editor.join();
        std::thread restore ([&, second = second] { host.processor().updateVoicing (second); });
        restore.join();

        host.run (block, { 128 });
        EXPECT_EQ (installedVoicing (host.processor()), second);
    }
}

TEST (VoicingHandOver, RestoresAndVoicingChangesWhileBlocksRun)
{
    // Under ThreadSanitizer this is the race check: an editor thread and a state-restore
    // thread against the audio thread for a few seconds.
    HostHarness host (2, 2);
    setEveryStageActive (host);
    host.prepare (48000.0, 256);

    std::vector<juce::MemoryBlock> states;
    for (int v = 0; v < 12; ++v)
        states.push_back (savedStateWithVoicing (v));

    std::atomic<bool> stop { false };
    std::atomic<int> changes { 0 };
    std::thread editor ([&] {
        for (int i = 0; ! stop; ++i, ++changes)
            host.processor().updateVoicing (i % 12);
    });
    std::thread restorer ([&] {
        for (int i = 0; ! stop; ++i, ++changes)
            host.processor().setStateInformation (states[(size_t) i % 12].getData(), (int) states[(size_t) i % 12].getSize());
    });

    const auto input = signals::noise (256, 9, 0.5f, 2);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    const auto until = Clock::now() + std::chrono::seconds (3);
    int blocks = 0;

    while (Clock::now() < until)
    {
        block.makeCopyOf (input, true);
        host.processor().processBlock (block, midi);
        ASSERT_NE (installedVoicing (host.processor()), -2);
        ASSERT_TRUE (std::isfinite (block.getSample (0, 255)));
        ++blocks;
    }

    stop = true;
    editor.join();
    restorer.join();
    EXPECT_GT (blocks, 10);
    EXPECT_GT (changes.load(), 10);
}
