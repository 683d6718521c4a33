/*
 * Deterministic buffer builders. silence and impulse start from a cleared buffer. sine and noise
 * write every sample of every channel. The lane functions return channel 0, or a constant, as a
 * plain vector for single-stage tests.
 */
#include "Signals.h"

#include <cmath>
#include <random>

namespace signals
{
juce::AudioBuffer<float> silence (int length, int channels)
{
    juce::AudioBuffer<float> b (channels, length);
    // An AudioBuffer is constructed with uninitialised contents, so it has to be cleared.
    b.clear();
    return b;
}

juce::AudioBuffer<float> impulse (int length, int position, float amplitude)
{
    auto b = silence (length);
    // Mono; position must lie in [0, length).
    b.setSample (0, position, amplitude);
    return b;
}

juce::AudioBuffer<float> sine (int length, double frequency, double sampleRate, float amplitude, int channels)
{
    juce::AudioBuffer<float> b (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));

    return b;
}

juce::AudioBuffer<float> noise (int length, std::uint32_t seed, float amplitude, int channels)
{
    // The same seed gives the same samples on each run with the same standard library.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    juce::AudioBuffer<float> b (channels, length);

    // Channels are filled in turn, so channel 1 continues the random stream rather than repeating
    // channel 0.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, uniform (generator));

    return b;
}

std::vector<float> noiseLane (int length, std::uint32_t seed, float amplitude)
{
    const auto b = noise (length, seed, amplitude);
    // Equals channel 0 of noise with the same seed and amplitude.
    return { b.getReadPointer (0), b.getReadPointer (0) + length };
}

std::vector<float> constantLane (int length, float value) { return std::vector<float> ((size_t) length, value); }
} // namespace signals
