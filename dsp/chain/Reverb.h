#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The chain's stereo reverb: Freeverb (Jezar at Dreampoint) as juce::Reverb builds it,
    eight combs and four all-passes per side, with the same smoothing and the same
    arithmetic (its anti-denormal rounding included), so every sample comes out bit for
    bit as juce::Reverb's stereo processing would (a test checks it). It runs a stretch
    of samples at a time instead of one: a stretch never longer than the shortest buffer,
    so each comb's and all-pass's reads for the stretch are known before it starts. The
    sixteen combs then step side by side in a loop that vectorises, the all-passes run
    over the stretch as vector arithmetic, and no integer division is left. */
class Reverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    // Freeverb's scaling of the parameters, as juce::Reverb applies it.
    static constexpr float wetScaleFactor = 3.0f, dryScaleFactor = 2.0f;
    static constexpr float roomScaleFactor = 0.28f, roomOffset = 0.7f, dampScaleFactor = 0.4f;

    static constexpr float feedbackFor (float roomSize) noexcept { return roomSize * roomScaleFactor + roomOffset; }

    /** How long the tail takes to fall by `decibels` at a room size. */
    static double secondsToFall (double decibels, float roomSize, double sampleRate) noexcept;

    Reverb();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters (const Parameters& newParameters) noexcept;

    /** Sizes the buffers for the rate and clears them. */
    void prepare (double sampleRate);

    /** Clears the buffers. */
    void reset() noexcept;

    void process (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4, numChannels = 2;
    static constexpr int maxStretch = 64;

    // Buffer lengths in samples at 44.1 kHz; the right side's are stereoSpread longer.
    static constexpr short combTunings[numCombs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr short allPassTunings[numAllPasses] = { 556, 441, 341, 225 };
    static constexpr int stereoSpread = 23;

    /** A buffer's length at a rate: at least one sample, where juce::Reverb would divide by
        zero (below about 200 Hz). */
    static int bufferLength (double sampleRate, int tuning) noexcept;

    struct Delay
    {
        std::vector<float> buffer;
        int index = 0;
    };

    // Each side's sum for one stretch.
    using Stretch = float[numChannels][maxStretch];

    void processStretch (float* left, float* right, int n) noexcept;
    void runCombs (const float* left, const float* right, int n, Stretch& out) noexcept;
    void runAllPasses (int n, Stretch& out) noexcept;
    void updateDamping() noexcept;

    std::array<Delay, numChannels * numCombs> combs; // the left side's, then the right's
    std::array<float, numChannels * numCombs> combLast {};
    std::array<Delay, numChannels * numAllPasses> allPasses;
    Parameters parameters;
    float gain = 0.0f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
    int stretch = 1;
};
