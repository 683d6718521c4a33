#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

/** A delay line of floats with no or linear interpolation, for the dry paths, the direct
    voice, the ensemble and the vibrato, which run it on every sample. It keeps
    juce::dsp::DelayLine's buffer, positions and arithmetic, so every sample comes out bit
    for bit as JUCE's would (a test checks it), with its wrap-arounds done by comparison
    instead of an integer division, inline. */
template <typename Interpolation>
class DelayLine
{
    static_assert (std::is_same_v<Interpolation, juce::dsp::DelayLineInterpolationTypes::None>
                   || std::is_same_v<Interpolation, juce::dsp::DelayLineInterpolationTypes::Linear>);

public:
    /** Sizes the line for its channels and longest delay, and clears it. */
    void prepare (int numChannels, int maximumDelayInSamples)
    {
        jassert (numChannels > 0 && maximumDelayInSamples >= 0);
        totalSize = std::max (4, maximumDelayInSamples + 1);
        buffer.assign ((size_t) (numChannels * totalSize), 0.0f);
        writePos.assign ((size_t) numChannels, 0);
        readPos.assign ((size_t) numChannels, 0);
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

    void setDelay (float newDelayInSamples) noexcept
    {
        delay = juce::jlimit (0.0f, (float) getMaximumDelayInSamples(), newDelayInSamples);
        delayInt = static_cast<int> (std::floor (delay));
        delayFrac = delay - (float) delayInt;
    }

    float getDelay() const noexcept { return delay; }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        std::fill (writePos.begin(), writePos.end(), 0);
        std::fill (readPos.begin(), readPos.end(), 0);
    }

    void pushSample (int channel, float sample) noexcept
    {
        auto& position = writePos[(size_t) channel];
        buffer[(size_t) (channel * totalSize + position)] = sample;
        position = position == 0 ? totalSize - 1 : position - 1;
    }

    /** The sample `delayInSamples` pushes ago (the set delay if negative); the read
        position moves on by one unless told not to. */
    float popSample (int channel, float delayInSamples = -1.0f, bool updateReadPointer = true) noexcept
    {
        if (delayInSamples >= 0.0f)
            setDelay (delayInSamples);

        auto& position = readPos[(size_t) channel];
        const auto* samples = buffer.data() + channel * totalSize;
        auto index1 = position + delayInt; // below 2 x totalSize
        float result;

        if constexpr (std::is_same_v<Interpolation, juce::dsp::DelayLineInterpolationTypes::None>)
        {
            result = samples[index1 >= totalSize ? index1 - totalSize : index1];
        }
        else
        {
            auto index2 = index1 + 1;

            if (index2 >= totalSize)
            {
                index1 = index1 >= totalSize ? index1 - totalSize : index1;
                index2 -= totalSize;
            }

            const auto value1 = samples[index1];
            const auto value2 = samples[index2];
            result = value1 + delayFrac * (value2 - value1);
        }

        if (updateReadPointer)
            position = position == 0 ? totalSize - 1 : position - 1;

        return result;
    }

private:
    std::vector<float> buffer; // channel after channel, totalSize samples each
    std::vector<int> writePos, readPos;
    int totalSize = 4;
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
