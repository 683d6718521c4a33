#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

/** Test signals, each the same on every run (the random ones take a seed). */
namespace signals
{
juce::AudioBuffer<float> silence (int length, int channels = 1);
juce::AudioBuffer<float> impulse (int length, int position, float amplitude = 1.0f);
juce::AudioBuffer<float> sine (int length, double frequency, double sampleRate, float amplitude, int channels = 1);
juce::AudioBuffer<float> noise (int length, std::uint32_t seed, float amplitude = 0.5f, int channels = 1);

/** The same as one lane of samples, for a stage on its own. */
std::vector<float> noiseLane (int length, std::uint32_t seed, float amplitude = 0.5f);
std::vector<float> constantLane (int length, float value);
} // namespace signals
