#pragma once

#include "PhaseVocoder.h"

#include <array>

/** The octave stack: the direct voice (the input delayed by the stack's latency) plus
    four phase-vocoder voices two and one octaves down and one and two octaves up, each
    at its own level. A voice at or below 0.00001 is skipped for the block and its
    vocoder keeps its state frozen until the level rises again.

    Latency: 1536 samples (frame minus hop) on the direct voice; the spectral voices'
    resynthesis is aligned with the input delayed by the full frame, 2048 samples. */
class OctaveEngine
{
public:
    struct Levels
    {
        float direct, sub2, sub, up, up2;
    };

    static constexpr std::array<float, 4> pitchRatios { 0.25f, 0.5f, 2.0f, 4.0f };
    static constexpr float silentLevel = 0.00001f;

    /** Prepares every voice for blocks of up to maximumBlockSize samples and clears
        them; the latency is then in latencySamples. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears every voice and the direct delay, as prepare leaves them. */
    void reset() noexcept;

    /** voiceBus := direct voice + active spectral voices, for n samples of monoIn; n is
        at most the block size given to prepare. */
    void process (const float* monoIn, float* voiceBus, int n, const Levels& levels) noexcept;

    std::array<PhaseVocoder, 4> voices;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> directDelay { 8192 };
    juce::AudioBuffer<float> voiceBuffer;
    int latencySamples = 0;

private:
    static void stream (PhaseVocoder& voice, const float* in, float* out, int n) noexcept;
};
