// The chain's reverb against JUCE's own, on the same blocks and parameter changes.

#include "dsp/chain/Reverb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

void compareWithJuce (double rate, std::uint32_t seed)
{
    juce::Reverb theirs;
    Reverb ours;
    theirs.setSampleRate (rate);
    ours.prepare (rate);

    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const int blockSizes[] = { 1, 7, 64, 100, 333, 1024, 4096 };
    std::vector<float> left, right, theirLeft, theirRight;
    int played = 0;

    for (int block = 0; played < (int) rate * 4; ++block)
    {
        // New parameters now and then (each change glides over 10 ms in both), freeze
        // among them; a clear once along the way.
        if (block % 5 == 0)
        {
            juce::Reverb::Parameters p;
            p.roomSize = unit (random);
            p.damping = unit (random);
            p.wetLevel = unit (random);
            p.dryLevel = unit (random);
            p.width = unit (random);
            p.freezeMode = block % 35 == 10 ? 1.0f : 0.0f;
            theirs.setParameters (p);
            ours.setParameters (p);
        }

        if (block == 40)
        {
            theirs.reset();
            ours.reset();
        }

        // Bursts of noise and silences long enough for the tail to decay to the smallest
        // numbers.
        const auto n = blockSizes[random() % std::size (blockSizes)];
        const auto loud = (played / (int) rate) % 2 == 0;
        left.resize ((size_t) n);
        right.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = loud ? unit (random) - 0.5f : 0.0f;
            right[(size_t) i] = loud ? unit (random) - 0.5f : 0.0f;
        }

        theirLeft = left;
        theirRight = right;
        theirs.processStereo (theirLeft.data(), theirRight.data(), n);
        ours.process (left.data(), right.data(), n);

        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (sameBits (left[(size_t) i], theirLeft[(size_t) i])) << "left, sample " << played + i;
            ASSERT_TRUE (sameBits (right[(size_t) i], theirRight[(size_t) i])) << "right, sample " << played + i;
        }

        played += n;
    }

    EXPECT_EQ (ours.getParameters().roomSize, theirs.getParameters().roomSize);
}
} // namespace

TEST (Reverb, GivesJucesReverbSampleForSample)
{
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        compareWithJuce (rate, (std::uint32_t) rate);
    }
}

// A host that prepares again at another rate, then goes back: the buffers are sized
// afresh and cleared, as JUCE's are.
TEST (Reverb, FollowsRateChangesAsJucesDoes)
{
    juce::Reverb theirs;
    Reverb ours;
    std::vector<float> left (3000), right (3000);

    for (const auto rate : { 44100.0, 48000.0, 48000.0, 44100.0 })
    {
        theirs.setSampleRate (rate);
        ours.prepare (rate);

        for (int i = 0; i < 3000; ++i)
        {
            left[(size_t) i] = std::sin ((float) i * 0.01f);
            right[(size_t) i] = std::cos ((float) i * 0.013f);
        }

        auto theirLeft = left, theirRight = right;
        theirs.processStereo (theirLeft.data(), theirRight.data(), 3000);
        ours.process (left.data(), right.data(), 3000);

        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE (sameBits (left[(size_t) i], theirLeft[(size_t) i]) && sameBits (right[(size_t) i], theirRight[(size_t) i]))
                << rate << " Hz, sample " << i;
    }
}
