// The stages' delay line against JUCE's own, on the same pushes and reads.

#include "dsp/maths/DelayLine.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
template <typename Interpolation>
void compareWithJuce (int maximumDelay, int channels, std::uint32_t seed)
{
    juce::dsp::DelayLine<float, Interpolation> theirs { maximumDelay };
    DelayLine<Interpolation> ours;
    theirs.prepare ({ 48000.0, 512, (juce::uint32) channels });
    ours.prepare (channels, maximumDelay);
    theirs.setDelay (maximumDelay * 0.3f);
    ours.setDelay (maximumDelay * 0.3f);

    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f), delay (-2.0f, (float) maximumDelay + 3.0f);

    for (int i = 0; i < 20000; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto x = sample (random);
            theirs.pushSample (ch, x);
            ours.pushSample (ch, x);

            // Reads at the set delay, at new delays (some beyond the ends, clamped), and
            // reads that leave the read position where it is.
            for (int read = 0; read < 3; ++read)
            {
                const auto d = read == 0 ? -1.0f : delay (random);
                const auto update = read != 1;
                ASSERT_EQ (ours.popSample (ch, d, update), theirs.popSample (ch, d, update)) << i << ", channel " << ch << ", delay " << d;
            }
        }

        ASSERT_EQ (ours.getDelay(), theirs.getDelay());

        if (i == 12345)
        {
            theirs.reset();
            ours.reset();
        }
    }

    EXPECT_EQ (ours.getMaximumDelayInSamples(), theirs.getMaximumDelayInSamples());
}
} // namespace

TEST (DelayLine, GivesJucesDelayLineSampleForSample)
{
    for (const auto maximum : { 0, 2, 3, 100, 1544, 2404 })
    {
        SCOPED_TRACE (maximum);
        compareWithJuce<juce::dsp::DelayLineInterpolationTypes::None> (maximum, 2, 1);
        compareWithJuce<juce::dsp::DelayLineInterpolationTypes::Linear> (maximum, 1, 2);
    }
}
