/*
 * Tests OctaveEngine, the direct path plus four pitch-shifting PhaseVocoder voices whose levels
 * arrive per block. Direct alone must equal the input delayed by 1536 samples. Each voice must
 * match a bare vocoder stepped sample by sample, whatever the host's block sizes. Voices at or
 * below the level threshold must not run, and must keep their state until turned up again. A
 * vocoder's writePos starts at 1536 and a frame runs every 512 samples, so after n samples it sits
 * at 1536 + n % 512.
 */
#include "dsp/OctaveEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

namespace
{
// Uniform values in [-0.5, 0.5) from a seeded mt19937, so each seed gives the same input on every
// run.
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

    // b counts blocks so the sizes cycle. For example, sizes { 333, 1, 4096 } over 10000 samples
    // give 333, 1, 4096, 333, 1, 4096, 333, 1, then a last block clipped to the 806 samples that
    // remain.
    for (size_t start = 0, b = 0; start < input.size(); ++b)
    {
        const auto n = std::min ((size_t) sizes[b % sizes.size()], input.size() - start);
        engine.process (input.data() + start, out.data() + start, (int) n, levels ((int) b));
        start += n;
    }

    return out;
}

// Constant levels, wrapped as a function that ignores the block index.
std::vector<float> run (OctaveEngine& engine, const std::vector<float>& input, const std::vector<int>& sizes, OctaveEngine::Levels levels)
{
    return run (engine, input, sizes, [levels] (int) { return levels; });
}

// Equal in every field a frame or a sample step changes, so equality means the vocoder did no work
// between the two states.
bool frozen (const PhaseVocoder& v, const PhaseVocoder& snapshotOf)
{
    return v.writePos == snapshotOf.writePos && v.inputFrame == snapshotOf.inputFrame && v.outputFrame == snapshotOf.outputFrame
        && v.outputAccum == snapshotOf.outputAccum && v.sumPhase == snapshotOf.sumPhase && v.lastPhase == snapshotOf.lastPhase;
}

// Copies those six fields into a fresh PhaseVocoder, so a later comparison sees the state as it
// was when the snapshot was taken.
struct Snapshot
{
    explicit Snapshot (const PhaseVocoder& v)
    {
        copy.writePos = v.writePos;
        copy.inputFrame = v.inputFrame;
        copy.outputFrame = v.outputFrame;
        copy.outputAccum = v.outputAccum;
        copy.sumPhase = v.sumPhase;
        copy.lastPhase = v.lastPhase;
    }

    PhaseVocoder copy;
};
} // namespace

TEST (OctaveEngine, PrepareSetsTheLatencyAndTheRatios)
{
    OctaveEngine engine;
    EXPECT_EQ (engine.latencySamples, 0);
    engine.prepare (48000.0, 4096);

    EXPECT_EQ (engine.latencySamples, 1536);
    EXPECT_EQ (engine.voices[0].pitchRatio, 0.25f);
    EXPECT_EQ (engine.voices[1].pitchRatio, 0.5f);
    EXPECT_EQ (engine.voices[2].pitchRatio, 2.0f);
    EXPECT_EQ (engine.voices[3].pitchRatio, 4.0f);
    EXPECT_EQ (engine.directDelay.getDelay(), 1536.0f);
    // The maximum delay is the 1536-sample latency plus 8 samples of headroom.
    EXPECT_EQ (engine.directDelay.getMaximumDelayInSamples(), 1536 + 8);
    EXPECT_GE (engine.voiceBuffer.getNumSamples(), 4096);

    for (const auto& v : engine.voices)
        EXPECT_EQ (v.writePos, 1536);
}

TEST (OctaveEngine, DirectOnlyIsTheInputDelayedAndRunsNoVocoder)
{
    OctaveEngine engine;
    engine.prepare (44100.0, 4096);
    const auto input = noise (10000, 1);
    // Only the direct slot (index 0) is up, so the first 1536 outputs are silence and each later
    // output is the input from 1536 samples earlier.
    const auto out = run (engine, input, { 333, 1, 4096 }, { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f });

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (out[i], i < 1536 ? 0.0f : input[i - 1536]) << i;

    // An unchanged writePos shows no vocoder consumed input while its level was zero.
    for (const auto& v : engine.voices)
        EXPECT_EQ (v.writePos, 1536);
}

TEST (OctaveEngine, EachVoiceAddsItsVocoderAtItsLevel)
{
    const auto input = noise (9000, 2);

    for (size_t voice = 0; voice < 4; ++voice)
    {
        SCOPED_TRACE (voice);
        OctaveEngine engine;
        engine.prepare (48000.0, 4096);
        std::array<float, 4> level {};
        level[voice] = 0.6f;
        // Voice k's level sits in slot k + 1, because slot 0 is the direct path.
        const auto out = run (engine, input, { 256 }, { 0.0f, level[0], level[1], level[2], level[3] });

        PhaseVocoder alone;
        alone.prepare (0, 0, 48000.0);
        alone.pitchRatio = OctaveEngine::pitchRatios[voice];

        // Reference model of one voice: each sample is written at writePos, the output is read
        // 1536 behind it and scaled by 0.6, and reaching fftSize runs a frame and rewinds writePos
        // to keepSize.
        for (size_t i = 0; i < input.size(); ++i)
        {
            const auto p = alone.writePos;
            alone.inputFrame[(size_t) p] = input[i];
            const auto expected = alone.outputFrame[(size_t) (p - alone.keepSize)] * 0.6f;
            if (++alone.writePos == alone.fftSize)
            {
                alone.writePos = alone.keepSize;
                alone.processFrame();
            }

            ASSERT_EQ (out[i], 0.0f + expected) << i;
            // No frame has run within the first 512 samples, so nothing has been synthesised yet.
            if (i < 512)
                ASSERT_EQ (out[i], 0.0f);
        }
    }
}

TEST (OctaveEngine, OutputAndFramesDoNotDependOnTheHostsBlocks)
{
    const auto input = noise (20000, 3);
    const OctaveEngine::Levels levels { 0.3f, 0.0f, 0.0f, 0.9f, 0.0f };

    OctaveEngine a, b;
    a.prepare (48000.0, 4096);
    b.prepare (48000.0, 4096);
    const auto outA = run (a, input, { 512 }, levels);
    const auto outB = run (b, input, { 1, 17, 480, 2000, 3, 64 }, levels);

    EXPECT_EQ (outA, outB);
    // 20000 % 512 = 32, so a's voice stops at writePos 1568.
    EXPECT_EQ (a.voices[2].writePos, 1536 + (int) (input.size() % 512));
    // The chopped run must also leave the vocoder's whole state identical, not only the output.
    EXPECT_TRUE (frozen (b.voices[2], Snapshot (a.voices[2]).copy));
}

TEST (OctaveEngine, LevelAtTheThresholdSkipsTheVoice)
{
    OctaveEngine engine;
    engine.prepare (48000.0, 4096);
    const auto input = noise (2000, 4);

    // A level of exactly 0.00001 counts as off; the next float above it runs the voice. After 2000
    // more samples writePos is 1536 + 464.
    run (engine, input, { 500 }, { 0.0f, 0.00001f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (engine.voices[0].writePos, 1536);

    run (engine, input, { 500 }, { 0.0f, std::nextafter (0.00001f, 1.0f), 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (engine.voices[0].writePos, 1536 + 2000 % 512);
}

TEST (OctaveEngine, AVoiceTurnedDownFreezesAndResumesWhereItStopped)
{
    const auto input = noise (30000, 5);
    const std::vector<int> sizes { 700 };
    // Blocks 10 to 19 (samples 7000 to 13999) turn slot 2, voices[1], down to zero.
    auto sub = [] (int block) { return OctaveEngine::Levels { 0.0f, 0.0f, block >= 10 && block < 20 ? 0.0f : 1.0f, 0.0f, 0.0f }; };

    OctaveEngine engine;
    engine.prepare (48000.0, 4096);
    std::vector<float> out (input.size());
    std::optional<Snapshot> atPause;

    for (int b = 0; b * 700 < (int) input.size(); ++b)
    {
        const auto start = (size_t) b * 700;
        const auto n = std::min<size_t> (700, input.size() - start);

        // Taken before block 10 runs, the last block the voice would have heard.
        if (b == 10)
            atPause.emplace (engine.voices[1]);

        engine.process (input.data() + start, out.data() + start, (int) n, sub (b));

        if (b >= 10 && b < 20)
            ASSERT_TRUE (frozen (engine.voices[1], atPause->copy)) << "block " << b;
    }

    // The same voice fed only the blocks in which it was on.
    std::vector<float> heard (input.begin(), input.begin() + 7000);
    // The reference hears the same 700-sample blocks without the gap, so output 14000 onward lines
    // up with reference index i - 7000.
    heard.insert (heard.end(), input.begin() + 14000, input.end());
    OctaveEngine reference;
    reference.prepare (48000.0, 4096);
    const auto expected = run (reference, heard, sizes, { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });

    for (size_t i = 0; i < 7000; ++i)
        ASSERT_EQ (out[i], expected[i]) << i;
    for (size_t i = 14000; i < input.size(); ++i)
        ASSERT_EQ (out[i], expected[i - 7000]) << i;
}

TEST (OctaveEngine, ABlockOf2000RunsThreeOrFourFrames)
{
    // After each frame the last input sample it saw sits at inputFrame[1535].
    std::vector<float> ramp (2100);
    // Each sample's value is its index plus one, so inputFrame[1535] reveals which sample the last
    // frame ended on.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) (i + 1);

    // From writePos 1536, frames run after 512, 1024, 1536 and 2048 samples fed. The 2000 samples
    // alone reach three of these; 100 + 2000 = 2100 reaches four.
    for (const auto& [lead, frames] : { std::pair { 0, 3 }, std::pair { 100, 4 } })
    {
        SCOPED_TRACE (lead);
        OctaveEngine engine;
        engine.prepare (48000.0, 4096);
        const OctaveEngine::Levels up { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f };
        std::vector<float> out (ramp.size());

        engine.process (ramp.data(), out.data(), lead, up);
        engine.process (ramp.data() + lead, out.data() + lead, 2000, up);

        // Lead 0 gives 0 + 512 + 1024 = 1536, so ramp[1535]. Lead 100 gives 100 + 412 + 1536 =
        // 2048, so ramp[2047].
        const auto lastFrameEnd = lead + (512 - lead) + (frames - 1) * 512; // index after the last frame's final sample
        EXPECT_EQ (engine.voices[2].inputFrame[1535], ramp[(size_t) lastFrameEnd - 1]);
        EXPECT_EQ (engine.voices[2].writePos, 1536 + (lead + 2000) % 512);
    }
}
