#include "VocoderProbe.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>
#include <random>

namespace
{
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> v ((size_t) n);
    for (auto& s : v)
        s = uniform (generator);
    return v;
}

// Runs the stack over `input` in blocks cycling through `sizes`, with levels per block.
std::vector<float> run (OctaveEngine& engine, const std::vector<float>& input, const std::vector<int>& sizes,
                        const std::function<OctaveEngine::Levels (int block)>& levels)
{
    std::vector<float> out (input.size());

    for (size_t start = 0, b = 0; start < input.size(); ++b)
    {
        const auto n = std::min ((size_t) sizes[b % sizes.size()], input.size() - start);
        engine.process (input.data() + start, out.data() + start, (int) n, levels ((int) b));
        start += n;
    }

    return out;
}

std::vector<float> run (OctaveEngine& engine, const std::vector<float>& input, const std::vector<int>& sizes, OctaveEngine::Levels levels)
{
    return run (engine, input, sizes, [levels] (int) { return levels; });
}

using State = VocoderProbe::StreamState;
} // namespace

TEST (OctaveEngine, PrepareSetsTheLatencyAndTheRatios)
{
    OctaveEngine engine;
    EXPECT_EQ (engine.getLatencySamples(), 0);
    engine.prepare (48000.0);

    EXPECT_EQ (engine.getLatencySamples(), 1536);
    EXPECT_EQ (engine.getVoice (0).getPitchRatio(), 0.25f);
    EXPECT_EQ (engine.getVoice (1).getPitchRatio(), 0.5f);
    EXPECT_EQ (engine.getVoice (2).getPitchRatio(), 2.0f);
    EXPECT_EQ (engine.getVoice (3).getPitchRatio(), 4.0f);

    for (size_t v = 0; v < 4; ++v)
        EXPECT_EQ (engine.getVoice (v).getWritePosition(), 1536);
}

TEST (OctaveEngine, DirectOnlyIsTheInputDelayedAndRunsNoVocoder)
{
    OctaveEngine engine;
    engine.prepare (44100.0);
    const auto input = noise (10000, 1);
    const auto out = run (engine, input, { 333, 1, 4096 }, { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f });

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (out[i], i < 1536 ? 0.0f : input[i - 1536]) << i;

    for (size_t v = 0; v < 4; ++v)
        EXPECT_EQ (engine.getVoice (v).getWritePosition(), 1536);
}

TEST (OctaveEngine, EachVoiceAddsItsVocoderAtItsLevel)
{
    const auto input = noise (9000, 2);

    for (size_t voice = 0; voice < 4; ++voice)
    {
        SCOPED_TRACE (voice);
        OctaveEngine engine;
        engine.prepare (48000.0);
        std::array<float, 4> level {};
        level[voice] = 0.6f;
        const auto out = run (engine, input, { 256 }, { 0.0f, level[0], level[1], level[2], level[3] });

        PhaseVocoder alone;
        alone.prepare (48000.0);
        alone.setPitchRatio (OctaveEngine::pitchRatios[voice]);

        for (size_t i = 0; i < input.size(); ++i)
        {
            float shifted;
            alone.process (&input[i], &shifted, 1);
            const auto expected = shifted * 0.6f;

            ASSERT_EQ (out[i], 0.0f + expected) << i;
            if (i < 512)
            {
                ASSERT_EQ (out[i], 0.0f);
            }
        }
    }
}

TEST (OctaveEngine, OutputAndFramesDoNotDependOnTheHostsBlocks)
{
    const auto input = noise (20000, 3);
    const OctaveEngine::Levels levels { 0.3f, 0.0f, 0.0f, 0.9f, 0.0f };

    OctaveEngine a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    const auto outA = run (a, input, { 512 }, levels);
    const auto outB = run (b, input, { 1, 17, 480, 2000, 3, 64 }, levels);

    EXPECT_EQ (outA, outB);
    EXPECT_EQ (a.getVoice (2).getWritePosition(), 1536 + (int) (input.size() % 512));
    EXPECT_TRUE (State (b.getVoice (2)) == State (a.getVoice (2)));
}

TEST (OctaveEngine, LevelAtTheThresholdSkipsTheVoice)
{
    OctaveEngine engine;
    engine.prepare (48000.0);
    const auto input = noise (2000, 4);

    run (engine, input, { 500 }, { 0.0f, 0.00001f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (engine.getVoice (0).getWritePosition(), 1536);

    run (engine, input, { 500 }, { 0.0f, std::nextafter (0.00001f, 1.0f), 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (engine.getVoice (0).getWritePosition(), 1536 + 2000 % 512);
}

TEST (OctaveEngine, AVoiceTurnedDownFreezesAndResumesWhereItStopped)
{
    // Turned down at block 10, the voice glides to silence over blocks 10 and 11 (960
    // samples in blocks of 700), is frozen from block 12 and comes back at block 20.
    const auto input = noise (30000, 5);
    const std::vector<int> sizes { 700 };
    auto sub = [] (int block) { return OctaveEngine::Levels { 0.0f, 0.0f, block >= 10 && block < 20 ? 0.0f : 1.0f, 0.0f, 0.0f }; };
    auto runs = [] (int block) { return block < 12 || block >= 20; };

    OctaveEngine engine;
    engine.prepare (48000.0);
    std::vector<float> out (input.size());
    std::optional<State> atPause;

    for (int b = 0; b * 700 < (int) input.size(); ++b)
    {
        const auto start = (size_t) b * 700;
        const auto n = std::min<size_t> (700, input.size() - start);

        if (b == 12)
            atPause.emplace (engine.getVoice (1));

        engine.process (input.data() + start, out.data() + start, (int) n, sub (b));

        if (! runs (b))
        {
            ASSERT_TRUE (State (engine.getVoice (1)) == *atPause) << "block " << b;
        }
    }

    // The same voice fed only the blocks in which it ran, with the same levels.
    std::vector<float> heard (input.begin(), input.begin() + 8400);
    heard.insert (heard.end(), input.begin() + 14000, input.end());
    OctaveEngine reference;
    reference.prepare (48000.0);
    const auto expected = run (reference, heard, sizes, [&] (int block) { return sub (block < 12 ? block : block + 8); });

    for (size_t i = 0; i < 8400; ++i)
        ASSERT_EQ (out[i], expected[i]) << i;
    for (size_t i = 8400; i < 14000; ++i)
        ASSERT_EQ (out[i], 0.0f) << i;
    for (size_t i = 14000; i < input.size(); ++i)
        ASSERT_EQ (out[i], expected[i - 5600]) << i;
}

TEST (OctaveEngine, ABlockOf2000RunsThreeOrFourFrames)
{
    // After each frame the last input sample it saw sits at inputFrame[1535].
    std::vector<float> ramp (2100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) (i + 1);

    for (const auto& [lead, frames] : { std::pair { 0, 3 }, std::pair { 100, 4 } })
    {
        SCOPED_TRACE (lead);
        OctaveEngine engine;
        engine.prepare (48000.0);
        const OctaveEngine::Levels up { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f };
        std::vector<float> out (ramp.size());

        engine.process (ramp.data(), out.data(), lead, up);
        engine.process (ramp.data() + lead, out.data() + lead, 2000, up);

        const auto lastFrameEnd = lead + (512 - lead) + (frames - 1) * 512; // index after the last frame's final sample
        EXPECT_EQ (VocoderProbe::inputFrame (engine.getVoice (2))[1535], ramp[(size_t) lastFrameEnd - 1]);
        EXPECT_EQ (engine.getVoice (2).getWritePosition(), 1536 + (lead + 2000) % 512);
    }
}

// Voices that have streamed alike share each frame's analysis; a voice paused for a while
// analyses on its own, and joins the others again once its frame and phases match theirs
// (after a pause of whole hops). Either way the output must be, to the bit, that of four
// vocoders each fed only the blocks in which its voice was on.
TEST (OctaveEngine, SharedAnalysisGivesWhatSeparateVocodersGive)
{
    constexpr int block = 256;
    const auto input = noise (200 * block, 9);

    // A voice turned down glides to silence over four blocks (960 samples), then sits out.
    // Voice 1 sits out 8 blocks (four hops: it can rejoin), voice 3 three blocks (a hop and
    // a half: it cannot), voice 0 is off throughout.
    auto isOn = [] (size_t voice, int b)
    {
        switch (voice)
        {
            case 0: return false;
            case 1: return b < 40 || b >= 52;
            case 3: return b < 60 || b >= 67;
            default: return true;
        }
    };
    const std::array<float, 4> onLevel { 0.0f, 0.6f, 0.5f, 0.4f };
    auto levels = [&] (int b)
    {
        const auto level = [&] (size_t v) { return isOn (v, b) ? onLevel[v] : 0.0f; };
        return OctaveEngine::Levels { 0.3f, level (0), level (1), level (2), level (3) };
    };

    OctaveEngine engine;
    engine.prepare (48000.0);
    std::vector<float> out (input.size());
    std::vector<bool> shared13, shared12;

    for (int b = 0; b * block < (int) input.size(); ++b)
    {
        engine.process (input.data() + b * block, out.data() + b * block, block, levels (b));
        shared12.push_back (VocoderProbe::shareAnalysis (engine, 1, 2));
        shared13.push_back (VocoderProbe::shareAnalysis (engine, 1, 3));
    }

    // Four separate vocoders, each fed the blocks in which its voice ran (on, or gliding
    // to silence), scaled by its level gliding linearly over 20 ms, and the sum in the
    // stack's order.
    std::array<PhaseVocoder, 4> separate;
    std::array<std::vector<float>, 4> voiceOut, voiceLevel;
    for (size_t v = 0; v < 4; ++v)
    {
        separate[v].prepare (48000.0);
        separate[v].setPitchRatio (OctaveEngine::pitchRatios[v]);
        voiceOut[v].assign (input.size(), 0.0f);
        voiceLevel[v].assign (input.size(), 0.0f);

        juce::SmoothedValue<float> level;
        level.reset (48000.0, 0.02);
        level.setCurrentAndTargetValue (isOn (v, 0) ? onLevel[v] : 0.0f);

        for (int b = 0; b * block < (int) input.size(); ++b)
        {
            level.setTargetValue (isOn (v, b) ? onLevel[v] : 0.0f);
            if (std::max (level.getCurrentValue(), level.getTargetValue()) <= OctaveEngine::silentLevel)
            {
                level.skip (block);
                continue;
            }

            separate[v].process (input.data() + b * block, voiceOut[v].data() + b * block, block);
            for (int i = b * block; i < (b + 1) * block; ++i)
                voiceLevel[v][(size_t) i] = level.getNextValue();
        }
    }

    for (size_t i = 0; i < input.size(); ++i)
    {
        auto expected = (i < 1536 ? 0.0f : input[i - 1536]) * 0.3f;
        for (size_t v = 0; v < 4; ++v)
            if (voiceLevel[v][i] != 0.0f || voiceOut[v][i] != 0.0f)
                expected += voiceOut[v][i] * voiceLevel[v][i];

        ASSERT_EQ (out[i], expected) << i;
    }

    EXPECT_TRUE (shared12[39]);
    EXPECT_FALSE (shared12[44]);
    EXPECT_FALSE (shared12[54]);  // back on, but its frame still holds what it heard before
    EXPECT_TRUE (shared12.back()); // in step again
    EXPECT_FALSE (shared13.back()); // a hop and a half behind for good
}
