#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The long-term average spectrum of a render, in octave bands: Welch's method with
    8192-point Hann segments overlapping by half, power averaged over the channels, summed
    in each octave band from 62.5 Hz to 16 kHz (edges at 62.5 x 2^k Hz). What the demo
    page compares the engines by, and the tests hold Live to. */
namespace octavebands
{
constexpr int count = 8;
constexpr double lowestEdgeHz = 62.5;
constexpr int segmentLength = 8192;

/** Each band's level in dB (of mean power per segment, so two renders compare directly). */
std::array<double, count> levelsDb (const juce::AudioBuffer<float>& audio, double sampleRate);

/** A band's edges in Hz. */
constexpr double lowEdge (int band) { return lowestEdgeHz * (double) (1 << band); }

/** The largest difference a - b between two sets of levels, with its band. */
struct Difference
{
    double db;
    int band;
};

Difference largestDifference (const std::array<double, count>& a, const std::array<double, count>& b);
} // namespace octavebands
